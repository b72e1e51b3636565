/*
 * Feeds arm targets, the hit-react flag and lower-body weights to a creature's IK component. The
 * nodes reach the engine through one table of function pointers, g_access, which IkNodes_Install
 * swaps as a whole. Arm and hit-react nodes write at first start and the ones with an OnStop undo
 * it there, while the lower-body node computes its weight anew on every execute. A missing
 * component makes each node skip its write.
 */
#include "script/aim_nodes/ik_nodes.h"

#include "anim/anm_skeleton.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "script/script_support.h"

#include <algorithm>

namespace ik_engine {

// The IK component, the held throwable and the hit-react flag belong to modules not built yet
// (seams): the nodes find no component and write nothing.
CreatureIkComponent* Component(goSoldier*) {
    return nullptr;
}
bool FindThrowable(goSoldier*, uint64_t, HeldThrowable*) {
    return false;
}
goSoldier* TargetCreature(goSoldier* creature) {
    const ms::MoveSystem* system = creature != nullptr ? creature->moveSystem : nullptr;
    // The cast gives null when the move target is not a goSoldier, which callers treat like having
    // no target.
    return system != nullptr ? dynamic_cast<goSoldier*>(system->GetTargetCreature()) : nullptr;
}
uint64_t ControllerHandle(goSoldier* creature) {
    TypedHandle handle = 0;
    if (creature != nullptr) creature->GetControllerHandle(&handle);
    return handle;
}
int32_t JointIndex(goSoldier* creature, uint64_t jointHash) {
    const anmSkeleton* skeleton =
        creature != nullptr && creature->gameObject != nullptr ? creature->gameObject->skeleton : nullptr;
    // -1 stands for no joint, also when the creature has no game object or skeleton.
    return skeleton != nullptr ? skeleton->FindJointByHash(jointHash) : -1;
}
uint8_t* HitReactFlag(goSoldier*) {
    return nullptr;
}

// The entries are positional, so their order must follow the fields of IkNodeAccess.
constexpr IkNodeAccess kAccess = {&Component, &FindThrowable, &TargetCreature, &ControllerHandle, &JointIndex,
                                  &HitReactFlag};
// Constant initialisation makes the table usable even from other files' static constructors.
constinit IkNodeAccess g_access = kAccess;

} // namespace ik_engine

void IkNodes_Install(const IkNodeAccess* access) {
    // The table is copied, so the caller's struct may go away afterwards, but the functions it
    // points to must stay valid. Null restores the defaults.
    ik_engine::g_access = access != nullptr ? *access : ik_engine::kAccess;
}

const IkNodeAccess& IkNodes() {
    return ik_engine::g_access;
}

void CreatureIK_ClearArmTarget(ArmIkTarget* target) {
    if (target != nullptr) *target = ArmIkTarget{};
}

float LowerBodyIk_Weight(float c, float on, float fadeInEnd, float fadeOutStart, float off) {
    if (fadeInEnd == 0.0f && fadeOutStart == 0.0f) return 1.0f;
    float w = 1.0f;
    if (c < fadeInEnd)
        w = fadeInEnd > on ? (c - on) / (fadeInEnd - on) : 0.0f;
    else if (c >= fadeOutStart && fadeOutStart != 1.0f)
        w = off > fadeOutStart ? (off - c) / (off - fadeOutStart) : 0.0f;
    return w == w ? std::clamp(w, 0.0f, 1.0f) : 0.0f;
}

// SCR_IKTarget

void SCR_IKTarget::OnFirstStart(goSoldier* creature) {
    const IkNodeAccess& access = IkNodes();
    CreatureIkComponent* ik = creature != nullptr ? access.component(creature) : nullptr;
    if (ik == nullptr) return;
    const ActionIKTarget d = ActionRecord_As<ActionIKTarget>(Definition());
    HeldThrowable throwable;
    if (!access.findThrowable(creature, d.WeaponName, &throwable)) return;
    arm = d.Hand == 1 ? 1 : 0;
    // Without a move target there is nothing to reach for.
    goSoldier* target = access.targetCreature(creature);
    if (target == nullptr) return;
    // The record is filled locally and stored in one assignment after the last early return, so a
    // failed start leaves the arm slot untouched.
    ArmIkTarget record;
    record.weaponJoint = throwable.handJoint != -1 ? throwable.handJoint : throwable.secondJoint;
    record.targetHandle = access.controllerHandle(target);
    const int32_t joint = access.jointIndex(target, d.TargetJoint);
    // The slot stores 16 bits: an index of 40000 becomes -1 instead of wrapping to another number.
    record.targetJoint = joint >= 0 && joint <= INT16_MAX ? int16_t(joint) : int16_t(-1);
    if (throwable.state == 4 || throwable.state == 8)
        for (int i = 0; i < 3; ++i) record.reach[i] = -throwable.stateVector[i];
    for (int i = 0; i < 3; ++i) record.offset[i] = HalfToFloatFast(d.LocalOffset[i]);
    record.duration = d.Duration;
    record.active = 1;
    record.second = 1;
    ik->arms[arm] = record;
    wrote = true;
}

void SCR_IKTarget::OnStop(goSoldier* creature) {
    // Only a node that wrote a target clears one, and arm still names the slot it used.
    if (!wrote) return;
    wrote = false;
    if (CreatureIkComponent* ik = creature != nullptr ? IkNodes().component(creature) : nullptr)
        CreatureIK_ClearArmTarget(&ik->arms[arm]);
}

// SCR_IKClearStick

void SCR_IKClearStick::OnFirstStart(goSoldier* creature) {
    CreatureIkComponent* ik = creature != nullptr ? IkNodes().component(creature) : nullptr;
    if (ik == nullptr) return;
    // Any Hand other than 0 selects slot 1.
    CreatureIK_ClearArmTarget(&ik->arms[ActionRecord_As<ActionIKClearStick>(Definition()).Hand == 0 ? 0 : 1]);
}

// SCR_IKDisableHitReact

void SCR_IKDisableHitReact::OnFirstStart(goSoldier* creature) {
    if (uint8_t* flag = creature != nullptr ? IkNodes().hitReactFlag(creature) : nullptr) *flag = 0;
}

void SCR_IKDisableHitReact::OnStop(goSoldier* creature) {
    // Sets the flag to 1 whatever it held before the start.
    if (uint8_t* flag = creature != nullptr ? IkNodes().hitReactFlag(creature) : nullptr) *flag = 1;
}

// SCR_EnableLowerBodyIK

namespace {

CreatureIkComponent* LowerBodyComponent(goSoldier* creature) {
    CreatureIkComponent* ik = creature != nullptr ? IkNodes().component(creature) : nullptr;
    return ik != nullptr && ik->enabled && ik->lowerBodyAvailable ? ik : nullptr;
}

} // namespace

void SCR_EnableLowerBodyIK::OnFirstStart(goSoldier* creature) {
    // Only a missing component finishes the node. One that is present but disabled keeps it
    // running, so OnExecute can begin writing once it is enabled.
    if (creature == nullptr || IkNodes().component(creature) == nullptr) MarkNodeFinished();
}

void SCR_EnableLowerBodyIK::OnExecute(goSoldier* creature) {
    CreatureIkComponent* ik = LowerBodyComponent(creature);
    if (ik == nullptr) return;
    const ActionEnableLowerBodyIK d = ActionRecord_As<ActionEnableLowerBodyIK>(Definition());
    const float w = LowerBodyIk_Weight(ScriptNode_GetProgress(this), On(), d.FadeInEnd, d.FadeOutStart, Off());
    // While the request is locked or still blending, only the weight changes and the other request
    // fields stay: w 0.5 at blendFactor 0.5 gives 0.25. Otherwise the whole request is replaced.
    if (ik->lowerBody.lock != 0 || ik->blendFactor < 1.0f) {
        ik->lowerBody.weight = w * ik->blendFactor;
        return;
    }
    ik->lowerBody = LowerBodyIkRequest{w, d.EnableFootPinning,
                                       uint8_t(d.FadeInEnd == 0.0f && d.FadeOutStart == 0.0f ? 1 : 0), 0, 0};
    ik->blendFactor = 1.0f;
}

void SCR_EnableLowerBodyIK::OnStop(goSoldier* creature) {
    CreatureIkComponent* ik = LowerBodyComponent(creature);
    if (ik == nullptr) return;
    // Same split as in OnExecute: a locked or blending request just loses its weight, any other is
    // reset to its defaults.
    if (ik->lowerBody.lock != 0 || ik->blendFactor < 1.0f) {
        ik->lowerBody.weight = 0.0f;
        return;
    }
    ik->lowerBody = LowerBodyIkRequest{};
    ik->blendFactor = 1.0f;
}
