// The message queue, dispatch, the default window procedure and hot keys.
#include "shim/win32/detail/desktop.h"
#include "shim/win32/window.h"

#include <atomic>
#include <ctime>

namespace win32 {
namespace {

using detail::Desktop;
using detail::FindWindow;
using detail::GetDesktop;
using detail::WindowRecord;

// Posted messages, oldest at `head`; guarded by the queue lock.
constinit MSG g_posted[kPostedMessageLimit] = {};
constinit size_t g_head = 0;
constinit size_t g_count = 0;

// The quit message is a mark on the queue, not a posted entry, so that posting it takes no lock.
constinit std::atomic<int> g_quitCode{0};
constinit std::atomic<bool> g_quitPosted{false};

bool InRange(UINT message, UINT filterMin, UINT filterMax) {
    return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
}

DWORD MessageTime() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<DWORD>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

/// Takes the first posted message that passes the filter; removes it when asked.
bool TakePosted(MSG* out, HWND window, UINT filterMin, UINT filterMax, bool remove) {
    std::lock_guard lock(detail::QueueLock());
    for (size_t i = 0; i < g_count; ++i) {
        const MSG& candidate = g_posted[(g_head + i) % kPostedMessageLimit];
        if (window != nullptr && candidate.hwnd != window) continue;
        if (!InRange(candidate.message, filterMin, filterMax)) continue;
        *out = candidate;
        if (!remove) return true;
        if (i == 0) {
            g_head = (g_head + 1) % kPostedMessageLimit;
        } else {
            for (size_t j = i; j + 1 < g_count; ++j)
                g_posted[(g_head + j) % kPostedMessageLimit] =
                    g_posted[(g_head + j + 1) % kPostedMessageLimit];
        }
        --g_count;
        return true;
    }
    return false;
}

/// The first visible window waiting for paint that passes the filter.
HWND PaintPending(HWND window, UINT filterMin, UINT filterMax) {
    if (!InRange(WM_PAINT, filterMin, filterMax)) return nullptr;
    const Desktop& desktop = GetDesktop();
    for (int i = 0; i < detail::kMaxWindows; ++i) {
        const WindowRecord& record = desktop.windows[i];
        if (!record.used || !record.needsPaint || !(record.style & WS_VISIBLE)) continue;
        const HWND handle = detail::HandleOf(i, record.generation);
        if (window == nullptr || window == handle) return handle;
    }
    return nullptr;
}

WNDPROC ProcedureOf(const WindowRecord& record) {
    return GetDesktop().classes[record.classIndex].data.lpfnWndProc;
}

} // namespace

namespace detail {

void ResetQueue() {
    {
        std::lock_guard lock(QueueLock());
        g_head = 0;
        g_count = 0;
    }
    g_quitPosted.store(false);
    g_quitCode.store(0);
}

size_t PostedCount() {
    std::lock_guard lock(QueueLock());
    return g_count;
}

bool QuitPending(int* code) {
    const bool pending = g_quitPosted.load(std::memory_order_acquire);
    if (code != nullptr) *code = pending ? g_quitCode.load(std::memory_order_relaxed) : 0;
    return pending;
}

} // namespace detail

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard lock(detail::QueueLock());
    if (window != nullptr && FindWindow(window) == nullptr) return FALSE;
    if (g_count == kPostedMessageLimit) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    MSG& slot = g_posted[(g_head + g_count) % kPostedMessageLimit];
    slot = {};
    slot.hwnd = window;
    slot.message = message;
    slot.wParam = wParam;
    slot.lParam = lParam;
    ++g_count;
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    g_quitCode.store(exitCode, std::memory_order_relaxed);
    g_quitPosted.store(true, std::memory_order_release);
}

BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
    if (message == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const bool removing = (remove & PM_REMOVE) != 0;
    Desktop& desktop = GetDesktop();
    MSG found = {};
    bool have = TakePosted(&found, window, filterMin, filterMax, removing);
    // The system's events become posted messages only when the program asks for more.
    if (!have && detail::PumpBackend()) have = TakePosted(&found, window, filterMin, filterMax, removing);
    if (!have && detail::QuitPending(nullptr)) {
        found.message = WM_QUIT;
        found.wParam = static_cast<WPARAM>(g_quitCode.load(std::memory_order_relaxed));
        if (removing) g_quitPosted.store(false, std::memory_order_release);
        have = true;
    }
    if (!have) {
        const HWND painting = PaintPending(window, filterMin, filterMax);
        if (painting == nullptr) return FALSE;
        found.hwnd = painting;
        found.message = WM_PAINT;
    }
    if (removing && found.message == WM_MOUSELEAVE && found.hwnd == desktop.tracking)
        desktop.tracking = nullptr;
    found.time = MessageTime();
    found.pt = desktop.cursor;
    *message = found;
    return TRUE;
}

BOOL TranslateMessage(const MSG* message) {
    if (message == nullptr) return FALSE;
    switch (message->message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
        ++GetDesktop().translatedMessages;
        return TRUE;
    default:
        return FALSE;
    }
}

LRESULT DispatchMessageA(const MSG* message) {
    if (message == nullptr || message->hwnd == nullptr) return 0;
    const WindowRecord* record = FindWindow(message->hwnd);
    if (record == nullptr) return 0;
    return ProcedureOf(*record)(message->hwnd, message->message, message->wParam, message->lParam);
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const WindowRecord* record = FindWindow(window);
    if (record == nullptr) return 0;
    return ProcedureOf(*record)(window, message, wParam, lParam);
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Desktop& desktop = GetDesktop();
    ++desktop.defWindowProcCalls;
    desktop.lastDefWindowProcMessage = message;
    const WindowRecord* record = FindWindow(window);
    if (record == nullptr) return 0;
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint = {};
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND: {
        RECT client = {};
        GetClientRect(window, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client,
                 desktop.classes[record->classIndex].data.hbrBackground);
        return 1;
    }
    default:
        (void)lParam;
        return 0;
    }
}

BOOL RegisterHotKey(HWND window, int id, UINT modifiers, UINT virtualKey) {
    if (window != nullptr && FindWindow(window) == nullptr) return FALSE;
    Desktop& desktop = GetDesktop();
    detail::HotKeyRecord* free = nullptr;
    for (detail::HotKeyRecord& hotKey : desktop.hotKeys) {
        if (!hotKey.used) {
            if (free == nullptr) free = &hotKey;
            continue;
        }
        // One window may not use an id twice, and a key combination belongs to one registration.
        if ((hotKey.window == window && hotKey.id == id) ||
            (hotKey.modifiers == modifiers && hotKey.virtualKey == virtualKey)) {
            SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
            return FALSE;
        }
    }
    if (free == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    *free = {true, window, id, modifiers, virtualKey};
    return TRUE;
}

BOOL UnregisterHotKey(HWND window, int id) {
    for (detail::HotKeyRecord& hotKey : GetDesktop().hotKeys)
        if (hotKey.used && hotKey.window == window && hotKey.id == id) {
            hotKey = {};
            return TRUE;
        }
    SetLastError(ERROR_HOTKEY_NOT_REGISTERED);
    return FALSE;
}

BOOL GetHotKey(HWND window, int id, UINT* modifiers, UINT* virtualKey) {
    for (const detail::HotKeyRecord& hotKey : GetDesktop().hotKeys)
        if (hotKey.used && hotKey.window == window && hotKey.id == id) {
            if (modifiers != nullptr) *modifiers = hotKey.modifiers;
            if (virtualKey != nullptr) *virtualKey = hotKey.virtualKey;
            return TRUE;
        }
    return FALSE;
}

} // namespace win32
