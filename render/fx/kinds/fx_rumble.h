// Pad vibration blended like an effect: `tForceFeedback` requests each play their own envelope
// in a state, and the blender folds the states' two motor levels (small, large; 0..255) into
// one pair a frame. View 0 only, channel 11, not a post-effect process: made at start-up and
// driven by the rumble script support, which also plays the states and hands the pair to the
// pad. Game thread only.
//
//   fxRumble_Create();                                   // start-up
//   fxRumble* rumble = fxRumble_Get();
//   rumble->output = {};  rumble->Update(false);         // the driver, once a frame
#pragma once

#include "render/fx/kinds/fx_kinds.h"

#include <cmath>

template <> fxParm<dc::tForceFeedback>::fxParm();
using fxRumbleInput = fxParm<dc::tForceFeedback>;
static_assert(sizeof(fxRumbleInput) == 136);

/// The two motor levels; arithmetic in floats, truncated toward zero.
struct fxRumbleOutput {
    uint32_t small = 0;
    uint32_t large = 0;

    static const fxRumbleOutput& Defaults();
    /// Each motor a + trunc((b - a) x t).
    static void Blend(fxRumbleOutput* out, const fxRumbleOutput& a, const fxRumbleOutput& b, float t) {
        const fxRumbleOutput r{Toward(a.small, b.small, t), Toward(a.large, b.large, t)};
        *out = r;
    }
    static void Copy(fxRumbleOutput* out, const fxRumbleOutput& v) { *out = v; }
    /// Each motor trunc(q x total): a fade toward zero.
    static void Finish(fxRumbleOutput* out, const fxRumbleOutput& q, float total) {
        const fxRumbleOutput r{Level(std::trunc(float(q.small) * total)),
                               Level(std::trunc(float(q.large) * total))};
        *out = r;
    }

private:
    // Inline: the fold runs them once per entry in a chain from one entry to the next.
    static uint32_t Level(float v) {
        return v > 0.0f ? static_cast<uint32_t>(v) : 0u; // toward zero; never below 0
    }
    static uint32_t Toward(uint32_t a, uint32_t b, float t) {
        const float d = (float(b) - float(a)) * t;
        // Below 2^23 both terms and their sum are exact in floats, so the integer sum is the
        // same value without the float truncation on the fold's chain.
        if (a < (1u << 23) && std::fabs(d) < 8388608.0f) {
            const int32_t v = int32_t(a) + int32_t(d); // the conversion truncates toward zero
            return v > 0 ? uint32_t(v) : 0u;
        }
        return Level(float(a) + std::trunc(d));
    }
};

enum eFxRumblePhase : int32_t {
    kRumbleFinished = 0,
    kRumbleAttack = 1,
    kRumbleDecay = 2,
    kRumbleSustain = 3,
    kRumbleRelease = 4,
};

/// One requested record's playback: its levels (the state's output), time and envelope phase.
/// Made at phase 1, time 0, held; the playback clears the held flag when the envelope ends and
/// sets the state's scale to the distance attenuation.
class fxRumbleState final : public fxBlenderStateTemplate<fxRumbleInput> {
public:
    fxRumbleState(blender::Blender* owner, const fxBlenderTarget& target);
    /// The playback step (the rumble script support's; nothing without it).
    void Refresh() override;

    fxRumbleOutput output;
    float time = 0.0f;
    int32_t phase = kRumbleAttack;
    int16_t joint = -1;
    uint64_t gameObject = 0;
    float position[4] = {};
};

/// The playback the rumble script support installs (null: the levels stay as they are).
void fxRumble_SetPlayback(void (*playback)(fxRumbleState* state));

namespace fx_rumble_detail {
using Playback = void (*)(fxRumbleState* state);
inline constinit Playback playback = nullptr; // fxRumble_SetPlayback's
} // namespace fx_rumble_detail
// Inline, so the fold that refreshes each state calls the playback directly.
inline void fxRumbleState::Refresh() {
    if (fx_rumble_detail::playback != nullptr) fx_rumble_detail::playback(this);
}
/// What the rumble script support does as a state is made (its source; null: no source).
void fxRumble_SetConstruction(void (*construct)(fxRumbleState* state));

class fxRumble final : public fxBlenderComplex<fxRumbleInput, fxRumbleState, fxRumbleOutput> {
public:
    fxRumble();
    /// One state per requested record, reused while its requests continue.
    fxBlendEntry* CreateBlendEntry(const dc::tEffectParm* record, float weight, int64_t priority,
                                   int32_t sourceTag, const char* name) override;
};

/// Makes the blender once (view 0, channel 11, "Rumble"); false when it could not be made.
bool fxRumble_Create();
void fxRumble_Destroy();
fxRumble* fxRumble_Get();
