// Shared inside the layer: its lock, its call log and the allocator over the program's hooks.
#pragma once

#include "shim/soundkit/soundkit.h"

#include <cstddef>
#include <mutex>
#include <new>

namespace soundkit::detail {

/// Guards every table of the kit. Callbacks into the program run without it.
std::recursive_mutex& KitLock();
void LogCall(const char* name);

/// Charged to `pool`; null when the pool or the hooks cannot give it.
void* Allocate(PoolId pool, size_t bytes);
void Release(PoolId pool, void* address, size_t bytes);
/// Fatal for the allocator below: the kit's tables cannot run short silently.
[[noreturn]] void OutOfMemory(PoolId pool, size_t bytes);

/// The pool the engine's tables are charged to (its default pool while initialised).
PoolId EnginePool();

template <class T> struct KitAllocator {
    using value_type = T;
    KitAllocator() = default;
    template <class U> KitAllocator(const KitAllocator<U>&) {}
    T* allocate(size_t n) {
        void* p = Allocate(EnginePool(), n * sizeof(T));
        if (p == nullptr) OutOfMemory(EnginePool(), n * sizeof(T));
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) { Release(EnginePool(), p, n * sizeof(T)); }
    template <class U> bool operator==(const KitAllocator<U>&) const { return true; }
};

} // namespace soundkit::detail

namespace soundkit::detail {

/// A read the IO thread serves: resolve, open, read, close. With `buffer` null the whole file
/// is read into a block charged to the engine's pool, handed to `done` (which then owns it).
struct StreamRequest {
    uint32_t fileId = 0;
    bool languageSpecific = false;
    uint64_t offset = 0;
    uint32_t bytes = 0;
    void* buffer = nullptr;
    void (*done)(StreamRequest& request, Result result, void* data, size_t bytes) = nullptr;
    void* cookie = nullptr;
    void* userSize = nullptr;
    int64_t fileSize = 0;
};
/// False when there is no stream manager or its queue is full.
bool QueueStream(const StreamRequest& request);
/// Largest streamed file the kit reads whole.
constexpr int64_t kMaxStreamedFile = 64 << 20;

} // namespace soundkit::detail

namespace soundkit::detail {
void RecordStreamSettings(const StreamMgrSettings& settings);
void RecordDevice(const DeviceSettings& settings);
} // namespace soundkit::detail

#include <cstddef>
#include <cstdlib>
#include <utility>
#include <vector>

namespace soundkit::detail {

/// The kit's own bookkeeping (logs for tests) lives in plain process memory: never in the
/// program's heaps, whichever is current when a call comes in.
template <class T> struct MallocAllocator {
    using value_type = T;
    MallocAllocator() = default;
    template <class U> MallocAllocator(const MallocAllocator<U>&) {}
    T* allocate(size_t n) {
        void* p = std::malloc(n * sizeof(T));
        if (p == nullptr) OutOfMemory(kInvalidPool, n * sizeof(T));
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { std::free(p); }
    template <class U> bool operator==(const MallocAllocator<U>&) const { return true; }
};
template <class T> using MVec = std::vector<T, MallocAllocator<T>>;

/// The call logs keep the latest calls only: an emitter updated every frame would otherwise add
/// millions of entries an hour. At the limit the older half goes.
constexpr size_t kLogLimit = 4096;
template <class T, class A, class U> void LogPush(std::vector<T, A>& log, U&& entry) {
    if (log.size() >= kLogLimit) log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(kLogLimit / 2));
    log.push_back(std::forward<U>(entry));
}

} // namespace soundkit::detail
