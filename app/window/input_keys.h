// Key states from the window's key messages: which keys are down, which went down since the
// lists were last built, the modifier flags, and once a frame the held and pressed lists. Key
// indexes are the key codes 0-97 (98: no key). Main thread.
#pragma once

#include <cstdint>

constexpr uint32_t kKeyIndexCount = 98;
constexpr uint8_t kNoKeyIndex = 98;
constexpr uint8_t kKeyIndexEnter = 64;
constexpr uint8_t kKeyIndexKeypadEnter = 86;
constexpr uint32_t kKeyListCapacity = 27;

// Modifier flags kept from key messages.
constexpr uint32_t kKeyModifierCtrl = 1;
constexpr uint32_t kKeyModifierShift = 2;
constexpr uint32_t kKeyModifierAlt = 4;
constexpr uint32_t kKeyModifierLeftWindows = 8;

struct KeyStates {
    uint8_t keyDown[kKeyIndexCount];
    uint8_t keyPressed[kKeyIndexCount];
    uint32_t modifiers;
    uint8_t held[kKeyListCapacity];
    uint8_t heldCount;
    uint8_t pressed[kKeyListCapacity];
    uint8_t pressedCount;
};

/// The record Keys_ReadPressed fills.
struct KeysPressedRecord {
    uint8_t keys[kKeyListCapacity];
    uint8_t count;
    uint32_t modifiers;
};
static_assert(sizeof(KeysPressedRecord) == 32);

/// The key index of a virtual key; 98 when the key has none.
uint8_t Key_FromVirtualKey(uint32_t virtualKey);
/// The virtual key of a key index; 0xFFFFFFFF above 97.
uint32_t Key_ToVirtualKey(uint32_t index);

/// Stores `down` in both tables for the key (Enter with `extended` is keypad Enter), then sets
/// or clears the modifier flag of Shift, Ctrl, Alt and the left Windows key.
void Keys_SetFromVirtualKey(uint32_t virtualKey, bool down, bool extended);
/// Zeroes both tables and the modifier flags.
void Keys_Clear();
/// Held keys (down) and pressed keys (went down since the last call; their mark is cleared)
/// in ascending index order, 27 of each at most. Always true.
bool Keys_BuildLists();
bool Keys_ReadPressed(KeysPressedRecord* out);
const KeyStates& Keys_State();
