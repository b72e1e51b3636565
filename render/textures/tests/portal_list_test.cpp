/*
 * Checks the portal list together with the mirror node operations: plane update, choice of portal,
 * registration and reflected view. The planes are horizontal and the owner matrices identity, so
 * expected distances are plain differences in height. The fixture resets the shared list and owner
 * query around each test, while the mirrors themselves live on the test's stack or belong to a
 * node.
 */
#include "render/textures/mirror.h"
#include "render/textures/portal_list.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A mirror of `kind` with the plane y = height facing up and a depth target of w x h.
struct TestMirror {
    // Has to be declared before mirror: members are initialised in declaration order, and Fill
    // writes into this array while mirror is being constructed.
    uint8_t record[kMirrorRecordBytes] = {};
    tMirror mirror;
    TestMirror(int32_t kind, float height, int32_t w, int32_t h, void* owner)
        : mirror(owner, Fill(kind, height, w, h), kMirrorRecordBytes) {}
    const uint8_t* Fill(int32_t kind, float height, int32_t w, int32_t h) {
        const float plane[4] = {0.0f, 1.0f, 0.0f, height};
        // The offsets are those the tMirror constructor reads: depth width and height, local
        // plane, kind. Every other parameter stays zero.
        std::memcpy(record + 0x0C, &w, 4);
        std::memcpy(record + 0x10, &h, 4);
        std::memcpy(record + 0x1C, plane, sizeof plane);
        std::memcpy(record + 0x48, &kind, 4);
        return record;
    }
};

// Only the addresses matter; they tell the owners apart in OwnerQuery.
int g_owners[4];
// Owner 3 is hidden; the others stand where they are.
bool OwnerQuery(const void* owner, uint64_t, float world[16]) {
    if (owner == &g_owners[3]) return false;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(world, identity, sizeof identity);
    return true;
}

struct PortalListTest : ::testing::Test {
    void SetUp() override {
        renPortalList::Init();
        tPortal_SetOwnerQuery(&OwnerQuery);
    }
    void TearDown() override {
        // The test's own mirrors are already destroyed by now, which is fine because Clear
        // compares pointers without following them.
        renPortalList::Clear();
        tPortal_SetOwnerQuery(nullptr);
    }
};

TEST_F(PortalListTest, ThePlaneUpdateReportsTheDistanceInFront) {
    TestMirror m(1, 2.0f, 8, 8, &g_owners[0]);
    const float above[3] = {1.0f, 5.0f, 0.0f};
    // The camera is at y = 5 and the plane at y = 2, so the distance is 3; the sideways offset of
    // 1 has no effect.
    EXPECT_FLOAT_EQ(tPortal_UpdateWorldPlane(&m.mirror, above), 3.0f);
    EXPECT_FLOAT_EQ(m.mirror.worldPlane[1], 1.0f);
    EXPECT_FLOAT_EQ(m.mirror.worldPlane[3], 2.0f);
    // The direction runs from the camera to the plane's point (0, 2, 0), so it is (-1, -3, 0)
    // normalised, with y below zero.
    EXPECT_LT(m.mirror.viewDirection[1], 0.0f);
    // On the plane or behind it: the sentinel, stored plane untouched.
    m.mirror.worldPlane[3] = 99.0f;
    for (const float y : {2.0f, -1.0f}) {
        const float camera[3] = {0.0f, y, 0.0f};
        EXPECT_EQ(tPortal_UpdateWorldPlane(&m.mirror, camera), kPortalNoDistance);
    }
    // The marker 99 survives only if the refused updates wrote nothing.
    EXPECT_EQ(m.mirror.worldPlane[3], 99.0f);
    TestMirror hidden(1, 0.0f, 8, 8, &g_owners[3]);
    EXPECT_EQ(tPortal_UpdateWorldPlane(&hidden.mirror, above), kPortalNoDistance);
}

// The choice over a list built head first: entries are added in reverse, so list order is the
// table's order.
TEST_F(PortalListTest, TheChoiceTakesTheNearestThenTheLargerAreaThenListOrder) {
    struct Row {
        const char* what;
        int32_t kind[3];
        float height[3];
        int32_t width[3];
        int owner[3];
        int want; // index into the row, -1 none
    } rows[] = {
        {"nearest", {1, 1, 1}, {0.0f, 2.0f, 1.0f}, {8, 8, 8}, {0, 1, 2}, 1},
        {"tie: larger depth area", {1, 1, 1}, {2.0f, 2.0f, 0.0f}, {4, 16, 32}, {0, 1, 2}, 1},
        {"tie and equal area: list order", {1, 1, 1}, {2.0f, 2.0f, 0.0f}, {8, 8, 8}, {0, 1, 2}, 0},
        {"other kinds skipped", {0, 2, 1}, {4.0f, 4.0f, 0.0f}, {8, 8, 8}, {0, 1, 2}, 2},
        {"hidden owner never chosen", {1, 1, 1}, {4.0f, 0.0f, 0.0f}, {8, 8, 8}, {3, 1, 2}, 1},
        {"camera on every plane: none", {1, 1, 1}, {5.0f, 5.0f, 5.0f}, {8, 8, 8}, {0, 1, 2}, -1},
    };
    // With the camera at y = 5 the highest plane is the nearest: heights 0, 2 and 1 give distances
    // 5, 3 and 4, so the first row wants index 1. In the second row two planes tie at 3 and the
    // areas 4 * 8 = 32 and 16 * 8 = 128 decide; the third mirror's 256 does not count at distance
    // 5.
    const float camera[3] = {0.0f, 5.0f, 0.0f};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TestMirror a(r.kind[0], r.height[0], r.width[0], 8, &g_owners[r.owner[0]]);
        TestMirror b(r.kind[1], r.height[1], r.width[1], 8, &g_owners[r.owner[1]]);
        TestMirror c(r.kind[2], r.height[2], r.width[2], 8, &g_owners[r.owner[2]]);
        tMirror* all[3] = {&a.mirror, &b.mirror, &c.mirror};
        for (int i = 2; i >= 0; --i) ASSERT_TRUE(renPortalList::Add(all[i]));
        ASSERT_EQ(renPortalList::At(0), all[0]);
        // View kind 4 asks for kind 1, so in the row with mixed kinds the mirrors at distance 1
        // lose to the only one of kind 1, at distance 5.
        tPortal* chosen = renPortalList::SelectFor(camera, renPortalList::RequestedKind(4));
        EXPECT_EQ(chosen, r.want < 0 ? nullptr : all[r.want]);
        // The three mirrors go out of scope at the end of each pass, so the list must let go of
        // them first.
        renPortalList::Clear();
    }
}

TEST_F(PortalListTest, RegistrationIsIdempotentAndAFullPoolLeavesTheMirrorOut) {
    uint8_t record[kMirrorRecordBytes] = {};
    renMirrorNode node{record, sizeof record, kMirrorNodeEnabled, 0, nullptr, nullptr};
    // Builds the mirror and registers it; the two calls that follow find the flag set and add
    // nothing, hence a count of 1.
    MirrorNodeStart(&node);
    MirrorNodeUpdate(&node);
    tMirror_Register(&node);
    EXPECT_TRUE(node.registered);
    EXPECT_EQ(renPortalList::Count(), 1);
    tMirror_Unregister(&node);
    tMirror_Unregister(&node);
    EXPECT_EQ(renPortalList::Count(), 0);

    TestMirror filler(1, 0.0f, 8, 8, &g_owners[0]);
    // One mirror can fill the whole pool because Add accepts duplicates; the loop ends when the
    // 64th node is gone.
    while (renPortalList::Add(&filler.mirror)) {
    }
    EXPECT_EQ(renPortalList::Count(), kPortalPoolSize);
    // The node still has its mirror, but Add fails and the flag must stay false, or the retry
    // after Clear would be skipped.
    tMirror_Register(&node);
    EXPECT_FALSE(node.registered);
    renPortalList::Clear();
    tMirror_Register(&node);
    EXPECT_TRUE(node.registered);
    // Unlinks the mirror and frees it, so the count must fall back to 0.
    MirrorNodeStop(&node);
    EXPECT_EQ(renPortalList::Count(), 0);
}

TEST_F(PortalListTest, TheReflectedViewSitsBelowThePlaneWithItsYAxisFlipped) {
    TestMirror m(1, 0.0f, 8, 8, &g_owners[0]);
    const float camera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2.0f, 3.0f, -1.0f, 1};
    // Needed before the reflection: the constructor leaves worldPlane zero, and with a zero normal
    // GetReflectedView would return the camera unchanged.
    ASSERT_FLOAT_EQ(tPortal_UpdateWorldPlane(&m.mirror, camera + 12), 3.0f);
    float out[16];
    m.mirror.GetReflectedView(out, camera);
    // Across y = 0 the position's y goes from 3 to 3 - 2 * 3 = -3 and the y axis from 1 to 1 - 2 =
    // -1; the x and z axes lie in the plane and stay.
    const float want[16] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 2.0f, -3.0f, -1.0f, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(out[i], want[i]) << i;
}

} // namespace
