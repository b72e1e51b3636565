#include "app/platform_services.h"

#include "app/key_events.h"
#include "app/seams.h"
#include "filesystem/resource_path.h"
#include "platform/language/language_list.h"
#include "platform/save/save_data.h"
#include "platform/store/store.h"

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
    services.rendererUp = [] {
        Seam(S::kDx_ResolutionState);
        return true;
    };
    services.resolutionChangePending = [] {
        Seam(S::kDx_ResolutionState);
        return false;
    };
    services.goBorderlessFullscreen = [] { Seam(S::kDisplay_BorderlessFullscreen); };
    services.postUiEvent = [](const char*) { Seam(S::kLuaUi_CallEvent); };
    return services;
}

} // namespace

void PlatformServices_Install() {
    SaveData_SetServices(SeamServices());
    LanguageList_SetServices(
        {[](const char*) { Seam(S::kVoiceOver_SetLanguage); }, [] { Seam(S::kSubtitles_SetOn); }});
    Store_SetRawInputClear([] { KeyEvents_Clear(); });
    wadSetVoiceLanguageFolderSource(&Language_GetSpeechName);
}
