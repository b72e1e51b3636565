#include "app/services/world/world_api_services.h"

#include "app/services/presentation/camera_services.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameplay/pickups/prop_types.h"
#include "lua/api/object/lua_hierarchy_requests.h"
#include "lua/api/object/lua_spawn_requests.h"
#include "lua/api/world/axe_embed.h"
#include "lua/api/world/prop_pool.h"
#include "lua/api/world/spawn_queue.h"
#include "resources/wad_lookup.h"

namespace {

// The pool's records keep pointers to their templates: a fixed table, one entry per prop type.
constexpr int32_t kPropTemplateEntries = 64;
PropTemplate g_propTemplates[kPropTemplateEntries];
int32_t g_propTemplateCount = 0;

// A prop template is the tuning's prop type: its spawn object names the template record whose
// spawn pool the prop comes from, found from the package current for the spawn (the client is
// taken anew each time, as packages come and go); its cull distance is the release distance and
// its handle distances and angle the attach reach.
const PropTemplate* FindPropTemplate(uint64_t hash) {
    const dc::tPropType* type = GlobalGameData::FindPropType(hash);
    if (type == nullptr) return nullptr;
    PropTemplate* entry = nullptr;
    for (int32_t i = 0; i < g_propTemplateCount && entry == nullptr; ++i)
        if (g_propTemplates[i].key == hash) entry = &g_propTemplates[i];
    if (entry == nullptr) {
        if (g_propTemplateCount >= kPropTemplateEntries) {
            tb::DebugPrintf("PropPool: more than %d prop types spawned; %016llx is not\n",
                            kPropTemplateEntries, static_cast<unsigned long long>(hash));
            return nullptr;
        }
        entry = &g_propTemplates[g_propTemplateCount++];
    }
    *entry = PropTemplate{hash,
                          static_cast<const svrClientParm*>(wadLookupByHash(type->PropSpawnGOName)),
                          nullptr,
                          type->CullDistance,
                          type->MaxHandleDistanceXZ,
                          type->MaxHandleDistanceY,
                          type->MaxHandleAngle,
                          uint8_t(type->HandleJointRootName != 0 ? 1 : 0),
                          uint8_t(type->MaxHandleAngle > 0.0f ? 1 : 0)};
    return entry;
}

bool HeroPosition(Vec4* position) {
    const goSoldier* hero = g_player != nullptr ? g_player->creature : nullptr;
    if (hero == nullptr) return false;
    hero->GetWorldPosition(position);
    return true;
}

} // namespace

void WorldApiServices_FrameStep() {
    SpawnQueue_Get()->Update();
    goProp_Update(goProp_GetPool());
    AxeEmbedRecord_RestorePending();
}

void WorldApiServices_Install() {
    // The camera output the recycle distances are measured from: the game camera's position.
    SpawnQueue_Get()->world.cameraPosition = [](Vec4* position) {
        float at[4];
        if (!CameraServices_CameraPosition(at)) return false;
        *position = Vec4_Set(at[0], at[1], at[2], 1.0f);
        return true;
    };
    PropPool* props = goProp_GetPool();
    props->world.findTemplate = &FindPropTemplate;
    props->world.heroPosition = &HeroPosition;

    LuaSpawnServices spawn = LuaSpawnServices_Get();
    spawn.appendSpawn = [](const SpawnRecord& record) { return SpawnQueue_Get()->Append(record); };
    spawn.spawnProp = [](uint64_t nameHash, Vec4 position, bool flag, wadContext* level) {
        (void)goProp_SpawnInPackage(goProp_GetPool(), nameHash, position, flag, level);
    };
    LuaSpawnServices_Set(&spawn);

    LuaGameObjectLifeServices life = LuaGameObjectLifeServices_Get();
    life.spawnQueueMarkDestroyed = [](goGameObject* object) {
        return SpawnQueue_Get()->MarkDestroyed(object) >= 0;
    };
    life.spawnRequester = [](uint64_t spawnedId) -> uint64_t {
        goGameObject* spawner = SpawnQueue_Get()->FindSpawner(GameObjectId_Resolve(spawnedId));
        return spawner != nullptr ? GameObjectId_Of(spawner) : 0;
    };
    LuaGameObjectLifeServices_Set(&life);

    goObjectSeamHooks hooks = goObjectSeams_Installed();
    hooks.spawnQueueDestroyed = [](goGameObject* object) { (void)SpawnQueue_Get()->MarkDestroyed(object); };
    goObjectSeams_Install(&hooks);
}
