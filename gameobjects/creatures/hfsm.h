// The bases of the hierarchical state machines: a state answers events with its successor, a
// machine starts at its root state (embedded right after its own table, so the machine is the
// root of its tree), and a creator makes the machines of one class. "DefaultHFSM" is the
// built-in machine of one state that handles nothing. Behaviour clients drive the machines
// (bhvr_server.h); the generated machines and the creator registry belong to the AI.
//
//   hfsMachine* machine = HFSM_Default_GetCreator()->CreateMachine(object);
//   hfsmState* state = machine->Start(client, startEvent);
//   bool handled = false;
//   if (hfsmState* next = state->HandleEvent(client, event, &handled)) state = next;
//   state->Exit(nullptr, client, none);   // every state from the leaf up to the root
//   HFSM_DestroyMachine(machine);
#pragma once

#include "core/text/string_hash.h"

#include <cstdint>

struct bhvrEvent;
class bhvrHFSMClient;
class goGameObject;

/// A state receives the client that runs its machine (null for a machine driven without one).
class hfsmState {
public:
    virtual ~hfsmState() = default;
    /// The next state, or null for no change; the base handles nothing (handled = false).
    virtual hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) {
        (void)client, (void)event;
        *handled = false;
        return nullptr;
    }
    /// Exit actions from this state upward, up to and including `stopAt` (null: the root).
    virtual void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) {
        (void)stopAt, (void)client, (void)event;
    }
};

/// Machines live in blocks their creator took; `delete` gives the block back where it came
/// from (the base: the global heap, HFSM_AllocInstance; pooled kinds override it).
class hfsMachine {
public:
    virtual ~hfsMachine() = default;
    /// The start actions and the entries down to the initial leaf, which it returns.
    virtual hfsmState* Start(bhvrHFSMClient* client, const bhvrEvent& event) = 0;
    static void operator delete(void* block) noexcept;
};

class HFSMCreatorBase {
public:
    virtual ~HFSMCreatorBase() = default;
    /// A new machine for the client's object; null when no block can be had.
    virtual hfsMachine* CreateMachine(goGameObject* object) = 0;
    virtual const char* GetName() const = 0;
    virtual uint32_t GetInstanceDataSize() const = 0;
    virtual uint32_t GetMachineNameCount() const = 0;
    /// The 64-bit case-insensitive hash of the machine class name at `index`.
    virtual void GetMachineName(uint64_t* out, uint32_t index) const = 0;
};

namespace HFSM_Default {

/// The machine and its one root state.
class hfsmDefault : public hfsMachine {
public:
    hfsmState* Start(bhvrHFSMClient* client, const bhvrEvent& event) override {
        (void)client, (void)event;
        return &root;
    }
    hfsmState root;
};

class HFSMCreator : public HFSMCreatorBase {
public:
    hfsMachine* CreateMachine(goGameObject* object) override;
    const char* GetName() const override { return "DefaultHFSM"; }
    uint32_t GetInstanceDataSize() const override { return 0; }
    uint32_t GetMachineNameCount() const override { return 0; }
    void GetMachineName(uint64_t* out, uint32_t index) const override {
        (void)index;
        *out = 0;
    }
};

} // namespace HFSM_Default

/// The one creator of "DefaultHFSM".
HFSM_Default::HFSMCreator* HFSM_Default_GetCreator();

/// A block the size of the default machine (alignment 16) from the calling thread's current
/// heap, null when none can be had; HFSM_FreeInstance gives it back to the heap that owns it.
void* HFSM_AllocInstance();
void HFSM_FreeInstance(void* block);
/// Destroys a machine made by a creator and frees its block (its class's delete).
void HFSM_DestroyMachine(hfsMachine* machine);

/// The name hash continued over a text (h += c; h *= 1025; h ^= h >> 6). Machines and joints
/// name their parts by the 64-bit case-insensitive form; a null or empty text changes nothing.
inline void NameHash_Accumulate(uint64_t* state, const char* text) {
    HashStringNoCase(state, text);
}
inline void NameHash_Continue(uint64_t* out, const char* text, uint64_t seed) {
    *out = seed;
    HashStringNoCase(out, text);
}
