/*
 * Drives a FreezeMeter through its cycle and checks both its fields and the host calls it makes.
 * Frost passed to Update raises the value; at the maximum the creature freezes, and it then breaks
 * out over time or by stick shaking, or shatters through impact or damage. Most tests adjust the
 * tuning, call InitMeter, often FreezeNow, and then step Update by dt. Since InitMeter and
 * FreezeNow clear the call log, the expected lines cover what happens afterwards. Tests that loop
 * over rows reuse one meter and must restore what the previous row left behind.
 */
#include "gameplay/quests/creature_services/tests/freeze_fixture.h"

#include <cmath>

namespace freezetest {
namespace {

using Meter = FreezeFixture;

// With no Init there is no tuning, so frost is neither stored nor applied and the host is not
// called.
TEST_F(Meter, BeforeInitTheMeterHoldsItsDefaultsAndIgnoresFrost) {
    EXPECT_EQ(meter.maximum, 1.0f);
    EXPECT_EQ(meter.frozenHitPoints, -1.0f);
    meter.AddFrost(1.0f, attackerCreature);
    meter.Update(1.0f);
    EXPECT_EQ(meter.pendingFrost, 0.0f);
    EXPECT_EQ(meter.value, 0.0f);
    EXPECT_EQ(meter.GetDisplayValue(), 1.0f);
    EXPECT_TRUE(calls.empty());
}

// Frost of 0.5 is a target the value climbs to in steps of 1.6 * 0.125 = 0.2: first 0.2, then 0.4,
// then capped at 0.5 instead of 0.6.
TEST_F(Meter, FrostBelowTheMaximumRisesAtTheRateHoldsThenThaws) {
    tuning->Freezing.FreezingRate = 1.6f; // 0.2 a frame
    dt = 0.125f;
    InitMeter();
    meter.Update(0.5f);
    EXPECT_FLOAT_EQ(meter.frozenAmount, 0.5f);
    EXPECT_FLOAT_EQ(meter.value, 0.2f);
    EXPECT_FLOAT_EQ(meter.timer, 0.5f) << "the rate source's hold time";
    meter.Update(0.0f);
    EXPECT_FLOAT_EQ(meter.value, 0.4f);
    meter.Update(0.0f);
    EXPECT_FLOAT_EQ(meter.value, 0.5f) << "no further than the frozen amount";
    int holdFrames = 0;
    // The timer starts to run once the value has reached its target: 0.5, 0.375, 0.25, 0.125, 0.
    // The frame limit keeps a stuck timer from hanging the test.
    while (meter.timer > 0.0f && holdFrames < 20) {
        meter.Update(0.0f);
        ++holdFrames;
    }
    EXPECT_EQ(holdFrames, 4) << "0.5 s at 0.125 s a frame";
    EXPECT_FLOAT_EQ(meter.value, 0.5f);
    int thawFrames = 0;
    // Each frame removes 0.5 * 0.125 = 0.0625, so 0.5 is gone after 8 frames.
    while (meter.value > 0.0f && thawFrames < 30) {
        meter.Update(0.0f);
        ++thawFrames;
        // The target sinks together with the value; otherwise the next update would climb back to
        // 0.5.
        if (meter.value > 0.0f) EXPECT_FLOAT_EQ(meter.frozenAmount, meter.value);
    }
    EXPECT_EQ(thawFrames, 8) << "0.5 at 0.5 a second";
    EXPECT_EQ(Count("startMove"), 0) << "it never froze";
    EXPECT_TRUE(Called("tags 0x30 0")) << "the thaw ends in a reset";
}

// Statistics depend on the event and on who froze: ice gives 20, stone 21, while another event or
// a player gives none.
TEST_F(Meter, AFullMeterFreezesOnceWithTheAttackerAndCountsTheCreature) {
    struct Row {
        int16_t event;
        bool player;
        const char* stat; // null: none
    } rows[] = {{kFreezeEventIceFrozen, false, "stat 20"},
                {kFreezeEventStoneFrozen, false, "stat 21"},
                {10038, false, nullptr},
                {kFreezeEventIceFrozen, true, nullptr}};
    for (const Row& row : rows) {
        player = row.player;
        AddShatterSystem();
        InitMeter(row.event);
        meter.ignoreDamageTime = 0.0f;
        // Starts above zero so that the reset to 0 on freezing can be seen.
        meter.wobbleLevel = 3;
        attackerHandle = 0x51;
        meter.AddFrost(0.3f, attackerCreature);
        meter.AddFrost(2.0f, attackerCreature);
        // A smaller amount without an attacker changes neither the pending frost nor the attacker:
        // startMove still carries 0x51.
        meter.AddFrost(0.5f, nullptr);
        EXPECT_EQ(meter.pendingFrost, 2.0f) << "the largest of the frame";
        meter.AddFrost(2.0f, attackerCreature);
        meter.Update(meter.pendingFrost);
        EXPECT_TRUE(meter.IsFrozen());
        EXPECT_FLOAT_EQ(meter.timer, 1.0f) << "FrozenTime";
        const std::vector<std::string> frozen = {"startMove 7 0x51",
                                                 "levelEvent " + std::to_string(row.event),
                                                 "playEffects freezing", "tags 0x30 1"};
        ASSERT_GE(calls.size(), frozen.size());
        // The first four calls are fixed in order; the statistic and the stick reset that may
        // follow are looked up anywhere.
        EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4), frozen);
        EXPECT_EQ(meter.wobbleLevel, 0);
        EXPECT_EQ(Called("resetStickShake"), row.player);
        // With a stat the exact line must be present; without one, no line starting with "stat"
        // may appear.
        EXPECT_EQ(row.stat != nullptr ? Called(row.stat) : Count("stat") > 0, row.stat != nullptr);
        calls.clear();
        meter.Update(2.0f);
        EXPECT_EQ(Count("startMove"), 0) << "a frozen meter does not freeze again";
    }
}

TEST_F(Meter, AnImpactAboveTheShatterSpeedKillsAndShatters) {
    // The limit is exclusive: 5.0 equals the tuned speed and does nothing, 5.5 shatters. NAN fails
    // the comparison and so does nothing either.
    for (float speed : {4.0f, 5.0f, 5.5f, NAN}) {
        AddShatterSystem();
        // A new Init restores the 5 hit points, so a row does not start from the 0 left by a
        // shatter.
        InitMeter();
        FreezeNow();
        meter.OnImpact(speed);
        const bool shatters = speed > 5.0f;
        EXPECT_EQ(Called("setHealth 0"), shatters) << speed;
        EXPECT_EQ(Called("objectEvent 10042"), shatters) << speed;
        EXPECT_EQ(Called("stat 24"), shatters) << speed;
        EXPECT_EQ(Called("stopMotion"), shatters) << speed << ": Shatter ran";
        EXPECT_EQ(meter.frozenHitPoints, shatters ? 0.0f : 5.0f) << speed;
    }
}

// The ignore time falls by dt: 0.25, 0.15, 0.05, then 0 and not -0.05. After that two hits of 3
// take the 5 hit points to 2 and then to 0, not -1.
TEST_F(Meter, FrozenDamageWaitsForTheIgnoreTimeThenShattersAtZeroHitPoints) {
    AddShatterSystem();
    tuning->Freezing.IgnoreDamageSeconds = 0.25f;
    InitMeter();
    FreezeNow();
    EXPECT_FLOAT_EQ(meter.ignoreDamageTime, 0.25f);
    meter.OnFrozenDamage(3.0f);
    EXPECT_EQ(meter.frozenHitPoints, 5.0f) << "within the ignore time";
    meter.Update(0.0f);
    meter.Update(0.0f);
    meter.OnFrozenDamage(3.0f);
    EXPECT_EQ(meter.frozenHitPoints, 5.0f) << "0.05 s still to go";
    meter.Update(0.0f);
    EXPECT_EQ(meter.ignoreDamageTime, 0.0f);
    meter.OnFrozenDamage(3.0f);
    EXPECT_EQ(meter.frozenHitPoints, 2.0f);
    EXPECT_FALSE(Called("setHealth 0"));
    meter.OnFrozenDamage(3.0f);
    EXPECT_EQ(meter.frozenHitPoints, 0.0f);
    EXPECT_TRUE(Called("setHealth 0"));
    EXPECT_TRUE(Called("objectEvent 10042"));
    EXPECT_TRUE(Called("stat 22")) << "shattered by damage, ice";
    calls.clear();
    // The reset itself logs the tags line, so one entry is expected; the 100 damage must add none.
    meter.Reset();
    meter.OnFrozenDamage(100.0f);
    EXPECT_TRUE(calls.size() == 1 && calls[0] == "tags 0x30 0") << "not frozen: no damage counts";
}

TEST_F(Meter, ANegativeFrozenHitPointsTuningTakesTheCreaturesDefault) {
    tuning->Freezing.FrozenHitPoints = -1.0f;
    InitMeter();
    EXPECT_EQ(meter.frozenHitPoints, 40.0f);
}

// With a threshold of 10, a stick of 8 is past the highest step, yet the level climbs 1, 2, 3, 4.
// At 6.6 it keeps 4, although 0.66 is below the 0.7 needed to climb there. At 1 it falls a step a
// frame and stops at 1; at 0.2 it reaches 0.
TEST_F(Meter, APlayerShakesTheWobbleUpAndDownOneStepAFrameAndBreaksOutAtTheThreshold) {
    player = true;
    AddShatterSystem();
    tuning->Freezing.FrozenTime = 0.0f; // the player's timer becomes 1
    InitMeter();
    FreezeNow();
    EXPECT_EQ(meter.timer, 1.0f);
    struct Frame {
        float stick;
        int level;
    } frames[] = {{8, 1}, {8, 2}, {8, 3}, {8, 4}, {8, 4},   {6.6f, 4},
                  {1, 3}, {1, 2}, {1, 1}, {1, 1}, {0.2f, 0}};
    for (const Frame& frame : frames) {
        stick = frame.stick;
        meter.Update(0.0f);
        EXPECT_EQ(meter.wobbleLevel, frame.level) << frame.stick;
        EXPECT_TRUE(meter.IsFrozen());
    }
    EXPECT_EQ(Count("prompt 1"), 11) << "\"PB_StickShake\" each frame";
    EXPECT_EQ(meter.timer, 1.0f) << "a player's frozen time does not run out";

    promptBlocked = true;
    // 12 is beyond the threshold of 10, so the blocking prompt alone prevents the break-out here.
    stick = 12.0f;
    calls.clear();
    meter.Update(0.0f);
    EXPECT_TRUE(meter.IsFrozen()) << "another prompt holds it";
    EXPECT_EQ(Count("prompt"), 0);

    promptBlocked = false;
    calls.clear();
    // The stick is still at 12, so the first frame without the other prompt breaks out.
    meter.Update(0.0f);
    EXPECT_FALSE(meter.IsFrozen());
    EXPECT_EQ(meter.timer, 0.0f);
    EXPECT_TRUE(Called("freezeEnded"));
    EXPECT_TRUE(Called("levelEvent 10041"));
    EXPECT_TRUE(Called("sound Play_BreakOut"));
    EXPECT_EQ(calls.back(), "sound Play_BreakOut");
}

TEST_F(Meter, TheDebugModeBreaksAPlayerOutAtOnce) {
    player = true;
    AddShatterSystem();
    InitMeter();
    FreezeNow();
    FreezeMeter_ForceStickShake() = true;
    // The stick is at 0 and the threshold far away, so the break-out can come from the switch
    // alone.
    threshold = 99.0f;
    meter.Update(0.0f);
    EXPECT_FALSE(meter.IsFrozen());
}

// Progress runs from 0 at start to 1 at x = 1: start 0.5 and x 0.75 give 0.5. The result is (1 -
// progress) raised to the factor, times intensity, times the sine of the turns so far: 0.5 * 2 *
// sin(0.785) = 0.707. Factor 0 acts as 1, and factor 2 halves this to 0.354. Nothing moves up to
// the start, and a start of 1 leaves no span and gives 0.
TEST_F(Meter, TheWobbleFollowsItsProgressFromTheStartTime) {
    struct Row {
        uint8_t factor;
        float start, x, expected;
    } rows[] = {
        {1, 0.5f, 0.25f, 0.0f},
        {1, 0.5f, 0.5f, 0.0f},
        {0, 0.5f, 0.75f, 0.5f * 2.0f * std::sin(0.25f * 6.2831855f * 0.5f)},
        {1, 0.5f, 0.75f, 0.5f * 2.0f * std::sin(0.25f * 6.2831855f * 0.5f)},
        {2, 0.5f, 0.75f, 0.25f * 2.0f * std::sin(0.25f * 6.2831855f * 0.5f)},
        {3, 0.0f, 0.5f, 0.125f * 2.0f * std::sin(0.25f * 6.2831855f * 0.5f)},
        {1, 1.0f, 1.0f, 0.0f},
        {1, 2.0f, 0.5f, 0.0f},
    };
    for (const Row& row : rows) {
        const dc::tWobble wobble{row.factor, {}, row.start, 2.0f, 0.25f};
        EXPECT_NEAR(FreezeWobble_Value(wobble, row.x), row.expected, 1e-6f)
            << int(row.factor) << " " << row.start << " " << row.x;
    }
    // Results that are not finite must come out as 0, or they would spread into the object matrix:
    // here a NAN intensity, then 1e38 * 6.28, which exceeds the largest float.
    EXPECT_EQ(FreezeWobble_Value(dc::tWobble{1, {}, 0.0f, NAN, 1.0f}, 0.5f), 0.0f);
    EXPECT_EQ(FreezeWobble_Value(dc::tWobble{1, {}, 0.0f, 1e38f, 1e38f}, 0.5f), 0.0f);
}

// The time of 1 s at 0.125 s a frame gives seven wobbling frames, and the eighth breaks out. The
// matrix is not restored in between, so expectations are tracked across frames.
TEST_F(Meter, AFrozenCreatureWobblesItsObjectMatrixThenBreaksOutWhenItsTimeIsOver) {
    AddWobble(&tuning->Freezing.RotationWobble, 1, 0.0f, 0.5f, 2.0f);
    AddWobble(&tuning->Freezing.TranslationWobble, 1, 0.5f, 0.1f, 1.0f);
    tuning->Freezing.FrozenTime = 1.0f;
    dt = 0.125f; // progress in exact steps of 1/8
    InitMeter();
    matrix.r[3] = Vec4_Set(3, 0, 4, 1);
    FreezeNow();
    int frames = 0;
    float expectedX = 3.0f;
    std::vector<int> levels;
    while (meter.IsFrozen() && frames < 20) {
        meter.Update(0.0f);
        ++frames;
        // The breaking frame adds no wobble, so the checks below do not apply to it.
        if (!meter.IsFrozen()) break;
        const float p = 1.0f - meter.timer / 1.0f;
        const Vec4 y = matrix.r[1];
        // The up axis is tilted to (w, 1, 0) and normalised, which gives x = w / n and y = 1 / n.
        // It is set from the current wobble and does not add up as the position does.
        const float w = FreezeWobble_Value(*meter.RotationWobble(), p);
        const float n = std::sqrt(w * w + 1.0f);
        EXPECT_NEAR(Vec4_GetX(y), w / n, 1e-5f) << frames;
        EXPECT_NEAR(Vec4_GetY(y), 1.0f / n, 1e-5f);
        for (int a = 0; a < 3; ++a) {
            // The other axes have to be rebuilt with it: unit length, at right angles and not
            // mirrored.
            EXPECT_NEAR(Vec4_GetX(Vec4_Length3(matrix.r[a])), 1.0f, 1e-5f);
            for (int b = a + 1; b < 3; ++b)
                EXPECT_NEAR(Vec4_GetX(Vec4_Dot3(matrix.r[a], matrix.r[b])), 0.0f, 1e-5f);
        }
        EXPECT_NEAR(Vec4_GetX(Vec4_Dot3(Vec4_Cross3(matrix.r[0], matrix.r[1]), matrix.r[2])), 1.0f, 1e-5f)
            << "right-handed";
        // Its start of 0.5 keeps the x position at 3 for the first four frames, since progress 0.5
        // itself still gives 0.
        expectedX += FreezeWobble_Value(*meter.TranslationWobble(), p);
        EXPECT_NEAR(Vec4_GetX(matrix.r[3]), expectedX, 1e-5f) << "added every frame";
        EXPECT_EQ(Vec4_GetZ(matrix.r[3]), 4.0f);
        levels.push_back(meter.wobbleLevel);
    }
    EXPECT_EQ(frames, 8) << "one second at 0.125 s";
    // Rotation and translation each report a change in the seven frozen frames.
    EXPECT_EQ(Count("matrixChanged"), 2 * 7);
    // The level climbs a step a frame once the larger progress passes 0.1, 0.3, 0.5 and 0.7
    // (0.5 itself is not past it).
    EXPECT_EQ(levels, (std::vector<int>{1, 1, 2, 2, 3, 4, 4}));
    // Only the last seven calls are compared, in order: the move and effects end before the event,
    // and the sound comes last. The tags are cleared twice on this path.
    const std::vector<std::string> end(calls.end() - 7, calls.end());
    EXPECT_EQ(end,
              (std::vector<std::string>{"breakMove 43", "tags 0x30 0", "stopEffects 1", "levelEvent 10041",
                                        "tags 0x30 0", "stopMotion", "sound Play_BreakOut"}));
}

TEST_F(Meter, ADeadOrUnfreezableCreatureIsResetEachUpdate) {
    // Each pass sets one condition alone, so each must be enough to block freezing by itself.
    for (int reason = 0; reason < 4; ++reason) {
        dead = reason == 0;
        notFreezable = reason == 1;
        mayFreeze = reason != 2;
        primary = reason != 3;
        InitMeter();
        meter.pendingFrost = 0.5f;
        // A half-filled meter shows that Update clears existing state as well as ignoring the new
        // frost; the hit points go from 1 back to the tuned 5.
        meter.value = meter.frozenAmount = 0.5f;
        meter.frozenHitPoints = 1.0f;
        meter.Update(1.0f);
        EXPECT_EQ(meter.value, 0.0f) << reason;
        EXPECT_EQ(meter.frozenAmount, 0.0f);
        EXPECT_EQ(meter.pendingFrost, 0.0f);
        EXPECT_EQ(meter.frozenHitPoints, 5.0f);
        EXPECT_TRUE(Called("tags 0x30 0"));
        EXPECT_EQ(Count("startMove"), 0);
    }
}

// Shatter holds the guard while it runs. It lets go at the end unless the shatter list has
// entries, in which case the guard stays set and later calls return at once.
TEST_F(Meter, ShatterIsEnteredOnceAndTheShatterListKeepsItsGuard) {
    AddShatterSystem();
    InitMeter();
    int inner = 0;
    // onStopMotion is a plain function pointer, so the lambda cannot capture inner and reaches it
    // through this static.
    static int* innerCalls = nullptr;
    innerCalls = &inner;
    onStopMotion = [](FreezeMeter* m) {
        ++*innerCalls;
        m->Shatter(); // re-entered from within: nothing
    };
    meter.Shatter();
    EXPECT_EQ(inner, 1);
    EXPECT_EQ(Count("stopMotion"), 1);
    EXPECT_FALSE(guard) << "no list took over";
    onStopMotion = nullptr;

    listEntries = true;
    calls.clear();
    meter.Shatter();
    EXPECT_TRUE(Called("playShatter 25"));
    EXPECT_TRUE(guard) << "the list owns the guard while it plays";
    calls.clear();
    // The guard is still set from the call before, so not even the tags line is logged.
    meter.Shatter();
    EXPECT_TRUE(calls.empty());
}

// With pieces, the sound plays and either the list takes over with playShatter or the creature is
// removed at once. Orbs and bonus come with a kill by the player. Without pieces the death is
// finished, provided it can die now.
TEST_F(Meter, ADeadCreatureBreaksIntoItsPiecesOrFinishesItsDeath) {
    struct Row {
        bool pieces, entries, byPlayer, canDie;
        std::vector<std::string> expected;
    } rows[] = {
        {true,
         false,
         true,
         true,
         {"tags 0x30 0", "stopMotion", "playEffects shatter", "disableClients", "refreshPieces",
          "sound Play_Shatter", "emitOrbs", "bonus 9", "removeDead"}},
        {true,
         true,
         false,
         true,
         {"tags 0x30 0", "stopMotion", "playEffects shatter", "disableClients", "refreshPieces",
          "sound Play_Shatter", "playShatter 25"}},
        {false, false, true, true, {"tags 0x30 0", "stopMotion", "playEffects shatter", "finishDeath"}},
        {false, false, true, false, {"tags 0x30 0", "stopMotion", "playEffects shatter"}},
    };
    dead = true;
    for (const Row& row : rows) {
        dc::tCreatureFX_tShatterSystem* system = AddShatterSystem();
        if (!row.pieces) system->PieceList.Set(nullptr, 0);
        listEntries = row.entries;
        killedByPlayer = row.byPlayer;
        canDie = row.canDie;
        // The row with list entries leaves the guard set, and the next Shatter would return
        // without a call.
        guard = false;
        InitMeter();
        meter.shatterEffects = 0; // the last row's shatter effects would be stopped first
        meter.Shatter();
        EXPECT_EQ(calls, row.expected);
    }
}

TEST_F(Meter, RecordsOutsideTheirPackageAreLeftOut) {
    // A copy on the stack has the same contents but lies outside the arena, so Init refuses the
    // whole record.
    dc::tCreatureFX_tFreezable outside = *tuning;
    meter.Init(creature, &outside, rates, kFreezeEventIceFrozen, 1, 2, 7, list);
    EXPECT_EQ(meter.tuning, nullptr);
    meter.Update(5.0f);
    EXPECT_EQ(meter.value, 0.0f) << "no tuning: an inert meter";

    // The tuning record is inside the package this time and stays in use; just the two pointers
    // leading out of it are treated as absent.
    static dc::tWobble stray{1, {}, 0.0f, 1.0f, 1.0f};
    tuning->Freezing.RotationWobble = &stray;
    tuning->Freezing.BreakOutSoundName = "not in the package";
    InitMeter();
    EXPECT_EQ(meter.tuning, tuning);
    EXPECT_EQ(meter.RotationWobble(), nullptr);
    FreezeNow();
    // One second at 0.1 s a frame takes about ten updates; twelve leave room for rounding.
    for (int i = 0; i < 12; ++i) meter.Update(0.0f);
    EXPECT_FALSE(meter.IsFrozen());
    EXPECT_EQ(Count("matrixChanged"), 0);
    EXPECT_EQ(Count("sound"), 0);
}

// The display value goes from 0.2 to 1.0 with the filled share. One frame adds 2 * 0.1 = 0.2 of a
// maximum of 2, a share of 0.1, which gives 0.28.
TEST_F(Meter, TheDisplayValueBlendsTheTimeScalesAndThePendingFrostTakesAFraction) {
    tuning->Freezing.FreezingRate = 2.0f;
    tuning->Freezing.MaxFrozenAmount = 2.0f;
    InitMeter();
    EXPECT_FLOAT_EQ(meter.GetDisplayValue(), 0.2f);
    meter.Update(0.5f); // value 0.2 of 2
    EXPECT_FLOAT_EQ(meter.GetDisplayValue(), 0.2f + 0.8f * 0.1f);
    // The fraction is of the maximum and counts frost already taken in: 0.75 * 2 = 1.5, less the
    // frozen amount of 0.5, leaves 1.0 pending.
    meter.SetPendingToFraction(0.75f);
    EXPECT_FLOAT_EQ(meter.pendingFrost, 1.5f - 0.5f);
    meter.value = 2.0f;
    EXPECT_FLOAT_EQ(meter.GetDisplayValue(), 1.0f) << "frozen without a shatter system";
    AddShatterSystem();
    InitMeter();
    meter.value = 2.0f;
    EXPECT_EQ(meter.GetDisplayValue(), 0.0f) << "frozen, and it can shatter";
}

} // namespace
} // namespace freezetest
