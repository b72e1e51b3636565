#include "shim/win32/window.h"

#include <mutex>

namespace win32 {
namespace {

constexpr int kMaxWindows = 64;

struct Window {
    bool live;
    LONG width;
    LONG height;
};

struct WindowTable {
    std::mutex lock;
    Window windows[kMaxWindows];
};

WindowTable& Table() {
    static WindowTable table;
    return table;
}

// Handles are slot + 1 so that no window is null; the table never moves.
Window* Find(WindowTable& table, HWND window) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(window);
    if (value == 0 || value > kMaxWindows) return nullptr;
    Window& entry = table.windows[value - 1];
    return entry.live ? &entry : nullptr;
}

LONG NotNegative(LONG value) {
    return value < 0 ? 0 : value;
}

} // namespace

HWND CreateHeadlessWindow(LONG width, LONG height) {
    WindowTable& table = Table();
    std::lock_guard guard(table.lock);
    for (int i = 0; i < kMaxWindows; ++i) {
        Window& entry = table.windows[i];
        if (entry.live) continue;
        entry = {true, NotNegative(width), NotNegative(height)};
        return reinterpret_cast<HWND>(static_cast<uintptr_t>(i + 1));
    }
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

BOOL SetHeadlessClientSize(HWND window, LONG width, LONG height) {
    WindowTable& table = Table();
    std::lock_guard guard(table.lock);
    Window* entry = Find(table, window);
    if (entry == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    entry->width = NotNegative(width);
    entry->height = NotNegative(height);
    return TRUE;
}

BOOL IsWindow(HWND window) {
    WindowTable& table = Table();
    std::lock_guard guard(table.lock);
    return Find(table, window) != nullptr ? TRUE : FALSE;
}

BOOL GetClientRect(HWND window, RECT* rectangle) {
    WindowTable& table = Table();
    std::lock_guard guard(table.lock);
    Window* entry = Find(table, window);
    if (entry == nullptr || rectangle == nullptr) {
        SetLastError(entry == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *rectangle = {0, 0, entry->width, entry->height};
    return TRUE;
}

BOOL DestroyWindow(HWND window) {
    WindowTable& table = Table();
    std::lock_guard guard(table.lock);
    Window* entry = Find(table, window);
    if (entry == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    entry->live = false;
    return TRUE;
}

} // namespace win32
