// The keyboard-and-mouse back end: bindings and their refusals, key directions and the mouse
// stick, user-interface key events on release, chords and key capture.
#include "platform/input/key_bindings.h"
#include "platform/input/raw_input_pad.h"
#include "platform/input/tests/pad_test_support.h"
#include "shim/rawinput/raw_input.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The lambdas registered in SetUp capture nothing and read this one global, so a test changes a
// field between frames and the next query sees it without registering again.
struct KeyboardWorld {
    bool active = true;
    bool released = false;
    int32_t screens = 0;
    int32_t inUi = 0;
    bool photo = false;
    void* window = nullptr;
};
KeyboardWorld g_keyboardWorld;

KeyboardEvent KeyDown(int32_t key) {
    KeyboardEvent event = {};
    event.key = key;
    return event;
}
// A release is the key-down event with keyFlags 1; the key code stays, so the back end can still
// look up its binding.
KeyboardEvent Released(int32_t key) {
    KeyboardEvent event = KeyDown(key);
    event.keyFlags = 1;
    return event;
}
// The flag goes into both modifiers and key. The tests below use flag 1 as ctrl and flag 4 as Alt.
KeyboardEvent Modifier(int32_t flag) {
    KeyboardEvent event = {};
    event.modifiers = flag;
    event.key = flag;
    return event;
}
// The first argument is a set of button flags, so 1 | 4 presses two buttons in one event. 0x20
// marks a wheel event, and the sign of the delta gives its direction: +120 is captured as
// kKeyWheelUp.
KeyboardEvent Mouse(int32_t buttons, int32_t dx, int32_t dy, int16_t wheel = 0) {
    KeyboardEvent event = {};
    event.mouseFlags = buttons;
    event.mouseDx = dx;
    event.mouseDy = dy;
    event.wheelDelta = wheel;
    return event;
}

class RawInputPadTest : public padtest::PadFixture {
protected:
    void SetUp() override {
        PadFixture::SetUp();
        // The world is reset and the services are set before Init, because Init asks for the game
        // window and refuses one that does not exist.
        g_keyboardWorld = {};
        rawinput::ResetRecords();
        RawInputPad_ResetFrameState();
        PadServices services{};
        services.applicationActive = [] { return g_keyboardWorld.active; };
        services.inputReleased = [] { return g_keyboardWorld.released; };
        services.openScreenCount = [] { return g_keyboardWorld.screens; };
        services.inUiCount = [] { return g_keyboardWorld.inUi; };
        services.photoModeActive = [] { return g_keyboardWorld.photo; };
        services.gameWindow = [] { return g_keyboardWorld.window; };
        Pads_SetServices(services);
        // A fatal failure here keeps the test body from running on a pad that never started.
        ASSERT_TRUE(pad_.Init());
    }
    // The bindings, a pending capture and the frame state live outside pad_, so they would leak
    // into the next test. The capture test, for one, ends with a capture still pending.
    void TearDown() override {
        KeyBindings_CancelCapture();
        SetDefaultKeyBindings();
        RawInputPad_ResetFrameState();
        rawinput::ResetRecords();
        PadFixture::TearDown();
    }
    /// One frame with these events; the sample it gives.
    PadSample Frame(std::vector<KeyboardEvent> events) {
        // The order is latch, update, read: Update works on the events latched just before it. A
        // key stays held only while each frame passes its event again, so an empty list stands for
        // letting go.
        RawInputPad_LatchEvents(events.data(), static_cast<uint32_t>(events.size()));
        pad_.Update();
        PadSample sample = {};
        pad_.ReadState(&sample, 0);
        return sample;
    }

    RawInputPad pad_;
};

TEST_F(RawInputPadTest, InitRegistersKeyboardAndMouseAndLoadsTheDefaults) {
    // Room for four devices with two expected, so an extra registration would show in the count.
    // In HID terms, generic desktop usage 6 is a keyboard and 2 a mouse.
    rawinput::RAWINPUTDEVICE devices[4] = {};
    rawinput::UINT count = 4;
    ASSERT_EQ(rawinput::GetRegisteredRawInputDevices(devices, &count, sizeof(rawinput::RAWINPUTDEVICE)), 2u);
    EXPECT_EQ(devices[0].usUsage, 6);
    EXPECT_EQ(devices[1].usUsage, 2);
    EXPECT_EQ(GetButtonSlotKey(kButtonSlotAxeRecall, true), KeyLetter('r'));
    EXPECT_EQ(GetButtonSlotKey(kButtonSlotAxeRecall, false), kKeyMouse5);
    EXPECT_EQ(GetChordSlotKey(kChordSlotRage, true), kKeySprintLock);
    EXPECT_STREQ(KeyCode_Name(GetHotkeySlotKey(kHotkeySlotHud, true)), "tabKey");
    EXPECT_STREQ(KeyCode_Name(KeyDigit(0)), "zeroKey");
    EXPECT_STREQ(KeyCode_Name(kKeyAltRight), "alt_rightKey");
    EXPECT_STREQ(KeyCode_Name(81), "");
    EXPECT_FALSE(HasUnboundSlot()) << "select alone may stay unbound";
    EXPECT_TRUE(pad_.IsKeyboardAndMouse());

    ClearKeyBindings();
    EXPECT_EQ(GetKeyControl(KeyLetter('x')), kPadNone) << "cleared tables bind nothing";
    EXPECT_EQ(KeyBindings_MenuBit(kKeyEnter), 6) << "but keep the fixed menu tables";
    g_keyboardWorld.window = reinterpret_cast<void*>(0x1234); // no such window
    RawInputPad refused;
    EXPECT_FALSE(refused.Init());
    // The tables were cleared above, so the space key can only have come from the refused Init.
    EXPECT_EQ(GetButtonSlotKey(kButtonSlotEvade, true), kKeySpace) << "the defaults are loaded all the same";
}

TEST_F(RawInputPadTest, BindingsMoveKeysBetweenSlotsAndRefuseDataOutsideTheTables) {
    // The options record's bytes may be anything: keys outside 1-255 and slots past a family.
    const struct {
        // Each row has one thing wrong. Key 40 is in range, so the rows that use it are refused
        // for their slot or family alone, such as button slot 18 or move slot 8.
        eKeyFamily family;
        int32_t key;
        int32_t slot;
    } refused[] = {{kFamilyButton, 0, 1},   {kFamilyButton, 256, 1},
                   {kFamilyButton, -3, 1},  {kFamilyButton, 40, 18},
                   {kFamilyMove, 40, 8},    {kFamilyChord, 40, 3},
                   {kFamilyHotkey, 40, -1}, {static_cast<eKeyFamily>(7), 40, 0}};
    for (const auto& row : refused) {
        EXPECT_FALSE(KeyBindings_Bind(row.family, row.key, row.slot, true)) << row.key << " " << row.slot;
    }
    EXPECT_FALSE(SetMenuButtonKey(300, 2));
    EXPECT_FALSE(SetMenuMoveKey(40, 4));
    EXPECT_EQ(GetMoveSlotKey(kMoveSlotForward, true), KeyLetter('w')) << "nothing changed";

    // W becomes the sprint key: it leaves the moves, and shift leaves the sprint slot.
    ASSERT_TRUE(BindButtonKey(KeyLetter('w'), kButtonSlotSprint, true));
    EXPECT_EQ(GetMoveSlotKey(kMoveSlotForward, true), kKeyUnbound);
    // For a key that holds no slot, the lookup answers the slot count, one past the last valid
    // slot.
    EXPECT_EQ(KeyBindings_KeySlot(kFamilyButton, kKeyShift), kButtonSlotCount);
    EXPECT_EQ(KeyBindings_MoveDirection(KeyLetter('w')), kMoveDirectionNone);
    EXPECT_EQ(GetKeyControl(KeyLetter('w')), kPadL3);
    // The forward slot is now empty, and unlike select it may not stay so. With the defaults the
    // same call was false.
    EXPECT_TRUE(HasUnboundSlot());

    // The same key can answer differently with the game's state: Enter gives bit 6 with a screen
    // open and no bit in play. Key 300 lies outside the tables and must give no bit either.
    const struct {
        int32_t key;
        int32_t screens;
        int32_t inUi;
        int32_t bit;
    } bits[] = {
        {kKeySpace, 0, 0, kButtonSlotEvade},
        {KeyLetter('i'), 0, 1, kButtonSlotPause},
        {kKeyEnter, 1, 0, 6},
        {KeyLetter('m'), 1, 0, kButtonSlotMap},
        {KeyLetter('a'), 1, 0, kNoButtonBit},
        {kKeyEnter, 0, 0, kNoButtonBit},
        {300, 0, 0, kNoButtonBit},
    };
    for (const auto& row : bits) {
        g_keyboardWorld.screens = row.screens;
        g_keyboardWorld.inUi = row.inUi;
        EXPECT_EQ(GetKeyButtonBit(row.key), row.bit) << KeyCode_Name(row.key);
    }
    // Back to plain play, so that the lookups below are not answered from the menu tables.
    g_keyboardWorld.screens = g_keyboardWorld.inUi = 0;

    SetAlternativeKeyBindings();
    EXPECT_EQ(GetButtonSlotKey(kButtonSlotAim, true), kKeyMouseRight);
    EXPECT_EQ(GetButtonSlotKey(kButtonSlotHeavyAttack, true), kKeyCtrl);
    EXPECT_EQ(GetKeyControl(kKeyCtrl), kPadR2);
    EXPECT_EQ(GetMenuButtonSlotKey(kButtonSlotPause), kKeyUnbound) << "pause has no secondary key";
    g_keyboardWorld.photo = true;
    EXPECT_EQ(GetMenuButtonSlotKey(10), kKeyPrint);
}

TEST_F(RawInputPadTest, KeysAndTheMouseMakeButtonsAndSticks) {
    // W and D together are scaled to length 1: 1 / sqrt(2) = 0.7071 on each axis, with forward
    // negative. The mouse response is not linear, since ten times the counts (400 against 40) only
    // doubles the stick, and it may pass 1.0. A cursor key discards the mouse movement of its
    // frame instead of adding to it.
    const struct {
        const char* name;
        std::vector<KeyboardEvent> events;
        uint32_t buttons;
        float leftX, leftY, rightX, rightY;
    } rows[] = {
        {"W and D", {KeyDown(KeyLetter('w')), KeyDown(KeyLetter('d'))}, 0, 0.70710677f, -0.70710677f, 0, 0},
        {"400 counts right", {Mouse(0, 400, 0)}, 0, 0, 0, 2.0f, 0},
        {"40 counts right", {Mouse(0, 40, 0)}, 0, 0, 0, 1.0f, 0},
        {"keys replace the mouse", {Mouse(0, 40, 40), KeyDown(kKeyCursorUp)}, 0, 0, 0, 0, -1.0f},
        {"a release sets its bit but moves nothing",
         {Released(KeyLetter('a')), Released(kKeySpace)},
         kPadBitFaceBottom,
         0,
         0,
         0,
         0},
        {"mouse buttons and ctrl",
         {Mouse(1 | 4, 0, 0), Modifier(1)},
         kPadBitR1 | kPadBitL2 | kPadBitR3,
         0,
         0,
         0,
         0},
        {"wheel", {Mouse(0x20, 0, 0, -120)}, 0, 0, 0, 0, 0},
    };
    // The rows share one pad with no reset between them, so each also proves that the row before
    // left nothing held: the wheel row expects no buttons right after three were down.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const PadSample sample = Frame(row.events);
        EXPECT_EQ(sample.buttons, row.buttons);
        EXPECT_NEAR(sample.leftX, row.leftX, 1e-6f);
        EXPECT_NEAR(sample.leftY, row.leftY, 1e-6f);
        EXPECT_NEAR(sample.rightX, row.rightX, 1e-6f);
        EXPECT_NEAR(sample.rightY, row.rightY, 1e-6f);
        // The analog trigger has no travel of its own here; it is fully pressed or at rest with
        // the L2 bit.
        EXPECT_EQ(sample.l2, (row.buttons & kPadBitL2) ? 1.0f : 0.0f);
        // Even rows that give no buttons and no stick, such as the wheel, count as input and as a
        // connected pad.
        EXPECT_TRUE(pad_.HadInput());
        EXPECT_EQ(pad_.GetConnectionState(0), kPadConnected);
    }
    PrecisionMouseMode = true;
    EXPECT_FLOAT_EQ(Frame({Mouse(0, 40, -3)}).rightX, 40.0f) << "precision mode takes the counts as they are";
    EXPECT_TRUE(pad_.IsMouseActive());
    Frame({KeyDown(KeyLetter('x'))});
    EXPECT_FALSE(pad_.IsMouseActive()) << "a key hands the cursor back to the pad";

    Frame({});
    EXPECT_EQ(pad_.GetConnectionState(0), kPadIdle);
    EXPECT_FALSE(pad_.HadInput());
    // A null pointer with a count of zero is a valid empty frame.
    RawInputPad_LatchEvents(nullptr, 0);
    const KeyboardEvent held = KeyDown(KeyLetter('w'));
    // The stick must be off centre first, or the zero checked after the release would prove
    // nothing.
    EXPECT_LT(Frame({held}).leftY, 0.0f);
    g_keyboardWorld.released = true;
    EXPECT_FALSE(pad_.Update()) << "keyboard and mouse were given back to the system";
    PadSample released = {};
    pad_.ReadState(&released, 0);
    EXPECT_EQ(released.leftY, 0.0f) << "nothing stays held";
    // The 9 is a marker: reading any pad but 0 must report disconnected and leave the caller's
    // sample as it was.
    PadSample untouched = padtest::Buttons(9);
    EXPECT_EQ(pad_.ReadState(&untouched, 1), kPadDisconnected);
    EXPECT_EQ(untouched.buttons, 9u);
}

TEST_F(RawInputPadTest, MenusReadTheFixedTablesAndAltEnterIsTheWindows) {
    g_keyboardWorld.screens = 1;
    EXPECT_EQ(Frame({KeyDown(kKeyEnter)}).buttons, kPadBitFaceBottom);
    // The frame before shows that Enter alone gives a button here, so it is the modifier that
    // removes it.
    EXPECT_EQ(Frame({Modifier(4), KeyDown(kKeyEnter)}).buttons, 0u) << "Alt+Enter is skipped";
    const PadSample walk = Frame({KeyDown(KeyLetter('w')), KeyDown(KeyLetter('m'))});
    // The slot number is also the bit number in the sample. W adds no bit, because in menus it
    // only moves the stick.
    EXPECT_EQ(walk.buttons, 1u << kButtonSlotMap);
    EXPECT_FLOAT_EQ(walk.leftY, -1.0f);
    // The same 400 counts gave 2.0 in play.
    EXPECT_FLOAT_EQ(Frame({Mouse(0, 400, 0)}).rightX, 0.0f) << "the mouse is the cursor in menus";
}

TEST_F(RawInputPadTest, HotkeysRaiseTheirEventOnceAfterReleaseAndNotAfterAFocusLoss) {
    Frame({KeyDown(KeyLetter('k'))});
    EXPECT_EQ(RawInputPad_UiKeyEvent(), 0) << "nothing while held";
    // A second held frame shows that the event waits for the release and not merely for the next
    // frame.
    Frame({KeyDown(KeyLetter('k'))});
    EXPECT_EQ(RawInputPad_UiKeyEvent(), 0);
    Frame({});
    EXPECT_EQ(RawInputPad_UiKeyEvent(), kUiKeySkills) << "the first frame after release";
    Frame({});
    EXPECT_EQ(RawInputPad_UiKeyEvent(), 0) << "once";

    // One inactive frame is enough to arm the swallowing. The first J press and release after it
    // gives nothing; the second raises the quests event.
    g_keyboardWorld.active = false;
    Frame({});
    g_keyboardWorld.active = true;
    Frame({KeyDown(KeyLetter('j'))});
    Frame({});
    EXPECT_EQ(RawInputPad_UiKeyEvent(), 0) << "the first event after a focus loss is swallowed";
    Frame({KeyDown(KeyLetter('j'))});
    Frame({});
    EXPECT_EQ(RawInputPad_UiKeyEvent(), kUiKeyQuests);
    EXPECT_TRUE(Frame({KeyDown(kKeyTab)}).touchActive) << "the HUD key touches the pad";
}

TEST_F(RawInputPadTest, AChordKeyPlaysItsFirstButtonThenBoth) {
    const uint32_t l1 = kPadBitL1;
    const uint32_t both = kPadBitL1 | kPadBitR1;
    // One press plays out over four frames: L1 alone, then L1 with R1 for three frames, then
    // nothing. The key is passed in frame 0 only, so the sequence runs on without it being held.
    const uint32_t expected[] = {l1, both, both, both, 0};
    std::vector<KeyboardEvent> press = {KeyDown(KeyDigit(3))};
    for (uint32_t frame = 0; frame < 5; ++frame) {
        const PadSample sample = Frame(frame == 0 ? press : std::vector<KeyboardEvent>{});
        EXPECT_EQ(sample.buttons, expected[frame]) << "frame " << frame;
    }
}

TEST_F(RawInputPadTest, CaptureRefusesMenuKeysAndPointersWhereTheyWouldLockTheMenus) {
    const struct {
        const char* name;
        eKeyFamily family;
        int32_t slot;
        KeyboardEvent key;
        // A refused or cancelled capture leaves the default here: W for the map keeps M, and ESC
        // keeps A.
        int32_t boundKey; // the slot's primary afterwards
        // The menu key refused for the map answers with the top face button. The other rows answer
        // with the right one, even where the binding is refused, as with the mouse for pause.
        uint32_t captureBit;
    } rows[] = {
        {"a menu key for the map", kFamilyButton, kButtonSlotMap, KeyDown(KeyLetter('w')), KeyLetter('m'),
         kPadBitFaceTop},
        {"G for the map", kFamilyButton, kButtonSlotMap, KeyDown(KeyLetter('g')), KeyLetter('g'),
         kPadBitFaceRight},
        {"the mouse for pause", kFamilyButton, kButtonSlotPause, Mouse(1, 0, 0), KeyLetter('i'),
         kPadBitFaceRight},
        {"the mouse to sprint", kFamilyButton, kButtonSlotSprint, Mouse(1, 0, 0), kKeyMouseLeft,
         kPadBitFaceRight},
        {"ESC cancels", kFamilyMove, kMoveSlotLeft, KeyDown(kKeyEscape), KeyLetter('a'), kPadBitFaceRight},
        {"the wheel for skills", kFamilyHotkey, kHotkeySlotSkills, Mouse(0x20, 0, 0, 120), KeyLetter('k'),
         kPadBitFaceRight},
        {"the wheel for the HUD", kFamilyHotkey, kHotkeySlotHud, Mouse(0x20, 0, 0, 120), kKeyWheelUp,
         kPadBitFaceRight},
        {"a chord on F", kFamilyChord, kChordSlotRage, KeyDown(KeyLetter('f')), KeyLetter('f'),
         kPadBitFaceRight},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Earlier rows rebind keys, such as G to the map, so every row starts from the defaults.
        SetDefaultKeyBindings();
        ASSERT_TRUE(KeyBindings_StartCapture(row.family, row.slot, true));
        EXPECT_TRUE(IsKeyCapturePending());
        EXPECT_EQ(Frame({row.key}).buttons, row.captureBit);
        const bool wheel = row.key.mouseFlags == 0x20;
        EXPECT_EQ(IsKeyCapturePending(), !wheel) << "a wheel completes at once, a key after release";
        // Passing the same event again keeps a key held, so its capture bit is still reported. The
        // wheel's capture is already over and gives no button.
        EXPECT_EQ(Frame({row.key}).buttons == 0, wheel) << "held: still captured";
        // The empty frame is the release that ends a key's capture, so the binding is read only
        // after it.
        Frame({});
        EXPECT_FALSE(IsKeyCapturePending());
        EXPECT_EQ(KeyBindings_SlotKey(row.family, row.slot, true), row.boundKey);
    }
    StartButtonCapture(kButtonSlotBlock, true);
    // An ignored key neither ends the capture nor gives a button; TearDown cancels what is left
    // pending.
    EXPECT_EQ(Frame({KeyDown(kKeyPrint)}).buttons, 0u) << "print is not captured";
    EXPECT_TRUE(IsKeyCapturePending());
}

} // namespace
