// The keyboard-and-mouse pad's key bindings: key codes and their glyph names, four rebindable
// families (buttons, moves, chords, hotkeys) whose slots each hold a primary and a secondary key,
// the two fixed menu tables, the defaults, and key capture for rebinding. A key belongs to at
// most one slot of all families. Process-wide; the binding operations run on the main thread,
// the pad-read job reads the tables.
//
//   KeyBindings_SetDefault();
//   KeyBindings_StartCapture(kCaptureButton, kButtonSlotMap, true); // the next key becomes MapKey
#pragma once

#include <cstdint>

/// Key codes: 0 none, 1-255 keys and mouse buttons, 256 unbound in slot tables.
constexpr int32_t kKeyCodeCount = 256;
constexpr int32_t kKeyUnbound = 256;

constexpr int32_t kKeyF1 = 1;
constexpr int32_t kKeyPrint = 13;
constexpr int32_t kKeyPause = 15;
constexpr int32_t kKeyHome = 17;
constexpr int32_t kKeyPageUp = 18;
constexpr int32_t kKeyEnd = 20;
constexpr int32_t kKeyPageDown = 21;
constexpr int32_t kKeyCursorRight = 22;
constexpr int32_t kKeyCursorLeft = 23;
constexpr int32_t kKeyCursorDown = 24;
constexpr int32_t kKeyCursorUp = 25;
constexpr int32_t kKeyA = 28;   // 'a' ... 'z' are 28-53
constexpr int32_t kKeyOne = 54; // '1' ... '9' are 54-62, '0' 63
constexpr int32_t kKeyZero = 63;
constexpr int32_t kKeyEnter = 64;
constexpr int32_t kKeyEscape = 65;
constexpr int32_t kKeyBackspace = 66;
constexpr int32_t kKeyTab = 67;
constexpr int32_t kKeySpace = 68;
constexpr int32_t kKeyWheelUp = 138;
constexpr int32_t kKeyWheelDown = 139;
constexpr int32_t kKeyWheelLeft = 140;
constexpr int32_t kKeyWheelRight = 141;
constexpr int32_t kKeyMouseLeft = 152; // mouse buttons 1-5 are 152-156
constexpr int32_t kKeyMouseRight = 153;
constexpr int32_t kKeyMouseMiddle = 154;
constexpr int32_t kKeyMouse4 = 155;
constexpr int32_t kKeyMouse5 = 156;
constexpr int32_t kKeyBlockLight = 157; // glyph-only: no device produces 157-159
constexpr int32_t kKeyBlockHeavy = 158;
constexpr int32_t kKeySprintLock = 159;
constexpr int32_t kKeyShift = 160;
constexpr int32_t kKeyShiftRight = 161;
constexpr int32_t kKeyCtrl = 162;
constexpr int32_t kKeyCtrl2 = 163;
constexpr int32_t kKeyAlt = 164;
constexpr int32_t kKeyAltRight = 165;

constexpr int32_t KeyLetter(char letter) {
    return kKeyA + (letter - 'a');
}
constexpr int32_t KeyDigit(int32_t digit) {
    return digit == 0 ? kKeyZero : kKeyOne + digit - 1;
}

/// The first name of a code in the key-name table ("aKey", "mouse_leftKey", "MOUSE" for 0); ""
/// for none. Layout-aware names: key_glyphs.h.
const char* KeyCode_Name(int32_t key);

enum eKeyFamily : int32_t { kFamilyButton, kFamilyMove, kFamilyChord, kFamilyHotkey, kFamilyCount };

// Slots of the families; each family's count is also its "none" value.
enum eButtonSlot : int32_t {
    kButtonSlotSheathe,
    kButtonSlotRidare,
    kButtonSlotArrowType,
    kButtonSlotQuickTurn,
    kButtonSlotAxeRecall,
    kButtonSlotInteract,
    kButtonSlotEvade,
    kButtonSlotSonAction,
    kButtonSlotLightAttack,
    kButtonSlotHeavyAttack,
    kButtonSlotLockOn,
    kButtonSlotBlock,
    kButtonSlotAim,
    kButtonSlotSprint,
    kButtonSlotPause,
    kButtonSlotSelect,
    kButtonSlotMap,
    kButtonSlotUnnamed, // bit 17
    kButtonSlotCount,   // 18: none
};
enum eMoveSlot : int32_t {
    kMoveSlotLeft,
    kMoveSlotRight,
    kMoveSlotForward,
    kMoveSlotBackward,
    kMoveSlotLookLeft,
    kMoveSlotLookRight,
    kMoveSlotLookUp,
    kMoveSlotLookDown,
    kMoveSlotCount, // 8: none
};
enum eChordSlot : int32_t { kChordSlotLightRunic, kChordSlotHeavyRunic, kChordSlotRage, kChordSlotCount };
enum eHotkeySlot : int32_t {
    kHotkeySlotSkills,
    kHotkeySlotQuests,
    kHotkeySlotPhotomode,
    kHotkeySlotHud,
    kHotkeySlotCount
};

/// The stick direction of a move key: 0-1 left x, 2-3 left y, 4-5 right x, 6-7 right y.
constexpr int32_t kMoveDirectionNone = 24;
constexpr int32_t kMenuButtonCount = 14;
constexpr int32_t kMenuMoveCount = 4;
/// A bit no key gives.
constexpr int32_t kNoButtonBit = 18;

/// The slot names ("SheatheKey", "MoveLeftKey", ...); "" for slot 17 of the buttons or out of range.
const char* KeyBindings_SlotName(eKeyFamily family, int32_t slot);
int32_t KeyBindings_SlotCount(eKeyFamily family);

// Binding operations: false, with nothing changed, for a key outside 1-255 or a slot outside the
// family (bad data from the options record).
void KeyBindings_UnbindKey(int32_t key);
bool KeyBindings_Bind(eKeyFamily family, int32_t key, int32_t slot, bool primary);
bool BindButtonKey(int32_t key, int32_t slot, bool primary);
bool BindMoveKey(int32_t key, int32_t slot, bool primary);
bool BindChordKey(int32_t key, int32_t slot, bool primary);
bool BindHotkeyKey(int32_t key, int32_t slot, bool primary);
/// Every family and menu table empty, then the fixed menu tables.
void ClearKeyBindings();
void SetDefaultKeyBindings();
/// The defaults with the right mouse button aiming and Ctrl as the heavy attack.
void SetAlternativeKeyBindings();
bool SetMenuButtonKey(int32_t key, int32_t slot);
bool SetMenuMoveKey(int32_t key, int32_t direction);

// Queries (256: unbound or out of range).
int32_t KeyBindings_SlotKey(eKeyFamily family, int32_t slot, bool primary);
/// The family's slot of a key; the family's count when none.
int32_t KeyBindings_KeySlot(eKeyFamily family, int32_t key);
int32_t KeyBindings_MoveDirection(int32_t key);
int32_t GetButtonSlotKey(int32_t slot, bool primary);
int32_t GetChordSlotKey(int32_t slot, bool primary);
int32_t GetHotkeySlotKey(int32_t slot, bool primary);
int32_t GetMoveSlotKey(int32_t slot, bool primary);
/// Tab reads as print for slot 10 in photo mode; slot 14 answers the pause slot's secondary key.
int32_t GetMenuButtonSlotKey(int32_t slot);
/// The key of a menu move direction (0 left, 1 right, 2 up, 3 down); 256 when none.
int32_t GetMenuMoveKey(int32_t direction);
/// The menu table's bit of a key (kNoButtonBit when none) and its move direction (-1 none).
int32_t KeyBindings_MenuBit(int32_t key);
int32_t KeyBindings_MenuDirection(int32_t key);
/// Whether either menu table holds the key.
bool KeyBindings_IsMenuKey(int32_t key);
/// The bit a key gives now: pause keys 14 while the UI is up; while a screen is open the menu
/// bit of any key not bound to the map; else the key's button slot.
int32_t GetKeyButtonBit(int32_t key);
/// The ePadControl of the key's button bit (kPadNone when none).
int32_t GetKeyControl(int32_t key);
/// A button slot other than select, a move slot or a hotkey slot has neither key.
bool HasUnboundSlot();

// Capture: the next key pressed is bound to the slot (ESC cancels).
bool KeyBindings_StartCapture(eKeyFamily family, int32_t slot, bool primary);
void StartButtonCapture(int32_t slot, bool primary);
void StartChordCapture(int32_t slot, bool primary);
void StartHotkeyCapture(int32_t slot, bool primary);
void StartMoveCapture(int32_t slot, bool primary);
bool IsKeyCapturePending();
/// Every capture idle, nothing captured.
void KeyBindings_CancelCapture();

/// The capture state the keyboard pad works on (pad-read job).
struct KeyCapture {
    int32_t slots[kFamilyCount]; // idle: the family's count
    bool primary;
    int32_t capturedKey; // kKeyUnbound when none
};
KeyCapture& KeyBindings_Capture();
