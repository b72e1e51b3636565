// The bases of the hierarchical state machines: a state answers events with its successor, a
// machine starts at its root state (embedded right after its own table, so the machine is the
// root of its tree), and a creator makes the machines of one class. "DefaultHFSM" is the
// built-in machine of one state that handles nothing. Behaviour clients drive the machines
// (bhvr_server.h); the generated machines and the creator registry belong to the AI.
//
//   hfsMachine* machine = HFSM_Default_GetCreator()->CreateMachine(nullptr);
//   hfsmState* state = machine->Start(nullptr);
//   bool handled = false;
//   if (hfsmState* next = state->HandleEvent(nullptr, event, &handled)) state = next;
#pragma once

#include "core/text/string_hash.h"

#include <cstdint>

struct bhvrEvent;
class bhvrClient;

/// The machine context handed to states; its layout belongs to the generated machines.
struct hfsmContext;

class hfsmState {
public:
    virtual ~hfsmState() = default;
    /// The next state, or null for no change; the base handles nothing (handled = false).
    virtual hfsmState* HandleEvent(hfsmContext* context, const bhvrEvent& event, bool* handled) {
        (void)context, (void)event;
        *handled = false;
        return nullptr;
    }
    virtual void Exit(hfsmContext* context, bhvrClient* client, const bhvrEvent& event) {
        (void)context, (void)client, (void)event;
    }
};

class hfsMachine {
public:
    virtual ~hfsMachine() = default;
    /// The initial state.
    virtual hfsmState* Start(hfsmContext* context) = 0;
};

class HFSMCreatorBase {
public:
    virtual ~HFSMCreatorBase() = default;
    /// A new machine from the calling thread's current heap; null when none can be had.
    virtual hfsMachine* CreateMachine(hfsmContext* context) = 0;
    virtual const char* GetName() const = 0;
    virtual uint32_t GetInstanceDataSize() const = 0;
    virtual uint32_t GetMachineNameCount() const = 0;
    virtual void GetMachineName(const char** out, uint32_t index) const = 0;
};

namespace HFSM_Default {

/// The machine and its one root state.
class hfsmDefault : public hfsMachine {
public:
    hfsmState* Start(hfsmContext* context) override {
        (void)context;
        return &root;
    }
    hfsmState root;
};

class HFSMCreator : public HFSMCreatorBase {
public:
    hfsMachine* CreateMachine(hfsmContext* context) override;
    const char* GetName() const override { return "DefaultHFSM"; }
    uint32_t GetInstanceDataSize() const override { return 0; }
    uint32_t GetMachineNameCount() const override { return 0; }
    void GetMachineName(const char** out, uint32_t index) const override {
        (void)index;
        *out = nullptr;
    }
};

} // namespace HFSM_Default

/// The one creator of "DefaultHFSM".
HFSM_Default::HFSMCreator* HFSM_Default_GetCreator();

/// A block the size of the default machine (alignment 16) from the calling thread's current
/// heap, null when none can be had; HFSM_FreeInstance gives it back to the heap that owns it.
void* HFSM_AllocInstance();
void HFSM_FreeInstance(void* block);
/// Destroys a machine made by a creator and frees its block.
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
