#include "shim/win32/system_info.h"

#include <atomic>
#include <unistd.h>

namespace win32 {
namespace {

std::atomic<DWORD> g_processorOverride{0};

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
    info->dwActiveProcessorMask = count >= 64 ? ~DWORD_PTR{0} : (DWORD_PTR{1} << count) - 1;
}

void OverrideProcessorCount(DWORD count) {
    g_processorOverride.store(count, std::memory_order_relaxed);
}

} // namespace win32
