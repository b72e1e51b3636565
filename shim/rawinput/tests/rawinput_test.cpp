#include "shim/rawinput/keyboard_layout.h"
#include "shim/rawinput/raw_input.h"
#include "shim/win32/text_conversion.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace rawinput;

constexpr UINT kHeader = sizeof(RAWINPUTHEADER);

TEST(RawInput, RecordsAreReadBackWholeOrNotAtAll) {
    ResetRecords();
    const RAWINPUT key = MakeKeyboardRecord(0x1E, RI_KEY_MAKE, 'A', win32::WM_KEYDOWN);
    HRAWINPUT handle = StoreRecord(&key, kKeyboardRecordSize);
    ASSERT_NE(handle, nullptr);

    UINT size = 0;
    EXPECT_EQ(GetRawInputData(handle, RID_INPUT, nullptr, &size, kHeader), 0u);
    EXPECT_EQ(size, 40u);
    RAWINPUT read = {};
    UINT room = 39;
    EXPECT_EQ(GetRawInputData(handle, RID_INPUT, &read, &room, kHeader), static_cast<UINT>(-1));
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_INSUFFICIENT_BUFFER);
    room = sizeof(read);
    EXPECT_EQ(GetRawInputData(handle, RID_INPUT, &read, &room, kHeader), 40u);
    EXPECT_EQ(read.data.keyboard.MakeCode, 0x1E);
    EXPECT_EQ(read.data.keyboard.VKey, 'A');
    EXPECT_EQ(GetRawInputData(handle, RID_HEADER, nullptr, &size, kHeader), 0u);
    EXPECT_EQ(size, kHeader);
    EXPECT_EQ(GetRawInputData(handle, RID_INPUT, nullptr, &size, 16), static_cast<UINT>(-1));
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetRawInputData(nullptr, RID_INPUT, nullptr, &size, kHeader), static_cast<UINT>(-1));
    EXPECT_EQ(win32::GetLastError(), win32::ERROR_INVALID_HANDLE);
}

TEST(RawInput, AStoredRecordIsRefusedOnceItsSlotIsReused) {
    ResetRecords();
    const RAWINPUT mouse = MakeMouseRecord(MOUSE_MOVE_RELATIVE, 0, 0, 3, -4);
    HRAWINPUT first = StoreRecord(&mouse, kMouseRecordSize);
    UINT size = 0;
    for (size_t i = 1; i < kStoredRecords; ++i) ASSERT_NE(StoreRecord(&mouse, kMouseRecordSize), nullptr);
    EXPECT_EQ(GetRawInputData(first, RID_INPUT, nullptr, &size, kHeader), 0u)
        << "the last slot still holds it";
    ASSERT_NE(StoreRecord(&mouse, kMouseRecordSize), nullptr);
    EXPECT_EQ(GetRawInputData(first, RID_INPUT, nullptr, &size, kHeader), static_cast<UINT>(-1));
}

TEST(RawInput, ARecordLargerThanItsRoomOrSmallerThanAHeaderIsRefused) {
    uint8_t bytes[kRecordCapacity + 1] = {};
    EXPECT_NE(StoreRecord(bytes, kRecordCapacity), nullptr);
    EXPECT_EQ(StoreRecord(bytes, kRecordCapacity + 1), nullptr);
    EXPECT_EQ(StoreRecord(bytes, kHeader - 1), nullptr);
}

TEST(KeyboardLayout, ScanCodesAndVirtualKeysOfUsEnglish) {
    const struct {
        uint32_t code;
        uint32_t mapType;
        uint32_t expected;
    } cases[] = {
        {0x1E, MAPVK_VSC_TO_VK, 'A'},
        {0x0B, MAPVK_VSC_TO_VK, '0'},
        {0x35, MAPVK_VSC_TO_VK, 0xBF},        // slash, also for keypad divide without its prefix
        {0xE035, MAPVK_VSC_TO_VK, 0x6F},      // keypad divide
        {0x48, MAPVK_VSC_TO_VK, 0x26},        // keypad 8 gives Up, as with Num Lock off
        {0xE048, MAPVK_VSC_TO_VK, 0x26},      // the arrow key
        {0x4C, MAPVK_VSC_TO_VK, VK_CLEAR},    // keypad 5
        {0x145, MAPVK_VSC_TO_VK, VK_NUMLOCK}, // 0x100 marks an extended code
        {0xE11D, MAPVK_VSC_TO_VK, VK_PAUSE},
        {0x2A, MAPVK_VSC_TO_VK, VK_SHIFT},
        {0x36, MAPVK_VSC_TO_VK_EX, VK_RSHIFT},
        {0x2A, MAPVK_VSC_TO_VK_EX, VK_LSHIFT},
        {0xE01D, MAPVK_VSC_TO_VK_EX, VK_RCONTROL},
        {0x38, MAPVK_VSC_TO_VK_EX, VK_LMENU},
        {0x5D, MAPVK_VSC_TO_VK, 0x5D}, // Applications
        {0x59, MAPVK_VSC_TO_VK, 0},    // outside the layout
        {0x80, MAPVK_VSC_TO_VK, 0},
        {0x7F45, MAPVK_VSC_TO_VK, 0},
        {VK_NUMLOCK, MAPVK_VK_TO_VSC, 0x45},
        {VK_PAUSE, MAPVK_VK_TO_VSC, 0},
        {0x24, MAPVK_VK_TO_VSC, 0x47}, // Home
        {VK_NUMPAD0 + 7, MAPVK_VK_TO_VSC, 0x47},
        {VK_RSHIFT, MAPVK_VK_TO_VSC, 0x36},
        {0x1E, MAPVK_VK_TO_CHAR, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapVirtualKeyA(c.code, c.mapType), c.expected) << std::hex << c.code << " " << c.mapType;
}

TEST(KeyboardLayout, OnlyUsEnglishLoads) {
    HKL layout = LoadKeyboardLayoutA("en-US", 0);
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(LoadKeyboardLayoutA("00000409", 0), layout);
    EXPECT_EQ(LoadKeyboardLayoutA("de-DE", 0), nullptr);
    EXPECT_EQ(MapVirtualKeyExA(0x1E, MAPVK_VSC_TO_VK, layout), 'A');
    EXPECT_EQ(MapVirtualKeyExA(0x1E, MAPVK_VSC_TO_VK, nullptr), 'A');
    EXPECT_EQ(MapVirtualKeyExA(0x1E, MAPVK_VSC_TO_VK, reinterpret_cast<HKL>(uintptr_t{0x04070407})), 0u);
}

} // namespace
