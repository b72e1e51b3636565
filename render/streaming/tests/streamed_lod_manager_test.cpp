// The streamed-LOD manager over frames, with file doubles: requests, loads, residency,
// eviction and the budget, the pending primitives and the record log.
#include "render/streaming/streamed_lod_manager.h"

#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/memory/split_range.h"
#include "core/memory/texture_page_pool.h"
#include "render/streaming/lod_seams.h"
#include "render/streaming/prim_resources.h"
#include "render/streaming/tests/lod_test_support.h"
#include "testsupport/small_memory.h"
#include "tools/lod_pack_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using lodtest::FakeFile;
using lodtest::MakePrimitive;
using lodtest::PrimitiveRecord;
using lodtest::TestResources;

constexpr uint32_t kVertices = 4;
constexpr uint32_t kIndices = 6;

struct Layout {
    std::vector<tools::LodPackBlock> blocks;
    std::vector<uint32_t> primitiveBlocks; // the block of each primitive
    uint32_t pages = 16;
    bool flagged = false;
};

Layout Blocks(uint32_t count, uint32_t size = 4096) {
    Layout layout;
    for (uint32_t b = 0; b < count; ++b) {
        layout.blocks.push_back({size, 0, 0, {}});
        layout.primitiveBlocks.push_back(b);
    }
    return layout;
}

class LodManagerTest : public testing::Test {
protected:
    void SetUp() override { testsupport::StartSmallMemory(); }
    void TearDown() override {
        resources_.reset();
        manager_.reset();
        LodBindingTable_Destroy(package_);
        package_ = nullptr;
    }

    void Build(const Layout& layout) {
        for (FakeFile& file : files_) file = FakeFile{};
        TexturePagePool_Init(&pool_, entries_, layout.pages);
        manager_ = std::make_unique<renStreamedLodManager>(&pool_);
        for (int32_t i = 0; i < kLodFileCount; ++i) manager_->UseFile(i, &files_[i]);
        manager_->SetNeighbours(&neighbours_);
        tools::LodPackDescription pack;
        pack.shared = true;
        pack.blocks = layout.blocks;
        std::vector<uint32_t> inBlock(layout.blocks.size(), 0);
        for (size_t p = 0; p < layout.primitiveBlocks.size(); ++p) {
            const uint32_t b = layout.primitiveBlocks[p];
            pack.meshes.push_back({0x1000 + p, b, 256 * inBlock[b]++});
        }
        const std::vector<uint8_t> toc = tools::LodPack_BuildToc(pack);
        table_ = LodPackToc::Create(toc.data(), toc.size(), "Pack");
        ASSERT_TRUE(manager_->AddPackTable(table_));
        index_ = toc;
        const auto count = static_cast<uint32_t>(layout.primitiveBlocks.size());
        package_ = LodBindingTable_Init(nullptr, "Level", layout.flagged ? kLodPackageFlagged : 0,
                                        index_.data(), index_.size(), count);
        if (count > 0) ASSERT_TRUE(manager_->AttachPackage(package_));
        resources_ = std::make_unique<TestResources>(static_cast<int32_t>(count));
        ASSERT_TRUE(resources_->LayoutDrawRecords(count));
        primitives_.clear();
        for (uint32_t p = 0; p < count; ++p) {
            primitives_.push_back(
                MakePrimitive(static_cast<uint16_t>(p), 0x1000 + p, kVertices, kIndices, true));
            ASSERT_TRUE(resources_->ReserveStreamViews(primitives_[p].Get()));
            resources_->RegisterStreamedPrimitive(manager_.get(), package_, primitives_[p].Get(),
                                                  primitives_[p].Size());
        }
        SetFrame(1000);
    }

    void SetFrame(uint32_t frame) {
        frame_ = frame;
        renSetStreamingFrame(frame_);
    }
    void Update(uint32_t frames = 1) {
        SetFrame(frame_ + frames);
        manager_->Update();
    }
    renStreamedLod* Request(uint32_t block, float distance = -1.0f) {
        const renLodKey key{table_, block, 0};
        manager_->RequestLod(key);
        renStreamedLod* slot = table_->Slot(block);
        if (slot != nullptr && distance >= 0.0f) slot->RaisePriority(distance);
        return slot;
    }
    void CompleteReads() {
        for (FakeFile& file : files_) file.CompleteAll();
    }
    /// Requested, read and made resident.
    renStreamedLod* Load(uint32_t block) {
        renStreamedLod* slot = Request(block);
        manager_->Update();
        CompleteReads();
        manager_->Update();
        EXPECT_EQ(slot->state, kLodResident);
        return slot;
    }
    renPrimitive* Primitive(size_t p) { return primitives_[p].Get(); }

    static bool s_paused;
    static bool s_fastTravel;
    renStreamedLodNeighbours neighbours_{[] { return s_paused; }, [] { return s_fastTravel; }};
    TexturePagePool pool_{};
    uint32_t entries_[64] = {};
    FakeFile files_[kLodFileCount];
    std::unique_ptr<renStreamedLodManager> manager_;
    LodPackToc* table_ = nullptr;
    std::vector<uint8_t> index_;
    LodBindingTable* package_ = nullptr;
    std::unique_ptr<TestResources> resources_;
    std::vector<PrimitiveRecord> primitives_;
    uint32_t frame_ = 0;
};
bool LodManagerTest::s_paused = false;
bool LodManagerTest::s_fastTravel = false;

// A block goes free -> requested -> opening -> reading -> resident over frames; its primitives
// get the block's data, wait in the pending list, then have their buffers.
TEST_F(LodManagerTest, ARequestedBlockLoadsOverFramesAndInstallsItsPrimitives) {
    Layout layout = Blocks(2);
    layout.primitiveBlocks = {1, 1};
    Build(layout);
    files_[0].openFinishes = false;
    const renLodKey key{table_, 1, 0};
    EXPECT_EQ(manager_->RequestLod(key), nullptr) << "the first request queues it";
    renStreamedLod* slot = manager_->RequestLod(key);
    ASSERT_NE(slot, nullptr) << "the second finds its slot";
    EXPECT_EQ(manager_->RequestedCount(), 1);
    EXPECT_FALSE(manager_->IsIdle());

    manager_->Update();
    EXPECT_EQ(slot->state, kLodOpening);
    EXPECT_EQ(files_[0].lastName, "Pack");
    EXPECT_EQ(files_[0].lastKind, 0x40u) << "a shared pack's data file is the \".lodpack\"";
    files_[0].openFinishes = true;
    Update();
    ASSERT_EQ(slot->state, kLodReading);
    ASSERT_EQ(files_[0].reads.size(), 1u);
    EXPECT_EQ(files_[0].reads[0].offset, 4096u);
    EXPECT_EQ(files_[0].reads[0].count, 4096u);
    EXPECT_EQ(pool_.count, 15u) << "one 256 KiB page taken";
    Update();
    EXPECT_EQ(slot->state, kLodReading) << "the read has not finished";

    files_[0].Complete(0);
    Update();
    EXPECT_EQ(slot->state, kLodResident);
    EXPECT_EQ(manager_->ResidentCount(), 1);
    EXPECT_EQ(slot->users, 2);
    EXPECT_EQ(slot->memory[0], 0x00) << "file offset 4096";
    EXPECT_EQ(slot->memory[257], 0x01);
    for (size_t p = 0; p < 2; ++p) {
        EXPECT_EQ(Primitive(p)->flags & (kPrimInstalled | kPrimCreated), kPrimInstalled);
        EXPECT_EQ(resources_->lodObjects[p], slot);
        EXPECT_EQ(resources_->gpuSets[p].streams[0].source, slot->memory + 256 * p);
    }
    EXPECT_EQ(manager_->PendingPrimitiveCount(), 2);
    Update();
    EXPECT_EQ(manager_->PendingPrimitiveCount(), 0);
    EXPECT_EQ(Primitive(0)->flags & (kPrimInstalled | kPrimCreated), kPrimCreated);
    EXPECT_EQ(resources_->GetDrawRecord(-1, 1)->slots[0].buffer, &resources_->gpuSets[1].streams[0]);
}

// A request not renewed leaves after 30 frames; at 29 it is still there. Loads of equal
// priority start one at a time, so the second block waits in the requested list meanwhile.
TEST_F(LodManagerTest, RequestsExpireAfterThirtyFrames) {
    Build(Blocks(2));
    files_[0].openFinishes = false; // the first load never gets anywhere
    Request(0);
    Request(1);
    Update(29);
    EXPECT_EQ(manager_->LoadingCount(), 1);
    EXPECT_EQ(manager_->RequestedCount(), 1) << "29 frames old";
    EXPECT_NE(table_->Slot(1), nullptr);
    Update(1);
    EXPECT_EQ(manager_->RequestedCount(), 0) << "30 frames old";
    EXPECT_EQ(table_->Slot(1), nullptr);
    EXPECT_EQ(manager_->FreeCount(), kLodSlotCount - 1);
}

// Resident blocks not asked for go at 450 frames; a pinned block with users stays however
// old, one without users ages as any other.
TEST_F(LodManagerTest, ResidentBlocksAgeOutAtFourHundredFifty) {
    struct Case {
        const char* name;
        bool pinned;
        bool withUsers;
        uint32_t age;
        bool stays;
    };
    const Case cases[] = {
        {"449 frames", false, true, 449, true},
        {"450 frames", false, true, 450, false},
        {"pinned with users", true, true, 5000, true},
        {"pinned without users", true, false, 450, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout = Blocks(1);
        layout.blocks[0].flags = c.pinned ? kLodBlockPinned : 0;
        if (!c.withUsers) layout.primitiveBlocks.clear();
        Build(layout);
        renStreamedLod* slot = Load(0);
        const uint32_t requested = slot->GetRequestFrame();
        SetFrame(requested + c.age);
        manager_->Update();
        EXPECT_EQ(table_->Slot(0) != nullptr, c.stays);
        EXPECT_EQ(manager_->ResidentCount(), c.stays ? 1 : 0);
        if (!c.stays) EXPECT_EQ(pool_.count, layout.pages) << "the pages went back";
        if (!c.stays && c.withUsers)
            EXPECT_EQ(Primitive(0)->flags & (kPrimInstalled | kPrimCreated), 0) << "primitives released";
        TearDown();
    }
}

// In the pause menu only blocks a flagged package needs age; in the fast-travel level the
// pre-streamed blocks never do, and leaving it clears their bit in that update.
TEST_F(LodManagerTest, PauseMenuAndFastTravelHoldBlocks) {
    Layout layout = Blocks(2);
    Build(layout);
    renStreamedLod* plain = Load(0);
    renStreamedLod* needed = Load(1);
    needed->flags |= kLodNeeded;
    s_paused = true;
    Update(460);
    EXPECT_EQ(table_->Slot(0), plain) << "paused: its age restarts";
    EXPECT_EQ(table_->Slot(1), nullptr) << "needed blocks age in the pause menu";
    s_paused = false;

    plain->flags |= kLodFastTravel;
    s_fastTravel = true;
    Update(460);
    EXPECT_EQ(table_->Slot(0), plain);
    s_fastTravel = false;
    Update(1);
    EXPECT_EQ(plain->flags & kLodFastTravel, 0) << "cleared on leaving";
    EXPECT_EQ(table_->Slot(0), plain) << "its age restarted in the level";
    Update(449);
    EXPECT_EQ(table_->Slot(0), nullptr) << "then it ages normally";
}

// At most 16 loads at once, the most important ones, started in file order; none start while
// a block waits for memory.
TEST_F(LodManagerTest, SixteenLoadsAtOnceInFileOrder) {
    Layout layout = Blocks(21);
    layout.primitiveBlocks.clear();
    layout.pages = 18;
    Build(layout);
    // Each later request nearer by a metre: the last 16 are the most important.
    for (uint32_t b = 0; b < 20; ++b) Request(b, 100.0f - static_cast<float>(b));
    manager_->Update();
    EXPECT_EQ(manager_->LoadingCount(), kLodMaxLoads);
    EXPECT_EQ(manager_->RequestedCount(), 4);
    ASSERT_EQ(files_[0].reads.size(), 16u) << "one pack, one file";
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(files_[0].reads[i].offset, 4096u * (4 + i)) << "blocks 4-19 in order";
        EXPECT_EQ(reinterpret_cast<uintptr_t>(files_[0].reads[i].buffer) % 64, 0u)
            << "block memory, which the read copies into, starts on a cache line";
    }
    Update();
    EXPECT_EQ(manager_->LoadingCount(), kLodMaxLoads) << "the 17th waits while 16 load";

    CompleteReads();
    for (uint32_t b = 0; b < 4; ++b) Request(b, 10.0f - static_cast<float>(b));
    Update();
    EXPECT_EQ(manager_->ResidentCount(), 16);
    EXPECT_EQ(manager_->LoadingCount(), 4);
    renPageVector pages{};
    EXPECT_TRUE(manager_->GetWaitingPages(&pages));
    EXPECT_EQ(pages.pages[2], 2) << "two pages left: two reads, two blocks wait for memory";
    Request(20, 1.0f);
    Update();
    EXPECT_EQ(manager_->RequestedCount(), 1) << "no load starts while one waits for memory";
}

// Making room evicts resident blocks older than 29 frames before texture streaming is asked;
// with none old enough, texture streaming is asked.
TEST_F(LodManagerTest, MakingRoomEvictsOldBlocksBeforeAskingTextures) {
    Layout layout = Blocks(4);
    layout.primitiveBlocks.clear();
    layout.pages = 2;
    Build(layout);
    renStreamedLod* old = Load(0);
    SetFrame(frame_ + 40);
    renStreamedLod* recent = Load(1);
    Update(5);
    const uint64_t asked = manager_->TextureAsks();
    renStreamedLod* waiting = Request(2);
    Update();
    EXPECT_EQ(waiting->state, kLodWaitingMemory);
    Update();
    EXPECT_EQ(table_->Slot(0), nullptr) << "the block 45 frames old went";
    EXPECT_EQ(table_->Slot(1), recent);
    EXPECT_EQ(waiting->state, kLodReading);
    EXPECT_EQ(manager_->TextureAsks(), asked);
    (void)old;

    CompleteReads();
    Update();
    renStreamedLod* fourth = Request(3);
    Update();
    EXPECT_EQ(fourth->state, kLodWaitingMemory);
    Update();
    EXPECT_EQ(fourth->state, kLodWaitingMemory) << "nothing is old enough";
    EXPECT_EQ(manager_->TextureAsks(), asked + 1);
}

// A block that cannot load gives its slot, pages and memory back in the same update, and the
// primitives keep the detail they had; a block past the budget or the file does not stall the
// loads behind it.
TEST_F(LodManagerTest, BlocksThatCannotLoadAreReleased) {
    enum Fault { kShortRead, kOpenFails, kOpenRefused, kLargerThanBudget, kPastTheFile };
    const struct {
        const char* name;
        Fault fault;
    } cases[] = {{"short read", kShortRead},
                 {"open fails", kOpenFails},
                 {"open refused", kOpenRefused},
                 {"larger than the whole budget", kLargerThanBudget},
                 {"past the end of the file", kPastTheFile}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Layout layout = Blocks(2);
        layout.pages = 4;
        if (c.fault == kLargerThanBudget) layout.blocks[0].size = 5 * kLodPageBytes;
        Build(layout);
        files_[0].openSucceeds = c.fault != kOpenFails;
        files_[0].refuseOpen = c.fault == kOpenRefused;
        if (c.fault == kPastTheFile) files_[0].size = 4095;
        renStreamedLod* slot = Request(0, 1.0f);
        manager_->Update();
        if (c.fault == kShortRead) {
            ASSERT_EQ(slot->state, kLodReading);
            files_[0].Complete(0, 100);
        }
        manager_->Update();
        EXPECT_EQ(table_->Slot(0), nullptr);
        EXPECT_EQ(manager_->FreeCount(), kLodSlotCount);
        EXPECT_EQ(pool_.count, 4u);
        EXPECT_EQ(Primitive(0)->flags & (kPrimInstalled | kPrimCreated), 0);
        EXPECT_EQ(manager_->LoadingCount(), 0);

        files_[0] = FakeFile{};
        renStreamedLod* next = Request(1);
        manager_->Update();
        CompleteReads();
        manager_->Update();
        EXPECT_EQ(next->state, kLodResident) << "the next block loads";
        TearDown();
    }
}

// Data files stay open between loads, one record per pack, and close once nothing is
// requested or loading; a package that goes takes its primitives' users off resident blocks.
TEST_F(LodManagerTest, FilesCloseWhenIdleAndDetachTakesUsersOff) {
    Layout layout = Blocks(2);
    layout.primitiveBlocks = {0, 0, 1};
    Build(layout);
    renStreamedLod* first = Load(0);
    EXPECT_EQ(manager_->OpenFileCount(), 1);
    renStreamedLod* second = Request(1);
    manager_->Update();
    EXPECT_EQ(files_[0].opens, 1) << "the open file serves the next load";
    CompleteReads();
    manager_->Update();
    EXPECT_EQ(second->state, kLodResident);
    EXPECT_TRUE(manager_->IsIdle());
    manager_->Update();
    EXPECT_EQ(manager_->OpenFileCount(), 0);
    EXPECT_EQ(files_[0].closes, 1);

    EXPECT_EQ(first->users, 2);
    manager_->DetachPackage(package_);
    EXPECT_EQ(first->users, 0);
    EXPECT_EQ(second->users, 0);
}

// Pending primitives finish in queue order and wait behind the first whose buffers are not
// ready; a released one leaves the queue.
TEST_F(LodManagerTest, PendingPrimitivesFinishInOrder) {
    Layout layout = Blocks(1);
    layout.primitiveBlocks = {0, 0, 0};
    Build(layout);
    Request(0);
    manager_->Update();
    CompleteReads();
    manager_->Update(); // resident, three pending; this update's own pass ran before
    ASSERT_EQ(manager_->PendingPrimitiveCount(), 3);
    // A binding goes before the bindings of its block made earlier: primitive 2 queued first.
    // A streamed buffer's objects are the shared master's.
    auto* master = const_cast<DxBuffer*>(DxBuffer::GetObjects(&resources_->gpuSets[2].index));
    master->pending.store(1);
    Update();
    EXPECT_EQ(manager_->PendingPrimitiveCount(), 3) << "the first is not ready: all wait";
    master->pending.store(0);
    resources_->ReleasePrimitive(Primitive(1));
    EXPECT_EQ(manager_->PendingPrimitiveCount(), 2);
    Update();
    EXPECT_EQ(manager_->PendingPrimitiveCount(), 0);
    EXPECT_EQ(Primitive(0)->flags & kPrimCreated, kPrimCreated);
    EXPECT_EQ(Primitive(1)->flags & kPrimCreated, 0);
    EXPECT_EQ(Primitive(2)->flags & kPrimCreated, kPrimCreated);
}

// A mesh entry whose data would start past its block installs nothing; the block's other
// primitives are installed and counted.
TEST_F(LodManagerTest, AnEntryPastItsBlockInstallsNothing) {
    Layout layout = Blocks(1, 200);
    layout.primitiveBlocks = {0, 0}; // offsets 0 and 256
    Build(layout);
    renStreamedLod* slot = Load(0);
    EXPECT_EQ(slot->users, 1);
    EXPECT_EQ(Primitive(0)->flags & kPrimInstalled, kPrimInstalled);
    EXPECT_EQ(Primitive(1)->flags & kPrimInstalled, 0);
}

// The read-tag ring starts full with tags 0-63: an empty ring pops none, a full one takes none.
TEST(LodPackFileTest, TheReadTagRingNeitherOverflowsNorUnderflows) {
    auto file = std::make_unique<LodPackFile>();
    EXPECT_EQ(file->state, kLodFileClosed);
    EXPECT_EQ(file->GetRecord(), nullptr);
    EXPECT_EQ(file->references, 0);
    EXPECT_FALSE(file->PushReadSlot(99)) << "full";
    for (int32_t i = 0; i < kLodReadSlots; ++i) EXPECT_EQ(file->PopReadSlot(), i);
    EXPECT_EQ(file->FreeReadSlots(), 0);
    EXPECT_EQ(file->PopReadSlot(), -1) << "empty";
    EXPECT_TRUE(file->PushReadSlot(7));
    EXPECT_TRUE(file->PushReadSlot(3));
    EXPECT_EQ(file->FreeReadSlots(), 2);
    EXPECT_EQ(file->PopReadSlot(), 7);
    EXPECT_EQ(file->PopReadSlot(), 3);
    EXPECT_EQ(file->PopReadSlot(), -1);
}

// The record log holds 192 records and 640 ints; one more empties it first.
TEST_F(LodManagerTest, TheRecordLogEmptiesBeforeItOverflows) {
    Build(Blocks(1));
    const int32_t ints[4] = {1, 2, 3, 4};
    for (int i = 0; i < kLodLogRecords; ++i) manager_->RecordFrameLog(i, 0, nullptr);
    EXPECT_EQ(manager_->FrameLogRecords(), 192u);
    manager_->RecordFrameLog(7, 4, ints);
    EXPECT_EQ(manager_->FrameLogRecords(), 1u);
    for (int i = 0; i < 159; ++i) manager_->RecordFrameLog(i, 4, ints);
    EXPECT_EQ(manager_->FrameLogRecords(), 160u) << "640 ints";
    manager_->RecordFrameLog(8, 1, ints);
    EXPECT_EQ(manager_->FrameLogRecords(), 1u);
    manager_->ResetFrameLog();
    EXPECT_EQ(manager_->FrameLogRecords(), 0u);
}

// The one manager lives in the "Streaming" heap over the streaming budget.
TEST(LodManagerSingleton, IsMadeOnceInTheStreamingHeap) {
    testsupport::StartSmallMemory();
    renStreamedLodManager* manager = renStreamedLodManager_Get();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(renStreamedLodManager_Get(), manager);
    EXPECT_EQ(Mem_FindHeap(manager), static_cast<HeapZone*>(Mem_GetStreamingHeap()));
    EXPECT_EQ(manager->Budget(), Mem_GetTexturePagePool());
    EXPECT_EQ(manager->GetFreeStreamingBytes(), uint64_t{Mem_GetTexturePagePool()->count} * kLodPageBytes);
    renStreamedLodManager_Destroy();
}

} // namespace
