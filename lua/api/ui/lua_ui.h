// The engine's side of the Lua user interface: the one UI package whose level script runs the
// interface, the calls that tell its script something happened (a global function of the
// script by name, in an immediate request scope), the delivery of behaviour events to its
// hooks by name with the event readable meanwhile (the current-event stack), and the lookups
// of its state machines' strings. Game thread only.
//
//   LuaUI_RegisterContext(package);           // what UI.RegisterForEvents does
//   LuaUI_CallEvent("EVT_ManualSaveComplete"); // UI_CALL_EVENT(level, name), requests run after
//   UIScriptEvent::DispatchToLua(UIScriptEvent::Make(kUiEvtPause));   // EVT_PAUSE(level)
#pragma once

#include "core/memory/allocator_interface.h"
#include "framework/containers/fixed_dictionary.h"
#include "framework/script/lua_class_desc.h"
#include "ui/ui_event.h"

#include <cstdint>

struct lua_State;
class LuaClientBase;
class LuaLevelClient;
class TableMaker;
class goGameObject;
class wadContext;
class AtomicFrameAllocator;

// The UI package slot

constexpr int32_t kLuaUiSlots = 1;
/// True when the package is in the slot or was stored into the empty slot; false when another
/// package holds it (nothing changes).
bool LuaUI_RegisterContext(wadContext* package);
/// Clears the slot holding the package and gives its index; -1 when it is not registered.
int32_t LuaUI_UnregisterContext(wadContext* package);
bool LuaUI_IsRegistered(const wadContext* package);
/// Empties the slot (the Lua server's shutdown of its clients).
void LuaUI_ClearContexts();
/// Iteration over the occupied slots: pos runs to kLuaUiSlots (the end).
void LuaUI_FirstContext(int32_t& pos);
void LuaUI_NextContext(int32_t& pos);
wadContext* LuaUI_ContextAt(int32_t pos);
void LuaUI_EndContext(int32_t& end);
/// The registered package's level client when its VM runs (context started), else null.
LuaLevelClient* LuaUI_RunningClient(wadContext* package);
/// The first registered package's running state, or null.
lua_State* LuaUI_State();

// What the senders need of subsystems that answer elsewhere; null: the answer in brackets.
struct LuaUiServices {
    /// The player soldier's current-weapon name hash; false: no player ("Bare").
    bool (*playerWeaponHash)(uint64_t* hash);
    /// The world-map menu's map-collision objects as object ids (0: an empty entry); how many.
    int32_t (*mapCollisionObjects)(const uint64_t** ids);
    /// The global cinematic-mode flag (clear).
    bool (*cinematicMode)();
    // SendEvent's targets other than "*" (each null: dropped, a seam).
    /// The level-entity system, when it runs; false: not running (dropped).
    bool (*postEntityEvent)(int32_t id, uint64_t a1, uint64_t a2, uint64_t a3);
    /// The object named "go" + name (null: the player) into the object-event queue; false: no
    /// such object (the caller then tries the receivers) or a full queue (the owner logs it).
    bool (*queueObjectEvent)(const char* goName, int32_t id, uint64_t a1, uint64_t a2, uint64_t a3);
    /// The event receivers named like the target, the current package's first.
    void (*deliverToReceivers)(const char* name, const UIScriptEvent& event);
    // The pad receivers of the UI machines (PadEvents, PadRepeat, PadClear).
    void (*padSubscribe)(int32_t machine, bool on);
    void (*padRepeat)(int32_t machine, float interval);
    void (*padClearHeld)();
    // The menu state's owners (each null: nothing happens there).
    /// The window's two UI-active counters (the first shows and frees the cursor); `on` +1,
    /// else -1; the first one's change refreshes the cursor, capture asked when lowered.
    void (*addCursorRequest)(bool on);
    void (*addCursorRequest2)(bool on);
    int32_t (*cursorRequests)();
    /// The cursor refreshed (capture asked or not).
    void (*refreshCursor)(bool capture);
    /// The game flow's pause-menu flag, its frame counter back to 0.
    void (*setPauseMenu)(bool on);
    /// The UI layer's input-block flag (0-3) with its any-set byte.
    void (*setInputBlock)(int32_t flag, bool on);
    bool (*inputBlock)(int32_t flag);
    /// The player's invulnerability reason; false: no player.
    bool (*setPlayerInvulnerable)(int32_t reason, bool on);
    float (*frameTime)();
    bool (*hdrRendering)();
    // The MP icons of a container object (its marker element's icon list); icons by the
    // case-insensitive name hash, the first match used, an unknown icon ignored.
    void (*mpIconEvent)(goGameObject* container, int32_t kind, uint64_t icon, uint64_t other);
    void (*mpIconAnim)(goGameObject* container, uint64_t icon, int32_t animation, const char* name, float a,
                       float b, float c, float d);
    void (*mpIconText)(goGameObject* container, uint64_t icon, const char* joint, const char* text);
    void (*mpIconMaterialSwap)(goGameObject* container, uint64_t icon, uint64_t material);
    /// UI.StartGame with a negative slot: the game flow's new game.
    void (*startNewGame)();
    /// UI.ResetIntoNewGamePlus: the game flow's New Game+ reset asked for, with its mode.
    void (*resetIntoNewGamePlus)(int32_t mode);
    /// The pause on focus loss or the sound in the background was set: the game flow's copies.
    void (*backgroundOptionsChanged)(bool pauseOnFocusLoss, bool soundInBackground);
};
void LuaUiServices_Install(const LuaUiServices* services);
const LuaUiServices& LuaUiServicesInstalled();

// Senders: nothing happens before the UI script registered, while its VM is not started, or
// when the hook is missing. "own queue" senders run the hook's requests before they return.
void LuaUI_CallEvent(const char* name);
/// The UI script's global function of that name with its Level, in its own immediate scope (no
/// scope opens when the script lacks it).
void LuaUI_CallGlobal(const char* name);
/// "Hook_tActionForceHUDState" with its Level, the state and the five element flags, in its own
/// immediate scope.
void LuaUI_ForceHUDState(bool state, const bool elements[5]);
/// No queue of its own: the caller's scope takes the hook's requests.
void LuaUI_CallEvent3(const char* a, const char* b, const char* c);
void LuaUI_CompassMarkerWithinRadius(uint64_t markerId, bool inside);
void LuaUI_ShowCompassMarkerForQuest(uint64_t markerId, bool flag);
void LuaUI_HideCompassMarkerForQuest(uint64_t markerId, bool flag);
void LuaUI_ClearCompassMarkersForQuest(bool flag);
/// Every occupied slot.
void LuaUI_CompassAcquired();
void LuaUI_ToggleCompassCheat();
/// "Axe", "Ridare" or "Bare" by the player's weapon hash ("Bare": no player, no match).
void LuaUI_PlayerWeaponChanged();
const char* LuaUI_PlayerWeaponName();
void LuaUI_PlayerWeaponEvent(goGameObject* object, const char* eventName);
/// No queue of its own.
void LuaUI_TargetedStateChanged();
void LuaUI_MapCollisionChanged();
void LuaUI_MapCursorArrivedAtTarget();
/// The message's hook with one new table the message filled (built even without the hook).
void LuaUI_SendTableMessage(const TableMaker& message);
// LuaUI_CallEvent under fixed names.
void LuaUI_PlayerDamaged();
/// START or END by the cinematic-mode flag; the flag's owner calls it only on a change.
void LuaUI_SendCinematicMode();
void LuaUI_SetPlaytestMode(bool on);
void LuaUI_SetSystemMenu(bool entered);
void LuaUI_UpdateCombatStatus();
void LuaUI_ManualSaveComplete();
/// "UI_CALL_EVENT" with the name and a number (the touch events and their timer), own queue.
void LuaUI_CallEventNumber(const char* name, float value);

// What the interface asks of the Lua UI layer

/// A package holds the UI slot: the UI script has registered and runs (or is loading).
bool LuaUI_IsActive();
/// Any of the UI layer's four input-block flags is set (their any-set byte): the touch timers
/// stand still and the game flow takes no UI request meanwhile.
bool LuaUI_HoldsInput();
/// The in-menu flag by which the UI scripts ask for the mouse cursor, cleared (a restart), the
/// cursor refreshed without capture.
void LuaUI_ClearCursorRequest();
/// The cinematic-skip load screen is up (set and cleared with event 335).
bool LuaUI_Skipping();
/// UI_QueryMachineValue's first answer: the state's string of an active machine of the UI
/// scripts (LuaUI_FindFsmString), its pointer stored into the 8 bytes at `out` (may be null).
bool LuaUI_QueryMachineValue(const char* machine, const char* state, const char* variable, void* out,
                             int32_t column);

// The current-event stack: the event a hook is delivered, readable by the GetEventArg functions.

constexpr int32_t kUiEventStackDepth = 3;
struct UiCurrentEvent {
    uint64_t words[4];
    uint8_t stringWord[4]; // 1: the sender gave the word as a C string
};
/// False (logged, nothing pushed) when three deliveries already nest.
bool UiEventStack_Push(const UIScriptEvent& event);
void UiEventStack_Pop();
const UiCurrentEvent* UiEventStack_Top();
int32_t UiEventStack_Depth();
/// The delivery behind DispatchToLua (machineIndex < 0) and DispatchToMachine on a given VM
/// client of the package: each name of the id (+ "." + machineIndex) as a hook with the event
/// on the stack, a machine-less unknown id to "HandleScripterDefinedEvent".
void LuaUI_DeliverEvent(LuaClientBase* client, wadContext* package, const UIScriptEvent& event,
                        int32_t machineIndex);

// Event names

struct UiEventRow {
    const char* name;
    uint16_t id;
};
/// The phase-and-pad rows (71), then the EVT rows (270), in the order scripts see them.
extern const UiEventRow kUiPhaseAndPadEvents[71];
extern const UiEventRow kUiEvtEvents[270];

/// Event id -> its names (each NUL-terminated, an empty name ends the list), built on first use
/// from both tables; a name is listed once, under the first id it has.
class EventNameRegistry {
public:
    static constexpr uint64_t kCapacity = 487;
    /// Room for every list of the two tables (5317 bytes today).
    static constexpr uint64_t kTextCapacity = 8192;
    static const EventNameRegistry* Get();
    const char* Find(uint16_t id) const;
    bool Contains(uint16_t id) const { return Find(id) != nullptr; }
    /// The bytes of every list.
    uint64_t TotalSize() const { return textSize_; }

    EventNameRegistry();
    EventNameRegistry(const EventNameRegistry&) = delete;
    EventNameRegistry& operator=(const EventNameRegistry&) = delete;

private:
    using Names = FixedDictionary<uint16_t, char*>;
    Names::Slot slots_[kCapacity + 1];
    // The ids crowd into one long probe run (100-303 and the 10,000s taken modulo 488): tags
    // let a find step over it 16 slots at a time.
    uint8_t tags_[Names::TagBytes(kCapacity)];
    Names names_{slots_, kCapacity, tags_};
    char text_[kTextCapacity];
    uint64_t textSize_ = 0;
};

// The state machines of the UI script ("uiFsms")

/// The string property t[key] (index < 0) or t[key][index] of the table on top (a number as
/// its text); null when absent or not text. The stack is unchanged.
const char* Lua_GetStringField(lua_State* L, const char* key, int32_t index);
/// A state's string of an active machine, else (only without `_parent`) its `shared` one.
bool LuaUI_FindStateString(const char** result, lua_State* L, const char* machine, const char* state,
                           const char* key, int32_t index);
/// LuaUI_FindStateString over the registered packages' states, the first that finds it.
bool LuaUI_FindFsmString(const char** result, const char* machine, const char* state, const char* key,
                         int32_t index);
/// "%zum" of the whole metres (clamped to [0, 2^64), NaN 0) into uiFsms[machine].shared[key].
void LuaUI_SetFsmSharedDistance(const char* machine, const char* key, float metres);
/// The text LuaUI_SetFsmSharedDistance writes.
void LuaUI_FormatDistance(float metres, char (&out)[32]);

// The menu state (UI.SetInMenu ...) and the UI layer's pause

struct LuaUiMenuState {
    uint8_t inMenu;
    uint8_t inPauseMenu; // the last values set
    uint8_t inVendor;
    uint8_t screens[10];
    uint64_t forcePauseMenuStreaming; // one bit per requester
    uint8_t upHandled;
    uint8_t upHandlerShowing;
    uint8_t idleRequests[7];
    uint8_t idle;
    uint8_t offScreenIndicators;
    uint8_t frameFlag;
    uint32_t navigationFlag; // UiNavigationFlag: a word the input layer sets, the texts read
};
LuaUiMenuState& LuaUiMenu_State();
void LuaUiMenu_Reset();

/// Input-block flag 1 set (cleared) and the record {1} ({4}) into the message ring.
void UIPause_Set();
void UIPause_Clear();
bool UIPause_IsSet();
/// The oldest record of the message ring; false when it is empty.
bool UIPause_TakeMessage(int32_t* record);
bool OffScreenIndicators_IsEnabled();
void OffScreenIndicators_SetEnabled(bool on);
/// The one-frame combat flag; the frame's time-dilation step clears it.
void FrameFlag_Set();
bool FrameFlag_Get();
void FrameFlag_Clear();
/// UiNavigationFlag: the input layer's word, read by the button texts; 0 after the menu reset.
void UiNavigationFlag_Set(uint32_t word);
uint32_t UiNavigationFlag_Get();
/// A horizontal direction turned from `current` towards `target` the short way, frame-rate
/// independent (rate per 1/60 s); x and z are read, y and w written 0.
void Heading_SmoothTowards(float out[4], const float current[4], const float target[4], float rate, float dt);
/// The value at the index is a table; the value at index 1 is a string (a number is not).
bool Lua_IsTableAt(lua_State* L, int index);
bool Lua_IsStringAt1(lua_State* L);
float MoveSystemTuning_Get();
void MoveSystemTuning_Reset();

/// For a power-of-two alignment.
constexpr uint64_t Math_AlignUp(uint64_t alignment, uint64_t value) {
    return (value + alignment - 1) & ~(alignment - 1);
}
constexpr float Math_ClampNonNegative(float x) {
    return x > 0.0f ? x : 0.0f;
}
float kInverseOfSevenTenths();
int64_t kInvalidId();
int64_t kInvalidIdAlt();

/// What the creature update fills with the objects a soldier stands on and touches.
struct SoldierContactRecord {
    float pair[2];
    uint32_t word;
    goGameObject* objects[4];
    int32_t count;
    uint8_t flag;
};
/// {0, 1}, the word 0, no objects, count 0, flag 0.
void Soldier_ClearContactRecord(SoldierContactRecord* record);

// The save slots (UI.GetSlotTitle ...)

/// "%u:%02u:%02u": hours (unlimited), minutes, seconds.
void LuaUI_FormatPlayTime(uint32_t seconds, char (&out)[32]);
/// "%d/%d/%d/%02d:%02d:%02d": month, day, year, hours, minutes, seconds in local time.
void LuaUI_FormatSaveTime(int64_t secondsSince1970, char (&out)[32]);
/// Texts 3604-3607 of the localised tables, else "Easy", "Normal", "Hard", "Very Hard"; "?" past 3.
const char* LuaUI_DifficultyName(int32_t index);
int32_t LuaUI_CurrentSlot();

// The user options (UI.GetUserAimAssist ...): most live in the options record's live values
// (Options_Live); these have no place there.

struct LuaUiOptions {
    bool aimingSnap = false;
    bool suppressDesignerMessages = false;
    bool photoModeFromTouchpad = false;
    float combatStrafeAssistStrength = 1.0f;
    float aimingStrafeAssistStrength = 1.0f;
    float aimingFrictionStrength = 1.0f;
    float maxSubtitleScale = 1.0f;
    int32_t lutIndex = 0;
    float lutWeight = 0.0f;        // as set, for photo mode
    float lutWeightClamped = 0.0f; // [0, 1], for the colour grading
};
LuaUiOptions& LuaUI_Options();
/// The option functions' rows (getters, setters, ranges), ended by a null row; how many.
const LuaClassFunctionEntry* LuaUiOptions_Rows(int32_t* count);

// The "UI" script class

/// Attaches the UI functions to the "UI" class; before the first VM.
void LuaUiApi_Register();

/// The library's names, each a row of the "UI" table.
constexpr int32_t kLuaUiFunctionCount = 262;
/// The name of a row in library order; null outside 0..261.
const char* LuaUiTable_Name(int32_t index);
/// The one stub of the names whose bodies are not written yet: answers nil.
int LuaUi_NotYetServed(lua_State* L);
/// Whether a row's function is a body (not null, not the stub).
bool LuaUiTable_IsServed(LuaClassFunction function);
/// Fills the table in library order from the bodies written (by name), the shared pairs and the
/// stub for the rest, then the zero-hash terminator. Bodies whose name is no row are left out.
void LuaUiTable_Build(const LuaClassFunctionEntry* bodies, int32_t bodyCount,
                      LuaClassFunctionEntry (&table)[kLuaUiFunctionCount + 1]);

// Named lookups the UI, pickup and creature code share

/// The asset "MATERIAL_SWAP_REFRESH_SLOTS" (kind 882) of the current package; null when absent.
const void* MaterialSwap_GetRefreshSlots();
/// The move record of that name (kind 972) in the package (null: the current one); null when
/// absent.
const void* MoveRecord_FindByName(const char* name, wadContext* package);
