#include "gameobjects/creatures/machines/hfsm_machines.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/machines/hfsm_pattern.h"
#include "gameobjects/creatures/machines/machine_seams.h"

namespace HFSM_Enemy1 {

namespace {

using SEnemy1 = hfsmEnemy1::SEnemy1;
using SStart = SEnemy1::SStart;
using SInitialMove = SStart::SInitialMove;
using SInitialMoveDelay = SInitialMove::SInitialMoveDelay;
using SInitialMoveWithoutDelay = SInitialMove::SInitialMoveWithoutDelay;
using SRunning = SStart::SRunning;

goAI& AI(const SEnemy1* root) {
    return root->machine->ai;
}
// Instance word 1 names the packaged initial branch.
bool HasInitialMove(const bhvrHFSMClient* client) {
    const void* data = client != nullptr ? client->InstanceData() : nullptr;
    if (data == nullptr) return false;
    uint64_t branch;
    std::memcpy(&branch, static_cast<const uint8_t*>(data) + 8, sizeof branch);
    return branch != 0;
}
void RestoreModelFlag(goAI& brain) {
    // The per-model flag itself is the creature code's; the machine keeps the bit.
    brain.flags &= ~kAIInitialMoveHidden;
}

} // namespace

hfsmState* SEnemy1::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    (void)client;
    goAI& brain = machine->ai;
    *handled = true;
    switch (bhvrEvent_Id(event)) {
    case bhvrEvents::EVT_CANCEL_MOVE:
        brain.StopMoveByHash(hfsm_Value(event));
        return nullptr;
    case bhvrEvents::EVT_TRIGGER_BRANCH:
        brain.PlayMoveByHash(hfsm_Value(event));
        return nullptr;
    case bhvrEvents::EVT_TRIGGER_MOVE:
        brain.PlayMove(reinterpret_cast<const dc::tMove*>(hfsm_Value(event)), hfsm_Option(event) == 0 ? 1 : 0,
                       0.0f);
        return nullptr;
    case bhvrEvents::EVT_DAMAGE:
        return nullptr;
    case bhvrEvents::EVT_DISABLE_WORLD_USE:
        if (brain.creature != nullptr) brain.creature->interactionFlags |= kCreatureWorldUseOff;
        return nullptr;
    case bhvrEvents::EVT_ENABLE_WORLD_USE:
        if (brain.creature != nullptr) brain.creature->interactionFlags &= ~kCreatureWorldUseOff;
        return nullptr;
    case bhvrEvents::EVT_SET_TEAM: {
        const auto team = static_cast<uint8_t>(hfsm_Value(event));
        if (team <= kMaxTeam) brain.teamOverride = team;
        return nullptr;
    }
    case bhvrEvents::EVT_EMIT_ORBS:
        OrbEmitter_EmitNamedFromCreature(brain.creature, hfsm_Value(event));
        return nullptr;
    default:
        *handled = false;
        return nullptr;
    }
}

void SEnemy1::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    (void)stopAt, (void)client, (void)event;
}

hfsmState* SStart::Enter(bhvrHFSMClient* client) {
    timer = hfsm_StartTimer(client);
    if (parent->initialMovePending != 0 && HasInitialMove(client)) {
        parent->initialMovePending = 0;
        return &initialMove.delay;
    }
    return &running;
}

void SStart::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    hfsm_StopTimer(client, &timer);
    if (stopAt != this) parent->Exit(stopAt, client, event);
}

hfsmState* SStart::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    goAI& brain = AI(parent);
    switch (bhvrEvent_Id(event)) {
    case bhvrEvents::BEHAVIOR_PROCESS_MAIN:
        *handled = true;
        goAI_UpdateMain(&brain);
        return nullptr;
    case bhvrEvents::EVT_FRAME_END:
        *handled = true;
        goAI_UpdatePost(&brain);
        return nullptr;
    case bhvrEvents::EVT_TIMER_EXPIRED:
        if (timer < 0 || hfsm_Value(event) != static_cast<uint64_t>(timer)) break;
        *handled = true;
        brain.value0 = 0; // AI mode
        timer = -1;       // the slot went back with the expiry
        return nullptr;
    case bhvrEvents::EVT_END_INITIAL_MOVE:
        *handled = true;
        hfsm_ExitTo(client, this, event);
        return Enter(client);
    default:
        break;
    }
    return parent->HandleEvent(client, event, handled);
}

hfsmState* SInitialMove::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    return parent->HandleEvent(client, event, handled);
}

void SInitialMove::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    goAI& brain = AI(parent->parent);
    if ((brain.flags & kAIInitialMoveHidden) != 0) RestoreModelFlag(brain);
    brain.flags &= ~kAIInitialMoveBit17;
    if (stopAt != this) parent->Exit(stopAt, client, event);
}

hfsmState* SInitialMoveDelay::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    if (bhvrEvent_Id(event) != bhvrEvents::EVT_FRAME_END) return parent->HandleEvent(client, event, handled);
    *handled = true;
    hfsm_ExitTo(client, this, event);
    parent->withoutDelay.initialMove = goAI_Spawn(&AI(parent->parent->parent), client);
    parent->parent->timer = -1; // left to expire unheeded
    return &parent->withoutDelay;
}

void SInitialMoveDelay::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    if (stopAt != this) parent->Exit(stopAt, client, event);
}

hfsmState* SInitialMoveWithoutDelay::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event,
                                                 bool* handled) {
    if (bhvrEvent_Id(event) != bhvrEvents::EVT_FRAME_END) return parent->HandleEvent(client, event, handled);
    goAI& brain = AI(parent->parent->parent);
    bool anyPrimary = false;
    const dc::tMove* plays = goSoldier_PrimaryMovePlays(brain.creature, &anyPrimary);
    if (initialMove != nullptr && !anyPrimary) return parent->HandleEvent(client, event, handled);
    if (initialMove != nullptr && plays == initialMove) {
        if ((brain.flags & kAIInitialMoveHidden) != 0) RestoreModelFlag(brain);
        return parent->HandleEvent(client, event, handled);
    }
    // The initial move is over (or never started): the parent's frame work, then the end.
    bool scratch = false;
    (void)parent->HandleEvent(client, event, &scratch);
    *handled = true;
    (void)hfsm_PostToSelf(client, bhvrEvents::EVT_END_INITIAL_MOVE);
    return nullptr;
}

void SInitialMoveWithoutDelay::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    if (stopAt != this) parent->Exit(stopAt, client, event);
}

hfsmState* SRunning::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    return parent->HandleEvent(client, event, handled);
}

void SRunning::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    if (stopAt != this) parent->Exit(stopAt, client, event);
}

hfsmEnemy1::hfsmEnemy1() {
    root.machine = this;
    root.start.parent = &root;
    root.start.initialMove.parent = &root.start;
    root.start.initialMove.delay.parent = &root.start.initialMove;
    root.start.initialMove.withoutDelay.parent = &root.start.initialMove;
    root.start.running.parent = &root.start;
}

hfsmState* hfsmEnemy1::Start(bhvrHFSMClient* client, const bhvrEvent& event) {
    (void)event;
    goAI_Setup(&ai, client);
    root.initialMovePending = 1;
    ai.flags |= kAIInitialMoveHidden;
    return root.start.Enter(client);
}

void hfsmEnemy1::operator delete(void* block) noexcept {
    ClassPool_Free(s_kind, block);
}

hfsMachine* HFSMCreator::CreateMachine(goGameObject* object) {
    (void)object;
    return hfsm_NewPooled<hfsmEnemy1>();
}

void HFSMCreator::GetMachineName(uint64_t* out, uint32_t index) const {
    *out = index == 0 ? hfsm_MachineNameHash("hfsmEnemy1") : 0;
}

} // namespace HFSM_Enemy1

namespace HFSM_Reactive {

hfsmState* hfsmReactive::SReactive::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event,
                                                bool* handled) {
    (void)client;
    goReactiveController* controller = machine->reactive;
    *handled = false;
    if (controller == nullptr) return nullptr;
    if (bhvrEvent_Id(event) == bhvrEvents::EVT_FRAME_END) {
        *handled = true;
        goReactive_Update(controller);
        return nullptr;
    }
    *handled = hfsm_HandleMoveTrigger(controller, event);
    return nullptr;
}

hfsmReactive::~hfsmReactive() {
    if (reactive == nullptr) return;
    goReactive_Shutdown(reactive);
    delete reactive;
}

hfsmState* hfsmReactive::Start(bhvrHFSMClient* client, const bhvrEvent& event) {
    (void)event;
    reactive = goReactive_Create(client);
    return &root;
}

void hfsmReactive::operator delete(void* block) noexcept {
    ClassPool_Free(s_kind, block);
}

hfsMachine* HFSMCreator::CreateMachine(goGameObject* object) {
    (void)object;
    return hfsm_NewPooled<hfsmReactive>();
}

void HFSMCreator::GetMachineName(uint64_t* out, uint32_t index) const {
    *out = index == 0 ? hfsm_MachineNameHash("hfsmReactive") : 0;
}

} // namespace HFSM_Reactive

namespace HFSM_Vehicle {

hfsmState* hfsmVehicle::SVehicle::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    (void)client;
    if (bhvrEvent_Id(event) == bhvrEvents::EVT_FRAME_END) {
        *handled = true;
        goVehicleController_Update(&machine->vehicle);
        return nullptr;
    }
    *handled = hfsm_HandleMoveTrigger(&machine->vehicle, event);
    return nullptr;
}

hfsmState* hfsmVehicle::Start(bhvrHFSMClient* client, const bhvrEvent& event) {
    (void)event;
    goVehicleController_Setup(&vehicle, client);
    return &root;
}

void hfsmVehicle::operator delete(void* block) noexcept {
    ClassPool_Free(s_kind, block);
}

hfsMachine* HFSMCreator::CreateMachine(goGameObject* object) {
    (void)object;
    return hfsm_NewPooled<hfsmVehicle>();
}

void HFSMCreator::GetMachineName(uint64_t* out, uint32_t index) const {
    *out = index == 0 ? hfsm_MachineNameHash("hfsmVehicle") : 0;
}

} // namespace HFSM_Vehicle

HFSM_Enemy1::HFSMCreator* HFSM_Enemy1_GetCreator() {
    static HFSM_Enemy1::HFSMCreator creator;
    return &creator;
}
HFSM_Reactive::HFSMCreator* HFSM_Reactive_GetCreator() {
    static HFSM_Reactive::HFSMCreator creator;
    return &creator;
}
HFSM_Vehicle::HFSMCreator* HFSM_Vehicle_GetCreator() {
    static HFSM_Vehicle::HFSMCreator creator;
    return &creator;
}
