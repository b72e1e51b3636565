/*
 * Collects mouse events in a locked queue and folds them once a frame into a single current state.
 * MouseEvent_FromMessage decodes a message, MouseEvents_Push queues it, Mouse_Update drains the
 * queue and Mouse_ReadState hands the result out. The wheel is a running sum that lasts until it
 * is read, while position and buttons just show the newest event.
 */
#include "app/window/input_mouse.h"

#include "core/threads/critical_section.h"

#include <atomic>
#include <cstring>

namespace {

constexpr uint64_t kMkLeft = 0x0001;
constexpr uint64_t kMkRight = 0x0002;
constexpr uint64_t kMkMiddle = 0x0010;

struct MouseEventQueue {
    sysCriticalSection lock;
    MouseEvent events[kMouseEventCapacity];
    int32_t count;
};

struct MouseState {
    int16_t x;
    int16_t y;
    uint8_t buttons;
    std::atomic<int32_t> wheel;
    uint8_t leftWindow;
};

constinit MouseEventQueue g_queue = {{{{0}, {0}, 0, kCriticalSectionSpin}, "tb::api::MouseEvents"}, {}, 0};
constinit MouseState g_state = {0, 0, 0, {0}, 0};

} // namespace

uint32_t MouseEvent_FromMessage(MouseEvent* event, uint64_t wParam, int64_t lParam) {
    // The cast to 16 bits keeps the sign: a low word of 0xFFFF is x = -1, a point left of the
    // client area.
    event->x = static_cast<int16_t>(lParam & 0xFFFF);
    event->y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
    uint32_t buttons = event->buttons & ~(kMouseEventLeft | kMouseEventMiddle | kMouseEventRight);
    if (wParam & kMkLeft) buttons |= kMouseEventLeft;
    if (wParam & kMkMiddle) buttons |= kMouseEventMiddle;
    if (wParam & kMkRight) buttons |= kMouseEventRight;
    event->buttons = buttons;
    // The wheel delta is signed too: a high word of 0xFF88 is -120, one notch back.
    event->wheel = static_cast<int16_t>((wParam >> 16) & 0xFFFF);
    return static_cast<uint32_t>(wParam & kMkLeft);
}

void MouseEvents_Push(const MouseEvent& event) {
    ScopedCriticalSection lock(&g_queue.lock);
    if (g_queue.count < kMouseEventCapacity) g_queue.events[g_queue.count++] = event;
}

int32_t MouseEvents_Copy(MouseEvent out[kMouseEventCapacity]) {
    ScopedCriticalSection lock(&g_queue.lock);
    const int32_t count = g_queue.count;
    if (count > 0 && count <= kMouseEventCapacity)
        std::memcpy(out, g_queue.events, sizeof(MouseEvent) * static_cast<size_t>(count));
    g_queue.count = 0;
    return count >= 0 && count <= kMouseEventCapacity ? count : 0;
}

void MouseEvents_Clear() {
    ScopedCriticalSection lock(&g_queue.lock);
    g_queue.count = 0;
}

int32_t MouseEvents_Count() {
    ScopedCriticalSection lock(&g_queue.lock);
    return g_queue.count;
}

bool Mouse_Update() {
    MouseEvent events[kMouseEventCapacity];
    // Works on a copy, so the lock is not held while the events are folded.
    const int32_t count = MouseEvents_Copy(events);
    if (count == 0) return true;
    int32_t wheel = 0;
    for (int32_t i = 0; i < count; ++i) wheel += events[i].wheel;
    g_state.wheel.fetch_add(wheel);
    const MouseEvent& last = events[count - 1];
    g_state.x = last.x;
    g_state.y = last.y;
    // The two bit layouts differ: right is 4 in an event and 2 in the state, middle is 2 in an
    // event and 4 in the state, so the bits are mapped one by one.
    g_state.buttons = static_cast<uint8_t>(((last.buttons & kMouseEventLeft) ? kMouseLeft : 0) |
                                           ((last.buttons & kMouseEventRight) ? kMouseRight : 0) |
                                           ((last.buttons & kMouseEventMiddle) ? kMouseMiddle : 0));
    g_state.leftWindow = last.leftWindow;
    return true;
}

int32_t Mouse_ReadState(MouseStateRecord* out) {
    out->x = g_state.x;
    out->y = g_state.y;
    out->buttons = g_state.buttons;
    // Reading and zeroing are one atomic step, so a delta added by Mouse_Update at the same time
    // is either returned here or kept for the next read.
    out->wheel = g_state.wheel.exchange(0);
    out->zero = 0;
    out->leftWindow = g_state.leftWindow;
    return 1;
}

void Mouse_ResetState() {
    // The queue is left alone: events still in it are folded in by the next Mouse_Update.
    g_state.x = 0;
    g_state.y = 0;
    g_state.buttons = 0;
    g_state.wheel.store(0);
    g_state.leftWindow = 0;
}

void Mouse_SetPosition(int16_t x, int16_t y) {
    g_state.x = x;
    g_state.y = y;
}

void Mouse_ClearWheel() {
    g_state.wheel.store(0);
}
