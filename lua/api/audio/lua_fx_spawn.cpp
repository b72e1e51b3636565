// The engine's effect spawn for "FX.Spawn": the template from the UI package or the level, the
// placement at an object's joint (followed or left there), the monitor, its scale and creator,
// and the creature-bound list for effects that go with their creature. "FX.PlayFx"'s tweaks go
// through the effect player.
#include "lua/api/audio/lua_fx_slots.h"

#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/object/lua_game_object_requests.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "save/monitored_effect_list.h"
#include "script/effects/effect_monitor.h"
#include "script/effects/effect_play.h"
#include "script/script_support.h"

#include <cstring>

namespace {

constexpr int kSubObjectShift = 38;
constexpr uint64_t kSubObjectKindMask = 0x3F;

goGameObject* WholeObject(uint64_t id) {
    if ((id & 1u) == 0 || ((id >> kSubObjectShift) & kSubObjectKindMask) != 0) return nullptr;
    return GameObjectId_Resolve(id);
}

} // namespace

LuaFxPackageKey LuaFx_PackageKeyOf(const wadContext* package) {
    LuaFxPackageKey key;
    if (package == nullptr) return key;
    key.wadId = package->wadId;
    const char* name = package->ChunkName();
    if (key.wadId < 0 && name != nullptr && std::strlen(name) >= 4)
        key.nameHash = StringHash64NoCase(name + 4);
    return key;
}

wadContext* LuaFx_PackageOfKey(const LuaFxPackageKey& key) {
    wadServer* server = wadServer_Get();
    if (server == nullptr) return nullptr;
    if (key.wadId >= 0) return server->FindContextById(key.wadId, true);
    return key.nameHash != 0 ? server->FindContextByNameHash(key.nameHash) : nullptr;
}

const svrClientParm* LuaFx_FindTemplate(uint64_t key, bool ui, wadContext* level, wadContext** package) {
    wadContext* in = level;
    if (ui) {
        wadServer* server = wadServer_Get();
        in = server != nullptr ? server->FindContextByName("WAD_R_UI") : nullptr;
    }
    *package = in;
    return in != nullptr ? static_cast<const svrClientParm*>(wadContext::LookupByHash(in, key)) : nullptr;
}

uint64_t LuaFx_EngineSpawn(const LuaFxSpawn& spawn) {
    const LuaFxOps& ops = LuaFxSlots_Ops();
    wadContext* package = nullptr;
    const svrClientParm* templateRecord =
        ops.findTemplate != nullptr
            ? ops.findTemplate(spawn.templateKey, spawn.isUI, LuaFx_PackageOfKey(spawn.level), &package)
            : nullptr;
    if (templateRecord == nullptr) return 0;
    // The template's package is current while it is made; the scope puts the previous one back.
    ScriptContextScope current(svrGetServer(kSvrWadServerId), package);
    EffectSpawnDesc desc;
    desc.templateRecord = templateRecord;
    // A UI effect runs on through the switch pause, in the UI's particles context.
    desc.flags = (spawn.autoDelete ? 0u : kEMF_KeepAlive) | (spawn.isUI ? kEMF_PauseContext : 0u);
    goGameObject* attach = spawn.attachTo != 0 ? WholeObject(spawn.attachTo) : nullptr;
    Mat44 at = Mat44_Identity();
    int32_t joint = -1;
    // No skeleton, or no such joint: nothing is spawned.
    if (!Go_GetJointTransform(attach, spawn.joint, &at, &joint)) return 0;
    if (spawn.follow && attach != nullptr) {
        desc.transform.node.AttachToObject(attach, joint < 0 ? uint16_t(0xFFFF) : uint16_t(joint));
        desc.transform.local = Mat44_Identity();
        desc.transform.node.Touch();
    } else {
        desc.transform.local = at;
    }
    EffectMonitor* monitor = SpawnEffectMonitor(&desc, false);
    if (monitor == nullptr) return 0;
    if (goGameObject* effect = monitor->Object()) {
        Mat44& local = effect->transform.local;
        for (int i = 0; i < 3; ++i) local.r[i] = Vec4_Scale(local.r[i], spawn.scale);
        LuaRequest_PublishTransform(effect);
    }
    EffectMonitor_SetCreator(monitor, spawn.creator != 0 ? WholeObject(spawn.creator) : nullptr);
    const uint64_t handle = monitor->GetHandle();
    const EffectPlayServices& play = EffectPlay();
    if (spawn.deleteWithCreature && attach != nullptr && play.creatureOf != nullptr &&
        play.creatureOf(attach) != nullptr) {
        MonitoredEffectList_Add(GameObjectId_Of(attach), handle); // a full list releases its oldest first
        monitor->SetFlags(kEMF_Monitored);
    }
    return handle;
}

void LuaFx_EnginePlay(const Mat44& transform, uint64_t owner, const void* tweak, wadContext* package,
                      const float* colour) {
    if (tweak == nullptr) return;
    // A one-shot: nothing keeps the handle, so the effect lives as its record and monitor say.
    fxPlayHandle handle{};
    handle.target = owner;
    fxPlayHandle::Play(&handle, transform, static_cast<const PlayFX*>(tweak), package, colour);
}
