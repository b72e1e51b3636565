// The two fades of the screen: the screen fade (level scripts' "FadeOut"/"FadeIn", Lua, and the
// game flow around loads and restarts) and the master fade ("MasterFadeOut"/"MasterFadeIn", the
// game flow's second layer). Each counts frames; durations become frame counts with the frame
// time step when a fade begins, in integer arithmetic. The game module's update steps them
// (GameModule_Update step 4). Main thread.
//
//   Fade_BeginFadeOut(0, 0, 0, 1.0f);          // 1 s to black
//   float frames = Fade_BeginFadeIn(1.0f, 0);  // back in over 1 s; 60.0 at 1/60 s
#pragma once

#include <cstdint>

enum eFadeState : int32_t {
    kFadeNone = 0,
    kFadeOut = 1, // fading out, or faded out and held
    kFadeIn = 2,
};

/// A fade's frames are held to this many (a huge duration, or a frame time of 0).
constexpr int32_t kFadeMaxFrames = 1000000;

struct ScreenFadeState {
    int32_t state;
    float colour[3];
    int32_t startFrame; // the alpha starts to move here
    int32_t endFrame;
    int32_t currentFrame;
    float output[4]; // red, green, blue and alpha for the renderer
    float outputAlpha;
};

ScreenFadeState& ScreenFade();
ScreenFadeState& MasterFade();

/// Starts a fade-out unless one runs; a fade-in in progress goes on from its brightness.
void Fade_BeginFadeOut(float red, float green, float blue, float seconds);
/// Starts a fade-in after `delay` seconds when the screen is faded out (or fading out). Answers
/// the fade's length in frames, or `seconds` unchanged when no fade-in starts.
float Fade_BeginFadeIn(float seconds, float delay);
void MasterFade_BeginFadeOut(float red, float green, float blue, float seconds);
float MasterFade_BeginFadeIn(float seconds, float delay);
/// The game flow's "screen fade full": a completed fade-out to opaque black, held.
void Fade_SetFull();

/// One frame of a fade; `advance` false holds its frame counter (the outputs still follow).
void Fade_Step(ScreenFadeState& fade, bool advance);
/// GameModule_Update step 4: while the movie covers the screen the screen fade shows nothing
/// and neither fade moves; otherwise the screen fade, then the master fade (its counter held
/// while a frame-hold flag is set).
void Fades_Update(bool movieCoversScreen, bool frameHeld);
/// The larger of the two output alphas ("fadeAlpha", the game flow's fade amount).
float Fade_MaxAlpha();
/// The screen fade back to nothing (the game module's reset; the master fade is kept).
void Fade_ResetScreen();
/// Both fades back to nothing (tests).
void Fades_ResetAll();
