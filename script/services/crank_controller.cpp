/*
 * Moves a crank's progress between 0 and 1 frame by frame and drives the animation, sounds, rumble
 * and progress events that follow from it. CrankController_Bind attaches an object, Init sets the
 * parameters and start, and Step then runs once per update. Step first advances the value with the
 * velocity left by the previous step, then lets ChooseMotion pick a target and a motion set, and
 * Integrate works out the velocity for the next step. The committed value holds the previous
 * progress, clamped to the crank's range, and crossings, clicks and wraps are found by comparing
 * the two. Engine effects go through a shared table of optional hooks.
 */
#include "script/services/crank_controller.h"

#include "anim/anm_named_driver.h"
#include "core/math/mat44.h"
#include "core/reflection/half_float.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/object_seams.h"
#include "platform/time/frame_clock.h"
#include "render/fx/blend/fx_blend.h"
#include "sound/contexts.h"
#include "sound/emitter.h"

#include <algorithm>
#include <cmath>

namespace {

// Used as a target in either direction while a driver winds: it lies beyond any progress, so the
// crank runs until its range or the driver stops it.
constexpr float kCrankFloatMax = 3.4028235e38f;

// All hooks start null. Sound and rumble calls then fall back to the emitter and the effect
// blender; animation and blend hooks have no fallback and are skipped.
CrankHooks g_crankHooks{};

sound::wwise::WwiseEmitter* CrankEmitterOf(goClient* client) {
    // The kind is checked before the downcast, since a client of another kind would make the
    // static_cast invalid. Null sends the callers down their do-nothing path.
    if (client == nullptr || client->Kind() != sound::wwise::kSoundClientEmitter) return nullptr;
    return static_cast<sound::wwise::WwiseEmitter*>(client);
}

void CrankPostSound(goClient* emitter, uint64_t hash) {
    // A hash of 0 means no sound is set in the parameters; it is dropped before the hook as well,
    // so a hook never receives 0.
    if (hash == 0) return;
    if (g_crankHooks.postSound != nullptr) return g_crankHooks.postSound(emitter, hash);
    if (auto* e = CrankEmitterOf(emitter)) e->PostEventByHash(hash, 0, 0);
}
void CrankProcessPending(goClient* emitter) {
    if (g_crankHooks.processPending != nullptr) return g_crankHooks.processPending(emitter);
    if (auto* e = CrankEmitterOf(emitter)) e->ProcessPendingEvents();
}
bool CrankIsPlaying(goClient* emitter, uint64_t hash) {
    if (g_crankHooks.isPlaying != nullptr) return g_crankHooks.isPlaying(emitter, hash);
    auto* e = CrankEmitterOf(emitter);
    return e != nullptr && e->IsEventPlayingByHash(hash);
}
void CrankSetSpeed(goClient* emitter, float speed) {
    if (g_crankHooks.setSpeed != nullptr) return g_crankHooks.setSpeed(emitter, speed);
    if (auto* e = CrankEmitterOf(emitter)) e->SetRTPCByName("speed", speed);
}

// A frame's share of the slot's effect in each view of its record: the rumble blender folds it
// while the crank keeps moving.
void CrankStartRumble(const dc::tForceFeedback* slot, float weight, int32_t mode, const char* label) {
    if (g_crankHooks.startRumble != nullptr) return g_crankHooks.startRumble(slot, weight, mode, label);
    if (slot != nullptr) (void)fxBlend_Contribute(slot, weight, slot->Priority, mode, label, false);
}

goGameObject* CrankObjectOf(const CrankAxis* c) {
    return c->creature != 0 ? TypedHandle_GetOwner(c->creature) : nullptr;
}

bool CrankLooping(const CrankAxis* c) {
    // Looping needs both an animation-driven crank and the hook. Otherwise the range ends are hard
    // stops.
    if ((c->parameters->CrankFlags & kFCrank_DriveAnimation) == 0 || g_crankHooks.animationLooping == nullptr)
        return false;
    goGameObject* object = CrankObjectOf(c);
    return object != nullptr && g_crankHooks.animationLooping(object);
}

float CrankMinimum(const dc::tCrankParameters* p) {
    // The range is held in percent while progress runs from 0 to 1, so a range start of 25 gives
    // 0.25.
    return p->CrankRangeStart * 0.01f;
}
float CrankMaximum(const dc::tCrankParameters* p) {
    return p->CrankRangeEnd * 0.01f;
}

/// Clamps with NaN going to the lower bound.
float CrankClampTo(float x, float lo, float hi) {
    if (!(x >= lo)) return lo;
    return x > hi ? hi : x;
}

float CrankDot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
}

Vec4 CrankNormalised(Vec4 v) {
    const float l2 = CrankDot3(v, v);
    // A near-zero vector is returned as it is, which avoids dividing by zero. Its dot with the
    // axis then stays tiny.
    if (!(l2 > 1e-30f)) return v;
    const float inv = 1.0f / std::sqrt(l2);
    return Vec4_Set(Vec4_GetX(v) * inv, Vec4_GetY(v) * inv, Vec4_GetZ(v) * inv, 0.0f);
}

void CrankSetAnimationProgress(CrankAxis* c, float value) {
    if (goGameObject* object = CrankObjectOf(c))
        anmClient_SetAnimationTime(object, value * anmClient_GetAnimationLength(object));
}

// A crank that drives its object's animation reads its progress back from the players, so an
// animation held or moved by others is where the crank is.
float CrankNextProgress(const CrankAxis* c, float objectStep) {
    float progress = 0.0f;
    goGameObject* object = nullptr;
    if ((c->parameters->CrankFlags & kFCrank_DriveAnimation) != 0 &&
        g_crankHooks.animationProgress != nullptr)
        object = CrankObjectOf(c);
    // The animation's own progress wins when the hook can supply it. If there is no flag, hook,
    // object or answer, the value is integrated: 0.4 at velocity 0.5 over a step of 0.1 becomes
    // 0.45.
    if (object != nullptr && g_crankHooks.animationProgress(object, &progress)) return progress;
    return c->value + c->velocity * objectStep;
}

void CrankDriveAnimationRate(const CrankAxis* c) {
    if (g_crankHooks.animationRate == nullptr) return;
    // Hundredths: a crank coming to rest does not leave its animation creeping on.
    const float hundredths = std::trunc(CrankClampTo(c->velocity * 100.0f, -1.0e6f, 1.0e6f));
    // A velocity of 0.256 becomes a rate of 0.25, and 0.004 becomes 0.
    if (goGameObject* object = CrankObjectOf(c)) g_crankHooks.animationRate(object, hundredths * 0.01f);
}

// The crank stops: no velocity, set-position mode ends or the stop is settled.
void CrankHalt(CrankAxis* c, bool held) {
    c->velocity = 0.0f;
    c->stop = 1;
    // A finished set-position move clears its own mode and both lock-sound flags and leaves early,
    // so it ends without asking for a lock sound.
    if ((c->flags & kCrankStateSetPosition) != 0) {
        c->flags &= ~(kCrankStateSetPosition | kCrankStateSetPositionStarted | kCrankStateSettled);
        c->soundFlags &= ~(kCrankSoundLockDue | kCrankSoundLockPlayed);
        c->targetStop = -1.0f;
        return;
    }
    if (!held) c->soundFlags |= kCrankSoundLockDue;
    // The first halt after a movement clears the played flag so that the lock sound may be posted
    // again. Later halts of the resting crank find it settled and leave the flag alone, which
    // keeps the sound from repeating each frame.
    if ((c->flags & kCrankStateSettled) == 0) {
        c->flags |= kCrankStateSettled;
        if ((c->flags & kCrankStateSilent) == 0) c->soundFlags &= ~kCrankSoundLockPlayed;
    }
    // Without the rewind flag the stop is forgotten here and ChooseMotion looks for a new one.
    // With it, the crank keeps the last stop it reached as the place to fall back to.
    if ((c->parameters->CrankFlags & kFCrank_RewindToReachedStop) == 0) c->targetStop = -1.0f;
}

// Whether t lies between a and b (the signs of t - a and t - b differ).
bool CrankBetween(float t, float a, float b) {
    // A difference of exactly 0 has a positive sign. Going from 0.4 to 0.6 crosses 0.5, and so
    // does arriving at 0.5 from above; arriving at it from below does not count until the value
    // has passed it.
    return std::signbit(t - a) != std::signbit(t - b);
}

} // namespace

void CrankController_InstallHooks(const CrankHooks* hooks) {
    // The table is copied, so the caller's struct need not outlive the call. Null clears every
    // hook.
    g_crankHooks = hooks != nullptr ? *hooks : CrankHooks{};
}

namespace CrankController {

int32_t PercentOf(float progress) {
    const float x = CrankClampTo(progress * 100.0f + 0.5f, 0.0f, 100.0f);
    int32_t p = static_cast<int32_t>(x);
    // Rounding alone would show 100 from 0.995 on. The value 100 is kept for a crank that is
    // really at its end, so 0.997 gives 99.
    if (p == 100 && !(progress >= 1.0f)) p = 99;
    return p;
}

int32_t ClickIndex(int32_t count, float progress) {
    if (count <= 0) return 0;
    const float n = static_cast<float>(count);
    // Truncation splits the progress into count equal parts: with count 4, a progress of 0.6 gives
    // 2. Full progress gives count itself, so reaching the end is a change of index too.
    return static_cast<int32_t>(CrankClampTo(n * progress, 0.0f, n));
}

// Needs the object handle to be set already, because the animation driver and the animation time
// are both looked up through it. With apply false the parameters and driver are set but the
// progress stays as it was.
void Init(CrankAxis* c, const dc::tCrankParameters* p, bool apply, float initialPercent) {
    c->parameters = p;
    if (p == nullptr) return;
    if ((p->CrankFlags & kFNoCreatureCollision) != 0) c->flags |= kCrankStateNoCreatureCollision;
    const uint64_t driverHash = c->secondAxis != 0 ? p->SecondAxisBlendDriver : p->BlendDriver;
    if (driverHash != 0 && c->animationDriver == nullptr && g_crankHooks.findDriver != nullptr) {
        if (goGameObject* object = CrankObjectOf(c))
            c->animationDriver = g_crankHooks.findDriver(object, driverHash);
    }
    // The argument is a percentage and wins when it is above 0; the start points in the parameters
    // are used as fractions. So 25 starts the crank at 0.25, and 0 falls back to the axis's own
    // start point.
    const float start = initialPercent > 0.0f ? initialPercent * 0.01f
                        : c->secondAxis != 0  ? p->SecondAxisCrankStartPoint
                                              : p->CrankStartPoint;
    if (!(start >= 0.0f) || !apply) return;
    // A start beyond the range of a progress would leave the clamp of the next update to mend it.
    const float value = std::min(start, 1.0f);
    // All three are set together so that the first step sees no movement: a committed value that
    // lagged behind would look like a crossing or a wrap.
    c->targetStop = c->committed = c->value = value;
    c->velocity = 0.0f;
    // The start is no crossing: a notch below it is not reported on the first update.
    c->lastPercent = static_cast<uint8_t>(PercentOf(value));
    if ((p->CrankFlags & kFCrank_DriveAnimation) != 0)
        CrankSetAnimationProgress(c, value);
    else
        ApplyValue(c, value);
}

// Passes the progress on to the animation side by two separate routes, the named driver found by
// Init and the blend hook. Either may be absent without affecting the other.
void ApplyValue(CrankAxis* c, float value) {
    if (c->animationDriver != nullptr) static_cast<anmNamedDriver*>(c->animationDriver)->value[0] = value;
    if (g_crankHooks.blendInput == nullptr) return;
    if (goSoldier* creature = c->creature != 0 ? TypedHandle_GetSoldier(c->creature) : nullptr)
        g_crankHooks.blendInput(creature, c->secondAxis, value);
}

Vec4 GetAxis(const CrankAxis* c) {
    const dc::tVector3& v =
        c->secondAxis != 0 ? c->parameters->SecondAxisPushVector : c->parameters->PushVector;
    return Vec4_Set(HalfToFloat(v.X.bits), HalfToFloat(v.Y.bits), HalfToFloat(v.Z.bits), 0.0f);
}

// Returns how far the push lies along the crank axis, from about -1 to 1 for a unit axis, or 0
// without a driver or below the threshold. It also sets the direction fields that Step clears at
// its start. A refused direction changes those fields but not the returned value.
float TestDirection(CrankAxis* c) {
    const dc::tCrankParameters* p = c->parameters;
    Vec4 axis = GetAxis(c);
    if ((p->CrankFlags & kFControlSpaceControls) == 0) {
        // Into the world by the crank object's rotation.
        if (goGameObject* object = CrankObjectOf(c)) {
            Mat44 world;
            object->transform.GetWorldMatrix(&world);
            world.r[3] = Vec4_Set(0, 0, 0, 1);
            axis = Mat44_Transform(axis, world);
        }
    }
    const Vec4 input = (c->flags & kCrankStatePullOnly) != 0 ? c->pull : Vec4_Add(c->input, c->pull);
    // The input is normalised first, so the threshold measures the angle of the push and not its
    // strength.
    const float d = CrankDot3(
        CrankNormalised(Vec4_Set(Vec4_GetX(input), Vec4_GetY(input), Vec4_GetZ(input), 0.0f)), axis);
    if (c->driver == nullptr || !(std::fabs(d) > p->CrankControlThreshold)) return 0.0f;
    Mat44 facingFrame;
    c->driver->gameObject->transform.GetWorldMatrix(&facingFrame);
    const Vec4 facing = Vec4_Scale(facingFrame.r[2], -1.0f);
    const bool twoDimensional = (p->CrankFlags & kFCrank_TwoDimensional) != 0;
    bool refused;
    if (d >= 0.0f) {
        // On a one-dimensional crank the driver must face along the axis to push forward and
        // against it to pull backward. A two-dimensional crank accepts any forward input and
        // refuses any backward one.
        refused = !twoDimensional && CrankDot3(axis, facing) <= 0.0f;
    } else {
        c->pullingBackward = 1;
        refused = twoDimensional || CrankDot3(axis, facing) > 0.0f;
    }
    (refused ? c->directionRefused : c->directionAccepted) = 1;
    if (!refused) c->direction[d >= 0.0f ? 0 : 1] = 1;
    return d;
}

// Returns the first stop in the list whose window holds the current value, or -1 when there is
// none, so the list order decides between overlapping windows.
float FindStop(const CrankAxis* c) {
    const dc::tCrankParameters* p = c->parameters;
    const float* stops = p->CrankStopList.Data();
    const uint32_t count = stops != nullptr ? p->CrankStopList.Count() : 0;
    const float w = p->CrankStopWindow;
    const float x = c->value;
    for (uint32_t i = 0; i < count; ++i) {
        const float s = stops[i];
        if (x >= s - w - 1e-5f && x <= s + w + 1e-5f) return s;
        // Covers a window that reaches back over the wrap. With a stop at 0 and a window of 0.05,
        // a value of 0.96 gives 1.0, the same stop one turn on, so the crank need not run back to
        // 0.
        if (x >= s - w + 0.99999f) return s + 1.0f;
    }
    return -1.0f;
}

// Picks the motion set and target for this step in order of priority: a set-position request, then
// a driver winding, then letting go. An inactive crank outside set-position mode chooses nothing,
// and Step then skips the motion, sounds and reports.
CrankMotion ChooseMotion(CrankAxis* c, bool held) {
    const dc::tCrankParameters* p = c->parameters;
    const uint16_t flags = p->CrankFlags;
    CrankMotion out{false, nullptr, -1.0f, false};
    if ((c->flags & kCrankStateSetPosition) != 0) {
        out.motion = &p->CrankSetEvent;
        out.target = c->targetStop;
        if ((c->flags & kCrankStateSetPositionStarted) == 0) {
            c->flags |= kCrankStateSetPositionStarted;
            c->velocity = 0.0f;
            c->setPositionStarted = 1;
        }
        if (!held) {
            out.chosen = true;
            return out;
        }
        // Taking hold of the crank cancels the set-position move, and the code goes on to the
        // ordinary choice in the same step.
        c->targetStop = -1.0f;
        c->flags &= ~(kCrankStateSetPosition | kCrankStateSetPositionStarted);
    }
    if (c->active == 0) return out;
    const float minimum = CrankMinimum(p);
    const float d = TestDirection(c);
    out.chosen = true;
    if (held || d > 0.0f) {
        out.motion = &p->CrankSetWind;
        if ((flags & kFCrank_RewindToReachedStop) != 0) {
            const float s = FindStop(c);
            out.target = s;
            // Remembers the latest stop wound past, which is where the crank returns once it is
            // let go.
            if (s >= minimum && s != c->targetStop) c->targetStop = s;
        }
        if (d > 0.0f)
            out.target = kCrankFloatMax;
        else if ((flags & kFCrank_BiDirectional) == 0 || d >= -0.0f)
            out.decelerate = true;
        else
            out.target = -kCrankFloatMax;
        return out;
    }
    if (c->targetStop < 0.0f) c->targetStop = FindStop(c);
    if (c->targetStop >= 0.0f) {
        out.motion = (flags & kFCrank_RewindToReachedStop) != 0 ? &p->CrankSetUnwind : &p->CrankSetWind;
        out.target = c->targetStop;
        // On a loop the shorter way round is taken. From 0.9 to a target of 0.1 the gap is 0.8, so
        // the target becomes 1.1 and the crank moves forward by 0.2.
        if (CrankLooping(c) && std::fabs(out.target - c->value) > 0.5f)
            out.target += out.target > c->value ? -1.0f : 1.0f;
    } else {
        out.motion = &p->CrankSetUnwind;
        out.target = minimum;
        out.decelerate =
            (flags & kFCrank_BiDirectional) != 0 || p->CrankSetUnwind.MaxSpeed == 0.0f || c->velocity > 0.0f;
    }
    c->pullingBackward = c->directionAccepted = c->directionRefused = 0;
    c->direction[0] = c->direction[1] = 0;
    TestDirection(c);
    return out;
}

// Sets the velocity for the next step and returns false when the crank should halt. The value
// itself is not changed here; Step applies the velocity when it next runs.
bool Integrate(CrankAxis* c, const dc::tCrankMotionSet& m, float t, bool held, bool decelerate, bool crossed,
               bool looping, float dt) {
    const dc::tCrankParameters* p = c->parameters;
    float v = c->velocity;
    if (decelerate) {
        // Braking pulls the speed toward 0 without passing it: 0.5 with a brake of 2 over 0.1
        // gives 0.3. The result is also capped at the motion's top speed.
        if (v > 0.0f)
            v = std::min(std::max(0.0f, v - dt * p->CrankBrake), m.MaxSpeed);
        else if (v < 0.0f)
            v = std::max(std::min(0.0f, v + dt * p->CrankBrake), -m.MaxSpeed);
        if (!(v == v)) v = 0.0f;
        c->velocity = v;
        return v != 0.0f;
    }
    const float diff = t - c->value;
    // An unheld crank has arrived once it crossed the target or is within 1e-5 of it. A held one
    // goes on, since its driver decides when it stops.
    if (!held && (crossed || std::fabs(diff) <= 1e-5f)) return false;
    const float limit = m.MaxSpeed * c->scale;
    if (diff > 0.0f && (looping || c->value < CrankMaximum(p))) {
        // A crank still running the other way has its speed cut to 1 at most before accelerating,
        // so a reversal does not have to work off a high speed first.
        v = std::min(std::max(v, -1.0f) + dt * m.Acceleration, limit);
    } else if (diff <= 0.0f && (looping || c->value > CrankMinimum(p))) {
        v = std::max(std::min(v, 1.0f) - dt * m.Acceleration, -limit);
    } else {
        return false;
    }
    // Paused (no main step): no overshoot correction, which would divide by it.
    if (dt > 0.0f && std::signbit(t - (c->value + dt * v)) != std::signbit(diff)) v = diff / dt;
    if (!std::isfinite(v)) v = 0.0f;
    c->velocity = v;
    return true;
}

int32_t FilterNotch(const dc::tCrankParameters* p, int32_t last, int32_t percent) {
    // The two ends are reported whether or not they are in the notch list, and they take the place
    // of any notch passed on the way.
    if (percent == 0 || percent == 100) return percent;
    const int8_t* notches = p->CrankProgressNotifications.Data();
    const uint32_t count = notches != nullptr ? p->CrankProgressNotifications.Count() : 0;
    int32_t crossed = -1;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t n = notches[i];
        if (n == percent) return percent;
        // The notch crossed nearest to the new percent stands for it.
        const bool between = percent > last ? (n > last && n < percent) : (n < last && n > percent);
        // Going from 20 to 40 over notches 25 and 35 reports 35 alone. The result stays -1 when no
        // notch was passed.
        if (between && (crossed < 0 || std::abs(percent - n) < std::abs(percent - crossed))) crossed = n;
    }
    return crossed;
}

void ReportPercent(CrankAxis* c) {
    int32_t p = PercentOf(c->value);
    if (p == c->lastPercent) return;
    const int32_t reported = FilterNotch(c->parameters, c->lastPercent, p);
    if (reported < 0) {
        // The percent is stored even when nothing is reported, so that the next call searches just
        // the stretch covered since this one.
        c->lastPercent = static_cast<uint8_t>(p);
        return;
    }
    p = reported;
    if ((c->flags & kCrankStateSilent) == 0) {
        // A crank nobody holds (hold flag, set position) reports for its own object.
        goGameObject* object = c->driver != nullptr ? c->driver->gameObject : CrankObjectOf(c);
        // The direction comes from the velocity at this moment. Step calls this after halting, so
        // a crank that has just stopped reports direction 0.
        const int32_t direction = c->velocity > 0.0f ? 1 : c->velocity < 0.0f ? -1 : 0;
        Event_PostForGameObject(kCrankProgressEvent, c->eventArgument, static_cast<uint32_t>(p),
                                static_cast<uint32_t>(direction), object);
    }
    c->lastPercent = static_cast<uint8_t>(p);
}

// Must run before Step renews the committed value, because clicks are found by comparing it with
// the current one.
void UpdateSounds(CrankAxis* c, const dc::tCrankMotionSet& m) {
    const dc::tCrankParameters* p = c->parameters;
    goClient* emitter = c->soundEmitter;
    if (m.MaxSpeed != 0.0f) {
        const float speed = std::fabs(c->velocity / m.MaxSpeed);
        CrankSetSpeed(emitter, std::isfinite(speed) ? speed : 0.0f);
    }
    uint64_t event = 0;
    int32_t count = 0;
    if (c->velocity < 0.0f) {
        event = p->CrankBackwardSound;
        count = p->CrankClickBCount;
    } else if (c->velocity > 0.0f) {
        event = p->CrankForwardSound;
        count = p->CrankClickFCount;
    }
    if (event == 0) {
        CrankProcessPending(emitter);
    } else if (count <= 0) {
        // Without a click count the sound is continuous and is posted again when it is no longer
        // playing.
        if (!CrankIsPlaying(emitter, event)) {
            CrankProcessPending(emitter);
            CrankPostSound(emitter, event);
        }
    } else if (ClickIndex(count, c->committed) != ClickIndex(count, c->value)) {
        CrankPostSound(emitter, event);
    }
    PostDueLockSound(c);
}

void PostDueLockSound(CrankAxis* c) {
    const dc::tCrankParameters* p = c->parameters;
    // The due flag asks for the sound and the played flag blocks it. A request repeated while the
    // crank rests therefore stays silent until the played flag is cleared.
    if (p == nullptr || (c->soundFlags & kCrankSoundLockDue) == 0 ||
        (c->soundFlags & kCrankSoundLockPlayed) != 0)
        return;
    const bool hasStops = p->CrankStopList.Data() != nullptr && p->CrankStopList.Count() != 0;
    CrankPostSound(c->soundEmitter, hasStops ? p->CoreCrankLockSound : p->CrankLockSound);
    c->soundFlags |= kCrankSoundLockPlayed;
}

void LetGoLocked(CrankAxis* c) {
    // Only a crank that locked: one set to its end or marked no-lock has no lock to sound.
    if (c->locked == 0) return;
    c->soundFlags |= kCrankSoundLockDue;
    PostDueLockSound(c);
}

void FlushSounds(CrankAxis* c) {
    CrankProcessPending(c->soundEmitter);
}

// Stores the movement since the last call, so the joint position must be passed once per frame for
// the delta to mean one frame's travel.
void TrackJoint(CrankAxis* c, Vec4 position) {
    c->delta = Vec4_Sub(position, c->lastJointPosition);
    c->lastJointPosition = position;
}

void BeginSetPosition(CrankAxis* c) {
    // Cleared before the report so that the event carries direction 0. The report needs the
    // parameters for its notch list, hence the test below.
    c->velocity = 0.0f;
    c->flags |= kCrankStateSetPositionRequested;
    if (c->parameters != nullptr && CrankObjectOf(c) != nullptr) ReportPercent(c);
}

void EndSetPosition(CrankAxis* c) {
    c->flags &= ~kCrankStateSetPositionRequested;
}

void Update(CrankAxis* c) {
    goSoldier* object = c->creature != 0 ? TypedHandle_GetSoldier(c->creature) : nullptr;
    const float objectStep = object != nullptr ? object->GetScaledDeltaTime() : FrameClock_TimeGroupStep(0);
    // Two clocks are used: the object's scaled step moves the progress, while the main step
    // accelerates and brakes. Without a soldier both are the main step.
    Step(c, objectStep, FrameClock_TimeGroupStep(0));
}

void Step(CrankAxis* c, float objectStep, float mainStep) {
    const dc::tCrankParameters* p = c->parameters;
    // A driver held by handle is resolved again: one that has gone no longer holds the crank.
    if (c->driverHandle != 0) c->driver = static_cast<goSoldier*>(TypedHandle_Resolve(c->driverHandle));
    // These fields describe a single step. They are cleared before the parameter test, so a crank
    // without parameters shows no old results.
    c->setPositionStarted = c->directionAccepted = c->directionRefused = c->pullingBackward = 0;
    c->direction[0] = c->direction[1] = 0;
    if (p != nullptr) {
        const uint16_t flags = p->CrankFlags;
        const float minimum = CrankMinimum(p);
        const float maximum = CrankMaximum(p);
        c->soundFlags &= kCrankSoundKept | kCrankSoundLockPlayed;
        // Uses the velocity from the previous step, before a new one is chosen. The clamp keeps
        // the progress within 0 to 1 whatever the animation reports.
        c->value = CrankClampTo(CrankNextProgress(c, objectStep), 0.0f, 1.0f);
        const bool held =
            (c->flags & kCrankStatePullOnly) != 0 ? c->hold != 0 : (c->driver != nullptr || c->hold != 0);
        if (c->value != c->committed) c->flags &= ~kCrankStateSettled;
        ApplyValue(c, c->value);
        const CrankMotion choice = ChooseMotion(c, held);
        if (choice.chosen && choice.motion != nullptr) {
            const dc::tCrankMotionSet& m = *choice.motion;
            const float t = choice.target;
            const float v = c->velocity;
            // Moving one way while the value has gone the other means the progress wrapped;
            // otherwise this is the end of the range. Running forward from 0.98 to 0.02 sets
            // forwardStop.
            const bool backwardStop = v < 0.0f && (c->value > c->committed || c->value <= minimum);
            const bool forwardStop = v > 0.0f && (c->value < c->committed || c->value >= maximum);
            const bool atLimit = backwardStop || forwardStop;
            const bool looping = CrankLooping(c);
            bool crossed = false;
            if (!atLimit)
                crossed = CrankBetween(t, c->committed, c->value);
            else if (looping)
                crossed = CrankBetween(t, c->committed, c->value + (forwardStop ? 1.0f : -1.0f));
            bool halt;
            // A negative top speed means an instant move: the value goes straight to the target,
            // capped at the range's end, and the crank halts in the same step.
            if (m.MaxSpeed < 0.0f) {
                if (t >= minimum) {
                    const float at = std::min(t, maximum);
                    c->value = CrankClampTo(at, 0.0f, 1.0f);
                    if ((flags & kFCrank_DriveAnimation) != 0)
                        CrankSetAnimationProgress(c, c->value);
                    else
                        ApplyValue(c, c->value);
                }
                c->flags &= ~kCrankStateSettled;
                halt = true;
            } else {
                // At a hard limit the velocity is not integrated at all; the crank halts straight
                // away.
                halt = (atLimit && !looping) ||
                       !Integrate(c, m, t, held, choice.decelerate, crossed, looping, mainStep);
            }
            if (halt) CrankHalt(c, held);
            // Reaching the end locks once: clearing the played flag on every update at the end
            // would post the lock sound each frame.
            if (c->value >= 1.0f && c->committed < 1.0f && (flags & kFCrank_NoLock) == 0) {
                if ((c->flags & kCrankStateSetPosition) == 0) c->locked = 1;
                c->soundFlags &= ~kCrankSoundLockPlayed;
                c->velocity = 0.0f;
            }
            if (c->value >= 1.0f) c->flags &= ~kCrankStateNotAtEnd;
            // Tested after the halt, so a crank that stopped in this step no longer feeds the
            // rumble.
            if (p->ForceFeedback != nullptr && c->velocity != 0.0f &&
                (held || (c->flags & kCrankStateRumbleUnheld) != 0 ||
                 (flags & kFOnlyForceFeedbackWhenAttached) == 0))
                CrankStartRumble(p->ForceFeedback, 1.0f, kCrankRumbleMode, "Crank Haptic");
            if ((flags & kFCrank_DriveAnimation) != 0) CrankDriveAnimationRate(c);
            ReportPercent(c);
            UpdateSounds(c, m);
        }
        // Comes after the crossing tests, reports and sounds, which all need the previous value.
        // It is clamped to the crank's own range: with a range end of 80, a value of 0.83 is
        // committed as 0.8.
        c->committed = std::max(minimum, std::min(maximum, c->value));
    }
    // Pull, speed scale and hold last for one step, so whoever supplies them must do so again
    // before the next.
    c->pull = Vec4_Zero();
    c->scale = 1.0f;
    c->hold = 0;
}

} // namespace CrankController

// Resets the motion state for a new object but leaves the state flags, parameters and animation
// driver alone. Init should follow, since it finds the object through the handle set here.
void CrankController_Bind(CrankAxis* axis, TypedHandle object, uint16_t) {
    axis->creature = object;
    axis->value = axis->committed = axis->velocity = 0.0f;
    axis->targetStop = -1.0f;
    axis->soundFlags = 0;
    axis->lastPercent = 0;
    axis->pull = Vec4_Zero();
    axis->scale = 1.0f;
    axis->hold = 0;
}

void CrankController_InstallIntoObjects() {
    // Starts from the hooks already installed, so those of other systems survive when the whole
    // table is put back.
    goObjectSeamHooks hooks = goObjectSeams_Installed();
    hooks.crankBind = &CrankController_Bind;
    hooks.crankInit = [](CrankAxis* axis, const dc::tCrankParameters* parameters, float start) {
        // The start value is passed as a percentage and applied at once.
        CrankController::Init(axis, parameters, true, start);
    };
    hooks.crankUpdate = [](CrankAxis* axis) { CrankController::Update(axis); };
    hooks.crankSetValue = [](CrankAxis* axis, goSoldier*) { CrankController::ApplyValue(axis, axis->value); };
    hooks.crankLetGoLocked = &CrankController::LetGoLocked;
    goObjectSeams_Install(&hooks);
}
