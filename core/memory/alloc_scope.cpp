#include "core/memory/alloc_scope.h"

#include "shim/win32/fiber.h"

#include <atomic>
#include <cstring>

namespace {

thread_local AllocScope* t_currentScope = nullptr;
std::atomic<AllocScopeHook> g_hook{nullptr};
void* g_hookUser = nullptr;

// Not inlined: a fiber resumed on another thread must read that thread's slot.
WIN32_FIBER_TLS_ACCESSOR AllocScope*& CurrentScopeSlot() {
    WIN32_FIBER_TLS_BARRIER();
    return t_currentScope;
}

} // namespace

// Both are the accessor themselves (one call, not two): fiber switches call them on each side.
WIN32_FIBER_TLS_ACCESSOR AllocScope* AllocScope_Current() {
    WIN32_FIBER_TLS_BARRIER();
    return t_currentScope;
}

void AllocScope_Push(AllocScope* record, AllocScope* previous, int kind) {
    std::memset(record, 0, sizeof(*record));
    for (AllocScopeState& state : record->states) state.value = -1;
    AllocScope*& current = CurrentScopeSlot();
    record->previous = current;
    current = record;
    if (AllocScopeHook hook = g_hook.load(std::memory_order_acquire))
        hook(g_hookUser, previous, record, kind);
}

void Mem_PopAllocScope(AllocScope* record) {
    CurrentScopeSlot() = record->previous;
}

WIN32_FIBER_TLS_ACCESSOR void AllocScope_SetCurrent(AllocScope* scope) {
    WIN32_FIBER_TLS_BARRIER();
    t_currentScope = scope;
}

void AllocScope_Report(AllocScope* previous, AllocScope* scope, int kind) {
    if (AllocScopeHook hook = g_hook.load(std::memory_order_acquire)) hook(g_hookUser, previous, scope, kind);
}

WIN32_FIBER_TLS_ACCESSOR void AllocScope_Resume(AllocScope* scope, int kind) {
    WIN32_FIBER_TLS_BARRIER();
    AllocScope* previous = t_currentScope;
    t_currentScope = scope;
    if (AllocScopeHook hook = g_hook.load(std::memory_order_acquire)) hook(g_hookUser, previous, scope, kind);
}

void AllocScope_SetHook(AllocScopeHook hook, void* user) {
    g_hookUser = user;
    g_hook.store(hook, std::memory_order_release);
}

FrameStackAllocator* FrameStack_Current() {
    AllocScope* scope = CurrentScopeSlot();
    return scope != nullptr ? scope->frameStack : nullptr;
}
