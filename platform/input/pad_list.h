// The pad back ends and the once-a-frame job that polls them. Game initialisation calls
// CreatePads once, after the store and the window exist; the frame starts the pad-read task
// right after pumping the window and waits for it later in the same frame. The job updates
// every back end, lets the last input choose the pad the players read, then updates both
// players' input states (pad_input_state.h).
//
// Between StartPadReadTask and WaitPadReadTask the job owns the back ends, the list and the
// players' states; everything else here is main thread. No locks.
#pragma once

#include "platform/input/hw_pad.h"

#include <cstdint>

constexpr int32_t kMaxPadBackends = 8;

/// What the pads ask of the rest of the game. The app installs it; a null entry answers the
/// neutral value (no such back end, the application active, no screen, no photo mode, no key
/// capture, no cinematic-skip screen, no data).
struct PadServices {
    // The back ends of CreatePads, made but not initialised; null: not on this host.
    HwPad* (*makeXInputPad)();
    HwPad* (*makePlatformPad)();
    HwPad* (*makeKeyboardMousePad)();
    /// The game window is the active application.
    bool (*applicationActive)();
    /// Screens, menus or UI up (the open-screen and in-UI counts).
    int32_t (*openScreenCount)();
    bool (*photoModeActive)();
    /// A key-rebinding capture waits for a key.
    bool (*keyCapturePending)();
    bool (*cinematicSkipScreenUp)();
    /// A named data block of the loaded packages, with the package data that holds it
    /// (`*regionBytes` bytes from `*region`); null when absent.
    const void* (*findNamedData)(const char* name, const uint8_t** region, uint64_t* regionBytes);
    /// The script-visible HUD display setting (3: the back button acts as the touch pad).
    int32_t (*hudDisplaySetting)();
    /// The in-UI count alone (SetInUI), without the screens.
    int32_t (*inUiCount)();
    /// A UI context sits above the base of the UI context stack.
    bool (*uiContextAboveBase)();
    /// The game has given keyboard and mouse back to the system.
    bool (*inputReleased)();
    /// The player's state makes the evade key act as the interact button now.
    bool (*evadeActsAsInteract)();
    /// The game window, the target of the raw-input registrations.
    void* (*gameWindow)();
    /// Main thread, before the pad-read job starts: hands the keyboard-and-mouse pad the frame's
    /// key events (RawInputPad_LatchEvents).
    void (*latchKeyEvents)();
};

void Pads_SetServices(const PadServices& services);
const PadServices& Pads_Services();

struct PadList {
    HwPad* backends[kMaxPadBackends];
    int32_t count;
    HwPad* currentPad;    // the back end the players read
    HwPad* lastActivePad; // the back end of the latest input (glyphs and the mouse cursor)
    uint8_t padKindChanged;
    uint8_t noPadPolled;
    uint8_t defaultOrder[32];
};

/// The process's list.
PadList& Pads_List();

/// Builds the list: the XInput back end (when its Init fails the list stays empty), then the
/// platform pad library's and the keyboard-and-mouse back ends whatever their Init answers; a
/// back end this host lacks is left out. Sets up the default control order and both players.
void CreatePads();
/// Deletes the back ends CreatePads made, forgets the list and the controller layouts' block.
/// Main thread.
void DestroyPads();

/// Carves a "PadReadTask" job group from the frame's allocator and starts PadReadJob on it;
/// without frame memory the job runs here at once.
void StartPadReadTask();
/// Waits for the task, running other jobs meanwhile.
void WaitPadReadTask();
/// One frame's read: updates every back end, chooses the current and last active pads, then
/// updates players 0 and 1.
void PadReadJob();

/// Appends a back end; a 9th is refused (logged, false).
bool AddPad(HwPad* pad);
/// Moves a listed back end to the end (false); appends one not listed (true, or false when full).
bool AddOrRaisePad(HwPad* pad);
/// Removes every entry of the back end; the last active pad becomes null and the current pad
/// the last listed back end (null for an empty list).
void RemovePad(HwPad* pad);
void RefreshAllPads();

HwPad* Pads_CurrentPad();
HwPad* Pads_LastActivePad();
bool Pads_NoPadPolled();
/// Read and clear (the UI rebuilds its button glyphs).
bool Pads_TakePadKindChanged();
void Pads_SetPadKindChanged();
/// Whether the last active pad is keyboard and mouse.
bool Pads_LastActiveIsKeyboardAndMouse();
/// Empties the list without deleting anything and clears the flags (tests).
void Pads_ResetList();
