// Engine fibers, two levels deep: a thread runs one primary fiber, a primary runs secondary
// fibers; a secondary yields only to its primary, a primary only to its thread. Each fiber
// carries its own allocation scope across switches, whichever thread resumes it.
//
//   Fiber_Init(&loader, &area, &LoadSlice, this, "Loader", 128 * 1024);
//   while (!Fiber_IsFinished(&loader)) Fiber_Run(&loader); // LoadSlice calls Fiber_Yield
//   Fiber_Delete(&loader);
#pragma once

#include "core/memory/alloc_scope.h"
#include "shim/win32/fiber.h"

#include <cstdint>

using sysFiberRoutine = void (*)(void* owner);

// On a function whose body switches fibers: keeps it whole. GCC would split off its early exits
// and call the rest, and each call level around a switch costs a mispredicted return.
#if defined(__clang__)
#define FIBER_SWITCHING_FUNCTION
#else
#define FIBER_SWITCHING_FUNCTION __attribute__((noipa))
#endif

constexpr int kFiberNameSize = 32; // at most 31 characters are kept

/// A fiber's record (512 bytes; a record's slot in an array is its offset / 512). Its owner
/// keeps it; only the thread running the fiber writes it.
struct sysFiber {
    void* handle; // the system fiber, null until created
    void* owner;
    sysFiberRoutine routine;
    void* userValue;
    AllocScope* savedScope; // the scope it had when last switched out
    uint8_t running;
    uint8_t finished;
    char name[kFiberNameSize];
    uint8_t reserved[512 - 42 - kFiberNameSize];
};
static_assert(sizeof(sysFiber) == 512);

/// Exists while a thread runs fibers, on the stack of the Fiber_Run that entered the primary.
struct sysFiberContext {
    void* userValue;
    sysFiber* primary;
    sysFiber* current; // null once the primary has yielded to the thread
    void* threadFiber;
};

/// Clears the record from the saved scope on, stores owner, routine, user value and name, and
/// creates the system fiber. A failed creation leaves the handle null. Returns the record.
sysFiber* Fiber_Init(sysFiber* record, void* userValue, sysFiberRoutine routine, void* owner,
                     const char* name, uint32_t stackSize);
/// Fiber_Init without clearing; returns the handle.
void* Fiber_Create(sysFiber* record, void* userValue, sysFiberRoutine routine, void* owner, const char* name,
                   uint32_t stackSize);
/// Zeroes all 512 bytes.
void Fiber_Clear(sysFiber* record);
/// Deletes the system fiber when there is one. The fiber must not be running.
void Fiber_Delete(sysFiber* record);

/// Runs the fiber until it yields or finishes: from a plain thread it becomes the thread's
/// primary; from a primary it runs as a secondary. A finished fiber is refused (assertion).
inline void Fiber_Run(sysFiber* record);
/// From a secondary back to its primary; from the primary back to the thread.
inline void Fiber_Yield();
/// Fiber_Run and Fiber_Yield in full: every case the inline switches below leave to them.
void Fiber_RunSlow(sysFiber* record);
void Fiber_YieldSlow();
/// Start routine of every engine fiber: runs the routine, marks the record finished and yields
/// for good.
void Fiber_Proc(sysFiber* record);

/// The thread's fiber-context slot, read afresh at each call: a fiber may resume on another
/// thread.
WIN32_FIBER_TLS_INLINE_SLOT(Fiber_ContextSlot, sysFiberContext*, "wyrm_fiber_context")
inline sysFiberContext* Fiber_GetContext() {
    return Fiber_ContextSlot();
}
void* Fiber_GetContextUserValue();
/// The running fiber's record, null on a thread that runs no fiber.
inline sysFiber* Fiber_GetCurrent() {
    sysFiberContext* context = Fiber_GetContext();
    return context != nullptr ? context->current : nullptr;
}
/// Zeroes a 64-byte user-value area.
void Fiber_ClearUserArea(void* area);

inline bool Fiber_IsFinished(const sysFiber* record) {
    return record->finished != 0;
}

// The switches, inline: a switch returns into another call chain, and every call level left
// between the loop and the jump costs a mispredicted return on each side. A primary run from a
// plain thread (the spawner's and loader's once-a-frame slice) takes this path too.
inline void Fiber_Run(sysFiber* target) {
    sysFiberContext* context = Fiber_GetContext();
    if (target->handle == nullptr || target->finished != 0) {
        Fiber_RunSlow(target);
        return;
    }
    if (context == nullptr) {
        sysFiberContext entered{target->userValue, target, target, nullptr};
        AllocScope* remembered = AllocScope_Current();
        entered.threadFiber = win32::ConvertThreadToFiber(nullptr);
        if (entered.threadFiber == nullptr) {
            Fiber_RunSlow(target); // reports the refusal
            return;
        }
        Fiber_ContextSlot() = &entered;
        win32::SwitchToFiber(target->handle);
        Fiber_ContextSlot() = nullptr;
        AllocScope_SetCurrent(remembered);
        win32::ConvertFiberToThread();
        return;
    }
    if (context->current == context->primary) {
        sysFiber* primary = context->primary;
        primary->savedScope = AllocScope_Current();
        context->current = target;
        win32::SwitchToFiber(target->handle);
        AllocScope_SetCurrent(primary->savedScope);
        return;
    }
    Fiber_RunSlow(target);
}

inline void Fiber_Yield() {
    sysFiberContext* context = Fiber_GetContext();
    sysFiber* self = context != nullptr ? context->current : nullptr;
    if (self == nullptr) {
        Fiber_YieldSlow();
        return;
    }
    self->savedScope = AllocScope_Current();
    // From here this fiber may be on another thread: `context` is not read again.
    if (self == context->primary) {
        context->current = nullptr;
        win32::SwitchToFiber(context->threadFiber);
        AllocScope_SetCurrent(self->savedScope);
        return;
    }
    context->current = context->primary;
    win32::SwitchToFiber(context->primary->handle);
    AllocScope_Resume(self->savedScope, kAllocScopeKindResume);
}
