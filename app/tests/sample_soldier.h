// A soldier on one of the sample level's pooled "goProp" objects, built from the level's
// "CRT_Prop" creature record: what the creature checks of the shared run "level" stand on. The
// prop is free (deactivated), so moving it moves nothing that others watch; Destroy gives the
// object back its controller, flags and placement.
//
//   apptest::PropSoldier prop;
//   if (prop.Build(/*wantsMotionRecord=*/true)) { prop.Activate(); ... prop.soldier ...; prop.Destroy(); }
#pragma once

#include "app/boot/boot_packages.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "core/memory/pooled_list.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "lua/api/ui/lua_ui.h"
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/lua_api.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "script/script_node.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace apptest {

/// The level's sentinel: the first AI creature with an object (the sample has one).
/// Ends a behaviour client a check made (deactivated, then destroyed at once) and clears it.
inline void EndBehaviourClient(bhvrClient*& client) {
    if (client != nullptr) {
        bhvrServer* server = bhvrServer_Get();
        svrImmediateScope immediate;
        (void)server->Deactivate(client);
        (void)server->Destroy(client);
    }
    client = nullptr;
}

/// Deactivates an object a check switched on, at once, through its own server.
inline void DeactivateNow(goGameObject* object) {
    svrImmediateScope immediate;
    if (svrServerBase* server = svrGetServer(object->ServerId())) (void)server->Deactivate(object);
}

inline goSoldier* LevelSentinel() {
    goAI* all[16];
    const int32_t n = goAI::CollectAll(all, 16);
    for (int32_t i = 0; i < n; ++i)
        if (all[i]->creature != nullptr && all[i]->creature->gameObject != nullptr) return all[i]->creature;
    return nullptr;
}

/// The AI creature nearest the sentinel's spawn place (x -11, z 6), within `reach` metres of it.
inline goSoldier* SentinelNearItsSpawn(float reach = 3.0f) {
    goAI* all[16];
    const int32_t n = goAI::CollectAll(all, 16);
    goSoldier* nearest = nullptr;
    float best = reach * reach;
    for (int32_t i = 0; i < n; ++i) {
        goSoldier* creature = all[i]->creature;
        if (creature == nullptr || creature->gameObject == nullptr) continue;
        Vec4 at = Vec4_Zero();
        creature->GetWorldPosition(&at);
        const float dx = Vec4_GetX(at) + 11.0f, dz = Vec4_GetZ(at) - 6.0f;
        if (dx * dx + dz * dz < best) best = dx * dx + dz * dz, nearest = creature;
    }
    return nearest;
}

/// The AI whose creature stands within 2 m of (x, z) on the ground plane, else null: a creature
/// a check pushed through the spawn ring at that place.
inline goAI* SampleAIAt(float x, float z) {
    goAI* all[16];
    const int32_t n = goAI::CollectAll(all, 16);
    for (int32_t i = 0; i < n; ++i) {
        goSoldier* creature = all[i]->creature;
        if (creature == nullptr || creature->gameObject == nullptr) continue;
        Vec4 at = Vec4_Zero();
        creature->GetWorldPosition(&at);
        const float dx = Vec4_GetX(at) - x, dz = Vec4_GetZ(at) - z;
        if (dx * dx + dz * dz < 4.0f) return all[i];
    }
    return nullptr;
}

/// The sample level's package once it is loaded, else null.
inline wadContext* SampleLevel() {
    wadServer* wads = wadServer_Get();
    wadContext* level = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    return level != nullptr && level->wadId >= 0 ? level : nullptr;
}

/// The sample level's script graph "MOV_SampleScriptGraph", or null while the level has none.
inline const ActionContainer* SampleScriptGraph() {
    wadServer* wads = wadServer_Get();
    wadContext* level = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    return level != nullptr ? static_cast<const ActionContainer*>(Wad_FindAssetByName(
                                  "MOV_SampleScriptGraph", level, kAssetKindActionContainer))
                            : nullptr;
}

/// The Lua state of the sample level's script, or null before it runs.
inline lua_State* SampleLevelLuaState() {
    wadContext* package = SampleLevel();
    LuaLevelClient* level = package != nullptr ? LuaLevelClientOf(package) : nullptr;
    return level != nullptr ? level->state : nullptr;
}

/// A list global of the level's script (a table of strings) emptied.
inline void ClearSampleLevelList(const char* name) {
    lua_State* L = SampleLevelLuaState();
    if (L == nullptr) return;
    lua_newtable(L);
    lua_setglobal(L, name);
}

/// The strings of a list global of the level's script, a line each, into `out` (cut to its size);
/// empty when there is no level state or no table.
inline void ReadSampleLevelList(const char* name, char* out, size_t size) {
    out[0] = '\0';
    lua_State* L = SampleLevelLuaState();
    if (L == nullptr) return;
    lua_getglobal(L, name);
    if (lua_istable(L, -1)) {
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            if (!lua_isstring(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            const size_t used = std::strlen(out);
            std::snprintf(out + used, size - used, "%s\n", lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

/// A boolean global of the level's script: 1 or 0, and -1 when it is missing or not a boolean.
inline int SampleLevelBoolean(lua_State* L, const char* name) {
    lua_getglobal(L, name);
    const int value = lua_isboolean(L, -1) ? (lua_toboolean(L, -1) != 0 ? 1 : 0) : -1;
    lua_pop(L, 1);
    return value;
}

/// What the sample's UI script counted of an event in its `heard` table (0 when never), -1
/// when there is no UI script or no table.
inline int UiScriptHeard(const char* name) {
    lua_State* L = LuaUI_State();
    if (L == nullptr) return -1;
    lua_getglobal(L, "heard");
    int count = -1;
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, name);
        count = lua_isnumber(L, -1) ? static_cast<int>(lua_tointeger(L, -1)) : 0;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return count;
}

// A value of an object's script environment (its sub-object table) as text, numbers as text;
// "" when the object has no script or the value is missing.
inline std::string SubObjectScriptValue(goGameObject* object, const char* name) {
    LuaSubObjectClient* sub = object != nullptr ? LuaSubObjectClientOf(object) : nullptr;
    LuaLevelClient* level = sub != nullptr ? sub->Level() : nullptr;
    lua_State* L = level != nullptr ? level->state : nullptr;
    if (L == nullptr) return "";
    const int top = lua_gettop(L);
    std::string out;
    lua_getfield(L, LUA_REGISTRYINDEX, kLuaSubObjectsKey);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, sub);
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) lua_getfield(L, -1, name);
    }
    if (lua_isstring(L, -1)) out = lua_tostring(L, -1);
    lua_settop(L, top);
    return out;
}

/// The newest free object of the level's "goProp" pool.
inline goGameObject* SampleFreeProp(wadContext* level) {
    const goSpawnPool* pool = goSpawnPool_FindByName("goProp", level);
    if (pool == nullptr || pool->objects == nullptr) return nullptr;
    const PooledListNode* node = PooledList::First(pool->objects);
    return node != pool->objects ? static_cast<goGameObject*>(node->value) : nullptr;
}

/// The oldest free object of the level's "goProp" pool (the other one of its two while both are
/// free): a part that takes it does not meet the parts on the newest.
inline goGameObject* SampleOldestFreeProp(wadContext* level) {
    const goSpawnPool* pool = goSpawnPool_FindByName("goProp", level);
    if (pool == nullptr || pool->objects == nullptr) return nullptr;
    const PooledListNode* node = pool->objects->prev;
    return node != pool->objects ? static_cast<goGameObject*>(node->value) : nullptr;
}

/// Up to `most` free objects of the level's "goProp" pool, newest first, into `out`: how many.
inline int32_t SampleFreeProps(wadContext* level, goGameObject** out, int32_t most) {
    const goSpawnPool* pool = goSpawnPool_FindByName("goProp", level);
    if (pool == nullptr || pool->objects == nullptr) return 0;
    int32_t n = 0;
    for (const PooledListNode* node = PooledList::First(pool->objects); node != pool->objects && n < most;
         node = node->next)
        out[n++] = static_cast<goGameObject*>(node->value);
    return n;
}

struct PropSoldier {
    const dc::tCreature* data = nullptr; // "CRT_Prop" (type 850) in the level's package
    goGameObject* prop = nullptr;
    goSoldier* soldier = nullptr;
    Mat44 start = Mat44_Identity(); // the prop's world matrix before
    bool unbound = false;           // after Destroy: the soldier had unbound the object
    bool unmarked = false;          // and cleared its soldier flag

    /// Finds the record and a prop (the newest free, or the oldest) and builds the soldier on it;
    /// false (nothing built) when either is missing.
    bool Build(bool wantsMotionRecord, bool oldestProp = false) {
        wadContext* level = SampleLevel();
        if (level == nullptr) return false;
        return BuildOn(oldestProp ? SampleOldestFreeProp(level) : SampleFreeProp(level), wantsMotionRecord);
    }

    /// The same on a given free prop of the level.
    bool BuildOn(goGameObject* object, bool wantsMotionRecord) {
        wadContext* level = SampleLevel();
        if (level == nullptr) return false;
        data = static_cast<const dc::tCreature*>(
            BootPackages_FindAsset(level, "CRT_Prop", 850, sizeof(dc::tCreature)));
        prop = object;
        if (data == nullptr || data->Soldier == nullptr || prop == nullptr) return false;
        controller_ = prop->controller;
        flags_ = prop->flags;
        local_ = prop->transform.local;
        prop->transform.GetWorldMatrix(&start);
        soldier = new (block_) goSoldier(prop, data, wantsMotionRecord);
        return true;
    }

    /// Stands the built soldier at the object's world matrix (its spawn place) and answers where
    /// the sample's prop award lands from there: the award's offset (1, 0, 2) through that matrix.
    Vec4 StandAt(goGameObject* object) {
        Mat44 at;
        object->transform.GetWorldMatrix(&at);
        soldier->SetSpawnTransform(at, false);
        soldier->ResetToSpawn();
        return Vec4_Add(Vec4_Add(at.r[3], at.r[0]), Vec4_Scale(at.r[2], 2.0f));
    }

    /// The stand-in victim of an award at the object: built on the oldest of at least two free
    /// props (the award takes the newest) and stood there, with where the prop award lands;
    /// false (nothing built) without the object, the pool or two free props.
    bool BuildAsVictimAt(goGameObject* object, const goSpawnPool* props, float awardLands[3]) {
        if (object == nullptr || props == nullptr || props->free < 2 || !Build(false, /*oldestProp=*/true))
            return false;
        const Vec4 lands = StandAt(object);
        awardLands[0] = Vec4_GetX(lands);
        awardLands[1] = Vec4_GetY(lands);
        awardLands[2] = Vec4_GetZ(lands);
        return true;
    }

    /// The creature set-up's first steps on the built soldier: at its spawn place with full
    /// meters, then its handle, then its death record under it.
    void ReadyAtSpawn() {
        soldier->SetSpawnTransform(start, false);
        soldier->ResetToSpawn();
        goCreature::ResetMeters(soldier->meters);
        soldier->LoadBanterFacts(0);
        soldier->InitDeathRecord(nullptr);
    }

    /// A move system in the prop's package, as the creature set-up gives one, bound to the
    /// soldier's move data; the soldier's teardown frees it. False when the pool has none.
    bool GiveMoveSystem() {
        if (soldier->moveSystem == nullptr)
            soldier->moveSystem = new (goGameObject_GetPackageContext(prop)) ms::MoveSystemMutable(soldier);
        soldier->currentMoveSystem = soldier->moveSystem;
        if (soldier->moveSystem != nullptr) soldier->moveSystem->Reset();
        return soldier->moveSystem != nullptr;
    }

    /// The prop activated through its server, at once: whether it is active. Destroy deactivates
    /// it again.
    bool Activate() {
        svrImmediateScope immediate;
        svrServerBase* server = svrGetServer(prop->ServerId());
        activated_ = server != nullptr && server->Activate(prop) && prop->IsActive();
        return activated_;
    }

    /// The prop deactivated if Activate took; the soldier destroyed in place; the prop's
    /// controller, flags and local matrix put back.
    void Destroy() {
        if (activated_ && prop != nullptr) {
            svrImmediateScope immediate;
            if (svrServerBase* server = svrGetServer(prop->ServerId())) server->Deactivate(prop);
        }
        activated_ = false;
        if (soldier != nullptr) goBody_Destroy(soldier, kGoDestroyInPlace);
        soldier = nullptr;
        if (prop == nullptr) return;
        unbound = prop->controller == nullptr;
        unmarked = (prop->flags & kGoFlagSoldier) == 0;
        prop->controller = controller_;
        prop->flags = flags_;
        prop->transform.local = local_;
        TransformGeneration_Advance();
        prop->transform.node.MarkChanged();
        prop = nullptr;
    }

private:
    alignas(goSoldier) unsigned char block_[sizeof(goSoldier)];
    goGameObjectController* controller_ = nullptr;
    uint32_t flags_ = 0;
    Mat44 local_ = Mat44_Identity();
    bool activated_ = false;
};

/// A soldier made on a level object itself (the script-node checks' "GO_Shrine"), with a
/// stand-in move system and controller the check's script access answers, and the id it names
/// the object by; the object gets its controller, flags and placement back at the end.
struct ShrineSoldier {
    ShrineSoldier(goGameObject* object, const dc::tCreature* data)
        : shrine(object), savedController(object->controller), savedFlags(object->flags),
          savedLocal(object->transform.local) {
        soldier = new (block) goSoldier(object, data, false);
        system = new (systemBlock) ms::MoveSystem(soldier);
    }
    ~ShrineSoldier() {
        system->~MoveSystem();
        goBody_Destroy(soldier, kGoDestroyInPlace);
        shrine->controller = savedController;
        shrine->flags = savedFlags;
        shrine->transform.local = savedLocal;
        TransformGeneration_Advance();
        shrine->transform.node.MarkChanged();
    }
    ShrineSoldier(const ShrineSoldier&) = delete;
    ShrineSoldier& operator=(const ShrineSoldier&) = delete;

    goGameObject* shrine;
    goSoldier* soldier = nullptr;
    ms::MoveSystem* system = nullptr;
    goCreatureController controller;
    uint64_t objectId = 0;
    goGameObjectController* savedController;
    uint32_t savedFlags;
    Mat44 savedLocal;
    alignas(goSoldier) unsigned char block[sizeof(goSoldier)];
    alignas(ms::MoveSystem) unsigned char systemBlock[sizeof(ms::MoveSystem)];
};

/// Script nodes spawned on a shrine soldier: while installed, the script creature access answers
/// for it (its stand-in controller and move system, the given script context) and the game's access
/// for every other creature. One at a time; Uninstall gives the game's access back.
struct ShrineNodeAccess {
    static void Install(ShrineSoldier* shrineBody, svrContextBase* shrineContext) {
        body = shrineBody;
        context = shrineContext;
        engine = ScriptCreatures();
        ScriptCreatureAccess a{};
        a.resolve = [](uint64_t id) { return id == body->objectId ? body->soldier : engine.resolve(id); };
        a.controller = [](goSoldier* s) {
            return s == body->soldier ? &body->controller : engine.controller(s);
        };
        a.moveSystem = [](goSoldier* s) { return s == body->soldier ? body->system : engine.moveSystem(s); };
        a.scriptContext = [](goSoldier* s) { return s == body->soldier ? context : engine.scriptContext(s); };
        a.objectIdOfSystem = [](ms::MoveSystem* system) {
            return system == body->system ? body->objectId : engine.objectIdOfSystem(system);
        };
        ScriptCreatures_Install(&a);
    }
    static void Uninstall() {
        if (body == nullptr) return;
        ScriptCreatures_Install(&engine);
        body = nullptr;
        context = nullptr;
    }

    static inline ShrineSoldier* body = nullptr;
    static inline svrContextBase* context = nullptr;
    static inline ScriptCreatureAccess engine{};
};

} // namespace apptest
