// The compound's ray cast: the line walk of its box tree in the compound's frame, each passing
// child through the ray-cast table of its own type.
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_ray_cast.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_routines.h"
#include "external/kinemotion2.0/src/low_level/rigidbody/knm_large_compound.h"

#include <cstring>

namespace {

struct ChildCast {
    KnmRayCastInput ray; // in the compound's frame
    KnmRayCastOutput* output;
    bool hit;
};

bool CastChild(uint32_t leaf, const KnmShape* child, void* context) {
    KnmRayCastCompoundChild(leaf, *child, static_cast<ChildCast*>(context));
    return true;
}

} // namespace

bool KnmRayCastCompoundChild(uint32_t leaf, const KnmShape& child, void* context) {
    auto& c = *static_cast<ChildCast*>(context);
    const KnmRayCastRoutine cast = KnmGetRayCastRoutine(child.m_type);
    if (cast == nullptr || !cast(&c.ray, c.output, &child, child.GetScaledOffsetTransform())) return true;
    // The child's own record gives way to the leaf and the child's user value.
    KnmSubData sub{};
    sub.m_kind = kKnmSubDataCompoundChild;
    sub.m_leafId = leaf;
    std::memcpy(reinterpret_cast<uint8_t*>(&sub) + 8, &child.m_userData, sizeof child.m_userData);
    c.output->m_subData = sub;
    c.hit = true;
    return true;
}

bool KnmRayCastLargeCompound(const KnmRayCastInput& input, KnmRayCastOutput& output,
                             const KnmLargeCompound& compound, const KnmTransform3& transform) {
    if (compound.m_root == kKnmCompoundNone) return false;
    // The general inverse: a compound placed with scale still casts in its own frame.
    const KnmTransform3 inv = KnmTransform3_Inverse(transform);
    const KnmFloat3 m0 = KnmFloat3_Store(inv.col[0]), m1 = KnmFloat3_Store(inv.col[1]),
                    m2 = KnmFloat3_Store(inv.col[2]), t = KnmFloat3_Store(inv.col[3]);
    const KnmFloat3 s = KnmFloat3_Store(input.m_startPosition.m), d = KnmFloat3_Store(input.m_direction.m);
    ChildCast c{input, &output, false};
    const KnmFloat3 ls = m0 * s.x + m1 * s.y + m2 * s.z + t, ld = m0 * d.x + m1 * d.y + m2 * d.z;
    c.ray.m_startPosition = KnmVector3_Load(ls);
    c.ray.m_direction = KnmVector3_Load(ld);
    compound.CastLine(ls, ld, input.m_filterMasks[0], input.m_filterMasks[1], &CastChild, &c);
    if (!c.hit) return false;
    // Normals go back by the inverse-transpose, turned only once something was hit.
    const KnmFloat3 n = KnmFloat3_Store(output.m_contactNormal.m);
    output.m_contactNormal = KnmVector3_Load(
        KnmFloat3_Normalize({KnmFloat3_Dot(m0, n), KnmFloat3_Dot(m1, n), KnmFloat3_Dot(m2, n)}));
    return true;
}
