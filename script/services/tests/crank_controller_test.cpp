// The crank: percents and clicks, stops with the snap and the one-turn wrap, the return to the
// minimum, instant motion, the short way round, notch events, the lock sound, the rumble, a
// paused clock, and an interactive object's crank pushed to its end.
#include "script/services/crank_controller.h"

#include "core/reflection/half_float.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_zad_io.h"
#include "gameobjects/kinds/tests/breakable_test_support.h"
#include "platform/time/frame_clock.h"
#include "render/fx/blend/fx_blend.h"
#include "render/fx/kinds/fx_rumble.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace {

// One frame at 60 Hz. An acceleration of 4 adds 4/60, about 0.067, to the velocity in each such
// step.
constexpr float kStep = 1.0f / 60.0f;

// The hooks are plain function pointers that can't capture anything, so what they see goes into
// this one shared record. SetUp replaces it, which keeps one test's sounds and rumbles out of the
// next.
struct Recorded {
    std::vector<std::string> sounds;
    int rumbles = 0;
    bool looping = false;
    float progress = -1.0f; // the players' progress; below 0: no players
    std::vector<float> rates;
    static Recorded& Get() {
        static Recorded r;
        return r;
    }
};

// Hooks that record or answer from Recorded. The expectations inside startRumble are checked in
// every test where a crank rumbles through these hooks, not only in the rumble test.
CrankHooks RecordingHooks() {
    CrankHooks h{};
    h.postSound = [](goClient*, uint64_t hash) {
        Recorded::Get().sounds.push_back("post " + std::to_string(hash));
    };
    h.processPending = [](goClient*) {};
    // No sound ever counts as playing, so what is posted doesn't depend on how long an earlier
    // sound lasts.
    h.isPlaying = [](goClient*, uint64_t) { return false; };
    h.setSpeed = [](goClient*, float) {};
    h.startRumble = [](const dc::tForceFeedback*, float weight, int32_t mode, const char* label) {
        EXPECT_EQ(weight, 1.0f);
        EXPECT_EQ(mode, 7);
        EXPECT_STREQ(label, "Crank Haptic");
        ++Recorded::Get().rumbles;
    };
    h.animationLooping = [](goGameObject*) { return Recorded::Get().looping; };
    h.animationProgress = [](goGameObject*, float* progress) {
        // Returning false stands for an object without players, and the crank then has to
        // integrate its own velocity.
        if (Recorded::Get().progress < 0.0f) return false;
        *progress = Recorded::Get().progress;
        return true;
    };
    h.animationRate = [](goGameObject*, float rate) { Recorded::Get().rates.push_back(rate); };
    return h;
}

class CrankTest : public gotest::ObjectWorld {
protected:
    void SetUp() override {
        ObjectWorld::SetUp();
        FrameClock_Reset();
        FrameClock_Init();
        Pools({"goSoldier"}, 8);
        // Cleared before the hooks go in, so nothing recorded earlier can reach this test's
        // expectations.
        Recorded::Get() = Recorded{};
        const CrankHooks hooks = RecordingHooks();
        CrankController_InstallHooks(&hooks);
        p = dc::tCrankParameters{};
        // The first number is the acceleration and the second the top speed: from rest, 4 and 1
        // reach full speed in a quarter of a second.
        p.CrankSetWind = {4.0f, 1.0f};
        p.CrankSetUnwind = {4.0f, 1.0f};
        p.CrankSetEvent = {4.0f, 1.0f};
        p.CrankBrake = 8.0f;
        p.CrankRangeStart = 0.0f;
        p.CrankRangeEnd = 100.0f;
        // Two different ids, so the recorded post shows which of the two lock sounds was chosen.
        p.CrankLockSound = 11;
        p.CoreCrankLockSound = 22;
        // The crank's axis is -z, the same direction as the input that Pusher gives, so its push
        // is accepted.
        p.PushVector.Z.bits = HalfFromFloat(-1.0f);
        axis = CrankAxis{};
        axis.flags = 0;
        axis.active = 1;
        axis.parameters = &p;
    }
    void TearDown() override {
        CrankController_InstallHooks(nullptr);
        ObjectWorld::TearDown();
    }
    // The list is handed only a pointer and a count, so the fixture keeps the values for as long
    // as the parameters are in use.
    void Stops(std::vector<float> values) {
        stops_ = std::move(values);
        p.CrankStopList.Set(stops_.data(), uint32_t(stops_.size()));
    }
    void Notches(std::vector<int8_t> values) {
        notches_ = std::move(values);
        p.CrankProgressNotifications.Set(notches_.data(), uint32_t(notches_.size()));
    }
    // Steps the controller directly with a given time step, so these tests don't depend on how far
    // the frame clock has moved.
    void Run(int frames, float step = kStep) {
        for (int i = 0; i < frames; ++i) CrankController::Step(&axis, step, step);
    }
    /// A creature facing -z that pushes along the crank's axis.
    goSoldier* Pusher() {
        goSoldier* hero = MakeSoldier("HERO");
        axis.driver = hero;
        axis.input = Vec4_Set(0, 0, -1, 0);
        return hero;
    }
    // Each progress event is recorded as text that ends in the reported percent.
    std::vector<std::string> Events() { return doubles_().Taken("level event 10072"); }

    dc::tCrankParameters p{};
    CrankAxis axis{};
    std::vector<float> stops_;
    std::vector<int8_t> notches_;
};

TEST(CrankConversions, PercentsAndClicksClampBeforeTheCast) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float progress;
        int32_t percent;
    };
    // The percent is cut off, not rounded: 0.995 gives 99, and only a full 1.0 gives 100. Values
    // outside 0 to 1 are held to the ends, and NaN counts as 0.
    for (const Case& c : {Case{0.0f, 0}, Case{0.004f, 0}, Case{0.5f, 50}, Case{0.995f, 99},
                          Case{0.99999f, 99}, Case{1.0f, 100}, Case{-3.0f, 0}, Case{7.0f, 100}, Case{nan, 0}})
        EXPECT_EQ(CrankController::PercentOf(c.progress), c.percent) << c.progress;
    // 4 clicks times 0.3 is 1.2, which is cut to click 1. The huge value and the NaN would be
    // undefined in a cast to int, so they show that the clamp comes first; a negative count gives
    // 0.
    EXPECT_EQ(CrankController::ClickIndex(4, 0.3f), 1);
    EXPECT_EQ(CrankController::ClickIndex(4, 1.0f), 4);
    EXPECT_EQ(CrankController::ClickIndex(4, 1e30f), 4);
    EXPECT_EQ(CrankController::ClickIndex(4, nan), 0);
    EXPECT_EQ(CrankController::ClickIndex(-2, 0.7f), 0);
}

TEST_F(CrankTest, StopsSnapWithinTheWindowAndOneTurnOn) {
    p.CrankStopWindow = 0.05f;
    Stops({0.0f, 0.5f});
    struct Case {
        float progress;
        float stop;
    };
    // 0.03 and 0.52 lie within 0.05 of a stop and snap to it, while 0.3 is 0.2 from the nearest,
    // so the answer is -1 for no stop.
    for (const Case& c :
         {Case{0.03f, 0.0f}, Case{0.52f, 0.5f}, Case{0.95f, 1.0f} /* 0 + 1 - w */, Case{0.3f, -1.0f}}) {
        axis.value = c.progress;
        EXPECT_FLOAT_EQ(CrankController::FindStop(&axis), c.stop) << c.progress;
    }
    p.CrankStopList.Set(nullptr, 5); // a count without data reads nothing
    EXPECT_EQ(CrankController::FindStop(&axis), -1.0f);
}

TEST_F(CrankTest, NotchesFilterTheReportedPercent) {
    Notches({25, 50, 75});
    struct Case {
        int32_t last, percent, reported;
    };
    // The reported percent is the last notch passed in the direction of travel: 20 to 80 passes
    // 25, 50 and 75 and gives 75, while 80 to 20 gives 25. Between notches, as from 26 to 49, the
    // answer is -1. The ends 0 and 100 are reported although they aren't in the list.
    for (const Case& c : {Case{0, 50, 50}, Case{20, 30, 25}, Case{20, 80, 75}, Case{80, 20, 25},
                          Case{26, 49, -1}, Case{40, 0, 0}, Case{60, 100, 100}})
        EXPECT_EQ(CrankController::FilterNotch(&p, c.last, c.percent), c.reported)
            << c.last << " -> " << c.percent;
}

TEST_F(CrankTest, InitTakesAPercentAboveZeroElseTheSidesStartPoint) {
    p.CrankStartPoint = 0.25f;
    p.SecondAxisCrankStartPoint = 0.75f;
    struct Case {
        uint8_t side;
        float percent;
        float value;
    };
    // 40 percent becomes 0.4 and 250 is held to 1. Zero and -5 aren't above zero, so the start
    // point of the chosen side is used: 0.25 for the first and 0.75 for the second.
    for (const Case& c :
         {Case{0, 40.0f, 0.4f}, Case{0, 0.0f, 0.25f}, Case{1, -5.0f, 0.75f}, Case{1, 250.0f, 1.0f}}) {
        axis = CrankAxis{};
        axis.secondAxis = c.side;
        CrankController::Init(&axis, &p, true, c.percent);
        EXPECT_FLOAT_EQ(axis.value, c.value) << c.percent;
        EXPECT_FLOAT_EQ(axis.committed, c.value);
        EXPECT_EQ(axis.lastPercent, CrankController::PercentOf(c.value)) << "the start is no notch crossing";
    }
    axis = CrankAxis{};
    CrankController::Init(&axis, &p, false, 40.0f);
    EXPECT_EQ(axis.parameters, &p);
    EXPECT_EQ(axis.value, 0.0f) << "bound without applying";
}

TEST_F(CrankTest, AnUnheldCrankWithoutStopsReturnsToItsMinimumAndLocksOnce) {
    // A range start of 10 percent puts the minimum at 0.1, so the way back from 0.6 crosses the
    // notch at 50 once.
    p.CrankRangeStart = 10.0f;
    Notches({50});
    axis.value = axis.committed = 0.6f;
    axis.lastPercent = 60;
    // Two seconds are longer than the way back needs, so the single lock sound also shows that
    // resting at the minimum doesn't repeat it.
    Run(120);
    EXPECT_NEAR(axis.value, 0.1f, 1e-5f);
    EXPECT_EQ(axis.velocity, 0.0f);
    EXPECT_EQ(Events(), std::vector<std::string>{"level event 10072 0 50"});
    EXPECT_EQ(Recorded::Get().sounds, std::vector<std::string>{"post 11"})
        << "no stops: the crank's lock sound";
}

TEST_F(CrankTest, APushedCrankReachesItsLastStopReportsItsNotchesAndLocksOnce) {
    Stops({0.5f, 1.0f});
    Notches({50, 100});
    // At a top speed of 0.8 a full turn takes about 1.3 s from rest. The 150 frames last 2.5 s, so
    // the crank is also held at its end for a while and must not report a notch twice.
    p.CrankSetWind = {6.0f, 0.8f};
    Pusher();
    Run(150);
    EXPECT_EQ(axis.value, 1.0f);
    EXPECT_EQ(axis.locked, 1);
    EXPECT_EQ(Events(), (std::vector<std::string>{"level event 10072 0 50", "level event 10072 0 100"}));
    EXPECT_TRUE(Recorded::Get().sounds.empty()) << "held: no lock sound yet";
    axis.driver = nullptr; // let go at the stop
    Run(30);
    EXPECT_EQ(axis.value, 1.0f);
    EXPECT_EQ(Recorded::Get().sounds, std::vector<std::string>{"post 22"}) << "stops: the core lock sound";
}

TEST_F(CrankTest, ARefusedPushStillMovesButSetsNoDirection) {
    goSoldier* hero = Pusher();
    Mat44 turned = Mat44_Identity();
    // Facing is minus the third row, so reversing that row alone is enough to turn the creature's
    // back to the push.
    turned.r[2] = Vec4_Set(0, 0, -1, 0); // facing +z, away from the axis
    hero->gameObject->transform.SetWorldMatrix(turned);
    CrankController::Step(&axis, kStep, kStep);
    EXPECT_EQ(axis.directionRefused, 1);
    EXPECT_EQ(axis.direction[0], 0);
}

TEST_F(CrankTest, ANegativeMaximumSpeedAppliesTheTargetAtOnce) {
    Stops({0.75f});
    // The stop at 0.75 is 0.25 away from 0.5 and must lie within the window to become the target.
    p.CrankStopWindow = 0.3f;
    // Only the wind pair gets the negative speed, so the jump upward in a single step has to come
    // from it.
    p.CrankSetWind = {1.0f, -1.0f};
    axis.value = axis.committed = 0.5f;
    CrankController::Step(&axis, kStep, kStep);
    EXPECT_FLOAT_EQ(axis.value, 0.75f);
    EXPECT_EQ(axis.velocity, 0.0f);
}

TEST_F(CrankTest, ALoopingCrankTakesTheShortWayToAFarStop) {
    p.CrankFlags = kFCrank_DriveAnimation;
    GameObject_MakeTypedHandle(&axis.creature, Make("CRANK"));
    Recorded::Get().looping = true;
    axis.value = axis.committed = 0.1f;
    // Straight ahead the stop is 0.8 away, but backwards through 0 it is only 0.2, so the target
    // becomes 0.9 - 1 = -0.1. Without looping the crank can't pass 0 and the target stays 0.9.
    axis.targetStop = 0.9f;
    const CrankMotion choice = CrankController::ChooseMotion(&axis, false);
    EXPECT_TRUE(choice.chosen);
    EXPECT_FLOAT_EQ(choice.target, -0.1f);
    Recorded::Get().looping = false;
    EXPECT_FLOAT_EQ(CrankController::ChooseMotion(&axis, false).target, 0.9f);
    // The test made this handle on the axis itself, so it has to release it too.
    TypedHandle_Release(axis.creature);
}

TEST_F(CrankTest, ACrankDrivingItsAnimationFollowsThePlayersAndSetsTheirRateInHundredths) {
    p.CrankFlags = kFCrank_DriveAnimation;
    GameObject_MakeTypedHandle(&axis.creature, Make("CRANK"));
    Pusher();
    // Players at 0.4 of their clip: the crank is there, whatever its velocity says.
    Recorded::Get().progress = 0.4f;
    axis.velocity = 0.5f;
    CrankController::Step(&axis, kStep, kStep);
    EXPECT_FLOAT_EQ(axis.value, 0.4f);
    // The velocity still grows by one step of acceleration, 0.5 + 4/60 = 0.5667, though the
    // position came from the players. The rate is that velocity cut to hundredths.
    EXPECT_NEAR(axis.velocity, 0.5f + 4.0f * kStep, 1e-6f);
    EXPECT_EQ(Recorded::Get().rates, std::vector<float>{56 * 0.01f}) << "0.5667 drives at 0.56";
    // Without players the progress integrates its velocity.
    Recorded::Get().progress = -1.0f;
    const float before = axis.value, velocity = axis.velocity;
    CrankController::Step(&axis, kStep, kStep);
    // The expected value uses the velocity saved before the step, which fixes the order: the
    // position moves first, then the velocity changes.
    EXPECT_FLOAT_EQ(axis.value, before + velocity * kStep);
    // A crank that does not drive its animation leaves the players alone.
    p.CrankFlags = 0;
    Recorded::Get() = Recorded{};
    // A progress far from the crank's 0.41 or so: following the players by mistake would show at
    // once as a jump to 0.9.
    Recorded::Get().progress = 0.9f;
    CrankController::Step(&axis, kStep, kStep);
    EXPECT_LT(axis.value, 0.9f);
    EXPECT_TRUE(Recorded::Get().rates.empty());
    TypedHandle_Release(axis.creature);
}

TEST_F(CrankTest, TheRumbleRunsWhileMovingAndOnlyWhenHeldIfAttachedOnly) {
    dc::tForceFeedback slot{};
    p.ForceFeedback = &slot;
    p.CrankFlags = kFOnlyForceFeedbackWhenAttached;
    Pusher();
    Run(5);
    EXPECT_EQ(Recorded::Get().rumbles, 5);
    // The crank has left its minimum and is moving back, so the silence comes from the
    // attached-only flag and not from standing still.
    axis.driver = nullptr; // returning to the minimum, nobody holds it
    Recorded::Get().rumbles = 0;
    Run(5);
    EXPECT_EQ(Recorded::Get().rumbles, 0);
    p.CrankFlags = 0;
    // Moved away from the minimum again, so that there is motion to rumble for once the flag is
    // off.
    axis.value = axis.committed = 0.5f;
    Run(2);
    EXPECT_GT(Recorded::Get().rumbles, 0);
}

// Without a hook the rumble is a frame's contribution of the slot to the rumble blender.
TEST_F(CrankTest, AMovingCrankContributesItsRumbleSlotToTheRumbleBlender) {
    CrankHooks hooks = RecordingHooks();
    // Only this hook is taken out; the others keep recording, so the rumble is the one thing that
    // reaches the engine.
    hooks.startRumble = nullptr;
    CrankController_InstallHooks(&hooks);
    fxBlendEntryPool_Construct();
    fxBlendEntryPool_Init();
    ASSERT_TRUE(fxRumble_Create());
    fxRumbleInput slot;
    // The channel is known only once the rumble exists, so the slot is filled in after
    // fxRumble_Create.
    slot.Type = uint32_t(fxRumble_Get()->channel);
    slot.ViewMask = 1;
    slot.Priority = 3;
    p.ForceFeedback = &slot;
    Pusher();
    Run(2);
    const fxRumble* rumble = fxRumble_Get();
    ASSERT_EQ(rumble->PendingCount(), 2) << "one a frame while it moves";
    const fxBlendEntry* entry = rumble->pendingHead;
    EXPECT_STREQ(entry->name, "Crank Haptic");
    EXPECT_EQ(entry->sourceTag, kFxTag_Code);
    EXPECT_EQ(entry->requestedPriority, 3);
    EXPECT_EQ(entry->refs.record, &slot);
    axis.driver = nullptr;
    // With no driver, no velocity and the value at the minimum there is nothing left to move. The
    // count must therefore stay at the 2 from before.
    axis.velocity = 0.0f;
    axis.value = axis.committed = 0.0f;
    Run(2);
    EXPECT_EQ(rumble->PendingCount(), 2) << "at rest it asks for none";
    // The pending entries point at the local slot, so the rumble is destroyed while the slot still
    // exists.
    fxRumble_Destroy();
}

TEST_F(CrankTest, ADriverThatHasGoneNoLongerHoldsTheCrank) {
    goSoldier* hero = Pusher();
    // Pusher sets only the pointer. The handle is what lets the controller notice later that the
    // driver has gone.
    TypedHandle_CreateCreature(&axis.driverHandle, hero->gameObject, hero);
    Run(5);
    EXPECT_EQ(axis.driver, hero);
    EXPECT_GT(axis.velocity, 0.0f);
    // Only the handle is released and axis.driver still holds the old pointer, so the next step
    // has to go by the handle and clear it.
    TypedHandle_Release(axis.driverHandle);
    CrankController::Step(&axis, kStep, kStep);
    EXPECT_EQ(axis.driver, nullptr) << "dropped, not dereferenced";
    EXPECT_EQ(axis.directionAccepted, 0);
}

TEST_F(CrankTest, APausedClockLeavesTheCrankWhereItIs) {
    Pusher();
    // Run first with real steps, so the crank has a velocity that a zero step could wrongly apply
    // or change.
    Run(10);
    const float value = axis.value;
    const float velocity = axis.velocity;
    Run(10, 0.0f);
    EXPECT_EQ(axis.value, value);
    EXPECT_EQ(axis.velocity, velocity) << "no overshoot step divides by the paused step";
}

TEST_F(CrankTest, SilentCranksPostNoProgressEvent) {
    Notches({50});
    axis.flags = kCrankStateSilent;
    Pusher();
    // Two seconds at up to full speed carry the crank well past 50, so without the silent flag the
    // notch would be reported.
    Run(120);
    EXPECT_TRUE(Events().empty());
}

TEST_F(CrankTest, ClicksFollowTheIntegerStepsOfTheCount) {
    p.CrankForwardSound = 33;
    p.CrankClickFCount = 4;
    // Top speed 0.5 is reached in the first step, so the full turn takes about 2 s of the 2.5 s
    // run. Four clicks put the steps at 0.25, 0.5, 0.75 and 1.0, of which the first three sound.
    p.CrankSetWind = {100.0f, 0.5f};
    Pusher();
    Run(150);
    // Reaching the end stops the crank before its sounds: the last step is the lock's, not a click.
    EXPECT_EQ(Recorded::Get().sounds, std::vector<std::string>(3, "post 33"));
}

// The interactive object's crank through the real controller.
class CrankObjectTest : public CrankTest {
protected:
    void SetUp() override {
        CrankTest::SetUp();
        CrankController_InstallIntoObjects();
    }
    // The objects are ended before the base class takes down the world they were made in. Each
    // gets its destructor and an aligned delete by hand, to match the placement new in Spawn.
    void TearDown() override {
        for (goZadIO* io : made_) {
            io->Release();
            io->~goZadIO();
            ::operator delete(static_cast<void*>(io), std::align_val_t(alignof(goZadIO)));
        }
        CrankTest::TearDown();
    }
    goZadIO* Spawn(const dc::tZadIO* record) {
        // The object is given a pointer to spawn_, which is why it is a member and not a local. A
        // second Spawn in one test would change the record under the first object.
        spawn_.AI = const_cast<dc::tZadIO*>(record);
        void* block = ::operator new(sizeof(goZadIO), std::align_val_t(alignof(goZadIO)));
        goZadIO* io = new (block) goZadIO;
        made_.push_back(io);
        io->SetData(&spawn_);
        goGameObject* object = ObjectWorld::Make("IO");
        // Keeps the test's package current while the object spawns.
        Current current(wad);
        io->Spawn({object}, 0, 0, 7);
        // Drops the calls made while spawning, so Events sees only what the crank itself reports.
        doubles_().calls.clear();
        return io;
    }
    dc::tCreature spawn_{};
    std::vector<goZadIO*> made_;
};

TEST_F(CrankObjectTest, AStickPushTurnsTheObjectsCrankToItsEnd) {
    Stops({0.5f, 1.0f});
    Notches({50, 100});
    p.CrankSetWind = {6.0f, 0.8f};
    dc::tCrank crank{};
    crank.Type = 6;
    crank.IOModule = kIOModuleCrank;
    crank.CrankParameters = &p;
    goZadIO* io = Spawn(&crank);
    goSoldier* hero = MakeSoldier("HERO");
    io->crankAxes[0].driver = hero;
    // The push enters as the creature's stick input, not through axis.input, so the object's own
    // path to the controller is covered as well.
    hero->moveInput.direction = Vec4_Set(0, 0, -1, 1);
    // Stops at the frame that reaches the end, so the checks below see the lock as it happens; 150
    // is only a limit against running forever.
    for (int frame = 0; frame < 150 && io->crankAxes[0].value < 1.0f; ++frame) io->UpdateBehaviour(0);
    EXPECT_EQ(io->crankAxes[0].value, 1.0f);
    EXPECT_EQ(Events(), (std::vector<std::string>{"level event 10072 0 50", "level event 10072 0 100"}));
    EXPECT_NE(io->reactiveFlags & kIOFlagLocked, 0u) << "the end locks the object";
    EXPECT_EQ(Recorded::Get().sounds, std::vector<std::string>{"post 22"})
        << "held as it locks, the spent object sounds the lock itself";
    // Spent, held or let go: nothing more.
    for (int frame = 0; frame < 10; ++frame) io->UpdateBehaviour(0);
    // Both axes are let go, so neither side can still hold the object in the second half of the
    // check.
    io->crankAxes[0].driver = io->crankAxes[1].driver = nullptr;
    for (int frame = 0; frame < 10; ++frame) io->UpdateBehaviour(0);
    EXPECT_EQ(Recorded::Get().sounds, std::vector<std::string>{"post 22"});
    EXPECT_NE(io->reactiveFlags & kIOFlagDeactivated, 0u);
}

TEST_F(CrankObjectTest, ACrankThatNeverLocksSoundsNoLock) {
    // No-lock: the end does not spend the object; a push back from the end is no lock either.
    p.CrankFlags = kFCrank_NoLock;
    dc::tCrank crank{};
    crank.Type = 6;
    crank.IOModule = kIOModuleCrank;
    crank.CrankParameters = &p;
    goZadIO* io = Spawn(&crank);
    goSoldier* hero = MakeSoldier("HERO");
    io->crankAxes[0].driver = hero;
    hero->moveInput.direction = Vec4_Set(0, 0, -1, 1);
    // The loop has no early way out, so the crank is still being pushed at the end when the flags
    // and sounds are checked.
    for (int frame = 0; frame < 120; ++frame) io->UpdateBehaviour(0);
    EXPECT_EQ(io->crankAxes[0].value, 1.0f);
    EXPECT_EQ(io->reactiveFlags & (kIOFlagLocked | kIOFlagDeactivated), 0u);
    EXPECT_TRUE(Recorded::Get().sounds.empty());
}

} // namespace
