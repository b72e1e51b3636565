// Points of interest against recording doubles of the creature side: the stuck time that fires
// an arrival, the last of two soldiers in an arrival area, the arrival's withdrawal and its
// height window, user flags by case, tag matching modes, instant features and completion, the
// claim and release of a point, and the 65th feature refused.
#include "nav/wyp_poi_client.h"

#include "core/text/string_hash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A soldier as the doubles know it; its address is the goSoldier* the point sees.
struct FakeSoldier {
    wypPOISoldierState state;
    // The service hands out the addresses of these two fields, so the point writes to them
    // directly and a test reads the result here.
    int32_t overrideValue = -1;
    int32_t savedOverride = 0;
};

struct World {
    // Plain pointers to soldiers on the test's stack, which must live as long as the point can
    // look them up.
    std::vector<FakeSoldier*> soldiers;              // in visit order
    std::vector<std::pair<uint64_t, bool>> executed; // object id, first time
    wypPOIFeatureAnswers answers;
    bool withdraw = false;
};
// The doubles are lambdas without captures, as plain function pointers require, so they can reach
// the running test's world only through a global.
World* g_world = nullptr;

// The pointer is only cast back, never used as a real goSoldier. The const is dropped because
// FakeSoldier is the doubles' own type.
FakeSoldier* Fake(const goSoldier* s) {
    return reinterpret_cast<FakeSoldier*>(const_cast<goSoldier*>(s));
}
goSoldier* AsSoldier(FakeSoldier* f) {
    return reinterpret_cast<goSoldier*>(f);
}

// The table is filled by position, so the lambdas must stay in the order in which wypPOIServices
// declares its members.
const wypPOIServices kDoubles = {
    [](const goSoldier* s, wypPOISoldierState* out) {
        if (s == nullptr) return false;
        *out = Fake(s)->state;
        return true;
    },
    [](uint64_t id) -> goSoldier* {
        // An id that no soldier in the world has yields null, which is how a test makes a holder
        // disappear.
        for (FakeSoldier* f : g_world->soldiers)
            if (f->state.objectId == id) return AsSoldier(f);
        return nullptr;
    },
    [](goSoldier* s, const Mat44&, const wypPOIFeature&, bool first, wypLuaPOIClient*, PoiFeatureContext*,
       wypPOIFeatureAnswers* a) {
        // Each run is logged with its first-time flag, then answered with whatever the test last
        // put in world.answers.
        g_world->executed.emplace_back(Fake(s)->state.objectId, first);
        *a = g_world->answers;
    },
    [](int32_t classFilter, bool (*visit)(goSoldier*, void*), void* user) {
        // A filter of -1 lets every class through. The result of visit is ignored, so the walk
        // goes on after a match, and the test of the last of two soldiers relies on that.
        for (FakeSoldier* f : g_world->soldiers)
            if (classFilter == -1 || f->state.classId == classFilter) visit(AsSoldier(f), user);
    },
    [](const goSoldier*, uint64_t) { return false; },
    [](const goSoldier*) -> uint8_t { return 0; },
    [](const goSoldier*) { return g_world->withdraw; },
    [](goSoldier*) {},
    [](goSoldier* s, int32_t** saved) {
        *saved = &Fake(s)->savedOverride;
        return &Fake(s)->overrideValue;
    },
    [](Vec4, float, const float*) { return false; },
    [](uint64_t) {},
    [](uint64_t) { return false; },
};

// The default class 3 equals the objectClass that the arrival triggers ask for; a test wanting an
// outsider passes another class.
FakeSoldier Soldier(uint64_t id, float x, float z, int32_t classId = 3) {
    FakeSoldier f;
    f.state.objectId = id;
    f.state.position = Vec4_Set(x, 0, z, 1);
    f.state.classId = classId;
    return f;
}

class PoiTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_world = &world;
        wypPOI_SetServices(&kDoubles);
    }
    void TearDown() override {
        // The services go before the world, so no installed double can be left with a null
        // g_world.
        wypPOI_SetServices(nullptr);
        g_world = nullptr;
    }
    World world;
    // Built with the fixture, before SetUp runs, so its constructor executes while the doubles are
    // not yet installed.
    wypLuaPOIClient point{nullptr, "POI_Bench"};
};

TEST_F(PoiTest, AnApproachingHolderStuckForMoreThanSixAndAHalfSecondsArrives) {
    // At (50, 50) against a radius of 1, position can never fire the arrival, which leaves stuck
    // time as the only cause.
    FakeSoldier holder = Soldier(7, 50, 50); // far outside the area
    world.soldiers = {&holder};
    wypPOIFeature approach;
    approach.kind = wypPOIFeature::kApproach;
    wypPOITrigger arrival;
    arrival.type = 1;
    arrival.radius = 1.0f;
    arrival.height = 2.0f;
    arrival.objectClass = 3;
    ASSERT_TRUE(point.AddFeature(&approach));
    ASSERT_TRUE(point.AddTrigger(&arrival));
    point.SetHolder(7);
    ASSERT_EQ(point.held, 1);
    // Thirteen steps of 0.5 add up to exactly 6.5 in floating point, so the limit is met without
    // rounding past it. The next 0.1 exceeds it.
    for (int i = 0; i < 13; ++i) point.UpdateStuckTime(0.5f);
    EXPECT_FLOAT_EQ(point.stuckTime, 6.5f);
    EXPECT_EQ(point.CheckTriggers(), nullptr) << "6.5 s is not yet more";
    point.UpdateStuckTime(0.1f);
    EXPECT_EQ(point.CheckTriggers(), &arrival);
    EXPECT_EQ(point.fired, 1u);
    // A holder that moves starts again from 0.
    holder.state.movement = Vec4_Set(0.2f, 0, 0, 0);
    // The 0.5 passed in is not counted either: a step with movement sets the time to 0 rather than
    // restarting it at 0.5.
    point.UpdateStuckTime(0.5f);
    EXPECT_EQ(point.stuckTime, 0.0f);
    // Without an approach step there is no stuck time.
    wypLuaPOIClient plain(nullptr, "POI_Plain");
    plain.UpdateStuckTime(1.0f);
    EXPECT_EQ(plain.stuckTime, 0.0f);
}

TEST_F(PoiTest, TheLastOfTwoSoldiersInAnArrivalAreaIsFound) {
    // The first two stand about 0.2 and 0.32 from the centre, both inside the radius of 1.
    FakeSoldier first = Soldier(11, 0.2f, 0), second = Soldier(12, -0.3f, 0.1f), outside = Soldier(13, 0, 0);
    outside.state.position = Vec4_Set(0, 3.0f, 0, 1); // above the height window
    // The soldier above the window is visited last, so if height were ignored he would overwrite
    // the others and the holder would read 13.
    world.soldiers = {&first, &second, &outside};
    wypPOITrigger arrival;
    arrival.type = 1;
    arrival.radius = 1.0f;
    arrival.height = 2.0f;
    arrival.objectClass = 3;
    ASSERT_TRUE(point.AddTrigger(&arrival));
    EXPECT_EQ(point.CheckTriggers(), &arrival);
    EXPECT_EQ(point.held, 1);
    EXPECT_EQ(point.holder, 12u) << "every match overwrites the one before";

    // A holder whose AI takes the arrival back: the trigger does not fire (mode 2 keeps it).
    wypLuaPOIClient other(nullptr, "POI_Other");
    wypPOITrigger again = arrival;
    ASSERT_TRUE(other.AddTrigger(&again));
    // Soldier 11 still stands inside the area, so only the withdrawal can hold the trigger back.
    world.soldiers = {&first};
    other.SetHolder(11);
    world.withdraw = true;
    EXPECT_EQ(other.CheckTriggers(), nullptr);
    // Changing the mode after AddTrigger takes effect because the point keeps the pointer, not a
    // copy. Triggers must therefore outlive the point's use of them.
    again.mode = 2;
    EXPECT_EQ(other.CheckTriggers(), &again);
}

TEST_F(PoiTest, UserFlagsCompareWithoutCaseAndHoldFour) {
    EXPECT_TRUE(point.SetUserFlag("Sitting"));
    EXPECT_TRUE(point.SetUserFlag("SITTING")) << "present already";
    EXPECT_EQ(point.GetUserFlagCount(), 1);
    // Setting a flag again in other letters keeps the first spelling.
    EXPECT_STREQ(point.GetUserFlag(0), "Sitting");
    EXPECT_TRUE(point.SetUserFlag("b"));
    EXPECT_TRUE(point.SetUserFlag("c"));
    EXPECT_TRUE(point.SetUserFlag("d"));
    EXPECT_FALSE(point.SetUserFlag("e")) << "four are set";
    // The flags were Sitting, b, c, d; removal puts d at index 0 and leaves b and c where they
    // were, so order is not preserved.
    point.ClearUserFlag("sItTiNg");
    EXPECT_EQ(point.GetUserFlagCount(), 3);
    EXPECT_STREQ(point.GetUserFlag(0), "d") << "the last moves into its place";
    // With three flags left, index 3 is just past the end and gives null, as a negative index
    // does.
    EXPECT_EQ(point.GetUserFlag(3), nullptr);
    EXPECT_EQ(point.GetUserFlag(-1), nullptr);
    point.ClearAllUserFlags();
    EXPECT_EQ(point.GetUserFlagCount(), 0);
}

TEST_F(PoiTest, TagModes) {
    // A colon separates the tags, and letter case is ignored when they are matched.
    std::snprintf(point.advertisedTags, sizeof point.advertisedTags, "Guard:Sit");
    const char* guard[] = {"guard"};
    const char* both[] = {"Sit", "GUARD"};
    const char* three[] = {"guard", "sit", "sleep"};
    const char* none[] = {"sleep"};
    struct Case {
        const char* const* tags;
        // Mode 0 passes if one filter tag is advertised, or if the filter is empty. Mode 1 needs
        // each filter tag advertised, so "sleep" fails the list of three. Mode 2 also needs each
        // advertised tag in the filter. The unlisted mode 5 passes even for "sleep".
        int32_t count, mode;
        bool passes;
    } cases[] = {
        {guard, 1, 0, true},  {none, 1, 0, false},  {three, 3, 0, true}, {nullptr, 0, 0, true},
        {both, 2, 1, true},   {three, 3, 1, false}, {guard, 1, 1, true}, {both, 2, 2, true},
        {guard, 1, 2, false}, // the point advertises "Sit", which the filter lacks
        {three, 3, 2, false}, {none, 1, 5, true},
    };
    for (const Case& c : cases) {
        wypPOISearchFilter filter;
        filter.tags = c.tags;
        filter.tagCount = c.count;
        filter.mode = c.mode;
        EXPECT_EQ(point.MatchesSearch(filter, nullptr), c.passes)
            << "mode " << c.mode << " count " << c.count;
    }
    wypPOISearchFilter near;
    // From the point at the origin this is sqrt(9 + 16) = 5, beyond the limit of 4. The distance
    // is written even though the match fails.
    near.position = Vec4_Set(3, 0, 4, 1);
    near.maxDistance = 4.0f;
    float distance = 0;
    EXPECT_FALSE(point.MatchesSearch(near, &distance));
    EXPECT_FLOAT_EQ(distance, 5.0f);
}

TEST_F(PoiTest, FeaturesRunForTheirCreatureAndCompletionWaitsForThePendingOnes) {
    FakeSoldier holder = Soldier(21, 0, 0), stranger = Soldier(22, 0, 0, 9);
    world.soldiers = {&holder, &stranger};
    wypPOIFeature move, advertise, skipped, delayed;
    // No creature class is set on this step, which ties it to the holder; the steps with class 3
    // can apply to a soldier who holds nothing.
    move.kind = 3;
    advertise.kind = wypPOIFeature::kAdvertise;
    std::snprintf(advertise.text, sizeof advertise.text, "Busy");
    skipped.kind = 4;
    skipped.skip = 1;
    skipped.creatureClass = 3;
    delayed.kind = 3;
    // No time is advanced in this test, so the delay never runs out and the step stays pending
    // without being executed.
    delayed.delay = 1.0f;
    delayed.creatureClass = 3;
    for (const wypPOIFeature* f : {&move, &advertise, &skipped, &delayed}) ASSERT_TRUE(point.AddFeature(f));
    wypPOITrigger completion;
    completion.type = 8;
    ASSERT_TRUE(point.AddTrigger(&completion));

    point.EvaluateConditions({AsSoldier(&holder), false});
    EXPECT_TRUE(world.executed.empty()) << "the holder-only step waits for a holder";
    // The masks use one bit per feature in the order added, so bit 2 is the third one. Skipping
    // marks it finished without calling the execute service.
    EXPECT_EQ(point.finished, 0b0100u) << "the skipped step";
    point.SetHolder(21);
    point.EvaluateConditions({AsSoldier(&stranger), false});
    EXPECT_TRUE(world.executed.empty()) << "not the holder";
    point.EvaluateConditions({AsSoldier(&holder), false});
    // The answers do not report the step finished yet, so a second evaluation runs it again, this
    // time not as the first.
    point.EvaluateConditions({AsSoldier(&holder), false});
    ASSERT_EQ(world.executed.size(), 2u);
    EXPECT_TRUE(world.executed[0].second);
    EXPECT_FALSE(world.executed[1].second) << "started after the first run";
    EXPECT_EQ(point.CheckTriggers(), nullptr);

    point.ApplyInstantFeature(1);
    EXPECT_STREQ(point.advertisedTags, "Busy");
    // The next evaluation runs the move step a third time and lets it finish, leaving the delayed
    // step as the one that blocks completion.
    world.answers.finished = true;
    point.EvaluateConditions({AsSoldier(&holder), false});
    // The delayed step is still pending and unfinished.
    EXPECT_EQ(point.CheckTriggers(), nullptr);
    // Clearing bit 3 removes the delayed step from the pending ones. It never finished, so
    // completion looks only at steps that are still pending.
    point.pending &= ~uint64_t{0b1000};
    EXPECT_EQ(point.CheckTriggers(), &completion);
}

// Only a started, unfinished step that steers the holder puts it under the point's control.
TEST_F(PoiTest, ASteeringStepRunningPutsTheHolderUnderControl) {
    wypPOIFeature steps[10];
    // The order matters: the first seven kinds steer the holder and the last three do not, which
    // the i < 7 below depends on.
    const uint8_t kinds[10] = {1, 3, 4, 5, 6, 8, 21, 7, 13, 17};
    for (int i = 0; i < 10; ++i) {
        steps[i].kind = kinds[i];
        ASSERT_TRUE(point.AddFeature(&steps[i]));
    }
    EXPECT_FALSE(point.RunsControllingFeature()) << "nothing started";
    for (int i = 0; i < 10; ++i) {
        const uint64_t bit = uint64_t{1} << i;
        // The masks are written directly, one bit at a time, so each kind is judged alone and no
        // earlier step can affect the answer.
        point.started = bit;
        point.finished = 0;
        EXPECT_EQ(point.RunsControllingFeature(), i < 7) << "kind " << int(kinds[i]);
        point.finished = bit;
        EXPECT_FALSE(point.RunsControllingFeature()) << "kind " << int(kinds[i]) << " finished";
    }
}

TEST_F(PoiTest, ClaimHoldAndRelease) {
    FakeSoldier a = Soldier(31, 0, 0), b = Soldier(32, 0, 0);
    world.soldiers = {&a, &b};
    EXPECT_TRUE(point.TryClaim(AsSoldier(&a)));
    EXPECT_EQ(point.claimed, 1);
    EXPECT_FALSE(point.TryClaim(AsSoldier(&b))) << "another holder";
    // A claim only reserves the point; held stays 0 until SetHolder is called.
    EXPECT_EQ(point.held, 0);
    point.SetHolder(31);
    // Set after the claim and before the release, so the 5 can be followed: the release moves it
    // to savedOverride and leaves -1 here.
    a.overrideValue = 5;
    EXPECT_FALSE(point.Release(AsSoldier(&b)));
    EXPECT_TRUE(point.Release(AsSoldier(&a)));
    EXPECT_EQ(point.held, 0);
    EXPECT_EQ(point.disowned, 1);
    EXPECT_EQ(a.overrideValue, -1);
    EXPECT_EQ(a.savedOverride, 5) << "the holder's override restored";
    // An id of 0 stands for no holder, so this does not mark the point held.
    point.SetHolder(0);
    EXPECT_EQ(point.held, 0);
    // A claim whose holder is gone clears it.
    wypLuaPOIClient lost(nullptr, "POI_Lost");
    // The id is written directly and belongs to nobody in the world, so the lookup gives null. The
    // claim returns false and the field still reads 99.
    lost.holder = 99;
    EXPECT_FALSE(lost.TryClaim(AsSoldier(&a)));
    EXPECT_EQ(lost.holder, 99u);
}

TEST_F(PoiTest, TheSixtyFifthFeatureOrTriggerIsRefused) {
    wypPOIFeature f;
    wypPOITrigger t;
    // The same feature is added 64 times and accepted each time, so duplicates are not filtered
    // out.
    for (int i = 0; i < wypLuaPOIClient::kMaxFeatures; ++i) ASSERT_TRUE(point.AddFeature(&f));
    EXPECT_FALSE(point.AddFeature(&f));
    EXPECT_EQ(point.featureCount, 64);
    // With 64 features every bit of the 64-bit mask is in use, so a further one would have no bit
    // to track it.
    EXPECT_EQ(point.pending, ~uint64_t{0});
    for (int i = 0; i < wypLuaPOIClient::kMaxTriggers; ++i) ASSERT_TRUE(point.AddTrigger(&t));
    EXPECT_FALSE(point.AddTrigger(&t));
    EXPECT_FALSE(point.AddFeature(nullptr));
    // Serials only grow; long names are cut at 127 characters.
    wypLuaPOIClient next(nullptr, std::string(300, 'x').c_str());
    EXPECT_GT(next.serial, point.serial);
    EXPECT_EQ(std::strlen(next.pointName), 127u);
}

} // namespace
