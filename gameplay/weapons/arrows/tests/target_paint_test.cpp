/*
 * Drives the target painting through a fake world of lambdas over a few globals, so no game has to
 * run. Each test aims the reticle by writing g_aimed, steps the painting in frames of 0.1 s, and
 * then reads the list back by popping it or by looking at TargetPaint_State(). A creature's life
 * is its entry in g_state, which a test changes to kill it between two steps. The painting's state
 * outlives a single test, so the fixture installs the world and resets that state before each test
 * and does both again afterwards. The last test swaps in a richer world with a camera, joints and
 * a marker pool.
 */
#include "gameplay/weapons/arrows/target_paint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace arrows {
namespace {

// Ids 1..9: hostile creatures; 10..: friendly creatures.
std::map<uint64_t, int32_t> g_state;
// Zero means that the reticle rests on nothing; reticleTarget then reports no target.
uint64_t g_aimed = 0;

struct PaintTest : ::testing::Test {
    void SetUp() override {
        g_state.clear();
        // State 1 counts as alive in these tests; 2 is used for the dead, and an id without an
        // entry reads as 0.
        for (uint64_t id = 1; id < 12; ++id) g_state[id] = 1;
        g_aimed = 0;
        TargetPaintWorld world;
        world.creatureState = [](uint64_t id) {
            auto it = g_state.find(id);
            return it != g_state.end() ? it->second : 0;
        };
        world.hostileToPlayer = [](uint64_t id) { return id < 10; };
        world.reticleTarget = [](PaintedTarget* out) {
            if (g_aimed == 0) return false;
            *out = PaintedTarget{g_aimed, Mat44_Identity(), Vec4_Zero(), Vec4_Zero(), -1};
            return true;
        };
        TargetPaint_Install(&world);
        TargetPaint_Reset();
    }
    void TearDown() override {
        TargetPaint_Install(nullptr);
        TargetPaint_Reset();
    }
    // The aim stays set after the call, and AimFor(0, n) lets n * 0.1 s pass without a target.
    static void AimFor(uint64_t id, int frames) {
        g_aimed = id;
        for (int i = 0; i < frames; ++i) TargetPaint_Update(0.1f);
    }
    // Gives 0 when no live target is left, which works as an end mark because the creature ids
    // start at 1.
    static uint64_t Pop() {
        PaintedTarget t{};
        return TargetPaint_PopLiveTarget(&t) ? t.target : 0;
    }
};

TEST_F(PaintTest, PaintsHostileCreaturesUpToTheCapacity) {
    TargetPaint_Begin(0, 3, 10);
    for (uint64_t id : {1u, 10u, 2u, 3u, 4u}) AimFor(id, 1); // 10 is friendly, 4 finds no room
    EXPECT_EQ(TargetPaint_State().paintedCount, 3);
    // Targets come back newest first.
    EXPECT_EQ(Pop(), 3u);
    EXPECT_EQ(Pop(), 2u);
    EXPECT_EQ(Pop(), 1u);
    EXPECT_EQ(Pop(), 0u);
}

TEST_F(PaintTest, TheSameCreatureIsRepaintedOnlyAfterHalfASecond) {
    TargetPaint_Begin(0, 8, 10);
    // The first of the four frames paints, so three frames of 0.1 s follow it.
    AimFor(5, 4); // 0.3 s after the first paint
    EXPECT_EQ(TargetPaint_State().paintedCount, 1);
    AimFor(5, 2); // past 0.5 s
    EXPECT_EQ(TargetPaint_State().paintedCount, 2);
    EXPECT_EQ(Pop(), 5u);
    EXPECT_EQ(Pop(), 5u);
    EXPECT_TRUE(TargetPaint_IsRepeatTarget());
}

TEST_F(PaintTest, PoppingSkipsTheDeadAndPaintsAfterAPopKeepTheRest) {
    TargetPaint_Begin(0, 4, 10);
    for (uint64_t id : {1u, 2u, 3u}) AimFor(id, 1);
    // The newest record is now dead, so the next pop passes over 3 and gives 2, leaving only 1
    // painted.
    g_state[3] = 2;
    EXPECT_EQ(Pop(), 2u);
    EXPECT_EQ(TargetPaint_State().shownCount, 2) << "the popped marker stays until the next change";
    // The new paint follows the one record still unpopped, so the list reads 1, 4 and neither 2
    // nor 3 comes back.
    AimFor(4, 1);
    EXPECT_EQ(Pop(), 4u);
    EXPECT_EQ(Pop(), 1u);
    g_state[1] = 2;
    EXPECT_FALSE(TargetPaint_HasLiveTarget());
}

TEST_F(PaintTest, BeginKeepsTargetsOnlyWhenAskedOrAlive) {
    struct Case {
        uint8_t flags;
        bool alive;
        // The second Begin has room for two, so two of the three painted targets are the most that
        // can remain, whether life or the flag keeps them.
        int32_t expected;
    } cases[] = {{0, false, 0}, {0, true, 2}, {kPaintKeepExistingTargets, false, 2}};
    for (const Case& c : cases) {
        TargetPaint_Reset();
        for (uint64_t id = 1; id < 4; ++id) g_state[id] = 1;
        TargetPaint_Begin(0, 3, 10);
        for (uint64_t id : {1u, 2u, 3u}) AimFor(id, 1);
        if (!c.alive)
            for (uint64_t id : {1u, 2u, 3u}) g_state[id] = 2;
        TargetPaint_Begin(c.flags, 2, 10);
        EXPECT_EQ(TargetPaint_State().paintedCount, c.expected) << int(c.flags) << c.alive;
    }
}

TEST_F(PaintTest, AFullListOverwritesItsOldestOnlyWhenAlwaysAcquiring) {
    for (const bool always : {false, true}) {
        TargetPaint_Reset();
        TargetPaint_Begin(always ? kPaintAlwaysAcquireTarget : 0, 2, 10);
        // With room for two, the third paint is either refused, leaving 1 and 2, or takes the
        // place of 1, leaving 2 and 3.
        for (uint64_t id : {1u, 2u, 3u}) AimFor(id, 1);
        EXPECT_EQ(Pop(), always ? 3u : 2u);
        EXPECT_EQ(Pop(), always ? 2u : 1u);
    }
}

TEST_F(PaintTest, PersistTimeRunsOutAndEmptiesTheList) {
    TargetPaint_Begin(0, 4, 1.0f);
    AimFor(1, 1);
    AimFor(2, 5);
    TargetPaint_RefreshPersist();
    // After the refresh, 0.9 s is still inside the persist time of 1.0 s; the two frames after
    // that bring it to 1.1 s and past the end.
    AimFor(0, 9);
    EXPECT_EQ(TargetPaint_State().paintedCount, 2);
    AimFor(0, 2);
    EXPECT_EQ(TargetPaint_State().paintedCount, 0);
    EXPECT_EQ(TargetPaint_State().shownCount, 0);
    EXPECT_FALSE(TargetPaint_State().active);
    AimFor(3, 1);
    EXPECT_EQ(TargetPaint_State().paintedCount, 0) << "no painting once it ended";
}

// The markers: one per shown record, made when missing (retried while the pool is empty), 0.2
// towards the camera at 0.75 scale, kept for a popped record until the next change, all gone on
// the frame the list empties; a jointed record follows its joint.
std::map<uint64_t, Mat44> g_markers;
std::vector<uint64_t> g_releasedMarkers;
bool g_poolEmpty = false;
// Marker ids start at 100, clear of the creature ids 1 to 11.
uint64_t g_nextMarker = 100;

TEST_F(PaintTest, MarkersFollowTheShownRecordsAndGoWhenTheListEmpties) {
    g_markers.clear();
    g_releasedMarkers.clear();
    g_poolEmpty = true;
    TargetPaintWorld world;
    world.creatureState = [](uint64_t id) { return id < 12 ? 1 : 0; };
    world.hostileToPlayer = [](uint64_t id) { return id < 10; };
    world.reticleTarget = [](PaintedTarget* out) {
        if (g_aimed == 0) return false;
        Mat44 offset = Mat44_Identity();
        // The offset lifts the point by 1; on joint 3, which jointWorld puts at (5, 0, 0), that
        // gives (5, 1, 0).
        offset.r[3] = Vec4_Set(0, 1, 0, 1);
        *out = PaintedTarget{g_aimed, offset, Vec4_Set(float(g_aimed), 0, 0, 1), Vec4_Zero(),
                             int16_t(g_aimed == 2 ? 3 : -1)};
        return true;
    };
    world.cameraPosition = [](Vec4* out) {
        *out = Vec4_Set(1, 0, 10, 1);
        return true;
    };
    // A spawn result of 0 stands for no marker.
    world.spawnMarker = []() -> uint64_t { return g_poolEmpty ? 0 : g_nextMarker++; };
    world.placeMarker = [](uint64_t marker, const Mat44& m) { g_markers[marker] = m; };
    world.releaseMarker = [](uint64_t marker) {
        g_markers.erase(marker);
        g_releasedMarkers.push_back(marker);
    };
    world.resolves = [](uint64_t id) { return id != 0; };
    world.jointWorld = [](uint64_t, int16_t joint, Mat44* out) {
        if (joint != 3) return false;
        *out = Mat44_Identity();
        out->r[3] = Vec4_Set(5, 0, 0, 1);
        return true;
    };
    TargetPaint_Install(&world);

    TargetPaint_Begin(0, 3, 1.0f);
    AimFor(1, 1);
    EXPECT_TRUE(g_markers.empty()) << "the pool had nothing: tried again next frame";
    g_poolEmpty = false;
    AimFor(2, 1);
    ASSERT_EQ(g_markers.size(), 2u);
    const Mat44& first = g_markers.at(TargetPaint_State().markers[0]);
    // The target at (1, 0, 0) sees the camera at (1, 0, 10) straight along z, so x stays 1 and the
    // whole 0.2 goes into z.
    EXPECT_NEAR(Vec4_GetX(first.r[3]), 1.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetZ(first.r[3]), 0.2f, 1e-5f) << "0.2 towards the camera";
    EXPECT_NEAR(Vec4_GetZ(first.r[2]), 0.75f, 1e-5f) << "facing it at 0.75";
    // A row scaled by 0.75 has the squared length 0.75 * 0.75 = 0.5625, whichever way it points in
    // the xz plane.
    EXPECT_NEAR(Vec4_GetX(first.r[0]) * Vec4_GetX(first.r[0]) + Vec4_GetZ(first.r[0]) * Vec4_GetZ(first.r[0]),
                0.5625f, 1e-5f);
    EXPECT_NEAR(Vec4_GetY(first.r[0]), 0.0f, 1e-6f) << "upright";
    const Mat44& jointed = g_markers.at(TargetPaint_State().markers[1]);
    // The joint's point (5, 1, 0), not the painted one, moved 0.2 towards the camera at (1, 0, 10).
    const float length = std::sqrt(16.0f + 1.0f + 100.0f);
    // From (5, 1, 0) to the camera is (-4, -1, 10), of length sqrt(117), about 10.82, so x ends
    // near 5 - 0.8 / 10.82 = 4.926.
    EXPECT_NEAR(Vec4_GetX(jointed.r[3]), 5.0f - 0.2f * 4.0f / length, 1e-4f);
    EXPECT_NEAR(Vec4_GetY(jointed.r[3]), 1.0f - 0.2f / length, 1e-4f);
    EXPECT_NEAR(Vec4_GetZ(jointed.r[3]), 0.2f * 10.0f / length, 1e-4f);

    EXPECT_EQ(Pop(), 2u);
    AimFor(0, 1);
    EXPECT_EQ(g_markers.size(), 2u) << "the popped record's marker stays shown";
    TargetPaint_HideMarkers();
    // Hiding moves the markers far below the world and releases none of them.
    for (const auto& [marker, m] : g_markers) EXPECT_EQ(Vec4_GetY(m.r[3]), -10000.0f) << marker;
    AimFor(0, 9); // the persist time runs out
    EXPECT_TRUE(g_markers.empty());
    EXPECT_EQ(g_releasedMarkers.size(), 2u);
    EXPECT_EQ(TargetPaint_State().markers[0], 0u);
}

} // namespace
} // namespace arrows
