// static_mesh_seeds <folder>: the static mesh data fuzz target's seeds (an 8-byte prefix whose
// first word bounds the row values, then the record): two instances in two groups, attached
// instances spanning two nodes, a scaled part on a flat node, and the package writer's set of
// two placed rings whose geometry follows the record (the target reads it as the block).
#include "render/streaming/tests/static_mesh_bytes.h"
#include "tools/model_record.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

void Write(const std::string& path, const StaticMeshSpec& spec) {
    StaticMeshBytes b(spec);
    std::ofstream out(path, std::ios::binary);
    const char prefix[8] = {};
    out.write(prefix, sizeof prefix);
    out.write(reinterpret_cast<const char*>(b.bytes.data()), static_cast<std::streamsize>(b.bytes.size()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: static_mesh_seeds <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    const StaticMeshSpec two = StaticMeshTwoGroups();
    Write(folder + "/two_groups", two);
    {
        // A small ring, so that the record and its geometry stay within the run's length.
        tools::mesh::MeshDesc ring;
        ring.ringSegments = 4;
        ring.tubeSegments = 3;
        tools::model::StaticMeshPlacement placement;
        placement.translations = {{0, 0, -3}, {2, 0, -3}};
        const tools::model::ModelRecords r = tools::model::BuildStaticMeshRecords(ring, placement);
        std::vector<uint8_t> bytes = r.data;
        bytes.insert(bytes.end(), r.geometry.begin(), r.geometry.end());
        std::ofstream out(folder + "/drawn_rings", std::ios::binary);
        const uint32_t prefix[2] = {static_cast<uint32_t>(bytes.size()), 0};
        out.write(reinterpret_cast<const char*>(prefix), sizeof prefix);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    StaticMeshSpec attached = two;
    attached.instances[0].endPart = 2;
    attached.instances[0].object = 0xABC;
    attached.instances[0].joint = 2;
    attached.instances[1].firstPart = 2;
    attached.instances[1].endPart = 2;
    attached.parts[1].instance = 0;
    attached.groupOfPosition = {0, 0};
    Write(folder + "/attached", attached);

    StaticMeshSpec flat = two;
    flat.nodes[1] = StaticNode(1, 0, 1);
    flat.parts[0].flags = 0x3;
    Write(folder + "/scaled_and_flat", flat);
    return 0;
}
