// Seeds of nav_layer_fuzz: stored layer records as a package holds them (size word, header,
// block, FastLZ grids, slack), made with the package writer's navigation builder: a level-1
// layer of a 25 m tile at 0.2 m cells (a plane with a step), and a level-2 one at 0.1 m cells,
// whose grids pass 65,535 bytes.
#include "core/system/byte_order.h"
#include "tools/nav_graph_builder.h"

#include <cstdio>
#include <string>

namespace {

bool WriteFirstLayer(const std::string& folder, const char* name, const tools::NavGraphDesc& desc) {
    tools::NavGraphBuilt built;
    std::string error;
    if (!tools::NavGraph_Build(desc, &built, &error)) {
        std::fprintf(stderr, "nav_layer_seeds: %s\n", error.c_str());
        return false;
    }
    const tools::ByteVector blob = tools::WaypointLayerBlobBytes(built.graph);
    const uint32_t column = LoadLe32(blob.data());
    const uint32_t record = LoadLe32(blob.data() + column + 4);
    const uint32_t bytes = 4 + LoadLe32(blob.data() + record);
    const std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(blob.data() + record, 1, bytes, file) == bytes;
    return std::fclose(file) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: nav_layer_seeds <folder>\n");
        return 2;
    }
    tools::NavGraphDesc level1;
    level1.meshes.push_back(tools::NavQuadMesh({1, 0, 1}, {1, 0, 24}, {24, 0, 24}, {24, 0, 1}));
    level1.meshes.push_back(tools::NavBoxMesh({8, 0, 8}, {12, 0.4f, 12}));
    tools::NavGraphDesc level2 = level1;
    level2.cellSize = 0.1f;
    level2.border = 2;
    const bool ok =
        WriteFirstLayer(argv[1], "layer_level1", level1) && WriteFirstLayer(argv[1], "layer_level2", level2);
    return ok ? 0 : 1;
}
