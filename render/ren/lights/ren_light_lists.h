// Per-view light lists: for one view, the visible lights that can reach it (view mask, colour,
// frustum and spot-pyramid tests) in the order the passes read them, shadowed directional first,
// then the other shadowed lights, then the rest, with the shadow budget of 16 maps spent in
// server order; for view 0 also the GI volumes (nearest first) and fog maps. Any thread; the
// arrays come from the caller's frame allocator.
//
//   renLightListInputs in = renLightListInputs_FromServer(*server);
//   renLightList list;
//   renBuildViewLightList(&list, in, server->views[i], FrameRegion_Current());
#pragma once

#include "core/math/frustum.h"
#include "render/ren/lights/ren_light_records.h"
#include "render/ren/lights/ren_light_server.h"
#include "render/ren/lights/ren_light_set.h"
#include "render/ren/lights/ren_shadow_atlas.h"

#include <cstddef>
#include <cstdint>

class AtomicFrameAllocator;

/// A capsule or sphere occluder (a sphere is a capsule 0.002 long along its x axis).
struct renCapsuleOccluder {
    float start[3];
    float radius;
    float segment[3]; // start to end
    float length;
};
static_assert(sizeof(renCapsuleOccluder) == 32);

constexpr int32_t kRenCapsuleOccluderCapacity = 64;

/// A physics shape as the occluder collection reads it: its stored type, its local matrix and
/// the world matrix of the joint its body follows.
struct renOccluderShape {
    uint8_t shapeType; // 0 sphere, 1, 2 capsule, 3, 6 core sphere
    Mat44 local;
    Mat44 joint;
    float radius;
    float halfHeight; // capsules
};
/// The category of a stored shape type: 0 and 6 give 0 (spheres), 1 gives 1, 2 gives 3
/// (capsules), 3 gives 2, any other 4.
int32_t renOccluderShapeCategory(uint8_t shapeType);
/// Appends the capsules and spheres among `shapes` whose bounds (the sphere about the segment's
/// middle, 2 x length + 4 x radius) meet `frustum`, until `*stored` reaches the capacity of 64;
/// false once it has (the collection stops).
bool renCollectCapsuleOccluders(const renOccluderShape* shapes, int32_t count, const Frustum& frustum,
                                renCapsuleOccluder* out, int32_t* stored);
/// Where the main view's occluders come from: a source appends its shapes' occluders through
/// renCollectCapsuleOccluders (null: none).
using renCapsuleOccluderSource = void (*)(const Frustum& frustum, renCapsuleOccluder* out, int32_t* stored);
void renSetCapsuleOccluderSource(renCapsuleOccluderSource source);
constexpr uint32_t kRenShadowMapBudget = 16;

enum : uint8_t {
    kRenLightClassInView = 0x2,
    kRenLightClassShadowed = 0x4,
    kRenLightClassDirectional = 0x8,
};

struct renLightList {
    uint32_t lightCount = 0;
    uint32_t shadowedCount = 0;
    int32_t capsuleCount = 0;
    renGpuLight* gpuLights = nullptr;
    renLightRecord* records = nullptr;
    renLightExtra* extras = nullptr;
    renCapsuleOccluder* capsules = nullptr;
    renGIVolumeRecord* giVolumes = nullptr;
    int32_t giVolumeCount = 0;
    renFogDensityMapRecord* fogMaps = nullptr;
    int32_t fogMapCount = 0;
    renMirrorShadowRegionRecord* mirrorRegions = nullptr;
    int32_t mirrorRegionCount = 0;
    uint32_t shadowMaps = 0; // maps the shadowed lights take
};

/// What a list is built from: the server's visible lights and volume records.
struct renLightListInputs {
    int32_t lightCount = 0;
    const renGpuLight* gpuLights = nullptr;
    const renLightRecord* records = nullptr;
    const renLightExtra* extras = nullptr;
    const renGIVolumeRecord* giVolumes = nullptr;
    int32_t giVolumeCount = 0;
    const renFogDensityMapRecord* fogMaps = nullptr;
    int32_t fogMapCount = 0;
    const renMirrorShadowRegionRecord* mirrorRegions = nullptr;
    int32_t mirrorRegionCount = 0;
};
renLightListInputs renLightListInputs_FromServer(const renLightServer& server);

/// The sphere against the six planes of a row-vector view-projection matrix (depth 0..w).
bool renLightSphereInClip(const float viewProjection[16], const float centre[3], float radius);
/// A spot light's bounding pyramid (apex at the light, along its -z, its base covering the cone
/// at its range) against the view: some of it inside the clip volume, and the view volume not
/// wholly outside one of the pyramid's planes.
bool renSpotPyramidInView(const renLightRecord& light, const renLightView& view);

/// One class byte per light (0: not listed; else the class bits) and the maps spent; the
/// count of shadowed lights in `*shadowed`.
uint32_t renClassifyViewLights(const renLightListInputs& in, const renLightView& view, uint8_t* classes,
                               uint32_t* shadowed);

/// Fills `list` for `view`. False (the list empty) when the frame allocator runs short. For view
/// 0 with `shadowViews` given, also one shadow request per shadowed light (into
/// `*shadowRequests`, null for other views) and their shadow views.
bool renBuildViewLightList(renLightList* list, const renLightListInputs& in, const renLightView& view,
                           AtomicFrameAllocator* frame, renShadowViewTable* shadowViews = nullptr,
                           renShadowRequest** shadowRequests = nullptr);

constexpr int32_t kRenConstantLightCapacity = 64;
constexpr int32_t kRenConstantShadowCapacity = 16;
constexpr uint32_t kRenCompactShadowedCapacity = 12;
constexpr int32_t kRenProjectorCapacity = 4;
constexpr int32_t kRenShadowRecordBytes = 208;

/// The block the forward lighting pass uploads (views 0, and 2 and 3 share the other one).
struct renLightConstants {
    renGpuLight lights[kRenConstantLightCapacity];
    uint8_t shadows[kRenConstantShadowCapacity][kRenShadowRecordBytes]; // by shadowed position
    uint8_t nearDirectional[kRenShadowRecordBytes];
    uint8_t characterShadows[16][kRenShadowRecordBytes]; // not written by the light lists
    float projectors[kRenProjectorCapacity][16];         // transposed
};
static_assert(sizeof(renLightConstants) == 12240);
static_assert(offsetof(renLightConstants, shadows) == 5120);
static_assert(offsetof(renLightConstants, nearDirectional) == 8448);
static_assert(offsetof(renLightConstants, characterShadows) == 8656);
static_assert(offsetof(renLightConstants, projectors) == 11984);

/// A view's list as the passes read it: at most 12 shadowed lights, the projector textures of
/// the first four projector lights. Its arrays are the list's, except the GPU lights and extras,
/// which are fresh copies once a projector is taken (the list itself stays as built).
struct renCompactLightList {
    renLightList list;
    const DxTexture* projectorTextures[kRenProjectorCapacity] = {};
    int32_t projectorCount = 0;
    int32_t characterShadowCount = 0;
    uint32_t lightsInBlock = 0;
    // What did not fit: shadowed lights past 12, projectors past 4, lights past the block's 64.
    uint32_t droppedShadows = 0, droppedProjectors = 0, droppedLights = 0;
    renShadowRecord* shadowRecords = nullptr; // one per kept shadowed light (view 0)
    renShadowRecord* nearRecord = nullptr;
};

/// What the main view's compaction places its shadows with.
struct renShadowPlacement {
    const renShadowRequest* requests = nullptr; // one per shadowed light of the list
    renShadowPlacer* placer = nullptr;
    renShadowViewTable* views = nullptr;
    const renShadowSettings* settings = nullptr;
    uint32_t frame = 0;
    uint32_t signature = 0; // of the static shadow set, at the last client-list rebuild
};

/// Compacts `list` into `out` (any copies from `frame`; `list` must outlive `out`) and, when `constants` is
/// given, writes its lights and projector matrices into the block; with `shadows` (view 0) places the kept
/// shadowed lights' views in the atlas and writes their shadow records. False (out empty) when
/// the memory runs short.
bool renCompactViewLightList(renCompactLightList* out, const renLightList& list, renLightConstants* constants,
                             AtomicFrameAllocator* frame, const renShadowPlacement* shadows = nullptr);

/// The lists of the frame's views by view id (45), built by the server's update after the
/// records, and their compacted headers; an id without a collected view has empty ones.
struct renLightViewLists {
    renLightList lists[kRenLightViewCapacity];
    renCompactLightList compact[kRenLightViewCapacity];
    renLightConstants constants[2];             // view 0; views 2 and 3
    renShadowRequest* shadowRequests = nullptr; // view 0's
    uint32_t failed = 0;                        // views whose list did not fit the frame memory
    renLightSet sets[kRenLightSetCount];        // light set i: the list of view id i
    renLightConstants particleTable;            // set 0's lights for the particle sprites
};
/// What the particle sprites light by: light set 0's light table (the light constant block's
/// layout; lights past the set's count are zero, so a reader needs no count), and per light set
/// the shadow maps of its first shadowed lights (at most four, shader-resource handles) and the
/// default one the rest read. The light server fills it with the sets each frame; the particle
/// pass copies it into the particle view blocks.
constexpr uint32_t kRenParticleLightTableBytes = sizeof(renLightConstants);
constexpr int32_t kRenParticleShadowSlots = 4;
struct renParticleLighting {
    const void* lightTable = nullptr; // kRenParticleLightTableBytes, light set 0's
    const void* shadowMaps[kRenLightSetCount][kRenParticleShadowSlots] = {};
    int32_t shadowMapCount[kRenLightSetCount] = {};
    const void* defaultShadow = nullptr;
};
renParticleLighting& renParticleLightingRef();
/// Light set 0's lights (the first 64, the rest zeroed) into `table`, and each set's shadow maps
/// into `lighting`, which then names `table`; with no set 0 (null) the table goes too.
void renFillParticleLighting(renParticleLighting* lighting, renLightConstants* table,
                             const renLightSet* const sets[kRenLightSetCount], const renLightList* list0,
                             const void* defaultShadow);

/// Builds every collected view's list from the server's records, with the main view's shadow
/// requests and views (nothing without frame memory); a view light job still running is waited
/// for first. The compaction is the view light job's. Then hands light set i (0..3) the list of
/// view id i, so the passes' recording reads this frame's lights (an id without a collected
/// view reads set 0; without frame memory every set is the empty one).
void renLightServer_BuildViewLists(const renLightServer& server, AtomicFrameAllocator* frame);

/// What the main view's set reads of its shadows: the list's shadow requests (one per shadowed
/// light), the shadow views they name and the atlas the maps are tiles of.
struct renLightSetShadowInputs {
    const renShadowRequest* requests = nullptr;
    const renShadowViewTable* views = nullptr;
    const DxTexture* atlas = nullptr;
};
/// The light-set form of a view's list, its arrays from `frame`: each listed light's culling
/// data, flags and name, and its GPU light as the 20 parameters. The shadowed lights the list
/// puts first (at most 12) are the first group. With `shadows`, a first-group light whose first
/// shadow view was made has a shadow record: that view's view-projection and the atlas (the
/// set's shadows stay null when none has one). The list's GI volumes are the ambient volumes
/// (baked), its mirror shadow regions the box volumes. Extra records and volume boxes are not
/// given. False when the memory runs short.
bool renBuildLightSet(renLightSet* set, const renLightList& list, AtomicFrameAllocator* frame,
                      const renLightSetShadowInputs* shadows = nullptr);
/// A light record's flags as the light set names them: the projector bit moves to 0x10, the
/// shadow, capsule and cache bits go; the others are the same bits.
uint32_t renLightSetFlagsOf(uint32_t recordFlags);
/// Withdraws the sets handed over (the server goes, or the frame memory they lie in).
void renLightServer_WithdrawLightSets();

namespace tb::Scheduler {
class JobGroup;
}
/// The light data job (renLight_StartJob; the frame's one job of the waypoint layer's services,
/// wypStartFrameJob): after the server's update, every frame, also without lights, one job
/// compacting the lists of the frame's views on a worker, its group kicked now or deferred while
/// draw submission is closed. False (compacted here, on this thread) without frame memory for
/// the group.
bool renLightServer_KickViewLightJob(const renLightServer& server, AtomicFrameAllocator* frame);
/// Waits (helping) for the kicked job, if any, and forgets it (renLight_WaitJob).
void renLightServer_WaitViewLightJob();
/// The job's body (renLight_ComputeJob): the 45 compacted headers cleared, then each listed view
/// compacted into its header (and its constant block; an index listed twice: the later wins);
/// indices outside 0-44 are skipped with one log line; the last outstanding job kicks the
/// follow-up group.
void renLightServer_ViewLightJob(const int32_t* viewIds, int32_t count);
/// The group kicked once the light lists are compacted (null: none).
void renLightServer_SetViewLightFollowUp(tb::Scheduler::JobGroup* group);
/// The list of view id `viewId` this frame; null for an id outside 0..44.
const renLightList* renLightServer_ViewList(int32_t viewId);
/// The main view's shadow requests this frame, one per shadowed light of its list (null: none).
const renShadowRequest* renLightServer_ShadowRequests();
/// The compacted header of view id `viewId` this frame; null for an id outside 0..44.
const renCompactLightList* renLightServer_CompactList(int32_t viewId);
/// The light constant block of view id `viewId` (0, 2, 3); null for the others.
const renLightConstants* renLightServer_Constants(int32_t viewId);
