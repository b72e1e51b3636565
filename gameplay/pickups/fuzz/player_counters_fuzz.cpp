// The player counters against fuzzed data, in the input layout of inventory_block_fuzz: the first
// two bytes split it into a global tuning record image (its counter definitions with links in
// cycles, scaled links, thresholds and counts) and a tail. The table is built from the image; the
// tail's first byte says how many of its bytes are a saved record block to load; the rest, eight
// bytes at a time, sets or adds to a counter chosen by index; then the table saves and the saved
// block must load back to the same values.
#include "framework/schema/schema_types.h"
#include "gameplay/pickups/fuzz/global_image.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/player_counters.h"

#include <cstdint>
#include <cstring>

namespace {

using pickupfuzz::FixPointers;
using pickupfuzz::g_block;
using pickupfuzz::g_size;
using pickupfuzz::kBlockBytes;

constexpr uint32_t kMostCounters = 256;
uint8_t g_saved[kMostCounters * kSavedCounterSize];
int32_t g_values[kMostCounters];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t split = size_t(data[0]) | size_t(data[1]) << 8;
    data += 2;
    size -= 2;
    if (split > size) split = size;
    const size_t minimum = sizeof(dc::tGlobal);
    g_size = split + minimum < kBlockBytes ? split + minimum : kBlockBytes;
    std::memset(g_block, 0, g_size);
    std::memcpy(g_block, data, split < g_size ? split : g_size);
    FixPointers();

    PlayerCounters_SetEventSink([](int32_t, uint64_t, uint64_t, uint64_t) {});
    if (!pickupfuzz::BindDatabase()) return 0;
    PlayerCounters_Init();
    const int32_t count = PlayerCounters_Count();

    const uint8_t* tail = data + split;
    size_t tailSize = size - split;
    if (tailSize > 0) {
        const size_t block = tail[0] < tailSize - 1 ? tail[0] : tailSize - 1;
        PlayerCounters_Load(tail + 1, uint32_t(block));
        tail += 1 + block;
        tailSize -= 1 + block;
    }
    uint64_t hashes[kMostCounters];
    const uint32_t saved = PlayerCounters_Save(g_saved, sizeof g_saved);
    for (int32_t i = 0; i < count && uint32_t(i) < kMostCounters; ++i)
        std::memcpy(&hashes[i], g_saved + size_t(i) * kSavedCounterSize, 8);
    for (size_t at = 0; count > 0 && saved != 0 && at + 8 <= tailSize; at += 8) {
        PlayerCounter* c = PlayerCounters_Lookup(hashes[tail[at] % uint32_t(count)]);
        if (c == nullptr) continue;
        int32_t value = 0;
        std::memcpy(&value, tail + at + 4, 4);
        if ((tail[at + 1] & 3) == 0)
            c->SetValue(value);
        else if ((tail[at + 1] & 3) == 1)
            c->AddValue(value);
        else
            c->CheckThresholds();
    }

    const uint32_t written = PlayerCounters_Save(g_saved, sizeof g_saved);
    if (written != uint32_t(count) * kSavedCounterSize && count <= int32_t(kMostCounters)) __builtin_trap();
    for (int32_t i = 0; i < count; ++i) {
        std::memcpy(&g_values[i], g_saved + size_t(i) * kSavedCounterSize + 8, 4);
        uint32_t pad = 0;
        std::memcpy(&pad, g_saved + size_t(i) * kSavedCounterSize + 12, 4);
        if (pad != 0) __builtin_trap();
    }
    PlayerCounters_Init(); // every value back to its initial one
    PlayerCounters_Load(g_saved, written);
    const uint32_t again = PlayerCounters_Save(g_saved, sizeof g_saved);
    for (int32_t i = 0; i < count && again == written; ++i) {
        int32_t value = 0;
        std::memcpy(&value, g_saved + size_t(i) * kSavedCounterSize + 8, 4);
        // Two definitions of one hash share a value; a unique one reads back exactly.
        uint64_t hash = 0, previous = 0, next = 0;
        std::memcpy(&hash, g_saved + size_t(i) * kSavedCounterSize, 8);
        if (i > 0) std::memcpy(&previous, g_saved + size_t(i - 1) * kSavedCounterSize, 8);
        if (i + 1 < count) std::memcpy(&next, g_saved + size_t(i + 1) * kSavedCounterSize, 8);
        const bool unique = (i == 0 || previous != hash) && (i + 1 >= count || next != hash);
        if (unique && value != g_values[i]) __builtin_trap(); // the saved block reads back
    }

    PlayerCounters_SetEventSink(nullptr);
    PickupDb_Release();
    PlayerCounters_Init();
    return 0;
}
