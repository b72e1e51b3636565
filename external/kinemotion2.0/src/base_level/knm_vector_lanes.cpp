#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_lanes.h"

namespace knm {

V Acos(V x) {
    const V u = Abs(x);
    const V s = Sqrt(Sub(Splat(1.0f), u));
    V lo = MulAdd(Splat(-0.050174303f), u, Splat(0.088978991f));
    lo = MulAdd(lo, u, Splat(-0.21459880f));
    lo = MulAdd(lo, u, Splat(1.5707963f));
    V hi = MulAdd(Splat(-0.0012624911f), u, Splat(0.0066700899f));
    hi = MulAdd(hi, u, Splat(-0.017088126f));
    hi = MulAdd(hi, u, Splat(0.030891880f));
    const V u2 = Mul(u, u);
    const V r = Mul(s, Add(lo, Mul(hi, Mul(u2, u2))));
    return Select(r, Sub(Splat(3.1415927f), r), SignMask(x));
}

V Asin(V x) {
    const V u = Abs(x);
    const V big = Gt(u, Splat(0.5f));
    const V zBig = Sub(Splat(0.5f), Mul(Splat(0.5f), u));
    const V z = Select(Mul(u, u), zBig, big);
    const V c = Select(u, Mul(Splat(-2.0f), Sqrt(zBig)), big);
    const V p = Mul(Mul(MulAdd(Splat(-0.50440055f), z, Splat(0.93393326f)), z), c);
    const V q = MulAdd(Sub(z, Splat(5.5484672f)), z, Splat(5.6036034f));
    const V r = RecipStep(q, _mm_rcp_ps(q));
    const V pq = QuotientStep(Mul(p, r), r, q);
    const V m = Add(Add(c, pq), And(big, Splat(1.5707964f)));
    return Select(m, Neg(m), Lt(x, Zero()));
}

V Atan(V x) {
    const V big = Gt(Abs(x), Splat(1.0f));
    // −1/x; an infinite x gives a zero with the opposite sign (the refinement alone gives NaN).
    const V inverse = Select(Neg(Recip(x)), Xor(And(x, SignBits()), SignBits()), IsInf(x));
    const V c = Select(x, inverse, big);
    const V offset = And(big, CopySign(Splat(1.5707964f), x));
    const V d = Mul(c, c);
    V p1 = MulAdd(Splat(-0.14208899f), d, Splat(0.19993551f));
    p1 = MulAdd(p1, d, Splat(-0.33333147f));
    V p2 = MulAdd(Splat(0.0028662258f), d, Splat(-0.016165737f));
    p2 = MulAdd(p2, d, Splat(0.042909615f));
    p2 = MulAdd(p2, d, Splat(-0.075289637f));
    p2 = MulAdd(p2, d, Splat(0.10656264f));
    const V d2 = Mul(d, d);
    const V r = Add(Add(Add(offset, c), Mul(Mul(c, d), p1)), Mul(Mul(c, Mul(d2, d2)), p2));
    return Select(r, x, Eq(x, Zero()));
}

V Atan2(V y, V x) {
    const V a = Abs(x);
    const V b = Abs(y);
    const V t = Atan(Div(Min(a, b), Max(a, b)));
    const V xNeg = SignMask(x);
    const V pi = Splat(3.1415927f);
    const V halfPi = Splat(1.5707964f);
    const V below = Select(t, Sub(pi, t), xNeg);
    const V above = Select(Sub(halfPi, t), Add(halfPi, t), xNeg);
    V r = Select(above, below, Lt(b, a));
    const V xInf = IsInf(x);
    const V yInf = IsInf(y);
    const V xFinite = Not(Or(xInf, IsNaN(x)));
    const V yFinite = Not(Or(yInf, IsNaN(y)));
    r = Select(r, Add(Splat(0.78539819f), And(xNeg, halfPi)), And(xInf, yInf));
    r = Select(r, halfPi, Or(Eq(x, Zero()), And(yInf, xFinite)));
    r = Select(r, And(xNeg, pi), Or(Eq(y, Zero()), And(xInf, yFinite)));
    r = CopySign(r, y);
    r = Select(r, x, IsNaN(x));
    return Select(r, y, IsNaN(y));
}

V Exp2(V x) {
    // n is the ceiling of x.
    const V shifted = Select(Add(x, Splat(0.99999994f)), x, SignMask(x));
    const VI n = ToInt(shifted);
    const V c = Mul(Sub(ToFloat(n), x), Splat(0.69314718f));
    V lo = MulAdd(c, Splat(-0.16666530f), Splat(0.49999991f));
    lo = MulAdd(c, lo, Splat(-1.0f));
    lo = MulAdd(c, lo, Splat(1.0f));
    V hi = MulAdd(c, Splat(-0.00014131609f), Splat(0.0013298820f));
    hi = MulAdd(c, hi, Splat(-0.0083013596f));
    hi = MulAdd(c, hi, Splat(0.041657347f));
    const V c2 = Mul(c, c);
    const V p = Add(lo, Mul(Mul(c2, c2), hi));
    V r = Mul(p, Pow2Int(n));
    r = Select(r, Zero(), Lt(x, Splat(-126.0f)));
    return Select(r, FromBits(0x7F800000u), Gt(x, Splat(128.99998f)));
}

void SinCos(V x, V* sOut, V* cOut) {
    const VI q = ToInt(Add(Mul(x, Splat(0.63661975f)), CopySign(Splat(0.5f), x)));
    const V qf = ToFloat(q);
    const V r = Sub(Sub(x, Mul(qf, Splat(1.5707963f))), Mul(qf, Splat(7.5497894e-8f)));
    const V d = Mul(r, r);
    V sp = Sub(Splat(0.0083320756f), Mul(d, Splat(0.00019507270f)));
    sp = MulAdd(d, sp, Splat(-0.16666652f));
    const V s = Add(r, Mul(Mul(r, d), sp));
    V cp = Sub(Splat(0.041656695f), Mul(d, Splat(0.0013602249f)));
    cp = MulAdd(d, cp, Splat(-0.49999902f));
    const V c = MulAdd(d, cp, Splat(1.0f));

    const VI one = _mm_set1_epi32(1);
    const VI two = _mm_set1_epi32(2);
    auto pick = [&](VI k) {
        const V odd = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(k, one), one));
        const V negate = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(k, two), two));
        const V v = Select(s, c, odd);
        return Select(v, Neg(v), negate);
    };
    const V nan = FromBits(0xFFFFFFFFu);
    const V inf = IsInf(x);
    V sine = Select(pick(q), x, Eq(x, Zero()));
    V cosine = pick(_mm_add_epi32(_mm_and_si128(q, _mm_set1_epi32(3)), one));
    *sOut = Select(sine, nan, inf);
    *cOut = Select(cosine, nan, inf);
}

} // namespace knm
