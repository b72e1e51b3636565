// Kernel-object handles: close, wait, duplicate. Threads, semaphores, events, mutexes and
// waitable timers are all objects behind a HANDLE, waited on with WaitForSingleObject.
#pragma once

#include "shim/win32/types.h"

#include <atomic>
#include <cstddef>
#include <new>
#include <utility>

namespace win32 {

/// Drops one reference to the object; FALSE with ERROR_INVALID_HANDLE for a handle that is
/// not an object of this layer.
BOOL CloseHandle(HANDLE handle);

/// Waits until the object is signalled or `milliseconds` pass (INFINITE: no time-out).
/// Returns WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED (with the last error set).
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

constexpr DWORD DUPLICATE_SAME_ACCESS = 2;

/// Only same-process duplication is offered. Duplicating the current-thread pseudo handle
/// gives a real handle of the calling thread.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD access,
                     BOOL inherit, DWORD options);

/// Number of objects of this layer that are alive (for tests and leak checks).
size_t GetLiveObjectCount();

/// Makes the next `count` objects find no room in the registry, as when memory runs out, so
/// that tests reach the creators' failure paths. Any thread.
void InjectHandleRegistryFailure(int count);

namespace detail {

enum class ObjectKind : uint32_t { Thread, Semaphore, Event, Mutex, Timer };

// Base of every object. A handle is a pointer to one; the layer keeps a registry of live
// objects so that a handle that is not (or no longer) an object is refused, not followed.
class Object {
public:
    explicit Object(ObjectKind kind);
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    ObjectKind Kind() const { return kind_; }
    /// False when the registry had no room for it: no handle may name it.
    bool Registered() const { return registered_; }
    void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    /// Drops one reference without deleting; true when it was the last.
    bool DropRef();

    // Waits for the signalled state; `milliseconds` may be INFINITE.
    virtual DWORD Wait(DWORD milliseconds) = 0;

private:
    friend Object* AcquireObject(HANDLE handle);
    ObjectKind kind_;
    std::atomic<int32_t> refs_{1};
    bool registered_ = false;
};

/// `new T(args...)` for a creator: null with ERROR_NOT_ENOUGH_MEMORY, as a failed creation
/// reports it, when there is no memory for the object or for its place in the registry.
template <class T, class... Args> T* NewObject(Args&&... args) {
    T* object = new (std::nothrow) T(std::forward<Args>(args)...);
    if (object != nullptr && object->Registered()) return object;
    delete object;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

/// The live object behind a handle with one more reference, or null (last error
/// ERROR_INVALID_HANDLE). The current-thread pseudo handle gives the calling thread.
Object* AcquireObject(HANDLE handle);

/// A counted reference to the object of one kind behind a handle; empty when the handle is
/// not a live object of that kind.
template <class T> class Ref {
public:
    Ref(HANDLE handle, ObjectKind kind) : object_(AcquireObject(handle)) {
        if (object_ != nullptr && object_->Kind() != kind) {
            object_->Release();
            object_ = nullptr;
            SetLastError(ERROR_INVALID_HANDLE);
        }
    }
    ~Ref() {
        if (object_ != nullptr) object_->Release();
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    explicit operator bool() const { return object_ != nullptr; }
    T* operator->() const { return static_cast<T*>(object_); }
    T* get() const { return static_cast<T*>(object_); }

private:
    Object* object_;
};

inline HANDLE ToHandle(Object* object) {
    return object;
}

} // namespace detail
} // namespace win32
