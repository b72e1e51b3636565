/*
 * Keeps one table of keys that are down and one of fresh presses, both filled from key messages by
 * virtual key. Once a frame Keys_BuildLists turns them into short lists, and readers see those
 * lists unchanged until the next build.
 */
#include "app/window/input_keys.h"

#include "generated/key_codes.h"
#include "shim/rawinput/keyboard_layout.h"

#include <cstring>

namespace {

constinit KeyStates g_keys = {};

static_assert(key_codes::kNoKey == kNoKeyIndex);

} // namespace

uint8_t Key_FromVirtualKey(uint32_t virtualKey) {
    return virtualKey <= 0xFF ? key_codes::KeyCodeFromVirtualKey(static_cast<uint8_t>(virtualKey))
                              : kNoKeyIndex;
}

uint32_t Key_ToVirtualKey(uint32_t index) {
    return static_cast<uint32_t>(key_codes::VirtualKeyFromKeyCode(index));
}

void Keys_SetFromVirtualKey(uint32_t virtualKey, bool down, bool extended) {
    uint8_t index = Key_FromVirtualKey(virtualKey);
    // Both Enter keys send the same virtual key; only the extended flag tells them apart.
    if (index == kKeyIndexEnter && extended) index = kKeyIndexKeypadEnter;
    // A virtual key without an index gives 98 and misses the tables, but still reaches the
    // modifier switch below.
    if (index < kKeyIndexCount) {
        g_keys.keyDown[index] = down ? 1 : 0;
        g_keys.keyPressed[index] = down ? 1 : 0;
    }
    uint32_t flag = 0;
    switch (virtualKey) {
    case rawinput::VK_SHIFT:
        flag = kKeyModifierShift;
        break;
    case rawinput::VK_CONTROL:
        flag = kKeyModifierCtrl;
        break;
    case rawinput::VK_MENU:
        flag = kKeyModifierAlt;
        break;
    case rawinput::VK_LWIN:
        flag = kKeyModifierLeftWindows;
        break;
    default:
        return;
    }
    g_keys.modifiers = down ? (g_keys.modifiers | flag) : (g_keys.modifiers & ~flag);
}

void Keys_Clear() {
    std::memset(g_keys.keyDown, 0, sizeof(g_keys.keyDown));
    std::memset(g_keys.keyPressed, 0, sizeof(g_keys.keyPressed));
    g_keys.modifiers = 0;
}

bool Keys_BuildLists() {
    g_keys.heldCount = 0;
    g_keys.pressedCount = 0;
    for (uint32_t index = 0; index < kKeyIndexCount; ++index) {
        if (g_keys.keyDown[index] && g_keys.heldCount < kKeyListCapacity)
            g_keys.held[g_keys.heldCount++] = static_cast<uint8_t>(index);
        // The room is tested before the mark is cleared, so presses that do not fit wait: of 30
        // fresh presses, 27 are listed now and the other 3 keep their marks for the next call.
        if (g_keys.pressedCount < kKeyListCapacity && g_keys.keyPressed[index]) {
            g_keys.pressed[g_keys.pressedCount++] = static_cast<uint8_t>(index);
            g_keys.keyPressed[index] = 0;
        }
    }
    return true;
}

bool Keys_ReadPressed(KeysPressedRecord* out) {
    std::memcpy(out->keys, g_keys.pressed, sizeof(out->keys));
    out->count = g_keys.pressedCount;
    // The flags are those of this moment, not of the last list build.
    out->modifiers = g_keys.modifiers;
    return true;
}

const KeyStates& Keys_State() {
    return g_keys;
}
