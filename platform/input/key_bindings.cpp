/*
 * Keeps the keyboard and mouse bindings as tables that run both ways, from key to slot and from
 * slot to key, for four gameplay families and a separate menu set. Changes to the gameplay
 * families go through KeyBindings_Bind and KeyBindings_UnbindKey, which keep both directions in
 * step and let a key serve one gameplay slot at a time. Lookups such as GetKeyButtonBit choose
 * between the gameplay and menu tables by what is on screen. A small capture record notes which
 * slot is waiting for a new key.
 */
#include "platform/input/key_bindings.h"

#include "platform/input/hw_pad.h"
#include "platform/input/key_names.h"
#include "platform/input/pad_list.h"

#include <array>
#include <iterator>

namespace {

// Indexed by slot number, so the order matters; the assertion below checks only the lengths.
constexpr const char* kButtonSlotNames[] = {
    "SheatheKey", "RidareKey",    "ArrowTypeKey",   "QuickTurnKey",   "AxeRecallKey", "InteractKey",
    "EvadeKey",   "SonActionKey", "LightAttackKey", "HeavyAttackKey", "LockOnKey",    "BlockKey",
    "AimKey",     "SprintKey",    "PauseKey",       "SelectKey",      "MapKey",       ""};
constexpr const char* kMoveSlotNames[] = {"MoveLeftKey", "MoveRightKey", "MoveForwardKey", "MoveBackwardKey",
                                          "LookLeftKey", "LookRightKey", "LookUpKey",      "LookDownKey"};
constexpr const char* kChordSlotNames[] = {"LightRunicKey", "HeavyRunicKey", "RageKey"};
constexpr const char* kHotkeySlotNames[] = {"SkillsKey", "QuestsKey", "PhotomodeKey", "HudKey"};
static_assert(std::size(kButtonSlotNames) == kButtonSlotCount &&
              std::size(kMoveSlotNames) == kMoveSlotCount && std::size(kChordSlotNames) == kChordSlotCount &&
              std::size(kHotkeySlotNames) == kHotkeySlotCount);

// A family's slot count doubles as its "no slot" value in the key tables and in the capture
// record.
constexpr int32_t kFamilySlots[kFamilyCount] = {kButtonSlotCount, kMoveSlotCount, kChordSlotCount,
                                                kHotkeySlotCount};
// Sizes the rows of all families, so it has to be the largest of the counts.
constexpr int32_t kMaxFamilySlots = kButtonSlotCount;

// Both directions describe the same bindings and must change together. Smaller families leave
// their last rows unused.
struct KeyFamilyTable {
    uint8_t keySlot[kKeyCodeCount];       // key -> slot; the family's count: none
    int16_t slotKeys[kMaxFamilySlots][2]; // slot -> primary, secondary (256: unbound)
};

// Holds all binding state in one value, which lets ClearKeyBindings reset it with a single
// assignment. The menu tables are independent of the families, so a key can have a gameplay slot
// and a menu meaning at once.
struct KeyBindingTables {
    KeyFamilyTable families[kFamilyCount];
    // Repeats the move family's slot for each key; binding and unbinding must update it along with
    // keySlot.
    uint8_t moveDirection[kKeyCodeCount]; // kMoveDirectionNone: none
    uint8_t menuBit[kKeyCodeCount];       // kNoButtonBit: none
    uint8_t menuDirection[kKeyCodeCount]; // 0xFF: none
    int16_t menuButtonKeys[kMenuButtonCount];
    int16_t menuMoveKeys[kMenuMoveCount];
};

// The position is the menu bit: the letter e stands at index 8, so it reports bit 8.
constexpr int32_t kMenuButtonDefaults[kMenuButtonCount] = {
    kKeyCursorRight, kKeyCursorLeft, kKeyCursorUp,   kKeyCursorDown, KeyLetter('u'),
    kKeyEscape,      kKeyEnter,      KeyLetter('h'), KeyLetter('e'), KeyLetter('c'),
    kKeyTab,         KeyLetter('q'), KeyLetter('z'), KeyLetter('b')};
constexpr int32_t kMenuMoveDefaults[kMenuMoveCount] = {KeyLetter('a'), KeyLetter('d'), KeyLetter('w'),
                                                       KeyLetter('s')};

/// Every family empty and the fixed menu tables: what ClearKeyBindings leaves, also before it
/// first runs.
constexpr KeyBindingTables MakeClearedTables() {
    KeyBindingTables tables = {};
    for (int32_t f = 0; f < kFamilyCount; ++f) {
        // Zero would not do as the empty value, because slot 0 is a real slot and every key would
        // seem bound to it.
        for (uint8_t& slot : tables.families[f].keySlot) slot = static_cast<uint8_t>(kFamilySlots[f]);
        for (auto& keys : tables.families[f].slotKeys) keys[0] = keys[1] = kKeyUnbound;
    }
    for (uint8_t& direction : tables.moveDirection) direction = kMoveDirectionNone;
    for (uint8_t& bit : tables.menuBit) bit = kNoButtonBit;
    for (uint8_t& direction : tables.menuDirection) direction = 0xFF;
    for (int32_t slot = 0; slot < kMenuButtonCount; ++slot) {
        tables.menuButtonKeys[slot] = static_cast<int16_t>(kMenuButtonDefaults[slot]);
        tables.menuBit[kMenuButtonDefaults[slot]] = static_cast<uint8_t>(slot);
    }
    for (int32_t direction = 0; direction < kMenuMoveCount; ++direction) {
        tables.menuMoveKeys[direction] = static_cast<int16_t>(kMenuMoveDefaults[direction]);
        tables.menuDirection[kMenuMoveDefaults[direction]] = static_cast<uint8_t>(direction);
    }
    return tables;
}

// Built at compile time, so lookups get valid "unbound" answers even before any set of bindings is
// loaded.
constinit KeyBindingTables g_keyBindings = MakeClearedTables();
// Starts with no capture pending, as each family's slot equals its slot count.
constinit KeyCapture g_keyCapture = {
    {kButtonSlotCount, kMoveSlotCount, kChordSlotCount, kHotkeySlotCount}, true, kKeyUnbound};

// Key 0 cannot be bound, which frees it to mean "none" in the default table. Bind also uses this
// test to see whether a slot holds a key, so kKeyUnbound must stay outside the range.
bool KeyInRange(int32_t key) {
    return key > 0 && key < kKeyCodeCount;
}

bool SlotInRange(eKeyFamily family, int32_t slot) {
    return family >= 0 && family < kFamilyCount && slot >= 0 && slot < kFamilySlots[family];
}

// Without the service the game counts as not in photo mode; the two counters below likewise fall
// back to 0.
bool PhotoModeNow() {
    const PadServices& services = Pads_Services();
    return services.photoModeActive != nullptr && services.photoModeActive();
}

int32_t InUiCountNow() {
    const PadServices& services = Pads_Services();
    return services.inUiCount != nullptr ? services.inUiCount() : 0;
}

int32_t OpenScreenCountNow() {
    const PadServices& services = Pads_Services();
    return services.openScreenCount != nullptr ? services.openScreenCount() : 0;
}

struct DefaultBinding {
    eKeyFamily family;
    int32_t slot;
    int32_t primary;
    int32_t secondary; // 0: none
};

// A key should appear in one row only, whatever the family: binding it for a later row takes it
// away from the earlier one. The select slot gets no default, and HasUnboundSlot skips it for that
// reason.
constexpr DefaultBinding kDefaultBindings[] = {
    {kFamilyButton, kButtonSlotSheathe, KeyDigit(1), 0},
    {kFamilyButton, kButtonSlotRidare, KeyDigit(2), 0},
    {kFamilyButton, kButtonSlotArrowType, KeyLetter('t'), 0},
    {kFamilyButton, kButtonSlotQuickTurn, KeyLetter('x'), 0},
    {kFamilyButton, kButtonSlotAxeRecall, KeyLetter('r'), kKeyMouse5},
    {kFamilyButton, kButtonSlotInteract, KeyLetter('e'), kKeyMouse4},
    {kFamilyButton, kButtonSlotEvade, kKeySpace, 0},
    {kFamilyButton, kButtonSlotSonAction, KeyLetter('f'), 0},
    {kFamilyButton, kButtonSlotLightAttack, kKeyMouseLeft, 0},
    {kFamilyButton, kButtonSlotHeavyAttack, kKeyMouseRight, 0},
    {kFamilyButton, kButtonSlotLockOn, kKeyMouseMiddle, 0},
    {kFamilyButton, kButtonSlotBlock, KeyLetter('q'), 0},
    {kFamilyButton, kButtonSlotAim, kKeyCtrl, 0},
    {kFamilyButton, kButtonSlotSprint, kKeyShift, 0},
    {kFamilyButton, kButtonSlotPause, KeyLetter('i'), 0},
    {kFamilyButton, kButtonSlotMap, KeyLetter('m'), 0},
    {kFamilyChord, kChordSlotLightRunic, kKeyBlockLight, KeyDigit(3)},
    {kFamilyChord, kChordSlotHeavyRunic, kKeyBlockHeavy, KeyDigit(4)},
    {kFamilyChord, kChordSlotRage, kKeySprintLock, KeyDigit(5)},
    {kFamilyMove, kMoveSlotLeft, KeyLetter('a'), 0},
    {kFamilyMove, kMoveSlotRight, KeyLetter('d'), 0},
    {kFamilyMove, kMoveSlotForward, KeyLetter('w'), 0},
    {kFamilyMove, kMoveSlotBackward, KeyLetter('s'), 0},
    {kFamilyMove, kMoveSlotLookLeft, kKeyCursorLeft, 0},
    {kFamilyMove, kMoveSlotLookRight, kKeyCursorRight, 0},
    {kFamilyMove, kMoveSlotLookUp, kKeyCursorUp, 0},
    {kFamilyMove, kMoveSlotLookDown, kKeyCursorDown, 0},
    {kFamilyHotkey, kHotkeySlotSkills, KeyLetter('k'), 0},
    {kFamilyHotkey, kHotkeySlotQuests, KeyLetter('j'), 0},
    {kFamilyHotkey, kHotkeySlotPhotomode, KeyLetter('p'), 0},
    {kFamilyHotkey, kHotkeySlotHud, kKeyTab, 0},
};

} // namespace

const char* KeyCode_Name(int32_t key) {
    // Unlike KeyInRange this admits key 0, so its table entry can be read.
    if (key < 0 || key >= kKeyCodeCount) return "";
    return key_names::kKeyNames.names[static_cast<size_t>(key)];
}

const char* KeyBindings_SlotName(eKeyFamily family, int32_t slot) {
    if (!SlotInRange(family, slot)) return "";
    switch (family) {
    case kFamilyButton:
        return kButtonSlotNames[slot];
    case kFamilyMove:
        return kMoveSlotNames[slot];
    case kFamilyChord:
        return kChordSlotNames[slot];
    // Only the hotkey family can arrive here, since SlotInRange has already turned away values
    // outside the four.
    default:
        return kHotkeySlotNames[slot];
    }
}

int32_t KeyBindings_SlotCount(eKeyFamily family) {
    return family >= 0 && family < kFamilyCount ? kFamilySlots[family] : 0;
}

// Removes the key from whichever families hold it. The slot's other key stays bound, and the menu
// tables are not touched.
void KeyBindings_UnbindKey(int32_t key) {
    if (!KeyInRange(key)) return;
    for (int32_t f = 0; f < kFamilyCount; ++f) {
        KeyFamilyTable& table = g_keyBindings.families[f];
        const int32_t slot = table.keySlot[key];
        // A value at or above the count means this family does not use the key, and it must not
        // index slotKeys.
        if (slot >= kFamilySlots[f]) continue;
        for (int16_t& held : table.slotKeys[slot])
            if (held == key) held = kKeyUnbound;
        table.keySlot[key] = static_cast<uint8_t>(kFamilySlots[f]);
    }
    g_keyBindings.moveDirection[key] = kMoveDirectionNone;
}

// Gives the key to one slot and takes it from any other. With the defaults, binding the letter e
// as the primary evade key leaves interact with only its secondary mouse button, and the space bar
// ends up unbound. Nothing changes when the key or slot is out of range.
bool KeyBindings_Bind(eKeyFamily family, int32_t key, int32_t slot, bool primary) {
    if (!KeyInRange(key) || !SlotInRange(family, slot)) return false;
    // Must come before `held` is read: if the key already sits in this very place, the place is
    // emptied here and the key is not treated as one to be displaced.
    KeyBindings_UnbindKey(key);
    KeyFamilyTable& table = g_keyBindings.families[family];
    int16_t& held = table.slotKeys[slot][primary ? 0 : 1];
    // The key being replaced loses its way back to the slot; otherwise it would go on triggering
    // the action.
    if (KeyInRange(held)) {
        table.keySlot[held] = static_cast<uint8_t>(kFamilySlots[family]);
        // Only the move family writes moveDirection, so only its displaced keys need clearing
        // there.
        if (family == kFamilyMove) g_keyBindings.moveDirection[held] = kMoveDirectionNone;
    }
    held = static_cast<int16_t>(key);
    table.keySlot[key] = static_cast<uint8_t>(slot);
    if (family == kFamilyMove) g_keyBindings.moveDirection[key] = static_cast<uint8_t>(slot);
    return true;
}

bool BindButtonKey(int32_t key, int32_t slot, bool primary) {
    return KeyBindings_Bind(kFamilyButton, key, slot, primary);
}
bool BindMoveKey(int32_t key, int32_t slot, bool primary) {
    return KeyBindings_Bind(kFamilyMove, key, slot, primary);
}
bool BindChordKey(int32_t key, int32_t slot, bool primary) {
    return KeyBindings_Bind(kFamilyChord, key, slot, primary);
}
bool BindHotkeyKey(int32_t key, int32_t slot, bool primary) {
    return KeyBindings_Bind(kFamilyHotkey, key, slot, primary);
}

// Resets the menu keys to their fixed defaults as well, so custom menu keys must be set again
// afterwards. A pending capture is not affected.
void ClearKeyBindings() {
    static constexpr KeyBindingTables kCleared = MakeClearedTables();
    g_keyBindings = kCleared;
}

void SetDefaultKeyBindings() {
    // Starting from empty tables drops custom keys in slots that the default table does not list.
    ClearKeyBindings();
    for (const DefaultBinding& row : kDefaultBindings) {
        KeyBindings_Bind(row.family, row.primary, row.slot, true);
        if (row.secondary != 0) KeyBindings_Bind(row.family, row.secondary, row.slot, false);
    }
}

void SetAlternativeKeyBindings() {
    SetDefaultKeyBindings();
    // Swaps aim and heavy attack. This call takes the right mouse button from heavy attack and
    // pushes Ctrl out of aim; the next puts Ctrl in the emptied heavy attack slot.
    BindButtonKey(kKeyMouseRight, kButtonSlotAim, true);
    BindButtonKey(kKeyCtrl, kButtonSlotHeavyAttack, true);
}

// Replaces the one key of a menu slot without looking at the gameplay families, so the key keeps
// its gameplay binding.
bool SetMenuButtonKey(int32_t key, int32_t slot) {
    if (!KeyInRange(key) || slot < 0 || slot >= kMenuButtonCount) return false;
    const int16_t previous = g_keyBindings.menuButtonKeys[slot];
    // Clearing before setting matters when the slot is given the key it already has: in the other
    // order the fresh entry would be wiped.
    if (KeyInRange(previous)) g_keyBindings.menuBit[previous] = kNoButtonBit;
    g_keyBindings.menuButtonKeys[slot] = static_cast<int16_t>(key);
    g_keyBindings.menuBit[key] = static_cast<uint8_t>(slot);
    return true;
}

// Works like SetMenuButtonKey, but on the direction tables, where 0xFF marks a key without a
// direction.
bool SetMenuMoveKey(int32_t key, int32_t direction) {
    if (!KeyInRange(key) || direction < 0 || direction >= kMenuMoveCount) return false;
    const int16_t previous = g_keyBindings.menuMoveKeys[direction];
    if (KeyInRange(previous)) g_keyBindings.menuDirection[previous] = 0xFF;
    g_keyBindings.menuMoveKeys[direction] = static_cast<int16_t>(key);
    g_keyBindings.menuDirection[key] = static_cast<uint8_t>(direction);
    return true;
}

int32_t KeyBindings_SlotKey(eKeyFamily family, int32_t slot, bool primary) {
    if (!SlotInRange(family, slot)) return kKeyUnbound;
    return g_keyBindings.families[family].slotKeys[slot][primary ? 0 : 1];
}

// A key without a binding returns the family's slot count, so callers must compare with that and
// not with a negative value. An invalid family returns 0.
int32_t KeyBindings_KeySlot(eKeyFamily family, int32_t key) {
    if (family < 0 || family >= kFamilyCount) return 0;
    if (key < 0 || key >= kKeyCodeCount) return kFamilySlots[family];
    return g_keyBindings.families[family].keySlot[key];
}

// The result is a move slot number, so it covers the look slots as well as the walking ones.
int32_t KeyBindings_MoveDirection(int32_t key) {
    return key >= 0 && key < kKeyCodeCount ? g_keyBindings.moveDirection[key] : kMoveDirectionNone;
}

int32_t GetButtonSlotKey(int32_t slot, bool primary) {
    return KeyBindings_SlotKey(kFamilyButton, slot, primary);
}
int32_t GetChordSlotKey(int32_t slot, bool primary) {
    return KeyBindings_SlotKey(kFamilyChord, slot, primary);
}
int32_t GetHotkeySlotKey(int32_t slot, bool primary) {
    return KeyBindings_SlotKey(kFamilyHotkey, slot, primary);
}
int32_t GetMoveSlotKey(int32_t slot, bool primary) {
    return KeyBindings_SlotKey(kFamilyMove, slot, primary);
}

int32_t GetMenuButtonSlotKey(int32_t slot) {
    // Pause is answered from the gameplay table, with its secondary key, and so has to be handled
    // before the menu range test.
    if (slot == kButtonSlotPause) return GetButtonSlotKey(kButtonSlotPause, false);
    if (slot < 0 || slot >= kMenuButtonCount) return kKeyUnbound;
    const int32_t key = g_keyBindings.menuButtonKeys[slot];
    // Menu slot 10 is Tab by default. In photo mode it reports the print key instead, but only
    // while Tab is still assigned; a key set by the user is returned unchanged.
    return slot == 10 && key == kKeyTab && PhotoModeNow() ? kKeyPrint : key;
}

int32_t GetMenuMoveKey(int32_t direction) {
    return direction >= 0 && direction < kMenuMoveCount ? g_keyBindings.menuMoveKeys[direction] : kKeyUnbound;
}

int32_t KeyBindings_MenuBit(int32_t key) {
    return key >= 0 && key < kKeyCodeCount ? g_keyBindings.menuBit[key] : kNoButtonBit;
}

int32_t KeyBindings_MenuDirection(int32_t key) {
    if (key < 0 || key >= kKeyCodeCount) return -1;
    const uint8_t direction = g_keyBindings.menuDirection[key];
    // Turns the stored 0xFF into -1, so callers can test for a direction with >= 0.
    return direction == 0xFF ? -1 : direction;
}

bool KeyBindings_IsMenuKey(int32_t key) {
    return KeyBindings_MenuBit(key) != kNoButtonBit || KeyBindings_MenuDirection(key) >= 0;
}

// The key's meaning depends on the screen: with the default bindings the letter e gives the
// interact slot in play, but menu bit 8 while a screen is open.
int32_t GetKeyButtonBit(int32_t key) {
    const int32_t slot = KeyBindings_KeySlot(kFamilyButton, key);
    // Tested before the menu lookup so that the pause key still reports pause while the UI is up,
    // when an open screen would otherwise turn it into its menu bit.
    if (slot == kButtonSlotPause && InUiCountNow() != 0) return kButtonSlotPause;
    // The map key is exempt and keeps its gameplay slot even with a screen open.
    if (OpenScreenCountNow() != 0 && slot != kButtonSlotMap) return KeyBindings_MenuBit(key);
    return slot < kButtonSlotCount ? slot : kNoButtonBit;
}

int32_t GetKeyControl(int32_t key) {
    // Indexed by button slot. The map slot, number 16, has no pad control, so its key yields
    // kPadNone just like an unbound one.
    static constexpr int32_t kBitControls[kButtonSlotCount] = {
        kPadRight, kPadLeft, kPadUp, kPadDown, kPadTriangle, kPadCircle, kPadCross,  kPadSquare, kPadR1,
        kPadR2,    kPadR3,   kPadL1, kPadL2,   kPadL3,       kPadStart,  kPadSelect, kPadNone,   kPadVaricon};
    // Looks at the gameplay binding only; open screens make no difference here, unlike in
    // GetKeyButtonBit.
    const int32_t bit = KeyBindings_KeySlot(kFamilyButton, key);
    return bit < kButtonSlotCount ? kBitControls[bit] : kPadNone;
}

bool HasUnboundSlot() {
    // A slot counts as unbound only when both its primary and its secondary key are missing.
    auto unbound = [](eKeyFamily family, int32_t slot) {
        return KeyBindings_SlotKey(family, slot, true) == kKeyUnbound &&
               KeyBindings_SlotKey(family, slot, false) == kKeyUnbound;
    };
    // Stops at the map slot and leaves out select. Chord slots are not examined at all, so an
    // empty one does not make the result true. After SetDefaultKeyBindings the answer is false.
    for (int32_t slot = 0; slot <= kButtonSlotMap; ++slot)
        if (slot != kButtonSlotSelect && unbound(kFamilyButton, slot)) return true;
    for (int32_t slot = 0; slot < kMoveSlotCount; ++slot)
        if (unbound(kFamilyMove, slot)) return true;
    for (int32_t slot = 0; slot < kHotkeySlotCount; ++slot)
        if (unbound(kFamilyHotkey, slot)) return true;
    return false;
}

// Marks the slot as waiting; no binding changes here. The primary flag is shared by the families,
// so the latest call decides it.
bool KeyBindings_StartCapture(eKeyFamily family, int32_t slot, bool primary) {
    if (!SlotInRange(family, slot)) return false;
    g_keyCapture.slots[family] = slot;
    g_keyCapture.primary = primary;
    return true;
}

// This and the three wrappers below drop the result, so an out-of-range slot quietly starts
// nothing.
void StartButtonCapture(int32_t slot, bool primary) {
    KeyBindings_StartCapture(kFamilyButton, slot, primary);
}
void StartChordCapture(int32_t slot, bool primary) {
    KeyBindings_StartCapture(kFamilyChord, slot, primary);
}
void StartHotkeyCapture(int32_t slot, bool primary) {
    KeyBindings_StartCapture(kFamilyHotkey, slot, primary);
}
void StartMoveCapture(int32_t slot, bool primary) {
    KeyBindings_StartCapture(kFamilyMove, slot, primary);
}

// A family is waiting when its capture slot differs from its slot count, the idle value.
bool IsKeyCapturePending() {
    for (int32_t f = 0; f < kFamilyCount; ++f)
        if (g_keyCapture.slots[f] != kFamilySlots[f]) return true;
    return false;
}

// Ends the capture in all families and forgets a captured key, but leaves the primary flag, which
// the next start sets anyway.
void KeyBindings_CancelCapture() {
    for (int32_t f = 0; f < kFamilyCount; ++f) g_keyCapture.slots[f] = kFamilySlots[f];
    g_keyCapture.capturedKey = kKeyUnbound;
}

// Hands out the live record, not a copy, so what a caller writes shows at once in
// IsKeyCapturePending.
KeyCapture& KeyBindings_Capture() {
    return g_keyCapture;
}
