// Labelled semaphores, and the light semaphore that banks permits in an atomic count so that
// an acquire after a release needs no system call.
#pragma once

#include "shim/win32/handle.h"

#include <atomic>

struct sysSemaphore {
    win32::HANDLE handle;
    char label[56];
};

/// count = permits released and not yet taken, minus threads asleep on the semaphore.
struct sysLightSemaphore {
    sysSemaphore semaphore;
    std::atomic<int32_t> count;
    int32_t spinCount;
};

/// Creates the system semaphore with count 0 and the given maximum. A failure is not handled:
/// the handle stays null.
void Semaphore_Init(sysSemaphore* semaphore, const char* systemName, const char* label, int32_t maximum);
sysSemaphore* Semaphore_Construct(sysSemaphore* semaphore, const char* systemName, const char* label,
                                  int32_t maximum);
bool Semaphore_Release(sysSemaphore* semaphore);
void Semaphore_Wait(sysSemaphore* semaphore);
/// Takes a permit if one is there; never sleeps.
bool Semaphore_TryWait(sysSemaphore* semaphore);
void Semaphore_Close(sysSemaphore* semaphore);
/// A wait that finds no permit watches for one this long before it sleeps in the kernel.
void Semaphore_SetSpin(sysSemaphore* semaphore, uint32_t microseconds);

/// Label "TaskManager", maximum 9999, count 0, spin count kLightSemaphoreSpin.
void LightSemaphore_Init(sysLightSemaphore* semaphore);
constexpr int32_t kLightSemaphoreSpin = 4000;
/// The spin count for a semaphore whose waiters are among `threads` threads that may run at once
/// on `processors`: kLightSemaphoreSpin while each has a processor, none past that or on two or
/// fewer, where a spinning waiter holds the processor the thread it waits for needs.
int32_t LightSemaphore_SpinFor(int32_t threads, int32_t processors);
/// Wakes exactly one sleeper when there is one, else banks a permit.
void LightSemaphore_Release(sysLightSemaphore* semaphore);
void LightSemaphore_Acquire(sysLightSemaphore* semaphore);
