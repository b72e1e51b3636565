// The one video player: opens a video of "exec\cinematics\", decodes one frame per render
// frame while the codec says one is due (the decode begun on the render thread, run as a job,
// completed on the main thread), skips it by pad, and closes it on the second update after a
// stop is taken up.
//
//   VideoPlayer_Init();                       // once: heaps, codec sound and memory, backend
//   VideoPlayer_Open("intro");               // exec\cinematics\intro.bk2
//   /* each frame: */ VideoPlayer_Update();  // main thread, and the render thread runs
//   VideoPlayer_StartFrameDecode();          // as the callback of the frame's command list
//   VideoPlayer_Stop();                      // closed two updates later
//
// Threads: Update, Open, Stop, Pause and the queries on the main thread; StartFrameDecode and
// Draw on the render thread; the decode job on one worker. The main thread waits for the render
// thread to drain before it completes a frame or closes; the render thread starts a decode only
// while no close runs.
#pragma once

#include "shim/video/video_codec.h"

#include <atomic>
#include <cstdint>

struct HeapZone;
struct PadInputState;
struct VideoGpuBackend;
namespace d3d11 {
class ID3D11Device;
class ID3D11DeviceContext;
} // namespace d3d11
struct VideoGpuDecoder;
namespace tb::Scheduler {
class JobGroup;
}

/// The video flags the movie playback sets: the pad may skip it; it keeps counting as playing
/// after its last frame and leaves the aspect setting alone.
constexpr uint8_t kVideoSkippable = 0x1;
constexpr uint8_t kVideoLooping = 0x2;
constexpr uint32_t kVideoPlayerCpuHeapBytes = 0x800000;
constexpr uint32_t kVideoPlayerGpuHeapBytes = 0x300000;
constexpr uint32_t kVideoPlayerHeapAlignment = 0x4000;
constexpr float kVideoSkipHoldSeconds = 0.5f;
/// The face buttons that skip a video, and the pad level they are read at.
constexpr uint32_t kVideoSkipButtons = 0xF0;
constexpr int32_t kVideoSkipPriority = 2;
/// The display aspect table's index of 16:9, and its last index.
constexpr int32_t kAspect16x9 = 2;
constexpr int32_t kAspectLastIndex = 3;

struct VideoPlayer {
    std::atomic<video::BINK*> video;
    std::atomic<VideoGpuDecoder*> decoder;
    VideoGpuBackend* backend;
    std::atomic<tb::Scheduler::JobGroup*> decodeJob;
    uint8_t paused;
    uint8_t stopRequested;
    std::atomic<int32_t> closing; // 0 normal; 1, 2, 3 during the close
    uint8_t videoFlags;           // kVideoSkippable, kVideoLooping
    int32_t savedAspectIndex;
    float skipHoldSeconds;
    HeapZone* cpuHeap;
    void* cpuBlock;
    HeapZone* gpuHeap;
    void* gpuBlock;
};
VideoPlayer& VideoPlayer_Get();

/// What the player asks of the renderer, the settings and the pads; the app installs them.
/// A null member does nothing (no device, no wait, aspect index 0, time step 0, no pad).
struct VideoPlayerHooks {
    d3d11::ID3D11Device* (*device)();
    void (*waitRenderIdle)();
    int32_t (*aspectIndex)();
    void (*setAspectIndex)(int32_t index);
    float (*frameTimeStep)();
    PadInputState* (*pad)();
};
void VideoPlayer_InstallHooks(const VideoPlayerHooks* hooks);

bool VideoPlayer_Init();
/// Closes an open video and releases the decoder's device objects: before the device goes.
void VideoPlayer_ReleaseBackend();
void VideoPlayer_Shutdown();
/// Opens "<name>.bk2" of "exec\cinematics\"; false (nothing changed) when it does not open or
/// no decoder can be made for it.
bool VideoPlayer_Open(const char* name);
/// Saves the aspect setting and sets 16:9; answers 3.
int32_t VideoPlayer_ForceWidescreen();
void VideoPlayer_Update();
void VideoPlayer_StartFrameDecode();
void VideoPlayer_StartDecode(uint64_t a, uint64_t b, uint64_t c);
int32_t VideoPlayer_FinishDecode();
void VideoPlayer_Stop();
void VideoPlayer_Pause(int32_t kind);
void VideoPlayer_Draw(d3d11::ID3D11DeviceContext* context);
void* VideoPlayer_CodecAlloc(uint64_t bytes);
void VideoPlayer_CodecFree(void* block);
void* VideoPlayer_GpuAlloc(uint64_t bytes, uint32_t alignment, const char* tag);
void VideoPlayer_GpuFree(void* block);

bool VideoPlayer_IsOpen();
bool VideoPlayer_HasAlpha();
uint32_t VideoPlayer_CurrentFrame();
bool VideoPlayer_IsBuffered();
bool VideoPlayer_IsPaused();
bool VideoPlayer_IsPlaying();
bool VideoPlayer_IsActive();
