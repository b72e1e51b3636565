// Portal refinement on the Minkowski difference A − B, in A's frame.
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_mpr_solver.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_simplex.h"

#include <cmath>
#include <utility>

namespace {

float MprClamp01(float t) {
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

// kNoPortal and kDegenerate give no usable result; kSeparated proves a gap; kConverged alone fills
// closest and depthSq.
enum class MprRunEnd { kNoPortal, kDegenerate, kSeparated, kConverged };

// portal.v[0] is the inner point the run starts from, and v[1] to v[3] are the triangle that the
// ray from it through the origin crosses.
struct MprRun {
    KnmMprPortal portal;
    KnmFloat3 closest;
    float depthSq;
};

// Square depths below this stop Collide after the run (one unit in the last place above 0.01).
constexpr float kMprShallowDepthSq = 0.0100000007f;

} // namespace

// Applies no translation: points need the offset added separately, directions must not have it.
KnmFloat3 KnmMatrix3_MulFloat3(const KnmMatrix3& m, KnmFloat3 v) {
    return KnmFloat3_Store(KnmMatrix3_MulVector(m, KnmVector3_Load(v)).m);
}

KnmFloat3 KnmTransform3_MulFloat3(const KnmTransform3& t, KnmFloat3 p) {
    return KnmFloat3_Store(KnmTransform3_ApplyPoint(t, KnmPoint3_Load(p)).m);
}

// ab takes B's space into A's and ba goes the other way.
KnmMprFrames KnmMprFrames_Make(const KnmTransform3& transformA, const KnmTransform3& transformB) {
    const KnmTransform3 ab = KnmTransform3_Mul(KnmTransform3_Inverse(transformA), transformB);
    const KnmTransform3 ba = KnmTransform3_Mul(KnmTransform3_Inverse(transformB), transformA);
    KnmMprFrames frames;
    frames.rotationAB = {{ab.col[0], ab.col[1], ab.col[2]}};
    frames.offsetAB = KnmFloat3_Store(ab.col[3]);
    // Support directions behave like plane normals, so they need the inverse transpose. If ba
    // doubles x, the direction (1, 1, 0) becomes (0.5, 1, 0); for a pure rotation it equals ba's
    // own matrix.
    frames.directionBA = KnmMatrix3_Transpose(KnmMatrix3_Inverse({{ba.col[0], ba.col[1], ba.col[2]}}));
    frames.transformBA = ba;
    return frames;
}

// Must run before a query. The shapes are held by pointer and have to outlive the queries.
void KnmMprSolver::Init(const void* shapeA, const void* shapeB, KnmSupportFunc supportA, KnmSupportFunc supportB,
                        KnmCentreFunc centreA, KnmCentreFunc centreB) {
    m_shapeA = shapeA;
    m_shapeB = shapeB;
    m_supportA = supportA;
    m_supportB = supportB;
    m_centreA = centreA;
    m_centreB = centreB;
}

// b stays in B's own frame and w alone is in A's, so the contact's point on B needs no transform
// later.
KnmMprVertex KnmMprSolver::Support(KnmFloat3 d, const KnmMprFrames& frames) const {
    KnmMprVertex out;
    m_supportA(m_shapeA, &d, &out.a, 0.0f);
    const KnmFloat3 dB = KnmFloat3_Normalize(KnmMatrix3_MulFloat3(frames.directionBA, -(d)));
    m_supportB(m_shapeB, &dB, &out.b, 0.0f);
    out.w = out.a - (KnmMatrix3_MulFloat3(frames.rotationAB, out.b) + frames.offsetAB);
    return out;
}

KnmFloat3 KnmMprSolver::OffsetStartPoint(KnmFloat3 v0, KnmFloat3 vp, KnmFloat3 vq) {
    return KnmFaceOffsetVector(v0, vp, vq);
}

// Finds three support points whose triangle is crossed by the ray from V0 through the origin.
// portal.v[0] must be set beforehand. Returns 0 when the portal is confirmed, and 1 when a support
// plane misses the origin or the passes run out.
int32_t KnmMprSolver::FindPortal(KnmMprPortal& portal, const KnmMprFrames& frames) const {
    KnmMprVertex* s = portal.v;
    const KnmFloat3 v0 = s[0].w;
    const KnmFloat3 d1 = KnmFloat3_Normalize(-(v0));
    s[1] = Support(d1, frames);
    // The furthest point towards the origin does not reach it, so A − B cannot contain the origin.
    if (KnmFloat3_Dot(d1, s[1].w) < 0.0f) return 1;

    KnmFloat3 e = KnmFloat3_Cross(s[1].w, v0);
    if (KnmFloat3_LengthSq(e) < 1e-16f) {
        // V1 parallel to V0: any direction perpendicular to V0.
        if (std::fabs(d1.x) < 1.0f)
            e = {0.0f, -v0.z, v0.y};
        else if (std::fabs(d1.y) < 1.0f)
            e = {v0.z, 0.0f, -v0.x};
        else
            e = {-v0.y, v0.x, 0.0f};
    }
    const KnmFloat3 d2 = KnmFloat3_Normalize(e);
    s[2] = Support(d2, frames);
    if (KnmFloat3_Dot(d2, s[2].w) < 0.0f) return 1;

    // The third direction is perpendicular to the plane through V0, V1 and V2, which gives the
    // portal its width.
    const KnmFloat3 d3 = KnmFloat3_Normalize(KnmFloat3_Cross(s[1].w - v0, s[2].w - v0));
    s[3] = Support(d3, frames);
    if (KnmFloat3_Dot(d3, s[3].w) < 0.0f) return 1;

    for (int pass = 0;; ++pass) {
        const KnmFloat3 a = s[1].w - v0, b = s[2].w - v0, c = s[3].w - v0;
        // Normals of the three side planes through V0: nA holds V1 and V3, nB holds V1 and V2, nC
        // holds V2 and V3.
        const KnmFloat3 nA = KnmFloat3_Normalize(KnmFloat3_Cross(a, c)), nB = KnmFloat3_Normalize(KnmFloat3_Cross(b, a)), nC = KnmFloat3_Normalize(KnmFloat3_Cross(c, b));
        bool found = false;
        // The origin lies outside this side plane, so the vertex opposite it, V2, is replaced by a
        // support point beyond the plane. The swap keeps the winding, so the normals of the next
        // pass still point outwards. The other two branches do the same for V3 and V1.
        if (KnmFloat3_Dot(v0, nA) < 0.0f) {
            std::swap(s[1], s[3]);
            s[2] = Support(nA, frames);
        } else if (KnmFloat3_Dot(v0, nB) < 0.0f) {
            std::swap(s[1], s[2]);
            s[3] = Support(nB, frames);
        } else if (KnmFloat3_Dot(v0, nC) < 0.0f) {
            std::swap(s[2], s[3]);
            s[1] = Support(nC, frames);
        } else {
            found = true;
        }
        // A portal must be confirmed within passes 0 to 32.
        if (pass > 32) return 1;
        if (found) return 0;
    }
}

namespace {

// Finds a portal from the V0 already in the run, then moves it outwards until it rests on the
// surface of A − B. closest and depthSq are written on convergence alone.
MprRunEnd MprRefine(const KnmMprSolver& solver, const KnmMprFrames& frames, MprRun* run) {
    KnmMprVertex* s = run->portal.v;
    if (solver.FindPortal(run->portal, frames) != 0) return MprRunEnd::kNoPortal;
    KnmFloat3 n = KnmFloat3_Normalize(KnmFloat3_Cross(s[2].w - s[1].w, s[3].w - s[1].w));
    if (!std::isfinite(n.x)) return MprRunEnd::kDegenerate;
    for (int k = 0;; ) {
        const KnmMprVertex w = solver.Support(n, frames);
        // Even the furthest point along the portal's normal falls short of the origin, so a
        // separating plane exists.
        if (KnmFloat3_Dot(n, w.w) < 0.0f) return MprRunEnd::kSeparated;
        // The surface lies less than 1e-4 beyond the portal, which is close enough.
        if (KnmFloat3_Dot(w.w - s[1].w, n) < 1e-4f) break;
        // After 33 refinements the current portal is accepted and still counts as converged.
        if (k > 32) break;
        ++k;
        // The new point splits the portal into three smaller ones. The signs tell on which side of
        // the planes through V0, w and each old vertex the origin lies, and so which old vertex w
        // replaces. With t1 > 0 and t2 <= 0 the ray passes between V1, V2 and w, so V3 goes.
        const KnmFloat3 o = -(s[0].w), fromV0 = w.w - s[0].w;
        const float t1 = KnmFloat3_Dot(o, KnmFloat3_Cross(fromV0, s[1].w - s[0].w));
        const float t2 = KnmFloat3_Dot(o, KnmFloat3_Cross(fromV0, s[2].w - s[0].w));
        const float t3 = KnmFloat3_Dot(o, KnmFloat3_Cross(fromV0, s[3].w - s[0].w));
        if (t2 > 0.0f && t3 <= 0.0f)
            s[1] = w;
        else if (t1 > 0.0f && t2 <= 0.0f)
            s[3] = w;
        else if (t3 > 0.0f && t1 <= 0.0f)
            s[2] = w;
        n = KnmFloat3_Normalize(KnmFloat3_Cross(s[2].w - s[1].w, s[3].w - s[1].w));
        if (!std::isfinite(n.x)) return MprRunEnd::kDegenerate;
    }
    KnmClosestPointResult closest{};
    // Nearest point on the triangle itself, not on its plane, so an edge or a corner may supply
    // it.
    KnmClosestPointTriangleOrigin(s[1].w, s[2].w, s[3].w, &closest);
    run->closest = closest.point;
    run->depthSq = KnmFloat3_LengthSq(closest.point);
    return MprRunEnd::kConverged;
}

// The contact of a converged run: false (nothing written) for a degenerate triangle.
bool MprContact(const MprRun& run, float triangleThreshold, float* distance, KnmFloat3* normal, KnmFloat3* pointA,
             KnmFloat3* pointB) {
    const KnmMprVertex* s = run.portal.v;
    const KnmFloat3 c = run.closest;
    const float depth = std::sqrt(KnmFloat3_LengthSq(c));
    // From the nearest surface point back to the origin, which is the direction from B towards A.
    KnmFloat3 nDir = -(c);
    KnmFloat3 a{}, b{};
    const KnmFloat3 e1 = KnmFloat3_Normalize(s[2].w - s[1].w), e2 = KnmFloat3_Normalize(s[3].w - s[2].w),
                    e3 = KnmFloat3_Normalize(s[1].w - s[3].w);
    const KnmFloat3 face = KnmFloat3_Cross(s[2].w - s[1].w, s[3].w - s[1].w);
    // A cosine within 0.01 of 1, an angle of about 8 degrees. Such a corner marks a sliver, for
    // which the triangle weights below would be unreliable, so a segment is used instead.
    auto collinear = [](float x) { return std::fabs(1.0f - x) < 0.00999999978f; };
    int segmentFrom = -1, segmentTo = -1;
    if (KnmFloat3_Length(face) < 1e-8f) {
        // A needle or point portal: touching.
        a = s[1].a;
        b = s[1].b;
        nDir = {0.0f, 0.0f, 0.0f};
    } else if (collinear(KnmFloat3_Dot(-(e1), e3))) {
        segmentFrom = 1, segmentTo = 2;
    } else if (collinear(KnmFloat3_Dot(-(e1), e2))) {
        segmentFrom = 2, segmentTo = 3;
    } else if (collinear(KnmFloat3_Dot(-(e2), e3))) {
        segmentFrom = 3, segmentTo = 1;
    } else {
        const KnmFloat3 ab = s[2].w - s[1].w, ac = s[3].w - s[1].w, p = c - s[1].w;
        const float aa = KnmFloat3_Dot(ab, ab), bb = KnmFloat3_Dot(ac, ac), abDot = KnmFloat3_Dot(ab, ac);
        const float det = aa * bb - abDot * abDot;
        if (det * det < 1e-16f) return false;
        // beta weighs V2 and gamma V3, with V1 taking the rest; the same weights apply to both
        // shapes' points.
        const float beta = (KnmFloat3_Dot(p, ab) * bb - KnmFloat3_Dot(p, ac) * abDot) / det;
        const float gamma = (KnmFloat3_Dot(p, ac) * aa - KnmFloat3_Dot(p, ab) * abDot) / det;
        a = s[1].a + (s[2].a - s[1].a) * beta + (s[3].a - s[1].a) * gamma;
        b = s[1].b + (s[2].b - s[1].b) * beta + (s[3].b - s[1].b) * gamma;
        // When shallow, −c is too short to give a steady direction, so the face normal on V0's
        // side is used instead. The limit is 1e-5 from CollideOnce and 0.001 from Collide.
        if (depth < triangleThreshold) nDir = KnmFloat3_Cross(ac, ab);
    }
    if (segmentFrom >= 0) {
        const KnmMprVertex& P = s[segmentFrom];
        const KnmMprVertex& Q = s[segmentTo];
        const KnmFloat3 pq = Q.w - P.w;
        const float t = MprClamp01(KnmFloat3_Dot(c - P.w, pq) / KnmFloat3_LengthSq(pq));
        a = P.a + (Q.a - P.a) * t;
        b = P.b + (Q.b - P.b) * t;
        if (depth < 0.001f) {
            const KnmFloat3 qp = P.w - Q.w;
            const float u = MprClamp01(KnmFloat3_Dot(s[0].w - Q.w, qp) / KnmFloat3_LengthSq(qp));
            // For a shallow segment the direction runs from its point nearest V0 to V0, since a
            // segment has no face normal.
            nDir = s[0].w - (Q.w + qp * u);
        }
    }
    const float length = KnmFloat3_Length(nDir);
    // No direction left, as with the needle portal above: reported as touching, with distance 0
    // and the x axis as normal.
    if (length < 1e-6f) {
        *normal = {1.0f, 0.0f, 0.0f};
        *distance = 0.0f;
    } else {
        *normal = {nDir.x / length, nDir.y / length, nDir.z / length};
        *distance = -depth;
    }
    *pointA = a;
    *pointB = b;
    return true;
}

// V0 of run 0: the difference of the centres; false when they coincide.
bool MprStartFromCentres(const KnmMprSolver& solver, const KnmMprFrames& frames, MprRun* run) {
    KnmFloat3 cA{}, cB{};
    solver.m_centreA(solver.m_shapeA, &cA);
    solver.m_centreB(solver.m_shapeB, &cB);
    const KnmFloat3 v0 = cA - (KnmMatrix3_MulFloat3(frames.rotationAB, cB) + frames.offsetAB);
    // Centres closer than 1e-4 give no ray to follow. FirstRun then fails without writing a
    // distance.
    if (KnmFloat3_LengthSq(v0) < 1e-8f) return false;
    // V0 carries no shape points, as contacts are built from V1 to V3.
    run->portal.v[0] = {v0, {}, {}};
    return true;
}

} // namespace

namespace knm_mpr {

// Run 0 from the centres: true when it converged; otherwise *status is the query's answer
// (distance 1e38 written where the run got that far).
bool FirstRun(const KnmMprSolver& solver, const KnmMprFrames& frames, MprRun* run, float* distance, int32_t* status) {
    *status = kKnmQueryFailed;
    if (!MprStartFromCentres(solver, frames, run)) return false;
    switch (MprRefine(solver, frames, run)) {
    case MprRunEnd::kNoPortal:
    case MprRunEnd::kDegenerate:
        *distance = kKnmApart;
        return false;
    // A proven gap is a valid answer, unlike the two cases above, which write the same distance
    // but report failure.
    case MprRunEnd::kSeparated:
        *distance = kKnmApart;
        *status = kKnmQueryAnswered;
        return false;
    case MprRunEnd::kConverged:
        break;
    }
    return true;
}

} // namespace knm_mpr

// One run from the centres. It finds the depth where the ray from V0 leaves A − B, which need not
// be the smallest one.
int32_t KnmMprSolver::CollideOnce(float* distance, KnmFloat3* normal, KnmFloat3* pointA, KnmFloat3* pointB,
                                  const KnmTransform3& transformA, const KnmTransform3& transformB) const {
    const KnmMprFrames frames = KnmMprFrames_Make(transformA, transformB);
    MprRun run{};
    int32_t status = kKnmQueryFailed;
    if (!knm_mpr::FirstRun(*this, frames, &run, distance, &status)) return status;
    return MprContact(run, 1e-5f, distance, normal, pointA, pointB) ? kKnmQueryAnswered : kKnmQueryFailed;
}

// Runs as CollideOnce does, then retries a deep contact from up to three other start points and
// keeps the shallowest result. Squared depths of 0.25, 0.09 and 0.16 would pick the second run and
// report −0.3.
int32_t KnmMprSolver::Collide(float* distance, KnmFloat3* normal, KnmFloat3* pointA, KnmFloat3* pointB,
                              const KnmTransform3& transformA, const KnmTransform3& transformB) const {
    const KnmMprFrames frames = KnmMprFrames_Make(transformA, transformB);
    MprRun runs[4]{};
    // Runs that are skipped or do not converge keep this huge value and so cannot win the
    // comparison below.
    for (MprRun& r : runs) r.depthSq = kKnmApart;
    int32_t status = kKnmQueryFailed;
    if (!knm_mpr::FirstRun(*this, frames, &runs[0], distance, &status)) return status;
    // The limit is on the square, so the extra runs start at a depth of about 0.1.
    if (runs[0].depthSq >= kMprShallowDepthSq) {
        // Runs 1..3 start off the faces of run 0's final portal.
        static constexpr int kFaces[3][2] = {{1, 2}, {2, 3}, {3, 1}};
        const KnmMprVertex* first = runs[0].portal.v;
        for (int k = 1; k <= 3; ++k) {
            const KnmFloat3 v0 =
                OffsetStartPoint(first[0].w, first[kFaces[k - 1][0]].w, first[kFaces[k - 1][1]].w);
            runs[k].portal.v[0] = {v0, {}, {}};
            const MprRunEnd end = MprRefine(*this, frames, &runs[k]);
            // Without a portal the remaining starts are dropped too, and the results so far stand.
            if (end == MprRunEnd::kNoPortal) break;
            if (end != MprRunEnd::kConverged) {
                runs[k].depthSq = kKnmApart;
                continue;
            }
            // Shallow enough already; more runs would cost time for little gain.
            if (runs[k].depthSq < kMprShallowDepthSq) break;
        }
    }
    int best = 0;
    for (int k = 1; k < 4; ++k)
        if (runs[k].depthSq < runs[best].depthSq) best = k;
    return MprContact(runs[best], 0.001f, distance, normal, pointA, pointB) ? kKnmQueryAnswered : kKnmQueryFailed;
}
