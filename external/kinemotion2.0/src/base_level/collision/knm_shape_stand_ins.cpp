// Stand-ins of the large-mesh sphere casts: no hit.
#include "external/kinemotion2.0/src/knm_seams.h"

bool KnmSphereCastLargeTriMesh(const KnmSphereCastInput&, KnmSphereCastOutput&, const KnmLargeTriMesh&,
                               const KnmTransform3&, bool, float) {
    // The output is left untouched, so whatever hit and fraction the caller already holds in it
    // survive a call that returns false.
    return false;
}
bool KnmSphereCastLargeTriMeshBvh(const KnmSphereCastInput&, KnmSphereCastOutput&, const KnmLargeTriMesh&,
                                  const KnmTransform3&, bool, float) {
    return false;
}
