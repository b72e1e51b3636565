// The move system behind the game-object core's seams: a controller's branch queued and played
// by the next step, the active move named by the branch it came from, the stop by name and of
// the current move, the combat flag that keeps a creature from freezing, the weapon trails' move
// time from the primary snapshot, the mutable system's clean-up stopping every move, and a
// pending reaction's move chosen from the root branches of its event, and a synchronised
// move's partner and break as the object, weapon and crowd code ask for them.
#include "gameplay/movement/tests/move_test_support.h"

#include "core/system/engine_frame.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/creatures/support_seams.h"
#include "gameobjects/creatures/weapon_seams.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/movement/branches/branch_records.h"
#include "gameplay/movement/branches/branch_select.h"
#include "gameplay/movement/creature_motion_record.h"
#include "gameplay/movement/locomotion.h"
#include "gameplay/movement/locomotion/locomotion_controller.h"
#include "gameplay/movement/motion_solve_crowd.h"
#include "gameplay/movement/motion_state.h"
#include "gameplay/movement/move_command.h"
#include "gameplay/movement/sync_move.h"
#include "gameplay/movement/traversal/traversal_controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace mvtest;

// Runs the move system through the functions the core calls instead of calling it directly. The
// movement side's hooks go in after the base world is up, and the tests then compare what a core
// function answers with the state of the fixture's own system.
class MoveCoreHooks : public MoveWorld {
protected:
    void SetUp() override {
        MoveWorld::SetUp();
        ms::Movement_InstallCoreHooks();
    }
    void TearDown() override {
        // The hook tables are shared by the whole process and would outlive this fixture. They are
        // emptied while the world still exists, before the base class takes down the objects the
        // hooks work on.
        goObjectSeams_Install(nullptr);
        goWeaponSeams_Install(nullptr);
        goSupportSeams_Install(nullptr);
        CreatureFrameSeams_Install(nullptr);
        MotionCrowdHooks_Install(nullptr);
        MoveWorld::TearDown();
    }
};

TEST_F(MoveCoreHooks, TheCoresSeamsReachTheMoveSystem) {
    dc::tBranch* walk = data.Branch(data.Move("walk", 2.0f));
    // The call only queues. The branch becomes a running move in the next msMoveSystem_Update,
    // which is why the active move is still null right after it, and the feather of 0.25 has to
    // travel through the queue to the instance.
    msMoveSystem_PlayMove(soldier, walk, ms::kMoveSourceController, 0.25f);
    EXPECT_EQ(system->queueCount, 1) << "a controller's branch waits in the queue";
    EXPECT_EQ(msMoveSystem_GetActiveMove(soldier), nullptr);
    msMoveSystem_Update(soldier);
    EXPECT_EQ(msMoveSystem_GetActiveMove(soldier), walk) << "named by the record it was queued from";
    EXPECT_FLOAT_EQ(system->primaryMove->feather, 0.25f);
    EXPECT_TRUE(msMoveSystem_AllRunningMovesHave(soldier, 0xFFFFFFFFu) == false) << "walk has no flags";

    float time = -1.0f;
    soldier->gameObject->timeGroup = 0;
    Step(0.5f);
    msMoveSystem_Update(soldier);
    EXPECT_TRUE(msMoveSystem_CurrentMoveTime(soldier, &time));
    // The time is compared with the primary snapshot and not with the instance, since the snapshot
    // is what the weapon trails are meant to read. The update after the step is what brings it up
    // to date.
    EXPECT_FLOAT_EQ(time, system->GetPrimarySnapshot()->time);

    EXPECT_FALSE(msMoveSystem_CarriesNotFreezable(soldier));
    // The flag is written straight onto the running instance, behind the system's back. Gathering
    // the active moves again is the step that carries it to the flags the query looks at.
    system->primaryMove->moveFlags = 0x80000; // kCmbtNotFreezable
    system->GatherActiveMoves();
    EXPECT_TRUE(msMoveSystem_CarriesNotFreezable(soldier));

    msMoveSystem_StopMoveByHash(soldier, Name("walk"));
    EXPECT_FALSE(system->HasRunningMoves());
    // A value no move here would give. When nothing runs, the call returns false and must leave
    // the caller's variable as it was, so 9 has to come back unchanged.
    float untouched = 9.0f;
    EXPECT_FALSE(msMoveSystem_CurrentMoveTime(soldier, &untouched));
    EXPECT_EQ(untouched, 9.0f);

    ASSERT_TRUE(Play(data.Branch(data.Move("again"))));
    msMoveSystem_StopCurrentMove(soldier);
    EXPECT_FALSE(system->HasRunningMoves());

    // Both moves have to run side by side for the stop to make a choice between them. StopAll
    // passes over the one flagged kFDontCancel and ends the other; the clean-up of a mutable
    // system, tested further down, ends such a move too.
    ASSERT_TRUE(Play(data.Branch(data.Move("kept", 1.0f, ms::kFDontCancel, "replace_multiple_"))));
    ASSERT_TRUE(Play(data.Branch(data.Move("dropped", 1.0f, 0, "replace_multiple_"))));
    msMoveInstanceList_StopAll(soldier);
    EXPECT_TRUE(system->IsPlayingMove(Name("kept")));
    EXPECT_FALSE(system->IsPlayingMove(Name("dropped")));
}

TEST_F(MoveCoreHooks, APendingReactionsMoveIsTheRootBranchOfItsEventPlayed) {
    dc::tBranch* front = data.Branch(data.Move("front"), ms::kTNormal, 0x1); // available on the ground
    front->Event = 67;                                                       // the front collision reaction
    front->EventMod = 0;
    // From here on the conditions are opened wide: all hit flags, the full phase masks and a
    // chance of 1. That leaves the event number to decide the outcome, so 68 failing and 67
    // playing can be put down to the event alone.
    front->HitFlags = ~0ull;
    front->IgnoreFlags.IgnoreFlags = 0x3fff;
    front->PhaseValidity = front->EnemyPhaseValidity = 32767;
    front->Difficulty = 15;
    front->HealthThreshold = -1;
    front->CameraAtOrbitConstraint = -1;
    front->Chance.Set(1.0f);
    // The list is held by the fixture's data and not by the test body, so the array behind
    // BranchList is still there while the fixture is torn down.
    std::vector<dc::tBranch*>& roots = data.lists.emplace_back(std::vector<dc::tBranch*>{front});
    creature.BranchList.Set(roots.data(), uint32_t(roots.size()));
    system->moveData = &creature;
    EXPECT_FALSE(ms_MoveRequest_ExecuteById(soldier, 68)) << "no branch takes that event";
    EXPECT_FALSE(system->HasRunningMoves());
    EXPECT_TRUE(ms_MoveRequest_ExecuteById(soldier, 67));
    EXPECT_TRUE(system->IsPlayingMove(Name("front")));
    soldier->moveSystem = nullptr;
    EXPECT_FALSE(ms_MoveRequest_ExecuteById(soldier, 67)) << "no move system";
    // The pointer was cleared to show that a soldier without a move system is refused. It is put
    // back before the test ends, so that the tear-down finds the soldier as the set-up left it.
    soldier->moveSystem = system.get();
    EXPECT_FALSE(ms_MoveRequest_ExecuteById(nullptr, 67));
}

TEST_F(MoveCoreHooks, AMutableSystemStopsEveryMoveAsItGoesAndTheResetRebindsIt) {
    // Allocated by hand because the test has to decide when it is destroyed. From here until
    // MoveSystem_Destroy the soldier points at this system, and afterwards it must be pointed back
    // at the fixture's own, since this one is gone.
    auto* mutableSystem = new (wad) ms::MoveSystemMutable(soldier);
    ASSERT_NE(mutableSystem, nullptr);
    soldier->moveSystem = mutableSystem;
    msMoveSystem_Reset(soldier);
    EXPECT_EQ(mutableSystem->moveSet, &combat);
    EXPECT_EQ(mutableSystem->target.currentDamping, 0.25f);
    ASSERT_TRUE(mutableSystem->PlayMove(
        false, nullptr, data.Branch(data.Move("held", 1.0f, ms::kFDontCancel)), -1.0f, 0.0f, -1.0f, false));
    // Kept for its address only. After the destroy the instance has been freed and must not be
    // read through this pointer.
    ms::MoveInstance* running = mutableSystem->primaryMove;
    ms::MoveSystem_Destroy(mutableSystem, kGoDestroyFree);
    soldier->moveSystem = system.get();
    // The pool hands the slot freed last out again first, so getting the same address back shows
    // that the destroy released the instance, even though the move was flagged kFDontCancel. The
    // slot is then returned, or the pool would stay one short.
    EXPECT_EQ(ClassPool_Alloc(ms::move::tMove::s_kind, wad), running)
        << "its running move went back to the pool";
    ClassPool_Free(ms::move::tMove::s_kind, running);
}

// Records name creatures by object id, so both soldiers take a slot of a pool of their own.
class MoveCoreHooksSync : public MoveCoreHooks {
protected:
    static constexpr int32_t kPool = 45;
    // The order is fixed by the ids. The pool must exist before anything registers in it, an
    // object has its id only once it is registered, and each record is built from that id before
    // it is bound to its soldier.
    void SetUp() override {
        MoveCoreHooks::SetUp();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        partner = MakeSoldier("partner", &creature);
        ASSERT_NE(partner, nullptr);
        ASSERT_TRUE(GameObjectPool_Register(soldier->gameObject, kPool, nullptr));
        ASSERT_TRUE(GameObjectPool_Register(partner->gameObject, kPool, nullptr));
        leader.emplace(GameObjectId_Of(soldier->gameObject));
        joined.emplace(GameObjectId_Of(partner->gameObject));
        ASSERT_TRUE(ms::SyncMove_Bind(soldier, &*leader));
        ASSERT_TRUE(ms::SyncMove_Bind(partner, &*joined));
    }
    // Taken down in reverse. The records are members of this fixture, so the soldiers let go of
    // them first; then both objects leave the pool, and only then is the pool itself released.
    void TearDown() override {
        (void)ms::SyncMove_Bind(soldier, nullptr);
        (void)ms::SyncMove_Bind(partner, nullptr);
        GameObjectPool_Unregister(soldier->gameObject);
        GameObjectPool_Unregister(partner->gameObject);
        GameObjectPool_ReleaseId(kPool, false);
        // Made after the hooks went in, it took controllers that would outlive it.
        ms::LocomotionController::Destroy(partner);
        ms::TraversalController::Destroy(partner);
        MoveCoreHooks::TearDown();
    }
    // Puts the soldier in the lead and the partner in as its participant, by id. Starting comes
    // first, as a participant is added to a started move. The assertion leaves only this helper
    // when it fails; the calling test goes on.
    void StartWithPartner() {
        leader->Start(ms::SyncStartDesc{});
        ms::SyncJoinDesc join;
        join.handle = GameObjectId_Of(partner->gameObject);
        ASSERT_EQ(leader->AddParticipant(join), ms::kSyncAdded);
    }
    goSoldier* partner = nullptr;
    // Optional because a record needs its object's id, which does not exist until SetUp has
    // registered both objects.
    std::optional<ms::SyncMove> leader, joined;
};

// What the records' joined and ended messages post to the creatures' event queues.
struct PostedMessage {
    const goGameObject* to;
    int32_t id;
    uint32_t ownId, partnerId;
    // Lets whole lists be compared at once, so a test checks the receivers, the ids and the order
    // of the messages together. The receiver is compared by address.
    bool operator==(const PostedMessage&) const = default;
};
// The hook that fills this list is a lambda without captures, so it has no way to reach the test's
// locals and writes here instead. The list lasts longer than a test, so it has to be cleared
// before each thing that is measured.
std::vector<PostedMessage>& Posted() {
    static std::vector<PostedMessage> posted;
    return posted;
}
// Holds the handle of the last message alone; each post overwrites it. A test that reads it has to
// know who was told last.
TypedHandle& PostedPartner() {
    static TypedHandle partner = 0;
    return partner;
}

TEST_F(MoveCoreHooksSync, JoiningAndBreakingPostTheMessagesToBothCreatures) {
    goSeamHooks seams{};
    seams.behaviourQueueEvent = [](goGameObject* object, const bhvrEvent& event) {
        goSyncMoveEventData data;
        // The event carries its data as raw bytes, so they are copied into a proper struct rather
        // than read in place through a cast.
        std::memcpy(&data, event.data, sizeof data);
        Posted().push_back({object, event.number, data.ownId, data.partnerId});
        PostedPartner() = data.partner;
        return true;
    };
    goSeams_Install(&seams);
    soldier->creatureId = 7;
    partner->creatureId = 9;
    const goGameObject* lead = soldier->gameObject;
    const goGameObject* other = partner->gameObject;
    // Each message names the receiver first and the other creature second, so the partner gets 9,
    // 7 and the leader 7, 9. The participant is told before the leader, and the comparison holds
    // the code to that order.
    const PostedMessage joinedBoth[] = {{other, ms::kMessageSyncJoined, 9, 7},
                                        {lead, ms::kMessageSyncJoined, 7, 9}};
    struct Case {
        const char* name;
        bool controlledLeader; // a controller on the leader, the player present
        // The way the move ends, as a plain function given both records, so that one loop can
        // break it from either side.
        void (*end)(ms::SyncMove& leader, ms::SyncMove& joined);
        std::vector<PostedMessage> ended;
    };
    const Case cases[] = {
        // Without a controller on the leader the participant's word goes to no one.
        {"the leader breaks",
         false,
         [](ms::SyncMove& l, ms::SyncMove&) { l.Break(); },
         {{other, ms::kMessageSyncEnded, 9, 7}}},
        {"the participant breaks",
         false,
         [](ms::SyncMove&, ms::SyncMove& j) { j.Break(); },
         {{other, ms::kMessageSyncEnded, 9, 7}}},
        {"a controlled leader breaks",
         true,
         [](ms::SyncMove& l, ms::SyncMove&) { l.Break(); },
         {{lead, ms::kMessageSyncEnded, 7, 9}, {other, ms::kMessageSyncEnded, 9, 7}}},
    };
    goPlayer player;
    for (const Case& c : cases) {
        Posted().clear();
        StartWithPartner();
        EXPECT_EQ(Posted(), std::vector<PostedMessage>(std::begin(joinedBoth), std::end(joinedBoth)))
            << c.name;
        // Drops the two joined messages, so that what is compared below was posted by the end
        // alone.
        Posted().clear();
        // The controller is set after the start. The joined messages therefore go to both
        // creatures with no controller anywhere, while the end message reaches the leader only
        // when it is controlled by the player who is present.
        soldier->brain = c.controlledLeader ? &player : nullptr;
        doubles().player = c.controlledLeader ? &player : nullptr;
        c.end(*leader, *joined);
        soldier->brain = nullptr;
        doubles().player = nullptr;
        EXPECT_EQ(Posted(), c.ended) << c.name;
    }
    // The other creature's handle names it for the receiver.
    TypedHandle handle = 0;
    // A handle made here for the partner must equal the one the message carried. The last joined
    // message goes to the leader, so the creature it names is the partner, and resolving it has to
    // give the same soldier.
    TypedHandle_CreateCreature(&handle, partner->gameObject, partner);
    StartWithPartner();
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(PostedPartner(), handle) << "the last message went to the leader";
    EXPECT_EQ(TypedHandle_Resolve(PostedPartner()), static_cast<void*>(partner));
    leader->Break();
    TypedHandle_Release(handle);
    // A plain object takes part without messages either way.
    Posted().clear();
    // An object with no creature on it. It still needs a slot in the pool, because a participant
    // is named by id, and it can join and leave like a creature but has no one to post to, so the
    // list stays empty.
    goGameObject* prop = Make("prop");
    EXPECT_TRUE(GameObjectPool_Register(prop, kPool, nullptr));
    leader->Start(ms::SyncStartDesc{});
    ms::SyncJoinDesc join;
    join.handle = GameObjectId_Of(prop);
    EXPECT_EQ(leader->AddParticipant(join), ms::kSyncAdded);
    leader->Break();
    EXPECT_TRUE(Posted().empty());
    GameObjectPool_Unregister(prop);
    // Takes the hooks out again before the local table they were installed from goes out of scope.
    goSeams_Install(nullptr);
}

TEST_F(MoveCoreHooksSync, EverySeamAsksTheBoundRecordForThePartner) {
    struct Seam {
        const char* name;
        // Brings three entry points with different signatures to one shape. The weapon side's
        // answer is narrowed to a soldier by a dynamic cast and the crowd side's loses its const,
        // so the loop can compare plain pointers.
        goSoldier* (*partnerOf)(goSoldier*);
    };
    const Seam seams[] = {
        {"movement", &ms::SyncMove_PartnerOf},
        {"weapons", [](goSoldier* c) { return dynamic_cast<goSoldier*>(msSyncMove_GetPartner(c)); }},
        {"crowd",
         [](goSoldier* c) { return const_cast<goSoldier*>(MotionCrowdHooks_Installed().syncPartner(c)); }},
    };
    for (const Seam& seam : seams) {
        SCOPED_TRACE(seam.name);
        EXPECT_EQ(seam.partnerOf(soldier), nullptr) << "no move yet";
        StartWithPartner();
        EXPECT_EQ(seam.partnerOf(soldier), partner) << "a leader's first creature participant";
        EXPECT_EQ(seam.partnerOf(partner), soldier) << "a participant's leader";
        // Both records are emptied, the participant's as well as the leader's, so that the next
        // entry point starts again from a pair without a move. Otherwise its first check for null
        // would see the partner of the round before.
        leader->Reset();
        joined->Reset();
    }
    (void)ms::SyncMove_Bind(partner, nullptr);
    EXPECT_EQ(ms::SyncMove_PartnerOf(partner), nullptr) << "an unbound soldier has none";
    EXPECT_EQ(ms::SyncMove_PartnerOf(nullptr), nullptr);
}

TEST_F(MoveCoreHooksSync, TheObjectsBreakEndsTheMoveFromEitherSide) {
    const struct {
        const char* name;
        bool fromParticipant;
    } cases[] = {{"leader", false}, {"participant", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartWithPartner();
        // Called on either creature the result must be the same: the participant's record finds
        // the leader's move through its back link and ends that move, not just its own part in it.
        msSyncMove_BreakRunning(c.fromParticipant ? partner : soldier);
        EXPECT_FALSE(leader->IsStarted());
        EXPECT_EQ(leader->count, 0);
        EXPECT_EQ(joined->count, 0) << "the participant's back link goes with the move";
        EXPECT_EQ(ms::SyncMove_PartnerOf(partner), nullptr);
    }
    (void)ms::SyncMove_Bind(soldier, nullptr);
    // The soldier's record was unbound just above, so this call and the one with null have nothing
    // to look up. They have to return quietly; there is no result to compare.
    msSyncMove_BreakRunning(soldier); // a soldier without a record: nothing to break
    msSyncMove_BreakRunning(nullptr);
}

TEST_F(MoveCoreHooksSync, AParticipantHangsOnTheReferencesMotionRecordUntilTheMoveEnds) {
    // These records are locals of the test, yet the soldiers point at them from here on. Both
    // pointers are cleared in the last line of the test, before the records go out of scope and
    // the fixture is torn down.
    CreatureMotionRecord leaderRecord, partnerRecord;
    soldier->motionRecord = &leaderRecord;
    partner->motionRecord = &partnerRecord;
    StartWithPartner();
    MotionRequestHeader& h = partnerRecord.header;
    ms::SyncAlignment alignment;
    alignment.leader = GameObjectId_Of(soldier->gameObject);
    alignment.world = Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(0, 0, 1, 0),
                                     Vec4_Set(4, 0, -3, 1));
    // With y kept, the follow bits come to 0x01 | 0x04 | 0x08 in all three cases. The bit 0x10 is
    // added when there is no parent record to hang on and a fixed frame is used in its place.
    alignment.flags = ms::kSyncMoveKeepY;
    const struct {
        const char* what;
        bool reference, referenceHasRecord;
        const void* parent;
        uint8_t attachFlags;
    } cases[] = {
        {"on the reference's record at its joint", true, true, &leaderRecord, 0x01 | 0x04 | 0x08},
        {"a fixed reference: the alignment's frame", false, true, nullptr, 0x10 | 0x01 | 0x04 | 0x08},
        {"a reference without a record lends its frame", true, false, nullptr, 0x10 | 0x01 | 0x04 | 0x08},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The reference can be given and still have no motion record. That case must end like the
        // one without a reference, with no parent and the alignment's own frame as the place to
        // hold.
        soldier->motionRecord = c.referenceHasRecord ? &leaderRecord : nullptr;
        alignment.reference = c.reference ? alignment.leader : 0;
        alignment.joint = c.reference ? int16_t(3) : int16_t(-1);
        // A turn and a push are put in progress before each alignment, as the round before has
        // cleared them. Without this the zeros checked below would prove nothing after the first
        // round.
        h.mode |= kMotionModeTurnToYaw;
        h.turnTimeLeft = h.pushTimeLeft = 1.0f;
        joined->AlignCreature(alignment);
        EXPECT_EQ(h.attachParent, c.parent);
        EXPECT_EQ(h.attachFlags, c.attachFlags) << "x, z and yaw followed; y kept";
        if (c.parent != nullptr) EXPECT_EQ(h.parentJoint, 3);
        // The frame kept on the record is the alignment's world matrix, whose last row is (4, 0,
        // -3), so x reads 4.
        if (c.parent == nullptr) EXPECT_FLOAT_EQ(Vec4_GetX(partnerRecord.attachTransform.r[3]), 4.0f);
        EXPECT_EQ(h.mode & kMotionModeTurnToYaw, 0) << "its turn ends";
        EXPECT_EQ(h.turnTimeLeft, 0.0f);
        EXPECT_EQ(h.pushTimeLeft, 0.0f);
    }
    soldier->motionRecord = &leaderRecord;
    alignment.reference = alignment.leader;
    // An attachment is planted on the leader by hand. Aligning the leader while it is itself the
    // reference has to remove it, or a creature would hang on its own record.
    leaderRecord.header.attachFlags = 0x10;
    leader->AlignCreature(alignment);
    EXPECT_EQ(leaderRecord.header.attachFlags, 0) << "the reference itself hangs on nothing";
    joined->AlignCreature(alignment);
    ASSERT_EQ(h.attachParent, &leaderRecord);
    leader->Break();
    EXPECT_EQ(h.attachParent, nullptr) << "the move's end drops the attachment";
    // The mask covers the five low bits, which take in the follow bits and the fixed-frame bit
    // 0x10. Nothing is said here about the bits above them.
    EXPECT_EQ(h.attachFlags & 0x1F, 0);
    EXPECT_EQ(h.parentJoint, -1);
    soldier->motionRecord = partner->motionRecord = nullptr;
}

TEST_F(MoveCoreHooksSync, TheMotionsWriteBackStampsTheFrameItPlacedTheCreatureIn) {
    const ms::SyncAlignHooks& hooks = ms::SyncAlignHooks_Installed();
    ASSERT_NE(hooks.movedFrame, nullptr);
    const uint64_t self = GameObjectId_Of(soldier->gameObject);
    EXPECT_EQ(hooks.movedFrame(self), -1) << "not moved since its spawn";
    CreatureMotionRecord record;
    record.Attach(soldier);
    MotionUpdateInput in;
    in.position = Vec4_Set(1.0f, 0.0f, 2.0f, 1.0f);
    // The update writes the position back to the attached soldier and notes the engine's frame
    // number for it. This is what tells an alignment whether a creature has already been moved in
    // the current frame.
    record.Update(in, 1.0f / 60.0f);
    EXPECT_EQ(hooks.movedFrame(self), int32_t(Engine_FrameNumber()));
    // One frame on, the old stamp no longer matches, so the soldier counts as not yet moved. The
    // partner had no update and the id 0 names no object; both give -1, the same answer as before
    // a first move.
    Engine_AdvanceFrameNumber();
    EXPECT_NE(hooks.movedFrame(self), int32_t(Engine_FrameNumber())) << "a frame later it has not moved yet";
    EXPECT_EQ(hooks.movedFrame(GameObjectId_Of(partner->gameObject)), -1);
    EXPECT_EQ(hooks.movedFrame(0), -1);
}

// A synchronised branch played by the soldier's move system: its partner is the first lock-on,
// which has a move system of its own with the moves the start plays for it.
class MoveCoreHooksSyncStart : public MoveCoreHooksSync {
protected:
    // Static because the lock-on hook is a lambda without captures. A test changes who is locked
    // on by writing here, and SetUp puts the partner back for each test.
    static inline uint64_t s_lockOn = 0;
    void SetUp() override {
        MoveCoreHooksSync::SetUp();
        // The records answer for the move system, not the test doubles.
        ms::MovementSeamHooks hooks = ms::MovementSeams_Installed();
        hooks.inSyncMove = nullptr;
        hooks.breakSyncMove = nullptr;
        hooks.firstLockOn = [](goSoldier*) { return s_lockOn; };
        ms::MovementSeams_Install(&hooks);
        s_lockOn = GameObjectId_Of(partner->gameObject);
        // The partner gets a system of its own, as the start of a synchronised move plays a move
        // on each creature. The system has to be the partner's before Reset runs and before its
        // move data is replaced.
        partnerSystem = std::make_unique<ms::MoveSystem>(partner);
        partner->moveSystem = partnerSystem.get();
        partnerSystem->Reset();
        // "grab" as well: what a leading partner falls back on, after the role's "grab_1".
        partnerMoves = {data.Move("grabbed", 2.0f), data.Move("grab_1", 2.0f), data.Move("grab", 2.0f)};
        // A copy of the soldier's creature data, so the partner can have another move list while
        // the soldier goes on using the original.
        partnerData = creature;
        partnerData.MoveList.Set(partnerMoves.data(), uint32_t(partnerMoves.size()));
        partnerSystem->moveData = &partnerData;
        system->moveData = &creature;
        grab = data.Branch(data.Move("grab", 2.0f), ms::kTSynch);
        // Frame 0 stamps nothing: a join's own move counts for the frame it was played in.
        Engine_AdvanceFrameNumber();
    }
    // The records are reset first, so that stopping the partner's moves is not still part of a
    // synchronised move. The partner's pointer is cleared before its system is freed, and the base
    // class then takes down the rest.
    void TearDown() override {
        leader->Reset();
        joined->Reset();
        partnerSystem->StopAllMoves();
        partner->moveSystem = nullptr;
        partnerSystem.reset();
        MoveCoreHooksSync::TearDown();
    }
    dc::tBranchSynch* Synch() { return static_cast<dc::tBranchSynch*>(grab); }
    bool Play(dc::tBranch* b) { return system->PlayMove(false, nullptr, b, -1.0f, 0.0f, -1.0f, false); }
    std::unique_ptr<ms::MoveSystem> partnerSystem;
    std::vector<dc::tMove*> partnerMoves;
    dc::tCreature partnerData;
    dc::tBranch* grab = nullptr;
};

TEST_F(MoveCoreHooksSyncStart, ASynchronisedBranchStartsItsMoveAroundThePlayAndAPlainMoveEndsIt) {
    // Pitched: the reference keeps the place and turns level.
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    soldier->gameObject->transform.local = Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, c, s, 0),
                                                          Vec4_Set(0, -s, c, 0), Vec4_Set(3, 1, -2, 1));
    // The matrix was written directly, past the usual setters. Advancing the generation and
    // marking the node as changed makes sure the start works from the new transform and not from
    // one computed earlier.
    TransformGeneration_Advance();
    soldier->gameObject->transform.node.MarkChanged();
    Synch()->SynchFlags = ms::kSyncRequestLockOnPartner;
    Synch()->SynchMove = Name("grabbed");
    Synch()->SynchStartPos.Set(0.5f);
    ASSERT_TRUE(Play(grab));

    EXPECT_TRUE(system->IsPlayingMove(Name("grab"))) << "the branch's own move plays";
    ASSERT_TRUE(leader->IsStarted()) << "and kept its move through the play's own break test";
    ASSERT_EQ(leader->count, 1);
    EXPECT_EQ(leader->entries[0].handle, GameObjectId_Of(partner->gameObject));
    EXPECT_TRUE(joined->IsLinked());
    EXPECT_TRUE(partnerSystem->IsPlayingMove(Name("grabbed"))) << "the partner's own move";
    ASSERT_NE(partnerSystem->primaryMove, nullptr);
    // The start position is in seconds and progress is a fraction of the move: 0.5 s of a 2 s move
    // is 0.25.
    EXPECT_NEAR(partnerSystem->primaryMove->progress, 0.25f, 1e-3f) << "0.5 s into its 2 s";
    EXPECT_TRUE((leader->flags & ms::kSyncFixedReference) != 0);
    const Mat44& frame = leader->referenceFrame;
    EXPECT_FLOAT_EQ(Vec4_GetX(frame.r[3]), 3.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(frame.r[3]), -2.0f);
    EXPECT_FLOAT_EQ(Vec4_GetY(frame.r[1]), 1.0f) << "up is up";
    EXPECT_FLOAT_EQ(Vec4_GetZ(frame.r[2]), 1.0f) << "the facing without its pitch";

    // Each system ends a synchronised move that its running move does not belong to. Ticking both
    // shows that the moves played by the start carry the flag that keeps the record alive.
    msMoveSystem_Update(soldier);
    msMoveSystem_Update(partner);
    EXPECT_TRUE(leader->IsStarted()) << "the tick finds the synchronised flag on the move";
    EXPECT_TRUE(system->IsPlayingMove(Name("grab")));
    EXPECT_TRUE(partnerSystem->IsPlayingMove(Name("grabbed")));

    // The plain move is played while the synchronised one still runs. The break comes from the
    // play itself, with no tick between, and it clears the participant's link as well as the
    // leader's start.
    ASSERT_TRUE(Play(data.Branch(data.Move("walk"))));
    EXPECT_FALSE(leader->IsStarted()) << "a move outside the synchronised one breaks it";
    EXPECT_FALSE(joined->IsLinked());
    EXPECT_TRUE(system->IsPlayingMove(Name("walk")));
}

TEST_F(MoveCoreHooksSyncStart, SoldiersWithoutARecordTakePooledOnesThatGoWithTheirMoveSystems) {
    (void)ms::SyncMove_Bind(soldier, nullptr);
    (void)ms::SyncMove_Bind(partner, nullptr);
    Synch()->SynchFlags = ms::kSyncRequestLockOnPartner;
    Synch()->SynchMove = Name("grabbed");
    ASSERT_TRUE(Play(grab));
    // Neither soldier has a record bound any more, so the start had to take one from the pool for
    // each of them. They are looked up through the soldiers because the fixture's two records are
    // no part of this move.
    ms::SyncMove* leads = ms::SyncMove_RecordFor(soldier);
    ms::SyncMove* follows = ms::SyncMove_RecordFor(partner);
    ASSERT_NE(leads, nullptr);
    ASSERT_NE(follows, nullptr);
    EXPECT_TRUE(leads->IsStarted());
    EXPECT_TRUE(follows->IsLinked());
    EXPECT_TRUE(partnerSystem->IsPlayingMove(Name("grabbed")));
    // Giving back the leader's pooled record must break its move first. Otherwise the follower
    // would keep a link to a record that has returned to the pool.
    ms::SyncMove_ReleasePooled(soldier);
    EXPECT_EQ(ms::SyncMove_RecordFor(soldier), nullptr);
    EXPECT_FALSE(follows->IsLinked()) << "its move broke as it went";
    ms::SyncMove_ReleasePooled(partner);
    EXPECT_EQ(ms::SyncMove_RecordFor(partner), nullptr);
    // The fixture's own records, for its tear-down.
    ASSERT_TRUE(ms::SyncMove_Bind(soldier, &*leader));
    ASSERT_TRUE(ms::SyncMove_Bind(partner, &*joined));
    // The call is meant for pooled records only. On one that the fixture bound itself it does
    // nothing, so it can be made for a soldier without knowing where its record came from.
    ms::SyncMove_ReleasePooled(soldier);
    EXPECT_EQ(ms::SyncMove_RecordFor(soldier), &*leader) << "a record its owner bound stays";
}

TEST_F(MoveCoreHooksSyncStart, WhoLeadsAndWhatThePartnerPlaysFollowTheBranchsFlags) {
    const uint64_t partnerId = GameObjectId_Of(partner->gameObject);
    // Each row sets the branch's flags, the creature locked on and the partner's named move, then
    // says who leads and what the partner ends up playing. The soldier's own move plays in every
    // row, whether or not a synchronised move starts.
    struct Case {
        const char* what;
        uint8_t flags;
        uint64_t lockOn, synchMove;
        bool soldierLeads, partnerLeads;
        const char* partnerPlays; // after the next steps; null: nothing
    } cases[] = {
        {"no partner", ms::kSyncRequestLockOnPartner, 0, Name("grabbed"), false, false, nullptr},
        {"none needed", ms::kSyncRequestNoPartnerNeeded, 0, 0, true, false, nullptr},
        {"the partner leads", ms::kSyncRequestLockOnPartner | ms::kSyncRequestPartnerLeads, partnerId,
         Name("grabbed"), false, true, "grabbed"},
        {"leading, it falls back on the creature's move",
         ms::kSyncRequestLockOnPartner | ms::kSyncRequestPartnerLeads, partnerId, Name("missing"), false,
         true, "grab"},
        {"no own move: the role's at the next tick", ms::kSyncRequestLockOnPartner, partnerId, 0, true, false,
         "grab_1"},
        {"the lock-on flag clear", ms::kSyncRequestTargetPartner, partnerId, Name("grabbed"), false, false,
         nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        s_lockOn = k.lockOn;
        Synch()->SynchFlags = k.flags;
        Synch()->SynchMove = k.synchMove;
        ASSERT_TRUE(Play(grab));
        EXPECT_TRUE(system->IsPlayingMove(Name("grab"))) << "the branch's move plays whatever starts";
        EXPECT_EQ(leader->IsStarted(), k.soldierLeads);
        EXPECT_EQ(joined->IsStarted(), k.partnerLeads);
        if (k.partnerLeads) {
            EXPECT_TRUE(leader->IsLinked()) << "the creature joined the partner's move";
            EXPECT_EQ(leader->GetLeader(), partnerId);
        }
        // The rows are read after a tick because a joined partner without a named move gets its
        // role's move only then: role 1 in "grab" gives "grab_1". A partner that leads and lacks
        // the named move takes plain "grab" instead.
        msMoveSystem_Update(soldier);
        msMoveSystem_Update(partner);
        EXPECT_EQ(leader->IsStarted() || joined->IsStarted(), k.soldierLeads || k.partnerLeads)
            << "a started move outlives its tick";
        const ms::MoveInstance* played = partnerSystem->primaryMove;
        // Compares name hashes, with 0 for a partner that plays nothing, so the rows without a
        // partner's move need no branch of their own.
        EXPECT_EQ(played != nullptr && played->move != nullptr ? played->move->MoveName : 0,
                  k.partnerPlays != nullptr ? Name(k.partnerPlays) : 0);
        leader->Reset();
        joined->Reset();
        system->StopAllMoves();
        partnerSystem->StopAllMoves();
    }
}

TEST_F(MoveCoreHooksSyncStart, ARoleMoveIsTheLeadersRequestAtItsPhaseAgainstThatLeaderFirst) {
    const uint64_t leaderId = GameObjectId_Of(soldier->gameObject);
    const uint64_t partnerId = GameObjectId_Of(partner->gameObject);
    const void* leaderIdentity = soldier->spawnRecord;
    ASSERT_NE(leaderIdentity, nullptr);
    // The partner's "grab_1" against this kind of leader: a move of its own under the same name.
    dc::tMove* against = data.Move("grab_1", 4.0f);
    const ms::SyncOpponentMove forLeader[] = {{leaderIdentity, against}};
    // The same move filed under another identity than the leader's. It must not be found, and the
    // lookup then goes on to the partner's ordinary list.
    const ms::SyncOpponentMove forOthers[] = {{&partnerData, against}};
    // The leader leads alone; its request carries a tween of its own.
    Synch()->SynchFlags = ms::kSyncRequestNoPartnerNeeded;
    grab->TweenTimeOverride.Set(0.25f);
    const struct {
        const char* what;
        int32_t role;
        bool reversed;
        const ms::SyncOpponentMove* opponents;
        const dc::tMove* plays;
        float progress;
    } cases[] = {
        {"the role's move at the leader's phase", 1, false, nullptr, partnerMoves[1], 0.25f},
        {"a reversed leader: one minus its phase", 1, true, nullptr, partnerMoves[1], 0.75f},
        {"no move for the role: the leader's own name", 2, false, nullptr, partnerMoves[2], 0.25f},
        {"its move against this leader first", 1, false, forLeader, against, 0.25f},
        {"one against another leader is not taken", 1, false, forOthers, partnerMoves[1], 0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row replaces the table left by the row before; null with a count of 0 takes it
        // away.
        ASSERT_TRUE(ms::SyncMove_SetOpponentMoves(&partnerData, c.opponents, c.opponents != nullptr ? 1 : 0));
        ASSERT_TRUE(Play(grab));
        ASSERT_TRUE(leader->IsStarted());
        ASSERT_NE(system->primaryMove, nullptr);
        // 0.5 s of 2 s is a phase of 0.25. A reversed leader hands over 1 - 0.25 = 0.75, since it
        // runs from the end towards the start.
        system->primaryMove->time = 0.5f; // of 2 s
        system->primaryMove->reversed = c.reversed ? 1 : 0;
        // Role 1 asks for "grab_1". Role 2 would ask for "grab_2", which the partner does not
        // have, so it plays the leader's own name, "grab".
        ms::SyncMove_PlayRoleMove(leaderId, partnerId, c.role);
        const ms::MoveInstance* played = partnerSystem->primaryMove;
        ASSERT_NE(played, nullptr);
        EXPECT_EQ(played->move, c.plays);
        EXPECT_NEAR(played->progress, c.progress, 1e-3f);
        // The partner's instance holds a request made from the leader's branch: the tween of 0.25
        // comes along but the synchronised type does not. With that type kept, the partner's play
        // would start a second synchronised move.
        const dc::tBranch* request = played->StartBranch();
        EXPECT_EQ(request->Type, ms::kTNormal) << "a plain branch: the partner starts no move of its own";
        EXPECT_FLOAT_EQ(ms::Half(request->TweenTimeOverride), 0.25f) << "the leader's request";
        EXPECT_FALSE(joined->IsStarted());
        EXPECT_TRUE((played->moveFlags & ms::kSyncMoveSynchronised) != 0) << "a part of the leader's move";
        leader->Reset();
        joined->Reset();
        system->StopAllMoves();
        partnerSystem->StopAllMoves();
    }
    // A partner that leads falls back on the creature's move name against the creature first.
    dc::tMove* grabAgainst = data.Move("grab", 4.0f);
    const ms::SyncOpponentMove grabForLeader[] = {{leaderIdentity, grabAgainst}};
    ASSERT_TRUE(ms::SyncMove_SetOpponentMoves(&partnerData, grabForLeader, 1));
    Synch()->SynchFlags = ms::kSyncRequestLockOnPartner | ms::kSyncRequestPartnerLeads;
    // No such move exists, which forces the leading partner onto the fallback by the creature's
    // move name. Even there the move against this leader comes before the one of the same name in
    // the list.
    Synch()->SynchMove = Name("missing");
    ASSERT_TRUE(Play(grab));
    EXPECT_TRUE(joined->IsStarted());
    ASSERT_NE(partnerSystem->primaryMove, nullptr);
    EXPECT_EQ(partnerSystem->primaryMove->move, grabAgainst);
    // The table is a local array, so it is taken away before the test ends. The lookup after it
    // then finds the ordinary "grab" again.
    ASSERT_TRUE(ms::SyncMove_SetOpponentMoves(&partnerData, nullptr, 0));
    EXPECT_EQ(ms::SyncMove_FindPartnerMove(Name("grab"), soldier, partner), partnerMoves[2]) << "taken back";
}

TEST_F(MoveCoreHooksSyncStart, TheLeadersMoveGivesItsObjectsClipsItsTween) {
    Synch()->SynchFlags = ms::kSyncRequestNoPartnerNeeded;
    // The tween is set on the move itself, not on the branch as in the test before. The hook has
    // to report it as the blend time together with the move's animation, so that attached objects
    // blend along with the creature.
    grab->Move->TweenTime.Set(0.25f);
    ASSERT_TRUE(Play(grab));
    ms::SyncLeaderMove move;
    ASSERT_NE(ms::SyncAlignHooks_Installed().leaderMove, nullptr);
    ASSERT_TRUE(ms::SyncAlignHooks_Installed().leaderMove(GameObjectId_Of(soldier->gameObject), &move));
    EXPECT_EQ(move.animation, Name("grab"));
    EXPECT_FLOAT_EQ(move.blendTime, 0.25f);
}

TEST_F(MoveCoreHooksSyncStart, TheCandidateJointsAreTheFirstTheLeadersMovesName) {
    Synch()->SynchFlags = ms::kSyncRequestNoPartnerNeeded;
    ASSERT_TRUE(Play(grab));
    const ms::SyncAlignHooks& hooks = ms::SyncAlignHooks_Installed();
    ASSERT_NE(hooks.candidateJoints, nullptr);
    const uint64_t self = GameObjectId_Of(soldier->gameObject);
    uint64_t candidates[2] = {};
    hooks.candidateJoints(self, candidates);
    EXPECT_EQ(candidates[0], 0u) << "the move names no joints";
    // The joints are written into the running instance's action state, where the hook reads them.
    // The master's joint comes first and the slave's second; a joint that is not named reads as 0.
    system->primaryMove->actionState.masterSynchJoint = Name("hand");
    system->primaryMove->actionState.slaveSynchJoint = Name("grip");
    hooks.candidateJoints(self, candidates);
    EXPECT_EQ(candidates[0], Name("hand"));
    EXPECT_EQ(candidates[1], Name("grip"));
}

// The end event's root branch of a move set: what a creature with a controller plays as its
// synchronised move ends.
dc::tBranch* EndBranch(MoveData& data, const char* move) {
    // The other conditions are opened as wide as they go, so that the end event and standing on
    // the ground decide whether this branch is picked.
    dc::tBranch* b = data.Branch(data.Move(move), ms::kTNormal, 0x1); // available on the ground
    b->Event = ms::kMoveRequestSyncEnded;
    b->EventMod = 0;
    b->HitFlags = ~0ull;
    b->IgnoreFlags.IgnoreFlags = 0x3fff;
    b->PhaseValidity = b->EnemyPhaseValidity = 32767;
    b->Difficulty = 15;
    b->HealthThreshold = -1;
    b->CameraAtOrbitConstraint = -1;
    b->Chance.Set(1.0f);
    return b;
}

TEST_F(MoveCoreHooksSyncStart, ACreatureWithAControllerPlaysItsEndBranchAsTheMoveBreaks) {
    // Both creatures get a branch for the end event, with different moves. Which of them plays
    // then depends on the controllers and the player, not on a branch being there or not.
    std::vector<dc::tBranch*>& leaderRoots =
        data.lists.emplace_back(std::vector<dc::tBranch*>{EndBranch(data, "released")});
    std::vector<dc::tBranch*>& partnerRoots =
        data.lists.emplace_back(std::vector<dc::tBranch*>{EndBranch(data, "let_go")});
    creature.BranchList.Set(leaderRoots.data(), uint32_t(leaderRoots.size()));
    partnerData.BranchList.Set(partnerRoots.data(), uint32_t(partnerRoots.size()));
    Synch()->SynchFlags = ms::kSyncRequestLockOnPartner;
    Synch()->SynchMove = Name("grabbed");
    // Gives 0 when no primary move runs, so a stopped creature shows up as a wrong name in the
    // check and not as a read through null.
    auto primaryName = [](const ms::MoveSystem& s) {
        return s.primaryMove != nullptr && s.primaryMove->move != nullptr ? s.primaryMove->move->MoveName : 0;
    };
    goPlayer player;
    const struct {
        const char* what;
        // An end branch plays when the player is present and that creature has a controller. The
        // two sides are judged apart: in the third row the leader plays "released" while the
        // partner stays in "grabbed".
        bool playerPresent, leaderControlled, partnerControlled;
        const char *leaderPlays, *partnerPlays;
    } cases[] = {
        {"no player", false, true, true, "grab", "grabbed"},
        {"no controller", true, false, false, "grab", "grabbed"},
        {"the leader's controller", true, true, false, "released", "grabbed"},
        {"both controlled", true, true, true, "released", "let_go"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Play(grab));
        ASSERT_TRUE(leader->IsStarted());
        doubles().player = c.playerPresent ? &player : nullptr;
        soldier->brain = c.leaderControlled ? &player : nullptr;
        partner->brain = c.partnerControlled ? &player : nullptr;
        // Broken outside any play, so the end branches have played by the time the call returns
        // and no tick is needed before the check.
        leader->Break();
        EXPECT_FALSE(leader->IsStarted());
        EXPECT_EQ(primaryName(*system), Name(c.leaderPlays));
        EXPECT_EQ(primaryName(*partnerSystem), Name(c.partnerPlays));
        soldier->brain = partner->brain = nullptr;
        doubles().player = nullptr;
        system->StopAllMoves();
        partnerSystem->StopAllMoves();
    }
    // Broken by a play of its own, the leader's end branch waits for that play to end and then
    // plays: the play is not entered again halfway.
    ASSERT_TRUE(Play(grab));
    doubles().player = &player;
    soldier->brain = &player;
    // Here the break happens inside a play. The end branch is queued while "walk" is being set up
    // and is played once that is done, so the call returns with "released" as the primary move and
    // an empty queue.
    ASSERT_TRUE(Play(data.Branch(data.Move("walk"))));
    EXPECT_FALSE(leader->IsStarted()) << "the plain move broke the synchronised one";
    EXPECT_EQ(primaryName(*system), Name("released"));
    EXPECT_EQ(system->queueCount, 0) << "the queue played at the end of the play";
    EXPECT_EQ(system->activeList.count, 1) << "walk gave way to the end branch's move";
    soldier->brain = nullptr;
    doubles().player = nullptr;
}

} // namespace

namespace {

// A branch asset of the soldier's package, found by its name hash.
class MoveCoreHooksByHash : public MoveCoreHooks {
protected:
    void SetUp() override {
        // The base set-up builds the test's package, so the extra asset has to be announced before
        // it runs. The pointer is static and would add the asset to later tests too, which is why
        // it is cleared straight afterwards.
        gotest::CreatureWorld::s_extraRecords = [](tools::WadWriter& w) {
            std::vector<tools::Asset> assets;
            assets.push_back(
                {"BR_Queued", ms::kAssetKindBranch, tools::ByteVector(sizeof(dc::tBranch), 0), {}, {}});
            w.DataPackage("PKG_Branches", assets);
        };
        MoveCoreHooks::SetUp();
        gotest::CreatureWorld::s_extraRecords = nullptr;
    }
};

TEST_F(MoveCoreHooksByHash, AControllersMoveByHashWaitsInTheQueueAndTheFifthIsDropped) {
    // Makes sure the asset can be found by its hash. If it could not, the loop below would queue
    // nothing, and the count would fail for another reason than the queue's limit.
    ASSERT_NE(ms::FindBranch(Name("BR_Queued"), wad), nullptr);
    goCreatureController controller;
    controller.creature = soldier;
    for (int32_t i = 0; i < 5; ++i) controller.PlayMoveByHash(Name("BR_Queued"));
    EXPECT_EQ(system->queueCount, ms::kMoveRequestCount) << "four wait; the fifth is dropped";
    EXPECT_EQ(system->queue[0].source, ms::kMoveSourceController);
    EXPECT_FLOAT_EQ(system->queue[0].feather, -1.0f);
    // A hash that names no branch changes nothing. As the queue is full at this point, the count
    // would also hold for a known name; what is shown is that the unknown one does no harm.
    controller.PlayMoveByHash(Name("BR_Missing"));
    EXPECT_EQ(system->queueCount, ms::kMoveRequestCount);
    controller.creature = nullptr;
}

TEST_F(MoveCoreHooks, AControllersMoveDataPlaysOnlyAMoveOfItsCreaturesSetAsACommandOfItsOwn) {
    std::vector<dc::tMove*> moves = {data.Move("wave", 2.0f), data.Move("bow", 1.0f)};
    creature.MoveList.Set(moves.data(), uint32_t(moves.size()));
    system->moveData = &creature;
    // A real move, but missing from the creature's MoveList. PlayMove accepts only a move found in
    // that list, so this one and null must both leave the queue empty.
    dc::tMove* stranger = data.Move("stranger");
    goCreatureController controller;
    controller.creature = soldier;
    controller.PlayMove(stranger, 1, 0.0f);
    controller.PlayMove(nullptr, 1, 0.0f);
    EXPECT_EQ(system->queueCount, 0) << "a move outside the set is never read as a branch";
    controller.PlayMove(moves[1], 1, 0.0f);
    ASSERT_EQ(system->queueCount, 1);
    const ms::QueuedMoveRequest& queued = system->queue[0];
    EXPECT_EQ(queued.source, ms::kMoveSourceController);
    EXPECT_FLOAT_EQ(queued.feather, -1.0f) << "the move's own blend";
    EXPECT_EQ(queued.origin, nullptr);
    // The queue holds a branch in both cases, but this one is a command built around the move and
    // not a record from the data. Its origin is therefore null, and its type is the plain one.
    const auto* command = reinterpret_cast<const dc::tBranch*>(queued.branch);
    EXPECT_EQ(command->Type, ms::kTNormal);
    EXPECT_EQ(command->Move, moves[1]);
    msMoveSystem_Update(soldier);
    EXPECT_TRUE(system->IsPlayingMove(Name("bow")));
    // A saved or spawn move's command on the entry carries the blend it is given.
    msMoveSystem_PlayMoveData(soldier, moves[0], 0.25f);
    // The count is 1 again because the update above emptied the queue. This entry takes a blend
    // from the caller, 0.25, where the controller's PlayMove left it at -1.
    ASSERT_EQ(system->queueCount, 1);
    EXPECT_FLOAT_EQ(system->queue[0].feather, 0.25f);
    EXPECT_EQ(reinterpret_cast<const dc::tBranch*>(system->queue[0].branch)->Move, moves[0]);
    controller.creature = nullptr;
}

// The soldier is the vehicle creature, the partner its rider.
TEST_F(MoveCoreHooksSyncStart, ADismountLeadsWithTheVehiclesMoveAndTheRiderJoinsWithItsOwnOrItsRole) {
    const auto onDismount = [&](dc::tMove* move, dc::tCreature* owner) {
        dc::tBranch* b = data.Branch(move);
        // Filling in the defaults comes first, as it would overwrite the fields set after it. That
        // is also why the move is assigned again although the branch was made from it.
        Branch_InitDefaults(b);
        b->Type = ms::kTNormal;
        b->Move = move;
        b->MoveID = -1;
        b->Event = ms::kEventVehicleDismount;
        b->EventMod = ms::kEMNone;
        b->Flags = ms::kFAvailableOnGround;
        std::vector<dc::tBranch*>& roots = data.lists.emplace_back(std::vector<dc::tBranch*>{b});
        owner->BranchList.Set(roots.data(), uint32_t(roots.size()));
    };
    onDismount(data.Move("grab", 2.0f), &creature);
    const uint64_t riderId = GameObjectId_Of(partner->gameObject);
    const struct {
        const char* what;
        bool riderHasMove;
        const char* riderPlays;
    } cases[] = {
        {"the rider's own move on the event", true, "grabbed"},
        {"none of its own: its role's in the vehicle's move", false, "grab_1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The list is emptied in each round, or the rider would keep the branch of the first case
        // and the second would not test the fallback to the role's move.
        partnerData.BranchList.Set(nullptr, 0);
        if (c.riderHasMove) onDismount(partnerMoves[0], &partnerData);
        ASSERT_TRUE(ms::SyncMove_StartDismount(soldier, partner));
        EXPECT_TRUE(leader->IsStarted()) << "the vehicle leads";
        ASSERT_EQ(leader->count, 1);
        EXPECT_EQ(leader->entries[0].handle, riderId);
        EXPECT_EQ(leader->entries[0].role, 1);
        EXPECT_TRUE(joined->IsLinked());
        EXPECT_TRUE(system->IsPlayingMove(Name("grab")));
        // The role's move may come only with a tick, so both systems are updated before the
        // rider's move is read. The same ticks show that the vehicle's move keeps the synchronised
        // one alive.
        msMoveSystem_Update(soldier);
        msMoveSystem_Update(partner);
        EXPECT_TRUE(leader->IsStarted()) << "its move is the synchronised one";
        EXPECT_TRUE(partnerSystem->IsPlayingMove(Name(c.riderPlays)));
        leader->Reset();
        joined->Reset();
        system->StopAllMoves();
        partnerSystem->StopAllMoves();
    }
    // Three refusals: no rider, a vehicle that is its own rider, and no vehicle. The checks below
    // make sure that none of them left a record started or a move running on the vehicle.
    EXPECT_FALSE(ms::SyncMove_StartDismount(soldier, nullptr));
    EXPECT_FALSE(ms::SyncMove_StartDismount(soldier, soldier));
    EXPECT_FALSE(ms::SyncMove_StartDismount(nullptr, partner));
    EXPECT_FALSE(leader->IsStarted()) << "nothing started without a rider";
    EXPECT_FALSE(system->HasRunningMoves());
}

} // namespace
