// Slow motion for the whole game: an eased effect (ease in to a target scale, hold, ease out over
// a duration) or a slowdown that holds a scale for a time. The step sets the game clock's time
// scale and, unless told not to, speeds the player's creature back up so that only the world
// slows. The game's sides (the player's time-scale factor, the cinematic-skip load screen, the
// move systems' step) come through hooks. Main thread.
//
//   TimeDilation_SetHooks(&hooks);              // game initialisation
//   TimeDilation_Start(2.0f, 0.25f, 0.5f, false);
//   TimeDilation_Update(FrameStep);             // the frame step (was SlowMotion_Update)
#pragma once

#include <cstdint>

struct TimeDilationState {
    float remaining = 0.0f;    // T: seconds left of an eased effect
    float duration = 0.0f;     // L: the eased effect's length, or what is left of a slowdown
    float easeFraction = 0.0f; // E, in [0, 1)
    float targetScale = 1.0f;  // S
    bool keepPlayer = false;
    float timeScale = 1.0f;
    float inverseTimeScale = 1.0f;
};

struct TimeDilationHooks {
    /// Time-scale factor 4 of the player's soldier; null or no player: nothing.
    void (*setPlayerFactor)(float factor) = nullptr;
    /// The cinematic-skip load screen is up; null: never.
    bool (*cineSkipLoadScreen)() = nullptr;
    /// The creatures' move-system step; null: none.
    void (*moveSystemStep)() = nullptr;
};
void TimeDilation_SetHooks(const TimeDilationHooks& hooks);

const TimeDilationState& TimeDilation_State();
void TimeDilation_Start(float duration, float scale, float easeFraction, bool keepPlayer);
/// A slowdown: L = duration, S = scale, T = E = 0 (SetSlowdownRequest and the level native).
void TimeDilation_SetSlowdown(float duration, float scale);
void TimeDilation_Reset();
/// T = min(E, T); returns T.
float TimeDilation_ClampRemaining();
/// The hyperbolic ease (1/b - 1/(a + b)) / (1/b - 1/(b + 1)), a clamped to [0, 1].
float TimeDilation_Ease(float a, float b);
void TimeDilation_Update(float dt);
