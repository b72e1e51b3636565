/*
 * Keeps each thread's scopes as a linked list through the records themselves, newest first, and
 * reports changes to one process-wide hook. The caller owns each record and must keep it alive
 * until it is popped.
 */
#include "core/memory/alloc_scope.h"

#include <atomic>
#include <cstring>

WIN32_FIBER_TLS_VARIABLE(AllocScope_Slot) = nullptr;

std::atomic<AllocScopeHook> g_allocScopeHook{nullptr};

namespace {

void* g_hookUser = nullptr;

AllocScope*& CurrentScopeSlot() {
    return AllocScope_Slot();
}

} // namespace

void AllocScope_Push(AllocScope* record, AllocScope* previous, int kind) {
    std::memset(record, 0, sizeof(*record));
    for (AllocScopeState& state : record->states) state.value = -1;
    AllocScope*& current = CurrentScopeSlot();
    // The link comes from the thread's slot; the previous argument only goes to the hook.
    record->previous = current;
    current = record;
    if (AllocScopeHook hook = g_allocScopeHook.load(std::memory_order_acquire))
        hook(g_hookUser, previous, record, kind);
}

void Mem_PopAllocScope(AllocScope* record) {
    // Restores this record's link whatever is current, so scopes must be popped newest first.
    CurrentScopeSlot() = record->previous;
}

void AllocScope_Report(AllocScope* previous, AllocScope* scope, int kind) {
    if (AllocScopeHook hook = g_allocScopeHook.load(std::memory_order_acquire)) hook(g_hookUser, previous, scope, kind);
}

void AllocScope_SetHook(AllocScopeHook hook, void* user) {
    // Stored before the release store, so a thread that loads the new hook also sees its user
    // pointer.
    g_hookUser = user;
    g_allocScopeHook.store(hook, std::memory_order_release);
}

FrameStackAllocator* FrameStack_Current() {
    AllocScope* scope = CurrentScopeSlot();
    return scope != nullptr ? scope->frameStack : nullptr;
}
