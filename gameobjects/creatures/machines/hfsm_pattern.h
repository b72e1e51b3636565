// What every code-written state machine shares: the event's argument words, hundredths, the
// timers of the event server and events a machine posts to its own object, the move-trigger
// reactions, and the block pools of the machine kinds. A state's HandleEvent is a switch on the
// event id; a reaction sets `handled`, and a transition calls Exit(this) on the client's current
// state, runs its action, runs the entries from the outermost entered state down and returns
// the new leaf. An id without a case goes to the parent with the same arguments. Main thread,
// or a parallel executor's job.
//
//   case bhvrEvents::EVT_DIE:
//       *handled = true;
//       hfsm_ExitTo(client, this, event);       // from the current leaf up to this state
//       return parent->EnterDead(client);        // entries down to the leaf it returns
#pragma once

#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/bhvr_events.h"
#include "gameobjects/go_class_pool.h"

#include <cstdint>
#include <cstring>
#include <new>

class goCreatureController;

/// The argument words of an event: sender, value, option, extra.
inline uint64_t hfsm_Word(const bhvrEvent& event, int32_t index) {
    uint64_t word;
    std::memcpy(&word, event.data + 8 * index, sizeof word);
    return word;
}
inline uint64_t hfsm_Value(const bhvrEvent& event) {
    return hfsm_Word(event, 1);
}
inline uint64_t hfsm_Option(const bhvrEvent& event) {
    return hfsm_Word(event, 2);
}
/// Rates and scales travel in hundredths.
inline float hfsm_Hundredths(uint64_t value) {
    return static_cast<float>(value) * 0.01f;
}

/// The running client's game object; null without a client.
inline goGameObject* hfsm_Object(const bhvrHFSMClient* client) {
    return client != nullptr ? client->owner : nullptr;
}

/// Exit(stopAt) on the client's current state: every exit from the leaf up to `stopAt`.
inline void hfsm_ExitTo(bhvrHFSMClient* client, hfsmState* stopAt, const bhvrEvent& event) {
    if (client != nullptr && client->currentState != nullptr)
        client->currentState->Exit(stopAt, client, event);
}

/// A one-shot timer of 2 seconds owned by the client's object: its slot, or -1 when all 256 run
/// (no event 105 then matches).
int32_t hfsm_StartTimer(bhvrHFSMClient* client, float seconds = 2.0f);
/// Frees the slot when the client's object still owns it; the index becomes -1.
void hfsm_StopTimer(bhvrHFSMClient* client, int32_t* index);
/// Posts an event of all-zero arguments to the client's object; it comes back on a later
/// dispatch. False when nothing was queued.
bool hfsm_PostToSelf(bhvrHFSMClient* client, uint16_t id);

/// The shared move-trigger reactions: force move and trigger branch play by hash, trigger move
/// plays the move, cancel move stops by hash. False (nothing done) for any other id.
bool hfsm_HandleMoveTrigger(goCreatureController* controller, const bhvrEvent& event);

/// A machine's block from its kind's pool in the current package's heap, constructed; null
/// without a pool or a free block. The machine class's delete gives it back to the pool of the
/// heap that owns the block.
template <class Machine, class... Args> Machine* hfsm_NewPooled(Args&&... args) {
    void* block = ClassPool_Alloc(Machine::s_kind, nullptr);
    return block != nullptr ? new (block) Machine(static_cast<Args&&>(args)...) : nullptr;
}

/// The 64-bit case-insensitive hash of a machine class name.
uint64_t hfsm_MachineNameHash(const char* name);
