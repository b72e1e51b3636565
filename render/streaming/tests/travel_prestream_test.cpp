// The travel pre-stream asset's checks and the machine on a test clock.
#include "render/streaming/lod_seams.h"
#include "render/streaming/travel_prestream.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A package block holding the asset at 0, its entries at 64 and their arrays behind them.
struct Block {
    // The alignment lets the asset, entries and keys be overlaid on raw bytes, and the zero fill
    // gives AddEntry an entry count of 0 to start from. Entries have bytes 64 to 511, keys 512 to
    // 767 (32 of them) and cells the rest.
    alignas(8) uint8_t bytes[1024] = {};
    renTravelPreStreamAsset* asset = reinterpret_cast<renTravelPreStreamAsset*>(bytes);
    renTravelPreStreamEntry* entries = reinterpret_cast<renTravelPreStreamEntry*>(bytes + 64);
    uint64_t* keys = reinterpret_cast<uint64_t*>(bytes + 512);
    renTravelCellRequest* cells = reinterpret_cast<renTravelCellRequest*>(bytes + 768);

    // Appends by using the current count as the next index and then setting the array again with
    // one more. Every entry points at the start of the same key and cell arrays, so entries differ
    // only in position and counts.
    void AddEntry(float x, float y, float z, uint32_t keyCount, uint32_t cellCount) {
        const uint32_t i = asset->entries.Count();
        renTravelPreStreamEntry& e = entries[i];
        e.position[0] = x, e.position[1] = y, e.position[2] = z;
        e.lodKeys.Set(keys, keyCount);
        e.cells.Set(cells, cellCount);
        asset->entries.Set(entries, i + 1);
    }
    WadDataView View() const { return {bytes, bytes + sizeof bytes}; }
};

// The hooks are plain functions that capture nothing, so the block, the search counter and the
// clock they use have to be globals.
Block* g_block = nullptr;
int32_t g_finds = 0;
int64_t g_now = 0;

// Counting the calls lets a test prove that a search was skipped. With no block set it answers
// null, as for an asset that is not there.
const void* FindAsset(WadDataView* view) {
    ++g_finds;
    if (g_block == nullptr) return nullptr;
    *view = g_block->View();
    return g_block->bytes;
}

class TravelPreStream : public ::testing::Test {
protected:
    void SetUp() override {
        g_block = &block;
        g_finds = 0;
        g_now = 0;
        renTravelPreStreamHooks hooks;
        hooks.findAsset = &FindAsset;
        hooks.now = [] { return g_now; };
        hooks.frequency = 1000; // a tick is a millisecond
        hooks.lodManager = [] { return static_cast<renStreamedLodManager*>(nullptr); };
        renTravelPreStream_Install(&hooks);
        renTravelPreStreamReset();
    }
    // The hooks go first and the block pointer last, because the block is a member of the fixture
    // and dies with it.
    void TearDown() override {
        renTravelPreStream_Install(nullptr);
        renTravelPreStreamReset();
        g_block = nullptr;
    }
    Block block;
};

TEST_F(TravelPreStream, ReaderRejectsArraysOutsideTheBlock) {
    block.AddEntry(0, 0, 0, 2, 1);
    block.AddEntry(10, 0, 0, 0, 0);
    renTravelPreStreamTable table;
    ASSERT_TRUE(renTravelPreStreams_Read(block.bytes, block.View(), &table));
    EXPECT_EQ(table.count, 2u);

    // Each case breaks one array and leaves the others valid, so a failure names the check that is
    // absent. For example, 200 keys of 8 bytes starting at 512 would end at 2112, far past the
    // 1024-byte block.
    struct Case {
        const char* name;
        void (*spoil)(Block& b);
    } const cases[] = {
        {"entry count past the block", [](Block& b) { b.asset->entries.Set(b.entries, 1000); }},
        {"entries misaligned",
         [](Block& b) { b.asset->entries.Set(reinterpret_cast<renTravelPreStreamEntry*>(b.bytes + 66), 1); }},
        {"LOD keys past the block", [](Block& b) { b.entries[1].lodKeys.Set(b.keys, 200); }},
        {"cells before the block", [](Block& b) { b.entries[0].cells.Set(b.cells - 100, 1); }},
    };
    for (const Case& c : cases) {
        // Copying a Block also copies its pointer members, which still aim into the source block.
        // Without the rebinding below, the spoiling would change the fixture's block instead of
        // the copy.
        Block spoilt = block;
        spoilt.asset = reinterpret_cast<renTravelPreStreamAsset*>(spoilt.bytes);
        // Repoint the copy's arrays at its own bytes, then spoil one.
        spoilt.entries = reinterpret_cast<renTravelPreStreamEntry*>(spoilt.bytes + 64);
        spoilt.keys = reinterpret_cast<uint64_t*>(spoilt.bytes + 512);
        spoilt.cells = reinterpret_cast<renTravelCellRequest*>(spoilt.bytes + 768);
        spoilt.asset->entries.Set(spoilt.entries, 2);
        for (int32_t i = 0; i < 2; ++i) {
            spoilt.entries[i].lodKeys.Set(spoilt.keys, block.entries[i].lodKeys.Count());
            spoilt.entries[i].cells.Set(spoilt.cells, block.entries[i].cells.Count());
        }
        c.spoil(spoilt);
        EXPECT_FALSE(renTravelPreStreams_Read(spoilt.bytes, spoilt.View(), &table)) << c.name;
        // The good read above left 2 in this table, so the 0 shows that a refused read clears it.
        EXPECT_EQ(table.count, 0u) << c.name;
    }
}

TEST_F(TravelPreStream, BeginPicksTheNearestEntryAndAnswersSamePointWithoutSearching) {
    block.AddEntry(50, 0, 0, 0, 2);
    block.AddEntry(-50, 0, 0, 0, 0); // as near as the first: the first wins
    block.AddEntry(500, 0, 0, 0, 0);
    const float arrival[4] = {0, 0, 0, 1};
    EXPECT_FALSE(renTravelPreStreamBegin(arrival, 10000));
    EXPECT_EQ(renTravelPreStreamChosenEntry(), 0);
    EXPECT_EQ(renTravelPreStreamState(), kRenTravelStarted);
    EXPECT_FALSE(renTravelPreStreamBegin(arrival, 10000)) << "still streaming";
    EXPECT_EQ(g_finds, 1) << "the same point is not searched again";

    // The seam's count is compared with its value before the update, so earlier calls do not
    // matter. Entry 0 has two cells, hence the + 2.
    const uint64_t cells = LodSeam_CallCount(eLodSeam::kTextureStreamer_RequestCell);
    renTravelPreStreamUpdate();
    EXPECT_EQ(renTravelPreStreamState(), kRenTravelStreaming);
    EXPECT_EQ(LodSeam_CallCount(eLodSeam::kTextureStreamer_RequestCell), cells + 2) << "each cell requested";
    // Nothing left to load (no LOD manager): done on the next frame.
    renTravelPreStreamUpdate();
    EXPECT_EQ(renTravelPreStreamState(), kRenTravelFinished);
    EXPECT_TRUE(renTravelPreStreamBegin(arrival, 10000));
    EXPECT_FALSE(renTravelPreStreamBusy());
}

TEST_F(TravelPreStream, FarDestinationsAndMissingAssetsAreReadyAtOnce) {
    // The block has no entries yet, and Begin leaves the machine idle. Further down, with an entry
    // that is out of reach, the same destination ends as finished with no entry chosen.
    const float far[4] = {0, 0, 101, 1};
    EXPECT_TRUE(renTravelPreStreamBegin(far, 10000)) << "no asset";
    EXPECT_EQ(renTravelPreStreamState(), kRenTravelIdle);

    block.AddEntry(0, 0, 0, 0, 0);
    renTravelPreStreamReset();
    EXPECT_TRUE(renTravelPreStreamBegin(far, 10000)) << "more than 100 from every entry";
    EXPECT_EQ(renTravelPreStreamState(), kRenTravelFinished);
    EXPECT_EQ(renTravelPreStreamChosenEntry(), -1);

    const float near[4] = {0, 0, 100, 1};
    EXPECT_FALSE(renTravelPreStreamBegin(near, 10000)) << "100 itself is in reach";
}

TEST_F(TravelPreStream, UpdateGivesUpAtTheTimeoutWhileStreamingIsNotDone) {
    block.AddEntry(0, 0, 0, 0, 0);
    // Texture streaming off: the LOD manager's idle check does not finish the journey.
    renTravelPreStreamHooks hooks;
    hooks.findAsset = &FindAsset;
    hooks.now = [] { return g_now; };
    hooks.frequency = 1000;
    hooks.lodManager = [] { return static_cast<renStreamedLodManager*>(nullptr); };
    hooks.textureStreaming = [] { return false; };
    renTravelPreStream_Install(&hooks);
    const float arrival[4] = {1, 2, 3, 1};
    // The point (1, 2, 3) is about 3.7 from the entry at the origin, well within reach, so a
    // journey starts.
    ASSERT_FALSE(renTravelPreStreamBegin(arrival, kRenTravelPreStreamTimeoutMs));
    // Updates at 0, 500 and so on up to 9500 must all stay busy. The loop leaves the clock at
    // exactly 10000, where the next update has to give up.
    for (g_now = 0; g_now < 10000; g_now += 500) {
        renTravelPreStreamUpdate();
        ASSERT_TRUE(renTravelPreStreamBusy()) << g_now;
    }
    EXPECT_FLOAT_EQ(renTravelPreStreamElapsedMs(g_now), 10000.0f);
    renTravelPreStreamUpdate();
    EXPECT_EQ(renTravelPreStreamState(), kRenTravelFinished);
    EXPECT_TRUE(renTravelPreStreamBegin(arrival, kRenTravelPreStreamTimeoutMs));
}

} // namespace
