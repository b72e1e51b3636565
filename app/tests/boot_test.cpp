// The whole program on the sample data: the start-up table, program entry, the engine's start,
// frames, the shutdown and the exit actions. The checks of the running sample read the shared run
// "level" (app/tests/sample_run.h); those that change how the program starts or ends (a replay,
// a setting, broken data, a signal) run in a child process of their own.
#include "anim/anm_client.h"
#include "anim/anm_events.h"
#include "anim/anm_server.h"
#include "app/boot/boot_options.h"
#include "app/boot/boot_packages.h"
#include "app/boot/engine_main.h"
#include "app/boot/exit_list.h"
#include "app/boot/game_init.h"
#include "app/boot/program_entry.h"
#include "app/boot/quit_signals.h"
#include "app/boot/run_report.h"
#include "app/boot/server_creation.h"
#include "app/boot/texture_startup.h"
#include "app/boot/version.h"
#include "app/frame/frame_update.h"
#include "app/seams.h"
#include "app/services/presentation/sound_neighbours.h"
#include "app/services/world/quest_services.h"
#include "app/streaming/fast_travel.h"
#include "app/streaming/wad_stream.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_level_call.h"
#include "app/tests/sample_run.h"
#include "app/window/input_keys.h"
#include "app/window/input_replay.h"
#include "app/window/key_events.h"
#include "app/window/window.h"
#include "cinematics/screen_fade.h"
#include "cinematics/tests/video_readback.h"
#include "cinematics/video/movie.h"
#include "cinematics/video/video_gpu.h"
#include "cinematics/video/video_player.h"
#include "core/memory/block_region.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/system/engine_frame.h"
#include "core/text/hash_id_tree.h"
#include "core/text/string_hash.h"
#include "core/threads/scheduler.h"
#include "filesystem/async_file.h"
#include "filesystem/mount.h"
#include "framework/schema/schema.h"
#include "framework/schema/schema_types.h"
#include "framework/script/code_side_classes.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/compass/compass_globals.h"
#include "gameplay/compass/compass_graph.h"
#include "gameplay/compass/compass_system.h"
#include "gameplay/quests/quest_manager.h"
#include "gameplay/quests/world_map.h"
#include "generated/startup.h"
#include "lua/clients/lua_client_base.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/lua_api.h"
#include "lua/lua_neighbours.h"
#include "platform/input/controller_layouts.h"
#include "platform/input/dx_pad.h"
#include "platform/input/key_bindings.h"
#include "platform/input/key_glyphs.h"
#include "platform/input/pad_input_state.h"
#include "platform/input/pad_list.h"
#include "platform/netlink/net_link.h"
#include "platform/options/options_layout.h"
#include "platform/save/save_data.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_display.h"
#include "render/dx11/dx_execute.h"
#include "render/dx11/dx_render_thread.h"
#include "render/streaming/ren_model_draw.h"
#include "render/streaming/streamed_lod_manager.h"
#include "render/streaming/travel_prestream.h"
#include "render/textures/tex_pack_toc.h"
#include "resources/external_file_loader.h"
#include "resources/install_groups.h"
#include "resources/name_registry.h"
#include "resources/wad_context.h"
#include "resources/wad_package.h"
#include "resources/wad_server.h"
#include "save/profile.h"
#include "shim/d3d11/device.h"
#include "shim/d3d11/diagnostics.h"
#include "shim/rawinput/keyboard_layout.h"
#include "shim/soundkit/test_view.h"
#include "shim/video/container.h"
#include "shim/video/test_view.h"
#include "sound/banks.h"
#include "sound/emitter.h"
#include "testsupport/loopback_socket.h"
#include "tools/wad_writer.h"
#include "ui/ui_event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Temporary folders carry the process id: test runs of several checkouts share /tmp.
std::string Pid() {
    return "-" + std::to_string(getpid());
}

using apptest::ServerEvent;
using apptest::ServerEvents;

/// Runs the program as main does, on the sample data (or another mount root), quietly, with a
/// fixed step and no limiter, at the small frame (nothing its checks read is drawn); returns its
/// exit status.
int RunProgram(int32_t frames, const char* root = WYRM_SAMPLE_ROOT) {
    EXPECT_TRUE(apptest::PrepareQuietRun(frames, root));
    apptest::UseSmallFrame();
    apptest::BootAndExit();
    return Program_Finish();
}

// Facts about the engine's state when a step begins, kept without allocating.
struct Fact {
    const char* name;
    int value; // -1 until seen
};
Fact g_facts[] = {
    {"engine/Engine_StartScheduler scheduler", -1},
    {"frame/level sound bank event registered", -1},
    {"engine/sysStartFileSystem scheduler", -1},
    {"engine/sysStartFileSystem file worker", -1},
    {"engine/BootOptions_Read file worker", -1},
    {"gameinit/svrCreateAllServers frame memory", -1},
    {"gameinit/svrCreateAllServers node pool", -1},
    {"engine/MainLoop game ready", -1},
    {"gameinit/TypedHandleTable_Init handle table ready", -1},
    {"gameinit/Load_R_System handle table ready", -1},
    {"gameinit/Load_R_System free handles in the common list", -1},
    {"gameinit/Load_R_System common list closed", -1},
    {"gameinit/Load_R_System handle counters", -1},
    {"shutdown/DrainTelemetry immediate scope", -1},
    {"engine/AsyncHTTPQueue_Stop immediate scope", -1},
    {"exit/Scheduler_Shutdown file worker", -1},
    {"exit/Scheduler_Shutdown shutting down", -1},
    {"gameinit/Physics_Setup boot package", -1},
    {"gameinit/Physics_Setup boot package active", -1},
    {"gameinit/Renderer_InstallCallbacks boot package active", -1},
    {"gameinit/FrameTimers_Setup permanent package", -1},
    {"engine/MainLoop boot package found by name", -1},
    {"engine/MainLoop permanent package found by name", -1},
    {"engine/MainLoop permanent package id 0", -1},
    {"engine/MainLoop both active", -1},
    {"engine/MainLoop environment orsk", -1},
    {"engine/MainLoop effect heap blocks", -1},
    {"engine/MainLoop boot heap in use", -1},
    {"engine/MainLoop registry depth", -1},
    {"shutdown/Input_Shutdown loader", -1},
    {"exit/the servers loader", -1},
    {"exit/the hash-id node pool permanent registry", -1},
    {"exit/the hash-id node pool packages", -1},
    {"gameinit/Check zones", -1},
    {"shutdown/ClearRootInUseMark registry depth", -1},
    {"shutdown/ClearRootInUseMark package depth", -1},
    {"exit/the hash-id node pool zones", -1},
    {"engine/MainLoop field index in Root", -1},
    {"engine/MainLoop quests", -1},
    {"engine/MainLoop main chain root", -1},
    {"engine/MainLoop labor flag", -1},
    {"engine/MainLoop marker owner", -1},
    {"engine/MainLoop map tokens", -1},
    {"engine/MainLoop level region", -1},
    {"engine/MainLoop shrine x", -1},
    {"engine/MainLoop well placed", -1},
    {"frame/fast travel chosen", -1},
    {"frame/fast travel arrived", -1},
    {"frame/shrine table read", -1},
    {"frame/profile result", -1},
    {"frame/profile version", -1},
    {"frame/profile class Hero", -1},
    {"engine/MainLoop compass nodes", -1},
    {"engine/MainLoop compass path", -1},
    {"engine/MainLoop compass realm settings", -1},
    {"frame/quest chain driven", -1},
    {"frame/quest chain root complete", -1},
    {"frame/quest shrine heard", -1},
    {"frame/quest all completed before the labor", -1},
    {"frame/quest all completed after the labor", -1},
    {"frame/quest labor advanced by the script", -1},
};
char g_mountRoot[kMountPathSize];
int32_t g_firstOverlayType = -1;
int32_t g_texturePacks = -1;
uint32_t g_texturePackKeys = 0;
uint32_t g_sampleTextureBytes = 0;
int32_t g_lodTables = -1;
uint32_t g_lodSampleBlock = ~0u;

void SetFact(const char* name, int value) {
    for (Fact& fact : g_facts)
        if (std::strcmp(fact.name, name) == 0) fact.value = value;
}
void SetFact(const char* name, bool value) {
    SetFact(name, value ? 1 : 0);
}

int FactValue(const char* name) {
    for (const Fact& fact : g_facts)
        if (std::strcmp(fact.name, name) == 0) return fact.value;
    return -2;
}

/// The facts as the shared run recorded them.
void ReadFacts(const apptest::SampleRecord& record) {
    const std::vector<int> facts = record.Array<int>("sample data.facts");
    if (facts.size() != std::size(g_facts)) {
        ADD_FAILURE() << "the run recorded " << facts.size() << " facts, not " << std::size(g_facts);
        return;
    }
    for (size_t i = 0; i < facts.size(); ++i) g_facts[i].value = facts[i];
}

bool Is(const char* list, const char* step, const char* wantList, const char* wantStep) {
    return std::strcmp(list, wantList) == 0 && std::strcmp(step, wantStep) == 0;
}

// The sample level's script client, once its package and client exist.
LuaClientBase* SampleLevelClient();

// The shrine's sub-object script read its template's table ("Greeting") when it started.
void ObserveShrineTable() {
    if (FactValue("frame/shrine table read") >= 0) return;
    LuaClientBase* client = SampleLevelClient();
    if (client == nullptr || client->state == nullptr) return;
    // A sub-object's globals live in its own environment, kept in the registry by client.
    lua_State* L = client->state;
    lua_getfield(L, LUA_REGISTRYINDEX, kLuaSubObjectsKey);
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            if (lua_istable(L, -1)) {
                lua_getfield(L, -1, "shrineGreeting");
                if (const char* greeting = lua_tostring(L, -1))
                    SetFact("frame/shrine table read", std::strcmp(greeting, "Welcome to the shrine") == 0);
                lua_pop(L, 1);
            }
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

// A journey to the shrine's marker chosen in the first frame, before the game flow asks for the
// level: streaming loads it and the level's script hears "OnFastTravelWadsLoaded".
const char* const kUzaziPackages[] = {"Zez100_Uzazi"};
const FastTravelStreamRecord kSampleTravel[] = {{0, StringHash64NoCase("Travel_Uzazi"), kUzaziPackages, 1}};

int32_t g_travelLevelId = -1;

void ObserveFastTravel(const char* list, const char* step) {
    if (!Is(list, step, "frame", "GameSystemsAndPackages")) return;
    if (Frame_Number() == 1) {
        FastTravel_SetStreamTable(kSampleTravel, 1);
        // The level's package id, as its Level value would give it.
        g_travelLevelId = WadStream_GetOrAddLevel("Zez100_Uzazi", true);
        const LuaCallbackTarget target{LuaCallbackTarget::kLevel, uint64_t(uint32_t(g_travelLevelId))};
        SetFact("frame/fast travel chosen", WorldMapData::Instance().ChooseFastTravelDestination(
                                                StringHash64NoCase("Marker_Shrine"), target));
    }
    if (FactValue("frame/fast travel arrived") >= 0) return ObserveShrineTable();
    LuaClientBase* client = SampleLevelClient();
    if (client == nullptr || client->state == nullptr) return;
    lua_getglobal(client->state, "fastTravelArrived");
    if (lua_toboolean(client->state, -1)) {
        SetFact("frame/fast travel arrived", static_cast<int>(Frame_Number()));
        FastTravel_SetStreamTable(nullptr, 0);
    }
    lua_pop(client->state, 1);
}

LuaClientBase* SampleLevelClient() {
    wadServer* wads = wadServer_Get();
    wadContext* package = wads != nullptr ? wads->FindContextById(g_travelLevelId, true) : nullptr;
    return package != nullptr && LuaNeighbours().levelClient != nullptr ? LuaNeighbours().levelClient(package)
                                                                        : nullptr;
}

// The sample's main chain, driven to completion through proposals once the level runs. The
// shrine's sub-object listens to the root and to the last step and tells the level script; the
// frame's completion check waits for the wolves' labor, which the woods' summary names. The run
// quits once it has seen both checks.
uint32_t g_questChainFrame = 0;
uint32_t g_questLaborFrame = 0;
bool g_questChainEnded = false; // the run saw both checks

/// The loaded level's object whose script is a sub-object of the level (the shrine), or null.
goGameObject* ShrineOf(wadContext* package) {
    const GameObjectPool* pool = package != nullptr ? GameObjectPool_Find(package->wadId) : nullptr;
    for (uint32_t slot = 0; pool != nullptr && slot < pool->loadCapacity; ++slot) {
        LuaSubObjectClient* sub = LuaSubObjectClientOf(pool->loadEntries[slot]);
        if (sub != nullptr && sub->state == kSubObjectRunning) return pool->loadEntries[slot];
    }
    return nullptr;
}

/// What the level script noted of the shrine's hooks, one line each, joined by "; ".
std::string QuestsHeard(lua_State* L) {
    std::string heard;
    lua_getglobal(L, "questsHeard");
    for (int i = 1; lua_istable(L, -1) && i <= static_cast<int>(lua_rawlen(L, -1)); ++i) {
        lua_rawgeti(L, -1, i);
        heard += (i > 1 ? "; " : "") + std::string(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return heard;
}

void ObserveQuests(const char* list, const char* step) {
    QuestManager& quests = QuestManager::Instance();
    const uint64_t root = StringHash64NoCase("Quest_Main_Parent");
    const uint64_t last = StringHash64NoCase("Quest_Main_Step01");
    if (Is(list, step, "frame", "GameSystemsAndPackages") && g_questChainFrame == 0) {
        wadServer* wads = wadServer_Get();
        wadContext* package = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
        goGameObject* shrine = ShrineOf(package);
        LuaClientBase* level = shrine != nullptr ? LuaNeighbours().levelClient(package) : nullptr;
        if (level == nullptr || level->state == nullptr) return;
        const uint64_t id = GameObjectId_Of(shrine);
        bool driven = quests.RegisterListener(id, root) && quests.RegisterListener(id, last);
        driven = quests.ProposeQuestState(last, kQS_Activate, 0) && driven;
        for (int i = 0; i < 3; ++i) driven = quests.ProposeQuestState(last, kQS_Increment, 1) && driven;
        g_questChainFrame = Frame_Number();
        SetFact("frame/quest chain driven", driven);
        SetFact("frame/quest chain root complete", quests.GetState(root) == kQS_Complete);
        SetFact("frame/quest shrine heard", QuestsHeard(level->state) ==
                                                "Active Quest_Main_Step01 Quest_Main_Parent; "
                                                "Complete Quest_Main_Step01 Quest_Main_Parent; "
                                                "Complete Quest_Main_Parent ");
    }
    // After the frame's completion check.
    if (!Is(list, step, "frame", "FinishFrameJobs") || g_questChainFrame == 0) return;
    if (g_questLaborFrame == 0) {
        SetFact("frame/quest all completed before the labor", (quests.Flags() & kQuestAllCompleted) != 0);
        SetFact("frame/quest labor advanced by the script", apptest::AdvanceTheLaborThroughTheScript(5));
        g_questLaborFrame = Frame_Number();
    } else if (Frame_Number() == g_questLaborFrame + 1) {
        SetFact("frame/quest all completed after the labor", (quests.Flags() & kQuestAllCompleted) != 0);
        g_questChainEnded = true;
    }
}

/// The sample's compass graph: a scripted player between the shrine and the first path helper
/// is located there, and a marker shown for the camp gets its path along the helpers.
void ObserveCompass() {
    CompassSystem& compass = CompassSystem::Instance();
    SetFact("engine/MainLoop compass nodes", static_cast<int>(compass.nodes.dictionary.Count()));
    uint32_t realms = 0;
    CompassGlobals_RealmToVariableMapping(&realms);
    SetFact("engine/MainLoop compass realm settings", static_cast<int>(realms));
    const float player[4] = {0.0f, 0.0f, 4.0f, 1.0f}; // nearer H_Path1 (0, 0, 6) than the shrine
    std::copy(player, player + 4, compass.player);
    CompassGraph_ClearCurrentEdge();
    CompassGraph_LocatePlayer();
    const uint64_t camp = StringHash64NoCase("Marker_Camp");
    compass.ShowMarker(camp, StringHash64NoCase("IC_Script"));
    const CompassMarker* marker = compass.FindMarker(camp);
    const uint64_t expected[] = {StringHash64NoCase("Marker_Shrine"), StringHash64NoCase("H_Path1"),
                                 StringHash64NoCase("H_Path2"), camp};
    const bool along =
        marker != nullptr && marker->pathLength == 4 && std::equal(expected, expected + 4, marker->path);
    SetFact("engine/MainLoop compass path", along ? marker->pathLength : 0);
    compass.HideMarker(camp);
}

// The shrine's animation client as each sound job finds it: how many jobs found it ticked, and
// how many of those saw its events as the current frame's (animation sound tags post only then).
// Once, right after an animation update, its events gain one sound tag naming the shrine's
// emitter and the bank's chime, as if its walk had crossed one; the frame and the chime's posts
// on that emitter are kept.
struct ShrineEventFrames {
    uint32_t ticked;
    uint32_t current;
    uint32_t tagFrame; // the frame whose animation update listed the tag (0: not yet)
    uint32_t chimePostFrame;
};
ShrineEventFrames g_shrineEventFrames;
const anmSoundTagData g_shrineChime{StringHash64NoCase("Shrine"), StringHash64NoCase("Play_Shrine_Chime")};
const anmTag g_shrineChimeTag{kAnmTagSound, 0.0f, 0.0f, 0, &g_shrineChime};
anmEvent g_shrineChimeEvent{kAnmEventStarted, 1.0f, nullptr, 0, &g_shrineChimeTag};

goGameObject* SampleShrine() {
    wadServer* wads = wadServer_Get();
    return ShrineOf(wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr);
}

void ObserveShrineEventFrame() {
    static uint32_t lastTick = 0;
    const anmClient* client = anmClient_OfObject(SampleShrine());
    // A frame the servers stand paused in updates no animation; nor does one in which the shrine's
    // client stands deactivated (a script's pause): its events are still those of its last tick.
    if (client == nullptr || client->eventFrame == 0 || svrPaused != 0 || client->eventFrame == lastTick)
        return;
    lastTick = client->eventFrame;
    ++g_shrineEventFrames.ticked;
    if (client->eventFrame == Engine_FrameNumber()) ++g_shrineEventFrames.current;
}

void ListShrineChimeTag() {
    goGameObject* shrine = SampleShrine();
    anmClient* client = anmClient_OfObject(shrine);
    if (g_shrineEventFrames.tagFrame != 0 || client == nullptr || client->eventCount != 0 ||
        client->eventFrame != Engine_FrameNumber() ||
        Registry_FindByName("Play_Shrine_Chime", 1) == nullptr ||
        goGameObject_FindSoundClientByName(shrine, "Shrine") == nullptr)
        return;
    // As the tick job lists a client that crossed a tag; the stamp is the real tick's.
    client->events = &g_shrineChimeEvent;
    client->eventCount = 1;
    anmServer_Get()->AddEventClient(client);
    g_shrineEventFrames.tagFrame = Engine_FrameNumber();
}

void ObserveShrineChime() {
    const auto* emitter = dynamic_cast<const sound::wwise::WwiseEmitter*>(
        goGameObject_FindSoundClientByName(SampleShrine(), "Shrine"));
    if (emitter == nullptr || g_shrineEventFrames.chimePostFrame != 0) return;
    if (!soundkit::test::Object(emitter->objectId).posts.empty())
        g_shrineEventFrames.chimePostFrame = Engine_FrameNumber();
}

void ObserveStep(const char* list, const char* step) {
    ObserveFastTravel(list, step);
    if (Is(list, step, "frame", "StartSoundJob")) ObserveShrineEventFrame();
    if (Is(list, step, "frame", "CreatureMotion")) ListShrineChimeTag();      // the animation update ran
    if (Is(list, step, "frame", "ResetCameraAttached")) ObserveShrineChime(); // the sound job ended
    // The level's sound bank, read from its external file, registers its events once loaded.
    if (Is(list, step, "frame", "KickCrossFrameGroups") &&
        Registry_FindByName("Play_Lantern_Loop", 1) != nullptr)
        SetFact("frame/level sound bank event registered", 1);
    // The game flow's start loaded the profile the sample ships (there is no user profile).
    if (Is(list, step, "frame", "KickCrossFrameGroups") && Profile_IsLoaded()) {
        SetFact("frame/profile result", Profile_GetResult());
        SetFact("frame/profile version", Profile_Get().version);
        SetFact("frame/profile class Hero", std::strcmp(Profile_Get().classes[0].name, "Hero") == 0);
    }
    if (Is(list, step, "engine", "Engine_StartScheduler"))
        SetFact("engine/Engine_StartScheduler scheduler", Scheduler_IsRunning());
    if (Is(list, step, "engine", "sysStartFileSystem")) {
        SetFact("engine/sysStartFileSystem scheduler", Scheduler_IsRunning());
        SetFact("engine/sysStartFileSystem file worker", AsyncFile_IsWorkerRunning());
    }
    if (Is(list, step, "engine", "BootOptions_Read")) {
        SetFact("engine/BootOptions_Read file worker", AsyncFile_IsWorkerRunning());
        std::memcpy(g_mountRoot, sysGetMountTable().root, sizeof g_mountRoot);
        g_firstOverlayType = sysGetMountTable().overlays[0].type;
    }
    if (Is(list, step, "gameinit", "svrCreateAllServers")) {
        SetFact("gameinit/svrCreateAllServers frame memory", FrameRegion_Current() != nullptr);
        SetFact("gameinit/svrCreateAllServers node pool", HashIdNodePool_Get()->capacity > 0);
    }
    if (Is(list, step, "engine", "MainLoop")) SetFact("engine/MainLoop game ready", Engine_GameReady());
    if (Is(list, step, "engine", "MainLoop")) {
        // The sample's texture packs, and the boot package's texture streamed from the first.
        g_texturePacks = renTexPackToc_Count();
        g_texturePackKeys = renTexPackIndex_Get()->Count();
        const TexPackEntry* entry = renTexPackIndex_Find(0x5A0100000000A001ull);
        for (const TexPackRecord* part = TexPackEntry_FirstRecord(entry); part != nullptr;
             part = TexPackRecord_Next(part))
            g_sampleTextureBytes += part->size;
        // The sample's LOD pack table, and a key of it found in its second block.
        if (const renStreamedLodManager* lods = renStreamedLodManager_Existing()) {
            g_lodTables = lods->TableCount();
            const renLodKey key = lods->FindEntry(0x5A0100000000C003ull, nullptr);
            if (key.table != nullptr) g_lodSampleBlock = key.blockIndex;
        }
    }
    if (Is(list, step, "engine", "MainLoop")) {
        // The sample's quests and map, built at start-up from the permanent package.
        const QuestManager& quests = QuestManager::Instance();
        const WorldMapData& map = WorldMapData::Instance();
        const Quest* root = quests.FindRootQuest(StringHash64NoCase("Quest_Main_Step01"));
        const char* denOwner = quests.FindQuestForMarker(StringHash64NoCase("Marker_Den"));
        uint64_t region = 0;
        const Marker* shrine = map.FindMarker(StringHash64NoCase("Marker_Shrine"), 0, 0);
        const Marker* well = map.FindMarker(StringHash64NoCase("Marker_Well"), 0, 0);
        SetFact("engine/MainLoop quests", static_cast<int>(quests.ItemCount()));
        SetFact("engine/MainLoop main chain root",
                root != nullptr && root->id == StringHash64NoCase("Quest_Main_Parent"));
        SetFact("engine/MainLoop labor flag",
                quests.HasFlag(StringHash64NoCase("Labor_Kill_Wolves"), StringHash64NoCase("Labor_Kill")));
        SetFact("engine/MainLoop marker owner",
                denOwner != nullptr && std::strcmp(denOwner, "Labor_Kill_Wolves") == 0);
        SetFact("engine/MainLoop map tokens",
                static_cast<int>(map.realms.count * 100 + map.regions.count * 10 + map.markers.count));
        SetFact("engine/MainLoop level region",
                map.FindRegionIdForWad(StringHash64NoCase("Zez100_Uzazi"), &region) &&
                    region == StringHash64NoCase("Region_Uzazi_Village"));
        SetFact("engine/MainLoop shrine x",
                shrine != nullptr ? static_cast<int>(shrine->Coordinates[0]) : -1);
        SetFact("engine/MainLoop well placed", well != nullptr ? static_cast<int>(well->Coordinates[3]) : -1);
        ObserveCompass();
    }
    if (Is(list, step, "gameinit", "TypedHandleTable_Init"))
        SetFact("gameinit/TypedHandleTable_Init handle table ready", TypedHandle_TableState().ready);
    if (Is(list, step, "gameinit", "Load_R_System")) {
        const TypedHandleTableState handles = TypedHandle_TableState();
        SetFact("gameinit/Load_R_System handle table ready", handles.ready);
        SetFact("gameinit/Load_R_System free handles in the common list", handles.freeInCommonList);
        SetFact("gameinit/Load_R_System common list closed", handles.commonListClosed);
        SetFact("gameinit/Load_R_System handle counters",
                static_cast<int>(handles.typeCounter + handles.serialCounter));
    }
    if (Is(list, step, "shutdown", "DrainTelemetry"))
        SetFact("shutdown/DrainTelemetry immediate scope", svrImmediateDepth > 0);
    if (Is(list, step, "engine", "AsyncHTTPQueue_Stop"))
        SetFact("engine/AsyncHTTPQueue_Stop immediate scope", svrImmediateDepth > 0);
    if (Is(list, step, "gameinit", "Physics_Setup")) {
        SetFact("gameinit/Physics_Setup boot package", BootPackage_Context() != nullptr);
        SetFact("gameinit/Physics_Setup boot package active",
                BootPackage_Context() != nullptr && BootPackage_Context()->IsActive());
    }
    if (Is(list, step, "gameinit", "Renderer_InstallCallbacks"))
        SetFact("gameinit/Renderer_InstallCallbacks boot package active",
                BootPackage_Context() != nullptr && BootPackage_Context()->IsActive());
    if (Is(list, step, "gameinit", "FrameTimers_Setup"))
        SetFact("gameinit/FrameTimers_Setup permanent package", PermPackage_Context() != nullptr);
    if (Is(list, step, "engine", "MainLoop")) {
        wadServer* wads = wadServer_Get();
        wadContext* boot = wads != nullptr ? wads->FindContextByName("WAD_R_System") : nullptr;
        wadContext* perm = wads != nullptr ? wads->FindContextByName("wad_r_perm") : nullptr;
        SetFact("engine/MainLoop boot package found by name",
                boot != nullptr && boot == BootPackage_Context());
        SetFact("engine/MainLoop permanent package found by name",
                perm != nullptr && perm == PermPackage_Context());
        SetFact("engine/MainLoop permanent package id 0", perm != nullptr && perm->wadId == 0);
        SetFact("engine/MainLoop both active",
                boot != nullptr && perm != nullptr && boot->IsActive() && perm->IsActive());
        SetFact("engine/MainLoop environment orsk", std::strcmp(Game_ProjectEnvironment(), "orsk") == 0);
        SetFact("engine/MainLoop effect heap blocks", static_cast<int>(EffectHeap_Get()->blockCount));
        SetFact("engine/MainLoop boot heap in use", boot != nullptr && boot->scope.heap != nullptr &&
                                                        (boot->scope.heap->flags & kHeapZoneInUseMark) != 0);
        SetFact("engine/MainLoop registry depth", NameRegistry_StackDepth());
        const void* index = dc::TypeByNumber(dc::TypeNumberOf<dc::tTween>::value)->fieldIndex;
        SetFact("engine/MainLoop field index in Root",
                index != nullptr && Mem_FindHeap(index) == Mem_GetRootHeap());
    }
    if (Is(list, step, "shutdown", "ClearRootInUseMark")) {
        // The frames' package updates left the stacks as they found them.
        SetFact("shutdown/ClearRootInUseMark registry depth", NameRegistry_StackDepth());
        SetFact("shutdown/ClearRootInUseMark package depth",
                wadServer_Get() != nullptr ? wadServer_Get()->StackDepth() : -2);
    }
    if (Is(list, step, "shutdown", "Input_Shutdown"))
        SetFact("shutdown/Input_Shutdown loader", ExternalFileLoader_IsInitialised());
    if (Is(list, step, "exit", "the servers"))
        SetFact("exit/the servers loader", ExternalFileLoader_IsInitialised());
    if (Is(list, step, "exit", "the hash-id node pool")) {
        SetFact("exit/the hash-id node pool permanent registry", NameRegistry_GetPermanent() != nullptr);
        SetFact("exit/the hash-id node pool packages", WadPackage_Count());
        SetFact("exit/the hash-id node pool zones", Mem_GetZoneCount());
    }
    if (Is(list, step, "gameinit", "Check") && FactValue("gameinit/Check zones") == -1)
        SetFact("gameinit/Check zones", Mem_GetZoneCount());
    if (Is(list, step, "exit", "Scheduler_Shutdown")) {
        SetFact("exit/Scheduler_Shutdown file worker", AsyncFile_IsWorkerRunning());
        SetFact("exit/Scheduler_Shutdown shutting down", Engine_IsShuttingDown());
    }
}

std::vector<std::string> Repeat(const std::vector<std::string>& block, int times) {
    std::vector<std::string> all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), block.begin(), block.end());
    return all;
}

std::vector<int32_t> StagesOf(int32_t id, const char* what, bool* allOnMain = nullptr) {
    std::vector<int32_t> stages;
    if (allOnMain != nullptr) *allOnMain = true;
    for (const ServerEvent& event : ServerEvents()) {
        if (event.id != id || std::strcmp(event.what, what) != 0) continue;
        stages.push_back(event.stage);
        if (allOnMain != nullptr) *allOnMain &= event.onMainThread;
    }
    return stages;
}

void ExpectWithin(const std::vector<int32_t>& stages, int32_t first, int32_t last, int32_t count,
                  const char* what) {
    EXPECT_EQ(static_cast<int32_t>(stages.size()), count) << what;
    for (int32_t stage : stages) {
        EXPECT_GE(stage, first) << what;
        EXPECT_LE(stage, last) << what;
    }
}

/// The real package server, recording its updates.
class RecordingWadServer : public wadServer {
public:
    void Update(void* argument) override {
        apptest::RecordServerEvent(serverId, "update");
        wadServer::Update(argument);
    }
};
svrServerBase* MakeRecordingWadServer() {
    return new RecordingWadServer;
}

void RecordTheOrder() {
    constexpr int kFrames = 2;
    // Servers of the kinds whose place in the frame the test watches.
    svrSetServerFactory(0, &apptest::MakeRecordingServer<1>);
    svrSetServerFactory(1, &apptest::MakeRecordingServer<2>);
    svrSetServerFactory(8, &apptest::MakeRecordingServer<9>);
    svrSetServerFactory(9, &apptest::MakeRecordingServer<10>);
    svrSetServerFactory(10, &apptest::MakeRecordingServer<11>);
    svrSetServerFactory(13, &apptest::MakeRecordingServer<14>);
    svrSetServerFactory(15, &apptest::MakeRecordingServer<16>);
    svrSetServerFactory(21, &MakeRecordingWadServer);

    ServerEvents();
    apptest::TraceRecorder trace;
    trace.observer = &ObserveStep;
    ASSERT_EQ(RunProgram(kFrames), 0) << "the heaps hold nothing the engine made";

    size_t startupCount = 0;
    const StartupStep* startupSteps = Startup_Steps(&startupCount);
    std::vector<std::string> startupNames;
    for (size_t i = 0; i < startupCount; ++i) startupNames.push_back(startupSteps[i].name);
    EXPECT_EQ(trace.List("startup"), startupNames) << "the whole table, once, in its order";
    // The script classes hold their fixed type ids: the code-side classes, then the data types.
    ASSERT_EQ(g_LuaClassCount, kLuaStartupClassCount);
    EXPECT_EQ(LuaClass_FromTypeId(0), &g_LuaClassEngine);
    EXPECT_EQ(LuaClass_FromTypeId(2), &g_LuaClassGameObject);
    EXPECT_EQ(LuaClass_FromTypeId(63), &g_LuaClassAIUtil);
    EXPECT_STREQ(LuaClass_FromTypeId(64)->m_name, "tRGBA16");
    EXPECT_EQ(trace.List("engine"),
              (std::vector<std::string>{
                  "Reflection_BuildNameIndex", "AllocScope_InstallDefaultHook",
                  "Engine_SetUpMainThreadMemory", "Engine_StartScheduler", "sysStartFileSystem",
                  "BootOptions_Read", "BuildInfo_Init", "Engine_StartNetworking", "AsyncHTTPQueue_Start",
                  "Engine_CreateBlockPools", "Game_Init", "Window_Pump", "MainLoop", "Engine_Shutdown",
                  "AsyncHTTPQueue_Stop", "Engine_StopNetworking", "Engine_SetShuttingDown"}));
    EXPECT_EQ(trace.List("gameinit"), (std::vector<std::string>{"Check",
                                                                "Window_SetDpiAware",
                                                                "Store_Startup",
                                                                "SaveGame_Init",
                                                                "ResetClonePosesAndRumble",
                                                                "svrResetServerTable",
                                                                "HashIdNodePool_Init",
                                                                "Render_SetupFrameContexts",
                                                                "Ui_Reset",
                                                                "Pads_Create",
                                                                "TexturePack_Open",
                                                                "LodPack_OpenToc",
                                                                "NameRegistry_CreatePermanent",
                                                                "NamedPoolRegistry_Build",
                                                                "BlenderStateSlots_Init",
                                                                "Input_Startup",
                                                                "Register_SCR_Mirror",
                                                                "TextureStreaming_CreateStaging",
                                                                "ExternalFileLoader_Init",
                                                                "FrameMem_CreateDmaAllocators",
                                                                "svrCreateAllServers",
                                                                "TypedHandleTable_Init",
                                                                "Load_R_System",
                                                                "Physics_Setup",
                                                                "ActivateBootContext",
                                                                "Renderer_InstallCallbacks",
                                                                "Gameplay_Startup",
                                                                "FrameTimers_Setup",
                                                                "BlendShapeShaders_Find",
                                                                "EffectHeap_Create",
                                                                "Session_CreateId",
                                                                "CrashMetadata_WriteMemoryRanges",
                                                                "Heap_SetInUseMarks"}));
    size_t stageCount = 0;
    const FrameStage* stages = Frame_Stages(&stageCount);
    std::vector<std::string> stageNames;
    for (size_t i = 0; i < stageCount; ++i) stageNames.push_back(stages[i].name);
    EXPECT_EQ(trace.List("frame"), Repeat(stageNames, kFrames));
    EXPECT_EQ(trace.List("endframe"),
              Repeat({"Display_HdrCheck", "Dx_EndFrame", "Display_ApplyPendingSetting"}, kFrames));
    EXPECT_EQ(trace.List("shutdown"), (std::vector<std::string>{"ClearRootInUseMark",
                                                                "StopTextureStreamer",
                                                                "svrEnterImmediateScope",
                                                                "Telemetry_GameEnd",
                                                                "DrainTelemetry",
                                                                "Settings_WriteBack",
                                                                "FreeUiNotifications",
                                                                "evtServer_RemoveTokenCallback",
                                                                "Dx_Shutdown",
                                                                "VideoPlayer_Release",
                                                                "DeactivateEffectMonitors",
                                                                "DestroySoundServer",
                                                                "EffectHeap_Release",
                                                                "NamedPoolRegistry_Release",
                                                                "DestroyAnimationTextureModelServers",
                                                                "Physics_ReleaseHeap",
                                                                "ExternalFileLoader_Shutdown",
                                                                "Input_Shutdown",
                                                                "SteamAPI_Shutdown",
                                                                "svrLeaveImmediateScope"}));
    EXPECT_EQ(trace.List("gameplay"),
              (std::vector<std::string>{
                  "WadStream_Init", "WaveGen_CreatePools", "ScriptNodes_RegisterGameplay",
                  "LuaServer_SortClassMethods", "VehicleKinds_Register", "CameraBehaviourBlenders_Create",
                  "CameraViews_Create", "CallbackTables_Create", "GameplayPools_Create",
                  "HfsmCreators_Register", "VideoPlayer_Init", "TextNodes_Register", "WadStream_Start"}));
    EXPECT_EQ(trace.List("exit"), (std::vector<std::string>{"the gameplay start-up",
                                                            "the servers",
                                                            "the DMA frame allocators",
                                                            "the \"DebugInput\" heap",
                                                            "the permanent name registry",
                                                            "the streamed-LOD manager",
                                                            "the texture-pack index",
                                                            "the pads",
                                                            "the hash-id node pool",
                                                            "the 24-byte block pools",
                                                            "sysStopFileSystem",
                                                            "Scheduler_Shutdown",
                                                            "the main thread's working memory",
                                                            "the field-name index",
                                                            "the world records",
                                                            "the rope records",
                                                            "the clone-pose pool",
                                                            "the chained-object pool",
                                                            "the rumble blender",
                                                            "the particle server's records",
                                                            "the blend-entry pool",
                                                            "the effect client factories",
                                                            "the camera collision probes",
                                                            "the main thread's base scope",
                                                            "the store callbacks"}));

    // The lists nest where the engine's main function calls them.
    const std::vector<std::string> all = trace.All();
    auto at = [&](const std::string& entry) {
        return static_cast<int64_t>(std::find(all.begin(), all.end(), entry) - all.begin());
    };
    auto lastOf = [&](const std::string& prefix) {
        int64_t last = -1;
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].rfind(prefix, 0) == 0) last = static_cast<int64_t>(i);
        return last;
    };
    EXPECT_LT(lastOf("startup/"), at("engine/Reflection_BuildNameIndex"));
    EXPECT_LT(at("engine/Game_Init"), at("gameinit/Check"));
    EXPECT_LT(at("gameinit/svrCreateAllServers"), at("servers/goServer"));
    EXPECT_LT(lastOf("servers/"), at("gameinit/TypedHandleTable_Init"));
    EXPECT_LT(lastOf("gameinit/"), at("engine/Window_Pump"));
    EXPECT_LT(at("engine/MainLoop"), at("frame/KickCrossFrameGroups"));
    EXPECT_LT(at("frame/WaitRenderLag"), at("endframe/Display_HdrCheck"));
    EXPECT_LT(lastOf("endframe/"), at("engine/Engine_Shutdown"));
    EXPECT_LT(lastOf("shutdown/"), at("engine/AsyncHTTPQueue_Stop"));
    EXPECT_LT(at("engine/Engine_SetShuttingDown"), at("exit/the servers"));

    const struct {
        const char* name;
        int value;
    } expected[] = {
        {"engine/Engine_StartScheduler scheduler", 0},
        {"engine/sysStartFileSystem scheduler", 1},
        {"engine/sysStartFileSystem file worker", 0},
        {"engine/BootOptions_Read file worker", 1},
        {"gameinit/svrCreateAllServers frame memory", 1},
        {"gameinit/svrCreateAllServers node pool", 1},
        {"engine/MainLoop game ready", 1},
        // Game initialisation sets the handle table up; nothing before it used the table.
        {"gameinit/TypedHandleTable_Init handle table ready", 0},
        {"gameinit/Load_R_System handle table ready", 1},
        {"gameinit/Load_R_System free handles in the common list", kTypedHandleTableSize},
        {"gameinit/Load_R_System common list closed", 1},
        {"gameinit/Load_R_System handle counters", 0},
        {"shutdown/DrainTelemetry immediate scope", 1},
        {"engine/AsyncHTTPQueue_Stop immediate scope", 0},
        {"exit/Scheduler_Shutdown file worker", 0},
        {"exit/Scheduler_Shutdown shutting down", 1},
    };
    for (const auto& fact : expected) EXPECT_EQ(FactValue(fact.name), fact.value) << fact.name;

    // Main-thread updates at their stages; server jobs between their start and their wait.
    bool onMain = false;
    EXPECT_EQ(StagesOf(1, "update", &onMain), (std::vector<int32_t>{11, 11}));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(StagesOf(2, "update", &onMain), (std::vector<int32_t>{30, 30}));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(StagesOf(kWadServerId, "update", &onMain), (std::vector<int32_t>{37, 37}));
    EXPECT_TRUE(onMain);
    ExpectWithin(StagesOf(10, "update"), 21, 21, kFrames, "material");
    ExpectWithin(StagesOf(14, "update"), 21, 21, kFrames, "decal");
    ExpectWithin(StagesOf(9, "update"), 21, 21, kFrames, "light");
    ExpectWithin(StagesOf(11, "update"), 15, 26, kFrames, "sound");
    ExpectWithin(StagesOf(16, "update"), 30, 40, kFrames, "wind");
}

// The save file's path, noted once the loop runs (shutdown releases the location).
char g_savePathSeen[kSavePathSize];

void NoteSavePath(const char* list, const char* step) {
    if (g_savePathSeen[0] == '\0' && std::strcmp(list, "frame") == 0 && step != nullptr)
        std::snprintf(g_savePathSeen, sizeof g_savePathSeen, "%s", SaveData_GetPath());
}

void BootWithTheStoresQueryYes() {
    setenv("WYRM_STORE", "local", 1);
    setenv("WYRM_STORE_HANDHELD", "yes", 1);
    StepTrace_SetHook(&NoteSavePath);
    ASSERT_EQ(RunProgram(2), 0);
    StepTrace_SetHook(nullptr);
    std::ifstream file(g_savePathSeen, std::ios::binary);
    ASSERT_TRUE(file) << "\"" << g_savePathSeen << "\"";
    uint8_t record[kSaveOptionsSize] = {};
    file.seekg(kSaveOptionsOffset);
    ASSERT_TRUE(file.read(reinterpret_cast<char*>(record), sizeof record));
    EXPECT_EQ(optrec::U32(record, optrec::kVersion), 27u) << "the shutdown stored the options";
    EXPECT_EQ((optrec::U32(record, optrec::kWord124) >> 16) & 3u, 0u) << "atmosphere stored as 0";
}

TEST(Boot, WithTheStoresUtilitiesQueryYesTheStoredOptionsHoldAtmosphereZero) {
    apptest::RunInChild(&BootWithTheStoresQueryYes);
}

// The quest chain's turn: its proposals reach the level's script and the UI's announcements.
constexpr int kQuestTurn = 5;
constexpr uint32_t kQuestFrames = 1200; // of its turn, at most

void ObserveQuestTurn(const char* list, const char* step) {
    if (g_questChainEnded) return;
    ObserveQuests(list, step);
}

const bool kQuestsJoined = apptest::JoinSampleRun(
    {"level", "quest chain", kQuestTurn, [] { g_questChainFrame = g_questLaborFrame = 0; }, &ObserveQuestTurn,
     [] { return g_questChainEnded || apptest::FramesOfTurn(kQuestTurn) >= kQuestFrames; },
     [](apptest::SampleRecord& record) {
         record.Put("quest chain.ui calls", QuestServices_UiCallCount());
     }});

TEST(Boot, TheSampleMainChainCompletesThroughProposalsAndTheFrameSeesTheStoryEnd) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    ReadFacts(record);
    EXPECT_EQ(FactValue("frame/quest chain driven"), 1);
    EXPECT_EQ(FactValue("frame/quest chain root complete"), 1) << "the last step completed the chain";
    EXPECT_EQ(FactValue("frame/quest shrine heard"), 1)
        << "the shrine's script heard the step start and complete, then the root complete";
    EXPECT_EQ(FactValue("frame/quest all completed before the labor"), 0) << "the woods' summary is open";
    EXPECT_EQ(FactValue("frame/quest labor advanced by the script"), 1)
        << "QuestManager.ProposeQuestState(\"Labor_Kill_Wolves\", \"Increment\", 5) in the level script";
    EXPECT_EQ(FactValue("frame/quest all completed after the labor"), 1);
    EXPECT_GE(record.Get<uint64_t>("quest chain.ui calls"), 1u) << "the UI was told to announce the end";
}

TEST(Boot, StartUpFramesAndShutdownRunInTheirOrder) {
    apptest::RunInChild(&RecordTheOrder);
}

// Streaming keeps to wall-clock budgets, so the frame the level comes up in depends on the
// machine (about 50 here, later on a busy one): the run ends a few frames after its parts are
// done, the sample settled among them, not at a fixed frame.
bool SampleRunSettled() {
    const SampleLanternSound lantern = SoundServer_SampleLantern();
    return FactValue("frame/fast travel arrived") > 0 && FactValue("frame/shrine table read") >= 0 &&
           TextureStreaming_SampleStreamedFrame() > 0 && lantern.firstPostFrame > 0 &&
           lantern.blackScreenEndedFrame > 0 && renModel_DrawTotals().packets > 0 &&
           g_shrineEventFrames.chimePostFrame > 0;
}

/// What the run left behind, read once it ended (and the lantern's sound once the sample settled:
/// later turns play lines on its emitter).
struct SampleDataRun {
    bool settled;
    SampleLanternSound lantern;
    uint32_t framesRun, frameNumber;
    int32_t quitCode;
    bool shuttingDown;
    eBootOptionsResult bootOptions;
    uint32_t saveBuild, executableBuild;
    char titleId[16], dataBranch[16];
    char mountRoot[kMountPathSize];
    int32_t firstOverlayType, installGroups, texturePacks;
    uint32_t texturePackKeys, sampleTextureBytes;
    int32_t lodTables;
    uint32_t lodSampleBlock;
    bool fieldIndexLeft, preStreamBusy, loaderInitialised;
    uint32_t displayChanges, outputWidth;
    uint64_t framesBegun, framesPresented, presents, executedLists, clearStates, indexedDraws;
    bool deviceInitialised, renderThreadRunning, leaksReported, schedulerRunning;
    char leaks[512]; // the first live objects the device reported, for the failure message
    int64_t liveNodes;
    int32_t exitActions;
    renModelDrawTotals models;
    uint32_t sampleStreamedFrame;
    ShrineEventFrames shrine;
};
SampleDataRun g_sampleData{};

void ObserveSampleData(const char* list, const char* step) {
    ObserveStep(list, step);
    if (!g_sampleData.settled && Is(list, step, "frame", "DispatchRawInput") && SampleRunSettled()) {
        g_sampleData.settled = true;
        g_sampleData.lantern = SoundServer_SampleLantern();
    }
}

void RecordSampleData(apptest::SampleRecord& record) {
    SampleDataRun& r = g_sampleData;
    r.framesRun = Engine_FramesRun();
    r.frameNumber = Frame_Number();
    r.quitCode = Engine_QuitCode();
    r.shuttingDown = Engine_IsShuttingDown();
    r.bootOptions = BootOptions_LastResult();
    r.saveBuild = SaveData_GetBuildNumber();
    r.executableBuild = ver::getBuildNumber();
    std::snprintf(r.titleId, sizeof r.titleId, "%s", BootOptions_Get().titleId);
    std::snprintf(r.dataBranch, sizeof r.dataBranch, "%s", BootOptions_Get().build.dataBranch);
    std::memcpy(r.mountRoot, g_mountRoot, sizeof r.mountRoot);
    r.firstOverlayType = g_firstOverlayType;
    r.installGroups = InstallGroups_Count();
    r.texturePacks = g_texturePacks;
    r.texturePackKeys = g_texturePackKeys;
    r.sampleTextureBytes = g_sampleTextureBytes;
    r.lodTables = g_lodTables;
    r.lodSampleBlock = g_lodSampleBlock;
    r.fieldIndexLeft = dc::TypeByNumber(dc::TypeNumberOf<dc::tTween>::value)->fieldIndex != nullptr;
    r.preStreamBusy = renTravelPreStreamBusy();
    r.loaderInitialised = ExternalFileLoader_IsInitialised();
    r.displayChanges = DxDisplay_ChangeCount();
    r.outputWidth = DxGetDisplayState().outputWidth;
    r.framesBegun = DxGetRenderThread().FramesBegun();
    r.framesPresented = DxGetRenderThread().FramesPresented();
    r.presents = d3d11::CallCount(d3d11::Method::kPresent);
    r.executedLists = DxExecutor_ExecutedLists();
    r.clearStates = d3d11::CallCount(d3d11::Method::kClearState);
    r.indexedDraws = d3d11::CallCount(d3d11::Method::kDrawIndexedInstanced);
    r.deviceInitialised = DxIsInitialized();
    r.renderThreadRunning = DxGetRenderThread().IsRunning();
    const std::vector<dxgi::LeakEntry> leaks = d3d11::GetLastLeakReport();
    r.leaksReported = !leaks.empty();
    std::string named;
    for (size_t i = 0; i < leaks.size() && i < 8; ++i) named += std::string(leaks[i].text) + "; ";
    std::snprintf(r.leaks, sizeof r.leaks, "%s", named.c_str());
    r.schedulerRunning = Scheduler_IsRunning();
    r.liveNodes = HashIdTree_LiveNodes();
    r.exitActions = ExitList_Count();
    r.models = renModel_DrawTotals();
    r.sampleStreamedFrame = TextureStreaming_SampleStreamedFrame();
    r.shrine = g_shrineEventFrames;
    record.Put("sample data.run", r);
    int facts[std::size(g_facts)];
    for (size_t i = 0; i < std::size(g_facts); ++i) facts[i] = g_facts[i].value;
    record.PutArray("sample data.facts", facts, std::size(facts));
}

// The sample data's part watches from the start (the fast travel is chosen in the first frame); a
// sample that never settles gives up its frames this long after the level came up.
constexpr uint32_t kSampleDataFrames = 600;
const bool kSampleDataJoined = apptest::JoinSampleRun(
    {"level", "sample data", 0, [] { g_sampleData = SampleDataRun{}; }, &ObserveSampleData,
     [] { return g_sampleData.settled || apptest::FramesOfTurn(0) >= kSampleDataFrames; },
     &RecordSampleData});

TEST(Boot, TheSampleDataBootsRunsUntilTheLevelIsUpAndShutsDownClean) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    ReadFacts(record);
    const SampleDataRun run = record.Get<SampleDataRun>("sample data.run");
    ASSERT_TRUE(run.settled) << "the level came up and settled within the run's frames";
    const uint32_t frames = record.Get<uint32_t>("run.quitFrame");
    ASSERT_GT(frames, 0u) << "the level came up and settled within " << apptest::kSampleRunFrameBudget
                          << " frames";
    EXPECT_EQ(run.framesRun, frames);
    EXPECT_EQ(run.frameNumber, frames);
    EXPECT_EQ(run.quitCode, 1) << "the window's quit code";
    EXPECT_TRUE(run.shuttingDown);
    EXPECT_EQ(run.bootOptions, eBootOptionsResult::kRead);
    EXPECT_EQ(run.saveBuild, run.executableBuild) << "the save headers carry the executable's build";
    EXPECT_NE(run.saveBuild, kUnknownBuildNumber);
    EXPECT_STREQ(run.titleId, "WYRM00001");
    EXPECT_STREQ(run.dataBranch, "sample");
    EXPECT_STREQ(run.mountRoot, WYRM_SAMPLE_ROOT);
    EXPECT_EQ(run.firstOverlayType, kMOT_Writable) << "the sample's configuration.pcpath was read";
    EXPECT_EQ(run.installGroups, 5) << "the sample's group list was read";
    EXPECT_EQ(run.texturePacks, 2)
        << "the two level groups with packs; languages and \"02_Orsk_01\" bring none";
    EXPECT_EQ(run.texturePackKeys, 3u) << "the key both packs list is indexed once";
    EXPECT_EQ(run.sampleTextureBytes, 22656u); // two mip chunks, each behind its 64-byte head
    EXPECT_EQ(run.lodTables, 1) << "the first level group's LOD pack";
    EXPECT_EQ(run.lodSampleBlock, 1u);
    EXPECT_EQ(FactValue("engine/MainLoop field index in Root"), 1)
        << "the engine's first step sorts the fields by name hash, in the current heap";
    EXPECT_FALSE(run.fieldIndexLeft) << "and the index went back at exit";
    // Both packages came in through the package layer and lived until the servers went.
    const struct {
        const char* name;
        int value;
    } packages[] = {
        {"gameinit/Physics_Setup boot package", 1},
        {"gameinit/Physics_Setup boot package active", 0},
        {"gameinit/Renderer_InstallCallbacks boot package active", 1},
        {"gameinit/FrameTimers_Setup permanent package", 1},
        {"engine/MainLoop boot package found by name", 1},
        {"engine/MainLoop permanent package found by name", 1},
        {"engine/MainLoop permanent package id 0", 1},
        {"engine/MainLoop both active", 1},
        {"engine/MainLoop environment orsk", 1},
        {"engine/MainLoop effect heap blocks", 16}, // 1 MiB in 64 KiB blocks
        {"engine/MainLoop quests", 5},
        {"engine/MainLoop main chain root", 1},
        {"engine/MainLoop labor flag", 1},
        {"engine/MainLoop marker owner", 1},
        {"engine/MainLoop map tokens", 235}, // 2 realms, 3 regions, 5 markers
        {"engine/MainLoop level region", 1},
        {"engine/MainLoop shrine x", 10}, // the first of its two coordinates records
        {"engine/MainLoop well placed", 0},
        {"engine/MainLoop compass nodes", 8}, // 4 marker coordinates (the shrine has two records), 4 helpers
        {"engine/MainLoop compass path", 4},  // shrine (the player's edge), H_Path1, H_Path2, camp
        {"engine/MainLoop compass realm settings", 2},
        {"engine/MainLoop boot heap in use", 1},
        {"engine/MainLoop registry depth", 1}, // the loads left only the permanent registry
        {"shutdown/ClearRootInUseMark registry depth", 1},
        {"shutdown/ClearRootInUseMark package depth", 0},
        {"shutdown/Input_Shutdown loader", 0},
        {"exit/the servers loader", 0},
        {"exit/the hash-id node pool permanent registry", 0},
        {"exit/the hash-id node pool packages", 0},
    };
    for (const auto& fact : packages) EXPECT_EQ(FactValue(fact.name), fact.value) << fact.name;
    EXPECT_EQ(FactValue("frame/profile result"), kProfileResultLoadedDefault);
    EXPECT_EQ(FactValue("frame/profile version"), 1) << "GBL_Global's profile version";
    EXPECT_EQ(FactValue("frame/profile class Hero"), 1);
    EXPECT_EQ(FactValue("frame/fast travel chosen"), 1);
    EXPECT_EQ(FactValue("frame/level sound bank event registered"), 1);
    EXPECT_GT(FactValue("frame/fast travel arrived"), 1) << "the level's script heard the journey's end";
    EXPECT_EQ(FactValue("frame/shrine table read"), 1) << "the shrine's script read its table client";
    EXPECT_FALSE(run.preStreamBusy) << "the journey's pre-stream finished";
    EXPECT_FALSE(run.loaderInitialised);
    EXPECT_EQ(FactValue("exit/the hash-id node pool zones"), FactValue("gameinit/Check zones"))
        << "the package heaps went with their packages";
    // Every frame went through the render thread to a present of the headless swap chain, and
    // the device went with nothing left alive.
    // The first display update sized the swap chain for the window; nothing changed after it.
    EXPECT_GE(run.displayChanges, 1u);
    EXPECT_GT(run.outputWidth, 0u);
    // The last frame may still be in flight when shutdown stops the render thread (each frame
    // waits only until the thread is at most one frame behind), so its present may not happen.
    EXPECT_EQ(run.framesBegun, frames);
    EXPECT_GE(run.framesPresented, frames - 1);
    EXPECT_EQ(run.presents, run.framesPresented);
    // Each presented frame executed its main list, which starts by clearing the device's state.
    EXPECT_GE(run.executedLists, run.framesPresented);
    EXPECT_GE(run.clearStates, run.framesPresented);
    EXPECT_FALSE(run.deviceInitialised);
    EXPECT_FALSE(run.renderThreadRunning);
    EXPECT_FALSE(run.leaksReported) << run.leaks;
    EXPECT_FALSE(run.schedulerRunning);
    EXPECT_EQ(run.liveNodes, 0);
    EXPECT_EQ(run.exitActions, 0);
    // The shrine's ring model went through the model jobs into draw items once the level was up,
    // and, once gameplay gave the frame its main view, each item into a packet of that view's
    // depth pre-pass bucket and one of its opaque bucket, which the recording jobs turned into
    // the layer's indexed draws.
    const renModelDrawTotals models = run.models;
    EXPECT_GT(models.submitted, 0u);
    // The text sign's quad is the frame its text object draws in: no item of its own.
    EXPECT_GT(models.textMeshes, 0u);
    EXPECT_EQ(models.items + models.textMeshes, models.parts) << "one primitive a part";
    EXPECT_GT(models.packets, 0u);
    EXPECT_LE(models.packets, 2 * models.items);
    EXPECT_GT(run.indexedDraws, 0u);
    // The shrine stone's streamed texture: the model's mip requests reached its material, and
    // the streamer read both chunks of "01_Uzazi_01" into the whole chain within a few frames.
    EXPECT_GT(run.sampleStreamedFrame, 0u) << "\"TEX_SampleStreamed\" streamed in";
    // Each sound job after the shrine's first tick read its animation events as this frame's:
    // nothing advances the engine frame between the animation update and the next sound job.
    EXPECT_GT(run.shrine.ticked, 0u);
    EXPECT_EQ(run.shrine.current, run.shrine.ticked);
    // The tag listed by one frame's animation update posted the chime in the next frame's sound
    // job (the frame number advanced once in between).
    ASSERT_GT(run.shrine.tagFrame, 0u) << "the shrine ticked with its emitter and the bank loaded";
    EXPECT_EQ(run.shrine.chimePostFrame, run.shrine.tagFrame);
    // The lantern's emitter (its template's record) posted its start event once, and the kit
    // mixed it.
    const SampleLanternSound lantern = run.lantern;
    EXPECT_EQ(lantern.posts, 1u);
    EXPECT_GT(lantern.firstPostFrame, 0u);
    EXPECT_GT(lantern.blackScreenEndedFrame, 0u) << "the game flow's fade-in ended the black screen";
}

/// What a run did with its window and its input, seen from the frame's stages.
struct WindowRun {
    uint32_t quitAtFrame;  // the quit is asked for just before this frame's raw-input step (0: never)
    int32_t keyEventFrame; // the first frame whose key events hold the key A (-1: none)
    int32_t heldKeyFrame;  // the first frame whose held keys hold it
};
WindowRun g_windowRun;

void ObserveWindowRun(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0) return;
    const int32_t frame = static_cast<int32_t>(Frame_Number());
    if (std::strcmp(step, "DispatchRawInput") == 0 && frame == static_cast<int32_t>(g_windowRun.quitAtFrame))
        Window_RequestQuit();
    if (std::strcmp(step, "EntitiesBehaviours") != 0) return; // the input update has run
    const KeyEventTable& events = KeyEvents_Current();
    for (uint32_t i = 0; i < events.count; ++i)
        if (events.entries[i].key == 28 && g_windowRun.keyEventFrame < 0) g_windowRun.keyEventFrame = frame;
    const KeyStates& keys = Keys_State();
    for (uint32_t i = 0; i < keys.heldCount; ++i)
        if (keys.held[i] == 28 && g_windowRun.heldKeyFrame < 0) g_windowRun.heldKeyFrame = frame;
}

struct WindowQuit {
    const char* name;
    const char* replay;
    uint32_t quitAtFrame;
    uint32_t frames;  // run before the quit ended the loop
    int32_t keyFrame; // when the replay's key shows in the input (-1: it has none)
};

void RunWithReplay(const WindowQuit& c) {
    const std::string path =
        std::filesystem::temp_directory_path() / (std::string("wyrm-replay-") + c.name + Pid());
    std::ofstream(path) << c.replay;
    ASSERT_TRUE(InputReplay_Load(path.c_str()));
    g_windowRun = {c.quitAtFrame, -1, -1};
    StepTrace_SetHook(&ObserveWindowRun);
    const int status = RunProgram(100);
    StepTrace_SetHook(nullptr);
    std::filesystem::remove(path);
    EXPECT_EQ(status, 0) << "a quit through the window ends the program as a success, heaps clean";
    EXPECT_EQ(Engine_FramesRun(), c.frames);
    EXPECT_EQ(Engine_QuitCode(), 1) << "the window's quit code";
    EXPECT_EQ(g_windowRun.keyEventFrame, c.keyFrame);
    EXPECT_EQ(g_windowRun.heldKeyFrame, c.keyFrame);
}

TEST(Boot, AQuitMessageToTheWindowEndsTheRunThroughTheWindowsQuitPath) {
    const WindowQuit cases[] = {
        {"pending", "0 quit\n", 0, 0, -1},
        {"replayed", "5 quit\n", 0, 5, -1},
        {"closed", "3 message WM_CLOSE 0 0\n", 0, 3, -1},
        {"raw-input-step", "", 4, 4, -1},
        {"keys", "1 keyboard 0x1E 0 0x41\n1 message WM_KEYDOWN 0x41 0x001E0001\n6 quit\n", 0, 6, 2},
    };
    for (const WindowQuit& c : cases) {
        SCOPED_TRACE(c.name);
        apptest::RunInChild([&c] { RunWithReplay(c); });
    }
}

/// What the first player read in a run, seen after the frame has waited for the pad read.
struct PadRun {
    int32_t connectedFrame; // the first frame player 0 is connected (-1: never)
    int32_t crossFrame;     // the first frame the bottom face button reads down
    int32_t layouts[2];     // player 0's layout ids in the first frame
    char layoutName[32];    // of combat layout 1 (kept without allocating in the engine's heaps)
};
PadRun g_padRun;

void ObservePadRun(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "EntitiesBehaviours") != 0) return;
    const int32_t frame = static_cast<int32_t>(Frame_Number());
    const PadInputState& player = *PadInput_Player(0);
    if (player.connected != 0 && g_padRun.connectedFrame < 0) g_padRun.connectedFrame = frame;
    if (player.IsDown(kPadCross) && g_padRun.crossFrame < 0) g_padRun.crossFrame = frame;
    if (frame == 1) {
        g_padRun.layouts[0] = player.layoutIds[kCC_InteractEvade];
        g_padRun.layouts[1] = player.layoutIds[kCC_Combat];
        std::snprintf(g_padRun.layoutName, sizeof g_padRun.layoutName, "%s",
                      GetControllerLayoutName(kCC_Combat, 1));
    }
}

void RunWithPadReplay() {
    const std::string path = std::filesystem::temp_directory_path() / ("wyrm-replay-pad" + Pid());
    std::ofstream(path) << "2 pad 0 0\n5 pad 0 0x40 0 -1000 0 0\n8 quit\n";
    ASSERT_TRUE(InputReplay_Load(path.c_str()));
    g_padRun = {-1, -1, {-2, -2}, {}};
    StepTrace_SetHook(&ObservePadRun);
    const int status = RunProgram(100);
    StepTrace_SetHook(nullptr);
    std::filesystem::remove(path);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Engine_FramesRun(), 8u);
    EXPECT_EQ(g_padRun.connectedFrame, 1) << "keyboard and mouse are the players' pad from the first frame";
    EXPECT_EQ(g_padRun.crossFrame, 6)
        << "the pad's first input, pumped in frame 5, makes it the players' pad";
    EXPECT_EQ(g_padRun.layouts[0], 0) << "the sample's layouts 0 are applied at start";
    EXPECT_EQ(g_padRun.layouts[1], 0);
    EXPECT_STREQ(g_padRun.layoutName, "Shoulders swapped");
}

TEST(Boot, AReplaysPadLinesDriveTheFirstPlayerInTheGamesFrame) {
    apptest::RunInChild(&RunWithPadReplay);
}

/// What the two players read in a run of the sample replay of the keyboard and an XInput pad.
struct DeviceRun {
    int32_t forwardFrame; // player 0's left stick up (the W key)
    int32_t crossFrame;   // player 1's bottom face button (the XInput pad's A)
    int32_t keyboardCurrentFrames;
};
DeviceRun g_deviceRun;

void ObserveDeviceRun(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "EntitiesBehaviours") != 0) return;
    const int32_t frame = static_cast<int32_t>(Frame_Number());
    if (PadInput_Player(0)->sticks[kPadStickLeft].outUp > 0.0f && g_deviceRun.forwardFrame < 0)
        g_deviceRun.forwardFrame = frame;
    if (PadInput_Player(1)->IsDown(kPadCross) && g_deviceRun.crossFrame < 0) g_deviceRun.crossFrame = frame;
    if (Pads_CurrentPad() != nullptr && Pads_CurrentPad()->IsKeyboardAndMouse())
        ++g_deviceRun.keyboardCurrentFrames;
}

void RunKeyboardAndXInputReplay() {
    ASSERT_TRUE(InputReplay_Load(WYRM_SOURCE_ROOT "/data/sample/replay/keyboard-and-xinput.replay"));
    g_deviceRun = {-1, -1, 0};
    StepTrace_SetHook(&ObserveDeviceRun);
    const int status = RunProgram(100);
    StepTrace_SetHook(nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Engine_FramesRun(), 60u);
    // The key pumped in frame 10 is read by the input update of frame 11 and by the pads in 12.
    EXPECT_EQ(g_deviceRun.forwardFrame, 12) << "the keyboard moves the first player";
    EXPECT_EQ(g_deviceRun.crossFrame, 31) << "the controller's A, pumped in frame 30";
    EXPECT_EQ(g_deviceRun.keyboardCurrentFrames, 19)
        << "the controller, plugged in at start, is the pad until the first key; the keyboard until "
           "the controller's first input";
}

TEST(Boot, TheSampleReplayDrivesTheKeyboardAndAnXInputPad) {
    apptest::RunInChild(&RunKeyboardAndXInputReplay);
}

/// Whether the players' first back end was the motion-controller pad on a live link.
bool g_motionLinkSeen = false;

void ObserveMotionRun(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "EntitiesBehaviours") != 0) return;
    HwPad* first = Pads_List().count > 0 ? Pads_List().backends[0] : nullptr;
    if (first != nullptr && NetLink_IsConnected() && first->IsConnected(0) && !first->IsConnected(1))
        g_motionLinkSeen = true;
}

void RunWithMotionService() {
    sockaddr_in address;
    const int listener = testsupport::LoopbackSocket(1, &address);
    ASSERT_GE(listener, 0);
    setenv("WYRM_MOTION_SERVICE", std::to_string(ntohs(address.sin_port)).c_str(), 1);
    StepTrace_SetHook(&ObserveMotionRun);
    EXPECT_EQ(RunProgram(3), 0) << "the link closes with the pads";
    StepTrace_SetHook(nullptr);
    unsetenv("WYRM_MOTION_SERVICE");
    EXPECT_TRUE(g_motionLinkSeen) << "the motion-controller pad in the XInput pads' place, its link up";
    EXPECT_FALSE(NetLink_IsConnected());
    const int service = accept(listener, nullptr, nullptr);
    ASSERT_GE(service, 0);
    uint8_t hello[12] = {};
    EXPECT_EQ(recv(service, hello, sizeof hello, MSG_WAITALL), 12) << "the port announcement";
    EXPECT_EQ(hello[3], 0) << "command 0";
    EXPECT_EQ(hello[7], 4);
    close(service);
    close(listener);
}

TEST(Boot, TheMotionServiceSettingConnectsTheLinkOnLoopback) {
    apptest::RunInChild(&RunWithMotionService);
}

/// Whether the players' first back end was the XInput pad.
bool g_xinputPadSeen = false;

void ObserveFirstBackEnd(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "EntitiesBehaviours") != 0) return;
    HwPad* first = Pads_List().count > 0 ? Pads_List().backends[0] : nullptr;
    if (dynamic_cast<DxPad*>(first) != nullptr) g_xinputPadSeen = true;
}

void RunWithMotionSetting(const std::string& setting) {
    setenv("WYRM_MOTION_SERVICE", setting.c_str(), 1);
    StepTrace_SetHook(&ObserveFirstBackEnd);
    EXPECT_EQ(RunProgram(3), 0);
    StepTrace_SetHook(nullptr);
    unsetenv("WYRM_MOTION_SERVICE");
    EXPECT_TRUE(g_xinputPadSeen) << setting << ": the XInput pads stay";
    EXPECT_FALSE(NetLink_IsConnected());
}

TEST(Boot, AMotionLinkThatCannotBeMadeLeavesTheXInputPads) {
    // A port nobody listens on: the service refuses. (The child runs this test again, so the
    // port it tries is its own.)
    sockaddr_in address;
    const int probe = testsupport::LoopbackSocket(-1, &address);
    ASSERT_GE(probe, 0);
    close(probe);
    const std::string closedPort = std::to_string(ntohs(address.sin_port));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            RunWithMotionSetting(closedPort);
            apptest::ReportChildFailures();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0),
        "waiting up to 3 s for the motion-controller service at 127\\.0\\.0\\.1 port [0-9]+\n.*"
        "the motion-controller service at 127\\.0\\.0\\.1 port [0-9]+ cannot be reached \\(Connection "
        "refused\\); the link stays off and the XInput pads are used");
    // A port that would wrap if it were cut: refused before any connect.
    EXPECT_EXIT(
        {
            RunWithMotionSetting("99999999");
            apptest::ReportChildFailures();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0),
        "WYRM_MOTION_SERVICE=\"99999999\" names no port from 1 to 65535; the motion-controller link stays "
        "off "
        "and the XInput pads are used");
}

/// A mount root with a copy of the sample data's exec folder.
std::string CopySampleRoot(const std::string& name) {
    const std::filesystem::path root = std::filesystem::temp_directory_path() / ("wyrm-boot-" + name + Pid());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    std::filesystem::copy(std::filesystem::path(WYRM_SAMPLE_ROOT) / "exec", root / "exec",
                          std::filesystem::copy_options::recursive);
    return root.string();
}

struct BrokenBoot {
    const char* name;
    const char* package; // the package file changed
    int32_t keepBytes; // -1: the file is removed (or replaced by copyFrom); else it is cut to this many bytes
    bool bootMessage;  // "Can't load R_System.wad !!!" on standard output
    bool bootPackageLoaded;
    const char* copyFrom = nullptr; // another package of the sample copied over it
};

void BootBroken(const BrokenBoot& c) {
    const std::string root = CopySampleRoot(c.name);
    const std::filesystem::path wad = std::filesystem::path(root) / "exec/wad/PC_LE" / c.package;
    if (c.copyFrom != nullptr)
        std::filesystem::copy_file(wad.parent_path() / c.copyFrom, wad,
                                   std::filesystem::copy_options::overwrite_existing);
    else if (c.keepBytes < 0)
        std::filesystem::remove(wad);
    else
        std::filesystem::resize_file(wad, static_cast<uintmax_t>(c.keepBytes));

    StepTrace_SetHook(&ObserveStep);
    testing::internal::CaptureStdout();
    const int status = RunProgram(5, root.c_str());
    bool bootMessage = false;
    {
        // The captured text is the test's own and goes before the heaps are checked again.
        const std::string out = testing::internal::GetCapturedStdout();
        bootMessage = out.find("Can't load R_System.wad !!!\n") != std::string::npos;
    }
    StepTrace_SetHook(nullptr);

    EXPECT_EQ(status, 1) << "a boot that could not load its packages does not end as a success";
    EXPECT_FALSE(Engine_GameReady());
    EXPECT_EQ(Engine_FramesRun(), 0u);
    EXPECT_EQ(bootMessage, c.bootMessage);
    EXPECT_EQ(FactValue("gameinit/Physics_Setup boot package"), c.bootPackageLoaded ? 1 : -1);
    EXPECT_EQ(RunReport_CheckHeaps(), 0u) << "what the loads made went with the shutdown";
    EXPECT_EQ(FactValue("exit/the hash-id node pool zones"), FactValue("gameinit/Check zones"));
    EXPECT_EQ(FactValue("exit/the hash-id node pool packages"), 0);
    std::filesystem::remove_all(root);
}

/// A boot package with other global assets: what game initialisation takes from them.
struct BootAssets {
    const char* name;
    std::vector<tools::Asset> assets; // the data package "PKG_Sys"; none when empty
    const char* environment;
    int effectHeapBlocks;
};

void BootWithAssets(const BootAssets& c) {
    const std::string root = CopySampleRoot(c.name);
    tools::WadWriter w;
    w.BeginScope("WAD_R_System", 2u << 20, 1)
        .WadParm("WAD_R_System", tools::MakeGuid(0x5D3A0001, 0x4000, 0x80000000u, 1))
        .BeginContext("WAD_R_System");
    if (!c.assets.empty()) w.DataPackage("PKG_Sys", c.assets);
    w.EndScope();
    ASSERT_TRUE(w.Save(root + "/exec/wad/PC_LE/R_System.wad"));

    StepTrace_SetHook(&ObserveStep);
    const int status = RunProgram(3, root.c_str());
    StepTrace_SetHook(nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Engine_FramesRun(), 3u);
    EXPECT_EQ(FactValue("engine/MainLoop environment orsk"), std::strcmp(c.environment, "orsk") == 0 ? 1 : 0);
    EXPECT_STREQ(Game_ProjectEnvironment(), c.environment);
    EXPECT_EQ(FactValue("engine/MainLoop effect heap blocks"), c.effectHeapBlocks);
    std::filesystem::remove_all(root);
}

TEST(Boot, TheBootPackagesGlobalAssetsSetTheEnvironmentAndTheEffectHeap) {
    using tools::Asset;
    auto settings = [](uint32_t blockSize, uint32_t total) {
        tools::ByteVector bytes = tools::Bytes32({blockSize, total});
        tools::PutF32(&bytes, 1.0f);
        return bytes;
    };
    const BootAssets cases[] = {
        {"vask",
         {{"GBL_ProjectSettings", 204, {8}}, {"GBL_RenderSettings", 209, settings(32768, 262144)}},
         "vask",
         8},
        {"other-tag", {{"GBL_ProjectSettings", 204, {5}}}, "none", 0},
        {"no-assets", {}, "none", 0},
        // Only the block size: the rest is not read as settings.
        {"short-settings", {{"GBL_RenderSettings", 209, tools::Bytes32({65536})}}, "none", 0},
    };
    for (const BootAssets& c : cases) {
        SCOPED_TRACE(c.name);
        apptest::RunInChild([&c] { BootWithAssets(c); });
    }
}

TEST(Boot, AnExecutableFolderOfAnyLengthLinuxAllowsIsTheMountRoot) {
    // Past 255 characters the folder once became an empty root and data came from the folder
    // the program was started in. (The leak checker is off in the child: scanning the whole
    // reserved address space at exit takes long; the heaps' own exit check still runs.)
    const std::filesystem::path binary = std::filesystem::path(WYRM_SAMPLE_ROOT) / "wyrmfall";
    if (!std::filesystem::exists(binary)) GTEST_SKIP() << "the program is not built";
    const std::filesystem::path base = std::filesystem::temp_directory_path() / ("wyrm-deep-root" + Pid());
    std::filesystem::remove_all(base);
    std::filesystem::path deep = base;
    while (deep.string().size() < 300) deep /= std::string(60, 'd');
    std::filesystem::create_directories(deep);
    std::filesystem::copy(binary, deep / "wyrmfall");
    std::filesystem::copy(std::filesystem::path(WYRM_SAMPLE_ROOT) / "exec", deep / "exec",
                          std::filesystem::copy_options::recursive);
    const std::filesystem::path elsewhere = base / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    const std::string command =
        "cd '" + elsewhere.string() + "' && env -u PUB_PATH ASAN_OPTIONS=detect_leaks=0 '" +
        (deep / "wyrmfall").string() + "' 2 --quiet --fixed-step --no-limit --save-dir '" +
        (base / "save").string() + "' >'" + (base / "output.txt").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    apptest::NoteBoot(2, false);
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        // What the child said, for a failure that does not repeat.
        std::ifstream output(base / "output.txt");
        const std::string text((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
        ADD_FAILURE() << command << "\nstatus " << status << "; its output ends:\n"
                      << text.substr(text.size() > 6000 ? text.size() - 6000 : 0);
    }
    std::filesystem::remove_all(base);
}

constinit int g_signalToRaise = 0;

void RaiseAtTheThirdFrame(const char* list, const char* step) {
    if (g_signalToRaise != 0 && Is(list, step, "frame", "KickCrossFrameGroups") && Frame_Number() == 2) {
        const int number = g_signalToRaise;
        g_signalToRaise = 0;
        std::raise(number);
    }
}

TEST(Boot, ATerminationSignalEndsTheLoopAndTheOrderedShutdownRuns) {
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        apptest::RunInChild([number] {
            g_signalToRaise = number;
            StepTrace_SetHook(&RaiseAtTheThirdFrame);
            EXPECT_EQ(RunProgram(0), 0) << "runs until something quits; the heaps end clean";
            StepTrace_SetHook(nullptr);
            EXPECT_EQ(QuitSignals_Received(), number);
            EXPECT_EQ(Engine_FramesRun(), 3u) << "the frame under way was finished";
            EXPECT_TRUE(Engine_IsShuttingDown());
            EXPECT_EQ(ExitList_Count(), 0);
        });
    }
}

// An initialised game.sav in the account folder whose options record holds a windowed display
// of this size.
void WriteStoredWindow(const std::filesystem::path& account, uint16_t width, uint16_t height) {
    std::filesystem::create_directories(account);
    uint8_t options[kSaveOptionsSize] = {};
    optrec::SetU32(options, optrec::kVersion, kSaveOptionsVersion);
    optrec::SetU16(options, optrec::kWidth, width);
    optrec::SetU16(options, optrec::kHeight, height);
    SaveContainerHeader header{1000, kSaveHeaderMark, 1, kSaveOptionsSize, kSaveSlotSize, kSaveFileSize, 3, 0,
                               0};
    {
        std::ofstream container(account / "game.sav", std::ios::binary);
        container.write(reinterpret_cast<const char*>(&header), sizeof header);
        container.seekp(kSaveOptionsOffset);
        container.write(reinterpret_cast<const char*>(options), sizeof options);
    }
    std::filesystem::resize_file(account / "game.sav", kSaveFileSize);
}

TEST(Boot, TheRunReportOnARedirectedOutputSurvivesATerminationSignal) {
    const std::filesystem::path binary = std::filesystem::path(WYRM_SAMPLE_ROOT) / "wyrmfall";
    if (!std::filesystem::exists(binary)) GTEST_SKIP() << "the program is not built";
    const std::filesystem::path base = std::filesystem::temp_directory_path() / ("wyrm-signal-run" + Pid());
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    const std::filesystem::path out = base / "report.txt";
    // The stored window is the test frame: the executable draws it from the first display update.
    WriteStoredWindow(base / "save" / "Wyrmfall" / "0", apptest::kTestFrameWidth, apptest::kTestFrameHeight);
    // The signal comes once the main loop runs (its first report line), however slow the boot:
    // the wait ends early only when the program has ended, and gives up after ten minutes.
    const std::string command =
        "ASAN_OPTIONS=detect_leaks=0 '" + binary.string() + "' 0 --save-dir '" + (base / "save").string() +
        "' > '" + out.string() + "' 2>/dev/null & pid=$!; for i in $(seq 6000); do grep -q 'frames 1-60' '" +
        out.string() +
        "' && break; kill -0 $pid 2>/dev/null || break; sleep 0.1; done; kill -TERM $pid; wait $pid";
    const int status = std::system(command.c_str());
    // Counted as a boot of the level: it runs 60 frames or more, which may bring the level up.
    apptest::NoteBoot(60, true);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended by the program, not the signal";
    std::ifstream report(out);
    const std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("wyrmfall: shut down after"), std::string::npos) << text;
    EXPECT_NE(text.find("heaps clean"), std::string::npos) << text;
    // The first second's line: the raster threads' busy share, and beside it their wait for a core
    // (a figure, or n/a where the kernel keeps no schedstats).
    EXPECT_TRUE(std::regex_search(
        text,
        std::regex("wyrmfall: frames 1-60: [^\n]*raster threads busy [0-9]+% of it, queued ([0-9]+%|n/a)\n")))
        << text;
    // The start-up's data kinds, and each package step of game initialisation with its time.
    EXPECT_NE(text.find(" of 45 registered ('CustomDriverData': no record to pool"), std::string::npos)
        << text;
    for (const char* step : {"TexturePack_Open", "LodPack_OpenToc", "Load_R_System", "ActivateBootContext"})
        EXPECT_NE(text.find(std::string("wyrmfall: package step ") + step + ": "), std::string::npos) << step;
    std::filesystem::remove_all(base);
}

// A window no swap chain can have, windowed, stored in game.sav's options record or given by
// settings.ini: the start holds it to the desktop instead of ending at the first resize (and
// every later start with it, the files unchanged).
void BootWithAHugeStoredWindow(bool inSettingsFile) {
    ASSERT_TRUE(apptest::PrepareQuietRun(3, WYRM_SAMPLE_ROOT));
    apptest::UseFullSizeFrame(); // the fit is to the full-size desktop
    const std::filesystem::path account =
        std::filesystem::path(apptest::QuietRunSaveDir()) / "Wyrmfall" / "0";
    WriteStoredWindow(account, inSettingsFile ? 800 : 60000, inSettingsFile ? 600 : 40000);
    if (inSettingsFile)
        std::ofstream(account / "settings.ini")
            << "[Settings]\r\nWindowWidth=60000\r\nWindowHeight=40000\r\n";
    apptest::BootAndExit();
    EXPECT_EQ(Program_Finish(), 0);
    EXPECT_EQ(Engine_FramesRun(), 3u);
    EXPECT_GT(DxGetDisplayState().outputWidth, 0u);
    EXPECT_LE(DxGetDisplayState().outputWidth, 1920u) << "the headless desktop's one monitor";
    std::ifstream written(account / "settings.ini");
    const std::string text((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("WindowWidth=1920\r\n"), std::string::npos) << "the file holds the fitted size\n"
                                                                    << text;
    std::filesystem::remove_all(apptest::QuietRunSaveDir());
}

TEST(Boot, AStoredWindowLargerThanTheDeviceAllowsIsFittedAtStart) {
    for (const bool inSettingsFile : {false, true}) {
        SCOPED_TRACE(inSettingsFile ? "settings.ini" : "game.sav");
        apptest::RunInChild([inSettingsFile] { BootWithAHugeStoredWindow(inSettingsFile); });
    }
}

// settings.ini's keyboard layout is current from the start, so keys are named by what they type
// on it.
TEST(Boot, TheSettingsFilesKeyboardLayoutIsCurrentFromTheStart) {
    apptest::RunInChild([] {
        ASSERT_TRUE(apptest::PrepareQuietRun(3, WYRM_SAMPLE_ROOT));
        const std::filesystem::path account =
            std::filesystem::path(apptest::QuietRunSaveDir()) / "Wyrmfall" / "0";
        WriteStoredWindow(account, 800, 600);
        std::ofstream(account / "settings.ini") << "[Settings]\r\nKeyboardLayout=fr-FR\r\n";
        apptest::BootAndExit();
        EXPECT_EQ(Program_Finish(), 0);
        EXPECT_EQ(rawinput::GetKeyboardLayout(0), rawinput::LoadKeyboardLayoutA("fr-FR", 0));
        EXPECT_STREQ(GetKeyGlyphName(KeyLetter('q')), "aKey");
        std::filesystem::remove_all(apptest::QuietRunSaveDir());
    });
}

TEST(Boot, ALevelNoPackageHoldsEndsTheRunAsAFailure) {
    apptest::RunInChild([] {
        testing::internal::CaptureStderr();
        ASSERT_TRUE(apptest::PrepareQuietRun(5, WYRM_SAMPLE_ROOT, "Zez999_Nowhere"));
        apptest::BootAndExit();
        const int status = Program_Finish();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1) << "asked for and waited on, the run ended as a success";
        EXPECT_EQ(Engine_FramesRun(), 0u);
        EXPECT_NE(err.find("no package holds the level \"Zez999_Nowhere\" that --level names"),
                  std::string::npos)
            << err;
    });
}

TEST(Boot, MissingOrBrokenPackagesFailGameInitialisationAndShutDownClean) {
    const BrokenBoot cases[] = {
        {"no-system", "R_System.wad", -1, true, false},
        {"cut-system", "R_System.wad", 150, true, false},
        {"no-perm", "R_Perm.wad", -1, false, true},
        {"cut-perm", "R_Perm.wad", 100, false, true},
        // The permanent package under the system's name is no system package.
        {"perm-as-system", "R_System.wad", -1, true, false, "R_Perm.wad"},
    };
    for (const BrokenBoot& c : cases) {
        SCOPED_TRACE(c.name);
        apptest::RunInChild([&c] { BootBroken(c); });
    }
}

} // namespace

TEST(Boot, ABlockLeftAtExitIsDescribedByTheHeapMadeInsideIt) {
    apptest::StartMemory();
    alignas(64) static unsigned char arena[1 << 16];
    HeapZone* outer = Mem_CreateHeap(arena, sizeof arena, "Outer", nullptr);
    ASSERT_NE(outer, nullptr);
    void* host = Mem_HeapAlloc(outer, 8192, 64);
    void* plain = Mem_HeapAlloc(outer, 4096, 64);
    ASSERT_NE(host, nullptr);
    ASSERT_NE(plain, nullptr);
    // Sizes first: once a heap lives in the block, the block's address belongs to it.
    const uint64_t hostBytes = Mem_GetAllocSize(host);
    const uint64_t plainBytes = Mem_GetAllocSize(plain);
    ASSERT_NE(hostBytes, plainBytes);
    HeapZone* inner = Mem_CreateHeap(host, 8192, "Inner", nullptr);
    ASSERT_NE(inner, nullptr);

    char text[512];
    RunReport_DescribeBlocks(outer, hostBytes, text, sizeof text);
    EXPECT_NE(std::strstr(text, "(Inner)"), nullptr) << text;
    RunReport_DescribeBlocks(outer, plainBytes, text, sizeof text);
    EXPECT_NE(std::strstr(text, "(no heap inside)"), nullptr) << text;
    EXPECT_EQ(RunReport_DescribeBlocks(outer, 3, text, sizeof text), 0u) << "no block of that size";
    EXPECT_STREQ(text, "");
    char tiny[8];
    EXPECT_LT(RunReport_DescribeBlocks(outer, hostBytes, tiny, sizeof tiny), sizeof tiny);
    EXPECT_EQ(std::strlen(tiny), sizeof tiny - 1) << "a short buffer is filled and stays terminated";

    Mem_DestroyHeap(inner);
    Mem_DestroyHeap(outer);
}

TEST(Boot, TheGraphicsLayersBookkeepingTakesNothingFromTheCurrentHeap) {
    // Objects made and released while an engine heap is current leave nothing in it, however
    // the layer's own tables grew meanwhile (its history of released objects outlives every heap).
    apptest::RunInChild([] {
        apptest::StartMemory();
        alignas(64) static unsigned char arena[1 << 22];
        HeapZone* heap = Mem_CreateHeap(arena, sizeof arena, "Layer", nullptr);
        ASSERT_NE(heap, nullptr);
        {
            ScopedHeap current(heap);
            d3d11::ID3D11Device* device = nullptr;
            d3d11::ID3D11DeviceContext* context = nullptr;
            ASSERT_EQ(d3d11::D3D11CreateDevice(nullptr, d3d11::D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr,
                                               0, 7, &device, nullptr, &context),
                      d3d11::S_OK);
            const d3d11::D3D11_BUFFER_DESC desc{
                256, d3d11::D3D11_USAGE_DEFAULT, d3d11::D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
            for (int i = 0; i < 1000; ++i) {
                d3d11::ID3D11Buffer* buffer = nullptr;
                ASSERT_EQ(device->CreateBuffer(&desc, nullptr, &buffer), d3d11::S_OK);
                buffer->Release();
            }
            context->Release();
            device->Release();
        }
        EXPECT_EQ(Heap_CountAllocated(heap).blocks, 0u);
        Mem_DestroyHeap(heap);
    });
}

/// The sample's intro movie played full screen through the movie request, then a second play
/// stopped while it covers the screen; seen after each frame's video step.
struct MovieRun {
    int32_t phase; // 0 before the request, 1 first play, 2 closing, 3 second play, 4 stopped
    int32_t quitFrame;
    uint32_t coverFrames;
    uint32_t firstCoveredFrame; // the movie's frame when it first covered the screen
    uint32_t coverFadeNonZero;  // frames the screen fade showed anything while covered
    float fadeBeforeCover;      // the screen fade's alpha before the first decoded frame
    uint32_t planesMatched;     // frames whose decoded planes are the movie's frame
    uint32_t planesDiffered;
    uint32_t lastFrameSeen;
    bool openWhenIdle;      // the video still open as the request went back to idle
    bool lastFrameWhenIdle; // at its last frame then
    uint32_t stopsBefore, cancelsBefore;
    uint32_t stopsAfter, cancelsAfter;
    bool skippable;
};
MovieRun g_movieRun;

bool DecodedPlanesAre(uint32_t frame) {
    const VideoGpuDecoder* decoder = VideoPlayer_Get().decoder.load();
    return decoder != nullptr && frame != 0 &&
           videotest::PlanesShow(*decoder, video::ContainerHeader{64, 64, 12, 30000, 0}, frame - 1);
}

// The codec's clock, moved one movie frame (30 a second) per game frame: how far the movie gets
// in a frame does not depend on how long the frame took on a busy machine.
std::atomic<uint64_t> g_movieClockMicros{0};

uint64_t MovieClock() {
    return g_movieClockMicros.load(std::memory_order_acquire);
}

void ObserveMovieRun(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "CreaturesAndLateGameplay") != 0) return;
    g_movieClockMicros.fetch_add(33334, std::memory_order_acq_rel);
    MovieRun& r = g_movieRun;
    const int32_t frame = static_cast<int32_t>(Frame_Number());
    const MovieRequest& movie = Movie_State();
    switch (r.phase) {
    case 0:
        if (frame < 3) return;
        Fade_SetFull(); // black until the movie covers the screen
        Movie_Request(false, "intro");
        Movie_Play(false, nullptr, nullptr);
        r.phase = 1;
        return;
    case 1:
        if (!Movie_CoversScreen() && r.coverFrames == 0)
            r.fadeBeforeCover = std::max(r.fadeBeforeCover, ScreenFade().outputAlpha);
        if (Movie_CoversScreen()) {
            if (r.coverFrames == 0) r.firstCoveredFrame = VideoPlayer_CurrentFrame();
            ++r.coverFrames;
            if (ScreenFade().outputAlpha != 0.0f) ++r.coverFadeNonZero;
            r.skippable = VideoPlayer_Get().videoFlags == kVideoSkippable;
        }
        if (VideoPlayer_CurrentFrame() != 0) {
            r.lastFrameSeen = VideoPlayer_CurrentFrame();
            ++(DecodedPlanesAre(VideoPlayer_CurrentFrame()) ? r.planesMatched : r.planesDiffered);
        }
        if (!movie.requested) {
            r.openWhenIdle = VideoPlayer_IsOpen();
            r.lastFrameWhenIdle = VideoPlayer_CurrentFrame() == 12;
            r.phase = 2;
        }
        return;
    case 2:
        if (VideoPlayer_IsOpen()) return;
        r.stopsBefore = UIEvents_PostedCountOf(kUiEvtMovieStopped);
        r.cancelsBefore = UIEvents_PostedCountOf(kUiEvtMovieCancelled);
        Movie_Play(false, "intro", nullptr);
        r.phase = 3;
        return;
    case 3:
        if (!Movie_CoversScreen() || VideoPlayer_CurrentFrame() < 2) return;
        Movie_Stop();
        r.stopsAfter = UIEvents_PostedCountOf(kUiEvtMovieStopped);
        r.cancelsAfter = UIEvents_PostedCountOf(kUiEvtMovieCancelled);
        r.phase = 4;
        r.quitFrame = frame + 5;
        return;
    default:
        if (frame == r.quitFrame) Window_RequestQuit();
        return;
    }
}

void PlayTheIntroMovie() {
    g_movieRun = {};
    video::test::SetClock(&MovieClock);
    StepTrace_SetHook(&ObserveMovieRun);
    const int status = RunProgram(600);
    StepTrace_SetHook(nullptr);
    video::test::SetClock(nullptr);
    EXPECT_EQ(status, 0);
    const MovieRun& r = g_movieRun;
    ASSERT_EQ(r.phase, 4) << "both plays ran within the frames";
    // The movie plays from the open at one movie frame a game frame, but the steps from the open to
    // the cover wait on the player, so which frame is current when the movie takes the screen (the
    // third; a later one on a busy machine, seen once) depends on the load, not what follows it.
    EXPECT_GE(r.firstCoveredFrame, 3u) << "the open, readiness and the start come before the cover";
    EXPECT_EQ(r.coverFrames, r.lastFrameSeen - r.firstCoveredFrame + 1)
        << "and every game frame to its last frame";
    EXPECT_GT(r.fadeBeforeCover, 0.0f);
    EXPECT_EQ(r.coverFadeNonZero, 0u) << "the screen fade is held while the movie covers the screen";
    EXPECT_TRUE(r.skippable) << "a full-screen movie may be skipped";
    EXPECT_EQ(r.lastFrameSeen, 12u);
    EXPECT_GE(r.planesMatched, 12u);
    EXPECT_EQ(r.planesDiffered, 0u);
    EXPECT_TRUE(r.openWhenIdle && r.lastFrameWhenIdle) << "the request ends after the last frame";
    EXPECT_EQ(r.stopsAfter, r.stopsBefore + 1) << "the early stop of a playing movie posts 10052";
    EXPECT_EQ(r.cancelsAfter, r.cancelsBefore) << "and not 10051";
    EXPECT_FALSE(VideoPlayer_IsOpen());
    EXPECT_EQ(video::test::OpenVideos(), 0);
}

TEST(Boot, TheSampleIntroMoviePlaysFullScreenAndASecondPlayStopsEarly) {
    apptest::RunInChild(&PlayTheIntroMovie);
}
