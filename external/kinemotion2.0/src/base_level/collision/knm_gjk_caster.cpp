// The linear cast: B moves along a straight path while A stays; the first time of contact.
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_gjk_solver.h"

#include <cmath>

// The segment runs from a to a + d, and t is p's projection as a fraction of d. With a at the
// origin, d = (2, 0, 0) and p = (3, 1, 0), t is 6 / 4 = 1.5, clamped to 1, giving (2, 0, 0).
void KnmClosestPointSegment(const KnmFloat3& p, const KnmFloat3& a, const KnmFloat3& d, KnmFloat3* closest) {
    const float length = KnmFloat3_Dot(d, d);
    // A zero-length segment is its start.
    float t = length > 0.0f ? KnmFloat3_Dot(p - a, d) / length : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    *closest = a + d * t;
}

// GJK on A − B in A's frame, with B pushed forward whenever a plane still separates the shapes.
// lambda is the fraction of the path, the normal points from B towards A, and each contact point
// is in its own shape's frame. A miss or a failure writes no output.
int32_t KnmGjkCaster::Cast(float* lambda, KnmFloat3* normal, KnmFloat3* pointA, KnmFloat3* pointB,
                           const KnmTransform3& transformA, const KnmFloat3& start, const KnmTransform3& transformB,
                           const KnmFloat3& end) {
    const KnmMprFrames frames = KnmMprFrames_Make(transformA, transformB);
    const KnmFloat3 t = frames.offsetAB;
    const KnmMatrix3 inverseA = KnmMatrix3_Inverse({{transformA.col[0], transformA.col[1], transformA.col[2]}});
    const KnmFloat3 path = KnmMatrix3_MulFloat3(inverseA, end - start);

    m_simplex.Reset();
    // Starts from B's origin towards A's; origins that nearly coincide give no direction, so x
    // stands in.
    KnmFloat3 v = KnmFloat3_LengthSq(t) >= 1e-5f ? -(t) * (1.0f / KnmFloat3_Length(t)) : KnmFloat3{1.0f, 0.0f, 0.0f};
    float travelled = 0.0f;
    KnmFloat3 savedNormal = v;
    KnmFloat3 savedA{}, savedB{};
    bool saved = false;
    float k = 1.0f;
    bool recompute = true;
    KnmFloat3 lastA{}, lastB{};
    for (int32_t iteration = 0;;) {
        const KnmFloat3 kv = v * k;
        KnmFloat3 pA{}, pBLocal{};
        const KnmFloat3 minusKv = -(kv);
        m_supportA(m_shapeA, &minusKv, &pA, 0.0f);
        const KnmFloat3 dB = KnmFloat3_Normalize(KnmMatrix3_MulFloat3(frames.directionBA, kv));
        m_supportB(m_shapeB, &dB, &pBLocal, 0.0f);
        KnmFloat3 pB = KnmMatrix3_MulFloat3(frames.rotationAB, pBLocal) + t + path * travelled;
        KnmFloat3 w = pA - pB;
        lastA = pA, lastB = pB;
        // A repeated support point means no further progress.
        if (m_simplex.Contains(w)) break;
        const float vw = KnmFloat3_Dot(v, w);
        if (vw > 0.0f) {
            const float vs = KnmFloat3_Dot(v, path);
            // B is not moving towards A across this plane, so the plane separates them for the
            // rest of the path.
            if (vs <= 0.0f) return kKnmQueryNoHit;
            // Moving B by s lowers v·w by s·vs, so vw = 2 and vs = 8 allow a step of 0.25.
            // Reaching 1 or more is a miss.
            const float step = vw / vs;
            if (travelled + step >= 1.0f) return kKnmQueryNoHit;
            if (step < 1e-8f) break;
            travelled += step;
            const KnmFloat3 shift = path * step;
            pB = pB + shift;
            w = pA - pB;
            lastB = pB;
            // The held vertices were sampled with B at its earlier place and must move with it.
            m_simplex.TranslateSecond(shift);
        }
        if (iteration > 0 && KnmFloat3_LengthSq(v) - vw < 1e-6f) break;
        m_simplex.Add(w, pA, pB);
        if (!m_simplex.Reduce(&v)) return kKnmQueryFailed;
        if (m_simplex.IsFull()) {
            // A full simplex before any movement is an overlap at the start: lambda is the sole
            // output written.
            if (travelled <= 0.0f) {
                *lambda = 0.0f;
                return kKnmQueryTouching;
            }
            recompute = false;
            break;
        }
        const float vv = KnmFloat3_LengthSq(v);
        // Written as a negation so that a NaN length stops the loop too.
        if (!(vv >= 1e-8f && iteration < 16)) {
            recompute = false;
            break;
        }
        savedNormal = v;
        m_simplex.ClosestPoints(&savedA, &savedB);
        saved = true;
        k = 1.0f / std::sqrt(vv);
        ++iteration;
    }
    KnmFloat3 a = lastA, b = lastB;
    if (!recompute && saved) {
        a = savedA, b = savedB;
    } else if (m_simplex.m_count > 0) {
        // The recompute exits, and a saved exit before anything was saved.
        m_simplex.ClosestPoints(&a, &b);
    }
    *lambda = travelled;
    const float nn = KnmFloat3_LengthSq(savedNormal);
    *normal = nn >= 1e-16f ? savedNormal * (1.0f / std::sqrt(nn)) : KnmFloat3{1.0f, 0.0f, 0.0f};
    *pointA = a;
    // The frames describe B at its start, so the distance travelled comes off before the point
    // goes into B's frame.
    if (travelled != 0.0f) {
        *pointB = KnmTransform3_MulFloat3(frames.transformBA, b - path * travelled);
        return kKnmQueryAnswered;
    }
    *pointB = KnmTransform3_MulFloat3(frames.transformBA, b);
    return kKnmQueryTouching;
}
