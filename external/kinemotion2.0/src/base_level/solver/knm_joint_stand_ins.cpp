// Stand-ins of the joint types' operations that do not exist yet: the rows stay as the
// initialisers wrote them (no direction, no mass, no target), so these joints act on nothing.
#include "external/kinemotion2.0/src/knm_seams.h"

#define KNM_JOINT_SETUP_STAND_IN(name)                                                                       \
    void name(KnmJoint&, const KnmRigidState&, const KnmRigidState&, const KnmSolverBodyState&,              \
              const KnmSolverBodyState&, float) {}
#define KNM_JOINT_STAND_IN(name)                                                                             \
    void name(KnmJoint&, KnmSolverBodyState&, KnmSolverBodyState&) {}

KNM_JOINT_SETUP_STAND_IN(KnmSetupJointDistanceLimit)
KNM_JOINT_STAND_IN(KnmWarmStartJointDistanceLimit)
KNM_JOINT_STAND_IN(KnmSolveJointDistanceLimit)
KNM_JOINT_STAND_IN(KnmCorrectJointPositionDistanceLimit)
