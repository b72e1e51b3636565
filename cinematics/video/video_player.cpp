/*
 * Plays a single video out of one global record, handing a frame from thread to thread.
 * StartDecode maps the upload buffers, begins the codec's frame and publishes a decode job; the
 * next Update waits for that job, completes the frame, advances the codec and runs the GPU passes.
 * A stop travels as a request flag and then as a counter that blocks new decodes until the close.
 * Hooks go in before Init, which asks them for the device, and Init comes before Open, which needs
 * the heaps and the backend.
 */
#include "cinematics/video/video_player.h"

#include "cinematics/video/video_gpu.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/threads/job_group.h"
#include "filesystem/mount.h"
#include "platform/input/pad_input_state.h"

#include <algorithm>
#include <cstdio>

using namespace video;
using tb::Scheduler::JobGroup;

namespace {

// The pointers and the close counter are atomic because the render thread, the decode worker and
// the main thread share them; the plain fields rely on the order of calls.
VideoPlayer g_player{};
VideoPlayerHooks g_playerHooks{};

// The job system's kind word and flag words of the decode group.
constexpr uint16_t kDecodeJobTag = 11;
constexpr int32_t kDecodeJobPriority = 1;

int32_t AspectIndex() {
    return g_playerHooks.aspectIndex != nullptr ? g_playerHooks.aspectIndex() : 0;
}
void SetAspectIndex(int32_t index) {
    if (g_playerHooks.setAspectIndex != nullptr) g_playerHooks.setAspectIndex(index);
}

// Returns the block and puts the heap built inside it in zone, so the caller must keep both for
// DropHeap. On failure it returns null and leaves no block allocated.
void* MakeHeap(uint32_t bytes, const char* name, HeapZone** zone) {
    void* block = Mem_Alloc(bytes, kVideoPlayerHeapAlignment);
    if (block == nullptr) {
        std::fprintf(stderr, "video: no block of %u bytes for the heap \"%s\"\n", bytes, name);
        return nullptr;
    }
    *zone = Mem_CreateHeap(block, bytes, name, nullptr);
    if (*zone == nullptr) {
        Mem_Free(block);
        return nullptr;
    }
    return block;
}

// The heap goes before the block because it lives inside that memory. Both pointers end up null,
// so a second call does nothing and a later Init can build the heap again.
void DropHeap(HeapZone** zone, void** block) {
    if (*zone != nullptr) Mem_DestroyHeap(*zone);
    if (*block != nullptr) Mem_Free(*block);
    *zone = nullptr;
    *block = nullptr;
}

// Takes its video from the global record rather than from the job parameters. Whoever closes the
// video must therefore wait for the job first.
void DecodeJob(tb::Scheduler::JobParams*, uint64_t, uint64_t) {
    BINK* bink = g_player.video.load(std::memory_order_acquire);
    if (bink != nullptr) BinkDoFramePlane(bink, kBinkFrameDecode);
}

// The close of the sequence's last step: decoder, video, then the aspect setting.
void CloseNow() {
    // The decoder goes before the video because its buffers are registered with that codec
    // instance. A video that is not looping then writes back savedAspectIndex, clamped to the
    // table: 7 would become 3.
    g_player.closing.store(0, std::memory_order_release);
    VideoGpuDecoder_Close(g_player.decoder.exchange(nullptr, std::memory_order_acq_rel));
    BinkClose(g_player.video.exchange(nullptr, std::memory_order_acq_rel));
    if ((g_player.videoFlags & kVideoLooping) == 0)
        SetAspectIndex(std::clamp(g_player.savedAspectIndex, 0, kAspectLastIndex));
}

// The skip buttons, read at their own pad level for the step.
void ReadSkipButtons() {
    // A null pad counts as nothing held, which also resets the hold time.
    PadInputState* pad = g_playerHooks.pad != nullptr ? g_playerHooks.pad() : nullptr;
    uint32_t held = 0;
    if (pad != nullptr) {
        const int32_t previous = pad->priorityLevel;
        pad->SetPriority(kVideoSkipPriority);
        // The mask lets the skip buttons through at this level just for the read below and is
        // cleared straight after.
        pad->SetPriorityMask(kVideoSkipPriority, kVideoSkipButtons);
        held = pad->EnabledButtonsDown() & kVideoSkipButtons;
        pad->SetPriorityMask(kVideoSkipPriority, 0);
        pad->SetPriority(previous);
    }
    if (held != 0) {
        // Held time adds up over updates and drops to zero on release: with a step of 0.25 s the
        // second update in a row reaches 0.5 s and requests the stop. Without a time hook the step
        // is 0, so holding has no effect.
        g_player.skipHoldSeconds +=
            g_playerHooks.frameTimeStep != nullptr ? g_playerHooks.frameTimeStep() : 0.0f;
        if (g_player.skipHoldSeconds >= kVideoSkipHoldSeconds && VideoPlayer_IsOpen() &&
            g_player.closing.load(std::memory_order_acquire) == 0)
            g_player.stopRequested = 1;
    } else {
        g_player.skipHoldSeconds = 0.0f;
    }
    if (pad != nullptr) pad->SetPriority(0);
}

} // namespace

VideoPlayer& VideoPlayer_Get() {
    return g_player;
}

void VideoPlayer_InstallHooks(const VideoPlayerHooks* hooks) {
    g_playerHooks = hooks != nullptr ? *hooks : VideoPlayerHooks{};
}

// Can be called again: heaps and backend that exist are kept, and those that are null are tried
// again. The result is true even when one of them could not be made.
bool VideoPlayer_Init() {
    if (g_player.cpuHeap == nullptr)
        g_player.cpuBlock = MakeHeap(kVideoPlayerCpuHeapBytes, "VideoPlayer CPU", &g_player.cpuHeap);
    if (g_player.gpuHeap == nullptr)
        g_player.gpuBlock = MakeHeap(kVideoPlayerGpuHeapBytes, "VideoPlayer GPU", &g_player.gpuHeap);
    BinkSetSoundSystem(&BinkOpenDirectSound, 0);
    // Set after the CPU heap is made, since the codec's allocations are served from it and get
    // null without it.
    BinkSetMemory(&VideoPlayer_CodecAlloc, &VideoPlayer_CodecFree);
    if (g_player.backend == nullptr)
        g_player.backend =
            VideoGpuBackend_Create(g_playerHooks.device != nullptr ? g_playerHooks.device() : nullptr);
    return true;
}

// Closes at once instead of counting through updates, so it has to do the waiting itself: first
// the render thread, which could still publish a job, then the job, which uses the video. The
// decoder closes before the backend it was opened from is destroyed.
void VideoPlayer_ReleaseBackend() {
    if (g_playerHooks.waitRenderIdle != nullptr) g_playerHooks.waitRenderIdle();
    if (g_player.video.load(std::memory_order_acquire) != nullptr) {
        JobGroup* group = g_player.decodeJob.exchange(nullptr, std::memory_order_acq_rel);
        if (group != nullptr) group->Wait(true);
        CloseNow();
    }
    VideoGpuBackend_Destroy(g_player.backend);
    g_player.backend = nullptr;
}

void VideoPlayer_Shutdown() {
    // Runs while the codec's memory functions and the CPU heap still exist, because closing the
    // video hands its blocks back through them.
    VideoPlayer_ReleaseBackend();
    BinkSetMemory(nullptr, nullptr);
    DropHeap(&g_player.cpuHeap, &g_player.cpuBlock);
    DropHeap(&g_player.gpuHeap, &g_player.gpuBlock);
    g_player.paused = 0;
    g_player.stopRequested = 0;
    g_player.closing.store(0, std::memory_order_release);
    g_player.videoFlags = 0;
    g_player.savedAspectIndex = 0;
    g_player.skipHoldSeconds = 0.0f;
}

bool VideoPlayer_Open(const char* name) {
    g_player.paused = 0;
    if (name == nullptr) return false;
    char file[kMountPathSize];
    char path[kMountPathSize];
    const int length = std::snprintf(file, sizeof file, "%s.%s", name, "bk2");
    // A length equal to the buffer size already means a cut-off name, as snprintf does not count
    // the terminator.
    if (length < 0 || static_cast<size_t>(length) >= sizeof file ||
        !sysBuildHostPath(path, sizeof path, "exec\\cinematics\\", file, "")) {
        std::fprintf(stderr, "video: the path of \"%.64s\" is longer than %zu bytes\n", name, kMountPathSize);
        return false;
    }
    BINK* bink = BinkOpen(path, 0x100400);
    if (bink == nullptr) return false;
    VideoGpuDecoder* decoder = VideoGpuBackend_Open(g_player.backend, bink, 0);
    if (decoder == nullptr) {
        BinkClose(bink);
        return false;
    }
    // The decoder is stored before the video, so a thread that sees the new video also sees its
    // decoder.
    g_player.decoder.store(decoder, std::memory_order_release);
    g_player.video.store(bink, std::memory_order_release);
    return true;
}

// Call it once per video: a second call before the close would save 16:9 itself as the setting to
// restore.
int32_t VideoPlayer_ForceWidescreen() {
    g_player.savedAspectIndex = AspectIndex();
    SetAspectIndex(kAspect16x9);
    return 3;
}

void VideoPlayer_StartDecode(uint64_t a, uint64_t b, uint64_t c) {
    BINK* bink = g_player.video.load(std::memory_order_acquire);
    VideoGpuDecoder* decoder = g_player.decoder.load(std::memory_order_acquire);
    if (bink == nullptr || decoder == nullptr) return;
    // Mapping comes first because the codec writes the frame through the data pointers this sets.
    // If the codec then begins no frame, the buffers are unmapped again and no job is made.
    VideoGpuDecoder_BeginFrame(decoder, a, b, c);
    if (BinkDoFramePlane(bink, kBinkFrameBegin) != 1) {
        VideoGpuDecoder_EndUpload(decoder);
        return;
    }
    uint64_t entry;
    JobEntry_Make(&entry, &DecodeJob, 0);
    AtomicFrameAllocator* frame = FrameRegion_Current();
    // The group lives in frame memory and is not freed here, so it has to be waited for while that
    // memory is still valid.
    void* memory = frame != nullptr ? frame->Allocate(sizeof(JobGroup), 64, "Bink") : nullptr;
    if (memory == nullptr) {
        // No frame memory: decode here rather than lose the frame begun.
        DecodeJob(nullptr, 0, 0);
        return;
    }
    JobGroup* group =
        JobGroup_Construct(memory, &frame->range, kDecodeJobTag, 0, kDecodeJobPriority, false, "Bink");
    group->batchSize = 1;
    group->AddJobsStrided(&entry, 1, nullptr, 0, 0, 0, nullptr, 0);
    // Published after the job is added, so a waiter cannot pick up an empty group.
    g_player.decodeJob.store(group, std::memory_order_release);
}

void VideoPlayer_StartFrameDecode() {
    BINK* bink = g_player.video.load(std::memory_order_acquire);
    // A nonzero BinkWait means the next frame is not due yet, so the current picture stays.
    if (bink == nullptr || g_player.decoder.load(std::memory_order_acquire) == nullptr ||
        g_player.closing.load(std::memory_order_acquire) != 0 || BinkWait(bink) != 0)
        return;
    VideoPlayer_StartDecode(0, 0, 0);
}

// The exchange hands the group to one caller, so it is waited for once. Returns the codec's
// answer, where Update takes 1 as a completed frame, or 0 without a video.
int32_t VideoPlayer_FinishDecode() {
    JobGroup* group = g_player.decodeJob.exchange(nullptr, std::memory_order_acq_rel);
    if (group != nullptr) group->Wait(true);
    BINK* bink = g_player.video.load(std::memory_order_acquire);
    return bink != nullptr ? BinkDoFramePlane(bink, kBinkFrameComplete) : 0;
}

void VideoPlayer_Update() {
    BINK* bink = g_player.video.load(std::memory_order_acquire);
    if (bink == nullptr) return;
    // From here the render thread is idle, so the job pointer and the mapped state read below
    // cannot change underneath.
    if (g_playerHooks.waitRenderIdle != nullptr) g_playerHooks.waitRenderIdle();
    const int32_t closing = g_player.closing.load(std::memory_order_acquire);
    // The update that takes up a stop sets 1, the next makes it 2, and the one after finds 2 and
    // closes. No job is left by then: the first of these collected it, and StartFrameDecode
    // refuses while the counter is nonzero.
    if (closing != 0) {
        g_player.closing.store(closing + 1, std::memory_order_release);
        if (closing == 2) CloseNow();
        return;
    }
    // A frame begun on the render thread but dropped before its job (no frame memory) was
    // decoded there; either way the codec completes it here.
    bool completed = false;
    VideoGpuDecoder* decoder = g_player.decoder.load(std::memory_order_acquire);
    if (g_player.decodeJob.load(std::memory_order_acquire) != nullptr ||
        (decoder != nullptr && decoder->mapped.load(std::memory_order_acquire) != nullptr))
        completed = VideoPlayer_FinishDecode() == 1;
    // Read before the stop test, so a skip that reaches its hold time takes effect in this same
    // update.
    if ((g_player.videoFlags & kVideoSkippable) != 0) ReadSkipButtons();
    if (g_player.stopRequested != 0) {
        g_player.stopRequested = 0;
        g_player.closing.store(1, std::memory_order_release);
    } else if (completed) {
        BinkNextFrame(bink);
        BinkShouldSkip(bink);
        VideoGpuDecoder_DecodeFrame(decoder); // the decoder's step after the codec's frame
    }
}

void VideoPlayer_Stop() {
    if (!VideoPlayer_IsOpen()) return;
    // A request made during the close is dropped; left set, it would stop the next video opened.
    if (g_player.closing.load(std::memory_order_acquire) == 0) g_player.stopRequested = 1;
}

// Kind 1 pauses and kind 2 resumes; other values change nothing.
void VideoPlayer_Pause(int32_t kind) {
    BINK* bink = g_player.video.load(std::memory_order_acquire);
    if (kind == 1) {
        BinkPause(bink, 1);
        g_player.paused = 1;
    } else if (kind == 2) {
        BinkPause(bink, 0);
        g_player.paused = 0;
    }
}

// Not held back by the close counter, so the current picture can still be drawn until the decoder
// is gone.
void VideoPlayer_Draw(d3d11::ID3D11DeviceContext* context) {
    VideoGpuDecoder_Draw(g_player.decoder.load(std::memory_order_acquire), g_player.backend, context);
}

void* VideoPlayer_CodecAlloc(uint64_t bytes) {
    // The heap takes 32-bit sizes; without this test a request of 0x100000000 bytes would be cut
    // to 0.
    if (g_player.cpuHeap == nullptr || bytes > UINT32_MAX) return nullptr;
    return Mem_HeapAlloc(g_player.cpuHeap, static_cast<uint32_t>(bytes), 8);
}

void VideoPlayer_CodecFree(void* block) {
    if (block != nullptr && g_player.cpuHeap != nullptr) Mem_HeapFree(g_player.cpuHeap, block);
}

void* VideoPlayer_GpuAlloc(uint64_t bytes, uint32_t alignment, const char*) {
    if (g_player.gpuHeap == nullptr || bytes > UINT32_MAX) return nullptr;
    // Alignment is raised to at least 8: 0 becomes 8, while 256 stays 256.
    return Mem_HeapAlloc(g_player.gpuHeap, static_cast<uint32_t>(bytes), std::max(alignment, 8u));
}

void VideoPlayer_GpuFree(void* block) {
    if (block != nullptr && g_player.gpuHeap != nullptr) Mem_HeapFree(g_player.gpuHeap, block);
}

bool VideoPlayer_IsOpen() {
    return g_player.video.load(std::memory_order_acquire) != nullptr;
}

bool VideoPlayer_HasAlpha() {
    BINK* bink = g_player.video.load(std::memory_order_acquire);
    return bink != nullptr && (bink->flags & kBinkAlphaPlane) != 0;
}

uint32_t VideoPlayer_CurrentFrame() {
    BINK* bink = g_player.video.load(std::memory_order_acquire);
    return bink != nullptr ? bink->frameNum.load(std::memory_order_acquire) : 0;
}

// Compares the codec's buffered amount with its own target, and is false without a video.
bool VideoPlayer_IsBuffered() {
    BINK* bink = g_player.video.load(std::memory_order_acquire);
    return bink != nullptr && bink->buffered.load(std::memory_order_acquire) >= bink->bufferTarget;
}

// Reports the player's own flag, which Pause sets and Open clears, not the codec's state.
bool VideoPlayer_IsPaused() {
    return g_player.paused != 0;
}

// With 100 frames this is true at frame number 99 and false at 100, although the video stays open
// until it is stopped. A looping video counts as playing for as long as it is open.
bool VideoPlayer_IsPlaying() {
    BINK* bink = g_player.video.load(std::memory_order_acquire);
    return bink != nullptr && ((g_player.videoFlags & kVideoLooping) != 0 ||
                               bink->frameNum.load(std::memory_order_acquire) < bink->frames);
}

// Stricter than IsOpen: it turns false as soon as a stop is taken up, while IsOpen stays true
// until the close is done.
bool VideoPlayer_IsActive() {
    return g_player.video.load(std::memory_order_acquire) != nullptr &&
           g_player.decoder.load(std::memory_order_acquire) != nullptr &&
           g_player.closing.load(std::memory_order_acquire) == 0;
}
