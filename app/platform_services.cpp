#include "app/platform_services.h"

#include "app/boot_packages.h"
#include "app/input_replay.h"
#include "app/key_events.h"
#include "app/seams.h"
#include "app/window.h"
#include "filesystem/resource_path.h"
#include "platform/input/pad_list.h"
#include "platform/input/replay_pad.h"
#include "platform/language/language_list.h"
#include "platform/save/save_data.h"
#include "platform/store/store.h"
#include "render/dx11/dx_frame.h"
#include "resources/wad_context.h"
#include "resources/wad_package.h"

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
    services.gameRunning = [] {
        Seam(S::kGameFlow_SaveFlags);
        return false;
    };
    services.gameFlowState = [] {
        Seam(S::kGameFlow_SaveFlags);
        return 0;
    };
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
    services.applyOptions = [] { Seam(S::kOptions_ApplyStore); };
    services.storeOptions = [] { Seam(S::kOptions_ApplyStore); };
    services.rendererUp = [] { return Dx_Running(); };
    services.resolutionChangePending = [] {
        Seam(S::kDx_ResolutionState);
        return false;
    };
    services.goBorderlessFullscreen = [] { Seam(S::kDisplay_BorderlessFullscreen); };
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

// The back ends not built yet answer "not on this host"; the replay's pad lines stand in for
// the XInput pads.
PadServices PadSeamServices() {
    PadServices services{};
    services.makeXInputPad = []() -> HwPad* {
        if (InputReplay_HasPadLines()) return new ReplayPad();
        Seam(S::kPads_XInputPad);
        return nullptr;
    };
    services.makePlatformPad = []() -> HwPad* {
        Seam(S::kPads_PlatformPad);
        return nullptr;
    };
    services.makeKeyboardMousePad = []() -> HwPad* {
        Seam(S::kPads_KeyboardMousePad);
        return nullptr;
    };
    services.applicationActive = [] { return Window_State().windowFocused != 0; };
    services.openScreenCount = [] {
        Seam(S::kUi_OpenScreenCount);
        return 0;
    };
    services.photoModeActive = [] {
        Seam(S::kPhotoMode_IsActive);
        return false;
    };
    services.keyCapturePending = [] {
        Seam(S::kPads_KeyboardMousePad);
        return false;
    };
    services.cinematicSkipScreenUp = [] {
        Seam(S::kCinematicSkipScreen);
        return false;
    };
    services.findNamedData = &FindPackageData;
    return services;
}

} // namespace

void PlatformServices_Install() {
    SaveData_SetServices(SeamServices());
    LanguageList_SetServices(
        {[](const char*) { Seam(S::kVoiceOver_SetLanguage); }, [] { Seam(S::kSubtitles_SetOn); }});
    Store_SetRawInputClear([] { KeyEvents_Clear(); });
    wadSetVoiceLanguageFolderSource(&Language_GetSpeechName);
    Pads_SetServices(PadSeamServices());
}
