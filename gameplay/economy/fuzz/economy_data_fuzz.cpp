// The economy started from fuzzed tables read in place, then driven. The input is a package
// block holding, from offset 0, the resource (120 bytes), recipe (32), component-type (16),
// wallet (16) and rune-roll (16) tables; every 8-aligned word whose top byte is 0xA5 is a
// pointer, its low 32 bits an offset into the block. The last 64 bytes of the input also drive
// the run: amount changes of every size, removals, crafts, purchases, rune rolls, exchanges,
// sockets, listings, resets and the telemetry balances.
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameplay/economy/economy_host.h"
#include "gameplay/economy/recipes.h"
#include "gameplay/economy/resource_tables.h"
#include "gameplay/economy/resource_wallet.h"
#include "gameplay/economy/runes.h"
#include "gameplay/pickups/fuzz/global_image.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

using pickupfuzz::g_block;
using pickupfuzz::g_size;
using pickupfuzz::kBlockBytes;

// The five table heads end to end: 120 + 32 + 16 + 16 + 16 bytes.
constexpr size_t kTablesBytes = 200;

// Answers only when name and type belong to the same table, and gives the whole block as the
// bounds, since pointers inside a table may lead anywhere in it. Other lookups get an empty asset.
EconomyAsset Find(uint64_t hash, int32_t type) {
    static const uint64_t names[] = {
        StringHash64NoCase("RESOURCES_PERM_DATA"), StringHash64NoCase("RECIPES_PERM_DATA"),
        StringHash64NoCase("COMPONENTS_PERM_DATA"), StringHash64NoCase("WALLETS_PERM_DATA"),
        StringHash64NoCase("RUNE_ROLLS_PERM_DATA")};
    static const int32_t types[] = {kResourcesPermType, kRecipesPermType, kComponentsPermType,
                                    kWalletsPermType, kRuneRollsPermType};
    static const size_t offsets[] = {0, 120, 152, 168, 184};
    for (int i = 0; i < 5; ++i)
        if (hash == names[i] && type == types[i]) return {g_block + offsets[i], {g_block, g_block + g_size}};
    return {};
}

// Sums in 64 bits, so adding up many balances near the 32-bit limits does not overflow.
struct Sink final : ResourceBalanceSink {
    void AddInt(const char*, int32_t value) override { total += value; }
    int64_t total = 0;
};

// The low three bits of a choose the kind: both 32-bit extremes, a plain negative, or b scaled by
// the upper five bits plus one. With a = 27 and b = 10 the low bits are 3 and the upper ones 3,
// giving 10 * 4 = 40.
int32_t Delta(uint8_t a, uint8_t b) {
    switch (a & 7) {
    case 0:
        return INT32_MAX;
    case 1:
        return INT32_MIN;
    case 2:
        return -int32_t(b);
    default:
        return int32_t(b) * ((a >> 3) + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Never below the table heads, so a 50-byte input still gets a 200-byte block whose last 150
    // bytes are zero; longer inputs are cut at the block's capacity.
    g_size = size < kTablesBytes ? kTablesBytes : (size < kBlockBytes ? size : kBlockBytes);
    std::memset(g_block, 0, g_size);
    std::memcpy(g_block, data, size < g_size ? size : g_size);
    // Has to follow the copy and come before the start, which reads the tables through these
    // pointers.
    pickupfuzz::FixPointers();

    EconomyHost host{};
    host.findAsset = &Find;
    host.telemetryActive = [] { return true; };
    host.sendTelemetry = [](const ResourceTelemetryEvent&) {};
    host.sendMessage = [](const TableMaker&) {};
    EconomyHost_Install(host);
    // The same block is filled again for each input, so nothing remembered of the former tables
    // may reach this start.
    ResourceTables_Forget();
    Economy_Start();

    // Read from the input and not from the block, so the pointer fix-up does not alter them. In a
    // short input the same bytes also serve as table data.
    const uint8_t* ops = data + (size > 64 ? size - 64 : 0);
    const size_t opCount = size > 64 ? 64 : size;
    const int32_t wallets = ResourceWallet::Count();
    const int32_t resources = Resources_Count();
    const int32_t recipes = Recipes_Count();
    // Four bytes make one operation: the kind, the wallet, then two operands whose meaning depends
    // on the kind. 64 bytes give 16 operations, and a tail of fewer than four is ignored. Without
    // wallets the modulo below would divide by zero.
    for (size_t i = 0; i + 3 < opCount && wallets > 0; i += 4) {
        ResourceWallet& w = *ResourceWallet::At(ops[i + 1] % wallets);
        ResourceChangeContext context{ops[i + 2] & 3, "Fuzz", "Fuzz", nullptr};
        // An empty table yields -1, which avoids a modulo by zero and also tries the calls with an
        // index that is no entry.
        const int32_t resource = resources > 0 ? ops[i + 2] % resources : -1;
        const int32_t recipe = recipes > 0 ? ops[i + 3] % recipes : -1;
        switch (ops[i] % 11) {
        case 0:
            w.ChangeAmount(resource, Delta(ops[i + 3], ops[i + 2]), ops[i] & 16, &context, false);
            break;
        case 1:
            w.RemoveResource(resource, &context);
            break;
        case 2:
            w.Craft(recipe, &context);
            break;
        case 3:
            // The second wallet may turn out to be w itself.
            ResourceWallet::Purchase(w, recipe, ResourceWallet::At(ops[i + 2] % wallets), &context);
            break;
        case 4:
            w.AddRecipe(recipe);
            break;
        case 5: {
            // A roll of the table by position, taken or generated, into this wallet.
            const int32_t rolls = RuneRolls_Count();
            if (rolls == 0) break;
            // The map's slots are read as raw 16-byte entries with the key in the upper 8 bytes:
            // position 3 has its key in bytes 56 to 63.
            const auto* entries = static_cast<const uint8_t*>(RuneRolls_GetPermData()->RuneMap.Slots());
            uint64_t key;
            std::memcpy(&key, entries + 16 * (ops[i + 3] % rolls) + 8, sizeof(key));
            Rune* rune = nullptr;
            // A generated rune that the wallet refuses is still ours to release; a predefined one,
            // whose index is not -1, is left alone.
            if (RuneRolls_GetOrCreateRune(key, &rune) && !w.AddRune(rune, true) &&
                rune->predefinedIndex == -1)
                rune->Release();
            break;
        }
        case 6: {
            Rune* first = nullptr;
            if (w.ListRunes(&first, 1) > 0) w.ExchangeRune(first, &context);
            break;
        }
        case 7: {
            const ResourceRecord* out[16];
            FlagSet query;
            query.Set(ops[i + 3]);
            w.ListByFlags(ops[i + 2] % 3, query, FlagSet{}, out, 16);
            w.ListExisting(out, 16);
            break;
        }
        case 8:
            // The operations after this one go on with the reset wallets.
            ResourceWallet::ResetAll();
            break;
        case 9: {
            Sink sink;
            Telemetry_AddResourceBalances(sink);
            break;
        }
        default: {
            // Roll every listed roll once into this wallet.
            for (int32_t r = 0; r < RuneRolls_Count() && r < 8; ++r) {
                const auto* entries = static_cast<const uint8_t*>(RuneRolls_GetPermData()->RuneMap.Slots());
                uint64_t key;
                std::memcpy(&key, entries + 16 * r + 8, sizeof(key));
                Rune* rune = nullptr;
                // The free slot is checked first, as a roll needs one; a refused rune is released
                // so that its slot can serve the next roll.
                if (Runes_HasFreeSlot() && RuneRolls_GenerateRune(key, &rune) && !w.AddRune(rune, false))
                    rune->Release();
            }
            break;
        }
        }
    }
    // Stopped first, while the host and the tables it was started from are still in place.
    Economy_Stop();
    EconomyHost_Install({});
    ResourceTables_Forget();
    return 0;
}
