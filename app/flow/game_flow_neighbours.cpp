/*
 * Connects the game flow to the systems around it: player, fades, saves, sound, camera, interface
 * and streaming. Commands arrive at FlowNeighbour_Note as an eFlowCall with one integer; it looks
 * up the call's row, tells an installed hook and then still runs the real work. Queries treat
 * hooks differently: an installed hook answers in place of the real system, and a query that goes
 * through FlowAsk falls back to a neutral value without one. The hook table is shared by both
 * paths. The sound bus table also keeps state between calls, so the function that refreshes it and
 * the one that writes a single parameter must agree on the value last handed out.
 */
#include "app/flow/game_flow_neighbours.h"

#include "app/services/presentation/camera_services.h"

#include "app/flow/save_services.h"
#include "app/streaming/wad_stream.h"
#include "cinematics/banter/banter_conversation.h"
#include "cinematics/banter/banter_save.h"
#include "cinematics/screen_fade.h"
#include "cinematics/video/video_player.h"
#include "core/system/timer.h"
#include "gameobjects/creatures/combat/combat_collision_registry.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/weapon_trail.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/player/player_spawn.h"
#include "gameobjects/server/evt_server.h"
#include "gameplay/camera/photo/photo_mode.h"
#include "gameplay/combat_moves/beam_attack.h"
#include "gameplay/economy/resource_wallet.h"
#include "gameplay/movement/locomotion/locomotion_controller.h"
#include "gameplay/movement/traversal/traversal_controller.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/combat_status.h"
#include "lua/api/world/spawn_queue.h"
#include "lua/lua_server.h"
#include "platform/telemetry/telemetry_events.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/streaming/streamed_lod_manager.h"
#include "save/game_state.h"
#include "save/profile.h"
#include "save/save_game.h"
#include "script/interact_nodes/suspended_bodies.h"
#include "script/interact_tags.h"
#include "shim/soundkit/soundkit.h"
#include "sound/builtin_emitters.h"
#include "sound/global_controls.h"
#include "sound/pause_sounds.h"
#include "ui/lams_text.h"
#include "ui/text_object.h"
#include "ui/ui_event.h"
#include "ui/ui_messages.h"
#include "ui/ui_neighbours.h"

#include <iterator>

namespace {

// All hooks start null, so the real systems answer until a table is installed. constinit makes
// this a compile-time initialisation, so code running during static initialisation already finds
// the table ready.
constinit GameFlowNeighbourHooks g_flowHooks{};

// What is known of one flow call without running it: the name that FlowCall_Name returns and the
// seam that FlowNeighbour_Note passes on.
struct FlowCallRow {
    const char* name;
    // S::kCount is no seam of its own here; it marks a row for which FlowNeighbour_Note skips the
    // Seam call.
    eSeam seam;
};
using S = eSeam;
// Indexed directly by the value of eFlowCall, so the rows must stand in the enum's order. A call
// added in the middle of the enum needs its row at the same place, or the calls after it take
// their neighbour's name and seam.
constexpr FlowCallRow kFlowCalls[] = {
    {"crash log: quitting", S::kCount},
    {"crash log: restarting", S::kCount},
    {"screen fade full", S::kCount},
    {"UI event", S::kCount},
    {"loading screen", S::kCount},
    {"engine event", S::kCount},
    {"sound command", S::kCount},
    {"sound parameter", S::kCount},
    {"sound emitters flushed", S::kCount},
    {"music reposted", S::kCount},
    {"music stopped", S::kCount},
    {"Lua contexts deactivated", S::kCount},
    {"Lua contexts activated", S::kCount},
    {"OnNGPDataLoaded", S::kFlow_LuaServer},
    {"player invulnerable", S::kCount},
    {"player to spawn point", S::kCount},
    {"player respawned", S::kCount},
    {"player move reset", S::kCount},
    {"player recreated", S::kCount},
    {"player controller reset", S::kCount},
    {"game camera started", S::kCount},
    {"camera view request", S::kCount},
    {"camera reset", S::kCount},
    {"camera state to 1", S::kCount},
    {"spawn marker bit 0 cleared", S::kCount},
    {"fade out", S::kCount},
    {"fade in", S::kCount},
    {"fade layer 2 out", S::kCount},
    {"fade layer 2 in", S::kCount},
    {"HUD visible", S::kFlow_UserInterface},
    {"return-home quest check", S::kFlow_Quests},
    {"telemetry game start", S::kCount},
    {"telemetry game end", S::kCount},
    {"telemetry New Game+", S::kCount},
    {"New Game+ carry-over", S::kCount},
    {"profile load", S::kCount},
    {"profile applied", S::kCount},
    {"save state started", S::kCount},
    {"save state settled", S::kCount},
    {"save load ended", S::kCount},
    {"save state quit reset", S::kCount},
    {"banter facts cleared", S::kCount},
    {"session resets", S::kFlow_SessionResets},
    {"session world resets", S::kFlow_UserInterface},
    {"environment flags", S::kFlow_PhotoModeSettings},
    {"world resets", S::kFlow_WorldResets},
    {"render warm-up", S::kFlow_Renderer},
    {"video pause", S::kCount},
    {"UI message shown", S::kCount},
    {"UI menu opened", S::kCount},
    {"sound parameter sent", S::kCount},
    {"difficulty set", S::kCount},
    {"voice-over language", S::kCount}, // the voice switch reads the speech id itself
    {"player health set", S::kCount},
    {"player settings applied", S::kCount},
    {"profile changed", S::kCount},
};
// Compares only the number of rows with the enum's count. A forgotten row stops the build, but two
// swapped rows still compile, so the order has to be kept by hand.
static_assert(std::size(kFlowCalls) == static_cast<size_t>(eFlowCall::kCount));

// Answers a query from its hook, or with the neutral value when the hook is null. The neutral
// value is an ordinary argument, so it is worked out before the call even when a hook then
// answers. Its type must match the hook's return type exactly, and the arguments must match the
// hook's parameters, because the template deduces R and A from both sides.
template <class R, class... A> R FlowAsk(R (*hook)(A...), eSeam seam, R neutral, A... args) {
    // Runs before the hook is looked at, so the seam is passed on whether or not a hook gives the
    // answer.
    Seam(seam);
    return hook != nullptr ? hook(args...) : neutral;
}

// 1-3 enter, 4-6 leave the pause menu, the system pause and photo mode.
void SoundPauseCommand(int32_t command) {
    // Both ranges map to the same indices 0 to 2, so a leave undoes the enter three below it:
    // command 2 enters with index 1 and command 5 leaves with index 1. Zero and numbers outside 1
    // to 6 do nothing.
    if (command >= 1 && command <= 3)
        (void)sound::wwise::RequestPauseSoundEnter(static_cast<uint32_t>(command - 1));
    else if (command >= 4 && command <= 6)
        (void)sound::wwise::RequestPauseSoundLeave(static_cast<uint32_t>(command - 4));
}

// The player's calls of the flow: the live player's operations, nothing without one.
constexpr uint8_t kListenerRecreated = 9;
constexpr uint32_t kSpawnMarkerBit0 = 1u << 0;

// Runs the calls that concern the player and ignores the rest, so it can be handed any call. The
// player pointer is read once at the top; the recreate case replaces the player object, so nothing
// after that step may go on using the pointer.
void PlayerCall(eFlowCall call, int32_t argument) {
    goPlayer* player = g_player;
    switch (call) {
    case eFlowCall::kPlayerInvulnerable:
        // The hold reasons are the player's idle reasons: a negative argument clears one.
        if (player != nullptr) player->SetIdle(argument < 0 ? -argument : argument, argument >= 0);
        break;
    case eFlowCall::kPlayerMoveToSpawn:
        if (player != nullptr) player->WarpToSpawnMarker(static_cast<uint32_t>(argument));
        break;
    case eFlowCall::kPlayerRespawn:
        if (player != nullptr) player->OnRespawn();
        break;
    case eFlowCall::kPlayerResetMove:
        if (player != nullptr) player->ResetMove();
        break;
    case eFlowCall::kPlayerRecreate:
        // The listeners are told first, because the list is reached through the old player and has
        // to be read before the object is destroyed.
        if (player != nullptr) EventListenerList_Broadcast(&player->listeners, kListenerRecreated);
        // Destroy, reset and create run even when there was no live player, so this call also
        // serves to make the first one. The slot free lists are reset between the two, after the
        // old object is gone and before the new one is built.
        PlayerObject_Destroy();
        renGpuSlotTable::ResetFreeLists();
        PlayerObject_Create();
        break;
    case eFlowCall::kPlayerControllerReset:
        // Control override and idle reasons are cleared together, so a reason set earlier through
        // kPlayerInvulnerable does not outlast a controller reset.
        if (player != nullptr) {
            player->ClearControlOverride();
            player->ClearIdle();
        }
        break;
    case eFlowCall::kMarkerClearBit0: {
        const PlayerSpawnHooks& hooks = PlayerSpawnHooks_Installed();
        // The marker's flags are reachable only through the spawn hooks. With no hook, or when the
        // hook returns null, the call leaves everything as it was.
        uint32_t* flags =
            hooks.markerFlags != nullptr ? hooks.markerFlags(PlayerObject_GetMarker()) : nullptr;
        // Clears the lowest bit and keeps the others: flags of 5 become 4, and flags of 4 stay 4.
        if (flags != nullptr) *flags &= ~kSpawnMarkerBit0;
        break;
    }
    case eFlowCall::kPlayerApplySettings:
        if (player != nullptr) player->UpdateOptionsFromSettings();
        break;
    default:
        break;
    }
}

} // namespace

// Gives "?" for a value outside the table, kCount included, so a caller can print the result
// without checking it for null.
const char* FlowCall_Name(eFlowCall call) {
    const size_t index = static_cast<size_t>(call);
    return index < std::size(kFlowCalls) ? kFlowCalls[index].name : "?";
}

// Copies the table, so the caller's struct need not outlive the call, though the functions it
// points to must stay valid. Null puts back the empty table and with it the real systems. An
// install replaces the whole table: a hook left null in the new one is gone, not kept from the
// last.
void GameFlowNeighbours_Install(const GameFlowNeighbourHooks* hooks) {
    g_flowHooks = hooks != nullptr ? *hooks : GameFlowNeighbourHooks{};
}

// The single entry for the flow's commands. The order is fixed: seam, hook, player work, then the
// other systems. The hook only observes; unlike a query hook it does not replace the work, so a
// test that installs one still gets the real effects. What the argument means depends on the call,
// and many calls ignore it.
void FlowNeighbour_Note(eFlowCall call, int32_t argument) {
    const size_t index = static_cast<size_t>(call);
    // Must come before the table is indexed. kCount and anything above it is dropped whole: no
    // hook hears of it and no work is done.
    if (index >= std::size(kFlowCalls)) return;
    if (kFlowCalls[index].seam != S::kCount) Seam(kFlowCalls[index].seam);
    if (g_flowHooks.note != nullptr) g_flowHooks.note(call, argument);
    // Gets every valid call, not just the player's. This is why the switch below has no cases for
    // the player calls and lets them fall to its default.
    PlayerCall(call, argument);
    // Telemetry is built: its calls run (and do nothing until it is set up and on).
    switch (call) {
    case eFlowCall::kTelemetryGameStart:
        Telemetry_GameStart(Timer_GetTicks(), Timer_GetFrequency());
        break;
    case eFlowCall::kTelemetryGameEnd:
        // Telemetry takes a yes or no, so any argument other than zero counts as true.
        Telemetry_GameEnd(argument != 0);
        break;
    case eFlowCall::kTelemetryNewGamePlus:
        Telemetry_NewGamePlusBegan();
        break;
    // The fades are the game module's.
    case eFlowCall::kScreenFadeFull:
        Fade_SetFull();
        break;
    case eFlowCall::kFadeOut:
        Fade_BeginFadeOut(0.0f, 0.0f, 0.0f, 0.0f);
        break;
    case eFlowCall::kFadeIn:
        Fade_BeginFadeIn(1.0f, 1.0f);
        break;
    case eFlowCall::kFadeLayer2Out:
        // The second layer is driven by the MasterFade functions and the first by the Fade
        // functions, so the two can be faded out and in separately.
        MasterFade_BeginFadeOut(0.0f, 0.0f, 0.0f, 0.0f);
        break;
    case eFlowCall::kFadeLayer2In:
        MasterFade_BeginFadeIn(2.0f, 1.5f);
        break;
    // The save game's bookkeeping, the profile and the difficulty are built.
    case eFlowCall::kSaveStateStart:
        SaveGame_NoteStart();
        break;
    case eFlowCall::kSaveStateSettle:
        SaveGame_NoteSettle();
        break;
    case eFlowCall::kSaveStateEndLoad:
        SaveGame_NoteEndLoad();
        break;
    case eFlowCall::kSaveQuitReset:
        SaveGame_NoteQuit();
        break;
    case eFlowCall::kProfileApply:
        // The loadout is applied first, so the automatic upgrade runs over the inventory that the
        // profile has just set.
        Inventory_ApplyLoadout();
        Inventory_AutoUpgradePickups();
        break;
    case eFlowCall::kProfileLoad:
        SaveServices_LoadProfile();
        break;
    case eFlowCall::kNewGamePlusApply:
        // The argument goes to the carry-over read, and the buffer is applied only when that read
        // succeeds. After a failed read the game state stays as it was, and the flow is told
        // nothing of it.
        if (SaveGame_ReadCarryOver(argument)) (void)SaveGame_ApplyBuffer();
        break;
    case eFlowCall::kDifficultySet:
        Difficulty_Set(argument);
        break;
    case eFlowCall::kProfileChanged:
        Profile_MarkChanged();
        break;
    // The lingering weapon trails stop with the session's and the world's resets.
    case eFlowCall::kSessionResets:
        ms::LocomotionController::ResetAll(); // every creature's path, overrides and steering
        ms::TraversalController::ResetAll();
        WeaponTrail_ClearLingering();
        CombatStatus_Reset();
        EnvironmentEvent_Clear();
        InteractTags_Reset();    // the switch and both tag sets
        SuspendedBodies_Clear(); // their objects went with the world
        CombatCollisionRegistry_Clear();
        BlockRegistry_Clear();
        break;
    case eFlowCall::kWorldResets:
        WeaponTrail_ClearLingering();
        BanterConversation_InterruptAll();
        SpawnQueue_Get()->Reset(); // spawned objects go back to their pools, without hooks
        ResourceWallet::ResetAll();
        BeamAttack_FreeAll();
        break;
    // The banter memory goes on quitting.
    case eFlowCall::kBanterFactsClear:
        BanterMemory_Clear();
        break;
    // Every server emitter's pending event (the music emitter's too) and the UI emitter's.
    case eFlowCall::kSoundFlushEmitters:
        sound::wwise::FlushPendingEmitters();
        break;
    // The pause sounds' command ring; the remembered music event posted again on a restart and
    // gone with the running world.
    case eFlowCall::kSoundCommand:
        SoundPauseCommand(argument);
        break;
    case eFlowCall::kSoundMusicRepost:
        sound::wwise::RestartRememberedMusic();
        break;
    case eFlowCall::kSoundMusicStop:
        sound::wwise::StopMusic();
        break;
    case eFlowCall::kEngineEvent:
        // Without an event server the event is dropped, not kept for later.
        if (evtServer* events = evtServer_Get()) events->SendEvent(argument);
        break;
    // The UI events reach the interface's machines.
    case eFlowCall::kUiEvent:
        UI_PostEvent(argument);
        break;
    case eFlowCall::kUiLoading:
        UI_PostLoading(argument);
        break;
    // The game camera: started with gameplay, stopped with the world, back to its start.
    case eFlowCall::kCameraStart:
        CameraServices_StartGameCamera();
        break;
    case eFlowCall::kCameraReset:
        CameraServices_StopGameCamera();
        break;
    case eFlowCall::kCameraRunningToOne:
        CameraServices_RestartGameCamera();
        break;
    case eFlowCall::kSessionWorldResets:
        UI_HideMessageAndMenu(); // the UI's display flag and timer are still the seam's
        break;
    default:
        break;
    }
}

// Posts an interface event that carries a second word. It calls the hook itself instead of using
// FlowNeighbour_Note, which has room for one integer only and would also post the event without
// w1. The hook therefore sees the id but not w1.
void FlowNeighbour_PostUiEvent(int32_t id, uint64_t w1) {
    if (g_flowHooks.note != nullptr) g_flowHooks.note(eFlowCall::kUiEvent, id);
    UI_PostEvent(id, w1);
}

// The answer decides whether a start may go on to its level, and the fallback looks at the loaded
// package rather than at g_player. A true result therefore does not promise that g_player is set.
bool FlowNeighbour_PlayerExists() {
    // Until the creature module spawns the player from its package, a loaded player package
    // stands for the player, so the first start goes on to its level.
    return FlowAsk(g_flowHooks.playerExists, S::kFlow_Player, WadStream_PlayerContext() != nullptr);
}
// Asks the profile directly instead of through FlowAsk, since a real answer exists and no seam has
// to be passed on. The other queries written in this form follow the same rule.
bool FlowNeighbour_ProfileLoaded() {
    return g_flowHooks.profileLoaded != nullptr ? g_flowHooks.profileLoaded() : Profile_IsLoaded();
}
bool FlowNeighbour_CinematicPlaying() {
    return FlowAsk(g_flowHooks.cinematicPlaying, S::kFlow_Cinematics, false);
}
bool FlowNeighbour_CheckpointAvailable() {
    return g_flowHooks.checkpointAvailable != nullptr ? g_flowHooks.checkpointAvailable()
                                                      : SaveGame_CheckpointAvailable();
}
bool FlowNeighbour_SaveDataPresent() {
    return g_flowHooks.saveDataPresent != nullptr ? g_flowHooks.saveDataPresent()
                                                  : SaveGame_SaveDataPresent();
}
int32_t FlowNeighbour_SaveState() {
    return g_flowHooks.saveState != nullptr ? g_flowHooks.saveState() : SaveGame_Bookkeeping().state;
}
bool FlowNeighbour_InMainMenu() {
    return FlowAsk(g_flowHooks.inMainMenu, S::kFlow_UserInterface, false);
}
bool FlowNeighbour_CameraViewReady() {
    return g_flowHooks.cameraViewReady != nullptr ? g_flowHooks.cameraViewReady()
                                                  : CameraServices_ViewReady();
}
int32_t FlowNeighbour_CameraState() {
    return g_flowHooks.cameraState != nullptr ? g_flowHooks.cameraState() : CameraServices_RunState();
}
// The neutral answer is true because the restart hold waits for the renderer. A neutral false
// would keep that hold going until kRestartHoldLimitMs, 25 seconds, had passed.
bool FlowNeighbour_RendererReady() {
    return FlowAsk(g_flowHooks.rendererReady, S::kFlow_Renderer, true);
}
bool FlowNeighbour_LodListsEmpty() {
    if (g_flowHooks.lodListsEmpty != nullptr) return g_flowHooks.lodListsEmpty();
    const renStreamedLodManager* lods = renStreamedLodManager_Existing();
    // No manager means nothing is being streamed, so it counts as empty lists. Answering false
    // here would leave a caller waiting for a manager that may never be made.
    return lods == nullptr || lods->IsIdle();
}
// Falls back to the same Fade_MaxAlpha as FlowNeighbour_FadeAlpha. The two differ only in their
// hooks, so a test can give them different values.
float FlowNeighbour_ScreenFadeAmount() {
    return g_flowHooks.screenFadeAmount != nullptr ? g_flowHooks.screenFadeAmount() : Fade_MaxAlpha();
}
float FlowNeighbour_FadeAlpha() {
    return g_flowHooks.fadeAlpha != nullptr ? g_flowHooks.fadeAlpha() : Fade_MaxAlpha();
}
bool FlowNeighbour_LuaServerLocked() {
    return g_flowHooks.luaServerLocked != nullptr ? g_flowHooks.luaServerLocked() : LuaServer_IsLocked();
}
bool FlowNeighbour_TelemetryOn() {
    return g_flowHooks.telemetryOn != nullptr ? g_flowHooks.telemetryOn() : Telemetry_IsRecording(false);
}
bool FlowNeighbour_UiEventsSuppressed() {
    return FlowAsk(g_flowHooks.uiEventsSuppressed, S::kFlow_UserInterface, false);
}
// Writes the world matrix of the player creature's game object. It returns false and leaves out
// untouched when the player, the creature, its game object or out itself is missing, so callers
// must check the result before using the matrix.
bool FlowNeighbour_PlayerMatrix(Mat44* out) {
    if (g_flowHooks.playerMatrix != nullptr) return g_flowHooks.playerMatrix(out);
    goSoldier* creature = g_player != nullptr ? g_player->creature : nullptr;
    if (creature == nullptr || creature->gameObject == nullptr || out == nullptr) return false;
    creature->gameObject->transform.GetWorldMatrix(out);
    return true;
}
// Without a hook the result is false and neither out nor enabled is written, so callers must not
// read them unless the result is true.
bool FlowNeighbour_CompanionSpawn(Mat44* out, bool* enabled) {
    return FlowAsk(g_flowHooks.companionSpawn, S::kFlow_Player, false, out, enabled);
}
void FlowNeighbour_SetPlayerHealth(float value) {
    // The note carries whole points; the creature takes the value as it is.
    FlowNeighbour_Note(eFlowCall::kPlayerSetHealth, static_cast<int32_t>(value));
    if (g_player != nullptr && g_player->creature != nullptr) g_player->creature->SetHealth(value, false);
}
// Asks for the spawned player object itself, a stricter question than FlowNeighbour_PlayerExists,
// which a loaded package can already satisfy.
bool FlowNeighbour_PlayerSpawnObjectExists() {
    if (g_flowHooks.playerSpawnObjectExists != nullptr) return g_flowHooks.playerSpawnObjectExists();
    return PlayerObject_Get() != nullptr;
}
// The interface's message state answers unless a test installs hooks.
int32_t FlowNeighbour_UiShownMessage(int32_t which) {
    // Zero asks for the ordinary message; any other number asks for the tutorial message.
    if (g_flowHooks.uiShownMessage != nullptr) return g_flowHooks.uiShownMessage(which);
    return which == 0 ? UI_MessageState().messageId : UI_MessageState().tutorialId;
}
int32_t FlowNeighbour_UiCurrentMenu() {
    return g_flowHooks.uiCurrentMenu != nullptr ? g_flowHooks.uiCurrentMenu() : UI_MessageState().menuId;
}
int32_t FlowNeighbour_UiCurrentSpecial() {
    return g_flowHooks.uiCurrentSpecial != nullptr ? g_flowHooks.uiCurrentSpecial()
                                                   : UI_MessageState().extraId;
}
bool FlowNeighbour_UiAcceptsRequests() {
    if (g_flowHooks.uiAcceptsRequests != nullptr) return g_flowHooks.uiAcceptsRequests();
    // The interface is asked the opposite question, whether Lua holds the input, so the answer is
    // negated: input held by Lua means that requests are refused.
    return !UiAsk(UiNeighbours().luaHoldsInput, eUiSeam::kLuaUi, false);
}
bool FlowNeighbour_PhotoModeActive() {
    return g_flowHooks.photoModeActive != nullptr ? g_flowHooks.photoModeActive()
                                                  : photo::PhotoMode_IsActive();
}
bool FlowNeighbour_VideoPaused() {
    return g_flowHooks.videoPaused != nullptr ? g_flowHooks.videoPaused() : VideoPlayer_IsPaused();
}
namespace {
constexpr int32_t kBusCount = static_cast<int32_t>(sound::wwise::eBus::kNumBusses);
// The entries handed to the flow, one per bus, with the bus number as index. The flow may write
// their values in place.
SoundParameterEntry g_busEntries[kBusCount] = {};
// The value each entry held when it was last handed out. An entry that differs from it has been
// written by the flow since then.
float g_busHandedOut[kBusCount] = {};
bool g_busTableMade = false;
SoundParameterTable g_busTable{g_busEntries, kBusCount, false};
} // namespace

SoundParameterTable* FlowNeighbour_SoundParameters() {
    if (g_flowHooks.soundParameters != nullptr) return g_flowHooks.soundParameters();
    using sound::wwise::eBus;
    for (int32_t i = 0; i < kBusCount; ++i) {
        const auto bus = static_cast<eBus>(i);
        SoundParameterEntry& entry = g_busEntries[i];
        // A volume the flow wrote while the buses were muted is kept, not lost to the refresh.
        if (g_busTableMade && entry.value != g_busHandedOut[i]) sound::wwise::SetGameRtpc(bus, entry.value);
        // The kind doubles as the bus number; FlowNeighbour_SoundParameter uses it to find the bus
        // and the entry again.
        entry.kind = static_cast<uint8_t>(i);
        // Entry and record must be set from the same read. If only one were updated, the next
        // refresh would take the difference for a write by the flow and send it to the bus.
        entry.value = g_busHandedOut[i] = sound::wwise::GetBusVolume(bus);
        entry.name = sound::wwise::GetBusParameterName(bus);
        // A bus without a parameter name gets engine id 0 instead of a hash of nothing.
        entry.engineId =
            entry.name != nullptr && entry.name[0] != '\0' ? soundkit::GetIDFromString(entry.name) : 0;
    }
    g_busTableMade = true;
    g_busTable.muted = sound::wwise::BusesMuted();
    return &g_busTable;
}
bool FlowNeighbour_SoundMute(bool mute) {
    // When a hook supplies the parameter table, the real buses are left alone and false tells the
    // caller that no muting or restoring was done here.
    if (g_flowHooks.soundParameters != nullptr) return false;
    if (mute)
        sound::wwise::MuteBuses();
    else
        sound::wwise::RestoreBuses();
    return true;
}
// Fills in what the live player can provide and returns false, with out untouched, when there is
// no creature. Fields not named here keep what the caller put in them, so the struct should be
// initialised beforehand.
bool FlowNeighbour_PlayerVariables(FlowPlayerVariables* out) {
    if (g_flowHooks.playerVariables != nullptr) return g_flowHooks.playerVariables(out);
    goSoldier* creature = g_player != nullptr ? g_player->creature : nullptr;
    if (creature == nullptr || out == nullptr) return false;
    // The live player's health, its maximum and its urn enable bits; the weapon-switch lock, the
    // light-shadow byte, the level script of its object and its mount's vehicle are still the row's.
    Seam(S::kFlow_Player);
    // A pointer into the creature's own record, not a copy: writes through it change the live
    // health, and it must not be kept beyond the creature's life. The urn bits below point into
    // the player's saved state in the same way.
    out->health = &creature->meterRecords[0].value;
    out->maxHealth = creature->GetMaxHealth();
    out->urnsEnabled = reinterpret_cast<uint16_t*>(g_player->savedState + goPlayer::kOptionEnableByte);
    return true;
}
const char* FlowNeighbour_LookupText(int32_t id) {
    if (g_flowHooks.lookupText != nullptr) return g_flowHooks.lookupText(id);
    // An id of -1 answers with kLamsEmptyText and skips the lookup. For other ids the lookup's
    // result code is ignored and text stays null if nothing is written to it, so callers must be
    // ready for null.
    const char* text = id == -1 ? kLamsEmptyText : nullptr;
    if (text == nullptr) (void)Lams_LookupText(id, &text);
    return text;
}
char* FlowNeighbour_TextAlloc(size_t bytes) {
    // Message copies live in the "Text" heap unless the hook gives another block.
    if (g_flowHooks.textAlloc != nullptr) return g_flowHooks.textAlloc(bytes);
    // The heap takes a 32-bit size, so larger requests return null instead of being cut down by
    // the cast: 4294967297 bytes would otherwise turn into a request for 1. The caller must check
    // for null.
    return bytes < UINT32_MAX ? static_cast<char*>(TextHeap_Alloc(static_cast<uint32_t>(bytes), 8)) : nullptr;
}
int32_t FlowNeighbour_Difficulty() {
    return g_flowHooks.difficulty != nullptr ? g_flowHooks.difficulty() : Difficulty_Get();
}
int32_t FlowNeighbour_RestartPermission() {
    return g_flowHooks.restartPermission != nullptr ? g_flowHooks.restartPermission()
                                                    : SaveGame_Bookkeeping().restartPermission;
}
// Sets one parameter, through the hook if there is one and otherwise on the bus named by the
// entry's kind. A kind beyond the last bus is ignored.
void FlowNeighbour_SoundParameter(const SoundParameterEntry& entry, float value) {
    if (g_flowHooks.soundParameter != nullptr) {
        g_flowHooks.soundParameter(entry, value);
        return;
    }
    if (entry.kind >= kBusCount) return;
    const auto bus = static_cast<sound::wwise::eBus>(entry.kind);
    sound::wwise::SetGameRtpc(bus, value);
    // The entry handed out is the table's own: it now reads what was stored.
    if (&entry == &g_busEntries[entry.kind])
        g_busEntries[entry.kind].value = g_busHandedOut[entry.kind] = sound::wwise::GetBusVolume(bus);
}
const char* FlowNeighbour_UiLine(bool tutorial, int32_t index) {
    return g_flowHooks.uiLine != nullptr ? g_flowHooks.uiLine(tutorial, index)
                                         : UI_MessageLine(tutorial, index);
}
const int32_t* FlowNeighbour_Statistics() {
    return g_flowHooks.statistics != nullptr ? g_flowHooks.statistics() : GameStats_Counters();
}
// Without a hook the progress reads 0.
int32_t FlowNeighbour_ProgressBar() {
    return FlowAsk(g_flowHooks.progressBar, S::kFlow_Quests, 0);
}
