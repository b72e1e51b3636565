#include "lua/api/audio/lua_fx_slots.h"

#include "core/math/geometry.h"

#include "core/system/debug_output.h"
#include "framework/containers/generation_slots.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"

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

constinit LuaFxOps g_ops{};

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
    g_ops = ops != nullptr ? *ops : LuaFxOps{};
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
    goGameObject* target = objectId != 0 ? GameObjectId_Resolve(objectId) : object;
    if (objectId != 0 && target == nullptr) return; // its object went
    if (g_ops.play != nullptr) g_ops.play(placement, target, tweak);
}

void SetFXPositionRequest::Execute(RequestContext* context) {
    (void)context;
    if (goGameObject* effect = Effect(); effect != nullptr && g_ops.setPosition != nullptr)
        g_ops.setPosition(effect, position);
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
    if (goGameObject* effect = Effect(); effect != nullptr && g_ops.setRotation != nullptr)
        g_ops.setRotation(effect, LuaFx_FacingRotation(direction));
    LuaFxSlots_Drop(box);
}

void SetFXOrientationRequest::Execute(RequestContext* context) {
    (void)context;
    if (goGameObject* effect = Effect(); effect != nullptr && g_ops.setEulerDegrees != nullptr)
        g_ops.setEulerDegrees(effect, degrees[0], degrees[1], degrees[2]);
    LuaFxSlots_Drop(box);
}

void FXScriptedPointRequest::Execute(RequestContext* context) {
    (void)context;
    if (goGameObject* effect = Effect(); effect != nullptr && g_ops.scriptedPoint != nullptr)
        g_ops.scriptedPoint(effect, point, index, mode);
    LuaFxSlots_Drop(box);
}

void FloatChannelDriverRequest::Execute(RequestContext* context) {
    (void)context;
    if (goGameObject* effect = Effect(); effect != nullptr && g_ops.floatChannelDriver != nullptr)
        g_ops.floatChannelDriver(effect, mode, source, channel);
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
    if (index < 0 || index >= count) {
        tb::DebugPrintf("FX: scripted point %d is not among the %d stored; ignored\n", index, count);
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
