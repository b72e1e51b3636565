/*
 * Checks where a sync anchor places itself and which heap a zone block comes from and goes back
 * to. An anchor with no recorded point combines its local matrix with its owner's node, so it
 * moves with whatever the owner is attached to; once a point is pushed, that point is answered
 * instead. Zone blocks are allocated while a package is current, but they can be freed after that
 * scope has closed.
 */
#include "gameplay/movement/sync_anchor.h"

#include "core/memory/mem_pool.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "resources/zone_pool.h"

#include <gtest/gtest.h>

namespace {

class AnchorWorld : public gotest::CreatureWorld {};

Mat44 SyncAnchorAt(float x, float y, float z) {
    Mat44 m = Mat44_Identity();
    m.r[3] = Vec4_Set(x, y, z, 1.0f);
    return m;
}

TEST_F(AnchorWorld, AnAnchorFollowsItsOwnerUntilAPointIsRecorded) {
    // The anchor object's local matrix under its owner's node: the owner rides a cart at (1, 2, 3).
    goGameObject* cart = Make("cart", SyncAnchorAt(1, 2, 3));
    goGameObject* owner = Make("anchor");
    owner->transform.node.AttachToObject(cart, 0xFFFF);
    SyncAnchor anchor;
    anchor.owner = owner;
    anchor.local = SyncAnchorAt(0, 0, 1);
    Vec4 p;
    anchor.GetWorldPosition(&p);
    EXPECT_EQ(Vec4_GetX(p), 1.0f);
    EXPECT_EQ(Vec4_GetY(p), 2.0f);
    EXPECT_EQ(Vec4_GetZ(p), 4.0f);
    EXPECT_EQ(anchor.TopPoint(), nullptr);

    ASSERT_TRUE(anchor.PushPoint(Vec4_Set(7, 8, 9, 1)));
    cart->transform.SetWorldMatrix(SyncAnchorAt(-5, 0, 0));
    anchor.GetWorldPosition(&p);
    EXPECT_EQ(Vec4_GetX(p), 7.0f) << "a recorded point stands in for the owner, wherever it goes";
    // One point is already recorded, so the count starts at 1 and these pushes fill the anchor up
    // to kPoints; the next push is refused.
    for (int i = 1; i < SyncAnchor::kPoints; ++i) ASSERT_TRUE(anchor.PushPoint(Vec4_Zero()));
    EXPECT_FALSE(anchor.PushPoint(Vec4_Zero()));
}

TEST_F(AnchorWorld, ZoneBlocksComeFromTheCurrentPackagesHeapAndGoBackToIt) {
    EXPECT_EQ(ZonePool_Alloc(goSoldier::s_kind), nullptr) << "no current package";
    Pools({"goSoldier"}, 2);
    MemPool* pool = PoolOf(goSoldier::s_kind);
    ASSERT_NE(pool, nullptr);
    void* a;
    {
        Current current(wad);
        a = ZonePool_Alloc(goSoldier::s_kind);
    }
    ASSERT_NE(a, nullptr);
    // The Current scope has ended, so the free cannot rely on a current package to find the heap
    // the block belongs to.
    ZonePool_Free(goSoldier::s_kind, a);
    {
        Current current(wad);
        EXPECT_EQ(ZonePool_Alloc(goSoldier::s_kind), a) << "the freed block is the pool's again";
    }
    alignas(16) static uint8_t outside[64];
    ZonePool_Free(goSoldier::s_kind, outside); // no heap owns it: kept, with a log line
    ZonePool_Free(goSoldier::s_kind, nullptr);
    ZonePool_FreeForOwner(goSoldier::s_kind, a, a);
}

} // namespace
