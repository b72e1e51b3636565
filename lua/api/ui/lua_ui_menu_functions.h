// The UI module's menu-state functions, for the UI function table (lua_ui_functions.cpp).
#pragma once

struct lua_State;

#define WYRM_UI_MENU_FUNCTIONS(X)                                                                            \
    X(SetInMenu)                                                                                             \
    X(SetInUI)                                                                                               \
    X(SetInPauseMenu) X(SetInVendor) X(SetInScreen) X(GetInScreen) X(SetForcePauseMenuStreamingMode)         \
        X(GamePause) X(GameUnpause) X(GameOver) X(Idle) X(MasterFadeIn) X(FadeIn) X(MasterFadeOut)           \
            X(FadeOut) X(VideoLoad) X(VideoPlay) X(VideoUnload) X(ShowFakeDeathScreen) X(IsUpHandled)        \
                X(SetUpHandled) X(ClearUpHandled) X(IsUpHandlerShowing) X(SetUpHandlerShowing)               \
                    X(ClearUpHandlerShowing) X(GetOffScreenIndicatorsEnabled) X(GetFrameTime)                \
                        X(HDRRendering) X(Vanto4KRendering) X(IsPlatinum) X(GetEnabled) X(DebugPrintEnabled) \
                            X(DebugPrint) X(AlertOptionsClosed) X(AlertJournalOpened) X(AlertMapOpened)      \
                                X(HandleMPIconEvent) X(PlayMPIconAnim) X(SetMPIconText)                      \
                                    X(SetMPIconMaterialSwap) X(CineSkipLoadScreenOn)                         \
                                        X(CineSkipLoadScreenOff)

namespace lua_ui_menu {
#define WYRM_DECLARE(name) int name(lua_State* L);
WYRM_UI_MENU_FUNCTIONS(WYRM_DECLARE)
#undef WYRM_DECLARE
} // namespace lua_ui_menu
