// Labelled system mutexes: owned and recursive.
#pragma once

#include "shim/win32/handle.h"

struct sysMutex {
    win32::HANDLE handle;
    char label[56];
};

/// Clears the label and creates an unnamed mutex that nobody owns. A failure leaves the
/// handle null.
void Mutex_Create(sysMutex* mutex);
void Mutex_Lock(sysMutex* mutex);
bool Mutex_TryLock(sysMutex* mutex);
/// The system result (nonzero on success), or the last error when the release failed.
uint32_t Mutex_Unlock(sysMutex* mutex);
void Mutex_Close(sysMutex* mutex);
