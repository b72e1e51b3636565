// The pad interface's base behaviours, the replay pad, the pad list and the pad-read job.
#include "platform/input/replay_pad.h"
#include "platform/input/tests/pad_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using padtest::Buttons;
using padtest::FakePad;

// Pads are scripted through their public fields, the code under test runs once per simulated frame
// through PadReadJob or Update, and the outcome is read back through the Pads_ accessors. The pad
// list, the services and the replay device are shared by the whole process, so the order of calls
// inside a test matters and each test begins from what the fixture's SetUp leaves. Factories and
// service callbacks capture nothing, so they reach a test's data through static locals.
class PadListTest : public padtest::PadFixture {};

// The first two rows pair a special handle with an ordinary state and expect no state in the text,
// so the handle is judged before the state. Value 9 stands outside the named states and has to
// reach the fallback text.
TEST_F(PadListTest, DescribeStateNamesTheHandleAndTheConnectionState) {
    FakePad pad("pad");
    const struct {
        int32_t handle;
        PadConnectionState state;
        const char* text;
    } rows[] = {
        {-1, kPadConnected, "no handle"},
        {static_cast<int32_t>(kPadFakeHandle), kPadIdle, "fake handle"},
        {7, kPadDisconnected, "7 disconnected"},
        {7, kPadConnected, "7 connected"},
        {7, kPadIdle, "7 is idle"},
        {7, kPadIntercepted, "7 was intercepted"},
        {7, static_cast<PadConnectionState>(9), "7 is corrupt"},
    };
    for (const auto& row : rows) {
        pad.handle = row.handle;
        pad.states[0] = row.state;
        char text[32];
        // Filling the buffer with a non-zero byte means the terminator found by EXPECT_STREQ has
        // to come from DescribeState, not from an earlier row or a zeroed buffer.
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(pad.DescribeState(text, sizeof text, 0), static_cast<int32_t>(std::strlen(row.text)));
        EXPECT_STREQ(text, row.text);
    }
    // The full text "1234 connected" needs 14 characters. Six bytes hold five of them and the
    // terminator, so the text ends after the space, and the result is the 5 characters stored, not
    // the 14 wanted.
    char small[6];
    pad.handle = 1234;
    pad.states[0] = kPadConnected;
    EXPECT_EQ(pad.DescribeState(small, sizeof small, 0), 5) << "bounded by the buffer";
    EXPECT_STREQ(small, "1234 ");
    // The base answers of the optional slots.
    PadSample sample = Buttons(0x55);
    // FakePad does not override ReadStateAt or the four calls checked after it, so HwPad's own
    // versions answer. Sample number 5 is ignored and the read goes to ReadState for pad 1,
    // replacing 0x55 with 3.
    pad.samples[1] = Buttons(3);
    pad.states[1] = kPadIdle;
    EXPECT_EQ(pad.ReadStateAt(&sample, 1, 5), kPadIdle) << "reads the latest";
    EXPECT_EQ(sample.buttons, 3u);
    EXPECT_EQ(pad.GetStateCount(0), 1);
    EXPECT_EQ(pad.GetReadCount(0), 1);
    EXPECT_FALSE(pad.IsTouchActiveAt(0, 0));
    EXPECT_FALSE(pad.IsMiravelPad(0));
}

TEST_F(PadListTest, TheReplayPadReadsItsDeviceAsAController) {
    // The replay device lives outside the ReplayPad object, so it is reset here and again at the
    // end to keep samples from passing between tests.
    ReplayPadDevice_Reset();
    ReplayPad pad;
    ASSERT_TRUE(pad.Init());
    char text[16];
    pad.DescribeState(text, sizeof text, 0);
    EXPECT_STREQ(text, "no handle");

    PadSample untouched = Buttons(0xABC);
    EXPECT_EQ(pad.ReadState(&untouched, 4), kPadDisconnected) << "index 4 is out of range";
    EXPECT_EQ(untouched.buttons, 0xABCu) << "and the sample is left as it was";
    EXPECT_EQ(pad.ReadState(&untouched, -1), kPadDisconnected);
    EXPECT_EQ(untouched.buttons, 0xABCu);

    PadSample held = Buttons(kPadBitFaceBottom);
    // One new sample is reported as connected by the next Update and as idle by the one after.
    // Idle therefore means present with nothing new, not absent.
    ReplayPadDevice_SetSample(1, held);
    pad.Update();
    EXPECT_EQ(pad.GetConnectionState(1), kPadConnected);
    EXPECT_TRUE(pad.HadInput());
    EXPECT_FALSE(pad.IsConnected(0));
    pad.Update();
    EXPECT_EQ(pad.GetConnectionState(1), kPadIdle) << "nothing new";
    EXPECT_FALSE(pad.HadInput());
    // An idle read still delivers the last sample on this back end; starting from zero proves that
    // the button was written by ReadState.
    PadSample read = {};
    EXPECT_EQ(pad.ReadState(&read, 1), kPadIdle);
    EXPECT_EQ(read.buttons, kPadBitFaceBottom);

    // This sample also releases the face button held before, so the check covers two things that
    // do not count as input: a button going up and a trigger pulled fully.
    PadSample triggers = {};
    triggers.r2 = 1.0f;
    ReplayPadDevice_SetSample(1, triggers);
    pad.Update();
    EXPECT_EQ(pad.GetConnectionState(1), kPadConnected);
    EXPECT_FALSE(pad.HadInput()) << "triggers alone are not input";

    pad.SetVibration(1, 12.0f, 200.0f);
    float first = 0.0f, second = 0.0f;
    ASSERT_TRUE(ReplayPadDevice_GetVibration(1, &first, &second));
    EXPECT_EQ(first, 12.0f);
    EXPECT_EQ(second, 200.0f);
    ReplayPadDevice_Disconnect(1);
    pad.Update();
    EXPECT_EQ(pad.GetConnectionState(1), kPadDisconnected);
    ReplayPadDevice_Reset();
}

TEST_F(PadListTest, CreatePadsListsTheBackEndsInOrderAndAFailedFirstLeavesItEmpty) {
    // The factories record each pad they make here, so the listed pointers can be compared with
    // them. firstInit is read when the first factory runs and has to be set before CreatePads.
    static FakePad* made[3];
    static bool firstInit;
    PadServices services = {};
    services.makeXInputPad = [] {
        auto* pad = new FakePad("xinput");
        pad->initResult = firstInit;
        return static_cast<HwPad*>(made[0] = pad);
    };
    services.makePlatformPad = [] {
        auto* pad = new FakePad("platform");
        pad->initResult = false; // listed whatever Init answers
        return static_cast<HwPad*>(made[1] = pad);
    };
    services.makeKeyboardMousePad = [] { return static_cast<HwPad*>(made[2] = new FakePad("kbm", true)); };
    Pads_SetServices(services);

    firstInit = true;
    CreatePads();
    const PadList& list = Pads_List();
    ASSERT_EQ(list.count, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list.backends[i], made[i]);
    // Creating the pads chooses none of them; a current pad appears only once the list is polled
    // or changed.
    EXPECT_EQ(list.currentPad, nullptr);
    EXPECT_EQ(list.defaultOrder[31], 31);
    EXPECT_EQ(Player(1).padIndex, 1);
    EXPECT_EQ(Player(1).layoutIds[1], -1);
    DestroyPads();

    // The other two factories are still installed, yet the list ends up empty: a first back end
    // that fails Init discards the whole list, not just its own entry.
    firstInit = false;
    CreatePads();
    EXPECT_EQ(Pads_List().count, 0);
    EXPECT_EQ(Player(0).padIndex, 0) << "the players are set up all the same";
    DestroyPads();

    // A back end this host lacks is left out.
    services.makeXInputPad = nullptr;
    Pads_SetServices(services);
    CreatePads();
    // The platform pad now comes first and its Init still answers false, but it stays listed. The
    // rule that a failed Init empties the list thus belongs to the XInput back end, not to
    // whichever pad is first.
    ASSERT_EQ(Pads_List().count, 2);
    EXPECT_EQ(Pads_List().backends[0], made[1]);
}

TEST_F(PadListTest, TheLastInputChoosesThePad) {
    FakePad xinput("xinput");
    FakePad keyboard("kbm", true);
    ASSERT_TRUE(AddPad(&xinput));
    ASSERT_TRUE(AddPad(&keyboard));

    // No controller: the keyboard qualifies without input and the flag is set once.
    PadReadJob();
    EXPECT_EQ(Pads_CurrentPad(), &keyboard);
    EXPECT_EQ(Pads_LastActivePad(), &keyboard);
    // Taking the flag also clears it, so the second job, which changes nothing, reads false.
    EXPECT_TRUE(Pads_TakePadKindChanged());
    PadReadJob();
    EXPECT_FALSE(Pads_TakePadKindChanged());

    // A button on the controller switches to it at once and stops the keyboard's motors.
    xinput.states[0] = kPadConnected;
    xinput.hadInput = true;
    PadReadJob();
    EXPECT_EQ(Pads_CurrentPad(), &xinput);
    // Exactly one call is expected: the motors are stopped at the moment of the switch, not on
    // each frame.
    ASSERT_EQ(keyboard.vibrations.size(), 1u);
    EXPECT_EQ(keyboard.vibrations[0].first, 0.0f);
    EXPECT_EQ(keyboard.vibrations[0].second, 0.0f);
    EXPECT_TRUE(Pads_TakePadKindChanged());

    // Moving the mouse switches back; input from both in one frame: the later one wins.
    keyboard.hadInput = true;
    // The controller's hadInput is still set from the step above, so both pads report input here.
    // Later means later in the list, and the keyboard was added second.
    PadReadJob();
    EXPECT_EQ(Pads_CurrentPad(), &keyboard);
    EXPECT_TRUE(Pads_TakePadKindChanged());

    // A console-brand controller after a generic one also changes the pad kind.
    FakePad console("console", false, false);
    // A pad not yet listed is appended and the call returns true; for a listed pad it returns
    // false and only moves it.
    ASSERT_TRUE(AddOrRaisePad(&console));
    xinput.hadInput = keyboard.hadInput = false;
    console.hadInput = true;
    PadReadJob();
    EXPECT_EQ(Pads_CurrentPad(), &console);
    EXPECT_TRUE(Pads_TakePadKindChanged());
    EXPECT_FALSE(Pads_NoPadPolled());
}

TEST_F(PadListTest, NothingSwitchesWhileAKeyCaptureWaits) {
    FakePad xinput("xinput");
    FakePad keyboard("kbm", true);
    AddPad(&xinput);
    AddPad(&keyboard);
    static bool capturing = true;
    PadServices services = {};
    services.keyCapturePending = [] { return capturing; };
    Pads_SetServices(services);
    xinput.hadInput = keyboard.hadInput = true;
    // Both updates answer false, which is what makes Pads_NoPadPolled true below. The input flags
    // stay set, so only the pending capture keeps a pad from being chosen.
    xinput.updateResult = keyboard.updateResult = false;
    PadReadJob();
    EXPECT_EQ(Pads_LastActivePad(), nullptr);
    EXPECT_EQ(Pads_CurrentPad(), &keyboard) << "nothing qualified: the last listed back end";
    EXPECT_TRUE(Pads_NoPadPolled());
    EXPECT_EQ(xinput.updates, 1) << "the back ends are still updated";
    capturing = false;
    // Nothing but the capture flag has changed, so the input that was ignored before now counts,
    // and the keyboard wins as the later entry.
    PadReadJob();
    EXPECT_EQ(Pads_LastActivePad(), &keyboard);
}

TEST_F(PadListTest, TheListHoldsEightAndKeepsItsOrderOnRaiseAndRemove) {
    // The test owns the pads; the list holds plain pointers to them.
    std::unique_ptr<FakePad> pads[9];
    for (int i = 0; i < 9; ++i) pads[i] = std::make_unique<FakePad>("pad");
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(AddPad(pads[i].get()));
    EXPECT_FALSE(AddPad(pads[8].get())) << "a 9th is refused";
    EXPECT_EQ(Pads_List().count, 8);

    EXPECT_FALSE(AddOrRaisePad(pads[2].get())) << "already listed: raised to the end";
    // Raising closes the gap: the order becomes 0, 1, 3, 4, 5, 6, 7, 2, so pad 3 moves into place
    // 2.
    EXPECT_EQ(Pads_List().backends[7], pads[2].get());
    EXPECT_EQ(Pads_List().backends[2], pads[3].get());

    // The last active pad is deliberately a different one from the pad removed. RemovePad still
    // clears it, makes the new last entry, pad 7, current and nulls the vacated place.
    Pads_List().lastActivePad = pads[0].get();
    RemovePad(pads[2].get());
    EXPECT_EQ(Pads_List().count, 7);
    EXPECT_EQ(Pads_List().backends[7], nullptr);
    EXPECT_EQ(Pads_LastActivePad(), nullptr);
    EXPECT_EQ(Pads_CurrentPad(), pads[7].get());
    // Entries close up after each removal, so taking place 0 seven times empties the list.
    for (int i = 0; i < 7; ++i) RemovePad(Pads_List().backends[0]);
    EXPECT_EQ(Pads_CurrentPad(), nullptr);
    Pads_ResetList();
}

} // namespace
