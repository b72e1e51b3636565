// A creature's meter system: every change of one of its meter values goes through it. The
// creature's combat stance may attach thresholds to a meter: ranges of the value that grant
// pickups while the value lies inside them, and boundaries that stop a rising value. A change
// stops at the lowest boundary it would cross, is stored (CreatureMeter::SetValueClamped), the
// pickups of every threshold holding the new value are granted into the creature's pickup table,
// and the grants of this meter that were not renewed this frame are taken back. Up to eight
// grants are recorded; a pickup that could not be recorded is not granted (it could never be
// taken back). One per soldier, owned by it. Main thread.
//
//   soldier->meterSystem.ApplyChange(meter, meter->Name(), thresholds, count, -10.0f);
//   soldier->meterSystem.ApplyAdjustment(attacker, {health, &damage}, 1.0f, nullptr);
#pragma once

#include <cstdint>

class goSoldier;
class Inventory;
namespace dc {
struct tStatusMeterThreshold;
struct tCombatStance;
struct tModFloat;
} // namespace dc

namespace ms {

struct CreatureMeter;

// eSMThresholdFlags.
constexpr uint8_t kSMTFEventClampToMin = 1;
constexpr uint8_t kSMTFEventClampToMax = 2;
constexpr uint8_t kSMTFEventClamp = 3;
/// The reason pickups are assigned with.
constexpr int32_t kMeterGrantReason = 2;

/// A meter adjustment: the meter's name and its attribute-scaled amount.
struct MeterAdjustment {
    uint64_t meterName;
    const dc::tModFloat* amount;
};

class MeterSystem {
public:
    static constexpr int32_t kGrantCapacity = 8;
    struct Grant {
        uint64_t meterName;
        uint16_t stamp;    // low 16 bits of the frame number; 0xFFFF fresh
        uint16_t pickupId; // 0xFFFF fresh
        uint16_t stage;
    };

    explicit MeterSystem(goSoldier* creature = nullptr);
    /// Count 0, every stamp -1 (the pickup ids stay).
    void Reset();

    /// The change d of the meter under the stance's thresholds (a list of count pointers; null
    /// entries and records outside the data are skipped): stopped at the lowest boundary a rising
    /// value would cross, stored, the containing thresholds' pickups granted, this meter's stale
    /// grants revoked.
    void ApplyChange(CreatureMeter* meter, uint64_t meterName,
                     const dc::tStatusMeterThreshold* const* thresholds, uint32_t count, float d);
    /// As above with the thresholds of the owner's current combat stance.
    void ApplyChange(CreatureMeter* meter, float d);
    /// The owner's meter of the adjustment's name changed by x × its amount for (owner, source);
    /// false when there is no such meter or the change is 0.
    bool ApplyAdjustment(goSoldier* source, const MeterAdjustment& adjustment, float x, const void* context);
    /// Each adjustment of the list with one factor.
    void ApplyAdjustments(goSoldier* source, const MeterAdjustment* adjustments, int32_t count, float x,
                          const void* context);
    /// A plain change of the given meter.
    void ApplyPlainChange(CreatureMeter* meter, float d);

    /// The threshold's pickups granted into the table (those it does not hold at that stage) and
    /// recorded.
    void GrantPickups(uint64_t meterName, Inventory* table, const dc::tStatusMeterThreshold* threshold);
    /// The grant of the pickup renewed (whatever its meter), else appended; false (nothing
    /// recorded) when the eight entries are in use by other pickups.
    bool RecordGrant(uint64_t meterName, int32_t pickupId, int32_t stage, uint16_t stamp);
    /// Every grant of the meter not stamped this frame: its slot reset to the empty word, the
    /// entry swap-removed.
    void RevokeStale(uint64_t meterName, Inventory* table);

    /// The low 16 bits of the global frame number.
    static uint16_t CurrentStamp();

    goSoldier* owner;
    // Beside the owner: a hit asks it, and not the grants.
    int32_t grantCount = 0;
    Grant grants[kGrantCapacity];

private:
    void Revoke(uint64_t meterName, Inventory* table, bool throughPickups);
    Inventory* Table() const;
};

/// The first slot from 63 down whose word holds the pickup id; -1.
int32_t MeterSystem_FindSlotOfPickup(const Inventory* table, int32_t pickupId);

} // namespace ms
