// The save game against a real container: what a save leaves in its slot, the automatic slot
// choice, the partial rewrites, copies and loads, and the checkpoint file.
#include "save/save_game.h"

#include "filesystem/mount.h"
#include "filesystem/tests/file_test_support.h"
#include "save/save_stream.h"
#include "save/tests/save_game_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <utility>

namespace {

using savegametest::g_world;
using SaveGameTest = savegametest::SaveGameFixture;

TEST_F(SaveGameTest, ASaveLeavesItsHeaderAndSectionsInTheFirstFreeAutomaticSlot) {
    OpenContainer();
    g_world.texts[1] = "Realm";
    g_world.realmVariable = 9; // above 7: no image
    g_world.newGamePlus = true;
    g_world.mainBytes = 1000;
    SaveGame_SetLastMessageId(77);
    SaveGame_RaiseRequiredChunk(3);
    g_world.now = 123456;
    const int32_t length = SaveGame_Write(true, -1, 5);
    EXPECT_EQ(length, 4 + 8 + 1000 + 8 + 8) << "format word, blocks, level counts, trailer";
    // SaveGame_Write only queues its pieces; until Flush has written them out, DiscHeader would
    // still read the old bytes of the slot.
    Flush();

    const SaveSlotHeader header = DiscHeader(0);
    EXPECT_EQ(header.saveTime, 123456);
    EXPECT_EQ(header.kind, kSlotKindValid);
    EXPECT_EQ(header.buildNumber, kSaveUnknownBuild);
    EXPECT_STREQ(header.title, "Save Game") << "no realm, region or quest text: the texts stay empty";
    EXPECT_EQ(header.difficulty, 2);
    EXPECT_EQ(header.playTime, 3600);
    EXPECT_EQ(header.reason, 5);
    EXPECT_EQ(header.section1Length, length);
    EXPECT_GT(header.section2Length, 0);
    EXPECT_GT(header.section3Length, 0);
    EXPECT_EQ(header.requiredChunk, 3);
    EXPECT_EQ(header.imageId, 0);
    EXPECT_EQ(header.sequence, 1);
    EXPECT_EQ(header.newGamePlus, 1);
    EXPECT_EQ(header.layoutFlag, 1);
    // The save used number 1, so the counter moves on to 2. The chosen slot is recorded, but the
    // current slot stays -1: making an automatic save does not attach the game to the slot it went
    // to.
    EXPECT_EQ(SaveData_GetNextSequence(), 2);
    EXPECT_EQ(SaveData_GetAutoChosenSlot(), 0);
    EXPECT_EQ(SaveData_GetCurrentSlot(), -1);

    std::vector<uint8_t> main(static_cast<size_t>(length));
    // A header with layoutFlag 1 goes with kSection1OffsetLayout1. Reading at the other layout's
    // offset would give bytes that are not this section.
    ASSERT_TRUE(SaveData_ReadFileAt(main.data(), main.size(), SaveSlot_Offset(0) + kSection1OffsetLayout1));
    uint32_t word[2];
    std::memcpy(word, main.data(), 4);
    EXPECT_EQ(word[0], kSaveFormatWord);
    // The trailer is the last 8 bytes: with a length of 1028 the message id starts at byte 1020
    // and the reason at 1024.
    std::memcpy(word, main.data() + main.size() - 8, 8);
    EXPECT_EQ(word[0], 77u) << "the last message id";
    EXPECT_EQ(word[1], 5u) << "the save reason";

    // The header's image follows the realm variable; a reason of 0 keeps the saved reason.
    g_world.realmVariable = 6;
    SaveGame_Write(true, -1, 0);
    EXPECT_EQ(SaveData_CurrentSlotHeader()->imageId, 6);
    Flush();
    // The second automatic save took slot 1. Its main section has the same length, as mainBytes
    // has not changed, so the buffer still fits and is reused.
    ASSERT_TRUE(SaveData_ReadFileAt(main.data(), main.size(), SaveSlot_Offset(1) + kSection1OffsetLayout1));
    std::memcpy(word, main.data() + main.size() - 8, 8);
    EXPECT_EQ(word[1], 5u);
}

TEST_F(SaveGameTest, TitlesJoinTheNonEmptyPartsAndStopAt255Characters) {
    const std::string longText(300, 'x');
    const struct {
        const char* realm;
        const char* region;
        const char* quest;
        std::string expected;
    } cases[] = {
        {"A", "A", "Q", "A - Q"},
        {"A", "B", "Q", "A - B - Q"},
        {"", "B", "Q", "B - Q"},
        {"", "", "Q", "Q"},
        {"A", "", nullptr, "A"},
        {"", "", nullptr, "Save Game"},
        {longText.c_str(), "B", "Q", std::string(255, 'x')},
    };
    // A region equal to the realm is dropped ("A", "A", "Q" gives "A - Q"), an empty or null part
    // brings no separator with it, and with no part left the title falls back to "Save Game".
    for (const auto& c : cases) {
        char title[kSlotTitleSize];
        // A title of 255 characters takes 256 bytes with its terminator; the comparison below
        // reads up to that terminator.
        SaveSlotHeader_BuildTitle(c.realm, c.region, c.quest, title);
        EXPECT_EQ(title, c.expected) << c.realm << " / " << c.region;
    }
}

TEST_F(SaveGameTest, ElevenAutomaticSavesFillTheTenSlotsThenOverwriteTheOldest) {
    OpenContainer();
    g_world.mainBytes = 64;
    for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(AutoSave(1000 + i), i);
    // Slots 0 to 9 now hold the numbers 1 to 10, so slot 0 is the oldest. It takes number 11,
    // which leaves slot 1, with number 2, as the next to be overwritten.
    EXPECT_EQ(AutoSave(2000), 0) << "the lowest sequence number";
    EXPECT_EQ(DiscHeader(0).sequence, 11);
    EXPECT_EQ(AutoSave(2001), 1);

    // A fresh scan of the table finds the latest slot and the next number.
    SaveData_SetNextSequence(1);
    // The counter was just set back to 1, so the values below can come only from the headers: the
    // largest number is 12, in slot 1, which makes 13 the next.
    SaveSlots_ScanLatest();
    EXPECT_EQ(SaveData_GetNextSequence(), 13);
    EXPECT_EQ(SaveData_GetAutoChosenSlot(), 1);
}

TEST(SaveSlotsTest, OnlySlotsZeroToNineAreAutomatic) {
    // The slots lie on both sides of each end of the range, so a limit moved by one shows here.
    for (const auto& [slot, automatic] :
         {std::pair{-1, false}, {INT32_MIN, false}, {0, true}, {9, true}, {10, false}, {19, false}})
        EXPECT_EQ(SaveSlots_IsAutoSaveSlot(slot), automatic) << slot;
}

TEST_F(SaveGameTest, AutomaticSavesNumberedAtTheLargestNumberRunOnThroughTheWrap) {
    OpenContainer();
    g_world.mainBytes = 64;
    // Nine automatic saves numbered up to the largest 32-bit number.
    for (int32_t slot = 0; slot < 9; ++slot) {
        // Slot 0 gets INT32_MAX - 8 and slot 8 gets INT32_MAX. Slot 9 is left empty, so the first
        // save after the scan has a free place.
        SaveSlotHeader header = savetest::MakeHeader(INT32_MAX - 8 + slot, 100, 100, 100);
        header.saveTime = 100 + slot;
        SaveData_SetSlotHeader(slot, header);
    }
    SaveSlots_ScanLatest();
    EXPECT_EQ(SaveData_GetAutoChosenSlot(), 8);
    EXPECT_EQ(SaveData_GetNextSequence(), INT32_MIN) << "the next number, past the wrap";
    EXPECT_EQ(AutoSave(200), 9) << "the empty slot";
    EXPECT_EQ(DiscHeader(9).sequence, INT32_MIN);
    // Slot 9 now holds INT32_MIN, which a plain signed comparison would take for the oldest. The
    // choice has to allow for the wrap, and then slot 0, with INT32_MAX - 8, is the oldest.
    EXPECT_EQ(AutoSave(201), 0) << "the oldest: the lowest number before the wrap";
    EXPECT_EQ(DiscHeader(0).sequence, INT32_MIN + 1);
    SaveSlots_ScanLatest();
    EXPECT_EQ(SaveData_GetAutoChosenSlot(), 0) << "the save past the wrap is the latest";
    EXPECT_EQ(SaveData_GetNextSequence(), INT32_MIN + 2);
    EXPECT_EQ(SaveSlots_PickAutoSlot(), 1);
}

TEST_F(SaveGameTest, SlotsWithoutNumbersAreChosenByTheirTimeAndKeepTheirPlace) {
    OpenContainer();
    // Headers of an older build: sequence 0 in slots 0-9 but slot 7, saved at mixed times.
    const int64_t times[10] = {50, 40, 30, 45, 20, 60, 20, 0, 70, 80};
    for (int32_t slot = 0; slot < 10; ++slot) {
        SaveSlotHeader header = savetest::MakeHeader(0, 100, 100, 100);
        header.saveTime = times[slot];
        if (slot == 7) header.sequence = -5; // numbered (past the wrap): newer than any zero
        SaveData_SetSlotHeader(slot, header);
    }
    // Slots 4 and 6 share the time 20, and the lower slot wins. Slot 7 has the earlier time 0, but
    // its number keeps it out of the comparison by time.
    EXPECT_EQ(SaveSlots_PickAutoSlot(), 4) << "the oldest, the earlier of two equal times";
    SaveSlots_ScanLatest();
    EXPECT_EQ(SaveData_GetAutoChosenSlot(), 7) << "a numbered slot over the never-numbered";
    SaveSlotHeader unnumbered = savetest::MakeHeader(0, 100, 100, 100);
    unnumbered.saveTime = times[7];
    SaveData_SetSlotHeader(7, unnumbered);
    SaveSlots_ScanLatest();
    EXPECT_EQ(SaveData_GetAutoChosenSlot(), 9) << "the newest of the never-numbered";

    SaveSlotHeader empty{};
    SaveData_SetSlotHeader(3, empty);
    // Slot 7 is now unnumbered with time 0, older than the rest, yet the empty slot is still taken
    // before it.
    EXPECT_EQ(SaveSlots_PickAutoSlot(), 3) << "an empty slot first";
}

TEST_F(SaveGameTest, LoadingAManualSlotDetachesTheGameFromIt) {
    OpenContainer();
    g_world.mainBytes = 300;
    ASSERT_GT(SaveGame_Write(true, 12, 0), 0);
    Flush();
    const SaveSlotHeader before = DiscHeader(12);
    ASSERT_EQ(before.kind, kSlotKindValid);

    // Wiping the start of the buffer makes sure that the parse below succeeds on what the load
    // brought in, not on what the write left there.
    std::memset(SaveData_Stream().main, 0, 64);
    // With false the load restarts at once through restartFromCheckpoint; with true, as for slot 4
    // below, it goes through requestRestart.
    SaveGame_Load(12, false);
    EXPECT_EQ(SaveData_GetCurrentSlot(), -1);
    EXPECT_TRUE(SaveGame_LoadedFromSave());
    EXPECT_EQ(g_world.restarts, 1);
    EXPECT_EQ(static_cast<int32_t>(SaveData_Stream().counter[0]), before.section1Length);
    EXPECT_TRUE(SaveGame_ParseLoaded());

    // The length comes back positive although nothing is queued, so a positive result does not
    // show that a slot was written.
    EXPECT_GT(SaveGame_WriteWorldStateOnly(), 0);
    EXPECT_EQ(SaveData_QueuedCount(), 0) << "no slot to rewrite";

    // An automatic slot loaded stays current: its rewrite lands, as the latest save.
    ASSERT_GT(SaveGame_Write(true, 4, 0), 0);
    // The save into slot 13 is newer than the one in slot 4, so the rewrite of slot 4 has to take
    // a fresh number to become the latest.
    ASSERT_GT(SaveGame_Write(true, 13, 0), 0);
    Flush();
    SaveGame_Load(4, true);
    EXPECT_EQ(SaveData_GetCurrentSlot(), 4);
    EXPECT_EQ(g_world.restartRequests, 1);
    const int32_t next = SaveData_GetNextSequence();
    EXPECT_GT(SaveGame_WriteWorldStateOnly(), 0);
    EXPECT_EQ(SaveData_QueuedCount(), 3);
    Flush();
    EXPECT_EQ(DiscHeader(4).sequence, next) << "it became the newest";
    EXPECT_EQ(SaveData_GetNextSequence(), next + 1);
    EXPECT_EQ(DiscHeader(4).kind, kSlotKindValid);
}

TEST_F(SaveGameTest, AnOlderLayoutIsReadAndCopiedWithItsMainSectionLower) {
    OpenContainer();
    SaveSlotHeader header = savetest::MakeHeader(4, 600, 10, 20);
    header.layoutFlag = 0;
    const std::vector<uint8_t> main = savetest::Pattern(4, 1, 600);
    const int64_t base = SaveSlot_Offset(2);
    ASSERT_TRUE(SaveData_WriteFileAt(main.data(), main.size(), base + kSection1OffsetLayout0));
    ASSERT_TRUE(SaveData_WriteFileAt(&header, sizeof header, base));
    SaveData_SetSlotHeader(2, header);

    SaveGame_CopySlot(15, 2);
    Flush();
    const SaveSlotHeader copy = DiscHeader(15);
    EXPECT_EQ(copy.kind, kSlotKindValid);
    EXPECT_EQ(copy.layoutFlag, 0);
    std::vector<uint8_t> copied(600);
    // The main section is expected 132096 bytes past the slot's start. The offset is spelled out,
    // so the check does not lean on the constant used to write the source.
    ASSERT_TRUE(SaveData_ReadFileAt(copied.data(), copied.size(), SaveSlot_Offset(15) + 136256 - 4160));
    EXPECT_EQ(copied, main);
    // The suffix on 15ll makes the product 64 bits wide; the sum is 25298936.
    EXPECT_EQ(SaveSlot_Offset(15) + kSection1OffsetLayout0, 136256 + 15ll * 1677512);
}

TEST_F(SaveGameTest, SlotsFromScriptsAndHeadersThatDoNotFitAreRefused) {
    OpenContainer();
    SaveSlotHeader header = savetest::MakeHeader(3, 100, 100, 0x30000); // world state past its area
    SaveData_SetSlotHeader(5, header);
    EXPECT_FALSE(SaveSlots_IsValid(5));
    SaveGame_Load(5, false);
    SaveGame_Load(25, false);
    SaveGame_CopySlot(11, 5);
    SaveGame_CopySlot(20, 0);
    SaveGame_ReloadWorldState(5);
    // Both counters still at zero show that each refused call stopped before it restarted the game
    // or queued a write.
    EXPECT_EQ(g_world.restarts, 0);
    EXPECT_EQ(SaveData_QueuedCount(), 0);
    EXPECT_GT(SaveGame_Write(true, 20, 0), 0);
    EXPECT_EQ(SaveData_QueuedCount(), 0) << "slot 20 is no save slot";
}

TEST_F(SaveGameTest, AnOverflowFailsOnlyItsOwnSave) {
    OpenContainer();
    g_world.mainBytes = kSaveMainSize; // with its framing, past the main buffer
    EXPECT_EQ(SaveGame_Write(true, -1, 0), -1);
    EXPECT_EQ(SaveData_QueuedCount(), 0) << "nothing queued";
    EXPECT_EQ(SaveData_Stream().error, kSaveStreamOverflow);
    EXPECT_EQ(SaveGame_Sections().streamError, kSaveStreamOverflow) << "the manual save refuses it too";

    g_world.mainBytes = 100;
    EXPECT_GT(SaveGame_Write(true, -1, 0), 0) << "the next save starts clean";
    // A whole save queues five writes, against three for the world state rewrite.
    EXPECT_EQ(SaveData_QueuedCount(), 5);
}

TEST_F(SaveGameTest, TheCheckpointFileIsReadWithinItsBuffersAndTheFile) {
    filetest::TempFolder root;
    setenv("PUB_PATH", root.Path().c_str(), 1);
    ASSERT_TRUE(sysStartFileSystem());
    g_world.dataFolder = root.Path();
    g_world.mainBytes = 40;
    ASSERT_GT(SaveGame_Write(false, -1, 0), 0);
    const SaveStream& stream = SaveData_Stream();
    // The lengths are copied because stream refers to the live buffers, whose counters are changed
    // below and replaced by each read.
    const uint32_t lengths[3] = {stream.counter[0], stream.counter[1], stream.counter[2]};
    // The file is three 32-bit lengths followed by the three sections. The lengths in declared may
    // differ from the bytes that follow, and keep cuts the file short; a keep beyond its size
    // leaves it whole.
    auto write = [&](const uint32_t declared[3], size_t keep) {
        std::string bytes(reinterpret_cast<const char*>(declared), 12);
        bytes.append(reinterpret_cast<const char*>(stream.main), lengths[0]);
        bytes.append(reinterpret_cast<const char*>(stream.progression), lengths[1]);
        bytes.append(reinterpret_cast<const char*>(stream.worldState), lengths[2]);
        bytes.resize(std::min(keep, bytes.size()));
        filetest::WriteBytes(root / "checkpoint.SGA", bytes);
    };
    write(lengths, SIZE_MAX);
    SaveData_Stream().counter[0] = 0;
    // The upper-case name still finds the file, so the comparison ignores case. The name is used
    // up by the parse, so every later attempt has to set it again.
    SaveGame_SetCheckpointName("CHECKPOINT");
    EXPECT_TRUE(SaveGame_ParseLoaded());
    EXPECT_EQ(stream.counter[0], lengths[0]);
    EXPECT_EQ(SaveGame_CheckpointName()[0], '\0');

    // Lengths past the buffers or the file: reads stop there, and the cut section fails.
    const uint32_t huge[3] = {0xFFFFFFF0u, 5, 5};
    // The main section is 4 + 8 + 40 + 8 + 8 = 68 bytes, of which the file keeps 30, while its
    // declared length is near 4 GB.
    write(huge, 12 + 30);
    SaveGame_SetCheckpointName("checkpoint");
    EXPECT_FALSE(SaveGame_ParseLoaded());
    EXPECT_EQ(stream.counter[1], 0u) << "the progression section lies past the file";

    // A name other than "checkpoint" reads no file; a missing file leaves the buffers.
    std::filesystem::remove(root / "checkpoint.SGA");
    // The fill shows whether a read touched the buffer. It also covers the format word, so a parse
    // of the old contents fails.
    std::memset(stream.main, 0xEE, 16);
    SaveGame_SetCheckpointName("checkpoint");
    EXPECT_FALSE(SaveGame_ParseLoaded());
    EXPECT_EQ(stream.main[15], 0xEE);
    write(lengths, SIZE_MAX);
    SaveGame_SetCheckpointName("autosave");
    EXPECT_FALSE(SaveGame_ParseLoaded()) << "the buffers hold no save";
    EXPECT_EQ(stream.main[15], 0xEE) << "only \"checkpoint\" names the file";
    sysStopFileSystem();
    unsetenv("PUB_PATH");
}

} // namespace
