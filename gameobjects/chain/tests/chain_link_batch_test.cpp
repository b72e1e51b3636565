/*
 * Checks how a link batch groups added links by state hash, reserves instance records through a
 * shared atomic counter and reports the groups it wrote to a callback. The tests fill a batch,
 * flush it into a Frame whose record count is the limit, then compare the groups and the counter.
 */
#include "gameobjects/chain/chain_link_batch.h"

#include "core/reflection/half_float.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

Mat44 At(float x) {
    Mat44 m = Mat44_Identity();
    // Translation goes in row 3 here but is read back from element 3 of the record, so the record
    // checks also cover the transpose.
    m.r[3] = Vec4_Set(x, 0, 0, 1);
    return m;
}

struct Frame {
    std::vector<ChainInstanceRecord> records;
    std::atomic<uint32_t> counter{0};
    explicit Frame(uint32_t limit) : records(limit) {}
    // Borrows the records and the counter, so the Frame must outlive the view.
    ChainInstanceFrame View(uint32_t frameNumber = 1) {
        return {records.data(), static_cast<uint32_t>(records.size()), &counter, frameNumber};
    }
};

TEST(ChainLinkBatchTest, LinksAreGroupedByStateAndWrittenWhereTheCounterReservedThem) {
    auto batch = std::make_unique<ChainLinkBatch>();
    // Hash 7 is added first, yet group 3 is expected first: groups come in ascending hash order,
    // not in order of arrival.
    const uint64_t hashes[] = {7, 3, 7, 3, 7};
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(batch->Add(hashes[i], At(float(i)), At(float(i) - 0.5f), 0.25f));
    Frame frame(64);
    frame.counter = 10; // another recorder's instances come first
    std::vector<ChainLinkGroup> groups;
    EXPECT_EQ(batch->Flush(frame.View(), [&](const ChainLinkGroup& g) { groups.push_back(g); }), 2);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].stateHash, 3u);
    EXPECT_EQ(groups[0].firstInstance, 10u);
    EXPECT_EQ(groups[0].count, 2u);
    EXPECT_EQ(groups[1].stateHash, 7u);
    EXPECT_EQ(groups[1].firstInstance, 12u);
    EXPECT_EQ(groups[1].count, 3u);
    EXPECT_EQ(frame.counter.load(), 15u);
    // In link order within a group: the links 1 and 3 of state 3, then 0, 2 and 4.
    const float expected[] = {1, 3, 0, 2, 4};
    for (int i = 0; i < 5; ++i) {
        const ChainInstanceRecord& r = frame.records[10 + i];
        EXPECT_EQ(r.current[3], expected[i]) << i; // the translation's x in row 0's w
        EXPECT_EQ(r.previous[3], expected[i] - 0.5f) << i;
        EXPECT_EQ(r.params[0], HalfFromFloat(1.0f));
        EXPECT_EQ(r.params[1], HalfFromFloat(0.25f));
    }
    EXPECT_EQ(batch->Count(), 0);
}

TEST(ChainLinkBatchTest, AGroupThatWouldPassTheLimitIsSkippedAndTheCounterStays) {
    auto batch = std::make_unique<ChainLinkBatch>();
    for (int i = 0; i < 4; ++i) batch->Add(1, At(0), At(0), 1.0f);
    for (int i = 0; i < 2; ++i) batch->Add(2, At(0), At(0), 1.0f);
    Frame frame(5);
    // With 5 records, 2 + 4 = 6 is too many, while 2 + 2 = 4 fits and becomes the final counter.
    frame.counter = 2;
    std::vector<ChainLinkGroup> groups;
    // The four of state 1 do not fit behind 2; the two of state 2 do.
    EXPECT_EQ(batch->Flush(frame.View(), [&](const ChainLinkGroup& g) { groups.push_back(g); }), 1);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].stateHash, 2u);
    EXPECT_EQ(frame.counter.load(), 4u);
    // A full batch refuses the 301st link.
    for (int i = 0; i < kChainBatchCapacity; ++i) ASSERT_TRUE(batch->Add(1, At(0), At(0), 1.0f));
    EXPECT_FALSE(batch->Add(1, At(0), At(0), 1.0f));
}

} // namespace
