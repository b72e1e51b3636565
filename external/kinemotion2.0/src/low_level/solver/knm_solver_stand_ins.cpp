// Stand-ins of the solver stages' pieces that do not exist yet: nothing welded.
#include "external/kinemotion2.0/src/knm_seams.h"

void knmCompoundMergeConstraints(KnmCompoundContainer*, void*, uint32_t, KnmRigidState*, uint32_t,
                                 const KnmPairListEntry*, KnmConstraintPair*, uint32_t, KnmContactStore*,
                                 const KnmPairListEntry*, KnmConstraintPair*, uint32_t, KnmJoint*) {}
void knmCompoundRestoreConstraints(KnmCompoundContainer*, KnmConstraintPair*, KnmContactStore*,
                                   KnmConstraintPair*, KnmJoint*) {}
void knmCompoundUpdateChildren(KnmCompoundContainer*, KnmRigidState*) {}
