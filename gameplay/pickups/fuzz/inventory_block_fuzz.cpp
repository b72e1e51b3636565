// The hero's inventory and the player counters against fuzzed data: the input's first two bytes
// split it into a global tuning record image (laid out and fixed up as pickup_db_fuzz does:
// 8-aligned words whose top byte is 0xA5 are offsets into the block) and a tail. The tail is read
// as an inventory save block, then, 12 bytes at a time, as counter native calls (native, argument
// kinds, a name or hash and an int), and finally the auto-upgrade, the payments and the block
// written back run over every pickup.
#include "cinematics/sli_module.h"
#include "framework/schema/schema_types.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/fuzz/global_image.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/player_counters.h"

#include <cstdint>
#include <cstring>

namespace {

using pickupfuzz::FixPointers;
using pickupfuzz::g_block;
using pickupfuzz::g_size;
using pickupfuzz::kBlockBytes;
using pickupfuzz::ViewOf;

uint8_t g_out[4 + 8 * kPickupIdCount];

const char* const kNames[] = {"", "Kills", "Total", "kills", "Nobody"};

void CallNatives(const uint8_t* data, size_t size) {
    size_t rows = 0;
    sliNativeEntry* natives = PlayerCounters_Natives(&rows);
    for (size_t at = 0; at + 12 <= size; at += 12) {
        const sliNativeEntry& row = natives[data[at] % rows];
        sliInterpreter interp{};
        int32_t hash = 0, value = 0;
        std::memcpy(&hash, data + at + 4, 4);
        std::memcpy(&value, data + at + 8, 4);
        const uint8_t kinds = data[at + 1];
        const int32_t argc = data[at + 2] % 3;
        interp.stack[0] = (kinds & 1) != 0
                              ? sliValue{reinterpret_cast<uintptr_t>(kNames[data[at + 3] % 5]), kSliString}
                              : sliValue{uint64_t(int64_t{hash}), kSliInt};
        interp.stack[1] = sliValue{uint64_t(int64_t{value}), uint8_t((kinds >> 1) % 4)};
        interp.top = argc;
        interp.argumentCount = argc;
        uint64_t result = 0;
        (void)row.function(&interp, &result, &row);
    }
}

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
    Inventory_Reset();
    Inventory_SetEnabled(true);

    const uint8_t* tail = data + split;
    const size_t tailSize = size - split;
    (void)Inventory_ReadSaveBlock(tail, tailSize);
    CallNatives(tail, tailSize);
    Inventory_SetClassMoney(1000.0f);
    for (int32_t id = 0; id < PickupDb_GetPickupCount(); ++id) {
        if (!PickupDb_IsValidId(id)) continue;
        (void)Inventory_TryUpgradePickup(id);
        (void)Inventory_PayTowardsUpgrade(id, Inventory_GetRemainingPrice(id));
        (void)Inventory_GetUpgradeAward(id, Inventory_GetStage(id));
        Inventory_EquipPickup(id);
    }
    Inventory_RequestRefresh();
    (void)Inventory_RunPendingAutoUpgrade();
    const size_t written = Inventory_WriteSaveBlock(g_out, sizeof g_out);
    if (written != 0 && !Inventory_ReadSaveBlock(g_out, written))
        __builtin_trap(); // our own block reads back
    (void)Inventory_AnyStarredWithTags(~0u);

    PlayerCounters_SetEventSink(nullptr);
    PickupDb_Release();
    PlayerCounters_Init();
    return 0;
}
