/*
 * Decodes a pad record from the network link into a sample. Update copies the record into the
 * pad's block, and ReadState reads that copy at fixed byte offsets, so Update has to run first for
 * fresh values. Only index 0 exists.
 */
#include "platform/input/swaymo_pad.h"

#include "platform/netlink/net_link.h"

#include <cstring>

namespace {

constexpr float kSwaymoByteScale = 0.003921569f; // 1/255

struct SwaymoBit {
    uint8_t from;
    uint32_t to;
};
// Each table maps all eight bits of one record byte to pad buttons.
constexpr SwaymoBit kSwaymoButtonsA[] = {{5, kPadBitDpadRight}, {7, kPadBitDpadLeft}, {4, kPadBitDpadUp},
                                         {6, kPadBitDpadDown},  {0, kPadBitOptions},  {3, kPadBitShare},
                                         {2, kPadBitR3},        {1, kPadBitL3}};
constexpr SwaymoBit kSwaymoButtonsB[] = {{5, kPadBitFaceRight},  {7, kPadBitFaceLeft}, {4, kPadBitFaceTop},
                                         {6, kPadBitFaceBottom}, {0, kPadBitL2},       {3, kPadBitR1},
                                         {2, kPadBitL1},         {1, kPadBitR2}};

template <class T> T SwaymoRead(const uint8_t* record, size_t offset) {
    T value;
    // Copied bytewise, so the offset need not be aligned for T.
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

void SwaymoApply(const SwaymoBit (&bits)[8], uint8_t byte, PadSample* out) {
    for (const SwaymoBit& bit : bits) {
        // Clear bits are removed as well, so old buttons in the caller's sample don't linger; bits
        // outside the two tables stay as they were.
        if (byte & (1u << bit.from))
            out->buttons |= bit.to;
        else
            out->buttons &= ~bit.to;
    }
}

float SwaymoStick(uint16_t value) {
    // Maps 0 to -1 and 255 to about 1; 128 gives about 0.004, so the middle is not exactly zero.
    // Larger values are not clamped.
    return static_cast<float>(value) * kSwaymoByteScale * 2.0f - 1.0f;
}

} // namespace

PadConnectionState SwaymoPad_ReadRecord(const uint8_t* record, PadSample* out) {
    const int32_t status = SwaymoRead<int32_t>(record, 40);
    // Tracked only with the pose that goes with it: a status of 0 counts as tracked, and its pose
    // is taken too rather than leaving a zero quaternion as the last valid pose.
    out->trackingValid = status == 0 ? 1 : ((record[248] >> 4) & 1);
    std::memcpy(out->orientation, record + 152, sizeof out->orientation);
    std::memcpy(out->position, record + 104, sizeof out->position);
    // By now the pose is already written, while buttons, sticks and triggers keep the caller's
    // values.
    if ((SwaymoRead<int32_t>(record, 1048) & 1) == 0) return kPadDisconnected;
    SwaymoApply(kSwaymoButtonsA, record[1084], out);
    SwaymoApply(kSwaymoButtonsB, record[1086], out);
    out->rightX = SwaymoStick(SwaymoRead<uint16_t>(record, 1088));
    out->rightY = SwaymoStick(SwaymoRead<uint16_t>(record, 1090));
    out->leftX = SwaymoStick(SwaymoRead<uint16_t>(record, 1092));
    out->leftY = SwaymoStick(SwaymoRead<uint16_t>(record, 1094));
    out->l2 = static_cast<float>(SwaymoRead<uint16_t>(record, 1116)) * kSwaymoByteScale;
    out->r2 = static_cast<float>(SwaymoRead<uint16_t>(record, 1118)) * kSwaymoByteScale;
    return kPadConnected;
}

SwaymoPad::SwaymoPad() : HwPad(kNetLinkPadRecordSize) {
    if (Data() != nullptr) std::memset(Data(), 0xFF, kNetLinkPadRecordSize);
}

SwaymoPad::~SwaymoPad() {
    NetLink_Disconnect();
}

bool SwaymoPad::Init() {
    return true;
}

PadConnectionState SwaymoPad::GetConnectionState(int32_t index) {
    // Fixed by index: whether the record itself says connected shows only in ReadState's result.
    return index == 0 ? kPadConnected : kPadDisconnected;
}

bool SwaymoPad::Update() {
    auto* record = static_cast<uint8_t*>(Data());
    NetLink_CopyPadRecord(record);
    // Tested on the copy just made, which stays in the block whatever the result.
    return NetLink_HasMagic(record);
}

PadConnectionState SwaymoPad::ReadState(PadSample* out, int32_t index) {
    if (index != 0) return kPadDisconnected;
    return SwaymoPad_ReadRecord(static_cast<const uint8_t*>(Data()), out);
}

void SwaymoPad::SetVibration(int32_t, float, float) {}

bool SwaymoPad::IsConnected(int32_t index) {
    return index == 0;
}
