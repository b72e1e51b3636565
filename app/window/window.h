// The game window: created by the device set-up, pumped once after start-up and once a frame,
// its procedure turning messages into input state (keys, mouse, raw input), focus, suspension
// and device changes; borderless full screen; the cursor kept hidden and clipped while the game
// owns the mouse. The procedure's logic works on a platform-neutral {msg, wParam, lParam}
// record. Main thread, except Window_RequestQuit.
//
//   Window_Create(1920, 1080);            // hidden; the device set-up shows it
//   uint32_t changes = 0;
//   if (!Window_PumpMessages(&changes, 256, false)) Engine_SetQuitCode(1);
#pragma once

#include "shim/win32/window.h"

#include <cstdint>

constexpr int32_t kWindowMinimumWidth = 320;
constexpr int32_t kWindowMinimumHeight = 240;
constexpr uint32_t kWindowPlacementSize = sizeof(win32::WINDOWPLACEMENT);
/// The texts of the window class and the window.
inline constexpr const char* kWindowClassName = "KarsundTollbeck";
inline constexpr const char* kWindowTitle = "Wyrmfall";

// Hot keys the focused window holds: print screen, and Alt + print screen.
constexpr int kHotKeyPrintScreen = -2;
constexpr int kHotKeyAltPrintScreen = -1;
/// The device-change event of a monitor change.
constexpr uint64_t kDeviceChangeMonitor = 0x1B;

// Change flags of Window_PumpMessages.
constexpr uint32_t kWindowChangeClientSize = 1;
constexpr uint32_t kWindowChangeMoved = 2;

struct WindowState {
    win32::HWND hwnd;
    win32::HWND externalWindow; // shows, hides, captures and destroys skip it
    win32::HWND parentWindow;
    int32_t clientWidth;
    int32_t clientHeight;
    int32_t windowLeft;
    int32_t windowTop;
    uint8_t sizeChanged;
    uint8_t borderless;
    uint8_t aspectLock16x9;
    uint8_t aspectFree;
    uint8_t layoutChanged;
    uint8_t externalLayout; // the layout is the host's: no screen coordinates, pumps end on it
    uint8_t cursorSuppressed;
    int32_t cursorRequests;
    int32_t cursorRequests2;
    uint8_t cursorHideOverride;
    uint8_t cursorMode;
    uint8_t devicesChanged;
    uint8_t painted;
    uint32_t handledThisFrame; // messages the last pump dispatched
    uint8_t mouseTracking;
    uint8_t keyboardMouseActive; // raw input is queued only while set
    win32::WINDOWPLACEMENT savedPlacement;
    uint8_t savedPlacementValid;
    int32_t savedFullscreenWidth;
    int32_t savedFullscreenHeight;
    // The windowed rectangle held while borderless full screen covers the monitor: leaving it
    // restores this, and the options store it, so only a user's resize changes the window.
    win32::RECT windowedRect;
    uint8_t windowedRectHeld;
    int32_t fullscreenRestoreFrames;
    uint8_t externalQuit;
    uint8_t classRegistered;
    // Shared with input and the pause manager.
    uint8_t windowFocused;
    uint8_t systemSuspended;
    uint8_t overlayActive;
};

/// Raises the size to at least 320 x 240, keeps the display on, declares DPI awareness,
/// registers the class once per process and creates the hidden window "Wyrmfall" at the screen
/// origin. False when the class or the window cannot be made.
bool Window_Create(int32_t width, int32_t height);
/// Unless external: sends the quit message to the window, destroys it, clears the handle.
void Window_Destroy();
/// Dispatches up to `budget` messages a pass (raw input dropped when asked), then fits the
/// window, counts down a pending full-screen return and reports what changed. False once the
/// quit message was seen.
bool Window_PumpMessages(uint32_t* changes, uint32_t budget, bool dropRawInput);
/// The frame's raw-input step: dispatches waiting raw-input messages, at most 256 minus those
/// the last pump handled; a quit message met here is posted again for the main pump.
void Window_DispatchRawInput();
/// Asks the main loop to end through the window: posts the quit message, which the next pump
/// sees (the quit code becomes 1). Any thread; async-signal-safe.
void Window_RequestQuit();

/// On: holds the windowed rectangle (unless one is held already) and covers the window's monitor.
/// Off: the frame comes back and the held rectangle with it; the back end's requested size
/// becomes its client size.
void Window_SetBorderlessFullscreen(bool on);
/// The window's rectangle as windowed: the one held while borderless full screen is on, else
/// the placement's normal rectangle. False without a window.
bool Window_GetWindowedRect(win32::RECT* out);
/// Shows and frees the cursor while screens want it (and the hide override is clear), input is
/// inactive or the cursor is suppressed; else hides it and clips it to the client area when
/// `forceClip` or the cursor is inside, or frees it.
void Window_UpdateCursor(bool forceClip);
bool Window_IsCursorInClient();
void Window_AddCursorRequest(bool on);
void Window_AddCursorRequest2(bool on);
bool Window_HasCursorRequests();
bool Window_HasCursorRequests2();
void Window_SetCursorSuppressed(bool suppressed);
void Window_SetCursorHideOverride(bool hide);
void Window_SetCursorMode(uint8_t mode);
/// 0 after filling the 44-byte record (and remembering it); 44 when `size` is smaller.
uint32_t Window_GetPlacement(void* out, uint32_t size);
/// True at once with a parent window; false below 44 bytes; else applies it, re-reads the
/// client size, centres the cursor in the client area and marks keyboard and mouse active.
bool Window_SetPlacement(const void* placement, uint32_t size);
void Window_ResizeClient(int32_t width, int32_t height);
/// Lays the window out inside its parent's client area (or its own): the largest 16:9 client
/// with the lock, else its size fitted keeping its aspect (unless free), centred.
void Window_FitToAspect(bool lock16x9);

// The procedure.
struct WindowMessage {
    uint32_t msg;
    uint64_t wParam;
    int64_t lParam;
};
/// Handles a message of the game window; false when it goes on to the default procedure
/// (`*result` is then unset).
bool Window_HandleMessage(const WindowMessage& message, int64_t* result);
/// The class's window procedure over Window_HandleMessage.
win32::LRESULT Window_Procedure(win32::HWND window, win32::UINT message, win32::WPARAM wParam,
                                win32::LPARAM lParam);

// Accessors.
const WindowState& Window_State();
win32::HWND Window_Handle();
void Window_SetHandle(win32::HWND window);
win32::HWND Window_Parent();
void Window_SetParent(win32::HWND parent);
win32::HWND Window_ExternalWindow();
/// Also clears the external quit mark.
void Window_SetExternalWindow(win32::HWND window);
int32_t Window_ClientWidth();
int32_t Window_ClientHeight();
bool Window_IsBorderless();
bool Window_AspectLock16x9();
/// Marks the size changed when the value changes.
void Window_SetAspectLock16x9(bool lock);
void Window_SetAspectFree(bool free);
void Window_SetExternalLayout(bool external);
bool Window_LayoutChanged();
void Window_SetFullscreenRestoreFrames(int32_t frames);
void Window_Show();
void Window_Hide();
/// Read and clear.
bool Window_TakeDevicesChanged();
void Window_SetFocused(bool focused);
void Window_SetSuspended(bool suspended);
/// The store overlay's state (its callback clears the key events first).
void Window_SetOverlayActive(bool active);
/// Focused and no overlay up.
bool Window_IsInputActive();
void Window_SetCapture();
void Window_ReleaseCapture();
