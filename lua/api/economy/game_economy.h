// The game's economy as the script modules read it: the wallets, catalogues, runes and loot data of
// gameplay/economy behind the EconomyServices interface. Catalogue entries are mirrored into the
// interface's records once per table (built again when a table comes or goes); a wallet's runes
// are taken in list order when their count is asked, which every binding does before it walks
// them. Game thread.
//
//   Economy_Start();
//   GameEconomy_Install();   // the bindings act on the real wallets
//   ...
//   GameEconomy_Remove();    // before the tables' packages go
#pragma once

#include "lua/api/economy/economy_services.h"

#include <cstdint>
#include <vector>

namespace dc {
struct tResourcesPerm;
struct tRecipesPerm;
struct tRecipeItem;
} // namespace dc
struct Rune;
class ResourceWallet;

class GameEconomy final : public EconomyServices {
public:
    /// Drops the mirrored catalogues and rune positions (the tables went away).
    void Forget();

    int32_t FlagCount() const override;
    uint64_t FlagHash(int32_t bit) const override;

    int32_t FindResource(uint64_t hash) const override;
    int32_t ResourceCount() const override;
    const ResourceDef* Resource(int32_t index) const override;
    int32_t FindRecipe(uint64_t hash) const override;
    int32_t RecipeCount() const override;
    const RecipeDef* Recipe(int32_t index) const override;
    ItemFlagMask RecipeFlags(int32_t index) const override;
    bool FindPickup(uint64_t hash, PickupTexts* texts) const override;
    bool FindRuneDef(uint64_t hash, PickupTexts* texts) const override;

    int32_t WalletCount() const override;
    uint64_t WalletHash(int32_t wallet) const override;

    bool Owns(int32_t wallet, int32_t resource) const override;
    int32_t Amount(int32_t wallet, int32_t resource) const override;
    ItemFlagMask ResourceFlags(int32_t wallet, int32_t resource) const override;
    int32_t AcquisitionStamp(int32_t wallet, int32_t resource) const override;
    bool ChangeResource(int32_t wallet, int32_t resource, int32_t delta, const WalletChangeSource& source,
                        bool quiet) override;
    bool ResetResource(int32_t wallet, int32_t resource, const WalletChangeSource& source) override;

    bool KnowsRecipe(int32_t wallet, int32_t recipe) const override;
    void AddRecipe(int32_t wallet, int32_t recipe) override;
    void RemoveRecipe(int32_t wallet, int32_t recipe) override;
    void ApplyEntries(int32_t wallet, const RecipeEntry* const* entries, int32_t count, bool pay,
                      const WalletChangeSource& source) override;
    bool HoldsEntries(int32_t wallet, const RecipeEntry* const* entries, int32_t count) const override;
    bool CanFulfill(int32_t wallet, int32_t recipe) const override;
    bool Purchase(int32_t buyer, int32_t recipe, int32_t seller, const WalletChangeSource& source) override;
    bool RecipeMatchesPickupStage(int32_t recipe) const override;

    int32_t FindAttribute(uint64_t hash) const override;
    bool PickupAttributeAt(uint64_t pickup, int32_t attribute, int32_t stageOffset,
                           float* value) const override;

    int32_t RuneCount(int32_t wallet) const override;
    const RuneView* RuneAt(int32_t wallet, int32_t index) const override;
    bool GenerateRune(int32_t wallet, uint64_t definition, uint32_t* id) override;
    void UnsocketRune(int32_t wallet, int32_t index) override;
    bool SocketRune(int32_t wallet, int32_t index, uint64_t pickup, uint64_t socketType,
                    int32_t socket) override;
    void MoveRune(int32_t to, int32_t from, int32_t index) override;
    void SetSellRecipe(int32_t wallet, int32_t index, uint64_t recipe) override;
    void DeactivateRune(int32_t wallet, int32_t index) override;
    void ActivateRune(int32_t wallet, int32_t index) override;
    void ApplyRuneEntries(int32_t wallet, const RecipeEntry* const* entries, int32_t count, bool pay,
                          uint32_t runeId, const WalletChangeSource& source) override;
    void DestroyRune(uint32_t runeId) override;
    bool WalletHasStock(int32_t wallet) const override;
    bool PushRuneInfo(lua_State* L, int32_t wallet, int32_t index) const override;
    bool RunePoolHasSpace() const override;

    void SetDebugAdd(bool on) override;
    void GrantEntitlements(int32_t mode) override;

    bool LootLoaded() const override;
    bool LootConditionSet(uint64_t set, const uint64_t** keys, int32_t* count) const override;
    bool LootConditions_Roll(uint64_t condition, int32_t wallet, goSoldier* soldier,
                             const WalletChangeSource& source) override;
    bool Loot_GrantAward(uint64_t award, uint64_t wallet, goSoldier* soldier,
                         const WalletChangeSource& source) override;

private:
    // Recipe entries and their package items side by side, so a list the bindings hand back maps
    // to the items the wallet operations take.
    struct Catalogue {
        const dc::tResourcesPerm* resourceTable = nullptr;
        const dc::tRecipesPerm* recipeTable = nullptr;
        std::vector<ResourceDef> resources;
        std::vector<RecipeDef> recipes;
        std::vector<RecipeEntry> entries;
        std::vector<const RecipeEntry*> entryList;
        std::vector<const dc::tRecipeItem*> itemList;
    };
    struct RuneList {
        int32_t wallet = -1;
        std::vector<Rune*> runes;
        std::vector<RuneView> views;
        std::vector<RuneImprovement> improvements;
    };

    const Catalogue& Mirror() const;
    const dc::tRecipeItem* const* ItemsOf(const RecipeEntry* const* entries, int32_t count) const;
    RuneList& Runes(int32_t wallet) const;
    Rune* RuneOf(int32_t wallet, int32_t index) const;

    mutable Catalogue catalogue_;
    mutable RuneList runes_;
    // The rune an exchange took out of its wallet, until it is destroyed.
    Rune* exchanged_ = nullptr;
};

/// Installs the one game economy for the bindings (after Economy_Start).
void GameEconomy_Install();
/// Puts the empty economy back and forgets the mirrors (before the tables' packages go).
void GameEconomy_Remove();
