// Shared helpers of the memory tests: a small memory start-up, a captured engine assertion,
// and address space for zones that the allocator never writes into.
#pragma once

#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "core/memory/mem_tag.h"
#include "core/system/assert.h"
#include "shim/win32/virtual_memory.h"
#include "testsupport/small_memory.h"

#include <atomic>
#include <cstdint>
#include <cstring>

namespace memtest {

/// Starts memory once per process with ranges small enough for a CI machine.
inline void StartSmallMemory() {
    testsupport::StartSmallMemory();
}

/// Counts engine assertions instead of failing the test, for checks that expect one.
class AssertCapture {
public:
    AssertCapture() : previous_(tb::SetAssertHandler(&Count)) { Count_() = 0; }
    ~AssertCapture() { tb::SetAssertHandler(previous_); }
    int count() const { return Count_().load(); }
    /// The last message (a fixed buffer: the test may be allocating from a zone it destroys).
    static char* Last() {
        static char last[256];
        return last;
    }

private:
    static std::atomic<int>& Count_() {
        static std::atomic<int> count{0};
        return count;
    }
    static bool Count(const tb::AssertionReport& report) {
        Count_().fetch_add(1);
        size_t length = strnlen(report.message, 255);
        std::memcpy(Last(), report.message, length);
        Last()[length] = '\0';
        return false;
    }
    tb::AssertHandler previous_;
};

/// Reserved, never committed address space: zones over it work because the allocator keeps its
/// bookkeeping outside the memory it manages.
class Reservation {
public:
    /// `commit` makes the memory usable (for zones whose blocks are written).
    explicit Reservation(uint64_t bytes, bool commit = false)
        : base_(win32::VirtualAlloc(nullptr, bytes + 0x10000,
                                    commit ? win32::MEM_RESERVE | win32::MEM_COMMIT : win32::MEM_RESERVE,
                                    commit ? win32::PAGE_READWRITE : win32::PAGE_NOACCESS)),
          bytes_(bytes) {}
    ~Reservation() {
        if (base_ != nullptr) win32::VirtualFree(base_, 0, win32::MEM_RELEASE);
    }
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;
    /// `offset` bytes past the first address aligned to `alignment` (up to 64 KB).
    uint8_t* At(uint64_t offset, uint64_t alignment = 0x4000) const {
        uint64_t start = (reinterpret_cast<uint64_t>(base_) + alignment - 1) & ~(alignment - 1);
        return reinterpret_cast<uint8_t*>(start + offset);
    }
    bool ok() const { return base_ != nullptr; }
    uint64_t Size() const { return bytes_; }

private:
    void* base_;
    uint64_t bytes_;
};

} // namespace memtest
