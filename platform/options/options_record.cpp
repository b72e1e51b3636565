/*
 * Moves the user's options between a packed byte record, one live structure, settings.ini and the
 * subsystems that use them. Options_Decode and Options_Encode are mirror halves, so a change to a
 * field's coding must be made in both. On the way in, settings.ini edits the record bytes before
 * they are decoded, then the services and key bindings receive the result. On the way out, the
 * owners' current values are pulled back before encoding. All of this shares g_optionsLive and
 * g_optionsServices without a lock, and a service that is not yet set is skipped silently, so
 * services must be set before the first apply.
 */
#include "platform/options/options_record.h"

#include "core/system/debug_output.h"
#include "platform/input/key_bindings.h"
#include "platform/input/pad_input_state.h"
#include "platform/language/language_list.h"
#include "platform/options/settings_file.h"
#include "platform/save/save_data.h"
#include "platform/store/achievements.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// The record keeps 17 button slots.
constexpr int32_t kButtonSlotCountStored = 17;
// The primary and secondary tables must be adjacent and equally long: Options_ApplyKeyMapping
// scans both as one run of 2 × count bytes, and a shorter gap would let one table's slots
// overwrite the other's.
static_assert(optrec::kButtonSecondary - optrec::kButtonPrimary == kButtonSlotCountStored);
static_assert(optrec::kMoveSecondary - optrec::kMovePrimary == kMoveSlotCount);
static_assert(optrec::kHotkeySecondary - optrec::kHotkeyPrimary == kHotkeySlotCount);

// Eleven low bits, 0 to 10. Options_AddUrns masks with this before comparing, so higher bits
// neither help nor prevent completion.
constexpr uint32_t kAllUrns = 0x7FF;
constexpr int32_t kUrnsAchievement = 31;

OptionsLive g_optionsLive;
// Holds the last result of the unlock call. While it is false, each Options_AddUrns with a
// complete mask asks again; once true, no further request is made until Options_Reset.
bool g_urnsAchievementGranted = false; // this run
OptionsServices g_optionsServices{};

// Compares as unsigned before converting, so a huge code becomes the cap and not a negative
// number. The cap itself must not be negative.
int32_t MinI(uint32_t value, int32_t cap) {
    return value > static_cast<uint32_t>(cap) ? cap : static_cast<int32_t>(value);
}
float Clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}
/// value × 100 + 0.5, truncated, into a byte.
uint8_t Percent(float v) {
    // Adding a half turns truncation into rounding to the nearest percent: 0.997 gives 100.2 and
    // stores 100, while 1.0 gives 100.5 and also stores 100.
    return static_cast<uint8_t>(optrec::TruncToInt(v * 100.0f + 0.5f, 0, 255));
}
uint8_t Unit255(float v) {
    return static_cast<uint8_t>(optrec::TruncToInt(v * 255.0f, 0, 255));
}

} // namespace

OptionsLive& Options_Live() {
    return g_optionsLive;
}

// The table is copied, so the caller's structure may go away, but the functions it points to must
// stay callable. A later call replaces the whole table, including members left null.
void Options_SetServices(const OptionsServices& services) {
    g_optionsServices = services;
}

// Overwrites the live structure in place and does not reset it first: a few fields are assigned
// only under a condition and otherwise keep their earlier value. It checks neither version nor
// size, which is the caller's duty, and it touches no other subsystem.
void Options_Decode(const uint8_t* r, OptionsLive* live) {
    using namespace optrec;
    OptionsLive& o = *live;
    std::memcpy(&o.progressFlags, r + kProgress, 8);
    o.urns = U32(r, kUrns);
    o.textLanguage = MinI(r[kTextLanguage], 99);
    o.speechLanguage = r[kSpeechLanguage];
    // Sound levels are kept as the raw byte value in a float, without scaling to 0..1; the encoder
    // likewise stores them unscaled.
    for (int i = 0; i < 3; ++i) o.soundParams[i] = r[kMusic + i];
    o.headphoneMode = r[kHeadphones];
    o.brightness = MinI(r[kBrightness], 100);
    o.screenScale = r[kScreenScale];
    o.screenOffsetX = MinI(r[kOffsetX], 100);
    o.screenOffsetY = MinI(r[kOffsetY], 100);

    o.monitor = static_cast<int32_t>(Monitor.Get(r));
    o.resolutionIndex = r[kResolution];
    o.aspectRatio = MinI(AspectRatio.Get(r), 4);
    // The step is clamped so the scale stays at most 100 %.
    o.renderScale = 20 + 5 * MinI(RenderScaleStep.Get(r), 16);
    o.preset = static_cast<int32_t>(Preset.Get(r));
    o.textureQuality = MinI(TextureQuality.Get(r), 4);
    o.modelQuality = MinI(ModelQuality.Get(r), 2);
    o.filterQuality = MinI(FilterQuality.Get(r), 4);
    o.shadowQuality = static_cast<int32_t>(ShadowQuality.Get(r));
    o.reflectionQuality = MinI(ReflectionQuality.Get(r), 4);
    o.atmosphereQuality = static_cast<int32_t>(AtmosphereQuality.Get(r));
    o.occlusionQuality = MinI(OcclusionQuality.Get(r), 2);
    // Only preset 4 uses the individually stored texture and filter qualities. Another preset
    // implies its own level, one above its number: preset 1 gives 2. Both effective values are
    // derived here and are not stored, so code that changes the preset elsewhere does not update
    // them.
    o.effectiveTexture = o.preset == 4 ? o.textureQuality : o.preset + 1;
    o.effectiveFilter = o.preset == 4 ? o.filterQuality : o.preset + 1;
    o.minimizeInBackground = MinimizeInBackground.IsSet(r);
    o.borderless = DisplayMode.IsSet(r);
    o.vsync = Vsync.IsSet(r);
    o.tripleBuffering = TripleBuffering.IsSet(r);
    o.windowLeft = I24(r, kLeft);
    o.windowTop = I24(r, kTop);
    o.windowWidth = U16(r, kWidth);
    o.windowHeight = U16(r, kHeight);
    o.adapterIndex = r[kAdapter];

    // Zero means off and n means mode n - 1, so one field holds both the switch and the mode: a
    // stored 3 is on with mode 2. When off, the live mode keeps its previous value.
    const uint32_t dlss = DlssMode.Get(r);
    o.dlssOn = dlss != 0;
    if (o.dlssOn) o.dlssMode = MinI(dlss - 1, 4);
    const uint8_t sharp = r[kDlssSharpness];
    // Bytes 1 to 101 stand for sharpness 0 to 100. Any other byte, including the 102 written when
    // no sharpness was set, leaves both sharpness fields as they were.
    if (sharp >= 1 && sharp <= 101) {
        o.dlssSharpness = sharp - 1;
        o.dlssSharpnessSet = true;
    }
    const uint32_t fsr = FsrMode.Get(r);
    o.fsrOn = fsr != 0;
    if (o.fsrOn) o.fsrMode = MinI(fsr - 1, 3); // the list has four modes
    const uint32_t cas = CasStep.Get(r);
    o.casOn = cas != 0;
    if (o.casOn) o.casSharpness = static_cast<float>(cas + 4) * 0.1f;

    // The stored bit has the opposite sense, so a zeroed record means pausing on focus loss, which
    // is also the default in OptionsLive. The gameplay notification bit below works the same way.
    o.pauseOnFocusLoss = !KeepRunningUnfocused.IsSet(r);
    // Step 4 gives 20 + 40 = 60 frames per second, and the interval is then 1000000 / 60 = 16666
    // microseconds. Step 0 gives 20, which is below 30, so the interval is 0 and there is no
    // limit.
    o.fpsLimit = 20 + 10 * static_cast<int32_t>(FpsLimitStep.Get(r));
    o.minFrameIntervalUs = o.fpsLimit >= 30 ? 1000000u / static_cast<uint32_t>(o.fpsLimit) : 0u;
    o.precisionMouse = MouseMode.IsSet(r);
    o.latencyMarkers = LatencyMarkers.IsSet(r);
    o.latencyEnable = LatencyEnable.IsSet(r);
    o.latencyBoost = LatencyBoost.IsSet(r);
    o.latencyFlash = LatencyFlash.IsSet(r);
    o.latencyStats = LatencyStats.IsSet(r);
    std::memcpy(o.keys, r + kKeys, kKeyBytes);

    o.hintFlags = r[kHints];
    o.hdrBrightness = F32(r, kHdrBrightness);
    o.hdrShoulder = F32(r, kHdrShoulder);
    o.hdrContrast = F32(r, kHdrContrast);
    o.filmGrain = F32(r, kFilmGrain);
    o.subtitles = Subtitles.IsSet(r);
    o.motionBlur = static_cast<float>(r[kMotionBlur]) / 100.0f;
    o.swayStrength = Clamp01(static_cast<float>(r[kSway]) / 100.0f);
    // The byte counts how much shake is taken away: 30 gives 0.7 and 0 gives full shake. A byte
    // above 100 would turn negative, so the clamp holds it at 0.
    o.cameraShake = Clamp01(1.0f - static_cast<float>(r[kShake]) / 100.0f);

    o.lockOnCamera = LockOnCamera.IsSet(r);
    // Inversion is kept live as a sign of -1 or 1, and the encoder recovers the bit by testing for
    // a value below zero.
    o.invertX = InvertX.IsSet(r) ? -1.0f : 1.0f;
    o.invertY = InvertY.IsSet(r) ? -1.0f : 1.0f;
    o.cameraInvertHor = CameraInvertHorControl.IsSet(r);
    o.cameraInvertVer = CameraInvertVerControl.IsSet(r);
    o.aimAssist = AimAssist.IsSet(r);
    o.strafeAssist = StrafeAssist.IsSet(r);
    o.recenterOnAttack = CameraRecenterOnAttack.IsSet(r);
    for (int i = 0; i < 8; ++i) o.speedSteps[i] = static_cast<uint8_t>(kSpeedFields[i].Get(r));
    o.vibration = static_cast<float>(r[kVibration]) / 100.0f;
    o.layoutIds[0] = r[kLayouts];
    o.layoutIds[1] = r[kLayouts + 1];

    o.sprint = Sprint.IsSet(r);
    o.autoSprint = AutoSprint.IsSet(r);
    o.autoSprintDelay = static_cast<float>(r[kAutoSprintDelay]) / 100.0f;
    // The optrec:: prefix is needed here and on the next field: globals of the same names hold the
    // live pad options, and under the using directive the bare names would be ambiguous.
    o.aimToggle = optrec::AimToggle.IsSet(r);
    o.blockHold = optrec::BlockHold.IsSet(r);
    // A zero byte counts as no stored delay and keeps the current one, which starts at 0.5
    // seconds. A byte of 75 gives 0.75.
    if (r[kBlockHoldDelay] != 0) o.blockHoldDelay = static_cast<float>(r[kBlockHoldDelay]) / 100.0f;
    o.autoTraverse = AutoTraverse.IsSet(r);
    o.stunGrab = StunGrab.IsSet(r);
    o.rageEnter = RageEnter.IsSet(r);
    o.quickTurn = static_cast<uint8_t>(QuickTurn.Get(r));
    o.repeatedButtonPress = RepeatedButtonPress.IsSet(r);
    o.miniGameplaySkipped = MiniGameplaySkipped.IsSet(r);
    o.dataCollectionAllowed = DataCollectionAllowed.IsSet(r);
    o.dataCollectionAnswered = DataCollectionAnswered.IsSet(r);
    o.reticleAlwaysOn = ReticleAlwaysOn.IsSet(r);
    o.soundInBackground = SoundInBackground.IsSet(r);
    o.cineSkip = CineSkipEnabled.IsSet(r);
    o.newGamePlus = NewGamePlusAvailable.IsSet(r);
    o.tutorialMode = r[kTutorialMode] != 0;

    o.hudMode = static_cast<uint8_t>(HudMode.Get(r));
    // The swap is its own inverse, so decoding and encoding call the same function. A zeroed field
    // therefore becomes live code 1, the same as the default.
    for (int i = 0; i < 5; ++i)
        o.hudCodes[i] = static_cast<uint8_t>(Options_SwapHudCode(kHudFields[i].Get(r)));
    o.hudGameplayNotif = !HudGameplayNotifOff.IsSet(r);
    o.wideHud = WideHud.IsSet(r);
    o.subtitleSpeaker = static_cast<uint8_t>(SubtitleSpeaker.Get(r));
    o.subtitleBackground = static_cast<float>(r[kSubtitleBackground]) / 255.0f;
    o.accessibilityScaling = static_cast<float>(r[kAccessibilityScaling]) / 255.0f;
    o.subtitleScale = static_cast<float>(r[kSubtitleScale]) / 255.0f;
    o.hdrWanted = HdrWanted.IsSet(r);
    // The 4K choice is taken only if the marker byte is nonzero; without it the byte's 0 would be
    // read as a choice of off. Options_Encode writes the marker in each record.
    if (r[k4KPresent] != 0) o.render4K = r[kRender4K] != 0;
    std::memcpy(o.carried, r + kCarried, 8);
}

// Builds the whole record from the given values and writes nothing back to them. The time stamp
// stays 0 for Options_Store to fill in after its comparison. Apart from its arguments, the result
// depends only on the atmosphere service.
void Options_Encode(const OptionsLive& o, int32_t build, uint8_t* r) {
    using namespace optrec;
    // Clearing first is required: the DLSS, FSR and CAS fields are written only when switched on,
    // so their off state is the zero left here. It also gives bytes that are not written a fixed
    // value, without which equal options could compare as different in Options_Store.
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
    for (int i = 0; i < 8; ++i) kSpeedFields[i].Set(r, o.speedSteps[i]);
    SetF32(r, kHdrBrightness, o.hdrBrightness);
    SetF32(r, kHdrShoulder, o.hdrShoulder);
    SetF32(r, kHdrContrast, o.hdrContrast);
    SetF32(r, kFilmGrain, o.filmGrain);
    // Narrowing to a byte would wrap an out-of-range value, so it is clamped first: without this,
    // 300 would be stored as 44 and not as 99.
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
    // Reverses the decoder: shake 0.7 is 70 percent and stores 30. The inner cap matters because a
    // shake of 1.5 would otherwise give 100 - 150, and the negative result would wrap in the byte.
    r[kShake] = static_cast<uint8_t>(100 - std::min<int32_t>(Percent(o.cameraShake), 100));
    r[kResolution] = static_cast<uint8_t>(std::clamp(o.resolutionIndex, 0, 255));

    LockOnCamera.Set(r, o.lockOnCamera);
    WideHud.Set(r, o.wideHud);
    CineSkipEnabled.Set(r, o.cineSkip);
    NewGamePlusAvailable.Set(r, o.newGamePlus);
    Subtitles.Set(r, o.subtitles);
    InvertX.Set(r, o.invertX < 0.0f);
    InvertY.Set(r, o.invertY < 0.0f);
    CameraInvertHorControl.Set(r, o.cameraInvertHor);
    CameraInvertVerControl.Set(r, o.cameraInvertVer);
    AimAssist.Set(r, o.aimAssist);
    StrafeAssist.Set(r, o.strafeAssist);
    CameraRecenterOnAttack.Set(r, o.recenterOnAttack);
    // The mask keeps each live code within 0 to 3 before the swap.
    for (int i = 0; i < 5; ++i) kHudFields[i].Set(r, Options_SwapHudCode(o.hudCodes[i] & 3u));
    SubtitleSpeaker.Set(r, o.subtitleSpeaker);
    Sprint.Set(r, o.sprint);
    HudGameplayNotifOff.Set(r, !o.hudGameplayNotif);
    RepeatedButtonPress.Set(r, o.repeatedButtonPress);
    MiniGameplaySkipped.Set(r, o.miniGameplaySkipped);
    RageEnter.Set(r, o.rageEnter);
    StunGrab.Set(r, o.stunGrab);
    QuickTurn.Set(r, o.quickTurn);

    HdrWanted.Set(r, o.hdrWanted);
    // Inverse of 20 + 10 × step: 60 gives 6 - 2 = 4. The integer division rounds down, so 65 is
    // also stored as 4 and comes back as 60. Limits above 170 are held at step 15.
    FpsLimitStep.Set(r, static_cast<uint32_t>(std::clamp(o.fpsLimit / 10 - 2, 0, 15)));
    // Stores the mode plus one, because 0 is reserved for off. When DLSS is off the mode is not
    // recorded, so it does not survive a restart.
    if (o.dlssOn) DlssMode.Set(r, static_cast<uint32_t>(std::clamp(o.dlssMode, 0, 4) + 1));
    // CAS: sharpness (n + 4) / 10 for step n in both directions, so every step round-trips.
    if (o.casOn)
        CasStep.Set(r, static_cast<uint32_t>(
                           std::clamp(TruncToInt(o.casSharpness * 10.0f + 0.5f, 0, 64) - 4, 1, 15)));
    if (o.fsrOn) FsrMode.Set(r, static_cast<uint32_t>(std::clamp(o.fsrMode, 0, 3) + 1));
    // Inverse of 20 + 5 × step: 100 gives 20 - 4 = 16, and 77 gives 15 - 4 = 11, read back as 75.
    // The field can hold steps up to 31, but the decoder caps them at 16.
    RenderScaleStep.Set(r, static_cast<uint32_t>(std::clamp(o.renderScale / 5 - 4, 0, 31)));
    LatencyMarkers.Set(r, o.latencyMarkers);
    LatencyEnable.Set(r, o.latencyEnable);
    LatencyBoost.Set(r, o.latencyBoost);
    LatencyFlash.Set(r, o.latencyFlash);
    LatencyStats.Set(r, o.latencyStats);
    KeepRunningUnfocused.Set(r, !o.pauseOnFocusLoss);
    ReticleAlwaysOn.Set(r, o.reticleAlwaysOn);
    SoundInBackground.Set(r, o.soundInBackground);
    AutoSprint.Set(r, o.autoSprint);
    DataCollectionAllowed.Set(r, o.dataCollectionAllowed);
    DataCollectionAnswered.Set(r, o.dataCollectionAnswered);

    // Only the stored value is replaced by 0; the live atmosphere quality is untouched. With no
    // service set, the live value is stored.
    const int32_t atmosphere =
        g_optionsServices.storeAtmosphereAsZero != nullptr && g_optionsServices.storeAtmosphereAsZero()
            ? 0
            : o.atmosphereQuality;
    // These clamps are in places wider than the decoder's own limits. A texture quality of 7 is
    // stored as 7, for example, and becomes 4 when it is read back.
    Preset.Set(r, static_cast<uint32_t>(std::clamp(o.preset, 0, 7)));
    TextureQuality.Set(r, static_cast<uint32_t>(std::clamp(o.textureQuality, 0, 7)));
    ModelQuality.Set(r, static_cast<uint32_t>(std::clamp(o.modelQuality, 0, 3)));
    FilterQuality.Set(r, static_cast<uint32_t>(std::clamp(o.filterQuality, 0, 7)));
    ShadowQuality.Set(r, static_cast<uint32_t>(std::clamp(o.shadowQuality, 0, 3)));
    ReflectionQuality.Set(r, static_cast<uint32_t>(std::clamp(o.reflectionQuality, 0, 7)));
    AtmosphereQuality.Set(r, static_cast<uint32_t>(std::clamp(atmosphere, 0, 3)));
    OcclusionQuality.Set(r, static_cast<uint32_t>(std::clamp(o.occlusionQuality, 0, 3)));
    Monitor.Set(r, static_cast<uint32_t>(std::clamp(o.monitor, 0, 15)));
    DisplayMode.Set(r, o.borderless);
    Vsync.Set(r, o.vsync);
    AspectRatio.Set(r, static_cast<uint32_t>(std::clamp(o.aspectRatio, 0, 15)));
    HudMode.Set(r, o.hudMode);

    std::memcpy(r + kKeys, o.keys, kKeyBytes);
    r[kAdapter] = o.adapterIndex;
    r[kAutoSprintDelay] = static_cast<uint8_t>(TruncToInt(o.autoSprintDelay * 100.0f, 0, 255));
    // The offset of one keeps sharpness 0 distinct from an empty byte: 35 is stored as 36. The 102
    // for a value never set lies just outside the decoder's accepted range.
    r[kDlssSharpness] =
        o.dlssSharpnessSet ? static_cast<uint8_t>(std::clamp(o.dlssSharpness, 0, 100) + 1) : 102;
    MinimizeInBackground.Set(r, o.minimizeInBackground);
    MouseMode.Set(r, o.precisionMouse);
    TripleBuffering.Set(r, o.tripleBuffering);
    optrec::AimToggle.Set(r, o.aimToggle);
    optrec::BlockHold.Set(r, o.blockHold);
    AutoTraverse.Set(r, o.autoTraverse);
    r[kBlockHoldDelay] = static_cast<uint8_t>(TruncToInt(o.blockHoldDelay * 100.0f, 0, 255));
}

// Rebinds keys from the record's key bytes, where 0 means no key. If no button or move key is
// stored, nothing is cleared and the present bindings stay. It does not validate the bytes; the
// revert functions do that beforehand through Options_CheckKeyMapping.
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
        // Clearing must come before all the binding loops, chords and hotkeys included, since it
        // would wipe whatever had been bound earlier.
        ClearKeyBindings();
        for (int32_t slot = 0; slot < kButtonSlotCountStored; ++slot) {
            if (keys[optrec::kButtonPrimary + slot] != 0)
                BindButtonKey(keys[optrec::kButtonPrimary + slot], slot, true);
            if (keys[optrec::kButtonSecondary + slot] != 0)
                BindButtonKey(keys[optrec::kButtonSecondary + slot], slot, false);
        }
        for (int32_t slot = 0; slot < kMoveSlotCount; ++slot) {
            if (keys[optrec::kMovePrimary + slot] != 0)
                BindMoveKey(keys[optrec::kMovePrimary + slot], slot, true);
            if (keys[optrec::kMoveSecondary + slot] != 0)
                BindMoveKey(keys[optrec::kMoveSecondary + slot], slot, false);
        }
    }
    // Chords have one key per slot, so there is no secondary table. Stored chord or hotkey bytes
    // alone do not trigger the clearing above; they are bound on top of the existing tables.
    if (anySet(optrec::kChordKeys, kChordSlotCount))
        for (int32_t slot = 0; slot < kChordSlotCount; ++slot)
            if (keys[optrec::kChordKeys + slot] != 0)
                BindChordKey(keys[optrec::kChordKeys + slot], slot, true);
    for (int32_t slot = 0; slot < kHotkeySlotCount; ++slot) {
        if (keys[optrec::kHotkeyPrimary + slot] != 0)
            BindHotkeyKey(keys[optrec::kHotkeyPrimary + slot], slot, true);
        if (keys[optrec::kHotkeySecondary + slot] != 0)
            BindHotkeyKey(keys[optrec::kHotkeySecondary + slot], slot, false);
    }
    // Keeps the live copy in step with what was just bound. The revert path needs this, because it
    // reaches this function without running Options_Decode.
    std::memcpy(g_optionsLive.keys, keys, optrec::kKeyBytes);
}

void Options_ReadKeyMapping(uint8_t* keys) {
    // The low byte of each binding; an unbound slot (256) stores 0.
    auto low = [](int32_t key) { return static_cast<uint8_t>(key & 0xFF); };
    for (int32_t slot = 0; slot < kChordSlotCount; ++slot)
        keys[optrec::kChordKeys + slot] = low(GetChordSlotKey(slot, true));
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

// The tests run in a fixed order: pointer and size first, so that the later reads stay inside the
// record, then the version, since the key offsets hold for that layout only, and last the key
// bytes. Nothing is changed here, and the first failure ends the check.
bool Options_CheckKeyMapping(const uint8_t* record, uint64_t bytes) {
    if (record == nullptr || bytes != kSaveOptionsSize) {
        tb::DebugPrintf("Options: the stored key bindings are %llu bytes, not %u; not applied\n",
                        static_cast<unsigned long long>(record != nullptr ? bytes : 0), kSaveOptionsSize);
        return false;
    }
    const uint32_t version = optrec::U32(record, optrec::kVersion);
    if (version != static_cast<uint32_t>(kSaveOptionsVersion)) {
        tb::DebugPrintf("Options: the stored record has version %u; its key bindings are not applied\n",
                        version);
        return false;
    }
    for (uint32_t i = 0; i < optrec::kKeyBytes; ++i) {
        const uint8_t key = record[optrec::kKeys + i];
        // A zero byte is an empty slot and is accepted without a lookup. Another code must have a
        // nonempty name; one bad byte refuses the whole set, so bindings are not applied in part.
        if (key != 0 && KeyCode_Name(key)[0] == '\0') {
            tb::DebugPrintf(
                "Options: stored key byte %u holds %u, no key; the key bindings are not applied\n", i, key);
            return false;
        }
    }
    return true;
}

// The full check comes before the first change because applying may clear every table; a refusal
// found halfway would leave the user without keys.
bool Options_RevertKeyMappingFrom(const uint8_t* record, uint64_t bytes) {
    if (!Options_CheckKeyMapping(record, bytes)) return false;
    Options_ApplyKeyMapping(record);
    return true;
}

bool Options_RevertKeyMapping() {
    uint8_t record[kSaveOptionsSize];
    // A short read leaves no record to go back to.
    if (!SaveData_ReadAt(record, sizeof record, kSaveOptionsOffset)) {
        tb::DebugPrintf("Options: the stored record cannot be read; the key bindings stay\n");
        return false;
    }
    return Options_RevertKeyMappingFrom(record, sizeof record);
}

void Options_ApplyRecord(const uint8_t* record) {
    OptionsLive& o = g_optionsLive;
    // Decoding comes first because the globals, languages and services below are all fed from the
    // live structure, not from the record.
    Options_Decode(record, &o);
    // The options other subsystems own already.
    BlockHold = o.blockHold;
    BlockHoldDelay = o.blockHoldDelay;
    AimToggle = o.aimToggle;
    PrecisionMouseMode = o.precisionMouse;
    Language_SetText(o.textLanguage);
    Language_SetSpeech(o.speechLanguage);
    // The callbacks receive the complete decoded structure, but they run before the key tables are
    // rebound, so they must not rely on the new bindings.
    if (g_optionsServices.applyDisplay != nullptr) g_optionsServices.applyDisplay(o);
    if (g_optionsServices.applyToOwners != nullptr) g_optionsServices.applyToOwners(o);
    Options_ApplyKeyMapping(record);
}

void Options_Apply() {
    uint8_t record[kSaveOptionsSize];
    SaveData_ReadAt(record, sizeof record, kSaveOptionsOffset);
    // Overrides are merged into the record bytes and not into the live values, so they pass
    // through the same decoding and clamps as stored options.
    Settings_Read(record);
    Options_ApplyRecord(record);
}

// Encodes the live values, lets settings.ini edit the bytes and decodes them again. Passing
// through the record rounds values to its steps and also refreshes the derived fields, such as the
// frame interval. Key tables and languages are not touched.
void Options_ApplyDefaults() {
    OptionsLive& o = g_optionsLive;
    uint8_t record[kSaveOptionsSize];
    Options_Encode(o, SaveData_GetBuildNumber(), record);
    // Set before settings.ini is read, so that a display mode given there still wins over
    // borderless.
    optrec::DisplayMode.Set(record, 1);
    // A hand-written settings.ini is the user's choice even before the game stored a record:
    // its values are taken, and written back as read.
    Settings_Read(record);
    Options_Decode(record, &o);
    PrecisionMouseMode = o.precisionMouse;
    if (g_optionsServices.applyDisplay != nullptr) g_optionsServices.applyDisplay(o);
}

bool Options_Store() {
    OptionsLive& o = g_optionsLive;
    // The owners may have changed these since the last apply, so they are copied back before
    // encoding. Skipping this would store the old values over the user's newer ones.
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
    // Written before the comparison below, so settings.ini is brought up to date even when the
    // record turns out unchanged or there is no room to queue it.
    Settings_Write(record);

    uint8_t stored[kSaveOptionsSize];
    SaveData_ReadAt(stored, sizeof stored, kSaveOptionsOffset);
    // The fresh record has no time stamp yet, so the stored copy's first eight bytes are zeroed to
    // match. With the old time left in, unchanged options would look different and be queued each
    // time.
    std::memset(stored, 0, 8);
    if (std::memcmp(stored, record, sizeof record) == 0) return false;
    const int64_t now =
        g_optionsServices.now != nullptr ? g_optionsServices.now() : static_cast<int64_t>(std::time(nullptr));
    // Stamped only now, after the comparison, so the time alone does not cause a write.
    std::memcpy(record + optrec::kTime, &now, 8);
    if (!SaveData_HasRoom({kSaveOptionsSize})) return false;
    return SaveData_QueueWrite(record, sizeof record, kSaveOptionsOffset, true);
}

// Runs on a record the caller has already read, and copies only what is needed before the full
// apply; the other live options are left alone.
OptionsEarlyDisplay Options_EarlyBoot(uint8_t* record) {
    OptionsLive& o = g_optionsLive;
    // The answer is read before settings.ini edits the record. Only a question both answered and
    // allowed is copied; in any other case the live flags keep their values.
    if (optrec::DataCollectionAnswered.IsSet(record) && optrec::DataCollectionAllowed.IsSet(record)) {
        o.dataCollectionAnswered = true;
        o.dataCollectionAllowed = true;
    }
    Settings_Read(record);
    Settings_ActivateKeyboardLayout();
    OptionsEarlyDisplay display{};
    const uint16_t width = optrec::U16(record, optrec::kWidth), height = optrec::U16(record, optrec::kHeight);
    // Checked after settings.ini has been merged, so a size given there counts. If either
    // dimension is 0, the result stays zeroed with present false, and the caller must not use its
    // geometry.
    if (width != 0 && height != 0) {
        display.present = true;
        display.adapterIndex = record[optrec::kAdapter];
        display.borderless = optrec::DisplayMode.IsSet(record);
        display.left = optrec::I24(record, optrec::kLeft);
        display.top = optrec::I24(record, optrec::kTop);
        display.width = width;
        display.height = height;
    }
    return display;
}

void Options_AddUrns(uint32_t bits) {
    // Bits only accumulate, so passing one again is harmless. The save is requested even when the
    // mask did not change; Options_Store then finds nothing new to queue.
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

// Works from the stored record and not from the live values, so a live change that has not been
// stored does not reach settings.ini. A failed read or another version leaves the file untouched.
void Settings_WriteBack() {
    uint8_t record[kSaveOptionsSize];
    if (!SaveData_ReadAt(record, sizeof record, kSaveOptionsOffset)) return;
    if (optrec::U32(record, optrec::kVersion) != static_cast<uint32_t>(kSaveOptionsVersion)) return;
    Settings_Write(record);
}

void Options_UseSaveFolder() {
    // The 16 spare bytes hold "settings.ini" and its terminator, 13 in all, even when the path is
    // full length and the container's own name is very short.
    char path[kSavePathSize + 16];
    std::snprintf(path, sizeof path, "%s", SaveData_GetPath());
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        Settings_SetPath("");
        return;
    }
    // Overwrites only what follows the last slash: "saves/game.sav" becomes "saves/settings.ini".
    // The size passed is the space left after that slash.
    std::snprintf(slash + 1, sizeof path - static_cast<size_t>(slash + 1 - path), "settings.ini");
    Settings_SetPath(path);
}

// Clears all three shared variables together, so that neither callbacks nor the granted flag from
// one test affect the next. Globals owned by other subsystems, such as the key tables, are not
// reset.
void Options_Reset() {
    g_optionsLive = OptionsLive{};
    g_optionsServices = OptionsServices{};
    g_urnsAchievementGranted = false;
}
