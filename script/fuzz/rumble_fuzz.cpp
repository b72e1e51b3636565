// libFuzzer target of the rumble: the input is a `tForceFeedback` block (any bytes: NaN and
// negative times, periods and bounds, every waveform byte), three `ActionRumble` records (every
// pattern byte, NaN and negative fades and durations) and a list of frame steps. The block's
// state plays for 600 frames; the records run as nodes' levels, and as tails once stopped; every
// level must stay in 0..255 and every tail must be freed or stay busy without fault.
#include "render/fx/blend/fx_blend.h"
#include "render/fx/kinds/fx_rumble.h"
#include "script/rumble/rumble.h"
#include "script/script_node.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

struct LevelCheck {
    static void Byte(uint32_t level) {
        if (level > 255) std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kBlock = sizeof(dc::tForceFeedback);
    constexpr size_t kRecord = sizeof(ActionRumble);
    if (size < kBlock + 3 * kRecord + 4) return 0;
    static bool once = [] {
        ScriptNodes_SetMainThread();
        fxBlendEntryPool_Construct();
        fxBlendEntryPool_Init();
        if (!fxRumble_Create()) std::abort();
        return true;
    }();
    (void)once;
    Rumble_Reset();

    // A state standing alone: its playback reads the copied block as its own.
    alignas(fxRumbleState) static unsigned char storage[sizeof(fxRumbleState)];
    struct Probe {
        fxRumbleInput block;
        float times[4];
    } probe;
    std::memcpy(static_cast<void*>(&probe.block), data, kBlock);
    std::memcpy(probe.times, data + kBlock + 3 * kRecord, 4);
    ActionRumble records[3];
    for (int i = 0; i < 3; ++i) std::memcpy(&records[i], data + kBlock + i * kRecord, kRecord);

    fxBlenderTarget target{};
    auto* state = new (storage) fxRumbleState(fxRumble_Get(), target);
    state->ownParams = probe.block;
    state->own = 1;
    const float source[3] = {1.0f, 2.0f, 3.0f};
    if (data[0] & 1) fxRumbleState_SetSource(state, 0, -1, source);
    const uint8_t* steps = data + kBlock + 3 * kRecord;
    float elapsed[3] = {}, phase[3] = {};
    for (int frame = 0; frame < 600; ++frame) {
        const float dt = float(steps[frame & 3]) / 2048.0f;
        fxRumbleState_Play(state, (frame & 63) == 17 ? -dt : dt);
        LevelCheck::Byte(state->output.small);
        LevelCheck::Byte(state->output.large);
        if (frame == 300) state->held = 0; // its blend let go: the release follows
        for (int i = 0; i < 3; ++i) {
            elapsed[i] += dt;
            phase[i] += dt;
            const float duration = records[i].ForceDuration > 0.0f ? records[i].ForceDuration : 0.5f;
            LevelCheck::Byte(Rumble_PatternLevel(records[i], elapsed[i], phase[i], duration, 1.0f));
            Rumble_AddPatternLevel(records[i], elapsed[i], phase[i], duration, 1.0f);
            if (frame == 100 * (i + 1) && records[i].FadeOutTime > 0.0f)
                (void)Rumble_StartTail(records[i], elapsed[i], phase[i], duration);
        }
        for (int slot = 0; slot < kRumbleTailCount; ++slot) LevelCheck::Byte(Rumble_StepTail(slot, dt));
        (void)Rumble_MixTails();
    }
    state->~fxRumbleState();
    Rumble_Reset();
    return 0;
}
