// What a start uses of settings.ini when game.sav holds no options yet, and what the file holds
// when the run ends.
#include "platform/input/pad_input_state.h"
#include "platform/options/options_record.h"
#include "platform/options/settings_file.h"
#include "platform/save/tests/save_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// The display values the game last asked for, plus how often it asked. RunGame and the case table
// fill it by position, so reordering the fields would silently assign values to the wrong ones.
struct Display {
    int calls = 0;
    bool borderless = false, vsync = false;
    int32_t left = 0, top = 0, width = 0, height = 0;
};
// Kept outside the fixture because the applyDisplay callback captures nothing and could not reach
// a member.
Display g_display;

class OptionsFirstRunTest : public savetest::SaveFixture {
protected:
    void TearDown() override {
        // The options and settings are process-wide, so they are cleared here and not left to the
        // next test.
        Options_Reset();
        Settings_Reset();
        SaveFixture::TearDown();
    }

    std::string Ini() const { return root_ + "/Wyrmfall/0/settings.ini"; }
    // Gives an empty string when the file cannot be opened, which then fails the line checks.
    std::string IniText() const {
        std::ifstream in(Ini());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void WriteIni(const char* text) const {
        // Runs before the game has made its folder, so the folder is created here. The temporary
        // stream closes at the end of its statement, so the text is on disk before a run reads it.
        std::filesystem::create_directories(root_ + "/Wyrmfall/0");
        std::ofstream(Ini()) << text;
    }

    // A start up to the first save-data step, then the end of the run (the last step stores the
    // options and writes them out).
    void RunGame() {
        // Clears what an earlier run left in memory, so that a second call behaves like a new
        // process and can learn things from disk alone. PrecisionMouseMode is a separate global
        // and is set back by hand.
        SaveData_Reset();
        Options_Reset();
        Settings_Reset();
        PrecisionMouseMode = false;
        g_display = Display{};
        SaveDataServices services = savetest::RecordingServices();
        services.applyOptions = &Options_Apply;
        services.applyDefaultOptions = &Options_ApplyDefaults;
        services.storeOptions = [] { Options_Store(); };
        SaveData_SetServices(services);
        OptionsServices options{};
        options.applyDisplay = [](const OptionsLive& live) {
            // The old count is read before the assignment replaces the whole struct, so calls goes
            // up by one per callback.
            g_display = {g_display.calls + 1, live.borderless,  live.vsync,       live.windowLeft,
                         live.windowTop,      live.windowWidth, live.windowHeight};
        };
        Options_SetServices(options);
        // The order matters: the save location is found first, then the options take their folder
        // from it, and the services are already in place when the first step runs. A failed ASSERT
        // leaves this function but not the test that called it.
        ASSERT_TRUE(SaveData_InitLocation());
        Options_UseSaveFolder();
        ASSERT_TRUE(SaveData_CreateWriteQueue());
        SaveData_Step();
        applied_ = SaveData_OptionsApplied();
        // Taken before the final save, with build number 0; a record compared with it must be
        // encoded with 0 too.
        Options_Encode(Options_Live(), 0, firstStep_);
        SaveData_RequestOptionsSave();
        SaveData_Step();
        // An empty queue shows that the last step has finished its writes before the test looks at
        // the files.
        ASSERT_EQ(SaveData_QueuedCount(), 0);
    }

    bool applied_ = false;
    uint8_t firstStep_[kSaveOptionsSize] = {}; // the live values the first step left
};

constexpr const char* kHandWindowed = "[Settings]\nDisplayMode=Windowed\nWindowLeft=100\nWindowTop=80\n"
                                      "WindowWidth=1280\nWindowHeight=720\nVsync=On\nMouseMode=Precision\n";

TEST_F(OptionsFirstRunTest, TheFilesValuesHoldWithoutStoredOptionsAndAreWrittenBackAsRead) {
    struct Case {
        const char* what;
        const char* ini; // null: no file
        Display want;
        bool precisionMouse;
        // Searched for with a line break in front, so a key cannot match inside a longer one. The
        // blank or CRLF at the end does the same for the value: 1280 would not match 12800.
        std::vector<std::string> lines; // in the file after the run
    } cases[] = {
        {"no file",
         nullptr,
         {1, true, false, 0, 0, 0, 0},
         false,
         {"DisplayMode=Borderless ", "WindowWidth=0\r\n", "Vsync=Off ", "MouseMode=Classic "}},
        {"hand-written windowed",
         kHandWindowed,
         {1, false, true, 100, 80, 1280, 720},
         true,
         {"DisplayMode=Windowed ", "WindowLeft=100\r\n", "WindowTop=80\r\n", "WindowWidth=1280\r\n",
          "WindowHeight=720\r\n", "Vsync=On ", "MouseMode=Precision "}},
        {"a mode that names none",
         "[Settings]\nDisplayMode=Fullscreen\nWindowWidth=1280\nWindowHeight=720\n",
         {1, true, false, 0, 0, 1280, 720},
         false,
         {"DisplayMode=Borderless ", "WindowWidth=1280\r\n", "WindowHeight=720\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the container along with settings.ini. With the previous case's container still
        // there, its stored options would be applied and this would be no first run.
        std::filesystem::remove_all(root_ + "/Wyrmfall");
        if (c.ini != nullptr) WriteIni(c.ini);
        RunGame();
        EXPECT_FALSE(applied_) << "no stored options were applied";
        const Display& d = g_display;
        EXPECT_EQ(c.want.calls, d.calls);
        EXPECT_EQ(c.want.borderless, d.borderless);
        EXPECT_EQ(c.want.vsync, d.vsync);
        EXPECT_EQ(c.want.left, d.left);
        EXPECT_EQ(c.want.top, d.top);
        EXPECT_EQ(c.want.width, d.width);
        EXPECT_EQ(c.want.height, d.height);
        EXPECT_EQ(c.precisionMouse, PrecisionMouseMode);
        const std::string after = IniText();
        for (const std::string& line : c.lines) EXPECT_NE(after.find("\n" + line), std::string::npos) << line;

        // The next run applies the options the first one stored, and leaves the file as it was.
        RunGame();
        EXPECT_TRUE(applied_);
        EXPECT_EQ(c.want.borderless, g_display.borderless);
        EXPECT_EQ(c.want.width, g_display.width);
        EXPECT_EQ(after, IniText());
    }
}

// The record encoded from plain start values plus borderless must equal the one taken after the
// first step. Comparing byte by byte names the offset of a value that strayed.
TEST_F(OptionsFirstRunTest, WithoutAFileOnlyTheDisplayModeDiffersFromTheStartValues) {
    RunGame();
    OptionsLive start;
    start.borderless = true;
    uint8_t want[kSaveOptionsSize];
    Options_Encode(start, 0, want);
    for (size_t at = 0; at < sizeof want; ++at) EXPECT_EQ(want[at], firstStep_[at]) << "byte " << at;
}

// The first run turns the hand-written file into the game's own form. With the container gone, the
// second run has that file alone to go by, and must write the same text again.
TEST_F(OptionsFirstRunTest, AFileTheGameWroteIsReadBackWholeOnANewContainer) {
    WriteIni(kHandWindowed);
    RunGame();
    const std::string written = IniText();
    // The container is lost; settings.ini stays.
    std::filesystem::remove(Container());
    RunGame();
    EXPECT_FALSE(applied_);
    EXPECT_FALSE(g_display.borderless);
    EXPECT_EQ(1280, g_display.width);
    EXPECT_EQ(written, IniText());
}

} // namespace
