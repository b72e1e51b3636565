// Where the kit's mix goes besides its buffer: sinks that each mixed frame is handed to (an
// audio device, shim/desktop; a WAV file for `--capture-audio`). The mix is mono float at
// kMixSampleRate, one Init's samples per frame. Sinks run on the thread that mixes (the kit's
// render thread, or the RenderAudio caller) under the kit's lock: they copy and return.
#pragma once

#include <cstdint>

namespace soundkit {

constexpr uint32_t kMixSampleRate = 48000;
constexpr uint32_t kMaxOutputSinks = 4;

using OutputSink = void (*)(const float* mono, uint32_t samples, void* context);
/// False when kMaxOutputSinks are in place already.
bool AddOutputSink(OutputSink sink, void* context);
/// After it answers, the sink is not running and is not called again.
void RemoveOutputSink(OutputSink sink, void* context);

/// Writes every frame mixed from now on to a WAV file (32-bit float, mono, 48 kHz) until
/// StopMixCapture; the file is written as a new file, never through a symbolic link. False with
/// errno when it cannot be made, or when a capture runs already.
bool StartMixCapture(const char* path);
/// Completes the file's header; the samples it holds (0 when none was running).
uint64_t StopMixCapture();

} // namespace soundkit
