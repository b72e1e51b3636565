// The streaming manager over real packages: the task chooser, a level streamed in and evicted,
// loads aborted at each window where they may be, a read that fails, making room, the unload
// pass and the loading fiber.
#include "app/streaming/tests/stream_test_support.h"
#include "app/streaming/wad_stream_tables.h"

#include "core/memory/heap_stack.h"
#include "core/memory/mem_config.h"
#include "framework/schema/schema_types.h"
#include "resources/external_file_loader.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using streamtest::StreamTest;

// Runs the manager over small packages written to disk. LevelB names R_Shared as a resource it
// needs, LevelA needs nothing, so the two show a load with and without a dependency. Tests that
// walk through several cases call ResetCatalogue between them, since records, ids and flags would
// otherwise stay.
class WadStreamTest : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        for (const char* name : {"LevelA", "LevelB", "R_Shared", "R_UI", "R_Forced"}) WritePackage(name);
        WriteSignature("LevelB", R"({"required_resources": ["R_Shared"]})");
    }

    // Writes the dependency JSON beside the level's package, under the same name with "-signature"
    // added.
    void WriteSignature(const std::string& level, const std::string& json) {
        filetest::WriteBytes(RootPath("exec/wad/PC_LE/" + level + ".wad-signature"), json);
    }

    /// A fresh catalogue: every package gone, the manager started again.
    void ResetCatalogue() {
        // The manager is released before the contexts are destroyed, so that it holds no slot with
        // a destroyed package. The inner scope ends before the new start.
        WadStream_Release();
        {
            svrImmediateScope immediate;
            wads->DestroyAllContexts();
        }
        WadStream_Init();
        // Without this a test could see a language task first, as the chooser compares the loaded
        // language with the text language.
        WadStream_State().languageLoaded = Language_GetText();
    }

    /// Frames until idle, noting each task that starts.
    static std::vector<int> StreamUntilIdle() {
        std::vector<int> started;
        int idleFrames = 0;
        int last = kWadTaskIdle;
        EXPECT_TRUE(RunUntil([&] {
            const int task = static_cast<int>(WadStream_GetTask() & 0xFFFFFFFFu);
            if (task != last && task != kWadTaskIdle) started.push_back(task);
            last = task;
            // Two idle looks in a row are asked for, because the manager may be idle for one frame
            // between two tasks. Any task sets the count back to zero.
            idleFrames = task == kWadTaskIdle ? idleFrames + 1 : 0;
            return idleFrames >= 2;
        }));
        return started;
    }
};

// Each row sets up a state on a fresh catalogue and calls the chooser directly. No frame runs in
// between, so the answer depends on the state alone and the chosen task is not carried out.
TEST_F(WadStreamTest, TheChooserTakesTheFirstRuleThatHolds) {
    struct Row {
        const char* state;
        // Takes the fixture as an argument, so that the rows can reach its helpers, such as
        // PlaceLevel.
        std::function<void(WadStreamTest*)> setUp;
        eWadTask task;
        const char* current; // the level or resource record chosen, or ""
    };
    const std::vector<Row> rows = {
        {"nothing wanted", [](WadStreamTest*) {}, kWadTaskIdle, ""},
        {"another language", [](WadStreamTest*) { WadStream_State().languageLoaded = -1; }, kWadTaskLanguage,
         ""},
        {"a wanted resident whose package exists",
         [](WadStreamTest*) {
             // The list holds the name without its prefix; the package written for it is R_UI.
             const char* ui[] = {"UI"};
             WadStream_SetResidentList(1, ui);
         },
         kWadTaskResident, ""},
        {"a wanted resident whose package is missing",
         [](WadStreamTest*) {
             // No package is written for this name. The chooser has to pass over it, or the
             // manager would try the same resident again on each frame.
             const char* gone[] = {"Gone"};
             WadStream_SetResidentList(1, gone);
         },
         kWadTaskIdle, ""},
        {"a wanted level", [](WadStreamTest*) { Want({"LevelA"}); }, kWadTaskLoadLevel, "LevelA"},
        {"a wanted level that needs a resource first", [](WadStreamTest*) { Want({"LevelB"}); },
         kWadTaskLoadRsrc, "Shared"},
        {"a wanted level whose package is missing", [](WadStreamTest*) { Want({"Missing"}); }, kWadTaskIdle,
         ""},
        {"the first of two wanted levels",
         [](WadStreamTest*) {
             // LevelB stands first in the list, so its resource comes before LevelA, although
             // LevelA could be loaded at once.
             Want({"LevelB", "LevelA"});
         },
         kWadTaskLoadRsrc, "Shared"},
        {"equal priorities: the first in the table",
         [](WadStreamTest*) {
             Want({"LevelA", "LevelB"});
             // Clearing the priority bits makes the two levels equal, so that only their order in
             // the table is left to decide.
             for (WadLevelRecord* r = WadStream_FirstLevel(); r != nullptr; r = WadStream_NextLevel(r))
                 r->flags &= ~kWadLevelPriorityMask;
         },
         kWadTaskLoadLevel, "LevelA"},
        {"a forced resource nothing needs",
         [](WadStreamTest*) {
             WadStreamState& s = WadStream_State();
             // The record is appended by hand, with no level that registers a need for it. Slot -1
             // means not loaded, and the forced flag alone has to be enough to get it loaded.
             WadRsrcRecord& record = s.rsrcs[s.rsrcCount++];
             std::snprintf(record.name, sizeof record.name, "Forced");
             record.slot = -1;
             record.flags = kWadRsrcForced | kWadRsrcWanted;
         },
         kWadTaskLoadRsrc, "Forced"},
        {"a loaded level asked to unload",
         [](WadStreamTest* t) { t->PlaceLevel("LevelA", kWadLevelUnloadRequested); }, kWadTaskUnloadLevel,
         "LevelA"},
        {"a parked level wanted again",
         [](WadStreamTest* t) {
             // The package is already in memory, yet a parked level goes through the load task and
             // not straight to initialisation, unlike the row after the next comment below, where
             // no parked flag is set.
             t->PlaceLevel("LevelA", kWadLevelParked);
             Want({"LevelA"});
         },
         kWadTaskLoadLevel, "LevelA"},
        {"a loaded level waiting to be initialised",
         [](WadStreamTest* t) {
             t->PlaceLevel("LevelA", 0);
             Want({"LevelA"});
         },
         kWadTaskInitLevel, "LevelA"},
        {"a restart", [](WadStreamTest*) { WadStream_State().restartRequested = true; }, kWadTaskRestart, ""},
        {"the drop request with nothing loaded: cleared",
         [](WadStreamTest*) { WadStream_State().dropPickupsAndPlayer = true; }, kWadTaskIdle, ""},
    };
    for (const Row& row : rows) {
        ResetCatalogue();
        row.setUp(this);
        const eWadTask task = WadStream_ChooseTask();
        EXPECT_EQ(task, row.task) << row.state;
        const WadStreamState& s = WadStream_State();
        // Takes whichever record the chooser set, the resource first. A level that waits for a
        // resource is thus reported by the name of the resource, as in the rows that expect
        // "Shared".
        std::string current = s.currentRsrc != nullptr    ? s.currentRsrc->name
                              : s.currentLevel != nullptr ? s.currentLevel->name
                              : s.initLevel != nullptr    ? s.initLevel->name
                                                          : "";
        // The language, resident and restart tasks are left out, as the record fields say nothing
        // about them.
        if (task == kWadTaskInitLevel || task == kWadTaskLoadLevel || task == kWadTaskLoadRsrc ||
            task == kWadTaskUnloadLevel || task == kWadTaskIdle)
            EXPECT_EQ(current, row.current) << row.state;
        if (std::strcmp(row.state, "the drop request with nothing loaded: cleared") == 0)
            EXPECT_FALSE(s.dropPickupsAndPlayer);
        // The chooser named a level to initialise but no task ran. The pointer is cleared so that
        // the reset for the next row does not find an initialisation half done.
        WadStream_State().initLevel = nullptr;
    }
}

TEST_F(WadStreamTest, ALevelStreamsInAfterItsResourceAndGoesWhenRoomIsMade) {
    restest::LogCapture log;
    // Counts are compared with this starting value, because the manager may have packages of its
    // own loaded.
    const int32_t before = ContextCount();
    Want({"LevelB"});
    EXPECT_EQ(WadStream_FindLoadedLevelContext("LevelB"), nullptr) << "wanted, not yet loaded";
    // The wait for animation follows each of the two loads, and the level is initialised only at
    // the end, when its resource is already there.
    EXPECT_EQ(StreamUntilIdle(), (std::vector<int>{kWadTaskLoadRsrc, kWadTaskWaitAnimation, kWadTaskLoadLevel,
                                                   kWadTaskWaitAnimation, kWadTaskInitLevel}));
    WadLevelRecord* level = WadStream_FindLevelByName("LevelB");
    ASSERT_NE(level, nullptr);
    EXPECT_NE(level->flags & kWadLevelInitialised, 0u);
    WadLevelSlot* slot = WadStream_SlotOfRecord(level);
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->context->IsActive());
    EXPECT_EQ(slot->context->wadId, level->id);
    // Names are matched without regard to case.
    EXPECT_EQ(WadStream_FindLoadedLevelContext("levelb"), slot->context);
    EXPECT_EQ(WadStream_FindLoadedLevelContext("LevelZ"), nullptr);
    EXPECT_EQ(level->id, kWadIdFirstLevel);
    const WadRsrcSlot* shared = WadStream_RsrcSlotOfRecord(WadStream_FindRsrcByName("Shared"));
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->context->IsActive());
    EXPECT_EQ(ContextCount(), before + 2);
    const std::string all = log.All();
    EXPECT_LT(all.find("Loaded 'R_Shared'"), all.find("Loaded 'LevelB'"));
    EXPECT_LT(all.find("Loaded 'LevelB'"), all.find("Connecting 'LevelB'"));
    // A token of 0 means that no load holds the level memory any more.
    EXPECT_EQ(*WadStream_MemoryToken(), 0);

    // No longer wanted: disconnected at once, kept in memory until another package needs room.
    Want({});
    EXPECT_FALSE(slot->context->IsActive());
    EXPECT_EQ(WadStream_FindLoadedLevelContext("LevelB"), nullptr) << "kept in memory, disconnected";
    EXPECT_FALSE(shared->context->IsActive());
    // The count is unchanged: both packages are inactive but still loaded, so that wanting them
    // again could do without a read.
    EXPECT_EQ(ContextCount(), before + 2);
    Want({"LevelA"});
    EXPECT_EQ(StreamUntilIdle(),
              (std::vector<int>{kWadTaskLoadLevel, kWadTaskWaitAnimation, kWadTaskInitLevel}));
    // LevelA has no row in a size table, so its heap is given as 0 and nothing is said to be
    // needed. The unwanted packages go all the same: two of 2097152 bytes each make 4194304.
    EXPECT_TRUE(log.Contains("Freeing 4194304 bytes (0 needed), 1 level, 1 rsrc wads for 'LevelA' (0 heap)"));
    EXPECT_EQ(level->slot, -1);
    EXPECT_EQ(WadStream_FindRsrcByName("Shared")->slot, -1);
    // LevelB and its resource went and LevelA came, so one package is left over the starting
    // count.
    EXPECT_EQ(ContextCount(), before + 1);
    EXPECT_TRUE(WadStream_SlotOfRecord(WadStream_FindLevelByName("LevelA"))->context->IsActive());
}

// Atomic because the filter waits for the test to clear the flag, so the two must run on different
// threads.
std::atomic<bool> g_holdReads{false};
std::atomic<bool> g_failReads{false};

// The first read of a file, below kLoaderReadSize, always passes, so the loader can make the
// package current before later reads are held or failed. Returning false makes the read fail.
bool SlowReads(uint64_t offset, uint32_t) {
    while (g_holdReads.load() && offset >= kLoaderReadSize)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !(g_failReads.load() && offset >= kLoaderReadSize);
}

TEST_F(WadStreamTest, ALoadIsAbortedInEachWindowWhereItMayBe) {
    // Bigger than one read: the reads after the first can be held while the package is current.
    WritePackage("Slow", 2u << 20, {}, 1u << 20);
    ExternalFileLoader_SetReadFilter(&SlowReads);
    struct Row {
        const char* window;
        int framesBefore;        // frames of the task before it stops being wanted
        bool holdUntilPublished; // wait until the loader has made the package current
        int abortedAtStep;       // the step whose check aborts
    };
    // The first two cases stop after a fixed number of frames, one and two, and are caught by the
    // checks of steps 1 and 3. The third cannot count frames, since reading runs at its own speed,
    // so it waits until the loader has published the package.
    for (const Row& row : {Row{"before making room", 1, false, 1}, Row{"after making room", 2, false, 3},
                           Row{"while the package is read", 0, true, 5}}) {
        ResetCatalogue();
        restest::LogCapture log;
        const int32_t before = ContextCount();
        g_holdReads = row.holdUntilPublished;
        Want({"Slow"});
        for (int i = 0; i < row.framesBefore; ++i) Frame();
        if (row.holdUntilPublished)
            ASSERT_TRUE(RunUntil([] { return ExternalFileLoader_GetPublishedContext() != nullptr; }))
                << row.window;
        Want({});
        // The step is written down at each look while the manager is busy, so what remains at the
        // end is the last step before it went idle, the one where the load was given up.
        int abortedAt = -1;
        ASSERT_TRUE(RunUntil([&] {
            if (WadStream_IsIdle()) return true;
            abortedAt = WadStream_State().step;
            return false;
        })) << row.window;
        // The reads were held until here, so the manager reached idle without waiting for them.
        // They are let go now, and the loop ends only when none is in flight, so that no late read
        // falls into the next case.
        g_holdReads = false;
        // Ending a load during reading may take further steps after the fifth, so anything from 5
        // up counts as 5.
        EXPECT_EQ(abortedAt >= 5 ? 5 : abortedAt, row.abortedAtStep) << row.window;
        const WadLevelRecord* record = WadStream_FindLevelByName("Slow");
        EXPECT_TRUE(log.Contains("Aborting load of 'Slow'")) << row.window;
        // The finished abort leaves its mark on the record, while the pending flag must be gone.
        // The level then holds no slot, no package and no token, so nothing stays taken by a load
        // that never finished.
        EXPECT_NE(record->flags & kWadLevelLoadAborted, 0u) << row.window;
        EXPECT_EQ(record->flags & kWadLevelAbortPending, 0u) << row.window;
        EXPECT_EQ(record->slot, -1) << row.window;
        EXPECT_EQ(ContextCount(), before) << row.window;
        EXPECT_EQ(*WadStream_MemoryToken(), 0) << row.window;
        EXPECT_TRUE(ExternalFileLoader_IsIdle()) << row.window;
        while (ExternalFileLoader_ReadsInFlight() > 0) std::this_thread::yield();
    }
}

TEST_F(WadStreamTest, AReadThatFailsEndsTheLoadWithTheCatalogueConsistent) {
    WritePackage("Broken", 2u << 20, {}, 1u << 20);
    ExternalFileLoader_SetReadFilter(&SlowReads);
    // The first read still succeeds, so the failure comes after the load has begun and there is
    // something to clean up.
    g_failReads = true;
    restest::LogCapture log;
    const int32_t before = ContextCount();
    Want({"Broken"});
    ASSERT_TRUE(RunUntilIdle());
    g_failReads = false;
    const WadLevelRecord* record = WadStream_FindLevelByName("Broken");
    EXPECT_TRUE(log.Contains("the load of 'Broken' made no package")) << log.All();
    // This flag keeps the chooser from picking the level again. Wanting the level anew makes it
    // eligible, which the last lines check.
    EXPECT_NE(record->flags & kWadLevelLoadFailed, 0u);
    EXPECT_EQ(record->slot, -1);
    EXPECT_EQ(WadStream_FirstSlot(), nullptr);
    EXPECT_EQ(ContextCount(), before);
    EXPECT_EQ(*WadStream_MemoryToken(), 0);
    EXPECT_EQ(WadStream_ChooseTask(), kWadTaskIdle); // not tried again every frame
    Want({"Broken"});                                // until it is wanted anew
    EXPECT_EQ(WadStream_ChooseTask(), kWadTaskLoadLevel);
    // The chooser set the level but no load was run, so the pointer is cleared before the fixture
    // shuts down.
    WadStream_State().currentLevel = nullptr;
}

/// A size table over test memory: rows of (name, heap size).
struct TestSizeTable {
    dc::tWadSizeTable table{};
    uint64_t names[4]{};
    int32_t heaps[4]{};

    // Takes at most four rows, the size of the arrays. The names are hashed with the same "WAD_"
    // start value as the manager's lookups need.
    void Install(std::initializer_list<std::pair<const char*, int32_t>> rows) {
        uint32_t n = 0;
        for (const auto& [name, heap] : rows) {
            names[n] = StringHash64NoCase(name, StringHash64NoCase("WAD_"));
            heaps[n++] = heap;
        }
        table.WadNameList.Set(names, n);
        table.HeapSizeList.Set(heaps, n);
        // The manager keeps a pointer to this object, so the object must outlive its use, or the
        // pointer must be cleared first, as the test below does at the end of each round.
        WadStream_State().sizeTable = &table;
        WadStream_State().sizeView = {reinterpret_cast<const uint8_t*>(this),
                                      reinterpret_cast<const uint8_t*>(this + 1)};
    }
};

TEST_F(WadStreamTest, MakingRoomEvictsUnwantedPackagesInKeyOrderAndStepsTheirUnloads) {
    WritePackage("Level0");
    WritePackage("Level1");
    WritePackage("R_Used");
    struct Row {
        const char* name;   // null: evict everything unwanted
        int32_t heap;       // the size table's row for the name
        uint64_t roomBytes; // the free level memory, 0: as it is
        std::vector<std::string> evicted;
        const char* message;
    };
    // Three packages of 2097152 bytes are loaded. With no name they all go, 6291456 bytes. "Next"
    // has room enough, so nothing is needed: the two unwanted levels go and the resource stays.
    // "Big" wants 6 MiB with 2 MiB free, so 4 MiB are needed, and the resource goes as well, after
    // the levels.
    const std::vector<Row> rows = {
        {nullptr,
         0,
         0,
         {"Level0", "Level1", "Used"},
         "Freeing 6291456 bytes (0 needed), 2 level, 1 rsrc wads for 'Quit' (0 heap)"},
        {"Next",
         2 << 20,
         0,
         {"Level0", "Level1"},
         "Freeing 4194304 bytes (0 needed), 2 level, 0 rsrc wads for 'Next' (2097152 heap)"},
        {"Big",
         6 << 20,
         2 << 20,
         {"Level0", "Level1", "Used"},
         "Freeing 6291456 bytes (4194304 needed), 2 level, 1 rsrc wads for 'Big' (6291456 heap)"},
    };
    for (const Row& row : rows) {
        ResetCatalogue();
        const int32_t before = ContextCount();
        // The resource's record comes first, yet the level that uses it goes first.
        WadRsrcSlot* used = PlaceRsrc("Used", 0);
        WadLevelSlot* level0 = PlaceLevel("Level0", 0);
        WadLevelSlot* level1 = PlaceLevel("Level1", 0);
        ASSERT_TRUE(used != nullptr && level0 != nullptr && level1 != nullptr);
        level1->context->AddDependency(used->context);
        // The packages are connected first, so that evicting them has something to disconnect; the
        // log lines of that are what the order is read from.
        for (wadContext* context : {level0->context, level1->context, used->context})
            WadStream_Connect(context, false);
        TestSizeTable sizes;
        sizes.Install({{row.name != nullptr ? row.name : "x", row.heap}});
        int32_t takenPages = 0;
        if (row.roomBytes != 0) {
            // Pages are counted as taken without being allocated, just enough to leave roomBytes
            // free. The count is taken back right after the call, so it cannot disturb the unloads
            // or the next row.
            takenPages = static_cast<int32_t>((wadServer_LevelMemoryRoom() - row.roomBytes) / kMemPageSize);
            Mem_CountPages(uint64_t(takenPages) * kMemPageSize, 1);
        }
        restest::LogCapture log;
        EXPECT_TRUE(WadStream_MakeRoom(row.name, true));
        if (takenPages != 0) Mem_CountPages(uint64_t(takenPages) * kMemPageSize, -1);
        EXPECT_TRUE(log.Contains(row.message)) << log.All();
        std::vector<std::string> evicted;
        const std::string all = log.All();
        for (size_t at = all.find("Disconnecting '"); at != std::string::npos;
             at = all.find("Disconnecting '", at + 1)) {
            // 15 is the length of the text searched for, up to and including the opening quote, so
            // the name starts there and runs to the next quote.
            const size_t start = at + 15;
            evicted.push_back(all.substr(start, all.find('\'', start) - start));
        }
        std::vector<std::string> expected;
        // The log uses package names, so the resource appears with its prefix.
        for (const std::string& name : row.evicted) expected.push_back(name == "Used" ? "R_Used" : name);
        EXPECT_EQ(evicted, expected);

        // One package per call; the call that finds nothing pending answers true.
        const int packages = static_cast<int>(row.evicted.size());
        for (int call = 0; call < packages; ++call) EXPECT_FALSE(WadStream_StepUnloads()) << call;
        EXPECT_TRUE(WadStream_StepUnloads());
        // Making room only disconnects the packages and marks them; their contexts go in the
        // steps, one in each. After as many steps as evicted packages, the count of three placed
        // packages is down by that number.
        EXPECT_EQ(ContextCount(), before + 3 - packages);
        WadStream_State().sizeTable = nullptr;
    }
}

TEST_F(WadStreamTest, TheFiberYieldsWithTheFramesStacksRestoredAndGetsItsOwnBack) {
    WritePackage("Built");
    WadLevelSlot* slot = PlaceLevel("Built", kWadLevelWanted);
    ASSERT_NE(slot, nullptr);
    wadContext* level = slot->context;
    ASSERT_GT(level->wadId, 0);
    // The body is a lambda without captures, so it gets the level and reports back through these
    // statics. They are set again before the run, because statics keep their values.
    static wadContext* s_level;
    static int s_resumes;
    static bool s_ownStacksBack;
    s_level = level;
    s_resumes = 0;
    s_ownStacksBack = true;
    const auto body = [](void*) {
        // Pushed inside the fiber, so that its package and heap stacks differ from those of the
        // frame. Without this a yield that failed to swap them would go unnoticed.
        WadStream_PushPackage(s_level);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(WadStream_FiberYield(true));
            ++s_resumes;
            // Looks directly after each resume: the fiber must find the level as current package
            // and its heap as current heap, although the frame ran with its own in between.
            s_ownStacksBack &=
                wadServer_Get()->CurrentWad() == s_level && Mem_GetCurrentHeap() == WadStream_HeapOf(s_level);
        }
        WadStream_PopPackage();
    };
    const int32_t wadDepth = wads->StackDepth();
    wadContext* current = wads->CurrentWad();
    const int heapDepth = Mem_GetHeapStackDepth();
    HeapZone* heap = Mem_GetCurrentHeap();
    int frames = 0;
    // Answers false as long as the body has not been seen to finish. After each such return the
    // frame's depth and top of both stacks must be as before, even though the fiber still has its
    // package pushed.
    while (!WadStream_RunOnFiber(body, nullptr, "Test")) {
        ++frames;
        EXPECT_EQ(wads->StackDepth(), wadDepth) << frames;
        EXPECT_EQ(wads->CurrentWad(), current) << frames;
        EXPECT_EQ(Mem_GetHeapStackDepth(), heapDepth) << frames;
        EXPECT_EQ(Mem_GetCurrentHeap(), heap) << frames;
        EXPECT_TRUE(WadStream_IsFiberActive());
        // Stops the test if the body never finishes, in place of looping for ever.
        ASSERT_LT(frames, 10);
    }
    EXPECT_EQ(frames, 4); // three yields, then the body's end
    EXPECT_EQ(s_resumes, 3);
    EXPECT_TRUE(s_ownStacksBack);
    EXPECT_FALSE(WadStream_IsFiberActive());

    // Outside the fiber a yield only answers.
    EXPECT_TRUE(WadStream_FiberYield(true));
}

TEST_F(WadStreamTest, ResourcesResolveInIndexOrderAndACycleIsRefused) {
    for (const char* name : {"R_One", "R_Two", "R_Three"}) WritePackage(name);
    WadLevelSlot* slot = PlaceLevel("LevelA", kWadLevelWanted);
    WadLevelRecord* level = WadStream_SlotRecord(slot);
    // The order of these calls gives the resources their indexes: One is 0, Two is 1, Three is 2.
    for (const char* need : {"One", "Two", "Three", "Two"}) WadStream_RegisterRsrcNeed(level, need);
    EXPECT_EQ(WadStream_RsrcCount(), 3); // the second "Two" changes nothing
    PlaceRsrc("One", 0);
    PlaceRsrc("Three", 0);
    // Three is loaded but not linked, because resolving stops at the first resource that is
    // missing, here index 1. The answer false tells the caller that the level is not ready.
    EXPECT_FALSE(WadStream_ResolveRsrcs(level));
    EXPECT_EQ(slot->context->DependencyCount(), 1); // only what comes before the missing "Two"
    EXPECT_TRUE(
        slot->context->HasDependency(WadStream_RsrcSlotOfRecord(WadStream_FindRsrcByName("One"))->context));

    // "Two" depends on the level: making it a dependency of the level would close a cycle.
    WadRsrcSlot* two = PlaceRsrc("Two", 0);
    two->context->AddDependency(slot->context);
    restest::LogCapture log;
    // The refused resource is logged and passed over, and the answer is still true, so the level
    // can go on without it. One and Three are its two dependencies.
    EXPECT_TRUE(WadStream_ResolveRsrcs(level));
    EXPECT_TRUE(log.Contains("'R_Two' depends on the level 'LevelA'")) << log.All();
    EXPECT_FALSE(slot->context->HasDependency(two->context));
    EXPECT_EQ(slot->context->DependencyCount(), 2);
    // Being resolved marks a resource as wanted, including the one that was refused as a
    // dependency.
    for (int32_t i = 0; i < 3; ++i) EXPECT_NE(WadStream_State().rsrcs[i].flags & kWadRsrcWanted, 0u);
}

} // namespace

namespace {
// A global table with a mood list of three moods (a breadth-first tree: 20, then 10 and 30) and
// a fourth slot whose record lies outside the table's data.
struct alignas(16) MoodTableBlock {
    dc::tGlobal global;
    uint8_t slots[4 * 16];
    dc::tMoodType moods[3];
};
} // namespace

TEST(WadStreamTables, TheGlobalMoodListFindsItsMoodsInsideTheTablesDataOnly) {
    static MoodTableBlock block{};
    static dc::tMoodType outside{};
    const uint64_t keys[4] = {20, 10, 30, 40};
    const dc::tMoodType* records[4] = {&block.moods[0], &block.moods[1], &block.moods[2], &outside};
    for (int i = 0; i < 4; ++i) {
        // Copied byte by byte into place because the slots are a plain byte array.
        std::memcpy(block.slots + i * 16, &records[i], sizeof records[i]);
        std::memcpy(block.slots + i * 16 + 8, &keys[i], sizeof keys[i]);
    }
    // The moods get the indexes 1, 2, 3 and the flags 1, 2, 4. Key 20 refers to moods[0] and so
    // gives index 1; key 30 refers to moods[2] and gives flag 4.
    for (int i = 0; i < 3; ++i) block.moods[i].MoodIndex = i + 1, block.moods[i].MoodFlag = 1 << i;
    block.global.MoodLookupMap.Set(block.slots, 4);
    const auto* begin = reinterpret_cast<const uint8_t*>(&block);
    const WadDataView view{begin, begin + sizeof block};
    ASSERT_EQ(WadTables_FindMood(&block.global, view, 10), &block.moods[1]);
    EXPECT_EQ(WadTables_FindMood(&block.global, view, 20)->MoodIndex, 1);
    EXPECT_EQ(WadTables_FindMood(&block.global, view, 30)->MoodFlag, 4);
    // The search goes right from 20 and left from 30, to slot 5, which is past the four slots: the
    // end of the tree, not an error.
    EXPECT_EQ(WadTables_FindMood(&block.global, view, 25), nullptr) << "no such mood";
    EXPECT_EQ(WadTables_FindMood(&block.global, view, 40), nullptr) << "its record lies outside the data";
    // Ends 16 bytes after the global table, so that only the first slot fits. Key 20 is in that
    // slot and is still not found, because the map is refused as a whole when part of it lies
    // outside.
    const WadDataView shortView{begin, begin + sizeof block.global + 16};
    EXPECT_EQ(WadTables_FindMood(&block.global, shortView, 20), nullptr) << "slots past the data";
    // A missing table is answered like a missing mood, so a caller needs no check of its own
    // before the global table is loaded.
    EXPECT_EQ(WadTables_FindMood(nullptr, view, 20), nullptr);
}
