// The family bodies the native table binds by name: timers, decks, arrays and arithmetic;
// objects; sound, music, pads and movies; text, UI and cameras. Each list holds only the
// natives whose owner exists; the rest keep the family's neutral body. Main thread.
#pragma once

#include "gameobjects/creatures/behaviour/bhvr_expr.h"

#include <cstddef>
#include <cstdint>

class EntityClient;
class goGameObject;
class wadContext;

const sliNativeEntry* LevelNatives_TimerBodies(size_t* count);
const sliNativeEntry* LevelNatives_ObjectBodies(size_t* count);
const sliNativeEntry* LevelNatives_SoundBodies(size_t* count);
const sliNativeEntry* LevelNatives_UiBodies(size_t* count);
const sliNativeEntry* LevelNatives_TextBodies(size_t* count);

// The shuffle decks: 32 of minimum, maximum, position and 16 values; one generator state.
constexpr int32_t kShuffleDeckCount = 32;
constexpr int32_t kShuffleDeckValues = 16;
constexpr uint32_t kShuffleInitialState = 13;
struct ShuffleDeck {
    int32_t minimum;
    int32_t maximum;
    int32_t position;
    int32_t values[kShuffleDeckValues];
};
static_assert(sizeof(ShuffleDeck) == 19 * 4);
ShuffleDeck* LevelNatives_Decks();
uint32_t& LevelNatives_DeckState();
/// Decks zeroed, state 13 (level start, tests).
void LevelNatives_ResetDecks();

/// The last global time scale other than 0 that `ZeroTime` replaced (1 at start).
float LevelNatives_LastNonZeroTimeScale();

/// What `Slowdown` sets (scale, seconds): the slow-motion state's owner installs it; null: the
/// native does nothing.
void LevelNatives_SetSlowdownHook(void (*hook)(float scale, float seconds));

/// The most elements `SortUp`/`SortDown` take.
constexpr int32_t kNativeSortMax = 128;
/// The sort of the natives: the first `count` cells of `keys` (element type `keyType`) ordered
/// (descending when `down`), and each of the `others` arrays permuted alike. Count above 128 or
/// beyond any array: nothing. Exposed for the benchmark.
bool LevelNatives_Sort(uint64_t* keys, int32_t keyType, uint64_t* const* others, int32_t otherCount,
                       int32_t count, bool down);

enum class eLevelNativeFamily : uint8_t;
/// A family body that met a part whose owner is missing: the family's seam counts it.
void LevelNatives_ReportUnbuilt(eLevelNativeFamily family);

// The UI natives' owners in the app: the UI request ring, the available-message list and the UI
// package list. A null
// member: the native does nothing.
struct LevelNativeUiHooks {
    bool (*postMessage)(int32_t messageId, float seconds, int32_t argument) = nullptr;
    bool (*postMenu)(int32_t menuId, int32_t argument) = nullptr;
    bool (*postSpecial)(int32_t specialId, int32_t a, int32_t b, int32_t c, int32_t d) = nullptr;
    void (*setAvailableMessages)(const int32_t* ids, int32_t count) = nullptr;
    /// The UI packages wanted now, in the script's order (package streaming keeps the list,
    /// loads the named ones and lets the others go).
    void (*setUiPackages)(int32_t count, const char* const* names) = nullptr;
};
void LevelNatives_SetUiHooks(const LevelNativeUiHooks& hooks);
constexpr int32_t kLevelNativeZoneReportEvent = 303;
constexpr int32_t kLevelNativeUiControlEvent = 300;
constexpr int32_t kLevelNativeScoreboardEvent = 10095;
constexpr int32_t kLevelNativeAbilityHudEvent = 10096;
/// The available-message list holds 100; a search looks at 100,000 ids at most.
constexpr int32_t kLevelNativeAvailMax = 100;
constexpr int64_t kLevelNativeAvailScanMax = 100000;
/// The id of the last `ZoneReport` (-1 before one).
int32_t LevelNatives_LastZoneReport();

// The level cameras' owner (the camera blender), which the app installs. A null member: the
// native does nothing (names read as null).
struct LevelNativeCameraHooks {
    void (*start)(const char* name, goGameObject* object, wadContext* context) = nullptr;
    void (*stop)(const char* name, goGameObject* object, wadContext* context) = nullptr;
    void (*setWeight)(const char* name, goGameObject* object, wadContext* context, float weight) = nullptr;
    void (*setZonesEnabled)(bool on) = nullptr;
    const char* (*currentName)() = nullptr;
    const char* (*previousName)() = nullptr;
};
void LevelNatives_SetCameraHooks(const LevelNativeCameraHooks& hooks);
/// `CurrCamera` and `LastCamera` answer at most this many characters.
constexpr size_t kLevelNativeCameraNameChars = 55;

// The camera targets of an object (the camera module's, which the app installs). A null
// member: the native does nothing.
struct LevelNativeCameraTargetHooks {
    /// Each target off goes on (an active one) or is activated (snap); then its weight.
    void (*start)(goGameObject* object, float weight) = nullptr;
    /// Each target the start activated goes inactive; on and snap targets go off.
    void (*stop)(goGameObject* object) = nullptr;
    void (*setWeight)(goGameObject* object, float weight) = nullptr;
};
void LevelNatives_SetCameraTargetHooks(const LevelNativeCameraTargetHooks& hooks);

// The UI camera stack and the world-UI camera (the UI's), which the app installs. `owner` is the
// calling script's package, searched first for a camera name ("*": the active camera). A null
// member: the native does nothing and answers null.
struct LevelNativeUiCameraHooks {
    /// False when no camera has the name or the stack is full.
    bool (*push)(wadContext* owner, const char* name) = nullptr;
    /// The removed camera's name (null name: the top); null when none was removed.
    const char* (*pop)(const char* name) = nullptr;
    /// The camera moved (or pushed) to the top; the name of the entry it replaced, or null.
    const char* (*set)(wadContext* owner, const char* name) = nullptr;
    /// A non-empty name: that camera draws the world UI; null or empty: none does.
    void (*setWorldCamera)(wadContext* owner, const char* name) = nullptr;
};
void LevelNatives_SetUiCameraHooks(const LevelNativeUiCameraHooks& hooks);

// Photo mode (the camera module's, which the app installs). A null member: the native does
// nothing.
struct LevelNativePhotoHooks {
    void (*activate)() = nullptr;
    void (*deactivate)() = nullptr;
};
void LevelNatives_SetPhotoHooks(const LevelNativePhotoHooks& hooks);

/// The object's own clickable flag that `SetIsClickable` sets.
constexpr uint32_t kLevelNativeObjectClickable = 0x100;

const sliNativeEntry* LevelNatives_EntityBodies(size_t* count);
const sliNativeEntry* LevelNatives_FlowBodies(size_t* count);
const sliNativeEntry* LevelNatives_AvatarBodies(size_t* count);

// The game-flow natives' owners in the app. A null member: that part answers neutral (counted).
class goSoldier;

struct LevelNativeFlowHooks {
    /// The package table's row of a package name ("WAD_" + name hashed), -1 when unknown.
    int32_t (*packageIndex)(const char* packageName) = nullptr;
    /// A player exists and is neither dead nor dying.
    bool (*playerAlive)() = nullptr;
    // The game flow's (app/flow).
    /// Restarts from the last checkpoint now and marks it, so the next restart only clears it.
    void (*prepareToRestart)() = nullptr;
    /// Clears that mark, or restarts from the last checkpoint when it is not set.
    void (*restartIfNotPrepared)() = nullptr;
    void (*quitToMainMenu)() = nullptr;
    /// A slot of 0 or more loads that save; -1 starts a new game.
    void (*startGame)(int32_t slot) = nullptr;
    /// The application's exit request: 1 exit, 2 exit to the demo launcher.
    void (*requestExit)(int32_t code) = nullptr;
    /// The scripts' pause reason (1), the paused flag recomputed.
    void (*setScriptPause)(bool on) = nullptr;
    /// The front-end shell: entered (false) or left (true).
    void (*setShellMode)(bool leaving) = nullptr;
    /// The running game's new-game-plus flag.
    bool (*newGamePlus)() = nullptr;
    void (*setNewGamePlus)(bool on) = nullptr;
    /// A game variable set to an int (the "uiPhase" of `Unlock`).
    void (*setGameVariable)(const char* name, int32_t value) = nullptr;
    /// The id of the known streamed level of that name (no case), -1 when none.
    int32_t (*levelId)(const char* name) = nullptr;
    /// One of the player's seven idle (hold) reasons: while any is set it takes no control.
    void (*setPlayerIdle)(int32_t reason, bool on) = nullptr;
    /// The mood bits of the global mood of that name hash (64-bit, no case); 0 when none.
    uint32_t (*moodMask)(uint64_t nameHash) = nullptr;
    /// The companion creature, null when none is out.
    goSoldier* (*companion)() = nullptr;
    // Level streaming's (app/streaming).
    /// The id of the streamed level of that name, a record added when it is missing; -1 when the
    /// table refuses it.
    int32_t (*findOrAddLevel)(const char* name) = nullptr;
    /// Before a jump: an immediate fade-in, the player's move and the companion reset.
    void (*resetForJump)() = nullptr;
    /// A jump drops whatever kept streaming busy and makes its level the current one.
    void (*clearStreamingBusy)() = nullptr;
    void (*setCurrentLevel)(int32_t id) = nullptr;
    /// `LevelWads` does nothing for a caller whose package streaming excludes (by its name's
    /// 64-bit no-case hash), nor while either streaming lock is held.
    bool (*levelWadsExcluded)(const wadContext* package) = nullptr;
    bool (*streamingLocked)() = nullptr;
    /// The wanted streamed packages (wanted-list entries), applied by streaming's next update.
    void (*setWantedLevels)(int32_t count, const char* const* names) = nullptr;
    /// The streamed level's name of a package, null when it is none.
    const char* (*levelNameOfPackage)(const wadContext* package) = nullptr;
    /// Marks the wanted levels named (a leading "~" ignored) that are not loaded yet to load as
    /// one announced batch (the loading screen); how many it marked.
    int32_t (*requestLoadCheck)(int32_t count, const char* const* names) = nullptr;
    /// The world map's region dictionary: the region of a package by its name's 64-bit no-case
    /// hash; false when it lists none.
    bool (*regionOfPackage)(uint64_t nameHash, uint64_t* region) = nullptr;
    /// The game's realm names: 0 the home realm, 1-7 the others (content; null when none).
    const char* (*realmName)(int32_t index) = nullptr;
    // The renderer's.
    bool (*hdrOutput)() = nullptr;
    /// The 4K request, taken against the renderer's second 4K flag.
    void (*requestRender4K)(bool on) = nullptr;
    /// The shader cache's warm-up mode: 2 every shader, 3 one at a time.
    void (*setShaderCacheMode)(uint32_t mode) = nullptr;
};
/// `GetRealm` selects one of this many names by the level variable "_GBL_CurrentRealm"; values
/// outside 1-7 select the home realm (0).
constexpr int32_t kLevelNativeRealmCount = 8;
/// `LevelWads` takes this many names; the caller's own level may make one more.
constexpr int32_t kLevelWadsNameMax = 63;
/// The header progress value that a finished game leaves in its slots.
constexpr int32_t kNewGamePlusProgress = 19891;
/// `Unlock`(0) sets the current difficulty's bit (0-3) of the progress flags; the first sets the
/// UI phase to this.
constexpr int32_t kFirstUnlockUiPhase = 10;
void LevelNatives_SetFlowHooks(const LevelNativeFlowHooks& hooks);
const LevelNativeFlowHooks& LevelNatives_FlowHooks();

/// What `CheckPoint` remembers: the entity of the last request and the reference time before
/// which (plus 1 s) none is made.
struct LevelNativeCheckpointBook {
    const EntityClient* lastEntity = nullptr;
    float referenceTime = 0.0f;
};
LevelNativeCheckpointBook& LevelNatives_CheckpointBook();

/// "h:mm:ss" with unbounded hours: 3725 gives "1:02:05".
void LevelNatives_FormatPlayTime(uint32_t seconds, char (&out)[32]);
