/*
 * Keeps raw input records in a fixed ring and hands them out by handle, next to a small table of
 * registered devices. DeliverRecord stores a record and posts WM_INPUT with its handle, and the
 * receiver passes that handle to GetRawInputData, which copies the record out. One mutex guards
 * the ring, the serial counter and the device table.
 */
#include "shim/rawinput/raw_input.h"

#include "shim/win32/text_conversion.h"

#include <cstring>
#include <mutex>

namespace rawinput {
namespace {

struct StoredRecord {
    uint64_t serial;
    UINT size;
    uint8_t bytes[kRecordCapacity];
};

// A ring of records; a handle is its record's serial + 1, so a reused slot refuses old handles.
constinit StoredRecord g_records[kStoredRecords] = {};
// Serial of the next record, and so also the value of the newest handle issued.
constinit uint64_t g_nextSerial = 0;
constinit std::mutex g_lock;
constinit RAWINPUTDEVICE g_registered[kRegisteredDeviceCapacity] = {};
constinit UINT g_registeredCount = 0;

// Accepts only the last kStoredRecords handles. The record is copied out under the lock, so a
// later StoreRecord that reuses the slot cannot change what the caller reads.
bool Find(HRAWINPUT input, StoredRecord* out) {
    const uint64_t value = reinterpret_cast<uintptr_t>(input);
    std::lock_guard lock(g_lock);
    // Refuses null, handles not issued yet and those whose slot has been reused. The first test
    // also keeps value - 1 from wrapping, and the second keeps the subtraction from doing so.
    if (value == 0 || value > g_nextSerial || g_nextSerial - value >= kStoredRecords) return false;
    const StoredRecord& record = g_records[(value - 1) % kStoredRecords];
    if (record.serial != value - 1) return false;
    std::memcpy(out, &record, sizeof(StoredRecord));
    return true;
}

} // namespace

UINT GetRawInputData(HRAWINPUT input, UINT command, void* data, UINT* size, UINT headerSize) {
    constexpr UINT kFailed = static_cast<UINT>(-1);
    if (size == nullptr || headerSize != sizeof(RAWINPUTHEADER) ||
        (command != RID_INPUT && command != RID_HEADER)) {
        win32::SetLastError(win32::ERROR_INVALID_PARAMETER);
        return kFailed;
    }
    StoredRecord record;
    if (!Find(input, &record)) {
        win32::SetLastError(win32::ERROR_INVALID_HANDLE);
        return kFailed;
    }
    // A header request is always covered by the stored bytes, because StoreRecord refuses records
    // shorter than the header.
    const UINT needed = command == RID_HEADER ? static_cast<UINT>(sizeof(RAWINPUTHEADER)) : record.size;
    // With no buffer this is a size query, which succeeds with 0. Reading does not consume the
    // record, so a second call with a buffer finds it unless newer records have pushed it out.
    if (data == nullptr) {
        *size = needed;
        return 0;
    }
    if (*size < needed) {
        win32::SetLastError(win32::ERROR_INSUFFICIENT_BUFFER);
        return kFailed;
    }
    std::memcpy(data, record.bytes, needed);
    return needed;
}

// All or nothing: the changes are made on a copy that replaces the table only at the end, so a
// failure at any device leaves the registrations as they were.
win32::BOOL RegisterRawInputDevices(const RAWINPUTDEVICE* devices, UINT count, UINT size) {
    if (devices == nullptr || count == 0 || size != sizeof(RAWINPUTDEVICE)) {
        win32::SetLastError(win32::ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (UINT i = 0; i < count; ++i)
        if (devices[i].hwndTarget != nullptr && !win32::IsWindow(devices[i].hwndTarget)) {
            win32::SetLastError(win32::ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
    std::lock_guard lock(g_lock);
    RAWINPUTDEVICE next[kRegisteredDeviceCapacity];
    UINT nextCount = g_registeredCount;
    std::memcpy(next, g_registered, sizeof next);
    for (UINT i = 0; i < count; ++i) {
        const RAWINPUTDEVICE& device = devices[i];
        int found = -1;
        // Searches the working copy, so a later entry of the same call with the same usage page
        // and usage replaces an earlier one.
        for (UINT j = 0; j < nextCount; ++j)
            if (next[j].usUsagePage == device.usUsagePage && next[j].usUsage == device.usUsage)
                found = static_cast<int>(j);
        if (device.dwFlags & RIDEV_REMOVE) {
            // The last entry fills the gap, so the order of registrations is not kept. Removing a
            // device that is not registered is ignored.
            if (found >= 0) next[found] = next[--nextCount];
            continue;
        }
        if (found >= 0) {
            next[found] = device;
        } else if (nextCount == kRegisteredDeviceCapacity) {
            win32::SetLastError(win32::ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        } else {
            next[nextCount++] = device;
        }
    }
    std::memcpy(g_registered, next, sizeof next);
    g_registeredCount = nextCount;
    return 1;
}

UINT GetRegisteredRawInputDevices(RAWINPUTDEVICE* devices, UINT* count, UINT size) {
    constexpr UINT kFailed = static_cast<UINT>(-1);
    if (count == nullptr || size != sizeof(RAWINPUTDEVICE)) {
        win32::SetLastError(win32::ERROR_INVALID_PARAMETER);
        return kFailed;
    }
    std::lock_guard lock(g_lock);
    // A null buffer reports the count through `count`, but returns kFailed unless the table is
    // empty. On success `count` is left alone and the number copied is the result.
    if (devices == nullptr || *count < g_registeredCount) {
        *count = g_registeredCount;
        if (g_registeredCount == 0) return 0;
        win32::SetLastError(win32::ERROR_INSUFFICIENT_BUFFER);
        return kFailed;
    }
    std::memcpy(devices, g_registered, sizeof(RAWINPUTDEVICE) * g_registeredCount);
    return g_registeredCount;
}

// Overwrites the oldest record once the ring is full. The size kept is the argument, not the
// dwSize within the record, so callers must pass matching values.
HRAWINPUT StoreRecord(const void* record, UINT size) {
    if (record == nullptr || size < sizeof(RAWINPUTHEADER) || size > kRecordCapacity) return nullptr;
    std::lock_guard lock(g_lock);
    const uint64_t serial = g_nextSerial++;
    StoredRecord& slot = g_records[serial % kStoredRecords];
    slot.serial = serial;
    slot.size = size;
    std::memcpy(slot.bytes, record, size);
    // The added 1 keeps the first record, serial 0, from having a null handle.
    return reinterpret_cast<HRAWINPUT>(static_cast<uintptr_t>(serial + 1));
}

HRAWINPUT DeliverRecord(win32::HWND window, const void* record, UINT size, win32::WPARAM code) {
    // Stored before posting, so the handle is valid when the window gets the message. If posting
    // fails, the record just stays in the ring until it is overwritten.
    const HRAWINPUT handle = StoreRecord(record, size);
    if (handle == nullptr) return nullptr;
    if (!win32::PostMessageA(window, win32::WM_INPUT, code, reinterpret_cast<win32::LPARAM>(handle)))
        return nullptr;
    return handle;
}

RAWINPUT MakeKeyboardRecord(USHORT makeCode, USHORT flags, USHORT virtualKey, UINT message) {
    RAWINPUT record = {};
    record.header.dwType = RIM_TYPEKEYBOARD;
    record.header.dwSize = kKeyboardRecordSize;
    record.data.keyboard.MakeCode = makeCode;
    record.data.keyboard.Flags = flags;
    record.data.keyboard.VKey = virtualKey;
    record.data.keyboard.Message = message;
    return record;
}

RAWINPUT MakeMouseRecord(USHORT flags, USHORT buttonFlags, USHORT buttonData, LONG lastX, LONG lastY) {
    RAWINPUT record = {};
    record.header.dwType = RIM_TYPEMOUSE;
    record.header.dwSize = kMouseRecordSize;
    record.data.mouse.usFlags = flags;
    record.data.mouse.usButtonFlags = buttonFlags;
    record.data.mouse.usButtonData = buttonData;
    record.data.mouse.lLastX = lastX;
    record.data.mouse.lLastY = lastY;
    return record;
}

void ResetRecords() {
    std::lock_guard lock(g_lock);
    g_nextSerial = 0;
    // No handle can match this serial: it would take the value 0, which Find refuses first.
    for (StoredRecord& record : g_records) record.serial = UINT64_MAX;
    g_registeredCount = 0;
}

} // namespace rawinput
