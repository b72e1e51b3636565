// The per-facet tests of the cylinder, convex-mesh and core-sphere families.
#include "external/kinemotion2.0/src/knm_large_mesh_contacts_cylinder_convex_core.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_mpr_solver.h"
#include "external/kinemotion2.0/include/kine_motion/knm_mesh_kernel_helpers.h"

#include <cmath>

namespace {

// A facet's solid for the convex query: the tetrahedron of its corners and an apex one mean
// edge length behind the face, as four points about their centre *centre.
void BackingTetrahedron(const KnmFloat3& n, const KnmFloat3& p0, const KnmFloat3& p1, const KnmFloat3& p2,
                        KnmSlot3 tet[4], KnmFloat3* centre) {
    const float L =
        (KnmFloat3_Length(p1 - p2) + KnmFloat3_Length(p0 - p1) + KnmFloat3_Length(p2 - p0)) * 0.33333334f;
    // L takes its length from the edges, not from the callers' thickness or margin: a triangle
    // with three sides of 3 gets an apex 3 behind its face, however thin its slab.
    const KnmFloat3 apex = (p0 + p1 + p2) * 0.33333334f - n * L;
    // Works out to the face's centroid moved back by L / 4. The corners are stored relative to it,
    // so callers pose the solid with Translation(c) and add c to the solver's point on it.
    const KnmFloat3 c = (p0 + p1 + p2 + apex) * 0.25f;
    tet[0] = {p0 - c, 0.0f}, tet[1] = {p1 - c, 0.0f}, tet[2] = {p2 - c, 0.0f}, tet[3] = {apex - c, 0.0f};
    *centre = c;
}

KnmTransform3 Translation(const KnmFloat3& t) {
    return KnmTransform3_FromTranslation(KnmVector3_Load(t));
}

// The normal a contact at q takes: −n where every edge at q's feature is flat, else its own.
KnmFloat3 EdgeRuleNormal(const KnmFloat3& q, const KnmFloat3& n, const KnmFloat3& own, uint32_t edgeTypes,
                         const KnmFloat3& p0, const KnmFloat3& p1, const KnmFloat3& p2) {
    const KnmSlot3 tri[3] = {{p0, 0.0f}, {p1, 0.0f}, {p2, 0.0f}};
    return KnmTriangleFlatEdgeTest(q, edgeTypes, tri) ? -n : own;
}

} // namespace

bool KnmContactTriangleCylinder(KnmContactBuffer& buffer, uint8_t facet, const KnmFloat3& n,
                                const KnmFloat3& p0, const KnmFloat3& p1, const KnmFloat3& p2,
                                float thickness, uint32_t edgeTypes, const KnmVec2& cylinder) {
    const float dims[2] = {cylinder.x, cylinder.y};
    KnmFloat3 s;
    KnmSupportCylinder(dims, &n, &s, 0.0f);
    // Wholly behind the plane by more than the slab (a NaN counts as behind).
    if (!(KnmFloat3_Dot(n, s) + thickness >= KnmFloat3_Dot(n, p0))) return false;

    KnmSlot3 tet[4];
    KnmFloat3 c;
    BackingTetrahedron(n, p0, p1, p2, tet, &c);
    KnmMprSolver mpr;
    // The cylinder goes in first and the solid second, the reverse of the convex test. That order
    // decides that pA is the cylinder's point, pB the facet's, and that m must be negated below.
    mpr.Init(dims, tet, &KnmSupportCylinder, &KnmSupportPoints4, &KnmCentreZero, &KnmCentrePoints4);
    float d = kKnmApart;
    KnmFloat3 m, pA, pB;
    if (mpr.CollideOnce(&d, &m, &pA, &pB, Translation({0, 0, 0}), Translation(c)) != kKnmQueryAnswered)
        return false;
    // Touching at exactly zero gives no contact, and a NaN distance is dropped as well.
    if (!(d < 0.0f)) return false;
    const KnmFloat3 q = pB + c;
    if (!(KnmFloat3_Dot(n, m) >= 0.0f)) return false; // found behind the facet
    KnmSubData subA{};
    subA.m_facetId = facet;
    // d stays the depth measured along m even where the edge rule swaps the normal for -n.
    buffer.AddContactPoint(d, EdgeRuleNormal(q, n, -m, edgeTypes, p0, p1, p2), q, pA, subA, KnmSubData{});
    return true;
}

bool KnmContactTriangleConvex(KnmContactBuffer& buffer, uint8_t facet, const KnmFloat3& n,
                              const KnmFloat3& p0, const KnmFloat3& p1, const KnmFloat3& p2, float margin,
                              uint32_t edgeTypes, const KnmConvexMesh& convex, const KnmTransform3& T) {
    const KnmFloat3 c0 = KnmFloat3_Store(T.col[0]), c1 = KnmFloat3_Store(T.col[1]),
                    c2 = KnmFloat3_Store(T.col[2]), t = KnmFloat3_Store(T.col[3]);
    // Dotting n with T's columns applies the transpose, which brings the direction into the hull's
    // frame; the support point found there goes back through T before it meets the plane.
    const KnmFloat3 local = {KnmFloat3_Dot(n, c0), KnmFloat3_Dot(n, c1), KnmFloat3_Dot(n, c2)};
    KnmFloat3 s;
    KnmSupportConvexMesh(&convex, &local, &s, 0.0f);
    const KnmFloat3 w = c0 * s.x + c1 * s.y + c2 * s.z + t;
    // Unlike the cylinder's test, a NaN here does not reject the facet; the distance check after
    // the query does.
    if (KnmFloat3_Dot(w, n) + margin < KnmFloat3_Dot(p0, n)) return false;

    KnmSlot3 tet[4];
    KnmFloat3 c;
    BackingTetrahedron(n, p0, p1, p2, tet, &c);
    KnmMprSolver mpr;
    // The solid is first here, so m already points from the hull to the triangle and is used
    // unnegated. pB is delivered as the solver gives it, in the hull's frame; only pA needs c
    // added.
    mpr.Init(tet, &convex, &KnmSupportPoints4, &KnmSupportConvexMesh, &KnmCentrePoints4,
             &KnmCentreConvexMesh);
    float d = kKnmApart;
    KnmFloat3 m, pA, pB;
    if (mpr.CollideOnce(&d, &m, &pA, &pB, Translation(c), T) != kKnmQueryAnswered || !(d < 0.0f))
        return false;
    const KnmFloat3 P = pA + c;
    // A normal along n was reached from behind the face: dropped, not turned round.
    if (KnmFloat3_Dot(-n, m) < 0.0f) return false;
    KnmSubData subA{};
    subA.m_facetId = facet;
    buffer.AddContactPoint(d, EdgeRuleNormal(P, n, m, edgeTypes, p0, p1, p2), P, pB, subA, KnmSubData{});
    return true;
}

void KnmContactTriangleCoreSphere(float* distance, KnmFloat3* normal, KnmFloat3* pointA, KnmFloat3* pointB,
                                  const KnmFloat3& n, const KnmFloat3& v0, const KnmFloat3& v1,
                                  const KnmFloat3& v2, uint32_t edgeTypes, float r) {
    const KnmFloat3 V[3] = {v0, v1, v2};
    float best = -1e38f;
    // Height of the sphere's centre over the face plane, negative behind it. With n = +y, the face
    // at y = -2 and r = 0.5, m is 2, the separation 1.5, A (0, -2, 0) and B (0, -0.5, 0).
    const float m = -KnmFloat3_Dot(n, (v0 + v1 + v2) * 0.33333334f);
    if (m - r > best) {
        best = m - r;
        *normal = -n, *pointA = n * -m, *pointB = n * -r;
    }
    // The axis from the feature point X towards the centre, turned to the front side; its
    // separation is the triangle's reach along it.
    auto axis = [&](const KnmFloat3& X, KnmFloat3* J) {
        *J = -X * (1.0f / std::sqrt(KnmFloat3_Dot(X, X)));
        if (KnmFloat3_Dot(n, *J) < 0.0f) *J = -*J;
        const float d0 = KnmFloat3_Dot(v0, *J), d1 = KnmFloat3_Dot(v1, *J), d2 = KnmFloat3_Dot(v2, *J);
        const float d01 = d1 > d0 ? d1 : d0;
        // The sphere's lowest reach along J is -r and the triangle's highest is its farthest
        // corner. Using all three corners, not just X, keeps a feature from claiming a gap that
        // another corner closes.
        return -r - (d2 > d01 ? d2 : d01);
    };
    for (const KnmFloat3& X : V) {
        // A corner within 1e-5 of the centre gives no usable direction to normalise.
        if (KnmFloat3_Dot(X, X) < 1e-10f) continue;
        KnmFloat3 J;
        const float s = axis(X, &J);
        if (s > best) {
            best = s;
            *normal = -J, *pointA = X, *pointB = J * -r;
        }
    }
    for (int k = 0; k < 3; ++k) {
        const KnmFloat3 &P = V[k], &Q = V[(k + 1) % 3];
        // Parameter of the line's point nearest the origin: P = (-1, -2, 0) and Q = (3, -2, 0)
        // give 4 / 16 = 0.25, so E = (0, -2, 0). A zero-length edge gives 0 / 0, and its NaN
        // separation then loses the comparison with best.
        const float t = KnmFloat3_Dot(P - Q, P) / KnmFloat3_LengthSq(Q - P);
        const KnmFloat3 E = P + (Q - P) * t;
        if (KnmFloat3_Dot(E, E) < 1e-10f) continue;
        KnmFloat3 J;
        const float s = axis(E, &J);
        // Each edge has two type bits, edge k at bit 2k: edgeTypes = 4 marks edge 1 only. An edge
        // with both bits clear reports the face normal, while its distance and point B still
        // follow J.
        if (s > best) {
            best = s;
            *pointA = E, *pointB = J * -r;
            *normal = ((edgeTypes >> (2 * k)) & 3u) != 0 ? -J : -n;
        }
    }
    *distance = best;
}

bool KnmSegmentTriangleCrossing(const KnmFloat3& S, const KnmFloat3& D, const KnmFloat3& v0,
                                const KnmFloat3& v1, const KnmFloat3& v2, float* value) {
    const KnmFloat3 N = KnmFloat3_Cross(v1 - v0, v2 - v0);
    const float e = KnmFloat3_Dot(D, N), f = KnmFloat3_Dot(S - v0, N);
    // Taking e = 0 here also covers a zero D and keeps the division below away from zero.
    if (e >= 0.0f) {
        const float q0 = KnmFloat3_Dot(v0 - S, D), q1 = KnmFloat3_Dot(v1 - S, D),
                    q2 = KnmFloat3_Dot(v2 - S, D);
        if (std::fmin(std::fmin(q0, q1), q2) < 0.0f) return false;
        if (std::fmax(std::fmax(q0, q1), q2) > KnmFloat3_Length(D)) return false;
        *value = f / KnmFloat3_Length(N);
        return true;
    }
    // N's length cancels out: starting 2 above the plane and descending 4 gives t = 0.5. A start
    // behind the plane gives a negative t and is refused.
    const float t = -f / e;
    if (!(t >= 0.0f) || t > 1.0f) return false;
    const KnmFloat3 X = S + D * t;
    const KnmSlot3 tri[3] = {{v0, 0.0f}, {v1, 0.0f}, {v2, 0.0f}};
    KnmFloat3 q;
    // The value is 0 when the crossing lies inside the triangle and grows with the distance
    // outside. No limit is applied, so true alone does not mean the triangle was hit.
    KnmTriangleClosestPoint(X, tri, &q);
    *value = KnmFloat3_Length(X - q);
    return true;
}
