#include "app/services/world/encounter_services.h"

#include "app/seams.h"
#include "app/services/creatures/target_query_services.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/ai/encounter/encounter_manager.h"
#include "gameplay/ai/encounter/theater_grid.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/api/ai/lua_ai_util_jobs.h"
#include "lua/api/creature/lua_creature.h"
#include "nav/wyp_nav_query.h"
#include "nav/wyp_nav_world.h"
#include "resources/wad_context.h"

#include <recastnavigation/DetourNavMeshQuery.h>

#include <memory>

namespace {

bool ResolveCreature(uint64_t id, EncounterCreatureInfo* out, void*) {
    goGameObject* object = GameObjectId_ResolveWhole(id);
    if (object == nullptr) return false;
    out->alive = true;
    out->name = object->GetName();
    goCreatureController* controller = goCreatureController_OfObject(object);
    out->isAI = controller != nullptr && controller->AsAI() != nullptr;
    return true;
}

int32_t LevelId(const void* level, void*) {
    return static_cast<const wadContext*>(level)->wadId;
}

constexpr EncounterWorld kWorld = [] {
    EncounterWorld world{};
    world.resolveCreature = &ResolveCreature;
    world.levelId = &LevelId;
    return world;
}();

// The AIs' theater records, given on an AI's first ask and kept while it lives.
constexpr int32_t kTheaterRecords = 16;
struct TheaterRecords {
    uint64_t owner[kTheaterRecords] = {};
    TheaterOfOperationsData data[kTheaterRecords];
};
std::unique_ptr<TheaterRecords> g_theater;
const tTheaterOfOperationsParameters kDefaultTheaterTweak{};

TheaterOfOperationsData* TheaterData(goAI* ai) {
    const uint64_t id = LuaAI_ObjectId(ai);
    if (g_theater == nullptr || id == 0) return nullptr;
    int32_t free = -1;
    for (int32_t i = 0; i < kTheaterRecords; ++i) {
        if (g_theater->owner[i] == id) return &g_theater->data[i];
        // A record whose AI is gone is free again.
        if (free < 0 && (g_theater->owner[i] == 0 || AIRequest_ResolveAI(g_theater->owner[i]) == nullptr)) free = i;
    }
    if (free < 0) return nullptr;
    g_theater->owner[free] = id;
    TheaterOfOperationsData_Init(&g_theater->data[free]);
    return &g_theater->data[free];
}

const tTheaterOfOperationsParameters* TheaterTweak(goAI*, const char*) {
    Seam(eSeam::kEncounterServices_TheaterTweaks);
    return &kDefaultTheaterTweak;
}

constexpr LuaAIUtilJobServices kJobServices = [] {
    LuaAIUtilJobServices services{};
    services.theaterData = &TheaterData;
    services.theaterTweak = &TheaterTweak;
    return services;
}();

void Snapshot(goSoldier* soldier, TheaterCreature* out) {
    *out = TheaterCreature{};
    out->handle = GameObjectId_Of(soldier->gameObject);
    Vec4 at = Vec4_Zero();
    soldier->GetWorldPosition(&at);
    out->position[0] = Vec4_GetX(at);
    out->position[1] = Vec4_GetY(at);
    out->position[2] = Vec4_GetZ(at);
    out->axes[0][0] = out->axes[1][1] = out->axes[2][2] = 1.0f;
    out->health = soldier->GetHealth();
    out->hasBrain = soldier->brain != nullptr;
}

TheaterNavPoint NearestOnStaticMesh(const float p[3], void*) {
    NavMeshLocation at;
    wypNav_FindNearestPoint(&at, Vec4_Set(p[0], p[1], p[2], 1.0f));
    TheaterNavPoint out{};
    out.found = at.polygon != 0 && at.graph == nullptr;
    out.point[0] = at.x;
    out.point[1] = at.y;
    out.point[2] = at.z;
    out.polygon = at.polygon;
    out.mesh = wypNavWorld::Get().staticMesh.mesh;
    return out;
}

} // namespace

void EncounterServices_Start() {
    EncounterSystem_Init();
    EncounterManager_SetWorld(&kWorld);
    Seam(eSeam::kEncounterServices_World);
    Seam(eSeam::kEncounterServices_FollowPointClouds);
    g_theater = std::make_unique<TheaterRecords>();
    LuaAIUtilJobServices_Set(&kJobServices);
    TargetQueryServices_Install(true);
}

void EncounterServices_Stop() {
    LuaAIUtilJobServices_Set(nullptr);
    TargetQueryServices_Install(false);
    g_theater.reset();
    EncounterManager_SetWorld(nullptr);
    EncounterSystem_Shutdown();
}

int32_t EncounterServices_RunTheaterRequests() {
    if (g_theater == nullptr) return 0;
    // The frame's creatures as the jobs read them: the hero, the asking AI and its target.
    goPlayer* player = goPlayer_Current();
    goSoldier* hero = player != nullptr ? player->creature : nullptr;
    static dtQueryFilter filter;
    filter.setIncludeFlags(0xFFFF);
    int32_t served = 0;
    for (int32_t i = 0; i < kTheaterRecords; ++i) {
        TheaterOfOperationsData& data = g_theater->data[i];
        if (g_theater->owner[i] == 0 || data.params == nullptr) continue;
        TheaterCreature creatures[3];
        int32_t count = 0;
        goSoldier* self = LuaCreature_SoldierOfId(data.self);
        goSoldier* target = data.target != 0 ? LuaCreature_SoldierOfId(data.target) : nullptr;
        for (goSoldier* soldier : {hero, self, target}) {
            if (soldier == nullptr || soldier->gameObject == nullptr) continue;
            bool seen = false;
            for (int32_t k = 0; k < count; ++k) seen |= creatures[k].handle == GameObjectId_Of(soldier->gameObject);
            if (!seen) Snapshot(soldier, &creatures[count++]);
        }
        TheaterJobWorld world{};
        world.creatures = creatures;
        world.creatureCount = count;
        world.nearestPoint = &NearestOnStaticMesh;
        world.walkFilter = &filter;
        TheaterOfOperations_Run(world, &data);
        ++served;
    }
    return served;
}
