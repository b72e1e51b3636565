// The options record: the user's settings kept across runs in 208 bytes at offset 64 of game.sav
// (layout in options_layout.h), with its display and graphics fields mirrored in settings.ini.
// OptionsLive holds the live values the record keeps; those of subsystems that own them already
// (the pads' block-hold and aim options, the precision mouse, the key bindings, the text and
// speech languages) are copied to them on apply.
// Options_Apply reads the record, lets settings.ini override it and applies it; Options_Store
// builds a record from the live values, writes settings.ini and queues the record when it
// differs from the stored one (time stamps aside). Main thread.
//
//   Options_Apply();          // first save-data step, record valid
//   Options_Live().vsync = true;
//   SaveData_RequestOptionsSave(); // the next step calls Options_Store
#pragma once

#include "platform/options/options_layout.h"

#include <cstdint>

/// HUD codes are stored swapped: stored 0 is live 1, stored 1 is live 0 (2, 3 as they are).
constexpr uint32_t Options_SwapHudCode(uint32_t code) {
    return code == 0 ? 1u : (code == 1 ? 0u : code);
}

struct OptionsLive {
    uint64_t progressFlags = 0;
    uint32_t urns = 0;
    // The window's normal rectangle and the display.
    int32_t windowLeft = 0, windowTop = 0;
    uint16_t windowWidth = 0, windowHeight = 0;
    int32_t monitor = 0;
    bool borderless = false;
    bool vsync = false;
    bool tripleBuffering = false;
    bool minimizeInBackground = false;
    int32_t aspectRatio = 0; // 0 Auto, 1 16:10, 2 16:9, 3 21:9, 4 unknown
    int32_t resolutionIndex = 0;
    uint8_t adapterIndex = 0;
    // Camera and aim: eight 4-bit speed steps (word 40).
    uint8_t speedSteps[8] = {};
    float hdrBrightness = 50.0f, hdrShoulder = 50.0f, hdrContrast = 1.4f, filmGrain = 0.3f;
    int32_t textLanguage = 0, speechLanguage = 0;
    float soundParams[3] = {}; // music, dialogue, effects
    uint8_t headphoneMode = 0;
    int32_t brightness = 50, screenOffsetX = 50, screenOffsetY = 50;
    uint8_t screenScale = 0;
    uint8_t hintFlags = 0;
    float motionBlur = 1.0f;
    float swayStrength = 0.0f;
    uint8_t layoutIds[2] = {};
    float vibration = 0.0f;
    uint8_t carried[8] = {}; // offset 96, kept from apply to store
    bool render4K = false;
    bool tutorialMode = false;
    float subtitleBackground = 0.0f, accessibilityScaling = 0.0f, subtitleScale = 0.0f;
    float cameraShake = 1.0f;
    // Word 116.
    bool lockOnCamera = false, wideHud = false, cineSkip = false, newGamePlus = false, subtitles = false;
    float invertX = 1.0f, invertY = 1.0f;
    bool cameraInvertHor = false, cameraInvertVer = false, aimAssist = false, strafeAssist = false;
    bool recenterOnAttack = false;
    uint8_t hudCodes[5] = {1, 1, 1, 1, 1}; // compass, enemy health, off-screen, combat, boss health
    uint8_t subtitleSpeaker = 0;
    bool sprint = false, hudGameplayNotif = true, repeatedButtonPress = false, miniGameplaySkipped = false;
    bool rageEnter = false, stunGrab = false;
    uint8_t quickTurn = 0;
    // Word 120.
    bool hdrWanted = false;
    int32_t fpsLimit = 20;           // below 30: no limit
    uint32_t minFrameIntervalUs = 0; // for the latency layer
    bool dlssOn = false;
    int32_t dlssMode = 0; // 0 UltraPerformance ... 4 UltraQuality
    int32_t dlssSharpness = 35;
    bool dlssSharpnessSet = false;
    bool casOn = false;
    float casSharpness = 0.5f;
    bool fsrOn = false;
    int32_t fsrMode = 0; // 0 Performance ... 3 UltraQuality
    int32_t renderScale = 100;
    bool latencyMarkers = false, latencyEnable = false, latencyBoost = false, latencyFlash = false;
    bool latencyStats = true;
    bool pauseOnFocusLoss = true, reticleAlwaysOn = false, soundInBackground = false, autoSprint = false;
    bool dataCollectionAllowed = false, dataCollectionAnswered = false;
    // Word 124.
    int32_t preset = 1, textureQuality = 2, modelQuality = 0, filterQuality = 2, shadowQuality = 1;
    int32_t reflectionQuality = 1, atmosphereQuality = 1, occlusionQuality = 1;
    int32_t effectiveTexture = 2, effectiveFilter = 2;
    uint8_t hudMode = 0;
    // Byte 196 and the delays.
    bool precisionMouse = false, aimToggle = false, blockHold = false, autoTraverse = false;
    float autoSprintDelay = 0.0f;
    float blockHoldDelay = 0.5f;
    // The stored key-binding bytes (128-192) as last applied or read from the bindings.
    uint8_t keys[optrec::kKeyBytes] = {};
};
OptionsLive& Options_Live();

/// What applying and storing ask of other subsystems. Null members do nothing.
struct OptionsServices {
    /// The display settings: vertical sync, borderless, the window placement.
    void (*applyDisplay)(const OptionsLive& live);
    /// True while the atmosphere quality must be stored as 0.
    bool (*storeAtmosphereAsZero)();
    int64_t (*now)();
    /// Sound, camera and HUD: the values of an applied record handed to their owners.
    void (*applyToOwners)(const OptionsLive& live);
    /// Before a store: the monitor showing the window and its normal rectangle.
    void (*readDisplay)(OptionsLive* live);
};
void Options_SetServices(const OptionsServices& services);

/// Record to live values by the record's codings, clamping out-of-range codes.
void Options_Decode(const uint8_t* record, OptionsLive* live);
/// Live values to a record: zeroed, version 27, the build number, time stamp 0.
void Options_Encode(const OptionsLive& live, int32_t build, uint8_t* record);

/// Reads the record at offset 64, lets settings.ini override it, and applies it.
void Options_Apply();
/// No valid stored record: the live values as they are, in borderless full screen, under what
/// settings.ini says; only the display settings are pushed to their owners (the others keep
/// their own start values). The options do not count as applied.
void Options_ApplyDefaults();
/// Applies a record already read (settings.ini not consulted).
void Options_ApplyRecord(const uint8_t* record);
/// Builds the record, writes settings.ini, and queues the record at offset 64 when it differs
/// from the stored one. True when it was queued.
bool Options_Store();
/// Applies only the record's key-binding bytes.
void Options_ApplyKeyMapping(const uint8_t* record);
/// The current bindings' low bytes in the record's key-byte order.
void Options_ReadKeyMapping(uint8_t keys[optrec::kKeyBytes]);
/// Whether a stored record's key bindings may be applied: `bytes` is the whole record, its
/// version is 27 and every key byte is 0 (none) or a code the key-name table names. False, with
/// the reason logged, otherwise.
bool Options_CheckKeyMapping(const uint8_t* record, uint64_t bytes);
/// Checks the record and applies only its key bindings; false (nothing changes) when refused.
bool Options_RevertKeyMappingFrom(const uint8_t* record, uint64_t bytes);
/// Reads the stored record and applies only its key bindings, through the check.
bool Options_RevertKeyMapping();

/// The boot's early use of the record: the data-collection answer, settings.ini (its keyboard
/// layout made current), and the stored window geometry when the width and height are both
/// set. `record` is updated.
struct OptionsEarlyDisplay {
    bool present;
    int32_t adapterIndex;
    bool borderless;
    int32_t left, top, width, height;
};
OptionsEarlyDisplay Options_EarlyBoot(uint8_t* record);

/// ORs bits into the urns mask; once its eleven bits are all set, unlocks achievement 31 (at
/// most once a run; the store keeps it until its statistics arrive); requests an options save.
void Options_AddUrns(uint32_t bits);
/// Replaces the 64 progress flags and requests an options save.
void Options_SetProgressFlags(uint64_t flags);

/// Shutdown: re-reads the stored record and writes settings.ini from it when it is valid (the
/// file changes only when a value did).
void Settings_WriteBack();

/// settings.ini's place: beside the save container (nothing before the container is known).
void Options_UseSaveFolder();

/// Tests: the live values back to their initial state, no services.
void Options_Reset();
