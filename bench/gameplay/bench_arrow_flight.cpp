// The flight step of 500 arrows through a world of 1,000 boxes (fixed collision clients of world
// 0). Ours: each arrow's arrows::Impl::Update (its record's one projectile movement with gravity:
// the target refresh, the launch on the first step, gravity, acceleration and the speed limits,
// the look-along, the display, one collision::RayCast of the display segment through the sweep
// hook, the reverse cast within the first 0.1 s, the placing hook). The floor: the same
// arithmetic in a plain scalar loop over 500 positions and velocities with the same casts and
// the same stores. The casts' hits are counted but not handed to the arrows, so that every arrow
// flies the whole 240 steps of a volley; both rows then start the volley again (ours rebuilds
// its arrows in place). Heap allocations per step are counted: the casts use frame memory only.
#include "core/memory/frame_allocator.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/physicsworld.h"
#include "gameplay/weapons/arrows/arrow.h"
#include "heap_count.h"
#include "physics_engine_start.h"
#include "physics_static_bodies.h"
#include "testsupport/thread_frame_stack.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

namespace {

using arrows::F3;

constexpr int kArrows = 500;
constexpr int kBoxes = 1000;
constexpr int kVolleySteps = 240;
constexpr float kDt = 1.0f / 60.0f;
constexpr float kSpeed = 20.0f;
constexpr float kGravity = 1.0f;

collision::QueryFilter g_filter;
int64_t g_hits = 0;
arrows::ArrowFrame g_placed[kArrows];
int g_cursor = 0;

uint32_t Lcg(uint32_t* s) {
    *s = *s * 1664525u + 1013904223u;
    return *s >> 8;
}
float Unit(uint32_t* s) {
    return float(Lcg(s)) / float(1u << 24);
}

bool Cast(F3 from, F3 to) {
    const float a[4] = {from.x, from.y, from.z, 1}, b[4] = {to.x, to.y, to.z, 1};
    collision::QueryHit hit;
    return collision::RayCast(a, b, &g_filter, &hit) != 0;
}

struct World {
    std::unique_ptr<testsupport::ThreadFrameStack> frameStack;
    benchphysics::StaticBodies bodies;
    dc::tArrow arrow{};
    dc::tProjectileMovement movement{};
    dc::tArrowMovement* list[1] = {&movement};
    F3 starts[kArrows], targets[kArrows];

    World() {
        benchphysics::StartPhysicsEngine(kBoxes + 16);
        frameStack = std::make_unique<testsupport::ThreadFrameStack>(1u << 20);
        uint32_t seed = 12345;
        for (int i = 0; i < kBoxes; ++i) {
            physicstest::ShapeSpec shape;
            shape.type = kKnmShapeBox;
            shape.geometry = {0.5f + Unit(&seed), 0.5f + Unit(&seed), 0.5f + Unit(&seed)};
            bodies.Add(shape, -50 + 100 * Unit(&seed), 12 * Unit(&seed), -20 + 60 * Unit(&seed));
        }
        physics::PhysicsWorld::UpdateNow(physics::GetWorld(0), 1.0f / 30.0f);
        g_filter = collision::QueryFilter::Defaults();
        g_filter.EntityType = g_filter.CollidesWith = ~0u;
        for (int i = 0; i < kArrows; ++i) {
            const float x = -50 + 100 * Unit(&seed), y = 4 + 6 * Unit(&seed);
            starts[i] = {x, y, -50};
            targets[i] = {x + 10 * (Unit(&seed) - 0.5f), y, 50};
        }
        arrow.StuckTime = 5;
        arrow.ArrowGOName = "TPL_Bolt";
        arrow.TrailGOName = "";
        movement.Type = arrows::kProjectile;
        movement.LifeSpan = 1e6f;
        movement.Velocity = kSpeed;
        movement.MaxVelocity = 1000;
        movement.Gravity = kGravity;
        arrow.MovementList.Set(list, 1);

        arrows::ArrowWorld hooks;
        hooks.spawn = [](uint64_t, const arrows::ArrowFrame&) -> uint64_t { return 1; };
        hooks.place = [](uint64_t, const arrows::ArrowFrame* frame, float) {
            if (frame != nullptr) g_placed[g_cursor++ % kArrows] = *frame;
        };
        hooks.sweep = [](F3 from, F3 to, float, uint64_t, bool, arrows::ArrowCandidate*, int32_t) -> int32_t {
            g_hits += Cast(from, to);
            return 0;
        };
        arrows::ArrowWorld_Install(&hooks);
    }
    arrows::ArrowEmitDesc Desc(int i) const {
        arrows::ArrowEmitDesc d;
        d.startOffset = starts[i];
        d.hasTargetPoint = true;
        d.targetPoint = targets[i];
        d.arrow = &arrow;
        return d;
    }
};

World& TheWorld() {
    static World world;
    return world;
}

// The arrows in one block, rebuilt in place for each volley.
struct Volley {
    alignas(arrows::Impl) unsigned char memory[kArrows][sizeof(arrows::Impl)];
    bool built = false;
    arrows::Impl* At(int i) { return std::launder(reinterpret_cast<arrows::Impl*>(memory[i])); }
    void Build(const World& w) {
        if (built)
            for (int i = 0; i < kArrows; ++i) At(i)->~Impl();
        for (int i = 0; i < kArrows; ++i) new (memory[i]) arrows::Impl(w.Desc(i));
        built = true;
    }
    ~Volley() {
        if (built)
            for (int i = 0; i < kArrows; ++i) At(i)->~Impl();
    }
};

void ArrowFlight_Ours(benchmark::State& state) {
    World& w = TheWorld();
    static Volley volley;
    volley.Build(w);
    int step = 0;
    const uint64_t heapBefore = g_benchHeapAllocations.load();
    for (auto _ : state) {
        FrameRegion_Swap();
        if (++step == kVolleySteps) {
            step = 0;
            volley.Build(w);
        }
        for (int i = 0; i < kArrows; ++i) volley.At(i)->Update(nullptr, kDt);
    }
    benchmark::DoNotOptimize(g_hits);
    benchmark::DoNotOptimize(g_placed);
    state.counters["heap_allocs_per_step"] =
        double(g_benchHeapAllocations.load() - heapBefore) / double(state.iterations());
    state.counters["arrows"] = kArrows;
}

// The floor: the work a projectile arrow must do each step, without the arrow object.
struct Plain {
    F3 p[kArrows], v[kArrows], prev[kArrows];
    float age[kArrows];
    bool launched[kArrows];
    void Reset(const World& w) {
        for (int i = 0; i < kArrows; ++i) {
            p[i] = w.starts[i];
            v[i] = {};
            age[i] = 0;
            launched[i] = false;
        }
    }
};

F3 Unit3(F3 a) {
    const float l2 = arrows::Dot(a, a);
    return l2 < 1e-30f ? a : a * (1.0f / std::sqrt(l2));
}

void ArrowFlight_FloorScalarLoop(benchmark::State& state) {
    World& w = TheWorld();
    static Plain s;
    s.Reset(w);
    int step = 0;
    const uint64_t heapBefore = g_benchHeapAllocations.load();
    for (auto _ : state) {
        FrameRegion_Swap();
        if (++step == kVolleySteps) {
            step = 0;
            s.Reset(w);
        }
        for (int i = 0; i < kArrows; ++i) {
            s.age[i] += kDt;
            s.prev[i] = s.p[i];
            F3 v = s.v[i];
            float move = kDt;
            if (!s.launched[i]) {
                // The launch: aimed straight at the target, the first step does not move.
                s.launched[i] = true;
                v = Unit3(w.targets[i] - w.starts[i]) * kSpeed;
                move = 0;
            } else {
                v.y -= kGravity * kDt;
                v = v + Unit3(v) * (w.movement.Acceleration * kDt);
                const float speed = std::sqrt(arrows::Dot(v, v));
                if (speed > w.movement.MaxVelocity)
                    v = v * (w.movement.MaxVelocity / speed);
                else if (speed < w.movement.MinVelocity && speed > 0)
                    v = v * (w.movement.MinVelocity / speed);
            }
            s.v[i] = v;
            arrows::ArrowFrame frame;
            const F3 z = Unit3(v * -1.0f);
            const F3 x = Unit3(arrows::Cross({0, 1, 0}, z));
            frame.x = x;
            frame.y = arrows::Cross(z, x);
            frame.z = z;
            frame.p = s.p[i] + v * move;
            s.p[i] = frame.p;
            // Ours hands the arrows no hit, so its reverse cast runs in every early step: so here.
            g_hits += Cast(s.prev[i], s.p[i]);
            if (s.age[i] < 0.1f) g_hits += Cast(s.p[i], s.prev[i]);
            g_placed[g_cursor++ % kArrows] = frame;
        }
    }
    benchmark::DoNotOptimize(g_hits);
    benchmark::DoNotOptimize(g_placed);
    state.counters["heap_allocs_per_step"] =
        double(g_benchHeapAllocations.load() - heapBefore) / double(state.iterations());
    state.counters["arrows"] = kArrows;
}

BENCHMARK(ArrowFlight_Ours)->Name("ArrowFlight500/ours:ImplUpdate")->Unit(benchmark::kMicrosecond);
BENCHMARK(ArrowFlight_FloorScalarLoop)
    ->Name("ArrowFlight500/floor:ScalarLoop")
    ->Unit(benchmark::kMicrosecond);

} // namespace
