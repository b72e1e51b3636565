// Seeds of waypoint_record_fuzz: the sample level's curve and obstacle records and generated
// graphs (two columns of layers with tiles, a dynamic one), source meshes and a raw blob, each
// written as the fuzz target reads it (a byte of kind and flags, then the record).
#include "tools/waypoint_records.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

// Puts the selector byte ahead of the record and reports failure if the open, either write or the
// close fails. A file cut short by a failed write stays on disk.
bool Write(const std::string& folder, const char* name, uint8_t selector, const tools::ByteVector& record) {
    const std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(&selector, 1, 1, file) == 1 &&
                    std::fwrite(record.data(), 1, record.size(), file) == record.size();
    // The close comes first in the condition, so it runs even after a short write; its result
    // counts because buffered bytes may reach the disk only here.
    return std::fclose(file) == 0 && ok;
}

tools::WaypointLayerDesc Layer(int32_t x, int32_t y, int32_t index, uint32_t grids) {
    tools::WaypointLayerDesc layer;
    layer.tx = x, layer.ty = y, layer.layer = index;
    // The cast keeps the low 8 bits, so the pattern wraps from i = 37 on: 37 * 7 = 259 is stored
    // as 3.
    for (uint32_t i = 0; i < grids; ++i) layer.compressed.push_back(uint8_t(i * 7));
    return layer;
}

// Overwrites bytes in place and never grows the vector: the caller sizes it to at least `at` plus
// 4 bytes a value. Copying by memcpy lets `at` be unaligned.
void PutFloats(tools::ByteVector* out, size_t at, std::initializer_list<float> values) {
    for (float v : values) {
        std::memcpy(out->data() + at, &v, 4);
        at += 4;
    }
}

// The world-region records as the data components lay them out (tCubemapRegion 112 bytes,
// tWindRegion 20, tWindMotor 24).
tools::ByteVector CubemapRegionBytes() {
    tools::ByteVector r(112, 0);
    r[2] = 0; // resolution 256, little-endian
    r[3] = 1;
    r[28] = 1; // a sphere
    // 19 floats fill bytes 32 to 107; the last four of the 112 stay zero.
    PutFloats(&r, 32, {0.25f, 1, 2, 3, 4, 4, 4, 0, 45, 0, 1, 2, 3, 2, 2, 2, 90, 0, 0});
    return r;
}
tools::ByteVector WindRegionBytes() {
    tools::ByteVector r(20, 0);
    // Three floats take bytes 4 to 15, ending right before the single bytes set from 16.
    PutFloats(&r, 4, {8, 4, 8});
    r[16] = 4, r[17] = 2, r[18] = 4;
    return r;
}
tools::ByteVector WindMotorBytes() {
    tools::ByteVector r(24, 0);
    r[0] = 1, r[1] = 1; // a vortex cylinder
    PutFloats(&r, 4, {3, 0.5f, 2, 1});
    r[20] = 1;
    return r;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: waypoint_record_seeds <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    tools::WaypointGraphDesc graph;
    graph.columns.push_back({{Layer(0, 0, 0, 40), Layer(0, 0, 1, 23)}, {tools::WaypointTileBytes(48), {}}});
    graph.columns.push_back({{Layer(1, 0, 0, 17)}, {tools::WaypointTileBytes(32)}});
    // Copied once both columns are in, so the two graphs differ only in the dynamic flag.
    tools::WaypointGraphDesc moving = graph;
    moving.dynamic = 1;
    tools::WaypointCurveDesc curve;
    curve.nameHash = tools::NameHash64("CRV_Path");
    curve.radius = {{0, 1}, {4, 1.5f}, {10, 0.5f}};
    curve.second = {{0, 0}, {10, 1}};
    tools::WaypointMeshDesc mesh;
    mesh.vertices = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
    // Two triangles over the four corners of a unit square at y = 0; they run along their shared
    // edge 1-2 in opposite directions, so both wind the same way.
    mesh.indices = {0, 1, 2, 2, 1, 3};
    tools::WaypointMergedTileDesc merged;
    merged.graphs = {0x1111, 0x2222};
    merged.layers = {Layer(0, 0, 0, 12)};
    merged.tiles = {tools::WaypointTileBytes(20)};
    // The chain stops at the first failed write: later seeds are not written, earlier ones remain,
    // and the exit code is 1. The folder must already exist, since fopen creates none.
    const bool ok =
        Write(folder, "graph", 0, tools::WaypointGraphRecordBytes(graph)) &&
        Write(folder, "graph_in_place", 8, tools::WaypointGraphRecordBytes(graph)) &&
        Write(folder, "graph_moving", 8, tools::WaypointGraphRecordBytes(moving)) &&
        Write(folder, "curve", 1, tools::WaypointCurveRecordBytes(curve)) &&
        Write(folder, "obstacle", 2, tools::WaypointObstacleRecordBytes(0, 8)) &&
        Write(folder, "source_meshes", 5, tools::WaypointSourceMeshRecordBytes({{mesh}, {mesh, mesh}})) &&
        Write(folder, "raw_blob", 14, tools::WaypointRawBlobRecordBytes({merged, merged})) &&
        Write(folder, "cubemap_region", 0x80, CubemapRegionBytes()) &&
        Write(folder, "wind_region", 0x90, WindRegionBytes()) &&
        Write(folder, "wind_motor", 0xA0, WindMotorBytes()) &&
        Write(folder, "wind_branch", 0xB0, {12, 0, 0, 0});
    return ok ? 0 : 1;
}
