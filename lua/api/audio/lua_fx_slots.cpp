#include "lua/api/audio/lua_fx_slots.h"

#include "anim/anm_client.h"
#include "core/math/geometry.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/containers/generation_slots.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/typed_handle.h"
#include "lua/api/object/lua_game_object_requests.h"
#include "resources/wad_context.h"
#include "script/effects/effect_monitor.h"

#include <cmath>

namespace {

struct Slot {
    uint64_t handle = 0;
    uint32_t pending = 0;
    bool spawned = false;
    bool deleteWithCreature = false;
    bool boxAlive = false;
};

GenerationSlots<Slot>& Slots() {
    static GenerationSlots<Slot> table;
    return table;
}

constexpr LuaFxOps EngineOps() {
    LuaFxOps ops;
    ops.spawn = &LuaFx_EngineSpawn;
    ops.findTemplate = &LuaFx_FindTemplate;
    ops.play = &LuaFx_EnginePlay;
    ops.live = [](uint64_t handle) { return FxHandle_ToScriptObject(&handle) != nullptr; };
    ops.resolve = [](uint64_t handle) { return FxHandle_ToGameObject(&handle); };
    ops.release = [](uint64_t handle) {
        if (EffectMonitor* monitor = EffectMonitor::Resolve(handle)) monitor->Release(0.0f);
    };
    return ops;
}

constinit LuaFxOps g_ops = EngineOps();

Slot* Find(LuaFxSlotRef ref) {
    return Slots().Find({ref.slot, ref.generation});
}

void FreeIfDone(LuaFxSlotRef ref, Slot* s) {
    if (s->boxAlive || s->pending != 0) return;
    Slots().Free(ref.slot);
}

bool HandleLive(uint64_t handle) {
    return handle != 0 && g_ops.live != nullptr && g_ops.live(handle);
}

} // namespace

LuaFxSlotRef LuaFxSlots_Take(bool deleteWithCreature) {
    const SlotName name = Slots().Take();
    Slot& s = *Slots().Find(name);
    s.deleteWithCreature = deleteWithCreature;
    s.boxAlive = true;
    return {name.slot, name.generation};
}

void LuaFxSlots_Hold(LuaFxSlotRef ref) {
    if (Slot* s = Find(ref)) ++s->pending;
}

void LuaFxSlots_Drop(LuaFxSlotRef ref) {
    Slot* s = Find(ref);
    if (s == nullptr) return;
    if (s->pending > 0) --s->pending;
    FreeIfDone(ref, s);
}

LuaFxState LuaFxSlots_Get(LuaFxSlotRef ref) {
    const Slot* s = Find(ref);
    if (s == nullptr) return {};
    return {s->handle, s->spawned, s->deleteWithCreature};
}

void LuaFxSlots_SetSpawned(LuaFxSlotRef ref, uint64_t handle) {
    if (Slot* s = Find(ref)) {
        s->handle = handle;
        s->spawned = true; // last, also when nothing was found
    }
}

goGameObject* LuaFxSlots_Effect(LuaFxSlotRef ref) {
    const Slot* s = Find(ref);
    if (s == nullptr || !HandleLive(s->handle) || g_ops.resolve == nullptr) return nullptr;
    return g_ops.resolve(s->handle);
}

bool LuaFxSlots_Live(LuaFxSlotRef ref) {
    const Slot* s = Find(ref);
    return s != nullptr && HandleLive(s->handle);
}

void LuaFxSlots_Remove(LuaFxSlotRef ref) {
    Slot* s = Find(ref);
    if (s == nullptr || !HandleLive(s->handle)) return;
    if (g_ops.release != nullptr) g_ops.release(s->handle);
    s->handle = 0;
}

void LuaFxSlots_Collect(LuaFxSlotRef ref) {
    Slot* s = Find(ref);
    if (s == nullptr) return;
    if (s->deleteWithCreature) LuaFxSlots_Remove(ref);
    s->boxAlive = false;
    FreeIfDone(ref, s);
}

const LuaFxOps& LuaFxSlots_Ops() {
    return g_ops;
}

void LuaFxOps_Set(const LuaFxOps* ops) {
    g_ops = ops != nullptr ? *ops : EngineOps();
}

void FxBox_Clear(LuaFxSlotRef box) {
    if (Slot* s = Find(box)) {
        s->handle = 0;
        s->spawned = false;
        s->deleteWithCreature = false;
    }
}

void* FxHandle_ToScriptObject(const uint64_t* handle) {
    if (handle == nullptr) return nullptr;
    EffectMonitor* monitor = EffectMonitor::Resolve(*handle);
    // A monitor whose end is queued no longer counts as the effect.
    if (monitor == nullptr || monitor->GetHandle() != *handle || monitor->TestFlags(kEMF_End) != 0)
        return nullptr;
    return monitor;
}

goGameObject* FxHandle_ToGameObject(const uint64_t* handle) {
    auto* monitor = static_cast<EffectMonitor*>(FxHandle_ToScriptObject(handle));
    return monitor != nullptr ? monitor->Object() : nullptr;
}

const void* Fx_FindTweak(uint64_t nameHash, wadContext* package) {
    return Wad_FindAsset(nameHash, package, int32_t(kLuaFxTweakAssetType));
}

const void* Fx_FindTweak(const char* name, wadContext* package) {
    return name != nullptr ? Fx_FindTweak(StringHash64NoCase(name), package) : nullptr;
}

uint32_t LuaFx_LiveSlots() {
    return Slots().Live();
}

// ---- the requests ------------------------------------------------------------------------------

goGameObject* LuaFxBoxRequest::Effect() const {
    return LuaFxSlots_Effect(box);
}

void SpawnEffectRequest::Execute(RequestContext* context) {
    (void)context;
    const uint64_t handle = g_ops.spawn != nullptr ? g_ops.spawn(spawn) : 0;
    // A box collected meanwhile: a delete-with-creature effect goes with it, others run on.
    const Slot* s = Find(box);
    if (s != nullptr && !s->boxAlive && s->deleteWithCreature && handle != 0 && g_ops.release != nullptr)
        g_ops.release(handle);
    LuaFxSlots_SetSpawned(box, handle);
    LuaFxSlots_Drop(box);
}

void PlayFxRequest::Execute(RequestContext* context) {
    (void)context;
    goGameObject* object = objectId != 0 ? GameObjectId_Resolve(objectId) : nullptr;
    if (objectId != 0 && object == nullptr) return; // its object went
    wadContext* package = object != nullptr ? goGameObject_GetPackageContext(object) : nullptr;
    const void* tweak = Fx_FindTweak(tweakHash, package);
    if (tweak == nullptr || g_ops.play == nullptr) return; // its package went
    // On an object: played at its origin, owned by its first script object; else at the placement.
    TypedHandle owner = 0;
    if (object != nullptr) TypedHandle_FirstOfObject(&owner, object);
    g_ops.play(object != nullptr ? Mat44_Identity() : placement, owner, tweak, package, nullptr);
}

namespace {

// Writes the effect's three axis rows (w 0), keeping its translation, and publishes them.
void WriteEffectAxes(goGameObject* effect, Vec4 x, Vec4 y, Vec4 z) {
    Mat44& local = effect->transform.local;
    local.r[0] = Vec4_WithW(x, 0.0f);
    local.r[1] = Vec4_WithW(y, 0.0f);
    local.r[2] = Vec4_WithW(z, 0.0f);
    LuaRequest_PublishTransform(effect);
}

// World-space rows into the effect's frame (its node's world matrix), when it has one.
void RowsIntoFrame(goGameObject* effect, Vec4* rows, int count) {
    Mat44 inverse;
    if (!LuaRequest_FrameInverse(effect, &inverse)) return;
    for (int i = 0; i < count; ++i) rows[i] = Mat44_Transform(Vec4_WithW(rows[i], 0.0f), inverse);
}

} // namespace

void SetFXPositionRequest::Execute(RequestContext* context) {
    (void)context;
    if (goGameObject* effect = Effect()) {
        // A world position: under a parent it becomes the parent-relative one.
        Vec4 at = Vec4_Set(position[0], position[1], position[2], 1.0f);
        Mat44 inverse;
        if (LuaRequest_FrameInverse(effect, &inverse)) at = Mat44_Transform(at, inverse);
        effect->transform.local.r[3] = Vec4_WithW(at, 1.0f);
        LuaRequest_PublishTransform(effect);
    }
    LuaFxSlots_Drop(box);
}

Mat44 LuaFx_FacingRotation(const float direction[3]) {
    float d[3] = {direction[0], direction[1], direction[2]};
    Float3_Normalise(d);
    const bool vertical = 1.0f - std::fabs(d[1]) <= 0.001f;
    const float reference[3] = {0.0f, vertical ? 0.0f : 1.0f, vertical ? 1.0f : 0.0f};
    float x[3] = {d[1] * reference[2] - d[2] * reference[1], d[2] * reference[0] - d[0] * reference[2],
                  d[0] * reference[1] - d[1] * reference[0]};
    Float3_Normalise(x);
    const float z[3] = {-d[0], -d[1], -d[2]};
    float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    Float3_Normalise(y);
    Mat44 m = Mat44_Identity();
    m.r[0] = Vec4_Set(x[0], x[1], x[2], 0.0f);
    m.r[1] = Vec4_Set(y[0], y[1], y[2], 0.0f);
    m.r[2] = Vec4_Set(z[0], z[1], z[2], 0.0f);
    return m;
}

void SetFXFacingRequest::Execute(RequestContext* context) {
    (void)context;
    goGameObject* effect = Effect();
    const float d[3] = {direction[0], direction[1], direction[2]};
    // A direction of no length gives no frame: the rotation stays (not a collapsed one).
    if (effect != nullptr && d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > 1e-30f) {
        const Mat44 basis = LuaFx_FacingRotation(d);
        Vec4 rows[2] = {basis.r[0], basis.r[1]};
        RowsIntoFrame(effect, rows, 2);
        WriteEffectAxes(effect, rows[0], rows[1], LuaRequest_Normalize(Vec4_Cross3(rows[0], rows[1])));
    }
    LuaFxSlots_Drop(box);
}

void SetFXOrientationRequest::Execute(RequestContext* context) {
    (void)context;
    if (goGameObject* effect = Effect()) {
        const Mat44 rotation = LuaRequest_EulerRotation(degrees);
        Vec4 rows[3] = {rotation.r[0], rotation.r[1], rotation.r[2]};
        RowsIntoFrame(effect, rows, 3);
        WriteEffectAxes(effect, rows[0], rows[1], rows[2]);
    }
    LuaFxSlots_Drop(box);
}

void FXScriptedPointRequest::Execute(RequestContext* context) {
    (void)context;
    goGameObject* effect = Effect();
    if (effect != nullptr && g_ops.scriptedPoints != nullptr) {
        for (const int32_t type : {kFxClientTypeModel, kFxClientTypeParticle}) {
            goGameObject_ForEachClient(effect, type, kFxKindEmitter, [&](goClient* client) {
                LuaFxScriptedPoints* list = g_ops.scriptedPoints(client);
                if (list == nullptr) return;
                bool reset = false;
                int32_t changed = -1;
                if (mode == 0 && list->Add(point, &reset)) changed = list->count - 1;
                if (mode == 1 && list->Set(index, point)) changed = index;
                if (mode == 2 && list->SetLast(point)) changed = list->count - 1;
                if (changed >= 0 && g_ops.pointChanged != nullptr) g_ops.pointChanged(client, changed, reset);
            });
        }
    }
    LuaFxSlots_Drop(box);
}

void FloatChannelDriverRequest::Execute(RequestContext* context) {
    (void)context;
    if (anmClient* animation = anmClient_OfObject(Effect())) {
        if (mode == 1) {
            animation->ClearTimeSource();
        } else if (goGameObject* from = source != 0 ? GameObjectId_Resolve(source) : nullptr) {
            animation->SetTimeSource(from, channel);
        }
    }
    LuaFxSlots_Drop(box);
}

// ---- scripted points -----------------------------------------------------------------------------

bool LuaFxScriptedPoints::Add(const float point[4], bool* first) {
    *first = count == 0;
    if (count >= kLuaFxScriptedPoints) return false;
    for (int i = 0; i < 4; ++i) points[count][i] = point[i];
    ++count;
    return true;
}

bool LuaFxScriptedPoints::Set(int32_t index, const float point[4]) {
    if (index < 0 || index >= kLuaFxScriptedPoints) {
        tb::DebugPrintf("FX: scripted point %d is outside the %d kept; ignored\n", index,
                        kLuaFxScriptedPoints);
        return false;
    }
    for (int i = 0; i < 4; ++i) points[index][i] = point[i];
    return true;
}

bool LuaFxScriptedPoints::SetLast(const float point[4]) {
    if (count == 0) {
        tb::DebugPrintf("FX: no scripted point to set last; ignored\n");
        return false;
    }
    return Set(count - 1, point);
}
