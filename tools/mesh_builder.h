// The sample set's textured meshes: a small text description names a generated shape (a torus,
// a flat quad such as a text object's frame, or a box) or lists a mesh's own positions, texture
// coordinates, normals and triangles, with its texture; the builder turns it into vertex and
// index data (with a normal a vertex: given, or smooth across edges flatter than the crease angle)
// and an RGBA8 texture with its full mip chain. The file outputs are little-endian:
//   mesh: "WMSH", u32 version 1, u32 vertex count, u32 index count, then per vertex five floats
//         (position x, y, z, texture u, v), then u16 indices (a triangle list).
//   texture: "WTEX", u32 version 1, u32 width, u32 height, u32 mip count, then each mip's
//         RGBA8 texels row by row, largest first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tools::mesh {

constexpr uint32_t kMeshVersion = 1;
constexpr uint32_t kTextureVersion = 1;
constexpr uint32_t kVertexFloats = 5;

enum class Shape : uint8_t { kTorus, kQuad, kBox, kListed };

// A listed mesh holds at most this many positions, texture coordinates, normals and distinct
// vertices each (16-bit indices), and this many triangles.
constexpr uint32_t kMaxListed = 65535;
constexpr uint32_t kMaxTriangles = 16384;
constexpr size_t kMaxLineBytes = 1024;
// A skinned vertex names at most this many joints, each below kMaxJoints.
constexpr uint32_t kMaxInfluences = 4;
constexpr uint32_t kMaxJoints = 256;

struct Vertex {
    float position[3];
    float uv[2];
    float normal[3];
    // A skinned mesh's joints and their weights (summing to 1); zeros in a rigid mesh.
    uint8_t joints[kMaxInfluences];
    float weights[kMaxInfluences];
};

/// The joints a listed position follows and how much: weights above 0, summing to 1; unused
/// entries zero.
struct SkinInfluence {
    std::array<uint8_t, kMaxInfluences> joints{};
    std::array<float, kMaxInfluences> weights{};
};

/// A triangle list; triangles wind clockwise seen from outside (the renderer's front faces).
struct MeshData {
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
};

/// One triangle corner of a listed mesh: indices into its lists, -1 where the corner names none.
struct Corner {
    int32_t position = -1, uv = -1, normal = -1;
};

struct MeshDesc {
    Shape shape = Shape::kTorus;
    // A quad: width x height in the xy plane, centred on the origin, facing +z (clockwise seen
    // from +z, as the box's faces from outside). Its vertices
    // are the corners bottom-left, bottom-right, top-left, top-right (a text frame's order).
    float quadWidth = 1.0f;
    float quadHeight = 1.0f;
    // A box: sizes along x, y and z, centred on the origin; four vertices a face (each face's
    // texture spans it once), clockwise seen from outside, as the torus.
    float boxSize[3] = {1.0f, 1.0f, 1.0f};
    float majorRadius = 0.65f; // centre of the tube to the centre of the ring
    float minorRadius = 0.28f; // the tube's radius
    uint32_t ringSegments = 24;
    uint32_t tubeSegments = 12;
    float repeatU = 1.0f; // texture repeats around the ring and around the tube
    float repeatV = 1.0f;
    uint32_t textureSize = 64; // a power of two
    // Corners without a normal take the mean of the faces around their position that meet
    // their own face at no more than this angle (the box's right angles stay sharp).
    float creaseDegrees = 60.0f;
    // A listed mesh: "p x y z", "t u v", "n x y z", "f a b c" (each corner "p", "p/t", "p/t/n" or
    // "p//n", indices from 0 into the lists above it).
    std::vector<std::array<float, 3>> positions, normals;
    std::vector<std::array<float, 2>> uvs;
    std::vector<Corner> corners; // three a triangle
    // A skinned listed mesh: one influence per position ("w" lines, or a "limb"'s); empty when
    // the mesh is rigid.
    std::vector<SkinInfluence> skin;
    bool Skinned() const { return !skin.empty(); }
};

/// Reads a description: lines "torus <major> <minor>", "quad <width> <height>" or "box <sx> <sy> <sz>",
/// "segments <ring> <tube>", or a listed mesh's "p", "t", "n" and "f" lines;
/// a skinned listed mesh's "w <joint> <weight> ..." after each "p" line (one to four joints below
/// 256, distinct, weights in [0, 1] with a sum above 0, scaled to sum to 1) and
/// "limb <joint> <cx> <cy> <cz> <sx> <sy> <sz>" (a box of those sizes about that centre, every
/// corner wholly the joint's, each face's texture spanning it once), which a listed mesh may mix;
/// a skinned mesh gives every position its weights;
/// "repeat <u> <v>", "texture <size>", "crease <degrees>"; '#' starts a comment. Malformed lines,
/// values out of range or not finite, indices past their lists and counts past the limits are
/// refused with the line ("line N: why"); a listed mesh whose corners make more than kMaxListed
/// distinct vertices is refused at its last line.
bool ParseMeshDesc(const std::string& text, MeshDesc* desc, std::string* error);

/// The vertices with their normals and the triangle list.
MeshData BuildMeshData(const MeshDesc& desc);
/// Fills in the normals of the corners `given` leaves out (all when empty): the area-weighted
/// mean of the faces at the same position within `creaseDegrees` of the corner's face.
/// `positions` per corner of `corners` (a triangle list of 3 x n), normals out per corner.
void SmoothCornerNormals(const std::vector<std::array<float, 3>>& cornerPositions, float creaseDegrees,
                         const std::vector<bool>& given, std::vector<std::array<float, 3>>* cornerNormals);

/// The "WMSH" file: positions and texture coordinates (the normals stay in the model records).
std::vector<uint8_t> BuildMesh(const MeshDesc& desc);
/// A smooth wrapping pattern, its mips 2x2 box averages with a tint of 12 units per level: a
/// wrongly chosen level shows, while filters that pick the level a little differently agree.
std::vector<uint8_t> BuildTexture(const MeshDesc& desc);

} // namespace tools::mesh
