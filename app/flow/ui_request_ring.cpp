/*
 * Keeps the one global request ring and moves entries through it. The Post functions turn away
 * what the UI already shows, build an eight-word entry and push it at writeIndex;
 * UiRequestQueue_DrainOne takes the entry at readIndex and passes it to the UI. readIndex tells
 * the states apart: kUiRequestEmpty means empty, while two equal indexes mean full. Access goes
 * through UiRing, which prepares the ring on first use.
 */
#include "app/flow/ui_request_ring.h"

#include "app/flow/game_flow_neighbours.h"
#include "core/system/debug_output.h"
#include "ui/ui_messages.h"

#include <cstring>

namespace {

constinit UiRequestQueue g_uiRing{};
constinit bool g_uiRingReady = false;

// A zero-initialised ring has no entries pointer, and its equal indexes would read as full, so the
// first access resets it. UiRequestQueue_Reset works on g_uiRing directly; going through here
// would recurse.
UiRequestQueue& UiRing() {
    if (!g_uiRingReady) UiRequestQueue_Reset();
    return g_uiRing;
}

bool UiRingPush(const UiRequestEntry& entry) {
    UiRequestQueue& q = UiRing();
    // Equal indexes can only mean full, since an empty ring has kUiRequestEmpty as its readIndex.
    // Four pushes into an empty ring move writeIndex 0, 1, 2, 3, 0 with readIndex at 0, so the
    // fifth is dropped.
    if (q.writeIndex == q.readIndex) {
        tb::DebugPrintf("UI request ring: full, request (%d, %d, %d) dropped\n", entry.words[0], entry.words[1],
                        entry.words[2]);
        return false;
    }
    q.entries[q.writeIndex] = entry;
    // The first entry gives the reader its start. This has to happen before writeIndex moves on.
    if (q.readIndex == kUiRequestEmpty) q.readIndex = q.writeIndex;
    // The mask wraps correctly because the capacity is a power of two: (3 + 1) & 3 is 0.
    q.writeIndex = static_cast<uint16_t>((q.writeIndex + 1) & (q.capacity - 1));
    return true;
}

} // namespace

UiRequestQueue& UiRequestQueue_Get() {
    return UiRing();
}

void UiRequestQueue_Reset() {
    g_uiRing = UiRequestQueue{};
    g_uiRing.entries = g_uiRing.storage;
    g_uiRing.capacity = kUiRequestCapacity;
    g_uiRing.readIndex = kUiRequestEmpty;
    g_uiRing.writeIndex = 0;
    g_uiRingReady = true;
}

void UiRequestQueue_Clear() {
    UiRequestQueue& q = UiRing();
    q.readIndex = kUiRequestEmpty;
    q.writeIndex = 0;
}

bool UiRequestQueue_IsEmpty() {
    return UiRing().readIndex == kUiRequestEmpty;
}

bool UiRequestQueue_PostMessage(int32_t messageId, float seconds, int32_t argument) {
    // Id 0 skips this test and is queued regardless. The comparison is with what is on screen, not
    // with what is waiting, so the same id can sit in the ring twice.
    if (messageId != 0 &&
        (messageId == FlowNeighbour_UiShownMessage(0) || messageId == FlowNeighbour_UiShownMessage(1)))
        return false;
    UiRequestEntry entry{};
    entry.words[0] = messageId;
    entry.words[1] = -1;
    entry.words[2] = -1;
    entry.words[3] = argument;
    // The float's bits travel unchanged in an integer word; UiRequestQueue_DrainOne copies them
    // back the same way.
    std::memcpy(&entry.words[7], &seconds, sizeof seconds);
    return UiRingPush(entry);
}

bool UiRequestQueue_PostMenu(int32_t menuId, int32_t argument) {
    if (menuId == FlowNeighbour_UiCurrentMenu()) return false;
    UiRequestEntry entry{};
    entry.words[0] = -1;
    entry.words[1] = menuId;
    entry.words[2] = -1;
    entry.words[3] = argument;
    return UiRingPush(entry);
}

bool UiRequestQueue_PostEx(int32_t specialId, int32_t a, int32_t b, int32_t c, int32_t d) {
    if (specialId == FlowNeighbour_UiCurrentSpecial()) return false;
    UiRequestEntry entry{};
    entry.words[0] = -1;
    entry.words[1] = -1;
    entry.words[2] = specialId;
    entry.words[3] = a;
    entry.words[4] = b;
    entry.words[5] = c;
    entry.words[6] = d;
    return UiRingPush(entry);
}

bool UiRequestQueue_Take(UiRequestEntry* out) {
    UiRequestQueue& q = UiRing();
    if (q.readIndex == kUiRequestEmpty) return false;
    *out = q.entries[q.readIndex];
    q.readIndex = static_cast<uint16_t>((q.readIndex + 1) & (q.capacity - 1));
    // When the reader catches up with the writer the ring is empty, but equal indexes would say
    // full, so both return to the empty state. With one entry at 0 and writeIndex 1, taking it
    // makes both 1 and leads here.
    if (q.readIndex == q.writeIndex) UiRequestQueue_Clear();
    return true;
}

void UiRequestQueue_DrainOne() {
    UiRequestEntry entry;
    if (!UiRequestQueue_Take(&entry)) return;
    if (entry.words[0] >= 0) {
        float seconds = 0.0f;
        std::memcpy(&seconds, &entry.words[7], sizeof seconds);
        FlowNeighbour_Note(eFlowCall::kUiShowMessage, entry.words[0]);
        UI_ShowMessage(entry.words[0], seconds, entry.words[3]);
    } else if (entry.words[1] >= 0) {
        FlowNeighbour_Note(eFlowCall::kUiOpenMenu, entry.words[1]);
        UI_ShowMenu(entry.words[1], entry.words[3]);
    }
}

size_t UiRequestQueue_SaveImage(void* destination) {
    std::memcpy(destination, &UiRing(), kUiRequestImageSize);
    return kUiRequestImageSize;
}

bool UiRequestQueue_RestoreImage(const void* source, size_t size) {
    // The image is checked in a local copy, so bad indexes never reach the live ring.
    UiRequestQueue image;
    bool valid = size >= kUiRequestImageSize;
    if (valid) {
        std::memcpy(&image, source, kUiRequestImageSize);
        // The indexes must describe the 4-entry ring, or the drain would read past it.
        const bool empty = image.readIndex == kUiRequestEmpty && image.writeIndex == 0;
        const bool inRange = image.readIndex < kUiRequestCapacity && image.writeIndex < kUiRequestCapacity;
        valid = image.capacity == kUiRequestCapacity && (empty || inRange);
    }
    UiRequestQueue& q = UiRing();
    if (valid) std::memcpy(&q, &image, kUiRequestImageSize);
    // The saved pointer is an address from the process that wrote the image, so it is aimed at
    // this ring's own storage. This and the clearing of the pause reasons also happen when the
    // image is refused.
    q.entries = q.storage;
    q.capacity = kUiRequestCapacity;
    std::memset(q.pauseReasons, 0, sizeof q.pauseReasons);
    q.pauseAny = 0;
    if (!valid) {
        tb::DebugPrintf("UI request ring: saved image refused (size %zu), ring emptied\n", size);
        UiRequestQueue_Clear();
    }
    return valid;
}
