// Moves played from the creature's package, by hash or by the move-set entry a record names: a
// reactive creature saved while its move plays gets the move again when its record comes back
// (one saved at rest does not), and a vehicle's spawn move names the move its machine waits on.
#include "gameobjects/creatures/ai/go_passive_ai.h"

#include "core/text/string_hash.h"
#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/machines/machine_seams.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_compact_transform.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace gotest;

// Field offsets of the records as laid out (offsetof refuses these types).
uint32_t BranchMoveOffset() {
    static const dc::tBranch b{};
    return uint32_t(reinterpret_cast<const char*>(&b.Move) - reinterpret_cast<const char*>(&b));
}
uint32_t MoveNameOffset() {
    static const dc::tMove m{};
    return uint32_t(reinterpret_cast<const char*>(&m.MoveName) - reinterpret_cast<const char*>(&m));
}

class ReactiveMoveReplayTest : public CreatureWorld {
protected:
    void SetUp() override {
        s_extraRecords = [](tools::WadWriter& w) {
            // BR_Launch: a branch with its move laid behind it.
            tools::ByteVector launch(kMoveAt + sizeof(dc::tMove), 0);
            const uint64_t name = StringHash64NoCase("Launch");
            std::memcpy(launch.data() + kMoveAt + MoveNameOffset(), &name, sizeof name);
            w.DataPackage(
                "PKG_Moves",
                {{"BR_Wake", ms::kAssetKindBranch, tools::ByteVector(sizeof(dc::tBranch), 0), {}, {}},
                 {"BR_Launch", ms::kAssetKindBranch, launch, {{BranchMoveOffset(), kMoveAt}}, {}},
                 {"MV_Drift", kMoveAssetType, tools::ByteVector(sizeof(dc::tMove), 0), {}, {}},
                 {"MV_Turn", kMoveAssetType, tools::ByteVector(sizeof(dc::tMove), 0), {}, {}}});
        };
        CreatureWorld::SetUp();
        s_extraRecords = nullptr;
        Pools({"goSoldier"}, 2);
    }
    static constexpr uint32_t kMoveAt = (sizeof(dc::tBranch) + 15) / 16 * 16;
    /// The creature's object in the level package, where its moves are looked up.
    void InPackage(goSoldier* creature) {
        auto* server = dynamic_cast<svrMultiContext*>(svrGetServer(kGoServerId));
        ASSERT_NE(server, nullptr);
        for (svrContextArray* array : {&server->activeContexts, &server->inactiveContexts})
            for (int32_t i = 0; i < array->count; ++i)
                if (array->entries[i]->ownerPackage == wad)
                    creature->gameObject->ownerIndex = array->entries[i]->slotIndex;
        ASSERT_EQ(goGameObject_GetPackageContext(creature->gameObject), wad);
        creature->objectDataContext = wad;
    }
    const dc::tMove* MoveAsset(const char* name) {
        return static_cast<const dc::tMove*>(Wad_FindAssetByName(name, wad, kMoveAssetType));
    }
    /// A record whose move state names the move-set entry of the move, with the bits given.
    CreatureSaveState MoveStateRecord(const dc::tMove* move, bool valid, bool ran) {
        CreatureSaveState record{};
        record.moveIndex = wadContext::GetAssetIndex(wad, move, kMoveAssetType);
        record.placement.flags = valid ? kAISaveMoveValid : 0;
        record.moveFlags = ran ? kMoveFlagActive : 0;
        return record;
    }
};

TEST_F(ReactiveMoveReplayTest, AMoveSavedWhilePlayingIsPlayedAgainOnRestore) {
    const uint64_t wake = StringHash64NoCase("BR_Wake");
    goPassiveAI passive;
    passive.Possess(MakeSoldier("Critter"));
    InPackage(passive.creature);

    struct Row {
        bool playing;
        uint64_t hash;
        uint64_t saved;
        std::vector<std::string> played;
        const char* why;
    } rows[] = {
        {true, wake, wake, {"play 6 0"}, "saved mid-move: played again as a start request"},
        {false, wake, 0, {}, "saved at rest: no current move"},
        {true, StringHash64NoCase("BR_Missing"), StringHash64NoCase("BR_Missing"), {}, "a move not found"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        passive.reactiveFlags = row.playing ? kPassiveFlagStartBranchPlaying : 0u;
        CreatureSaveState record{};
        record.controllerData = row.hash;
        passive.FillSaveRecord(&record);
        EXPECT_EQ(record.controllerData, row.saved);
        doubles().calls.clear();
        (void)passive.RestoreFromSave(record);
        EXPECT_EQ(doubles().Taken("play"), row.played);
    }
    passive.creature = nullptr;
}

TEST_F(ReactiveMoveReplayTest, AVehiclesSpawnMoveNamesTheMoveItsMachineWaitsOnAndOnlyPlaysWithAPlayer) {
    goVehicleController vehicle;
    vehicle.Possess(MakeSoldier("Boat"));
    InPackage(vehicle.creature);
    goAISpawnMove spawn;
    spawn.moveHash = StringHash64NoCase("BR_Launch");
    doubles().calls.clear();
    EXPECT_EQ(vehicle.PlaySpawnMove(spawn), nullptr) << "no player yet";
    EXPECT_TRUE(doubles().Taken("play").empty());

    goPlayer player;
    doubles().player = &player;
    const dc::tMove* launched = vehicle.PlaySpawnMove(spawn);
    ASSERT_NE(launched, nullptr);
    EXPECT_EQ(launched->MoveName, StringHash64NoCase("Launch")) << "the branch's own move";
    EXPECT_EQ(doubles().Taken("play"), (std::vector<std::string>{"play 6 0"}));
    doubles().calls.clear();
    spawn.moveHash = StringHash64NoCase("BR_Missing");
    EXPECT_EQ(vehicle.PlaySpawnMove(spawn), nullptr);
    spawn.moveHash = 0;
    EXPECT_EQ(vehicle.PlaySpawnMove(spawn), nullptr);
    EXPECT_TRUE(doubles().Taken("play").empty()) << "nothing more played";

    // What the machine compares it with: the primary running move of the creature's own system.
    hfsmMachineSeams_Install(nullptr);
    bool any = true;
    EXPECT_EQ(goSoldier_PrimaryMovePlays(vehicle.creature, &any), nullptr);
    EXPECT_FALSE(any) << "no move system";
    ms::MoveSystem system(nullptr);
    vehicle.creature->moveSystem = &system;
    EXPECT_EQ(goSoldier_PrimaryMovePlays(vehicle.creature, &any), nullptr);
    EXPECT_FALSE(any) << "no primary move";
    alignas(ms::MoveInstance) unsigned char block[sizeof(ms::MoveInstance)];
    auto* running = new (block) ms::MoveInstance();
    running->move = launched;
    system.primaryMove = running;
    EXPECT_EQ(goSoldier_PrimaryMovePlays(vehicle.creature, &any), launched);
    EXPECT_TRUE(any);
    system.primaryMove = nullptr;
    vehicle.creature->moveSystem = nullptr;
    std::destroy_at(running);
    doubles().player = nullptr;
}

// Without a hash the record's move state names the move: the default command on its move-set
// entry, only when the state is valid and a move ran (a state taken at rest reads entry 0).
TEST_F(ReactiveMoveReplayTest, AVehiclesSpawnMoveWithoutAHashIsTheMoveSetEntryItsRecordNames) {
    goVehicleController vehicle;
    vehicle.Possess(MakeSoldier("Raft"));
    InPackage(vehicle.creature);
    goPlayer player;
    doubles().player = &player;
    const dc::tMove* turn = MoveAsset("MV_Turn");
    ASSERT_NE(turn, nullptr);
    ASSERT_NE(MoveAsset("MV_Drift"), nullptr);

    struct Row {
        CreatureSaveState record;
        const dc::tMove* played;
        const char* why;
    } rows[] = {
        {MoveStateRecord(turn, true, true), turn, "flag 4 with a move that ran: its entry"},
        {MoveStateRecord(turn, true, false), nullptr, "a valid state at rest names no move"},
        {MoveStateRecord(turn, false, true), nullptr, "no flag 4: no move built from the record"},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.why);
        doubles().calls.clear();
        doubles().movesPlayed.clear();
        EXPECT_EQ(vehicle.PlaySpawnMove(goAISpawnMove_FromRecord(row.record)), row.played);
        if (row.played == nullptr) {
            EXPECT_TRUE(doubles().Taken("data").empty());
            continue;
        }
        EXPECT_EQ(doubles().Taken("data"), (std::vector<std::string>{"data -1"})) << "the move's own blend";
        EXPECT_EQ(doubles().movesPlayed, (std::vector<const dc::tMove*>{row.played}));
        EXPECT_EQ(doubles().Taken("update").size(), 1u) << "the move system updated once";
    }

    // Save data naming an entry past the creature's moves plays nothing.
    CreatureSaveState far = MoveStateRecord(turn, true, true);
    far.moveIndex = 100000;
    doubles().calls.clear();
    EXPECT_EQ(vehicle.PlaySpawnMove(goAISpawnMove_FromRecord(far)), nullptr);
    EXPECT_TRUE(doubles().Taken("data").empty());
    // A hash wins over the entry.
    CreatureSaveState both = MoveStateRecord(turn, true, true);
    both.controllerData = StringHash64NoCase("BR_Launch");
    const dc::tMove* launched = vehicle.PlaySpawnMove(goAISpawnMove_FromRecord(both));
    ASSERT_NE(launched, nullptr);
    EXPECT_EQ(launched->MoveName, StringHash64NoCase("Launch"));
    doubles().player = nullptr;
}

// A reactive creature saved mid-move without a hash gets the move of its entry back; saved at
// rest its record keeps no move state to replay.
TEST_F(ReactiveMoveReplayTest, AReactiveMoveWithoutAHashComesBackFromItsMoveSetEntry) {
    goPassiveAI passive;
    passive.Possess(MakeSoldier("Critter"));
    InPackage(passive.creature);
    const dc::tMove* drift = MoveAsset("MV_Drift");
    ASSERT_NE(drift, nullptr);

    for (const bool playing : {true, false}) {
        SCOPED_TRACE(playing ? "saved while its move plays" : "saved at rest");
        passive.reactiveFlags = playing ? kPassiveFlagStartBranchPlaying : 0u;
        CreatureSaveState record = MoveStateRecord(drift, true, true);
        passive.FillSaveRecord(&record);
        // No move system here to take the state from: the record's as the save found it.
        record.placement.flags |= kAISaveMoveValid;
        doubles().movesPlayed.clear();
        (void)passive.RestoreFromSave(record);
        EXPECT_EQ(doubles().movesPlayed,
                  playing ? std::vector<const dc::tMove*>{drift} : std::vector<const dc::tMove*>{});
    }
    passive.creature = nullptr;
}

} // namespace
