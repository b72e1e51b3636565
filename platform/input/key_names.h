// The key-name table: the first name of each key code ("aKey", "mouse_leftKey", "MOUSE" for 0),
// "" for codes without one. A header so the glyph lookups index it directly.
#pragma once

#include "platform/input/key_bindings.h"

#include <array>
#include <cstddef>

namespace key_names {

// The pointers refer to string literals, which live for the whole program, so nothing here owns or
// frees them.
struct KeyNameTable {
    std::array<const char*, kKeyCodeCount> names{};
};

// Each block writes a run of consecutive codes from its first one, so a name's place in its list
// is its only link to a code. The lists must keep the order of the key codes, and each loop bound
// must equal the length of its list. Too large a bound reads past the list, which constant
// evaluation rejects at compile time; too small a bound silently leaves names out.
constexpr KeyNameTable MakeKeyNames() {
    KeyNameTable table;
    // Value-initialization leaves null pointers. Replacing them with "" lets a reader test
    // names[code][0] without a null check, as the assert below does.
    for (const char*& name : table.names) name = "";
    table.names[0] = "MOUSE";
    constexpr const char* kFunctionKeys[] = {"F1Key", "F2Key", "F3Key", "F4Key",  "F5Key",  "F6Key",
                                             "F7Key", "F8Key", "F9Key", "F10Key", "F11Key", "F12Key"};
    for (int32_t i = 0; i < 12; ++i) table.names[static_cast<size_t>(kKeyF1 + i)] = kFunctionKeys[i];
    constexpr const char* kNavigation[] = {
        "printKey",       "scroll_lockKey", "pauseKey",     "insertKey",    "homeKey",
        "page_upKey",     "deleteKey",      "endKey",       "page_downKey", "cursor_rightKey",
        "cursor_leftKey", "cursor_downKey", "cursor_upKey", "num_lockKey",  "context_menuKey"};
    for (int32_t i = 0; i < 15; ++i) table.names[static_cast<size_t>(kKeyPrint + i)] = kNavigation[i];
    constexpr const char* kLetters[] = {"aKey", "bKey", "cKey", "dKey", "eKey", "fKey", "gKey",
                                        "hKey", "iKey", "jKey", "kKey", "lKey", "mKey", "nKey",
                                        "oKey", "pKey", "qKey", "rKey", "sKey", "tKey", "uKey",
                                        "vKey", "wKey", "xKey", "yKey", "zKey"};
    for (int32_t i = 0; i < 26; ++i) table.names[static_cast<size_t>(kKeyA + i)] = kLetters[i];
    constexpr const char* kDigits[] = {"oneKey", "twoKey",   "threeKey", "fourKey", "fiveKey",
                                       "sixKey", "sevenKey", "eightKey", "nineKey", "zeroKey"};
    // The digits start at one and end with zero, so "zeroKey" is at kKeyOne + 9.
    for (int32_t i = 0; i < 10; ++i) table.names[static_cast<size_t>(kKeyOne + i)] = kDigits[i];
    constexpr const char* kMain[] = {"ENTERKey",
                                     "ESCkey",
                                     "backspaceKey",
                                     "tabKey",
                                     "spacebarKey",
                                     "capslockKey",
                                     "apostrophKey",
                                     "minusKey",
                                     "equals_plusKey",
                                     "bracket_openKey",
                                     "bracket_closeKey",
                                     "backslashKey",
                                     "semicolon_dbleKey",
                                     "commaKey",
                                     "comma_ltKey",
                                     "period_gtKey",
                                     "slash_questionmarkKey"};
    for (int32_t i = 0; i < 17; ++i) table.names[static_cast<size_t>(kKeyEnter + i)] = kMain[i];
    constexpr const char* kKeypad[] = {
        "keypad_slashKey", "keypad_asterixKey", "keypad_minusKey", "keypad_plusKey",
        "keypad_ENTERKey", "keypad_periodKey",  "keypad_1Key",     "keypad_2Key",
        "keypad_3Key",     "keypad_4Key",       "keypad_5Key",     "keypad_6Key",
        "keypad_7Key",     "keypad_8Key",       "keypad_9Key",     "keypad_0Key"};
    // The literal base covers codes 82 to 97: "keypad_slashKey" at 82 and "keypad_0Key" at 82 + 15
    // = 97.
    for (int32_t i = 0; i < 16; ++i) table.names[static_cast<size_t>(82 + i)] = kKeypad[i];
    constexpr const char* kWheel[] = {"mouse_wheel_upKey", "mouse_wheel_downKey", "mouse_wheel_leftKey",
                                      "mouse_wheel_rightKey"};
    for (int32_t i = 0; i < 4; ++i) table.names[static_cast<size_t>(kKeyWheelUp + i)] = kWheel[i];
    constexpr const char* kMouseAndModifiers[] = {
        "mouse_leftKey", "mouse_rightKey", "mouse_middleKey", "mouse_4Key",  "mouse_5Key",
        "blocklightKey", "blockheavyKey",  "sprintlockKey",   "shiftKey",    "shift_rightKey",
        "ctrlKey",       "ctrl_2Key",      "altKey",          "alt_rightKey"};
    // One run holds both groups: the mouse buttons start at offset 0, "shiftKey" is at
    // kKeyMouseLeft + 8 and "alt_rightKey" at kKeyMouseLeft + 13.
    for (int32_t i = 0; i < 14; ++i)
        table.names[static_cast<size_t>(kKeyMouseLeft + i)] = kMouseAndModifiers[i];
    return table;
}
// Evaluated at compile time, so it is ready before any start-up code runs; inline makes all
// including files share one table.
inline constexpr KeyNameTable kKeyNames = MakeKeyNames();
// Pins the keypad run by its edges: its last code, 97, must have a name and 81, just before its
// first, must have none.
static_assert(kKeyNames.names[kKeyAltRight][0] != '\0' && kKeyNames.names[97][0] != '\0' &&
              kKeyNames.names[81][0] == '\0');

} // namespace key_names
