/*
 * Feeds small INI texts to the reader and compares what its handler was given with an expected
 * list. Parse passes a text with Record as the handler, and Record collects the settings in a
 * Recorder. The result is 0 for success, the number of the first failed line, or -1 for a file
 * that can't be read as one.
 */
#include "filesystem/ini_reader.h"

#include "file_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The defaulted comparison covers all three fields and lets the tests compare whole vectors, order
// included.
struct Setting {
    std::string section, name, value;
    bool operator==(const Setting&) const = default;
};

struct Recorder {
    std::vector<Setting> settings;
    std::string refuse; // a name whose settings the handler fails
};

int Record(void* user, const char* section, const char* name, const char* value) {
    auto* recorder = static_cast<Recorder*>(user);
    // Stored before the refusal is decided, so a refused setting still appears in the list.
    recorder->settings.push_back({section, name, value});
    return recorder->refuse == name ? 0 : 1;
}

int32_t Parse(const std::string& text, Recorder& recorder) {
    return Ini_ParseText(text.data(), text.size(), &Record, &recorder);
}

TEST(IniReader, SettingsCommentsSectionsAndContinuations) {
    Recorder recorder;
    const std::string text = "\xEF\xBB\xBF"
                             "; a comment\n"
                             "# another\n"
                             "first = 1\r\n"
                             "[Paths]\n"
                             "second:two words ; inline comment\n"
                             "third = a;b\n"
                             "  continued line\n"
                             "\n"
                             "last=";
    EXPECT_EQ(Parse(text, recorder), 0);
    // Settings before the first header have an empty section. A semicolon starts a comment only
    // after a space, so a;b stays whole. The indented line comes as a second setting named third,
    // not joined to the first.
    const std::vector<Setting> expected = {{"", "first", "1"},
                                           {"Paths", "second", "two words"},
                                           {"Paths", "third", "a;b"},
                                           {"Paths", "third", "continued line"},
                                           {"Paths", "last", ""}};
    EXPECT_EQ(recorder.settings, expected);
}

TEST(IniReader, ReportsTheFirstFailedLineAndGoesOn) {
    Recorder recorder;
    recorder.refuse = "bad";
    EXPECT_EQ(Parse("a=1\nno separator\nbad=2\nb=3\n", recorder), 2);
    ASSERT_EQ(recorder.settings.size(), 3u);
    EXPECT_EQ(recorder.settings.back().name, "b");

    Recorder refused;
    refused.refuse = "bad";
    EXPECT_EQ(Parse("a=1\nbad=2\n[open\n", refused), 2);
}

TEST(IniReader, LinesUpToThreeHundredCharactersAndNoSplitting) {
    // 2 + 298 characters make exactly 300; the line end isn't counted.
    const std::string fits = "k=" + std::string(298, 'x');
    Recorder recorder;
    EXPECT_EQ(Parse(fits + "\nnext=1\n", recorder), 0);
    ASSERT_EQ(recorder.settings.size(), 2u);
    EXPECT_EQ(recorder.settings[0].value.size(), 298u);

    // One character more: the whole line fails; its tail is not read as a line of its own.
    const std::string tooLong = "k=" + std::string(290, 'x') + "=tail=value";
    Recorder cut;
    // The long line has 2 + 290 + 11 = 303 characters and is the second, hence the 2. Neither k
    // nor a piece of its tail may be recorded.
    EXPECT_EQ(Parse("a=1\n" + tooLong + "\nnext=1\n", cut), 2);
    const std::vector<Setting> expected = {{"", "a", "1"}, {"", "next", "1"}};
    EXPECT_EQ(cut.settings, expected);
}

TEST(IniReader, AFileThatIsNotRegularIsRefusedAtOnce) {
    filetest::TempFolder folder;
    const std::string fifo = folder / "configuration.pcpath";
    // Opening a FIFO for reading normally blocks until a writer comes, and none ever does here, so
    // a plain open would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Recorder recorder;
    int32_t result = 0;
    EXPECT_TRUE(
        filetest::ReturnsOnItsOwn(fifo, [&] { result = Ini_ParseFile(fifo.c_str(), &Record, &recorder); }));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Ini_ParseFile(folder.Path().c_str(), &Record, &recorder), -1) << "a folder";
    EXPECT_TRUE(recorder.settings.empty());
}

} // namespace
