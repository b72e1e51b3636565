// The GJK-based convex queries: the distance between two convex shapes given by support
// mappings, the penetration depth by an expanding polytope, and the linear cast of B along a
// path. Same frames as the penetration query: normals in A's frame from B towards A, point A
// in A's frame, point B in B's own frame. One object per thread.
//
//   KnmGjkSolver gjk(&heap);             // takes its six scratch blocks from the heap
//   gjk.SetShapes(&a, &b, &KnmSupportSphere, &KnmSupportSphere);
//   float distance = 1e38f;
//   if (gjk.ComputeDistance(&distance, &normal, &pointA, &pointB, transformA, transformB) == 0) ...
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_heap_manager.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_mpr_solver.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_simplex.h"

#include <cstdint>

struct KnmConvexMesh;

/// One face of the expanding polytope. Edge e runs from vertex e to vertex (e + 1) mod 3.
struct KnmEpaFace {
    KnmFloat3 m_normal;
    float m_pad0;
    KnmFloat3 m_closest; // normal × plane distance
    float m_pad1;
    int32_t m_removed;
    float m_distanceSq;
    int32_t m_adjacentEdge[3];
    KnmEpaFace* m_adjacentFace[3];
    int8_t m_vertices[3];
};
/// One edge of the horizon: a face and its edge index.
struct KnmEpaEdge {
    KnmEpaFace* m_face;
    int32_t m_edge;
};

constexpr int32_t kKnmEpaMaxVertices = 128;
constexpr int32_t kKnmEpaMaxFaces = 64;
constexpr int32_t kKnmEpaMaxHorizon = 128;
constexpr int32_t kKnmEpaWalkStack = 20;
constexpr int32_t kKnmEpaMaxExpansions = 16;
constexpr float kKnmEpaMargin = 0.025f;

class KnmGjkSolver {
public:
    /// Takes the six scratch blocks (14,336 bytes) from the heap; they go back, newest first, when
    /// the object is destroyed, so they must be the heap's newest blocks then.
    explicit KnmGjkSolver(KnmHeapManager* heap);
    ~KnmGjkSolver();
    KnmGjkSolver(const KnmGjkSolver&) = delete;
    KnmGjkSolver& operator=(const KnmGjkSolver&) = delete;

    void SetShapes(const void* shapeA, const void* shapeB, KnmSupportFunc supportA, KnmSupportFunc supportB);
    /// A convex mesh as A, a sphere {radius} as B.
    void SetConvexSphere(const KnmConvexMesh* convexMesh, const float* sphere);

    /// 0 apart (distance ≥ 0, normal, both points), 1 touching or intersecting, 3 the simplex
    /// failed; nothing written but on 0.
    int32_t ComputeDistance(float* distance, KnmFloat3* normal, KnmFloat3* pointA, KnmFloat3* pointB,
                            const KnmTransform3& transformA, const KnmTransform3& transformB);
    /// 0 with distance 1e38 and the normal: apart. 0 with all four: the penetration, distance
    /// 0.05 − |p| of the polytope's closest point (margins of 0.025 on each shape). 3: failure.
    int32_t ComputePenetration(float* distance, KnmFloat3* normal, KnmFloat3* pointA, KnmFloat3* pointB,
                               const KnmTransform3& transformA, const KnmTransform3& transformB);

    const KnmGjkSimplex& Simplex() const { return m_simplex; }

private:
    KnmMprVertex Support(KnmFloat3 directionA, const KnmMprFrames& frames, float margin) const;
    int32_t ExpandPolytope(float* distance, const KnmMprFrames& frames, KnmFloat3* pointA, KnmFloat3* pointB,
                           KnmFloat3* normal);
    bool FindHorizon(KnmEpaFace* face, int32_t edge, KnmFloat3 w);
    KnmEpaFace* AddFace(int32_t i0, int32_t i1, int32_t i2);
    int32_t AddVertex(const KnmMprVertex& v);

    KnmHeapManager* m_heap;
    KnmGjkSimplex m_simplex{};
    KnmSlot3* m_pointsA;      // 128 support points on A
    KnmSlot3* m_pointsB;      // 128 support points on B, in A's frame
    KnmSlot3* m_vertices;     // 128 Minkowski vertices
    KnmEpaFace* m_faces;      // 64 faces
    KnmEpaFace** m_openFaces; // 64
    KnmEpaEdge* m_horizon;    // 128 edges
    int32_t m_vertexCount = 0;
    int32_t m_horizonCount = 0;
    int32_t m_faceCount = 0;
    int32_t m_openCount = 0;
    const void* m_shapeA = nullptr;
    const void* m_shapeB = nullptr;
    KnmSupportFunc m_supportA = nullptr;
    KnmSupportFunc m_supportB = nullptr;
};

/// The linear cast: B translated by λ (end − start) from transformB while A stays.
struct KnmGjkCaster {
    KnmGjkSimplex m_simplex{};
    const void* m_shapeA = nullptr;
    const void* m_shapeB = nullptr;
    KnmSupportFunc m_supportA = nullptr;
    KnmSupportFunc m_supportB = nullptr;

    /// 0 contact at 0 < λ < 1 (λ, normal, points written); 1 touching at λ = 0 (λ = 0, and the
    /// normal and points unless the simplex enclosed the origin); 2 no contact on the path; 3
    /// the simplex failed.
    int32_t Cast(float* lambda, KnmFloat3* normal, KnmFloat3* pointA, KnmFloat3* pointB,
                 const KnmTransform3& transformA, const KnmFloat3& start, const KnmTransform3& transformB,
                 const KnmFloat3& end);
};

/// The closest point to p on the segment from a to a + d; a zero-length segment gives a.
void KnmClosestPointSegment(const KnmFloat3& p, const KnmFloat3& a, const KnmFloat3& d, KnmFloat3* closest);
