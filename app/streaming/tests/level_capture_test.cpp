// Level state capture: which levels are captured, the full and soft blocks with their counts,
// stamps, change marks and statistics, the refused blocks, and the pending blocks applied back
// to a rebuilt level, also through streaming's unload and initialisation.
#include "app/streaming/level_capture.h"
#include "app/streaming/tests/stream_test_support.h"

#include "resources/wad_context.h"
#include "save/level_stream.h"
#include "save/save_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using streamtest::StreamTest;

/// The spawn records fill the stream to its last bit.
constexpr uint32_t kFillStream = ~0u;

// What the hooks below answer with and what they were called with. A test sets the answers before
// a capture and reads the calls back afterwards.
struct CaptureCalls {
    std::vector<std::string> order;
    std::string lua = "lua-state";
    std::string softLua = "sft";
    uint32_t spawnWords = 0; // words the spawn records write
    bool spawnsFail = false;
    std::vector<int32_t> spawnReads;
    struct Timers {
        uint64_t key;
        float last;
        float previous;
        uint16_t count;
    };
    std::vector<Timers> timers;
};

// The hooks capture nothing, so their shared state sits in a function-local static. SetUp assigns
// a fresh value, since it would otherwise carry over from one test to the next.
CaptureCalls& Calls() {
    static CaptureCalls calls;
    return calls;
}

// The entries are matched to the hook table by position, so their order here has to follow the
// order of its fields.
const LevelCaptureHooks kHooks = {
    [](LevelSaveSlot*) { Calls().order.push_back("objects"); },
    [](LevelSaveSlot*) { Calls().order.push_back("entities"); },
    [](LevelSaveSlot*) { Calls().order.push_back("controllers"); },
    [](svrContextBase*, uint8_t* buffer, uint32_t limit, uint32_t* length, bool soft) {
        Calls().order.push_back(soft ? "soft pickle" : "pickle");
        const std::string& bytes = soft ? Calls().softLua : Calls().lua;
        // The buffer's limit is checked but the copy is not cut to it; the test strings are a few
        // bytes long.
        EXPECT_EQ(limit, kLevelLuaStateCapacity);
        std::memcpy(buffer, bytes.data(), bytes.size());
        *length = static_cast<uint32_t>(bytes.size());
        return true;
    },
    [](int32_t, SaveBitWriter& out) {
        // Writes single bits until the stream refuses one, then still reports success. The block
        // is thus refused for its size and not because the hook failed.
        if (Calls().spawnWords == kFillStream) {
            while (out.WriteBits(1, 1)) {
            }
            return true;
        }
        for (uint32_t i = 0; i < Calls().spawnWords; ++i)
            if (!out.WriteBits(0xA5A5A5A5u, 32)) return false;
        // The failure is reported after the words were written, so a failing hook can leave data
        // in the stream that the block must not keep.
        return !Calls().spawnsFail;
    },
    [](int32_t levelId, SaveBitReader&) {
        Calls().spawnReads.push_back(levelId);
        return true;
    },
    [](const char** first, const char** second) {
        *first = "12.34";
        *second = "56.78";
    },
    [] { return 100.0f; },
    [](svrContextBase*, uint64_t key, float last, float previous, uint16_t count) {
        Calls().timers.push_back({key, last, previous, count});
        return true;
    },
};

class LevelCaptureTest : public StreamTest {
protected:
    // The stream and the save slots are set up before the hooks go in, and the recorded calls are
    // reset first so that each test starts with an empty order.
    void SetUp() override {
        StreamTest::SetUp();
        SaveData_ResetStream();
        ASSERT_NE(SaveData_Init(), nullptr);
        ASSERT_TRUE(LevelSaveSlots_Init(Mem_GetRootHeap()));
        Calls() = CaptureCalls{};
        LevelCapture_InstallHooks(&kHooks);
    }
    // The save slots are freed and the hooks removed while the base fixture's state still stands;
    // the base TearDown comes last.
    void TearDown() override {
        for (uint32_t i = 0; i < kLevelSaveSlotCount; ++i) LevelSaveSlot_Free(i);
        LevelCapture_InstallHooks(nullptr);
        SaveData_ResetStream();
        StreamTest::TearDown();
    }

    /// A built level in its slot, its save slot named after it.
    int32_t Place(const std::string& name, uint32_t flags = kWadLevelInitialised) {
        // The level slot and the save slot share one index, taken from the slot's position in the
        // streaming state's array. The null check is an EXPECT because gtest's ASSERT macros
        // cannot be used in a function that returns a value.
        WritePackage(name);
        WadLevelSlot* slot = PlaceLevel(name, flags);
        EXPECT_NE(slot, nullptr);
        const int32_t index = int32_t(slot - WadStream_State().levelSlots);
        LevelSaveSlot_Place(uint32_t(index), slot->context, slot->record, Record(index).id);
        return index;
    }

    // Goes from slot to record through the slot's stored record index, so the slot must hold a
    // level.
    static WadLevelRecord& Record(int32_t slotIndex) {
        return WadStream_State().levels[WadStream_State().levelSlots[slotIndex].record];
    }
    static LevelSaveSlot& Save(int32_t slotIndex) { return *LevelSaveSlot_Get(uint32_t(slotIndex)); }

    /// The block's 16-bit count as its span holds it.
    static uint32_t BlockCount(const SaveSpan& span) {
        // An absent block gives ~0u, which keeps it apart from an empty block, whose span is two
        // bytes long and whose count is 0.
        if (span.start == nullptr || span.count < 2) return ~0u;
        uint16_t count = 0;
        std::memcpy(&count, span.start, 2);
        // The count leaves out its own two bytes: a count of 5 stands in a span of 7 bytes.
        EXPECT_EQ(span.count, count + 2u);
        EXPECT_EQ(span.cursor, span.start) << "rewound";
        return count;
    }
};

TEST_F(LevelCaptureTest, OnlyBuiltLevelsNotYetUnloadedAreCaptured) {
    struct Case {
        uint32_t flags;
        bool captured;
    };
    static constexpr Case kCases[] = {
        {kWadLevelInitialised, true},
        {0, false},
        {kWadLevelInitialised | kWadLevelUnloadBegun, false},
    };
    const int32_t slot = Place("Zez100_Uzazi");
    for (const Case& c : kCases) {
        Record(slot).flags = c.flags;
        // The span is emptied before each case, so a start that is not null afterwards can only
        // come from this capture.
        Record(slot).saved[kWadSavedFull] = SaveSpan{};
        EXPECT_EQ(LevelState_Capture(slot, false), c.captured) << c.flags;
        EXPECT_EQ(Record(slot).saved[kWadSavedFull].start != nullptr, c.captured) << c.flags;
    }
    // The last slot of the array has had nothing placed in it.
    EXPECT_FALSE(LevelState_Capture(kWadLevelSlotCount - 1, false)) << "a slot without a record";
}

TEST_F(LevelCaptureTest, AFullCaptureWritesItsBlockStampAndStatisticsAndComesBack) {
    const int32_t slot = Place("Zez100_Uzazi");
    ASSERT_TRUE(Binary_Set(&Save(slot).binaryList, 0x1122334455667788ull, false));
    ASSERT_TRUE(LevelState_Capture(slot, false));
    // The Lua state is pickled after the objects and entities but before the controllers, and a
    // change to that sequence fails here.
    const std::vector<std::string> order = {"objects", "entities", "pickle", "controllers"};
    EXPECT_EQ(Calls().order, order);
    WadLevelRecord& record = Record(slot);
    // The version hook answers "12.34" and "56.78"; their digits without the points, read as hex,
    // make the stamp 0x12345678.
    EXPECT_EQ(record.versionStamp, 0x12345678u);
    EXPECT_NE(record.flags & kWadLevelVersionValid, 0u);
    // "lua-state" is nine characters long.
    EXPECT_EQ(record.captureStats[0], 9u) << "the Lua byte count";
    EXPECT_EQ(record.captureStats[2], 0u) << "the list writer drained the GOState list";
    const uint32_t withoutSpawns = BlockCount(record.saved[kWadSavedFull]);
    Calls().spawnWords = 2;
    ASSERT_TRUE(LevelState_Capture(slot, false));
    const uint32_t count = BlockCount(record.saved[kWadSavedFull]);
    // Two words of 32 bits add 8 bytes to the count measured without spawn records.
    EXPECT_EQ(count, withoutSpawns + 8) << "the spawn records follow the lists";

    // Rebuilt: the lists come back from the pending block.
    LevelSaveSlot_ClearLists(&Save(slot));
    // Restoring takes two steps: loading holds the block as pending, then applying it for the
    // record's id fills the save slot and hands the spawn records to their hook. After that the
    // pending count is back at 0.
    LevelState_LoadPendingFull(&record.saved[kWadSavedFull]);
    EXPECT_EQ(LevelState_PendingFullCount(), count);
    LevelState_ApplyPending(record.id);
    EXPECT_TRUE(Binary_Find(&Save(slot).binaryList, 0x1122334455667788ull));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Save(slot).luaState), Save(slot).luaStateBytes),
              "lua-state");
    EXPECT_EQ(Calls().spawnReads, std::vector<int32_t>{record.id});
    EXPECT_EQ(LevelState_PendingFullCount(), 0u);
}

// With both marks set, the first block clears A and leaves B, so it takes two blocks to clear the
// pair. A mark that stands alone goes with the next block.
TEST_F(LevelCaptureTest, EachFullBlockClearsOneChangeMark) {
    struct Case {
        uint32_t before;
        uint32_t after;
    };
    static constexpr Case kCases[] = {
        {kWadLevelChangeMarkA | kWadLevelChangeMarkB, kWadLevelChangeMarkB},
        {kWadLevelChangeMarkB, 0},
        {kWadLevelChangeMarkA, 0},
        {0, 0},
    };
    const int32_t slot = Place("Zez100_Uzazi");
    for (const Case& c : kCases) {
        // Replaces the two mark bits and keeps the rest of the word, so the level still counts as
        // built.
        Record(slot).flags = (Record(slot).flags & ~(kWadLevelChangeMarkA | kWadLevelChangeMarkB)) | c.before;
        LevelState_WriteFullBlock(slot, &Record(slot).saved[kWadSavedFull]);
        EXPECT_EQ(Record(slot).flags & (kWadLevelChangeMarkA | kWadLevelChangeMarkB), c.after) << c.before;
    }
}

TEST_F(LevelCaptureTest, ABlockThatDoesNotFitOrWhoseSpawnRecordsFailIsWrittenEmpty) {
    struct Case {
        uint32_t spawnWords;
        bool spawnsFail;
        const char* why;
    };
    // The limits meet at 16,384 words, which are 65,536 bytes, one more than a 16-bit count can
    // hold. The first case runs one word past the stream; the second stays within it and fails on
    // the count alone.
    static constexpr Case kCases[] = {
        {kLevelFullBlockWords + 1, false, "the stream passes its 16,384 words"},
        {kFillStream, false, "65,536 bytes do not fit the 16-bit count"},
        {0, true, "the spawn records fail"},
    };
    const int32_t slot = Place("Zez100_Uzazi");
    Calls().lua.clear();
    for (const Case& c : kCases) {
        Calls().spawnWords = c.spawnWords;
        Calls().spawnsFail = c.spawnsFail;
        // A refused block does not fail the capture: it returns true and leaves a two-byte block
        // with a count of 0, not an absent one.
        ASSERT_TRUE(LevelState_Capture(slot, false)) << c.why;
        EXPECT_EQ(BlockCount(Record(slot).saved[kWadSavedFull]), 0u) << c.why;
    }
    // The two bytes left are the last empty block's count. Had the earlier blocks stayed, three
    // captures would have added up to more.
    EXPECT_EQ(SaveData_Stream().sharedUsed, 2u) << "each capture released the block before";
}

TEST_F(LevelCaptureTest, LevelIdZeroWritesEmptyBlocksAndTheSoftBlockCarriesTheSoftPickle) {
    const int32_t slot = Place("Zez100_Uzazi");
    ASSERT_TRUE(LevelState_Capture(slot, true));
    // A soft capture runs the soft pickle alone; the object, entity and controller hooks are not
    // called.
    EXPECT_EQ(Calls().order, std::vector<std::string>{"soft pickle"});
    WadLevelRecord& record = Record(slot);
    // "sft" is three bytes and two more go before it, so the count is 5.
    EXPECT_EQ(BlockCount(record.saved[kWadSavedSoft]), 3u + 2u) << "soft length + 2";
    EXPECT_EQ(record.captureStats[1], 3u);
    // The length is zeroed so that finding "sft" again proves it came from the pending block.
    Save(slot).softLuaStateBytes = 0;
    LevelState_LoadPendingSoft(&record.saved[kWadSavedSoft]);
    LevelState_ApplyPending(record.id);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(Save(slot).softLuaState), Save(slot).softLuaStateBytes),
        "sft");
    EXPECT_EQ(LevelState_PendingSoftCount(), 0u);

    Save(slot).levelId = 0;
    // Four words would add 16 bytes to the full block, so a count of 0 shows that level id zero
    // keeps them out. Both captures still return true.
    Calls().spawnWords = 4;
    ASSERT_TRUE(LevelState_Capture(slot, false));
    ASSERT_TRUE(LevelState_Capture(slot, true));
    EXPECT_EQ(BlockCount(record.saved[kWadSavedFull]), 0u);
    EXPECT_EQ(BlockCount(record.saved[kWadSavedSoft]), 0u);
}

TEST_F(LevelCaptureTest, APendingBlockLargerThanItsBufferOrSpanIsNotApplied) {
    const int32_t slot = Place("Zez100_Uzazi");
    WadLevelRecord& record = Record(slot);
    // The count says 10 (low byte first), but two bytes follow it, so the block claims more than
    // its span holds.
    const uint8_t shortBlock[] = {10, 0, 1, 2};
    SaveSpan_Assign(&record.saved[kWadSavedFull], sizeof shortBlock, shortBlock);
    // An error is set beforehand to show that refusing the block neither clears nor replaces it.
    SaveData_SetStreamError(kSaveStreamOverflow);
    LevelState_LoadPendingFull(&record.saved[kWadSavedFull]);
    EXPECT_EQ(LevelState_PendingFullCount(), 0u);
    EXPECT_EQ(SaveData_Stream().error, kSaveStreamOverflow) << "the save's error word is left alone";
    SaveData_ClearStreamError();
    // Two bytes of count and kLevelSoftBlockBytes + 1 of data: the span agrees with its count
    // here, so the block is refused for passing the pending buffer's size by one byte.
    std::vector<uint8_t> big(kLevelSoftBlockBytes + 3, 0);
    const uint16_t count = kLevelSoftBlockBytes + 1;
    std::memcpy(big.data(), &count, 2);
    SaveSpan_Assign(&record.saved[kWadSavedSoft], uint32_t(big.size()), big.data());
    LevelState_LoadPendingSoft(&record.saved[kWadSavedSoft]);
    EXPECT_EQ(LevelState_PendingSoftCount(), 0u);
    // The other direction of the error check: with the word clear, a refused block does not set
    // it.
    EXPECT_EQ(SaveData_Stream().error, kSaveStreamOk);
}

TEST_F(LevelCaptureTest, StreamingAppliesABlockWhenItBuildsTheLevelAndCapturesAtUnload) {
    const int32_t slot = Place("Zez100_Uzazi", kWadLevelInitialised | kWadLevelWanted);
    ASSERT_TRUE(Binary_Set(&Save(slot).binaryList, 42, false));
    ASSERT_TRUE(LevelState_Capture(slot, false));
    const SaveSpan& block = Record(slot).saved[kWadSavedFull];

    // Another level holding that block is streamed in: its pending block is loaded before its
    // objects are constructed and applied after them.
    WritePackage("LevelB");
    WadLevelRecord* other = WadStream_FindLevelById(WadStream_GetOrAddLevel("LevelB", true));
    SaveSpan_Assign(&other->saved[kWadSavedFull], block.count, block.start);
    // The first level stays in the wanted list because the second half of the test still needs it
    // loaded.
    Want({"Zez100_Uzazi", "LevelB"});
    ASSERT_TRUE(RunUntil([&] { return (other->flags & kWadLevelInitialised) != 0; }));
    // Key 42 was set in the first level's list alone, so finding it in LevelB's save slot shows
    // that the block was applied while streaming built that level.
    EXPECT_TRUE(Binary_Find(&LevelSaveSlot_Get(uint32_t(other->slot))->binaryList, 42));
    EXPECT_EQ(Calls().spawnReads, std::vector<int32_t>{other->id});
    EXPECT_EQ(LevelState_PendingFullCount(), 0u);

    // Unloading a built level takes its state first.
    WadLevelRecord* record = &Record(slot);
    Binary_Set(&Save(slot).binaryList, 7, false);
    // The earlier block is released first, so the filled block found after the unload began must
    // have been written by it.
    SaveSpan_Release(&record->saved[kWadSavedFull]);
    WadStream_BeginLevelUnload(record, false);
    EXPECT_NE(record->flags & kWadLevelUnloadBegun, 0u);
    EXPECT_GT(BlockCount(record->saved[kWadSavedFull]), 0u);
    // The unload has already set its flag, so a second capture is refused and cannot overwrite the
    // state just taken.
    EXPECT_FALSE(LevelState_Capture(slot, false)) << "unloaded with its state taken";
}

TEST_F(LevelCaptureTest, ARestoredTimerLiesItsElapsedTimeInThePast) {
    const int32_t slot = Place("Zez100_Uzazi");
    // The list holds times as seconds elapsed, the last trigger before the previous one. The clock
    // hook answers 100, so 5 becomes 95, and kEntityNoTime is passed through without the
    // subtraction.
    Save(slot).entityList.Append(new Entity_SaveListItem(0xAB, 5.0f, kEntityNoTime, 3));
    Save(slot).entityList.Append(new Entity_SaveListItem(0xCD, 0.0f, 250.0f, 0));
    LevelRestore_ApplyEntityTimers(&Save(slot));
    ASSERT_EQ(Calls().timers.size(), 2u);
    EXPECT_EQ(Calls().timers[0].key, 0xABu);
    EXPECT_EQ(Calls().timers[0].last, 95.0f) << "100 now, triggered 5 ago";
    EXPECT_EQ(Calls().timers[0].previous, kEntityNoTime) << "never triggered stays so";
    EXPECT_EQ(Calls().timers[0].count, 3);
    EXPECT_EQ(Calls().timers[1].last, 100.0f);
    // 100 less 250 gives a negative time, which is kept and not clamped to zero.
    EXPECT_EQ(Calls().timers[1].previous, -150.0f);
    EXPECT_EQ(SaveList_Count(&Save(slot).entityList), 0u) << "the list ends empty";
}

TEST_F(LevelCaptureTest, ARestoreConnectsALevelOnlyForItsOwnSpan) {
    const int32_t slot = Place("Zez100_Uzazi");
    wadContext* context = WadStream_State().levelSlots[slot].context;
    // A placed level starts out disconnected, which the first half relies on: Begin connects it,
    // and End disconnects it again because Begin was what connected it.
    ASSERT_FALSE(context->IsActive());
    LevelRestore_Begin(&Save(slot));
    EXPECT_TRUE(LevelRestore_UnderWay());
    EXPECT_TRUE(context->IsActive());
    LevelRestore_End(&Save(slot));
    EXPECT_FALSE(LevelRestore_UnderWay());
    EXPECT_FALSE(context->IsActive()) << "disconnected again";

    // Connected before Begin this time, so End has to remember that state and leave the level
    // active.
    WadStream_Connect(context, true);
    LevelRestore_Begin(&Save(slot));
    LevelRestore_End(&Save(slot));
    EXPECT_TRUE(context->IsActive()) << "a level connected before stays connected";
}

} // namespace
