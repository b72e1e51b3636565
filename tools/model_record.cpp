#include "tools/model_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tools::model {
namespace {

constexpr uint32_t kServer = 12;
constexpr uint32_t kKindShift = 16;
constexpr uint32_t kDataBytes = 76; // the header up to the node offsets
constexpr uint32_t kNodeBytes = 64; // 60 bytes and one LOD offset
constexpr uint32_t kPrimitiveBytes = 108;
constexpr uint32_t kComponentBytes = 80;
constexpr uint32_t kVertexStride = 20; // position and texture coordinates
constexpr float kNeverSwitch = 3.0e38f;

template <class T> void Put(std::vector<uint8_t>& b, size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}
size_t Align16(std::vector<uint8_t>& b, size_t extra) {
    const size_t at = (b.size() + 15) & ~size_t{15};
    b.resize(at + extra, 0);
    return at;
}

} // namespace

ModelRecords BuildModelRecords(const mesh::MeshDesc& desc, uint32_t modelFlags) {
    const std::vector<uint8_t> mesh = mesh::BuildMesh(desc);
    uint32_t vertices = 0, indices = 0;
    std::memcpy(&vertices, mesh.data() + 8, 4);
    std::memcpy(&indices, mesh.data() + 12, 4);
    const uint8_t* vertexData = mesh.data() + 16;
    const uint8_t* indexData = vertexData + size_t{vertices} * mesh::kVertexFloats * 4;

    ModelRecords out;
    // The geometry block: indices first, the vertex stream 16-aligned after them.
    out.geometry.assign(indexData, indexData + size_t{indices} * 2);
    const size_t streamAt = Align16(out.geometry, size_t{vertices} * kVertexStride);
    std::memcpy(out.geometry.data() + streamAt, vertexData, size_t{vertices} * kVertexStride);

    // The bounds of the positions.
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (uint32_t v = 0; v < vertices; ++v)
        for (int a = 0; a < 3; ++a) {
            float p;
            std::memcpy(&p, vertexData + (size_t{v} * mesh::kVertexFloats + a) * 4, 4);
            lo[a] = v == 0 ? p : std::min(lo[a], p);
            hi[a] = v == 0 ? p : std::max(hi[a], p);
        }
    float centre[3], half[3];
    for (int a = 0; a < 3; ++a) {
        centre[a] = (lo[a] + hi[a]) * 0.5f;
        half[a] = (hi[a] - lo[a]) * 0.5f;
    }
    const float radius = std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);

    std::vector<uint8_t>& d = out.data;
    d.assign(kDataBytes + 4, 0);
    Put<uint32_t>(d, 0, kServer | 1u << kKindShift);
    Put<float>(d, 40, radius);
    for (int a = 0; a < 3; ++a) Put<float>(d, 44 + 4 * a, centre[a]);
    Put<uint16_t>(d, 56, 1); // one node, no bound joints, root joint 0
    const size_t node = Align16(d, kNodeBytes);
    Put<int32_t>(d, kDataBytes, static_cast<int32_t>(node));
    d[node + 2] = 1; // one LOD
    for (int a = 0; a < 3; ++a) Put<float>(d, node + 4 + 12 * a + 4 * a, half[a]);
    for (int a = 0; a < 3; ++a) Put<float>(d, node + 40 + 4 * a, centre[a]);
    const size_t lod = Align16(d, 16);
    Put<uint32_t>(d, node + 60, static_cast<uint32_t>(lod - node));
    Put<uint16_t>(d, lod, 1);
    Put<float>(d, lod + 4, kNeverSwitch);
    Put<int32_t>(d, lod + 8, 4); // the primitive offsets follow the field
    const size_t primitive = Align16(d, kPrimitiveBytes + 2 * 8 + 4);
    Put<int32_t>(d, lod + 12, static_cast<int32_t>(primitive - (lod + 12)));
    for (int a = 0; a < 3; ++a) {
        Put<float>(d, primitive + 16 + 4 * a, half[a]);
        Put<float>(d, primitive + 28 + 4 * a, centre[a]);
    }
    Put<uint32_t>(d, primitive + 40, 0); // material slot
    Put<uint32_t>(d, primitive + 48, 0); // index data at the block's start
    Put<int32_t>(d, primitive + 56, -1); // rigid
    Put<uint32_t>(d, primitive + 64, vertices);
    Put<uint32_t>(d, primitive + 68, indices);
    Put<uint64_t>(d, primitive + 72, 0xFFFFFFFFFFFFFF10ull); // semantic 0 position, 1 texture coordinates
    Put<uint32_t>(d, primitive + 84, kPrimitiveBytes);       // the attribute table follows the record
    Put<uint32_t>(d, primitive + 88, kPrimitiveBytes + 16);  // then the stream offset table
    d[primitive + 104] = 1;                                  // one stream
    d[primitive + 105] = 2;                                  // 16-bit indices
    d[primitive + 107] = 2;                                  // two attributes
    const size_t attributes = primitive + kPrimitiveBytes;
    // Byte 0 is the vertex input (0 position, 3 the first texture coordinates), byte 3 the
    // offset in the vertex, byte 4 the stream.
    const uint8_t position[8] = {0, 0, 3, 0, 0, 0, 0, 0};  // floats x 3 at 0, stream 0
    const uint8_t texcoord[8] = {3, 0, 2, 12, 0, 0, 0, 0}; // floats x 2 at 12, stream 0
    std::memcpy(d.data() + attributes, position, 8);
    std::memcpy(d.data() + attributes + 8, texcoord, 8);
    Put<uint32_t>(d, attributes + 16, static_cast<uint32_t>(streamAt));

    std::vector<uint8_t>& c = out.component;
    c.assign(kComponentBytes, 0);
    Put<uint32_t>(c, 0, kServer | 2u << kKindShift);
    Put<uint16_t>(c, 32, 1); // one material, the primitive's slot 0
    Put<uint16_t>(c, 34, 1); // primitives
    Put<uint32_t>(c, 48, modelFlags);
    Put<uint64_t>(c, 56, 1); // the draw items' layer mask
    return out;
}

} // namespace tools::model
