/*
 * Maps a joint's type number to the four operations that act on it, through four parallel arrays
 * of function pointers. The position of an entry is the type it serves, so the arrays must keep
 * the same order and length. Setters and getters go through one pair of templates, which reduce
 * the type to a slot and check it before touching an array. The arrays are mutable globals, so a
 * replacement affects every joint of that type at once. Empty functions fill the unassigned slots,
 * which lets a caller invoke any default entry without a null test.
 */
#include "external/kinemotion2.0/src/base_level/solver/knm_joint_tables.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_debug.h"

#define KNM_JOINT_TABLES_PATH KNM_PATH_SRC "base_level/solver/knm_joint_tables"

// Types 1-7 share the warm start and the solve; 3 and 4 also share the swing-twist's set-up and
// correction.
KnmJointSetupFunc KnmJointSetupFuncs[kKnmJointTypeCount] = {
    knmSetupBallJoint,          knmSetupSwingTwistJoint, knmSetupHingeJoint,     knmSetupSwingTwistJoint,
    knmSetupSwingTwistJoint,    knmSetupUniversalJoint,  knmSetupPoseDriveJoint, knmSetupShoulderJoint,
    KnmSetupJointDistanceLimit, knmSetupJointNop,        knmSetupJointNop,       knmSetupJointNop,
    knmSetupJointNop,           knmSetupJointNop,        knmSetupJointNop,
};
KnmJointWarmStartFunc KnmJointWarmStartFuncs[kKnmJointTypeCount] = {
    knmWarmStartBallJoint, knmWarmStartJoint,    knmWarmStartJoint,
    knmWarmStartJoint,     knmWarmStartJoint,    knmWarmStartJoint,
    knmWarmStartJoint,     knmWarmStartJoint,    KnmWarmStartJointDistanceLimit,
    knmWarmStartJointNop,  knmWarmStartJointNop, knmWarmStartJointNop,
    knmWarmStartJointNop,  knmWarmStartJointNop, knmWarmStartJointNop,
};
KnmJointSolveFunc KnmJointSolveFuncs[kKnmJointTypeCount] = {
    knmSolveBallJoint, knmSolveJoint,    knmSolveJoint,
    knmSolveJoint,     knmSolveJoint,    knmSolveJoint,
    knmSolveJoint,     knmSolveJoint,    KnmSolveJointDistanceLimit,
    knmSolveJointNop,  knmSolveJointNop, knmSolveJointNop,
    knmSolveJointNop,  knmSolveJointNop, knmSolveJointNop,
};
// Correction is specific to the joint's geometry, so it varies by type much as the set-up does,
// while the solve runs on rows already prepared.
KnmJointCorrectPositionFunc KnmJointCorrectPositionFuncs[kKnmJointTypeCount] = {
    knmCorrectBallJointPosition,          knmCorrectSwingTwistJointPosition,
    knmCorrectHingeJointPosition,         knmCorrectSwingTwistJointPosition,
    knmCorrectSwingTwistJointPosition,    knmCorrectUniversalJointPosition,
    knmCorrectPoseDriveJointPosition,     knmCorrectShoulderJointPosition,
    KnmCorrectJointPositionDistanceLimit, knmCorrectJointPositionNop,
    knmCorrectJointPositionNop,           knmCorrectJointPositionNop,
    knmCorrectJointPositionNop,           knmCorrectJointPositionNop,
    knmCorrectJointPositionNop,
};

namespace {

// 0x102 gives slot 2. 0x10F gives 15, which is still past the last slot and is refused by the
// setters.
uint32_t Slot(uint32_t type) {
    return type & 0xFF;
}

// Taking the array by reference ties the function type to the table, so a solve function cannot be
// stored among the set-up functions. func is stored as given, null included.
template <class Func> KnmStatus SetSlot(Func (&table)[kKnmJointTypeCount], uint32_t type, Func func) {
    if (Slot(type) >= kKnmJointTypeCount) return KNM_ERR_OUT_OF_RANGE;
    table[Slot(type)] = func;
    return KNM_OK;
}

// A getter has no status to return, so the range is a precondition, held by the assert.
template <class Func> Func GetSlot(Func (&table)[kKnmJointTypeCount], uint32_t type) {
    KNM_ASSERT_AT(Slot(type) < kKnmJointTypeCount, KNM_JOINT_TABLES_PATH, 60, "type<kKnmJointTypeCount");
    return table[Slot(type)];
}

} // namespace

KnmStatus knmSetJointSetupFunc(uint32_t type, KnmJointSetupFunc func) {
    return SetSlot(KnmJointSetupFuncs, type, func);
}
KnmStatus knmSetJointWarmStartFunc(uint32_t type, KnmJointWarmStartFunc func) {
    return SetSlot(KnmJointWarmStartFuncs, type, func);
}
KnmStatus knmSetJointSolveFunc(uint32_t type, KnmJointSolveFunc func) {
    return SetSlot(KnmJointSolveFuncs, type, func);
}
KnmStatus knmSetJointCorrectPositionFunc(uint32_t type, KnmJointCorrectPositionFunc func) {
    return SetSlot(KnmJointCorrectPositionFuncs, type, func);
}
KnmJointSetupFunc knmGetJointSetupFunc(uint32_t type) {
    return GetSlot(KnmJointSetupFuncs, type);
}
KnmJointWarmStartFunc knmGetJointWarmStartFunc(uint32_t type) {
    return GetSlot(KnmJointWarmStartFuncs, type);
}
KnmJointSolveFunc knmGetJointSolveFunc(uint32_t type) {
    return GetSlot(KnmJointSolveFuncs, type);
}
KnmJointCorrectPositionFunc knmGetJointCorrectPositionFunc(uint32_t type) {
    return GetSlot(KnmJointCorrectPositionFuncs, type);
}

// The parameters are unnamed because nothing is read or written: a joint in such a slot leaves its
// rows and both bodies as they were.
void knmSetupJointNop(KnmJoint&, const KnmRigidState&, const KnmRigidState&, const KnmSolverBodyState&,
                      const KnmSolverBodyState&, float) {}
void knmWarmStartJointNop(KnmJoint&, KnmSolverBodyState&, KnmSolverBodyState&) {}
void knmSolveJointNop(KnmJoint&, KnmSolverBodyState&, KnmSolverBodyState&) {}
void knmCorrectJointPositionNop(KnmJoint&, KnmSolverBodyState&, KnmSolverBodyState&) {}

// Tests m_type itself and not its low byte, so the wrap-around that the setters accept does not
// apply to a joint.
bool knmJointDispatchable(const KnmJoint& joint) {
#ifdef NDEBUG
    // In release builds the result is the only sign of a bad type, so it must be heeded before a
    // table is indexed.
    return joint.m_type < kKnmJointTypeCount;
#else
    KNM_ASSERT_AT(joint.m_type < kKnmJointTypeCount, KNM_JOINT_TABLES_PATH, 104, "m_type<kKnmJointTypeCount");
    return true;
#endif
}
