/*
 * Creates and frees the fibers that SwitchToFiber jumps between, and turns a thread into a fiber
 * and back. A thread converts itself first, which fills its current-fiber slot; SwitchToFiber
 * refuses to run without it. CreateFiber maps a stack and prepares a context that begins in
 * FiberEntry, so the start routine waits for the first switch. A switch updates the slot before it
 * jumps, and FiberEntry, the queries and the refusals here rely on that. The live-fiber count and
 * the one-shot failure flag are shared by all threads.
 */
#include "shim/win32/fiber.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

#if WYRM_FIBER_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace win32 {
namespace detail {

// A converted thread's record lives with the thread: converting on every run of a primary
// fiber (the spawner and loader do, once a frame) takes no allocation and no shared counter.
struct ThreadFiber {
    FiberObject fiber;
    // Stays true while another fiber runs on the thread, which the current-fiber slot alone cannot
    // tell.
    bool converted;
};
WIN32_FIBER_TLS_INLINE_SLOT(ThreadFiberSlot, ThreadFiber, "wyrm_win32_thread_fiber")
WIN32_FIBER_TLS_VARIABLE(ThreadFiberSlot) = {};

} // namespace detail

namespace {

namespace fctx = boost::context::detail;

constexpr size_t kDefaultFiberStack = 1u << 20;
// gcc names the sanitizers with macros; clang answers through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kSanitizerStackFactor = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr size_t kSanitizerStackFactor = 4;
#else
constexpr size_t kSanitizerStackFactor = 1;
#endif
#else
constexpr size_t kSanitizerStackFactor = 1;
#endif

using Fiber = detail::FiberObject;
using detail::ThreadFiberSlot;

std::atomic<size_t> g_liveFibers{0};
std::atomic<bool> g_failNextCreate{false};

Fiber*& CurrentSlot() {
    return detail::CurrentFiberSlot();
}

// Placement new on malloc reports exhaustion as null, which CreateFiber turns into an error code.
// FreeFiber has to mirror it: destructor, then free.
Fiber* NewFiber() {
    void* memory = std::malloc(sizeof(Fiber));
    if (memory == nullptr) return nullptr;
    Fiber* fiber = new (memory) Fiber;
    g_liveFibers.fetch_add(1, std::memory_order_relaxed);
    return fiber;
}

void FreeFiber(Fiber* fiber) {
    fiber->~Fiber();
    std::free(fiber);
    g_liveFibers.fetch_sub(1, std::memory_order_relaxed);
}

size_t FiberPageSize() {
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// ArriveOnFiber must come before the start routine: it stores the context of the fiber that jumped
// here, and while that context is null SwitchToFiber refuses to go back to it.
void FiberEntry(fctx::transfer_t transfer) {
    Fiber* self = CurrentSlot(); // set by the switching thread, which this fiber now runs on
    detail::ArriveOnFiber(self, transfer);
    self->start(self->parameter);
    std::fprintf(stderr, "win32 fiber: a fiber routine returned; a fiber has no thread to end\n");
    std::abort();
}

} // namespace

namespace detail {

WIN32_FIBER_TLS_VARIABLE(CurrentFiberSlot) = nullptr;

void RefuseFiberSwitch() {
    SetLastError(ERROR_INVALID_PARAMETER);
}

} // namespace detail

// Scales first and rounds up afterwards, so the result is whole pages. With 4096-byte pages and a
// factor of 1, 5000 gives (5000 + 4095) / 4096 = 2 pages, 8192 bytes; 0 gives 1048576, already a
// multiple.
size_t FiberStackSize(size_t requested) {
    size_t size = (requested == 0 ? kDefaultFiberStack : requested) * kSanitizerStackFactor;
    const size_t page = FiberPageSize();
    return (size + page - 1) / page * page;
}

size_t GetLiveFiberCount() {
    return g_liveFibers.load(std::memory_order_relaxed);
}

void InjectFiberCreateFailure() {
    g_failNextCreate.store(true, std::memory_order_relaxed);
}

void* ConvertThreadToFiber(void* parameter) {
    Fiber*& current = CurrentSlot();
    if (current != nullptr) {
        SetLastError(ERROR_ALREADY_FIBER);
        return nullptr;
    }
    // Each conversion of this thread reuses the same record, so it is reset before use: a context
    // or stack bounds from an earlier run must not carry over. Its mapping stays null, by which
    // DeleteFiber recognises it.
    detail::ThreadFiber& thread = ThreadFiberSlot();
    Fiber* fiber = &thread.fiber;
    *fiber = Fiber{};
    fiber->parameter = parameter;
#if WYRM_FIBER_TSAN
    fiber->tsanFiber = __tsan_get_current_fiber();
#endif
    thread.converted = true;
    current = fiber;
    return fiber;
}

BOOL ConvertFiberToThread() {
    detail::ThreadFiber& thread = ThreadFiberSlot();
    if (!thread.converted) {
        SetLastError(ERROR_ALREADY_THREAD);
        return FALSE;
    }
    Fiber*& current = CurrentSlot();
    // Only the thread's own record may be given back; clearing the slot under a created fiber
    // would leave that fiber unable to switch away.
    if (current != &thread.fiber) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    current = nullptr;
    thread.converted = false;
    return TRUE;
}

void* CreateFiber(size_t stackSize, LPFIBER_START_ROUTINE start, void* parameter) {
    if (start == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The exchange clears the flag as it reads it, so one injection fails one call. A null `start`
    // is refused earlier and leaves the flag set.
    if (g_failNextCreate.exchange(false, std::memory_order_relaxed)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const size_t page = FiberPageSize();
    const size_t size = FiberStackSize(stackSize);
    // One page more than the stack is mapped, for the guard. A 1 MiB stack with 4096-byte pages
    // takes 1052672 bytes: the guard at offset 0, the stack from 4096 up to `top`, where it starts
    // growing down.
    void* mapping = mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    mprotect(mapping, page, PROT_NONE); // the guard page below the stack
    Fiber* fiber = NewFiber();
    if (fiber == nullptr) {
        munmap(mapping, size + page);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    fiber->start = start;
    fiber->parameter = parameter;
    fiber->mapping = mapping;
    fiber->mappingSize = size + page;
    fiber->stackBottom = static_cast<char*>(mapping) + page;
    fiber->stackSize = size;

    void* top = static_cast<char*>(mapping) + page + size;
    fiber->context = fctx::make_fcontext(top, size, &FiberEntry);
#if WYRM_FIBER_TSAN
    fiber->tsanFiber = __tsan_create_fiber(0);
#endif
    return fiber;
}

void DeleteFiber(void* target) {
    Fiber* fiber = static_cast<Fiber*>(target);
    // A converted thread is given back by ConvertFiberToThread.
    if (fiber == nullptr || fiber == CurrentSlot() || fiber->mapping == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
#if WYRM_FIBER_ASAN
    // Frames left on the stack keep their poison; the addresses may come back in a new mapping.
    __asan_unpoison_memory_region(fiber->stackBottom, fiber->stackSize);
#endif
#if WYRM_FIBER_TSAN
    __tsan_destroy_fiber(fiber->tsanFiber);
#endif
    munmap(fiber->mapping, fiber->mappingSize);
    FreeFiber(fiber);
}

void* GetCurrentFiber() {
    return CurrentSlot();
}

void* GetFiberData() {
    Fiber* fiber = CurrentSlot();
    return fiber != nullptr ? fiber->parameter : nullptr;
}

BOOL IsThreadAFiber() {
    return CurrentSlot() != nullptr ? TRUE : FALSE;
}

} // namespace win32
