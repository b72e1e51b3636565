// Unload action lists: the two phases, the three-way choice after completion, partial unloads
// that keep shared data, and the list's limit.
#include "resources/tests/resources_test_support.h"

#include "resources/external_file_cache.h"
#include "resources/wad_unload.h"

#include <cstdlib>
#include <cstring>

namespace {

/// An action that needs `steps` second-phase calls, counting what the list asked.
class SlowAction : public wadUnloadParm {
public:
    // With 0 steps the action completes in Unload itself; with more it stays pending until
    // FinishUnload has counted them down. The int behind destroyed must outlive the action, since
    // the destructor writes to it.
    SlowAction(int steps, int* destroyed) : steps_(steps), destroyed_(destroyed) {}
    ~SlowAction() override { ++*destroyed_; }
    bool Unload(bool) override {
        ++unloads;
        return steps_ == 0;
    }
    bool FinishUnload(bool) override {
        ++finishes;
        // Three steps go 3, 2, 1, 0 and complete on the third call. The comparison with <= also
        // lets an action that is already at zero report that it is done.
        return --steps_ <= 0;
    }
    // A completed action is handed to the list for deletion on a full unload, so the tests free
    // only those the list refused or gave up.
    bool ShouldDelete(bool full) override { return full; }
    bool ShouldKeep(bool) override { return false; }
    int unloads = 0;
    int finishes = 0;

private:
    int steps_;
    int* destroyed_;
};

class UnloadListTest : public restest::PackageTest {};

TEST_F(UnloadListTest, PhasesRunUntilEveryActionCompletes) {
    wcUnloadActionList list;
    // With no action to wait for, the first phase completes at once and leaves the pending flag
    // clear.
    EXPECT_TRUE(list.Unload(true)) << "an empty list";
    EXPECT_EQ(list.flags & kUnloadListPending, 0);
    EXPECT_TRUE(list.FinishUnload(true)) << "nothing pending";

    int destroyed = 0;
    auto* quick = new SlowAction(0, &destroyed);
    auto* slow = new SlowAction(3, &destroyed);
    EXPECT_TRUE(list.Add(quick));
    EXPECT_TRUE(list.Add(slow));
    // A duplicate counts as success but takes no second place; two places would have the list
    // delete the same object twice.
    EXPECT_TRUE(list.Add(slow)) << "listed once";
    EXPECT_EQ(list.count, 2);
    EXPECT_FALSE(list.Unload(true));
    EXPECT_EQ(destroyed, 1) << "the quick action completed and was deleted";
    EXPECT_EQ(list.count, 1);
    EXPECT_NE(list.flags & kUnloadListPending, 0);
    EXPECT_FALSE(list.Unload(true)) << "while pending the first phase only reports";
    EXPECT_EQ(slow->unloads, 1);
    EXPECT_FALSE(list.FinishUnload(true));
    // The slow action needs three second-phase calls and only two are made here, so one already
    // ran within the Unload calls above. The action is deleted by this call, so slow must not be
    // read afterwards and only the counter is checked.
    EXPECT_TRUE(list.FinishUnload(true));
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(list.flags & kUnloadListPending, 0);
}

TEST_F(UnloadListTest, PartialUnloadKeepsCacheEntriesAndBuffersFullUnloadReleasesThem) {
    WadChunkHeader header{};
    header.type = kWadChunkNamedBlob;
    header.length = 64;
    auto* payload = static_cast<uint8_t*>(std::calloc(1, 64));
    // Four bytes are copied without a terminator; the zeroed block supplies it.
    std::memcpy(payload + kExternalFileCacheNameOffset, "bank", 4);
    ASSERT_TRUE(ExternalFileCache_Add("bank", header, payload));
    ASSERT_EQ(ExternalFileCache_Find("bank"), ExternalFileCache_Entry(0));
    EXPECT_EQ(ExternalFileCache_Find("BANK"), nullptr) << "the file-name hash keeps its case";

    void* buffer = std::malloc(100);
    // The unloader gets the address of this variable so that it can null it, so the variable has
    // to live until the full unload. The buffer itself is released by the action and not by the
    // test.
    void* owner = buffer;
    wcUnloadActionList list;
    list.Add(new ExternalFileCacheEntryUnloader(payload, ExternalFileCache_Hash("bank")));
    list.Add(new CharBufferUnloader(buffer, &owner, kCharBufferLargeBlocks));
    EXPECT_TRUE(list.Unload(false));
    EXPECT_EQ(list.count, 2) << "a partial unload keeps every action";
    EXPECT_EQ(ExternalFileCache_EntryCount(), 1);
    EXPECT_EQ(owner, buffer);
    EXPECT_TRUE(list.Unload(true));
    EXPECT_EQ(list.count, 0);
    EXPECT_EQ(ExternalFileCache_EntryCount(), 0) << "the last user left the entry";
    EXPECT_EQ(owner, nullptr) << "the owner's pointer is cleared with the buffer";
    // Leaving the cache does not free the payload, so it still belongs to the test.
    std::free(payload);
}

TEST_F(UnloadListTest, AFullListRefusesMoreAndDropsActionsOfAHeap) {
    wcUnloadActionList list;
    int destroyed = 0;
    std::vector<SlowAction*> actions;
    for (int i = 0; i < kUnloadActionCapacity; ++i) {
        actions.push_back(new SlowAction(0, &destroyed));
        ASSERT_TRUE(list.Add(actions.back()));
    }
    // Capturing starts after the list is full, so the message can only come from the refused Add.
    restest::LogCapture log;
    auto* extra = new SlowAction(0, &destroyed);
    EXPECT_FALSE(list.Add(extra));
    EXPECT_TRUE(log.Contains("one more is refused"));
    // A refused action still belongs to the caller.
    delete extra;
    // Remove only takes the action off the list, so the test deletes it. The entries after it move
    // down one place.
    list.Remove(actions[5]);
    delete actions[5];
    EXPECT_EQ(list.count, kUnloadActionCapacity - 1);
    EXPECT_EQ(list.actions[5], actions[6]) << "the order is kept";
    EXPECT_TRUE(list.Unload(true));
    // One refused, one removed and kUnloadActionCapacity - 1 deleted by the list make
    // kUnloadActionCapacity + 1.
    EXPECT_EQ(destroyed, kUnloadActionCapacity + 1);
}

TEST_F(UnloadListTest, APackageRunsItsListWhenItGoes) {
    Write("R_Un", Wad("R_Un", 2u << 20, 0, [](tools::WadWriter&) {}));
    wadContext* wad = LoadSync("R_Un");
    ASSERT_NE(wad, nullptr);
    int destroyed = 0;
    auto* action = new SlowAction(0, &destroyed);
    EXPECT_EQ(wad->unloadList.owner, wad);
    wad->unloadList.Add(action);
    // Destroying the package runs its list as a full unload, which deletes the action. Both wad
    // and action are gone after this, so only the counter is read.
    Destroy(wad);
    EXPECT_EQ(destroyed, 1);
}

} // namespace
