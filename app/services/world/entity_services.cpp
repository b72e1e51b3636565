/*
 * Connects the level-entity system, the level-script natives and the game objects to the running
 * game by filling tables of callbacks and handing them to their installers.
 * EntityServices_CreateServer installs the entity side first and makes the server last;
 * EntityServices_InstallNatives does the same for the natives, group by group, before their table
 * goes in. Most helpers in the unnamed namespaces are reached only through those tables. Creature
 * queries, creators and respawns share one path from template hash to asset to record. Requests
 * without an answer yet are counted with Seam.
 */
#include "app/services/world/entity_services.h"

#include "app/boot/engine_main.h"
#include "app/boot/server_creation.h"
#include "app/flow/game_flow.h"
#include "app/flow/game_start.h"
#include "app/flow/game_variables.h"
#include "app/flow/pause_manager.h"
#include "app/flow/ui_request_ring.h"
#include "app/seams.h"
#include "app/services/presentation/camera_services.h"
#include "app/services/world/interact_select_services.h"
#include "app/services/world/wave_services.h"
#include "app/streaming/companion.h"
#include "app/streaming/level_capture.h"
#include "app/streaming/wad_stream.h"
#include "app/streaming/wad_stream_tables.h"
#include "cinematics/cine_neighbours.h"
#include "cinematics/screen_fade.h"
#include "core/system/engine_frame.h"
#include "core/text/string_hash.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_overlaps.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_query_seams.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/player/player_spawn.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/photo/photo_mode.h"
#include "gameplay/quests/world_map.h"
#include "lua/api/anim/lua_trigger_volume_callbacks.h"
#include "lua/api/game/lua_game_requests.h"
#include "lua/api/game/time_dilation.h"
#include "lua/api/lua_sub_object_class.h"
#include "lua/api/object/lua_mark_requests.h"
#include "platform/save/save_data.h"
#include "platform/time/frame_clock.h"
#include "render/dx11/dx_display.h"
#include "render/dx11/dx_shader_cache.h"
#include "resources/wad_context.h"
#include "resources/wad_data_view.h"
#include "resources/wad_lookup.h"
#include "save/object_respawn.h"
#include "save/save_list.h"
#include "script/entity/entity_actions.h"
#include "script/entity/entity_creators.h"
#include "script/entity/entity_spawn.h"
#include "script/entity/entity_system.h"
#include "script/entity/interact_zone.h"
#include "script/natives/level_native_bodies.h"
#include "script/natives/level_natives.h"
#include "ui/world/ui_cameras.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Turns the entity system's report of a missing step into a seam count. The switch has no default,
// so a compiler that warns about unhandled enumerators can point out a new one.
void CountUnbuilt(eEntityUnbuilt what) {
    switch (what) {
    case eEntityUnbuilt::kDespawn:
        break; // the spawn pools take the objects back
    case eEntityUnbuilt::kObjectEvents:
        Seam(eSeam::kEntity_ObjectEvents);
        break;
    case eEntityUnbuilt::kCount:
        break;
    }
}

// An instance override's run of names (checked against its table) as dynamic links of the
// entity, under the override's target path.
bool AddOverrideNames(goClient* client, const char* names, const char* pathText) {
    // The cast to EntityClient below relies on this type test, so it has to stay ahead of it. A
    // null pathText is passed on as it is.
    if (client == nullptr || names == nullptr || client->ClientType() != kEntityServerId) return false;
    // The names lie back to back, each with its terminator, and an empty name ends the run. For
    // "ab", "c" and the end, length goes 0, 3, 5, and 6 bytes are passed on so that the closing
    // null is included. Without that empty name the loop would read past the table.
    size_t length = 0;
    while (names[length] != '\0') length += std::strlen(names + length) + 1;
    return EntityClient_AddLinks(static_cast<EntityClient*>(client), names, uint32_t(length + 1), pathText);
}

// Both wave codes raise the same counter, so the count alone does not tell them apart. Codes are
// plain integers here, and an unknown one is ignored.
void CountCreatorSeam(int32_t which) {
    switch (which) {
    case kCreatorSeam_Wave:
        Seam(eSeam::kEntity_EnemyWave);
        break;
    case kCreatorSeam_WaveTables:
        Seam(eSeam::kEntity_EnemyWave);
        break;
    default:
        break;
    }
}

// A report for held bodies is counted as the physics hold; codes outside the two cases leave no
// trace.
void CountActionSeam(int32_t which) {
    switch (which) {
    case kActionSeam_CollisionShape:
        Seam(eSeam::kEntity_CollisionShape);
        break;
    case kActionSeam_Bodies:
        Seam(eSeam::kEntity_PhysicsHold);
        break;
    default:
        break;
    }
}

// Each known code has a counter of its own, unlike the creators' wave codes. A new code needs a
// case here, or its reports vanish in the default.
void CountInteractSeam(int32_t which) {
    switch (which) {
    case kInteractSeam_Player:
        Seam(eSeam::kInteract_Player);
        break;
    case kInteractSeam_Camera:
        Seam(eSeam::kInteract_Camera);
        break;
    case kInteractSeam_OnScreen:
        Seam(eSeam::kInteract_OnScreen);
        break;
    case kInteractSeam_Collision:
        Seam(eSeam::kInteract_Collision);
        break;
    case kInteractSeam_MarkerEntries:
        Seam(eSeam::kInteract_MarkerEntries);
        break;
    case kInteractSeam_CompanionHook:
        Seam(eSeam::kInteract_CompanionHook);
        break;
    default:
        break;
    }
}

// Only banter, game flow and text UI are counted. The other families are named rather than left to
// a default, so that adding one to the enum shows up here as an unhandled case.
void CountNative(eLevelNativeFamily family) {
    using F = eLevelNativeFamily;
    switch (family) {
    case F::kBanter:
        Seam(eSeam::kLevelNatives_Banter);
        break;
    case F::kGameFlow:
        Seam(eSeam::kLevelNatives_GameFlow);
        break;
    case F::kTextUi:
        Seam(eSeam::kLevelNatives_TextUi);
        break;
    case F::kBuiltHere:
    case F::kObjects:
    case F::kCounters:
    case F::kTimers:
    case F::kSound:
    case F::kAvatar:
    case F::kEntityEvents:
    case F::kCount:
        break;
    }
}

// Creature records (asset type 850) as the creators and the creature respawns read them. The
// records carry no kind byte, placement flag or tweak word yet: one with AI settings stands for an
// enemy (kind 1), any other for nothing a creator or a respawn makes; no flag, no word.
constexpr int32_t kCreatureKindEnemy = 1;
// A record that exists but makes nothing; a missing record is -1 in EntityServices_CreatureKind.
constexpr int32_t kCreatureKindNone = 0;
constexpr uint32_t kCreatureNoTweakWord = 0xFFFFFFFFu;

// The data view is chosen from the asset's own address, so callers need not know which package the
// record came from. Null in gives null out, which lets the lookups chain without a test between
// them.
const dc::tCreature* CreatureRecordAt(const void* asset) {
    return asset != nullptr ? WadDataView_Holding(asset).Record<dc::tCreature>(asset) : nullptr;
}
// The record must not be null: callers test it first, and the AI pointer is read straight away.
int32_t CreatureKindOf(const dc::tCreature* record) {
    return record->AI != nullptr ? kCreatureKindEnemy : kCreatureKindNone;
}
// The level's record of the hash, else the current package's.
const dc::tCreature* CreatureRecord(uint64_t hash, wadContext* level) {
    const void* asset = Wad_FindAsset(hash, level, kCreatureTweakAssetType);
    // The second search passes a null level to reach the current package. It is skipped when level
    // was null to begin with, since it would only repeat the first one.
    if (asset == nullptr && level != nullptr) asset = Wad_FindAsset(hash, nullptr, kCreatureTweakAssetType);
    return CreatureRecordAt(asset);
}

} // namespace

// Do not test the result as a boolean: -1 for no record is true as well, while 0 is a record that
// exists. The object respawn hooks use this function as their kind callback.
int32_t EntityServices_CreatureKind(uint64_t templateHash, wadContext* level) {
    const dc::tCreature* record = CreatureRecord(templateHash, level);
    return record != nullptr ? CreatureKindOf(record) : -1;
}

namespace {
// An empty name counts as no name, so callers need only test for null. The text is not copied; the
// pointer belongs to the record's data and must not outlive it.
const char* ObjectNameOf(const dc::tCreature* record) {
    return record != nullptr && record->GOName != nullptr && record->GOName[0] != '\0' ? record->GOName
                                                                                       : nullptr;
}
} // namespace

// Searches the level first and then the current package, through CreatureRecord.
const char* EntityServices_CreatureObjectName(uint64_t templateHash, wadContext* level) {
    return ObjectNameOf(CreatureRecord(templateHash, level));
}

// For a caller that already holds the asset: no hash search and no fallback to another package.
const char* EntityServices_CreatureObjectNameOf(const void* asset) {
    return ObjectNameOf(CreatureRecordAt(asset));
}

namespace {

bool CreatureTweakFactsOf(const void* asset, CreatureTweakFacts* out) {
    const dc::tCreature* record = CreatureRecordAt(asset);
    // On false, out is left untouched, so the caller must not read it.
    if (record == nullptr) return false;
    // The narrowing to a byte loses nothing, because the kind here is 0 or 1; the -1 for a missing
    // record has already returned.
    out->kind = static_cast<uint8_t>(CreatureKindOf(record));
    out->flags = 0;
    out->word = kCreatureNoTweakWord;
    return true;
}

// A creator's Enemy or Reactive item respawned in the entity's package (the given one without an
// entity); the creature's element names the creator.
goGameObject* RespawnCreatorCreature(SaveListItem* item, EntityClient* entity, wadContext* context) {
    // The entity's package wins over the given context, which is used only when there is no
    // entity.
    wadContext* level = entity != nullptr ? Entity_GetWadContext(entity) : context;
    goGameObject* object = nullptr;
    // The item's kind decides which type the cast may assume. Any other kind leaves object null,
    // and the function then returns null.
    if (item->GetKind() == kSaveRespawnEnemy)
        object = static_cast<const Enemy_SaveListItem*>(item)->Respawn(level, nullptr);
    else if (item->GetKind() == kSaveRespawnReactive)
        object = static_cast<const Reactive_SaveListItem*>(item)->Respawn(level, nullptr);
    // The marker is looked up only after the respawn has made an object, and only with an entity
    // to name as creator.
    UIMarkerElement* element =
        object != nullptr && entity != nullptr ? Go_LevelEntityMarker(object) : nullptr;
    // An object without a marker element is still returned; it just carries no link to its
    // creator.
    if (element != nullptr) element->creator = entity;
    return object;
}

// The creature record's object (its "GOName") from its spawn pool with the machine, as an
// entity-spawned object.
goGameObject* SpawnCreatureObject(const Mat44& world, uint64_t templateHash, uint64_t ownerKey,
                                  bool createElement, const char* machine, const void* data) {
    // Two hashes are in play: templateHash finds the creature record, and the hash of the record's
    // GOName, made below, finds the object to spawn.
    const dc::tCreature* record = CreatureRecord(templateHash, wadCurrentContext());
    if (record == nullptr || record->GOName == nullptr || record->GOName[0] == '\0') return nullptr;
    // The override is a local, so its address holds only for the length of the spawn call.
    const EntityStateMachineOverride override{machine, data};
    return Entity_SpawnGameObject(nullptr, world, StringHash64NoCase(record->GOName), ownerKey,
                                  createElement ? 1 : 0, 1, &override, nullptr);
}

// The marker's line of sight: the look-at monitors' ray from the game camera, the marker's own
// object left out.
bool MarkerInSight(const float position[4], const goGameObject* markerObject) {
    float eye[4];
    // Without a camera position nothing can be tested, and the marker counts as out of sight.
    if (!CameraServices_CameraPosition(eye)) return false;
    return !collision::LookAtObstructed(eye, position, const_cast<goGameObject*>(markerObject));
}

// The player: the "Player" entity's object or the player's soldier.
bool IsPlayerObject(const goGameObject* object) {
    if (object == nullptr) return false;
    // The entity's object is compared first, as it needs no controller. The soldier is the second
    // chance, for when the two differ or the entity has no object.
    if (object == PlayerObject_Get()) return true;
    goPlayer* player = goPlayer_Current();
    // A missing player and a player without a soldier both end as a null creature, which matches
    // no object.
    const goSoldier* creature =
        player != nullptr ? static_cast<goCreatureController*>(player)->creature : nullptr;
    return creature != nullptr && creature->gameObject == object;
}

// The marker elements of the entity contexts (active and inactive) of one package, every
// package for null; removed and dead elements no longer tie their object to anything.
bool ForEachMarkerElement(const void* package,
                          bool (*visit)(void* user, const goGameObject* object, int32_t joint, uint64_t id),
                          void* user) {
    // Works as a search and as a plain walk: the first visit that returns true stops it and gives
    // true, while a visitor that returns false sees all the matching elements. No server gives
    // false.
    EntityServer* server = EntityServer_Get();
    if (server == nullptr || visit == nullptr) return false;
    // Active contexts come before inactive ones, so a search finds an active match first.
    for (svrContextArray* contexts : {&server->activeContexts, &server->inactiveContexts})
        for (int32_t i = 0; i < contexts->count; ++i) {
            auto* context = static_cast<EntityContext*>(contexts->entries[i]);
            if (package != nullptr && Entity_PackageOf(context) != package) continue;
            UIMarkerElement* element = context->markers;
            while (element != nullptr) {
                // An element that is flagged or has lost its object is skipped, not treated as the
                // end; the walk goes on behind it.
                if ((element->flags & (kMarker_Removed | kMarker_Dead)) == 0 && element->object != nullptr &&
                    visit(user, element->object, element->attachIndex, element->markerId))
                    return true;
                // The elements form a ring that starts at context->markers, so coming back to the
                // head ends the walk; a lone element points to itself and ends at once. The next
                // pointer is read after visit has run, so a visitor that returns false must not
                // free the element.
                element = element->next != context->markers ? element->next : nullptr;
            }
        }
    return false;
}

// A script's marker: an element in the object's package's context, with the script's flags.
bool CreateScriptMarker(goGameObject* object, int32_t joint, uint64_t id, uint32_t flags) {
    // The joint is narrowed to 16 bits, so it must fit that range.
    UIMarkerElement* element = Marker_Create(object, static_cast<int16_t>(joint), id, nullptr, nullptr);
    if (element == nullptr) return false;
    // The script's flags are added with OR, which keeps those the new element already carries.
    element->flags |= flags;
    return true;
}

} // namespace

svrServerBase* EntityServices_CreateServer() {
    // The entries are matched to the struct's members by position alone, so a member added or
    // moved there needs the same change here. The table is static because it is installed by
    // address.
    static const EntityNeighbours neighbours = {
        [] { return GameFlow_State().gameStarted != 0 && svrPaused == 0; },
        [] { return FrameStep; },
        nullptr, // the trigger world's overlap gather
        &goGameObject_Release,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        &CountUnbuilt,
        nullptr,
        nullptr,
        [](goGameObject* owner, goGameObject* marker, uint64_t markerId, bool enter) {
            if (enter)
                (void)EntityZoneHandlers_PostEnter(owner, marker, markerId);
            else
                (void)EntityZoneHandlers_PostExit(owner, marker, markerId);
        },
        &CameraServices_ProjectToMainView,
        &MarkerInSight,
        &IsPlayerObject,
        [](const goGameObject* object, const collision::OverlapEntry& hit) {
            // The zone's package is its collision context's owner, a package context.
            const auto* owner = static_cast<const svrContextBase*>(hit.contextOwner);
            // The cast down to wadContext is valid only while the owner is a package context; an
            // overlap from another kind of owner must not reach this callback.
            WadStream_ReportZone(object, hit.key,
                                 static_cast<wadContext*>(const_cast<svrContextBase*>(owner)));
        },
        &Engine_FrameNumber,
        [](EntityClient*, const float*) { Seam(eSeam::kEntity_InteractPrompt); },
        [] { Seam(eSeam::kEntity_InteractPrompt); },
        [](uint8_t) { Seam(eSeam::kEntity_InteractPrompt); },
        &Companion_IsObject,
        &Companion_Despawn,
        [](const svrContextBase* package) {
            // Either condition alone is enough: a level restore answers true whatever the package,
            // the cinematic test only for the one asked about.
            return LevelRestore_UnderWay() || Cine_PackageUnloading(static_cast<const wadContext*>(package));
        },
    };
    EntityNeighbours_Install(&neighbours);
    // Filled by position as well; null marks a hook this game does not supply.
    static const EntityCreatorHooks creators = {
        nullptr, &CreatureTweakFactsOf, &RespawnCreatorCreature, nullptr, &WaveServices_StartFromEntity,
        nullptr, &CountCreatorSeam};
    EntityCreatorHooks_Install(&creators);
    static const EntityActionHooks actions = {nullptr, nullptr, &CountActionSeam};
    EntityActionHooks_Install(&actions);
    // Static storage starts zeroed, so hooks not assigned below stay null.
    static InteractWorldHooks interact = {};
    interact.unbuilt = &CountInteractSeam;
    interact.photoMode = &photo::PhotoMode_IsActive; // no prompts in photo mode
    InteractWorldHooks_Install(&interact);
    InteractSelectServices_Install();
    // What game objects ask of the entity system.
    goObjectSeamHooks hooks = goObjectSeams_Installed();
    // The table began as a copy of the installed one, so entries not assigned here keep their
    // earlier hooks. The event number is cut to 16 bits on its way to the event system.
    hooks.postLevelEvent = [](int32_t event, uint32_t a, uint32_t b, uint32_t c, goGameObject* object) {
        Event_PostForGameObject(static_cast<uint16_t>(event), a, b, c, object, nullptr);
    };
    hooks.releaseMarkers = &EntityMarker_ReleaseAllOfGameObject;
    hooks.despawnEntity = [](goGameObject* object) { (void)Go_DespawnLevelEntity(object, false); };
    hooks.entityCallback = &Go_IsLevelEntity;
    hooks.entityCreating = [] {
        // The server is fetched at each call, because it does not exist yet when this hook is
        // installed. Without one, nothing counts as being created.
        const EntityServer* server = EntityServer_Get();
        return server != nullptr && server->spawning;
    };
    goObjectSeams_Install(&hooks);
    goSeams_InstallEntities(&AddOverrideNames, &EntityMarker_RemoveFromGameObjectTree);
    // A creature's world markers shown and hidden with it, and its carry test by marker id.
    CreatureQuerySeamHooks queries{};
    queries.setMarkersVisible = [](goGameObject* object, bool visible) {
        // The callback receives the address of the lambda's own parameter, which is good only
        // until the lambda returns.
        Marker_ForEachOfGameObject(object, &Marker_SetVisibleCallback, &visible);
    };
    queries.hasMarker = [](goGameObject* object, uint64_t markerId) {
        return Marker_FindByObjectAndIdInContexts(object, markerId) != nullptr;
    };
    CreatureQuerySeams_Install(&queries);
    // A respawned prop is an entity-spawned object again, and one that goes at its animation's
    // end is despawned through its entity hook.
    static const ObjectRespawnHooks respawn = {
        [](const goGameObject* object) { return Go_IsLevelEntity(object); },
        [](const Mat44& world, uint64_t templateHash, uint64_t ownerKey, bool createElement) {
            // For a prop the hash already names the object template, so it goes straight to the
            // spawn; creatures take SpawnCreatureObject, which resolves a record first.
            return Entity_SpawnGameObject(nullptr, world, templateHash, ownerKey, createElement ? 1 : 0, 0,
                                          nullptr, nullptr);
        },
        &EntityServices_CreatureKind,
        &SpawnCreatureObject,
    };
    ObjectRespawn_InstallHooks(&respawn);
    LuaSubObject_SetZoneHandlerSink(&EntityZoneHandlers_Set);
    LuaSubObject_SetSoftSaveSink(&SaveData_RequestSoftSave);
    // The game-object API's "AddMarker", "RemoveMarker" and "HasMarker".
    static const LuaMarkerServices markers = {
        &ForEachMarkerElement,
        &CreateScriptMarker,
        [](goGameObject* object, uint64_t id) { (void)EntityMarker_RemoveFromGameObject(object, id); },
    };
    LuaMarkerServices_Set(&markers);
    // Made last, when the hooks above are in place. A failed allocation gives null instead of
    // throwing, so the caller has to test the result.
    return new (std::nothrow) EntityServer;
}

void EntityServices_InstallNatives() {
    LevelNatives_SetUnbuiltHook(&CountNative);
    // The hook receives scale then seconds, but SetSlowdown takes seconds then scale. Both are
    // floats, so the compiler would not notice a mix-up.
    LevelNatives_SetSlowdownHook([](float scale, float seconds) {
        // As the game library's request: full strength at once, no ramp, replacing a running one.
        TimeDilation_SetSlowdown(seconds, scale);
    });
    LevelNativeUiHooks ui;
    ui.postMessage = &UiRequestQueue_PostMessage;
    ui.postMenu = &UiRequestQueue_PostMenu;
    ui.postSpecial = &UiRequestQueue_PostEx;
    ui.setAvailableMessages = [](const int32_t* ids, int32_t count) {
        GameFlowState& flow = GameFlow_State();
        // Keeps the copy inside the flow's fixed array: a count of -3 becomes 0 and one above the
        // limit is cut to it. With 0 the ids are not read.
        const int32_t n = std::clamp<int32_t>(count, 0, kAvailableMessageCount);
        for (int32_t i = 0; i < n; ++i) flow.availableMessages[i] = ids[i];
        // Stores the clamped number, not the script's, so that the count matches the entries
        // written.
        flow.availableMessageCount = n;
    };
    ui.setUiPackages = &WadStream_SetResidentList;
    LevelNatives_SetUiHooks(ui);
    LevelNativeCameraHooks cameras;
    cameras.start = [](const char* name, goGameObject* object, wadContext* context) {
        // The blender is looked up at each call and may be missing, in which case the request is
        // dropped and not kept for later. Stop, weight and zone switches below behave the same
        // way.
        if (camera::Blender* blender = camera::Blender_Get())
            blender->StartCameraRequest(name, object, context);
    };
    cameras.stop = [](const char* name, goGameObject* object, wadContext* context) {
        if (camera::Blender* blender = camera::Blender_Get())
            blender->StopCameraRequest(name, object, context);
    };
    cameras.setWeight = [](const char* name, goGameObject* object, wadContext* context, float weight) {
        if (camera::Blender* blender = camera::Blender_Get())
            blender->SetCameraRequestWeight(name, object, context, weight);
    };
    cameras.setZonesEnabled = [](bool on) {
        if (camera::Blender* blender = camera::Blender_Get()) blender->SetCameraZonesEnabled(on);
    };
    // Null can mean that there is no blender, so the caller must allow for it.
    cameras.currentName = []() -> const char* {
        const camera::Blender* blender = camera::Blender_Get();
        return blender != nullptr ? blender->PrimaryName() : nullptr;
    };
    cameras.previousName = []() -> const char* {
        const camera::Blender* blender = camera::Blender_Get();
        return blender != nullptr ? blender->PreviousPrimaryName() : nullptr;
    };
    LevelNatives_SetCameraHooks(cameras);
    LevelNativePhotoHooks photoHooks;
    photoHooks.activate = &photo::PhotoMode_Enter; // the natives do not touch the pause reasons
    photoHooks.deactivate = &photo::PhotoMode_Exit;
    LevelNatives_SetPhotoHooks(photoHooks);
    LevelNativeUiCameraHooks uiCameras;
    uiCameras.push = &UICamera_Push;
    uiCameras.pop = &UICamera_Pop;
    uiCameras.set = &UICamera_Set;
    uiCameras.setWorldCamera = &UI_SetWorldUIRender;
    LevelNatives_SetUiCameraHooks(uiCameras);
    LevelNativeFlowHooks flow;
    flow.packageIndex = &PackageInfo_FindIndex;
    // Alive needs a soldier that is neither dead nor dying; no player, or a player without a
    // soldier, counts as not alive.
    flow.playerAlive = [] {
        const goSoldier* creature = g_player != nullptr ? g_player->creature : nullptr;
        return creature != nullptr && !creature->IsDeadOrDying();
    };
    flow.prepareToRestart = &GameFlow_PrepareToRestart;
    flow.restartIfNotPrepared = &GameFlow_RestartIfNotPrepared;
    flow.quitToMainMenu = &GameFlow_QuitToMainMenu;
    flow.startGame = &GameFlow_StartGame;
    // The script's code is one higher than the value passed on: 1 quits with 0 and 3 with 2. Only
    // the low eight bits are kept, so 0 becomes 255.
    flow.requestExit = [](int32_t code) { Engine_RequestQuit(static_cast<uint8_t>(code - 1)); };
    // Turning on and off both go to reason 1, so a script's release matches its own request.
    flow.setScriptPause = [](bool on) { UiPause_SetReason(1, on); };
    flow.setShellMode = &GameFlow_SetShellMode;
    flow.newGamePlus = [] { return GameFlow_State().newGamePlusActive != 0; };
    flow.setNewGamePlus = [](bool on) { GameFlow_State().newGamePlusActive = on ? 1 : 0; };
    flow.setGameVariable = [](const char* name, int32_t value) {
        // The variable store takes a 64-bit cell by address, so the integer is packed into one
        // first.
        uint64_t cell = GameVar_FromInt(value);
        GameVariable_Set(name, nullptr, &cell, 0);
    };
    flow.levelId = [](const char* name) {
        // An unknown name gives -1, which callers must tell apart from a level's id.
        const WadLevelRecord* level = WadStream_FindLevelByName(name);
        return level != nullptr ? level->id : -1;
    };
    flow.setPlayerIdle = &GameFlow_SetHoldReason;
    flow.companion = &Companion_Creature;
    flow.moodMask = [](uint64_t hash) {
        // An unknown mood gives an empty mask, so a bit test against it matches nothing.
        const dc::tMoodType* mood = WadTables_FindGlobalMood(hash);
        return mood != nullptr ? static_cast<uint32_t>(mood->MoodFlag) : 0u;
    };
    flow.findOrAddLevel = [](const char* name) { return WadStream_GetOrAddLevel(name, true); };
    flow.resetForJump = [] {
        Fade_BeginFadeIn(0.0f, 0.0f);
        if (g_player != nullptr) g_player->ResetMove();
        // The companion is optional, and so is its move system: without one it still goes back to
        // its spawn state. The moves are reset first.
        if (goSoldier* companion = Companion_Creature()) {
            if (companion->moveSystem != nullptr) companion->moveSystem->Reset();
            companion->ResetToSpawn();
        }
    };
    flow.clearStreamingBusy = [] { WadStream_SetBusy(false); };
    flow.setCurrentLevel = &WadStream_SetCurrentLevelIndex;
    flow.setWantedLevels = &WadStream_SetWanted;
    flow.levelWadsExcluded = [](const wadContext* package) {
        // The exclusion is looked up by the hash of the package's name, ignoring case. The package
        // must not be null, as its name is read directly.
        return WadStream_IsExcluded(StringHash64NoCase(package->name));
    };
    flow.streamingLocked = &WadStream_IsLocked;
    flow.levelNameOfPackage = &WadStream_LevelNameOfContext;
    flow.requestLoadCheck = &WadStream_StartBatch;
    flow.regionOfPackage = [](uint64_t hash, uint64_t* region) {
        // The result tells whether a region was found; the caller should use the value behind
        // region only on true.
        return WorldMapData::Instance().FindRegionIdForWad(hash, region);
    };
    flow.hdrOutput = &DxGetHdr;
    flow.requestRender4K = &DxRequestRender4K;
    flow.setShaderCacheMode = [](uint32_t mode) { DxGetShaderCache().SetMode(mode); };
    LevelNatives_SetFlowHooks(flow);
    // The hook groups are handed over before the table goes in, and the wave natives are bound
    // after it. Keep new hook groups above this line.
    LevelNatives_Install();
    WaveServices_BindNatives();
}
