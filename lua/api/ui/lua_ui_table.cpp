// The "UI" library's table: every name the interface scripts may call, each with its function.
// A name whose body is not written yet gets one stub that answers nil, so every lookup finds a
// callable row; "EnumerateScripterDefinedEventName" never had a body and answers nil too. Also
// the accessibility scaling pair, which reads and writes the options' live value.
#include "lua/api/ui/lua_ui.h"

#include "core/system/assert.h"
#include "core/text/string_hash.h"
#include "lua/lua_api.h"
#include "platform/options/options_record.h"

#include <cstring>
#include <iterator>

namespace {

// In the order the library lists them; the attach sorts a copy by hash.
constexpr const char* kNames[] = {
    "FindGO", "SetUpHandled", "ClearUpHandled", "IsUpHandled", "SetUpHandlerShowing", "ClearUpHandlerShowing",
    "IsUpHandlerShowing", "HandleMPIconEvent", "PlayMPIconAnim", "SetMPIconText", "SetMPIconMaterialSwap",
    "CineSkipLoadScreenOn", "CineSkipLoadScreenOff", "AlphaFade", "Anim", "AnimNoShow", "AnimSync", "AnimTime",
    "DebugPrint", "DebugPrintEnabled", "Desaturation", "EnumerateScripterDefinedEventName", "MasterFadeOut",
    "MasterFadeIn", "FadeOut", "FadeIn", "ForceHighMips", "GameOver", "GamePause", "GameUnpause", "GetEnabled",
    "GetEventArgBool", "GetEventArgFloat", "GetEventArgInt", "GetEventArgLargeInteger", "GetEventArgString",
    "GetEventArgStringHash", "GetEventSenderGameObject", "GetOffScreenIndicatorsEnabled", "GetGOLocalPosition",
    "GetInScreen", "FindCreatureByGOName", "ForceMove", "HideObjs", "Idle", "LevelWads", "LoadCheck", "VideoLoad",
    "VideoPlay", "VideoUnload", "AreWadsAvailable", "IsDrellowDownloaded", "GetDrellowDownloadProgress",
    "PadClear", "PadEvents", "PadRepeat", "Parent", "PopCamera", "PushCamera", "RegisterForEvents",
    "RegisterGOForMapCollision", "SetGOScale", "SetGOLocalPosition", "SendEvent", "SetInScreen",
    "SetInPauseMenu", "SetInUI", "SetInMenu", "SetForcePauseMenuStreamingMode", "ShowObjs", "ShowObjsRecursive",
    "LoadSaveGame", "SaveGame", "SavePrefs", "EnableAutoSave", "GetCurrentSlot", "SetCurrentSlot", "StartGame",
    "GetFreeManualSlot", "MakeManualSaveGame", "GetSaveGames", "GetSaveGameInfo", "IsAutoSaveSlot",
    "IsSlotValid", "IsSlotDrellowDownloaded", "GetSlotDrellowDownloadProgress", "GetSlotSaveTime",
    "GetSlotDifficulty", "GetSlotPlayTime", "GetSlotTitle", "SaveProfile", "CopySaveGameToManualSave",
    "SetCamera", "SetGOScreenEdge", "SetGOScreenEdgeVertical", "SetGOScreenRight", "SetGOScreenLeft",
    "SetGOScreenspacePos", "SetGOTransform", "SetGOTransformCameraSpace", "SetGOTransformInterpolated",
    "TextObject", "SetText", "SetTextStyle", "SetTextScroll", "SetTextIsClickable", "SetTextIsDialog",
    "SetTextIsUIMacro", "ScissorRect", "GetTextExtent", "GetTextLineCount", "GetQuad", "GetOverrideQuad",
    "SetOverrideQuad", "GetMeshQuad", "SetMeshQuad", "Unparent", "UserPrefsFound", "GetPlayerCounter",
    "WorldUIRender", "GetLAMSMsg", "GetBestiaryEntry", "GetBestiaryList", "BestiaryCompare", "GetSubtitles",
    "SetSubtitles", "Vanto4KRendering", "HDRRendering", "GetFrameTime", "IsPlatinum", "ShowFakeDeathScreen",
    "CountNewLines", "FindTagsAndCountNewLines", "GetKarsundCredits", "GetTeamCredits", "GetTextLanguage",
    "SetTextLanguage", "AvailableTextLanguages", "GetSpeechLanguage", "SetSpeechLanguage",
    "IsSpeechLanguageSwitchComplete", "AvailableSpeechLanguages", "SetSpeechLanguageDrellowRequired",
    "IsSpeechLanguageDrellowDownloading", "IsSpeechLanguageDrellowDownloaded", "IsSpeechLanguageDrellowRequired",
    "GetSpeechLanguageDrellowDownloadProgress", "SetUIGORenderLayer", "HasNotification", "HasNotificationOfType",
    "ClearNotification", "ClearNotificationsOfType", "AlertMapOpened", "AlertJournalOpened",
    "AlertOptionsClosed", "GetUserSwayStrength", "SetUserSwayStrength", "GetUserSwayStrengthMin",
    "GetUserSwayStrengthMax", "GetUserSwayStrengthDelta", "GetUserShakeStrength", "SetUserShakeStrength",
    "GetUserShakeStrengthMin", "GetUserShakeStrengthMax", "GetUserShakeStrengthDelta", "GetUserMotionBlur",
    "SetUserMotionBlur", "GetUserMotionBlurMin", "GetUserMotionBlurMax", "GetUserMotionBlurDelta",
    "GetUserCameraSpeedHorizontalCamera", "GetUserCameraSpeedVerticalCamera",
    "GetUserCameraMouseSpeedHorizontalCamera", "GetUserCameraMouseSpeedVerticalCamera",
    "GetUserCameraSpeedHorizontalAiming", "GetUserCameraSpeedVerticalAiming",
    "GetUserCameraSpeedHorizontalMouseAiming", "GetUserCameraSpeedVerticalMouseAiming",
    "SetUserCameraSpeedHorizontalCamera", "SetUserCameraSpeedVerticalCamera",
    "SetUserCameraMouseSpeedHorizontalCamera", "SetUserCameraMouseSpeedVerticalCamera",
    "SetUserCameraSpeedHorizontalAiming", "SetUserCameraSpeedVerticalAiming",
    "SetUserCameraSpeedHorizontalMouseAiming", "SetUserCameraSpeedVerticalMouseAiming", "GetUserCameraSpeedMin",
    "GetUserCameraSpeedMax", "GetUserCameraSpeedDelta", "GetUserCameraElevationInvert",
    "SetUserCameraElevationInvert", "GetUserCameraRotationInvert", "SetUserCameraRotationInvert",
    "GetUserAimingSnap", "SetUserAimingSnap", "GetUserAttackRecenter", "SetUserAttackRecenter",
    "GetUserAimingFrictionStrength", "SetUserAimingFrictionStrength", "GetUserAimingStrafeAssistStrength",
    "SetUserAimingStrafeAssistStrength", "GetUserCombatStrafeAssistStrength", "SetUserCombatStrafeAssistStrength",
    "GetUserAimAssist", "SetUserAimAssist", "GetUserLockOn", "SetUserLockOn", "GetUserPauseOnFocusLoss",
    "SetUserPauseOnFocusLoss", "GetSoundInBackground", "SetSoundInBackground", "GetAllowDataCollection",
    "SetAllowDataCollection", "GetUserStrafeAssist", "SetUserStrafeAssist", "GetUserRumbleStrength",
    "SetUserRumbleStrength", "GetUserRumbleStrengthMin", "GetUserRumbleStrengthMax", "GetUserRumbleStrengthDelta",
    "GetUserHUDDisplaySetting", "SetUserHUDDisplaySetting", "GetUserCompassSetting", "SetUserCompassSetting",
    "GetUserEnemyHealthBarSetting", "SetUserEnemyHealthBarSetting", "GetUserOffscreenIndicatorSetting",
    "SetUserOffscreenIndicatorSetting", "GetUserCombatHUDSetting", "SetUserCombatHUDSetting",
    "GetUserGameplayNotificationsSetting", "SetUserGameplayNotificationsSetting", "GetUserBossHealthBarSetting",
    "SetUserBossHealthBarSetting", "GetPhotoModeFromTouchpad", "SetPhotoModeFromTouchpad", "GetWideHUD",
    "SetWideHUD", "GetSubtitleBGAlpha", "SetSubtitleBGAlpha", "GetSubtitleSpeakerPolicy",
    "SetSubtitleSpeakerPolicy", "GetUserSuppressDesignerMessages", "SetUserSuppressDesignerMessages",
    "SoftSavePlayerState", "SendMapCursorArrivedAtTargetEvent_CHECKFEATURE", "SetInVendor", "SetLutIndex",
    "SetLutWeight", "GetAccessibilityScaling", "SetAccessibilityScaling", "GetSubtitleScale", "SetSubtitleScale",
    "GetMaxSubtitleScale", "SetMaxSubtitleScale", "ResetIntoNewGamePlus", "UpdateNewGamePlusAvailable",
    "GetNewGamePlusAvailable", "SetCineSkipEnabled", "GetCineSkipEnabled", "SetIsClickable", "ClearIsClickable",
};
// LuaUiTable_Name and LuaUiTable_Build index this array by the constant, and the caller's table is
// sized from it, so adding or removing a name means changing the constant as well.
static_assert(std::size(kNames) == kLuaUiFunctionCount);

// Pairs served by one function: the second takes the first's.
constexpr const char* kShared[][2] = {
    {"GetUserSwayStrengthMin", "GetUserShakeStrengthMin"},
    {"GetUserSwayStrengthMax", "GetUserShakeStrengthMax"},
    {"GetUserSwayStrengthDelta", "GetUserShakeStrengthDelta"},
    {"SoftSavePlayerState", "SendMapCursorArrivedAtTargetEvent_CHECKFEATURE"},
};

int AnswerNil(lua_State* L) {
    // Pushes an explicit nil and reports one result, so a script that passes the call straight on
    // as an argument still passes one value instead of none.
    lua_pushnil(L);
    return 1;
}

// Scripts give the value wanted at scaling 0 and at scaling 1; the second is checked first.
int GetAccessibilityScaling(lua_State* L) {
    // The live value is read at each call, so a change made through SetAccessibilityScaling shows
    // in the next one.
    const float scaling = Options_Live().accessibilityScaling;
    // With no arguments the script gets the raw scaling. A single argument does not fall back to
    // this: it raises an error, because the second is then missing.
    if (lua_gettop(L) == 0) {
        lua_pushnumber(L, scaling);
        return 1;
    }
    const float b = static_cast<float>(luaL_checknumber(L, 2));
    const float a = static_cast<float>(luaL_checknumber(L, 1));
    // Linear blend between the two values: with 10 and 20, a scaling of 0 gives 10, 0.5 gives 15
    // and 1 gives 20. The scaling is not clamped here, so 1.5 would give 25.
    lua_pushnumber(L, a + (b - a) * scaling);
    return 1;
}

// Kept as given: the options clamp it to 0..1 only where they save it as a byte.
int SetAccessibilityScaling(lua_State* L) {
    // An argument that is no number raises before the assignment, so the old value stays in place.
    Options_Live().accessibilityScaling = static_cast<float>(luaL_checknumber(L, 1));
    return 0;
}

LuaClassFunction Find(const LuaClassFunctionEntry* rows, int32_t count, const char* name) {
    // The first row with the name wins, and rows without a name are passed over. Null comes back
    // both for a name that is not there and for a row that has no function, and LuaUiTable_Build
    // treats the two alike by using the stub.
    for (int32_t i = 0; i < count; ++i)
        if (rows[i].name != nullptr && std::strcmp(rows[i].name, name) == 0) return rows[i].function;
    return nullptr;
}

} // namespace

const char* LuaUiTable_Name(int32_t index) {
    // Names come back in list order, not in hash order. Any index outside the list gives null, so
    // a caller can count up from 0 until it gets null.
    return index >= 0 && index < kLuaUiFunctionCount ? kNames[index] : nullptr;
}

bool LuaUiTable_IsServed(LuaClassFunction function) {
    // Tells the stub apart by its address. AnswerNil gives scripts the same nil but has another
    // address, so "EnumerateScripterDefinedEventName" counts as served while a name still waiting
    // for its body does not.
    return function != nullptr && function != &LuaUi_NotYetServed;
}

int LuaUi_NotYetServed(lua_State* L) {
    // Kept as a function of its own, not as another use of AnswerNil, because LuaUiTable_IsServed
    // compares against its address.
    return AnswerNil(L);
}

void LuaUiTable_Build(const LuaClassFunctionEntry* bodies, int32_t bodyCount,
                      LuaClassFunctionEntry (&table)[kLuaUiFunctionCount + 1]) {
    // First pass: one row for each listed name, in list order and unsorted. The passes after it
    // search `table` by name, so all of it has to be filled before they run.
    for (int32_t i = 0; i < kLuaUiFunctionCount; ++i) {
        const char* name = kNames[i];
        LuaClassFunction function = Find(bodies, bodyCount, name);
        // These three assignments come after the lookup, so they win over a row in `bodies` with
        // the same name.
        if (std::strcmp(name, "GetAccessibilityScaling") == 0) function = &GetAccessibilityScaling;
        if (std::strcmp(name, "SetAccessibilityScaling") == 0) function = &SetAccessibilityScaling;
        if (std::strcmp(name, "EnumerateScripterDefinedEventName") == 0) function = &AnswerNil;
        // The row's name points into kNames and not into `bodies`, so the finished table does not
        // depend on the caller's name strings.
        table[i] = {StringHash64(name), name, function != nullptr ? function : &LuaUi_NotYetServed};
    }
    // The first pass walks the library's names, so a body under an unknown or misspelt name would
    // be left out without a sign. This pass looks at the names from the other side and asserts on
    // such a row.
    for (int32_t i = 0; i < bodyCount; ++i) {
        bool listed = false;
        for (const char* name : kNames) listed = listed || std::strcmp(name, bodies[i].name) == 0;
        TB_ASSERT(listed, "UI: \"%s\" is no function of the library", bodies[i].name);
    }
    // Runs after the first pass because it copies the function already chosen. A body for
    // "GetUserSwayStrengthMin" thus serves "GetUserShakeStrengthMin" too, replacing whatever that
    // row held; if the first name has only the stub, the second ends up with the stub as well.
    for (const auto& pair : kShared) {
        // Stays null if the pair's first name is not in kNames, and the second row would then lose
        // its function. Both names of a new pair must therefore be listed.
        LuaClassFunction first = nullptr;
        for (int32_t i = 0; i < kLuaUiFunctionCount; ++i)
            if (std::strcmp(table[i].name, pair[0]) == 0) first = table[i].function;
        for (int32_t i = 0; i < kLuaUiFunctionCount; ++i)
            if (std::strcmp(table[i].name, pair[1]) == 0) table[i].function = first;
    }
    // The extra element closes the table: a reader can stop at the null name without knowing the
    // count.
    table[kLuaUiFunctionCount] = {0, nullptr, nullptr};
}
