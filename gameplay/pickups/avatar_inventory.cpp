/*
 * Keeps the hero's pickup progress and loadout. Upgrade stages, xp, money, shards and class
 * entries live in the Profile, while g_inv holds the host hooks, the pending class and two loadout
 * arrays. Database unlock conditions are tested against the profile, and a pickup whose conditions
 * hold moves up one stage, with a UI event. Loadout edits go to the live array and reach the
 * player's slot table through Inventory_ApplyLoadout; to persist they must be copied from live to
 * saved, then written to the class entry. A pickup stage of -1 means not owned, and a loadout
 * entry of -1 means an empty slot.
 */
#include "gameplay/pickups/avatar_inventory.h"

#include "core/math/ranmar.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickup_slots.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/player_counters.h"
#include "ui/ui_event.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

constexpr int32_t kAutoUpgradePasses = 3;
/// Classes above the four lowest bits are the hero's; the others are companions and enemies.
constexpr uint32_t kHeroClassMask = ~0xFu;

// State outside the profile. live is the loadout being edited and applied, saved is the copy
// exchanged with the class entry, and a pendingClass of 0 means no class change is waiting.
struct InventoryState {
    InventoryHost host{};
    bool enabled = false;
    bool refreshRequested = false;
    int32_t pendingClass = 0;
    int32_t live[kProfilePickupSlots];
    int32_t saved[kProfilePickupSlots];
};

// The loadout arrays must start at -1, because zero initialisation would read as pickup 0 in every
// slot.
InventoryState g_inv = [] {
    InventoryState s;
    for (int32_t i = 0; i < kProfilePickupSlots; ++i) s.live[i] = s.saved[i] = -1;
    return s;
}();

const Profile& Read() {
    return Profile_Get();
}
Profile& Change() {
    return *Profile_GetForChange();
}

// The common guard of the getters: it checks the array bound as well as the database id, since the
// profile array has a fixed size. Callers turn null into their own default, such as 0 xp or stage
// -1.
const ProfileUpgrade* Upgrade(int32_t pickup) {
    return pickup >= 0 && pickup < kProfileUpgradeCount && PickupDb_IsValidId(pickup)
               ? &Read().upgrades[pickup]
               : nullptr;
}

// A stage without a record gives null with *count 0, so callers can loop over the result without
// testing the pointer.
const dc::tUnlockCondition* Conditions(int32_t pickup, int32_t stage, uint32_t* count) {
    *count = 0;
    const dc::tPickupStage* record = PickupDb_GetStage(pickup, stage);
    return record != nullptr ? PickupDb_View().Elements(record->UnlockConditions, count) : nullptr;
}

// Automatic and single upgrades touch only manual-lifetime pickups with at least one hero class
// bit. A class mask of 0x10 passes, 0x3 does not.
bool Eligible(int32_t pickup) {
    return PickupDb_IsValidId(pickup) && PickupDb_GetLifetime(pickup) == kPLManual &&
           (PickupDb_GetCharacterClass(pickup) & kHeroClassMask) != 0;
}

/// The player's slot table: the host's, else the current player's.
Inventory* PlayerTable() {
    // When the hook is set its answer is final: a null from it does not fall through to the
    // current player.
    if (g_inv.host.playerTable != nullptr) return g_inv.host.playerTable();
    goPlayer* player = goPlayer_Current();
    return player != nullptr ? player->inventory : nullptr;
}

void AddClassMoney(float amount) {
    Profile& p = Change();
    p.classes[Inventory_GetCurrentClassIndex()].money += amount;
}

/// Steps 2-6 of an upgrade of one pickup; `countUnmet` picks the condition count.
bool UpgradeOne(int32_t pickup, bool countUnmet) {
    // An unowned pickup stands at -1, so its first upgrade tests stage 0. One call raises a pickup
    // by at most one stage.
    const int32_t next = Read().upgrades[pickup].stage + 1;
    if (next >= PickupDb_GetStageCount(pickup)) return false;
    int32_t failing = 0;
    const dc::tUnlockCondition* first = nullptr;
    if (countUnmet) {
        // A count of -1 for a stage without a record matches neither test below, so the pickup
        // then stays as it is.
        failing = UnlockConditions_CountUnmet(pickup, next, &first);
    } else {
        uint32_t n = 0;
        const dc::tUnlockCondition* c = Conditions(pickup, next, &n);
        for (uint32_t i = 0; i < n; ++i) {
            // One kUCAlwaysMet condition overrides the whole list, so failures already counted
            // before it are dropped.
            if (c[i].Type == kUCAlwaysMet) {
                failing = 0;
                first = nullptr;
                break;
            }
            if (UnlockCondition_Evaluate(c[i])) continue;
            if (failing++ == 0) first = &c[i];
        }
    }
    ProfileUpgrade& record = Change().upgrades[pickup];
    if (failing == 0) {
        // Only the step from unowned to owned stars the pickup here. The test must come before the
        // stage is overwritten.
        if (record.stage == -1) record.flags |= kInventoryStarred;
        record.stage = next;
        BhvrBroadcastEvent(UIScriptEvent::Make(kUiEvtPickupUpgraded, UiWord(pickup), UiWord(next)));
        // The award is looked up for the stage just reached and goes to the current class, so a
        // class change has to set lastClass before upgrades run.
        AddClassMoney(float(Inventory_GetUpgradeAward(pickup, next)));
        return true;
    }
    // When money is the last thing missing, the pickup is offered for purchase instead of
    // upgraded. The offered flag keeps repeated passes from sending the event again; paying for
    // the stage in Inventory_PayTowardsUpgrade clears it. first is set whenever failing is 1.
    if (failing == 1 && first->Type == kUCPickupMoney && (record.flags & kInventoryPurchaseOffered) == 0) {
        record.flags |= kInventoryStarred | kInventoryPurchaseOffered;
        BhvrBroadcastEvent(UIScriptEvent::Make(kUiEvtPickupOffered, UiWord(pickup), UiWord(next)));
    }
    return false;
}

// Goes through memcpy because the save block is a plain byte buffer with no alignment promise.
// Words are in the machine's own byte order, matching WriteWord.
uint32_t ReadWord(const uint8_t* in) {
    uint32_t v = 0;
    std::memcpy(&v, in, 4);
    return v;
}
void WriteWord(uint8_t* out, uint32_t v) {
    std::memcpy(out, &v, 4);
}

} // namespace

void Inventory_SetHost(const InventoryHost& host) {
    g_inv.host = host;
}

bool UnlockCondition_Evaluate(const dc::tUnlockCondition& condition) {
    // Compares one field of the pickup named by the condition, which may be another pickup than
    // the one being upgraded. An Id that leads to no valid record counts as unmet, and reaching
    // Value exactly is enough.
    const auto valueOf = [&](int32_t ProfileUpgrade::*field) {
        const ProfileUpgrade* record = Upgrade(PickupDb_FindIndexByHash(condition.Id.Hash));
        return record != nullptr && record->*field >= condition.Value;
    };
    switch (condition.Type) {
    case kUCPickupStage:
        return valueOf(&ProfileUpgrade::stage);
    case kUCPickupXp:
        return valueOf(&ProfileUpgrade::xp);
    case kUCPickupMoney:
        return valueOf(&ProfileUpgrade::money);
    case kUCPickupShards:
        return valueOf(&ProfileUpgrade::shards);
    case kUCAlwaysMet:
        return true;
    case kUCPlayerCounter: {
        // A counter not in the table stands at 0: an amount of 0 needs no counter.
        int32_t value = 0;
        (void)PlayerCounters_Find(condition.Id.Hash, &value);
        return value >= condition.Value;
    }
    // Without a wallet hook the condition is unmet, so such a stage stays locked.
    case kUCWalletResource:
        return g_inv.host.walletHolds != nullptr &&
               g_inv.host.walletHolds(condition.Id.Hash, condition.Value);
    default:
        return false;
    }
}

// Returns 0 when the stage can be taken, -1 when it has no record, else the number of failing
// conditions. Callers that test for exactly 1 can then treat *firstFailing as the sole obstacle.
// It stays null for results of 0 and -1.
int32_t UnlockConditions_CountUnmet(int32_t pickup, int32_t stage,
                                    const dc::tUnlockCondition** firstFailing) {
    if (firstFailing != nullptr) *firstFailing = nullptr;
    if (PickupDb_GetStage(pickup, stage) == nullptr) return -1;
    uint32_t n = 0;
    const dc::tUnlockCondition* c = Conditions(pickup, stage, &n);
    int32_t failing = 0;
    const dc::tUnlockCondition* first = nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        // Leaves before *firstFailing is written, so it keeps the null set at the top even if an
        // earlier condition failed.
        if (c[i].Type == kUCAlwaysMet) return 0;
        if (UnlockCondition_Evaluate(c[i])) continue;
        if (failing++ == 0) first = &c[i];
    }
    if (firstFailing != nullptr) *firstFailing = first;
    return failing;
}

// Returns the profile and the loadout state to their defaults; the host hooks stay installed.
void Inventory_Reset() {
    Profile_SetDefaults(&Change());
    g_inv.enabled = false;
    g_inv.refreshRequested = false;
    g_inv.pendingClass = 0;
    for (int32_t i = 0; i < kProfilePickupSlots; ++i) g_inv.live[i] = g_inv.saved[i] = -1;
}

void Inventory_SetEnabled(bool enabled) {
    g_inv.enabled = enabled;
}
bool Inventory_IsEnabled() {
    return g_inv.enabled;
}

// Returns the number of stages gained. Passes repeat because one upgrade can meet another pickup's
// stage condition: if pickup 5 needs pickup 9 at stage 0, the first pass tests 5 before raising 9,
// and the second raises 5. A pickup gains at most three stages per call.
int32_t Inventory_AutoUpgradePickups() {
    int32_t total = 0;
    const int32_t count = PickupDb_GetPickupCount();
    for (int32_t pass = 0; pass < kAutoUpgradePasses; ++pass) {
        int32_t upgrades = 0;
        for (int32_t pickup = 0; pickup < count && pickup < kProfileUpgradeCount; ++pickup) {
            if (!Eligible(pickup)) continue;
            Profile_MarkChanged();
            if (UpgradeOne(pickup, false)) ++upgrades;
        }
        total += upgrades;
        // A pass that raised nothing ends the loop early.
        if (upgrades == 0) break;
    }
    return total;
}

void Inventory_RequestRefresh() {
    g_inv.refreshRequested = true;
}
bool Inventory_IsRefreshRequested() {
    return g_inv.refreshRequested;
}

int32_t Inventory_RunPendingAutoUpgrade() {
    // A request made while disabled is kept, and runs on the first call after enabling.
    if (!g_inv.enabled || !g_inv.refreshRequested) return 0;
    // Cleared before the passes, so a request raised while they run survives for the next call.
    g_inv.refreshRequested = false;
    return Inventory_AutoUpgradePickups();
}
// Counts the call even when no upgrade run was due.
int32_t Inventory_RunPendingAutoUpgrade(int32_t* calls) {
    if (calls != nullptr) ++*calls;
    return Inventory_RunPendingAutoUpgrade();
}

bool Inventory_TryUpgradePickup(int32_t pickup) {
    if (!Eligible(pickup) || pickup >= kProfileUpgradeCount) return false;
    Profile_MarkChanged();
    return UpgradeOne(pickup, true);
}

// Moves class money into the pickup and takes the stage once the price is covered. False also
// covers an accepted part payment. With a Value of 500 and 200 already paid, paying 100 returns
// false and leaves 300 in the record; a further 200 completes the stage.
bool Inventory_PayTowardsUpgrade(int32_t pickup, int32_t amount) {
    if (Upgrade(pickup) == nullptr || amount < 0) return false;
    const int32_t next = Read().upgrades[pickup].stage + 1;
    if (next > PickupDb_GetLastStage(pickup)) return false;
    const dc::tUnlockCondition* failing = nullptr;
    // Payment is taken only when money is the single unmet condition, so nothing is paid into a
    // stage that is still locked for another reason.
    if (UnlockConditions_CountUnmet(pickup, next, &failing) != 1 || failing->Type != kUCPickupMoney)
        return false;
    const int32_t price = failing->Value;
    if (Inventory_GetClassMoney() < float(amount)) return false;
    ProfileUpgrade& record = Change().upgrades[pickup];
    // Worked out in 64 bits so that extreme prices cannot overflow. It is above 0 here, because
    // the condition has just failed.
    const int64_t owed = int64_t{price} - record.money;
    Change().classes[Inventory_GetCurrentClassIndex()].money -= float(amount);
    // The paid total is capped at INT32_MAX and is not reset by the upgrade, so a later stage's
    // Value is measured against everything paid so far.
    record.money = int32_t(std::min<int64_t>(int64_t{record.money} + amount, INT32_MAX));
    if (int64_t{amount} < owed) return false;
    record.stage = next;
    record.flags &= ~kInventoryPurchaseOffered;
    BhvrBroadcastEvent(UIScriptEvent::Make(kUiEvtPickupUpgraded, UiWord(pickup), UiWord(next)));
    return true;
}

const dc::tUnlockCondition* Inventory_GetNextMoneyCondition(int32_t pickup, int32_t stage) {
    uint32_t n = 0;
    const dc::tUnlockCondition* c = Conditions(pickup, stage, &n);
    for (uint32_t i = 0; i < n; ++i)
        if (c[i].Type == kUCPickupMoney) return &c[i];
    return nullptr;
}

// A Value of 500 with 200 paid gives 300. The result is -1 for an unusable pickup or when the next
// stage has no money condition.
int32_t Inventory_GetRemainingPrice(int32_t pickup) {
    const ProfileUpgrade* record = Upgrade(pickup);
    if (record == nullptr) return -1;
    const dc::tUnlockCondition* money = Inventory_GetNextMoneyCondition(pickup, record->stage + 1);
    return money != nullptr ? money->Value - record->money : -1;
}

int32_t Inventory_GetUpgradeAward(int32_t pickup, int32_t stage) {
    const dc::tGlobal* global = PickupDb_Global();
    if (global == nullptr) return 0;
    uint32_t n = 0;
    const dc::tPickupAward* awards = PickupDb_View().Elements(global->UpgradeAwards, &n);
    for (uint32_t i = 0; i < n; ++i)
        if (awards[i].PickupId == pickup && awards[i].StageId == stage) return awards[i].Money;
    return 0;
}

void Inventory_Unstar(int32_t pickup) {
    if (ProfileUpgrade* record = Inventory_Record(pickup)) record->flags &= ~kInventoryStarred;
}
bool Inventory_IsStarred(int32_t pickup) {
    const ProfileUpgrade* record = Upgrade(pickup);
    return record != nullptr && (record->flags & kInventoryStarred) != 0;
}
// The current class id is used as a bit mask against CharacterClass. A tagMask of 0 matches no
// pickup.
bool Inventory_AnyStarredWithTags(uint32_t tagMask) {
    const uint32_t current = uint32_t(Inventory_GetCurrentClass());
    const int32_t count = PickupDb_GetPickupCount();
    for (int32_t pickup = 0; pickup < count && pickup < kProfileUpgradeCount; ++pickup) {
        const dc::tPickup* record = PickupDb_IsValidId(pickup) ? PickupDb_GetRecord(pickup) : nullptr;
        if (record == nullptr || (record->CharacterClass & current) == 0 || (record->Tags & tagMask) == 0)
            continue;
        if (Inventory_IsStarred(pickup)) return true;
    }
    return false;
}

int32_t Inventory_GetXp(int32_t pickup) {
    const ProfileUpgrade* r = Upgrade(pickup);
    return r != nullptr ? r->xp : 0;
}
int32_t Inventory_GetMoney(int32_t pickup) {
    const ProfileUpgrade* r = Upgrade(pickup);
    return r != nullptr ? r->money : 0;
}
int32_t Inventory_GetShards(int32_t pickup) {
    const ProfileUpgrade* r = Upgrade(pickup);
    return r != nullptr ? r->shards : 0;
}
int32_t Inventory_GetStage(int32_t pickup) {
    const ProfileUpgrade* r = Upgrade(pickup);
    return r != nullptr ? r->stage : -1;
}
int32_t Inventory_GetCounter(int32_t index) {
    return index >= 0 && index < kProfileScoreCount ? Read().scores[index] : 0;
}
// Gives a writable record through the profile's change access; the plain getters use Upgrade and
// stay on the read side.
ProfileUpgrade* Inventory_Record(int32_t pickup) {
    return Upgrade(pickup) != nullptr ? &Change().upgrades[pickup] : nullptr;
}

int32_t Inventory_GetCurrentClass() {
    return Read().lastClass;
}
void Inventory_SetPendingClass(int32_t classId) {
    g_inv.pendingClass = classId;
}
int32_t Inventory_GetPendingClass() {
    return g_inv.pendingClass;
}
// Falls back to entry 0 when no class has the id in lastClass, so class money and the saved
// loadout then use that entry.
int32_t Inventory_GetCurrentClassIndex() {
    for (int32_t i = 0; i < kProfileClassCount; ++i)
        if (Read().classes[i].id == Read().lastClass) return i;
    return 0;
}
float Inventory_GetClassMoney() {
    return Read().classes[Inventory_GetCurrentClassIndex()].money;
}
void Inventory_SetClassMoney(float money) {
    Change().classes[Inventory_GetCurrentClassIndex()].money = money;
}

// lastClass must change first: the restore reads its loadout, and upgrade awards are paid to the
// current class. With no pending class the current one is reapplied. Live edits that were not
// saved are overwritten.
void Inventory_ApplyPendingClass() {
    if (g_inv.pendingClass != 0) Change().lastClass = g_inv.pendingClass;
    Inventory_RestoreLoadout(Read().lastClass);
    Inventory_AutoUpgradePickups();
    BhvrBroadcastEvent(UIScriptEvent::Make(kUiEvtClassApplied));
    g_inv.pendingClass = 0;
}

// Changes the live array only; the player's slot table follows at Inventory_ApplyLoadout. The
// database decides the slot, so equipping replaces whatever pickup was chosen for it.
void Inventory_EquipPickup(int32_t pickup) {
    if (!PickupDb_IsValidId(pickup)) return;
    const int32_t slot = PickupDb_GetSlot(pickup);
    if (slot < 0 || slot >= kProfilePickupSlots) return;
    g_inv.live[slot] = pickup;
}
int32_t Inventory_GetLiveLoadout(int32_t slot) {
    return slot >= 0 && slot < kProfilePickupSlots ? g_inv.live[slot] : -1;
}
int32_t Inventory_GetSavedLoadout(int32_t slot) {
    return slot >= 0 && slot < kProfilePickupSlots ? g_inv.saved[slot] : -1;
}
// A slot of -1 copies the whole loadout; other values outside the range do nothing. The opposite
// copy, which drops live edits, follows the same rule.
void Inventory_CopyLiveToSaved(int32_t slot) {
    if (slot == -1)
        std::memcpy(g_inv.saved, g_inv.live, sizeof g_inv.saved);
    else if (slot >= 0 && slot < kProfilePickupSlots)
        g_inv.saved[slot] = g_inv.live[slot];
}
void Inventory_CopySavedToLive(int32_t slot) {
    if (slot == -1)
        std::memcpy(g_inv.live, g_inv.saved, sizeof g_inv.live);
    else if (slot >= 0 && slot < kProfilePickupSlots)
        g_inv.live[slot] = g_inv.saved[slot];
}
// Writes the saved array, not the live one, so live changes must go through
// Inventory_CopyLiveToSaved first.
void Inventory_SaveLoadout() {
    std::memcpy(Change().classes[Inventory_GetCurrentClassIndex()].pickups, g_inv.saved, sizeof g_inv.saved);
}
// Fills both arrays from the class entry, so live and saved agree afterwards. An unknown classId
// takes entry 0.
void Inventory_RestoreLoadout(int32_t classId) {
    int32_t index = 0;
    for (int32_t i = 0; i < kProfileClassCount; ++i)
        if (Read().classes[i].id == classId) {
            index = i;
            break;
        }
    std::memcpy(g_inv.saved, Read().classes[index].pickups, sizeof g_inv.saved);
    std::memcpy(g_inv.live, g_inv.saved, sizeof g_inv.live);
}

void Inventory_ClearPlayerSlots() {
    Inventory* table = PlayerTable();
    if (table == nullptr) return;
    const PickupsHost& host = PickupsHost_Get();
    if (host.slotApply == nullptr) return;
    for (int32_t slot = 0; slot < kProfilePickupSlots; ++slot) host.slotApply(table, slot, -1, -1, false);
}

// Assigns owned pickups at their profile stage. Empty, invalid and unowned entries are skipped,
// which leaves whatever those slots already hold; Inventory_ClearPlayerSlots is the call that
// empties them.
void Inventory_ApplyLoadout() {
    Inventory* table = PlayerTable();
    if (table == nullptr) return;
    for (int32_t slot = 0; slot < kProfilePickupSlots; ++slot) {
        const int32_t pickup = g_inv.live[slot];
        if (!PickupDb_IsValidId(pickup)) continue;
        const int32_t stage = Inventory_GetStage(pickup);
        if (stage >= 0) PickupSlots_AssignPickup(table, pickup, stage, nullptr, kPickupReasonLoadout);
    }
}

// True once each wanted slot has finished loading and holds the right pickup at its current
// profile stage with no feature still turning on. An upgrade after applying therefore makes it
// false until the slot catches up. An empty live loadout counts as applied if there is a table.
bool Inventory_IsLoadoutApplied() {
    Inventory* table = PlayerTable();
    if (table == nullptr) return false;
    const PickupsHost& host = PickupsHost_Get();
    for (int32_t slot = 0; slot < kProfilePickupSlots; ++slot) {
        const int32_t want = g_inv.live[slot];
        if (want == -1) continue;
        if (host.slotIsLoading != nullptr && host.slotIsLoading(table, slot)) return false;
        const pickup::Base* instance = table->slots[slot].feature;
        if (instance == nullptr || instance->pickup != want || instance->stage != Inventory_GetStage(want) ||
            instance->AnyFeatureTurningOn())
            return false;
    }
    return true;
}

size_t Inventory_WriteSaveBlock(uint8_t* out, size_t capacity) {
    uint32_t count = 0;
    const int32_t pickups = PickupDb_GetPickupCount();
    // This filter must stay the same as the one in the writing loop, or the count and the checked
    // size would not match the pairs written.
    for (int32_t id = 0; id < pickups && id < kProfileUpgradeCount; ++id)
        if (PickupDb_IsValidId(id) && PickupDb_GetLifetime(id) == kPLManual && Read().upgrades[id].stage >= 0)
            ++count;
    // A 4-byte count, then 8 bytes per owned pickup for id and stage: three pickups take 28 bytes.
    // An empty inventory still gives 4, so a result of 0 means nothing was written.
    const size_t bytes = 4 + size_t{8} * count;
    if (out == nullptr || capacity < bytes) return 0;
    WriteWord(out, count);
    size_t at = 4;
    for (int32_t id = 0; id < pickups && id < kProfileUpgradeCount; ++id) {
        if (!PickupDb_IsValidId(id) || PickupDb_GetLifetime(id) != kPLManual || Read().upgrades[id].stage < 0)
            continue;
        WriteWord(out + at, uint32_t(id));
        WriteWord(out + at + 4, uint32_t(Read().upgrades[id].stage));
        at += 8;
    }
    return bytes;
}

bool Inventory_ReadSaveBlock(const uint8_t* in, size_t size) {
    if (in == nullptr || size < 4) {
        tb::DebugPrintf("Inventory: save block of %zu bytes has no count; not read\n", size);
        return false;
    }
    const int32_t count = int32_t(ReadWord(in));
    // The product is taken in 64 bits so a huge count cannot wrap. A block of 20 bytes has room
    // for two pairs (16 bytes); a count of 3 needs 24 and is refused. The profile is untouched up
    // to this point.
    if (count < 0 || uint64_t(count) * 8 > size - 4) {
        tb::DebugPrintf("Inventory: save block count %d does not fit its %zu bytes; not read\n", count, size);
        return false;
    }
    Profile& p = Change();
    for (ProfileUpgrade& record : p.upgrades) record = {0, 0, 0, -1, 0};
    // Runs between the reset and the pairs so that pickups missing from the block still get what
    // their conditions grant, while a stage read from the block overrides the automatic one, even
    // if it is lower.
    Inventory_AutoUpgradePickups();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = int32_t(ReadWord(in + 4 + 8 * size_t(i)));
        const int32_t stage = int32_t(ReadWord(in + 8 + 8 * size_t(i)));
        // A bad pair is skipped without failing the load, so the other pairs still count. Stage -1
        // is accepted and marks the pickup as unowned.
        if (id < 0 || id >= kProfileUpgradeCount || !PickupDb_IsValidId(id) || stage < -1 ||
            stage > PickupDb_GetLastStage(id)) {
            tb::DebugPrintf(
                "Inventory: save block pair %d (pickup %d, stage %d) is not in the database; skipped\n", i,
                id, stage);
            continue;
        }
        Change().upgrades[id].stage = stage;
    }
    return true;
}

// Awards and loadout helpers.

bool Stage_SingleUnmetIsCounter2(int32_t pickup, int32_t stage, uint32_t categoryMask) {
    // True when shards are all that is missing for the stage. A stage without a record counts as
    // -1 unmet and so gives false.
    if (Upgrade(pickup) == nullptr || (PickupDb_GetCharacterClass(pickup) & categoryMask) == 0) return false;
    const dc::tUnlockCondition* first = nullptr;
    return UnlockConditions_CountUnmet(pickup, stage, &first) == 1 && first != nullptr &&
           first->Type == kUCPickupShards;
}

// Draws a pickup by weight and adds one shard to it, or returns -1 for none. With noneWeight 5 and
// eligible weights 3 and 2 the total is 10: draws 0 to 2 take the first pickup, 3 and 4 the
// second, 5 to 9 none.
int32_t Profile_PickRandomAward(uint32_t categoryMask, int32_t noneWeight, const uint8_t* weights,
                                int32_t weightCount, RanmarState* random) {
    const int32_t count = std::min(weightCount, kProfileUpgradeCount);
    const auto eligible = [&](int32_t pickup) {
        return weights[pickup] > 0 &&
               Stage_SingleUnmetIsCounter2(pickup, Read().upgrades[pickup].stage + 1, categoryMask);
    };
    int64_t total = std::max(noneWeight, 0);
    for (int32_t pickup = 0; pickup < count; ++pickup)
        if (eligible(pickup)) total += weights[pickup];
    // Returns before the random state is advanced.
    if (total == 0) return -1;
    const int64_t draw = int64_t(double(total) * double(Ranmar::Next(random)));
    int64_t sum = 0;
    for (int32_t pickup = 0; pickup < count; ++pickup) {
        if (!eligible(pickup)) continue;
        sum += weights[pickup];
        if (sum > draw) {
            // Adds the shard only; the stage rises at a later upgrade run, once the shard
            // condition is met.
            ++Change().upgrades[pickup].shards;
            return pickup;
        }
    }
    return -1; // the draw fell on the share of none
}

// amounts[0] goes to the first score; amounts[1] goes to the second and also, in full, as xp to
// each pickup in the loadout. With {100, 20} every equipped pickup gains 20 xp.
void Loadout_AddProgress(int32_t loadoutId, const int32_t amounts[2]) {
    Profile& profile = Change();
    profile.scores[0] += amounts[0];
    profile.scores[1] += amounts[1];
    // An unknown id uses the first class entry.
    const ProfileClass* loadout = &profile.classes[0];
    for (const ProfileClass& c : profile.classes)
        if (c.id == loadoutId) {
            loadout = &c;
            break;
        }
    for (const int32_t pickup : loadout->pickups)
        if (pickup >= 0 && pickup < kProfileUpgradeCount) profile.upgrades[pickup].xp += amounts[1];
}

// Records what the player's table really holds, not the live array, and makes loadoutId the
// current class. Without a table the profile is left alone.
void Loadout_StoreSlots(int32_t loadoutId) {
    const Inventory* table = PlayerTable();
    if (table == nullptr) return;
    Profile& profile = Change();
    ProfileClass* loadout = &profile.classes[0];
    for (ProfileClass& c : profile.classes)
        if (c.id == loadoutId) {
            loadout = &c;
            break;
        }
    for (int32_t slot = 0; slot < kProfilePickupSlots; ++slot)
        loadout->pickups[slot] = PickupSlotWord_Pickup(table->slotWords[slot]);
    profile.lastClass = loadoutId;
}

const char* Loadout_GetName(int32_t loadoutId) {
    for (const ProfileClass& c : Read().classes)
        if (c.id == loadoutId) return c.name;
    return "";
}

// Ignores case. A null or unknown name gives class id 1.
int32_t Loadout_FindByName(const char* name) {
    for (const ProfileClass& c : Read().classes)
        if (name != nullptr && strcasecmp(c.name, name) == 0) return c.id;
    return 1;
}

void Inventory_ClearRecord(int32_t pickup) {
    // Checks the array bound only, so a record whose id is not in the database can be cleared too.
    if (pickup < 0 || pickup >= kProfileUpgradeCount) return;
    Change().upgrades[pickup] = {0, 0, 0, -1, 0};
}

// Takes the pickup out of the player's table only; the profile keeps its stage. The stage is read
// first because the removal needs it and the caller gets it back.
int32_t Inventory_RelinquishFromPlayer(int32_t pickup) {
    Inventory* table = PlayerTable();
    if (table == nullptr) return -1;
    const int32_t stage = PickupSlots_GetPickupStage(table, pickup);
    PickupSlots_RemovePickup(table, pickup, stage);
    return stage;
}

bool Inventory_HasPlayer() {
    return PlayerTable() != nullptr;
}

Inventory* Inventory_PlayerTable() {
    return PlayerTable();
}

// Searches for the next pickup to offer in a slot, forwards or backwards, looking at each id once
// and starting with start itself. A tagMask of 0 accepts any tags.
int32_t Inventory_FindEligibleInSlot(int32_t slot, uint32_t classMask, uint32_t tagMask, int32_t start,
                                     int32_t step) {
    const int32_t n = PickupDb_GetPickupCount();
    if (n <= 0 || start < 0 || start >= n || (step != 1 && step != -1)) return -1;
    for (int32_t k = 0; k < n; ++k) {
        // The extra + n keeps the index positive when stepping back: with start 1, step -1, n 5
        // and k 3, -2 becomes 3.
        const int32_t pickup = ((start + step * k) % n + n) % n;
        const dc::tPickup* record = PickupDb_IsValidId(pickup) ? PickupDb_GetRecord(pickup) : nullptr;
        if (record == nullptr || record->Slot != slot || (record->CharacterClass & classMask) == 0 ||
            (tagMask != 0 && (record->Tags & tagMask) == 0) || PickupDb_GetStageCount(pickup) == 0)
            continue;
        // An owned pickup is accepted here, before its first-stage conditions are looked at.
        if (Inventory_GetStage(pickup) != -1) return pickup;
        // An unowned pickup whose first stage holds only the kUCAlwaysMet condition comes with its
        // unlock, not from a menu: it is not offered.
        uint32_t count = 0;
        const dc::tUnlockCondition* first = Conditions(pickup, 0, &count);
        if (count == 1 && first[0].Type == kUCAlwaysMet) continue;
        return pickup;
    }
    return -1;
}
