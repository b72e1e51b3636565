// The collision server's frame over 10,240 box clients against Bullet's btCollisionWorld::
// updateAabbs over the same boxes. Every client is keyframed, so the server updates all of them
// each frame (none waits in the fixed clients' window) and the world's update job refreshes every
// proxy of the moving tree; Bullet recomputes every object's box and moves its broadphase proxy
// (a dynamic tree). Both run on one thread: no scheduler, so the server's client jobs and the
// world job run in place, as one job per world would on one worker.
// Bullet's row has no counterpart of the server's client pass (each client reading its object and
// writing its body): the second row of ours is the world's proxy pass alone, the part of the
// frame that does what updateAabbs does.
#include "core/memory/frame_allocator.h"
#include "engine/physics/collision_server.h"
#include "engine/physics/physics_setup.h"
#include "engine/physics/tests/collision_record_writer.h"
#include "platform/time/frame_clock.h"

#include "physics_engine_start.h"

#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kClients = 10240;

KnmFloat3 Place(uint32_t i) {
    return {2.5f * static_cast<float>(i % 128), 1.0f, 2.5f * static_cast<float>(i / 128)};
}

struct Engine {
    Engine() { benchphysics::StartPhysicsEngine(kClients + 16); }
};

// 10,240 keyframed box clients in the server's table, their bodies laid out on the grid.
struct OurScene {
    CollisionClientData data;
    collision::Server server;
    std::vector<CollisionClient*> clients;
    physics::PhysicsWorldHandle world = physics::GetWorld(0);

    OurScene() {
        physicstest::RecordSpec spec;
        spec.shapes = {physicstest::Box(0.5f, 0.5f, 0.5f)};
        const std::vector<uint8_t> bytes = physicstest::WriteCollisionRecord(spec);
        if (CollisionClientData::Load(&data, bytes.data(), bytes.size()) == nullptr) std::abort();
        for (uint32_t i = 0; i < kClients; ++i) {
            CollisionClient* c = CollisionClient::Create(&data, nullptr, nullptr);
            if (c == nullptr || !c->AddToWorld()) std::abort();
            physics::PhysicsWorld::SetMotionType(world, static_cast<uint32_t>(c->BodyIndex()),
                                                 kMotionKindKeyframe);
            if (!server.Table().Add(c)) std::abort();
            clients.push_back(c);
        }
        physics::PhysicsWorld::UpdateNow(world,
                                         1.0f / 60.0f); // the kinds applied, proxies in the moving tree
        // A client's first update puts its body where its node is (the origin: no object), so the
        // grid is laid out after it, as Bullet's objects are.
        FrameRegion_Swap();
        server.Update(nullptr);
        physics::PhysicsWorld::WaitPendingUpdate(world);
        for (uint32_t i = 0; i < kClients; ++i) clients[i]->State()->m_position.m_local = Place(i);
        physics::PhysicsWorld::UpdateNow(world, 1.0f / 60.0f);
    }
    ~OurScene() {
        for (CollisionClient* c : clients) {
            server.Table().Remove(c);
            c->RemoveFromWorld();
            CollisionClient::Destroy(c);
        }
        data.Release();
    }
};

void CollisionUpdate_Ours(benchmark::State& state) {
    static Engine engine;
    OurScene scene;
    for (auto _ : state) {
        FrameRegion_Swap();
        scene.server.Update(nullptr);
        physics::PhysicsWorld::WaitPendingUpdate(scene.world);
    }
    state.counters["updated"] = static_cast<double>(scene.server.UpdatedLastFrame());
}

void CollisionProxies_Ours(benchmark::State& state) {
    static Engine engine;
    OurScene scene;
    // The time step the world's update job takes.
    const float T = FrameStep != 0.0f ? FrameStep : (*scene.world)->ProxyTimeStep();
    for (auto _ : state) physics::PhysicsWorld::UpdateDynamicProxies(scene.world, T);
}

void CollisionUpdate_Bullet(benchmark::State& state) {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &config);
    btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    for (uint32_t i = 0; i < kClients; ++i) {
        auto o = std::make_unique<btCollisionObject>();
        o->setCollisionShape(&box);
        btTransform t;
        t.setIdentity();
        const KnmFloat3 p = Place(i);
        t.setOrigin(btVector3(p.x, p.y, p.z));
        o->setWorldTransform(t);
        o->setCollisionFlags(o->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        world.addCollisionObject(o.get());
        objects.push_back(std::move(o));
    }
    world.setForceUpdateAllAabbs(true);
    for (auto _ : state) world.updateAabbs();
    for (auto& o : objects) world.removeCollisionObject(o.get());
}

} // namespace

BENCHMARK(CollisionUpdate_Ours)
    ->Name("CollisionUpdate10240/ours:collision_Server_Update")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(CollisionProxies_Ours)
    ->Name("CollisionUpdate10240/ours:PhysicsWorld_UpdateDynamicProxies")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(CollisionUpdate_Bullet)
    ->Name("CollisionUpdate10240/peer:bullet_btCollisionWorld_updateAabbs")
    ->Unit(benchmark::kMicrosecond);
