#include "core/system/page_protect.h"

#include "shim/win32/page_protection.h"

uint32_t Page_AccessFromProtection(uint32_t protection) {
    uint32_t low = protection & 0xFF;
    if (low & win32::PAGE_NOACCESS) return 0;
    if (low & win32::PAGE_READONLY) return kPageAccessRead;
    if (low & (win32::PAGE_READWRITE | win32::PAGE_WRITECOPY)) return kPageAccessRead | kPageAccessWrite;
    if (low & win32::PAGE_EXECUTE) return kPageAccessExecute;
    if (low & win32::PAGE_EXECUTE_READ) return kPageAccessExecute | kPageAccessRead;
    if (low & (win32::PAGE_EXECUTE_READWRITE | win32::PAGE_EXECUTE_WRITECOPY)) return 7;
    return 0;
}

uint32_t Page_ProtectionFromAccess(uint32_t access) {
    constexpr uint32_t kTable[8] = {
        win32::PAGE_NOACCESS,          win32::PAGE_READONLY,          win32::PAGE_READWRITE,
        win32::PAGE_READWRITE,         win32::PAGE_EXECUTE,           win32::PAGE_EXECUTE_READ,
        win32::PAGE_EXECUTE_READWRITE, win32::PAGE_EXECUTE_READWRITE,
    };
    return kTable[access & 7];
}

PageRegionInfo Page_Query(const void* address) {
    win32::MEMORY_BASIC_INFORMATION info{};
    if (win32::VirtualQuery(address, &info, sizeof(info)) == 0) return PageRegionInfo{nullptr, 0, 0, 0};
    return PageRegionInfo{info.BaseAddress, info.RegionSize, Page_AccessFromProtection(info.Protect), 0};
}

void Page_Protect(void* address, uint64_t size, uint32_t access) {
    win32::DWORD previous = 0;
    win32::VirtualProtect(address, size, Page_ProtectionFromAccess(access), &previous);
}
