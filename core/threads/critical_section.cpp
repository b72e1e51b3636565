/*
 * Pairs a system critical section with a label and a lock rank, and reports acquires and releases
 * to the lock-rank functions. An enter or a successful try needs one matching leave, because the
 * system section counts recursive entries. The scope guard runs through the same enter and leave,
 * and skips both for a null section.
 */
#include "core/threads/critical_section.h"

#include "core/threads/label.h"

#include <atomic>

void CriticalSection_Init(sysCriticalSection* section, const char* label, uint32_t spinCount) {
    CriticalSection_InitRanked(section, label, spinCount, LockRank_ForLabel(label));
}

void CriticalSection_InitRanked(sysCriticalSection* section, const char* label, uint32_t spinCount,
                                LockRank rank) {
    section->label[0] = '\0';
    section->rank = rank;
    win32::InitializeCriticalSectionAndSpinCount(&section->section, spinCount);
    CopyLabel(section->label, label);
}

sysCriticalSection* CriticalSection_Construct(sysCriticalSection* section, const char* label,
                                              uint32_t spinCount) {
    CriticalSection_Init(section, label, spinCount);
    return section;
}

namespace critical_section_detail {

// A section made by constant initialisation has no rank until its label is looked up. Any
// thread may be first: the field is read and written as an atomic.
inline LockRank RankOf(sysCriticalSection* section) {
#if WYRM_LOCK_RANKS
    std::atomic_ref<LockRank> rank(section->rank);
    LockRank r = rank.load(std::memory_order_relaxed);
    // Threads racing here look up the same label, so a repeated lookup and store does no harm and
    // relaxed order is enough. A lookup that yields kUnranked is repeated at the next call.
    if (r == LockRank::kUnranked) {
        r = LockRank_ForLabel(section->label);
        rank.store(r, std::memory_order_relaxed);
    }
    return r;
#else
    return section->rank;
#endif
}

} // namespace critical_section_detail

void CriticalSection_Enter(sysCriticalSection* section) WYRM_NO_THREAD_SAFETY_ANALYSIS {
    // Reported before the call that may block, while the thread is still able to run.
    LockRank_Acquire(section, critical_section_detail::RankOf(section), section->label, true);
    win32::EnterCriticalSection(&section->section);
}
void CriticalSection_Leave(sysCriticalSection* section) WYRM_NO_THREAD_SAFETY_ANALYSIS {
    // The label is read and the release reported while the lock is still held; after the leave,
    // another thread may own the section.
    LockRank_Release(section, section->label);
    win32::LeaveCriticalSection(&section->section);
}
bool CriticalSection_TryEnter(sysCriticalSection* section) WYRM_NO_THREAD_SAFETY_ANALYSIS {
    if (win32::TryEnterCriticalSection(&section->section) == win32::FALSE) return false;
    // Reported only after success: a failed try holds nothing and must have no release.
    LockRank_TryAcquired(section, critical_section_detail::RankOf(section), section->label, true);
    return true;
}
void CriticalSection_Destroy(sysCriticalSection* section) {
    win32::DeleteCriticalSection(&section->section);
}

ScopedCriticalSection::ScopedCriticalSection(sysCriticalSection* s) WYRM_NO_THREAD_SAFETY_ANALYSIS : section(s) {
    ScopedCriticalSection_Enter(this);
}
ScopedCriticalSection::~ScopedCriticalSection() WYRM_NO_THREAD_SAFETY_ANALYSIS {
    ScopedCriticalSection_Leave(this);
}

void ScopedCriticalSection_Enter(ScopedCriticalSection* guard) WYRM_NO_THREAD_SAFETY_ANALYSIS {
    if (guard->section != nullptr) CriticalSection_Enter(guard->section);
}

void ScopedCriticalSection_Leave(ScopedCriticalSection* guard) WYRM_NO_THREAD_SAFETY_ANALYSIS {
    // The pointer stays set after a leave, so a guard left by hand must be entered again before
    // its destructor runs.
    if (guard->section != nullptr) CriticalSection_Leave(guard->section);
}
