// The per-thread allocation scope: the record that tells which frame stack the code running on
// a thread (or a fiber) allocates from. Scopes nest; the thread-local current scope points at
// the newest. The hook lets the fiber layer move a scope's frame stack when a fiber resumes on
// another thread; until that layer installs it, no hook runs.
#pragma once

#include "shim/win32/fiber_tls.h"

#include <atomic>
#include <cstdint>

struct FrameStackAllocator;

struct AllocScopeState {
    int32_t value; // -1 in the empty state
    uint32_t reserved;
    uint64_t word;
};

struct AllocScope {
    FrameStackAllocator* frameStack;
    uint64_t second;
    AllocScopeState states[4];
    AllocScope* previous;
};

constexpr int kAllocScopeKindThread = 1;
constexpr int kAllocScopeKindWorker = 2;
constexpr int kAllocScopeKindFiber = 6;
constexpr int kAllocScopeKindResume = 10;

using AllocScopeHook = void (*)(void* user, AllocScope* previous, AllocScope* scope, int kind);

/// The calling thread's current-scope slot, read afresh at each call: fiber switches save and
/// restore it on each side, on whichever thread they run.
WIN32_FIBER_TLS_INLINE_SLOT(AllocScope_Slot, AllocScope*, "wyrm_alloc_scope_current")

/// The calling thread's current scope, or null.
inline AllocScope* AllocScope_Current() {
    return AllocScope_Slot();
}
/// Puts the record in its empty state, links it to the current scope, makes it current and calls
/// the hook with (user, previous, record, kind).
void AllocScope_Push(AllocScope* record, AllocScope* previous, int kind);
/// Makes the record's link the thread's current scope again.
void Mem_PopAllocScope(AllocScope* record);
/// Makes `scope` the calling thread's current scope as it is (the fiber layer's save and
/// restore across a switch).
inline void AllocScope_SetCurrent(AllocScope* scope) {
    AllocScope_Slot() = scope;
}
/// Calls the installed hook, if any, with (user, previous, scope, kind).
void AllocScope_Report(AllocScope* previous, AllocScope* scope, int kind);
/// The installed hook, read inline so that a fiber's resume makes no call when there is none.
extern std::atomic<AllocScopeHook> g_allocScopeHook;
/// AllocScope_SetCurrent(scope), then AllocScope_Report(the scope current before, scope, kind):
/// a fiber resumed on this thread takes its scope back.
inline void AllocScope_Resume(AllocScope* scope, int kind) {
    AllocScope*& current = AllocScope_Slot();
    AllocScope* previous = current;
    current = scope;
    if (g_allocScopeHook.load(std::memory_order_relaxed) != nullptr) AllocScope_Report(previous, scope, kind);
}
/// Installs the process's scope hook (null: none). Main thread, at start-up.
void AllocScope_SetHook(AllocScopeHook hook, void* user);
/// The frame stack of the thread's current scope, or null.
FrameStackAllocator* FrameStack_Current();
