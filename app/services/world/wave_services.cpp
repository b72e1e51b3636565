/*
 * Connects the wave encounters to the running game. Installing fills a table of callbacks, through
 * which the encounters find their records, spawn points, navigation points and the player, respawn
 * enemies and post their end event, and hands it to WaveEncounter_Init. The remaining entry points
 * forward starts, frame steps, enemy removals, level unloads and save streams to the encounters,
 * with levels identified by their package's wadId. A file-wide log tallies what passes through on
 * the way. The script natives reach the same encounters from level scripts.
 */
#include "app/services/world/wave_services.h"

#include "app/boot/run_report.h"
#include "app/frame/frame_update.h"
#include "app/seams.h"
#include "core/math/ranmar.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/player/player_spawn.h"
#include "gameplay/ai/waves/wave_encounter.h"
#include "nav/wyp_nav_query.h"
#include "render/ren/scene/ren_entity_client.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "resources/wad_server.h"
#include "script/entity/entity_creators.h"
#include "script/entity/entity_system.h"
#include "script/natives/level_native_args.h"
#include "script/natives/level_natives.h"

#include <cstring>

namespace {

EntityClient* AsEntity(void* entity) {
    return static_cast<EntityClient*>(entity);
}

// Cleared by WaveServices_Install alone; resetting the levels leaves the tallies as they are.
WaveDoneLog g_done{};

// A level's encounter entity names its own "WAV_" record in its package.
const WaveEncounterDefinition* FindDefinition(void* entity, uint64_t hash) {
    // With no entity the current package stands in, so a record can still be found outside a
    // running level script.
    wadContext* level = entity != nullptr ? Entity_GetWadContext(AsEntity(entity)) : wadCurrentContext();
    if (level == nullptr) return nullptr;
    return static_cast<const WaveEncounterDefinition*>(Wad_FindAsset(hash, level, kWaveDefinitionAssetType));
}

// Gives 0 when there is no entity or no package. Unlike FindDefinition it does not fall back to
// the current package.
uint32_t LevelOf(void* entity) {
    wadContext* level = entity != nullptr ? Entity_GetWadContext(AsEntity(entity)) : nullptr;
    return level != nullptr ? static_cast<uint32_t>(level->wadId) : 0;
}

// The entity name the lookups give (owner-entity when owned): the nearest thing to a path.
const char* EntityPath(void* entity) {
    // One static buffer serves every call: the returned text changes with the next call, so a
    // caller that needs two paths must copy the first.
    static EntityName name;
    name = EntityClient_GetName(AsEntity(entity));
    return name.text;
}

// Reports one entity at most, in out[0], however large the capacity is. The level's name goes into
// the lookup so that the name is resolved for the encounter's own package; the encounter entity
// itself is used without a null test.
int32_t EntitiesNamed(void* encounter, const char* name, void** out, int32_t capacity) {
    wadContext* level = Entity_GetWadContext(AsEntity(encounter));
    EntityClient* found = Entity_FindByPlainName(name, level != nullptr ? level->name : nullptr);
    if (found == nullptr || capacity < 1) return 0;
    out[0] = found;
    return 1;
}

// A point's place is that of the game object that owns its entity. Without an owner the result is
// false and out is left unwritten.
bool PointFacts(void* point, WavePointFacts* out) {
    EntityClient* entity = AsEntity(point);
    if (entity->owner == nullptr) return false;
    entity->owner->transform.GetWorldMatrix(&out->world);
    out->entityId = int32_t(entity->entitySubId);
    // The entity's blocked bit is translated into the waves' own flag; the field is assigned
    // whole, so earlier flags in out do not survive.
    out->flags = (entity->flags & kEntityFlag_Blocked) != 0 ? kWavePointUnavailable : 0;
    return true;
}

// The position is the translation row of the player's world matrix. With no player the result is
// false and out keeps its old contents.
bool PlayerPosition(float out[3]) {
    goGameObject* player = PlayerObject_Get();
    if (player == nullptr) return false;
    Mat44 world;
    player->transform.GetWorldMatrix(&world);
    out[0] = Vec4_GetX(world.r[3]), out[1] = Vec4_GetY(world.r[3]), out[2] = Vec4_GetZ(world.r[3]);
    return true;
}

bool NavNearest(const float at[3], float out[3]) {
    wypNavQuery query;
    const wypNavQueryFilter filter;
    const NavMeshLocation found = query.FindNearestPointDefault(Vec4_Set(at[0], at[1], at[2], 1), filter);
    // Polygon 0 means that no place on the mesh was found; the coordinates are then not copied.
    if (found.polygon == 0) return false;
    out[0] = found.x, out[1] = found.y, out[2] = found.z;
    return true;
}

bool NavRandomInRadius(const float at[3], float minimum, float maximum, float out[3]) {
    wypNavQuery query;
    const wypNavQueryFilter filter;
    // The random search needs a location on the mesh, so the given position is first moved to its
    // nearest one. The search therefore starts from that location, not from the raw position, and
    // either of the two steps can fail.
    const NavMeshLocation from = query.FindNearestPointDefault(Vec4_Set(at[0], at[1], at[2], 1), filter);
    if (from.polygon == 0) return false;
    const NavMeshLocation found = query.FindRandomPointInRadius(from, minimum, maximum, filter);
    if (found.polygon == 0) return false;
    out[0] = found.x, out[1] = found.y, out[2] = found.z;
    return true;
}

// Draws from the mesh without a centre or radius, so it needs no starting location.
bool NavRandomAnywhere(float out[3]) {
    wypNavQuery query;
    const wypNavQueryFilter filter;
    const NavMeshLocation found = query.FindRandomPoint(filter);
    if (found.polygon == 0) return false;
    out[0] = found.x, out[1] = found.y, out[2] = found.z;
    return true;
}

// An enemy save-list item re-creates the enemy in the encounter entity's level.
void* Respawn(void* entity, const WaveSpawnRequest& request) {
    // The configuration index is narrowed to 16 bits: -1 stays -1, but a value above 32767 would
    // not survive.
    goGameObject* object =
        Entity_CreateCreature(AsEntity(entity), request.world, request.templateHash, request.markerId,
                              static_cast<int16_t>(request.configIndex), request.spawnMove, 0, 0);
    // A failed creation returns null to the encounter and is not counted.
    if (object != nullptr) ++g_done.spawned;
    return object;
}

void PostWaveDone(WaveEncounter* encounter, int32_t code) {
    EntityClient* entity = AsEntity(encounter->entity);
    // The code is widened with its sign, so -1 travels as 0xFFFFFFFFFFFFFFFF and a listener must
    // narrow it again. The event's object is the encounter entity's owner, or null when there is
    // no entity.
    Event_Post(kWaveDoneEvent, uint64_t(code), encounter->hash, 0,
               entity != nullptr ? entity->owner : nullptr, -1, nullptr);
    // The array keeps the first kWaveDoneLogSize codes while the count goes on. After 20 posts
    // count is 20 but only codes 0 to 15 are stored, so a reader must limit its index to the
    // array.
    if (g_done.count < kWaveDoneLogSize) g_done.codes[g_done.count] = code;
    ++g_done.count;
    RunReport_Line("waves: EVT_WAVE_DONE %d for %016llx (%d encounters, %d waves live)", code,
                   static_cast<unsigned long long>(encounter->hash), WaveEncounter_LiveEncounters(),
                   WaveEncounter_LiveWaves());
}

// "WaveControl" (name, command) on the encounter of the calling entity's level (the current
// package's when no entity runs).
int32_t NWaveControl(sliInterpreter* interp, uint64_t* result, const sliNativeEntry*) {
    const NativeArgs args(interp);
    const char* name = args.String(0);
    const int32_t command = args.Int(1, -1);
    Seam(eSeam::kWaves_ControlChecks);
    EntityClient* entity = Entity_CurrentEntity();
    wadContext* level = entity != nullptr ? Entity_GetWadContext(entity) : wadCurrentContext();
    // The name and level tests come first because the call reads level->wadId; if either is
    // missing the script gets 0 and no encounter is touched.
    const bool done = name != nullptr && level != nullptr &&
                      WaveEncounter::Control(static_cast<uint32_t>(level->wadId), name, command);
    return NativeIntResult(result, done ? 1 : 0);
}

// "DisableGenerator" / "EnableGenerator" (name): the spawn-point set of that name in the calling
// entity's package (the current package's when no entity runs) leaves or rejoins the spawns; the
// disabled list keeps its order and refuses more than it holds (logged by the list).
template <bool Enable> int32_t NGenerator(sliInterpreter* interp, uint64_t*, const sliNativeEntry*) {
    const char* name = NativeArgs(interp).String(0);
    EntityClient* entity = Entity_CurrentEntity();
    wadContext* level = entity != nullptr ? Entity_GetWadContext(entity) : wadCurrentContext();
    if (name == nullptr || level == nullptr) return kSliInt;
    // The name is hashed without regard to case, so scripts may spell a set's name in upper or
    // lower case.
    const auto* set = static_cast<const WaveSpawnPointSet*>(
        Wad_FindAsset(StringHash64NoCase(name), level, kWaveSpawnPointSetAssetType));
    WaveEncounter::SetSpawnPointSetEnabled(set, Enable);
    return kSliInt;
}

} // namespace

// Both generator natives come from one template, which differs only in the flag passed to
// SetSpawnPointSetEnabled.
void WaveServices_BindNatives() {
    (void)LevelNatives_Bind("WaveControl", &NWaveControl);
    (void)LevelNatives_Bind("DisableGenerator", &NGenerator<false>);
    (void)LevelNatives_Bind("EnableGenerator", &NGenerator<true>);
}

void WaveServices_Install() {
    WaveWorld world{};
    world.findDefinition = &FindDefinition;
    world.levelOf = &LevelOf;
    world.entityPath = &EntityPath;
    world.entitiesNamed = &EntitiesNamed;
    world.pointFacts = &PointFacts;
    // Enabled state and refractory period are asked of the point's own script at each call, so a
    // script can change them during play. The last argument is the fallback: enabled, and no
    // waiting time.
    world.pointEnabled = [](void* point) { return LevelScript_CallBool(AsEntity(point), "Enabled", true); };
    world.pointRefractory = [](void* point) {
        return LevelScript_CallFloat(AsEntity(point), "RefractoryPeriod", 0.0f);
    };
    world.markerIdOf = [](void* entity) { return LevelScript_CallRef(AsEntity(entity), "MarkerID"); };
    world.creatureNames = [](void*, const char* const**) {
        Seam(eSeam::kWaves_CreatureNames);
        return 0;
    };
    world.chooseConfiguration = [](uint64_t, const WaveSpawnPointSet*) {
        Seam(eSeam::kWaves_Configuration);
        return -1;
    };
    world.playerPosition = &PlayerPosition;
    world.navNearest = &NavNearest;
    world.navRandomInRadius = &NavRandomInRadius;
    world.navRandomAnywhere = &NavRandomAnywhere;
    world.rayDown = [](const float*, const float*, float*) {
        Seam(eSeam::kWaves_GroundRay);
        return false;
    };
    world.respawn = &Respawn;
    world.postWaveDone = &PostWaveDone;
    world.waveEventsOn = [] { return true; };
    world.ranmar = [] { return Ranmar_Uniform(); };
    world.seconds = [] { return double(Entity_GetClock()); };
    world.frameNumber = &Frame_Number;
    world.setOwnedByLevel = [](const WaveSpawnPointSet*, uint32_t) {
        Seam(eSeam::kWaves_SetOwnership);
        return false;
    };
    // This pair must stay each other's inverse. A missing entity is numbered -1, and the lookup
    // below refuses negative numbers, so -1 comes back as null and not as some entity with a huge
    // unsigned id.
    world.entityNumber = [](void* entity) {
        return entity != nullptr ? static_cast<int32_t>(AsEntity(entity)->entitySubId) : -1;
    };
    world.entityByNumber = [](uint32_t levelId, int32_t number) -> void* {
        wadServer* wads = wadServer_Get();
        wadContext* level =
            wads != nullptr ? wads->FindContextById(static_cast<int32_t>(levelId), true) : nullptr;
        // An entity number is looked up together with its level's name, so the level must still be
        // found by its id.
        return level != nullptr && number >= 0 ? Entity_FindById(static_cast<uint32_t>(number), level->name)
                                               : nullptr;
    };
    WaveEncounter_Init(&world);
    g_done = WaveDoneLog{};
}

bool WaveServices_StartFromEntity(uint64_t hash, EntityClient* entity) {
    WaveEncounter* encounter = WaveEncounter::Start(entity, hash);
    // The report line is written after the start, so its live counts are taken with the new
    // encounter already made.
    if (encounter != nullptr)
        RunReport_Line("waves: encounter %016llx started (%d encounters, %d waves live)",
                       static_cast<unsigned long long>(hash), WaveEncounter_LiveEncounters(),
                       WaveEncounter_LiveWaves());
    return encounter != nullptr;
}

void WaveServices_Update(float dt) {
    WaveEncounter::UpdateAll(dt);
}

void WaveServices_EnemyRemoved(const goGameObject* creature) {
    // The tally rises only when an encounter accepts the removal; creatures that belong to no wave
    // leave it unchanged.
    if (WaveEncounter::OnEnemyRemoved(creature)) ++g_done.removed;
}

void WaveServices_DropLevel(wadContext* level) {
    // The id must be formed as in LevelOf, since it is what ties the unloaded package to its
    // encounters.
    if (level != nullptr) WaveEncounter::OnLevelUnloaded(static_cast<uint32_t>(level->wadId));
}

void WaveServices_ResetLevels() {
    WaveEncounter_Reset();
}

bool WaveServices_WriteLevel(int32_t levelId, SaveBitWriter& out) {
    return WaveEncounter_SaveLevel(out, static_cast<uint32_t>(levelId));
}

bool WaveServices_ReadLevel(int32_t levelId, SaveBitReader& in) {
    return WaveEncounter_LoadLevel(in, static_cast<uint32_t>(levelId));
}

bool WaveServices_AdoptRestored(int32_t levelId, int32_t spawnerEntity, goGameObject* creature) {
    // The test for a positive id comes before the cast: -1 would otherwise turn into 4294967295,
    // and 0 is what LevelOf gives for no level.
    return levelId > 0 &&
           WaveEncounter::AdoptRestored(static_cast<uint32_t>(levelId), spawnerEntity, creature);
}

const WaveDoneLog& WaveServices_Log() {
    // The reference is to the live log, so values read through it change with later posts, spawns
    // and removals.
    return g_done;
}
