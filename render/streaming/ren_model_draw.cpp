/*
 * Turns packed model data into draw items once a frame, and asks for the LODs and textures still
 * to be streamed. renModel_PrepareFrame links a frame-data record to each model worth drawing;
 * renModel_DrawFrame must run after it, because it skips models without that link. It takes the
 * skeleton's joints, runs renModel_SubmitDraws for gating, visibility and LOD choice, then clears
 * the links. Chosen parts travel through the sink to renModel_DrawMeshPart, which offers their
 * primitives to the draw buckets. The data walk checks offsets against the data size, and lists
 * and totals shared between jobs are claimed or counted with atomics.
 */
#include "render/streaming/ren_model_draw.h"

#include "core/math/frustum.h"
#include "core/memory/frame_allocator.h"
#include "core/system/byte_order.h"
#include "core/threads/job_group.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_lod_group.h"
#include "render/passes/ren_pass_psd.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/draw/ren_draw_submit.h"
#include "render/ren/draw/ren_instances.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/scene/ren_model_hooks.h"
#include "render/ren/views/ren_frame_blocks.h"
#include "render/streaming/ren_chain_links.h"
#include "render/streaming/ren_model.h"
#include "render/streaming/ren_model_server.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

// Signed, because the offsets in model data are relative and may point backwards. There is no
// range check here; callers test the offset against the data size first.
int32_t MdI32(const uint8_t* p) {
    return static_cast<int32_t>(LoadLe32(p));
}
// Reinterprets the stored bits as a float; this is not a numeric conversion of the integer.
float MdF32(const uint8_t* p) {
    return std::bit_cast<float>(LoadLe32(p));
}

// A node's LOD read with the same checks as the data walk: a bad offset reads as no LOD.
struct NodeLod {
    // Null when any check in LodOf failed. The other two fields mean something only when this is
    // set.
    const uint8_t* lod = nullptr;
    uint32_t primitives = 0;
    // Offset from the start of the data to the table of per-primitive offsets, not a pointer.
    int64_t tableAt = 0;
};
// Gives the byte offset of a node's record from the start of the data, or -1. The offset of node 3
// is read at kModelDataNodes + 12. Sums are made in 64 bits so that a huge node index or offset
// cannot wrap round and pass the size test.
int64_t NodeAt(const renModelData& data, uint32_t node) {
    if (node >= data.NodeCount() || kModelDataNodes + 4 * uint64_t{node} + 4 > data.size) return -1;
    const int32_t at = MdI32(data.bytes + kModelDataNodes + 4 * node);
    // The sign is tested before the unsigned cast, and the whole fixed part of the record must
    // fit, so callers may read its fields without further checks.
    if (at < 0 || uint64_t(at) + kModelNodeBytes > data.size) return -1;
    return at;
}
// The count byte is believed only when the whole offset table that follows fits in the data;
// otherwise the node reads as having no LODs at all.
uint32_t LodCount(const renModelData& data, uint32_t node) {
    const int64_t at = NodeAt(data, node);
    if (at < 0) return 0;
    const uint32_t lods = data.bytes[at + kModelNodeLodCount];
    return uint64_t(at) + kModelNodeLods + 4 * uint64_t{lods} <= data.size ? lods : 0;
}
// Follows two kinds of relative offset: the LOD's is counted from the node record, the primitive
// table's from the field that holds it. The result is filled in only after the last check, so a
// non-null lod also promises a table that lies inside the data.
NodeLod LodOf(const renModelData& data, uint32_t node, uint32_t lod) {
    NodeLod out;
    // The LOD callbacks cast a signed index to unsigned, so a negative one arrives here as a very
    // large number and is turned away by this same test.
    if (lod >= LodCount(data, node)) return out;
    const int64_t nodeAt = NodeAt(data, node);
    const uint64_t lodAt = uint64_t(nodeAt) + LoadLe32(data.bytes + nodeAt + kModelNodeLods + 4 * lod);
    if (lodAt + kModelLodPrimitives + 4 > data.size) return out;
    const uint8_t* p = data.bytes + lodAt;
    const uint32_t primitives = LoadLe16(p);
    const int64_t tableAt = int64_t(lodAt) + kModelLodPrimitives + MdI32(p + kModelLodPrimitives);
    if (tableAt < 0 || uint64_t(tableAt) + 4 * uint64_t{primitives} > data.size) return out;
    out.lod = p;
    out.primitives = primitives;
    out.tableAt = tableAt;
    return out;
}
// Each table entry is an offset from its own position. With the table at 1000, entry 2 sits at
// 1008, and a stored value of 200 puts the record at 1208. Null means an index past the end or a
// record that does not fit in the data.
renPrimitive* PrimitiveOf(const renModelData& data, const NodeLod& lod, uint32_t index) {
    if (lod.lod == nullptr || index >= lod.primitives) return nullptr;
    const int64_t slotAt = lod.tableAt + 4 * int64_t{index};
    const int64_t recordAt = slotAt + MdI32(data.bytes + slotAt);
    if (recordAt < 0 || uint64_t(recordAt) + sizeof(renPrimitive) > data.size) return nullptr;
    return reinterpret_cast<renPrimitive*>(data.bytes + recordAt);
}

// Primitives that are not streamed can be drawn at once; a streamed one has to wait until it is
// marked created.
bool PrimitiveDrawable(const renPrimitive* p) {
    return (p->flags & kPrimStreamed) == 0 || (p->flags & kPrimCreated) != 0;
}

// Callback for renLodTableView, whose table pointer is a renModelNodeLods. A bad LOD comes back as
// all zeros, so its part count of 0 also stops renModel_SubmitDraws from cross-fading into it.
renLodInfo LodInfo(const void* table, int32_t index) {
    const auto* t = static_cast<const renModelNodeLods*>(table);
    const renModelData& data = t->model->modelData;
    const NodeLod lod = LodOf(data, t->node, static_cast<uint32_t>(index));
    renLodInfo info{0.0f, 0, 0};
    if (lod.lod == nullptr) return info;
    info.switchDistance = MdF32(lod.lod + kModelLodSwitch);
    info.partCount = static_cast<uint16_t>(lod.primitives);
    if (const renPrimitive* first = PrimitiveOf(data, lod, 0)) info.firstPartFlags = first->flags;
    return info;
}
// One missing or undrawable primitive makes the whole LOD not resident. An LOD with no primitives
// at all counts as resident.
bool LodResident(const void* table, int32_t index) {
    const auto* t = static_cast<const renModelNodeLods*>(table);
    const renModelData& data = t->model->modelData;
    const NodeLod lod = LodOf(data, t->node, static_cast<uint32_t>(index));
    for (uint32_t i = 0; i < lod.primitives; ++i) {
        const renPrimitive* p = PrimitiveOf(data, lod, i);
        if (p == nullptr || !PrimitiveDrawable(p)) return false;
    }
    // A failed lookup has zero primitives and so passes the loop untouched; this test is what
    // reports it as not resident.
    return lod.lod != nullptr;
}
// Streamed primitives not yet made are marked wanted; every streamed one's distance raised.
bool LodRequest(const void* table, int32_t index, float distance) {
    const auto* t = static_cast<const renModelNodeLods*>(table);
    const renModelData& data = t->model->modelData;
    auto* resources = const_cast<renModelClientParm*>(t->model->Parm());
    const NodeLod lod = LodOf(data, t->node, static_cast<uint32_t>(index));
    // Starts from whether the lookup worked, then drops to false at the first streamed primitive
    // not yet created. The loop still goes on, so that the later primitives are reported and
    // marked too.
    bool resident = lod.lod != nullptr;
    for (uint32_t i = 0; i < lod.primitives; ++i) {
        const renPrimitive* p = PrimitiveOf(data, lod, i);
        // A bad record ends the walk at once; primitives after it are neither reported nor marked.
        if (p == nullptr) return false;
        if ((p->flags & kPrimStreamed) == 0) continue;
        // Without a client parm nothing can be asked for, but the residency answer is still worked
        // out.
        if (resources != nullptr) {
            resources->ReportLodDistance(p, distance);
            if ((p->flags & kPrimCreated) == 0) resources->MarkPrimitiveWanted(p);
        }
        resident = resident && (p->flags & kPrimCreated) != 0;
    }
    return resident;
}

// The shadow-focus list and the effect-parameter slots.
struct FocusList {
    float spheres[kRenShadowFocusCapacity][4];
    // Number of claimed entries in spheres, never above the capacity.
    std::atomic<uint32_t> count{0};
    // Spheres refused since the last reset because the list was full.
    std::atomic<uint32_t> dropped{0};
};
FocusList g_focus;

struct EffectSlots {
    float slots[kRenEffectParamSlots][kRenEffectParamSlotFloats];
    // One exponent for each group of 32 values. Kept finite and non-zero, because
    // renEffectParamSlots_Write divides by them.
    float exponents[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // Counts writes since the last reset, including those past the last slot, so it can be larger
    // than the number of slots.
    std::atomic<uint32_t> taken{0};
};
EffectSlots g_effects;

// Running totals that renModel_DrawTotals reads. They only grow, and relaxed increments are enough
// because no other data is published through them.
std::atomic<uint64_t> g_drawnItems{0};
std::atomic<uint64_t> g_textMeshes{0};
// While this is null, parts are drawn without rig material drivers.
std::atomic<renModelMaterialDriverLookup> g_materialDriverLookup{nullptr};
std::atomic<uint64_t> g_packets{0};
std::atomic<uint64_t> g_submitted{0};
// Counts models that the gate turned away and also those that passed it but were left unprepared
// because no part was seen.
std::atomic<uint64_t> g_gated{0};
std::atomic<uint64_t> g_parts{0};
std::atomic<uint64_t> g_jointed{0};
std::atomic<uint64_t> g_skinned{0};

// Needs both tests to pass: the sphere must not lie outside the clip planes, and it must be large
// enough on screen.
bool SphereInView(const renModelViewRecord& view, const float sphere[4]) {
    Frustum f;
    // The clamp comes before the unsigned cast, so a negative count becomes 0 and not a huge
    // number, and at most 15 planes are copied.
    f.count = static_cast<uint32_t>(std::clamp(view.clipPlaneCount, 0, 15));
    std::copy_n(view.clipPlanes, f.count, f.planes);
    if (Frustum_IsSphereOutside(f, Vec4_Set(sphere[0], sphere[1], sphere[2], 1.0f), sphere[3])) return false;
    return renScreenSizeVisible(sphere, true, view.matrices[1]);
}

// One byte per view: whether the bounds (or the GPU word, when it may decide) see them. Returns
// the views as a mask.
uint64_t ViewsSeeing(const renModelDrawSetup& setup, const renModel& model, const renModelFrameData& fd,
                     const float sphere[4], bool gpuUsable, uint32_t gpuMask) {
    // Bit i stands for setup.views[i]: a sphere seen by views 0 and 3 gives 0x9.
    uint64_t seen = 0;
    // The mask has 64 bits, so views past the 64th are not tested and can never be reported as
    // seen.
    const int32_t views = std::min(setup.viewCount, 64);
    for (int32_t i = 0; i < views; ++i) {
        const renModelViewRecord& v = setup.views[i];
        if (v.secondary != 0 && (fd.dataFlags & kRenModelDataNoSecondaryViews) != 0) continue;
        // View id 0 is the main view, the same one that StreamFromViews streams from.
        if (v.viewId == 0 && model.hideInMainView != 0) continue;
        // The GPU word decides only for views that own bits in it, and then it decides alone: a
        // usable word with none of the view's bits set hides the model there, without a second
        // look by the CPU test.
        const bool visible =
            v.cascadeMask != 0 && gpuUsable ? (gpuMask & v.cascadeMask) != 0 : SphereInView(v, sphere);
        if (visible) seen |= uint64_t{1} << i;
    }
    return seen;
}

// A single flagged material answers for the whole model. renModel_SubmitDraws then leaves the GPU
// word aside for the model's separate parts and uses the CPU sphere test.
bool HasTranslucentMaterial(const renModel& model) {
    const renModelClientParm* parm = model.Parm();
    if (parm == nullptr) return false;
    for (uint32_t i = 0; i < parm->materialCount; ++i)
        if (const renMaterialClientParm* m = parm->Material(i); m != nullptr && (m->Flags() & 0x4) != 0)
            return true;
    return false;
}

// The node's box (half axes at 4, 16, 28, centre at 40) in world space as a sphere that holds it.
constexpr uint32_t kNodeAxes = 4;
constexpr uint32_t kNodeCentre = 40;
// Byte offset in the node record of the float that renModelNodeLods::View passes on as fadeStart.
constexpr uint32_t kNodeFadeStart = 52;
// The node's box in world space: centre, then the three half axes (w 0).
bool NodeBox(const renModel& model, uint32_t node, const Mat44& world, Vec4 out[4]) {
    const renModelData& data = model.modelData;
    const int64_t at = NodeAt(data, node);
    if (at < 0) return false;
    const uint8_t* p = data.bytes + at;
    // With w at 1 the centre takes the world matrix's translation; the axes below have w 0, so
    // they are turned and scaled but not moved.
    out[0] = Mat44_Transform(
        Vec4_Set(MdF32(p + kNodeCentre), MdF32(p + kNodeCentre + 4), MdF32(p + kNodeCentre + 8), 1.0f),
        world);
    for (uint32_t a = 0; a < 3; ++a) {
        const uint8_t* axis = p + kNodeAxes + 12 * a;
        out[1 + a] = Mat44_Transform(Vec4_Set(MdF32(axis), MdF32(axis + 4), MdF32(axis + 8), 0.0f), world);
    }
    return true;
}
float Dot3(Vec4 a, const float b[3]) {
    return Vec4_GetX(a) * b[0] + Vec4_GetY(a) * b[1] + Vec4_GetZ(a) * b[2];
}
// The radius is the root of the summed squares of the half axes, which for axes at right angles is
// the distance from the centre to a corner. Half axes of length 1, 2 and 2 give 1 + 4 + 4 = 9, so
// a radius of 3.
bool PartSphere(const renModel& model, uint32_t node, const Mat44& world, float out[4]) {
    Vec4 box[4];
    if (!NodeBox(model, node, world, box)) return false;
    float r2 = 0.0f;
    for (uint32_t a = 1; a < 4; ++a) {
        const float axis[3] = {Vec4_GetX(box[a]), Vec4_GetY(box[a]), Vec4_GetZ(box[a])};
        r2 += Dot3(box[a], axis);
    }
    out[0] = Vec4_GetX(box[0]);
    out[1] = Vec4_GetY(box[0]);
    out[2] = Vec4_GetZ(box[0]);
    out[3] = std::sqrt(r2);
    // A radius that is not finite reports failure. By then out is already written, so callers must
    // go by the result and not by the values.
    return std::isfinite(out[3]);
}
// How far in front of the viewpoint the part's box begins: D.(centre - P) - sum |D.axis|, or the
// whole model's sphere for a model drawn as one; never below -50.
float PartDepth(const renModel& model, uint32_t node, const Mat44& world, const float sphere[4],
                const renModelViewpoint& vp) {
    // Depth is measured along this vector, so it should be of unit length if depths are to be in
    // world units.
    const float* d = vp.negatedForward;
    const float toward[3] = {sphere[0] - vp.position[0], sphere[1] - vp.position[1],
                             sphere[2] - vp.position[2]};
    // A centre 10 units along d, with half axes that reach 2, 1 and 0.5 along it, gives 10 - 3.5 =
    // 6.5. The absolute values below pick the nearest corner whichever way the axes point.
    float depth = d[0] * toward[0] + d[1] * toward[1] + d[2] * toward[2];
    Vec4 box[4];
    // The sphere also stands in when the node's box cannot be read.
    if ((model.flags & kRenModelWhole) != 0 || !NodeBox(model, node, world, box))
        depth -= sphere[3];
    else
        for (uint32_t a = 1; a < 4; ++a) depth -= std::fabs(Dot3(box[a], d));
    // A NaN or infinite depth becomes -50 as well, so the value used for sorting is always finite.
    return std::isfinite(depth) ? std::max(depth, -50.0f) : -50.0f;
}
// A node that cannot be read gives a fade start of 0.
float NodeFadeStart(const renModelData& data, uint32_t node) {
    const int64_t at = NodeAt(data, node);
    return at < 0 ? 0.0f : MdF32(data.bytes + at + kNodeFadeStart);
}

void ModelSphere(const renModel& model, const renModelFrameData& fd, float out[4]) {
    float s[4];
    model.modelData.Sphere(s); // radius, then the centre
    // For a model without joints, JointWorld returns the root matrix, so rigid and animated models
    // share this path.
    const Mat44 world = fd.JointWorld(model.rootJoint);
    const Vec4 c = Mat44_Transform(Vec4_Set(s[1], s[2], s[3], 1.0f), world);
    out[0] = Vec4_GetX(c);
    out[1] = Vec4_GetY(c);
    out[2] = Vec4_GetZ(c);
    out[3] = s[0];
}

// A state passed in by the caller wins when it is 0 or more. A model outside any group gets 1, the
// only state in which renModel_SubmitDraws draws; state 0 is the hidden one that
// renModel_PrepareFrame turns away.
int32_t LodGroupState(const renModel& model, const renModelSubmitInput& in) {
    if (in.lodGroupState >= 0) return in.lodGroupState;
    goGameObject* owner = model.owner;
    if (owner == nullptr || owner->lodGroup == nullptr) return 1;
    return owner->lodGroup->GetState(owner->lodEntry);
}

void RequestFrom(renModel* model, const float position[3], float lodScale, float qualityBias,
                 renModelSubmitStats* stats) {
    const uint32_t nodes = model->modelData.NodeCount();
    // Read without a null test: the calls come from renModel_SubmitDraws, which has already
    // returned when there is no frame data.
    const auto* fd = static_cast<const renModelFrameData*>(model->frameData[0]);
    const float camera[4] = {position[0], position[1], position[2], 0.0f};
    // Stays at FLT_MAX when no node has a usable sphere; no texture mips are asked for in that
    // case.
    float nearest = FLT_MAX;
    for (uint32_t n = 0; n < nodes; ++n) {
        const renModelNodeLods table{model, n};
        const Mat44 world = fd->JointWorld(model->modelData.NodeJoint(n));
        float sphere[4];
        if (!PartSphere(*model, n, world, sphere)) continue;
        float fade = 0.0f, distanceFade = 0.0f;
        // The chosen LOD and fades are thrown away. The call is made for its side effect, since
        // choosing an LOD asks for its streaming through the view's callback.
        renSelectLod(table.View(false), camera, sphere, lodScale, qualityBias, &fade, &distanceFade);
        ++stats->streamingPasses;
        const float dx = sphere[0] - camera[0], dy = sphere[1] - camera[1], dz = sphere[2] - camera[2];
        // Distance to the sphere's surface, negative inside it: a camera 3 units from the centre
        // of a part of radius 5 gives -2, which is raised to 1 before the textures are asked for.
        nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy + dz * dz) - sphere[3]);
    }
    // The textures' mips from the nearest part's surface; inside a part asks as from one unit.
    if (nearest != FLT_MAX) renModel_RequestTextureMips(model, std::max(nearest, 1.0f));
}

void StreamFromViews(renModel* model, const renModelDrawSetup& setup, const renModelSubmitInput& in,
                     renModelSubmitStats* stats) {
    // Only the first viewpoint of the main view streams; the loop stops there, so other viewpoints
    // of that view add no requests.
    for (int32_t j = 0; j < setup.viewpointCount; ++j)
        if (setup.viewpoints[j].viewId == 0) {
            RequestFrom(model, setup.viewpoints[j].position, setup.viewpoints[j].lodScale, in.qualityBias,
                        stats);
            break;
        }
    // Pre-stream points have no camera behind them, so they use a LOD scale of 1. The count is
    // capped at the capacity before the points are read.
    if (in.preStream != nullptr)
        for (int32_t p = 0; p < std::min(in.preStream->count, kRenPreStreamCapacity); ++p)
            RequestFrom(model, in.preStream->points[p], 1.0f, in.qualityBias, stats);
}

} // namespace

// Frame data

bool renModelFrameData::TakeSkeletonJoints() {
    // False leaves the record as renModel_PrepareFrame made it, so the model is placed rigidly by
    // its root. On success the block's joints are used in place, so the block must stay alive
    // until the model has been drawn.
    const renFrameBlock* block = skeletonBlock;
    if (block == nullptr || block->filled == 0 || block->jointCount <= 0) return false;
    jointCount = static_cast<uint32_t>(block->jointCount);
    joints = block->joints;
    jointFlags = block->jointFlags;
    // JointWorld multiplies each joint by the root, so the root becomes identity to leave the
    // block's matrices as they are and not apply the object's placement on top.
    root = Mat44_Identity();
    // The call also fills bindRoot, which renModel_BuildSkinPalette uses for every joint when no
    // inverse binds are returned.
    inverseBind = renFrameBlock_InverseBinds(block->skeleton, &bindRoot);
    return true;
}

bool renModelFrameData::JointUsable(int32_t joint) const {
    // A model without joints is placed by its root, so no joint index can make a node unusable.
    if (jointCount == 0) return true;
    if (joint < 0 || static_cast<uint32_t>(joint) >= jointCount) return false;
    // Every bit of kRenJointUsable has to be set, not just one of them. Without a flag array, any
    // joint in range is usable.
    return jointFlags == nullptr || (jointFlags[joint] & kRenJointUsable) == kRenJointUsable;
}

// A joint out of range falls back to the root. RequestFrom depends on this, as it does not call
// JointUsable before asking for the matrix.
Mat44 renModelFrameData::JointWorld(int32_t joint) const {
    if (jointCount == 0 || joints == nullptr || joint < 0 || static_cast<uint32_t>(joint) >= jointCount)
        return root;
    Mat44 out;
    // Mul writes its result to the second argument, which is why a local matrix sits between the
    // two factors.
    return Mat44::Mul(joints[joint], out, root);
}

// The global lists

void renShadowFocus_Reset() {
    // The spheres themselves stay in place; a count of zero is enough to hide them, as
    // renShadowFocus_Sphere tests the index against it.
    g_focus.count.store(0, std::memory_order_relaxed);
    g_focus.dropped.store(0, std::memory_order_relaxed);
}
// Several jobs may add at once. A failed exchange reloads n, so the loop tests the capacity again
// with the fresh count before it retries. False means the list is full and the sphere was only
// counted as dropped.
bool renShadowFocus_Add(const float sphere[4]) {
    uint32_t n = g_focus.count.load(std::memory_order_relaxed);
    // Claimed only below the capacity, so a full list's counter never runs past it.
    while (n < kRenShadowFocusCapacity &&
           !g_focus.count.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) {
    }
    if (n >= kRenShadowFocusCapacity) {
        g_focus.dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    // The exchange gave index n to this caller alone, so the copy needs no lock.
    std::memcpy(g_focus.spheres[n], sphere, sizeof g_focus.spheres[n]);
    return true;
}
// Read the list after the adding jobs have finished: an add raises the count before it stores its
// sphere.
uint32_t renShadowFocus_Count() {
    return g_focus.count.load(std::memory_order_acquire);
}
// Points into the shared list, so the values last only until a reset lets new spheres take their
// place.
const float* renShadowFocus_Sphere(uint32_t index) {
    return index < renShadowFocus_Count() ? g_focus.spheres[index] : nullptr;
}
uint32_t renShadowFocus_Dropped() {
    return g_focus.dropped.load(std::memory_order_relaxed);
}

void renEffectParamSlots_Reset() {
    // Only the counter goes back. Slot contents stay until a later write lands on them, so an
    // index from before the reset no longer belongs to its writer.
    g_effects.taken.store(0, std::memory_order_relaxed);
}
// Null puts all eight exponents back to 1. Set them before the writes that should use them, since
// the values are raised as they are stored.
void renEffectParamSlots_SetExponents(const float* exponents8) {
    for (int k = 0; k < 8; ++k) {
        const float e = exponents8 != nullptr ? exponents8[k] : 1.0f;
        // Zero would make the inverse infinite and NaN would spread to the whole group, so both
        // fall back to 1, which passes values through.
        g_effects.exponents[k] = std::isfinite(e) && e != 0.0f ? e : 1.0f;
    }
}
// Reads 256 floats, eight groups of 32, and stores each raised to 1 over its group's exponent:
// with an exponent of 2, a value of 9 is stored as 3.
uint32_t renEffectParamSlots_Write(const float* values) {
    const uint32_t n = g_effects.taken.fetch_add(1, std::memory_order_relaxed);
    // Once the slots have run out every further writer gets slot 0, so the returned index always
    // stays within the array.
    const uint32_t slot = n < kRenEffectParamSlots ? n : 0;
    float* out = g_effects.slots[slot];
    for (uint32_t k = 0; k < 8; ++k) {
        const float inv = 1.0f / g_effects.exponents[k];
        for (uint32_t i = 0; i < 32; ++i) {
            const float v = values[k * 32 + i];
            // An inverse of exactly 1 copies the value and skips the costly pow call.
            out[k * 32 + i] = inv == 1.0f ? v : std::pow(v, inv);
        }
    }
    return slot;
}
const float* renEffectParamSlots_Slot(uint32_t slot) {
    return slot < kRenEffectParamSlots ? g_effects.slots[slot] : nullptr;
}
// Can be larger than the number of slots, which shows by how much the writes went over.
uint32_t renEffectParamSlots_Taken() {
    return g_effects.taken.load(std::memory_order_relaxed);
}

// LOD tables

int32_t renModel::AreLodsReady(uint32_t node, int32_t wanted) const {
    const renModelNodeLods lods{this, node};
    // The count comes from a single byte, so it is at most 255 and the 256 flags below always have
    // room for it.
    const int32_t count = static_cast<int32_t>(std::min<uint32_t>(LodCount(modelData, node), 256));
    uint8_t ready[256];
    for (int32_t i = 0; i < count; ++i) ready[i] = LodResident(&lods, i) ? 1 : 0;
    // The flags are complete before the search, because the nearest ready LOD may lie on either
    // side of the wanted one.
    return renNearestFlagged(ready, wanted, count);
}

renLodTableView renModelNodeLods::View(bool requestAll) const {
    renLodTableView v;
    v.lodCount = static_cast<int32_t>(LodCount(model->modelData, node));
    v.fadeStart = NodeFadeStart(model->modelData, node);
    v.lod = &LodInfo;
    v.requestStreaming = &LodRequest;
    v.resident = &LodResident;
    // The view keeps a pointer to this object and hands it to the three callbacks, so the
    // renModelNodeLods must outlive the view. Callers hold it in a local for that reason.
    v.table = this;
    v.requestAll = requestAll;
    return v;
}

// The draw body

renSkinPalette renModel_BuildSkinPalette(const renModelFrameData& fd, renModel* model, uint32_t frame) {
    // Returned empty for a model without joints or when frame memory runs out;
    // renModel_UploadSkinPalette turns an empty palette into -1.
    renSkinPalette out;
    if (model == nullptr || fd.jointCount == 0 || fd.joints == nullptr) return out;
    // Worked out in 64 bits and compared with the 32-bit limit before the cast, so a large joint
    // count fails and does not allocate too little.
    const uint64_t bytes = uint64_t{fd.jointCount} * sizeof(Mat44);
    auto* palette =
        bytes <= UINT32_MAX ? static_cast<Mat44*>(FrameBlockAllocator::Alloc(uint32_t(bytes), 16)) : nullptr;
    if (palette == nullptr) return out;
    // Each entry applies the inverse bind first and the joint's current matrix second, which
    // carries a vertex from the bind pose to its animated place.
    for (uint32_t i = 0; i < fd.jointCount; ++i)
        Mat44::Mul(fd.inverseBind != nullptr ? fd.inverseBind[i] : fd.bindRoot, palette[i], fd.joints[i]);
    // Frame memory lives two frames: last frame's palette may still be read.
    const bool stored = model->skinPalette != nullptr && model->skinPaletteFrame + 1 == frame &&
                        model->skinPaletteCount == fd.jointCount;
    out.current = palette;
    // A palette stored in frame 41 serves as the previous one in frame 42. One from frame 40, or
    // one with another joint count, does not, and the current palette then stands in for both, so
    // the joints show no motion.
    out.previous = stored ? model->skinPalette : palette;
    out.count = fd.jointCount;
    // Saved for the next frame, which may use it as its previous palette. Building twice in one
    // frame would lose the older one.
    model->skinPalette = palette;
    model->skinPaletteCount = fd.jointCount;
    model->skinPaletteFrame = frame;
    return out;
}

// Returns a byte offset, or -1 for a palette that is empty, over the limit or without room. The
// offset is what reaches renModel_DrawMeshPart as paletteOffset.
int32_t renModel_UploadSkinPalette(const renSkinPalette& palette) {
    if (palette.current == nullptr || palette.count == 0 || palette.count > kRenInstanceLimit) return -1;
    constexpr uint32_t kRowBytes = 48;
    // Joints are packed at 48 bytes each and the total is rounded up to whole records: if a record
    // held 64 bytes, 3 joints (144 bytes) would reserve 3 records.
    const uint32_t records =
        (palette.count * kRowBytes + kRenInstanceRecordBytes - 1) / kRenInstanceRecordBytes;
    const renInstanceReservation r = renReserveInstances(records);
    if (r.cpu == nullptr || r.first < 0) return -1;
    auto* out = static_cast<uint8_t*>(r.cpu);
    for (uint32_t i = 0; i < palette.count; ++i)
        renStoreInstanceRows(out + i * kRowBytes, palette.current[i]);
    // The reservation counts in records, so its first index is scaled to bytes.
    return r.first * static_cast<int32_t>(kRenInstanceRecordBytes);
}

namespace {
// Whether a primitive of the model draws with a skinned shader variant.
bool HasSkinnedSlots(const renModel& model) {
    // A model can have joints and yet no skinned shader; this lets renModel_SubmitDraws skip the
    // palette for it. The loop condition also covers a missing client parm.
    const renModelClientParm* parm = model.Parm();
    for (int32_t p = 0; parm != nullptr && p < parm->primitiveCount; ++p)
        if (const renPartDrawSlot* slot = model.DrawSlot(static_cast<uint32_t>(p));
            slot != nullptr && slot->shaders != nullptr && (slot->shaders->key & kRenVertexSkinned) != 0)
            return true;
    return false;
}
} // namespace

// Works from coarse to fine: gate the model, find the views that see it or its nodes, choose a LOD
// for each viewpoint, then pass a request to the sink. Calls for one model must not overlap, since
// it writes the model's prepared state and skin palette.
void renModel_SubmitDraws(renModel* model, const renModelSubmitInput& in, renModelSubmitStats* stats) {
    renModelSubmitStats local;
    renModelSubmitStats& st = stats != nullptr ? *stats : local;
    // Cleared first, so the caller gets the numbers of this model only and must add them up
    // itself.
    st = renModelSubmitStats{};
    const auto* fd = static_cast<const renModelFrameData*>(model->frameData[0]);
    if (fd == nullptr || in.setup == nullptr) {
        st.gated = true;
        return;
    }
    const renModelDrawSetup& setup = *in.setup;

    // Done before the gate, so a model that is hidden this frame still adds its sphere to the
    // shadow focus.
    if ((model->flags & kRenModelShadowFocus) != 0) {
        float sphere[4];
        ModelSphere(*model, *fd, sphere);
        renShadowFocus_Add(sphere);
    }

    // The gate.
    const bool overrideHidden = in.cameraOverride && model->visibleInOverride == 0;
    // Written as a negated comparison so that a NaN visibility is turned away along with zero and
    // negative ones.
    if (!fd->JointUsable(model->rootJoint) || !(fd->visibility > 0.0f) || model->visible == 0 ||
        overrideHidden) {
        st.gated = true;
        // A pre-streaming model is not drawn yet, but its textures arrive before it is shown.
        if (model->preStreamTextures != 0 && fd->JointUsable(model->rootJoint))
            StreamFromViews(model, setup, in, &st);
        return;
    }
    // A negative anchorJoint means the model hangs on no parent joint and this test does not
    // apply.
    if (model->anchorJoint >= 0) {
        const auto* parent = static_cast<const renFrameBlock*>(model->frameData[1]);
        if (!renFrameBlock_JointUsable(parent, model->anchorJoint)) {
            // Null data stamped with the current frame number records that the model was handled
            // this frame but has nothing to draw.
            model->preparedFrameData = nullptr;
            model->preparedFrame = in.frame;
            st.gated = true;
            return;
        }
    }

    const bool whole = (model->flags & kRenModelWhole) != 0;
    const bool alternate = (model->flags & kRenModelAlternateCamera) != 0;
    // All bits set means not narrowed. Only a model drawn as one changes it; other models work out
    // a mask for each node below.
    uint64_t modelViews = ~uint64_t{0};
    float modelSphere[4] = {};
    if (whole) {
        float* sphere = modelSphere;
        ModelSphere(*model, *fd, sphere);
        // The slot's bounds first: a moved sphere leaves the slot without a GPU result.
        if (model->instanceSlot != -1) {
            static constexpr uint8_t kNoParameters[16] = {};
            renGpuSlotTable::SetSecondaryBounds(static_cast<uint16_t>(model->instanceSlot), sphere,
                                                kNoParameters);
        }
        // The GPU word needs a slot, valid results and the normal camera. When one of them is
        // missing, the mask stays 0 and every view falls back to the CPU test.
        const bool usable = model->instanceSlot != -1 && !alternate && in.gpuResults;
        const uint32_t mask =
            usable ? renGpuSlotTable::GetSecondaryVisibilityMask(static_cast<uint16_t>(model->instanceSlot))
                   : 0;
        modelViews = ViewsSeeing(setup, *model, *fd, sphere, usable, mask);
        // A whole model that no view sees returns before the streaming at the end, so it asks for
        // nothing this frame.
        if (modelViews == 0) {
            st.gated = true;
            return;
        }
    }

    const int32_t groupState = LodGroupState(*model, in);
    // Multiplies each viewpoint's own LOD scale when a LOD is chosen below.
    const float lodFactor = model->GetScaleFactor(fd->root);
    // The frame data's no-shadow flag wins over the model's mode 2 flag; with neither set the mode
    // is 1.
    const uint8_t shadowMode = (fd->dataFlags & kRenModelDataNoShadows) != 0 ? 0
                               : (model->flags & kRenModelShadowMode2) != 0  ? 2
                                                                             : 1;
    // Written once for the model and shared by all its parts. In any group state but 1 nothing is
    // drawn, so no slot is used up, and -1 tells the draw that there are no parameters.
    int32_t effectSlot = -1;
    if (const float* values = renModel_EffectParams(model); values != nullptr && groupState == 1)
        effectSlot = static_cast<int32_t>(renEffectParamSlots_Write(values));

    const bool translucent = HasTranslucentMaterial(*model);
    const uint32_t nodes = model->modelData.NodeCount();
    bool seenAny = false;
    // Stays at -1 without an uploaded palette, and renModel_DrawMeshPart then leaves out skinned
    // primitives.
    int32_t paletteOffset = -1;
    for (uint32_t n = 0; n < nodes; ++n) {
        const int32_t joint = model->modelData.NodeJoint(n);
        if (!fd->JointUsable(joint)) continue;
        const Mat44 world = fd->JointWorld(joint);
        float sphere[4];
        if (!PartSphere(*model, n, world, sphere)) continue;
        uint64_t partViews = modelViews;
        if (!whole) {
            // The slot array may be shorter than the node list; nodes past its end count as having
            // no slot.
            const uint16_t slot = n < model->gpuSlots.Count() ? model->gpuSlots[n] : kRenNoSlot;
            Vec4 box[4];
            if (slot != kRenNoSlot && NodeBox(*model, n, world, box)) {
                // The node's box as the slot's volume: the three scaled axes, then the centre.
                float volume[12];
                for (uint32_t r = 0; r < 4; ++r) {
                    // For r from 0 to 3 the index runs 1, 2, 3, 0, which moves the centre from the
                    // front of the box to the end of the volume.
                    const Vec4 row = box[(r + 1) & 3];
                    volume[3 * r] = Vec4_GetX(row);
                    volume[3 * r + 1] = Vec4_GetY(row);
                    volume[3 * r + 2] = Vec4_GetZ(row);
                }
                static constexpr uint8_t kNoParameters[16] = {};
                renGpuSlotTable::SetTransform(slot, volume, kNoParameters);
            }
            const bool usable = slot != kRenNoSlot && !alternate && in.gpuResults && !translucent;
            const uint32_t mask = usable ? renGpuSlotTable::GetVisibilityMask(slot) : 0;
            partViews = ViewsSeeing(setup, *model, *fd, sphere, usable, mask);
        }
        if (partViews == 0) continue;
        // Set before any LOD is chosen, so a model that is seen but draws nothing is still stamped
        // as prepared after the loop.
        seenAny = true;
        const renModelNodeLods table{model, n};
        const renLodTableView view = table.View(false);
        for (int32_t j = 0; j < setup.viewpointCount; ++j) {
            const renModelViewpoint& vp = setup.viewpoints[j];
            // Each viewpoint serves its own views only: partViews 0b1011 with a viewMask of 0b0011
            // leaves views 0 and 1, and view 3 waits for its own viewpoint.
            const uint64_t drawViews = partViews & vp.viewMask;
            if (drawViews == 0) continue;
            const float camera[4] = {vp.position[0], vp.position[1], vp.position[2], 0.0f};
            float fade = 0.0f, distanceFade = 0.0f;
            const int32_t lod = renSelectLod(view, camera, sphere, vp.lodScale * lodFactor, in.qualityBias,
                                             &fade, &distanceFade);
            // A far LOD group draws nothing; its streaming was asked for by the choice.
            if (lod < 0 || groupState != 1) continue;
            // Runs at the first part that is really drawn, so the palette is built and uploaded
            // once at most and later parts share its offset.
            if (!st.prepared) {
                model->preparedFrameData = model->frameData[0];
                model->preparedFrame = in.frame;
                st.prepared = true;
                if (fd->jointCount != 0 && HasSkinnedSlots(*model))
                    paletteOffset =
                        renModel_UploadSkinPalette(renModel_BuildSkinPalette(*fd, model, in.frame));
            }
            renModelPartDrawRequest request{model,        n,     lod,           fade,
                                            distanceFade, world, drawViews,     effectSlot,
                                            shadowMode,   0.0f,  paletteOffset, fd->opacity};
            // A whole model passes the model's sphere, so all its parts get the same depth from a
            // viewpoint; other parts are measured by their own box.
            request.sortDepth = PartDepth(*model, n, world, whole ? modelSphere : sphere, vp);
            if (in.sink != nullptr) in.sink(request, in.user);
            ++st.partsDrawn;
            // During a cross-fade the next LOD is drawn as well, with the sign of the fade turned:
            // 0.3 for the chosen LOD and -0.3 for the next. It is left out when that LOD does not
            // exist or has no parts.
            if (fade != 0.0f && lod + 1 < view.lodCount && view.lod(view.table, lod + 1).partCount != 0) {
                request.lod = lod + 1;
                request.fade = -fade;
                if (in.sink != nullptr) in.sink(request, in.user);
                ++st.partsDrawn;
            }
        }
    }
    if (seenAny && !st.prepared) {
        model->preparedFrameData = model->frameData[0];
        model->preparedFrame = in.frame;
        st.prepared = true;
    }

    // Streaming from the main view and every pre-stream point, whatever was drawn.
    StreamFromViews(model, setup, in, &st);
}

// The frame's bodies

void renModel_PrepareFrame(renModel* const* models, uint32_t count) {
    // May be null. Each model then has its links cleared below and is passed over by
    // renModel_DrawFrame.
    BumpRange* frame = JobGroup_FrameMemory();
    const uint32_t frameNumber = FrameRegion_FrameNumber();
    for (uint32_t i = 0; i < count; ++i) {
        renModel* model = models[i];
        if (model == nullptr) continue;
        // Neither a model whose materials are all custom render targets (or missing) nor one in
        // a hidden LOD group makes frame data: it is neither drawn nor streamed.
        if (!model->HasDrawnMaterial()) {
            model->ClearFrameLinks();
            continue;
        }
        if (goGameObject* owner = model->owner; owner != nullptr && owner->lodGroup != nullptr &&
                                                owner->lodGroup->GetState(owner->lodEntry) == 0) {
            model->ClearFrameLinks();
            continue;
        }
        void* memory = frame != nullptr ? BumpRange_AllocLow(frame, sizeof(renModelFrameData),
                                                             alignof(renModelFrameData), "ModelFrameData")
                                        : nullptr;
        // Links are cleared on failure too, so no model can keep a pointer into an earlier frame's
        // memory.
        if (memory == nullptr) {
            model->ClearFrameLinks();
            continue;
        }
        // Built in place in frame memory, so it is never deleted here and ends with the frame.
        auto* fd = new (memory) renModelFrameData{};
        // The frame the draw stamps as prepared and the skin palette tells from the one before.
        fd->frame = frameNumber;
        // The rigid placement. It holds unless TakeSkeletonJoints later replaces it with identity
        // and the skeleton's joints.
        model->transform.GetWorldMatrix(&fd->root);
        // Read once here so the draw jobs never read the live object.
        if (const goGameObject* owner = model->owner; owner != nullptr) {
            const float fade = renObject_Fade(owner);
            // A fade of 1.3 becomes 1, and NaN is caught first because clamping would let it
            // through.
            fd->opacity = std::isfinite(fade) ? std::clamp(fade, 0.0f, 1.0f) : 1.0f;
        }
        // An animated owner's joints: its frame block, filled before the draw jobs start.
        if (goGameObject* owner = model->owner; owner != nullptr && owner->skeleton != nullptr)
            fd->skeletonBlock = renObject_GetFrameBlock(owner, nullptr);
        // Linked last, when the record is complete.
        model->BindFrameLinks(fd);
    }
}

// The sink for renModel_SubmitDraws. Each primitive passes its tests first, then gets a block in
// frame memory and a draw item, and last is offered to the buckets. A primitive that fails a test
// is skipped without stopping the others.
void renModel_DrawMeshPart(const renModelPartDrawRequest& request, void* user) {
    // The frame's set-up (null in callers without one): which view records saw the part.
    const auto* setup = static_cast<const renModelDrawSetup*>(user);
    // Turns the bits of the view mask into view ids: a mask of 0b101 lists the ids of records 0
    // and 2.
    int32_t viewIds[64];
    uint32_t viewIdCount = 0;
    if (setup != nullptr)
        for (int32_t v = 0; v < setup->viewCount && v < 64; ++v)
            if ((request.viewMask & (uint64_t{1} << v)) != 0) viewIds[viewIdCount++] = setup->views[v].viewId;
    const renModel* model = request.model;
    auto* parm = const_cast<renModelClientParm*>(model->Parm());
    if (parm == nullptr || parm->gpuSets == nullptr) return;
    const renModelData& data = model->modelData;
    const NodeLod lod = LodOf(data, request.node, static_cast<uint32_t>(request.lod));
    BumpRange* frame = JobGroup_FrameMemory();
    if (frame == nullptr) return;
    // The owner's rig material drivers, once for the part: its opaque packets apply them.
    const renModelMaterialDriverLookup driverLookup = g_materialDriverLookup.load(std::memory_order_acquire);
    // Found only when a lookup is set, the model has an owner, and the answer has both a rig and
    // an apply function. The tests run in that order, so a null lookup is never called.
    renMaterialDrivers drivers{};
    const bool driversFound = driverLookup != nullptr && model->owner != nullptr &&
                              driverLookup(model->owner, &drivers) && drivers.rig != nullptr &&
                              drivers.apply != nullptr;
    for (uint32_t i = 0; i < lod.primitives; ++i) {
        const renPrimitive* p = PrimitiveOf(data, lod, i);
        if (p == nullptr || p->index >= static_cast<uint32_t>(parm->primitiveCount) ||
            !PrimitiveDrawable(p) || !parm->AreBuffersReady(p) || p->indexCount == 0)
            continue;
        // Kept in one frame-memory block and not on the stack, because the draw record carries
        // pointers to these members.
        struct PartData {
            renPartRecord part;
            renDrawMaterial material;
            renDrawOwner owner;
            renMaterialDrivers drivers;
        };
        const renPartDrawSlot* slot = model->DrawSlot(p->index);
        if (slot == nullptr || slot->indexBuffer == nullptr) continue;
        // A part whose slot holds no drawn material has nothing to draw with.
        const renMaterialClientParm* definition = model->SlotMaterial(p->materialSlot);
        if (!renModel::Draws(definition)) continue;
        // A text material's mesh is the frame its text object draws its glyphs in.
        if (definition->IsTextMaterial()) {
            g_textMeshes.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        auto* pd = static_cast<PartData*>(BumpRange_AllocLow(frame, sizeof(PartData), 16, "ModelPartData"));
        // Running out of frame memory ends the whole part, while primitives already offered stay
        // in the buckets.
        if (pd == nullptr) return;
        // Only some members are set below. The rest, such as the driver pointer when no drivers
        // were found, depend on being zero.
        std::memset(static_cast<void*>(pd), 0, sizeof *pd);
        std::memcpy(pd->part.halfExtents, p->halfExtents, sizeof pd->part.halfExtents);
        std::memcpy(pd->part.centre, p->centre, sizeof pd->part.centre);
        pd->part.flags = p->flags;
        // Sort keys hold four bits of layer.
        pd->part.drawOrder = static_cast<int8_t>(std::min<uint32_t>(p->drawOrder, 15));
        pd->material.flags = definition->Flags();
        pd->material.secondFlags = definition->FeatureWord();
        pd->material.materialKey = renMaterialKey(definition->identifier);
        const uint32_t first = renAllocDrawItems(1);
        if (first == kRenDrawItemNone) return;
        // The model owns its items: its flags are the owner flags that admit them to buckets.
        pd->owner.flags = model->flags;
        // The model's own sort layer (-1: its primitives' draw order).
        pd->owner.drawOrderOverride = model->drawOrderOverride;
        pd->drivers = drivers;
        if (driversFound) pd->owner.materialDrivers = &pd->drivers;
        renModelPartDraw draw{};
        draw.owner = &pd->owner;
        draw.part = &pd->part;
        draw.material = &pd->material;
        draw.slot = slot;
        draw.drawRecord = parm->GetDrawRecord(model->row, p->index);
        // The material's constants and textures: this frame's copy when its parameters were
        // written this frame, else its current block.
        if (model->materials != nullptr && p->materialSlot < model->materialCount)
            if (const renMaterial* instance = model->materials[p->materialSlot]) {
                // Read atomically, as another thread may set the copy while parts are drawn;
                // acquire makes the contents visible along with a pointer published with release.
                renMaterialConstantBlock* copy =
                    std::atomic_ref<renMaterialConstantBlock*>(const_cast<renMaterial*>(instance)->frameCopy)
                        .load(std::memory_order_acquire);
                draw.materialData = copy != nullptr ? copy : instance->currentBlock;
            }
        // A skinned primitive is placed by the model's palette; without one it is not drawn.
        const bool skinned =
            (renVertexLayout_FeatureFlags(reinterpret_cast<const uint8_t*>(p) + p->attributeTableOffset,
                                          p->attributeCount, p->flags) &
             kRenVertexSkinned) != 0;
        if (skinned && request.paletteOffset < 0) continue;
        // Carries the byte offset of the model's palette for a skinned primitive and 0 for a rigid
        // one.
        draw.variantValue = skinned ? request.paletteOffset : 0;
        // A deformed primitive draws from its record's output; the first draw of the frame
        // hands the record to the deformation pass.
        if (model->deformation != nullptr) {
            bool listed = false;
            renPSDDrawRecord* record =
                renPSDInstance::SubmitDraw(model->deformation, p->index, request.sortDepth, &listed);
            if (listed) renPSDQueueRecord(record);
            draw.deformer = record;
            // Without a record the primitive keeps the ordinary draw record chosen above.
            if (record != nullptr) draw.drawRecord = record->StreamTable();
        }
        draw.world = request.world;
        draw.prevWorld = request.world;
        float sphere[4];
        // On failure the draw keeps the sphere it was initialised with.
        if (PartSphere(*model, request.node, request.world, sphere))
            std::memcpy(draw.sphere, sphere, sizeof sphere);
        draw.fade = request.fade;
        draw.sortDepth = request.sortDepth;
        // Checked again because a request can reach this function without the value that
        // renModel_PrepareFrame clamped.
        draw.opacity = std::isfinite(request.opacity) ? std::clamp(request.opacity, 0.0f, 1.0f) : 1.0f;
        draw.paramA = 1.0f;
        draw.bindingId = request.effectSlot;
        renDrawItem* item = renGetDrawItem(first);
        renInitModelPartItem(item, draw, nullptr);
        g_drawnItems.fetch_add(1, std::memory_order_relaxed);
        if (skinned) g_skinned.fetch_add(1, std::memory_order_relaxed);
        // The layers the part draws in: the material's target, the model's, or its override.
        const uint32_t layers = model->DrawLayers(definition->customTargetBit);
        // Without a set-up there are no view records, so the item is offered with an empty view
        // list. The total grows by the number the call returns.
        g_packets.fetch_add(setup != nullptr ? renOfferToDrawBuckets(item, viewIds, viewIdCount, layers)
                                             : renOfferToDrawBuckets(item, nullptr, 0, layers),
                            std::memory_order_relaxed);
    }
}

namespace {

// The drawable parts of one level of the link model, appended while they fit.
void AddLinkParts(const renModel* model, const NodeLod& lod, renLinkModel* out) {
    // Not tested for null here; renModel_LinkModel has already done so. Apart from skinning, a
    // primitive must pass the same tests as in renModel_DrawMeshPart, so the link shows what the
    // model itself would draw.
    auto* parm = const_cast<renModelClientParm*>(model->Parm());
    const renModelData& data = model->modelData;
    for (uint32_t i = 0; i < lod.primitives && out->partCount < kRenLinkMaxParts; ++i) {
        const renPrimitive* p = PrimitiveOf(data, lod, i);
        if (p == nullptr || p->index >= static_cast<uint32_t>(parm->primitiveCount) ||
            !PrimitiveDrawable(p) || !parm->AreBuffersReady(p) || p->indexCount == 0)
            continue;
        const renPartDrawSlot* slot = model->DrawSlot(p->index);
        const renMaterialClientParm* definition = model->SlotMaterial(p->materialSlot);
        if (slot == nullptr || slot->indexBuffer == nullptr || !renModel::Draws(definition) ||
            definition->IsTextMaterial())
            continue;
        // An entry is taken only after every test has passed, so the parts stay packed without
        // gaps.
        renLinkPart& part = out->parts[out->partCount++];
        std::memcpy(part.part.halfExtents, p->halfExtents, sizeof part.part.halfExtents);
        std::memcpy(part.part.centre, p->centre, sizeof part.part.centre);
        part.part.flags = p->flags;
        part.part.drawOrder = static_cast<int8_t>(std::min<uint32_t>(p->drawOrder, 15));
        part.material.flags = definition->Flags();
        part.material.secondFlags = definition->FeatureWord();
        part.material.materialKey = renMaterialKey(definition->identifier);
        part.owner.flags = model->flags;
        part.owner.drawOrderOverride = model->drawOrderOverride;
        part.slot = slot;
        part.drawRecord = parm->GetDrawRecord(model->row, p->index);
        // Takes the material's current block and not the frame copy, which is meant for one frame
        // only.
        if (model->materials != nullptr && p->materialSlot < model->materialCount)
            if (const renMaterial* instance = model->materials[p->materialSlot])
                part.materialData = instance->currentBlock;
        // Wraps the definition's own default bytes without copying them here, so the definition
        // must outlive the link model.
        if (definition->defaults != nullptr)
            part.defaults = renMaterialConstantBlock{definition->constantSize, 0,
                                                     const_cast<uint8_t*>(definition->defaults), nullptr};
        part.layers = model->DrawLayers(definition->customTargetBit);
    }
}

} // namespace

// Describes node 0 alone, in the model's own space. On false, out has been reset and may be partly
// filled, so it should not be used.
bool renModel_LinkModel(const void* client, renLinkModel* out) {
    *out = renLinkModel{};
    // The link object's model client is the render model itself.
    const auto* model = static_cast<const renModel*>(static_cast<const goClient*>(client));
    // Both casts keep a null client null, so one test covers it.
    if (model == nullptr || !model->HasDrawnMaterial()) return false;
    auto* parm = const_cast<renModelClientParm*>(model->Parm());
    if (parm == nullptr || parm->gpuSets == nullptr) return false;
    const renModelData& data = model->modelData;
    if (!PartSphere(*model, 0, Mat44_Identity(), out->sphere)) return false;
    const uint32_t lods = std::min(LodCount(data, 0), kRenLinkMaxLods);
    for (uint32_t level = 0; level < lods; ++level) {
        const NodeLod lod = LodOf(data, 0, level);
        // Stops at the first bad level and does not skip it, so entry i in lods is always level i.
        if (lod.lod == nullptr) break;
        renLinkLod& entry = out->lods[out->lodCount++];
        // The first part is noted before the level's parts are added and the count is taken as a
        // difference after: 5 parts before and 8 after give first 5, count 3. Once the part list
        // is full, a level gets a count of 0.
        entry = renLinkLod{MdF32(lod.lod + kModelLodSwitch), out->partCount, 0};
        AddLinkParts(model, lod, out);
        entry.partCount = out->partCount - entry.firstPart;
    }
    return out->partCount > 0;
}

renModelDrawTotals renModel_DrawTotals() {
    // The values follow the field order of the result type, so a new counter has to go in the same
    // place in both. Each is loaded by itself, so a reading taken while jobs draw may mix slightly
    // different moments.
    return {g_submitted.load(std::memory_order_relaxed), g_gated.load(std::memory_order_relaxed),
            g_parts.load(std::memory_order_relaxed),     g_drawnItems.load(std::memory_order_relaxed),
            g_packets.load(std::memory_order_relaxed),   g_textMeshes.load(std::memory_order_relaxed),
            g_jointed.load(std::memory_order_relaxed),   g_skinned.load(std::memory_order_relaxed)};
}

// Uses up the links made by renModel_PrepareFrame, so a second call in the same frame would find
// nothing to draw.
void renModel_DrawFrame(renModel* const* models, uint32_t count, const renModelDrawSetup* setup) {
    renModelSubmitInput in;
    in.setup = setup;
    in.preStream = &renPreStreamPoints();
    in.sink = &renModel_DrawMeshPart;
    in.user = const_cast<renModelDrawSetup*>(setup);
    for (uint32_t i = 0; i < count; ++i) {
        renModel* model = models[i];
        if (model == nullptr) continue;
        if (model->frameData[0] != nullptr) {
            auto* fd = static_cast<renModelFrameData*>(model->frameData[0]);
            // Must come before the submit, whose gate, placement and palette all read the joints
            // taken here.
            if (fd->TakeSkeletonJoints()) g_jointed.fetch_add(1, std::memory_order_relaxed);
            in.frame = fd->frame;
            renModelSubmitStats stats;
            renModel_SubmitDraws(model, in, &stats);
            g_submitted.fetch_add(1, std::memory_order_relaxed);
            if (stats.gated || !stats.prepared) g_gated.fetch_add(1, std::memory_order_relaxed);
            g_parts.fetch_add(stats.partsDrawn, std::memory_order_relaxed);
        }
        // The frame data and blocks live in this frame's memory only.
        model->ClearFrameLinks();
        // renModel_SubmitDraws pointed this at frame memory. The frame number beside it is kept,
        // so it still tells when the model was last handled.
        model->preparedFrameData = nullptr;
    }
}

// The release store pairs with the acquire load in renModel_DrawMeshPart, so whatever the lookup
// needs must be set up before this call. Null turns the drivers off.
void renModel_SetMaterialDriverLookup(renModelMaterialDriverLookup lookup) {
    g_materialDriverLookup.store(lookup, std::memory_order_release);
}

void renModel_InstallFrameBodies(bool on) {
    // Both bodies are set or removed together, since drawing without preparing finds no frame
    // data, and preparing without drawing leaves links that are never cleared.
    renModelHooks_SetModelBodies(on ? &renModel_PrepareFrame : nullptr, on ? &renModel_DrawFrame : nullptr);
}
