// Stand-ins of the solver stages' forms that do not exist yet: nothing solved, nothing moved.
#include "external/kinemotion2.0/src/knm_seams.h"

KnmStatus knmSolverStepSerial(KnmPipelineContext*, const KnmSolverStepParam*) {
    return KNM_OK;
}
KnmStatus knmSolverStepParallel(KnmPipelineContext*, const KnmSolverStepParam*) {
    return KNM_OK;
}
KnmStatus knmVelocitySolveSerial(KnmPipelineContext*, const KnmVelocitySolveParam*) {
    return KNM_OK;
}
KnmStatus knmVelocitySolveParallel(KnmPipelineContext*, const KnmVelocitySolveParam*) {
    return KNM_OK;
}
