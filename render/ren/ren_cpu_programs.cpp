#include "render/ren/ren_cpu_programs.h"

#include "render/ren/ren_pass_forward_plus.h"
#include "render/ren/ren_pass_post.h"
#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/resources.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace rencpu {

using namespace d3d11;

// The back end binds unordered-access views from slot 8 (after the render targets).
constexpr uint32_t kUav = 8;
constexpr uint32_t kClasses = 9;       // fine tile classes: 0-7 lit, 8 not dispatched
constexpr uint32_t kTilesPerGroup = 8; // cull and compaction groups cover 8 x 8 tiles
constexpr uint32_t kTilePixels = 8;
constexpr uint32_t kListEntryWords = 4; // tile x, tile y, class, 0
constexpr uint32_t kArgsEntryWords = 8; // three group counts, then the class's first list entry

/// A buffer view's words (null when the view is none or its range leaves the buffer).
uint32_t* BufferWords(const ID3D11View* view, size_t* words) {
    *words = 0;
    if (view == nullptr || view->Resource() == nullptr) return nullptr;
    ID3D11Resource* resource = view->Resource();
    if (resource->Shape().dimension != D3D11_RESOURCE_DIMENSION_BUFFER) return nullptr;
    const ViewRange& range = view->Range();
    const size_t first = size_t{range.firstElement} * range.elementBytes;
    const size_t bytes = size_t{range.numElements} * range.elementBytes;
    if (first > resource->ByteSize() || bytes > resource->ByteSize() - first || resource->Bytes() == nullptr)
        return nullptr;
    *words = bytes / 4;
    return reinterpret_cast<uint32_t*>(resource->Bytes() + first);
}

/// The first viewed subresource of a 2D texture view. Frames hold long runs of one value: each
/// plane keeps its last decoded element and its last encoded colour.
class Plane {
public:
    explicit Plane(const ID3D11View* view) {
        if (view == nullptr || view->Resource() == nullptr) return;
        ID3D11Resource* r = view->Resource();
        if (r->Shape().dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D) return;
        const ViewRange& range = view->Range();
        const SubresourceLayout* layout =
            r->Layout(D3D11CalcSubresource(range.firstMip, range.firstSlice, r->Shape().mipLevels));
        const UINT bytes = GetFormatInfo(view->Format()).bytes;
        if (layout == nullptr || layout->width == 0 || layout->height == 0 || bytes == 0 || bytes > 16 ||
            r->Bytes() == nullptr || bytes * size_t{layout->width} > layout->rowPitch)
            return;
        first_ = r->Bytes() + layout->offset;
        pitch_ = layout->rowPitch;
        bytes_ = bytes;
        width = layout->width;
        height = layout->height;
        format_ = view->Format();
    }
    bool Valid() const { return first_ != nullptr; }
    /// Zeros outside the plane or for formats without colour channels.
    void Read(UINT x, UINT y, float rgba[4]) const {
        if (!Valid() || x >= width || y >= height) {
            rgba[0] = rgba[1] = rgba[2] = 0.0f;
            rgba[3] = 1.0f;
            return;
        }
        const uint8_t* at = Element(x, y);
        if (!haveRead_ || std::memcmp(at, readBytes_, bytes_) != 0) {
            if (!DecodeColor(format_, at, read_)) read_[0] = read_[1] = read_[2] = read_[3] = 0.0f;
            std::memcpy(readBytes_, at, bytes_);
            haveRead_ = true;
        }
        std::memcpy(rgba, read_, sizeof read_);
    }
    void Write(UINT x, UINT y, const float rgba[4]) {
        if (!Valid() || x >= width || y >= height) return;
        if (!haveWritten_ || std::memcmp(rgba, written_, sizeof written_) != 0) {
            std::memset(encoded_, 0, sizeof encoded_);
            EncodeColor(format_, rgba, encoded_);
            std::memcpy(written_, rgba, sizeof written_);
            haveWritten_ = true;
        }
        std::memcpy(Element(x, y), encoded_, bytes_);
    }
    UINT width = 0, height = 0;

private:
    uint8_t* Element(UINT x, UINT y) const { return first_ + size_t{y} * pitch_ + size_t{x} * bytes_; }
    uint8_t* first_ = nullptr;
    size_t pitch_ = 0;
    UINT bytes_ = 0;
    DXGI_FORMAT format_{};
    mutable bool haveRead_ = false;
    mutable uint8_t readBytes_[16] = {};
    mutable float read_[4] = {};
    bool haveWritten_ = false;
    float written_[4] = {};
    uint8_t encoded_[16] = {};
};

/// Constant buffer bytes (null without a buffer or when it is shorter than `bytes`).
const uint8_t* Constants(ID3D11Buffer* buffer, size_t bytes) {
    if (buffer == nullptr) return nullptr;
    const ID3D11Resource* resource = buffer;
    return resource->ByteSize() >= bytes ? resource->Bytes() : nullptr;
}
float FloatAt(const uint8_t* bytes, size_t offset) {
    float v;
    std::memcpy(&v, bytes + offset, 4);
    return v;
}
uint32_t UintAt(const uint8_t* bytes, size_t offset) {
    uint32_t v;
    std::memcpy(&v, bytes + offset, 4);
    return v;
}

// Cull: each fine tile's data entry and its class's count. The class is the tile's feature
// code; this form gives every tile class 0 (no features read from flagsBy8) and lists no lights
// per tile: the lighting reads the directional lights, which pass every tile.
void Cull(const ComputeGroup& group) {
    const uint8_t* constants =
        Constants(group.bound.constantBuffers[0], offsetof(CullPassBlock, fineDown) + 4);
    if (constants == nullptr) return;
    const uint32_t across = UintAt(constants, offsetof(CullPassBlock, fineAcross));
    const uint32_t down = UintAt(constants, offsetof(CullPassBlock, fineDown));
    size_t dataWords = 0, countWords = 0;
    uint32_t* data = BufferWords(group.bound.uavs[kUav + 0], &dataWords);
    uint32_t* counts = BufferWords(group.bound.uavs[kUav + 1],
                                   &countWords); // fine data, fine counts, coarse data, coarse counts
    if (data == nullptr || counts == nullptr || countWords < kClasses) return;
    for (uint32_t ty = 0; ty < kTilesPerGroup; ++ty)
        for (uint32_t tx = 0; tx < kTilesPerGroup; ++tx) {
            const uint32_t x = group.groupId[0] * kTilesPerGroup + tx,
                           y = group.groupId[1] * kTilesPerGroup + ty;
            if (x >= across || y >= down) continue;
            const size_t tile = size_t{y} * across + x;
            if (4 * tile + 4 > dataWords) continue;
            const uint32_t tileClass = 0;
            data[4 * tile] = tileClass;
            data[4 * tile + 1] = data[4 * tile + 2] = data[4 * tile + 3] = 0;
            ++counts[tileClass];
        }
}

// Fine compaction: each class's tiles together in the list (class c from the sum of the counts of
// the classes before it) and one dispatch entry per class: (tiles, 1, 1), its first list entry in
// word 3. Groups run in order, so the list counts serve as the classes' write cursors.
void FineCompaction(const ComputeGroup& group) {
    const uint8_t* constants = Constants(group.bound.constantBuffers[0], 12);
    if (constants == nullptr) return;
    const uint32_t across = UintAt(constants, 4), down = UintAt(constants, 8);
    size_t dataWords = 0, countWords = 0, listWords = 0, cursorWords = 0, argWords = 0;
    const uint32_t* data = BufferWords(group.bound.resources[0], &dataWords);
    const uint32_t* counts = BufferWords(group.bound.resources[1], &countWords);
    uint32_t* list = BufferWords(group.bound.uavs[kUav + 0], &listWords);
    uint32_t* cursors = BufferWords(group.bound.uavs[kUav + 1], &cursorWords);
    uint32_t* args = BufferWords(group.bound.uavs[kUav + 2], &argWords);
    if (data == nullptr || counts == nullptr || list == nullptr || cursors == nullptr || args == nullptr ||
        countWords < kClasses || cursorWords < kClasses || argWords < kClasses * kArgsEntryWords)
        return;
    uint32_t first[kClasses];
    uint32_t sum = 0;
    for (uint32_t c = 0; c < kClasses; ++c) {
        first[c] = sum;
        sum += counts[c];
        uint32_t* entry = args + c * kArgsEntryWords;
        entry[0] = counts[c];
        entry[1] = entry[2] = 1;
        entry[3] = first[c];
    }
    for (uint32_t ty = 0; ty < kTilesPerGroup; ++ty)
        for (uint32_t tx = 0; tx < kTilesPerGroup; ++tx) {
            const uint32_t x = group.groupId[0] * kTilesPerGroup + tx,
                           y = group.groupId[1] * kTilesPerGroup + ty;
            if (x >= across || y >= down) continue;
            const size_t tile = size_t{y} * across + x;
            if (4 * tile + 4 > dataWords) continue;
            const uint32_t c = std::min(data[4 * tile], kClasses - 1);
            const size_t slot = size_t{first[c]} + cursors[c];
            if (cursors[c] >= counts[c] || kListEntryWords * slot + kListEntryWords > listWords) continue;
            ++cursors[c];
            uint32_t* entry = list + kListEntryWords * slot;
            entry[0] = x;
            entry[1] = y;
            entry[2] = c;
            entry[3] = 0;
        }
}

// The deferred lighting's bindings (ForwardPlusDeferredComputeSRT): the deferred block, the
// lighting constants, then the G-buffer table; its textures follow the lighting block's 16.
constexpr uint32_t kLightingConstants = 1;
constexpr uint32_t kLightListAt = 272;
constexpr uint32_t kGBufferFirstTexture = 16;
constexpr uint32_t kGBufferDiffuse = kGBufferFirstTexture + 1;
constexpr uint32_t kGBufferNormal = kGBufferFirstTexture + 2;

// One tile of class C: every pixel takes albedo x the directional lights' N.L (the background
// clear later covers the pixels no geometry drew; the G-buffer's depth input is not the scene
// depth yet, so sky pixels are not told apart here). Left out: the first- and second-group local
// lights, fills, probes and ambient volumes, shadows, specular (target 15 gets 0), global
// illumination and directional occlusion.
template <uint32_t C> void DeferredTile(const ComputeGroup& group) {
    size_t argWords = 0, listWords = 0;
    const uint32_t* args = BufferWords(group.bound.resources[0], &argWords);
    const uint32_t* list = BufferWords(group.bound.resources[2], &listWords);
    const uint8_t* constants =
        Constants(group.bound.constantBuffers[kLightingConstants], kLightListAt + kFpLightListBytes);
    if (args == nullptr || list == nullptr || constants == nullptr || argWords < kClasses * kArgsEntryWords)
        return;
    const size_t slot = size_t{args[C * kArgsEntryWords + 3]} + group.groupId[0];
    if (kListEntryWords * slot + kListEntryWords > listWords) return;
    const uint32_t tileX = list[kListEntryWords * slot], tileY = list[kListEntryWords * slot + 1];
    int32_t count;
    std::memcpy(&count, constants + kLightListAt + offsetof(ForwardPlusLightList, directionalCount), 4);
    count = std::clamp(count, 0, kFpMaxDirectional);
    float directional[kFpMaxDirectional][12];
    std::memcpy(directional, constants + kLightListAt + offsetof(ForwardPlusLightList, directional),
                sizeof directional);
    const Plane diffuse(group.bound.resources[kGBufferDiffuse]);
    const Plane normals(group.bound.resources[kGBufferNormal]);
    Plane light(group.bound.uavs[kUav + 0]);
    Plane specular(group.bound.uavs[kUav + 1]);
    for (uint32_t j = 0; j < kTilePixels; ++j)
        for (uint32_t i = 0; i < kTilePixels; ++i) {
            const uint32_t x = tileX * kTilePixels + i, y = tileY * kTilePixels + j;
            if (x >= light.width || y >= light.height) continue;
            float albedo[4], n[4];
            diffuse.Read(x, y, albedo);
            normals.Read(x, y, n);
            const float normal[3] = {2.0f * n[0] - 1.0f, 2.0f * n[1] - 1.0f, 2.0f * n[2] - 1.0f};
            float out[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            renDeferredLightPixel(albedo, normal, &directional[0][0], count, out);
            light.Write(x, y, out);
            const float none[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            specular.Write(x, y, none);
        }
}

// The combined pass's draws bind the full-resolution block on the pixel stage: its constants
// in buffer 0, its textures from slot 0.
constexpr size_t kToneModeAt = 4 * (104 + 7);
constexpr size_t kFeedbackAt = 4 * (104 + 8);
constexpr uint32_t kTemporalCurrent = 5;  // the temporal pair's current member
constexpr uint32_t kResolvedHistory = 10; // last frame's resolved member
constexpr uint32_t kResolvedOutput = 11;  // this frame's resolved member (the upscalers' output)

/// Every pixel of render target 0 in the draw's covered rectangle from the source texel at the
/// same relative place, through `shade`.
template <typename Shade>
void FullScreen(ID3D11DeviceContext& context, const ID3D11ShaderResourceView* input, Shade shade) {
    const PipelineState& state = context.State();
    const Plane source(input);
    Plane target(state.renderTargets[0]);
    if (!source.Valid() || !target.Valid()) return;
    const D3D11_RECT rect = CoveredRect(state, target.width, target.height);
    const int64_t width = std::max<int64_t>(rect.right - rect.left, 1);
    const int64_t height = std::max<int64_t>(rect.bottom - rect.top, 1);
    for (LONG y = rect.top; y < rect.bottom; ++y) {
        const UINT sy =
            static_cast<UINT>(std::min<int64_t>((y - rect.top) * source.height / height, source.height - 1));
        for (LONG x = rect.left; x < rect.right; ++x) {
            const UINT sx = static_cast<UINT>(
                std::min<int64_t>((x - rect.left) * source.width / width, source.width - 1));
            float rgba[4];
            source.Read(sx, sy, rgba);
            shade(rgba);
            target.Write(static_cast<UINT>(x), static_cast<UINT>(y), rgba);
        }
    }
}

// Full-resolution draw: the lit scene into the temporal target. Left out: depth of field, bloom,
// the transparent and refractive layers, motion blur and the optional full-resolution effects.
void PostFullRes(ID3D11DeviceContext& context, const CpuInvocation&) {
    FullScreen(context, context.State().stages[kStagePixel].resources[kRenFullResSceneTexture],
               [](float*) {});
}

// Final combine: this frame's resolved colour through the tone curve of the frame's tone mode
// into the frame buffer. Left out: the published exposure and colour grading (no blender
// publishes them yet), film grain, vignette, lens distortion and the HDR output forms.
void PostFinal(ID3D11DeviceContext& context, const CpuInvocation&) {
    const uint8_t* constants =
        Constants(context.State().stages[kStagePixel].constantBuffers[0], kFeedbackAt + 4);
    const float toneMode = constants != nullptr ? FloatAt(constants, kToneModeAt) : 0.0f;
    FullScreen(context, context.State().stages[kStagePixel].resources[kResolvedOutput],
               [toneMode](float* rgba) {
                   for (int c = 0; c < 3; ++c) rgba[c] = renPostToneCurve(rgba[c], toneMode);
                   rgba[3] = 1.0f;
               });
}

// Temporal resolve, one 8 x 8 tile a group: last frame's resolved colour held to this frame's
// 3 x 3 neighbourhood and blended in by the frame's feedback. Left out: reprojection by the
// motion vectors (the history is read at the same pixel), the rejection mask and sharpening.
void PostTemporal(const ComputeGroup& group) {
    const Plane current(group.bound.resources[kTemporalCurrent]);
    const Plane history(group.bound.resources[kResolvedHistory]);
    Plane output(group.bound.uavs[kUav + 0]);
    const uint8_t* constants = Constants(group.bound.constantBuffers[0], kFeedbackAt + 4);
    const bool temporal = constants != nullptr && FloatAt(constants, 4 * kRenFullResTemporalFlag) != 0.0f;
    const float feedback =
        temporal && history.Valid() && history.width == output.width && history.height == output.height
            ? FloatAt(constants, kFeedbackAt)
            : 0.0f;
    if (!current.Valid() || !output.Valid()) return;
    // The tile's texels of the current frame with a one-texel border (edges repeat).
    constexpr int kSide = kTilePixels + 2;
    float tile[kSide][kSide][4];
    const int64_t x0 = int64_t{group.groupId[0]} * kTilePixels - 1,
                  y0 = int64_t{group.groupId[1]} * kTilePixels - 1;
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i)
            current.Read(static_cast<UINT>(std::clamp<int64_t>(x0 + i, 0, current.width - 1)),
                         static_cast<UINT>(std::clamp<int64_t>(y0 + j, 0, current.height - 1)), tile[j][i]);
    for (uint32_t j = 0; j < kTilePixels; ++j)
        for (uint32_t i = 0; i < kTilePixels; ++i) {
            const uint32_t x = group.groupId[0] * kTilePixels + i, y = group.groupId[1] * kTilePixels + j;
            if (x >= output.width || y >= output.height) continue;
            const float* centre = tile[j + 1][i + 1];
            float lo[4], hi[4];
            std::memcpy(lo, centre, sizeof lo);
            std::memcpy(hi, centre, sizeof hi);
            for (uint32_t dy = 0; dy < 3; ++dy)
                for (uint32_t dx = 0; dx < 3; ++dx)
                    for (int c = 0; c < 4; ++c) {
                        lo[c] = std::min(lo[c], tile[j + dy][i + dx][c]);
                        hi[c] = std::max(hi[c], tile[j + dy][i + dx][c]);
                    }
            float past[4] = {};
            if (feedback != 0.0f) history.Read(x, y, past);
            float out[4];
            for (int c = 0; c < 4; ++c)
                out[c] = renTemporalResolve(centre[c], past[c], lo[c], hi[c], feedback);
            output.Write(x, y, out);
        }
}

// "setcolor.hlsl" serves two blocks: a clear's 16-byte colour and the background clear's
// 480-byte ClearColorPS block, whose background colour (floats 41-43) times its exposure scale
// (float 44) it writes. As stage programs its full-screen triangle goes through the pipeline's
// depth and stencil tests, so the background clear fills only the pixels no geometry marked.
// Left out: the environment map, its rotation, fog and the mirror form.
constexpr size_t kBackgroundBlockBytes = 480;
constexpr size_t kBackgroundColourAt = 164;
constexpr size_t kBackgroundExposureAt = 176;

void FullScreenTriangle(const VertexStageInput& in, VertexStageOutput& out) {
    const float u = static_cast<float>((in.vertexId << 1) & 2u), v = static_cast<float>(in.vertexId & 2u);
    out.position[0] = 2.0f * u - 1.0f;
    out.position[1] = 1.0f - 2.0f * v;
    out.position[2] = 0.0f;
    out.position[3] = 1.0f;
}

bool SetColourPixel(const PixelStageInput& in, PixelStageOutput& out) {
    ID3D11Buffer* buffer = in.bound.constantBuffers[0];
    float colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (const uint8_t* background = Constants(buffer, kBackgroundBlockBytes)) {
        const float scale = FloatAt(background, kBackgroundExposureAt);
        for (int c = 0; c < 3; ++c) colour[c] = FloatAt(background, kBackgroundColourAt + 4 * c) * scale;
    } else {
        ReadFloats(buffer, colour, 4);
    }
    for (float& c : colour)
        if (!std::isfinite(c)) c = 0.0f;
    for (Float4& target : out.targets) std::memcpy(target.v, colour, sizeof colour);
    return true;
}

} // namespace rencpu

void renDeferredLightPixel(const float albedo[3], const float normal[3], const float* lights, int32_t count,
                           float out[3]) {
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (int32_t l = 0; l < count; ++l) {
        const float* r = lights + 12 * l;
        const float nDotL = -(normal[0] * r[0] + normal[1] * r[1] + normal[2] * r[2]);
        if (!(nDotL > 0.0f)) continue;
        for (int c = 0; c < 3; ++c) sum[c] += r[4 + c] * nDotL;
    }
    for (int c = 0; c < 3; ++c) {
        const float v = albedo[c] * sum[c];
        out[c] = std::isfinite(v) ? v : 0.0f;
    }
}

float renPostToneCurve(float value, float toneMode) {
    if (!(value > 0.0f) || !std::isfinite(value)) return 0.0f;
    if (toneMode == 0.0f) return std::min(value, 1.0f);
    return value / (1.0f + value);
}

float renTemporalResolve(float current, float history, float lo, float hi, float feedback) {
    if (!(feedback > 0.0f && feedback < 1.0f) || !std::isfinite(history)) return current;
    const float held = std::clamp(history, lo, hi);
    return current + feedback * (held - current);
}

void renRegisterCpuPrograms() {
    using namespace d3d11;
    CpuStages cull;
    cull.compute = &rencpu::Cull;
    RegisterCpuStages(kRenCpuForwardPlusCull, cull);
    CpuStages compaction;
    compaction.compute = &rencpu::FineCompaction;
    RegisterCpuStages(kRenCpuFineCompaction, compaction);
    const ComputeStage deferred[8] = {&rencpu::DeferredTile<0>, &rencpu::DeferredTile<1>,
                                      &rencpu::DeferredTile<2>, &rencpu::DeferredTile<3>,
                                      &rencpu::DeferredTile<4>, &rencpu::DeferredTile<5>,
                                      &rencpu::DeferredTile<6>, &rencpu::DeferredTile<7>};
    for (uint32_t c = 0; c < 8; ++c) {
        CpuStages stages;
        stages.compute = deferred[c];
        RegisterCpuStages(kRenCpuDeferredLighting + c, stages);
    }
    CpuStages temporal;
    temporal.compute = &rencpu::PostTemporal;
    RegisterCpuStages(kRenCpuPostTemporal, temporal);
    RegisterCpuProgram(kRenCpuPostFullRes, &rencpu::PostFullRes);
    RegisterCpuProgram(kRenCpuPostFinal, &rencpu::PostFinal);
    CpuStages setColour;
    setColour.vertex = &rencpu::FullScreenTriangle;
    setColour.pixel = &rencpu::SetColourPixel;
    RegisterCpuStages(kRenCpuSetColour, setColour);
}
