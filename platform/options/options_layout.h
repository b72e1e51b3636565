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
/// A float to a whole number, truncated; NaN gives 0 and the range ends stop it.
inline int32_t TruncToInt(float v, int32_t low, int32_t high) {
    if (!(v == v)) return 0;
    if (v <= static_cast<float>(low)) return low;
    if (v >= static_cast<float>(high)) return high;
    return static_cast<int32_t>(v);
}

} // namespace optrec
