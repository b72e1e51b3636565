// Entity data comes from save files: any bits, any count. Byte 0 shapes the level's table (up to
// seven blocks of 0-3 units, or the global list), byte 1 drops 0-7 bits from the stream's end, and
// the rest is the stream. The read is checked against a model of the format, and what was read
// is written back to the same bits.
#include "render/ren/scene/ren_entity_data.h"
#include "render/ren/scene/tests/memory_bit_stream.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    const bool global = (data[0] & 0x80) != 0;
    const uint32_t count = data[0] & 7;
    std::vector<std::unique_ptr<uint64_t[]>> blocks;
    std::vector<EntityDataItem> items;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t units = (data[0] >> (3 + (i & 1) * 2)) & 3;
        blocks.emplace_back(units != 0 ? new uint64_t[units] : nullptr);
        items.push_back({blocks.back().get(), units});
    }
    const svrContextBase* level = global ? nullptr : reinterpret_cast<const svrContextBase*>(uintptr_t(0x40));
    EntityDataEntry entry{level, items.data(), count};
    EntityDataTable table{&entry, global ? 0u : 1u, items.data(), global ? count : 0u};
    EntityDataTable_Install(&table);

    const uint64_t whole = (size - 2) * 8;
    const uint64_t drop = data[1] & 7u;
    const uint64_t bits = whole - (drop < whole ? drop : whole);
    MemoryBitStream stream(data + 2, bits);
    const bool ok = EntityData_Read(stream, level);

    // The model: a level's 9-bit count may not exceed its blocks; every block needs its bytes.
    uint64_t need = 0;
    uint32_t saved = count;
    bool expected = true;
    if (!global) {
        if (bits < 9) {
            expected = false;
        } else {
            MemoryBitStream peek(data + 2, bits);
            saved = peek.ReadBits(9);
            expected = saved <= count;
            need = 9;
        }
    }
    if (expected) {
        for (uint32_t i = 0; i < saved; ++i) need += 64ull * items[i].length;
        expected = need <= bits;
    }
    Check(ok == expected);
    if (ok) {
        Check(stream.read() == need);
        MemoryBitStream again;
        Check(EntityData_Write(again, level));
        if (saved == count) Check(again.SameBits(stream, need));
    }
    EntityDataTable_Install(nullptr);
    return 0;
}
