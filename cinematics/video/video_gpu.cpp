/*
 * Decodes video frames with compute passes and draws the result as a rectangle. A backend holds
 * the shaders and fixed states, and each decoder opened on it holds one video's planes, buffers
 * and views. For each frame BeginFrame maps three upload buffers and publishes their addresses in
 * the info struct registered with the codec, DecodeFrame unmaps them and runs the passes, and Draw
 * samples the newest planes. Two plane sets take turns, because the first passes read the previous
 * frame while writing the new one. Decoders keep plain pointers to the backend and its white view,
 * so it must outlive them.
 */
#include "cinematics/video/video_gpu.h"

#include "shim/d3d11/context.h"
#include "shim/d3d11/device.h"
#include "shim/d3d11/pipeline_objects.h"
#include "shim/d3d11/resources.h"
#include "shim/d3d11/shader_bytecode.h"
#include "shim/video/gpu_programs.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <vector>

using namespace d3d11;
using namespace video;

namespace {

constexpr uint32_t kFrameConstantBytes = 1136;
constexpr uint32_t kDrawConstantBytes = 144;

// Whether a debugger is attached: the failures that would break into one log instead, and
// raise the trap only under a tracer.
bool TracerAttached() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("TracerPid:", 0) == 0) return std::strtol(line.c_str() + 10, nullptr, 10) != 0;
    return false;
}

void DebugBreak(const char* what) {
    std::fprintf(stderr, "video: %s could not be made\n", what);
    // Without a tracer an unhandled SIGTRAP would end the process, so then the log line is all
    // that happens.
    if (TracerAttached()) std::raise(SIGTRAP);
}

// Accepts null and leaves null behind, so half-built objects can go through the same cleanup as
// complete ones.
template <class T> void SafeRelease(T*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// Rounds up to a multiple of 32: 48 gives 64, and 64 stays 64.
uint32_t Round32(uint32_t value) {
    return (value + 31) & ~31u;
}

// Wraps a program number and a minimal signature in a shader blob that the device's create calls
// accept. The vertex signature takes only the vertex number, which is why Draw needs no vertex
// buffer or input layout.
std::vector<uint8_t> Blob(D3D11_SHADER_VERSION_TYPE type, uint32_t program, const char* name) {
    ShaderProgram p;
    p.type = type;
    p.cpuProgram = program;
    p.name = name;
    if (type == D3D11_SHVER_VERTEX_SHADER) {
        ShaderSignatureEntry id;
        id.semanticName = "SV_VertexID";
        id.systemValue = D3D_NAME_VERTEX_ID;
        p.inputs.push_back(id);
        ShaderSignatureEntry position;
        position.semanticName = "SV_Position";
        position.systemValue = D3D_NAME_POSITION;
        p.outputs.push_back(position);
    } else if (type == D3D11_SHVER_PIXEL_SHADER) {
        ShaderSignatureEntry target;
        target.semanticName = "SV_Target";
        target.systemValue = D3D_NAME_TARGET;
        p.outputs.push_back(target);
    } else {
        // With groups of a single thread, the counts given to Dispatch are also the numbers of
        // shader invocations.
        p.threadGroup[0] = p.threadGroup[1] = p.threadGroup[2] = 1;
    }
    return WriteShaderBlob(p);
}

// Programs of the compute shaders; 0: a pass this host's codec leaves as it is.
constexpr uint32_t kComputePrograms[kVideoComputeCount] = {
    kVideoProgramLumaBlocks, kVideoProgramChromaBlocks, 0, 0, 0, kVideoProgramAlphaTiles, 0, 0, 0, 0,
};
// Paired with kComputePrograms by index, and the same index selects b->compute[shader] in BindCs,
// so the two tables must stay in eVideoCompute order.
constexpr const char* kComputeNames[kVideoComputeCount] = {
    "VideoLumaFirst", "VideoChromaFirst", "VideoLumaSecond", "VideoChromaSecond", "VideoWork",
    "VideoAlpha",     "VideoEdgeScanY",   "VideoEdgeApplyY", "VideoEdgeScanC",    "VideoEdgeApplyC",
};

// Only dynamic buffers get CPU write access, which MapDiscard relies on. A failure is logged and
// gives null, which VideoGpuBackend_Open checks for all its buffers together.
ID3D11Buffer* MakeBuffer(ID3D11Device* device, uint32_t bytes, D3D11_USAGE usage, uint32_t bind,
                         uint32_t misc, const void* initial) {
    D3D11_BUFFER_DESC desc{bytes, usage, bind, usage == D3D11_USAGE_DYNAMIC ? D3D11_CPU_ACCESS_WRITE : 0u,
                           misc,  0};
    D3D11_SUBRESOURCE_DATA data{initial, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    if (FAILED(device->CreateBuffer(&desc, initial != nullptr ? &data : nullptr, &buffer))) {
        DebugBreak("a decoder buffer");
        return nullptr;
    }
    return buffer;
}

// Range and count are in elements of the format, not bytes: 16 * n elements of R16_SINT cover 32 *
// n bytes. A null buffer or an empty range gives null without a log line.
ID3D11ShaderResourceView* BufferView(ID3D11Device* device, ID3D11Buffer* buffer, DXGI_FORMAT format,
                                     uint32_t first, uint32_t count) {
    if (buffer == nullptr || count == 0) return nullptr;
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    desc.Format = format;
    desc.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    desc.Buffer.FirstElement = first;
    desc.Buffer.NumElements = count;
    ID3D11ShaderResourceView* view = nullptr;
    if (FAILED(device->CreateShaderResourceView(buffer, &desc, &view))) DebugBreak("a buffer view");
    return view;
}

// Covers the buffer from element 0. For a raw view the format must be R32_TYPELESS and the buffer
// must have been created with the raw-views misc flag, as blockWork is.
ID3D11UnorderedAccessView* BufferUav(ID3D11Device* device, ID3D11Buffer* buffer, DXGI_FORMAT format,
                                     uint32_t count, uint32_t flags) {
    if (buffer == nullptr) return nullptr;
    D3D11_UNORDERED_ACCESS_VIEW_DESC desc{};
    desc.Format = format;
    desc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    desc.Buffer.FirstElement = 0;
    desc.Buffer.NumElements = count;
    desc.Buffer.Flags = flags;
    ID3D11UnorderedAccessView* view = nullptr;
    if (FAILED(device->CreateUnorderedAccessView(buffer, &desc, &view)))
        DebugBreak("a buffer's unordered view");
    return view;
}

// Makes one texture with three views. On failure it returns at once and leaves what it has made in
// the plane, for ReleasePlane to free later.
bool MakePlane(ID3D11Device* device, uint32_t width, uint32_t height, bool twoChannels, VideoPlane* plane) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    // A typeless texture can be seen both as integers, which the compute passes read and write,
    // and as 0..1 values, which Draw samples.
    desc.Format = twoChannels ? DXGI_FORMAT_R8G8_TYPELESS : DXGI_FORMAT_R8_TYPELESS;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS; // 0x88
    if (FAILED(device->CreateTexture2D(&desc, nullptr, &plane->texture))) return false;
    const DXGI_FORMAT integer = twoChannels ? DXGI_FORMAT_R8G8_UINT : DXGI_FORMAT_R8_UINT;
    const DXGI_FORMAT unorm = twoChannels ? DXGI_FORMAT_R8G8_UNORM : DXGI_FORMAT_R8_UNORM;
    D3D11_UNORDERED_ACCESS_VIEW_DESC uav{};
    uav.Format = integer;
    uav.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
    D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
    srv.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    srv.Texture2D.MipLevels = 1;
    srv.Format = integer;
    if (FAILED(device->CreateUnorderedAccessView(plane->texture, &uav, &plane->uav)) ||
        FAILED(device->CreateShaderResourceView(plane->texture, &srv, &plane->integerView)))
        return false;
    srv.Format = unorm;
    return SUCCEEDED(device->CreateShaderResourceView(plane->texture, &srv, &plane->unormView));
}

void ReleasePlane(VideoPlane* plane) {
    SafeRelease(plane->unormView);
    SafeRelease(plane->integerView);
    SafeRelease(plane->uav);
    SafeRelease(plane->texture);
}

// Discard gives fresh memory with undefined contents, so nothing of the previous frame's upload
// can be relied on.
bool MapDiscard(ID3D11DeviceContext* context, ID3D11Buffer* buffer, uint8_t** data) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return false;
    *data = static_cast<uint8_t*>(mapped.pData);
    return true;
}

// What the passes read of a frame; the rest of the 1136 bytes is the codec's GPU data.
struct FrameConstants {
    uint32_t flags;
    uint32_t blocksX, blocksY, sliceCount;
    uint32_t blockOffsets[kBinkPlaneCount];       // in 32-byte units
    uint32_t coefficientOffsets[kBinkPlaneCount]; // in 8-byte units
    uint32_t edgeWords[4];                        // 16 bx - 11, 4 bx - 3, w, (16 by - 16) bx | 2 or 10
    float inverseSize[4];                         // 1 / width, 1 / height and 0.75 of each
    int32_t dequant[64];
};
// WriteFrameConstants copies this struct to the start of a buffer of that size, so growing it past
// 1136 bytes would overrun the copy.
static_assert(sizeof(FrameConstants) <= kFrameConstantBytes);

void WriteFrameConstants(VideoGpuDecoder* d, ID3D11DeviceContext* context) {
    FrameConstants c{};
    c.flags = d->info.frameFlags;
    c.blocksX = d->blocksX;
    c.blocksY = d->blocksY;
    c.sliceCount = d->sliceCount;
    for (uint32_t p = 0; p < kBinkPlaneCount; ++p) {
        // The divisions drop any remainder, so block offsets have to be multiples of 32 bytes and
        // coefficient offsets multiples of 8.
        c.blockOffsets[p] = d->info.blockOffsets[p] / 32;
        c.coefficientOffsets[p] = d->info.coefficientOffsets[p] / 8;
    }
    // True when the last aligned row lies in the lower half of a 32-row block: 735 has bit 4 set
    // for a height of 736, while 719 does not for 720.
    const bool tall = ((d->info.alignedHeight - 1) & 0x10) != 0;
    // For 40 x 23 blocks and an aligned height of 736 the four words are 629, 157, 3522 and 14090.
    // The last is 352 * 40 = 14080 with 10 put into its low bits, which are free because the
    // product is a multiple of 16.
    c.edgeWords[0] = 16 * d->blocksX - 11;
    c.edgeWords[1] = 4 * d->blocksX - 3;
    c.edgeWords[2] = d->registrationWord;
    c.edgeWords[3] = ((16 * d->blocksY - 16) * d->blocksX) | (tall ? 10u : 2u);
    const float w = static_cast<float>(d->video->width), h = static_cast<float>(d->video->height);
    c.inverseSize[0] = 1.0f / w;
    c.inverseSize[1] = 1.0f / h;
    c.inverseSize[2] = 0.75f / w;
    c.inverseSize[3] = 0.75f / h;
    for (int i = 0; i < 64; ++i) c.dequant[i] = d->info.dequant[i];
    // UpdateSubresource without a box reads the full size of the constant buffer, so the source
    // must be 1136 bytes long even though the struct is shorter; the tail is sent as zeros.
    uint8_t bytes[kFrameConstantBytes] = {};
    std::memcpy(bytes, &c, sizeof c);
    context->UpdateSubresource(d->frameConstants, 0, nullptr, bytes, 0, 0);
}

// Sets everything that changes between passes. The pass constants go to slot 1, because slot 0
// keeps the frame constants that DecodeFrame binds once for all passes.
template <size_t N>
void BindCs(ID3D11DeviceContext* context, VideoGpuBackend* b, eVideoCompute shader, ID3D11Buffer* constants,
            ID3D11ShaderResourceView* const (&views)[N], ID3D11UnorderedAccessView* const* uavs,
            uint32_t uavCount) {
    context->CSSetShader(b->compute[shader], nullptr, 0);
    context->CSSetConstantBuffers(1, 1, &constants);
    context->CSSetShaderResources(0, N, views);
    context->CSSetUnorderedAccessViews(0, uavCount, uavs, nullptr);
}

// Clears the largest number of slots that a pass uses, five views and two unordered views. D3D11
// does not let a resource be bound for reading and writing at once, and the next pass often reads
// what this one wrote.
void UnbindCs(ID3D11DeviceContext* context) {
    ID3D11ShaderResourceView* noViews[5] = {};
    ID3D11UnorderedAccessView* noUavs[2] = {};
    ID3D11Buffer* noBuffer = nullptr;
    context->CSSetShaderResources(0, 5, noViews);
    context->CSSetUnorderedAccessViews(0, 2, noUavs, nullptr);
    context->CSSetConstantBuffers(1, 1, &noBuffer);
}

// Runs the passes in a fixed order: first passes for the planes, the work pass over the block
// words, second passes, the separate alpha pass, then the edge passes. Each stage reads what an
// earlier one left in the planes or in blockWork, so the order cannot be changed freely.
void RunPasses(VideoGpuDecoder* d, ID3D11DeviceContext* context) {
    VideoGpuBackend* b = d->backend;
    VideoPlane* now = d->sets[d->currentSet];
    // The set not being written holds the previous frame, which the first passes read through its
    // integer views.
    VideoPlane* before = d->sets[1 - d->currentSet];
    const bool alphaPass = (d->info.frameFlags & kBinkGpuAlphaPass) != 0 && d->hasAlpha;
    const uint32_t bx = d->blocksX, by = d->blocksY;
    // Planes in pass order with their first and second shaders and their plane slots.
    struct PlanePass {
        uint32_t plane; // eVideoPlane
        uint32_t data;  // eBinkPlane of the coefficients and block words
        eVideoCompute first, second;
    };
    PlanePass planes[3] = {{kVideoPlaneLuma, kBinkPlaneY, kVideoCsLumaFirst, kVideoCsLumaSecond},
                           {kVideoPlaneChroma, kBinkPlaneCb, kVideoCsChromaFirst, kVideoCsChromaSecond},
                           {kVideoPlaneAlpha, kBinkPlaneA, kVideoCsLumaFirst, kVideoCsLumaSecond}};
    // Alpha is last in the table, so a count of 2 drops it: either the video has none, or this
    // frame codes it for the separate alpha pass below.
    const uint32_t planeCount = d->hasAlpha && !alphaPass ? 3 : 2;
    for (uint32_t i = 0; i < planeCount; ++i) {
        const PlanePass& p = planes[i];
        ID3D11ShaderResourceView* const views[5] = {d->dequantView, d->coefficientViews[p.plane],
                                                    d->blockUploadViews[p.plane], before[p.plane].integerView,
                                                    d->flagView};
        // The unordered view spans the whole of blockWork; the offset in the plane's constants
        // tells the shader where its own part begins.
        ID3D11UnorderedAccessView* const uavs[2] = {now[p.plane].uav, d->blockWorkUav};
        BindCs(context, b, p.first, d->planeOffsets[p.plane], views, uavs, 2);
        context->Dispatch(bx, by, 1);
        UnbindCs(context);
    }
    {
        ID3D11ShaderResourceView* const views[1] = {d->dequantView};
        // The work pass sees the whole buffer through the raw view. It has to sit between the two
        // loops, since the first passes write these words and the second ones read them.
        ID3D11UnorderedAccessView* const uavs[1] = {d->blockWorkRawUav};
        BindCs(context, b, kVideoCsWork, d->planeOffsets[kVideoPlaneLuma], views, uavs, 1);
        context->Dispatch(d->hasAlpha ? 4 : 3, 1, 1);
        UnbindCs(context);
    }
    for (uint32_t i = 0; i < planeCount; ++i) {
        const PlanePass& p = planes[i];
        ID3D11ShaderResourceView* const views[3] = {d->dequantView, d->coefficientViews[p.plane],
                                                    d->blockWorkViews[p.plane]};
        // Second passes write on top of the first passes' result in the same set; the previous
        // frame is no longer bound.
        ID3D11UnorderedAccessView* const uavs[1] = {now[p.plane].uav};
        BindCs(context, b, p.second, d->planeOffsets[p.plane], views, uavs, 1);
        context->Dispatch(bx, by, 1);
        UnbindCs(context);
    }
    if (alphaPass) {
        ID3D11ShaderResourceView* const views[2] = {d->dequantView, d->coefficientViews[kVideoPlaneAlpha]};
        ID3D11UnorderedAccessView* const uavs[1] = {now[kVideoPlaneAlpha].uav};
        BindCs(context, b, kVideoCsAlpha, d->planeOffsets[kVideoPlaneAlpha], views, uavs, 1);
        // One group for each 8 x 8 tile, sixteen to a 32 x 32 block: 40 x 23 blocks give 160 x 92
        // groups.
        context->Dispatch(4 * bx, 4 * by, 1);
        UnbindCs(context);
    }
    for (uint32_t edge = 0; edge < 2; ++edge) {
        // The two edge directions are switched separately by the frame's flags, and either may be
        // absent. Alpha takes no part in them.
        if ((d->info.frameFlags & (edge == 0 ? kBinkGpuEdgeA : kBinkGpuEdgeB)) == 0) continue;
        for (uint32_t plane : {kVideoPlaneLuma, kVideoPlaneChroma}) {
            const bool luma = plane == kVideoPlaneLuma;
            // The scan writes its findings to scratch and the apply pass uses them to change the
            // plane. Luma and chroma share the one scratch buffer, so each scan must be followed
            // by its own apply before the next scan.
            ID3D11ShaderResourceView* const scan[1] = {now[plane].integerView};
            ID3D11UnorderedAccessView* const scanOut[1] = {d->scratchUav};
            BindCs(context, b, luma ? kVideoCsEdgeScanLuma : kVideoCsEdgeScanChroma, d->edgeConstants[edge],
                   scan, scanOut, 1);
            context->Dispatch(bx, by, 1);
            UnbindCs(context);
            ID3D11ShaderResourceView* const apply[3] = {d->flagView, d->blockWorkViews[plane],
                                                        d->scratchView};
            ID3D11UnorderedAccessView* const applyOut[1] = {now[plane].uav};
            BindCs(context, b, luma ? kVideoCsEdgeApplyLuma : kVideoCsEdgeApplyChroma, d->edgeConstants[edge],
                   apply, applyOut, 1);
            // Half as many groups in each direction, rounded up so that an odd last block is
            // covered: 40 x 23 blocks give 20 x 12.
            context->Dispatch((bx + 1) / 2, (by + 1) / 2, 1);
            UnbindCs(context);
        }
    }
}

} // namespace

// Builds the objects that all videos share. The first failure clears ok, the remaining steps are
// skipped, and the single exit at the end destroys what exists and returns null.
VideoGpuBackend* VideoGpuBackend_Create(ID3D11Device* device) {
    if (device == nullptr) return nullptr;
    // The program numbers in the blobs refer to these programs, so they are registered before any
    // shader is created.
    RegisterGpuPrograms();
    void* block = BinkUtilMalloc(sizeof(VideoGpuBackend));
    if (block == nullptr) return nullptr;
    // Value initialisation sets the members to null, which lets VideoGpuBackend_Destroy run on a
    // backend that is only partly built.
    auto* b = new (block) VideoGpuBackend{};
    b->device = device;
    bool ok = true;
    for (uint32_t i = 0; ok && i < kVideoComputeCount; ++i) {
        const std::vector<uint8_t> blob =
            Blob(D3D11_SHVER_COMPUTE_SHADER, kComputePrograms[i], kComputeNames[i]);
        ok = SUCCEEDED(device->CreateComputeShader(blob.data(), blob.size(), nullptr, &b->compute[i]));
    }
    if (ok) {
        const std::vector<uint8_t> blob =
            Blob(D3D11_SHVER_VERTEX_SHADER, kVideoProgramVertex, "VideoRectangle");
        ok = SUCCEEDED(device->CreateVertexShader(blob.data(), blob.size(), nullptr, &b->vertex));
    }
    for (uint32_t i = 0; ok && i < 2; ++i) {
        const std::vector<uint8_t> blob = Blob(
            D3D11_SHVER_PIXEL_SHADER, i == 0 ? kVideoProgramPixel : kVideoProgramPixelAlpha, "VideoColour");
        ok = SUCCEEDED(device->CreatePixelShader(blob.data(), blob.size(), nullptr, &b->pixel[i]));
    }
    for (uint32_t i = 0; ok && i < 2; ++i) {
        D3D11_BLEND_DESC desc{};
        D3D11_RENDER_TARGET_BLEND_DESC& rt = desc.RenderTarget[0];
        rt.BlendEnable = TRUE;
        // Premultiplied colour is added as it is, straight colour is first scaled by its alpha. At
        // alpha 0.5, colour 0.8 over 0.2 gives 0.5 either way: 0.4 + 0.1 with the scaling done
        // beforehand, or 0.8 * 0.5 + 0.1 here.
        rt.SrcBlend = i == 0 ? D3D11_BLEND_ONE : D3D11_BLEND_SRC_ALPHA;
        rt.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
        rt.BlendOp = D3D11_BLEND_OP_ADD;
        // The target's alpha is replaced by the source's, not blended.
        rt.SrcBlendAlpha = D3D11_BLEND_ONE;
        rt.DestBlendAlpha = D3D11_BLEND_ZERO;
        rt.BlendOpAlpha = D3D11_BLEND_OP_ADD;
        rt.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
        ok = SUCCEEDED(device->CreateBlendState(&desc, i == 0 ? &b->blendPremultiplied : &b->blendStraight));
        if (!ok) DebugBreak("a blend state");
    }
    if (ok) {
        D3D11_SAMPLER_DESC desc{};
        desc.Filter = D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT;
        // Clamping keeps the filter from wrapping to the opposite side at the picture's border.
        desc.AddressU = desc.AddressV = desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        desc.MaxAnisotropy = 1;
        desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
        ok = SUCCEEDED(device->CreateSamplerState(&desc, &b->sampler));
    }
    if (ok) {
        D3D11_RASTERIZER_DESC desc{};
        desc.FillMode = D3D11_FILL_SOLID;
        // Without culling the rectangle is drawn whichever way it winds, so a mirrored destination
        // still shows.
        desc.CullMode = D3D11_CULL_NONE;
        desc.DepthClipEnable = TRUE;
        ok = SUCCEEDED(device->CreateRasterizerState(&desc, &b->rasterizer));
    }
    if (ok) {
        // DepthEnable and StencilEnable stay false from the zeroed description, so the video
        // covers whatever is there and leaves depth untouched.
        D3D11_DEPTH_STENCIL_DESC desc{};
        desc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
        desc.DepthFunc = D3D11_COMPARISON_ALWAYS;
        desc.StencilReadMask = desc.StencilWriteMask = 0xFF;
        desc.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                          D3D11_COMPARISON_ALWAYS};
        desc.BackFace = desc.FrontFace;
        ok = SUCCEEDED(device->CreateDepthStencilState(&desc, &b->depthStencil));
    }
    if (ok) {
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = desc.Height = desc.MipLevels = desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        // A single opaque white texel takes the alpha plane's slot for videos without one.
        const uint32_t texel = 0xFFFFFFFF;
        D3D11_SUBRESOURCE_DATA data{&texel, 4, 4};
        ok = SUCCEEDED(device->CreateTexture2D(&desc, &data, &b->white)) &&
             SUCCEEDED(device->CreateShaderResourceView(b->white, nullptr, &b->whiteView));
        if (!ok) DebugBreak("the white texture");
    }
    if (!ok) {
        std::fprintf(stderr, "video: the GPU decode backend could not be made\n");
        VideoGpuBackend_Destroy(b);
        return nullptr;
    }
    return b;
}

void VideoGpuBackend_Destroy(VideoGpuBackend* b) {
    if (b == nullptr) return;
    for (ID3D11ComputeShader*& shader : b->compute) SafeRelease(shader);
    SafeRelease(b->vertex);
    SafeRelease(b->pixel[0]);
    SafeRelease(b->pixel[1]);
    SafeRelease(b->blendPremultiplied);
    SafeRelease(b->blendStraight);
    SafeRelease(b->sampler);
    SafeRelease(b->rasterizer);
    SafeRelease(b->depthStencil);
    SafeRelease(b->whiteView);
    SafeRelease(b->white);
    // The object was built in memory from BinkUtilMalloc, so its destructor is called by hand and
    // the block goes back through BinkUtilFree; delete must not be used on it.
    b->~VideoGpuBackend();
    BinkUtilFree(b);
}

// Asks the codec for its sizes, builds planes, buffers and views to match, and registers the info
// struct last, once everything exists. Failures after the allocation go through
// VideoGpuDecoder_Close, which copes with missing parts.
VideoGpuDecoder* VideoGpuBackend_Open(VideoGpuBackend* backend, BINK* video, uint32_t userWord) {
    if (backend == nullptr || video == nullptr) return nullptr;
    void* block = BinkUtilMalloc(sizeof(VideoGpuDecoder));
    if (block == nullptr) return nullptr;
    auto* d = new (block) VideoGpuDecoder{};
    d->video = video;
    d->backend = backend;
    d->device = backend->device;
    d->userWord = userWord;
    if (BinkGetGPUDataBuffersInfo(video, &d->info) != 1) {
        VideoGpuDecoder_Close(d);
        return nullptr;
    }
    ID3D11Device* device = d->device;
    const BINKGPUDATABUFFERS& info = d->info;
    // Blocks are 32 x 32 pixels, with a partial one counted whole: 1280 x 720 gives 40 x 23, so n
    // is 920.
    d->blocksX = (video->width + 31) / 32;
    d->blocksY = (video->height + 31) / 32;
    const uint32_t n = d->blocks = d->blocksX * d->blocksY;
    d->sliceCount = video->decoderCount > 0 ? video->decoderCount : 1;
    d->hasAlpha = (video->flags & kBinkAlphaPlane) != 0;
    bool ok = true;
    for (uint32_t set = 0; ok && set < 2; ++set) {
        ok =
            MakePlane(device, info.alignedWidth, info.alignedHeight, false, &d->sets[set][kVideoPlaneLuma]) &&
            MakePlane(device, info.alignedWidth / 2, info.alignedHeight / 2, true,
                      &d->sets[set][kVideoPlaneChroma]) &&
            (!d->hasAlpha || MakePlane(device, info.alignedWidth, info.alignedHeight, false,
                                       &d->sets[set][kVideoPlaneAlpha]));
    }
    // Luma takes 32 bytes a block and chroma 16, then alpha 32 more from the next multiple of 32.
    // For n = 920 that is 44160, plus 29440 with alpha. The rounding matters for odd n: one block
    // uses 48 bytes, and alpha starts at 64.
    const uint32_t s1 = d->blockUploadBytes = Round32(48 * n) + (d->hasAlpha ? 32 * n : 0);
    const uint32_t a = info.coefficientBytes[kBinkPlaneY], b = info.coefficientBytes[kBinkPlaneCb],
                   c = info.coefficientBytes[kBinkPlaneCr],
                   dd = d->hasAlpha ? info.coefficientBytes[kBinkPlaneA] : 0;
    const uint32_t s2 = d->coefficientUploadBytes = a + b + c + dd;
    if (ok) {
        d->blockUpload = MakeBuffer(device, s1, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE, 0, nullptr);
        d->blockWork = MakeBuffer(device, s1, D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS,
                                  D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS, nullptr);
        d->coefficientUpload =
            MakeBuffer(device, s2, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE, 0, nullptr);
        d->scratch = MakeBuffer(device, 512 * n, D3D11_USAGE_DEFAULT,
                                D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS, 0, nullptr);
        int16_t table[64];
        // The table for the shaders is scaled by 8 and narrowed to 16 bits, which holds entries up
        // to 4095. WriteFrameConstants sends the unscaled values separately.
        for (int i = 0; i < 64; ++i) table[i] = static_cast<int16_t>(info.dequant[i] * 8);
        d->dequant = MakeBuffer(device, 128, D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE, 0, table);
        d->frameConstants = MakeBuffer(device, kFrameConstantBytes, D3D11_USAGE_DEFAULT,
                                       D3D11_BIND_CONSTANT_BUFFER, 0, nullptr);
        // Entry 0 goes with kBinkGpuEdgeA and entry 1 with kBinkGpuEdgeB, as RunPasses picks them.
        // For 40 blocks across, the last two words of entry 1 are 624 and 156.
        const int32_t edges[2][4] = {
            {-1, 0, 0, 0},
            {0, -1, static_cast<int32_t>(16 * d->blocksX) - 16, static_cast<int32_t>(4 * d->blocksX) - 4}};
        for (uint32_t i = 0; i < 2; ++i)
            d->edgeConstants[i] =
                MakeBuffer(device, 16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, edges[i]);
        // The plane's offset into B in 16-bit units and its plane group.
        const uint32_t offsets[kVideoPlaneCount][4] = {
            {0, 0, 0, 0}, {16 * n, 1, 0, 0}, {Round32(48 * n) / 2, 2, 0, 0}};
        for (uint32_t i = 0; i < kVideoPlaneCount; ++i)
            d->planeOffsets[i] =
                MakeBuffer(device, 16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, offsets[i]);
        d->drawConstants = MakeBuffer(device, kDrawConstantBytes, D3D11_USAGE_DEFAULT,
                                      D3D11_BIND_CONSTANT_BUFFER, 0, nullptr);
        d->flagUpload =
            MakeBuffer(device, 16 * n, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE, 0, nullptr);
        ok = d->blockUpload && d->blockWork && d->coefficientUpload && d->scratch && d->dequant &&
             d->frameConstants && d->edgeConstants[0] && d->edgeConstants[1] && d->planeOffsets[0] &&
             d->planeOffsets[1] && d->planeOffsets[2] && d->drawConstants && d->flagUpload;
    }
    if (ok) {
        const uint32_t alphaFirst = Round32(48 * n) / 2;
        // Both block buffers have the same layout and get the same windows. The pairs hold
        // pointers to the decoder's view arrays, so the assignments in the loop reach the decoder
        // itself.
        for (auto [buffer, views] :
             {std::pair{d->blockUpload, d->blockUploadViews}, {d->blockWork, d->blockWorkViews}}) {
            views[kVideoPlaneLuma] = BufferView(device, buffer, DXGI_FORMAT_R16_SINT, 0, 16 * n);
            views[kVideoPlaneChroma] = BufferView(device, buffer, DXGI_FORMAT_R16_SINT, 16 * n, 8 * n);
            // Without alpha this view stays null, and the check that follows accepts that only
            // when hasAlpha is false.
            if (d->hasAlpha)
                views[kVideoPlaneAlpha] =
                    BufferView(device, buffer, DXGI_FORMAT_R16_SINT, alphaFirst, 16 * n);
            ok = ok && views[kVideoPlaneLuma] && views[kVideoPlaneChroma] &&
                 (!d->hasAlpha || views[kVideoPlaneAlpha]);
        }
        // Two views of the same bytes: 16-bit elements for the first passes and raw 32-bit words
        // for the work pass, hence s1 / 2 and s1 / 4.
        d->blockWorkUav = BufferUav(device, d->blockWork, DXGI_FORMAT_R16_SINT, s1 / 2, 0);
        d->blockWorkRawUav =
            BufferUav(device, d->blockWork, DXGI_FORMAT_R32_TYPELESS, s1 / 4, D3D11_BUFFER_UAV_FLAG_RAW);
        d->coefficientViews[kVideoPlaneLuma] =
            BufferView(device, d->coefficientUpload, DXGI_FORMAT_R32_SINT, 0, a / 4);
        // One view spans the Cb and Cr coefficients, which lie next to each other, because a
        // single pass decodes both. Sizes are in bytes and elements are 4 bytes wide.
        d->coefficientViews[kVideoPlaneChroma] =
            BufferView(device, d->coefficientUpload, DXGI_FORMAT_R32_SINT, a / 4, (b + c) / 4);
        if (d->hasAlpha)
            d->coefficientViews[kVideoPlaneAlpha] =
                BufferView(device, d->coefficientUpload, DXGI_FORMAT_R32_SINT, (a + b + c) / 4, dd / 4);
        // The 512 * n bytes of scratch are 128 * n integers; likewise the 16 * n bytes of flags
        // are 4 * n pairs of 16-bit values.
        d->scratchView = BufferView(device, d->scratch, DXGI_FORMAT_R32_SINT, 0, 128 * n);
        d->scratchUav = BufferUav(device, d->scratch, DXGI_FORMAT_R32_SINT, 128 * n, 0);
        d->dequantView = BufferView(device, d->dequant, DXGI_FORMAT_R16_SINT, 0, 64);
        d->flagView = BufferView(device, d->flagUpload, DXGI_FORMAT_R16G16_SINT, 0, 4 * n);
        ok = ok && d->blockWorkUav && d->blockWorkRawUav && d->coefficientViews[kVideoPlaneLuma] &&
             d->coefficientViews[kVideoPlaneChroma] &&
             (!d->hasAlpha || d->coefficientViews[kVideoPlaneAlpha]) && d->scratchView && d->scratchUav &&
             d->dequantView && d->flagView;
    }
    if (!ok) {
        std::fprintf(stderr, "video: the decoder of a %u x %u video could not be made\n", video->width,
                     video->height);
        VideoGpuDecoder_Close(d);
        return nullptr;
    }
    // The share of the aligned texture that holds picture: 720 rows in 736 give about 0.978. Draw
    // scales its texture coordinates by it, so the padding is not shown.
    d->lumaRatio[0] = static_cast<float>(video->width) / static_cast<float>(info.alignedWidth);
    d->lumaRatio[1] = static_cast<float>(video->height) / static_cast<float>(info.alignedHeight);
    // Chroma sizes round up, so an odd width keeps its last half-covered column.
    d->chromaRatio[0] =
        static_cast<float>((video->width + 1) / 2) / static_cast<float>(info.alignedWidth / 2);
    d->chromaRatio[1] =
        static_cast<float>((video->height + 1) / 2) / static_cast<float>(info.alignedHeight / 2);
    // For 40 x 23 blocks and an aligned height of 736 this is 88 * 40 + 2 = 3522. It is kept
    // because each frame's constants repeat the value the codec was registered with.
    d->registrationWord =
        (4 * d->blocksY - 4) * d->blocksX + ((((info.alignedHeight - 1) & 0x10) != 0) ? 2 : 0);
    BinkRegisterGPUDataBuffers(video, &d->info, d->registrationWord);
    const float unit[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    std::memcpy(d->destRect, unit, sizeof unit);
    std::memcpy(d->sourceRect, unit, sizeof unit);
    d->alpha = 1.0f;
    // Gives Draw views to bind before the first frame is decoded. Since currentSet starts at 0,
    // that first frame is written to set 1.
    d->drawViews[0] = d->sets[0][kVideoPlaneLuma].unormView;
    d->drawViews[1] = d->sets[0][kVideoPlaneChroma].unormView;
    d->drawViews[2] = d->hasAlpha ? d->sets[0][kVideoPlaneAlpha].unormView : backend->whiteView;
    return d;
}

// Maps the three upload buffers and puts their addresses in d->info for the codec to fill. A
// non-null mapped pointer means an upload is already open, and it is kept as it is.
void VideoGpuDecoder_BeginFrame(VideoGpuDecoder* d, uint64_t, uint64_t, uint64_t) {
    if (d == nullptr || d->mapped.load(std::memory_order_acquire) != nullptr) return;
    ID3D11DeviceContext* context = nullptr;
    d->device->GetImmediateContext(&context);
    if (context == nullptr) return;
    uint8_t* blocks = nullptr;
    uint8_t* coefficients = nullptr;
    uint8_t* flags = nullptr;
    if (!MapDiscard(context, d->blockUpload, &blocks)) {
        context->Release();
        return;
    }
    if (!MapDiscard(context, d->coefficientUpload, &coefficients)) {
        // A failed map undoes the earlier ones and leaves mapped null, so the next DecodeFrame
        // finds no upload and returns null.
        context->Unmap(d->blockUpload, 0);
        context->Release();
        return;
    }
    if (!MapDiscard(context, d->flagUpload, &flags)) {
        context->Unmap(d->coefficientUpload, 0);
        context->Unmap(d->blockUpload, 0);
        context->Release();
        return;
    }
    for (uint32_t p = 0; p < kBinkPlaneCount; ++p) {
        // Offsets count from the start of each mapped buffer. A plane with no bytes gets null, not
        // an address that belongs to its neighbour.
        d->info.coefficientData[p] =
            d->info.coefficientBytes[p] != 0 ? coefficients + d->info.coefficientOffsets[p] : nullptr;
        d->info.blockData[p] = d->info.blockBytes[p] != 0
                                   ? reinterpret_cast<int16_t*>(blocks + d->info.blockOffsets[p])
                                   : nullptr;
    }
    d->info.blockFlags = reinterpret_cast<int16_t*>(flags);
    // Stored last, with release order: a thread that sees the context through an acquire load also
    // sees the pointers written above.
    d->mapped.store(context, std::memory_order_release);
    context->Release(); // the device holds its immediate context
}

// Closes an open upload and reports whether there was one. The exchange hands the context to a
// single caller, so the buffers cannot be unmapped twice.
bool VideoGpuDecoder_EndUpload(VideoGpuDecoder* d) {
    if (d == nullptr) return false;
    ID3D11DeviceContext* context = d->mapped.exchange(nullptr, std::memory_order_acq_rel);
    if (context == nullptr) return false;
    context->Unmap(d->blockUpload, 0);
    context->Unmap(d->coefficientUpload, 0);
    context->Unmap(d->flagUpload, 0);
    // The addresses are invalid once the buffers are unmapped, so none may stay in the struct.
    for (uint32_t p = 0; p < kBinkPlaneCount; ++p) {
        d->info.coefficientData[p] = nullptr;
        d->info.blockData[p] = nullptr;
    }
    d->info.blockFlags = nullptr;
    return true;
}

// Ends the upload, decodes it into the other plane set and returns the alpha view, or the white
// one for a video without alpha. Null means that no upload was open; the earlier frame's views
// then stay in place for Draw.
ID3D11ShaderResourceView* VideoGpuDecoder_DecodeFrame(VideoGpuDecoder* d) {
    if (d == nullptr) return nullptr;
    // Read before EndUpload, which clears the pointer.
    ID3D11DeviceContext* context = d->mapped.load(std::memory_order_acquire);
    if (!VideoGpuDecoder_EndUpload(d)) return nullptr;
    // Done before the constants are written, so the shaders and RunPasses see the same flags.
    if (!d->hasAlpha) d->info.frameFlags &= ~kBinkGpuAlphaPass;
    WriteFrameConstants(d, context);
    // The flip comes before the passes: the frame decoded last becomes the one read, and the older
    // set is overwritten.
    d->currentSet ^= 1;
    context->CSSetConstantBuffers(0, 1, &d->frameConstants);
    context->CSSetSamplers(0, 1, &d->backend->sampler);
    RunPasses(d, context);
    ID3D11Buffer* noBuffer = nullptr;
    ID3D11SamplerState* noSampler = nullptr;
    context->CSSetConstantBuffers(0, 1, &noBuffer);
    context->CSSetSamplers(0, 1, &noSampler);
    context->CSSetShader(nullptr, nullptr, 0);
    VideoPlane* now = d->sets[d->currentSet];
    d->drawViews[0] = now[kVideoPlaneLuma].unormView;
    d->drawViews[1] = now[kVideoPlaneChroma].unormView;
    d->drawViews[2] = d->hasAlpha ? now[kVideoPlaneAlpha].unormView : d->backend->whiteView;
    return d->drawViews[2];
}

// Draws the latest planes into whatever render target and viewport the caller has set; neither is
// changed here. A null backend means the decoder's own.
void VideoGpuDecoder_Draw(VideoGpuDecoder* d, VideoGpuBackend* backend, ID3D11DeviceContext* context) {
    if (d == nullptr || context == nullptr) return;
    VideoGpuBackend* b = backend != nullptr ? backend : d->backend;
    VideoDrawConstants c{};
    // Colour is scaled by the alpha only in premultiplied mode; in straight mode the blend state
    // does it. Scaling in both places would darken the picture twice.
    const float m = d->premultiply ? d->alpha : 1.0f;
    const float multiplier[4] = {m, m, m, d->alpha};
    std::memcpy(c.multiplier, multiplier, sizeof multiplier);
    std::memcpy(c.colourRows, d->video->colourRows, sizeof c.colourRows);
    const float* r = d->destRect;
    const float* s = d->sourceRect;
    // Scale and offset from the unit square to clip space, with y turned over because rectangles
    // count down from the top. The full rectangle 0, 0, 1, 1 gives 2, -2, -1, 1; the left half
    // gives an x scale of 1, reaching from -1 to 0.
    const float position[4] = {2 * (r[2] - r[0]), 2 * (r[1] - r[3]), 2 * r[0] - 1, 1 - 2 * r[1]};
    // Scale first, then offset, within the visible part: with a ratio of 0.978, the lower half of
    // the picture has 0.489 for both in y.
    const float luma[4] = {d->lumaRatio[0] * (s[2] - s[0]), d->lumaRatio[1] * (s[3] - s[1]),
                           d->lumaRatio[0] * s[0], d->lumaRatio[1] * s[1]};
    const float chroma[4] = {d->chromaRatio[0] * (s[2] - s[0]), d->chromaRatio[1] * (s[3] - s[1]),
                             d->chromaRatio[0] * s[0], d->chromaRatio[1] * s[1]};
    std::memcpy(c.position, position, sizeof position);
    std::memcpy(c.luma, luma, sizeof luma);
    std::memcpy(c.chroma, chroma, sizeof chroma);
    // The update reads the full 144 bytes of the buffer from c, so VideoDrawConstants must not
    // become smaller than that.
    context->UpdateSubresource(d->drawConstants, 0, nullptr, &c, 0, 0);
    context->RSSetState(b->rasterizer);
    context->OMSetDepthStencilState(b->depthStencil, 0);
    // A fully opaque video is drawn with the default state, which does not blend. An alpha plane
    // turns blending on even at alpha 1.
    const bool blend = d->alpha < 0.999f || d->hasAlpha;
    context->OMSetBlendState(blend ? (d->premultiply ? b->blendPremultiplied : b->blendStraight) : nullptr,
                             nullptr, 0xFFFFFFFF);
    context->VSSetConstantBuffers(0, 1, &d->drawConstants);
    context->PSSetConstantBuffers(0, 1, &d->drawConstants);
    context->VSSetShader(b->vertex, nullptr, 0);
    context->PSSetShaderResources(0, 3, d->drawViews);
    context->PSSetSamplers(0, 1, &b->sampler);
    context->PSSetShader(b->pixel[d->hasAlpha ? 1 : 0], nullptr, 0);
    context->IASetInputLayout(nullptr);
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    // Four vertices as a strip make the two triangles of the rectangle.
    context->Draw(4, 0);
    ID3D11Buffer* noBuffer = nullptr;
    // The planes are unbound because the compute passes will write these textures again and D3D11
    // does not allow both bindings at once.
    ID3D11ShaderResourceView* noViews[3] = {};
    ID3D11SamplerState* noSampler = nullptr;
    context->VSSetConstantBuffers(0, 1, &noBuffer);
    context->PSSetConstantBuffers(0, 1, &noBuffer);
    context->PSSetShaderResources(0, 3, noViews);
    context->PSSetSamplers(0, 1, &noSampler);
}

// Corners are fractions of the viewport, with 0, 0 at the top left. Values are not clamped, and
// swapped corners mirror the picture.
void VideoGpuDecoder_SetDestRect(VideoGpuDecoder* d, float x0, float y0, float x1, float y1) {
    if (d == nullptr) return;
    const float r[4] = {x0, y0, x1, y1};
    std::memcpy(d->destRect, r, sizeof r);
}

// Corners are fractions of the visible picture; Draw applies the padding ratios, so callers pass
// 0..1 whatever the aligned size.
void VideoGpuDecoder_SetSourceRect(VideoGpuDecoder* d, float s0, float t0, float s1, float t1) {
    if (d == nullptr) return;
    const float r[4] = {s0, t0, s1, t1};
    std::memcpy(d->sourceRect, r, sizeof r);
}

// The premultiply flag picks both the colour multiplier and the blend state in Draw, so the two
// always agree.
void VideoGpuDecoder_SetAlpha(VideoGpuDecoder* d, float alpha, bool premultiply) {
    if (d == nullptr) return;
    d->alpha = alpha;
    d->premultiply = premultiply;
}

// Frees a decoder, complete or half built. The video must still be valid, because the codec is
// called with it here.
void VideoGpuDecoder_Close(VideoGpuDecoder* d) {
    if (d == nullptr) return;
    // Ends any open upload first, so no buffer is released while mapped, and then takes the info
    // struct back from the codec before its memory goes.
    VideoGpuDecoder_EndUpload(d);
    BinkRegisterGPUDataBuffers(d->video, nullptr, 0);
    for (auto& set : d->sets)
        for (VideoPlane& plane : set) ReleasePlane(&plane);
    for (uint32_t i = 0; i < kVideoPlaneCount; ++i) {
        SafeRelease(d->blockUploadViews[i]);
        SafeRelease(d->blockWorkViews[i]);
        SafeRelease(d->coefficientViews[i]);
        SafeRelease(d->planeOffsets[i]);
    }
    SafeRelease(d->blockWorkUav);
    SafeRelease(d->blockWorkRawUav);
    SafeRelease(d->scratchView);
    SafeRelease(d->scratchUav);
    SafeRelease(d->dequantView);
    SafeRelease(d->flagView);
    // The entries of drawViews are not released: they are borrowed from the plane sets and the
    // backend, and hold no reference of their own.
    for (ID3D11Buffer** buffer :
         {&d->blockUpload, &d->blockWork, &d->coefficientUpload, &d->scratch, &d->dequant, &d->frameConstants,
          &d->edgeConstants[0], &d->edgeConstants[1], &d->drawConstants, &d->flagUpload})
        SafeRelease(*buffer);
    d->~VideoGpuDecoder();
    BinkUtilFree(d);
}
