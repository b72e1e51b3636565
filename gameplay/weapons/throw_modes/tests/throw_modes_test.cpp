// The built flights against a throwable of the creature test fixture: the kind table, the frame
// time through TimeDilation, the return from release to the hand (it ends itself inside its own
// update), its delay, warp and catch timing, the straight throw's spin and strike, the
// projectile's arc, the throw down's floor, the flight through enemies out and on the way back,
// and no allocation from build to end.
#include "gameplay/weapons/throw_modes/arc_seek_modes.h"
#include "gameplay/weapons/throw_modes/chain_modes.h"
#include "gameplay/weapons/throw_modes/grind_modes.h"
#include "gameplay/weapons/throw_modes/lob_toss_mode.h"
#include "gameplay/weapons/throw_modes/return_mode.h"
#include "gameplay/weapons/throw_modes/straight_modes.h"
#include "gameplay/weapons/throw_modes/throw_mode_seams.h"
#include "gameplay/weapons/throw_modes/throw_mode_table.h"
#include "gameplay/weapons/throw_modes/whirl_modes.h"

#include "core/math/point_curve.h"
#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_tag.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/camera/camera_view.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_slots.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/reticle.h"
#include "gameplay/pickups/tests/pickup_fixture.h"
#include "gameplay/weapons/throwable_seams.h"
#include "platform/time/frame_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace {

using namespace gotest;
using namespace attachment;

// The id of the pool the fixture creates. The owner, the axe and the test's creatures are
// registered in it, because painted targets, hit objects and candidates are all passed around as
// object ids, not pointers.
constexpr int32_t kThrowModesPool = 47;
// SetUp writes this into the owner's time group, so one UpdateThrowMode pass is a thirtieth of a
// second. The tests turn a count of passes into seconds by multiplying by it: 15 passes are half a
// second.
constexpr float kStep = 1.0f / 30.0f;

// What the seam hooks saw. The hooks are lambdas without captures, so they can't reach the fixture
// and write to one global instead. SetUp replaces it with a fresh value before it installs the
// hooks, so nothing carries over from the test before.
struct Recorded {
    std::vector<int32_t> effects;
    std::vector<bool> returning; // the weapon-returning flag as set
    std::vector<int32_t> moves;
    // Handed back as the result of the active-move hook, while the clock below is copied out
    // either way. A test that wants a move to be playing must set both.
    bool moveActive = false;
    ActiveMoveClock move{};
    // The hook takes from the back, so a test lists its targets in reverse: in {second, first} the
    // creature `first` is sought first.
    std::vector<PaintedTarget> ring; // the last entry is the most recent
};
Recorded g_rec;

// A heap that counts what it is asked for and hands it on to the heap that was current.
HeapZone* g_realHeap = nullptr;
// Counts allocations and not frees, so a block that is taken and given back still counts as one.
int g_allocations = 0;
// The zone owns no memory. What it returns comes from g_realHeap, which must therefore be set
// before the zone is pushed. Frees go to the global free, and it claims no pointer as its own.
HeapZone CountingZone() {
    HeapZone z{};
    z.flags = kZF_NoRegionRedirect;
    // Both ends of the heap share one function, so a request counts once whichever end it is meant
    // for.
    z.allocLow = z.allocHigh = [](HeapZone*, uint32_t size, uint32_t alignment) -> void* {
        ++g_allocations;
        return Mem_HeapAlloc(g_realHeap, size, alignment);
    };
    z.free = [](HeapZone*, void* p) { Mem_GlobalFree(p); };
    z.contains = [](const HeapZone*, const void*) { return false; };
    std::snprintf(z.name, sizeof z.name, "%s", "Counting");
    return z;
}

// Measures x, y and z and clears w first. Sums and differences of points can therefore be passed
// in without thought for what their w adds up to.
float Length(Vec4 v) {
    return Vec4_GetX(Vec4_Length3(Vec4_WithW(v, 0.0f)));
}

// The middle of the creature: its origin raised by half the capsule height along world y. A
// soldier placed at (0, 0, 8) with capsule height h gives (0, h/2, 8).
Vec4 AimOf(goSoldier* s) {
    Mat44 m;
    s->gameObject->transform.GetWorldMatrix(&m);
    return Vec4_Add(m.r[3], Vec4_Set(0, 0.5f * s->GetCapsuleHeight(), 0, 0));
}

// Shared ground for the flight tests. The weapon holds the address of `data`, and the modes read
// the record members while they fly, so a test may change a record before a throw or in the middle
// of one and see the effect. Records must outlive the flights built from them, which is why they
// are members. Derived fixtures add records and swap the standard return the same way.
class ThrowModesTest : public CreatureWorld {
protected:
    // Builds the world in order of dependence: owner and attachment system, records, mode kinds
    // and hooks, then the axe and the pool, and last the weapon, which is given the system, the
    // data and the axe.
    void SetUp() override {
        CreatureWorld::SetUp();
        Pools({"goSoldier"}, 4);
        owner = MakeSoldier("Hero");
        ASSERT_NE(owner, nullptr);
        system = std::make_unique<AttachmentSystem>(owner);
        data = dc::tAttachments_tThrowable{};
        data.ParentPickupId = -1;
        data.Type = 1;
        data.CallbackDistance = 100.0f;
        data.StatusPickup = -1;
        // StartReturn builds its flight from this record. Tests tune `back` before they call it,
        // and the chain fixture points this at its own record instead.
        data.StandardReturnMode = &back;
        Head(straight, kTTStraight);
        straight.RevolutionsPerMeter = 0.5f;
        straight.OutwardDistance = 40.0f;
        straight.ReleaseAcceleration = 10.0f;
        Head(back, kTTReturn);
        back.MaxReturnLength = 100.0f;
        back.MaxReturnTime = 1.0f;
        back.MinReturnSpeed = 10.0f;
        // Negative here, so the flight back is timed by distance. The catch-timing test sets a
        // share of the move, 0.6, together with an active move.
        back.ForceCatchPos = -1.0f;
        back.MaxTargets = 1;
        Head(projectile, kTTProjectile);
        Head(down, kTTThrowDown);
        Head(arc, kTTVerticalArc);
        Head(lob, kTTLobToss);
        lob.ScaleGravity = 1.0f;
        lob.MaxFallBelowGround = 1.0f;
        Head(seek, kTTSeekTarget);
        g_rec = Recorded{};
        ThrowModes_InstallAll();
        // Static because the install call is given an address, and the table has to outlive SetUp.
        // The null entries are hooks these tests don't record.
        static const ThrowableSeamHooks hooks{
            nullptr, nullptr, [](int32_t code, Vec4, Vec4, uint64_t) { g_rec.effects.push_back(code); },
            nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr,
        };
        ThrowableSeams_Install(&hooks);
        static const ThrowModeSeamHooks modeHooks{
            [](goCreature*, int32_t id) { g_rec.moves.push_back(id); },
            [](goCreature*, ActiveMoveClock* out) {
                *out = g_rec.move;
                return g_rec.moveActive;
            },
            nullptr,
            nullptr,
            [](goCreature*, bool on) { g_rec.returning.push_back(on); },
            nullptr,
            nullptr,
            [] { return static_cast<int32_t>(g_rec.ring.size()); },
            [](PaintedTarget* out) {
                // With nothing painted the output is left as it was and the answer is false. A
                // seek then has to fall back on the target it was thrown at.
                if (g_rec.ring.empty()) return false;
                *out = g_rec.ring.back();
                g_rec.ring.pop_back();
                return true;
            },
        };
        ThrowModeSeams_Install(&modeHooks);
        SeekTargets_Reset();
        axe = Make("Axe");
        ASSERT_TRUE(GameObjectPool_CreateWithId(kThrowModesPool));
        ASSERT_TRUE(GameObjectPool_Register(owner->gameObject, kThrowModesPool, nullptr));
        ASSERT_TRUE(GameObjectPool_Register(axe, kThrowModesPool, nullptr));
        weapon = std::make_unique<tThrowable>(system.get(), nullptr, &data, axe);
        // The step table is global, so the old value is kept and put back in TearDown. Otherwise
        // later tests whose objects share this time group would run on this fixture's step.
        savedStep = TimeGroupSteps[owner->gameObject->timeGroup];
        TimeGroupSteps[owner->gameObject->timeGroup] = kStep;
    }
    // Undoes SetUp from the weapon outwards. The step is restored while the owner still exists,
    // since its game object names the time group. The weapon goes before the system it was built
    // on, and both go while the hooks, the mode kinds and the pool are still in place.
    void TearDown() override {
        TimeGroupSteps[owner->gameObject->timeGroup] = savedStep;
        weapon.reset();
        system.reset();
        ThrowableSeams_Install(nullptr);
        ThrowModeSeams_Install(nullptr);
        ThrowModes_UninstallAll();
        GameObjectPool_ReleaseId(kThrowModesPool, false);
        CreatureWorld::TearDown();
    }
    // Fills the part that every kind of record shares; the fields of a kind keep the zeros of
    // their initializer until a test sets them. TimeDilation has to be 1 here, since 0 would stop
    // the flight altogether, and -1 as the throw-state pickup means there is none.
    static void Head(dc::tThrowModeData& d, uint8_t type) {
        d.Type = type;
        d.TimeDilation = 1.0f;
        d.AxeSpinAxis = -1.0f;
        d.ThrowStatePickup = -1;
        d.Speed.Base = 20.0f;
        d.Speed.Max = 1000.0f;
    }
    /// Starts the record's flight from `from` towards `to`, as the throw node at a point would.
    void Throw(const dc::tThrowModeData* record, Vec4 from, Vec4 to) {
        // Only its address is used, as the identity of the request. It is static so that the
        // address stays valid after the helper has returned.
        static int request = 0;
        Mat44 at = Mat44_Identity();
        at.r[3] = from;
        axe->transform.SetWorldMatrix(at);
        weapon->BeginThrow(record, &request);
        ASSERT_NE(weapon->mode, nullptr);
        weapon->ReleaseByMode();
        // ThrownOut is called directly two lines below, so the pending mark is cleared by hand
        // instead of waiting for a pass to act on it.
        weapon->releasePending = 0;
        weapon->targetPoint = to;
        weapon->ThrownOut(0.0f, false);
    }
    Vec4 AxeAt() const { return weapon->GetObjectTransform().r[3]; }
    /// Mode passes until the weapon is back in the hand or the frames run out; the frames run.
    int FramesUntilInHand(int limit) {
        for (int i = 1; i <= limit; ++i) {
            weapon->UpdateThrowMode();
            if (weapon->IsInHand() && weapon->mode == nullptr) return i;
        }
        return -1;
    }

    goSoldier* owner = nullptr;
    std::unique_ptr<AttachmentSystem> system;
    dc::tAttachments_tThrowable data{};
    dc::tThrowModeStraight straight{};
    dc::tThrowModeReturn back{};
    dc::tThrowModeProjectile projectile{};
    dc::tThrowModeThrowDown down{};
    dc::tThrowModeArcUp arc{};
    dc::tThrowModeLobToss lob{};
    dc::tThrowModeSeekTarget seek{};
    goGameObject* axe = nullptr;
    std::unique_ptr<tThrowable> weapon;
    float savedStep = 0.0f;
};

// Walks the type numbers 0 to 15 and compares two answers with the expected range: whether
// BeginThrow made a mode, and what ThrowModes_IsBuilt says. The built kinds are one unbroken run
// from kTTThrowDown to kTTSeekTarget, so a kind added outside that run needs a new condition here.
TEST_F(ThrowModesTest, OnlyTheBuiltKindsMakeAModeAndTheRestLeaveTheWeaponAlone) {
    for (int32_t type = 0; type <= 15; ++type) {
        // A zeroed, aligned buffer that stands in for a record of whichever kind is being tried. A
        // built mode reads its own fields beyond the shared head, and there it finds zeros.
        alignas(16) unsigned char bytes[512] = {};
        auto* record = reinterpret_cast<dc::tThrowModeData*>(bytes);
        Head(*record, static_cast<uint8_t>(type));
        weapon->BeginThrow(record, &bytes);
        const bool built = type >= kTTThrowDown && type <= kTTSeekTarget;
        EXPECT_EQ(weapon->mode != nullptr, built) << "kind " << type;
        EXPECT_EQ(ThrowModes_IsBuilt(type), built) << "kind " << type;
        // The buffer ends with this round of the loop, so the weapon is moved off the record and
        // put back in the hand before the next kind is tried.
        weapon->BeginThrow(nullptr, nullptr);
        weapon->SetStatus(kTOSInHand);
    }
}

// Ten passes at dilation 0 must leave both the place and the flight clock alone; the clock is
// compared exactly, as adding zero leaves no rounding. The record is then changed in mid-flight,
// which shows that the dilation is read on each pass: ten more passes give about 0.333 s, above
// the 0.3 asked for.
TEST_F(ThrowModesTest, ATimeDilationOfZeroFreezesTheFlightAndItsClock) {
    straight.TimeDilation = 0.0f;
    Throw(&straight, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 20, 1));
    const Vec4 start = AxeAt();
    for (int i = 0; i < 10; ++i) weapon->UpdateThrowMode();
    EXPECT_LT(Length(Vec4_Sub(AxeAt(), start)), 1e-5f);
    EXPECT_EQ(weapon->flightTime, 0.0f);
    straight.TimeDilation = 1.0f;
    for (int i = 0; i < 10; ++i) weapon->UpdateThrowMode();
    EXPECT_GT(weapon->flightTime, 0.3f);
    EXPECT_GT(Length(Vec4_Sub(AxeAt(), start)), 1.0f);
}

// Follows one return from the call to the catch. StartReturn only puts the weapon in the rip-out
// status; the first update starts the flight and turns collision on. The returning flag goes up
// with the mode and down with it, so exactly two entries are recorded.
TEST_F(ThrowModesTest, TheReturnFliesBackAtOnceAndEndsItselfInTheHand) {
    Throw(&straight, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 20, 1));
    for (int i = 0; i < 15; ++i) weapon->UpdateThrowMode();
    const Vec4 far = AxeAt();
    back.ReturnDelayTime = 5.0f; // not stuck: no delay at all
    weapon->StartReturn(true);
    ASSERT_NE(weapon->mode, nullptr);
    ASSERT_TRUE(weapon->mode->IsReturnMode());
    EXPECT_EQ(weapon->GetStatus(), kTOSRipOut);
    EXPECT_FALSE(weapon->mode->IsCollisionActive()) << "no catch before the flight back";
    EXPECT_TRUE(weapon->mode->RespondsToCreatureCollision());
    EXPECT_FALSE(weapon->mode->LetsGoOfHand());
    ASSERT_EQ(g_rec.returning, std::vector<bool>{true});
    weapon->UpdateThrowMode();
    EXPECT_EQ(weapon->GetStatus(), kTOSInFlightReturn) << "the first update starts the flight";
    auto* flight = static_cast<ThrowModeReturn*>(weapon->mode);
    const float d = Length(Vec4_Sub(flight->GetCatchPoint(), far));
    // The planned time is the distance plus 2.5 over MinReturnSpeed, capped by MaxReturnTime. With
    // d = 5 that is 7.5 / 10 = 0.75 s; with d = 10 it would be 1.25 s and is cut to 1.
    EXPECT_NEAR(flight->flightTime, std::min((2.5f + d) / 10.0f, 1.0f), 1e-3f);
    EXPECT_TRUE(weapon->mode->IsCollisionActive());
    const float planned = flight->flightTime;
    const int frames = FramesUntilInHand(60);
    ASSERT_GT(frames, 0) << "caught";
    // Two steps of slack, because the flight can end only on a whole pass and one pass was already
    // spent on starting it.
    EXPECT_NEAR(frames * kStep, planned, 2.0f * kStep);
    EXPECT_EQ(g_rec.returning, (std::vector<bool>{true, false})) << "set exactly while the mode lives";
    EXPECT_EQ(g_rec.moves, std::vector<int32_t>{101}) << "the catch move once, just before the catch";
    // The mode ends inside its own update, so it can't be destroyed on the spot. It is set aside
    // in `retired` until that call has returned, and must be gone by now.
    EXPECT_EQ(weapon->retired, nullptr);
}

// The same delay field that a free weapon ignores holds a stuck one. With 0 the first update
// already frees it. With 0.3 the wait is nine passes and one more to start, 0.333 s, and 1.5 steps
// either way are allowed for rounding.
TEST_F(ThrowModesTest, AStuckWeaponShakesForTheDelayUnlessItIsZero) {
    for (const float delay : {0.0f, 0.3f}) {
        SCOPED_TRACE(delay);
        back.ReturnDelayTime = delay;
        back.ShakeAngle = 10.0f;
        Throw(&straight, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 20, 1));
        weapon->UpdateThrowMode();
        weapon->SetStuckType(kSTWorld);
        weapon->SetStatus(kTOSStuck);
        weapon->StartReturn(true);
        int waited = 0;
        // The limit of 30 passes is one second, well past the longest delay tried, so a weapon
        // that never comes loose fails the status check below instead of hanging the test.
        while (weapon->GetStatus() != kTOSInFlightReturn && waited < 30) {
            weapon->UpdateThrowMode();
            ++waited;
        }
        EXPECT_EQ(weapon->GetStatus(), kTOSInFlightReturn);
        if (delay == 0.0f)
            EXPECT_EQ(waited, 1) << "free on the first update";
        else
            EXPECT_NEAR(waited * kStep, delay + kStep, 1.5f * kStep);
        EXPECT_FALSE(weapon->IsStuck());
        ASSERT_GT(FramesUntilInHand(60), 0);
    }
}

// Twenty passes at about 20 units a second put the weapon roughly 13 away, beyond the
// MaxReturnLength of 5. The warp happens inside StartReturn: no update runs before the checks, and
// the axe is already high above its old place. The 0.2 s delay comes with the warp, as the
// record's own delay is 0.
TEST_F(ThrowModesTest, AFarReturnIsWarpedHiddenWithAShortDelay) {
    back.MaxReturnLength = 5.0f;
    Throw(&straight, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 40, 1));
    for (int i = 0; i < 20; ++i) weapon->UpdateThrowMode();
    weapon->SetStuckType(kSTWorld);
    weapon->SetStatus(kTOSStuck);
    weapon->StartReturn(true);
    auto* flight = static_cast<ThrowModeReturn*>(weapon->mode);
    EXPECT_TRUE(flight->hiddenForWarp);
    EXPECT_FLOAT_EQ(flight->delayLeft, 0.2f);
    EXPECT_GT(Vec4_GetY(AxeAt()), 30.0f) << "above and behind the owner";
}

TEST_F(ThrowModesTest, ACatchTimedToTheMoveSetsTheFlightTimeAndIgnoresContacts) {
    back.ForceCatchPos = 0.6f;
    g_rec.moveActive = true;
    g_rec.move = ActiveMoveClock{0.0f, 1.0f, 0.2f, 2.0f, 1.0f, true};
    Throw(&straight, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 20, 1));
    for (int i = 0; i < 10; ++i) weapon->UpdateThrowMode();
    weapon->StartReturn(true);
    weapon->UpdateThrowMode();
    auto* flight = static_cast<ThrowModeReturn*>(weapon->mode);
    EXPECT_NEAR(flight->flightTime, 1.0f * (0.6f - 0.2f) * 1.0f / 2.0f, 1e-5f);
    EXPECT_TRUE(flight->contactsIgnored);
}

// The speed is set to 0 by hand, and one pass may add only ReleaseAcceleration times the step, 10
// / 30 = 0.333, on the way to the base speed of 30. The second throw replaces the first mode, so
// the pointer from the first must not be used after it; the new mode is read from the weapon
// again.
TEST_F(ThrowModesTest, StraightWithoutRevolutionsDoesNotSpinAndApproachesItsSpeed) {
    straight.RevolutionsPerMeter = 0.0f;
    straight.Speed.Base = 30.0f;
    straight.StartSpeedOverride = 0.0f;
    Throw(&straight, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 50, 1));
    auto* flight = static_cast<ThrowModeStraight*>(weapon->mode);
    EXPECT_EQ(flight->spinRate, 0.0f);
    flight->speed = 0.0f;
    weapon->UpdateThrowMode();
    EXPECT_NEAR(flight->speed, 10.0f * kStep, 1e-5f) << "by ReleaseAcceleration a second";
    straight.RevolutionsPerMeter = 0.5f;
    Throw(&straight, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 50, 1));
    EXPECT_GT(static_cast<ThrowModeStraight*>(weapon->mode)->spinRate, 0.0f);
}

// The enemy stands one unit ahead and the speed is forced to 30, so a step is one unit and the
// target lies inside the reach of one and a half steps. The strike has to use up the lock and
// leave the axe where it was for that pass.
TEST_F(ThrowModesTest, StraightStrikesALockedTargetWithinOneAndAHalfStepsAndClearsTheLock) {
    goSoldier* enemy = MakeSoldier("Enemy");
    ASSERT_TRUE(GameObjectPool_Register(enemy->gameObject, kThrowModesPool, nullptr));
    Mat44 at = Mat44_Identity();
    at.r[3] = Vec4_Set(0, 1, 1, 1);
    enemy->gameObject->transform.SetWorldMatrix(at);
    Throw(&straight, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 1, 1));
    weapon->SetPendingCreatureHit(enemy->gameObject, -1, Mat44_Identity());
    auto* flight = static_cast<ThrowModeStraight*>(weapon->mode);
    flight->speed = 30.0f; // a step of 1 unit
    const Vec4 before = AxeAt();
    weapon->UpdateThrowMode();
    EXPECT_EQ(weapon->pendingHit.pending, 0) << "the lock is cleared";
    EXPECT_LT(Length(Vec4_Sub(AxeAt(), before)), 1e-5f) << "struck instead of flying on";
}

// Checks the arc by working it forward: where is the projectile after the time it needs to cover
// the horizontal distance? Here that distance is the root of 153, about 12.37, the horizontal
// speed 15 × cos 30° is 12.99, and the time is 0.952 s.
TEST_F(ThrowModesTest, TheProjectilesArcPassesThroughTheTargetAndAVerticalShotHasNoPull) {
    projectile.LaunchMode = 1;
    projectile.LaunchSpeed = 15.0f;
    projectile.LaunchAngleVertical = 30.0f;
    projectile.AccuracyRadius = 0.0f;
    const Vec4 from = Vec4_Set(0, 1, 0, 1), to = Vec4_Set(3, 2, 12, 1);
    Throw(&projectile, from, to);
    auto* flight = static_cast<ThrowModeProjectile*>(weapon->mode);
    const float h = std::sqrt(3.0f * 3.0f + 12.0f * 12.0f);
    const float t = h / (std::cos(30.0f * 3.14159265f / 180.0f) * 15.0f);
    const Vec4 v = flight->velocity;
    // Start plus velocity times t plus half gravity times t squared. The launch rises at 7.5,
    // which alone would climb 7.14, while the target is only 1 higher, so the gravity worked out
    // for this arc is about -13.5 and not a fixed constant.
    const Vec4 at =
        Vec4_Add(Vec4_Add(from, Vec4_Scale(v, t)), Vec4_Set(0, 0.5f * flight->gravity * t * t, 0, 0));
    EXPECT_LT(Length(Vec4_Sub(at, to)), 1e-3f);
    // Straight up there is no horizontal distance and so no flight time to derive a gravity from.
    // The mode has to use none and put the whole launch speed into y.
    Throw(&projectile, from, Vec4_Set(0, 9, 0, 1));
    flight = static_cast<ThrowModeProjectile*>(weapon->mode);
    EXPECT_EQ(flight->gravity, 0.0f);
    EXPECT_NEAR(Vec4_GetY(flight->velocity), 15.0f, 1e-4f);
    EXPECT_NEAR(Vec4_GetX(flight->velocity), 0.0f, 1e-5f);
}

// Thrown at the point right under the start, the direction must still lead downwards. The position
// is then set to a height of -3001 by hand: below the floor a pass may change neither the position
// nor the axe, which therefore stays where the last good pass put it.
TEST_F(ThrowModesTest, TheThrowDownStopsBelowTheWorldFloor) {
    down.ThrowDownAngle = 60.0f;
    down.RevolutionsPerMeter = 1.0f;
    Throw(&down, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 0, 0, 1));
    auto* flight = static_cast<ThrowModeThrowDown*>(weapon->mode);
    EXPECT_LT(Vec4_GetY(flight->direction), 0.0f);
    weapon->UpdateThrowMode();
    EXPECT_GT(Length(Vec4_Sub(flight->position, Vec4_Set(0, 1, 0, 1))), 0.1f);
    flight->position = Vec4_Set(0, -3001, 0, 1);
    const Vec4 axeBefore = AxeAt();
    weapon->UpdateThrowMode();
    EXPECT_EQ(Vec4_GetY(flight->position), -3001.0f);
    EXPECT_LT(Length(Vec4_Sub(AxeAt(), axeBefore)), 1e-5f);
}

// Two limits in one test. The short, slow throw would spin slowly, yet the rate may not fall under
// 25.132742, which is 4 × 2π radians a second.
TEST_F(ThrowModesTest, TheLobSpinsAtLeastFourTurnsASecondAndItsSpeedIsCappedAndDraggedAtMostFifteenPercent) {
    lob.Speed.Base = 0.5f; // short and slow
    Throw(&lob, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 0.5f, 1));
    auto* flight = static_cast<ThrowModeLobToss*>(weapon->mode);
    EXPECT_GE(flight->spinRate, 25.132742f);
    // Written after the throw and still effective, since the mode reads the record while it flies.
    // The clock fields below place the flight just after the start of the drag, and gravity is set
    // to 0 so that only the cap and the drag change the speed.
    lob.ScaleDamping = 1.0e6f; // the floor holds however strong the drag
    flight->dragStart = 0.01f;
    flight->elapsed = 0.02f;
    flight->lastDragTime = 0.02f;
    flight->velocity = Vec4_Set(0, 0, 100, 0);
    flight->gravity = 0.0f;
    weapon->UpdateThrowMode();
    // From 100 the speed is first cut to 50, then one drag step leaves 85 percent of it: 42.5.
    EXPECT_NEAR(Length(flight->velocity), 50.0f * 0.85f, 1e-3f) << "capped at 50, then one drag step";
}

// The point handed to Throw is at height 1, but the lob must take the reticle's aim point at
// height 6. The facts have to be evaluated before the throw, because the mode picks its target as
// it starts.
TEST_F(ThrowModesTest, ALobAimedAtAHighMechanicGoesUpToTheReticlesPoint) {
    // Static, because the host hook below returns its address and captures nothing.
    static const ReticleMechanic kLedge{4.0f, "Ledge"};
    ReticleHost host{};
    host.mechanics = [](uint64_t, int32_t* count) {
        *count = 1;
        return &kLedge;
    };
    ReticleHost_Install(host);
    ReticleHitFacts facts{};
    facts.hit = true;
    facts.origin = Vec4_Set(0, 6, 0, 1); // the throw range is 0 here: the aim point is the origin
    facts.direction = Vec4_UnitZ();
    facts.point = Vec4_Set(0, 6, 8, 1);
    facts.mechanicKey = StringHash64NoCase("LedgeList");
    Reticle_Get().Evaluate(facts, kStep);
    Throw(&lob, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 8, 1));
    auto* flight = static_cast<ThrowModeLobToss*>(weapon->mode);
    const float rise = 6.0f - Vec4_GetY(flight->launchPoint);
    // Guards the formula checked below. From a launch height near 1 the rise is about 5, so 3.6 ×
    // 9.82 × 5 is about 177 and the upward speed about 13.3. If the launch point ever moved so
    // high that the term dropped under 70, the test stops here.
    ASSERT_GT(3.6f * 9.82f * rise, 70.0f);
    EXPECT_LT(Length(Vec4_Sub(flight->target, Vec4_Set(0, 6, 0, 1))), 1e-4f) << "the high target";
    EXPECT_NEAR(Vec4_GetY(flight->launchVelocity), std::sqrt(3.6f * 9.82f * rise), 1e-3f);
    // The reticle and its host are global, so both are emptied again; otherwise a later lob could
    // still find the mechanic aimed at here.
    ReticleHost_Install(ReticleHost{});
    facts = ReticleHitFacts{};
    Reticle_Get().Evaluate(facts, kStep);
}

// The target lies 30 below, far past the MaxFallBelowGround of 1 measured from the hand, so the
// flight must give up on the way. The pass that ends it must not have moved the axe under the
// limit either, hence the height check after the loop. The mode pointer is used for comparison
// alone, as the mode may be gone.
TEST_F(ThrowModesTest, TheLobEndsWhenItFallsTooFarBelowTheHand) {
    Throw(&lob, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, -30, 6, 1));
    const ThrowMode* flight = weapon->mode;
    const float hand = Vec4_GetY(weapon->GetHandJointPosition());
    int frames = 0;
    while (weapon->mode == flight && frames < 300) {
        weapon->UpdateThrowMode();
        ++frames;
    }
    EXPECT_NE(weapon->mode, flight) << "the flight ended";
    EXPECT_GE(Vec4_GetY(AxeAt()), hand - lob.MaxFallBelowGround - 1e-3f) << "no transform below the limit";
}

// Runs the arc once for each sign of OutwardVertical. The owner drifts 0.02 units sideways a pass,
// so the curve and its length change under the flight; what has to stay monotonic is the share of
// the curve flown, not the distance.
TEST_F(ThrowModesTest, TheArcEndsAtItsCurveLengthWhileTheOwnerMovesAndItsBendFollowsTheSign) {
    arc.LobTossCurveOut = arc.LobTossCurveTarget = 3.0f;
    arc.RevolutionsPerMeter = 1.0f;
    arc.ReleaseAcceleration = 100.0f;
    for (const float vertical : {1.0f, -1.0f}) {
        SCOPED_TRACE(vertical);
        arc.OutwardVertical = vertical;
        Throw(&arc, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 12, 1));
        auto* flight = static_cast<ThrowModeArcUp*>(weapon->mode);
        // The owner's up is y: the bend e = -sigma * y pulls the outbound points down for +1.
        EXPECT_LT(vertical * (Vec4_GetY(flight->points[1]) - 1.0f), 0.0f);
        int frames = 0;
        float lastShare = 0.0f;
        bool shareKept = true;
        Mat44 walk = Mat44_Identity();
        while (weapon->mode == flight && frames < 600) {
            walk.r[3] = Vec4_Set(0.02f * frames, 0, 0, 1); // the owner walks sideways
            owner->gameObject->transform.SetWorldMatrix(walk);
            weapon->UpdateThrowMode();
            ++frames;
            // Once the mode has changed, `flight` may no longer be read, so the loop leaves before
            // it touches the distance and length.
            if (weapon->mode != flight) break;
            const float share = flight->distance / flight->length;
            if (share + 1e-4f < lastShare) shareKept = false;
            lastShare = share;
            EXPECT_LT(flight->distance, flight->length);
        }
        EXPECT_NE(weapon->mode, static_cast<ThrowMode*>(flight)) << "ended at the curve's end";
        EXPECT_LT(frames, 600);
        EXPECT_TRUE(shareKept) << "the flown share never goes back when the curve changes";
        // The owner goes back to the origin and the weapon to the hand, so that the second sign
        // starts from the same place as the first.
        owner->gameObject->transform.SetWorldMatrix(Mat44_Identity());
        weapon->BackInHand();
    }
}

// The first throw draws the dead creature from the back of the ring, drops it and draws the living
// one, which leaves one entry. The second throw draws that entry, the same creature as before, and
// so flies a loop: it starts at 40 percent speed and with a loop factor between 2 and 4.
TEST_F(ThrowModesTest, TheSeekSkipsTheDeadLoopsOnTheSameCreatureAndOvershootsBeforeItHits) {
    goSoldier* alive = MakeSoldier("Alive");
    goSoldier* dead = MakeSoldier("Dead");
    ASSERT_TRUE(GameObjectPool_Register(alive->gameObject, kThrowModesPool, nullptr));
    ASSERT_TRUE(GameObjectPool_Register(dead->gameObject, kThrowModesPool, nullptr));
    // Marks the soldier as dead before the throw, as the seek looks at the state when it draws an
    // entry.
    dead->deathState = 2;
    const Vec4 painted = Vec4_Set(0, 1, 10, 1);
    const PaintedTarget a{GameObjectId_Of(alive->gameObject), Mat44_Identity(), painted, painted, -1};
    const PaintedTarget d{GameObjectId_Of(dead->gameObject), Mat44_Identity(), painted, painted, -1};
    g_rec.ring = {a, a, d};
    Throw(&seek, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 10, 1));
    auto* flight = static_cast<ThrowModeSeekTarget*>(weapon->mode);
    EXPECT_EQ(flight->entry.target, a.target) << "the dead one dropped";
    EXPECT_EQ(g_rec.ring.size(), 1u);
    EXPECT_EQ(flight->speedFactor, 1.0f);
    Throw(&seek, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 10, 1));
    flight = static_cast<ThrowModeSeekTarget*>(weapon->mode);
    EXPECT_EQ(flight->speedFactor, 0.4f) << "the same creature twice: a loop at 40 %";
    EXPECT_GE(flight->loopFactor, 2.0f);
    EXPECT_LE(flight->loopFactor, 4.0f);
    weapon->UpdateThrowMode();
    // The factor closes on 1 by a share of 1 - 0.985² = 0.0298 in this pass: 0.4 + 0.0298 × 0.6 is
    // about 0.418.
    EXPECT_NEAR(flight->speedFactor, 0.4f + (1.0f - std::pow(0.985f, 2.0f)) * 0.6f, 1e-5f);
    float lastDistance = 0.0f, lastLength = 0.0f;
    for (int i = 0; i < 600 && weapon->mode == flight; ++i) {
        // Distance and length are taken before the pass, because the pass that hits may end the
        // mode and make the pointer unusable. They describe the last state still in flight: beyond
        // the curve's end but less than 2 past it.
        lastDistance = flight->distance;
        lastLength = PointCurve_Measure(flight->points, 4);
        weapon->UpdateThrowMode();
    }
    EXPECT_NE(weapon->mode, static_cast<ThrowMode*>(flight));
    EXPECT_GT(lastDistance, lastLength) << "flew past the curve's end";
    EXPECT_LT(lastDistance, lastLength + 2.0f) << "and hit once 2 beyond it";
}

// The same contact is reported twice at different progress. At 0.5 it is an ordinary contact and
// the seek keeps its target and the ring its entry. At 0.9 it counts as arriving, and a new seek
// takes the next painted creature and starts at progress 0.
TEST_F(ThrowModesTest, MeetingTheSoughtCreatureNearlyThereSeeksTheNextOne) {
    goSoldier* first = MakeSoldier("First");
    goSoldier* second = MakeSoldier("Second");
    ASSERT_TRUE(GameObjectPool_Register(first->gameObject, kThrowModesPool, nullptr));
    ASSERT_TRUE(GameObjectPool_Register(second->gameObject, kThrowModesPool, nullptr));
    const Vec4 at = Vec4_Set(0, 1, 10, 1);
    // `second` is listed first because entries are drawn from the back, so `first` is the one
    // sought at the throw.
    g_rec.ring = {PaintedTarget{GameObjectId_Of(second->gameObject), Mat44_Identity(), at, at, -1},
                  PaintedTarget{GameObjectId_Of(first->gameObject), Mat44_Identity(), at, at, -1}};
    Throw(&seek, Vec4_Set(0, 1, 0, 1), at);
    auto* flight = static_cast<ThrowModeSeekTarget*>(weapon->mode);
    ASSERT_EQ(flight->entry.target, GameObjectId_Of(first->gameObject));
    const ThrowableHitInfo hit{first->gameObject, at, Vec4_UnitY(), 0, -1, 0, 0};
    // The mode may be built again in the same slot: what tells them apart is the entry taken.
    flight->progress = 0.5f;
    weapon->OnHitCreature(hit);
    ASSERT_NE(weapon->mode, nullptr);
    EXPECT_EQ(static_cast<ThrowModeSeekTarget*>(weapon->mode)->entry.target,
              GameObjectId_Of(first->gameObject))
        << "not yet: a contact";
    EXPECT_EQ(g_rec.ring.size(), 1u);
    flight->progress = 0.9f;
    weapon->OnHitCreature(hit);
    ASSERT_NE(weapon->mode, nullptr);
    auto* next = static_cast<ThrowModeSeekTarget*>(weapon->mode);
    EXPECT_EQ(next->entry.target, GameObjectId_Of(second->gameObject)) << "the next painted creature";
    EXPECT_EQ(next->progress, 0.0f);
    EXPECT_TRUE(g_rec.ring.empty());
}

// With an empty ring the entry carries target 0 and joint -1, and the last of the four curve
// points is the point given to the throw. With no creature to hit, reaching that point still has
// to end the mode.
TEST_F(ThrowModesTest, ASeekWithNoLivePaintedCreatureFliesToItsOwnTarget) {
    Throw(&seek, Vec4_Set(0, 1, 0, 1), Vec4_Set(4, 1, 10, 1));
    auto* flight = static_cast<ThrowModeSeekTarget*>(weapon->mode);
    EXPECT_EQ(flight->entry.target, 0u);
    EXPECT_EQ(flight->entry.joint, -1);
    EXPECT_LT(Length(Vec4_Sub(flight->points[3], Vec4_Set(4, 1, 10, 1))), 1e-4f);
    for (int i = 0; i < 300 && weapon->mode == flight; ++i) weapon->UpdateThrowMode();
    EXPECT_NE(weapon->mode, static_cast<ThrowMode*>(flight)) << "the default contact ends the seek";
}

// Routes the global operators through the counting zone while eleven kinds of flight are built,
// flown and replaced. Whatever the test itself needs is allocated before the zone is pushed, and
// the checks wait until it is popped, since gtest's messages allocate as well.
TEST_F(ThrowModesTest, BuildingFlyingAndEndingEveryModeAllocatesNothing) {
    projectile.LaunchSpeed = 10.0f;
    dc::tThrowModeDeflectSmash deflect{};
    Head(deflect, kTTDeflectSmash);
    deflect.MaxFallBelowGround = 100.0f;
    dc::tThrowModeGrind grind{};
    Head(grind, kTTSpinGrind);
    // Three passes long, so within the five passes below the grind runs out and the change to the
    // return it starts is counted as well.
    grind.SpinTime = 0.1f;
    dc::tThrowModeGrindSmash smash{};
    Head(smash, kTTGrindSmash);
    smash.ScaleFlairThrowDownArc = 1.0f;
    dc::tThrowModeWhirlWind whirl{};
    Head(whirl, kTTWhirlWind);
    dc::tThrowModeMultiHit multi{};
    Head(multi, kTTMultiHit);
    const dc::tThrowModeData* records[] = {&straight, &lob,   &projectile, &down,  &arc,  &seek,
                                           &deflect,  &grind, &smash,      &whirl, &multi};
    ASSERT_TRUE(Mem_HeapsUp());
    g_realHeap = Mem_GetCurrentHeap();
    ASSERT_NE(g_realHeap, nullptr);
    HeapZone counting = CountingZone();
    // The recorders' own room, made before counting.
    g_rec.returning.reserve(64);
    g_rec.moves.reserve(64);
    g_rec.effects.reserve(256);
    g_allocations = 0;
    Mem_PushHeap(&counting);
    int probe = 0;
    {
        // The zone sees what the global operators take.
        delete new int(1);
        probe = g_allocations;
        g_allocations = 0;
        for (const dc::tThrowModeData* record : records) {
            // Each throw begins while the flight before it may still be running, so this covers
            // the ending of a mode by its replacement too.
            Throw(record, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 10, 1));
            for (int i = 0; i < 5; ++i) weapon->UpdateThrowMode();
        }
        weapon->StartReturn(true);
        (void)FramesUntilInHand(60);
    }
    Mem_PopHeap();
    ASSERT_EQ(probe, 1) << "the counting heap is the one allocations come from";
    EXPECT_TRUE(weapon->IsInHand());
    EXPECT_EQ(g_allocations, 0);
}

// The throw-state pickup on an owner with a slot table: given at the throw, raised when the
// return flies, taken at the end unless kept until the next throw; -1 touches nothing.
class ThrowStatePickupTest : public ThrowModesTest {
protected:
    // Adds what the base fixture lacks: a pickup database with one three-stage pickup, and a brain
    // with an inventory for the owner. The Inventory pool has to exist before the goAI is made,
    // because that is where its inventory is expected to come from.
    void SetUp() override {
        ThrowModesTest::SetUp();
        dc::tPickup* marker = f_.AddPickup("ThrowState", kPickup, -1);
        for (int i = 0; i < 3; ++i) f_.AddStage(marker, "", 0.0f);
        f_.Finish();
        s_view = f_.View();
        ASSERT_TRUE(PickupDb_Init(f_.Source()));
        PickupsHost host{};
        // The hook can't capture the fixture, which is why the view it returns is a static member.
        host.viewOf = [](const void*) { return s_view; };
        PickupsHost_Install(host);
        Pools({"Inventory"}, 2);
        Current current(wad);
        ai_ = new goAI;
        ASSERT_NE(ai_->inventory, nullptr);
        // The owner's own controller is set aside and given back in TearDown, as this brain
        // belongs to the fixture and is deleted there.
        savedBrain_ = owner->brain;
        owner->brain = ai_;
        PickupSlots_SetOwner(ai_->inventory, owner);
    }
    // The weapon goes first, while the brain, the slots and the database it may still need to take
    // a pickup back are in place. The inventory is cut loose from the creature before the brain is
    // deleted. The base TearDown resets the weapon again, which does nothing on an empty pointer.
    void TearDown() override {
        weapon.reset();
        owner->brain = savedBrain_;
        ai_->inventory->creature = nullptr;
        delete ai_;
        PickupDb_Release();
        PickupsHost_Install(PickupsHost{});
        ThrowModesTest::TearDown();
    }
    // Gives -1 when the pickup is not held at all, which sets that apart from being held at stage
    // 0.
    int32_t Stage() const {
        return PickupSlots_HasPickup(ai_->inventory, kPickup)
                   ? PickupSlots_GetPickupStage(ai_->inventory, kPickup)
                   : -1;
    }
    static constexpr int16_t kPickup = 3;
    static inline WadDataView s_view{};
    pickuptest::PickupFixture f_;
    goAI* ai_ = nullptr;
    goCreatureController* savedBrain_ = nullptr;
};

// Plays the whole cycle without and with keeping. The stage is 0 from the throw and through
// StartReturn, and 1 from the first update of the return. After the catch it is gone, or still 1
// if it is kept.
TEST_F(ThrowStatePickupTest, TheStagesFollowTheFlightAndAKeptOneGoesWithTheNextThrow) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        straight.ThrowStatePickup = back.ThrowStatePickup = kPickup;
        back.KeepPickUpOnUntilNextThrow = keep ? 1 : 0;
        Throw(&straight, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 20, 1));
        EXPECT_EQ(Stage(), 0) << "given at the throw";
        for (int i = 0; i < 5; ++i) weapon->UpdateThrowMode();
        weapon->StartReturn(true);
        EXPECT_EQ(Stage(), 0) << "the return gives it again";
        weapon->UpdateThrowMode();
        EXPECT_EQ(Stage(), 1) << "raised when the flight back starts";
        ASSERT_GT(FramesUntilInHand(60), 0);
        EXPECT_EQ(Stage(), keep ? 1 : -1);
        // The second throw gives no pickup of its own, so a stage that has disappeared afterwards
        // can only have been taken away by the start of that throw.
        straight.ThrowStatePickup = -1;
        Throw(&straight, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 20, 1));
        EXPECT_EQ(Stage(), -1) << "the next throw takes a kept stage; -1 gives none";
        weapon->BackInHand();
        EXPECT_EQ(Stage(), -1);
    }
}

// The flights that bounce, grind and circle.
class HoldingModesTest : public ThrowModesTest {
protected:
    // The numbers are chosen so that results can be worked out by hand: the smash flies 6 units at
    // 10 a second, the whirlwind circles a radius of 2 at 12 × 0.5 = 6.
    void SetUp() override {
        ThrowModesTest::SetUp();
        Head(deflect, kTTDeflectSmash);
        deflect.ScaleGravity = 1.0f;
        deflect.MaxFallBelowGround = 5.0f;
        deflect.MaxDeflectSpinAxisOnHit = 30.0f;
        deflect.DeflectMinRotateSpeed = 2.0f;
        deflect.DeflectionMinSpeed = 3.0f;
        deflect.DeflectRotateAmount = 1.0f;
        deflect.DeflectUpAngle = 30.0f;
        deflect.DeflectStopRadius = 4.0f;
        deflect.DeflectMinPercentSlowTime = 0.25f;
        deflect.DeflectTimeSpeedupFactor = 2.0f;
        deflect.SpeedUpTimeFactor = 3.0f;
        deflect.MaxRotateSpeedPerSecond = 100.0f;
        deflect.BounceAmount = 1.0f;
        Head(grind, kTTSpinGrind);
        grind.SpinTime = 0.5f;
        grind.TargetRevolutionsPerSecond = 5.0f;
        grind.RotationalAcceleration = 1.0f;
        Head(smash, kTTGrindSmash);
        smash.OutwardDistance = 6.0f;
        smash.HeightOffGround = 1.0f;
        smash.ThrowDownAngle = 30.0f;
        smash.ScaleFlairThrowDownArc = 1.0f;
        smash.MaxRotateSpeedPerSecond = 80.0f;
        smash.RotationStartSpeed = 5.0f;
        smash.StartSpeedOverride = 10.0f;
        smash.GrindTime = 0.3f;
        Head(whirl, kTTWhirlWind);
        whirl.OutwardDistance = 8.0f;
        whirl.WhirlWindTime = 1.0f;
        whirl.WhirlWindRadius = 2.0f;
        whirl.WhirlWindSpeedScale = 0.5f;
        whirl.StartSpeedOverride = 12.0f;
        // So large that the speed reaches its goal within one pass, which lets the whirlwind tests
        // expect exact speeds.
        whirl.ReleaseAcceleration = 1.0e6f;
        Head(multi, kTTMultiHit);
    }
    /// A bounce from a hit at the point, as a contact's change of mode starts it.
    ThrowModeDeflectSmash* Bounce(Vec4 hit, Vec4 normal, Vec4 incoming) {
        Throw(&straight, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 20, 1));
        weapon->velocity = incoming;
        weapon->StartNewMode(hit, normal, &deflect);
        return static_cast<ThrowModeDeflectSmash*>(weapon->mode);
    }
    /// Mode passes until the mode is no longer `flight` (the count) or the limit (-1).
    int FramesWhile(const ThrowMode* flight, int limit) {
        for (int i = 1; i <= limit; ++i) {
            weapon->UpdateThrowMode();
            if (weapon->mode != flight) return i;
        }
        return -1;
    }

    dc::tThrowModeDeflectSmash deflect{};
    dc::tThrowModeGrind grind{};
    dc::tThrowModeGrindSmash smash{};
    dc::tThrowModeWhirlWind whirl{};
    dc::tThrowModeMultiHit multi{};
};

// The tilt's size is between half its bound and the whole of it. For 30 degrees to the right
// (positive) that is 0.262 to 0.524, to the left three times as much, 0.785 to 1.571. With no
// incoming speed or spin, the record's minimums apply: speed 3, and 2 turns a second.
TEST_F(HoldingModesTest, ARandomBounceTiltsThreeTimesAsFarTowardTheLeftAndSpinsAtLeastTheMinimum) {
    const float right = 30.0f * 0.017453292f, left = 30.0f * 0.05235988f;
    int rights = 0, lefts = 0;
    // Enough random bounces for both sides to turn up. The effects are cleared each time, so the
    // count of 553 is for a single bounce.
    for (int i = 0; i < 40; ++i) {
        g_rec.effects.clear();
        ThrowModeDeflectSmash* flight = Bounce(Vec4_Set(0, 1, 5, 1), Vec4_UnitY(), Vec4_Zero());
        ASSERT_NE(flight, nullptr);
        EXPECT_EQ(weapon->GetStatus(), kTOSSuspended);
        const float tilt = flight->tilt;
        const float bound = tilt > 0.0f ? right : left;
        (tilt > 0.0f ? rights : lefts) += 1;
        EXPECT_GE(std::fabs(tilt), 0.5f * bound - 1e-5f);
        EXPECT_LE(std::fabs(tilt), bound + 1e-5f);
        EXPECT_FLOAT_EQ(flight->spinRate, 2.0f * 6.2831855f) << "no incoming spin: the minimum";
        EXPECT_NEAR(Length(flight->velocity), 3.0f, 1e-4f) << "no incoming speed: the minimum";
        EXPECT_EQ(std::count(g_rec.effects.begin(), g_rec.effects.end(), 553), 1);
        weapon->BackInHand();
    }
    EXPECT_GT(rights, 0);
    EXPECT_GT(lefts, 0);
}

// The velocity (0, -2, -10) must come out as (0, -2, 10) for either sign of the normal. A mirror
// takes away twice the part along the normal, and that product is the same when the normal is
// flipped.
TEST_F(HoldingModesTest, ASurfaceBounceMirrorsTheIncomingVelocityAwayFromTheSurface) {
    deflect.UseSurfaceReflection = 1;
    for (const Vec4 normal : {Vec4_UnitZ(), Vec4_Neg(Vec4_UnitZ())}) {
        ThrowModeDeflectSmash* flight =
            Bounce(Vec4_Set(0, 1, 5, 1), normal, Vec4_Set(0, -2, -10, 0)); // flying back into +z
        EXPECT_NEAR(Vec4_GetZ(flight->velocity), 10.0f, 1e-4f);
        EXPECT_NEAR(Vec4_GetY(flight->velocity), -2.0f, 1e-4f) << "along the surface unchanged";
        weapon->BackInHand();
    }
}

// The velocity is rewritten before each pass to put the flight at a chosen point of its arc. At
// the top local time runs at the minimum, 0.25. Rising at 1, half the speed-up height of 2, it is
// 0.25 + 0.5 × 0.75 = 0.625.
TEST_F(HoldingModesTest, LocalTimeSlowsAtTheTopRecoversWhileFallingAndTheSpeedIsCappedAtFifty) {
    ThrowModeDeflectSmash* flight = Bounce(Vec4_Set(0, 1, 5, 1), Vec4_UnitY(), Vec4_Zero());
    flight->velocity = Vec4_Set(1, 0, 0, 0); // at the top
    weapon->UpdateThrowMode();
    EXPECT_FLOAT_EQ(flight->timeFactor, 0.25f);
    flight->velocity = Vec4_Set(1, 1, 0, 0); // halfway below the speed-up height
    weapon->UpdateThrowMode();
    EXPECT_FLOAT_EQ(flight->timeFactor, 0.5f * 0.75f + 0.25f);
    flight->velocity = Vec4_Set(1, -1, 0, 0);
    flight->timeFactor = 0.25f;
    weapon->UpdateThrowMode();
    // While falling, the factor climbs by SpeedUpTimeFactor a second, 3 / 30 = 0.1 a pass, so 0.25
    // becomes 0.35.
    EXPECT_NEAR(flight->timeFactor, 0.25f + 3.0f * kStep, 1e-5f);
    EXPECT_NEAR(flight->fallClock, kStep, 1e-6f);
    // From 0.35 the limit of 2 is about 17 passes away, so 30 are plenty. The fall speed is reset
    // each pass so that gravity can't build it up and end the flight first.
    for (int i = 0; i < 30; ++i) {
        flight->velocity = Vec4_Set(0, -1, 0, 0);
        weapon->UpdateThrowMode();
    }
    EXPECT_FLOAT_EQ(flight->timeFactor, 2.0f) << "recovers only up to the speed-up factor";
    flight->velocity = Vec4_Set(0, 0, 200, 0);
    weapon->UpdateThrowMode();
    EXPECT_LE(Length(flight->velocity), 50.0f + 1e-3f);
    // Falling on it ends once it is too far below where it bounced.
    EXPECT_GT(FramesWhile(flight, 300), 0);
}

// Without a start speed in the record the spin comes from the weapon: revolutions a minute over
// 60, at least 20, and negative. 600 gives 10 and is raised to 20, while 3000 gives 50 and is
// kept. After SpinTime, 15 passes, the return must have taken over.
TEST_F(HoldingModesTest, AGrindWithoutAStartSpeedSpinsBackwardsAtLeastTwentyAndThenGoesHome) {
    struct Case {
        float rpm, expected;
    };
    for (const Case c : {Case{0.0f, -20.0f}, Case{600.0f, -20.0f}, Case{3000.0f, -50.0f}}) {
        SCOPED_TRACE(c.rpm);
        Throw(&straight, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 20, 1));
        weapon->revolutionsPerMinute = c.rpm;
        weapon->StartNewMode(AxeAt(), Vec4_UnitY(), &grind);
        auto* flight = static_cast<ThrowModeGrind*>(weapon->mode);
        ASSERT_NE(flight, nullptr);
        EXPECT_FLOAT_EQ(flight->spinSpeed, c.expected);
        EXPECT_EQ(weapon->GetStatus(), kTOSSuspended);
        const int frames = FramesWhile(flight, 60);
        EXPECT_NEAR(frames * kStep, 0.5f, 1.5f * kStep) << "the forced return after the spin time";
        ASSERT_NE(weapon->mode, nullptr);
        EXPECT_TRUE(weapon->mode->IsReturnMode());
        weapon->BackInHand();
    }
}

// The cart is at (3, 0, 4) and was hit at (3, 1, 4), so the grind keeps an offset of one unit up.
// When the cart moves to x = 5 the weapon must be at (5, 1, 4).
TEST_F(HoldingModesTest, AGrindRidesTheObjectItHitFromWhereItHitIt) {
    goGameObject* cart = Make("Cart");
    ASSERT_TRUE(GameObjectPool_Register(cart, kThrowModesPool, nullptr));
    Mat44 at = Mat44_Identity();
    at.r[3] = Vec4_Set(3, 0, 4, 1);
    cart->transform.SetWorldMatrix(at);
    grind.StickToLastCollision = 1;
    Throw(&straight, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 20, 1));
    // The hit object is named by its id, so the cart had to be registered in the pool. Both hit
    // fields are set before the new mode starts, because that is when the grind takes its offset.
    weapon->hitObject = GameObjectId_Of(cart);
    weapon->hitPosition = Vec4_Set(3, 1, 4, 1);
    weapon->StartNewMode(Vec4_Set(3, 1, 4, 1), Vec4_UnitY(), &grind);
    auto* flight = static_cast<ThrowModeGrind*>(weapon->mode);
    weapon->UpdateThrowMode();
    EXPECT_LT(Length(Vec4_Sub(flight->position, Vec4_Set(3, 1, 4, 1))), 1e-4f) << "no jump";
    at.r[3] = Vec4_Set(5, 0, 4, 1);
    cart->transform.SetWorldMatrix(at);
    weapon->UpdateThrowMode();
    EXPECT_LT(Length(Vec4_Sub(flight->position, Vec4_Set(5, 1, 4, 1))), 1e-4f) << "moved with the cart";
}

// The target is 30 away but OutwardDistance is 6, so the grind point lies at z = 6 and the way out
// takes 6 / 10 = 0.6 s. Then the weapon grinds for 0.3 s and smashes.
TEST_F(HoldingModesTest, AGrindSmashGrindsAtItsReachAndItsSmashArcStopsTurningAtThreeQuarters) {
    Throw(&smash, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 30, 1));
    auto* flight = static_cast<ThrowModeGrindSmash*>(weapon->mode);
    ASSERT_NE(flight, nullptr);
    EXPECT_LT(Length(Vec4_Sub(flight->target, Vec4_Set(0, 1, 6, 1))), 1e-4f) << "at OutwardDistance";
    EXPECT_NEAR(flight->flyOutDuration, 0.6f, 1e-4f);
    int frames = 0;
    while (flight->phase == ThrowModeGrindSmash::kFlyOut && frames++ < 60) weapon->UpdateThrowMode();
    EXPECT_EQ(flight->phase, ThrowModeGrindSmash::kGrind);
    EXPECT_NEAR(frames * kStep, 0.6f, 1.5f * kStep);
    while (flight->phase == ThrowModeGrindSmash::kGrind && frames++ < 120) weapon->UpdateThrowMode();
    ASSERT_EQ(flight->phase, ThrowModeGrindSmash::kSmash);
    // Nothing to hit: the angle holds at 3π/2 and the weapon drifts on along the smash line.
    Vec4 before = flight->arcOrigin;
    for (int i = 0; i < 90; ++i) weapon->UpdateThrowMode();
    EXPECT_EQ(weapon->mode, static_cast<ThrowMode*>(flight));
    EXPECT_EQ(flight->phase, ThrowModeGrindSmash::kSmash);
    // 4.712389 is 3π/2, three quarters of a turn. With nothing to hit the angle stays there and
    // the mode goes on running, so the arc's origin has to travel on at the full speed for all 90
    // passes, three seconds.
    EXPECT_FLOAT_EQ(flight->arcAngle, 4.712389f);
    const Vec4 drift = Vec4_Sub(flight->arcOrigin, before);
    EXPECT_NEAR(Length(drift), 90.0f * kStep * flight->speed, 0.05f * Length(drift));
    EXPECT_GT(Dot3(Vec4_Normalize3(Vec4_WithW(drift, 0), Vec4_Zero()), flight->smashDirection), 0.999f);
}

// Jumps straight to the last phase. It lasts 30 passes and ends with no mode at all, unlike the
// grind, which hands over to the return. The flight clock has to be back at 0 as well.
TEST_F(HoldingModesTest, AGrindSmashEndsItselfOneSecondAfterItsSmash) {
    Throw(&smash, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 30, 1));
    auto* flight = static_cast<ThrowModeGrindSmash*>(weapon->mode);
    flight->phase = ThrowModeGrindSmash::kEnd;
    const int frames = FramesWhile(flight, 60);
    EXPECT_NEAR(frames * kStep, 1.0f, 1.5f * kStep);
    EXPECT_EQ(weapon->mode, nullptr);
    EXPECT_EQ(weapon->retired, nullptr) << "destroyed once its own call returned";
    EXPECT_EQ(weapon->flightTime, 0.0f);
}

// The centre lies at the reach of 8, not at the throw's target 30 away. The stay is timed from the
// moment the circling starts, as the elapsed time of 0 shows, so the way out doesn't shorten it.
TEST_F(HoldingModesTest, AWhirlwindCirclesAtItsReachAndLeavesOnlyAfterItsTimeTowardTheHand) {
    Throw(&whirl, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 30, 1));
    auto* flight = static_cast<ThrowModeWhirlWind*>(weapon->mode);
    ASSERT_NE(flight, nullptr);
    EXPECT_LT(Length(Vec4_Sub(flight->centre, Vec4_Set(0, 1, 8, 1))), 1e-4f) << "at OutwardDistance";
    EXPECT_FLOAT_EQ(flight->radius, 2.0f);
    int frames = 0;
    while (!flight->orbiting && frames++ < 120) weapon->UpdateThrowMode();
    ASSERT_TRUE(flight->orbiting);
    EXPECT_FLOAT_EQ(flight->elapsed, 0.0f);
    weapon->UpdateThrowMode();
    EXPECT_FLOAT_EQ(flight->speed, 6.0f) << "the circling speed, v times the scale";
    // Without revolutions the circle turns forward at v / radius.
    const float before = flight->orbitAngle;
    weapon->UpdateThrowMode();
    // One pass turns the circle by speed over radius times the step: 6 / 2 / 30 = 0.1 radian.
    EXPECT_NEAR(flight->orbitAngle - before, kStep * 6.0f / 2.0f, 1e-4f);
    const int left = FramesWhile(flight, 600);
    ASSERT_GT(left, 0);
    // The 2 stands for the passes already made since the circling began, so at least 28 more have
    // to follow before the second is up.
    EXPECT_GE((left + 2) * kStep, 1.0f - 1e-4f) << "never before WhirlWindTime";
}

// One pass covers 0.2 units, which at 0.1 revolutions each is 0.1257 radian, and divided by 0.5 it
// is 0.2513. Taken from the 0.1 radian of circling this leaves about -0.151, so the circle turns
// backwards.
TEST_F(HoldingModesTest, RevolutionsPerMeterTakeTheSpinOutOfTheCircling) {
    whirl.RevolutionsPerMeter = 0.1f;
    Throw(&whirl, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 30, 1));
    auto* flight = static_cast<ThrowModeWhirlWind*>(weapon->mode);
    for (int frames = 0; !flight->orbiting && frames < 120; ++frames) weapon->UpdateThrowMode();
    weapon->UpdateThrowMode();
    const float before = flight->orbitAngle;
    weapon->UpdateThrowMode();
    const float v = 6.0f;
    EXPECT_NEAR(flight->orbitAngle - before, kStep * v / 2.0f - v * kStep * 0.1f * 6.2831855f / 0.5f, 1e-4f);
}

// With an empty candidate list the first update has nothing to fly to and goes over to the
// standard return at once, rather than flying to the thrown point.
TEST_F(HoldingModesTest, AMultiHitWithNoTargetsToFlyThroughStartsBack) {
    Throw(&multi, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 10, 1));
    const ThrowMode* flight = weapon->mode;
    ASSERT_NE(flight, nullptr);
    weapon->UpdateThrowMode();
    ASSERT_NE(weapon->mode, nullptr);
    EXPECT_NE(weapon->mode, flight);
    EXPECT_TRUE(weapon->mode->IsReturnMode());
    EXPECT_GT(FramesUntilInHand(60), 0);
}

// Creatures on one faction hostile to itself, so every creature but the owner is an enemy.
class TargetListTest : public HoldingModesTest {
protected:
    // The soldiers' faction is listed as its own enemy, which makes them hostile to the owner. The
    // table is static, as the install call is given its address.
    void SetUp() override {
        HoldingModesTest::SetUp();
        static const uint8_t kEnemies[] = {kCreatureTeamUnset};
        static const FactionEntry kEntries[] = {{kCreatureTeamUnset, kEnemies, 1}};
        static const FactionTable kTable{kEntries, 1};
        FactionTable_Install(&kTable);
    }
    void TearDown() override {
        FactionTable_Install(nullptr);
        HoldingModesTest::TearDown();
    }
    // Places the creature's origin at the point, so its aim point lies half a capsule higher. It
    // checks with EXPECT, since ASSERT can't be used in a function that returns a value.
    goSoldier* Enemy(const char* name, Vec4 at) {
        goSoldier* s = MakeSoldier(name);
        EXPECT_TRUE(GameObjectPool_Register(s->gameObject, kThrowModesPool, nullptr));
        Mat44 m = Mat44_Identity();
        m.r[3] = at;
        s->gameObject->transform.SetWorldMatrix(m);
        return s;
    }
    static uint64_t Id(const goSoldier* s) { return GameObjectId_Of(s->gameObject); }
    // Searches the first candidateCount entries alone; what lies beyond them in the array is not
    // part of the list.
    bool IsCandidate(uint64_t id) const {
        return std::find(weapon->candidates, weapon->candidates + weapon->candidateCount, id) !=
               weapon->candidates + weapon->candidateCount;
    }
};

// One enemy is moved from row to row. The cone is 30 degrees and the reach 10: (4, 0, 2) is near
// enough but about 63 degrees off the aim. The row without hostility has to stay last, because it
// removes the faction table and nothing puts it back inside the loop.
TEST_F(TargetListTest, CandidatesAreTheOwnersEnemiesAndNeedOneInTheConeAndReachUnlessAllAreKept) {
    multi.AutoTargetMaxAngle = 30.0f;
    multi.AutoTargetMaxDistance = 10.0f;
    struct Row {
        Vec4 at;
        bool keepAll, hostile;
        int32_t expected;
    };
    const Row rows[] = {
        {Vec4_Set(0, 0, 5, 1), false, true, 1},  // ahead and near
        {Vec4_Set(0, 0, 15, 1), false, true, 0}, // ahead, out of reach
        {Vec4_Set(0, 0, -5, 1), false, true, 0}, // behind the owner
        {Vec4_Set(4, 0, 2, 1), false, true, 0},  // near but wide of the cone
        {Vec4_Set(0, 0, -5, 1), true, true, 1},  // kept all the same
        {Vec4_Set(0, 0, 5, 1), true, false, 0},  // no one is hostile
    };
    goSoldier* enemy = Enemy("Enemy", rows[0].at);
    Throw(&multi, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 10, 1));
    for (const Row& row : rows) {
        Mat44 m = Mat44_Identity();
        m.r[3] = row.at;
        enemy->gameObject->transform.SetWorldMatrix(m);
        if (!row.hostile) FactionTable_Install(nullptr);
        weapon->GatherTargetCandidates(row.keepAll);
        EXPECT_EQ(weapon->candidateCount, row.expected)
            << Vec4_GetX(row.at) << "," << Vec4_GetZ(row.at) << " keep all " << row.keepAll;
        EXPECT_FALSE(IsCandidate(Id(owner))) << "never the owner";
    }
}

// Seen from the weapon the way home leads along -z. The first creature is 2 aside and 4 ahead,
// about 27 degrees off and inside the cone of 45; the other stands 12 straight to the side, at 90
// degrees. Both are gathered, but only the first may become the target.
TEST_F(TargetListTest, TheWayBackPassesThroughAnEnemyInItsConeThenComesHome) {
    back.MaxTargets = 1;
    back.AutoTargetMaxAngle = 45.0f;
    Throw(&straight, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 20, 1));
    for (int i = 0; i < 15; ++i) weapon->UpdateThrowMode();
    const Vec4 far = AxeAt();
    goSoldier* onTheWay = Enemy("OnTheWay", Vec4_Add(far, Vec4_Set(2, -1, -4, 0)));
    goSoldier* aside = Enemy("Aside", Vec4_Add(far, Vec4_Set(12, -1, 0, 0)));
    // The point the axe should pass: the middle of the creature's capsule, as AimOf would give it,
    // here worked out from the place where the weapon turned round.
    const Vec4 passAt = Vec4_Add(far, Vec4_Set(2, -1 + 0.5f * onTheWay->GetCapsuleHeight(), -4, 0));
    weapon->StartReturn(true);
    ASSERT_NE(weapon->mode, nullptr);
    EXPECT_EQ(weapon->currentTarget, Id(onTheWay)) << "the one ahead on the way home";
    EXPECT_FALSE(IsCandidate(Id(onTheWay))) << "taken off the candidates";
    EXPECT_TRUE(IsCandidate(Id(aside))) << "gathered whatever the cone";
    float nearest = 1e9f, nearestAside = 1e9f;
    bool caught = false;
    for (int i = 0; i < 300 && !caught; ++i) {
        weapon->UpdateThrowMode();
        caught = weapon->IsInHand() && weapon->mode == nullptr;
        nearest = std::min(nearest, Length(Vec4_Sub(AxeAt(), passAt)));
        nearestAside = std::min(nearestAside, Length(Vec4_Sub(AxeAt(), AimOf(aside))));
    }
    EXPECT_TRUE(caught);
    EXPECT_LT(nearest, 0.25f) << "reached the creature";
    EXPECT_GT(nearestAside, 5.0f) << "the one outside the cone is left alone";
    EXPECT_EQ(weapon->targetsHit, 1);
}

// The same creature in the same place as on the way back above, but with MaxTargets 0. It must not
// be struck, even though it stands in the cone.
TEST_F(TargetListTest, AReturnAllowedNoTargetsGoesStraightHome) {
    back.MaxTargets = 0;
    back.AutoTargetMaxAngle = 45.0f;
    Throw(&straight, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 20, 1));
    for (int i = 0; i < 15; ++i) weapon->UpdateThrowMode();
    (void)Enemy("OnTheWay", Vec4_Add(AxeAt(), Vec4_Set(2, -1, -4, 0)));
    weapon->StartReturn(true);
    EXPECT_GT(FramesUntilInHand(60), 0);
    EXPECT_EQ(weapon->targetsHit, 0);
}

// From the first enemy the second is the root of 32, about 5.7, away and inside the second reach
// of 8. The third is 30 away and must never be approached. The return has to start once the two
// targets allowed are hit.
TEST_F(TargetListTest, AMultiHitFliesFromTheFirstEnemyToTheNearestNextAndThenStartsBack) {
    multi.MaxTargets = 2;
    multi.AutoTargetMaxAngle = 30.0f;
    multi.AutoTargetMaxDistance = 20.0f;
    multi.SecondaryTargetMaxDistance = 8.0f;
    multi.MultiHitMaxLength = 100.0f;
    goSoldier* first = Enemy("First", Vec4_Set(0, 0, 8, 1));
    goSoldier* second = Enemy("Second", Vec4_Set(4, 0, 12, 1));
    goSoldier* far = Enemy("Far", Vec4_Set(-30, 0, 12, 1));
    Throw(&multi, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 10, 1));
    weapon->GatherTargetCandidates(false);
    // All three count, although the far one is outside both cone and reach. Those limits decide
    // whether there is a list at all; once one enemy meets them, the others stay on it.
    ASSERT_EQ(weapon->candidateCount, 3);
    const ThrowMode* flight = weapon->mode;
    weapon->UpdateThrowMode();
    EXPECT_EQ(weapon->currentTarget, Id(first)) << "the first leg: the best aligned with the aim";
    EXPECT_EQ(weapon->nextTarget, Id(second)) << "bent toward the nearest one after it";
    float nearFirst = 1e9f, nearSecond = 1e9f, nearFar = 1e9f;
    for (int i = 0; i < 200 && weapon->mode == flight; ++i) {
        weapon->UpdateThrowMode();
        nearFirst = std::min(nearFirst, Length(Vec4_Sub(AxeAt(), AimOf(first))));
        nearSecond = std::min(nearSecond, Length(Vec4_Sub(AxeAt(), AimOf(second))));
        nearFar = std::min(nearFar, Length(Vec4_Sub(AxeAt(), AimOf(far))));
    }
    ASSERT_NE(weapon->mode, nullptr);
    EXPECT_TRUE(weapon->mode->IsReturnMode()) << "back once both were hit";
    EXPECT_LT(nearFirst, 0.25f);
    EXPECT_LT(nearSecond, 0.25f);
    EXPECT_GT(nearFar, 20.0f) << "beyond the second reach";
}

// Global because the warning hook captures nothing. Entries stay in the order the warnings are
// given, which the comparison near the hand relies on.
std::vector<std::pair<uint64_t, int32_t>> g_warnings; // {creature id, move trigger}

// Puts the weapon at (0, 1, 5) moving along +z and checks who hears it coming. The trigger depends
// on the side the creature shows to the weapon: 94 from the front, 95 left, 96 right, 97 from
// behind. The cone is 20 degrees, so a creature half a unit aside at 7 units ahead is inside at 4
// degrees.
TEST_F(TargetListTest, ApproachedCreaturesAreWarnedOnceFromTheirSideAndOnesFacingAwayOnlyNearTheHand) {
    static const ThrowableSeamHooks hooks{[](goCreature* c, int32_t trigger) {
        g_warnings.push_back({GameObjectId_Of(c->gameObject), trigger});
    }};
    ThrowableSeams_Install(&hooks);
    dc::tGlobal global{};
    global.WarnApproachMinAngle = 20.0f;
    Throwables_UseGameData(&global);
    g_warnings.clear();
    // Facing along the flight (+z) is facing away from the weapon.
    struct Row {
        const char* name;
        Vec4 at, facing;
        int32_t trigger; // 0: not warned while away from the hand
    };
    const Row rows[] = {
        {"Front", Vec4_Set(0, 0, 11, 1), Vec4_Set(0, 0, -1, 0), 94},
        {"Right", Vec4_Set(0.5f, 0, 12, 1), Vec4_Set(1, 0, 0, 0), 96},
        {"Left", Vec4_Set(-0.5f, 0, 13, 1), Vec4_Set(-1, 0, 0, 0), 95},
        {"Away", Vec4_Set(0, 0, 14, 1), Vec4_Set(0, 0, 1, 0), 0},
        {"Wide", Vec4_Set(10, 0, 8, 1), Vec4_Set(0, 0, -1, 0), 0},
        {"Far", Vec4_Set(0, 0, 40, 1), Vec4_Set(0, 0, -1, 0), 0}, // past 20 × cos 20°
        {"Behind", Vec4_Set(0, 0, 2, 1), Vec4_Set(0, 0, -1, 0), 0},
    };
    std::vector<goSoldier*> made;
    for (const Row& row : rows) {
        goSoldier* s = Enemy(row.name, row.at);
        Mat44 m = Mat44_Identity();
        m.r[2] = row.facing;
        // Up crossed with the facing gives the matching side axis, so the matrix stays a proper
        // rotation for each of the facings in the table.
        m.r[0] = Vec4_Cross3(Vec4_UnitY(), row.facing);
        m.r[3] = row.at;
        s->gameObject->transform.SetWorldMatrix(m);
        made.push_back(s);
    }
    Throw(&multi, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 10, 1));
    // Keeps everyone, so that the checks in the warning itself, and not the gathering, decide who
    // is left out.
    weapon->GatherTargetCandidates(true);
    ASSERT_EQ(weapon->candidateCount, static_cast<int32_t>(std::size(rows)));
    weapon->velocity = Vec4_Set(0, 0, 20, 0);
    // Velocity and position are set by hand, since no update is run. The warning is then asked for
    // twice, and the second call must stay silent for those already warned.
    weapon->mode->position = Vec4_Set(0, 1, 5, 1);
    weapon->WarnApproachedCreatures();
    weapon->WarnApproachedCreatures();
    for (size_t i = 0; i < std::size(rows); ++i) {
        const uint64_t id = Id(made[i]);
        const auto heard =
            std::count_if(g_warnings.begin(), g_warnings.end(), [&](auto& w) { return w.first == id; });
        const auto match =
            std::find_if(g_warnings.begin(), g_warnings.end(), [&](auto& w) { return w.first == id; });
        EXPECT_EQ(heard, rows[i].trigger != 0 ? 1 : 0) << rows[i].name << ": warned once at most";
        if (rows[i].trigger != 0 && match != g_warnings.end())
            EXPECT_EQ(match->second, rows[i].trigger) << rows[i].name;
    }
    // Near the hand every one within reach is warned, whatever the cone or its facing: the one
    // facing away from behind. The warned stay quiet.
    g_warnings.clear();
    // One unit from the origin, where the owner stands, counts as near the hand. The list of
    // warnings was cleared but the weapon's memory was not, so Front, Right and Left stay silent
    // and the rest come in the order of the rows.
    weapon->mode->position = Vec4_Set(0, 1, 1, 1);
    weapon->WarnApproachedCreatures();
    const std::vector<std::pair<uint64_t, int32_t>> nearHand = {
        {Id(made[3]), 97}, {Id(made[4]), 94}, {Id(made[6]), 94}};
    EXPECT_EQ(g_warnings, nearHand) << "Away, Wide and Behind; Far is out of reach";
    // The game data is a local of this test, so the pointer to it has to be taken back before the
    // test ends.
    Throwables_UseGameData(nullptr);
}

// The chained blade: its owner's chain requests and hold window recorded.
struct ChainRecord {
    std::vector<ChainRequest> requests;
    bool windowOpen = false;
};
ChainRecord g_chain;

class ChainModesTest : public ThrowModesTest {
protected:
    // Copies the hook table the base installed and replaces two entries, so the base's recording
    // of moves and of the returning flag keeps working. The copy is a member, as its address is
    // installed until TearDown.
    void SetUp() override {
        ThrowModesTest::SetUp();
        g_chain = ChainRecord{};
        hooks = ThrowModeSeams();
        hooks.chainRequest = [](tThrowable*, const ChainRequest& r) { g_chain.requests.push_back(r); };
        // Open only for this one window name, so a mode that asked for another name would find it
        // shut and fail the hold test.
        hooks.persistWindow = [](goCreature*, uint64_t name, const tThrowable*) {
            return g_chain.windowOpen && name == StringHash64NoCase("SCR_ChainedWeaponThrowPersist");
        };
        ThrowModeSeams_Install(&hooks);
        // Changed after the weapon was built; this works because the weapon holds the address of
        // `data` and not a copy.
        data.SubType = kThrowChained;
        data.StandardReturnMode = &chainBack;
        Head(toss, kTTChainToss);
        toss.OutwardDistance = 10.0f;
        toss.ScaleGravity = 1.0f;
        toss.ScaleGravityOnTaut = 1.0f;
        toss.MaxHoldTime = 0.5f;
        toss.PercentSlackRelease = 0.5f;
        Head(chainBack, kTTChainReturn);
        chainBack.EaseOut = 0.5f;
        chainBack.CurveRightAmount = 1.0f;
    }
    int Count(eChainRequest kind) const {
        return static_cast<int>(std::count_if(g_chain.requests.begin(), g_chain.requests.end(),
                                              [kind](const ChainRequest& r) { return r.kind == kind; }));
    }
    int Moves(int32_t id) const {
        return static_cast<int>(std::count(g_rec.moves.begin(), g_rec.moves.end(), id));
    }
    /// Tossed from (0, 1, 0) at a point behind the owner; passes until the blade hangs taut.
    ThrowModeChainToss* TossUntilTaut() {
        Throw(&toss, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 20, 1));
        auto* mode = dynamic_cast<ThrowModeChainToss*>(weapon->mode);
        if (mode == nullptr) return nullptr;
        for (int i = 0; i < 120 && weapon->mode == mode && mode->phase == 0; ++i) weapon->UpdateThrowMode();
        return weapon->mode == mode && mode->phase == 1 ? mode : nullptr;
    }

    ThrowModeSeamHooks hooks{};
    dc::tThrowModeChainToss toss{};
    dc::tThrowModeChainReturn chainBack{};
};

// The target given to the throw is not used here: the blade goes OutwardDistance, 10 units, along
// the aim view's ray, which the test reads for itself and compares. The second half throws the
// other way as a standard weapon, and then neither tension nor the throw flag may be asked for.
TEST_F(ChainModesTest, ATossBehindTheThrowerGoesTheOutwardDistanceAlongTheAimView) {
    Throw(&toss, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, 20, 1));
    auto* mode = dynamic_cast<ThrowModeChainToss*>(weapon->mode);
    ASSERT_NE(mode, nullptr);
    Vec4 origin, direction;
    camera::Camera_GetViewRay(StringHash64NoCase("goret_aim"), &origin, &direction);
    const Vec4 expected = Vec4_Add(origin, Vec4_Scale(direction, 10.0f));
    EXPECT_NEAR(Length(Vec4_Sub(mode->target, expected)), 0.0f, 1e-4f);
    EXPECT_EQ(mode->phase, 0);
    // The chain asked for: its vector, the throw flag, and the target with slack 10000 and 0.6.
    ASSERT_GE(Count(eChainRequest::kTarget), 1);
    const auto target = std::find_if(g_chain.requests.begin(), g_chain.requests.end(),
                                     [](const ChainRequest& r) { return r.kind == eChainRequest::kTarget; });
    EXPECT_EQ(target->values[1], 10000.0f);
    EXPECT_EQ(target->values[3], 0.6f);
    EXPECT_GE(target->values[0], 1.0f);
    EXPECT_EQ(Count(eChainRequest::kChainVector), 1);
    EXPECT_GE(Count(eChainRequest::kThrowFlag), 1);
    // An owner that is no chained weapon gets no chain tension.
    data.SubType = kThrowStandard;
    g_chain.requests.clear();
    weapon->BeginThrow(nullptr, nullptr);
    weapon->SetStatus(kTOSInHand);
    Throw(&toss, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, -20, 1));
    EXPECT_EQ(Count(eChainRequest::kTension), 0);
    EXPECT_EQ(Count(eChainRequest::kThrowFlag), 0);
}

// With the window shut a single taut pass leads to the return. With it open the blade hangs for
// MaxHoldTime: 0.5 s is 15 passes and 0.2 s is 6, with up to two more for the change of state.
TEST_F(ChainModesTest, TheYankPlaysOnceAndTheTautBladeHoldsOnlyWhileTheWindowIsOpenUpToMaxHoldTime) {
    struct Case {
        bool window;
        float hold;
        int least, most; // taut passes before the return
    } cases[] = {{false, 0.5f, 1, 1}, {true, 0.5f, 15, 17}, {true, 0.2f, 6, 8}};
    for (const Case& c : cases) {
        toss.MaxHoldTime = c.hold;
        g_chain.windowOpen = c.window;
        // Cleared for each case, because the yank is counted again and the catch before it has
        // left its own move behind.
        g_rec.moves.clear();
        ThrowModeChainToss* mode = TossUntilTaut();
        ASSERT_NE(mode, nullptr);
        EXPECT_EQ(Moves(kChainYankMove), 1) << "once, before the blade went taut";
        EXPECT_TRUE(mode->yankPlayed);
        int passes = 0;
        while (weapon->mode == mode && passes < 100) {
            weapon->UpdateThrowMode();
            ++passes;
        }
        EXPECT_GE(passes, c.least) << c.window << " " << c.hold;
        EXPECT_LE(passes, c.most) << c.window << " " << c.hold;
        EXPECT_NE(dynamic_cast<ThrowModeChainReturn*>(weapon->mode), nullptr)
            << "the standard return took over";
        EXPECT_EQ(Moves(kChainYankMove), 1);
        EXPECT_EQ(FramesUntilInHand(200) > 0, true);
        weapon->BeginThrow(nullptr, nullptr);
        weapon->SetStatus(kTOSInHand);
    }
}

// The catch comes when the squared distance to the catch point is below 0.2, that is within about
// 0.447. The distance is taken before each pass, so the last one kept belongs to a point that was
// still outside.
TEST_F(ChainModesTest, TheReturnArrivesWithinTheRootOfPointTwoAndCatchesWithTheCatchMove) {
    ASSERT_NE(TossUntilTaut(), nullptr);
    weapon->UpdateThrowMode(); // the window is shut: the return starts
    auto* back = dynamic_cast<ThrowModeChainReturn*>(weapon->mode);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(weapon->GetStatus(), kTOSInFlightReturn);
    EXPECT_EQ(Count(eChainRequest::kReset), 1);
    EXPECT_FALSE(back->IsCollisionActive());
    EXPECT_FALSE(back->RespondsToCreatureCollision());
    float last = 1e9f;
    int frames = 0;
    while (weapon->mode == back && frames < 200) {
        last = Length(Vec4_Sub(AxeAt(), back->GetCatchPoint()));
        weapon->UpdateThrowMode();
        ++frames;
    }
    EXPECT_LT(frames, 200);
    EXPECT_GE(last * last, 0.2f - 1e-4f) << "the last placed point was still outside";
    EXPECT_TRUE(weapon->IsInHand());
    EXPECT_EQ(Moves(kChainCatchMove), 1);
    EXPECT_EQ(Count(eChainRequest::kRelax), 1);

    // Started within the root of 0.2 of the catch point: caught on the first pass, whatever the time.
    chainBack.Speed.Base = 0.001f;
    ASSERT_NE(TossUntilTaut(), nullptr);
    weapon->UpdateThrowMode();
    back = dynamic_cast<ThrowModeChainReturn*>(weapon->mode);
    ASSERT_NE(back, nullptr);
    // Moved to 0.3 from the catch point: 0.09 is below 0.2, so the catch is due at once. The tiny
    // speed set above would make the flight very long if time decided it.
    back->startPoint = Vec4_Add(back->GetCatchPoint(), Vec4_Set(0.3f, 0, 0, 0));
    weapon->UpdateThrowMode();
    EXPECT_TRUE(weapon->IsInHand());
    EXPECT_EQ(Moves(kChainCatchMove), 2);
}

// Infinities go into the toss and a NaN into the return's easing. The position must be finite
// before each pass, and the weapon must be back in the hand within 120 passes, through both modes.
TEST_F(ChainModesTest, NonFiniteRecordValuesKeepTheBladeFiniteAndTheReturnEndsInTheCatch) {
    const float inf = std::numeric_limits<float>::infinity();
    toss.OffsetRotationCenter = inf;
    toss.ScaleGravityOnTaut = inf;
    chainBack.EaseOut = std::numeric_limits<float>::quiet_NaN();
    Throw(&toss, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, -20, 1));
    ASSERT_NE(weapon->mode, nullptr);
    for (int i = 0; i < 120 && weapon->mode != nullptr; ++i) {
        EXPECT_TRUE(Vec4_IsFinite(weapon->mode->position)) << i;
        weapon->UpdateThrowMode();
    }
    EXPECT_TRUE(weapon->IsInHand());
}

// Calls WindUp directly with chosen shares of the wind-up. With PercentSlackRelease at 0.5 the
// share 0.4 does nothing, 0.6 releases, and 0.8 must not release again.
TEST_F(ChainModesTest, TheSlackIsReleasedOncePastItsShareOfTheWindUp) {
    Throw(&toss, Vec4_Set(0, 1, 0, 1), Vec4_Set(0, 1, -20, 1));
    auto* mode = dynamic_cast<ThrowModeChainToss*>(weapon->mode);
    ASSERT_NE(mode, nullptr);
    // The throw has already made requests of its own, so they are dropped; the length request can
    // then be read as the first entry.
    g_chain.requests.clear();
    mode->WindUp(kStep, 0.4f);
    EXPECT_FALSE(mode->released);
    mode->WindUp(kStep, 0.6f);
    mode->WindUp(kStep, 0.8f);
    EXPECT_TRUE(mode->released);
    EXPECT_EQ(Count(eChainRequest::kLength), 1) << "once";
    EXPECT_GE(mode->reach, 0.5f);
    EXPECT_LE(mode->reach, toss.OutwardDistance);
    // The length asked for is an eighth more than the reach: a reach of 10 would ask for 11.25.
    EXPECT_NEAR(g_chain.requests[0].values[0], mode->reach * 1.125f, 1e-5f);
}

} // namespace
