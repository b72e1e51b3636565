// GJK distance and the penetration depth by an expanding polytope.
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_gjk_solver.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"

#include <cmath>
#include <utility>

namespace {

// Byte sizes in the order the constructor hands the blocks out: A's points, B's points, vertices,
// faces, open list, horizon. The asserts below tie them to the element limits, so raising a limit
// means raising its block.
constexpr uint32_t kGjkBlockBytes[6] = {2048, 2048, 2048, 5632, 512, 2048};
static_assert(sizeof(KnmSlot3) * kKnmEpaMaxVertices <= 2048);
static_assert(sizeof(KnmEpaFace) * kKnmEpaMaxFaces <= 5632);
static_assert(sizeof(KnmEpaFace*) * kKnmEpaMaxFaces <= 512);
static_assert(sizeof(KnmEpaEdge) * kKnmEpaMaxHorizon <= 2048);

void EpaLink(KnmEpaFace* a, int32_t ea, KnmEpaFace* b, int32_t eb) {
    KnmLinkFaces(a, ea, b, eb);
}

} // namespace

// The scratch arrays are taken once and reused by each query, so one solver cannot serve two
// queries at the same time.
KnmGjkSolver::KnmGjkSolver(KnmHeapManager* heap) : m_heap(heap) {
    void* blocks[6];
    for (int i = 0; i < 6; ++i) blocks[i] = heap->Allocate(kGjkBlockBytes[i], 16);
    m_pointsA = static_cast<KnmSlot3*>(blocks[0]);
    m_pointsB = static_cast<KnmSlot3*>(blocks[1]);
    m_vertices = static_cast<KnmSlot3*>(blocks[2]);
    m_faces = static_cast<KnmEpaFace*>(blocks[3]);
    m_openFaces = static_cast<KnmEpaFace**>(blocks[4]);
    m_horizon = static_cast<KnmEpaEdge*>(blocks[5]);
}

KnmGjkSolver::~KnmGjkSolver() {
    // Deallocate takes no pointer, so the number of calls must match the six allocations in the
    // constructor.
    for (int i = 0; i < 6; ++i) m_heap->Deallocate();
}

// The shape pointers are kept as they are: the shapes must stay alive until the last query that
// uses them.
void KnmGjkSolver::SetShapes(const void* shapeA, const void* shapeB, KnmSupportFunc supportA,
                             KnmSupportFunc supportB) {
    m_shapeA = shapeA;
    m_shapeB = shapeB;
    m_supportA = supportA;
    m_supportB = supportB;
}

void KnmGjkSolver::SetConvexSphere(const KnmConvexMesh* convexMesh, const float* sphere) {
    SetShapes(convexMesh, sphere, &KnmSupportConvexMesh, &KnmSupportSphere);
}

// A's support along d minus B's support along −d, B's point carried into A's frame.
KnmMprVertex KnmGjkSolver::Support(KnmFloat3 directionA, const KnmMprFrames& frames, float margin) const {
    KnmMprVertex out;
    m_supportA(m_shapeA, &directionA, &out.a, margin);
    // directionBA is an inverse transpose, which keeps support directions right under scale but
    // changes their length, hence the normalisation.
    const KnmFloat3 dB = KnmFloat3_Normalize(KnmMatrix3_MulFloat3(frames.directionBA, -(directionA)));
    KnmFloat3 pB{};
    m_supportB(m_shapeB, &dB, &pB, margin);
    // Unlike the portal solver's Support, b is returned in A's frame here, so callers carry it
    // back before handing it out.
    out.b = KnmMatrix3_MulFloat3(frames.rotationAB, pB) + frames.offsetAB;
    out.w = out.a - out.b;
    return out;
}

// GJK: v is the point of the simplex nearest the origin, and each support point along −v brings it
// closer. Two unit spheres with B at (5, 0, 0) start with v = (-1, 0, 0) and get w = (1 − 4, 0, 0)
// = (-3, 0, 0); the next support repeats it, and the distance is 3. A touching or failed result
// leaves the outputs unwritten.
int32_t KnmGjkSolver::ComputeDistance(float* distance, KnmFloat3* normal, KnmFloat3* pointA, KnmFloat3* pointB,
                                      const KnmTransform3& transformA, const KnmTransform3& transformB) {
    const KnmMprFrames frames = KnmMprFrames_Make(transformA, transformB);
    const KnmFloat3 t = frames.offsetAB;
    m_simplex.Reset();
    KnmFloat3 v = KnmFloat3_LengthSq(t) >= 1e-6f ? KnmFloat3_Div(-(t), KnmFloat3_Length(t)) : KnmFloat3{1.0f, 0.0f, 0.0f};
    for (int i = 0;; ++i) {
        const KnmFloat3 u = KnmFloat3_Normalize(v);
        const KnmMprVertex s = Support(-(u), frames, 0.0f);
        // Must come before Add: a repeated vertex would give a flat simplex and bring no progress.
        if (m_simplex.Contains(s.w)) break;
        // v² − v·w limits how much closer the new vertex can bring the simplex. The first pass is
        // exempt because v is then a unit guess, not a point of A − B.
        if (i > 0 && KnmFloat3_LengthSq(v) - KnmFloat3_Dot(v, s.w) < 1e-6f) break;
        m_simplex.Add(s.w, s.a, s.b);
        KnmFloat3 next{};
        if (!m_simplex.Reduce(&next)) return kKnmQueryFailed;
        // Four vertices left after the reduction enclose the origin, so there is no distance to
        // report.
        if (m_simplex.IsFull()) return kKnmQueryTouching;
        if (KnmFloat3_LengthSq(next) < 1e-12f) return kKnmQueryTouching;
        // The last estimate keeps choosing the normal at the iteration limit.
        if (i >= 10) break;
        v = next;
    }
    KnmFloat3 a{}, b{};
    m_simplex.ClosestPoints(&a, &b);
    const float lengthSq = KnmFloat3_LengthSq(v);
    const KnmFloat3 n = lengthSq < 1e-12f ? KnmFloat3{1.0f, 0.0f, 0.0f} : KnmFloat3_Div(v, std::sqrt(lengthSq));
    *distance = KnmFloat3_Dot(a - b, n);
    *normal = n;
    *pointA = a;
    *pointB = KnmTransform3_MulFloat3(frames.transformBA, b);
    return kKnmQueryAnswered;
}

// GJK decides whether the shapes overlap, and ExpandPolytope then measures how deep. Separated
// shapes count as answered, with distance kKnmApart and the points unwritten. An overlap gives a
// negative distance: unit spheres 1.5 apart give −0.5.
int32_t KnmGjkSolver::ComputePenetration(float* distance, KnmFloat3* normal, KnmFloat3* pointA,
                                         KnmFloat3* pointB, const KnmTransform3& transformA,
                                         const KnmTransform3& transformB) {
    const KnmMprFrames frames = KnmMprFrames_Make(transformA, transformB);
    const KnmFloat3 t = frames.offsetAB;
    m_simplex.Reset();
    KnmFloat3 v = KnmFloat3_LengthSq(t) < 1e-6f ? KnmFloat3{1.0f, 0.0f, 0.0f} : -(t);
    float length = KnmFloat3_Length(v);
    KnmFloat3 u = KnmFloat3_Div(v, length);
    KnmMprVertex s = Support(-(u), frames, 0.0f);
    // A support point still on the positive side of v proves a separating plane. The sign alone
    // matters, so v need not be of unit length.
    if (KnmFloat3_Dot(v, s.w) > 0.0f) {
        *normal = u;
        *distance = kKnmApart;
        return kKnmQueryAnswered;
    }
    for (int i = 0;; ++i) {
        if (m_simplex.Contains(s.w)) break;
        const float vv = KnmFloat3_LengthSq(v);
        // The tolerance is relative to vv because v starts here as the full offset between the
        // origins rather than as a unit vector.
        if (i >= 1 && vv - KnmFloat3_Dot(v, s.w) <= 1e-6f * vv) break;
        m_simplex.Add(s.w, s.a, s.b);
        KnmFloat3 next{};
        // The normal and distance are filled in even though the result is a failure; the points
        // are not.
        if (!m_simplex.Reduce(&next)) {
            *normal = next * (1.0f / length);
            *distance = kKnmApart;
            return kKnmQueryFailed;
        }
        v = next;
        // The origin is reached or enclosed, or the limit is hit; the simplex as it stands becomes
        // the seed of the polytope.
        if (KnmFloat3_LengthSq(v) < 1e-6f || i >= 10 || m_simplex.IsFull()) break;
        length = KnmFloat3_Length(v);
        u = KnmFloat3_Div(v, length);
        s = Support(-(u), frames, 0.0f);
        if (KnmFloat3_Dot(v, s.w) > 0.0f) {
            *normal = u;
            *distance = kKnmApart;
            return kKnmQueryAnswered;
        }
    }
    KnmFloat3 a{}, b{}, n{};
    float depth = 0.0f;
    if (ExpandPolytope(&depth, frames, &a, &b, &n) != kKnmQueryAnswered) return kKnmQueryFailed;
    *distance = depth;
    *normal = n;
    *pointA = a;
    *pointB = KnmTransform3_MulFloat3(frames.transformBA, b);
    return kKnmQueryAnswered;
}

// One index addresses the same vertex in the three arrays. There is no capacity check here, so the
// caller compares m_vertexCount with the limit first.
int32_t KnmGjkSolver::AddVertex(const KnmMprVertex& v) {
    const int32_t i = m_vertexCount++;
    m_vertices[i].v = v.w;
    m_pointsA[i].v = v.a;
    m_pointsB[i].v = v.b;
    return i;
}

// Takes a face from the pool and puts it on the open list; null means a full pool or a triangle
// without usable area. The order of the indices decides which way the normal points: (0,0,1),
// (0,1,1), (1,0,1) gives (0, 0, 1).
KnmEpaFace* KnmGjkSolver::AddFace(int32_t i0, int32_t i1, int32_t i2) {
    if (m_faceCount >= kKnmEpaMaxFaces) return nullptr;
    const KnmFloat3 w0 = m_vertices[i0].v;
    KnmFloat3 n = KnmFloat3_Cross(m_vertices[i2].v - w0, m_vertices[i1].v - w0);
    const float lengthSq = KnmFloat3_LengthSq(n);
    // The cross product's length is twice the area, so this rejects doubled areas under 1e-6
    // before the division.
    if (lengthSq < 1e-12f) return nullptr;
    n = KnmFloat3_Div(n, std::sqrt(lengthSq));
    const float h = KnmFloat3_Dot(n, w0);
    KnmEpaFace* face = &m_faces[m_faceCount++];
    *face = KnmEpaFace{};
    face->m_normal = n;
    // The foot of the perpendicular from the origin to the face's plane; it is not clamped to the
    // triangle.
    face->m_closest = n * h;
    face->m_distanceSq = h * h;
    // Indices are stored in signed bytes, so the vertex limit must not go beyond 128.
    face->m_vertices[0] = static_cast<int8_t>(i0);
    face->m_vertices[1] = static_cast<int8_t>(i1);
    face->m_vertices[2] = static_cast<int8_t>(i2);
    // A face is listed once when made and pool entries are not reused within a query, so the list
    // cannot outgrow the face limit.
    m_openFaces[m_openCount++] = face;
    return face;
}

// Walks outwards from one face over those that w can see, marking them removed, and records the
// edges where the walk meets a face that stays. An entry names a face and the edge through which
// it was entered. False means the stack or the horizon array was too small, which leaves the
// outline incomplete.
bool KnmGjkSolver::FindHorizon(KnmEpaFace* start, int32_t startEdge, KnmFloat3 w) {
    KnmEpaEdge stack[kKnmEpaWalkStack];
    int32_t depth = 0;
    bool dropped = false;
    auto push = [&](KnmEpaFace* face, int32_t edge) {
        if (depth < kKnmEpaWalkStack)
            stack[depth++] = {face, edge};
        else
            dropped = true;
    };
    push(start, startEdge);
    while (depth > 0) {
        const KnmEpaEdge entry = stack[--depth];
        KnmEpaFace* face = entry.m_face;
        if (face == nullptr || face->m_removed != 0) continue;
        const int32_t e = entry.m_edge;
        // Any vertex of the face would do, since they share its plane. Zero counts as visible, so
        // a face coplanar with w is replaced too.
        if (KnmFloat3_Dot(w - m_vertices[face->m_vertices[0]].v, face->m_normal) >= 0.0f) {
            face->m_removed = 1;
            // The (e + 1) side is walked first.
            push(face->m_adjacentFace[(e + 2) % 3], face->m_adjacentEdge[(e + 2) % 3]);
            push(face->m_adjacentFace[(e + 1) % 3], face->m_adjacentEdge[(e + 1) % 3]);
        } else {
            if (m_horizonCount >= kKnmEpaMaxHorizon) return false;
            // Stored from the side of the surviving face, which is what the new face will be
            // linked to.
            m_horizon[m_horizonCount++] = entry;
        }
    }
    return !dropped;
}

// Builds a tetrahedron around the origin from the GJK simplex, then repeatedly pushes out the face
// nearest the origin until the surface of A − B is reached. The nearest point is finally split
// back into a point on each shape. Supports use kKnmEpaMargin on both shapes, which is taken off
// again at the end.
int32_t KnmGjkSolver::ExpandPolytope(float* distance, const KnmMprFrames& frames, KnmFloat3* pointA,
                                     KnmFloat3* pointB, KnmFloat3* normal) {
    m_vertexCount = 0;
    m_faceCount = 0;
    m_openCount = 0;
    m_horizonCount = 0;
    const KnmGjkSimplex& sx = m_simplex;
    auto simplexVertex = [&](uint32_t i) { return KnmMprVertex{sx.m_W[i].v, sx.m_P[i].v, sx.m_Q[i].v}; };
    auto contains = [&](int32_t a, int32_t b, int32_t c, KnmFloat3 d) {
        return KnmTetrahedronContainsOrigin(m_vertices[a].v, m_vertices[b].v, m_vertices[c].v, d);
    };

    if (sx.m_count < 2) return kKnmQueryFailed;
    // A segment has no volume: three supports spread around it form a triangle, and whichever end
    // puts the origin inside becomes the apex.
    if (sx.m_count == 2) {
        const KnmFloat3 d = KnmFloat3_Normalize(sx.m_W[1].v - sx.m_W[0].v);
        // The axis with the smallest component of d is furthest from parallel, which keeps the
        // cross product well away from zero. For d = (0.6, 0, 0.8) that is y.
        const float x = d.x * d.x, y = d.y * d.y, z = d.z * d.z;
        KnmFloat3 axis{0.0f, 0.0f, 1.0f};
        if (x < y && x < z)
            axis = {1.0f, 0.0f, 0.0f};
        else if (y <= x && y < z)
            axis = {0.0f, 1.0f, 0.0f};
        const KnmMatrix3 turn = KnmMatrix3_Rotation120(d);
        KnmFloat3 dir = KnmFloat3_Normalize(KnmFloat3_Cross(d, axis));
        for (int i = 0; i < 3; ++i) {
            AddVertex(Support(dir, frames, kKnmEpaMargin));
            dir = KnmMatrix3_MulFloat3(turn, dir);
        }
        if (contains(0, 1, 2, sx.m_W[0].v))
            AddVertex(simplexVertex(0));
        else if (contains(0, 1, 2, sx.m_W[1].v))
            AddVertex(simplexVertex(1));
        else
            return kKnmQueryFailed;
    } else if (sx.m_count == 3) {
        for (uint32_t i = 0; i < 3; ++i) AddVertex(simplexVertex(i));
        // The triangle needs an apex, and the origin may lie to either side of it, so both
        // directions are tried.
        const KnmFloat3 n = KnmFloat3_Normalize(KnmFloat3_Cross(sx.m_W[2].v - sx.m_W[0].v, sx.m_W[1].v - sx.m_W[0].v));
        const KnmMprVertex up = Support(n, frames, kKnmEpaMargin);
        const KnmMprVertex down = Support(-(n), frames, kKnmEpaMargin);
        if (contains(0, 1, 2, up.w))
            AddVertex(up);
        else if (contains(0, 1, 2, down.w))
            AddVertex(down);
        else
            return kKnmQueryFailed;
    } else {
        for (uint32_t i = 0; i < 4; ++i) AddVertex(simplexVertex(i));
    }

    const KnmFloat3 w0 = m_vertices[0].v;
    const bool enclosed = contains(0, 1, 2, m_vertices[3].v);
    // The cross product is the normal AddFace would give face 0, 1, 2. If vertex 3 lies in front
    // of it the faces would point inwards, and exchanging 1 and 3 turns them all round. The point
    // arrays must be swapped along with the vertices.
    if (enclosed && KnmFloat3_Dot(KnmFloat3_Cross(m_vertices[2].v - w0, m_vertices[1].v - w0), m_vertices[3].v - w0) > 0.0f) {
        std::swap(m_vertices[1], m_vertices[3]);
        std::swap(m_pointsA[1], m_pointsA[3]);
        std::swap(m_pointsB[1], m_pointsB[3]);
    }
    KnmEpaFace* f1 = AddFace(0, 1, 2);
    KnmEpaFace* f2 = AddFace(0, 3, 1);
    KnmEpaFace* f3 = AddFace(0, 2, 3);
    KnmEpaFace* f4 = AddFace(1, 3, 2);
    if (!enclosed || f1 == nullptr || f2 == nullptr || f3 == nullptr || f4 == nullptr) return kKnmQueryFailed;
    // Edge e of a face runs from its vertex e to vertex (e + 1) % 3. Edge 0 of f1 is 0–1 and edge
    // 2 of f2 is 1–0, the same edge seen from the other side.
    EpaLink(f1, 0, f2, 2);
    EpaLink(f1, 1, f4, 2);
    EpaLink(f1, 2, f3, 0);
    EpaLink(f2, 0, f3, 2);
    EpaLink(f2, 1, f4, 0);
    EpaLink(f3, 1, f4, 1);

    KnmEpaFace* best = nullptr;
    // The smallest squared support reach so far, an upper limit for the squared depth. Once the
    // nearest open face lies beyond it, further expansion cannot improve the answer.
    float bound = 1.0e38f;
    for (int32_t expansions = 0; m_openCount > 0;) {
        int32_t pick = -1;
        for (int32_t i = 0; i < m_openCount; ++i) {
            const KnmEpaFace* f = m_openFaces[i];
            // Removed faces stay on the open list and are passed over here.
            if (f->m_removed == 0 && (pick < 0 || f->m_distanceSq < m_openFaces[pick]->m_distanceSq)) pick = i;
        }
        if (pick < 0 || bound < m_openFaces[pick]->m_distanceSq) break;
        KnmEpaFace* face = m_openFaces[pick];
        best = face;
        m_openFaces[pick] = m_openFaces[--m_openCount];
        const KnmMprVertex w = Support(face->m_normal, frames, kKnmEpaMargin);
        const float c = face->m_distanceSq;
        // A face through the origin has no distance to compare against, so it is expanded without
        // the test.
        if (c > 1e-12f) {
            const float reach = KnmFloat3_Dot(face->m_normal, w.w);
            bound = bound < reach * reach ? bound : reach * reach;
            // Squared values, so the tolerance is about one millionth of the depth: with c = 4, a
            // bound up to 4.000008 ends the search.
            if (bound <= 1.000002f * c) break;
        }
        // Running out of room from here on ends the search with the best face so far rather than
        // failing.
        if (m_vertexCount >= kKnmEpaMaxVertices) break;
        const int32_t added = AddVertex(w);
        // Marked before the walks so that they cannot come back in through this face.
        face->m_removed = 1;
        m_horizonCount = 0;
        bool walked = true;
        for (int e = 0; e < 3 && walked; ++e)
            walked = FindHorizon(face->m_adjacentFace[e], face->m_adjacentEdge[e], w.w);
        if (!walked || m_horizonCount == 0) break;
        KnmEpaFace* first = nullptr;
        KnmEpaFace* previous = nullptr;
        bool built = true;
        for (int32_t h = 0; h < m_horizonCount; ++h) {
            KnmEpaFace* old = m_horizon[h].m_face;
            const int32_t e = m_horizon[h].m_edge;
            // The old edge is taken in reverse, which keeps the new normal pointing outwards and
            // makes it edge 0 of the new face.
            KnmEpaFace* fresh = AddFace(old->m_vertices[(e + 1) % 3], old->m_vertices[e], added);
            if (fresh == nullptr) {
                built = false;
                break;
            }
            EpaLink(old, e, fresh, 0);
            // Neighbouring new faces share the edge to the added vertex. This relies on the
            // horizon being in loop order, which the walk order in FindHorizon provides.
            if (previous != nullptr) EpaLink(fresh, 2, previous, 1);
            if (first == nullptr) first = fresh;
            previous = fresh;
        }
        if (!built) break;
        // Closes the ring between the last new face and the first.
        EpaLink(previous, 1, first, 2);
        if (expansions >= kKnmEpaMaxExpansions - 1) break;
        ++expansions;
    }
    if (best == nullptr) return kKnmQueryFailed;

    const int32_t i0 = best->m_vertices[0], i1 = best->m_vertices[1], i2 = best->m_vertices[2];
    const KnmFloat3 p = best->m_closest;
    const KnmFloat3 e1 = m_vertices[i1].v - m_vertices[i0].v, e2 = m_vertices[i2].v - m_vertices[i0].v;
    const float e11 = KnmFloat3_Dot(e1, e1), e22 = KnmFloat3_Dot(e2, e2), e12 = KnmFloat3_Dot(e1, e2);
    // Solves p = v0 + e1·s + e2·r for the weights. With e1 = (2,0,0), e2 = (0,4,0) and q =
    // (1,1,0), det is 64, s = 2·16/64 = 0.5 and r = 4·4/64 = 0.25.
    const float det = e22 * e11 - e12 * e12;
    if (det * det < 1e-12f) return kKnmQueryFailed;
    const KnmFloat3 q = p - m_vertices[i0].v;
    const float sCoord = (KnmFloat3_Dot(q, e1) * e22 - KnmFloat3_Dot(q, e2) * e12) / det;
    const float rCoord = (KnmFloat3_Dot(q, e2) * e11 - KnmFloat3_Dot(q, e1) * e12) / det;
    // Each vertex is a − b, so the same weights on A's and B's own points give a pair whose
    // difference is p.
    KnmFloat3 a = m_pointsA[i0].v + (m_pointsA[i1].v - m_pointsA[i0].v) * sCoord +
                  (m_pointsA[i2].v - m_pointsA[i0].v) * rCoord;
    KnmFloat3 b = m_pointsB[i0].v + (m_pointsB[i1].v - m_pointsB[i0].v) * sCoord +
                  (m_pointsB[i2].v - m_pointsB[i0].v) * rCoord;
    const float pp = KnmFloat3_LengthSq(p);
    if (pp >= 1e-12f) {
        // p lies on the boundary of A − B, so its reverse points from B towards A. Moving a along
        // it and b against it removes the margins.
        const KnmFloat3 n = KnmFloat3_Div(-(p), std::sqrt(pp));
        a = a + n * kKnmEpaMargin;
        // B's margin is taken off in B's own frame, along the normal carried there.
        const KnmFloat3 inB = KnmTransform3_MulFloat3(frames.transformBA, b);
        const KnmFloat3 nB = KnmFloat3_Normalize(KnmMatrix3_MulFloat3(frames.directionBA, n));
        const KnmFloat3 movedB = inB - nB * kKnmEpaMargin;
        // Back into A's frame, because the distance is measured against a.
        b = KnmMatrix3_MulFloat3(frames.rotationAB, movedB) + frames.offsetAB;
        *normal = n;
        *distance = KnmFloat3_Dot(a - b, n);
    } else {
        *normal = {1.0f, 0.0f, 0.0f};
        *distance = 0.0f;
    }
    *pointA = a;
    *pointB = b;
    return kKnmQueryAnswered;
}
