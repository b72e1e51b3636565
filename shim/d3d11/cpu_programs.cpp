/*
 * Fills, copies, gamma-adjusts and depth-clears textures on the CPU from the bound pipeline state,
 * and keeps the table that maps a number to such a routine or to per-vertex and per-pixel
 * functions. A whole-draw routine resolves its views with TargetOf, clips with CoveredRect, takes
 * parameters through ReadFloats and writes rows through ForEachBand, which may spread them over
 * several threads. What the bands share is therefore only read while they run, and each band
 * writes just its own rows. Registration and lookup share one Registry, built on first use with
 * the built-ins already in it.
 */
#include "shim/d3d11/cpu_programs.h"

#include "shim/d3d11/detail/raster_internal.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/raster.h"
#include "shim/d3d11/sampling.h"
#include "shim/d3d11/work_profile.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

namespace d3d11 {
namespace {

// Slot 0 exists but cannot be reached: registration and lookup refuse id 0 as well as ids from 256
// up.
constexpr UINT kProgramSlots = 256;

// One subresource picked by a view, used for copy sources as well as destinations. The resource
// pointer is borrowed.
struct Target {
    ID3D11Resource* resource;
    UINT subresource;
    UINT width;
    UINT height;
};

// Resolves a view to its first mip and first slice: mip 1 of slice 2 in a resource with 5 mip
// levels is subresource 1 + 2 * 5 = 11. False for a null view or a subresource without a layout;
// in the second case `target` is already partly written, so callers must not use it.
bool TargetOf(const ID3D11View* view, Target* target) {
    if (view == nullptr) return false;
    ID3D11Resource* resource = view->Resource();
    const ViewRange& range = view->Range();
    target->resource = resource;
    target->subresource = D3D11CalcSubresource(range.firstMip, range.firstSlice, resource->Shape().mipLevels);
    const SubresourceLayout* layout = resource->Layout(target->subresource);
    if (layout == nullptr) return false;
    target->width = layout->width;
    target->height = layout->height;
    return true;
}

void Fill(ID3D11DeviceContext& context, const CpuInvocation&) {
    const PipelineState& state = context.State();
    Target target;
    if (!TargetOf(state.renderTargets[0], &target)) return;
    float color[4];
    // An unbound or short buffer leaves the missing channels at 0, so the fill still runs.
    ReadFloats(state.stages[kStagePixel].constantBuffers[0], color, 4);
    uint8_t element[16] = {};
    const DXGI_FORMAT format = state.renderTargets[0]->Format();
    if (!EncodeColor(format, color, element)) return;
    const UINT bytes = GetFormatInfo(format).bytes;
    // The view's format decides how many bytes are written, the resource's own format how far
    // apart texels lie.
    const size_t stride = GetFormatInfo(target.resource->Shape().format).bytes;
    const D3D11_RECT rect = CoveredRect(state, target.width, target.height);
    // Capturing locals by reference is sound because ForEachBand returns only after the last band
    // has finished.
    ForEachBand(context, rect, [&](const D3D11_RECT& band) {
        for (LONG y = band.top; y < band.bottom; ++y) {
            // Bands differ from `rect` only in top and bottom, so each row starts at rect.left.
            uint8_t* at = target.resource->ElementAt(target.subresource, rect.left, y, 0);
            for (LONG x = rect.left; x < rect.right; ++x, at += stride) std::memcpy(at, element, bytes);
        }
    });
}

// Fixed sizes compile to plain compares instead of a library call per texel.
bool SameBytes(const uint8_t* a, const uint8_t* b, UINT bytes) {
    switch (bytes) {
    case 4:
        return std::memcmp(a, b, 4) == 0;
    case 8:
        return std::memcmp(a, b, 8) == 0;
    case 16:
        return std::memcmp(a, b, 16) == 0;
    default:
        return std::memcmp(a, b, bytes) == 0;
    }
}

// A source known to hold one element everywhere (a cleared target nothing drew into) gives
// one element everywhere: encoded once and filled, or nothing at all when a whole target
// already holds it. False when the copy must go texel by texel.
bool CopyKnownFill(ID3D11DeviceContext& context, const ID3D11Resource& source, UINT sourceBytes,
                   DXGI_FORMAT from, size_t sourceStride, const Target& target, DXGI_FORMAT to, UINT bytes,
                   size_t targetStride, const D3D11_RECT& rect, float power) {
    uint8_t texel[16];
    // The size test comes first because a caller passes 0 for texels too large for the 16-byte
    // buffer. `texel` counts as set only when KnownFill reports exactly the viewed size.
    if (sourceBytes == 0 || sourceStride != sourceBytes || source.KnownFill(texel) != sourceBytes)
        return false;
    // The first row is built in steps of `bytes` and then moved as one solid run, which needs
    // texels without gaps between them.
    if (bytes == 0 || bytes > 16 || targetStride != bytes) return false;
    uint8_t element[16] = {};
    // Equal formats also mean equal sizes, so `texel` holds all of the bytes taken here.
    if (power == 1.0f && from == to) {
        std::memcpy(element, texel, bytes); // as the row copy moves them
    } else {
        float color[4];
        DecodeColor(from, texel, color);
        // Negative channels are raised to 0 first, since pow of a negative base with a fractional
        // exponent is NaN. At power 1 the step is skipped and negative values pass through.
        if (power != 1.0f)
            for (int c = 0; c < 3; ++c) color[c] = std::pow(std::max(color[c], 0.0f), power);
        EncodeColor(to, color, element);
    }
    ID3D11Resource* resource = target.resource;
    const ResourceShape& shape = resource->Shape();
    // The fill record speaks for the whole resource, so it may be consulted or set only when the
    // rect covers the single subresource completely.
    const bool whole = shape.dimension != D3D11_RESOURCE_DIMENSION_TEXTURE3D &&
                       resource->SubresourceCount() == 1 && rect.left == 0 && rect.top == 0 &&
                       rect.right == static_cast<LONG>(target.width) &&
                       rect.bottom == static_cast<LONG>(target.height);
    if (whole && resource->IsFilledWith(element, bytes)) return true;
    // An empty rect counts as handled; leaving here also keeps the first-row code below from
    // addressing a texel outside the target.
    if (rect.right <= rect.left || rect.bottom <= rect.top) return true;
    const size_t rowBytes = static_cast<size_t>(rect.right - rect.left) * bytes;
    uint8_t* first = resource->ElementAt(target.subresource, rect.left, rect.top, 0);
    for (size_t at = 0; at < rowBytes; at += bytes) std::memcpy(first + at, element, bytes);
    // The first row is now the pattern that every band reads, so the bands start one row lower and
    // none writes it. With a rect of one row, `rest` is empty and ForEachBand does nothing.
    const D3D11_RECT rest{rect.left, rect.top + 1, rect.right, rect.bottom};
    ForEachBand(context, rest, [&](const D3D11_RECT& band) {
        for (LONG y = band.top; y < band.bottom; ++y)
            std::memcpy(resource->ElementAt(target.subresource, rect.left, y, 0), first, rowBytes);
    });
    // Recorded after the last row is written, when the statement has become true for every texel.
    if (whole) resource->SetFilledWith(element, bytes);
    return true;
}

// Colour channels raised to `power` on the way (1 copies them as they are); alpha is kept.
void CopyRaised(ID3D11DeviceContext& context, float power) {
    const PipelineState& state = context.State();
    Target target;
    Target source;
    const ID3D11ShaderResourceView* input = state.stages[kStagePixel].resources[0];
    if (!TargetOf(state.renderTargets[0], &target) || !TargetOf(input, &source)) return;
    // `input` may be dereferenced from here on because TargetOf has already refused a null view.
    if (HasFormatFlag(input->Format(), kFormatBlock)) return; // compressed texels are not decoded
    const DXGI_FORMAT to = state.renderTargets[0]->Format();
    const UINT bytes = GetFormatInfo(to).bytes;
    const D3D11_RECT rect = CoveredRect(state, target.width, target.height);
    // Width and height serve as divisors below, so an empty rect yields 1 instead of 0; its loops
    // do not run anyway.
    const LONG width = std::max<LONG>(rect.right - rect.left, 1);
    const LONG height = std::max<LONG>(rect.bottom - rect.top, 1);
    // The common case, a same-format copy at power 1 without scaling, moves whole rows.
    const bool rows = power == 1.0f && input->Format() == to && source.width == static_cast<UINT>(width) &&
                      source.height == static_cast<UINT>(height);
    // Frames hold long runs of one value: a texel equal to the last one reuses its encoding.
    // ElementAt steps by the resource's own format.
    const size_t sourceStride = GetFormatInfo(source.resource->Shape().format).bytes;
    const size_t targetStride = GetFormatInfo(target.resource->Shape().format).bytes;
    UINT sourceBytes = GetFormatInfo(input->Format()).bytes;
    // Zero switches off both shortcuts, the known fill and the reuse of the last texel, because
    // their buffers hold 16 bytes.
    if (sourceBytes > 16) sourceBytes = 0;
    const ID3D11Resource* from = source.resource; // reads keep the source's known fill
    if (CopyKnownFill(context, *from, sourceBytes, input->Format(), sourceStride, target, to, bytes,
                      targetStride, rect, power))
        return;
    ForEachBand(context, rect, [&](const D3D11_RECT& band) {
        // The last texel and its encoding live inside the band, so threads share no mutable state.
        // They carry over from row to row within it.
        uint8_t lastTexel[16] = {};
        bool haveLast = false;
        uint8_t element[16] = {};
        for (LONG y = band.top; y < band.bottom; ++y) {
            // Nearest source row, scaled by the offset from the rect's top: with 4 source rows
            // over 8 target rows, offset 5 gives 5 * 4 / 8 = 2. The product is taken in 64 bits so
            // that large sizes do not overflow.
            const UINT sy = std::min<UINT>(
                static_cast<UINT>((y - rect.top) * static_cast<int64_t>(source.height) / height),
                source.height - 1);
            if (rows) {
                std::memcpy(target.resource->ElementAt(target.subresource, rect.left, y, 0),
                            from->ElementAt(source.subresource, 0, sy, 0),
                            static_cast<size_t>(width) * bytes);
                continue;
            }
            // Row starts once a row: the texel offsets within a row are plain multiples.
            const uint8_t* sourceRow = from->ElementAt(source.subresource, 0, sy, 0);
            uint8_t* targetAt = target.resource->ElementAt(target.subresource, rect.left, y, 0);
            for (LONG x = rect.left; x < rect.right; ++x, targetAt += targetStride) {
                const UINT sx = std::min<UINT>(
                    static_cast<UINT>((x - rect.left) * static_cast<int64_t>(source.width) / width),
                    source.width - 1);
                const uint8_t* texel = sourceRow + size_t{sx} * sourceStride;
                // `haveLast` matters for the first texel: an all-zero one would match the zeroed
                // `lastTexel` before anything had been encoded.
                if (!haveLast || sourceBytes == 0 || !SameBytes(texel, lastTexel, sourceBytes)) {
                    float color[4];
                    DecodeColor(input->Format(), texel, color);
                    if (power != 1.0f)
                        for (int c = 0; c < 3; ++c) color[c] = std::pow(std::max(color[c], 0.0f), power);
                    // Bytes that the encoder might leave untouched must not carry over from the
                    // previous texel.
                    std::memset(element, 0, sizeof element);
                    EncodeColor(to, color, element);
                    if (sourceBytes != 0) std::memcpy(lastTexel, texel, sourceBytes);
                    haveLast = true;
                }
                std::memcpy(targetAt, element, bytes);
            }
        }
    });
}

void Copy(ID3D11DeviceContext& context, const CpuInvocation&) {
    CopyRaised(context, 1.0f);
}

void Gamma(ID3D11DeviceContext& context, const CpuInvocation&) {
    float power = 1.0f;
    // Without a buffer this overwrites the initial 1 with 0, which the test below turns back into
    // 1, giving a plain copy.
    ReadFloats(context.State().stages[kStagePixel].constantBuffers[0], &power, 1);
    // A power that is not a finite positive number would blank or poison the picture.
    CopyRaised(context, std::isfinite(power) && power > 0.0f ? power : 1.0f);
}

void ClearDepth(ID3D11DeviceContext& context, const CpuInvocation&) {
    const PipelineState& state = context.State();
    const ID3D11DepthStencilView* view = state.depthStencilView;
    Target target;
    // TargetOf must run first: it rejects a null view before Flags is called on it. A view with
    // read-only depth is left unwritten.
    if (!TargetOf(view, &target) || (view->Flags() & D3D11_DSV_READ_ONLY_DEPTH) != 0) return;
    float depth = 0.0f;
    if (state.stages[kStagePixel].constantBuffers[0] != nullptr)
        ReadFloats(state.stages[kStagePixel].constantBuffers[0], &depth, 1);
    const D3D11_RECT rect = CoveredRect(state, target.width, target.height);
    ForEachBand(context, rect, [&](const D3D11_RECT& band) {
        for (LONG y = band.top; y < band.bottom; ++y)
            for (LONG x = rect.left; x < rect.right; ++x)
                EncodeDepthStencil(view->Format(), true, depth, false, 0,
                                   target.resource->ElementAt(target.subresource, x, y, 0));
    });
}

// Needs inputs 0 and 1. With w fixed at 1 the fourth column acts as translation: row (2, 0, 0, 1)
// and x = 3 give 2 * 3 + 1 = 7. Without a constant buffer the matrix is all zeros, and so is the
// position.
void TransformTextured(const VertexStageInput& in, VertexStageOutput& out) {
    float matrix[16];
    ReadFloats(in.constantBuffers[0], matrix, 16);
    const float position[4] = {in.inputs[0].v[0], in.inputs[0].v[1], in.inputs[0].v[2], 1.0f};
    for (int row = 0; row < 4; ++row) {
        float sum = 0.0f;
        for (int column = 0; column < 4; ++column) sum += matrix[row * 4 + column] * position[column];
        out.position[row] = sum;
    }
    out.varyings[0] = {{in.inputs[1].v[0], in.inputs[1].v[1], 0.0f, 0.0f}};
}

// Reads the one varying that TransformTextured writes. The differences across the quad go to
// Sample as gradients: u of 0.25 in the top-left pixel and 0.26 to its right give 0.01 in x. It
// discards no pixel.
bool SampleTextured(const PixelStageInput& in, PixelStageOutput& out) {
    const Float4 dx = Ddx(in, 0), dy = Ddy(in, 0);
    const Texel texel =
        Sample(in.bound.resources[0], in.bound.samplers[0], {in.varyings[0].v[0], in.varyings[0].v[1], 0, 0},
               {dx.v[0], dx.v[1], 0, 0}, {dy.v[0], dy.v[1], 0, 0});
    out.targets[0] = {{texel[0], texel[1], texel[2], texel[3]}};
    return true;
}

// A whole-draw entry is a single pointer, so an atomic is enough. CpuStages has several fields
// that must change together, hence the lock.
struct Registry {
    std::atomic<CpuProgram> programs[kProgramSlots] = {};
    std::mutex stagesLock;
    CpuStages stages[kProgramSlots] = {};
    // Writes the members directly: going through RegisterCpuProgram would call GetRegistry while
    // its static is still being initialised. No lock is needed, as no other thread can see the
    // object yet.
    Registry() {
        programs[kCpuProgramFill] = &Fill;
        programs[kCpuProgramCopy] = &Copy;
        programs[kCpuProgramClearDepth] = &ClearDepth;
        programs[kCpuProgramGamma] = &Gamma;
        stages[kCpuProgramTexturedMesh].vertex = &TransformTextured;
        stages[kCpuProgramTexturedMesh].pixel = &SampleTextured;
        stages[kCpuProgramTexturedMesh].varyingCount = 1;
        NameCpuProgram(kCpuProgramFill, "fill");
        NameCpuProgram(kCpuProgramCopy, "copy");
        NameCpuProgram(kCpuProgramClearDepth, "clearDepth");
        NameCpuProgram(kCpuProgramTexturedMesh, "texturedMesh");
        NameCpuProgram(kCpuProgramGamma, "gammaAdjust");
    }
};

// The language runs the initialisation once even when threads race here, and the built-ins are in
// place before any caller's entry, so a later registration under the same id replaces them.
Registry& GetRegistry() {
    static Registry registry;
    return registry;
}

} // namespace

void RegisterCpuProgram(UINT id, CpuProgram program) {
    if (id == 0 || id >= kProgramSlots) return;
    // The release pairs with the acquire in FindCpuProgram: a thread that finds the pointer also
    // sees what the registering thread wrote before storing it.
    GetRegistry().programs[id].store(program, std::memory_order_release);
}

CpuProgram FindCpuProgram(UINT id) {
    if (id == 0 || id >= kProgramSlots) return nullptr;
    return GetRegistry().programs[id].load(std::memory_order_acquire);
}

void RegisterCpuStages(UINT id, const CpuStages& stages) {
    if (id == 0 || id >= kProgramSlots) return;
    Registry& registry = GetRegistry();
    std::lock_guard guard(registry.stagesLock);
    registry.stages[id] = stages;
    // Clamped to the size of VertexStageOutput::varyings, so a count of 20 is stored as 16.
    registry.stages[id].varyingCount = std::min(stages.varyingCount, kMaxVaryings);
}

// Hands out a copy made under the lock, so later registrations do not change what the caller
// holds. An empty slot still overwrites `stages` before false is returned; an id out of range
// leaves it alone.
bool FindCpuStages(UINT id, CpuStages* stages) {
    if (id == 0 || id >= kProgramSlots) return false;
    Registry& registry = GetRegistry();
    std::lock_guard guard(registry.stagesLock);
    *stages = registry.stages[id];
    return stages->vertex != nullptr || stages->pixel != nullptr || stages->compute != nullptr;
}

D3D11_RECT CoveredRect(const PipelineState& state, UINT width, UINT height) {
    D3D11_RECT rect{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    if (state.viewportCount > 0) {
        // Viewports are caller data: NaN and huge values must not reach the integer casts.
        auto edge = [](double value) {
            // NaN needs its own test because clamp passes it through. The limits of one thousand
            // million fit a 32-bit LONG.
            return std::isnan(value) ? LONG{0} : static_cast<LONG>(std::clamp(value, -1.0e9, 1.0e9));
        };
        const D3D11_VIEWPORT& viewport = state.viewports[0];
        const double left = viewport.TopLeftX, top = viewport.TopLeftY;
        // Edges round outwards, so a partly covered pixel counts: left 10.5 and width 100 give 10
        // and 111, the latter then cut to the target's width.
        rect.left = std::max<LONG>(rect.left, edge(std::floor(left)));
        rect.top = std::max<LONG>(rect.top, edge(std::floor(top)));
        rect.right = std::min<LONG>(rect.right, edge(std::ceil(left + viewport.Width)));
        rect.bottom = std::min<LONG>(rect.bottom, edge(std::ceil(top + viewport.Height)));
    }
    if (state.rasterizer != nullptr && state.rasterizer->Desc().ScissorEnable && state.scissorCount > 0) {
        const D3D11_RECT& scissor = state.scissors[0];
        rect.left = std::max(rect.left, scissor.left);
        rect.top = std::max(rect.top, scissor.top);
        rect.right = std::min(rect.right, scissor.right);
        rect.bottom = std::min(rect.bottom, scissor.bottom);
    }
    // Disjoint areas collapse to an empty rect: a viewport starting at 100 on a target 64 wide
    // gives left 100 and right 100. An empty rect can thus lie outside the target, so callers must
    // test for it before addressing its corner.
    if (rect.right < rect.left) rect.right = rect.left;
    if (rect.bottom < rect.top) rect.bottom = rect.top;
    return rect;
}

// Operand order matters: LESS passes for a = 0.3 and b = 0.5, not the reverse. If either value is
// NaN, only NOT_EQUAL and the default case pass; ALWAYS is handled by that default.
bool ComparisonPasses(D3D11_COMPARISON_FUNC func, float a, float b) {
    switch (func) {
    case D3D11_COMPARISON_NEVER:
        return false;
    case D3D11_COMPARISON_LESS:
        return a < b;
    case D3D11_COMPARISON_EQUAL:
        return a == b;
    case D3D11_COMPARISON_LESS_EQUAL:
        return a <= b;
    case D3D11_COMPARISON_GREATER:
        return a > b;
    case D3D11_COMPARISON_NOT_EQUAL:
        return a != b;
    case D3D11_COMPARISON_GREATER_EQUAL:
        return a >= b;
    default:
        return true;
    }
}

void ForEachBand(ID3D11DeviceContext& context, const D3D11_RECT& rect,
                 const std::function<void(const D3D11_RECT& band)>& band) {
    // Must precede the unsigned casts below, where a negative extent would become a huge count.
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    const uint64_t rows = static_cast<uint64_t>(rect.bottom - rect.top);
    const uint64_t pixels = rows * static_cast<uint64_t>(rect.right - rect.left);
    constexpr uint64_t kParallelPixels = 16384; // below this, waking the pool costs more
    const UINT threads = RasterThreadCount(context.Device());
    if (threads <= 1 || rows < 2 || pixels < kParallelPixels) return band(rect);
    // Many bands a thread, at least two rows each: uneven rows, and a thread the machine
    // stops in mid-band, leave a short tail.
    const UINT bands = static_cast<UINT>(std::min<uint64_t>(uint64_t{threads} * 32, rows / 2 + 1));
    detail::RunRowBands(static_cast<UINT>(rows), bands, threads, [&](UINT first, UINT end) {
        // Row numbers arrive counted from 0 with `end` exclusive, so they are shifted by rect.top:
        // rows 4 to 8 of a rect starting at 100 become 104 to 108.
        band(D3D11_RECT{rect.left, static_cast<LONG>(rect.top + first), rect.right,
                        static_cast<LONG>(rect.top + end)});
    });
}

void ReadFloats(ID3D11Buffer* buffer, float* out, UINT count) {
    // Zeroing first covers both a null buffer and a short one: 8 bytes read as 4 floats give two
    // values and two zeros. `out` must have room for `count` floats.
    std::memset(out, 0, sizeof(float) * count);
    if (buffer == nullptr) return;
    const size_t bytes = std::min<size_t>(buffer->ByteSize(), sizeof(float) * count);
    std::memcpy(out, buffer->Bytes(), bytes);
}

} // namespace d3d11
