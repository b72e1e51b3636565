// The video codec library's calls (`video::`), over a small container of our own (container.h):
// raw planes per frame, paced by the container's rate, decoded into the GPU data buffers the
// program registers and rebuilt into plane textures by the compute programs of gpu_programs.h.
// No sound: the container carries none, and the sound system reports that it cannot open.
//
//   video::BinkSetMemory(&Alloc, &Free);
//   video::BINK* bink = video::BinkOpen(path, 0x100400);     // null: missing, unreadable, bad
//   video::BINKGPUDATABUFFERS info{};
//   video::BinkGetGPUDataBuffersInfo(bink, &info);           // sizes; the program makes buffers
//   video::BinkRegisterGPUDataBuffers(bink, &info, word);
//   if (!video::BinkWait(bink)) {                              // render thread: a frame is due
//       /* map, point info.coefficientData[...] at the mapped memory */
//       video::BinkDoFramePlane(bink, 256);                    // begin
//       video::BinkDoFramePlane(bink, 5);                      // a worker: decode into the buffers
//   }
//   video::BinkDoFramePlane(bink, 512); video::BinkNextFrame(bink); // main: complete, advance
//
// Threads: open, close, pause, next frame and the completing call on the main thread; wait and
// the beginning call on the render thread; the decoding call on one worker. The caller orders
// them (one frame in flight, never two calls on one video at once); the shared words are atomic.
#pragma once

#include <atomic>
#include <cstdint>

namespace video {

/// Sound output opener of BinkSetSoundSystem (null: it cannot open).
using BinkSoundOpen = void* (*)(uintptr_t parameter);
using BinkMemoryAlloc = void* (*)(uint64_t bytes);
using BinkMemoryFree = void (*)(void* block);

/// The flags word bit of a video with an alpha plane.
constexpr uint32_t kBinkAlphaPlane = 0x100000;
/// The frame modes of BinkDoFramePlane.
constexpr uint32_t kBinkFrameBegin = 256;
constexpr uint32_t kBinkFrameDecode = 5;
constexpr uint32_t kBinkFrameComplete = 512;

/// Per-frame flags of the GPU data: the two edge passes, and the alpha plane built by its own
/// pass instead of the block passes.
constexpr uint32_t kBinkGpuEdgeA = 0x1;
constexpr uint32_t kBinkGpuEdgeB = 0x2;
constexpr uint32_t kBinkGpuAlphaPass = 0x10;

/// Planes of the GPU data: luma, the two chroma planes, alpha.
enum eBinkPlane : uint32_t { kBinkPlaneY, kBinkPlaneCb, kBinkPlaneCr, kBinkPlaneA, kBinkPlaneCount };
/// Block flag words per block: per plane group (luma, chroma, alpha, unused) a kind and a spare.
constexpr uint32_t kBinkBlockFlagWords = 8;
/// A block's kind: the block of the reference (the other plane set) again, or new bytes.
constexpr int16_t kBinkBlockSame = 0;
constexpr int16_t kBinkBlockNew = 1;

struct BinkState;

/// The video record the program reads.
struct BINK {
    uint32_t width;
    uint32_t height;
    uint32_t frames;
    std::atomic<uint32_t> frameNum; // the frame last completed, counted from 1; 0 before the first
    uint32_t flags;                 // kBinkAlphaPlane
    uint32_t decoderCount;          // slices the GPU path may split a frame into
    uint32_t bufferTarget;          // frames to hold before playing
    std::atomic<uint32_t> buffered; // frames held
    /// Rows r, g, b of (Y, Cb, Cr, 1) to colour and the alpha row of (A, 0, 0, 1), values 0..1.
    float colourRows[4][4];
    BinkState* state;
};

/// What BinkGetGPUDataBuffersInfo reports and BinkRegisterGPUDataBuffers takes.
struct BINKGPUDATABUFFERS {
    uint32_t alignedWidth;  // of the luma and alpha planes: 32 x blocksX
    uint32_t alignedHeight; // 32 x blocksY; the chroma planes are half of each
    uint32_t blocksX;       // (width + 31) / 32
    uint32_t blocksY;
    uint32_t coefficientBytes[kBinkPlaneCount];   // rows of the aligned plane, 0 for an absent plane
    uint32_t coefficientOffsets[kBinkPlaneCount]; // in the coefficient buffer
    uint32_t blockBytes[kBinkPlaneCount];         // 16-bit block words (Cb and Cr share the chroma run)
    uint32_t blockOffsets[kBinkPlaneCount];       // in the block buffer
    uint32_t blockFlagBytes;                      // kBinkBlockFlagWords 16-bit words per block
    uint32_t frameFlags;                          // of the frame last begun
    int16_t dequant[64];
    // The program's pointers into its mapped upload buffers, set before each begun frame and
    // cleared when it unmaps them: the decode writes there and nowhere else.
    uint8_t* coefficientData[kBinkPlaneCount];
    int16_t* blockData[kBinkPlaneCount];
    int16_t* blockFlags;
};

/// No sound device on this host: null.
void* BinkOpenDirectSound(uintptr_t parameter);
/// Records the opener; 1 when it opened a sound output, else 0 (videos then play silent).
int32_t BinkSetSoundSystem(BinkSoundOpen open, uintptr_t parameter);
/// The codec's memory from then on: video records, frame buffers, BinkUtilMalloc. Null
/// callbacks go back to the C heap.
void BinkSetMemory(BinkMemoryAlloc alloc, BinkMemoryFree free);

/// Opens the container at a host path (a regular file, not a link); `flags` are recorded.
/// Null, with a log line, when the file is missing or unreadable, its header or size does not
/// add up, or the memory callbacks refuse.
BINK* BinkOpen(const char* path, uint32_t flags);
void BinkClose(BINK* bink);
/// 1 pauses (the clock holds), 0 resumes; the paused state.
int32_t BinkPause(BINK* bink, int32_t pause);
/// Non-zero while no frame is due: paused, a frame in flight, every frame shown, or before
/// the next frame's time at the container's rate.
int32_t BinkWait(BINK* bink);
/// 256 begins the due frame (registered buffers with their data pointers needed), 5 decodes it
/// into those buffers (one worker), 512 completes it (the frame number moves on). 1 done, 0 not.
int32_t BinkDoFramePlane(BINK* bink, uint32_t mode);
/// Moves to the next frame; after the last one the video stays there (BinkWait answers 1).
void BinkNextFrame(BINK* bink);
/// Whether the last frame came late enough to skip the next: 1 when its completion was more
/// than a frame behind its time.
int32_t BinkShouldSkip(BINK* bink);

/// 1 with the sizes filled, 0 without a video.
int32_t BinkGetGPUDataBuffersInfo(BINK* bink, BINKGPUDATABUFFERS* info);
/// Keeps `info` (the caller's, until unregistered) as the buffers of the decode; null forgets them.
void BinkRegisterGPUDataBuffers(BINK* bink, BINKGPUDATABUFFERS* info, uint32_t sizeWord);
void* BinkUtilMalloc(uint64_t bytes);
void BinkUtilFree(void* block);

} // namespace video
