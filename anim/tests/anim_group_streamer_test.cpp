// The group streamer: queue order and duplicates, the file states over a scripted file,
// cancellation, short reads, refused records, dependencies, owners leaving, the 64-slot bound,
// one read from a real package file and a cancel while the file worker still holds the read.
#include "anim/anm_group_streamer.h"
#include "resources/tests/resources_test_support.h"
#include "tools/anim_set_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using tools::anim::BuildSet;
using tools::anim::BuiltSet;
using tools::anim::SetDesc;
using tools::anim::SetGroup;

/// A file whose polls answer from a script; reads copy from its bytes at once.
class ScriptedFile : public sysFileBase {
public:
    std::vector<uint8_t> bytes;
    int openPolls = 0; // PollOpen answers false this often first
    bool openOk = true;
    int cancelsPending = 0; // CancelReads answers true this often
    uint64_t shortBy = 0;   // a read completes this many bytes short
    std::vector<std::string> calls;
    bool open = false;

    bool OpenPath(const char*, uint32_t, int32_t) override { return false; }
    // Answers true even when openOk is false: the request to open is accepted, and the failure
    // shows only in IsOpen once PollOpen reports the end.
    bool Open(const char* name, uint32_t, uint32_t, int32_t) override {
        calls.push_back(std::string("open ") + name);
        open = openOk;
        return true;
    }
    bool IsOpen() override { return open; }
    // Counts down on each poll: with 2 the answers are false, false, true, and true from then on
    // as the counter goes below zero.
    bool PollOpen() override { return openPolls-- <= 0; }
    bool IsReady() override { return open; }
    void Close() override {
        calls.push_back("close");
        open = false;
    }
    uint64_t GetSize() override { return bytes.size(); }
    int64_t Seek(int64_t, int32_t) override { return 0; }
    uint64_t ReadNext(void*, uint64_t, uint32_t, sysFileReadCallback, void*, uint32_t) override { return 0; }
    uint64_t ReadIntoSlot(void*, uint64_t, uint64_t, uint32_t, uint32_t, int32_t) override { return 0; }
    // Copies at once but reports nothing itself; the byte count waits in pending until PollRead
    // fetches it, so the caller still goes through its polling path.
    uint64_t Read(void* buffer, uint64_t offset, uint64_t count, uint32_t, uint64_t) override {
        calls.push_back("read " + std::to_string(offset));
        // A range that runs past the end delivers zero bytes, not the part that exists. shortBy
        // must not exceed the count, as the subtraction is unsigned.
        const uint64_t n = offset + count <= bytes.size() ? count - shortBy : 0;
        if (n != 0) std::memcpy(buffer, bytes.data() + offset, n);
        pending = n;
        return 0;
    }
    uint64_t ReadAt(void*, uint64_t, uint64_t, uint32_t, sysFileReadCallback, void*, uint32_t) override {
        return 0;
    }
    bool PollRead(int32_t, uint64_t* n) override {
        *n = pending;
        // The count is handed out once; a second poll without a new read reports zero bytes.
        pending = 0;
        return true;
    }
    // True means reads are still being cancelled. With 2 the answers are true, true, false, so a
    // test can tell on which call the streamer gets on.
    bool CancelReads(bool, bool) override { return cancelsPending-- > 0; }

private:
    uint64_t pending = 0;
};

/// A real file whose reads end in a completion the test holds: until Release the worker keeps
/// the request in progress, and the buffer is still its own.
class HeldReadFile : public sysFile {
public:
    // Sends the plain read through the real ReadAt with Hold as its completion, so the bytes do
    // arrive but the request cannot end before Release.
    uint64_t Read(void* buffer, uint64_t offset, uint64_t count, uint32_t hint, uint64_t) override {
        return sysFile::ReadAt(buffer, offset, count, hint, &Hold, this, 0);
    }
    // Returns once the completion has been entered. It has no time limit, so call it only when a
    // read has been issued.
    void WaitUntilHeld() const {
        while (!held.load(std::memory_order_acquire)) usleep(100);
    }
    void Release() { open.store(true, std::memory_order_release); }
    /// Lets a held worker go and waits until it is out of the completion, which reads this.
    void Finish() {
        // Opening the gate comes first, or the wait below would never end. If no completion has
        // been entered, held is false and the loop ends at once.
        Release();
        while (held.load(std::memory_order_acquire) && !left.load(std::memory_order_acquire)) usleep(100);
    }

    // Stays true after the worker has left, so held alone does not say that it is still inside;
    // held without left does.
    std::atomic<bool> held{false};
    std::atomic<bool> left{false}; // the worker came out of the completion

private:
    // Runs as the read's completion and gets its file through the context pointer, because the
    // callback is a plain function.
    static void Hold(void* context, uint32_t, uint32_t, uint8_t) {
        auto* file = static_cast<HeldReadFile*>(context);
        file->held.store(true, std::memory_order_release);
        while (!file->open.load(std::memory_order_acquire)) usleep(100);
        // Has to stay the last access to the file: once left is true, Finish returns and the
        // object may be destroyed.
        file->left.store(true, std::memory_order_release);
    }
    std::atomic<bool> open{false};
};

// One streamable group with a single entry named after it, so "Walk" holds "Walk_a". The
// dependency belongs to the entry and names a group by its index in the same set; -1 means none.
SetGroup Streamed(const std::string& name, int16_t dependency = -1) {
    SetGroup g{.name = name, .streamFlags = kAnmGroupStreamable};
    g.entries.push_back({.name = name + "_a", .dependencyGroup = dependency});
    return g;
}

class GroupStreamerTest : public restest::PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        // Two packages, so that requests can need different files, and a third context as owner.
        // The sets live in the packages' heaps, which leaves the owner's heap usage to the stream
        // buffers the tests measure.
        setPackage = MakeContext("WAD_R_Sets", 1u << 20);
        otherSetPackage = MakeContext("WAD_R_More", 1u << 20);
        owner = MakeContext("WAD_Level", 1u << 20);
        ASSERT_TRUE(setPackage != nullptr && otherSetPackage != nullptr && owner != nullptr);
    }

    /// A set in `package`'s heap whose streamable groups' data lie in `file` one after another.
    anmAnimSet* MakeSet(wadContext* package, const std::vector<SetGroup>& groups, ScriptedFile* file) {
        SetDesc desc;
        desc.groups = groups;
        BuiltSet built = BuildSet(desc);
        // The built set is a local that dies with this function, so its bytes are copied into the
        // package's heap.
        auto* set = static_cast<anmAnimSet*>(Mem_HeapAlloc(package->scope.heap, built.size, 16));
        std::memcpy(set, built.Bytes(), built.size);
        for (uint32_t g = 0; g < groups.size(); ++g) {
            if ((groups[g].streamFlags & kAnmGroupStreamable) == 0) continue;
            // The file holds the group's record built on its own, with the group's index g stored
            // in it; the streamer checks that index when the read ends.
            const std::vector<uint8_t> v = tools::anim::BuildGroupRecord(groups[g], g);
            anmAnimGroup* stored = set->MutableGroup(g);
            // The offset is the file's size before the record is appended, so records lie back to
            // back. Sets that share a file continue after each other: the first record starts at
            // 0, the second at the first one's size. Without a file the offset is 0, enough for
            // tests that never read.
            stored->fileOffset = file != nullptr ? uint32_t(file->bytes.size()) : 0;
            stored->fileSize = uint32_t(v.size());
            if (file != nullptr) file->bytes.insert(file->bytes.end(), v.begin(), v.end());
        }
        return set;
    }

    HeapZone* OwnerHeap() const { return owner->scope.heap; }
    uint64_t OwnerUsed() const { return Mem_GetHeapUsed(owner->scope.heap, 0); }
    /// Every buffer taken since `before` went back. A buffer's alignment gap may stay behind as
    /// its neighbour's slack, fewer bytes than any buffer (a group record at least).
    void ExpectBuffersBack(uint64_t before, const char* what = "") const {
        // Keeps the tolerance below from hiding a leak: one lost buffer would take at least a
        // whole group record, which is no smaller than the alignment.
        static_assert(kAnmStreamBufferAlignment <= sizeof(anmAnimGroup));
        const uint64_t used = OwnerUsed();
        // Checked ahead of the difference, which is unsigned and would wrap to a huge number if
        // usage had fallen below the start.
        EXPECT_GE(used, before) << what;
        EXPECT_LT(used - before, kAnmStreamBufferAlignment) << what;
    }

    /// Updates until idle, starting queued requests, at most `steps` times.
    void Drain(anmGroupStreamer& s, int steps = 64) {
        // Update moves the current request on, and its true answer means another may be started.
        // The step limit turns a streamer that never gets idle into a failed expectation instead
        // of a hang.
        for (int i = 0; i < steps && s.Busy(); ++i)
            if (s.Update() && s.QueuedCount() != 0) s.StartNextRequest();
    }

    wadContext* setPackage = nullptr;
    wadContext* otherSetPackage = nullptr;
    wadContext* owner = nullptr;
};

// RequestGroup answers true whenever the group is on its way or already there, so the answer does
// not tell whether a slot was taken; the queue count does. Queued, in-flight and loaded groups are
// tried in turn.
TEST_F(GroupStreamerTest, DuplicatesAndLoadedGroupsQueueNothing) {
    ScriptedFile file;
    anmAnimSet* set = MakeSet(setPackage, {Streamed("Walk"), SetGroup{.name = "Plain"}}, &file);
    anmGroupStreamer s(&file);
    const uint64_t before = OwnerUsed();
    EXPECT_TRUE(s.RequestGroup(set, 0, setPackage, owner));
    EXPECT_TRUE(s.RequestGroup(set, 0, setPackage, owner)) << "already queued";
    EXPECT_EQ(s.QueuedCount(), 1u);
    EXPECT_FALSE(s.RequestGroup(set, 1, setPackage, owner)) << "not streamable";
    uint32_t stamp;
    // The buffer is taken when the request is queued, before any read starts, and carries the
    // stamp in its first four bytes until data replaces it.
    std::memcpy(&stamp, s.Slot(0).buffer, 4);
    EXPECT_EQ(stamp, kAnmStreamBufferStamp);
    EXPECT_STREQ(s.Slot(0).name, "Walk");

    // Starting moves the request out of its slot into the current one, so the queue count drops to
    // zero while the group is still on its way.
    s.StartNextRequest();
    EXPECT_TRUE(s.RequestGroup(set, 0, setPackage, owner)) << "in flight";
    EXPECT_EQ(s.QueuedCount(), 0u);
    Drain(s);
    EXPECT_EQ(s.LoadedCount(), 1u);
    // The group records the heap its data came from, which is how a later release finds what
    // belongs to this owner.
    EXPECT_EQ(set->Group(0)->owner, reinterpret_cast<uintptr_t>(OwnerHeap()));
    EXPECT_TRUE(set->IsGroupAvailable(0));
    EXPECT_EQ(owner->objectCounts[1], 1);
    // The owner's second array lists the sets that have groups loaded for it; a package's first
    // array lists the sets it can stream.
    EXPECT_EQ(owner->objectArrays[1][0], set);
    EXPECT_TRUE(s.RequestGroup(set, 0, setPackage, owner)) << "loaded";
    EXPECT_EQ(s.QueuedCount(), 0u);
    EXPECT_EQ(std::count(file.calls.begin(), file.calls.end(), "close"), 0) << "the file stays open";

    // A twin queued behind a freed slot is still found, and the freed slot is taken next.
    anmAnimSet* pair = MakeSet(setPackage, {Streamed("P0"), Streamed("P1")}, &file);
    ASSERT_TRUE(s.RequestGroup(pair, 0, setPackage, owner));
    ASSERT_TRUE(s.RequestGroup(pair, 1, setPackage, owner));
    // A queued request is named by owner heap, file offset and set together. P0's offset is not
    // zero here, because Walk's record was laid into the same file first.
    s.CancelRequest(OwnerHeap(), pair->Group(0)->fileOffset, pair);
    EXPECT_EQ(s.Slot(0).requester, nullptr);
    // The search for a twin has to go on past the empty slot 0; stopping there would queue P1 a
    // second time and make the count 2.
    EXPECT_TRUE(s.RequestGroup(pair, 1, setPackage, owner)) << "queued in slot 1";
    EXPECT_EQ(s.QueuedCount(), 1u);
    EXPECT_TRUE(s.RequestGroup(pair, 0, setPackage, owner));
    EXPECT_STREQ(s.Slot(0).name, "P0");
    EXPECT_EQ(s.QueuedCount(), 2u);
    (void)s.OnOwnerRemoved(OwnerHeap());

    s.ReleaseOwnerGroups(set, OwnerHeap());
    EXPECT_FALSE(set->IsGroupAvailable(0));
    ExpectBuffersBack(before, "the variant went back to its owner");
}

// Queue order gives way to the open file, which spares a reopening: B0 is queued between A0 and A1
// but served after both.
TEST_F(GroupStreamerTest, RequestsOfTheOpenFileGoFirstThenTheLastSlot) {
    ScriptedFile file;
    anmAnimSet* a = MakeSet(setPackage, {Streamed("A0"), Streamed("A1")}, &file);
    anmAnimSet* b = MakeSet(otherSetPackage, {Streamed("B0")}, &file);
    anmGroupStreamer s(&file);
    // Package A's file is open from an earlier request.
    ASSERT_TRUE(s.RequestGroup(a, 1, setPackage, owner));
    s.StartNextRequest();
    Drain(s);
    ASSERT_EQ(s.OpenFileContext(), setPackage);
    // A loaded group would be answered without queueing, so A1 has to be released before it can be
    // requested again below.
    s.ReleaseOwnerGroups(a, OwnerHeap());
    file.calls.clear();

    ASSERT_TRUE(s.RequestGroup(a, 0, setPackage, owner));
    ASSERT_TRUE(s.RequestGroup(b, 0, otherSetPackage, owner));
    ASSERT_TRUE(s.RequestGroup(a, 1, setPackage, owner));
    std::vector<std::string> served;
    for (int i = 0; i < 3; ++i) {
        s.StartNextRequest();
        served.push_back(s.Current().name);
        // Each request runs to idle before the next is started, and no new one is queued
        // meanwhile, so the names show the streamer's choice alone.
        for (int k = 0; k < 16 && s.State() != kAnmStreamIdle; ++k) (void)s.Update();
    }
    EXPECT_EQ(served, (std::vector<std::string>{"A0", "A1", "B0"}));
    // R_Sets was open already and both of its requests ran on it; the single open is the switch to
    // the other package.
    EXPECT_EQ(std::count(file.calls.begin(), file.calls.end(), "open R_More"), 1);
    EXPECT_EQ(std::count(file.calls.begin(), file.calls.end(), "open R_Sets"), 0);

    // With no request of the open file, the last occupied slot goes first.
    s.ReleaseOwnerGroups(a, OwnerHeap());
    s.ReleaseOwnerGroups(b, OwnerHeap());
    // The open file is now R_More, left by B0, so neither of these requests matches it and the
    // slot order decides.
    ASSERT_TRUE(s.RequestGroup(a, 0, setPackage, owner));
    ASSERT_TRUE(s.RequestGroup(a, 1, setPackage, owner));
    s.StartNextRequest();
    EXPECT_STREQ(s.Current().name, "A1");
}

TEST_F(GroupStreamerTest, FileStatesCancellationAndFailures) {
    const struct {
        const char* what;
        int openPolls;
        bool openOk;
        uint64_t shortBy;
        bool corruptIndex;
        // Bit 1 stands for opening and bit 3 for reading. A failed open must never reach reading,
        // so its mask is bit 1 alone.
        uint32_t statesSeen; // bit per state passed through
        bool loaded;
    } cases[] = {
        {"a slow open, then the read", 2, true, 0, false, 1u << 1 | 1u << 3, true},
        {"a failed open", 0, false, 0, false, 1u << 1, false},
        {"a short read", 0, true, 8, false, 1u << 1 | 1u << 3, false},
        {"a record of another group", 0, true, 0, true, 1u << 1 | 1u << 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedFile file;
        file.openPolls = c.openPolls;
        file.openOk = c.openOk;
        file.shortBy = c.shortBy;
        anmAnimSet* set = MakeSet(setPackage, {Streamed("G")}, &file);
        // The set has one group, index 0, so a record that says 7 belongs elsewhere and must be
        // refused even though it was read in full. The byte is changed after MakeSet, which is
        // what lays the record out.
        if (c.corruptIndex) file.bytes[96] = 7;
        anmGroupStreamer s(&file);
        const uint64_t before = OwnerUsed();
        ASSERT_TRUE(s.RequestGroup(set, 0, setPackage, owner));
        s.StartNextRequest();
        uint32_t seen = 0;
        for (int i = 0; i < 16 && s.State() != kAnmStreamIdle; ++i) {
            // The state is noted before each update and the loop ends at idle, so idle never
            // enters the mask.
            seen |= 1u << s.State();
            (void)s.Update();
        }
        EXPECT_EQ(s.State(), kAnmStreamIdle);
        EXPECT_EQ(seen, c.statesSeen);
        EXPECT_EQ(set->IsGroupAvailable(0), c.loaded);
        if (!c.loaded) {
            ExpectBuffersBack(before, "the buffer of a failed load is freed");
            EXPECT_EQ(s.FailedCount(), 1u);
        }
        // The cases share the owner's heap, so a loaded group has to go back before the next case
        // takes its starting figure.
        s.ReleaseOwnerGroups(set, OwnerHeap());
    }
}

TEST_F(GroupStreamerTest, SwitchingAndAbortingWaitForCancelledReads) {
    ScriptedFile file;
    anmAnimSet* a = MakeSet(setPackage, {Streamed("A0")}, &file);
    anmAnimSet* b = MakeSet(otherSetPackage, {Streamed("B0")}, &file);
    anmGroupStreamer s(&file);
    ASSERT_TRUE(s.RequestGroup(a, 0, setPackage, owner));
    s.StartNextRequest();
    Drain(s);
    // Another package's file: reads still being cancelled hold the switch in state 2.
    file.cancelsPending = 2;
    ASSERT_TRUE(s.RequestGroup(b, 0, otherSetPackage, owner));
    // Kept because the slot is emptied when the request starts; the address is needed at the end
    // to ask whether the allocation is gone.
    void* buffer = s.Slot(0).buffer;
    s.StartNextRequest();
    EXPECT_EQ(s.State(), kAnmStreamSwitching);
    (void)s.Update();
    EXPECT_EQ(s.State(), kAnmStreamSwitching);
    (void)s.Update();
    EXPECT_EQ(s.State(), kAnmStreamOpening);
    EXPECT_EQ(s.OpenFileContext(), otherSetPackage);

    // A cancel of the current request while its reads are cancelled: state 4, then the failure.
    file.cancelsPending = 1;
    // The cancel call inside uses up the single pending answer, so the request cannot end here;
    // the next update hears false and finishes it.
    s.CancelRequest(OwnerHeap(), b->Group(0)->fileOffset, b);
    EXPECT_EQ(s.State(), kAnmStreamClosing);
    EXPECT_TRUE(s.Update());
    // Cancelling the current request also gives up the open file, so the next request has to open
    // one again.
    EXPECT_EQ(s.OpenFileContext(), nullptr);
    EXPECT_EQ(Mem_GetAllocSize(buffer), 0u) << "the buffer is freed";
    EXPECT_FALSE(b->IsGroupAvailable(0));
}

TEST_F(GroupStreamerTest, ALoadedGroupRequestsTheStreamedGroupItDependsOn) {
    ScriptedFile file;
    anmAnimSet* set =
        MakeSet(setPackage, {Streamed("Main", 1), Streamed("Needed"), Streamed("Other")}, &file);
    anmGroupStreamer s(&file);
    ASSERT_TRUE(s.RequestGroup(set, 0, setPackage, owner));
    s.StartNextRequest();
    // Only updates, never a start: Drain would take the dependency out of the queue before the
    // checks below could look at it.
    for (int i = 0; i < 8 && s.State() != kAnmStreamIdle; ++i) (void)s.Update();
    ASSERT_EQ(s.QueuedCount(), 1u);
    // The test never asked for this group; finishing Main queued it, for the same owner.
    EXPECT_STREQ(s.Slot(0).name, "Needed");
    EXPECT_EQ(s.Slot(0).owner, OwnerHeap());
    Drain(s);
    EXPECT_TRUE(set->IsGroupAvailable(0));
    // Nothing depends on the third group, which shows that the neighbours of a needed group are
    // not loaded along with it.
    EXPECT_FALSE(set->IsGroupAvailable(2));
    // Dependencies go with the group that needs them.
    s.ReleaseGroup(set, 0, OwnerHeap());
    EXPECT_FALSE(set->IsGroupAvailable(1));
}

TEST_F(GroupStreamerTest, AnOwnerLeavingMidReadFreesItsBuffers) {
    ScriptedFile file;
    // Keeps the open unfinished for the whole test, so the owner leaves while A is in flight and B
    // still waits in its slot; both buffers have to come back.
    file.openPolls = 100;
    anmAnimSet* set = MakeSet(setPackage, {Streamed("A"), Streamed("B")}, &file);
    anmGroupStreamer s(&file);
    const uint64_t before = OwnerUsed();
    ASSERT_TRUE(s.RequestGroup(set, 0, setPackage, owner));
    ASSERT_TRUE(s.RequestGroup(set, 1, setPackage, owner));
    s.StartNextRequest();
    (void)s.Update();
    ASSERT_EQ(s.State(), kAnmStreamOpening);
    EXPECT_TRUE(s.OnOwnerRemoved(OwnerHeap()));
    EXPECT_EQ(s.State(), kAnmStreamIdle);
    EXPECT_EQ(s.QueuedCount(), 0u);
    EXPECT_FALSE(s.Busy());
    ExpectBuffersBack(before);
}

TEST_F(GroupStreamerTest, AFullQueueAnswersFalseAndTakesNothingAndBuffersStartOnCacheLines) {
    std::vector<SetGroup> groups;
    // One group more than there are slots: with 64 slots, groups 0 to 63 fill the queue and group
    // 64 is the one refused. Nothing is started, so no slot is freed in between.
    for (int i = 0; i < kAnmStreamQueueSlots + 1; ++i) groups.push_back(Streamed("G" + std::to_string(i)));
    ScriptedFile file;
    anmAnimSet* set = MakeSet(setPackage, groups, &file);
    anmGroupStreamer s(&file);
    for (uint32_t g = 0; g < kAnmStreamQueueSlots; ++g)
        ASSERT_TRUE(s.RequestGroup(set, g, setPackage, owner));
    for (int32_t i = 0; i < kAnmStreamQueueSlots; ++i)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(s.Slot(i).buffer) % kAnmStreamBufferAlignment, 0u) << i;
    const uint64_t full = OwnerUsed();
    EXPECT_FALSE(s.RequestGroup(set, kAnmStreamQueueSlots, setPackage, owner));
    // An exact comparison, as the refusal must come before a buffer is taken from the owner's
    // heap.
    EXPECT_EQ(OwnerUsed(), full);
    s.ReleaseSet(set);
    EXPECT_EQ(s.QueuedCount(), 0u);
}

TEST_F(GroupStreamerTest, APackageListsEachStreamedSetOnceUpToItsArraysCapacity) {
    anmAnimSet* plain = MakeSet(setPackage, {SetGroup{.name = "Plain"}}, nullptr);
    anmAnimSet* last = MakeSet(setPackage, {Streamed("Last")}, nullptr);
    anmAnimSet* past = MakeSet(setPackage, {Streamed("Past")}, nullptr);
    EXPECT_TRUE(anmGroupStreamer_RegisterSet(setPackage, plain));
    EXPECT_EQ(setPackage->objectCounts[0], 0) << "nothing streamed: not listed";
    // Distinct addresses that fill the list like other sets would; they are not sets.
    static int others[kWadObjectArrayCapacity];
    for (int32_t i = 0; i < kWadObjectArrayCapacity - 1; ++i) setPackage->objectArrays[0][i] = &others[i];
    setPackage->objectCounts[0] = kWadObjectArrayCapacity - 1;
    EXPECT_TRUE(anmGroupStreamer_RegisterSet(setPackage, last)) << "the last entry";
    // True although the array is full by now: the search for the set comes before the check for
    // room.
    EXPECT_TRUE(anmGroupStreamer_RegisterSet(setPackage, last)) << "already listed";
    EXPECT_EQ(setPackage->objectCounts[0], kWadObjectArrayCapacity);
    EXPECT_EQ(setPackage->objectArrays[0][kWadObjectArrayCapacity - 1], last);
    EXPECT_FALSE(anmGroupStreamer_RegisterSet(setPackage, past)) << "full";
    EXPECT_EQ(setPackage->objectCounts[0], kWadObjectArrayCapacity);
    // The second array follows the first directly in memory, so an entry written one too far would
    // land here.
    EXPECT_EQ(setPackage->objectArrays[1][0], nullptr) << "nothing written past the array";
    // The filler addresses are taken out again so that nothing that later walks this package's
    // list takes them for sets.
    setPackage->objectCounts[0] = 0;
    for (void*& entry : setPackage->objectArrays[0]) entry = nullptr;
}

TEST_F(GroupStreamerTest, AGroupIsReadFromARealPackageFile) {
    ScriptedFile layout; // only lays the bytes out
    // Puts the record at offset 200, so a read that ignored the offset would get filler bytes and
    // the group would be refused.
    layout.bytes.assign(200, 0xEE);
    anmAnimSet* set = MakeSet(setPackage, {SetGroup{.name = "Plain"}, Streamed("Zez100_Uzazi")}, &layout);
    // The file goes by the package's name without its "WAD_" prefix, the name the streamer opens.
    WriteBytes("R_Sets", tools::ByteVector(layout.bytes.begin(), layout.bytes.end()));
    anmGroupStreamer s;
    ASSERT_TRUE(s.RequestGroup(set, 1, setPackage, owner));
    s.StartNextRequest();
    // The read now ends on another thread, so the loop sleeps between updates: 4000 turns of 500
    // microseconds allow at least two seconds.
    for (int i = 0; i < 4000 && s.Busy(); ++i) {
        (void)s.Update();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_FALSE(s.Busy());
    ASSERT_TRUE(set->IsGroupAvailable(1));
    EXPECT_EQ(set->FindAnimIndex(StringHash64NoCase("Zez100_Uzazi_a")), 0u);
    s.ReleaseOwnerGroups(set, OwnerHeap());
    EXPECT_EQ(s.ReleasedCount(), 1u);
}

TEST_F(GroupStreamerTest, ACancelledReadKeepsItsBufferUntilTheWorkerHandsTheReadBack) {
    ScriptedFile layout; // only lays the bytes out
    anmAnimSet* set = MakeSet(setPackage, {Streamed("A")}, &layout);
    WriteBytes("R_Sets", tools::ByteVector(layout.bytes.begin(), layout.bytes.end()));
    const uint64_t before = OwnerUsed();
    for (const bool ownerLeaves : {false, true}) {
        SCOPED_TRACE(ownerLeaves ? "the owner leaves while the cancel waits" : "the cancel is polled");
        // Locals are destroyed in reverse order: the finisher lets the worker go, then the
        // streamer ends, and the file it uses goes last. Moving one of these declarations could
        // leave the streamer waiting for a worker nobody releases.
        HeldReadFile file;
        anmGroupStreamer s(&file);
        // Gone first, also after a failed assertion: the streamer's end waits for the worker.
        struct Finisher {
            HeldReadFile& file;
            ~Finisher() { file.Finish(); }
        } finisher{file};
        ASSERT_TRUE(s.RequestGroup(set, 0, setPackage, owner));
        s.StartNextRequest();
        for (int i = 0; i < 4000 && s.State() == kAnmStreamOpening; ++i) {
            (void)s.Update();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ASSERT_EQ(s.State(), kAnmStreamReading);
        // Being in the reading state only means the read was issued; the worker must also have
        // reached the completion before the cancel is tried.
        file.WaitUntilHeld();
        void* buffer = s.Current().buffer;

        s.CancelRequest(OwnerHeap(), set->Group(0)->fileOffset, set);
        EXPECT_EQ(s.State(), kAnmStreamClosing);
        // The held worker makes the outcome independent of timing: however often the streamer is
        // updated, it must neither finish nor free the buffer.
        for (int i = 0; i < 4; ++i) EXPECT_FALSE(s.Update()) << "idle while the worker holds the read";
        EXPECT_NE(Mem_GetAllocSize(buffer), 0u) << "the buffer went while the worker holds the read";

        if (ownerLeaves) {
            // OnOwnerRemoved blocks until the read is over, so the release has to come from
            // another thread. The delay gives the call time to start waiting; releasing after the
            // call on this thread would never be reached.
            std::thread releaser([&file] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                file.Release();
            });
            EXPECT_TRUE(s.OnOwnerRemoved(OwnerHeap()));
            EXPECT_TRUE(file.left.load()) << "the owner's memory went before the read ended";
            // The thread uses the file by reference and must be joined before it goes out of
            // scope, since destroying a joinable std::thread ends the program.
            releaser.join();
        } else {
            file.Release();
            for (int i = 0; i < 4000 && s.Busy(); ++i) {
                (void)s.Update();
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
        }
        EXPECT_EQ(s.State(), kAnmStreamIdle);
        // A cancelled request counts as a failed one.
        EXPECT_EQ(s.FailedCount(), 1u);
        EXPECT_FALSE(set->IsGroupAvailable(0));
        ExpectBuffersBack(before);
    }
}

} // namespace
