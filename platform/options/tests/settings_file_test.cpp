/*
 * Checks the settings.ini reader and writer against the packed options record. Text goes in
 * through Settings_ReadText or a real file, and the tests look at the record's bits, the text
 * produced or the file on disc. The settings module keeps state of its own, such as its path and
 * the chosen keyboard layout, so the fixture resets it around each test and points it at a
 * directory named from the process id and test name. Two tests also change the debug sink and the
 * current keyboard layout, which they set back at the end.
 */
#include "core/system/debug_output.h"
#include "platform/input/key_bindings.h"
#include "platform/input/key_glyphs.h"
#include "platform/options/options_layout.h"
#include "platform/options/options_record.h"
#include "platform/options/settings_file.h"
#include "shim/rawinput/keyboard_layout.h"
#include "testsupport/stale_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct SettingsFileTest : testing::Test {
    std::filesystem::path dir;
    // googletest builds a new fixture for each test, so the record starts as zeros and no field
    // carries over.
    uint8_t record[kSaveOptionsSize] = {};

    void SetUp() override {
        // The reset comes before Settings_SetPath; the start-up test below likewise gives the path
        // again after its own reset.
        Settings_Reset();
        dir = std::filesystem::temp_directory_path() /
              ("wyrm_settings_" + std::to_string(::getpid()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a directory left by an aborted run might still
        // hold a settings.ini.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        Settings_SetPath((dir / "settings.ini").c_str());
    }
    void TearDown() override {
        Settings_Reset();
        std::filesystem::remove_all(dir);
    }
    void WriteFile(const std::string& text) {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the next call reads it.
        std::ofstream(dir / "settings.ini", std::ios::binary) << text;
    }
    std::string ReadFile() {
        std::ifstream in(dir / "settings.ini", std::ios::binary);
        std::stringstream s;
        // If the file cannot be opened nothing is inserted, and the result is an empty string
        // rather than an error.
        s << in.rdbuf();
        return s.str();
    }
    void ReadText(const std::string& text) {
        // The length is passed along, so a zero byte inside the text reaches the reader instead of
        // ending it.
        Settings_ReadText(text.data(), text.size(), record);
    }
    uint32_t W(uint32_t at) const { return optrec::U32(record, at); }
};

TEST_F(SettingsFileTest, OneKeyChangesOnlyItsField) {
    // Bare line feeds without a comment and CRLF with a trailing comment must give the same
    // record.
    for (const char* text : {"[Settings]\nVsync=On\n", "[Settings]\r\nVsync=On                        ; Values: Off, On\r\n"}) {
        std::memset(record, 0, sizeof record);
        // Reading rounds this field down to a multiple of ten even without its key; another start
        // value would change here and break the whole-record comparison.
        record[optrec::kMotionBlur] = 30; // already a multiple of ten
        ReadText(text);
        uint8_t expected[kSaveOptionsSize] = {};
        expected[optrec::kMotionBlur] = 30;
        optrec::SetBits(expected, optrec::kWord124, 25, 1, 1);
        EXPECT_EQ(0, std::memcmp(expected, record, sizeof record)) << text;
    }
}

TEST_F(SettingsFileTest, ValuesReadByTheirKeysRules) {
    // `want` is the raw code in the record, not the number in the text: RenderScale=100 is stored
    // as 16 and Off as 5. Numbers take C prefixes, so 010 is octal and gives 8.
    struct Case {
        const char* line;
        uint32_t at, shift, width, want;
    } cases[] = {
        {"DLSSQuality=Ultra", optrec::kWord120, 5, 3, 1},         // first name that begins with the word
        {"DLSSQuality=UltraQuality", optrec::kWord120, 5, 3, 5},
        {"ReflectionQuality=Ultra", optrec::kWord124, 13, 3, 3},  // Ultra before UltraPlus
        {"OcclusionQuality=UltraPlus", optrec::kWord124, 18, 2, 0}, // index 4 modulo 4
        {"RenderScale=Off", optrec::kWord120, 16, 5, 5},
        {"RenderScale=100", optrec::kWord120, 16, 5, 16},
        {"AspectRatio=16:9", optrec::kWord124, 26, 4, 2},
        {"AspectRatio=Foo", optrec::kWord124, 26, 4, 0},          // unmatched gives Auto
        {"Monitor=0x3", optrec::kWord124, 20, 4, 3},
        {"Monitor=010", optrec::kWord124, 20, 4, 8},
        {"FPSLimit=60 ; Values: Off, 30", optrec::kWord120, 1, 4, 4},
        {"MouseMode=Prec", optrec::kFlags196, 1, 1, 1},
    };
    for (const Case& c : cases) {
        std::memset(record, 0, sizeof record);
        // With the field at 0 beforehand, AspectRatio=Foo would pass even if nothing were written;
        // from 3, the wanted 0 proves that Auto was stored.
        optrec::SetU32(record, optrec::kWord124, 3u << 26); // AspectRatio starts at 21:9
        ReadText(std::string("[Settings]\n") + c.line + "\n");
        const uint32_t got = c.at == optrec::kFlags196 ? optrec::ByteBits(record, c.at, c.shift, c.width)
                                                       : optrec::Bits(record, c.at, c.shift, c.width);
        EXPECT_EQ(c.want, got) << c.line;
    }
}

TEST_F(SettingsFileTest, UnmatchedChoiceAndOddCodings) {
    optrec::SetBits(record, optrec::kWord124, 0, 3, 2);
    record[optrec::kMotionBlur] = 35;
    // Film grain has no key in the text below either, yet it is cut to tenths: 0.37 becomes 0.3.
    optrec::SetF32(record, optrec::kFilmGrain, 0.37f);
    // The lower-case section and `preset` key show that names match without regard to case.
    ReadText("[settings]\npreset=Nonsense\nDLSSSharpness=40\nBrightness=300\nHDRContrast=9\n"
             "PrecisionMouseMinDpi=0\nPrecisionMouseExp=500\nPrecisionMouseMaxDpi=0x10\n");
    EXPECT_EQ(2u, optrec::Bits(record, optrec::kWord124, 0, 3)); // unmatched keeps the field
    EXPECT_EQ(30, record[optrec::kMotionBlur]);                  // absent still rounds down
    EXPECT_NEAR(0.3f, optrec::F32(record, optrec::kFilmGrain), 1e-6f);
    // The record holds one more than the text's number here: 40 is stored as 41.
    EXPECT_EQ(41, record[optrec::kDlssSharpness]);
    // Cut to a byte, 300 would have become 44.
    EXPECT_EQ(100, record[optrec::kBrightness]); // clamped, not wrapped
    EXPECT_FLOAT_EQ(1.8f, optrec::F32(record, optrec::kHdrContrast));
    // The precision mouse values are read back from the settings module, not from the record. The
    // 0 is raised to 1, and 500 comes out as 100.
    EXPECT_EQ(1, Settings_PrecisionMouse().minDpi);
    EXPECT_EQ(16, Settings_PrecisionMouse().maxDpi);
    EXPECT_FLOAT_EQ(100.0f, Settings_PrecisionMouse().exponent);
}

// The bad lines stand between two good ones, so Vsync and HDR both being set shows that reading
// goes on past each refusal.
TEST_F(SettingsFileTest, GarbageLinesAreRefusedOneByOne) {
    std::string text = "[Settings]\nVsync=On\n";
    text += std::string(5000, 'x') + "\n";
    // The explicit length 15 keeps the zero byte and the two letters after it. Without it the
    // string would end at the zero and be a valid Brightness=7.
    text += std::string("Brightness=7\0zz", 15) + "\n";
    // The unclosed `[Settings` must not end the current section, or HDR=On after it would be lost.
    text += "\x01\x02\xff=\n=\n[Settings\nHDR=On\n";
    record[optrec::kBrightness] = 50;
    ReadText(text);
    EXPECT_EQ(1u, optrec::Bits(record, optrec::kWord124, 25, 1));
    EXPECT_EQ(1u, optrec::Bits(record, optrec::kWord120, 0, 1));
    EXPECT_EQ(50, record[optrec::kBrightness]);
}

TEST_F(SettingsFileTest, WrittenLinesLineUpTheirComments) {
    record[optrec::kBrightness] = 50;
    optrec::SetBits(record, optrec::kWord124, 3, 3, 5); // texture code 5: not written
    optrec::SetF32(record, optrec::kHdrContrast, 1.4f);
    ProfileFile empty;
    const std::string text = Settings_WriteText(empty, record);
    EXPECT_NE(std::string::npos, text.find("\r\nBrightness=50                 ; Range: 0 - 100\r\n"));
    EXPECT_NE(std::string::npos, text.find("\r\nHDRContrast=1.400             ; Range: 0.8 - 1.8\r\n"));
    EXPECT_NE(std::string::npos, text.find("\r\nVsync=Off                     ; Values: Off, On\r\n"));
    EXPECT_EQ(std::string::npos, text.find("TextureQuality"));
    // A find result of 0 means the text starts with these lines. With no adapter service set, the
    // device name is written empty.
    EXPECT_EQ(0u, text.find("[Settings]\r\nVideoDevice=\r\nMonitor=0\r\n"));
    std::istringstream lines(text);
    std::string line;
    int32_t commented = 0;
    while (std::getline(lines, line)) {
        const size_t semi = line.find(';');
        if (semi == std::string::npos) continue;
        // The column constant counts from 1 and find from 0: the semicolon is at index 30, so
        // Brightness=50, 13 characters long, gets 17 spaces.
        EXPECT_EQ(static_cast<size_t>(kSettingsCommentColumn - 1), semi) << line;
        ++commented;
    }
    // A new key with a comment moves both sides together, but a new plain key needs the 8 raised.
    EXPECT_EQ(kSettingsKeyCount - 8 - 1, commented); // less the plain keys and TextureQuality
}

TEST_F(SettingsFileTest, OneKeyHelpersReadTheirFormOrGiveTheFallback) {
    static const char* const kModes[] = {"Off", "UltraPerformance", "Performance", "Balanced", "Quality"};
    const std::string text = "[Settings]\r\nEmpty=\r\nHex=0x10 ; Range: 0 - 100\r\nHigh=300\r\n"
                             "Low=-5\r\nFloat=1.25\r\nNaN=nan\r\nMode=Ultra\r\nOther=Unknown\r\n";
    ProfileFile file;
    Profile_Parse(text.data(), text.size(), &file);
    // The fallback 7 lies inside the range, so it can't be mistaken for a clamped value: missing
    // and empty keys give 7, while 300 and -5 go to the limits.
    const struct {
        const char* key;
        int32_t read;
    } ints[] = {{"Missing", 7}, {"Empty", 7}, {"Hex", 16}, {"High", 100}, {"Low", 0}};
    for (const auto& row : ints) EXPECT_EQ(Settings_ReadInt(file, row.key, 7, 0, 100), row.read) << row.key;
    EXPECT_FLOAT_EQ(Settings_ReadFloat(file, "Float", 3.0f, 1.0f, 2.0f), 1.25f);
    // A NaN counts as present and ends at the low limit, not at the fallback 3.
    EXPECT_FLOAT_EQ(Settings_ReadFloat(file, "NaN", 3.0f, 1.0f, 2.0f), 1.0f);
    // The fallback is returned as it is, even though 3 lies outside the range 1 to 2.
    EXPECT_FLOAT_EQ(Settings_ReadFloat(file, "Missing", 3.0f, 1.0f, 2.0f), 3.0f);
    EXPECT_EQ(Settings_ReadChoice(file, "Mode", 0, kModes, 5), 1) << "the first name the word begins";
    EXPECT_EQ(Settings_ReadChoice(file, "Other", 4, kModes, 5), 4);
    EXPECT_STREQ(Settings_ChoiceName(4, kModes, 5), "Quality");
    // The count itself is already out of range; the answer is a fixed text, so callers can print
    // it.
    EXPECT_STREQ(Settings_ChoiceName(5, kModes, 5), "OutOfRange");
    EXPECT_STREQ(Settings_ChoiceName(-1, kModes, 5), "OutOfRange");

    ProfileFile written;
    // Lines are added in call order, and the section line appears although the file object began
    // empty.
    Settings_WriteChoice(&written, "DLSSQuality", 4, kModes, 5);
    Settings_WriteChoice(&written, "FSRQuality", 5, kModes, 5); // past the list: nothing
    Settings_WriteInt(&written, "Brightness", 50, 0, 100);
    Settings_WriteFloat(&written, "HDRContrast", 1.4f, 0.8f, 1.8f);
    Settings_WritePlainInt(&written, "WindowLeft", -8);
    EXPECT_EQ(
        Profile_Text(written),
        "[Settings]\r\n"
        "DLSSQuality=Quality           ; Values: Off, UltraPerformance, Performance, Balanced, Quality\r\n"
        "Brightness=50                 ; Range: 0 - 100\r\n"
        "HDRContrast=1.400             ; Range: 0.8 - 1.8\r\n"
        "WindowLeft=-8\r\n");
}

TEST_F(SettingsFileTest, FileRoundTripKeepsOtherLinesAndWritesOnlyOnChange) {
    // The Vsync under [Other] says the opposite of the one under [Settings], so reading the wrong
    // section would show.
    WriteFile("; my notes\n[Other]\nVsync=Off\n[Settings]\nCustomKey=kept\nvsync=On\n");
    // Both records start from the same encoded defaults, so the comparison below also holds for
    // fields the file doesn't carry.
    Options_Encode(OptionsLive{}, 1, record);
    Settings_Read(record);
    EXPECT_EQ(1u, optrec::Bits(record, optrec::kWord124, 25, 1));
    optrec::SetBits(record, optrec::kWord120, 12, 4, 3);
    ASSERT_TRUE(Settings_Write(record));
    const std::string written = ReadFile();
    // Foreign lines keep their place and text but get CRLF ends, and `vsync` is rewritten where it
    // stood with the key's own spelling.
    EXPECT_EQ(0u, written.find("; my notes\r\n[Other]\r\nVsync=Off\r\n[Settings]\r\nCustomKey=kept\r\nVsync=On "));
    uint8_t again[kSaveOptionsSize];
    Options_Encode(OptionsLive{}, 1, again);
    Settings_Read(again);
    EXPECT_EQ(0, std::memcmp(record, again, sizeof record));
    // Unchanged values leave the file as it is (same inode: no rename happened).
    struct stat before {}, after {};
    ::stat((dir / "settings.ini").c_str(), &before);
    // Having nothing to write still counts as success.
    ASSERT_TRUE(Settings_Write(record));
    ::stat((dir / "settings.ini").c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.ini.tmp"));
}

TEST_F(SettingsFileTest, RefusedFilesAreNeverOverwritten) {
    std::filesystem::create_directory(dir / "settings.ini"); // not a regular file
    Settings_Read(record);
    EXPECT_FALSE(Settings_Write(record));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "settings.ini"));
    // This removes a directory only when it is empty, so it also shows that the refused write put
    // nothing inside.
    std::filesystem::remove(dir / "settings.ini");
    // One byte over the limit; the unchanged size afterwards shows the file was neither replaced
    // nor cut.
    WriteFile(std::string(kSettingsFileMax + 1, 'a'));
    EXPECT_FALSE(Settings_Write(record));
    EXPECT_EQ(kSettingsFileMax + 1, std::filesystem::file_size(dir / "settings.ini"));
}

TEST_F(SettingsFileTest, AStaleTemporaryIsReplacedAndNeverWrittenThroughOrWaitedOn) {
    using namespace testsupport;
    const std::string temporary = (dir / "settings.ini.tmp").string();
    const std::string outside = (dir / "outside.txt").string();
    Options_Encode(OptionsLive{}, 1, record);
    for (const eStaleName kind : kStaleNames) {
        SCOPED_TRACE(StaleNameText(kind));
        // Each round writes the same record. With the last round's file still there nothing would
        // have changed, the write would be skipped and the stale name never met.
        std::filesystem::remove(dir / "settings.ini");
        PutStaleName(kind, temporary, outside);
        // Set again each round so that an earlier success can't hide a write that didn't finish.
        bool written = false;
        EXPECT_TRUE(ReturnsOnItsOwn(temporary, [&] { written = Settings_Write(record); }));
        EXPECT_TRUE(written);
        EXPECT_EQ(FileText(outside), "kept");
        EXPECT_NE(ReadFile().find("[Settings]"), std::string::npos);
        // symlink_status looks at the name itself. A plain exists(path) follows links and would
        // report a dangling one as gone.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temporary)));
    }
}

TEST_F(SettingsFileTest, VideoDeviceMatchesTheWholeDescription) {
    Settings_SetServices({[](int32_t index, char* text, size_t capacity) {
        const char* names[] = {"Adapter A", "Adapter B"};
        if (index < 0 || index > 1) return false;
        std::snprintf(text, capacity, "%s", names[index]);
        return true;
    }});
    ReadText("[Settings]\nVideoDevice=Adapter B\n");
    EXPECT_EQ(1, record[optrec::kAdapter]);
    // Choice keys accept the start of a name, but here that would pick Adapter A, index 0. The
    // index stays 1 because no whole description matches.
    ReadText("[Settings]\nVideoDevice=Adapter\n");
    EXPECT_EQ(1, record[optrec::kAdapter]);
    ProfileFile empty;
    EXPECT_NE(std::string::npos, Settings_WriteText(empty, record).find("VideoDevice=Adapter B\r\n"));
}

// The sink is a plain function without a user pointer, so the lines it keeps have to live in a
// global.
std::vector<std::string> g_logged;
void KeepLogLine(const char* text) {
    g_logged.emplace_back(text);
}

TEST_F(SettingsFileTest, KeyboardLayoutNamesABuiltInLayoutOrKeepsThePreviousOne) {
    g_logged.clear();
    tb::SetDebugSink(&KeepLogLine);
    const struct {
        const char* line; // read after "fr-FR" was chosen, except the first
        const char* layout;
        bool logged;
    } cases[] = {
        {"", "en-US", false}, // no key: the default
        {"KeyboardLayout=", "fr-FR", false},
        {"KeyboardLayout=de-de", "de-DE", false},
        {"KeyboardLayout=00000408", "el-GR", false}, // an identifier
        {"KeyboardLayout=cs-CZ                  ; Values: en-US", "cs-CZ", false},
        {"KeyboardLayout=en", "fr-FR", true}, // names must be whole, not a prefix
        {"KeyboardLayout=ja-JP", "fr-FR", true},
        {"KeyboardLayout=../fr-FR", "fr-FR", true},
    };
    bool first = true;
    for (const auto& c : cases) {
        Settings_Reset();
        // The first row skips this to show the default; the others start from fr-FR, so a refused
        // name has a layout to fall back on.
        if (!first) ReadText("[Settings]\nKeyboardLayout=fr-FR\n");
        first = false;
        // Cleared again after the set-up read, so only the line under test can count as logged.
        g_logged.clear();
        ReadText(std::string("[Settings]\n") + c.line + "\n");
        EXPECT_STREQ(Settings_KeyboardLayout(), c.layout) << c.line;
        EXPECT_EQ(!g_logged.empty(), c.logged) << c.line;
        // A failed EXPECT doesn't stop the test, and indexing an empty vector would be undefined.
        if (c.logged && !g_logged.empty())
            EXPECT_NE(g_logged[0].find("names no keyboard layout; fr-FR stays"), std::string::npos)
                << g_logged[0];
    }
    tb::SetDebugSink(nullptr);

    ProfileFile empty;
    // The last row was refused, so fr-FR is still the chosen layout when the text is written.
    EXPECT_NE(Settings_WriteText(empty, record)
                  .find("\r\nKeyboardLayout=fr-FR" + std::string(10, ' ') +
                        "; Values: en-US, fr-FR, de-DE, el-GR, cs-CZ\r\n"),
              std::string::npos);
}

TEST_F(SettingsFileTest, TheChosenLayoutIsCurrentAfterStartUpAndNamesTheKeys) {
    // The current layout outlives the fixture, so it is kept here and activated again at the end.
    const rawinput::HKL before = rawinput::GetKeyboardLayout(0);
    WriteFile("[Settings]\nKeyboardLayout=fr-FR\n");
    Options_Reset();
    Options_EarlyBoot(record);
    EXPECT_EQ(rawinput::GetKeyboardLayout(0), rawinput::LoadKeyboardLayoutA("fr-FR", 0));
    EXPECT_STREQ(GetKeyGlyphName(KeyLetter('q')), "aKey"); // the US Q key types 'a' on AZERTY
    // The written file keeps the user's choice.
    ASSERT_TRUE(Settings_Write(record));
    // The space after the name matches only the padded line the writer makes, not the line put in
    // the file above.
    EXPECT_NE(ReadFile().find("KeyboardLayout=fr-FR "), std::string::npos);

    // Without the key the start-up leaves the US layout current.
    WriteFile("[Settings]\n");
    Settings_Reset();
    // The reset above calls for the path to be given again before the next start-up.
    Settings_SetPath((dir / "settings.ini").c_str());
    Options_EarlyBoot(record);
    // The first half made fr-FR current, so this shows that a start-up without the key really
    // returns to en-US.
    EXPECT_EQ(rawinput::GetKeyboardLayout(0), rawinput::LoadKeyboardLayoutA("en-US", 0));
    EXPECT_STREQ(GetKeyGlyphName(KeyLetter('q')), "qKey");
    Options_Reset();
    (void)rawinput::ActivateKeyboardLayout(before, 0);
}

} // namespace
