// The video's GPU decoding path on the Direct3D 11 device: a backend made once with the
// shaders and fixed states, and one decoder per open video with two plane sets, the upload
// buffers the codec decodes into, the compute passes that rebuild the planes and the draw that
// turns them into colour. The shader byte code names the codec layer's CPU programs
// (shim/video/gpu_programs.h), which the headless device runs.
//
//   VideoGpuBackend* backend = VideoGpuBackend_Create(device);
//   VideoGpuDecoder* decoder = VideoGpuBackend_Open(backend, bink, 0);
//   VideoGpuDecoder_BeginFrame(decoder, 0, 0, 0); // render thread: map, before BinkDoFramePlane 256
//   VideoGpuDecoder_DecodeFrame(decoder);         // main thread, render thread idle: unmap, passes
//   VideoGpuDecoder_Draw(decoder, nullptr, ctx);  // render thread, the video pass
//   VideoGpuDecoder_Close(decoder);
//
// Threads: never two at once (the video player orders them).
#pragma once

#include "shim/video/video_codec.h"

#include <atomic>
#include <cstdint>

namespace d3d11 {
class ID3D11Device;
class ID3D11DeviceContext;
class ID3D11Buffer;
class ID3D11Texture2D;
class ID3D11ShaderResourceView;
class ID3D11UnorderedAccessView;
class ID3D11ComputeShader;
class ID3D11VertexShader;
class ID3D11PixelShader;
class ID3D11BlendState;
class ID3D11SamplerState;
class ID3D11RasterizerState;
class ID3D11DepthStencilState;
} // namespace d3d11

/// The compute shaders: the table's block passes, then the six others.
enum eVideoCompute : uint32_t {
    kVideoCsLumaFirst,
    kVideoCsChromaFirst,
    kVideoCsLumaSecond,
    kVideoCsChromaSecond,
    kVideoCsWork,
    kVideoCsAlpha,
    kVideoCsEdgeScanLuma,
    kVideoCsEdgeApplyLuma,
    kVideoCsEdgeScanChroma,
    kVideoCsEdgeApplyChroma,
    kVideoComputeCount
};

struct VideoGpuBackend {
    d3d11::ID3D11Device* device;
    d3d11::ID3D11ComputeShader* compute[kVideoComputeCount];
    d3d11::ID3D11VertexShader* vertex;
    d3d11::ID3D11PixelShader* pixel[2];          // without alpha, with alpha
    d3d11::ID3D11BlendState* blendPremultiplied; // A: colour source ONE
    d3d11::ID3D11BlendState* blendStraight;      // B: colour source SRC_ALPHA
    d3d11::ID3D11SamplerState* sampler;
    d3d11::ID3D11RasterizerState* rasterizer;
    d3d11::ID3D11DepthStencilState* depthStencil;
    d3d11::ID3D11Texture2D* white;
    d3d11::ID3D11ShaderResourceView* whiteView;
};

/// One plane of a set: the texture, its unordered-access view and its integer and UNORM views.
struct VideoPlane {
    d3d11::ID3D11Texture2D* texture;
    d3d11::ID3D11UnorderedAccessView* uav;
    d3d11::ID3D11ShaderResourceView* integerView;
    d3d11::ID3D11ShaderResourceView* unormView;
};
enum eVideoPlane : uint32_t { kVideoPlaneLuma, kVideoPlaneChroma, kVideoPlaneAlpha, kVideoPlaneCount };

struct VideoGpuDecoder {
    video::BINKGPUDATABUFFERS info;
    video::BINK* video;
    VideoGpuBackend* backend;
    d3d11::ID3D11Device* device;
    uint32_t blocksX, blocksY, blocks;
    uint32_t sliceCount;
    bool hasAlpha;
    VideoPlane sets[2][kVideoPlaneCount];
    // Buffers A (block upload), B (block work), C (coefficient upload), D (block scratch),
    // E (dequantisation), M (block-flag upload) and the constants.
    d3d11::ID3D11Buffer* blockUpload;
    d3d11::ID3D11ShaderResourceView* blockUploadViews[kVideoPlaneCount];
    d3d11::ID3D11Buffer* blockWork;
    d3d11::ID3D11ShaderResourceView* blockWorkViews[kVideoPlaneCount];
    d3d11::ID3D11UnorderedAccessView* blockWorkUav;
    d3d11::ID3D11UnorderedAccessView* blockWorkRawUav;
    d3d11::ID3D11Buffer* coefficientUpload;
    d3d11::ID3D11ShaderResourceView* coefficientViews[kVideoPlaneCount];
    d3d11::ID3D11Buffer* scratch;
    d3d11::ID3D11ShaderResourceView* scratchView;
    d3d11::ID3D11UnorderedAccessView* scratchUav;
    d3d11::ID3D11Buffer* dequant;
    d3d11::ID3D11ShaderResourceView* dequantView;
    d3d11::ID3D11Buffer* frameConstants;
    d3d11::ID3D11Buffer* edgeConstants[2];
    d3d11::ID3D11Buffer* planeOffsets[kVideoPlaneCount];
    d3d11::ID3D11Buffer* drawConstants;
    d3d11::ID3D11Buffer* flagUpload;
    d3d11::ID3D11ShaderResourceView* flagView;
    uint32_t blockUploadBytes;       // S1
    uint32_t coefficientUploadBytes; // S2
    uint32_t registrationWord;
    uint32_t userWord;
    uint32_t currentSet;
    std::atomic<d3d11::ID3D11DeviceContext*> mapped;
    float destRect[4];
    float sourceRect[4];
    float alpha;
    bool premultiply;
    d3d11::ID3D11ShaderResourceView* drawViews[3];
    float lumaRatio[2];
    float chromaRatio[2];
};

/// Null for a null device or when a creation fails (what was made is released again).
VideoGpuBackend* VideoGpuBackend_Create(d3d11::ID3D11Device* device);
void VideoGpuBackend_Destroy(VideoGpuBackend* backend);
/// The decoder of an open video, its buffers registered with the codec; null (nothing left)
/// when the codec reports no sizes or a creation fails.
VideoGpuDecoder* VideoGpuBackend_Open(VideoGpuBackend* backend, video::BINK* video, uint32_t userWord);
/// Maps the three upload buffers (write-discard) and points the codec's data pointers at them;
/// nothing when they are mapped already or a map fails (those mapped are unmapped again).
void VideoGpuDecoder_BeginFrame(VideoGpuDecoder* decoder, uint64_t a, uint64_t b, uint64_t c);
/// Unmaps the upload buffers and clears the codec's pointers; false when nothing was mapped.
bool VideoGpuDecoder_EndUpload(VideoGpuDecoder* decoder);
/// Ends the upload, flips the plane set and runs the rebuild passes into it; the new set's
/// alpha view (the white texture's without alpha). Null when nothing was mapped.
d3d11::ID3D11ShaderResourceView* VideoGpuDecoder_DecodeFrame(VideoGpuDecoder* decoder);
/// Draws the current set as colour into the bound target (triangle strip of 4).
void VideoGpuDecoder_Draw(VideoGpuDecoder* decoder, VideoGpuBackend* backend,
                          d3d11::ID3D11DeviceContext* context);
void VideoGpuDecoder_SetDestRect(VideoGpuDecoder* decoder, float x0, float y0, float x1, float y1);
void VideoGpuDecoder_SetSourceRect(VideoGpuDecoder* decoder, float s0, float t0, float s1, float t1);
void VideoGpuDecoder_SetAlpha(VideoGpuDecoder* decoder, float alpha, bool premultiply);
void VideoGpuDecoder_Close(VideoGpuDecoder* decoder);
