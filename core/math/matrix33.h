// Matrix33: a 3x3 matrix as three rows, each padded to four floats, in the engine's row-vector
// convention (v·M, the rows are the turned x, y and z axes). Pure functions, any thread.
#pragma once

#include "core/math/quat.h"
#include "core/math/vec4.h"

struct alignas(16) Matrix33 {
    Vec4 r[3];

    /// out = p·this: row i of out is row i of p times this. out may be p or this.
    void MulLeft(const Matrix33& p, Matrix33* out) const;
};
static_assert(sizeof(Matrix33) == 48);

inline Matrix33 Matrix33_FromMat44(const Mat44& m) {
    return {{m.r[0], m.r[1], m.r[2]}};
}

/// The rotation's quaternion (x, y, z, w): the w form while the trace is not negative (a trace
/// of −0 counts as not negative), else the form of the largest diagonal element: z only when it
/// is greater than both others, else y when it is greater than x, else x (so y wins a tie with
/// z, and x a tie with y). Not normalised again.
Quat Quat_FromMatrix33(const Matrix33& m);
