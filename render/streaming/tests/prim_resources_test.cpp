// Primitive resources: the one-block layout, draw records and their sharing, the checks of
// primitive records, the streamed primitive's states and the wanted queue.
#include "render/streaming/prim_resources.h"

#include "core/memory/texture_page_pool.h"
#include "render/streaming/streamed_lod_manager.h"
#include "render/streaming/tests/lod_test_support.h"
#include "testsupport/small_memory.h"
#include "tools/lod_pack_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using lodtest::FakeFile;
using lodtest::MakePrimitive;
using lodtest::PrimitiveDataBytes;
using lodtest::PrimitiveRecord;
using lodtest::TestResources;

// The tests take primitive resources through two lives: plain primitives whose buffers are made
// directly from a data block, and streamed ones that wait for the manager to read their block. For
// both, draw records are laid out first and stream views reserved next, before any buffer is made.
// The wanted queue and the streaming frame are shared by all resources rather than owned by one,
// so each test starts with an empty queue at frame 500.
class PrimResourcesTest : public testing::Test {
protected:
    void SetUp() override {
        testsupport::StartSmallMemory();
        renPrimResources::ResetWantedQueue();
        renSetStreamingFrame(500);
    }
};

// Rows with equal values of a primitive share a record, -1 takes the default record; the
// records follow the primitives' defaults in the order of their first use.
TEST_F(PrimResourcesTest, RowsWithEqualValuesShareDrawRecords) {
    // Two primitives and four rows; in the tables below a line is a row and a column is a
    // primitive.
    TestResources resources(2, 4);
    ASSERT_TRUE(resources.Ready());
    const int32_t values[4][2] = {{-1, 8}, {16, 8}, {16, -1}, {32, 24}};
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t p = 0; p < 2; ++p) {
            EXPECT_EQ(resources.Cell(r, p)->value, -1) << "cells start empty";
            resources.Cell(r, p)->value = values[r][p];
        }
    ASSERT_TRUE(resources.LayoutDrawRecords(4));
    // Records 0 and 1 are the defaults. Numbering then runs primitive by primitive, not row by
    // row: primitive 0 gets 2 for value 16 and 3 for 32, then primitive 1 gets 4 for 8 and 5 for
    // 24. That is why row 0 already holds record 4.
    const int32_t expected[4][2] = {{0, 4}, {2, 4}, {2, 1}, {3, 5}};
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t p = 0; p < 2; ++p)
            EXPECT_EQ(resources.Cell(r, p)->record, expected[r][p]) << "row " << r << " primitive " << p;
    // Two defaults plus two distinct values for each of the two primitives.
    EXPECT_EQ(resources.drawRecordsNeeded, 6u);
    EXPECT_EQ(resources.GetDrawRecord(-1, 1), &resources.drawRecords[1]);
    // Row 2 holds -1 for primitive 1, so it resolves to the same default record as asking for row
    // -1.
    EXPECT_EQ(resources.GetDrawRecord(2, 1), resources.GetDrawRecord(-1, 1));
    // The rows are 0 to 3, so row 4 is past the end and gives null rather than a default.
    EXPECT_EQ(resources.GetDrawRecord(4, 0), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(resources.drawRecords) % 64, 0u);
    // The stream views start right behind the sixth record in the same block, so a wrong record
    // count would make the two overlap or leave a gap.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(resources.streamViews),
              reinterpret_cast<uint8_t*>(resources.drawRecords) + 6 * sizeof(renDrawRecord));

    TestResources none(3, 0);
    ASSERT_TRUE(none.LayoutDrawRecords(0));
    EXPECT_EQ(none.drawRecordsNeeded, 3u) << "no rows: the defaults alone";
}

// A draw record binds each semantic in its slot (semantic 3 in slot 1) with its stream's
// descriptor and stride; in a row's record semantic 11 reads the row-value buffer at the row's
// value.
TEST_F(PrimResourcesTest, DrawRecordsFollowTheSemanticSlotOrder) {
    TestResources resources(1, 1);
    // The cell's value is used as an offset into the row-value buffer, which is why slot 11 of the
    // row's record shows 48 below.
    resources.Cell(0, 0)->value = 48;
    resources.rowValues.stride = 4;
    ASSERT_TRUE(resources.LayoutDrawRecords(2));
    PrimitiveRecord record = MakePrimitive(0, 0, 10, 12, false, /*second=*/true);
    ASSERT_TRUE(resources.ReserveStreamViews(record.Get()));
    // With 10 vertices, stream 0 takes 10 x 12 = 120 bytes, stream 2 takes 10 x 8 = 80 from offset
    // 120, and the 12 two-byte indices take 24 from offset 200.
    std::vector<uint8_t> data(PrimitiveDataBytes(10, 12, true), 0x5A);
    ASSERT_TRUE(resources.CreatePrimitiveBuffers(record.Get(), data.data(), data.size(), record.Size()));
    // Runs after the buffers are made, because the slots point at the set's streams and carry
    // their strides.
    resources.UpdateDrawRecords(record.Get());

    const renPrimGpuSet& set = resources.gpuSets[0];
    EXPECT_EQ(set.streams[0].stride, 12);
    // The set packs its streams without gaps, so the record's stream 2 is entry 1 here.
    EXPECT_EQ(set.streams[1].stride, 8) << "stream 2: 4 bytes of colour and a float";
    EXPECT_EQ(set.streams[1].source, data.data() + 120);
    EXPECT_EQ(set.index.source, data.data() + 200);
    EXPECT_EQ(set.index.size, 24);
    EXPECT_EQ(set.index.kind, kDxBufKindIndex);

    const renDrawRecord* defaults = resources.GetDrawRecord(-1, 0);
    EXPECT_EQ(defaults->slots[0].buffer, &set.streams[0]);
    EXPECT_EQ(defaults->slots[0].attribute.usage, 1);
    EXPECT_EQ(defaults->slots[1].buffer, &set.streams[1]) << "semantic 3 sits in slot 1";
    EXPECT_EQ(defaults->slots[1].stride, 8u);
    EXPECT_EQ(defaults->slots[3].buffer, nullptr) << "slot 3 holds semantic 5, which is absent";
    EXPECT_EQ(defaults->slots[11].buffer, &set.streams[1]) << "the default record reads its own stream";
    EXPECT_EQ(defaults->slots[11].offset, 0u);
    const renDrawRecord* row = resources.GetDrawRecord(0, 0);
    ASSERT_NE(row, defaults);
    EXPECT_EQ(row->slots[11].buffer, &resources.rowValues);
    EXPECT_EQ(row->slots[11].stride, 4u);
    EXPECT_EQ(row->slots[11].offset, 48u);
    EXPECT_EQ(row->slots[0].buffer, &set.streams[0]);
    // The descriptors point into `data`, so they are released before it goes out of scope.
    resources.ReleaseGpuBuffers(record.Get());
}

// Each fault of a record is refused once, before any buffer: every value names the limit it
// passes. An index size of 0 leaves an empty index descriptor.
TEST_F(PrimResourcesTest, BadPrimitiveRecordsMakeNoBuffers) {
    // `recordPasses` tells which stage finds the fault. It is false when the record alone shows
    // it, and true when the size of the data block is needed, so that only CreatePrimitiveBuffers
    // can refuse.
    struct Case {
        const char* name;
        void (*spoil)(PrimitiveRecord*);
        bool recordPasses;
    };
    // The good record has 4 vertices and 6 indices, so its block is 48 + 12 = 60 bytes. Six
    // vertices need 72, and indices starting at 50 end at 62, both past the block. 0x20000000
    // vertices of 12 bytes give 0x180000000, which does not fit 32 bits.
    const Case cases[] = {
        {"semantic past the attributes",
         [](PrimitiveRecord* r) { r->Get()->semanticMap = (r->Get()->semanticMap & ~0xFull) | 1; }, false},
        {"stream 15", [](PrimitiveRecord* r) { r->bytes[sizeof(renPrimitive) + 4] = 15; }, false},
        {"index size 3", [](PrimitiveRecord* r) { r->Get()->indexSize = 3; }, false},
        {"attribute table past the record", [](PrimitiveRecord* r) { r->Get()->attributeTableOffset = 4000; },
         false},
        {"more streams used than the record has", [](PrimitiveRecord* r) { r->Get()->streamCount = 0; },
         false},
        {"vertices past the block", [](PrimitiveRecord* r) { r->Get()->vertexCount = 6; }, true},
        {"stride x count past 32 bits", [](PrimitiveRecord* r) { r->Get()->vertexCount = 0x20000000u; },
         true},
        {"indices past the block", [](PrimitiveRecord* r) { r->Get()->indexOffset = 50; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrimitiveRecord record = MakePrimitive(0, 0, 4, 6, false);
        TestResources resources(1);
        ASSERT_TRUE(resources.LayoutDrawRecords(1));
        ASSERT_TRUE(resources.ReserveStreamViews(record.Get()));
        // Spoiled only after layout and reservation have succeeded with the good record, so the
        // refusal below comes from the checks and not from the setup.
        c.spoil(&record);
        const char* why = nullptr;
        EXPECT_EQ(renPrimitive_CheckRecord(record.Get(), record.Size(), &why), c.recordPasses);
        std::vector<uint8_t> data(PrimitiveDataBytes(4, 6), 0);
        EXPECT_FALSE(resources.CreatePrimitiveBuffers(record.Get(), data.data(), data.size(), record.Size()));
        EXPECT_EQ(resources.gpuSets[0].index.source, nullptr);
        // The stream view stays empty even in the last case, where only the indices are bad:
        // everything is checked before the first descriptor is filled.
        EXPECT_EQ(resources.streamViews[0].source, nullptr);
    }

    PrimitiveRecord plain = MakePrimitive(0, 0, 4, 0, false);
    TestResources resources(1);
    ASSERT_TRUE(resources.LayoutDrawRecords(1));
    ASSERT_TRUE(resources.ReserveStreamViews(plain.Get()));
    std::vector<uint8_t> data(PrimitiveDataBytes(4, 0), 0);
    ASSERT_TRUE(resources.CreatePrimitiveBuffers(plain.Get(), data.data(), data.size(), plain.Size()));
    EXPECT_EQ(resources.gpuSets[0].index.source, nullptr);
    EXPECT_EQ(resources.gpuSets[0].index.size, 0);
    // An absent index buffer counts as ready; otherwise a primitive without indices would never be
    // drawable.
    EXPECT_TRUE(resources.AreBuffersReady(plain.Get()));
    resources.ReleaseGpuBuffers(plain.Get());
}

// A streamed primitive goes registered -> wanted -> requested -> installed (0x4) -> created
// (0x10); the wanted queue drops the 4,097th entry of a frame but keeps its bit, so the
// pending-resources drain asks for it anyway.
class StreamedPrimitiveTest : public PrimResourcesTest {
protected:
    void SetUp() override {
        PrimResourcesTest::SetUp();
        TexturePagePool_Init(&pool_, entries_, 8);
        manager_ = std::make_unique<renStreamedLodManager>(&pool_);
        // Every file is a double, so a read finishes only when a test completes it.
        for (int32_t i = 0; i < kLodFileCount; ++i) manager_->UseFile(i, &files_[i]);
        tools::LodPackDescription pack;
        pack.shared = true;
        pack.blocks = {{4096, 0, 0, {}}, {4096, 0, 0, {}}};
        // Primitive p below gets streaming id 0xA0 + p, so primitive 0 lives in block 0 and
        // primitive 1 in block 1, at offset 512.
        pack.meshes = {{0xA0, 0, 0}, {0xA1, 1, 512}};
        toc_ = tools::LodPack_BuildToc(pack);
        ASSERT_TRUE(manager_->AddPackTable(LodPackToc::Create(toc_.data(), toc_.size(), "Pack")));
        package_ = LodBindingTable_Init(nullptr, "Level", 0, toc_.data(), toc_.size(), 4);
        ASSERT_TRUE(manager_->AttachPackage(package_));
        resources_ = std::make_unique<TestResources>(2, 0);
        ASSERT_TRUE(resources_->LayoutDrawRecords(2));
        for (uint16_t p = 0; p < 2; ++p) {
            // Growing the vector moves the records but not their heap bytes, so primitive pointers
            // taken earlier stay valid.
            primitives_.push_back(MakePrimitive(p, 0xA0 + p, 4, 6, true));
            ASSERT_TRUE(resources_->ReserveStreamViews(primitives_[p].Get()));
        }
    }
    void TearDown() override {
        // The resources go before the manager they registered with. The package's table goes last,
        // because it is still attached until the manager is gone.
        resources_.reset();
        manager_.reset();
        LodBindingTable_Destroy(package_);
        renPrimResources::ResetWantedQueue();
    }
    renPrimitive* Primitive(size_t p) { return primitives_[p].Get(); }
    // Masks out kPrimStreamed and other flags so that a test can compare the two state bits
    // exactly.
    uint16_t State(size_t p) { return Primitive(p)->flags & (kPrimInstalled | kPrimCreated); }

    TexturePagePool pool_{};
    uint32_t entries_[8] = {};
    FakeFile files_[kLodFileCount];
    std::unique_ptr<renStreamedLodManager> manager_;
    std::vector<uint8_t> toc_;
    LodBindingTable* package_ = nullptr;
    std::unique_ptr<TestResources> resources_;
    std::vector<PrimitiveRecord> primitives_;
};

TEST_F(StreamedPrimitiveTest, MovesFromRegisteredToCreated) {
    const renLodKey key =
        resources_->RegisterStreamedPrimitive(manager_.get(), package_, Primitive(1), primitives_[1].Size());
    ASSERT_NE(key.table, nullptr);
    EXPECT_EQ(key.blockIndex, 1u);
    EXPECT_EQ(package_->count, 1u);
    // Covers primitive 1 alone: it turns resident below although primitive 0 has no buffers.
    const renLodRecord lod{1, 1};
    renPrimitive* table[2] = {Primitive(0), Primitive(1)};
    EXPECT_FALSE(renLodRecord::RequestResidency(lod, table, resources_.get(), 3.0f));
    EXPECT_TRUE(resources_->IsPrimitiveWanted(1));
    EXPECT_TRUE(resources_->HasWantedPrimitives());
    EXPECT_EQ(renPrimResources::WantedQueueCount(), 1u);

    renPrimResources::DrainWantedQueue(manager_.get());
    EXPECT_EQ(resources_->lodObjects[1], nullptr) << "the first request of a block answers null";
    EXPECT_EQ(renPrimResources::WantedQueueCount(), 0u);
    // The drain emptied the queue without getting an object for the primitive, so the draw has to
    // ask again to put it back.
    EXPECT_FALSE(renLodRecord::RequestResidency(lod, table, resources_.get(), 3.0f));
    renPrimResources::DrainWantedQueue(manager_.get());
    renStreamedLod* slot = resources_->lodObjects[1];
    ASSERT_NE(slot, nullptr) << "the second finds the block's slot";
    EXPECT_EQ(resources_->GetLodLastRequestFrame(1), 500u);
    // In the new frame the lower 2.5 counts, although frame 500 asked with 3.0; a priority does
    // not carry over as a maximum.
    renSetStreamingFrame(501);
    EXPECT_FALSE(renLodRecord::RequestResidency(lod, table, resources_.get(), 2.5f));
    EXPECT_EQ(slot->GetPriority(501, 0), 2.5f) << "the draw raised its stamp";

    // This Update issues the read. CompleteAll finishes only reads already issued, so calling it
    // earlier would do nothing, and the following Update installs what arrived.
    manager_->Update();
    files_[0].CompleteAll();
    manager_->Update();
    EXPECT_EQ(State(1), kPrimInstalled);
    EXPECT_FALSE(resources_->IsPrimitiveWanted(1));
    // Installed is not yet drawable: the buffers are made by one more Update, which replaces the
    // installed bit with the created one.
    EXPECT_FALSE(renLodRecord::IsResident(lod, table));
    manager_->Update();
    EXPECT_EQ(State(1), kPrimCreated);
    EXPECT_TRUE(renLodRecord::IsResident(lod, table));
    EXPECT_TRUE(renLodRecord::RequestResidency(lod, table, resources_.get(), 1.0f));

    // A primitive registered while its block is resident is installed at once.
    resources_->RegisterStreamedPrimitive(manager_.get(), package_, Primitive(0), primitives_[0].Size());
    EXPECT_EQ(State(0), 0) << "block 0 is not resident";
    resources_->RemovePrimitive(package_, Primitive(1));
    EXPECT_EQ(State(1), 0);
    EXPECT_EQ(slot->users, 0);
    // Registering primitive 0 had raised the count to 2; the entry left is its own.
    EXPECT_EQ(package_->count, 1u);
    // The block stayed resident with no users, so no new read is needed. The primitive starts at
    // installed again and not at created.
    resources_->RegisterStreamedPrimitive(manager_.get(), package_, Primitive(1), primitives_[1].Size());
    EXPECT_EQ(State(1), kPrimInstalled);
    EXPECT_EQ(slot->users, 1);
}

TEST_F(StreamedPrimitiveTest, TheWantedQueueDropsPastItsCapacityButKeepsTheBit) {
    for (size_t p = 0; p < 2; ++p)
        resources_->RegisterStreamedPrimitive(manager_.get(), package_, Primitive(p), primitives_[p].Size());
    // Marking does not look for duplicates, so primitive 0 alone can fill the queue.
    for (int i = 0; i < kWantedQueueCapacity; ++i) resources_->MarkPrimitiveWanted(Primitive(0));
    resources_->MarkPrimitiveWanted(Primitive(1)); // the 4,097th
    // The count includes the mark that found no room, so it can exceed the capacity and must not
    // be used as the number of stored entries.
    EXPECT_EQ(renPrimResources::WantedQueueCount(), 4097u);
    EXPECT_TRUE(resources_->IsPrimitiveWanted(1));
    renPrimResources::DrainWantedQueue(manager_.get());
    // The 4,096 entries for one block collapse into a single request.
    EXPECT_EQ(manager_->RequestedCount(), 1) << "only block 0 was asked for through the queue";

    ASSERT_TRUE(renPendingLodResources_Add(resources_.get()));
    renDrainPendingLodResources(manager_.get());
    EXPECT_EQ(manager_->RequestedCount(), 2) << "the bit brings block 1 in";
    EXPECT_EQ(renPendingLodResources_Count(), 0);
    // This list takes duplicates too, so one resources object fills all 64 places.
    for (int i = 0; i < kPendingLodResourcesCapacity; ++i)
        ASSERT_TRUE(renPendingLodResources_Add(resources_.get()));
    EXPECT_FALSE(renPendingLodResources_Add(resources_.get())) << "the 65th of a frame";
    // Empties the list, which would otherwise keep pointers to resources that TearDown frees.
    renDrainPendingLodResources(manager_.get());
}

// With no request node free, installing finishes the buffers at once and refreshes the model.
TEST_F(StreamedPrimitiveTest, WithoutAFreeNodeTheBuffersAreMadeAtOnce) {
    resources_->RegisterStreamedPrimitive(manager_.get(), package_, Primitive(1), primitives_[1].Size());
    // Every node taken by a primitive whose buffers never get ready, so none is handed back.
    TestResources filler(1);
    PrimitiveRecord fill = MakePrimitive(0, 0, 4, 6, true);
    fill.Get()->flags |= kPrimInstalled;
    // A pending index buffer keeps the filler from ever being ready, so an Update cannot finish it
    // and free its nodes.
    filler.gpuSets[0].index.pending.store(1);
    for (int32_t i = 0; i < kLodPendingNodes; ++i)
        ASSERT_TRUE(manager_->QueuePendingPrimitive(&filler, fill.Get()));
    EXPECT_FALSE(manager_->QueuePendingPrimitive(&filler, fill.Get()));

    resources_->MarkPrimitiveWanted(Primitive(1));
    // One drain is enough to have the block read and its primitive installed; the second drain in
    // the earlier test was needed to fetch the slot.
    renPrimResources::DrainWantedQueue(manager_.get());
    manager_->Update();
    files_[0].CompleteAll();
    // With a free node this Update would stop at installed, as in the test of the normal path.
    manager_->Update();
    EXPECT_EQ(State(1), kPrimCreated) << "created during the install";
    // The nodes point at the filler and its record, both locals of this test, so they must be
    // given back before the two go out of scope.
    manager_->CancelPendingResources(&filler);
    EXPECT_EQ(manager_->PendingPrimitiveCount(), 0);
    filler.gpuSets[0].index.pending.store(0);
}

} // namespace
