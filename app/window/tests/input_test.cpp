// Keyboard and mouse input: key states from key messages, key events from raw records, the
// mouse from mouse messages, the raw-input queue and its arena.
#include "app/boot/chunk_arena.h"
#include "app/window/tests/input_test_support.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace inputtest;
using namespace rawinput;

using KeyStateInput = InputTest;
using KeyEventInput = InputTest;
using MouseInput = InputTest;
using RawInputQueue = InputTest;

// Copies just the first heldCount entries into a vector, so one comparison checks both the count
// and the order, and the result stays fixed when a later Keys_BuildLists rewrites the table.
std::vector<uint8_t> Held() {
    const KeyStates& keys = Keys_State();
    return {keys.held, keys.held + keys.heldCount};
}
// Reads the list straight from the key states and not through Keys_ReadPressed, so looking at it
// takes nothing from a test that reads the record afterwards.
std::vector<uint8_t> Pressed() {
    const KeyStates& keys = Keys_State();
    return {keys.pressed, keys.pressed + keys.pressedCount};
}

// Runs without the fixture because the translation needs no started input. Virtual key 0x0D
// belongs to two indexes, 64 and 86: the forward direction picks 64, and the way back from 86
// gives 0. An index past the table, such as 98, gives 0xFFFFFFFF instead, so the two failures can
// be told apart.
TEST(KeyIndex, VirtualKeysAndIndexesBothWays) {
    EXPECT_EQ(Key_FromVirtualKey(0x41), 28);
    EXPECT_EQ(Key_FromVirtualKey(0x0D), 64) << "Enter before keypad Enter";
    EXPECT_EQ(Key_FromVirtualKey(0x1FF), kNoKeyIndex);
    EXPECT_EQ(Key_ToVirtualKey(97), 0x60u);
    EXPECT_EQ(Key_ToVirtualKey(86), 0u);
    EXPECT_EQ(Key_ToVirtualKey(98), 0xFFFFFFFFu);
}

// B goes down before A, yet index 28 is listed before 29: the lists follow the key index and not
// the order of the presses. C would be index 30, but it is up again when the lists are built, so
// it appears in neither of them.
TEST_F(KeyStateInput, ListsHoldDownKeysAndNewPressesInIndexOrder) {
    Keys_SetFromVirtualKey('B', true, false);
    Keys_SetFromVirtualKey('A', true, false);
    Keys_SetFromVirtualKey('C', true, false);
    Keys_SetFromVirtualKey('C', false, false); // down and up between two frames
    Keys_BuildLists();
    EXPECT_EQ(Held(), (std::vector<uint8_t>{28, 29}));
    EXPECT_EQ(Pressed(), (std::vector<uint8_t>{28, 29}));
    // No key message came since the last build. The held list is rebuilt from the keys still down,
    // while the earlier presses count as already reported.
    Keys_BuildLists();
    EXPECT_EQ(Held(), (std::vector<uint8_t>{28, 29}));
    EXPECT_TRUE(Pressed().empty()) << "a press is listed once";

    // Enter and keypad Enter are told apart by the extended bit; 30 held keys list the first 27.
    Keys_Clear();
    Keys_SetFromVirtualKey(0x0D, true, true);
    Keys_BuildLists();
    EXPECT_EQ(Held(), (std::vector<uint8_t>{86}));
    Keys_Clear();
    // 26 letters and 4 function keys make 30 held keys. Indexes 1 to 4 fill the first four places
    // and the letters from 28 on the other 23, so the last place, held[26], holds 28 + 22 = 50.
    for (uint32_t vk = 'A'; vk <= 'Z'; ++vk) Keys_SetFromVirtualKey(vk, true, false);
    for (uint32_t vk = 0x70; vk < 0x74; ++vk) Keys_SetFromVirtualKey(vk, true, false); // F1-F4: 1-4
    Keys_BuildLists();
    ASSERT_EQ(Keys_State().heldCount, kKeyListCapacity);
    EXPECT_EQ(Keys_State().held[0], 1);
    EXPECT_EQ(Keys_State().held[26], 50);
    KeysPressedRecord record = {};
    Keys_ReadPressed(&record);
    EXPECT_EQ(record.count, kKeyListCapacity);
    // The first build listed 27 of the 30 presses. The three letters with the highest indexes stay
    // pending and are reported here, although no new key message arrived.
    Keys_BuildLists();
    EXPECT_EQ(Keys_State().pressedCount, 3) << "the presses past the list's room wait for the next one";
}

// Modifiers are kept as flag bits beside the key table, so they show up in the record's modifiers
// while its count stays 0.
TEST_F(KeyStateInput, ModifierKeysSetAndClearTheirFlags) {
    Keys_SetFromVirtualKey(VK_SHIFT, true, false);
    Keys_SetFromVirtualKey(VK_CONTROL, true, false);
    Keys_SetFromVirtualKey(VK_MENU, true, false);
    Keys_SetFromVirtualKey(VK_LWIN, true, true);
    EXPECT_EQ(Keys_State().modifiers,
              kKeyModifierShift | kKeyModifierCtrl | kKeyModifierAlt | kKeyModifierLeftWindows);
    // Releasing one modifier must clear its own bit and leave the other three set.
    Keys_SetFromVirtualKey(VK_CONTROL, false, false);
    KeysPressedRecord record = {};
    Keys_BuildLists();
    Keys_ReadPressed(&record);
    EXPECT_EQ(record.modifiers, kKeyModifierShift | kKeyModifierAlt | kKeyModifierLeftWindows);
    EXPECT_EQ(record.count, 0) << "the modifier keys have no key index";
    // Clearing drops the modifiers that are still down without waiting for their key-up messages.
    Keys_Clear();
    EXPECT_EQ(Keys_State().modifiers, 0u);
}

TEST_F(KeyEventInput, KeyboardRecordsBecomeKeyEvents) {
    // Zero is a real expected value here, the modifier of a plain key, so a row without an entry
    // needs a marker outside the flag bits.
    constexpr uint32_t kNone = UINT32_MAX;
    const struct {
        const char* name;
        uint16_t make;
        uint16_t flags;
        uint16_t vk;
        uint32_t modifier; // kNone: no entry
        // For Ctrl and Alt this repeats the modifier bit, for both Shift keys it is VK_SHIFT, and
        // for the other keys it is the key index. Keypad Enter gives 64 on this path, while the
        // key messages give 86.
        uint32_t key;
        // Equals the make code except for two rows: Num Lock gains the 0x100 bit (0x45 becomes
        // 0x145) and Pause, which arrives as 0x1D with the E1 flag, becomes 69.
        uint16_t scanCode;
    } cases[] = {
        {"left Ctrl", 0x1D, 0, VK_CONTROL, 1, 1, 0x1D},
        {"right Ctrl", 0x1D, RI_KEY_E0, VK_CONTROL, 16, 16, 0x1D},
        {"left Shift", 0x2A, 0, VK_SHIFT, 2, VK_SHIFT, 0x2A},
        {"right Shift", 0x36, 0, VK_SHIFT, 32, VK_SHIFT, 0x36},
        {"left Alt", 0x38, 0, VK_MENU, 4, 4, 0x38},
        {"right Alt", 0x38, RI_KEY_E0, VK_MENU, 64, 64, 0x38},
        {"A", 0x1E, 0, 'A', 0, 28, 0x1E},
        {"keypad Enter", 0x1C, RI_KEY_E0, VK_RETURN, 0, 64, 0x1C},
        {"keypad 7, Num Lock on", 0x47, 0, VK_NUMPAD0 + 7, 0, 94, 0x47},
        {"keypad 7, Num Lock off", 0x47, 0, 0x24, 0, 17, 0x47},
        {"Home", 0x47, RI_KEY_E0, 0x24, 0, 17, 0x47},
        {"keypad 5, Num Lock off", 0x4C, 0, VK_CLEAR, 0, 92, 0x4C},
        {"keypad 0", 0x52, 0, VK_NUMPAD0, 0, 97, 0x52},
        {"keypad .", 0x53, 0, VK_DECIMAL, 0, 87, 0x53},
        {"Num Lock", 0x45, 0, VK_NUMLOCK, 0, 26, 0x145},
        {"Pause", 0x1D, RI_KEY_E1, VK_PAUSE, 0, 15, 69},
        {"Print Screen", 0x37, RI_KEY_E0, VK_SNAPSHOT, 0, 13, 0x37},
        {"keypad / reads as the layout's slash", 0x35, RI_KEY_E0, 0x6F, 0, 80, 0x35},
        {"F12", 0x58, 0, 0x7B, 0, 12, 0x58},
        {"left Windows", 0x5B, RI_KEY_E0, VK_LWIN, kNone, 0, 0},
        {"right Windows", 0x5C, RI_KEY_E0, VK_RWIN, kNone, 0, 0},
        {"keyboard overrun", 0xFF, 0, 0xFF, kNone, 0, 0},
        {"a scan code outside the layout", 0x59, 0, 0xE5, kNone, 0, 0},
    };
    for (const auto& c : cases) {
        // The rows send no key-up, so a key from the previous row would still be held and carried
        // into this frame, giving a count of 2 instead of 1.
        KeyEvents_Clear();
        Frame({Key(c.make, c.flags, c.vk)});
        const KeyEventTable& table = KeyEvents_Current();
        if (c.modifier == kNone) {
            EXPECT_EQ(table.count, 0u) << c.name;
            continue;
        }
        ASSERT_EQ(table.count, 1u) << c.name;
        EXPECT_EQ(table.entries[0].modifier, c.modifier) << c.name;
        EXPECT_EQ(table.entries[0].key, c.key) << c.name;
        EXPECT_EQ(table.entries[0].scanCode, c.scanCode) << c.name;
        EXPECT_EQ(table.entries[0].keyFlags, c.flags) << c.name;
    }
    // Four rows give no entry, yet the count is 1: a record can be dropped without being counted
    // as an unknown scan code.
    EXPECT_EQ(RawInput_Rejects().unknownScanCode, 1u);
}

// The first frame has two entries, the key and the motion. From then on the held key is carried by
// the table itself, and the repeated key-down merges with the carried entry instead of adding a
// second one.
TEST_F(KeyEventInput, AHeldKeyIsCarriedEveryFrameUntilItsKeyUp) {
    Frame({Key(0x1E, 0, 'A'), Mouse(0, 5, -3)});
    ASSERT_EQ(KeyEvents_Current().count, 2u);
    for (int frame = 0; frame < 3; ++frame) {
        Frame({Key(0x1E, 0, 'A')}); // auto-repeat adds nothing
        ASSERT_EQ(KeyEvents_Current().count, 1u) << "pure motion is not carried";
        EXPECT_EQ(KeyEvents_Current().entries[0].key, 28u);
        EXPECT_EQ(KeyEvents_Current().entries[0].dx, 0);
    }
    // Four frames have run without a read, with 2 + 1 + 1 + 1 entries. The result is 1, the latest
    // frame's count, and not the sum of 5.
    KeyEventTable read = {};
    EXPECT_EQ(KeyEvents_ReadNew(&read), 1u) << "held keys reach the ring each frame";
    // The loop below leaves open how many entries the release frame has and demands just that none
    // of them names a key. The empty frame after it then shows that nothing is carried on.
    Frame({Key(0x1E, RI_KEY_BREAK, 'A')});
    for (uint32_t i = 0; i < KeyEvents_Current().count; ++i)
        EXPECT_EQ(KeyEvents_Current().entries[i].key, 0u);
    Frame({});
    EXPECT_EQ(KeyEvents_Current().count, 0u) << "the key-up is never an entry";
}

TEST_F(KeyEventInput, MouseButtonsAreHeldAndWheelEventsLastOneFrame) {
    // Both button flags arrive in one record and end up in one entry, together with that record's
    // motion.
    Frame({Mouse(RI_MOUSE_LEFT_BUTTON_DOWN | RI_MOUSE_RIGHT_BUTTON_DOWN, 7, 2)});
    ASSERT_EQ(KeyEvents_Current().count, 1u);
    EXPECT_EQ(KeyEvents_Current().entries[0].buttons, kKeyEventButtonLeft | kKeyEventButtonRight);
    EXPECT_EQ(KeyEvents_Current().entries[0].dx, 7);

    // The left button goes up: the held entry keeps the right button only.
    Frame({Mouse(RI_MOUSE_LEFT_BUTTON_UP)});
    ASSERT_EQ(KeyEvents_Current().count, 1u);
    EXPECT_EQ(KeyEvents_Current().entries[0].buttons, kKeyEventButtonRight);
    EXPECT_EQ(KeyEvents_Current().entries[0].dx, 0);

    // Entry 0 is the carried right button. The second vertical event, 0xFF88, is -120 as a signed
    // 16-bit value and adds no entry, so four candidates give a count of 3. The horizontal wheel
    // is handled apart from the vertical one and keeps its own entry.
    Frame({Mouse(RI_MOUSE_WHEEL, 0, 0, 120), Mouse(RI_MOUSE_WHEEL, 0, 0, 0xFF88),
           Mouse(RI_MOUSE_HWHEEL, 0, 0, 30)});
    ASSERT_EQ(KeyEvents_Current().count, 3u);
    EXPECT_EQ(KeyEvents_Current().entries[1].buttons, kKeyEventWheel);
    EXPECT_EQ(KeyEvents_Current().entries[1].wheelDelta, 120) << "the first wheel event of a frame";
    EXPECT_EQ(KeyEvents_Current().entries[2].buttons, kKeyEventHorizontalWheel);
    // Wheel entries are not carried; the right button's up removes it; an absolute position is
    // no motion.
    Frame({Mouse(RI_MOUSE_RIGHT_BUTTON_UP), Mouse(0, 4, 4, 0, MOUSE_MOVE_ABSOLUTE)});
    const KeyEventTable& table = KeyEvents_Current();
    // Two records give two entries with neither buttons nor motion. A carried button or wheel
    // entry would raise the count.
    ASSERT_EQ(table.count, 2u);
    for (uint32_t i = 0; i < table.count; ++i) {
        EXPECT_EQ(table.entries[i].buttons, 0u);
        EXPECT_EQ(table.entries[i].dx, 0);
    }
}

// The limit applies to the carried entries and the new records together, so the same 255 records
// fit in an empty table but not beside a held key.
TEST_F(KeyEventInput, AFrameTakes255RecordsAndDrops256) {
    std::vector<RAWINPUT> records(256, Mouse(0, 1, 1));
    for (int i = 0; i < 255; ++i) ASSERT_TRUE(RawInput_QueueRecord(&records[i]));
    KeyEvents_Update();
    EXPECT_EQ(KeyEvents_Current().count, 255u);
    KeyEventTable read = {};
    EXPECT_EQ(KeyEvents_ReadNew(&read), 255u);

    RawInput_ResetQueue();
    // The motion entries of the last frame are not carried, so this frame starts the table with
    // the held key alone.
    Frame({Key(0x1E, 0, 'A')});
    for (int i = 0; i < 255; ++i) ASSERT_TRUE(RawInput_QueueRecord(&records[i]));
    KeyEvents_Update();
    // The frame's records are dropped as a whole and not cut down to the 254 that would still fit.
    // The ring gets the same single entry.
    EXPECT_EQ(KeyEvents_Current().count, 1u)
        << "1 held + 255 records: the records are dropped, the held key stays";
    EXPECT_EQ(KeyEvents_Current().entries[0].key, 28u);
    EXPECT_EQ(KeyEvents_ReadNew(&read), 1u);
}

// Both ways into the queue obey the same limit: a record passed directly and one passed by the
// handle that StoreRecord returns.
TEST_F(RawInputQueue, TheQueueTakes256RecordsAndRefusesTheNext) {
    const RAWINPUT record = Mouse(0, 1, 0);
    for (int i = 0; i < kRawInputQueueCapacity; ++i) ASSERT_TRUE(RawInput_QueueRecord(&record));
    EXPECT_FALSE(RawInput_QueueRecord(&record));
    EXPECT_FALSE(RawInput_Queue(StoreRecord(&record, kMouseRecordSize)));
    EXPECT_EQ(RawInput_QueuedCount(), kRawInputQueueCapacity);
    // Clearing the key events also empties the raw queue, so records waiting there cannot bring a
    // cleared key back at the next update.
    KeyEvents_Clear();
    EXPECT_EQ(RawInput_QueuedCount(), 0);
}

TEST_F(RawInputQueue, RecordsThatDisagreeWithTheirHeadersAreRefusedAndCounted) {
    // headerSize is what the record claims and storedSize what is really handed over. A row is
    // queued when the two agree, the size is at most 48 bytes, and a mouse record is long enough
    // for its fields.
    struct Case {
        const char* name;
        uint32_t type;
        uint32_t headerSize;
        uint32_t storedSize;
        bool queued;
    } cases[] = {
        {"keyboard record", RIM_TYPEKEYBOARD, 40, 40, true},
        {"48 bytes", RIM_TYPEKEYBOARD, 48, 48, true},
        {"49 bytes", RIM_TYPEKEYBOARD, 49, 49, false},
        {"the header says less than was stored", RIM_TYPEKEYBOARD, 40, 48, false},
        {"a mouse record too short for its fields", RIM_TYPEMOUSE, 40, 40, false},
        {"a device of another kind", RIM_TYPEHID, 32, 32, true},
    };
    uint32_t refused = 0;
    for (const Case& c : cases) {
        uint8_t bytes[kRecordCapacity] = {};
        RAWINPUT* record = reinterpret_cast<RAWINPUT*>(bytes);
        record->header.dwType = c.type;
        record->header.dwSize = c.headerSize;
        // The keyboard fields are filled in for the other device types too. Whether those are
        // accepted depends on the type and the sizes alone.
        record->data.keyboard.MakeCode = 0x1E;
        record->data.keyboard.VKey = 'A';
        EXPECT_EQ(RawInput_Queue(StoreRecord(bytes, c.storedSize)), c.queued) << c.name;
        // Counted from the table, so the check below follows when rows are added. The present rows
        // give 3.
        refused += c.queued ? 0 : 1;
    }
    EXPECT_EQ(RawInput_Rejects().badSize, refused);
    // A null handle is counted as unreadable and leaves the bad-size count alone.
    EXPECT_FALSE(RawInput_Queue(nullptr));
    EXPECT_EQ(RawInput_Rejects().unreadable, 1u);
    // The device type is not judged when a record is queued. The third kind was accepted above and
    // is rejected and counted here, when the queue is turned into key events.
    KeyEvents_Update();
    EXPECT_EQ(RawInput_Rejects().unknownDevice, 1u);
    EXPECT_EQ(KeyEvents_Current().count, 1u) << "the two keyboard records are one key";
}

TEST_F(RawInputQueue, TheArenaLivesInTheDebugInputHeapAndRefusesWhatDoesNotFit) {
    HeapZone* heap = Input_DebugHeap();
    ASSERT_NE(heap, nullptr);
    EXPECT_STREQ(heap->name, "DebugInput");
    const RAWINPUT record = Key(0x1E, 0, 'A');
    ASSERT_TRUE(RawInput_QueueRecord(&record));
    RawInputEntry entries[kRawInputQueueCapacity];
    ASSERT_EQ(RawInput_Take(entries), 1);
    // The entry points at a record stored inside the heap and not at the caller's local variable.
    EXPECT_EQ(Mem_FindHeap(entries[0].record), heap);

    // Two 64-byte chunks: the second is made on demand, nothing past it.
    ScopedHeap scoped(heap);
    ChunkArena arena;
    ASSERT_TRUE(ChunkArena_Init(&arena, 2, 64));
    // A request larger than a chunk fails at once and leaves the arena usable, as the next two
    // allocations show.
    EXPECT_EQ(ChunkArena_Alloc(&arena, 65), nullptr);
    EXPECT_NE(ChunkArena_Alloc(&arena, 64), nullptr);
    // The first chunk is full to the last byte, so a single byte already moves the arena on to the
    // second. That leaves 63 bytes, and the next request for 64 finds no third chunk.
    EXPECT_NE(ChunkArena_Alloc(&arena, 1), nullptr);
    EXPECT_EQ(arena.current, 1u);
    EXPECT_EQ(ChunkArena_Alloc(&arena, 64), nullptr);
    // A reset makes the first chunk current again with its full 64 bytes available.
    ChunkArena_Reset(&arena);
    EXPECT_EQ(arena.current, 0u);
    EXPECT_NE(ChunkArena_Alloc(&arena, 64), nullptr);
    ChunkArena_Destroy(&arena);
}

// The state takes position and buttons from the last queued event, while the wheel steps of the
// events add up until they are read.
TEST_F(MouseInput, EventsFoldIntoOneStateAndTheWheelIsReadOnce) {
    MouseStateRecord state = {};
    Mouse_SetPosition(960, 540);
    Mouse_Update();
    Mouse_ReadState(&state);
    EXPECT_EQ(state.x, 960) << "no events leave the state alone";

    for (int i = 0; i < kMouseEventCapacity + 1; ++i) {
        MouseEvent event = {};
        // The high half of the first value is the wheel step, 0x78 = 120, and the low half the
        // middle and right buttons. The second value packs y = 20 above x = 10 + i. The result is
        // 0 because the left button is not down.
        EXPECT_EQ(MouseEvent_FromMessage(&event, 0x00780000 | 0x0010 | 0x0002, (20 << 16) | (10 + i)), 0u);
        MouseEvents_Push(event);
    }
    EXPECT_EQ(MouseEvents_Count(), kMouseEventCapacity) << "the 129th event is dropped";
    Mouse_Update();
    Mouse_ReadState(&state);
    // Event 128 (i = 127) is the last one kept, so x is 137 and not the 138 of the dropped event.
    // The wheel sums to 120 * 128 = 15360.
    EXPECT_EQ(state.x, 10 + kMouseEventCapacity - 1);
    EXPECT_EQ(state.y, 20);
    EXPECT_EQ(state.buttons, kMouseMiddle | kMouseRight);
    EXPECT_EQ(state.wheel, 120 * kMouseEventCapacity);
    // Reading hands the wheel sum over and sets it back to zero, so a second read cannot apply the
    // same steps twice.
    Mouse_ReadState(&state);
    EXPECT_EQ(state.wheel, 0);

    MouseEvent left = {};
    EXPECT_EQ(MouseEvent_FromMessage(&left, 0x0001, 0), 1u);
    // The message conversion is given no window, so the mark is set by hand to show that it passes
    // through the queue into the state.
    left.leftWindow = 1;
    MouseEvents_Push(left);
    Mouse_Update();
    Mouse_ReadState(&state);
    // The newest event replaces the button set: middle and right from the earlier events are gone.
    EXPECT_EQ(state.buttons, kMouseLeft);
    EXPECT_EQ(state.leftWindow, 1);
}

TEST_F(MouseInput, TheStartUpPutsTheMouseInTheMiddleOfTheRenderArea) {
    // A position away from the centre, so that 640, 360 can come from nowhere but the start-up
    // call below.
    Mouse_SetPosition(1, 1);
    Input_Startup(1280, 720);
    MouseStateRecord state = {};
    Mouse_ReadState(&state);
    EXPECT_EQ(state.x, 640);
    EXPECT_EQ(state.y, 360);
    EXPECT_TRUE(RawInput_HasArena()) << "a second start-up keeps the arena";
}

} // namespace
