// XInput as the engine calls it: the state and the vibration of users 0 to 3, with XInput's
// records and result codes. The device side (tests, input replays) connects a user and sets
// what it holds; the packet number advances only when that state changes. Any thread.
//
//   xinput::Device_SetGamepad(0, gamepad);            // connects user 0
//   xinput::XINPUT_STATE state;
//   if (xinput::XInputGetState(0, &state) == xinput::ERROR_SUCCESS) ...
#pragma once

#include <cstdint>

namespace xinput {

using DWORD = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using SHORT = int16_t;

struct XINPUT_GAMEPAD {
    WORD wButtons;
    BYTE bLeftTrigger;
    BYTE bRightTrigger;
    SHORT sThumbLX;
    SHORT sThumbLY;
    SHORT sThumbRX;
    SHORT sThumbRY;
};
static_assert(sizeof(XINPUT_GAMEPAD) == 12);

struct XINPUT_STATE {
    DWORD dwPacketNumber;
    XINPUT_GAMEPAD Gamepad;
};
static_assert(sizeof(XINPUT_STATE) == 16);

struct XINPUT_VIBRATION {
    WORD wLeftMotorSpeed;
    WORD wRightMotorSpeed;
};

constexpr DWORD XUSER_MAX_COUNT = 4;
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_BAD_ARGUMENTS = 160;
constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;

constexpr WORD XINPUT_GAMEPAD_DPAD_UP = 0x0001;
constexpr WORD XINPUT_GAMEPAD_DPAD_DOWN = 0x0002;
constexpr WORD XINPUT_GAMEPAD_DPAD_LEFT = 0x0004;
constexpr WORD XINPUT_GAMEPAD_DPAD_RIGHT = 0x0008;
constexpr WORD XINPUT_GAMEPAD_START = 0x0010;
constexpr WORD XINPUT_GAMEPAD_BACK = 0x0020;
constexpr WORD XINPUT_GAMEPAD_LEFT_THUMB = 0x0040;
constexpr WORD XINPUT_GAMEPAD_RIGHT_THUMB = 0x0080;
constexpr WORD XINPUT_GAMEPAD_LEFT_SHOULDER = 0x0100;
constexpr WORD XINPUT_GAMEPAD_RIGHT_SHOULDER = 0x0200;
constexpr WORD XINPUT_GAMEPAD_A = 0x1000;
constexpr WORD XINPUT_GAMEPAD_B = 0x2000;
constexpr WORD XINPUT_GAMEPAD_X = 0x4000;
constexpr WORD XINPUT_GAMEPAD_Y = 0x8000;

/// ERROR_SUCCESS with the user's state; ERROR_DEVICE_NOT_CONNECTED for a user with no pad;
/// ERROR_BAD_ARGUMENTS for a user past 3 or a null state (nothing written).
DWORD XInputGetState(DWORD user, XINPUT_STATE* state);
/// Sets both motors (0-65535) of a connected user; the same errors as XInputGetState.
DWORD XInputSetState(DWORD user, XINPUT_VIBRATION* vibration);

// The device side.

/// Connects the user and gives it this state; the packet number advances when the state
/// differs from the one it held (or the pad was out). Users past 3: nothing.
void Device_SetGamepad(DWORD user, const XINPUT_GAMEPAD& gamepad);
void Device_Disconnect(DWORD user);
/// Every user disconnected, motors at rest, counts cleared.
void Device_Reset();
/// The motors last set on the user; false for a user past 3.
bool Device_GetVibration(DWORD user, XINPUT_VIBRATION* out);
/// XInputGetState calls made for the user since the last reset (0 past 3).
uint32_t Device_GetStateCalls(DWORD user);

} // namespace xinput
