// Fibers with their Windows meanings over Boost.Context: convert a thread, create with a stack
// size, switch, delete, fiber data. A fiber may be switched to from any thread while it is not
// running; the layer keeps no thread-local state across a switch.
#pragma once

#include "shim/win32/types.h"

#include <cstddef>

namespace win32 {

constexpr DWORD ERROR_ALREADY_FIBER = 1280;
constexpr DWORD ERROR_ALREADY_THREAD = 1281;

using LPFIBER_START_ROUTINE = void (*)(void* parameter);

/// Makes the calling thread a fiber and returns it; null with ERROR_ALREADY_FIBER when the
/// thread already runs a fiber.
void* ConvertThreadToFiber(void* parameter);
/// Frees the fiber that ConvertThreadToFiber made. FALSE with ERROR_ALREADY_THREAD when the
/// thread is no fiber, or ERROR_INVALID_PARAMETER while another fiber runs on it.
BOOL ConvertFiberToThread();

/// A suspended fiber that starts in `start(parameter)` when first switched to. `stackSize` 0
/// takes the default (1 MiB); see FiberStackSize. The routine must never return (a fiber has
/// no thread to end: the layer stops the process). Null with ERROR_NOT_ENOUGH_MEMORY.
void* CreateFiber(size_t stackSize, LPFIBER_START_ROUTINE start, void* parameter);
/// Saves the running fiber and runs `fiber` on the calling thread. The calling thread must run
/// a fiber, and `fiber` must not be running anywhere.
void SwitchToFiber(void* fiber);
/// Frees a fiber that is not running, without unwinding its stack. The running fiber is
/// refused (ERROR_INVALID_PARAMETER: Windows would end the thread), and so is a converted
/// thread, which ConvertFiberToThread gives back.
void DeleteFiber(void* fiber);

/// The fiber running on the calling thread, null on a plain thread.
void* GetCurrentFiber();
/// The parameter the running fiber was created (or converted) with.
void* GetFiberData();
BOOL IsThreadAFiber();

/// The stack the layer really gives for `requested` bytes: page-rounded, four times larger
/// under sanitizers. A guard page below it faults on overflow.
size_t FiberStackSize(size_t requested);
/// Fibers alive (created or converted, not yet deleted), for leak checks.
size_t GetLiveFiberCount();
/// Makes the next CreateFiber fail, so tests can reach the engine's failure path.
void InjectFiberCreateFailure();

} // namespace win32
