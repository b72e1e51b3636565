// A render model's package records from a sample mesh: the geometry block (a resource record:
// 16-bit indices, then one vertex stream of position and texture coordinates), the model data
// (kind 1: one node, one LOD, one primitive whose offsets point into that block) and the model
// component record (kind 2, room for one material). Little-endian, laid out as the model server
// reads them.
#pragma once

#include "tools/mesh_builder.h"

#include <cstdint>
#include <vector>

namespace tools::model {

struct ModelRecords {
    std::vector<uint8_t> geometry;
    std::vector<uint8_t> data;
    std::vector<uint8_t> component;
};

/// `modelFlags` go to the component record (8: no GPU slots).
ModelRecords BuildModelRecords(const mesh::MeshDesc& desc, uint32_t modelFlags);

} // namespace tools::model
