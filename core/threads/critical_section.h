// Labelled critical sections (recursive, spinning before they sleep) and their scope guard.
#pragma once

#include "core/threads/lock_rank.h"
#include "core/threads/thread_annotations.h"
#include "shim/win32/sync.h"

struct WYRM_CAPABILITY("critical section") alignas(16) sysCriticalSection {
    win32::CRITICAL_SECTION section;
    char label[56];
    LockRank rank; // from the label, or given at init
};

/// Spin counts the engine uses: most locks, and the render back end's busy locks.
constexpr uint32_t kCriticalSectionSpin = 100;
constexpr uint32_t kCriticalSectionSpinRender = 4000;

/// The section takes the rank its label has in the lock table.
void CriticalSection_Init(sysCriticalSection* section, const char* label, uint32_t spinCount);
/// For locks whose label names an instance rather than a kind.
void CriticalSection_InitRanked(sysCriticalSection* section, const char* label, uint32_t spinCount,
                                LockRank rank);
sysCriticalSection* CriticalSection_Construct(sysCriticalSection* section, const char* label,
                                              uint32_t spinCount);
void CriticalSection_Enter(sysCriticalSection* section) WYRM_ACQUIRE(section);
void CriticalSection_Leave(sysCriticalSection* section) WYRM_RELEASE(section);
bool CriticalSection_TryEnter(sysCriticalSection* section) WYRM_TRY_ACQUIRE(true, section);
void CriticalSection_Destroy(sysCriticalSection* section);

/// Holds a possibly null section for a scope.
struct WYRM_SCOPED_CAPABILITY ScopedCriticalSection {
    sysCriticalSection* section;

    explicit ScopedCriticalSection(sysCriticalSection* s) WYRM_ACQUIRE(s);
    ~ScopedCriticalSection() WYRM_RELEASE();
    ScopedCriticalSection(const ScopedCriticalSection&) = delete;
    ScopedCriticalSection& operator=(const ScopedCriticalSection&) = delete;
};

void ScopedCriticalSection_Enter(ScopedCriticalSection* guard);
void ScopedCriticalSection_Leave(ScopedCriticalSection* guard);
