// Raw keyboard and mouse input records with their Windows field layout, read back through
// GetRawInputData. The device side (a test, or a replay of recorded input) stores records and
// posts WM_INPUT to a window. Any thread.
#pragma once

#include "shim/win32/window.h"

#include <cstddef>

namespace rawinput {

using win32::DWORD;
using win32::LONG;
using win32::UINT;
using USHORT = uint16_t;
using ULONG = uint32_t;
using HRAWINPUT = struct HRAWINPUT__*;

struct RAWINPUTHEADER {
    DWORD dwType;
    DWORD dwSize;
    win32::HANDLE hDevice;
    win32::WPARAM wParam;
};
static_assert(sizeof(RAWINPUTHEADER) == 24);

/// The button union (ulButtons) appears as its two halves.
struct RAWMOUSE {
    USHORT usFlags;
    USHORT padding;
    USHORT usButtonFlags;
    USHORT usButtonData;
    ULONG ulRawButtons;
    LONG lLastX;
    LONG lLastY;
    ULONG ulExtraInformation;
};
static_assert(sizeof(RAWMOUSE) == 24 && offsetof(RAWMOUSE, usButtonFlags) == 4 &&
              offsetof(RAWMOUSE, lLastX) == 12);

struct RAWKEYBOARD {
    USHORT MakeCode;
    USHORT Flags;
    USHORT Reserved;
    USHORT VKey;
    UINT Message;
    ULONG ExtraInformation;
};
static_assert(sizeof(RAWKEYBOARD) == 16);

struct RAWHID {
    DWORD dwSizeHid;
    DWORD dwCount;
    uint8_t bRawData[1];
};

struct RAWINPUT {
    RAWINPUTHEADER header;
    union {
        RAWMOUSE mouse;
        RAWKEYBOARD keyboard;
        RAWHID hid;
    } data;
};
static_assert(sizeof(RAWINPUT) == 48);

constexpr DWORD RIM_TYPEMOUSE = 0;
constexpr DWORD RIM_TYPEKEYBOARD = 1;
constexpr DWORD RIM_TYPEHID = 2;
constexpr UINT RID_INPUT = 0x10000003;
constexpr UINT RID_HEADER = 0x10000005;
constexpr win32::WPARAM RIM_INPUT = 0;
constexpr win32::WPARAM RIM_INPUTSINK = 1;

/// The sizes of a keyboard and a mouse record.
constexpr UINT kKeyboardRecordSize = sizeof(RAWINPUTHEADER) + sizeof(RAWKEYBOARD);
constexpr UINT kMouseRecordSize = sizeof(RAWINPUTHEADER) + sizeof(RAWMOUSE);

constexpr USHORT RI_KEY_MAKE = 0;
constexpr USHORT RI_KEY_BREAK = 1;
constexpr USHORT RI_KEY_E0 = 2;
constexpr USHORT RI_KEY_E1 = 4;
constexpr USHORT KEYBOARD_OVERRUN_MAKE_CODE = 0xFF;

constexpr USHORT MOUSE_MOVE_RELATIVE = 0;
constexpr USHORT MOUSE_MOVE_ABSOLUTE = 1;
constexpr USHORT RI_MOUSE_LEFT_BUTTON_DOWN = 0x0001;
constexpr USHORT RI_MOUSE_LEFT_BUTTON_UP = 0x0002;
constexpr USHORT RI_MOUSE_RIGHT_BUTTON_DOWN = 0x0004;
constexpr USHORT RI_MOUSE_RIGHT_BUTTON_UP = 0x0008;
constexpr USHORT RI_MOUSE_MIDDLE_BUTTON_DOWN = 0x0010;
constexpr USHORT RI_MOUSE_MIDDLE_BUTTON_UP = 0x0020;
constexpr USHORT RI_MOUSE_BUTTON_4_DOWN = 0x0040;
constexpr USHORT RI_MOUSE_BUTTON_4_UP = 0x0080;
constexpr USHORT RI_MOUSE_BUTTON_5_DOWN = 0x0100;
constexpr USHORT RI_MOUSE_BUTTON_5_UP = 0x0200;
constexpr USHORT RI_MOUSE_WHEEL = 0x0400;
constexpr USHORT RI_MOUSE_HWHEEL = 0x0800;

/// Copies the record (RID_INPUT) or its header (RID_HEADER) into `data`; with null `data`
/// stores the size needed in `*size` and answers 0. (UINT)-1 with ERROR_INVALID_HANDLE for a
/// handle that is not (or no longer) a record, ERROR_INSUFFICIENT_BUFFER when `*size` is too
/// small, ERROR_INVALID_PARAMETER for a header size other than 24 or another command.
UINT GetRawInputData(HRAWINPUT input, UINT command, void* data, UINT* size, UINT headerSize);

struct RAWINPUTDEVICE {
    USHORT usUsagePage;
    USHORT usUsage;
    DWORD dwFlags;
    win32::HWND hwndTarget;
};

constexpr DWORD RIDEV_REMOVE = 0x00000001;
/// Room for this many registered (usage page, usage) pairs in the process.
constexpr UINT kRegisteredDeviceCapacity = 8;

/// Registers (or with RIDEV_REMOVE forgets) each device for the process; a later registration of
/// the same usage replaces the earlier. FALSE, with nothing changed, for a size other than
/// sizeof(RAWINPUTDEVICE) or no devices (ERROR_INVALID_PARAMETER), a target that is not a window
/// (ERROR_INVALID_WINDOW_HANDLE) or no room left (ERROR_NOT_ENOUGH_MEMORY).
win32::BOOL RegisterRawInputDevices(const RAWINPUTDEVICE* devices, UINT count, UINT size);
/// The registered devices: with null `devices` or too small `*count` stores the number in
/// `*count` and answers (UINT)-1 (ERROR_INSUFFICIENT_BUFFER) unless it is 0; else copies them.
UINT GetRegisteredRawInputDevices(RAWINPUTDEVICE* devices, UINT* count, UINT size);

// The device side.

/// Room for one stored record; larger records are refused.
constexpr UINT kRecordCapacity = 64;
/// Records stay readable until this many later records were stored.
constexpr size_t kStoredRecords = 10240;

/// Stores `size` bytes as one record, whatever its header says. Null when the size is below a
/// header or above kRecordCapacity.
HRAWINPUT StoreRecord(const void* record, UINT size);
/// Stores the record and posts WM_INPUT (wParam `code`, lParam the handle) to the window. Null
/// when the record is refused or the window's queue takes no more.
HRAWINPUT DeliverRecord(win32::HWND window, const void* record, UINT size, win32::WPARAM code = RIM_INPUT);

/// A keyboard record as a keyboard driver reports it: the layout's virtual key is the caller's.
RAWINPUT MakeKeyboardRecord(USHORT makeCode, USHORT flags, USHORT virtualKey, UINT message);
RAWINPUT MakeMouseRecord(USHORT flags, USHORT buttonFlags, USHORT buttonData, LONG lastX, LONG lastY);

/// Forgets every stored record and registration (tests).
void ResetRecords();

} // namespace rawinput
