// Meters of the move system: ms::tMeter, a value in [0, max] that moves and scripts fill and
// drain, and ms::tStunMeter, which drains by itself once a delay after its last fill has run
// out; and ms::CreatureMeter, a creature's status meter (health, stamina, rage ...) built from a
// tMeterBase definition: a value between attribute-scaled limits that changes through SetValue
// (a redirect to a linked meter, the creature's meter system, the damage shadow), regenerates
// with pauses after changes, keeps a delayed shadow value and may show a bar, listed for the HUD
// in the frame's screen bar list. What the meters need of subsystems above the game-object core
// (attribute scaling, the UI events, the creature's meter handlers, synchronised moves) comes
// through MeterHooks, which the app installs. Main thread.
//
//   ms::tStunMeter stun(moveSystem);
//   stun.Init(20.0f, 1.5f, 100.0f);   // drains 20 a second, 1.5 s after the last Adjust
//   stun.Adjust(35.0f);
//   stun.Update();                    // a frame of the creature's scaled time
//
//   meter.Init(creature, &data->HealthMeter);
//   meter.SetValue(meter.value - 10.0f, false);   // a hit
//   meter.Update();                               // each frame: clamp, regeneration, shadow, bar
#pragma once

#include <algorithm>
#include <cstdint>

class goCreature;
class Inventory;
namespace dc {
struct tCombatStance;
struct tMeterBase;
struct tModFloat;
struct tRampValue;
struct tRedirectInfo;
struct tMeterDisplay;
} // namespace dc

namespace ms {

class MeterSystem;
class MoveSystem;

class tMeter {
public:
    /// Value 0, max 100.
    explicit tMeter(MoveSystem* system) : owner(system) {}
    virtual ~tMeter() = default;
    /// value = clamp(value + delta, 0, max); a NaN sum gives 0.
    virtual void Adjust(float delta);
    /// The maximum, the value 0.
    void Init(float maximum) {
        max = maximum;
        value = 0.0f;
    }

    MoveSystem* owner;
    float value = 0.0f;
    float max = 100.0f;
};

class tStunMeter : public tMeter {
public:
    /// As tMeter; drains 1 a second after a delay of 1 s; initial max 100.
    explicit tStunMeter(MoveSystem* system) : tMeter(system) {}
    /// The delay starts again, then as tMeter.
    void Adjust(float delta) override;
    /// max and initialMax = maximum, value and delay timer 0.
    void Init(float rate, float delay, float maximum);
    /// A frame of the owner creature's time step: the delay runs down; once it is out the value
    /// drains by step × rate, within [0, max].
    void Drain(float step);
    /// Drain by the owner creature's scaled frame time (none without an owner).
    void Update();

    float drainRate = 1.0f;
    float drainDelay = 1.0f;
    float initialMax = 100.0f;
    float delayTimer = 0.0f;
};

// eMeterRegenFlags.
constexpr uint8_t kResetOnDecrement = 1;
constexpr uint8_t kResetOnIncrement = 2;
constexpr uint8_t kResetOnBoth = 3;
constexpr uint8_t kEnableInSync = 4;
constexpr uint8_t kMFImmuneOnMax = 8;
constexpr uint8_t kMFImmuneOnMin = 16;
// eMeterShadowFlags.
constexpr uint8_t kPercentMode = 1;
constexpr uint8_t kDecrementMode = 2;
constexpr uint8_t kIncrementMode = 4;
constexpr uint8_t kOneHitMode = 8;
// eMeterDisplayMode.
constexpr uint8_t kMeterDisplayDefault = 0;
constexpr uint8_t kAlwaysDisplayOff = 1;
constexpr uint8_t kAlwaysDisplayOn = 2;
constexpr uint8_t kShowOnUpdate = 3;
// eRampType.
constexpr uint8_t kLinear = 0;
constexpr uint8_t kEaseIn = 1;
constexpr uint8_t kEaseOut = 2;
constexpr uint8_t kEaseInOut = 3;
constexpr uint8_t kQuadratic = 4;
constexpr uint8_t kCubic = 5;
// A redirect record's modes (tRedirectInfo RedirectType): increases only, decreases only; any
// other value redirects both.
constexpr uint8_t kRedirectIncreases = 0;
constexpr uint8_t kRedirectDecreases = 1;
/// OnMeterEvent's kinds.
constexpr int32_t kMeterEventDecreased = 4;
constexpr int32_t kMeterEventIncreased = 5;
constexpr int32_t kMeterEventTellUi = 6;
constexpr int32_t kMeterEventCheckEnds = 7;
/// The UI script event of a changed meter, and what the owner controller's listeners are told.
constexpr int32_t kUiEvtMeterChanged = 10125;
constexpr uint8_t kMeterListenerEvent = 11;
/// Below this a time, an interval or an amount counts as none.
constexpr float kMeterEpsilon = 1.1920929e-7f;

/// What the meters and the meter system need of subsystems above the game-object core; a null
/// entry answers the neutral value beside it.
struct MeterHooks {
    /// The attribute-scaled value for the creature, other the second creature of the value's
    /// terms (AttributeScale_Apply); 0.
    float (*evaluate)(const dc::tModFloat* value, goCreature* owner, goCreature* other);
    /// The meter-changed UI event (kUiEvtMeterChanged) with the owner's UI marker id (-1 for
    /// none) and the meter's name; nothing.
    void (*postMeterChanged)(goCreature* owner, uint64_t meterName);
    /// The owner's meter handlers: the meter decreased (increased true: increased); nothing.
    void (*meterChanged)(goCreature* owner, struct CreatureMeter* meter, bool increased);
    /// Whether the owner takes part in a synchronised move; false.
    bool (*inSyncMove)(goCreature* owner);
    /// The owner's current combat stance (its move system's); null (no thresholds).
    const dc::tCombatStance* (*combatStance)(goCreature* owner);
    /// PickupSlots_RemovePickup; null: the slot holding the pickup at the stage is emptied here.
    void (*removePickup)(Inventory* table, int32_t pickupId, int32_t stage);
};
/// Installs the hooks (null: all neutral).
void MeterHooks_Install(const MeterHooks* hooks);
namespace detail {
/// Read on every meter change: inline, not behind a call.
extern constinit MeterHooks g_meterHooks;
/// None of the hooks a quiet store leaves out (postMeterChanged, meterChanged, combatStance) is
/// installed: one test for the three.
extern constinit bool g_meterHooksQuiet;
} // namespace detail
inline const MeterHooks& MeterHooks_Installed() {
    return detail::g_meterHooks;
}
namespace detail {
// Not std::clamp: a maximum below 0 must still give a defined result (the maximum). A NaN
// gives the low end, so a bad delta cannot poison the meter for good.
inline float ClampToRange(float x, float low, float high) {
    if (x != x) x = low;
    return std::min(std::max(x, low), high);
}
} // namespace detail

/// The meters' ramps.
struct MeterRamp {
    /// Duration below kMeterEpsilon: End. Else b = min(t / Duration, 1) through the ramp's curve
    /// into a weight w in [0, 1]: (1 - w) Start + w End. A null ramp gives 0.
    static float Evaluate(const dc::tRampValue* ramp, float t);
};

/// An entry of the frame's screen bar list: a meter bar with its fill and packed RGBA colours
/// (R, G, B bytes × 255, the alpha byte alpha × 255 × the colour's A).
struct MeterBarEntry {
    const void* bar;
    float fill;
    uint32_t background;
    uint32_t colour;
};
static_assert(sizeof(MeterBarEntry) == 24);

class MeterBarList {
public:
    static constexpr int32_t kCapacity = 32;
    void Clear() { count_ = 0; }
    /// Refused (false) when 32 are listed.
    bool Push(const MeterBarEntry& entry);
    int32_t Count() const { return count_; }
    const MeterBarEntry& At(int32_t i) const { return entries_[i]; }
    bool Full() const { return count_ >= kCapacity; }

private:
    MeterBarEntry entries_[kCapacity] = {};
    int32_t count_ = 0;
};
/// The HUD's list of the frame (emptied once a frame by the creature update's owner).
MeterBarList& MeterBarList_Screen();
/// R, G, B (× 255) and alpha × 255 × A as bytes, R lowest.
uint32_t MeterBar_PackColour(const float rgba[4], float alpha);

/// A creature's meter; a creature's meters form a ring.
struct CreatureMeter {
    CreatureMeter* next = this;
    CreatureMeter* previous = this;
    goCreature* owner = nullptr;
    const dc::tMeterBase* definition = nullptr;
    float value = 0.0f;
    // Beside the value: a quiet store tests them, and not the bar.
    uint8_t paused = 0;
    uint8_t immune = 0;
    const dc::tRedirectInfo* redirect = nullptr; // may be null
    float barAlpha = 0.0f;
    float barDisplayTimer = 0.0f;
    uint8_t displayOverride = 0;
    float tickAmount = 0.0f;
    float regenTime = 0.0f; // since the regeneration phase began
    float tickAccumulator = 0.0f;
    float tickIntervalOverride = 0.0f;
    // Both 1 after a reset: RegenTickAmount and the RegenTickInterval ramp instead of the stored
    // overrides.
    uint8_t freshAmount = 1;
    uint8_t freshInterval = 1;
    float pauseTimer = 0.0f;
    uint8_t pauseActive = 0;
    float shadowTimer = 0.0f;
    float shadowValue = 0.0f;

    /// Links after `at` in its ring.
    void InsertAfter(CreatureMeter* at);

    /// Owner and definition set, then Reset.
    void Init(goCreature* creature, const dc::tMeterBase* meterDefinition);
    /// The paused, immune and redirect state cleared, value = Initial (through SetValue, no
    /// redirect), the regeneration state cleared with both fresh bytes set, the tick amount
    /// refreshed, the shadow at the value, the pause and shadow timers 0.
    void Reset();
    /// Reset, then the value eval(Max).
    void FillToMax();
    /// A frame of the owner's scaled time (0 without an owner).
    void Update();
    /// A frame of dt: the value clamped into its limits, then regeneration, shadow and bar.
    void Update(float dt);
    /// The change path: redirect (unless skipRedirect), the owner's meter system (which stores
    /// through SetValueClamped), the shadow. Nothing without a definition, paused or immune.
    void SetValue(float v, bool skipRedirect);
    /// The store path: clamped into eval(Min)..eval(Max), the UI, the pause and the
    /// notifications. Nothing while paused or immune.
    void SetValueClamped(float x);
    /// SetValue when nothing beyond the value and the shadow would act (no redirect, no stance,
    /// meter-changed or UI hook, no grant of the owner's system, the value not held at an end it
    /// is asked past); low and high are GetMin() and GetMax(). False, and nothing done, else.
    /// Inline for the hit's quiet path (creature_health_quiet.h).
    inline bool SetValueQuiet(float v, float low, float high);
    /// SetValueQuiet's tests without its store, the owner's meter system given: whether v would
    /// be stored quietly, and the value stored. Inline (creature_health_quiet.h).
    inline bool QuietStoreOf(const MeterSystem* system, float v, float low, float high, float* stored) const;
    /// SetValueQuiet's store of v as stored, once QuietStoreOf said yes.
    inline void StoreQuiet(float v, float stored);
    /// Kinds 4 decreased, 5 increased, 6 tell the UI, 7 re-check the ends; others nothing.
    void OnMeterEvent(int32_t kind);
    /// The redirect step: true when the change is redirected (the target changed, *keptOut the
    /// part that stays here).
    bool ApplyRedirect(float change, float* keptOut);
    /// The redirect target of this change, with the kept and passed parts; null when the change
    /// is not redirected or the target does not exist.
    CreatureMeter* FindRedirectTarget(float change, float* keptOut, float* passedOut);

    // Setters.
    void SetPaused(uint8_t on) { paused = on; }
    void SetDisplayOverride(uint8_t on) { displayOverride = on; }
    void SetRedirect(const dc::tRedirectInfo* record) { redirect = record; }
    /// Also the tick amount from RegenTickAmountImmune when on, RegenTickAmount when off.
    void SetImmune(bool on);
    /// Clears the fresh-amount byte.
    void SetTickAmountOverride(float x);
    /// Stores max(x, 0), clears the fresh-interval byte.
    void SetTickIntervalOverride(float x);
    /// Both fresh bytes set, regeneration time, accumulator and interval override 0, not immune,
    /// the pause inactive.
    void ResetRegenState();

    // Getters.
    /// eval(Max); 0 without a definition.
    float GetMax() const;
    /// eval(Min); 0 without a definition.
    float GetMin() const;
    /// eval(SegmentSize), or eval(Max) when that is not above 0; -1 without a definition.
    float GetSegmentSize() const;
    float GetShadowValue() const { return shadowValue; }
    bool IsImmune() const { return immune != 0; }
    bool IsPauseActive() const { return pauseActive != 0; }
    float GetPauseTimer() const { return pauseTimer; }
    float GetTickAmount() const { return tickAmount; }
    /// The definition's name hash; 0 without one.
    uint64_t Name() const;
    /// The attribute-scaled value for the owner (MeterHooks evaluate).
    float Eval(const dc::tModFloat& x) const;

private:
    void RestartPause();
    void Regenerate(float dt, float low, float high);
    void UpdateShadow(float dt, float low, float high);
    void UpdateBar(float dt, float low, float high);
};

} // namespace ms

/// Each meter of the creature's ring updated, from the first (the soldier's update runs it).
void goCreature_UpdateMeters(goCreature* creature);
