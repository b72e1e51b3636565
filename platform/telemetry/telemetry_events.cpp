/*
 * Turns moments in the game into named telemetry events and keeps the small state that decides
 * when some of them are due. Most raisers follow one path: argument checks, the recording gate, a
 * sampling draw, then a TelemetryEvent on the stack that is filled and finished. Game facts come
 * from hooks given by the program, and the facts for the profile events are stored beforehand. A
 * table of option rows is compared as values are set, and its rows go out as one event while a
 * change is pending. TelemetryEvents_Reset restores the catalogue state and the option table but
 * leaves the hooks and profile facts in place.
 */
#include "platform/telemetry/telemetry_events.h"

#include "platform/crash/sysinfo_tree.h"
#include "platform/options/options_record.h"
#include "platform/store/store.h"
#include "platform/telemetry/settings_snapshot.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// A hook may be null; each use tests it first and falls back to a neutral value or leaves the
// fields out.
TelemetryGameHooks g_telGameHooks{};
TelemetryProfileFacts g_telProfile{};

// State that outlives a single event. Assigning a fresh CatalogueState is the whole reset, so a
// new field needs a default that means "nothing has happened yet".
struct CatalogueState {
    bool gameStarted = false;
    // Counter ticks of the program start mark, then of the latest recorded game start.
    int64_t startCounter = 0;
    float secondsBetweenStarts = 0.0f;
    PositionGate gate;
    // Seconds the screen has been up without a break, summed from frame times.
    float skipSeconds = 0.0f;
    // Set once the threshold is passed, so one stay of the screen gives at most one event.
    bool skipRaised = false;
};
CatalogueState g_telCatalogue;

// Texts are copied: a layout name lives in package data that may go.
constexpr size_t kSettingsTextSize = 48;
// One option holds a text or a number. An empty text with -1 means unset, and a row that has a
// text is reported by its text whatever the number is.
struct SettingsRow {
    char text[kSettingsTextSize];
    int32_t value;
};
SettingsRow g_telSettings[kTelemetrySettingsRows];
// Raised by the Set functions and lowered once a SettingsChanged event has been finished, or by
// the reset.
bool g_telSettingsChanged = false;
bool g_telSettingsInitialised = false;

// The field names as sent, indexed by row number. Moving an entry without moving the matching row
// number would report a value under another option's name.
constexpr const char* kSettingsNames[] = {
    "ControllerVibration",
    "Interact_Evade",
    "Combat",
    "QuickTurn",
    "Lock-OnCamera",
    "TutorialMode",
    "RepeatedButtonPress",
    "MiniGameplaySkipped",
    "Sprint",
    "Auto Sprint",
    "Auto Sprint Delay",
    "Aim Toggle",
    "Block Hold",
    "Block Hold Delay",
    "Auto Traverse",
    "StunGrab",
    "RageEnter",
    "SubtitleBackground",
    "SubtitleSpeaker",
    "AmbientCameraSway",
    "HDRAvailable",
    "HDREnabled",
    "Brightness",
    "BrightnessHDR",
    "Contrast",
    "MotionBlur",
    "FilmGrain",
    "4KAvailable",
    "4KEnabled",
    "TextLanguage",
    "SpeechLanguage",
    "Subtitles",
    "HudMode",
    "HudCompass",
    "HudEnemyHealthBars",
    "HudBossHealthBars",
    "HudOffScreen",
    "HudCombat",
    "HudGameplayNotif",
    "CameraHorRotSpeed",
    "CameraVerRotSpeed",
    "CameraMouseHorRotSpeed",
    "CameraMouseVerRotSpeed",
    "CameraMouseMode",
    "CameraInvertHorControl",
    "CameraInvertVerControl",
    "AimHorRotSpeed",
    "AimVerRotSpeed",
    "MouseAimHorRotSpeed",
    "MouseAimVerRotSpeed",
    "AimAssist",
    "CameraRecenterOnAttack",
    "StrafeAssist",
    "MusicVolume",
    "DialogueVolume",
    "SFXVolume",
    "HeadphoneMode",
    "PCDisplayWindowMode",
    "PCDisplayMinimizeBackground",
    "PCDisplayAspectRatio",
    "PCDisplayVSync",
    "PCDisplayTripleBuffer",
    "PCDisplayFPSLimit",
    "PCDisplayDLSSMode",
    "PCDisplayDLSSSharpness",
    "PCDisplayFidelityFXFSRMode",
    "PCDisplayRenderScale",
    "PCGraphicsPreset",
    "PCGraphicsTextureQuality",
    "PCGraphicsModelQuality",
    "PCGraphicsAniosotropicFilter",
    "PCGraphicsShadowQuality",
    "PCGraphicsReflectionsQuality",
    "PCGraphicsAtomosphericsQuality",
    "PCGraphicsAmbientOcclusionQuality",
};
// Ties the name list to the table size, so a row added on one side alone does not compile.
static_assert(std::size(kSettingsNames) == kTelemetrySettingsRows);

// Indexed by the number from the difficulty hook; the range test in Telemetry_AddGameState must
// match this length.
constexpr const char* kDifficultyNames[] = {"Easy", "Normal", "Hard", "Impossible"};

// The table starts out zeroed, and 0 is a reportable number, so the rows must be set to -1 before
// the first use. The flag makes later calls cheap and keeps them from wiping stored values.
void TelInitSettings() {
    if (g_telSettingsInitialised) return;
    for (SettingsRow& row : g_telSettings) row = SettingsRow{"", -1};
    g_telSettingsInitialised = true;
}

// Cuts the text to 47 characters and a NUL; null becomes the empty text, which reads as "no text".
void TelCopyText(SettingsRow& row, const char* text) {
    std::snprintf(row.text, sizeof row.text, "%s", text != nullptr ? text : "");
}

// Takes a new random draw on each call, so call it once per decision and keep the answer.
bool TelDraw(eTelemetryScale scale) {
    return Telemetry_Sample(TelemetryConfig_Get().scales[scale]);
}

// The usual start of a raiser that needs consent: recording, then the draw.
bool TelWanted(eTelemetryScale scale) {
    // The order matters: when nothing is being recorded, the short circuit spares the draw from
    // the shared generator.
    return Telemetry_IsRecording(false) && TelDraw(scale);
}

// Adapts the system information callback to an event: `user` must be the address of a live
// TelemetryEvent.
void TelAddSystemInfo(void* user, const char* key, const char* value) {
    static_cast<TelemetryEvent*>(user)->AddText(key, value);
}

} // namespace

void Telemetry_SetGameHooks(const TelemetryGameHooks* hooks) {
    // The hook table is copied, so the caller's block may go afterwards; null removes all hooks.
    g_telGameHooks = hooks != nullptr ? *hooks : TelemetryGameHooks{};
}

void Telemetry_SetProfileFacts(const TelemetryProfileFacts& facts) {
    // Copies the structure but not the texts and the system information it points to, which must
    // stay valid for as long as profiles may be sent. Both the set-up and TelemetryConfig_Set send
    // them, so store the facts before either.
    g_telProfile = facts;
}

// Raises four forced events, which pass the recording gate without consent but still wait for it
// in their slots, since the flush requires it. Each event has its own block, so its destructor
// releases the telemetry lock before the next one is built.
void Telemetry_SendProfiles() {
    const char* titleId = g_telProfile.titleId != nullptr ? g_telProfile.titleId : "";
    {
        TelemetryEvent event("BootStart", true);
        event.AddText("launch_method", "boot");
        event.AddText("title_id", titleId);
        event.AddText("title_name", g_telProfile.titleName);
        // Room for nine characters of title id, "_00" and the NUL: "ABCD12345" gives
        // "ABCD12345_00". A longer id would push the suffix out of the buffer.
        char communication[13];
        std::snprintf(communication, sizeof communication, "%s_00", titleId);
        event.AddText("vn_communication_id", communication);
        event.AddText("issuer_id", "Steam");
        event.AddText("platform", "PC");
        event.AddText("device_type", "PC");
        event.AddText("build_version", Telemetry_GetBuildVersion());
        event.AddInt("changelist", g_telProfile.changelist);
        event.AddInt("changelist_module", g_telProfile.changelistModule);
        event.AddBool("is_trial", false);
        event.Finish();
    }
    {
        TelemetryEvent event("NetworkProfile", true);
        event.AddText("pc_ipaddress", Telemetry_GetIpAddress());
        // A keyed hash: the hardware address itself never leaves the machine.
        event.AddText("mac_address", Telemetry_GetMacAddress());
        event.Finish();
    }
    {
        TelemetryEvent event("HardwareProfile", true);
        char size[32];
        std::snprintf(size, sizeof size, "%dx%d", g_telProfile.outputWidth, g_telProfile.outputHeight);
        event.AddText("resolution_output", size);
        std::snprintf(size, sizeof size, "%dx%d", g_telProfile.renderWidth, g_telProfile.renderHeight);
        event.AddText("resolution_render", size);
        event.AddBool("hdr_capable", g_telProfile.hdrCapable);
        event.AddText("platform", "pc");
        // Without an adapter description the memory size and the system information are left out
        // too.
        if (g_telProfile.adapterDescription != nullptr) {
            char adapter[129];
            // Keeps at most 128 characters of the description.
            std::snprintf(adapter, sizeof adapter, "%s", g_telProfile.adapterDescription);
            event.AddText("tb_pcdx_adapter", adapter);
            std::snprintf(size, sizeof size, "%lld MB", static_cast<long long>(g_telProfile.dedicatedVramMb));
            event.AddText("tb_pcdx_dedicatedVRAM", size);
            if (g_telProfile.systemInfo != nullptr)
                DxDiag_AddToTelemetry(nullptr, g_telProfile.systemInfo, &TelAddSystemInfo, &event);
        }
        event.Finish();
    }
    {
        TelemetryEvent event("UserProfile", true);
        event.AddText("account_id", Store_GetUserIdText());
        event.AddText("region", Store_GetIPCountry());
        event.AddText("game_language",
                      g_telProfile.languageCode != nullptr ? g_telProfile.languageCode : "en");
        event.Finish();
    }
}

// Adds the fields shared by most events to one that is still open, so call it before Finish. The
// two flags choose the wallet and milestone fields, which the hooks write into the event
// themselves. A missing hook gives 0, false or an empty text.
void Telemetry_AddGameState(TelemetryEvent& event, bool withWallet, bool withMilestones) {
    event.AddUInt64("CompletedCineNumber",
                    g_telGameHooks.completedCineNumber ? g_telGameHooks.completedCineNumber() : 0);
    event.AddUInt64("TimeSinceGameStart", g_telGameHooks.timePlayed ? g_telGameHooks.timePlayed() : 0);
    // With no hook the difficulty is 0 and reads "Easy", while a number outside 0-3 gives an empty
    // text.
    const int32_t difficulty = g_telGameHooks.difficulty ? g_telGameHooks.difficulty() : 0;
    event.AddText("Difficulty", difficulty >= 0 && difficulty < 4 ? kDifficultyNames[difficulty] : "");
    event.AddBool("NewGamePlus", g_telGameHooks.newGamePlus ? g_telGameHooks.newGamePlus() : false);
    if (withMilestones && g_telGameHooks.addMilestones) g_telGameHooks.addMilestones(event);
    const char* quest = g_telGameHooks.currentMainQuest ? g_telGameHooks.currentMainQuest() : nullptr;
    event.AddText("CurrentMainQuest", quest);
    if (withWallet && g_telGameHooks.addWallet) g_telGameHooks.addWallet(event);
}

// Game flow.

void Telemetry_MarkProgramStart(int64_t now) {
    // Must come before the first game start, which otherwise measures its interval from counter
    // value 0.
    g_telCatalogue.startCounter = now;
}

void Telemetry_GameStart(int64_t now, uint64_t frequency) {
    // With recording off the started mark stays down, so the matching Telemetry_GameEnd raises
    // nothing either.
    if (!Telemetry_IsRecording(false)) return;
    g_telCatalogue.gameStarted = true;
    // Ticks divided by ticks per second: a mark at 1,000,000 and a start at 31,000,000 with a
    // frequency of 10,000,000 give 3.0 seconds. A zero frequency gives 0 instead of a division by
    // zero.
    g_telCatalogue.secondsBetweenStarts =
        frequency != 0
            ? static_cast<float>(static_cast<double>(now - g_telCatalogue.startCounter) / frequency)
            : 0.0f;
    g_telCatalogue.startCounter = now;
    // Drawn after the state is updated, so a start that is sampled out still counts as started and
    // its end gets a draw of its own.
    if (!TelDraw(kScaleGameStartEnd)) return;
    TelemetryEvent event("GameStart", false);
    Telemetry_AddGameState(event, true, false);
    event.Finish();
}

void Telemetry_GameEnd(bool exit) {
    if (!g_telCatalogue.gameStarted) return;
    // Lowered before the gates, so a second call for the same game does nothing even when the
    // first was sampled out.
    g_telCatalogue.gameStarted = false;
    if (!TelWanted(kScaleGameStartEnd)) return;
    TelemetryEvent event("GameEnd", false);
    event.AddText("reason", exit ? "exit" : "restarted");
    event.AddFloat("TimeSinceSessionStart", g_telCatalogue.secondsBetweenStarts);
    Telemetry_AddGameState(event, false, false);
    event.Finish();
}

bool Telemetry_GameStarted() {
    return g_telCatalogue.gameStarted;
}

void Telemetry_NewGamePlusBegan() {
    if (!TelWanted(kScaleNewGamePlus)) return;
    TelemetryEvent event("NewGamePlusBegan", false);
    Telemetry_AddGameState(event, true, true);
    event.Finish();
}

void Telemetry_NewGamePlusUnlocked() {
    if (!TelWanted(kScaleNewGamePlus)) return;
    TelemetryEvent event("NewGamePlusUnlocked", false);
    Telemetry_AddGameState(event, false, false);
    event.Finish();
}

// Play.

const char* Telemetry_StripWadPrefix(const char* name) {
    // The result points into `name` and lives as long as it does: "WAD_Forest" gives "Forest", and
    // "Wad_Forest" is returned whole because the case is mixed.
    if (name == nullptr) return "";
    // Only a leading prefix: a name with "WAD_" inside keeps its first characters.
    if (std::strncmp(name, "WAD_", 4) == 0 || std::strncmp(name, "wad_", 4) == 0) return name + 4;
    return name;
}

PositionGate& Telemetry_PositionGate() {
    // Hands out the live gate, so changes made through the reference affect the next sample.
    // TelemetryEvents_Reset puts the gate's defaults back, including its distance.
    return g_telCatalogue.gate;
}

// Decides whether the player has moved far enough since the last accepted sample and, if so, makes
// this position the new reference. On false the gate and both outputs are left untouched.
bool PositionGate_ShouldSample(PositionGate* gate, const float position[3], int64_t now, uint64_t frequency,
                               float previous[3], float* seconds) {
    const double dx = double{position[0]} - gate->last[0];
    const double dy = double{position[1]} - gate->last[1];
    const double dz = double{position[2]} - gate->last[2];
    const double minimum = gate->minDistance;
    // Compares squares to avoid a root. With a minimum of 5, a move of (3, 4, 0) gives 25 against
    // 25 and passes, since just reaching the distance is enough. A minimum of 0 lets a standing
    // player through.
    if (dx * dx + dy * dy + dz * dz < minimum * minimum) return false;
    // A last counter of 0 stands for "no sample yet"; the first sample then reports its own
    // position as the previous one, with a duration of 0.
    const bool first = gate->lastCounter == 0;
    *seconds = first || frequency == 0
                   ? 0.0f
                   : static_cast<float>(static_cast<double>(now - gate->lastCounter) / frequency);
    for (int i = 0; i < 3; ++i) {
        // The old reference must be read out before the next line overwrites it.
        previous[i] = first ? position[i] : gate->last[i];
        gate->last[i] = position[i];
    }
    gate->lastCounter = now;
    return true;
}

// Runs two steps from one accepted move: a position sample, then a check for a change of package.
// The gate moves on before either draw, so a sample that is drawn out is not retried from the same
// place.
void Telemetry_PlayerPosition(const float position[3], const char* package, const char* gameState,
                              int64_t now, uint64_t frequency) {
    if (!Telemetry_IsRecording(false)) return;
    float previous[3];
    float seconds = 0.0f;
    if (!PositionGate_ShouldSample(&g_telCatalogue.gate, position, now, frequency, previous, &seconds))
        return;
    const char* wad = package != nullptr && package[0] != '\0' ? package : "unknown";
    if (TelDraw(kScalePlayerPositionSample)) {
        TelemetryEvent event("PlayerPositionSample", false);
        // The event describes the place the player has left and the time since it was sampled, not
        // the new position.
        event.AddFloat("pos_x", previous[0]);
        event.AddFloat("pos_y", previous[1]);
        event.AddFloat("pos_z", previous[2]);
        event.AddFloat("duration", seconds);
        event.AddText("wad", wad);
        event.AddText("game_state", gameState);
        Telemetry_AddGameState(event, false, false);
        event.Finish();
    }
    // Stored after the sample event is finished, because Finish adds the stored position; the
    // sample therefore carries the earlier one and later events the new one.
    Telemetry_SetPlayerPosition(position[0], position[1], position[2]);

    const char* name = Telemetry_StripWadPrefix(package);
    char cut[32];
    // Cut to 31 characters before the comparison, and the same cut text is then stored. A null or
    // empty package gives "", so going from a named package to none counts as a change.
    std::snprintf(cut, sizeof cut, "%s", name);
    if (std::strcmp(cut, Telemetry_GetCurrentWad()) == 0) return;
    char old[32];
    // The old name is copied out first because the next call replaces the current one.
    std::snprintf(old, sizeof old, "%s", Telemetry_GetCurrentWad());
    Telemetry_SetCurrentWad(cut);
    // The new name is already stored, so a change that is sampled out is not reported on a later
    // move.
    if (!TelDraw(kScaleNewWadTraversed)) return;
    TelemetryEvent event("NewWadTraversed", false);
    event.AddText("NewWad", cut);
    event.AddText("OldWad", old);
    Telemetry_AddGameState(event, false, false);
    event.Finish();
}

void Telemetry_PlayerDeath(const char* package, const char* hitType, const char* killerName,
                           uint64_t killerMoveHash, const char* encounter, int32_t wave, int32_t hitFlags,
                           int32_t lastHitFrame, int32_t deathFrame) {
    if (!TelWanted(kScalePlayerDeath)) return;
    TelemetryEvent event("PlayerDeath", false);
    event.AddText("wad", package);
    event.AddText("hitType", hitType);
    event.AddText("killerName", killerName);
    event.AddUInt64("killer_move_hash", killerMoveHash);
    event.AddText("encounterID", encounter);
    event.AddInt("waveID", wave);
    event.AddInt("hitFlags", hitFlags);
    event.AddInt("lastHitFrame", lastHitFrame);
    event.AddInt("deathFrame", deathFrame);
    Telemetry_AddGameState(event, true, true);
    event.Finish();
}

void Telemetry_ResourceChanged(int32_t kind, const char* resourceType, int32_t amount, int32_t balance,
                               const char* source, const char* acquiredType, const char* method) {
    // Kinds 0, 3 and negative numbers raise nothing; 1 and 2 have names of their own, and any kind
    // from 4 up is sent as "NoMessage".
    if (kind == 0 || kind == 3 || kind < 0) return;
    // A source can opt out by this marker text; testing it here also spares the draw.
    if (source != nullptr && std::strcmp(source, "NO_TELEMETRY") == 0) return;
    if (!TelWanted(kScaleResource)) return;
    const char* name = kind == 1 ? "ResourceSpent" : kind == 2 ? "ResourceRemoved" : "NoMessage";
    TelemetryEvent event(name, false);
    event.AddText("resource_type", resourceType);
    event.AddInt("amount", amount);
    event.AddInt("balance", balance);
    event.AddText("source", source != nullptr ? source : "No source found");
    event.AddText("acquired_resource_type", acquiredType != nullptr ? acquiredType : "Not applicable");
    event.AddText("source_acquired_type", method != nullptr ? method : "No specified method");
    Telemetry_AddGameState(event, false, false);
    event.Finish();
}

// States 1 and 9 have no case and get the default text, as does any unknown number.
const char* Telemetry_EncounterStateText(int32_t state) {
    switch (state) {
    case 0:
        return "Uninitialized";
    case 2:
        return "Active_InCombat";
    case 3:
        return "Paused";
    case 4:
        return "Finished_Successfully";
    case 5:
        return "Finished_FromUnloading";
    case 6:
        return "Finished_PlayerKilledByOtherEncounter";
    case 7:
        return "Finished_KilledPlayer";
    case 8:
        return "Finished_Reported";
    default:
        return "EncounterState Not defined. See StringFromEncounterState() to fix";
    }
}

void Telemetry_EncounterSummary(const char* name, int32_t state, float timeActive, float timeInCombat,
                                int32_t enemiesKilled) {
    // These three states are not summarised, so of the texts above "Finished_Reported" is not sent
    // from here.
    if (state == 1 || state == 8 || state == 9) return;
    if (!TelWanted(kScaleEncounterSummary)) return;
    TelemetryEvent event("EncounterSummary", false);
    event.AddText("EncounterID", name);
    event.AddFloat("TimeActive", timeActive);
    event.AddFloat("TimeInCombat", timeInCombat);
    event.AddEnemiesKilled(enemiesKilled);
    event.AddText("EncounterCompletionType", Telemetry_EncounterStateText(state));
    Telemetry_AddGameState(event, true, true);
    event.Finish();
}

void Telemetry_PickupActivated(const char* creature, const char* pickup, const char* slot, int32_t stage) {
    if (!TelWanted(kScalePickupActivated)) return;
    TelemetryEvent event("PickupActivated", false);
    event.AddText("CreatureName", creature);
    event.AddText("Name", pickup);
    event.AddText("Slot", slot);
    event.AddInt("Stage", stage);
    Telemetry_AddGameState(event, false, false);
    event.Finish();
}

void Telemetry_BoatEntered(bool fromBeach) {
    if (!TelWanted(kScaleBoat)) return;
    TelemetryEvent event("BoatEntered", false);
    event.AddBool("EnteringFromBeach", fromBeach);
    Telemetry_AddGameState(event, false, false);
    event.Finish();
}

void Telemetry_BoatExited(bool onBeach, float secondsInBoat) {
    if (!TelWanted(kScaleBoat)) return;
    TelemetryEvent event("BoatExited", false);
    event.AddBool("DockingOnBeach", onBeach);
    event.AddFloat("TimeInBoat", secondsInBoat);
    Telemetry_AddGameState(event, false, false);
    event.Finish();
}

void Telemetry_QuestProgressed(const char* name, bool mainQuest, int32_t state) {
    // Only states 1, 4 and 5 are reported; any other leaves the text null and the call ends before
    // a draw is spent.
    const char* text = state == 1 ? "Started" : state == 4 ? "Completed" : state == 5 ? "Failed" : nullptr;
    if (text == nullptr || name == nullptr || name[0] == '\0') return;
    if (!TelWanted(kScaleQuestProgressed)) return;
    TelemetryEvent event("QuestProgressed", false);
    event.AddText("Name", name);
    event.AddBool("MainQuest", mainQuest);
    event.AddText("State", text);
    Telemetry_AddGameState(event, true, true);
    event.Finish();
}

void Telemetry_CinematicViewed(const char* name) {
    if (name == nullptr || name[0] == '\0' || !TelWanted(kScaleCinematicViewed)) return;
    TelemetryEvent event("CinematicViewed", false);
    event.AddText("Name", name);
    Telemetry_AddGameState(event, true, true);
    event.Finish();
}

void Telemetry_TripleChestBreakableBroken(int32_t number) {
    if (!TelWanted(kScaleChest)) return;
    TelemetryEvent event("TripleChestBreakableBroken", false);
    event.AddInt("Number", number);
    event.Finish();
}

// Sends an event with no fields of its own, under any name, sampled at the chest scale.
void Telemetry_RaiseNamed(const char* name) {
    if (!TelWanted(kScaleChest)) return;
    TelemetryEvent event(name, false);
    event.Finish();
}

void Telemetry_RestartFromCheckpoint(bool loadedIntoSaveSlot) {
    // Only the draw is made here; the recording gate is left to the event itself, which is built
    // as not forced and ignores additions while that gate is closed.
    if (!TelDraw(kScaleRestartFromCheckpoint)) return;
    TelemetryEvent event("RestartFromCheckpoint", false);
    event.AddBool("LoadedIntoSaveSlot", loadedIntoSaveSlot);
    float companion[3];
    // The hook fills the array and answers whether it did; the three fields are left out
    // otherwise, so unset numbers are not sent.
    if (g_telGameHooks.companionPosition && g_telGameHooks.companionPosition(companion)) {
        event.AddFloat("son_pos_x", companion[0]);
        event.AddFloat("son_pos_y", companion[1]);
        event.AddFloat("son_pos_z", companion[2]);
    }
    event.Finish();
}

// Call once per frame with that frame's length, also while the screen is down, because that call
// is what clears the timer and the mark for the next stay.
void Telemetry_SkipLoadingFrame(bool screenUp, float frameSeconds, const char* cinematic) {
    if (!screenUp) {
        g_telCatalogue.skipSeconds = 0.0f;
        g_telCatalogue.skipRaised = false;
        return;
    }
    g_telCatalogue.skipSeconds += frameSeconds;
    // The time must exceed the threshold. At 15 seconds and frames of 0.5, frame 30 reaches 15.0
    // and waits, and frame 31 reaches 15.5 and goes on.
    if (g_telCatalogue.skipRaised || g_telCatalogue.skipSeconds <= Telemetry_GetSkipLoadingThreshold())
        return;
    // Marked before the gates, so a stay that is sampled out is not drawn again on each following
    // frame.
    g_telCatalogue.skipRaised = true;
    if (!TelWanted(kScaleInfiniteSkipLoading)) return;
    Telemetry_InfiniteSkipLoading(cinematic, g_telCatalogue.skipSeconds);
}

bool Telemetry_SampleSkipLoading() {
    return TelDraw(kScaleInfiniteSkipLoading);
}

// Makes no draw of its own: the caller draws first, as Telemetry_SkipLoadingFrame does, and a
// second draw here would lower the rate.
void Telemetry_InfiniteSkipLoading(const char* cinematic, float sequenceSeconds) {
    TelemetryEvent event("InfiniteSkipLoading", false);
    event.AddText("CineName", cinematic != nullptr ? cinematic : "");
    event.AddFloat("SequenceTimeInSeconds", sequenceSeconds);
    Telemetry_AddGameState(event, false, false);
    event.Finish();
}

float Telemetry_GetSkipLoadingThreshold() {
    return TelemetryConfig_Get().skipLoadingThreshold;
}

// The options table.

const char* TelemetrySettings_Name(int32_t row) {
    return row >= 0 && row < kTelemetrySettingsRows ? kSettingsNames[row] : "";
}

// Stores a value without raising the changed flag, unlike TelemetrySettings_SetInt. Rows out of
// range are ignored.
void TelemetrySettings_StoreInt(int32_t row, int32_t value) {
    if (row < 0 || row >= kTelemetrySettingsRows) return;
    TelInitSettings();
    g_telSettings[row].value = value;
}

void TelemetrySettings_StoreText(int32_t row, const char* text) {
    if (row < 0 || row >= kTelemetrySettingsRows) return;
    TelInitSettings();
    TelCopyText(g_telSettings[row], text);
}

// Stores the value and raises the flag if it differs. Setting the old value back later does not
// lower the flag, so the event may then report the same values as before.
void TelemetrySettings_SetInt(int32_t row, int32_t value) {
    if (row < 0 || row >= kTelemetrySettingsRows) return;
    TelInitSettings();
    if (g_telSettings[row].value != value) g_telSettingsChanged = true;
    g_telSettings[row].value = value;
}

void TelemetrySettings_SetText(int32_t row, const char* text) {
    if (row < 0 || row >= kTelemetrySettingsRows) return;
    TelInitSettings();
    char value[kSettingsTextSize];
    // Cut to the row's size before the comparison; a text of 48 characters or more would otherwise
    // differ from its stored form each time and look like a change.
    std::snprintf(value, sizeof value, "%s", text != nullptr ? text : "");
    if (std::strcmp(g_telSettings[row].text, value) != 0) g_telSettingsChanged = true;
    TelCopyText(g_telSettings[row], value);
}

bool TelemetrySettings_Changed() {
    return g_telSettingsChanged;
}

int32_t TelemetrySettings_Int(int32_t row) {
    TelInitSettings();
    return row >= 0 && row < kTelemetrySettingsRows ? g_telSettings[row].value : -1;
}

void Options_RecordTelemetryBaseline(int32_t markChanges) {
    Settings_Snapshot(markChanges != 0);
}

const char* TelemetrySettings_Text(int32_t row) {
    TelInitSettings();
    return row >= 0 && row < kTelemetrySettingsRows ? g_telSettings[row].text : "";
}

// Sends the whole table, not just the rows that changed. The flag survives a closed gate or a
// failed draw, so the change stays pending for a later call.
void Telemetry_SettingsChanged() {
    if (!g_telSettingsChanged || !Telemetry_IsRecording(false)) return;
    if (!TelDraw(kScaleSettingsChanged)) return; // reported at the next unpause
    TelemetryEvent event("SettingsChanged", false);
    TelInitSettings();
    for (int32_t row = 0; row < kTelemetrySettingsRows; ++row) {
        const SettingsRow& setting = g_telSettings[row];
        // Text comes first and the number is used when there is none; a row still at "" and -1 is
        // left out, so a real value of -1 cannot be reported.
        if (setting.text[0] != '\0')
            event.AddText(kSettingsNames[row], setting.text);
        else if (setting.value != -1)
            event.AddInt(kSettingsNames[row], setting.value);
    }
    event.Finish();
    g_telSettingsChanged = false;
}

void TelemetryEvents_Reset() {
    g_telCatalogue = CatalogueState{};
    for (SettingsRow& row : g_telSettings) row = SettingsRow{"", -1};
    // The rows have just been set to their unset values, so the lazy set-up has nothing left to
    // do.
    g_telSettingsInitialised = true;
    g_telSettingsChanged = false;
}
