// Pooled classes over a loaded package's heap: no request, no object (and no constructor);
// blocks come from the class's pool of the package and go back to the pool of the owning heap.
#include "gameobjects/go_class_pool.h"
#include "gameobjects/kinds/go_chained_object.h"

#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "framework/pools/named_pool_registry.h"
#include "gameobjects/tests/go_package_fixture.h"

namespace {

using namespace gotest;

// Registers three classes with the named pool registry and loads a package that asks for none of
// them. Each test then requests the blocks it needs in the package's heap.
class ClassPoolTest : public GoServerTest {
protected:
    void SetUp() override {
        GoServerTest::SetUp();
        ASSERT_TRUE(NamedPool_Register(&tFlyingSystem::s_kind, "tFlyingSystem", 16, sizeof(tFlyingSystem)));
        ASSERT_TRUE(NamedPool_Register(&tIOSystem::s_kind, "tIOSystem", 16, sizeof(tIOSystem)));
        ASSERT_TRUE(
            NamedPool_Register(&goChainedObject::s_kind, "goChainedObject", 16, sizeof(goChainedObject)));
        NamedPoolRegistry_Build();
        wad = LoadAndConstruct(LevelPackage([](tools::WadWriter&) {}));
        ASSERT_NE(wad, nullptr);
        heap = wad->scope.heap;
    }
    void TearDown() override {
        // heap is null if SetUp stopped early or the test has already destroyed the package.
        // Otherwise the pools have to go while both the heap and the registry still exist.
        if (heap != nullptr) NamedPoolRegistry_DestroyPools(heap);
        NamedPoolRegistry_Release();
        GoServerTest::TearDown();
    }
    // Adds the demand first, then has the registry create the pools from it. The name must be one
    // registered in SetUp, because the look-up result is used directly; its case does not matter.
    void Request(const char* name, uint32_t count) {
        NamedPoolRegistry_Find(StringHash64NoCase(name))->AddCount(heap, count);
        ASSERT_TRUE(NamedPoolRegistry_CreatePools(heap));
    }

    wadContext* wad = nullptr;
    HeapZone* heap = nullptr;
};

TEST_F(ClassPoolTest, WithoutARequestNewGivesNullAndRunsNoConstructor) {
    wads->PushContext(wad);
    // Plain new takes the package on top of the context stack, while new (wad) names it. The
    // class's operator new may return null, and the constructor is then skipped.
    EXPECT_EQ(new tFlyingSystem, nullptr) << "the current package asked for no pool";
    wads->PopContext();
    EXPECT_EQ(new tFlyingSystem, nullptr) << "no current package";
    tFlyingSystem* none = nullptr;
    tFlyingSystem_Follow(&none, kNavFlagFly, wad);
    EXPECT_EQ(none, nullptr) << "a creature without the pool stays on the ground";
}

TEST_F(ClassPoolTest, BlocksComeFromThePackagePoolAndGoBackToTheOwningHeapsPool) {
    Request("tFlyingSystem", 2);
    MemPool* pool = ClassPool_FindPool(tFlyingSystem::s_kind, heap);
    ASSERT_NE(pool, nullptr);
    auto* first = new (wad) tFlyingSystem;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(Mem_PoolOwns(pool, first));
    EXPECT_EQ(first->fields[0], nullptr);

    // With the in-place bit the block stays taken although the free bit is set too. Two blocks
    // were requested, so the next new has to take the other one.
    tFlyingSystem::Destroy(first, kGoDestroyFree | kGoDestroyInPlace);
    auto* second = new (wad) tFlyingSystem;
    EXPECT_NE(second, first) << "destroyed in place: its block was not given back";
    // Only the free bit is set here, so the block returns to the pool and the next new, this time
    // through the current package, hands out the same address.
    tFlyingSystem::Destroy(second, kGoDestroyFree);
    wads->PushContext(wad);
    auto* third = new tFlyingSystem;
    wads->PopContext();
    EXPECT_EQ(third, second) << "freed to the pool it came from";
    delete third;

    // A block of a heap with no pool of the class is left alone.
    alignas(16) static unsigned char outside[sizeof(tFlyingSystem)];
    // Static storage belongs to no package heap, so no pool can be found for it. The fill pattern
    // would show a write at either end, such as a free-list link put into the block.
    std::memset(outside, 0xAB, sizeof outside);
    tFlyingSystem::operator delete(outside);
    ClassPool_Free(tIOSystem::s_kind, outside);
    EXPECT_EQ(outside[0], 0xAB);
    EXPECT_EQ(outside[sizeof outside - 1], 0xAB);
}

TEST_F(ClassPoolTest, SubSystemsFollowTheirNavigationFlags) {
    Request("tFlyingSystem", 1);
    Request("tIOSystem", 1);
    tFlyingSystem* flying = nullptr;
    tIOSystem* io = nullptr;
    // Follow makes the system when its flag is set and the pointer is null, and destroys it and
    // nulls the pointer once the flag is gone.
    tFlyingSystem_Follow(&flying, kNavFlagFly, wad);
    ASSERT_NE(flying, nullptr);
    tFlyingSystem* made = flying;
    // The added flag is the one tIOSystem follows; it must not disturb the flying system.
    tFlyingSystem_Follow(&flying, kNavFlagFly | kNavFlagInteractiveObjects, wad);
    EXPECT_EQ(flying, made) << "not made twice while the flag stays";
    tIOSystem_Follow(&io, kNavFlagInteractiveObjects, wad);
    EXPECT_NE(io, nullptr);
    tFlyingSystem_Follow(&flying, 0, wad);
    tIOSystem_Follow(&io, 0, wad);
    EXPECT_EQ(flying, nullptr);
    EXPECT_EQ(io, nullptr);
    // Only one block was requested, so getting the same address again shows that clearing the flag
    // returned it.
    tFlyingSystem_Follow(&flying, kNavFlagFly, wad);
    EXPECT_EQ(flying, made) << "its block came back";
    tFlyingSystem_Follow(&flying, 0, wad);
    EXPECT_EQ(tHandleSystem_Create(true, false, wad), nullptr) << "no skeleton";
}

// A package that reserves three chained objects has a pool of three blocks in its heap, which
// `new (package)` takes from (the static eight serve the chain points' binds), until the package
// and its heap go.
TEST_F(ClassPoolTest, ThreeReservedChainedObjectsAreAPoolOfThreeInThePackageHeapUntilItGoes) {
    Request("goChainedObject", 3);
    MemPool* pool = ClassPool_FindPool(goChainedObject::s_kind, heap);
    ASSERT_NE(pool, nullptr);
    // Blocks are rounded up to 16 bytes: an object of 40 bytes would take (40 + 15) / 16 * 16 =
    // 48, and the run of three 144.
    EXPECT_EQ(pool->blockSize, (sizeof(goChainedObject) + 15) / 16 * 16);
    EXPECT_EQ(pool->initialRunSize, 3 * pool->blockSize);
    goChainedObject* made[3] = {};
    // The loop variable is a reference to the pointer, so the new objects land in made and can be
    // destroyed below.
    for (goChainedObject*& chain : made) {
        chain = new (wad) goChainedObject;
        ASSERT_NE(chain, nullptr);
        EXPECT_TRUE(Mem_PoolOwns(pool, chain));
        EXPECT_EQ(chain->radiusSquared, kChainDefaultRadiusSquared) << "constructed as a free slot";
    }
    for (goChainedObject* chain : made) goChainedObject::Destroy(chain, kGoDestroyFree);
    {
        svrImmediateScope immediate;
        wads->DestroyAllContexts();
    }
    EXPECT_EQ(goChainedObject::s_kind->FindPool(heap), nullptr) << "the pool went with the package's heap";
    // The heap no longer exists; null keeps TearDown from destroying pools in it.
    heap = nullptr;
}

} // namespace
