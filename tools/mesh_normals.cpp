// A mesh's vertices with their normals: a listed mesh's corners, or a generated shape's vertices,
// with smooth normals wherever none is given.
#include "tools/mesh_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>

namespace tools::mesh {
namespace {

using Vec3 = std::array<float, 3>;

Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const Vec3& a, const Vec3& b) {
    return double{a[0]} * b[0] + double{a[1]} * b[1] + double{a[2]} * b[2];
}
double Length(const Vec3& a) {
    return std::sqrt(Dot(a, a));
}

uint32_t Bits(float value) {
    if (value == 0.0f) value = 0.0f; // -0 and +0 are one position
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

} // namespace

void SmoothCornerNormals(const std::vector<Vec3>& cornerPositions, float creaseDegrees,
                         const std::vector<bool>& given, std::vector<Vec3>* cornerNormals) {
    const size_t triangles = cornerPositions.size() / 3;
    cornerNormals->resize(triangles * 3);
    // Each face's normal, its length twice the face's area (clockwise seen from outside).
    std::vector<Vec3> faces(triangles);
    float extent = 0.0f;
    for (size_t t = 0; t < triangles; ++t) {
        const Vec3* p = &cornerPositions[3 * t];
        faces[t] = Cross(Sub(p[2], p[0]), Sub(p[1], p[0]));
        for (int k = 0; k < 3; ++k)
            for (const float c : p[k]) extent = std::max(extent, std::fabs(c));
    }
    // Corners at (nearly) one place share their faces: a seam's repeated vertices sit a rounding
    // apart, so positions are welded on a grid a millionth of the mesh's size.
    const double cell = std::max(double{extent}, 1e-6) * 1e-6;
    using Key = std::tuple<int64_t, int64_t, int64_t>;
    std::map<Key, std::vector<uint32_t>> around;
    std::vector<const std::vector<uint32_t>*> group(triangles * 3);
    for (size_t c = 0; c < triangles * 3; ++c) {
        const Vec3& p = cornerPositions[c];
        const Key key{std::llround(p[0] / cell), std::llround(p[1] / cell), std::llround(p[2] / cell)};
        std::vector<uint32_t>& faceList = around[key];
        if (faceList.empty() || faceList.back() != c / 3) faceList.push_back(static_cast<uint32_t>(c / 3));
        group[c] = &faceList;
    }
    const double cosCrease = std::cos(double{creaseDegrees} * 3.141592653589793 / 180.0);
    for (size_t c = 0; c < triangles * 3; ++c) {
        if (!given.empty() && given[c]) continue;
        const Vec3& own = faces[c / 3];
        const double ownLength = Length(own);
        double sum[3] = {0.0, 0.0, 0.0};
        if (ownLength > 0.0) {
            for (const uint32_t f : *group[c]) {
                const double length = Length(faces[f]);
                if (!(length > 0.0)) continue;
                // Within the crease angle of the corner's own face (itself always).
                if (f != c / 3 && Dot(own, faces[f]) < cosCrease * ownLength * length) continue;
                for (int a = 0; a < 3; ++a) sum[a] += faces[f][a];
            }
        }
        const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        Vec3& n = (*cornerNormals)[c];
        if (!(length > 0.0)) {
            n = {0.0f, 1.0f, 0.0f}; // a degenerate face has no side
            continue;
        }
        for (int a = 0; a < 3; ++a) n[a] = static_cast<float>(sum[a] / length);
    }
}

MeshData BuildMeshData(const MeshDesc& desc) {
    std::vector<Vec3> positions;
    std::vector<std::array<float, 2>> uvs;
    std::vector<Vec3> normals;
    std::vector<bool> given;
    std::vector<SkinInfluence> influences; // per corner of a skinned mesh
    std::vector<uint32_t> cornerVertex;    // a generated shape's vertex at each corner
    size_t generatedVertices = 0;
    if (desc.shape == Shape::kListed) {
        for (const Corner& c : desc.corners) {
            positions.push_back(desc.positions[static_cast<size_t>(c.position)]);
            const std::array<float, 2> uv =
                c.uv >= 0 ? desc.uvs[static_cast<size_t>(c.uv)] : std::array<float, 2>{0.0f, 0.0f};
            uvs.push_back({uv[0] * desc.repeatU, uv[1] * desc.repeatV});
            given.push_back(c.normal >= 0);
            if (desc.Skinned()) influences.push_back(desc.skin[static_cast<size_t>(c.position)]);
            normals.push_back(c.normal >= 0 ? desc.normals[static_cast<size_t>(c.normal)] : Vec3{});
        }
    } else {
        // A generated shape: its vertices and triangles as the mesh file holds them.
        const std::vector<uint8_t> mesh = BuildMesh(desc);
        uint32_t vertexCount = 0, indexCount = 0;
        std::memcpy(&vertexCount, mesh.data() + 8, 4);
        std::memcpy(&indexCount, mesh.data() + 12, 4);
        const uint8_t* vertexData = mesh.data() + 16;
        const uint8_t* indexData = vertexData + size_t{vertexCount} * kVertexFloats * 4;
        for (uint32_t i = 0; i < indexCount; ++i) {
            const uint32_t v = uint32_t{indexData[2 * i]} | uint32_t{indexData[2 * i + 1]} << 8;
            float f[kVertexFloats];
            std::memcpy(f, vertexData + size_t{v} * kVertexFloats * 4, sizeof f);
            positions.push_back({f[0], f[1], f[2]});
            uvs.push_back({f[3], f[4]});
            cornerVertex.push_back(v);
        }
        generatedVertices = vertexCount;
        normals.resize(positions.size());
    }
    SmoothCornerNormals(positions, desc.creaseDegrees, given, &normals);
    // Corners alike in every component are one vertex, numbered in order of first use; a
    // generated shape's vertices keep their own numbers (a text frame's corners are in order).
    MeshData out;
    std::unordered_map<std::string, uint32_t> seen;
    auto vertexOf = [&](size_t c) {
        Vertex v{};
        std::memcpy(v.position, positions[c].data(), sizeof v.position);
        std::memcpy(v.uv, uvs[c].data(), sizeof v.uv);
        std::memcpy(v.normal, normals[c].data(), sizeof v.normal);
        if (!influences.empty()) {
            std::memcpy(v.joints, influences[c].joints.data(), sizeof v.joints);
            std::memcpy(v.weights, influences[c].weights.data(), sizeof v.weights);
        }
        return v;
    };
    // Two corners at one place that follow different joints stay two vertices.
    auto add = [&](const Vertex& v) {
        uint32_t key[8 + 1 + kMaxInfluences];
        for (int a = 0; a < 3; ++a) key[a] = Bits(v.position[a]), key[5 + a] = Bits(v.normal[a]);
        for (int a = 0; a < 2; ++a) key[3 + a] = Bits(v.uv[a]);
        std::memcpy(&key[8], v.joints, sizeof v.joints);
        for (uint32_t k = 0; k < kMaxInfluences; ++k) key[9 + k] = Bits(v.weights[k]);
        const auto [it, fresh] = seen.emplace(std::string(reinterpret_cast<const char*>(key), sizeof key),
                                              static_cast<uint32_t>(out.vertices.size()));
        if (fresh) out.vertices.push_back(v);
        return it->second;
    };
    if (generatedVertices > 0) {
        // Each vertex with the normal of the first corner at it, in the shape's order.
        std::vector<int64_t> firstCorner(generatedVertices, -1);
        for (size_t c = 0; c < positions.size(); ++c)
            if (firstCorner[cornerVertex[c]] < 0) firstCorner[cornerVertex[c]] = static_cast<int64_t>(c);
        for (const int64_t c : firstCorner)
            if (c >= 0) add(vertexOf(static_cast<size_t>(c)));
    }
    for (size_t c = 0; c < positions.size(); ++c)
        out.indices.push_back(static_cast<uint16_t>(add(vertexOf(c)))); // the reader checks the count
    return out;
}

} // namespace tools::mesh
