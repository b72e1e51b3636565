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

struct MEMORYSTATUSEX {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    uint64_t ullTotalPhys;
    uint64_t ullAvailPhys;
    uint64_t ullTotalPageFile; // the commit limit: physical memory plus swap
    uint64_t ullAvailPageFile;
    uint64_t ullTotalVirtual;
    uint64_t ullAvailVirtual;
    uint64_t ullAvailExtendedVirtual;
};
static_assert(sizeof(MEMORYSTATUSEX) == 64);

/// sysinfo(2): total physical = totalram x mem_unit, the page file the commit limit (physical
/// plus swap), so total page file - physical is the swap. FALSE for a null status. Any thread.
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status);
/// Makes GlobalMemoryStatusEx report these totals (bytes; both 0: the machine's again).
void OverrideMemoryTotals(uint64_t totalPhys, uint64_t totalPageFile);

} // namespace win32
