// The flashlight probe's tick over 1,000 boxes, each the one shape of a collision client on its
// own object, a tenth of them carrying a physics client that lets the beam through: a 100-unit
// ray from each of 1,000 light poses, the candidates filtered by the pass-through flag, the
// nearest hit and the enter/exit bookkeeping of the lit object. Floor: the same CastBroadphase
// and NarrowPhaseCast calls made directly with the same filter, nothing kept between rays. Peer:
// Bullet's btCollisionWorld::rayTest with the closest-hit callback over the same boxes (those the
// beam passes through left out). One thread.
#include "script/interact_nodes/flashlight_node.h"
#include "script/interact_nodes/interact_node_fields.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/frame_stack.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/hit_id_list.h"
#include "engine/physics/physicsworld.h"
#include "engine/physics/tests/collision_record_writer.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_game_object.h"
#include "testsupport/thread_frame_stack.h"

#include "physics_engine_start.h"
#include "physics_static_bodies.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kBoxes = 1000, kRays = 1000;

// An axis-aligned box given by half extents and centre, the form both the engine's shape and
// Bullet's are built from.
struct Box {
    float half[3];
    float at[3];
    bool passThrough;
};
struct Ray {
    float from[4], to[4];
};

// The fixed seed gives every side the same boxes and rays. The values in a braced list are drawn
// left to right, so reordering the fields or the draws changes the scene.
struct Scene {
    std::vector<Box> boxes;
    std::vector<Ray> rays;
    Scene() {
        // Boxes of 0.5-2 in a 200 × 40 × 200 block; lights inside it aiming anywhere.
        std::mt19937 rng(246);
        std::uniform_real_distribution<float> x(0.0f, 200.0f), y(0.0f, 40.0f), size(0.25f, 1.0f),
            unit(-1.0f, 1.0f);
        // Every tenth box, 100 in all, lets the beam through.
        for (uint32_t i = 0; i < kBoxes; ++i)
            boxes.push_back({{size(rng), size(rng), size(rng)}, {x(rng), y(rng), x(rng)}, i % 10 == 0});
        while (rays.size() < kRays) {
            // The vertical part is scaled down because the block is much lower than it is wide;
            // most beams then run fairly flat.
            float d[3] = {unit(rng), unit(rng) * 0.3f, unit(rng)};
            const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // A very short draw would be normalised by a near-zero length, so it is drawn again.
            // That is why the loop runs on the number of rays kept.
            if (n < 0.1f) continue;
            Ray r{{x(rng), y(rng), x(rng), 1.0f}, {}};
            // The direction is scaled to unit length first, so every ray is exactly
            // kFlashlightReach long.
            for (int k = 0; k < 3; ++k) r.to[k] = r.from[k] + kFlashlightReach * d[k] / n;
            r.to[3] = 1.0f;
            rays.push_back(r);
        }
    }
};
const Scene& TheScene() {
    static Scene scene;
    return scene;
}

// Members are destroyed in reverse order: the markers go before the bodies whose objects they were
// made on, and the frame stack goes last.
struct EngineWorld {
    std::unique_ptr<testsupport::ThreadFrameStack> frameStack;
    benchphysics::StaticBodies bodies;
    std::vector<std::unique_ptr<goClient>> markers;
    svrClientParm markerParm{};

    EngineWorld() {
        benchphysics::StartPhysicsEngine(kBoxes + 16);
        frameStack = std::make_unique<testsupport::ThreadFrameStack>(1u << 20);
        markerParm.typeWord = 15;
        for (const Box& b : TheScene().boxes) {
            goGameObject* object =
                bodies.Add(physicstest::Box(b.half[0], b.half[1], b.half[2]), b.at[0], b.at[1], b.at[2]);
            if (b.passThrough) {
                markers.push_back(std::make_unique<goClient>(&markerParm, object));
                markers.back()->stateFlags |= kFlashlightPassThrough;
            }
        }
        // Runs once, after the last box is added and before any ray. Nothing moves afterwards, so
        // the casts need no further update.
        physics::PhysicsWorld::UpdateNow(physics::GetWorld(0), 1.0f / 30.0f);
        // The bookkeeping's ids: the objects themselves; events are counted.
        InteractNodeFields fields = InteractNodes();
        // The table starts as a copy of the current one, so entries not replaced here stay as they
        // were. The two conversions are inverses, and id 0 stands for no object, which is the
        // value the tracked target starts from.
        fields.idOfObject = [](const goGameObject* o) { return uint64_t(reinterpret_cast<uintptr_t>(o)); };
        fields.resolveObject = [](uint64_t id) { return reinterpret_cast<goGameObject*>(uintptr_t(id)); };
        // The lowest bit of the event number picks the counter; slot 0 is the one reported as
        // "enter".
        fields.postObjectEvent = [](uint16_t event, goGameObject*, goGameObject*) { ++Events()[event & 1]; };
        InteractNodes_Install(&fields);
    }
    static int64_t* Events() {
        static int64_t events[2];
        return events;
    }
};
EngineWorld& Ours() {
    static EngineWorld world;
    return world;
}

int SkipPassThrough(const collision::QueryFilter*, CollisionClient*, goGameObject* object,
                    const collision::QueryFilter*) {
    // A nonzero answer leaves the object out of the cast. The test is the node's own function, so
    // both sides pass over the same boxes.
    return GlimwayFlashlight_PassesThrough(object) ? 1 : 0;
}

// The two query calls alone, as the floor makes them: the nearest hit's object or null.
goGameObject* FloorCast(const Ray& r, bool* hit) {
    // The context is given the addresses of the filter and the result, so both are declared before
    // it and outlive it.
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    filter.objectCallback = &SkipPassThrough;
    collision::QueryHit result;
    collision::QueryContext context(&filter, &result);
    physics::PhysicsWorld** world = collision::QueryWorld(&filter);
    // The candidate list draws on this allocator and is declared after it, so the list is
    // destroyed first.
    tb::ScopedStandardBookmarkAllocator scratch;
    physics::HitIdList candidates(&scratch, kFlashlightCandidates, kFlashlightCandidates);
    const KnmFloat3 a = collision::ToFloat3(r.from), b = collision::ToFloat3(r.to);
    physics::PhysicsWorld::CastBroadphase(world, a, b, 0.0f, &candidates, 0, nullptr);
    // The second member is the displacement from start to end, not the end point.
    const collision::CastSegment segment = {a, b - a, 0.0f, false, 0.0f, 0.0f};
    *hit = collision::NarrowPhaseCast(*world, candidates, segment, &context, 0, nullptr) != 0;
    // The hit flag and the object are reported separately: a hit whose result has no client gives
    // true with a null object.
    return *hit && result.client != nullptr ? result.client->owner : nullptr;
}

// The collision world keeps pointers to the dispatcher, broadphase and configuration, so they are
// declared before it and destroyed after it.
struct BulletWorld {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &config};
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;

    BulletWorld() {
        for (const Box& b : TheScene().boxes) {
            if (b.passThrough) continue;
            auto shape = std::make_unique<btBoxShape>(btVector3(b.half[0], b.half[1], b.half[2]));
            shape->setMargin(0.0f);
            auto object = std::make_unique<btCollisionObject>();
            object->setCollisionShape(shape.get());
            btTransform t;
            t.setIdentity();
            t.setOrigin(btVector3(b.at[0], b.at[1], b.at[2]));
            object->setWorldTransform(t);
            world.addCollisionObject(object.get());
            // Bullet keeps plain pointers to shapes and objects and does not own them. Moving the
            // unique_ptr into the vector leaves the pointee where it is, so those pointers stay
            // good.
            shapes.push_back(std::move(shape));
            objects.push_back(std::move(object));
        }
        world.updateAabbs();
    }
    // The objects are destroyed before the world, as they are declared after it, so they have to
    // leave it here while both still exist.
    ~BulletWorld() {
        for (auto& o : objects) world.removeCollisionObject(o.get());
    }
    // Inside this class the name Ray means this function, so the struct has to be written ::Ray.
    bool Ray(const ::Ray& r) {
        const btVector3 a(r.from[0], r.from[1], r.from[2]), b(r.to[0], r.to[1], r.to[2]);
        btCollisionWorld::ClosestRayResultCallback result(a, b);
        world.rayTest(a, b, result);
        return result.hasHit();
    }
};
BulletWorld& Theirs() {
    static BulletWorld world;
    return world;
}

// Ours and the floor must light the same objects, and Bullet must agree on hit or miss.
bool Agree(std::string* why) {
    // Builds the engine world first, since the casts below need its bodies and its pass-through
    // flags.
    Ours();
    uint32_t differ = 0, hits = 0;
    for (const Ray& r : TheScene().rays) {
        FrameRegion_Swap();
        goGameObject *mine = nullptr, *floor = nullptr;
        bool floorHit = false;
        const bool hit = GlimwayFlashlight_Cast(r.from, r.to, &mine);
        floor = FloorCast(r, &floorHit);
        // Ours and the floor run the same queries, so they must match exactly, on the object as
        // well as on the hit.
        if (hit != floorHit || mine != floor) {
            *why = "the node and the floor light different objects";
            return false;
        }
        hits += hit;
        differ += hit != Theirs().Ray(r);
    }
    // Two libraries may disagree on grazing rays, so up to 1000 / 100 = 10 differences pass and 11
    // fail. A scene where no ray or every ray hits would prove nothing and is refused as well.
    if (differ > kRays / 100 || hits == 0 || hits == kRays) {
        char text[96];
        std::snprintf(text, sizeof text, "%u of %u rays differ from Bullet (%u hits)", differ, kRays, hits);
        *why = text;
        return false;
    }
    return true;
}

void Flashlight_Ours(benchmark::State& state) {
    std::string why;
    // Timing starts only if the results agree; otherwise the reason is reported in place of a
    // figure.
    if (!Agree(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    goGameObject* light = nullptr;
    // The target is carried from ray to ray and across iterations, as the node keeps it between
    // ticks. Each ray acts as one tick, and consecutive poses are unrelated, so the lit object
    // changes often.
    uint64_t target = 0;
    int64_t hits = 0;
    for (auto _ : state) {
        FrameRegion_Swap();
        for (const Ray& r : TheScene().rays) {
            goGameObject* object = nullptr;
            const bool hit = GlimwayFlashlight_Cast(r.from, r.to, &object, nullptr);
            // Runs on a miss too, because losing the light is also a change to record.
            GlimwayFlashlight_Track(&target, hit, object, light);
            hits += hit;
        }
    }
    benchmark::DoNotOptimize(target);
    state.counters["hit"] = double(hits) / double(state.iterations() * kRays);
    state.counters["enter"] = double(EngineWorld::Events()[0]) / double(state.iterations() * kRays);
    state.SetItemsProcessed(state.iterations() * kRays);
}

void Flashlight_Floor(benchmark::State& state) {
    // Builds the engine world outside the timed loop, for when this benchmark runs on its own.
    Ours();
    int64_t hits = 0;
    for (auto _ : state) {
        FrameRegion_Swap();
        for (const Ray& r : TheScene().rays) {
            bool hit = false;
            // Keeps the compiler from dropping the returned object, which nothing else here reads.
            benchmark::DoNotOptimize(FloorCast(r, &hit));
            hits += hit;
        }
    }
    state.counters["hit"] = double(hits) / double(state.iterations() * kRays);
    state.SetItemsProcessed(state.iterations() * kRays);
}

void Flashlight_Bullet(benchmark::State& state) {
    int64_t hits = 0;
    for (auto _ : state)
        for (const Ray& r : TheScene().rays) hits += Theirs().Ray(r);
    // Agree lets at most 10 rays in 1000 differ, so this fraction may lie up to 0.01 from that of
    // ours and the floor.
    state.counters["hit"] = double(hits) / double(state.iterations() * kRays);
    state.SetItemsProcessed(state.iterations() * kRays);
}

} // namespace

// Benchmarks run in registration order by default, so the one that checks agreement comes first.
BENCHMARK(Flashlight_Ours)->Name("FlashlightTick1000Boxes/ours:SCR_GlimwayFlashlight");
BENCHMARK(Flashlight_Floor)->Name("FlashlightTick1000Boxes/floor:CastBroadphase+NarrowPhaseCast");
BENCHMARK(Flashlight_Bullet)->Name("FlashlightTick1000Boxes/peer:btCollisionWorld::rayTest");
