// The mesh builders on random triangle soups, flags and strides: a build either fails with a
// status and leaves nothing behind, or gives a mesh whose blob the reader accepts and that
// writes back to the same bytes.
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_allocator.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_mesh_serializer.h"
#include "external/kinemotion2.0/src/util/knm_mesh_creator.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Cursor over the fuzz input. Past the end it yields zeros instead of failing, so a short input
// still decodes to fixed parameters.
struct Input {
    const uint8_t* p;
    size_t left;
    uint8_t Byte() {
        if (left == 0) return 0;
        --left;
        return *p++;
    }
    uint16_t U16() { return uint16_t(Byte() | Byte() << 8); }
};

void Check(bool ok) {
    if (!ok) std::abort();
}

// Copies the blob into a vector and frees the original, so callers can compare with == and own
// nothing.
std::vector<uint8_t> Write(const KnmLargeTriMesh& m) {
    uint8_t* blob = nullptr;
    uint32_t size = 0;
    Check(KnmWriteLargeTriMesh(&m, &blob, &size) == KNM_OK);
    std::vector<uint8_t> out(blob, blob + size);
    Knm_AlignedFree(blob);
    return out;
}

} // namespace

// Ten header bytes come first, then three per vertex, then three per triangle. With a vertex byte
// of 3, a 34-byte input gives 4 vertices (12 bytes) and 4 triangles (12 bytes).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    const uint32_t flags = in.U16() & 0x3FF;
    const uint32_t limit = in.Byte() % 70;
    // Gives 12, 16, 20 or 24, a multiple of 4, so the divisions by 4 below are exact float
    // offsets.
    const uint32_t vertexStride = 12 + 4 * (in.Byte() % 4);
    // May be 0 or less than one triangle's indices; triangles then overlap in the buffer and later
    // ones overwrite earlier ones.
    const uint32_t indexStride = in.Byte() % 20;
    const float thickness = float(in.Byte()) / 64.0f;
    const float weld = float(in.Byte()) / 256.0f;
    const float scale = 1.0f + float(in.Byte() % 16) * 8.0f;
    const uint8_t knobs = in.Byte();
    const uint32_t numVerts = in.Byte() + 1u;
    std::vector<float> verts(numVerts * vertexStride / 4);
    for (uint32_t v = 0; v < numVerts; ++v)
        for (uint32_t k = 0; k < 3; ++k)
            verts[v * vertexStride / 4 + k] = (float(in.Byte()) - 128.0f) / 128.0f * scale;
    // Must follow the vertex loop, since it counts what is left; the index loop therefore never
    // runs out of input.
    const uint32_t numTriangles = uint32_t(in.left / 3);
    if (numTriangles == 0 || numTriangles > 4096) return 0;
    // The extra 12 bytes hold three 32-bit indices from the last triangle's start, even when the
    // stride is 0.
    std::vector<uint8_t> indices(size_t(numTriangles) * indexStride + 12);
    const bool wide = (flags & kKnmMeshFlagIndex32) != 0;
    for (uint32_t t = 0; t < numTriangles; ++t)
        for (uint32_t k = 0; k < 3; ++k) {
            // Knob bit 0: the last index is numVerts, one past the end.
            const bool past = (knobs & 1) && t + 1 == numTriangles && k == 2;
            const uint32_t i = past ? numVerts : in.Byte() % numVerts;
            // The stride can be odd, so at may be unaligned and the index is stored with memcpy.
            uint8_t* at = indices.data() + size_t(t) * indexStride + (wide ? 4 : 2) * k;
            if (wide)
                std::memcpy(at, &i, 4);
            else {
                const uint16_t s = uint16_t(i);
                std::memcpy(at, &s, 2);
            }
        }
    std::vector<uint32_t> user(numTriangles);
    // The product wraps at 32 bits, but the odd factor keeps the values distinct for each
    // triangle.
    for (uint32_t t = 0; t < numTriangles; ++t) user[t] = t * 2654435761u;

    const KnmLargeMeshParam param{flags,       verts.data(), numVerts,     indices.data(),
                                  user.data(), numTriangles, vertexStride, indexStride,
                                  limit,       weld,         thickness,    "fuzz"};
    KnmLargeTriMesh mesh{};
    if (KnmCreateLargeTriMesh(&mesh, param) != KNM_OK) {
        Check(mesh.m_facetBuffer == nullptr && mesh.m_islands == nullptr && mesh.m_numIslands == 0);
        return 0;
    }
    const std::vector<uint8_t> blob = Write(mesh);
    // The blob is a separate copy, so the mesh can go before the blob is read back.
    KnmReleaseLargeTriMesh(&mesh);
    KnmLargeTriMesh back{};
    Check(KnmReadLargeTriMesh(&back, blob.data(), uint32_t(blob.size())) == KNM_OK);
    Check(Write(back) == blob);
    KnmReleaseLargeTriMesh(&back);

    // Larger soups skip the hull builder. A refused hull is a valid outcome, and an accepted one
    // is only read back, not compared byte for byte.
    if (numTriangles <= 64 && numVerts <= 192) {
        const KnmConvexMeshParam hull{flags & 0x8F, verts.data(), numVerts, indices.data(), numTriangles,
                                      vertexStride, indexStride,  "fuzz",   user.data()};
        KnmConvexMesh convex{};
        if (KnmCreateConvexMesh(&convex, hull) == KNM_OK) {
            uint8_t* bytes = nullptr;
            uint32_t n = 0;
            Check(KnmWriteConvexMesh(&convex, &bytes, &n) == KNM_OK);
            KnmConvexMesh read{};
            Check(KnmReadConvexMesh(&read, bytes, n) == KNM_OK);
            KnmReleaseConvexMesh(&read);
            Knm_AlignedFree(bytes);
        } else {
            Check(convex.m_vertices == nullptr);
        }
        // Runs after success and failure alike, so release must accept the state a failed build
        // leaves.
        KnmReleaseConvexMesh(&convex);
    }
    return 0;
}
