/*
 * Drives the point-of-interest features of creature interaction without a real move system. Stub
 * services are installed before each test and answer from one shared record, so a test sets that
 * record, runs a feature for a soldier, and reads the returned context or what the stubs wrote
 * back. A feature runs once with begin set to start it, then with begin false for the later
 * frames. State that has to last between those calls lives in a runtime record, which a test must
 * hold itself if it checks more than one frame.
 */
#include "gameobjects/creatures/interaction/creature_interaction.h"
#include "gameobjects/creatures/interaction/poi_features.h"

#include "gameobjects/player/tests/player_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Holds the answers the stubs give (found, active, progress, least) and what they record (anchor,
// entered). The stub lambdas capture nothing, so they can reach it only through the static Get().
// Because the object outlives a test, SetUp assigns a fresh Moves{} so that no value leaks from
// one test into the next.
struct Moves {
    const void* found = nullptr;
    bool active = true;
    float progress = 0.5f;
    int assets[4] = {};
    bool missingParticipantMove = false;
    goSoldier* participant = nullptr;
    Vec4 anchor = Vec4_Zero();
    float least = -1.0f;
    bool nonPrimary = false;
    const void* bank = nullptr;
    std::string entered;
    uint64_t primaryName = 0;
    const void* primaryData = nullptr;
    const void* entry = nullptr;
    static Moves& Get() {
        static Moves m;
        return m;
    }
};

// Adds a second soldier, guard, to the player world, so that cases can compare the player with an
// AI creature.
class PoiFeatures : public playertest::PlayerWorld {
protected:
    void SetUp() override {
        // The base world comes up first, because guard is created in it further down.
        PlayerWorld::SetUp();
        Moves::Get() = Moves{};
        PoiFeatureServices s{};
        s.findMove = [](goSoldier*, uint64_t) { return Moves::Get().found; };
        s.isActiveMove = [](goSoldier*, const void*) { return Moves::Get().active; };
        s.primaryProgress = [](goSoldier*) { return Moves::Get().progress; };
        // The two low bits of the hash pick one of four addresses, so different small hashes give
        // distinguishable assets: hash 1 gives assets[1], hash 2 gives assets[2]. With
        // missingParticipantMove set, only the pair of the chosen participant and hash 2 yields
        // null, which leaves that soldier's other moves intact.
        s.findAsset = [](goSoldier* who, int32_t, uint64_t hash) -> const void* {
            if (Moves::Get().missingParticipantMove && who == Moves::Get().participant && hash == 2)
                return nullptr;
            return &Moves::Get().assets[hash & 3];
        };
        s.findParticipant = [](const Vec4&, float, int32_t) { return Moves::Get().participant; };
        // Keeps just the translation row of the matrix, which is what the blend checks read.
        s.placeAnchor = [](const Mat44& at) { Moves::Get().anchor = at.r[3]; };
        s.flaggedSynchronised = [](goSoldier*) { return true; };
        s.hasActiveMoves = [](goSoldier*) { return true; };
        s.nonPrimaryActive = [](goSoldier*) { return Moves::Get().nonPrimary; };
        s.leastProgressOf = [](goSoldier*, uint64_t) { return Moves::Get().least; };
        // Only index 1 has an entry, so a test that gets the bank back also proves which index was
        // asked for.
        s.bankEntry = [](goSoldier*, int32_t index) { return index == 1 ? Moves::Get().bank : nullptr; };
        s.findPath = [](goSoldier*, const char*) { return Moves::Get().found; };
        s.enterPath = [](goSoldier*, uint64_t, const char* name) { Moves::Get().entered = name; };
        s.primaryMoveName = [](goSoldier*) { return Moves::Get().primaryName; };
        s.primaryMoveData = [](goSoldier*) { return Moves::Get().primaryData; };
        s.moveSetEntry = [](goSoldier*, uint64_t) { return Moves::Get().entry; };
        PoiFeatureServices_Install(&s);
        guard = Soldier("Guard");
        InteractionServices weapons{};
        // Any non-zero move hash finds the same asset, so the weapon checks show that a move was
        // looked up, not which one.
        weapons.findWeaponMove = [](goCreature*, uint64_t, uint64_t move, bool) -> const void* {
            return move != 0 ? &Moves::Get().assets[3] : nullptr;
        };
        InteractionServices_Install(&weapons);
    }
    void TearDown() override {
        // Both service tables are uninstalled before the world goes down, in the reverse order of
        // their installation.
        InteractionServices_Install(nullptr);
        PoiFeatureServices_Install(nullptr);
        PlayerWorld::TearDown();
    }
    /// The creature at the origin facing the direction (x, z).
    void Face(goSoldier* s, float x, float z) {
        // Row 2 is the forward axis and row 0 the side axis at right angles to it; the up row
        // stays that of the identity. (0, 1) gives the identity itself, and (1, 0) gives forward
        // (1, 0, 0) with side (0, 0, -1). The pair has to be of unit length, as sin and cos are,
        // or the matrix would also scale. The translation is reset to the origin.
        Mat44 m = Mat44_Identity();
        m.r[0] = Vec4_Set(z, 0.0f, -x, 0.0f);
        m.r[2] = Vec4_Set(x, 0.0f, z, 0.0f);
        s->gameObject->transform.SetWorldMatrix(m);
    }
    // Builds a new context and point for each call and returns the context by value. Without rt
    // the runtime record is a local that dies with the call, so a feature whose later frames
    // depend on its first one needs the same rt passed each time.
    PoiFeatureContext Run(goSoldier* s, const PoiFeature& f, bool begin = true, float time = 0.0f,
                          PoiFeatureRuntime* rt = nullptr, goGameObject* target = nullptr) {
        PoiFeatureContext c;
        PoiFeatureContext_Init(&c, s, time, false);
        PoiFeaturePoi poi;
        PoiFeatureRuntime own;
        PoiFeature_Execute(&c, &poi, Mat44_Identity(), f, rt != nullptr ? rt : &own, begin, target);
        return c;
    }
    goSoldier* guard = nullptr;
};

TEST_F(PoiFeatures, TheApproachArrivesThePlayerOnlyWithinFortyFiveDegrees) {
    // The creature already stands inside the arrival radius, 0.5 from the point against a radius
    // of 1, so position never decides here and only the facing and the time value can change the
    // outcome.
    PoiFeature f;
    f.kind = kApproach;
    f.approachPoint = Vec4_Set(0.0f, 0.0f, 0.5f, 1.0f); // inside the arrival radius
    f.approachDirection = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
    f.arrivalRadius = 1.0f;
    f.maxDistance = 5.0f;
    // Degrees to radians: 50 degrees is about 0.873. Its cosine, 0.643, lies below the 0.707 of 45
    // degrees, so the facing is just outside the limit.
    const float fifty = 50.0f * 0.017453292f;
    struct Case {
        const char* what;
        goSoldier* who;
        float angle, time;
        bool done, warp;
    };
    // The second and third rows differ only in who approaches, the second and fourth only in the
    // time value. Each pair therefore isolates one rule.
    const Case cases[] = {
        {"the player facing the way", hero, 0.0f, 0.0f, true, false},
        {"the player 50 degrees off", hero, fifty, 0.0f, false, false},
        {"an AI 50 degrees off", guard, fifty, 0.0f, true, false},
        {"a time value of 7 warps", hero, fifty, 7.0f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Face(c.who, std::sin(c.angle), std::cos(c.angle));
        const PoiFeatureContext out = Run(c.who, f, true, c.time);
        EXPECT_EQ(out.done, c.done ? 1 : 0);
        EXPECT_EQ(out.warp, c.warp ? 1 : 0);
        EXPECT_EQ(out.hasTarget, 1);
        EXPECT_EQ(out.withinRange, 1);
    }
}

TEST_F(PoiFeatures, RepeatedApproachesMoveThePointInTheRuntimeRecordOnly) {
    PoiFeature f;
    f.kind = kApproach;
    f.approachPoint = Vec4_Set(0.0f, 0.0f, 4.0f, 1.0f);
    f.arrivalRadius = 1.0f;
    f.maxDistance = 10.0f;
    // A copy taken before the runs, compared byte by byte afterwards to show that the feature
    // itself stays unchanged.
    const PoiFeature original = f;
    PoiFeatureRuntime rt;
    PoiFeaturePoi poi;
    poi.arrivalTrigger = true;
    // Each pass has begin set, so it counts as a new use with the same runtime record. A change
    // applied per use would take the radius 1 to 8 after three passes; applied once it stops at 2,
    // and the point goes from z 4 to 5.
    for (int i = 0; i < 3; ++i) {
        PoiFeatureContext c;
        PoiFeatureContext_Init(&c, guard, 0.0f, false);
        PoiFeature_Execute(&c, &poi, Mat44_Identity(), f, &rt, true, nullptr);
    }
    EXPECT_FLOAT_EQ(rt.arrivalRadius, 2.0f) << "doubled once, not per use";
    EXPECT_FLOAT_EQ(Vec4_GetZ(rt.approachPoint), 5.0f) << "moved once along the way from the creature";
    EXPECT_EQ(std::memcmp(&f, &original, sizeof f), 0) << "the package record is not written";
    // Resetting the record clears the mark that the point was moved.
    PoiFeatureRuntime_Reset(&rt);
    EXPECT_FALSE(rt.approachMoved);
}

TEST_F(PoiFeatures, MovesAlignsAndWeaponsFillTheirRequests) {
    int move = 0;
    Moves::Get().found = &move;
    PoiFeature f;
    f.kind = kForceMove;
    PoiFeatureContext c = Run(hero, f);
    EXPECT_EQ(c.done, 1) << "without kFEndOnMoveComplete: done at once";
    EXPECT_EQ(c.moveRequest.slots[1], &move);
    EXPECT_EQ(c.moveRequest.mode, 8u);
    // With this flag the feature has to wait for the move: at progress 0.5 it is not done, neither
    // on the starting call nor on a later one.
    f.flags = kFEndOnMoveComplete;
    EXPECT_EQ(Run(hero, f).done, 0);
    EXPECT_EQ(Run(hero, f, false).done, 0) << "still playing";
    Moves::Get().progress = 0.995f;
    EXPECT_EQ(Run(hero, f, false).done, 1) << "nearly complete";

    // kForceAlign: the angle closest to the creature's facing wins.
    PoiFeature align;
    align.kind = kForceAlign;
    align.angles[0] = 0.0f, align.angles[1] = 90.0f, align.angles[2] = 180.0f;
    align.angleCount = 3;
    // The creature is turned to each listed angle in turn, so the nearest entry is the facing
    // itself and the target direction must come out as (sin, cos) of that angle.
    for (float angle : {0.0f, 90.0f, 180.0f}) {
        SCOPED_TRACE(angle);
        const float a = angle * 0.017453292f;
        Face(hero, std::sin(a), std::cos(a));
        c = Run(hero, align);
        EXPECT_NEAR(Vec4_GetX(c.targetDirection), std::sin(a), 1e-4f);
        EXPECT_NEAR(Vec4_GetZ(c.targetDirection), std::cos(a), 1e-4f);
        EXPECT_EQ(c.firstEvaluation, 1);
    }

    // "RestoreWeapon" turns back to the previous weapon's change move.
    hero->attachmentSystem = &move;
    hero->previousWeaponId = StringHash64NoCase("Axe");
    hero->currentWeaponId = kCreatureBareWeaponId;
    PoiFeature weapon;
    weapon.kind = kWeapon;
    weapon.weaponName = "RestoreWeapon";
    c = Run(hero, weapon);
    EXPECT_EQ(c.moveRequest.slots[2], &Moves::Get().assets[3]);
    // One record is kept from the starting call through the later frames, so that the weapon
    // feature still knows the change move it began with.
    PoiFeatureRuntime rt;
    Run(hero, weapon, true, 0.0f, &rt);
    weapon.threshold = 0.9f;
    Moves::Get().progress = 0.5f;
    EXPECT_EQ(Run(hero, weapon, false, 0.0f, &rt).done, 0) << "the change move still plays";
    Moves::Get().progress = 0.95f;
    EXPECT_EQ(Run(hero, weapon, false, 0.0f, &rt).done, 1) << "past its threshold";
    Moves::Get().active = false; // the change move is over: the weapon in hand decides
    EXPECT_EQ(Run(hero, weapon, false, 0.0f, &rt).done, 0) << "the axe is not in hand yet";
    hero->currentWeaponId = StringHash64NoCase("Axe");
    EXPECT_EQ(Run(hero, weapon, false, 0.0f, &rt).done, 1);

    // A change move named by hash: done once every active instance is past the threshold.
    weapon.hash = 77;
    weapon.threshold = 0.5f;
    Moves::Get().least = 0.25f;
    Moves::Get().nonPrimary = true;
    EXPECT_EQ(Run(hero, weapon, false, 0.0f, &rt).done, 0);
    EXPECT_TRUE(rt.weaponStarted);
    Moves::Get().least = 0.75f;
    EXPECT_EQ(Run(hero, weapon, false, 0.0f, &rt).done, 1);
    hero->attachmentSystem = nullptr;
}

TEST_F(PoiFeatures, PathsBanksAndTheMonitoredMoveEndWithTheirMoves) {
    int path = 0, bank = 0;
    Moves::Get().found = &path;
    PoiFeature nav;
    nav.kind = kReturnToNav;
    // found and bank hold different addresses, so slot 0 holding &bank proves that the move came
    // from the bank entry and not from a move lookup.
    Moves::Get().bank = &bank;
    PoiFeatureContext c = Run(hero, nav);
    EXPECT_EQ(c.moveRequest.slots[0], &bank);
    EXPECT_EQ(c.done, 1);

    PoiFeature enter;
    enter.kind = kEnterTraversePath;
    enter.pathName = "PTH_Ledge";
    c = Run(hero, enter);
    EXPECT_EQ(c.done, 0);
    EXPECT_EQ(c.moveRequest.slots[1], &path);
    EXPECT_EQ(Moves::Get().entered, "PTH_Ledge");
    EXPECT_EQ(Run(hero, enter, false).done, 0) << "the path move still plays";
    // The path feature ends when its move is no longer active, whatever the progress says.
    Moves::Get().active = false;
    EXPECT_EQ(Run(hero, enter, false).done, 1);

    // The monitored move: without a primary move no synchronisation; then done once the
    // primary move's data is another.
    PoiFeature monitor;
    monitor.kind = kMonitorPlayingMove;
    // primaryName is still 0 here, which stands for no primary move.
    c = Run(hero, monitor);
    EXPECT_EQ(c.synchAllowed, 0);
    Moves::Get().primaryName = 5;
    Moves::Get().primaryData = &path;
    Moves::Get().progress = 0.5f;
    PoiFeatureRuntime rt;
    Run(hero, monitor, true, 0.0f, &rt);
    EXPECT_EQ(rt.monitoredMove, 5u);
    // The entry looked up for the monitored move equals the data now playing, so the feature goes
    // on; with &bank the two differ and it ends.
    Moves::Get().entry = &path;
    EXPECT_EQ(Run(hero, monitor, false, 0.0f, &rt).done, 0);
    Moves::Get().entry = &bank;
    EXPECT_EQ(Run(hero, monitor, false, 0.0f, &rt).done, 1);
}

TEST_F(PoiFeatures, SynchronisedMovesLeaveOutParticipantsWithoutTheirMoveAndBlendTheAnchor) {
    Moves::Get().participant = guard;
    PoiFeature f;
    f.kind = kForceSynch;
    f.hash = 1;
    f.participantCount = 3;
    // The first value of each entry is the move hash. findParticipant hands out guard for all
    // three, and findAsset refuses guard hash 2, so the middle entry drops out and the boat entry
    // moves up from index 2 to index 1.
    f.participants[0] = {1, 0, 3.0f, -1};
    f.participants[1] = {2, 0, 3.0f, -1};
    f.participants[2] = {StringHash64NoCase("MOV_BoatEnterL"), 0, 3.0f, -1};
    Moves::Get().missingParticipantMove = true;
    PoiFeatureContext c = Run(hero, f);
    ASSERT_EQ(c.moveRequest.participantCount, 2) << "the entry whose move is missing is left out";
    EXPECT_EQ(c.moveRequest.participants[0].boatEntry, 0);
    EXPECT_EQ(c.moveRequest.participants[1].boatEntry, 1) << "a boat-entry move";
    EXPECT_EQ(c.moveRequest.synchRequested, 1);
    EXPECT_EQ(c.moveRequest.anchorMode, 1);
    EXPECT_FLOAT_EQ(c.moveRequest.participants[0].blend, -1.0f);

    EXPECT_FLOAT_EQ(PoiBuildSynch_Ease(0.0f, 0.0f), 1.0f) << "duration 0: at once";
    // The curve is 3t^2 - 2t^3. At 0.5 it gives 0.75 - 0.25 = 0.5, at 0.25 it gives 0.1875 -
    // 0.03125 = 0.15625.
    EXPECT_FLOAT_EQ(PoiBuildSynch_Ease(0.5f, 1.0f), 0.5f);
    EXPECT_FLOAT_EQ(PoiBuildSynch_Ease(0.25f, 1.0f), 0.15625f);
    // A zero-length blend places the anchor at the target at once.
    goGameObject* post = Make("Post");
    Mat44 at = Mat44_Identity();
    at.r[3] = Vec4_Set(3.0f, 0.0f, 4.0f, 1.0f);
    post->transform.SetWorldMatrix(at);
    PoiFeature build;
    build.kind = kBuildSynch;
    build.blendFraction = 0.5f;
    build.blendDuration = 0.0f;
    Moves::Get().progress = 0.1f;
    PoiFeatureRuntime blend;
    Run(hero, build, true, 0.0f, &blend, post);
    EXPECT_FLOAT_EQ(Vec4_GetX(Moves::Get().anchor), 0.0f) << "the start: the creature's place";
    Run(hero, build, false, 0.0f, &blend, post);
    EXPECT_FLOAT_EQ(Vec4_GetX(Moves::Get().anchor), 3.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(Moves::Get().anchor), 4.0f);
    // A one-second blend halfway through its smoothstep after 0.5 s (five frames of 0.1 s).
    build.blendDuration = 1.0f;
    // A new starting call restarts the blend in the same record. Half the duration eases to 0.5,
    // so the anchor is halfway from x 0 to x 3, at 1.5; the tolerance covers the rounding of the
    // summed frame times.
    Run(hero, build, true, 0.0f, &blend, post);
    for (int i = 0; i < 5; ++i) Run(hero, build, false, 0.0f, &blend, post);
    EXPECT_NEAR(Vec4_GetX(Moves::Get().anchor), 1.5f, 1e-3f);

    // A kind past the known ones is skipped.
    PoiFeature unknown;
    unknown.kind = 40;
    PoiFeatureContext u;
    PoiFeatureContext_Init(&u, hero, 0.0f, false);
    PoiFeaturePoi poi;
    PoiFeatureRuntime rt;
    EXPECT_FALSE(PoiFeature_Execute(&u, &poi, Mat44_Identity(), unknown, &rt, true, nullptr));
}

TEST_F(PoiFeatures, TheSoldierRequestSetsItsFlagAndTheMoods) {
    PoiFeatureContext c;
    PoiFeatureContext_Init(&c, guard, 0.0f, false);
    c.soldierRequest.setFlag = 1;
    // Mood bits are added to those already there: 0x2 with 0x5 gives 0x7. Clearing 0x1 afterwards
    // leaves 0x6.
    c.soldierRequest.moodSet = 0x5;
    guard->moodMask = 0x2;
    ModifySoldierRequest_Execute(c);
    EXPECT_NE(guard->soldierFlags & 0x40000u, 0u);
    EXPECT_EQ(guard->moodMask, 0x7u);
    // Emptied first, so that the second call carries the clearing half alone and does not set the
    // flag again.
    c.soldierRequest = {};
    c.soldierRequest.clearFlag = 1;
    c.soldierRequest.moodClear = 0x1;
    ModifySoldierRequest_Execute(c);
    EXPECT_EQ(guard->soldierFlags & 0x40000u, 0u);
    EXPECT_EQ(guard->moodMask, 0x6u);
}

} // namespace
