/*
 * Turns packaged geometry data into what a particle emitter can use. A record is parsed into a
 * GeometryLoadParm, from which a GeometryClientParm takes its placement, attachment values and
 * name. The mesh travels separately as one block, which is checked in full and then bound in
 * place, its header pointing into itself. Bad mesh data is logged and ends as a null mesh with
 * zero triangles.
 */
#include "render/fx/particles/particle_geometry.h"

#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"
#include "gameobjects/tagged_mat44.h"

#include <cmath>
#include <cstring>

namespace particle {

// Zero can serve as the failure answer because a mesh without triangles is refused too.
uint32_t GeometryMesh_Validate(const void* mesh, size_t size) {
    if (mesh == nullptr || size < sizeof(GeometryMesh)) {
        tb::DebugPrintf("particle geometry: a mesh of %zu bytes has no header\n", size);
        return 0;
    }
    const auto* bytes = static_cast<const uint8_t*>(mesh);
    uint32_t vertexCount = 0;
    std::memcpy(&vertexCount, bytes, 4);
    // A 24-byte header, then 24 bytes a vertex: 3 vertices put the first triangle at byte 96. The
    // 64-bit arithmetic keeps a huge vertex count from wrapping past the size check.
    const uint64_t triangleStart = 24 * (uint64_t{vertexCount} + 1);
    if (vertexCount == 0 || triangleStart > size) {
        tb::DebugPrintf("particle geometry: %u vertices do not fit a mesh of %zu bytes\n", vertexCount, size);
        return 0;
    }
    // The division drops trailing bytes too few to make a whole triangle.
    const uint64_t triangleCount = (size - triangleStart) / sizeof(GeometryTriangle);
    if (triangleCount == 0 || triangleCount > UINT32_MAX) {
        tb::DebugPrintf("particle geometry: a mesh of %u vertices holds no triangles\n", vertexCount);
        return 0;
    }
    uint16_t previous = 0;
    for (uint64_t i = 0; i < triangleCount; ++i) {
        GeometryTriangle t;
        std::memcpy(&t, bytes + triangleStart + i * sizeof t, sizeof t);
        if (t.vertex[0] >= vertexCount || t.vertex[1] >= vertexCount || t.vertex[2] >= vertexCount) {
            tb::DebugPrintf("particle geometry: triangle %llu names a vertex past %u\n",
                            (unsigned long long)i, vertexCount);
            return 0;
        }
        // Weights may repeat but not fall, and the last must be 65535, so every 16-bit value has a
        // first triangle whose weight reaches it. 100, 100, 65535 passes; 200, 100 does not.
        if (t.weight < previous) {
            tb::DebugPrintf("particle geometry: the weights fall at triangle %llu\n", (unsigned long long)i);
            return 0;
        }
        previous = t.weight;
    }
    if (previous != 0xFFFF) {
        tb::DebugPrintf("particle geometry: the last weight is %u, not 65535\n", previous);
        return 0;
    }
    return uint32_t(triangleCount);
}

// Writes the array pointers into the mesh's own header, so the block must be writable and stay in
// place while the result is used. A null mesh passes the alignment test and is refused by the
// validation.
const GeometryMesh* GeometryMesh_Bind(void* mesh, size_t size, uint32_t* triangleCount) {
    if (triangleCount != nullptr) *triangleCount = 0;
    if (reinterpret_cast<uintptr_t>(mesh) % alignof(GeometryMesh) != 0) {
        tb::DebugPrintf("particle geometry: a misaligned mesh counts as missing\n");
        return nullptr;
    }
    const uint32_t triangles = GeometryMesh_Validate(mesh, size);
    if (triangles == 0) return nullptr;
    auto* m = static_cast<GeometryMesh*>(mesh);
    auto* bytes = static_cast<uint8_t*>(mesh);
    m->vertices = reinterpret_cast<const GeometryVertex*>(bytes + 24);
    m->triangles = reinterpret_cast<const GeometryTriangle*>(bytes + 24 * (size_t{m->vertexCount} + 1));
    if (triangleCount != nullptr) *triangleCount = triangles;
    return m;
}

// The mesh is bound, not copied: meshResource must outlive the use of mesh.
GeometryClientParm::GeometryClientParm(const GeometryLoadParm& load, void* meshResource, size_t meshBytes) {
    typeWord = load.typeWord | kSvrDataComponentBit;
    localTransform = TaggedMat44_Pack(load.local);
    animChannelCount = load.attachment[0];
    auxIndex = load.attachment[1];
    animChannelFirst = load.attachment[2];
    const size_t length = strnlen(load.name, sizeof load.name);
    const size_t kept = length < sizeof name - 1 ? length : sizeof name - 1;
    std::memcpy(name, load.name, kept);
    name[kept] = '\0';
    mesh = GeometryMesh_Bind(meshResource, meshBytes, &triangleCount);
    if (mesh == nullptr && meshResource != nullptr)
        tb::DebugPrintf("particle: geometry '%s' has no valid mesh; it counts as missing\n", name);
}

// Releases the matrix packed by the constructor, and the mesh block only when ownedMesh holds one;
// that block must come from the global allocator.
GeometryClientParm::~GeometryClientParm() {
    TaggedMat44_Free(localTransform);
    if (ownedMesh != nullptr) Mem_GlobalFree(ownedMesh);
}

bool GeometryLoadParm_Read(const void* record, size_t bytes, const char* chunkName, GeometryLoadParm* out) {
    *out = GeometryLoadParm{};
    if (record == nullptr || bytes < kGeometryRecordBytes) {
        tb::DebugPrintf("particle geometry: a record of %zu bytes is shorter than its %zu\n", bytes,
                        kGeometryRecordBytes);
        return false;
    }
    const auto* b = static_cast<const uint8_t*>(record);
    std::memcpy(&out->typeWord, b, 4);
    out->typeWord &= ~kSvrContextBit;
    float m[16];
    std::memcpy(m, b + kGeometryRecordMatrix, sizeof m);
    // One bad value discards the whole matrix, leaving the default local transform. The record is
    // still accepted, and the message waits until the name is known.
    bool finite = true;
    for (float v : m) finite = finite && std::isfinite(v);
    if (finite) {
        for (int r = 0; r < 4; ++r)
            out->local.r[r] = Vec4_Set(m[4 * r], m[4 * r + 1], m[4 * r + 2], m[4 * r + 3]);
    }
    std::memcpy(out->attachment, b + kGeometryRecordAttachment, sizeof out->attachment);
    const char* name = reinterpret_cast<const char*>(b + kGeometryRecordName);
    size_t length = strnlen(name, sizeof out->name);
    // The chunk name stands in only when the record's own name is empty; either is cut to leave
    // room for the terminator.
    if (length == 0 && chunkName != nullptr) {
        name = chunkName;
        length = std::strlen(chunkName);
    }
    const size_t kept = length < sizeof out->name - 1 ? length : sizeof out->name - 1;
    std::memcpy(out->name, name, kept);
    out->name[kept] = '\0';
    if (!finite)
        tb::DebugPrintf("particle geometry '%s': a matrix value that is not finite; it is placed unmoved\n",
                        out->name);
    return true;
}

// The blob is a 4-byte length followed by that many bytes, all of which must be readable. The
// caller owns the copy and frees it with Mem_GlobalFree; null comes with a byte count of 0.
void* GeometryMesh_CopySizedBlob(const void* blob, size_t* bytes) {
    *bytes = 0;
    if (blob == nullptr) return nullptr;
    uint32_t length = 0;
    std::memcpy(&length, blob, 4);
    if (length == 0) return nullptr;
    // The payload starts 4 bytes into the blob, so copying it to a 16-byte boundary gives
    // GeometryMesh_Bind an aligned, writable block.
    void* copy = Mem_GlobalAlloc(length, 16);
    if (copy == nullptr) {
        tb::DebugPrintf("particle geometry: no memory for a mesh of %u bytes\n", length);
        return nullptr;
    }
    std::memcpy(copy, static_cast<const uint8_t*>(blob) + 4, length);
    *bytes = length;
    return copy;
}

} // namespace particle
