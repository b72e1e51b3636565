/*
 * Hands out pickups, raises their stages or sets off something in other systems. Pickups go to the
 * owner's slots on turning on, or to soldiers around the holder through a repeated distance scan;
 * another feature upgrades an inventory pickup as far as it will go and brings the slot up to it.
 * The rest send a timer event to a pickup instance, refresh a cooldown, switch a socket rune or
 * play branches. The scan, the approach timer and the death branch run from Update, the other work
 * from Activate and Deactivate. Host functions are checked for null, and a missing one leaves its
 * step out.
 */
#include "gameplay/pickups/features/granting_features.h"

#include "core/math/vec4.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickup_slots.h"
#include "gameplay/pickups/pickups_host.h"
#include "resources/wad_data_view.h"

#include <algorithm>

namespace pickup {

namespace {

const dc::tPickupReference* References(const dc::tGivePlayerPickupFeature* definition, uint32_t* count) {
    return Pickups_ViewOf(definition).Elements(definition->Pickups, count);
}

constexpr float kGiveOthersScan = 0.5f;
constexpr uint64_t kSkipGiveOthersMarker = StringHash64NoCase("SkipGiveOthersPickup");
constexpr uint8_t kTargetFriendlies = 0x1;
constexpr uint8_t kTargetHostiles = 0x2;

// Lives on Update's stack and reaches the callback as a plain pointer, so it is valid only while
// forEachSoldier runs.
struct GiveOthersScan {
    const GiveOthersPickupFeature* feature;
    goSoldier* holder;
    uint8_t team;
    Vec4 at;
    const dc::tPickupReference* references;
    uint32_t referenceCount;
    const uint64_t* ignore;
    uint32_t ignoreCount;
};

// Runs for each soldier the host hands over. Whoever fails one of the tests is left alone
// entirely: nothing is given, and nothing already held is revoked.
void GiveOrRevoke(goSoldier* other, void* user) {
    const GiveOthersScan& scan = *static_cast<const GiveOthersScan*>(user);
    const dc::tGiveOthersPickupFeature& d = *scan.feature->definition;
    goCreatureController* controller = other != nullptr ? other->GetController() : nullptr;
    Inventory* slots = controller != nullptr ? controller->inventory : nullptr;
    if (other == scan.holder || slots == nullptr) return;
    // Targets is a set of bits: 1 reaches soldiers of the holder's team, 2 those of other teams, 3
    // both.
    const uint8_t wanted = controller->GetTeam() == scan.team ? kTargetFriendlies : kTargetHostiles;
    if ((d.Targets & wanted) == 0) return;
    const uint64_t type = other->GetCreatureDataTag();
    for (uint32_t i = 0; i < scan.ignoreCount; ++i)
        if (scan.ignore[i] == type) return;
    const PickupsHost& host = PickupsHost_Get();
    if (host.hasMarker != nullptr && host.hasMarker(other, kSkipGiveOthersMarker)) return;
    Vec4 at;
    other->GetWorldPosition(&at);
    const Vec4 delta = Vec4_Sub(at, scan.at);
    // Squared, so the radii are squared below: with GiveRadius 5 and RevokeRadius 8, distance 4
    // gives (16 < 25), 6 changes nothing and 9 revokes (81 > 64).
    const float d2 = Vec4_GetX(Vec4_Dot3(delta, delta));
    for (uint32_t i = 0; i < scan.referenceCount; ++i) {
        const dc::tPickupReference& r = scan.references[i];
        const bool held = PickupSlots_HasPickup(slots, r.PickupId);
        // Strictly inside to give, strictly beyond to revoke: a band between keeps what it has.
        if (!held && d2 < d.GiveRadius * d.GiveRadius)
            PickupSlots_AssignPickup(slots, r.PickupId, r.StageId, scan.holder, kPickupReasonGame);
        else if (held && d2 > d.RevokeRadius * d.RevokeRadius)
            PickupSlots_RemovePickup(slots, r.PickupId, r.StageId);
    }
}

void PlayBranch(goSoldier* creature, uint64_t branch) {
    const PickupsHost& host = PickupsHost_Get();
    if (creature != nullptr && branch != 0 && host.playBranch != nullptr) host.playBranch(creature, branch);
}

} // namespace

GivePlayerPickupFeature::GivePlayerPickupFeature(goCreatureController* owner_,
                                                 const dc::tGivePlayerPickupFeature* definition_)
    : owner(owner_), definition(definition_) {}

bool GivePlayerPickupFeature::Activate() {
    Inventory* slots = owner != nullptr ? owner->inventory : nullptr;
    if (slots == nullptr) return true;
    uint32_t count = 0;
    const dc::tPickupReference* references = References(definition, &count);
    for (uint32_t i = 0; i < count; ++i) {
        const dc::tPickupReference& r = references[i];
        // A pickup not held starts at the reference's StageId; one held without the next-stage
        // flag is left as it is.
        if (!PickupSlots_HasPickup(slots, r.PickupId)) {
            PickupSlots_AssignPickup(slots, r.PickupId, r.StageId, nullptr, kPickupReasonGame);
        } else if ((r.Flags & kFNextStage) != 0) {
            // With 4 stages, stage 1 goes to min(3, 2) = 2 and stage 3 stays at 3.
            const int32_t current = PickupSlots_GetPickupStage(slots, r.PickupId);
            // A pickup without stages keeps the one it has.
            const int32_t last = std::max(PickupDb_GetStageCount(r.PickupId) - 1, current);
            PickupSlots_AssignPickup(slots, r.PickupId, std::min(last, current + 1), nullptr,
                                     kPickupReasonGame);
        }
    }
    return true;
}

bool GivePlayerPickupFeature::Deactivate() {
    Inventory* slots = owner != nullptr ? owner->inventory : nullptr;
    if (slots == nullptr || definition->AutoRemove == 0) return true;
    uint32_t count = 0;
    const dc::tPickupReference* references = References(definition, &count);
    for (uint32_t i = 0; i < count; ++i) {
        const dc::tPickupReference& r = references[i];
        if (!PickupSlots_HasPickup(slots, r.PickupId)) continue;
        // Goes by the stage of this moment, with no record of what Activate did: with the
        // next-stage flag, stage 2 drops to 1, while stage 0, or any stage without the flag, means
        // removal.
        const int32_t current = PickupSlots_GetPickupStage(slots, r.PickupId);
        if ((r.Flags & kFNextStage) != 0 && current > 0)
            PickupSlots_AssignPickup(slots, r.PickupId, current - 1, nullptr, kPickupReasonGame);
        else
            PickupSlots_RemovePickup(slots, r.PickupId, current);
    }
    return true;
}

GiveOthersPickupFeature::GiveOthersPickupFeature(goCreatureController* owner_,
                                                 const dc::tGiveOthersPickupFeature* definition_)
    : owner(owner_), definition(definition_) {}

bool GiveOthersPickupFeature::Activate() {
    // At 0 the first Update scans at once instead of waiting out an interval.
    timer = 0.0f;
    return true;
}

int32_t GiveOthersPickupFeature::Update(int32_t currentState) {
    (void)currentState;
    goSoldier* holder = owner != nullptr ? owner->creature : nullptr;
    if (holder == nullptr) return 0;
    // Counts in the holder's own time, so a slowed holder scans less often.
    timer -= holder->GetScaledDeltaTime();
    if (timer > 0.0f) return 1;
    // Set rather than added to: a long frame leads to one scan, not to several that catch up.
    timer = kGiveOthersScan;
    const PickupsHost& host = PickupsHost_Get();
    if (host.forEachSoldier == nullptr) return 1;
    GiveOthersScan scan{this, holder, owner->GetTeam(), {}, nullptr, 0, nullptr, 0};
    holder->GetWorldPosition(&scan.at);
    const WadDataView view = Pickups_ViewOf(definition);
    scan.references = view.Elements(definition->Pickups, &scan.referenceCount);
    scan.ignore = view.Elements(definition->IgnoreList, &scan.ignoreCount);
    host.forEachSoldier(&GiveOrRevoke, &scan);
    return 1;
}

PlayerApproachTimerFeature::PlayerApproachTimerFeature(goSoldier* creature_, int32_t pickup_,
                                                       const dc::tPlayerApproachTimerFeature* definition_)
    : creature(creature_), pickup(pickup_), definition(definition_) {}

bool PlayerApproachTimerFeature::Activate() {
    timer = definition->Duration;
    return true;
}

int32_t PlayerApproachTimerFeature::Update(int32_t currentState) {
    (void)currentState;
    // Counts in the game's step, not the creature's scaled time; without a frameStep function the
    // timer stands still.
    timer -= Instance_Host().frameStep != nullptr ? Instance_Host().frameStep() : 0.0f;
    if (timer > 0.0f) return 1;
    // The timer runs on below 0 while the flag holds the event back: with Duration 3 and the flag
    // cleared after 5, the event goes out at the next Update instead of after another wait.
    if (creature != nullptr && creature->approachedFlag != 0) return 1;
    goCreatureController* controller = creature != nullptr ? creature->GetController() : nullptr;
    // Looked up only now, so an instance removed in the meantime gets no event and no pointer to
    // it had to be kept.
    if (Base* instance = controller != nullptr ? Instance_FindInList(controller, pickup) : nullptr)
        instance->HandleEvent(kPETimer, 0, 0);
    return 0;
}

TryAutoUpgradeOnApplyFeature::TryAutoUpgradeOnApplyFeature(
    goCreatureController* owner_, const dc::tTryAutoUpgradeOnApplyFeature* definition_)
    : owner(owner_), definition(definition_) {}

bool TryAutoUpgradeOnApplyFeature::Activate() {
    if (owner == nullptr) return true;
    const int32_t id = definition->PickupId;
    Inventory* slots = owner->inventory;
    // Asked before upgrading, so the answer does not depend on what the upgrades do. When true it
    // also proves slots is not null for the calls further down.
    const bool held = slots != nullptr && PickupSlots_HasPickup(slots, id);
    // Each upgrade raises a stage: no pickup has more stages than this, so the walk ends even if
    // the inventory kept answering yes.
    constexpr int32_t kMaxUpgrades = 128;
    bool upgraded = false;
    for (int32_t i = 0; i < kMaxUpgrades && Inventory_TryUpgradePickup(id); ++i) upgraded = true;
    const int32_t stage = Inventory_GetStage(id);
    // The upgrades made above stand, but a pickup that was not in the slots is not put there.
    if (!held) return true;
    // A slot at stage 1 with the inventory at 2 still catches up without an upgrade; both at 2
    // with no upgrade leaves the pickup undisturbed. After an upgrade the stage is assigned again
    // in any case.
    if (!upgraded && PickupSlots_GetPickupStage(slots, id) >= stage) return true;
    PickupSlots_AssignPickup(slots, id, stage, nullptr, kPickupReasonGame);
    PickupSlots_ActivatePickup(slots, id, stage);
    return true;
}

RefreshCooldownFeature::RefreshCooldownFeature(uint64_t owner_,
                                               const dc::tRefreshCooldownFeature* definition_)
    : owner(owner_), definition(definition_) {}

bool RefreshCooldownFeature::Activate() {
    // The owner is kept as an id and resolved at each activation, so no pointer to its object is
    // held in between.
    goSoldier* soldier = owner != 0 ? goSoldier_OfObject(GameObjectId_Resolve(owner)) : nullptr;
    // The record is a package reference: only one lying whole in the feature's package is read.
    const dc::tRefreshCooldown* record =
        definition->RefreshCooldown != nullptr
            ? Pickups_ViewOf(definition).Record<dc::tRefreshCooldown>(definition->RefreshCooldown)
            : nullptr;
    if (soldier != nullptr && record != nullptr) RefreshCooldown(soldier, record);
    return true;
}

SocketFeature::SocketFeature(const dc::tSocketFeature* definition_, uint64_t pickupName_)
    : definition(definition_), pickupName(pickupName_) {}

// The wallet is looked up by name at each call rather than kept: a wallet reset between the two
// must not leave the feature holding a stale one.
bool SocketFeature::Activate() {
    const PickupsHost& host = PickupsHost_Get();
    if (host.activateSocketRune != nullptr)
        host.activateSocketRune(definition->WalletName, pickupName, definition->SocketType,
                                definition->SocketIndex);
    return true;
}

bool SocketFeature::Deactivate() {
    const PickupsHost& host = PickupsHost_Get();
    // Removal names the rune by wallet, pickup and index; the socket type is passed only when
    // activating.
    if (host.deactivateSocketRune != nullptr)
        host.deactivateSocketRune(definition->WalletName, pickupName, definition->SocketIndex);
    return true;
}

TriggerBranchFeature::TriggerBranchFeature(goSoldier* creature_, const dc::tTriggerBranchFeature* definition_)
    : creature(creature_), definition(definition_) {}

bool TriggerBranchFeature::Activate() {
    PlayBranch(creature, definition->Activate);
    return true;
}

bool TriggerBranchFeature::Deactivate() {
    // A dead creature skips this branch, which could otherwise play on top of the Death one.
    if (creature != nullptr && !creature->IsDead()) PlayBranch(creature, definition->Deactivate);
    return true;
}

int32_t TriggerBranchFeature::Update(int32_t currentState) {
    (void)currentState;
    if (creature == nullptr || deathPlayed || definition->Death == 0) return 1;
    // "No longer above 0" also takes a health that is not a number.
    if (!(creature->GetHealth() > 0.0f)) {
        // Health may stay at 0 through later Updates; the flag keeps the Death branch from
        // starting again in each of them.
        deathPlayed = true;
        PlayBranch(creature, definition->Death);
    }
    return 1;
}

} // namespace pickup
