// CPU programs stand in for shaders so that a frame's output is a real picture: a shader's byte
// code names a program (ShaderProgram::cpuProgram). A program is either a whole-draw program
// (run once over the bound state, e.g. the built-in full-screen fill, copy and depth clear) or a
// set of stage entry points: a vertex stage that the rasteriser runs per fetched vertex, a pixel
// stage it runs per covered pixel, and a compute stage run per thread group. Vertex and pixel
// stages run on several of the layer's threads at once: they must not share mutable state
// without synchronisation.
#pragma once

#include "shim/d3d11/context.h"

#include <functional>

namespace d3d11 {

struct CpuInvocation {
    Method method;  // the draw or dispatch that runs the program
    UINT counts[3]; // vertices and instances of a draw, thread groups of a dispatch
};

using CpuProgram = void (*)(ID3D11DeviceContext& context, const CpuInvocation& invocation);

/// Varyings a vertex stage may hand to the pixel stage (four floats each).
constexpr UINT kMaxVaryings = 16;
/// Fetched input elements a vertex stage may read.
constexpr UINT kMaxVertexInputs = 32;

/// A vertex register: float data, or the bits of integer formats (use AsUint/AsInt).
struct Float4 {
    float v[4];
};
inline UINT AsUint(float value) {
    UINT bits;
    __builtin_memcpy(&bits, &value, 4);
    return bits;
}
inline INT AsInt(float value) {
    return static_cast<INT>(AsUint(value));
}
inline float FromUint(UINT bits) {
    float value;
    __builtin_memcpy(&value, &bits, 4);
    return value;
}

/// What a vertex stage reads. `inputs[i]` is the i-th entry of the vertex shader's input
/// signature, fetched from the bound input layout and vertex buffers (UNORM/SNORM/FLOAT formats as
/// floats, UINT/SINT formats as bits; missing components 0, alpha 1; out-of-range fetches 0).
/// System values (vertex and instance id) have their own fields. A program that reads buffers
/// or textures as a vertex shader does (per-instance records, say) finds the stage's views.
struct VertexStageInput {
    const Float4* inputs;
    UINT inputCount;
    UINT vertexId;                        // the index as stored, or the vertex's number in the draw from 0
    UINT instanceId;                      // counted from 0, without the start instance
    ID3D11Buffer* const* constantBuffers; // the vertex stage's 14 slots
    ID3D11ShaderResourceView* const* resources = nullptr; // the vertex stage's 128 slots
};

/// What a vertex stage writes: the clip-space position and `varyingCount` varyings.
struct VertexStageOutput {
    float position[4];
    Float4 varyings[kMaxVaryings];
};

/// The shader resources a pixel or compute stage sees: borrowed pointers of the bound slots,
/// to be handed to the sampling functions.
struct StageResources {
    ID3D11Buffer* const* constantBuffers;       // 14
    ID3D11ShaderResourceView* const* resources; // 128
    ID3D11SamplerState* const* samplers;        // 16
    ID3D11UnorderedAccessView* const* uavs;     // 64
};

/// What a pixel stage reads. Varyings are perspective-correct at the pixel centre. `quad` holds
/// the varyings of the 2x2 quad the pixel belongs to, in order (x, y), (x+1, y), (x, y+1),
/// (x+1, y+1) of the quad's top-left pixel; pixels of the quad outside the primitive carry the
/// extrapolated values, so differences across the quad are derivatives (Ddx, Ddy).
struct PixelStageInput {
    const Float4* varyings;
    UINT varyingCount;
    float position[4]; // x + 0.5, y + 0.5 at the pixel centre, depth, the clip-space w
    bool frontFace;
    UINT primitiveId;
    const Float4* quad[4];
    UINT quadIndex; // which of the four the pixel is
    StageResources bound;
};

/// Derivatives of varying `index` across the pixel's quad (coarse: the quad's top row and left
/// column).
inline Float4 Ddx(const PixelStageInput& in, UINT index) {
    Float4 d;
    for (int c = 0; c < 4; ++c) d.v[c] = in.quad[1][index].v[c] - in.quad[0][index].v[c];
    return d;
}
inline Float4 Ddy(const PixelStageInput& in, UINT index) {
    Float4 d;
    for (int c = 0; c < 4; ++c) d.v[c] = in.quad[2][index].v[c] - in.quad[0][index].v[c];
    return d;
}

/// What a pixel stage writes: up to eight targets (floats; integer targets take the values
/// converted, exact to 2^24) and, for programs that declare it, the depth. Target 1 is also the
/// second source of dual-source blending. The targets the output merger reads start as zero;
/// the others hold no set value until the stage writes them.
struct PixelStageOutput {
    Float4 targets[8];
    float depth; // preset to the interpolated depth
};

/// One thread group of a dispatch: the program runs the group's threads itself (so barriers are
/// the program's own phases) and shares `groupShared` among them.
struct ComputeGroup {
    UINT groupId[3];
    UINT threads[3]; // the thread-group size of the byte code (at least 1 each)
    uint8_t* groupShared;
    UINT groupSharedBytes;
    StageResources bound;
    uint8_t* result = nullptr; // the group's own CpuStages::groupResultBytes, zeroed (null without)
};

using VertexStage = void (*)(const VertexStageInput& in, VertexStageOutput& out);
/// Returns false to discard the pixel.
using PixelStage = bool (*)(const PixelStageInput& in, PixelStageOutput& out);
using ComputeStage = void (*)(const ComputeGroup& group);
/// After every group of a dispatch: the groups' results, `groups` of them in group order (x
/// fastest, then y, then z), on the calling thread. `group` gives the bound state (its id is 0).
using ComputeResults = void (*)(const ComputeGroup& group, const uint8_t* results, uint64_t groups);

struct CpuStages {
    VertexStage vertex = nullptr;
    PixelStage pixel = nullptr;
    ComputeStage compute = nullptr;
    UINT varyingCount = 0;     // varyings the vertex stage writes (at most kMaxVaryings)
    bool writesDepth = false;  // the pixel stage writes PixelStageOutput::depth
    UINT groupSharedBytes = 0; // group-shared memory of the compute stage
    /// The groups of a dispatch may run in any order and at once on the layer's threads: no group
    /// reads or writes what another group of the dispatch writes (what they fold together goes
    /// through their results). Without it groups run one after the other in order.
    bool groupsApart = false;
    /// Each group's own result bytes (at most 256), handed to `results` in group order, so that a
    /// fold over the groups comes out as the ordered one whatever ran first.
    UINT groupResultBytes = 0;
    ComputeResults results = nullptr;
};

/// Render target 0 takes the colour in the first 16 bytes of pixel constant buffer 0.
constexpr UINT kCpuProgramFill = 1;
/// Render target 0 takes pixel resource 0 (its first viewed mip and slice), scaled to the
/// viewport by the nearest texel.
constexpr UINT kCpuProgramCopy = 2;
/// The bound depth view takes depth 0 (the far plane of reversed depth) or, when pixel constant
/// buffer 0 is bound, its first float.
constexpr UINT kCpuProgramClearDepth = 3;

/// Stage programs of a textured mesh. Vertex: input 0 is the position (xyz, w taken as 1), input
/// 1 the texture coordinates; vertex constant buffer 0 holds a 4x4 matrix, row-major, that takes
/// the position to clip space (row r of the matrix dotted with the position gives component r).
/// Pixel: pixel resource 0 sampled through sampler 0 at the coordinates, with their derivatives.
constexpr UINT kCpuProgramTexturedMesh = 4;

/// As kCpuProgramCopy with red, green and blue raised to the first float of pixel constant
/// buffer 0 (taken as 1 when it is not a positive number): the presented picture's gamma.
constexpr UINT kCpuProgramGamma = 5;

/// Makes `program` the whole-draw program of number `id` (1..255; the ones above are built in).
/// Null removes it. Any thread, before draws use it.
void RegisterCpuProgram(UINT id, CpuProgram program);
CpuProgram FindCpuProgram(UINT id);
/// Makes `stages` the stage entry points of number `id` (a whole-draw program of the same number
/// wins). All-null stages remove them.
void RegisterCpuStages(UINT id, const CpuStages& stages);
/// False when `id` has no stage entry points.
bool FindCpuStages(UINT id, CpuStages* stages);

/// The pixels a draw covers on a target of width x height: the viewport (the whole target without
/// one) clipped by the scissor when the rasteriser enables it.
D3D11_RECT CoveredRect(const PipelineState& state, UINT width, UINT height);
/// The memory of a texture view's first mip and slice (a volume's first viewed depth slice): the
/// address of its texel (0, 0), the row pitch and the size; false for buffers, multisampled
/// resources and views outside their resource.
bool ViewMemory(const ID3D11View* view, uint8_t** base, size_t* pitch, UINT* width, UINT* height);
/// The first `count` floats of a buffer (zeros past its end or without a buffer).
void ReadFloats(ID3D11Buffer* buffer, float* out, UINT count);
/// A depth or stencil test as the output merger makes it: `a` FUNC `b` (for programs that apply
/// the bound tests themselves).
bool ComparisonPasses(D3D11_COMPARISON_FUNC func, float a, float b);
/// Runs `band` over `rect` cut into bands of whole rows on the layer's threads, the calling
/// thread among them (a small rect on the calling thread alone), and returns when all are done.
/// For whole-draw programs that write each pixel from inputs no band writes: the bytes are the
/// same for any cut and thread count.
void ForEachBand(ID3D11DeviceContext& context, const D3D11_RECT& rect,
                 const std::function<void(const D3D11_RECT& band)>& band);

} // namespace d3d11
