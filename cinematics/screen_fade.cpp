#include "cinematics/screen_fade.h"

#include "platform/time/frame_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constinit ScreenFadeState g_screen{};
constinit ScreenFadeState g_master{};

/// A frame count truncated and held to 0..kFadeMaxFrames: a frame step of 0 or a huge
/// duration must not give a count that overflows the frame arithmetic.
int32_t Frames(float frames) {
    if (!(frames > 0.0f)) return 0; // also NaN
    if (frames >= static_cast<float>(kFadeMaxFrames)) return kFadeMaxFrames;
    return static_cast<int32_t>(frames);
}

/// (a x b) / c in 64 bits, truncating toward zero; c is not 0.
int32_t MulDiv(int64_t a, int64_t b, int64_t c) {
    return static_cast<int32_t>(std::clamp<int64_t>(a * b / c, -kFadeMaxFrames, kFadeMaxFrames));
}

void BeginOut(ScreenFadeState& f, float red, float green, float blue, float seconds) {
    if (f.state == kFadeOut) return;
    const int32_t frames = Frames(seconds / FrameStep);
    f.state = kFadeOut;
    f.colour[0] = red;
    f.colour[1] = green;
    f.colour[2] = blue;
    // A fade-in under way goes on from the same brightness.
    f.currentFrame = f.endFrame != 0 ? MulDiv(int64_t{f.endFrame} - f.currentFrame, frames, f.endFrame) : 0;
    f.endFrame = frames;
    f.startFrame = 0;
}

float BeginIn(ScreenFadeState& f, float seconds, float delay) {
    if (f.state != kFadeOut) return seconds;
    f.state = kFadeIn;
    const float perFrame = 1.0f / FrameStep;
    float total = (seconds + delay) * perFrame;
    if (!(total > 0.0f)) total = 0.0f;
    total = std::min(total, static_cast<float>(kFadeMaxFrames));
    const int32_t n = Frames(total);
    // A fade-out still in progress goes on from the same brightness; after a completed one
    // (end 0) the fade-in starts fully faded.
    f.currentFrame = f.endFrame != 0 ? MulDiv(n, int64_t{f.endFrame} - f.currentFrame, f.endFrame) : 0;
    f.endFrame = n;
    f.startFrame = std::max(Frames(delay * perFrame) - f.currentFrame, 0);
    return total;
}

} // namespace

ScreenFadeState& ScreenFade() {
    return g_screen;
}

ScreenFadeState& MasterFade() {
    return g_master;
}

void Fade_BeginFadeOut(float red, float green, float blue, float seconds) {
    BeginOut(g_screen, red, green, blue, seconds);
}

float Fade_BeginFadeIn(float seconds, float delay) {
    return BeginIn(g_screen, seconds, delay);
}

void MasterFade_BeginFadeOut(float red, float green, float blue, float seconds) {
    BeginOut(g_master, red, green, blue, seconds);
}

float MasterFade_BeginFadeIn(float seconds, float delay) {
    return BeginIn(g_master, seconds, delay);
}

void Fade_SetFull() {
    g_screen = ScreenFadeState{};
    g_screen.state = kFadeOut;
    g_screen.output[3] = 1.0f;
    g_screen.outputAlpha = 1.0f;
}

void Fade_Step(ScreenFadeState& f, bool advance) {
    if (f.state == kFadeNone) return;
    if (f.startFrame <= f.currentFrame) {
        const int64_t span = int64_t{f.endFrame} - f.startFrame;
        const float t =
            span == 0 ? 1.0f
                      : static_cast<float>(int64_t{f.currentFrame} - f.startFrame) / static_cast<float>(span);
        float alpha = f.state == kFadeOut ? t : 1.0f - t;
        alpha = std::clamp(alpha, 0.0f, 1.0f);
        f.output[0] = f.colour[0];
        f.output[1] = f.colour[1];
        f.output[2] = f.colour[2];
        f.output[3] = alpha;
        f.outputAlpha = alpha;
    }
    if (advance && f.currentFrame < kFadeMaxFrames) ++f.currentFrame;
    if (f.currentFrame > f.endFrame) {
        // A completed fade-out keeps state 1 with end 0: the screen stays at full alpha.
        f.startFrame = f.endFrame = f.currentFrame = 0;
        if (f.state == kFadeIn) f.state = kFadeNone;
    }
}

void Fades_Update(bool movieCoversScreen, bool frameHeld) {
    if (movieCoversScreen) {
        for (float& c : g_screen.output) c = 0.0f;
        g_screen.outputAlpha = 0.0f;
        return;
    }
    Fade_Step(g_screen, true);
    Fade_Step(g_master, !frameHeld);
}

float Fade_MaxAlpha() {
    return std::max(g_screen.outputAlpha, g_master.outputAlpha);
}

void Fade_ResetScreen() {
    g_screen = ScreenFadeState{};
}

void Fades_ResetAll() {
    g_screen = ScreenFadeState{};
    g_master = ScreenFadeState{};
}
