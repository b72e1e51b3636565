/*
 * Creates, links and updates the four kinds of particle client: emitters, geometry, fields and
 * systems. The factories at the end turn package records into parms and place clients in the
 * context's pools; a system then links the emitters and fields of its owner that its record names.
 * ShouldUpdate has to come before Update, because it builds the list of active emitters that
 * Update runs. Update works out the matrix, step, scale and particle budget, and passes them to
 * the emitters in a context whose callback leads back to AllocateParticles. That grants slots from
 * the blocks the system holds, which stay linked until they are released or unlinked.
 */
#include "render/ren/scene/ren_particle_clients.h"

#include "anim/anm_client.h"
#include "anim/anm_skeleton.h"
#include "anim/tree/anm_player.h"
#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_lod_group.h"
#include "gameobjects/go_pool.h"
#include "platform/time/frame_clock.h"
#include "render/fx/curves/fx_curves.h"
#include "render/fx/fx_seams.h"
#include "render/fx/kinds/fx_kinds.h"
#include "render/fx/kinds/fx_world_kinds.h"
#include "render/fx/mfx/mfx_requests.h"
#include "render/ren/materials/ren_custom_targets.h"
#include "render/ren/scene/ren_particle_server.h"
#include "resources/wad_chunk.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace particle {

namespace {

// The pool block of a kind: the record's client size, or more where this build's client is larger.
constexpr uint32_t BlockSize(uint32_t kind, size_t bytes) {
    // Rounds up to a multiple of 16: 100 bytes give 115 & ~15 = 112, and 112 stays 112.
    const auto rounded = uint32_t((bytes + 15) & ~size_t{15});
    return rounded > kClientSizes[kind] ? rounded : kClientSizes[kind];
}

} // namespace

namespace {

namespace so = system_offsets;

// The owner's skeleton shows the joint a client hangs from (or the client hangs from none).
bool JointShown(goAttachmentClient* client) {
    const goTransformNode& node = client->transform.node;
    // A client without a parent object or a joint has nothing that could hide it, so it counts as
    // shown. The null test also has to come before the parent's skeleton is read.
    if (node.kind != kTransformParentObject || node.joint < 0 || node.parent == nullptr) return true;
    const anmSkeleton* skeleton = node.parent->skeleton;
    if (skeleton == nullptr) return true;
    // With the joints disabled as a whole, a client that hangs from one is hidden, whatever that
    // joint's own visibility says.
    if ((skeleton->flags & kAnmSkeletonJointsDisabled) != 0) return false;
    return skeleton->IsJointVisible(node.joint);
}

bool AttachmentValid(goAttachmentClient* client) {
    return client->IsActive() && JointShown(client);
}

// Owners whose name matches the emitter's `Geometry`: the first particle geometry client.
goClient* FindGeometry(goGameObject* owner, const char* name) {
    if (owner == nullptr || name == nullptr) return nullptr;
    for (goClient* c = owner->FirstClient(kServerId); c != nullptr; c = c->objectLink) {
        // The kind has to be tested before the casts below: static_cast checks nothing, and
        // clients of other kinds share this server id.
        if (c->ServerId() != kServerId || c->Kind() != kKindGeometry) continue;
        const auto* geometry = static_cast<const Geometry*>(static_cast<const goAttachmentClient*>(c));
        if (geometry->Parm() != nullptr && std::strcmp(geometry->Parm()->name, name) == 0) return c;
    }
    return nullptr;
}

// Exact, case-sensitive search through at most `limit` names. LinkClients passes the limit that
// also bounds its link array, so names past that limit are not looked at.
bool NamedIn(const RecordArray& names, const char* path, uint32_t limit) {
    if (path == nullptr || names.data == nullptr) return false;
    const auto* list = static_cast<const char* const*>(names.data);
    for (uint32_t i = 0; i < std::min(names.count, limit); ++i)
        if (list[i] != nullptr && std::strcmp(list[i], path) == 0) return true;
    return false;
}

// State shared by all systems. The setters of this file replace the handler, the registry and the
// switches; Update adds to the decay list.
CollisionHandler g_collisionHandler = nullptr;
DecayList g_decayList;
DecayRegistry g_decayRegistry;
bool g_keepParticles = false, g_keepInFarLod = false;

float Finite(float value, float fallback) {
    return std::isfinite(value) ? value : fallback;
}

} // namespace

void SetCollisionHandler(CollisionHandler handler) {
    g_collisionHandler = handler;
}

DecayList& GetDecayList() {
    return g_decayList;
}

Emitter::Emitter(const ClientParmBase* p, goGameObject* owner) : Client(p, owner) {
    EmitterState_Init(&state, Record());
    const char* geometryName = Record().Geometry();
    geometry = FindGeometry(owner, geometryName);
    // The record's one geometry name serves both searches: the particle geometry above and a NURBS
    // curve here. The loop ends at the first curve whose parm has that name. Both searches run at
    // construction, so they find only clients the owner already has by then.
    for (goClient* c = owner != nullptr && geometryName != nullptr ? owner->FirstClient(8) : nullptr;
         c != nullptr && curve == nullptr; c = c->objectLink) {
        fxNurbsCurve* nurbs = fxNurbsCurve_FromObject(c);
        if (nurbs != nullptr && nurbs->Parm() != nullptr &&
            std::strcmp(nurbs->Parm()->name, geometryName) == 0)
            curve = nurbs;
    }
}

// Spawns a particle on a bone. The first random draw picks the joint by weight and a point between
// its parent and itself; the second draw gives the direction. The position goes through the
// context's frame, and the velocity is built on its unit axes.
void SpawnOnSkeleton(const EmitterState& emitter, const EmitterRecord& record, const EmitContext& context,
                     EmitterRandom* random, Vec4* position, Vec4* velocity) {
    const BoneData* map = emitter.skeletonMap;
    auto* skeleton = static_cast<anmSkeleton*>(emitter.skeleton);
    const EmitterRandom r = EmitterRandom_Draw(random);
    *position = context.frame.r[3], *velocity = Vec4_UnitW();
    // Position and velocity already hold the frame's origin and the unit W vector, so this return
    // and the one below leave both outputs defined.
    if (map == nullptr || skeleton == nullptr) return;
    // The weights are cumulative: the first one above the draw wins. With weights 0.2, 0.5, 1.0 a
    // draw of 0.3 picks entry 1. If no weight exceeds the draw, entry 0 stays.
    int entry = 0;
    for (int i = 0; i < 32; ++i)
        if (map->weights[i] > r.lane[0]) {
            entry = i;
            break;
        }
    // The world matrices were brought up to date for the frame (Emitter::Emit).
    const int32_t joint = map->joints[entry];
    Mat44* worlds = skeleton->Worlds();
    // The joint is checked again here, because SetSkeletonMap can compare it with a skeleton only
    // if the owner has one at that moment.
    if (worlds == nullptr || joint >= skeleton->jointCount) return;
    const Mat44* world = &worlds[joint];
    const int32_t parent = skeleton->Parent(joint);
    // A root joint has no parent to span a bone with. Start and end are then the joint itself, e
    // is zero, and the particle appears at the joint.
    const Mat44* parentWorld = parent >= 0 && parent < skeleton->jointCount ? &worlds[parent] : nullptr;
    const Vec4 c = parentWorld != nullptr ? parentWorld->r[3] : world->r[3];
    const Vec4 e = Vec4_WithW(Vec4_Sub(world->r[3], c), 0.0f);
    float d = r.lane[1];
    // On a long bone the point is pushed towards the ends: a draw of 0.4 becomes 0.04 and a draw
    // of 0.7 becomes 0.93. On shorter bones the draw is used evenly along the whole length. The
    // threshold is compared with the squared length, so it is in squared units.
    if (Vec4_GetX(Vec4_LengthSquared3(e)) > map->longBoneThreshold + 1.0f)
        d = d >= 0.5f ? 1.0f - 0.1f * d : 0.1f * d;
    *position = Mat44_Transform(Vec4_WithW(Vec4_Add(c, Vec4_Scale(e, d)), 1.0f), context.frame);
    const EmitterRandom q = EmitterRandom_Draw(random);
    namespace eo = emitter_offsets;
    // Maps each lane from 0..1 to -1..1, so 0.75 becomes 0.5. The record then scales this random
    // part and adds its fixed offset.
    Vec4 l = Vec4_Set(2.0f * q.lane[0] - 1.0f, 2.0f * q.lane[1] - 1.0f, 2.0f * q.lane[2] - 1.0f, 0.0f);
    l = Vec4_Add(Vec4_Scale(l, record.f32(eo::randomDirection)),
                 Vec4_Set(record.f32(eo::volumeOffsetX), record.f32(eo::volumeOffsetY),
                          record.f32(eo::volumeOffsetZ), 0));
    const float s = Vec4_GetX(Vec4_LengthSquared3(l));
    // Normalising first makes directionalSpeed the actual speed, whatever the length of offset
    // plus random part. With neither of them the vector is zero; it then stays zero rather than
    // being divided by zero, and the particle gets no speed of its own.
    if (s > 1e-30f) l = Vec4_Scale(l, 1.0f / std::sqrt(s));
    l = Vec4_Scale(l, record.f32(eo::directionalSpeed));
    *velocity = Vec4_WithW(Vec4_Add(Vec4_Add(Vec4_Scale(context.unitAxes[0], Vec4_GetX(l)),
                                             Vec4_Scale(context.unitAxes[1], Vec4_GetY(l))),
                                    Vec4_Scale(context.unitAxes[2], Vec4_GetZ(l))),
                           1.0f);
}

// Stores the pointer, not a copy, so the map has to outlive its use by the emitter. Null clears
// the map and counts as success.
bool Emitter::SetSkeletonMap(const BoneData* map) {
    AssertOutsideFrameJobs();
    // Both pointers are cleared before the checks, so a refused map leaves the emitter with no map
    // rather than with the previous one.
    skeletonMap = nullptr;
    state.skeletonMap = nullptr;
    if (map == nullptr) return true;
    const anmSkeleton* skeleton = owner != nullptr ? owner->skeleton : nullptr;
    bool valid = std::isfinite(map->longBoneThreshold);
    for (int i = 0; valid && i < 32; ++i) {
        // The weights may repeat but not fall, because the spawn takes the first weight above its
        // draw: in 0.1, 0.4, 0.3 the third entry could not be picked, and the map is refused.
        valid = std::isfinite(map->weights[i]) && (i == 0 || map->weights[i] >= map->weights[i - 1]);
        if (skeleton != nullptr && map->joints[i] >= skeleton->jointCount) valid = false;
    }
    if (!valid) {
        tb::DebugPrintf(
            "particle: data error: emitter '%s' refuses a skeleton map with bad weights or joints\n",
            name != nullptr ? name : "?");
        return false;
    }
    skeletonMap = map;
    state.skeletonMap = map;
    return true;
}

Emitter::~Emitter() {
    Mem_Free(state.scripted);
    state.scripted = nullptr;
}

bool Emitter::AppendScriptedPoint(Vec4 point) {
    AssertOutsideFrameJobs();
    // The buffer is made by ResolveMode once the emitter turns out to be scripted. Until then
    // there is nowhere to put a point.
    if (state.scripted == nullptr) return false;
    // The first point of an empty buffer begins a new series, so the emission state is reset
    // before the point goes in. Later points continue from the running state.
    if (state.scripted->count == 0) EmitterState_Reset(&state, Record(), false);
    return ScriptedPoints_Append(state.scripted, point);
}

bool Emitter::SetScriptedPoint(Vec4 point, int64_t index) {
    AssertOutsideFrameJobs();
    return ScriptedPoints_Set(state.scripted, point, index);
}

bool Emitter::SetLastScriptedPoint(Vec4 point) {
    AssertOutsideFrameJobs();
    return ScriptedPoints_SetLast(state.scripted, point);
}

// Derives the emission mode and the state that depends on it from the record and the linked
// geometry or curve. LinkClients calls it for each emitter it links, so it has to give a right
// result when it runs again.
void Emitter::ResolveMode() {
    const EmitterRecord record = Record();
    // loggedEnums limits the message to one per emitter, however often the mode is resolved.
    if (!loggedEnums && record.Valid() && record.HasUnknownEnums()) {
        loggedEnums = true;
        tb::DebugPrintf(
            "particle: data error: emitter '%s' has an unknown enumeration; it reads as the first\n",
            name != nullptr ? name : "?");
    }
    const auto* g = geometry != nullptr
                        ? static_cast<const Geometry*>(static_cast<const goAttachmentClient*>(geometry))
                        : nullptr;
    bool scripted = false;
    state.mode =
        Emitter_ResolveMode(record, g != nullptr && g->Mesh() != nullptr, curve != nullptr, &scripted);
    // Replaces just the scripted bit; the other state flags keep their values through a new
    // resolve.
    state.stateFlags = uint8_t((state.stateFlags & ~kEmitterScripted) | (scripted ? kEmitterScripted : 0));
    // Two features need the history: full-transform interpolation within a frame and the smoothing
    // of the orientation. Either one is enough.
    state.hasHistory = record.SubFrameInterpolation() == eSubFrameInterpolation::kFullTransform ||
                       record.f32(emitter_offsets::SmoothOrientation) > 0.0f;
    state.hasDecayFrame = record.CustomType() == eEmitterCustomType::kDecay;
    state.mesh = g != nullptr ? g->Mesh() : nullptr;
    state.triangleCount = g != nullptr && g->Parm() != nullptr ? g->Parm()->triangleCount : 0;
    // Allocated on the first scripted resolve and then kept, so points already appended survive a
    // later one. It is zeroed to start with no points. If the allocation fails the pointer stays
    // null, and AppendScriptedPoint answers false.
    if (scripted && state.scripted == nullptr) {
        state.scripted = static_cast<ScriptedPointBuffer*>(Mem_Alloc(sizeof(ScriptedPointBuffer), 16));
        if (state.scripted != nullptr)
            std::memset(static_cast<void*>(state.scripted), 0, sizeof *state.scripted);
    }
}

bool Emitter::InheritsVelocity() const {
    return Record().f32(emitter_offsets::InheritVelocityAmt) != 0.0f;
}

// Gathers what the emission needs from the scene for the current mode and hands it to
// Emitter_Emit. The args and the decay source live on this stack frame, so their addresses hold
// just for the length of that call.
void Emitter::Emit(EmitContext* context, float multiplier, Vec4 viewPoint, float* systemRecord) {
    const EmitterRecord record = Record();
    if (!record.Valid()) return;
    EmitArgs args{};
    args.multiplier = multiplier;
    args.viewPoint = viewPoint;
    // A surface emitter spawns on its geometry, so that client's matrix is the base frame. The
    // other modes, and a missing geometry, use the emitter's own matrix.
    if (state.mode == kModeSurface && geometry != nullptr)
        static_cast<goAttachmentClient*>(geometry)->transform.GetWorldMatrix(&args.baseFrame);
    else
        transform.GetWorldMatrix(&args.baseFrame);
    args.modelFrame = transform.local;
    if (state.mode == kModeSkeleton) {
        state.skeleton = owner != nullptr ? owner->skeleton : nullptr;
        // Has to come before Emitter_Emit: SpawnOnSkeleton reads the joints' world matrices as
        // they stand and does not update them itself.
        if (state.skeleton != nullptr) owner->skeleton->UpdateWorldMatrices(false, false);
        args.skeletonSpawn = &SpawnOnSkeleton;
    }
    if (state.mode == kModeCurve)
        state.curve =
            curve != nullptr
                ? static_cast<fxNurbsCurve*>(static_cast<goAttachmentClient*>(curve))->UpdateSegments()
                : nullptr;
    // A hidden emitter is flagged rather than skipped, so Emitter_Emit still runs for it. Both the
    // joint it hangs from and the chain its owner is attached to can hide it.
    args.hidden = !JointShown(this) || (owner != nullptr && !goGameObject_IsAttachChainVisible(owner));
    args.systemRecord = systemRecord;
    DecaySource source{};
    if (state.mode == kModeDecay) {
        const uint64_t id = owner != nullptr ? GameObjectId_Of(owner) : 0;
        // With no registry installed the call is reported as a seam. With one, args.decay is set
        // just when the owner has an id and the registry finds a source for it.
        if (g_decayRegistry.find == nullptr)
            FxSeam(eFxSeam::kParticleSystemHooks);
        else if (id != 0 && g_decayRegistry.find(id, &source))
            args.decay = &source;
    }
    Emitter_Emit(&state, record, context, args);
}

System::System(const SystemClientParm* p, goGameObject* owner) : Client(p, owner), owner_(owner) {
    const SystemRecord record = Record();
    // Caps the counts from the data before they size an allocation. LinkClients applies the same
    // cap, so it cannot write past these arrays.
    const uint32_t fieldNames = std::min<uint32_t>(record.Fields().count, kSystemEmitterLinks);
    const uint32_t emitterNames = std::min<uint32_t>(record.Emitters().count, kSystemEmitterLinks);
    if (record.Valid() && record.Fields().data != nullptr && fieldNames > 0) {
        fields = static_cast<Field**>(Mem_Alloc(fieldNames * 8, 8));
        if (fields != nullptr) std::memset(fields, 0, fieldNames * 8);
    }
    if (record.Valid() && record.Emitters().data != nullptr && emitterNames > 0) {
        emitters = static_cast<Emitter**>(Mem_Alloc(emitterNames * 8, 8));
        active = static_cast<Emitter**>(Mem_Alloc(emitterNames * 8, 8));
        // The two arrays exist together or not at all: ShouldUpdate copies from `emitters` into
        // `active` without testing either. With both null, LinkClients sees a limit of zero and
        // links no emitter.
        if (emitters == nullptr || active == nullptr) {
            Mem_Free(emitters), Mem_Free(active);
            emitters = active = nullptr;
        }
    }
    LinkClients();
    // LinkClients sets this too, but returns early without an owner; a ribbon record needs the
    // extra record even then.
    hasExtra = NeedsExtraRecord();
}

System::~System() {
    // A system that goes while it holds blocks gives them back rather than losing them.
    if (blocks != nullptr) ReleaseBlocks();
    // Frees just the arrays of pointers. The linked emitters and fields are clients of the owner
    // and are not destroyed here.
    Mem_Free(fields);
    Mem_Free(emitters);
    Mem_Free(active);
}

// Rebuilds the links from nothing, so it can run again when the owner's clients have changed.
// Emitters and fields are taken in the iterator's order, which decides which emitter comes first.
void System::LinkClients() {
    if (owner_ == nullptr) return; // nothing to link from
    // activeCount goes to zero as well, because `active` may still point to emitters of the
    // previous linking. ShouldUpdate fills it again.
    fieldCount = emitterCount = activeCount = 0;
    const SystemRecord record = Record();
    const RecordArray emitterNames = record.Emitters(), fieldNames = record.Fields();
    const uint32_t emitterLimit =
        emitters != nullptr ? std::min<uint32_t>(emitterNames.count, kSystemEmitterLinks) : 0;
    const uint32_t fieldLimit =
        fields != nullptr ? std::min<uint32_t>(fieldNames.count, kSystemEmitterLinks) : 0;
    goClientIterator it = goClientIterator::Over(owner_, 11, 12, -1);
    for (goClient* c = it.Next(); c != nullptr; c = it.Next()) {
        if (c->ServerId() != kServerId) continue;
        if (c->Kind() == kKindEmitter && emitterCount < emitterLimit) {
            auto* e =
                static_cast<Emitter*>(static_cast<dc::ClientBase*>(static_cast<goAttachmentClient*>(c)));
            // The record's list filters but does not order: an emitter is linked if its path
            // occurs anywhere in the list. Two emitters with the same path are both linked while
            // there is room.
            if (!NamedIn(emitterNames, e->Record().MayaPath(), emitterLimit)) continue;
            e->ResolveMode();
            emitters[emitterCount++] = e;
        } else if (c->Kind() == kKindField && fieldCount < fieldLimit) {
            auto* f = static_cast<Field*>(static_cast<dc::ClientBase*>(static_cast<goAttachmentClient*>(c)));
            const auto* bytes = reinterpret_cast<const uint8_t*>(f->data);
            const char* path = nullptr;
            // The field's path is a pointer at byte 88 of its data, so the data needs at least 88
            // + 8 = 96 bytes. With less, the path stays null and NamedIn refuses the field. The
            // memcpy avoids relying on the type or alignment of the bytes.
            if (bytes != nullptr && f->parm->dataSize >= 96) std::memcpy(&path, bytes + 88, sizeof path);
            if (!NamedIn(fieldNames, path, fieldLimit)) continue;
            fields[fieldCount++] = f;
        }
    }
    hasExtra = NeedsExtraRecord();
}

// Ribbons need the record, and so do wrap-around systems whose first linked emitter is a volume.
// The emitters have to be linked before this is asked, because it reads emitters[0].
bool System::NeedsExtraRecord() const {
    const SystemRecord record = Record();
    if (record.IsRibbon()) return true;
    return emitterCount > 0 && emitters[0]->Record().emitterType() == eEmitterType::kVolume &&
           record.flag(so::ParticlesWrapAround);
}

bool System::IsOwnerNear() const {
    // Without an owner or a LOD group there is no distance to judge by, so the system counts as
    // near.
    if (owner_ == nullptr || owner_->lodGroup == nullptr) return true;
    return owner_->lodGroup->GetState(owner_->lodEntry) == 1;
}

// Decides whether the system runs this frame and, if it does, collects the emitters that may emit.
// After a false answer the active list is not renewed, so Update should follow only a true one.
bool System::ShouldUpdate() {
    if (!IsOwnerNear()) {
        // A system in a far LOD gives its blocks back, which drops its particles, unless both
        // switches are set. The other refusals below keep the blocks.
        if (!(g_keepParticles && g_keepInFarLod)) ReleaseBlocks();
        return false;
    }
    if ((state & kSystemHiddenInPhotoMode) != 0 && fxPhotoMode_IsActive()) return false;
    if (!AttachmentValid(this)) return false;
    // Keeps the order of `emitters`, which matters because Update gives the extra record to
    // active[0].
    activeCount = 0;
    for (uint32_t i = 0; i < emitterCount; ++i)
        if (AttachmentValid(emitters[i])) active[activeCount++] = emitters[i];
    return true;
}

ViewInfo System::GetViewInfo() const {
    const SystemRecord record = Record();
    // An override of 4 forces the world UI view and 1 forces the normal one; with other values the
    // record's own view id decides.
    const bool worldUi = viewOverride == 4 || (viewOverride != 1 && record.ViewID() == eViewID::kWorldUI);
    ViewInfo info{worldUi ? 4u : 1u, 0, -1};
    const auto* p = static_cast<const SystemClientParm*>(parm);
    if ((p->flags & kParmCustomTarget) == 0) return info;
    const Guid& id = p->customTarget;
    if (id == Guid{}) return info;
    const renCustomTargetRegistry& targets = CustomTargetRegistry_Get();
    for (int32_t i = 0; i < kCustomTargetEntries; ++i) {
        const renCustomTargetEntry& e = targets.entries[i];
        // An entry matches if it has a target, the same guid and a view assigned. Otherwise the
        // search goes on, and without a match the normal view is returned.
        if (e.target == nullptr || !(e.guid == id) || e.viewIndex == -1) continue;
        // Custom target views start at bit 8 of the mask, and their index is moved up by 2. Entry
        // 3 with view index 1 gives mask 256 << 3 = 2048 and index 3.
        return {uint64_t{256} << i, e.viewIndex + 2, i};
    }
    return info;
}

// Takes the step from the owner's animation, a time group or the object's own clock, caps it, and
// then applies the record's speed. The result is finite and not negative, which Update relies on
// when it adds it to the clock.
float System::GetTimeStep() const {
    const SystemRecord record = Record();
    anmClient* animation = record.flag(so::SynchToAnimationSpeed) ? anmClient_OfObject(owner_) : nullptr;
    float base;
    if (animation != nullptr) {
        // The owner's animation clock, whether or not the world is paused.
        base = 0.0f;
        // An inactive animation leaves the step at zero, so the particles stand still with it.
        if (animation->IsActive()) {
            base = animation->rate * animation->TimeGroupStep();
            if (animation->root.GetChildCount() > 0) {
                const anmNode* first = anmNode::NodeAt(animation->root.GetFirstChild());
                // If the first node under the root is a player, its own time scaling is applied
                // too, so the particles keep pace with the clip it plays.
                if (first->IsPlayer()) base = static_cast<const anmPlayer*>(first)->ScaleDeltaTime(base);
            }
        }
    } else {
        base = (state & kSystemTimeFromGroup) != 0 ? FrameClock_TimeGroupStep(uint32_t(timeGroup))
                                                   : goGameObject_GetDeltaTime(this);
        if ((state & kSystemPaused) != 0) base = 0.0f;
    }
    const float speed = record.SpeedModulate();
    // The cap comes before the speed: a step of 0.25 at speed 2 gives 0.1 * 2 = 0.2, which is also
    // the upper bound of the clamp below. At speed -1 both bounds are 0, so the step is 0.
    const float dt = std::min(base, 0.1f) * speed;
    // A negative or non-finite modulation never runs time backwards or past the clamp.
    if (!std::isfinite(dt)) {
        LogValueOnce("time step");
        return 0.0f;
    }
    return std::clamp(dt, 0.0f, 0.1f * std::max(speed, 0.0f));
}

// Estimates how far one particle can reach from its centre, using the largest size, stretch and
// random growth of the record. It reads `scale`, so Update has to set that before blocks are
// allocated.
float System::GetBoundingRadius() const {
    const SystemRecord r = Record();
    float radius;
    if (r.RenderType() == eRenderType::kMiniModel) {
        radius = static_cast<const SystemClientParm*>(parm)->miniModelRadius;
    } else {
        const auto axis = [&](uint32_t centre, uint32_t size, uint32_t random) {
            // Measures the longer side from the pivot. A centre of 0.5 gives half the size, a
            // centre of 0 or 1 the whole. Centre 0, size 2 and random 0.5 give 1 * 2 * 1.5 = 3.
            return (std::fabs(r.f32(centre) - 0.5f) + 0.5f) * r.f32(size) * (r.f32(random) + 1.0f);
        };
        const float x = axis(so::SpriteCenterX, so::SpriteWidth, so::SpriteWidthRandom);
        const float y = axis(so::SpriteCenterY, so::SpriteHeight, so::SpriteHeightRandom);
        const float z = r.RenderType() == eRenderType::kDecal
                            ? axis(so::SpriteCenterZ, so::SpriteDepth, so::SpriteDepthRandom)
                            : 0.0f;
        radius = std::sqrt(x * x + y * y + z * z);
        const float velocityScale = r.f32(so::VelocityScale);
        if (velocityScale > 0.0f) {
            const float clamp = r.f32(so::VelocityScaleClamp);
            // Allows for the stretch along the velocity. A scale of 0.5 with clamp 4 multiplies
            // the radius by 3; with no clamp set, 10 is taken and the factor is 6.
            radius *= velocityScale * (clamp > 0.0f ? clamp : 10.0f) + 1.0f;
        }
    }
    radius *=
        std::max(r.f32(so::ScaleEnd), r.f32(system_offsets::Size)) * (r.f32(so::ScaleRandom) + 1.0f) * scale;
    // The camera offset is a plain distance that does not grow with the particle, so it is added
    // after the scaling.
    if (r.RenderType() != eRenderType::kMiniModel) radius += std::fabs(r.f32(so::SpriteCameraOffset));
    if (!std::isfinite(radius)) LogValueOnce("radius");
    // Broken or tiny results become a small positive radius, so the box in AllocateBlock keeps a
    // volume: 0.01 gives 0.1 on each side of the centre.
    if (!std::isfinite(radius) || radius < 0.0001f) return 0.01f;
    return radius;
}

void System::LogValueOnce(const char* what) const {
    // One flag serves all messages of the system: once a bad time step was logged, a bad radius
    // stays silent, and the other way round.
    if (loggedValue_) return;
    loggedValue_ = true;
    tb::DebugPrintf("particle: data error: system '%s' gives a %s that is not a number; it is replaced\n",
                    name != nullptr ? name : "?", what);
}

// The context passes this to the emitters as the particle stride. For sprites it depends on
// blockCount, so it can change from frame to frame as blocks come and go.
uint32_t System::GetVertexStride() const {
    const SystemRecord r = Record();
    switch (r.RenderType()) {
    case eRenderType::kSprite:
        // The larger stride applies when depth-sorted sprites are spread over more than one block
        // and the parm's bit 0x80 is clear.
        return r.SortMode() == eSortMode::kDepth && blockCount > 1 &&
                       (static_cast<const SystemClientParm*>(parm)->flags & 0x80) == 0
                   ? 120
                   : 104;
    case eRenderType::kRibbon:
        return 104;
    case eRenderType::kMiniModel:
        // Each mesh of the mini model takes a full stride: three meshes give 312 bytes.
        return 104 * uint32_t(static_cast<const SystemClientParm*>(parm)->miniModelMeshes);
    case eRenderType::kDecal:
        return 64;
    case eRenderType::kVolumetricFog:
        return 0;
    }
    return 104;
}

// Like CountLastEmitted, looks at the active emitters alone, so the answer belongs to the latest
// successful ShouldUpdate.
bool System::HasZeroRateEmitter() const {
    for (uint32_t i = 0; i < activeCount; ++i)
        if (active[i]->state.emissionScale == 0.0f) return true;
    return false;
}

uint32_t System::CountLastEmitted() const {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < activeCount; ++i) sum += active[i]->state.lastEmitted;
    return sum;
}

namespace {
// Lets the emission code ask for particles through a plain function pointer. The cast back from
// void* is unchecked, so context.system has to hold a System pointer, as Update sets it.
bool AllocateThunk(void* system, EmitContext* context, uint32_t wanted, BatchGrant* out) {
    return static_cast<System*>(system)->AllocateParticles(context, wanted, out);
}
} // namespace

// Runs one frame of the system: refreshes its matrix, step, scale and budget, casts collisions,
// then lets the active emitters spawn. Returns the slot taken in the frame's counter, or -1 if the
// system held no blocks and was granted none.
int32_t System::Update(FrameData* frame) {
    // A requested reset is carried out first, so the old particles count neither in the live
    // estimate nor in the capacity below.
    if ((state & kSystemResetRequested) != 0) {
        ReleaseBlocks();
        state &= uint8_t(~kSystemResetRequested);
    }
    const SystemRecord record = Record();
    transform.GetWorldMatrix(&worldMatrix);
    timeStep = GetTimeStep();
    if (record.flag(system_offsets::IgnoreScale)) {
        scale = 1.0f;
    } else {
        float sum = 0.0f;
        for (int i = 0; i < 3; ++i) {
            const float s = Vec4_GetX(Vec4_LengthSquared3(worldMatrix.r[i]));
            // A row too short for a normal float counts as length zero. The scale is the mean of
            // the three row lengths: 1, 2 and 3 give 2.
            sum += s < 1.1754944e-38f ? 0.0f : std::sqrt(s);
        }
        scale = sum / 3.0f;
    }
    time += timeStep;
    // Wrapping keeps the clock small enough for a float to resolve short steps: 1000.05 goes on at
    // about 0.05.
    if (time > 1000.0f) time -= 1000.0f;

    // A negative maximum means no limit, so the count is not kept at all.
    if (record.maxCount() >= 0) {
        uint32_t live = 0;
        for (const Block* b = blocks; b != nullptr; b = b->next)
            live += std::min<uint32_t>(BlockPool_GetResult(b)->liveCount, kBlockParticles);
        // The blocks' results may not yet show what was granted lately, so the grants of the last
        // two updates are added. With 40 live, 5 granted last time and 3 before that, the estimate
        // is 48. The sum has to be taken before the counters move on below.
        liveEstimate = live + pendingCount + uint32_t(pendingLast);
        pendingBefore = pendingLast;
        pendingLast = int32_t(pendingCount);
        pendingCount = 0;
    }
    collisionCasts = 0;
    // A stopped clock casts no collisions, so a paused system does not repeat the same hits.
    if (timeStep > 0.0f) EmitCollisionResponses();

    EmitContext context;
    context.system = this;
    context.allocate = &AllocateThunk;
    context.reservedBytes = frame != nullptr ? &frame->reservedBytes : nullptr;
    context.timeStep = timeStep;
    context.parentFrame = Mat44_Identity();
    context.systemRelative = Mat44_Identity();
    context.particleStride = GetVertexStride();
    // What the system holds before emission. AllocateParticles raises it whenever a grant brings a
    // new block.
    context.heldCapacity = blockCount * kBlockParticles;
    context.ribbonBlockLimit = record.flag(system_offsets::TessellateRibbonWidth) ? 255 : 511;
    context.ribbonEmitterDistance = record.RibbonByEmitterDistance();
    context.inheritVelocity = record.flag(system_offsets::InheritEmitterVelocity);
    float multiplier = 1.0f;
    uint8_t flags = 0;
    if (record.flag(system_offsets::ParticlesFollowSystem)) flags |= kContextFollowSystem;
    if (record.flag(system_offsets::ParticlesInCameraSpace)) flags |= kContextCameraSpace;
    if (emitterCount > 0 && emitters[0]->Record().emitterType() == eEmitterType::kVolume &&
        record.flag(system_offsets::ParticlesWrapAround))
        flags |= kContextWrapAround;
    if (record.IsRibbon()) flags |= kContextRibbon;
    const fxParticleSettingsParm& settings = fxParticleSettings_GetParams(0);
    if (record.flag(system_offsets::ModulateEmissionByFXBlender)) {
        multiplier = settings.EmissionModulate;
        // Written as "not greater than zero" so that a multiplier that is not a number suppresses
        // the emission too. The alpha test below works the same way.
        if (!(multiplier > 0.0f)) flags |= kContextSuppressed;
    }
    if (record.flag(system_offsets::ModulateAlphaByFXBlender) && !(settings.AlphaModulate > 0.0f))
        flags |= kContextSuppressed;
    context.flags = flags;
    // Without a frame the identity stands in, so the view point passed to the emitters is the
    // origin.
    const Mat44& camera = frame != nullptr ? frame->camera : Mat44_Identity();
    if ((flags & kContextCameraSpace) != 0) {
        const Vec4 offset = Mat44_Transform(Vec4_Set(record.f32(system_offsets::CameraOffsetX),
                                                     record.f32(system_offsets::CameraOffsetX + 4),
                                                     record.f32(system_offsets::CameraOffsetX + 8), 1.0f),
                                            camera);
        context.cameraOffset[0] = Vec4_GetX(offset), context.cameraOffset[1] = Vec4_GetY(offset);
        context.cameraOffset[2] = Vec4_GetZ(offset);
    }
    slot = -1;
    // AllocateParticles reaches the frame's counters through this member. It is set just for the
    // emission and cleared afterwards, so no pointer to a finished frame stays behind.
    frame_ = frame;
    // A system that already holds blocks needs a slot even if nothing spawns this frame. One
    // without blocks takes its slot with its first grant, in AllocateParticles.
    if (blockCount > 0 && frame != nullptr) slot = frame->slotCounter.fetch_add(1);
    // The inverse of the world matrix takes world positions into the system's space, where
    // following particles are kept.
    if ((flags & kContextFollowSystem) != 0) Mat44_InverseAffine(&context.systemRelative, worldMatrix);

    // The extra record belongs to the system as a whole, so just the first active emitter receives
    // it.
    for (uint32_t i = 0; i < activeCount; ++i)
        active[i]->Emit(&context, multiplier, camera.r[3], i == 0 && hasExtra ? extra : nullptr);

    if ((state & kSystemHasDecayEmitter) != 0 && context.emittedTotal != 0 && timeStep > 0.0f &&
        record.flag(system_offsets::HasDecayMesh)) {
        DecayList& list = g_decayList;
        // The atomic add claims an entry of its own for this system, even when several systems
        // update at once. If the list is full, the claim is given back and nothing is written.
        const uint32_t at = list.count.fetch_add(1);
        if (at >= kDecayListCapacity) {
            list.count.fetch_sub(1);
        } else {
            const uint64_t handle = owner_ != nullptr ? GameObjectId_Of(owner_) : 0;
            list.handles[at] = handle;
            // The registry gives the owner its share of the budget from the next frame on.
            if (handle != 0 && g_decayRegistry.queue != nullptr) g_decayRegistry.queue(handle);
        }
    }
    frame_ = nullptr;
    return slot;
}

// Grants up to `wanted` slots in the head block and makes the spawn batch that describes them. The
// grant can be smaller than asked, as one batch stays within one block, so out->count is what
// holds.
bool System::AllocateParticles(EmitContext* context, uint32_t wanted, BatchGrant* out) {
    *out = BatchGrant{};
    const SystemRecord record = Record();
    const int32_t maxCount = record.maxCount();
    if (maxCount >= 0) {
        // Summed in 64 bits so that it cannot overflow. With a maximum of 100 and 90 in use, a
        // wish for 20 becomes 10; with 110 in use it becomes 0.
        const int64_t used = int64_t{liveEstimate} + pendingCount;
        if (used + wanted > maxCount) wanted = uint32_t(std::max<int64_t>(0, maxCount - used));
    }
    // Tested before the budget below, so a system at its maximum takes no batch from the other
    // systems' share.
    if (wanted == 0) return false;
    // The frame's spawn batches keep to their share of ring 0 and to the GPU buffer.
    if (frame_ != nullptr && frame_->spawnBatchesTaken.fetch_add(1) >= frame_->spawnBatchBudget) return false;
    // Just the head block is filled. AddBlock puts new blocks at the head, so the blocks behind it
    // have been filled before.
    Block* block = blocks;
    if (block == nullptr || block->remaining == 0) block = AllocateBlock();
    if (block == nullptr) return false;
    // With 5 slots left and 12 wanted, the grant is 5.
    const uint32_t n = std::min<uint32_t>(wanted, block->remaining);
    auto* batch = static_cast<SpawnBatch*>(GetMemory()->rings[0].Alloc(sizeof(SpawnBatch), 16));
    if (batch == nullptr) return false;
    std::memset(static_cast<void*>(batch), 0, sizeof *batch);
    // The first grant of a system that started the frame without blocks takes the slot that Update
    // did not.
    if (slot < 0 && frame_ != nullptr) slot = frame_->slotCounter.fetch_add(1);
    batch->block = BlockPool_Index(block);
    batch->systemSlot = uint32_t(slot);
    batch->count = n;
    // Slots are handed out from the front: with 10 of them used, the batch starts at slot 10. It
    // has to be read before `remaining` is lowered below.
    batch->firstSlot = kBlockParticles - block->remaining;
    out->batch = batch;
    out->count = n;
    out->blockAge = block->age;
    block->remaining = uint8_t(block->remaining - n);
    // Counted for limited systems alone; the next grant and the estimate of the following updates
    // include it.
    if (maxCount >= 0) pendingCount += n;
    if (context != nullptr) context->heldCapacity = blockCount * kBlockParticles;
    // A ribbon runs on across blocks, so a full block gets its successor at once, and the batch
    // names both.
    if (record.IsRibbon() && block->remaining == 0) {
        Block* next = AllocateBlock();
        if (next == nullptr) return false;
        const uint8_t align = record.AlignMode();
        // The first slots of the new block are kept for the join: three when the particles align
        // to their neighbours, otherwise one. Taking them off `remaining` makes the next grant
        // start behind them.
        const uint32_t reserved =
            align == uint8_t(eAlignMode::kPartYNeighborsX) || align == uint8_t(eAlignMode::kPartYNeighborsZ)
                ? 3
                : 1;
        next->remaining = uint8_t(next->remaining - reserved);
        batch->ribbonBlock = BlockPool_Index(next);
        batch->ribbonReserved = reserved;
        batch->ribbonAgeDelta = block->age - next->age;
        if (context != nullptr) context->heldCapacity = blockCount * kBlockParticles;
    }
    return true;
}

Block* System::AllocateBlock() {
    // Claims the block with a cube around the system, ten radii to each side: a radius of 0.5
    // gives a cube 10 wide.
    const float r = 10.0f * GetBoundingRadius();
    float p[3] = {Vec4_GetX(worldMatrix.r[3]), Vec4_GetY(worldMatrix.r[3]), Vec4_GetZ(worldMatrix.r[3])};
    // A coordinate that is not finite becomes 0, so the pool receives usable bounds even from a
    // broken matrix.
    for (float& v : p) v = Finite(v, 0.0f);
    const float lo[3] = {p[0] - r, p[1] - r, p[2] - r}, hi[3] = {p[0] + r, p[1] + r, p[2] + r};
    Block* block = BlockPool_TakeBlock(lo, hi);
    if (block == nullptr) return nullptr;
    AddBlock(block);
    return block;
}

void System::ReleaseBlocks() {
    for (Block* block = blocks; block != nullptr;) {
        Block* next = block->next; // the release relinks the block into the deferred list
        DeferredBlocks_Release(block);
        block = next;
    }
    blocks = nullptr;
    blockCount = 0;
}

// Takes the block out of the list without releasing it; it is then the caller's. It has to be a
// block of this system, because the count is lowered whichever branch is taken.
void System::UnlinkBlock(Block* block) {
    if (block == nullptr) return;
    if (block->prev != nullptr)
        block->prev->next = block->next;
    else if (blocks == block)
        blocks = block->next;
    if (block->next != nullptr) block->next->prev = block->prev;
    block->next = block->prev = nullptr;
    if (blockCount > 0) --blockCount;
}

// Turns the collision records of this frame slot into casts, at most kCollisionCastsPerFrame in
// one update. Hits beyond that are dropped, not saved up.
void System::EmitCollisionResponses() {
    const SystemRecord r = Record();
    if (r.f32(system_offsets::MFXCollisionProbability) == 0.0f) return;
    const bool environment = r.flag(so::MFXCollideWithEnvironment),
               characters = r.flag(so::MFXCollideWithCharacters);
    if (!environment && !characters) return;
    if (blocks == nullptr || BlockPool_GetResult(blocks)->liveCount == 0) return;
    const Memory* memory = GetMemory();
    const uint8_t* table = memory->collisionResults[memory->frameSlot % kFrameSlots];
    if (table == nullptr) return;
    // With both options the mask is the union of the two: 0x200 | 0x10002 = 0x10202.
    const uint32_t mask = characters && environment ? 0x10202 : characters ? 0x200 : 0x10002;
    for (const Block* b = blocks; b != nullptr; b = b->next) {
        const uint32_t live = std::min<uint32_t>(BlockPool_GetResult(b)->liveCount, kBlockParticles);
        // The block's index and the result table are both chosen by the same frame slot; an index
        // from another slot would point to another block's records.
        const uint16_t index = b->renderIndex[memory->frameSlot % kFrameSlots];
        if (index == kNoCollision || index >= kCollisionBlocks) continue; // no collision record this frame
        const uint32_t base = uint32_t(index) * kBlockParticles;
        for (uint32_t i = 0; i < live; ++i) {
            if (base + i >= kCollisionRecords) break;
            float record[7];
            // A record is 28 bytes: one hit word, then the start and the end of a segment with
            // three floats each.
            std::memcpy(record, table + size_t(base + i) * 28, sizeof record);
            uint32_t hit;
            std::memcpy(&hit, &record[0], 4);
            if (hit == 0) continue;
            bool finite = true;
            // Starts at 1 because record[0] holds the bits of an integer, which mean nothing as a
            // float.
            for (int k = 1; k < 7; ++k) finite = finite && std::isfinite(record[k]);
            if (!finite) continue; // GPU output: a broken record casts nothing
            const float dx = record[4] - record[1], dy = record[5] - record[2], dz = record[6] - record[3];
            // A segment without length has no direction to cast along.
            if (!(dx * dx + dy * dy + dz * dz > 0.0f)) continue;
            if (collisionCasts >= kCollisionCastsPerFrame) return;
            // A cast whose requests no queue could take is skipped (refilled next frame).
            if (mfx_QueuedRequests() >= kMfxRequestQueue && mfx_QueuedTriggers() >= kMfxTriggerQueue) return;
            ++collisionCasts;
            if (g_collisionHandler != nullptr)
                g_collisionHandler(this, record + 1, record + 4, mask);
            else
                FxSeam(eFxSeam::kParticleCollisions);
        }
    }
}

void System::Stop() {
    ReleaseBlocks();
    // Clearing the flag makes a second Stop leave the registry alone. MarkDecayEmitters can set it
    // again.
    if ((state & kSystemHasDecayEmitter) != 0) {
        state &= uint8_t(~kSystemHasDecayEmitter);
        const uint64_t id = owner_ != nullptr ? GameObjectId_Of(owner_) : 0;
        if (g_decayRegistry.remove == nullptr)
            FxSeam(eFxSeam::kParticleSystemHooks);
        else if (id != 0)
            g_decayRegistry.remove(id);
    }
}

// Just sets the flag and leaves clearing it to Stop. It reads the resolved mode, so the emitters
// have to be linked first.
void System::MarkDecayEmitters() {
    for (uint32_t i = 0; i < emitterCount; ++i) {
        const Emitter* e = emitters[i];
        if (e != nullptr && e->IsActive() && e->state.mode == kEmitterModeDecay) {
            state |= kSystemHasDecayEmitter;
            return;
        }
    }
}

void System::AddBlock(Block* block) {
    if (block == nullptr) return;
    block->prev = nullptr;
    block->next = blocks;
    if (blocks != nullptr) blocks->prev = block;
    blocks = block;
    ++blockCount;
}

void SetKeepParticlesSwitches(bool keep, bool inFarLod) {
    g_keepParticles = keep;
    g_keepInFarLod = inFarLod;
}

void SetDecayRegistry(const DecayRegistry* registry) {
    // The registry is copied, so the caller's struct need not live on. Null empties all its
    // entries, and their users here test them before the call.
    g_decayRegistry = registry != nullptr ? *registry : DecayRegistry{};
}

uint32_t ptcClient_GetKeepAliveCount(const goClient* client) {
    // Systems are the one kind here that holds blocks, so other clients answer 0. The test also
    // has to come before the downcasts.
    if (client == nullptr || client->ServerId() != kServerId || client->Kind() != kKindSystem) return 0;
    return static_cast<const System*>(
               static_cast<const dc::ClientBase*>(static_cast<const goAttachmentClient*>(client)))
        ->blockCount;
}

namespace {

// A block of the context's pool of the kind; none for a context whose package made no pools.
void* TakeBlock(Context* context, uint8_t kind) {
    MemPool* pool = context != nullptr ? context->Pool(kind) : nullptr;
    return pool != nullptr ? Mem_PoolAlloc(pool) : nullptr;
}

// The data-component parm of kinds 0 and 2 (kind 3 builds on it): the record's default data
// from the chunk.
template <class Parm> Parm* NewDcParm(const void* chunkHeader, const svrClientType* record, size_t bytes) {
    // Allocates, constructs, then fills the parm. Each failure undoes the steps before it in
    // reverse order and returns null, so the caller has nothing to clean up.
    void* memory = Mem_GlobalAlloc(bytes, 16);
    if (memory == nullptr) return nullptr;
    Parm* parm = nullptr;
    try {
        parm = new (memory) Parm;
    } catch (...) {
        Mem_GlobalFree(memory); // a throwing construction leaves no block behind
        return nullptr;
    }
    if (!dc::InitClientParm(parm, static_cast<const WadChunkHeader*>(chunkHeader), record)) {
        dc::ReleaseClientParm(parm);
        parm->~Parm();
        Mem_GlobalFree(memory);
        return nullptr;
    }
    return parm;
}

template <class T> void FreeDcParm(svrClientParm* base) {
    auto* parm = static_cast<T*>(static_cast<dc::ClientBase::ClientParmBase*>(base));
    // The component data is released while the parm is still alive; the destructor and the free
    // follow.
    dc::ReleaseClientParm(parm);
    parm->~T();
    Mem_GlobalFree(parm);
}

// Kinds 0 and 2: a data-component client over the record.
template <class ClientT, uint8_t Kind> class DcFactory final : public ClientFactoryBase {
public:
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override {
        return NewDcParm<dc::ClientBase::ClientParmBase>(chunkHeader, record, 112);
    }
    svrClientList* CreateClient(const svrClientParm* parm, void* owner, Context* context) override {
        void* block = TakeBlock(context, Kind);
        if (block == nullptr) return nullptr;
        try {
            return new (block) ClientT(static_cast<const dc::ClientBase::ClientParmBase*>(parm),
                                       static_cast<goGameObject*>(owner));
        } catch (...) {
            // A constructor that throws leaves the block unused, so it goes back to the pool it
            // came from.
            Mem_PoolFree(context->Pool(Kind), block);
            return nullptr;
        }
    }
    void DestroyClient(svrClientList* client, Context* context) override {
        // Cast back to the full type first: the pool needs the address it handed out, and a base
        // class may lie at another one. The context has to be the one that created the client.
        auto* c = static_cast<ClientT*>(static_cast<goClient*>(client));
        c->~ClientT();
        Mem_PoolFree(context->Pool(Kind), c);
    }
    void ReleaseClientParm(svrClientParm* parm) override { FreeDcParm<dc::ClientBase::ClientParmBase>(parm); }
    uint32_t GetClientSize() const override { return BlockSize(Kind, sizeof(ClientT)); }
};

// Kind 3: the parm bakes the record's ramps and marks the atlases dirty.
class SystemFactory final : public ClientFactoryBase {
public:
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override {
        auto* parm = NewDcParm<SystemClientParm>(
            chunkHeader, record, std::max<size_t>(kSystemParmBytes, sizeof(SystemClientParm)));
        if (parm == nullptr) return nullptr;
        // Keeps bits 2 and 6 of the loaded flags (mask 0x44); the others start clear.
        parm->flags &= (1u << 2) | (1u << 6);
        parm->flags2 |= 1u;
        // The ramp arrays were fixed up into the parm's copy of the default data, which is
        // their bound.
        const auto* begin = static_cast<const uint8_t*>(parm->defaultData);
        const SystemRecord view{begin, parm->dataSize};
        if (view.Valid() && uint8_t(view.RenderType()) > uint8_t(eRenderType::kVolumetricFog)) {
            // Every table of the draw is indexed by the render type: such a record makes nothing.
            tb::DebugPrintf("particle: data error: system '%s' has render type %u; it makes no parm\n",
                            parm->name != nullptr ? parm->name : "?", unsigned(view.RenderType()));
            // The ramps are not baked yet at this point, so the plain release is enough.
            FreeDcParm<SystemClientParm>(parm);
            return nullptr;
        }
        // The sort key clamps the layers on every draw; the record is told of once, here.
        if (view.Valid() &&
            (view.Layer() < -15 || view.Layer() > 16 || view.LocalLayer() < -7 || view.LocalLayer() > 8))
            tb::DebugPrintf(
                "particle: data error: system '%s' has layer %d and local layer %d; its draws sort "
                "them clamped to -15..16 and -7..8\n",
                parm->name != nullptr ? parm->name : "?", int(view.Layer()), int(view.LocalLayer()));
        // The larger of the two lengths bounds the ramp data, because the ramp arrays may lie
        // behind the record itself.
        if (view.Valid())
            (void)SystemRecord_BakeRamps(view, begin, begin + std::max(parm->defaultLength, parm->dataSize),
                                         &parm->ramps);
        else
            tb::DebugPrintf("particle: system record '%s' of %u bytes is short; its ramps stay constant\n",
                            parm->name != nullptr ? parm->name : "?", parm->dataSize);
        GetMemory()->atlasDirty = true;
        return parm;
    }
    svrClientList* CreateClient(const svrClientParm* parm, void* owner, Context* context) override {
        void* block = TakeBlock(context, kKindSystem);
        if (block == nullptr) return nullptr;
        try {
            return new (block) System(static_cast<const SystemClientParm*>(
                                          static_cast<const dc::ClientBase::ClientParmBase*>(parm)),
                                      static_cast<goGameObject*>(owner));
        } catch (...) {
            Mem_PoolFree(context->Pool(kKindSystem), block);
            return nullptr;
        }
    }
    void DestroyClient(svrClientList* client, Context* context) override {
        auto* system = static_cast<System*>(static_cast<goClient*>(client));
        system->~System();
        Mem_PoolFree(context->Pool(kKindSystem), system);
    }
    void ReleaseClientParm(svrClientParm* base) override {
        auto* parm = static_cast<SystemClientParm*>(static_cast<dc::ClientBase::ClientParmBase*>(base));
        // What the system parm holds beyond the common data goes first, since FreeDcParm ends the
        // parm's life.
        RampParm_Release(&parm->ramps);
        SystemClientParm_ReleaseMiniModels(parm);
        SystemClientParm_ReleaseFrameTable(parm);
        FreeDcParm<SystemClientParm>(parm);
    }
    uint32_t GetClientSize() const override { return BlockSize(kKindSystem, sizeof(System)); }
};

// Kind 1: a geometry record names its mesh, a sized blob of the package, which the parm copies
// to an aligned block of its own and binds.
class GeometryFactory final : public ClientFactoryBase {
public:
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override {
        const auto* chunk = static_cast<const WadChunkHeader*>(chunkHeader);
        GeometryLoadParm load;
        char chunkName[sizeof chunk->name + 1] = {};
        // The name in the chunk may fill its whole field without a terminator. The buffer is one
        // byte longer and zeroed, so the copy ends in a zero.
        if (chunk != nullptr) std::memcpy(chunkName, chunk->name, sizeof chunk->name);
        if (chunk == nullptr || !GeometryLoadParm_Read(record, chunk->length, chunkName, &load))
            return nullptr;
        size_t meshBytes = 0;
        void* mesh = GeometryMesh_CopySizedBlob(
            load.name[0] != '\0' ? wadContext::LookupDataByName(wadCurrentContext(), load.name) : nullptr,
            &meshBytes);
        // A missing mesh is reported but does not stop the creation: the parm is made without one,
        // and ResolveMode tells its emitters that there is no mesh.
        if (mesh == nullptr)
            tb::DebugPrintf("particle: geometry '%s' finds no mesh of its name\n", load.name);
        void* memory = Mem_GlobalAlloc(std::max<size_t>(104, sizeof(GeometryClientParm)), 16);
        // Until the parm takes it over as ownedMesh, the mesh copy belongs to this function, so
        // the failure paths free it themselves.
        if (memory == nullptr) {
            if (mesh != nullptr) Mem_GlobalFree(mesh);
            return nullptr;
        }
        GeometryClientParm* parm = nullptr;
        try {
            parm = new (memory) GeometryClientParm(load, mesh, meshBytes);
        } catch (...) {
            if (mesh != nullptr) Mem_GlobalFree(mesh);
            Mem_GlobalFree(memory);
            return nullptr;
        }
        // An invalid mesh counts as missing: its copy goes at once.
        if (parm->mesh == nullptr && mesh != nullptr)
            Mem_GlobalFree(mesh);
        else
            parm->ownedMesh = mesh;
        return parm;
    }
    svrClientList* CreateClient(const svrClientParm* parm, void* owner, Context* context) override {
        void* block = TakeBlock(context, kKindGeometry);
        if (block == nullptr) return nullptr;
        try {
            return new (block)
                Geometry(static_cast<const GeometryClientParm*>(parm), static_cast<goGameObject*>(owner));
        } catch (...) {
            Mem_PoolFree(context->Pool(kKindGeometry), block);
            return nullptr;
        }
    }
    void DestroyClient(svrClientList* client, Context* context) override {
        auto* geometry =
            static_cast<Geometry*>(static_cast<goAttachmentClient*>(static_cast<goClient*>(client)));
        geometry->~Geometry();
        Mem_PoolFree(context->Pool(kKindGeometry), geometry);
    }
    void ReleaseClientParm(svrClientParm* base) override {
        auto* parm = static_cast<GeometryClientParm*>(static_cast<goAttachmentClientParm*>(base));
        parm->~GeometryClientParm();
        Mem_GlobalFree(parm);
    }
    uint32_t GetClientSize() const override { return BlockSize(kKindGeometry, sizeof(Geometry)); }
};

DcFactory<Emitter, kKindEmitter> g_emitterFactory;
GeometryFactory g_geometryFactory;
DcFactory<Field, kKindField> g_fieldFactory;
SystemFactory g_systemFactory;
// Indexed by client kind, so the order has to stay emitter, geometry, field, system.
ClientFactoryBase* const g_factories[kClientKinds] = {&g_emitterFactory, &g_geometryFactory, &g_fieldFactory,
                                                      &g_systemFactory};

} // namespace

ClientFactoryBase* ClientFactory_ForKind(uint32_t kind) {
    if (kind < kClientKinds) return g_factories[kind];
    tb::DebugPrintf("particle: data error: client kind %u is none of emitter, geometry, field, system\n",
                    kind);
    return nullptr;
}

uint32_t ClientFactory_ClientSize(uint32_t kind) {
    // Unlike ClientFactory_ForKind, answers an unknown kind with 0 and logs nothing.
    return kind < kClientKinds ? g_factories[kind]->GetClientSize() : 0;
}

} // namespace particle
