#include "app/services/world/world_api_services.h"

#include "app/services/presentation/camera_services.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "lua/api/object/lua_hierarchy_requests.h"
#include "lua/api/object/lua_spawn_requests.h"
#include "lua/api/world/axe_embed.h"
#include "lua/api/world/prop_pool.h"
#include "lua/api/world/spawn_queue.h"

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
    (void)goProp_GetPool();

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
