// The economy's read-only tables of the permanent package: resources, recipes, component
// types, wallets, rune rolls and entitlement labels. Each is found by name hash and type id,
// checked once against the package it lies in (arrays, texts and pointers inside it; a table
// that fails is refused with a log and reads as absent) and cached; an absent table is asked
// for again on the next call. Lookups by name hash, flag sets of 256 bits and the New Game
// Plus replacement of resources. Main thread binds; lookups read only.
//
//   int32_t ore = -1;
//   if (Resources_FindIndex(StringHash64NoCase("Ore"), &ore)) max = Resources_GetMax(hash);
#pragma once

#include "framework/schema/schema_types.h"

#include <cstdint>

namespace dc {
struct tResourcesPerm;
struct tRecipesPerm;
struct tComponentsPerm;
struct tWalletsPerm;
struct tRuneManager;
struct tEntitlementLabelTable;
struct tResource;
struct tRecipe;
struct tRuneCreator;
} // namespace dc

constexpr int32_t kEntitlementTableType = 717;
constexpr int32_t kWalletsPermType = 719;
constexpr int32_t kComponentsPermType = 721;
constexpr int32_t kResourcesPermType = 725;
constexpr int32_t kRecipesPermType = 729;
constexpr int32_t kRuneRollsPermType = 1078;

/// 256 flags; bit n is the n-th flag name of the resource table.
struct FlagSet {
    uint64_t words[4] = {};

    void Set(int32_t bit) {
        if (bit >= 0 && bit < 256) words[bit >> 6] |= uint64_t(1) << (bit & 63);
    }
    bool Test(int32_t bit) const { return bit >= 0 && bit < 256 && (words[bit >> 6] >> (bit & 63) & 1) != 0; }
    bool Empty() const { return (words[0] | words[1] | words[2] | words[3]) == 0; }
    bool operator==(const FlagSet&) const = default;
};

/// The set shares a bit with the query.
bool FlagSet_Any(const FlagSet& set, const FlagSet& query);
/// Every bit of the query is in the set.
bool FlagSet_All(const FlagSet& set, const FlagSet& query);
bool FlagSet_Exact(const FlagSet& set, const FlagSet& query);
/// Kind 0 any, 1 all, 2 exact; kinds 0 and 1 leave out a set that shares a bit with the
/// exclusion set. Other kinds match nothing.
bool FlagSet_Matches(const FlagSet& set, int32_t kind, const FlagSet& query, const FlagSet& exclusion);
/// The set of a list of flag hashes; hashes that are no flag name set nothing.
FlagSet FlagSet_FromNames(const uint64_t* names, int32_t count);

// The tables, or null when no loaded package holds a sound one.
const dc::tResourcesPerm* Resources_GetPermData();
const dc::tRecipesPerm* Recipes_GetPermData();
const dc::tComponentsPerm* Components_GetPermData();
const dc::tWalletsPerm* Wallets_GetPermData();
const dc::tRuneManager* RuneRolls_GetPermData();
const dc::tEntitlementLabelTable* EntitlementTable_Get();
/// Forgets every cached table (packages went away; tests).
void ResourceTables_Forget();

int32_t Resources_Count();
const dc::tResource* Resources_At(int32_t index);
int32_t Recipes_Count();
const dc::tRecipe* Recipes_At(int32_t index);
int32_t Components_TypeCount();
int32_t Wallets_Count();

bool Resources_FindIndex(uint64_t hash, int32_t* index);
bool Recipes_FindIndex(uint64_t hash, int32_t* index);
bool Resources_FindFlagIndex(uint64_t hash, int32_t* bit);
bool Resources_GetFlagHash(int32_t bit, uint64_t* hash);
bool Components_FindTypeIndex(uint64_t hash, int32_t* type);
const dc::tRuneCreator* RuneRolls_Find(uint64_t hash);
/// The number of rune rolls and the roll of an index entry (index order).
int32_t RuneRolls_Count();
const dc::tRuneCreator* RuneRolls_At(int32_t index);

// By resource name hash; 0 / false when the table or the resource is absent.
int32_t Resources_GetMax(uint64_t hash); // -1 in the data reads 2147483647
int32_t Resources_GetLamsNameId(uint64_t hash);
int32_t Resources_GetLamsDescriptionId(uint64_t hash);
const char* Resources_GetIconName(uint64_t hash);
bool Resources_GetNotifyPickupName(uint64_t hash, const char** name);
/// The cap of a resource definition (-1 reads 2147483647).
int32_t Resource_Cap(const dc::tResource& resource);
FlagSet Resource_Flags(const dc::tResource& resource);
FlagSet Recipe_Flags(const dc::tRecipe& recipe);

// New Game Plus replacement.
int32_t Resources_GetReplacementIndex();
/// The amount paired with the first listed replacement flag in the set, else the default.
int32_t Resources_GetReplacementAmount(const FlagSet& flags);
/// The same for a resource's flags in the first wallet.
int32_t Resources_GetReplacementAmountOf(int32_t resourceIndex);
bool Resources_NeedsReplacement(uint64_t hash);
