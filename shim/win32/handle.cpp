#include "shim/win32/handle.h"

#include "shim/win32/thread.h"

#include <mutex>
#include <unordered_set>

namespace win32 {
namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_set<const detail::Object*> live;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry; // never destroyed: threads may outlive statics
    return *registry;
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
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.live.insert(this);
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
    std::lock_guard lock(registry.mutex);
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

size_t GetLiveObjectCount() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.live.size();
}

} // namespace win32
