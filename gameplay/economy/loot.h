// Loot: the record "LOOT_CONDITION_PERM_DATA" of named conditions, condition sets, awards and
// loot zones. Rolling a condition walks its tree (a failing condition hides its subtree),
// gathers up to 16 weighted award rolls, picks one with the program-wide generator and grants
// each award it names: a prop by the victim, a resource, recipe or rune into a wallet,
// experience, or an interactive loot object spawned at a reachable point near the victim.
// Every record is read in place through the bounds view of its package. Game thread.
//
//   ResourceChangeContext why{kChangeAcquired, "RollLootAction", "RollLootAction", nullptr};
//   LootConditions_RollCondition(StringHash64NoCase("LC_Guard"), StringHash64NoCase("HERO"), victim, why);
#pragma once

#include "framework/containers/fixed_dictionary.h"
#include "gameplay/economy/resource_wallet.h"
#include "resources/wad_data_view.h"

#include <cstdint>

namespace dc {
struct tConditionManager;
struct tCondition;
struct tAwardRoll;
struct tAward;
struct tAmount;
} // namespace dc
class goSoldier;

constexpr int32_t kLootRollCapacity = 16;
constexpr int32_t kLootScratchCapacity = 22;
/// Loot trees from data may loop: the walk stops this deep or after this many conditions.
constexpr int32_t kLootMaxDepth = 32;
constexpr int32_t kLootMaxVisits = 256;

struct RollList {
    const dc::tAwardRoll* rolls[kLootRollCapacity];
    int32_t count = 0;
    uint32_t total = 0;
};

/// The keys one roll's grants share (a replaced pickup keeps its recipe out).
class AwardScratchSet {
public:
    AwardScratchSet() : keys_(slots_, kLootScratchCapacity) {}
    /// False (with a log) when the set is full.
    bool Insert(uint64_t key);
    bool Contains(uint64_t key) const { return keys_.Contains(key); }

private:
    FixedDictionary<uint64_t>::Slot slots_[kLootScratchCapacity + 1];
    FixedDictionary<uint64_t> keys_;
};

struct LootContext {
    const dc::tConditionManager* manager = nullptr;
    WadDataView view{nullptr, nullptr};
    ResourceWallet* wallet = nullptr;
};

/// The spawn request of an interactive award.
struct LootSpawnRecord {
    char hookName[64];
    char telemetryDescriptor[64];
    float position[3];
    float velocity[3];
    uint64_t object;
    uint64_t wakeJoint;
    const char* level; // the package named by the award, null: the default level
    goSoldier* spawner;
    float cullDistance;
    int32_t variant;
    bool isStatic;
    bool drop;
    float dropPoint[3];
    float dropFactor;
};

struct LootAmountInfo {
    int32_t textId = -1;
    int32_t min = -1;
    int32_t max = -1;
};

/// The record (looked up on every call) and the wallet of that name; false without the record.
bool LootContext_Get(uint64_t walletName, LootContext* context);
bool LootConditions_RollCondition(uint64_t condition, uint64_t walletName, goSoldier* creature,
                                  const ResourceChangeContext& change);
bool LootConditions_RollConditionSet(uint64_t set, uint64_t walletName, goSoldier* creature,
                                     const ResourceChangeContext& change);
bool LootCondition_Evaluate(const LootContext& context, const dc::tCondition& condition, goSoldier* creature);
void LootConditions_CollectRolls(const LootContext& context, const dc::tCondition* condition, RollList* list,
                                 goSoldier* creature);
/// The chosen roll of a list for a draw R in 0..total (null when none is).
const dc::tAwardRoll* LootRolls_Pick(const RollList& list, uint32_t r, goSoldier* creature);
/// trunc(Weight x factor), 0 below 0.
int32_t LootRoll_Weight(const dc::tAwardRoll& roll, goSoldier* creature);
bool LootAwards_Find(uint64_t award, uint64_t walletName, const dc::tAward** found, LootContext* context);

void LootAward_Grant(const LootContext& context, const dc::tAward& award, ResourceWallet* wallet,
                     goSoldier* creature, const ResourceChangeContext& change, AwardScratchSet& scratch);
bool LootAwards_GrantByName(uint64_t award, uint64_t walletName, goSoldier* creature,
                            const ResourceChangeContext& change);
int32_t LootAmount_Roll(const LootContext& context, const dc::tAmount* amount, goSoldier* creature);
void LootAmount_GetRange(const LootContext& context, const dc::tAmount* amount, int32_t* min, int32_t* max);
bool LootAward_DescribeAmount(const LootContext& context, const dc::tAward* award, LootAmountInfo* info);
bool LootAwards_DescribeAmount(uint64_t award, uint64_t walletName, LootAmountInfo* info);
/// Fills and queues the interactive award's spawn record (false: nothing queued).
bool LootAward_SpawnInteract(const LootContext& context, const dc::tAward& award, goSoldier* creature);
