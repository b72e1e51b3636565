// Bone data: a package's pool found by the package, blocks chained under the header key newest
// first, a freed block taken out of the chain, the free by heap, the release of a whole chain, and
// the pool leaving the tree with its package.
#include "render/fx/particles/particle_bone_data.h"

#include "core/memory/mem_pool.h"
#include "resources/name_registry.h"
#include "resources/tests/resources_test_support.h"

#include <gtest/gtest.h>

namespace {

class BoneDataTest : public restest::PackageTest {};

TEST_F(BoneDataTest, BlocksChainUnderTheHeaderKeyAndGoBackToTheirPackagesPool) {
    wadContext* a = MakeContext("WAD_BonesA", 1u << 20);
    wadContext* b = MakeContext("WAD_BonesB", 1u << 20);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // This check has to come before the pool is made: BoneData_Attach needs a pool in the
    // package's tree and returns null without one.
    EXPECT_EQ(BoneData_Attach(a), nullptr) << "no pool: no block";
    MemPool* pool = BoneData_CreatePool(a, 4);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(BoneData_CreatePool(a, 4), pool) << "one pool a package";
    EXPECT_EQ(BoneData_FindPool(a), pool);
    EXPECT_EQ(BoneData_FindPool(b), nullptr);
    // Package b gets a pool of its own, so the refused free below turns on which pool the block
    // belongs to, not on b lacking one.
    ASSERT_NE(BoneData_CreatePool(b, 4), nullptr);

    particle::BoneData* first = BoneData_Attach(a);
    particle::BoneData* second = BoneData_Attach(a);
    particle::BoneData* third = BoneData_Attach(a);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(a->registry->Find(BoneData_HeaderKey()), third) << "the newest heads the chain";
    EXPECT_EQ(third->next, second);
    EXPECT_EQ(second->next, first);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(BoneData_ChainLength(a), 3);

    // The refusal must leave the block in use, since the next line frees the same block through
    // its own package.
    EXPECT_FALSE(BoneData_Free(second, b)) << "not a block of that package's pool";
    EXPECT_TRUE(BoneData_Free(second, a));
    EXPECT_EQ(third->next, first) << "a freed block leaves the chain";
    // The block is the head of the chain, so freeing it must also move the header key's entry on
    // to first.
    EXPECT_TRUE(BoneData_FreeByHeap(third));
    EXPECT_EQ(a->registry->Find(BoneData_HeaderKey()), first);
    EXPECT_FALSE(BoneData_FreeByHeap(nullptr));

    particle::BoneData* other = BoneData_Attach(b);
    ASSERT_NE(other, nullptr);
    // The block is now registered under two keys, the header key and its own, and the release has
    // to clear both.
    other->key = StringHash64NoCase("BONE_DATA_Other");
    ASSERT_TRUE(b->registry->AddHash(other->key, other));
    BoneData_Attach(b);
    // Two blocks are chained here, other and the unnamed one attached after it; a second release
    // finds nothing and returns 0.
    EXPECT_EQ(BoneData_ReleaseAll(b), 2);
    EXPECT_FALSE(b->registry->ContainsHash(BoneData_HeaderKey()));
    EXPECT_FALSE(b->registry->ContainsHash(StringHash64NoCase("BONE_DATA_Other")))
        << "its own entry goes too";
    EXPECT_EQ(BoneData_ChainLength(b), 0);
    EXPECT_EQ(BoneData_ReleaseAll(b), 0);

    Destroy(a);
    Destroy(b);
    // The same name is used again, so a pool left behind under the old package would turn up here.
    wadContext* again = MakeContext("WAD_BonesA", 1u << 20);
    EXPECT_EQ(BoneData_FindPool(again), nullptr) << "the pool left the tree with its package";
    Destroy(again);
}

} // namespace
