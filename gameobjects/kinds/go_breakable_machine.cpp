// The breakable state machine: start, initial, normal, broken and disposed under one parent
// state that takes the kill link (event 10058, the whole value word). Event 104 is the frame's
// update, 110 the reset.
#include "gameobjects/kinds/go_breakable.h"

#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/seams.h"

#include <cstring>
#include <new>

namespace HFSM_Breakable {

namespace {
constexpr int32_t kEventUpdate = 104;
} // namespace

// Takes the kill link for the child states. A null return means no change of state, so storing the
// target never moves the machine.
hfsmState* SBreakable::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    (void)client;
    *handled = false;
    if (event.number != kBreakableEventSetNotifyTarget) return nullptr;
    // A typed handle resolves only whole: all 64 bits of the value word.
    std::memcpy(&machine->breakable.notifyTarget, event.data + 8, sizeof(TypedHandle));
    *handled = true;
    return nullptr;
}

// The child state gets the event first, and what it leaves unhandled goes to the parent. The test
// is on handled, not on next, because a state may consume an event and stay where it is.
hfsmState* SChild::HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    *handled = false;
    hfsmState* next = Handle(client, event, handled);
    if (*handled) return next;
    return parent->HandleEvent(client, event, handled);
}

hfsmState* SSTART::Handle(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    (void)client;
    goBreakable& b = machine->breakable;
    // Until the object exists and is active, updates pass through unhandled and the machine waits
    // here.
    if (event.number != kEventUpdate || b.gameObject == nullptr || !b.gameObject->IsActive()) return nullptr;
    *handled = true;
    b.Reset();
    return &machine->initial;
}

hfsmState* SInitial::Handle(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    (void)client;
    if (event.number != kEventUpdate) return nullptr;
    *handled = true;
    goBreakable& b = machine->breakable;
    // Picks the path once per entry: a breakable that is already gone after the reset is disposed
    // without passing through normal or broken.
    if (b.fadeState != kBreakableFadeGone) return &machine->normal;
    b.Dispose();
    return &machine->dispose;
}

hfsmState* SNormal::Handle(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    (void)client;
    if (event.number != kEventUpdate) return nullptr;
    *handled = true;
    goBreakable& b = machine->breakable;
    // The flag is tested before the update, so a break that happens inside UpdateNormal changes
    // the state on the next update event, not in this one.
    if ((b.stateFlags & kBreakableBroken) != 0) return &machine->broken;
    b.UpdateNormal();
    return nullptr;
}

hfsmState* SBroken::Handle(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    (void)client;
    goBreakable& b = machine->breakable;
    if (event.number == kEventUpdate) {
        // The update runs every frame; until the breakable is gone the event is not handled.
        b.UpdateBroken();
        if (b.fadeState != kBreakableFadeGone) return nullptr;
        *handled = true;
        b.Dispose();
        return &machine->dispose;
    }
    if (event.number == kGoEventReset) {
        *handled = true;
        // The state bits are restored before Reset runs; SDispose keeps the same order through its
        // Exit.
        b.RestoreStateBits();
        b.Reset();
        return &machine->initial;
    }
    return nullptr;
}

hfsmState* SDispose::Handle(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
    if (event.number != kGoEventReset) return nullptr;
    *handled = true;
    // Called by hand so that the state bits are back before Reset.
    Exit(this, client, event); // leaving the state
    machine->breakable.Reset();
    return &machine->initial;
}

void SDispose::Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
    (void)stopAt, (void)client, (void)event;
    machine->breakable.RestoreStateBits();
}

hfsmBreakable::hfsmBreakable(const goBreakableCreation& made) : breakable(made.object), creation(made) {}

// Instance data, when the client has any, replaces the name hash and data given at creation. The
// hash is copied from its first bytes, while the data itself is kept as a pointer. Without it,
// Init gets the values from the constructor, 0 and null for machines made by CreateMachine.
hfsmState* hfsmBreakable::Start(bhvrHFSMClient* client, const bhvrEvent& event) {
    (void)event;
    if (const void* data = client != nullptr ? client->InstanceData() : nullptr) {
        std::memcpy(&creation.recordNameHash, data, sizeof creation.recordNameHash);
        creation.creationData = data;
    }
    breakable.Init(creation.object, creation.recordNameHash, creation.creationData);
    return &start;
}

// Pairs with the ClassPool_Alloc in CreateMachine: the block belongs to the pool of s_kind and
// must go back there, not to the heap.
void hfsmBreakable::operator delete(void* block) noexcept {
    ClassPool_Free(s_kind, block);
}

hfsMachine* HFSMCreator::CreateMachine(goGameObject* object) {
    if (object == nullptr) return nullptr;
    void* block = ClassPool_Alloc(hfsmBreakable::s_kind, nullptr);
    // An empty pool gives null, so callers must expect no machine even for a valid object.
    return block != nullptr ? new (block) hfsmBreakable({object, 0, nullptr}) : nullptr;
}

void HFSMCreator::GetMachineName(uint64_t* out, uint32_t index) const {
    *out = 0;
    // Index 0 is the one name offered; other indexes leave 0 in out.
    if (index == 0) HashStringNoCase(out, "hfsmBreakable");
}

} // namespace HFSM_Breakable

HFSM_Breakable::HFSMCreator* HFSM_Breakable_GetCreator() {
    static HFSM_Breakable::HFSMCreator creator;
    return &creator;
}
