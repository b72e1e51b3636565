// The UI module's functions defined outside lua_ui_functions.cpp (menu state, MP icons, save
// slots), for its function table.
#pragma once

// Holds one list of function names as a macro and expands it inside lua_ui_menu, giving each name
// the lua_CFunction shape: an int result and a lua_State argument. Code that includes the header
// can expand the same list with its own macro, for instance to fill a function table, so
// declarations and table rows come from one set of names.
struct lua_State;

// clang-format off
#define WYRM_UI_MENU_FUNCTIONS(X) \
    X(SetInMenu) \
    X(SetInUI) \
    X(SetInPauseMenu) \
    X(SetInVendor) \
    X(SetInScreen) \
    X(GetInScreen) \
    X(SetForcePauseMenuStreamingMode) \
    X(GamePause) \
    X(GameUnpause) \
    X(GameOver) \
    X(Idle) \
    X(MasterFadeIn) \
    X(FadeIn) \
    X(MasterFadeOut) \
    X(FadeOut) \
    X(VideoLoad) \
    X(VideoPlay) \
    X(VideoUnload) \
    X(ShowFakeDeathScreen) \
    X(IsUpHandled) \
    X(SetUpHandled) \
    X(ClearUpHandled) \
    X(IsUpHandlerShowing) \
    X(SetUpHandlerShowing) \
    X(ClearUpHandlerShowing) \
    X(GetOffScreenIndicatorsEnabled) \
    X(GetFrameTime) \
    X(HDRRendering) \
    X(Vanto4KRendering) \
    X(IsPlatinum) \
    X(GetEnabled) \
    X(DebugPrintEnabled) \
    X(DebugPrint) \
    X(AlertOptionsClosed) \
    X(AlertJournalOpened) \
    X(AlertMapOpened) \
    X(HandleMPIconEvent) \
    X(PlayMPIconAnim) \
    X(SetMPIconText) \
    X(SetMPIconMaterialSwap) \
    X(CineSkipLoadScreenOn) \
    X(CineSkipLoadScreenOff) \
    X(GetSlotTitle) \
    X(GetSlotPlayTime) \
    X(GetSlotDifficulty) \
    X(GetSlotSaveTime) \
    X(GetSlotDrellowDownloadProgress) \
    X(IsSlotDrellowDownloaded) \
    X(IsSlotValid) \
    X(IsAutoSaveSlot) \
    X(GetSaveGames) \
    X(GetSaveGameInfo) \
    X(GetFreeManualSlot) \
    X(SetCurrentSlot) \
    X(GetCurrentSlot) \
    X(SaveGame) \
    X(LoadSaveGame) \
    X(StartGame) \
    X(EnableAutoSave) \
    X(MakeManualSaveGame) \
    X(CopySaveGameToManualSave) \
    X(SavePrefs) \
    X(UserPrefsFound) \
    X(SaveProfile) \
    X(SoftSavePlayerState) \
    X(GetNewGamePlusAvailable) \
    X(UpdateNewGamePlusAvailable) \
    X(ResetIntoNewGamePlus)
// clang-format on

namespace lua_ui_menu {
// The semicolon belongs to the macro because the list puts no separator between entries:
// X(GamePause) becomes int GamePause(lua_State* L); here.
#define WYRM_DECLARE(name) int name(lua_State* L);
// A name added to the list is declared here at once, but it still needs a definition in this
// namespace before code that takes its address will link.
WYRM_UI_MENU_FUNCTIONS(WYRM_DECLARE)
#undef WYRM_DECLARE
} // namespace lua_ui_menu
