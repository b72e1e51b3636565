/*
 * Merges rumble from two sources into one level per motor and frame: blender states played through
 * an attack, decay, sustain and release envelope, and script levels gathered in an accumulator
 * together with the fading tails of stopped nodes. Rumble_Install registers the playback with the
 * blender and sets the services. Nodes raise the accumulator during the frame; Rumble_FrameUpdate
 * then refreshes the blender, mixes and ages the tails, clears the accumulator and hands the
 * larger value per motor to the pad. All of this state is in plain globals without locks, which is
 * why it belongs to one thread.
 */
#include "script/rumble/rumble.h"

#include "anim/anm_skeleton.h"
#include "core/system/assert.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "platform/input/hw_pad.h"
#include "platform/input/pad_input_state.h"
#include "platform/time/frame_clock.h"
#include "script/script_support.h"

#include <cmath>
#include <numbers>

namespace {

// Any entry may be null, so each is tested before it is called.
RumbleServices g_services{};

// What the nodes raised since the last Rumble_MixTails, which empties it.
struct Accumulator {
    uint8_t smallLevel;
    uint8_t largeLevel;
    bool rumbleActive;
};
Accumulator g_accumulator{};
// A slot is free exactly when its record's Motor is 0; the other fields do not count for that.
RumbleTailSlot g_tails[kRumbleTailCount]{};
bool g_lastFrameActive = false;
RumbleLevels g_lastControls{};

// Also the lower bound of the fade time, so that neither is ever a divisor of 0.
constexpr float kMinPeriod = 0.01f;

// A level of 0..255 from a float; NaN is 0.
uint32_t ToLevel(float value) {
    if (!(value > 0.0f)) return 0;
    // Clamped before the cast, since converting a float outside the integer's range is undefined.
    if (value >= 255.0f) return 255;
    return static_cast<uint32_t>(value);
}

float Ease(float k, float u) {
    return (std::exp(k * u) - 1.0f) / (std::exp(k) - 1.0f);
}

float Wrap(float phase, float period) {
    if (phase > period) phase -= std::floor(phase / period) * period;
    return phase;
}

// Levels combine by maximum, not by sum, so the order of the callers does not matter. A level of 0
// still marks the frame as active.
void RaiseLevels(uint8_t motor, uint8_t level) {
    g_accumulator.rumbleActive = true;
    if ((motor & kEMSmall) != 0 && level > g_accumulator.smallLevel) g_accumulator.smallLevel = level;
    if ((motor & kEMLarge) != 0 && level > g_accumulator.largeLevel) g_accumulator.largeLevel = level;
}

// The camera's position during the blender's update: asked of the service by the first state
// that needs it and kept for the others (the camera does not move within the update).
struct FrameCamera {
    // Kept apart from known, so that a failed answer is remembered too and the service is not
    // asked again in the same update.
    bool asked = false;
    bool known = false;
    float position[3] = {};
};
// Set only while Rumble_FrameUpdate runs the blender, and points at a local there.
FrameCamera* g_frameCamera = nullptr;

// The camera's position (the frame's, or asked into `scratch` outside a frame step); null when
// there is none.
const float* CameraPosition(float scratch[3]) {
    FrameCamera* frame = g_frameCamera;
    if (frame == nullptr)
        return g_services.cameraPosition != nullptr && g_services.cameraPosition(scratch) ? scratch : nullptr;
    if (!frame->asked) {
        frame->asked = true;
        frame->known = g_services.cameraPosition != nullptr && g_services.cameraPosition(frame->position);
    }
    return frame->known ? frame->position : nullptr;
}

// Rumble_FrameUpdate compares the installed playback with this function's address to choose the
// inlined fold, so the two must do the same work.
void PlaybackFromBlender(fxRumbleState* state) {
    fxRumbleState_Play(state, FrameStep);
}

// A request's object is the blend's source when the record weighs by distance: its place now,
// and the record's joint of its skeleton (-1: its origin, also for a joint it lacks).
void SourceFromBlender(fxRumbleState* state) {
    const auto* p = static_cast<const dc::tForceFeedback*>(state->GetParams());
    goGameObject* object = state->refs.gameObject;
    // The negated comparisons also turn away NaN bounds. Without a source the state plays at full
    // scale.
    if (p == nullptr || object == nullptr || !(p->Inner >= 0.0f) || !(p->Outer >= 0.0f)) return;
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    float position[4];
    // Row 3 of the world matrix is its translation.
    Vec4_Store(world.r[3], position);
    int16_t joint = -1;
    if (p->Joint != 0 && object->skeleton != nullptr) {
        const int32_t found = object->skeleton->FindJointByHash(p->Joint);
        // The state keeps the joint as 16 bits; an index that does not fit falls back to the
        // origin instead of wrapping to another joint.
        if (found >= 0 && found <= INT16_MAX) joint = static_cast<int16_t>(found);
    }
    // The id is kept rather than the pointer, since the object may go while the state still plays.
    fxRumbleState_SetSource(state, GameObjectId_Of(object), joint, position);
}

float Distance(const float a[3], const float b[3]) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

bool Rumble_ObjectSourcePosition(uint64_t objectId, int16_t joint, float out[3]) {
    goGameObject* object = objectId != 0 ? GameObjectId_Resolve(objectId) : nullptr;
    if (object == nullptr) return false;
    Mat44 world;
    anmSkeleton* skeleton = object->skeleton;
    // The index is checked on each call, because it is kept across frames while the object and its
    // skeleton are looked up anew.
    if (joint >= 0 && skeleton != nullptr && joint < skeleton->jointCount)
        skeleton->GetJointWorldMatrix(&world, joint);
    else
        object->transform.GetWorldMatrix(&world);
    float position[4];
    Vec4_Store(world.r[3], position);
    for (int i = 0; i < 3; ++i) out[i] = position[i];
    return true;
}

void Rumble_Install(const RumbleServices* services) {
    // Copied, so the caller's table may go after the call; null clears every service.
    g_services = services != nullptr ? *services : RumbleServices{};
    fxRumble_SetPlayback(&PlaybackFromBlender);
    fxRumble_SetConstruction(&SourceFromBlender);
}

// x is the fraction of a cycle, 0 up to 1, as Rumble_CycleFraction gives it.
float Rumble_EvalWaveform(uint8_t kind, float x) {
    switch (kind) {
    case kZero:
        return 0.0f;
    case kOne:
        return 1.0f;
    case kSine:
        // The sine is moved up and halved to stay within 0..1: it starts at 0.5, peaks at x = 0.25
        // and reaches 0 at x = 0.75.
        return (std::sin(2.0f * std::numbers::pi_v<float> * x) + 1.0f) * 0.5f;
    case kSquare:
        return x < 0.5f ? 1.0f : 0.0f;
    case kTriangle:
        return x < 0.5f ? 2.0f * x : 2.0f * (1.0f - x);
    case kSawtooth:
        return x;
    case kReverseSaw:
        return 1.0f - x;
    default:
        return 0.0f;
    }
}

float Rumble_EvalPattern(uint8_t kind, float x) {
    switch (kind) {
    case kWPFlat:
        return 1.0f;
    case kWPSine:
        // Half a sine wave, so it is 0 at both ends and 1 in the middle, unlike kSine.
        return std::sin(std::numbers::pi_v<float> * x);
    case kWPRampUp:
        return x;
    case kWPRampDown:
        return 1.0f - x;
    case kWPTriangle:
        return 1.0f - 2.0f * std::fabs(x - 0.5f);
    case kWPEaseIn:
        return Ease(4.0f, x);
    case kWPEaseOut:
        return Ease(-4.0f, x);
    case kWPEaseInOut:
        // Two half-size eases joined at the middle: x = 0.25 gives about 0.06, x = 0.75 about
        // 0.94, and both halves meet at 0.5.
        return x < 0.5f ? 0.5f * Ease(4.0f, 2.0f * x) : 0.5f + 0.5f * Ease(-4.0f, 2.0f * x - 1.0f);
    default:
        return 0.0f;
    }
}

fxRumbleOutput Rumble_LerpOutput(const fxRumbleOutput& a, const fxRumbleOutput& b, float t) {
    fxRumbleOutput out;
    fxRumbleOutput::Blend(&out, a, b, t);
    return out;
}

fxRumbleOutput Rumble_ScaleOutput(const fxRumbleOutput& a, float t) {
    fxRumbleOutput out;
    fxRumbleOutput::Finish(&out, a, t);
    return out;
}

namespace {

// The weight of a source in a range the caller has checked (both ends >= 0).
float RangeWeight(float inner, float outer, float distance) {
    // Testing the outer end first also settles equal ends: the division below is reached only when
    // distance lies strictly between them. With inner 2 and outer 10, a distance of 4 weighs 6 / 8
    // = 0.75.
    if (distance >= outer) return 0.0f;
    if (distance <= inner) return 1.0f;
    return (outer - distance) / (outer - inner);
}

} // namespace

float Camera_DistanceWeight(float inner, float outer, bool hasSource, float distance) {
    // Written as negations so that a NaN bound counts as no attenuation.
    if (!(inner >= 0.0f) || !(outer >= 0.0f) || !hasSource) return 1.0f;
    return RangeWeight(inner, outer, distance);
}

void fxRumbleState_SetSource(fxRumbleState* state, uint64_t objectId, int16_t joint,
                             const float position[3]) {
    state->gameObject = objectId;
    state->joint = joint;
    for (int i = 0; i < 3; ++i) state->position[i] = position[i];
    // A nonzero fourth component marks the position as set; the playback then treats the state as
    // having a source even when its object id is 0.
    state->position[3] = 1.0f;
}

namespace {

// The playback's body, inline both in fxRumbleState_Play and in the frame step's fold;
// camera() gives the camera's position (null: none) and is asked only by a state that weighs
// by distance from a source.
template <class Camera>
[[gnu::always_inline]] inline void Play(fxRumbleState* state, float dt, Camera&& camera) {
    // GetParams' rule, read in place (once a state and frame).
    const dc::tForceFeedback* p = state->own != 0 ? &state->ownParams
                                  : state->refs.record != nullptr
                                      ? static_cast<const dc::tForceFeedback*>(state->refs.record)
                                      : nullptr;
    if (p == nullptr) return;
    state->time += dt;
    float& time = state->time;
    // Reaching a positive Duration forces the release from any phase, held or not. With a Duration
    // of 0 the sustain lasts for as long as the state is held.
    if (p->Duration > 0.0f && time >= p->Duration) state->phase = kRumbleRelease;
    float v = 0.0f;
    switch (state->phase) {
    case kRumbleAttack:
        // An Attack of 0 is passed at once for any time from 0 on, so the division is not reached.
        // The phases fall through, so one long step can cross several of them in a single call.
        if (!(time >= p->Attack)) {
            v = time / p->Attack;
            break;
        }
        state->phase = kRumbleDecay;
        [[fallthrough]];
    case kRumbleDecay:
        if (!(time >= p->Attack + p->Decay)) {
            // Runs from 1 down to Sustain: with Attack 0.1, Decay 0.2 and Sustain 0.5, time 0.2 is
            // halfway and gives 0.75.
            v = 1.0f + (time - p->Attack) / p->Decay * (p->Sustain - 1.0f);
            break;
        }
        state->phase = kRumbleSustain;
        [[fallthrough]];
    case kRumbleSustain:
        if (state->IsHeld()) {
            v = p->Sustain;
            break;
        }
        // The release is measured from Duration, so a state let go early has its clock moved
        // there; otherwise the release would start partway or not yet.
        time = p->Duration;
        state->phase = kRumbleRelease;
        [[fallthrough]];
    case kRumbleRelease:
        // Also when it interrupts the attack or decay, the release starts from the sustain level.
        if (!(time >= p->Duration + p->Release)) {
            // With Duration 1, Release 0.5 and Sustain 0.8, time 1.25 gives 0.8 - 0.5 * 0.8 = 0.4.
            v = p->Sustain - (time - p->Duration) / p->Release * p->Sustain;
            break;
        }
        state->phase = kRumbleFinished;
        [[fallthrough]];
    case kRumbleFinished:
        state->held = 0;
        v = 0.0f;
        break;
    default:
        v = 0.0f;
        break;
    }
    // The envelope scales the amplitude but not the bias: a waveform value of 1, v = 0.5,
    // amplitude 200 and bias 20 give 120. Both motors share the clock and the envelope, and differ
    // in phase, frequency, waveform, amplitude and bias.
    const auto motor = [&](float phase, float frequency, uint8_t waveform, float amplitude, float bias) {
        const float h = (time + phase) * frequency;
        return ToLevel(Rumble_EvalWaveform(waveform, Rumble_CycleFraction(h)) * (v * amplitude) + bias);
    };
    state->output.small = motor(p->SMPhase, p->SMFrequency, p->SMWaveform, p->SMAmplitude, p->SMBias);
    state->output.large = motor(p->LMPhase, p->LMFrequency, p->LMWaveform, p->LMAmplitude, p->LMBias);

    // The distance weight, from the source's current position while it exists.
    const bool hasSource = state->gameObject != 0 || state->position[3] != 0.0f;
    float distance = 0.0f;
    const float* at = nullptr;
    // Read once: the stores to the position below may alias the state's own copy of the record.
    const float inner = p->Inner, outer = p->Outer;
    // The camera is asked last, so a state without a source or with a negative bound costs no
    // query.
    if (hasSource && inner >= 0.0f && outer >= 0.0f && (at = camera()) != nullptr) {
        float source[3];
        // When the object is gone, the last stored position stays in use and the rumble keeps
        // fading with distance from there.
        if (state->gameObject != 0 && g_services.sourcePosition != nullptr &&
            g_services.sourcePosition(state->gameObject, state->joint, source))
            for (int i = 0; i < 3; ++i) state->position[i] = source[i];
        distance = Distance(at, state->position);
        state->scale = RangeWeight(inner, outer, distance);
    } else {
        state->scale = 1.0f;
    }
}

} // namespace

// The route for callers outside the inlined fold. Within a frame step it still shares the frame's
// camera answer; elsewhere the camera is asked into the local buffer.
void fxRumbleState_Play(fxRumbleState* state, float dt) {
    float scratch[3];
    Play(state, dt, [&scratch] { return CameraPosition(scratch); });
}

namespace {

// The blender's refreshing fold with this file's playback inline (the frame step takes it
// while that is the playback installed). What is the same for every state of the frame (the
// pass, the step, the camera once asked) is held here, in registers across the walk.
struct PlayInFold : fxBlenderPrimComplex<fxRumbleState, fxRumbleOutput> {
    uint64_t pass = 0;
    float dt = 0.0f;
    FrameCamera* frame = nullptr; // where the camera's position is kept once asked
    const float* camera = nullptr;
    bool asked = false;

    int32_t Visit(fxBlender&, fxBlendEntry* e) {
        blender::State* state = e->state;
        // A state may be reached more than once in a pass; the stamp lets it age only the first
        // time, or its envelope would run too fast.
        if (state == nullptr || state->refreshPass == pass) return 0;
        state->refreshPass = pass;
        Play(static_cast<fxRumbleState*>(state), dt, [this] {
            if (!asked) {
                asked = true;
                // The answer also goes into the shared frame record, so a call of CameraPosition
                // during the same update finds it and does not ask again.
                frame->asked = true;
                frame->known =
                    g_services.cameraPosition != nullptr && g_services.cameraPosition(frame->position);
                camera = frame->known ? frame->position : nullptr;
            }
            return camera;
        });
        return 1;
    }
};

} // namespace

void Rumble_AddLevel(uint8_t motorMask, float level) {
    // Scaled to 255 and truncated, so 0.5 becomes 127.
    RaiseLevels(motorMask, static_cast<uint8_t>(ToLevel(level * 255.0f)));
}

void Rumble_AddRawLevels(uint8_t small, uint8_t large) {
    // Set even for two zero levels, so the call counts as activity for Rumble_WasActive.
    g_accumulator.rumbleActive = true;
    if (small > g_accumulator.smallLevel) g_accumulator.smallLevel = small;
    if (large > g_accumulator.largeLevel) g_accumulator.largeLevel = large;
}

float Rumble_Period(const ActionRumble& record) {
    return record.PatternCycleTime > kMinPeriod ? record.PatternCycleTime : kMinPeriod;
}

namespace {

uint8_t PatternLevel(const ActionRumble& record, float period, float elapsed, float phase, float duration,
                     float fade) {
    // Without a window the envelope has run its course.
    if (!(duration > 0.0f)) return 0;
    const float envelope = Rumble_EvalPattern(record.EnvelopeType, elapsed / duration);
    const float pattern = Rumble_EvalPattern(record.PatternType, phase / period);
    // For example, a pattern of 0.5, envelope 1, fade 0.8 and Amplitude 0.5 give 0.2 * 255 = 51.
    return static_cast<uint8_t>(ToLevel(pattern * envelope * fade * record.Amplitude * 255.0f));
}

// A busy tail's step (the slot's record has a motor).
uint8_t StepBusyTail(int32_t index, float dt) {
    RumbleTailSlot& slot = g_tails[index];
    const ActionRumble& r = slot.record;
    const float period = Rumble_Period(r);
    slot.phase = Wrap(slot.phase + dt, period);
    slot.elapsed += dt;
    // Without a ForceDuration the tail fades from its first step; with one it plays on at full
    // strength until that time is over.
    const bool fading = r.ForceDuration == 0.0f || slot.elapsed >= slot.duration;
    float fade = 1.0f;
    if (slot.fadeRemaining > 0.0f && fading) {
        // The fade is taken after the step: FadeOutTime 0.5 with 0.5 left and a dt of 0.1 leaves
        // 0.4 and a factor of 0.8.
        slot.fadeRemaining = std::fmax(slot.fadeRemaining - dt, 0.0f);
        fade = slot.fadeRemaining / (r.FadeOutTime > kMinPeriod ? r.FadeOutTime : kMinPeriod);
    }
    // Must come before the slot is cleared: r refers into the slot, and clearing sets its
    // amplitude and duration to 0.
    const uint8_t level = PatternLevel(r, period, slot.elapsed, slot.phase, slot.duration, fade);
    // A fade that is no longer positive (0, negative or NaN) has run out.
    if (!(slot.fadeRemaining > 0.0f) && fading) Rumble_ClearTail(index);
    return level;
}

} // namespace

uint8_t Rumble_PatternLevel(const ActionRumble& record, float elapsed, float phase, float duration,
                            float fade) {
    return PatternLevel(record, Rumble_Period(record), elapsed, phase, duration, fade);
}

void Rumble_AddPatternLevel(const ActionRumble& record, float elapsed, float phase, float duration,
                            float fade) {
    RaiseLevels(record.Motor, Rumble_PatternLevel(record, elapsed, phase, duration, fade));
}

bool Rumble_StartTail(const ActionRumble& record, float elapsed, float phase, float duration) {
    if (record.Motor == 0) return false; // nothing to keep
    for (RumbleTailSlot& slot : g_tails) {
        // Motor doubles as the busy mark, which is why a record without a motor is turned away
        // above.
        if (slot.record.Motor != 0) continue;
        slot.record = record;
        slot.elapsed = elapsed;
        slot.phase = phase;
        slot.duration = duration;
        // The elapsed time and phase carry over, so the pattern goes on where the node left it;
        // only the fade starts anew.
        slot.fadeRemaining = record.FadeOutTime;
        return true;
    }
    return false;
}

void Rumble_ClearTail(int32_t index) {
    if (index < 0 || index >= kRumbleTailCount) return;
    RumbleTailSlot& slot = g_tails[index];
    // This is what frees the slot.
    slot.record.Motor = 0;
    slot.record.Amplitude = 0.0f;
    slot.elapsed = slot.phase = slot.duration = slot.fadeRemaining = 0.0f;
}

const RumbleTailSlot& Rumble_Tail(int32_t index) {
    // The count is a power of two, so the mask wraps an index instead of rejecting it: 9 reads
    // slot 1.
    return g_tails[index & (kRumbleTailCount - 1)];
}

bool Rumble_TailBusy(int32_t index) {
    return index >= 0 && index < kRumbleTailCount && g_tails[index].record.Motor != 0;
}

uint8_t Rumble_StepTail(int32_t index, float dt) {
    return Rumble_TailBusy(index) ? StepBusyTail(index, dt) : 0;
}

RumbleLevels Rumble_MixTails() {
    const float dt = FrameClock_TimeGroupStep(0);
    RumbleLevels out{g_accumulator.smallLevel, g_accumulator.largeLevel};
    bool active = g_accumulator.rumbleActive;
    for (int32_t i = 0; i < kRumbleTailCount; ++i) {
        // Read before the step, since the step may free the slot and set its Motor to 0 while its
        // last level still has to be mixed in.
        const uint8_t motor = g_tails[i].record.Motor;
        if (motor == 0) continue; // not busy
        const uint8_t level = StepBusyTail(i, dt);
        // A busy tail counts as activity even when its level is 0.
        active = true;
        if ((motor & kEMSmall) != 0 && level > out.small) out.small = level;
        if ((motor & kEMLarge) != 0 && level > out.large) out.large = level;
    }
    g_lastFrameActive = active;
    g_accumulator = Accumulator{};
    return out;
}

void Rumble_FrameUpdate() {
    TB_ASSERT(ScriptNodes_OnMainThread(), "the rumble frame step runs on the main thread");
    fxRumbleOutput blended{};
    if (fxRumble* rumble = fxRumble_Get()) {
        rumble->output = {};
        FrameCamera camera;
        g_frameCamera = &camera;
        // Both branches play each state alike; this one avoids a call through the pointer per
        // state, and is right only while this playback is the one installed.
        if (fx_rumble_detail::playback == &PlaybackFromBlender)
            (void)rumble->UpdateRefreshingInFoldWith(false, [rumble, &camera] {
                PlayInFold fold;
                fold.pass = rumble->refreshPass;
                fold.dt = FrameStep;
                fold.frame = &camera;
                fxBlender_FoldWalk<fxRumbleOutput, PlayInFold, true>(*rumble, &rumble->output, fold);
            });
        else
            (void)rumble->UpdateRefreshingInFold(false);
        // The camera record is a local of this block, so the pointer must not outlive it.
        g_frameCamera = nullptr;
        blended = rumble->output;
    }
    // Runs whether or not the camera blender does, so tails keep ageing and the accumulator is
    // emptied even in frames that send nothing to the motors.
    const RumbleLevels mixed = Rumble_MixTails();
    RumbleLevels controls{};
    if (g_services.cameraBlenderRunning != nullptr && g_services.cameraBlenderRunning()) {
        // The maximum is taken in 32 bits and clamped before it is narrowed; a level of 300 would
        // otherwise become 44.
        const uint32_t small = blended.small > mixed.small ? blended.small : mixed.small;
        const uint32_t large = blended.large > mixed.large ? blended.large : mixed.large;
        controls = RumbleLevels{static_cast<uint8_t>(small > 255 ? 255 : small),
                                static_cast<uint8_t>(large > 255 ? 255 : large)};
    }
    g_lastControls = controls;
    // The controls are written every frame, zeros included, so the motors stop once nothing
    // rumbles.
    if (PadInputState* pad = PadInput_Player(0)) {
        pad->SetVirtualControl(kPadSmallMotor, controls.small);
        pad->SetVirtualControl(kPadLargeMotor, controls.large);
        pad->ApplyVibration();
    }
}

void Rumble_Reset() {
    // The installed services and blender callbacks are kept.
    for (int32_t i = 0; i < kRumbleTailCount; ++i) Rumble_ClearTail(i);
    g_accumulator = Accumulator{};
    g_lastFrameActive = false;
    g_lastControls = RumbleLevels{};
}

bool Rumble_WasActive() {
    return g_lastFrameActive;
}

RumbleLevels Rumble_LastControls() {
    return g_lastControls;
}

void SCR_Rumble::OnFirstStart(goSoldier*) {
    // Copied, so the node and any tail it leaves do not depend on the record staying in memory.
    definition = ActionRecord_As<ActionRumble>(Definition());
    phase = 0.0f;
    elapsed = 0.0f;
    if (definition.ForceDuration > 0.0f) {
        duration = definition.ForceDuration;
    } else {
        const ScriptMove* move = Params().move;
        const float clip = move != nullptr ? ScriptClock_GetClipDuration(move->clock) : 0.0f;
        const float rate = move != nullptr ? ScriptClock_GetRate(move->clock) : 1.0f;
        // The window is a fraction of the clip, turned into play time: On 0.25, Off 0.75, a clip
        // of 2 and a rate of 0.5 give 2. The rate's lower bound avoids a division by 0. Without a
        // move the clip is 0, so the duration is 0 and the node stays silent.
        duration = (Off() - On()) * clip / (rate > 0.01f ? rate : 0.01f);
    }
}

void SCR_Rumble::OnExecute(goSoldier*) {
    const float dt = FrameClock_TimeGroupStep(0);
    phase += dt;
    elapsed += dt;
    phase = Wrap(phase, Rumble_Period(definition));
    // The fade is 1 while the node runs; fading is left to the tail.
    Rumble_AddPatternLevel(definition, elapsed, phase, duration, 1.0f);
}

void SCR_Rumble::OnStop(goSoldier*) {
    // Without a fade time the rumble ends with the node. With one, a full set of tails drops it
    // just as abruptly.
    if (definition.FadeOutTime > 0.0f) (void)Rumble_StartTail(definition, elapsed, phase, duration);
}
