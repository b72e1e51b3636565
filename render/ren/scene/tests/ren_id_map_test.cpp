/*
 * Checks three independent pieces of scene code: a hash map from identifiers to clients, the
 * contact time of two moving spheres, and the test of a sphere against the main view's frustum.
 * The map tests build collisions and full tables on purpose, since probing past removed buckets
 * and stopping after one turn show there. The sphere cases use distances that can be worked out by
 * hand. The visibility test changes the shared main view record and clears its set-up flag again
 * at the end.
 */
#include "render/ren/culling/ren_spheres.h"
#include "render/ren/scene/ren_id_map.h"
#include "render/ren/views/ren_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Identifiers whose hashes all land in the same bucket of an 8-bucket map.
std::vector<Guid> CollidingIds(uint32_t count) {
    // Masking with 7 picks the home bucket of an 8-bucket map, here bucket 5. The first word
    // counts up, so the identifiers found are all distinct.
    std::vector<Guid> ids;
    for (uint32_t i = 1; ids.size() < count; ++i) {
        const Guid id{i, 0x1234u, 0, 0};
        if ((ClientIdMap::Hash(id) & 7) == 5) ids.push_back(id);
    }
    return ids;
}

TEST(ClientIdMap, HashSpreadsAndAvoidsTheMarkers) {
    // Identifiers that differ in one word only still spread over the buckets.
    for (int word = 0; word < 4; ++word) {
        // 1024 identifiers go into 1024 buckets, about one each when spread evenly. A hash that
        // ignored one of the words would pile all of them into a single bucket.
        std::vector<int> buckets(1024, 0);
        for (uint32_t i = 0; i < 1024; ++i) {
            uint32_t w[4] = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
            w[word] += i;
            ++buckets[ClientIdMap::Hash(Guid{w[0], w[1], w[2], w[3]}) & 1023];
        }
        EXPECT_LE(*std::max_element(buckets.begin(), buckets.end()), 8) << word;
    }
    // The all-zero identifier hashes to 0, the empty marker: it must still be stored and found.
    EXPECT_EQ(ClientIdMap::Hash(Guid{}), 1u);
    ClientIdMap map(4);
    int client = 0;
    EXPECT_TRUE(ClientIdMap_Register(&map, Guid{}, &client));
    EXPECT_EQ(map.Find(Guid{}), &client);
    EXPECT_EQ(map.Count(), 1u);
}

TEST(ClientIdMap, CollidingEntriesStayFoundAcrossRemovals) {
    const std::vector<Guid> ids = CollidingIds(5);
    ClientIdMap map(8);
    int clients[5];
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(ClientIdMap_Register(&map, ids[i], &clients[i]));
    EXPECT_FALSE(ClientIdMap_Register(&map, ids[2], &clients[4])) << "present already";
    EXPECT_EQ(map.Find(ids[2]), &clients[2]) << "the first client stays";

    // The bucket must be marked as removed and not as empty: an empty one would end the probe, and
    // the entries placed after it would be lost.
    ASSERT_TRUE(map.Remove(ids[1]));
    EXPECT_EQ(map.Find(ids[1]), nullptr);
    for (int i : {0, 2, 3})
        EXPECT_EQ(map.Find(ids[i]), &clients[i]) << "probes go on past the removed bucket";

    // A new identifier takes the removed bucket it meets first, and stays findable.
    const ClientIdMap::InsertResult r = map.Insert(ids[4], &clients[4]);
    EXPECT_FALSE(r.present);
    ASSERT_NE(r.bucket, nullptr);
    // Inserting an identifier that is already present returns its bucket, which is used here to
    // locate ids[0]. The count below confirms that nothing was added.
    EXPECT_EQ(r.bucket - map.Insert(ids[0], nullptr).bucket, 1) << "bucket 6: where ids[1] was";
    EXPECT_EQ(map.Find(ids[4]), &clients[4]);
    EXPECT_EQ(map.Find(ids[3]), &clients[3]);
    EXPECT_EQ(map.Count(), 4u);
}

TEST(ClientIdMap, AFullMapEndsAfterOneTurnAndRefusesInserts) {
    ClientIdMap map(8);
    int clients[8];
    for (uint32_t i = 0; i < 8; ++i) ASSERT_TRUE(ClientIdMap_Register(&map, Guid{i, 1, 2, 3}, &clients[i]));
    // A full map has no empty bucket to end the search, so the probe must stop by itself after
    // visiting each bucket once.
    EXPECT_EQ(map.Find(Guid{99, 1, 2, 3}), nullptr);
    int extra = 0;
    EXPECT_EQ(map.Insert(Guid{99, 1, 2, 3}, &extra).bucket, nullptr);
    EXPECT_FALSE(ClientIdMap_Register(&map, Guid{99, 1, 2, 3}, &extra));
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(map.Find(Guid{i, 1, 2, 3}), &clients[i]) << "nothing overwritten";
    ASSERT_TRUE(map.Remove(Guid{3, 1, 2, 3}));
    EXPECT_TRUE(ClientIdMap_Register(&map, Guid{99, 1, 2, 3}, &extra)) << "a removed bucket is room again";
    EXPECT_EQ(map.Find(Guid{99, 1, 2, 3}), &extra);
    // Capacities are rounded up to a power of two, which choosing buckets by mask relies on.
    EXPECT_EQ(ClientIdMap(5).Capacity(), 8u);
}

TEST(SpheresContactTime, Cases) {
    struct Case {
        const char* name;
        Vec4 startA, endA, startB, endB;
        float radiusA, radiusB, expected;
    };
    const Vec4 o = Vec4_Zero();
    // The result is the fraction of the step at first contact, or -1 for none. Head on, a gap of
    // 10 closes to the radius sum 2 after 8 of 10 units: 0.8. With both moving, the closing
    // distance is 4 + 8 = 12 and the gap to cover 8: 2 / 3. Grazing touches at the closest point,
    // halfway.
    const Case cases[] = {
        {"touching at the start", o, o, Vec4_Set(1.5f, 0, 0, 0), Vec4_Set(1.5f, 0, 0, 0), 1, 1, 0.0f},
        {"parallel at distance 5", o, Vec4_Set(10, 0, 0, 0), Vec4_Set(0, 5, 0, 0), Vec4_Set(10, 5, 0, 0), 1,
         1, -1.0f},
        {"head on", o, o, Vec4_Set(10, 0, 0, 0), Vec4_Set(0, 0, 0, 0), 1, 1, 0.8f},
        {"both moving", o, Vec4_Set(4, 0, 0, 0), Vec4_Set(10, 0, 0, 0), Vec4_Set(2, 0, 0, 0), 1, 1,
         2.0f / 3.0f},
        {"stopping short", o, o, Vec4_Set(10, 0, 0, 0), Vec4_Set(5, 0, 0, 0), 1, 1, -1.0f},
        {"moving apart", o, o, Vec4_Set(3, 0, 0, 0), Vec4_Set(9, 0, 0, 0), 1, 1, -1.0f},
        {"passing wide", o, o, Vec4_Set(10, 3, 0, 0), Vec4_Set(-10, 3, 0, 0), 1, 1, -1.0f},
        {"grazing past", o, o, Vec4_Set(10, 2, 0, 0), Vec4_Set(-10, 2, 0, 0), 1, 1, 0.5f},
    };
    for (const Case& c : cases) {
        const Vec4 t = Spheres_ContactTime(c.startA, c.endA, c.startB, c.endB, c.radiusA, c.radiusB);
        // The time is repeated in all four lanes, so each is checked.
        for (int lane = 0; lane < 4; ++lane) EXPECT_NEAR(Vec4_GetLane(t, lane), c.expected, 1e-5f) << c.name;
    }
}

TEST(CameraSphereVisible, AgainstTheMainViewFrustum) {
    renRenderViewRecords_Setup();
    renView* main = renGetFixedView(0);
    ASSERT_NE(main, nullptr);
    // The view record is shared and outlives the test, so the flag is cleared explicitly to get
    // the case without a main view.
    main->setUp = 0;
    EXPECT_FALSE(Camera_IsSphereVisible(Vec4_Set(0, 0, 10, 1))) << "no main view";
    // Looking along +z from the origin, 90 degrees across, clip 1..100.
    const Mat44 projection = Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(0, 0, 1, 1),
                                            Vec4_Set(0, 0, -1, 0));
    renView_BuildFrustum(Mat44_Identity(), projection, 1.0f, 100.0f, &main->frustum);
    main->setUp = 1;
    EXPECT_TRUE(Camera_IsSphereVisible(Vec4_Set(0, 0, 10, 1)));
    EXPECT_FALSE(Camera_IsSphereVisible(Vec4_Set(0, 0, -10, 1))) << "behind";
    EXPECT_FALSE(Camera_IsSphereVisible(Vec4_Set(20, 0, 10, 1))) << "off to the side";
    // 10 / sqrt(2) = 7.07 outside the right plane.
    EXPECT_TRUE(Camera_IsSphereVisible(Vec4_Set(20, 0, 10, 7.2f))) << "its edge reaches in";
    EXPECT_FALSE(Camera_IsSphereVisible(Vec4_Set(20, 0, 10, 6.9f)));
    // The sphere's nearest point is at 150 - 10 = 140, still beyond the far clip at 100.
    EXPECT_FALSE(Camera_IsSphereVisible(Vec4_Set(0, 0, 150, 10))) << "past the far plane";
    main->setUp = 0;
}

} // namespace
