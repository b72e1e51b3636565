// The level section: the 168-byte record form, the section's round trip with the tables
// replaced and the loaded levels and packages bound again, refused sections, pruning, span
// relocation, the compact form and the sub-level names.
#include "app/streaming/level_section.h"
#include "app/streaming/tests/stream_test_support.h"

#include "resources/wad_context.h"
#include "save/save_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using streamtest::StreamTest;

// Pins the saved byte layout of one level record. The masks fill 0x00 to 0x1F, flags, id and slot
// follow from 0x20, the nine capture counters start at 0x60, the 32-byte name at 0x84 and the
// version stamp at 0xA4, which ends the record at 0xA8, or 168 bytes. A changed offset would make
// existing saves unreadable, so the table is spelled out by hand instead of being computed from
// the struct.
TEST(LevelRecordImage, TheMainRecordHasItsGoldenImage) {
    uint8_t fake[2];
    WadLevelRecord record{};
    record.resourceMask[0] = 0x0102030405060708ull;
    record.resourceMask[3] = 0x8000000000000000ull;
    record.flags = 0x30000C05u;
    record.id = 19;
    record.slot = 3;
    // Both spans get non-null pointers on purpose. The golden image has zeros at 0x30 to 0x3F and
    // 0x48 to 0x57, so a writer that copied addresses into the save would fail here; only the
    // counts, at 0x40 and 0x58, may appear.
    record.saved[kWadSavedFull] = SaveSpan{&fake[0], &fake[1], 0x1234};
    record.saved[kWadSavedSoft] = SaveSpan{&fake[1], &fake[1], 0x56};
    for (int i = 0; i < kWadCaptureStatCount; ++i) record.captureStats[i] = static_cast<uint32_t>(i + 1);
    std::snprintf(record.name, sizeof record.name, "Zez100_Uzazi");
    record.versionStamp = 0x01020304u;

    static const uint8_t kGolden[kLevelRecordImageSize] = {
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0,    0,   0,   0,   0,   0,   0,   0,    // 0x00
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,   0,   0,   0,   0,   0,   0x80, // 0x10
        0x05, 0x0C, 0x00, 0x30, 0x13, 0,    0,    0,    0x03, 0,   0,   0,   0,   0,   0,   0,    // 0x20
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,   0,   0,   0,   0,   0,   0,    // 0x30
        0x34, 0x12, 0,    0,    0,    0,    0,    0,    0,    0,   0,   0,   0,   0,   0,   0,    // 0x40
        0,    0,    0,    0,    0,    0,    0,    0,    0x56, 0,   0,   0,   0,   0,   0,   0,    // 0x50
        1,    0,    0,    0,    2,    0,    0,    0,    3,    0,   0,   0,   4,   0,   0,   0,    // 0x60
        5,    0,    0,    0,    6,    0,    0,    0,    7,    0,   0,   0,   8,   0,   0,   0,    // 0x70
        9,    0,    0,    0,    'Z',  'e',  'z',  '1',  '0',  '0', '_', 'U', 'z', 'a', 'z', 'i',  // 0x80
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,   0,   0,   0,   0,   0,   0,    // 0x90
        0,    0,    0,    0,    0x04, 0x03, 0x02, 0x01,                                           // 0xA0
    };
    uint8_t image[kLevelRecordImageSize];
    // The 0xEE fill exposes any byte the writer skips: padding such as 0x2C to 0x2F must be
    // written as zero, not left as it was.
    std::memset(image, 0xEE, sizeof image);
    LevelRecord_WriteImage(record, image);
    EXPECT_EQ(0, std::memcmp(image, kGolden, sizeof image));

    // Back: every field but the spans, which hold nothing until their bytes are read; a name
    // without its NUL is cut at 31 characters.
    std::memset(image + 0x84, 'x', 32);
    WadLevelRecord back{};
    LevelRecord_ReadImage(image, &back);
    EXPECT_EQ(back.flags, record.flags);
    EXPECT_EQ(back.id, 19);
    EXPECT_EQ(back.slot, 3);
    EXPECT_EQ(back.resourceMask[3], record.resourceMask[3]);
    EXPECT_EQ(back.captureStats[8], 9u);
    EXPECT_EQ(back.versionStamp, record.versionStamp);
    EXPECT_EQ(std::string(back.name), std::string(31, 'x'));
    EXPECT_EQ(back.saved[kWadSavedFull].start, nullptr);
    EXPECT_EQ(back.saved[kWadSavedSoft].count, 0u);
}

// The first pattern present in the name settles the answer and later ones are not consulted.
// "Zez_ai_1_c2" shows it: "_c" stands between 1 and 2 and would give true alone, but "_ai_" is
// present with the letter z before it, so the result is false.
TEST(LevelRecordImage, SubLevelNamesFollowTheFirstPatternFound) {
    struct Case {
        const char* name;
        bool subLevel;
    };
    static constexpr Case kCases[] = {
        {"Zez100_AI_North", true}, // a digit before "_ai_", any case
        {"Zez_ai_North", false},   // no digit before it
        {"Zez1_cs2", true},        // digits on both sides of "_cs"
        {"Zez1_cs", false},        // "_cs" at the end
        {"Zez1_csA2_c3", false},   // "_cs" found first decides, though "_c3" follows a letter
        {"Zez1_c2", true},         // "_c" between digits
        {"Zez1_cA", false},        // no digit after "_c"
        {"Zez1_ai_x_c2", true},    // "_ai_" decides
        {"Zez_ai_1_c2", false},    // "_ai_" found first decides: no digit before it
        {"Zez100_Uzazi", false},
    };
    for (const Case& c : kCases) EXPECT_EQ(LevelName_IsSubLevel(c.name), c.subLevel) << c.name;
}

// Fixture that writes and reads sections through one memory buffer, over the streaming manager
// started by the base class. Level records and their span bytes live in global state, so set-up
// and tear-down both reset the save stream.
class LevelSectionTest : public StreamTest {
protected:
    void SetUp() override {
        StreamTest::SetUp();
        SaveData_ResetStream();
        ASSERT_NE(SaveData_Init(), nullptr);
        // Lets span releases reach the level records. Without the walker, removing bytes from the
        // shared buffer would leave the records' later spans pointing at their old places.
        LevelRecords_InstallSpanWalker();
        buffer_.assign(1u << 16, 0);
    }
    void TearDown() override {
        SaveData_ResetStream();
        StreamTest::TearDown();
    }

    // Adds a level, overwrites its flags with exactly the given value, and stores `full` as its
    // full block when it is not empty. The returned reference points into the record table, so
    // tests may keep it while they add further levels.
    WadLevelRecord& AddLevel(const char* name, uint32_t flags, const std::string& full = {}) {
        const int32_t id = WadStream_GetOrAddLevel(name, true);
        WadLevelRecord& record = *WadStream_FindLevelById(id);
        record.flags = flags;
        if (!full.empty()) SaveSpan_Assign(&record.saved[kWadSavedFull], uint32_t(full.size()), full.data());
        return record;
    }

    // A null start gives the same text as a block of no bytes, so tests that must tell a released
    // span from an empty one compare `start` itself.
    static std::string Bytes(const SaveSpan& span) {
        return span.start != nullptr ? std::string(reinterpret_cast<const char*>(span.start), span.count)
                                     : "";
    }

    // Runs a writer over the whole buffer and returns the number of bytes it produced. The error
    // is cleared first, so a refusal left by an earlier read cannot fail this write.
    uint32_t Write(void (*writer)() = &LevelSection_Write) {
        SaveData_ClearStreamError();
        SaveData_OpenStream(kSaveSectionMain, buffer_.data(), uint32_t(buffer_.size()));
        writer();
        // The byte count is taken while the stream is still open; the error is checked after the
        // close, so a failure while closing counts too.
        const uint32_t length = SaveData_Stream().counter[0];
        SaveData_CloseStream();
        EXPECT_EQ(SaveData_Stream().error, kSaveStreamOk);
        return length;
    }

    // Runs a reader over the first `length` bytes of the buffer and returns the stream's error
    // without asserting on it, because refusal tests expect one. Passing less than was written
    // imitates a section cut short.
    int32_t Read(uint32_t length, void (*reader)() = &LevelSection_Read) {
        SaveData_ClearStreamError();
        SaveData_OpenStream(kSaveSectionMain, buffer_.data(), length);
        reader();
        SaveData_CloseStream();
        return SaveData_Stream().error;
    }

    // Shared by `Write` and `Read`: a read sees the last section written, including any bytes a
    // test has patched in between.
    std::vector<uint8_t> buffer_;
};

// Saves three levels and one package, empties the tables, loads two levels in the other order,
// then reads the section back. The saved records must take the first indices, and the loaded slots
// must be pointed at their new records.
TEST_F(LevelSectionTest, ALoadReplacesTheTablesAndBindsWhatIsLoaded) {
    WritePackage("Zez100_Uzazi");
    WritePackage("Zez200_Pol");
    WadStreamState& s = WadStream_State();
    AddLevel("Zez100_Uzazi",
             kWadLevelWanted | kWadLevelInitialised | kWadLevelSignatureRead | kWadLevelChangeMarkA |
                 (5u << kWadLevelGroupShift),
             "full-block");
    AddLevel("Zez9_ai_Fen", kWadLevelWanted | kWadLevelUnloadBegun | kWadLevelParked, "xy");
    AddLevel("Old_Unloaded", kWadLevelVersionValid);
    s.rsrcs[0] = WadRsrcRecord{};
    std::snprintf(s.rsrcs[0].name, sizeof s.rsrcs[0].name, "Shared");
    s.rsrcs[0].flags = kWadRsrcForced | kWadRsrcUnloadBegun | kWadRsrcReactivate | kWadRsrcLoadFailed;
    s.rsrcs[0].slot = 4;
    s.rsrcCount = 1;
    LevelSectionValues& values = LevelSection_Values();
    values.worldFloats[2] = 2.5f;
    values.table[49] = 0xBEEF;
    values.globals[15] = {1, 2, 3, 0x1122334455667788ull};
    const uint32_t length = Write();
    // The 4 is the level count and the first 12 the full blocks, 10 bytes of "full-block" and 2 of
    // "xy". The next 4 is the package count, followed by one package record and the fixed-size
    // values.
    EXPECT_EQ(length, 4 + 3 * kLevelRecordImageSize + 12 + 4 + kPackageRecordImageSize + 12 + 12 + 100 +
                          16 * kLevelScriptGlobalSize);

    // What is loaded when the save is read: one level the save names, one it does not.
    s.levelCount = 0;
    s.rsrcCount = 0;
    // Emptying the shared buffer as well means that any block found after the read must have come
    // from the section.
    SaveSpan_ResetBuffer();
    values = LevelSectionValues{};
    ASSERT_NE(PlaceLevel("Zez200_Pol", kWadLevelWanted), nullptr);
    // This level is placed second, so its slot refers to record 1 until the read moves it to
    // record 0. It also carries the initialised flag, which must not survive into the record that
    // replaces its own.
    WadLevelSlot* bound = PlaceLevel("Zez100_Uzazi", kWadLevelWanted | kWadLevelInitialised);
    ASSERT_NE(bound, nullptr);
    const int32_t boundSlot = int32_t(bound - s.levelSlots);

    ASSERT_EQ(Read(length), kSaveStreamOk);
    ASSERT_EQ(s.levelCount, 4) << "three read, one made for the loaded level the save does not name";
    const WadLevelRecord& main = s.levels[0];
    EXPECT_EQ(main.flags, kWadLevelWanted | kWadLevelChangeMarkA | (5u << kWadLevelGroupShift))
        << "initialised and signature read are cleared; so no level is captured before it is rebuilt";
    EXPECT_EQ(Bytes(main.saved[kWadSavedFull]), "full-block");
    EXPECT_EQ(main.slot, boundSlot);
    EXPECT_EQ(bound->record, 0);
    EXPECT_TRUE(LevelSection_Marks(0).boundToSlot);
    EXPECT_TRUE(LevelSection_Marks(0).plainName);
    EXPECT_EQ(s.levels[1].flags, kWadLevelWanted) << "unload begun and parked are cleared";
    EXPECT_EQ(Bytes(s.levels[1].saved[kWadSavedFull]), "xy");
    EXPECT_EQ(s.levels[1].slot, -1);
    EXPECT_FALSE(LevelSection_Marks(1).plainName) << "a sub-level name";
    EXPECT_FALSE(LevelSection_Marks(2).plainName) << "not wanted: no name class";
    const WadLevelRecord& made = s.levels[3];
    EXPECT_STREQ(made.name, "Zez200_Pol");
    // Ids are given by position: the made record sits at index 3, so its id is 3 plus the base.
    EXPECT_EQ(made.id, 3 + kLevelSectionIdBase);
    EXPECT_EQ(s.levelSlots[made.slot].context->wadId, made.id) << "the loaded level takes the new id";
    EXPECT_TRUE(LevelSection_Marks(3).boundToSlot);
    EXPECT_EQ(SaveData_Stream().sharedUsed, 12u) << "only the blocks read stay in the shared buffer";

    // The package read is masked and unbound; nothing was loaded for it.
    ASSERT_EQ(s.rsrcCount, 1);
    EXPECT_EQ(s.rsrcs[0].flags, kWadRsrcForced | kWadRsrcLoadFailed);
    EXPECT_EQ(s.rsrcs[0].slot, -1);
    EXPECT_EQ(LevelSection_Values().worldFloats[2], 2.5f);
    EXPECT_EQ(LevelSection_Values().table[49], 0xBEEF);
    EXPECT_EQ(LevelSection_Values().globals[15].value, 0x1122334455667788ull);
}

// Covers both outcomes for a loaded package: "Shared" matches the saved "shared" and takes over
// its record, while "Extra" matches nothing and gets a new record behind the two that were read.
TEST_F(LevelSectionTest, LoadedPackagesAreBoundByNameOrAppended) {
    WritePackage("R_Shared");
    WritePackage("R_Extra");
    WadStreamState& s = WadStream_State();
    for (const char* name : {"Other", "shared"}) {
        WadRsrcRecord& record = s.rsrcs[s.rsrcCount];
        record = WadRsrcRecord{};
        std::snprintf(record.name, sizeof record.name, "%s", name);
        record.selfIndex = int16_t(s.rsrcCount++);
        record.slot = -1;
        record.flags = kWadRsrcForced;
        // A non-zero mask in both saved records lets the checks below tell a bound record, whose
        // mask is cleared, from an unbound one.
        record.levelMask[0] = 0xFF;
    }
    const uint32_t length = Write();
    s.rsrcCount = 0;
    WadRsrcSlot* shared = PlaceRsrc("Shared", 0);
    WadRsrcSlot* extra = PlaceRsrc("Extra", 0);
    ASSERT_TRUE(shared != nullptr && extra != nullptr);

    ASSERT_EQ(Read(length), kSaveStreamOk);
    ASSERT_EQ(s.rsrcCount, 3);
    const WadRsrcRecord& matched = s.rsrcs[1];
    EXPECT_EQ(shared->record, 1) << "matched without regard to case";
    EXPECT_EQ(matched.slot, int32_t(shared - s.rsrcSlots));
    // Forced comes from the save; wanted and reactivate are added by the binding, as the slot was
    // placed with no flags.
    EXPECT_EQ(matched.flags, kWadRsrcForced | kWadRsrcWanted | kWadRsrcReactivate);
    EXPECT_EQ(matched.levelMask[0], 0u) << "rebuilt by the levels that need it";
    EXPECT_EQ(s.rsrcs[0].levelMask[0], 0xFFu) << "an unbound record keeps its levels";
    EXPECT_STREQ(s.rsrcs[2].name, "Extra");
    EXPECT_EQ(s.rsrcs[2].selfIndex, 2);
    EXPECT_EQ(extra->record, 2);
}

// A section must be checked completely before the tables are touched. After each refused read the
// single level, its block and the amount of shared buffer in use have to be as before, so a
// damaged save cannot leave half-replaced state.
TEST_F(LevelSectionTest, ARefusedSectionChangesNothing) {
    AddLevel("Zez100_Uzazi", kWadLevelWanted, "abc");
    const uint32_t length = Write();
    const uint32_t used = SaveData_Stream().sharedUsed;
    const auto expectRefused = [&](uint32_t readLength, const char* why) {
        EXPECT_EQ(Read(readLength), kSaveStreamUnderflow) << why;
        const WadStreamState& s = WadStream_State();
        EXPECT_EQ(s.levelCount, 1) << why;
        EXPECT_EQ(Bytes(s.levels[0].saved[kWadSavedFull]), "abc") << why;
        EXPECT_EQ(SaveData_Stream().sharedUsed, used) << why;
    };
    expectRefused(length - 1, "a section one byte short");
    // The cut falls after the level count, the record and one of the three bytes of "abc".
    expectRefused(4 + kLevelRecordImageSize + 1, "a full block cut short");
    // The intact section is restored before each later patch, so every refusal has just one cause.
    const std::vector<uint8_t> saved = buffer_;
    const uint32_t tooMany = kWadLevelRecordCount + 1;
    std::memcpy(buffer_.data(), &tooMany, 4);
    expectRefused(length, "more records than the table holds");
    buffer_ = saved;
    const uint32_t huge = kSaveSharedSize;
    // Offset 0x40 within the first record is the count of its full block, as the golden image
    // shows.
    std::memcpy(buffer_.data() + 4 + 0x40, &huge, 4);
    expectRefused(length, "a full block larger than the shared buffer");
    buffer_ = saved;
    const uint32_t tooManyPackages = kWadRsrcRecordCount + 1;
    // The package count follows the level count, one record and the three bytes of "abc".
    std::memcpy(buffer_.data() + 4 + kLevelRecordImageSize + 3, &tooManyPackages, 4);
    expectRefused(length, "more packages than the table holds");
}

// Each record differs in what decides its fate: group number, wanted flag or slot. With a
// threshold of 5, groups 3 and 0 lose their blocks, while group 9, the wanted level and the level
// with a slot keep theirs.
TEST_F(LevelSectionTest, PruningDropsOnlyUnwantedUnloadedLowPackages) {
    WadLevelRecord& low = AddLevel("Low", 3u << kWadLevelGroupShift, "low");
    WadLevelRecord& zero = AddLevel("Zero", 0, "zero");
    WadLevelRecord& wanted = AddLevel("Wanted", kWadLevelWanted | (3u << kWadLevelGroupShift), "wanted");
    WadLevelRecord& high = AddLevel("High", 9u << kWadLevelGroupShift, "high");
    WadLevelRecord& negative = AddLevel("Negative", kWadLevelGroupMask, "neg");
    WadLevelRecord& loaded = AddLevel("Loaded", 3u << kWadLevelGroupShift, "loaded");
    loaded.slot = 7;

    LevelSection_SetPruneThreshold(-1);
    Write();
    EXPECT_EQ(Bytes(low.saved[kWadSavedFull]), "low") << "-1 prunes nothing";

    LevelSection_SetPruneThreshold(5);
    Write();
    // The threshold holds for one write and then falls back to -1, so a later save prunes nothing
    // unless asked again.
    EXPECT_EQ(LevelSection_PruneThreshold(), -1);
    EXPECT_EQ(low.saved[kWadSavedFull].start, nullptr);
    EXPECT_TRUE(LevelSection_Marks(0).pruned);
    EXPECT_EQ(zero.saved[kWadSavedFull].start, nullptr);
    EXPECT_FALSE(LevelSection_Marks(1).pruned) << "package number 0 is dropped without the mark";
    EXPECT_EQ(Bytes(wanted.saved[kWadSavedFull]), "wanted");
    EXPECT_EQ(Bytes(high.saved[kWadSavedFull]), "high");
    EXPECT_EQ(Bytes(negative.saved[kWadSavedFull]), "neg") << "bit 9 set";
    EXPECT_EQ(Bytes(loaded.saved[kWadSavedFull]), "loaded");
    // What remains is "wanted", "high", "neg" and "loaded", 19 bytes; the 7 bytes of "low" and
    // "zero" have been closed up.
    EXPECT_EQ(SaveData_Stream().sharedUsed, 6u + 4 + 3 + 6);
}

// The blocks lie end to end: "aaaa" at 0, "bb" at 4, "ccc" at 6 and "s" at 9. Releasing "bb" moves
// "ccc" to 4 and "s" to 7, while "aaaa", lying before the gap, stays.
TEST_F(LevelSectionTest, ReleasedSpansMoveTheLaterRecordSpansDown) {
    WadLevelRecord& a = AddLevel("A", 0, "aaaa");
    WadLevelRecord& b = AddLevel("B", 0, "bb");
    WadLevelRecord& c = AddLevel("C", 0, "ccc");
    SaveSpan_Assign(&a.saved[kWadSavedSoft], 1, "s");
    SaveSpan_Release(&b.saved[kWadSavedFull]);
    EXPECT_EQ(Bytes(a.saved[kWadSavedFull]), "aaaa");
    EXPECT_EQ(Bytes(c.saved[kWadSavedFull]), "ccc");
    EXPECT_EQ(Bytes(a.saved[kWadSavedSoft]), "s");
    EXPECT_EQ(c.saved[kWadSavedFull].start, SaveData_Stream().shared + 4);

    // The walk alone, as a removal outside the release makes it.
    const SaveSpan removed{SaveData_Stream().shared, nullptr, 4};
    // Puts the cursor ahead of the start. Shifting both by the same 4 bytes would keep that
    // distance, so the last check shows that relocation sets the cursor back to the start.
    c.saved[kWadSavedFull].cursor += 2;
    LevelRecords_Relocate(removed);
    EXPECT_EQ(a.saved[kWadSavedFull].start, SaveData_Stream().shared)
        << "the span removed itself does not move";
    EXPECT_EQ(c.saved[kWadSavedFull].start, SaveData_Stream().shared);
    EXPECT_EQ(c.saved[kWadSavedFull].cursor, c.saved[kWadSavedFull].start);
}

TEST_F(LevelSectionTest, TheCompactFormCarriesSoftBlocksByName) {
    WadLevelRecord& a = AddLevel("A", 0);
    AddLevel("B", 0);
    SaveSpan_Assign(&a.saved[kWadSavedSoft], 3, "sft");
    const uint32_t length = Write(&LevelSection_WriteCompact);
    // A count, then a name and a span header for each of the two levels, and the 3 bytes of "sft";
    // a level without a soft block still takes its name and header.
    EXPECT_EQ(length, 4 + 2 * (kWadLevelNameSize + kSpanHeaderSize) + 3);

    WadStreamState& s = WadStream_State();
    SaveSpan_Release(&a.saved[kWadSavedSoft]);
    // Renaming breaks the link between position and name: "B" was saved second but now sits at
    // index 0, and no record is called "A". A reader that went by index would give "sft" to the
    // wrong level.
    std::snprintf(s.levels[0].name, sizeof s.levels[0].name, "B");
    std::snprintf(s.levels[1].name, sizeof s.levels[1].name, "Z");
    ASSERT_EQ(Read(length, &LevelSection_ReadCompact), kSaveStreamOk);
    ASSERT_EQ(s.levelCount, 3) << "\"A\" is found nowhere and added";
    EXPECT_STREQ(s.levels[2].name, "A");
    EXPECT_EQ(Bytes(s.levels[2].saved[kWadSavedSoft]), "sft");
    EXPECT_EQ(s.levels[0].saved[kWadSavedSoft].start, nullptr) << "\"B\" found by a search, empty";
}

} // namespace
