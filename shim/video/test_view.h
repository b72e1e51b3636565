// What tests read of the codec layer, and what they script: the clock it paces by, the flags
// of the frames it begins, and counts of its calls.
#pragma once

#include "shim/video/video_codec.h"

#include <cstdint>

namespace video::test {

/// Microseconds of a monotonic clock; null goes back to the system's.
using Clock = uint64_t (*)();
void SetClock(Clock clock);
uint64_t NowMicros();

/// The frame flags of every frame the video begins from now on (kBinkGpuEdgeA ...); a video
/// without alpha never gets kBinkGpuAlphaPass.
void SetFrameFlags(BINK* bink, uint32_t flags);

/// BinkDoFramePlane calls that answered 1, by mode (256, 5, 512; other modes 0).
uint64_t FramePlaneCount(uint32_t mode);
/// Videos open now; the flags of the last BinkOpen.
int32_t OpenVideos();
uint32_t LastOpenFlags();
/// The opener and parameter of the last BinkSetSoundSystem.
BinkSoundOpen SoundSystem();
uintptr_t SoundParameter();
/// Counts and the recorded sound system back to zero.
void Reset();

} // namespace video::test
