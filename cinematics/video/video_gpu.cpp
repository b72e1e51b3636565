#include "cinematics/video/video_gpu.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

using namespace video;

namespace {

std::atomic<uint64_t> g_renderSideCalls{0};

uint32_t Sum(const uint32_t (&values)[kBinkPlaneCount], const uint32_t (&offsets)[kBinkPlaneCount]) {
    uint32_t end = 0;
    for (uint32_t p = 0; p < kBinkPlaneCount; ++p)
        if (values[p] != 0 && offsets[p] + values[p] > end) end = offsets[p] + values[p];
    return end;
}

void FreeBuffers(VideoGpuDecoder* d) {
    VideoGpuFree free = d->backend->free;
    for (uint8_t** block : {&d->coefficients, &d->blocks, &d->blockFlags}) {
        if (*block != nullptr) free(*block);
        *block = nullptr;
    }
}

} // namespace

VideoGpuBackend* VideoGpuBackend_Create(void* device, VideoGpuAlloc alloc, VideoGpuFree free) {
    if (alloc == nullptr || free == nullptr) return nullptr;
    void* block = alloc(sizeof(VideoGpuBackend), 16, "VideoGpuBackend");
    if (block == nullptr) {
        std::fprintf(stderr, "video: no memory for the GPU decode backend\n");
        return nullptr;
    }
    return new (block) VideoGpuBackend{device, alloc, free, 0};
}

void VideoGpuBackend_Destroy(VideoGpuBackend* backend) {
    if (backend == nullptr) return;
    VideoGpuFree free = backend->free;
    backend->~VideoGpuBackend();
    free(backend);
}

VideoGpuDecoder* VideoGpuBackend_Open(VideoGpuBackend* backend, BINK* video, uint32_t userWord) {
    if (backend == nullptr || video == nullptr) return nullptr;
    void* block = backend->alloc(sizeof(VideoGpuDecoder), 16, "VideoGpuDecoder");
    if (block == nullptr) {
        std::fprintf(stderr, "video: no memory for a decoder\n");
        return nullptr;
    }
    auto* d = new (block) VideoGpuDecoder{};
    d->backend = backend;
    d->video = video;
    d->userWord = userWord;
    d->alpha = 1.0f;
    d->destRect[2] = d->destRect[3] = 1.0f;
    d->sourceRect[2] = d->sourceRect[3] = 1.0f;
    if (BinkGetGPUDataBuffersInfo(video, &d->info) != 1) {
        std::fprintf(stderr, "video: the codec reports no GPU data sizes\n");
        VideoGpuDecoder_Close(d);
        return nullptr;
    }
    const uint32_t coefficientBytes = Sum(d->info.coefficientBytes, d->info.coefficientOffsets);
    const uint32_t blockBytes = Sum(d->info.blockBytes, d->info.blockOffsets);
    d->coefficients = static_cast<uint8_t*>(backend->alloc(coefficientBytes, 256, "VideoCoefficients"));
    d->blocks = static_cast<uint8_t*>(backend->alloc(blockBytes, 256, "VideoBlocks"));
    d->blockFlags = static_cast<uint8_t*>(backend->alloc(d->info.blockFlagBytes, 256, "VideoBlockFlags"));
    if (d->coefficients == nullptr || d->blocks == nullptr || d->blockFlags == nullptr) {
        std::fprintf(stderr, "video: no memory for the decoder's data buffers (%u + %u + %u bytes)\n",
                     coefficientBytes, blockBytes, d->info.blockFlagBytes);
        VideoGpuDecoder_Close(d);
        return nullptr;
    }
    d->sizeWord = d->info.blocksX | d->info.blocksY << 16;
    BinkRegisterGPUDataBuffers(video, &d->info, d->sizeWord);
    ++backend->decodersOpen;
    return d;
}

bool VideoGpuDecoder_BeginFrame(VideoGpuDecoder* d, uint64_t, uint64_t, uint64_t) {
    if (d == nullptr || d->mapped) return false;
    for (uint32_t p = 0; p < kBinkPlaneCount; ++p) {
        d->info.coefficientData[p] =
            d->info.coefficientBytes[p] != 0 ? d->coefficients + d->info.coefficientOffsets[p] : nullptr;
        d->info.blockData[p] = d->info.blockBytes[p] != 0
                                   ? reinterpret_cast<int16_t*>(d->blocks + d->info.blockOffsets[p])
                                   : nullptr;
    }
    d->info.blockFlags = reinterpret_cast<int16_t*>(d->blockFlags);
    d->mapped = true;
    return true;
}

bool VideoGpuDecoder_EndUpload(VideoGpuDecoder* d) {
    if (d == nullptr || !d->mapped) return false;
    for (uint32_t p = 0; p < kBinkPlaneCount; ++p) {
        d->info.coefficientData[p] = nullptr;
        d->info.blockData[p] = nullptr;
    }
    d->info.blockFlags = nullptr;
    d->mapped = false;
    return true;
}

bool VideoGpuDecoder_DecodeFrame(VideoGpuDecoder* d) {
    if (!VideoGpuDecoder_EndUpload(d)) return false;
    d->planeSet ^= 1;
    ++d->framesDecoded;
    g_renderSideCalls.fetch_add(1, std::memory_order_relaxed); // the rebuild passes
    return true;
}

void VideoGpuDecoder_AfterFrame(VideoGpuDecoder*) {}

void VideoGpuDecoder_Draw(VideoGpuDecoder* d, VideoGpuBackend* backend, void* context) {
    if (d == nullptr || context == nullptr) return;
    (void)backend;
    g_renderSideCalls.fetch_add(1, std::memory_order_relaxed);
}

void VideoGpuDecoder_SetDestRect(VideoGpuDecoder* d, float x0, float y0, float x1, float y1) {
    if (d == nullptr) return;
    const float r[4] = {x0, y0, x1, y1};
    std::memcpy(d->destRect, r, sizeof r);
}

void VideoGpuDecoder_SetSourceRect(VideoGpuDecoder* d, float s0, float t0, float s1, float t1) {
    if (d == nullptr) return;
    const float r[4] = {s0, t0, s1, t1};
    std::memcpy(d->sourceRect, r, sizeof r);
}

void VideoGpuDecoder_SetAlpha(VideoGpuDecoder* d, float alpha, bool premultiply) {
    if (d == nullptr) return;
    d->alpha = alpha;
    d->premultiply = premultiply;
}

void VideoGpuDecoder_Close(VideoGpuDecoder* d) {
    if (d == nullptr) return;
    VideoGpuDecoder_EndUpload(d);
    if (d->sizeWord != 0) {
        BinkRegisterGPUDataBuffers(d->video, nullptr, 0);
        --d->backend->decodersOpen;
    }
    FreeBuffers(d);
    VideoGpuFree free = d->backend->free;
    d->~VideoGpuDecoder();
    free(d);
}

uint64_t VideoGpu_RenderSideCalls() {
    return g_renderSideCalls.load(std::memory_order_relaxed);
}
