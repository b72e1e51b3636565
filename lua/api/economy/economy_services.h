// What the economy bindings read and change: the flag list, the resource and recipe
// catalogues, the wallet table and its wallet operations, the pickup database's texts and the
// loot data. The bindings own none of it; they reach it through one installed
// EconomyServices (the game's is GameEconomy, game_economy.h). The base class answers as if
// nothing were loaded (every name unlisted, no wallet).
//
//   static MyEconomy economy;            // derives from EconomyServices
//   EconomyServices_Set(&economy);       // nullptr puts the empty economy back
#pragma once

#include <cstdint>

class goSoldier;
struct lua_State;

/// A set of up to 256 flags; bit i is the flag at position i of the flag list.
struct ItemFlagMask {
    uint64_t words[4] = {};

    void Set(int32_t bit) { words[(bit >> 6) & 3] |= uint64_t(1) << (bit & 63); }
    bool Has(int32_t bit) const { return bit >= 0 && bit < 256 && (words[bit >> 6] >> (bit & 63) & 1) != 0; }
    bool Empty() const { return (words[0] | words[1] | words[2] | words[3]) == 0; }
    bool HasAll(const ItemFlagMask& m) const {
        for (int i = 0; i < 4; ++i)
            if ((words[i] & m.words[i]) != m.words[i]) return false;
        return true;
    }
    bool HasAny(const ItemFlagMask& m) const {
        for (int i = 0; i < 4; ++i)
            if ((words[i] & m.words[i]) != 0) return true;
        return false;
    }
    bool operator==(const ItemFlagMask&) const = default;
};

enum eRecipeEntryKind : uint8_t {
    kRecipeEntryResource = 0,
    kRecipeEntryRecipe = 1,
    kRecipeEntryPickup = 2,
    kRecipeEntryRune = 3,
    kRecipeEntryRuneSelf = 4,
};

struct RecipeEntry {
    uint8_t kind;
    const char* name;
    int32_t amount;
    bool consume;
};

struct RecipeDef {
    const char* name;
    int32_t lamsNameId;
    int32_t lamsDescriptionId;
    int32_t inputCount;
    const RecipeEntry* const* inputs;
    int32_t outputCount;
    const RecipeEntry* const* outputs;
};

struct ResourceDef {
    const char* name;
    int32_t lamsNameId;
    int32_t lamsDescriptionId;
    const char* iconName;
    int32_t maxAmount;        // -1 in the data: unlimited
    const char* notifyPickup; // the pickup its "RC_NotifyPickup" component names, or null
};

/// The text ids of a pickup's definition record; -1 where it has none.
struct PickupTexts {
    int32_t lamsNameId = -1;
    int32_t lamsDescriptionId = -1;
    int32_t lamsSecondDescriptionId = -1;
};

enum eWalletChangeKind : int32_t {
    kWalletChangeAcquired = 0,
    kWalletChangeSpent = 1,
    kWalletChangeRemoved = 2,
    kWalletChangeReset = 3,
};

/// Why a wallet changes; the texts live as long as the call that hands it on.
struct WalletChangeSource {
    int32_t kind = kWalletChangeAcquired;
    const char* source = "";
    const char* method = "";
    const char* item = nullptr;
};

/// A maximum of -1 in the data reads as unlimited.
constexpr int32_t ResourceDef_MaxAmount(const ResourceDef& def) {
    return def.maxAmount < 0 ? 2147483647 : def.maxAmount;
}

/// One improvement of a rune: an attribute (name hash) and its amount.
struct RuneImprovement {
    uint64_t attribute;
    float amount;
};

/// What the bindings read of a wallet's rune.
struct RuneView {
    uint32_t id = 0;
    uint64_t socketType = 0;
    uint64_t pickup = 0; // the pickup it is socketed in, 0: none
    int32_t socketIndex = -1;
    ItemFlagMask flags;
    uint64_t sellRecipe = 0;
    bool hero = false;
    bool active = false;
    const RuneImprovement* improvements = nullptr;
    int32_t improvementCount = 0;
};

/// Wallets are addressed by their position in the wallet table, resources and recipes by
/// their catalogue index; -1 is none throughout.
class EconomyServices {
public:
    virtual ~EconomyServices() = default;

    // The flag list of the resource catalogue (shared by resources, recipes and runes).
    virtual int32_t FlagCount() const { return 0; }
    virtual uint64_t FlagHash(int32_t) const { return 0; }

    // Catalogues. Find* take the case-insensitive name hash.
    virtual int32_t FindResource(uint64_t) const { return -1; }
    virtual int32_t ResourceCount() const { return 0; }
    virtual const ResourceDef* Resource(int32_t) const { return nullptr; }
    virtual int32_t FindRecipe(uint64_t) const { return -1; }
    virtual int32_t RecipeCount() const { return 0; }
    virtual const RecipeDef* Recipe(int32_t) const { return nullptr; }
    virtual ItemFlagMask RecipeFlags(int32_t) const { return {}; }
    /// The pickup database's definition record of a name.
    virtual bool FindPickup(uint64_t, PickupTexts*) const { return false; }
    /// A rune definition and its text ids.
    virtual bool FindRuneDef(uint64_t, PickupTexts*) const { return false; }

    // The wallet table.
    virtual int32_t WalletCount() const { return 0; }
    virtual uint64_t WalletHash(int32_t) const { return 0; }

    // A wallet's resources.
    virtual bool Owns(int32_t, int32_t) const { return false; }
    virtual int32_t Amount(int32_t, int32_t) const { return -1; }
    virtual ItemFlagMask ResourceFlags(int32_t, int32_t) const { return {}; }
    /// The number of resources the wallet owned when it acquired this one.
    virtual int32_t AcquisitionStamp(int32_t, int32_t) const { return 0; }
    /// Acquires first when not owned, clamps to 0..maximum, reports; refuses a change below
    /// zero of an unowned resource.
    virtual bool ChangeResource(int32_t, int32_t, int32_t, const WalletChangeSource&, bool) { return false; }
    /// Reports the reset (amount -2), sets the amount to -1 and clears the ownership bit;
    /// false when the wallet did not own the resource.
    virtual bool ResetResource(int32_t, int32_t, const WalletChangeSource&) { return false; }

    // A wallet's recipes.
    virtual bool KnowsRecipe(int32_t, int32_t) const { return false; }
    /// Sets the known bit and posts the recipe's UI notification.
    virtual void AddRecipe(int32_t, int32_t) {}
    /// Clears the known bit and the recipe's UI notification.
    virtual void RemoveRecipe(int32_t, int32_t) {}
    /// Pays (consumed entries only, never below 0) or adds a list of entries.
    virtual void ApplyEntries(int32_t, const RecipeEntry* const*, int32_t, bool, const WalletChangeSource&) {}
    virtual bool HoldsEntries(int32_t, const RecipeEntry* const*, int32_t) const { return false; }
    virtual bool CanFulfill(int32_t, int32_t) const { return false; }
    virtual bool Purchase(int32_t, int32_t, int32_t, const WalletChangeSource&) { return false; }
    /// A recipe whose first input is a pickup at the stage the recipe is for.
    virtual bool RecipeMatchesPickupStage(int32_t) const { return false; }

    // The pickup database's attributes.
    /// The attribute index of a name hash (one of 128), -1 when none.
    virtual int32_t FindAttribute(uint64_t) const { return -1; }
    /// The first attribute-modifier value of the attribute among the features of the pickup's
    /// current stage plus `stageOffset` (capped at its last stage); false when the name is no
    /// pickup, the stage is below 0 or no entry matches.
    virtual bool PickupAttributeAt(uint64_t, int32_t, int32_t, float*) const { return false; }

    // A wallet's runes, in list order.
    virtual int32_t RuneCount(int32_t) const { return 0; }
    virtual const RuneView* RuneAt(int32_t, int32_t) const { return nullptr; }
    /// Finds the definition, takes its fixed instance or generates one, and adds it to the
    /// wallet (refused when the wallet holds that id); false when nothing was added.
    virtual bool GenerateRune(int32_t, uint64_t, uint32_t*) { return false; }
    virtual void UnsocketRune(int32_t, int32_t) {}
    /// False when the owner's equipment is missing, the socket type differs or the pickup is
    /// not listed.
    virtual bool SocketRune(int32_t, int32_t, uint64_t, uint64_t, int32_t) { return false; }
    /// Unlinks the rune from the source wallet and appends it to the destination.
    virtual void MoveRune(int32_t, int32_t, int32_t) {}
    virtual void SetSellRecipe(int32_t, int32_t, uint64_t) {}
    virtual void DeactivateRune(int32_t, int32_t) {}
    virtual void ActivateRune(int32_t, int32_t) {}
    /// Entries applied with a rune (paying RuneSelf takes that rune out of the wallet).
    virtual void ApplyRuneEntries(int32_t, const RecipeEntry* const*, int32_t, bool, uint32_t,
                                  const WalletChangeSource&) {}
    /// Returns a generated rune (by id) to the pool; a fixed rune only loses its socket.
    virtual void DestroyRune(uint32_t) {}
    /// The stock flag of a wallet (a trader that must hold what it gives).
    virtual bool WalletHasStock(int32_t) const { return false; }
    /// Pushes a rune's info table ("Id", "SocketType", "Pickup", "SocketIndex", "SellRecipe",
    /// "Perks", "Improvements"); false, nothing pushed, when it cannot.
    virtual bool PushRuneInfo(lua_State*, int32_t, int32_t) const { return false; }
    virtual bool RunePoolHasSpace() const { return false; }

    /// The "DebugAdd" flag the wallets copy into their UI messages.
    virtual void SetDebugAdd(bool) {}
    /// The entitled items granted into the hero's wallet (mode 0 or 1).
    virtual void GrantEntitlements(int32_t) {}

    // Loot data ("LOOT_CONDITION_PERM_DATA"); the wallet is -1 when the table lists none.
    virtual bool LootLoaded() const { return false; }
    /// The condition keys of a set; false when the set is not listed.
    virtual bool LootConditionSet(uint64_t, const uint64_t**, int32_t*) const { return false; }
    /// Rolls one weighted outcome and grants its awards; false when the condition is not listed.
    virtual bool LootConditions_Roll(uint64_t, int32_t, goSoldier*, const WalletChangeSource&) {
        return false;
    }
    /// False for an award the data does not list.
    virtual bool Loot_GrantAward(uint64_t, uint64_t, goSoldier*, const WalletChangeSource&) { return false; }
};

/// The installed economy; never null (the empty base when none is installed).
EconomyServices& EconomyServices_Get();
void EconomyServices_Set(EconomyServices* services);
/// True when a real economy is installed.
bool EconomyServices_Installed();
