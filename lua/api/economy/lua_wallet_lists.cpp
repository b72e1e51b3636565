// "Wallets": resources, recipes and runes of a wallet selected by flags and sorted, the lists a
// script has sorted in place, and whether a selection still has a "new" mark.
#include "core/memory/frame_allocator.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/script/lua_class_desc.h"
#include "lua/api/economy/lua_economy.h"
#include "lua/lua_api.h"
#include "ui/ui_notification.h"

#include <algorithm>
#include <cstring>

namespace {

EconomyServices& Lists() {
    return EconomyServices_Get();
}

enum eListKind : uint8_t { kListResources, kListRecipes, kListRunes };
// Only kModeOfType compares the whole mask. The other two differ in asking for one included flag
// or for all of them, and both drop an item that has an excluded flag.
enum eListMode : uint8_t { kModeWithFlags = 0, kModeWithAllFlags = 1, kModeOfType = 2 };

// Frame scratch given back when the call returns, a Lua error included (errors unwind).
class Scratch {
public:
    // Begin and End are paired through the object's lifetime, so pointers from Take must not be
    // used once it goes out of scope.
    Scratch() { frame_.Begin(); }
    ~Scratch() { frame_.End(); }
    // A copy would run End a second time for a single Begin.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    // A count of 0 is raised to 1 so that an empty list still asks for real memory and callers can
    // read null as a failed allocation. The memory is raw and no constructors run, so T has to be
    // a plain type such as int32_t or SortPair.
    template <typename T> T* Take(int32_t count) {
        if (count <= 0) count = 1;
        return static_cast<T*>(
            frame_.Allocate(uint32_t(sizeof(T)) * uint32_t(count), alignof(T), "economy list"));
    }

private:
    FrameScratchAllocator frame_;
};

// The key is worked out once per item before sorting, so comparisons never go back to the
// services. What item holds is up to the caller: an item number in Select and SortItems, a list
// position in SortList.
struct SortPair {
    uint32_t item;
    float key;
};

// Exclusion beats inclusion. For an include of {A, B} and an item that has just A, kModeWithFlags
// accepts it, while kModeWithAllFlags and kModeOfType refuse it.
bool Matches(const ItemFlagMask& flags, uint8_t mode, const ItemFlagMask& include,
             const ItemFlagMask& exclude) {
    switch (mode) {
    // Exact equality: one flag more or less than include is a mismatch, and exclude is not looked
    // at.
    case kModeOfType:
        return flags == include;
    case kModeWithAllFlags:
        return !flags.HasAny(exclude) && flags.HasAll(include);
    default:
        return !flags.HasAny(exclude) && flags.HasAny(include);
    }
}

// Stands in for the include table in lists that take none. Together with kModeWithFlags it accepts
// an item that has at least one flag, whichever it is.
ItemFlagMask AllFlags() {
    ItemFlagMask all;
    for (uint64_t& word : all.words) word = ~uint64_t(0);
    return all;
}

// The position in the flag table is also the bit number in ItemFlagMask. The scan stops at 256
// entries, so no higher bit is ever returned, and an unknown name gives -1.
int32_t FlagBitOf(const char* name) {
    const uint64_t hash = StringHash64NoCase(name);
    const int32_t count = Lists().FlagCount();
    for (int32_t i = 0; i < count && i < 256; ++i)
        if (Lists().FlagHash(i) == hash) return i;
    return -1;
}

// Names without a bit are left out, so the mask may end up with fewer flags than names. Each name
// costs a scan of the flag table, which is why callers with a "Dummy" test build the mask once,
// ahead of their loop.
ItemFlagMask MaskOf(std::initializer_list<const char*> names) {
    ItemFlagMask mask;
    for (const char* name : names)
        if (const int32_t bit = FlagBitOf(name); bit >= 0) mask.Set(bit);
    return mask;
}

// A null or empty name becomes key 0 without being hashed.
uint64_t ListHash(const char* name) {
    return name != nullptr && name[0] != '\0' ? StringHash64NoCase(name) : 0;
}

// ---- items of a list: a resource or recipe index, or a rune's position in its wallet

struct ListContext {
    uint8_t kind;
    int32_t wallet;
};

// Resource flags are asked for per wallet, recipe flags for the recipe alone. A rune position with
// no rune behind it gives an empty mask.
ItemFlagMask FlagsOf(const ListContext& c, int32_t item) {
    switch (c.kind) {
    case kListResources:
        return Lists().ResourceFlags(c.wallet, item);
    case kListRecipes:
        return Lists().RecipeFlags(item);
    default: {
        const RuneView* rune = Lists().RuneAt(c.wallet, item);
        return rune != nullptr ? rune->flags : ItemFlagMask{};
    }
    }
}

// The key is the sum of one attribute over the recipe's resource and pickup entries. Recipes
// flagged "Sell" or "Upgrade" are judged by their inputs, others by their outputs. For instance,
// two counted outputs with values 3 and 4 give 7.
float RecipeAttributeKey(int32_t recipe, int32_t attribute) {
    const RecipeDef* def = Lists().Recipe(recipe);
    if (def == nullptr) return 0;
    const ItemFlagMask flags = Lists().RecipeFlags(recipe);
    // The three tests form a chain, so a recipe flagged both "Sell" and "Upgrade" is treated as
    // selling and keeps offset 0.
    const bool selling = flags.HasAny(MaskOf({"Sell"}));
    const bool upgrade = !selling && flags.HasAny(MaskOf({"Upgrade"}));
    const bool crafting = !selling && !upgrade && flags.HasAny(MaskOf({"Craft"}));
    const bool fromInputs = selling || upgrade;
    const int32_t count = fromInputs ? def->inputCount : def->outputCount;
    const RecipeEntry* const* entries = fromInputs ? def->inputs : def->outputs;
    const int32_t offset = crafting || upgrade ? 1 : 0;
    float key = 0;
    for (int32_t i = 0; i < count; ++i) {
        const RecipeEntry* e = entries[i];
        if (e == nullptr || (e->kind != kRecipeEntryResource && e->kind != kRecipeEntryPickup)) continue;
        // For an upgrade, a resource that gets consumed says nothing about the item being
        // upgraded. Unconsumed resources and pickups still count.
        if (upgrade && e->kind == kRecipeEntryResource && e->consume) continue;
        float value = 0;
        // An entry without the attribute adds nothing, so a recipe where no entry has it gets key
        // 0.
        if (Lists().PickupAttributeAt(ListHash(e->name), attribute, offset, &value)) key += value;
    }
    return key;
}

enum eSortKind : uint8_t { kSortNone, kSortFlagOrder, kSortAcquisition, kSortAttribute };

// The defaults mean "not sorted". The attribute is held in two forms because pickup lookups take
// its index, while rune improvements are compared by its hash.
struct SortSpec {
    uint8_t kind = kSortNone;
    int32_t maskCount = 0;
    ItemFlagMask masks[kLuaEconomyFlagOrderMax];
    int32_t attribute = -1;
    uint64_t attributeHash = 0;
};

// A table is read as a flag order, a string or number as a name. With an argument of another type,
// or a name that is no attribute, the spec stays as it was, and the list is then left in its own
// order.
void ReadSort(lua_State* L, int index, uint8_t listKind, SortSpec* spec) {
    const int type = lua_type(L, index);
    if (type == LUA_TTABLE) {
        spec->kind = kSortFlagOrder;
        spec->maskCount = LuaEconomy_FlagOrderList(L, index, spec->masks);
        return;
    }
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return;
    const uint64_t hash = LuaEconomy_CheckNameHash(L, index);
    // Only resources have an acquisition stamp here. For recipes and runes the same word goes on
    // to the attribute lookup like any other name.
    if (listKind == kListResources && hash == StringHash64NoCase("SortByAcquisition")) {
        spec->kind = kSortAcquisition;
        return;
    }
    spec->attribute = Lists().FindAttribute(hash);
    if (spec->attribute >= 0) {
        spec->kind = kSortAttribute;
        spec->attributeHash = hash;
    }
}

// The key is the position of the first mask that shares a flag with the item. With three masks, an
// item matching the second and third gets 1, and an item matching none gets 3 and so sorts last.
float FlagOrderKey(const SortSpec& spec, const ItemFlagMask& flags) {
    for (int32_t i = 0; i < spec.maskCount; ++i)
        if (flags.HasAny(spec.masks[i])) return float(i);
    return float(spec.maskCount);
}

float KeyOf(const ListContext& c, const SortSpec& spec, int32_t item) {
    switch (spec.kind) {
    case kSortFlagOrder:
        return FlagOrderKey(spec, FlagsOf(c, item));
    case kSortAcquisition:
        // Keys of this kind sort descending, so the highest stamp comes first.
        return float(Lists().AcquisitionStamp(c.wallet, item));
    case kSortAttribute: {
        if (c.kind == kListRecipes) return RecipeAttributeKey(item, spec.attribute);
        if (c.kind == kListResources) {
            const ResourceDef* def = Lists().Resource(item);
            float value = 0;
            return def != nullptr && Lists().PickupAttributeAt(ListHash(def->name), spec.attribute, 0, &value)
                       ? value
                       : 0;
        }
        const RuneView* rune = Lists().RuneAt(c.wallet, item);
        // The first improvement with the attribute decides, and further ones with the same
        // attribute are not added. A rune without it, or a missing rune, has key 0.
        for (int32_t i = 0; rune != nullptr && i < rune->improvementCount; ++i)
            if (rune->improvements[i].attribute == spec.attributeHash) return rune->improvements[i].amount;
        return 0;
    }
    default:
        return 0;
    }
}

// Unstable: flag order ascending, the other keys descending.
void SortPairs(SortPair* pairs, int32_t n, uint8_t kind) {
    if (kind == kSortFlagOrder)
        std::sort(pairs, pairs + n, [](const SortPair& a, const SortPair& b) { return a.key < b.key; });
    else
        std::sort(pairs, pairs + n, [](const SortPair& a, const SortPair& b) { return a.key > b.key; });
}

// Sorts items[0..n) by the spec's keys (unstable): flag order ascending, the others descending.
void SortItems(const ListContext& c, const SortSpec& spec, int32_t* items, int32_t n, Scratch& scratch) {
    // No keys are computed when the order could not change anyway.
    if (spec.kind == kSortNone || n < 2) return;
    SortPair* pairs = scratch.Take<SortPair>(n);
    // Without memory for the pairs the items keep the order they came in, and the caller still
    // returns a full list.
    if (pairs == nullptr) return;
    for (int32_t i = 0; i < n; ++i) pairs[i] = {uint32_t(items[i]), KeyOf(c, spec, items[i])};
    SortPairs(pairs, n, spec.kind);
    for (int32_t i = 0; i < n; ++i) items[i] = int32_t(pairs[i].item);
}

// Every path pushes exactly one value, which the callers rely on when they store it with
// lua_rawseti straight after. A missing definition or name is pushed as an empty string rather
// than nil, so the result has no hole.
void PushItem(lua_State* L, const ListContext& c, int32_t item) {
    if (c.kind == kListRunes) {
        const RuneView* rune = Lists().RuneAt(c.wallet, item);
        lua_pushnumber(L, lua_Number(rune != nullptr ? rune->id : 0));
        return;
    }
    const char* name = nullptr;
    if (c.kind == kListResources) {
        if (const ResourceDef* def = Lists().Resource(item)) name = def->name;
    } else if (const RecipeDef* def = Lists().Recipe(item)) {
        name = def->name;
    }
    lua_pushstring(L, name != nullptr ? name : "");
}

// ---- selections

struct SelectSpec {
    uint8_t kind;
    uint8_t mode;
    int8_t includeArg; // 0: every flag
    int8_t excludeArg; // 0: none
    int8_t socketArg;  // runes, 0: none
    // Compared with the number of arguments passed: a call that ends before this position is not
    // sorted.
    int8_t sortArg;
};

// Arguments are read first, then items are scanned and filtered by flags, sorted, and filtered
// once more while being pushed. A script gets no value at all when the wallet does not resolve or
// the item array cannot be allocated, but an empty table when nothing matches.
int Select(lua_State* L, const SelectSpec& s) {
    const int top = lua_gettop(L);
    if (s.includeArg != 0) LuaEconomy_CheckTable(L, s.includeArg, true);
    const bool hasExclude = s.excludeArg != 0 && top >= s.excludeArg;
    if (hasExclude) LuaEconomy_CheckTable(L, s.excludeArg, false);
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    if (wallet < 0) return 0;
    ItemFlagMask include;
    ItemFlagMask exclude;
    if (s.includeArg != 0)
        LuaEconomy_AddFlagsFromTable(L, s.includeArg, &include);
    else
        include = AllFlags();
    if (hasExclude) LuaEconomy_AddFlagsFromTable(L, s.excludeArg, &exclude);
    const bool bySocket = s.socketArg != 0 && top >= s.socketArg;
    const uint64_t socketType = bySocket ? LuaEconomy_CheckNameHash(L, s.socketArg) : 0;
    int32_t stageFlag = -1;
    // Position 5 is read for recipe lists whatever their other positions are, so the lists that
    // sort by argument 3 take the stage flag there too. Nil or a shorter call turns the stage test
    // off.
    if (s.kind == kListRecipes && top >= 5 && !lua_isnil(L, 5)) stageFlag = LuaEconomy_CheckFlag(L, 5);

    const ListContext c{s.kind, wallet};
    Scratch scratch;
    SortSpec sort;
    if (top >= s.sortArg) ReadSort(L, s.sortArg, s.kind, &sort);
    const int32_t total = s.kind == kListResources ? Lists().ResourceCount()
                          : s.kind == kListRecipes ? Lists().RecipeCount()
                                                   : Lists().RuneCount(wallet);
    // Sized for all items, since the number of matches is not known before the scan ends.
    int32_t* items = scratch.Take<int32_t>(total);
    if (items == nullptr) {
        tb::DebugPrintf("Wallets: no frame memory for a list of %d items\n", total);
        return 0;
    }
    // Flag-order keys come from the flags the selection reads anyway.
    SortPair* pairs = sort.kind == kSortFlagOrder && total > 1 ? scratch.Take<SortPair>(total) : nullptr;
    int32_t n = 0;
    for (int32_t i = 0; i < total; ++i) {
        // An owned resource with amount 0 is listed here, unlike in GetExistingResources, which
        // wants more than 0.
        if (s.kind == kListResources && !(Lists().Owns(wallet, i) && Lists().Amount(wallet, i) >= 0))
            continue;
        if (s.kind == kListRecipes && !Lists().KnowsRecipe(wallet, i)) continue;
        const ItemFlagMask flags = FlagsOf(c, i);
        if (!Matches(flags, s.mode, include, exclude)) continue;
        // The pair has to be written before items[n++] moves n on, so that both arrays describe
        // the same match at the same position.
        if (pairs != nullptr) pairs[n] = {uint32_t(i), FlagOrderKey(sort, flags)};
        items[n++] = i;
    }
    // SortItems takes over when no pairs were made: another sort kind, at most one item in total,
    // or no memory for them. It works out its own keys and returns at once when there is no sort.
    if (pairs != nullptr) {
        SortPairs(pairs, n, sort.kind);
        for (int32_t i = 0; i < n; ++i) items[i] = int32_t(pairs[i].item);
    } else {
        SortItems(c, sort, items, n, scratch);
    }
    // n is a size hint only, because the socket and stage tests below may still drop items.
    lua_createtable(L, n, 0);
    // Counts pushed items apart from i, so dropped ones leave no gap: if the second of three items
    // is skipped, the others land at 1 and 2.
    int32_t next = 1;
    for (int32_t i = 0; i < n; ++i) {
        if (bySocket) {
            const RuneView* rune = Lists().RuneAt(wallet, items[i]);
            if (rune == nullptr || rune->socketType != socketType) continue;
        }
        // Only recipes that carry the stage flag must match the pickup stage, and those without it
        // pass. For resources and runes stageFlag stays -1, which keeps their numbers from being
        // used as recipe indices.
        if (stageFlag >= 0 && Lists().RecipeFlags(items[i]).Has(stageFlag) &&
            !Lists().RecipeMatchesPickupStage(items[i]))
            continue;
        PushItem(L, c, items[i]);
        lua_rawseti(L, -2, next++);
    }
    return 1;
}

template <uint8_t kKind, uint8_t kMode, int8_t kInclude, int8_t kExclude, int8_t kSocket, int8_t kSort>
int SelectFn(lua_State* L) {
    // Since the settings are template arguments, each row gets its own plain lua_State* function
    // and needs no upvalues to know its argument layout.
    return Select(L, {kKind, kMode, kInclude, kExclude, kSocket, kSort});
}

// Owned with an amount above 0 and not "Dummy".
bool Existing(int32_t wallet, int32_t resource, const ItemFlagMask& dummy) {
    return Lists().Owns(wallet, resource) && Lists().Amount(wallet, resource) > 0 &&
           !Lists().ResourceFlags(wallet, resource).HasAny(dummy);
}

// Has its own loop because its test on amount and "Dummy" is not one of the flag modes. The sort
// argument comes second, as there are no flag tables.
int GetExistingResources(lua_State* L) {
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    if (wallet < 0) return 0;
    const ListContext c{kListResources, wallet};
    Scratch scratch;
    SortSpec sort;
    if (lua_gettop(L) >= 2) ReadSort(L, 2, kListResources, &sort);
    const int32_t total = Lists().ResourceCount();
    int32_t* items = scratch.Take<int32_t>(total);
    if (items == nullptr) return 0;
    const ItemFlagMask dummy = MaskOf({"Dummy"});
    int32_t n = 0;
    for (int32_t i = 0; i < total; ++i)
        if (Existing(wallet, i, dummy)) items[n++] = i;
    SortItems(c, sort, items, n, scratch);
    lua_createtable(L, n, 0);
    for (int32_t i = 0; i < n; ++i) {
        PushItem(L, c, items[i]);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// ---- lists sorted in place: the found items go to 1..k and k+1..n are cleared, so the table
// stays a sequence.

template <uint8_t kKind> int SortList(lua_State* L) {
    // The table is walked twice, first to count and then to resolve its values. It is written only
    // after both walks, because adding keys to a table during lua_next is not allowed.
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    if (wallet < 0) return 0;
    LuaEconomy_CheckTable(L, 2, false);
    // Taken before anything is written, as the old end of the list tells how far the tail must be
    // cleared.
    const int32_t length = int32_t(lua_rawlen(L, 2));
    int32_t entries = 0;
    lua_pushnil(L);
    // Counts every key, including those outside 1..length, since the second walk visits the same
    // ones. The count bounds both scratch arrays.
    while (lua_next(L, 2) != 0) {
        ++entries;
        lua_pop(L, 1);
    }
    const ListContext c{kKind, wallet};
    Scratch scratch;
    int32_t* items = scratch.Take<int32_t>(entries);
    int32_t* order = scratch.Take<int32_t>(entries);
    if (items == nullptr || order == nullptr) return 0;
    // The kept values, by their walk position, so names go back as they were passed.
    lua_createtable(L, entries, 0);
    // An absolute index, because lua_next keeps pushing and popping above this table.
    const int kept = lua_gettop(L);
    int32_t n = 0;
    lua_pushnil(L);
    while (lua_next(L, 2) != 0) {
        int32_t item = -1;
        if (kKind == kListRunes) {
            const uint32_t id = uint32_t(luaL_checkinteger(L, -1));
            const int32_t count = Lists().RuneCount(wallet);
            // A rune is found by its id among those in the wallet. An id the wallet does not hold
            // leaves item at -1.
            for (int32_t i = 0; i < count && item < 0; ++i)
                if (const RuneView* rune = Lists().RuneAt(wallet, i); rune != nullptr && rune->id == id)
                    item = i;
        } else {
            const uint64_t hash = LuaEconomy_CheckNameHash(L, -1);
            item = kKind == kListResources ? Lists().FindResource(hash) : Lists().FindRecipe(hash);
        }
        // A value that names no known item is not kept, so it disappears from the script's table.
        if (item >= 0 && n < entries) {
            items[n] = item;
            lua_pushvalue(L, -1);
            // items[n] and slot n + 1 of the kept table describe the same entry, as Lua counts
            // from 1. The write-back adds the same 1.
            lua_rawseti(L, kept, n + 1);
            ++n;
        }
        lua_pop(L, 1);
    }
    SortSpec sort;
    if (lua_gettop(L) >= 3) ReadSort(L, 3, kKind, &sort);
    // Sort positions, then map back to the kept values.
    for (int32_t i = 0; i < n; ++i) order[i] = i;
    if (sort.kind != kSortNone && n > 1) {
        SortPair* pairs = scratch.Take<SortPair>(n);
        if (pairs != nullptr) {
            for (int32_t i = 0; i < n; ++i) pairs[i] = {uint32_t(i), KeyOf(c, sort, items[i])};
            SortPairs(pairs, n, sort.kind);
            for (int32_t i = 0; i < n; ++i) order[i] = int32_t(pairs[i].item);
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        // Recipes are written back under the name in their definition, resources and runes as the
        // very values the script passed.
        if (kKind == kListRecipes)
            PushItem(L, c, items[order[i]]);
        else
            lua_rawgeti(L, kept, order[i] + 1);
        lua_rawseti(L, 2, i + 1);
    }
    // With a list of three values of which one is unknown, slots 1 and 2 were refilled and this
    // clears slot 3.
    for (int32_t i = n + 1; i <= length; ++i) {
        lua_pushnil(L);
        lua_rawseti(L, 2, i);
    }
    lua_pop(L, 1);
    return 0;
}

// ---- notifications

bool Notified(uint64_t subject, int32_t kind) {
    // The subject is a name hash for resources and recipes but an id for runes. The kind goes
    // along with it to tell these apart.
    return UINotification_Has({subject, kind});
}

// Only the first input that is not consumed decides, and later ones are not looked at. An input
// naming an unlisted resource, or a recipe without such an input, counts as not missing.
bool FirstUnconsumedInputMissing(int32_t wallet, const RecipeDef& def) {
    for (int32_t i = 0; i < def.inputCount; ++i) {
        const RecipeEntry* e = def.inputs[i];
        if (e == nullptr || e->consume) continue;
        const int32_t resource = Lists().FindResource(ListHash(e->name));
        if (resource < 0) return false;
        // Not owned becomes -1, so it fails the test below just as an amount of 0 does.
        const int32_t amount = Lists().Owns(wallet, resource) ? Lists().Amount(wallet, resource) : -1;
        return amount < 1;
    }
    return false;
}

} // namespace

// The rules run in order and the first that applies decides. AnyWithFlagsHasNotification uses the
// result to ignore marks on recipes that have nothing left to offer the wallet.
bool LuaEconomy_IsRecipeRelevant(int32_t wallet, int32_t recipe) {
    const RecipeDef* def = Lists().Recipe(recipe);
    if (def == nullptr) return false;
    const ItemFlagMask flags = Lists().RecipeFlags(recipe);
    // Has to come before the amount test below, so that these recipes stay relevant even when the
    // wallet is full.
    if (flags.HasAll(MaskOf({"ResurrectionStone", "Buy"}))) return true;
    if (flags.HasAny(MaskOf({"Sell"}))) return false;
    if (flags.HasAny(MaskOf({"Upgrade"})) && FirstUnconsumedInputMissing(wallet, *def)) return false;
    // Without a first output there is nothing to compare with the wallet, so the recipe counts as
    // relevant. The same goes for other entry kinds and unlisted resources below.
    if (def->outputCount == 0 || def->outputs[0] == nullptr) return true;
    const RecipeEntry& first = *def->outputs[0];
    if (first.kind != kRecipeEntryResource && first.kind != kRecipeEntryPickup) return true;
    const int32_t resource = Lists().FindResource(ListHash(first.name));
    const ResourceDef* res = resource >= 0 ? Lists().Resource(resource) : nullptr;
    if (res == nullptr) return true;
    const bool owned = Lists().Owns(wallet, resource);
    // With a maximum of 3, holding 3 ends the relevance, while holding 2 goes on to the next rule.
    if (owned && Lists().Amount(wallet, resource) >= ResourceDef_MaxAmount(*res)) return false;
    // For a crafted pickup owning it is enough, however far the amount is below the maximum.
    if (first.kind == kRecipeEntryPickup && flags.HasAny(MaskOf({"Craft"})) && owned) return false;
    return true;
}

namespace {

template <uint8_t kKind> int AnyWithFlagsHasNotification(lua_State* L) {
    LuaEconomy_CheckTable(L, 2, true);
    LuaEconomy_CheckTable(L, 3, true);
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    if (wallet < 0) return 0;
    ItemFlagMask include;
    ItemFlagMask exclude;
    LuaEconomy_AddFlagsFromTable(L, 2, &include);
    LuaEconomy_AddFlagsFromTable(L, 3, &exclude);
    const ListContext c{kKind, wallet};
    bool found = false;
    if (kKind == kListResources) {
        const int32_t total = Lists().ResourceCount();
        // found is part of the loop condition, so the scan ends at the first marked item.
        for (int32_t i = 0; i < total && !found; ++i) {
            if (!Lists().Owns(wallet, i) || Lists().Amount(wallet, i) < 0) continue;
            if (!Matches(FlagsOf(c, i), kModeWithAllFlags, include, exclude)) continue;
            const ResourceDef* def = Lists().Resource(i);
            found = def != nullptr && Notified(ListHash(def->name), kNotificationResource);
        }
    } else if (kKind == kListRecipes) {
        const int32_t total = Lists().RecipeCount();
        for (int32_t i = 0; i < total && !found; ++i) {
            if (!Lists().KnowsRecipe(wallet, i) ||
                !Matches(FlagsOf(c, i), kModeWithAllFlags, include, exclude))
                continue;
            const RecipeDef* def = Lists().Recipe(i);
            // The mark is tested first, so relevance, with its flag lookups, is worked out only
            // for recipes that have one.
            found = def != nullptr && Notified(ListHash(def->name), kNotificationRecipe) &&
                    LuaEconomy_IsRecipeRelevant(wallet, i);
        }
    } else {
        const int32_t total = Lists().RuneCount(wallet);
        for (int32_t i = 0; i < total && !found; ++i) {
            const RuneView* rune = Lists().RuneAt(wallet, i);
            found = rune != nullptr && Matches(rune->flags, kModeWithAllFlags, include, exclude) &&
                    Notified(rune->id, kNotificationRune);
        }
    }
    lua_pushboolean(L, found);
    return 1;
}

// Resources and runes; recipes do not count here.
int GetAnyHasNotification(lua_State* L) {
    const int32_t wallet = LuaEconomy_CheckWallet(L, 1);
    if (wallet < 0) return 0;
    const ItemFlagMask dummy = MaskOf({"Dummy"});
    bool found = false;
    const int32_t resources = Lists().ResourceCount();
    // Uses the stricter Existing test, so a mark on a resource with amount 0 does not count here,
    // though it does in AnyWithFlagsHasNotification.
    for (int32_t i = 0; i < resources && !found; ++i) {
        const ResourceDef* def = Existing(wallet, i, dummy) ? Lists().Resource(i) : nullptr;
        found = def != nullptr && Notified(ListHash(def->name), kNotificationResource);
    }
    const int32_t runes = Lists().RuneCount(wallet);
    // A hit among the resources carries over in found and skips this loop.
    for (int32_t i = 0; i < runes && !found; ++i) {
        const RuneView* rune = Lists().RuneAt(wallet, i);
        found = rune != nullptr && Notified(rune->id, kNotificationRune);
    }
    lua_pushboolean(L, found);
    return 1;
}

constexpr uint8_t R = kListResources, C = kListRecipes, U = kListRunes;
constexpr uint8_t F = kModeWithFlags, A = kModeWithAllFlags, T = kModeOfType;

} // namespace

// The values after the name are kind, mode, then the argument positions of include, exclude,
// socket and sort, with 0 for one the function does not take. GetRunesOfType thus reads its flags
// from 2, the socket from 3 and the sort from 4.
#define LIST_ROW(name, ...)                                                                                  \
    { StringHash64(#name), #name, &SelectFn<__VA_ARGS__> }
// Built at compile time. The size comes from a shared constant, so change both together: a surplus
// row does not compile, while a missing one leaves a zeroed entry at the end.
constinit const LuaClassFunctionEntry g_LuaEconomyListRows[kLuaEconomyListRowCount] = {
    LIST_ROW(GetResourcesOfType, R, T, 2, 0, 0, 3),
    LIST_ROW(GetResourcesWithFlags, R, F, 2, 3, 0, 4),
    LIST_ROW(GetResourcesWithAllFlags, R, A, 2, 3, 0, 4),
    LIST_ROW(GetAllResources, R, F, 0, 2, 0, 3),
    {StringHash64("GetExistingResources"), "GetExistingResources", &GetExistingResources},
    LIST_ROW(GetRecipesOfType, C, T, 2, 0, 0, 3),
    LIST_ROW(GetRecipesWithFlags, C, F, 2, 3, 0, 4),
    LIST_ROW(GetRecipesWithAllFlags, C, A, 2, 3, 0, 4),
    LIST_ROW(GetAllRecipes, C, F, 0, 2, 0, 3),
    LIST_ROW(GetRunesOfType, U, T, 2, 0, 3, 4),
    LIST_ROW(GetRunesWithFlags, U, F, 2, 3, 4, 5),
    LIST_ROW(GetRunesWithAllFlags, U, A, 2, 3, 4, 5),
    LIST_ROW(GetAllRunes, U, F, 0, 2, 3, 4),
    {StringHash64("SortResourceList"), "SortResourceList", &SortList<kListResources>},
    {StringHash64("SortRecipeList"), "SortRecipeList", &SortList<kListRecipes>},
    {StringHash64("SortRuneList"), "SortRuneList", &SortList<kListRunes>},
    {StringHash64("GetAnyResourceWithFlagsHasNotification"), "GetAnyResourceWithFlagsHasNotification",
     &AnyWithFlagsHasNotification<kListResources>},
    {StringHash64("GetAnyRecipeWithFlagsHasNotification"), "GetAnyRecipeWithFlagsHasNotification",
     &AnyWithFlagsHasNotification<kListRecipes>},
    {StringHash64("GetAnyRuneWithFlagsHasNotification"), "GetAnyRuneWithFlagsHasNotification",
     &AnyWithFlagsHasNotification<kListRunes>},
    {StringHash64("GetAnyHasNotification"), "GetAnyHasNotification", &GetAnyHasNotification},
};
#undef LIST_ROW
