// A particle geometry's mesh: a package resource of V vertices (position and normal) and its
// triangles with ascending cumulative area weights, which surface emitters spawn on. No triangle
// count is stored, so the bind derives it from the resource size and checks the mesh once; an
// invalid mesh counts as missing. The bone-data block's layout for skeleton emitters.
//
//   const particle::GeometryMesh* mesh = particle::GeometryMesh_Bind(resource, resourceBytes);
//   if (mesh != nullptr) ... mesh->triangles[i] ...
#pragma once

#include <cstddef>
#include <cstdint>

namespace particle {

struct GeometryTriangle {
    uint16_t vertex[3];
    uint16_t weight; // cumulative area weight, 0..65535, ascending, the last 65535
};
static_assert(sizeof(GeometryTriangle) == 8);

struct GeometryVertex {
    float position[3];
    float normal[3];
};
static_assert(sizeof(GeometryVertex) == 24);

struct GeometryMesh {
    uint32_t vertexCount;
    uint8_t unused[4];
    const GeometryVertex* vertices;    // the mesh + 24, set by the bind
    const GeometryTriangle* triangles; // the mesh + 24 x (V + 1), set by the bind
};
static_assert(sizeof(GeometryMesh) == 24);

/// The triangle count T = (size − 24 (V + 1)) / 8 when the mesh holds at least one triangle,
/// its weights ascend to a last of 65535 and its indices are below V; else 0 (logged).
uint32_t GeometryMesh_Validate(const void* mesh, size_t size);
/// Validates, then sets the two pointers (every time a parm binds it). Null for a mesh that
/// counts as missing: null, misaligned or invalid.
const GeometryMesh* GeometryMesh_Bind(void* mesh, size_t size, uint32_t* triangleCount = nullptr);

/// `fxBoneData` (224 bytes): a random number to a joint of a skeleton.
struct BoneData {
    uint64_t word0;
    BoneData* next;          // the next block of the package's chain
    uint64_t key;            // the block's own registry key
    float longBoneThreshold; // squared length
    float weights[32];       // cumulative, ascending
    uint16_t joints[32];
    uint8_t tail[4];
};
static_assert(sizeof(BoneData) == 224);
static_assert(offsetof(BoneData, longBoneThreshold) == 24 && offsetof(BoneData, weights) == 28 &&
              offsetof(BoneData, joints) == 156);

} // namespace particle
