/*
 * These nodes steer whom a creature targets: they gather targeting parameters, override weights
 * and scoring blocks, force a target, and manage the approached flag and the lock-on. Everything
 * outside the nodes is reached through one access table, whose default entries mostly return null
 * or zero, so each node checks what it gets before writing. Parameters are pulled rather than
 * pushed: a message goes round the creature's subscribed SCR_Targeting nodes and the result
 * replaces the controller's set. Nodes that must undo something remember what they touched, as a
 * handle, a mask or a saved bit, and use it when they stop.
 */
#include "script/aim_nodes/targeting_nodes.h"

#include "core/system/assert.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/typed_handle.h"
#include "script/aim_nodes/aim_creature.h"
#include "script/script_support.h"

namespace targeting_engine {

// The controller's targeting parameters, the per-kind overrides, the approached and lock-on
// fields, the companion, the reticle and the filtered search are not held where the nodes can
// reach them yet (seams): the nodes change nothing there.
ControllerTargeting* Controller(goSoldier*) {
    return nullptr;
}
const void** KindOverrides(goSoldier*) {
    return nullptr;
}
uint8_t* NoByte(goSoldier*) {
    return nullptr;
}
ms::MoveTarget* MoveTargetOf(goSoldier* creature) {
    return creature != nullptr && creature->moveSystem != nullptr ? &creature->moveSystem->target : nullptr;
}
// Zero stands for no target and is never looked up.
goSoldier* Resolve(uint64_t handle) {
    return handle != 0 ? TypedHandle_GetSoldier(handle) : nullptr;
}
goSoldier* NoCreature() {
    return nullptr;
}
PlayerLockOn* NoLockOn() {
    return nullptr;
}
uint8_t* NoBlock() {
    return nullptr;
}
void UpdateReticle(goSoldier*) {}
uint64_t FindFiltered(goSoldier*, uint64_t, int32_t, float, bool) {
    return 0;
}
float DefaultRange() {
    return 0.0f;
}
goSoldier* TargetCreature(goSoldier* creature) {
    const ms::MoveSystem* system = creature != nullptr ? creature->moveSystem : nullptr;
    // A target that is not a goSoldier becomes null through the cast, so callers see it as no
    // target.
    return system != nullptr ? dynamic_cast<goSoldier*>(system->GetTargetCreature()) : nullptr;
}
uint64_t ObjectId(goSoldier* creature) {
    return creature != nullptr && creature->gameObject != nullptr ? GameObjectId_Of(creature->gameObject) : 0;
}

// The order must follow the fields of TargetingAccess. Entries with the same signature can be
// swapped without a compile error.
constexpr TargetingAccess kAccess = {&Controller,  &KindOverrides, &NoByte,        &NoByte,   &MoveTargetOf,
                                     &Resolve,     &NoCreature,    &NoCreature,    &NoLockOn, &NoBlock,
                                     &UpdateReticle, &FindFiltered, &DefaultRange, &TargetCreature, &ObjectId};
constinit TargetingAccess g_access = kAccess;

} // namespace targeting_engine

void TargetingNodes_Install(const TargetingAccess* access) {
    // Copies the table, so a later change to the caller's has no effect; null restores the
    // defaults.
    targeting_engine::g_access = access != nullptr ? *access : targeting_engine::kAccess;
}

const TargetingAccess& TargetingNodes() {
    return targeting_engine::g_access;
}

// Rebuilds the set from nothing each time instead of adding or removing one node's share. When no
// node answers, the message's initial values go to the controller, which is how the last node's
// settings disappear.
void TargetingParams_Gather(goSoldier* creature) {
    if (creature == nullptr) return;
    msg::TargetingParams message;
    if (msg::ListenerList* listeners = AimCreature().listeners(creature)) (void)msg::Send(listeners, &message);
    // The whole struct is replaced, flags included, so a bit set directly on the controller lasts
    // only until the next gathering unless a node's flags carry it.
    if (ControllerTargeting* params = TargetingNodes().controller(creature))
        *params = ControllerTargeting{message.flags, message.range, message.weightId, message.jointId};
}

// SCR_Targeting

void SCR_Targeting::OnStart(goSoldier* creature) {
    // Subscribing comes before the gathering so that this node's own part is in the result. The
    // list test keeps a restarted node from subscribing twice. Being marked finished does not
    // unsubscribe it; OnDeactivate does that.
    if (list == nullptr && creature != nullptr)
        if (msg::ListenerList* listeners = AimCreature().listeners(creature)) Subscribe(listeners);
    TargetingParams_Gather(creature);
    MarkNodeFinished();
}

void SCR_Targeting::OnDeactivate(goSoldier* creature) {
    // Must come before the gathering, or the node would answer once more and its part would stay
    // in the controller.
    Unsubscribe();
    TargetingParams_Gather(creature);
}

bool SCR_Targeting::OnMessage(const msg::TargetingParams& message) {
    const ActionTargeting d = ActionRecord_As<ActionTargeting>(Definition());
    // The gathering message is the sender's own (not const): each node adds its part to it.
    auto& out = const_cast<msg::TargetingParams&>(message);
    // Flags add up over the nodes, while range, weight and joint are overwritten: of two nodes
    // with ranges 10 and 20, the one reached last decides.
    out.flags |= d.TargetingFlags & kTargetingFlagsKnown;
    out.range = d.Range;
    out.weightId = d.TargetWeightID;
    out.jointId = d.TargetJointID;
    return true;
}

// SCR_OverrideTargetingWeight

void SCR_OverrideTargetingWeight::OnStart(goSoldier* creature) {
    if (ms::MoveTarget* target = creature != nullptr ? TargetingNodes().moveTarget(creature) : nullptr) {
        const ActionOverrideTargetingWeight d = ActionRecord_As<ActionOverrideTargetingWeight>(Definition());
        target->SetOverride(d.TargetWeightID, d.TargetWeight);
    }
    MarkNodeFinished();
}

void SCR_OverrideTargetingWeight::OnStop(goSoldier* creature) {
    if (ms::MoveTarget* target = creature != nullptr ? TargetingNodes().moveTarget(creature) : nullptr)
        target->ClearOverride();
}

// SCR_TargetingParameters

void SCR_TargetingParameters::OnStart(goSoldier* creature) {
    const void** overrides = creature != nullptr ? TargetingNodes().kindOverrides(creature) : nullptr;
    if (overrides == nullptr) return;
    // Kept in the node so that OnStop clears the entries set here; bit i selects entry i.
    kinds = ActionRecord_As<ActionTargetingParameters>(Definition()).TargetsType;
    // The block is read in place by the scorer: only a whole readable block is handed over.
    if (!ActionRecord_Readable(Definition(), sizeof(ActionTargetingParameters))) {
        // Nothing was handed over, so OnStop must find no bit to clear.
        kinds = 0;
        return;
    }
    // The entries point into the definition itself, not at a copy, so the definition has to stay
    // in place until OnStop has nulled them.
    const auto* parameters = &reinterpret_cast<const ActionTargetingParameters*>(Definition())->Parameters;
    for (int32_t i = 0; i < kTargetKinds; ++i)
        if ((kinds & (1u << i)) != 0) overrides[i] = parameters;
}

void SCR_TargetingParameters::OnStop(goSoldier* creature) {
    const void** overrides = creature != nullptr ? TargetingNodes().kindOverrides(creature) : nullptr;
    if (overrides == nullptr) return;
    for (int32_t i = 0; i < kTargetKinds; ++i)
        if ((kinds & (1u << i)) != 0) overrides[i] = nullptr;
    kinds = 0;
}

// SCR_UpdateReticle

void SCR_UpdateReticle::OnExecute(goSoldier* creature) {
    const TargetingAccess& access = TargetingNodes();
    // The node may run on any creature, but only the player's refreshes the reticle.
    if (creature != nullptr && creature == access.player()) access.updateReticle(creature);
}

// SCR_ForceTargetToSonsTarget

void SCR_ForceTargetToSonsTarget::OnFirstStart(goSoldier* creature) {
    const TargetingAccess& access = TargetingNodes();
    ms::MoveTarget* target = creature != nullptr ? access.moveTarget(creature) : nullptr;
    goSoldier* companion = access.companion();
    ms::MoveTarget* theirs = companion != nullptr ? access.moveTarget(companion) : nullptr;
    // Without a companion there is no target to force.
    if (target == nullptr || theirs == nullptr) return;
    ControllerTargeting* params = access.controller(creature);
    // The old target has to be read before Set replaces it. Of the flags only the do-not-switch
    // bit is saved, because the others may change while the target is forced.
    savedHandle = target->handle;
    savedParameter = target->parameter;
    savedDoNotSwitch = params != nullptr ? params->flags & kDoNotSwitchTarget : 0;
    saved = true;
    (void)target->Set(theirs->handle, 0);
    if (params != nullptr) params->flags |= kDoNotSwitchTarget;
}

void SCR_ForceTargetToSonsTarget::OnDeactivate(goSoldier* creature) {
    // Covers a start that found no companion or no move target: nothing was saved, so nothing may
    // be put back. Clearing the mark next makes a second deactivation do nothing.
    if (!saved) return;
    saved = false;
    const TargetingAccess& access = TargetingNodes();
    if (ms::MoveTarget* target = creature != nullptr ? access.moveTarget(creature) : nullptr)
        (void)target->Set(savedHandle, savedParameter);
    // Replaces just the one bit with its saved state, so a bit that was already set before the
    // start stays set.
    if (ControllerTargeting* params = creature != nullptr ? access.controller(creature) : nullptr)
        params->flags = (params->flags & ~kDoNotSwitchTarget) | savedDoNotSwitch;
}

// SCR_ForcePlayerToFilteredTarget

void SCR_ForcePlayerToFilteredTarget::OnFirstStart(goSoldier* creature) {
    TB_ASSERT(ScriptNodes_OnMainThread(), "the candidate buffer switch belongs to the main thread");
    const TargetingAccess& access = TargetingNodes();
    ms::MoveTarget* target = creature != nullptr ? access.moveTarget(creature) : nullptr;
    if (target == nullptr) return;
    ControllerTargeting* params = access.controller(creature);
    float range = params != nullptr ? params->range : 0.0f;
    // A range of 0, whether stored or for want of a controller, means the default range.
    if (range == 0.0f) range = access.defaultRange();
    const bool stun = ActionRecord_As<ActionForcePlayerToFilteredTarget>(Definition()).IsStun != 0;
    const uint64_t found = access.findFilteredTarget(creature, target->handle, target->parameter, range, stun);
    // A search that finds nothing, or a handle that no longer resolves, leaves the current target
    // and the flags as they were.
    if (access.resolveCreature(found) == nullptr) return;
    (void)target->Set(found, 0);
    if (params != nullptr) params->flags |= kDoNotSwitchTarget;
}

// SCR_PlayerApproachTarget

namespace {

// The nodes keep a handle rather than a pointer, so a creature that has gone in the meantime
// resolves to null and is skipped. A handle of 0 does nothing under the default resolver.
void ClearApproached(uint64_t handle) {
    const TargetingAccess& access = TargetingNodes();
    if (goSoldier* creature = access.resolveCreature(handle))
        if (uint8_t* flag = access.approachedFlag(creature)) *flag = 0;
}

} // namespace

void SCR_PlayerApproachTarget::OnStart(goSoldier* creature) {
    const TargetingAccess& access = TargetingNodes();
    // Stays 0 unless the target resolves, so a start without a target leaves nothing for OnStop to
    // clear.
    approached = 0;
    const ms::MoveTarget* target = creature != nullptr ? access.moveTarget(creature) : nullptr;
    goSoldier* other = target != nullptr ? access.resolveCreature(target->handle) : nullptr;
    if (other == nullptr) return;
    if (uint8_t* flag = access.approachedFlag(other)) *flag = 1;
    approached = target->handle;
}

void SCR_PlayerApproachTarget::OnExecute(goSoldier* creature) {
    const ms::MoveTarget* target = creature != nullptr ? TargetingNodes().moveTarget(creature) : nullptr;
    const uint64_t now = target != nullptr ? target->handle : 0;
    // The flag belongs to the target held at the start. If that changes from A to B, A's flag is
    // cleared and B gets none; going back to A does not set it again before the next OnStart.
    if (now == approached) return;
    ClearApproached(approached);
    approached = 0;
}

void SCR_PlayerApproachTarget::OnStop(goSoldier*) {
    ClearApproached(approached);
    approached = 0;
}

// SCR_DisableLockOn

void SCR_DisableLockOn::OnStart(goSoldier* creature) {
    const TargetingAccess& access = TargetingNodes();
    goSoldier* player = access.player();
    PlayerLockOn* lockOn = access.playerLockOn();
    if (player == nullptr || lockOn == nullptr || creature == nullptr) return;
    // Acts only for the player or for the creature the player is targeting; on any other creature
    // the lock-on is left alone.
    if (creature != player && creature != access.targetCreature(player)) return;
    // With no lock-on active the state and the released target's id keep their earlier values.
    if (lockOn->lockOnFlag == 0) return;
    lockOn->lockOnFlag = 0;
    lockOn->lockOnState = 8;
    lockOn->releasedTargetId = access.objectId(access.targetCreature(player));
}

// SCR_DisableLockOnToMe

void SCR_DisableLockOnToMe::OnFirstStart(goSoldier* creature) {
    // Clears the bit on the first start already, without waiting for the first execute.
    OnExecute(creature);
}

void SCR_DisableLockOnToMe::OnExecute(goSoldier* creature) {
    // Repeated on each execute, so the bit is cleared again if something else sets it while the
    // node runs.
    if (uint8_t* flags = creature != nullptr ? TargetingNodes().creatureFlags(creature) : nullptr)
        *flags = static_cast<uint8_t>(*flags & ~kCreatureLockOnAllowed);
}

void SCR_DisableLockOnToMe::OnStop(goSoldier* creature) {
    // Sets the bit whatever it was before the node started; no earlier state is kept.
    if (uint8_t* flags = creature != nullptr ? TargetingNodes().creatureFlags(creature) : nullptr)
        *flags = static_cast<uint8_t>(*flags | kCreatureLockOnAllowed);
}

// SCR_ClearLockOnRequest

void SCR_ClearLockOnRequest::OnFirstStart(goSoldier* creature) {
    // Lets a node that was stopped before work again when it is restarted.
    stopped = false;
    OnExecute(creature);
}

void SCR_ClearLockOnRequest::OnExecute(goSoldier*) {
    // An execute arriving after OnStop would set the block byte to 1 again with nothing left to
    // clear it.
    if (stopped) return;
    const TargetingAccess& access = TargetingNodes();
    PlayerLockOn* lockOn = access.player() != nullptr ? access.playerLockOn() : nullptr;
    if (lockOn == nullptr) return;
    // Drops the pending request, and the block byte is raised with it on each execute until the
    // node stops.
    lockOn->lockOnRequest = 0;
    if (uint8_t* block = access.lockOnRequestBlock()) *block = 1;
}

void SCR_ClearLockOnRequest::OnStop(goSoldier*) {
    stopped = true;
    const TargetingAccess& access = TargetingNodes();
    if (access.player() == nullptr) return;
    if (uint8_t* block = access.lockOnRequestBlock()) *block = 0;
}
