// A pad back end whose device is a script: input replays (`--replay` pad lines) and tests set
// what each of four pads holds now, and the back end reads it once a frame as a controller
// reads its device: a new state is a new sample, an unchanged one leaves the pad idle. It is a
// generic controller (the larger dead zones). The device side may be written from any thread.
#pragma once

#include "platform/input/hw_pad.h"

constexpr int32_t kReplayPadCount = 4;

/// What pad `index` (0-3) holds from now on; connects it. Out of range: nothing.
void ReplayPadDevice_SetSample(int32_t index, const PadSample& sample);
void ReplayPadDevice_Disconnect(int32_t index);
/// Every pad disconnected, motors at rest.
void ReplayPadDevice_Reset();
/// The motors last set on pad `index`; false out of range.
bool ReplayPadDevice_GetVibration(int32_t index, float* first, float* second);

class ReplayPad final : public HwPad {
public:
    ReplayPad();

    bool Init() override;
    PadConnectionState GetConnectionState(int32_t index) override;
    bool Update() override;
    PadConnectionState ReadState(PadSample* out, int32_t index) override;
    void SetVibration(int32_t index, float first, float second) override;
    bool IsConnected(int32_t index) override;
    bool IsTouchActive(int32_t index) override;
    bool IsGeneric() override;
    bool HadInput() override;
};
