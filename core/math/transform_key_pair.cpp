/*
 * Blends two stored keys of rotation, position and scale into one matrix. After Reset, two
 * SetTarget calls are needed before both keys come from supplied matrices. The first of them also
 * zeroes flags, which switches Evaluate from the inverse to the forward transform.
 */
#include "core/math/transform_key_pair.h"

#include <cmath>

void TransformKeyPair::Reset() {
    previousRotation = currentRotation = Quat_Identity();
    previousPosition = currentPosition = Vec4_UnitW();
    previousScale = currentScale = Vec4_Splat(1.0f);
    flags = -2;
}

void TransformKeyPair::SetTarget(const Mat44& m) {
    // Must run before the new key is stored, or both keys would hold the new pose.
    ShiftToPrevious();
    flags = 0;
    currentPosition = m.r[3];
    currentScale = Vec4_Length3(m.r[1]);
    Mat44 orthonormal;
    Mat44_Orthonormalize(&orthonormal, m);
    currentRotation = Quat_FromMatrix(orthonormal);
}

void TransformKeyPair::ShiftToPrevious() {
    previousRotation = currentRotation;
    previousPosition = currentPosition;
    previousScale = currentScale;
}

Mat44* TransformKeyPair::Evaluate(Mat44* out, float t) const {
    const Vec4 tt = Vec4_Splat(t);
    Quat q = Quat_Slerp(previousRotation, currentRotation, tt);
    const float length = std::sqrt(Vec4_GetX(Vec4_Dot4(q.v, q.v)));
    // A zero quaternion is left as it is, avoiding a division by zero.
    if (length > 0) q.v = Vec4_Scale(q.v, 1.0f / length);
    Mat44 m = Mat44_FromQuat(q);
    const Vec4 scale = Vec4_Lerp(previousScale, currentScale, tt);
    for (int i = 0; i < 3; ++i) m.r[i] = Vec4_Mul(m.r[i], scale);
    m.r[3] = Vec4_Lerp(previousPosition, currentPosition, tt);
    if (flags != 0) {
        Mat44_InverseAffine(out, m);
    } else {
        *out = m;
    }
    return out;
}

Mat44* TransformKeyPair::Evaluate(Mat44* out, float t, const Mat44& m) const {
    // The local result lets out point at m, which is still needed for the product.
    Mat44 keyed;
    Evaluate(&keyed, t);
    Mat44::Mul(keyed, *out, m);
    return out;
}
