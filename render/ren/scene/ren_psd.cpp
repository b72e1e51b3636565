/*
 * Deforms meshes by pose: pose channels are compared with stored sample poses, the distances
 * become target weights, and a compute shader blends the strongest targets into an output vertex
 * buffer. A block must pass renPSDBlock_Check before any other function reads it; WorkBytes then
 * sizes the memory that Init carves up, and BindPoseSource maps the channels. Each frame runs
 * GatherInputs, SolveWeights, SelectTargets and SubmitDraw in that order, and
 * renPSDDispatchDeformer uses the tables SubmitDraw filled. The draw lists, frame counter and
 * shader table are shared by all instances, and renPSDBeginFrame must reset the list before the
 * frame's first submission.
 */
#include "render/ren/scene/ren_psd.h"

#include "core/math/rbf_interpolator.h"
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <thread>

namespace {

// A record half's bindings are handed to the back end as its vertex-stream table.
static_assert(sizeof(renPSDBinding) == sizeof(DxVertexStream) &&
              offsetof(renPSDBinding, resource) == offsetof(DxVertexStream, buffer) &&
              offsetof(renPSDBinding, stride) == offsetof(DxVertexStream, stride) &&
              offsetof(renPSDBinding, offset) == offsetof(DxVertexStream, byteOffset));

// A table of `count` elements of `size` bytes at `offset`, inside the block and aligned to `align`.
bool TableFits(uint32_t bytes, uint32_t offset, uint64_t count, uint32_t size, uint32_t align) {
    if (offset % align != 0) return false;
    // The sum is made in 64 bits so that a large offset cannot wrap back inside: 0xFFFFFFF0 plus
    // 32 bytes is 0x100000010, which is past any 32-bit block size.
    return uint64_t{offset} + count * size <= bytes;
}

// The result is false in every case, so a check can report its reason and fail in one statement.
bool Refuse(const char* why) {
    tb::DebugPrintf("renPSDBlock: %s; the mesh gets no deformation\n", why);
    return false;
}

// Rounds up to a multiple of two: 5 becomes 6, 6 stays 6. Two-byte indices padded this way fill
// whole 4-byte words.
uint32_t Even(uint32_t n) {
    return (n + 1u) & ~1u;
}
uint32_t Align16(uint64_t n) {
    return static_cast<uint32_t>((n + 15u) & ~uint64_t{15});
}

// Byte offsets of the tables inside one work block, and the block's whole size.
struct Layout {
    uint32_t records, states, inputs, weights, selections, indices, targets, total;
};
// WorkBytes and Init both go through this function, so the size asked for and the pointers handed
// out cannot drift apart. Every table starts on a multiple of 16: three inputs are rounded to
// four, which takes 16 bytes of floats, and their 8 bytes of indices are padded to 16.
Layout WorkLayout(const renPSDBlockView& b) {
    Layout l{};
    uint32_t at = 0;
    l.records = at;
    at += Align16(uint64_t{b.deformerCount} * sizeof(renPSDDrawRecord));
    l.states = at;
    at += Align16(uint64_t{b.deformerCount} * sizeof(renPSDDeformerState));
    l.inputs = at;
    at += Align16(uint64_t{Even(b.totalInputs)} * sizeof(float));
    l.weights = at;
    at += Align16(uint64_t{b.totalTargets} * sizeof(float));
    l.selections = at;
    at += Align16(uint64_t{b.groupCount} * sizeof(renPSDSelection));
    l.indices = at;
    at += Align16(uint64_t{Even(b.totalInputs)} * sizeof(uint16_t));
    l.targets = at;
    at += Align16(uint64_t{b.deformerTargets} * sizeof(DxBuffer));
    l.total = at;
    return l;
}

uint64_t Handle(const void* view) {
    return reinterpret_cast<uint64_t>(view);
}

// Constructs over whatever bytes are there and releases nothing, so it suits raw memory or a
// buffer that holds no GPU objects.
void ClearBuffer(DxBuffer* buffer) {
    new (buffer) DxBuffer{};
}

// Decodes one deformer, starts the creation of its index and target buffers, and prepares the
// shader tables of both halves. A state already set up returns at once, so placing the deformers
// again creates no buffer twice.
void InitDeformerState(renPSDDeformerState* state, const renPSDInstance* instance, uint32_t index,
                       DxBuffer* targets) {
    if (state->setUp == 1) return;
    const renPSDDeformerFields d = renPSDBlock_Deformer(instance->block, index);
    state->group = d.group;
    state->primitive = static_cast<int16_t>(d.primitive);
    state->vertexCount = d.vertexCount;
    state->deformer = index;
    // Deformers of one group share this selection. SelectTargets rewrites it in place, so the
    // pointer stays good for as long as the work block does.
    state->selection = &instance->selections[d.group];
    state->targetBuffers = targets;
    state->targetCount = d.targetCount;
    state->ownsIndexBuffer = d.indexList != 0;
    state->ownsTargetBuffers = d.targetData != 0;

    ClearBuffer(&state->indexBuffer);
    // The field is taken as an address here. If the block stores offsets, renPSDBlock_UseOffsets
    // must have set the base before this runs.
    state->indexBuffer.source = reinterpret_cast<const void*>(d.indexList);
    // Two bytes per vertex index, with the count made even so that the size is a multiple of the
    // 4-byte stride: 5 vertices take 12 bytes.
    state->indexBuffer.size = static_cast<int32_t>(Even(d.vertexCount) * 2u);
    state->indexBuffer.stride = 4;
    state->indexBuffer.usage = kDxBufUsageGpu;
    state->indexBuffer.kind = kDxBufKindReadOnlyCopy;
    if (d.indexList != 0) DxBuffer::CreateAsync(&state->indexBuffer, nullptr, 0);

    // The targets lie one after another, targetWords * 4 bytes each: with 30 words, target 2
    // starts 240 bytes into the data. A deformer without data still gets described buffers, but
    // none is created.
    for (uint32_t i = 0; i < d.targetCount; ++i) {
        DxBuffer* t = &targets[i];
        ClearBuffer(t);
        if (d.targetData != 0)
            t->source = reinterpret_cast<const uint8_t*>(d.targetData) + uint64_t{i} * d.targetWords * 4u;
        t->size = static_cast<int32_t>(d.targetWords * 4u);
        t->stride = 4;
        t->usage = kDxBufUsageGpu;
        t->kind = kDxBufKindReadOnlyCopy;
        if (d.targetData != 0) DxBuffer::CreateAsync(t, nullptr, 0);
    }

    // The shader table stores the view itself, so the index buffer has to exist before the halves
    // are filled. The target buffers are not waited for here; Fill does that when a target is
    // first used.
    const DxBuffer* indexObjects = d.indexList != 0 ? DxBuffer::WaitReady(&state->indexBuffer) : nullptr;
    for (renPSDDeformerHalf& half : state->halves) {
        std::memset(&half, 0xFF, sizeof half);
        renPSDSRT& s = half.srt;
        s.vertexCount = d.vertexCount;
        // The shader table counts in 4-byte words: a stride of 24 bytes becomes 6.
        s.strideWords = d.stride / 4u;
        s.flags = d.flags;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                s.rows[r][c] = d.rows[r][c];
                s.first[r][c] = d.first[r][c];
                s.second[r][c] = d.second[r][c];
            }
            s.first[r][3] = s.second[r][3] = 1.0f;
        }
        s.indices = Handle(indexObjects != nullptr ? indexObjects->srv : nullptr);
        // Handles are bound as views: the fill's all-ones would reach the device as a view.
        std::fill(std::begin(s.targets), std::end(s.targets), uint64_t{0});
        std::fill(std::begin(s.outputs), std::end(s.outputs), uint64_t{0});
        std::fill(std::begin(half.targets), std::end(half.targets), nullptr);
        s.activeCount = 0;
        std::fill(std::begin(s.weights), std::end(s.weights), 0.0f);
    }
    state->setUp = 1;
}

// Prepares the record of one primitive: its output buffer and a copy of its stream bindings that
// points at that buffer. Only half 0 is set up, which fits renPSDBeginFrame keeping the parity at
// 0; using half 1 would need the same work done for it here.
void InitDrawRecord(renPSDDrawRecord* record, renPSDDeformerState* first, uint32_t count,
                    const renPSDInstance* instance, const renPSDPrimitive& primitive) {
    if (record->setUp == 1) return;
    // Flag 0x8 without flag 0x10 leaves the record unset, and SubmitDraw passes over such a
    // record. With both flags or without 0x8 the set-up goes on.
    if ((primitive.flags & 0x8u) != 0 && (primitive.flags & 0x10u) == 0) return;
    // Deformers stored out of the primitives' order leave the record's first state unset: declined.
    if (first->setUp != 1) return;
    const renPSDDeformerFields d = renPSDBlock_Deformer(instance->block, first->deformer);
    record->primitive = static_cast<int16_t>(d.primitive);
    // The low 31 bits hold the size; the top bit belongs to SubmitDraw, which stores the half
    // there, so it is carried over.
    record->outputSize = (record->outputSize & 0x80000000u) | (d.outputSize & 0x7FFFFFFFu);
    record->stride = d.stride;
    record->deformerCount = static_cast<uint8_t>(count);
    record->firstState = first;
    record->firstStream = primitive.firstStream;

    renPSDRecordHalf& h = record->halves[0];
    ClearBuffer(&h.outputs[0]);
    h.outputs[0].size = static_cast<int32_t>(record->Size());
    h.outputs[0].stride = d.stride;
    h.outputs[0].usage = kDxBufUsageGpu;
    h.outputs[0].kind = kDxBufKindVertexCompute;
    DxBuffer::CreateAsync(&h.outputs[0], nullptr, 0);
    ClearBuffer(&h.outputs[1]);
    // The second output is described from the first and not created on its own, which is why
    // Release gives back only outputs[0].
    DxBuffer::CopyDescriptor(&h.outputs[1], &h.outputs[0]);
    for (uint32_t i = 0; i < kRenPSDBindings; ++i) {
        h.bindings[i] = primitive.bindings[i];
        // Only bindings of kind 0 that have a resource are redirected to the deformed output. The
        // others keep reading the mesh's own buffers, and an empty binding stays empty.
        if (primitive.kinds[i] == 0 && h.bindings[i].resource != nullptr)
            h.bindings[i].resource = &h.outputs[0];
    }
    h.stamp = 0;
    h.claim = 0;
    h.listSlot = 0;
    h.outputData[0] = h.outputData[1] = nullptr;
    record->setUp = 1;
}

// State shared by all instances. The shader at index i serves i + 1 active targets.
struct PsdGlobals {
    renPSDDrawList lists[2];
    uint32_t parity = 0;
    uint32_t frame = 0;
    const DxShader* shaders[kRenPSDMaxActive] = {};
    uint32_t shadersFound = 0;
    std::atomic<uint64_t> badShaderIndex{0};
};
// A local static is built on first use, and the language makes that safe when several threads
// arrive at once.
PsdGlobals& G() {
    static PsdGlobals g;
    return g;
}

} // namespace

// Validates the block from the header inwards, so that no table is read before it is known to lie
// inside. `out` is emptied first and filled only when every check has passed, so a refused block
// leaves an empty view.
bool renPSDBlock_Check(const uint8_t* block, uint32_t bytes, renPSDBlockView* out) {
    *out = {};
    if (block == nullptr || bytes < kRenPSDBlockHeaderBytes)
        return Refuse("the block is shorter than its header");
    // The tables are later read through float and 32-bit integer pointers. With the block on a
    // multiple of 4, table offsets that are multiples of 4 give aligned addresses.
    if (reinterpret_cast<uintptr_t>(block) % 4 != 0) return Refuse("the block is not 4-aligned");
    renPSDBlockView v{};
    v.block = block;
    v.bytes = bytes;
    v.groupCount = LoadLe16(block + 40);
    v.deformerCount = LoadLe16(block + 42);
    v.totalTargets = LoadLe16(block + 46);
    v.totalInputs = LoadLe16(block + 48);
    v.deformerTargets = LoadLe16(block + 50);
    v.value = LoadLe32(block + 56);
    const uint32_t offGroups = LoadLe32(block), offMatrices = LoadLe32(block + 4),
                   offSamples = LoadLe32(block + 8);
    const uint32_t offRadii = LoadLe32(block + 12), offKinds = LoadLe32(block + 16),
                   offDeformers = LoadLe32(block + 20);
    const uint32_t offIds = LoadLe32(block + 24), offEnables = LoadLe32(block + 36);
    if (!TableFits(bytes, offGroups, v.groupCount, kRenPSDGroupBytes, 4))
        return Refuse("the group table lies outside");

    uint64_t targets = 0, inputs = 0, matrixFloats = 0, sampleFloats = 0;
    for (uint32_t g = 0; g < v.groupCount; ++g) {
        const uint8_t* group = block + offGroups + g * kRenPSDGroupBytes;
        const uint32_t t = LoadLe16(group + 32), n = LoadLe16(group + 34);
        // SolveWeights keeps its kernel values in a stack array of this many entries, so the limit
        // is what bounds its writes.
        if (t > kRenPSDMaxGroupTargets) return Refuse("a group has more than 512 targets");
        targets += t;
        inputs += n;
        // Each group owns a square matrix and one sample row per target: 3 targets with 4 inputs
        // take 9 matrix floats and 12 sample floats.
        matrixFloats += uint64_t{t} * t;
        sampleFloats += uint64_t{t} * n;
    }
    // The work block is sized from the header's totals but walked by the groups' own counts. If
    // the two differed, the solve would run past its tables.
    if (targets != v.totalTargets || inputs != v.totalInputs)
        return Refuse("the group counts do not add up to the block's totals");
    if (!TableFits(bytes, offMatrices, matrixFloats, 4, 4) ||
        !TableFits(bytes, offSamples, sampleFloats, 4, 4) || !TableFits(bytes, offRadii, targets, 4, 4) ||
        !TableFits(bytes, offKinds, targets, 4, 4) || !TableFits(bytes, offIds, inputs, 4, 4) ||
        !TableFits(bytes, offEnables, targets, 1, 1))
        return Refuse("a per-target or per-input table lies outside");
    if (!TableFits(bytes, offDeformers, v.deformerCount, kRenPSDDeformerBytes, 4))
        return Refuse("the deformer table lies outside");

    v.groups = block + offGroups;
    v.matrices = reinterpret_cast<const float*>(block + offMatrices);
    v.samples = reinterpret_cast<const float*>(block + offSamples);
    v.radii = reinterpret_cast<const float*>(block + offRadii);
    v.kinds = reinterpret_cast<const int32_t*>(block + offKinds);
    v.deformers = block + offDeformers;
    v.inputIds = reinterpret_cast<const uint32_t*>(block + offIds);
    v.enables = block + offEnables;

    uint64_t deformerTargets = 0;
    for (uint32_t m = 0; m < v.deformerCount; ++m) {
        const uint8_t* d = v.deformers + m * kRenPSDDeformerBytes;
        const uint16_t group = LoadLe16(d + 116);
        if (group >= v.groupCount) return Refuse("a deformer names a group past the table");
        // The remap offset counts from the deformer's own record, not from the block. A record at
        // byte 1,000 with offset 200 and a group of 10 targets needs bytes 1,200 to 1,219.
        const uint64_t remap = uint64_t{offDeformers} + m * kRenPSDDeformerBytes + LoadLe32(d + 120);
        const uint64_t groupTargets = LoadLe16(v.groups + group * kRenPSDGroupBytes + 32);
        if (remap + groupTargets * 2 > bytes) return Refuse("a deformer's remap table lies outside");
        deformerTargets += LoadLe16(d + 110);
    }
    // This total sizes the array of target buffers, which PlaceDeformers hands out by each
    // deformer's own count, so the two must agree.
    if (deformerTargets != v.deformerTargets) return Refuse("the deformers' target counts do not add up");
    *out = v;
    return true;
}

// Makes the target and index fields count from the start of the block: once every deformer's
// tables are known to fit, the block's address becomes the base that renPSDBlock_Deformer adds. It
// has to run before Init, which creates buffers from those fields.
bool renPSDBlock_UseOffsets(renPSDBlockView* b) {
    // A base that is already set means the offsets were checked and are now read as addresses;
    // checking them again as offsets would refuse them.
    if (b->block == nullptr || b->referenceBase != 0) return b->block != nullptr;
    for (uint32_t m = 0; m < b->deformerCount; ++m) {
        const renPSDDeformerFields f = renPSDBlock_Deformer(*b, m);
        const uint64_t targetBytes = uint64_t{f.targetCount} * f.targetWords * 4u;
        const uint64_t indexBytes = Even(f.vertexCount) * 2u;
        // The room left is found by subtraction, so a huge 64-bit offset cannot wrap. In a block
        // of 1,000 bytes, data at 900 leaves 100, and a table of 120 is refused. Zero stands for
        // no table.
        const bool targets =
            f.targetData == 0 || (f.targetData <= b->bytes && b->bytes - f.targetData >= targetBytes);
        const bool indices =
            f.indexList == 0 || (f.indexList <= b->bytes && b->bytes - f.indexList >= indexBytes);
        if (!targets || !indices) return Refuse("a deformer's target or index table lies outside");
    }
    b->referenceBase = reinterpret_cast<uint64_t>(b->block);
    return true;
}

// The index is not checked here; callers keep it below groupCount.
uint16_t renPSDBlock_GroupTargets(const renPSDBlockView& b, uint32_t group) {
    return LoadLe16(b.groups + group * kRenPSDGroupBytes + 32);
}
uint16_t renPSDBlock_GroupInputs(const renPSDBlockView& b, uint32_t group) {
    return LoadLe16(b.groups + group * kRenPSDGroupBytes + 34);
}

// Decodes one packed record into plain fields on every call, so nothing has to be cached or kept
// in step. The index must be below deformerCount.
renPSDDeformerFields renPSDBlock_Deformer(const renPSDBlockView& b, uint32_t index) {
    const uint8_t* d = b.deformers + index * kRenPSDDeformerBytes;
    renPSDDeformerFields f{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) f.rows[r][c] = d[20 + 3 * r + c];
        // Copied as bytes into three floats per row: the first set lies at 32, 44 and 56, the
        // second at 68, 80 and 92.
        std::memcpy(f.first[r], d + 32 + 12 * r, 12);
        std::memcpy(f.second[r], d + 68 + 12 * r, 12);
    }
    f.flags = d[30];
    f.stride = d[105];
    f.primitive = LoadLe16(d + 106);
    f.vertexCount = LoadLe16(d + 108);
    f.targetCount = LoadLe16(d + 110);
    f.outputSize = LoadLe32(d + 112) & 0x7FFFFFFFu;
    f.group = LoadLe16(d + 116);
    f.targetWords = LoadLe16(d + 118);
    f.remapOffset = LoadLe32(d + 120);
    f.targetData = LoadLe64(d + 128);
    f.indexList = LoadLe64(d + 136);
    // Zero must stay zero, because callers test it to learn that the deformer has no data.
    if (f.targetData != 0) f.targetData += b.referenceBase;
    if (f.indexList != 0) f.indexList += b.referenceBase;
    return f;
}

// Turns a target number of the group into a slot of this deformer. The result can be at or past
// the deformer's targetCount, and Fill leaves such a target out.
uint16_t renPSDBlock_Remap(const renPSDBlockView& b, uint32_t deformer, uint32_t target) {
    const uint8_t* d = b.deformers + deformer * kRenPSDDeformerBytes;
    return LoadLe16(d + LoadLe32(d + 120) + target * 2u);
}

namespace {

// Flush-to-zero (bit 15) and denormals-are-zero (bit 6) of MXCSR.
constexpr uint32_t kFlushSubnormals = 0x8040;

// Adds p[j] * rows[j][c] over the `count` rows into w, 32 weights at a time held in registers:
// each weight is loaded and stored once per block of rows and each row read in 128-byte runs,
// which keeps the pass at the speed of streaming the matrix.
void AddRowBlock(const float* const* rows, const float* p, uint32_t count, uint32_t t, float* w) {
    uint32_t c = 0;
    // The widths step down as the row runs out: with t = 39, this loop takes 32 weights, the next
    // takes 4 and the last takes 3.
    for (; c + 32 <= t; c += 32) {
        __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
        for (uint32_t j = 0; j < count; ++j) {
            const __m128 b = _mm_set1_ps(p[j]);
            const float* m = rows[j] + c;
            a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_loadu_ps(m), b));
            a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_loadu_ps(m + 4), b));
            a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_loadu_ps(m + 8), b));
            a3 = _mm_add_ps(a3, _mm_mul_ps(_mm_loadu_ps(m + 12), b));
            a4 = _mm_add_ps(a4, _mm_mul_ps(_mm_loadu_ps(m + 16), b));
            a5 = _mm_add_ps(a5, _mm_mul_ps(_mm_loadu_ps(m + 20), b));
            a6 = _mm_add_ps(a6, _mm_mul_ps(_mm_loadu_ps(m + 24), b));
            a7 = _mm_add_ps(a7, _mm_mul_ps(_mm_loadu_ps(m + 28), b));
        }
        _mm_storeu_ps(w + c, _mm_add_ps(_mm_loadu_ps(w + c), a0));
        _mm_storeu_ps(w + c + 4, _mm_add_ps(_mm_loadu_ps(w + c + 4), a1));
        _mm_storeu_ps(w + c + 8, _mm_add_ps(_mm_loadu_ps(w + c + 8), a2));
        _mm_storeu_ps(w + c + 12, _mm_add_ps(_mm_loadu_ps(w + c + 12), a3));
        _mm_storeu_ps(w + c + 16, _mm_add_ps(_mm_loadu_ps(w + c + 16), a4));
        _mm_storeu_ps(w + c + 20, _mm_add_ps(_mm_loadu_ps(w + c + 20), a5));
        _mm_storeu_ps(w + c + 24, _mm_add_ps(_mm_loadu_ps(w + c + 24), a6));
        _mm_storeu_ps(w + c + 28, _mm_add_ps(_mm_loadu_ps(w + c + 28), a7));
    }
    for (; c + 4 <= t; c += 4) {
        __m128 a = _mm_setzero_ps();
        for (uint32_t j = 0; j < count; ++j)
            a = _mm_add_ps(a, _mm_mul_ps(_mm_loadu_ps(rows[j] + c), _mm_set1_ps(p[j])));
        _mm_storeu_ps(w + c, _mm_add_ps(_mm_loadu_ps(w + c), a));
    }
    // The same order of additions as the lanes above.
    for (; c < t; ++c) {
        float a = 0.0f;
        for (uint32_t j = 0; j < count; ++j) a += rows[j][c] * p[j];
        w[c] += a;
    }
}

} // namespace

// Each weight is the sum over all samples of phi[s] * matrix[s * t + c], clamped to 0..1. Kernels
// {0.5, 0.25} with matrix rows {2, -1} and {0, 4} give the weights 1 and 0.5. `phi` is scratch
// space for t floats, and `out` receives t weights.
void renPSDSolveGroup(uint32_t t, uint32_t n, const float* x, const float* samples, const float* radii,
                      const int32_t* kinds, const float* matrix, float* phi, float* out) {
    // The squared distances first, four inputs a step, then every kernel in one pass.
    for (uint32_t s = 0; s < t; ++s) {
        const float* sample = samples + uint64_t{s} * n;
        __m128 sum = _mm_setzero_ps();
        uint32_t j = 0;
        for (; j + 4 <= n; j += 4) {
            const __m128 d = _mm_sub_ps(_mm_loadu_ps(x + j), _mm_loadu_ps(sample + j));
            sum = _mm_add_ps(sum, _mm_mul_ps(d, d));
        }
        // Folds the four lanes into one: the upper pair is added to the lower, then lane 1 to lane
        // 0. With 6 inputs the lanes cover the first 4 and the loop below adds the other 2; with
        // fewer than 4 the loop does it all.
        sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
        float d2 = _mm_cvtss_f32(_mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1)));
        for (; j < n; ++j) {
            const float d = x[j] - sample[j];
            d2 += d * d;
        }
        phi[s] = d2;
    }
    // `phi` is both source and destination: the squared distances are replaced by their kernel
    // values.
    RbfKernel_SelectEach(t, kinds, phi, radii, phi);
    // Far sample poses give Gaussian kernels in the subnormal range, and every product with
    // them takes the processor's slow path (a third of the solve). The sums run with
    // subnormals read and written as 0, as the shaders that take the weights treat them: a
    // weight moves by less than the smallest normal float per such term.
    const uint32_t csr = _mm_getcsr();
    _mm_setcsr(csr | kFlushSubnormals);
    // Rows whose kernel is exactly 0 add nothing: compact kernels give 0 beyond their radius.
    constexpr uint32_t kBlock = 8;
    const float* rows[kBlock];
    float p[kBlock];
    uint32_t live = 0;
    std::fill(out, out + t, 0.0f);
    for (uint32_t s = 0; s < t; ++s) {
        if (phi[s] == 0.0f) continue;
        rows[live] = matrix + uint64_t{s} * t;
        p[live++] = phi[s];
        // Rows are handed over in batches of eight and the rest after the loop, so 13 live rows go
        // as 8 and 5.
        if (live == kBlock) {
            AddRowBlock(rows, p, live, t, out);
            live = 0;
        }
    }
    if (live != 0) AddRowBlock(rows, p, live, t, out);
    for (uint32_t c = 0; c < t; ++c) out[c] = std::clamp(out[c], 0.0f, 1.0f);
    // MXCSR belongs to the whole thread. Without this restore, whatever runs next on it would also
    // lose its subnormals, so no return may be added between the two settings.
    _mm_setcsr(csr);
}

// Keeps the largest weights of the enabled targets by insertion into a short list sorted from high
// to low. A weight of 0 also takes a place, so the count is 0 only when no target is enabled.
void renPSDSelectGroup(uint32_t t, const float* weights, const uint8_t* enables, renPSDSelection* out) {
    uint32_t count = 0;
    uint32_t target[kRenPSDMaxActive];
    float weight[kRenPSDMaxActive];
    for (uint32_t c = 0; c < t; ++c) {
        if (enables[c] == 0) continue;
        const float w = weights[c];
        uint32_t p = 0;
        while (p < count && !(weight[p] < w)) ++p;
        // The list is full and no kept weight is smaller. A tie falls here too, so of equal
        // weights the lower target index wins.
        if (p >= kRenPSDMaxActive) continue;
        // In a full list the shift starts at the last place, which drops the smallest weight;
        // otherwise the list grows by one.
        const uint32_t last = std::min(count, kRenPSDMaxActive - 1);
        for (uint32_t i = last; i > p; --i) {
            target[i] = target[i - 1];
            weight[i] = weight[i - 1];
        }
        target[p] = c;
        weight[p] = w;
        if (count < kRenPSDMaxActive) ++count;
    }
    // Kept entries back into index order, each weight with its target.
    for (uint32_t a = 0; a + 1 < count; ++a)
        for (uint32_t b = a + 1; b < count; ++b)
            if (target[b] < target[a]) {
                std::swap(target[a], target[b]);
                std::swap(weight[a], weight[b]);
            }
    out->count = count;
    // Places past the count are written as target 0 with weight 0, so nothing from an earlier
    // frame is left in them.
    for (uint32_t i = 0; i < kRenPSDMaxActive; ++i) {
        out->target[i] = i < count ? target[i] : 0;
        out->weight[i] = i < count ? weight[i] : 0.0f;
    }
}

// The memory given to Init must have at least this many bytes.
uint32_t renPSDInstance::WorkBytes(const renPSDBlockView& block) {
    return WorkLayout(block).total;
}

// Lays the tables into the caller's work block and sets up the deformers and records. The pointers
// must be in place before PlaceDeformers runs, because the states keep addresses into the
// selections and target buffers. The work block stays the caller's: Release gives back buffers,
// not this memory.
void renPSDInstance::Init(renPSDInstance* in, const renPSDBlockView& block, const renPSDPrimitive* primitives,
                          uint32_t primitiveCount, void* workBlock) {
    in->poseSource = nullptr;
    in->mappedInputs = 0;
    in->block = block;
    in->workBlock = workBlock;
    const Layout l = WorkLayout(block);
    auto* base = static_cast<uint8_t*>(workBlock);
    in->records = reinterpret_cast<renPSDDrawRecord*>(base + l.records);
    in->states = reinterpret_cast<renPSDDeformerState*>(base + l.states);
    in->inputs = reinterpret_cast<float*>(base + l.inputs);
    in->weights = reinterpret_cast<float*>(base + l.weights);
    in->selections = reinterpret_cast<renPSDSelection*>(base + l.selections);
    in->inputIndices = reinterpret_cast<uint16_t*>(base + l.indices);
    in->targetBuffers = reinterpret_cast<DxBuffer*>(base + l.targets);
    // The 0xFF fill marks nothing as set up: the set-up bytes start cleared.
    for (uint32_t m = 0; m < block.deformerCount; ++m) {
        in->states[m].setUp = 0;
        in->records[m].setUp = 0;
        // InitDrawRecord keeps the top bit it finds here, so the field has to start from a known
        // value.
        in->records[m].outputSize = 0;
    }
    PlaceDeformers(in, primitives, primitiveCount);
    std::fill(in->inputs, in->inputs + block.totalInputs, 0.0f);
    std::fill(in->weights, in->weights + block.totalTargets, 0.0f);
    std::memset(in->selections, 0, sizeof(renPSDSelection) * block.groupCount);
    // 0xFFFF marks an input that has no channel.
    std::fill(in->inputIndices, in->inputIndices + block.totalInputs, uint16_t{0xFFFF});
    // Bit 0 stays set until SolveWeights has run once.
    in->flags = 1;
}

// Gathers the deformers of each listed primitive under one draw record. If the deformers name
// primitives 0, 0 and 1, the first record takes states 0 and 1 and the second takes state 2.
void renPSDInstance::PlaceDeformers(renPSDInstance* in, const renPSDPrimitive* primitives,
                                    uint32_t primitiveCount) {
    in->drawRecordCount = 0;
    uint32_t placed = 0;
    const uint32_t d = in->block.deformerCount;
    for (uint32_t p = 0; p < primitiveCount && placed < d; ++p) {
        uint32_t matches = 0;
        // Target buffers by deformer order, so that a primitive listed twice cannot move a
        // deformer's buffers past the array.
        uint32_t firstTarget = 0;
        for (uint32_t m = 0; m < d; ++m) {
            const renPSDDeformerFields f = renPSDBlock_Deformer(in->block, m);
            const uint32_t at = firstTarget;
            // Advances for deformers of other primitives too, so target counts of 4, 6 and 5 give
            // the starts 0, 4 and 10 whichever primitive is being placed.
            firstTarget += f.targetCount;
            if (f.primitive != primitives[p].index) continue;
            InitDeformerState(&in->states[m], in, m, in->targetBuffers + at);
            ++matches;
        }
        // A counted record has at least one match and moves `placed` on by that many, so there are
        // never more records than deformers.
        if (matches == 0) continue;
        // The record takes the states from `placed` on: a primitive's deformers lie together.
        renPSDDrawRecord* record = &in->records[in->drawRecordCount++];
        // The minimum keeps the record inside the state array: with 3 deformers and 2 already
        // placed, 2 further matches are cut to 1.
        InitDrawRecord(record, &in->states[placed], std::min(matches, d - placed), in, primitives[p]);
        placed += matches;
    }
}

void renPSDInstance::Release(renPSDInstance* in) {
    // Every record set up, also those a later placement no longer counts.
    for (uint32_t r = 0; r < in->block.deformerCount; ++r)
        if (in->records[r].setUp == 1) DxBuffer::Release(&in->records[r].halves[0].outputs[0]);
    for (uint32_t m = 0; m < in->block.deformerCount; ++m) {
        renPSDDeformerState& s = in->states[m];
        if (s.setUp != 1) continue;
        // Buffers were created only where the mesh supplied data, and these flags remember that
        // from set-up.
        if (s.ownsIndexBuffer != 0) DxBuffer::Release(&s.indexBuffer);
        if (s.ownsTargetBuffers != 0)
            for (uint32_t i = 0; i < s.targetCount; ++i) DxBuffer::Release(&s.targetBuffers[i]);
        s.setUp = 0;
    }
    in->drawRecordCount = 0;
}

// Looks up a channel for each input id once, so that GatherInputs only has to index an array. The
// source is kept by pointer and must outlive its use here; a null source maps nothing and leaves
// the earlier pointer in place.
void renPSDInstance::BindPoseSource(renPSDInstance* in, const renPSDPoseSource* source) {
    in->mappedInputs = 0;
    if (source == nullptr) return;
    uint32_t flat = 0;
    for (uint32_t g = 0, first = 0; g < in->block.groupCount; ++g) {
        const uint32_t n = renPSDBlock_GroupInputs(in->block, g);
        for (uint32_t j = 0; j < n; ++j, ++flat) {
            const int32_t index =
                source->find != nullptr ? source->find(source, in->block.inputIds[flat]) : -1;
            // The index must name an existing channel and stay below 0xFFFF, which is the mark for
            // an unmapped input.
            if (index >= 0 && static_cast<uint32_t>(index) < source->channelCount && index < 0xFFFF) {
                in->inputIndices[first + j] = static_cast<uint16_t>(index);
                ++in->mappedInputs;
            }
        }
        first += n;
    }
    in->poseSource = source;
}

// Copies the current channel values into the input array. Without a source or channels the inputs
// keep their last values, which are 0 after Init.
void renPSDInstance::GatherInputs(renPSDInstance* in) {
    const renPSDPoseSource* source = in->poseSource;
    if (source == nullptr || source->channels == nullptr) return;
    for (uint32_t g = 0, first = 0; g < in->block.groupCount; ++g) {
        const uint32_t n = renPSDBlock_GroupInputs(in->block, g);
        for (uint32_t j = 0; j < n; ++j) {
            const uint16_t index = in->inputIndices[first + j];
            // The first unmapped input ends its group: it and the inputs after it keep their
            // values. The next group is unaffected, because `first` moves on by the full input
            // count.
            if (index == 0xFFFF) break;
            in->inputs[first + j] = source->channels[index];
        }
        first += n;
    }
}

// Solves the groups in order, with one running offset per table since each grows at its own rate.
// After a group of 3 targets and 4 inputs, the next starts at target 3, input 4, matrix float 9
// and sample float 12.
void renPSDInstance::SolveWeights(renPSDInstance* in) {
    float phi[kRenPSDMaxGroupTargets];
    const renPSDBlockView& b = in->block;
    uint64_t targets = 0, inputs = 0, matrix = 0, samples = 0;
    for (uint32_t g = 0; g < b.groupCount; ++g) {
        const uint32_t t = renPSDBlock_GroupTargets(b, g), n = renPSDBlock_GroupInputs(b, g);
        renPSDSolveGroup(t, n, in->inputs + inputs, b.samples + samples, b.radii + targets, b.kinds + targets,
                         b.matrices + matrix, phi, in->weights + targets);
        targets += t;
        inputs += n;
        matrix += uint64_t{t} * t;
        samples += uint64_t{t} * n;
    }
    in->flags &= ~1u;
}

// Reads the weights of the last solve, so it must follow SolveWeights. The enable bytes run in
// step with the weights, one per target.
void renPSDInstance::SelectTargets(renPSDInstance* in) {
    const renPSDBlockView& b = in->block;
    for (uint32_t g = 0, first = 0; g < b.groupCount; ++g) {
        const uint32_t t = renPSDBlock_GroupTargets(b, g);
        renPSDSelectGroup(t, in->weights + first, b.enables + first, &in->selections[g]);
        first += t;
    }
}


namespace {
// Fills the half's deformer tables for this frame and lists the record; null when it has no
// active target or the frame's list is full (its draws then use their own streams).
const renPSDDrawRecord* Fill(renPSDInstance* in, renPSDDrawRecord* record, renPSDRecordHalf& half, uint32_t h,
                         float sortValue, bool* listed) {
    PsdGlobals& g = G();
    uint32_t withTargets = 0;
    for (uint32_t i = 0; i < record->deformerCount; ++i) {
        renPSDDeformerState& s = record->firstState[i];
        if (s.setUp != 1) continue; // out of order in the mesh data: never dispatched
        renPSDDeformerHalf& dh = s.halves[h];
        // The group has nothing enabled. An active count of 0 makes renPSDDispatchDeformer skip
        // this deformer.
        if (s.selection->count == 0) {
            dh.srt.activeCount = 0;
            continue;
        }
        const renPSDDeformerFields f = renPSDBlock_Deformer(in->block, s.deformer);
        uint32_t k = 0;
        for (uint32_t e = 0; e < s.selection->count; ++e) {
            const uint16_t slot = renPSDBlock_Remap(in->block, s.deformer, s.selection->target[e]);
            // This deformer has no data for the target. `k` does not advance, so the used slots
            // stay packed: if the second of three selected targets is missing, k ends at 2.
            if (slot >= f.targetCount) continue;
            const DxBuffer* target = &s.targetBuffers[slot];
            // Creation may still be under way on first use, and the view is needed for the shader
            // table.
            const DxBuffer* objects = f.targetData != 0 ? DxBuffer::WaitReady(target) : nullptr;
            dh.srt.weights[k] = s.selection->weight[e];
            dh.targets[k] = target;
            dh.srt.targets[k] = Handle(objects != nullptr ? objects->srv : nullptr);
            ++k;
        }
        // Slots past k bind nothing rather than an earlier frame's targets.
        for (uint32_t j = k; j < kRenPSDMaxActive; ++j) {
            dh.srt.weights[j] = 0.0f;
            dh.srt.targets[j] = 0;
            dh.targets[j] = nullptr;
        }
        dh.srt.activeCount = k;
        ++withTargets;
    }
    if (withTargets == 0) {
        half.listSlot = kRenPSDNotListed;
        return nullptr;
    }

    renPSDDrawList& list = g.lists[h];
    // Each caller gets a number of its own, so two jobs never write the same entry. The count
    // rises before the entry is filled, which means the list may be read only after the submitting
    // jobs have finished.
    const uint32_t slot = list.count.fetch_add(1, std::memory_order_relaxed);
    if (slot >= kRenPSDListCapacity) {
        // No room in this frame's list: the primitive draws its own streams.
        list.count.fetch_sub(1, std::memory_order_relaxed);
        list.refused.fetch_add(1, std::memory_order_relaxed);
        half.listSlot = kRenPSDNotListed;
        return nullptr;
    }
    list.halves[slot] = &half;
    renPSDDrawList::Entry& entry = list.entries[slot];
    for (float& lane : entry.key) lane = sortValue;
    entry.size = record->Size();
    entry.offset = 0;
    entry.label = "";
    list.bytes.fetch_add(record->Size(), std::memory_order_relaxed);
    half.listSlot = slot;
    // Set only in the call that really added the record. Later callers in the same frame get the
    // record but see false, so the work is not counted twice.
    if (listed != nullptr) *listed = true;
    half.outputData[0] = nullptr;
    half.outputData[1] = record->firstStream != nullptr
                             ? static_cast<uint8_t*>(const_cast<void*>(record->firstStream->source))
                             : nullptr;
    return record;
}
} // namespace

// Returns the primitive's record when its deformed output is to be drawn. Null means the primitive
// has no usable record, no active target or no place in the list, and then draws its own streams.
renPSDDrawRecord* renPSDInstance::SubmitDraw(renPSDInstance* in, uint16_t primitive, float sortValue,
                                             bool* listed) {
    if (listed != nullptr) *listed = false;
    PsdGlobals& g = G();
    const uint32_t h = g.parity;
    // The frame counter changes the stamp every frame, so last frame's claim on this record no
    // longer matches.
    const int32_t stamp =
        static_cast<int32_t>(g.frame + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(in)));
    for (uint32_t r = 0; r < in->drawRecordCount; ++r) {
        renPSDDrawRecord* record = &in->records[r];
        if (record->setUp != 1 || record->primitive != static_cast<int16_t>(primitive)) continue;
        renPSDRecordHalf& half = record->halves[h];
        // Render jobs may submit one record at once: the first to claim the frame's stamp fills
        // and lists it, the others wait until it is published and answer as it did.
        std::atomic_ref<int32_t> published(half.stamp);
        std::atomic_ref<int32_t> claim(half.claim);
        int32_t seen = claim.load(std::memory_order_acquire);
        // The strong exchange matters: a weak one may fail without a rival, and this thread would
        // then wait for a publication that nobody makes.
        if (seen == stamp || !claim.compare_exchange_strong(seen, stamp, std::memory_order_acq_rel)) {
            while (published.load(std::memory_order_acquire) != stamp) std::this_thread::yield();
            return half.listSlot != kRenPSDNotListed ? record : nullptr;
        }
        // The half in use goes into the top bit and the size below it is kept.
        record->outputSize = (record->outputSize & 0x7FFFFFFFu) | (h << 31);
        const renPSDDrawRecord* answer = Fill(in, record, half, h, sortValue, listed);
        // The release store comes after Fill, so a waiting thread that sees the stamp also sees
        // the finished tables and list slot.
        published.store(stamp, std::memory_order_release);
        if (answer != nullptr) return record;
    }
    return nullptr;
}

renPSDDrawList& renPSDDrawList_Get(uint32_t parity) {
    return G().lists[parity & 1u];
}
uint32_t renPSDFrameParity() {
    return G().parity;
}
uint32_t renPSDFrameCounter() {
    return G().frame;
}

// Starts the frame's list afresh and moves the stamp on. No job may be submitting meanwhile, since
// the count is simply set to 0. The count of refused records is not reset here.
void renPSDBeginFrame() {
    PsdGlobals& g = G();
    g.parity = 0;
    ++g.frame;
    renPSDDrawList& list = g.lists[g.parity];
    list.count.store(0, std::memory_order_relaxed);
    list.bytes.store(0, std::memory_order_relaxed);
}

// Fetches blendshape0.hlsl onwards, one shader per possible number of active targets. A shader
// that is not found stays null and is missing from the count.
void renPSDLoadShaders() {
    PsdGlobals& g = G();
    g.shadersFound = 0;
    for (uint32_t i = 0; i < kRenPSDMaxActive; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "blendshape%u.hlsl", i);
        g.shaders[i] = static_cast<const DxShader*>(renFindShader(name, 0, 0));
        if (g.shaders[i] != nullptr) ++g.shadersFound;
    }
}
void renPSDSetShader(uint32_t index, const DxShader* shader) {
    if (index < kRenPSDMaxActive) G().shaders[index] = shader;
}
const DxShader* renPSDShader(uint32_t index) {
    return index < kRenPSDMaxActive ? G().shaders[index] : nullptr;
}
uint32_t renPSDShadersFound() {
    return G().shadersFound;
}
uint64_t renPSDBadShaderIndexCount() {
    return G().badShaderIndex.load(std::memory_order_relaxed);
}

// Binds the tables filled by SubmitDraw for this half and runs the shader over the deformer's
// vertices. False means nothing was dispatched: the state is not set up, has no active target, or
// has a count past the table.
bool renPSDDispatchDeformer(renPSDDeformerState* state, const DxBuffer* output, DxGfxContext* context,
                            uint32_t half) {
    if (state->setUp != 1) return false;
    renPSDDeformerHalf& h = state->halves[half & 1u];
    const uint32_t k = h.srt.activeCount;
    if (k == 0) return false;
    if (k > kRenPSDMaxActive) {
        // Past the table of eight: the group does nothing rather than read beyond it.
        if (G().badShaderIndex.fetch_add(1, std::memory_order_relaxed) == 0)
            tb::DebugPrintf(
                "renPSDDispatchDeformer: active-target count %u past 8; the deformer is skipped\n", k);
        return false;
    }
    // The table starts at one target, so three active targets use index 2, blendshape2.hlsl.
    context->SetComputeShader(G().shaders[k - 1], kRenPSDComputeBlock);
    const DxBuffer* objects = DxGfxContext_BufferObjects(output);
    const uint64_t uav = Handle(objects != nullptr ? objects->uav : nullptr);
    // The output view is known only now, so both output slots are filled just before the bind
    // reads the table.
    h.srt.outputs[0] = h.srt.outputs[1] = uav;
    // Looked up once, at the first dispatch to get this far, and kept even if null, so the layout
    // has to be registered before then.
    static const renSrtDesc* const desc = renFindSrt("renPSDSRT");
    const void* args[] = {&h.srt};
    if (desc != nullptr) renSrtBindCompute(context, *desc, args, kRenPSDComputeBlock);
    // Rounds up so that a last, partly filled group still runs: if a group held 64 vertices, 130
    // vertices would take 3 groups.
    context->Dispatch((uint32_t{state->vertexCount} + kRenPSDThreadGroup - 1) / kRenPSDThreadGroup, 1, 1,
                      kRenPSDComputeBlock);
    return true;
}
