// The game's section codec: the blocks of the three sections behind their length forms, when
// each owner gets its block back, and the bounds of what a save may hold.
#include "save/save_sections.h"

#include "save/fact_store.h"
#include "save/profile.h"
#include "save/save_stream.h"
#include "save/tests/save_game_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the service functions and the tests share: each owner's read goes into reads in call order,
// while p1Bytes and w6Entries let a test choose how large P1 and W6 are written.
struct Blocks {
    std::vector<std::string> reads; // "M4:wallets-1" ...
    uint32_t p1Bytes = 0;
    uint32_t w6Entries = 2;
};
// The service lambdas capture nothing, so their log and their settings have to live in a static.
// It outlasts a test, which is why SetUp assigns a fresh Blocks.
Blocks& Seen() {
    static Blocks blocks;
    return blocks;
}

// Follows the writer convention of these services: the full length is returned even when it
// exceeds the capacity, and then nothing is copied. The terminating zero is not part of the block.
uint32_t Text(uint8_t* out, uint32_t capacity, const char* text) {
    const uint32_t length = static_cast<uint32_t>(std::strlen(text));
    if (length <= capacity) std::memcpy(out, text, length);
    return length;
}

// Being a template on the index gives each owner a function of its own, though the function gets
// no block number. The index is a place in names, not a block number: Record<7> logs M16.
template <int N> void Record(const uint8_t* bytes, uint32_t length) {
    const char* names[] = {"M1", "M4", "M23", "P3", "P4", "W2", "W6", "M16"};
    // W6 holds filler bytes, so it is logged as a count of 16-byte entries: 32 bytes give "W6:2".
    // The other blocks are logged as text of the given length, so an empty one leaves just its
    // name and the colon.
    Seen().reads.push_back(
        std::string(names[N]) + ":" +
        (N == 6 ? std::to_string(length / 16) : std::string(reinterpret_cast<const char*>(bytes), length)));
}

// Main blocks are indexed by their own number, while the progression and world arrays start at
// block 1: progression[2] is P3 and world[5] is W6. Entries not set here stay value-initialised.
SaveSectionServices Services() {
    SaveSectionServices s{};
    s.main[1] = {[](uint8_t* out, uint32_t capacity) { return Text(out, capacity, "camera"); }, &Record<0>};
    s.main[4] = {[](uint8_t* out, uint32_t capacity) { return Text(out, capacity, "wallets-1"); },
                 &Record<1>};
    s.main[16] = {[](uint8_t* out, uint32_t capacity) { return Text(out, capacity, "vehicle"); }, &Record<7>};
    s.main[23] = {[](uint8_t* out, uint32_t capacity) { return Text(out, capacity, "player-lua"); },
                  &Record<2>};
    // P1's content does not matter, only its size, so it is filled with ones and its read is not
    // logged. A size above the capacity is returned without touching the buffer.
    s.progression[0].write = [](uint8_t* out, uint32_t capacity) {
        const uint32_t n = Seen().p1Bytes;
        if (n <= capacity) std::memset(out, 1, n);
        return n;
    };
    s.progression[0].read = [](const uint8_t*, uint32_t) {};
    s.progression[1] = {[](uint8_t*, uint32_t) { return 0u; }, [](const uint8_t*, uint32_t) {}};
    s.progression[2] = {[](uint8_t* out, uint32_t capacity) { return Text(out, capacity, "compass"); },
                        &Record<3>};
    s.progression[3] = {[](uint8_t* out, uint32_t capacity) { return Text(out, capacity, "ai-table"); },
                        &Record<4>};
    s.world[1] = {[](uint8_t* out, uint32_t capacity) { return Text(out, capacity, "wallets-0"); },
                  &Record<5>};
    // The size is taken from Seen() at the time of the write, so a test can change w6Entries
    // between two saves without setting the services again.
    s.world[5] = {[](uint8_t* out, uint32_t capacity) {
                      const uint32_t n = Seen().w6Entries * kSaveNotificationSize;
                      if (n <= capacity) std::memset(out, 7, n);
                      return n;
                  },
                  &Record<6>};
    // These two are steps, not blocks, but they go into the same log so that a test can compare
    // their place among the block reads.
    s.applyPlayer = [] { Seen().reads.push_back("player"); };
    s.spawnPendingVehicle = [] { Seen().reads.push_back("vehicle spawn"); };
    return s;
}

// Runs each test with the game's own codec and the recording services on top of the base fixture.
// A test that needs further services starts from Services(), adds to it and sets the result again.
class SaveSectionsTest : public savegametest::SaveGameFixture {
protected:
    void SetUp() override {
        SaveGameFixture::SetUp();
        Seen() = Blocks{};
        SaveGame_SetSectionCodec(&SaveGame_GameCodec());
        const SaveSectionServices services = Services();
        SaveSections_SetServices(&services);
    }
    // Undoes the section state in reverse: services and facts go first, while the base fixture is
    // still up, so neither reaches the next test.
    void TearDown() override {
        SaveSections_SetServices(nullptr);
        FactStore_Reset();
        SaveGameFixture::TearDown();
    }

    /// The main blocks as `ReadBlocks` meets them, from bytes put together by the test.
    int32_t ReadMain(const std::vector<uint8_t>& bytes) {
        // The stream is opened on a pointer into this vector, so the bytes are kept in a member
        // rather than in a temporary.
        main_ = bytes;
        // An error left by an earlier read would otherwise be returned as the result of this one.
        SaveData_ClearStreamError();
        SaveData_OpenStream(kSaveSectionMain, main_.data(), static_cast<uint32_t>(main_.size()));
        SaveGame_GameCodec().readMainBlocks();
        SaveData_CloseStream();
        // The result is the stream's error, read after the close, not what readMainBlocks returns.
        return SaveData_Stream().error;
    }

    std::vector<uint8_t> main_;
};

// Appends the value's bytes in the machine's own order. T decides the width in the block, so
// callers name it: a plain 0 would be taken as an int and add four bytes instead of two.
template <class T> void Append(std::vector<uint8_t>& out, T value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

/// M0-M23 with every block empty but M4, whose length form the caller writes.
std::vector<uint8_t> MainWithM4(bool marker, const std::string& m4, uint32_t m23Length = 0) {
    std::vector<uint8_t> out;
    Append<uint16_t>(out, 1); // M0
    Append<uint16_t>(out, 0); // M1
    Append<uint16_t>(out, 0); // M2
    Append<uint16_t>(out, 0); // M3
    // The two length forms. With the marker, "purse" is preceded by 0xFFFA and a 32-bit 5, six
    // bytes in all; without it the 16-bit field is the length 5 itself.
    if (marker) {
        Append<uint16_t>(out, 0xFFFA);
        Append<uint32_t>(out, uint32_t(m4.size()));
    } else {
        Append<uint16_t>(out, uint16_t(m4.size()));
    }
    out.insert(out.end(), m4.begin(), m4.end());
    // M5 to M22 are 18 empty blocks, each just a 16-bit length of 0.
    for (int i = 5; i <= 22; ++i) Append<uint16_t>(out, 0);
    // M23's length is 32 bits wide and has no marker. Only the length is written here, so a caller
    // that passes one other than 0 must append the bytes itself.
    Append<uint32_t>(out, m23Length);
    return out;
}

// Shows that the reads come in two stages: parsing hands over M4, M16, M23 and the world blocks,
// while M1, P3 and P4 are held until MainSection_Apply.
TEST_F(SaveSectionsTest, ASaveRoundTripsAndEachOwnerGetsItsBlockInTurn) {
    ASSERT_GT(SaveGame_Write(false, -1, 0), 0);
    uint32_t format = 0;
    std::memcpy(&format, SaveData_Stream().main, 4);
    EXPECT_EQ(format, 0xD31AD457u);

    ASSERT_TRUE(SaveGame_ParseLoaded());
    const std::vector<std::string> atParse = {"M4:wallets-1", "M16:vehicle", "M23:player-lua", "W2:wallets-0",
                                              "W6:2"};
    EXPECT_EQ(Seen().reads, atParse);
    // Cleared so that the second list holds only what the apply step adds. A block handed over
    // twice would show up here.
    Seen().reads.clear();
    MainSection_Apply();
    const std::vector<std::string> late = {"M1:camera", "P3:compass", "P4:ai-table", "vehicle spawn",
                                           "player"};
    EXPECT_EQ(Seen().reads, late) << "the camera first, then the progression's compass and AI table";
    uint32_t length = 0;
    EXPECT_EQ(MainSection_Block(3, &length), nullptr) << "no player: M3 is empty";
    EXPECT_EQ(MainSection_ArrayCountFlag(), 1);
}

// Follows the loaded mark through its life: a successful carry-over read sets it, and
// SaveGame_ApplyBuffer uses it up. Without a mark the apply returns -1 and calls no owner.
TEST_F(SaveSectionsTest, ANewGamePlusCarriesOverTheMainBlocksOfItsSlotOnly) {
    EXPECT_EQ(SaveGame_ApplyBuffer(), -1) << "nothing marked loaded";
    OpenContainer();
    ASSERT_GT(SaveGame_Write(true, 3, 0), 0);
    Flush();
    EXPECT_FALSE(SaveGame_ReadCarryOver(4)) << "an empty slot";
    EXPECT_FALSE(SaveGame_ReadCarryOver(25));
    // Neither of the two refused reads may leave a mark behind.
    EXPECT_EQ(SaveGame_ApplyBuffer(), -1);

    SaveSectionServices services = Services();
    // The hook only logs, so a missing "levels" in the list below proves that the level section
    // was not read.
    services.readLevelSection = [] { Seen().reads.push_back("levels"); };
    SaveSections_SetServices(&services);
    // SaveGame_Write left its bytes in this buffer. Wiping the start makes sure that what is
    // applied below was read back from the container.
    std::memset(SaveData_Stream().main, 0, 64);
    Seen().reads.clear();
    ASSERT_TRUE(SaveGame_ReadCarryOver(3));
    EXPECT_EQ(SaveGame_ApplyBuffer(), 0);
    // One call does both stages here: the three blocks read at parse come first, then the camera,
    // the vehicle and the player.
    const std::vector<std::string> applied = {"M4:wallets-1", "M16:vehicle",   "M23:player-lua",
                                              "M1:camera",    "vehicle spawn", "player"};
    EXPECT_EQ(Seen().reads, applied) << "no level section, no compass or AI table, no world state";
    EXPECT_EQ(SaveGame_ApplyBuffer(), -1) << "the mark is taken";

    // A damaged carry-over applies nothing.
    ASSERT_TRUE(SaveGame_ReadCarryOver(3));
    // Flips every bit of the first byte of the main section, where a save has its format number.
    SaveData_Stream().main[0] ^= 0xFF;
    Seen().reads.clear();
    EXPECT_EQ(SaveGame_ApplyBuffer(), -1);
    EXPECT_TRUE(Seen().reads.empty());
    EXPECT_EQ(SaveData_Stream().error, kSaveStreamOk) << "the next save starts clean";
}

// Checks that M4 reads alike in both length forms, and that a length beyond the scratch buffer
// ends the read with an error.
TEST_F(SaveSectionsTest, TheLongBlocksReadInBothLengthFormsAndBlocksPastTheScratchFail) {
    for (bool marker : {true, false}) {
        Seen().reads.clear();
        // M23 is just as empty as M16 but leaves no entry in the log.
        EXPECT_EQ(ReadMain(MainWithM4(marker, "purse")), kSaveStreamOk) << marker;
        // An empty M16 (on foot) reaches its owner too: it clears a boat left pending.
        EXPECT_EQ(Seen().reads, (std::vector<std::string>{"M4:purse", "M16:"})) << marker;
    }
    std::vector<uint8_t> tooLong = MainWithM4(true, "", kSaveScratchSize + 1);
    // Supplies all the bytes that M23's length promises, so the failure comes from the scratch
    // limit and not from a block that ends early.
    tooLong.resize(tooLong.size() + kSaveScratchSize + 1, 0);
    EXPECT_EQ(ReadMain(tooLong), kSaveStreamUnderflow) << "M23 larger than the scratch buffer";
}

TEST_F(SaveSectionsTest, TheNotificationsAreOptionalAndBounded) {
    ASSERT_GT(SaveGame_Write(false, -1, 0), 0);
    SaveStream& stream = SaveData_Stream();
    const uint32_t full = stream.counter[2];
    // The notifications end the world section, with 4 bytes in front of the two entries that
    // w6Entries asks for by default. Lowering the counter by that much makes the section end just
    // before them.
    stream.counter[2] = full - 4 - 2 * kSaveNotificationSize; // cut before the marker
    Seen().reads.clear();
    EXPECT_GE(SaveGame_GameCodec().readWorldState(), 0);
    EXPECT_EQ(Seen().reads, std::vector<std::string>{"W2:wallets-0"}) << "everything but the notifications";

    // Three more than may be kept. The save still succeeds, and the owner gets exactly the
    // capacity back.
    Seen().w6Entries = kSaveNotificationCapacity + 3;
    ASSERT_GT(SaveGame_Write(false, -1, 0), 0);
    Seen().reads.clear();
    EXPECT_GE(SaveGame_GameCodec().readWorldState(), 0);
    EXPECT_EQ(Seen().reads.back(), "W6:" + std::to_string(kSaveNotificationCapacity));
}

TEST_F(SaveSectionsTest, AProgressionSectionPastItsBufferFailsTheSave) {
    // 0xFFF0 is 65520 bytes for P1 alone, before the block lengths and the 15 bytes of text in P3
    // and P4 are added.
    Seen().p1Bytes = 0xFFF0;
    EXPECT_EQ(SaveGame_WriteProgressionSection(), -1);
    Seen().p1Bytes = 0x8000;
    // The returned length covers the whole section, so it must be more than P1's 32768 bytes.
    EXPECT_GT(SaveGame_WriteProgressionSection(), 0x8000);
}

TEST_F(SaveSectionsTest, BanterFactsComeBackUpToTheStoreCapacity) {
    std::vector<criteria_resolution::Fact> facts(kFactStoreCapacity + 5);
    // Names count from 1, so the fact at place i is named i + 1. The last one kept must then be
    // named kFactStoreCapacity, which shows that the first facts stay and the five at the end are
    // dropped.
    for (size_t i = 0; i < facts.size(); ++i) facts[i] = {uint64_t(i + 1), int64_t(i * 2), 10.0};
    MainSection_ApplyBanterFacts(reinterpret_cast<const uint8_t*>(facts.data()),
                                 uint32_t(facts.size() * sizeof facts[0]));
    const criteria_resolution::BanterFactList& list = FactStore_GetList();
    ASSERT_EQ(list.count, kFactStoreCapacity);
    EXPECT_EQ(list.items[kFactStoreCapacity - 1].name, kFactStoreCapacity);
    // An empty block replaces the list too: the facts from the call before must be gone, not kept.
    MainSection_ApplyBanterFacts(nullptr, 0);
    EXPECT_EQ(FactStore_GetList().count, 0u);
}

// Writes the stages of a small pickup set, applies them to a changed profile, then applies a block
// with bad indexes and a bad count.
TEST_F(SaveSectionsTest, PickupStagesTravelForSavedPickupsAndOnlyKnownIndexesComeBack) {
    SaveSectionServices services = Services();
    // Five pickups make 0 to 4 the valid indexes, and the next service excludes index 1 from the
    // save.
    services.pickupCount = [] { return 5; };
    services.pickupSaved = [](int32_t index) { return index != 1; };
    // Stands in for the inventory's upgrade. Its 9 at index 4 survives only if this runs after the
    // profile's reset and the saved stages.
    services.autoUpgradePickups = [] { Profile_GetForChange()->upgrades[4].stage = 9; };
    SaveSections_SetServices(&services);
    Profile* profile = Profile_GetForChange();
    Profile_SetDefaults(profile);
    profile->upgrades[0].stage = 2;
    profile->upgrades[1].stage = 3; // not saved
    profile->upgrades[3].stage = 0;
    profile->upgrades[6].stage = 1; // past the database
    uint8_t block[64];
    // A 32-bit count, then 8 bytes for each pair of index and stage: 4 + 2 * 8 = 20. Only indexes
    // 0 and 3 qualify, and a stage of 0 is written like any other.
    ASSERT_EQ(WorldState_WritePickupStages(block, sizeof block), 4u + 2 * 8);
    const uint32_t expected[] = {2, 0, 2, 3, 0};
    EXPECT_EQ(0, std::memcmp(block, expected, sizeof expected));

    // Changed after the write, so that the apply has something to reset. The block carries no xp.
    profile->upgrades[0].xp = 50;
    ASSERT_TRUE(WorldState_ApplyPickupStages(block, 4 + 2 * 8));
    EXPECT_EQ(profile->upgrades[0].stage, 2);
    EXPECT_EQ(profile->upgrades[0].xp, 0) << "reset before the stages";
    EXPECT_EQ(profile->upgrades[1].stage, -1);
    EXPECT_EQ(profile->upgrades[3].stage, 0);
    EXPECT_EQ(profile->upgrades[4].stage, 9) << "raised by the inventory";
    EXPECT_EQ(profile->upgrades[6].stage, -1);

    // Indexes past the pickups or the profile, and a count past the block, are dropped.
    const uint32_t hostile[] = {4, 7, 1, 1026, 1, 2, 5};
    ASSERT_TRUE(WorldState_ApplyPickupStages(reinterpret_cast<const uint8_t*>(hostile), sizeof hostile - 4));
    EXPECT_EQ(profile->upgrades[2].stage, -1) << "the third pair is not all there";
    EXPECT_EQ(profile->upgrades[0].stage, -1);
    // Three bytes cannot hold even the count, the one case here that is refused outright.
    EXPECT_FALSE(WorldState_ApplyPickupStages(block, 3));
    Profile_SetDefaults(profile);
}

TEST_F(SaveSectionsTest, CountersComeBackByKeyAndThoseTheTableLostAreDropped) {
    // Static because the lambda below captures nothing and returns the table itself, which the
    // apply then changes in place.
    static SaveCounterEntry table[3];
    SaveSectionServices services = Services();
    services.counterTable = [](uint32_t* count) {
        *count = 3;
        return table;
    };
    SaveSections_SetServices(&services);
    table[0] = {10, 1};
    table[1] = {20, 2};
    table[2] = {30, 3};
    uint8_t block[48];
    // Three entries of 16 bytes each fill the block exactly.
    ASSERT_EQ(MainSection_WriteCounters(block, sizeof block), 48u);

    // The game now has no counter 20, and a new one, 25, between the others.
    table[0] = {10, 0};
    // Key 25 takes the place that 20 had. Matching by position would give it the saved 2; matching
    // by key leaves its 7 alone.
    table[1] = {25, 7};
    table[2] = {30, 0};
    MainSection_ApplyCounters(block, sizeof block);
    EXPECT_EQ(table[0].value, 1u);
    EXPECT_EQ(table[1].value, 7u) << "not in the save: kept";
    EXPECT_EQ(table[2].value, 3u);
    EXPECT_EQ(table[1].key, 25u) << "the table keeps its order";
}

// Plays the game's side of the progress block: the value array and the two name lists that the
// services below read, clear and fill.
struct Progress {
    uint16_t values[kProgressValueCount] = {};
    std::vector<std::string> names[2];
};
Progress& Hooks() {
    static Progress progress;
    return progress;
}

TEST_F(SaveSectionsTest, ProgressValuesDropTheirTrailingZerosAndNamesStayWithinTheBlock) {
    SaveSectionServices services = Services();
    // Hands out the array itself. No service sets a value, so the apply writes the saved ones
    // through this pointer.
    services.progressValues = [] { return Hooks().values; };
    services.progressNameCount = [](int32_t list) { return uint32_t(Hooks().names[list].size()); };
    services.progressName = [](int32_t list, uint32_t index, uint32_t* length) {
        *length = uint32_t(Hooks().names[list][index].size());
        return Hooks().names[list][index].c_str();
    };
    // Empties the values and both name lists at once. The apply must call it before it stores
    // anything, and only once the whole block has proved readable.
    services.progressClear = [] { Hooks() = Progress{}; };
    services.progressAddName = [](int32_t list, const char* name, uint32_t length) {
        Hooks().names[list].emplace_back(name, length);
    };
    SaveSections_SetServices(&services);
    Hooks() = Progress{};
    uint8_t block[256];
    // Twelve bytes are three 32-bit counts: one for the values and one for each of the two name
    // lists.
    EXPECT_EQ(MainSection_WriteProgress(block, sizeof block), 12u) << "all zero: a count of 0";
    uint32_t count = 1;
    std::memcpy(&count, block, 4);
    EXPECT_EQ(count, 0u);

    Hooks().values[0] = 5;
    Hooks().values[2] = 9;
    Hooks().names[1] = {"Gate", "Bridge"};
    const uint32_t length = MainSection_WriteProgress(block, sizeof block);
    // The last value that is not zero is at index 2, so three 2-byte values are saved, the zero at
    // index 1 among them. Then come list 0's count, list 1's count, and each name behind a 32-bit
    // length without a terminator: 36 bytes in all.
    ASSERT_EQ(length, 4u + 3 * 2 + 4 + 4 + (4 + 4) + (4 + 6));
    // Index 7 is beyond the three saved values, so only the clearing can bring it back to 0.
    Hooks().values[7] = 1;
    MainSection_ApplyProgress(block, length);
    EXPECT_EQ(Hooks().values[2], 9);
    EXPECT_EQ(Hooks().values[7], 0) << "cleared first";
    EXPECT_EQ(Hooks().names[1], (std::vector<std::string>{"Gate", "Bridge"}));

    // A block that breaks anywhere (a name past its end, a name of 64 bytes, more than 512
    // values) is refused whole: the lists and values stay as they were.
    Hooks().values[7] = 1;
    // One byte less cuts off the last letter of "Bridge". By then the values and "Gate" have been
    // read without trouble, yet nothing may have changed.
    MainSection_ApplyProgress(block, length - 1);
    EXPECT_EQ(Hooks().names[1], (std::vector<std::string>{"Gate", "Bridge"}));
    EXPECT_EQ(Hooks().values[7], 1);
    uint8_t broken[256];
    std::memcpy(broken, block, length);
    const uint32_t longName = 64;
    // Offset 18 is the length field of "Gate", behind the values and the two list counts.
    std::memcpy(broken + 4 + 3 * 2 + 4 + 4, &longName, 4);
    MainSection_ApplyProgress(broken, length);
    EXPECT_EQ(Hooks().values[7], 1);
    const uint32_t tooMany = 513;
    // Copied afresh, so that the value count is the only thing wrong with this block.
    std::memcpy(broken, block, length);
    std::memcpy(broken, &tooMany, 4);
    MainSection_ApplyProgress(broken, length);
    EXPECT_EQ(Hooks().values[7], 1);
    Hooks().values[7] = 0;

    // Without the values the names travel behind a count of 0, and a saved count's values are
    // stepped over.
    services.progressValues = nullptr;
    SaveSections_SetServices(&services);
    Hooks().names[1] = {"Gate", "Bridge"};
    const uint32_t namesOnly = MainSection_WriteProgress(block, sizeof block);
    EXPECT_EQ(namesOnly, length - 3 * 2);
    std::memcpy(&count, block, 4);
    EXPECT_EQ(count, 0u);
    MainSection_ApplyProgress(block, namesOnly);
    EXPECT_EQ(Hooks().names[1], (std::vector<std::string>{"Gate", "Bridge"}));
    services.progressValues = [] { return Hooks().values; };
    SaveSections_SetServices(&services);
    // Set again because the apply above cleared the values. It makes the next block carry three of
    // them.
    Hooks().values[2] = 9;
    const uint32_t withValues = MainSection_WriteProgress(block, sizeof block);
    // The values are in the block but have nowhere to go now. The reader must still pass over
    // their 6 bytes, or it would take them for the first name count.
    services.progressValues = nullptr;
    SaveSections_SetServices(&services);
    ASSERT_EQ(withValues, namesOnly + 3 * 2);
    MainSection_ApplyProgress(block, withValues);
    EXPECT_EQ(Hooks().names[1], (std::vector<std::string>{"Gate", "Bridge"}));
}

// The live UI request record, which the apply writes into, next to a log of what was posted.
struct UiPosts {
    uint8_t record[kUiRequestRecordSize] = {};
    std::vector<std::string> posts;
};
UiPosts& Ui() {
    static UiPosts ui;
    return ui;
}

TEST_F(SaveSectionsTest, OnlyTheFirstPendingUiRequestIsPostedAgainAndBytes40And41Stay) {
    SaveSectionServices services = Services();
    services.uiRequestRecord = [] { return Ui().record; };
    services.postMessage = [](int32_t id, float seconds, int32_t argument) {
        Ui().posts.push_back("message " + std::to_string(id) + " " + std::to_string(int(seconds)) + " " +
                             std::to_string(argument));
        return true;
    };
    services.postMenu = [](int32_t id, int32_t argument) {
        Ui().posts.push_back("menu " + std::to_string(id) + " " + std::to_string(argument));
        return true;
    };
    // The unnamed parameter is left out of the text, so the expected entry shows 5, 6 and 8 but no
    // 7.
    services.postEx = [](int32_t id, int32_t a, int32_t b, int32_t, int32_t d) {
        Ui().posts.push_back("ex " + std::to_string(id) + " " + std::to_string(a) + " " + std::to_string(b) +
                             " " + std::to_string(d));
        return true;
    };
    SaveSections_SetServices(&services);
    struct Case {
        int32_t fields[10]; // message A, B, duration A, B (whole seconds), argument, menu, ex, 3 args
        const char* posted;
        // Byte offset of the id that was posted, four times its field index: the menu is field 5,
        // so 20. That id must be 0 in the record afterwards.
        uint32_t zeroedAt;
    };
    // Each row blanks the ids ahead of the one expected, which spells out the order: message A,
    // message B, menu, ex. The ids after it stay set and must not be posted.
    const Case cases[] = {
        {{11, 12, 3, 4, 5, 13, 14, 6, 7, 8}, "message 11 3 5", 0},
        {{0, 12, 3, 4, 5, 13, 14, 6, 7, 8}, "message 12 4 5", 4},
        {{0, 0, 3, 4, 5, 13, 14, 6, 7, 8}, "menu 13 5", 20},
        {{0, 0, 3, 4, 5, 0, 14, 6, 7, 8}, "ex 14 5 6 8", 24},
    };
    for (const Case& c : cases) {
        uint8_t saved[kUiRequestRecordSize] = {};
        for (int i = 0; i < 10; ++i) {
            // The durations are stored as floats. Copying the integer's bits would give a number
            // close to zero instead of whole seconds.
            if (i == 2 || i == 3) {
                const float seconds = float(c.fields[i]);
                std::memcpy(saved + i * 4, &seconds, 4);
            } else {
                std::memcpy(saved + i * 4, &c.fields[i], 4);
            }
        }
        // The ten fields end at byte 39. Byte 40 of the save must not replace the live one, while
        // byte 47 must arrive.
        saved[40] = 0xAA;
        saved[47] = 0xBB;
        Ui() = UiPosts{};
        Ui().record[40] = 1;
        Ui().record[41] = 2;
        MainSection_ApplyUiRequest(saved, sizeof saved);
        EXPECT_EQ(Ui().posts, std::vector<std::string>{c.posted});
        EXPECT_EQ(Ui().record[40], 1);
        EXPECT_EQ(Ui().record[41], 2);
        EXPECT_EQ(Ui().record[47], 0xBB) << "the rest is copied whole";
        // Starts at -1 so that the 0 checked below can only come from the record.
        int32_t id = -1;
        std::memcpy(&id, Ui().record + c.zeroedAt, 4);
        EXPECT_EQ(id, 0) << c.posted;
    }
}

// The layout is a flag byte, a 32-bit length and the reference itself. With the flag at 0 the
// length is at byte 1 and the reference at byte 5.
TEST_F(SaveSectionsTest, TheThrownWeaponsReferenceIsTakenOnlyWithinItsBlock) {
    std::vector<uint8_t> block(1 + 4 + 3, 0);
    block[1] = 3;
    block[5] = 'r';
    uint32_t size = 0;
    EXPECT_EQ(MainSection_ThrownWeaponReference(block.data(), uint32_t(block.size()), &size),
              block.data() + 5);
    EXPECT_EQ(size, 3u);
    // With 7 bytes given, a reference of 3 bytes from offset 5 would end at 8.
    EXPECT_EQ(MainSection_ThrownWeaponReference(block.data(), uint32_t(block.size()) - 1, &size), nullptr)
        << "a reference past its block";
    // With the flag set, 244 more bytes stand before the length. It moves to 1 + 244 = 245, and
    // the reference starts at 249.
    std::vector<uint8_t> away(1 + 244 + 4 + 2, 0);
    away[0] = 1;
    away[245] = 2;
    EXPECT_EQ(MainSection_ThrownWeaponReference(away.data(), uint32_t(away.size()), &size), away.data() + 249)
        << "after the 240-byte part";
    EXPECT_EQ(MainSection_ThrownWeaponReference(block.data(), 4, &size), nullptr) << "shorter than 5 bytes";
    // All 300 bytes are present, so only the limit on the reference's size can refuse this one.
    std::vector<uint8_t> big(1 + 4 + 300, 0);
    big[1] = 0x2C;
    big[2] = 0x01; // 300
    EXPECT_EQ(MainSection_ThrownWeaponReference(big.data(), uint32_t(big.size()), &size), nullptr)
        << "more than 256 bytes";
}

} // namespace
