// Fibers with their Windows meanings over Boost.Context: convert a thread, create with a stack
// size, switch, delete, fiber data. A fiber may be switched to from any thread while it is not
// running; the layer keeps no thread-local state across a switch.
#pragma once

#include "shim/win32/fiber_tls.h"
#include "shim/win32/types.h"

// The fcontext layer of Boost.Context (the one its fiber class is built on): one jump per switch
// that carries a pointer, which is all a symmetric switch needs.
#include <boost/context/detail/fcontext.hpp>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define WYRM_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WYRM_FIBER_ASAN 1
#endif
#endif
#ifndef WYRM_FIBER_ASAN
#define WYRM_FIBER_ASAN 0
#endif
#if WYRM_FIBER_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

#if defined(__SANITIZE_THREAD__)
#define WYRM_FIBER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define WYRM_FIBER_TSAN 1
#endif
#endif
#ifndef WYRM_FIBER_TSAN
#define WYRM_FIBER_TSAN 0
#endif
#if WYRM_FIBER_TSAN
#include <sanitizer/tsan_interface.h>
#endif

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
/// a fiber, and `fiber` must not be running anywhere. Inline: a call level around the jump
/// costs a mispredicted return on every switch.
inline void SwitchToFiber(void* fiber);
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
/// Fibers created and not yet deleted, for leak checks (a converted thread holds no memory and
/// is not counted).
size_t GetLiveFiberCount();
/// Makes the next CreateFiber fail, so tests can reach the engine's failure path.
void InjectFiberCreateFailure();

namespace detail {

struct FiberObject {
    boost::context::detail::fcontext_t context = nullptr; // saved context; null while running
    LPFIBER_START_ROUTINE start = nullptr;
    void* parameter = nullptr;
    void* mapping = nullptr; // stack and guard page; null for a converted thread
    size_t mappingSize = 0;
    // Sanitizer bookkeeping: the stack's bounds (a converted thread's are learnt on its first
    // switch away) and the fake stack saved while switched out.
    const void* stackBottom = nullptr;
    size_t stackSize = 0;
    void* fakeStack = nullptr;
    void* tsanFiber = nullptr; // ThreadSanitizer's own record of the fiber
};

/// The calling thread's running fiber, read afresh at each call: code resumed on another thread
/// must read that thread's slot.
WIN32_FIBER_TLS_INLINE_SLOT(CurrentFiberSlot, FiberObject*, "wyrm_win32_current_fiber")
void RefuseFiberSwitch();

/// Runs first thing on a fiber after each switch into it: the fiber that jumped here stores its
/// context, so that it can be resumed later, possibly from another thread.
inline void ArriveOnFiber(FiberObject* self, boost::context::detail::transfer_t transfer) {
    auto* previous = static_cast<FiberObject*>(transfer.data);
#if WYRM_FIBER_ASAN
    const void* bottom = nullptr;
    size_t size = 0;
    __sanitizer_finish_switch_fiber(self->fakeStack, &bottom, &size);
    if (previous->stackBottom == nullptr) {
        previous->stackBottom = bottom;
        previous->stackSize = size;
    }
#else
    (void)self;
#endif
    previous->context = transfer.fctx;
}

} // namespace detail

inline void SwitchToFiber(void* fiber) {
    auto* to = static_cast<detail::FiberObject*>(fiber);
    detail::FiberObject*& current = detail::CurrentFiberSlot();
    detail::FiberObject* from = current;
    if (from == nullptr || to == nullptr || to == from || to->context == nullptr) {
        detail::RefuseFiberSwitch();
        return;
    }
    current = to;
    boost::context::detail::fcontext_t next = to->context;
    to->context = nullptr; // running
#if WYRM_FIBER_ASAN
    __sanitizer_start_switch_fiber(&from->fakeStack, to->stackBottom, to->stackSize);
#endif
#if WYRM_FIBER_TSAN
    // The switch orders what the fiber did before it with what it does after, on any thread.
    __tsan_switch_to_fiber(to->tsanFiber, 0);
#endif
    // Back here when something switches to `from` again, possibly on another thread: only
    // locals are read from now on.
    detail::ArriveOnFiber(from, boost::context::detail::jump_fcontext(next, from));
}

} // namespace win32
