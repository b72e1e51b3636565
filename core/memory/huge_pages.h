// Huge pages for large blocks read at random: a table of records spread over thousands of
// 4 KiB pages costs an address translation on nearly every record; in 2 MiB pages its
// translations fit the TLB.
#pragma once

#include <cstddef>

constexpr size_t kMemHugePageBytes = size_t{2} << 20;

/// Asks the system to back the 2 MiB pages that lie wholly inside [base, base + bytes) with
/// huge pages, taking effect as they are first touched (pages touched already keep their size
/// until the system collapses them). Nothing else about the memory changes. Returns the bytes
/// advised: 0 where the system has no such advice or refuses it, or the block holds no whole
/// 2 MiB page. Any thread.
size_t Mem_AdviseHugePages(void* base, size_t bytes);

/// Kilobytes of the mappings that overlap [base, base + bytes) now backed by huge pages
/// ("AnonHugePages" of the process's smaps); 0 where the system does not say. Whole mappings
/// are counted, so a block that shares one with other memory may be credited with theirs. For
/// tests and benchmarks: it reads a file of the system.
size_t Mem_HugePageKilobytes(const void* base, size_t bytes);
