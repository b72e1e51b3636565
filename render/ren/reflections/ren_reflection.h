// Reflections from cubemap regions: one 336-byte record per candidate region of the main view,
// the visibility job that keeps up to twelve regions the GPU culling found visible (the global
// record always 13th), and the compute pass that blends their cubemaps over the screen in
// dispatches of at most 65,535 groups. PassWaitForReflection only marks a point in the order.
//
//   renBuildCubemapRegionCandidates(regions, n, viewMask, global);   // main thread, frame set-up
//   renCubemapRegionVisibilityJob();                                 // worker, after the masks
//   const renCubemapVisibleList& list = renGetVisibleCubemapRegions();
#pragma once

#include "render/ren/views/ren_passes.h"

#include "core/math/mat44.h"

#include <cstdint>

struct DxGfxContext;
struct renSrtDesc;
struct renTexture;
struct renView;
class AtomicFrameAllocator;
namespace tb::Scheduler {
class JobGroup;
}

constexpr uint32_t kRenCubemapRecordBytes = 336;
constexpr int32_t kRenMaxVisibleCubemaps = 12;
constexpr uint32_t kRenReflectionBlockBytes = 4160; // 3,968 constants, 20 textures, 2 UAVs, 2 samplers
constexpr uint32_t kRenMaxDispatchGroups = 65535;

/// The class bit a region category matches: 0 -> 0x1, 1 -> 0x4, anything else none.
uint32_t renCubemapCategoryMask(uint8_t category);

struct alignas(16) renCubemapRecord {
    uint8_t bytes[kRenCubemapRecordBytes];
};
static_assert(sizeof(renCubemapRecord) == kRenCubemapRecordBytes);

/// What a region hands the candidate build (the region client's shape of this frame).
struct renCubemapRegionInput {
    Mat44 world = Mat44_Identity(); // the region's axes and position
    float size[3] = {1.0f, 1.0f, 1.0f};
    float blend = 0.0f;             // border fraction of the half size
    float capturePoint[3] = {};     // local
    const float* ambient = nullptr; // 12 SH coefficients (r, g, b sets of 4), null: flat 1.1804544
    const renTexture* texture = nullptr;
    uint8_t category = 0;
    uint8_t shape = 0; // 0 box (primary slot list), 1 sphere (secondary)
    int16_t slot = -1;
    bool active = true;
};

/// What the global record takes of the view's lighting environment.
struct renCubemapGlobalInput {
    float camera[3] = {};
    const float* ambient = nullptr;
    float rotationDegrees = 0.0f;
    const renTexture* cubemap = nullptr; // null: the shared default
};

struct renCubemapCandidate {
    int16_t slot;
    uint8_t shape;
    uint8_t pad;
};

/// Fills one region's record. Border scale s = 1 / (h - b) is guarded: h == b gives 1.
void renFillCubemapRecord(renCubemapRecord* out, const renCubemapRegionInput& region);
void renFillCubemapGlobalRecord(renCubemapRecord* out, const renCubemapGlobalInput& global, bool flatAmbient);
/// The ambient rows (3 x 4 floats) from 12 coefficients.
void renCubemapAmbientRows(const float* coefficients, bool flatAmbient, float out[12]);

/// Builds the frame's candidates: active regions whose class bit is in `viewMask`, each with
/// its record and slot entry, and the global record after them. Returns the candidate count;
/// `capacity` bounds what the caller's storage holds (the rest are dropped).
int32_t renBuildCubemapRegionCandidates(const renCubemapRegionInput* regions, int32_t count,
                                        uint32_t viewMask, const renCubemapGlobalInput& global,
                                        renCubemapRecord* records, renCubemapCandidate* candidates,
                                        int32_t capacity);
/// Publishes candidates (records hold count + 1 entries) for the visibility job.
void renSetCubemapRegionCandidates(const renCubemapRecord* records, const renCubemapCandidate* candidates,
                                   int32_t count);

struct renCubemapVisibleList {
    renCubemapRecord records[kRenMaxVisibleCubemaps + 1];
    int32_t count;
    int32_t capacity;
};

/// The slot's mask, by shape (the GPU slot table's by default).
using renCubemapMaskQuery = uint32_t (*)(int16_t slot, uint8_t shape);
void renSetCubemapMaskQuery(renCubemapMaskQuery query);
/// Keeps the first 12 candidates whose main-view bit is set (a slot without a GPU result, all
/// bits, counts as visible), then the global record.
void renSelectVisibleCubemapRegions(const renCubemapRecord* records, const renCubemapCandidate* candidates,
                                    int32_t count, renCubemapMaskQuery mask, renCubemapVisibleList* out);
/// The same with any callable for the mask (the job's calls the slot table directly).
template <typename MaskFn>
void renSelectVisibleCubemapRegionsWith(const renCubemapRecord* records,
                                        const renCubemapCandidate* candidates, int32_t count, MaskFn&& mask,
                                        renCubemapVisibleList* out) {
    int32_t kept = 0;
    for (int32_t j = 0; j < count && kept < kRenMaxVisibleCubemaps; ++j)
        if ((mask(candidates[j].slot, candidates[j].shape) & 1u) != 0) out->records[kept++] = records[j];
    if (records != nullptr) out->records[kept] = records[count];
    out->count = kept;
    out->capacity = kRenMaxVisibleCubemaps;
}
/// The job body over the published candidates.
void renCubemapRegionVisibilityJob();
/// A group of one visibility job in frame memory, handed to the slot table's queue so that it
/// runs once the frame's masks are in place; the frame waits for the returned group. Null
/// without frame memory.
tb::Scheduler::JobGroup* renQueueCubemapRegionVisibility(AtomicFrameAllocator* frame);
const renCubemapVisibleList& renGetVisibleCubemapRegions();
/// The region's border value at a point: at most 0 inside the inner box, 1 at the border.
float renCubemapRegionBorderDistance(const renCubemapRecord& record, const float point[3]);

/// Splits `groups` into dispatches of at most 65,535; calls `dispatch(first, count)` for each.
template <typename F> void renDispatchInChunks(uint32_t groups, F&& dispatch) {
    for (uint32_t first = 0; first < groups;) {
        const uint32_t count =
            groups - first < kRenMaxDispatchGroups ? groups - first : kRenMaxDispatchGroups;
        dispatch(first, count);
        first += count;
    }
}

/// What the reflection pass reads of the renderer core (null handles until it has them). The
/// block carries these by role; what they mean is the core's.
struct renReflectionPassInputs {
    uint32_t tileGroups[2] = {};                // thread groups across and down
    const renTexture* defaultCubemap = nullptr; // the empty slots' cubemap
    bool flatAmbient = false;
    int32_t rendererValue = 0;               // 1072
    bool reflectionMode = false;             // 1076; texture slot 4 takes the renderer texture
    bool features[2] = {};                   // 1080, 1084
    const void* indirectArguments = nullptr; // texture slot 0
    const void* buffers[2] = {};             // texture slots 1 and 2
    const void* rendererTexture = nullptr;   // texture slot 4 in reflection mode
    const void* alternateTexture = nullptr;  // texture slot 6 when given, else the default texture
    const void* uavs[2] = {};                // 4128, 4136
};
renReflectionPassInputs& renReflectionPassInputsRef();

/// The frame's 64-bit word PassReflection::BeginFrame took (index | frame slot << 30 | bit 31);
/// 0 before the first frame.
uint32_t renReflectionFrameWord();

class PassReflection final : public tb::Pass {
public:
    /// Takes the frame's word and publishes it (main thread).
    void BeginFrame(const renFrameView& view) override;
    void Prepare(const renFrameView&) override { mark = 0; }
    void Execute(renPassContext& context, renFrameView& view, renPassSlot& slot) override;
    void LoadShaders() override;
    const char* ClassName() const override { return "PassReflection"; }

    const void* shaders[18] = {};
    int32_t mark = -1;
};

class PassWaitForReflection final : public tb::Pass {
public:
    void Execute(renPassContext&, renFrameView&, renPassSlot&) override {}
    void LoadShaders() override {}
    const char* ClassName() const override { return "PassWaitForReflection"; }
};

/// Fills the view's rows of the reflection block: V x P, V, the camera position, inverse(P) x C
/// (all transposed), 1 / render size and the view's 20 rows of constants; the resolved
/// reflections this frame's screen-space pass wrote, the default textures and the shared
/// samplers in their handle slots.
void renFillReflectionViewRows(uint8_t* block, const renView& view);
/// Fills the reflection block's constants from the visible list: counts, ambient rows, mip counts
/// and the per-region record rows, and the renderer core's values, buffers, textures and
/// unordered-access views; the first-group value at 1064 is 0.
void renFillReflectionBlock(uint8_t* block, const renCubemapVisibleList& visible, uint32_t gridWidth);

/// The three tables of one reflection dispatch, in the recording context's frame memory, and
/// the description they are bound by.
struct renReflectionTables {
    const renSrtDesc* desc = nullptr; // "ReflectionSRT"
    uint8_t* block = nullptr;         // kRenReflectionBlockBytes
    uint8_t* gbuffer = nullptr;       // the view's G-buffer table
    uint8_t* volumes = nullptr;       // the view's ambient volumes and lighting environment
};
/// Builds the tables of a frame view: the reflection block from the visible list, the view and
/// the renderer's values; the G-buffer table for the view's lighting index; the ambient-volume
/// table from the view's light set and lighting environment, with the shared samplers. All null
/// when the frame memory or the table description is missing.
renReflectionTables renBuildReflectionTables(DxGfxContext* gfx, const renFrameView& view);
