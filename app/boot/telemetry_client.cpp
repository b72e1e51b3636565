/*
 * Connects telemetry to the game. The start hands over the fact callbacks, the player hooks and
 * the profile facts, and calls Telemetry_Setup last. While the game runs, the player hooks push
 * position samples and skip-load events, and the sampling switches give the frame what it needs to
 * decide on a send. The shutdown records the game end and flushes, then drains. No changing state
 * is kept here: each fact is asked of its owner at the moment of the call.
 */
#include "app/boot/telemetry_client.h"

#include "app/boot/boot_options.h"
#include "app/boot/engine_main.h"
#include "app/boot/version.h"
#include "app/flow/game_flow_neighbours.h"
#include "app/flow/pause_manager.h"
#include "app/frame/frame_state.h"
#include "app/seams.h"
#include "app/services/world/economy_services.h"
#include "core/system/timer.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/soldier/creature_motion_queries.h"
#include "gameobjects/player/player_save.h"
#include "gameobjects/player/player_seams.h"
#include "gameplay/pickups/combat_status.h"
#include "gameplay/quests/quest_manager.h"
#include "lua/api/game/lua_cinematics.h"
#include "platform/crash/system_info.h"
#include "platform/save/save_data.h"
#include "platform/telemetry/telemetry_events.h"
#include "resources/wad_context.h"

#include <cstring>
#include <string>

namespace {

using S = eSeam;

uint64_t TelClientTimePlayed() {
    return PlayTime_Seconds();
}
int32_t TelClientDifficulty() {
    return FlowNeighbour_Difficulty();
}
bool TelClientNewGamePlus() {
    Seam(S::kSaveGame_ProgressFacts);
    return false;
}
uint64_t TelClientCompletedCines() {
    Seam(S::kSaveGame_ProgressFacts);
    return 0;
}
const char* TelClientMainQuest() {
    return QuestManager::Instance().CurrentMainQuestName();
}
void TelClientWallet(TelemetryEvent& event) {
    EconomyServices_AddBalances(event);
}
void TelClientMilestones(TelemetryEvent&) {
    Seam(S::kHero_Milestones);
}
bool TelClientCompanion(float*) {
    Seam(S::kHero_Milestones);
    return false;
}

// The entries are matched by position. The first two have the same signature, as do the wallet and
// milestone entries, so swapping either pair would compile and report wrong values. The table has
// static storage, so the pointer given to Telemetry_SetGameHooks stays valid for the whole run.
constexpr TelemetryGameHooks kTelClientHooks = {
    &TelClientCompletedCines, &TelClientTimePlayed, &TelClientDifficulty, &TelClientNewGamePlus,
    &TelClientMainQuest,      &TelClientWallet,     &TelClientMilestones, &TelClientCompanion,
};

} // namespace

const char* TelemetryClient_PlayerGameState(goSoldier* creature) {
    // Riding is tested first, so a rider in combat still reports "Boating". A null creature skips
    // this test and gets "Combat" or "Default".
    if (creature != nullptr && Vehicle_FindByRider(creature) != nullptr) return "Boating";
    if (CombatStatus_Get() == 1 && !CombatStatus_GetSuspended()) return "Combat";
    return "Default";
}

void TelemetryClient_PlayerPositionSample(goSoldier* creature) {
    if (creature == nullptr) return;
    Vec4 at;
    creature->GetWorldPosition(&at);
    const float position[3] = {Vec4_GetX(at), Vec4_GetY(at), Vec4_GetZ(at)};
    const wadContext* level = goPlayer_LevelContext(creature);
    Telemetry_PlayerPosition(position, level != nullptr ? level->name : "",
                             TelemetryClient_PlayerGameState(creature), Timer_GetTicks(),
                             Timer_GetFrequency());
}

void TelemetryClient_InstallPlayerHooks() {
    // The player's position samples: the position gate and the draw are telemetry's own.
    PlayerSeamHooks player = PlayerSeams_Installed();
    // The set being changed is a copy of the installed one; only the five members assigned here
    // differ, so hooks put there by other modules are kept when it is installed again.
    player.telemetrySampling = [] { return Telemetry_IsRecording(false); };
    player.positionSample = &TelemetryClient_PlayerPositionSample;
    // A skip load that outlasts the threshold: the skipped cinematic's name and time.
    player.skipLoadThreshold = &Telemetry_GetSkipLoadingThreshold;
    player.skipLoadSample = &Telemetry_SampleSkipLoading;
    player.skipLoadEvent = [] {
        const LuaCinematics::SkippedCinematic& skipped = LuaCinematics::LastSkipped();
        Telemetry_InfiniteSkipLoading(skipped.name, static_cast<float>(skipped.seconds));
    };
    PlayerSeams_Install(&player);
}

void TelemetryClient_Start() {
    Telemetry_SetGameHooks(&kTelClientHooks);
    TelemetryClient_InstallPlayerHooks();
    Telemetry_MarkProgramStart(Timer_GetTicks());

    TelemetryProfileFacts facts{};
    facts.titleId = BootOptions_Get().titleId;
    facts.titleName = ver::getVersionValue();
    facts.changelistModule = ver::getBuildNumber();
    char adapter[129] = {};
    uint64_t vram = 0;
    if (const CrashGraphicsInfo* graphics = SystemInfo_GraphicsInfo();
        graphics != nullptr && graphics->AdapterDescription(adapter, sizeof adapter, &vram)) {
        // The buffer is declared outside the if because this pointer is read after the block, when
        // the facts are handed over.
        facts.adapterDescription = adapter;
        // Bytes to whole mebibytes, rounded down: 8589934592 becomes 8192.
        facts.dedicatedVramMb = static_cast<int64_t>(vram >> 20);
        facts.systemInfo = graphics->DiagnosticsRoot();
    }
    facts.languageCode = "en";
    Telemetry_SetProfileFacts(facts);

    // The per-installation key lives beside the save container.
    std::string folder = SaveData_GetPath();
    // Drops the last path component: "/data/save/slot" becomes "/data/save". A path without a
    // slash, or with only a leading one such as "/save", leaves an empty folder.
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);

    TelemetryStartup startup{};
    startup.sessionId = Session_IdText();
    startup.accountBuffer = SaveData_GetAccountText();
    // An empty folder is passed as null. Otherwise the pointer belongs to the local string, which
    // must stay unchanged until Telemetry_Setup has returned.
    startup.saveFolder = folder.empty() ? nullptr : folder.c_str();
    startup.versionMajor = ver::getMajorVersion();
    startup.versionMinor = ver::getMinorVersion();
    startup.isPackage = Boot_IsPackage();
    startup.environment = "linux";
    startup.service = TelemetryConfig_ReadEnvironment();
    Telemetry_Setup(startup);
}

void TelemetryClient_Sampling(TelemetrySampling* out) {
    const TelemetryConfig& config = TelemetryConfig_Get();
    const int32_t bucket = Telemetry_GetUserBucket();
    // The window includes its lower bound but not its upper one: with bounds 0 and 10, bucket 9 is
    // inside and bucket 10 is reported as -1. Equal bounds admit no bucket.
    const bool inside = config.bucketMin <= bucket && bucket < config.bucketMax;
    *out = TelemetrySampling{Telemetry_IsSetUp() && config.enabled, inside ? bucket : -1,
                             Telemetry_IsDataCollectionAllowed()};
}

void TelemetryClient_SendSample() {
    Telemetry_Flush();
}

void TelemetryClient_GameEnd() {
    Telemetry_GameEnd(true);
    // Sent now: nothing pending survives the shutdown.
    Telemetry_Flush();
}

void TelemetryClient_Drain() {
    // A drain without a completed set-up does nothing, so the shutdown can call it without knowing
    // how far the start came.
    if (!Telemetry_IsSetUp()) return;
    Telemetry_Shutdown();
}
