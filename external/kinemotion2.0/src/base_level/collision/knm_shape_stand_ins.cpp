// Stand-ins of the large-mesh and compound casts and the large-mesh contact routines that do not
// exist yet: no hit, no point.
#include "external/kinemotion2.0/src/knm_seams.h"

bool KnmRayCastLargeTriMesh(const KnmRayCastInput&, KnmRayCastOutput&, const KnmLargeTriMesh&,
                            const KnmTransform3&) {
    return false;
}
bool KnmRayCastLargeTriMeshBvh(const KnmRayCastInput&, KnmRayCastOutput&, const KnmLargeTriMesh&,
                               const KnmTransform3&) {
    return false;
}
bool KnmRayCastLargeCompound(const KnmRayCastInput&, KnmRayCastOutput&, const KnmLargeCompound&,
                             const KnmTransform3&) {
    return false;
}
bool KnmSphereCastLargeTriMesh(const KnmSphereCastInput&, KnmSphereCastOutput&, const KnmLargeTriMesh&,
                               const KnmTransform3&, bool, float) {
    return false;
}
bool KnmSphereCastLargeTriMeshBvh(const KnmSphereCastInput&, KnmSphereCastOutput&, const KnmLargeTriMesh&,
                                  const KnmTransform3&, bool, float) {
    return false;
}

#define KNM_CONTACT_STAND_IN_BODY(name)                                                                      \
    KNM_CONTACT_STAND_IN(name) {}
KNM_CONTACT_STAND_IN_BODY(KnmContact_LargeMeshVsShape)
KNM_CONTACT_STAND_IN_BODY(KnmContact_LargeMeshVsCoreSphere)
KNM_CONTACT_STAND_IN_BODY(KnmContact_LargeMeshVsCompound)
KNM_CONTACT_STAND_IN_BODY(KnmContact_CompoundVsLargeMesh)
