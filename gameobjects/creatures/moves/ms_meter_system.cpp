/*
 * Changes a creature's meter values and keeps the pickups tied to value ranges in step with them.
 * ApplyAdjustment and ApplyPlainChange end in the short ApplyChange, which fetches the stance's
 * threshold list and hands it to the long one. There a rise may be cut at a boundary, the value is
 * stored, matching thresholds grant through GrantPickups, and Revoke drops what this frame did not
 * renew. The grants array links these steps: granting stamps an entry with the frame number and
 * revoking compares that stamp, so granting has to come first.
 */
#include "gameobjects/creatures/moves/ms_meter_system.h"

#include "core/memory/frame_allocator.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "resources/wad_data_view.h"

namespace ms {

namespace {
// Marks entries that are not in use; RecordGrant and Revoke go by grantCount, not by this value.
constexpr uint16_t kFreshStamp = 0xFFFF;
constexpr uint16_t kFreshPickup = 0xFFFF;

// The word's pickup id (low 12 bits) and stage (the 7 above), sign-extended.
int32_t WordPickup(uint32_t word) {
    // The left shift drops bits 12 and up and the right shift copies bit 11 down, so low bits
    // 0x005 read as 5 and 0xFFF as -1.
    return static_cast<int32_t>(word << 20) >> 20;
}
int32_t WordStage(uint32_t word) {
    // Bits 12 to 18 move to the top and come back signed, giving a stage from -64 to 63.
    return static_cast<int32_t>(word << 13) >> 25;
}

// A threshold of the list where it lies wholly in the data that holds it.
const dc::tStatusMeterThreshold* ThresholdAt(const dc::tStatusMeterThreshold* const* list, uint32_t i) {
    const dc::tStatusMeterThreshold* t = list[i];
    return t != nullptr && Creature_DataView(t).Record<dc::tStatusMeterThreshold>(t) != nullptr ? t : nullptr;
}
} // namespace

int32_t MeterSystem_FindSlotOfPickup(const Inventory* table, int32_t pickupId) {
    if (table == nullptr) return -1;
    for (int32_t slot = kInventorySlots - 1; slot >= 0; --slot)
        if (WordPickup(table->slotWords[slot]) == pickupId) return slot;
    return -1;
}

MeterSystem::MeterSystem(goSoldier* creature) : owner(creature) {
    for (Grant& g : grants) g = Grant{0, kFreshStamp, kFreshPickup, 0};
}

// The pickup table is not touched: pickups granted earlier stay in their slots but are no longer
// tracked here, so Revoke will not find them.
void MeterSystem::Reset() {
    grantCount = 0;
    for (Grant& g : grants) g.stamp = kFreshStamp;
}

uint16_t MeterSystem::CurrentStamp() {
    return static_cast<uint16_t>(FrameRegion_FrameNumber() & 0xFFFF);
}

Inventory* MeterSystem::Table() const {
    goCreatureController* controller = owner != nullptr ? owner->GetController() : nullptr;
    return controller != nullptr ? controller->inventory : nullptr;
}

void MeterSystem::ApplyChange(CreatureMeter* meter, float d) {
    const MeterHooks& hooks = MeterHooks_Installed();
    const dc::tCombatStance* stance = hooks.combatStance != nullptr ? hooks.combatStance(owner) : nullptr;
    uint32_t count = 0;
    const dc::tStatusMeterThreshold* const* list = nullptr;
    if (stance != nullptr && stance->StatusMeterThresholds.Count() != 0) {
        list = Creature_DataView(stance).Elements(stance->StatusMeterThresholds, &count);
        if (list == nullptr)
            tb::DebugPrintf(
                "ms::MeterSystem: the stance's %u meter thresholds do not lie in its package; none "
                "apply\n",
                stance->StatusMeterThresholds.Count());
    }
    // The name is read here, so this overload needs a non-null meter, unlike the one it calls.
    ApplyChange(meter, meter->Name(), list, count, d);
}

void MeterSystem::ApplyChange(CreatureMeter* meter, uint64_t meterName,
                              const dc::tStatusMeterThreshold* const* thresholds, uint32_t count, float d) {
    if (meter == nullptr) return;
    // Without a list the rest still runs: the value is stored unstopped and this meter's older
    // grants are revoked.
    if (thresholds == nullptr) count = 0;
    const float v = meter->value;
    float c = v + d;
    // 1-2: only a rising value stops, at the lowest boundary it would cross.
    float e = c;
    const dc::tStatusMeterThreshold* stopper = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const dc::tStatusMeterThreshold* t = ThresholdAt(thresholds, i);
        if (t == nullptr || t->StatusMeterName != meterName) continue;
        const uint8_t flags = t->StatusMeterThresholdFlags;
        // With v 40 and d 30, c is 70. A clamped minimum of 50 lowers e to 50, after which a
        // clamped boundary at 60 no longer passes the test against e. A value already resting on
        // 50 is not below it, so the next rise goes past that boundary. A negative d leaves e
        // below v, so nothing can lie between them.
        if ((flags & kSMTFEventClampToMin) != 0 && v < t->MinAmount && t->MinAmount < e) {
            stopper = t;
            e = t->MinAmount;
        } else if ((flags & kSMTFEventClampToMax) != 0 && v < t->MaxAmount && t->MaxAmount < c &&
                   t->MaxAmount < e) {
            stopper = t;
            e = t->MaxAmount;
        }
    }
    Inventory* table = Table();
    if (stopper != nullptr) {
        // The stopper grants whatever value the setter then stores. If the loop below reaches it
        // again, its entries are stamped again rather than added twice.
        GrantPickups(meterName, table, stopper);
        c = e;
    }
    // 3-4: stored; every threshold holding the new value grants.
    meter->SetValueClamped(c);
    const float w = meter->value;
    for (uint32_t i = 0; i < count; ++i) {
        const dc::tStatusMeterThreshold* t = ThresholdAt(thresholds, i);
        if (t == nullptr || t->StatusMeterName != meterName) continue;
        if (t->MinAmount <= w && w <= t->MaxAmount) GrantPickups(meterName, table, t);
    }
    // 5: this meter's grants that were not renewed this frame go.
    Revoke(meterName, table, true);
}

bool MeterSystem::ApplyAdjustment(goSoldier* source, const MeterAdjustment& adjustment, float x,
                                  const void* context) {
    (void)context;
    if (owner == nullptr || adjustment.amount == nullptr) return false;
    CreatureMeter* meter = nullptr;
    for (CreatureMeter& m : owner->meterRecords)
        if (m.definition != nullptr && m.definition->Name == adjustment.meterName) {
            meter = &m;
            break;
        }
    if (meter == nullptr) return false;
    const MeterHooks& hooks = MeterHooks_Installed();
    const float amount = hooks.evaluate != nullptr ? hooks.evaluate(adjustment.amount, owner, source) : 0.0f;
    const float d = x * amount;
    // A zero change, also the result when no evaluate hook is installed, returns before
    // ApplyChange, so no threshold is looked at and no stale grant is revoked. With x 0.5 and
    // amount -20, d is -10 and goes on.
    if (d == 0.0f) return false;
    ApplyChange(meter, d);
    return true;
}

void MeterSystem::ApplyAdjustments(goSoldier* source, const MeterAdjustment* adjustments, int32_t count,
                                   float x, const void* context) {
    // Results are ignored, so an adjustment without a matching meter does not stop the later ones.
    for (int32_t i = 0; adjustments != nullptr && i < count; ++i)
        ApplyAdjustment(source, adjustments[i], x, context);
}

void MeterSystem::ApplyPlainChange(CreatureMeter* meter, float d) {
    ApplyChange(meter, d);
}

void MeterSystem::GrantPickups(uint64_t meterName, Inventory* table,
                               const dc::tStatusMeterThreshold* threshold) {
    if (threshold == nullptr || threshold->ActivatePickup.Count() == 0) return;
    uint32_t count = 0;
    const dc::tPickupType* const* pickups =
        Creature_DataView(threshold).Elements(threshold->ActivatePickup, &count);
    if (pickups == nullptr) {
        tb::DebugPrintf("ms::MeterSystem: a threshold's %u pickups do not lie in its package; none granted\n",
                        threshold->ActivatePickup.Count());
        return;
    }
    const uint16_t stamp = CurrentStamp();
    for (uint32_t i = 0; i < count; ++i) {
        const dc::tPickupType* p = pickups[i];
        if (p == nullptr || Creature_DataView(p).Record<dc::tPickupType>(p) == nullptr) continue;
        const int32_t id = p->PickupId;
        const int32_t stage = p->PickupStage;
        // Recorded first: a pickup that cannot be recorded could never be taken back.
        if (!RecordGrant(meterName, id, stage, stamp)) {
            tb::DebugPrintf(
                "ms::MeterSystem: meter %016llx cannot grant pickup %d: all %d grant entries are in "
                "use\n",
                static_cast<unsigned long long>(meterName), id, kGrantCapacity);
            continue;
        }
        // With a null table this is -1 and nothing is assigned, yet the grant stays recorded.
        const int32_t slot = MeterSystem_FindSlotOfPickup(table, id);
        // A pickup found at the same stage is not assigned again, so a value that stays inside a
        // range only renews the stamp; a different stage is assigned anew.
        if (table != nullptr && (slot < 0 || WordStage(table->slotWords[slot]) != stage))
            goInventory_AssignPickup(table, id, stage, nullptr, kMeterGrantReason);
    }
}

// Matching goes by pickup id alone, so two meters granting the same pickup share one entry. It
// keeps the meter name it was created with, and Revoke acts on it only for that meter.
bool MeterSystem::RecordGrant(uint64_t meterName, int32_t pickupId, int32_t stage, uint16_t stamp) {
    const auto id = static_cast<uint16_t>(pickupId);
    for (int32_t i = 0; i < grantCount; ++i)
        if (grants[i].pickupId == id) {
            // Narrowed to 16 bits; Revoke widens it through int16_t, so a stage of -1 is kept as
            // 0xFFFF and comes back as -1.
            grants[i].stage = static_cast<uint16_t>(stage);
            grants[i].stamp = stamp;
            return true;
        }
    if (grantCount >= kGrantCapacity) return false;
    grants[grantCount++] = Grant{meterName, stamp, id, static_cast<uint16_t>(stage)};
    return true;
}

// Clears the slots directly, without the removePickup hook that ApplyChange goes through when one
// is installed.
void MeterSystem::RevokeStale(uint64_t meterName, Inventory* table) {
    Revoke(meterName, table, false);
}

void MeterSystem::Revoke(uint64_t meterName, Inventory* table, bool throughPickups) {
    const uint16_t stamp = CurrentStamp();
    const MeterHooks& hooks = MeterHooks_Installed();
    // The header has no increment because a removal moves the last entry into position i, where it
    // must be tested too. With A, B, C and A stale, C lands at 0 and is looked at next.
    for (int32_t i = 0; i < grantCount;) {
        Grant& g = grants[i];
        if (g.meterName != meterName || g.stamp == stamp) {
            ++i;
            continue;
        }
        const int32_t id = static_cast<int16_t>(g.pickupId);
        const int32_t stage = static_cast<int16_t>(g.stage);
        if (throughPickups && hooks.removePickup != nullptr) {
            hooks.removePickup(table, id, stage);
        } else if (table != nullptr) {
            for (int32_t slot = kInventorySlots - 1; slot >= 0; --slot) {
                const uint32_t word = table->slotWords[slot];
                // Id and stage must both match, so a slot since moved to another stage keeps its
                // pickup. Only the highest matching slot is emptied.
                if (WordPickup(word) == id && WordStage(word) == stage) {
                    table->slotWords[slot] = kPickupSlotEmpty;
                    table->givers[slot] = 0;
                    break;
                }
            }
        }
        // Filling the gap with the last entry keeps the used ones contiguous, which RecordGrant
        // relies on when it appends at grantCount.
        g = grants[--grantCount];
        grants[grantCount].stamp = kFreshStamp;
    }
}

} // namespace ms
