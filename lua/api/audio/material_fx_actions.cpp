#include "lua/api/audio/material_fx_actions.h"

#include "core/math/ranmar.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_query.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "render/fx/mfx/mfx_requests.h"
#include "sound/emitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constinit MaterialFxOps g_mfxOps{};
using MfxQueue = void (*)(const mfxRequest&);
constinit MfxQueue g_queue = nullptr;

struct RecentSound {
    uint64_t object;
    uint32_t joint;
    uint32_t order; // when it was noted, to find the oldest
};
struct RecentTable {
    RecentSound entries[kMaterialFxRecentSounds];
    int32_t count = 0;
    uint32_t next = 0;
};
RecentTable& Recent() {
    static RecentTable table;
    return table;
}

float Draw() {
    return g_mfxOps.random != nullptr ? g_mfxOps.random() : Ranmar_Uniform();
}

goGameObject* ResolveWhole(uint64_t id) {
    return GameObjectId_ResolveWhole(id); // handles with sub-object bits are not resolved
}

struct V3 {
    float x, y, z;
};
V3 Of(const float v[4]) {
    return {v[0], v[1], v[2]};
}
V3 Row(Vec4 r) {
    return {Vec4_GetX(r), Vec4_GetY(r), Vec4_GetZ(r)};
}
V3 CrossOf(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float LengthOf(V3 v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
V3 Unit(V3 v) {
    const float length = LengthOf(v);
    return length > 1e-15f ? V3{v.x / length, v.y / length, v.z / length} : v;
}
bool IsZero(V3 v) {
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// Rows x, y (the axis), z and the position; the reference picks the forward direction.
Mat44 FromPositionAxisReference(const float position[4], V3 axis, V3 reference, V3 fallback) {
    V3 y = Unit(axis);
    if (IsZero(y)) y = {0, 1, 0};
    V3 x = CrossOf(reference, y);
    if (LengthOf(x) < 1e-4f) x = CrossOf(fallback, y);
    x = Unit(x);
    const V3 z = Unit(CrossOf(x, y));
    Mat44 m = Mat44_Identity();
    m.r[0] = Vec4_Set(x.x, x.y, x.z, 0.0f);
    m.r[1] = Vec4_Set(y.x, y.y, y.z, 0.0f);
    m.r[2] = Vec4_Set(z.x, z.y, z.z, 0.0f);
    m.r[3] = Vec4_Set(position[0], position[1], position[2], 1.0f);
    return m;
}

// Turns the x and z rows about the y row by the angle.
void SpinAboutY(Mat44* m, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    const Vec4 x = m->r[0], z = m->r[2];
    m->r[0] = Vec4_Add(Vec4_Scale(x, c), Vec4_Scale(z, -s));
    m->r[2] = Vec4_Add(Vec4_Scale(x, s), Vec4_Scale(z, c));
}

void SpawnEffect(const MaterialFxAction& action, const ResolvedPlacement& where, MaterialFxBatch* batch) {
    const int32_t variant = MaterialFx_ChooseVariant(action.variantCount);
    if (variant < 0 || action.variants == nullptr || action.variants[variant] == nullptr) return;
    Mat44 at = where.world;
    ResolvedPlacement hung = where;
    if (action.joint >= 0) {
        if (g_mfxOps.jointWorld == nullptr || !g_mfxOps.jointWorld(where.source, action.joint, &at))
            return; // no such joint: nothing spawns
        hung.nodeParent = where.source;
        hung.nodeJoint = uint16_t(action.joint);
    }
    if (action.scale > 0.0f && action.scale != 1.0f)
        for (int i = 0; i < 3; ++i) at.r[i] = Vec4_Scale(at.r[i], action.scale);
    if (g_mfxOps.spawnVariant == nullptr || !g_mfxOps.spawnVariant(action.variants[variant], at, hung))
        return;
    if (batch != nullptr && batch->spawnedCount < 2) batch->spawned[batch->spawnedCount++] = at;
}

void PlayHitSound(const MaterialFxAction& action, const MaterialFxAction& setup, const PlacementDesc& desc,
                  const ResolvedPlacement& where, MaterialFxBatch* batch) {
    if (setup.switchGroup == nullptr || setup.switchGroup[0] == '\0' || setup.switchState == nullptr ||
        setup.switchState[0] == '\0')
        return;
    const bool suppress = (desc.flags & kMfxFlagSuppressRepeats) != 0;
    if (suppress) {
        if (MaterialFx_RecentlyPlayed(desc.target, desc.targetJoint)) return;
        const float minimum = g_mfxOps.surfaceMinimumIntensity != nullptr
                                  ? g_mfxOps.surfaceMinimumIntensity(desc.surfaces)
                                  : 0.0f;
        if (minimum > desc.hitIntensity) return;
    }
    sound::wwise::WwiseEmitter* emitter = action.emitterChoice == 0   ? where.sourceEmitter
                                          : action.emitterChoice == 1 ? where.targetEmitter
                                          : g_mfxOps.pooledEmitter != nullptr
                                              ? g_mfxOps.pooledEmitter(where.world)
                                              : nullptr;
    if (emitter == nullptr) return;
    emitter->SetSwitch(setup.switchGroup, setup.switchState);
    (void)emitter->PostEventByHash(action.soundEvent, 1, 0);
    if ((desc.flags & kMfxFlagReportIntensity) != 0)
        emitter->SetRTPCByName("Hit_Intensity", desc.hitIntensity);
    if (suppress) MaterialFx_NotePlayed(desc.target, desc.targetJoint);
    if (batch != nullptr && !batch->soundRecorded) {
        batch->soundRecorded = true;
        batch->soundTransform = where.world;
        batch->soundEvent = action.soundEvent;
    }
}

void PlaceProjected(const MaterialFxAction& action, const ResolvedPlacement& where, MaterialFxBatch* batch) {
    if (batch != nullptr) {
        if (!batch->projectedHeld) {
            batch->projectedHeld = true;
            batch->projected = action;
            batch->projected.kind = kMfxHitSound; // the batch's record of a held projection
        }
        return;
    }
    if (g_mfxOps.refusesProjection != nullptr &&
        g_mfxOps.refusesProjection(where.target, action.overrideBlocking))
        return;
    const int32_t variant = MaterialFx_ChooseVariant(action.variantCount);
    if (variant < 0 || action.variants == nullptr || g_mfxOps.placeProjected == nullptr) return;
    (void)g_mfxOps.placeProjected(action.variants[variant], where.world, where);
}

} // namespace

void MaterialFxOps_Set(const MaterialFxOps* ops) {
    g_mfxOps = ops != nullptr ? *ops : MaterialFxOps{};
}

const MaterialFxOps& MaterialFxOps_Get() {
    return g_mfxOps;
}

int32_t MaterialFx_ChooseVariant(int32_t count) {
    if (count <= 0) return -1;
    if (count == 1) return 0; // no draw
    const int32_t i = int32_t(float(count) * Draw());
    return std::clamp(i, 0, count - 1);
}

bool PlacementDesc::Resolve(const PlacementRequest& request, ResolvedPlacement* out) const {
    *out = ResolvedPlacement{};
    goGameObject* from = ResolveWhole(source);
    goGameObject* to = ResolveWhole(target);
    if (from == nullptr || to == nullptr) return false;
    out->source = from;
    out->target = to;

    int32_t mode = request.attachMode;
    int32_t joint = -1;
    if (sourceJoint >= 0) {
        joint = sourceJoint;
        mode = 2;
    } else if (request.joint != nullptr && g_mfxOps.findJoint != nullptr &&
               (joint = g_mfxOps.findJoint(from, request.joint)) >= 0) {
        mode = 2;
    } else if (mode == 2) {
        mode = 0;
    }
    const V3 axis = request.axis == 0 ? Of(axisA) : request.axis == 1 ? Of(axisB) : V3{0, 0, 0};
    const V3 b = Of(axisB);

    Mat44 joined;
    if (mode == 2 && (g_mfxOps.jointWorld == nullptr || !g_mfxOps.jointWorld(from, joint, &joined))) mode = 0;
    if (mode == 0) {
        out->world = FromPositionAxisReference(position, axis, {0, 0, 1}, {1, 0, 0});
        SpinAboutY(&out->world, 6.2831853f * Draw());
    } else if (mode == 1) {
        out->world = FromPositionAxisReference(position, axis, b, {0, 1, 0});
    } else {
        V3 reference = referenceAxis == 1   ? Row(joined.r[2])
                       : referenceAxis == 2 ? Row(joined.r[1])
                                            : V3{0, 0, 1};
        if ((flags2 & kMfxFlag2UseBAsReference) != 0 && !IsZero(b)) reference = b;
        const V3 y = Unit(axis);
        V3 x = CrossOf(reference, y);
        // A reference along the axis: the joint's y row instead.
        if (LengthOf(x) < 0.1f) x = CrossOf(Row(joined.r[1]), y);
        x = Unit(x);
        const V3 z = CrossOf(x, y);
        out->world = Mat44_Identity();
        out->world.r[0] = Vec4_Set(x.x, x.y, x.z, 0.0f);
        out->world.r[1] = Vec4_Set(y.x, y.y, y.z, 0.0f);
        out->world.r[2] = Vec4_Set(z.x, z.y, z.z, 0.0f);
        out->world.r[3] = Vec4_Set(position[0], position[1], position[2], 1.0f);
    }
    out->joint = joint;
    out->attachMode = mode;
    out->targetJoint = targetJoint;
    out->targetHandle = target;
    out->nodeParent = to;
    out->nodeJoint = uint16_t(targetJoint);
    if (g_mfxOps.emitter != nullptr) {
        out->sourceEmitter = g_mfxOps.emitter(from, request.locator);
        out->targetEmitter = g_mfxOps.emitter(to, request.locator);
    }
    float camera[3] = {};
    if (g_mfxOps.cameraPosition != nullptr && g_mfxOps.cameraPosition(camera)) {
        const float dx = position[0] - camera[0], dy = position[1] - camera[1], dz = position[2] - camera[2];
        out->cameraDistanceSquared = dx * dx + dy * dy + dz * dz;
    }
    out->valid = true;
    return true;
}

int32_t MaterialFx_ExecuteEffectEntry(const MaterialFxEntry& entry, const PlacementDesc& desc,
                                      const PlacementRequest& request, MaterialFxBatch* batch) {
    const MaterialFxAction* setup = nullptr;
    for (const MaterialFxAction* action : entry.actions)
        if (action != nullptr && action->kind == kMfxSoundSetup) setup = action;
    ResolvedPlacement where;
    if (!desc.Resolve(request, &where)) return 0;
    for (const MaterialFxAction* action : entry.actions) {
        if (action == nullptr) continue;
        if (action->range > 0.0f && where.cameraDistanceSquared > action->range * action->range) continue;
        switch (action->kind) {
        case kMfxSpawnEffect:
            SpawnEffect(*action, where, batch);
            break;
        case kMfxHitSound:
            if (setup != nullptr) PlayHitSound(*action, *setup, desc, where, batch);
            break;
        case kMfxProjectedEffect:
            if ((desc.flagWord & kMfxFlagWordNoProjection) == 0) PlaceProjected(*action, where, batch);
            break;
        case kMfxHitIntensity: {
            goGameObject* object = action->objectChoice == 0 ? where.source : where.target;
            if (g_mfxOps.applyIntensity != nullptr) g_mfxOps.applyIntensity(object, *action, desc);
            break;
        }
        default:
            break;
        }
    }
    return 0;
}

bool MaterialFx_RunSingleAction(uint8_t kind, const void* variant, const PlacementDesc& desc,
                                const PlacementRequest& request) {
    ResolvedPlacement where;
    if (!desc.Resolve(request, &where)) return false;
    MaterialFxAction action;
    action.kind = kind;
    action.variants = &variant;
    action.variantCount = 1;
    if (kind == kMfxSpawnEffect)
        SpawnEffect(action, where, nullptr);
    else if (kind == kMfxProjectedEffect)
        PlaceProjected(action, where, nullptr);
    return true;
}

bool MaterialFx_RecentlyPlayed(uint64_t object, uint32_t joint) {
    const RecentTable& t = Recent();
    const RecentSound* end = t.entries + t.count;
    const RecentSound* at = std::lower_bound(t.entries, end, object,
                                             [](const RecentSound& e, uint64_t o) { return e.object < o; });
    for (; at != end && at->object == object; ++at)
        if (at->joint == joint) return true;
    return false;
}

void MaterialFx_NotePlayed(uint64_t object, uint32_t joint) {
    RecentTable& t = Recent();
    if (t.count == kMaterialFxRecentSounds) {
        // Full: the oldest goes.
        int32_t oldest = 0;
        for (int32_t i = 1; i < t.count; ++i)
            if (t.entries[i].order < t.entries[oldest].order) oldest = i;
        std::memmove(t.entries + oldest, t.entries + oldest + 1,
                     sizeof(RecentSound) * size_t(t.count - oldest - 1));
        --t.count;
    }
    RecentSound* end = t.entries + t.count;
    RecentSound* at = std::upper_bound(t.entries, end, object,
                                       [](uint64_t o, const RecentSound& e) { return o < e.object; });
    std::memmove(at + 1, at, sizeof(RecentSound) * size_t(end - at));
    *at = {object, joint, t.next++};
    ++t.count;
}

void MaterialFx_ClearRecentlyPlayed() {
    Recent().count = 0;
}

int32_t MaterialFx_RecentlyPlayedCount() {
    return Recent().count;
}

void MaterialFx_SetQueue(void (*queue)(const mfxRequest& request)) {
    g_queue = queue;
}

void MaterialFxTrigger::FileNamed(const mfxRequest& hit) const {
    mfxRequest request = hit;
    bool anySwitch = false;
    for (int16_t id : switches) anySwitch = anySwitch || id != 0;
    if (anySwitch) {
        // Each switch slot is kept; the module's walk skips the empty ones.
        mfx_CopySwitches(&request, switches);
        mfx_QueueRequest(request);
    }
    mfxTriggerRequest trigger{};
    trigger.request = request;
    trigger.flag = orientation != 0 ? 1 : 0;
    if (effectName != 0) {
        trigger.resource = effectName;
        trigger.kind = 0;
        trigger.parameters[0] = 1.0f; // an effect's defaults
        trigger.parameters[1] = 1.0f;
        trigger.parameters[2] = 20.0f;
        mfx_QueueTriggerRequest(trigger);
    }
    if (decalName != 0) {
        trigger.resource = decalName;
        trigger.kind = 1;
        trigger.parameters[0] = decalSizeMin;
        trigger.parameters[1] = decalSizeMax;
        trigger.parameters[2] = decalDuration;
        mfx_QueueTriggerRequest(trigger);
    }
}

int32_t MaterialFxTrigger::Execute() {
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    filter.CollidesWith = collisionFilter | (1u << 15);
    if (skipOwnBodies && object != nullptr) {
        filter.ExcludeGameObject = object;
        filter.excludeDescendants = 1;
    }
    collision::QueryHit hit;
    hit.Clear();
    if (collision::CastClosest(start, end, false, 0.0f, 0.0f, 0.0f, &filter, &hit, 0, nullptr) == 0) return 0;
    mfxRequest request{};
    request.vectors[0] = Vec4_Set(hit.position[0], hit.position[1], hit.position[2], 1.0f);
    const float d[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    request.vectors[1] =
        length > 0.0f ? Vec4_Set(d[0] / length, d[1] / length, d[2] / length, 0.0f) : Vec4_Zero();
    // The surface's material hash is the module's to read from the surface record.
    request.material = 0;
    goGameObject* hitObject = hit.client != nullptr ? hit.client->owner : nullptr;
    request.target = hitObject != nullptr ? GameObjectId_Of(hitObject) : 0;
    request.source = object != nullptr ? GameObjectId_Of(object) : 0;
    request.joint = int16_t(surfaceOverride);
    FileNamed(request);
    if (g_queue == nullptr) return 0;
    if (effectIds[0] != 0) {
        request.vectors[2] = Vec4_Set(parameters[0], parameters[1], parameters[2], 0.0f);
        request.value = effectIds[0];
        g_queue(request);
    }
    if (effectIds[1] != 0) {
        request.vectors[2] = Vec4_Set(extraParameters[0], extraParameters[1], extraParameters[2], 0.0f);
        request.value = effectIds[1];
        g_queue(request);
    }
    return 0;
}
