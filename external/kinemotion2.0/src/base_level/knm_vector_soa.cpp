/*
 * Runs the matrix and quaternion operations on four values at once, each register holding one
 * component with one value per lane. Lanes are independent, so choices that would be branches
 * become masks and all results are computed before one is picked. Two functions convert between
 * four ordinary matrices and this layout.
 */
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_soa.h"

using namespace knm;

// Expects unit quaternions. A quarter turn about Z has zz = zw = 0.5, so its first column is (0,
// 1, 0).
KnmMatrix3Soa KnmMatrix3Soa_FromQuat(const KnmQuatSoa& q) {
    const V one = Splat(1.0f), two = Splat(2.0f);
    const V xx = Mul(q.x, q.x), yy = Mul(q.y, q.y), zz = Mul(q.z, q.z);
    const V xy = Mul(q.x, q.y), xz = Mul(q.x, q.z), yz = Mul(q.y, q.z);
    const V xw = Mul(q.x, q.w), yw = Mul(q.y, q.w), zw = Mul(q.z, q.w);
    return {{{Sub(one, Mul(two, Add(yy, zz))), Mul(two, Add(xy, zw)), Mul(two, Sub(xz, yw))},
             {Mul(two, Sub(xy, zw)), Sub(one, Mul(two, Add(xx, zz))), Mul(two, Add(yz, xw))},
             {Mul(two, Add(xz, yw)), Mul(two, Sub(yz, xw)), Sub(one, Mul(two, Add(xx, yy)))}}};
}

KnmQuatSoa KnmQuatSoa_FromMatrix3(const KnmMatrix3Soa& m) {
    // m_rc: row r, column c; column c is m.col[c], row r its element.
    const V m00 = m.col[0].x, m10 = m.col[0].y, m20 = m.col[0].z;
    const V m01 = m.col[1].x, m11 = m.col[1].y, m21 = m.col[1].z;
    const V m02 = m.col[2].x, m12 = m.col[2].y, m22 = m.col[2].z;
    const V trace = Add(Add(m11, m00), m22);
    const V n = SignMask(trace);
    // e, f and d say that x, y or z is not the component to solve for. With a negative trace
    // exactly one of them is clear; otherwise all three are.
    const V e = And(n, Or(Lt(m00, m22), Lt(m00, m11)));
    const V f = And(n, Or(Lt(m11, m22), Not(Lt(m00, m11))));
    const V d = And(n, Not(And(Lt(m11, m22), Lt(m00, m22))));
    // Flipping the signs of the masked diagonals gives four times the square of the chosen
    // component. A half turn about X sets f and d, so s = 1 + 1 + 1 + 1 = 4.
    const V s = Add(
        Add(Add(Xor(m00, And(e, SignBits())), Xor(m11, And(f, SignBits()))), Xor(m22, And(d, SignBits()))),
        Splat(1.0f));
    // h is the chosen component, half the root of s, and g is one over four times it, the factor
    // that turns sums and differences of off-diagonals into the others.
    const V g = Mul(Splat(0.5f), Rsqrt(s));
    const V h = Mul(g, s);
    const V d21 = Mul(Sub(m21, m12), g), s21 = Mul(Add(m21, m12), g);
    const V d02 = Mul(Sub(m02, m20), g), s02 = Mul(Add(m02, m20), g);
    const V d10 = Mul(Sub(m10, m01), g), s10 = Mul(Add(m10, m01), g);
    // Branch masks: x when E is clear, y when E is set and F clear, z when E and F are set.
    const V bx = AndNot(n, e);
    const V by = AndNot(e, f);
    const V bz = And(e, f);
    // Starts from the w result and overwrites lanes by mask; the masks never overlap, so the order
    // of the selects is free.
    KnmQuatSoa q = {d21, d02, d10, h}; // w branch
    q.x = Select(q.x, h, bx);
    q.y = Select(q.y, s10, bx);
    q.z = Select(q.z, s02, bx);
    q.w = Select(q.w, d21, bx);
    q.x = Select(q.x, s10, by);
    q.y = Select(q.y, h, by);
    q.z = Select(q.z, s21, by);
    q.w = Select(q.w, d02, by);
    q.x = Select(q.x, s02, bz);
    q.y = Select(q.y, s21, bz);
    q.z = Select(q.z, h, bz);
    q.w = Select(q.w, d10, bz);
    return q;
}

KnmTransform3Soa KnmTransform3Soa_Inverse(const KnmTransform3Soa& t) {
    const KnmVector3Soa r0 = KnmVector3Soa_Cross(t.col[1], t.col[2]);
    const KnmVector3Soa r1 = KnmVector3Soa_Cross(t.col[2], t.col[0]);
    const KnmVector3Soa r2 = KnmVector3Soa_Cross(t.col[0], t.col[1]);
    // The determinant must be nonzero in each lane. A uniform scale of 2 has cross products of
    // length 4 and determinant 8, giving 0.5.
    const V inv = Recip(KnmVector3Soa_Dot(t.col[0], r0));
    // r0, r1, r2 scaled are the rows of the inverse.
    const KnmVector3Soa a = KnmVector3Soa_Scale(r0, inv), b = KnmVector3Soa_Scale(r1, inv),
                        c = KnmVector3Soa_Scale(r2, inv);
    KnmTransform3Soa out;
    // Gathering one component from each row transposes the rows into columns.
    out.col[0] = {a.x, b.x, c.x};
    out.col[1] = {a.y, b.y, c.y};
    out.col[2] = {a.z, b.z, c.z};
    const KnmVector3Soa minusT = KnmVector3Soa_Neg(t.col[3]);
    out.col[3] = {KnmVector3Soa_Dot(a, minusT), KnmVector3Soa_Dot(b, minusT), KnmVector3Soa_Dot(c, minusT)};
    return out;
}

KnmMatrix4Soa KnmMatrix4Soa_FromTransform3(const KnmTransform3Soa& t) {
    KnmMatrix4Soa out;
    for (int c = 0; c < 4; ++c) {
        out.col[c][0] = t.col[c].x;
        out.col[c][1] = t.col[c].y;
        out.col[c][2] = t.col[c].z;
        out.col[c][3] = c == 3 ? Splat(1.0f) : Zero();
    }
    return out;
}

KnmMatrix4Soa KnmMatrix4Soa_FromMatrix4(const KnmMatrix4 (&m)[4]) {
    KnmMatrix4Soa out;
    for (int c = 0; c < 4; ++c) {
        V a = m[0].col[c], b = m[1].col[c], d = m[2].col[c], e = m[3].col[c];
        // After the transpose lane i belongs to m[i]: row 2, column 1 of m[3] lands in lane 3 of
        // out.col[1][2].
        Transpose(a, b, d, e);
        out.col[c][0] = a;
        out.col[c][1] = b;
        out.col[c][2] = d;
        out.col[c][3] = e;
    }
    return out;
}

void KnmMatrix4Soa_ToMatrix4(const KnmMatrix4Soa& s, KnmMatrix4 (&m)[4]) {
    for (int c = 0; c < 4; ++c) {
        V a = s.col[c][0], b = s.col[c][1], d = s.col[c][2], e = s.col[c][3];
        // The same 4x4 transpose undoes the packing. It works in place, hence the local copies.
        Transpose(a, b, d, e);
        m[0].col[c] = a;
        m[1].col[c] = b;
        m[2].col[c] = d;
        m[3].col[c] = e;
    }
}

// Swaps rows and columns within each matrix; lanes stay where they are.
KnmMatrix4Soa KnmMatrix4Soa_Transpose(const KnmMatrix4Soa& m) {
    KnmMatrix4Soa out;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) out.col[c][r] = m.col[r][c];
    return out;
}
