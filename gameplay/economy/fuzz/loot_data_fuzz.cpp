// Loot rolled from a fuzzed "LOOT_CONDITION_PERM_DATA": the input is the block of
// economy_data_fuzz (the economy tables from offset 0) with the tConditionManager at offset 200;
// 0xA5 words are pointers into the block. Every condition of the map is rolled (trees may loop,
// weights may be negative, up to 100 rolls), every set rolled, every award granted and
// described, all into the wallets the tables start.
#include "core/math/ranmar.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameplay/economy/economy_host.h"
#include "gameplay/economy/loot.h"
#include "gameplay/economy/resource_tables.h"
#include "gameplay/economy/resource_wallet.h"
#include "gameplay/pickups/fuzz/global_image.h"

#include <cstdint>
#include <cstring>

namespace {

using pickupfuzz::g_block;
using pickupfuzz::g_size;
using pickupfuzz::kBlockBytes;

constexpr size_t kTablesBytes = 264;

EconomyAsset Find(uint64_t hash, int32_t type) {
    struct Table {
        const char* name;
        int32_t type;
        size_t offset;
    };
    static const Table tables[] = {
        {"RESOURCES_PERM_DATA", kResourcesPermType, 0},     {"RECIPES_PERM_DATA", kRecipesPermType, 120},
        {"COMPONENTS_PERM_DATA", kComponentsPermType, 152}, {"WALLETS_PERM_DATA", kWalletsPermType, 168},
        {"RUNE_ROLLS_PERM_DATA", kRuneRollsPermType, 184},  {"LOOT_CONDITION_PERM_DATA", 1070, 200}};
    for (const Table& t : tables)
        if (hash == StringHash64NoCase(t.name) && type == t.type)
            return {g_block + t.offset, {g_block, g_block + g_size}};
    return {};
}

// The keys of a map's entries that lie in the block, at most `limit`.
int32_t Keys(const void* map, uint64_t* keys, int32_t limit) {
    const auto* header = static_cast<const dc::Map<uint64_t, const void*>*>(map);
    const WadDataView view{g_block, g_block + g_size};
    const uint32_t count = header->SlotCount();
    if (count == 0 || !view.Holds(header->Slots(), uint64_t(count) * 16)) return 0;
    int32_t n = 0;
    for (uint32_t i = 0; i < count && n < limit; ++i)
        std::memcpy(&keys[n++], static_cast<const uint8_t*>(header->Slots()) + 16 * i + 8, 8);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_size = size < kTablesBytes ? kTablesBytes : (size < kBlockBytes ? size : kBlockBytes);
    std::memset(g_block, 0, g_size);
    std::memcpy(g_block, data, size < g_size ? size : g_size);
    pickupfuzz::FixPointers();
    Ranmar_Init(Ranmar_Global(), 1802, 9373);

    EconomyHost host{};
    host.findAsset = &Find;
    host.playerCharacterId = [] { return StringHash64NoCase("HERO"); };
    EconomyHost_Install(host);
    ResourceTables_Forget();
    Economy_Start();

    const auto* manager = reinterpret_cast<const dc::tConditionManager*>(g_block + 200);
    const uint64_t hero = StringHash64NoCase("HERO");
    const ResourceChangeContext change{0, "Fuzz", "Fuzz", nullptr};
    uint64_t keys[100];
    int32_t n = Keys(&manager->ConditionMap, keys, 100);
    for (int32_t i = 0; i < n; ++i) LootConditions_RollCondition(keys[i], hero, nullptr, change);
    n = Keys(&manager->ConditionSetMap, keys, 100);
    for (int32_t i = 0; i < n; ++i) LootConditions_RollConditionSet(keys[i], hero, nullptr, change);
    n = Keys(&manager->AwardMap, keys, 100);
    for (int32_t i = 0; i < n; ++i) {
        LootAwards_GrantByName(keys[i], hero, nullptr, change);
        LootAmountInfo info;
        LootAwards_DescribeAmount(keys[i], hero, &info);
    }
    Economy_Stop();
    EconomyHost_Install({});
    ResourceTables_Forget();
    return 0;
}
