#include "shim/win32/handle.h"

#include "shim/win32/process_allocator.h"
#include "shim/win32/thread.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_set>

namespace win32 {
namespace {

/// The registry lives as long as the process: its storage comes from the C library, never from
/// whatever heap the program has pushed on the thread that happens to grow it.
template <class T> struct SystemAllocator {
    using value_type = T;
    SystemAllocator() = default;
    template <class U> SystemAllocator(const SystemAllocator<U>&) {}
    T* allocate(size_t count) {
        if (void* block = std::malloc(count * sizeof(T))) return static_cast<T*>(block);
        throw std::bad_alloc();
    }
    void deallocate(T* block, size_t) { std::free(block); }
    template <class U> bool operator==(const SystemAllocator<U>&) const { return true; }
};

struct Registry {
    // Every wait and release looks its handle up here, and only making and freeing objects
    // changes the set: lookups share the lock, so threads waking and sleeping at once on the
    // same semaphore do not queue for it.
    std::shared_mutex mutex;
    std::unordered_set<const detail::Object*, std::hash<const detail::Object*>,
                       std::equal_to<const detail::Object*>, SystemAllocator<const detail::Object*>>
        live;
};

Registry& TheRegistry() {
    // Never destroyed: threads may outlive statics.
    return win32::ProcessStatic<Registry>();
}

std::atomic<int> g_injectedRegistryFailures{0};

bool TakeInjectedRegistryFailure() {
    int left = g_injectedRegistryFailures.load(std::memory_order_relaxed);
    while (left > 0)
        if (g_injectedRegistryFailures.compare_exchange_weak(left, left - 1, std::memory_order_relaxed))
            return true;
    return false;
}

thread_local DWORD t_lastError = ERROR_SUCCESS;

} // namespace

DWORD GetLastError() {
    return t_lastError;
}
void SetLastError(DWORD error) {
    t_lastError = error;
}

namespace detail {

Object::Object(ObjectKind kind) : kind_(kind) {
    if (TakeInjectedRegistryFailure()) return;
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    try {
        registry.live.insert(this);
        registered_ = true;
    } catch (const std::bad_alloc&) {
        // Left unregistered: the creator reports the failure.
    }
}

Object::~Object() = default;

bool Object::DropRef() {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.live.erase(this);
    return true;
}

void Object::Release() {
    if (DropRef()) delete this;
}

Object* AcquireObject(HANDLE handle) {
    if (handle == GetCurrentThread()) {
        Object* self = CurrentThreadObject();
        self->AddRef();
        return self;
    }
    Registry& registry = TheRegistry();
    std::shared_lock lock(registry.mutex);
    auto* object = static_cast<Object*>(handle);
    if (handle != nullptr && registry.live.count(object) != 0) {
        // Only revive nothing: an object whose last reference is being dropped is gone.
        int32_t refs = object->refs_.load(std::memory_order_relaxed);
        while (refs > 0) {
            if (object->refs_.compare_exchange_weak(refs, refs + 1, std::memory_order_acq_rel)) return object;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

} // namespace detail

BOOL CloseHandle(HANDLE handle) {
    // Closing a pseudo handle does nothing, as on Windows.
    if (handle == GetCurrentThread() || handle == GetCurrentProcess()) return TRUE;
    detail::Object* object = detail::AcquireObject(handle);
    if (object == nullptr) return FALSE;
    object->Release();
    object->Release();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    // The reference keeps the object alive for the wait even if another thread closes it.
    detail::Object* object = detail::AcquireObject(handle);
    if (object == nullptr) return WAIT_FAILED;
    DWORD result = object->Wait(milliseconds);
    object->Release();
    return result;
}

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD, BOOL,
                     DWORD) {
    if (sourceProcess != GetCurrentProcess() || targetProcess != GetCurrentProcess() || target == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    detail::Object* object = detail::AcquireObject(source);
    if (object == nullptr) return FALSE;
    *target = detail::ToHandle(object); // the new handle owns the reference just taken
    return TRUE;
}

void InjectHandleRegistryFailure(int count) {
    g_injectedRegistryFailures.store(count, std::memory_order_relaxed);
}

size_t GetLiveObjectCount() {
    Registry& registry = TheRegistry();
    std::shared_lock lock(registry.mutex);
    return registry.live.size();
}

} // namespace win32
