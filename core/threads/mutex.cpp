/*
 * Thin calls over one kernel mutex: each lock waits on the handle that creation stored, and
 * closing nulls it so that a second close does nothing.
 */
#include "core/threads/mutex.h"

#include "shim/win32/sync.h"

void Mutex_Create(sysMutex* mutex) {
    mutex->label[0] = '\0';
    mutex->handle = win32::CreateMutexA(nullptr, win32::FALSE, nullptr);
    if (mutex->handle == nullptr) (void)win32::GetLastError();
}

void Mutex_Lock(sysMutex* mutex) {
    win32::WaitForSingleObject(mutex->handle, win32::INFINITE);
}

bool Mutex_TryLock(sysMutex* mutex) {
    // A zero timeout only polls; the owning thread succeeds again and owes one more unlock.
    return win32::WaitForSingleObject(mutex->handle, 0) == win32::WAIT_OBJECT_0;
}

uint32_t Mutex_Unlock(sysMutex* mutex) {
    win32::BOOL result = win32::ReleaseMutex(mutex->handle);
    return result != win32::FALSE ? static_cast<uint32_t>(result) : win32::GetLastError();
}

void Mutex_Close(sysMutex* mutex) {
    if (mutex->handle == nullptr) return;
    win32::CloseHandle(mutex->handle);
    mutex->handle = nullptr;
}
