/*
 * Wraps kernel semaphores and builds the light one on top, whose atomic count settles acquires and
 * releases without a system call while permits last. Each acquirer that finds none takes the count
 * one below zero and waits in the kernel, which tells a later release to pass its permit there.
 */
#include "core/threads/semaphore.h"

#include "core/threads/label.h"
#include "core/threads/spin_lock.h"
#include "shim/win32/sync.h"

void Semaphore_Init(sysSemaphore* semaphore, const char* systemName, const char* label, int32_t maximum) {
    semaphore->label[0] = '\0';
    CopyLabel(semaphore->label, label);
    semaphore->handle = win32::CreateSemaphoreA(nullptr, 0, maximum, systemName);
    if (semaphore->handle == nullptr) (void)win32::GetLastError();
}

sysSemaphore* Semaphore_Construct(sysSemaphore* semaphore, const char* systemName, const char* label,
                                  int32_t maximum) {
    Semaphore_Init(semaphore, systemName, label, maximum);
    return semaphore;
}

bool Semaphore_Release(sysSemaphore* semaphore) {
    return win32::ReleaseSemaphore(semaphore->handle, 1, nullptr) != win32::FALSE;
}

void Semaphore_Wait(sysSemaphore* semaphore) {
    win32::WaitForSingleObject(semaphore->handle, win32::INFINITE);
}

bool Semaphore_TryWait(sysSemaphore* semaphore) {
    return win32::WaitForSingleObject(semaphore->handle, 0) == win32::WAIT_OBJECT_0;
}

void Semaphore_Close(sysSemaphore* semaphore) {
    if (semaphore->handle == nullptr) return;
    win32::CloseHandle(semaphore->handle);
    semaphore->handle = nullptr;
}

void Semaphore_SetSpin(sysSemaphore* semaphore, uint32_t microseconds) {
    if (semaphore->handle != nullptr) win32::SetSemaphoreSpin(semaphore->handle, microseconds);
}

void LightSemaphore_Init(sysLightSemaphore* semaphore) {
    Semaphore_Init(&semaphore->semaphore, nullptr, "TaskManager", 9999);
    semaphore->count.store(0, std::memory_order_relaxed);
    semaphore->spinCount = kLightSemaphoreSpin;
}

int32_t LightSemaphore_SpinFor(int32_t threads, int32_t processors) {
    return processors > 2 && threads <= processors ? kLightSemaphoreSpin : 0;
}

// Every count operation is sequentially consistent: a pusher that reads banked permits and
// skips its release relies on the acquire that later takes one being ordered after its push.
void LightSemaphore_Release(sysLightSemaphore* semaphore) {
    // The old value decides: at -2 the count becomes -1 and one kernel permit goes out. An
    // acquirer that has counted itself but not yet waited still finds that permit, because the
    // kernel semaphore keeps it.
    if (semaphore->count.fetch_add(1) < 0) Semaphore_Release(&semaphore->semaphore);
}

void LightSemaphore_Acquire(sysLightSemaphore* semaphore) {
    for (int32_t i = 0; i < semaphore->spinCount; ++i) {
        int32_t count = semaphore->count.load(std::memory_order_relaxed);
        // Spinning takes only a positive count, so it never registers a waiter; a lost exchange
        // costs one turn.
        if (count > 0 && semaphore->count.compare_exchange_strong(count, count - 1)) return;
        CpuPause();
    }
    // An old value of 1 means a banked permit was taken; 0 leaves -1, committing this thread to
    // the wait below.
    if (semaphore->count.fetch_sub(1) > 0) return;
    Semaphore_Wait(&semaphore->semaphore);
}
