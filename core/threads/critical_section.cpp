#include "core/threads/critical_section.h"

#include "core/threads/label.h"

void CriticalSection_Init(sysCriticalSection* section, const char* label, uint32_t spinCount) {
    section->label[0] = '\0';
    win32::InitializeCriticalSectionAndSpinCount(&section->section, spinCount);
    CopyLabel(section->label, label);
}

sysCriticalSection* CriticalSection_Construct(sysCriticalSection* section, const char* label,
                                              uint32_t spinCount) {
    CriticalSection_Init(section, label, spinCount);
    return section;
}

void CriticalSection_Enter(sysCriticalSection* section) {
    win32::EnterCriticalSection(&section->section);
}
void CriticalSection_Leave(sysCriticalSection* section) {
    win32::LeaveCriticalSection(&section->section);
}
bool CriticalSection_TryEnter(sysCriticalSection* section) {
    return win32::TryEnterCriticalSection(&section->section) != win32::FALSE;
}
void CriticalSection_Destroy(sysCriticalSection* section) {
    win32::DeleteCriticalSection(&section->section);
}

ScopedCriticalSection::ScopedCriticalSection(sysCriticalSection* s) : section(s) {
    ScopedCriticalSection_Enter(this);
}
ScopedCriticalSection::~ScopedCriticalSection() {
    ScopedCriticalSection_Leave(this);
}

void ScopedCriticalSection_Enter(ScopedCriticalSection* guard) {
    if (guard->section != nullptr) CriticalSection_Enter(guard->section);
}

void ScopedCriticalSection_Leave(ScopedCriticalSection* guard) {
    if (guard->section != nullptr) CriticalSection_Leave(guard->section);
}
