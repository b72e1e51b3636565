// A material-effect trigger against a collision world: a ray that reaches a body queues one
// request per effect id with the hit, the unit direction, both objects and the surface override;
// a ray that falls short queues nothing.
#include "lua/api/audio/material_fx_actions.h"

#include "core/memory/frame_allocator.h"
#include "engine/physics/tests/collision_record_writer.h"
#include "engine/physics/tests/collision_world_fixture.h"
#include "gameobjects/go_pool.h"
#include "testsupport/thread_frame_stack.h"

#include <vector>

namespace {

constexpr int32_t kPool = 44;
std::vector<mfxRequest> g_queued;

class MaterialFxTriggerTest : public physicstest::CollisionWorldTest {
protected:
    void SetUp() override {
        // The world fixture builds its own frame region; the Lua fixtures keep one a process.
        hadFrames_ = FrameRegion_Current() != nullptr;
        if (hadFrames_) FrameRegion_Release();
        CollisionWorldTest::SetUp();
        g_queued.clear();
        MaterialFx_SetQueue([](const mfxRequest& request) { g_queued.push_back(request); });
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
    }
    void TearDown() override {
        MaterialFx_SetQueue(nullptr);
        GameObjectPool_ReleaseId(kPool, false);
        CollisionWorldTest::TearDown();
        if (hadFrames_) EXPECT_TRUE(FrameRegion_Init(4u << 20));
    }
    goGameObject* Pooled(float x) {
        goGameObject* object = Object(x, 0, 0);
        EXPECT_TRUE(GameObjectPool_Register(object, kPool, nullptr));
        return object;
    }
    goGameObject* AddBox(float x) {
        goGameObject* object = Pooled(x);
        object->stateFlags |= kSvrStateActive; // the queries test only active objects
        physicstest::RecordSpec spec;
        spec.shapes = {physicstest::Box(1, 1, 1)};
        EXPECT_TRUE(Client(spec, object)->AddToWorld());
        return object;
    }
    bool hadFrames_ = false;
    testsupport::ThreadFrameStack frameStack_{1u << 20};
};

TEST_F(MaterialFxTriggerTest, AHitQueuesARequestPerEffectId) {
    goGameObject* wall = AddBox(5);
    goGameObject* thrower = Pooled(-3);
    MaterialFxTrigger trigger;
    trigger.end[0] = 10.0f;
    trigger.collisionFilter = ~0u;
    trigger.object = thrower;
    trigger.surfaceOverride = 7;
    trigger.effectIds[0] = 0x11;
    trigger.effectIds[1] = 0x22;
    trigger.parameters[0] = 0.5f;
    trigger.extraParameters[2] = 0.25f;
    EXPECT_EQ(trigger.Execute(), 0);
    ASSERT_EQ(g_queued.size(), 2u);
    const mfxRequest& first = g_queued[0];
    EXPECT_FLOAT_EQ(Vec4_GetX(first.vectors[0]), 4.0f) << "the hit on the box's near face";
    EXPECT_FLOAT_EQ(Vec4_GetX(first.vectors[1]), 1.0f) << "the unit direction";
    EXPECT_EQ(first.target, GameObjectId_Of(wall));
    EXPECT_EQ(first.source, GameObjectId_Of(thrower));
    EXPECT_EQ(first.joint, 7);
    EXPECT_EQ(first.value, 0x11u);
    EXPECT_FLOAT_EQ(Vec4_GetX(first.vectors[2]), 0.5f);
    EXPECT_EQ(g_queued[1].value, 0x22u);
    EXPECT_FLOAT_EQ(Vec4_GetX(g_queued[1].vectors[2]), 0.0f) << "the second carries the extra parameters";
    EXPECT_FLOAT_EQ(Vec4_GetZ(g_queued[1].vectors[2]), 0.25f);

    // Only the second id set: one request. A ray that stops short of the box: none.
    g_queued.clear();
    trigger.effectIds[0] = 0;
    trigger.Execute();
    ASSERT_EQ(g_queued.size(), 1u);
    EXPECT_EQ(g_queued[0].value, 0x22u);
    g_queued.clear();
    trigger.effectIds[0] = 0x11;
    trigger.end[0] = 3.0f;
    trigger.Execute();
    EXPECT_TRUE(g_queued.empty());
}

} // namespace
