#include "shim/win32/fiber.h"

#include <boost/context/fiber.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define WYRM_FIBER_ASAN 1
#else
#define WYRM_FIBER_ASAN 0
#endif

namespace win32 {
namespace {

namespace bctx = boost::context;

constexpr size_t kDefaultFiberStack = 1u << 20;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kSanitizerStackFactor = 4;
#else
constexpr size_t kSanitizerStackFactor = 1;
#endif

struct Fiber {
    // Never destroyed: a suspended continuation's destructor would unwind its stack, where
    // Windows frees a deleted fiber's stack as it is.
    union {
        bctx::fiber continuation; // empty while the fiber runs
    };
    LPFIBER_START_ROUTINE start = nullptr;
    void* parameter = nullptr;
    void* mapping = nullptr; // stack and guard page; null for a converted thread
    size_t mappingSize = 0;
    // Sanitizer bookkeeping: the stack's bounds (a converted thread's are learnt on its first
    // switch away) and the fake stack saved while switched out.
    const void* stackBottom = nullptr;
    size_t stackSize = 0;
    void* fakeStack = nullptr;

    Fiber() {}
    ~Fiber() {}
};

// The stacks are the layer's own mappings, given to Boost.Context as preallocated; a fiber
// never ends, so nothing is ever handed back through the allocator.
struct PreallocatedStack {
    bctx::stack_context allocate() { std::abort(); }
    void deallocate(bctx::stack_context&) noexcept {}
};

thread_local Fiber* t_current = nullptr;
thread_local Fiber* t_threadFiber = nullptr;
std::atomic<size_t> g_liveFibers{0};
std::atomic<bool> g_failNextCreate{false};

// Not inlined and not analysed: code resumed on another thread must read that thread's slots.
__attribute__((noinline, noipa)) Fiber*& CurrentSlot() {
    return t_current;
}
__attribute__((noinline, noipa)) Fiber*& ThreadFiberSlot() {
    return t_threadFiber;
}

Fiber* NewFiber() {
    void* memory = std::malloc(sizeof(Fiber));
    if (memory == nullptr) return nullptr;
    Fiber* fiber = new (memory) Fiber;
    new (&fiber->continuation) bctx::fiber();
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

struct FiberEntry {
    Fiber* self;
    bctx::fiber operator()(bctx::fiber&&) const {
        self->start(self->parameter);
        std::fprintf(stderr, "win32 fiber: a fiber routine returned; a fiber has no thread to end\n");
        std::abort();
    }
};

} // namespace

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
    if (CurrentSlot() != nullptr) {
        SetLastError(ERROR_ALREADY_FIBER);
        return nullptr;
    }
    Fiber* fiber = NewFiber();
    if (fiber == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    fiber->parameter = parameter;
    CurrentSlot() = fiber;
    ThreadFiberSlot() = fiber;
    return fiber;
}

BOOL ConvertFiberToThread() {
    Fiber* thread = ThreadFiberSlot();
    if (thread == nullptr) {
        SetLastError(ERROR_ALREADY_THREAD);
        return FALSE;
    }
    if (CurrentSlot() != thread) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CurrentSlot() = nullptr;
    ThreadFiberSlot() = nullptr;
    FreeFiber(thread);
    return TRUE;
}

void* CreateFiber(size_t stackSize, LPFIBER_START_ROUTINE start, void* parameter) {
    if (start == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (g_failNextCreate.exchange(false, std::memory_order_relaxed)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const size_t page = FiberPageSize();
    const size_t size = FiberStackSize(stackSize);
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
    bctx::stack_context stack;
    stack.size = size;
    stack.sp = top;
    fiber->continuation = bctx::fiber(std::allocator_arg, bctx::preallocated(top, size, stack),
                                      PreallocatedStack{}, FiberEntry{fiber});
    return fiber;
}

void SwitchToFiber(void* target) {
    Fiber* to = static_cast<Fiber*>(target);
    Fiber*& current = CurrentSlot();
    Fiber* from = current;
    if (from == nullptr || to == nullptr || to == from || !to->continuation) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return;
    }
    current = to;
#if WYRM_FIBER_ASAN
    __sanitizer_start_switch_fiber(&from->fakeStack, to->stackBottom, to->stackSize);
#endif
    // The target stores this fiber's continuation first thing, on its own stack: when this
    // call returns, possibly on another thread, nothing here is read again.
    std::move(to->continuation).resume_with([from, to](bctx::fiber&& caller) {
        from->continuation = std::move(caller);
#if WYRM_FIBER_ASAN
        const void* bottom = nullptr;
        size_t size = 0;
        __sanitizer_finish_switch_fiber(to->fakeStack, &bottom, &size);
        if (from->stackBottom == nullptr) {
            from->stackBottom = bottom;
            from->stackSize = size;
        }
#else
        (void)to;
#endif
        return bctx::fiber();
    });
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
