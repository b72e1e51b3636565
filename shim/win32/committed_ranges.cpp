/*
 * Walks an address span with VirtualQuery and reports its committed, accessible stretches as
 * merged ranges. Each region is clipped to the span and either extends the open run or closes it,
 * so neighbouring regions that differ only in protection come out as one range.
 */
#include "shim/win32/page_protection.h"
#include "shim/win32/virtual_memory.h"

namespace win32 {

size_t GetCommittedRanges(const void* base, size_t size, MemoryRange* ranges, size_t capacity) {
    const uintptr_t end = reinterpret_cast<uintptr_t>(base) + size;
    uintptr_t at = reinterpret_cast<uintptr_t>(base);
    size_t count = 0;
    uintptr_t openStart = 0;
    uintptr_t openEnd = 0;
    auto close = [&] {
        if (openEnd > openStart) {
            // Counting goes on past `capacity`, so a result above it tells the caller how many
            // entries a full answer needs.
            if (count < capacity) ranges[count] = {reinterpret_cast<void*>(openStart), openEnd - openStart};
            ++count;
        }
        openStart = openEnd = 0;
    };
    while (at < end) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof(info)) == 0 || info.RegionSize == 0)
            break;
        const uintptr_t regionStart = reinterpret_cast<uintptr_t>(info.BaseAddress);
        const uintptr_t regionEnd = regionStart + info.RegionSize;
        const uintptr_t from = regionStart > at ? regionStart : at;
        const uintptr_t to = regionEnd < end ? regionEnd : end;
        const bool committed = info.State == MEM_COMMIT && info.Protect != PAGE_NOACCESS;
        if (committed && from < to) {
            if (openEnd == from) {
                openEnd = to;
            } else {
                close();
                openStart = from;
                openEnd = to;
            }
        } else {
            close();
        }
        at = regionEnd;
    }
    // A run reaching the end of the span, or cut short by a failed query, is still open here.
    close();
    return count;
}

} // namespace win32
