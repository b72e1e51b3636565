// Stand-ins of the large-mesh and compound casts: no hit.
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
