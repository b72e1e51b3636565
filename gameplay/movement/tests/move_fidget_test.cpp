// Gestures on the move system: the move a gesture's hash names in the creature's package (a
// move, or the move of a branch) and its clip in the creature's animation set, the base move's
// say over a gesture, and the gesture's play and stop.
#include "gameplay/movement/tests/move_test_support.h"

#include "anim/anm_client.h"
#include "core/reflection/half_float.h"
#include "gameplay/movement/move_fidget.h"
#include "tools/anim_set_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace mvtest;

// Packs a move record as the raw bytes of a dc::tMove, starting from zeroes. The clip is stored
// only as a case-insensitive name hash, so nothing here checks that it exists, and a null `anim`
// leaves that hash 0. Duration and speed go in as half-float bits; 0.5, 0 and 1 are all exact in
// that format.
tools::Asset MoveAsset(const char* name, const char* anim, float duration) {
    tools::ByteVector bytes(sizeof(dc::tMove), 0);
    dc::tMove move{};
    move.AnimName = anim != nullptr ? StringHash64NoCase(anim) : 0;
    move.MoveName = StringHash64NoCase(name);
    move.Duration.bits = HalfFromFloat(duration);
    move.PlaybackSpeed.bits = HalfFromFloat(1.0f);
    std::memcpy(bytes.data(), &move, sizeof move);
    return {name, ms::kAssetKindMove, bytes, {}, {}};
}

// The branch body stays all zero. Its move is given as a link, which pairs the byte offset of the
// Move field with the target's name. With a null `move` no link is added, which is how BR_Empty
// gets a branch that leads nowhere.
tools::Asset BranchAsset(const char* name, const char* move) {
    tools::Asset asset{name, ms::kAssetKindBranch, tools::ByteVector(sizeof(dc::tBranch), 0), {}, {}};
    if (move != nullptr) asset.links.push_back({uint32_t(offsetof(dc::tBranchBase, Move)), move});
    return asset;
}

class FidgetMoveTest : public MoveWorld {
protected:
    void SetUp() override {
        // The hook has to be in place before the base SetUp runs, and it is static, so it is
        // cleared right after to keep these records out of other fixtures.
        gotest::CreatureWorld::s_extraRecords = [](tools::WadWriter& w) {
            w.DataPackage("PKG_Gestures",
                          {MoveAsset("MOV_Shrug", "shrug", 0.5f), MoveAsset("MOV_Unclipped", "missing", 0.5f),
                           MoveAsset("MOV_NoLength", "shrug", 0.0f),
                           MoveAsset("MOV_Replace", "replace_", 0.5f), BranchAsset("BR_Shrug", "MOV_Shrug"),
                           BranchAsset("BR_Empty", nullptr)});
        };
        MoveWorld::SetUp();
        gotest::CreatureWorld::s_extraRecords = nullptr;
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the lines below could use a soldier that was never made.
        if (HasFatalFailure()) return;
        tools::anim::SetDesc desc;
        // Order matters: idle takes index 0 and shrug index 1, the index the lookup test expects.
        // No entry is called "missing" or "replace_", so the moves naming those have no clip.
        desc.groups = {{.name = "Plain", .entries = {{.name = "idle"}, {.name = "shrug"}}}};
        built.emplace(tools::anim::BuildSet(desc));
        client.emplace(nullptr, const_cast<anmAnimSet*>(built->Set()));
        soldier->gameObject->clientLists[1] = &*client;
    }
    // SetUp may have stopped early, hence the null checks. Moves are stopped while the client is
    // still attached, and the raw pointer to it is dropped before the base teardown.
    void TearDown() override {
        if (system != nullptr) system->StopAllMoves();
        if (soldier != nullptr) soldier->gameObject->clientLists[1] = nullptr;
        MoveWorld::TearDown();
    }
    // Declared before `client`, which points into this set, so that it is destroyed after it.
    std::optional<tools::anim::BuiltSet> built;
    std::optional<anmClient> client;
};

TEST_F(FidgetMoveTest, AGestureNamesAMoveOrABranchsMoveWithAClipOfPositiveLength) {
    const dc::tMove* shrug = ms::FindMove(Name("MOV_Shrug"), wad);
    ASSERT_NE(shrug, nullptr);
    // A failed lookup can still fill `out.move`: MOV_Unclipped is found as a move and refused only
    // for its clip, while a wrong kind or an empty branch leaves it null.
    const struct Case {
        const char* name;
        uint32_t kind;
        bool found;
        const dc::tMove* move; // what `out` holds afterwards
    } cases[] = {
        {"MOV_Shrug", ms::kAssetKindMove, true, shrug},
        {"BR_Shrug", ms::kAssetKindBranch, true, shrug}, // the branch's move
        {"MOV_Shrug", ms::kAssetKindBranch, false, nullptr},
        {"BR_Empty", ms::kAssetKindBranch, false, nullptr}, // a branch without a move
        {"MOV_Shrug", 971, false, nullptr},                 // another kind
        {"MOV_Unclipped", ms::kAssetKindMove, false, ms::FindMove(Name("MOV_Unclipped"), wad)},
        {"MOV_NoLength", ms::kAssetKindMove, false, ms::FindMove(Name("MOV_NoLength"), wad)},
        {"MOV_Replace", ms::kAssetKindMove, false, ms::FindMove(Name("MOV_Replace"), wad)},
    };
    for (const Case& c : cases) {
        ms::FidgetMove out;
        // A value no entry has, so the index 1 checked below must have been written by the lookup.
        // For BR_Shrug the path is branch, linked MOV_Shrug, clip "shrug", index 1, length 0.5.
        out.animIndex = 99;
        EXPECT_EQ(ms::FidgetMove_Find(soldier, Name(c.name), c.kind, &out), c.found)
            << c.name << " " << c.kind;
        EXPECT_EQ(out.move, c.move) << c.name << " " << c.kind;
        if (c.found) {
            EXPECT_EQ(out.animIndex, 1) << "the set's second animation";
            EXPECT_FLOAT_EQ(out.length, 0.5f);
        }
    }
    ms::FidgetMove out;
    EXPECT_FALSE(ms::FidgetMove_Find(nullptr, Name("MOV_Shrug"), ms::kAssetKindMove, &out));
    soldier->gameObject->clientLists[1] = nullptr;
    EXPECT_FALSE(ms::FidgetMove_Find(soldier, Name("MOV_Shrug"), ms::kAssetKindMove, &out))
        << "a creature without an animation set has no clip for it";
}

TEST_F(FidgetMoveTest, OnlyARunningBaseMoveThatNavigatesLetsAGestureStart) {
    EXPECT_EQ(ms::MoveSystem_FindBaseMove(system.get()), nullptr);
    EXPECT_FALSE(ms::MoveSystem_BaseMoveAllowsFidget(system.get())) << "no base move";
    EXPECT_FALSE(ms::MoveSystem_BaseMoveAllowsFidget(nullptr));

    // Replace moves, so that both run.
    ASSERT_TRUE(Play(data.Branch(data.Move("attack", 1.0f, 0, "replace_"))));
    ASSERT_TRUE(Play(data.Branch(data.Move("idle", 1.0f, ms::kFNavigationMove, "replace_cycle_"))));
    ASSERT_EQ(Running(), 2);
    ms::MoveInstance* first = system->FindInstanceByMoveName(Name("attack"));
    ms::MoveInstance* second = system->FindInstanceByMoveName(Name("idle"));
    EXPECT_FALSE(ms::MoveSystem_BaseMoveAllowsFidget(system.get()))
        << "a navigation move, not marked as base";

    // The mark is set by hand on the navigation move alone, so the answer turns from false to true
    // through this flag and nothing else.
    second->flags |= ms::kMoveInstanceSyncPart;
    EXPECT_EQ(ms::MoveSystem_FindBaseMove(system.get()), second);
    EXPECT_TRUE(ms::MoveSystem_BaseMoveAllowsFidget(system.get()));
    // Now both are marked. The attack comes first and lacks the navigation flag, so it refuses the
    // gesture even though the second marked move would allow it.
    first->flags |= ms::kMoveInstanceSyncPart;
    EXPECT_EQ(ms::MoveSystem_FindBaseMove(system.get()), first) << "the first marked, in list order";
    EXPECT_FALSE(ms::MoveSystem_BaseMoveAllowsFidget(system.get())) << "an attack lets no gesture in";
}

TEST_F(FidgetMoveTest, AGesturePlaysItsMoveFromTheStartAndStopsOnlyWhatPlaysIt) {
    const dc::tMove* shrug = ms::FindMove(Name("MOV_Shrug"), wad);
    ASSERT_NE(shrug, nullptr);
    EXPECT_FALSE(ms::FidgetMove_Stop(soldier, shrug)) << "nothing plays it";
    ASSERT_TRUE(Play(data.Branch(data.Move("walk"), ms::kTNormal, 0), nullptr, false, 0.5f));

    ASSERT_TRUE(ms::FidgetMove_Play(soldier, shrug));
    ms::MoveInstance* m = system->FindInstanceByMoveName(Name("MOV_Shrug"));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(system->primaryMove, m);
    EXPECT_EQ(m->progress, 0.0f) << "from the start, whatever the move before stood at";
    EXPECT_EQ(m->origin, nullptr) << "the command it came from is gone";
    // With `origin` null, the command is still readable through StartBranch.
    const auto* command = m->StartBranch();
    EXPECT_EQ(command->Type, ms::kTNormal);
    EXPECT_EQ(command->Move, shrug);
    EXPECT_EQ(command->MoveID, -1) << "the branch defaults";
    EXPECT_EQ(system->FindInstanceByMoveName(Name("walk")), nullptr) << "a full move ends the one it follows";

    // MOV_NoLength uses the same "shrug" clip as the running move, so this shows that a stop
    // matches the move itself and not its clip.
    EXPECT_FALSE(ms::FidgetMove_Stop(soldier, ms::FindMove(Name("MOV_NoLength"), wad)));
    EXPECT_EQ(Running(), 1);
    EXPECT_TRUE(ms::FidgetMove_Stop(soldier, shrug));
    EXPECT_EQ(Running(), 0);
    EXPECT_EQ(system->activeList.count, 0) << "the snapshot follows the stop";
    EXPECT_FALSE(ms::FidgetMove_Stop(soldier, shrug));

    EXPECT_FALSE(ms::FidgetMove_Play(soldier, nullptr));
    EXPECT_FALSE(ms::FidgetMove_Play(nullptr, shrug));
    // Only the creature's pointer is cleared; the fixture still holds the system. As `shrug` is
    // valid, the missing system alone causes both refusals.
    soldier->moveSystem = nullptr;
    EXPECT_FALSE(ms::FidgetMove_Play(soldier, shrug));
    EXPECT_FALSE(ms::FidgetMove_Stop(soldier, shrug));
    // Put back so that teardown finds the creature as SetUp left it.
    soldier->moveSystem = system.get();
}

} // namespace
