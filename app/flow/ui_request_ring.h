// The UI request ring: on-screen messages, menus and special requests that level scripts, the UI
// and save games ask for, four at most, drained one a frame by the frame's UI step so that what
// arrives while the UI is busy waits its turn. Its 152-byte image (the pause manager's four UI
// pause reasons included) is stored in save games byte for byte. Main thread.
//
//   UiRequestQueue_PostMessage(42, 3.0f, 0);
//   UiRequestQueue_DrainOne(); // the frame's UI step
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t kUiRequestCapacity = 4;
constexpr uint16_t kUiRequestEmpty = 0xffff;
constexpr size_t kUiRequestImageSize = 152;

/// Eight words; the first two tell the kind (message: word 0 >= 0; menu: word 0 = -1, word 1
/// >= 0; special: words 0 and 1 = -1).
struct UiRequestEntry {
    int32_t words[8];
};
static_assert(sizeof(UiRequestEntry) == 32);

struct UiRequestQueue {
    UiRequestEntry storage[kUiRequestCapacity];
    UiRequestEntry* entries;
    uint16_t capacity;
    uint16_t readIndex;  // the oldest entry; kUiRequestEmpty when empty
    uint16_t writeIndex; // where the next entry goes; 0 when empty
    uint16_t unused;
    uint8_t pauseReasons[4]; // the pause manager's UI pause reasons
    uint8_t pauseAny;
    uint8_t padding[3];
};
static_assert(sizeof(UiRequestQueue) == kUiRequestImageSize);
static_assert(offsetof(UiRequestQueue, entries) == 128 && offsetof(UiRequestQueue, capacity) == 136 &&
              offsetof(UiRequestQueue, readIndex) == 138 && offsetof(UiRequestQueue, writeIndex) == 140 &&
              offsetof(UiRequestQueue, pauseReasons) == 144 && offsetof(UiRequestQueue, pauseAny) == 148);

UiRequestQueue& UiRequestQueue_Get();
/// The initial state: empty, capacity 4, no pause reason.
void UiRequestQueue_Reset();
/// Empty (the game flow's reset); the pause reasons stay.
void UiRequestQueue_Clear();
bool UiRequestQueue_IsEmpty();

/// Dropped when the id is non-zero and one of the two messages the UI shows; false when dropped
/// or the ring is full (logged).
bool UiRequestQueue_PostMessage(int32_t messageId, float seconds, int32_t argument);
/// Dropped when the menu is the UI's current one.
bool UiRequestQueue_PostMenu(int32_t menuId, int32_t argument);
/// Dropped when the special id is the UI's current one.
bool UiRequestQueue_PostEx(int32_t specialId, int32_t a, int32_t b, int32_t c, int32_t d);

/// Takes the oldest entry into `out`; false when the ring is empty.
bool UiRequestQueue_Take(UiRequestEntry* out);
/// The frame's UI step (UiRequestRing_TakeOne): one entry, UI_ShowMessage (message) or
/// UI_ShowMenu (menu); a special entry is dropped.
void UiRequestQueue_DrainOne();

/// Copies the block to `destination` (kUiRequestImageSize bytes); its size.
size_t UiRequestQueue_SaveImage(void* destination);
/// The block from a saved image, its pointer re-aimed and the pause reasons cleared. An image
/// whose capacity or indexes do not describe the 4-entry ring leaves the ring empty (logged);
/// false then.
bool UiRequestQueue_RestoreImage(const void* source, size_t size);
