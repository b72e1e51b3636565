// The platform pad library's back end: pads 0-3 (the library's users 1-4), with a light bar,
// touch-pad coordinates, platform handles and a queue of every sample the library delivered. Each
// frame the players are handed the prefix of the queue in which no button changes twice, so a
// press and release within one frame read on two consecutive frames.
#pragma once

#include "platform/input/hw_pad.h"

namespace tb {

constexpr int32_t kPellPadQueueLength = 128;
constexpr int32_t kPellPadReadBatch = 64;
constexpr int32_t kPellPadCount = 4;

struct PellPadSlot {
    PadSample queue[kPellPadQueueLength]; // oldest first
    int32_t consumableCount;              // the prefix handed out this frame
    int32_t readCount;                    // samples the library delivered this frame
    int32_t connectionState;              // 0, 1 or 3
    int32_t handle;                       // -1 (or the library's error) when not open
    int32_t userId;                       // 1-4
    uint32_t currentButtons;              // of the last consumed sample
    int32_t queuedCount;
};

class PellPad final : public HwPad {
public:
    PellPad();

    bool Init() override;
    PadConnectionState GetConnectionState(int32_t index) override;
    bool Update() override;
    PadConnectionState ReadStateAt(PadSample* out, int32_t index, int32_t sampleNumber) override;
    PadConnectionState ReadState(PadSample* out, int32_t index) override;
    void SetVibration(int32_t index, float first, float second) override;
    void SetLightBar(int32_t index, uint8_t red, uint8_t green, uint8_t blue) override;
    void ResetLightBar(int32_t index) override;
    bool IsConnected(int32_t index) override;
    bool IsTouchActiveAt(int32_t index, int32_t sampleNumber) override;
    bool IsTouchActive(int32_t index) override;
    int32_t GetStateCount(int32_t index) override;
    int32_t GetReadCount(int32_t index) override;
    int32_t GetHandle(int32_t index) override;
    bool IsMiravelPad(int32_t index) override;
    bool HadInput() override;

    /// One pad's frame: drops what was consumed, queues the new samples (120 bytes apart), tracks
    /// the connection and recounts the consumable prefix.
    static void ProcessSamples(PellPadSlot* slot, const uint8_t* samples, int32_t count, float touchWidth,
                               float touchHeight);
    static PadSample ConvertSample(const uint8_t* sample, float touchWidth, float touchHeight);
    static void RecountConsumable(PellPadSlot* slot);
};

} // namespace tb
