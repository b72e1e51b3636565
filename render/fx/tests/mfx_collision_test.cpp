/*
 * Runs the collision job on hand-built creatures and checks the contacts it keeps and the requests
 * it files. A creature points to its bodies, a body to its manifolds and a manifold to its points,
 * so every array has to outlive the job call that reads it. Requests arrive through a callback
 * that appends them to a global list. The job also remembers its contacts from one call to the
 * next, which is how a contact comes to be matched, so the fixture clears both the list and that
 * memory before each test.
 */
#include "render/fx/mfx/mfx_collision.h"
#include "render/fx/mfx/mfx_requests.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Global because the callback is a plain function with no context argument. The job only adds to
// it, so a test that looks at a single frame clears it first.
std::vector<mfxRequest> g_filed;
void Record(const mfxRequest& request) {
    g_filed.push_back(request);
}

// The two materials differ so that a request shows which of them it took.
MfxManifoldPoint PointAt(float x, float impulse) {
    MfxManifoldPoint p{};
    p.position = Vec4_Set(x, 0.0f, 0.0f, 1.0f);
    p.normal = Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
    p.impulse = impulse;
    p.material = 0xA;
    p.otherMaterial = 0xB;
    return p;
}

// Builds one body's view of a touching pair. `first` says whether this body is the first of the
// pair; the points' normal is turned for the second. Fields not set here stay zero, and tests
// switch on single ones such as otherAttached.
MfxManifold Against(uint64_t other, const MfxManifoldPoint* points, int32_t count, bool first = true) {
    MfxManifold m{};
    m.thisIsFirst = first;
    m.otherObject = other;
    m.otherActive = m.otherEnabled = true;
    m.points = points;
    m.count = count;
    return m;
}

MfxBody Body(uint64_t id, int32_t taskKind, const MfxManifold* manifolds, int32_t count) {
    MfxBody b{};
    b.id = id;
    b.taskKind = taskKind;
    // The part number is derived from the id, so body 0 gives 10, the value the first test expects
    // as the request's key.
    b.part = int16_t(10 + id);
    b.joint = 4;
    b.active = b.enabled = true;
    b.manifolds = manifolds;
    b.count = count;
    return b;
}

// Counts the filed requests that carry the switch, so one request may be counted under several
// ids.
int Count(int16_t id) {
    int n = 0;
    for (const mfxRequest& r : g_filed) n += mfx_HasSwitch(r, id);
    return n;
}

class MaterialEffectCollisions : public ::testing::Test {
protected:
    void SetUp() override {
        mfx_CollisionReset();
        g_filed.clear();
    }
    // Also reset afterwards, so that no remembered contact can match one in whatever test runs
    // next.
    void TearDown() override { mfx_CollisionReset(); }
};

TEST_F(MaterialEffectCollisions, ARestingFootKeepsItsSustainedRequestAndFilesOneOneShot) {
    const MfxManifoldPoint floor[1] = {PointAt(1.0f, 2.0f)};
    const MfxManifold manifolds[1] = {Against(0x9, floor, 1, false)};
    const MfxBody foot[1] = {Body(0, 5, manifolds, 1)}; // task kind 5: class 6
    const MfxCreature creature{0x3, false, foot, 1};
    MfxCollisionInput input;
    input.primary = &creature;
    input.primaryCount = 1;

    // The first call has no earlier contact to match, so each sustained request comes with a
    // one-shot.
    mfx_CollisionJob(input, &Record);
    ASSERT_EQ(mfx_CollisionContactCount(), 1);
    const MfxContact& first = mfx_CollisionContactAt(0);
    EXPECT_EQ(first.flags, kMfxContactPrimary);
    EXPECT_FLOAT_EQ(Vec4_GetY(first.normal), -1.0f) << "the second body's view turns the normal";
    ASSERT_EQ(g_filed.size(), 4u) << "the individual and the combined request, each with its one-shot";
    EXPECT_EQ(Count(kMfxOneShot), 2);
    EXPECT_EQ(Count(kMfxSustained), 2);
    EXPECT_EQ(Count(kMfxPrimaryContact + 1), 2) << "individual";
    EXPECT_EQ(Count(kMfxPrimaryContact), 2) << "combined";
    // The body kind switch is 2200 plus the class. Task kind 5 is class 6, hence 2206, and all
    // four requests carry it.
    EXPECT_EQ(Count(2206), 4);
    const mfxRequest& r = g_filed[0];
    EXPECT_EQ(r.source, 0x3u);
    EXPECT_EQ(r.target, 0x9u);
    EXPECT_EQ(r.material, 0xBu);
    EXPECT_EQ(r.key, 10);
    EXPECT_EQ(r.values[1], 6);
    EXPECT_EQ(r.values[2], 1);
    EXPECT_EQ(r.values[3], 2206);

    // The same input again: the contact is found among those of the previous call, so the two
    // sustained requests remain and the one-shots stop.
    for (int frame = 0; frame < 3; ++frame) {
        g_filed.clear();
        mfx_CollisionJob(input, &Record);
        ASSERT_EQ(mfx_CollisionContactCount(), 1);
        EXPECT_EQ(mfx_CollisionContactAt(0).flags, kMfxContactPrimary | kMfxContactMatched);
        ASSERT_EQ(g_filed.size(), 2u) << "matched: no one-shot";
        EXPECT_EQ(Count(kMfxOneShot), 0);
        EXPECT_EQ(Vec4_GetX(g_filed[0].vectors[2]), 0.0f) << "a resting contact has no direction";
    }
}

TEST_F(MaterialEffectCollisions, TwoCreaturesTouchingFileFromTheirOwnLists) {
    const MfxManifoldPoint touch[1] = {PointAt(0.5f, 1.0f)};
    // Both creatures report the same point, each naming the other as otherObject. One sees itself
    // as the first body and the other as the second.
    const MfxManifold aToB[1] = {Against(0x1, touch, 1)};
    const MfxManifold bToA[1] = {Against(0x3, touch, 1, false)};
    const MfxBody aBody[1] = {Body(0, 9, aToB, 1)}; // class 3
    const MfxBody bBody[1] = {Body(0, 9, bToA, 1)};
    const MfxCreature a{0x3, false, aBody, 1};
    const MfxCreature b{0x1, false, bBody, 1};
    MfxCollisionInput input;
    input.primary = &a;
    input.primaryCount = 1;
    input.secondary = &b;
    input.secondaryCount = 1;
    mfx_CollisionJob(input, &Record);
    ASSERT_EQ(mfx_CollisionContactCount(), 2);
    // Creature 0x1 comes first although it is in the secondary list.
    EXPECT_EQ(mfx_CollisionContactAt(0).creature, 0x1u) << "sorted by creature id";
    EXPECT_EQ(mfx_CollisionContactAt(0).bodyKindSwitch, -1);
    for (const mfxRequest& r : g_filed) {
        // The source tells whose contact a request came from. Each switch is compared with fromA,
        // so the loop checks that it is present on one side and absent on the other.
        const bool fromA = r.source == 0x3;
        EXPECT_EQ(r.target, fromA ? 0x1u : 0x3u);
        EXPECT_EQ(mfx_HasSwitch(r, kMfxPrimaryContact) || mfx_HasSwitch(r, kMfxPrimaryContact + 1), fromA);
        EXPECT_EQ(mfx_HasSwitch(r, kMfxSecondaryContact) || mfx_HasSwitch(r, kMfxSecondaryContact + 1),
                  !fromA);
        EXPECT_EQ(mfx_HasSwitch(r, 2203), fromA) << "only primary contacts carry the body kind";
    }
}

TEST_F(MaterialEffectCollisions, ABodyTakesThreePointsAndSkipsWhatItMustNot) {
    const MfxManifoldPoint p[5] = {PointAt(1, 1), PointAt(2, 2), PointAt(3, 3), PointAt(4, 4), PointAt(5, 5)};
    // Five of the seven manifolds are filled in, and the body is given a count of 5, so the last
    // two are not part of it.
    MfxManifold manifolds[7] = {Against(0x9, &p[0], 1), Against(0x9, &p[1], 1), Against(0x9, &p[2], 1),
                                Against(0x9, &p[3], 1), Against(0x9, &p[4], 1)};
    manifolds[1].otherAttached = true; // skipped
    manifolds[2].otherObject = 0x3;    // its own object: skipped
    // With an impulse of zero this point would have nothing to offer by itself; the manifold's
    // material kind lets its estimate of 7 be used.
    const MfxManifoldPoint still[1] = {PointAt(9, 0.0f)};
    const MfxManifold estimated = [&] {
        MfxManifold m = Against(0x9, still, 1);
        m.otherMaterialKind = kMfxEstimatedImpulseKind;
        m.estimatedImpulse = 7.0f;
        return m;
    }();
    // Replaces the plain first manifold. With the second and third skipped, the points left are at
    // x = 9, 4 and 5, with impulses 7, 4 and 5.
    manifolds[0] = estimated;
    const MfxBody body[1] = {Body(0, 15, manifolds, 5)};
    const MfxCreature creature{0x3, false, body, 1};
    MfxCollisionInput input;
    input.primary = &creature;
    input.primaryCount = 1;
    mfx_CollisionJob(input, &Record);
    ASSERT_EQ(mfx_CollisionContactCount(), 1);
    const MfxContact& c = mfx_CollisionContactAt(0);
    // The contact reports 7, not the mean of the three impulses, which would be about 5.33. The
    // position, by contrast, is averaged: 18 / 3 = 6.
    EXPECT_FLOAT_EQ(c.impulse, 7.0f) << "the estimate stands in for a zero impulse";
    EXPECT_FLOAT_EQ(Vec4_GetX(c.position), (9.0f + 4.0f + 5.0f) / 3.0f)
        << "three points: the estimate, 4 and 5";
    // Task kind 15 is class 1, so the switch is 2200 + 1.
    EXPECT_EQ(c.bodyKindSwitch, 2201);

    // The same body as before with the creature's flag set. The contact of the previous call must
    // not linger in the count either.
    const MfxCreature excluded{0x3, true, body, 1};
    input.primary = &excluded;
    mfx_CollisionJob(input, &Record);
    EXPECT_EQ(mfx_CollisionContactCount(), 0) << "an excluded creature";
}

TEST(MaterialEffectCollisionKinds, TaskKindsToClasses) {
    // Indexed by task kind: entry 5 is 6, entry 9 is 3 and entry 15 is 1, the classes behind the
    // switches 2206, 2203 and 2201 in the tests above.
    const int32_t classes[41] = {0, 2, 5, 5, 5, 6, 6, 6, 2, 3, 3, 3, 4, 4, 4, 1, 5, 6, 2, 2, 1,
                                 3, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    for (int32_t k = 0; k <= 40; ++k) EXPECT_EQ(mfx_BodyKindClass(k), classes[k]) << k;
    // Kinds just outside 0 to 40 fall back to class 0, the same class as kind 0.
    EXPECT_EQ(mfx_BodyKindClass(-1), 0);
    EXPECT_EQ(mfx_BodyKindClass(41), 0);
}

} // namespace
