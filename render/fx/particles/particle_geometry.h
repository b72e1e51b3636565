// A particle geometry's mesh: a package resource of V vertices (position and normal) and its
// triangles with ascending cumulative area weights, which surface emitters spawn on. No triangle
// count is stored, so the bind derives it from the resource size and checks the mesh once; an
// invalid mesh counts as missing. The bone-data block's layout for skeleton emitters.
//
//   const particle::GeometryMesh* mesh = particle::GeometryMesh_Bind(resource, resourceBytes);
//   if (mesh != nullptr) ... mesh->triangles[i] ...
#pragma once

#include "core/math/mat44.h"
#include "gameobjects/go_client.h"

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

/// What a geometry client is made from.
struct GeometryLoadParm {
    uint32_t typeWord = 0; // client type in the low byte, kind in bits 16-23
    Mat44 local = Mat44_Identity();
    uint16_t attachment[3] = {0, 0, 0xFFFD}; // count, attachment value, joint word (-3: the owner)
    char name[56] = {};
};

// The package's geometry record: the type word at 0 (4-15 zero), the local matrix as 16 floats
// (rows) at 16, the three attachment words at 80, the name at 88 (56 bytes; empty: the chunk's).
// The name is both how emitters find the geometry and the sized blob that holds its mesh.
constexpr size_t kGeometryRecordMatrix = 16;
constexpr size_t kGeometryRecordAttachment = 80;
constexpr size_t kGeometryRecordName = 88;
constexpr size_t kGeometryRecordBytes = 144;

/// Reads a record of `bytes` bytes; false (logged) when it is shorter than the record. A matrix
/// with a value that is not finite reads as the identity (logged); a name without a terminator
/// is cut at 55 characters; an empty name takes `chunkName` (null: stays empty).
bool GeometryLoadParm_Read(const void* record, size_t bytes, const char* chunkName, GeometryLoadParm* out);
/// A sized blob ({u32 length, bytes}, its bytes 4 past an aligned start) copied into an aligned
/// block of the current heap (Mem_GlobalFree frees it); null for null, an empty blob or no memory.
void* GeometryMesh_CopySizedBlob(const void* blob, size_t* bytes);

/// The geometry client's parm: the load parm's word with bit 28, its placement packed, its
/// attachment, its name (55 characters at most) and the mesh bound to it (null when missing).
struct GeometryClientParm : goAttachmentClientParm {
    char name[56] = {};
    const GeometryMesh* mesh = nullptr;
    uint32_t triangleCount = 0;
    void* ownedMesh = nullptr; // a copy the parm made of its mesh, freed with it (Mem_GlobalFree)

    /// `mesh` of `meshBytes` is the resource the name found; it is bound (validated, its pointers
    /// set) each time a parm is built, and an invalid one counts as missing.
    GeometryClientParm(const GeometryLoadParm& load, void* meshResource, size_t meshBytes);
    /// Frees the packed placement and the mesh copy it owns.
    ~GeometryClientParm();
    GeometryClientParm(const GeometryClientParm&) = delete;
    GeometryClientParm& operator=(const GeometryClientParm&) = delete;
};

/// A named triangle mesh placed on a game object; surface emitters of the object spawn on it.
class Geometry final : public goAttachmentClient {
public:
    Geometry(const GeometryClientParm* parm, goGameObject* owner)
        : goAttachmentClient(parm, owner), parm_(parm) {}
    ~Geometry() override = default; // goAttachmentClient unlinks the node first
    const GeometryClientParm* Parm() const { return parm_; }
    /// Null when its mesh is missing: a surface emitter then spawns nothing.
    const GeometryMesh* Mesh() const { return parm_ != nullptr ? parm_->mesh : nullptr; }

private:
    const GeometryClientParm* parm_;
};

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
