/*
 * Supplies the callbacks through which the economy code reads creatures, quests and levels and
 * puts loot into the world. Those that read a creature themselves answer a null one with false,
 * null or 0, and results passed back through pointers are written only on success. New objects
 * come about in two ways: LootSpawnProp asks the prop pool directly, while LootQueueSpawn turns a
 * loot record into a request on the spawn queue. The callbacks keep no state of their own.
 */
#include "app/services/world/economy_loot_world.h"

#include "app/flow/game_flow.h"
#include "app/seams.h"
#include "app/streaming/wad_stream.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameobjects/creatures/creature_loot_flags.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/health/creature_death.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/economy/economy_host.h"
#include "gameplay/economy/loot.h"
#include "gameplay/flags/flag_registry.h"
#include "gameplay/quests/quest_manager.h"
#include "lua/api/object/lua_spawn_requests.h"
#include "lua/api/world/prop_pool.h"
#include "lua/api/world/spawn_queue.h"
#include "nav/wyp_nav_query.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <cstdio>
#include <cstring>

namespace {

// Copies the matrix row by row, so the position ends up in elements 12 to 14.
bool LootWorldMatrix(goSoldier* creature, float matrix[16]) {
    if (creature == nullptr) return false;
    Mat44 m;
    creature->GetWorldMatrix(&m);
    for (int row = 0; row < 4; ++row) {
        matrix[row * 4 + 0] = Vec4_GetX(m.r[row]);
        matrix[row * 4 + 1] = Vec4_GetY(m.r[row]);
        matrix[row * 4 + 2] = Vec4_GetZ(m.r[row]);
        matrix[row * 4 + 3] = Vec4_GetW(m.r[row]);
    }
    return true;
}

// Into the level of the package that holds the victim's object.
bool LootSpawnProp(goSoldier* creature, uint64_t name, const float position[3]) {
    // Without a creature or its object the package stays null, and the spawn is still tried.
    wadContext* package = creature != nullptr && creature->gameObject != nullptr
                              ? goGameObject_GetPackageContext(creature->gameObject)
                              : nullptr;
    const Vec4 at = Vec4_Set(position[0], position[1], position[2], 1.0f);
    return goProp_SpawnInPackage(goProp_GetPool(), name, at, false, package) != nullptr;
}

bool LootDeathFirstFlag(goSoldier* creature) {
    // A creature without a death record counts as one whose kill has not been reported.
    const CreatureDeath* death = creature != nullptr ? CreatureDeath_Of(creature) : nullptr;
    return death != nullptr && (death->flags & kDeathFlagKillReported) != 0;
}

const char* LootObjectName(goSoldier* creature) {
    return creature != nullptr && creature->gameObject != nullptr ? creature->gameObject->GetName() : nullptr;
}

bool LootMeterFraction(goSoldier* creature, uint64_t meter, float* fraction) {
    ms::CreatureMeter* found = creature != nullptr ? creature->FindDefinedMeter(meter) : nullptr;
    if (found == nullptr) return false;
    const float max = found->GetMax();
    // Written this way round so that a NaN maximum is refused along with 0 and negative ones. A
    // value of 30 with a maximum of 120 gives 0.25; the result is not clamped, so a value above
    // the maximum gives more than 1.
    if (!(max > 0.0f)) return false;
    *fraction = found->value / max;
    return true;
}

// The hero's character record names its wallet; another creature's is its definition's combat
// identity, the id the moves' searches and filters compare too.
uint64_t LootCharacterId(goSoldier* creature) {
    if (creature == nullptr) return 0;
    const EconomyHost& host = EconomyHost_Get();
    // The player is recognised by comparing pointers, so the host's player callback must be set
    // for the wallet's id to come out. A player without a character id callback gets 0 and does
    // not fall through to the data tag.
    if (host.player != nullptr && creature == host.player())
        return host.playerCharacterId != nullptr ? host.playerCharacterId() : 0;
    return creature->GetCreatureDataTag();
}

uint64_t LootFlags(goSoldier* creature) {
    return CreatureLootFlags_Get(creature);
}

// The level the game flow started the player in, while it is loaded. The player's moves into
// other levels (the location's zone reports) are not followed yet.
const char* LootCurrentLevelPackage() {
    Seam(eSeam::kEconomy_LootWorld);
    const GameFlowState& flow = GameFlow_State();
    if (flow.levelStarted == 0) return nullptr;
    // Goes from the start level's name to its loaded context and back to a name, so the answer is
    // null when that level is not loaded.
    const wadContext* level = WadStream_FindLoadedLevelContext(flow.startLevelName);
    return level != nullptr ? WadStream_LevelNameOfContext(level) : nullptr;
}

bool LootQuestProgress(uint64_t quest, float* progress) {
    int32_t value = 0, goal = 0;
    // Progress is the raw count and not a share of the goal: 3 of 10 comes back as 3.0. The goal
    // is fetched only because the call returns both.
    if (!QuestManager::Instance().GetProgressAndGoal(quest, &value, &goal)) return false;
    *progress = static_cast<float>(value);
    return true;
}

int32_t LootFlagBit(uint64_t name) {
    return FlagRegistry_Get(kFlagRegistryLoot)->Find(name);
}

bool LootFindDropPoint(const float from[3], const float to[3], float point[3]) {
    // Walkable polygons only, none flagged 0x0200; the off-mesh pair is the default filter's.
    const wypNavQueryFilter filter(kNavWalkable, kNavNoVarek, 0x00FE, 0);
    wypNavQuery query;
    // The wanted point is first moved to the nearest ground the filter allows; with none in the
    // search box there is no drop point.
    const NavMeshLocation goal = query.FindNearestPoint(Vec4_Set(to[0], to[1], to[2], 1.0f),
                                                        Vec4_Set(10.0f, 10.0f, 10.0f, 0.0f), filter);
    if (goal.polygon == 0) return false;
    NavMeshLocation start;
    wypNav_FindNearestPoint(&start, Vec4_Set(from[0], from[1], from[2], 1.0f));
    NavMeshLocation corners[40];
    const int32_t n = wypNav_FindPath(start, goal, filter, corners, 40, nullptr);
    if (n <= 0) return false;
    // Takes the last corner without comparing it with the goal. When the path ends short, the loot
    // lands where the path stops, which is still a point on the way from the start.
    point[0] = corners[n - 1].x;
    point[1] = corners[n - 1].y;
    point[2] = corners[n - 1].z;
    return true;
}

wadContext* LootLevelNamed(const char* name) {
    wadServer* wads = wadServer_Get();
    if (name == nullptr || wads == nullptr) return nullptr;
    // The name is tried as given before the prefixed form, so data that already carries the prefix
    // is found at once.
    if (wadContext* found = wads->FindContextByName(name)) return found;
    // Package names in the data may come without the streaming prefix.
    char prefixed[80];
    // A name such as Foo is looked up as WAD_Foo. The buffer has room for 75 characters of the
    // name after the prefix and the closing null.
    std::snprintf(prefixed, sizeof prefixed, "WAD_%s", name);
    return wads->FindContextByName(prefixed);
}

bool LootQueueSpawn(const LootSpawnRecord& loot) {
    // Starts from the defaults, so a field that the loot record does not supply still holds a
    // defined value.
    SpawnRecord record = SpawnRecord_Default();
    static_assert(sizeof record.hookName == sizeof loot.hookName);
    static_assert(sizeof record.telemetryDescriptor == sizeof loot.telemetryDescriptor);
    // These are raw byte copies sized by the destination; the asserts above stop the build if the
    // two sides ever differ in size.
    std::memcpy(record.hookName, loot.hookName, sizeof record.hookName);
    std::memcpy(record.telemetryDescriptor, loot.telemetryDescriptor, sizeof record.telemetryDescriptor);
    record.offsetPosition = Vec4_Set(loot.position[0], loot.position[1], loot.position[2], 1.0f);
    // Here w is 0 because a velocity is a direction, while the position above takes 1.
    record.velocity = Vec4_Set(loot.velocity[0], loot.velocity[1], loot.velocity[2], 0.0f);
    record.objectHash = loot.object;
    record.wakeJointHash = loot.wakeJoint;
    goGameObject* spawner = loot.spawner != nullptr ? loot.spawner->gameObject : nullptr;
    // Null comes back for a missing name and also for one that no package carries, so a loot
    // record naming an unknown level falls back to the spawner's package too.
    record.level = LootLevelNamed(loot.level);
    // Without a level name the spawner's package, named here: a spawner without an id (not
    // registered) would leave the queue no package and the request waiting for good.
    if (record.level == nullptr && spawner != nullptr) record.level = goGameObject_GetPackageContext(spawner);
    record.spawner = spawner != nullptr ? GameObjectId_Of(spawner) : 0;
    record.cullDistance = loot.cullDistance;
    record.variant = loot.variant;
    record.spawnStatic = loot.isStatic ? 1 : 0;
    // The drop flies to its point in the drop time.
    if (loot.drop)
        SpawnRecord_SetLaunch(&record,
                              Vec4_Set(loot.dropPoint[0], loot.dropPoint[1], loot.dropPoint[2], 1.0f),
                              loot.dropFactor);
    // True means that the queue took the request, not that the object exists yet.
    return SpawnQueue_Get()->Append(record);
}

} // namespace

// Sets just these fields and leaves the host's others as they are. LootCharacterId reads player
// and playerCharacterId from the host on each call, so those two may be filled before or after
// this.
void EconomyLootWorld_Fill(EconomyHost* host) {
    host->worldMatrix = &LootWorldMatrix;
    host->spawnProp = &LootSpawnProp;
    host->deathFirstFlag = &LootDeathFirstFlag;
    host->gameObjectName = &LootObjectName;
    host->meterFraction = &LootMeterFraction;
    host->characterId = &LootCharacterId;
    host->lootFlags = &LootFlags;
    host->currentLevelPackage = &LootCurrentLevelPackage;
    host->questProgress = &LootQuestProgress;
    host->lootFlagBit = &LootFlagBit;
    host->findDropPoint = &LootFindDropPoint;
    host->queueSpawn = &LootQueueSpawn;
}
