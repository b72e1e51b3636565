// A synchronised move's collision group on the game's objects in a physics world: each side's
// collision clients in the world take the move's group, their bodies too, and give it back as
// the move ends.
#include "gameplay/movement/sync_move.h"

#include "engine/physics/collision_client.h"
#include "engine/physics/tests/collision_world_fixture.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using physicstest::Box;
using physicstest::RecordSpec;

class SyncCollisionWorld : public physicstest::CollisionWorldTest {
protected:
    static constexpr int32_t kPool = 46;
    void SetUp() override {
        CollisionWorldTest::SetUp();
        ms::SyncMove_InstallGameHooks();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
    }
    void TearDown() override {
        for (goGameObject* object : registered_) GameObjectPool_Unregister(object);
        GameObjectPool_ReleaseId(kPool, false);
        ms::SyncMoveHooks_Install(nullptr);
        ms::SyncAlignHooks_Install(nullptr);
        CollisionWorldTest::TearDown();
    }
    // An object with a box, in the world or not, that a handle names.
    CollisionClient* Boxed(goGameObject* object, bool inWorld) {
        RecordSpec spec;
        spec.shapes = {Box(0.5f, 0.5f, 0.5f)};
        CollisionClient* client = Client(spec, object);
        if (inWorld) EXPECT_TRUE(client->AddToWorld());
        return client;
    }
    goGameObject* Registered(float x) {
        goGameObject* object = Object(x, 0, 0);
        object->stateFlags |= kSvrStateActive;
        EXPECT_TRUE(GameObjectPool_Register(object, kPool, nullptr));
        registered_.push_back(object);
        return object;
    }
    std::vector<goGameObject*> registered_;
};

TEST_F(SyncCollisionWorld, BothSidesShapesInTheWorldShareTheMovesGroupUntilItEnds) {
    goGameObject* door = Registered(0.0f);
    goGameObject* lever = Registered(3.0f);
    CollisionClient* doorBox = Boxed(door, true);
    CollisionClient* leverBox = Boxed(lever, true);
    CollisionClient* leverSpare = Boxed(lever, false);
    ms::SyncMove move(GameObjectId_Of(door));
    move.Start(ms::SyncStartDesc{});
    ms::SyncJoinDesc join;
    join.handle = GameObjectId_Of(lever);
    ASSERT_EQ(move.AddParticipant(join), ms::kSyncAdded);
    const int16_t group = move.collisionGroup;
    ASSERT_GT(group, 0);
    // In a world the group is read back from the body.
    EXPECT_EQ(doorBox->GetGroupId0(), group);
    EXPECT_EQ(leverBox->GetGroupId0(), group);
    EXPECT_EQ(leverSpare->GetGroupId0(), -1) << "a client outside the world is not one of its shapes";
    move.Break();
    EXPECT_EQ(doorBox->GetGroupId0(), -1);
    EXPECT_EQ(leverBox->GetGroupId0(), -1);
}

} // namespace
