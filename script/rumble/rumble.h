// Pad rumble: the envelope playback of the rumble blender's states, the per-frame accumulator
// that SCR_Rumble nodes raise, the 8 tails that keep a stopped node's rumble fading, and the
// frame step that merges them by maximum per motor and hands the pair to the pad.
//
//   RumbleServices services{};                   // the camera's, installed by the game
//   Rumble_Install(&services);
//   Rumble_AddLevel(kEMSmall, 0.5f);             // a node this frame
//   Rumble_FrameUpdate();                        // once a frame, main thread
//
// Blends age by the real frame step, nodes and tails by time group 0's (time-scaled) step.
// Main thread only.
#pragma once

#include "render/fx/kinds/fx_rumble.h"
#include "script/script_node.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

/// `eMotor`.
inline constexpr uint8_t kEMSmall = 1;
inline constexpr uint8_t kEMLarge = 2;

/// `eWaveforms`.
enum eWaveforms : uint8_t {
    kZero = 0,
    kOne = 1,
    kSine = 2,
    kSquare = 3,
    kTriangle = 4,
    kSawtooth = 5,
    kReverseSaw = 6,
};

/// `eWavePattern`.
enum eWavePattern : uint8_t {
    kWPFlat = 0,
    kWPSine = 1,
    kWPRampUp = 2,
    kWPRampDown = 3,
    kWPTriangle = 4,
    kWPEaseIn = 5,
    kWPEaseOut = 6,
    kWPEaseInOut = 7,
};

/// The definition record of SCR_Rumble.
struct ActionRumble {
    ActionScript head;
    uint8_t Motor;
    float Amplitude;
    float FadeOutTime;
    float ForceDuration;
    uint8_t PatternType;
    float PatternCycleTime;
    uint8_t EnvelopeType;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ActionRumble, Motor) == 24 && offsetof(ActionRumble, Amplitude) == 28 &&
              offsetof(ActionRumble, FadeOutTime) == 32 && offsetof(ActionRumble, ForceDuration) == 36 &&
              offsetof(ActionRumble, PatternType) == 40 && offsetof(ActionRumble, PatternCycleTime) == 44 &&
              offsetof(ActionRumble, EnvelopeType) == 48 && sizeof(ActionRumble) == 56);
#pragma GCC diagnostic pop

/// What the rumble asks of its neighbours (null entries: no camera blender running, no camera).
struct RumbleServices {
    /// The camera blender runs (its state 3); the motor controls are set only then.
    bool (*cameraBlenderRunning)();
    /// The camera's world position; false when there is none.
    bool (*cameraPosition)(float out[3]);
    /// The world position of an object's joint (-1: its origin); false when the object is gone.
    bool (*sourcePosition)(uint64_t objectId, int16_t joint, float out[3]);
};
/// The game's source position: the joint's world position in the object's skeleton (-1 or a
/// joint it lacks: the object's origin); false when the id names no object.
bool Rumble_ObjectSourcePosition(uint64_t objectId, int16_t joint, float out[3]);
void Rumble_Install(const RumbleServices* services);

/// std::floor, with its usual case 0 < x < 2^31 as a conversion: there truncation is the floor
/// and the integer converts back exactly (-0, NaN, negatives and larger values take std::floor).
inline float Rumble_Floor(float x) {
    if (x > 0.0f && x < 2147483648.0f) return static_cast<float>(static_cast<int32_t>(x));
    return std::floor(x);
}
/// The oscillators' fraction of a cycle: h - floor(h).
inline float Rumble_CycleFraction(float h) {
    return h - Rumble_Floor(h);
}

/// 0..1 by kind; any other kind 0.
float Rumble_EvalWaveform(uint8_t kind, float x);
/// 0..1 by pattern; any other kind 0. kWPEaseInOut is continuous at 0.5.
float Rumble_EvalPattern(uint8_t kind, float x);
/// Per level a + (b - a)·t and a·t, truncated.
fxRumbleOutput Rumble_LerpOutput(const fxRumbleOutput& a, const fxRumbleOutput& b, float t);
fxRumbleOutput Rumble_ScaleOutput(const fxRumbleOutput& a, float t);
/// 1 without distance attenuation (a negative bound, no source); else 0 at Outer or beyond,
/// 1 at Inner or closer, linear between.
float Camera_DistanceWeight(float inner, float outer, bool hasSource, float distance);

/// One playback step of a blend state (the blender's Refresh); dt is the real frame step.
void fxRumbleState_Play(fxRumbleState* state, float dt);
/// The source of a state made for a game object's blend: its id, joint index and position.
void fxRumbleState_SetSource(fxRumbleState* state, uint64_t objectId, int16_t joint, const float position[3]);

// The per-frame accumulator.
void Rumble_AddLevel(uint8_t motorMask, float level);
void Rumble_AddRawLevels(uint8_t small, uint8_t large);
/// The level of an ActionRumble's pattern at the given times, times fade, into the accumulator.
void Rumble_AddPatternLevel(const ActionRumble& record, float elapsed, float phase, float duration,
                            float fade);
/// The pattern's byte level: pattern · envelope · fade · Amplitude · 255, clamped and truncated;
/// a duration of 0 or less (or NaN) counts as a finished envelope.
uint8_t Rumble_PatternLevel(const ActionRumble& record, float elapsed, float phase, float duration,
                            float fade);
/// max(PatternCycleTime, 0.01) (NaN: 0.01).
float Rumble_Period(const ActionRumble& record);

// The tails.
inline constexpr int32_t kRumbleTailCount = 8;
struct RumbleTailSlot {
    ActionRumble record;
    float elapsed;
    float phase;
    float duration;
    float fadeRemaining;
};
/// The first free slot takes the record; false (dropped) when all 8 are busy.
bool Rumble_StartTail(const ActionRumble& record, float elapsed, float phase, float duration);
/// Ages one busy slot by dt and returns its level; frees it when its fade is over.
uint8_t Rumble_StepTail(int32_t slot, float dt);
void Rumble_ClearTail(int32_t slot);
const RumbleTailSlot& Rumble_Tail(int32_t slot);
bool Rumble_TailBusy(int32_t slot);

struct RumbleLevels {
    uint8_t small;
    uint8_t large;
};
/// The accumulator and every busy tail merged by maximum per motor; ages the tails, clears the
/// accumulator and notes whether anything rumbled.
RumbleLevels Rumble_MixTails();

/// The frame step: the blender, the tails, the motor controls (only while the camera blender
/// runs) and the pad output.
void Rumble_FrameUpdate();
inline void fxRumble_Update() {
    Rumble_FrameUpdate();
}
/// The tails freed, the accumulator cleared (start-up and world reset).
void Rumble_Reset();
bool Rumble_WasActive();
/// The levels the last frame step set on the pad's motor controls.
RumbleLevels Rumble_LastControls();

/// The running SCR_Rumble node.
class SCR_Rumble : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;

    ActionRumble definition;
    float phase;
    float elapsed;
    float duration;
};
