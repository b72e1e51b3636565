// Virtual memory with its Windows meaning: reserve address space, commit and decommit pages
// inside a reservation, release the whole reservation. Over mmap/mprotect/madvise.
#pragma once

#include "shim/win32/types.h"

#include <cstddef>

namespace win32 {

constexpr DWORD MEM_COMMIT = 0x00001000;
constexpr DWORD MEM_RESERVE = 0x00002000;
constexpr DWORD MEM_DECOMMIT = 0x00004000;
constexpr DWORD MEM_RELEASE = 0x00008000;
constexpr DWORD MEM_TOP_DOWN = 0x00100000;

constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;

constexpr DWORD ERROR_INVALID_ADDRESS = 487;

/// MEM_RESERVE alone reserves address space that cannot be touched; MEM_COMMIT with a null
/// address reserves and commits; MEM_COMMIT at an address commits the pages of an existing
/// reservation that hold [address, address + size). Null with the last error on failure.
/// Any thread. Linux places mappings top-down already, so MEM_TOP_DOWN changes nothing.
void* VirtualAlloc(void* address, size_t size, DWORD allocationType, DWORD protect);

/// MEM_RELEASE needs the reservation's base and a size of 0 and frees the whole reservation;
/// MEM_DECOMMIT gives back the pages of [address, address + size) and leaves them reserved.
BOOL VirtualFree(void* address, size_t size, DWORD freeType);

/// The system page size (4 KiB) and the allocation granularity. Linux has no separate
/// granularity, so both are the page size.
DWORD GetPageSize();

/// Makes the next `count` VirtualAlloc calls that carry `allocationType` bits fail with
/// ERROR_NOT_ENOUGH_MEMORY, so that tests reach the engine's failure paths. Any thread.
void InjectVirtualAllocFailure(DWORD allocationType, int count);

struct MemoryRange {
    void* base;
    size_t size;
};

/// The committed (accessible) stretches of [base, base + size), in address order, merged where
/// they touch. Writes at most `capacity` ranges and returns how many there are. Reads the
/// process's mappings; any thread.
size_t GetCommittedRanges(const void* base, size_t size, MemoryRange* ranges, size_t capacity);

/// What the engine asked of the layer, for tests.
struct VirtualMemoryStats {
    uint64_t reserves;      // VirtualAlloc calls that reserved address space
    uint64_t commits;       // VirtualAlloc calls that committed pages
    uint64_t releases;      // successful MEM_RELEASE calls
    uint64_t decommits;     // successful MEM_DECOMMIT calls
    size_t lastReserveSize; // size of the last reservation
    void* lastCommitAddress;
    size_t lastCommitSize;
};
VirtualMemoryStats GetVirtualMemoryStats();

} // namespace win32
