// A material-effect trigger against a collision world: a ray that reaches a body queues one
// request per effect id with the hit, the unit direction, both objects and the surface override;
// a ray that falls short queues nothing.
#include "lua/api/audio/material_fx_actions.h"

#include "core/memory/frame_allocator.h"
#include "engine/physics/tests/collision_record_writer.h"
#include "engine/physics/tests/collision_world_fixture.h"
#include "gameobjects/go_pool.h"
#include "render/fx/mfx/mfx_requests.h"
#include "testsupport/thread_frame_stack.h"

#include <vector>

namespace {

constexpr int32_t kPool = 44;
std::vector<mfxRequest> g_queued;
std::vector<mfxTriggerRequest> g_spawned;

class MaterialFxTriggerTest : public physicstest::CollisionWorldTest {
protected:
    void SetUp() override {
        // The world fixture builds its own frame region; the Lua fixtures keep one a process.
        hadFrames_ = FrameRegion_Current() != nullptr;
        if (hadFrames_) FrameRegion_Release();
        CollisionWorldTest::SetUp();
        g_queued.clear();
        g_spawned.clear();
        MaterialFx_SetQueue([](const mfxRequest& request) { g_queued.push_back(request); });
        MfxHooks hooks;
        hooks.spawnTrigger = [](const mfxTriggerRequest& t) { g_spawned.push_back(t); };
        mfx_SetHooks(&hooks);
        mfx_SetFrame(1.0f / 30.0f, false);
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
    }
    void TearDown() override {
        MaterialFx_SetQueue(nullptr);
        mfx_Reset();
        mfx_SetHooks(nullptr);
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

// The named form: the switches go with the hit as one request, the effect and the decal as
// trigger requests of kinds 0 and 1; the trigger's own body is not what the ray meets.
TEST_F(MaterialFxTriggerTest, TheNamedFormFilesItsSwitchesEffectAndDecalAtTheHit) {
    goGameObject* wall = AddBox(5);
    goGameObject* self = AddBox(2); // its own box lies on the way
    MaterialFxTrigger trigger;
    trigger.end[0] = 10.0f;
    trigger.collisionFilter = 0x10002;
    trigger.object = self;
    trigger.skipOwnBodies = true;
    trigger.surfaceOverride = 3;
    trigger.switches[1] = 0x210;
    trigger.switches[4] = 0x227;
    trigger.effectName = 0xE1;
    trigger.decalName = 0xDC;
    trigger.orientation = 1;
    trigger.decalSizeMin = 0.5f;
    trigger.decalSizeMax = 2.0f;
    trigger.decalDuration = 7.0f;
    ASSERT_EQ(mfx_QueuedRequests(), 0);
    EXPECT_EQ(trigger.Execute(), 0);
    EXPECT_TRUE(g_queued.empty()) << "no effect id, so nothing through the id queue";
    EXPECT_EQ(mfx_QueuedRequests(), 1) << "the switches' request";
    ASSERT_EQ(mfx_QueuedTriggers(), 2);
    mfx_Update(1.0f / 30.0f, false);
    ASSERT_EQ(g_spawned.size(), 2u);
    const mfxTriggerRequest& effect = g_spawned[0];
    EXPECT_EQ(effect.kind, 0u);
    EXPECT_EQ(effect.resource, 0xE1u);
    EXPECT_EQ(effect.flag, 1);
    EXPECT_FLOAT_EQ(Vec4_GetX(effect.request.vectors[0]), 4.0f) << "the wall's near face, not its own box";
    EXPECT_EQ(effect.request.target, GameObjectId_Of(wall));
    EXPECT_EQ(effect.request.source, GameObjectId_Of(self));
    EXPECT_EQ(effect.request.joint, 3);
    EXPECT_EQ(effect.request.switches[1], 0x210);
    EXPECT_EQ(effect.request.switches[4], 0x227);
    const mfxTriggerRequest& decal = g_spawned[1];
    EXPECT_EQ(decal.kind, 1u);
    EXPECT_EQ(decal.resource, 0xDCu);
    EXPECT_FLOAT_EQ(decal.parameters[0], 0.5f);
    EXPECT_FLOAT_EQ(decal.parameters[1], 2.0f);
    EXPECT_FLOAT_EQ(decal.parameters[2], 7.0f);

    // Without its own bodies left out the ray meets the box it starts in; with no switch, effect or
    // decal nothing is filed; a miss files nothing.
    g_spawned.clear();
    trigger.skipOwnBodies = false;
    trigger.Execute();
    mfx_Update(1.0f / 30.0f, false);
    ASSERT_EQ(g_spawned.size(), 2u);
    EXPECT_EQ(g_spawned[0].request.target, GameObjectId_Of(self));
    MaterialFxTrigger bare;
    bare.end[0] = 10.0f;
    bare.collisionFilter = 0x10002;
    bare.Execute();
    EXPECT_EQ(mfx_QueuedRequests(), 0);
    EXPECT_EQ(mfx_QueuedTriggers(), 0);
    trigger.skipOwnBodies = true;
    trigger.end[0] = 3.0f;
    trigger.Execute();
    EXPECT_EQ(mfx_QueuedRequests(), 0);
    EXPECT_EQ(mfx_QueuedTriggers(), 0);
}

} // namespace
