// Spheres against whatever large mesh the blob reader accepts: every mesh it lets through must be
// safe for the contact kernels (no read outside its records, no endless walk), and every call
// must give the scratch heap back as it found it.
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_routines.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_mesh_serializer.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1u << 20) return 0;
    KnmLargeTriMesh mesh{};
    if (KnmReadLargeTriMesh(&mesh, data, static_cast<uint32_t>(size)) != KNM_OK) {
        KnmReleaseLargeTriMesh(&mesh);
        return 0;
    }
    KnmShape meshShape = KnmShape::Defaults();
    meshShape.m_type = kKnmShapeLargeTriMesh;
    meshShape.m_vecDataPtr[0] = &mesh;
    // The last byte mirrors the mesh and picks the radius.
    const uint8_t knob = data[size - 1];
    if (knob & 1) meshShape.m_scale.x = -1.0f;
    KnmTransform3 meshWorld = KnmTransform3_FromTranslation(KnmVector3_Load({0, 0, 0}));
    meshWorld.col[0] = _mm_mul_ps(meshWorld.col[0], _mm_set1_ps(meshShape.m_scale.x));
    KnmShape sphere = KnmShape::Defaults();
    sphere.m_vecData[0] = 0.05f + float(knob >> 1) * 0.02f * (mesh.m_radius > 0.0f ? mesh.m_radius : 1.0f);
    static std::vector<__int128> bytes(1 << 14);
    KnmHeapManager heap{};
    heap.Initialize(bytes.data(), static_cast<uint32_t>(bytes.size() * 16));
    const KnmTransform3 identity = KnmTransform3_FromTranslation(KnmVector3_Load({0, 0, 0}));
    // Centres on a 3 × 3 × 3 grid over the mesh's box.
    for (int i = 0; i < 27; ++i) {
        const KnmFloat3 f = {float(i % 3) - 1.0f, float(i / 3 % 3) - 1.0f, float(i / 9) - 1.0f};
        const KnmFloat3 c = mesh.m_center + KnmFloat3_Mul(mesh.m_halfExtent, f) * 0.5f;
        const KnmTransform3 at = KnmTransform3_FromTranslation(KnmVector3_Load(c));
        KnmContactBuffer out(&heap);
        const int32_t depth = heap.m_curStack;
        KnmContact_LargeMeshVsShape(&heap, &out, &meshShape, identity, meshWorld, meshWorld, 0, &sphere, identity,
                                    at, at, 1, 0.0f);
        if (heap.m_curStack != depth || out.m_numContacts > kKnmContactBufferPoints) std::abort();
    }
    KnmReleaseLargeTriMesh(&mesh);
    return 0;
}
