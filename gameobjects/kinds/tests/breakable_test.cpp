// Breakables: stages from joint names, damage through the stages, the break's angle, impulses,
// fade and disposal, queued breaks, hooks that take the breakable away, loose pieces, and the
// state machine.
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/health/creature_deferred_hits.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/kinds/go_breakable.h"
#include "gameobjects/kinds/tests/breakable_test_support.h"
#include "gameobjects/server/evt_server.h"
#include "platform/time/frame_clock.h"

#include <cmath>
#include <optional>
#include <vector>

namespace {

using gotest::JointSpec;
using gotest::ObjectDoubles;

// Hit's default flag is 1, which shares no bit with these two, so a plain hit matches none of the
// modifiers built from them.
constexpr uint64_t kHitThrow = 2;
constexpr uint64_t kHitProjectile = 4;

// Every breakable made here points at the one record. Stage hit points are gathered inside Make,
// so a test sets those fields first; a field read later, such as ShouldRecycleAfterBreak, may
// change afterwards and still take effect.
class BreakableTest : public gotest::ObjectWorld {
protected:
    void SetUp() override {
        ObjectWorld::SetUp();
        FrameClock_Reset();
        // Each update advances time by half a second. Multiples of 0.5 are exact in a float, which
        // lets tests compare times with EXPECT_EQ.
        FrameStep = 0.5f;
        record = dc::tBreakable{};
        // Stage 0 starts with 10 hit points; a broken stage without its own entry in BrokenStages
        // gets the default 5.
        record.PristineStage.HitPoints = 10.0f;
        record.DefaultBrokenStage.HitPoints = 5.0f;
        record.SwitchFromAnimToPhysicsTime.Set(-1.0f);
        events = evtServer_Create();
    }
    void TearDown() override {
        // The breakables go first: destroying one clears its object's controller, so the objects,
        // which ObjectWorld::TearDown handles, must still exist.
        breakables_.clear();
        evtServer_Destroy();
        // Hooks are installed globally, and those of one test reach into this fixture's
        // breakables_, so they must not outlast it.
        goBreakable_InstallScriptHooks(nullptr);
        ObjectWorld::TearDown();
    }

    /// An object with the joints, bound to a breakable on the record and reset to intact.
    goBreakable* Make(const std::vector<JointSpec>& joints, const std::vector<int32_t>& bodyJoints = {}) {
        // Each call overwrites object with the newest one but appends to bodies, so a test that
        // calls Make twice finds the second breakable's bodies at the end. A joint is given as its
        // name and its parent's index, -1 for none; its own index is its place in the list.
        object = ObjectWorld::Make("BRK");
        GiveJoints(object, joints);
        for (int32_t joint : bodyJoints) bodies.push_back(AddBody(object, joint));
        // Held by unique_ptr so that the returned pointers stay valid when the vector grows with
        // later calls.
        breakables_.push_back(std::make_unique<goBreakable>(object));
        goBreakable* b = breakables_.back().get();
        b->Init(object, 0, nullptr);
        // Init gets null as its last argument, so the record is set by hand. That has to come
        // before CollectStages, which takes hit points from it, and Reset comes last because it
        // enters stage 0 of what was collected.
        b->data = &record;
        b->CollectStages();
        b->Reset();
        // Drops what the setup recorded, so that tests can compare the full call list. It also
        // drops the calls of any breakable made earlier in the same test.
        doubles_().calls.clear();
        return b;
    }
    /// Three stages: "pristine", "broken1", "broken2".
    goBreakable* MakeThreeStages() {
        return Make({{"root", -1}, {"pristine", 0}, {"broken1", 0}, {"broken2", 0}});
    }
    // Attacker, source, direction and impulse mode stay null; tests that need one of them call
    // ApplyDamage directly.
    void Hit(goBreakable* b, float damage, uint64_t flags = 1, const Vec4* at = nullptr) {
        b->ApplyDamage(nullptr, damage, &flags, nullptr, at, nullptr, nullptr);
    }
    // Copies the numbers in posting order. The events stay pending, so a test that wants a fresh
    // count sets pendingCount to 0 itself.
    std::vector<int32_t> PendingNumbers() const {
        std::vector<int32_t> numbers;
        for (int i = 0; i < events->pendingCount; ++i) numbers.push_back(events->pending[i].event.number);
        return numbers;
    }

    dc::tBreakable record;
    goGameObject* object = nullptr;
    std::vector<gotest::JointClient*> bodies;
    evtServer* events = nullptr;
    std::vector<std::unique_ptr<goBreakable>> breakables_;
};

TEST_F(BreakableTest, StagesComeFromTheJointNamesAndTheRecord) {
    struct Case {
        const char* what;
        std::vector<JointSpec> joints;
        int32_t stages;
        std::vector<float> hitPoints;
    };
    dc::tBreakable::tStage first{};
    first.HitPoints = 7.0f;
    // One entry for the broken stages: the first of them gets 7 hit points and those after it fall
    // back to 5, hence 10, 7, 5, 5 for four stages.
    record.BrokenStages.Set(&first, 1);
    // Stage 0 exists in each case, with or without a "pristine" joint, so the count is one more
    // than the broken joints accepted. In the first case broken3 is missing, so broken4 is ignored
    // and 1 + 2 gives 3. "Broken" shows that the number may be absent and that letter case is
    // ignored.
    const Case cases[] = {
        {"numbers stop at the first missing one",
         {{"root", -1}, {"pristine", 0}, {"broken1", 0}, {"broken2", 0}, {"broken4", 0}},
         3,
         {10, 7, 5}},
        {"a lone broken joint", {{"pristine", -1}, {"Broken", -1}}, 2, {10, 7}},
        {"three numbered, one record", {{"broken1", -1}, {"broken2", -1}, {"broken3", -1}}, 4, {10, 7, 5, 5}},
        {"no broken joint at all", {{"pristine", -1}}, 1, {10}},
    };
    for (const Case& c : cases) {
        goBreakable* b = Make(c.joints);
        ASSERT_EQ(b->stageCount, c.stages) << c.what;
        for (int32_t i = 0; i < c.stages; ++i)
            EXPECT_EQ(b->stages[i].hitPoints, c.hitPoints[size_t(i)]) << c.what;
        EXPECT_EQ(b->currentStage, 0) << c.what;
        EXPECT_EQ(b->hitPoints, 10.0f) << c.what;
    }
    // Without "pristine" stage 0 has no joint, and hiding or showing it touches nothing.
    goBreakable* b = Make({{"broken1", -1}});
    EXPECT_EQ(b->stages[0].joint, -1);
    // The argument is a joint index, not a stage: joint 0 is "broken1" here, hidden as long as
    // stage 0 is current.
    EXPECT_TRUE(b->IsJointShown(0) == false);
}

TEST_F(BreakableTest, ADisappearJointShowsWithItsStageAndAloneGoesWhenTheStageIsLeft) {
    // The "disappear" joint is 5, a grandchild of "broken2" (joint 3) through "piece" (joint 4),
    // so the search has to cover the stage joint's whole subtree and not just its direct children.
    goBreakable* b = Make({{"root", -1},
                           {"pristine", 0},
                           {"broken1", 0},
                           {"broken2", 0},
                           {"piece", 3},
                           {"disappear", 4},
                           {"broken3", 0}});
    ASSERT_EQ(b->stageCount, 4);
    EXPECT_EQ(b->stages[2].disappearJoint, 5);
    EXPECT_EQ(b->FindStageOfJoint(5), 2);
    EXPECT_EQ(b->FindStageOfJoint(1), -1) << "the root is no stage joint";
    b->SetStage(2, false);
    EXPECT_TRUE(b->IsJointShown(3));
    EXPECT_TRUE(b->IsJointShown(5));
    EXPECT_FALSE(b->IsJointShown(1));
    // Leaving a stage normally hides its joint, as joint 1 was hidden above. Stage 2 has a
    // disappear joint, so leaving it hides that joint instead and the rest of "broken2" remains
    // beside "broken3" (joint 6).
    b->SetStage(3, false);
    EXPECT_FALSE(b->IsJointShown(5));
    EXPECT_TRUE(b->IsJointShown(3)) << "the stage joint stays";
    EXPECT_TRUE(b->IsJointShown(6));
}

TEST_F(BreakableTest, DamageMovesThroughTheStagesWithoutCarryingTheSurplus) {
    // Both modifiers match a throw (2 is in 2 and in 2 | 4), so their order decides: the first
    // gives scale 0. A projectile hit matches just the second.
    dc::tBreakable::tHitModifier modifiers[2]{};
    modifiers[0].HitFlags = kHitThrow;
    modifiers[0].DamageScale = 0.0f;
    modifiers[1].HitFlags = kHitThrow | kHitProjectile;
    modifiers[1].DamageScale = 2.0f;
    record.PristineStage.HitModifiers.Set(modifiers, 2);
    struct Step {
        const char* what;
        float damage;
        uint64_t flags;
        int32_t stage;
        float hitPoints;
        size_t damagedEvents;
        bool broken;
    };
    // Traced: 50 × 0 = 0 leaves 10 and posts no event. 3 × 2 = 6 leaves 4. A plain 12 exceeds 4,
    // so stage 1 starts with its full 5 and the extra 8 is lost. Exactly 5 empties stage 1, and
    // entering the last stage sets the broken flag with 5 fresh points. There is no stage after
    // that, so 9 more gives -4.
    const Step steps[] = {
        {"the first matching modifier scales to 0", 50, kHitThrow, 0, 10, 0, false},
        {"the second modifier doubles", 3, kHitProjectile, 0, 4, 1, false},
        {"the surplus is not carried", 12, 1, 1, 5, 2, false},
        {"the last stage's hit breaks", 5, 1, 2, 5, 3, true},
        {"beyond the last stage nothing moves", 9, 1, 2, -4, 4, true},
    };
    goBreakable* b = MakeThreeStages();
    for (const Step& s : steps) {
        Hit(b, s.damage, s.flags);
        EXPECT_EQ(b->currentStage, s.stage) << s.what;
        EXPECT_EQ(b->hitPoints, s.hitPoints) << s.what;
        // The counts are running totals, because the recorded calls are not cleared between steps.
        EXPECT_EQ(doubles_().Taken("level event 10019").size(), s.damagedEvents) << s.what;
        EXPECT_EQ((b->stateFlags & kBreakableBroken) != 0, s.broken) << s.what;
    }
    EXPECT_EQ(doubles_().Taken("stat").size(), 0u) << "a break without attacker gives nothing";
    EXPECT_EQ(b->hitStored, 1u);

    goBreakableHitResponse response{};
    // The modifiers belong to the pristine stage, so it is made current again. GetHitResponse
    // works out what a hit would do without applying it.
    b->currentStage = 0;
    b->GetHitResponse({kHitThrow, 8.0f}, &response);
    EXPECT_EQ(response.damage, 0.0f);
    // A scale of 0 marks both blocked entries, 1 + 1.
    EXPECT_EQ(response.blocked[0] + response.blocked[1], 2);
    // The same response is passed again without clearing it, so the call itself must reset the
    // blocked entry left by the hit before.
    b->GetHitResponse({1, 8.0f}, &response);
    EXPECT_EQ(response.damage, 8.0f);
    EXPECT_EQ(response.blocked[0], 0);

    b->currentStage = -1;
    Hit(b, 100.0f);
    EXPECT_EQ(b->currentStage, -1) << "no stage: no damage";
}

TEST_F(BreakableTest, TheBreakPostsItsEventsAndTheAngleFacesAwayFromTheHit) {
    struct Case {
        const char* what;
        Vec4 at;
        float angle;
    };
    // The angle is measured about the vertical axis from +z towards +x, from the object at the
    // origin to the hit point. For (2, 5, 0) the height 5 is ignored and +x gives half a turn of
    // pi. A point straight above has no horizontal direction and must give 0 instead of NaN.
    const float halfPi = 1.5707964f;
    const Case cases[] = {
        {"from the z axis", Vec4_Set(0, 0, 3, 1), 0.0f},
        {"from the -x side", Vec4_Set(-2, 0, 0, 1), -halfPi},
        {"from the +x side", Vec4_Set(2, 5, 0, 1), halfPi},
        {"at the object itself", Vec4_Set(0, 1, 0, 1), 0.0f},
    };
    for (const Case& c : cases) {
        goBreakable* b = Make({{"pristine", -1}, {"broken", -1}});
        events->pendingCount = 0;
        // A value that no case expects, so that an angle of 0 proves the break wrote it.
        b->breakAngle = 9.0f;
        Hit(b, 10.0f, 1, &c.at);
        // acos near 1 turns a normalised direction one unit in the last place short (as some
        // processors' square-root estimates leave it) into 3.5e-4.
        EXPECT_NEAR(b->breakAngle, c.angle, 1e-3f) << c.what;
        EXPECT_TRUE(goBreakable_BrokeThisFrame());
        // Exactly one event: without a notify target, kBreakableEventNotifyBroken is not posted.
        EXPECT_EQ(PendingNumbers(), std::vector<int32_t>{kBreakableEventBroken}) << c.what;
        EXPECT_EQ(doubles_().Taken("arm triggers").size(), 1u);
        EXPECT_EQ(b->flags & kBreakableControllerBound, 0u);
        EXPECT_NE(object->flags & kGoFlagBrokenBodiesKeyframed, 0u);
    }
    // The flag belongs to the module, not to one breakable, so it is cleared here to keep it out
    // of later tests.
    goBreakable_ClearBrokeThisFrame();

    // A notify target hears 10048 before the breakable's own 10076.
    goBreakable* b = Make({{"pristine", -1}, {"broken", -1}});
    goGameObject* target = ObjectWorld::Make("TARGET");
    TypedHandle reference = 0;
    GameObject_MakeTypedHandle(&reference, target);
    b->notifyTarget = reference;
    events->pendingCount = 0;
    Hit(b, 10.0f);
    ASSERT_EQ(PendingNumbers(), (std::vector<int32_t>{kBreakableEventNotifyBroken, kBreakableEventBroken}));
    EXPECT_EQ(events->pending[0].object, target);
    // Gives back the reference that GameObject_MakeTypedHandle took for this test.
    TypedHandle_Release(reference);
}

TEST_F(BreakableTest, ThePlayersBreakPaysOutAndAnEnemyKnockedByThePlayerCounts) {
    dc::tBonus bonus{};
    bonus.IncStat = 3;
    dc::tOrbEmitter emitter{};
    // Names the emitter by its address, so that the recorded call reads "orbs pot" rather than
    // something that changes from run to run.
    doubles_().names[&emitter] = "pot";
    record.OrbEmitter = &emitter;
    record.Bonus = &bonus;
    Pools({"goSoldier"}, 4);
    goPlayer player;
    goSoldier* hero = MakeSoldier("HERO");
    player.Possess(hero);
    goSoldier* enemy = MakeSoldier("ENEMY");

    goBreakable* b = Make({{"pristine", -1}, {"broken", -1}});
    const uint64_t flags = 1;
    b->ApplyDamage(hero, 10.0f, &flags, nullptr, nullptr, nullptr, nullptr);
    // The full list is compared, so the order is checked too: damage event first, then the
    // payouts, then the save sync and the arm triggers.
    EXPECT_EQ(doubles_().calls,
              (std::vector<std::string>{"level event 10019 1092616192 0", "joint world 1", "orbs pot",
                                        "stat bonus 3", "stat broken", "save item sync", "arm triggers"}))
        << "10 and 0 as their float bits";

    // Make clears the recorded calls, so each of the next two breaks is judged on its own.
    b = Make({{"pristine", -1}, {"broken", -1}});
    b->ApplyDamage(enemy, 10.0f, &flags, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(doubles_().Taken("orbs").empty()) << "an enemy on its own";
    // From here the doubles report the player's creature as the last attacker, so a break by the
    // enemy is credited to the player.
    doubles_().lastAttacker = hero;
    b = Make({{"pristine", -1}, {"broken", -1}});
    b->ApplyDamage(enemy, 10.0f, &flags, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(doubles_().Taken("orbs").size(), 1u) << "knocked into it by the player";
    // The player is a local while the soldier stays until TearDown, so the links in both
    // directions are cut before the player goes out of scope.
    player.creature = nullptr;
    hero->brain = nullptr;
}

TEST_F(BreakableTest, ImpulseModeTwoPushesOneReleasedPieceAtTheBaseSpeed) {
    // The one body follows joint 3, the "shard" under "broken", so it is released when that stage
    // is entered.
    goBreakable* b = Make({{"root", -1}, {"pristine", 0}, {"broken", 0}, {"shard", 2}}, {3});
    // The shard's joint world: the object's placement moved 2 along x.
    object->skeleton->locals[3] = gotest::Translation(2, 0, 0);
    const Vec4 at = Vec4_Set(0, 0, 0, 1);
    const Vec4 direction = Vec4_Set(-1, 0, 0, 0);
    const uint64_t flags = 1;
    const int32_t mode = 2;
    // The source just has to be a non-null pointer; the fixture's own address serves.
    b->ApplyDamage(nullptr, 10.0f, &flags, this, &at, &direction, &mode);
    // The piece moves along +x although the hit points along -x: mode 2 pushes away from an origin
    // point, not along the hit. The body has been asked to activate but is not active yet, so the
    // speed waits in pendingVelocity.
    const Vec4 v = ObjectDoubles::Body(bodies[0]).pendingVelocity;
    // Origin = hit + 1.5 × direction = (-1.5, 0, 0); the piece at (2, 0, 0) lies 3.5 along +x.
    EXPECT_NEAR(Vec4_GetX(v), 3.1f, 1e-4f);
    EXPECT_NEAR(Vec4_GetY(v), 2.1f, 1e-4f);
    EXPECT_NEAR(Vec4_GetZ(v), 0.0f, 1e-4f);
    EXPECT_EQ(ObjectDoubles::Body(bodies[0]).flags & kPhyBodyPlacedFromSkeleton, kPhyBodyPlacedFromSkeleton);
    EXPECT_EQ(bodies[0]->pendingRequest, kSvrRequestActivate);

    // Mode 1 pushes against the hit direction; with a source but no direction the defaults hold.
    goBreakable* other = Make({{"root", -1}, {"pristine", 0}, {"broken", 0}, {"shard", 2}}, {3});
    const int32_t one = 1;
    other->ApplyDamage(nullptr, 10.0f, &flags, this, &at, nullptr, &one);
    // Without a direction the source passed in is not kept, and the push uses the default
    // direction.
    EXPECT_EQ(other->hitSource, nullptr);
    // The second Make appended its body, so back() is the new shard and bodies[0] is still the
    // first.
    const Vec4 w = ObjectDoubles::Body(bodies.back()).pendingVelocity;
    EXPECT_NEAR(Vec4_GetX(w), -3.1f, 1e-4f);
    EXPECT_NEAR(Vec4_GetY(w), -1.0f, 1e-4f);
}

TEST_F(BreakableTest, AZeroFadeTimeStaysOpaqueThenGoesAtOnceAndIsDisposed) {
    record.FadeAndDisappearAfterBroken = 1;
    record.OpaqueTime.Set(1.0f);
    // A fade time of 0 must not be divided by; the fade has to jump from opaque to gone.
    record.FadeTime.Set(0.0f);
    goBreakable* b = Make({{"pristine", -1}, {"broken", -1}});
    Hit(b, 10.0f);
    struct Frame {
        float brokenTimeAfter;
        uint16_t fade;
        uint8_t fadeState;
    };
    // Half-second frames: alpha 0 in the frame where broken time reaches 1, gone right after.
    const Frame frames[] = {{0.5f, 0x3C00, 1}, {1.0f, 0x0000, 1}, {1.5f, 0x0000, 2}, {2.0f, 0x0000, 3}};
    for (const Frame& f : frames) {
        b->UpdateBroken();
        EXPECT_EQ(b->brokenTime, f.brokenTimeAfter);
        EXPECT_EQ(object->factors[0], f.fade) << f.brokenTimeAfter;
        EXPECT_EQ(b->fadeState, f.fadeState) << f.brokenTimeAfter;
    }
    b->Dispose();
    EXPECT_NE(b->stateFlags & kBreakableDisposed, 0);

    // With recycling on, Dispose hands the object to the spawn queue and leaves the disposed flag
    // clear. The flag from the first call is removed before the second so that it cannot be
    // mistaken for a new one.
    record.ShouldRecycleAfterBreak = 1;
    b->stateFlags &= ~kBreakableDisposed;
    b->Dispose();
    EXPECT_EQ(doubles_().Taken("spawn queue destroyed").size(), 1u);
    EXPECT_EQ(b->stateFlags & kBreakableDisposed, 0);
}

TEST_F(BreakableTest, QueuedBreaksAreDroppedNotDelayed) {
    record.Flags = kBreakableFlagNotBreakableByVelocity;
    goBreakable* b = Make({{"pristine", -1}, {"broken", -1}});
    // The last argument marks a break caused by velocity, which this record refuses, so it is not
    // even queued. The calls below pass false and get past that check.
    b->QueueBreak(Vec4_UnitX(), Vec4_Set(0, 0, 0, 1), 0, true);
    EXPECT_EQ(b->stateFlags & kBreakableBreakQueued, 0) << "not by velocity";

    b->invulnerableTime = 0.5f;
    // Queuing is allowed while invulnerable; it is the processing pass that looks at the timer,
    // and it clears the queued flag without breaking.
    b->QueueBreak(Vec4_UnitX(), Vec4_Set(0, 0, 0, 1), 3, false);
    goBreakable_ProcessQueuedBreaks();
    EXPECT_EQ(b->stateFlags & (kBreakableBreakQueued | kBreakableBroken), 0) << "dropped while invulnerable";
    // One half-second update uses up the 0.5 s of invulnerability, so the next pass would break
    // the object if the request were still there.
    b->UpdateNormal();
    EXPECT_EQ(b->invulnerableTime, 0.0f);
    goBreakable_ProcessQueuedBreaks();
    EXPECT_EQ(b->stateFlags & kBreakableBroken, 0) << "not delayed";

    // The position is 4 along +x from the object, which gives the quarter-turn angle checked
    // below. The impulse mode travels with the request.
    b->QueueBreak(Vec4_UnitX(), Vec4_Set(4, 0, 0, 1), 3, false);
    goBreakable_ProcessQueuedBreaks();
    EXPECT_NE(b->stateFlags & kBreakableBroken, 0);
    EXPECT_EQ(b->impulseMode, 3);
    EXPECT_NEAR(b->breakAngle, 1.5707964f, 1e-4f) << "from the queued position";
}

TEST_F(BreakableTest, AHookThatTakesTheBreakableAwayEndsTheDamageCall) {
    // The hooks are plain function pointers, so their lambdas cannot capture; the breakable and
    // the list that owns it reach them through statics.
    static goBreakable* s_victim = nullptr;
    static std::vector<std::unique_ptr<goBreakable>>* s_owner = nullptr;
    s_owner = &breakables_;
    goBreakableScriptHooks hooks{};
    // Destroys the breakable in the middle of its own ApplyDamage, which must therefore notice and
    // return without touching a member. The slot is set to null and not erased, so the loop over
    // the vector stays valid.
    hooks.onDamaged = [](goGameObject*, goGameObject*, uint64_t, float) {
        for (auto& b : *s_owner)
            if (b.get() == s_victim) b.reset();
    };
    goBreakable_InstallScriptHooks(&hooks);
    s_victim = Make({{"pristine", -1}, {"broken", -1}});
    Hit(s_victim, 10.0f);
    // The damaged hook runs before the level event is recorded, so nothing that follows it in the
    // call may happen.
    EXPECT_TRUE(doubles_().Taken("level event").empty());
    EXPECT_EQ(object->controller, nullptr);
    EXPECT_EQ(events->pendingCount, 0);

    hooks.onDamaged = nullptr;
    // Same test one step later: the breakable now survives the damage hook and goes in the broken
    // hook, which runs before the broken event is posted.
    hooks.onBroken = [](goGameObject*) {
        for (auto& b : *s_owner)
            if (b.get() == s_victim) b.reset();
    };
    goBreakable_InstallScriptHooks(&hooks);
    s_victim = Make({{"pristine", -1}, {"broken", -1}});
    Hit(s_victim, 10.0f);
    EXPECT_EQ(events->pendingCount, 0) << "no 10076 for a breakable that is gone";
}

TEST_F(BreakableTest, BeyondTenShownPiecesTheSmallestAreLooseAndFallenOnesAreCulled) {
    std::vector<JointSpec> joints = {{"root", -1}, {"pristine", 0}};
    std::vector<int32_t> bodyJoints;
    for (int i = 0; i < 12; ++i) {
        joints.push_back({"piece", 1});
        // Body i follows joint 2 + i, because "root" and "pristine" take the first two indices.
        // The last body, 11, is on joint 13.
        bodyJoints.push_back(2 + i);
    }
    goBreakable* b = Make(joints, bodyJoints);
    // Volumes 12 .. 1; the two smallest are the last two bodies.
    for (size_t i = 0; i < bodies.size(); ++i) ObjectDoubles::Body(bodies[i]).volume = float(12 - i);
    // Twelve pieces are shown and ten may stay, so two become loose: those of volume 2 and 1, at
    // indices 10 and 11.
    b->SelectLoosePieces();
    int loose = 0;
    for (uint32_t i = 0; i < b->pieceCount; ++i) loose += b->pieces[i].loose;
    EXPECT_EQ(loose, 2);
    EXPECT_EQ(b->pieces[10].loose + b->pieces[11].loose, 2);

    gotest::BodyDouble& fallen = ObjectDoubles::Body(bodies[11]);
    // Both loose bodies get the same state bit, so the difference between them is height: this one
    // lies 30 below the origin.
    fallen.state |= 1;
    fallen.position = Vec4_Set(0, -30, 0, 1);
    ObjectDoubles::Body(bodies[10]).state |= 1;
    b->CullFallenPieces();
    // A fallen piece stops being loose, its body is asked to deactivate and its joint is hidden.
    EXPECT_EQ(b->pieces[11].loose, 0);
    EXPECT_EQ(bodies[11]->pendingRequest, kSvrRequestDeactivate);
    EXPECT_FALSE(b->IsJointShown(13));
    EXPECT_EQ(b->pieces[10].loose, 1) << "resting pieces stay";
}

TEST_F(BreakableTest, TheMachineRunsTheBreakableFromIntactToDisposedAndBack) {
    record.FadeAndDisappearAfterBroken = 1;
    record.OpaqueTime.Set(0.0f);
    record.FadeTime.Set(0.0f);
    object = ObjectWorld::Make("BRK");
    GiveJoints(object, {{"pristine", -1}, {"broken", -1}});
    object->stateFlags |= kSvrStateActive;
    // An optional, so that the test can destroy the machine before the object and look at what it
    // leaves behind.
    std::optional<HFSM_Breakable::hfsmBreakable> held;
    held.emplace(goBreakableCreation{object, 0, nullptr});
    HFSM_Breakable::hfsmBreakable& machine = *held;
    hfsmState* state = machine.Start(nullptr, bhvrEvent{});
    // The creation data carries no record, so it is attached after Start and before the first
    // update event needs the stages.
    machine.breakable.data = &record;
    machine.breakable.CollectStages();
    // Plays the part of the machine's driver. HandleEvent returns the next state, or null to stay,
    // and reports separately whether the event was handled; an update can do its work and still
    // answer false.
    const auto send = [&](int32_t number, uint64_t argument = 0) {
        bhvrEvent event{};
        event.number = number;
        std::memcpy(event.data + 8, &argument, sizeof argument); // the value word
        bool handled = false;
        if (hfsmState* next = state->HandleEvent(nullptr, event, &handled)) state = next;
        return handled;
    };
    object->stateFlags &= uint8_t(~kSvrStateActive);
    EXPECT_FALSE(send(104)) << "not active yet: SSTART waits";
    EXPECT_EQ(state, &machine.start);
    object->stateFlags |= kSvrStateActive;
    EXPECT_TRUE(send(104));
    EXPECT_EQ(state, &machine.initial);
    EXPECT_EQ(object->controller, &machine.breakable);
    EXPECT_NE(machine.breakable.FindHandle(), 0u) << "intact: the handle is registered";
    // One event moves the machine by one state: the first 104 reached the initial state, which
    // bound the controller and registered the handle, and this one enters the normal state.
    send(104);
    EXPECT_EQ(state, &machine.normal);
    EXPECT_TRUE(send(kBreakableEventSetNotifyTarget, 0x8000000100000077ull)) << "the parent state takes it";
    EXPECT_EQ(machine.breakable.notifyTarget, 0x8000000100000077ull) << "all 64 bits";
    // The handle is made up and names no object, so it is cleared before the break would try to
    // notify it.
    machine.breakable.notifyTarget = 0;
    // The hit marks the breakable as broken at once, but the machine changes state at its next
    // update event.
    Hit(&machine.breakable, 10.0f);
    send(104);
    EXPECT_EQ(state, &machine.broken);
    EXPECT_FALSE(send(104)) << "the broken update runs, the event is not handled";
    EXPECT_EQ(state, &machine.broken);
    EXPECT_NE(machine.breakable.fadeState, kBreakableFadeIntact) << "the update ran";
    // With opaque and fade times of 0 a few updates finish the fade. The limit of three ends the
    // loop if the state is never left.
    for (int i = 0; i < 3 && state == &machine.broken; ++i) send(104);
    EXPECT_EQ(state, &machine.dispose);
    EXPECT_NE(machine.breakable.stateFlags & kBreakableDisposed, 0);
    EXPECT_TRUE(send(kGoEventReset));
    EXPECT_EQ(state, &machine.initial);
    EXPECT_EQ(machine.breakable.stateFlags & (kBreakableBroken | kBreakableDisposed), 0)
        << "no saved state: the reset brings it back intact";
    EXPECT_EQ(machine.breakable.currentStage, 0);
    held.reset();
    EXPECT_EQ(object->controller, nullptr) << "the object outlives its machine: no controller left bound";
}

TEST_F(BreakableTest, ResetShowsWhatTheStateFlagsAskFor) {
    // A made-up address that stands for a player; the test does not read through it.
    doubles_().players = {reinterpret_cast<anmPlayer*>(0x10)};
    goBreakable* b = Make({{"root", -1}, {"pristine", 0}, {"broken1", 0}, {"broken2", 0}});
    AddClient(object, 2, 0, -1, true);
    // Broken and kept: the last stage with the break animation from its data start.
    b->stateFlags |= kBreakableBroken;
    b->Reset();
    EXPECT_EQ(b->currentStage, 2);
    // A broken breakable has no registered handle, unlike an intact one.
    EXPECT_EQ(b->FindHandle(), 0u);
    EXPECT_EQ(doubles_().Taken("seek"), std::vector<std::string>{"seek data start"});
    EXPECT_EQ(doubles_().Taken("rate"), std::vector<std::string>{"rate 1.000000"});
    // Hidden: nothing shown, no stage.
    b->stateFlags = kBreakableHidden;
    b->Reset();
    EXPECT_EQ(b->currentStage, -1);
    EXPECT_FALSE(b->IsJointShown(1));
    // Hide and Show change nothing when already so.
    doubles_().calls.clear();
    b->Hide();
    EXPECT_TRUE(doubles_().Taken("save item sync").empty());
    b->Show();
    EXPECT_EQ(b->currentStage, 0);
    EXPECT_EQ(doubles_().Taken("save item sync").size(), 1u);
    b->Show();
    EXPECT_EQ(doubles_().Taken("save item sync").size(), 1u);

    // Save bits round trip; a breakable spawned by a level entity is never saveable.
    b->stateFlags = kBreakableBroken | kBreakableHidden;
    EXPECT_TRUE(b->SaveStateBits());
    // Clears the bits after saving them, so that finding them set again proves the restore. The
    // disposed bit is in the mask below to show that it is not brought back with the others.
    b->stateFlags &= ~(kBreakableBroken | kBreakableHidden);
    b->RestoreStateBits();
    EXPECT_EQ(b->stateFlags & (kBreakableBroken | kBreakableDisposed | kBreakableHidden),
              kBreakableBroken | kBreakableHidden);
    b->stateFlags |= kBreakableFromLevelEntity;
    EXPECT_FALSE(b->IsSaveable());
}

TEST_F(BreakableTest, TheEndListenerCountsPlayersPassingAnEndOfTheirClip) {
    anmPlayer* const players[2] = {reinterpret_cast<anmPlayer*>(0x10), reinterpret_cast<anmPlayer*>(0x20)};
    doubles_().players = {players[0], players[1]};
    // The breakable itself is not used; the call provides the object on which the listener
    // registers.
    Make({{"root", -1}, {"pristine", 0}});
    AddClient(object, 2, 0, -1, true);
    goBreakable::EndAnimListener listener;
    listener.Register(object);
    ASSERT_TRUE(listener.Registered());
    ASSERT_EQ(doubles_().endCallbacks[players[0]], &listener);
    for (int32_t event :
         {kPlayerEventTargetReached, kPlayerEventClipSet, kPlayerEventReplayed, kPlayerEventDestroyed})
        listener.OnPlayerEvent(players[0], event);
    EXPECT_EQ(doubles_().endCallbacks[players[0]], &listener) << "other events leave it listening";
    // Passing the end takes the listener off that player alone. AllEnded stays false until the
    // second player has also passed an end, and the start counts as one.
    listener.OnPlayerEvent(players[0], kPlayerEventPassedEnd);
    EXPECT_EQ(doubles_().endCallbacks[players[0]], nullptr);
    EXPECT_FALSE(listener.AllEnded());
    listener.OnPlayerEvent(players[1], kPlayerEventPassedStart);
    EXPECT_TRUE(listener.AllEnded()) << "played backwards past its start";
    // The listener is a local, so it stops listening before it goes out of scope.
    listener.Clear();
}

TEST_F(BreakableTest, TheFadeAlphaSwitchesTheDrawnClientsAtTheThreshold) {
    goGameObject* o = ObjectWorld::Make("FADE");
    gotest::JointClient* model = AddClient(o, 12, 0, -1, true);
    // Sets the enabled bit of client type 12, the type of the model added above; fading out must
    // clear this bit too.
    o->state |= 1u << (kGoStateEnabledShift + 12);
    goBreakable_SetFadeAlpha(o, 0.5f);
    EXPECT_EQ(o->factors[0], 0x3800);
    EXPECT_TRUE(model->IsActive());
    // Just below the threshold of 0.01 the model is switched off at once. Exactly 0.01 counts as
    // visible again, but coming back is a request that is still pending when the call returns.
    goBreakable_SetFadeAlpha(o, 0.0099f);
    EXPECT_FALSE(model->IsActive());
    EXPECT_EQ(o->state & (1u << (kGoStateEnabledShift + 12)), 0u);
    goBreakable_SetFadeAlpha(o, 0.01f);
    EXPECT_EQ(model->pendingRequest, kSvrRequestActivate);
}

} // namespace

namespace {

TEST_F(BreakableTest, TheBreakRotationTurnsTheRotationJointsAndTheTrunkSubtree) {
    goBreakable* b = Make({{"root", -1},
                           {"pristine", 0},
                           {"JOProceduralRotation2", 0},
                           {"JOMainTrunkRoot", 0},
                           {"branch", 3},
                           {"twig", 4},
                           {"leaf", 3},
                           {"stump", 0}});
    AddClient(object, 2, 0, -1, true);
    anmSkeleton* s = object->skeleton;
    const Mat44 local = gotest::Placement(0.3f, 1, 2, 3);
    for (Mat44& m : s->locals) m = local;
    const float angle = 0.7f;
    const Mat44 r = gotest::Placement(angle, 0, 0, 0);
    // The transpose equals the inverse because r is a rotation without translation.
    const Mat44 inverse = Mat44_Transpose(r);
    // Mat44::Mul takes its output as the middle argument; this wrapper lets the expected values
    // read from left to right.
    const auto product = [](const Mat44& a, const Mat44& c) {
        Mat44 out;
        Mat44::Mul(a, out, c);
        return out;
    };

    b->breakAngle = angle;
    goBreakable_UpdateBreakRotations();
    // Rotating again without freshly evaluated locals would add the angle to the already turned
    // ones each frame, so the call must leave them alone.
    gotest::ExpectNear(s->locals[2], local); // the animation was not evaluated this frame
    doubles_().animationUpdated = true;
    goBreakable_UpdateBreakRotations();

    Mat44 turned = product(local, r);
    // Multiplying by r also swings the joint's offset (1, 2, 3); putting the old translation back
    // makes the joint turn in place.
    turned.r[3] = local.r[3];
    gotest::ExpectNear(s->locals[2], turned);
    // The trunk root gets the inverse in front, and each joint below it gets the inverse in front
    // and r behind. In a chain the r of a child meets the inverse of its parent and cancels, so
    // the turn does not add up from branch to twig.
    gotest::ExpectNear(s->locals[3], product(inverse, local));
    for (int joint : {4, 5, 6})
        gotest::ExpectNear(s->locals[size_t(joint)], product(inverse, product(local, r)));
    // "stump" (7) is a sibling of the trunk root, not below it, so it keeps its local like "root"
    // and "pristine".
    for (int joint : {0, 1, 7}) gotest::ExpectNear(s->locals[size_t(joint)], local);
    EXPECT_EQ(doubles_().Taken("local changed").size(), 5u) << "the five turned joints";
}

} // namespace

// A creature's deferred hits queue breaks (mode 3, at the hit point, facing from the object to the
// point along the ground) on the breakables still there when the pass runs.
class DeferredHitTest : public BreakableTest {
protected:
    // A deferred hit refers to its breakable through the id that the object gets from a pool, so
    // these tests need one.
    static constexpr int32_t kPool = 41;
    void SetUp() override {
        BreakableTest::SetUp();
        goSoldier_ClearDeferredHits();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
    }
    void TearDown() override {
        goSoldier_ClearDeferredHits();
        // Reads through the breakables, so it has to run before the base TearDown destroys them,
        // and before the pool that holds their objects is released.
        for (goBreakable* b : registered_) GameObjectPool_Unregister(b->gameObject);
        GameObjectPool_ReleaseId(kPool, false);
        BreakableTest::TearDown();
    }
    goBreakable* MakeAt(float x, float y, float z) {
        goBreakable* b = Make({{"pristine", -1}, {"broken", -1}});
        // The local matrix is written directly, so the generation is advanced and the node marked
        // as changed; otherwise a world matrix computed earlier could still be used.
        b->gameObject->transform.local = gotest::Translation(x, y, z);
        TransformGeneration_Advance();
        b->gameObject->transform.node.MarkChanged();
        EXPECT_TRUE(GameObjectPool_Register(b->gameObject, kPool, nullptr));
        registered_.push_back(b);
        return b;
    }
    std::vector<goBreakable*> registered_;
};

TEST_F(DeferredHitTest, EachHitQueuesABreakFacingAwayFromTheObjectAlongTheGround) {
    struct Case {
        const char* what;
        Vec4 object, point, direction;
    };
    // Traced for the first case: (4, 7, 5) less (1, 0, 1) is (3, 7, 4); without the height its
    // length is 5, which gives (0.6, 0, 0.8). Its point has w = 0 on purpose, because the stored
    // position must come out with w = 1.
    const Case cases[] = {
        {"from the object, not the origin", Vec4_Set(1, 0, 1, 1), Vec4_Set(4, 7, 5, 0),
         Vec4_Set(0.6f, 0, 0.8f, 0)},
        {"height does not count", Vec4_Set(0, 2, 0, 1), Vec4_Set(0, -3, -2, 1), Vec4_Set(0, 0, -1, 0)},
        {"right above: no direction rather than NaN", Vec4_Set(2, 0, 2, 1), Vec4_Set(2, 5, 2, 1),
         Vec4_Zero()},
    };
    // The record refuses breaks by velocity; a hit's break is not one.
    record.Flags = kBreakableFlagNotBreakableByVelocity;
    std::vector<goBreakable*> made;
    for (const Case& c : cases) {
        made.push_back(MakeAt(Vec4_GetX(c.object), Vec4_GetY(c.object), Vec4_GetZ(c.object)));
        ASSERT_TRUE(goSoldier_DeferHit(nullptr, made.back(), c.point)) << c.what;
        EXPECT_EQ(made.back()->stateFlags & kBreakableBreakQueued, 0)
            << "nothing before the pass: " << c.what;
    }
    ASSERT_EQ(goSoldier_DeferredHitCount(), 3);
    // There are two passes: this one turns hits into queued breaks, and
    // goBreakable_ProcessQueuedBreaks further down carries them out.
    goSoldier_ProcessDeferredHits();
    EXPECT_EQ(goSoldier_DeferredHitCount(), 0);
    for (size_t i = 0; i < made.size(); ++i) {
        const Case& c = cases[i];
        goBreakable* b = made[i];
        ASSERT_NE(b->stateFlags & kBreakableBreakQueued, 0) << c.what;
        EXPECT_EQ(b->queuedImpulseMode, kDeferredHitImpulseMode) << c.what;
        float direction[4], expected[4], position[4], point[4];
        Vec4_Store(b->queuedDirection, direction);
        Vec4_Store(c.direction, expected);
        Vec4_Store(b->queuedPosition, position);
        Vec4_Store(Vec4_WithW(c.point, 1.0f), point);
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_NEAR(direction[lane], expected[lane], 1e-5f) << c.what;
            EXPECT_FLOAT_EQ(position[lane], point[lane]) << "the hit point: " << c.what;
        }
    }
    goBreakable_ProcessQueuedBreaks();
    EXPECT_NE(made[0]->stateFlags & kBreakableBroken, 0) << "the breakables' own pass breaks it";
    EXPECT_EQ(made[0]->impulseMode, kDeferredHitImpulseMode);
}

TEST_F(DeferredHitTest, HitsThatCannotBeKeptOrWhoseBreakableWentAreDropped) {
    // Built with Make and not MakeAt, so its object is in no pool.
    goBreakable* loose = Make({{"pristine", -1}, {"broken", -1}});
    EXPECT_FALSE(goSoldier_DeferHit(nullptr, loose, Vec4_Set(1, 0, 0, 1))) << "no registered object: no id";
    EXPECT_FALSE(goSoldier_DeferHit(nullptr, nullptr, Vec4_Set(1, 0, 0, 1)));

    goBreakable* gone = MakeAt(0, 0, 0);
    goBreakable* kept = MakeAt(0, 0, 0);
    ASSERT_TRUE(goSoldier_DeferHit(nullptr, gone, Vec4_Set(1, 0, 0, 1)));
    // Starts at 1 because the hit on the other breakable took the first slot. Repeated hits on one
    // breakable each take a slot; they are not merged.
    for (int32_t i = 1; i < kDeferredHitCapacity; ++i)
        ASSERT_TRUE(goSoldier_DeferHit(nullptr, kept, Vec4_Set(0, 0, 1, 1)));
    EXPECT_FALSE(goSoldier_DeferHit(nullptr, kept, Vec4_Set(0, 0, 1, 1))) << "a full list keeps what it has";
    EXPECT_EQ(goSoldier_DeferredHitCount(), kDeferredHitCapacity);

    // The object leaves the pool between the hit and the pass, so its id no longer resolves. The
    // breakable itself is still owned by the fixture, which is why its flags can be read below.
    GameObjectPool_Unregister(gone->gameObject);
    goSoldier_ProcessDeferredHits();
    EXPECT_EQ(gone->stateFlags & kBreakableBreakQueued, 0) << "its object left the pool";
    EXPECT_NE(kept->stateFlags & kBreakableBreakQueued, 0);
    EXPECT_EQ(goSoldier_DeferredHitCount(), 0);
}
