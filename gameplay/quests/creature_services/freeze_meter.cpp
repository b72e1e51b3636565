/*
 * Runs a creature's freezing as a meter: frost raises a target amount, the shown value climbs
 * toward it, and reaching the maximum freezes the creature until it breaks out or shatters. Update
 * drives each step through Fill, FrozenStep or a thaw, and a single timer serves both as the delay
 * before thawing and as the time left frozen. Damage and impacts come in from the side and end in
 * Shatter, as does BreakOut. The engine is reached through the optional hooks of one shared host,
 * and the tuning records are checked against their package once, in Init.
 */
#include "gameplay/quests/creature_services/freeze_meter.h"

#include "core/math/mat44.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"

#include <cmath>

namespace {

FreezeMeterHost g_host;
bool g_forceStickShake = false;

constexpr float kWobbleTwoPi = 6.2831855f;

// The fallback stands in for an unset hook, so each caller passes the answer that lets its own
// logic go on: Update takes "not dead" but "may freeze now".
bool Ask(bool (*query)(goSoldier*), goSoldier* creature, bool otherwise) {
    return query != nullptr ? query(creature) : otherwise;
}
void Tell(void (*call)(goSoldier*), goSoldier* creature) {
    if (call != nullptr) call(creature);
}

WadDataView ViewOf(const void* record) {
    return g_host.viewOf != nullptr ? g_host.viewOf(record) : WadDataView{nullptr, nullptr};
}

// A package pointer as a checked record, null (logged) when it points outside its block.
template <class T> const T* Checked(const T* pointer, const char* what) {
    // An absent optional record is normal and stays silent; the log line is kept for a pointer
    // that fails the check.
    if (pointer == nullptr) return nullptr;
    const T* record = ViewOf(pointer).template Record<T>(pointer);
    if (record == nullptr)
        tb::DebugPrintf("FreezeMeter: the %s does not lie in its package; left out\n", what);
    return record;
}
const char* CheckedText(const char* text, const char* what) {
    if (text == nullptr) return nullptr;
    const char* checked = ViewOf(text).Text(text);
    if (checked == nullptr)
        tb::DebugPrintf("FreezeMeter: the %s does not lie in its package; left out\n", what);
    return checked;
}

// The level counts up one step a frame as m passes 0.1, 0.3, 0.5 and 0.7.
constexpr float kLevelRise[4] = {0.1f, 0.3f, 0.5f, 0.7f};
// The player's hysteresis, in parts of the threshold: rising from level i, falling from level i.
constexpr float kPlayerRise[4] = {0.1f, 0.3f, 0.5f, 0.7f};
// Indexed by the current level, so entry 0 is not read. Each entry lies 0.05 below the rise that
// led to its level: with a threshold of 2, level 1 becomes 2 above 0.6 but level 2 drops back only
// below 0.5, so a strength hovering at 0.55 does not make the level flicker.
constexpr float kPlayerFall[5] = {0.0f, 0.05f, 0.25f, 0.45f, 0.65f};

} // namespace

// Hands out the shared table itself, so a hook set here takes effect at the next call of every
// meter.
FreezeMeterHost& FreezeMeter_Host() {
    return g_host;
}

// While true, FrozenStep uses kFreezeForcedStickShake in place of the player's measured stick
// strength.
bool& FreezeMeter_ForceStickShake() {
    return g_forceStickShake;
}

float FreezeWobble_Progress(const dc::tWobble& wobble, float x) {
    // A start at or past the end would divide by zero or less: no wobble.
    if (!(wobble.StartTime < 1.0f)) return 0.0f;
    // Also turns away a NaN x. Past the start, the rest of the span is stretched to 0..1: a start
    // of 0.6 and x of 0.8 give 0.2 / 0.4 = 0.5.
    if (!(x > wobble.StartTime)) return 0.0f;
    return (x - wobble.StartTime) / (1.0f - wobble.StartTime);
}

// A sine whose swing grows with progress. With 1 oscillation, factor 2, intensity 0.4 and progress
// 0.25, the sine is 1 and d is 0.0625, giving 0.025. A factor of 1 or less leaves the growth
// linear.
float FreezeWobble_Value(const dc::tWobble& wobble, float x) {
    const float progress = FreezeWobble_Progress(wobble, x);
    float d = progress;
    if (wobble.ProgressionFactor > 1) d = std::pow(progress, static_cast<float>(wobble.ProgressionFactor));
    const float result = std::sin(wobble.Oscillations * kWobbleTwoPi * progress) * d * wobble.Intensity;
    return std::isfinite(result) ? result : 0.0f;
}

void FreezeMeter::Init(goSoldier* owner, const dc::tCreatureFX_tFreezable* freezable,
                       const dc::tGlobal_tFreezeSpeeds* rates, int16_t frozen, int16_t brokeOut,
                       int16_t shattered, int32_t moveId, ShatterList* pieces) {
    creature = owner;
    tuning = Checked(freezable, "freezing tuning");
    rateSource = Checked(rates, "freeze rate record");
    frozenEvent = frozen;
    breakOutEvent = brokeOut;
    shatterEvent = shattered;
    freezeMoveId = moveId;
    shatterList = pieces;

    shatterSystem_ = nullptr;
    rotationWobble_ = translationWobble_ = nullptr;
    breakOutSound_ = shatterSound_ = nullptr;
    bonus_ = nullptr;
    orbEmitter_ = nullptr;
    shatterPieces_ = false;
    // Stands in when there is no tuning; GetDisplayValue still divides by it.
    maximum = 1.0f;
    if (tuning != nullptr) {
        const dc::tCreatureFX_tFreezeSystem& freezing = tuning->Freezing;
        maximum = freezing.MaxFrozenAmount;
        rotationWobble_ = Checked(freezing.RotationWobble, "rotation wobble");
        translationWobble_ = Checked(freezing.TranslationWobble, "translation wobble");
        breakOutSound_ = CheckedText(freezing.BreakOutSoundName, "break-out sound name");
        shatterSystem_ = Checked(tuning->ShatterSystem, "shatter system");
        if (shatterSystem_ != nullptr) {
            uint32_t pieceCount = 0;
            ViewOf(shatterSystem_).Elements(shatterSystem_->PieceList, &pieceCount);
            // A list that has a count but yields no elements failed the check, while a count of 0
            // is simply empty. Both leave shatterPieces_ false, which sends Shatter down its path
            // without pieces.
            if (pieceCount == 0 && shatterSystem_->PieceList.Count() != 0)
                tb::DebugPrintf(
                    "FreezeMeter: the shatter pieces (%u) do not lie in their package; left out\n",
                    shatterSystem_->PieceList.Count());
            shatterPieces_ = pieceCount > 0;
            shatterSound_ = CheckedText(shatterSystem_->ShatterSoundName, "shatter sound name");
            bonus_ = Checked(shatterSystem_->Bonus, "shatter bonus");
            orbEmitter_ = Checked(shatterSystem_->OrbEmitter, "orb emitter");
        }
    }
    // Has to come last: it reads the creature and tuning set above for the hit points and the move
    // tags.
    Reset();
}

// A negative tuned value asks the host for its default. The -1 marks a meter without tuning.
float FreezeMeter::TuningHitPoints() const {
    if (tuning == nullptr) return -1.0f;
    const float points = tuning->Freezing.FrozenHitPoints;
    if (points < 0.0f) return g_host.defaultHitPoints != nullptr ? g_host.defaultHitPoints(creature) : 0.0f;
    return points;
}

bool FreezeMeter::Player() const {
    return Ask(g_host.isPlayer, creature, false);
}

// Empties the meter and undoes what Freeze put on the creature. The timer and wobble level are
// left as they are, which is why BreakOut clears the timer itself. Zeroing the effects handle
// makes repeated calls harmless, as when Update resets a dead creature every frame.
void FreezeMeter::Reset() {
    pendingFrost = 0.0f;
    frozenAmount = 0.0f;
    value = 0.0f;
    frozenHitPoints = TuningHitPoints();
    if (tuning != nullptr && g_host.setMoveTags != nullptr)
        g_host.setMoveTags(creature, tuning->Freezing.Tags, false);
    if (freezingEffects != 0 && g_host.stopEffects != nullptr) g_host.stopEffects(freezingEffects);
    freezingEffects = 0;
}

void FreezeMeter::AddFrost(float amount, goSoldier* from) {
    if (tuning == nullptr) return;
    // Hits before the next clearing do not add up; the strongest counts: 0.2 then 0.1 leaves 0.2.
    // The attacker follows the latest call, and Freeze passes it to the freeze move.
    if (amount > pendingFrost) pendingFrost = amount;
    attacker = from != nullptr && g_host.controllerHandle != nullptr ? g_host.controllerHandle(from) : 0;
}

void FreezeMeter::ClearPending() {
    pendingFrost = 0.0f;
    Tell(g_host.clearFrostHit, creature);
}

void FreezeMeter::Update(float frost) {
    if (creature == nullptr || tuning == nullptr) return;
    // Failing one of these drops the whole meter at once, with no thaw and no break-out events.
    if (Ask(g_host.isDead, creature, false) || Ask(g_host.notFreezable, creature, false) ||
        !Ask(g_host.mayFreezeNow, creature, true) || !Ask(g_host.isPrimaryObject, creature, true)) {
        Reset();
        return;
    }
    const float dt = g_host.timeStep != nullptr ? g_host.timeStep(creature) : 0.0f;
    if (frost > 0.0f) {
        // An empty meter means a new freeze begins, so damage taken by the ice in an earlier one
        // is forgotten.
        if (value == 0.0f) {
            frozenAmount = 0.0f;
            value = 0.0f;
            frozenHitPoints = TuningHitPoints();
        }
        const float raised = frozenAmount + frost;
        // Clamping to exactly the maximum matters: Fill recognises a full meter by equality.
        frozenAmount = raised > maximum ? maximum : (raised > 0.0f ? raised : 0.0f);
        Fill(dt);
    } else if (timer > 0.0f) {
        // Without new frost the value still catches up with the amount already received. Once
        // level, a full meter runs its frozen step, and a partly filled one waits out the delay
        // before thawing.
        if (value < frozenAmount)
            Fill(dt);
        else if (value >= maximum)
            FrozenStep(dt);
        else
            timer = timer - dt > 0.0f ? timer - dt : 0.0f;
    } else if (value > 0.0f) {
        const float thaw = dt * (rateSource != nullptr ? rateSource->UnfreezeSpeed : 0.0f);
        value -= thaw;
        // Target and value sink together; otherwise the value would lie below its target and later
        // be filled up again.
        frozenAmount -= thaw;
        // Also a NaN: the meter empties rather than keep a value nothing can bring down.
        if (!(value > 0.0f)) {
            value = 0.0f;
            frozenAmount = 0.0f;
            Reset();
        }
    }
}

void FreezeMeter::Fill(float dt) {
    const bool wasBelow = value < maximum;
    const float step = dt * tuning->Freezing.FreezingRate;
    if (value < frozenAmount)
        value = value + step < frozenAmount ? value + step : frozenAmount;
    else if (value > frozenAmount)
        value = value - step > frozenAmount ? value - step : frozenAmount;
    if (value < maximum) {
        timer = rateSource != nullptr ? rateSource->UnfreezeDelay : 0.0f;
    } else if (value == maximum) {
        // More frost on a full meter starts the frozen time over, but wasBelow keeps Freeze from
        // running a second time.
        timer = tuning->Freezing.FrozenTime;
        if (wasBelow) Freeze();
    }
}

void FreezeMeter::Freeze() {
    const dc::tCreatureFX_tFreezeSystem& freezing = tuning->Freezing;
    if (g_host.startMove != nullptr) g_host.startMove(creature, freezeMoveId, attacker);
    if (g_host.postLevelEvent != nullptr) g_host.postLevelEvent(creature, frozenEvent);
    // Stopped before the new effects start, since the handle is overwritten and the old ones could
    // no longer be reached.
    if (freezingEffects != 0 && g_host.stopEffects != nullptr) g_host.stopEffects(freezingEffects);
    freezingEffects = g_host.playEffects != nullptr ? g_host.playEffects(creature, &freezing.PlayFXList) : 0;
    if (g_host.setMoveTags != nullptr) g_host.setMoveTags(creature, freezing.Tags, true);
    const bool player = Player();
    if (shatterList != nullptr) {
        // A grace period: OnFrozenDamage ignores hits until FrozenStep has counted this down.
        ignoreDamageTime = freezing.IgnoreDamageSeconds;
        if (player) {
            // Update reaches FrozenStep only while the timer is above 0. The player's branch does
            // not count it down, so 1 merely keeps that branch running.
            if (timer == 0.0f) timer = 1.0f;
            Tell(g_host.resetStickShake, creature);
        }
        wobbleLevel = 0;
    }
    if (!player && g_host.addStatistic != nullptr) {
        if (frozenEvent == kFreezeEventIceFrozen) g_host.addStatistic(kFreezeStatFrozenIce);
        if (frozenEvent == kFreezeEventStoneFrozen) g_host.addStatistic(kFreezeStatFrozenStone);
    }
}

void FreezeMeter::FrozenStep(float dt) {
    ignoreDamageTime = ignoreDamageTime - dt > 0.0f ? ignoreDamageTime - dt : 0.0f;
    // The player gets out by shaking the stick, not by waiting. A blocking prompt holds back both
    // the shake prompt and the break-out, though the wobble level still follows the strength.
    if (Player()) {
        const bool blocked = g_host.promptOfKindShown != nullptr &&
                             g_host.promptOfKindShown(creature, kFreezeBlockingPromptKind);
        if (!blocked && g_host.showPrompt != nullptr)
            g_host.showPrompt(creature, kFreezeStickShakePromptHash);
        const float strength = g_forceStickShake                      ? kFreezeForcedStickShake
                               : g_host.stickShakeStrength != nullptr ? g_host.stickShakeStrength(creature)
                                                                      : 0.0f;
        const float threshold = g_host.breakOutThreshold != nullptr ? g_host.breakOutThreshold() : 0.0f;
        // Moves one level at most per call, and the bounds tests come first so that the tables are
        // not read past their ends.
        if (wobbleLevel < 4 && strength > kPlayerRise[wobbleLevel] * threshold)
            ++wobbleLevel;
        else if (wobbleLevel > 0 && strength < kPlayerFall[wobbleLevel] * threshold)
            --wobbleLevel;
        // With neither the strength nor the threshold hook set, both are 0 and the creature breaks
        // out at once.
        if (!blocked && strength >= threshold) BreakOut();
        return;
    }
    timer -= dt;
    if (!(timer > 0.0f)) {
        if (g_host.breakRunningMove != nullptr) g_host.breakRunningMove(creature, kFreezeBreakableMoveKind);
        BreakOut();
        return;
    }
    const float frozenTime = tuning->Freezing.FrozenTime;
    // A frozen time of 0 or less has no span to wobble over: the wobble sits at its end.
    const float progress = frozenTime > 0.0f ? 1.0f - timer / frozenTime : 1.0f;
    WobbleObject(progress);
    float m = progress;
    // The level follows the further advanced wobble, not plain time. With one wobble starting at
    // 0.5 and 3 of 4 seconds gone, progress is 0.75 and m is 0.5, so the level climbs to 2 and
    // stops there, 0.5 not being above 0.5.
    if (rotationWobble_ != nullptr || translationWobble_ != nullptr) {
        m = 0.0f;
        if (rotationWobble_ != nullptr) m = FreezeWobble_Progress(*rotationWobble_, progress);
        if (translationWobble_ != nullptr) {
            const float t = FreezeWobble_Progress(*translationWobble_, progress);
            if (t > m) m = t;
        }
    }
    if (wobbleLevel < 4 && m > kLevelRise[wobbleLevel]) ++wobbleLevel;
}

void FreezeMeter::WobbleObject(float progress) {
    if (rotationWobble_ == nullptr && translationWobble_ == nullptr) return;
    Mat44* matrix = g_host.objectMatrix != nullptr ? g_host.objectMatrix(creature) : nullptr;
    if (matrix == nullptr) return;
    if (rotationWobble_ != nullptr) {
        const float w = FreezeWobble_Value(*rotationWobble_, progress);
        // Builds the up axis afresh from world up, leaning along X by w, so tilt does not pile up
        // over frames. The two cross products then restore a right-angled basis that keeps the
        // heading of the old X axis; a w of 0.1 leans about 5.7 degrees.
        const Vec4 y = Vec4_Normalize3ZeroW(Vec4_Set(w, 1.0f, 0.0f, 0.0f));
        const Vec4 z = Vec4_Normalize3ZeroW(Vec4_Cross3(matrix->r[0], y));
        const Vec4 x = Vec4_Normalize3ZeroW(Vec4_Cross3(y, z));
        matrix->r[0] = x;
        matrix->r[1] = y;
        matrix->r[2] = z;
        Tell(g_host.matrixChanged, creature);
    }
    if (translationWobble_ != nullptr) {
        const float shift = FreezeWobble_Value(*translationWobble_, progress);
        const Vec4 position = matrix->r[3];
        // The shift goes along the X of the space the matrix maps into, not the object's own side
        // axis, and is added to the position the matrix holds now.
        const float x = Vec4_GetX(position) + shift;
        // A shift that would carry the object off to infinity is not taken.
        if (std::isfinite(x)) {
            matrix->r[3] = Vec4_SetX(position, Vec4_Splat(x));
            Tell(g_host.matrixChanged, creature);
        }
    }
}

void FreezeMeter::BreakOut() {
    Reset();
    // Left running, the timer would hold a later thaw back.
    timer = 0.0f;
    if (Player()) Tell(g_host.freezeEnded, creature);
    if (g_host.postLevelEvent != nullptr) g_host.postLevelEvent(creature, breakOutEvent);
    // Runs for a living creature too: the pieces and their sound play, while the orbs, bonus and
    // death steps wait for a dead one.
    Shatter();
    if (breakOutSound_ != nullptr && g_host.postSound != nullptr) g_host.postSound(creature, breakOutSound_);
}

void FreezeMeter::OnImpact(float speed) {
    if (tuning == nullptr || !(speed > tuning->Freezing.ShatterImpactSpeed)) return;
    frozenHitPoints = 0.0f;
    // Set before Shatter, which asks the host whether the creature is dead or dying and picks its
    // steps by the answer.
    if (g_host.setHealth != nullptr) g_host.setHealth(creature, 0.0f);
    if (g_host.postObjectEvent != nullptr) g_host.postObjectEvent(creature, shatterEvent);
    Shatter();
    if (g_host.addStatistic != nullptr) g_host.addStatistic(kFreezeStatImpactShattered);
}

// Wears down the ice's own hit points: with 30, a hit of 20 leaves 10 and one of 15 then shatters
// it. Without a shatter system the damage is ignored here.
void FreezeMeter::OnFrozenDamage(float damage) {
    if (!IsFrozen() || shatterSystem_ == nullptr || ignoreDamageTime > 0.0f) return;
    frozenHitPoints -= damage;
    if (frozenHitPoints > 0.0f) return;
    frozenHitPoints = 0.0f;
    if (g_host.setHealth != nullptr) g_host.setHealth(creature, 0.0f);
    if (g_host.postObjectEvent != nullptr) g_host.postObjectEvent(creature, shatterEvent);
    Shatter();
    if (g_host.addStatistic != nullptr) {
        if (frozenEvent == kFreezeEventIceFrozen) g_host.addStatistic(kFreezeStatDamageShatteredIce);
        if (frozenEvent == kFreezeEventStoneFrozen) g_host.addStatistic(kFreezeStatDamageShatteredStone);
    }
}

void FreezeMeter::Shatter() {
    // The guard stops a second shatter from starting while one is under way, including one set off
    // by the hooks called below.
    if (creature == nullptr || Ask(g_host.shatterGuard, creature, false)) return;
    if (g_host.setShatterGuard != nullptr) g_host.setShatterGuard(creature, true);
    bool handedOver = false;

    // Asked once, up front, so that every step below acts on the same answer even if a hook
    // changes the creature's state.
    const bool dead = Ask(g_host.isDeadOrDying, creature, false);
    if (tuning != nullptr && g_host.setMoveTags != nullptr)
        g_host.setMoveTags(creature, tuning->Freezing.Tags, false);
    // After BreakOut the handle is already 0; the damage and impact paths come here without a
    // Reset and still have effects to stop.
    if (freezingEffects != 0 && g_host.stopEffects != nullptr) g_host.stopEffects(freezingEffects);
    freezingEffects = 0;
    Tell(g_host.stopMotion, creature);

    if (dead && shatterSystem_ != nullptr) {
        if (shatterEffects != 0 && g_host.stopEffects != nullptr) g_host.stopEffects(shatterEffects);
        shatterEffects =
            g_host.playEffects != nullptr ? g_host.playEffects(creature, &shatterSystem_->PlayFXList) : 0;
    }
    // shatterPieces_ is set only together with shatterSystem_, so the system can be used in here
    // without a null test.
    if (shatterPieces_ && shatterList != nullptr) {
        if (dead) Tell(g_host.disableClientsForDeath, creature);
        if (g_host.refreshPieces != nullptr) g_host.refreshPieces(shatterList);
        if (shatterSound_ != nullptr && g_host.postSound != nullptr)
            g_host.postSound(creature, shatterSound_);
        if (dead && Ask(g_host.killedByPlayer, creature, false)) {
            if (orbEmitter_ != nullptr && g_host.emitOrbs != nullptr) g_host.emitOrbs(creature, orbEmitter_);
            if (bonus_ != nullptr && g_host.addBonusStatistic != nullptr)
                g_host.addBonusStatistic(bonus_->IncStat);
        }
        // Asked after refreshPieces, which is given the list first. With no entries there is
        // nothing to play, so a dead creature is removed right away.
        if (g_host.shatterListHasEntries != nullptr && g_host.shatterListHasEntries(shatterList)) {
            if (g_host.playShatter != nullptr)
                g_host.playShatter(shatterList, shatterSystem_, shatterSystem_->MaxShatterEffectTime);
            handedOver = true;
        } else if (dead) {
            Tell(g_host.removeDead, creature);
        }
    } else if (!shatterPieces_ && dead && Ask(g_host.canDieNow, creature, false)) {
        Tell(g_host.finishDeath, creature);
    }
    // The shatter list keeps the guard while it plays the pieces.
    if (!handedOver && g_host.setShatterGuard != nullptr) g_host.setShatterGuard(creature, false);
}

// Blends from FreezeMinTimeScale when empty to FreezeMaxTimeScale when full: with 1.0 and 0.2, a
// half-full meter gives 0.6. A frozen creature that has a shatter system gets 0, and without a
// rate record the result is a neutral 1.
float FreezeMeter::GetDisplayValue() const {
    if (rateSource == nullptr) return 1.0f;
    if (IsFrozen() && shatterSystem_ != nullptr) return 0.0f;
    const float t = maximum > 0.0f ? value / maximum : 0.0f;
    return rateSource->FreezeMinTimeScale +
           (rateSource->FreezeMaxTimeScale - rateSource->FreezeMinTimeScale) * t;
}

void FreezeMeter::SetPendingToFraction(float fraction) {
    if (tuning == nullptr) return;
    // Stores the difference, because Update adds frost to the amount already there: half of a
    // maximum of 1 with 0.2 present gives 0.3. It replaces the pending value even when that was
    // larger, and turns negative when the meter is already past the fraction; Update does not
    // count such a value as frost.
    pendingFrost = fraction * tuning->Freezing.MaxFrozenAmount - frozenAmount;
}
