// The breakable state machine: start, initial, normal, broken and disposed under one parent
// state that takes the notify target (event 10058). Event 104 is the frame's update, 110 the
// reset.
#include "gameobjects/kinds/go_breakable.h"

#include "core/memory/global_operators.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/seams.h"

#include <cstring>
#include <new>

namespace HFSM_Breakable {

namespace {
constexpr int32_t kEventUpdate = 104;
} // namespace

hfsmState* SBreakable::HandleEvent(hfsmContext* context, const bhvrEvent& event, bool* handled) {
    (void)context;
    *handled = false;
    if (event.number != kBreakableEventSetNotifyTarget) return nullptr;
    std::memcpy(&machine->breakable.notifyTarget, event.data, sizeof(TypedHandle));
    *handled = true;
    return nullptr;
}

hfsmState* SChild::HandleEvent(hfsmContext* context, const bhvrEvent& event, bool* handled) {
    *handled = false;
    hfsmState* next = Handle(context, event, handled);
    if (*handled) return next;
    return parent->HandleEvent(context, event, handled);
}

hfsmState* SSTART::Handle(hfsmContext* context, const bhvrEvent& event, bool* handled) {
    (void)context;
    goBreakable& b = machine->breakable;
    if (event.number != kEventUpdate || b.gameObject == nullptr || !b.gameObject->IsActive()) return nullptr;
    *handled = true;
    b.Reset();
    return &machine->initial;
}

hfsmState* SInitial::Handle(hfsmContext* context, const bhvrEvent& event, bool* handled) {
    (void)context;
    if (event.number != kEventUpdate) return nullptr;
    *handled = true;
    goBreakable& b = machine->breakable;
    if (b.fadeState != kBreakableFadeGone) return &machine->normal;
    b.Dispose();
    return &machine->dispose;
}

hfsmState* SNormal::Handle(hfsmContext* context, const bhvrEvent& event, bool* handled) {
    (void)context;
    if (event.number != kEventUpdate) return nullptr;
    *handled = true;
    goBreakable& b = machine->breakable;
    if ((b.stateFlags & kBreakableBroken) != 0) return &machine->broken;
    b.UpdateNormal();
    return nullptr;
}

hfsmState* SBroken::Handle(hfsmContext* context, const bhvrEvent& event, bool* handled) {
    (void)context;
    goBreakable& b = machine->breakable;
    if (event.number == kEventUpdate) {
        *handled = true;
        b.UpdateBroken();
        if (b.fadeState != kBreakableFadeGone) return nullptr;
        b.Dispose();
        return &machine->dispose;
    }
    if (event.number == kGoEventReset) {
        *handled = true;
        b.RestoreStateBits();
        b.Reset();
        return &machine->initial;
    }
    return nullptr;
}

hfsmState* SDispose::Handle(hfsmContext* context, const bhvrEvent& event, bool* handled) {
    if (event.number != kGoEventReset) return nullptr;
    *handled = true;
    Exit(context, nullptr, event); // leaving the state
    machine->breakable.Reset();
    return &machine->initial;
}

void SDispose::Exit(hfsmContext* context, bhvrClient* client, const bhvrEvent& event) {
    (void)context, (void)client, (void)event;
    machine->breakable.RestoreStateBits();
}

hfsmBreakable::hfsmBreakable(const goBreakableCreation& made) : breakable(made.object), creation(made) {}

hfsmState* hfsmBreakable::Start(hfsmContext* context) {
    (void)context;
    breakable.Init(creation.object, creation.recordNameHash, creation.creationData);
    return &start;
}

hfsMachine* HFSMCreator::CreateMachine(hfsmContext* context) {
    goBreakableCreation creation{};
    if (!hfsmContext_GetBreakableCreation(context, &creation) || creation.object == nullptr) return nullptr;
    void* block = Mem_GlobalAlloc(sizeof(hfsmBreakable), alignof(hfsmBreakable));
    return block != nullptr ? new (block) hfsmBreakable(creation) : nullptr;
}

} // namespace HFSM_Breakable

HFSM_Breakable::HFSMCreator* HFSM_Breakable_GetCreator() {
    static HFSM_Breakable::HFSMCreator creator;
    return &creator;
}
