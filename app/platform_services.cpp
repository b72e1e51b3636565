#include "app/platform_services.h"

#include "app/boot_packages.h"
#include "app/display.h"
#include "app/frame_state.h"
#include "app/game_flow_neighbours.h"
#include "app/input_replay.h"
#include "app/key_events.h"
#include "app/options_menu.h"
#include "app/seams.h"
#include "app/streaming/wad_stream.h"
#include "app/window.h"
#include "core/text/format.h"
#include "filesystem/resource_path.h"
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
#include "render/ren/ren_targets.h"
#include "resources/wad_context.h"
#include "resources/wad_package.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using S = eSeam;

// Each answers the neutral value: no save is written, no game runs, the player cannot be
// saved, the renderer is up with no resolution change pending.
SaveDataServices SeamServices() {
    SaveDataServices services{};
    services.writeFullSave = [](uint8_t, int32_t, int32_t) {
        Seam(S::kSaveGame_Writers);
        return 0;
    };
    services.buildSection2 = [] {
        Seam(S::kSaveGame_Writers);
        return 0;
    };
    services.writePlayerState = [] {
        Seam(S::kSaveGame_Writers);
        return 0;
    };
    services.deriveSequence = [] { Seam(S::kSaveGame_Writers); };
    services.setDescription = [] { Seam(S::kSaveGame_Writers); };
    services.setRequestValue = [](int32_t) { Seam(S::kSaveGame_Writers); };
    services.setLastCheckpointTime = [](float) { Seam(S::kSaveGame_Writers); };
    services.sections = [] {
        Seam(S::kSaveGame_Writers);
        return SaveSections{};
    };
    // A game runs from its level's start to a quit (and again once a restart is over); its
    // save state (3 once the start level is up) allows checkpoints.
    services.gameRunning = [] { return WadStream_LevelStarted(); };
    services.gameFlowState = [] { return FlowNeighbour_SaveState(); };
    services.playerDeadOrDying = [] {
        Seam(S::kPlayer_SaveConditions);
        return false;
    };
    services.playerSaveable = [] {
        Seam(S::kPlayer_SaveConditions);
        return false;
    };
    services.gameTime = [] {
        Seam(S::kEntityClock_Time);
        return 0.0f;
    };
    services.applyOptions = &Options_Apply;
    services.storeOptions = [] { Options_Store(); };
    services.rendererUp = [] { return Dx_Running(); };
    services.resolutionChangePending = [] { return !DxIsResolutionSettled(); };
    services.goBorderlessFullscreen = [] { Display_SetWindowMode(1); };
    services.postUiEvent = [](const char*) { Seam(S::kLuaUi_CallEvent); };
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
    services.photoModeActive = [] {
        Seam(S::kPhotoMode_IsActive);
        return false;
    };
    services.keyCapturePending = &IsKeyCapturePending;
    services.cinematicSkipScreenUp = [] {
        Seam(S::kCinematicSkipScreen);
        return false;
    };
    services.findNamedData = &FindPackageData;
    services.hudDisplaySetting = [] {
        Seam(S::kHud_DisplaySetting);
        return 0;
    };
    services.inUiCount = [] {
        Seam(S::kUi_OpenScreenCount);
        return 0;
    };
    services.uiContextAboveBase = [] {
        Seam(S::kUi_ContextAboveBase);
        return false;
    };
    services.inputReleased = [] { return Window_State().keyboardMouseActive == 0; };
    services.evadeActsAsInteract = [] {
        Seam(S::kPlayer_EvadeActsAsInteract);
        return false;
    };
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
        Hdr_Request(live.hdrWanted);
        Display_ApplyOptions(live);
        // The renderer's shadow sizes follow the preset (or the custom shadow quality).
        renTargetSettings& targets = renTargetSettingsRef();
        targets.qualityPreset = live.preset;
        targets.customShadowQuality = live.shadowQuality;
    };
    services.applyToOwners = [](const OptionsLive&) {
        Seam(S::kOptions_SoundValues);
        Seam(S::kOptions_CameraValues);
        Seam(S::kOptions_HudValues);
    };
    services.readDisplay = &Display_ReadForStore;
    services.storeAtmosphereAsZero = &Store_UtilsQuery;
    return services;
}

} // namespace

void PlatformServices_Install() {
    SaveData_SetServices(SeamServices());
    LanguageList_SetServices(
        {[](const char*) { Seam(S::kVoiceOver_SetLanguage); }, [] { Options_Live().subtitles = true; }});
    Store_SetRawInputClear([] { KeyEvents_Clear(); });
    wadSetVoiceLanguageFolderSource(&Language_GetSpeechName);
    Pads_SetServices(PadSeamServices());
    Options_SetServices(OptionsSeamServices());
    OptionsMenu_Register(); // the options menu's Lua functions, before any VM exists
}
