// Input replays: the parser's grammar and limits, and what a replay posts frame by frame.
#include "app/window/input_replay.h"
#include "app/window/tests/input_test_support.h"
#include "app/window/window.h"
#include "platform/input/replay_pad.h"
#include "shim/xinput/xinput.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace win32;

// Parses short replay texts into one shared event table and checks either its fields or the
// wording of the refusal, then posts events at chosen frames and reads them back from the message
// queue, the replay pad or the XInput layer. Parsing replaces the table, and posting moves forward
// through it, so a test parses first and then asks for rising frames. The last two tests go
// through files instead and use the replay the module itself holds. Pad and XInput state outlives
// a test, which is why it is reset around its use.
InputReplay g_parsed;

// The length is passed along with the text, so a zero byte inside it reaches the parser instead of
// ending the input.
bool Parse(const std::string& text, std::string* error = nullptr) {
    char message[128];
    const bool ok = InputReplay_Parse(text.data(), text.size(), &g_parsed, message, sizeof message);
    if (error != nullptr) *error = message;
    return ok;
}

TEST(InputReplay, LinesOfEachKind) {
    ASSERT_TRUE(Parse("# a comment\n"
                      "0 message WM_ACTIVATE 1 0\r\n"
                      "\n"
                      "  2\tkeyboard 0x1E 0 0x41   # A down\n"
                      "2 keyboard 0x1E 1 0x41 WM_KEYUP\n"
                      "3 mouse 0 0x400 -120 -5 7\n"
                      "3 message WM_HOTKEY -2 0\n"
                      "9 quit\n"
                      "9 quit 4\n"
                      "9 pad 3 0x3FFFF -1000 1000 0 -5 0 1000\n"
                      "9 pad 0 0x1200\n"
                      "10 pad 0 off"));
    // Twelve lines give ten events, since the comment and the blank line add none. Tabs, leading
    // blanks, a carriage return and a last line without a newline are all accepted.
    ASSERT_EQ(g_parsed.count, 10u);
    const ReplayEvent& key = g_parsed.events[1];
    EXPECT_EQ(key.kind, eReplayKind::kKeyboard);
    EXPECT_EQ(key.frame, 2u);
    EXPECT_EQ(key.values[2], 0x41);
    // The line names no message, so the parser fills it in from the flag 0, key down. The next
    // line gives WM_KEYUP itself.
    EXPECT_EQ(key.values[3], WM_KEYDOWN) << "the message follows the key-up flag";
    EXPECT_EQ(g_parsed.events[2].values[3], WM_KEYUP);
    // A mouse line keeps its order: flags, button flags, button data, then the motion, so the
    // third value is the -120.
    EXPECT_EQ(g_parsed.events[3].values[2], -120);
    EXPECT_EQ(g_parsed.events[4].values[1], -2);
    EXPECT_EQ(g_parsed.events[6].values[0], 4);
    const ReplayEvent& pad = g_parsed.events[7];
    EXPECT_EQ(pad.kind, eReplayKind::kPad);
    EXPECT_EQ(pad.values[0], 3);
    EXPECT_EQ(pad.values[2], -1000);
    // Pad values are the pad index, the buttons, four stick values and two triggers, which puts
    // the second trigger at index 7.
    EXPECT_EQ(pad.values[7], 1000);
    EXPECT_EQ(g_parsed.events[8].values[6], 1000) << "L2's bit alone pulls the trigger fully";
    EXPECT_EQ(g_parsed.events[8].values[7], 1000) << "and R2's";
    // -1 lies outside the button range 0-0x3FFFF, so "off" cannot be mistaken for a connected pad
    // with no button held.
    EXPECT_EQ(g_parsed.events[9].values[1], -1) << "off";
}

TEST(InputReplay, MalformedLinesAreRefusedWithTheirLineNumber) {
    // Many rows sit one step outside a limit, such as 0x10000 for a 16-bit value or 1001 for a
    // stick. WM_GETMINMAXINFO is refused by name and by its number 0x24 alike; its lParam is a
    // pointer to a structure.
    const struct {
        // A std::string rather than a plain pointer, because one row holds a zero byte and needs
        // its length of 7 given.
        std::string text;
        const char* error;
    } cases[] = {
        {"x quit", "line 1: the frame is not a number 0-100000000"},
        {"100000001 quit", "line 1: the frame is not a number 0-100000000"},
        {"5 quit\n4 quit", "line 2: frames go back"},
        {"1 jump", "line 1: expected message, keyboard, mouse, quit, pad or xinput"},
        {"1 xinput 4 0", "line 1: xinput takes a user 0-3"},
        {"1 xinput 0 0 0", "line 1: xinput takes buttons, then two triggers and four stick axes, or off"},
        {"1 xinput 0 0x10000", "line 1: xinput buttons must be 0-0xFFFF"},
        {"1 xinput 0 0 256 0 0 0 0 0", "line 1: xinput triggers must be 0-255 and stick axes -32768-32767"},
        {"1 xinput 0 0 0 0 0 -32769 0 0",
         "line 1: xinput triggers must be 0-255 and stick axes -32768-32767"},
        {"1", "line 1: nothing follows the frame"},
        {"1 message WM_GETMINMAXINFO 0 0", "line 1: not a message a replay can name"},
        {"1 message 0x24 0 0", "line 1: not a message a replay can name"},
        {"1 message WM_SIZE 0", "line 1: a message takes a name, wParam and lParam"},
        {"1 message WM_SIZE 0 0x10000000000000000", "line 1: wParam and lParam must be 64-bit numbers"},
        {"1 keyboard 0x10000 0 0", "line 1: keyboard values must be 0-0xFFFF"},
        {"1 keyboard 1 0 0 WM_NOTHING",
         "line 1: the keyboard message must be a message name or a 32-bit number"},
        {"1 mouse 0 0 -32769 0 0", "line 1: mouse flags and button values must be 16-bit numbers"},
        {"1 mouse 0 0 0 2147483648 0", "line 1: the mouse motion must be 32-bit numbers"},
        {"1 quit 1 2", "line 1: quit takes at most an exit code"},
        {"1 quit 1 2 3 4 5 6 7 8 9", "line 1: too many values"},
        {"1 pad", "line 1: pad takes a pad index 0-3"},
        {"1 pad 4 0", "line 1: pad takes a pad index 0-3"},
        {"1 pad 0", "line 1: pad takes buttons, then four stick values, then two triggers, or off"},
        {"1 pad 0 1 2 3", "line 1: pad takes buttons, then four stick values, then two triggers, or off"},
        {"1 pad 0 0x40000", "line 1: pad buttons must be 0-0x3FFFF"},
        {"1 pad 0 on", "line 1: pad buttons must be 0-0x3FFFF"},
        {"1 pad 0 0 1001 0 0 0", "line 1: pad sticks must be -1000-1000 and triggers 0-1000"},
        {"1 pad 0 0 0 0 0 -1000 -1 0", "line 1: pad sticks must be -1000-1000 and triggers 0-1000"},
        {std::string("1 quit\0", 7), "line 1: a character that is not printable"},
        {"1 quit \xC3\xA9", "line 1: a character that is not printable"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Parse(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        // A refusal leaves no events at all, not even the good ones before the bad line: "5 quit"
        // in the third row was valid but is gone as well.
        EXPECT_EQ(g_parsed.count, 0u);
    }
}

TEST(InputReplay, LimitsOfLinesAndEvents) {
    // Six characters and 249 blanks make exactly 255. The blank added below makes 256, so trailing
    // blanks count towards the limit.
    const std::string line255 = "1 quit" + std::string(249, ' ');
    EXPECT_TRUE(Parse(line255));
    std::string error;
    EXPECT_FALSE(Parse(line255 + " ", &error));
    EXPECT_EQ(error, "line 1: the line is longer than 255 characters");

    std::string events;
    // Fills the table to its 4096 events; the one after that is reported with its own line number,
    // 4097.
    for (uint32_t i = 0; i < kReplayCapacity; ++i) events += "1 quit\n";
    EXPECT_TRUE(Parse(events));
    EXPECT_EQ(g_parsed.count, kReplayCapacity);
    EXPECT_FALSE(Parse(events + "1 quit\n", &error));
    EXPECT_EQ(error, "line 4097: more than 4096 events");
}

// Posting needs a window and raw input, so these tests take the input fixture's set-up; the class
// only gives them their own suite name.
class InputReplayPosting : public inputtest::InputTest {};

TEST_F(InputReplayPosting, EventsArePostedWhenTheirFrameIsPumped) {
    ASSERT_TRUE(Window_Create(1280, 720));
    const HWND window = Window_Handle();
    ASSERT_TRUE(Parse("0 message WM_KEYDOWN 0x41 0\n"
                      "2 keyboard 0x1E 0 0x41\n"
                      "2 mouse 0 1 0 3 4\n"
                      "5 quit 2\n"));
    // The result is the number of events handed over by this call. An event goes out once, at the
    // first call whose frame is not before its own.
    EXPECT_EQ(InputReplay_Post(&g_parsed, 0, window), 1u);
    EXPECT_EQ(InputReplay_Post(&g_parsed, 1, window), 0u);
    // Frames 2 and 3 were skipped, and both events of frame 2 still go out at frame 4, late but
    // not lost.
    EXPECT_EQ(InputReplay_Post(&g_parsed, 4, window), 2u);
    // One key message and two raw-input records so far. The quit belongs to frame 5 and must not
    // have been posted yet.
    EXPECT_EQ(GetDesktopState().postedMessages, 3u);
    EXPECT_FALSE(GetDesktopState().quitPosted);
    EXPECT_EQ(InputReplay_Post(&g_parsed, 100, window), 1u);
    EXPECT_EQ(GetDesktopState().quitCode, 2);

    MSG message = {};
    // Messages come off the queue in the order they were posted: the plain key message first, then
    // the keyboard record as WM_INPUT.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_KEYDOWN);
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    ASSERT_EQ(message.message, WM_INPUT);
    rawinput::RAWINPUT record = {};
    // Goes in as the room in the buffer. The call returns the bytes copied, and a keyboard record
    // is shorter than the whole RAWINPUT union.
    UINT size = sizeof(record);
    ASSERT_EQ(rawinput::GetRawInputData(reinterpret_cast<rawinput::HRAWINPUT>(message.lParam),
                                        rawinput::RID_INPUT, &record, &size,
                                        sizeof(rawinput::RAWINPUTHEADER)),
              rawinput::kKeyboardRecordSize);
    EXPECT_EQ(record.data.keyboard.MakeCode, 0x1E);
    EXPECT_EQ(record.data.keyboard.Message, WM_KEYDOWN);
}

// Pad lines bypass the window, so a null handle is enough here. Posting sets the replay device,
// Update takes that state over, and only then does ReadState see it.
TEST(InputReplay, PadLinesDriveTheReplayPadWithoutAWindow) {
    ReplayPadDevice_Reset();
    ReplayPad pad;
    ASSERT_TRUE(Parse("1 pad 1 0x840 250 -500 0 0\n"
                      "3 pad 1 0 0 0 0 0 400 0\n"
                      "4 pad 1 off\n"));
    EXPECT_EQ(InputReplay_Post(&g_parsed, 1, nullptr), 1u);
    pad.Update();
    PadSample sample = {};
    ASSERT_EQ(pad.ReadState(&sample, 1), kPadConnected);
    EXPECT_TRUE(pad.HadInput());
    // 0x840 is 0x800 for L1 and 0x40 for the bottom face button. The line gives no pressures, so
    // held buttons read 1.0 and the others 0.0.
    EXPECT_EQ(sample.buttons, kPadBitL1 | kPadBitFaceBottom);
    EXPECT_EQ(sample.pressures[kPressureL1], 1.0f);
    EXPECT_EQ(sample.pressures[kPressureFaceBottom], 1.0f);
    EXPECT_EQ(sample.pressures[kPressureR1], 0.0f);
    // Stick and trigger values are thousandths: 250 becomes 0.25, and the 400 further down becomes
    // 0.4.
    EXPECT_FLOAT_EQ(sample.leftX, 0.25f);
    EXPECT_FLOAT_EQ(sample.leftY, -0.5f);
    EXPECT_EQ(InputReplay_Post(&g_parsed, 3, nullptr), 1u);
    pad.Update();
    pad.ReadState(&sample, 1);
    EXPECT_FLOAT_EQ(sample.l2, 0.4f);
    EXPECT_FALSE(pad.HadInput()) << "a trigger alone is not input";
    EXPECT_EQ(InputReplay_Post(&g_parsed, 4, nullptr), 1u);
    pad.Update();
    // "off" disconnects the pad, which differs from the line before it, where the pad stayed
    // connected with no button held.
    EXPECT_FALSE(pad.IsConnected(1));
    ReplayPadDevice_Reset();
}

// The values stand at the ends of their ranges, 255 for a trigger and -32768 and 32767 for a
// stick, and must arrive unscaled. "off" then makes the same user read as not connected.
TEST(InputReplay, XInputLinesDriveTheXInputLayer) {
    xinput::Device_Reset();
    ASSERT_TRUE(Parse("1 xinput 2 0x1000 255 0 -32768 32767 0 0\n2 xinput 2 off\n"));
    EXPECT_EQ(InputReplay_Post(&g_parsed, 1, nullptr), 1u);
    xinput::XINPUT_STATE state = {};
    ASSERT_EQ(xinput::XInputGetState(2, &state), xinput::ERROR_SUCCESS);
    EXPECT_EQ(state.Gamepad.wButtons, 0x1000);
    EXPECT_EQ(state.Gamepad.bLeftTrigger, 255);
    EXPECT_EQ(state.Gamepad.sThumbLX, -32768);
    EXPECT_EQ(state.Gamepad.sThumbLY, 32767);
    EXPECT_EQ(InputReplay_Post(&g_parsed, 2, nullptr), 1u);
    EXPECT_EQ(xinput::XInputGetState(2, &state), xinput::ERROR_DEVICE_NOT_CONNECTED);
    xinput::Device_Reset();
}

TEST(InputReplay, AReplayStartedInARunningGameCountsItsFramesFromItsStart) {
    // An array and not a pointer to a literal, because mkstemp writes the name it chose over the X
    // characters.
    char path[] = "/tmp/wyrm-replay-start-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char text[] = "0 pad 0 0x40\n5 pad 0 0\n";
    // One byte less than the array, since its closing zero is not printable and would make the
    // parser refuse the file.
    ASSERT_EQ(write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    close(fd);
    ASSERT_TRUE(InputReplay_Load(path));
    // File frame 0 now falls on game frame 100 and file frame 5 on 105, which gives the steps
    // below: nothing at 99, the button at 100, no new line and so idle at 104, released at 105.
    InputReplay_StartAt(100);
    ReplayPad pad;
    PadSample sample = {};
    const struct {
        uint32_t frame;
        PadConnectionState state;
        uint32_t buttons;
    } steps[] = {{99, kPadDisconnected, 0},
                 {100, kPadConnected, kPadBitFaceBottom},
                 {104, kPadIdle, 0},
                 {105, kPadConnected, 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.frame);
        InputReplay_PostDue(step.frame);
        pad.Update();
        EXPECT_EQ(pad.ReadState(&sample, 0), step.state);
        // Buttons are compared only for a connected result; for the other two states the row's 0
        // is a filler.
        if (step.state == kPadConnected) EXPECT_EQ(sample.buttons, step.buttons);
    }
    ASSERT_TRUE(InputReplay_Load(path)) << "a fresh load starts at frame 0 again";
    // With the offset of 100 still in force nothing would be due at frame 0.
    InputReplay_PostDue(0);
    pad.Update();
    EXPECT_TRUE(pad.IsConnected(0));
    InputReplay_Reset();
    std::remove(path);
}

TEST(InputReplay, OnlyRegularFilesOfAtMostOneMebibyteLoad) {
    char directory[] = "/tmp/wyrm-replay-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string path = std::string(directory) + "/quit.replay";
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("3 quit\n", file);
    // Closing writes the buffered text out; until then the loader could find an empty file.
    std::fclose(file);
    // The reason for a refused load goes to the error stream, as the function itself returns only
    // false.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(InputReplay_Load(path.c_str()));
    EXPECT_EQ(InputReplay_Count(), 1u);
    EXPECT_FALSE(InputReplay_Load(directory));
    // A failed load also drops the replay that was loaded before it, so the count falls from 1 to
    // 0.
    EXPECT_EQ(InputReplay_Count(), 0u);
    EXPECT_FALSE(InputReplay_Load((path + ".missing").c_str()));
    // Opening a named pipe for reading normally blocks until someone opens it for writing, so a
    // loader that did so would hang the test here.
    const std::string pipe = std::string(directory) + "/pipe.replay";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(InputReplay_Load(pipe.c_str())); // refused at once, never waiting for a writer
    std::remove(pipe.c_str());
    // Ends the capture, so it comes after the last load; messages printed later would not be in
    // the string.
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("is not a regular file of at most 1 MiB"), std::string::npos);
    EXPECT_NE(errors.find("cannot be opened"), std::string::npos);
    // rmdir removes only an empty directory, so the replay file has to go first, as the pipe
    // already did.
    std::remove(path.c_str());
    rmdir(directory);
}

} // namespace
