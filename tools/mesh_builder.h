// The sample set's textured meshes: a small text description names a generated shape (a torus,
// a flat quad such as a text object's frame, or a box) and its texture, and the builder turns it into vertex
// and index data and an RGBA8 texture with its full mip chain. Both outputs are little-endian:
//   mesh: "WMSH", u32 version 1, u32 vertex count, u32 index count, then per vertex five floats
//         (position x, y, z, texture u, v), then u16 indices (a triangle list).
//   texture: "WTEX", u32 version 1, u32 width, u32 height, u32 mip count, then each mip's
//         RGBA8 texels row by row, largest first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools::mesh {

constexpr uint32_t kMeshVersion = 1;
constexpr uint32_t kTextureVersion = 1;
constexpr uint32_t kVertexFloats = 5;

enum class Shape : uint8_t { kTorus, kQuad, kBox };

struct MeshDesc {
    Shape shape = Shape::kTorus;
    // A quad: width x height in the xy plane, centred on the origin, facing +z. Its vertices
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
};

/// Reads a description: lines "torus <major> <minor>", "quad <width> <height>" or "box <sx> <sy> <sz>",
/// "segments <ring> <tube>",
/// "repeat <u> <v>", "texture <size>"; '#' starts a comment. Values out of range are refused.
bool ParseMeshDesc(const std::string& text, MeshDesc* desc, std::string* error);

std::vector<uint8_t> BuildMesh(const MeshDesc& desc);
/// A smooth wrapping pattern, its mips 2x2 box averages with a tint of 12 units per level: a
/// wrongly chosen level shows, while filters that pick the level a little differently agree.
std::vector<uint8_t> BuildTexture(const MeshDesc& desc);

} // namespace tools::mesh
