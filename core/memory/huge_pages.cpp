#include "core/memory/huge_pages.h"

#include "core/memory/mem_align.h"

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>

size_t Mem_AdviseHugePages(void* base, size_t bytes) {
    const uint64_t start = Mem_AlignUp(reinterpret_cast<uint64_t>(base), kMemHugePageBytes);
    const uint64_t end = Mem_AlignDown(reinterpret_cast<uint64_t>(base) + bytes, kMemHugePageBytes);
    if (base == nullptr || end <= start) return 0;
#ifdef MADV_HUGEPAGE
    if (madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE) == 0) return end - start;
#endif
    return 0;
}

size_t Mem_HugePageKilobytes(const void* base, size_t bytes) {
    std::FILE* file = std::fopen("/proc/self/smaps", "r");
    if (file == nullptr) return 0;
    const uint64_t from = reinterpret_cast<uint64_t>(base);
    const uint64_t to = from + bytes;
    size_t total = 0;
    bool inside = false;
    bool lineStart = true;
    char line[512];
    // A mapping's header line ("start-end perms ...") is followed by its "Key: value" lines, none
    // of which reads as two hex numbers around a dash. A line longer than the buffer arrives in
    // pieces; only the first is parsed.
    while (std::fgets(line, sizeof line, file) != nullptr) {
        const bool parse = lineStart;
        lineStart = std::strchr(line, '\n') != nullptr;
        if (!parse) continue;
        uint64_t start = 0, end = 0;
        size_t kilobytes = 0;
        if (std::sscanf(line, "%" SCNx64 "-%" SCNx64 " ", &start, &end) == 2)
            inside = start < to && from < end;
        else if (inside && std::sscanf(line, "AnonHugePages: %zu kB", &kilobytes) == 1)
            total += kilobytes;
    }
    std::fclose(file);
    return total;
}
