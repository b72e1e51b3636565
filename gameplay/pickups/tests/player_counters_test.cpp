// The player counters over a small global record: clamping and the changed event, links and
// the scaled link, thresholds that fire on the value they name and advance a counter, a link
// cycle stopped by the depth, and the saved records with a trailing partial one.
#include "gameplay/pickups/player_counters.h"

#include "core/text/string_hash.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/tests/pickup_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Posted {
    int32_t id;
    uint64_t a, b, c;
};
std::vector<Posted> g_posted;

uint64_t H(const char* name) {
    return StringHash64NoCase(name);
}

class PlayerCountersTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_posted.clear();
        PlayerCounters_SetEventSink([](int32_t id, uint64_t a, uint64_t b, uint64_t c) {
            g_posted.push_back({id, a, b, c});
        });
        defs_ = f_.New<dc::tGlobal_tCounter>(kCount);
        const char* names[kCount] = {"A", "B", "C", "Capped", "Loop1", "Loop2"};
        for (int i = 0; i < kCount; ++i) {
            defs_[i].Name = H(names[i]);
            defs_[i].Max = -1;
            defs_[i].Min = -1000;
        }
        defs_[3].Min = 0;
        defs_[3].Max = 10;
        // A -> B by the change, A -> C by twice the change; A's threshold 5 advances Capped.
        Links(&defs_[0], {H("B")});
        defs_[0].CurrencyName = H("C");
        defs_[0].CurrencyAdj = 2;
        auto** thresholds = f_.New<dc::tGlobal_tCounterThreshold*>(1);
        thresholds[0] = f_.New<dc::tGlobal_tCounterThreshold>();
        thresholds[0]->Value = 5;
        thresholds[0]->CounterName = H("Capped");
        defs_[0].Threshold.Set(thresholds, 1);
        Links(&defs_[4], {H("Loop2")});
        Links(&defs_[5], {H("Loop1")});
        f_.global->PlayerCounter.Set(defs_, kCount);
        f_.Finish();
        ASSERT_TRUE(PickupDb_Init(f_.Source()));
        PlayerCounters_Init();
        ASSERT_EQ(PlayerCounters_Count(), kCount);
    }
    void TearDown() override {
        PickupDb_Release();
        PlayerCounters_Init();
        PlayerCounters_SetEventSink(nullptr);
    }
    void Links(dc::tGlobal_tCounter* def, std::initializer_list<uint64_t> hashes) {
        auto* list = f_.New<uint64_t>(hashes.size());
        size_t i = 0;
        for (uint64_t h : hashes) list[i++] = h;
        def->Children.Set(list, uint32_t(hashes.size()));
    }
    static int32_t Count(int32_t id) {
        int32_t n = 0;
        for (const Posted& p : g_posted) n += p.id == id;
        return n;
    }

    static constexpr int kCount = 6;
    pickuptest::PickupFixture f_;
    dc::tGlobal_tCounter* defs_ = nullptr;
};

TEST_F(PlayerCountersTest, AChangeClampsPostsOnceAndMovesItsLinks) {
    PlayerCounter* capped = PlayerCounters_Lookup(H("Capped"));
    ASSERT_NE(capped, nullptr);
    capped->SetValue(15);
    EXPECT_EQ(capped->value, 10);
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].id, kLevelEvtCounterChanged);
    EXPECT_EQ(g_posted[0].a, H("Capped"));
    EXPECT_EQ(g_posted[0].b, 10u);
    capped->SetValue(15); // clamped to what it holds: nothing
    capped->SetValue(10);
    EXPECT_EQ(g_posted.size(), 1u);

    g_posted.clear();
    PlayerCounter* a = PlayerCounters_Lookup(H("A"));
    a->AddValue(3);
    EXPECT_EQ(PlayerCounters_Get(H("B")), 3);
    EXPECT_EQ(PlayerCounters_Get(H("C")), 6) << "the scaled link moves by twice the change";
    EXPECT_EQ(Count(kLevelEvtCounterChanged), 3);
    EXPECT_EQ(Count(kLevelEvtCounterThreshold), 0);
}

TEST_F(PlayerCountersTest, AThresholdFiresOnItsValueAndAdvancesItsCounter) {
    PlayerCounter* a = PlayerCounters_Lookup(H("A"));
    a->SetValue(4);
    a->SetValue(6); // passes 5 without landing on it
    EXPECT_EQ(Count(kLevelEvtCounterThreshold), 0);
    a->SetValue(5);
    ASSERT_EQ(Count(kLevelEvtCounterThreshold), 1);
    for (const Posted& p : g_posted)
        if (p.id == kLevelEvtCounterThreshold) {
            EXPECT_EQ(p.a, 0u) << "the threshold's index";
            EXPECT_EQ(p.b, H("A"));
            EXPECT_EQ(p.c, 5u);
        }
    EXPECT_EQ(PlayerCounters_Get(H("Capped")), 1);
    a->CheckThresholds(); // fires again without a change
    EXPECT_EQ(Count(kLevelEvtCounterThreshold), 2);
    EXPECT_EQ(PlayerCounters_Get(H("Capped")), 2);
}

TEST_F(PlayerCountersTest, ALinkCycleStopsAtTheDepth) {
    PlayerCounters_Lookup(H("Loop1"))->AddValue(1);
    // Each side moves once per level: the outside change and 32 levels of links.
    EXPECT_EQ(Count(kLevelEvtCounterChanged), kCounterLinkDepth + 1);
    EXPECT_EQ(PlayerCounters_Get(H("Loop1")) + PlayerCounters_Get(H("Loop2")), kCounterLinkDepth + 1);
}

TEST_F(PlayerCountersTest, SavedRecordsLoadBackWithoutEventsAndPartialOnesAreSkipped) {
    PlayerCounters_Lookup(H("A"))->SetValue(7);
    PlayerCounters_Lookup(H("Capped"))->SetValue(9);
    uint8_t saved[kCount * kSavedCounterSize + 4];
    std::memset(saved, 0xEE, sizeof saved);
    const uint32_t bytes = PlayerCounters_Save(saved, sizeof saved);
    ASSERT_EQ(bytes, kCount * kSavedCounterSize);
    for (int i = 0; i < kCount; ++i)
        for (int k = 12; k < 16; ++k) EXPECT_EQ(saved[i * kSavedCounterSize + k], 0) << "the pad";
    uint8_t small[kSavedCounterSize] = {};
    EXPECT_EQ(PlayerCounters_Save(small, sizeof small), bytes) << "no room: the size needed";
    EXPECT_EQ(small[0], 0) << "and nothing written";

    PlayerCounters_Init();
    g_posted.clear();
    // A value past the clamp loads as it stands; a record of an unknown counter is skipped.
    uint8_t block[2 * kSavedCounterSize + 4] = {};
    const uint64_t capped = H("Capped"), nobody = H("Nobody");
    const int32_t over = 50, any = 3;
    std::memcpy(block, &capped, 8);
    std::memcpy(block + 8, &over, 4);
    std::memcpy(block + 16, &nobody, 8);
    std::memcpy(block + 24, &any, 4);
    PlayerCounters_Load(block, 20); // one whole record and four bytes
    EXPECT_EQ(PlayerCounters_Get(capped), 50);
    EXPECT_TRUE(g_posted.empty());

    PlayerCounters_Load(saved, bytes);
    EXPECT_EQ(PlayerCounters_Get(H("A")), 7);
    EXPECT_EQ(PlayerCounters_Get(H("B")), 7);
    EXPECT_EQ(PlayerCounters_Get(H("C")), 14);
    EXPECT_EQ(PlayerCounters_Get(capped), 9);
    EXPECT_TRUE(g_posted.empty());
}

} // namespace
