// Stand-ins of the compound ray cast and the large-mesh sphere casts: no hit.
#include "external/kinemotion2.0/src/knm_seams.h"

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
