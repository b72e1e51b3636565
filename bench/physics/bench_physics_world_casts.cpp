// Sphere and ray casts through a physics world of 2,000 primitives, each the one shape of a fixed
// collision client: 1,000 segments, each answered with its nearest hit. Ours: collision::
// CastFilteredSimple and collision::RayCast (the world's segment broadphase over both trees,
// candidate chunks in frame memory, the filter's object, shape and surface tests per candidate
// and the cast tables). Bullet: btCollisionWorld::convexSweepTest with a btSphereShape and
// ::rayTest with the closest-hit callbacks over a btDbvtBroadphase holding the same shapes. One
// thread; the world's pending update is waited for by every cast, as in the game.
#include "engine/physics/collision_casts.h"
#include "engine/physics/physics_setup.h"

#include "core/memory/frame_allocator.h"

#include "physics_cast_engine_scene.h"
#include "physics_cast_scene.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace castscene;

// The scene's shapes as collision clients of world 0, each on an object at its centre.
struct EngineWorld {
    castscene::EngineScene scene;
    collision::QueryFilter filter = collision::QueryFilter::Defaults();

    EngineWorld() {
        scene.Load();
        filter.EntityType = filter.CollidesWith = ~0u;
    }

    Answer Sweep(const Segment& s) {
        const float from[4] = {s.from.x, s.from.y, s.from.z, 1}, to[4] = {s.to.x, s.to.y, s.to.z, 1};
        const float radius[4] = {kSweepRadius, 0, 0, 0};
        collision::QueryHit hit;
        const uint32_t n = collision::CastFilteredSimple(from, to, radius, &filter, &hit);
        return {n != 0, hit.fraction};
    }
    Answer Ray(const Segment& s) {
        const float from[4] = {s.from.x, s.from.y, s.from.z, 1}, to[4] = {s.to.x, s.to.y, s.to.z, 1};
        collision::QueryHit hit;
        const uint32_t n = collision::RayCast(from, to, &filter, &hit);
        return {n != 0, hit.fraction};
    }
};

EngineWorld& Ours() {
    static EngineWorld world;
    return world;
}
BulletWorld& Theirs() {
    static BulletWorld world;
    return world;
}

template <bool kSweep> Answer OursAnswer(const Segment& s) {
    return kSweep ? Ours().Sweep(s) : Ours().Ray(s);
}
template <bool kSweep> Answer TheirAnswer(const Segment& s) {
    return kSweep ? Theirs().Sweep(s) : Theirs().Ray(s);
}

template <bool kSweep> void WorldCasts_Ours(benchmark::State& state) {
    std::string why;
    if (!SameAnswers([](uint32_t i) { return OursAnswer<kSweep>(TheScene().segments[i]); },
                     [](uint32_t i) { return TheirAnswer<kSweep>(TheScene().segments[i]); }, &why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    int64_t hits = 0;
    for (auto _ : state) {
        FrameRegion_Swap();
        for (const Segment& s : TheScene().segments) hits += OursAnswer<kSweep>(s).hit;
    }
    state.counters["hit"] = static_cast<double>(hits) / static_cast<double>(state.iterations() * kSegments);
    state.SetItemsProcessed(state.iterations() * kSegments);
}

template <bool kSweep> void WorldCasts_Bullet(benchmark::State& state) {
    int64_t hits = 0;
    for (auto _ : state)
        for (const Segment& s : TheScene().segments) hits += TheirAnswer<kSweep>(s).hit;
    state.counters["hit"] = static_cast<double>(hits) / static_cast<double>(state.iterations() * kSegments);
    state.SetItemsProcessed(state.iterations() * kSegments);
}

} // namespace

BENCHMARK(WorldCasts_Ours<true>)->Name("WorldSphereCasts1000x2000/ours:collision::CastFilteredSimple");
BENCHMARK(WorldCasts_Bullet<true>)->Name("WorldSphereCasts1000x2000/peer:btCollisionWorld::convexSweepTest");
BENCHMARK(WorldCasts_Ours<false>)->Name("WorldRays1000x2000/ours:collision::RayCast");
BENCHMARK(WorldCasts_Bullet<false>)->Name("WorldRays1000x2000/peer:btCollisionWorld::rayTest");
