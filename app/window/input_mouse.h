// The mouse from the window's mouse messages: the window procedure queues small events (at most
// 128 between two updates, under the lock "tb::api::MouseEvents"); once a frame Mouse_Update
// folds them into one state. The wheel accumulator is changed atomically and read once.
// Producer and consumer: main thread; the wheel may be read on any thread.
#pragma once

#include <cstdint>

constexpr int32_t kMouseEventCapacity = 128;

// Buttons of a mouse event (from the message's key-state flags).
constexpr uint32_t kMouseEventLeft = 1;
constexpr uint32_t kMouseEventMiddle = 2;
constexpr uint32_t kMouseEventRight = 4;

// Buttons of the mouse state.
constexpr uint8_t kMouseLeft = 1;
constexpr uint8_t kMouseRight = 2;
constexpr uint8_t kMouseMiddle = 4;

struct MouseEvent {
    int16_t x;
    int16_t y;
    uint32_t buttons;
    int16_t wheel;
    uint8_t leftWindow;
};

/// What Mouse_ReadState fills.
struct MouseStateRecord {
    int16_t x;
    int16_t y;
    uint8_t buttons;
    int32_t wheel;
    uint8_t zero;
    uint8_t leftWindow;
};

/// Client position from lParam, the three button bits from wParam (other bits of the event are
/// kept), the wheel from wParam's high half. Returns the left-button bit.
uint32_t MouseEvent_FromMessage(MouseEvent* event, uint64_t wParam, int64_t lParam);
/// Appends the event unless 128 are queued (then it is dropped).
void MouseEvents_Push(const MouseEvent& event);
/// Copies the queue and empties it; the count copied.
int32_t MouseEvents_Copy(MouseEvent out[kMouseEventCapacity]);
void MouseEvents_Clear();
int32_t MouseEvents_Count();

/// Takes the queued events: wheel summed into the accumulator; position, buttons and the
/// left-window flag from the last event. No events leave the state as it was. Always true.
bool Mouse_Update();
/// Fills the record and takes the accumulated wheel (it starts again at 0). Returns 1.
int32_t Mouse_ReadState(MouseStateRecord* out);
/// Zeroes position, buttons, wheel and the left-window flag.
void Mouse_ResetState();
void Mouse_SetPosition(int16_t x, int16_t y);
void Mouse_ClearWheel();
