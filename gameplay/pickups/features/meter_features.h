// Features over the holder's meters: CreateMeterFeature (type 19) gives the creature a meter, or
// another definition of one, for the life of its instance's features; AdjustMeterFeature (26)
// changes a meter once when it comes on and then by ticks while it runs, through the damage
// pipeline for a health loss and scaled by attributes and stats; RedirectMeterFeature (52)
// diverts one meter's changes to another while on. Game thread.
//
//   const float amount = AdjustMeter_ScaledAmount(d->InitialAmount, source, target, d);
//   AdjustMeter_Apply(target, d, amount);   // false: no such meter, or the holder is dying
#pragma once

#include "gameplay/pickups/pickup_feature.h"

#include <cstddef>
#include <cstdint>

class goCreatureController;
class goSoldier;

namespace pickup {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tCreateMeterFeature, Meter) == 32 &&
              offsetof(dc::tAdjustMeterFeature, MeterName) == 32 &&
              offsetof(dc::tAdjustMeterFeature, InitialAmount) == 40 &&
              offsetof(dc::tAdjustMeterFeature, TickInterval) == 48 &&
              offsetof(dc::tAdjustMeterFeature, PauseMeter) == 52 &&
              offsetof(dc::tAdjustMeterFeature, DoNotRemovePickupIfFailed) == 56 &&
              offsetof(dc::tAdjustMeterFeature, HitFlags) == 64 &&
              offsetof(dc::tAdjustMeterFeature, DefenderAdjustment) == 80 &&
              offsetof(dc::tRedirectMeterFeature, RedirectData) == 32 &&
              offsetof(dc::tRedirectInfo, ScaleRedirect) == 24);
#pragma GCC diagnostic pop

constexpr uint8_t kFeatureCreateMeter = 19;
constexpr uint8_t kFeatureAdjustMeter = 26;
constexpr uint8_t kFeatureRedirectMeter = 52;
// ePauseMeter
constexpr uint8_t kPMNoChange = 0;
constexpr uint8_t kPMPauseMeter = 1;
constexpr uint8_t kPMUnPauseMeter = 2;
/// The stat effector the meter adjustments multiply by.
constexpr uint8_t kMeterStatEffectors = 2;
/// Ticks one frame may apply; past it the rest of the frame's ticks are dropped (logged once).
constexpr int32_t kMaxMeterTicksPerFrame = 1024;

/// What the meter features need beyond the pickups; the app installs it.
struct MeterFeatureHost {
    /// A health loss of `damage` through the hit pipeline (a scripted hit on the creature with
    /// those hit flags and both friendly bytes set); null: the loss is not applied.
    void (*damage)(goSoldier* creature, float damage, uint64_t hitFlags);
};
void MeterFeatures_SetHost(const MeterFeatureHost& host);

/// The meter definition with its regeneration, bar and shadow records, when all of them lie in
/// the package of `record` (the definition that refers to it); else null.
const dc::tMeterBase* MeterDefinition_Checked(const void* record, const dc::tMeterBase* meter);

/// max(1 - D/1000, 0) x max(1 + A/1000, 0) x amount, A the source creature's AttackerAdjustment
/// attribute and D the target's DefenderAdjustment one; an attribute that is absent (hash 0,
/// not in the catalogue, no creature) counts as 1.
float AdjustMeter_ScaledAmount(float amount, goCreatureController* source, goCreatureController* target,
                               const dc::tAdjustMeterFeature* definition);
/// One change of the meter MeterName by amount; false without that meter or while the holder
/// is dead or dying.
bool AdjustMeter_Apply(goCreatureController* controller, const dc::tAdjustMeterFeature* definition,
                       float amount);

class CreateMeterFeature final : public PickupFeature {
public:
    /// Remembers the creature's meter definition of that name, then installs Meter.
    CreateMeterFeature(goCreatureController* controller, const dc::tCreateMeterFeature* definition);
    /// Installs the remembered definition again, or removes the meter when there was none.
    ~CreateMeterFeature() override;

    goCreatureController* controller;
    const dc::tCreateMeterFeature* definition;
    const dc::tMeterBase* previous;

private:
    /// Meter, when the whole record lies in the definition's package.
    const dc::tMeterBase* Meter() const;
};

class AdjustMeterFeature final : public PickupFeature {
public:
    AdjustMeterFeature(goCreatureController* source, goCreatureController* target,
                       const dc::tAdjustMeterFeature* definition);
    /// InitialAmount applied; true whatever became of it.
    bool Activate() override;
    /// OnExitPauseMeter applied to the meter; true.
    bool Deactivate() override;
    /// The frame's ticks; 0 (the pickup ends) when the holder is dying or a tick fails.
    int32_t Update(int32_t state) override;

    goCreatureController* source;
    goCreatureController* target;
    const dc::tAdjustMeterFeature* definition;
    float tickTimer;
};

class RedirectMeterFeature final : public PickupFeature {
public:
    RedirectMeterFeature(goCreatureController* controller, const dc::tRedirectMeterFeature* definition);
    /// The redirect on the MeterRedirectFrom meter; true (a missing meter is passed over).
    bool Activate() override;
    /// That meter's redirect cleared; true.
    bool Deactivate() override;

    goCreatureController* controller;
    const dc::tRedirectMeterFeature* definition;

private:
    const dc::tRedirectInfo* Redirect() const;
};

} // namespace pickup
