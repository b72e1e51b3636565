/*
 * Checks a contact manifold, the few points kept between two bodies, and the store that hands out
 * manifolds and closest-point space from one caller-supplied buffer. The manifold tests build a
 * known state with Holding, make a call such as AddContactPoint, Merge or Refresh, then compare
 * slots, durations and impulses. Durations and impulses start non-zero, so a kept point can be
 * told from a freshly written one. The store tests rely on the byte formula in R to sit exactly on
 * the edge between fitting and failing. A store must be initialised before manifolds are created
 * or closest points reserved.
 */
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_contact_manifold.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// One point in short form for the test tables: local positions on A and B, then distance. The
// defaults let most rows leave out the normal and the duration; 7 is chosen to differ from the 0 a
// newly written point gets.
struct Held {
    KnmFloat3 a, b;
    float distance;
    KnmFloat3 normal = {0, 0, 1};
    uint8_t duration = 7;
};

// A manifold of the pair (3, 9) holding the given points, each with impulses 3.5.
KnmContactManifold Holding(const std::vector<Held>& points) {
    // Zeroing matters because m_numContactPoints is the write index below and must start at 0. The
    // point list may not be longer than the manifold's point array; nothing here checks it.
    KnmContactManifold m = {};
    m.m_rigidBodyIdA = 3;
    m.m_rigidBodyIdB = 9;
    for (const Held& h : points) {
        KnmManifoldPoint& p = m.m_points[m.m_numContactPoints++];
        p.m_localPointA = h.a;
        p.m_localPointB = h.b;
        p.m_distance = h.distance;
        p.m_normalRow.m_direction = h.normal;
        p.m_duration = h.duration;
        // All three rows get the same non-zero impulse, so a point that was overwritten whole
        // shows up as 0 and a matched one as 3.5.
        p.m_normalRow.m_accumulatedImpulse = 3.5f;
        p.m_frictionRow0.m_accumulatedImpulse = 3.5f;
        p.m_frictionRow1.m_accumulatedImpulse = 3.5f;
    }
    return m;
}

// Compares each component on its own with a tolerance of 1e-6, which absorbs rounding from
// normalising and rotating yet stays far below the 0.01 match distance.
bool Same(KnmFloat3 a, KnmFloat3 b) {
    return std::fabs(a.x - b.x) < 1e-6f && std::fabs(a.y - b.y) < 1e-6f && std::fabs(a.z - b.z) < 1e-6f;
}

// The corners of a unit square and its centre; a new point at (0, 1, 0).
const std::vector<Held> kSquare = {{{0, 0, 0}, {0, 0, 0}, -0.1f},
                                   {{1, 0, 0}, {1, 0, 0}, -0.1f},
                                   {{1, 1, 0}, {1, 1, 0}, -0.1f},
                                   {{0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, -0.1f}};

// Takes the list by value, so kSquare itself stays unchanged for the other rows. At -0.5 the
// chosen slot is deeper than the other held points (-0.1) and the new point (-0.2).
std::vector<Held> Deepest(std::vector<Held> points, int slot) {
    points[static_cast<size_t>(slot)].distance = -0.5f;
    return points;
}

// With kSquare full, putting (0, 1, 0) in slot 3 completes the unit square, the largest area. If
// slot 3 is deepest it is barred; replacing any one of the corners leaves a triangle of area 0.5,
// and the first, slot 0, is expected. For points in a line the areas are all 0, and slot 1 is
// expected because the deepest at slot 0 stays, unlike in KnmContactBuffer.
TEST(KnmContactManifoldTest, AddContactPointMatchesTakesAFreeSlotOrReplaces) {
    // Two unit normals at right angles sum to length sqrt(2), so each non-zero component of the
    // normalised sum is sqrt(0.5). The distance is scaled by the same factor, the cosine between
    // new and averaged normal: -0.2 becomes about -0.141.
    const float r = std::sqrt(0.5f);
    struct Row {
        const char* what;
        std::vector<Held> held;
        KnmFloat3 a, b, normal;
        float distance;
        int slot;  // written slot
        bool kept; // duration and impulses of a matched point survive
        KnmFloat3 wantNormal;
        float wantDistance;
    } rows[] = {
        {"within 0.01 in both spaces",
         {{{0, 0, 0}, {0, 0, 0}, -0.1f}},
         {0.009f, 0, 0},
         {0, 0.009f, 0},
         {0, 0, 1},
         -0.2f,
         0,
         true,
         {0, 0, 1},
         -0.2f},
        {"the nearer of two held points",
         {{{0, 0, 0}, {0, 0, 0}, -0.1f}, {{0.012f, 0, 0}, {0.012f, 0, 0}, -0.1f}},
         {0.007f, 0, 0},
         {0.007f, 0, 0},
         {0, 0, 1},
         -0.2f,
         1,
         true,
         {0, 0, 1},
         -0.2f},
        {"near in A's space only",
         {{{0, 0, 0}, {0, 0, 0}, -0.1f}},
         {0.005f, 0, 0},
         {0.011f, 0, 0},
         {0, 0, 1},
         -0.2f,
         1,
         false,
         {0, 0, 1},
         -0.2f},
        {"just over 0.01 away is no match",
         {{{0, 0, 0}, {0, 0, 0}, -0.1f}},
         {0.0101f, 0, 0},
         {0, 0, 0},
         {0, 0, 1},
         -0.2f,
         1,
         false,
         {0, 0, 1},
         -0.2f},
        {"normals 90 degrees apart average",
         {{{0, 0, 0}, {0, 0, 0}, -0.1f, {1, 0, 0}}},
         {0, 0, 0},
         {0, 0, 0},
         {0, 1, 0},
         -0.2f,
         0,
         true,
         {r, r, 0},
         -0.2f * r},
        {"opposite normals are not averaged",
         {{{0, 0, 0}, {0, 0, 0}, -0.1f, {0, 0, -1}}},
         {0, 0, 0},
         {0, 0, 0},
         {0, 0, 1},
         -0.2f,
         0,
         true,
         {0, 0, 1},
         -0.2f},
        {"a fifth, deepest point replaces the interior one",
         kSquare,
         {0, 1, 0},
         {0, 1, 0},
         {0, 0, 1},
         -0.2f,
         3,
         false,
         {0, 0, 1},
         -0.2f},
        {"the deepest held point keeps its slot",
         Deepest(kSquare, 3),
         {0, 1, 0},
         {0, 1, 0},
         {0, 0, 1},
         -0.2f,
         0,
         false,
         {0, 0, 1},
         -0.2f},
        {"a deepest corner stays too",
         Deepest(kSquare, 0),
         {0, 1, 0},
         {0, 1, 0},
         {0, 0, 1},
         -0.2f,
         3,
         false,
         {0, 0, 1},
         -0.2f},
        {"points in a line: the deepest at slot 0 stays",
         Deepest({{{0, 0, 0}, {0, 0, 0}, -0.1f},
                  {{1, 0, 0}, {1, 0, 0}, -0.1f},
                  {{2, 0, 0}, {2, 0, 0}, -0.1f},
                  {{3, 0, 0}, {3, 0, 0}, -0.1f}},
                 0),
         {4, 0, 0},
         {4, 0, 0},
         {0, 0, 1},
         -0.2f,
         1,
         false,
         {0, 0, 1},
         -0.2f},
    };
    // A match needs both local distances within 0.01, tested separately per body. With held points
    // at x = 0 and 0.012, a new one at 0.007 is in range of both but nearer the second (0.005
    // against 0.007), so slot 1 is written.
    for (const Row& row : rows) {
        KnmContactManifold m = Holding(row.held);
        const uint16_t before = m.m_numContactPoints;
        KnmSubData subA = {};
        subA.m_kind = kKnmSubDataFacet;
        subA.m_leafId = 42;
        m.AddContactPoint(row.distance, row.normal, row.a, row.b, subA, KnmSubData{});
        const KnmManifoldPoint& p = m.m_points[row.slot];
        // The count grows only when nothing matched and a slot was free. A match and a replacement
        // in a full manifold both leave it as it was.
        const bool appended = !row.kept && before < kKnmManifoldMaxPoints;
        EXPECT_EQ(m.m_numContactPoints, before + (appended ? 1 : 0)) << row.what;
        EXPECT_TRUE(Same(p.m_localPointA, row.a)) << row.what;
        EXPECT_TRUE(Same(p.m_localPointB, row.b)) << row.what;
        EXPECT_TRUE(Same(p.m_normalRow.m_direction, row.wantNormal)) << row.what;
        EXPECT_NEAR(p.m_distance, row.wantDistance, 1e-6f) << row.what;
        // The sub-data is taken from the new point even on a match, while duration and impulses
        // survive.
        EXPECT_EQ(p.m_subDataA.m_leafId, 42u) << row.what;
        EXPECT_EQ(p.m_duration, row.kept ? 7 : 0) << row.what;
        EXPECT_EQ(p.m_frictionRow1.m_accumulatedImpulse, row.kept ? 3.5f : 0.0f) << row.what;
        // Every other held point must still be in its own slot, so adding may not reorder or
        // compact the array.
        for (size_t i = 0; i < row.held.size(); ++i)
            if (static_cast<int>(i) != row.slot)
                EXPECT_TRUE(Same(m.m_points[i].m_localPointA, row.held[i].a)) << row.what << ", slot " << i;
    }
}

// The first pair of normals has a cosine of about 0.99875, squared about 0.9975, which is over the
// 0.99 limit. The second pair is at right angles, and the third point lies far from both held
// ones.
TEST(KnmContactManifoldTest, MergeOverwritesCloseNormalsAndCopiesTheRest) {
    KnmContactManifold other = Holding({{{0, 0, 0}, {0, 0, 0}, -0.3f, {0, 0.05f, 0.99874922f}, 2},
                                        {{0, 1, 0}, {0, 1, 0}, -0.3f, {0, 1, 0}, 2},
                                        {{5, 5, 5}, {5, 5, 5}, -0.3f, {0, 0, 1}, 2}});
    // Differs from the 3.5 held by the target, so the check below can tell whether the impulse was
    // kept or copied.
    other.m_points[0].m_normalRow.m_accumulatedImpulse = 9.0f;
    KnmContactManifold m = Holding({{{0, 0, 0}, {0, 0, 0}, -0.1f}, {{0, 1, 0.005f}, {0, 1, 0}, -0.1f}});
    m.Merge(other);
    ASSERT_EQ(m.m_numContactPoints, 3);
    // c² > 0.99: only distance, points and normal change.
    EXPECT_EQ(m.m_points[0].m_distance, -0.3f);
    EXPECT_EQ(m.m_points[0].m_duration, 7);
    EXPECT_EQ(m.m_points[0].m_normalRow.m_accumulatedImpulse, 3.5f);
    EXPECT_TRUE(Same(m.m_points[0].m_normalRow.m_direction, {0, 0.05f, 0.99874922f}));
    // Otherwise the whole point comes over, with the averaged normal and projected distance.
    const float r = std::sqrt(0.5f);
    // The duration 2 comes from the other manifold; a point merely refreshed would still show 7.
    EXPECT_EQ(m.m_points[1].m_duration, 2);
    EXPECT_TRUE(Same(m.m_points[1].m_normalRow.m_direction, {0, r, r}));
    EXPECT_NEAR(m.m_points[1].m_distance, -0.3f * r, 1e-6f);
    // No match: copied whole into a free slot.
    EXPECT_EQ(m.m_points[2].m_duration, 2);
    EXPECT_TRUE(Same(m.m_points[2].m_localPointA, {5, 5, 5}));
}

TEST(KnmContactManifoldDeathTest, MergeOfAnotherPairStops) {
    // The threadsafe style runs the death test in a newly started process instead of continuing in
    // a bare fork, which matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KnmContactManifold m = Holding({});
    KnmContactManifold other = Holding({});
    other.m_rigidBodyIdB = 10;
    // Only body B's id differs, so the check on A passes and the one on B must stop the program.
    // The pattern includes the path, the 248 and the condition text, so changes to any of these in
    // the assertion must be repeated here.
    EXPECT_DEATH(m.Merge(other),
                 "Assert external/kinemotion2.0/src/base_level/collision/knm_contact_manifold:248 "
                 "\\(m_rigidBodyIdB == contact.getRigidBodyIdB\\(\\)\\)");
}

// Body A at the origin unturned; body B a quarter turn about z at (0, 0, -1), so B's local
// point (x, y, z) lies at (-y, x, z - 1).
TEST(KnmContactManifoldTest, RefreshDropsSeparatedAndSlidPointsAndReexaminesTheSlot) {
    // Distance is A's point minus B's along the normal: B-local z of 1.005 lands at 0.005 and
    // gives -0.005, while 0.985 lands at -0.015 and gives 0.015, over the limit. The quarter turn
    // exposes a refresh that forgets to rotate B's points. In the last row the point moved into
    // the freed slot 1 has slid by 0.5; moving on without testing it would leave it in.
    const KnmQuat turn = KnmQuat_FromAxisAngle({0, 0, 1}, 1.5707964f);
    struct Row {
        const char* what;
        std::vector<Held> held;
        std::vector<float> wantX; // local A x of the survivors, in slot order
        std::vector<float> wantDistance;
    } rows[] = {
        {"touching, in both frames", {{{0, 0, 0}, {0, 0, 1.005f}, 0}}, {0}, {-0.005f}},
        {"separated by more than 0.01", {{{0, 0, 0}, {0, 0, 0.985f}, 0}}, {}, {}},
        {"separated by 0.005 stays", {{{0, 0, 0}, {0, 0, 0.995f}, 0}}, {0}, {0.005f}},
        {"slid sideways by 0.05", {{{0, 0, 0}, {-0.05f, 0, 1}, 0}}, {}, {}},
        {"slid sideways by 0.04 stays", {{{0, 0, 0}, {-0.04f, 0, 1}, 0}}, {0}, {0}},
        {"two removals in a row, the moved-in point re-examined",
         {{{1, 0, 0}, {0, -1, 1}, 0},
          {{2, 0, 0}, {0, -2, 0.9f}, 0},
          {{3, 0, 0}, {0, -3, 1}, 0},
          {{4, 0, 0}, {0, -4.5f, 1}, 0}},
         {1, 3},
         {0, 0}},
    };
    for (const Row& row : rows) {
        KnmContactManifold m = Holding(row.held);
        // Both counters start at their expected ceilings, so a refresh that simply added one would
        // wrap them to 0.
        m.m_points[0].m_duration = 255;
        m.m_duration = 65535;
        KnmClosestPoint area[2];
        m.SetClosestPointBuffer(area, 2);
        // Gives the manifold a closest point and a buffer, so that the checks for 0 and nullptr
        // below prove Refresh dropped them. A caller has to set the buffer again after each
        // Refresh before adding closest points.
        m.AddClosestPoint(0, {0, 0, 1}, {}, {}, {}, {});
        m.Refresh({0, 0, 0}, KnmQuat_Identity(), {0, 0, -1}, turn);
        ASSERT_EQ(m.m_numContactPoints, row.wantX.size()) << row.what;
        for (size_t i = 0; i < row.wantX.size(); ++i) {
            EXPECT_EQ(m.m_points[i].m_localPointA.x, row.wantX[i]) << row.what;
            EXPECT_NEAR(m.m_points[i].m_distance, row.wantDistance[i], 1e-6f) << row.what;
        }
        // Applies only where the original first point survived, since otherwise slot 0 holds a
        // different point or none.
        if (!row.wantX.empty() && row.wantX[0] == row.held[0].a.x) EXPECT_EQ(m.m_points[0].m_duration, 255);
        // Only the last row leaves two points; the second started at 7 and has aged by one, so its
        // duration moved along with it.
        if (row.wantX.size() == 2) EXPECT_EQ(m.m_points[1].m_duration, 8) << row.what;
        // Losing the last point sets the manifold's own duration back to 0, while any survivor
        // keeps it at its ceiling.
        EXPECT_EQ(m.m_duration, row.wantX.empty() ? 0 : 65535) << row.what;
        EXPECT_EQ(m.m_numClosestPoints, 0);
        EXPECT_EQ(m.m_closestPoints, nullptr);
    }
    KnmContactManifold m = Holding({{{0, 0, 0}, {0, 0, 0}, 0}});
    // One below the ceiling: the first Reset reaches 65535 and the second must stay there.
    m.m_duration = 65534;
    m.Reset();
    m.Reset();
    EXPECT_EQ(m.m_duration, 65535);
}

TEST(KnmContactManifoldTest, ClosestPointsSkipNearDuplicatesAndStopAtCapacity) {
    KnmContactManifold m = Holding({});
    KnmClosestPoint area[2];
    // A stale impulse in the caller's memory, to show that adding a point clears the row instead
    // of trusting the buffer's contents.
    area[0].m_row1.m_accumulatedImpulse = 5;
    m.SetClosestPointBuffer(area, 2);
    m.AddClosestPoint(-0.1f, {0, 1, 0}, {0, 0, 0}, {1, 1, 1}, {}, {});
    // Skipped because the offset is about 0.009 on both bodies. The next call has the same offset
    // on A but about 0.011 on B, and one body out of range is enough to make it a new point.
    m.AddClosestPoint(-0.2f, {0, 1, 0}, {0.009f, 0, 0}, {1, 1, 1.009f}, {}, {}); // same point
    m.AddClosestPoint(-0.3f, {0, 1, 0}, {0.009f, 0, 0}, {1, 1, 1.011f}, {}, {});
    m.AddClosestPoint(-0.4f, {0, 1, 0}, {7, 0, 0}, {7, 0, 0}, {}, {}); // full
    ASSERT_EQ(m.m_numClosestPoints, 2);
    EXPECT_EQ(area[0].m_distance, -0.1f);
    EXPECT_EQ(area[0].m_row1.m_accumulatedImpulse, 0.0f);
    EXPECT_EQ(area[1].m_distance, -0.3f);
}

// Store bytes for n manifolds from a 16-aligned buffer: stack, records, bit table.
uint32_t R(uint32_t n) {
    // For n = 3 the stack needs 12 bytes, rounded to 16, the records 2256 and the bit table 4,
    // rounded to 16: 2288 in all. An empty store still takes 48, where the general formula would
    // give 0.
    return n == 0 ? 48 : ((4 * n + 15) / 16 * 16) + 752 * n + ((4 * ((n + 31) / 32) + 15) / 16 * 16);
}

// The 16-byte alignment is what lets R be exact, as no bytes are lost before the first array.
struct alignas(16) Buffer {
    uint8_t bytes[8192];
};

// Whatever remains after R(n) is divided into closest points of 124 bytes, rounded down: 3 * 124 +
// 123 spare bytes give 3. In the last row 4 * n and 752 * n are multiples of 2^32 and would wrap
// to 0 in 32-bit arithmetic, yet the request must still be refused.
TEST(KnmContactStoreTest, SizesItsAreaFromWhatTheManifoldsLeave) {
    auto buffer = std::make_unique<Buffer>();
    struct Row {
        uint32_t n, bytes;
        KnmStatus status;
        uint32_t closest;
    } rows[] = {
        {3, R(3) - 1, KNM_ERR_OUT_OF_BUFFER, 0},
        {3, R(3), KNM_OK, 0},
        {3, R(3) + 3 * 124 + 123, KNM_OK, 3},
        {0, 48, KNM_OK, 0},
        {0, 48 + 124, KNM_OK, 1},
        {0x40000000u, 8192, KNM_ERR_OUT_OF_BUFFER, 0},
    };
    for (const Row& row : rows) {
        KnmContactStore store;
        // A marker value: if initialisation fails, it must still be there.
        store.m_maxManifolds = 77;
        EXPECT_EQ(knmInitContactStore(&store, row.n, buffer->bytes, row.bytes), row.status)
            << row.n << " " << row.bytes;
        if (row.status != KNM_OK) {
            EXPECT_EQ(store.m_maxManifolds, 77u) << "untouched";
            continue;
        }
        EXPECT_EQ(store.m_closestPointCapacity, row.closest);
        EXPECT_EQ(store.m_closestPoints == nullptr, row.closest == 0);
        // With no capacity the reservation has to fail with a null pointer instead of returning an
        // address past the manifolds.
        EXPECT_EQ(store.ReserveClosestPoints(1) != nullptr, row.closest > 0);
    }
    EXPECT_EQ(R(3), 2288u);
    // The query is R(n) plus the second argument plus 16: 2288 + 0 + 16 = 2304, and 48 + 100 + 16
    // = 164. KnmContactPool_Init insists on that full size, so 2303 fails although R(3) would fit.
    EXPECT_EQ(KnmContactPool_QueryBytes(3, 0), 2304u);
    EXPECT_EQ(KnmContactPool_QueryBytes(0, 100), 164u);
    KnmContactStore store;
    EXPECT_EQ(KnmContactPool_Init(&store, 3, buffer->bytes, 2303), KNM_ERR_OUT_OF_BUFFER);
    EXPECT_EQ(KnmContactPool_Init(&store, 3, buffer->bytes, 2304), KNM_OK);
}

TEST(KnmContactStoreTest, CreatesFreesAndReservesWithoutMovingAManifold) {
    auto buffer = std::make_unique<Buffer>();
    KnmContactStore store;
    // Room for exactly three manifolds and ten closest points, so both limits can be reached
    // below.
    ASSERT_EQ(knmInitContactStore(&store, 3, buffer->bytes, R(3) + 10 * 124), KNM_OK);
    uint32_t index[4];
    for (uint16_t i = 0; i < 3; ++i) ASSERT_EQ(store.CreateManifold(i, 100 + i, &index[i]), KNM_OK);
    EXPECT_EQ(index[0], 0u);
    EXPECT_EQ(index[2], 2u);
    EXPECT_EQ(store.CreateManifold(5, 6, &index[3]), KNM_ERR_OUT_OF_BUFFER);
    KnmContactManifold& m = store.m_pool.Get(1);
    EXPECT_EQ(m.m_rigidBodyIdA, 1u);
    EXPECT_EQ(m.m_rigidBodyIdB, 101u);
    EXPECT_EQ(m.m_restitution, -1.0f);
    EXPECT_EQ(m.m_rollingFriction, -1.0f);
    EXPECT_EQ(m.m_closestPoints, nullptr);

    EXPECT_EQ(store.FreeManifold(1), KNM_OK);
    // Freeing a free slot or an index out of range reports KNM_OK and changes nothing; a second
    // push of slot 1 would let it be handed out twice.
    EXPECT_EQ(store.FreeManifold(1), KNM_OK); // twice: nothing
    EXPECT_EQ(store.FreeManifold(9), KNM_OK);
    EXPECT_EQ(store.m_pool.size(), 2u);
    KnmConstraintPair pair = {};
    pair.m_index = 2;
    // Slot 2 keeps its address after slot 1 is freed, so indices stored in pairs stay valid. An
    // index beyond the capacity gives null.
    EXPECT_EQ(store.GetContact(pair), &store.m_pool.m_data[2]);
    pair.m_index = 3;
    EXPECT_EQ(store.GetContact(pair), nullptr);
    ASSERT_EQ(store.CreateManifold(7, 8, &index[3]), KNM_OK);
    EXPECT_EQ(index[3], 1u) << "the freed slot first";

    KnmClosestPoint* first = store.ReserveClosestPoints(4);
    EXPECT_EQ(first, store.m_closestPoints);
    // 4 + 7 exceeds the ten available. The refused request takes nothing, so the 6 that remain can
    // still be reserved right after the first 4.
    EXPECT_EQ(store.ReserveClosestPoints(7), nullptr);
    EXPECT_EQ(store.ReserveClosestPoints(6), first + 4);
    // Reserving zero points succeeds even when the area is used up and returns its end, which must
    // not be written to.
    EXPECT_EQ(store.ReserveClosestPoints(0), first + 10);
    store.ClearClosestPoints();
    EXPECT_EQ(store.ReserveClosestPoints(10), first);
    // Clear resets both parts: manifold indices start again at 0, and the closest-point area,
    // fully reserved just before, starts again at its beginning.
    store.Clear();
    EXPECT_EQ(store.m_pool.size(), 0u);
    EXPECT_EQ(store.CreateManifold(1, 2, &index[0]), KNM_OK);
    EXPECT_EQ(index[0], 0u);
    EXPECT_EQ(store.ReserveClosestPoints(1), first);
}

} // namespace
