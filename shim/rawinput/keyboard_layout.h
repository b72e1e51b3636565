// The keyboard layout: one built-in layout, US English, turning scan codes (set 1) into
// virtual keys and back. Scan codes of E0 keys are written 0xE0nn (0x01nn is taken the same
// way), Pause is 0xE11D. Any thread.
#pragma once

#include "shim/win32/types.h"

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

/// The current layout of the thread (one for the process here): the built-in layout until
/// ActivateKeyboardLayout makes another current. `threadId` 0 is the calling thread.
HKL GetKeyboardLayout(uint32_t threadId);
/// Makes `layout` current (any handle: tests stand for a user's switch); the previous one, or
/// null with ERROR_INVALID_PARAMETER for a null handle.
HKL ActivateKeyboardLayout(HKL layout, uint32_t flags);
/// "en-US" or its identifier "00000409" load the built-in layout; any other name gives null
/// with ERROR_INVALID_PARAMETER. Flags are not used.
HKL LoadKeyboardLayoutA(const char* name, uint32_t flags);
/// VK_TO_VSC, VSC_TO_VK and VSC_TO_VK_EX (left and right Shift, Ctrl and Alt told apart); 0
/// when there is no translation, as for a scan code outside the layout. VK_TO_CHAR is not
/// offered (0).
uint32_t MapVirtualKeyA(uint32_t code, uint32_t mapType);
/// The same through a layout: null means the current (built-in) one; another layout's handle
/// translates nothing.
uint32_t MapVirtualKeyExA(uint32_t code, uint32_t mapType, HKL layout);

} // namespace rawinput
