/*
 * Gives pad back ends their private data block and the default answers for features a device may
 * lack. The constructor allocates and clears the block, back ends reach it through Data(), and the
 * destructor returns it to the allocator it came from. DescribeState builds a debug text from the
 * virtual GetHandle and GetConnectionState, so it reflects the back end's overrides.
 */
#include "platform/input/hw_pad.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

HwPad::HwPad(uint32_t bytes) {
    // Rounds up to a multiple of 16, as aligned_alloc expects: 20 becomes 32, and 0 becomes 16.
    const uint32_t size = bytes == 0 ? 16 : (bytes + 15u) & ~15u;
    HeapZone* heap = Mem_GetCurrentHeap();
    data_ = heap != nullptr ? Mem_HeapAlloc(heap, size, 16) : nullptr;
    if (data_ == nullptr) data_ = std::aligned_alloc(16, size);
    // Back ends rely on the zeroes as their start state; 0 is kPadDisconnected, for one.
    if (data_ != nullptr) std::memset(data_, 0, size);
}

HwPad::~HwPad() {
    if (data_ == nullptr) return;
    // The owner is found from the address, because the heap current now may not be the one used at
    // construction.
    if (HeapZone* heap = Mem_FindHeap(data_))
        Mem_HeapFree(heap, data_);
    else
        std::free(data_);
}

PadConnectionState HwPad::ReadStateAt(PadSample* out, int32_t index, int32_t) {
    return ReadState(out, index);
}

void HwPad::SetLightBar(int32_t, uint8_t, uint8_t, uint8_t) {}
void HwPad::ResetLightBar(int32_t) {}
bool HwPad::IsTouchActiveAt(int32_t, int32_t) {
    return false;
}
bool HwPad::IsTouchActive(int32_t) {
    return false;
}
int32_t HwPad::GetStateCount(int32_t) {
    return 1;
}
int32_t HwPad::GetReadCount(int32_t) {
    return 1;
}
// A back end that does not override this is described as "no handle", whatever its connection
// state.
int32_t HwPad::GetHandle(int32_t) {
    return -1;
}
void HwPad::Refresh() {}
bool HwPad::IsKeyboardAndMouse() {
    return false;
}
bool HwPad::IsMouseActive() {
    return false;
}
bool HwPad::IsMiravelPad(int32_t) {
    return false;
}
bool HwPad::IsGeneric() {
    return false;
}
bool HwPad::HadInput() {
    return false;
}

int32_t HwPad::DescribeState(char* text, int32_t length, int32_t index) {
    if (text == nullptr || length <= 0) return 0;
    std::memset(text, 0, static_cast<size_t>(length));
    const int32_t handle = GetHandle(index);
    int written;
    // Compared unsigned because the constant has its top bit set and would be negative as an
    // int32_t.
    if (static_cast<uint32_t>(handle) == kPadFakeHandle) {
        written = std::snprintf(text, static_cast<size_t>(length), "fake handle");
    } else if (handle == -1) {
        written = std::snprintf(text, static_cast<size_t>(length), "no handle");
    } else {
        const size_t room = static_cast<size_t>(length);
        switch (GetConnectionState(index)) {
        case kPadDisconnected:
            written = std::snprintf(text, room, "%d disconnected", handle);
            break;
        case kPadConnected:
            written = std::snprintf(text, room, "%d connected", handle);
            break;
        case kPadIdle:
            written = std::snprintf(text, room, "%d is idle", handle);
            break;
        case kPadIntercepted:
            written = std::snprintf(text, room, "%d was intercepted", handle);
            break;
        default:
            written = std::snprintf(text, room, "%d is corrupt", handle);
            break;
        }
    }
    // Bounded: what fitted, not what the whole text would have taken.
    if (written < 0) return 0;
    // snprintf returns the untruncated length: "no handle" needs 9 characters, so with a length of
    // 8 this returns 7.
    return written < length ? written : length - 1;
}
