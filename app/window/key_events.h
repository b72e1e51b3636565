// Key events from raw input: once a frame KeyEvents_Update turns the queued keyboard and mouse
// records into a table of key and mouse events, carries held keys and held buttons over from
// the frame before, and appends the frame's events to a 256-entry ring that the raw-input pad
// reads. Main thread.
#pragma once

#include "shim/rawinput/keyboard_layout.h"

#include <cstdint>

constexpr uint32_t kKeyEventTableCapacity = 256;
/// At most this many entries of a table are in use, and at most this many go to the ring a frame.
constexpr uint32_t kKeyEventsPerFrame = 255;

// Modifier codes of key events.
constexpr uint32_t kKeyEventLeftCtrl = 1;
constexpr uint32_t kKeyEventLeftShift = 2;
constexpr uint32_t kKeyEventLeftAlt = 4;
constexpr uint32_t kKeyEventRightCtrl = 16;
constexpr uint32_t kKeyEventRightShift = 32;
constexpr uint32_t kKeyEventRightAlt = 64;

// Buttons of key events.
constexpr uint32_t kKeyEventButtonLeft = 1;
constexpr uint32_t kKeyEventButtonRight = 2;
constexpr uint32_t kKeyEventButtonMiddle = 4;
constexpr uint32_t kKeyEventButton4 = 8;
constexpr uint32_t kKeyEventButton5 = 16;
constexpr uint32_t kKeyEventWheel = 32;
constexpr uint32_t kKeyEventHorizontalWheel = 64;

struct KeyEvent {
    uint32_t modifier;
    uint32_t key;
    uint16_t scanCode;
    uint16_t keyFlags;
    uint32_t buttons;
    int32_t dx;
    int32_t dy;
    uint16_t wheelDelta;
};
static_assert(sizeof(KeyEvent) == 28);

struct KeyEventTable {
    KeyEvent entries[kKeyEventTableCapacity];
    uint32_t count;
};

/// The per-frame step. Always true.
bool KeyEvents_Update();
/// Copies the frame's events from the ring (start to write index) and stores their count.
uint32_t KeyEvents_ReadNew(KeyEventTable* out);
/// Zeroes the carried and the current tables and the raw queue's count. Always true.
bool KeyEvents_Clear();
/// This frame's table (held entries included).
const KeyEventTable& KeyEvents_Current();

/// The layout the scan codes of ordinary keys are read through: "en-US", loaded once at start.
void KeyEvents_LoadKeyboardLayout();
rawinput::HKL KeyEvents_KeyboardLayout();
