// Weapon trails: the start checks, the points and predicted tip handed to the renderer, the
// pose index, the reset when the weapon goes, and the 8 lingering slots with their fade.
#include "gameobjects/creatures/weapon_trail.h"

#include "core/reflection/half_float.h"
#include "gameobjects/creatures/tests/attachment_test_support.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "platform/time/frame_clock.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace gotest;

// One call of the trailAddSample hook. The points are copied from the hook's pointer and count
// into a vector, so a test can still read them after Update has returned.
struct TrailSample {
    uint64_t objectId;
    int32_t kind;
    std::vector<Vec4> points;
    Vec4 tip;
    float intensity;
    int32_t style;
};

/// What the doubles of the renderer, the animation and the skeleton saw and answer.
struct Trails {
    // Handed out as the clip's frameCount. The start test moves it to 0, 1, 600 and 601 to probe
    // both ends of the range Start accepts.
    int32_t frames = 20;
    // When false, the moveTime hook fails and Update falls back to maxPlayerTime, so the clip is
    // read at 0.25 instead of moveTime's 0.5.
    bool hasMove = true;
    float moveTime = 0.5f;
    std::vector<TrailSample> samples;
    std::vector<std::pair<uint64_t, int32_t>> released;

    // The hooks are plain function pointers made from lambdas without captures, so what they
    // answer and record has to be reached through a static. It outlives a single test, which is
    // why SetUp assigns a fresh Trails to it.
    static Trails& Current() {
        static Trails trails;
        return trails;
    }
    // Returns a copy, so a test can replace one hook and install the result without touching the
    // others. Hooks that are not set here stay null.
    static goWeaponSeamHooks Hooks() {
        goWeaponSeamHooks h{};
        h.trailClip = [](goClient*, anmTrailClip* out) {
            out->frameCount = Current().frames;
            return true;
        };
        // Sample i stands at (i, 0, 0) without turning.
        h.evaluateClip = [](const anmTrailClip&, int32_t, WeaponTrailSample* out, int32_t count) {
            for (int32_t i = 0; i < count; ++i)
                out[i] = WeaponTrailSample{{0, 0, 0, 1}, {float(i), 0, 0, 1}, {1, 1, 1, 1}};
            return true;
        };
        // Style index 4 comes out only for the default style hash, so a test that sees 4 knows the
        // settings' style went through this lookup. Any other hash gives -1.
        h.trailStyle = [](uint64_t style) { return style == kWeaponTrailDefaultStyle ? 4 : -1; };
        h.moveTime = [](goCreature*, float* out) {
            if (!Current().hasMove) return false;
            *out = Current().moveTime;
            return true;
        };
        h.maxPlayerTime = [](goClient*) { return 0.25f; };
        // The two unnamed floats and the float pointer are dropped: no test here checks them.
        h.trailAddSample = [](uint64_t id, int32_t kind, goCreature*, const Vec4* points, int32_t count,
                              const Vec4& tip, float, float intensity, const float*, int32_t style) {
            Current().samples.push_back(
                {id, kind, std::vector<Vec4>(points, points + count), tip, intensity, style});
        };
        h.trailRelease = [](uint64_t id, int32_t kind) { Current().released.emplace_back(id, kind); };
        return h;
    }
};

constexpr int32_t kTrailPool = 44;
constexpr uint64_t kBlade = 77;

// Builds a trail point the way the definition stores it, with half-float offsets. The offsets used
// in these tests are small multiples of 0.25, which a half holds exactly, so the results can be
// compared for equality.
dc::tAttachments_tHand_tWeaponTrailJoint Joint(uint64_t hash, float x, float y, float z) {
    dc::tAttachments_tHand_tWeaponTrailJoint joint{};
    joint.TrailJointName = hash;
    joint.TrailJointOffset.X.bits = HalfFromFloat(x);
    joint.TrailJointOffset.Y.bits = HalfFromFloat(y);
    joint.TrailJointOffset.Z.bits = HalfFromFloat(z);
    return joint;
}

// A soldier with a blade that tests attach through Attach, and doubles for the joints, the clip
// and the renderer. The positions are simple enough to work out by hand: the joint number gives
// the lift in y and the sample number gives x.
class WeaponTrailTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        Trails::Current() = Trails{};
        const goWeaponSeamHooks hooks = Trails::Hooks();
        goWeaponSeams_Install(&hooks);
        // Joint hash h is joint h - 100; each joint's world matrix moves by (0, 10 × joint, 0).
        goObjectSeamHooks objectHooks{};
        // Hash 103 gives joint 3. Hash 99 gives -1, which is how a test names a joint that does
        // not exist.
        objectHooks.findJoint = [](const anmSkeleton*, uint64_t hash, int32_t) {
            return int32_t(hash) - 100;
        };
        goObjectSeams_Install(&objectHooks);
        goSeamHooks seams = Doubles();
        // The lift makes the joint used visible in the result: a point with y 2 on joint 3 comes
        // out at 2 + 30 = 32.
        seams.skeletonGetJointWorldMatrix = [](const anmSkeleton*, int32_t joint, Mat44* out) {
            *out = Mat44_Identity();
            out->r[3] = Vec4_Set(0.0f, 10.0f * float(joint), 0.0f, 1.0f);
        };
        goSeams_Install(&seams);
        // The step is global and counts towards the time at which the clip is sampled. It is held
        // at zero so that the hook's time alone picks the sample, and the old value is put back in
        // TearDown.
        savedStep_ = TimeGroupSteps[0];
        TimeGroupSteps[0] = 0.0f;

        Pools({"goSoldier", "attachment::tSet"}, 4);
        ASSERT_TRUE(GameObjectPool_CreateWithId(kTrailPool));
        soldier = MakeSoldier("Warrior");
        ASSERT_NE(soldier, nullptr);
        Activate(soldier->gameObject);
        animParm_.typeWord = kClientTypeAnimationForTest | (uint32_t(kGoClientSubKindMain) << kSvrKindShift);
        animParm_.animChannelFirst = 0xFFFF;
        animation_ = std::make_unique<goAttachmentClient>(&animParm_, soldier->gameObject);
        system = std::make_unique<attachment::AttachmentSystem>(soldier);
        soldier->attachmentSystem = system.get();
        blade = Make("Blade");
        Activate(blade);
        skeleton_.object = blade;
        // Eight joints, all roots, cover hashes 100 to 107. The seven-point case of the start test
        // reaches hash 107.
        skeleton_.locals.assign(8, Mat44_Identity());
        skeleton_.parents.assign(8, -1);
        blade->skeleton = &skeleton_;
    }
    void TearDown() override {
        // The lingering table outlives the test, and its slots may still hold trails of this
        // soldier. They are cleared first, while the soldier, the blade and the renderer hooks are
        // still there.
        WeaponTrail_ClearLingering();
        TimeGroupSteps[0] = savedStep_;
        // The skeleton is a member of this fixture, and the attachment system is owned by it too.
        // Both raw pointers are taken off the objects before what they point to goes.
        blade->skeleton = nullptr;
        soldier->attachmentSystem = nullptr;
        {
            Current current(wad);
            system.reset();
        }
        animation_.reset();
        GameObjectPool_ReleaseId(kTrailPool, false);
        goObjectSeams_Install(nullptr);
        goWeaponSeams_Install(nullptr);
        CreatureWorld::TearDown();
    }
    // An object needs both the pool registration, which gives it an id, and the active bit. A
    // failed ASSERT here leaves only this helper, not the test that called it.
    void Activate(goGameObject* object) {
        ASSERT_TRUE(GameObjectPool_Register(object, kTrailPool, nullptr));
        object->stateFlags |= kSvrStateActive;
    }
    /// The blade attached with these trail points.
    AttachmentList* Attach(std::vector<dc::tAttachments_tHand_tWeaponTrailJoint> joints) {
        const dc::tAttachments* set =
            defs.Make({{.name = "Blade", .type = 1, .attachName = kBlade, .trailJoints = joints}});
        Current current(wad);
        return AddHandMadeList(system.get(), set, {blade}, nullptr);
    }
    // Gives n points on joints 1 to n, spaced 0.5 apart in x. For n = 3 the hashes are 101, 102
    // and 103 and the x offsets 0, 0.5 and 1.
    static std::vector<dc::tAttachments_tHand_tWeaponTrailJoint> Points(int n) {
        std::vector<dc::tAttachments_tHand_tWeaponTrailJoint> joints;
        for (int i = 0; i < n; ++i) joints.push_back(Joint(101 + uint64_t(i), 0.5f * float(i), 0.25f, -1.0f));
        return joints;
    }
    // Alpha 0.5 shows up as the intensity of a running trail. The default linger time of 0.25 is a
    // power of two, so the fade can be checked for exact values.
    static WeaponTrailSettings Blade(float linger = 0.25f) {
        WeaponTrailSettings settings;
        settings.weaponName = kBlade;
        settings.alpha = 0.5f;
        settings.lingerTime = linger;
        return settings;
    }

    static constexpr int32_t kClientTypeAnimationForTest = 2;
    goSoldier* soldier = nullptr;
    goGameObject* blade = nullptr;
    std::unique_ptr<attachment::AttachmentSystem> system;
    SetDefs defs;
    goAttachmentClientParm animParm_{};
    std::unique_ptr<goAttachmentClient> animation_;
    float savedStep_ = 0.0f;
    anmSkeleton skeleton_;
};

// The floats are compared exactly, not within a tolerance, because each default must be the very
// literal written here.
TEST_F(WeaponTrailTest, TheDefaultsAreThoseOfAnUnsetTemplate) {
    const WeaponTrail trail;
    EXPECT_EQ(trail.settings.style, 0xbb499e26dffccacdull);
    EXPECT_EQ(trail.settings.kind, 1);
    EXPECT_EQ(trail.settings.width, 0.2f);
    EXPECT_EQ(trail.settings.alpha, 1.0f);
    EXPECT_EQ(trail.settings.colour[0], 0.26f);
    EXPECT_EQ(trail.settings.colour[3], 0.89f);
    EXPECT_EQ(trail.settings.spare, 0.1f);
    EXPECT_EQ(trail.settings.lingerTime, 0.3f);
    // The same -1 the style hook returns for a hash it does not know: no style has been looked up
    // yet.
    EXPECT_EQ(trail.styleIndex, -1);
    EXPECT_EQ(trail.fade, 1.0f);
    EXPECT_EQ(trail.active, 0);
}

// Each limit is tried on both sides: 2 and 6 points start, 1 and 7 do not; 1 and 600 frames start,
// 0 and 601 do not. The rejected cases keep their other inputs within range, so just one check can
// be what refuses them.
TEST_F(WeaponTrailTest, StartNeedsTheAttachedWeaponTwoToSixPointsAndAClipOfUpTo600Frames) {
    struct Case {
        int points;
        int32_t frames;
        uint64_t weapon;
        bool starts;
        const char* why;
    };
    const Case cases[] = {
        {2, 1, kBlade, true, "the fewest points and frames"},
        {6, 600, kBlade, true, "the most points and frames"},
        {3, 20, 99, false, "a weapon not attached"},
        {1, 20, kBlade, false, "one point"},
        {7, 20, kBlade, false, "seven points"},
        {3, 0, kBlade, false, "no frames"},
        {3, 601, kBlade, false, "601 frames"},
    };
    for (const Case& c : cases) {
        AttachmentList* list = Attach(Points(c.points));
        ASSERT_NE(list, nullptr);
        Trails::Current().frames = c.frames;
        WeaponTrail trail;
        WeaponTrailSettings settings = Blade();
        settings.weaponName = c.weapon;
        EXPECT_EQ(trail.Start(soldier, settings), c.starts) << c.why;
        EXPECT_EQ(trail.active != 0, c.starts) << c.why;
        // A refused start must leave no sample buffer behind, just as it leaves the trail
        // inactive.
        EXPECT_EQ(trail.samples != nullptr, c.starts) << c.why;
        if (c.starts) {
            EXPECT_EQ(trail.sampleCount, c.frames);
            EXPECT_EQ(trail.pointCount, c.points);
            EXPECT_EQ(trail.styleIndex, 4);
        }
        // The trail is reset and the set removed before the next case, so that case finds one
        // blade with its own number of points.
        trail.Reset();
        Current current(wad);
        system->RemoveSetsOf(nullptr); // the blade is made outside any package
    }
    animation_.reset();
    Attach(Points(2));
    WeaponTrail trail;
    EXPECT_FALSE(trail.Start(soldier, Blade())) << "a creature without an animation client";
}

TEST_F(WeaponTrailTest, UpdateHandsThePointsAndThePredictedTipToTheWeaponsSlot) {
    AttachmentList* list = Attach({Joint(103, 1.0f, 2.0f, 3.0f), Joint(105, 0.5f, 0.0f, -2.0f)});
    ASSERT_NE(list, nullptr);
    WeaponTrail trail;
    ASSERT_TRUE(trail.Start(soldier, Blade()));
    // Start resolves the joint hashes once and keeps the indices; Update then works from
    // pointJoints.
    EXPECT_EQ(trail.pointJoints[0], 3);
    EXPECT_EQ(trail.pointJoints[1], 5);
    const uint64_t bladeId = GameObjectId_Of(blade);
    // The creature stands at z 7, which tells the two spaces apart: the points come from the
    // blade's joints and keep z -2, while the tip goes through the creature's matrix and ends at
    // -2 + 7 = 5.
    soldier->localTransform.r[3] = Vec4_Set(0.0f, 0.0f, 7.0f, 1.0f);

    struct Case {
        bool hasMove;
        float tipX; // sample index at the time
    };
    // t = 0.5 from the move: 1 + int(14.999999) = sample 15; no move: the players' 0.25, sample 8.
    for (const Case& c : {Case{true, 15.0f}, Case{false, 8.0f}}) {
        Trails::Current().samples.clear();
        Trails::Current().hasMove = c.hasMove;
        trail.Update();
        ASSERT_EQ(Trails::Current().samples.size(), 1u);
        const TrailSample& s = Trails::Current().samples[0];
        EXPECT_EQ(s.objectId, bladeId);
        EXPECT_EQ(s.kind, 1);
        ASSERT_EQ(s.points.size(), 2u);
        EXPECT_EQ(Vec4_GetX(s.points[0]), 1.0f);
        EXPECT_EQ(Vec4_GetY(s.points[0]), 32.0f) << "joint 3 lifts by 30";
        EXPECT_EQ(Vec4_GetY(s.points[1]), 50.0f);
        EXPECT_EQ(Vec4_GetZ(s.points[1]), -2.0f);
        // The last point's x of 0.5 plus the sample's x: 15.5 at sample 15, 8.5 at sample 8.
        EXPECT_EQ(Vec4_GetX(s.tip), 0.5f + c.tipX) << "the last point where the clip brings it";
        EXPECT_EQ(Vec4_GetZ(s.tip), 5.0f) << "in the creature's world";
        // The settings' alpha of 0.5 times a fade that is still 1.
        EXPECT_EQ(s.intensity, 0.5f);
        EXPECT_EQ(s.style, 4);
    }

    // An inactive owner, or an object that no longer has the creature, resets the trail.
    for (bool keepCreature : {true, false}) {
        WeaponTrail other;
        ASSERT_TRUE(other.Start(soldier, Blade()));
        // Kept because the second pass sets the object's controller to null. It is put back after
        // each pass, along with the active bit, so that the next start and the checks below find a
        // whole creature.
        goGameObjectController* controller = soldier->gameObject->controller;
        if (keepCreature)
            soldier->gameObject->stateFlags &= ~kSvrStateActive;
        else
            soldier->gameObject->controller = nullptr;
        Trails::Current().samples.clear();
        other.Update();
        EXPECT_TRUE(Trails::Current().samples.empty()) << keepCreature;
        EXPECT_EQ(other.active, 0) << keepCreature;
        soldier->gameObject->stateFlags |= kSvrStateActive;
        soldier->gameObject->controller = controller;
    }

    // The weapon leaves the creature: the next update resets the trail and frees its slot.
    Trails::Current().released.clear();
    // Both records are emptied because the trails above have used the same hooks; what follows
    // must count this trail's release alone.
    Trails::Current().samples.clear();
    {
        Current current(wad);
        system->RemoveSetsOf(nullptr);
    }
    trail.Update();
    EXPECT_TRUE(Trails::Current().samples.empty());
    EXPECT_EQ(trail.active, 0);
    EXPECT_EQ(trail.samples, nullptr);
    // Exactly one release, under the id and kind the samples were added with, so the renderer can
    // find the slot.
    EXPECT_EQ(Trails::Current().released, (std::vector<std::pair<uint64_t, int32_t>>{{bladeId, 1}}));
}

// The trail holds on to its owner by id, so a live pointer with the active bit set is not enough
// to keep it going.
TEST_F(WeaponTrailTest, AnOwnerWhoseObjectLeftItsPoolEndsTheTrail) {
    Attach(Points(2));
    WeaponTrail trail;
    ASSERT_TRUE(trail.Start(soldier, Blade()));
    trail.Update();
    EXPECT_EQ(Trails::Current().samples.size(), 1u);
    // The object stays active and keeps its creature, but its id no longer names it.
    GameObjectPool_Unregister(soldier->gameObject);
    trail.Update();
    EXPECT_EQ(trail.active, 0);
    // Still the one sample of the first update: the owner is checked before anything is handed to
    // the renderer.
    EXPECT_EQ(Trails::Current().samples.size(), 1u);
    // Registers the soldier again, so that the fixture is taken down in the state SetUp left it
    // in.
    Activate(soldier->gameObject);
}

TEST_F(WeaponTrailTest, UpdateReadsTheJointCacheAtOnceAndTurnsTheTipAsThePoseDoes) {
    // The skeleton's cache holds joints 0-3 (joint j lifted by 100 × j); joint 5 is past it and
    // is read on its own (lifted by 10 × 5).
    static Mat44 cache[6];
    // Static because the hook below cannot capture. The assignment that follows is needed too,
    // since a static is initialised once even if the test runs repeatedly in one process.
    static int32_t cached = 4;
    cached = 4;
    // All six entries are filled although the count says four. If Update read joint 5 from the
    // array regardless of the count, its y would be 500.25 instead of 50.25, so the check below
    // would catch it.
    for (int32_t j = 0; j < 6; ++j) {
        cache[j] = Mat44_Identity();
        cache[j].r[3] = Vec4_Set(0.0f, 100.0f * float(j), 0.0f, 1.0f);
    }
    goSeamHooks seams = Doubles();
    seams.skeletonGetJointWorldMatrix = [](const anmSkeleton*, int32_t joint, Mat44* out) {
        *out = Mat44_Identity();
        out->r[3] = Vec4_Set(0.0f, 10.0f * float(joint), 0.0f, 1.0f);
    };
    // Hands out the array and how many of its joints may be read. A joint index at or past the
    // count goes to skeletonGetJointWorldMatrix instead.
    seams.skeletonJointWorlds = [](anmSkeleton*, int32_t* count) -> const Mat44* {
        *count = cached;
        return cache;
    };
    goSeams_Install(&seams);
    // Samples that turn about y and a creature turned and moved.
    goWeaponSeamHooks hooks = Trails::Hooks();
    hooks.evaluateClip = [](const anmTrailClip&, int32_t, WeaponTrailSample* out, int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            // Half the angle, as a quaternion takes it: sample i turns by 0.1 × i radians, so
            // sample 15 turns by 1.5.
            const float half = 0.05f * float(i);
            out[i] = WeaponTrailSample{
                {0.0f, std::sin(half), 0.0f, std::cos(half)}, {float(i), 0.5f, -1.0f, 1.0f}, {1, 1, 1, 1}};
        }
        return true;
    };
    goWeaponSeams_Install(&hooks);
    const float a = 0.7f;
    // A turn of 0.7 radians about y and a move to (3, 0, 7). With turns in both the clip and the
    // creature, applying them in the wrong order would give another tip.
    soldier->localTransform =
        Mat44_FromRows(Vec4_Set(std::cos(a), 0, -std::sin(a), 0), Vec4_Set(0, 1, 0, 0),
                       Vec4_Set(std::sin(a), 0, std::cos(a), 0), Vec4_Set(3.0f, 0.0f, 7.0f, 1.0f));

    Attach({Joint(103, 1.0f, 2.0f, 3.0f), Joint(105, 0.5f, 0.25f, -2.0f)});
    WeaponTrail trail;
    ASSERT_TRUE(trail.Start(soldier, Blade()));
    trail.Update();
    ASSERT_EQ(Trails::Current().samples.size(), 1u);
    const TrailSample& s = Trails::Current().samples[0];
    ASSERT_EQ(s.points.size(), 2u);
    EXPECT_EQ(Vec4_GetY(s.points[0]), 302.0f) << "joint 3 from the cache";
    EXPECT_EQ(Vec4_GetY(s.points[1]), 50.25f) << "joint 5 asked for alone";
    Mat44 pose;
    // The time 0.5 is what the moveTime hook gave Update, so both read sample 15.
    WeaponTrail::SamplePose(soldier, trail.samples, trail.sampleCount, 0.5f, &pose);
    const Vec4 expected = Mat44_Transform(trail.points[1], pose);
    // Compared within a tolerance because the roundings differ: Update takes a stored tip through
    // the creature's matrix, while here clip and creature are first joined into one pose.
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_NEAR(Vec4_GetLane(s.tip, lane), Vec4_GetLane(expected, lane), 1e-5f) << lane;

    // Once the cache holds both joints, both come from it.
    cached = 6;
    Trails::Current().samples.clear();
    trail.Update();
    ASSERT_EQ(Trails::Current().samples.size(), 1u);
    const TrailSample& both = Trails::Current().samples[0];
    ASSERT_EQ(both.points.size(), 2u);
    EXPECT_EQ(Vec4_GetY(both.points[0]), 302.0f);
    EXPECT_EQ(Vec4_GetY(both.points[1]), 500.25f) << "joint 5 from the cache";
    EXPECT_EQ(Vec4_GetX(both.points[1]), 0.5f);
    EXPECT_EQ(Vec4_GetZ(both.points[1]), -2.0f);
}

TEST_F(WeaponTrailTest, PointsAndTipComeOutBitForBitAsTheMatricesTakeThem) {
    // Point i is (1 + i / 2, 1, 1/2 + i / 4) on joint i. The rows hold signed zeros, subnormals,
    // an infinity and a NaN, and in y two products that cancel exactly before the third is
    // added (summed in any other order, the third is lost): a product dropped where it was not
    // 1 × a row, or another order of the sums, shows in the bits.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    static Mat44 cache[6];
    for (int32_t j = 0; j < 6; ++j) {
        // The x of point j. The second row's y is minus x × 1e30, so it cancels the first row's
        // product exactly. For point 5, x is 3.5, and y is 0 + 1.75 × 1 + 7 × 3.5 = 26.25; adding
        // 1.75 to 3.5e30 first would lose it.
        const float x = 1.0f + 0.5f * float(j);
        cache[j] = Mat44_FromRows(
            Vec4_Set(1.5f + x, 1e30f, 1e-40f, 0.0f), Vec4_Set(-0.0f, -(x * 1e30f), 0.25f, 0.0f),
            Vec4_Set(0.125f, 1.0f, 3.0e38f, -0.0f), Vec4_Set(-0.0f, 7.0f * x, -1e-41f, 1.0f));
    }
    cache[0].r[3] = Vec4_Set(inf, -0.0f, nan, 1.0f);
    goSeamHooks seams = Doubles();
    seams.skeletonJointWorlds = [](anmSkeleton*, int32_t* count) -> const Mat44* {
        *count = 6;
        return cache;
    };
    goSeams_Install(&seams);
    // The tip at t = 0.5 (sample 15, at (15, 0, 0) without turning) is (18.5, 1, 1.75).
    soldier->localTransform =
        Mat44_FromRows(Vec4_Set(-0.0f, 1e30f, -1.0f, 0.0f), Vec4_Set(0.0f, -(18.5f * 1e30f), 0.0f, -0.0f),
                       Vec4_Set(1.0f, 1.0f, 1e-40f, 0.0f), Vec4_Set(3.0f, -0.0f, 7.0f, 1.0f));
    // Compares bytes because == would not do: it calls a NaN unequal to itself and takes -0 and 0
    // as equal.
    const auto same = [](Vec4 a, Vec4 b) { return std::memcmp(&a, &b, sizeof a) == 0; };

    // Hash 99 names no joint: its point stays at zero (w 0) and reads joint 0, whose NaN and
    // infinity must come out as 0 × them, not as the row itself.
    for (const bool allFound : {true, false}) {
        Trails::Current().samples.clear();
        std::vector<dc::tAttachments_tHand_tWeaponTrailJoint> joints;
        for (int32_t i = 0; i < 6; ++i)
            joints.push_back(Joint(100 + uint64_t(i), 1.0f + 0.5f * float(i), 1.0f, 0.5f + 0.25f * float(i)));
        // The third point is the one replaced, not the last, since the tip is built from the last
        // point and its expected value has to hold in both passes.
        if (!allFound) joints[2] = Joint(99, 1.0f, 1.0f, 1.0f);
        Attach(joints);
        WeaponTrail trail;
        ASSERT_TRUE(trail.Start(soldier, Blade()));
        trail.Update();
        ASSERT_EQ(Trails::Current().samples.size(), 1u) << allFound;
        const TrailSample& s = Trails::Current().samples[0];
        ASSERT_EQ(s.points.size(), 6u);
        for (int32_t i = 0; i < 6; ++i)
            EXPECT_TRUE(
                same(s.points[size_t(i)], Mat44_Transform(trail.points[i], cache[trail.pointJoints[i]])))
                << allFound << " point " << i;
        EXPECT_EQ(Vec4_GetY(s.points[5]), 26.25f) << "the cancelling products first";
        // The tips are worked out ahead, one per sample, in the creature's own space; Update is
        // left with one transform. In y the two products of 18.5 × 1e30 cancel and leave 1.75.
        EXPECT_TRUE(same(s.tip, Mat44_Transform(trail.tips[15], soldier->localTransform))) << allFound;
        EXPECT_EQ(Vec4_GetY(s.tip), 1.75f);
        trail.Reset();
        Current current(wad);
        system->RemoveSetsOf(nullptr);
    }
}

// A null trailAddSample stands for the missing renderer. Update must still notice that the weapon
// went, but should not pay for the time or the joint matrices that nobody would use.
TEST_F(WeaponTrailTest, WithoutARendererOnlyTheChecksRun) {
    static int asked = 0;
    asked = 0;
    goWeaponSeamHooks hooks = Trails::Hooks();
    hooks.trailAddSample = nullptr;
    // This hook and the skeleton's add to the same counter, so one zero proves that neither was
    // called.
    hooks.moveTime = [](goCreature*, float*) {
        ++asked;
        return false;
    };
    goWeaponSeams_Install(&hooks);
    goSeamHooks seams = Doubles();
    seams.skeletonGetJointWorldMatrix = [](const anmSkeleton*, int32_t, Mat44* out) {
        ++asked;
        *out = Mat44_Identity();
    };
    goSeams_Install(&seams);
    Attach(Points(3));
    WeaponTrail trail;
    ASSERT_TRUE(trail.Start(soldier, Blade()));
    trail.Update();
    EXPECT_EQ(asked, 0) << "neither the move nor the skeleton";
    EXPECT_EQ(trail.active, 1);
    {
        Current current(wad);
        system->RemoveSetsOf(nullptr);
    }
    trail.Update();
    EXPECT_EQ(trail.active, 0) << "the weapon went: reset all the same";
    // The release hook is separate from the one that adds samples, so the reset still calls it
    // here.
    EXPECT_EQ(Trails::Current().released.size(), 1u);
}

// Update may skip the search for the weapon while nothing has changed. Two changes have to bring
// it back: an attachment that goes, and a different system on the creature.
TEST_F(WeaponTrailTest, TheWeaponIsLookedForAgainOnceAnAttachmentWentOrTheSystemChanged) {
    Attach(Points(2));
    goGameObject* shield = Make("Shield");
    Activate(shield);
    const dc::tAttachments* shields = defs.Make({{.name = "Shield", .type = 1, .attachName = 78}});
    AttachmentList* other = nullptr;
    {
        Current current(wad);
        other = AddHandMadeList(system.get(), shields, {shield}, nullptr);
    }
    ASSERT_NE(other, nullptr);
    WeaponTrail trail;
    ASSERT_TRUE(trail.Start(soldier, Blade()));

    // Another attachment goes: the blade is still listed.
    other->Destroy(false);
    trail.Update();
    EXPECT_EQ(trail.active, 1);
    EXPECT_EQ(Trails::Current().samples.size(), 1u);

    // The creature's system is another one, without the blade.
    attachment::AttachmentSystem empty(soldier);
    // A local system, so the creature has to get its own back before this scope ends.
    soldier->attachmentSystem = &empty;
    trail.Update();
    EXPECT_EQ(trail.active, 0);
    EXPECT_EQ(Trails::Current().samples.size(), 1u);
    soldier->attachmentSystem = system.get();
}

// The index is 1 + int(time × 29.999998), held to the last sample. At 0.2 that is 1 + 5 = 6; at
// 0.31 it is 1 + 9 = 10, held to 9. The step counts on top of t, so 0.05 + 0.05 gives 3 just as
// 0.1 does. As sample i stands at x = i, the pose's x is the index.
TEST_F(WeaponTrailTest, ThePoseIndexFollowsTimeAndStopsAtTheLastSample) {
    std::vector<WeaponTrailSample> samples(10);
    for (int i = 0; i < 10; ++i)
        samples[size_t(i)] = WeaponTrailSample{{0, 0, 0, 1}, {float(i), 0, 0, 1}, {1, 1, 1, 1}};
    struct Case {
        float step, t;
        float index;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f},  {0.0f, 0.1f, 3.0f},  {0.05f, 0.05f, 3.0f}, {0.0f, 0.2f, 6.0f},
        {0.0f, 0.29f, 9.0f}, {0.0f, 0.31f, 9.0f}, {0.0f, 5.0f, 9.0f},
    };
    for (const Case& c : cases) {
        TimeGroupSteps[0] = c.step;
        Mat44 pose;
        WeaponTrail::SamplePose(soldier, samples.data(), 10, c.t, &pose);
        EXPECT_EQ(Vec4_GetX(pose.r[3]), c.index) << "step " << c.step << " t " << c.t;
    }
}

// The index never falls below 1 unless the clip has a single sample, in which case it is 0. So the
// upper bound has to win over the lower one: for count 1 and t 0, 1 + 0 is held to 0.
TEST_F(WeaponTrailTest, ThePoseIndexStaysInShortClipsAndForTimesBeforeOrWithoutAClip) {
    // Each clip exactly as long as its count, so a read past it is caught.
    struct Case {
        int32_t count;
        float t;
        float index;
    };
    // Converting a NaN, an infinity or 1e30 to an integer is undefined in C++, so such times have
    // to be settled before the cast. NaN counts as the start of the clip.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The last four: times beyond what an index can hold, past the end and before the start.
    const Case cases[] = {
        {10, -1.0f, 1.0f}, {10, nan, 1.0f},  {10, 9.5f / 29.999998f, 9.0f},
        {2, 0.0f, 1.0f},   {2, 0.02f, 1.0f}, {1, 0.0f, 0.0f},
        {1, 0.02f, 0.0f},  {1, 5.0f, 0.0f},  {1, -1.0f, 0.0f},
        {1, nan, 0.0f},    {10, inf, 9.0f},  {10, -inf, 1.0f},
        {10, 1e30f, 9.0f}, {1, inf, 0.0f},
    };
    TimeGroupSteps[0] = 0.0f;
    for (const Case& c : cases) {
        std::vector<WeaponTrailSample> samples(size_t(c.count));
        for (int i = 0; i < c.count; ++i)
            samples[size_t(i)] = WeaponTrailSample{{0, 0, 0, 1}, {float(i), 0, 0, 1}, {1, 1, 1, 1}};
        Mat44 pose;
        WeaponTrail::SamplePose(soldier, samples.data(), c.count, c.t, &pose);
        EXPECT_EQ(Vec4_GetX(pose.r[3]), c.index) << "count " << c.count << " t " << c.t;
    }
}

TEST_F(WeaponTrailTest, StoppedTrailsLingerInEightSlotsAndFadeOut) {
    Attach(Points(2));
    // A reference to the table itself, which all trails share, so it shows each later change.
    WeaponTrailLingerTable& table = WeaponTrail_Lingering();
    // No linger time: reset without a slot.
    for (float linger : {0.0f, -1.0f}) {
        WeaponTrail trail;
        ASSERT_TRUE(trail.Start(soldier, Blade(linger)));
        trail.Stop();
        EXPECT_EQ(trail.active, 0);
        EXPECT_EQ(table.count, 0) << linger;
    }

    WeaponTrail trail;
    ASSERT_TRUE(trail.Start(soldier, Blade(0.25f)));
    trail.Stop();
    EXPECT_EQ(trail.active, 0) << "the trail itself is reset";
    ASSERT_EQ(table.count, 1);
    EXPECT_NE(table.slots[0].lingering, 0);
    EXPECT_EQ(table.remaining[0], 0.25f);
    EXPECT_EQ(table.initial[0], 0.25f);

    // A quarter of the linger time per update. The fade is the remaining time over the initial
    // one: 0.1875 / 0.25 = 0.75 first. These fractions are exact in binary, so they can be
    // compared for equality.
    TimeGroupSteps[0] = 0.0625f;
    for (float fade : {0.75f, 0.5f, 0.25f}) {
        Trails::Current().samples.clear();
        WeaponTrail_UpdateLingering();
        ASSERT_EQ(Trails::Current().samples.size(), 1u);
        EXPECT_EQ(table.slots[0].fade, fade);
        // The fade scales the alpha of 0.5, giving intensities of 0.375, 0.25 and 0.125.
        EXPECT_EQ(Trails::Current().samples[0].intensity, fade * 0.5f);
    }
    Trails::Current().released.clear();
    // The fourth step brings the remaining time to zero. The slot is reset in this same update,
    // its renderer slot is released, and its initial time returns to 0.1.
    WeaponTrail_UpdateLingering();
    EXPECT_EQ(table.count, 0) << "faded out";
    EXPECT_EQ(table.slots[0].active, 0);
    EXPECT_EQ(table.initial[0], 0.1f);
    EXPECT_EQ(Trails::Current().released.size(), 1u);

    // A ninth stopped trail finds no slot.
    for (int i = 0; i < 9; ++i) {
        WeaponTrail next;
        ASSERT_TRUE(next.Start(soldier, Blade(1.0f)));
        next.Stop();
        EXPECT_EQ(next.active, 0);
        EXPECT_EQ(table.count, std::min(i + 1, 8));
    }
    WeaponTrail_ClearLingering();
    EXPECT_EQ(table.count, 0);
    for (const WeaponTrail& slot : table.slots) EXPECT_EQ(slot.active, 0);
}

} // namespace
