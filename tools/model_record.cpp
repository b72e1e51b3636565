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
constexpr uint32_t kVertexStride = 32;  // position, texture coordinates, normal
constexpr uint32_t kSkinnedStride = 64; // then blend indices and weights, four floats each
constexpr uint32_t kNormalAt = 20;
constexpr uint32_t kIndicesAt = 32;
constexpr uint32_t kWeightsAt = 48;
constexpr float kNeverSwitch = 3.0e38f;
constexpr uint32_t kStaticHeaderBytes = 144;
constexpr uint32_t kStaticInstanceBytes = 112;
constexpr uint32_t kStaticComponentBytes = 40;

template <class T> void Put(std::vector<uint8_t>& b, size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}
size_t Align16(std::vector<uint8_t>& b, size_t extra) {
    const size_t at = (b.size() + 15) & ~size_t{15};
    b.resize(at + extra, 0);
    return at;
}

// The geometry block of a mesh and what its primitive record says of it.
struct MeshGeometry {
    std::vector<uint8_t> block;
    uint32_t vertices = 0, indices = 0;
    size_t streamAt = 0;
    bool skinned = false;
    float centre[3] = {}, half[3] = {};
    float radius = 0.0f;
};

MeshGeometry BuildGeometry(const mesh::MeshDesc& desc, const SkinDesc* skin) {
    const mesh::MeshData mesh = mesh::BuildMeshData(desc);
    MeshGeometry g;
    g.skinned = skin != nullptr || desc.Skinned();
    const uint32_t stride = g.skinned ? kSkinnedStride : kVertexStride;
    g.vertices = static_cast<uint32_t>(mesh.vertices.size());
    g.indices = static_cast<uint32_t>(mesh.indices.size());
    // The geometry block: indices first, the vertex stream 16-aligned after them.
    g.block.resize(size_t{g.indices} * 2);
    std::memcpy(g.block.data(), mesh.indices.data(), g.block.size());
    g.streamAt = Align16(g.block, size_t{g.vertices} * stride);
    for (uint32_t v = 0; v < g.vertices; ++v) {
        const mesh::Vertex& from = mesh.vertices[v];
        uint8_t* to = g.block.data() + g.streamAt + size_t{v} * stride;
        std::memcpy(to, from.position, 12);
        std::memcpy(to + 12, from.uv, 8);
        std::memcpy(to + kNormalAt, from.normal, 12);
        if (!g.skinned) continue;
        if (desc.Skinned()) { // the mesh's own influences
            float indices[4], weights[4];
            for (uint32_t k = 0; k < 4; ++k) {
                indices[k] = float(from.joints[k]);
                weights[k] = from.weights[k];
            }
            std::memcpy(to + kIndicesAt, indices, sizeof indices);
            std::memcpy(to + kWeightsAt, weights, sizeof weights);
            continue;
        }
        const float* p = from.position;
        const float span = skin->high - skin->low;
        float up = span > 0.0f ? (p[1] - skin->low) / span : (p[1] >= skin->high ? 1.0f : 0.0f);
        up = std::clamp(up, 0.0f, 1.0f);
        const float indices[4] = {0.0f, 1.0f, 0.0f, 0.0f};
        const float weights[4] = {1.0f - up, up, 0.0f, 0.0f};
        std::memcpy(to + kIndicesAt, indices, sizeof indices);
        std::memcpy(to + kWeightsAt, weights, sizeof weights);
    }
    // The bounds of the positions.
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    for (uint32_t v = 0; v < g.vertices; ++v)
        for (int a = 0; a < 3; ++a) {
            const float p = mesh.vertices[v].position[a];
            lo[a] = v == 0 ? p : std::min(lo[a], p);
            hi[a] = v == 0 ? p : std::max(hi[a], p);
        }
    for (int a = 0; a < 3; ++a) {
        g.centre[a] = (lo[a] + hi[a]) * 0.5f;
        g.half[a] = (hi[a] - lo[a]) * 0.5f;
    }
    g.radius = std::sqrt(g.half[0] * g.half[0] + g.half[1] * g.half[1] + g.half[2] * g.half[2]);
    return g;
}

// A primitive record at `primitive` with its attribute and stream tables after it (the caller
// leaves kPrimitiveRoom bytes there).
constexpr uint32_t kAttributes = 3;
constexpr uint32_t kSkinnedAttributes = 5;
constexpr uint32_t kPrimitiveRoom = kPrimitiveBytes + kSkinnedAttributes * 8 + 4;
void PutPrimitive(std::vector<uint8_t>& d, size_t primitive, const MeshGeometry& g) {
    for (int a = 0; a < 3; ++a) {
        Put<float>(d, primitive + 16 + 4 * a, g.half[a]);
        Put<float>(d, primitive + 28 + 4 * a, g.centre[a]);
    }
    Put<uint32_t>(d, primitive + 40, 0); // material slot
    Put<uint32_t>(d, primitive + 48, 0); // index data at the block's start
    Put<int32_t>(d, primitive + 56, -1); // rigid
    Put<uint32_t>(d, primitive + 64, g.vertices);
    Put<uint32_t>(d, primitive + 68, g.indices);
    // Semantic 0 position, 1 texture coordinates, 3 the normal (draw-record slot 1); a skin's
    // weights at 9 and indices at 10 (slots 10 and 9).
    const uint32_t attributeCount = g.skinned ? kSkinnedAttributes : kAttributes;
    Put<uint64_t>(d, primitive + 72, g.skinned ? 0xFFFFF34FFFFF2F10ull : 0xFFFFFFFFFFFF2F10ull);
    Put<uint32_t>(d, primitive + 84, kPrimitiveBytes); // the attribute table follows the record
    Put<uint32_t>(d, primitive + 88, kPrimitiveBytes + attributeCount * 8); // then the stream offset table
    d[primitive + 104] = 1;                                                 // one stream
    d[primitive + 105] = 2;                                                 // 16-bit indices
    d[primitive + 107] = static_cast<uint8_t>(attributeCount);
    const size_t attributes = primitive + kPrimitiveBytes;
    // Byte 0 is the vertex input (0 position, 1 normal, 3 the first texture coordinates), byte 3
    // the offset in the vertex, byte 4 the stream.
    const uint8_t position[8] = {0, 0, 3, 0, 0, 0, 0, 0};                // floats x 3 at 0, stream 0
    const uint8_t texcoord[8] = {3, 0, 2, 12, 0, 0, 0, 0};               // floats x 2 at 12, stream 0
    const uint8_t normal[8] = {1, 0, 3, uint8_t{kNormalAt}, 0, 0, 0, 0}; // floats x 3 at 20, stream 0
    std::memcpy(d.data() + attributes, position, 8);
    std::memcpy(d.data() + attributes + 8, texcoord, 8);
    std::memcpy(d.data() + attributes + 16, normal, 8);
    if (g.skinned) {
        const uint8_t indices[8] = {9, 0, 4, uint8_t{kIndicesAt}, 0, 0, 0, 0};  // blend indices
        const uint8_t weights[8] = {10, 0, 4, uint8_t{kWeightsAt}, 0, 0, 0, 0}; // blend weights
        std::memcpy(d.data() + attributes + 24, indices, 8);
        std::memcpy(d.data() + attributes + 32, weights, 8);
    }
    Put<uint32_t>(d, attributes + attributeCount * 8, static_cast<uint32_t>(g.streamAt));
}

} // namespace

ModelRecords BuildModelRecords(const mesh::MeshDesc& desc, uint32_t modelFlags, const SkinDesc* skin,
                               uint64_t layerMask) {
    const MeshGeometry g = BuildGeometry(desc, skin);
    ModelRecords out;
    out.geometry = g.block;
    const float* centre = g.centre;
    const float* half = g.half;
    const float radius = g.radius;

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
    const size_t primitive = Align16(d, kPrimitiveRoom);
    Put<int32_t>(d, lod + 12, static_cast<int32_t>(primitive - (lod + 12)));
    PutPrimitive(d, primitive, g);

    std::vector<uint8_t>& c = out.component;
    c.assign(kComponentBytes, 0);
    Put<uint32_t>(c, 0, kServer | 2u << kKindShift);
    Put<uint16_t>(c, 32, 1); // one material, the primitive's slot 0
    Put<uint16_t>(c, 34, 1); // primitives
    Put<uint32_t>(c, 48, modelFlags);
    Put<uint64_t>(c, 56, layerMask); // the draw items' layer mask
    return out;
}

ModelRecords BuildStaticMeshRecords(const mesh::MeshDesc& desc, const StaticMeshPlacement& placement) {
    const MeshGeometry g = BuildGeometry(desc, nullptr);
    ModelRecords out;
    out.geometry = g.block;
    const size_t n = placement.translations.size();
    std::vector<uint8_t>& d = out.data;
    // The header, then the tables, each 16-aligned and named by an offset counted from its field.
    d.assign(kStaticHeaderBytes, 0);
    Put<uint32_t>(d, 0, kServer | 4u << kKindShift);
    Put<uint64_t>(d, 32, ~uint64_t{0}); // no row values
    const auto link = [&d](size_t field, size_t table) {
        Put<int32_t>(d, field, static_cast<int32_t>(table - field));
    };
    const auto u16Table = [&](size_t field, auto value) {
        const size_t table = Align16(d, 2 * n + 2);
        for (size_t i = 0; i < n; ++i) Put<uint16_t>(d, table + 2 * i, static_cast<uint16_t>(value(i)));
        link(field, table);
    };
    // One node, transform entry, instance and part per placement; unit axes at the translation.
    const size_t nodes = Align16(d, 48 * n);
    for (size_t i = 0; i < n; ++i) {
        const float t[12] = {1,
                             0,
                             0,
                             0,
                             1,
                             0,
                             0,
                             0,
                             1,
                             placement.translations[i][0],
                             placement.translations[i][1],
                             placement.translations[i][2]};
        std::memcpy(d.data() + nodes + 48 * i, t, sizeof t);
    }
    link(40, nodes);
    Put<uint32_t>(d, 44, static_cast<uint32_t>(n));
    u16Table(48, [](size_t i) { return i; }); // node per transform entry
    u16Table(56, [](size_t i) { return i; }); // transform entry per part
    u16Table(72, [](size_t i) { return i; }); // instance per part
    u16Table(96, [](size_t) { return 0; });   // primitive per part
    u16Table(112, [](size_t) { return 0; });  // part node record per part
    const size_t parts = Align16(d, 24 * n);
    for (size_t i = 0; i < n; ++i) {
        Put<uint32_t>(d, parts + 24 * i, placement.partFlags);
        Put<uint32_t>(d, parts + 24 * i + 4, 0);  // material slot
        Put<int32_t>(d, parts + 24 * i + 8, -1);  // no animation resource
        Put<int32_t>(d, parts + 24 * i + 16, -1); // no row
    }
    link(80, parts);
    Put<uint32_t>(d, 100, static_cast<uint32_t>(n));
    const size_t partNodeTable = Align16(d, 4), partNode = Align16(d, 48);
    link(partNodeTable, partNode);
    link(104, partNodeTable);
    const size_t primitiveTable = Align16(d, 4);
    const size_t primitive = Align16(d, kPrimitiveRoom);
    PutPrimitive(d, primitive, g);
    link(primitiveTable, primitive);
    link(88, primitiveTable);
    Put<uint32_t>(d, 92, 1);
    const size_t instanceTable = Align16(d, 4 * n);
    for (size_t i = 0; i < n; ++i) {
        const auto& at = placement.translations[i];
        const size_t record = Align16(d, kStaticInstanceBytes), range = Align16(d, 12);
        const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at[0], at[1], at[2], 1};
        const float sphere[4] = {at[0] + g.centre[0], at[1] + g.centre[1], at[2] + g.centre[2], g.radius};
        std::memcpy(d.data() + record, matrix, sizeof matrix);
        std::memcpy(d.data() + record + 64, sphere, sizeof sphere);
        Put<int32_t>(d, record + 88, -1); // not attached
        link(record + 104, range);
        Put<uint32_t>(d, record + 108, 1);
        Put<uint16_t>(d, range + 8, static_cast<uint16_t>(i));
        Put<uint16_t>(d, range + 10, static_cast<uint16_t>(i + 1));
        link(instanceTable + 4 * i, record);
    }
    link(64, instanceTable);
    Put<uint32_t>(d, 68, static_cast<uint32_t>(n));
    // Every position in the one group.
    const size_t keys = Align16(d, 8);
    Put<uint64_t>(d, keys, placement.groupKey);
    link(120, keys);
    Put<uint32_t>(d, 124, 1);
    u16Table(128, [](size_t) { return 0; });
    Put<uint32_t>(d, 132, static_cast<uint32_t>(n));

    std::vector<uint8_t>& c = out.component;
    c.assign(kStaticComponentBytes, 0);
    Put<uint32_t>(c, 0, kServer | 5u << kKindShift);
    Put<uint32_t>(c, 24, 1); // primitives
    Put<uint32_t>(c, 28, 1); // material capacity
    return out;
}

} // namespace tools::model
