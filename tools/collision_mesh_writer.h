// Collision meshes from a text triangle list: the physics library's own builders make a convex
// hull ("KMCV" blob) or a large mesh ("KMLM" blob) from it, so sample data and tests never
// assemble mesh records by hand.
//   mesh convex|large          (default large)
//   flags <word>...            reverse, weld, edge-angles, bvh, quantize, compact, verbose
//   island <1..64>             facets per island (default 32)
//   thickness <t>              slab depth below each facet (default 0.25)
//   weld <d>                   with "weld": weld distance and smallest kept |cross| (default 0)
//   v <x> <y> <z>
//   f <a> <b> <c> [user value]
// '#' starts a comment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools::collision {

struct TriangleList {
    bool convex = false;
    uint32_t flags = 0; // the builders' creation flags, index width aside
    uint32_t facetsPerIsland = 32;
    float thickness = 0.25f;
    float weld = 0.0f;
    std::vector<float> verts;      // x, y, z
    std::vector<uint32_t> indices; // 3 per triangle
    std::vector<uint32_t> user;    // one per triangle
    bool anyUser = false;
};

/// False with "line N: ..." in *error for a malformed or out-of-range line.
bool ParseTriangleList(const std::string& text, TriangleList* list, std::string* error);

/// The blob of the list's mesh; false with the builder's status in *error.
bool BuildCollisionMesh(const TriangleList& list, std::vector<uint8_t>* blob, std::string* error);

} // namespace tools::collision
