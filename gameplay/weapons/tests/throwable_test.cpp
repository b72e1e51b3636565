// The thrown weapon under a straight-line test mode: the mode storage when a mode hands over from
// inside its own update, the registry's limit, status changes and the kept sound, the frame's
// tracking, triggers and world-hit latch, the kind table, the release and the return, the spin
// axis at release, the contacts' on-hit actions, the embed in the pending creature with the
// creatures' stuck lists, the hit-surface joint and the saved stuck record, the wind-up's aim and
// cinematic hold, and an object a breakable takes over.
#include "gameplay/weapons/throwable.h"

#include "core/math/quat.h"
#include "core/text/string_hash.h"
#include "framework/containers/breadth_first_keys.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "gameplay/pickups/reticle.h"
#include "gameplay/weapons/tests/recording_body.h"
#include "gameplay/weapons/tests/test_throw_mode.h"
#include "gameplay/weapons/throwable_seams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace gotest;
using namespace attachment;
using weapontest::BuildOut;
using weapontest::BuildReturn;
using weapontest::g_log;
using weapontest::ModeLog;

// Drives one thrown weapon by hand, without a frame loop: the tests call the throw, the mode pass
// and the frame update themselves and then read the status, the mode pointer and two global logs.
// The fixture gives the weapon's seams a recording hook table and installs test builders for the
// straight and the return kind. Order matters: a throw is begun, released and taken over by the
// mode pass, and a hit noted in flight is confirmed by a later mode pass before a frame update
// acts on it. Both logs are globals which SetUp resets, because captureless hooks cannot reach the
// fixture.
struct ThrowableSeamLog {
    std::vector<int32_t> triggers;
    std::vector<int32_t> effects;
    int stops = 0;
    int recallMarks = 0;
};
ThrowableSeamLog g_throwableSeams;

// The host pool is kept apart so that a test can release it in the middle of a flight or an embed
// while the owner and the weapon keep their ids in the first pool.
constexpr int32_t kThrowablePool = 46;
constexpr int32_t kHostPool = 48;

// Short form for the keys of the on-hit tables. The function also takes an earlier hash to
// continue from, which is how a key of action and class is made.
uint64_t H(const char* s) {
    return StringHash64NoCase(s);
}

class ThrowableTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        Pools({"goSoldier"}, 4);
        owner = MakeSoldier("Hero");
        ASSERT_NE(owner, nullptr);
        target = MakeSoldier("Enemy")->gameObject;
        system = std::make_unique<AttachmentSystem>(owner);
        // The record gets the address of a fixture member whose contents are filled two lines
        // further down. The member outlives the weapon, which TearDown destroys first.
        data = weapontest::ThrowableRecord(&returnMode);
        outMode = weapontest::StraightThrow();
        // Copied from the straight throw, so the two records differ in the kind alone and a
        // difference seen in a test comes from the kind.
        returnMode = outMode;
        returnMode.Type = kTTReturn;
        g_log = ModeLog{};
        g_throwableSeams = ThrowableSeamLog{};
        // A throw whose kind has no builder is refused, so both must be in place before a test
        // throws. The table is global, and TearDown empties the two entries again.
        ThrowModes_Install(kTTStraight, &BuildOut);
        ThrowModes_Install(kTTReturn, &BuildReturn);
        // The entries are positional, so a member added or moved in the hook struct shifts them.
        // Static, because the table is installed by pointer and used after SetUp has returned.
        // Tests that need more hooks copy the installed table, set single members and install the
        // copy, which keeps the recorders working.
        static const ThrowableSeamHooks hooks{
            [](goCreature*, int32_t id) { g_throwableSeams.triggers.push_back(id); },
            [](goCreature*, bool) { ++g_throwableSeams.recallMarks; },
            [](int32_t code, Vec4, Vec4, uint64_t) { g_throwableSeams.effects.push_back(code); },
            [](goClient*, uint64_t) { ++g_throwableSeams.stops; },
            nullptr,
            nullptr,
            nullptr,
        };
        ThrowableSeams_Install(&hooks);
        axe = Make("Axe");
        // Ids for the owner and the weapon: both are re-read through them.
        ASSERT_TRUE(GameObjectPool_CreateWithId(kThrowablePool));
        ASSERT_TRUE(GameObjectPool_Register(owner->gameObject, kThrowablePool, nullptr));
        ASSERT_TRUE(GameObjectPool_Register(axe, kThrowablePool, nullptr));
        // Built last, when its owner, its record, the hooks and the ids it is looked up by are in
        // place. It starts in hand without a mode.
        weapon = std::make_unique<tThrowable>(system.get(), nullptr, &data, axe);
    }
    // The weapon goes first, while the attachment system, the hooks and the pool are still there
    // for whatever its destructor does. The creature world goes last, since it made the owner and
    // the objects.
    void TearDown() override {
        weapon.reset();
        system.reset();
        ThrowableSeams_Install(nullptr);
        ThrowModes_Install(kTTStraight, nullptr);
        ThrowModes_Install(kTTReturn, nullptr);
        // Tests hand in tables that live on their own stack; taking the pointer out here keeps a
        // later test from reading a dead one.
        Throwables_UseGameData(nullptr);
        GameObjectPool_ReleaseId(kThrowablePool, false);
        CreatureWorld::TearDown();
    }
    /// A world object the weapon can stick in, with an id.
    goGameObject* Wall() {
        goGameObject* wall = Make("Wall");
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with
        // a result does not allow.
        EXPECT_TRUE(GameObjectPool_Register(wall, kThrowablePool, nullptr));
        return wall;
    }
    /// Thrown, hits the object, and the next frame sticks.
    void StickIn(goGameObject* host) {
        // The latch walks through three values here: the registered hit sets it to 1, the second
        // mode pass confirms it as 2, and the frame update sticks the weapon and sets it back to
        // 0. The first mode pass finishes the release, so it has to come before the hit. Leaving
        // out a step leaves the weapon in flight.
        ThrowOut();
        weapon->UpdateThrowMode();
        weapon->RegisterWorldHit(Vec4_Set(0, 0, 3, 1), Vec4_UnitY(), GameObjectId_Of(host));
        weapon->UpdateThrowMode();
        weapon->UpdateFrame(0.1f);
    }
    int Triggers(int32_t id) const {
        return static_cast<int>(
            std::count(g_throwableSeams.triggers.begin(), g_throwableSeams.triggers.end(), id));
    }
    /// Begins the straight throw and lets it go as the wind-up would.
    void ThrowOut() {
        // The weapon keeps this pointer as an opaque request and the tests never read through it,
        // so the address is what counts. Static, so that it stays valid after the helper has
        // returned.
        static int request = 0;
        weapon->BeginThrow(&outMode, &request);
        ASSERT_NE(weapon->mode, nullptr);
        // Called directly in place of the wind-up in the frame update, so no request progress is
        // needed to reach flight.
        weapon->ReleaseByMode();
        ASSERT_EQ(weapon->GetStatus(), kTOSInFlightOut);
    }

    goSoldier* owner = nullptr;
    std::unique_ptr<AttachmentSystem> system;
    dc::tAttachments_tThrowable data{};
    dc::tThrowModeData outMode{}, returnMode{};
    goGameObject* axe = nullptr;
    goGameObject* target = nullptr;
    std::unique_ptr<tThrowable> weapon;
};

TEST_F(ThrowableTest, AModeThatHandsOverInsideItsOwnUpdateLivesUntilTheCallReturns) {
    ThrowOut();
    // Runs the mode's Begin; without it the mode would be updated before it has started.
    weapon->ThrownOut(0.0f, false);
    ThrowMode* first = weapon->mode;
    const int firstSlot = weapon->modeSlot;
    // Tells the test mode at which update to hand over to the return. The loop below runs far
    // enough to pass that point.
    g_log.handOverAt = 2;
    for (int i = 0; i < 3; ++i) {
        weapon->ThrownOut(0.0f, false); // no effect on a return mode built since: its Begin ran already
        // The update must go through CallMode. A mode that ends itself is still on the call stack,
        // so the weapon sets it aside and destroys it after the call has come back; destroying it
        // at once would leave Update running on a dead object.
        weapon->CallMode([](ThrowMode* m) { return m->Update(1.0f / 30.0f); });
    }
    EXPECT_TRUE(g_log.endedSeenAfterHandOver);
    EXPECT_TRUE(g_log.slotKeptAfterHandOver) << "the ended mode was destroyed under its own call";
    EXPECT_FALSE(g_log.destroyedWhileUpdating);
    ASSERT_NE(weapon->mode, nullptr);
    EXPECT_NE(weapon->mode, first);
    EXPECT_NE(weapon->modeSlot, firstSlot) << "the new mode is built in the other slot";
    EXPECT_TRUE(weapon->mode->IsReturnMode());
    // Nothing is left waiting for its destruction once the outermost call is over.
    EXPECT_EQ(weapon->retired, nullptr);
    // The straight mode and the return were built and the straight one was destroyed: 2 - 1 = 1.
    EXPECT_EQ(g_log.constructed - g_log.destroyed, 1) << "only the running mode lives";
    EXPECT_EQ(Triggers(kTriggerReturnStarted), 1);
}

TEST_F(ThrowableTest, TheThirtyThirdThrowableWorksButGetsNoModePass) {
    std::vector<std::unique_ptr<tThrowable>> more;
    const int before = tThrowable::RegisteredCount();
    // The fixture's weapon already holds a place, so starting from the present count makes one
    // weapon more than the registry takes. The last one built is the one left out.
    for (int i = before; i < kThrowableRegistryCapacity + 1; ++i)
        more.push_back(std::make_unique<tThrowable>(system.get(), nullptr, &data, Make("More")));
    EXPECT_EQ(tThrowable::RegisteredCount(), kThrowableRegistryCapacity);
    tThrowable* extra = more.back().get();
    for (int i = 0; i < kThrowableRegistryCapacity; ++i) EXPECT_NE(tThrowable::Registered(i), extra);
    EXPECT_EQ(extra->GetStatus(), kTOSInHand) << "it works all the same";
    // The counters run on across tests, so the visits of this pass are taken as a difference.
    const ThrowableCounters start = Throwables_Counters();
    Throwables_ModePass();
    EXPECT_EQ(Throwables_Counters().visits - start.visits, uint64_t(kThrowableRegistryCapacity));
    // The weapon without a place is destroyed along with the others and must not take a registered
    // one out; the count comes back exactly to where it began.
    more.clear();
    EXPECT_EQ(tThrowable::RegisteredCount(), before);
}

TEST_F(ThrowableTest, StatusChangesStopTheKeptSoundOnceAndCopyTheBodyWhenLeavingLoose) {
    weapontest::RecordingBody body;
    weapontest::BodyScope scope(&body);
    weapon->BindPhysicsBody();
    // Taken after the binding, which may place the body itself, so that the checks below count
    // status changes alone.
    const int bound = body.skeletonDrivenSets;
    // Set by hand; a value other than 0 stands for a sound that is still kept.
    weapon->keptSoundHash = 7;
    weapon->SetStatus(kTOSInHand);
    EXPECT_EQ(g_throwableSeams.stops, 0) << "the same value does nothing";
    EXPECT_EQ(weapon->keptSoundHash, 7u);
    // Flight is the one change here that leaves the sound running. The move to falling stops it,
    // and the move to the ground finds nothing left to stop.
    weapon->SetStatus(kTOSInFlightOut);
    EXPECT_EQ(g_throwableSeams.stops, 0) << "flight keeps the sound";
    weapon->SetStatus(kTOSFalling);
    EXPECT_EQ(g_throwableSeams.stops, 1);
    weapon->SetStatus(kTOSOnGround);
    EXPECT_EQ(g_throwableSeams.stops, 1) << "stopped once";
    ASSERT_EQ(body.skeletonDrivenSets, bound + 1) << "leaving falling copies the body";
    weapon->SetStatus(kTOSOnGround);
    EXPECT_EQ(body.skeletonDrivenSets, bound + 1);
    // Falling and on the ground are the loose statuses. Falling to ground gives bound + 1, ground
    // to ground is no change, and ground to hand gives bound + 2; the earlier steps, hand to
    // flight and flight to falling, add nothing.
    weapon->SetStatus(kTOSInHand);
    EXPECT_EQ(body.skeletonDrivenSets, bound + 2);
}

TEST_F(ThrowableTest, EnteringInHandEndsTheMode) {
    ThrowOut();
    const int destroyed = g_log.destroyed;
    // The status change alone must end the mode, without BackInHand, so a path that merely sets
    // the status leaves no mode and no mode data behind.
    weapon->SetStatus(kTOSInHand);
    EXPECT_EQ(weapon->mode, nullptr);
    EXPECT_EQ(weapon->throwModeData, nullptr);
    EXPECT_EQ(g_log.destroyed, destroyed + 1);
}

TEST_F(ThrowableTest, TriggerNinetyThreeRunsEveryFrameBeyondTheCallbackDistance) {
    // At z 1 the weapon is within the 2 and nothing fires; at z 5 it is beyond, and three frames
    // give three triggers. There is no latch, so whatever answers the trigger must bear being
    // called each frame.
    data.CallbackDistance = 2.0f;
    weapon->SetStatus(kTOSInFlightOut);
    axe->transform.SetWorldMatrix(
        Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(), Vec4_Set(0, 0, 1, 1)));
    weapon->UpdateFrame(0.1f);
    EXPECT_EQ(Triggers(kTriggerBeyondCallbackDistance), 0);
    axe->transform.SetWorldMatrix(
        Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(), Vec4_Set(0, 0, 5, 1)));
    for (int i = 0; i < 3; ++i) weapon->UpdateFrame(0.1f);
    EXPECT_EQ(Triggers(kTriggerBeyondCallbackDistance), 3);
}

TEST_F(ThrowableTest, TrackingMeasuresVelocityAndSpinAndADtOfZeroKeepsThem) {
    weapon->SetStatus(kTOSSuspended);
    axe->transform.SetWorldMatrix(Mat44_Identity());
    // Gives the tracking an earlier transform to measure from; without it the next frame would
    // compare with whatever was there before.
    weapon->UpdateFrame(0.5f);
    // A quarter turn about z in half a second: 30 revolutions a minute; 1 unit along x.
    const Mat44 turned =
        Mat44_FromRows(Vec4_Set(0, 1, 0, 0), Vec4_Set(-1, 0, 0, 0), Vec4_UnitZ(), Vec4_Set(1, 0, 0, 1));
    axe->transform.SetWorldMatrix(turned);
    weapon->UpdateFrame(0.5f);
    // One unit in half a second is 2 units a second.
    EXPECT_NEAR(Vec4_GetX(weapon->velocity), 2.0f, 1e-4f);
    EXPECT_NEAR(weapon->revolutionsPerMinute, 30.0f, 1e-3f);
    // The weapon has not moved, so dividing by this dt would be 0 / 0; the frame has to keep the
    // old values instead.
    weapon->UpdateFrame(0.0f);
    EXPECT_NEAR(Vec4_GetX(weapon->velocity), 2.0f, 1e-4f) << "dt 0 keeps the last velocity";
    // A status outside the tracked ones sets spin and velocity to zero, so the values of the last
    // flight do not linger.
    weapon->SetStatus(kTOSOnGround);
    weapon->UpdateFrame(0.5f);
    EXPECT_EQ(weapon->revolutionsPerMinute, 0.0f) << "no tracking, no spin";
    EXPECT_EQ(Vec4_GetX(weapon->velocity), 0.0f);
}

TEST_F(ThrowableTest, ALatchConfirmedWhileNotFlyingIsClearedWithoutSticking) {
    struct Case {
        uint16_t status;
        bool borrowed;
        uint16_t after;
    };
    const uint64_t wall = GameObjectId_Of(Wall());
    // A latch confirmed in flight sticks the weapon. On the ground the same latch is dropped and
    // the status stays, and a borrowed weapon asks to be detached as well.
    for (const Case c : {Case{kTOSInFlightOut, false, kTOSStuck}, Case{kTOSOnGround, false, kTOSOnGround},
                         Case{kTOSOnGround, true, kTOSOnGround}}) {
        weapon->SetStatus(c.status);
        // The record is written directly in place of RegisterWorldHit, which leaves just the
        // confirming and the clearing of the latch under test.
        weapon->stuck.hostId = wall;
        weapon->borrowed = c.borrowed;
        weapon->detachRequested = 0;
        weapon->stuck.worldHitLatch = 1;
        weapon->UpdateThrowMode();
        // The mode pass merely confirms; the status is acted on in the frame update that follows.
        EXPECT_EQ(weapon->stuck.worldHitLatch, 2u);
        weapon->UpdateFrame(0.1f);
        EXPECT_EQ(weapon->stuck.worldHitLatch, 0u);
        EXPECT_EQ(weapon->GetStatus(), c.after) << c.status;
        EXPECT_EQ(weapon->detachRequested, c.borrowed ? 1 : 0) << c.status;
        weapon->borrowed = false;
        weapon->detachRequested = 0;
        // The first case ends stuck in the wall, so the next one needs a weapon without that
        // state.
        weapon->ResetState();
    }
}

TEST_F(ThrowableTest, KindsWithoutAClassAreRefusedWithoutAMode) {
    ThrowModes_Install(kTTStraight, nullptr);
    // The kind goes into a byte field, so 200 can really arrive from data and has to be refused as
    // quietly as the low numbers.
    for (int kind : {0, 1, 2, 3, 7, 12, 14, 15, 200}) {
        dc::tThrowModeData d = outMode;
        d.Type = static_cast<uint8_t>(kind);
        // The record's own address serves as the request, so the refusal cannot come from a
        // missing one.
        weapon->BeginThrow(&d, &d);
        EXPECT_EQ(weapon->mode, nullptr) << kind;
        EXPECT_EQ(weapon->throwModeData, nullptr) << kind;
        // A refusal must come before the status changes, or the weapon would be left in a throw
        // start with no mode to end it.
        EXPECT_EQ(weapon->GetStatus(), kTOSInHand) << kind;
    }
    weapon->BeginThrow(nullptr, nullptr);
    EXPECT_EQ(weapon->mode, nullptr);
}

TEST_F(ThrowableTest, AReturnBegunWhileStuckStaysStuckWithoutSoundOrDetach) {
    weapon->SetStatus(kTOSStuck);
    weapon->SetStuckType(KSTEnemy);
    // No request is given. A straight throw without one is handed back by the wind-up, but a
    // return needs none and is released all the same.
    weapon->BeginThrow(&returnMode, nullptr);
    ASSERT_NE(weapon->mode, nullptr);
    // The start of the throw shows for one step even though the weapon is stuck; the release then
    // puts the stuck status back instead of going to flight.
    EXPECT_EQ(weapon->GetStatus(), kTOSInHandThrowStart);
    EXPECT_EQ(g_log.constructed, 1);
    weapon->UpdateFrame(0.1f); // the wind-up releases a return at once
    EXPECT_EQ(weapon->GetStatus(), kTOSStuck);
    EXPECT_EQ(weapon->stuckType, uint32_t(KSTEnemy)) << "the hand keeps its stuck state";
    EXPECT_EQ(weapon->keptSoundHash, 0u);
    // The release is only marked here; the mode pass carries it out.
    EXPECT_EQ(weapon->releasePending, 1);
    const int updates = g_log.updates;
    weapon->UpdateThrowMode();
    EXPECT_EQ(g_log.updates, updates + 1) << "a return mode is updated while stuck";
}

TEST_F(ThrowableTest, TheWindUpReleasesPastTheReleasePointOrHandsBackWithoutARequest) {
    // Static, because a captureless hook cannot see locals of the test.
    static float progress = 0.0f;
    ThrowableSeamHooks hooks = ThrowableSeams();
    hooks.requestProgress = [](const void*) { return progress; };
    ThrowableSeams_Install(&hooks);
    // With the release at half the request, 0.4 still winds up and 0.6 lets go.
    outMode.ThrowRelease = 0.5f;
    static int request = 0;
    weapon->BeginThrow(&outMode, &request);
    progress = 0.4f;
    weapon->UpdateFrame(0.1f);
    EXPECT_EQ(weapon->GetStatus(), kTOSInHandThrowStart) << "winding up";
    progress = 0.6f;
    weapon->UpdateFrame(0.1f);
    EXPECT_EQ(weapon->GetStatus(), kTOSInFlightOut);
    EXPECT_EQ(weapon->releasePending, 1);
    weapon->BackInHand();
    weapon->BeginThrow(&outMode, &request);
    // The progress still stands at 0.6, past the release point, so the missing request has to be
    // looked at first; otherwise the weapon would fly.
    weapon->request = nullptr; // the request went
    weapon->UpdateFrame(0.1f);
    EXPECT_EQ(weapon->GetStatus(), kTOSInHand);
    EXPECT_EQ(weapon->mode, nullptr);
}

// While the arm winds up, a creature under the aim becomes the pending hit of a seeking throw
// that may acquire one, a grenade shows the lob arc, and a cinematic holding the owner calls the
// throw off as it would leave.
TEST_F(ThrowableTest, TheWindUpTakesTheAimedCreatureAndACinematicCallsTheThrowOff) {
    static float progress = 0.0f;
    static uint64_t aimed = 0;
    static bool held = false;
    ThrowableSeamHooks hooks = ThrowableSeams();
    hooks.requestProgress = [](const void*) { return progress; };
    // Answers with a fixed point and whatever object the row aims at; id 0 means nothing was hit.
    hooks.aimQuery = [](float, uint64_t, ThrowableAimHit* out) {
        *out = ThrowableAimHit{Vec4_Set(0, 1.5f, 6, 1), Vec4_UnitZ(), aimed};
        return aimed != 0;
    };
    hooks.cinematicHold = [](goCreature*) { return held; };
    ThrowableSeams_Install(&hooks);
    // Accepts the creature and gives the aimed point back with joint -1, the object itself. The
    // finder is global, so the end of the test takes it out.
    ThrowableBase_InstallHitPointFinder([](goGameObject*, goCreature*, Vec4 point, CreatureHitPoint* out) {
        *out = CreatureHitPoint{point, Vec4_UnitZ(), -1};
        return true;
    });
    // The aim hook and the pending hit both name objects by id, so the creature needs one before
    // it can be aimed at.
    ASSERT_TRUE(GameObjectPool_Register(target, kThrowablePool, nullptr));
    goGameObject* wall = Wall();
    outMode.ThrowRelease = 0.5f;
    static int request = 0;
    // The first row meets all the conditions. Each later row takes one away: seeking, the right to
    // acquire, a creature as the object, and lastly the hit itself.
    struct Case {
        const char* what;
        goGameObject* aimedAt;
        uint8_t acquire, seek;
        bool pending;
    } cases[] = {
        {"a creature, acquired by a seeking throw", target, 1, 1, true},
        {"a throw that does not seek", target, 1, 0, false},
        {"a throw that may not acquire", target, 0, 1, false},
        {"no creature", wall, 1, 1, false},
        {"nothing aimed at", nullptr, 1, 1, false},
    };
    for (const Case& c : cases) {
        outMode.AllowAcquireTarget = c.acquire;
        outMode.SeekTarget = c.seek;
        aimed = c.aimedAt != nullptr ? GameObjectId_Of(c.aimedAt) : 0;
        weapon->BeginThrow(&outMode, &request);
        // Below the release point, so the row is judged while the arm still winds up.
        progress = 0.4f;
        weapon->UpdateFrame(0.1f);
        ASSERT_EQ(weapon->GetStatus(), kTOSInHandThrowStart) << c.what;
        EXPECT_EQ(weapon->pendingHit.pending != 0 && weapon->pendingHit.object == GameObjectId_Of(target),
                  c.pending)
            << c.what;
        // The first row leaves a pending hit and the second expects none, so it must be gone by
        // the next wind-up; a leftover would steer a throw that never aimed.
        weapon->BackInHand();
    }
    aimed = 0;
    // A grenade's wind-up shows the lob arc.
    outMode.TargetType = kTTGrenade;
    // The reticle is shared by the whole program. Turning it off first shows that the lob arc
    // comes from this wind-up.
    Reticle_Get().SetMode(kReticleModeOff);
    weapon->BeginThrow(&outMode, &request);
    weapon->UpdateFrame(0.1f);
    EXPECT_EQ(Reticle_Get().Pending().mode, kReticleModeLobArc);
    weapon->BackInHand();
    Reticle_Get().SetMode(kReticleModeOff);
    outMode.TargetType = kTTNone;

    // The hold is asked about at the release and not before: at 0.4 the wind-up goes on, at 0.6
    // the weapon is back in hand with mode and request dropped.
    held = true;
    weapon->BeginThrow(&outMode, &request);
    progress = 0.4f;
    weapon->UpdateFrame(0.1f);
    EXPECT_EQ(weapon->GetStatus(), kTOSInHandThrowStart) << "winding up goes on under a cinematic";
    progress = 0.6f;
    weapon->UpdateFrame(0.1f);
    EXPECT_EQ(weapon->GetStatus(), kTOSInHand) << "called off at the release";
    EXPECT_EQ(weapon->mode, nullptr);
    EXPECT_EQ(weapon->request, nullptr);
    held = false;
    ThrowableBase_InstallHitPointFinder(nullptr);
}

// The mode pass: the player's ready weapon gives the reticle its throw range; another's does not.
TEST_F(ThrowableTest, ThePlayersReadyWeaponGivesTheReticleItsThrowRange) {
    // Supplies nothing but the kind, which is what tells the player's weapon from another
    // creature's.
    struct PlayerBrain final : goCreatureController {
        int32_t GetKind() override { return kCreatureControllerPlayer; }
    };
    PlayerBrain brain;
    data.MaxThrowRange.Base = 30.0f;
    data.MaxThrowRange.Max = 1000.0f;
    const float range = weapon->GetMaxThrowRange();
    // The other rows expect 0, so a range of 0 here would let the test pass without telling them
    // apart.
    ASSERT_GT(range, 0.0f);
    struct Case {
        const char* what;
        bool player, ready;
        float expected;
    } cases[] = {
        {"the player's ready weapon", true, true, range},
        {"not ready", true, false, 0.0f},
        {"not the player's", false, true, 0.0f},
    };
    // Kept so that each row changes the ready bit alone and the other bits stay as the weapon set
    // them.
    const uint32_t flags = weapon->modeFlags;
    for (const Case& c : cases) {
        owner->SetController(c.player ? &brain : nullptr);
        weapon->modeFlags = c.ready ? (flags | kModeHeldReady) : (flags & ~kModeHeldReady);
        // The row before may have left its range pending. Latching first makes sure the value read
        // below belongs to this pass.
        Reticle_Get().LatchSettings();
        weapon->UpdateThrowMode();
        EXPECT_FLOAT_EQ(Reticle_Get().Pending().range, c.expected) << c.what;
    }
    // The controller lives on this stack and the owner does not, so it must be taken off before
    // the test returns.
    owner->SetController(nullptr);
    weapon->modeFlags = flags;
    Reticle_Get().LatchSettings();
}

// The mode pass: a weapon whose object a breakable took over lets it go.
TEST_F(ThrowableTest, AnObjectTakenOverByABreakableIsLetGo) {
    struct Breakable final : goGameObjectController {};
    Breakable breakable;
    ThrowOut();
    weapon->UpdateThrowMode();
    ASSERT_NE(weapon->object, nullptr) << "its own controller keeps it";
    // Puts a controller of the breakable kind on the object; the next mode pass notices that the
    // object is no longer the weapon's own.
    breakable.Bind(axe, kGoControllerBreakable);
    weapon->UpdateThrowMode();
    EXPECT_EQ(weapon->object, nullptr);
    // A weapon without an object has no meaningful place in hand or flight, hence the invalid
    // status.
    EXPECT_EQ(weapon->GetStatus(), kTOSInvalid);
    // The object outlives this local controller and would otherwise keep pointing to it.
    breakable.Unbind();
}

TEST_F(ThrowableTest, TheReturnStartsTriggerOneHundredOncePerThrow) {
    ThrowOut();
    weapon->StartReturn(true);
    EXPECT_EQ(weapon->GetStatus(), kTOSInHandThrowStart);
    ASSERT_NE(weapon->mode, nullptr);
    EXPECT_TRUE(weapon->mode->IsReturnMode());
    EXPECT_FLOAT_EQ(Vec4_GetY(weapon->mode->catchOffset), 0.0f) << "the ending mode's catch offset";
    const int once = Triggers(kTriggerReturnStarted);
    // The return mode is already running when this second call comes, and the count must stay at
    // 1.
    weapon->StartReturn(false);
    EXPECT_EQ(Triggers(kTriggerReturnStarted), once);
    EXPECT_EQ(once, 1);
    weapon->BackInHand();
    EXPECT_EQ(weapon->mode, nullptr);
    EXPECT_EQ(weapon->GetStatus(), kTOSInHand);
    EXPECT_EQ(weapon->stuckType, uint32_t(kSTNone));
}

TEST_F(ThrowableTest, TheSpinAxisAtReleaseKeepsTheRotationCentre) {
    outMode.OffsetRotationCenter = 0.5f;
    // A turned and shifted start, so that mixing up world and object axes would show. The third
    // row is minus x, which puts the rotation centre at (1, 2, 3) - 0.5 * (-1, 0, 0) = (1.5, 2,
    // 3).
    const Mat44 start =
        Mat44_FromRows(Vec4_UnitZ(), Vec4_UnitY(), Vec4_Neg(Vec4_UnitX()), Vec4_Set(1, 2, 3, 1));
    struct Case {
        float axis;
    };
    // A negative angle means the release leaves the transform alone. Zero is a real angle and
    // turns the weapon like 90 does, so it must not be taken for "none".
    for (const Case c : {Case{-1.0f}, Case{0.0f}, Case{90.0f}}) {
        outMode.AxeSpinAxis = c.axis;
        axe->transform.SetWorldMatrix(start);
        ThrowOut();
        weapon->ThrownOut(0.0f, false);
        const Mat44 after = weapon->GetObjectTransform();
        if (c.axis < 0.0f) {
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(Mat44_Get(after, r, k), Mat44_Get(start, r, k), 1e-5f) << c.axis;
        } else {
            // The centre (translation less the depth along the third axis) stays.
            for (int k = 0; k < 3; ++k) {
                // The depth is the 0.5 set as the offset above. Turning about the object's origin
                // instead of the centre would move this point.
                const float before = Mat44_Get(start, 3, k) - 0.5f * Mat44_Get(start, 2, k);
                const float now = Mat44_Get(after, 3, k) - 0.5f * Mat44_Get(after, 2, k);
                EXPECT_NEAR(now, before, 1e-4f) << c.axis << " lane " << k;
            }
            // The new axes must still be of unit length, or the weapon would be scaled by its
            // release.
            const Vec4 first = after.r[0];
            EXPECT_NEAR(Vec4_GetX(Vec4_Dot3(first, first)), 1.0f, 1e-4f);
        }
        weapon->BackInHand();
    }
}

TEST(ThrowModeCurve, EaseOutCurveClampsAndEases) {
    struct Case {
        float t, k, expected;
    };
    // Times outside 0 to 1 are clamped, so 2 gives 1 and -1 gives 0. For t 0.5 and k 1 the value
    // is (1 - 0.6667) / 0.5 = 0.6667. A k of 0 must give the end value 1 and not a division by
    // zero.
    for (const Case c :
         {Case{0.0f, 0.5f, 0.0f}, Case{1.0f, 0.5f, 1.0f}, Case{2.0f, 0.5f, 1.0f}, Case{-1.0f, 0.5f, 0.0f},
          Case{0.5f, 1.0f, (1.0f - 1.0f / 1.5f) / 0.5f}, Case{0.5f, 0.0f, 1.0f}}) {
        EXPECT_NEAR(EaseOutCurve(c.t, c.k), c.expected, 1e-6f) << c.t << " " << c.k;
    }
    EXPECT_GT(EaseOutCurve(0.1f, 0.1f), EaseOutCurve(0.1f, 1.0f)) << "steeper at the start for a small k";
}

// The on-hit tables of the game data: entries sorted into the breadth-first layout.
struct OnHitTable {
    // The map in the global record points into this vector, so the table has to outlive its use as
    // game data, and a copy would still lead to the first one's slots.
    std::vector<BankTableEntry<uint64_t>> slots;
    dc::tGlobal global{};
    void Build(std::vector<std::pair<uint64_t, dc::tThrowableOnHitAction*>> rows) {
        // Sorted by hash, as the layout is worked out from positions in ascending order.
        std::sort(rows.begin(), rows.end());
        std::vector<int32_t> order(rows.size());
        // Slot i takes the sorted row order[i]. For three rows the middle key comes first, then
        // the lower and the higher one, so a search can walk down from slot 0.
        if (!rows.empty()) BreadthFirst_Layout(static_cast<int32_t>(rows.size()), order.data());
        slots.resize(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            slots[i] = {rows[size_t(order[i])].second, rows[size_t(order[i])].first};
        // An empty table is passed as null with a count of 0, which the lookup has to accept.
        global.ThrowableOnHitMap.Set(slots.empty() ? nullptr : slots.data(),
                                     static_cast<uint32_t>(slots.size()));
    }
};

TEST_F(ThrowableTest, OnHitKeysContinueOverTheClassAndFallBackToDefault) {
    dc::tThrowableOnHitAction classed{}, plain{}, fallback{};
    classed.OnHitAction = kOHASimpleReturn;
    plain.OnHitAction = kOHAStick;
    fallback.OnHitAction = kOHANone;
    OnHitTable table;
    // Continuing the hash of "Stick" over "Axe" gives the key of "StickAxe"; the second case below
    // finds the same entry by the joined name.
    table.Build({{StringHash64NoCase("Axe", H("Stick")), &classed},
                 {H("Bounce"), &plain},
                 {H("Default"), &fallback}});
    struct Case {
        const char* action;
        const char* onHitClass;
        const dc::tThrowableOnHitAction* expected;
    };
    // The lookup tries action and class together, then the action alone, then "Default". "Bounce"
    // with "Axe" has no joined key and falls to the plain entry; "Nothing" has neither and ends at
    // the default.
    for (const Case c : {Case{"Stick", "Axe", &classed}, Case{"StickAxe", nullptr, &classed},
                         Case{"Bounce", "Axe", &plain}, Case{"Nothing", "Axe", &fallback}}) {
        EXPECT_EQ(ResolveOnHitAction(&table.global, H(c.action), c.onHitClass, 0), c.expected) << c.action;
    }
    OnHitTable empty;
    empty.Build({});
    // Without even a default entry the answer is null, so callers must be ready for no action.
    EXPECT_EQ(ResolveOnHitAction(&empty.global, H("Stick"), "Axe", 0), nullptr);
}

TEST_F(ThrowableTest, ContactsStickAfterTheBouncesAndAnEmptyMapDoesNothing) {
    dc::tThrowableOnHitAction bounce{};
    bounce.OnHitAction = kOHAChangeMode;
    // One bounce is allowed: the first world contact changes the mode, the second one sticks.
    bounce.MaxNumberBounces = 1;
    bounce.StartNewMode = &outMode;
    OnHitTable table;
    table.Build({{H("Bounce"), &bounce}});
    Throwables_UseGameData(&table.global);
    goGameObject* wall = Wall();
    ThrowOut();
    weapon->UpdateThrowMode(); // the release of the mode pass
    const Vec4 at = Vec4_Set(0, 0, 4, 1), up = Vec4_UnitY();
    EXPECT_FALSE(weapon->HandleContact(H("Bounce"), 0, owner->gameObject, true, at, up))
        << "its own host is ignored";
    EXPECT_TRUE(weapon->HandleContact(H("Bounce"), 0, wall, false, at, up));
    EXPECT_EQ(weapon->deferred.pending, 1) << "a world bounce changes the mode in the next update";
    EXPECT_EQ(weapon->bounceCount, 1);
    EXPECT_FALSE(weapon->HandleContact(H("Bounce"), 0, target, true, at, up))
        << "after a bounce a creature no longer changes the mode";
    // The deferred change is dropped by hand instead of being carried out, so that the next
    // contact can be judged by what it sets itself.
    weapon->deferred.pending = 0;
    weapon->stuck.worldHitLatch = 0;
    EXPECT_TRUE(weapon->HandleContact(H("Bounce"), 0, wall, false, at, up));
    EXPECT_EQ(weapon->deferred.pending, 0) << "past the bounces every action sticks";
    EXPECT_EQ(weapon->stuck.worldHitLatch, 1u);
    // The same two steps as in StickIn: confirm the latch, then embed, which also ends the mode.
    weapon->UpdateThrowMode();
    weapon->UpdateFrame(0.1f);
    EXPECT_EQ(weapon->GetStatus(), kTOSStuck);
    EXPECT_EQ(weapon->stuckType, uint32_t(kSTWorld));
    EXPECT_EQ(weapon->mode, nullptr);
    EXPECT_EQ(axe->transform.node.parent, wall);
    EXPECT_EQ(Triggers(kTriggerStuckOrFalling), 1);
    EXPECT_EQ(std::count(g_throwableSeams.effects.begin(), g_throwableSeams.effects.end(), 551), 1);

    OnHitTable empty;
    empty.Build({});
    Throwables_UseGameData(&empty.global);
    // Takes the weapon out of the wall, so the second throw starts in hand and not from the stuck
    // state.
    weapon->BackInHand();
    ThrowOut();
    weapon->UpdateThrowMode();
    EXPECT_FALSE(weapon->HandleContact(H("Bounce"), 0, wall, false, at, up));
    EXPECT_EQ(weapon->stuck.worldHitLatch, 0u) << "no action, nothing happens";
}

TEST_F(ThrowableTest, AWorldHostThatGoesKeepsTheWeaponAndTakesItBackWhenItReturns) {
    // The host in a package pool of its own, which goes and comes back as a streamed package's.
    goGameObject* wall = Make("Wall");
    ASSERT_TRUE(GameObjectPool_CreateWithId(kHostPool));
    ASSERT_TRUE(GameObjectPool_Register(wall, kHostPool, nullptr));
    StickIn(wall);
    ASSERT_EQ(weapon->GetStatus(), kTOSStuck);
    const uint64_t id = GameObjectId_Of(wall);
    // Losing its id makes the host go from the weapon's point of view; the object itself stays
    // alive, since it is registered again below.
    GameObjectPool_Unregister(wall);
    // The pool id remains usable after this release, as the wall is registered in it again without
    // a new CreateWithId.
    GameObjectPool_ReleaseId(kHostPool, true);
    weapon->UpdateFrame(0.1f);
    EXPECT_EQ(weapon->GetStatus(), kTOSStuck) << "a world host's weapon stays";
    // The record keeps the host's id and marks it for another look, so later frames can find the
    // host again. A drop at this point would lose the weapon each time a package is streamed out.
    EXPECT_EQ(weapon->stuck.recheck, 1);
    EXPECT_NE(axe->transform.node.parent, wall);
    ASSERT_TRUE(GameObjectPool_Register(wall, kHostPool, nullptr));
    // An assertion, because the weapon finds its host by this id and the checks after it would
    // mean nothing with another one.
    ASSERT_EQ(GameObjectId_Of(wall), id) << "the host comes back under its id";
    weapon->UpdateFrame(0.1f);
    EXPECT_EQ(weapon->stuck.recheck, 0);
    EXPECT_EQ(axe->transform.node.parent, wall) << "attached again";
    EXPECT_EQ(weapon->GetStatus(), kTOSStuck);
    // Out of the wall before the pool that gives the wall its id is released.
    weapon->BackInHand();
    GameObjectPool_ReleaseId(kHostPool, false);
}

TEST_F(ThrowableTest, TheWeaponNeverSticksInItselfOrInWhatHangsUnderIt) {
    goGameObject* charm = Wall();
    charm->transform.node.AttachToObject(axe, kTransformJointModelRoot);
    // Sticking makes the host the parent of the weapon. With the weapon itself or its own child as
    // host, the chain of parents would close into a loop.
    for (goGameObject* host : {axe, charm}) {
        ThrowOut();
        weapon->UpdateThrowMode();
        weapon->RegisterWorldHit(Vec4_Set(0, 0, 3, 1), Vec4_UnitY(), GameObjectId_Of(host));
        // The hit is turned away at registration, so no later step has to check for it again.
        EXPECT_EQ(weapon->stuck.worldHitLatch, 0u);
        weapon->BackInHand();
    }
    charm->transform.node.DetachToWorld(Mat44_Identity());
}

TEST_F(ThrowableTest, TheEmbedHostListKeeps256AndTheNextHostIsNotListed) {
    data.IsAxe = 1;
    goGameObject* wall = Wall();
    Throwables_ClearEmbedHosts();
    // The same wall 257 times: repeats are not merged, the list fills up at 256, and the last
    // report is dropped without harm to the entries before it.
    for (int i = 0; i < 257; ++i) weapon->ReportWeaponEmbed(wall);
    EXPECT_EQ(Throwables_EmbedHostCount(), 256);
    data.IsAxe = 0;
    Throwables_ClearEmbedHosts();
    weapon->ReportWeaponEmbed(wall);
    EXPECT_EQ(Throwables_EmbedHostCount(), 0) << "only axes list their hosts";
}

TEST_F(ThrowableTest, AHostThatLosesTheJointDropsTheWeapon) {
    // Without a body the weapon cannot fall: it stays where it is stuck.
    goGameObject* wall = Wall();
    StickIn(wall);
    weapon->stuck.hostJoint = 3; // a joint the host no longer shows
    // The missing joint is noticed, but with nothing that could fall the weapon keeps its status
    // instead of hanging loose without a host.
    weapon->UpdateFrame(0.1f);
    EXPECT_EQ(weapon->GetStatus(), kTOSStuck);

    weapontest::RecordingBody body;
    weapontest::BodyScope scope(&body);
    weapon->BindPhysicsBody();
    // The joint is checked again in this frame, so the drop happens as soon as there is a body.
    weapon->UpdateFrame(0.1f);
    EXPECT_EQ(weapon->GetStatus(), kTOSFalling);
    EXPECT_EQ(weapon->stuckType, uint32_t(kSTNone));
    EXPECT_NE(axe->transform.node.parent, wall);
}

// Creatures: "Stick" sticks, "Ignore" flies through.
struct CreatureActions {
    dc::tThrowableOnHitAction stick{}, ignore{};
    OnHitTable table;
    // The table points to the two actions in this same struct, so an instance is used where it was
    // built and not copied.
    CreatureActions() {
        stick.OnHitAction = kOHAStick;
        ignore.OnHitAction = kOHANone;
        table.Build({{H("Stick"), &stick}, {H("Ignore"), &ignore}});
    }
};

TEST_F(ThrowableTest, LockedOnOneCreatureTheOthersAreFlownThroughWhenAllowed) {
    CreatureActions actions;
    Throwables_UseGameData(&actions.table.global);
    outMode.OnHitAction = H("Stick");
    ASSERT_TRUE(GameObjectPool_Register(target, kThrowablePool, nullptr));
    goGameObject* locked = MakeSoldier("Locked")->gameObject;
    ASSERT_TRUE(GameObjectPool_Register(locked, kThrowablePool, nullptr));
    // The hit names the target, while the pending hit set below names the other creature; that
    // difference decides whether the weapon may fly on.
    const ThrowableHitInfo hit{target, Vec4_Set(0, 1, 2, 1), Vec4_UnitZ(), 0, -1, 0, 0};
    for (const bool skip : {true, false}) {
        data.AllowSkipNonPrecisionTargets = skip ? 1 : 0;
        ThrowOut();
        weapon->UpdateThrowMode();
        weapon->SetPendingCreatureHit(locked, -1, Mat44_Identity());
        weapon->OnHitCreature(hit);
        // The creature is remembered in both rounds, also when it is flown through.
        EXPECT_TRUE(weapon->IsRecentlyHit(GameObjectId_Of(target)));
        if (skip) {
            EXPECT_EQ(weapon->GetStatus(), kTOSInFlightOut) << "flown through";
        } else {
            EXPECT_EQ(weapon->GetStatus(), kTOSStuck);
            EXPECT_EQ(weapon->stuckType, uint32_t(KSTEnemy));
            EXPECT_EQ(axe->transform.node.parent, target);
        }
        weapon->BackInHand();
        // Cleared by hand, so that the second round has to enter the target itself and cannot pass
        // on the entry of the first.
        weapon->recentHitCount = 0;
    }
}

TEST_F(ThrowableTest, AChainedWeaponPullsItsSiblingsOfTheSameKindIntoTheCreature) {
    CreatureActions actions;
    Throwables_UseGameData(&actions.table.global);
    data.SubType = 1;
    outMode.OnHitAction = H("Stick");
    ASSERT_TRUE(GameObjectPool_Register(target, kThrowablePool, nullptr));
    goGameObject* blade = Make("Blade");
    ASSERT_TRUE(GameObjectPool_Register(blade, kThrowablePool, nullptr));
    tThrowable sibling(system.get(), nullptr, &data, blade);
    // All three weapons share one record and one attachment system, so the kind of the running
    // mode is what sets this one apart.
    dc::tThrowModeData otherKind = outMode;
    otherKind.Type = kTTReturn;
    goGameObject* third = Make("Third");
    ASSERT_TRUE(GameObjectPool_Register(third, kThrowablePool, nullptr));
    tThrowable stranger(system.get(), nullptr, &data, third);
    static int request = 0;
    // Both are only begun and still wind up when the first weapon hits, so the sibling has to be
    // released before it can be embedded.
    sibling.BeginThrow(&outMode, &request);
    stranger.BeginThrow(&otherKind, &request);
    ThrowOut();
    weapon->UpdateThrowMode();
    weapon->HandleContact(H("Stick"), 0, target, true, Vec4_Set(0, 1, 1, 1), Vec4_UnitZ());
    EXPECT_EQ(weapon->GetStatus(), kTOSStuck);
    EXPECT_EQ(sibling.GetStatus(), kTOSStuck) << "the sibling of the same kind, released first";
    EXPECT_EQ(blade->transform.node.parent, target);
    EXPECT_NE(stranger.GetStatus(), kTOSStuck) << "another kind stays";
    // The two extra weapons are locals; they leave the creature and end their modes before they
    // go.
    sibling.BackInHand();
    stranger.BackInHand();
    weapon->BackInHand();
}

TEST_F(ThrowableTest, AGrindIsNotFlyingSoContactsAreNotHandled) {
    ThrowOut();
    weapon->SetStatus(kTOSGrind);
    EXPECT_FALSE(weapon->HandleContact(H("Bounce"), 0, nullptr, false, Vec4_Set(0, 0, 1, 1), Vec4_UnitY()));
}

TEST_F(ThrowableTest, EmbedFramesWithoutTiltDifferOnlyByTheSurfaceDepth) {
    const Vec4 p = Vec4_Set(1, 2, 3, 1), n = Vec4_UnitY();
    Mat44 a, b;
    // Called twice with the same input, since the depth may come out differently each time while
    // the rotation may not.
    weapon->ComputeEmbedTransform(p, n, &a);
    weapon->ComputeEmbedTransform(p, n, &b);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(Mat44_Get(a, r, k), Mat44_Get(b, r, k), 1e-6f);
    for (const Mat44* m : {&a, &b}) {
        // How far the origin lies below the surface along the normal. The point is at y 2, so the
        // origin must be between 1.91 and 1.95.
        const float depth = Dot3(Vec4_Sub(p, m->r[3]), n);
        EXPECT_GE(depth, 0.05f - 1e-6f);
        EXPECT_LE(depth, 0.09f + 1e-6f);
        EXPECT_NEAR(Vec4_GetX(m->r[3]), 1.0f, 1e-5f) << "sunk along the normal only";
        EXPECT_NEAR(Vec4_GetZ(m->r[3]), 3.0f, 1e-5f);
    }
}

TEST_F(ThrowableTest, ASurfaceEmbedAlongTheWeaponsOwnAxisTakesTheSideFromX) {
    dc::tThrowModeData align = outMode;
    align.AlignToSurfaceNormal = 1;
    weapon->throwModeData = &align;
    // The flight direction and the weapon's third axis are parallel, so their cross product
    // vanishes and gives no side; the first axis has to step in.
    weapon->lastSignificantVelocity = Vec4_Set(0, 0, 5, 0); // along the weapon's z axis
    Mat44 m;
    weapon->ComputeSurfaceEmbedTransform(Vec4_Set(4, 5, 6, 1), &m);
    // The second row is the flight direction (0, 0, 5) brought to unit length, the third is the
    // cross product of the first two, and the last is the point itself.
    const float expected[4][3] = {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}, {4, 5, 6}};
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(Mat44_Get(m, r, k), expected[r][k], 1e-5f) << r << "," << k;
    // The record is on this stack and the weapon is destroyed later, in TearDown.
    weapon->throwModeData = nullptr;
}

TEST_F(ThrowableTest, WithoutAnEmbedJointTheJointAlignmentIsNeverTaken) {
    dc::tThrowModeData plain = outMode, forced = outMode;
    // The flag is the only difference between the records, so equal results mean that it was
    // ignored.
    forced.ThrowFlags = kTFForceAlignToEmbedJoint;
    weapon->lastSignificantVelocity = Vec4_Set(1, 0, 0, 0);
    // The precondition of the test: a negative index means no embed joint.
    ASSERT_LT(weapon->embedJoint, 0);
    Mat44 a, b;
    weapon->throwModeData = &plain;
    weapon->ComputeSurfaceEmbedTransform(Vec4_Set(0, 1, 0, 1), &a);
    weapon->throwModeData = &forced;
    weapon->ComputeSurfaceEmbedTransform(Vec4_Set(0, 1, 0, 1), &b);
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(Mat44_Get(a, r, k), Mat44_Get(b, r, k), 1e-6f);
    weapon->throwModeData = nullptr;
}

// A world hit on the pending creature embeds in it at its pending joint; the creature lists the
// weapons stuck in it until each goes or comes loose. Without a pending creature it falls.
TEST_F(ThrowableTest, AHitOnThePendingCreatureEmbedsInItAndItsStuckListKeepsTheWeapons) {
    ASSERT_TRUE(GameObjectPool_Register(target, kThrowablePool, nullptr));
    // The list of stuck weapons is asked for by creature and not by game object.
    auto* enemy = dynamic_cast<goCreature*>(target->controller);
    ASSERT_NE(enemy, nullptr);
    const uint64_t enemyId = GameObjectId_Of(target);
    Mat44 placed = Mat44_Identity();
    placed.r[3] = Vec4_Set(0, 0, 4, 1);
    target->transform.SetWorldMatrix(placed);
    ThrowOut();
    weapon->UpdateThrowMode();
    weapon->SetPendingCreatureHit(target, -1, Mat44_Identity());
    // Reported like any world hit, but with the id of the pending creature, which turns it into a
    // creature embed in the frame update.
    weapon->RegisterWorldHit(Vec4_Set(0, 1, 3.5f, 1), Vec4_UnitY(), enemyId);
    weapon->UpdateThrowMode();
    // The facing is measured from the mode's position to the hand, so a known place here makes the
    // expected normal computable.
    weapon->mode->position = Vec4_Set(0, 1, 3, 1);
    // Read before the frame that embeds, so the expected direction rests on the hand as it was at
    // that moment.
    const Vec4 hand = weapon->GetHandJointPosition();
    weapon->UpdateFrame(0.1f);
    EXPECT_EQ(weapon->GetStatus(), kTOSStuck);
    EXPECT_EQ(weapon->stuckType, uint32_t(KSTEnemy)) << "in the creature, not in the world";
    EXPECT_EQ(weapon->stuckInId, enemyId);
    EXPECT_EQ(axe->transform.node.parent, target);
    // The position is that of the target at z 4, not the 3.5 of the reported hit.
    EXPECT_FLOAT_EQ(Vec4_GetZ(weapon->hitPosition), 4.0f) << "at the pending joint: the object itself";
    const Vec4 toHand = Vec4_Normalize3(Vec4_WithW(Vec4_Sub(hand, Vec4_Set(0, 1, 3, 1)), 0.0f), Vec4_UnitY());
    EXPECT_NEAR(Vec4_GetX(Vec4_Dot3(weapon->hitNormal, toHand)), 1.0f, 1e-5f) << "facing the owner's hand";
    EXPECT_EQ(Throwables_FirstStuckIn(enemy), weapon.get());

    goGameObject* blade = Make("Blade");
    ASSERT_TRUE(GameObjectPool_Register(blade, kThrowablePool, nullptr));
    auto second = std::make_unique<tThrowable>(system.get(), nullptr, &data, blade);
    static int request = 0;
    second->BeginThrow(&outMode, &request);
    second->ReleaseByMode();
    second->SetPendingCreatureHit(target, -1, Mat44_Identity());
    second->EmbedInPendingTarget();
    ASSERT_EQ(Throwables_FirstStuckIn(enemy), second.get());
    // The newest weapon heads the list and points on to the earlier one.
    EXPECT_EQ(second->nextStuck, weapon.get());
    // Listing it again would make the weapon its own successor and a walk over the list endless.
    second->EmbedInPendingTarget();
    EXPECT_EQ(second->nextStuck, weapon.get()) << "listed once";
    // Destroys the fixture's own weapon; the destructor must unlink it, or the second weapon would
    // point to freed memory. The reset in TearDown then finds nothing to do.
    weapon.reset();
    EXPECT_EQ(Throwables_FirstStuckIn(enemy), second.get()) << "a weapon that goes leaves the list";
    EXPECT_EQ(second->nextStuck, nullptr);
    second->BackInHand();
    EXPECT_EQ(Throwables_FirstStuckIn(enemy), nullptr) << "back in hand, out of the list";

    // Nothing pending: into physics.
    weapontest::RecordingBody body;
    weapontest::BodyScope scope(&body);
    second->BindPhysicsBody();
    second->BeginThrow(&outMode, &request);
    second->ReleaseByMode();
    // Coming back in hand dropped the old pending hit, so the embed finds no creature.
    second->EmbedInPendingTarget();
    EXPECT_EQ(second->GetStatus(), kTOSFalling);
    // Locals go in reverse order, so the body would die before this weapon; it is destroyed here
    // while the body still exists.
    second.reset();
}

// The hit-surface joint is laid on the surface: its second axis the normal, its first across the
// normal and the weapon's third axis (its first one when the normal runs along the third).
TEST_F(ThrowableTest, TheHitSurfaceJointLiesOnTheSurfaceWhateverItsParent) {
    anmSkeleton bones;
    bones.object = axe;
    bones.locals.assign(2, Mat44_Identity());
    bones.parents = {-1, 0};
    // The parent is turned and shifted, so a joint written without taking the parent out again
    // would miss the surface.
    bones.locals[0] = Mat44_RotationY(0.7f);
    bones.locals[0].r[3] = Vec4_Set(0.2f, 0.5f, 0.0f, 1.0f);
    axe->skeleton = &bones;
    goSeamHooks hooks = gotest::Doubles();
    // The double marks the cached pose as stale after writing, so the world matrix read below is
    // worked out anew from the changed joint.
    hooks.skeletonSetJointLocal = [](anmSkeleton* s, int32_t joint, const Mat44& m) {
        s->locals[size_t(joint)] = m;
        s->cacheCurrent = false;
    };
    goSeams_Install(&hooks);
    const goObjectSeamHooks savedObjectHooks = goObjectSeams_Installed();
    goObjectSeamHooks objectHooks = savedObjectHooks;
    objectHooks.jointLocal = [](const anmSkeleton* s, int32_t joint, Mat44* out) {
        *out = s->locals[size_t(joint)];
    };
    goObjectSeams_Install(&objectHooks);
    weapon->hitSurfaceJoint = 1;
    // A normal of length 2 is brought to unit length, and one of about 0.002 is too short to trust
    // its direction and counts as up. The first axis is the normal crossed with the weapon's third
    // axis, y x z = x; along the third axis it is z x x = y.
    struct Case {
        const char* what;
        Vec4 normal;
        Vec4 y, x;
    } cases[] = {
        {"up", Vec4_Set(0, 2, 0, 0), Vec4_UnitY(), Vec4_UnitX()},
        {"too short: up", Vec4_Set(0.001f, 0.002f, 0, 0), Vec4_UnitY(), Vec4_UnitX()},
        {"along the third axis", Vec4_Set(0, 0, 1, 0), Vec4_UnitZ(), Vec4_UnitY()},
    };
    const Vec4 point = Vec4_Set(1, 2, 3, 1);
    for (const Case& c : cases) {
        weapon->OrientHitSurfaceJoint(point, c.normal);
        const Mat44 world = bones.ComputeWorld(1, true);
        for (int lane = 0; lane < 3; ++lane) {
            EXPECT_NEAR(Mat44_Get(world, 1, lane), Vec4_GetLane(c.y, lane), 1e-5f) << c.what;
            EXPECT_NEAR(Mat44_Get(world, 0, lane), Vec4_GetLane(c.x, lane), 1e-5f) << c.what;
            EXPECT_NEAR(Mat44_Get(world, 3, lane), Vec4_GetLane(point, lane), 1e-5f) << c.what;
        }
    }
    weapon->hitSurfaceJoint = -1;
    weapon->OrientHitSurfaceJoint(point, Vec4_UnitX()); // no joint: nothing to do
    // Puts back the hooks that were installed before; those of this test reach into a skeleton
    // that is about to go.
    goObjectSeams_Install(&savedObjectHooks);
    hooks = gotest::Doubles();
    goSeams_Install(&hooks);
    // The skeleton is a local, and the object lives on into TearDown.
    axe->skeleton = nullptr;
}

TEST_F(ThrowableTest, ASavedStuckRecordIsTakenAndMarkedReported) {
    StuckRecord saved = StuckRecord_Default();
    // An id that no object needs to have: the record is taken over as it stands, whether or not
    // the host is there yet.
    saved.hostId = 77;
    saved.stuck = 1;
    saved.stuckTypeAtAttach = kSTWorld;
    Throwables_SavedStuckRecord() = saved;
    weapon->ApplySavedStuckRecord();
    EXPECT_EQ(weapon->stuck.hostId, 77u);
    // The saved record did not ask for this mark; taking it over sets it.
    EXPECT_EQ(weapon->stuck.reported, 1);
    EXPECT_EQ(weapon->stuckType, uint32_t(kSTWorld));

    Throwables_SavedStuckRecord() = StuckRecord_Default();
    // Set before the second call, so that a type wrongly taken from the default record would
    // overwrite it and show.
    weapon->SetStuckType(KSTEnemy);
    weapon->ApplySavedStuckRecord();
    // The default record still replaces the weapon's own one, so the host goes from 77 to 0, while
    // the type is left alone.
    EXPECT_EQ(weapon->stuck.hostId, 0u);
    EXPECT_EQ(weapon->stuck.reported, 1);
    EXPECT_EQ(weapon->stuckType, uint32_t(KSTEnemy)) << "no saved stuck type: the weapon's stays";
}

} // namespace
