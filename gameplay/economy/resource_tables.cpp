/*
 * Serves lookups on six economy tables that stay in package memory: the getters hand out pointers
 * into that memory and copy no records. A getter goes through Table, which finds the record by
 * name hash and type id, walks its arrays, strings and nested pointers with a TableCheck, and
 * keeps the accepted pointer in g_tables. Later lookups follow the table's pointers without
 * checking them again, so they depend on that first walk. Hash lookups give an index, index
 * lookups give a record, and flag names become bits by their position in the resource table.
 * ResourceTables_Forget has to run once the packages behind the cached pointers are gone.
 */
#include "gameplay/economy/resource_tables.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/containers/breadth_first_keys.h"
#include "gameplay/economy/economy_host.h"
#include "gameplay/economy/economy_records.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickups_host.h"
#include "resources/wad_context.h"

#include <bit>
#include <cstring>

// The structs are laid directly over package bytes, so their sizes and offsets must match the data
// exactly. A changed member stops the build here instead of shifting the fields that are read
// after it.
static_assert(sizeof(dc::tResourcesPerm) == 120 && sizeof(dc::tResource) == 64);
static_assert(sizeof(dc::tResourceTelemetry) == 48 && sizeof(dc::tComponent) == 16);
static_assert(sizeof(dc::tRecipesPerm) == 32 && sizeof(dc::tRecipe) == 64 && sizeof(dc::tRecipeItem) == 32);
static_assert(sizeof(dc::tComponentsPerm) == 16 && sizeof(dc::tWalletsPerm) == 16 &&
              sizeof(dc::tWallet) == 16);
static_assert(sizeof(dc::tEntitlementLabelTable_tEntitlementInfo) == 24);
static_assert(offsetof(dc::tRuneManager, MaxRuneCount) == 12);
static_assert(offsetof(dc::tResourcesPerm, ReplacementOptions) == 64 &&
              sizeof(dc::tNGPResourceReplacement) == 56);
static_assert(offsetof(dc::tResource, Max) == 40 && offsetof(dc::tResource, DisplayUi) == 60);

// An empty query shares no bit with anything, so the result is then false.
bool FlagSet_Any(const FlagSet& set, const FlagSet& query) {
    int bits = 0;
    for (int i = 0; i < 4; ++i) bits += std::popcount(set.words[i] & query.words[i]);
    return bits != 0;
}

// Each word of the query must survive the AND unchanged. With query 0110, set 0111 gives 0110 and
// passes, while set 0100 gives 0100 and fails. An empty query passes for any set.
bool FlagSet_All(const FlagSet& set, const FlagSet& query) {
    for (int i = 0; i < 4; ++i)
        if ((query.words[i] & set.words[i]) != query.words[i]) return false;
    return true;
}

bool FlagSet_Exact(const FlagSet& set, const FlagSet& query) {
    return set == query;
}

// An empty query behaves differently by kind: 0 matches nothing, 1 matches each set clear of the
// exclusion, and 2 matches just the empty set. Kind 2 does not look at the exclusion at all.
bool FlagSet_Matches(const FlagSet& set, int32_t kind, const FlagSet& query, const FlagSet& exclusion) {
    switch (kind) {
    case 0:
        return FlagSet_Any(set, query) && !FlagSet_Any(set, exclusion);
    case 1:
        return FlagSet_All(set, query) && !FlagSet_Any(set, exclusion);
    case 2:
        return FlagSet_Exact(set, query);
    default:
        return false;
    }
}

// With a count of zero the names pointer is not read and may be null, which is what Elements hands
// over for an empty array. Repeated names set the same bit again. The resource table must be
// available, since without it no name resolves and the set comes back empty.
FlagSet FlagSet_FromNames(const uint64_t* names, int32_t count) {
    FlagSet set;
    for (int32_t i = 0; i < count; ++i) {
        int32_t bit = -1;
        if (Resources_FindFlagIndex(names[i], &bit)) set.Set(bit);
    }
    return set;
}

namespace {

// Every element a table check visits counts against this, so records shared by many pointers
// cannot make a check run for ever.
constexpr int64_t kCheckBudget = int64_t(1) << 22;

// Walks one table and remembers the first failure. Once ok is false it stays false and the later
// calls do no more work, so a checker can run several calls in a row and read ok at the end. Loops
// still test ok so that they stop early.
class TableCheck {
public:
    explicit TableCheck(const WadDataView& view) : view_(view) {}

    bool ok = true;

    // Spending the budget down to exactly zero still passes; one element more fails the table. An
    // array of 1000 pointers to the same recipe item costs 1000 for the array and another 1000 for
    // the records visited through it.
    bool Spend(int64_t n) {
        budget_ -= n;
        if (budget_ < 0) ok = false;
        return ok;
    }
    // Null with a count of zero means either an empty array or a failed check, and only ok tells
    // them apart. An empty array is valid and leaves ok alone. Elements are covered as raw
    // storage, so pointers inside them need their own Record or Text call.
    template <class T> const T* Array(const dc::Array<T>& array, uint32_t* count) {
        *count = 0;
        if (!ok) return nullptr;
        if (array.Count() == 0) return nullptr;
        const T* data = view_.Elements(array, count);
        if (data == nullptr || !Spend(*count)) {
            ok = false;
            *count = 0;
            return nullptr;
        }
        return data;
    }
    // Returns null exactly when ok is false, which lets callers return or break on null without
    // setting a failure themselves. A null pointer found in an array of pointers is passed here
    // too, and the view decides on it.
    template <class T> const T* Record(const void* at) {
        if (!ok) return nullptr;
        const T* record = view_.Record<T>(at);
        if (record == nullptr || !Spend(1)) ok = false;
        return ok ? record : nullptr;
    }
    // A null text is accepted as absent. Where a name is mandatory the caller tests for null
    // itself, as the resource and recipe checks do with NameId. Texts are not charged to the
    // budget.
    void Text(const char* text) {
        if (ok && text != nullptr && view_.Text(text) == nullptr) ok = false;
    }
    // The header is read through one fixed Map type whatever the map's real value type is, because
    // just the slot pointer is taken from it. A slot takes 16 bytes, so 100 slots need 1600 bytes
    // inside the package. The stored values are not examined here.
    void Map(const void* map, uint32_t slotCount) {
        const auto* header = static_cast<const dc::Map<uint64_t, int32_t>*>(map);
        if (!ok || slotCount == 0) return;
        if (!view_.Holds(header->Slots(), uint64_t(slotCount) * 16) ||
            reinterpret_cast<uintptr_t>(header->Slots()) % 8 != 0 || !Spend(slotCount))
            ok = false;
    }

private:
    WadDataView view_;
    int64_t budget_ = kCheckBudget;
};

constexpr uint64_t kNotifyPickup = StringHash64NoCase("RC_NotifyPickup");
constexpr uint64_t kRelinquishPickup = StringHash64NoCase("RC_RelinquishPickup");
constexpr uint64_t kIncrementPlayerCounter = StringHash64NoCase("RC_IncrementPlayerCounter");
constexpr uint64_t kModifyAttribute = StringHash64NoCase("RC_ModifyAttribute");
constexpr uint64_t kAddResourceAtThreshold = StringHash64NoCase("RC_AddResourceAtThreshold");

// A component's real type is known only from its Name, so the 16-byte base is checked first and
// the pointer is then checked again at the derived size. The cast in Resources_GetNotifyPickupName
// depends on this second step. A name not listed here gets just the base check, so code that reads
// further fields of such a type needs a branch here first.
void CheckComponent(TableCheck& check, const dc::tComponent* pointer) {
    const auto* base = check.Record<dc::tComponent>(pointer);
    if (base == nullptr) return;
    if (base->Name == kNotifyPickup) {
        if (const auto* c = check.Record<dc::tNotifyPickup>(pointer)) check.Text(c->PickupName);
    } else if (base->Name == kRelinquishPickup) {
        if (const auto* c = check.Record<dc::tRelinquishPickup>(pointer)) {
            check.Text(c->PickupName);
            check.Text(c->ReplacementPickupName);
        }
    } else if (base->Name == kIncrementPlayerCounter) {
        check.Record<dc::tIncrementPlayerCounter>(pointer);
    } else if (base->Name == kModifyAttribute) {
        check.Record<dc::tModifyAttribute>(pointer);
    } else if (base->Name == kAddResourceAtThreshold) {
        check.Record<dc::tAddResourceAtThreshold>(pointer);
    }
}

bool CheckResources(const void* record, const WadDataView& view) {
    TableCheck check(view);
    const auto* table = check.Record<dc::tResourcesPerm>(record);
    if (table == nullptr) return false;
    uint32_t count = 0;
    const dc::tResource* resources = check.Array(table->Resources, &count);
    for (uint32_t i = 0; i < count && check.ok; ++i) {
        const dc::tResource& r = resources[i];
        if (r.NameId == nullptr) check.ok = false;
        check.Text(r.NameId);
        check.Text(r.IconName);
        uint32_t n = 0;
        check.Array(r.Flags, &n);
        // The array holds pointers, so this covers the pointers alone; each component they lead to
        // is checked in the loop that follows.
        const dc::tComponent* const* components = check.Array(r.Components, &n);
        for (uint32_t c = 0; c < n && check.ok; ++c) CheckComponent(check, components[c]);
    }
    check.Map(&table->ResourceIds, table->ResourceIds.SlotCount());
    uint32_t n = 0;
    // These elements are name hashes, not strings, so the array bounds are enough.
    check.Array(table->FlagIds, &n);
    const dc::tResourceTelemetry* telemetry = check.Array(table->Telemetry, &n);
    for (uint32_t i = 0; i < n && check.ok; ++i) {
        uint32_t f = 0;
        check.Text(telemetry[i].Label);
        check.Array(telemetry[i].Flags, &f);
    }
    check.Array(table->ReplacementOptions.Flags, &n);
    check.Array(table->ReplacementOptions.Amount, &n);
    return check.ok;
}

// Input and Output are arrays of pointers, so each item is followed and its name checked. An item
// may have no name.
void CheckItems(TableCheck& check, const dc::Array<dc::tRecipeItem*>& items) {
    uint32_t n = 0;
    dc::tRecipeItem* const* list = check.Array(items, &n);
    for (uint32_t i = 0; i < n && check.ok; ++i)
        if (const auto* item = check.Record<dc::tRecipeItem>(list[i])) check.Text(item->Name);
}

bool CheckRecipes(const void* record, const WadDataView& view) {
    TableCheck check(view);
    const auto* table = check.Record<dc::tRecipesPerm>(record);
    if (table == nullptr) return false;
    uint32_t count = 0;
    const dc::tRecipe* recipes = check.Array(table->Recipes, &count);
    for (uint32_t i = 0; i < count && check.ok; ++i) {
        if (recipes[i].NameId == nullptr) check.ok = false;
        check.Text(recipes[i].NameId);
        uint32_t n = 0;
        check.Array(recipes[i].Flags, &n);
        CheckItems(check, recipes[i].Input);
        CheckItems(check, recipes[i].Output);
    }
    check.Map(&table->RecipeIds, table->RecipeIds.SlotCount());
    return check.ok;
}

bool CheckComponents(const void* record, const WadDataView& view) {
    TableCheck check(view);
    const auto* table = check.Record<dc::tComponentsPerm>(record);
    uint32_t n = 0;
    // A null table needs no branch of its own: Record has already cleared ok, so the function
    // returns false.
    if (table != nullptr) check.Array(table->Components, &n);
    return check.ok;
}

bool CheckWallets(const void* record, const WadDataView& view) {
    TableCheck check(view);
    const auto* table = check.Record<dc::tWalletsPerm>(record);
    uint32_t n = 0;
    if (table != nullptr) check.Array(table->Wallets, &n);
    return check.ok;
}

// Type picks the derived roll in the way Name does for components. Perk and improvement rolls
// carry an extra array, ConcatNames, which lies outside the base record; other types are checked
// as the base alone.
void CheckRoll(TableCheck& check, const dc::tRuneRoll* pointer) {
    const auto* roll = check.Record<dc::tRuneRoll>(pointer);
    if (roll == nullptr) return;
    uint32_t n = 0;
    check.Array(roll->Flags, &n);
    if (roll->Type == kRuneRollPerk) {
        if (const auto* perk = check.Record<dc::tPerkRoll>(pointer)) check.Array(perk->ConcatNames, &n);
    } else if (roll->Type == kRuneRollImprovement) {
        if (const auto* imp = check.Record<dc::tImprovementRoll>(pointer)) check.Array(imp->ConcatNames, &n);
    }
}

bool CheckRuneRolls(const void* record, const WadDataView& view) {
    TableCheck check(view);
    const auto* table = check.Record<dc::tRuneManager>(record);
    if (table == nullptr) return false;
    const uint32_t slots = table->RuneMap.SlotCount();
    // This has to come before any entry is read. If the slots do not lie in the package ok turns
    // false, and the loop below does not touch them.
    check.Map(&table->RuneMap, slots);
    const auto* entries = static_cast<const uint8_t*>(table->RuneMap.Slots());
    for (uint32_t i = 0; i < slots && check.ok; ++i) {
        const dc::tRuneCreator* creator;
        uint64_t key;
        // An entry is 16 bytes with the creator pointer at offset 0 and the key at offset 8, so
        // entry 3 has its pointer at byte 48 and its key at byte 56. RuneRolls_At reads the same
        // layout.
        std::memcpy(&creator, entries + 16 * i, sizeof(creator));
        std::memcpy(&key, entries + 16 * i + 8, sizeof(key));
        // A key with all bits set marks an unused slot. It is skipped before its pointer is
        // followed, so whatever the pointer holds does not fail the table.
        if (key == ~uint64_t{0}) continue;
        const auto* c = check.Record<dc::tRuneCreator>(creator);
        if (c == nullptr) break;
        uint32_t n = 0;
        check.Array(c->Flags, &n);
        dc::tNameRoll* const* names = check.Array(c->Names, &n);
        for (uint32_t k = 0; k < n && check.ok; ++k) check.Record<dc::tNameRoll>(names[k]);
        dc::tRuneCategory* const* groups = check.Array(c->Categories, &n);
        for (uint32_t g = 0; g < n && check.ok; ++g) {
            const auto* group = check.Record<dc::tRuneCategory>(groups[g]);
            if (group == nullptr) break;
            uint32_t m = 0;
            dc::tRuneRoll* const* rolls = check.Array(group->Rolls, &m);
            for (uint32_t k = 0; k < m && check.ok; ++k) CheckRoll(check, rolls[k]);
        }
    }
    return check.ok;
}

bool CheckEntitlements(const void* record, const WadDataView& view) {
    TableCheck check(view);
    const auto* table = check.Record<dc::tEntitlementLabelTable>(record);
    if (table == nullptr) return false;
    uint32_t n = 0;
    const auto* infos = check.Array(table->EntitlementIds, &n);
    for (uint32_t i = 0; i < n && check.ok; ++i) {
        check.Text(infos[i].EntitlementName);
        uint32_t m = 0;
        const auto* items = check.Array(infos[i].ResourceInfos, &m);
        for (uint32_t k = 0; k < m && check.ok; ++k) {
            check.Text(items[k].ResourceName);
            check.Text(items[k].RequiredResource);
        }
    }
    return check.ok;
}

// One table's lookup key, its checker and the result so far. At most one of record and refused is
// of use at a time: record ends the search for good, refused just blocks one address.
struct TableSlot {
    const char* name;
    int32_t type;
    bool (*check)(const void* record, const WadDataView& view);
    // Set after the check has passed. It points into the package, which owns the memory.
    const void* record;
    // The address that last failed the check, kept so that the walk and its log line are not
    // repeated on each call.
    const void* refused;
};

// The getters below pick an entry by its position, from Table(0) for resources to Table(5) for
// entitlements, and cast the result to that type. Reordering or inserting entries means changing
// those numbers as well.
TableSlot g_tables[] = {
    {"RESOURCES_PERM_DATA", kResourcesPermType, &CheckResources, nullptr, nullptr},
    {"RECIPES_PERM_DATA", kRecipesPermType, &CheckRecipes, nullptr, nullptr},
    {"COMPONENTS_PERM_DATA", kComponentsPermType, &CheckComponents, nullptr, nullptr},
    {"WALLETS_PERM_DATA", kWalletsPermType, &CheckWallets, nullptr, nullptr},
    {"RUNE_ROLLS_PERM_DATA", kRuneRollsPermType, &CheckRuneRolls, nullptr, nullptr},
    {"NAME_TO_ENTITLEMENT_TABLE", kEntitlementTableType, &CheckEntitlements, nullptr, nullptr},
};

// A host that supplies findAsset replaces the package search completely; there is no second try in
// the packages when it finds nothing. On the default path the view is fetched only for a record
// that was found.
EconomyAsset FindAsset(uint64_t hash, int32_t type) {
    const EconomyHost& host = EconomyHost_Get();
    if (host.findAsset != nullptr) return host.findAsset(hash, type);
    EconomyAsset asset;
    asset.record = Wad_FindAsset(hash, nullptr, type);
    if (asset.record != nullptr) asset.view = Pickups_ViewOf(asset.record);
    return asset;
}

// Returns the cached record, or searches and checks. A missing asset leaves the slot untouched, so
// a package loaded later is picked up by the next call. After a refusal, a record at another
// address is still checked and can be accepted.
const void* Table(int index) {
    TableSlot& slot = g_tables[index];
    if (slot.record != nullptr) return slot.record;
    const EconomyAsset asset = FindAsset(StringHash64NoCase(slot.name), slot.type);
    if (asset.record == nullptr || asset.record == slot.refused) return nullptr;
    if (!slot.check(asset.record, asset.view)) {
        tb::DebugPrintf("Economy: the table %s does not lie whole in its package (or is too large to "
                        "check); it is left out\n",
                        slot.name);
        slot.refused = asset.record;
        return nullptr;
    }
    slot.record = asset.record;
    return slot.record;
}

// Gives null for an empty array, so loops must be bounded by the count. The data pointer is used
// unchecked, which holds only for arrays that the table's checker has visited.
template <class T> const T* Elements(const dc::Array<T>& array, int32_t* count) {
    *count = static_cast<int32_t>(array.Count());
    return *count > 0 ? array.Data() : nullptr;
}

const dc::tResource* ResourceByHash(uint64_t hash) {
    int32_t index = -1;
    return Resources_FindIndex(hash, &index) ? Resources_At(index) : nullptr;
}

// The table check covers where the entries lie but not the indices stored in them, so each index
// is compared with the table size here. With 10 resources, a stored 12 is reported as not found
// and index stays -1.
bool FindInIndex(const dc::Map<uint64_t, int32_t>& map, uint64_t hash, int32_t limit, int32_t* index) {
    *index = -1;
    // The table check saw the entries lie in the package, 8-aligned.
    const SortedIdTable ids{static_cast<const SortedIdEntry*>(map.Slots()),
                            static_cast<int32_t>(map.SlotCount())};
    uint32_t found = 0;
    if (!ids.Lookup(hash, &found)) return false;
    const auto value = static_cast<int32_t>(found);
    if (value < 0 || value >= limit) return false; // an index entry past the table
    *index = value;
    return true;
}

} // namespace

const dc::tResourcesPerm* Resources_GetPermData() {
    return static_cast<const dc::tResourcesPerm*>(Table(0));
}
const dc::tRecipesPerm* Recipes_GetPermData() {
    return static_cast<const dc::tRecipesPerm*>(Table(1));
}
const dc::tComponentsPerm* Components_GetPermData() {
    return static_cast<const dc::tComponentsPerm*>(Table(2));
}
const dc::tWalletsPerm* Wallets_GetPermData() {
    return static_cast<const dc::tWalletsPerm*>(Table(3));
}
const dc::tRuneManager* RuneRolls_GetPermData() {
    return static_cast<const dc::tRuneManager*>(Table(4));
}
const dc::tEntitlementLabelTable* EntitlementTable_Get() {
    return static_cast<const dc::tEntitlementLabelTable*>(Table(5));
}

// Refused addresses are cleared too, because a package loaded later may place a different record
// at the same address, and that record deserves its own check.
void ResourceTables_Forget() {
    for (TableSlot& slot : g_tables) slot.record = slot.refused = nullptr;
}

int32_t Resources_Count() {
    const auto* table = Resources_GetPermData();
    return table != nullptr ? static_cast<int32_t>(table->Resources.Count()) : 0;
}

// The pointer lies in the package and is valid until the package goes away. A negative index is
// accepted and gives null, so the -1 of a failed lookup can be passed straight in.
const dc::tResource* Resources_At(int32_t index) {
    const auto* table = Resources_GetPermData();
    if (table == nullptr || index < 0 || index >= static_cast<int32_t>(table->Resources.Count()))
        return nullptr;
    return table->Resources.Data() + index;
}

int32_t Recipes_Count() {
    const auto* table = Recipes_GetPermData();
    return table != nullptr ? static_cast<int32_t>(table->Recipes.Count()) : 0;
}

const dc::tRecipe* Recipes_At(int32_t index) {
    const auto* table = Recipes_GetPermData();
    if (table == nullptr || index < 0 || index >= static_cast<int32_t>(table->Recipes.Count()))
        return nullptr;
    return table->Recipes.Data() + index;
}

int32_t Components_TypeCount() {
    const auto* table = Components_GetPermData();
    return table != nullptr ? static_cast<int32_t>(table->Components.Count()) : 0;
}

int32_t Wallets_Count() {
    const auto* table = Wallets_GetPermData();
    return table != nullptr ? static_cast<int32_t>(table->Wallets.Count()) : 0;
}

// On failure index holds -1, whether the table is absent, the hash is unknown or the stored index
// is out of range.
bool Resources_FindIndex(uint64_t hash, int32_t* index) {
    *index = -1;
    const auto* table = Resources_GetPermData();
    return table != nullptr &&
           FindInIndex(table->ResourceIds, hash, static_cast<int32_t>(table->Resources.Count()), index);
}

bool Recipes_FindIndex(uint64_t hash, int32_t* index) {
    *index = -1;
    const auto* table = Recipes_GetPermData();
    return table != nullptr &&
           FindInIndex(table->RecipeIds, hash, static_cast<int32_t>(table->Recipes.Count()), index);
}

// A linear scan, since the position in the list is itself the bit number. If a hash is listed
// twice the first position wins.
bool Resources_FindFlagIndex(uint64_t hash, int32_t* bit) {
    *bit = -1;
    const auto* table = Resources_GetPermData();
    if (table == nullptr) return false;
    int32_t count = 0;
    const uint64_t* flags = Elements(table->FlagIds, &count);
    // Only 256 bits exist; names past them set nothing.
    for (int32_t i = 0; i < count && i < 256; ++i)
        if (flags[i] == hash) {
            *bit = i;
            return true;
        }
    return false;
}

// The reverse of Resources_FindFlagIndex. On failure hash is left as it was, unlike the index
// lookups, which write -1.
bool Resources_GetFlagHash(int32_t bit, uint64_t* hash) {
    const auto* table = Resources_GetPermData();
    if (table == nullptr || bit < 0 || bit >= static_cast<int32_t>(table->FlagIds.Count())) return false;
    *hash = table->FlagIds.Data()[bit];
    return true;
}

// The position in the component table is the type index, so the order of that list decides the
// numbering. The first of two equal names wins.
bool Components_FindTypeIndex(uint64_t hash, int32_t* type) {
    *type = -1;
    const auto* table = Components_GetPermData();
    if (table == nullptr) return false;
    int32_t count = 0;
    const uint64_t* names = Elements(table->Components, &count);
    for (int32_t i = 0; i < count; ++i)
        if (names[i] == hash) {
            *type = i;
            return true;
        }
    return false;
}

// The key search yields a slot number, or a negative value on a miss, and RuneRolls_At turns the
// slot into the creator.
const dc::tRuneCreator* RuneRolls_Find(uint64_t hash) {
    const auto* table = RuneRolls_GetPermData();
    if (table == nullptr) return nullptr;
    const int32_t at =
        EytzingerFindKey(table->RuneMap.Slots(), hash, static_cast<int32_t>(table->RuneMap.SlotCount()));
    return at < 0 ? nullptr : RuneRolls_At(at);
}

// Counts map slots, the unused ones included. A loop up to this count must therefore expect null
// from RuneRolls_At for some indices.
int32_t RuneRolls_Count() {
    const auto* table = RuneRolls_GetPermData();
    return table != nullptr ? static_cast<int32_t>(table->RuneMap.SlotCount()) : 0;
}

const dc::tRuneCreator* RuneRolls_At(int32_t index) {
    const auto* table = RuneRolls_GetPermData();
    if (table == nullptr || index < 0 || index >= static_cast<int32_t>(table->RuneMap.SlotCount()))
        return nullptr;
    const auto* entry = static_cast<const uint8_t*>(table->RuneMap.Slots()) + 16 * index;
    uint64_t key;
    std::memcpy(&key, entry + 8, sizeof(key));
    // An unused slot reads as null, as does an index out of range.
    if (key == ~uint64_t{0}) return nullptr;
    const dc::tRuneCreator* creator;
    std::memcpy(&creator, entry, sizeof(creator));
    return creator;
}

// Turning -1 into the largest int32 lets callers compare an amount with the cap without a case for
// unlimited. Other values, zero included, pass through unchanged.
int32_t Resource_Cap(const dc::tResource& resource) {
    return resource.Max == -1 ? 2147483647 : resource.Max;
}

// Built anew on each call, with a scan of the flag list for each name, so a caller that tests many
// queries should keep the set.
FlagSet Resource_Flags(const dc::tResource& resource) {
    int32_t count = 0;
    const uint64_t* names = Elements(resource.Flags, &count);
    return FlagSet_FromNames(names, count);
}

FlagSet Recipe_Flags(const dc::tRecipe& recipe) {
    int32_t count = 0;
    const uint64_t* names = Elements(recipe.Flags, &count);
    return FlagSet_FromNames(names, count);
}

// Zero can mean an unknown resource as well as a cap of zero in the data.
int32_t Resources_GetMax(uint64_t hash) {
    const dc::tResource* r = ResourceByHash(hash);
    return r != nullptr ? Resource_Cap(*r) : 0;
}

int32_t Resources_GetLamsNameId(uint64_t hash) {
    const dc::tResource* r = ResourceByHash(hash);
    return r != nullptr ? r->LamsName : 0;
}

int32_t Resources_GetLamsDescriptionId(uint64_t hash) {
    const dc::tResource* r = ResourceByHash(hash);
    return r != nullptr ? r->LamsDescription : 0;
}

const char* Resources_GetIconName(uint64_t hash) {
    const dc::tResource* r = ResourceByHash(hash);
    return r != nullptr ? r->IconName : nullptr;
}

// Takes the first component of the notify type. True means that such a component exists, and its
// PickupName may still be null, so callers must test the name as well. On false, name is not
// written.
bool Resources_GetNotifyPickupName(uint64_t hash, const char** name) {
    const dc::tResource* r = ResourceByHash(hash);
    if (r == nullptr) return false;
    int32_t count = 0;
    dc::tComponent* const* components = Elements(r->Components, &count);
    // The names are compared as hashes made without regard to case. The cast to the derived type
    // is valid for this name because CheckComponent verified the full record.
    for (int32_t i = 0; i < count; ++i)
        if (components[i]->Name == kNotifyPickup) {
            *name = static_cast<const dc::tNotifyPickup*>(components[i])->PickupName;
            return true;
        }
    return false;
}

int32_t Resources_GetReplacementIndex() {
    const auto* table = Resources_GetPermData();
    int32_t index = -1;
    if (table != nullptr) Resources_FindIndex(table->ReplacementOptions.ReplacementResource, &index);
    return index;
}

// Flags and Amount are paired by position, and the list order sets the priority, not the bit
// order. With flags A, B, C and amounts 5, 10, a set holding B and C gives 10. A set holding only
// C gives DefaultAmount, because C has no amount to pair with. Without the table the result is 0.
int32_t Resources_GetReplacementAmount(const FlagSet& flags) {
    const auto* table = Resources_GetPermData();
    if (table == nullptr) return 0;
    const dc::tNGPResourceReplacement& options = table->ReplacementOptions;
    int32_t flagCount = 0, amountCount = 0;
    const uint64_t* names = Elements(options.Flags, &flagCount);
    const int32_t* amounts = Elements(options.Amount, &amountCount);
    for (int32_t i = 0; i < flagCount && i < amountCount; ++i) {
        int32_t bit = -1;
        if (Resources_FindFlagIndex(names[i], &bit) && flags.Test(bit)) return amounts[i];
    }
    return options.DefaultAmount;
}

// An index out of range is treated as a resource without flags, which leads to the default amount
// and not to 0.
int32_t Resources_GetReplacementAmountOf(int32_t resourceIndex) {
    const dc::tResource* r = Resources_At(resourceIndex);
    return Resources_GetReplacementAmount(r != nullptr ? Resource_Flags(*r) : FlagSet{});
}

// True when a chain of conditions holds: New Game Plus is on, the resource exists and lacks the
// never-replace flag, it names a notify pickup, and that pickup has a stage other than -1. The
// cheap mode test comes first, so outside New Game Plus no table is touched.
bool Resources_NeedsReplacement(uint64_t hash) {
    if (!Pickups_IsNewGamePlus()) return false;
    const dc::tResource* r = ResourceByHash(hash);
    const auto* table = Resources_GetPermData();
    // A resource that was found also proves the table is present, which is why the code below
    // reads the table without a null test.
    if (r == nullptr) return false;
    static const FlagSet never = [table] {
        const uint64_t name = table->ReplacementOptions.NeverReplaceFlag;
        return FlagSet_FromNames(&name, 1);
    }();
    if (FlagSet_Any(Resource_Flags(*r), never)) return false;
    const char* pickupName = nullptr;
    if (!Resources_GetNotifyPickupName(hash, &pickupName) || pickupName == nullptr) return false;
    const int32_t pickup = PickupDb_FindIndexByName(pickupName);
    // The index is tested first so that a failed name lookup is not passed on to the inventory.
    return pickup >= 0 && Inventory_GetStage(pickup) != -1;
}
