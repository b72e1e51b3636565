// The set-up: world limits from the "GBL_KnmLimits" asset, the shared parameters, the eight
// worlds with their zone and their release, and the library's allocation hooks.
#include "engine/physics/kinemotionutils.h"
#include "engine/physics/tests/physics_test_support.h"

#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using physics::PoolLimits;

// A tKnmSettings asset and its records in one block standing for package data.
struct Asset {
    // The front holds one 8-byte reference per world and the eight limit records follow the
    // settings. The alignment keeps the references on pointer boundaries.
    alignas(8) uint8_t bytes[physics::kKnmSettingsBytes + 8 * physics::kKnmPoolLimitsBytes] = {};

    // Gives a world its reference: to a copy of the limits in that world's own slot, or else to
    // `elsewhere`, which is null by default. The index is not checked and must be below 8. A
    // stored reference is an absolute address into this object, so a copied Asset would still
    // refer to the first one's records.
    void Set(uint32_t world, const PoolLimits* limits, const void* elsewhere = nullptr) {
        const void* ref = elsewhere;
        if (limits != nullptr) {
            uint8_t* record = bytes + physics::kKnmSettingsBytes + world * physics::kKnmPoolLimitsBytes;
            std::memcpy(record, limits, sizeof *limits);
            ref = record;
        }
        std::memcpy(bytes + 8 * world, &ref, sizeof ref);
    }
};
// HeldByAsset is passed as a plain function with no context, so it finds the asset here. A test
// sets this to its own local asset before reading limits, and it is stale once that test returns.
const Asset* g_asset = nullptr;
bool HeldByAsset(const void* address, uint32_t size) {
    const auto* p = static_cast<const uint8_t*>(address);
    // The end is inclusive: the record of world 7 stops exactly at the end of the block and still
    // counts as held.
    return p >= g_asset->bytes && p + size <= g_asset->bytes + sizeof g_asset->bytes;
}

// Walks the zone's block list by tags and counts the allocated ones. Free blocks are passed over,
// so the count does not depend on how free space is split or joined.
uint64_t AllocatedBlocks(HeapZone* heap) {
    const ZoneBlockSet& blocks = HeapZone_Record(heap)->blocks;
    uint64_t count = 0;
    for (const MemTag* tag = blocks.first; tag != blocks.end; tag = MemTag_Next(tag))
        count += MemTag_IsAllocated(tag);
    return count;
}

// Compares all bytes, so a field added to PoolLimits is covered without a change here.
bool Same(const PoolLimits& a, const PoolLimits& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(PhysicsLimits, TheAssetsRecordsGiveWorldsZeroToSixTheirLimitsAndRefusedOnesTheDefaults) {
    physicstest::StartMemory();
    const PoolLimits defaults = physics::DefaultPoolLimits();
    const PoolLimits big = {65536, 9, 65536, 65536, 65536, 2};
    const PoolLimits small = {8, 500, 4, 16, 4, 0};
    PoolLimits tooMany = small;
    // One past 65536, the largest count in `big`, which world 0 is expected to keep.
    tooMany.maxJoints = 65537;
    PoolLimits ccdPastFourGiB = small;
    // 0x400000 KB times 1024 is 2^32 bytes, which a 32-bit byte count would wrap to 0, so the
    // field itself has to be refused.
    ccdPastFourGiB.maxCCDKilobytes = 0x400000;
    PoolLimits pastTwoGiB = big;
    // 0x200000 KB is 2^31 bytes, which still fits 32 bits. The refusal expected here is about the
    // world's total, so its message says what the world would take and names no field.
    pastTwoGiB.maxCCDKilobytes = 0x200000;
    uint8_t outside[physics::kKnmPoolLimitsBytes] = {};

    Asset asset;
    g_asset = &asset;
    asset.Set(0, &big);
    asset.Set(1, nullptr);
    asset.Set(2, &tooMany);
    // A reference that is not null but points outside the block, which HeldByAsset turns down.
    asset.Set(3, nullptr, outside);
    asset.Set(4, &ccdPastFourGiB);
    asset.Set(5, &pastTwoGiB);
    asset.Set(6, &small);
    testsupport::LogCapture log;
    PoolLimits worlds[physics::kNumWorlds];
    physics::ReadWorldLimits(asset.bytes, &HeldByAsset, worlds);
    // World 1 has a null reference and world 7 is never set, so both fall back to the defaults,
    // like the refused worlds 2 to 5.
    const PoolLimits expected[physics::kNumWorlds] = {big,      defaults, defaults, defaults,
                                                      defaults, defaults, small,    defaults};
    for (uint32_t i = 0; i < physics::kNumWorlds; ++i)
        EXPECT_TRUE(Same(worlds[i], expected[i])) << "world " << i;
    for (const char* said : {"MaxJoints of world 2 is 65537", "MaxCCDKilobytes of world 4",
                             "EntitySet does not lie in the package", "world 5 would take"})
        EXPECT_TRUE(log.Contains(said)) << said;
    EXPECT_FALSE(log.Contains("world 6")) << log.All();

    // The array still holds the first call's results, so this also shows that a missing asset
    // overwrites all eight entries.
    physics::ReadWorldLimits(nullptr, &HeldByAsset, worlds);
    for (const PoolLimits& w : worlds) EXPECT_TRUE(Same(w, defaults));

    // The 2 KB in the last field of `big` become 2048 extra contact bytes. The contact cache flag
    // is expected for world 0 and not for world 7.
    const physics::PhysicsWorldParams p0 = physics::WorldParams(0, big, 5);
    EXPECT_EQ(p0.extraContactBytes, 2048u);
    EXPECT_EQ(p0.maxContacts, 65536u);
    EXPECT_EQ(p0.threadCount, 5u);
    EXPECT_EQ(p0.workBytes, 8u << 20);
    EXPECT_EQ(p0.pipelineFlags, 0x70000u);
    EXPECT_EQ(p0.worldFlags, physics::kWorldFlagSleepUpdate | physics::kWorldFlagContactCache);
    EXPECT_EQ(physics::WorldParams(7, big, 5).worldFlags, physics::kWorldFlagSleepUpdate);
    EXPECT_EQ(p0.cellSize, 0);
    EXPECT_FLOAT_EQ(p0.gravity[1], -9.8f);
    EXPECT_FLOAT_EQ(p0.worldMin[1], -3000.0f);
    EXPECT_EQ(p0.solverIterations[2], 16u);
    EXPECT_EQ(p0.sleepCount, 30u);
}

TEST(PhysicsSetup, TheSetUpMakesEightWorldsAndTheZoneAndTheReleaseGivesBackEveryBlock) {
    physicstest::StartMemory();
    HeapZone* root = Mem_GetRootHeap();
    // Memory is started once per process and shared by the tests, so the release is measured
    // against this count and not against zero.
    const uint64_t before = AllocatedBlocks(root);
    Physics_CreateInHeapScope(nullptr, nullptr);

    ASSERT_NE(physics::Heap(), nullptr);
    EXPECT_STREQ(physics::Heap()->name, "Physics");
    EXPECT_EQ(physics::Heap()->ownerHigh - physics::Heap()->ownerLow, physics::kPhysicsHeapBytes);
    for (uint32_t i = 0; i < physics::kNumWorlds; ++i) {
        ASSERT_NE(physics::GetWorld(i), nullptr) << i;
        physics::PhysicsWorld& w = **physics::GetWorld(i);
        EXPECT_EQ(w.RigidStateCapacity(), 500u);
        EXPECT_EQ(w.JointCapacity(), 0u);
        EXPECT_EQ(w.Cache().heads != nullptr, i == 0) << "world 0 keeps a (zero-sized) contact cache";
        // Exact sizes, so a change to the pool's layout shows up here. World 0 takes 2032 bytes
        // more than the others and is the one with a contact cache.
        EXPECT_EQ(physics::WorldPoolBytes(i), i == 0 ? 8912871u : 8910839u);
        EXPECT_EQ(Mem_FindHeap(physics::GetWorld(i)), root) << "the worlds come from the current heap";
    }
    EXPECT_EQ(physics::GetWorld(8), nullptr);
    // The largest index would be -1 if it were compared as a signed number and could slip under an
    // upper bound.
    EXPECT_EQ(physics::GetWorld(0xFFFFFFFF), nullptr);

    // The library's blocks now come from the engine's heaps.
    void* block = Knm_AlignedAllocate(32, 100);
    EXPECT_EQ(Mem_FindHeap(block), root);
    // Must be given back before the final count, which would otherwise be one block too high.
    Knm_AlignedFree(block);

    physics::ReleaseWorlds();
    physics::Shutdown();
    EXPECT_EQ(physics::Heap(), nullptr);
    EXPECT_EQ(physics::GetWorld(0), nullptr);
    EXPECT_EQ(AllocatedBlocks(root), before) << "blocks, not bytes: alignment gaps join their neighbours";
}

// Without room for the zone or a world the set-up ends through the fatal path, naming what failed
// with the same code and text whatever error the last system call left behind.
TEST(PhysicsSetup, ASetUpWithoutMemoryEndsThroughTheFatalPath) {
    physicstest::StartMemory();
    // The statement runs in a child process, so using up the root heap does not starve later
    // tests. The loop takes 1 MiB blocks until none is left, so the 68 MiB zone cannot fit. The
    // exit code must be 8, not the 298 set just before.
    EXPECT_EXIT(
        {
            while (Mem_HeapAlloc(Mem_GetRootHeap(), 1u << 20, 16) != nullptr) {
            }
            win32::SetLastError(298); // a semaphore's, from an earlier call
            Physics_CreateInHeapScope(nullptr, nullptr);
        },
        testing::ExitedWithCode(8),
        "ProcessErrorExit\\(Physics: no memory for the \"Physics\" heap \\(71303168 bytes\\)\\): error 0x8: "
        "Not "
        "enough memory resources");
}

// Limits within a world's bounds whose pool the heap cannot give leave that world the defaults,
// said once; the other worlds keep theirs.
TEST(PhysicsSetup, APoolTheHeapCannotGiveLeavesItsWorldTheDefaults) {
    physicstest::StartMemory();
    const PoolLimits huge = {500, 500, 0, 0, 0, 1000000}; // about 1 GB of contacts
    const PoolLimits small = {8, 500, 4, 16, 4, 0};
    Asset asset;
    g_asset = &asset;
    asset.Set(0, &huge);
    asset.Set(1, &small);
    PoolLimits worlds[physics::kNumWorlds];
    physics::ReadWorldLimits(asset.bytes, &HeldByAsset, worlds);
    // Makes sure that the refusal seen later comes from the heap and not from reading the limits.
    ASSERT_TRUE(Same(worlds[0], huge)) << "within what a world may hold";
    // Starts after the limits were read, so the messages found below come from the set-up.
    testsupport::LogCapture log;
    Physics_CreateInHeapScope(asset.bytes, &HeldByAsset);
    ASSERT_NE(physics::GetWorld(0), nullptr);
    // The defaults' pool is under 9 MB, while the asked one would pass 1,000,000 KB.
    EXPECT_LT(physics::WorldPoolBytes(0), uint64_t{64} << 20) << "the defaults' pool, not the asked one";
    EXPECT_EQ((**physics::GetWorld(0)).RigidStateCapacity(), 500u);
    EXPECT_EQ((**physics::GetWorld(1)).RigidStateCapacity(), 8u) << "world 1 keeps its limits";
    EXPECT_TRUE(log.Contains("GBL_KnmLimits: world 0 would take")) << log.All();
    EXPECT_TRUE(log.Contains("the world keeps the defaults")) << log.All();
    // Later tests of the process use the same root heap, so the worlds and the zone must go back.
    physics::ReleaseWorlds();
    physics::Shutdown();
}

TEST(PhysicsHooks, ReallocationKeepsABlockThatHoldsTheSizeAndKeepsTheOldOneWhenNoneCanBeHad) {
    physicstest::StartMemory();
    auto* block = static_cast<uint8_t*>(physics::KnmAlignedAlloc(16, 64));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    for (int i = 0; i < 64; ++i) block[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(physics::KnmAlignedRealloc(block, 16, 32), block) << "a smaller size keeps the block";
    // 20 GiB, whose low 32 bits are all zero: a size cut to 32 bits would look like 0 and seem to
    // fit. The null result leaves the old block valid, and the next call relies on that.
    EXPECT_EQ(physics::KnmAlignedRealloc(block, 16, size_t{5} << 32), nullptr);
    auto* grown = static_cast<uint8_t*>(physics::KnmAlignedRealloc(block, 16, 4096));
    ASSERT_NE(grown, nullptr);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(grown[i], i) << "the old block's bytes moved along";
    // Only the grown block is freed, because the successful reallocation has already taken over
    // the old one.
    physics::KnmFree(grown);
    physics::KnmFree(nullptr);
    // With no old block, reallocation acts as a plain allocation.
    void* fresh = physics::KnmAlignedRealloc(nullptr, 8, 4);
    EXPECT_NE(fresh, nullptr);
    physics::KnmFree(fresh);
    // 24 & 23 is 16, not 0, so 24 fails the power-of-two check.
    EXPECT_DEATH(physics::KnmAlignedAlloc(24, 16),
                 "Assert:allocation alignment size is not a power of 2!!! engine/physics/kinemotionutils:30 "
                 "\\(\\(\\(alignment&\\(alignment-1\\)\\) == 0\\)\\)");
}

} // namespace
