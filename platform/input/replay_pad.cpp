/*
 * Plays scripted pad states through a shared device that one lock guards. Setters on any thread
 * change the device, Update copies it into the pad's own slots once a frame, and the reading
 * methods look only at those slots, without the lock. A state set after Update is therefore seen
 * at the next one. Vibration runs the other way, straight from the pad to the device.
 */
#include "platform/input/replay_pad.h"

#include <mutex>

namespace {

struct ReplayDevicePad {
    bool connected;
    // Compared only for being different, so setting an identical sample again still counts as a
    // new one.
    uint64_t packet; // advances with every state set
    PadSample sample;
    float first;
    float second;
};

std::mutex g_replayDeviceLock;
ReplayDevicePad g_replayDevice[kReplayPadCount] = {};

struct ReplayPadSlot {
    PadSample sample;
    uint64_t packet;
    PadConnectionState state;
};

struct ReplayPadData {
    ReplayPadSlot slots[kReplayPadCount];
    bool hadInput;
};

bool ReplayPadInRange(int32_t index) {
    return index >= 0 && index < kReplayPadCount;
}

/// Buttons, sticks or a touch: triggers alone are not input.
bool ReplaySampleHasInput(const PadSample& sample) {
    return sample.buttons != 0 || sample.touchActive != 0 || sample.leftX != 0.0f || sample.leftY != 0.0f ||
           sample.rightX != 0.0f || sample.rightY != 0.0f;
}

} // namespace

void ReplayPadDevice_SetSample(int32_t index, const PadSample& sample) {
    if (!ReplayPadInRange(index)) return;
    std::lock_guard<std::mutex> lock(g_replayDeviceLock);
    ReplayDevicePad& pad = g_replayDevice[index];
    pad.connected = true;
    ++pad.packet;
    // Nothing is queued: of two samples set between two updates only the second is seen.
    pad.sample = sample;
}

void ReplayPadDevice_Disconnect(int32_t index) {
    if (!ReplayPadInRange(index)) return;
    std::lock_guard<std::mutex> lock(g_replayDeviceLock);
    // The sample and motors stay stored; only a new SetSample connects the pad again.
    g_replayDevice[index].connected = false;
}

void ReplayPadDevice_Reset() {
    std::lock_guard<std::mutex> lock(g_replayDeviceLock);
    for (ReplayDevicePad& pad : g_replayDevice) pad = {};
}

bool ReplayPadDevice_GetVibration(int32_t index, float* first, float* second) {
    if (!ReplayPadInRange(index)) return false;
    std::lock_guard<std::mutex> lock(g_replayDeviceLock);
    *first = g_replayDevice[index].first;
    *second = g_replayDevice[index].second;
    return true;
}

ReplayPad::ReplayPad() : HwPad(sizeof(ReplayPadData)) {}

bool ReplayPad::Init() {
    return Data() != nullptr;
}

PadConnectionState ReplayPad::GetConnectionState(int32_t index) {
    return ReplayPadInRange(index) ? static_cast<ReplayPadData*>(Data())->slots[index].state
                                   : kPadDisconnected;
}

bool ReplayPad::Update() {
    auto* data = static_cast<ReplayPadData*>(Data());
    // Only samples taken in this update can set it, so a button held without a new state is not
    // input.
    data->hadInput = false;
    std::lock_guard<std::mutex> lock(g_replayDeviceLock);
    for (int32_t index = 0; index < kReplayPadCount; ++index) {
        const ReplayDevicePad& device = g_replayDevice[index];
        ReplayPadSlot& slot = data->slots[index];
        if (!device.connected) {
            slot.state = kPadDisconnected;
            // Cleared because IsTouchActive reads the sample without looking at the state.
            slot.sample = {};
        } else if (slot.state == kPadDisconnected || device.packet != slot.packet) {
            slot.state = kPadConnected;
            slot.packet = device.packet;
            slot.sample = device.sample;
            if (ReplaySampleHasInput(slot.sample)) data->hadInput = true;
        } else {
            // The slot keeps its last sample, so an idle pad still reads its held buttons.
            slot.state = kPadIdle;
        }
    }
    return true;
}

PadConnectionState ReplayPad::ReadState(PadSample* out, int32_t index) {
    if (!ReplayPadInRange(index)) return kPadDisconnected;
    const ReplayPadSlot& slot = static_cast<ReplayPadData*>(Data())->slots[index];
    // A disconnected pad leaves the caller's sample untouched.
    if (slot.state != kPadDisconnected) *out = slot.sample;
    return slot.state;
}

void ReplayPad::SetVibration(int32_t index, float first, float second) {
    if (!ReplayPadInRange(index)) return;
    std::lock_guard<std::mutex> lock(g_replayDeviceLock);
    g_replayDevice[index].first = first;
    g_replayDevice[index].second = second;
}

bool ReplayPad::IsConnected(int32_t index) {
    return GetConnectionState(index) != kPadDisconnected;
}

bool ReplayPad::IsTouchActive(int32_t index) {
    return ReplayPadInRange(index) &&
           static_cast<ReplayPadData*>(Data())->slots[index].sample.touchActive != 0;
}

bool ReplayPad::IsGeneric() {
    return true;
}

bool ReplayPad::HadInput() {
    return static_cast<ReplayPadData*>(Data())->hadInput;
}
