// The options menus' getters and setters (UI.GetUserAimAssist, UI.SetUserAimAssist ...): one row
// per option naming its storage kind and its value; the kind decides how the Lua argument is
// read and the value pushed. The values are the options record's live ones (the record saves
// them) or, for those it has no place for, LuaUI_Options(). A setter only stores (and, for a
// few, tells the owners); nothing is written until the options record is saved.
#include "lua/api/ui/lua_ui.h"

#include "core/text/string_hash.h"
#include "framework/script/lua_class_desc.h"
#include "lua/api/lua_api_args.h"
#include "lua/lua_api.h"
#include "platform/options/options_record.h"
#include "platform/save/save_data.h"
#include "platform/telemetry/telemetry.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace {

enum class Kind : uint8_t {
    kFlag,       // Lua truth in, a boolean out
    kByte,       // an integer kept in 8 bits, unsigned
    kSignedByte, // the same, read back signed
    kInteger,    // a number truncated toward zero into 32 bits
    kReal,       // a number kept as it is
    kTenths,     // the menu's 0-10 as 0-1: argument x 0.1 in, stored x 10 out
    kRange,      // a range getter: a fixed number
};

struct OptionRow {
    const char* getter; // null: none
    const char* setter; // null: none
    Kind kind;
    double (*read)();
    void (*write)(double value);
    double range = 0.0; // kRange's answer
    bool roundGetter = false;
};

constexpr int32_t kUiEvtTelemetryOptInDone = 10135; // EVT_TELEMETRY_OPT_IN_DONE
constexpr int32_t kUiEvtUpdateWindowSize = 10145;   // EVT_UPDATE_WINDOW_SIZE

constinit LuaUiOptions g_options{};

// The setters hand over values already in range of their kind (a byte, a 32-bit integer);
// an integer goes through int64 so that 300 kept in a byte wraps as the byte does.
template <typename T> void Store(T& to, double v) {
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>)
        to = static_cast<T>(static_cast<int64_t>(v));
    else
        to = static_cast<T>(v);
}

#define WYRM_LIVE(field)                                                                                     \
    [] { return static_cast<double>(Options_Live().field); }, [](double v) { Store(Options_Live().field, v); }
#define WYRM_OWN(field)                                                                                      \
    [] { return static_cast<double>(g_options.field); }, [](double v) { Store(g_options.field, v); }

// The menu's clamp for the camera blender's shake and sway scales.
double Clamp01(double v) {
    return v > 0.0 ? (v < 1.0 ? v : 1.0) : 0.0;
}

void SetDataCollection(double v) {
    OptionsLive& live = Options_Live();
    live.dataCollectionAllowed = v != 0.0;
    live.dataCollectionAnswered = true;
    SaveData_RequestOptionsSave();
    UI_PostEvent(kUiEvtTelemetryOptInDone, 1);
    // The client sends only while collection is allowed.
    Telemetry_Flush();
}

void SetWideHud(double v) {
    Options_Live().wideHud = v != 0.0;
    UI_PostEvent(kUiEvtUpdateWindowSize);
}

// The game flow keeps copies of these two (its focus pause and background mute read them).
void TellBackgroundOptions() {
    if (const auto changed = LuaUiServicesInstalled().backgroundOptionsChanged)
        changed(Options_Live().pauseOnFocusLoss, Options_Live().soundInBackground);
}

void SetLutWeight(double v) {
    g_options.lutWeight = static_cast<float>(v);
    g_options.lutWeightClamped = static_cast<float>(Clamp01(v));
}

// clang-format off
constexpr OptionRow kRows[] = {
    // Flags.
    {"GetUserAimAssist", "SetUserAimAssist", Kind::kFlag, WYRM_LIVE(aimAssist)},
    {"GetUserLockOn", "SetUserLockOn", Kind::kFlag, WYRM_LIVE(lockOnCamera)},
    {"GetUserStrafeAssist", "SetUserStrafeAssist", Kind::kFlag, WYRM_LIVE(strafeAssist)},
    {"GetUserAttackRecenter", "SetUserAttackRecenter", Kind::kFlag, WYRM_LIVE(recenterOnAttack)},
    {"GetUserAimingSnap", "SetUserAimingSnap", Kind::kFlag, WYRM_OWN(aimingSnap)},
    {"GetUserCameraRotationInvert", "SetUserCameraRotationInvert", Kind::kFlag, WYRM_LIVE(cameraInvertHor)},
    {"GetUserCameraElevationInvert", "SetUserCameraElevationInvert", Kind::kFlag, WYRM_LIVE(cameraInvertVer)},
    {"GetUserPauseOnFocusLoss", "SetUserPauseOnFocusLoss", Kind::kFlag,
     [] { return static_cast<double>(Options_Live().pauseOnFocusLoss); },
     [](double v) {
         Options_Live().pauseOnFocusLoss = v != 0.0;
         TellBackgroundOptions();
     }},
    // The live value is the positive sense (sound plays in the background); the record and
    // the game flow keep the inversion.
    {"GetSoundInBackground", "SetSoundInBackground", Kind::kFlag,
     [] { return static_cast<double>(Options_Live().soundInBackground); },
     [](double v) {
         Options_Live().soundInBackground = v != 0.0;
         TellBackgroundOptions();
     }},
    {"GetAllowDataCollection", "SetAllowDataCollection", Kind::kFlag,
     [] { return static_cast<double>(Options_Live().dataCollectionAllowed); }, &SetDataCollection},
    {"GetUserSuppressDesignerMessages", "SetUserSuppressDesignerMessages", Kind::kFlag,
     WYRM_OWN(suppressDesignerMessages)},
    {"GetWideHUD", "SetWideHUD", Kind::kFlag, [] { return static_cast<double>(Options_Live().wideHud); },
     &SetWideHud},
    {"GetPhotoModeFromTouchpad", "SetPhotoModeFromTouchpad", Kind::kFlag, WYRM_OWN(photoModeFromTouchpad)},
    {"GetUserGameplayNotificationsSetting", "SetUserGameplayNotificationsSetting", Kind::kFlag,
     WYRM_LIVE(hudGameplayNotif)},
    {"GetSubtitles", "SetSubtitles", Kind::kFlag, WYRM_LIVE(subtitles)},
    {"GetCineSkipEnabled", "SetCineSkipEnabled", Kind::kFlag, WYRM_LIVE(cineSkip)},
    // Byte settings: the live HUD codes are compass, enemy health, off-screen, combat, boss.
    {"GetUserBossHealthBarSetting", "SetUserBossHealthBarSetting", Kind::kByte, WYRM_LIVE(hudCodes[4])},
    {"GetUserCombatHUDSetting", "SetUserCombatHUDSetting", Kind::kByte, WYRM_LIVE(hudCodes[3])},
    {"GetUserOffscreenIndicatorSetting", "SetUserOffscreenIndicatorSetting", Kind::kByte, WYRM_LIVE(hudCodes[2])},
    {"GetUserEnemyHealthBarSetting", "SetUserEnemyHealthBarSetting", Kind::kByte, WYRM_LIVE(hudCodes[1])},
    {"GetUserCompassSetting", "SetUserCompassSetting", Kind::kByte, WYRM_LIVE(hudCodes[0])},
    {"GetSubtitleSpeakerPolicy", "SetSubtitleSpeakerPolicy", Kind::kSignedByte, WYRM_LIVE(subtitleSpeaker)},
    // Integer settings: the live HUD mode and speed steps are bytes (the record keeps 2 and 4
    // bits of them). Speed steps: camera, camera mouse, aim, mouse aim; horizontal, vertical.
    {"GetUserHUDDisplaySetting", "SetUserHUDDisplaySetting", Kind::kInteger, WYRM_LIVE(hudMode)},
    {"GetUserCameraSpeedHorizontalCamera", "SetUserCameraSpeedHorizontalCamera", Kind::kInteger,
     WYRM_LIVE(speedSteps[0])},
    {"GetUserCameraMouseSpeedHorizontalCamera", "SetUserCameraMouseSpeedHorizontalCamera", Kind::kInteger,
     WYRM_LIVE(speedSteps[1])},
    {"GetUserCameraSpeedHorizontalAiming", "SetUserCameraSpeedHorizontalAiming", Kind::kInteger,
     WYRM_LIVE(speedSteps[2])},
    {"GetUserCameraSpeedHorizontalMouseAiming", "SetUserCameraSpeedHorizontalMouseAiming", Kind::kInteger,
     WYRM_LIVE(speedSteps[3])},
    {"GetUserCameraSpeedVerticalCamera", "SetUserCameraSpeedVerticalCamera", Kind::kInteger,
     WYRM_LIVE(speedSteps[4])},
    {"GetUserCameraMouseSpeedVerticalCamera", "SetUserCameraMouseSpeedVerticalCamera", Kind::kInteger,
     WYRM_LIVE(speedSteps[5])},
    {"GetUserCameraSpeedVerticalAiming", "SetUserCameraSpeedVerticalAiming", Kind::kInteger,
     WYRM_LIVE(speedSteps[6])},
    {"GetUserCameraSpeedVerticalMouseAiming", "SetUserCameraSpeedVerticalMouseAiming", Kind::kInteger,
     WYRM_LIVE(speedSteps[7])},
    {"GetUserCameraSpeedMin", nullptr, Kind::kRange, nullptr, nullptr, 0.0},
    {"GetUserCameraSpeedMax", nullptr, Kind::kRange, nullptr, nullptr, 10.0},
    {"GetUserCameraSpeedDelta", nullptr, Kind::kRange, nullptr, nullptr, 1.0},
    // Real settings.
    {"GetUserCombatStrafeAssistStrength", "SetUserCombatStrafeAssistStrength", Kind::kReal,
     WYRM_OWN(combatStrafeAssistStrength)},
    {"GetUserAimingStrafeAssistStrength", "SetUserAimingStrafeAssistStrength", Kind::kReal,
     WYRM_OWN(aimingStrafeAssistStrength)},
    {"GetUserAimingFrictionStrength", "SetUserAimingFrictionStrength", Kind::kReal,
     WYRM_OWN(aimingFrictionStrength)},
    {"GetSubtitleScale", "SetSubtitleScale", Kind::kReal, WYRM_LIVE(subtitleScale)},
    {"GetMaxSubtitleScale", "SetMaxSubtitleScale", Kind::kReal, WYRM_OWN(maxSubtitleScale)},
    {"GetSubtitleBGAlpha", "SetSubtitleBGAlpha", Kind::kReal, WYRM_LIVE(subtitleBackground)},
    {nullptr, "SetLutIndex", Kind::kInteger, WYRM_OWN(lutIndex)},
    {nullptr, "SetLutWeight", Kind::kReal, [] { return static_cast<double>(g_options.lutWeight); },
     &SetLutWeight},
    // Tenths settings, each with its range getters.
    {"GetUserRumbleStrength", "SetUserRumbleStrength", Kind::kTenths, WYRM_LIVE(vibration), 0.0, true},
    {"GetUserMotionBlur", "SetUserMotionBlur", Kind::kTenths, WYRM_LIVE(motionBlur)},
    // The camera blender's shake and sway scales, clamped to [0, 1].
    {"GetUserShakeStrength", "SetUserShakeStrength", Kind::kTenths,
     [] { return static_cast<double>(Options_Live().cameraShake); },
     [](double v) { Options_Live().cameraShake = static_cast<float>(Clamp01(v)); }},
    {"GetUserSwayStrength", "SetUserSwayStrength", Kind::kTenths,
     [] { return static_cast<double>(Options_Live().swayStrength); },
     [](double v) { Options_Live().swayStrength = static_cast<float>(Clamp01(v)); }},
    {"GetUserRumbleStrengthMin", nullptr, Kind::kRange, nullptr, nullptr, 0.0},
    {"GetUserRumbleStrengthMax", nullptr, Kind::kRange, nullptr, nullptr, 10.0},
    {"GetUserRumbleStrengthDelta", nullptr, Kind::kRange, nullptr, nullptr, 1.0},
    {"GetUserMotionBlurMin", nullptr, Kind::kRange, nullptr, nullptr, 0.0},
    {"GetUserMotionBlurMax", nullptr, Kind::kRange, nullptr, nullptr, 10.0},
    {"GetUserMotionBlurDelta", nullptr, Kind::kRange, nullptr, nullptr, 1.0},
    {"GetUserShakeStrengthMin", nullptr, Kind::kRange, nullptr, nullptr, 0.0},
    {"GetUserShakeStrengthMax", nullptr, Kind::kRange, nullptr, nullptr, 10.0},
    {"GetUserShakeStrengthDelta", nullptr, Kind::kRange, nullptr, nullptr, 1.0},
    {"GetUserSwayStrengthMin", nullptr, Kind::kRange, nullptr, nullptr, 0.0},
    {"GetUserSwayStrengthMax", nullptr, Kind::kRange, nullptr, nullptr, 10.0},
    {"GetUserSwayStrengthDelta", nullptr, Kind::kRange, nullptr, nullptr, 1.0},
};
// clang-format on
#undef WYRM_LIVE
#undef WYRM_OWN

constexpr size_t kRowCount = sizeof kRows / sizeof kRows[0];

template <size_t I> int Getter(lua_State* L) {
    const OptionRow& row = kRows[I];
    switch (row.kind) {
    case Kind::kFlag:
        lua_pushboolean(L, row.read() != 0.0);
        break;
    case Kind::kSignedByte:
        lua_pushnumber(L, static_cast<int8_t>(static_cast<uint8_t>(row.read())));
        break;
    case Kind::kTenths: {
        const double shown = row.read() * 10.0;
        lua_pushnumber(L, row.roundGetter ? std::round(shown) : shown);
        break;
    }
    case Kind::kRange:
        lua_pushnumber(L, row.range);
        break;
    default:
        lua_pushnumber(L, row.read());
        break;
    }
    return 1;
}

template <size_t I> int Setter(lua_State* L) {
    const OptionRow& row = kRows[I];
    switch (row.kind) {
    case Kind::kFlag:
        row.write(lua_toboolean(L, 1) != 0 ? 1.0 : 0.0);
        break;
    case Kind::kByte:
    case Kind::kSignedByte:
        row.write(static_cast<uint8_t>(LuaCheckInt64(L, 1)));
        break;
    case Kind::kInteger:
        row.write(LuaCheckInt32(L, 1));
        break;
    case Kind::kReal:
        row.write(static_cast<float>(luaL_checknumber(L, 1)));
        break;
    case Kind::kTenths:
        row.write(static_cast<float>(luaL_checknumber(L, 1)) * 0.1f);
        break;
    case Kind::kRange:
        break;
    }
    return 0;
}

constexpr size_t CountFunctions() {
    size_t n = 0;
    for (const OptionRow& row : kRows) n += (row.getter != nullptr) + (row.setter != nullptr);
    return n;
}
constexpr size_t kFunctionCount = CountFunctions();

template <size_t... I>
constexpr std::array<LuaClassFunctionEntry, kFunctionCount + 1> MakeEntries(std::index_sequence<I...>) {
    std::array<LuaClassFunctionEntry, kFunctionCount + 1> entries{};
    size_t n = 0;
    const auto add = [&](const char* name, LuaClassFunction function) {
        if (name != nullptr) entries[n++] = {StringHash64(name), name, function};
    };
    (add(kRows[I].getter, &Getter<I>), ...);
    (add(kRows[I].setter, &Setter<I>), ...);
    entries[n] = {0, nullptr, nullptr};
    return entries;
}
constinit const std::array<LuaClassFunctionEntry, kFunctionCount + 1> kEntries =
    MakeEntries(std::make_index_sequence<kRowCount>{});

} // namespace

LuaUiOptions& LuaUI_Options() {
    return g_options;
}

const LuaClassFunctionEntry* LuaUiOptions_Rows(int32_t* count) {
    if (count != nullptr) *count = static_cast<int32_t>(kFunctionCount);
    return kEntries.data();
}
