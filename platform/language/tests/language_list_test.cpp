/*
 * Drives the process-wide language list through its public calls and checks which text and speech
 * languages come out of a load. The fixture resets the list around each test and hands it two
 * callbacks, which record the announced voice names and count the subtitle requests. A test
 * usually sets a saved choice first and then loads a list from memory or from files, because the
 * load is what settles the choice against the languages on offer.
 */
#include "platform/language/language_list.h"
#include "platform/store/store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Both recorders sit at namespace scope because the callbacks that fill them capture nothing.
std::vector<std::string> g_voices;
int g_subtitles = 0;

class LanguageListTest : public testing::Test {
protected:
    // Tests that walk a table call this again for each row, so it has to put back everything a row
    // can change, the recorders included.
    void SetUp() override {
        LanguageList_Reset();
        SystemLanguageIndex = -1;
        g_voices.clear();
        g_subtitles = 0;
        LanguageList_SetServices({[](const char* name) { g_voices.push_back(name); }, [] { ++g_subtitles; }});
    }
    void TearDown() override {
        // Empty services detach the list from this suite's recorders before another suite uses it.
        LanguageList_SetServices({});
        SystemLanguageIndex = -1;
        LanguageList_Reset(); // the chosen languages stay otherwise, for the next suite to read
    }
    static void Load(const std::string& text) { LanguageList_LoadText(text.data(), text.size()); }
    static std::vector<int32_t> Texts() {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < LanguageList_TextCount(); ++i) ids.push_back(LanguageList_TextAt(i));
        return ids;
    }
    static std::vector<int32_t> Speeches() {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < LanguageList_SpeechCount(); ++i) ids.push_back(LanguageList_SpeechAt(i));
        return ids;
    }
};

TEST_F(LanguageListTest, TheChoiceKeepsTheUsersLanguageElseItsPartnerElseTheFirst) {
    const struct {
        int32_t saved; // -1: nothing chosen
        const char* list;
        int32_t text;
        int32_t speech;
        int subtitles;
    } rows[] = {
        {18, "1 en ENGLISH\n2 fr FRENCH\n", 1, 1, 0},  // GB English gets US English
        {2, "1 en ENGLISH\n2 fr FRENCH\n", 2, 2, 0},   // each speaks itself: no subtitles
        {4, "1 en ENGLISH\n4 de GERMAN 1\n", 4, 1, 1}, // German text, English speech
        {11, "2 fr FRENCH\n1 en ENGLISH\n10 zh-Hant CHINESE_T\n", 1, 1, 0}, // 11's partner is 1, not 10
        {10, "2 fr FRENCH\n11 zh-Hans CHINESE_S\n", 11, 11, 0},
        {5, "2 fr FRENCH\n3 es SPANISH\n", 2, 2, 0},   // no partner: the first
        {-1, "1 en ENGLISH\n-subtitlesOn\n", 1, 1, 1}, // forced even when they agree
    };
    for (const auto& row : rows) {
        // Without a fresh start the German row's subtitle count of 1 would still stand when the
        // next row expects 0.
        SetUp();
        // The choice must be in place before the load, which replaces it when the list lacks it: a
        // saved 18 meets a list of 1 and 2 and comes out as 1.
        if (row.saved >= 0) Language_SetText(row.saved);
        Load(row.list);
        EXPECT_EQ(Language_GetText(), row.text) << row.list;
        EXPECT_EQ(Language_GetSpeech(), row.speech) << row.list;
        EXPECT_EQ(g_subtitles, row.subtitles) << row.list;
    }
}

TEST_F(LanguageListTest, TheVoiceOverNameIsSetOnce) {
    Load("1 en ENGLISH\n4 de GERMAN\n");
    // The load settles speech on 1 and announces that voice once; the later switch to 4 changes
    // the id and the display name, but neither the voice name nor the number of announcements.
    EXPECT_EQ(g_voices, (std::vector<std::string>{"english(us)"}));
    Language_SetSpeech(4);
    EXPECT_EQ(Language_GetSpeech(), 4);
    EXPECT_STREQ(Language_GetSpeechName(), "english(us)");
    // Here -1 asks for the language in force, which is 4 by now.
    EXPECT_STREQ(Language_GetSpeechDisplayName(-1), "german");
    EXPECT_EQ(g_voices.size(), 1u);
}

TEST_F(LanguageListTest, TheStoresLanguageCountsOnlyWhenItGaveOne) {
    // With nothing saved, a system index from 0 to 31 is taken as it is, so 0 is a real answer; -1
    // and 32 both lead to 1.
    const struct {
        int32_t system;
        int32_t text;
    } rows[] = {{-1, 1}, {4, 4}, {0, 0}, {31, 31}, {32, 1}};
    for (const auto& row : rows) {
        SetUp();
        SystemLanguageIndex = row.system;
        LanguageList_LoadText(nullptr, 0);
        EXPECT_EQ(Language_GetText(), row.text) << row.system;
    }
}

TEST_F(LanguageListTest, FlagsAndLinesParseAndBadLinesAreSkipped) {
    const std::string code40(40, 'c');
    // The flag carries a trailing blank and each line ends in CR LF, so neither may count as part
    // of a name.
    const std::string text = "-BOOTSELECT \r\n"
                             "-somethingElse\r\n"
                             "\r\n"
                             "1 en ENGLISH\r\n"
                             "2 fr\r\n"             // two fields
                             "100 xx HUNDRED\r\n"   // id past 99
                             "-3 xx NEGATIVE\r\n"   // negative id
                             "x1 xx NOTANUMBER\r\n" // no id
                             "40 " +
                             code40 +
                             " LONG\r\n"        // the code is cut to 15 characters
                             "41 vv VV 500\r\n" // a speech id past 99: speaks itself
                             "42 ww WW 1\r\n"
                             "43 ww WW zz\r\n"; // a fourth field that is no number
    Load(text);
    EXPECT_TRUE(LanguageList_BootSelect());
    EXPECT_EQ(Texts(), (std::vector<int32_t>{1, 40, 41, 42, 43}));
    // 42 is missing because its fourth field hands its speech to 1; 41 and 43 have no usable
    // fourth field and speak for themselves.
    EXPECT_EQ(Speeches(), (std::vector<int32_t>{1, 40, 41, 43}));
    EXPECT_EQ(LanguageList_SpeechOfText(41), 41);
    EXPECT_EQ(LanguageList_SpeechOfText(42), 1);
    EXPECT_STREQ(Language_GetTextName(40), "LONG");
    Language_SetText(40);
    EXPECT_EQ(std::string(Language_GetTextCode()), code40.substr(0, 15));
    EXPECT_FALSE(LanguageList_HasText(100));
    EXPECT_FALSE(LanguageList_HasText(2));
}

TEST_F(LanguageListTest, ReadingStopsOnceAListPasses99Entries) {
    std::string text;
    for (int32_t line = 0; line < 120; ++line) text += "1 en ENGLISH\n"; // three fields: speech repeats too
    Load(text);
    // Repeated ids are kept, so both counts climb with each line and the last 20 lines add
    // nothing.
    EXPECT_EQ(LanguageList_TextCount(), 100);
    EXPECT_EQ(LanguageList_SpeechCount(), 100);
}

TEST_F(LanguageListTest, WithoutAListTheBuiltInsAndEnglishSpeechServe) {
    Language_SetText(3);
    // The first path does not exist and there is no fallback, so no list is read at all.
    LanguageList_LoadFiles("/nonexistent/LANGS_A.TXT", nullptr);
    EXPECT_EQ(LanguageList_TextCount(), kLanguageBuiltInCount);
    EXPECT_EQ(Speeches(), (std::vector<int32_t>{1}));
    EXPECT_EQ(Language_GetText(), 3);
    EXPECT_EQ(Language_GetSpeech(), 1);
    EXPECT_EQ(LanguageList_SpeechOfText(3), 1);
    // Text 3 with speech 1 differ, which asks for subtitles once.
    EXPECT_EQ(g_subtitles, 1);

    // An id no list named falls back to a named one.
    Language_SetText(60);
    EXPECT_EQ(Language_GetText(), 0);
    EXPECT_STREQ(Language_GetTextName(-1), "JAPANESE");
}

TEST_F(LanguageListTest, TheFallbackFileServesWhenTheTitlesOwnIsMissing) {
    const std::string folder = std::filesystem::temp_directory_path() / "wyrm-language-test";
    std::filesystem::create_directories(folder);
    const std::string fallback = folder + "/LANGS_KVTA10001.TXT";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load opens the file.
    std::ofstream(fallback) << "7 pt PORTUGUESE\n17 pt-BR BR_PORTUGUESE\n";
    Language_SetText(17);
    LanguageList_LoadFiles((folder + "/LANGS_MISSING.TXT").c_str(), fallback.c_str());
    EXPECT_EQ(Texts(), (std::vector<int32_t>{7, 17}));
    EXPECT_EQ(Language_GetText(), 17);
    // The saved 17 is in the fallback list, so speech follows it and does not take the first
    // entry, 7.
    EXPECT_STREQ(Language_GetSpeechName(), "portuguese(brazil)");
    std::filesystem::remove_all(folder);
}

} // namespace
