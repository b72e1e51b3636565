// Shader records read from package blobs: only what the blob really holds is read.
#include "core/memory/heap_zone.h"
#include "core/memory/mem_tag.h"
#include "render/ren/ren_shader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A sized blob {u32 length, record} with `code` bytes of byte code for the stage letter.
std::vector<uint8_t> Record(uint32_t length, uint32_t codeSize, char letter) {
    std::vector<uint8_t> blob(4 + length, 0);
    std::memcpy(blob.data(), &length, 4);
    if (length >= 24) {
        std::memcpy(blob.data() + 4 + 12, &codeSize, 4);
        blob[4 + 20] = static_cast<uint8_t>(letter);
    }
    return blob;
}

TEST(RenShaderRecord, ReadsOnlyARecordThatFitsItsBlobAndStage) {
    struct Case {
        const char* what;
        std::vector<uint8_t> blob;
        uint64_t available; // 0: the blob's size
        int32_t stage;
        bool ok;
        uint32_t size;
    };
    const Case cases[] = {
        {"a pixel record", Record(24 + 8, 8, 'p'), 0, 1, true, 8},
        {"the code ends the record", Record(24 + 8, 8, 'c'), 0, 0, true, 8},
        {"each stage letter", Record(25, 1, 'g'), 0, 3, true, 1},
        {"another stage", Record(32, 8, 'p'), 0, 2, false, 0},
        {"a stage outside 0..3", Record(32, 8, 'p'), 0, 4, false, 0},
        {"no byte code", Record(32, 0, 'p'), 0, 1, false, 0},
        {"code past the record", Record(32, 9, 'p'), 0, 1, false, 0},
        {"a record shorter than its header", Record(20, 0, 'p'), 0, 1, false, 0},
        // A plain blob whose first word claims more than the block holds.
        {"a length past the block", Record(32, 8, 'p'), 20, 1, false, 0},
        {"fewer than four bytes", Record(32, 8, 'p'), 3, 1, false, 0},
        {"a length of all ones", Record(32, 8, 'p'), 0, 1, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> blob = c.blob;
        if (std::strcmp(c.what, "a length of all ones") == 0) std::memset(blob.data(), 0xFF, 4);
        const uint64_t available = c.available != 0 ? c.available : blob.size();
        renShaderCode code{};
        EXPECT_EQ(renReadShaderRecord(blob.data(), available, c.stage, &code), c.ok);
        if (c.ok) {
            EXPECT_EQ(code.bytes, blob.data() + 28);
            EXPECT_EQ(code.size, c.size);
        }
    }
}

TEST(RenShaderRecord, TheBlocksSizeComesFromTheHeapThatHoldsIt) {
    Mem_InitTagTables();
    alignas(64) static uint8_t arena[1 << 16];
    HeapZone* heap = Mem_CreateHeap(arena, sizeof arena, "ShaderRecords", nullptr);
    ASSERT_NE(heap, nullptr);
    // A 16-byte plain blob whose first word reads as a 4 KiB record.
    auto* blob = static_cast<uint8_t*>(Mem_HeapAlloc(heap, 16, 16));
    ASSERT_NE(blob, nullptr);
    const std::vector<uint8_t> big = Record(4096, 64, 'p');
    std::memcpy(blob, big.data(), 16);
    renShaderCode code{};
    EXPECT_LT(Mem_GetAllocSize(blob), 4096u);
    EXPECT_FALSE(renReadShaderRecord(blob, Mem_GetAllocSize(blob), 1, &code));
    Mem_Free(blob);
    Mem_DestroyHeap(heap);
}

} // namespace
