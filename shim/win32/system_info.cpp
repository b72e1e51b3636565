/*
 * Fills the Win32 system and memory records from sysconf and sysinfo, with fixed bounds for the
 * address space. Tests can replace the processor count and memory totals through atomics that each
 * query reads afresh. An override of 0 means the real value is used.
 */
#include "shim/win32/system_info.h"

#include <algorithm>
#include <atomic>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace win32 {
namespace {

std::atomic<DWORD> g_processorOverride{0};
std::atomic<uint64_t> g_physOverride{0};
std::atomic<uint64_t> g_pageFileOverride{0};

} // namespace

void GetSystemInfo(SYSTEM_INFO* info) {
    if (info == nullptr) return;
    *info = {};
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    const long page = sysconf(_SC_PAGESIZE);
    info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
    info->dwAllocationGranularity = info->dwPageSize;
    info->lpMinimumApplicationAddress = reinterpret_cast<void*>(uintptr_t{0x10000});
    info->lpMaximumApplicationAddress = reinterpret_cast<void*>(uintptr_t{0x7FFFFFFEFFFF});
    DWORD count = g_processorOverride.load(std::memory_order_relaxed);
    if (count == 0) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        count = online > 0 ? static_cast<DWORD>(online) : 1;
    }
    info->dwNumberOfProcessors = count;
    // Shifting a 64-bit value by 64 is undefined, so 64 or more processors set every bit; 4
    // processors give 0xF.
    info->dwActiveProcessorMask = count >= 64 ? ~DWORD_PTR{0} : (DWORD_PTR{1} << count) - 1;
}

void OverrideProcessorCount(DWORD count) {
    g_processorOverride.store(count, std::memory_order_relaxed);
}

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
    if (status == nullptr) return FALSE;
    // The caller's dwLength is kept across the clearing below.
    const DWORD length = status->dwLength;
    *status = {};
    status->dwLength = length;
    struct sysinfo info {};
    if (sysinfo(&info) == 0) {
        // sysinfo counts memory in blocks of mem_unit bytes; a unit of 0 is taken as 1.
        const uint64_t unit = info.mem_unit != 0 ? info.mem_unit : 1;
        status->ullTotalPhys = uint64_t{info.totalram} * unit;
        status->ullAvailPhys = uint64_t{info.freeram} * unit;
        status->ullTotalPageFile = (uint64_t{info.totalram} + info.totalswap) * unit;
        status->ullAvailPageFile = (uint64_t{info.freeram} + info.freeswap) * unit;
        // The guard avoids dividing by zero. With 16 GB in total and 4 GB free, the load is 100 -
        // 25 = 75.
        if (status->ullTotalPhys != 0)
            status->dwMemoryLoad =
                static_cast<DWORD>(100 - status->ullAvailPhys * 100 / status->ullTotalPhys);
    }
    const uint64_t phys = g_physOverride.load(std::memory_order_relaxed);
    const uint64_t pageFile = g_pageFileOverride.load(std::memory_order_relaxed);
    // The overrides act as a pair: one non-zero value replaces both totals, and the available
    // amounts are capped so that they never exceed them.
    if (phys != 0 || pageFile != 0) {
        status->ullTotalPhys = phys;
        status->ullTotalPageFile = pageFile;
        status->ullAvailPhys = std::min(status->ullAvailPhys, phys);
        status->ullAvailPageFile = std::min(status->ullAvailPageFile, pageFile);
    }
    status->ullTotalVirtual = uint64_t{0x7FFFFFFEFFFF} - 0x10000;
    status->ullAvailVirtual = status->ullTotalVirtual;
    return TRUE;
}

void OverrideMemoryTotals(uint64_t totalPhys, uint64_t totalPageFile) {
    g_physOverride.store(totalPhys, std::memory_order_relaxed);
    g_pageFileOverride.store(totalPageFile, std::memory_order_relaxed);
}

} // namespace win32
