// The loader's ring, its reads and its states: out-of-order completions, the one read of a
// small package, skipped chunks, the abort of a load, and the time budget.
#include "resources/tests/resources_test_support.h"

#include <atomic>

namespace {

using restest::PackageTest;
using tools::Bytes32;
using tools::ByteVector;

class LoaderRingTest : public PackageTest {};

TEST_F(LoaderRingTest, ReadsThatFinishEarlyWaitForTheReadsInFrontOfThem) {
    loader_detail::LoaderState* L = loader_detail::g_loader;
    loader_detail::ResetRing(L);
    uint8_t* base = L->ring.base;
    // Three claimed blocks arriving 3, 1, 2.
    L->ring.free -= 3 * kLoaderReadSize;
    loader_detail::RingComplete(L, base + 2 * kLoaderReadSize, kLoaderReadSize);
    EXPECT_EQ(ExternalFileLoader_RingFilled(), 0u);
    loader_detail::RingComplete(L, base, kLoaderReadSize);
    EXPECT_EQ(ExternalFileLoader_RingFilled(), kLoaderReadSize)
        << "the first is readable, the third still waits";
    loader_detail::RingComplete(L, base + kLoaderReadSize, kLoaderReadSize);
    EXPECT_EQ(ExternalFileLoader_RingFilled(), 3 * kLoaderReadSize) << "all three once the gap closes";
    EXPECT_EQ(L->ring.completionCount, 0);
    loader_detail::ResetRing(L);
}

std::atomic<int> g_reads{0};

TEST_F(LoaderRingTest, ASmallPackageIsReadWithOneRequestOfItsSize) {
    Write("R_Small", Wad("R_Small", 2u << 20, 0, [](tools::WadWriter& w) {
              w.NamedBlob("BLOB", Bytes32({1}));
              w.Chunk(kWadChunkNamedBlob, "BLOB_Skipped", Bytes32({2}), kWadChunkFlagSkip);
          }));
    static uint32_t length = 0;
    g_reads = 0;
    ExternalFileLoader_SetReadFilter([](uint64_t, uint32_t bytes) {
        length = bytes;
        ++g_reads;
        return true;
    });
    wadContext* wad = LoadSync("R_Small");
    ExternalFileLoader_SetReadFilter(nullptr);
    ASSERT_NE(wad, nullptr);
    EXPECT_EQ(g_reads.load(), 1);
    EXPECT_EQ(length, std::filesystem::file_size(WadPath("R_Small")));
    EXPECT_NE(wadContext::LookupDataByName(wad, "BLOB"), nullptr);
    EXPECT_EQ(wadContext::LookupDataByName(wad, "BLOB_Skipped"), nullptr)
        << "a chunk with flag 0x400 is passed over";
    Destroy(wad);
}

TEST_F(LoaderRingTest, AnAbortedLoadLeavesTheStacksAsTheyWereAndTheNextLoadWorks) {
    // Many scopes' worth of blobs: more than one update at the budget of 1/30 s is not
    // guaranteed, so the abort comes after the first update whatever state it reached.
    Write("R_Abort", Wad("R_Abort", 64u << 20, 0, [](tools::WadWriter& w) {
              ScopedHeap outside(nullptr);
              for (int i = 0; i < 40; ++i)
                  w.NamedBlob("BLOB_" + std::to_string(i), ByteVector(1u << 20, uint8_t(i)));
          }));
    const int32_t registryDepth = NameRegistry_StackDepth();
    ASSERT_TRUE(ExternalFileLoader_Load("R_Abort", kWadLoadAsync));
    EXPECT_EQ(ExternalFileLoader_GetState(), kWLS_OpenFile);
    EXPECT_STREQ(ExternalFileLoader_StateName(ExternalFileLoader_GetState()), "OpenFile");
    ExternalFileLoader_Update();
    const int32_t previous = ExternalFileLoader_Abort();
    EXPECT_TRUE(ExternalFileLoader_IsIdle());
    EXPECT_EQ(ExternalFileLoader_GetPreviousState(), previous);
    EXPECT_EQ(wads->StackDepth(), 0);
    EXPECT_EQ(NameRegistry_StackDepth(), registryDepth);
    // The package context the aborted load made, if it got that far, is level streaming's to
    // release; the next load starts clean once the aborted reads have landed.
    {
        svrImmediateScope immediate;
        wads->DestroyAllContexts();
    }
    Write("R_Next",
          Wad("R_Next", 2u << 20, 0, [](tools::WadWriter& w) { w.NamedBlob("BLOB", Bytes32({7})); }));
    wadContext* wad = LoadSync("R_Next");
    ASSERT_NE(wad, nullptr);
    Destroy(wad);
}

TEST_F(LoaderRingTest, TheBudgetIsAThirtiethOfASecondWithoutACameraView) {
    EXPECT_FLOAT_EQ(ExternalFileLoader_GetTimeBudget(), 0.033333335f);
    EXPECT_STREQ(ExternalFileLoader_StateName(kWLS_WaitSlowerHDD), "WaitSlowerHDD");
    EXPECT_STREQ(ExternalFileLoader_StateName(11), "");
}

} // namespace
