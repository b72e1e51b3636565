// Engine fibers, two levels deep: a thread runs one primary fiber, a primary runs secondary
// fibers; a secondary yields only to its primary, a primary only to its thread. Each fiber
// carries its own allocation scope across switches, whichever thread resumes it.
//
//   Fiber_Init(&loader, &area, &LoadSlice, this, "Loader", 128 * 1024);
//   while (!Fiber_IsFinished(&loader)) Fiber_Run(&loader); // LoadSlice calls Fiber_Yield
//   Fiber_Delete(&loader);
#pragma once

#include <cstdint>

struct AllocScope;

using sysFiberRoutine = void (*)(void* owner);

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
void Fiber_Run(sysFiber* record);
/// From a secondary back to its primary; from the primary back to the thread.
void Fiber_Yield();
/// Start routine of every engine fiber: runs the routine, marks the record finished and yields
/// for good.
void Fiber_Proc(sysFiber* record);

sysFiberContext* Fiber_GetContext();
void* Fiber_GetContextUserValue();
/// The running fiber's record, null on a thread that runs no fiber.
sysFiber* Fiber_GetCurrent();
/// Zeroes a 64-byte user-value area.
void Fiber_ClearUserArea(void* area);

inline bool Fiber_IsFinished(const sysFiber* record) {
    return record->finished != 0;
}
