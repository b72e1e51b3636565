// The scratch contact set: matching, refreshing, reduction to four points, the unique list.
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_contact_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

struct Scratch {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(64 * 1024);
    KnmHeapManager heap{};
    Scratch() { heap.Initialize(bytes.data(), uint32_t(bytes.size())); }
};

KnmSubData Sub(uint8_t kind, uint32_t leaf = 0) {
    KnmSubData s{};
    s.m_kind = kind;
    s.m_leafId = leaf;
    return s;
}

const KnmFloat3 kUp{0, 0, 1};

TEST(KnmContactBufferTest, TheHeapsTwoNewestBlocksComeBackWithTheBuffer) {
    Scratch s;
    {
        KnmContactBuffer buffer(&s.heap);
        EXPECT_EQ(s.heap.m_curStack, 2);
        EXPECT_EQ(s.heap.GetAllocatedBytes(), 336u + 10752u);
    }
    EXPECT_EQ(s.heap.m_curStack, 0);
}

TEST(KnmContactBufferTest, MatchingRefreshesAndAFifthPointNeverReplacesTheDeepest) {
    Scratch s;
    KnmContactBuffer b(&s.heap);
    // A square of four points; the deepest at index 2.
    const KnmFloat3 corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const float depths[4] = {-0.1f, -0.2f, -0.5f, -0.3f};
    for (int i = 0; i < 4; ++i) b.AddContactPoint(depths[i], kUp, corners[i], corners[i], Sub(1, i), Sub(1));
    ASSERT_EQ(b.m_numContacts, 4u);

    // Within 0.01 in both frames: a refresh, also of the sub-data.
    b.AddContactPoint(-0.15f, kUp, {0.005f, 0, 0}, {0.005f, 0, 0}, Sub(1, 9), Sub(1));
    EXPECT_EQ(b.m_numContacts, 4u);
    EXPECT_EQ(b.m_contacts[0].m_distance, -0.15f);
    EXPECT_EQ(b.m_contacts[0].m_subDataA.m_leafId, 9u);
    // A squared distance of exactly 1e-4 is no match (from corner 3, offset along z).
    float d = 0.0099f;
    while (d * d != 1.0e-4f && d < 0.0101f) d = std::nextafter(d, 1.0f);
    ASSERT_EQ(d * d, 1.0e-4f);
    EXPECT_EQ(b.FindMatchingPoint({0, 1, d}, {0, 1, 0}), -1);
    EXPECT_EQ(b.FindMatchingPoint({0, 1, std::nextafter(d, 0.0f)}, {0, 1, 0}), 3);

    // A fifth point near corner 2's diagonal partner: the replacement keeps the largest area and
    // never takes the deepest point.
    b.AddContactPoint(-0.05f, kUp, {1.2f, 1.2f, 0}, {1.2f, 1.2f, 0}, Sub(1, 5), Sub(1));
    EXPECT_EQ(b.m_numContacts, 4u);
    EXPECT_EQ(b.m_contacts[2].m_distance, -0.5f) << "the deepest point stays";
    bool added = false;
    for (uint32_t i = 0; i < 4; ++i) added = added || b.m_contacts[i].m_subDataA.m_leafId == 5;
    EXPECT_TRUE(added);

    // All areas 0 (every point on one line): slot 0 goes, even when it is the deepest.
    KnmContactBuffer line(&s.heap);
    for (int i = 0; i < 4; ++i)
        line.AddContactPoint(i == 0 ? -1.0f : -0.1f, kUp, {float(i), 0, 0}, {float(i), 0, 0}, Sub(1, i), Sub(1));
    line.AddContactPoint(-0.2f, kUp, {7, 0, 0}, {7, 0, 0}, Sub(1, 7), Sub(1));
    EXPECT_EQ(line.m_contacts[0].m_subDataA.m_leafId, 7u) << "all areas 0: slot 0 goes, though it is the deepest";
}

// The replacement rule written out with ReductionArea, one candidate at a time: the first
// largest area among the held points that are not the deepest (deeper than the new point).
int32_t ReferenceReplacement(const KnmContactBuffer& b, const KnmFloat3& p, float distance) {
    int32_t deepest = -1;
    float least = distance;
    for (int32_t i = 0; i < 4; ++i)
        if (b.m_contacts[i].m_distance < least) least = b.m_contacts[i].m_distance, deepest = i;
    float areas[4];
    for (int32_t k = 0; k < 4; ++k) {
        KnmFloat3 others[3];
        int n = 0;
        for (int32_t i = 0; i < 4; ++i)
            if (i != k) others[n++] = b.m_contacts[i].m_pointA.v;
        areas[k] = k == deepest ? 0.0f : KnmContactBuffer::ReductionArea(p, others[0], others[1], others[2]);
    }
    int32_t choice = 0;
    for (int32_t k = 1; k < 4; ++k)
        if (areas[k] > areas[choice]) choice = k;
    return choice;
}

// Random sets, some with repeated or lined-up points (ties and zero areas), against the
// reference: the choice must be the same every time, which a lane holding the wrong points or a
// differently rounded area would change.
TEST(KnmContactBufferTest, TheReplacementChoiceIsTheReductionAreaRule) {
    Scratch s;
    KnmContactBuffer b(&s.heap);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int differentChoices[4] = {};
    for (int round = 0; round < 20000; ++round) {
        const float scale = round % 3 == 0 ? 1e-3f : (round % 3 == 1 ? 1.0f : 300.0f);
        auto point = [&] { return KnmFloat3{unit(random) * scale, unit(random) * scale, unit(random) * scale * 0.1f}; };
        b.Reset();
        b.m_numContacts = 4;
        for (uint32_t i = 0; i < 4; ++i) {
            b.m_contacts[i].m_pointA.v = point();
            b.m_contacts[i].m_distance = unit(random);
        }
        if (round % 5 == 1) b.m_contacts[random() % 4].m_pointA.v = b.m_contacts[random() % 4].m_pointA.v;
        if (round % 5 == 2)
            for (uint32_t i = 0; i < 4; ++i) b.m_contacts[i].m_pointA.v = {float(i) * scale, 0, 0};
        const KnmFloat3 p = round % 7 == 3 ? b.m_contacts[0].m_pointA.v : point();
        const float distance = unit(random);
        const int32_t want = ReferenceReplacement(b, p, distance);
        ASSERT_EQ(b.ChooseReplacement(p, distance), want) << "round " << round;
        ++differentChoices[want];
    }
    for (int count : differentChoices) EXPECT_GT(count, 1000) << "every slot is chosen in some rounds";
}

TEST(KnmContactBufferTest, RefreshedNormals) {
    Scratch s;
    KnmContactBuffer b(&s.heap);
    const KnmFloat3 p{0, 0, 0};
    const struct {
        const char* what;
        KnmFloat3 held, fresh;
        KnmFloat3 normal;
        float distance;
    } cases[] = {
        {"close normals: the new one", kUp, {0, 0.3f, 0.9539392f}, {0, 0.3f, 0.9539392f}, -0.2f},
        {"opposite normals: replaced (c squared is 1)", kUp, {0, 0, -1}, {0, 0, -1}, -0.2f},
        {"far apart: the normalised sum, the distance scaled", kUp, {0, 1, 0}, {0, 0.70710677f, 0.70710677f},
         -0.2f * 0.70710677f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        b.Reset();
        b.AddContactPoint(-0.1f, c.held, p, p, Sub(1), Sub(1));
        b.AddContactPoint(-0.2f, c.fresh, p, p, Sub(1), Sub(1));
        EXPECT_EQ(b.m_numContacts, 1u);
        EXPECT_NEAR(b.m_contacts[0].m_normal.v.y, c.normal.y, 1e-6f);
        EXPECT_NEAR(b.m_contacts[0].m_normal.v.z, c.normal.z, 1e-6f);
        EXPECT_NEAR(b.m_contacts[0].m_distance, c.distance, 1e-6f);
    }
}

TEST(KnmContactBufferTest, TheWholeRecordFormTakesOnlyDeeperMatchesAndKeepsTheSubData) {
    Scratch s;
    KnmContactBuffer b(&s.heap);
    b.AddContactPoint(-0.3f, kUp, {0, 0, 0}, {0, 0, 0}, Sub(1, 1), Sub(1));
    KnmContactPoint shallower{};
    shallower.m_distance = -0.1f;
    shallower.m_normal.v = {0, 1, 0};
    shallower.m_subDataA = Sub(1, 8);
    b.AddContactPoint(shallower);
    EXPECT_EQ(b.m_contacts[0].m_distance, -0.3f) << "not deeper: ignored";
    KnmContactPoint deeper = shallower;
    deeper.m_distance = -0.4f;
    deeper.m_normal.v = kUp;
    deeper.m_pointA.v = {0.001f, 0, 0};
    b.AddContactPoint(deeper);
    EXPECT_EQ(b.m_contacts[0].m_distance, -0.4f);
    EXPECT_EQ(b.m_contacts[0].m_pointA.v.x, 0.001f);
    EXPECT_EQ(b.m_contacts[0].m_subDataA.m_leafId, 1u) << "sub-data kept";
}

TEST(KnmContactBufferTest, TheUniqueListDropsNearDuplicatesUnlessOverriddenAndStopsAt128) {
    Scratch s;
    KnmContactBuffer b(&s.heap);
    b.AddContactPointUnique(-0.1f, kUp, {0, 0, 0}, {0, 0, 0}, Sub(2, 1), Sub(1));
    b.AddContactPointUnique(-0.2f, kUp, {0.001f, 0, 0}, {0, 0, 0}, Sub(2, 2), Sub(1));
    EXPECT_EQ(b.m_numUniqueContacts, 1u);
    EXPECT_EQ(b.m_uniqueContacts[0].m_distance, -0.1f) << "a duplicate without the override bit";
    b.AddContactPointUnique(-0.3f, kUp, {0.001f, 0, 0}, {0, 0, 0}, Sub(1), Sub(2 | kKnmSubDataOverride, 3));
    EXPECT_EQ(b.m_numUniqueContacts, 1u);
    EXPECT_EQ(b.m_uniqueContacts[0].m_distance, -0.3f) << "the override bit on either side overwrites";
    for (int i = 1; i < 140; ++i) b.AddContactPointUnique(-0.1f, kUp, {float(i), 0, 0}, {0, 0, 0}, Sub(1), Sub(1));
    EXPECT_EQ(b.m_numUniqueContacts, 128u);
}

} // namespace
