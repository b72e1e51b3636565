// Creature time scales, the hit pause, the freeze states' choice and queries, attribute values and
// the debug name.
#include "gameobjects/creatures/go_creature_time.h"

#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "platform/time/frame_clock.h"

#include <algorithm>
#include <cstdio>

namespace {

// Works out how fast a creature runs and pushes that rate onto its animation objects. The rate is
// the product of the creature's time-scale factors and the share of its active freeze state; the
// hit pause takes part by writing one of those factors through SetTimeScale. FreezeStates_Update
// picks which freeze state drives the creature from the frost pending on each, and the queries and
// FreezeStates_TimeScale then read that choice. Attribute values are kept apart from the rates and
// go through a catalogue of callbacks that has to be installed before names can be looked up.
float FactorProduct(const float (&factors)[kCreatureTimeScaleCount]) {
    float product = 1.0f;
    for (float f : factors) product *= f;
    return product;
}

bool AnyProgress(const FreezeStates& block) {
    for (const FreezeMeter* state : block.order)
        if (state != nullptr && state->value > 0.0f) return true;
    return false;
}

// The push of a rate: the animation system's objects, at most this many.
constexpr int32_t kAnimObjectsMax = 32;

// The freeze's share of a rate: 1 unless a state drives the creature (looked at first: the states
// sit on lines of their own, and a time bubble pushes a rate for every creature each frame).
float FreezeShare(const FreezeStates& block) {
    // The share needs both an active state and some state with a value above 0, so an active state
    // without progress leaves the rate alone.
    return block.activeFreeze != nullptr && AnyProgress(block) ? FreezeStates_TimeScale(&block) : 1.0f;
}

// The rate on the animation system's objects of the creature (inlined: a time bubble pushes a rate
// for every creature each frame).
[[gnu::always_inline]] inline void PushRate(goCreature* creature, float rate) {
    goGameObject* objects[kAnimObjectsMax];
    // The returned count is clamped to the array's size, so the loop stays inside the array
    // whatever the animation system reports.
    const int32_t count =
        std::clamp(tAnimSystem_Objects(creature, objects, kAnimObjectsMax), 0, kAnimObjectsMax);
    for (int32_t i = 0; i < count; ++i)
        if (objects[i] != nullptr) objects[i]->timeScale = rate;
}

} // namespace

// Time scales

void goCreature::SetTimeScale(int32_t index, float factor, float window) {
    if (index < 0 || index >= kCreatureTimeScaleCount) return;
    // The factor and window are stored even without a game object; just the push is skipped, and
    // the next rate worked out includes them.
    timeScaleFactors[index] = factor;
    timeScaleWindows[index] = window;
    // At speed 0 no window is released: the rate is the slowest scale (a time bubble sets one for
    // every creature each frame).
    if (gameObject != nullptr) PushRate(this, GetSlowestTimeScale());
}

void goCreature::ApplyMoveSpeedScale(float speed) {
    // GetMoveSpeedScale changes the stored factors as it goes, so without a game object it is not
    // called and no window is released.
    if (gameObject != nullptr) PushRate(this, GetMoveSpeedScale(speed));
}

float goCreature::GetSlowestTimeScale() const {
    return FactorProduct(timeScaleFactors) * FreezeShare(freeze);
}

float goCreature::GetMoveSpeedScale(float speed) {
    CreatureSpeedWindow window{};
    // The speed is used for this zero test alone; the amount released comes from the move system's
    // window.
    if (speed == 0.0f || !msMoveSystem_SpeedOverrideWindow(this, &window)) return GetSlowestTimeScale();
    const float dt0 = FrameClock_TimeGroupStep(0);
    float rate = 1.0f;
    for (int32_t i = 0; i < kCreatureTimeScaleCount; ++i) {
        const float w = timeScaleWindows[i];
        float f = timeScaleFactors[i];
        // A window without a positive denominator releases nothing (no division by it).
        if (window.denominator > 0.0f && window.start < w && w < window.end) {
            // This is the time since the factor's window was passed. With w = 0.3, start = 0.2,
            // numerator 0.1 and denominator 1, t is 0.01.
            const float t = (w - window.start) * window.numerator / window.denominator;
            if (t > 0.0f) {
                // The stored factor goes back to 1 at once, while f still carries the old value
                // into this call's rate. The next call therefore sees the factor as released.
                timeScaleFactors[i] = 1.0f;
                timeScaleWindows[i] = 1.0f;
                // The old factor counts for the part of the step that t covers. With t = 0.01, a
                // step of 0.02 and f = 0.4, blend is 0.5 and f becomes 0.7. A step of 0 keeps the
                // old factor in full and avoids the division.
                const float blend = dt0 > 0.0f ? std::min(t / dt0, 1.0f) : 1.0f;
                f = blend * (f - 1.0f) + 1.0f;
            }
        }
        rate *= f;
    }
    return rate * FreezeShare(freeze);
}

float goCreature::GetScaledDeltaTime() const {
    float x = FactorProduct(timeScaleFactors);
    uint32_t group = 0;
    // This call can also change the time group, so it has to run before the group's step is read
    // below. Without a game object, group 0 applies.
    if (gameObject != nullptr) x *= goGameObject_InheritedTimeScale(gameObject, &group);
    return x * FrameClock_TimeGroupStep(group);
}

// The hit pause

void goCreature::StartHitPause(float duration, bool holdFirstFrame) {
    // A new pause only fills in its state; the slowdown itself starts when UpdateHitPause writes
    // the scale.
    if (hitPause.active == 0) {
        hitPause.remaining = hitPause.total = duration;
        hitPause.holdFirstFrame = holdFirstFrame ? 1 : 0;
        hitPause.scale = kHitPauseScale;
        hitPause.frameDelay = kHitPauseFrameDelay;
        hitPause.active = 1;
        return;
    }
    // A second hit during a pause stops the creature for the rest of it.
    hitPause.scale = 0.0f;
    // The factor is put back to 1 here, and the scale of 0 takes hold when UpdateHitPause next
    // writes it. The remaining time stays that of the first hit; the new duration is not used.
    SetTimeScale(kCreatureHitPauseFactor, 1.0f, 1.0f);
}

void goCreature::EndHitPause() {
    // The state is cleared before the factor is restored, so the pause is over by the time the new
    // rate is pushed.
    hitPause = CreatureHitPause{};
    SetTimeScale(kCreatureHitPauseFactor, 1.0f, 1.0f);
}

void goCreature::UpdateHitPause() {
    if (hitPause.active == 0) return;
    // A pause started with a duration of 0 or less ends here on its first update, without ever
    // slowing the creature.
    if (hitPause.remaining <= 0.0f) {
        EndHitPause();
        return;
    }
    // Read before the decrement at the end, so a delay of 2 gives two updates that use up no pause
    // time; the third is the first to subtract the step.
    const bool delayed = hitPause.frameDelay > 0;
    if (hitPause.holdFirstFrame != 0) {
        // The held update neither applies the scale nor uses up time, but it still counts against
        // the frame delay.
        hitPause.holdFirstFrame = 0;
    } else {
        if (!delayed) hitPause.remaining -= FrameClock_TimeGroupStep(0);
        SetTimeScale(kCreatureHitPauseFactor, hitPause.scale, 1.0f);
        if (hitPause.remaining <= 0.0f) {
            // The scale written just above is undone in the same call. The return matters, as the
            // frame delay below would otherwise be changed on a cleared pause.
            EndHitPause();
            return;
        }
    }
    if (delayed) --hitPause.frameDelay;
}

// The freeze states

void FreezeStates_Init(FreezeStates* block, goSoldier* creature,
                       const dc::tCreatureFX_tFreezable* const definitions[kFreezeStateCount],
                       const dc::tGlobal_tFreezeSpeeds* tuning, int32_t tuningCount, bool player,
                       ShatterList* pieces) {
    struct Row {
        int32_t tuningEntry;
        int32_t reaction;
        int16_t statistics[2];
        int16_t event;
    };
    // The rows are in the order of the states and of the caller's definitions: stone, ice, life
    // cycle. Stone and ice have separate tuning for players; life cycle shares one entry.
    const Row rows[kFreezeStateCount] = {
        {player ? kFreezeTuningStonePlayer : kFreezeTuningStone, kEStoneReaction, {10035, 10036}, 10037},
        {player ? kFreezeTuningIcePlayer : kFreezeTuningIce, kEIceReaction, {10040, 10041}, 10042},
        {kFreezeTuningLifeCycle, kELifeCycleReaction, {10038, 10039}, 0},
    };
    block->freezeOwner = creature;
    block->mode = 2;
    block->secondCreature = creature;
    block->trailing = 0;
    for (int32_t i = 0; i < kFreezeStateCount; ++i) {
        const Row& row = rows[i];
        // A missing or too short tuning table gives the state null rates instead of a read past
        // its end.
        const dc::tGlobal_tFreezeSpeeds* rates =
            tuning != nullptr && row.tuningEntry < tuningCount ? &tuning[row.tuningEntry] : nullptr;
        block->states[i].Init(creature, definitions != nullptr ? definitions[i] : nullptr, rates,
                              row.statistics[0], row.statistics[1], row.event, row.reaction, pieces);
        // The order holds pointers into this same block, so a block copied or moved after this
        // would still point at the old one's states.
        block->order[i] = &block->states[i];
    }
    block->activeFreeze = nullptr;
}

void FreezeStates_Update(FreezeStates* block) {
    FreezeMeter* active = block->activeFreeze;
    goSoldier* owner = block->freezeOwner;
    float amount = 0.0f;
    // A full state that holds health cannot be displaced: frost pending on the others is dropped,
    // not saved for later.
    if (active != nullptr && active->IsSaturated() && active->HoldsHealth()) {
        // A state that holds the creature keeps driving it whatever else arrives.
        amount = active->pendingFrost;
        // The active state's own amount has been read by now; this loop clears it along with the
        // rest.
        for (FreezeMeter* state : block->order) state->pendingFrost = 0.0f;
        if (owner != nullptr) owner->stateWord &= ~kCreatureStateFrostHit;
    } else {
        FreezeMeter* winner = nullptr;
        for (int32_t i = 0; i < kFreezeStateCount; ++i) {
            FreezeMeter* state = block->order[i];
            float pending = state->pendingFrost;
            // Pending frost is consumed by each update, whether or not its state wins.
            state->pendingFrost = 0.0f;
            if (i == 0) {
                pending = std::max(pending, 0.0f);
                if (owner != nullptr) owner->stateWord &= ~kCreatureStateFrostHit;
            }
            // A later state takes over only with strictly more.
            if (pending > amount) {
                amount = pending;
                winner = state;
            }
        }
        if (winner != nullptr && winner != active) {
            // The displaced state loses its progress, so two states do not build up side by side
            // through this path.
            if (active != nullptr) active->Reset();
            block->activeFreeze = active = winner;
        }
    }
    if (active != nullptr) {
        // Runs with an amount of 0 as well, so the active state is updated even when no frost
        // arrived.
        active->Update(amount);
        // Dropping a state that is down to 0 leaves the field free, and FreezeShare then returns
        // 1.
        if (active->value <= 0.0f) block->activeFreeze = nullptr;
    }
}

void FreezeStates_StopActive(FreezeStates* block) {
    if (block->activeFreeze != nullptr) block->activeFreeze->BreakOut();
}

FreezeMeter* FreezeStates_FindHolding(FreezeStates* block) {
    // When several states hold, the first in the block's order is returned.
    for (FreezeMeter* state : block->order)
        if (state != nullptr && state->Holds()) return state;
    return nullptr;
}

bool FreezeStates_AnyFull(const FreezeStates* block) {
    for (const FreezeMeter* state : block->order)
        if (state != nullptr && state->IsFrozen()) return true;
    return false;
}

bool FreezeStates_AnyActive(const FreezeStates* block) {
    return AnyProgress(*block);
}

bool FreezeStates_ActiveHolds(const FreezeStates* block) {
    return block->activeFreeze != nullptr && block->activeFreeze->Holds();
}

bool FreezeStates_BreaksHold(const FreezeStates* block, float damage) {
    bool holds = false;
    for (const FreezeMeter* state : block->order) holds = holds || (state != nullptr && state->Holds());
    // Any state may supply the hold, but the threshold is the active state's. With frozenHitPoints
    // at 50, damage of exactly 50 breaks it.
    return holds && block->activeFreeze != nullptr && damage >= block->activeFreeze->frozenHitPoints;
}

// The one shatter test of the rate: 0 while the active state holds, else its curve (the start
// scale for a capacity of 0 or less).
float FreezeStates_TimeScale(const FreezeStates* block) {
    return block->activeFreeze != nullptr ? block->activeFreeze->GetDisplayValue() : 1.0f;
}

void FreezeStates_DamageHeld(FreezeStates* block, float damage) {
    FreezeMeter* active = block->activeFreeze;
    // Damage counts only against a full state that holds health, and not while its
    // ignoreDamageTime is still running.
    if (active == nullptr || !active->IsSaturated() || !active->HoldsHealth() ||
        active->ignoreDamageTime > 0.0f)
        return;
    active->OnFrozenDamage(damage);
}

bool Creature_IsFreezable(goSoldier* creature, uint32_t kindFlags) {
    if ((kindFlags & kCreatureDataNotFreezable) != 0) return false;
    return !msMoveSystem_CarriesNotFreezable(creature);
}

// Attribute values

namespace {
constinit CreatureAttributeCatalogue g_catalogue{};
} // namespace

void CreatureAttributes_InstallCatalogue(const CreatureAttributeCatalogue* catalogue) {
    // The catalogue is copied, so the caller's struct need not outlive this call. Null removes the
    // callbacks, and the functions below test each one before using it.
    g_catalogue = catalogue != nullptr ? *catalogue : CreatureAttributeCatalogue{};
}

void CreatureAttributes_Reset(goSoldier* creature) {
    const int32_t used = g_catalogue.usedCount != nullptr
                             ? std::clamp(g_catalogue.usedCount(), 0, kCreatureAttributeCount)
                             : 0;
    // Only the attributes the catalogue reports as used are zeroed; with no catalogue that is
    // none. Recomputing comes after, so it starts from cleared values.
    for (int32_t i = 0; i < used; ++i) creature->attributeBase[i] = creature->attributeBonus[i] = 0.0f;
    if (g_catalogue.recompute != nullptr) g_catalogue.recompute(creature);
}

void CreatureAttributes_ClearBonus(goSoldier* creature) {
    // Clears every bonus whatever the catalogue's count, leaves the base values alone and does not
    // recompute.
    std::fill(std::begin(creature->attributeBonus), std::end(creature->attributeBonus), 0.0f);
}

int32_t CreatureAttributes_AddBonus(goSoldier* creature, int32_t index, float amount) {
    // An index out of range changes nothing, yet it is still returned as it came.
    if (index >= 0 && index < kCreatureAttributeCount) creature->attributeBonus[index] += amount;
    return index;
}

int32_t CreatureAttributes_AddBase(goSoldier* creature, int32_t index, float amount) {
    if (index >= 0 && index < kCreatureAttributeCount) creature->attributeBase[index] += amount;
    return index;
}

float CreatureAttributes_GetBonus(const goSoldier* creature, int32_t index) {
    return index >= 0 && index < kCreatureAttributeCount ? creature->attributeBonus[index] : 0.0f;
}

float CreatureAttributes_GetByHash(const goSoldier* creature, uint64_t nameHash) {
    const int32_t i = nameHash != 0 && g_catalogue.find != nullptr ? g_catalogue.find(nameHash) : -1;
    // An unknown name gives 1, unlike GetBonus, which gives 0 for a bad index; a caller that
    // multiplies by the result is then unaffected.
    if (i < 0 || i >= kCreatureAttributeCount) return 1.0f;
    return creature->attributeBase[i] + creature->attributeBonus[i];
}

// The debug name

void FormatDebugName(char (&out)[kCreatureDebugNameSize], const char* name, uint32_t id, bool player) {
    if (player) {
        std::snprintf(out, sizeof(out), "Player");
        return;
    }
    // The mask keeps the low 27 bits, so the number is never negative: id 0x08000005 prints as 5.
    // A name too long for the buffer is cut short and still terminated.
    std::snprintf(out, sizeof(out), "%s (%d)", name != nullptr ? name : "", int(id & 0x7FFFFFFu));
}
