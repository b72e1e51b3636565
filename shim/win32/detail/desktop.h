// The headless desktop's state, shared by the window, message and cursor sources of the layer.
// Fixed tables only: the layer sits below the engine's allocator.
#pragma once

#include "shim/win32/window.h"

#include <atomic>
#include <mutex>

namespace win32::detail {

constexpr int kMaxWindowClasses = 8;
constexpr int kMaxWindows = 16;
constexpr int kMaxHotKeys = 32;
constexpr int kMaxMonitors = 8;
constexpr size_t kNameCapacity = 64;

struct WindowClassRecord {
    bool used;
    char name[kNameCapacity];
    WNDCLASSA data; // lpszClassName points at `name`
};

struct WindowRecord {
    bool used;
    uint32_t generation;
    int classIndex;
    char title[kNameCapacity];
    DWORD style;
    DWORD exStyle;
    DWORD frameStyle; // the style the frame was last laid out for
    RECT rect;        // screen coordinates
    RECT normalRect;  // the restored rectangle while minimised or maximised
    HWND parent;
    bool needsPaint;
    bool eraseBackground;
};

struct HotKeyRecord {
    bool used;
    HWND window;
    int id;
    UINT modifiers;
    UINT virtualKey;
};

struct Desktop {
    WindowClassRecord classes[kMaxWindowClasses];
    WindowRecord windows[kMaxWindows];
    HotKeyRecord hotKeys[kMaxHotKeys];
    RECT monitors[kMaxMonitors];
    RECT workAreas[kMaxMonitors];
    HeadlessMonitor monitorSetup[kMaxMonitors]; // the modes
    int monitorCount;
    HWND active;
    HWND capture;
    HWND tracking;
    POINT cursor;
    int cursorShowCount;
    bool clipped;
    RECT clip;
    DWORD executionState;
    bool dpiAware;
    uint64_t defWindowProcCalls;
    UINT lastDefWindowProcMessage;
    uint64_t fillRectCalls;
    uint64_t translatedMessages;
};

/// The desktop (main thread), with its one monitor until tests set others.
Desktop& GetDesktop();
/// Guards the posted-message ring and the liveness of window records against posting threads.
std::mutex& QueueLock();

/// The live record of a window, or null (with ERROR_INVALID_WINDOW_HANDLE when `report`).
WindowRecord* FindWindow(HWND window, bool report = true);
HWND HandleOf(int index, uint32_t generation);
/// The frame insets of a style: left, top, right, bottom.
RECT FrameInsets(DWORD style);
/// The bounding rectangle of all monitors.
RECT DesktopBounds();
/// Empties the posted messages and forgets the quit message.
void ResetQueue();
size_t PostedCount();
/// Whether a quit message waits, and its exit code.
bool QuitPending(int* code);
/// Sends WM_ACTIVATE: WA_INACTIVE to the active window, then WA_ACTIVE to `window` (null only
/// deactivates). Nothing when `window` is already active.
void Activate(HWND window);
/// Runs the installed desktop back end's pump; false when there is none.
bool PumpBackend();

} // namespace win32::detail
