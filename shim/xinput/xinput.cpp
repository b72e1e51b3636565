#include "shim/xinput/xinput.h"

#include <mutex>

namespace xinput {
namespace {

struct Device {
    bool connected;
    XINPUT_STATE state;
    XINPUT_VIBRATION vibration;
    uint32_t getStateCalls;
};

constinit std::mutex g_devicesLock;
constinit Device g_devices[XUSER_MAX_COUNT] = {};

bool SameGamepad(const XINPUT_GAMEPAD& a, const XINPUT_GAMEPAD& b) {
    return a.wButtons == b.wButtons && a.bLeftTrigger == b.bLeftTrigger &&
           a.bRightTrigger == b.bRightTrigger && a.sThumbLX == b.sThumbLX && a.sThumbLY == b.sThumbLY &&
           a.sThumbRX == b.sThumbRX && a.sThumbRY == b.sThumbRY;
}

} // namespace

DWORD XInputGetState(DWORD user, XINPUT_STATE* state) {
    if (user >= XUSER_MAX_COUNT || state == nullptr) return ERROR_BAD_ARGUMENTS;
    std::lock_guard lock(g_devicesLock);
    Device& device = g_devices[user];
    ++device.getStateCalls;
    if (!device.connected) return ERROR_DEVICE_NOT_CONNECTED;
    *state = device.state;
    return ERROR_SUCCESS;
}

DWORD XInputSetState(DWORD user, XINPUT_VIBRATION* vibration) {
    if (user >= XUSER_MAX_COUNT || vibration == nullptr) return ERROR_BAD_ARGUMENTS;
    std::lock_guard lock(g_devicesLock);
    Device& device = g_devices[user];
    if (!device.connected) return ERROR_DEVICE_NOT_CONNECTED;
    device.vibration = *vibration;
    return ERROR_SUCCESS;
}

void Device_SetGamepad(DWORD user, const XINPUT_GAMEPAD& gamepad) {
    if (user >= XUSER_MAX_COUNT) return;
    std::lock_guard lock(g_devicesLock);
    Device& device = g_devices[user];
    if (!device.connected || !SameGamepad(device.state.Gamepad, gamepad)) ++device.state.dwPacketNumber;
    device.connected = true;
    device.state.Gamepad = gamepad;
}

void Device_Disconnect(DWORD user) {
    if (user >= XUSER_MAX_COUNT) return;
    std::lock_guard lock(g_devicesLock);
    g_devices[user].connected = false;
    g_devices[user].vibration = {};
}

void Device_Reset() {
    std::lock_guard lock(g_devicesLock);
    for (Device& device : g_devices) device = {};
}

bool Device_GetVibration(DWORD user, XINPUT_VIBRATION* out) {
    if (user >= XUSER_MAX_COUNT || out == nullptr) return false;
    std::lock_guard lock(g_devicesLock);
    *out = g_devices[user].vibration;
    return true;
}

uint32_t Device_GetStateCalls(DWORD user) {
    if (user >= XUSER_MAX_COUNT) return 0;
    std::lock_guard lock(g_devicesLock);
    return g_devices[user].getStateCalls;
}

} // namespace xinput
