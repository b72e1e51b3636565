// The capture's command line and bookkeeping: which present a request arms, and what the run
// says at exit when it was not written.
#include "app/boot/present_capture.h"
#include "app/boot/program_entry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Formats the exit message and checks on the way that the returned length is that of the
// terminated text, so a comparison with "" also proves a length of 0.
std::string NotWritten(const PresentCaptureState& state, uint64_t presented, bool written = false) {
    char line[256];
    const size_t length = PresentCapture_FormatNotWritten(state, presented, written, line, sizeof line);
    EXPECT_EQ(length, std::string(line).size());
    return line;
}

// A bare number names a present and may be 0, while a count after "level+" has to be at least 1.
// No sign, space or trailing character is let through. The long rows sit on the upper limit:
// 100000000 is taken and 100000001 is not.
TEST(PresentCapture, TheCommandLineTakesAPresentOrACountFromTheLevel) {
    struct Row {
        const char* text;
        bool parses;
        uint32_t count;
        bool fromLevel;
    } rows[] = {
        {"250", true, 250, false},      {"0", true, 0, false},
        {"level+1", true, 1, true},     {"level+40", true, 40, true},
        {"level+0", false, 0, false},   {"level+", false, 0, false},
        {"level+-3", false, 0, false},  {"level+ 3", false, 0, false},
        {"level3", false, 0, false},    {"-1", false, 0, false},
        {"+5", false, 0, false},        {"12x", false, 0, false},
        {"100000001", false, 0, false}, {"level+100000000", true, 100000000, true},
    };
    for (const Row& row : rows) {
        const char* argv[] = {"wyrmfall", "--capture", row.text};
        // A fresh record for each row, so a value read below cannot be left over from the row
        // before.
        CommandLine line;
        ASSERT_EQ(CommandLine_Parse(3, argv, &line), row.parses) << row.text;
        if (!row.parses) continue;
        EXPECT_EQ(line.capture[0].count, row.count) << row.text;
        EXPECT_EQ(line.capture[0].fromLevel, row.fromLevel) << row.text;
    }
    const char* none[] = {"wyrmfall", "60"};
    CommandLine line;
    ASSERT_TRUE(CommandLine_Parse(2, none, &line));
    EXPECT_EQ(line.captureCount, 0) << "no capture unless asked for";
}

// The level count is added to the number of the next present: next present 53 and a count of 5
// give 58. The first call settles it, and a later one returns 0 and leaves the number alone.
TEST(PresentCapture, ALevelCountArmsThePresentsAfterTheLevelsFrameOnce) {
    PresentCaptureState level;
    level.request = {5, true};
    // The level came up in frame 52, whose own present (53) was drawn before it was up.
    EXPECT_EQ(PresentCapture_NoteLevelUp(&level, 52, 53), 58u);
    EXPECT_EQ(level.levelFrame, 52u);
    EXPECT_EQ(level.present, 58u);
    EXPECT_EQ(PresentCapture_NoteLevelUp(&level, 90, 91), 0u) << "a later start of the level arms nothing";
    EXPECT_EQ(level.present, 58u);

    // A zero return means that this call armed nothing. The level's frame is still noted for a
    // fixed request.
    PresentCaptureState fixed;
    fixed.request = {250, false};
    fixed.present = 250;
    EXPECT_EQ(PresentCapture_NoteLevelUp(&fixed, 52, 53), 0u) << "a fixed present is armed at start";
    EXPECT_EQ(fixed.present, 250u);
    EXPECT_EQ(fixed.levelFrame, 52u);

    // The same request that gave 58 above gives 0 once it is marked refused.
    PresentCaptureState refused;
    refused.request = {5, true};
    refused.refused = true; // no save folder
    EXPECT_EQ(PresentCapture_NoteLevelUp(&refused, 52, 53), 0u);
}

// The text depends on how far the run got. With 300 presents, number 500 was never reached, so the
// early end is the reason; with 500 it was reached, so the line points to standard error instead.
TEST(PresentCapture, TheExitSaysWhyACaptureWasNotWritten) {
    PresentCaptureState fixed;
    fixed.request = {500, false};
    fixed.present = 500;
    EXPECT_EQ(NotWritten(fixed, 300),
              "capture: present 500 was not written: the run ended after 300 presents");
    EXPECT_EQ(NotWritten(fixed, 500),
              "capture: present 500 was not written (the reason is on standard error)");
    EXPECT_EQ(NotWritten(fixed, 500, true), "") << "written: nothing to say";

    // Until the level is up there is no present number to name, so the line repeats the request.
    // After the call below, 53 + 5 = 58 is named beside it.
    PresentCaptureState level;
    level.request = {5, true};
    EXPECT_EQ(NotWritten(level, 40),
              "capture: level+5 was not written: the start level never came up (40 presents)");
    PresentCapture_NoteLevelUp(&level, 52, 53);
    EXPECT_EQ(NotWritten(level, 55),
              "capture: level+5 (present 58) was not written: the run ended after 55 presents");

    PresentCaptureState none;
    EXPECT_EQ(NotWritten(none, 10), "") << "nothing asked for";
    PresentCaptureState refused;
    refused.request = {5, false};
    refused.refused = true;
    EXPECT_EQ(NotWritten(refused, 10), "") << "the refusal was said at start";

    // Eight bytes hold seven characters and the terminator. The result is the length stored, not
    // the length the whole message would have had.
    char tiny[8];
    EXPECT_EQ(PresentCapture_FormatNotWritten(fixed, 1, false, tiny, sizeof tiny), 7u);
    EXPECT_STREQ(tiny, "capture");
}

} // namespace

// Nine arguments are the program's name and four pairs, which fills the capture slots in the order
// given. A fifth pair fails the whole parse.
TEST(PresentCapture, UpToFourCapturesAndAFrameSizeComeFromTheCommandLine) {
    const char* four[] = {"wyrmfall",  "--capture", "150",       "--capture", "level+3",
                          "--capture", "0",         "--capture", "210"};
    CommandLine line;
    ASSERT_TRUE(CommandLine_Parse(9, four, &line));
    ASSERT_EQ(line.captureCount, 4);
    EXPECT_EQ(line.capture[0].count, 150u);
    EXPECT_TRUE(line.capture[1].fromLevel);
    EXPECT_EQ(line.capture[3].count, 210u);
    const char* five[] = {"wyrmfall", "--capture", "1", "--capture", "2", "--capture",
                          "3",        "--capture", "4", "--capture", "5"};
    EXPECT_FALSE(CommandLine_Parse(11, five, &line)) << "a fifth capture is refused, not dropped";

    // Both ends of the range are tried: 64 and 16384 are accepted, 63 and 16385 are not. The
    // separator is a lower-case x, with digits alone on both sides and nothing after them.
    struct Row {
        const char* text;
        bool parses;
        int32_t width, height;
    } rows[] = {
        {"480x270", true, 480, 270}, {"64x64", true, 64, 64},    {"16384x64", true, 16384, 64},
        {"63x270", false, 0, 0},     {"480x16385", false, 0, 0}, {"480", false, 0, 0},
        {"480x", false, 0, 0},       {"x270", false, 0, 0},      {"480x270x1", false, 0, 0},
        {"-480x270", false, 0, 0},   {"480x-270", false, 0, 0},  {"480X270", false, 0, 0},
        {" 480x270", false, 0, 0},   {"480x 270", false, 0, 0},  {"99999999999x270", false, 0, 0},
    };
    for (const Row& row : rows) {
        const char* argv[] = {"wyrmfall", "--frame-size", row.text};
        ASSERT_EQ(CommandLine_Parse(3, argv, &line), row.parses) << row.text;
        if (!row.parses) continue;
        EXPECT_EQ(line.frameWidth, row.width) << row.text;
        EXPECT_EQ(line.frameHeight, row.height) << row.text;
    }
}

// The last argument is how many presents have begun, and a capture is still ahead only if its
// number is greater. Done, refused and not yet placed captures are passed over, and -1 means that
// none is left.
TEST(PresentCapture, TheRenderThreadsSlotTakesTheEarliestCaptureStillAhead) {
    PresentCaptureState states[4];
    states[0].request = {240, false};
    states[0].present = 240;
    states[1].request = {180, false};
    states[1].present = 180;
    states[2].request = {5, true}; // the level is not up yet
    states[3].request = {200, false};
    states[3].present = 200;
    states[3].refused = true;
    bool done[4] = {};
    EXPECT_EQ(PresentCapture_NextToArm(states, done, 4, 0), 1) << "the earlier present first";
    done[1] = true;
    // Present 200 would come before 240, but its state is refused, so the answer is index 0.
    EXPECT_EQ(PresentCapture_NextToArm(states, done, 4, 181), 0);
    // Places the third capture at 53 + 5 = 58, which makes it the nearest one while 55 presents
    // have begun.
    PresentCapture_NoteLevelUp(&states[2], 52, 53);
    EXPECT_EQ(PresentCapture_NextToArm(states, done, 4, 55), 2) << "placed by the level, before 240";
    EXPECT_EQ(PresentCapture_NextToArm(states, done, 4, 58), 0) << "present 58 was begun: it is gone";
    EXPECT_EQ(PresentCapture_NextToArm(states, done, 4, 240), -1);
    EXPECT_EQ(PresentCapture_NextToArm(states, done, 0, 0), -1);
}
