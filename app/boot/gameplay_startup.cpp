/*
 * Brings the gameplay layer up through an ordered table of checked steps and takes it down again
 * in one release routine. The early steps install service hooks, register script and Lua classes
 * and allocate callback tables. The last step starts the level streamer and then loads whatever
 * depends on the permanent package, such as flags, factions, map and quests. Ownership is split:
 * tables, pools and raw blocks held in g_tables belong to this code, while the character-effect
 * pointers are borrowed from the permanent package. The first step sets g_started and puts
 * Gameplay_Release on the exit list, so the release must cope with a start-up that stopped half
 * way, which it does by testing for null.
 */
#include "app/boot/gameplay_startup.h"
#include "app/frame/material_fx_frame.h"
#include "app/services/presentation/photo_services.h"
#include "gameobjects/creatures/combat/combat_collision_registry.h"
#include "gameplay/ai/lookat/lookat_lua.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/api/ai/lua_ai_util_jobs.h"
#include "lua/api/ai/lua_encounters.h"
#include "lua/api/ai/lua_nav_curve.h"
#include "lua/api/ai/lua_poi.h"
#include "lua/api/ai/lua_puppeteer.h"
#include "lua/api/anim/lua_anim_done_callbacks.h"
#include "lua/api/anim/lua_anim_driver_ops.h"
#include "lua/api/anim/lua_anim_methods.h"
#include "lua/api/anim/lua_material_methods.h"
#include "lua/api/anim/lua_table_attributes.h"
#include "lua/api/audio/lua_audio.h"
#include "lua/api/audio/lua_fx.h"
#include "lua/api/audio/lua_fx_slots.h"
#include "lua/api/audio/lua_sound_emitter.h"
#include "lua/api/combat/lua_breakable_requests.h"
#include "lua/api/combat/lua_combat.h"
#include "lua/api/combat/pendulum_model.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/economy/lua_economy.h"
#include "lua/api/game/lua_game_requests.h"
#include "lua/api/handles/lua_blender.h"
#include "lua/api/handles/lua_pad.h"
#include "lua/api/player/lua_player.h"
#include "lua/api/ui/lua_ui.h"
#include "lua/api/world/lua_breakable.h"
#include "lua/api/world/lua_interact.h"
#include "lua/api/world/lua_interact_zone.h"
#include "lua/api/world/lua_world_collision.h"
#include "platform/input/pad_input_state.h"

#include "app/boot/boot_packages.h"
#include "app/boot/exit_list.h"
#include "app/boot/run_report.h"
#include "app/boot/step_list.h"
#include "app/flow/game_flow.h"
#include "app/flow/game_flow_neighbours.h"
#include "app/flow/pause_manager.h"
#include "app/flow/ui_request_ring.h"
#include "app/frame/lookat_world.h"
#include "app/seams.h"
#include "app/services/creatures/anim_system_services.h"
#include "app/services/creatures/breakable_services.h"
#include "app/services/creatures/creature_hit_services.h"
#include "app/services/creatures/creature_status_services.h"
#include "app/services/creatures/effect_services.h"
#include "app/services/creatures/fight_knowledge_services.h"
#include "app/services/creatures/fight_services.h"
#include "app/services/creatures/freeze_services.h"
#include "app/services/creatures/held_item_services.h"
#include "app/services/creatures/interaction_services.h"
#include "app/services/creatures/movement_services.h"
#include "app/services/creatures/orb_services.h"
#include "app/services/creatures/script_object_services.h"
#include "app/services/creatures/targeting_services.h"
#include "app/services/creatures/vehicle_services.h"
#include "app/services/creatures/weapon_services.h"
#include "app/services/presentation/camera_services.h"
#include "app/services/presentation/cinematics_services.h"
#include "app/services/presentation/particle_services.h"
#include "app/services/presentation/video_services.h"
#include "app/services/world/compass_services.h"
#include "app/services/world/economy_services.h"
#include "app/services/world/encounter_services.h"
#include "app/services/world/entity_services.h"
#include "app/services/world/map_icon_services.h"
#include "app/services/world/pickup_services.h"
#include "app/services/world/quest_services.h"
#include "app/services/world/save_capture_services.h"
#include "app/services/world/ui_services.h"
#include "app/services/world/wave_services.h"
#include "app/services/world/world_api_services.h"
#include "app/services/world/world_ui_services.h"
#include "app/streaming/companion.h"
#include "app/streaming/fast_travel.h"
#include "app/streaming/wad_stream.h"
#include "app/streaming/wad_stream_tables.h"
#include "app/window/window.h"
#include "cinematics/banter/banter_save.h"
#include "cinematics/game_module.h"
#include "cinematics/screen_fade.h"
#include "cinematics/video/video_player.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/memory/mem_startup.h"
#include "core/system/debug_output.h"
#include "core/threads/critical_section.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_character_fx.h"
#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_world_prompt.h"
#include "gameobjects/creatures/health/creature_death.h"
#include "gameobjects/creatures/interaction/creature_interaction.h"
#include "gameobjects/creatures/machines/hfsm_machines.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_script.h"
#include "gameobjects/player/player_save.h"
#include "gameobjects/player/targeting/player_targeting.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/evt_server.h"
#include "gameplay/ai/ai_tokens.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/nodes/camera_nodes.h"
#include "gameplay/compass/compass_globals.h"
#include "gameplay/economy/entitlements.h"
#include "gameplay/flags/flag_registry.h"
#include "gameplay/pickups/combat_status.h"
#include "gameplay/pickups/player_counters.h"
#include "gameplay/pickups/reticle.h"
#include "gameplay/quests/map_icon_table.h"
#include "gameplay/quests/quest_manager.h"
#include "gameplay/quests/world_map.h"
#include "gameplay/weapons/hand.h"
#include "gameplay/weapons/throw_modes/throw_mode_table.h"
#include "lua/api/creature/lua_ai_death_callbacks.h"
#include "lua/api/game/lua_cinematics.h"
#include "lua/api/systems/lua_systems.h"
#include "lua/api/systems/lua_token.h"
#include "lua/hooks/lua_global_client.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/lua_binding.h"
#include "nav/wyp_poi_client.h"
#include "nav/wyp_traverse_link.h"
#include "platform/input/controller_layouts.h"
#include "platform/input/key_bindings.h"
#include "platform/input/key_glyphs.h"
#include "platform/options/options_record.h"
#include "render/fx/blend/fx_blend.h"
#include "render/ren/scene/ren_wind.h"
#include "render/ren/wind/wind_field.h"
#include "resources/wad_context.h"
#include "save/save_stream.h"
#include "script/entity/entity_system.h"
#include "script/entity/interact_zone.h"
#include "script/nodes/concussion_nodes.h"
#include "script/nodes/pickup_nodes.h"
#include "script/nodes/wetness_node.h"
#include "script/rumble/rumble.h"
#include "script/script_registry.h"
#include "script/services/crank_controller.h"
#include "script/services/head_tracking.h"
#include "sound/sound_server.h"
#include "ui/lams_text.h"
#include "ui/text_glyphs.h"
#include "ui/text_object.h"
#include "ui/ui_event.h"
#include "ui/ui_frame.h"
#include "ui/ui_notification.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <new>

namespace {

using S = eSeam;

// A callback text's "level!" prefix: the level streamer's slot of that level, connected or not.
wadContext* FindCallbackLevel(uint64_t nameHash, bool* found) {
    const WadLevelSlot* slot = WadStream_FindSlotByNameHash(nameHash);
    *found = slot != nullptr;
    // The two answers are separate: found says that the streamer has a slot for the name, while
    // the returned context is non-null just when that slot's level is active. A known level that
    // is not connected therefore gives found = true with a null context, and an unknown name gives
    // false with null.
    return slot != nullptr && slot->context != nullptr && slot->context->IsActive() ? slot->context : nullptr;
}

// These sizes feed MakeTable's byte count, so a changed slot layout changes what the game heap
// must give. The animation command table, for example, takes 1,025 slots of 80 bytes, 82,000 bytes
// plus its header.
static_assert(sizeof(LuaAnimCommandTable::Slot) == 80);
static_assert(sizeof(LuaCombatCallbackTable::Slot) == 24);
static_assert(sizeof(AnimTriggerCallbackTable::Slot) == 24);
static_assert(sizeof(NavPathCallbackTable::Slot) == 56);

// The shifts count in units of 1,024 bytes: 256u << 10 is 262,144 bytes for the level library, and
// 512u << 10 further down is 524,288 for the animation work buffer.
constexpr uint32_t kLuaLevelLibraryBytes = 256u << 10;
constexpr uint32_t kSoldierJointMappingBytes = 5120;
constexpr uint32_t kStateTableRecords = 512;
constexpr uint32_t kAnimWorkBufferBytes = 512u << 10;
// Runs in parallel with kCharacterFxNames: the same index gives a record's type and its name.
// Step13_Streaming reads results 1 and 2 by position, so reordering either array hands the wrong
// record to the character effects.
constexpr int32_t kAssetCharacterFx[] = {280, 284, 282};
constexpr const char* kCharacterFxNames[] = {"CharacterFX_Globals", "CharacterFX_Neighbors",
                                             "CharacterFX_JointMappings"};

// Holds owned and borrowed pointers side by side. Gameplay_Release frees the tables, pools and
// blocks, but just forgets the characterFx entries, whose memory belongs to the permanent package.
constinit GameplayTables g_tables = {};
// The work buffer's heap is given this lock's address, so the lock has to outlive the heap. Static
// storage and the order of destruction in Gameplay_Release see to that.
constinit sysCriticalSection g_animWorkBufferLock = {};
constinit void* g_animWorkBufferBlock = nullptr;
// Records that the lock was initialised, because the lock is made even when the buffer behind it
// could not be allocated. The release must not infer one from the other.
constinit bool g_animWorkBufferLockMade = false;
// Guards Gameplay_Release: it does nothing before the first step has finished, and nothing on a
// second call.
constinit bool g_started = false;

// The result can be null; the allocation helpers and the pool creation in Step13_Streaming test
// for that before they use it.
HeapZone* GameHeap() {
    return Mem_GetRootHeap();
}

/// A header and (capacity + 1) slots from the game heap, every key cleared.
template <class Table> Table* MakeTable(uint64_t capacity) {
    // Header and slots share one allocation, so a table has one pointer to keep and one block to
    // free.
    HeapZone* heap = GameHeap();
    // Computed in 64 bits so that the limit test on the next line sees the true total. In 32 bits
    // a large capacity could wrap to a small number and pass. For 256 navigation callbacks the
    // slots take 257 * 56 = 14,392 bytes.
    const uint64_t bytes = sizeof(Table) + (capacity + 1) * sizeof(typename Table::Slot);
    void* block = heap != nullptr && bytes <= UINT32_MAX ? Mem_HeapAlloc(heap, uint32_t(bytes), 16) : nullptr;
    if (block == nullptr) {
        // Running out of room is logged and answered with null. The steps that call this still
        // succeed, so users of a table have to expect a null member.
        tb::DebugPrintf("Gameplay_Startup: no room for a table of %llu slots\n",
                        static_cast<unsigned long long>(capacity));
        return nullptr;
    }
    // The slots begin directly behind the header, at the block's address plus sizeof(Table).
    auto* slots = reinterpret_cast<typename Table::Slot*>(static_cast<uint8_t*>(block) + sizeof(Table));
    // Placement new builds the header inside the block, so plain delete must not be used on the
    // result; FreeTable is the matching release.
    return new (block) Table(slots, capacity);
}

// Takes the pointer by reference and clears it, so the member in g_tables cannot dangle and a
// repeated call returns at the first test.
template <class Table> void FreeTable(Table*& table) {
    if (table == nullptr) return;
    // The destructor is called by hand because the object was built with placement new; it has to
    // run before the memory goes back.
    table->~Table();
    Mem_Free(table);
    table = nullptr;
}

// A null heap and a failed allocation end alike: one logged line naming the block, and null.
// Nothing here fills the memory, so a caller that needs starting values writes them itself, as
// Step13_Streaming does for the state table.
void* TakeBlock(HeapZone* heap, uint32_t bytes, uint32_t alignment, const char* what) {
    void* block = heap != nullptr ? Mem_HeapAlloc(heap, bytes, alignment) : nullptr;
    if (block == nullptr) tb::DebugPrintf("Gameplay_Startup: no room for %s (%u bytes)\n", what, bytes);
    return block;
}

// The parameter is a reference to void*, so a pointer of another type cannot be passed directly.
// FreeStateTable shows the way round: free through a void* copy, then clear the member separately.
void FreeBlock(void*& block) {
    if (block != nullptr) Mem_Free(block);
    block = nullptr;
}

/// Realm discoveries for the UI's notification list.
void PostMapNotification(uint64_t id, int32_t kind) {
    UINotification::Post({id, kind});
}

/// The world map from the permanent package's map records (none: an empty map).
void MapPermData_Load() {
    // Needs the permanent package, so it can run only after WadStream_Start has succeeded. Either
    // lookup may come back empty, and Build is called all the same.
    wadContext* perm = WadStream_PermContext();
    const auto* map = static_cast<const dc::tMapInfo*>(
        BootPackages_FindAsset(perm, kMapInfoAsset, kMapInfoType, sizeof(dc::tMapInfo)));
    const auto* coords = static_cast<const dc::tMapCoordsInfo*>(
        BootPackages_FindAsset(perm, kMapCoordsAsset, kMapCoordsType, sizeof(dc::tMapCoordsInfo)));
    WorldMapData& worldMap = WorldMapData::Instance();
    // The callback and the two hosts are in place before Build runs. Gameplay_Release takes all
    // three away again after releasing the map.
    worldMap.postNotification = &PostMapNotification;
    FastTravel_InstallHost();
    MapIcons_InstallHost();
    // The map's flag registry comes from FlagRegistries_Build, which Step13_Streaming runs well
    // before this; building the map first would hand it a registry that is not filled yet.
    worldMap.Build({map, WadData_ViewOf(map), coords, WadData_ViewOf(coords),
                    FlagRegistry_Get(kFlagRegistryMap), GameHeap()});
    if (map != nullptr)
        RunReport_Line("world map: %u realms, %u regions, %u markers", worldMap.realms.count,
                       worldMap.regions.count, worldMap.markers.count);
}

/// The quests of the permanent package, after the map.
void QuestsPermData_Load() {
    // The table may be missing. Load is still called with what was found, and IsLoaded decides
    // afterwards whether there is a quest count to report.
    const auto* table = static_cast<const dc::tQuestTable*>(BootPackages_FindAsset(
        WadStream_PermContext(), kQuestTableAsset, kQuestTableType, sizeof(dc::tQuestTable)));
    QuestManager& quests = QuestManager::Instance();
    QuestServices_Install();
    FreezeServices_Install();
    quests.Load(table, WadData_ViewOf(table), FlagRegistry_Get(kFlagRegistryQuest), GameHeap());
    if (quests.IsLoaded())
        RunReport_Line("quests: %llu", static_cast<unsigned long long>(quests.ItemCount()));
}

// Called from both Gameplay_Shutdown and Gameplay_Release. Whichever comes second finds null
// pointers and does nothing.
void FreeStateTable() {
    FreeBlock(g_tables.stateTable);
    // FreeBlock clears this local copy, not the member. Without the explicit assignment below, the
    // second call would free the counter again.
    void* counter = g_tables.stateCounter;
    FreeBlock(counter);
    g_tables.stateCounter = nullptr;
}

// The steps.

bool Step01_Streaming() {
    // This step is mostly hook installation: the services that later steps and objects call
    // through are put in place before WadStream_Init and before any package is loaded by the last
    // step.
    GameFlow_LinkStreaming();
    PickupServices_Install(); // before any creature controller or slot table is made
    CreatureStatusServices_Install();
    CreatureHitServices_Install();
    InteractionServices_InstallHost();
    CrankController_InstallIntoObjects();
    HeadTracking_InstallIntoNodes();
    ScriptObjectServices_Install();
    TargetingServices_Install();
    FightServices_Install();
    FightKnowledgeServices_Install();
    ParticleServices_Install();
    MaterialFxFrame_Install();
    EffectServices_Install();
    OrbServices_Install();
    MovementServices_Install();
    AnimSystemServices_Install();
    HeldItemServices_Install();
    Weapons_InstallAttachmentClasses();
    attachment::ThrowModes_InstallAll();
    WeaponServices_Install();
    WadStream_Init();
    // From here the release has work to do. Flag and exit entry are set in the first step, so
    // whatever later steps allocate is covered even when one of them fails.
    g_started = true;
    ExitList_Add("the gameplay start-up", &Gameplay_Release);
    return true;
}
bool Step02_WaveGenPools() {
    // These pools come from the heap that is current at the time of the call, not from the root
    // heap that MakeTable uses. A missing pool is logged and the start-up goes on.
    HeapZone* heap = Mem_GetCurrentHeap();
    g_tables.waveGenPools[0] = heap != nullptr ? Mem_CreatePool(heap, 72, 64, 0, 8, 0, 0) : nullptr;
    g_tables.waveGenPools[1] = heap != nullptr ? Mem_CreatePool(heap, 80, 16, 0, 8, 0, 0) : nullptr;
    if (g_tables.waveGenPools[0] == nullptr || g_tables.waveGenPools[1] == nullptr)
        tb::DebugPrintf("Gameplay_Startup: the wave generator's block pools could not be made\n");
    WaveServices_Install();
    return true;
}
// The faction table the hostility checks read: copied out of the permanent package's global
// table, so it outlives no package it points into.
FactionStore g_factions;
void InstallFactions() {
    const dc::tGlobal* global = WadStream_GlobalTable();
    // A failed read and a table with no teams are treated alike: a null table is installed and the
    // report says that nobody is hostile.
    if (!WadTables_ReadFactions(global, WadData_ViewOf(global), &g_factions) || g_factions.table.count == 0) {
        RunReport_Line("factions: no team settings; nobody is hostile");
        FactionTable_Install(nullptr);
        return;
    }
    // The table is installed by address. That works because g_factions has static storage;
    // Gameplay_Release installs null before the packages go.
    FactionTable_Install(&g_factions.table);
    uint32_t lists = 0;
    // Adds up the hostile entries of each team. Three teams with 2, 0 and 1 entries report "3
    // teams, 3 hostilities", and two teams that list each other count as two.
    for (uint32_t i = 0; i < g_factions.table.count; ++i) lists += g_factions.entries[i].hostileCount;
    RunReport_Line("factions: %u teams, %u hostilities", g_factions.table.count, lists);
}
// Script classes registered by name; their callbacks are the script nodes'.
void RegisterScriptClasses(std::initializer_list<const char*> names) {
    // A class that cannot be registered is logged and the loop goes on, so one bad name does not
    // keep the others out.
    for (const char* name : names)
        if (goScriptDesc_RegisterNamed(name) == nullptr)
            tb::DebugPrintf("Gameplay_Startup: the script class \"%s\" could not be registered\n", name);
    Seam(S::kGameplay_ScriptNodes); // their callbacks
}

bool Step03_ScriptNodes() {
    // The camera's nodes are built above the script module: their family joins the start-up pass.
    (void)ScriptNodeRegistry_AddFamily(&camera::CameraNodes_RegistrarOf);
    RegisterScriptClasses({"SCR_UI", "SCR_UIProxy", "SCR_SpriteLensFlare"});
    // Static, so the address passed to the installer stays valid after this step returns. The two
    // lambdas read the game flow's state when they are called, so later changes to it are seen.
    static const WetnessNodeSources kWetnessSources{nullptr,
                                                    [] { return GameFlow_State().wetnessReferenceId; },
                                                    [] { return GameFlow_State().wetnessSwitch != 0; }};
    WetnessNode_InstallSources(&kWetnessSources);
    if (!SCR_AutomaticWetnessFromHeight_Register())
        tb::DebugPrintf("Gameplay_Startup: the script class \"SCR_AutomaticWetnessFromHeight\" could not be "
                        "registered\n");
    RegisterScriptClasses({"SCR_Outline"});
    return true;
}
// Registers the Lua classes and functions and binds the engine hooks behind them. The answers of
// LuaCombat_GetDescriptor and CombatCollisionRegistry_Create are discarded and the step returns
// true, so neither can stop the start-up.
bool Step04_LuaClassMethods() {
    LuaUiApi_Register();
    LuaRegisterGameClasses();
    PhotoServices_Install(); // its script module joins the classes before any state is made
    LuaCinematics::RegisterFunctions();
    (void)LuaCombat_GetDescriptor();
    PendulumModel_Install();
    (void)CombatCollisionRegistry_Create();
    LuaCreatureClassInit();
    LuaPlayerClassInit();
    LuaPlayerServices players;
    // One hook serves four kinds of change, and the arguments matter by kind: target is read for
    // kSetTarget alone, on for kEnableSystem alone. The player is looked up anew on each call, so
    // the hook holds no pointer between calls.
    players.lockOn = [](eLuaLockOnChange change, uint64_t target, bool on) {
        goPlayer* player = goPlayer_Current();
        switch (change) {
        case eLuaLockOnChange::kSetTarget:
            Player_ScriptSetLockOnTarget(player, GameObjectId_Resolve(target));
            break;
        case eLuaLockOnChange::kClearTarget:
            if (player != nullptr) Player_ReleaseLockOn(player, kLockReleaseCleared);
            break;
        case eLuaLockOnChange::kEnableSystem:
            Player_ScriptEnableLockOn(player, on);
            break;
        case eLuaLockOnChange::kEnableCreatureOverride:
            break; // the override changes nothing
        }
    };
    // The mode is the hash of a move, which is played on the player's creature. A player without a
    // creature is left alone, but the player pointer itself must not be null.
    players.restoreWeaponMode = [](goPlayer* player, uint64_t mode) {
        if (player->creature != nullptr) goSoldier_PlayMoveByHash(player->creature, mode, 0, true);
    };
    // The point of interest the player holds steers it while one of its steering steps runs.
    players.underPoiControl = [](goSoldier* creature) { return wypLuaPOIClient::IsUnderControl(creature); };
    // The player's pad and its place among the players' pads (-1 when it is none of them).
    players.padIndex = [](goPlayer* player, int32_t* index) {
        const PadInputState* pad = player->controlSystem != nullptr ? player->controlSystem->Pad() : nullptr;
        // False means that the player has no control system or no pad, and index is left
        // unwritten. True with -1 means that there is a pad but it is not in the players' list.
        if (pad == nullptr) return false;
        *index = -1;
        // The scan does not stop at a match, so if one pad stood in two places the higher index
        // would be reported.
        for (int32_t i = 0; i < kPadPlayerCount; ++i)
            if (PadInput_Player(i) == pad) *index = i;
        return true;
    };
    // The returned text belongs to the level's context and is not copied here, so it is good for
    // as long as that context keeps it. Null stands for a creature without a level.
    players.levelWadName = [](goSoldier* creature) -> const char* {
        const wadContext* level = goPlayer_LevelContext(creature);
        return level != nullptr ? level->name : nullptr;
    };
    LuaPlayerServices_Set(&players);
    ai::LookAtLua_RegisterHandleClasses();
    LuaPad_Register();
    LuaBlender_Register();
    LuaPadServices pad;
    // The comma operator calls Seam first, drops its value and yields false, so scripts that ask
    // for the fine chisel setting get false every time.
    pad.fineChisel = [] { return Seam(S::kPad_ChiselSetting), false; };
    LuaPad_SetServices(pad);
    LuaEconomyClassInit();
    LuaSystemsClassInit();
    LuaAIClassInit();
    LuaPuppeteerClassInit();
    LuaPOIClassInit();
    LuaNavCurveClassInit();
    Seam(S::kAI_LeadTheWayJobs); // no AI update runs the AIs' lead-the-way queues into a job batch yet
    LuaEncountersClassInit();
    LuaAIUtilJobsInit();
    LuaBreakableClassInit();
    LuaBreakableRequests_Install(); // "Break", "BreakAllStages" and "Fix" queue their requests
    LuaWorldClassInit();
    LuaInteractClassInit();
    LuaInteractZoneClassInit();
    LuaAudioClassInit();
    LuaSoundEmitterClassInit();
    LuaFxClassInit();
    AnimDoneCallbacks_Create();
    LuaAnimDriverOps_Install();
    LuaAnimMethods_Register();
    LuaMaterialMethods_Register();
    LuaTableAttributes_Register();
    // Static for the same reason as the wetness sources: its address is handed over and may be
    // read after this step has returned.
    static const LuaCallbackLevelServices callbackLevels = {&FindCallbackLevel};
    LuaCallbackLevelServices_Set(&callbackLevels);
    return true;
}
// Passes the installer's answer on as the step's result, as the camera blender and video steps do.
// Step07_CameraViews, by contrast, reports success whatever happens.
bool Step05_VehicleKinds() {
    return VehicleServices_Install();
}
bool Step06_CameraBlenders() {
    return CameraServices_CreateBehaviourBlenders();
}
bool Step07_CameraViews() {
    CameraServices_CreateViews();
    return true;
}
// Creates the tables that scripts' callbacks are kept in. A table without room is logged by
// MakeTable and stays null; the step succeeds regardless.
bool Step08_Tables() {
    g_tables.luaAnimCommands = MakeTable<LuaAnimCommandTable>(1024);
    g_tables.luaCombat = MakeTable<LuaCombatCallbackTable>(512);
    AIDeathCallbacks_Create(); // the registry is static: emptied, no queue
    g_tables.animTriggers = MakeTable<AnimTriggerCallbackTable>(1024);
    TokenTable::Create(); // 129 slots of static storage
    TokenTable_InstallHook(&LuaCallTokenHook);
    // The lambda is there to discard the result of DropLostHolders, since the installed callback
    // returns nothing.
    goSeams_InstallTokenFrame([] { (void)TokenTable::DropLostHolders(); });
    (void)evtServer_AddTokenCallback(evtServer_Get());
    EncounterServices_Start(); // the encounter manager and its executor
    g_tables.navPathCallbacks = MakeTable<NavPathCallbackTable>(256);
    Seam(S::kGameplay_LuaApi); // the Lua level library's two values
    g_tables.luaLevelLibrary = TakeBlock(GameHeap(), kLuaLevelLibraryBytes, 128, "the Lua level library");
    if (g_tables.luaAnimCommands != nullptr) g_tables.luaAnimCommands->Clear();
    return true;
}
bool Step09_Pools() {
    WorldApiServices_Install(); // the prop pool and the spawn queue
    // Taken from the current heap, while the Lua level library of the step before comes from the
    // root heap. Both go back through FreeBlock, which needs the pointer and not the heap.
    g_tables.soldierJointMappings =
        TakeBlock(Mem_GetCurrentHeap(), kSoldierJointMappingBytes, 16, "the soldier joint mappings");
    CreatureDeath_CreatePool(); // the creatures' death records, 40 a chunk
    return true;
}
bool Step10_StateMachines() {
    // Fewer than five creators leaves a line in the run report but does not fail the step.
    if (!HFSM_RegisterCreators())
        RunReport_Line("state machines: the creator table took fewer than five creators");
    CinematicsServices_Install();
    GameModule_Reset(true);
    // The picture starts black: the first level comes up behind it, as after a quit.
    Fade_SetFull();
    return true;
}
bool Step11_Video() {
    VideoServices_Install();
    return VideoPlayer_Init();
}
bool Step12_TextNodes() {
    // The "Text" heap, its pools and the text buffers; then the interface's host.
    (void)TextSystem_Init();
    // Value-initialised, so an input that is not assigned below is null instead of indeterminate.
    TextGlyphInputs inputs{};
    inputs.photoMode = &FlowNeighbour_PhotoModeActive;
    inputs.lookupValue = &CinematicsServices_LookupValue;
    inputs.buttonGlyphName = &GetPadButtonGlyphName;
    inputs.bindingGlyphName = &ResolveBindingGlyphToken;
    // Joins two lookups: the direction gives the key bound to that menu move, and the key gives
    // its glyph's name. It is resolved on each call, so the answer follows the binding at that
    // moment.
    inputs.menuKeyGlyphName = [](int32_t direction) { return GetKeyGlyphName(GetMenuMoveKey(direction)); };
    inputs.setNoSecondaryFallback = &KeyGlyphs_SetNoSecondaryFallback;
    // Menus that show the cursor raise the window's first UI-active count (UI.SetInUI ...).
    inputs.cursorMenuCount = [] { return Window_State().cursorRequests; };
    inputs.navigationFlag = [] { return UiNavigationFlag_Get() != 0; };
    inputs.interactUsesEvadeSlot = &Player_InteractUsesEvadeSlot;
    TextGlyphs_SetInputs(inputs);
    UiServices_Install();
    WorldUiServices_Install();
    BreakableServices_Install();
    SaveCaptureServices_Install();
    CameraServices_CreateUICamera();
    return true;
}
bool Step13_Streaming() {
    // The one failure that ends this step early. Nearly everything below reads the permanent
    // package or its global table, which are there once this call has succeeded.
    if (!WadStream_Start()) return false;
    PickupServices_Report();
    const dc::tGlobal* global = WadStream_GlobalTable();
    // Has to come before MapPermData_Load and QuestsPermData_Load further down, as both fetch
    // their registry with FlagRegistry_Get.
    FlagRegistries_Build(global, WadData_ViewOf(global));
    // The reticle's defaults: the global table's radius and length (bad values: 0.125 and none).
    if (global != nullptr) {
        // Zero is a valid radius and is kept; a negative value, an infinity or a NaN becomes
        // 0.125. So 0.0 stays 0.0, while -1.0 turns into 0.125.
        const float radius = std::isfinite(global->ReticleRadius) && global->ReticleRadius >= 0.0f
                                 ? global->ReticleRadius
                                 : 0.125f;
        // Here the fallback is zero, so a length of -5.0 and a NaN both end as 0.0. The finite
        // test comes first because an infinity would pass the comparison.
        const float length = std::isfinite(global->MaxReticleLength) && global->MaxReticleLength > 0.0f
                                 ? global->MaxReticleLength
                                 : 0.0f;
        Reticle_Get().Reset(radius, length);
    }
    wypTraverse_SetGlobal(global); // the traverse links' and paths' type maps
    LuaTraversePathCallbacks_Install();
    // The character-effect records live in the permanent package, which exists from here on.
    for (size_t i = 0; i < std::size(kCharacterFxNames); ++i)
        g_tables.characterFx[i] =
            Wad_FindAssetByName(kCharacterFxNames[i], WadStream_PermContext(), kAssetCharacterFx[i]);
    // The indices follow kCharacterFxNames: 2 is the joint mappings and 1 the neighbours. Entry 0,
    // the globals, is just kept in g_tables. Gameplay_Release withdraws both pointers.
    CharacterFx_SetJointMappings(static_cast<const dc::tCharacterFxJointMappings*>(g_tables.characterFx[2]));
    CharacterFx_SetNeighbors(static_cast<const dc::tCharacterFxNeighbors*>(g_tables.characterFx[1]));
    (void)evtServer_AddCreatureFrameCallback(evtServer_Get());
    goAttachmentSet_SetSpawnWadResolver(&ResolveSpawnWad);
    Seam(S::kGameplay_GameObjects); // the global-data object
    InteractZones_LoadDefaults(WadStream_PermContext());
    // The node families that are built, with the permanent package's script context current.
    if (ScriptNodes_RegisterAllInPackage(WadStream_PermContext()) == 0)
        tb::DebugPrintf("Game_Init: no script-node type was registered\n");
    CameraServices_RegisterPendingNodes();
    if (!ScriptNodes_RegisterOneInPackage(WadStream_PermContext(), "SCR_WeaponAttach",
                                          &WeaponServices_RegisterWeaponAttach))
        tb::DebugPrintf("Game_Init: \"SCR_WeaponAttach\" is not registered\n");
    // Concussion spawners make "CR_ConcussionScript" nodes (the pickup services answer what
    // concussions ask of the world).
    ConcussionNodes_Install();
    // The rumble plays its blends and sets the pad's motors while the camera blender runs.
    static const RumbleServices rumble = {
        [] {
            // The blender is fetched on each call because it may not exist; no blender counts as
            // not running.
            const camera::Blender* blender = camera::Blender_Get();
            return blender != nullptr && blender->IsRunning();
        },
        [](float out[3]) {
            // Gives the position held in the fourth row of the camera blender's output matrix.
            // Without a blender the answer is false and out is not written.
            const camera::Blender* blender = camera::Blender_Get();
            if (blender == nullptr) return false;
            // Vec4_Store writes four floats and out has room for three, so the row goes through
            // this buffer and the fourth component is dropped.
            float position[4];
            Vec4_Store(blender->GetOutputMatrix().r[3], position);
            for (int i = 0; i < 3; ++i) out[i] = position[i];
            return true;
        },
        &Rumble_ObjectSourcePosition,
    };
    Rumble_Install(&rumble);
    Seam(S::kGameplay_ScriptNodes); // the families not built yet, the raw types' callbacks
    // The combat status's state name, timeouts and distance come with the global packages.
    CombatStatus_LoadValues(static_cast<const dc::tCombatStatusConditionals*>(
        BootPackages_FindAsset(BootPackage_Context(), "COMBAT_STATUS_GLOBAL_CONDITION_VALUES",
                               kCombatStatusConditionalsType, sizeof(dc::tCombatStatusConditionals))));
    Seam(S::kGameplay_Weapons);
    Seam(S::kGameplay_ProcAnim);
    // The runtime is initialised only when a sound server exists; without one the game starts with
    // this part skipped.
    if (sound::wwise::GetServer() != nullptr) sound::wwise::InitRuntime();
    g_tables.blocks352 = GameHeap() != nullptr ? Mem_CreatePool(GameHeap(), 352, 40, 40, 8, 0, 0) : nullptr;
    // The two pad controllers, on "CTRL_Systems" of the permanent package.
    VehicleControl_CreateSystems(WadStream_PermContext());
    WorldPrompt_InitTables(); // the prompts' button icon hashes
    WorldPromptServices prompts{};
    prompts.playerSwapsUsePrompt = &Player_InteractUsesEvadeSlot;
    WorldPrompt_InstallServices(&prompts);
    WindField_CreateFromGlobals(
        BootPackages_FindAsset(BootPackage_Context(), "WindVolumeGlobals", kWindVolumeGlobalsType, 16));
    {
        // Scripts' two wind switches reach the wind server.
        LuaFxOps fx = LuaFxSlots_Ops();
        // Starts from a copy of the slot operations, replaces the two wind entries and sets the
        // whole structure again, so the other entries keep what LuaFxSlots_Ops supplied.
        fx.setCounterWind = &WindServer_SetCounterWind;
        fx.refreshStaticWind = &WindServer_RequestStaticRefresh;
        LuaFxOps_Set(&fx);
    }
    CameraServices_SetUp(WadStream_PermContext());
    fxBlender_NotifyAll(WadStream_PermContext());
    CompassServices_Install();
    Compass_ApplyGlobals();
    EntityServer_Reset(EntityServer_Get());
    TagCategories_CreateFromGlobal(WadStream_GlobalTable()); // the token owners' tag categories
    GameStats_Clear();
    UI_StartUp();
    // 512 records of 16 bytes, 8,192 bytes in all. The counter is a separate block, so either can
    // be missing without the other, and each is tested before it is written.
    g_tables.stateTable = TakeBlock(GameHeap(), kStateTableRecords * 16, 16, "the 512-entry table");
    g_tables.stateCounter = static_cast<uint32_t*>(TakeBlock(GameHeap(), sizeof(uint32_t), 4, "its counter"));
    if (g_tables.stateTable != nullptr) {
        auto* records = static_cast<int64_t*>(g_tables.stateTable);
        // A record is a pair of 64-bit values that starts as 0 and -1. Record 3, for instance, is
        // elements 6 and 7 of the array.
        for (uint32_t i = 0; i < kStateTableRecords; ++i) {
            records[2 * i] = 0;
            records[2 * i + 1] = -1;
        }
    }
    if (g_tables.stateCounter != nullptr) *g_tables.stateCounter = 0;
    // Must come before Mem_CreateHeap, which receives the lock's address. If the block below
    // cannot be had, the lock still exists and the heap pointer stays null.
    CriticalSection_Init(&g_animWorkBufferLock, "CorvelAnimWorkBufferHZMutex", kCriticalSectionSpin);
    g_animWorkBufferLockMade = true;
    // The heap made next lies inside this block, so the block can be freed only after that heap
    // has been destroyed.
    g_animWorkBufferBlock = TakeBlock(GameHeap(), kAnimWorkBufferBytes, 0x4000, "the animation work buffer");
    if (g_animWorkBufferBlock != nullptr)
        g_tables.animWorkBuffer = Mem_CreateHeap(g_animWorkBufferBlock, kAnimWorkBufferBytes,
                                                 "CorvelAnimWorkBuffer", &g_animWorkBufferLock);
    AchievementCounters_Init();      // the 50 progress counters
    PlayerCounters_Init();           // the table from "GBL_Global"'s PlayerCounter
    InstallFactions();               // who fights whom, from "GBL_Global"'s TeamSettings
    EntityServices_InstallNatives(); // the 309 natives, the fades' and counters' bodies bound
    // The counter node changes the counters just made.
    (void)ScriptNodes_RegisterOneInPackage(WadStream_PermContext(), "SCR_CounterAdjust",
                                           &SCR_CounterAdjust_Register);
    MapPermData_Load();
    QuestsPermData_Load();
    CompassServices_BuildGraph(); // node realms and marker radii come from the map
    LoadControllerConfigs();
    // The name is dereferenced without a null test, so GetControllerLayoutName has to return a
    // string here. An empty one means there is nothing to report.
    if (*GetControllerLayoutName(kCC_Combat, 0) != '\0')
        RunReport_Line("controller layouts: \"%s\" and \"%s\" for both players",
                       GetControllerLayoutName(kCC_InteractEvade, 0), GetControllerLayoutName(kCC_Combat, 0));
    Seam(S::kGameplay_Pickups);                       // creature commands
    LuaGlobalClient_Set(WadStream_PermContext());     // the game's own messages: the global package's script
    EconomyServices_Boot();                           // wallets, resources, recipes and runes
    Entitlements_GrantItems(1);                       // the hero's entitled items, first grant
    if (wadContext* perm = WadStream_PermContext()) { // the "LuaUI" contexts
        (void)UI_CreateSMIMachines(perm);
        (void)UI_CreateLuaUIMachine(perm);
    }
    WadStream_LoadLanguageNow(); // reads the language list first

    // Drops any pause and UI request gathered during the steps above, so that the first frame does
    // not start with leftovers.
    UiPause_ClearAll();
    UiRequestQueue_Clear();
    // Set near the very end, when the loads and registrations above have run, so the mark does not
    // appear on a package whose start-up is still under way.
    if (wadContext* perm = WadStream_PermContext()) perm->wadFlags |= kWadFlagStartupDone;
    Seam(S::kGameplay_Particles); // "FX_Global"
    return true;
}

// The order carries dependencies. The first entry makes the release possible, the Lua classes are
// registered before the last step makes the "LuaUI" contexts, and the text system and UI camera
// exist before the interface starts. The strings are labels for the step list and often differ
// from the function that runs.
constexpr AppCheckedStep kSteps[] = {
    {"WadStream_Init", &Step01_Streaming},
    {"WaveGen_CreatePools", &Step02_WaveGenPools},
    {"ScriptNodes_RegisterGameplay", &Step03_ScriptNodes},
    {"LuaServer_SortClassMethods", &Step04_LuaClassMethods},
    {"VehicleKinds_Register", &Step05_VehicleKinds},
    {"CameraBehaviourBlenders_Create", &Step06_CameraBlenders},
    {"CameraViews_Create", &Step07_CameraViews},
    {"CallbackTables_Create", &Step08_Tables},
    {"GameplayPools_Create", &Step09_Pools},
    {"HfsmCreators_Register", &Step10_StateMachines},
    {"VideoPlayer_Init", &Step11_Video},
    {"TextNodes_Register", &Step12_TextNodes},
    {"WadStream_Start", &Step13_Streaming},
};

} // namespace

bool Gameplay_Startup() {
    // Lives until the step list has returned, so the steps run inside this scope. It needs its
    // name: an unnamed temporary would be destroyed at the semicolon, before the first step.
    svrImmediateScope immediate;
    return StepList_RunChecked("gameplay", kSteps, std::size(kSteps));
}

// Does the part of the shutdown that writes data and leaves the tables, pools and packages to
// Gameplay_Release.
bool Gameplay_Shutdown() {
    FreeStateTable();
    // Settings are written back before the save data is shut down on the next line; the two calls
    // must keep this order.
    Settings_WriteBack();
    SaveData_Shutdown(); // nothing left when the engine's shutdown has ended the save data first
    evtServer_RemoveCreatureFrameCallback(evtServer_Get());
    // False is returned on every path, so the value says nothing about success or failure.
    return false;
}

// A read-only view of the live structure, not a copy. Members are null before the start-up, after
// the release and where an allocation failed, so callers test them.
const GameplayTables& Gameplay_Tables() {
    return g_tables;
}

void AIDeathCallbacks_RemoveObject(const goGameObject* object) {
    // A null object becomes id 0 instead of being resolved, which keeps GameObjectId_Of from
    // seeing null.
    AIDeathCallbackRegistry_Remove(object != nullptr ? GameObjectId_Of(object) : 0);
}

// Users of package data go first, then the packages, then the memory this code owns. Members are
// cleared as they are freed, so a start-up that ended early is handled by the same path.
void Gameplay_Release() {
    if (!g_started) return;
    WindField_DestroyGlobal();
    FactionTable_Install(nullptr); // the store's lists are read no more
    GameModule_Shutdown();
    EncounterServices_Stop();
    FightKnowledgeServices_Release();
    FightServices_Release();
    VehicleControl_DestroySystems();
    if (!WorldPrompt_DestroyPool())
        tb::DebugPrintf("Gameplay_Release: world prompts still out; their pool is kept\n");
    Lams_UnloadTextTable(); // its tables live in the language package's heap
    TextSystem_Shutdown();
    WorldUiServices_Shutdown(); // "UICam" leaves the views before they go
    CameraServices_ShutDown();  // before the packages: the permanent cameras live in the permanent one
    EconomyServices_Shutdown(); // the wallets read the permanent package's tables
    LuaGlobalClient_Set(nullptr);
    // The dividing point of the release: what reads package memory has to be shut down above this
    // call, and pointers into the packages must not be followed below it.
    WadStream_Release();
    FreeTable(g_tables.luaAnimCommands);
    FreeTable(g_tables.luaCombat);
    FreeTable(g_tables.animTriggers);
    TokenTable::Clear();
    FreeTable(g_tables.navPathCallbacks);
    // The loop variable is a reference to the pointer, so setting it to null clears the entry in
    // g_tables and not a copy.
    for (MemPool*& pool : g_tables.waveGenPools) {
        if (pool != nullptr) Mem_DestroyPool(pool);
        pool = nullptr;
    }
    if (g_tables.blocks352 != nullptr) Mem_DestroyPool(g_tables.blocks352);
    g_tables.blocks352 = nullptr;
    CreatureDeath_DestroyPool();
    FreeBlock(g_tables.luaLevelLibrary);
    FreeBlock(g_tables.soldierJointMappings);
    // Does nothing when Gameplay_Shutdown has already run; it matters when the process leaves
    // through the exit list without it.
    FreeStateTable();
    // Heap, lock, block: the heap uses the lock and lies in the block, so it has to be destroyed
    // first.
    if (g_tables.animWorkBuffer != nullptr) Mem_DestroyHeap(g_tables.animWorkBuffer);
    g_tables.animWorkBuffer = nullptr;
    if (g_animWorkBufferLockMade) CriticalSection_Destroy(&g_animWorkBufferLock);
    g_animWorkBufferLockMade = false;
    FreeBlock(g_animWorkBufferBlock);
    // These point into the permanent package, which WadStream_Release has let go, so they are
    // forgotten and not freed.
    for (const void*& asset : g_tables.characterFx) asset = nullptr;
    CharacterFx_SetJointMappings(nullptr);
    CharacterFx_SetNeighbors(nullptr);
    // Quests go before the map, the reverse of the loading order, and the flag registries are
    // cleared after both because each was given one of them.
    QuestManager::Instance().Release();
    QuestServices_Remove();
    FreezeServices_Remove();
    WorldMapData::Instance().Release();
    WorldMapData::Instance().postNotification = nullptr;
    WorldMapData::Instance().fastTravelHost = {};
    MapIcons_Host() = {};
    FlagRegistries_Clear();
    Registry_DestroyEntries();
    // Cleared last; a later call then returns at the first line.
    g_started = false;
}
