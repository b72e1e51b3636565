// What the system tells about the processor: GetSystemInfo's processor count and page size.
// Thread counts are derived from the count, so tests can set it.
#pragma once

#include "shim/win32/types.h"

namespace win32 {

struct SYSTEM_INFO {
    uint16_t wProcessorArchitecture;
    uint16_t wReserved;
    DWORD dwPageSize;
    void* lpMinimumApplicationAddress;
    void* lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    uint16_t wProcessorLevel;
    uint16_t wProcessorRevision;
};
static_assert(sizeof(SYSTEM_INFO) == 48);

constexpr uint16_t PROCESSOR_ARCHITECTURE_AMD64 = 9;

/// The online processor count (or the overriding count), the page size and the address range
/// of the user space. Any thread.
void GetSystemInfo(SYSTEM_INFO* info);

/// Makes GetSystemInfo report `count` processors; 0 goes back to the machine's count.
void OverrideProcessorCount(DWORD count);

} // namespace win32
