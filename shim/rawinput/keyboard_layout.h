// Keyboard layouts: five built-in layouts (US English, the default; French AZERTY, German,
// Greek and Czech) turning scan codes (set 1) into virtual keys and back, virtual keys into the
// unshifted characters they type and characters into keys. Scan codes of E0 keys are written
// 0xE0nn (0x01nn is taken the same way), Pause is 0xE11D. Characters are those of the
// process's ANSI code page, 1252: a letter it lacks reads as its base letter (the Czech e with
// caron as 'e'), and a dead key's character has the top bit set. Any thread.
#pragma once

#include "shim/win32/types.h"

#include <atomic>
#include <cstdint>

namespace rawinput {

using HKL = struct HKL__*;

constexpr uint32_t MAPVK_VK_TO_VSC = 0;
constexpr uint32_t MAPVK_VSC_TO_VK = 1;
constexpr uint32_t MAPVK_VK_TO_CHAR = 2;
constexpr uint32_t MAPVK_VSC_TO_VK_EX = 3;

// Virtual keys the engine names.
constexpr uint32_t VK_CLEAR = 0x0C;
constexpr uint32_t VK_RETURN = 0x0D;
constexpr uint32_t VK_SHIFT = 0x10;
constexpr uint32_t VK_CONTROL = 0x11;
constexpr uint32_t VK_MENU = 0x12;
constexpr uint32_t VK_PAUSE = 0x13;
constexpr uint32_t VK_SNAPSHOT = 0x2C;
constexpr uint32_t VK_LWIN = 0x5B;
constexpr uint32_t VK_RWIN = 0x5C;
constexpr uint32_t VK_NUMPAD0 = 0x60;
constexpr uint32_t VK_NUMPAD5 = 0x65;
constexpr uint32_t VK_NUMPAD9 = 0x69;
constexpr uint32_t VK_DECIMAL = 0x6E;
constexpr uint32_t VK_NUMLOCK = 0x90;
constexpr uint32_t VK_LSHIFT = 0xA0;
constexpr uint32_t VK_RSHIFT = 0xA1;
constexpr uint32_t VK_LCONTROL = 0xA2;
constexpr uint32_t VK_RCONTROL = 0xA3;
constexpr uint32_t VK_LMENU = 0xA4;
constexpr uint32_t VK_RMENU = 0xA5;

/// The bit MAPVK_VK_TO_CHAR sets on a dead key's character.
constexpr uint32_t kDeadKeyBit = 0x80000000u;

namespace detail {
extern std::atomic<HKL> g_currentLayoutHandle;
}
/// The current layout of the thread (one for the process here): US English until
/// ActivateKeyboardLayout makes another current (at start-up, settings.ini's "KeyboardLayout").
/// `threadId` 0 is the calling thread. Inline: glyph lookups ask for it per key.
inline HKL GetKeyboardLayout(uint32_t threadId) {
    (void)threadId;
    return detail::g_currentLayoutHandle.load(std::memory_order_relaxed);
}
/// Makes `layout` current (any handle: tests stand for a user's switch); the previous one, or
/// null with ERROR_INVALID_PARAMETER for a null handle.
HKL ActivateKeyboardLayout(HKL layout, uint32_t flags);
/// "en-US", "fr-FR", "de-DE", "el-GR", "cs-CZ" or their identifiers ("00000409", "0000040C",
/// "00000407", "00000408", "00000405") load a built-in layout; its handle holds the language
/// in both halves (0x040C040C). Any other name gives null with ERROR_INVALID_PARAMETER.
HKL LoadKeyboardLayoutA(const char* name, uint32_t flags);
/// VK_TO_VSC, VSC_TO_VK, VK_TO_CHAR and VSC_TO_VK_EX (left and right Shift, Ctrl and Alt told
/// apart) under the current layout (US English when the current handle is none of ours); 0
/// when there is no translation, as for a scan code outside the layout. Letters' characters
/// are upper case.
uint32_t MapVirtualKeyA(uint32_t code, uint32_t mapType);
/// The same through a layout: null means the current one; a handle that is none of the
/// built-in layouts translates nothing.
uint32_t MapVirtualKeyExA(uint32_t code, uint32_t mapType, HKL layout);
/// The key typing `character` under the current layout: the virtual key in the low byte and
/// the shift state in the high one (1 Shift, 2 Ctrl); -1 when no key types it. Known are the
/// characters of the unshifted keys, letters of both cases and the line feed (Ctrl+Enter).
int16_t VkKeyScanA(char character);

} // namespace rawinput
