#include "shim/kdx/pad.h"

#include <cstring>
#include <mutex>

namespace kdx {
namespace {

constexpr int32_t kQueueCapacity = 256;
constexpr int32_t kHandleBase = 0x100;

struct PadDevice {
    PadData queue[kQueueCapacity];
    int32_t head;
    int32_t count;
    bool open;
    int32_t controllerType;
    PadDeviceOutput output;
};

struct PadLibrary {
    bool present;
    bool initialised;
    PadDevice users[kPadUsers];
};

constinit std::mutex g_padLibraryLock;
constinit PadLibrary g_padLibrary = {};

/// The user behind an open handle; null otherwise.
PadDevice* FindOpen(int32_t handle) {
    const int32_t user = handle - kHandleBase;
    if (!g_padLibrary.initialised || user < 1 || user > kPadUsers) return nullptr;
    PadDevice& device = g_padLibrary.users[user - 1];
    return device.open ? &device : nullptr;
}

} // namespace

int32_t kdxPadInit() {
    std::lock_guard lock(g_padLibraryLock);
    if (!g_padLibrary.present) return kPadErrorNoLibrary;
    g_padLibrary.initialised = true;
    return 0;
}

int32_t kdxPadOpen(int32_t userId, int32_t, int32_t) {
    std::lock_guard lock(g_padLibraryLock);
    if (!g_padLibrary.initialised) return kPadErrorNotInitialised;
    if (userId < 1 || userId > kPadUsers) return kPadErrorInvalidArgument;
    g_padLibrary.users[userId - 1].open = true;
    return kHandleBase + userId;
}

int32_t kdxPadSetVibrationMode(int32_t handle, int32_t mode) {
    std::lock_guard lock(g_padLibraryLock);
    PadDevice* device = FindOpen(handle);
    if (device == nullptr) return kPadErrorInvalidHandle;
    device->output.vibrationMode = mode;
    return 0;
}

int32_t kdxPadSetParticularMode(bool) {
    std::lock_guard lock(g_padLibraryLock);
    return g_padLibrary.initialised ? 0 : kPadErrorNotInitialised;
}

int32_t kdxPadRead(int32_t handle, void* buffer, int32_t count) {
    std::lock_guard lock(g_padLibraryLock);
    PadDevice* device = FindOpen(handle);
    if (device == nullptr) return kPadErrorInvalidHandle;
    if (buffer == nullptr || count < 1) return kPadErrorInvalidArgument;
    int32_t read = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    for (; read < count && device->count > 0; ++read) {
        std::memcpy(out + kPadSampleSize * static_cast<size_t>(read), &device->queue[device->head],
                    kPadSampleSize);
        device->head = (device->head + 1) % kQueueCapacity;
        --device->count;
    }
    return read;
}

int32_t kdxPadSetVibration(int32_t handle, const uint8_t* block) {
    std::lock_guard lock(g_padLibraryLock);
    PadDevice* device = FindOpen(handle);
    if (device == nullptr) return kPadErrorInvalidHandle;
    if (block == nullptr) return kPadErrorInvalidArgument;
    std::memcpy(device->output.vibration, block, 2);
    return 0;
}

int32_t kdxPadSetLightBar(int32_t handle, const uint8_t* block) {
    std::lock_guard lock(g_padLibraryLock);
    PadDevice* device = FindOpen(handle);
    if (device == nullptr) return kPadErrorInvalidHandle;
    if (block == nullptr) return kPadErrorInvalidArgument;
    std::memcpy(device->output.lightBar, block, 4);
    return 0;
}

int32_t kdxPadResetLightBar(int32_t handle) {
    std::lock_guard lock(g_padLibraryLock);
    PadDevice* device = FindOpen(handle);
    if (device == nullptr) return kPadErrorInvalidHandle;
    ++device->output.lightBarResets;
    return 0;
}

int32_t kdxPadGetControllerType(int32_t handle, int32_t* type) {
    std::lock_guard lock(g_padLibraryLock);
    PadDevice* device = FindOpen(handle);
    if (device == nullptr) return kPadErrorInvalidHandle;
    if (type == nullptr) return kPadErrorInvalidArgument;
    *type = device->controllerType;
    return 0;
}

void PadDevice_Install(bool present) {
    std::lock_guard lock(g_padLibraryLock);
    g_padLibrary = {};
    g_padLibrary.present = present;
}

void PadDevice_Push(int32_t userId, const PadData& sample) {
    if (userId < 1 || userId > kPadUsers) return;
    std::lock_guard lock(g_padLibraryLock);
    PadDevice& device = g_padLibrary.users[userId - 1];
    if (device.count == kQueueCapacity) {
        device.head = (device.head + 1) % kQueueCapacity;
        --device.count;
    }
    device.queue[(device.head + device.count) % kQueueCapacity] = sample;
    ++device.count;
}

void PadDevice_SetControllerType(int32_t userId, int32_t type) {
    if (userId < 1 || userId > kPadUsers) return;
    std::lock_guard lock(g_padLibraryLock);
    g_padLibrary.users[userId - 1].controllerType = type;
}

bool PadDevice_GetOutput(int32_t userId, PadDeviceOutput* out) {
    if (userId < 1 || userId > kPadUsers || out == nullptr) return false;
    std::lock_guard lock(g_padLibraryLock);
    *out = g_padLibrary.users[userId - 1].output;
    return true;
}

PadData PadDevice_RestingSample() {
    PadData sample = {};
    sample.leftX = sample.leftY = sample.rightX = sample.rightY = 128;
    sample.connected = 1;
    return sample;
}

} // namespace kdx
