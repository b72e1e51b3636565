// The move system behind the game-object core's seams: a controller's branch queued and played
// by the next step, the active move named by the branch it came from, the stop by name and of
// the current move, the combat flag that keeps a creature from freezing, the weapon trails' move
// time from the primary snapshot, the mutable system's clean-up stopping every move, and a
// pending reaction's move chosen from the root branches of its event, and a synchronised
// move's partner and break as the object, weapon and crowd code ask for them.
#include "gameplay/movement/tests/move_test_support.h"

#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/creatures/support_seams.h"
#include "gameobjects/creatures/weapon_seams.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameplay/movement/locomotion/locomotion_controller.h"
#include "gameplay/movement/motion_solve_crowd.h"
#include "gameplay/movement/sync_move.h"
#include "gameplay/movement/traversal/traversal_controller.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace mvtest;

class MoveCoreHooks : public MoveWorld {
protected:
    void SetUp() override {
        MoveWorld::SetUp();
        ms::Movement_InstallCoreHooks();
    }
    void TearDown() override {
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
    EXPECT_FLOAT_EQ(time, system->GetPrimarySnapshot()->time);

    EXPECT_FALSE(msMoveSystem_CarriesNotFreezable(soldier));
    system->primaryMove->moveFlags = 0x80000; // kCmbtNotFreezable
    system->GatherActiveMoves();
    EXPECT_TRUE(msMoveSystem_CarriesNotFreezable(soldier));

    msMoveSystem_StopMoveByHash(soldier, Name("walk"));
    EXPECT_FALSE(system->HasRunningMoves());
    float untouched = 9.0f;
    EXPECT_FALSE(msMoveSystem_CurrentMoveTime(soldier, &untouched));
    EXPECT_EQ(untouched, 9.0f);

    ASSERT_TRUE(Play(data.Branch(data.Move("again"))));
    msMoveSystem_StopCurrentMove(soldier);
    EXPECT_FALSE(system->HasRunningMoves());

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
    front->HitFlags = ~0ull;
    front->IgnoreFlags.IgnoreFlags = 0x3fff;
    front->PhaseValidity = front->EnemyPhaseValidity = 32767;
    front->Difficulty = 15;
    front->HealthThreshold = -1;
    front->CameraAtOrbitConstraint = -1;
    front->Chance.Set(1.0f);
    std::vector<dc::tBranch*>& roots = data.lists.emplace_back(std::vector<dc::tBranch*>{front});
    creature.BranchList.Set(roots.data(), uint32_t(roots.size()));
    system->moveData = &creature;
    EXPECT_FALSE(ms_MoveRequest_ExecuteById(soldier, 68)) << "no branch takes that event";
    EXPECT_FALSE(system->HasRunningMoves());
    EXPECT_TRUE(ms_MoveRequest_ExecuteById(soldier, 67));
    EXPECT_TRUE(system->IsPlayingMove(Name("front")));
    soldier->moveSystem = nullptr;
    EXPECT_FALSE(ms_MoveRequest_ExecuteById(soldier, 67)) << "no move system";
    soldier->moveSystem = system.get();
    EXPECT_FALSE(ms_MoveRequest_ExecuteById(nullptr, 67));
}

TEST_F(MoveCoreHooks, AMutableSystemStopsEveryMoveAsItGoesAndTheResetRebindsIt) {
    auto* mutableSystem = new (wad) ms::MoveSystemMutable(soldier);
    ASSERT_NE(mutableSystem, nullptr);
    soldier->moveSystem = mutableSystem;
    msMoveSystem_Reset(soldier);
    EXPECT_EQ(mutableSystem->moveSet, &combat);
    EXPECT_EQ(mutableSystem->target.currentDamping, 0.25f);
    ASSERT_TRUE(mutableSystem->PlayMove(
        false, nullptr, data.Branch(data.Move("held", 1.0f, ms::kFDontCancel)), -1.0f, 0.0f, -1.0f, false));
    ms::MoveInstance* running = mutableSystem->primaryMove;
    ms::MoveSystem_Destroy(mutableSystem, kGoDestroyFree);
    soldier->moveSystem = system.get();
    EXPECT_EQ(ClassPool_Alloc(ms::move::tMove::s_kind, wad), running)
        << "its running move went back to the pool";
    ClassPool_Free(ms::move::tMove::s_kind, running);
}

// Records name creatures by object id, so both soldiers take a slot of a pool of their own.
class MoveCoreHooksSync : public MoveCoreHooks {
protected:
    static constexpr int32_t kPool = 45;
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
    void StartWithPartner() {
        leader->Start(ms::SyncStartDesc{});
        ms::SyncJoinDesc join;
        join.handle = GameObjectId_Of(partner->gameObject);
        ASSERT_EQ(leader->AddParticipant(join), ms::kSyncAdded);
    }
    goSoldier* partner = nullptr;
    std::optional<ms::SyncMove> leader, joined;
};

TEST_F(MoveCoreHooksSync, EverySeamAsksTheBoundRecordForThePartner) {
    struct Seam {
        const char* name;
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
        msSyncMove_BreakRunning(c.fromParticipant ? partner : soldier);
        EXPECT_FALSE(leader->IsStarted());
        EXPECT_EQ(leader->count, 0);
        EXPECT_EQ(joined->count, 0) << "the participant's back link goes with the move";
        EXPECT_EQ(ms::SyncMove_PartnerOf(partner), nullptr);
    }
    (void)ms::SyncMove_Bind(soldier, nullptr);
    msSyncMove_BreakRunning(soldier); // a soldier without a record: nothing to break
    msSyncMove_BreakRunning(nullptr);
}

} // namespace

namespace {

// A branch asset of the soldier's package, found by its name hash.
class MoveCoreHooksByHash : public MoveCoreHooks {
protected:
    void SetUp() override {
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
    ASSERT_NE(ms::FindBranch(Name("BR_Queued"), wad), nullptr);
    goCreatureController controller;
    controller.creature = soldier;
    for (int32_t i = 0; i < 5; ++i) controller.PlayMoveByHash(Name("BR_Queued"));
    EXPECT_EQ(system->queueCount, ms::kMoveRequestCount) << "four wait; the fifth is dropped";
    EXPECT_EQ(system->queue[0].source, ms::kMoveSourceController);
    EXPECT_FLOAT_EQ(system->queue[0].feather, -1.0f);
    controller.PlayMoveByHash(Name("BR_Missing"));
    EXPECT_EQ(system->queueCount, ms::kMoveRequestCount);
    controller.creature = nullptr;
}

} // namespace
