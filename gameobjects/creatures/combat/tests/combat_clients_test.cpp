/*
 * Builds collision clients from real shape records in a test world and runs them through record
 * building and a whole combat pass. The fixture adds a client to the world and updates it, then
 * the tests either read the record made from its object or let the shared pass look for
 * participants itself. Frame memory comes from the fixture's stack, which the pass must hand back.
 * The proxy registry outlives a test, so the test that fills it also resets it.
 */
#include "gameobjects/creatures/combat/combat_manager.h"

#include "engine/physics/tests/collision_world_fixture.h"
#include "testsupport/thread_frame_stack.h"

#include <gtest/gtest.h>

namespace {

using physicstest::RecordSpec;
using physicstest::Sphere;

class CombatClients : public physicstest::CollisionWorldTest {
protected:
    /// An object at x with a collision client of damage spheres: surface 0 hurts, 1 attacks.
    CollisionClient* Spheres(goGameObject* object,
                             std::initializer_list<std::pair<float, uint16_t>> spheres) {
        RecordSpec spec;
        spec.groundTypes = {kCombatSurfaceHurt, kCombatSurfaceAttack};
        for (const auto& [x, surface] : spheres) {
            physicstest::ShapeSpec s = Sphere(0.25f, surface);
            s.position[0] = x;
            spec.shapes.push_back(s);
        }
        CollisionClient* c = Client(spec, object);
        EXPECT_TRUE(c->AddToWorld());
        c->Update();
        c->Update(); // both frames' spheres are known
        return c;
    }
    testsupport::ThreadFrameStack frameStack{1u << 20};
};

TEST_F(CombatClients, AnObjectsDamageSpheresBecomeAttackAndHurtVolumes) {
    goGameObject* object = Object(0, 0, 0);
    Spheres(object, {{0.0f, 0}, {0.5f, 1}, {1.0f, 1}});
    CombatCollisionRecord record;
    record.Start();
    ASSERT_TRUE(CombatCollisionRecord_AddObject(&record, object, &frameStack.stack));
    ASSERT_EQ(record.clientCount, 1);
    EXPECT_EQ(record.hurtTotal, 1);
    EXPECT_EQ(record.attackTotal, 2) << "without an owner every attack sphere is live";
    const CombatClient* view = record.clients[0];
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->shapeCount, 3u);
    EXPECT_EQ(view->object, object);
    // The three spheres have bits 0 to 2, so 7 covers them; at least one has to be active.
    EXPECT_NE(view->activeMask & 7u, 0u);

    // A proxy attacks but is never hurt.
    ASSERT_TRUE(CombatOwnerProxies_Add(object, nullptr));
    CombatCollisionRecord proxy;
    proxy.Start();
    CombatCollisionRecord_AddObject(&proxy, object, &frameStack.stack);
    EXPECT_EQ(proxy.hurtTotal, 0);
    EXPECT_EQ(proxy.attackTotal, 2);
    // Without this the registry would keep the object as a proxy after the test ends.
    CombatOwnerProxies_Reset();
}

TEST_F(CombatClients, ThePassRunsOverWhatItFindsAndGivesItsMemoryBack) {
    // Two overlapping objects outside every creature and the registry take no part: no hit lands.
    goGameObject* a = Object(0, 0, 0);
    goGameObject* b = Object(0.3f, 0, 0);
    // The centres are 0.3 apart and the radii add up to 0.5, so distance alone cannot explain the
    // absence of a hit.
    Spheres(a, {{0.0f, 1}});
    Spheres(b, {{0.0f, 0}, {0.0f, 1}});
    CombatCollisionManager& pass = CombatCollisionManager::Instance();
    pass.Update(1.0f / 60.0f);
    EXPECT_EQ(pass.hitsApplied, 0);
    EXPECT_EQ(pass.requestQueue, nullptr) << "the queue lives for the pass only";
    EXPECT_EQ(frameStack.stack.offset, 0) << "the pass gave its frame memory back";
}

} // namespace
