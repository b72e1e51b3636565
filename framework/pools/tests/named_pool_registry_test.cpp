// The named per-heap pool registry over a real heap zone.
#include "framework/pools/named_pool_registry.h"

#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/text/string_hash.h"
#include "framework/server/tests/svr_test_support.h"
#include "shim/win32/virtual_memory.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// Gives each test two 8 MB heaps, side by side in one 16 MB mapping, and three built types. Two
// heaps are needed to show that counts and pools of one leave the other alone.
class NamedPoolRegistryTest : public svrtest::FrameworkTest {
protected:
    static constexpr uint32_t kHeapBytes = 8 << 20;

    void SetUp() override {
        FrameworkTest::SetUp();
        memory_ = win32::VirtualAlloc(nullptr, 2 * kHeapBytes, win32::MEM_RESERVE | win32::MEM_COMMIT,
                                      win32::PAGE_READWRITE);
        ASSERT_NE(memory_, nullptr);
        heapA = Mem_CreateHeap(memory_, kHeapBytes, "PackageA", nullptr);
        heapB = Mem_CreateHeap(static_cast<char*>(memory_) + kHeapBytes, kHeapBytes, "PackageB", nullptr);
        ASSERT_NE(heapA, nullptr);
        ASSERT_NE(heapB, nullptr);
        // Of the three sizes only this one is not a multiple of its alignment, so it is the one
        // that shows the rounding.
        ASSERT_TRUE(NamedPool_Register(&soldier, "goSoldier", 16, 24280));
        ASSERT_TRUE(NamedPool_Register(&handles, "goGameObject::HandleList", 8, 16));
        ASSERT_TRUE(NamedPool_Register(&inventory, "Inventory", 16, 7184));
        NamedPoolRegistry_Build();
    }
    void TearDown() override {
        // Pools go first, because they are reached through the registry's records and lie in the
        // heaps. After a test that has already released the registry, these calls find nothing to
        // visit.
        NamedPoolRegistry_DestroyPools(heapA);
        NamedPoolRegistry_DestroyPools(heapB);
        NamedPoolRegistry_Release();
        Mem_DestroyHeap(heapA);
        Mem_DestroyHeap(heapB);
        win32::VirtualFree(memory_, 0, win32::MEM_RELEASE);
        FrameworkTest::TearDown();
    }

    void* memory_ = nullptr;
    HeapZone* heapA = nullptr;
    HeapZone* heapB = nullptr;
    NamedPoolType* soldier = nullptr;
    NamedPoolType* handles = nullptr;
    NamedPoolType* inventory = nullptr;
};

TEST_F(NamedPoolRegistryTest, TypesAreFoundByTheirNameWhateverItsCase) {
    ASSERT_NE(soldier, nullptr);
    EXPECT_EQ(soldier->registration->blockSize, 24288u) << "rounded up to the alignment";
    EXPECT_EQ(NamedPoolRegistry_Find(StringHash64NoCase("GOSOLDIER")), soldier);
    EXPECT_EQ(NamedPoolRegistry_Find(StringHash64NoCase("inventory")), inventory);
    EXPECT_EQ(NamedPoolRegistry_Find(StringHash64NoCase("goSoldierX")), nullptr);
    std::set<NamedPoolType*> visited;
    // A lambda without captures converts to the plain function pointer, so the set travels through
    // the user argument. A set also keeps the test independent of the visiting order, which
    // follows the name hashes.
    NamedPoolRegistry_ForEach(
        [](NamedPoolType* type, void* user) { static_cast<std::set<NamedPoolType*>*>(user)->insert(type); },
        &visited);
    EXPECT_EQ(visited, (std::set<NamedPoolType*>{soldier, handles, inventory}));
    NamedPoolRegistry_Build(); // a second build changes nothing
    EXPECT_EQ(NamedPoolRegistry_Find(StringHash64NoCase("goSoldier")), soldier);
}

TEST_F(NamedPoolRegistryTest, PoolsPerHeapFromCounts) {
    // Two calls for the same heap add up to 3, and the pool's first run is checked below as 3 *
    // 24288 = 72864 bytes.
    soldier->AddCount(heapA, 2);
    soldier->AddCount(heapA, 1);
    handles->AddCount(heapA, 0); // a count of 0 still makes an (empty) pool
    inventory->AddCount(heapB, 1);
    ASSERT_TRUE(NamedPoolRegistry_CreatePools(heapA));
    MemPool* soldiers = soldier->FindPool(heapA);
    ASSERT_NE(soldiers, nullptr);
    EXPECT_EQ(soldiers->zone, heapA);
    EXPECT_EQ(soldiers->initialRunSize, 3u * 24288u);
    EXPECT_NE(handles->FindPool(heapA), nullptr);
    EXPECT_EQ(inventory->FindPool(heapA), nullptr);
    EXPECT_EQ(inventory->FindPool(heapB), nullptr) << "heap B's pools are made on their own";

    void* block = Mem_PoolAlloc(soldiers);
    EXPECT_TRUE(Mem_PoolOwns(soldiers, block));
    Mem_PoolFree(soldiers, block);

    // The counts are still stored at this point, since CreatePools does not clear them. Only the
    // check for an existing pool prevents a second one.
    ASSERT_TRUE(NamedPoolRegistry_CreatePools(heapA));
    EXPECT_EQ(soldier->FindPool(heapA), soldiers) << "a second call makes no second pool";

    NamedPoolRegistry_DestroyPools(heapA);
    EXPECT_EQ(soldier->FindPool(heapA), nullptr);
    EXPECT_EQ(handles->FindPool(heapA), nullptr);
    uint32_t count = 0;
    // Destroying heap A's pools leaves the count for heap B, which has not been turned into a pool
    // yet.
    EXPECT_TRUE(inventory->GetCount(heapB, &count));
    EXPECT_EQ(count, 1u);
}

TEST_F(NamedPoolRegistryTest, PackageSetUpPassesOverUnknownNamesAndClearsTheCounts) {
    const NamedPoolCount counts[] = {
        {StringHash64NoCase("INVENTORY"), 4},
        {StringHash64NoCase("NoSuchType"), 9},
        {StringHash64NoCase("goGameObject::HandleList"), 16},
    };
    // The unknown name in the middle neither makes the call fail nor stops the entry after it from
    // being applied.
    ASSERT_TRUE(NamedPoolRegistry_SetUpHeap(heapB, counts, 3));
    ASSERT_NE(inventory->FindPool(heapB), nullptr);
    EXPECT_EQ(inventory->FindPool(heapB)->initialRunSize, 4u * 7184u);
    EXPECT_NE(handles->FindPool(heapB), nullptr);
    EXPECT_EQ(soldier->FindPool(heapB), nullptr);
    uint32_t count = 0;
    EXPECT_FALSE(inventory->GetCount(heapB, &count)) << "counts are cleared afterwards";
}

TEST_F(NamedPoolRegistryTest, APoolThatDoesNotFitItsHeapIsReported) {
    soldier->AddCount(heapA, 1000); // 24 MB in an 8 MB heap
    handles->AddCount(heapA, 1);
    // One failure makes the whole result false even though the other type gets its pool, so false
    // does not mean that no pool was made.
    EXPECT_FALSE(NamedPoolRegistry_CreatePools(heapA));
    EXPECT_EQ(soldier->FindPool(heapA), nullptr);
    EXPECT_NE(handles->FindPool(heapA), nullptr) << "the others are still made";
}

TEST_F(NamedPoolRegistryTest, RegistrationsAreBoundedAndReleaseClearsThem) {
    // 3 & 2 is 2, so the alignment is refused before a table entry is used. The counts below
    // therefore start from the three types of the fixture.
    EXPECT_FALSE(NamedPool_Register(nullptr, "odd", 3, 8));
    svrtest::AssertCapture asserts;
    NamedPoolType* extra[kNamedPoolRegistrations];
    int accepted = 0;
    // Of 64 attempts 61 fit beside the fixture's three, and each of the last three raises an
    // assert. The shared name does not matter here, since registering compares no names; only the
    // build would refuse the duplicates.
    for (NamedPoolType*& type : extra) accepted += NamedPool_Register(&type, "extra", 8, 8) ? 1 : 0;
    EXPECT_EQ(accepted, kNamedPoolRegistrations - 3);
    EXPECT_EQ(asserts.count(), 3);
    EXPECT_EQ(NamedPoolRegistry_RegistrationCount(), kNamedPoolRegistrations);
    // Must run while extra is in scope, because the release writes null through each stored type
    // pointer.
    NamedPoolRegistry_Release();
    EXPECT_EQ(NamedPoolRegistry_RegistrationCount(), 0);
    EXPECT_EQ(soldier, nullptr);
    EXPECT_EQ(NamedPoolRegistry_Find(StringHash64NoCase("goSoldier")), nullptr);
}

} // namespace
