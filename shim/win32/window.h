// Windows, their message queue, the cursor and the monitors, headless: no window is drawn, but
// classes, styles, placement, client rectangles, paint requests, hot keys, cursor show count,
// clip and capture behave as the window manager's and stay readable. One desktop and one queue
// (the main thread's). Main thread only, except PostMessageA and PostQuitMessage.
#pragma once

#include "shim/win32/monitor.h"
#include "shim/win32/types.h"

#include <cstddef>

namespace win32 {

using UINT = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using ATOM = uint16_t;
using WPARAM = uintptr_t;
using LRESULT = intptr_t;
using HWND = struct HWND__*;
using HINSTANCE = struct HINSTANCE__*;
using HICON = struct HICON__*;
using HCURSOR = HICON;
using HBRUSH = struct HBRUSH__*;
using HMENU = struct HMENU__*;
using HGDIOBJ = void*;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
struct POINT {
    LONG x;
    LONG y;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
    DWORD lPrivate;
};

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct WNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    const char* lpszMenuName;
    const char* lpszClassName;
};

struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};
static_assert(sizeof(WINDOWPLACEMENT) == 44);

struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

struct TRACKMOUSEEVENT {
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
};

struct MONITORINFO {
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};
constexpr size_t CCHDEVICENAME = 32;
struct MONITORINFOEXA : MONITORINFO {
    char szDevice[CCHDEVICENAME];
};

/// The display-settings fields the layer fills (size, fields, depth, resolution, frequency).
struct DEVMODEA {
    char dmDeviceName[CCHDEVICENAME];
    WORD dmSize;
    DWORD dmFields;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    DWORD dmDisplayFrequency;
};

// Messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_GETMINMAXINFO = 0x0024;
constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_INPUT = 0x00FF;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_XBUTTONDOWN = 0x020B;
constexpr UINT WM_XBUTTONUP = 0x020C;
constexpr UINT WM_POWERBROADCAST = 0x0218;
constexpr UINT WM_DEVICECHANGE = 0x0219;
constexpr UINT WM_MOUSELEAVE = 0x02A3;
constexpr UINT WM_HOTKEY = 0x0312;

constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;
constexpr WPARAM WA_CLICKACTIVE = 2;
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_KEYMENU = 0xF100;
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_MBUTTON = 0x0010;
constexpr WPARAM PBT_APMSUSPEND = 4;
constexpr WPARAM PBT_APMRESUMESUSPEND = 7;
constexpr WPARAM DBT_DEVNODES_CHANGED = 7;

// Styles.
constexpr DWORD WS_OVERLAPPED = 0;
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_MINIMIZE = 0x20000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_MAXIMIZE = 0x01000000u;
constexpr DWORD WS_BORDER = 0x00800000u;
constexpr DWORD WS_DLGFRAME = 0x00400000u;
constexpr DWORD WS_CAPTION = WS_BORDER | WS_DLGFRAME;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_THICKFRAME = 0x00040000u;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000u;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000u;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_EX_LEFT = 0;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000u;
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// Frame metrics of this desktop (96 dots per inch): a sizing frame is 8 pixels on every side,
// a caption adds 23 at the top, a thin border is 1.
constexpr LONG kSizingFrame = 8;
constexpr LONG kCaptionHeight = 23;
constexpr LONG kThinBorder = 1;

// ShowWindow and SetWindowPos.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_FRAMECHANGED = 0x0020;
constexpr UINT SWP_NOSENDCHANGING = 0x0400;
/// Where a minimised window lies, as the window manager puts it.
constexpr LONG kMinimizedPosition = -32000;

constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;
constexpr UINT MOD_ALT = 0x0001;
constexpr UINT MOD_CONTROL = 0x0002;
constexpr DWORD ES_SYSTEM_REQUIRED = 0x00000001u;
constexpr DWORD ES_DISPLAY_REQUIRED = 0x00000002u;
constexpr DWORD ES_CONTINUOUS = 0x80000000u;
constexpr DWORD TME_LEAVE = 0x00000002u;
constexpr DWORD TME_CANCEL = 0x80000000u;
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
constexpr DWORD MONITORINFOF_PRIMARY = 1;
constexpr DWORD ENUM_CURRENT_SETTINGS = 0xFFFFFFFFu;
constexpr DWORD DM_BITSPERPEL = 0x00040000u;
constexpr DWORD DM_PELSWIDTH = 0x00080000u;
constexpr DWORD DM_PELSHEIGHT = 0x00100000u;
constexpr DWORD DM_DISPLAYFREQUENCY = 0x00400000u;
constexpr int BLACK_BRUSH = 4;

constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_HOTKEY_ALREADY_REGISTERED = 1409;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr DWORD ERROR_HOTKEY_NOT_REGISTERED = 1419;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;

/// The limit of posted messages in the queue (the window manager's default).
constexpr size_t kPostedMessageLimit = 10000;

constexpr WORD LOWORD(uintptr_t value) {
    return static_cast<WORD>(value & 0xFFFF);
}
constexpr WORD HIWORD(uintptr_t value) {
    return static_cast<WORD>((value >> 16) & 0xFFFF);
}
inline const char* MAKEINTRESOURCEA(WORD id) {
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(id));
}

// Process and display state.
DWORD SetThreadExecutionState(DWORD flags);
BOOL SetProcessDPIAware();
BOOL IsProcessDPIAware();
/// The instance of the program itself (null asks for it).
HINSTANCE GetModuleHandleA(const char* moduleName);
/// Icons and cursors are known by their integer resource id; a name is not found.
HICON LoadIconA(HINSTANCE instance, const char* name);
HCURSOR LoadCursorA(HINSTANCE instance, const char* name);
HGDIOBJ GetStockObject(int object);

// Classes and windows.
ATOM RegisterClassA(const WNDCLASSA* windowClass);
BOOL UnregisterClassA(const char* className, HINSTANCE instance);
BOOL GetClassInfoA(HINSTANCE instance, const char* className, WNDCLASSA* out);
/// Sends WM_CREATE (-1 refuses the window), then WM_SIZE and WM_MOVE. CW_USEDEFAULT places the
/// window at (26, 26).
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
inline HWND CreateWindowA(const char* className, const char* title, DWORD style, int x, int y, int width,
                          int height, HWND parent, HMENU menu, HINSTANCE instance, void* param) {
    return CreateWindowExA(0, className, title, style, x, y, width, height, parent, menu, instance, param);
}
/// Sends WM_DESTROY and WM_NCDESTROY; the window's capture and mouse tracking end with it.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL IsWindowVisible(HWND window);
int GetWindowTextA(HWND window, char* text, int capacity);
/// Showing activates (WM_ACTIVATE to the window, and WA_INACTIVE to the one that was active)
/// except for SW_SHOWNA, SW_SHOWNOACTIVATE and the minimised shows; hiding the active window
/// deactivates it.
BOOL ShowWindow(HWND window, int command);
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();
/// Moves and sizes in screen coordinates. Sizes are held to at least the minimum tracking size
/// that WM_GETMINMAXINFO answers, unless SWP_NOSENDCHANGING. The frame follows a style change
/// only with SWP_FRAMECHANGED. WM_MOVE and WM_SIZE follow when the client origin or size change.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetClientRect(HWND window, RECT* rect);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle);
LONG GetWindowLongA(HWND window, int index);
/// Returns the previous value; 0 with an error for a bad window or index.
LONG SetWindowLongA(HWND window, int index, LONG value);
/// showCmd is SW_HIDE for a hidden window, else SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED or
/// SW_SHOWNORMAL; length must be 44.
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement);

// Painting: an invalidated, visible window gets WM_PAINT once the queue holds nothing else.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
/// Validates the window; sends WM_ERASEBKGND first when an erase was asked for.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
int FillRect(HDC deviceContext, const RECT* rect, HBRUSH brush);

// The message queue. Posted messages come first, in order; then the quit message once one was
// posted; then paint. A quit message is retrieved whatever the filter asks for.
/// Any thread. FALSE with ERROR_NOT_ENOUGH_QUOTA once kPostedMessageLimit messages wait.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/// Marks the queue as quitting with that exit code. Any thread; lock-free, so a signal handler
/// may call it.
void PostQuitMessage(int exitCode);
BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove);
/// Key messages answer TRUE; no character messages are made.
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageA(const MSG* message);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/// WM_CLOSE destroys the window, SC_CLOSE sends WM_CLOSE, WM_PAINT validates, WM_ERASEBKGND
/// fills the class brush and answers 1; the rest answer 0.
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Hot keys.
BOOL RegisterHotKey(HWND window, int id, UINT modifiers, UINT virtualKey);
BOOL UnregisterHotKey(HWND window, int id);

// The cursor and the mouse.
/// Returns the new display count (the cursor shows while it is 0 or more).
int ShowCursor(BOOL show);
BOOL GetCursorPos(POINT* point);
/// Kept inside the clip rectangle.
BOOL SetCursorPos(int x, int y);
/// Null frees the cursor; a rectangle clips it (and moves it inside).
BOOL ClipCursor(const RECT* rect);
/// The clip rectangle, or the whole desktop when the cursor is free.
BOOL GetClipCursor(RECT* rect);
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();
/// TME_LEAVE registers leave tracking for the window (TME_CANCEL ends it); the tracking ends when
/// WM_MOUSELEAVE for the window is taken from the queue.
BOOL TrackMouseEvent(TRACKMOUSEEVENT* track);

// Monitors.
HMONITOR MonitorFromWindow(HWND window, DWORD flags);
/// With cbSize of MONITORINFOEXA the device name "\\.\DISPLAY<n>" (n from 1) is filled too.
BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info);
/// Calls `callback` for each monitor (in the desktop's order) that meets `clip` (every one when
/// null), with the monitor's rectangle clipped to it; stops when the callback answers FALSE.
/// The device context must be null.
BOOL EnumDisplayMonitors(HDC deviceContext, const RECT* clip, MONITORENUMPROC callback, LPARAM userValue);
/// The display device's mode `modeNumber` (its list's order), or its current mode for
/// ENUM_CURRENT_SETTINGS; a null name is the primary. FALSE past the list or for an unknown name.
BOOL EnumDisplaySettingsA(const char* deviceName, DWORD modeNumber, DEVMODEA* mode);

// What tests set and read.

/// The monitors of the desktop (the first is the primary); at most 8. Default: one
/// 1920 x 1080 monitor at the origin. The work area is the whole monitor, and its only mode is
/// its own size.
void SetMonitors(const RECT* rects, int count);

constexpr int kHeadlessMonitorModes = 32;
/// A monitor as tests describe it: its rectangle, its work area (the whole monitor when empty),
/// and the modes it offers in order (width, height; at most 32). The current mode is the
/// monitor's own size; 32 bits a pixel at 60 Hz.
struct HeadlessMonitor {
    RECT rect;
    RECT work;
    int modeCount;
    struct {
        LONG width, height;
    } modes[kHeadlessMonitorModes];
};
/// As SetMonitors, with work areas and modes. Null or 0 restores the default monitor, whose modes
/// are 1280 x 720, 1280 x 1024, 1600 x 900 and 1920 x 1080.
void SetHeadlessMonitors(const HeadlessMonitor* monitors, int count);

/// What the program asked of the desktop.
struct DesktopState {
    int cursorShowCount;
    bool cursorClipped;
    DWORD executionState;
    bool dpiAware;
    HWND capture;
    HWND mouseTracking;          // the window with leave tracking, or null
    uint64_t defWindowProcCalls; // messages handed to DefWindowProcA
    UINT lastDefWindowProcMessage;
    uint64_t fillRectCalls;
    uint64_t translatedMessages;
    size_t postedMessages; // waiting in the queue
    bool quitPosted;
    int quitCode;
};
DesktopState GetDesktopState();
/// The modifiers and virtual key of a registered hot key; FALSE when the window has none by
/// that id.
BOOL GetHotKey(HWND window, int id, UINT* modifiers, UINT* virtualKey);
/// Destroys every window without messages, empties the queue and forgets the quit message, hot
/// keys, capture, clip, cursor count and position (the primary monitor's centre), the
/// execution state and the counters. Classes stay registered, as they do for the process.
void ResetDesktop();

} // namespace win32
