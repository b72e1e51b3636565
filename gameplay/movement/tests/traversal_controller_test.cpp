// The traversal controller on a move-system creature standing at the origin facing -Z: the
// candidate slots, the best choice by distance and kind, the approach (refusals, arrival, the
// time-out, starting at once), the traversal move's start and the active path it leaves, and the
// scripts' warp request carried out through the creature's motion record.
#include "framework/schema/schema.h"
#include "gameplay/movement/creature_motion_record.h"
#include "gameplay/movement/locomotion/locomotion_controller.h"
#include "gameplay/movement/motion_params.h"
#include "gameplay/movement/tests/move_test_support.h"
#include "gameplay/movement/traversal/traversal_branch.h"
#include "gameplay/movement/traversal/traversal_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace mvtest;

// Stand-ins for waypoint clients: a path or a link, found by its handle.
struct FakeClient {
    int32_t kind;
    uint32_t nodeFlags[4];
};
struct MoveDesc {
    const char* name;
};

// State behind the installed hooks. The hook lambdas capture nothing, so they reach it through
// Get(), and SetUp assigns a fresh value so that one test's kinds, flags and visibility do not
// reach the next.
struct Waypoints {
    FakeClient clients[12] = {};
    bool combat = false;
    int32_t approachFlagSets = 0;
    bool approachFlag = false;
    float visible = 1.0f;
    Vec4 cameraForward = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
    static Waypoints& Get() {
        static Waypoints w;
        return w;
    }
};

ms::TraversalHooks Hooks() {
    ms::TraversalHooks h{};
    h.clientKind = [](const void* client) { return static_cast<const FakeClient*>(client)->kind; };
    // A handle is the client's index plus one, which leaves 0 free to mean none: clients[3] has
    // handle 4. resolve reverses this and answers null outside 1 to 12, so the two must change
    // together, along with the size of the client array.
    h.clientHandle = [](const void* client) {
        return uint64_t(static_cast<const FakeClient*>(client) - Waypoints::Get().clients) + 1;
    };
    h.resolve = [](uint64_t handle) -> const void* {
        return handle >= 1 && handle <= 12 ? &Waypoints::Get().clients[handle - 1] : nullptr;
    };
    h.nodeFlags = [](const void* client, int32_t node) {
        return node >= 0 && node < 4 ? static_cast<const FakeClient*>(client)->nodeFlags[node] : 0u;
    };
    h.gameInCombat = [] { return Waypoints::Get().combat; };
    h.visibleFraction = [](Vec4) { return Waypoints::Get().visible; };
    h.cameraForward = [](Vec4* out) {
        *out = Waypoints::Get().cameraForward;
        return true;
    };
    h.setApproachFlag = [](goSoldier*, bool on) {
        ++Waypoints::Get().approachFlagSets;
        Waypoints::Get().approachFlag = on;
    };
    return h;
}

MoveDesc g_jump{"MOV_TraverseJump"};

class TraversalTest : public MoveWorld {
protected:
    // The hooks go in before the controllers are created, and the jump is in the creature's move
    // list before any approach looks for it. The asserts stop a test here if a controller is
    // missing, before SetPathing would use a null pointer.
    void SetUp() override {
        MoveWorld::SetUp();
        Waypoints::Get() = Waypoints{};
        const ms::TraversalHooks hooks = Hooks();
        ms::TraversalHooks_Install(&hooks);
        soldier->controlKind = kCreatureControlPlayer;
        jump = data.Move("MOV_TraverseJump", 1.0f, ms::kFTraversePath);
        neighbours().clips[jump->AnimName] = ms::MoveClip{1.0f, 1.0f, false};
        moveList.push_back(jump);
        // moveList is a fixture member, so the array handed over here lives on after SetUp
        // returns.
        creature.MoveList.Set(moveList.data(), uint32_t(moveList.size()));
        controller = ms::TraversalController::Create(soldier);
        locomotion = ms::LocomotionController::Create(soldier);
        ASSERT_NE(controller, nullptr);
        ASSERT_NE(locomotion, nullptr);
        locomotion->SetPathing(false); // unsampled, it counts the creature as not the player's
    }
    // Both controllers are destroyed while the hooks and the soldier still exist; only then are
    // the hooks removed and the world taken down.
    void TearDown() override {
        ms::LocomotionController::Destroy(soldier);
        ms::TraversalController::Destroy(soldier);
        ms::TraversalHooks_Install(nullptr);
        MoveWorld::TearDown();
    }
    /// A candidate on client i (of the kind) with its entry at (x, 0, z), facing -Z.
    ms::TraversalCandidate At(int32_t i, int32_t kind, float x, float z) {
        // The kind is written to the shared client as well as to the candidate's isLink, so the
        // hook and the candidate agree. Two candidates on one client would share the last kind
        // written, so tests that need both kinds use different indices.
        Waypoints::Get().clients[i].kind = kind;
        ms::TraversalCandidate c;
        c.client = &Waypoints::Get().clients[i];
        c.moveDesc = &g_jump;
        c.isLink = kind == ms::kTraverseClientLink ? 1 : 0;
        c.entry.r[3] = Vec4_Set(x, 0.0f, z, 1.0f);
        // The exit lies 1 m further along -Z and 1 m up, so the way from entry to exit climbs at
        // 45 degrees.
        c.exit.r[3] = Vec4_Set(x, 1.0f, z - 1.0f, 1.0f);
        return c;
    }
    std::vector<dc::tMove*> moveList;
    dc::tMove* jump = nullptr;
    ms::TraversalController* controller = nullptr;
    ms::LocomotionController* locomotion = nullptr;
};

TEST_F(TraversalTest, TheNinthCandidateReplacesTheFarthestEvenWhenFartherStill) {
    // Slot i holds the candidate i + 1 metres away, which makes slot 7 the farthest at 8 m. The
    // candidate at 50 m takes that slot although it is farther still: once the slots are full, the
    // newcomer's own distance does not protect the old one.
    for (int32_t i = 0; i < 8; ++i)
        controller->InsertCandidate(At(i, ms::kTraverseClientLink, float(i + 1), 0.0f));
    controller->InsertCandidate(ms::TraversalCandidate{}); // empty: ignored
    EXPECT_EQ(controller->CountCandidates(), 8);
    controller->InsertCandidate(At(8, ms::kTraverseClientLink, 50.0f, 0.0f));
    EXPECT_EQ(controller->CountCandidates(), 8);
    EXPECT_EQ(controller->slots[7].client, &Waypoints::Get().clients[8]) << "the one at 8 m went";
    EXPECT_EQ(controller->slots[6].client, &Waypoints::Get().clients[6]);
    controller->ClearCandidates();
    EXPECT_EQ(controller->CountCandidates(), 0);
}

// Only a path becomes the best choice. A link that wins goes to keptCandidate and leaves
// bestChoice and current empty. With the path at 4.5 m and the link at 2 m the path still wins; at
// 7 m and 6 m the nearer link does; at 10.5 m and 11 m both are out of reach.
TEST_F(TraversalTest, TheBestChoiceByDistanceAndKind) {
    struct Case {
        const char* what;
        float pathAt, linkAt; // distance along -Z; < 0: no such candidate
        int best;             // 0 none, 1 the path
        bool linkKept;
    };
    const Case cases[] = {
        {"within 5 m the path beats a nearer link", 4.5f, 2.0f, 1, false},
        {"beyond 5 m the nearer link wins and is kept", 7.0f, 6.0f, 0, true},
        {"beyond 5 m the nearer path wins", 6.0f, 7.0f, 1, false},
        {"a link at 8 m alone is kept, nothing chosen", -1.0f, 8.0f, 0, true},
        {"beyond 10 m neither", 10.5f, 11.0f, 0, false},
        {"a path alone", 9.0f, -1.0f, 1, false},
    };
    for (const Case& k : cases) {
        // Clears the slots and the kept link of the case before, which would otherwise compete in
        // this one.
        controller->Reset();
        if (k.pathAt >= 0.0f) controller->InsertCandidate(At(0, ms::kTraverseClientPath, 0.0f, -k.pathAt));
        if (k.linkAt >= 0.0f) controller->InsertCandidate(At(1, ms::kTraverseClientLink, 0.0f, -k.linkAt));
        controller->SelectBest();
        EXPECT_EQ(controller->bestChoice.client, k.best == 1 ? &Waypoints::Get().clients[0] : nullptr)
            << k.what;
        // Selecting also makes the choice the current traversal, or leaves current empty when no
        // path was chosen.
        EXPECT_EQ(controller->current.client, controller->bestChoice.client) << k.what;
        EXPECT_EQ(controller->keptCandidate.Valid(), k.linkKept) << k.what;
    }
}

TEST_F(TraversalTest, AnApproachRefusedInCombatChangesOnlyItsData) {
    controller->InsertCandidate(At(0, ms::kTraverseClientPath, 0.0f, -3.0f));
    Waypoints::Get().combat = true;
    ms::TraversalApproachData approach;
    approach.EnterDistance = 0.5f;
    approach.TimeOutTime = 2.0f;
    // Combat is tested before anything else changes: the data pointer is stored, but the
    // selection, the distance and time-out from the data and the approach flag are left untouched.
    // The -1 values below are therefore the unset ones, not the 0.5 and 2.0 given here.
    controller->BeginApproach(&approach);
    EXPECT_EQ(controller->approachData, &approach);
    EXPECT_EQ(controller->approachPending, 0);
    EXPECT_FALSE(controller->current.Valid()) << "no selection ran";
    EXPECT_EQ(controller->enterDistance, -1.0f);
    EXPECT_EQ(controller->approachTimeout, -1.0f);
    EXPECT_EQ(controller->approachElapsed, -1.0f);
    EXPECT_EQ(Waypoints::Get().approachFlagSets, 0);
}

// BeginApproach selects the path and marks the approach pending, the next update begins steering,
// and later updates test distance and time-out until the move starts. Within 0.3 m and facing the
// entry, the steering stage is skipped and the move starts in that first update.
TEST_F(TraversalTest, AnApproachStartsItsMoveByDistanceTimeOutOrAtOnce) {
    struct Case {
        const char* what;
        float entryAt, enterDistance, timeOut;
        int framesToStart; // updates after the one that begins steering; 0: in the same update
    };
    const Case cases[] = {
        {"enter distance < 0: the first check", 5.0f, -1.0f, -1.0f, 1},
        {"time-out 0.04 s far from the point", 5.0f, 0.5f, 0.04f, 4},
        {"within 0.3 m facing the entry: at once, without pathing", 0.2f, 0.5f, -1.0f, 0},
    };
    for (const Case& k : cases) {
        // A jump still playing from the case before would end the wait loop at once with a count
        // of 0, so moves, controller and pathing all go back to rest first.
        system->StopAllMoves();
        controller->Reset();
        locomotion->SetPathing(false);
        controller->InsertCandidate(At(0, ms::kTraverseClientPath, 0.0f, -k.entryAt));
        ms::TraversalApproachData approach;
        approach.EnterDistance = k.enterDistance;
        approach.TimeOutTime = k.timeOut;
        controller->BeginApproach(&approach);
        ASSERT_EQ(controller->approachPending, 1) << k.what;
        EXPECT_TRUE(Waypoints::Get().approachFlag) << k.what;
        controller->UpdateOne(); // steering begins
        EXPECT_EQ(controller->approachPending, 0) << k.what;
        // The locomotion controller's own update is not run here, so the destination it would work
        // out is written by hand for the distance check to use.
        locomotion->path.destination = Vec4_Set(0.0f, 0.0f, -k.entryAt, 1.0f); // as its update finds it
        int frames = 0;
        // The limit of 20 turns a move that never starts into a failed count. In the case that
        // starts at once the loop body does not run, so pathing is never expected there.
        while (!system->IsPlayingMove(jump->MoveName) && frames < 20) {
            EXPECT_TRUE(((locomotion->flags & ms::kLocoPathing) != 0)) << k.what << ", frame " << frames;
            // The current traversal is cleared ahead of each update, so the approach has to
            // remember its own target; relying on current would lose the path before the move
            // starts.
            ms::TraversalController::ClearCurrentAll();
            controller->UpdateOne();
            ++frames;
        }
        EXPECT_EQ(frames, k.framesToStart) << k.what;
        EXPECT_TRUE(system->IsPlayingMove(jump->MoveName)) << k.what;
        EXPECT_FALSE(((locomotion->flags & ms::kLocoPathing) != 0)) << k.what;
        EXPECT_FALSE(Waypoints::Get().approachFlag) << k.what;
        // Starting the move ends the whole approach: pathing, the approach flag and the pending
        // name are all cleared, and what remains is the active path.
        EXPECT_EQ(controller->pendingMoveName, 0u) << k.what;
        EXPECT_TRUE(controller->HasActivePath()) << k.what << ": the creature is on the path";
        EXPECT_TRUE(ms::TraversalController_IsTraversing(soldier)) << k.what;
    }
}

TEST_F(TraversalTest, AMoveWithoutTheTraversePathFlagLeavesThePath) {
    // At 0.1 m, straight ahead, the approach takes the immediate start, so one update is enough to
    // put the creature on the path.
    controller->InsertCandidate(At(0, ms::kTraverseClientPath, 0.0f, -0.1f));
    ms::TraversalApproachData approach;
    controller->BeginApproach(&approach);
    controller->UpdateOne();
    EXPECT_TRUE(system->IsPlayingMove(jump->MoveName));
    ASSERT_TRUE(controller->HasActivePath());
    dc::tMove* climb = data.Move("MOV_Climb", 1.0f, ms::kFTraversePath);
    dc::tMove* walk = data.Move("MOV_Walk", 1.0f, 0);
    neighbours().clips[climb->AnimName] = ms::MoveClip{1.0f, 1.0f, false};
    neighbours().clips[walk->AnimName] = ms::MoveClip{1.0f, 1.0f, false};
    // With current cleared, the path can survive the climb only through the new move's flag, not
    // through a candidate left from the earlier frame.
    ms::TraversalController::ClearCurrentAll();
    ASSERT_TRUE(Play(data.Branch(climb)));
    // The test reports the start itself. OnMoveStarted looks at the move now playing: one with the
    // traverse-path flag keeps the path and becomes the active move, one without it drops the
    // path.
    controller->OnMoveStarted();
    EXPECT_TRUE(controller->HasActivePath()) << "a traverse-path move keeps it";
    EXPECT_EQ(controller->activeMoveName, climb->MoveName);
    ASSERT_TRUE(Play(data.Branch(walk)));
    controller->OnMoveStarted();
    EXPECT_FALSE(controller->HasActivePath());
    EXPECT_FALSE(ms::TraversalController_IsTraversing(soldier));
}

TEST_F(TraversalTest, WithoutItsMoveTheApproachEndsAndUnknownCreaturesHaveNoController) {
    EXPECT_EQ(ms::TraversalController::Find(nullptr), nullptr);
    EXPECT_FALSE(ms::TraversalController_IsTraversing(nullptr));
    // Each free function takes a null soldier and simply does nothing, so callers need no check of
    // their own.
    ms::TraversalApproachData nothing;
    ms::TraversalController_BeginApproach(nullptr, &nothing); // no controller: nothing happens
    ms::TraversalController_SetWeaponMove(nullptr, 1);
    ms::TraversalController_RestoreWeaponMove(nullptr);
    ms::TraversalController_SnapAnchorToCreature(nullptr);
    // With an empty move list the jump named by the candidate cannot be found. The approach must
    // still finish and clear its flag, or the creature would stay in an approach with no move to
    // end it.
    creature.MoveList.Set(nullptr, 0);
    controller->InsertCandidate(At(0, ms::kTraverseClientPath, 0.0f, -0.1f));
    ms::TraversalApproachData approach;
    controller->BeginApproach(&approach);
    controller->UpdateOne(); // no move entry: L = 0, and the start clears the approach
    EXPECT_EQ(controller->pendingMoveName, 0u);
    EXPECT_FALSE(Waypoints::Get().approachFlag);
    EXPECT_EQ(system->GetRunningMoveCount(), 0);
    EXPECT_FALSE(controller->HasActivePath());
}

// The creature with a motion record at (1, 0, 2) facing yaw 0; frames run without a solve, so
// the record's wanted velocity is what moves it.
class TraversalWarpTest : public TraversalTest {
protected:
    void SetUp() override {
        TraversalTest::SetUp();
        dc::InstallSchema();
        CreatureMotionParams_InitDefaults(&params);
        // The record reads its parameters from this fixture member, so they are filled in and
        // connected before it is attached and posed.
        record.sources.finalOverride = &params;
        record.Attach(nullptr);
        record.ResetToPose(MotionYaw_Rotation(0.0f, Vec4_Set(1, 0, 2, 1)));
        soldier->motionRecord = &record;
    }
    void TearDown() override {
        // The record belongs to this fixture, so the soldier lets go of it before the base
        // teardown uses the soldier again.
        soldier->motionRecord = nullptr;
        TraversalTest::TearDown();
    }
    // One motion frame in the order the record needs: prepare the frame, compute the wanted
    // velocity, then report where the creature ended up. The position handed back is the start
    // plus velocity times dt, as though nothing stood in the way.
    void Frame(float dt) {
        MotionFrameBlock block;
        record.PrepareFrame(&block.frame, &block.result, dt, true);
        record.ComputeVelocity(dt, true, nullptr, &block.frame, &block.result);
        MotionUpdateInput in;
        in.position = Vec4_Add(block.result.position, Vec4_Scale(block.result.velocity, dt));
        in.velocity = block.result.velocity;
        in.yaw = block.result.yaw;
        // Update reads the frame through this pointer, so the block has to live until that call
        // returns.
        in.frame = &block.frame;
        record.Update(in, dt);
    }
    dc::tMotionParams params{};
    CreatureMotionRecord record;
};

TEST_F(TraversalWarpTest, AWarpCarriesTheCreatureToItsPointAndYawInItsTimeOnce) {
    MotionWarp& w = controller->motionWarp;
    w.translationVelocity = Vec4_Set(-2.0f, 2.4f, 0.0f, 0.0f);
    w.warpTime = 0.5f;
    w.targetYaw = 1.5f;
    w.yawBlendTime = 0.15f;
    w.yawMode = 2;
    w.requestFlags = kMotionWarpYawRequested | kMotionWarpForcedLocomotion;
    // The update hands the request to the motion record and marks it taken by zeroing warpTime and
    // clearing the yaw bit. The forced-locomotion bit is not part of that and must survive.
    controller->UpdateOne();
    EXPECT_EQ(w.warpTime, 0.0f) << "taken";
    EXPECT_EQ(w.requestFlags, kMotionWarpForcedLocomotion) << "only the yaw request bit is taken";
    const float dt = 1.0f / 30.0f;
    // Three frames of 1/30 s at 2.4 m/s upward make 0.24 m.
    for (int i = 0; i < 3; ++i) Frame(dt);
    EXPECT_NEAR(Vec4_GetY(record.motion.position), 0.24f, 1e-4f) << "rising at its velocity";
    EXPECT_NE(record.header.mode & kMotionModeMoveToPoint, 0);
    EXPECT_TRUE(ms::TraversalController_WarpMoving(soldier)) << "the solve does not stick it down meanwhile";
    // Starts at 3 because the frames above already count towards the warp's 15.
    int frames = 3;
    while (frames < 30 && (record.header.mode & kMotionModeMoveToPoint) != 0) Frame(dt), ++frames;
    // 15 frames make the time; rounding may leave a sliver of it for one more (still) frame.
    EXPECT_LE(frames, 16) << "ended with the warp time";
    EXPECT_NEAR(Vec4_GetX(record.motion.position), 0.0f, 1e-4f);
    EXPECT_NEAR(Vec4_GetY(record.motion.position), 1.2f, 1e-4f);
    EXPECT_NEAR(Vec4_GetZ(record.motion.position), 2.0f, 1e-4f);
    EXPECT_NEAR(record.motion.yaw, 1.5f, 1e-4f);
    EXPECT_EQ(record.header.mode & kMotionModeTurnToYaw, 0) << "the turn ended after its blend time";
    EXPECT_FALSE(ms::TraversalController_WarpMoving(soldier));
    // Another update finds warpTime at zero and the yaw bit clear, so it must start neither a move
    // nor a turn.
    controller->UpdateOne();
    EXPECT_EQ(record.header.mode & (kMotionModeMoveToPoint | kMotionModeTurnToYaw), 0)
        << "a taken request does not fire again";
}

TEST_F(TraversalWarpTest, RequestsThatCannotBeCarriedOutMoveNothingAndAreTaken) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float velocityX, time, yaw;
        uint8_t flags;
        bool moves, turns;
    };
    // The move and the turn are judged separately. A zero time still allows the turn, and a move
    // without the yaw bit does not turn even though a target yaw is set. Values that are not
    // finite, in time, velocity or yaw, start nothing.
    const Case cases[] = {
        {"a facing only (the translation left as it was)", 1.0f, 0.0f, 0.5f, kMotionWarpYawRequested, false,
         true},
        {"a negative time (a stop behind the elapsed time)", 1.0f, -0.2f, 0.0f, 0, false, false},
        {"a time that is not a number", 1.0f, nan, 0.0f, 0, false, false},
        {"a velocity that is not a number", nan, 0.3f, nan, kMotionWarpYawRequested, false, false},
        {"a move without a yaw request", 1.0f, 0.3f, 0.5f, 0, true, false},
    };
    for (const Case& c : cases) {
        // No frame runs in this loop, so a move or turn begun by one case never gets to finish;
        // each case starts again from the same pose.
        record.ResetToPose(MotionYaw_Rotation(0.0f, Vec4_Set(1, 0, 2, 1)));
        MotionWarp& w = controller->motionWarp;
        w = MotionWarp{};
        w.translationVelocity = Vec4_Set(c.velocityX, 0.0f, 0.0f, 0.0f);
        w.warpTime = c.time;
        w.targetYaw = c.yaw;
        w.yawBlendTime = 0.15f;
        w.requestFlags = c.flags;
        controller->ApplyMotionWarp();
        EXPECT_EQ((record.header.mode & kMotionModeMoveToPoint) != 0, c.moves) << c.what;
        EXPECT_EQ((record.header.mode & kMotionModeTurnToYaw) != 0, c.turns) << c.what;
        // A NaN compares unequal to everything, itself included, so this passes for the NaN time
        // only if the field was really overwritten with zero.
        EXPECT_EQ(w.warpTime, 0.0f) << c.what;
        EXPECT_EQ(w.requestFlags & kMotionWarpYawRequested, 0) << c.what;
    }
    // Without a motion record the request is taken and nothing moves.
    soldier->motionRecord = nullptr;
    // The request is used up even with nothing to carry it out, so it cannot fire late once a
    // record is attached.
    controller->motionWarp.warpTime = 0.5f;
    controller->ApplyMotionWarp();
    EXPECT_EQ(controller->motionWarp.warpTime, 0.0f);
}

// A target yaw across the +-pi seam from the creature's yaw turns the short way over the seam and
// ends at the target in its blend time, never swinging round through 0.
TEST_F(TraversalWarpTest, AWarpYawAcrossTheSeamTurnsTheShortWay) {
    const float kPi = 3.14159265f;
    struct Case {
        float from, target;
    };
    // -pi is where a warp into +z lands once its yaw is wrapped.
    const Case cases[] = {{3.0f, -kPi}, {-3.0f, 3.0f}, {3.1f, -3.1f}};
    for (const Case& c : cases) {
        record.ResetToPose(MotionYaw_Rotation(c.from, Vec4_Set(1, 0, 2, 1)));
        // remainder gives the signed short way round. From 3.0 to -pi the plain difference is
        // -6.14, which becomes +0.14 across the seam; from -3.0 to 3.0 it is 6.0, which becomes
        // -0.28.
        const float arc = std::remainder(c.target - c.from, 2.0f * kPi);
        MotionWarp& w = controller->motionWarp;
        w = MotionWarp{};
        w.targetYaw = c.target;
        w.yawBlendTime = 0.15f;
        w.yawMode = 2;
        w.requestFlags = kMotionWarpYawRequested;
        controller->ApplyMotionWarp();
        const float dt = 1.0f / 30.0f;
        int frames = 0;
        while (frames < 30 && (record.header.mode & kMotionModeTurnToYaw) != 0) {
            Frame(dt), ++frames;
            const float turned = std::remainder(record.motion.yaw - c.from, 2.0f * kPi);
            // The product is negative only when the turn so far and the short arc have opposite
            // signs, so this catches a turn the long way round. The next check bounds its size and
            // so catches an overshoot.
            EXPECT_GE(turned * arc, -1e-5f) << c.from << " -> " << c.target << ": the way it turns";
            EXPECT_LE(std::fabs(turned), std::fabs(arc) + 1e-4f) << c.from << " -> " << c.target;
            EXPECT_LE(std::fabs(record.motion.yaw), kPi) << "kept wrapped, frame " << frames;
        }
        // 0.15 s at 30 frames a second is 4.5 frames: done on the fifth, or a sixth for rounding.
        EXPECT_LE(frames, 6) << c.from << " -> " << c.target;
        // Compared modulo a full turn, since +pi and -pi are the same heading and the record may
        // end on either.
        EXPECT_NEAR(std::remainder(record.motion.yaw - c.target, 2.0f * kPi), 0.0f, 1e-4f)
            << c.from << " -> " << c.target;
    }
}

TEST_F(TraversalTest, ATraversalBranchPassesOnTheCurrentTraversalItNamesWhereTheCreatureFitsIt) {
    dc::tMove* other = data.Move("MOV_TraverseOther");
    // The record is made as a plain branch of the traversal type and viewed as the larger struct.
    // reset writes sizeof *b bytes through this pointer, so the storage behind it must be that
    // large.
    auto* b = reinterpret_cast<dc::tBranchTraversal*>(data.Branch(nullptr, ms::kTTraversal));
    const auto reset = [&] {
        // The common branch part is saved across the memset because it holds the type that marks
        // this as a traversal record. Every condition left at zero then counts as not asked.
        const dc::tBranch base = *b;
        std::memset(static_cast<void*>(b), 0, sizeof *b);
        *static_cast<dc::tBranch*>(b) = base;
        b->TraversalMove = jump;
        // The upper stick bound is the exception: zero would refuse any stick that is pushed at
        // all, including the 0.5 used here, so it is opened to the full range.
        b->StickIntentLessThanEqual = 1.0f;
        Waypoints::Get().visible = 1.0f;
        Waypoints::Get().cameraForward = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
    };
    reset();
    EXPECT_FALSE(ms::TraversalBranch_Passes(soldier, b)) << "no current traversal";
    b->InvertTraversalMove = 1;
    EXPECT_FALSE(ms::TraversalBranch_Passes(soldier, b)) << "inverted, it still needs a traversal";
    // Entry 2 m ahead, exit 3 m ahead and 1 m up: its middle 0.5 m up, 2.5 m ahead (11.3 degrees).
    controller->SetCurrent(At(0, ms::kTraverseClientLink, 0.0f, -2.0f));
    // Half deflection lies between the two bounds tried below, above 0.4 and under 0.6, so each
    // bound can fail alone.
    controller->stickMagnitude = 0.5f;
    struct Case {
        const char* what;
        void (*change)(dc::tBranchTraversal* b, dc::tMove* other);
        bool passes;
    };
    // Distance and facing are measured to the middle of the traversal: 0.5 m up and 2.5 m ahead is
    // 2.55 m away, so 2 m refuses and 3 m passes, and its 11.3 degrees fall between the tolerances
    // of 10 and 15. InvertTraversalMove flips only the name match, while Invert flips the final
    // result.
    const Case cases[] = {
        {"the named traversal, nothing else asked", [](dc::tBranchTraversal*, dc::tMove*) {}, true},
        {"another traversal named", [](dc::tBranchTraversal* b, dc::tMove* o) { b->TraversalMove = o; },
         false},
        {"another named, inverted",
         [](dc::tBranchTraversal* b, dc::tMove* o) {
             b->TraversalMove = o;
             b->InvertTraversalMove = 1;
         },
         true},
        {"the named one, inverted", [](dc::tBranchTraversal* b, dc::tMove*) { b->InvertTraversalMove = 1; },
         false},
        {"the stick above the bound",
         [](dc::tBranchTraversal* b, dc::tMove*) { b->StickIntentLessThanEqual = 0.4f; }, false},
        {"the stick below the bound",
         [](dc::tBranchTraversal* b, dc::tMove*) { b->StickIntentGreaterThanEqual = 0.6f; }, false},
        {"the middle beyond 2 m",
         [](dc::tBranchTraversal* b, dc::tMove*) { b->DistanceToTraverseEnter = 2.0f; }, false},
        {"the middle within 3 m",
         [](dc::tBranchTraversal* b, dc::tMove*) { b->DistanceToTraverseEnter = 3.0f; }, true},
        {"facing it within 10 degrees",
         [](dc::tBranchTraversal* b, dc::tMove*) { b->MaxFacingToObjectTolerance = 10.0f; }, false},
        {"facing it within 15 degrees",
         [](dc::tBranchTraversal* b, dc::tMove*) { b->MaxFacingToObjectTolerance = 15.0f; }, true},
        {"facing its way within 40 degrees (45 up)",
         [](dc::tBranchTraversal* b, dc::tMove*) { b->MaxFacingToDirectionTolerance = 40.0f; }, false},
        {"the final result inverted", [](dc::tBranchTraversal* b, dc::tMove*) { b->Invert = 1; }, false},
        {"the prompt 5 % visible",
         [](dc::tBranchTraversal* b, dc::tMove*) {
             // The prompt's visibility counts only when OnScreenRequired is set. The limit lies
             // above 5 % and no higher than 10 %, as this case and the next show.
             b->OnScreenRequired = 1;
             Waypoints::Get().visible = 0.05f;
         },
         false},
        {"the prompt 10 % visible",
         [](dc::tBranchTraversal* b, dc::tMove*) {
             b->OnScreenRequired = 1;
             Waypoints::Get().visible = 0.1f;
         },
         true},
        {"the camera looking back",
         [](dc::tBranchTraversal* b, dc::tMove*) {
             b->OnScreenRequired = 1;
             // The prompt stays fully visible here, so only the camera's direction, +Z with the
             // traversal towards -Z, can refuse the branch.
             Waypoints::Get().cameraForward = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
         },
         false},
        {"the end 10 % visible of 50 % asked",
         [](dc::tBranchTraversal* b, dc::tMove*) {
             // The end position has its own visibility demand, which applies although
             // OnScreenRequired stays zero.
             b->OnScreenEndPosRequiredPercent = 0.5f;
             Waypoints::Get().visible = 0.1f;
         },
         false},
    };
    for (const Case& c : cases) {
        // Restores the shared visibility and camera as well as the record, since some changes
        // below write to both.
        reset();
        c.change(b, other);
        EXPECT_EQ(ms::TraversalBranch_Passes(soldier, b), c.passes) << c.what;
    }
    reset();
    controller->ClearCurrent();
    EXPECT_FALSE(ms::TraversalBranch_Passes(soldier, b)) << "the frame's traversal cleared";
    // A branch of the ordinary type has no traversal fields behind it, so the test must turn it
    // down by its type before reading them.
    dc::tBranch* plain = data.Branch(jump);
    EXPECT_FALSE(ms::TraversalBranch_Test(plain, ms::TraversalBranchView{})) << "not a traversal record";
}

// The flags a creature is on are those of its current entry's node, and only on a traverse path
// it is still on this frame.
TEST_F(TraversalTest, TheCurrentLinkFlagsAreThoseOfTheActivePathsCurrentNode) {
    struct Case {
        const char* what;
        int32_t kind;
        bool active, current;
        int32_t node;
        uint32_t flags;
    } cases[] = {
        {"on a path, node 2", ms::kTraverseClientPath, true, true, 2, 6},
        {"on a path, node 0", ms::kTraverseClientPath, true, true, 0, 1},
        {"on a link: links carry no node flags", ms::kTraverseClientLink, true, true, 2, 0},
        {"the path no longer active", ms::kTraverseClientPath, false, true, 2, 0},
        {"no current entry (cleared after the frame)", ms::kTraverseClientPath, true, false, 2, 0},
    };
    for (const Case& c : cases) {
        // Client 3 has handle 4, the value given to activePath below, so the active path and the
        // current entry refer to the same client.
        ms::TraversalCandidate on = At(3, c.kind, 0.0f, -1.0f);
        Waypoints::Get().clients[3].nodeFlags[0] = 1;
        Waypoints::Get().clients[3].nodeFlags[2] = 6;
        // The entry index selects the node whose flags are read: node 2 answers 6 and node 0
        // answers 1, so a wrong index shows up as the other value.
        on.entryIndex = c.node;
        controller->activePath = c.active ? 4 : 0;
        controller->current = on;
        // Clearing comes after the assignment, leaving the path active but without a current
        // entry; the answer is then 0 even though the node still has flags.
        if (!c.current) controller->ClearCurrent();
        EXPECT_EQ(ms::TraversalController_CurrentLinkFlags(soldier), c.flags) << c.what;
    }
    EXPECT_EQ(ms::TraversalController_CurrentLinkFlags(nullptr), 0u);
}

} // namespace
