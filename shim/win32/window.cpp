/*
 * Keeps a desktop of windows, classes and monitors in memory and draws nothing. One Desktop record
 * holds that state; GetDesktop fills in a default monitor on first use. A window handle carries a
 * slot number and a generation, and FindWindow turns it back into a record. Moves, resizes and
 * show-state changes pass through Relayout, which stores the new rectangle and sends WM_MOVE and
 * WM_SIZE to the window procedure. That procedure may destroy the window, which is why handles are
 * looked up again after a send. Slots are claimed and given up under QueueLock.
 */
#include "shim/win32/window.h"

#include "shim/win32/detail/desktop.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace win32 {
namespace {

constexpr RECT kDefaultMonitor = {0, 0, 1920, 1080};

bool MonitorRectEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

/// One monitor into the desktop's tables; an empty work area is the whole monitor.
void StoreMonitor(detail::Desktop& desktop, int index, const HeadlessMonitor& monitor) {
    desktop.monitors[index] = monitor.rect;
    desktop.workAreas[index] = MonitorRectEmpty(monitor.work) ? monitor.rect : monitor.work;
    HeadlessMonitor& setup = desktop.monitorSetup[index];
    setup = monitor;
    // Clamped after the copy above, which would otherwise bring the raw count back.
    // EnumDisplaySettingsA casts this count to DWORD, where a negative one would become a huge
    // bound.
    setup.modeCount = std::clamp(monitor.modeCount, 0, kHeadlessMonitorModes);
}

void StoreDefaultMonitor(detail::Desktop& desktop) {
    HeadlessMonitor monitor = {};
    monitor.rect = kDefaultMonitor;
    monitor.modeCount = 4;
    monitor.modes[0] = {1280, 720};
    monitor.modes[1] = {1280, 1024};
    monitor.modes[2] = {1600, 900};
    monitor.modes[3] = {1920, 1080};
    StoreMonitor(desktop, 0, monitor);
    desktop.monitorCount = 1;
}

} // namespace

namespace detail {

namespace {

constinit Desktop g_desktop = {};
constinit std::mutex g_queueLock;
constinit bool g_desktopReady = false;
// The low 8 bits of a handle hold the slot number plus one, so kMaxWindows has to stay at or below
// 255.
constexpr uint32_t kHandleIndexBits = 8;

} // namespace

// The record starts out zeroed, and the first call adds what zeroes cannot express: one 1920 by
// 1080 monitor with its modes, and the cursor at its centre, (960, 540).
Desktop& GetDesktop() {
    if (!g_desktopReady) {
        g_desktopReady = true;
        StoreDefaultMonitor(g_desktop);
        g_desktop.cursor = {kDefaultMonitor.right / 2, kDefaultMonitor.bottom / 2};
    }
    return g_desktop;
}

std::mutex& QueueLock() {
    return g_queueLock;
}

// Index 0 in generation 1 gives 0x101, and index 2 in generation 5 gives 0x503. Adding one to the
// index keeps the handle from being null, whatever the generation.
HWND HandleOf(int index, uint32_t generation) {
    return reinterpret_cast<HWND>((static_cast<uintptr_t>(generation) << kHandleIndexBits) |
                                  static_cast<uintptr_t>(index + 1));
}

// Refuses a handle whose slot is out of range, free or since taken by a newer window: once index 0
// is in generation 2, 0x101 no longer matches. The pointer returned refers to the slot, so it must
// not be relied on after the window may have gone. `report` decides whether a miss sets the last
// error.
WindowRecord* FindWindow(HWND window, bool report) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(window);
    const uintptr_t slot = value & ((uintptr_t{1} << kHandleIndexBits) - 1);
    const uintptr_t generation = value >> kHandleIndexBits;
    if (slot >= 1 && slot <= static_cast<uintptr_t>(kMaxWindows)) {
        WindowRecord& record = GetDesktop().windows[slot - 1];
        if (record.used && record.generation == generation) return &record;
    }
    if (report) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
}

RECT FrameInsets(DWORD style) {
    LONG side = 0;
    if (style & WS_THICKFRAME)
        side = kSizingFrame;
    else if (style & (WS_BORDER | WS_DLGFRAME))
        side = kThinBorder;
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be present; WS_BORDER
    // alone yields a thin edge without caption height.
    const LONG top = side + ((style & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0);
    return {side, top, side, side};
}

// The smallest rectangle around the monitors, gaps included: {0, 0, 1920, 1080} and {-1280, 0, 0,
// 1024} give {-1280, 0, 1920, 1080}. Monitor 0 is read without a check because the monitor setters
// leave at least one in place.
RECT DesktopBounds() {
    const Desktop& desktop = GetDesktop();
    RECT bounds = desktop.monitors[0];
    for (int i = 1; i < desktop.monitorCount; ++i) {
        const RECT& m = desktop.monitors[i];
        bounds = {std::min(bounds.left, m.left), std::min(bounds.top, m.top), std::max(bounds.right, m.right),
                  std::max(bounds.bottom, m.bottom)};
    }
    return bounds;
}

void Activate(HWND window) {
    Desktop& desktop = GetDesktop();
    if (desktop.active == window) return;
    const HWND previous = desktop.active;
    // Recorded before either message goes out, so a handler that calls GetActiveWindow sees the
    // new window, and one that activates the same window again returns at the test above instead
    // of sending the messages twice.
    desktop.active = window;
    if (FindWindow(previous, false) != nullptr)
        SendMessageA(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window));
    if (window != nullptr) SendMessageA(window, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
}

} // namespace detail

namespace {

using detail::Desktop;
using detail::FindWindow;
using detail::GetDesktop;
using detail::WindowRecord;

constexpr uintptr_t kInstanceValue = 0x400000;
// Icons, cursors, stock objects and device contexts are represented by numbers, not pointers, and
// must not be dereferenced. The tag sits above the low bits that hold the number, so the kinds do
// not collide: icon 32512 (0x7F00) becomes 0x17F00, and a cursor with the same number becomes
// 0x27F00.
constexpr uintptr_t kIconTag = 0x10000;
constexpr uintptr_t kCursorTag = 0x20000;
constexpr uintptr_t kStockTag = 0x30000;
constexpr uintptr_t kDeviceContextTag = 0x40000;
constexpr POINT kDefaultWindowPosition = {26, 26};
constexpr ATOM kFirstAtom = 0xC000;
// What WM_GETMINMAXINFO starts from before the window procedure changes it.
constexpr POINT kDefaultMinTrackSize = {136, 39};

// MAKEINTRESOURCE puts a 16-bit number in the pointer itself, so a name without higher bits must
// not be read as a string. Null passes this test too, which is why callers check for it first.
bool IsIntResource(const char* name) {
    return (reinterpret_cast<uintptr_t>(name) >> 16) == 0;
}

LONG Width(const RECT& r) {
    return r.right - r.left;
}
LONG Height(const RECT& r) {
    return r.bottom - r.top;
}

// Names match without regard to case. A numeric name gives -1, so classes are found by their name
// and not by the atom from RegisterClassA.
int FindClass(const char* name) {
    if (name == nullptr || IsIntResource(name)) return -1;
    const Desktop& desktop = GetDesktop();
    for (int i = 0; i < detail::kMaxWindowClasses; ++i)
        if (desktop.classes[i].used && strcasecmp(desktop.classes[i].name, name) == 0) return i;
    return -1;
}

// Pointer subtraction needs `record` to point into the desktop's own table; a copy of a record has
// no valid index.
int IndexOf(const WindowRecord* record) {
    return static_cast<int>(record - GetDesktop().windows);
}

HWND HandleOfRecord(const WindowRecord* record) {
    return detail::HandleOf(IndexOf(record), record->generation);
}

/// The client rectangle in screen coordinates (empty while minimised).
RECT ClientOnScreen(const WindowRecord& record) {
    // Minimising a window therefore takes its client size to zero, which Relayout sees as a size
    // change, and restoring it is seen as one again.
    if (record.style & WS_MINIMIZE)
        return {record.rect.left, record.rect.top, record.rect.left, record.rect.top};
    const RECT insets = detail::FrameInsets(record.frameStyle);
    RECT client = {record.rect.left + insets.left, record.rect.top + insets.top,
                   record.rect.right - insets.right, record.rect.bottom - insets.bottom};
    // A window smaller than its frame would get negative extents. With 8-pixel sides and a width
    // of 10, the client would run from 8 to 2; raising the right edge to 8 makes it empty instead.
    client.right = std::max(client.right, client.left);
    client.bottom = std::max(client.bottom, client.top);
    return client;
}

// x goes into the low word and y into the high word, as WM_SIZE and WM_MOVE expect: 800 by 600
// packs to 0x02580320. Negative coordinates keep their 16-bit pattern, so -8 is stored as 0xFFF8
// and the receiver must sign-extend it.
LPARAM PackPoint(LONG x, LONG y) {
    return static_cast<LPARAM>((static_cast<uint32_t>(static_cast<uint16_t>(x))) |
                               (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16));
}

/// Width and height held to the minimum tracking size that the window procedure answers.
void HoldToMinimumTrackSize(HWND window, LONG* width, LONG* height) {
    MINMAXINFO info = {};
    info.ptMinTrackSize = kDefaultMinTrackSize;
    const RECT bounds = detail::DesktopBounds();
    info.ptMaxTrackSize = {Width(bounds) + 2 * kSizingFrame, Height(bounds) + 2 * kSizingFrame};
    // The procedure edits `info` through this pointer; if it leaves it alone, the minimum stays
    // 136 by 39. It may also destroy the window here, so callers fetch their record again
    // afterwards.
    SendMessageA(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    *width = std::max(*width, info.ptMinTrackSize.x);
    *height = std::max(*height, info.ptMinTrackSize.y);
}

/// Puts the window at `rect` and tells it what changed since its client area was `before`. The
/// record may be gone afterwards.
void Relayout(WindowRecord* record, const RECT& rect, const RECT& before) {
    record->rect = rect;
    const RECT after = ClientOnScreen(*record);
    const HWND window = HandleOfRecord(record);
    const bool sized = Width(before) != Width(after) || Height(before) != Height(after);
    const bool moved = before.left != after.left || before.top != after.top;
    if (sized) {
        const UINT classStyle = GetDesktop().classes[record->classIndex].data.style;
        // Either style bit asks for a full repaint after a change in width or height; the two
        // directions are not told apart.
        if (classStyle & (CS_HREDRAW | CS_VREDRAW)) {
            record->needsPaint = true;
            record->eraseBackground = true;
        }
    }
    // Worked out before the first send, because `record` may no longer describe this window once
    // the WM_MOVE handler has run. WM_SIZE goes out only if the handle still resolves.
    const WPARAM sizeType = (record->style & WS_MINIMIZE)   ? SIZE_MINIMIZED
                            : (record->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                                            : SIZE_RESTORED;
    if (moved) SendMessageA(window, WM_MOVE, 0, PackPoint(after.left, after.top));
    if (sized && FindWindow(window, false) != nullptr)
        SendMessageA(window, WM_SIZE, sizeType, PackPoint(Width(after), Height(after)));
}

// Fits callers that have not touched the style or frame style, since the old client area is
// derived from the record as it stands. After such a change the caller has to pass the area it
// saved beforehand.
void Relayout(WindowRecord* record, const RECT& rect) {
    Relayout(record, rect, ClientOnScreen(*record));
}

HMONITOR MonitorHandle(int index) {
    // Index plus one, so that the first monitor's handle is not null; GetMonitorInfoA undoes this.
    return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(index + 1));
}

// Picks the monitor that shares the largest area with `rect`; on a tie the lower index wins.
// Without overlap the flags decide: -1 for MONITOR_DEFAULTTONULL, the first monitor for
// MONITOR_DEFAULTTOPRIMARY, and a nearest search for other values.
int MonitorIndexFor(const RECT& rect, DWORD flags) {
    const Desktop& desktop = GetDesktop();
    int64_t bestArea = 0;
    int best = -1;
    for (int i = 0; i < desktop.monitorCount; ++i) {
        const RECT& m = desktop.monitors[i];
        const int64_t w = std::min(rect.right, m.right) - std::max(rect.left, m.left);
        const int64_t h = std::min(rect.bottom, m.bottom) - std::max(rect.top, m.top);
        if (w > 0 && h > 0 && w * h > bestArea) {
            bestArea = w * h;
            best = i;
        }
    }
    if (best >= 0 || flags == MONITOR_DEFAULTTONULL) return best;
    if (flags == MONITOR_DEFAULTTOPRIMARY) return 0;
    // Nearest: the monitor whose rectangle lies closest to the window's centre.
    const int64_t cx = (static_cast<int64_t>(rect.left) + rect.right) / 2;
    const int64_t cy = (static_cast<int64_t>(rect.top) + rect.bottom) / 2;
    int64_t bestDistance = INT64_MAX;
    for (int i = 0; i < desktop.monitorCount; ++i) {
        const RECT& m = desktop.monitors[i];
        // The distance is 0 within the monitor's span. Right and bottom edges are exclusive, hence
        // the + 1: for a span of 0 to 1920, a centre at 2000 is 81 away and one at -10 is 10 away.
        // Squared distances order the same way as real ones, so no root is taken.
        const int64_t dx = cx < m.left ? m.left - cx : (cx >= m.right ? cx - m.right + 1 : 0);
        const int64_t dy = cy < m.top ? m.top - cy : (cy >= m.bottom ? cy - m.bottom + 1 : 0);
        if (dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            best = i;
        }
    }
    return best;
}

// The client area before the show state changes: minimising empties it, so WM_SIZE follows.
void Minimise(WindowRecord* record) {
    if (record->style & WS_MINIMIZE) return;
    const RECT before = ClientOnScreen(*record);
    // normalRect is where Restore goes back to. A maximised window saved it earlier and now has
    // the enlarged rectangle, which must not replace it.
    if (!(record->style & WS_MAXIMIZE)) record->normalRect = record->rect;
    record->style = (record->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
    Relayout(record,
             {kMinimizedPosition, kMinimizedPosition, kMinimizedPosition + 160, kMinimizedPosition + 28},
             before);
}

void Maximise(WindowRecord* record) {
    if (record->style & WS_MAXIMIZE) return;
    const RECT before = ClientOnScreen(*record);
    // A minimised window sits at the parking position, so its current rectangle is not saved. The
    // monitor below is chosen from normalRect for the same reason.
    if (!(record->style & WS_MINIMIZE)) record->normalRect = record->rect;
    record->style = (record->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
    const int index = MonitorIndexFor(record->normalRect, MONITOR_DEFAULTTONEAREST);
    const RECT m = GetDesktop().monitors[index < 0 ? 0 : index];
    // The sizing frame lies outside the monitor; the caption stays on it.
    const RECT insets = detail::FrameInsets(record->style);
    // The top edge uses insets.left because insets.top includes the caption height. With 8-pixel
    // sides, a 1920 by 1080 monitor gives {-8, -8, 1928, 1088}.
    Relayout(record,
             {m.left - insets.left, m.top - insets.left, m.right + insets.right, m.bottom + insets.bottom},
             before);
}

void Restore(WindowRecord* record) {
    if (!(record->style & (WS_MINIMIZE | WS_MAXIMIZE))) return;
    const RECT before = ClientOnScreen(*record);
    record->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
    Relayout(record, record->normalRect, before);
}

} // namespace

DWORD SetThreadExecutionState(DWORD flags) {
    Desktop& desktop = GetDesktop();
    const DWORD previous = desktop.executionState;
    // Without ES_CONTINUOUS the request lasts only this call.
    desktop.executionState = (flags & ES_CONTINUOUS) ? flags : desktop.executionState;
    // Windows returns 0 from this call on failure, so the added bit keeps a first call, with no
    // earlier state, from looking like one.
    return previous | ES_CONTINUOUS;
}

BOOL SetProcessDPIAware() {
    GetDesktop().dpiAware = true;
    return TRUE;
}

BOOL IsProcessDPIAware() {
    return GetDesktop().dpiAware ? TRUE : FALSE;
}

HINSTANCE GetModuleHandleA(const char* moduleName) {
    if (moduleName != nullptr) {
        SetLastError(126); // ERROR_MOD_NOT_FOUND: only the program itself is known
        return nullptr;
    }
    return reinterpret_cast<HINSTANCE>(kInstanceValue);
}

HICON LoadIconA(HINSTANCE, const char* name) {
    // Nothing is loaded and the number is not looked up: a numeric name becomes a tagged handle,
    // and a string name fails.
    if (name == nullptr || !IsIntResource(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HICON>(kIconTag | reinterpret_cast<uintptr_t>(name));
}

HCURSOR LoadCursorA(HINSTANCE, const char* name) {
    if (name == nullptr || !IsIntResource(name)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HCURSOR>(kCursorTag | reinterpret_cast<uintptr_t>(name));
}

HGDIOBJ GetStockObject(int object) {
    // The range keeps the object number within the low byte beneath the tag. Outside it the result
    // is null, and the last error is left alone.
    if (object < 0 || object > 0xFF) return nullptr;
    return reinterpret_cast<HGDIOBJ>(kStockTag | static_cast<uintptr_t>(object));
}

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
    // Numeric names are rejected before strlen would read them as a string. The length limit
    // leaves room for the terminator within kNameCapacity.
    if (windowClass == nullptr || windowClass->lpfnWndProc == nullptr ||
        windowClass->lpszClassName == nullptr || IsIntResource(windowClass->lpszClassName) ||
        std::strlen(windowClass->lpszClassName) >= detail::kNameCapacity) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (FindClass(windowClass->lpszClassName) >= 0) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    Desktop& desktop = GetDesktop();
    // The first free slot is taken and its index makes the atom: slot 0 gives 0xC000 and slot 3
    // gives 0xC003. An atom value can come back after UnregisterClassA frees its slot.
    for (int i = 0; i < detail::kMaxWindowClasses; ++i) {
        detail::WindowClassRecord& record = desktop.classes[i];
        if (record.used) continue;
        record.used = true;
        std::strcpy(record.name, windowClass->lpszClassName);
        record.data = *windowClass;
        // Redirected to the record's own copy, so the caller's string may go away after
        // registration. GetClassInfoA hands out this same pointer, which makes the name there
        // valid only while the class stays registered.
        record.data.lpszClassName = record.name;
        return static_cast<ATOM>(kFirstAtom + i);
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
}

BOOL UnregisterClassA(const char* className, HINSTANCE) {
    const int index = FindClass(className);
    if (index < 0) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }
    Desktop& desktop = GetDesktop();
    // Windows refer to their class by table index, and Relayout reads the class style through it,
    // so a slot must not be emptied or reused while a window still points at it.
    for (const WindowRecord& window : desktop.windows)
        if (window.used && window.classIndex == index) {
            SetLastError(ERROR_CLASS_HAS_WINDOWS);
            return FALSE;
        }
    desktop.classes[index] = {};
    return TRUE;
}

BOOL GetClassInfoA(HINSTANCE, const char* className, WNDCLASSA* out) {
    const int index = FindClass(className);
    if (index < 0 || out == nullptr) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }
    *out = GetDesktop().classes[index].data;
    return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU, HINSTANCE, void*) {
    const int classIndex = FindClass(className);
    if (classIndex < 0) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if (parent != nullptr && FindWindow(parent) == nullptr) return nullptr;
    Desktop& desktop = GetDesktop();
    WindowRecord* record = nullptr;
    {
        std::lock_guard lock(detail::QueueLock());
        for (WindowRecord& slot : desktop.windows)
            if (!slot.used) {
                // The slot is wiped except for its generation, which goes up by one; handles to
                // the slot's former window then stop matching.
                const uint32_t generation = slot.generation + 1;
                slot = {};
                slot.used = true;
                slot.generation = generation;
                record = &slot;
                break;
            }
    }
    if (record == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    record->classIndex = classIndex;
    if (title != nullptr) {
        std::strncpy(record->title, title, detail::kNameCapacity - 1);
        record->title[detail::kNameCapacity - 1] = '\0';
    }
    // WS_VISIBLE is held back until the ShowWindow call at the end. That call then finds a hidden
    // window, marks it for painting and activates it, and WM_CREATE is handled while the window is
    // still invisible.
    record->style = style & ~WS_VISIBLE;
    record->exStyle = exStyle;
    // Frame sizes are measured from this copy and not from `style`, so editing style bits does not
    // shift the client area until SetWindowPos is called with SWP_FRAMECHANGED.
    record->frameStyle = style;
    // CW_USEDEFAULT in `x` settles `y` as well, and in `width` it settles `height`: the window
    // then starts at (26, 26) or measures 800 by 600, and the second value is ignored. Negative
    // sizes otherwise become 0.
    const LONG left = x == CW_USEDEFAULT ? kDefaultWindowPosition.x : x;
    const LONG top = x == CW_USEDEFAULT ? kDefaultWindowPosition.y : y;
    const LONG w = width == CW_USEDEFAULT ? 800 : std::max(width, 0);
    const LONG h = width == CW_USEDEFAULT ? 600 : std::max(height, 0);
    record->rect = {left, top, left + w, top + h};
    record->normalRect = record->rect;
    record->parent = parent;

    const HWND window = HandleOfRecord(record);
    // The procedure can veto the window with -1, in which case the slot is freed without
    // WM_DESTROY being sent. It can also destroy the window itself and return something else,
    // which the lookup after this block catches.
    if (SendMessageA(window, WM_CREATE, 0, 0) == -1) {
        std::lock_guard lock(detail::QueueLock());
        record->used = false;
        return nullptr;
    }
    if (FindWindow(window, false) == nullptr) return nullptr;
    const RECT client = ClientOnScreen(*record);
    SendMessageA(window, WM_SIZE, SIZE_RESTORED, PackPoint(Width(client), Height(client)));
    SendMessageA(window, WM_MOVE, 0, PackPoint(client.left, client.top));
    if ((style & WS_VISIBLE) && FindWindow(window, false) != nullptr) ShowWindow(window, SW_SHOW);
    // The size, move and show messages above may have ended the window, so the handle is returned
    // only if it still resolves.
    return FindWindow(window, false) != nullptr ? window : nullptr;
}

BOOL DestroyWindow(HWND window) {
    if (FindWindow(window) == nullptr) return FALSE;
    Desktop& desktop = GetDesktop();
    // Done first, while the handle still resolves, so the window gets its WM_ACTIVATE with
    // WA_INACTIVE ahead of WM_DESTROY.
    if (desktop.active == window) detail::Activate(nullptr);
    SendMessageA(window, WM_DESTROY, 0, 0);
    SendMessageA(window, WM_NCDESTROY, 0, 0);
    // Cleared after the messages, so a capture, tracking request or hot key that a WM_DESTROY
    // handler sets up for this window is dropped as well.
    if (desktop.capture == window) desktop.capture = nullptr;
    if (desktop.tracking == window) desktop.tracking = nullptr;
    for (detail::HotKeyRecord& hotKey : desktop.hotKeys)
        if (hotKey.used && hotKey.window == window) hotKey = {};
    // Looked up afresh because a handler may already have ended the window. Only `used` is
    // cleared; the generation must survive for the next CreateWindowExA to count on from.
    WindowRecord* record = FindWindow(window, false);
    if (record != nullptr) {
        std::lock_guard lock(detail::QueueLock());
        record->used = false;
    }
    return TRUE;
}

BOOL IsWindow(HWND window) {
    return FindWindow(window, false) != nullptr ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
    const WindowRecord* record = FindWindow(window, false);
    return record != nullptr && (record->style & WS_VISIBLE) ? TRUE : FALSE;
}

int GetWindowTextA(HWND window, char* text, int capacity) {
    const WindowRecord* record = FindWindow(window);
    if (record == nullptr || text == nullptr || capacity <= 0) return 0;
    // One byte is kept for the terminator, and the result does not count it: the title "Editor"
    // with a capacity of 4 yields "Edi" and 3.
    const int length = std::min(static_cast<int>(std::strlen(record->title)), capacity - 1);
    std::memcpy(text, record->title, static_cast<size_t>(length));
    text[length] = '\0';
    return length;
}

BOOL ShowWindow(HWND window, int command) {
    WindowRecord* record = FindWindow(window);
    if (record == nullptr) return FALSE;
    // The return value tells whether the window was visible before, so FALSE for a window that was
    // hidden is not a failure.
    const bool wasVisible = (record->style & WS_VISIBLE) != 0;
    Desktop& desktop = GetDesktop();
    if (command == SW_HIDE) {
        record->style &= ~WS_VISIBLE;
        if (desktop.active == window) detail::Activate(nullptr);
        return wasVisible ? TRUE : FALSE;
    }
    record->style |= WS_VISIBLE;
    // Only the step from hidden to visible asks for a repaint here; changes of size request theirs
    // in Relayout.
    if (!wasVisible) {
        record->needsPaint = true;
        record->eraseBackground = true;
    }
    bool activate = true;
    switch (command) {
    case SW_SHOWNORMAL:
    case SW_RESTORE:
        Restore(record);
        break;
    case SW_SHOWMINIMIZED:
        Minimise(record);
        break;
    case SW_MINIMIZE:
        Minimise(record);
        activate = false;
        if (desktop.active == window) detail::Activate(nullptr);
        break;
    // Unlike SW_MINIMIZE, this leaves the active window as it was, even when that is the window
    // being minimised.
    case SW_SHOWMINNOACTIVE:
        Minimise(record);
        activate = false;
        break;
    case SW_SHOWMAXIMIZED:
        Maximise(record);
        break;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
        activate = false;
        break;
    // SW_SHOW and commands without a case of their own leave the placement alone and still
    // activate the window.
    default:
        break;
    }
    // Minimise, Maximise and Restore send messages, so the window may be gone by now and must not
    // be recorded as active.
    if (activate && FindWindow(window, false) != nullptr) detail::Activate(window);
    return wasVisible ? TRUE : FALSE;
}

HWND SetActiveWindow(HWND window) {
    // Null is accepted and leaves no window active. A null result can mean a bad handle or that no
    // window was active before.
    if (window != nullptr && FindWindow(window) == nullptr) return nullptr;
    const HWND previous = GetDesktop().active;
    detail::Activate(window);
    return previous;
}

HWND GetActiveWindow() {
    return GetDesktop().active;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
    WindowRecord* record = FindWindow(window);
    if (record == nullptr) return FALSE;
    // Taken before the frame style is refreshed below. A changed frame then shows up as a
    // different client area and Relayout sends the matching messages, even if the outer rectangle
    // stays the same.
    const RECT before = ClientOnScreen(*record);
    if (flags & SWP_FRAMECHANGED) record->frameStyle = record->style;
    RECT rect = record->rect;
    // A move carries the old width and height to the new corner. Under SWP_NOMOVE the corner
    // stays, and the size step below works from it.
    if (!(flags & SWP_NOMOVE)) rect = {x, y, x + Width(rect), y + Height(rect)};
    if (!(flags & SWP_NOSIZE)) {
        LONG w = std::max(width, 0);
        LONG h = std::max(height, 0);
        if (!(flags & SWP_NOSENDCHANGING)) HoldToMinimumTrackSize(window, &w, &h);
        // The minimum-size query ran the window procedure, so the earlier pointer cannot be
        // trusted to describe this window any more.
        record = FindWindow(window);
        if (record == nullptr) return FALSE;
        rect.right = rect.left + w;
        rect.bottom = rect.top + h;
    }
    // normalRect follows the window only in its normal state; while it is minimised or maximised,
    // the saved rectangle is kept for Restore.
    if (!(record->style & (WS_MINIMIZE | WS_MAXIMIZE))) record->normalRect = rect;
    Relayout(record, rect, before);
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    // Without SWP_NOSENDCHANGING the minimum tracking size applies: a request for 50 by 20 ends up
    // as 136 by 39 unless the window procedure sets another minimum.
    if (!SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE)) return FALSE;
    if (repaint) InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    const WindowRecord* record = FindWindow(window);
    if (record == nullptr || rect == nullptr) return FALSE;
    *rect = record->rect;
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    const WindowRecord* record = FindWindow(window);
    if (record == nullptr || rect == nullptr) return FALSE;
    // The result starts at (0, 0), so its right and bottom are the client's width and height; a
    // minimised window gives an empty rectangle.
    const RECT client = ClientOnScreen(*record);
    *rect = {0, 0, Width(client), Height(client)};
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
    const WindowRecord* record = FindWindow(window);
    if (record == nullptr || point == nullptr) return FALSE;
    const RECT client = ClientOnScreen(*record);
    // With the client corner at screen (34, 57), client point (10, 10) becomes (44, 67).
    // ScreenToClient subtracts the same corner.
    point->x += client.left;
    point->y += client.top;
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
    const WindowRecord* record = FindWindow(window);
    if (record == nullptr || point == nullptr) return FALSE;
    const RECT client = ClientOnScreen(*record);
    point->x -= client.left;
    point->y -= client.top;
    return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(rect, style, menu, 0);
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD) {
    if (rect == nullptr || menu) {
        SetLastError(ERROR_INVALID_PARAMETER); // no window here has a menu bar
        return FALSE;
    }
    // Grows a client rectangle by the insets ClientOnScreen takes off, so a window created at the
    // resulting size with the same style gets the client size asked for. With 8-pixel sides and a
    // top inset of 31, {0, 0, 800, 600} becomes {-8, -31, 808, 608}.
    const RECT insets = detail::FrameInsets(style);
    *rect = {rect->left - insets.left, rect->top - insets.top, rect->right + insets.right,
             rect->bottom + insets.bottom};
    return TRUE;
}

LONG GetWindowLongA(HWND window, int index) {
    const WindowRecord* record = FindWindow(window);
    if (record == nullptr) return 0;
    if (index == GWL_STYLE) return static_cast<LONG>(record->style);
    if (index == GWL_EXSTYLE) return static_cast<LONG>(record->exStyle);
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
}

LONG SetWindowLongA(HWND window, int index, LONG value) {
    WindowRecord* record = FindWindow(window);
    if (record == nullptr) return 0;
    // Writing the field changes the bits and nothing else: no message is sent, and the frame keeps
    // its measurements until SetWindowPos copies the style with SWP_FRAMECHANGED.
    DWORD* field = index == GWL_STYLE ? &record->style : index == GWL_EXSTYLE ? &record->exStyle : nullptr;
    if (field == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const LONG previous = static_cast<LONG>(*field);
    *field = static_cast<DWORD>(value);
    return previous;
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) {
    const WindowRecord* record = FindWindow(window);
    if (record == nullptr) return FALSE;
    if (placement == nullptr || placement->length != sizeof(WINDOWPLACEMENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    placement->flags = 0;
    // The order matters: a hidden window reports SW_HIDE even if it is also minimised or
    // maximised.
    placement->showCmd = !(record->style & WS_VISIBLE)   ? SW_HIDE
                         : (record->style & WS_MINIMIZE) ? SW_SHOWMINIMIZED
                         : (record->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                                         : SW_SHOWNORMAL;
    placement->ptMinPosition = {-1, -1};
    placement->ptMaxPosition = {-1, -1};
    placement->rcNormalPosition =
        (record->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? record->normalRect : record->rect;
    return TRUE;
}

BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) {
    WindowRecord* record = FindWindow(window);
    if (record == nullptr) return FALSE;
    if (placement == nullptr || placement->length != sizeof(WINDOWPLACEMENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT normal = placement->rcNormalPosition;
    LONG w = std::max(Width(normal), LONG{0});
    LONG h = std::max(Height(normal), LONG{0});
    HoldToMinimumTrackSize(window, &w, &h);
    record = FindWindow(window);
    if (record == nullptr) return FALSE;
    normal.right = normal.left + w;
    normal.bottom = normal.top + h;
    // Stored before ShowWindow runs, so SW_SHOWNORMAL on a minimised or maximised window restores
    // it to the new rectangle. A window in its normal state is moved right away by the next line.
    record->normalRect = normal;
    if (!(record->style & (WS_MINIMIZE | WS_MAXIMIZE))) Relayout(record, normal);
    if (FindWindow(window, false) == nullptr) return FALSE;
    ShowWindow(window, static_cast<int>(placement->showCmd));
    return TRUE;
}

BOOL InvalidateRect(HWND window, const RECT*, BOOL erase) {
    // A null window marks every window in use for repainting.
    if (window == nullptr) {
        for (WindowRecord& record : GetDesktop().windows)
            if (record.used) {
                record.needsPaint = true;
                record.eraseBackground = record.eraseBackground || erase;
            }
        return TRUE;
    }
    WindowRecord* record = FindWindow(window);
    if (record == nullptr) return FALSE;
    record->needsPaint = true;
    // An erase request sticks until BeginPaint: a later call with `erase` FALSE does not withdraw
    // it. The rectangle is ignored, so the whole client area counts as invalid.
    record->eraseBackground = record->eraseBackground || erase;
    return TRUE;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    WindowRecord* record = FindWindow(window);
    if (record == nullptr || paint == nullptr) return nullptr;
    const HDC deviceContext =
        reinterpret_cast<HDC>(kDeviceContextTag | static_cast<uintptr_t>(IndexOf(record)));
    // Read and cleared before WM_ERASEBKGND is sent, so an InvalidateRect made by that handler
    // stays pending for the next paint.
    const bool erase = record->eraseBackground;
    record->needsPaint = false;
    record->eraseBackground = false;
    *paint = {};
    paint->hdc = deviceContext;
    GetClientRect(window, &paint->rcPaint);
    // fErase tells the caller to erase the background itself: it is TRUE when the handler answered
    // 0, and stays FALSE when no erase was pending.
    if (erase)
        paint->fErase = SendMessageA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(deviceContext), 0) == 0;
    return deviceContext;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    return FindWindow(window) != nullptr && paint != nullptr ? TRUE : FALSE;
}

int FillRect(HDC deviceContext, const RECT* rect, HBRUSH) {
    if (deviceContext == nullptr || rect == nullptr) return 0;
    // Nothing is painted; the count reaches tests through GetDesktopState.
    ++GetDesktop().fillRectCalls;
    return 1;
}

HMONITOR MonitorFromWindow(HWND window, DWORD flags) {
    const WindowRecord* record = FindWindow(window, false);
    // An unknown window counts as an empty rectangle at the origin. It overlaps no monitor, so
    // `flags` settles the result, and the nearest search measures from (0, 0).
    const RECT rect = record != nullptr ? record->rect : RECT{0, 0, 0, 0};
    const int index = MonitorIndexFor(rect, flags);
    return index >= 0 ? MonitorHandle(index) : nullptr;
}

BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info) {
    const uintptr_t index = reinterpret_cast<uintptr_t>(monitor);
    const Desktop& desktop = GetDesktop();
    if (index < 1 || index > static_cast<uintptr_t>(desktop.monitorCount) || info == nullptr ||
        info->cbSize < sizeof(MONITORINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->rcMonitor = desktop.monitors[index - 1];
    info->rcWork = desktop.workAreas[index - 1];
    info->dwFlags = index == 1 ? MONITORINFOF_PRIMARY : 0;
    // `cbSize` tells which structure the caller passed. The device name is written only when the
    // larger one fits, and it uses the 1-based number that EnumDisplaySettingsA parses back.
    if (info->cbSize >= sizeof(MONITORINFOEXA)) {
        auto* extended = static_cast<MONITORINFOEXA*>(info);
        std::snprintf(extended->szDevice, sizeof extended->szDevice, "\\\\.\\DISPLAY%u",
                      static_cast<unsigned>(index));
    }
    return TRUE;
}

BOOL EnumDisplayMonitors(HDC deviceContext, const RECT* clip, MONITORENUMPROC callback, LPARAM userValue) {
    if (deviceContext != nullptr || callback == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const Desktop& desktop = GetDesktop();
    // A copy: the callback may change the monitors (tests do).
    RECT monitors[detail::kMaxMonitors];
    const int count = desktop.monitorCount;
    std::copy(desktop.monitors, desktop.monitors + count, monitors);
    for (int i = 0; i < count; ++i) {
        RECT shown = monitors[i];
        if (clip != nullptr) {
            // The callback receives the part of the monitor inside the clip rectangle, still in
            // desktop coordinates; monitors wholly outside it are skipped.
            shown = {std::max(shown.left, clip->left), std::max(shown.top, clip->top),
                     std::min(shown.right, clip->right), std::min(shown.bottom, clip->bottom)};
            if (MonitorRectEmpty(shown)) continue;
        }
        if (!callback(MonitorHandle(i), nullptr, &shown, userValue)) break;
    }
    return TRUE;
}

BOOL EnumDisplaySettingsA(const char* deviceName, DWORD modeNumber, DEVMODEA* mode) {
    const Desktop& desktop = GetDesktop();
    int index = 0;
    if (deviceName != nullptr) {
        constexpr char kPrefix[] = "\\\\.\\DISPLAY";
        constexpr size_t kPrefixLength = sizeof kPrefix - 1;
        char* end = nullptr;
        // "\\\\.\\DISPLAY2" parses to 2 and selects index 1. Without the prefix `end` stays null,
        // trailing text leaves *end nonzero, and a missing number parses as 0; the test below
        // rejects all three.
        const long number = std::strncmp(deviceName, kPrefix, kPrefixLength) == 0
                                ? std::strtol(deviceName + kPrefixLength, &end, 10)
                                : 0;
        if (end == nullptr || *end != '\0' || number < 1 || number > desktop.monitorCount) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        index = static_cast<int>(number - 1);
    }
    if (mode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const HeadlessMonitor& setup = desktop.monitorSetup[index];
    LONG width = 0, height = 0;
    // The current size comes from the monitor's rectangle, so it need not appear in the mode list.
    if (modeNumber == ENUM_CURRENT_SETTINGS) {
        width = Width(desktop.monitors[index]);
        height = Height(desktop.monitors[index]);
    } else if (modeNumber < static_cast<DWORD>(setup.modeCount)) {
        width = setup.modes[modeNumber].width;
        height = setup.modes[modeNumber].height;
    } else {
        // Marks the end of the list for a caller counting `modeNumber` up from 0, so no last error
        // is set.
        return FALSE;
    }
    std::snprintf(mode->dmDeviceName, sizeof mode->dmDeviceName, "\\\\.\\DISPLAY%d", index + 1);
    mode->dmSize = static_cast<WORD>(sizeof(DEVMODEA));
    mode->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    mode->dmBitsPerPel = 32;
    mode->dmPelsWidth = static_cast<DWORD>(width);
    mode->dmPelsHeight = static_cast<DWORD>(height);
    mode->dmDisplayFrequency = 60;
    return TRUE;
}

void SetMonitors(const RECT* rects, int count) {
    Desktop& desktop = GetDesktop();
    if (rects == nullptr || count <= 0) {
        StoreDefaultMonitor(desktop);
        return;
    }
    // Monitors beyond the table's capacity are left out without an error.
    desktop.monitorCount = std::min(count, detail::kMaxMonitors);
    for (int i = 0; i < desktop.monitorCount; ++i) {
        HeadlessMonitor monitor = {};
        monitor.rect = rects[i];
        // The monitor's own size becomes its single mode. The work area stays zeroed, which
        // StoreMonitor turns into the full rectangle.
        monitor.modeCount = 1;
        monitor.modes[0] = {Width(rects[i]), Height(rects[i])};
        StoreMonitor(desktop, i, monitor);
    }
}

void SetHeadlessMonitors(const HeadlessMonitor* monitors, int count) {
    Desktop& desktop = GetDesktop();
    if (monitors == nullptr || count <= 0) {
        StoreDefaultMonitor(desktop);
        return;
    }
    desktop.monitorCount = std::min(count, detail::kMaxMonitors);
    for (int i = 0; i < desktop.monitorCount; ++i) StoreMonitor(desktop, i, monitors[i]);
}

DesktopState GetDesktopState() {
    const Desktop& desktop = GetDesktop();
    DesktopState state = {};
    state.cursorShowCount = desktop.cursorShowCount;
    state.cursorClipped = desktop.clipped;
    state.executionState = desktop.executionState;
    state.dpiAware = desktop.dpiAware;
    state.capture = desktop.capture;
    state.mouseTracking = desktop.tracking;
    state.defWindowProcCalls = desktop.defWindowProcCalls;
    state.lastDefWindowProcMessage = desktop.lastDefWindowProcMessage;
    state.fillRectCalls = desktop.fillRectCalls;
    state.translatedMessages = desktop.translatedMessages;
    state.postedMessages = detail::PostedCount();
    state.quitPosted = detail::QuitPending(&state.quitCode);
    return state;
}

void ResetDesktop() {
    Desktop& desktop = GetDesktop();
    {
        std::lock_guard lock(detail::QueueLock());
        // Slots are freed without WM_DESTROY and without wiping their generations, so handles from
        // before the reset do not match windows created after it. Registered classes and the
        // monitor setup are kept.
        for (WindowRecord& record : desktop.windows) record.used = false;
    }
    detail::ResetQueue();
    for (detail::HotKeyRecord& hotKey : desktop.hotKeys) hotKey = {};
    desktop.active = desktop.capture = desktop.tracking = nullptr;
    desktop.cursorShowCount = 0;
    desktop.clipped = false;
    desktop.clip = {};
    // Centred on the first monitor as currently set up, which need not be the default one.
    desktop.cursor = {(desktop.monitors[0].left + desktop.monitors[0].right) / 2,
                      (desktop.monitors[0].top + desktop.monitors[0].bottom) / 2};
    desktop.executionState = 0;
    desktop.dpiAware = false;
    desktop.defWindowProcCalls = 0;
    desktop.lastDefWindowProcMessage = 0;
    desktop.fillRectCalls = 0;
    desktop.translatedMessages = 0;
}

} // namespace win32
