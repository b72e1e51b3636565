// A render model's package records from a sample mesh: the geometry block (a resource record:
// 16-bit indices, then one vertex stream of position, texture coordinates and the vertex's unit
// normal (mesh::BuildMeshData), 32 bytes a vertex, and a skinned model's blend indices and weights), the
// model data (kind 1: one node, one LOD, one primitive whose offsets point into that block) and the model
// component record (kind 2, room for one material); and a static mesh set's records over the
// same geometry. Little-endian, laid out as the model server reads them.
#pragma once

#include "tools/mesh_builder.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tools::model {

struct ModelRecords {
    std::vector<uint8_t> geometry;
    std::vector<uint8_t> data;
    std::vector<uint8_t> component;
};

/// A two-joint skin: each vertex is weighted from joint 0 at heights (y) up to `low` to joint 1
/// at `high` and above, linearly between. The vertex then also carries its blend indices and
/// weights (four floats each, 64 bytes a vertex), so materials pick their skinned variant.
struct SkinDesc {
    float low = 0.0f;
    float high = 1.0f;
};

/// `modelFlags` go to the component record (8: no GPU slots); `skin` null: a rigid model, unless
/// the mesh carries its own joints and weights (a skinned listed mesh), which then place it.
/// `layerMask`: the views (by their masks) the model's draw items are offered to; 1 the main view,
/// 2 the interface's screen view.
ModelRecords BuildModelRecords(const mesh::MeshDesc& desc, uint32_t modelFlags,
                               const SkinDesc* skin = nullptr, uint64_t layerMask = 1);

/// Where a static mesh set places the mesh: one instance (its own node and part) per
/// translation, all in one group.
struct StaticMeshPlacement {
    std::vector<std::array<float, 3>> translations;
    uint64_t groupKey = 0;     // the hash of the showing context's id path
    uint32_t partFlags = 0x80; // the parts' row flags (bit 7: the opaque lists)
};
/// The set's records: the same geometry block, the static mesh data (kind 4: the placements'
/// nodes, instances and parts over one primitive) and the set's component record (kind 5, room
/// for one material).
ModelRecords BuildStaticMeshRecords(const mesh::MeshDesc& desc, const StaticMeshPlacement& placement);

} // namespace tools::model
