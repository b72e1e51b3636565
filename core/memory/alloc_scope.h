// The per-thread allocation scope: the record that tells which frame stack the code running on
// a thread (or a fiber) allocates from. Scopes nest; the thread-local current scope points at
// the newest. The hook lets the fiber layer move a scope's frame stack when a fiber resumes on
// another thread; until that layer installs it, no hook runs.
#pragma once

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

/// The calling thread's current scope, or null.
AllocScope* AllocScope_Current();
/// Puts the record in its empty state, links it to the current scope, makes it current and calls
/// the hook with (user, previous, record, kind).
void AllocScope_Push(AllocScope* record, AllocScope* previous, int kind);
/// Makes the record's link the thread's current scope again.
void Mem_PopAllocScope(AllocScope* record);
/// Makes `scope` the calling thread's current scope as it is (the fiber layer's save and
/// restore across a switch).
void AllocScope_SetCurrent(AllocScope* scope);
/// Calls the installed hook, if any, with (user, previous, scope, kind).
void AllocScope_Report(AllocScope* previous, AllocScope* scope, int kind);
/// AllocScope_SetCurrent(scope), then AllocScope_Report(the scope current before, scope, kind),
/// in one call: a fiber resumed on this thread takes its scope back.
void AllocScope_Resume(AllocScope* scope, int kind);
/// Installs the process's scope hook (null: none). Main thread, at start-up.
void AllocScope_SetHook(AllocScopeHook hook, void* user);
/// The frame stack of the thread's current scope, or null.
FrameStackAllocator* FrameStack_Current();
