#include "app/services/presentation/platform_services.h"
#include "gameplay/camera/photo/photo_mode.h"
#include "lua/api/ui/lua_ui.h"

#include "app/boot/boot_packages.h"
#include "app/boot/engine_main.h"
#include "app/boot/run_report.h"
#include "app/flow/game_flow.h"
#include "app/flow/game_flow_neighbours.h"
#include "app/flow/pause_manager.h"
#include "app/flow/save_services.h"
#include "app/frame/frame_state.h"
#include "app/frame/frame_update.h"
#include "app/seams.h"
#include "app/streaming/wad_stream.h"
#include "app/window/display.h"
#include "app/window/input_replay.h"
#include "app/window/key_events.h"
#include "app/window/options_menu.h"
#include "app/window/window.h"
#include "core/text/format.h"
#include "filesystem/resource_path.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/interaction/creature_interaction.h"
#include "gameplay/camera/camera_behaviour.h"
#include "gameplay/camera/camera_control.h"
#include "lua/api/game/lua_game_options.h"
#include "lua/api/game/wad_availability_cache.h"
#include "platform/input/dx_pad.h"
#include "platform/input/key_bindings.h"
#include "platform/input/pad_list.h"
#include "platform/input/pell_pad.h"
#include "platform/input/raw_input_pad.h"
#include "platform/input/replay_pad.h"
#include "platform/input/swaymo_pad.h"
#include "platform/language/language_list.h"
#include "platform/netlink/net_link.h"
#include "platform/options/options_record.h"
#include "platform/save/save_data.h"
#include "platform/store/store.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_display.h"
#include "render/dx11/dx_dlss.h"
#include "render/dx11/dx_frame.h"
#include "render/passes/ren_pass_ssao.h"
#include "render/ren/views/ren_targets.h"
#include "resources/wad_context.h"
#include "resources/wad_package.h"
#include "save/save_game.h"
#include "script/entity/entity_system.h"
#include "sound/global_controls.h"
#include "sound/voice_language.h"
#include "ui/lams_text.h"
#include "ui/subtitles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using S = eSeam;

// The save game writes the saves; the player cannot be saved yet, the renderer is up with no
// resolution change pending.
/// The creature of the local player, or null.
goSoldier* PlayerCreature() {
    goPlayer* player = goPlayer_Current();
    return player != nullptr ? static_cast<goCreatureController*>(player)->creature : nullptr;
}

SaveDataServices SeamServices() {
    SaveDataServices services{};
    SaveGame_FillSaveDataServices(&services);
    // The first step has opened the container and scanned its slots: the thumbnail is published
    // and the run report says what the container holds.
    services.setDescription = [] {
        SaveThumbnail_Publish();
        const void* image = nullptr;
        uint32_t size = 0;
        SaveThumbnail_Load(&image, &size);
        int32_t valid = 0;
        for (int32_t slot = 0; slot < kSaveSlotCount; ++slot) valid += SaveSlots_IsValid(slot) ? 1 : 0;
        RunReport_Line("save: container \"%s\" opened, %d of %d slots hold saves, latest automatic slot "
                       "%d, next save number %d; thumbnail \"%s\" %s (%u bytes)",
                       SaveData_GetPath(), valid, kSaveSlotCount, SaveData_GetAutoChosenSlot(),
                       SaveData_GetNextSequence(), kSaveThumbnailName,
                       image != nullptr ? "published" : "missing", size);
    };
    // A game runs from its level's start to a quit (and again once a restart is over); its
    // save state (3 once the start level is up) allows checkpoints.
    services.gameRunning = [] { return WadStream_LevelStarted(); };
    services.gameFlowState = [] { return FlowNeighbour_SaveState(); };
    // The player's creature: no save while it dies or is not settled.
    services.playerDeadOrDying = [] {
        const goSoldier* creature = PlayerCreature();
        return creature != nullptr && creature->IsDeadOrDying();
    };
    services.playerSaveable = [] {
        goSoldier* creature = PlayerCreature();
        return creature != nullptr && creature->IsSettledForSave();
    };
    services.gameTime = [] { return Entity_GetClock(); };
    services.applyOptions = &Options_Apply;
    services.storeOptions = [] { Options_Store(); };
    services.rendererUp = [] { return Dx_Running(); };
    services.resolutionChangePending = [] { return !DxIsResolutionSettled(); };
    services.applyDefaultOptions = &Options_ApplyDefaults;
    services.postUiEvent = &LuaUI_CallEvent;
    return services;
}

// The game the save game reads: the game flow, level streaming and the play-time clock are built;
// the player's spawn placement is the live player's; its region, the level variables and the
// localised texts are not built yet.
SaveGameServices SaveGameSeamServices() {
    SaveGameServices services{};
    // Where the player's creature stands becomes its spawn placement (saved with it).
    services.refreshPlayerSpawn = [] {
        goSoldier* creature = g_player != nullptr ? g_player->creature : nullptr;
        if (creature == nullptr || creature->gameObject == nullptr) return false;
        Mat44 world = Mat44_Identity();
        creature->gameObject->transform.GetWorldMatrix(&world);
        creature->SetSpawnTransform(world, true);
        return true;
    };
    services.playerRegion = []() -> uint64_t {
        Seam(S::kPlayer_SpawnTransform);
        return 0;
    };
    services.currentRealmName = []() -> const char* {
        Seam(S::kLevelData_CurrentRealm);
        return nullptr;
    };
    services.levelVariable = [](const char* name, int32_t* value) {
        uint64_t bits = 0;
        if (LevelData_GetVariable(name, &bits, 0) != kSliInt) return false;
        *value = static_cast<int32_t>(bits);
        return true;
    };
    services.lookupText = &Lams_CopyText;
    services.difficulty = &FlowNeighbour_Difficulty;
    services.playTimeSeconds = [] { return static_cast<int32_t>(PlayTime_Seconds()); };
    services.newGamePlus = [] { return GameFlow_State().newGamePlusActive != 0; };
    services.dropLevels = &WadStream_DropLevelsForLoad;
    services.requestRestart = [] { GameFlow_State().restartRequested = 1; };
    services.takeRestartSuppression = [] {
        GameFlowState& flow = GameFlow_State();
        if (flow.restartPrepared != 1) return false;
        flow.restartPrepared = 0;
        return true;
    };
    services.restartFromCheckpoint = &GameFlow_RestartFromCheckpoint;
    services.markSaveLoad = [] {
        GameFlow_State().saveLoadInProgress = 1;
        GameFlow_PublishRestoreFlags();
    };
    // "/data" is the container's own folder: the checkpoint file is never read from elsewhere.
    services.dataFolder = [](char* folder, size_t size) {
        const char* path = SaveData_GetPath();
        const char* slash = std::strrchr(path, '/');
        if (slash == nullptr || static_cast<size_t>(slash - path) >= size) return false;
        std::memcpy(folder, path, static_cast<size_t>(slash - path));
        folder[slash - path] = '\0';
        return true;
    };
    services.framingOnly = [] { Seam(S::kSaveGame_SectionContents); };
    return services;
}

/// A data block of the permanent package (or the current one) by name, with the package data
/// that holds it.
const void* FindPackageData(const char* name, const uint8_t** region, uint64_t* regionBytes) {
    const void* block = Wad_FindAssetByName(name, PermPackage_Context(), -1);
    for (const WadPackage* package = WadPackage_First(); block != nullptr && package != nullptr;
         package = package->next) {
        if (!package->HoldsAddress(block)) continue;
        *region = package->data;
        *regionBytes = package->dataSize;
        return block;
    }
    return nullptr;
}

/// The frame's key events, as the keyboard-and-mouse pad reads them.
void LatchKeyEventsForPads() {
    static KeyEventTable table; // scratch of the main thread, kept off its stack
    KeyEvents_ReadNew(&table);
    KeyboardEvent events[kKeyboardEventRing];
    const uint32_t count = table.count < kKeyboardEventRing ? table.count : kKeyboardEventRing;
    for (uint32_t i = 0; i < count; ++i) {
        const KeyEvent& from = table.entries[i];
        events[i] = {static_cast<int32_t>(from.modifier),
                     static_cast<int32_t>(from.key),
                     static_cast<int16_t>(from.scanCode),
                     static_cast<int16_t>(from.keyFlags),
                     static_cast<int32_t>(from.buttons),
                     from.dx,
                     from.dy,
                     static_cast<int16_t>(from.wheelDelta)};
    }
    RawInputPad_LatchEvents(events, count);
}

/// The motion-controller pad on a live link to the service the setting names ("<port>" or
/// "<host>:<port>", the host loopback by default), in the XInput pads' place; null, and the XInput
/// pads stay, when the setting names none, names it wrongly or the service cannot be reached.
HwPad* MakeMotionControllerPad() {
    const char* setting = std::getenv("WYRM_MOTION_SERVICE");
    if (setting == nullptr || setting[0] == '\0') return nullptr;
    char host[kNetLinkHostMax + 1];
    char port[kNetLinkPortMax + 1];
    if (const char* problem = NetLink_ParseService(setting, host, port)) {
        std::fprintf(stderr,
                     "wyrmfall: WYRM_MOTION_SERVICE=\"%s\" %s; the motion-controller link stays off and the "
                     "XInput pads are used\n",
                     Text_Printable(setting).text, problem);
        return nullptr;
    }
    const PrintableText shownHost = Text_Printable(host);
    std::fprintf(stderr, "wyrmfall: waiting up to %d s for the motion-controller service at %s port %s\n",
                 kNetLinkConnectTimeoutMs / 1000, shownHost.text, port);
    const int error = NetLink_Connect(host, port);
    if (error != 0) {
        std::fprintf(stderr,
                     "wyrmfall: the motion-controller service at %s port %s cannot be reached (%s); the link "
                     "stays off and the XInput pads are used\n",
                     shownHost.text, port, error > 0 ? std::strerror(error) : "the name does not resolve");
        return nullptr;
    }
    return new SwaymoPad();
}

// A replay's pad lines stand in for the XInput pads; the motion-controller pad takes their place
// only while its link is up.
PadServices PadSeamServices() {
    PadServices services{};
    services.makeXInputPad = []() -> HwPad* {
        if (InputReplay_HasPadLines()) return new ReplayPad();
        if (HwPad* motion = MakeMotionControllerPad()) return motion;
        return new DxPad();
    };
    services.makePlatformPad = []() -> HwPad* { return new tb::PellPad(); };
    services.makeKeyboardMousePad = []() -> HwPad* { return new RawInputPad(); };
    services.applicationActive = [] { return Window_State().windowFocused != 0; };
    services.openScreenCount = [] {
        Seam(S::kUi_OpenScreenCount);
        return 0;
    };
    services.photoModeActive = &photo::PhotoMode_IsActive;
    services.keyCapturePending = &IsKeyCapturePending;
    services.cinematicSkipScreenUp = [] {
        Seam(S::kCinematicSkipScreen);
        return false;
    };
    services.findNamedData = &FindPackageData;
    services.hudDisplaySetting = [] { return static_cast<int32_t>(Options_Live().hudMode); };
    services.inUiCount = [] {
        Seam(S::kUi_OpenScreenCount);
        return 0;
    };
    services.uiContextAboveBase = [] {
        Seam(S::kUi_ContextAboveBase);
        return false;
    };
    services.inputReleased = [] { return Window_State().keyboardMouseActive == 0; };
    services.evadeActsAsInteract = &Player_InteractUsesEvadeSlot;
    services.gameWindow = []() -> void* { return Window_Handle(); };
    services.latchKeyEvents = &LatchKeyEventsForPads;
    return services;
}

// Vertical sync, the display update's and the upscaler's settings reach the back end, HDR the
// frame and the display the window, and the store's utilities query decides the stored
// atmosphere quality; sound, camera and HUD values wait for their owners.
OptionsServices OptionsSeamServices() {
    OptionsServices services{};
    services.applyDisplay = [](const OptionsLive& live) {
        DxSetVSync(live.vsync);
        DxSetDisplaySettings(
            {live.aspectRatio, live.renderScale, live.fsrOn, live.fsrMode, live.tripleBuffering});
        DxDlss& dlss = DxDlss_Get();
        dlss.enabled = live.dlssOn;
        if (live.dlssOn) dlss.selectedMode = live.dlssMode;
        if (live.dlssSharpnessSet) dlss.sharpness = live.dlssSharpness;
        NvLowLatency_ApplySleepMode(
            {live.latencyEnable, live.latencyBoost, live.latencyMarkers, live.fpsLimit});
        Hdr_Request(live.hdrWanted);
        Display_ApplyOptions(live);
        // The renderer's shadow sizes follow the preset (or the custom shadow quality).
        renTargetSettings& targets = renTargetSettingsRef();
        targets.qualityPreset = live.preset;
        targets.customShadowQuality = live.shadowQuality;
        // So do the occlusion and reflection qualities.
        renSsaoSettings& ssao = renSsaoSettingsRef();
        ssao.preset = live.preset;
        ssao.customAo = live.occlusionQuality;
        ssao.customReflections = live.reflectionQuality;
    };
    services.applyToOwners = [](const OptionsLive& live) {
        PlatformServices_ApplySoundOptions(live);
        // Speed steps, inversions and the assist, lock-on and recentre switches steer the control.
        camera::UserControlSettings& control = camera::Control_UserSettings();
        for (int i = 0; i < 8; ++i) control.SpeedSteps[i] = std::min<uint8_t>(live.speedSteps[i], 10);
        control.InvertRotation = live.cameraInvertHor;
        control.InvertElevation = live.cameraInvertVer;
        control.AimAssist = live.aimAssist;
        control.CameraAssist = live.strafeAssist;
        control.LockOn = live.lockOnCamera;
        control.RecenterOnAttack = live.recenterOnAttack;
        camera::Behaviour_SetUserStrengths(live.swayStrength, live.cameraShake);
        Seam(S::kOptions_HudValues);
        // The subtitle box's speaker policy and sizes are the interface's.
        SubtitleSettings& subtitles = Subtitle_Settings();
        subtitles.speakerPolicy = live.subtitleSpeaker;
        subtitles.backgroundAlpha = live.subtitleBackground;
        subtitles.scale = live.subtitleScale;
    };
    services.readDisplay = &Display_ReadForStore;
    services.storeAtmosphereAsZero = &Store_UtilsQuery;
    return services;
}

} // namespace

void PlatformServices_ApplySoundOptions(const OptionsLive& live) {
    sound::wwise::SetGameRtpc(sound::wwise::eBus::kMusic, live.soundParams[0]);
    sound::wwise::SetGameRtpc(sound::wwise::eBus::kDialog, live.soundParams[1]);
    sound::wwise::SetGameRtpc(sound::wwise::eBus::kSFX, live.soundParams[2]);
    sound::wwise::SetPanningMode(live.headphoneMode);
}

const char* PlatformServices_VoiceFolder() {
    // A switched game reads its banks from the new language's folder.
    const char* name = sound::wwise::GetVoiceLanguageName();
    return name[0] != '\0' ? name : Language_GetSpeechName();
}

void PlatformServices_Install() {
    SaveData_SetServices(SeamServices());
    SaveGame_SetServices(SaveGameSeamServices());
    SaveServices_Install();
    // The first speech name starts the voice language; later changes of the speech id are the
    // voice switch's, read every frame.
    LanguageList_SetServices(
        {[](const char*) { sound::wwise::SetInitialVoiceLanguage(Language_GetSpeech()); },
         [] {
             Options_Live().subtitles = true;
             Subtitle_ApplyBootFlag();
         }});
    Store_SetRawInputClear([] { KeyEvents_Clear(); });
    sound::wwise::VoiceSwitchHooks voice;
    voice.requested = &Language_GetSpeech;
    sound::wwise::SetVoiceSwitchHooks(voice);
    wadSetVoiceLanguageFolderSource(&PlatformServices_VoiceFolder);
    Pads_SetServices(PadSeamServices());
    Options_SetServices(OptionsSeamServices());
    OptionsMenu_Register(); // the options menu's Lua functions, before any VM exists
    LuaGameOptionsInit();   // the game library's option and hardware functions
    WadAvailabilityCache_SetFrameSource(&Frame_Number);
    Package_SetPackageBuildSource(&Boot_IsPackage);
}
