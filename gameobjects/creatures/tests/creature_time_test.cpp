// Creature time scales and the hit pause, the freeze states' choice and queries, attribute values
// and debug names.
#include "gameobjects/creatures/go_creature_time.h"

#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameplay/quests/tests/record_arena.h"
#include "platform/time/frame_clock.h"

#include <cstring>

namespace {

using namespace gotest;

// Routes the creature seams to plain fields of the running test, so a test sets up a speed window,
// an animation system or an unfreezable move by assigning members. The installed lambdas capture
// nothing and reach the test through Current(), which SetUp fills before it installs them.
// Soldiers are built in memory the fixture owns, so each test ends their life itself with an
// in-place destroy. With the defaults there is no speed window, no animation object and no move
// that forbids freezing.
class CreatureTimeTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        Current() = this;
        // Starts from the hooks already installed, so the ones not replaced below keep working as
        // the base fixture left them.
        goCreatureSeamHooks hooks = goCreatureSeams_Installed();
        hooks.speedWindow = [](goCreature*, CreatureSpeedWindow* out) {
            if (!Current()->hasWindow) return false;
            *out = Current()->window;
            return true;
        };
        hooks.animObjects = [](goCreature*, goGameObject** out, int32_t capacity) {
            // Writes no more than the caller's array holds and returns the number written, not the
            // number available.
            const int32_t n = std::min<int32_t>(capacity, int32_t(Current()->animObjects.size()));
            for (int32_t i = 0; i < n; ++i) out[i] = Current()->animObjects[i];
            return n;
        };
        hooks.notFreezable = [](goSoldier*) { return Current()->moveNotFreezable; };
        goCreatureSeams_Install(&hooks);
        // All time groups step by one sixtieth of a second, the frame length that the arithmetic
        // in the tests counts in. A test that must tell groups apart overwrites single entries
        // afterwards.
        for (float& step : TimeGroupSteps) step = 1.0f / 60.0f;
    }
    void TearDown() override {
        // The freeze host and the attribute catalogue are global, so both are reset after each
        // test, including tests that left them alone. Otherwise a later test would run with hooks
        // that reach for a fixture already gone.
        FreezeMeter_Host() = FreezeMeterHost{};
        CreatureAttributes_InstallCatalogue(nullptr);
        Current() = nullptr;
        CreatureWorld::TearDown();
    }
    // Returns a reference to the static pointer, so the same function serves to set, read and
    // clear it.
    static CreatureTimeTest*& Current() {
        static CreatureTimeTest* current = nullptr;
        return current;
    }

    // Builds the soldier by placement new in a block of raw bytes. Releasing the block runs no
    // destructor, which is why each test calls goBody_Destroy with kGoDestroyInPlace: that ends
    // the object and leaves the memory to blocks_.
    goSoldier* Soldier(const char* name) {
        blocks_.push_back(std::make_unique<Block>());
        return new (blocks_.back()->bytes) goSoldier(Make(name), nullptr);
    }
    struct Block {
        alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
    };
    // Holds the blocks by pointer, so a soldier keeps its address when a second one makes the
    // vector grow.
    std::vector<std::unique_ptr<Block>> blocks_;

    bool hasWindow = false;
    CreatureSpeedWindow window{};
    std::vector<goGameObject*> animObjects;
    bool moveNotFreezable = false;
};

TEST_F(CreatureTimeTest, AFactorIsPushedIntoEveryObjectOfTheAnimationSystem) {
    goSoldier* s = Soldier("Guard");
    // The soldier's own object is in the list too, because the push reaches just what the
    // animation system reports.
    animObjects = {s->gameObject, Make("Sword"), Make("Shield")};
    EXPECT_EQ(s->GetSlowestTimeScale(), 1.0f);
    s->SetTimeScale(kCreatureHitPauseFactor, 0.5f, 1.0f);
    EXPECT_EQ(s->GetSlowestTimeScale(), 0.5f);
    for (goGameObject* object : animObjects) EXPECT_EQ(object->timeScale, 0.5f);
    // The factors multiply although the query speaks of the slowest: 0.5 in the hit pause slot
    // times 0.5 in slot 1 gives 0.25, where a minimum would stay at 0.5.
    s->SetTimeScale(1, 0.5f, 1.0f);
    EXPECT_EQ(s->GetSlowestTimeScale(), 0.25f);
    // What the objects receive is the product of the factors, not the factor set last.
    EXPECT_EQ(animObjects[2]->timeScale, 0.25f);
    s->SetTimeScale(7, 0.0f, 0.0f); // outside the seven: ignored
    EXPECT_EQ(s->GetSlowestTimeScale(), 0.25f);
    goBody_Destroy(s, kGoDestroyInPlace);
}

TEST_F(CreatureTimeTest, ASpeedOverrideMoveReleasesAFactorOnceAndSpeedZeroNever) {
    goSoldier* s = Soldier("Guard");
    hasWindow = true;
    // The factor set below has its window value at 0.5, strictly between the limits 0.2 and 0.8,
    // so it is open to release.
    window = {0.2f, 0.8f, 1.0f, 1.0f};
    s->timeScaleFactors[2] = 0.5f;
    s->timeScaleWindows[2] = 0.5f;
    EXPECT_EQ(s->GetMoveSpeedScale(0.0f), 0.5f) << "speed 0 releases nothing";
    EXPECT_EQ(s->timeScaleFactors[2], 0.5f);
    // t = 0.3 s is past one frame: the factor counts whole for this answer, then is gone.
    EXPECT_EQ(s->GetMoveSpeedScale(1.0f), 0.5f);
    EXPECT_EQ(s->timeScaleFactors[2], 1.0f);
    EXPECT_EQ(s->timeScaleWindows[2], 1.0f);
    // The call before used the factor up, so the same question now finds nothing but ones.
    EXPECT_EQ(s->GetMoveSpeedScale(1.0f), 1.0f);

    // A short run-in (t under one frame) blends the factor towards 1 for this answer.
    s->timeScaleFactors[4] = 0.0f;
    // The window value lies a quarter of a frame past the start of 0.2. The factor 0 counts for
    // that quarter and 1 for the rest: 0.25 * 0 + 0.75 * 1 = 0.75.
    s->timeScaleWindows[4] = 0.2f + 0.25f / 60.0f;
    EXPECT_NEAR(s->GetMoveSpeedScale(1.0f), 0.75f, 1e-4f);
    // Windows on the edges and a denominator of 0 or less release nothing.
    s->timeScaleFactors[5] = 0.5f;
    // Exactly on the upper limit, so this shows that the limits themselves are excluded.
    s->timeScaleWindows[5] = 0.8f;
    // The answer is factor 5 alone, which also shows that the blended factor 4 was released by the
    // call before.
    EXPECT_EQ(s->GetMoveSpeedScale(1.0f), 0.5f);
    // Moves the value back inside the window, so the denominator is the one thing left that can
    // prevent the release.
    s->timeScaleWindows[5] = 0.5f;
    window.denominator = 0.0f;
    EXPECT_EQ(s->GetMoveSpeedScale(1.0f), 0.5f);
    EXPECT_EQ(s->timeScaleFactors[5], 0.5f);
    goBody_Destroy(s, kGoDestroyInPlace);
}

// Builds the chain Top, Middle, Rider and turns on one flag at a time. Each flag decides how far
// up the walk goes, whose scales are multiplied in and which object's time group supplies the
// step.
TEST_F(CreatureTimeTest, TheScaledDeltaTimeInheritsUpToAnOwnTimeParent) {
    // Groups 0, 1 and 2 now have different steps, so each result shows which group it was taken
    // from.
    TimeGroupSteps[1] = 0.5f;
    TimeGroupSteps[2] = 0.25f;
    goGameObject* top = Make("Top");
    goGameObject* middle = Make("Middle");
    goSoldier* s = Soldier("Rider");
    // The links are written straight into the transform nodes, from child to parent only, which is
    // all the upward walk needs.
    middle->transform.node.parent = top;
    s->gameObject->transform.node.parent = middle;
    top->timeScale = 3.0f;
    top->timeGroup = 2;
    middle->timeScale = 0.5f;
    middle->timeGroup = 1;
    s->gameObject->timeGroup = 0;
    // Clears both flags on all three objects, so the first check starts with nobody inheriting,
    // whatever flags Make gives.
    for (goGameObject* object : {top, middle, s->gameObject})
        object->flags &= ~(kGoFlagScaledTime | kGoFlagOwnTime);
    // The creature's own factor of 2 takes part in every result below, wherever the walk ends.
    s->timeScaleFactors[0] = 2.0f;

    EXPECT_FLOAT_EQ(s->GetScaledDeltaTime(), 2.0f / 60.0f) << "not inheriting: its own group";
    s->gameObject->flags |= kGoFlagScaledTime;
    // The walk reaches the middle object and stops there: own factor 2, the middle's scale 0.5 and
    // the step 0.5 of its group 1 give 0.5.
    EXPECT_FLOAT_EQ(s->GetScaledDeltaTime(), 2.0f * 0.5f * 0.5f) << "the parent does not inherit";
    middle->flags |= kGoFlagScaledTime;
    // Now the top is reached, and the step comes from its group 2 while the middle still adds its
    // scale: 2 * 0.5 * 3 * 0.25 = 0.75.
    EXPECT_FLOAT_EQ(s->GetScaledDeltaTime(), 2.0f * 0.5f * 3.0f * 0.25f);
    // The middle still has its inheriting flag, so this shows that the own-time flag wins when
    // both are set.
    middle->flags |= kGoFlagOwnTime;
    EXPECT_FLOAT_EQ(s->GetScaledDeltaTime(), 2.0f * 0.5f * 0.5f) << "the stop bit ends the walk";
    ms::MoveSystem system(s);
    // With a scaled step of 0.5 and a drain of 1 per second, one update takes the meter from 1 to
    // 0.5. The unscaled step of the rider's group would have left it near 0.98.
    system.stunMeter.value = 1.0f;
    system.stunMeter.Update();
    EXPECT_FLOAT_EQ(system.stunMeter.value, 0.5f) << "the stun meter drains by the scaled time";
    // Takes the hand-written links out again before the body is destroyed, so that destruction
    // meets objects without parents.
    s->gameObject->transform.node.parent = nullptr;
    middle->transform.node.parent = nullptr;
    goBody_Destroy(s, kGoDestroyInPlace);
}

TEST_F(CreatureTimeTest, AHitPauseWaitsTwoFramesAndASecondStartStopsTheCreature) {
    goSoldier* s = Soldier("Guard");
    const float dt = 1.0f / 60.0f;
    // The half frame keeps the countdown away from 0 at each check, so rounding cannot decide
    // whether the pause has ended.
    s->StartHitPause(2.5f * dt, false);
    EXPECT_EQ(s->hitPause.scale, kHitPauseScale);
    EXPECT_EQ(s->hitPause.frameDelay, 2);
    s->UpdateHitPause();
    s->UpdateHitPause();
    EXPECT_FLOAT_EQ(s->hitPause.remaining, 2.5f * dt) << "two frames of delay";
    // The slow factor is already in force while the delay runs; the delay holds back just the
    // countdown.
    EXPECT_EQ(s->timeScaleFactors[kCreatureHitPauseFactor], kHitPauseScale);
    s->UpdateHitPause();
    EXPECT_FLOAT_EQ(s->hitPause.remaining, 1.5f * dt);

    // The pause is still active, so the 10 seconds are dropped and the call changes the scale to 0
    // instead.
    s->StartHitPause(10.0f, false);
    EXPECT_EQ(s->hitPause.scale, 0.0f);
    EXPECT_FLOAT_EQ(s->hitPause.remaining, 1.5f * dt) << "not lengthened";
    // The start itself puts the factor back to 1. The new scale of 0 reaches the slot with the
    // next update.
    EXPECT_EQ(s->timeScaleFactors[kCreatureHitPauseFactor], 1.0f);
    s->UpdateHitPause();
    EXPECT_EQ(s->timeScaleFactors[kCreatureHitPauseFactor], 0.0f) << "a full stop";
    // The time left goes from 1.5 frames to 0.5 and then below 0. It falls at full speed although
    // the factor is 0, so the pause does not run on the time it slows; if it did, a full stop
    // could not end.
    s->UpdateHitPause();
    EXPECT_EQ(s->hitPause.active, 0) << "ran out";
    EXPECT_EQ(s->hitPause.scale, 1.0f);
    EXPECT_EQ(s->timeScaleFactors[kCreatureHitPauseFactor], 1.0f);

    // Holding the first frame spends one frame without touching the factor.
    s->StartHitPause(dt, true);
    s->UpdateHitPause();
    EXPECT_EQ(s->timeScaleFactors[kCreatureHitPauseFactor], 1.0f);
    // The first update spends the hold and clears it, so the following one goes on as for a normal
    // start.
    EXPECT_EQ(s->hitPause.holdFirstFrame, 0);
    goBody_Destroy(s, kGoDestroyInPlace);
}

// The freeze states over tuning records that lie in a package-like block.
class FreezeStatesTest : public CreatureTimeTest {
protected:
    // Runs the base set-up first, because Soldier() needs the creature world. The host hooks write
    // their calls into a list of strings, so a test can compare what was called, with which number
    // and in which order.
    void SetUp() override {
        CreatureTimeTest::SetUp();
        Freeze() = this;
        FreezeMeterHost host;
        // The definitions and rates all lie in the one arena, so the same view answers for
        // whichever record is asked about.
        host.viewOf = [](const void*) { return Freeze()->arena.View(); };
        // A fixed step of 0.1 s, independent of the time groups, so slowing the creature does not
        // change how the meters advance.
        host.timeStep = [](goSoldier*) { return 0.1f; };
        host.setHealth = [](goSoldier*, float health) {
            // The health is cut to a whole number, so only whole values can be told apart in the
            // list.
            Freeze()->calls.push_back("health " + std::to_string(int(health)));
        };
        host.addStatistic = [](int32_t counter) {
            Freeze()->calls.push_back("stat " + std::to_string(counter));
        };
        host.postObjectEvent = [](goSoldier*, int32_t event) {
            Freeze()->calls.push_back("event " + std::to_string(event));
        };
        FreezeMeter_Host() = host;
        // The loop variable is a reference to the pointer, so the assignment fills the array
        // itself. All three states get equal numbers: an amount of 10 fills a state and 5 damage
        // breaks it.
        for (auto*& d : definitions) {
            d = arena.New<dc::tCreatureFX_tFreezable>();
            d->Freezing.MaxFrozenAmount = 10.0f;
            d->Freezing.FreezingRate = 100.0f;
            d->Freezing.FrozenTime = 100.0f;
            d->Freezing.FrozenHitPoints = 5.0f;
        }
        // Each tuning gets a different third value, 0.2 for the first, 0.3 for the next and so on,
        // so a time scale tells which tuning it came from. For a creature that is no player, ice
        // reads tuning 2 and starts at 0.4.
        rates = arena.New<dc::tGlobal_tFreezeSpeeds>(kFreezeTuningCount);
        for (int32_t i = 0; i < kFreezeTuningCount; ++i)
            rates[i] = {1.0f, 1.0f, 0.2f + 0.1f * float(i), 1.0f};
        soldier = Soldier("Troll");
    }
    void TearDown() override {
        // The soldier goes first, while the host hooks and Freeze() still work, since the base
        // class takes both the hooks and the world down.
        goBody_Destroy(soldier, kGoDestroyInPlace);
        Freeze() = nullptr;
        CreatureTimeTest::TearDown();
    }
    static FreezeStatesTest*& Freeze() {
        static FreezeStatesTest* current = nullptr;
        return current;
    }
    // Sets all states up afresh from the definitions, which also drops the driving state. Changes
    // to a definition therefore come before this call and changes to a state, such as Fill, after
    // it.
    void Init(bool player = false) {
        FreezeStates_Init(&soldier->freeze, soldier, definitions, rates, kFreezeTuningCount, player, nullptr);
    }
    /// A state made saturated and full, holding when its definition can shatter.
    void Fill(int32_t state) {
        FreezeMeter& m = soldier->freeze.states[state];
        // Both amounts go to the maximum that Init took from the definition; before Init there
        // would be no such maximum to copy.
        m.frozenAmount = m.value = m.maximum;
        m.timer = 100.0f; // frozen for a while
        soldier->freeze.activeFreeze = &m;
    }
    // Adds shatter data to the definition, not to the running state, so the tests call Init again
    // before they rely on it.
    void Shatters(int32_t state) {
        definitions[state]->ShatterSystem = arena.New<dc::tCreatureFX_tShatterSystem>();
    }

    questtest::RecordArena arena;
    dc::tCreatureFX_tFreezable* definitions[kFreezeStateCount] = {};
    dc::tGlobal_tFreezeSpeeds* rates = nullptr;
    goSoldier* soldier = nullptr;
    // The host calls in the order they came, each as a word and a number.
    std::vector<std::string> calls;
};

TEST_F(FreezeStatesTest, TheSetUpTableForAPlayerAndAnotherCreature) {
    // The second round sets up the same states again without clearing them in between, so it also
    // checks that a set-up leaves nothing of the one before.
    for (bool player : {false, true}) {
        Init(player);
        const FreezeStates& b = soldier->freeze;
        EXPECT_EQ(b.freezeOwner, soldier);
        EXPECT_EQ(b.mode, 2);
        EXPECT_EQ(b.activeFreeze, nullptr);
        // Only the tuning of the first two rows depends on the player: 0 or 1, then 2 or 3. The
        // third row uses 4 for both and has no shatter event of its own, hence the 0.
        const struct {
            int32_t tuning, reaction;
            int16_t stat1, stat2, event;
        } want[] = {{player ? 1 : 0, 47, 10035, 10036, 10037},
                    {player ? 3 : 2, 48, 10040, 10041, 10042},
                    {4, 45, 10038, 10039, 0}};
        for (int32_t i = 0; i < kFreezeStateCount; ++i) {
            SCOPED_TRACE(i);
            // The order list starts out in the order of the array.
            EXPECT_EQ(b.order[i], &b.states[i]);
            EXPECT_EQ(b.states[i].tuning, definitions[i]);
            EXPECT_EQ(b.states[i].rateSource, &rates[want[i].tuning]);
            EXPECT_EQ(b.states[i].freezeMoveId, want[i].reaction);
            EXPECT_EQ(b.states[i].frozenEvent, want[i].stat1);
            EXPECT_EQ(b.states[i].breakOutEvent, want[i].stat2);
            EXPECT_EQ(b.states[i].shatterEvent, want[i].event);
        }
    }
}

TEST_F(FreezeStatesTest, TheLargestPendingAmountDrivesAndAHoldingStateKeepsDriving) {
    struct Case {
        float pending[3];
        int32_t winner; // -1: none
    } cases[] = {
        {{0.0f, 2.0f, 2.0f}, kFreezeIce}, // a tie stays with the earlier state
        {{1.0f, 1.0f, 0.0f}, kFreezeStone},
        {{0.0f, 0.0f, 3.0f}, kFreezeLifeCycle},
        {{-4.0f, 0.0f, 0.0f}, -1}, // the first needs a positive amount
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.winner);
        // A fresh set-up for each case; without it the winner of the case before would still be
        // driving.
        Init();
        // The bit is set by hand to show that an update clears it, even in the case where no state
        // wins.
        soldier->stateWord = kCreatureStateFrostHit;
        for (int32_t i = 0; i < 3; ++i) soldier->freeze.states[i].pendingFrost = c.pending[i];
        FreezeStates_Update(&soldier->freeze);
        EXPECT_EQ(soldier->stateWord & kCreatureStateFrostHit, 0u);
        // The losers' amounts are used up as well, so a small hit does not add up over several
        // frames behind a larger one.
        for (const FreezeMeter& m : soldier->freeze.states) EXPECT_EQ(m.pendingFrost, 0.0f);
        if (c.winner < 0) {
            EXPECT_EQ(soldier->freeze.activeFreeze, nullptr);
            continue;
        }
        const FreezeMeter& w = soldier->freeze.states[c.winner];
        EXPECT_EQ(soldier->freeze.activeFreeze, &w);
        EXPECT_EQ(w.frozenAmount, c.pending[c.winner]) << "advanced by the winning amount";
    }

    // A larger amount moves the drive and resets the loser.
    Init();
    // Stone drives alone first with 1, so that there is a frozen amount to lose when ice arrives
    // with 3.
    soldier->freeze.states[kFreezeStone].pendingFrost = 1.0f;
    FreezeStates_Update(&soldier->freeze);
    soldier->freeze.states[kFreezeIce].pendingFrost = 3.0f;
    FreezeStates_Update(&soldier->freeze);
    EXPECT_EQ(soldier->freeze.activeFreeze, &soldier->freeze.states[kFreezeIce]);
    EXPECT_EQ(soldier->freeze.states[kFreezeStone].frozenAmount, 0.0f);

    // Saturated and holding: the others' amounts are dropped.
    Shatters(kFreezeStone);
    // Sets the states up again now that stone can shatter; without shatter data a full state does
    // not hold.
    Init();
    Fill(kFreezeStone);
    // Stone has nothing pending here, so by amount alone ice would win with its 9. Only the hold
    // keeps it out.
    soldier->freeze.states[kFreezeIce].pendingFrost = 9.0f;
    soldier->freeze.states[kFreezeLifeCycle].pendingFrost = 9.0f;
    FreezeStates_Update(&soldier->freeze);
    EXPECT_EQ(soldier->freeze.activeFreeze, &soldier->freeze.states[kFreezeStone]);
    EXPECT_EQ(soldier->freeze.states[kFreezeIce].pendingFrost, 0.0f);
    EXPECT_EQ(soldier->freeze.states[kFreezeIce].frozenAmount, 0.0f);
    EXPECT_TRUE(FreezeStates_ActiveHolds(&soldier->freeze));
    EXPECT_EQ(FreezeStates_FindHolding(&soldier->freeze), &soldier->freeze.states[kFreezeStone]);
}

TEST_F(FreezeStatesTest, QueriesAndTheTimeScale) {
    Init();
    FreezeStates& b = soldier->freeze;
    EXPECT_EQ(FreezeStates_TimeScale(&b), 1.0f);
    EXPECT_FALSE(FreezeStates_AnyActive(&b));
    EXPECT_FALSE(FreezeStates_BreaksHold(&b, 100.0f)) << "nothing holds";

    // Half way up the ice curve (rates 0.4 .. 1.0).
    b.states[kFreezeIce].value = 5.0f;
    b.activeFreeze = &b.states[kFreezeIce];
    EXPECT_TRUE(FreezeStates_AnyActive(&b));
    EXPECT_FALSE(FreezeStates_AnyFull(&b));
    // Half of the capacity of 10 is reached, so the scale lies half way between the ends: 0.4 +
    // (1.0 - 0.4) * 5 / 10 = 0.7.
    EXPECT_FLOAT_EQ(FreezeStates_TimeScale(&b), 0.7f);
    soldier->timeScaleFactors[0] = 0.5f;
    // The freeze scale is one more factor of the product: 0.5 * 0.7 = 0.35.
    EXPECT_FLOAT_EQ(soldier->GetSlowestTimeScale(), 0.35f);
    // A share of a maximum of 0 cannot be computed, so the curve is read at its start.
    b.states[kFreezeIce].maximum = 0.0f;
    EXPECT_FLOAT_EQ(FreezeStates_TimeScale(&b), 0.4f) << "a capacity of 0: the start scale";

    // Full: no hold without shatter data; with it the rate is 0 and the hold breaks at its health.
    Fill(kFreezeIce);
    EXPECT_TRUE(FreezeStates_AnyFull(&b));
    EXPECT_FALSE(FreezeStates_ActiveHolds(&b));
    Shatters(kFreezeIce);
    Init();
    Fill(kFreezeIce);
    EXPECT_EQ(FreezeStates_TimeScale(&b), 0.0f);
    // The factor of 0.5 from above is still set, but a held state contributes 0 and stops the
    // creature whatever the others say.
    EXPECT_EQ(soldier->GetSlowestTimeScale(), 0.0f);
    EXPECT_FALSE(FreezeStates_BreaksHold(&b, 4.9f));
    // The limit is the definition's 5 hit points and counts as reached at equality.
    EXPECT_TRUE(FreezeStates_BreaksHold(&b, 5.0f));

    EXPECT_TRUE(Creature_IsFreezable(soldier, 0));
    EXPECT_FALSE(Creature_IsFreezable(soldier, kCreatureDataNotFreezable));
    // The data flag is off in the next check, so the running move alone is enough to refuse the
    // freeze.
    moveNotFreezable = true;
    EXPECT_FALSE(Creature_IsFreezable(soldier, 0));
}

TEST_F(FreezeStatesTest, DamageEqualToTheFreezeHealthBreaksAHeldCreature) {
    struct Case {
        int32_t state;
        std::vector<std::string> calls;
    } cases[] = {
        {kFreezeStone, {"health 0", "event 10037", "stat 23"}},
        {kFreezeIce, {"health 0", "event 10042", "stat 22"}},
        {kFreezeLifeCycle, {"health 0", "event 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Shatters(c.state);
        // Also restores the 5 hit points from the definition, so each case starts with a whole
        // shell.
        Init();
        Fill(c.state);
        calls.clear();
        FreezeMeter& m = soldier->freeze.states[c.state];
        // The hit of 5 below would be enough to break the hold, so the empty call list shows that
        // it was ignored entirely and not just reduced.
        m.ignoreDamageTime = 0.5f;
        FreezeStates_DamageHeld(&soldier->freeze, 5.0f);
        EXPECT_TRUE(calls.empty()) << "the hold timer still runs";
        m.ignoreDamageTime = 0.0f;
        FreezeStates_DamageHeld(&soldier->freeze, 2.0f);
        // 5 - 2 leaves 3: damage adds up over several hits, and the next hit of exactly 3 brings
        // it to 0 and breaks the hold.
        EXPECT_EQ(m.frozenHitPoints, 3.0f);
        FreezeStates_DamageHeld(&soldier->freeze, 3.0f);
        EXPECT_EQ(m.frozenHitPoints, 0.0f);
        // Comparing the whole list checks the order, health then event then statistic, and also
        // that the life cycle state counts no statistic.
        EXPECT_EQ(calls, c.calls);
    }
}

// A catalogue of five used entries (hashes 100..104).
int32_t FiveUsed() {
    return 5;
}
int32_t FindOfFive(uint64_t hash) {
    // Hash 102 gives index 2; everything outside the range gives -1, the sign for an unknown name.
    return hash >= 100 && hash < 105 ? int32_t(hash - 100) : -1;
}

TEST_F(CreatureTimeTest, AttributesAreReadByNameHashAndResetWithinTheUsedEntries) {
    // The catalogue gives the number of used entries, the lookup by hash and a rebuild step. The
    // rebuild adds 7 to attribute 0, which shows below that it runs after the clearing.
    const CreatureAttributeCatalogue catalogue{&FiveUsed, &FindOfFive,
                                               [](goSoldier* s) { CreatureAttributes_AddBase(s, 0, 7.0f); }};
    CreatureAttributes_InstallCatalogue(&catalogue);
    goSoldier* s = Soldier("Guard");
    // Puts 1 everywhere, so an entry that was cleared can be told from one that was not touched.
    for (int32_t i = 0; i < kCreatureAttributeCount; ++i) s->attributeBase[i] = s->attributeBonus[i] = 1.0f;

    CreatureAttributes_Reset(s);
    EXPECT_EQ(s->attributeBase[0], 7.0f) << "rebuilt after the reset";
    EXPECT_EQ(s->attributeBase[4], 0.0f);
    EXPECT_EQ(s->attributeBonus[4], 0.0f);
    EXPECT_EQ(s->attributeBase[5], 1.0f) << "past the used entries";
    EXPECT_EQ(CreatureAttributes_AddBonus(s, 2, 0.5f), 2);
    EXPECT_EQ(CreatureAttributes_AddBase(s, 2, 2.0f), 2);
    EXPECT_EQ(CreatureAttributes_GetBonus(s, 2), 0.5f);
    // Base and bonus are added: hash 102 is index 2, cleared by the reset, then 2.0 + 0.5 = 2.5.
    EXPECT_EQ(CreatureAttributes_GetByHash(s, 102), 2.5f);
    // An unknown hash reads as 1, not 0, so a caller that multiplies by the attribute is left
    // unchanged.
    EXPECT_EQ(CreatureAttributes_GetByHash(s, 0), 1.0f);
    EXPECT_EQ(CreatureAttributes_GetByHash(s, 999), 1.0f);
    CreatureAttributes_ClearBonus(s);
    EXPECT_EQ(CreatureAttributes_GetByHash(s, 102), 2.0f);
    // Clearing the bonuses covers the whole array, unlike the reset, which stops after the used
    // entries.
    EXPECT_EQ(s->attributeBonus[kCreatureAttributeCount - 1], 0.0f);
    goBody_Destroy(s, kGoDestroyInPlace);
}

TEST(CreatureDebugNameTest, PlayerOrNameWithTheMaskedId) {
    char name[kCreatureDebugNameSize];
    FormatDebugName(name, "Wolf", 12, false);
    EXPECT_STREQ(name, "Wolf (12)");
    // The five highest bits are masked off: 0xF800000C becomes 0xC, which is 12.
    FormatDebugName(name, "Wolf", 0xF800000Cu, false);
    EXPECT_STREQ(name, "Wolf (12)");
    FormatDebugName(name, "Wolf", 12, true);
    EXPECT_STREQ(name, "Player");
    const std::string longName(80, 'x');
    FormatDebugName(name, longName.c_str(), 1, false);
    // The name is cut to the buffer and still ends with a zero, so the id in brackets is lost for
    // long names.
    EXPECT_EQ(std::strlen(name), kCreatureDebugNameSize - 1);
}

} // namespace
