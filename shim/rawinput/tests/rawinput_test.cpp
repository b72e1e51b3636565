/*
 * Checks the record store behind GetRawInputData and the key tables of the keyboard layouts. The
 * first two record tests empty the store so that slot counting starts from a known point, then
 * write with StoreRecord and read back with GetRawInputData. The layout tests run tables of
 * expected answers through the mapping calls, some with an explicit layout and some under the
 * current one. The current layout is state shared between tests, so the test that changes it puts
 * the earlier one back at its end.
 */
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
    // A keyboard record is the 24-byte header plus 16 bytes of key data, 40 in all, so 39 is one
    // byte short and the read is refused. With the 48 bytes of a whole RAWINPUT offered, the
    // answer is still 40: the bytes copied, not the room given.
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
    // Starting at 1 counts the record stored above, so after the loop 10240 records exist and each
    // slot has been used once. One more store takes the slot of the first record, and its old
    // handle must then be refused rather than read the newer record.
    for (size_t i = 1; i < kStoredRecords; ++i) ASSERT_NE(StoreRecord(&mouse, kMouseRecordSize), nullptr);
    EXPECT_EQ(GetRawInputData(first, RID_INPUT, nullptr, &size, kHeader), 0u)
        << "the last slot still holds it";
    ASSERT_NE(StoreRecord(&mouse, kMouseRecordSize), nullptr);
    EXPECT_EQ(GetRawInputData(first, RID_INPUT, nullptr, &size, kHeader), static_cast<UINT>(-1));
}

TEST(RawInput, ARecordLargerThanItsRoomOrSmallerThanAHeaderIsRefused) {
    // One byte more than a slot holds, so both sides of the upper limit (64 and 65) can be tried.
    // The bytes are all zero: StoreRecord judges the size alone and not what the header claims.
    uint8_t bytes[kRecordCapacity + 1] = {};
    EXPECT_NE(StoreRecord(bytes, kRecordCapacity), nullptr);
    EXPECT_EQ(StoreRecord(bytes, kRecordCapacity + 1), nullptr);
    EXPECT_EQ(StoreRecord(bytes, kHeader - 1), nullptr);
}

TEST(KeyboardLayout, ScanCodesAndVirtualKeysOfUsEnglish) {
    // An extended key may be written with 0xE0 in the high byte or with 0x100 added, and the
    // prefix can change the answer: 0x35 is slash but 0xE035 is keypad divide. MAPVK_VSC_TO_VK
    // merges left and right modifiers (0x2A gives VK_SHIFT), while the _EX type keeps them apart
    // (VK_LSHIFT). A prefix the layout does not know, as in 0x7F45, gives 0.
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

TEST(KeyboardLayout, FiveLayoutsLoadByNameOrIdentifier) {
    HKL layout = LoadKeyboardLayoutA("en-US", 0);
    ASSERT_NE(layout, nullptr);
    // Handles are compared directly: the name and the hexadecimal identifier of one layout must
    // lead to the same HKL, and the case of the name must not matter.
    EXPECT_EQ(LoadKeyboardLayoutA("00000409", 0), layout);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(LoadKeyboardLayoutA("fr-fr", 0)), 0x040C040Cu);
    EXPECT_EQ(LoadKeyboardLayoutA("0000040C", 0), LoadKeyboardLayoutA("fr-FR", 0));
    for (const char* name : {"de-DE", "el-GR", "cs-CZ"})
        EXPECT_NE(LoadKeyboardLayoutA(name, 0), nullptr) << name;
    EXPECT_EQ(LoadKeyboardLayoutA("tr-TR", 0), nullptr);
    EXPECT_EQ(LoadKeyboardLayoutA(nullptr, 0), nullptr);
    EXPECT_EQ(MapVirtualKeyExA(0x1E, MAPVK_VSC_TO_VK, layout), 'A');
    EXPECT_EQ(MapVirtualKeyExA(0x1E, MAPVK_VSC_TO_VK, nullptr), 'A');
    // An explicit handle that belongs to none of the layouts maps nothing. This differs from
    // making the same handle current, where the US English table is used (see the last test).
    EXPECT_EQ(MapVirtualKeyExA(0x1E, MAPVK_VSC_TO_VK, reinterpret_cast<HKL>(uintptr_t{0x04110411})), 0u);
}

// Each row: a layout, a scan code, the key it gives there and that key's character.
TEST(KeyboardLayout, TheLayoutsMoveKeysAndTypeTheirOwnCharacters) {
    const struct {
        const char* layout;
        uint32_t scan;
        uint32_t key;
        uint32_t character;
    } cases[] = {
        {"en-US", 0x10, 'Q', 'Q'},
        {"en-US", 0x27, 0xBA, ';'},
        {"en-US", 0x02, '1', '1'},
        {"fr-FR", 0x10, 'A', 'A'},
        {"fr-FR", 0x1E, 'Q', 'Q'},
        {"fr-FR", 0x27, 'M', 'M'},
        {"fr-FR", 0x02, '1', '&'},
        {"fr-FR", 0x03, '2', 0xE9},
        {"fr-FR", 0x1A, 0xDD, kDeadKeyBit | '^'},
        {"fr-FR", 0x29, 0xDE, 0xB2},
        {"fr-FR", 0x35, 0xDF, '!'},
        {"de-DE", 0x15, 'Z', 'Z'},
        {"de-DE", 0x2C, 'Y', 'Y'},
        {"de-DE", 0x0D, 0xDD, kDeadKeyBit | 0xB4},
        {"de-DE", 0x27, 0xC0, 0xF6},
        {"el-GR", 0x10, 'Q', 'Q'},
        {"el-GR", 0x27, 0xBA, kDeadKeyBit | 0xB4},
        {"cs-CZ", 0x03, '2', 'e'}, // e with caron: 1252 lacks it
        {"cs-CZ", 0x04, '3', 0x9A},
        {"cs-CZ", 0x27, 0xBA, 'u'},
        {"cs-CZ", 0x2B, 0xDC, kDeadKeyBit | 0xA8},
        {"cs-CZ", 0x48, 0x26, 0}, // the keypad and arrows stay
    };
    // Each row is followed around: scan code to key, key to character, then key back to scan code.
    // For fr-FR 0x10 that is 'A', 'A' and 0x10 again. A dead key, whose accent waits for the next
    // letter, is told by kDeadKeyBit on top of its character.
    for (const auto& c : cases) {
        HKL layout = LoadKeyboardLayoutA(c.layout, 0);
        EXPECT_EQ(MapVirtualKeyExA(c.scan, MAPVK_VSC_TO_VK, layout), c.key)
            << c.layout << std::hex << " " << c.scan;
        EXPECT_EQ(MapVirtualKeyExA(c.key, MAPVK_VK_TO_CHAR, layout), c.character) << c.layout << " " << c.key;
        if (c.scan != 0x48) EXPECT_EQ(MapVirtualKeyExA(c.key, MAPVK_VK_TO_VSC, layout), c.scan) << c.layout;
    }
    // A key the layout lacks types nothing: French has no minus key of its own.
    EXPECT_EQ(MapVirtualKeyExA(0xBD, MAPVK_VK_TO_CHAR, LoadKeyboardLayoutA("fr-FR", 0)), 0u);
    EXPECT_EQ(MapVirtualKeyExA(0xBD, MAPVK_VK_TO_VSC, LoadKeyboardLayoutA("fr-FR", 0)), 0u);
}

TEST(KeyboardLayout, CharactersFindTheirKeysUnderTheCurrentLayout) {
    // Kept so the last call can restore it. The checks are EXPECT and not ASSERT, so a failing one
    // does not leave the test before that call.
    const HKL before = GetKeyboardLayout(0);
    EXPECT_EQ(VkKeyScanA('q'), 'Q');
    // The low byte is the key and the high byte the modifiers, 0x100 for Shift and 0x200 for Ctrl,
    // so 'Q' is 0x151 while 'q' is plain 0x51. A character no key types gives -1.
    EXPECT_EQ(VkKeyScanA('Q'), 0x100 | 'Q');
    EXPECT_EQ(VkKeyScanA(';'), 0xBA);
    EXPECT_EQ(VkKeyScanA('\n'), 0x200 | VK_RETURN);
    EXPECT_EQ(VkKeyScanA(static_cast<char>(255)), -1);
    EXPECT_EQ(MapVirtualKeyA(0x10, MAPVK_VSC_TO_VK), 'Q');
    (void)ActivateKeyboardLayout(LoadKeyboardLayoutA("fr-FR", 0), 0);
    EXPECT_EQ(VkKeyScanA('q'), 'Q');
    EXPECT_EQ(VkKeyScanA('&'), '1');
    EXPECT_EQ(VkKeyScanA(';'), 0xBE);
    EXPECT_EQ(MapVirtualKeyA(0x10, MAPVK_VSC_TO_VK), 'A') << "the current layout";
    (void)ActivateKeyboardLayout(LoadKeyboardLayoutA("cs-CZ", 0), 0);
    // Under Czech two keys type 'e': the letter key and, as the table above shows, the digit key
    // '2'. The search has to prefer the letter.
    EXPECT_EQ(VkKeyScanA('e'), 'E') << "the letter, not the digit key typing its base letter";
    (void)ActivateKeyboardLayout(reinterpret_cast<HKL>(uintptr_t{0x04110411}), 0);
    EXPECT_EQ(MapVirtualKeyA(0x10, MAPVK_VSC_TO_VK), 'Q') << "US English for a layout of none of ours";
    (void)ActivateKeyboardLayout(before, 0);
}

} // namespace
