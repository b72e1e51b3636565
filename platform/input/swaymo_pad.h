// The motion-controller back end: one pad (index 0) whose buttons, sticks and tracked pose are the
// network link's latest pad record (platform/netlink/net_link.h), copied once a frame. It is the
// only back end that fills the sample's tracking fields. Made in the XInput back end's place only
// when the motion-controller service is configured; its destruction closes the link.
#pragma once

#include "platform/input/hw_pad.h"

class SwaymoPad final : public HwPad {
public:
    /// The record copy starts as 0xFF bytes: no magic, a status other than 0.
    SwaymoPad();
    ~SwaymoPad() override;

    bool Init() override;
    PadConnectionState GetConnectionState(int32_t index) override;
    /// Copies the link's pad record; whether it holds one.
    bool Update() override;
    PadConnectionState ReadState(PadSample* out, int32_t index) override;
    void SetVibration(int32_t index, float first, float second) override;
    bool IsConnected(int32_t index) override;
};

/// The sample a pad record gives (index 0's ReadState on a record); state 0 without pad data.
PadConnectionState SwaymoPad_ReadRecord(const uint8_t* record, PadSample* out);
