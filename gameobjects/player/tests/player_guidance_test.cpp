/*
 * Checks the curve that guides a hero to a target, and the per-frame update that steers him along
 * it. The first tests call GuidedPath_Build directly with hand-made points and compare its samples
 * and the turned guide direction. The fixture tests swap the update's services for doubles that
 * read their answers from one static State and write what they were asked back into it. A test
 * there sets the answer, runs UpdateGuidedMovement and then reads the calls and the path.
 */
#include "gameobjects/player/player_guidance.h"

#include "gameobjects/creatures/interaction/poi_feature_context.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/player/tests/player_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace playertest;

Vec4 At(float x, float y, float z) {
    return Vec4_Set(x, y, z, 1.0f);
}
// A w of 0 marks a direction, where At gives a point a w of 1; ExpectPoint leaves w unchecked.
Vec4 Dir(float x, float y, float z) {
    return Vec4_Set(x, y, z, 0.0f);
}
void ExpectPoint(const Vec4& v, float x, float y, float z) {
    EXPECT_NEAR(Vec4_GetX(v), x, 1e-4f);
    EXPECT_NEAR(Vec4_GetY(v), y, 1e-4f);
    EXPECT_NEAR(Vec4_GetZ(v), z, 1e-4f);
}

TEST(GuidedPath, OnTheArrivalLineTheGuideIsZeroAndNineSamplesLeadToTheTarget) {
    // A guide that starts along +x shows that the zero below is written by the build and not left
    // over.
    Vec4 guide = Dir(1.0f, 0.0f, 0.0f);
    GuidedPath path;
    GuidedPath_Build(At(0, 0, 0), At(0, 0, 10), Dir(0, 0, 1), &guide, 1.0f / 30.0f, false, &path);
    ExpectPoint(guide, 0.0f, 0.0f, 0.0f);
    ASSERT_EQ(path.count, kGuidedPathPoints) << "nine samples and the target";
    EXPECT_EQ(path.straight, 0);
    ExpectPoint(path.points[9], 0.0f, 0.0f, 10.0f);
    // The samples go forward along the line, near the hero (arc lengths 1 to 1.5 of the curve).
    for (int32_t i = 0; i < 9; ++i) {
        EXPECT_NEAR(Vec4_GetX(path.points[i]), 0.0f, 1e-4f);
        EXPECT_GT(Vec4_GetZ(path.points[i]), i == 0 ? 0.0f : Vec4_GetZ(path.points[i - 1]));
        EXPECT_LT(Vec4_GetZ(path.points[i]), 2.0f);
    }
}

TEST(GuidedPath, AShortCurveAndAStraightPathGiveTheTargetAlone) {
    struct Case {
        const char* what;
        Vec4 from;
        bool straight;
    };
    // The second case starts about 11.2 from the target, a long way, so its single point comes
    // from the flag and not from the distance.
    const Case cases[] = {
        {"a curve of measure below 1", At(0, 0, 9.6f), false},
        {"the straight-path byte", At(-5, 0, 0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vec4 guide = Dir(0, 0, 1);
        GuidedPath path;
        GuidedPath_Build(c.from, At(0, 0, 10), Dir(0, 0, 1), &guide, 1.0f / 30.0f, c.straight, &path);
        ASSERT_EQ(path.count, 1);
        EXPECT_EQ(path.straight, c.straight ? 1 : 0);
        ExpectPoint(path.points[0], 0.0f, 0.0f, 10.0f);
        ExpectPoint(path.points[1], 0.0f, 0.0f, 0.0f);
    }
}

TEST(GuidedPath, ASideTargetTurnsTheGuideTowardsTheBackPointByTheDampedRate) {
    // From the origin to (10, 0, 10) arriving along +z: the back point is (10, 0, 10 - 7.07).
    Vec4 guide = Dir(0, 0, 1);
    GuidedPath path;
    GuidedPath_Build(At(0, 0, 0), At(10, 0, 10), Dir(0, 0, 1), &guide, 1.0f / 60.0f, false, &path);
    const float k = 0.02f; // one 60 Hz frame
    const float bx = 10.0f, bz = 10.0f - 0.5f * std::sqrt(200.0f);
    const float n = std::sqrt(bx * bx + bz * bz);
    // The old guide keeps 98 % and the unit vector to the back point (10, 0, 2.93) adds 2 %: about
    // (0.0192, 0, 0.9856) before it is brought back to length 1.
    const float gx = k * bx / n, gz = k * bz / n + (1.0f - k);
    const float len = std::sqrt(gx * gx + gz * gz);
    ExpectPoint(guide, gx / len, 0.0f, gz / len);
    ExpectPoint(path.points[path.count - 1], 10.0f, 0.0f, 10.0f);
}

class GuidanceTest : public PlayerWorld {
protected:
    struct State {
        void* client = nullptr;
        uint8_t held[2] = {};
        uint64_t holder = 0;
        PoiFeatureContext answer;
        std::vector<std::string> calls;
        GuidedPath path;
        bool running = true;
        static State& Get() {
            static State s;
            return s;
        }
    };
    void SetUp() override {
        PlayerWorld::SetUp();
        // State is static and outlives a single test, so it is renewed here; the doubles capture
        // nothing and can reach a test only through it.
        State::Get() = State{};
        PlayerGuidanceServices s{};
        s.contextRuns = [](goSoldier*) { return State::Get().running; };
        s.findHeldBy = [](goSoldier*) { return State::Get().client; };
        s.evaluate = [](void*, PoiFeatureContext* c) {
            // The caller's creature has to survive the overwrite, as the tests put none into the
            // answer.
            goSoldier* creature = c->creature;
            *c = State::Get().answer;
            c->creature = creature;
        };
        s.heldBytes = [](void*) { return State::Get().held; };
        s.holder = [](void*) { return State::Get().holder; };
        s.executeRequests = [](PoiFeatureContext*) { State::Get().calls.push_back("requests"); };
        s.setHeading = [](goSoldier*, float heading, float, int32_t) {
            // Radians become whole degrees, so the heading can be compared as text.
            State::Get().calls.push_back("heading " + std::to_string(int(std::lround(heading * 57.29578f))));
        };
        s.setPath = [](goSoldier*, const GuidedPath& p) { State::Get().path = p; };
        PlayerGuidance_Install(&s);
        // Saved after the base set-up, so the copy holds the hooks in force by then. One hook is
        // changed, and TearDown puts the whole set back before the base is torn down.
        saved_ = CreatureFrameSeams_Installed();
        CreatureFrameSeamHooks f = saved_;
        f.traversalFreeMovement = [](goSoldier*, bool on) {
            State::Get().calls.push_back(on ? "free on" : "free off");
        };
        CreatureFrameSeams_Install(&f);
    }
    void TearDown() override {
        CreatureFrameSeams_Install(&saved_);
        PlayerGuidance_Install(nullptr);
        PlayerWorld::TearDown();
    }
    std::vector<std::string>& Calls() { return State::Get().calls; }
    CreatureFrameSeamHooks saved_{};
    // Its address serves as a non-null client for findHeldBy to return; the doubles never look at
    // it.
    int client_ = 0;
};

TEST_F(GuidanceTest, WithoutAPoiTheHoldKeepsFreeMovementAndAPauseDoesNothing) {
    player->UpdateGuidedMovement();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"free off"}));
    Calls().clear();
    player->guidedMoveHold = 1;
    player->UpdateGuidedMovement();
    EXPECT_TRUE(Calls().empty()) << "the hold keeps free movement on";
    // With the hold released the update would report "free off" again, so the silence below is due
    // to the pause.
    player->guidedMoveHold = 0;
    State::Get().running = false;
    player->UpdateGuidedMovement();
    EXPECT_TRUE(Calls().empty()) << "a paused player context: not even the release";
}

TEST_F(GuidanceTest, AnAlignmentTurnsTheHeroAndATargetLaysTheStraightPath) {
    State::Get().client = &client_;
    PoiFeatureContext& c = State::Get().answer;
    c.firstEvaluation = 1;
    c.targetDirection = Dir(1, 0, 0);
    c.hasTarget = 1;
    c.targetPosition = At(2, 0, 3);
    c.approachStraight = 1;
    c.approachValue2 = 0.75f;
    c.withinRange = 1;
    player->UpdateGuidedMovement();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"requests", "heading -90", "free on"}));
    EXPECT_EQ(State::Get().path.count, 1);
    EXPECT_EQ(State::Get().path.straight, 1);
    EXPECT_FLOAT_EQ(State::Get().path.value, 0.75f);
    EXPECT_EQ(State::Get().path.withinRange, 1);
    // Guidance starting from a standing hero seeds its direction with the body's facing.
    EXPECT_FLOAT_EQ(Vec4_GetZ(player->guideDirection), -1.0f);
    // The POI's held bytes: a valid id that names no pooled creature changes nothing; an
    // invalid one clears them.
    State::Get().held[1] = 1;
    // The byte is raised after the first update, so the zero has to come from this one.
    player->UpdateGuidedMovement();
    EXPECT_EQ(State::Get().held[1], 0) << "the hero's object has no id";
}

} // namespace
