/*
 * Checks the loading of the message text asset and what is read from it: whole messages, single
 * lines, subtitle records and speaker names. Most tests build an asset as a string, load it
 * through the fixture and compare lookups by id. The loader edits that string in place and its
 * tables point into it, so the string has to live as long as the tables do. Lookups also depend on
 * the current pad, since keyboard and mouse have their own message ids. One test slides the same
 * messages through 301 positions to cover the loader's block-wise reading.
 */
#include "ui/lams_text.h"

#include "core/text/string_hash.h"
#include "platform/input/tests/pad_test_support.h"
#include "tools/msgs_txt_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using tools::MsgsTxtMessage;

class LamsText : public testing::Test {
protected:
    // Both the tables and the pad list are program-wide. The fake pads are locals of one test, so
    // the list must not carry them into the next.
    void TearDown() override {
        Lams_UnloadTextTable();
        Pads_ResetList();
    }
    /// Loads a copy of `asset` (it is edited in place and must outlive the tables).
    bool Load(std::string asset) {
        // Unloading comes first because the old tables point into text_, which the next line
        // replaces.
        Lams_UnloadTextTable();
        text_ = std::move(asset);
        // The bound includes the terminator; without it the loader would turn the last character
        // of the text into one.
        return Lams_LoadText(text_.data(), text_.size() + 1, nullptr);
    }
    // Joins text and line count, so that a message of no lines (" /0") differs from one empty line
    // (" /1" with no text before it) only by its count, and a missing id reads "(none)".
    static std::string Text(int32_t id) {
        const char* text = nullptr;
        const uint16_t lines = Lams_LookupText(id, &text);
        return text == nullptr ? "(none)" : std::string(text) + " /" + std::to_string(lines);
    }
    std::string text_;
};

TEST_F(LamsText, TheAssetsMessagesHeadersAndTipsLoadAsTheFormatSays) {
    struct Case {
        const char* name;
        std::string asset;
        std::vector<std::pair<int32_t, std::string>> texts; // id, "text /lines" or "(none)"
        int32_t subtitles, tips;
    };
    const std::string bodyB = "*12*\nTwelve\n";
    // The header's first three numbers are the counts of messages, subtitles and tips. Cases 4 and
    // 7 are loaded again by index after the loop, so a new case belongs at the end. In the last
    // case a count of 1 still leaves room for two messages, and the third is dropped.
    const Case cases[] = {
        {"plain", "1 0 0 0\n" + bodyB, {{12, "Twelve /1"}}, 0, 0},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "1 0 0 0\n" +
             bodyB,
         {{12, "Twelve /1"}},
         0,
         0},
        {"header numbers ended by spaces", "1 0 0 0 " + bodyB, {{12, "Twelve /1"}}, 0, 0},
        // A blank before the second asterisk and id 0 open nothing: their lines are text.
        {"malformed start lines",
         "3 0 0 0\n*12*\nA\n* 13*\n*0*\n*14* rest ignored\nB\n",
         {{12, "A\n* 13*\n*0* /3"}, {13, "(none)"}, {0, "(none)"}, {14, "B /1"}},
         0,
         0},
        {"subtitle header with and without end",
         "2 2 0 0\n*5*\n[[S:WANDERER:vo_a_wnd:100-900]]\nHello\nthere\n*6*\n[[S::vo_b_wnd:40]]\nBye\n",
         {{5, "Hello\nthere /2"}, {6, "Bye /1"}},
         2,
         0},
        {"other header lines are cut", "1 0 0 0\n*5*\n[[X:whatever]]\nText\n", {{5, "Text /1"}}, 0, 0},
        {"a header line only right after the start line",
         "1 0 1 0\n*5*\nText\n[[D:a]]\n",
         {{5, "Text\n[[D:a]] /2"}},
         0,
         0},
        {"tips",
         "2 0 2 0\n*7*\n[[D:Bandit:1:5]]\nTip one\n*8*\n[[D::::::::]]\nTip two\n",
         {{7, "Tip one /1"}, {8, "Tip two /1"}},
         0,
         2},
        {"ids out of order are sorted",
         "3 0 0 0\n*30*\nC\n*10*\nA\n*20*\nB\n",
         {{10, "A /1"}, {20, "B /1"}, {30, "C /1"}},
         0,
         0},
        {"a message of no lines", "2 0 0 0\n*1*\n*2*\nTwo\n", {{1, " /0"}, {2, "Two /1"}}, 0, 0},
        {"more messages than the header gives room",
         "1 0 0 0\n*1*\nA\n*2*\nB\n*3*\nC\n",
         {{1, "A /1"}, {2, "B /1"}, {3, "(none)"}},
         0,
         0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Load(c.asset)) << c.name;
        for (const auto& [id, expected] : c.texts) EXPECT_EQ(Text(id), expected) << c.name << " id " << id;
        EXPECT_EQ(Lams_Tables().subtitleCount, c.subtitles) << c.name;
        EXPECT_EQ(Lams_Tables().tipCount, c.tips) << c.name;
    }
    // The subtitle records: speaker and voice-over hashed, the end optional.
    ASSERT_TRUE(Load(cases[4].asset));
    SubtitleRecord r{};
    // Searching from -1 starts at the first record. The name is the one in the header's second
    // field, and "100-900" becomes start 100 and end 900.
    ASSERT_TRUE(Subtitle_Record(Subtitle_FindRecord("vo_a_wnd", -1), &r));
    EXPECT_EQ(r.speakerHash, StringHash32NoCase("WANDERER"));
    EXPECT_EQ(r.start, 100u);
    EXPECT_EQ(r.end, 900);
    EXPECT_EQ(r.messageId, 5);
    ASSERT_TRUE(Subtitle_Record(Subtitle_FindRecord("VO_B_WND", -1), &r)) << "names hash ignoring case";
    // The header says just "40", without a dash and an end, and -1 stands for the missing end.
    EXPECT_EQ(r.end, -1);
    EXPECT_EQ(r.speakerHash, StringHash32NoCase("WANDERER")) << "an empty speaker comes from the suffix";
    // The tables hold the subtitle case at this point, so the tips asset has to be loaded anew.
    // The criteria keep their brackets, the form in which DeathTips_Score takes them.
    ASSERT_TRUE(Load(cases[7].asset));
    EXPECT_STREQ(Lams_Tables().tips[0].criteria, "[[D:Bandit:1:5]]");
}

// The loader reads the text in blocks of 64 and 256 bytes and ids several digits at a time: the
// same messages, moved along by a first message of 0 to 300 characters, put every line feed,
// start line, id and the terminator at every place in a block.
TEST_F(LamsText, MessagesReadTheSameWhereverTheBlocksFall) {
    // Four lines of 70, 200, 0 and 90 characters, 363 with the line feeds, so the message is
    // longer than a 256-byte block at every shift.
    const std::string longText =
        std::string(70, 'a') + "\n" + std::string(200, 'b') + "\n\n" + std::string(90, 'c');
    // Mixes true start lines with near misses. "*x" has no digits, "[[not a header" has no closing
    // brackets and "12345678*" has no first asterisk, so these stay text. "*0006*" opens id 6.
    // 2147483647 is the largest id an int32_t holds, so the two larger numbers after it are text
    // as well.
    const std::string rest = "*2*\n[[S::vo_a_smt:5-9]]\nA\n\nB\n"
                             "*3*\n*x not a start\nC\n"
                             "*4*\n[[not a header\nD\n"
                             "*5*\n*0006*\nE\n"
                             "*1234567*\n" +
                             longText +
                             "\n"
                             "*12345678*\n12345678*\n"
                             "*2147483647*\n*99999999999*\n*2147483648*\n";
    // The blank line in message 2 counts as a line, while its subtitle header does not: "A", ""
    // and "B" make 3.
    const std::pair<int32_t, std::string> expected[] = {
        {2, "A\n\nB /3"},
        {3, "*x not a start\nC /2"},
        {4, "[[not a header\nD /2"},
        {5, " /0"},
        {6, "E /1"},
        {1234567, longText + " /4"},
        {12345678, "12345678* /1"},
        {2147483647, "*99999999999*\n*2147483648*\n" + std::string("last") + " /3"},
    };
    // A final line feed ends the last line but opens no further one, so both endings must give the
    // same text and the same 3 lines.
    for (const char* ending : {"last", "last\n"}) {
        for (size_t shift = 0; shift <= 300; ++shift) {
            // Shift 0 gives message 1 no line, shift 1 one empty line, and shift 300 a line of 299
            // characters. Each step moves everything after it by one byte.
            const std::string first = shift == 0 ? "" : std::string(shift - 1, 'f') + "\n";
            // The last message's end moves too: without a line feed, its line ends at the terminator.
            std::string body = "*1*\n" + first + rest;
            // 13 is the length of the searched start line with its line feed (1 + 10 + 1 + 1), so
            // the ending goes right behind it.
            body.replace(body.rfind("*2147483648*\n") + 13, std::string::npos, ending);
            ASSERT_TRUE(Load(tools::MsgsTxt_FromBody(body))) << shift;
            const std::string firstText =
                shift <= 1 ? (shift == 0 ? " /0" : " /1") : first.substr(0, shift - 1) + " /1";
            ASSERT_EQ(Text(1), firstText) << "shift " << shift << " ending " << ending;
            for (const auto& [id, text] : expected)
                ASSERT_EQ(Text(id), text) << "id " << id << " shift " << shift << " ending " << ending;
            // Message 1 and the eight expected ones make 9: no near miss opened a message and no
            // start line was overlooked at a block's edge.
            ASSERT_EQ(Lams_Tables().messageCount, 9);
            ASSERT_EQ(Lams_Tables().subtitleCount, 1);
        }
    }
}

TEST_F(LamsText, BadHeadersAndCountsBeyondTheAssetLeaveTheTablesSafe) {
    EXPECT_FALSE(Load("")) << "no header";
    EXPECT_FALSE(Load("1 2 x 0\n*1*\nA\n"));
    EXPECT_FALSE(Load("1 2 3")) << "the fourth number has no delimiter";
    // A refused header leaves no message behind, although the second asset did contain message 1.
    EXPECT_EQ(Text(1), "(none)");
    // Counts far beyond what the asset can hold are capped by its size.
    ASSERT_TRUE(Load("4294967295 4294967295 4294967295 0\n*1*\nA\n"));
    // The whole asset is 41 characters long, so room for four billion messages would be far out of
    // proportion. The one message it does hold must still load.
    EXPECT_LE(Lams_Tables().messageCapacity, 4);
    EXPECT_EQ(Text(1), "A /1");
    // Without a terminator within the bound the last byte becomes one.
    std::string unterminated = "1 0 0 0\n*1*\nABC";
    text_ = unterminated;
    // Passes the size without the terminator. The last byte within the bound is the C, which is
    // overwritten, so "ABC" reads as "AB".
    ASSERT_TRUE(Lams_LoadText(text_.data(), text_.size(), nullptr));
    EXPECT_EQ(Text(1), "AB /1");
    Lams_UnloadTextTable();
    EXPECT_EQ(Text(1), "(none)");
    EXPECT_EQ(Lams_Tables().textBegin, nullptr);
}

TEST_F(LamsText, KeyboardAndMouseSubstituteTheirOwnTextsInTableOrder) {
    // 18034 is paired with both 45040 and 45041, and 11985 with 45029. The texts differ, so each
    // lookup shows which id was used in the end.
    ASSERT_TRUE(Load(tools::MsgsTxt_Build({{18034, "", "Press A"},
                                           {45040, "", "Press E"},
                                           {45041, "", "never"},
                                           {11985, "", "pad"},
                                           {45029, "", "key"}})));
    padtest::FakePad pad("pad"), keyboard("keyboard and mouse", true);
    ASSERT_TRUE(AddPad(&pad));
    ASSERT_TRUE(AddPad(&keyboard));
    // Changing the current pad is enough to change the text: the substitution happens at lookup,
    // and the asset is not loaded again.
    Pads_List().currentPad = &pad;
    EXPECT_EQ(Text(18034), "Press A /1");
    Pads_List().currentPad = &keyboard;
    EXPECT_EQ(Text(18034), "Press E /1") << "the first of 18034's two pairs";
    EXPECT_EQ(Text(11985), "key /1");
    EXPECT_EQ(Text(45029), "key /1") << "an id no pair names is itself";
    // The chain: each pair tests the id as the pairs before it left it.
    EXPECT_EQ(Lams_SubstituteForKeyboard(40931), 45044);
    EXPECT_EQ(Lams_SubstituteForKeyboard(20396), 45044);
    EXPECT_EQ(Lams_SubstituteForKeyboard(44322), 45146);
    EXPECT_EQ(Lams_SubstituteForKeyboard(1), 1);
}

TEST_F(LamsText, LinesBeforeTheLastAreCopiesAndTheLastIsTheAssetsOwn) {
    // Longer than the 511 characters a copied line can hold, and placed before the last line so
    // that it has to be copied.
    const std::string longLine(600, 'x');
    ASSERT_TRUE(
        Load(tools::MsgsTxt_Build({{3, "", "one\ntwo\nthree"}, {4, "", "a\nb\n" + longLine + "\nd"}})));
    const char* line = nullptr;
    // Line numbers start at 0, and the return value is the message's number of lines, not the
    // length of the line. Index 2 of 3 is the last line, whose end is already the message's
    // terminator, so no copy is needed.
    EXPECT_EQ(Lams_GetTextLine(3, 2, &line), 3);
    EXPECT_STREQ(line, "three");
    EXPECT_TRUE(Lams_IsTableText(line)) << "the last line points into the asset";
    EXPECT_EQ(Lams_GetTextLine(4, 2, &line), 4);
    EXPECT_EQ(std::string(line), longLine.substr(0, 511)) << "a copy cut at 511 characters";
    EXPECT_FALSE(Lams_IsTableText(line));
    // A short line after the cut one must come back as "b" alone, with nothing left over from the
    // 511 characters before it.
    EXPECT_EQ(Lams_GetTextLine(4, 1, &line), 4);
    EXPECT_STREQ(line, "b");
    // Cleared first, because otherwise the "b" of the previous call would still be there and the
    // null check would say nothing.
    line = nullptr;
    EXPECT_EQ(Lams_GetTextLine(3, 3, &line), 3) << "past the last line";
    EXPECT_EQ(line, nullptr);
    // An unknown id has 0 lines, whereas id -1 counts as a message of one empty line.
    EXPECT_EQ(Lams_GetTextLine(99, 0, &line), 0);
    EXPECT_EQ(Lams_GetTextLine(-1, 0, &line), 1);
    EXPECT_STREQ(line, "");
}

TEST_F(LamsText, SubtitleRecordsComeInStartOrderAndSpeakersFollowTheirRules) {
    // Messages 1 and 2 share one voice-over name, and the later start (3000) stands first in the
    // asset, so the order found below can only come from the start times.
    ASSERT_TRUE(Load(tools::MsgsTxt_Build({
        {1, "[[S:SMITH:vo_forge_002_smt:3000-4000]]", "later"},
        {2, "[[S:SMITH:vo_forge_002_smt:0-1000]]", "first"},
        {3, "[[S::vo_forge_003_wnd_stem:0]]", "stem"},
        {4, "[[S::vo_forge_004_eldr_stem:0]]", "four-letter stem"},
        {5, "[[S:ANYONE:vo_prologue_whisper:0]]", "exception"},
    })));
    int32_t at = Subtitle_FindRecord("vo_forge_002_smt", -1);
    SubtitleRecord r{};
    ASSERT_TRUE(Subtitle_Record(at, &r));
    EXPECT_EQ(r.messageId, 2);
    // Passing the last index found continues the search behind it. The walk over a name's records
    // ends with -1, as a search for an unknown name does.
    at = Subtitle_FindRecord("vo_forge_002_smt", at);
    ASSERT_TRUE(Subtitle_Record(at, &r));
    EXPECT_EQ(r.messageId, 1);
    EXPECT_EQ(Subtitle_FindRecord("vo_forge_002_smt", at), -1);
    EXPECT_EQ(Subtitle_FindRecord("vo_none", -1), -1);
    ASSERT_TRUE(Subtitle_Record(Subtitle_FindRecord("vo_forge_003_wnd_stem", -1), &r));
    EXPECT_EQ(r.speakerHash, StringHash32NoCase("WANDERER")) << "the segment before \"_stem\"";
    ASSERT_TRUE(Subtitle_Record(Subtitle_FindRecord("vo_forge_004_eldr_stem", -1), &r));
    EXPECT_EQ(r.speakerHash, StringHash32NoCase("ELDER"));
    // The record names ANYONE, yet this voice-over name has an exception, which wins over the
    // record's own speaker.
    ASSERT_TRUE(Subtitle_Record(Subtitle_FindRecord("vo_prologue_whisper", -1), &r));
    EXPECT_EQ(r.speakerHash, StringHash32NoCase("MYSTERIOUS VOICE"))
        << "exceptions before the record's speaker";

    // The part after the last underscore must be a known code as a whole: "wnd" and "eldr" match,
    // while "wn", "wndx" and "w" do not. Exceptions look at more of the name, and "_stem" matters
    // to them: "vo_prologue_whisper" is the MYSTERIOUS VOICE, but with "_stem" it is the STRANGER.
    struct Name {
        const char* vo;
        const char* speaker; // null: none
    } const names[] = {
        {"vo_x_wnd", "WANDERER"},
        {"vo_x_eldr", "ELDER"},
        {"vo_x_wn", nullptr},
        {"vo_x_wndx", nullptr},
        {"vo_x_w", nullptr},
        {"vo_x", nullptr},
        {"novoname", nullptr},
        {"vo_crowd_market_a_001_m02", "MALE VOICE 2"},
        {"vo_cellar_listener_9", "HIDDEN MAN"},
        {"vo_prologue_whisper_stem", "STRANGER"},
    };
    for (const Name& n : names) {
        const char* got = Subtitle_SpeakerFromVOName(n.vo);
        EXPECT_STREQ(got != nullptr ? got : "(none)", n.speaker != nullptr ? n.speaker : "(none)") << n.vo;
        // The loader's form, with the name's length: the same rules, the record's own speaker
        // between the exceptions and the suffix.
        const size_t length = std::strlen(n.vo);
        // With an empty speaker in the record, the hash must agree with the name that
        // Subtitle_SpeakerFromVOName finds.
        EXPECT_EQ(Subtitle_RecordSpeakerHash(n.vo, length, ""),
                  StringHash32NoCase(n.speaker != nullptr ? n.speaker : ""))
            << n.vo;
        // With a speaker in the record the suffix no longer counts: "vo_x_wnd" hashes as "Smith"
        // and not as WANDERER, while "vo_cellar_listener_9" keeps its exception, HIDDEN MAN.
        const char* exception = Subtitle_SpeakerException(n.vo);
        EXPECT_EQ(Subtitle_RecordSpeakerHash(n.vo, length, "Smith"),
                  StringHash32NoCase(exception != nullptr ? exception : "Smith"))
            << n.vo;
    }
}

} // namespace
