// Runes: rolled items a creature sockets into a pickup for perks (pickups raised one stage)
// and improvements (attribute amounts). Rolled from the rune-roll table with the program-wide
// generator or taken from the predefined runes made at start-up; they live in a wallet's rune
// list. All rune memory comes from four fixed pools sized from the data. Game thread.
//
//   Rune* rune = nullptr;
//   if (Runes_HasFreeSlot() && RuneRolls_GenerateRune(StringHash64NoCase("RR_Basic"), &rune))
//       hero->AddRune(rune, false);
#pragma once

#include "gameplay/economy/resource_tables.h"
#include "gameplay/economy/resource_wallet.h"
#include "lua/table_maker.h"

#include <cstdint>

class goSoldier;
class Inventory;

struct RunePerkNode {
    RunePerkNode* next;
    int32_t pickup;
};
struct RuneImprovementNode {
    RuneImprovementNode* next;
    uint64_t attribute;
    float amount;
};
struct RuneNameNode {
    RuneNameNode* next;
    int32_t textId;
};

struct Rune {
    RuneLinks links;
    uint64_t socketType;
    uint64_t socketPickup;
    FlagSet flags;
    RunePerkNode* perks;
    RuneImprovementNode* improvements;
    RuneNameNode* names;
    uint32_t id;
    int32_t socketIndex;
    int32_t predefinedIndex;
    uint8_t forHero;
    uint8_t active;
    uint64_t sellRecipe;

    bool Socket(uint64_t pickup, uint64_t socketSpecType, int32_t index);
    void Unsocket();
    void Activate();
    void Deactivate();
    void AddImprovement(uint64_t attribute, float amount);
    bool FindImprovement(uint64_t attribute, float* amount) const;
    void AddPerk(int32_t pickup);
    void AddNameId(int32_t textId);
    void RemoveFromWallet();
    void Release();
    /// Pushes the info table ("Id", "LamsNames", "SocketType", "Pickup", "SocketIndex",
    /// "SellRecipe" when it exists, "Perks", "Improvements").
    void PushInfo(lua_State* L) const;
    void PushLamsNames(lua_State* L, int table) const;
    bool InList() const { return links.next != nullptr; }

    /// The save record (84 + 4 (N + P) + 12 I bytes); its size. Nothing lands past `capacity`
    /// (null `out`: nothing written); a record larger than `capacity` is left incomplete.
    uint32_t WriteSaveRecord(uint8_t* out, uint32_t capacity) const;
    /// A record back into a rune: a predefined index takes that rune, else a new one from the
    /// pools; then socketed again. Answers the bytes the record takes (0: malformed, nothing
    /// made); `*out` is null when the rune is skipped (pools exhausted, predefined rune absent). A
    /// predefined rune another list holds leaves it.
    static uint32_t ReadSaveRecord(const uint8_t* record, uint32_t length, Rune** out);
};
/// The length of the save record at `record`, or 0 when its counts are negative or its bytes
/// pass `length`.
uint32_t Rune_SaveRecordLength(const uint8_t* record, uint32_t length);
static_assert(sizeof(Rune) == 112);

/// Builds the pools and the predefined runes from the rune-roll table (nothing when absent,
/// when its capacity is 0, or when a pool would pass a million blocks).
void Runes_Start();
void Runes_Stop();
bool Runes_HasFreeSlot();
int32_t Runes_GetPredefinedCount();
/// Blocks in use of the rune, perk, improvement and name pools (tests).
void Runes_PoolUse(int32_t* runes, int32_t* perks, int32_t* improvements, int32_t* names);
/// The predefined rune of an index, or null.
Rune* Runes_Predefined(int32_t index);
bool RuneRolls_GenerateRune(uint64_t rollHash, Rune** rune);
bool RuneRolls_GetOrCreateRune(uint64_t rollHash, Rune** rune);
/// Gives the runes of every wallet that hold a reserved id (below the predefined count) but
/// are not predefined the next ids, moving their UI notifications along.
void Runes_RenumberReservedIds();
/// After a slot table was restored from a save: each socketed rune whose recipient owns the
/// table is active exactly when the table holds its pickup. The restored stages are taken to
/// hold the perks' raise already (only a perk pickup the table lacks is given again).
void Runes_SettleRestoredTable(const Inventory* table);
/// Sets the next id (a restore); ids stop at 0xFFFFFFFE.
void Runes_SetNextId(uint32_t id);
uint32_t Runes_NextId();

Rune* Runes_FindInWallet(const ResourceWallet& wallet, uint32_t id);
/// Unlinks and releases every rune of the wallet.
void Runes_ReleaseWalletRunes(ResourceWallet& wallet);

namespace resources {

class RuneAddedMessage final : public TableMaker {
public:
    explicit RuneAddedMessage(const Rune& rune) : rune(rune) {}
    const char* GetName() const override { return "RuneAdded"; }
    void FillTable(lua_State* L, int table) const override;

    const Rune& rune;
};

} // namespace resources
