// What the contact routines share among their source files: a closed-form shape's scaled
// geometry and unscaled transforms.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_implementation.h"

namespace knm_shape_routines {

using ClosedForm = float (*)(KnmFloat3* normal, KnmFloat3* pointFirst, KnmFloat3* pointSecond,
                             const float* first, const KnmTransform3& firstTransform, const float* second,
                             const KnmTransform3& secondTransform);

// What a closed form takes of a shape: its geometry times the x scale, its transforms unscaled.
struct Scaled {
    float geometry[3];
    KnmTransform3 world;
    KnmTransform3 offset;
};
Scaled Scale(const KnmShape* shape, const float* geometry, int count, const KnmTransform3& world,
             const KnmTransform3& offset);
/// A box's half extents, a capsule's half length and radius, else the sphere's radius.
void Geometry(const KnmShape* shape, float* out, int* count);

} // namespace knm_shape_routines
