// The sound kit's mix on an audio device: the kit's render thread puts each mixed frame into a
// short ring, the device's callback takes it as 48 kHz float stereo (SDL converts to what the
// device offers). A frame the ring has no room for is dropped: the kit mixes one frame per game
// frame, so a game faster than the mix's own pace runs ahead of the device.
#include "shim/desktop/detail/desktop_state.h"

#include "shim/soundkit/mix_output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace desktop::detail {
namespace {

// About 85 ms of stereo at 48 kHz: enough to ride out a slow frame, short enough to stay in step.
constexpr uint32_t kRingFrames = 4096;

struct Ring {
    std::mutex lock;
    float samples[kRingFrames * 2] = {};
    uint32_t read = 0;
    uint32_t count = 0; // stereo frames waiting
};

Ring& GetRing() {
    static Ring ring;
    return ring;
}

/// The kit's mixing thread, under the kit's lock.
void TakeMix(const float* mono, uint32_t samples, void* context) {
    auto* state = static_cast<State*>(context);
    Ring& ring = GetRing();
    std::lock_guard guard(ring.lock);
    if (ring.count + samples > kRingFrames) {
        state->audioFramesDropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    for (uint32_t i = 0; i < samples; ++i) {
        const uint32_t at = (ring.read + ring.count + i) % kRingFrames;
        const float v = std::clamp(mono[i], -1.0f, 1.0f);
        ring.samples[at * 2] = v;
        ring.samples[at * 2 + 1] = v;
    }
    ring.count += samples;
    state->audioFramesQueued.fetch_add(1, std::memory_order_relaxed);
}

/// SDL's audio thread: what the ring holds, then silence.
void Fill(void*, Uint8* stream, int bytes) {
    Ring& ring = GetRing();
    auto* out = reinterpret_cast<float*>(stream);
    const uint32_t wanted = static_cast<uint32_t>(bytes) / (2 * sizeof(float));
    std::lock_guard guard(ring.lock);
    const uint32_t n = std::min(wanted, ring.count);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = (ring.read + i) % kRingFrames;
        out[i * 2] = ring.samples[at * 2];
        out[i * 2 + 1] = ring.samples[at * 2 + 1];
    }
    std::memset(out + n * 2, 0, (wanted - n) * 2 * sizeof(float));
    ring.read = (ring.read + n) % kRingFrames;
    ring.count -= n;
}

} // namespace

bool OpenAudio(const char* deviceName) {
    State& state = Get();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "desktop: no audio (%s); the mix goes on silently\n", SDL_GetError());
        return false;
    }
    SDL_AudioSpec want = {}, have = {};
    want.freq = static_cast<int>(soundkit::kMixSampleRate);
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &Fill;
    const char* name = deviceName != nullptr && deviceName[0] != '\0' ? deviceName : nullptr;
    // No changes allowed: SDL converts and resamples to what the device takes.
    state.audio = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (state.audio == 0 && name != nullptr) {
        std::fprintf(stderr, "desktop: the audio device \"%s\" cannot be opened (%s); the default is used\n",
                     name, SDL_GetError());
        state.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (state.audio == 0) {
        std::fprintf(stderr, "desktop: no audio device (%s); the mix goes on silently\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    {
        Ring& ring = GetRing();
        std::lock_guard guard(ring.lock);
        ring.read = ring.count = 0;
    }
    soundkit::AddOutputSink(&TakeMix, &state);
    SDL_PauseAudioDevice(state.audio, 0);
    const char* driver = SDL_GetCurrentAudioDriver();
    std::fprintf(stderr, "desktop: sound plays on the %s audio device (%d Hz, %d channels)\n",
                 driver != nullptr ? driver : "?", have.freq, have.channels);
    return true;
}

void CloseAudio() {
    State& state = Get();
    if (state.audio == 0) return;
    soundkit::RemoveOutputSink(&TakeMix, &state);
    SDL_CloseAudioDevice(state.audio);
    state.audio = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

} // namespace desktop::detail
