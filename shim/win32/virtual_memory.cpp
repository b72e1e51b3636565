/*
 * Maps reserve, commit, decommit and release onto anonymous private mappings whose page protection
 * tells committed pages from merely reserved ones. VirtualAlloc enters each new mapping in a fixed
 * table; later commits and VirtualFree look the address up there to find the bounds they must stay
 * within. The table, the statistics and the injected failure share one State, and the public calls
 * that use it hold its lock throughout.
 */
#include "shim/win32/virtual_memory.h"

#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace win32 {
namespace {

// Reservations are tracked in a fixed table: MEM_RELEASE must find a reservation's size, and
// this layer sits below the engine's allocator, so it must not allocate.
constexpr int kMaxReservations = 4096;

struct Reservation {
    uintptr_t base;
    size_t size;
};

// The first `count` entries of the table are in use and in no particular order. An injected
// failure stays armed until `failCount` reaches 0.
struct State {
    std::mutex lock;
    Reservation reservations[kMaxReservations];
    int count = 0;
    DWORD failType = 0;
    int failCount = 0;
    VirtualMemoryStats stats{};
};

State& GetState() {
    static State state; // constant-initialised: no run-time constructor
    return state;
}

size_t PageSize() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

int FindReservation(State& state, uintptr_t address) {
    for (int i = 0; i < state.count; ++i) {
        const Reservation& r = state.reservations[i];
        // The upper bound is exclusive, so an address just past one reservation does not match it
        // even when another mapping starts there.
        if (address >= r.base && address < r.base + r.size) return i;
    }
    return -1;
}

bool TakeInjectedFailure(State& state, DWORD type) {
    // One shared bit is enough: a failure armed for MEM_COMMIT also hits a call with MEM_COMMIT |
    // MEM_RESERVE. Calls with other types do not use up the count.
    if (state.failCount > 0 && (state.failType & type) != 0) {
        --state.failCount;
        return true;
    }
    return false;
}

int ToProt(DWORD protect) {
    switch (protect) {
    case PAGE_READWRITE:
        return PROT_READ | PROT_WRITE;
    case PAGE_READONLY:
        return PROT_READ;
    // PAGE_NOACCESS ends up here, as does a protection value the cases above do not list.
    default:
        return PROT_NONE;
    }
}

} // namespace

void* VirtualAlloc(void* address, size_t size, DWORD allocationType, DWORD protect) {
    State& state = GetState();
    std::lock_guard guard(state.lock);
    if (size == 0 || (allocationType & (MEM_COMMIT | MEM_RESERVE)) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Comes after the argument check, so a malformed call does not consume an injected failure.
    if (TakeInjectedFailure(state, allocationType)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const size_t page = PageSize();
    if (address != nullptr && (allocationType & MEM_RESERVE) == 0) {
        // Commit inside an existing reservation.
        uintptr_t begin = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
        // The range grows outward to whole pages. With 4096-byte pages, address 0x1800 and size
        // 0x1000 give 0x1000 to 0x3000, two pages.
        uintptr_t end = (reinterpret_cast<uintptr_t>(address) + size + page - 1) & ~(page - 1);
        int index = FindReservation(state, begin);
        // The range must lie within a single reservation; a commit does not run on into a
        // neighbour.
        if (index < 0 || end > state.reservations[index].base + state.reservations[index].size) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return nullptr;
        }
        if (mprotect(reinterpret_cast<void*>(begin), end - begin, ToProt(protect)) != 0) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        ++state.stats.commits;
        state.stats.lastCommitAddress = reinterpret_cast<void*>(begin);
        state.stats.lastCommitSize = end - begin;
        return reinterpret_cast<void*>(begin);
    }
    if (address != nullptr) {
        // Reserving at a chosen address is not something the engine asks for.
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // Checked before mmap, so a mapping that could not be recorded, and hence not released later,
    // is not created.
    if (state.count == kMaxReservations) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Rounds up to whole pages: 5000 bytes become 8192 with 4096-byte pages. The table keeps the
    // rounded size for munmap, while `lastReserveSize` keeps the size asked for.
    size_t rounded = (size + page - 1) & ~(page - 1);
    int prot = (allocationType & MEM_COMMIT) != 0 ? ToProt(protect) : PROT_NONE;
    // MAP_NORESERVE keeps a large reservation from being charged against swap space before its
    // pages are used.
    void* base = mmap(nullptr, rounded, prot, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    state.reservations[state.count++] = {reinterpret_cast<uintptr_t>(base), rounded};
    ++state.stats.reserves;
    state.stats.lastReserveSize = size;
    if ((allocationType & MEM_COMMIT) != 0) {
        ++state.stats.commits;
        state.stats.lastCommitAddress = base;
        state.stats.lastCommitSize = rounded;
    }
    return base;
}

BOOL VirtualFree(void* address, size_t size, DWORD freeType) {
    State& state = GetState();
    std::lock_guard guard(state.lock);
    uintptr_t at = reinterpret_cast<uintptr_t>(address);
    int index = FindReservation(state, at);
    if (index < 0) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    Reservation& r = state.reservations[index];
    if (freeType == MEM_RELEASE) {
        if (size != 0 || at != r.base) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        munmap(address, r.size);
        // The last entry moves into the freed place to keep the table dense. `r` refers to that
        // place, so munmap has to read the size before this line overwrites it.
        r = state.reservations[--state.count];
        ++state.stats.releases;
        return TRUE;
    }
    if (freeType == MEM_DECOMMIT) {
        const size_t page = PageSize();
        uintptr_t begin = at & ~(page - 1);
        // A size of 0 means everything from the page holding `address` to the end of the
        // reservation.
        uintptr_t end = size == 0 ? r.base + r.size : (at + size + page - 1) & ~(page - 1);
        if (end > r.base + r.size) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // MADV_DONTNEED drops the contents, so pages committed again later read as zero; PROT_NONE
        // then makes them inaccessible while the address range stays reserved.
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
        mprotect(reinterpret_cast<void*>(begin), end - begin, PROT_NONE);
        ++state.stats.decommits;
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

DWORD GetPageSize() {
    return static_cast<DWORD>(PageSize());
}

void InjectVirtualAllocFailure(DWORD allocationType, int count) {
    State& state = GetState();
    std::lock_guard guard(state.lock);
    state.failType = allocationType;
    state.failCount = count;
}

VirtualMemoryStats GetVirtualMemoryStats() {
    State& state = GetState();
    std::lock_guard guard(state.lock);
    return state.stats;
}

} // namespace win32
