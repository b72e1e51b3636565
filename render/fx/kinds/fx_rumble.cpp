/*
 * Keeps the one pad vibration blender in static storage, so making it needs no heap block,
 * together with the hook that runs as each playback state is built.
 */
#include "render/fx/kinds/fx_rumble.h"

#include <cmath>
#include <new>

namespace {

using Playback = void (*)(fxRumbleState*);
constinit Playback g_construct = nullptr;
constinit fxRumble* g_rumble = nullptr;
alignas(fxRumble) constinit unsigned char g_storage[sizeof(fxRumble)] = {};

} // namespace

template <> fxParm<dc::tForceFeedback>::fxParm() : dc::tForceFeedback{} {
    fxEffectParm_InitHeader(this, kFxForceFeedback);
    Inner = -1.0f;
    Outer = -1.0f;
    SMFrequency = 8.0f;
    SMAmplitude = 150.0f;
    SMWaveform = 2;
    LMFrequency = 1.0f;
    LMAmplitude = 220.0f;
    LMWaveform = 2;
    Attack = 0.03f;
    Decay = 0.01f;
    Sustain = 1.0f;
}

const fxRumbleOutput& fxRumbleOutput::Defaults() {
    static const fxRumbleOutput defaults;
    return defaults;
}

fxRumbleState::fxRumbleState(blender::Blender* owner, const fxBlenderTarget& target)
    : fxBlenderStateTemplate(owner, target) {
    // Set before the hook runs, so the hook finds the state already held and may change that.
    held = 1;
    if (g_construct != nullptr) g_construct(this);
}

void fxRumble_SetPlayback(void (*playback)(fxRumbleState* state)) {
    fx_rumble_detail::playback = playback;
}

void fxRumble_SetConstruction(void (*construct)(fxRumbleState* state)) {
    g_construct = construct;
}

fxRumble::fxRumble() : fxBlenderTemplate(kFxForceFeedback, 0) {
    InitKindHidden("Rumble");
}

fxBlendEntry* fxRumble::CreateBlendEntry(const dc::tEffectParm* record, float weight, int64_t priority,
                                         int32_t sourceTag, const char* entryName) {
    return CreateStateBackedEntry(record, weight, priority, sourceTag, entryName);
}

bool fxRumble_Create() {
    // A second call leaves the existing blender alone and still returns true.
    if (g_rumble == nullptr) g_rumble = new (g_storage) fxRumble();
    return g_rumble != nullptr;
}

// Clearing the pointer after the destructor lets a later fxRumble_Create build again in the same
// storage; without a blender the call does nothing.
void fxRumble_Destroy() {
    if (g_rumble == nullptr) return;
    g_rumble->~fxRumble();
    g_rumble = nullptr;
}

fxRumble* fxRumble_Get() {
    return g_rumble;
}
