#include "platform/options/options_record.h"

#include "platform/input/key_bindings.h"
#include "platform/input/pad_input_state.h"
#include "platform/language/language_list.h"
#include "platform/options/settings_file.h"
#include "platform/save/save_data.h"
#include "platform/store/achievements.h"

#include <algorithm>
#include <ctime>
#include <cstdio>

namespace {

// The record keeps 17 button slots.
constexpr int32_t kButtonSlotCountStored = 17;
static_assert(optrec::kButtonSecondary - optrec::kButtonPrimary == kButtonSlotCountStored);
static_assert(optrec::kMoveSecondary - optrec::kMovePrimary == kMoveSlotCount);
static_assert(optrec::kHotkeySecondary - optrec::kHotkeyPrimary == kHotkeySlotCount);

constexpr uint32_t kAllUrns = 0x7FF;
constexpr int32_t kUrnsAchievement = 31;

OptionsLive g_optionsLive;
bool g_urnsAchievementGranted = false; // this run
OptionsServices g_optionsServices{};

int32_t MinI(uint32_t value, int32_t cap) {
    return value > static_cast<uint32_t>(cap) ? cap : static_cast<int32_t>(value);
}
float Clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
/// value × 100 + 0.5, truncated, into a byte.
uint8_t Percent(float v) {
    return static_cast<uint8_t>(optrec::TruncToInt(v * 100.0f + 0.5f, 0, 255));
}
uint8_t Unit255(float v) {
    return static_cast<uint8_t>(optrec::TruncToInt(v * 255.0f, 0, 255));
}
uint32_t Bit(bool on, uint32_t shift) {
    return on ? 1u << shift : 0u;
}
bool Has(uint32_t word, uint32_t shift) {
    return ((word >> shift) & 1u) != 0;
}

} // namespace

OptionsLive& Options_Live() {
    return g_optionsLive;
}

void Options_SetServices(const OptionsServices& services) {
    g_optionsServices = services;
}

void Options_Decode(const uint8_t* r, OptionsLive* live) {
    using namespace optrec;
    OptionsLive& o = *live;
    std::memcpy(&o.progressFlags, r + kProgress, 8);
    o.urns = U32(r, kUrns);
    o.textLanguage = MinI(r[kTextLanguage], 99);
    o.speechLanguage = r[kSpeechLanguage];
    for (int i = 0; i < 3; ++i) o.soundParams[i] = r[kMusic + i];
    o.headphoneMode = r[kHeadphones];
    o.brightness = MinI(r[kBrightness], 100);
    o.screenScale = r[kScreenScale];
    o.screenOffsetX = MinI(r[kOffsetX], 100);
    o.screenOffsetY = MinI(r[kOffsetY], 100);

    const uint32_t w116 = U32(r, kWord116), w120 = U32(r, kWord120), w124 = U32(r, kWord124);
    const uint8_t f196 = r[kFlags196];
    o.monitor = static_cast<int32_t>((w124 >> 20) & 15u);
    o.resolutionIndex = r[kResolution];
    o.aspectRatio = MinI((w124 >> 26) & 15u, 4);
    // The step is clamped so the scale stays at most 100 %.
    o.renderScale = 20 + 5 * MinI((w120 >> 16) & 31u, 16);
    o.preset = static_cast<int32_t>(w124 & 7u);
    o.textureQuality = MinI((w124 >> 3) & 7u, 4);
    o.modelQuality = MinI((w124 >> 6) & 3u, 2);
    o.filterQuality = MinI((w124 >> 8) & 7u, 4);
    o.shadowQuality = static_cast<int32_t>((w124 >> 11) & 3u);
    o.reflectionQuality = MinI((w124 >> 13) & 7u, 4);
    o.atmosphereQuality = static_cast<int32_t>((w124 >> 16) & 3u);
    o.occlusionQuality = MinI((w124 >> 18) & 3u, 2);
    o.effectiveTexture = o.preset == 4 ? o.textureQuality : o.preset + 1;
    o.effectiveFilter = o.preset == 4 ? o.filterQuality : o.preset + 1;
    o.minimizeInBackground = (f196 & 1u) != 0;
    o.borderless = Has(w124, 24);
    o.vsync = Has(w124, 25);
    o.tripleBuffering = (f196 & 4u) != 0;
    o.windowLeft = I24(r, kLeft);
    o.windowTop = I24(r, kTop);
    o.windowWidth = U16(r, kWidth);
    o.windowHeight = U16(r, kHeight);
    o.adapterIndex = r[kAdapter];

    const uint32_t dlss = (w120 >> 5) & 7u;
    o.dlssOn = dlss != 0;
    if (o.dlssOn) o.dlssMode = MinI(dlss - 1, 4);
    const uint8_t sharp = r[kDlssSharpness];
    if (sharp >= 1 && sharp <= 101) {
        o.dlssSharpness = sharp - 1;
        o.dlssSharpnessSet = true;
    }
    const uint32_t fsr = (w120 >> 12) & 15u;
    o.fsrOn = fsr != 0;
    if (o.fsrOn) o.fsrMode = MinI(fsr - 1, 3); // the list has four modes
    const uint32_t cas = (w120 >> 8) & 15u;
    o.casOn = cas != 0;
    if (o.casOn) o.casSharpness = static_cast<float>(cas + 4) * 0.1f;

    o.pauseOnFocusLoss = !Has(w120, 26);
    o.fpsLimit = 20 + 10 * static_cast<int32_t>((w120 >> 1) & 15u);
    o.minFrameIntervalUs = o.fpsLimit >= 30 ? 1000000u / static_cast<uint32_t>(o.fpsLimit) : 0u;
    o.precisionMouse = (f196 & 2u) != 0;
    o.latencyMarkers = Has(w120, 21);
    o.latencyEnable = Has(w120, 22);
    o.latencyBoost = Has(w120, 23);
    o.latencyFlash = Has(w120, 24);
    o.latencyStats = Has(w120, 25);
    std::memcpy(o.keys, r + kKeys, kKeyBytes);

    o.hintFlags = r[kHints];
    o.hdrBrightness = F32(r, kHdrBrightness);
    o.hdrShoulder = F32(r, kHdrShoulder);
    o.hdrContrast = F32(r, kHdrContrast);
    o.filmGrain = F32(r, kFilmGrain);
    o.subtitles = Has(w116, 4);
    o.motionBlur = static_cast<float>(r[kMotionBlur]) / 100.0f;
    o.swayStrength = Clamp01(static_cast<float>(r[kSway]) / 100.0f);
    o.cameraShake = Clamp01(1.0f - static_cast<float>(r[kShake]) / 100.0f);

    o.lockOnCamera = Has(w116, 0);
    o.invertX = Has(w116, 5) ? -1.0f : 1.0f;
    o.invertY = Has(w116, 6) ? -1.0f : 1.0f;
    o.cameraInvertHor = Has(w116, 7);
    o.cameraInvertVer = Has(w116, 8);
    o.aimAssist = Has(w116, 9);
    o.strafeAssist = Has(w116, 10);
    o.recenterOnAttack = Has(w116, 11);
    const uint32_t speeds = U32(r, kSpeeds);
    for (int i = 0; i < 8; ++i) o.speedSteps[i] = static_cast<uint8_t>((speeds >> (4 * i)) & 15u);
    o.vibration = static_cast<float>(r[kVibration]) / 100.0f;
    o.layoutIds[0] = r[kLayouts];
    o.layoutIds[1] = r[kLayouts + 1];

    o.sprint = Has(w116, 24);
    o.autoSprint = Has(w120, 29);
    o.autoSprintDelay = static_cast<float>(r[kAutoSprintDelay]) / 100.0f;
    o.aimToggle = (f196 & 8u) != 0;
    o.blockHold = (f196 & 16u) != 0;
    if (r[kBlockHoldDelay] != 0) o.blockHoldDelay = static_cast<float>(r[kBlockHoldDelay]) / 100.0f;
    o.autoTraverse = (f196 & 32u) != 0;
    o.stunGrab = Has(w116, 29);
    o.rageEnter = Has(w116, 28);
    o.quickTurn = static_cast<uint8_t>((w116 >> 30) & 3u);
    o.repeatedButtonPress = Has(w116, 26);
    o.miniGameplaySkipped = Has(w116, 27);
    o.dataCollectionAllowed = Has(w120, 30);
    o.dataCollectionAnswered = Has(w120, 31);
    o.reticleAlwaysOn = Has(w120, 27);
    o.soundInBackground = Has(w120, 28);
    o.cineSkip = Has(w116, 2);
    o.newGamePlus = Has(w116, 3);
    o.tutorialMode = r[kTutorialMode] != 0;

    o.hudMode = static_cast<uint8_t>((w124 >> 30) & 3u);
    for (int i = 0; i < 5; ++i)
        o.hudCodes[i] = static_cast<uint8_t>(Options_SwapHudCode((w116 >> (12 + 2 * i)) & 3u));
    o.hudGameplayNotif = !Has(w116, 25);
    o.wideHud = Has(w116, 1);
    o.subtitleSpeaker = static_cast<uint8_t>((w116 >> 22) & 3u);
    o.subtitleBackground = static_cast<float>(r[kSubtitleBackground]) / 255.0f;
    o.accessibilityScaling = static_cast<float>(r[kAccessibilityScaling]) / 255.0f;
    o.subtitleScale = static_cast<float>(r[kSubtitleScale]) / 255.0f;
    o.hdrWanted = Has(w120, 0);
    if (r[k4KPresent] != 0) o.render4K = r[kRender4K] != 0;
    std::memcpy(o.carried, r + kCarried, 8);
}

void Options_Encode(const OptionsLive& o, int32_t build, uint8_t* r) {
    using namespace optrec;
    std::memset(r, 0, kSaveOptionsSize);
    SetU32(r, kVersion, static_cast<uint32_t>(kSaveOptionsVersion));
    SetU32(r, kBuild, static_cast<uint32_t>(build));
    r[k4KPresent] = 4;
    r[kHundred] = 100;
    std::memcpy(r + kProgress, &o.progressFlags, 8);
    SetU32(r, kUrns, o.urns);
    SetI24(r, kLeft, o.windowLeft);
    SetI24(r, kTop, o.windowTop);
    SetU16(r, kWidth, o.windowWidth);
    SetU16(r, kHeight, o.windowHeight);
    uint32_t speeds = 0;
    for (int i = 0; i < 8; ++i) speeds |= (o.speedSteps[i] & 15u) << (4 * i);
    SetU32(r, kSpeeds, speeds);
    SetF32(r, kHdrBrightness, o.hdrBrightness);
    SetF32(r, kHdrShoulder, o.hdrShoulder);
    SetF32(r, kHdrContrast, o.hdrContrast);
    SetF32(r, kFilmGrain, o.filmGrain);
    r[kTextLanguage] = static_cast<uint8_t>(std::clamp(o.textLanguage, 0, 99));
    r[kSpeechLanguage] = static_cast<uint8_t>(std::clamp(o.speechLanguage, 0, 255));
    for (int i = 0; i < 3; ++i) r[kMusic + i] = static_cast<uint8_t>(TruncToInt(o.soundParams[i], 0, 255));
    r[kHeadphones] = o.headphoneMode;
    r[kBrightness] = static_cast<uint8_t>(std::clamp(o.brightness, 0, 100));
    r[kOffsetX] = static_cast<uint8_t>(std::clamp(o.screenOffsetX, 0, 100));
    r[kOffsetY] = static_cast<uint8_t>(std::clamp(o.screenOffsetY, 0, 100));
    r[kHints] = o.hintFlags;
    r[kMotionBlur] = Percent(o.motionBlur);
    r[kSway] = Percent(o.swayStrength);
    r[kLayouts] = o.layoutIds[0];
    r[kLayouts + 1] = o.layoutIds[1];
    r[kVibration] = Percent(o.vibration);
    std::memcpy(r + kCarried, o.carried, 8);
    r[kRender4K] = o.render4K ? 1 : 0;
    r[kTutorialMode] = o.tutorialMode ? 1 : 0;
    r[kSubtitleBackground] = Unit255(o.subtitleBackground);
    r[kAccessibilityScaling] = Unit255(o.accessibilityScaling);
    r[kSubtitleScale] = Unit255(o.subtitleScale);
    r[kScreenScale] = o.screenScale;
    r[kShake] = static_cast<uint8_t>(100 - std::min<int32_t>(Percent(o.cameraShake), 100));
    r[kResolution] = static_cast<uint8_t>(std::clamp(o.resolutionIndex, 0, 255));

    uint32_t w116 = Bit(o.lockOnCamera, 0) | Bit(o.wideHud, 1) | Bit(o.cineSkip, 2) | Bit(o.newGamePlus, 3) |
                    Bit(o.subtitles, 4) | Bit(o.invertX < 0.0f, 5) | Bit(o.invertY < 0.0f, 6) |
                    Bit(o.cameraInvertHor, 7) | Bit(o.cameraInvertVer, 8) | Bit(o.aimAssist, 9) |
                    Bit(o.strafeAssist, 10) | Bit(o.recenterOnAttack, 11) | Bit(o.sprint, 24) |
                    Bit(!o.hudGameplayNotif, 25) | Bit(o.repeatedButtonPress, 26) |
                    Bit(o.miniGameplaySkipped, 27) | Bit(o.rageEnter, 28) | Bit(o.stunGrab, 29);
    for (int i = 0; i < 5; ++i) w116 |= Options_SwapHudCode(o.hudCodes[i] & 3u) << (12 + 2 * i);
    w116 |= (o.subtitleSpeaker & 3u) << 22;
    w116 |= (o.quickTurn & 3u) << 30;
    SetU32(r, kWord116, w116);

    uint32_t w120 = Bit(o.hdrWanted, 0) | Bit(o.latencyMarkers, 21) | Bit(o.latencyEnable, 22) |
                    Bit(o.latencyBoost, 23) | Bit(o.latencyFlash, 24) | Bit(o.latencyStats, 25) |
                    Bit(!o.pauseOnFocusLoss, 26) | Bit(o.reticleAlwaysOn, 27) | Bit(o.soundInBackground, 28) |
                    Bit(o.autoSprint, 29) | Bit(o.dataCollectionAllowed, 30) | Bit(o.dataCollectionAnswered, 31);
    w120 |= static_cast<uint32_t>(std::clamp(o.fpsLimit / 10 - 2, 0, 15)) << 1;
    if (o.dlssOn) w120 |= static_cast<uint32_t>(std::clamp(o.dlssMode, 0, 4) + 1) << 5;
    // CAS: sharpness (n + 4) / 10 for step n in both directions, so every step round-trips.
    if (o.casOn) w120 |= static_cast<uint32_t>(std::clamp(TruncToInt(o.casSharpness * 10.0f + 0.5f, 0, 64) - 4, 1, 15)) << 8;
    if (o.fsrOn) w120 |= static_cast<uint32_t>(std::clamp(o.fsrMode, 0, 3) + 1) << 12;
    w120 |= static_cast<uint32_t>(std::clamp(o.renderScale / 5 - 4, 0, 31)) << 16;
    SetU32(r, kWord120, w120);

    const int32_t atmosphere =
        g_optionsServices.storeAtmosphereAsZero != nullptr && g_optionsServices.storeAtmosphereAsZero()
            ? 0
            : o.atmosphereQuality;
    uint32_t w124 = static_cast<uint32_t>(std::clamp(o.preset, 0, 7)) |
                    static_cast<uint32_t>(std::clamp(o.textureQuality, 0, 7)) << 3 |
                    static_cast<uint32_t>(std::clamp(o.modelQuality, 0, 3)) << 6 |
                    static_cast<uint32_t>(std::clamp(o.filterQuality, 0, 7)) << 8 |
                    static_cast<uint32_t>(std::clamp(o.shadowQuality, 0, 3)) << 11 |
                    static_cast<uint32_t>(std::clamp(o.reflectionQuality, 0, 7)) << 13 |
                    static_cast<uint32_t>(std::clamp(atmosphere, 0, 3)) << 16 |
                    static_cast<uint32_t>(std::clamp(o.occlusionQuality, 0, 3)) << 18 |
                    static_cast<uint32_t>(std::clamp(o.monitor, 0, 15)) << 20 | Bit(o.borderless, 24) |
                    Bit(o.vsync, 25) | static_cast<uint32_t>(std::clamp(o.aspectRatio, 0, 15)) << 26 |
                    (o.hudMode & 3u) << 30;
    SetU32(r, kWord124, w124);

    std::memcpy(r + kKeys, o.keys, kKeyBytes);
    r[kAdapter] = o.adapterIndex;
    r[kAutoSprintDelay] = static_cast<uint8_t>(TruncToInt(o.autoSprintDelay * 100.0f, 0, 255));
    r[kDlssSharpness] = o.dlssSharpnessSet ? static_cast<uint8_t>(std::clamp(o.dlssSharpness, 0, 100) + 1) : 102;
    r[kFlags196] = static_cast<uint8_t>(Bit(o.minimizeInBackground, 0) | Bit(o.precisionMouse, 1) |
                                        Bit(o.tripleBuffering, 2) | Bit(o.aimToggle, 3) | Bit(o.blockHold, 4) |
                                        Bit(o.autoTraverse, 5));
    r[kBlockHoldDelay] = static_cast<uint8_t>(TruncToInt(o.blockHoldDelay * 100.0f, 0, 255));
}

void Options_ApplyKeyMapping(const uint8_t* record) {
    const uint8_t* keys = record + optrec::kKeys;
    auto anySet = [keys](uint32_t from, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            if (keys[from + i] != 0) return true;
        return false;
    };
    // A stored button or move key clears every table, so slots without one stay unbound.
    if (anySet(optrec::kButtonPrimary, 2 * kButtonSlotCountStored) ||
        anySet(optrec::kMovePrimary, 2 * kMoveSlotCount)) {
        ClearKeyBindings();
        for (int32_t slot = 0; slot < kButtonSlotCountStored; ++slot) {
            if (keys[optrec::kButtonPrimary + slot] != 0)
                BindButtonKey(keys[optrec::kButtonPrimary + slot], slot, true);
            if (keys[optrec::kButtonSecondary + slot] != 0)
                BindButtonKey(keys[optrec::kButtonSecondary + slot], slot, false);
        }
        for (int32_t slot = 0; slot < kMoveSlotCount; ++slot) {
            if (keys[optrec::kMovePrimary + slot] != 0) BindMoveKey(keys[optrec::kMovePrimary + slot], slot, true);
            if (keys[optrec::kMoveSecondary + slot] != 0) BindMoveKey(keys[optrec::kMoveSecondary + slot], slot, false);
        }
    }
    if (anySet(optrec::kChordKeys, kChordSlotCount))
        for (int32_t slot = 0; slot < kChordSlotCount; ++slot)
            if (keys[optrec::kChordKeys + slot] != 0) BindChordKey(keys[optrec::kChordKeys + slot], slot, true);
    for (int32_t slot = 0; slot < kHotkeySlotCount; ++slot) {
        if (keys[optrec::kHotkeyPrimary + slot] != 0) BindHotkeyKey(keys[optrec::kHotkeyPrimary + slot], slot, true);
        if (keys[optrec::kHotkeySecondary + slot] != 0)
            BindHotkeyKey(keys[optrec::kHotkeySecondary + slot], slot, false);
    }
    std::memcpy(g_optionsLive.keys, keys, optrec::kKeyBytes);
}

void Options_ReadKeyMapping(uint8_t* keys) {
    // The low byte of each binding; an unbound slot (256) stores 0.
    auto low = [](int32_t key) { return static_cast<uint8_t>(key & 0xFF); };
    for (int32_t slot = 0; slot < kChordSlotCount; ++slot) keys[optrec::kChordKeys + slot] = low(GetChordSlotKey(slot, true));
    for (int32_t slot = 0; slot < kButtonSlotCountStored; ++slot) {
        keys[optrec::kButtonPrimary + slot] = low(GetButtonSlotKey(slot, true));
        keys[optrec::kButtonSecondary + slot] = low(GetButtonSlotKey(slot, false));
    }
    for (int32_t slot = 0; slot < kMoveSlotCount; ++slot) {
        keys[optrec::kMovePrimary + slot] = low(GetMoveSlotKey(slot, true));
        keys[optrec::kMoveSecondary + slot] = low(GetMoveSlotKey(slot, false));
    }
    for (int32_t slot = 0; slot < kHotkeySlotCount; ++slot) {
        keys[optrec::kHotkeyPrimary + slot] = low(GetHotkeySlotKey(slot, true));
        keys[optrec::kHotkeySecondary + slot] = low(GetHotkeySlotKey(slot, false));
    }
}

void Options_RevertKeyMapping() {
    uint8_t record[kSaveOptionsSize];
    SaveData_ReadAt(record, sizeof record, kSaveOptionsOffset);
    Options_ApplyKeyMapping(record);
}

void Options_ApplyRecord(const uint8_t* record) {
    OptionsLive& o = g_optionsLive;
    Options_Decode(record, &o);
    // The options other subsystems own already.
    BlockHold = o.blockHold;
    BlockHoldDelay = o.blockHoldDelay;
    AimToggle = o.aimToggle;
    PrecisionMouseMode = o.precisionMouse;
    Language_SetText(o.textLanguage);
    Language_SetSpeech(o.speechLanguage);
    if (g_optionsServices.applyDisplay != nullptr) g_optionsServices.applyDisplay(o);
    if (g_optionsServices.applyToOwners != nullptr) g_optionsServices.applyToOwners(o);
    Options_ApplyKeyMapping(record);
}

void Options_Apply() {
    uint8_t record[kSaveOptionsSize];
    SaveData_ReadAt(record, sizeof record, kSaveOptionsOffset);
    Settings_Read(record);
    Options_ApplyRecord(record);
}

bool Options_Store() {
    OptionsLive& o = g_optionsLive;
    o.blockHold = BlockHold;
    o.blockHoldDelay = BlockHoldDelay;
    o.aimToggle = AimToggle;
    o.precisionMouse = PrecisionMouseMode;
    o.textLanguage = Language_GetText();
    o.speechLanguage = Language_GetSpeech();
    if (g_optionsServices.readDisplay != nullptr) g_optionsServices.readDisplay(&o);
    Options_ReadKeyMapping(o.keys);
    uint8_t record[kSaveOptionsSize];
    Options_Encode(o, SaveData_GetBuildNumber(), record);
    Settings_Write(record);

    uint8_t stored[kSaveOptionsSize];
    SaveData_ReadAt(stored, sizeof stored, kSaveOptionsOffset);
    std::memset(stored, 0, 8);
    if (std::memcmp(stored, record, sizeof record) == 0) return false;
    const int64_t now = g_optionsServices.now != nullptr ? g_optionsServices.now() : static_cast<int64_t>(std::time(nullptr));
    std::memcpy(record + optrec::kTime, &now, 8);
    if (!SaveData_HasRoom({kSaveOptionsSize})) return false;
    return SaveData_QueueWrite(record, sizeof record, kSaveOptionsOffset, true);
}

OptionsEarlyDisplay Options_EarlyBoot(uint8_t* record) {
    OptionsLive& o = g_optionsLive;
    const uint32_t w120 = optrec::U32(record, optrec::kWord120);
    if (Has(w120, 31) && Has(w120, 30)) {
        o.dataCollectionAnswered = true;
        o.dataCollectionAllowed = true;
    }
    Settings_Read(record);
    OptionsEarlyDisplay display{};
    const uint16_t width = optrec::U16(record, optrec::kWidth), height = optrec::U16(record, optrec::kHeight);
    if (width != 0 && height != 0) {
        display.present = true;
        display.adapterIndex = record[optrec::kAdapter];
        display.borderless = Has(optrec::U32(record, optrec::kWord124), 24);
        display.left = optrec::I24(record, optrec::kLeft);
        display.top = optrec::I24(record, optrec::kTop);
        display.width = width;
        display.height = height;
    }
    return display;
}

void Options_AddUrns(uint32_t bits) {
    g_optionsLive.urns |= bits;
    // Asked for even before the statistics arrive: the store keeps it, so it is never lost.
    if ((g_optionsLive.urns & kAllUrns) == kAllUrns && !g_urnsAchievementGranted)
        g_urnsAchievementGranted = Store_UnlockAchievement(kUrnsAchievement);
    SaveData_RequestOptionsSave();
}

void Options_SetProgressFlags(uint64_t flags) {
    g_optionsLive.progressFlags = flags;
    SaveData_RequestOptionsSave();
}

void Settings_WriteBack() {
    uint8_t record[kSaveOptionsSize];
    if (!SaveData_ReadAt(record, sizeof record, kSaveOptionsOffset)) return;
    if (optrec::U32(record, optrec::kVersion) != static_cast<uint32_t>(kSaveOptionsVersion)) return;
    Settings_Write(record);
}

void Options_UseSaveFolder() {
    char path[kSavePathSize + 16];
    std::snprintf(path, sizeof path, "%s", SaveData_GetPath());
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        Settings_SetPath("");
        return;
    }
    std::snprintf(slash + 1, sizeof path - static_cast<size_t>(slash + 1 - path), "settings.ini");
    Settings_SetPath(path);
}

void Options_Reset() {
    g_optionsLive = OptionsLive{};
    g_optionsServices = OptionsServices{};
    g_urnsAchievementGranted = false;
}
