/*
 * Multiplies 3x3 matrices held in Vec4 rows and turns a rotation matrix into a quaternion.
 */
#include "core/math/matrix33.h"

#include <cmath>

// out = p · this, so on row vectors p applies first. The rows are gathered locally, which lets out
// be this matrix or p.
void Matrix33::MulLeft(const Matrix33& p, Matrix33* out) const {
    Vec4 rows[3];
    for (int i = 0; i < 3; ++i) {
        __m128 v = p.r[i].m;
        __m128 s = _mm_mul_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0)), r[0].m);
        s = _mm_add_ps(s, _mm_mul_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)), r[1].m));
        s = _mm_add_ps(s, _mm_mul_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2)), r[2].m));
        rows[i].m = s;
    }
    for (int i = 0; i < 3; ++i) out->r[i] = rows[i];
}

// Expects orthonormal rows, as nothing is normalised here. Each branch computes first a component
// known to be large, so s stays at 1 or more and the division is stable.
Quat Quat_FromMatrix33(const Matrix33& mat) {
    float m[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = Vec4_GetLane(mat.r[i], j);
    const float t = m[0][0] + m[1][1] + m[2][2];
    if (t >= 0.0f) {
        const float s = 1.0f + t;
        const float f = 0.5f / std::sqrt(s);
        return Quat_Set((m[1][2] - m[2][1]) * f, (m[2][0] - m[0][2]) * f, (m[0][1] - m[1][0]) * f, f * s);
    }
    // A half turn about Z has the diagonal (-1, -1, 1) and t = -1; here s = 4 and f = 0.25, giving
    // z = 1 and w = 0.
    if (m[2][2] > m[0][0] && m[2][2] > m[1][1]) {
        const float s = 1.0f + m[2][2] - m[0][0] - m[1][1];
        const float f = 0.5f / std::sqrt(s);
        return Quat_Set((m[2][0] + m[0][2]) * f, (m[1][2] + m[2][1]) * f, f * s, (m[0][1] - m[1][0]) * f);
    }
    if (m[1][1] > m[0][0]) {
        const float s = 1.0f + m[1][1] - m[0][0] - m[2][2];
        const float f = 0.5f / std::sqrt(s);
        return Quat_Set((m[0][1] + m[1][0]) * f, f * s, (m[1][2] + m[2][1]) * f, (m[2][0] - m[0][2]) * f);
    }
    const float s = 1.0f + m[0][0] - m[1][1] - m[2][2];
    const float f = 0.5f / std::sqrt(s);
    return Quat_Set(f * s, (m[0][1] + m[1][0]) * f, (m[2][0] + m[0][2]) * f, (m[1][2] - m[2][1]) * f);
}
