/*
 * Runs the codec's plane rebuilding and its final draw as plain functions on the CPU.
 * RegisterGpuPrograms ties each program number to a function that handles one thread group, one
 * vertex or one pixel. Coefficient bytes first go through RebuildBlock or AlphaTiles into the
 * plane textures, then RectangleVertex places the picture and Colour samples those planes into the
 * target. The functions keep no state between calls and read everything from the bound views and
 * constants. A compute pass whose output or needed input does not fit returns without writing.
 */
#include "shim/video/gpu_programs.h"

#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/resources.h"
#include "shim/d3d11/sampling.h"
#include "shim/video/video_codec.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace video {

namespace {

using namespace d3d11;

/// A buffer view's bytes: its first element's byte and the bytes it spans (0 without one).
const uint8_t* BufferBytes(const ID3D11View* view, size_t* size) {
    *size = 0;
    if (view == nullptr || view->Resource() == nullptr) return nullptr;
    const ID3D11Resource* resource = view->Resource();
    if (resource->Shape().dimension != D3D11_RESOURCE_DIMENSION_BUFFER) return nullptr;
    const ViewRange& range = view->Range();
    const size_t first = size_t{range.firstElement} * range.elementBytes;
    const size_t bytes = size_t{range.numElements} * range.elementBytes;
    // Subtracting on the right keeps the check from wrapping, as first + bytes could. In a
    // 100-byte buffer, a view at byte 96 spanning 8 is refused because 8 > 4, and the size stays
    // 0.
    if (first > resource->ByteSize() || bytes > resource->ByteSize() - first) return nullptr;
    *size = bytes;
    return resource->Bytes() + first;
}

/// The first subresource of a viewed 2D texture: its bytes and layout (null when it is none).
struct Plane {
    ID3D11Resource* resource = nullptr;
    const SubresourceLayout* layout = nullptr;
    UINT texelBytes = 0;

    explicit Plane(const ID3D11View* view) {
        if (view == nullptr || view->Resource() == nullptr) return;
        ID3D11Resource* r = view->Resource();
        if (r->Shape().dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D) return;
        const SubresourceLayout* l = r->Layout(view->Range().firstMip);
        if (l == nullptr || l->width == 0) return;
        resource = r;
        layout = l;
        // Taken from the pitch, not the format: width 32 with pitch 64 gives 2. Padding of fewer
        // bytes than the width is rounded away by the division.
        texelBytes = l->rowPitch / l->width;
    }
    // Must hold before the accessors below are used, since they dereference the layout unchecked.
    bool Valid() const { return resource != nullptr && (texelBytes == 1 || texelBytes == 2); }
    UINT Width() const { return layout->width; }
    UINT Height() const { return layout->height; }
    const uint8_t* Row(UINT y) const {
        return static_cast<const ID3D11Resource*>(resource)->Bytes() + layout->offset +
               size_t{y} * layout->rowPitch;
    }
    uint8_t* WritableRow(UINT y) { return resource->Bytes() + layout->offset + size_t{y} * layout->rowPitch; }
};

int32_t ConstantInt(ID3D11Buffer* buffer, int index) {
    // The row is fetched as floats, but AsUint takes the bits back, so an integer constant comes
    // through unconverted. The index must be 0..3.
    float values[4];
    ReadFloats(buffer, values, 4);
    return static_cast<int32_t>(AsUint(values[index]));
}

int16_t BlockKind(const ID3D11View* flags, uint32_t block, int32_t group) {
    size_t size = 0;
    const uint8_t* bytes = BufferBytes(flags, &size);
    // Each plane group owns two words, the kind first: block 3, group 1 is word 3 x 8 + 2 = 26,
    // byte 52.
    const size_t at =
        (size_t{block} * kBinkBlockFlagWords + 2 * static_cast<size_t>(group)) * sizeof(int16_t);
    // Absent or too short flags count as a repeat, so the caller falls back to the reference
    // plane.
    if (bytes == nullptr || at + sizeof(int16_t) > size) return kBinkBlockSame;
    int16_t kind;
    std::memcpy(&kind, bytes + at, sizeof kind);
    return kind;
}

/// One block of a plane: new bytes from the coefficient rows, or the reference plane's block.
/// `channels` 1 (luma, alpha) or 2 (chroma: Cb rows then Cr rows in the coefficients).
void RebuildBlock(const ComputeGroup& group, UINT side, UINT channels) {
    Plane out(group.bound.uavs[0]);
    // The copies below use the channel count as the texel stride, so the two must agree.
    if (!out.Valid() || out.texelBytes != channels) return;
    // Rounded up so that a partial last column counts: 70 texels at side 32 make 3 blocks. The
    // flags are indexed row by row with this count, so group (1, 2) reads block 2 x 3 + 1 = 7.
    const UINT blocksX = (out.Width() + side - 1) / side;
    const UINT x0 = group.groupId[0] * side, y0 = group.groupId[1] * side;
    if (x0 >= out.Width() || y0 >= out.Height()) return;
    // Clips the last column and row: at width 70, group 2 starts at 64 and covers 6 texels.
    const UINT width = std::min(side, out.Width() - x0), height = std::min(side, out.Height() - y0);
    const int32_t planeGroup = ConstantInt(group.bound.constantBuffers[1], 1);
    const int16_t kind =
        BlockKind(group.bound.resources[4], group.groupId[1] * blocksX + group.groupId[0], planeGroup);
    if (kind == kBinkBlockSame) {
        Plane reference(group.bound.resources[3]);
        if (!reference.Valid() || reference.texelBytes != channels || reference.Width() != out.Width() ||
            reference.Height() != out.Height())
            return;
        for (UINT y = y0; y < y0 + height; ++y)
            std::memcpy(out.WritableRow(y) + x0 * channels, reference.Row(y) + x0 * channels,
                        width * channels);
        return;
    }
    size_t size = 0;
    const uint8_t* coefficients = BufferBytes(group.bound.resources[1], &size);
    // The texture's width is also the row stride of the coefficients, and Cr starts one whole
    // plane after Cb. For 32 x 32 chroma, Cr at (3, 1) is read from 1024 + 32 + 3 = 1059 and lands
    // in byte 7 of row 1.
    const size_t planeBytes = size_t{out.Width()} * out.Height();
    if (coefficients == nullptr || size < planeBytes * channels) return;
    for (UINT y = y0; y < y0 + height; ++y) {
        uint8_t* row = out.WritableRow(y);
        for (UINT x = x0; x < x0 + width; ++x)
            for (UINT c = 0; c < channels; ++c)
                row[x * channels + c] = coefficients[c * planeBytes + size_t{y} * out.Width() + x];
    }
}

void LumaBlocks(const ComputeGroup& group) {
    RebuildBlock(group, 32, 1);
}

void ChromaBlocks(const ComputeGroup& group) {
    // Half the luma side, so a group id means the same picture area in both passes: 64-wide luma
    // and its 32-wide chroma are both 2 blocks across and share a flag index.
    RebuildBlock(group, 16, 2);
}

void AlphaTiles(const ComputeGroup& group) {
    Plane out(group.bound.uavs[0]);
    size_t size = 0;
    const uint8_t* coefficients = BufferBytes(group.bound.resources[1], &size);
    if (!out.Valid() || out.texelBytes != 1 || coefficients == nullptr ||
        size < size_t{out.Width()} * out.Height())
        return;
    // This pass reads no block flags and no reference. A group wholly outside the plane writes
    // nothing, because its start is already past the clipped loop ends.
    const UINT x0 = group.groupId[0] * 8, y0 = group.groupId[1] * 8;
    for (UINT y = y0; y < std::min(y0 + 8, out.Height()); ++y)
        for (UINT x = x0; x < std::min(x0 + 8, out.Width()); ++x)
            out.WritableRow(y)[x] = coefficients[size_t{y} * out.Width() + x];
}

VideoDrawConstants DrawConstants(ID3D11Buffer* buffer) {
    VideoDrawConstants constants{};
    // Reads all 36 floats in one run from the first member, so the struct must stay nothing but
    // floats in the buffer's order.
    ReadFloats(buffer, &constants.multiplier[0], sizeof constants / sizeof(float));
    return constants;
}

// Vertex i of the strip is the corner (i & 1, i >> 1) of the destination rectangle.
void RectangleVertex(const VertexStageInput& in, VertexStageOutput& out) {
    const VideoDrawConstants c = DrawConstants(in.constantBuffers[0]);
    const float u = static_cast<float>(in.vertexId & 1), v = static_cast<float>((in.vertexId >> 1) & 1);
    // A position row of (2, -2, -1, 1) puts vertex 0 at (-1, 1) and vertex 3 at (1, -1).
    out.position[0] = u * c.position[0] + c.position[2];
    out.position[1] = v * c.position[1] + c.position[3];
    out.position[2] = 0.0f;
    out.position[3] = 1.0f;
    out.varyings[0] = {{u * c.luma[0] + c.luma[2], v * c.luma[1] + c.luma[3], 0.0f, 0.0f}};
    out.varyings[1] = {{u * c.chroma[0] + c.chroma[2], v * c.chroma[1] + c.chroma[3], 0.0f, 0.0f}};
}

float Saturate(float value) {
    return std::clamp(value, 0.0f, 1.0f);
}

bool Colour(const PixelStageInput& in, PixelStageOutput& out, bool alpha) {
    const VideoDrawConstants c = DrawConstants(in.bound.constantBuffers[0]);
    const ID3D11SamplerState* sampler = in.bound.samplers[0];
    const Texel luma =
        SampleLevel(in.bound.resources[0], sampler, {in.varyings[0].v[0], in.varyings[0].v[1], 0, 0}, 0);
    const Texel chroma =
        SampleLevel(in.bound.resources[1], sampler, {in.varyings[1].v[0], in.varyings[1].v[1], 0, 0}, 0);
    // The constant 1 makes the fourth column an offset: row (1, 0, 1.5, -0.75) with Y and Cr at
    // 0.5 gives 0.5 + 0.75 - 0.75 = 0.5.
    const float ycc[4] = {luma[0], chroma[0], chroma[1], 1.0f};
    float rgba[4];
    for (int row = 0; row < 3; ++row) {
        float sum = 0.0f;
        for (int i = 0; i < 4; ++i) sum += c.colourRows[row][i] * ycc[i];
        rgba[row] = Saturate(sum);
    }
    float a = 1.0f;
    if (alpha) {
        // Alpha has luma's size, so it is sampled at the luma coordinates.
        const Texel plane =
            SampleLevel(in.bound.resources[2], sampler, {in.varyings[0].v[0], in.varyings[0].v[1], 0, 0}, 0);
        a = Saturate(c.colourRows[3][0] * plane[0] + c.colourRows[3][3]);
    }
    rgba[3] = a;
    // The multiplier comes after the clamp, so a factor above 1 can push the output past 1.
    for (int i = 0; i < 4; ++i) out.targets[0].v[i] = rgba[i] * c.multiplier[i];
    return true;
}

bool ColourOpaque(const PixelStageInput& in, PixelStageOutput& out) {
    return Colour(in, out, false);
}

bool ColourWithAlpha(const PixelStageInput& in, PixelStageOutput& out) {
    return Colour(in, out, true);
}

} // namespace

void RegisterGpuPrograms() {
    static std::once_flag once;
    std::call_once(once, [] {
        CpuStages stages;
        stages.compute = &LumaBlocks;
        RegisterCpuStages(kVideoProgramLumaBlocks, stages);
        stages.compute = &ChromaBlocks;
        RegisterCpuStages(kVideoProgramChromaBlocks, stages);
        stages.compute = &AlphaTiles;
        RegisterCpuStages(kVideoProgramAlphaTiles, stages);
        // Clears the compute entry, which would otherwise be registered along with the vertex
        // program. The varying count of 2 matches the luma and chroma coordinates that
        // RectangleVertex writes.
        stages = {};
        stages.vertex = &RectangleVertex;
        stages.varyingCount = 2;
        RegisterCpuStages(kVideoProgramVertex, stages);
        stages = {};
        stages.pixel = &ColourOpaque;
        stages.varyingCount = 2;
        RegisterCpuStages(kVideoProgramPixel, stages);
        stages.pixel = &ColourWithAlpha;
        RegisterCpuStages(kVideoProgramPixelAlpha, stages);
    });
}

} // namespace video
