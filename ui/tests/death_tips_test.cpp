/*
 * Checks how tips shown after a death are scored against their criteria, chosen and remembered.
 * The scoring cases call DeathTips_Score directly on criteria lines. The selection tests load a
 * small text asset through the LAMS loader, because the selection works on the tips of the loaded
 * table. That table, the history of seen tips and the random generator are shared by the whole
 * program, so the fixture clears the first two and the tie test seeds the third.
 */
#include "ui/death_tips.h"

#include "core/math/ranmar.h"
#include "core/text/string_hash.h"
#include "tools/msgs_txt_writer.h"
#include "ui/lams_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(DeathTips, EachGivenFieldMustMatchAndAddsOne) {
    DeathTipQuery wolf;
    wolf.text1 = "wolf";
    DeathTipQuery draugr;
    draugr.hash1 = StringHash64NoCase("Draugr");
    draugr.number = 7;
    // A fitting line starts at 1 and gains one for each given field it names; one mismatch makes
    // it 0. The fields are text1, lowest number, highest number, hash1, text2, hash2, text3 and
    // text4. With number 7, "5:10:DRAUGR" scores 1 + 1 + 1 = 3, while a lower bound of 8 alone
    // gives 0.
    struct Case {
        const char* criteria;
        const DeathTipQuery* query;
        int32_t score;
    } const cases[] = {
        {"[[D:]]", &wolf, 1},                  // empty criteria fit every death
        {"[[D:Bandit, Wolf]]", &wolf, 2},      // whole items, any case
        {"[[D:Bandit,Wolves]]", &wolf, 0},     // no item is the text
        {"[[D:::::Wolf]]", &wolf, 1},          // a field whose argument is not given
        {"[[D::5:10:DRAUGR]]", &draugr, 3},    // the number range makes 2, the hash one more
        {"[[D::8::Draugr]]", &draugr, 0},      // below the range
        {"[[D:::6:Draugr]]", &draugr, 0},      // above it
        {"[[D::::Troll,draugr]]", &draugr, 2}, // hash items hashed ignoring case
        {"[[D::::Troll]]", &draugr, 0},
        {"[[D:Wolf:::::::x:y]]", &wolf, 2}, // the eighth field runs to the brackets
        {"no criteria line", &wolf, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(DeathTips_Score(c.criteria, *c.query), c.score) << c.criteria;

    DeathTipQuery all;
    all.text1 = "a";
    all.text2 = "b";
    all.hash2 = StringHash64NoCase("c");
    all.text3 = "d";
    all.text4 = "e";
    // Five given fields all match, so 1 + 5 = 6; below, a single wrong last field drops the whole
    // score to 0.
    EXPECT_EQ(DeathTips_Score("[[D:a::::b:c:d:e]]", all), 6);
    EXPECT_EQ(DeathTips_Score("[[D:a::::b:c:d:f]]", all), 0);
}

class DeathTipSelection : public testing::Test {
protected:
    void SetUp() override { DeathTips_ClearHistory(); }
    void TearDown() override {
        Lams_UnloadTextTable();
        DeathTips_ClearHistory();
    }
    // The text is kept in a member because the loaded tables point into it. The size includes the
    // terminator.
    void Load(const std::vector<tools::MsgsTxtMessage>& tips) {
        text_ = tools::MsgsTxt_Build(tips);
        ASSERT_TRUE(Lams_LoadText(text_.data(), text_.size() + 1, nullptr));
    }
    // One element more than max keeps the buffer non-empty when max is 0. The -7 filling would
    // show up in the result if the selection reported more ids than it wrote.
    static std::vector<int32_t> Select(int32_t max, const DeathTipQuery& q) {
        std::vector<int32_t> ids(size_t(max) + 1, -7);
        ids.resize(size_t(DeathTips_Select(ids.data(), max, q)));
        return ids;
    }
    static void Seen(std::vector<int32_t> ids, int32_t limit) {
        std::vector<int64_t> script(ids.begin(), ids.end()); // 8-byte elements
        DeathTips_MarkSeen(script.data(), int32_t(script.size()), limit);
    }
    std::string text_;
};

TEST_F(DeathTipSelection, BestFirstWithTheHistorySkippedOnlyWhenMoreThanTwoFit) {
    Load({{1, "[[D:Bandit]]", "bandits"}, {2, "[[D:]]", "anything"}, {3, "[[D:Wolf]]", "wolves"}});
    DeathTipQuery bandit;
    bandit.text1 = "bandit";
    // Tip 1 scores 2 for a bandit, tip 2 scores 1 and tip 3 does not fit. Two fitting tips are not
    // more than two, so tip 1 comes back although it was seen.
    Seen({1}, 10);
    EXPECT_EQ(Select(5, bandit), (std::vector<int32_t>{1, 2})) << "two fit: the history is ignored";
    DeathTipQuery none;
    const std::vector<int32_t> fitting = Select(5, none);
    EXPECT_EQ(fitting.size(), 2u) << "nothing given: all three fit, and the seen one is skipped";
    // Tips 2 and 3 tie and their order is drawn at random, so only the size and the absence of tip
    // 1 can be checked.
    EXPECT_EQ(std::count(fitting.begin(), fitting.end(), 1), 0);
    Seen({2}, 10);
    const std::vector<int32_t> left = Select(5, none);
    EXPECT_EQ(left, (std::vector<int32_t>{3})) << "three fit: the seen ones are skipped";
    DeathTipQuery bear;
    bear.text1 = "bear";
    EXPECT_EQ(Select(5, bear), (std::vector<int32_t>{2}));
    EXPECT_EQ(Select(0, none).size(), 0u);
}

TEST_F(DeathTipSelection, TiesAreDrawnFromTheProgramWideGenerator) {
    std::vector<tools::MsgsTxtMessage> tips;
    for (int32_t id = 1; id <= 6; ++id) tips.push_back({id, "[[D:]]", "tip"});
    auto draw = [&](uint32_t seed) {
        Load(tips); // the selection sorts the table: each draw starts from the same order
        Ranmar_SeedFromInt(Ranmar_Global(), seed);
        return Select(6, DeathTipQuery{});
    };
    EXPECT_EQ(draw(1234), draw(1234)) << "a fixed seed, a fixed order";
    bool varies = false;
    // Another seed may happen to give the same order, so one differing order among seeds 1 to 7 is
    // enough.
    for (uint32_t seed = 1; seed < 8 && !varies; ++seed) varies = draw(seed) != draw(1234);
    EXPECT_TRUE(varies);
}

TEST_F(DeathTipSelection, TheHistoryKeepsTheNewestWithinItsLimit) {
    Seen({1, 2, 3}, 4);
    // 1, 2, 3 and then 4, 5 make five ids for a limit of 4, so 1 drops out and index 0 holds 2.
    Seen({4, 5}, 4);
    ASSERT_EQ(DeathTips_HistoryCount(), 4);
    EXPECT_EQ(DeathTips_HistoryAt(0), 2) << "the oldest went first";
    EXPECT_EQ(DeathTips_HistoryAt(3), 5);
    DeathTips_MarkSeen(nullptr, -1, 4);
    EXPECT_EQ(DeathTips_HistoryCount(), 4) << "a negative count is refused";
    std::vector<int32_t> many(300);
    for (int32_t i = 0; i < 300; ++i) many[size_t(i)] = 1000 + i;
    // One call takes the first 128 ids of the script's array, not the last: the newest entry is
    // 1000 + 127 = 1127.
    Seen(many, 1000);
    ASSERT_EQ(DeathTips_HistoryCount(), kDeathTipHistoryCapacity);
    EXPECT_EQ(DeathTips_HistoryAt(kDeathTipHistoryCapacity - 1), 1127) << "at most 128 ids taken";
}

} // namespace
