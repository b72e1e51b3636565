// The keyboard-and-mouse back end: one pad (index 0) made of the frame's key and mouse events.
// Update turns them into a PadSample through the key bindings (key_bindings.h) and the fixed menu
// tables, completes key captures, raises user-interface key events on release, plays chords
// from single keys and feeds mouse motion to the right stick.
//
// The main thread latches the frame's events before the pad-read job starts
// (RawInputPad_LatchEvents); the job reads only that copy.
#pragma once

#include "platform/input/hw_pad.h"

/// One record of the keyboard-and-mouse event ring.
struct KeyboardEvent {
    int32_t modifiers; // 1 left ctrl, 2 left shift, 4 left alt, 16 right ctrl, 32 right shift, 64 right alt
    int32_t key;       // key code (key_bindings.h)
    int16_t scanCode;
    int16_t keyFlags;   // bit 0: a release
    int32_t mouseFlags; // bits 0-4 buttons 1-5 down, 0x20 vertical wheel, 0x40 horizontal wheel
    int32_t mouseDx;
    int32_t mouseDy;
    int16_t wheelDelta;
};
static_assert(sizeof(KeyboardEvent) == 28);

constexpr uint32_t kKeyboardEventRing = 256;

// The user-interface key events the pad raises.
constexpr uint16_t kUiKeyEscape = 10147;
constexpr uint16_t kUiKeyPauseMenu = 10148;
constexpr uint16_t kUiKeySkills = 10149;
constexpr uint16_t kUiKeySkillsInMenu = 10150;
constexpr uint16_t kUiKeyQuests = 10151;
constexpr uint16_t kUiKeyQuestsInMenu = 10152;
constexpr uint16_t kUiKeyPhotoMode = 10153;
constexpr uint16_t kUiKeyPrint = 10154;

/// Main thread, before the pad-read job: the frame's events (at most 256 are kept).
void RawInputPad_LatchEvents(const KeyboardEvent* events, uint32_t count);
/// The published user-interface key event (0: none); the UI posts each new non-zero id.
uint16_t RawInputPad_UiKeyEvent();
/// Key and mouse-button presses the latched events brought since the last reset (a key or button
/// that was not held in the latch before).
struct RawInputPadCounts {
    uint64_t keyPresses;
    uint64_t buttonPresses;
};
RawInputPadCounts RawInputPad_Counts();
/// Forgets the counts, the latched events, the pending and published events and a running chord (tests).
void RawInputPad_ResetFrameState();

class RawInputPad final : public HwPad {
public:
    RawInputPad();

    /// Marks every capture idle, loads the default bindings and registers keyboard and mouse for
    /// raw input on the game window (false when refused).
    bool Init() override;
    PadConnectionState GetConnectionState(int32_t index) override;
    bool Update() override;
    PadConnectionState ReadState(PadSample* out, int32_t index) override;
    void SetVibration(int32_t index, float first, float second) override;
    bool IsConnected(int32_t index) override;
    bool IsTouchActive(int32_t index) override;
    bool IsKeyboardAndMouse() override;
    bool IsMouseActive() override;
    bool HadInput() override;
};
