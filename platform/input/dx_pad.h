// The XInput back end: controllers at pad indices 0-3 (the XInput users). Once a frame Update
// polls the connected slots and probes one disconnected slot a second, turning each new packet
// into a PadSample; the rumble goes to XInput's two motors; the store's input interface says
// which controller model stands behind an index (glyphs and dead zones).
#pragma once

#include "platform/input/hw_pad.h"

/// The probe timer's counter (ticks) and its ticks per second.
using DxPadCounter = int64_t (*)();

class DxPad final : public HwPad {
public:
    /// The engine's performance counter by default; tests give their own.
    explicit DxPad(DxPadCounter counter = nullptr, uint64_t ticksPerSecond = 0);

    bool Init() override;
    PadConnectionState GetConnectionState(int32_t index) override;
    bool Update() override;
    PadConnectionState ReadState(PadSample* out, int32_t index) override;
    void SetVibration(int32_t index, float first, float second) override;
    bool IsConnected(int32_t index) override;
    bool IsTouchActive(int32_t index) override;
    bool IsMiravelPad(int32_t index) override;
    bool IsGeneric() override;
    bool HadInput() override;
};

/// XInput button mask -> PadSample bit.
struct XInputButtonMapping {
    uint16_t mask;
    uint32_t sampleBit;
};
extern const XInputButtonMapping kXInputButtonMap[14];
