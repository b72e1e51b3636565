// Pieces of the library that do not exist yet, as named stand-ins. Each is listed in the seam
// table (app/seams.cpp, under "Physics servers") until its owner replaces it.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_shape_routines.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_solver_stage.h"

// The query layer's cast kernels: each reports no hit until the primitive, mesh and compound
// casts exist. (KnmRayVs*, KnmSphereCastVs*.)
bool KnmRayVsSphere(const KnmRayQuery* query, KnmRayHit* hit, float radius, const KnmTransform3& transform);
bool KnmRayVsBox(const KnmRayQuery* query, KnmRayHit* hit, const KnmFloat3& halfExtents,
                 const KnmTransform3& transform);
bool KnmRayVsCapsule(const KnmRayQuery* query, KnmRayHit* hit, KnmVec2 capsule,
                     const KnmTransform3& transform);
bool KnmRayVsCylinder(const KnmRayQuery* query, KnmRayHit* hit, KnmVec2 cylinder,
                      const KnmTransform3& transform);
bool KnmRayVsConvexMesh(const KnmRayQuery* query, KnmRayHit* hit, const KnmConvexMesh* mesh,
                        const KnmTransform3& transform);
bool KnmRayVsLargeMesh(const KnmRayQuery* query, KnmRayHit* hit, const KnmLargeTriMesh* mesh,
                       const KnmTransform3& transform, bool islandTree);
bool KnmRayVsCompound(const KnmRayQuery* query, KnmRayHit* hit, const KnmLargeCompound* compound,
                      const KnmTransform3& transform);
/// The cast radius of a sphere-cast query: 0 until the query record exists.
float KnmSphereCastQuery_Radius(const KnmSphereCastQuery* query);
bool KnmSphereCastVsSphere(const KnmSphereCastQuery* query, KnmSphereCastHit* hit, float radius,
                           const KnmTransform3& transform);
bool KnmSphereCastVsBox(const KnmSphereCastQuery* query, KnmSphereCastHit* hit, const KnmFloat3& halfExtents,
                        const KnmTransform3& transform);
bool KnmSphereCastVsCapsule(const KnmSphereCastQuery* query, KnmSphereCastHit* hit, KnmVec2 capsule,
                            const KnmTransform3& transform);
bool KnmSphereCastVsCylinder(const KnmSphereCastQuery* query, KnmSphereCastHit* hit, KnmVec2 cylinder,
                             const KnmTransform3& transform);
bool KnmSphereCastVsConvexMesh(const KnmSphereCastQuery* query, KnmSphereCastHit* hit,
                               const KnmConvexMesh* mesh, const KnmTransform3& transform, bool mirrored);
bool KnmSphereCastVsLargeMesh(const KnmSphereCastQuery* query, KnmSphereCastHit* hit,
                              const KnmLargeTriMesh* mesh, const KnmTransform3& transform, bool mirrored,
                              float localRadius, bool islandTree);

// Contact routines of pairs with a large mesh: each adds no point until the mesh dispatch exists.
#define KNM_CONTACT_STAND_IN(name)                                                                           \
    void name(KnmHeapManager*, KnmContactBuffer*, const KnmShape*, const KnmTransform3&,                     \
              const KnmTransform3&, const KnmTransform3&, int32_t, const KnmShape*, const KnmTransform3&,    \
              const KnmTransform3&, const KnmTransform3&, int32_t, float)
KNM_CONTACT_STAND_IN(KnmContact_LargeMeshVsShape);
KNM_CONTACT_STAND_IN(KnmContact_LargeMeshVsCoreSphere);
KNM_CONTACT_STAND_IN(KnmContact_LargeMeshVsCompound);
KNM_CONTACT_STAND_IN(KnmContact_CompoundVsLargeMesh);

// The solver stages' four forms: each changes nothing and answers 0 until the serial step, the
// velocity solve and the parallel stages exist. The entries call them after their checks.
KnmStatus knmSolverStepSerial(KnmPipelineContext* context, const KnmSolverStepParam* param);
KnmStatus knmSolverStepParallel(KnmPipelineContext* context, const KnmSolverStepParam* param);
KnmStatus knmVelocitySolveSerial(KnmPipelineContext* context, const KnmVelocitySolveParam* param);
KnmStatus knmVelocitySolveParallel(KnmPipelineContext* context, const KnmVelocitySolveParam* param);
