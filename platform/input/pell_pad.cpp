/*
 * Reads controller samples in batches through the kdx pad library and hands the game one state per
 * frame without losing quick button presses. Each update drops the samples used last frame,
 * converts the new ones into a per-slot queue and then marks the longest prefix in which no button
 * changes twice. State reads answer from the end of that prefix, so they repeat the same result
 * until the next update. Slots must be opened by Init first; a slot with a negative handle counts
 * as absent throughout.
 */
#include "platform/input/pell_pad.h"

#include "core/system/debug_output.h"
#include "platform/crash/crash_context.h"
#include "shim/kdx/pad.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tb {
namespace {

constexpr float kPellByteScale = 0.003921569f; // 1/255
constexpr float kPellTouchWidth = 1920.0f;
constexpr float kPellTouchHeight = 943.0f;
constexpr int32_t kPellMiravelType = 2;
// Both ends belong to the rest band: a stick byte of 112 or 144 is at rest, 111 or 145 counts as
// input.
constexpr int32_t kPellRestLow = 112;
constexpr int32_t kPellRestHigh = 144;

struct PellPadData {
    PellPadSlot slots[kPellPadCount];
    int32_t padCount;
    float touchWidth;
    float touchHeight;
    uint8_t inputSeen;
};

struct PellButton {
    uint32_t platform;
    uint32_t sample;
};
// Platform bits without an entry are dropped. For example, 0x4400 becomes the bottom face button
// plus L1.
constexpr PellButton kPellButtons[] = {{0x1, kPadBitShare},
                                       {0x2, kPadBitL3},
                                       {0x4, kPadBitR3},
                                       {0x8, kPadBitOptions},
                                       {0x10, kPadBitDpadUp},
                                       {0x20, kPadBitDpadRight},
                                       {0x40, kPadBitDpadDown},
                                       {0x80, kPadBitDpadLeft},
                                       {0x100, kPadBitL2},
                                       {0x200, kPadBitR2},
                                       {0x400, kPadBitL1},
                                       {0x800, kPadBitR1},
                                       {0x1000, kPadBitFaceTop},
                                       {0x2000, kPadBitFaceRight},
                                       {0x4000, kPadBitFaceBottom},
                                       {0x8000, kPadBitFaceLeft},
                                       {0x100000, kPadBitTouchClick}};

PellPadData* PellData(void* data) {
    return static_cast<PellPadData*>(data);
}

/// The slot of an open pad; null out of range or not open.
PellPadSlot* OpenSlot(void* data, int32_t index) {
    PellPadData* pad = PellData(data);
    if (index < 0 || index >= pad->padCount || index >= kPellPadCount) return nullptr;
    PellPadSlot* slot = &pad->slots[index];
    return slot->handle >= 0 ? slot : nullptr;
}

// The handle has to be set to -1 because the zero left by clearing would pass as an open pad. User
// ids start at 1, so slot 0 belongs to user 1.
void ResetSlots(PellPadData* pad) {
    for (int32_t i = 0; i < kPellPadCount; ++i) {
        pad->slots[i] = {};
        pad->slots[i].userId = i + 1;
        pad->slots[i].handle = -1;
    }
}

// Connections and disconnections go to the debug output and to the crash log's trail.
void LogPadEvent(bool connected, int32_t handle, int32_t userId) {
    char line[96];
    if (connected)
        std::snprintf(line, sizeof line, "A pad with handle %d has connected or reconnected to user_id %d",
                      handle, userId);
    else
        std::snprintf(line, sizeof line, "A pad with handle %d has disconnected from user_id %d", handle,
                      userId);
    DebugPrintf("%s\n", line);
    CrashLog_Printf("%s", line);
}

// Copies the bytes because a sample inside the byte buffer need not be aligned for a 32-bit read.
// The button word comes first in a sample.
uint32_t ReadWord(const uint8_t* sample) {
    uint32_t word;
    std::memcpy(&word, sample, 4);
    return word;
}

} // namespace

PellPad::PellPad() : HwPad(sizeof(PellPadData)) {
    if (Data() != nullptr) ResetSlots(PellData(Data()));
}

// Fails only when the library itself does not start. Pads that do not open keep their negative
// handle and are skipped later, so the result is true even with no pad present.
bool PellPad::Init() {
    PellPadData* pad = PellData(Data());
    if (kdx::kdxPadInit() < 0) return false;
    pad->padCount = kPellPadCount;
    pad->touchWidth = kPellTouchWidth;
    pad->touchHeight = kPellTouchHeight;
    for (PellPadSlot& slot : pad->slots) {
        slot.handle = kdx::kdxPadOpen(slot.userId, 0, 0);
        if (slot.handle < 0) continue; // absent
        kdx::kdxPadSetVibrationMode(slot.handle, 2);
        kdx::kdxPadSetParticularMode(true);
    }
    return true;
}

PadConnectionState PellPad::GetConnectionState(int32_t index) {
    const PellPadSlot* slot = OpenSlot(Data(), index);
    return slot != nullptr ? static_cast<PadConnectionState>(slot->connectionState) : kPadDisconnected;
}

// The result tells whether a pad is connected, not whether it was used; input goes to inputSeen,
// which HadInput returns.
bool PellPad::Update() {
    PellPadData* pad = PellData(Data());
    bool input = false;
    bool anyConnected = false;
    static thread_local uint8_t buffer[kPellPadReadBatch * kdx::kPadSampleSize];
    for (int32_t i = 0; i < pad->padCount && i < kPellPadCount; ++i) {
        PellPadSlot& slot = pad->slots[i];
        if (slot.handle < 0) continue;
        // Cleared first so that a failed read reports zero samples and not last frame's count.
        slot.readCount = 0;
        // Only the samples the library reports are read, so the buffer needs no clearing.
        const int32_t read = kdx::kdxPadRead(slot.handle, buffer, kPellPadReadBatch);
        if (read < 0) continue;
        // The library's count is held to the buffer it was given.
        const int32_t count = std::min(read, kPellPadReadBatch);
        for (int32_t s = 0; s < count; ++s) {
            const uint8_t* sample = buffer + kdx::kPadSampleSize * static_cast<size_t>(s);
            if (ReadWord(sample) != 0) input = true;
            for (int32_t axis = 4; axis < 8; ++axis)
                if (sample[axis] < kPellRestLow || sample[axis] > kPellRestHigh) input = true;
        }
        // Needed even when count is 0: it retires last frame's prefix and lets samples left in the
        // queue move up.
        ProcessSamples(&slot, buffer, count, pad->touchWidth, pad->touchHeight);
        if (slot.connectionState != kPadDisconnected) anyConnected = true;
    }
    pad->inputSeen = input ? 1 : 0;
    return anyConnected;
}

void PellPad::ProcessSamples(PellPadSlot* slot, const uint8_t* samples, int32_t count, float touchWidth,
                             float touchHeight) {
    count = std::clamp(count, 0, kPellPadReadBatch);
    // The prefix is retired here and not when it is read, so several reads in one frame see the
    // same state.
    const int32_t consumed = std::clamp(slot->consumableCount, 0, slot->queuedCount);
    std::memmove(slot->queue, slot->queue + consumed,
                 sizeof(PadSample) * static_cast<size_t>(slot->queuedCount - consumed));
    slot->queuedCount -= consumed;
    slot->consumableCount = 0;
    slot->readCount = count;
    // Makes room by dropping the oldest entries: with space for 10, 8 queued and 4 new, the first
    // 2 go. This relies on a read batch being no longer than the queue; otherwise drop could
    // exceed queuedCount and the size to move would turn negative.
    if (slot->queuedCount + count > kPellPadQueueLength) {
        const int32_t drop = slot->queuedCount + count - kPellPadQueueLength;
        std::memmove(slot->queue, slot->queue + drop,
                     sizeof(PadSample) * static_cast<size_t>(slot->queuedCount - drop));
        slot->queuedCount -= drop;
    }
    for (int32_t s = 0; s < count; ++s) {
        const uint8_t* sample = samples + kdx::kPadSampleSize * static_cast<size_t>(s);
        if (sample[offsetof(kdx::PadData, connected)] != 0) {
            if (slot->connectionState == kPadDisconnected) LogPadEvent(true, slot->handle, slot->userId);
            slot->connectionState = kPadConnected;
            // An intercepted sample is not queued but still counts as a connection, so coming back
            // from it logs no reconnect. The last sample of the batch decides the state that
            // remains.
            if (ReadWord(sample) & kdx::kPadButtonIntercepted) {
                slot->connectionState = kPadIntercepted;
                continue;
            }
            if (slot->queuedCount < kPellPadQueueLength)
                slot->queue[slot->queuedCount++] = ConvertSample(sample, touchWidth, touchHeight);
        } else {
            if (slot->connectionState != kPadDisconnected) LogPadEvent(false, slot->handle, slot->userId);
            slot->connectionState = kPadDisconnected;
        }
    }
    RecountConsumable(slot);
}

PadSample PellPad::ConvertSample(const uint8_t* sample, float touchWidth, float touchHeight) {
    kdx::PadData data;
    std::memcpy(&data, sample, sizeof data);
    PadSample out = {};
    for (const PellButton& button : kPellButtons)
        if (data.buttons & button.platform) out.buttons |= button.sample;
    // The entries must follow the order of the pressure indices. The values derive from the button
    // bits, so they are either 0 or 1.
    static constexpr uint32_t kPressureBits[kPressureCount] = {
        kPadBitDpadRight, kPadBitDpadLeft,   kPadBitDpadUp,   kPadBitDpadDown, kPadBitFaceTop,
        kPadBitFaceRight, kPadBitFaceBottom, kPadBitFaceLeft, kPadBitL1,       kPadBitR1};
    for (int32_t i = 0; i < kPressureCount; ++i)
        out.pressures[i] = (out.buttons & kPressureBits[i]) != 0 ? 1.0f : 0.0f;
    out.l2 = static_cast<float>(data.l2) * kPellByteScale;
    out.r2 = static_cast<float>(data.r2) * kPellByteScale;
    // The library's y already grows downwards.
    out.leftX = static_cast<float>(data.leftX) * kPellByteScale * 2.0f - 1.0f;
    // A byte b maps to b / 255 * 2 - 1: 0 gives -1, 255 gives about 1, and 128 gives about 0.004,
    // not exactly 0.
    out.leftY = static_cast<float>(data.leftY) * kPellByteScale * 2.0f - 1.0f;
    out.rightX = static_cast<float>(data.rightX) * kPellByteScale * 2.0f - 1.0f;
    out.rightY = static_cast<float>(data.rightY) * kPellByteScale * 2.0f - 1.0f;
    // The last reported point wins; touch 1 stays at rest. Two points fit in a sample.
    const int32_t touches = std::min<int32_t>(data.touchCount, 2);
    // An x of 1440 on the 1920 wide pad gives 0.5. Without a touch the point stays at 0, which is
    // also the centre, so touchActive is what tells the two apart.
    for (int32_t t = 0; t < touches; ++t) {
        out.touch0X = static_cast<float>(data.touches[t].x) / touchWidth * 2.0f - 1.0f;
        out.touch0Y = static_cast<float>(data.touches[t].y) / touchHeight * 2.0f - 1.0f;
    }
    out.touchActive = touches > 0 ? 1 : 0;
    return out;
}

// Finds how many queued samples can be merged into one frame. Starting from buttons 0 with 0x1,
// 0x3, 0x2 queued, the first changes bit 0x1 and the second bit 0x2; the third would change 0x1
// again, so the count is 2 and the buttons are 0x3. The next frame starts from 0x3 and sees the
// release of 0x1.
void PellPad::RecountConsumable(PellPadSlot* slot) {
    uint32_t current = slot->currentButtons;
    uint32_t changed = 0;
    int32_t count = 0;
    for (; count < slot->queuedCount; ++count) {
        const uint32_t difference = slot->queue[count].buttons ^ current;
        // A button may change once in the prefix; its second change waits for the next frame.
        if (difference & changed) break;
        current = slot->queue[count].buttons;
        changed |= difference;
    }
    slot->consumableCount = count;
    // This becomes the base for the next recount, so a second call before the prefix is dropped
    // would compare the same samples with the wrong buttons.
    slot->currentButtons = current;
}

// A negative sampleNumber asks for the merged state of the frame; any other value picks a raw
// queue entry, which may lie beyond the consumable prefix.
PadConnectionState PellPad::ReadStateAt(PadSample* out, int32_t index, int32_t sampleNumber) {
    const PellPadSlot* slot = OpenSlot(Data(), index);
    if (slot == nullptr) return kPadDisconnected;
    const auto state = static_cast<PadConnectionState>(slot->connectionState);
    if (sampleNumber >= 0) {
        // Only entries the queue holds.
        if (sampleNumber >= slot->queuedCount) return kPadDisconnected;
        *out = slot->queue[sampleNumber];
        return state;
    }
    // The sample is left untouched here, so the caller must have initialised it.
    if (slot->consumableCount == 0) return state != kPadDisconnected ? kPadIdle : kPadDisconnected;
    *out = slot->queue[slot->consumableCount - 1];
    out->buttons = slot->currentButtons;
    return state;
}

PadConnectionState PellPad::ReadState(PadSample* out, int32_t index) {
    return ReadStateAt(out, index, -1);
}

void PellPad::SetVibration(int32_t index, float first, float second) {
    const PellPadSlot* slot = OpenSlot(Data(), index);
    if (slot == nullptr) return;
    uint8_t block[2] = {0, 0};
    if (first > 0.0f || second > 0.0f) {
        // The arguments swap places in the block. They are on a 0 to 255 scale and lose their
        // fraction: 0.5 becomes 0 and 300 becomes 255. The clamp is required because converting an
        // out-of-range float to a byte is undefined.
        block[0] = static_cast<uint8_t>(std::clamp(second, 0.0f, 255.0f));
        block[1] = static_cast<uint8_t>(std::clamp(first, 0.0f, 255.0f));
    }
    kdx::kdxPadSetVibration(slot->handle, block);
}

void PellPad::SetLightBar(int32_t index, uint8_t red, uint8_t green, uint8_t blue) {
    const PellPadSlot* slot = OpenSlot(Data(), index);
    if (slot == nullptr) return;
    const uint8_t block[4] = {red, green, blue, 0};
    kdx::kdxPadSetLightBar(slot->handle, block);
}

void PellPad::ResetLightBar(int32_t index) {
    if (const PellPadSlot* slot = OpenSlot(Data(), index)) kdx::kdxPadResetLightBar(slot->handle);
}

// An intercepted pad answers false here although Update counts it as connected.
bool PellPad::IsConnected(int32_t index) {
    return GetConnectionState(index) == kPadConnected;
}

bool PellPad::IsTouchActiveAt(int32_t index, int32_t sampleNumber) {
    const PellPadSlot* slot = OpenSlot(Data(), index);
    return slot != nullptr && sampleNumber >= 0 && sampleNumber < kPellPadReadBatch &&
           sampleNumber < slot->queuedCount && slot->queue[sampleNumber].touchActive != 0;
}

bool PellPad::IsTouchActive(int32_t index) {
    const PellPadSlot* slot = OpenSlot(Data(), index);
    return slot != nullptr && slot->consumableCount > 0 &&
           slot->queue[slot->consumableCount - 1].touchActive != 0;
}

int32_t PellPad::GetStateCount(int32_t index) {
    const PellPadSlot* slot = OpenSlot(Data(), index);
    return slot != nullptr ? slot->consumableCount : 0;
}

// Counts the samples of the latest read, including intercepted ones that were not queued, so it
// can differ from GetStateCount.
int32_t PellPad::GetReadCount(int32_t index) {
    const PellPadSlot* slot = OpenSlot(Data(), index);
    return slot != nullptr ? slot->readCount : 0;
}

// Can also be negative for a valid index whose pad did not open.
int32_t PellPad::GetHandle(int32_t index) {
    const PellPadData* pad = PellData(Data());
    if (index < 0 || index >= pad->padCount || index >= kPellPadCount) return -1;
    return pad->slots[index].handle;
}

bool PellPad::IsMiravelPad(int32_t index) {
    const PellPadSlot* slot = OpenSlot(Data(), index);
    int32_t type = 0;
    return slot != nullptr && kdx::kdxPadGetControllerType(slot->handle, &type) >= 0 &&
           type == kPellMiravelType;
}

// Covers the pads read in the latest Update together, so it has to be asked after Update, as
// PadReadJob does.
bool PellPad::HadInput() {
    return PellData(Data())->inputSeen != 0;
}

} // namespace tb
