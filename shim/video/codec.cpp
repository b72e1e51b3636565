/*
 * Plays uncompressed planar video from a container file through a BINK handle, copying each
 * frame's padded planes into buffers that the caller registers. A caller opens a file, asks for
 * the buffer sizes, registers its buffers, then takes each frame through begin, decode and
 * complete and moves on with BinkNextFrame. The flight value keeps those three steps in order
 * across threads, and a second frame buffer lets a decode mark the blocks that did not change. Due
 * times count from a start time that pauses push forward. Process-wide atomics hold the memory,
 * sound and clock hooks and the counters that the test functions read.
 */
#include "shim/video/container.h"
#include "shim/video/gpu_programs.h"
#include "shim/video/test_view.h"
#include "shim/video/video_codec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace video {

// The frame in flight: begun on the render thread, decoded on a worker, completed on the main thread.
enum eFlight : int32_t { kIdle, kBegun, kDecoded, kFailed };

// Shares one allocation with its BINK and sits right behind it. The plain fields current and
// havePrevious are changed by the complete step and read by the decode step; the release stores
// and acquire loads of flight carry them from one thread to the other.
struct BinkState {
    int fd = -1;
    ContainerHeader header{};
    FramePlanes planes{};
    uint8_t* frameBytes[2] = {}; // the frame being decoded and the one before it
    // Index of the buffer the next decode writes. It flips only when a decoded frame is completed,
    // so 1 - current is the last good frame.
    int32_t current = 0;
    // False until the first decoded frame is completed; before that the other buffer holds nothing
    // to compare with.
    bool havePrevious = false;
    // BinkNextFrame may move this while a frame is still in flight, which is why the begin step
    // copies it to begun and the later steps use that copy.
    std::atomic<uint32_t> next{0};  // the frame the next begin takes
    std::atomic<uint32_t> begun{0}; // the frame in flight
    std::atomic<int32_t> flight{kIdle};
    std::atomic<int32_t> paused{0};
    std::atomic<uint64_t> startMicros{0}; // frame k is due at start + its time
    std::atomic<uint64_t> pausedAt{0};
    std::atomic<uint32_t> scriptedFlags{0};
    std::atomic<int32_t> late{0};
    BINKGPUDATABUFFERS* gpu = nullptr;
    uint32_t sizeWord = 0;
};

namespace {

// While these are null, BinkUtilMalloc and BinkUtilFree fall back to malloc and free.
std::atomic<BinkMemoryAlloc> g_alloc{nullptr};
std::atomic<BinkMemoryFree> g_free{nullptr};
std::atomic<test::Clock> g_clock{nullptr};
std::atomic<BinkSoundOpen> g_soundOpen{nullptr};
std::atomic<uintptr_t> g_soundParameter{0};
std::atomic<int32_t> g_openVideos{0};
std::atomic<uint32_t> g_lastOpenFlags{0};
std::atomic<uint64_t> g_modeCounts[3] = {};

// Rows of full-range BT.601: (Y, Cb, Cr, 1) to red, green and blue; alpha as stored.
constexpr float kColourRows[4][4] = {
    {1.0f, 0.0f, 1.402f, -0.701f},
    {1.0f, -0.344136f, -0.714136f, 0.529136f},
    {1.0f, 1.772f, 0.0f, -0.886f},
    {1.0f, 0.0f, 0.0f, 0.0f},
};

// The monotonic clock does not jump when the system time is set, so due times stay steady.
uint64_t SystemMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000ull + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

void CountMode(uint32_t mode) {
    const int index = mode == kBinkFrameBegin      ? 0
                      : mode == kBinkFrameDecode   ? 1
                      : mode == kBinkFrameComplete ? 2
                                                   : -1;
    if (index >= 0) g_modeCounts[index].fetch_add(1, std::memory_order_relaxed);
}

BinkState* State(BINK* bink) {
    return bink != nullptr ? bink->state : nullptr;
}

// Rounds up to a multiple of 32: 48 becomes 64 and 96 stays 96.
uint32_t Round32(uint32_t value) {
    return (value + 31) & ~31u;
}

/// Copies a plane of `width` x `height` into rows of `alignedWidth`, repeating the last column
/// and row into the padding.
void PadPlane(const uint8_t* source, uint32_t width, uint32_t height, uint8_t* out, uint32_t alignedWidth,
              uint32_t alignedHeight) {
    for (uint32_t y = 0; y < alignedHeight; ++y) {
        // Rows past the picture are clamped to the last one: with a height of 50 padded to 64,
        // rows 50 to 63 repeat row 49. Both sides must be at least 1, or height - 1 would wrap,
        // and the aligned sides must not be smaller than the real ones.
        const uint8_t* row = source + std::min(y, height - 1) * width;
        uint8_t* dst = out + y * alignedWidth;
        std::memcpy(dst, row, width);
        std::memset(dst + width, row[width - 1], alignedWidth - width);
    }
}

/// Whether the block's source rectangle of a plane is the same in both frames.
bool BlockSame(const uint8_t* a, const uint8_t* b, uint32_t width, uint32_t height, uint32_t x0, uint32_t y0,
               uint32_t side) {
    if (x0 >= width || y0 >= height) return true;
    // Clips the block to the plane: with a width of 100 the block at 96 compares 4 columns. The
    // padding needs no comparison because it repeats the edge pixels that are compared here.
    const uint32_t w = std::min(side, width - x0);
    const uint32_t h = std::min(side, height - y0);
    for (uint32_t y = y0; y < y0 + h; ++y)
        if (std::memcmp(a + y * width + x0, b + y * width + x0, w) != 0) return false;
    return true;
}

// Fills the flag words of every block, row by row. With keepAll all words stay zero, which Decode
// uses when the frame could not be read; otherwise each block is marked as new or as the same as
// in the last completed frame. The buffers must already be registered.
void WriteBlockKinds(BinkState& s, bool keepAll) {
    BINKGPUDATABUFFERS& gpu = *s.gpu;
    const ContainerHeader& h = s.header;
    const uint8_t* now = s.frameBytes[s.current];
    const uint8_t* before = s.frameBytes[1 - s.current];
    // Without a completed frame before this one no block can count as the same, so the first frame
    // is sent whole.
    const bool compare = s.havePrevious && !keepAll;
    for (uint32_t by = 0; by < gpu.blocksY; ++by)
        for (uint32_t bx = 0; bx < gpu.blocksX; ++bx) {
            int16_t* words = gpu.blockFlags + (by * gpu.blocksX + bx) * kBinkBlockFlagWords;
            std::memset(words, 0, kBinkBlockFlagWords * sizeof(int16_t));
            if (keepAll) continue;
            // Chroma planes have half the luma's sides, so a 16 x 16 chroma block covers the same
            // picture area as a 32 x 32 luma block. Block (1, 0) starts at column 32 in luma and
            // at column 16 in chroma.
            const bool lumaSame = compare && BlockSame(now, before, h.width, h.height, bx * 32, by * 32, 32);
            const bool chromaSame = compare &&
                                    BlockSame(now + s.planes.cb, before + s.planes.cb, h.ChromaWidth(),
                                              h.ChromaHeight(), bx * 16, by * 16, 16) &&
                                    BlockSame(now + s.planes.cr, before + s.planes.cr, h.ChromaWidth(),
                                              h.ChromaHeight(), bx * 16, by * 16, 16);
            const bool alphaSame =
                compare && h.HasAlpha() &&
                BlockSame(now + s.planes.a, before + s.planes.a, h.width, h.height, bx * 32, by * 32, 32);
            // Luma, chroma and alpha use words 0, 2 and 4, and the rest stay zero. Cb and Cr share
            // one word, so a change in either marks both as new.
            words[0] = lumaSame ? kBinkBlockSame : kBinkBlockNew;
            words[2] = chromaSame ? kBinkBlockSame : kBinkBlockNew;
            // A video without alpha always reports this plane as the same, even on its first
            // frame.
            words[4] = h.HasAlpha() && !alphaSame ? kBinkBlockNew : kBinkBlockSame;
        }
}

// A size of zero means that the plane has no data, so its pointer may be null, as for alpha in a
// video without it. Both begin and decode ask, since the registration can change between them.
bool BuffersReady(const BinkState& s) {
    const BINKGPUDATABUFFERS* gpu = s.gpu;
    if (gpu == nullptr || gpu->blockFlags == nullptr) return false;
    for (uint32_t p = 0; p < kBinkPlaneCount; ++p) {
        if (gpu->coefficientBytes[p] != 0 && gpu->coefficientData[p] == nullptr) return false;
        if (gpu->blockBytes[p] != 0 && gpu->blockData[p] == nullptr) return false;
    }
    return true;
}

bool ReadFrame(BinkState& s, uint32_t index, uint8_t* out) {
    const uint64_t bytes = s.header.FrameBytes();
    // The index is widened before it is multiplied, so that offsets beyond 4 GiB do not wrap.
    const uint64_t offset = kContainerHeaderBytes + uint64_t{index} * bytes;
    uint64_t done = 0;
    // pread may return fewer bytes than asked, so the loop goes on from where it stopped. An
    // interrupted call is repeated; an end of file, possible if the file shrank after it was
    // opened, counts as a failure.
    while (done < bytes) {
        const ssize_t got = pread(s.fd, out + done, bytes - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<uint64_t>(got);
    }
    return true;
}

bool Decode(BinkState& s) {
    BINKGPUDATABUFFERS& gpu = *s.gpu;
    const ContainerHeader& h = s.header;
    const uint32_t index = s.begun.load(std::memory_order_acquire);
    uint8_t* frame = s.frameBytes[s.current];
    // A failed read may leave this buffer half written. That does no harm: it does not become the
    // reference frame, and the next decode writes it again.
    if (!ReadFrame(s, index, frame)) {
        std::fprintf(stderr, "video: frame %u of the video cannot be read; the picture stays\n", index);
        WriteBlockKinds(s, true);
        return false;
    }
    // Half of each aligned side, so a chroma plane takes a quarter of the luma bytes, as
    // BinkGetGPUDataBuffersInfo reports.
    const uint32_t chromaAlignedWidth = gpu.alignedWidth / 2;
    const uint32_t chromaAlignedHeight = gpu.alignedHeight / 2;
    PadPlane(frame + s.planes.y, h.width, h.height, gpu.coefficientData[kBinkPlaneY], gpu.alignedWidth,
             gpu.alignedHeight);
    PadPlane(frame + s.planes.cb, h.ChromaWidth(), h.ChromaHeight(), gpu.coefficientData[kBinkPlaneCb],
             chromaAlignedWidth, chromaAlignedHeight);
    PadPlane(frame + s.planes.cr, h.ChromaWidth(), h.ChromaHeight(), gpu.coefficientData[kBinkPlaneCr],
             chromaAlignedWidth, chromaAlignedHeight);
    if (h.HasAlpha())
        PadPlane(frame + s.planes.a, h.width, h.height, gpu.coefficientData[kBinkPlaneA], gpu.alignedWidth,
                 gpu.alignedHeight);
    // The container is raw: no residuals to add.
    for (uint32_t p = 0; p < kBinkPlaneCount; ++p)
        if (gpu.blockBytes[p] != 0) std::memset(gpu.blockData[p], 0, gpu.blockBytes[p]);
    WriteBlockKinds(s, false);
    return true;
}

// Also serves a BinkOpen that failed halfway, hence the checks for null buffers and a missing
// descriptor. The state lives inside the BINK's block, so it is only destroyed, and the block is
// freed once, last.
void FreeState(BINK* bink) {
    BinkState* s = bink->state;
    for (uint8_t* bytes : s->frameBytes)
        if (bytes != nullptr) BinkUtilFree(bytes);
    if (s->fd >= 0) close(s->fd);
    s->~BinkState();
    bink->~BINK();
    BinkUtilFree(bink);
}

int OpenRegularFile(const char* path, uint64_t* size) {
    // Non-blocking, so that a named pipe in the file's place is refused at once; no links.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat info {};
    // Checks the open descriptor and not the path, so the file that was checked is the one that
    // will be read.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        // Set after close, which may change errno itself. BinkOpen prints this value, and a
        // successful fstat on something other than a regular file would not have set one.
        errno = EINVAL;
        return -1;
    }
    *size = static_cast<uint64_t>(info.st_size);
    return fd;
}

} // namespace

// Opens nothing. Given this opener, BinkSetSoundSystem answers 0.
void* BinkOpenDirectSound(uintptr_t) {
    return nullptr;
}

// Stores the opener and its parameter even when the opener then fails, and calls it once right
// away to find the answer.
int32_t BinkSetSoundSystem(BinkSoundOpen open, uintptr_t parameter) {
    g_soundOpen.store(open, std::memory_order_release);
    g_soundParameter.store(parameter, std::memory_order_release);
    return open != nullptr && open(parameter) != nullptr ? 1 : 0;
}

// Blocks are freed through whichever hook is set at that time, so the pair should not change while
// a video is open.
void BinkSetMemory(BinkMemoryAlloc alloc, BinkMemoryFree free) {
    g_alloc.store(alloc, std::memory_order_release);
    g_free.store(free, std::memory_order_release);
}

void* BinkUtilMalloc(uint64_t bytes) {
    BinkMemoryAlloc alloc = g_alloc.load(std::memory_order_acquire);
    if (alloc != nullptr) return alloc(bytes);
    // malloc(0) may return null, which callers would take for a lack of memory.
    return std::malloc(bytes != 0 ? bytes : 1);
}

void BinkUtilFree(void* block) {
    if (block == nullptr) return;
    BinkMemoryFree free = g_free.load(std::memory_order_acquire);
    if (free != nullptr)
        free(block);
    else
        std::free(block);
}

// Returns null on any failure, with the descriptor closed and the memory given back. On success
// the caller owns the handle until BinkClose. The flags are only remembered for LastOpenFlags and
// do not affect playback.
BINK* BinkOpen(const char* path, uint32_t flags) {
    g_lastOpenFlags.store(flags, std::memory_order_relaxed);
    if (path == nullptr || path[0] == '\0') return nullptr;
    uint64_t fileBytes = 0;
    const int fd = OpenRegularFile(path, &fileBytes);
    if (fd < 0) {
        std::fprintf(stderr, "video: \"%s\" cannot be opened (%s)\n", path, std::strerror(errno));
        return nullptr;
    }
    uint8_t headerBytes[kContainerHeaderBytes];
    ContainerHeader header{};
    const char* reason = "it cannot be read";
    // A short read stops the test before the parser runs, so the reason stays "it cannot be read";
    // otherwise the parser puts in its own.
    if (pread(fd, headerBytes, sizeof headerBytes, 0) != static_cast<ssize_t>(sizeof headerBytes) ||
        !ParseContainerHeader(headerBytes, sizeof headerBytes, fileBytes, &header, &reason)) {
        std::fprintf(stderr, "video: \"%s\" is not a video this codec plays: %s\n", path, reason);
        close(fd);
        return nullptr;
    }
    void* block = BinkUtilMalloc(sizeof(BINK) + sizeof(BinkState));
    if (block == nullptr) {
        std::fprintf(stderr, "video: no memory for the record of \"%s\"\n", path);
        close(fd);
        return nullptr;
    }
    auto* bink = new (block) BINK{};
    bink->state = new (static_cast<uint8_t*>(block) + sizeof(BINK)) BinkState{};
    BinkState& s = *bink->state;
    // The descriptor goes into the state before the frame buffers are allocated, so that FreeState
    // closes it if one of them fails. The open count has not been raised by then, so it needs no
    // correction.
    s.fd = fd;
    s.header = header;
    s.planes = ContainerFramePlanes(header);
    for (uint8_t*& bytes : s.frameBytes) {
        bytes = static_cast<uint8_t*>(BinkUtilMalloc(header.FrameBytes()));
        if (bytes == nullptr) {
            std::fprintf(stderr, "video: no memory for the frames of \"%s\" (%llu bytes each)\n", path,
                         static_cast<unsigned long long>(header.FrameBytes()));
            FreeState(bink);
            return nullptr;
        }
    }
    bink->width = header.width;
    bink->height = header.height;
    bink->frames = header.frames;
    bink->flags = header.HasAlpha() ? kBinkAlphaPlane : 0;
    bink->decoderCount = 1;
    bink->bufferTarget = 1;
    bink->buffered.store(header.frames, std::memory_order_release); // a local file holds them all
    std::memcpy(bink->colourRows, kColourRows, sizeof kColourRows);
    s.startMicros.store(test::NowMicros(), std::memory_order_release);
    g_openVideos.fetch_add(1, std::memory_order_relaxed);
    return bink;
}

// Frees everything at once, so no step of this video may still be running on another thread.
void BinkClose(BINK* bink) {
    if (bink == nullptr) return;
    FreeState(bink);
    g_openVideos.fetch_sub(1, std::memory_order_relaxed);
}

// The exchange tells a real change from a repeated call, so pausing twice keeps the first pause
// time. Resuming moves the start by the length of the pause: paused 5 s in and resumed 3 s later,
// the video goes on from 5 s. Returns the new state.
int32_t BinkPause(BINK* bink, int32_t pause) {
    BinkState* s = State(bink);
    if (s == nullptr) return 0;
    const int32_t was = s->paused.exchange(pause != 0 ? 1 : 0, std::memory_order_acq_rel);
    const uint64_t now = test::NowMicros();
    if (pause != 0 && was == 0) s->pausedAt.store(now, std::memory_order_release);
    if (pause == 0 && was != 0)
        s->startMicros.fetch_add(now - s->pausedAt.load(std::memory_order_acquire),
                                 std::memory_order_acq_rel);
    return pause != 0 ? 1 : 0;
}

// Returns 0 when the next frame is due and 1 when the caller has to wait. A null handle, a pause,
// a frame in flight and the end of the video all count as waiting.
int32_t BinkWait(BINK* bink) {
    BinkState* s = State(bink);
    if (s == nullptr) return 1;
    if (s->paused.load(std::memory_order_acquire) != 0 || s->flight.load(std::memory_order_acquire) != kIdle)
        return 1;
    const uint32_t next = s->next.load(std::memory_order_acquire);
    if (next >= s->header.frames) return 1;
    const uint64_t elapsed = test::NowMicros() - s->startMicros.load(std::memory_order_acquire);
    return elapsed >= s->header.FrameTimeMicros(next) ? 0 : 1;
}

// Takes the frame in flight one step further and returns 1 if that step succeeded. A step called
// out of turn returns 0 and changes nothing. A failed read also returns 0 but still moves on to
// kFailed, so that the complete step can pass over the frame and free the way for the next begin.
int32_t BinkDoFramePlane(BINK* bink, uint32_t mode) {
    BinkState* s = State(bink);
    if (s == nullptr) return 0;
    int32_t done = 0;
    switch (mode) {
    case kBinkFrameBegin: {
        // Beginning a frame does not advance next; without a call to BinkNextFrame the same frame
        // would be begun again.
        const uint32_t next = s->next.load(std::memory_order_acquire);
        if (next >= s->header.frames || s->flight.load(std::memory_order_acquire) != kIdle ||
            !BuffersReady(*s))
            break;
        uint32_t frameFlags = s->scriptedFlags.load(std::memory_order_acquire);
        if (!s->header.HasAlpha()) frameFlags &= ~kBinkGpuAlphaPass;
        s->gpu->frameFlags = frameFlags;
        s->begun.store(next, std::memory_order_release);
        // Stored last, so a worker that sees kBegun also sees the frame index and flags written
        // above.
        s->flight.store(kBegun, std::memory_order_release);
        done = 1;
        break;
    }
    case kBinkFrameDecode:
        if (s->flight.load(std::memory_order_acquire) != kBegun || !BuffersReady(*s)) break;
        done = Decode(*s) ? 1 : 0;
        s->flight.store(done != 0 ? kDecoded : kFailed, std::memory_order_release);
        break;
    case kBinkFrameComplete: {
        const int32_t flight = s->flight.load(std::memory_order_acquire);
        if (flight == kIdle || flight == kBegun) break;
        const uint32_t index = s->begun.load(std::memory_order_acquire);
        if (flight == kDecoded) {
            // The frame just decoded becomes the reference, and the older buffer is the one to
            // write next.
            s->current = 1 - s->current;
            s->havePrevious = true;
            done = 1;
        }
        // A frame that could not be read is passed over: the picture keeps the one before.
        bink->frameNum.store(index + 1, std::memory_order_release);
        const uint64_t elapsed = test::NowMicros() - s->startMicros.load(std::memory_order_acquire);
        // A frame counts as late only once the time of the frame two places on has passed: frame 4
        // is late when the clock is beyond the time of frame 6.
        s->late.store(elapsed > s->header.FrameTimeMicros(index + 2) ? 1 : 0, std::memory_order_release);
        s->flight.store(kIdle, std::memory_order_release);
        break;
    }
    default:
        break;
    }
    // Refused steps and failed reads are not counted.
    if (done != 0) CountMode(mode);
    return done;
}

// Stops at the frame count and does not wrap; from there begin and BinkWait refuse. The load and
// the store are separate, so only one thread at a time may call this.
void BinkNextFrame(BINK* bink) {
    BinkState* s = State(bink);
    if (s == nullptr) return;
    const uint32_t next = s->next.load(std::memory_order_acquire);
    if (next < s->header.frames) s->next.store(next + 1, std::memory_order_release);
}

int32_t BinkShouldSkip(BINK* bink) {
    BinkState* s = State(bink);
    return s != nullptr ? s->late.load(std::memory_order_acquire) : 0;
}

int32_t BinkGetGPUDataBuffersInfo(BINK* bink, BINKGPUDATABUFFERS* info) {
    BinkState* s = State(bink);
    if (s == nullptr || info == nullptr) return 0;
    RegisterGpuPrograms();
    *info = BINKGPUDATABUFFERS{};
    const ContainerHeader& h = s->header;
    // Sides are rounded up to whole blocks. A 100 x 50 picture has 4 x 2 blocks and aligned sides
    // of 128 x 64, so luma takes 8192 bytes, each chroma plane 2048, and the offsets are 8192 for
    // Cb, 10240 for Cr and 12288 for alpha.
    info->blocksX = (h.width + 31) / 32;
    info->blocksY = (h.height + 31) / 32;
    info->alignedWidth = info->blocksX * 32;
    info->alignedHeight = info->blocksY * 32;
    const uint32_t n = info->blocksX * info->blocksY;
    const uint32_t luma = info->alignedWidth * info->alignedHeight;
    const uint32_t chroma = luma / 4;
    info->coefficientBytes[kBinkPlaneY] = luma;
    info->coefficientBytes[kBinkPlaneCb] = chroma;
    info->coefficientBytes[kBinkPlaneCr] = chroma;
    info->coefficientBytes[kBinkPlaneA] = h.HasAlpha() ? luma : 0;
    info->coefficientOffsets[kBinkPlaneCb] = luma;
    info->coefficientOffsets[kBinkPlaneCr] = luma + chroma;
    info->coefficientOffsets[kBinkPlaneA] = h.HasAlpha() ? luma + 2 * chroma : 0;
    // 16 words of luma and 8 of chroma per block, then alpha after the 32-byte boundary.
    info->blockBytes[kBinkPlaneY] = 32 * n;
    info->blockBytes[kBinkPlaneCb] = 16 * n;
    info->blockOffsets[kBinkPlaneCb] = 32 * n;
    info->blockBytes[kBinkPlaneA] = h.HasAlpha() ? 32 * n : 0;
    info->blockOffsets[kBinkPlaneA] = h.HasAlpha() ? Round32(48 * n) : 0;
    info->blockFlagBytes = kBinkBlockFlagWords * sizeof(int16_t) * n;
    for (int i = 0; i < 64; ++i) info->dequant[i] = static_cast<int16_t>(16 + i);
    return 1;
}

// Keeps the pointer and not a copy, so the structure must stay alive while it is registered. Null
// takes the registration back, after which begin and decode refuse. Neither field is atomic, so
// call this with no frame in flight.
void BinkRegisterGPUDataBuffers(BINK* bink, BINKGPUDATABUFFERS* info, uint32_t sizeWord) {
    BinkState* s = State(bink);
    if (s == nullptr) return;
    s->gpu = info;
    s->sizeWord = info != nullptr ? sizeWord : 0;
}

namespace test {

// Open videos hold start times taken from the clock of that moment, so set this before opening
// one.
void SetClock(Clock clock) {
    g_clock.store(clock, std::memory_order_release);
}

uint64_t NowMicros() {
    const Clock clock = g_clock.load(std::memory_order_acquire);
    return clock != nullptr ? clock() : SystemMicros();
}

// Takes effect at the next begin step, which drops the alpha pass bit if the video has no alpha.
void SetFrameFlags(BINK* bink, uint32_t flags) {
    if (BinkState* s = State(bink)) s->scriptedFlags.store(flags, std::memory_order_release);
}

uint64_t FramePlaneCount(uint32_t mode) {
    const int index = mode == kBinkFrameBegin      ? 0
                      : mode == kBinkFrameDecode   ? 1
                      : mode == kBinkFrameComplete ? 2
                                                   : -1;
    return index >= 0 ? g_modeCounts[index].load(std::memory_order_relaxed) : 0;
}

int32_t OpenVideos() {
    return g_openVideos.load(std::memory_order_relaxed);
}

uint32_t LastOpenFlags() {
    return g_lastOpenFlags.load(std::memory_order_relaxed);
}

BinkSoundOpen SoundSystem() {
    return g_soundOpen.load(std::memory_order_acquire);
}

uintptr_t SoundParameter() {
    return g_soundParameter.load(std::memory_order_acquire);
}

// Leaves the clock, the memory hooks and the count of open videos alone; that count has to stay in
// step with later BinkClose calls.
void Reset() {
    for (auto& count : g_modeCounts) count.store(0, std::memory_order_relaxed);
    g_soundOpen.store(nullptr, std::memory_order_relaxed);
    g_soundParameter.store(0, std::memory_order_relaxed);
    g_lastOpenFlags.store(0, std::memory_order_relaxed);
}

} // namespace test

} // namespace video
