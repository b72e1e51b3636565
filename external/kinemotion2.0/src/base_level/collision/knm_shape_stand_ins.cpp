// Stand-ins of the cast kernels and contact routines that do not exist yet: no hit, no point.
#include "external/kinemotion2.0/src/knm_seams.h"

bool KnmRayVsSphere(const KnmRayQuery*, KnmRayHit*, float, const KnmTransform3&) {
    return false;
}
bool KnmRayVsBox(const KnmRayQuery*, KnmRayHit*, const KnmFloat3&, const KnmTransform3&) {
    return false;
}
bool KnmRayVsCapsule(const KnmRayQuery*, KnmRayHit*, KnmVec2, const KnmTransform3&) {
    return false;
}
bool KnmRayVsCylinder(const KnmRayQuery*, KnmRayHit*, KnmVec2, const KnmTransform3&) {
    return false;
}
bool KnmRayVsConvexMesh(const KnmRayQuery*, KnmRayHit*, const KnmConvexMesh*, const KnmTransform3&) {
    return false;
}
bool KnmRayVsLargeMesh(const KnmRayQuery*, KnmRayHit*, const KnmLargeTriMesh*, const KnmTransform3&, bool) {
    return false;
}
bool KnmRayVsCompound(const KnmRayQuery*, KnmRayHit*, const KnmLargeCompound*, const KnmTransform3&) {
    return false;
}
float KnmSphereCastQuery_Radius(const KnmSphereCastQuery*) {
    return 0.0f;
}
bool KnmSphereCastVsSphere(const KnmSphereCastQuery*, KnmSphereCastHit*, float, const KnmTransform3&) {
    return false;
}
bool KnmSphereCastVsBox(const KnmSphereCastQuery*, KnmSphereCastHit*, const KnmFloat3&, const KnmTransform3&) {
    return false;
}
bool KnmSphereCastVsCapsule(const KnmSphereCastQuery*, KnmSphereCastHit*, KnmVec2, const KnmTransform3&) {
    return false;
}
bool KnmSphereCastVsCylinder(const KnmSphereCastQuery*, KnmSphereCastHit*, KnmVec2, const KnmTransform3&) {
    return false;
}
bool KnmSphereCastVsConvexMesh(const KnmSphereCastQuery*, KnmSphereCastHit*, const KnmConvexMesh*,
                               const KnmTransform3&, bool) {
    return false;
}
bool KnmSphereCastVsLargeMesh(const KnmSphereCastQuery*, KnmSphereCastHit*, const KnmLargeTriMesh*,
                              const KnmTransform3&, bool, float, bool) {
    return false;
}

#define KNM_CONTACT_STAND_IN_BODY(name)                                                                      \
    KNM_CONTACT_STAND_IN(name) {}
KNM_CONTACT_STAND_IN_BODY(KnmContact_LargeMeshVsShape)
KNM_CONTACT_STAND_IN_BODY(KnmContact_LargeMeshVsCoreSphere)
KNM_CONTACT_STAND_IN_BODY(KnmContact_LargeMeshVsCompound)
KNM_CONTACT_STAND_IN_BODY(KnmContact_CompoundVsLargeMesh)
