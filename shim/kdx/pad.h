// The console platform's pad library as the engine calls it (kdxPad*): four users (1-4), their
// handles, reads of up to 64 samples of 120 bytes, vibration, light bar and controller type.
// On this host there is no library: kdxPadInit fails unless the device side installs one (tests
// and tools), which then queues samples per user and keeps what the engine sent. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kdx {

constexpr size_t kPadSampleSize = 120;
constexpr int32_t kPadUsers = 4;
constexpr int32_t kPadErrorNotInitialised = -0x7F6DFFFF;
constexpr int32_t kPadErrorInvalidHandle = -0x7F6DFFFE;
constexpr int32_t kPadErrorInvalidArgument = -0x7F6DFFFD;
constexpr int32_t kPadErrorNoLibrary = -0x7F6DFFFC;
/// The top bit of a sample's button word: the system has taken the pad away.
constexpr uint32_t kPadButtonIntercepted = 0x80000000u;

/// One sample as the library delivers it (the fields the engine reads; the rest is zero).
struct PadData {
    uint32_t buttons;     // 0
    uint8_t leftX, leftY; // 4-5, 128 at rest
    uint8_t rightX, rightY;
    uint8_t l2, r2; // 8-9
    uint8_t reserved0[42];
    uint8_t touchCount; // 52
    uint8_t reserved1[7];
    struct {
        uint16_t x, y; // touch-pad pixels
        uint8_t id;
        uint8_t reserved[3];
    } touches[2];      // 60
    uint8_t connected; // 76
    uint8_t reserved2[43];
};
static_assert(sizeof(PadData) == kPadSampleSize && offsetof(PadData, touchCount) == 52 &&
              offsetof(PadData, touches) == 60 && offsetof(PadData, connected) == 76);

int32_t kdxPadInit();
/// A handle (>= 0) for users 1-4, or a negative error.
int32_t kdxPadOpen(int32_t userId, int32_t type, int32_t index);
int32_t kdxPadSetVibrationMode(int32_t handle, int32_t mode);
int32_t kdxPadSetParticularMode(bool mode);
/// Up to `count` queued samples into `buffer` (120 bytes apart); their number or a negative error.
int32_t kdxPadRead(int32_t handle, void* buffer, int32_t count);
int32_t kdxPadSetVibration(int32_t handle, const uint8_t* block);
int32_t kdxPadSetLightBar(int32_t handle, const uint8_t* block);
int32_t kdxPadResetLightBar(int32_t handle);
int32_t kdxPadGetControllerType(int32_t handle, int32_t* type);

// The device side.

/// A library is present (or absent again): users disconnected, queues empty.
void PadDevice_Install(bool present);
/// Queues a sample for the user (1-4); the oldest goes when 256 wait.
void PadDevice_Push(int32_t userId, const PadData& sample);
void PadDevice_SetControllerType(int32_t userId, int32_t type);
/// What the engine last sent to the user: the two vibration bytes, the four light-bar bytes and
/// how often the light bar was reset. False for a user outside 1-4.
struct PadDeviceOutput {
    uint8_t vibration[2];
    uint8_t lightBar[4];
    int32_t lightBarResets;
    int32_t vibrationMode;
};
bool PadDevice_GetOutput(int32_t userId, PadDeviceOutput* out);
/// The sample of a pad at rest, connected.
PadData PadDevice_RestingSample();

} // namespace kdx
