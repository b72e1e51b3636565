// Package teardown in its order, the reset of the catalogue with the memory kept or freed, and
// the restart task over a level streamed in from its package.
#include "app/streaming/tests/stream_test_support.h"

#include "app/flow/game_flow.h"
#include "app/flow/game_flow_neighbours.h"
#include "app/streaming/wad_stream_neighbours.h"
#include "app/tests/app_test_support.h"
#include "gameobjects/creatures/combat/throw_attraction.h"
#include "gameobjects/go_pool.h"
#include "gameplay/ai/encounter/wave_random.h"
#include "gameplay/ai/waves/wave_encounter.h"
#include "resources/external_file_loader.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "save/save_game.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using streamtest::StreamTest;

// What the installed hooks answer and record. The hooks are lambdas without captures, so they
// cannot see the fixture and go through this one shared object instead.
struct RestartFlags {
    bool restartInProgress;
    bool saveLoadInProgress;
    std::vector<eSeam> notes;
};

RestartFlags& Flags() {
    static RestartFlags flags;
    return flags;
}

// Runs the streaming manager with the restart and save-load questions answered by the test. A test
// sets Flags() before it calls the reset; the hooks read the values at the moment they are asked,
// so a change takes effect without installing them again.
class WadStreamRestartTest : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        for (const char* name : {"LevelA", "LevelB", "R_Forced", "R_Plain"}) WritePackage(name);
        // The flags are static and would carry the values of the test before into this one.
        Flags() = RestartFlags{};
        WadNeighbourHooks hooks{};
        hooks.restartInProgress = [] { return Flags().restartInProgress; };
        hooks.saveLoadInProgress = [] { return Flags().saveLoadInProgress; };
        hooks.note = [](eSeam seam, wadContext*) { Flags().notes.push_back(seam); };
        WadNeighbours_Install(&hooks);
    }
    void TearDown() override {
        // The hooks come out before the base fixture shuts down, the reverse of the order in
        // SetUp.
        WadNeighbours_Install(nullptr);
        StreamTest::TearDown();
    }
};

TEST_F(WadStreamRestartTest, TeardownLetsEveryModuleGoInItsOrder) {
    WadLevelSlot* slot = PlaceLevel("LevelA", kWadLevelWanted);
    ASSERT_NE(slot, nullptr);
    // The pass that keeps the package must come first, because the second pass tears down the same
    // slot->context again. Both have to go through the same modules in the same order, whether the
    // memory is freed or not.
    for (const bool free : {false, true}) {
        apptest::TraceRecorder trace;
        Flags().notes.clear();
        // A throwable mark whose object is gone: the level's purge takes it.
        ThrowableTargets_Reset();
        // The id is packed by hand and no object is made for it, so the mark refers to nothing
        // that exists. The teardown has to drop it: the count goes from 1 to 0.
        ASSERT_TRUE(ThrowableTargets_Add({GameObjectId_Pack(63, false, 7), Vec4_Zero(), 0, -1, 1, 1, 0, 0}));
        WadStream_TearDownContext(slot->context, free);
        EXPECT_EQ(ThrowableTargets_Count(), 0);
        // The whole list is compared, so a module that is missing, added or moved fails the test.
        // Someone who changes the teardown has to change this list with it.
        EXPECT_EQ(trace.List("teardown"),
                  (std::vector<std::string>{
                      "Ui_DropPackage", "SpawnQueue_DropPackage", "LevelScript_CurrentObject",
                      "Wad_PurgePendingReferences", "Encounter_OnPackageGone", "CameraSystem_DropPackage",
                      "Creatures_OnPackageGone", "EntityServer_DropPackage", "Banter_DropPackage",
                      "TypedHandles_SecondClass", "WadStream_ReleasePlayerRefs", "TypedHandles_ThirdClass",
                      "Handles_DropPackage", "anmServer_DropPackageItems", "AnimationClients_Destroy",
                      "WaveGen_DropPackage", "LuaMonitor_Drop", "TypedHandles_Release"}));
    }
}

// Every level goes at once, so every wave encounter goes with them; the wave seed starts anew.
TEST_F(WadStreamRestartTest, AResetDropsEveryWaveEncounterAndRenewsTheSeed) {
    // Static, so that the lambda below can return its address without a capture.
    static const WaveEncounterDefinition kNoWaves{nullptr, 0, 0, {}};
    WaveWorld world{};
    world.findDefinition = [](void*, uint64_t) { return &kNoWaves; };
    // The world is a local of this test, so it is uninstalled with a null pointer at the end,
    // before it goes out of scope.
    WaveEncounter_Init(&world);
    ASSERT_NE(PlaceLevel("LevelA", kWadLevelWanted | kWadLevelInitialised), nullptr);
    // Only the address of this variable is used, as the identity of the entity that owns the
    // encounter.
    char entity = 0;
    ASSERT_NE(WaveEncounter::Start(&entity, 1), nullptr);
    static const WaveSpawnPointSet kSet{};
    WaveEncounter::SetSpawnPointSetEnabled(&kSet, false);
    // Checked before the reset too, so that the same question answered with false afterwards can
    // only be the work of the reset.
    ASSERT_TRUE(WaveEncounter::IsSpawnPointSetDisabled(&kSet));
    // A value above the range tested below. If the reset left the seed alone, it would still be
    // 0xFFFFFFFF and not less than 0x8000.
    WaveGen_SetSeed(0xFFFFFFFFu);

    WadStream_Reset(true);

    EXPECT_EQ(WaveEncounter_LiveEncounters(), 0);
    EXPECT_FALSE(WaveEncounter::IsSpawnPointSetDisabled(&kSet));
    EXPECT_LT(WaveGen_Seed(), 0x8000u);
    WadStream_Release();
    WaveEncounter_Init(nullptr);
}

TEST_F(WadStreamRestartTest, AResetFreesThePackagesOrKeepsTheirMemoryForACheckpointRestart) {
    const struct {
        const char* what;
        bool hard;
        bool restartRequested;
        bool restartInProgress;
        bool saveLoadInProgress;
        bool catalogueEmptied; // level records gone, the forced resource moved to the front
        bool memoryKept;       // slots keep their packages, unloaded in place
    } cases[] = {
        {"hard", true, false, false, false, true, false},
        {"hard during a checkpoint restart", true, true, true, false, false, true},
        {"hard during a save load", true, true, true, true, true, false},
        {"soft", false, false, false, false, false, true},
    };
    // The four cases show which condition decides. A hard reset frees the packages, unless a
    // checkpoint restart is in progress; a save load in progress overrules that and frees them
    // again. A soft reset keeps both the memory and the level records. The forced resource stays
    // loaded in each case.
    for (const auto& c : cases) {
        WadLevelSlot* level = PlaceLevel("LevelA", kWadLevelWanted | kWadLevelInitialised);
        WadRsrcSlot* plain = PlaceRsrc("Plain", kWadRsrcWanted);
        WadRsrcSlot* forced = PlaceRsrc("Forced", kWadRsrcWanted | kWadRsrcForced);
        ASSERT_TRUE(level != nullptr && plain != nullptr && forced != nullptr) << c.what;
        // Remembered so that the check after the reset can tell a package left alone from one that
        // was freed and loaded again.
        wadContext* forcedContext = forced->context;
        // Taken with the three packages loaded. A reset that frees takes the level and the plain
        // resource, hence before - 2; the forced one remains.
        const int32_t before = ContextCount();
        WadStream_State().restartRequested = c.restartRequested;
        Flags().restartInProgress = c.restartInProgress;
        Flags().saveLoadInProgress = c.saveLoadInProgress;

        WadStream_Reset(c.hard);

        EXPECT_EQ(WadStream_LevelCount(), c.catalogueEmptied ? 0 : 1) << c.what;
        // The slots stay readable after the reset although their packages may be gone: freeing
        // shows as a null context in the same slot.
        EXPECT_EQ(level->context != nullptr, c.memoryKept) << c.what;
        EXPECT_EQ(plain->context != nullptr, c.memoryKept) << c.what;
        EXPECT_EQ(ContextCount(), c.memoryKept ? before : before - 2) << c.what;
        // The companion's kind of package is untouched, and still counted after a full reset.
        EXPECT_EQ(forced->context, forcedContext) << c.what;
        // Looked up again by name, because emptying the catalogue moves the forced record to the
        // front and a pointer taken earlier could then refer to another place in the table. The
        // slot has to follow the move, which the next check tests.
        const WadRsrcRecord* record = WadStream_FindRsrcByName("Forced");
        ASSERT_NE(record, nullptr) << c.what;
        EXPECT_EQ(WadStream_RsrcSlotRecord(forced), record) << c.what;
        EXPECT_NE(record->flags & kWadRsrcForced, 0u) << c.what;
        if (c.catalogueEmptied) EXPECT_EQ(WadStream_RsrcCount(), 1) << c.what;
        // Reached by the soft reset alone, as the three hard cases empty the catalogue.
        if (!c.catalogueEmptied) {
            const WadLevelRecord* levelRecord = WadStream_FindLevelByName("LevelA");
            ASSERT_NE(levelRecord, nullptr);
            // A package kept in place is still found from its record, so it is initialised there
            // again; the resource is reconnected without a read.
            EXPECT_EQ(WadStream_SlotOfRecord(levelRecord), c.memoryKept ? level : nullptr) << c.what;
            // Both flags go although the package stays in memory: the level has to be wanted again
            // and initialised again before it counts as running.
            EXPECT_EQ(levelRecord->flags & (kWadLevelWanted | kWadLevelInitialised), 0u) << c.what;
            const WadRsrcRecord* plainRecord = WadStream_FindRsrcByName("Plain");
            ASSERT_NE(plainRecord, nullptr);
            EXPECT_EQ(WadStream_RsrcSlotOfRecord(plainRecord), c.memoryKept ? plain : nullptr) << c.what;
            // The flag marks a resource whose package is still in memory and needs to be
            // reconnected, not read.
            EXPECT_EQ((plainRecord->flags & kWadRsrcReactivate) != 0, c.memoryKept) << c.what;
        }

        // Start again from nothing for the next case.
        WadStream_Release();
        {
            svrImmediateScope immediate;
            wads->DestroyAllContexts();
        }
        WadStream_Init();
        // A loaded language that differs from the text language makes the manager pick the
        // language task. Setting them equal keeps that task out of the next case.
        WadStream_State().languageLoaded = Language_GetText();
    }
}

// Follows one restart through its stages: the request alone only sets a flag, the next frame
// empties the wanted list and starts the task, and further frames unload. The last part wants the
// same level again, to show that the state left behind can be streamed into.
TEST_F(WadStreamRestartTest, TheRestartTaskUnloadsTheStreamedLevelAndStreamingStartsAgainFromEmpty) {
    const int32_t baseline = ContextCount();
    Want({"LevelA"});
    ASSERT_TRUE(RunUntilIdle());
    WadLevelRecord* record = WadStream_FindLevelByName("LevelA");
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->flags & kWadLevelInitialised, 0u);
    EXPECT_EQ(ContextCount(), baseline + 1);

    WadStream_RequestRestart();
    EXPECT_TRUE(WadStream_RestartRequested());
    Frame();
    // The record is still valid after this one frame, since the catalogue is emptied later, by the
    // task itself.
    EXPECT_EQ(record->flags & kWadLevelWanted, 0u) << "the wanted list is emptied";
    // The task is in the low 32 bits of the returned value, so the rest is masked off before
    // comparing.
    EXPECT_EQ(WadStream_GetTask() & 0xFFFFFFFFu, uint64_t(kWadTaskRestart));
    ASSERT_TRUE(RunUntilIdle());
    EXPECT_FALSE(WadStream_RestartRequested());
    EXPECT_EQ(WadStream_LevelCount(), 0);
    for (WadLevelSlot* slot = WadStream_FirstSlot(); slot != nullptr; slot = WadStream_NextSlot(slot))
        EXPECT_EQ(slot->context, nullptr);
    EXPECT_EQ(ContextCount(), baseline);

    Want({"LevelA"});
    ASSERT_TRUE(RunUntilIdle());
    // The restart emptied the catalogue, so the old pointer no longer stands for LevelA and the
    // new record is looked up.
    record = WadStream_FindLevelByName("LevelA");
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->flags & kWadLevelInitialised, 0u) << "streamed in again";
    EXPECT_EQ(ContextCount(), baseline + 1);
}

TEST_F(WadStreamRestartTest, EveryLevelAWantedListCanHoldIsWantedAgainAfterACheckpointRestart) {
    // The second pass wants one level more than a list holds. The restart must then bring back a
    // full list and leave out the extra level, so both passes expect the same count.
    for (const int32_t wanted : {kWadWantedListCapacity, kWadWantedListCapacity + 1}) {
        SCOPED_TRACE(wanted);
        for (int32_t i = 0; i < wanted; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "Level%03d", i);
            // Adding a level returns its id, and a full table would return -1; the check below
            // stops the test in that case.
            WadLevelRecord* record = WadStream_FindLevelById(WadStream_GetOrAddLevel(name, true));
            ASSERT_NE(record, nullptr);
            // The flag is set in the record directly, not through a wanted list, because a list
            // could not hold the extra level of the second pass.
            record->flags |= kWadLevelWanted;
        }
        GameFlowNeighbourHooks hooks{};
        hooks.checkpointAvailable = [] { return true; };
        GameFlowNeighbours_Install(&hooks);
        GameFlow_Reset();
        GameFlowState& flow = GameFlow_State();
        flow.newGameInitDone = flow.profileApplied = flow.levelStarted = 1;

        // The game flow has to remember the names of the wanted levels here: the restart empties
        // the catalogue, and GameFlow_Update below wants them again by name once the unload has
        // run.
        GameFlow_RestartFromCheckpoint();
        ASSERT_TRUE(WadStream_RestartRequested());
        ASSERT_TRUE(RunUntil([] { return !WadStream_RestartRequested(); })) << "the restart unload ran";
        GameFlow_Update();
        int32_t rewanted = 0;
        for (WadLevelRecord* r = WadStream_FirstLevel(); r != nullptr; r = WadStream_NextLevel(r))
            rewanted += (r->flags & kWadLevelWanted) != 0 ? 1 : 0;
        EXPECT_EQ(rewanted, kWadWantedListCapacity) << "one more than a list takes is passed over";
        // Numbering starts at 000, so this is the sixty-fourth name. It shows that the end of the
        // list comes back as well as its beginning.
        ASSERT_NE(WadStream_FindLevelByName("Level063"), nullptr);
        EXPECT_NE(WadStream_FindLevelByName("Level063")->flags & kWadLevelWanted, 0u);

        GameFlowNeighbours_Install(nullptr);
        GameFlow_Reset();
        // Emptied and started again, so that the second pass counts its own levels and not those
        // left by the first.
        WadStream_Release();
        WadStream_Init();
    }
}

TEST_F(WadStreamRestartTest, AHardResetTakesALevelsPickupPackagesWithIt) {
    WadLevelSlot* level = PlaceLevel("LevelA", kWadLevelWanted | kWadLevelInitialised);
    ASSERT_NE(level, nullptr);
    wadContext* pickup = LoadSync("LevelB");
    // not used
    ASSERT_NE(pickup, nullptr);
    ExternalFileLoader_ForgetContext(pickup);
    // The test builds by hand what a loaded pickup looks like: the package is a dependency of the
    // level and is also entered in the level's pickup table under id 7. Both links have to be
    // undone by the reset.
    level->context->AddDependency(pickup);
    level->pickups[0].pickupId = 7;
    level->pickups[0].variant = 0;
    level->pickups[0].context = pickup;
    const int32_t before = ContextCount();
    WadStream_Reset(true);
    EXPECT_EQ(level->context, nullptr);
    EXPECT_EQ(level->pickups[0].context, nullptr);
    // The lookup by id must not find the entry any more, as it would return a package that has
    // been freed.
    EXPECT_EQ(WadStream_FindPickupPackage(7), nullptr);
    EXPECT_EQ(ContextCount(), before - 2) << "the pickup package went with its level";
}

TEST_F(WadStreamRestartTest, LoadingASaveResetsSoftlyAndCancelsALevelsInitialisation) {
    WadLevelSlot* slot = PlaceLevel("LevelA", kWadLevelWanted);
    ASSERT_NE(slot, nullptr);
    WadStreamState& s = WadStream_State();
    // The state is set as if the initialisation of the level were under way. Loading a save must
    // drop it, or the manager would go on initialising a package that has just been unloaded.
    s.task = kWadTaskInitLevel;
    s.initLevel = WadStream_FindLevelByName("LevelA");
    WadStream_LoadGame("slot1");
    EXPECT_EQ(SaveGame_LoadPhase(), 1);
    EXPECT_STREQ(SaveGame_CheckpointName(), "slot1");
    // Only the request is tested here, so the load phase is put back to 0 and no later test finds
    // a load pending.
    SaveGame_SetLoadPhase(0);
    EXPECT_EQ(s.task, kWadTaskIdle);
    EXPECT_EQ(s.initLevel, nullptr);
    EXPECT_EQ(WadStream_LevelCount(), 1) << "the catalogue stays";
    EXPECT_NE(slot->context, nullptr) << "unloaded in place";
}

} // namespace
