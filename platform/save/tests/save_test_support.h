// A save container in a temporary Saved Games folder, with recording services and a clock
// the test sets.
#pragma once

#include "platform/save/save_data.h"
#include "shim/store/local_store.h"
#include "shim/win32/exception.h"
#include "shim/win32/known_folder.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace savetest {

/// What the services were asked, and what they answer.
struct Recorder {
    // The time services.now answers. MakeHeader dates its saves 500 plus the sequence, so save 3,
    // at 503, lies before this clock unless a test moves it.
    int64_t now = 1000;
    std::vector<std::string> calls;
    bool gameRunning = true;
    int32_t flowState = 3;
    bool dead = false;
    bool saveable = true;
    SaveSections sections = {};
    int32_t section2Length = 0;
};
// One object for the whole test program. The service lambdas capture nothing and reach their state
// through it.
inline Recorder g_recorder;

inline void Note(const std::string& call) {
    g_recorder.calls.push_back(call);
}

// Actions leave a text in g_recorder.calls, while plain queries such as gameRunning leave none.
// The answers are read from g_recorder at the moment of the call, so a test can change a field
// after the services are installed and the next call sees it.
inline SaveDataServices RecordingServices() {
    SaveDataServices services{};
    // The three arguments become part of the text: flag 1, slot 11 and recorded 5 give
    // "writeFullSave 1 11 5".
    services.writeFullSave = [](uint8_t flag, int32_t slot, int32_t recorded) {
        Note("writeFullSave " + std::to_string(flag) + " " + std::to_string(slot) + " " +
             std::to_string(recorded));
        return 0;
    };
    services.buildSection2 = [] {
        Note("buildSection2");
        return g_recorder.section2Length;
    };
    services.writePlayerState = [] {
        Note("writePlayerState");
        return 0;
    };
    services.deriveSequence = [] { Note("deriveSequence"); };
    services.setDescription = [] { Note("setDescription"); };
    services.setRequestValue = [](int32_t value) { Note("setRequestValue " + std::to_string(value)); };
    // The time is dropped from the note, so a test can count these calls but not check their
    // value.
    services.setLastCheckpointTime = [](float) { Note("setLastCheckpointTime"); };
    services.sections = [] { return g_recorder.sections; };
    services.gameRunning = [] { return g_recorder.gameRunning; };
    services.gameFlowState = [] { return g_recorder.flowState; };
    services.playerDeadOrDying = [] { return g_recorder.dead; };
    services.playerSaveable = [] { return g_recorder.saveable; };
    services.applyOptions = [] { Note("applyOptions"); };
    services.storeOptions = [] { Note("storeOptions"); };
    services.rendererUp = [] { return true; };
    services.applyDefaultOptions = [] { Note("applyDefaultOptions"); };
    services.postUiEvent = [](const char* name) { Note(std::string("event ") + name); };
    services.now = [] { return g_recorder.now; };
    return services;
}

// Compares whole texts, arguments included: after "setRequestValue 3", counting "setRequestValue"
// gives 0.
inline int Count(const std::string& call) {
    int count = 0;
    for (const std::string& seen : g_recorder.calls) count += seen == call ? 1 : 0;
    return count;
}

/// Bytes of a save's section that tell saves and sections apart.
inline std::vector<uint8_t> Pattern(int32_t sequence, int32_t section, uint32_t length) {
    // The same arguments give the same bytes, so a test can rebuild the expected section instead
    // of keeping a copy.
    std::vector<uint8_t> bytes(length);
    // The sum wraps at 32 bits, and sections of one save start 40503 apart. The added 1 keeps
    // sequence 0 with section 0 from starting at zero, a state the shifts below would never leave.
    uint32_t state =
        static_cast<uint32_t>(sequence) * 2654435761u + static_cast<uint32_t>(section) * 40503u + 1;
    for (uint8_t& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state);
    }
    return bytes;
}

// Fields not set here stay zero. A higher sequence also gets a later saveTime, so both orders
// agree.
inline SaveSlotHeader MakeHeader(int32_t sequence, uint32_t length1, uint32_t length2, uint32_t length3) {
    SaveSlotHeader header{};
    header.saveTime = 500 + int64_t{sequence};
    header.kind = kSlotKindValid;
    header.buildNumber = kSaveUnknownBuild;
    header.section1Length = static_cast<int32_t>(length1);
    header.section2Length = static_cast<int32_t>(length2);
    header.section3Length = static_cast<int32_t>(length3);
    header.sequence = sequence;
    header.layoutFlag = 1;
    return header;
}

/// An I/O observer that kills the process at one flush call (before it, or for a write after
/// half of its bytes); with target -1 it only counts the calls.
struct KillPlan {
    // Counted from 0 over writes and syncs together, in the order the observer sees them.
    int target = -1;
    bool half = false;
    int seen = 0;
};
inline KillPlan g_plan;

inline bool KillAt(const SaveIoEvent& event, void*) {
    // The count goes up on calls that pass too, so after a run with target -1 seen holds the
    // total, which bounds the targets worth trying.
    if (g_plan.seen++ != g_plan.target) return true;
    // Leaves a torn write: of 5000 bytes the first 2500 reach the file. A sync has no bytes to
    // halve, so there half changes nothing and the kill comes just before it.
    if (g_plan.half && event.kind == eSaveIo::kWrite)
        (void)!pwrite(event.fd, event.data, event.length / 2, event.offset);
    // SIGKILL cannot be caught and runs no exit handlers, so nothing can tidy the file afterwards,
    // and the parent can tell this end from an ordinary exit.
    kill(getpid(), SIGKILL);
    return false;
}

// Gives each test its own folder, a fresh recorder and no store. SetUp does not open the
// container; a test calls Open when it wants one.
class SaveFixture : public testing::Test {
protected:
    void SetUp() override {
        testsupport::StartSmallMemory();
        // mkdtemp writes the unique name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/wyrm-save-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        ASSERT_EQ(win32::SHSetKnownFolderPath(win32::FOLDERID_SavedGames, 0, nullptr, root_.c_str()),
                  win32::S_OK);
        win32::OverrideDiskFreeSpace(nullptr);
        steam::UseNoStore();
        SaveData_Reset();
        // Replaced whole, so neither the calls nor the changed answers of an earlier test carry
        // over.
        g_recorder = Recorder{};
        SaveData_SetServices(RecordingServices());
    }
    // Runs even when an ASSERT in SetUp or in the test failed, so the process-wide overrides do
    // not reach the next test.
    void TearDown() override {
        SaveData_Reset();
        win32::ResetKnownFolderPaths();
        win32::OverrideDiskFreeSpace(nullptr);
        std::filesystem::remove_all(root_);
    }

    std::string Container(const char* account = "0") const {
        return root_ + "/Wyrmfall/" + account + "/game.sav";
    }
    /// The location, the queue, the first step (the slot table) and the flush of the new
    /// container header done.
    void Open() {
        ASSERT_TRUE(SaveData_InitLocation());
        ASSERT_TRUE(SaveData_CreateWriteQueue());
        SaveData_Step();
        SaveData_Step();
        ASSERT_EQ(SaveData_QueuedCount(), 0);
        // Drops what opening noted, so counts in a test start at zero. Answers set before Open are
        // kept.
        g_recorder.calls.clear();
    }
    /// Runs a step that flushes (the first one only reads).
    void Flush() { SaveData_Step(); }
    // Uses EXPECT because ASSERT cannot stand in a function that returns a value. After a failed
    // read the result still has the full length.
    std::vector<uint8_t> FileBytes(int64_t offset, uint64_t length) const {
        std::vector<uint8_t> bytes(length);
        EXPECT_TRUE(SaveData_ReadFileAt(bytes.data(), length, offset));
        return bytes;
    }

    std::string root_;
};

} // namespace savetest
