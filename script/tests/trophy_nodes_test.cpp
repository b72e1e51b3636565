// The trophy nodes' first starts: a counting trophy awarded exactly at its threshold, flag
// trophies complete in any order, the flags the 16-bit store cannot hold, ids past 49, and no
// change while trophies are not tracked.
#include "script/nodes/trophy_nodes.h"

#include "cinematics/cine_neighbours.h"
#include "cinematics/trophies.h"
#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

namespace {

bool g_tracking = true;

class TrophyNodesTest : public testing::Test {
protected:
    void SetUp() override {
        g_tracking = true;
        CineNeighbourHooks hooks{};
        hooks.achievementsEnabled = [] { return g_tracking; };
        CineNeighbours_Install(&hooks);
        Trophies_Reset();
        Trophies_ClearUnlocked();
    }
    void TearDown() override {
        Trophies_Reset();
        Trophies_ClearUnlocked();
        CineNeighbours_Install(nullptr);
    }
    static ActionIncTrophy Inc(uint32_t trophy, uint32_t threshold) {
        ActionIncTrophy d{};
        d.Trophy = trophy;
        d.Threshold = threshold;
        return d;
    }
    static ActionFlagTrophy Flag(uint32_t trophy, uint32_t flag, uint32_t maxFlags) {
        ActionFlagTrophy d{};
        d.Trophy = trophy;
        d.FlagNumber = flag;
        d.MaxFlags = maxFlags;
        return d;
    }
};

TEST_F(TrophyNodesTest, ACountingTrophyIsAwardedOnTheRunThatReachesItsThreshold) {
    for (int run = 1; run <= 4; ++run) {
        SCR_IncTrophy::Apply(Inc(12, 3));
        EXPECT_EQ(Trophy_IsUnlocked(12), run >= 3) << run;
    }
    EXPECT_EQ(Trophy_Progress()[12], 4);

    // Threshold 0 is reached only when the counter wraps; one past 16 bits never.
    Trophy_Progress()[13] = 0xFFFE;
    SCR_IncTrophy::Apply(Inc(13, 0));
    EXPECT_FALSE(Trophy_IsUnlocked(13));
    SCR_IncTrophy::Apply(Inc(13, 0));
    EXPECT_TRUE(Trophy_IsUnlocked(13)) << "wrapped to 0";
    Trophy_Progress()[14] = 0xFFFF;
    SCR_IncTrophy::Apply(Inc(14, 0x10000));
    EXPECT_FALSE(Trophy_IsUnlocked(14));
    SCR_IncTrophy::Apply(Inc(50, 1));
    EXPECT_FALSE(Trophy_IsUnlocked(50));
}

TEST_F(TrophyNodesTest, FlagTrophiesCompleteInAnyOrderAndCountAFlagOnce) {
    for (const uint32_t flag : {3u, 1u, 1u}) {
        SCR_FlagTrophy::Apply(Flag(20, flag, 3));
        EXPECT_FALSE(Trophy_IsUnlocked(20)) << flag;
    }
    EXPECT_EQ(Trophy_Progress()[20], 0b101);
    SCR_FlagTrophy::Apply(Flag(20, 2, 3));
    EXPECT_TRUE(Trophy_IsUnlocked(20)) << "the last of the three";

    // Flag 0 and flags past 16 do not fit the store; a count of 0 or past 16 is never complete.
    const struct { uint32_t flag, maxFlags; } unheld[] = {{0, 3}, {17, 3}, {1, 0}, {1, 32}, {1, 17}};
    for (const auto& c : unheld) {
        testsupport::LogCapture log;
        SCR_FlagTrophy::Apply(Flag(21, c.flag, c.maxFlags));
        EXPECT_EQ(Trophy_Progress()[21], 0) << c.flag << " of " << c.maxFlags;
        EXPECT_FALSE(Trophy_IsUnlocked(21));
        EXPECT_TRUE(log.Contains("refused")) << c.flag << " of " << c.maxFlags;
    }
    SCR_FlagTrophy::Apply(Flag(0xFFFFFFFFu, 1, 1));
}

TEST_F(TrophyNodesTest, NothingChangesWhileTrophiesAreNotTracked) {
    g_tracking = false;
    SCR_IncTrophy::Apply(Inc(5, 1));
    SCR_FlagTrophy::Apply(Flag(6, 1, 1));
    EXPECT_EQ(Trophy_Progress()[5], 0);
    EXPECT_EQ(Trophy_Progress()[6], 0);
    EXPECT_FALSE(Trophy_IsUnlocked(5) || Trophy_IsUnlocked(6));
}

} // namespace
