// The physics world's whole step against Bullet's discrete dynamics world on one scene: 500
// unit boxes in a 10 x 5 x 10 grid above a static floor box, 600 steps of 1/60 s. Ours runs
// as the game configures world 0 (the scheduler at 1 worker, so 2 library threads, pipeline
// flags 0x70000, iterations 5, 8, 16, 2); Bullet runs serially (Debian's build has no task
// scheduler) with 16 solver iterations.
#include "core/memory/frame_allocator.h"
#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "core/threads/scheduler.h"
#include "core/threads/thread_init.h"
#include "engine/physics/physics_setup.h"
#include "engine/physics/physicsworld.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Both benchmarks build the same scene from the shared constants and BoxPosition while the clock
// is paused, then time the step loop. Each benchmark iteration makes a new world, so a run starts
// from the untouched grid, not from the settled pile of the last. Process-wide services are
// started once, by the first use of Engine, and stay up. The pair count or manifold count is read
// after the loop so that the simulated result is used.
constexpr int kSteps = 600;
constexpr float kStep = 1.0f / 60.0f;
// Counts along x, y and z; BoxPosition and kBoxes (10 * 5 * 10 = 500) both depend on this order.
constexpr int kGrid[3] = {10, 5, 10};
// Centre to centre, so unit boxes start 0.2 apart and no pair overlaps at step 0.
constexpr float kSpacing = 1.2f;

// The index runs along x first, then z, then up a layer every 100 boxes. For i = 123, x = 3, z = 2
// and y = 1, giving (-1.8, 2.2, -3.0). The 4.5 is half of 10 - 1 and centres the grid on the
// origin.
KnmFloat3 BoxPosition(int i) {
    const int x = i % kGrid[0], z = (i / kGrid[0]) % kGrid[2], y = i / (kGrid[0] * kGrid[2]);
    return {(static_cast<float>(x) - 4.5f) * kSpacing, 1.0f + static_cast<float>(y) * kSpacing,
            (static_cast<float>(z) - 4.5f) * kSpacing};
}
constexpr int kBoxes = kGrid[0] * kGrid[1] * kGrid[2];

// The order matters: the memory configuration is edited before Mem_Startup, and the scheduler and
// frame memory start after it. There is no destructor, so the scheduler's block lasts as long as
// the process.
struct Engine {
    Engine() {
        ThreadInit_Run();
        testsupport::ShrinkMemoryConfig();
        Mem_GetConfig()->root = 128;
        Mem_Startup();
        Scheduler_SetThreadSlot(0);
        if (!Scheduler_Start(1, std::aligned_alloc(16384, Scheduler_MemorySize(1))) ||
            !FrameRegion_Init(16u << 20)) {
            std::fprintf(stderr, "the scheduler or the frame memory could not start\n");
            std::abort();
        }
    }
};

// Takes half extents, as btBoxShape does: the floor's (50, 0.5, 50) is a 100 x 1 x 100 slab. Room
// for one shape is declared before AddShape, and Finish follows once the shape is in.
KnmCollidable BoxCollidable(float hx, float hy, float hz) {
    KnmShape shape = KnmShape::Defaults();
    shape.m_type = kKnmShapeBox;
    shape.m_vecData[0] = hx, shape.m_vecData[1] = hy, shape.m_vecData[2] = hz;
    KnmCollidable c{};
    c.m_maxShapes = 1;
    c.AddShape(shape);
    c.Finish();
    return c;
}

uint32_t AddBody(physics::PhysicsWorldHandle world, KnmFloat3 at, const KnmCollidable& c, uint8_t motion,
                 float mass) {
    KnmRigidState s{};
    s.m_motionType = motion;
    s.m_flags = kKnmStateFlagMaySleep | kKnmStateFlagRestAllowed;
    s.m_categoryBits = s.m_collidesWithBits = 1;
    s.m_orientation = KnmQuat_Identity();
    s.m_position.m_local = at;
    s.m_maxLinearVelocity = 100.0f;
    s.m_maxAngularVelocity = 50.0f;
    KnmRigidBody b{};
    b.m_mass = mass;
    b.m_friction = 0.5f;
    // Solid box inertia with both sides equal to 1, so a 1 kg box gets 1/6. The sides are fixed
    // here and not taken from the collidable; the floor's zero mass makes its inertia zero.
    const float inertia = mass * (1.0f + 1.0f) / 12.0f;
    b.m_inertia = KnmMatrix3_Identity();
    for (__m128& column : b.m_inertia.col) column = _mm_mul_ps(column, _mm_set1_ps(inertia));
    return physics::PhysicsWorld::AddBody(world, s, b, c);
}

void FallingBoxes_Ours(benchmark::State& state) {
    static Engine engine;
    // The calling thread steps alongside the workers, hence one more than the worker count.
    const uint32_t threads = static_cast<uint32_t>(Scheduler_GetWorkerCount()) + 1;
    for (auto _ : state) {
        state.PauseTiming();
        // Room for the 500 boxes plus the floor.
        physics::PhysicsWorldParams params =
            physics::WorldParams(0, {kBoxes + 1, kBoxes + 1, 0, 8192, 0, 0}, threads);
        const uint64_t bytes = physics::getRigidBodyWorldBytes(params);
        // aligned_alloc wants a size that is a multiple of the alignment, so 1001 bytes would
        // become 1008. The world is still told the unrounded size.
        void* buffer = std::aligned_alloc(16, (bytes + 15) & ~uint64_t{15});
        params.poolBuffer = buffer;
        params.poolBytes = static_cast<uint32_t>(bytes);
        physics::PhysicsWorld* cell = nullptr;
        physics::PhysicsWorld::Create(&cell, params);
        physics::PhysicsWorld::Reset(&cell);
        // Centre at -0.5 with half height 0.5 puts the floor's top at y = 0, half a unit below the
        // lowest boxes.
        AddBody(&cell, {0, -0.5f, 0}, BoxCollidable(50, 0.5f, 50), kKnmMotionTypeFixed, 0.0f);
        const KnmCollidable box = BoxCollidable(0.5f, 0.5f, 0.5f);
        for (int i = 0; i < kBoxes; ++i) AddBody(&cell, BoxPosition(i), box, kKnmMotionTypeActive, 1.0f);
        state.ResumeTiming();
        for (int step = 0; step < kSteps; ++step) {
            FrameRegion_Swap();
            physics::PhysicsWorld::Step(&cell, kStep, 1);
        }
        state.PauseTiming();
        benchmark::DoNotOptimize(cell->NumPairs());
        // The world lives in the buffer, so it is destroyed before the buffer is freed.
        physics::PhysicsWorld::Destroy(&cell);
        std::free(buffer);
        state.ResumeTiming();
    }
}

void FallingBoxes_Bullet(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        btDefaultCollisionConfiguration configuration;
        btCollisionDispatcher dispatcher(&configuration);
        btDbvtBroadphase broadphase;
        btSequentialImpulseConstraintSolver solver;
        btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
        world.setGravity(btVector3(0, -9.8f, 0));
        world.getSolverInfo().m_numIterations = 16;
        btBoxShape floorShape(btVector3(50, 0.5f, 50));
        btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
        std::vector<std::unique_ptr<btDefaultMotionState>> motions;
        std::vector<std::unique_ptr<btRigidBody>> bodies;
        auto add = [&](btCollisionShape* shape, const KnmFloat3& at, float mass) {
            btVector3 inertia(0, 0, 0);
            // Bullet treats zero mass as static, and the inertia then stays zero.
            if (mass > 0) shape->calculateLocalInertia(mass, inertia);
            // The body keeps a raw pointer to its motion state. Holding each one by unique_ptr
            // keeps its address fixed when the vector grows.
            motions.push_back(std::make_unique<btDefaultMotionState>(
                btTransform(btQuaternion::getIdentity(), btVector3(at.x, at.y, at.z))));
            btRigidBody::btRigidBodyConstructionInfo info(mass, motions.back().get(), shape, inertia);
            info.m_friction = 0.5f;
            bodies.push_back(std::make_unique<btRigidBody>(info));
            world.addRigidBody(bodies.back().get());
        };
        add(&floorShape, {0, -0.5f, 0}, 0.0f);
        for (int i = 0; i < kBoxes; ++i) add(&boxShape, BoxPosition(i), 1.0f);
        state.ResumeTiming();
        // With zero substeps allowed, Bullet advances by exactly the time passed, one step per
        // call, instead of accumulating time and interpolating.
        for (int step = 0; step < kSteps; ++step) world.stepSimulation(kStep, 0, kStep);
        state.PauseTiming();
        benchmark::DoNotOptimize(world.getDispatcher()->getNumManifolds());
        // The world holds raw body pointers, so they are taken out before the bodies are deleted.
        for (auto& body : bodies) world.removeRigidBody(body.get());
        bodies.clear();
        state.ResumeTiming();
    }
}

} // namespace

// One iteration is the whole 600-step run, so divide the reported milliseconds by 600 for a mean
// step.
BENCHMARK(FallingBoxes_Ours)
    ->Name("FallingBoxes500x600/ours:PhysicsWorld_Step_1worker")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(FallingBoxes_Bullet)
    ->Name("FallingBoxes500x600/peer:bullet_btDiscreteDynamicsWorld")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
