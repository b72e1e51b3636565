#include "shim/rawinput/keyboard_layout.h"

#include <array>
#include <atomic>
#include <strings.h>

namespace rawinput {
namespace {

const HKL kUsEnglish = reinterpret_cast<HKL>(uintptr_t{0x04090409});

// Scan codes 0x00-0x7F without prefix. The keypad keys give their keys with Num Lock off, as
// the layout does; the number forms come from the driver's virtual key.
constexpr std::array<uint8_t, 0x80> MakeBaseTable() {
    std::array<uint8_t, 0x80> t{};
    const uint8_t row[] = {0x00, 0x1B, '1',  '2',  '3',  '4',  '5',  '6',  '7',  '8',  '9', '0',
                           0xBD, 0xBB, 0x08, 0x09, 'Q',  'W',  'E',  'R',  'T',  'Y',  'U', 'I',
                           'O',  'P',  0xDB, 0xDD, 0x0D, 0x11, 'A',  'S',  'D',  'F',  'G', 'H',
                           'J',  'K',  'L',  0xBA, 0xDE, 0xC0, 0x10, 0xDC, 'Z',  'X',  'C', 'V',
                           'B',  'N',  'M',  0xBC, 0xBE, 0xBF, 0x10, 0x6A, 0x12, 0x20, 0x14};
    for (size_t i = 0; i < sizeof(row); ++i) t[i] = row[i];
    for (uint8_t i = 0; i < 10; ++i) t[0x3B + i] = static_cast<uint8_t>(0x70 + i); // F1-F10
    const uint8_t keypad[] = {0x90, 0x91, 0x24, 0x26, 0x21, 0x6D, 0x25, 0x0C, 0x27, 0x6B,
                              0x23, 0x28, 0x22, 0x2D, 0x2E, 0x2C, 0x00, 0xE2, 0x7A, 0x7B};
    for (size_t i = 0; i < sizeof(keypad); ++i) t[0x45 + i] = keypad[i];
    t[0x5B] = 0x5B; // the keys that only come with E0 sit at their own codes
    t[0x5C] = 0x5C;
    t[0x5D] = 0x5D;
    return t;
}
constexpr std::array<uint8_t, 0x80> kBase = MakeBaseTable();
static_assert(kBase[0x1E] == 'A' && kBase[0x39] == 0x20 && kBase[0x44] == 0x79 && kBase[0x53] == 0x2E &&
              kBase[0x58] == 0x7B);

uint32_t ExtendedKey(uint32_t low) {
    switch (low) {
    case 0x1C:
        return VK_RETURN;
    case 0x1D:
        return VK_CONTROL;
    case 0x35:
        return 0x6F; // keypad divide
    case 0x37:
        return VK_SNAPSHOT;
    case 0x38:
        return VK_MENU;
    case 0x45:
        return VK_NUMLOCK;
    case 0x46:
        return 0x03; // Ctrl + Break
    case 0x47:
    case 0x48:
    case 0x49:
    case 0x4B:
    case 0x4D:
    case 0x4F:
    case 0x50:
    case 0x51:
    case 0x52:
    case 0x53:
    case 0x5B:
    case 0x5C:
    case 0x5D:
        return kBase[low];
    default:
        return 0;
    }
}

uint32_t ScanToKey(uint32_t code, bool sided) {
    const uint32_t prefix = code >> 8;
    const uint32_t low = code & 0xFF;
    uint32_t key = 0;
    bool extended = false;
    if (prefix == 0 && low < kBase.size()) {
        key = kBase[low];
    } else if (prefix == 0xE0 || prefix == 0x01) {
        key = ExtendedKey(low);
        extended = true;
    } else if (prefix == 0xE1 && low == 0x1D) {
        key = VK_PAUSE;
    }
    if (!sided) return key;
    if (key == VK_SHIFT) return low == 0x36 ? VK_RSHIFT : VK_LSHIFT;
    if (key == VK_CONTROL) return extended ? VK_RCONTROL : VK_LCONTROL;
    if (key == VK_MENU) return extended ? VK_RMENU : VK_LMENU;
    return key;
}

uint32_t KeyToScan(uint32_t key) {
    switch (key) {
    case VK_LSHIFT:
        return 0x2A;
    case VK_RSHIFT:
        return 0x36;
    case VK_LCONTROL:
    case VK_RCONTROL:
        return 0x1D;
    case VK_LMENU:
    case VK_RMENU:
        return 0x38;
    case VK_DECIMAL:
        return 0x53;
    case 0x6F:
        return 0x35;
    default:
        break;
    }
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) {
        constexpr uint8_t kKeypad[] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
        return kKeypad[key - VK_NUMPAD0];
    }
    for (uint32_t scan = 1; scan < kBase.size(); ++scan)
        if (key != 0 && kBase[scan] == key) return scan;
    return 0;
}

// The thread's current layout: the built-in one until a layout is activated.
std::atomic<HKL> g_current{kUsEnglish};

} // namespace

HKL GetKeyboardLayout(uint32_t) {
    return g_current.load(std::memory_order_relaxed);
}

HKL ActivateKeyboardLayout(HKL layout, uint32_t) {
    if (layout == nullptr) {
        win32::SetLastError(win32::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return g_current.exchange(layout, std::memory_order_relaxed);
}

HKL LoadKeyboardLayoutA(const char* name, uint32_t) {
    if (name != nullptr && (strcasecmp(name, "en-US") == 0 || strcasecmp(name, "00000409") == 0))
        return kUsEnglish;
    win32::SetLastError(win32::ERROR_INVALID_PARAMETER);
    return nullptr;
}

uint32_t MapVirtualKeyA(uint32_t code, uint32_t mapType) {
    switch (mapType) {
    case MAPVK_VK_TO_VSC:
        return code <= 0xFF ? KeyToScan(code) : 0;
    case MAPVK_VSC_TO_VK:
        return ScanToKey(code, false);
    case MAPVK_VSC_TO_VK_EX:
        return ScanToKey(code, true);
    default:
        return 0;
    }
}

uint32_t MapVirtualKeyExA(uint32_t code, uint32_t mapType, HKL layout) {
    if (layout != nullptr && layout != kUsEnglish) return 0;
    return MapVirtualKeyA(code, mapType);
}

} // namespace rawinput
