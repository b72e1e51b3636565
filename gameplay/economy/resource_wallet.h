// The wallets: one per entry of the wallet table, each with a record per resource, the set of
// owned resources, the set of known recipes, its component pools and its runes. Every change
// of an amount goes through ResourceWallet::ChangeAmount, which acquires, clamps in 64 bits,
// fires the record's components, sends "ResourceAmountChange", posts or clears the UI
// notification and reports telemetry. Game thread changes; the owned and recipe bits and the
// amounts are written with atomics so other threads read whole values.
//
//   Economy_Start();
//   ResourceWallet* hero = ResourceWallet::FindByName(StringHash64NoCase("HERO"));
//   ResourceChangeContext why{kChangeAcquired, "Chest", "Lua:AddResource", nullptr};
//   hero->ChangeAmount(ore, 5, true, &why, false);
#pragma once

#include "gameplay/economy/resource_components.h"
#include "gameplay/economy/resource_tables.h"
#include "lua/table_maker.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace dc {
struct tResource;
struct tWallet;
} // namespace dc
struct Rune;
class ResourceWallet;

enum eResourceChangeKind : int32_t {
    kChangeAcquired = 0,
    kChangeSpent = 1,
    kChangeRemoved = 2,
    kChangeReset = 3,
};

struct ResourceChangeContext {
    int32_t kind = kChangeAcquired;
    const char* source = nullptr;
    const char* method = nullptr;
    const char* detail = nullptr;
};

/// The links of a wallet's circular rune list; the wallet is the head.
struct RuneLinks {
    RuneLinks* next = nullptr;
    RuneLinks* prev = nullptr;
};

struct ResourceRecord {
    FlagSet flags;
    resources::components::BaseComponent** components = nullptr;
    const dc::tResource* definition = nullptr;
    uint64_t nameHash = 0; // of the definition's NameId, as saves and lookups key it
    int32_t amount = -1;
    int32_t acquisitionOrder = 0;
    uint8_t state = 0; // bit 0 components created, bit 1 gets components

    /// `atomic`: the first amount's step as the change that asks for it makes its own.
    bool Init(ResourceWallet& wallet, bool silent, int32_t order, bool atomic = true);
    void ApplyDelta(int32_t delta, bool atomic, bool message, bool silent, const char* source);
    int32_t Amount() const { return std::atomic_ref<const int32_t>(amount).load(std::memory_order_relaxed); }
    bool HasFlags(const FlagSet& set) const { return FlagSet_All(flags, set); }
    bool HasAnyFlag(const FlagSet& set) const { return FlagSet_Any(flags, set); }
    bool FlagsEqual(const FlagSet& set) const { return FlagSet_Exact(flags, set); }
};

/// The runtime record of a recipe.
struct RecipeRecord {
    FlagSet flags;
    const dc::tRecipe* definition = nullptr;
    uint64_t nameHash = 0; // of the definition's NameId

    bool HasFlags(const FlagSet& set) const { return FlagSet_All(flags, set); }
    bool HasAnyFlag(const FlagSet& set) const { return FlagSet_Any(flags, set); }
    bool FlagsEqual(const FlagSet& set) const { return FlagSet_Exact(flags, set); }
};

class ResourceWallet {
public:
    RuneLinks runes;
    /// Above every id in `runes` (64-bit: a saved id may be all ones), so adding a higher id
    /// skips the duplicate walk. Only grows until the list is released.
    uint64_t runeIdEnd = 0;
    ResourceRecord* records = nullptr;
    int32_t recordCount = 0;
    uint32_t* owned = nullptr;
    uint32_t ownedBits = 0;
    int32_t ownedCount = 0; // the set bits of `owned`, kept beside them (a new record's order)
    uint32_t* knownRecipes = nullptr;
    uint32_t recipeBits = 0;
    WalletComponentPools pools;
    uint8_t messages = 0;
    uint8_t payForRuneExchange = 0;
    uint8_t restoring = 0;
    const dc::tWallet* description = nullptr;

    void Reset();
    static void ResetAll();
    void Release();
    static ResourceWallet* FindByName(uint64_t hash);
    static ResourceWallet* FindByRuneId(uint32_t id);
    static int32_t Count();
    static ResourceWallet* At(int32_t index);

    bool ChangeAmount(int32_t resource, int32_t delta, bool atomic, const ResourceChangeContext* context,
                      bool quiet);
    bool ChangeAmountAtomic(int32_t resource, int32_t delta, const ResourceChangeContext* context,
                            bool quiet) {
        return ChangeAmount(resource, delta, true, context, quiet);
    }
    bool ChangeAmountPlain(int32_t resource, int32_t delta, const ResourceChangeContext* context,
                           bool quiet) {
        return ChangeAmount(resource, delta, false, context, quiet);
    }
    bool RemoveResource(int32_t resource, const ResourceChangeContext* context);
    static void SetDebugAddMode(int32_t mode);
    static int32_t GetDebugAddMode();

    int32_t GetAmount(int32_t resource) const;
    bool IsOwned(int32_t resource) const;
    bool HasAtLeast(int32_t resource, int32_t amount) const;
    bool HasAtLeastByHash(uint64_t hash, int32_t amount) const;
    /// The name's case-insensitive hash (0 for a null or empty name) through the resource index.
    bool HasAtLeastByName(const char* name, int32_t amount) const;
    bool IsRecipeKnown(int32_t recipe) const;
    bool IsRecipeKnownByHash(uint64_t hash) const;
    bool KnowsRecipeByName(const char* name) const;
    int32_t OwnedCount() const;
    bool AddRecipe(int32_t recipe);
    bool RemoveRecipe(int32_t recipe);
    /// Clears the known bit only (no notification).
    void ForgetRecipe(int32_t recipe);

    // Listings write up to `capacity` pointers and return how many match.
    int32_t ListExisting(const ResourceRecord** out, int32_t capacity) const;
    int32_t ListByFlags(int32_t kind, const FlagSet& query, const FlagSet& exclusion,
                        const ResourceRecord** out, int32_t capacity) const;
    int32_t ListRecipesByFlags(int32_t kind, const FlagSet& query, const FlagSet& exclusion,
                               const RecipeRecord** out, int32_t capacity) const;

    // Save blocks (wallet_save.cpp).
    /// R, C, U and the entries and rune records after them; the size. Nothing lands past
    /// `capacity`; a block larger than it is left incomplete.
    uint32_t WriteSaveBlock(uint8_t* out, uint32_t capacity) const;
    /// The resource entries (16 bytes each) and the recipe entries (8 bytes) behind them, checked
    /// by the caller: amounts through quiet changes, the saved acquisition orders, the recipes.
    void RestoreResources(const uint8_t* entries, int32_t resourceCount, int32_t recipeCount);

    // Runes (runes.cpp).
    /// Refuses an id the wallet lists (the allowance admits a predefined rune not yet listed) and
    /// a rune that is in a list; links it last, sends "RuneAdded" and posts its notification.
    bool AddRune(Rune* rune, bool allowPredefined);
    static void MoveRune(Rune* rune, ResourceWallet& destination);
    bool FindRune(uint32_t id, Rune** rune) const;
    bool HasRune(uint32_t id) const;
    int32_t RuneCount() const;
    int32_t ListRunes(Rune** out, int32_t capacity) const;
    int32_t ListRunesInPickup(uint64_t pickup, Rune** out, int32_t capacity) const;
    int32_t ListActiveHeroRunes(Rune** out, int32_t capacity) const;
    int32_t ListRunesByFlags(int32_t kind, const FlagSet& query, const FlagSet& exclusion, Rune** out,
                             int32_t capacity) const;
    bool RuneHasAllFlags(uint32_t id, const FlagSet& set) const;
    void DeactivateSocketRune(uint64_t pickup, int32_t index);
    bool ActivateSocketRune(uint64_t pickup, uint64_t socketType, int32_t index);

    // Recipes (recipes.cpp).
    void Craft(int32_t recipe, const ResourceChangeContext* context);
    static bool Purchase(ResourceWallet& buyer, int32_t recipe, ResourceWallet* vendor,
                         const ResourceChangeContext* context);
    bool ExchangeRune(Rune* rune, const ResourceChangeContext* context);
};

/// Builds the recipe records, one wallet per wallet description and the runes. A started
/// economy is stopped first. False when the wallet table is absent (no wallets).
bool Economy_Start();
/// Releases the wallets, their components and runes (tests, fuzzing, a package swap).
void Economy_Stop();
int32_t Economy_RecipeCount();
/// True while the package's resource (recipe) id index maps every record's name back to that
/// record, as checked at start-up: a record whose name hash matches is then the index's answer.
bool Economy_ResourceIndexAgrees();
bool Economy_RecipeIndexAgrees();
const RecipeRecord* Economy_Recipe(int32_t index);

/// The telemetry of one change: "ResourceSpent" / "ResourceRemoved" only, main thread only,
/// nothing for the source "NO_TELEMETRY" or while telemetry does not record.
void ResourceTelemetry_Report(const ResourceRecord& record, int32_t amount,
                              const ResourceChangeContext* context);
/// The text of a change kind ("ResourceAcquired", ..., "NoMessage").
const char* ResourceChange_KindName(int32_t kind);

/// One integer member per entry of the resource table's telemetry list.
struct ResourceBalanceSink {
    virtual void AddInt(const char* name, int32_t value) = 0;

protected:
    ~ResourceBalanceSink() = default;
};
void Telemetry_AddResourceBalances(ResourceBalanceSink& event);

namespace resources {

class ResourceAmountChangeMessage final : public TableMaker {
public:
    ResourceAmountChangeMessage(const char* name, const char* source, int32_t amount, bool maxed)
        : resourceName(name), source(source), amount(amount), isMaxed(maxed) {}
    const char* GetName() const override { return "ResourceAmountChange"; }
    void FillTable(lua_State* L, int table) const override;

    const char* resourceName;
    const char* source;
    int32_t amount;
    bool isMaxed;
};

} // namespace resources
