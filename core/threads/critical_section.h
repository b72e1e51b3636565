// Labelled critical sections (recursive, spinning before they sleep) and their scope guard.
#pragma once

#include "shim/win32/sync.h"

struct alignas(16) sysCriticalSection {
    win32::CRITICAL_SECTION section;
    char label[56];
};

/// Spin counts the engine uses: most locks, and the render back end's busy locks.
constexpr uint32_t kCriticalSectionSpin = 100;
constexpr uint32_t kCriticalSectionSpinRender = 4000;

void CriticalSection_Init(sysCriticalSection* section, const char* label, uint32_t spinCount);
sysCriticalSection* CriticalSection_Construct(sysCriticalSection* section, const char* label,
                                              uint32_t spinCount);
void CriticalSection_Enter(sysCriticalSection* section);
void CriticalSection_Leave(sysCriticalSection* section);
bool CriticalSection_TryEnter(sysCriticalSection* section);
void CriticalSection_Destroy(sysCriticalSection* section);

/// Holds a possibly null section for a scope.
struct ScopedCriticalSection {
    sysCriticalSection* section;

    explicit ScopedCriticalSection(sysCriticalSection* s);
    ~ScopedCriticalSection();
    ScopedCriticalSection(const ScopedCriticalSection&) = delete;
    ScopedCriticalSection& operator=(const ScopedCriticalSection&) = delete;
};

void ScopedCriticalSection_Enter(ScopedCriticalSection* guard);
void ScopedCriticalSection_Leave(ScopedCriticalSection* guard);
