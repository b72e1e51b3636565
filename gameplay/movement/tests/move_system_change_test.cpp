// A move-system change from a script or AI: its commands queued under the command value while
// fewer than four wait, and its named move event choosing and playing the root branch of that
// Lua event; without a creature or move system nothing happens.
#include "gameplay/movement/tests/move_test_support.h"

#include "gameplay/movement/move_system_change.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace mvtest;

class MoveSystemChangeTest : public MoveWorld {
protected:
    // A root branch of the creature on the Lua event, playing a move of that name.
    dc::tBranch* RootOnLuaEvent(const char* event, const char* move) {
        dc::tBranch* branch = data.Branch(data.Move(move), ms::kTNormal, 0x1);
        branch->Event = 0;
        branch->LuaEvent = Name(event);
        branch->EventMod = 0;
        branch->HitFlags = ~0ull;
        branch->IgnoreFlags.IgnoreFlags = 0x3fff;
        branch->PhaseValidity = branch->EnemyPhaseValidity = 32767;
        branch->Difficulty = 15;
        branch->HealthThreshold = -1;
        branch->CameraAtOrbitConstraint = -1;
        branch->Chance.Set(1.0f);
        return branch;
    }
};

TEST_F(MoveSystemChangeTest, CommandsWaitUnderTheCommandValueAndThoseBeyondFourAreDropped) {
    ms::MoveSystemChange change;
    change.commandValue = 5;
    change.commands[0] = data.Branch(data.Move("first"));
    change.commands[2] = data.Branch(data.Move("third"));
    EXPECT_EQ(ms::MoveSystem_ApplyChange(soldier, change).queued, 2) << "an empty record is skipped";
    ASSERT_EQ(system->queueCount, 2);
    EXPECT_EQ(system->queue[0].source, 5u);
    EXPECT_EQ(system->queue[0].origin, change.commands[0]);
    EXPECT_EQ(system->queue[1].origin, change.commands[2]);
    EXPECT_FLOAT_EQ(system->queue[1].feather, -1.0f);

    change.commands[1] = data.Branch(data.Move("second"));
    EXPECT_EQ(ms::MoveSystem_ApplyChange(soldier, change).queued, 2) << "four wait; the third is dropped";
    EXPECT_EQ(system->queueCount, ms::kMoveRequestCount);
    EXPECT_EQ(system->queue[3].origin, change.commands[1]);

    EXPECT_EQ(ms::MoveSystem_ApplyChange(nullptr, change).queued, 0);
    soldier->moveSystem = nullptr;
    EXPECT_EQ(ms::MoveSystem_ApplyChange(soldier, change).queued, 0) << "no move system";
    soldier->moveSystem = system.get();
}

TEST_F(MoveSystemChangeTest, ANamedMoveEventPlaysTheRootBranchOfThatLuaEventOnly) {
    std::vector<dc::tBranch*>& roots = data.lists.emplace_back(
        std::vector<dc::tBranch*>{RootOnLuaEvent("EVT_Hurt", "hurt"), RootOnLuaEvent("EVT_Bow", "bow")});
    creature.BranchList.Set(roots.data(), uint32_t(roots.size()));
    system->moveData = &creature;

    ms::MoveSystemChange change;
    change.moveEvent = Name("EVT_Other");
    EXPECT_FALSE(ms::MoveSystem_ApplyChange(soldier, change).eventPlayed) << "no branch takes that event";
    EXPECT_FALSE(system->HasRunningMoves());

    change.moveEvent = Name("evt_hurt");
    EXPECT_TRUE(ms::MoveSystem_ApplyChange(soldier, change).eventPlayed) << "the name's case does not matter";
    EXPECT_TRUE(system->IsPlayingMove(Name("hurt")));
    EXPECT_FALSE(system->IsPlayingMove(Name("bow")));
    EXPECT_EQ(system->queueCount, 0) << "played, not queued";

    change.moveEvent = 0;
    EXPECT_FALSE(ms::MoveSystem_ApplyChange(soldier, change).eventPlayed) << "no event: no request";
}

} // namespace
