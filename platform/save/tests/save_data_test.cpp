/*
 * Drives the save module through its public calls against a real container file. The tests look at
 * the result from three sides: the bytes in the file, the order of writes and syncs seen by an
 * observer, and the service calls noted in g_recorder. A typical test opens the container, queues
 * a save, flushes and reads back. A restart is played by SaveData_Reset, after which the services
 * have to be installed again before the location is set; the file itself stays, so the next
 * opening finds what was flushed.
 */
#include "platform/save/save_data.h"
#include "platform/save/tests/save_test_support.h"
#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <tuple>

namespace {

using savetest::Count;
using savetest::g_recorder;
using savetest::MakeHeader;
using savetest::Pattern;
using savetest::SaveFixture;

// Notes the order of writes and syncs, and can make one chosen write fail. The log is handed to
// the observer by address, so it has to outlive the flushes it watches.
struct IoLog {
    std::vector<std::string> events; // "W <offset> <length>" or "S"
    int failWrite = -1;              // the write (0-based) that fails, -1 none
    // Syncs are not counted. A test sets this back to 0 to aim failWrite at a write of the next
    // flush.
    int writes = 0;
};

// The return value decides the outcome: false makes the write fail. A failing write is still
// logged.
bool RecordIo(const SaveIoEvent& event, void* user) {
    auto* log = static_cast<IoLog*>(user);
    if (event.kind == eSaveIo::kSync) {
        log->events.push_back("S");
        return true;
    }
    log->events.push_back("W " + std::to_string(event.offset) + " " + std::to_string(event.length));
    // Compares the count before it goes up, so failWrite 1 hits the second write, and -1 matches
    // none.
    return log->writes++ != log->failWrite;
}

// Spells an expected write the way RecordIo logs it.
std::string W(int64_t offset, uint64_t length) {
    return "W " + std::to_string(offset) + " " + std::to_string(length);
}

/// Holds three sections for the save writers and makes them the save under way.
struct SaveBuffers {
    // g_recorder keeps bare pointers into these vectors, so the object must stay alive until the
    // save writers have run.
    std::vector<uint8_t> section[3];

    SaveBuffers(int32_t sequence, uint32_t length1, uint32_t length2, uint32_t length3) {
        const uint32_t lengths[3] = {length1, length2, length3};
        for (int i = 0; i < 3; ++i) section[i] = Pattern(sequence, i + 1, lengths[i]);
        *SaveData_CurrentSlotHeader() = MakeHeader(sequence, length1, length2, length3);
        // The next save takes this number, so the header read back later carries the sequence
        // given here.
        SaveData_SetNextSequence(sequence);
        for (int i = 0; i < 3; ++i) {
            g_recorder.sections.data[i] = section[i].data();
            g_recorder.sections.length[i] = lengths[i];
        }
    }
};

// Plays two runs on one container: the first finds nothing stored and takes the default options,
// the second finds a header and a record of the right version.
TEST_F(SaveFixture, AFirstStartMakesTheContainerAndASecondFindsItsOptions) {
    SaveData_SetBuildNumber(30004); // start-up passes the executable's build
    ASSERT_TRUE(SaveData_InitLocation());
    EXPECT_EQ(std::string(SaveData_GetPath()), Container());
    struct stat info;
    ASSERT_EQ(stat(Container().c_str(), &info), 0);
    // The container has its full size from the start, before any slot is written.
    EXPECT_EQ(info.st_size, kSaveFileSize);
    ASSERT_TRUE(SaveData_CreateWriteQueue());

    SaveData_Step();
    EXPECT_EQ(g_recorder.calls,
              (std::vector<std::string>{"applyDefaultOptions", "deriveSequence", "setDescription"}));
    // The header is only queued by now, because the first step returns before the flush.
    EXPECT_EQ(SaveData_QueuedCount(), 1);
    // Slots 0 to 9 are the automatic ones, so the first free manual slot of an empty container is
    // 10.
    EXPECT_EQ(SaveData_FindFreeManualSlot(), 10);
    int32_t listed[kSaveSlotCount];
    EXPECT_EQ(SaveData_ListSlots(false, listed), 0);

    // The second step is the one that flushes the header.
    SaveData_Step();
    // 30004 is the build number set above and 33554400 the size of the file.
    const SaveContainerHeader expected{1000, 4, 30004, 208, 1677512, 33554400, 3, 0, 0};
    const std::vector<uint8_t> written = FileBytes(0, kSaveSlotBase);
    EXPECT_EQ(std::memcmp(written.data(), &expected, sizeof expected), 0);
    // Nothing but the header is written in front of the first slot; the options record is still
    // all zeros.
    EXPECT_TRUE(
        std::all_of(written.begin() + sizeof expected, written.end(), [](uint8_t b) { return b == 0; }));

    // The next run finds the header and a stored options record.
    uint8_t options[kSaveOptionsSize] = {};
    // The version alone makes the record count as stored; its other bytes stay 0.
    const int32_t version = kSaveOptionsVersion;
    std::memcpy(options + kSaveOptionsVersionOffset, &version, sizeof version);
    ASSERT_TRUE(SaveData_WriteFileAt(options, sizeof options, kSaveOptionsOffset));
    // Forgets the state in memory but not the file, so what follows acts as a second run.
    SaveData_Reset();
    SaveData_SetServices(savetest::RecordingServices());
    g_recorder.calls.clear();
    ASSERT_TRUE(SaveData_InitLocation());
    ASSERT_TRUE(SaveData_CreateWriteQueue());
    SaveData_Step();
    EXPECT_EQ(g_recorder.calls,
              (std::vector<std::string>{"applyOptions", "deriveSequence", "setDescription"}));
    // The header's mark was found, so no new header is queued.
    EXPECT_EQ(SaveData_QueuedCount(), 0);
    EXPECT_TRUE(SaveData_OptionsApplied());
}

// The container is swapped after the location was accepted, so the check has to happen when the
// file is opened for a read or a write.
TEST_F(SaveFixture, AContainerReplacedByAPipeOrAFolderIsRefusedAtOnce) {
    ASSERT_TRUE(SaveData_InitLocation());
    for (const bool pipe : {true, false}) {
        std::filesystem::remove(Container());
        // A plain read-only open of a pipe waits until something opens its other end, so a missing
        // check would show as a hanging test.
        ASSERT_EQ(pipe ? mkfifo(Container().c_str(), 0600) : mkdir(Container().c_str(), 0700), 0);
        uint8_t bytes[16];
        // A filler other than 0, so that the check below proves that a refused read clears the
        // buffer.
        std::memset(bytes, 0xAB, sizeof bytes);
        testsupport::LogCapture log;
        EXPECT_FALSE(SaveData_ReadFileAt(bytes, sizeof bytes, 0)) << pipe;
        EXPECT_EQ(bytes[0], 0) << pipe;
        EXPECT_FALSE(SaveData_WriteFileAt(bytes, sizeof bytes, 0)) << pipe;
        // The read and the write are both refused, but only one message is logged for each
        // replacement.
        EXPECT_EQ(log.Count("is not a regular file"), 1) << "said once" << log.All();
    }
}

TEST_F(SaveFixture, AContainerThatLeadsElsewhereOrIsNotAWholeContainerIsNeverUsed) {
    // What is put in the container's place before the start, or after the location was set: a
    // symbolic link or a hard link to a file outside of the container's size, or a file of
    // another size.
    const std::string outside = root_ + "/outside.bin";
    // Known first bytes, so that a write that went through a link would show in the outside file.
    const std::string marker = "outside-original";
    enum class ePut { kSymbolicLink, kHardLink, kShortFile, kLongFile };
    struct Row {
        ePut put;
        const char* message;
    };
    const Row rows[] = {
        {ePut::kSymbolicLink, "is a symbolic link"},
        {ePut::kHardLink, "has other names (hard links)"},
        {ePut::kShortFile, "holds 4160 bytes, not a container's 33554400"},
        {ePut::kLongFile, "holds 33554401 bytes, not a container's 33554400"},
    };
    // The first bytes (the container header and the options record) and the size of a file.
    const auto head = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes(kSaveSlotBase, '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Cut to what was really read, so a short file is compared by its own bytes and not by
        // padding.
        bytes.resize(static_cast<size_t>(in.gcount()));
        return bytes + "/" + std::to_string(std::filesystem::file_size(path));
    };
    for (const Row& row : rows) {
        for (const bool beforeStart : {true, false}) {
            SCOPED_TRACE(std::string(row.message) + (beforeStart ? ", before the start" : ", after it"));
            std::ofstream(outside, std::ios::binary | std::ios::trunc) << marker;
            // The outside file gets exactly a container's size, so that the two link rows can only
            // be refused for being links.
            std::filesystem::resize_file(outside, kSaveFileSize);
            SaveData_Reset();
            SaveData_SetServices(savetest::RecordingServices());
            // Cleared so that SaveData_InitLocation, where it is called, makes a new container of
            // its own.
            std::filesystem::remove(Container());
            if (!beforeStart) ASSERT_TRUE(SaveData_InitLocation());
            // The folder has to exist before something can be put into it, also in the rounds
            // where the location has not been set.
            std::filesystem::create_directories(std::filesystem::path(Container()).parent_path());
            std::filesystem::remove(Container());
            switch (row.put) {
            case ePut::kSymbolicLink:
                std::filesystem::create_symlink(outside, Container());
                break;
            case ePut::kHardLink:
                std::filesystem::create_hard_link(outside, Container());
                break;
            case ePut::kShortFile:
            case ePut::kLongFile:
                std::filesystem::copy_file(outside, Container());
                // The short file ends where the slots begin, at 4160 bytes; the long one is a
                // single byte over the full size.
                std::filesystem::resize_file(Container(),
                                             row.put == ePut::kShortFile ? kSaveSlotBase : kSaveFileSize + 1);
                break;
            }
            // Taken after the swap and before any save call. For the symbolic link both hold the
            // same text, since reading and file_size follow the link.
            const std::string outsideBefore = head(outside), placedBefore = head(Container());
            testsupport::LogCapture log;
            // Before the start the location itself is refused. After it the location has already
            // been accepted, so every later open has to refuse on its own.
            if (beforeStart) {
                EXPECT_FALSE(SaveData_InitLocation());
            } else {
                ASSERT_TRUE(SaveData_CreateWriteQueue());
                SaveData_Step(); // the new container's header and options record are flushed
                // The first step only queues, so it takes this second one to try the flush.
                SaveData_Step();
                uint8_t bytes[16] = {};
                EXPECT_FALSE(SaveData_ReadFileAt(bytes, sizeof bytes, 0));
                EXPECT_FALSE(SaveData_WriteFileAt(bytes, sizeof bytes, kSaveOptionsOffset));
            }
            EXPECT_TRUE(log.Contains("\"" + Container() + "\" " + row.message)) << log.All();
            // After the start the steps, the read and the write all meet the same obstacle, yet
            // the message comes once.
            EXPECT_EQ(log.Count(row.message), 1) << "said once, not at every open";
            // Comparing inside EXPECT_TRUE keeps a failure from printing thousands of raw bytes.
            EXPECT_TRUE(head(outside) == outsideBefore) << "the file outside keeps what it held";
            EXPECT_TRUE(head(Container()) == placedBefore) << "what is in the container's place stays";
            std::filesystem::remove(Container());
        }
    }
}

// Checks the free-space limit on both sides: exactly kSaveMinFreeBytes is enough, one byte less is
// not. The second half checks the folder name and a Saved Games path that cannot be made.
TEST_F(SaveFixture, TheLocationNeeds32MiBFreeAndNamesTheStoreAccount) {
    uint64_t free = kSaveMinFreeBytes;
    win32::OverrideDiskFreeSpace(&free);
    ASSERT_TRUE(SaveData_InitLocation());
    // Without a store user the account text is "0".
    EXPECT_STREQ(SaveData_GetAccountText(), "0");

    // One byte less refuses even though the container exists now.
    free = kSaveMinFreeBytes - 1;
    win32::OverrideDiskFreeSpace(&free);
    // The count runs on across calls, so the test compares it with its value just before the
    // refusal.
    const uint64_t boxes = win32::GetLastMessageBox().count;
    EXPECT_FALSE(SaveData_InitLocation());
    win32::MessageBoxRecord box = win32::GetLastMessageBox();
    EXPECT_EQ(box.count, boxes + 1);
    EXPECT_STREQ(box.caption, "Not Enough Disk Space");
    EXPECT_EQ(std::string(box.text), "Requires 32 MB free disc space for\n" + Container());
    // Ends the override, or the calls below would still be refused for lack of space.
    win32::OverrideDiskFreeSpace(nullptr);

    // A store user's account number names the folder.
    steam::LocalStoreConfig config;
    // The account number is the low 32 bits of the id: 0x1234 is 4660, the folder expected below.
    config.userId = 0x0110000100001234ull;
    steam::UseLocalStore(config);
    ASSERT_TRUE(steam::SteamAPI_Init());
    ASSERT_TRUE(SaveData_InitLocation());
    EXPECT_EQ(std::string(SaveData_GetPath()), Container("4660"));
    const char* text = SaveData_GetAccountText();
    EXPECT_STREQ(text, "4660");
    // The digits take 4 characters; the rest of the fixed-size text must be zeros, not leftovers.
    EXPECT_TRUE(std::all_of(text + 4, text + kSaveAccountTextSize, [](char c) { return c == '\0'; }));
    steam::UseNoStore();

    // Saved Games that cannot be made.
    std::ofstream(root_ + "/file") << "x";
    // A path below a regular file, where no folder can be created.
    const std::string unusable = root_ + "/file/sub";
    ASSERT_EQ(win32::SHSetKnownFolderPath(win32::FOLDERID_SavedGames, 0, nullptr, unusable.c_str()),
              win32::S_OK);
    EXPECT_FALSE(SaveData_InitLocation());
    box = win32::GetLastMessageBox();
    EXPECT_STREQ(box.caption, "Permissions Error");
    EXPECT_EQ(std::string(box.text), "Unable to access\n" + unusable + "\nPlease check your permissions");
}

// Replacing keeps the queue short, but a header must not change in front of a mark already queued
// for it: the mark would then vouch for a header it was not queued with.
TEST_F(SaveFixture, ReplaceRewritesAQueuedPieceOnlyWhileNoCommitMarkFollowsIt) {
    Open();
    SaveSlotHeader first = MakeHeader(1, 10, 10, 10);
    SaveSlotHeader second = MakeHeader(2, 20, 20, 20);
    ASSERT_TRUE(SaveData_WriteSlotHeader(first, 12));
    ASSERT_TRUE(SaveData_WriteSlotHeader(second, 12));
    // The second header took the place of the first, so one entry remains and a read returns
    // sequence 2.
    EXPECT_EQ(SaveData_QueuedCount(), 1);
    SaveSlotHeader read{};
    ASSERT_TRUE(SaveData_ReadAt(&read, sizeof read, SaveSlot_Offset(12)));
    EXPECT_EQ(read.sequence, 2);
    // The header goes out with kind 0, which reads as an empty slot, until the commit mark is
    // written.
    EXPECT_EQ(read.kind, 0);

    // Once the slot's mark is queued, a later header of that slot goes after it.
    ASSERT_TRUE(SaveData_CommitSlot(12));
    ASSERT_TRUE(SaveData_WriteSlotHeader(first, 12));
    ASSERT_TRUE(SaveData_WriteSlotHeader(first, 13)); // another slot's mark does not matter
    ASSERT_TRUE(SaveData_WriteSlotHeader(second, 13));
    // Slot 12 has its header, its mark and the later header; slot 13 has one header, since its
    // second replaced its first. That makes 4.
    EXPECT_EQ(SaveData_QueuedCount(), 4);

    IoLog log;
    SaveData_SetIoObserver(&RecordIo, &log);
    Flush();
    const int64_t slot12 = SaveSlot_Offset(12);
    const int64_t slot13 = SaveSlot_Offset(13);
    // The first header is synced before the mark at offset 8 is written, so the mark cannot reach
    // the disc ahead of it.
    EXPECT_EQ(log.events, (std::vector<std::string>{W(slot12, 328), "S", W(slot12 + 8, 4), W(slot12, 328),
                                                    "S", W(slot13, 328), "S"}));
}

// The queue has two separate limits, the number of entries and the bytes of the staging area, and
// each is reached here on its own.
TEST_F(SaveFixture, TheQueueRefusesThe65thEntryAndACopyPastItsStaging) {
    Open();
    const int32_t word = 7;
    for (int32_t i = 0; i < kSaveQueueEntries; ++i)
        ASSERT_TRUE(SaveData_QueueWrite(&word, 4, 64 + 16 * i, false));
    // The staging area has plenty left at this point; it is the entry count that refuses.
    EXPECT_FALSE(SaveData_HasRoom({4}));
    EXPECT_FALSE(SaveData_QueueWrite(&word, 4, 8192, false));
    // A refused write leaves the queue as it was.
    EXPECT_EQ(SaveData_QueuedCount(), kSaveQueueEntries);

    // After a 4-byte entry the next copy starts at 16: the room left is the capacity less 16.
    ASSERT_TRUE(SaveData_CreateWriteQueue());
    ASSERT_TRUE(SaveData_QueueWrite(&word, 4, 64, false));
    std::vector<uint8_t> big(kSaveStagingSize);
    EXPECT_FALSE(SaveData_HasRoom({kSaveStagingSize - 15}));
    // The refused copy must take no staging bytes, or the one that fits exactly would fail below.
    EXPECT_FALSE(SaveData_QueueWrite(big.data(), kSaveStagingSize - 15, kSaveSlotBase, false));
    EXPECT_TRUE(SaveData_HasRoom({kSaveStagingSize - 16}));
    EXPECT_TRUE(SaveData_QueueWrite(big.data(), kSaveStagingSize - 16, kSaveSlotBase, false));
    EXPECT_EQ(SaveData_StagingUsed(), kSaveStagingSize);
    EXPECT_FALSE(SaveData_HasRoom({1}));
}

// A read has to combine the file with the queue, so that callers see a save before it is flushed.
TEST_F(SaveFixture, ReadsSeeQueuedBytesOverTheFilesOwn) {
    Open();
    const std::vector<uint8_t> file = Pattern(1, 0, 400);
    // Goes straight to the file, past the queue.
    ASSERT_TRUE(SaveData_WriteFileAt(file.data(), file.size(), 1000));
    const std::vector<uint8_t> queued = Pattern(2, 0, 100);
    const std::vector<uint8_t> newer = Pattern(3, 0, 20);
    // Covers 1100 to 1199, and the newer entry 1150 to 1169 lies inside it. Byte 1160 must come
    // from the newer entry, 1180 from this one and 1300 from the file.
    ASSERT_TRUE(SaveData_QueueWrite(queued.data(), queued.size(), 1100, true));
    ASSERT_TRUE(SaveData_QueueWrite(newer.data(), newer.size(), 1150, true));

    // What the bytes at [1000, 1400) must read as: the file, then each entry in queue order.
    std::vector<uint8_t> expected = file;
    std::copy(queued.begin(), queued.end(), expected.begin() + 100);
    std::copy(newer.begin(), newer.end(), expected.begin() + 150);
    const struct {
        int64_t offset;
        uint64_t length;
    } ranges[] = {{1100, 100}, {1120, 20}, {1150, 20}, {1050, 200}, {1099, 2}, {1199, 2}, {1000, 400}};
    for (const auto& range : ranges) {
        std::vector<uint8_t> read(range.length, 0xEE);
        ASSERT_TRUE(SaveData_ReadAt(read.data(), range.length, range.offset));
        EXPECT_TRUE(std::equal(read.begin(), read.end(), expected.begin() + (range.offset - 1000)))
            << range.offset << " +" << range.length;
    }
}

// Follows one manual save from the queue to the disc and back through a restart, then tries one
// for which the queue has no room.
TEST_F(SaveFixture, AManualSaveReachesTheDiscHeaderFirstAndItsMarkLast) {
    Open();
    SaveBuffers save(7, 3000, 200, 100);
    // Manual saves go to slots 10 to 19 only; the three calls outside that range must queue
    // nothing.
    SaveData_WriteManualSlot(9);  // an automatic slot
    SaveData_WriteManualSlot(20); // past the last
    SaveData_WriteManualSlot(-3);
    EXPECT_EQ(SaveData_QueuedCount(), 0);

    SaveData_WriteManualSlot(10);
    // The header, three sections and the mark.
    EXPECT_EQ(SaveData_QueuedCount(), 5);
    EXPECT_TRUE(SaveData_IsSlotValid(10)); // the table shows it at once
    IoLog log;
    SaveData_SetIoObserver(&RecordIo, &log);
    Flush();
    const int64_t slot = SaveSlot_Offset(10);
    // The syncs split the save into three stages: header, sections, mark. If it is cut short
    // before the last stage, the slot still has kind 0 and reads as empty; the mark lands only
    // after the sections are on the disc.
    EXPECT_EQ(log.events,
              (std::vector<std::string>{W(slot, 328), "S", W(slot + kSection1OffsetLayout1, 3000),
                                        W(slot + kSection2Offset, 200), W(slot + kSection3Offset, 100), "S",
                                        W(slot + 8, 4), "S"}));

    // What a fresh start reads back.
    SaveData_SetIoObserver(nullptr, nullptr);
    SaveData_Reset();
    SaveData_SetServices(savetest::RecordingServices());
    Open();
    SaveSlotHeader header{};
    ASSERT_TRUE(SaveData_GetSlotHeader(10, &header));
    EXPECT_EQ(header.sequence, 7);
    EXPECT_EQ(header.saveTime, g_recorder.now);
    for (int32_t section = 1; section <= 3; ++section) {
        // Large enough for the longest section, then cut to the length reported, so the comparison
        // also checks that length.
        std::vector<uint8_t> bytes(kSection1Max);
        uint32_t length = 0;
        ASSERT_TRUE(SaveData_ReadSlotSection(10, section, bytes.data(), kSection1Max, &length));
        bytes.resize(length);
        EXPECT_EQ(bytes, save.section[section - 1]) << section;
    }
    EXPECT_EQ(SaveData_FindFreeManualSlot(), 11);
    // One below the first slot, one past the last and one well beyond.
    for (int32_t slotNumber : {-1, 20, 25}) EXPECT_FALSE(SaveData_GetSlotHeader(slotNumber, &header));

    // Without room the save is not queued, and the user is told so as well as the menu.
    const int32_t word = 1;
    // Adds 4-byte entries until one is refused. The count gives each a new offset, so none
    // overlaps another.
    while (SaveData_QueueWrite(&word, 4, 64 + 16 * SaveData_QueuedCount(), false)) {
    }
    const uint64_t boxes = win32::GetLastMessageBox().count;
    SaveData_WriteManualSlot(11);
    // Still exactly full: no part of the refused save got in.
    EXPECT_EQ(SaveData_QueuedCount(), kSaveQueueEntries);
    EXPECT_EQ(win32::GetLastMessageBox().count, boxes + 1);
    EXPECT_EQ(Count("event EVT_ManualSaveComplete"), 1);
}

// An entry leaves the queue only after its write has succeeded, so a failure keeps that entry and
// all behind it for the next flush. The message box has its own rules: once for each save, and not
// while the save is fresh.
TEST_F(SaveFixture, AFailedWriteStaysQueuedWithWhatFollowsAndIsShownOnce) {
    Open();
    SaveBuffers save(3, 1000, 100, 100);
    g_recorder.now = 2000;
    SaveData_WriteManualSlot(11);
    // Makes the save 10 seconds old, past the 4 seconds in which no box is shown.
    SaveData_CurrentSlotHeader()->saveTime = g_recorder.now - 10;
    ASSERT_EQ(SaveData_QueuedCount(), 5);

    IoLog log;
    // Fails the second write, section 1, after the header has gone out.
    log.failWrite = 1;
    SaveData_SetIoObserver(&RecordIo, &log);
    const uint64_t boxes = win32::GetLastMessageBox().count;
    Flush();
    // The header is done; the three sections and the mark remain.
    EXPECT_EQ(SaveData_QueuedCount(), 4);
    EXPECT_EQ(win32::GetLastMessageBox().count, boxes + 1);
    EXPECT_STREQ(win32::GetLastMessageBox().caption, "Error");
    // rfind with position 0 tests only for the prefix, because the rest of the text is left open
    // here.
    EXPECT_EQ(std::string(win32::GetLastMessageBox().text).rfind("Error writing " + Container() + "\n", 0),
              0u);

    // Aims at the first write of the retry, which is the section that failed before.
    log.writes = 0;
    log.failWrite = 0;
    Flush();
    EXPECT_EQ(SaveData_QueuedCount(), 4);
    EXPECT_EQ(win32::GetLastMessageBox().count, boxes + 1); // once per armed save

    log.failWrite = -1;
    Flush();
    EXPECT_EQ(SaveData_QueuedCount(), 0);
    // The event does not come from the flush that empties the queue but from the one after it.
    EXPECT_EQ(Count("event EVT_ManualSaveComplete"), 0);
    Flush();
    EXPECT_EQ(Count("event EVT_ManualSaveComplete"), 1);

    // No box within 4 seconds of the save's time stamp.
    const struct {
        int64_t age;
        uint64_t boxes;
    } rows[] = {{4, 0}, {5, 1}};
    for (const auto& row : rows) {
        const uint64_t before = win32::GetLastMessageBox().count;
        // A new save allows one box again.
        SaveData_WriteManualSlot(12);
        // Set after the save has been queued, because the save takes its time stamp from
        // g_recorder.now.
        SaveData_CurrentSlotHeader()->saveTime = g_recorder.now - row.age;
        log.writes = 0;
        log.failWrite = 0;
        Flush();
        EXPECT_EQ(win32::GetLastMessageBox().count, before + row.boxes) << row.age;
        log.failWrite = -1;
        // Drains the queue, so that the next row starts empty.
        Flush();
        EXPECT_EQ(SaveData_QueuedCount(), 0);
    }
}

// Each header is put into the file by hand and judged when the slot table is loaded. A bad one
// must only lose its own slot.
TEST_F(SaveFixture, BadSlotHeadersReadAsEmptySlotsAndTheOthersStayUsable) {
    Open();
    struct Row {
        const char* what;
        SaveSlotHeader header;
        bool valid;
    };
    // Starts from a valid header and changes what the row names, so that a refusal has one known
    // cause.
    auto with = [](auto change) {
        SaveSlotHeader header = MakeHeader(1, 100, 100, 100);
        change(header);
        return header;
    };
    const Row rows[] = {
        {"valid", with([](SaveSlotHeader&) {}), true},
        {"kind 9", with([](SaveSlotHeader& h) { h.kind = 9; }), false},
        {"kind 0 (cut after its header)", with([](SaveSlotHeader& h) { h.kind = 0; }), false},
        {"section 1 at its limit", with([](SaveSlotHeader& h) { h.section1Length = kSection1Max; }), true},
        {"section 1 past its area", with([](SaveSlotHeader& h) { h.section1Length = kSection1Max + 1; }),
         false},
        {"section 2 past its area", with([](SaveSlotHeader& h) { h.section2Length = kSection2Max + 1; }),
         false},
        {"negative section 2", with([](SaveSlotHeader& h) { h.section2Length = -1; }), false},
        {"section 3 of 131072, layout 1", with([](SaveSlotHeader& h) { h.section3Length = 131072; }), true},
        {"section 3 of 131072, layout 0", with([](SaveSlotHeader& h) {
             // The same length passes in layout 1 above, so the limit of section 3 depends on the
             // layout flag.
             h.section3Length = 131072;
             h.layoutFlag = 0;
         }),
         false},
        {"layout flag 2", with([](SaveSlotHeader& h) { h.layoutFlag = 2; }), false},
    };
    // Row i goes to slot i. The ten rows fill the automatic slots 0 to 9, which is why slot 10 is
    // still the first free manual one.
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(rows)); ++i)
        ASSERT_TRUE(SaveData_WriteFileAt(&rows[i].header, sizeof(SaveSlotHeader), SaveSlot_Offset(i)));

    SaveData_Reset();
    SaveData_SetServices(savetest::RecordingServices());
    ASSERT_TRUE(SaveData_InitLocation());
    ASSERT_TRUE(SaveData_CreateWriteQueue());
    SaveData_Step();
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(rows)); ++i)
        EXPECT_EQ(SaveData_IsSlotValid(i), rows[i].valid) << rows[i].what;
    // Never written, so its header is all zeros and the slot is empty.
    EXPECT_FALSE(SaveData_IsSlotValid(19));
    EXPECT_EQ(SaveData_FindFreeManualSlot(), 10);

    // A section is never read past the caller's buffer.
    uint8_t small[99];
    // Starts at 1 so that the 0 expected after the refusal is known to come from the call.
    uint32_t length = 1;
    EXPECT_FALSE(SaveData_ReadSlotSection(0, 2, small, sizeof small, &length));
    EXPECT_EQ(length, 0u);
    // Slot 1 holds the row with kind 9, so none of its sections can be read.
    EXPECT_FALSE(SaveData_ReadSlotSection(1, 2, small, sizeof small, &length));
    // Sections are numbered 1 to 3.
    EXPECT_FALSE(SaveData_ReadSlotSection(0, 4, small, sizeof small, &length));
}

// The slot is laid out by hand, straight in the file: the layout flag alone tells the reader where
// section 1 begins.
TEST_F(SaveFixture, ALayoutZeroSlotReadsSection1From0x20400) {
    Open();
    SaveSlotHeader header = MakeHeader(4, 64, 16, 16);
    header.layoutFlag = 0;
    const std::vector<uint8_t> section1 = Pattern(4, 1, 64);
    ASSERT_TRUE(SaveData_WriteFileAt(section1.data(), 64, SaveSlot_Offset(3) + 0x20400));
    ASSERT_TRUE(SaveData_WriteFileAt(&header, sizeof header, SaveSlot_Offset(3)));
    // The table was loaded by the first opening, so a restart is needed to see a header written
    // past the queue.
    SaveData_Reset();
    SaveData_SetServices(savetest::RecordingServices());
    Open();
    std::vector<uint8_t> read(64);
    uint32_t length = 0;
    ASSERT_TRUE(SaveData_ReadSlotSection(3, 1, read.data(), 64, &length));
    EXPECT_EQ(read, section1);
}

// The headers go to the file directly, and a restart loads them, so the list is ordered from what
// was stored.
TEST_F(SaveFixture, SlotsListNewestFirst) {
    Open();
    // Sequence, then time, decide; slot n gets sequence n / 3 and time n % 3.
    for (int32_t slot = 0; slot < kSaveSlotCount; ++slot) {
        SaveSlotHeader header = MakeHeader(slot / 3, 1, 1, 1);
        // Slots 3 and 2 get sequences 1 and 0 with times 0 and 2, so slot 3 comes first despite
        // its earlier time. Slots 5 and 4 share sequence 1, and there time 2 beats time 1.
        header.saveTime = slot % 3;
        ASSERT_TRUE(SaveData_WriteFileAt(&header, sizeof header, SaveSlot_Offset(slot)));
    }
    SaveData_Reset();
    SaveData_SetServices(savetest::RecordingServices());
    Open();
    int32_t listed[kSaveSlotCount];
    ASSERT_EQ(SaveData_ListSlots(false, listed), 20);
    EXPECT_EQ(std::vector<int32_t>(listed, listed + 20),
              (std::vector<int32_t>{19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    // The flag limits the list to manual slots.
    ASSERT_EQ(SaveData_ListSlots(true, listed), 10);
    EXPECT_EQ(std::vector<int32_t>(listed, listed + 10),
              (std::vector<int32_t>{19, 18, 17, 16, 15, 14, 13, 12, 11, 10}));
    // Every manual slot is taken.
    EXPECT_EQ(SaveData_FindFreeManualSlot(), -1);
}

// Numbers are compared around the wrap, so INT32_MIN counts as one step after INT32_MAX. A plain
// signed comparison would list the newest save as the oldest.
TEST_F(SaveFixture, SaveNumbersKeepTheirOrderThroughTheWrapOfTheirBits) {
    Open();
    // Two manual saves at the largest number: the second is numbered past the wrap.
    SaveBuffers save(INT32_MAX, 100, 100, 100);
    SaveData_WriteManualSlot(10);
    EXPECT_EQ(SaveData_GetNextSequence(), INT32_MIN);
    // Stored with INT32_MIN, while slot 10 holds INT32_MAX.
    SaveData_WriteManualSlot(11);
    EXPECT_EQ(SaveData_GetNextSequence(), INT32_MIN + 1);
    Flush();
    // Older numbers below the wrap, and a slot of a build that numbered none.
    const int32_t older[] = {INT32_MAX - 1, 0, INT32_MAX - 2};
    for (int32_t i = 0; i < 3; ++i) {
        SaveSlotHeader header = MakeHeader(older[i], 1, 1, 1);
        ASSERT_TRUE(SaveData_WriteFileAt(&header, sizeof header, SaveSlot_Offset(12 + i)));
    }
    SaveData_Reset();
    SaveData_SetServices(savetest::RecordingServices());
    Open();
    int32_t listed[kSaveSlotCount];
    ASSERT_EQ(SaveData_ListSlots(true, listed), 5);
    // From newest to oldest: INT32_MIN, INT32_MAX, INT32_MAX - 1, INT32_MAX - 2, and the
    // unnumbered slot last.
    EXPECT_EQ(std::vector<int32_t>(listed, listed + 5), (std::vector<int32_t>{11, 10, 12, 14, 13}));
    // Adding 1 to -1 would give 0, so the step skips to 1.
    EXPECT_EQ(SaveSequence_Next(-1), 1) << "0 marks a slot never numbered";
    EXPECT_TRUE(SaveSequence_IsAfter(INT32_MIN, INT32_MAX));
    EXPECT_FALSE(SaveSequence_IsAfter(INT32_MAX, INT32_MIN));
}

TEST_F(SaveFixture, AHigherPriorityReplacesAPendingRequestAndAnEqualOneNever) {
    Open();
    // Each request differs in every field it carries; the first one gets a payload. What is
    // pending afterwards is seen whole: its priority, its payload, and what the step does with it.
    const std::vector<std::string> checkpointA = {"setRequestValue 11", "writeFullSave 1 -1 5",
                                                  "setLastCheckpointTime"};
    const std::vector<std::string> checkpointB = {"setRequestValue 22", "writeFullSave 0 -1 8",
                                                  "setLastCheckpointTime"};
    const std::vector<std::string> soft = {"setRequestValue 0", "buildSection2", "writePlayerState"};
    const std::vector<std::string> player = {"writePlayerState"};
    const struct {
        const char* first;
        const char* second;
        int32_t priority; // after both
        bool payloadKept; // the first request stayed
        const std::vector<std::string>* served;
    } rows[] = {
        {"checkpoint", "checkpoint", 3, true, &checkpointA}, // equal: never replaces
        {"soft", "soft", 2, true, &soft},
        {"player", "player", 1, true, &player},
        {"player", "soft", 2, false, &soft}, // one higher: replaces
        {"soft", "checkpoint", 3, false, &checkpointB},
        {"player", "checkpoint", 3, false, &checkpointB},
        {"checkpoint", "soft", 3, true, &checkpointA}, // lower: never replaces
        {"soft", "player", 2, true, &soft},
    };
    uint8_t payload[kSaveRequestPayloadSize];
    // Runs upward from 0xA0, so it cannot match the payload of a cleared request.
    for (size_t i = 0; i < sizeof payload; ++i) payload[i] = static_cast<uint8_t>(0xA0 + i);
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.first) + " then " + row.second);
        SaveData_ClearPendingRequest();
        bool firstRequest = true;
        for (const char* kind : {row.first, row.second}) {
            if (std::strcmp(kind, "checkpoint") == 0)
                firstRequest ? SaveData_RequestCheckpoint(5, 11, 1) : SaveData_RequestCheckpoint(8, 22, 0);
            if (std::strcmp(kind, "soft") == 0) SaveData_RequestSoftSave();
            if (std::strcmp(kind, "player") == 0) SaveData_RequestPlayerStateSave();
            // Attached after the first request, since making a request clears the payload. If the
            // second request replaces the first, the payload is gone; if it is refused, the
            // payload is still there.
            if (firstRequest) SaveData_SetRequestPayload(payload, 2);
            firstRequest = false;
        }
        EXPECT_EQ(SaveData_PendingPriority(), row.priority);
        uint8_t flags = 0;
        const uint8_t* pending = SaveData_GetRequestPayload(&flags);
        // The payload and the flag bits together are compared with payloadKept, so a row that
        // should lose them fails if both survive.
        EXPECT_EQ(std::memcmp(pending, payload, sizeof payload) == 0 && flags == 2, row.payloadKept);
        g_recorder.calls.clear();
        // Serving shows which request was pending: the recorded calls carry its value, flag and
        // slot.
        SaveData_Step();
        EXPECT_EQ(g_recorder.calls, *row.served);
    }
    SaveData_ClearPendingRequest();
    // With nothing pending, only the disabled flag can be what refuses the request below.
    SaveData_SetRequestDisabled(kSaveRequestSoft, true);
    SaveData_RequestSoftSave();
    EXPECT_EQ(SaveData_PendingPriority(), kSaveRequestNone);
}

// Separates the two ways of not writing: a player who is dead loses the request, while one who
// cannot be saved yet, or the wrong flow state, keeps it for a later step.
TEST_F(SaveFixture, TheStepServesACheckpointOnlyWhenThePlayerCanBeSaved) {
    Open();
    const struct {
        bool dead;
        bool saveable;
        int32_t flow;
        bool written;
        int32_t pendingAfter;
    } rows[] = {
        {false, true, 3, true, kSaveRequestNone},
        {false, false, 3, false, kSaveRequestCheckpoint},
        {false, true, 2, false, kSaveRequestCheckpoint},
        {true, true, 3, false, kSaveRequestNone},
    };
    for (const auto& row : rows) {
        g_recorder.calls.clear();
        g_recorder.dead = row.dead;
        g_recorder.saveable = row.saveable;
        g_recorder.flowState = row.flow;
        // A row may leave its checkpoint pending, and an equal request would then be refused.
        SaveData_ClearPendingRequest();
        SaveData_RequestCheckpoint(6, 42, 1);
        SaveData_Step();
        EXPECT_EQ(Count("writeFullSave 1 -1 6"), row.written ? 1 : 0);
        EXPECT_EQ(Count("setLastCheckpointTime"), row.written ? 1 : 0);
        EXPECT_EQ(SaveData_PendingPriority(), row.pendingAfter);
    }
    // Nothing is served while no game runs.
    g_recorder.calls.clear();
    g_recorder.dead = false;
    // The player can be dead no longer, so the missing game is what holds the request back.
    g_recorder.gameRunning = false;
    SaveData_RequestCheckpoint(6, 42, 1);
    SaveData_Step();
    EXPECT_EQ(Count("writeFullSave 1 -1 6"), 0);
    EXPECT_EQ(SaveData_PendingPriority(), kSaveRequestCheckpoint);
}

// Runs the whole path within one step: options, request, section 2, player state, flush.
TEST_F(SaveFixture, ASoftSaveQueuesSection2IntoTheCurrentSlotThenThePlayerState) {
    Open();
    SaveBuffers save(9, 10, 300, 10);
    // The length that buildSection2 reports; the header and the queued write take theirs from it.
    g_recorder.section2Length = 300;
    // The section is expected in this slot, the current one, as no automatic slot has been chosen.
    SaveData_SetCurrentSlot(4);
    SaveData_RequestSoftSave();
    // Requested after the soft save but stored before it, because the step looks at the options
    // first.
    SaveData_RequestOptionsSave();
    IoLog log;
    SaveData_SetIoObserver(&RecordIo, &log);
    SaveData_Step();
    EXPECT_EQ(g_recorder.calls, (std::vector<std::string>{"storeOptions", "setRequestValue 0",
                                                          "buildSection2", "writePlayerState"}));
    const int64_t slot = SaveSlot_Offset(4);
    // Sections 1 and 3 are not written again: only the header, section 2 and the mark, with a sync
    // after each.
    EXPECT_EQ(log.events, (std::vector<std::string>{W(slot, 328), "S", W(slot + kSection2Offset, 300), "S",
                                                    W(slot + 8, 4), "S"}));
    EXPECT_EQ(SaveData_PendingPriority(), kSaveRequestNone);
}

} // namespace
