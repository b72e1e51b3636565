// Page protection of the process's own memory: VirtualQuery over /proc/self/maps and
// VirtualProtect over mprotect, on whole pages.
#pragma once

#include "shim/win32/types.h"
#include "shim/win32/virtual_memory.h" // PAGE_*, MEM_COMMIT

#include <cstddef>

namespace win32 {

constexpr DWORD PAGE_WRITECOPY = 0x08;
constexpr DWORD PAGE_EXECUTE = 0x10;
constexpr DWORD PAGE_EXECUTE_READ = 0x20;
constexpr DWORD PAGE_EXECUTE_READWRITE = 0x40;
constexpr DWORD PAGE_EXECUTE_WRITECOPY = 0x80;
constexpr DWORD PAGE_GUARD = 0x100;
constexpr DWORD PAGE_NOCACHE = 0x200;
constexpr DWORD PAGE_WRITECOMBINE = 0x400;

constexpr DWORD MEM_FREE = 0x10000;
constexpr DWORD MEM_PRIVATE = 0x20000;
constexpr DWORD MEM_MAPPED = 0x40000;

struct MEMORY_BASIC_INFORMATION {
    void* BaseAddress;
    void* AllocationBase;
    DWORD AllocationProtect;
    uint16_t PartitionId;
    size_t RegionSize;
    DWORD State;
    DWORD Protect;
    DWORD Type;
};
static_assert(sizeof(MEMORY_BASIC_INFORMATION) == 48);

/// Describes the pages from the page holding `address` to the end of its mapping: committed
/// with their protection, or MEM_FREE with PAGE_NOACCESS up to the next mapping when nothing
/// is mapped there. Linux cannot tell reserved from committed-no-access pages; both read as
/// committed PAGE_NOACCESS. Returns the bytes written (`size` must hold the record), 0 with
/// ERROR_INVALID_PARAMETER otherwise. No allocation: safe on a crash path.
size_t VirtualQuery(const void* address, MEMORY_BASIC_INFORMATION* info, size_t size);

/// Sets the protection of every page touching [address, address + size). PAGE_GUARD has no
/// Linux form and fails with ERROR_NOT_SUPPORTED; cache modifiers are accepted and ignored.
/// `*oldProtect` (required) gets the first page's previous protection. Unmapped pages fail
/// with ERROR_INVALID_ADDRESS, a size of 0 with ERROR_INVALID_PARAMETER.
BOOL VirtualProtect(void* address, size_t size, DWORD newProtect, DWORD* oldProtect);

/// The system page size (4096 on x86-64 Linux).
size_t PageSize();

} // namespace win32
