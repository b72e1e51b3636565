/*
 * Creates fibers and switches between a thread, its primary fiber and the primary's secondaries. A
 * run from a plain thread puts a context on that thread's stack and publishes it in the slot;
 * nested runs and yields find their way through it. Whoever switches away first records its
 * allocation scope and puts it back once control returns. The context's current field is updated
 * before a switch, so the side that wakes up sees the right state.
 */
#include "core/threads/fiber.h"

#include "core/memory/alloc_scope.h"
#include "core/system/assert.h"
#include "shim/win32/fiber.h"

#include <cstddef>
#include <cstring>

WIN32_FIBER_TLS_VARIABLE(Fiber_ContextSlot) = nullptr;

namespace {

sysFiberContext*& ContextSlot() {
    return Fiber_ContextSlot();
}

void FiberStart(void* parameter) {
    Fiber_Proc(static_cast<sysFiber*>(parameter));
}

} // namespace

sysFiber* Fiber_Init(sysFiber* record, void* userValue, sysFiberRoutine routine, void* owner,
                     const char* name, uint32_t stackSize) {
    record->handle = nullptr;
    // Only the part from savedScope on is zeroed; the fields before it are the handle, set above,
    // and the three that Fiber_Create stores.
    constexpr size_t kFrom = offsetof(sysFiber, savedScope);
    std::memset(reinterpret_cast<char*>(record) + kFrom, 0, sizeof(sysFiber) - kFrom);
    Fiber_Create(record, userValue, routine, owner, name, stackSize);
    return record;
}

void* Fiber_Create(sysFiber* record, void* userValue, sysFiberRoutine routine, void* owner, const char* name,
                   uint32_t stackSize) {
    record->owner = owner;
    record->routine = routine;
    record->userValue = userValue;
    size_t length = name != nullptr ? strnlen(name, kFiberNameSize - 1) : 0;
    if (length > 0) std::memcpy(record->name, name, length);
    record->name[length] = '\0';
    // The system fiber keeps the record's address as its start parameter, so the record must not
    // move while the fiber exists.
    record->handle = win32::CreateFiber(stackSize, &FiberStart, record);
    return record->handle;
}

void Fiber_Clear(sysFiber* record) {
    std::memset(record, 0, sizeof(*record));
}

void Fiber_Delete(sysFiber* record) {
    if (record->handle == nullptr) return;
    win32::DeleteFiber(record->handle);
    // With the handle null, a second delete does nothing and a later run is refused.
    record->handle = nullptr;
}

void Fiber_RunSlow(sysFiber* target) {
    TB_ASSERT(target->handle != nullptr && target->finished == 0, "fiber \"%s\" cannot run (%s)",
              target->name, target->handle == nullptr ? "not created" : "finished");
    if (target->handle == nullptr || target->finished != 0) return;

    if (sysFiberContext* context = ContextSlot()) {
        sysFiber* primary = context->primary;
        TB_ASSERT(context->current == primary, "only a primary fiber runs other fibers");
        // The primary's scope goes into its record because the target changes the current scope
        // while it runs.
        primary->savedScope = AllocScope_Current();
        context->current = target;
        win32::SwitchToFiber(target->handle);
        AllocScope_SetCurrent(primary->savedScope);
        return;
    }

    // A plain thread: the target becomes its primary for as long as it runs.
    sysFiberContext context{target->userValue, target, target, nullptr};
    AllocScope* remembered = AllocScope_Current();
    context.threadFiber = win32::ConvertThreadToFiber(nullptr);
    TB_ASSERT(context.threadFiber != nullptr, "the thread cannot become a fiber");
    if (context.threadFiber == nullptr) return;
    // The slot is set only after the conversion succeeded and before the switch, since the
    // target's yield needs threadFiber to get back here.
    ContextSlot() = &context;
    win32::SwitchToFiber(target->handle);
    // The context lives in this call's stack frame, so the slot must be emptied before returning.
    ContextSlot() = nullptr;
    AllocScope_SetCurrent(remembered);
    win32::ConvertFiberToThread();
}

void Fiber_YieldSlow() {
    sysFiberContext* context = ContextSlot();
    TB_ASSERT(context != nullptr && context->current != nullptr, "Fiber_Yield outside a fiber");
    if (context == nullptr || context->current == nullptr) return;
    sysFiber* self = context->current;
    self->savedScope = AllocScope_Current();
    // After each switch below this fiber may be on another thread: `context` is not read again.
    if (self == context->primary) {
        context->current = nullptr;
        win32::SwitchToFiber(context->threadFiber);
        AllocScope_SetCurrent(self->savedScope);
        return;
    }
    // Set before the switch: the primary wakes inside its run call and may start another secondary
    // at once, which requires current to equal primary.
    context->current = context->primary;
    win32::SwitchToFiber(context->primary->handle);
    AllocScope_Resume(self->savedScope, kAllocScopeKindResume);
}

void Fiber_Proc(sysFiber* record) {
    // Stays 1 while the fiber is merely switched out by a yield; it drops to 0 when the routine
    // returns.
    record->running = 1;
    AllocScope_SetCurrent(nullptr); // a fiber starts without a scope; its routine pushes its own
    record->routine(record->owner);
    const uint8_t state[2] = {0, 1}; // running 0 and finished 1, in one store
    // Copies two bytes starting at running, which relies on finished being the very next field.
    std::memcpy(&record->running, state, sizeof(state));
    // A fiber's start routine must not return, as that would end the thread running it, so a
    // finished fiber yields forever.
    for (;;) {
        Fiber_Yield();
        TB_ASSERT(false, "finished fiber \"%s\" was resumed", record->name);
    }
}

void* Fiber_GetContextUserValue() {
    sysFiberContext* context = ContextSlot();
    // This is the value copied from the primary when the thread entered it; a secondary calling
    // here gets its primary's value, not its own.
    return context != nullptr ? context->userValue : nullptr;
}

void Fiber_ClearUserArea(void* area) {
    std::memset(area, 0, 64);
}
