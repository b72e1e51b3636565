#include "app/boot/server_creation.h"

#include "app/boot/boot_packages.h"
#include "app/boot/material_startup.h"
#include "app/boot/run_report.h"
#include "app/boot/step_list.h"
#include "app/boot/texture_startup.h"
#include "app/flow/game_flow.h"
#include "app/flow/pause_manager.h"
#include "app/services/creatures/ai_state_services.h"
#include "app/services/creatures/animation_services.h"
#include "app/services/creatures/creature_death_services.h"
#include "app/services/creatures/spawn_services.h"
#include "app/services/presentation/camera_services.h"
#include "app/services/presentation/cinematics_services.h"
#include "app/services/presentation/curve_services.h"
#include "app/services/presentation/sound_neighbours.h"
#include "app/services/world/ai_nav_state.h"
#include "app/services/world/entity_services.h"
#include "app/streaming/wad_stream.h"
#include "app/streaming/wad_stream_neighbours.h"
#include "app/streaming/wad_stream_tables.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "framework/schema/schema_types.h"

#include "anim/anm_skeleton.h"
#include "cinematics/level_data_module.h"
#include "cinematics/visibility.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_query.h"
#include "engine/physics/collision_server.h"
#include "engine/physics/physics_server.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/creatures/behaviour/hftb_registry.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/creatures/soldier/creature_update.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_blackboard_map.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_script_server.h"
#include "gameobjects/server/evt_server.h"
#include "gameobjects/server/go_server.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_state.h"
#include "gameplay/camera/camera_view.h"
#include "gameplay/camera/photo/photo_mode.h"
#include "gameplay/movement/creature_motion_record.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/vehicles/boat_curve_client.h"
#include "gameplay/vehicles/vehicle.h"
#include "gameplay/weapons/hand.h"
#include "gameplay/weapons/throwable.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/api/ai/lua_poi.h"
#include "lua/api/ai/lua_puppeteer.h"
#include "lua/api/creature/lua_ai_death_callbacks.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/engine/lua_engine_library.h"
#include "lua/api/lua_anim_driver_class.h"
#include "lua/api/lua_level.h"
#include "lua/api/lua_nav_path.h"
#include "lua/api/nav/lua_nav_library.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/world/lua_interact_zone.h"
#include "lua/hooks/lua_creature_hooks.h"
#include "lua/lua_box.h"
#include "lua/lua_neighbours.h"
#include "lua/lua_server.h"
#include "nav/wyp_clients.h"
#include "nav/wyp_nav_world.h"
#include "nav/wyp_poi_client.h"
#include "nav/wyp_server.h"
#include "nav/wyp_traverse_link.h"
#include "nav/wyp_traverse_path.h"
#include "platform/time/frame_clock.h"
#include "render/fx/blend/fx_blend.h"
#include "render/fx/fx_server.h"
#include "render/ren/lights/ren_light_server.h"
#include "render/ren/materials/ren_material_swaps.h"
#include "render/ren/reflections/ren_cubemap_regions.h"
#include "render/ren/scene/ren_decal_server.h"
#include "render/ren/scene/ren_particle_server.h"
#include "render/ren/scene/ren_wind.h"
#include "render/streaming/ren_model.h"
#include "render/streaming/ren_model_server.h"
#include "resources/dc/dc_client.h"
#include "resources/wad_chunk.h"
#include "save/async_spawn.h"
#include "save/enemy_save_ai.h"
#include "save/save_list.h"
#include "script/entity/entity_spawn.h"
#include "script/entity/entity_system.h"
#include "script/entity/interact_zone.h"
#include "script/nodes/node_creature.h"
#include <array>
#include <initializer_list>
#include <unordered_map>

#include <algorithm>
#include <cstdlib>
#include <strings.h>

#include <cstring>
#include <iterator>

uint8_t svrPauseRequested = 0;
uint8_t svrResumeRequested = 0;
uint8_t svrHaltRequested = 0;
uint8_t svrUnhaltRequested = 0;
uint8_t svrPaused = 0;

namespace {

// The global mood list as the set-mood request searches it: the map's keys and its moods' masks
// in slot order (the breadth-first tree they form), each slot read only where it lies in the
// table's data.
constexpr uint32_t kGlobalMoodsMax = 256;
constexpr uint32_t kMoodSlotBytes = 16; // {record, key}
constexpr uint32_t kNoMoodMask = 0;

bool GlobalMoodTable(const uint64_t** keys, const uint32_t* const** masks, uint32_t* count) {
    static uint64_t slotKeys[kGlobalMoodsMax];
    static const uint32_t* slotMasks[kGlobalMoodsMax];
    const dc::tGlobal* global = WadStream_GlobalTable();
    if (global == nullptr) return false;
    const WadDataView view = WadData_ViewOf(global);
    const auto* slots = static_cast<const uint8_t*>(global->MoodLookupMap.Slots());
    const uint32_t n = std::min(global->MoodLookupMap.SlotCount(), kGlobalMoodsMax);
    if (n == 0 || !view.Holds(slots, uint64_t(n) * kMoodSlotBytes)) return false;
    for (uint32_t i = 0; i < n; ++i) {
        const void* record;
        std::memcpy(&record, slots + size_t(i) * kMoodSlotBytes, sizeof record);
        std::memcpy(&slotKeys[i], slots + size_t(i) * kMoodSlotBytes + 8, sizeof slotKeys[i]);
        const dc::tMoodType* mood = view.Record<dc::tMoodType>(record);
        slotMasks[i] = mood != nullptr ? reinterpret_cast<const uint32_t*>(&mood->MoodFlag) : &kNoMoodMask;
    }
    *keys = slotKeys;
    *masks = slotMasks;
    *count = n;
    return true;
}

using S = eSeam;

// The game-object server; its contexts yield to the frame through the loading fiber.
svrServerBase* CreateGoServer() {
    goLoadingHooks hooks{};
    hooks.timeSliceCheck = [] { return WadStream_FiberYield(false); };
    goServer_SetLoadingHooks(&hooks);
    return new goServer;
}

// The script-object server; records write script objects' typed data through the data components.
svrServerBase* CreateScriptServer() {
    goScript_SetDataApply(&dc::ClientBase::ApplyScriptTypeData);
    return new goScriptServer;
}

bool ObjectWorldPosition(goGameObject* object, float out[4]) {
    if (object == nullptr || !object->IsActive()) return false;
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    std::memcpy(out, &world.r[3], sizeof(float) * 4);
    return true;
}

// A level's waypoint clients of a kind: the active ones in bucket order, then the inactive list.
void LevelWaypointClients(wadContext* level, uint8_t kind,
                          bool (*visit)(goClient* client, const char* name, void* user), void* user) {
    wypServerContext* waypoints = wypServer_PackageContext(level);
    if (waypoints == nullptr || kind >= kWypClientKinds) return;
    for (uint32_t i = 0, n = waypoints->ActiveCount(kind); i < n; ++i) {
        auto* client = static_cast<wypClient*>(waypoints->ActiveAt(kind, i));
        if (client != nullptr && !visit(client, client->name, user)) return;
    }
    for (svrClientList* c = waypoints->inactive.head; c != nullptr; c = c->next) {
        if (c->Kind() != kind) continue;
        auto* client = static_cast<wypClient*>(c);
        if (!visit(client, client->name, user)) return;
    }
}

// A traverse link's end onto the ground within 1 of it: the nearest body of the primary world
// on the vertical segment, with the joint its collision rides on when its object has a skeleton.
bool TraverseGroundCast(Vec4 from, Vec4 to, goGameObject** object, int16_t* joint, Vec4* point) {
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    float a[4], b[4];
    Vec4_Store(from, a);
    Vec4_Store(to, b);
    collision::QueryHit hit;
    if (collision::RayCast(a, b, &filter, &hit) == 0 || hit.fraction > 1.0f || hit.client == nullptr)
        return false;
    goGameObject* ground = hit.client->owner;
    if (ground == nullptr) return false;
    *object = ground;
    *joint = ground->skeleton != nullptr ? int16_t(hit.nodeIndex) : int16_t(-1);
    *point = Vec4_Load(hit.position);
    return true;
}

// Whether the main view's camera sees the point: nothing of the primary world between them.
bool TraversePathViewClear(Vec4 to) {
    const camera::View* main = camera::GetView(1);
    if (main == nullptr) return true; // no camera to be hidden from
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    float a[4], b[4];
    Vec4_Store(Vec4_WithW(main->CameraMatrix.r[3], 1.0f), a);
    Vec4_Store(to, b);
    collision::QueryHit hit;
    return collision::RayCast(a, b, &filter, &hit) == 0 || hit.fraction > 1.0f;
}

// The waypoint server: graphs follow their owner's skeleton root, traverse links stand on the
// physics world's ground, traverse-path choices are seen from the main camera, and what it makes
// and releases goes into the run report.
svrServerBase* CreateWypServer() {
    wypNeighbourHooks hooks{};
    hooks.rootJointWorldMatrix = [](goGameObject* owner, Mat44* out) {
        anmSkeleton* skeleton = owner->skeleton;
        if (skeleton == nullptr) return false;
        skeleton->UpdateWorldMatrices(false, false); // mode 0, no force
        skeleton->GetJointWorldMatrix(out, skeleton->rootJoint);
        return true;
    };
    hooks.report = [](const char* text) { RunReport_Line("%s", text); };
    wypNeighbours_Set(&hooks);
    // The points of interest's screen triggers test against the main view.
    static wypPOIServices poi = wypPOI_Services();
    poi.sphereOnScreen = [](Vec4 centre, float radius, const float rect[4]) {
        const camera::View* main = camera::GetView(1);
        return main != nullptr && !main->IsSphereOffScreenRect(
                                      camera::ScreenRect{rect[0], rect[1], rect[2], rect[3]}, centre, radius);
    };
    wypPOI_SetServices(&poi);
    WypTraverseLinks_SetGroundCast(&TraverseGroundCast);
    wypTraversePath_SetViewRay(&TraversePathViewClear);
    return wypServer_Create();
}

// The Lua server; its GC collects the UI package fully while a menu pauses the game.
svrServerBase* CreateLuaServer() {
    svrServerBase* server = LuaServer_Create();
    LuaNeighbourHooks hooks = LuaNeighbours();
    hooks.pausedForMenu = [] { return UiPause_GetReason(1); };
    // The camera mode is the primary camera state's type (3 is the track-to-frame camera).
    hooks.cameraMode = []() -> int32_t {
        const camera::Blender* blender = camera::Blender_Get();
        const camera::State* primary = blender != nullptr ? blender->PrimaryState() : nullptr;
        return primary != nullptr ? primary->CameraType : 0;
    };
    hooks.setPauseReason = &UiPause_SetReason;
    hooks.photoMode = &photo::PhotoMode_OnScriptRequest;
    hooks.registerMatrixAndDebugDraw = &LuaEngineLibrary_RegisterMatrixAndDebugDraw;
    // An object's AI is the brain of its creature body; an AI's object is its creature's.
    hooks.asAI = [](goGameObject* object) -> goAI* {
        goCreatureController* brain = goCreatureController_OfObject(object);
        return brain != nullptr ? brain->AsAI() : nullptr;
    };
    hooks.aiCreatureObject = [](goAI* ai) -> goGameObject* {
        return ai != nullptr && ai->creature != nullptr ? ai->creature->gameObject : nullptr;
    };
    // Sub-object update ranges measure from an active object's world translation.
    hooks.objectPosition = &ObjectWorldPosition;
    hooks.objectPositions = [](goGameObject* const* objects, uint32_t count, float* x, float* y, float* z,
                               uint8_t* found) {
        LuaObjectPositionsOneByOne(&ObjectWorldPosition, objects, count, x, y, z, found);
    };
    // Every active Lua client's package pumps the creature spawns of its level; the reference
    // tables' periodic purge is the spawn fiber's yield point.
    hooks.spawnQueueStep = &AsyncSpawn_Pump;
    // Every puppeteer of the level's machine, before its OnUpdate.
    hooks.puppeteerStep = &Puppeteer_Update;
    // A soldier's live and reduced updates call its script's "OnCreatureUpdate"; its probes cast
    // through the physics world 0.
    CreatureUpdate_InstallLuaHook(&CallCreatureUpdateHook);
    goSoldier_InstallLuaPusher(&LuaPushGameObject);
    // The death records' hooks into scripts and the rest of the game.
    CreatureDeathServices_Install();
    CreatureFrameSeams_InstallRayCast([](const CreatureRayQuery& query, CreatureRayHit* out) {
        collision::QueryFilter filter = collision::QueryFilter::Defaults();
        filter.EntityType = query.filter[0];
        filter.CollidesWith = query.filter[1];
        filter.ExcludeGameObject = const_cast<goGameObject*>(query.ignore);
        float from[4], to[4];
        Vec4_Store(query.from, from);
        Vec4_Store(query.to, to);
        collision::QueryHit hit;
        if (collision::RayCast(from, to, &filter, &hit) == 0 || hit.fraction > 1.0f) return false;
        *out = CreatureRayHit{Vec4_Load(hit.position), Vec4_Load(hit.normal),
                              collision::AttributeFlags(hit.attributes), hit.attributes};
        return true;
    });
    // A soldier's set-up gives its object a script client; its destruction takes them away.
    goCreatureSeams_InstallLuaServer(
        [](goGameObject* object) {
            if (LuaServer* lua = LuaServer_Get()) (void)lua->AttachScriptClient(object);
        },
        [](goGameObject* object) {
            if (LuaServer* lua = LuaServer_Get()) lua->DestroyObjectClients(object);
        });
    hooks.refTablesPurge = [](bool force) { (void)CreatureSpawn_YieldIfDue(force); };
    // A spawn's Lua state is off limits while the spawn is paused between slices.
    hooks.stateParked = &AsyncSpawn_IsParkedLuaState;
    // The chunk reader and the collector's steps are where a spawn may pause inside Lua.
    hooks.spawnYieldPoint = [](lua_State* L) { (void)CreatureSpawn_YieldInsideLua(L); };
    // Queued creature spawns make their creatures from the level's pools.
    SpawnServices_Install();
    // A VM's shutdown cleans up the waypoint context of its package.
    hooks.cleanUpWaypoints = &wypServer_CleanUpPackage;
    hooks.permanentPackage = &WadStream_PermContext;
    hooks.uiPackage = &WadStream_FirstResidentContext;
    // The level scripts' per-frame work waits for the game flow's start.
    hooks.gameplayStarted = [] { return GameFlow_State().gameStarted != 0; };
    // A pickled Level of a streaming package names it by its name, so a reload finds it again.
    hooks.streamedLevelNameHash = [](const wadContext* package) -> uint64_t {
        const char* name = WadStream_LevelNameOfContext(package);
        return name != nullptr ? StringHash64NoCase(name) : 0;
    };
    hooks.streamedLevelId = [](uint64_t hash) -> int32_t {
        const WadLevelRecord* record = WadStream_FindByNameHash(hash);
        return record != nullptr ? record->id : -1;
    };
    // A shut-down Lua client takes its object's blackboard out of the map.
    hooks.removeBlackboard = [](goGameObject* object) {
        BlackboardMap_Get().Remove(GameObjectId_Of(object));
    };
    // Look-at monitors' line of sight leaves the player out.
    // Look-at monitors see through camera view 1.
    hooks.onScreenWeight = &CameraServices_OnScreenWeight;
    hooks.cameraPosition = &CameraServices_CameraPosition;
    hooks.blendIsLive = &fxBlend_IsLive;
    hooks.animDriverValue = &LuaAnimDriver_ReadValue;
    hooks.castHitsBefore = [](const float eye[4], const float position[4]) {
        auto* player = static_cast<goGameObject*>(const_cast<void*>(WadNeighbour_PlayerObject()));
        return collision::LookAtObstructed(eye, position, player);
    };
    // The Level class: level-script variables, the frame's time, showing sky lists, the level's
    // waypoint clients and its record in the streaming manager's table.
    // Entity-variable monitors: the level blocks in order, then the globals.
    hooks.entityVariable = &LevelData_GetVariableByHash;
    hooks.levelVariable = [](wadContext* level, uint32_t nameHash, uint64_t* value) {
        const sliContext context{0, level};
        return LevelDataModule_Instance().GetVariable(&context, nameHash, value, 0);
    };
    hooks.setLevelVariable = [](wadContext* level, uint32_t nameHash, uint64_t value) {
        const sliContext context{0, level};
        (void)LevelDataModule_Instance().SetVariable(&context, nameHash, value, 0);
    };
    hooks.unitTime = [] { return FrameStartCounter == 0 ? 1.0f / 60.0f : TimeGroupSteps[0]; };
    hooks.setVisible = [](goGameObject* object, bool visible) { Go_SetVisible(object, visible, true, 0); };
    hooks.forEachWaypointClient = &LevelWaypointClients;
    hooks.persistentLevel = [](int32_t which) -> wadContext* {
        if (which == 0) return WadStream_PlayerContext();
        // The loaded resource package named "Son00", in any case.
        for (WadRsrcSlot* slot = WadStream_FirstRsrcSlot(); slot != nullptr;
             slot = WadStream_NextRsrcSlot(slot)) {
            const WadRsrcRecord* record = WadStream_RsrcSlotRecord(slot);
            if (slot->context != nullptr && record != nullptr && strcasecmp(record->name, "Son00") == 0)
                return slot->context;
        }
        return nullptr;
    };
    hooks.levelRecordIndex = [](const wadContext* package) -> int32_t {
        const WadLevelSlot* slot = WadStream_FindSlotByContext(package);
        return slot != nullptr ? slot->record : -1;
    };
    LuaNeighbours_Set(&hooks);
    // The Level's boat methods switch the boat's control modes over the level's curves; the modes
    // that keep a curve hold it by id, so a level that goes leaves no stale pointer behind.
    LuaLevelBoatServices boats{};
    boats.isBoat = [](goGameObject* object) {
        return tb::Vehicle::FindActiveOnGameObject(object) != nullptr;
    };
    boats.apply = [](goGameObject* object, int32_t mode, bool enable, goClient* const* curves, float a,
                     float b) {
        auto* boat = static_cast<tb::Boat*>(tb::Vehicle::FindActiveOnGameObject(object));
        if (boat == nullptr) return;
        static std::unordered_map<const tb::Boat*, std::array<tb::BoatCurveById, 4>> kept;
        std::array<tb::BoatCurveById, 4>& held = kept[boat];
        switch (mode) {
        case 0:
            if (!enable) return boat->DisableForcedDirection();
            {
                // Read once: the direction is taken from the curve at the call.
                const tb::BoatCurveClient curve(static_cast<const wypCurveClient*>(curves[0]));
                boat->EnableForcedDirection(&curve, a);
            }
            return;
        case 1:
            if (!enable) return boat->DisableForcedTurnAround();
            held[0].Set(curves[0]);
            return boat->EnableForcedTurnAround(&held[0], a);
        default:
            if (!enable) return boat->DisableLimitedRotation();
            for (int i = 0; i < 3; ++i) held[1 + i].Set(curves[i]);
            return boat->EnableLimitedRotation(&held[1], &held[2], &held[3], a, b);
        }
    };
    LuaLevelBoatServices_Set(&boats);
    // The puppeteer asks whether its puppet is the player's creature.
    PuppeteerServices puppeteers{};
    puppeteers.isPlayer = [](const goSoldier* creature) {
        const goPlayer* player = goPlayer_Current();
        return player != nullptr && creature != nullptr && player->creature == creature;
    };
    Puppeteer_SetServices(&puppeteers);
    // The game-object API's requests show and hide clients, swap materials and stream mips.
    LuaGameObjectServices services = LuaGameObjectServices_Get();
    services.setClientsActive = &Go_SetClientsActive;
    // A "POI" value stands for its point's object.
    services.poiObject = [](lua_State* L, int index) -> goGameObject* {
        const wypLuaPOIClient* point = LuaToPOI(L, index);
        return point != nullptr ? point->owner : nullptr;
    };
    services.recordMaterialSwap = &goGameObject_RecordMaterialSwap;
    services.requestHighMips = [](goClient* model, bool load) {
        renModel_RequestHighMips(static_cast<renModel*>(model), load);
    };
    services.boundingSphere = &collision::GetObjectBoundingSphere;
    LuaGameObjectServices_Set(&services);
    // "Creature" and "Player" values stand for their creatures' objects; the creature classes ask
    // the script nodes' allow-use-world switch, the attribute catalogue, the definition id and the
    // object time step (the rest of their services are app/seams.cpp rows).
    LuaCreature_InstallGameObjectServices();
    LuaCreatureServices creatures = LuaCreatureServices_Get();
    creatures.allowUseWorld = &AllowUseWorld_Get;
    creatures.attributeIndex = &PickupDb_FindAttributeIndex;
    creatures.moodTable = &GlobalMoodTable;
    // A creature's definition id is its spawn record's combat identity (the id search's too).
    creatures.definitionId = [](goSoldier* creature) { return creature->GetCreatureDataTag(); };
    creatures.objectTimeScale = [](goGameObject* object) { return goGameObject_GetDeltaTime(object); };
    // An "InteractZone" value stands for its zone's handle; a creature's zone type is the type of
    // the registered zone of its handle.
    creatures.interactZoneOf = &LuaInteractZone_HandleOf;
    creatures.interactZoneType = [](uint64_t handle, int32_t* type) {
        for (int32_t i = 0; handle != 0 && i < InteractZones_ActiveCount(); ++i)
            if (const InteractZone* zone = InteractZones_Active(i);
                zone != nullptr && zone->handle == handle) {
                *type = zone->zoneType;
                return true;
            }
        return false;
    };
    // Paths handed to SetForcedPath and to an actuator's destination are "NavPath" boxes.
    creatures.navPathPoints = &LuaNavPathPoints;
    // A "Weapon" box's description: the hand's data entry (kind byte 1 throwable, flag 0x10 chained).
    creatures.weaponDescription = [](goGameObject* object, uint8_t* kind, uint8_t* flags) {
        goGameObjectController* controller = object != nullptr ? object->controller : nullptr;
        auto* hand = controller != nullptr && controller->kind == kGoControllerWeapon
                         ? dynamic_cast<attachment::tHand*>(controller)
                         : nullptr;
        if (hand == nullptr || hand->entry == nullptr) return false;
        *kind = static_cast<uint8_t>(hand->entry->Type);
        *flags = static_cast<uint8_t>(hand->entry->Flags);
        return true;
    };
    // A "Weapon" box's throw state: the throwable controller's status bit, what it is stuck in
    // and the velocity its flight tracks.
    creatures.throwable = [](goGameObject* object, int32_t* kind, int32_t* throwOutStatus,
                             int32_t* stuckState, float velocity[3]) {
        const attachment::tThrowable* thrown =
            object != nullptr ? attachment::tThrowable::AsThrowableController(object) : nullptr;
        if (thrown == nullptr || thrown->entry == nullptr) return false;
        *kind = static_cast<int32_t>(thrown->entry->Type);
        *throwOutStatus = thrown->GetStatus();
        *stuckState = static_cast<int32_t>(thrown->stuckType);
        velocity[0] = Vec4_GetX(thrown->velocity);
        velocity[1] = Vec4_GetY(thrown->velocity);
        velocity[2] = Vec4_GetZ(thrown->velocity);
        return true;
    };
    // "DropThrowable": the held throwable named by its attach name, weapon name or object name
    // lets go; the flag freezes it where it is, else it falls into physics.
    creatures.dropThrowable = [](goSoldier* creature, const LuaThrowableDrop& drop) {
        attachment::AttachmentSystem* system = attachment::AttachmentSystem_Of(creature);
        if (system == nullptr) return;
        attachment::tThrowable* found = nullptr;
        system->ForEach(0, [&](attachment::tAttachment* a) {
            auto* thrown = dynamic_cast<attachment::tThrowable*>(a);
            if (found != nullptr || thrown == nullptr || thrown->entry == nullptr || !thrown->IsInHand())
                return;
            const dc::tAttachments_tHand* e = thrown->entry;
            if (e->AttachName == drop.name || e->WeaponName == drop.name ||
                (e->GOName != nullptr && StringHash64NoCase(e->GOName) == drop.name))
                found = thrown;
        });
        if (found == nullptr) return;
        dc::tActionThrowableDrop request{};
        request.DropMode =
            drop.mode == kLuaThrowableDropHeld ? attachment::kDMFreeze : attachment::kDMInheritVelocity;
        found->OnDrop(request);
    };
    LuaCreatureServices_Set(&creatures);
    LuaNavMeshServices navMesh{};
    navMesh.aiNavState = &AINav_StateOfObject;
    LuaNavMeshServices_Set(&navMesh);
    // SetAIDeathCallback's records go into the death-callback registry under the AI's object.
    LuaAIServices ai = LuaAIServices_Get();
    ai.deathCallbackCount = [](goSoldier* creature) {
        return AIDeathCallbacks_CountFor(
            creature->gameObject != nullptr ? GameObjectId_Of(creature->gameObject) : 0);
    };
    ai.addDeathCallback = [](goSoldier* creature, const LuaCallbackTarget& target, const char* name) {
        if (creature->gameObject != nullptr)
            (void)AIDeathCallbacks_Add(GameObjectId_Of(creature->gameObject),
                                       LuaCallbackDescriptor::Make(target, name));
    };
    // ModifyCreatureMotion's record becomes the creature's final motion override.
    ai.setMotionOverrides = &CreatureMotion_SetFinalOverride;
    ai.navPathPoints = &LuaNavPathPoints;
    LuaAIServices_Set(&ai);
    // AI:SetAggroState and its kin write the AI's own switches.
    AIStateServices_Install();
    return server;
}

constinit svrServerKind g_kinds[kSvrCreationKinds] = {
    {0, 1, "goServer", S::kCount, &CreateGoServer},
    {1, 2, "anmServer", S::kCount, &AnimationServices_CreateServer},
    {2, 3, "bhvrServer", S::kCount,
     []() -> svrServerBase* {
         auto* server = new bhvrServer; // enters "DefaultHFSM" first
         TB_ASSERT(HFTB_HasDefault(), "the creator table lacks DefaultHFSM");
         return server;
     }},
    {3, 4, "collision::Server", S::kCount, []() -> svrServerBase* { return new collision::Server; }},
    {4, 5, "goScriptServer", S::kCount, &CreateScriptServer},
    {5, 6, "wypServer", S::kCount, &CreateWypServer},
    {6, 7, "camera::Server", S::kCount,
     []() -> svrServerBase* {
         CameraServices_Install(); // the server's construction registers through it
         return camera::Server_Create();
     }},
    {7, 8, "fxServer", S::kCount,
     []() -> svrServerBase* {
         CurveServices_Install(); // the curve clients' users find them through it
         return fxServer_Create();
     }},
    {8, 9, "renLightServer", S::kCount, &renLightServer_Create},
    {9, 10, "renMaterialServer", S::kCount, &MaterialServer_Create},
    {10, 11, "sound::wwise::Server", S::kCount, &SoundServer_Create},
    {11, 0, "(renModelServer: made by the render-server record)", S::kCount, nullptr},
    {12, 0, "(particle::Server: made by the render-server record)", S::kCount, nullptr},
    {13, 14, "renDecalServer", S::kCount, &renDecalServer_Create},
    {14, 15, "physics::Server", S::kCount,
     []() -> svrServerBase* {
         auto* server = new physics::Server;
         server->isPaused = [] { return svrPaused != 0; };
         return server;
     }},
    {15, 16, "tb::WindServer", S::kCount, &WindServer_Create},
    {16, 17, "EntityServer", S::kCount, &EntityServices_CreateServer},
    {17, 18, "proceduralCreatureAnimation::Server", S::kServer_proceduralCreatureAnimation, nullptr},
    {18, 19, "LuaServer", S::kCount, &CreateLuaServer},
    {19, 20, "cubemapRegion::Server", S::kCount, &cubemapRegion_CreateServer},
    {20, 21, "renTextureServer", S::kCount, &TextureServer_Create},
    {21, 22, "wadServer", S::kCount, &BootPackages_CreateWadServer},
    {22, 23, "banterServer", S::kCount, &CinematicsServices_CreateBanterServer},
};

constexpr int32_t kEventServerMark = -1;
constexpr int32_t kPauseOrder[] = {22, 2,  4,  3, kEventServerMark, 5, 1, 8, 6, 7, 9, 10, 21, 11, 13,
                                   14, 15, 18, 16};
constexpr int32_t kResumeOrder[] = {22, 2,  4,  3, kEventServerMark, 5, 1, 7, 8, 9, 10, 21, 11, 13, 14,
                                    6,  15, 18, 16};

// The creation order of the ids, for destruction in reverse.
constinit int32_t g_created[kSvrServerTableSize] = {};
constinit int32_t g_createdCount = 0;

constinit void* g_placeholder = nullptr;
constinit bool g_placeholderFromHeap = false;

// The event server's paused flag, mirrored in its hold flag (timers and pending events wait).
constinit bool g_eventServerExists = false;
constinit bool g_eventServerPaused = false;

void FreePlaceholder() {
    if (g_placeholder == nullptr) return;
    if (g_placeholderFromHeap)
        Mem_Free(g_placeholder);
    else
        std::free(g_placeholder);
    g_placeholder = nullptr;
}

void CreateEventServer() {
    StepTrace_Note("servers", "evtServer");
    g_eventServerExists = evtServer_Create() != nullptr;
}

// svrCreateRenderServer, renCreateModelServer: the model server (12) and the particle server (13).
void CreateRenderServerRecord() {
    StepTrace_Note("servers", "svrCreateRenderServer");
    if (svrServerBase* models = renModelServer_Create()) {
        models->Register();
        if (g_createdCount < kSvrServerTableSize) g_created[g_createdCount++] = kRenModelServerId;
    } else {
        tb::DebugPrintf("svrCreateRenderServer: renModelServer (id %d) could not be made\n",
                        kRenModelServerId);
    }
    if (svrServerBase* particles = ParticleServer_Create()) {
        particles->Register();
        if (g_createdCount < kSvrServerTableSize) g_created[g_createdCount++] = particle::kServerId;
    } else {
        tb::DebugPrintf("svrCreateRenderServer: particle::Server (id %d) could not be made\n",
                        particle::kServerId);
    }
}

void CreateKinds(std::initializer_list<int32_t> kinds) {
    for (int32_t kind : kinds) svrCreateServer(kind);
}

void ApplyToServers(const int32_t* order, size_t count, bool pause) {
    for (size_t i = 0; i < count; ++i) {
        if (order[i] == kEventServerMark) {
            if (g_eventServerExists) {
                g_eventServerPaused = pause;
                if (evtServer* events = evtServer_Get()) events->hold = pause;
            }
            continue;
        }
        svrServerBase* server = svrGetServer(static_cast<uint32_t>(order[i]));
        if (server == nullptr) continue;
        if (pause)
            server->PauseContexts();
        else
            server->ResumeContexts();
    }
}

} // namespace

void svrRequestPause() {
    svrPauseRequested = 1;
}
void svrRequestResume() {
    svrResumeRequested = 1;
}
void svrRequestHalt() {
    svrHaltRequested = 1;
}
void svrRequestUnhalt() {
    svrUnhaltRequested = 1;
}

const svrServerKind* svrServerKinds(size_t* count) {
    *count = std::size(g_kinds);
    return g_kinds;
}

void svrSetServerFactory(int32_t kind, svrServerFactory factory) {
    if (kind >= 0 && kind < kSvrCreationKinds) g_kinds[kind].create = factory;
}

void svrResetServerTable() {
    svrClearServerTable();
    evtServer_Destroy();
    g_eventServerExists = false;
    g_createdCount = 0;
    FreePlaceholder();
    g_placeholderFromHeap = Mem_GetCurrentHeap() != nullptr;
    g_placeholder = g_placeholderFromHeap ? Mem_Alloc(1, 16) : std::aligned_alloc(16, 16);
    WadChunkHandlers_ResetParents();
    svrPauseRequested = 0;
    svrResumeRequested = 0;
    svrHaltRequested = 0;
    svrUnhaltRequested = 0;
    svrPaused = 0;
    svrHaltPausable = 0;
    g_eventServerPaused = false;
}

svrServerBase* svrCreateServer(int32_t kind) {
    if (kind < 0 || kind >= kSvrCreationKinds) return nullptr;
    const svrServerKind& entry = g_kinds[kind];
    StepTrace_Note("servers", entry.className);
    if (entry.serverId == 0) return nullptr; // kinds 11 and 12
    if (entry.create == nullptr) {
        Seam(entry.seam);
        return nullptr;
    }
    svrServerBase* server = entry.create();
    if (server == nullptr) {
        tb::DebugPrintf("svrCreateServer: %s (id %d) could not be allocated\n", entry.className,
                        entry.serverId);
        return nullptr;
    }
    server->Register();
    if (g_createdCount < kSvrServerTableSize) g_created[g_createdCount++] = entry.serverId;
    return server;
}

void svrCreateAllServers() {
    CreateKinds({0, 21, 1, 2});
    CreateEventServer();
    CreateKinds({3, 4, 5, 6, 7, 8, 9});
    CreateKinds({20, 10});
    CreateRenderServerRecord();
    CreateKinds({13, 14, 15, 16, 22, 17, 18, 19});
}

void svrDestroyAllServers() {
    while (g_createdCount > 0) {
        const int32_t id = g_created[--g_createdCount];
        svrServerBase* server = svrGetServer(static_cast<uint32_t>(id));
        if (server == nullptr) continue;
        server->DestroyAllContexts();
        delete server; // leaves the table
    }
    svrClearServerTable();
    FreePlaceholder();
}

void svrPauseAllServers() {
    ApplyToServers(kPauseOrder, std::size(kPauseOrder), true);
    svrPauseRequested = 0;
    svrPaused = 1;
}

void svrResumeAllServers() {
    ApplyToServers(kResumeOrder, std::size(kResumeOrder), false);
    svrResumeRequested = 0;
    svrPaused = 0;
}

void svrPauseStep() {
    if (svrPauseRequested)
        svrPauseAllServers();
    else if (svrResumeRequested)
        svrResumeAllServers();
    if (svrHaltRequested) {
        svrHaltRequested = 0;
        svrHaltPausable = 1;
    } else if (svrUnhaltRequested) {
        svrUnhaltRequested = 0;
        svrHaltPausable = 0;
    }
}

const int32_t* svrPauseOrder(size_t* count) {
    *count = std::size(kPauseOrder);
    return kPauseOrder;
}

const int32_t* svrResumeOrder(size_t* count) {
    *count = std::size(kResumeOrder);
    return kResumeOrder;
}

bool svrEventServerPaused() {
    return g_eventServerPaused;
}
