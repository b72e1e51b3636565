/*
 * Decides which loot a condition gives. A name is resolved to a record, the tree below it is
 * walked while its conditions hold, and the rolls met on the way fill a RollList with a running
 * total of weights. One draw against that total picks a roll, whose awards are then granted in
 * order. Weights are computed once while collecting and again while picking, so both steps must
 * see the same creature. Bounds on depth, visits and list size keep the work finite even if the
 * data loops.
 */
#include "gameplay/economy/loot.h"

#include "cinematics/banter/banter_criteria.h"
#include "core/math/ranmar.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameplay/economy/economy_host.h"
#include "gameplay/economy/runes.h"
#include "gameplay/pickups/attribute_scale.h"
#include "gameplay/pickups/hashed_map.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_slots.h"
#include "gameplay/pickups/pickups_host.h"
#include "save/fact_list.h"

#include <array>
#include <cmath>
#include <cstring>

// These records are overlaid on package data, so a changed size means a changed layout; the build
// stops rather than read shifted fields.
static_assert(sizeof(dc::tConditionManager) == 64 && sizeof(dc::tCondition) == 72 &&
              sizeof(dc::tAwardRoll) == 48);
static_assert(sizeof(dc::tPickupCondition) == 96 && sizeof(dc::tWalletResourceCondition) == 88);

namespace {

// The order gives the value of the Type byte in the data, so new kinds belong at the end. A value
// without a case in LootCondition_Evaluate counts as true.
enum : uint8_t {
    kCondDefault = 0,
    kCondMeter,
    kCondAttribute,
    kCondPickup,
    kCondVictimID,
    kCondVictimFlags,
    kCondZone,
    kCondWalletRecipe,
    kCondWalletResource,
    kCondRunePoolHasSpace,
    kCondQuestProgress,
    kCondNewGamePlus,
};
// The same number as the position of "!=" in MakeCompares; the two must stay in step.
constexpr uint8_t kNotEquals = 1;

const EconomyHost& LootHost() {
    return EconomyHost_Get();
}

goSoldier* LootPlayer() {
    return LootHost().player != nullptr ? LootHost().player() : nullptr;
}

// The position in texts is the Comparison value of a criterion: 0 is "==", 5 is ">=". Reordering
// the texts would change what existing data means.
std::array<FactCompareFn, 6> MakeCompares() {
    static const char* texts[6] = {"==", "!=", "<", "<=", ">", ">="};
    std::array<FactCompareFn, 6> out{};
    for (int i = 0; i < 6; ++i) {
        BanterCriterion c{};
        std::memcpy(c.op.text, texts[i], std::strlen(texts[i]));
        out[i] = AttributeCompare::ParseOperator(&c);
    }
    return out;
}

// The banter criteria's comparison of a tagged fact with the criterion's value.
bool CriterionHolds(const dc::tCondition& condition, uint64_t factName, int64_t fact) {
    static const std::array<FactCompareFn, 6> compares = MakeCompares();
    // The label must name the fact being tested. A criterion labelled for another fact fails, even
    // with "!=".
    if (condition.Criterion.Label != factName || condition.Criterion.Comparison >= 6) return false;
    const FactCompareFn compare = compares[condition.Criterion.Comparison];
    // A non-zero StringData wins over NumberData. The fact stands on the left: a Meter of 0.75
    // against NumberData 0.5 with Comparison 5 tests 0.75 >= 0.5 and holds.
    const int64_t value = condition.Criterion.StringData != 0
                              ? FactValue_FromHash(condition.Criterion.StringData)
                              : FactValue_Number(condition.Criterion.NumberData);
    return compare != nullptr && compare(fact, value);
}

// Yes-or-no facts are compared as the symbols True and False, so they pass through CriterionHolds
// like other facts. Both symbols are made once, on first use.
int64_t Truth(bool value) {
    static const int64_t yes = FactValue_Symbol("True");
    static const int64_t no = FactValue_Symbol("False");
    return value ? yes : no;
}

template <class T> const T* Elements(const WadDataView& view, const dc::Array<T>& array, uint32_t* count) {
    return view.Elements(array, count);
}

// Maps the Owner byte of a pickup condition to a creature: 0 the player, 1 the host's recipient, 2
// the victim. The result may be null, which makes the condition fail.
goSoldier* Holder(uint8_t owner, goSoldier* victim) {
    switch (owner) {
    case 0:
        return LootPlayer();
    case 1:
        return LootHost().recipient != nullptr ? LootHost().recipient(1) : nullptr;
    case 2:
        return victim;
    default:
        return nullptr;
    }
}

// For conditions that work out their own yes or no, only "!=" matters; the other comparisons leave
// the result as it is.
bool Invert(const dc::tCondition& condition, bool result) {
    return condition.Criterion.Comparison == kNotEquals ? !result : result;
}

// Shared by all branches of one walk, so the visits add up over the whole tree and the warning is
// logged once.
struct Walk {
    int32_t visits = 0;
    bool logged = false;
};

// Walks depth first: a condition's own rolls are added before those of its children, and a
// condition that fails adds neither.
void Collect(const LootContext& context, const dc::tCondition* pointer, RollList* list, goSoldier* creature,
             int32_t depth, Walk& walk) {
    // Both limits are needed. Depth alone would let a condition that lists itself twice grow to
    // over four billion visits; the visit count alone would allow a recursion 256 calls deep.
    if (depth >= kLootMaxDepth || walk.visits >= kLootMaxVisits) {
        if (!walk.logged)
            tb::DebugPrintf("Loot: a condition tree passes %d levels or %d conditions (a loop in its data?); "
                            "the walk stops there\n",
                            kLootMaxDepth, kLootMaxVisits);
        walk.logged = true;
        return;
    }
    // Counted before the record is checked, so null and unreadable children use up visits too.
    ++walk.visits;
    const auto* condition = context.view.Record<dc::tCondition>(pointer);
    if (condition == nullptr || !LootCondition_Evaluate(context, *condition, creature)) return;
    uint32_t count = 0;
    dc::tAwardRoll* const* rolls = Elements(context.view, condition->Rolls, &count);
    for (uint32_t i = 0; i < count; ++i) {
        // The first sixteen rolls met are kept, whatever their weight; a roll of weight 0 takes a
        // place as well.
        if (list->count >= kLootRollCapacity) return;
        const auto* roll = context.view.Record<dc::tAwardRoll>(rolls[i]);
        // A stat outside the package would be read by the factor: such a roll is left out.
        if (roll == nullptr ||
            (roll->ModStat != nullptr && context.view.Record<dc::tModStat>(roll->ModStat) == nullptr))
            continue;
        list->rolls[list->count++] = roll;
        // Each weight is at most 2^26, so sixteen of them reach 2^30 at most, which still fits the
        // signed int RollOne passes to the generator.
        list->total += static_cast<uint32_t>(LootRoll_Weight(*roll, creature));
    }
    dc::tCondition* const* children = Elements(context.view, condition->Conditions, &count);
    for (uint32_t i = 0; i < count; ++i) Collect(context, children[i], list, creature, depth + 1, walk);
}

// Grants the awards named by the roll in the order of the data. A name without a readable award is
// skipped and the rest still go through.
void GrantRoll(const LootContext& context, const dc::tAwardRoll& roll, goSoldier* creature,
               const ResourceChangeContext& change) {
    uint32_t count = 0;
    const uint64_t* names = nullptr;
    // New Game Plus has its own award list. If it is empty, count stays 0 and the ordinary list is
    // used instead.
    if (Pickups_IsNewGamePlus()) names = Elements(context.view, roll.AwardsNGP, &count);
    if (count == 0) names = Elements(context.view, roll.AwardNames, &count);
    // One set for all awards of this roll: a resource replaced by an early award can keep out a
    // recipe that comes later in the list.
    AwardScratchSet scratch;
    for (uint32_t i = 0; i < count; ++i) {
        const auto* award = context.view.Record<dc::tAward>(
            ConditionManager_FindAward(context.manager, names[i], context.view));
        if (award != nullptr) LootAward_Grant(context, *award, context.wallet, creature, change, scratch);
    }
}

// Collects, draws once and grants at most one roll. When nothing was collected, or all weights are
// 0, no roll is picked and nothing is granted.
void RollOne(const LootContext& context, const dc::tCondition* condition, goSoldier* creature,
             const ResourceChangeContext& change) {
    RollList list;
    Walk walk;
    Collect(context, condition, &list, creature, 0, walk);
    const int32_t r = Ranmar_GlobalRandInt(0, static_cast<int32_t>(list.total));
    if (const dc::tAwardRoll* roll = LootRolls_Pick(list, static_cast<uint32_t>(r), creature))
        GrantRoll(context, *roll, creature, change);
}

} // namespace

// A key already present succeeds even when the set is full. A false result only means the key is
// not remembered; GrantResource goes on with its grant.
bool AwardScratchSet::Insert(uint64_t key) {
    if (keys_.Contains(key)) return true;
    if (key != 0 && keys_.Count() >= kLootScratchCapacity) {
        tb::DebugPrintf("Loot: one roll replaced more than %d pickups; the rest are not remembered\n",
                        kLootScratchCapacity);
        return false;
    }
    keys_.InsertKey(key);
    return true;
}

// Resets the context, then fills in manager, view and wallet. Only a missing manager gives false;
// a null wallet is left for the award code to handle.
bool LootContext_Get(uint64_t walletName, LootContext* context) {
    *context = LootContext{};
    const EconomyHost& host = LootHost();
    if (host.findAsset != nullptr) {
        const EconomyAsset asset =
            host.findAsset(StringHash64NoCase("LOOT_CONDITION_PERM_DATA"), kAssetConditionManager);
        // The view must come from the same source as the manager, because the records reached from
        // the manager are checked against it.
        context->view = asset.view;
        context->manager = asset.view.Record<dc::tConditionManager>(asset.record);
    } else {
        WadDataView view{nullptr, nullptr};
        const dc::tConditionManager* manager = LootConditions_Get(&view);
        context->view = view;
        context->manager = view.Record<dc::tConditionManager>(manager);
    }
    context->wallet = ResourceWallet::FindByName(walletName);
    return context->manager != nullptr;
}

int32_t LootRoll_Weight(const dc::tAwardRoll& roll, goSoldier* creature) {
    float factor = 1.0f;
    if (roll.ModStat != nullptr) {
        // Without a victim the player's stats apply; with neither, the factor stays 1.
        goSoldier* who = creature != nullptr ? creature : LootPlayer();
        if (who != nullptr) factor = CreatureStats_Factor(who, roll.ModStat);
    }
    // The fraction is cut, so small weights can vanish: 5 x 0.5 becomes 2, but 1 x 0.5 becomes 0
    // and that roll cannot be picked. The test below also turns NaN into 0.
    const float value = std::trunc(static_cast<float>(roll.Weight) * factor);
    // Below 0 counts as 0; the cap keeps sixteen of them inside the draw's int range.
    if (!(value > 0.0f)) return 0;
    return value >= float(1 << 26) ? (1 << 26) : static_cast<int32_t>(value);
}

// Walks the running sum until it passes r. Weights 10, 0 and 30 total 40: r of 0 to 9 picks the
// first, 10 to 39 the third, and 40 none. The creature must be the one used for collecting, or the
// sums no longer match list.total.
const dc::tAwardRoll* LootRolls_Pick(const RollList& list, uint32_t r, goSoldier* creature) {
    uint32_t sum = 0;
    for (int32_t i = 0; i < list.count; ++i) {
        sum += static_cast<uint32_t>(LootRoll_Weight(*list.rolls[i], creature));
        if (r < sum) return list.rolls[i];
    }
    return nullptr;
}

// Appends to the list and does not clear it, so the caller passes a fresh RollList or accepts that
// earlier rolls count towards the sixteen.
void LootConditions_CollectRolls(const LootContext& context, const dc::tCondition* condition, RollList* list,
                                 goSoldier* creature) {
    Walk walk;
    Collect(context, condition, list, creature, 0, walk);
}

// True means the condition was found and rolled; its tree may have failed or given nothing.
bool LootConditions_RollCondition(uint64_t conditionName, uint64_t walletName, goSoldier* creature,
                                  const ResourceChangeContext& change) {
    LootContext context;
    if (!LootContext_Get(walletName, &context)) return false;
    const void* condition = ConditionManager_FindCondition(context.manager, conditionName, context.view);
    if (context.view.Record<dc::tCondition>(condition) == nullptr) return false;
    RollOne(context, static_cast<const dc::tCondition*>(condition), creature, change);
    return true;
}

// Rolls the conditions of the set one after another, each with its own list, draw and scratch set.
// One call can therefore grant several rolls, and a name listed twice is rolled twice. Names that
// are not found are skipped.
bool LootConditions_RollConditionSet(uint64_t setName, uint64_t walletName, goSoldier* creature,
                                     const ResourceChangeContext& change) {
    LootContext context;
    if (!LootContext_Get(walletName, &context)) return false;
    const auto* set = context.view.Record<dc::tConditionSet>(
        ConditionManager_FindConditionSet(context.manager, setName, context.view));
    if (set == nullptr) return false;
    uint32_t count = 0;
    const uint64_t* names = Elements(context.view, set->ConditionNames, &count);
    for (uint32_t i = 0; i < count; ++i) {
        const void* condition = ConditionManager_FindCondition(context.manager, names[i], context.view);
        if (context.view.Record<dc::tCondition>(condition) != nullptr)
            RollOne(context, static_cast<const dc::tCondition*>(condition), creature, change);
    }
    return true;
}

// Tests one condition without looking at its children. When the player, wallet or reading a
// condition depends on is missing, it returns false before the comparison, so "!=" does not turn
// that into true.
bool LootCondition_Evaluate(const LootContext& context, const dc::tCondition& condition,
                            goSoldier* creature) {
    // The hashes are made once; each must equal the Criterion.Label that the data uses for its
    // fact.
    static const uint64_t kMeter = StringHash64NoCase("Meter");
    static const uint64_t kAttribute = StringHash64NoCase("Attribute");
    static const uint64_t kVictimID = StringHash64NoCase("VictimID");
    static const uint64_t kWalletRecipe = StringHash64NoCase("WalletRecipe");
    static const uint64_t kWalletResource = StringHash64NoCase("WalletResource");
    static const uint64_t kRunePool = StringHash64NoCase("RunePoolHasSpace");
    static const uint64_t kQuest = StringHash64NoCase("QuestProgress");
    static const uint64_t kNgp = StringHash64NoCase("NewGamePlus");
    const WadDataView& view = context.view;
    const EconomyHost& host = LootHost();
    switch (condition.Type) {
    case kCondMeter: {
        const auto* c = view.Record<dc::tMeterCondition>(&condition);
        goSoldier* player = LootPlayer();
        float fraction = 0.0f;
        if (c == nullptr || player == nullptr || host.meterFraction == nullptr ||
            !host.meterFraction(player, c->MeterName, &fraction))
            return false;
        return CriterionHolds(condition, kMeter, FactValue_Number(fraction));
    }
    case kCondAttribute: {
        const auto* c = view.Record<dc::tAttributeCondition>(&condition);
        if (c == nullptr) return false;
        float value = 1.0f;
        // No attribute name, or an unknown one, leaves the index at -1, and the initial value 1 is
        // compared instead of a creature's reading.
        const int32_t index = c->AttributeName != 0 ? PickupDb_FindAttributeIndex(c->AttributeName) : -1;
        if (index >= 0) {
            goSoldier* player = LootPlayer();
            if (player == nullptr || host.attributeValue == nullptr ||
                !host.attributeValue(player, index, &value))
                return false;
        }
        // A reading of exactly -1 fails the condition whatever the comparison says.
        if (value == -1.0f) return false;
        return CriterionHolds(condition, kAttribute, FactValue_Number(value));
    }
    case kCondPickup: {
        const auto* c = view.Record<dc::tPickupCondition>(&condition);
        goSoldier* holder = c != nullptr ? Holder(c->Owner, creature) : nullptr;
        Inventory* slots = holder != nullptr && host.slotTable != nullptr ? host.slotTable(holder) : nullptr;
        if (slots == nullptr) return false;
        uint32_t count = 0;
        dc::tPickupConditionInfo* const* infos = Elements(view, c->Pickups, &count);
        // Every listed pickup must be held at exactly the given stage, and an empty list counts as
        // true. With "!=" the condition holds as soon as one pickup is missing or at another
        // stage.
        bool all = true;
        for (uint32_t i = 0; i < count && all; ++i) {
            const auto* info = view.Record<dc::tPickupConditionInfo>(infos[i]);
            const int32_t pickup = info != nullptr ? PickupDb_FindIndexByHash(info->Pickup) : -1;
            // The order matters: info may be null, but then pickup is -1 and info->Stage is not
            // reached.
            all = pickup >= 0 && PickupSlots_HasPickup(slots, pickup) &&
                  PickupSlots_GetPickupStage(slots, pickup) == info->Stage;
        }
        return Invert(condition, all);
    }
    case kCondVictimID:
        if (creature == nullptr) return false;
        // Without a characterId callback the id is 0, and the comparison still takes place.
        return CriterionHolds(
            condition, kVictimID,
            FactValue_FromHash(host.characterId != nullptr ? host.characterId(creature) : 0));
    case kCondVictimFlags: {
        const auto* c = view.Record<dc::tVictimFlagsCondition>(&condition);
        if (c == nullptr || creature == nullptr) return false;
        uint64_t required = 0;
        uint32_t count = 0;
        const uint64_t* flags = Elements(view, c->Flags, &count);
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t bit = host.lootFlagBit != nullptr ? host.lootFlagBit(flags[i]) : -1;
            // The range check keeps the shift defined; a flag name without a bit adds no
            // requirement.
            if (bit >= 0 && bit < 64) required |= uint64_t(1) << bit;
        }
        const uint64_t held = host.lootFlags != nullptr ? host.lootFlags(creature) : 0;
        // The victim may hold more flags than required. With bits 1 and 3 required (10), held 14
        // passes and held 2 does not; no required flags always match.
        return Invert(condition, (required & held) == required);
    }
    case kCondZone: {
        // StringData is the name of the loot zone here, not a value to compare with.
        const auto* zone = view.Record<dc::tLootZone>(
            ConditionManager_FindLootZone(context.manager, condition.Criterion.StringData, view));
        // The current package is asked for only while there is a player; without a package the
        // condition fails, with "!=" too.
        const char* package = host.currentLevelPackage != nullptr && LootPlayer() != nullptr
                                  ? host.currentLevelPackage()
                                  : nullptr;
        if (zone == nullptr || package == nullptr) return false;
        const uint64_t hash = StringHash64NoCase(package);
        uint32_t count = 0;
        const uint64_t* names = Elements(view, zone->WadNames, &count);
        bool found = false;
        for (uint32_t i = 0; i < count && !found; ++i) found = names[i] == hash;
        return Invert(condition, found);
    }
    case kCondWalletRecipe: {
        const auto* c = view.Record<dc::tWalletRecipeCondition>(&condition);
        // The wallet is the one the condition names, which need not be the wallet that receives
        // the loot.
        const ResourceWallet* wallet = c != nullptr ? ResourceWallet::FindByName(c->Wallet) : nullptr;
        int32_t recipe = -1;
        if (wallet == nullptr || !Recipes_FindIndex(c->Recipe, &recipe)) return false;
        return CriterionHolds(condition, kWalletRecipe, Truth(wallet->IsRecipeKnown(recipe)));
    }
    case kCondWalletResource: {
        const auto* c = view.Record<dc::tWalletResourceCondition>(&condition);
        const ResourceWallet* wallet = c != nullptr ? ResourceWallet::FindByName(c->Wallet) : nullptr;
        int32_t resource = -1;
        if (wallet == nullptr || !Resources_FindIndex(c->Resource, &resource)) return false;
        return CriterionHolds(condition, kWalletResource, FactValue_Number(wallet->GetAmount(resource)));
    }
    case kCondRunePoolHasSpace:
        return CriterionHolds(condition, kRunePool, Truth(Runes_HasFreeSlot()));
    case kCondQuestProgress: {
        const auto* c = view.Record<dc::tQuestProgressCondition>(&condition);
        float progress = 0.0f;
        if (c == nullptr || host.questProgress == nullptr || !host.questProgress(c->QuestName, &progress))
            return false;
        return CriterionHolds(condition, kQuest, FactValue_Number(progress));
    }
    case kCondNewGamePlus:
        return CriterionHolds(condition, kNgp, Truth(Pickups_IsNewGamePlus()));
    default:
        // Covers kCondDefault as well, so such a condition simply groups its rolls and children.
        return true;
    }
}
