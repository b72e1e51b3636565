// The video's GPU decoding path as far as this host builds it: the decoder keeps the data
// buffers the codec decodes into (from the "VideoPlayer GPU" heap), maps them for a frame and
// unmaps them when the frame is decoded. The plane textures, the compute passes that rebuild
// them and the draw are the render side's (a counted seam until it exists).
//
//   VideoGpuBackend* backend = VideoGpuBackend_Create(device);
//   VideoGpuDecoder* decoder = VideoGpuBackend_Open(backend, bink, 0);
//   VideoGpuDecoder_BeginFrame(decoder, 0, 0, 0);  // render thread, before BinkDoFramePlane 256
//   VideoGpuDecoder_DecodeFrame(decoder);          // after the decode job: unmap, run the passes
//   VideoGpuDecoder_Close(decoder);
#pragma once

#include "shim/video/video_codec.h"

#include <cstdint>

using VideoGpuAlloc = void* (*)(uint64_t bytes, uint32_t alignment, const char* tag);
using VideoGpuFree = void (*)(void* block);

struct VideoGpuBackend {
    void* device;
    VideoGpuAlloc alloc;
    VideoGpuFree free;
    uint32_t decodersOpen;
};

struct VideoGpuDecoder {
    VideoGpuBackend* backend;
    video::BINK* video;
    video::BINKGPUDATABUFFERS info;
    uint8_t* coefficients; // one block: the planes at info.coefficientOffsets
    uint8_t* blocks;       // the block words at info.blockOffsets
    uint8_t* blockFlags;
    uint32_t sizeWord; // the registration word: blocksX | blocksY << 16
    uint32_t userWord;
    bool mapped;
    uint32_t planeSet; // flipped by each decoded frame
    uint64_t framesDecoded;
    float destRect[4];
    float sourceRect[4];
    float alpha;
    bool premultiply;
};

/// Null when the allocator refuses the record.
VideoGpuBackend* VideoGpuBackend_Create(void* device, VideoGpuAlloc alloc, VideoGpuFree free);
void VideoGpuBackend_Destroy(VideoGpuBackend* backend);
/// The decoder of an open video: its data buffers made and registered with the codec. Null
/// (with what was made released again) when the codec reports no sizes or memory is refused.
VideoGpuDecoder* VideoGpuBackend_Open(VideoGpuBackend* backend, video::BINK* video, uint32_t userWord);
/// Maps the data buffers and points the codec's data pointers at them; false when already mapped.
bool VideoGpuDecoder_BeginFrame(VideoGpuDecoder* decoder, uint64_t a, uint64_t b, uint64_t c);
/// Unmaps the buffers, clears the codec's pointers and the mapped state; false when nothing was mapped.
bool VideoGpuDecoder_EndUpload(VideoGpuDecoder* decoder);
/// Ends the upload, flips the plane set and runs the rebuild passes; false when nothing was mapped.
bool VideoGpuDecoder_DecodeFrame(VideoGpuDecoder* decoder);
/// The step after a completed frame (nothing on this path).
void VideoGpuDecoder_AfterFrame(VideoGpuDecoder* decoder);
/// The draw of the planes (the render side's; a counted seam meanwhile).
void VideoGpuDecoder_Draw(VideoGpuDecoder* decoder, VideoGpuBackend* backend, void* context);
void VideoGpuDecoder_SetDestRect(VideoGpuDecoder* decoder, float x0, float y0, float x1, float y1);
void VideoGpuDecoder_SetSourceRect(VideoGpuDecoder* decoder, float s0, float t0, float s1, float t1);
void VideoGpuDecoder_SetAlpha(VideoGpuDecoder* decoder, float alpha, bool premultiply);
/// Ends the upload, unregisters the buffers from the codec and frees them and the decoder.
void VideoGpuDecoder_Close(VideoGpuDecoder* decoder);

/// The seam's count: draws and rebuild passes asked of the render side.
uint64_t VideoGpu_RenderSideCalls();
