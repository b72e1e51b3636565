/*
 * Gives the encounter system its view of the game: creatures, levels, leash zones, the player,
 * detail levels and model prestreaming. The encounter code holds ids and opaque pointers, and each
 * callback turns them back into live objects when called, giving a null, false or no-op result
 * when an id no longer resolves. The callbacks are gathered in the constant table kWorld, which
 * Start installs after the encounter system is initialised and Stop takes away before it is shut
 * down. Start also hands the Lua AI services three leash zone functions. A separate reader turns a
 * theater parameter asset into its runtime form.
 */
#include "app/services/world/encounter_services.h"

#include "app/seams.h"
#include "app/services/creatures/target_query_services.h"
#include "app/services/world/ai_query_jobs.h"
#include "app/streaming/wad_stream.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/creature_update.h"
#include "gameobjects/creatures/soldier/go_soldier_status.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "gameobjects/server/go_server.h"
#include "gameplay/ai/encounter/encounter_manager.h"
#include "gameplay/ai/encounter/theater_grid.h"
#include "gameplay/movement/locomotion.h"
#include "gameplay/movement/motion_state.h"
#include "gameplay/movement/movement_seams.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/hooks/lua_creature_hooks.h"
#include "nav/wyp_obstacle_client.h"
#include "platform/telemetry/telemetry_events.h"
#include "resources/wad_context.h"
#include "resources/wad_data_view.h"
#include "resources/wad_server.h"

#include <cmath>
#include <cstdint>
#include <iterator>

namespace {

// Fills out for any game object, not just creatures. A false result means the id no longer
// resolves, and out is then untouched.
bool ResolveCreature(uint64_t id, EncounterCreatureInfo* out, void*) {
    goGameObject* object = GameObjectId_ResolveWhole(id);
    if (object == nullptr) return false;
    // Alive here means that the id still resolves to an object; health is not looked at.
    out->alive = true;
    out->name = object->GetName();
    goCreatureController* controller = goCreatureController_OfObject(object);
    out->isAI = controller != nullptr && controller->AsAI() != nullptr;
    // A creature's own place; other objects by their transform.
    goSoldier* soldier = LuaCreature_SoldierOf(object);
    Vec4 at;
    if (soldier != nullptr) {
        soldier->GetWorldPosition(&at);
        // Written for soldiers only. For other objects the field keeps whatever value the caller
        // put there.
        out->locomotionState = ms::Locomotion_State(soldier);
    } else {
        Mat44 world;
        object->transform.GetWorldMatrix(&world);
        // Row 3 of the world matrix holds the translation.
        at = world.r[3];
    }
    out->position[0] = Vec4_GetX(at);
    out->position[1] = Vec4_GetY(at);
    out->position[2] = Vec4_GetZ(at);
    // Its character as a prestream request names it: the creature data it spawned from, else its
    // object's template. Characters carry no part-visibility table: each has the one row 0.
    goAI* ai = controller != nullptr ? controller->AsAI() : nullptr;
    const goTemplateRecord* shape = goRecord_TemplateOf(object->parameters);
    // An AI whose spawnHash is 0x1234 reports 0x1234 even if its template has another hash. An AI
    // with spawnHash 0, or an object without an AI, reports the template's nameHash, and 0 when
    // there is no template either.
    out->configHash = ai != nullptr && ai->spawnHash != 0 ? ai->spawnHash
                      : shape != nullptr                  ? shape->nameHash
                                                          : 0;
    out->variantIndex = 0;
    return true;
}

// The encounter code passes levels as opaque pointers, and here they are wadContext objects. The
// pointer is read without a check, so the level must still exist.
int32_t LevelId(const void* level, void*) {
    return static_cast<const wadContext*>(level)->wadId;
}

bool LevelUnloading(const void* level, void*) {
    return (static_cast<const wadContext*>(level)->wadFlags & kWadFlagUnloadRequested) != 0;
}

// Looks the level up by id instead of by pointer, so it can be asked about a level that has
// already gone.
bool LevelLoaded(int32_t levelId, void*) {
    wadServer* wads = wadServer_Get();
    return wads != nullptr && wads->FindContextById(levelId, false) != nullptr;
}

// The player's creature, but only while it has a game object. PlayerPosition, IsPlayerObject and
// LodSuspended all rely on this one test, so they agree on when there is a hero.
goSoldier* Hero() {
    goPlayer* player = goPlayer_Current();
    goSoldier* hero = player != nullptr ? player->creature : nullptr;
    return hero != nullptr && hero->gameObject != nullptr ? hero : nullptr;
}

const void* FindLeashZone(const char* name, void*) {
    return wypClient_FindByName(name);
}

// The zone must be a pointer that came from FindLeashZone or AILeashZone, since it is cast back
// without a check.
bool ZoneContains(const void* zone, const float point[3], void*) {
    return static_cast<const wypObstacleClient*>(zone)->ContainsPoint(
        Vec4_Set(point[0], point[1], point[2], 1.0f));
}

// Null covers three cases alike: the id is stale, the object has no creature controller, or the
// controller is not an AI.
goAI* AIOf(uint64_t creature) {
    goGameObject* object = GameObjectId_ResolveWhole(creature);
    goCreatureController* controller = object != nullptr ? goCreatureController_OfObject(object) : nullptr;
    return controller != nullptr ? controller->AsAI() : nullptr;
}

// A null result can mean either an AI without a zone or no AI at all.
const void* AILeashZone(uint64_t creature, void*) {
    goAI* ai = AIOf(creature);
    return ai != nullptr ? ai->leashZone : nullptr;
}

void SetAILeashZone(uint64_t creature, const void* zone, void*) {
    if (goAI* ai = AIOf(creature)) ai->SetLeashZone(static_cast<const wypObstacleClient*>(zone));
}

// The scripts' leash zones: a zone's id is its client's address, taken only while that client is
// among the live leash zones, so a zone that went reads as none.
constexpr int32_t kScriptZones = kLuaAILeashZoneCapacity;

// The id is only compared with the addresses of live zones and never dereferenced, so a stale id
// from a script does no harm. Id 0 is the scripts' "no zone" and skips the search.
const wypObstacleClient* LiveZone(uint64_t id) {
    if (id == 0) return nullptr;
    wypObstacleClient* zones[kScriptZones];
    const int32_t n = wypClient_CollectLeashZones(zones, kScriptZones);
    for (int32_t i = 0; i < n; ++i)
        if (reinterpret_cast<uintptr_t>(zones[i]) == id) return zones[i];
    return nullptr;
}

int32_t ScriptLeashZones(LuaAILeashZone* out, int32_t capacity) {
    wypObstacleClient* zones[kScriptZones];
    // The local array bounds the request as well as the caller's buffer: the smaller of capacity
    // and kScriptZones is asked for, so neither can overflow.
    const int32_t n = wypClient_CollectLeashZones(zones, capacity < kScriptZones ? capacity : kScriptZones);
    for (int32_t i = 0; i < n; ++i) out[i] = {reinterpret_cast<uintptr_t>(zones[i]), zones[i]->name};
    return n;
}

bool ScriptZoneContains(uint64_t id, const float point[3]) {
    const wypObstacleClient* zone = LiveZone(id);
    return zone != nullptr && zone->ContainsPoint(Vec4_Set(point[0], point[1], point[2], 1.0f));
}

// An id of 0 or of a zone that has gone reaches SetLeashZone as null, just as a request for no
// zone would.
void ScriptSetLeashZone(goAI* ai, uint64_t id) {
    if (ai != nullptr) ai->SetLeashZone(LiveZone(id));
}

void CallHook(uint64_t creature, const char* hook, const char* argument, void*) {
    goSoldier* soldier = LuaCreature_SoldierOfId(creature);
    if (soldier == nullptr) return;
    // A null argument selects the hook call without text, while an empty string is still passed on
    // as text.
    if (argument != nullptr)
        CallSoldierHookWithText(soldier, hook, argument);
    else
        soldier->CallLuaHookUnscoped(hook);
}

bool PlayerPosition(float out[3], void*) {
    goSoldier* hero = Hero();
    if (hero == nullptr) return false;
    Vec4 at;
    hero->GetWorldPosition(&at);
    out[0] = Vec4_GetX(at);
    out[1] = Vec4_GetY(at);
    out[2] = Vec4_GetZ(at);
    return true;
}

bool IsPlayerController(uint64_t creature, void*) {
    goGameObject* object = GameObjectId_ResolveWhole(creature);
    goPlayer* player = goPlayer_Current();
    // Both null tests matter. Without the one on player, an object that has no controller would
    // match a missing player, null against null.
    return object != nullptr && player != nullptr && goCreatureController_OfObject(object) == player;
}

// Compares game objects where IsPlayerController compares controllers, so this one is false while
// the hero has no game object.
bool IsPlayerObject(uint64_t creature, void*) {
    goSoldier* hero = Hero();
    return hero != nullptr && creature != 0 && GameObjectId_ResolveWhole(creature) == hero->gameObject;
}

// The stream's pending work stands for the loader's counters.
bool Loading(void*) {
    return !WadStream_IsIdle();
}

// Detail levels are suspended while there is no hero to measure them against.
bool LodSuspended(void*) {
    return Hero() == nullptr;
}

// Placed again where it stands, so its motion history starts over after the gap.
void TeleportInPlace(goSoldier* soldier) {
    Mat44 world;
    soldier->GetWorldMatrix(&world);
    soldier->Teleport(world, 1);
}

// Before hiding and showing: the object takes the creature's simulated transform, the AI its
// nearest mesh point, and the creature is teleported onto where it stands.
void Resettle(goSoldier* soldier, goAI* ai) {
    // A soldier without an AI controller only gets the teleport.
    if (ai != nullptr) {
        ai->SyncObjectTransform();
        ai->RecordNavPosition();
    }
    TeleportInPlace(soldier);
}

// A stopped animation plays no pending turn or move to a point later.
void DropPendingMotion(goSoldier* soldier) {
    CreatureMotionRecord* record = soldier->motionRecord;
    if (record == nullptr) return;
    // Clears just the turn and move bits; the other mode bits stay set. Both timers are zeroed
    // with them so no remaining time is left behind.
    record->header.mode =
        static_cast<uint8_t>(record->header.mode & ~(kMotionModeTurnToYaw | kMotionModeMoveToPoint));
    record->header.turnTimeLeft = 0.0f;
    record->header.moveTimeLeft = 0.0f;
}

// Client types the hidden level switches off on the object, in order; shown again in reverse.
constexpr int32_t kClientTypeCamera = 7;
constexpr int32_t kClientTypeAnimation = 2;
// The order is significant, because ApplyLod walks this list forwards to hide and backwards to
// show. The animation and camera types are left out since ApplyLod switches them in steps of their
// own.
constexpr int32_t kHiddenClientTypes[] = {8, 13, 9, kGoClientTypeModel, 14, 10};

// Applies changes of detail level given as two bit masks: 0x01 stops decisions, 0x02 stops
// animation and 0x80 hides the object. For example, on = 0x81 with off = 0x02 stops decisions,
// restarts animation and then hides. Other bits are ignored. Within each level the on branch runs
// before the off branch, so a bit set in both masks ends switched off.
void ApplyLod(uint64_t creature, uint8_t on, uint8_t off, void*) {
    goSoldier* soldier = LuaCreature_SoldierOfId(creature);
    if (soldier == nullptr || soldier->gameObject == nullptr) return;
    goGameObject* object = soldier->gameObject;
    goAI* ai = goSoldier::GetAIController(soldier);
    if ((on & 0x01u) != 0) {
        if (ai != nullptr) {
            ai->aiFlags |= kAIFlagThinkingDisabled;
            // Asked to think again first thing once it is back to full detail.
            if (soldier->IsAvailable(kAvailabilityVisibleOption)) ai->urgent = 1;
        }
        // Set on the soldier itself, so creatures without an AI stop deciding as well.
        soldier->stateWord |= kCreatureStateNoDecisions;
    }
    if ((off & 0x01u) != 0) {
        if (ai != nullptr) ai->aiFlags &= ~kAIFlagThinkingDisabled;
        soldier->stateWord &= ~kCreatureStateNoDecisions;
    }
    if ((on & 0x02u) != 0) {
        goGameObject_DisableClientType(object, kClientTypeAnimation, false, true);
        soldier->stateWord |= kCreatureStateAnimationStopped;
        // The pending turn or move is discarded, not saved: the matching off branch restarts
        // animation but does not bring it back.
        DropPendingMotion(soldier);
    }
    if ((off & 0x02u) != 0) {
        goGameObject_EnableClientType(object, kClientTypeAnimation, false, true);
        soldier->stateWord &= ~kCreatureStateAnimationStopped;
    }
    // Resettling comes first, while the object's clients are still switched on. The model flag is
    // cleared and the camera client disabled before the rest of the list.
    if ((on & 0x80u) != 0) {
        Resettle(soldier, ai);
        goGameObject_ClearModelFlagRecursive(object);
        goGameObject_DisableClientType(object, kClientTypeCamera, false, true);
        for (int32_t type : kHiddenClientTypes)
            goGameObject_DisableClientType(object, type, false, type == kGoClientTypeModel);
    }
    if ((off & 0x80u) != 0) {
        Resettle(soldier, ai);
        // With six entries the index runs from 5 down to 0, giving 10, 14, the model, 9, 13, 8.
        // The size is cast to a signed type because the loop ends when the index reaches -1.
        for (int32_t i = static_cast<int32_t>(std::size(kHiddenClientTypes)) - 1; i >= 0; --i)
            goGameObject_EnableClientType(object, kHiddenClientTypes[i], false,
                                          kHiddenClientTypes[i] == kGoClientTypeModel);
        goGameObject_SetModelFlagRecursive(object);
        goGameObject_EnableClientType(object, kClientTypeCamera, false, true);
    }
}

// The distance fade's own slot of the creature's four fade factors.
constexpr int32_t kDistanceFadeFactor = 0;

// Writes one slot only, so fades held in the creature's other slots are left as they are.
void SetFade(uint64_t creature, float factor, void*) {
    if (goSoldier* soldier = LuaCreature_SoldierOfId(creature))
        soldier->SetFadeFactor(factor, kDistanceFadeFactor);
}

void ReportFinished(const EncounterRecord& record, void*) {
    Telemetry_EncounterSummary(record.name, static_cast<int32_t>(record.state), record.timeActive,
                               record.timeInCombat, record.enemiesKilled);
}

// --- Prestream ------------------------------------------------------------------------------

constexpr int32_t kCreatureDataAsset = 850;

// The order of the tests matters: Holds only needs the pointer's value, and the package is read
// only after the server has confirmed it. A package with an unload requested counts as inactive
// even while it is still loaded.
bool PackageActive(const wadContext* package) {
    wadServer* wads = wadServer_Get();
    // A kept pointer may name a package that has gone: only the server's own are read.
    return wads != nullptr && wads->Holds(package) && package->IsActive() &&
           (package->wadFlags & kWadFlagUnloadRequested) == 0;
}

bool OwnerActive(const void* owner, void*) {
    return PackageActive(static_cast<const wadContext*>(owner));
}

// An object template among the package's names (its dependencies and the permanent names too).
const goTemplateRecord* TemplateNamed(wadContext* package, uint64_t hash) {
    // Receives the package the name was found in. The lookup asks for it, but only the record is
    // used here.
    wadContext* holder = nullptr;
    const auto* record = static_cast<const svrClientParm*>(
        wadContext::LookupInTree(package, hash, &holder, kWadLookupPermanent | kWadLookupDependencies));
    // A name can belong to records of other kinds, so the server id is checked before the record
    // is read as an object template. Context records are refused too.
    if (record == nullptr || record->ServerId() != kGoServerId || record->IsContext()) return nullptr;
    return goRecord_TemplateOf(record);
}

// The character a request names: the creature data of the hash in the owner's package and its
// object template, else a template registered under the hash. `nameHash` gets the found record's
// own name.
const goTemplateRecord* CharacterOf(uint64_t hash, wadContext* package, uint64_t* nameHash) {
    const void* asset = Wad_FindAsset(hash, package, kCreatureDataAsset);
    const auto* data = asset != nullptr ? WadDataView_Holding(asset).Record<dc::tCreature>(asset) : nullptr;
    if (data != nullptr) {
        *nameHash = hash;
        // Once creature data is found the choice is final: an empty GOName, or one that names no
        // template, gives null without trying a template under the original hash. nameHash is set
        // even then, so callers must test the result.
        return data->GOName != nullptr && data->GOName[0] != '\0'
                   ? TemplateNamed(package, StringHash64NoCase(data->GOName))
                   : nullptr;
    }
    const goTemplateRecord* shape = TemplateNamed(package, hash);
    if (shape != nullptr) *nameHash = shape->nameHash;
    return shape;
}

// Returns 1 when the request is resolved, 0 when the package is not ready and the request can be
// tried again, and -1 when it cannot be met. The request is changed only in the case that returns
// 1.
int32_t ResolvePrestream(EncounterDamageStateRecord* request, void*) {
    auto* owner = static_cast<wadContext*>(request->package);
    wadServer* wads = wadServer_Get();
    // Holds must come before the flag test, because the request may have outlived its package and
    // the pointer may no longer be readable.
    if (wads == nullptr || !wads->Holds(owner) || (owner->wadFlags & kWadFlagUnloadRequested) != 0) return -1;
    // Still loading is not a failure, so this returns 0 and not -1. Looking up the character now
    // could miss records that have yet to arrive.
    if ((owner->wadFlags & kWadFlagLoading) != 0 || !owner->IsActive()) return 0;
    uint64_t nameHash = 0;
    const goTemplateRecord* character = CharacterOf(request->objectHash, owner, &nameHash);
    const svrClientParm* model = nullptr;
    goTemplate_ForEachComponent(character, [&](const svrClientParm* component) {
        // Takes a model component that is not a context record. The returned value says whether
        // one is still wanted, and turns false once it is found.
        if (component->ServerId() == kGoClientTypeModel && !component->IsContext()) model = component;
        return model == nullptr;
    });
    if (model == nullptr) return -1;
    // The hash may change here: a request met through a template gets that template's own
    // nameHash, while one met through creature data keeps the hash it came with.
    request->objectHash = nameHash;
    request->modelClient = const_cast<svrClientParm*>(model);
    // Without a part-visibility table every variant is the one row 0, which shows every part.
    request->stateIndex = 0;
    // All 64 bits of each word are set, so no part is masked out.
    for (uint64_t& word : request->visibleParts) word = ~uint64_t{0};
    return 1;
}

void PrestreamCharacter(const EncounterDamageStateRecord&, void*) {
    Seam(eSeam::kEncounterServices_PrestreamCharacter);
}

// Built at compile time and kept for the whole run, so the pointer given to the encounter manager
// stays valid. Members not assigned here keep their value-initialised state. A new callback has to
// be added to this list to take effect.
constexpr EncounterWorld kWorld = [] {
    EncounterWorld world{};
    world.resolveCreature = &ResolveCreature;
    world.levelId = &LevelId;
    world.levelUnloading = &LevelUnloading;
    world.levelLoaded = &LevelLoaded;
    world.findLeashZone = &FindLeashZone;
    world.zoneContains = &ZoneContains;
    world.aiLeashZone = &AILeashZone;
    world.setAILeashZone = &SetAILeashZone;
    world.callHook = &CallHook;
    world.playerPosition = &PlayerPosition;
    world.isPlayerController = &IsPlayerController;
    world.isPlayerObject = &IsPlayerObject;
    world.loading = &Loading;
    world.lodSuspended = &LodSuspended;
    world.setFade = &SetFade;
    world.applyLod = &ApplyLod;
    world.resolvePrestream = &ResolvePrestream;
    world.ownerActive = &OwnerActive;
    world.prestreamCharacter = &PrestreamCharacter;
    world.reportFinished = &ReportFinished;
    return world;
}();

} // namespace

// Copies the asset into out, all or nothing. out is reset to its defaults first, so after a false
// result it holds defaults and never a half-read asset. The values are collected in a local copy
// and published only when every float is finite.
bool TheaterTweak_Read(const dc::tTheaterOfOperationsParameters* asset, tTheaterOfOperationsParameters* out) {
    *out = tTheaterOfOperationsParameters{};
    if (asset == nullptr) return false;
    const dc::tTheaterOfOperationsParameters& a = *asset;
    tTheaterOfOperationsParameters p;
    bool finite = true;
    // Passes the value through and records whether it was finite. One NaN or infinity clears the
    // flag for good, because &= can never set it again. A new float field must go through this
    // helper to be covered.
    const auto real = [&finite](float v) {
        finite &= std::isfinite(v);
        return v;
    };
    p.TheaterScale = real(a.TheaterScale);
    p.DebugNormalizeColors = a.DebugNormalizeColors != 0;
    p.UseOffCameraFilter = a.UseOffCameraFilter != 0;
    p.OffCameraMultiplier = real(a.OffCameraMultiplier);
    p.UseCombatZoneFilter = a.UseCombatZoneFilter != 0;
    p.InCombatZoneMultiplier = real(a.InCombatZoneMultiplier);
    p.PenetratingCombatZoneMultiplier = real(a.PenetratingCombatZoneMultiplier);
    p.NearCombatZoneMultiplier = real(a.NearCombatZoneMultiplier);
    p.NearCombatZoneDistance = real(a.NearCombatZoneDistance);
    p.UseEnemyDistanceFilter = a.UseEnemyDistanceFilter != 0;
    p.EnemyDistanceFilterVariance = real(a.EnemyDistanceFilterVariance);
    p.UseHeroDistanceFilter = a.UseHeroDistanceFilter != 0;
    p.HeroDistanceFilterOffset = real(a.HeroDistanceFilterOffset);
    p.HeroDistanceFilterVariance = real(a.HeroDistanceFilterVariance);
    p.UseTargetDistanceFilter = a.UseTargetDistanceFilter != 0;
    p.TargetDistanceFilterOffset = real(a.TargetDistanceFilterOffset);
    p.TargetDistanceFilterVariance = real(a.TargetDistanceFilterVariance);
    p.UseSelfDistanceFilter = a.UseSelfDistanceFilter != 0;
    p.SelfDistanceFilterVariance = real(a.SelfDistanceFilterVariance);
    p.UseHeroDirFilter = a.UseHeroDirFilter != 0;
    p.HeroDirX = real(a.HeroDirX);
    p.HeroDirZ = real(a.HeroDirZ);
    p.HeroDirFilterOffset = real(a.HeroDirFilterOffset);
    p.HeroDirFilterVariance = real(a.HeroDirFilterVariance);
    p.UseCameraDirFilter = a.UseCameraDirFilter != 0;
    p.CameraDirX = real(a.CameraDirX);
    p.CameraDirZ = real(a.CameraDirZ);
    p.CameraDirFilterOffset = real(a.CameraDirFilterOffset);
    p.CameraDirFilterVariance = real(a.CameraDirFilterVariance);
    p.UseCombatZoneAxisMajorFilter = a.UseCombatZoneAxisMajorFilter != 0;
    p.CombatZoneAxisMajorFilterOffset = real(a.CombatZoneAxisMajorFilterOffset);
    p.CombatZoneAxisMajorFilterVariance = real(a.CombatZoneAxisMajorFilterVariance);
    p.UseCombatZoneAxisMinorFilter = a.UseCombatZoneAxisMinorFilter != 0;
    p.CombatZoneAxisMinorFilterOffset = real(a.CombatZoneAxisMinorFilterOffset);
    p.CombatZoneAxisMinorFilterVariance = real(a.CombatZoneAxisMinorFilterVariance);
    p.UseConnectedComponents = a.UseConnectedComponents != 0;
    p.PathingWeightMultiplier = real(a.PathingWeightMultiplier);
    p.IgnoreEnemyTiles = a.IgnoreEnemyTiles != 0;
    p.EnemyLeadTime = real(a.EnemyLeadTime);
    p.IgnoreHeroTile = a.IgnoreHeroTile != 0;
    p.HeroLeadTime = real(a.HeroLeadTime);
    p.NearHeroDistance = real(a.NearHeroDistance);
    p.NearEnemyDistance = real(a.NearEnemyDistance);
    p.ExcludeHostileDistance = real(a.ExcludeHostileDistance);
    p.StartPositionOverrideWeight = real(a.StartPositionOverrideWeight);
    // Keeps the two lowest bits: 7 becomes 3, and 4 becomes 0.
    p.Flags = static_cast<uint8_t>(a.Flags & 3u);
    if (!finite) return false;
    *out = p;
    return true;
}

// The encounter system is initialised before it gets its world, and the query jobs and target
// queries start after both. EncounterServices_Stop has to be called to undo it.
void EncounterServices_Start() {
    EncounterSystem_Init();
    EncounterManager_SetWorld(&kWorld);
    Seam(eSeam::kEncounterServices_World);
    AIQueryJobs_Start();
    TargetQueryServices_Install(true);
    // The current services are read, three members are replaced and the whole set is written back,
    // so entries placed by other code survive.
    LuaAIServices ai = LuaAIServices_Get();
    ai.leashZones = &ScriptLeashZones;
    ai.zoneContains = &ScriptZoneContains;
    ai.setLeashZone = &ScriptSetLeashZone;
    LuaAIServices_Set(&ai);
}

// The query jobs stop first and the encounter system goes last, so the services started on top of
// it are gone before it shuts down.
void EncounterServices_Stop() {
    AIQueryJobs_Stop();
    TargetQueryServices_Install(false);
    LuaAIServices ai = LuaAIServices_Get();
    ai.leashZones = nullptr;
    ai.zoneContains = nullptr;
    ai.setLeashZone = nullptr;
    LuaAIServices_Set(&ai);
    // Detaches kWorld before the shutdown, so the manager no longer has the callbacks from here
    // on.
    EncounterManager_SetWorld(nullptr);
    EncounterSystem_Shutdown();
}

// Gives other code the same table the manager uses. It can be read even before Start, though the
// callbacks still need the game objects and servers they look up.
const EncounterWorld& EncounterServices_World() {
    return kWorld;
}
