#include "core/memory/huge_pages.h"

#include "core/memory/mem_align.h"
#include "shim/win32/virtual_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Fresh committed memory with a 2 MiB-aligned stretch of `pages` huge pages inside it.
class AlignedMemory {
public:
    explicit AlignedMemory(size_t pages)
        : bytes_((pages + 1) * kMemHugePageBytes),
          base_(win32::VirtualAlloc(nullptr, bytes_, win32::MEM_RESERVE | win32::MEM_COMMIT,
                                    win32::PAGE_READWRITE)) {}
    ~AlignedMemory() {
        if (base_ != nullptr) win32::VirtualFree(base_, 0, win32::MEM_RELEASE);
    }
    AlignedMemory(const AlignedMemory&) = delete;
    AlignedMemory& operator=(const AlignedMemory&) = delete;
    uint8_t* Aligned() const {
        return reinterpret_cast<uint8_t*>(Mem_AlignUp(reinterpret_cast<uint64_t>(base_), kMemHugePageBytes));
    }
    bool ok() const { return base_ != nullptr; }

private:
    size_t bytes_;
    void* base_;
};

TEST(HugePages, AdvisesOnlyTheWholeHugePagesInsideTheBlock) {
    AlignedMemory memory(3);
    ASSERT_TRUE(memory.ok());
    uint8_t* at = memory.Aligned();
    constexpr size_t kPage = kMemHugePageBytes;
    if (Mem_AdviseHugePages(at, kPage) == 0) GTEST_SKIP() << "the system gives no huge-page advice";
    const struct {
        size_t offset, bytes, advised;
    } cases[] = {
        {0, 3 * kPage, 3 * kPage},     // aligned at both ends
        {0, 3 * kPage - 1, 2 * kPage}, // the last page not whole
        {1, 3 * kPage - 1, 2 * kPage}, // the first page not whole
        {4096, 2 * kPage, kPage},      // both ends inside pages
        {4096, kPage, 0},              // spans a boundary but holds no whole page
        {0, kPage - 16, 0},            // inside one page
        {kPage / 2, kPage / 4, 0},
        {0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Mem_AdviseHugePages(at + c.offset, c.bytes), c.advised) << c.offset << " + " << c.bytes;
    EXPECT_EQ(Mem_AdviseHugePages(nullptr, 3 * kPage), 0u);
}

TEST(HugePages, AdvisedMemoryTouchedAfterwardsIsCountedInHugePages) {
    AlignedMemory memory(2);
    ASSERT_TRUE(memory.ok());
    uint8_t* at = memory.Aligned();
    if (Mem_AdviseHugePages(at, 2 * kMemHugePageBytes) == 0)
        GTEST_SKIP() << "the system gives no huge-page advice";
    std::memset(at, 1, 2 * kMemHugePageBytes);
    const size_t kilobytes = Mem_HugePageKilobytes(at, 2 * kMemHugePageBytes);
    // Whether the system had a free huge page is its business; what it reports must be whole
    // huge pages of the advised, touched block.
    if (kilobytes == 0) GTEST_SKIP() << "the system backed the block with small pages";
    EXPECT_EQ(kilobytes % (kMemHugePageBytes / 1024), 0u);
    EXPECT_LE(kilobytes, 2 * kMemHugePageBytes / 1024);
    // A stretch no mapping covers counts nothing.
    EXPECT_EQ(Mem_HugePageKilobytes(reinterpret_cast<void*>(uintptr_t{4096}), 4096), 0u);
}

} // namespace
