/*
 * Packs cubemap regions into byte records, narrows them to the visible ones in a job, and builds
 * from those the tables that the compute reflection pass dispatches with. The stages meet in file
 * statics: the candidates are published, the job reads them and fills the visible list, and the
 * table build reads that list. Publishing must therefore come before the job, and the job must be
 * done before the tables are built. The global cubemap travels as one extra record just past the
 * counted ones, so record arrays need room for it. The pass inputs are shared too and are read
 * both while records are filled and while tables are built.
 */
#include "render/ren/reflections/ren_reflection.h"

#include "core/math/vec4.h"
#include "core/memory/frame_allocator.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "render/dx11/dx_commands.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_target.h"
#include "render/dx11/dx_texture.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/lights/ren_light_set.h"
#include "render/ren/ren_block_put.h"
#include "render/ren/ren_shader.h"
#include "render/ren/ren_srt.h"
#include "render/ren/views/ren_gpu_labels.h"
#include "render/ren/views/ren_scene.h"
#include "render/ren/views/ren_targets.h"
#include "render/ren/views/ren_view.h"
#include "render/textures/texture_server.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

constexpr float kFlatAmbient = 1.1804544f;
constexpr float kGlobalExtent = 10000.0f;
constexpr uint32_t kReflectionVariants[18] = {0x7f9df446, 0xcfb231f4, 0x2baaa018, 0xffd79f0f, 0xa2e3fe06,
                                              0x7f8fe12b, 0x9e1b5d89, 0x17e5b7a2, 0xc7055784, 0xde58a592,
                                              0x54c26142, 0xb48de7f8, 0xe631419f, 0x6c206ed5, 0x2ffb65a7,
                                              0xfb202d4e, 0x3910f3bb, 0xadceeaa8};

// Holds the caller's pointers, not copies: both arrays must stay alive and unchanged until the
// visibility job has run.
struct Published {
    const renCubemapRecord* records;
    const renCubemapCandidate* candidates;
    int32_t count;
};

constinit Published g_published{};
constinit renCubemapVisibleList g_visible{};
constinit renCubemapMaskQuery g_maskQuery = nullptr;
renReflectionPassInputs g_reflectionInputs;
constinit std::atomic<uint32_t> g_frameWord{0};

// Record fields sit at offsets such as 76, 124 and 140, which are not multiples of 16, so they are
// copied as bytes rather than stored as vectors.
void ReflFloats(uint8_t* bytes, uint32_t at, const float* v, uint32_t count) {
    std::memcpy(bytes + at, v, 4 * count);
}
void ReflFloat(uint8_t* bytes, uint32_t at, float v) {
    std::memcpy(bytes + at, &v, 4);
}
void ReflInt(uint8_t* bytes, uint32_t at, int32_t v) {
    std::memcpy(bytes + at, &v, 4);
}
float ReflGet(const uint8_t* bytes, uint32_t at) {
    float v;
    std::memcpy(&v, bytes + at, 4);
    return v;
}
void ReflRow(uint8_t* bytes, uint32_t at, Vec4 v) {
    const float f[4] = {Vec4_GetLane(v, 0), Vec4_GetLane(v, 1), Vec4_GetLane(v, 2), Vec4_GetLane(v, 3)};
    ReflFloats(bytes, at, f, 4);
}

float AxisLength(Vec4 v) {
    const float x = Vec4_GetLane(v, 0), y = Vec4_GetLane(v, 1), z = Vec4_GetLane(v, 2);
    return std::sqrt(x * x + y * y + z * z);
}

// Three rows of the transposed matrix: the columns of m.
void PutTransposedRows(uint8_t* bytes, uint32_t at, const Mat44& m) {
    // For an affine matrix the dropped fourth row is (0, 0, 0, 1). The translation ends up in the
    // fourth float of each row, where renCubemapRegionBorderDistance adds it.
    const Mat44 t = Mat44_Transpose(m);
    for (int i = 0; i < 3; ++i) ReflRow(bytes, at + 16 * i, t.r[i]);
}

uint32_t MainViewMask(int16_t slot, uint8_t shape) {
    // The cast keeps the bits, so a slot of -1 reaches the table as 0xFFFF.
    const auto s = static_cast<uint16_t>(slot);
    return shape == 1 ? renGpuSlotTable::GetSecondaryVisibilityMask(s)
                      : renGpuSlotTable::GetVisibilityMask(s);
}

const void* CubemapView(const renTexture* texture) {
    return texture != nullptr ? static_cast<const void*>(texture->bound.srv) : nullptr;
}

int32_t MipCount(const renTexture* texture) {
    return texture != nullptr ? texture->bound.mipCount : 0;
}

const void* ReflDefaultSrv() {
    const DxTexture* fallback = renDefaultTexture(kRenDefault2D);
    return fallback != nullptr ? static_cast<const void*>(fallback->srv) : nullptr;
}

// The record carries the bare pointer in its bytes at 328, so the texture must outlive the records
// and the visible list that refer to it.
const renTexture* RecordTexture(const renCubemapRecord& record) {
    const renTexture* texture;
    std::memcpy(&texture, record.bytes + 328, sizeof texture);
    return texture;
}

// The table list is constant data: one look-up serves every frame.
const renSrtDesc* ReflectionSrt() {
    // The first result is kept for good, a null one included, so the description has to be
    // findable before the first call.
    static const renSrtDesc* const desc = renFindSrt("ReflectionSRT");
    return desc;
}

} // namespace

// A category other than 0 and 1 gives no bit, so such a region fails the mask test in
// renBuildCubemapRegionCandidates for every view.
uint32_t renCubemapCategoryMask(uint8_t category) {
    return category == 0 ? 0x1u : category == 1 ? 0x4u : 0u;
}

// Works on three colour channels of four coefficients, a constant one and three directional ones.
// The directional part is limited against the constant, flat ambient then replaces everything if
// asked for, and last each channel is mixed with a weighted grey.
void renCubemapAmbientRows(const float* coefficients, bool flatAmbient, float out[12]) {
    float sets[3][4];
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k)
            sets[c][k] = coefficients != nullptr ? coefficients[4 * c + k] : (k == 0 ? kFlatAmbient : 0.0f);
    if (coefficients != nullptr) {
        float m = 1.0f;
        for (auto& set : sets) {
            // Without this floor a channel at zero would get the factor 0, and the shared minimum
            // would then wipe the directional terms of all three channels.
            set[0] = std::fmax(set[0], 0.003544908f);
            const float directional = std::sqrt(set[1] * set[1] + set[2] * set[2] + set[3] * set[3]);
            // Holds the directional length to 0.85 / 1.7320508, about 0.49, of the constant: a
            // constant of 1 with a length of 1 gives f = 0.49. With no directional part the 1e-4
            // floor prevents a division by zero, and the clamp brings f to 1.
            const float f = std::fmin(1.0f, std::fmax(0.0f, set[0] * 0.2820948f * (1.0f - 0.15f)) /
                                                std::fmax(directional * 0.2820948f * 1.7320508f, 1e-4f));
            // One factor, the smallest, serves all channels; scaling each by its own would shift
            // the colour with direction.
            m = std::fmin(m, f);
        }
        for (auto& set : sets)
            for (int k = 1; k < 4; ++k) set[k] *= m;
    } else {
        // Without coefficients every one is the flat value.
        for (auto& set : sets)
            for (float& v : set) v = kFlatAmbient;
    }
    if (flatAmbient)
        for (auto& set : sets) {
            set[0] = 3.5449078f;
            set[1] = set[2] = set[3] = 0.0f;
        }
    for (int k = 0; k < 4; ++k) {
        // The weights add up to 1, so equal channels come out unchanged, as the flat value does.
        // Unequal ones move towards grey: (1, 0, 0) gives g = 0.15 and the result (0.65, 0.15,
        // 0.15).
        const float g = 0.5f * (0.3f * sets[0][k] + 0.4f * sets[1][k] + 0.3f * sets[2][k]);
        for (int c = 0; c < 3; ++c) out[4 * c + k] = 0.5f * sets[c][k] + g;
    }
}

// The region's world matrix must be affine and invertible, since both boxes are stored as its
// inverse. The flat ambient flag comes from the shared pass inputs, so those have to be set before
// the records are filled.
void renFillCubemapRecord(renCubemapRecord* out, const renCubemapRegionInput& region) {
    uint8_t* b = out->bytes;
    std::memset(b, 0, sizeof out->bytes);
    const Mat44& world = region.world;
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, world);
    PutTransposedRows(b, 0, inverse);
    float half[3], scale[3], offset[3];
    for (int i = 0; i < 3; ++i) {
        half[i] = region.size[i] * 0.5f * AxisLength(world.r[i]);
        const float border = half[i] * region.blend;
        // Scale and offset map the distance from the centre to 0 at the border width and 1 at the
        // face. A half size of 10 with blend 0.2 gives border 2, scale 0.125 and offset -0.25, so
        // 2 maps to 0 and 10 to 1. Blend 1 makes the divisor zero, hence the guarded divide.
        scale[i] = renGuardedDivide(1.0f, half[i] - border, "cubemap region border");
        offset[i] = -border * scale[i];
    }
    ReflFloats(b, 48, scale, 3);
    ReflFloats(b, 64, offset, 3);
    // The parallax box is the region's own box.
    PutTransposedRows(b, 76, inverse);
    ReflFloats(b, 124, half, 3);
    const Vec4 capture = Mat44_Transform(
        Vec4_Set(region.capturePoint[0], region.capturePoint[1], region.capturePoint[2], 1.0f), world);
    // This row's fourth float lands at 152, where the first axis begins, so the axes must be
    // written after it. The global record relies on the same order.
    ReflRow(b, 140, capture);
    for (int i = 0; i < 3; ++i) {
        const float length = AxisLength(world.r[i]);
        // An axis of almost no length keeps the factor 1 and is stored as it is instead of being
        // divided by zero.
        const float inv = length * length > 1e-30f ? 1.0f / length : 1.0f;
        const float axis[4] = {Vec4_GetLane(world.r[i], 0) * inv, Vec4_GetLane(world.r[i], 1) * inv,
                               Vec4_GetLane(world.r[i], 2) * inv, 0.0f};
        ReflFloats(b, 152 + 16 * i, axis, 4);
    }
    float ambient[12];
    renCubemapAmbientRows(region.ambient, renReflectionPassInputsRef().flatAmbient, ambient);
    ReflFloats(b, 208, ambient, 12);
    for (int i = 0; i < 3; ++i) {
        // Gives each axis the length of the world half size: size 4 on an axis of length 2 has
        // half = 4 and s = 2, so the stored axis has length 4. A zero axis stays zero.
        const float s = AxisLength(world.r[i]) > 0.0f ? half[i] / AxisLength(world.r[i]) : 0.0f;
        const float axis[4] = {Vec4_GetLane(world.r[i], 0) * s, Vec4_GetLane(world.r[i], 1) * s,
                               Vec4_GetLane(world.r[i], 2) * s, 0.0f};
        ReflFloats(b, 256 + 16 * i, axis, 4);
    }
    ReflRow(b, 304, world.r[3]);
    // The sine and cosine of no rotation; only the global record turns its cubemap.
    ReflFloat(b, 320, 0.0f);
    ReflFloat(b, 324, 1.0f);
    std::memcpy(b + 328, &region.texture, sizeof region.texture);
}

// The border scale and offset stay at zero from the clear, so renCubemapRegionBorderDistance
// returns 0 for this record at any finite point. The box is centred on the origin with unit axes,
// and the capture point follows the camera.
void renFillCubemapGlobalRecord(renCubemapRecord* out, const renCubemapGlobalInput& global,
                                bool flatAmbient) {
    uint8_t* b = out->bytes;
    std::memset(b, 0, sizeof out->bytes);
    const Mat44 identity = Mat44_Identity();
    PutTransposedRows(b, 0, identity);
    PutTransposedRows(b, 76, identity);
    const float extent[3] = {kGlobalExtent, kGlobalExtent, kGlobalExtent};
    ReflFloats(b, 124, extent, 3);
    const float camera[4] = {global.camera[0], global.camera[1], global.camera[2], 1.0f};
    ReflFloats(b, 140, camera, 4);
    for (int i = 0; i < 3; ++i) ReflRow(b, 152 + 16 * i, identity.r[i]);
    float ambient[12];
    renCubemapAmbientRows(global.ambient, flatAmbient, ambient);
    ReflFloats(b, 208, ambient, 12);
    const float radians = global.rotationDegrees * 0.017453292f;
    ReflFloat(b, 320, std::sin(radians));
    ReflFloat(b, 324, std::cos(radians));
    // The default cubemap may be null as well; the block fill then writes a null view and a mip
    // count of 0.
    const renTexture* cubemap =
        global.cubemap != nullptr ? global.cubemap : renReflectionPassInputsRef().defaultCubemap;
    std::memcpy(b + 328, &cubemap, sizeof cubemap);
}

// `records` needs capacity + 1 entries and `candidates` needs capacity. Both are filled at the
// same index, so a candidate's slot and shape belong to the record beside it. Regions past the
// capacity are dropped in input order.
int32_t renBuildCubemapRegionCandidates(const renCubemapRegionInput* regions, int32_t count,
                                        uint32_t viewMask, const renCubemapGlobalInput& global,
                                        renCubemapRecord* records, renCubemapCandidate* candidates,
                                        int32_t capacity) {
    int32_t kept = 0;
    for (int32_t i = 0; i < count && kept < capacity; ++i) {
        const renCubemapRegionInput& region = regions[i];
        if (!region.active || (renCubemapCategoryMask(region.category) & viewMask) == 0) continue;
        renFillCubemapRecord(&records[kept], region);
        candidates[kept] = {region.slot, region.shape, 0};
        ++kept;
    }
    // Written even when no region is kept. With 3 kept it goes to records[3], and the returned 3
    // does not count it.
    renFillCubemapGlobalRecord(&records[kept], global, renReflectionPassInputsRef().flatAmbient);
    return kept;
}

void renSetCubemapRegionCandidates(const renCubemapRecord* records, const renCubemapCandidate* candidates,
                                   int32_t count) {
    // A negative count or null records publish zero regions; with null records the job empties the
    // visible list.
    g_published = {records, candidates, records != nullptr && count > 0 ? count : 0};
}

void renSetCubemapMaskQuery(renCubemapMaskQuery query) {
    g_maskQuery = query;
}

void renSelectVisibleCubemapRegions(const renCubemapRecord* records, const renCubemapCandidate* candidates,
                                    int32_t count, renCubemapMaskQuery mask, renCubemapVisibleList* out) {
    renSelectVisibleCubemapRegionsWith(records, candidates, count, mask, out);
}

void renCubemapRegionVisibilityJob() {
    if (g_published.records == nullptr) {
        g_visible.count = 0;
        g_visible.capacity = kRenMaxVisibleCubemaps;
        return;
    }
    // An installed query replaces the slot table look-up, so visibility can then be decided
    // without reading the table.
    if (g_maskQuery != nullptr)
        renSelectVisibleCubemapRegions(g_published.records, g_published.candidates, g_published.count,
                                       g_maskQuery, &g_visible);
    else
        renSelectVisibleCubemapRegionsWith(g_published.records, g_published.candidates, g_published.count,
                                           &MainViewMask, &g_visible);
}

// Null means that nothing was queued, and the visible list then keeps its former contents. The
// group lives in the frame allocator, so the returned pointer must not be kept beyond that
// memory's life.
tb::Scheduler::JobGroup* renQueueCubemapRegionVisibility(AtomicFrameAllocator* frame) {
    using tb::Scheduler::JobGroup;
    if (frame == nullptr) return nullptr;
    void* memory = frame->Allocate(sizeof(JobGroup), alignof(JobGroup), "CubemapRegionVisibility");
    if (memory == nullptr) return nullptr;
    JobGroup* group = JobGroup_Construct(memory, &frame->range, 40, 1, 1, false, nullptr);
    uint64_t entry = 0;
    JobEntry_Make(
        &entry, [](tb::Scheduler::JobParams*, uint64_t, uint64_t) { renCubemapRegionVisibilityJob(); }, 0);
    if (group->AppendJobs(&entry, 0, 0, 1, nullptr, 0) < 0) return nullptr;
    renGpuSlotTable::QueueJob(group);
    return group;
}

// Refers to the list that the visibility job rewrites, so read it only once the job has finished
// and copy what must last longer.
const renCubemapVisibleList& renGetVisibleCubemapRegions() {
    return g_visible;
}

float renCubemapRegionBorderDistance(const renCubemapRecord& record, const float point[3]) {
    // Starts at the lowest float so that the first axis replaces it; the largest axis value wins.
    // With the scale 0.125 and offset -0.25 on each axis, the local point (9, 1, 0) gives 0.875,
    // -0.125 and -0.25, so the result is 0.875, inside the face at 1.
    float best = -3.4028235e38f;
    for (int i = 0; i < 3; ++i) {
        // Row i of the stored (transposed) rows is column i of the world-to-region transform.
        const uint32_t row = 16 * i;
        const float local = ReflGet(record.bytes, row) * point[0] +
                            ReflGet(record.bytes, row + 4) * point[1] +
                            ReflGet(record.bytes, row + 8) * point[2] + ReflGet(record.bytes, row + 12);
        const float v =
            std::fabs(local) * ReflGet(record.bytes, 48 + 4 * i) + ReflGet(record.bytes, 64 + 4 * i);
        best = std::fmax(best, v);
    }
    return best;
}

// Hands out the one shared instance for writing as well as reading; there is no lock, so writes
// must not overlap the record or table fills.
renReflectionPassInputs& renReflectionPassInputsRef() {
    return g_reflectionInputs;
}

// Writes only the entries it has data for and leaves handle slots 3 and 5 alone, so the block must
// come in cleared, as renBuildReflectionTables does. Its ranges do not overlap those of
// renFillReflectionViewRows.
void renFillReflectionBlock(uint8_t* block, const renCubemapVisibleList& visible, uint32_t gridWidth) {
    // The clamp also bounds records[n], the global record, to the entry just after the largest
    // possible number of regions.
    const int32_t n = visible.count < 0                        ? 0
                      : visible.count > kRenMaxVisibleCubemaps ? kRenMaxVisibleCubemaps
                                                               : visible.count;
    // The loop runs one past the last region to reach the global ambient row. With n = 2, rows 0
    // and 1 come from the regions, the last row from records[2], and the rows between are skipped.
    for (int32_t i = 0; i <= kRenMaxVisibleCubemaps; ++i) {
        // Row 13 of each ambient group is the global record's, whatever the count.
        const renCubemapRecord* record = i < n                         ? &visible.records[i]
                                         : i == kRenMaxVisibleCubemaps ? &visible.records[n]
                                                                       : nullptr;
        if (record == nullptr) continue;
        for (int c = 0; c < 3; ++c)
            std::memcpy(block + 224 + 208 * c + 16 * i, record->bytes + 208 + 16 * c, 16);
        // The global record has an ambient row but no place in the per-region tables. These lie
        // end to end, 1472 + 80 * 12 = 2432 for instance, so one more entry would overwrite the
        // start of the next table.
        if (i < kRenMaxVisibleCubemaps) {
            ReflInt(block, 848 + 16 * i, MipCount(RecordTexture(*record)));
            std::memcpy(block + 1472 + 80 * i, record->bytes, 76);
            std::memcpy(block + 2432 + 80 * i, record->bytes + 76, 76);
            std::memcpy(block + 3392 + 48 * i, record->bytes + 152, 48);
        }
    }
    const renCubemapRecord& global = visible.records[n];
    ReflInt(block, 1040, MipCount(RecordTexture(global)));
    ReflInt(block, 1056, n);
    ReflInt(block, 1060, static_cast<int32_t>(gridWidth));
    // The first group of the dispatch; PassReflection::Execute changes this field in the copies it
    // makes for later chunks.
    ReflInt(block, 1064, 0);
    ReflFloat(block, 1088, ReflGet(global.bytes, 320));
    ReflFloat(block, 1092, ReflGet(global.bytes, 324));
    const renReflectionPassInputs& in = renReflectionPassInputsRef();
    ReflInt(block, 1072, in.rendererValue);
    ReflInt(block, 1076, in.reflectionMode ? 1 : 0);
    ReflInt(block, 1080, in.features[0] ? 1 : 0);
    ReflInt(block, 1084, in.features[1] ? 1 : 0);
    // True is stored with all bits set here, unlike the flags above, which use 1.
    ReflInt(block, 1144, in.flatAmbient ? -1 : 0);
    // Textures from 3968: 0 the indirect arguments, 1 and 2 the renderer's buffers, 4 the
    // renderer's texture in reflection mode (else the default), 5 empty, 6 the alternate texture
    // or the default, 7 the global cubemap, 8..19 the regions (the default cubemap where none
    // is visible). Slot 3 is the view's.
    renPutHandle(block, 3968, in.indirectArguments);
    renPutHandle(block, 3968 + 8, in.buffers[0]);
    renPutHandle(block, 3968 + 16, in.buffers[1]);
    const void* defaultView = ReflDefaultSrv();
    renPutHandle(block, 3968 + 32, in.reflectionMode ? in.rendererTexture : defaultView);
    renPutHandle(block, 3968 + 48, in.alternateTexture != nullptr ? in.alternateTexture : defaultView);
    renPutHandle(block, 4128, in.uavs[0]);
    renPutHandle(block, 4136, in.uavs[1]);
    const void* fallback = CubemapView(in.defaultCubemap);
    const void* globalView = CubemapView(RecordTexture(global));
    std::memcpy(block + 3968 + 8 * 7, &globalView, sizeof globalView);
    for (int32_t i = 0; i < kRenMaxVisibleCubemaps; ++i) {
        // Unused slots still get a cubemap view, so indexing past the visible count finds the
        // default if one is set.
        const void* view = i < n ? CubemapView(RecordTexture(visible.records[i])) : fallback;
        std::memcpy(block + 3968 + 8 * (8 + i), &view, sizeof view);
    }
}

void renFillReflectionViewRows(uint8_t* block, const renView& view) {
    const auto put = [&](uint32_t at, const Mat44& m) {
        const Mat44 t = Mat44_Transpose(m);
        std::memcpy(block + at, &t, sizeof t);
    };
    put(0, view.viewProjection);
    put(64, view.view);
    ReflRow(block, 128, view.camera.r[3]);
    put(144, view.inverseProjectionCamera);
    const uint32_t w = renRenderWidth(), h = renRenderHeight();
    // Texel size of the render target; a zero dimension gives 0 instead of an infinity.
    ReflFloat(block, 208, w > 0 ? 1.0f / static_cast<float>(w) : 0.0f);
    ReflFloat(block, 212, h > 0 ? 1.0f / static_cast<float>(h) : 0.0f);
    // The 320 bytes end at 1472, exactly where the region rows start, so a larger copy would
    // overwrite them.
    if (view.constants != nullptr) std::memcpy(block + 1152, view.constants, 320);
    // Handle slot 3: the resolved reflections the screen-space pass wrote this frame, which
    // alternate with the frame parity ("SSRResolved1" on even frames).
    const DxRenderTarget* resolved = renGetTargetDescriptor((renFrameParity() & 1) != 0 ? 42 : 43, false);
    renPutHandle(block, 3968 + 24, resolved != nullptr ? static_cast<const void*>(resolved->srv) : nullptr);
    const renPassSettings& settings = renPassSettingsRef();
    std::memcpy(block + 4144, &settings.sharedSamplers[0], sizeof(void*));
    std::memcpy(block + 4152, &settings.sharedSamplers[1], sizeof(void*));
}

// Keeps the order of the variant list, so an index means the same in both arrays. Must run before
// Execute, which takes entry 0.
void PassReflection::LoadShaders() {
    for (int i = 0; i < 18; ++i) shaders[i] = renFindShader("reflection.hlsl", 0, kReflectionVariants[i]);
}

// Reads 0 until the first BeginFrame. The acquire pairs with the release store there, so a thread
// that sees the new label also sees what was written before it.
uint32_t renReflectionFrameWord() {
    return g_frameWord.load(std::memory_order_acquire);
}

void PassReflection::BeginFrame(const renFrameView&) {
    g_frameWord.store(renAllocGpuLabel(), std::memory_order_release);
}

// On any failure the result is empty with a null block, and that is what callers test. The tables
// are frame memory and must not be kept after the frame. The visibility job has to be complete,
// since its list is read here.
renReflectionTables renBuildReflectionTables(DxGfxContext* gfx, const renFrameView& view) {
    const renSrtDesc* desc = ReflectionSrt();
    if (gfx == nullptr || desc == nullptr) return {};
    // The fills write their whole tables: never less than that, whatever the description says.
    const uint32_t gbufferBytes = std::max(renSrtBlockBytes(desc->members[1]), kRenGBufferBlockBytes);
    const uint32_t volumeBytes = std::max(renSrtBlockBytes(desc->members[2]), kRenAmbientVolumesBlockBytes);
    renReflectionTables t;
    t.desc = desc;
    t.block = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenReflectionBlockBytes, 64));
    t.gbuffer = static_cast<uint8_t*>(gfx->AllocFrameMemory(gbufferBytes, 64));
    t.volumes = static_cast<uint8_t*>(gfx->AllocFrameMemory(volumeBytes, 64));
    if (t.block == nullptr || t.gbuffer == nullptr || t.volumes == nullptr) return {};
    // Cleared because the fills leave gaps: the rows of unused regions, the empty handle slot 5
    // and, without a view record, all the view rows.
    std::memset(t.block, 0, kRenReflectionBlockBytes);
    std::memset(t.gbuffer, 0, gbufferBytes);
    std::memset(t.volumes, 0, volumeBytes);
    const renReflectionPassInputs& in = renReflectionPassInputsRef();
    renFillReflectionBlock(t.block, renGetVisibleCubemapRegions(), in.tileGroups[0]);
    const renView* record = renFrameViewRecord(view);
    if (record != nullptr) renFillReflectionViewRows(t.block, *record);
    // Without a view record the lighting set and environment of index 0 are used.
    const int32_t lighting = record != nullptr ? record->lightingIndex : 0;
    const void* defaultView = ReflDefaultSrv();
    renFillGBufferSRTSharedSamplers(t.gbuffer, lighting, defaultView);
    const renLightSet& set = renGetLightSet(lighting);
    renFillAmbientVolumesSRT(t.volumes, set.ambientVolumes,
                             set.ambientVolumes != nullptr ? set.ambientVolumeCount : 0,
                             renLightingEnvironment_Get(lighting), defaultView, nullptr);
    // The table's two samplers follow its 20 textures.
    const renPassSettings& settings = renPassSettingsRef();
    renPutHandle(t.volumes, kRenAmbientVolumesBlockBytes - 16, settings.sharedSamplers[0]);
    renPutHandle(t.volumes, kRenAmbientVolumesBlockBytes - 8, settings.sharedSamplers[1]);
    return t;
}

void PassReflection::Execute(renPassContext& context, renFrameView& view, renPassSlot&) {
    DxGfxContext* gfx = context.context;
    if (gfx == nullptr) return;
    // Comes before the tables are built, so the targets are begun even when the build fails and
    // nothing is dispatched.
    if (view.targets != nullptr) view.targets->Begin(context);
    const renReflectionTables tables = renBuildReflectionTables(gfx, view);
    if (tables.block == nullptr) return;
    const renReflectionPassInputs& in = renReflectionPassInputsRef();
    const uint32_t groups = in.tileGroups[0] * in.tileGroups[1];
    const auto* shader = static_cast<const DxShader*>(shaders[0]);
    uint8_t* current = tables.block;
    renDispatchInChunks(groups, [&](uint32_t first, uint32_t count) {
        if (first > 0) {
            // Every later dispatch reads its own copy with its first group.
            auto* next = static_cast<uint8_t*>(gfx->AllocFrameMemory(kRenReflectionBlockBytes, 64));
            // A failed allocation skips only this chunk; `current` still points at the last good
            // block, from which the next chunk copies.
            if (next == nullptr) return;
            // Earlier dispatches still refer to their own block, so changing the first group in
            // place would alter theirs too. Only this block is copied; the G-buffer and volume
            // tables are the same for all chunks.
            std::memcpy(next, current, kRenReflectionBlockBytes);
            ReflInt(next, 1064, static_cast<int32_t>(first));
            current = next;
        }
        // The order must match the members of the table description: the block first, then the
        // G-buffer and the volumes, which were sized from members 1 and 2.
        const void* args[3] = {current, tables.gbuffer, tables.volumes};
        renSrtBindCompute(gfx, *tables.desc, args, 1);
        gfx->SetComputeShader(shader, 1);
        gfx->Dispatch(count, 1, 1, 1);
    });
}
