// The options record's byte layout: 208 bytes at offset 64 of game.sav, little-endian, valid when
// its version word is 27. Three bit-packed words (116 controls and HUD, 120 upscalers, latency and
// preferences, 124 display and graphics quality) and a flag byte (196); key-binding bytes at
// 128-192. These helpers read and write fields of the raw bytes; every access stays inside the
// record.
#pragma once

#include "core/system/byte_order.h"
#include "platform/save/save_layout.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace optrec {

constexpr uint32_t kTime = 0;
constexpr uint32_t kVersion = 8;
constexpr uint32_t kBuild = 12;
constexpr uint32_t kProgress = 16;
constexpr uint32_t kUrns = 24;
constexpr uint32_t kLeft = 28;
constexpr uint32_t kTop = 32;
constexpr uint32_t kWidth = 36;
constexpr uint32_t kHeight = 38;
constexpr uint32_t kSpeeds = 40;
constexpr uint32_t kHdrBrightness = 44;
constexpr uint32_t kHdrShoulder = 48;
constexpr uint32_t kHdrContrast = 52;
constexpr uint32_t kFilmGrain = 56;
constexpr uint32_t kTextLanguage = 60;
constexpr uint32_t kSpeechLanguage = 61;
constexpr uint32_t kMusic = 62;
constexpr uint32_t kDialogue = 63;
constexpr uint32_t kEffects = 64;
constexpr uint32_t kHeadphones = 65;
constexpr uint32_t kHundred = 66;
constexpr uint32_t kBrightness = 67;
constexpr uint32_t kOffsetX = 68;
constexpr uint32_t kOffsetY = 69;
constexpr uint32_t kHints = 70;
constexpr uint32_t kMotionBlur = 73;
constexpr uint32_t kSway = 92;
constexpr uint32_t kLayouts = 93; // two bytes, one per layout type
constexpr uint32_t kVibration = 95;
constexpr uint32_t kCarried = 96; // 8 bytes
constexpr uint32_t kRender4K = 104;
constexpr uint32_t kTutorialMode = 105;
constexpr uint32_t k4KPresent = 106;
constexpr uint32_t kSubtitleBackground = 107;
constexpr uint32_t kAccessibilityScaling = 108;
constexpr uint32_t kSubtitleScale = 109;
constexpr uint32_t kScreenScale = 110;
constexpr uint32_t kShake = 111;
constexpr uint32_t kResolution = 112;
constexpr uint32_t kWord116 = 116;
constexpr uint32_t kWord120 = 120;
constexpr uint32_t kWord124 = 124;
constexpr uint32_t kKeys = 128;
constexpr uint32_t kKeyBytes = 65; // 128-192
constexpr uint32_t kAdapter = 193;
constexpr uint32_t kAutoSprintDelay = 194;
constexpr uint32_t kDlssSharpness = 195;
constexpr uint32_t kFlags196 = 196;
constexpr uint32_t kBlockHoldDelay = 197;

// Key-binding families inside the key bytes (offsets from kKeys).
constexpr uint32_t kChordKeys = 0;          // 3
constexpr uint32_t kButtonPrimary = 3;      // 17
constexpr uint32_t kButtonSecondary = 20;   // 17
constexpr uint32_t kMovePrimary = 37;       // 8
constexpr uint32_t kMoveSecondary = 45;     // 8
constexpr uint32_t kHotkeyPrimary = 53;     // 4
constexpr uint32_t kHotkeySecondary = 57;   // 4
static_assert(kHotkeySecondary + 4 <= kKeyBytes && kKeys + kKeyBytes == kAdapter);

inline uint32_t U32(const uint8_t* r, uint32_t at) {
    return LoadLe32(r + at);
}
inline void SetU32(uint8_t* r, uint32_t at, uint32_t v) {
    StoreLe32(r + at, v);
}
inline uint16_t U16(const uint8_t* r, uint32_t at) {
    return LoadLe16(r + at);
}
inline void SetU16(uint8_t* r, uint32_t at, uint16_t v) {
    StoreLe16(r + at, v);
}
inline float F32(const uint8_t* r, uint32_t at) {
    return std::bit_cast<float>(LoadLe32(r + at));
}
inline void SetF32(uint8_t* r, uint32_t at, float v) {
    StoreLe32(r + at, std::bit_cast<uint32_t>(v));
}
inline uint32_t Bits(const uint8_t* r, uint32_t at, uint32_t shift, uint32_t width) {
    return (U32(r, at) >> shift) & ((1u << width) - 1u);
}
inline void SetBits(uint8_t* r, uint32_t at, uint32_t shift, uint32_t width, uint32_t value) {
    const uint32_t mask = ((1u << width) - 1u) << shift;
    SetU32(r, at, (U32(r, at) & ~mask) | ((value << shift) & mask));
}
inline uint32_t ByteBits(const uint8_t* r, uint32_t at, uint32_t shift, uint32_t width) {
    return (r[at] >> shift) & ((1u << width) - 1u);
}
inline void SetByteBits(uint8_t* r, uint32_t at, uint32_t shift, uint32_t width, uint32_t value) {
    const uint32_t mask = ((1u << width) - 1u) << shift;
    r[at] = static_cast<uint8_t>((r[at] & ~mask) | ((value << shift) & mask));
}
/// The low 24 bits, sign-extended.
inline int32_t I24(const uint8_t* r, uint32_t at) {
    const uint32_t low = U32(r, at) & 0xFFFFFFu;
    return static_cast<int32_t>(low << 8) >> 8;
}
inline void SetI24(uint8_t* r, uint32_t at, int32_t v) {
    SetU32(r, at, static_cast<uint32_t>(v) & 0xFFFFFFu);
}
/// A named bit field of the record: `width` bits from bit `shift` of the 32-bit word at `at`
/// (of the byte at `at` for the flag byte 196).
struct OptionsField {
    uint32_t at;
    uint32_t shift;
    uint32_t width;
    bool inByte = false;

    uint32_t Get(const uint8_t* r) const {
        return inByte ? ByteBits(r, at, shift, width) : Bits(r, at, shift, width);
    }
    bool IsSet(const uint8_t* r) const { return Get(r) != 0; }
    void Set(uint8_t* r, uint32_t value) const {
        if (inByte)
            SetByteBits(r, at, shift, width, value);
        else
            SetBits(r, at, shift, width, value);
    }
};

// Word 40: eight 4-bit speed steps.
constexpr OptionsField CameraHorRotSpeed{kSpeeds, 0, 4};
constexpr OptionsField CameraMouseHorRotSpeed{kSpeeds, 4, 4};
constexpr OptionsField AimHorRotSpeed{kSpeeds, 8, 4};
constexpr OptionsField MouseAimHorRotSpeed{kSpeeds, 12, 4};
constexpr OptionsField CameraVerRotSpeed{kSpeeds, 16, 4};
constexpr OptionsField CameraMouseVerRotSpeed{kSpeeds, 20, 4};
constexpr OptionsField AimVerRotSpeed{kSpeeds, 24, 4};
constexpr OptionsField MouseAimVerRotSpeed{kSpeeds, 28, 4};
/// In the order of the live values' speed steps.
constexpr OptionsField kSpeedFields[8] = {CameraHorRotSpeed,   CameraMouseHorRotSpeed, AimHorRotSpeed,
                                          MouseAimHorRotSpeed, CameraVerRotSpeed,      CameraMouseVerRotSpeed,
                                          AimVerRotSpeed,      MouseAimVerRotSpeed};

// Word 116: controls, HUD and accessibility.
constexpr OptionsField LockOnCamera{kWord116, 0, 1};
constexpr OptionsField WideHud{kWord116, 1, 1};
constexpr OptionsField CineSkipEnabled{kWord116, 2, 1};
constexpr OptionsField NewGamePlusAvailable{kWord116, 3, 1};
constexpr OptionsField Subtitles{kWord116, 4, 1};
constexpr OptionsField InvertX{kWord116, 5, 1}; // set: the live sign is -1
constexpr OptionsField InvertY{kWord116, 6, 1};
constexpr OptionsField CameraInvertHorControl{kWord116, 7, 1};
constexpr OptionsField CameraInvertVerControl{kWord116, 8, 1};
constexpr OptionsField AimAssist{kWord116, 9, 1};
constexpr OptionsField StrafeAssist{kWord116, 10, 1};
constexpr OptionsField CameraRecenterOnAttack{kWord116, 11, 1};
// HUD codes, stored swapped (Options_SwapHudCode).
constexpr OptionsField HudCompass{kWord116, 12, 2};
constexpr OptionsField HudEnemyHealthBars{kWord116, 14, 2};
constexpr OptionsField HudOffScreen{kWord116, 16, 2};
constexpr OptionsField HudCombat{kWord116, 18, 2};
constexpr OptionsField HudBossHealthBars{kWord116, 20, 2};
/// In the order of the live values' HUD codes.
constexpr OptionsField kHudFields[5] = {HudCompass, HudEnemyHealthBars, HudOffScreen, HudCombat,
                                        HudBossHealthBars};
constexpr OptionsField SubtitleSpeaker{kWord116, 22, 2};
constexpr OptionsField Sprint{kWord116, 24, 1};
constexpr OptionsField HudGameplayNotifOff{kWord116, 25, 1}; // HudGameplayNotif, stored inverted
constexpr OptionsField RepeatedButtonPress{kWord116, 26, 1};
constexpr OptionsField MiniGameplaySkipped{kWord116, 27, 1};
constexpr OptionsField RageEnter{kWord116, 28, 1};
constexpr OptionsField StunGrab{kWord116, 29, 1};
constexpr OptionsField QuickTurn{kWord116, 30, 2};

// Word 120: upscalers, latency and preferences.
constexpr OptionsField HdrWanted{kWord120, 0, 1};
constexpr OptionsField FpsLimitStep{kWord120, 1, 4};     // limit = 20 + 10 x step
constexpr OptionsField DlssMode{kWord120, 5, 3};         // mode + 1, 0 off
constexpr OptionsField CasStep{kWord120, 8, 4};          // 0 off
constexpr OptionsField FsrMode{kWord120, 12, 4};         // mode + 1, 0 off
constexpr OptionsField RenderScaleStep{kWord120, 16, 5}; // percent = 20 + 5 x step
constexpr OptionsField LatencyMarkers{kWord120, 21, 1};
constexpr OptionsField LatencyEnable{kWord120, 22, 1};
constexpr OptionsField LatencyBoost{kWord120, 23, 1};
constexpr OptionsField LatencyFlash{kWord120, 24, 1};
constexpr OptionsField LatencyStats{kWord120, 25, 1};
constexpr OptionsField KeepRunningUnfocused{kWord120, 26, 1}; // the pause on focus loss, stored inverted
constexpr OptionsField ReticleAlwaysOn{kWord120, 27, 1};
constexpr OptionsField SoundInBackground{kWord120, 28, 1};
constexpr OptionsField AutoSprint{kWord120, 29, 1};
constexpr OptionsField DataCollectionAllowed{kWord120, 30, 1};
constexpr OptionsField DataCollectionAnswered{kWord120, 31, 1};

// Word 124: display and graphics quality.
constexpr OptionsField Preset{kWord124, 0, 3};
constexpr OptionsField TextureQuality{kWord124, 3, 3};
constexpr OptionsField ModelQuality{kWord124, 6, 2};
constexpr OptionsField FilterQuality{kWord124, 8, 3};
constexpr OptionsField ShadowQuality{kWord124, 11, 2};
constexpr OptionsField ReflectionQuality{kWord124, 13, 3};
constexpr OptionsField AtmosphereQuality{kWord124, 16, 2};
constexpr OptionsField OcclusionQuality{kWord124, 18, 2};
constexpr OptionsField Monitor{kWord124, 20, 4};
constexpr OptionsField DisplayMode{kWord124, 24, 1}; // 1 borderless full screen
constexpr OptionsField Vsync{kWord124, 25, 1};
constexpr OptionsField AspectRatio{kWord124, 26, 4};
constexpr OptionsField HudMode{kWord124, 30, 2};

// Byte 196: window and control flags (the pads own the live aim-toggle and block-hold values:
// qualify these names where their header is seen).
constexpr OptionsField MinimizeInBackground{kFlags196, 0, 1, true};
constexpr OptionsField MouseMode{kFlags196, 1, 1, true}; // 1 precision
constexpr OptionsField TripleBuffering{kFlags196, 2, 1, true};
constexpr OptionsField AimToggle{kFlags196, 3, 1, true};
constexpr OptionsField BlockHold{kFlags196, 4, 1, true};
constexpr OptionsField AutoTraverse{kFlags196, 5, 1, true};

/// A float to a whole number, truncated; NaN gives 0 and the range ends stop it.
inline int32_t TruncToInt(float v, int32_t low, int32_t high) {
    if (!(v == v)) return 0;
    if (v <= static_cast<float>(low)) return low;
    if (v >= static_cast<float>(high)) return high;
    return static_cast<int32_t>(v);
}

} // namespace optrec
