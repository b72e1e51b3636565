// The physics world's whole step against Bullet's discrete dynamics world on one scene: 500
// unit boxes in a 10 x 5 x 10 grid above a static floor box, 600 steps of 1/60 s, one substep
// each. Both sides do the same work: gravity into the awake moving bodies' velocities before
// each step (ours as the bodies' clients do it), 16 velocity iterations for every contact (ours:
// every tier at 16, plus its 2 position passes; Bullet: 16 iterations with its split-impulse
// pass on, as by default), two friction rows per contact point (Bullet's
// SOLVER_USE_2_FRICTION_DIRECTIONS), no sleeping (ours: no body may sleep, the sleep update still
// runs; Bullet: DISABLE_DEACTIVATION), the same masses, inertias, friction and damping-free
// states. Ours runs serially (no library threads) and at 1 worker (the scheduler's worker and
// the stepping thread, pair search and detection in tasks); its solver is the serial one: the
// parallel solver flag is cleared, since that form solves nothing yet. Bullet runs serially
// (Debian's build has no task scheduler). "end_top" is the highest box at the end and
// "end_speed" the fastest: both sides settle the same stacks.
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

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kSteps = 600;
constexpr float kStep = 1.0f / 60.0f;
constexpr int kGrid[3] = {10, 5, 10};
constexpr float kSpacing = 1.2f;
constexpr uint32_t kIterations = 16;

KnmFloat3 BoxPosition(int i) {
    const int x = i % kGrid[0], z = (i / kGrid[0]) % kGrid[2], y = i / (kGrid[0] * kGrid[2]);
    return {(static_cast<float>(x) - 4.5f) * kSpacing, 1.0f + static_cast<float>(y) * kSpacing,
            (static_cast<float>(z) - 4.5f) * kSpacing};
}
constexpr uint32_t kBoxes = kGrid[0] * kGrid[1] * kGrid[2];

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
    KnmRigidState s;
    // Damping factors of 1 keep the velocities, as Bullet's undamped bodies do.
    s.Reset();
    s.m_angularDamping = 1.0f;
    s.m_motionType = motion;
    s.m_flags = kKnmStateFlagRestAllowed; // never asleep, as Bullet's
    s.m_categoryBits = s.m_collidesWithBits = 1;
    s.m_orientation = KnmQuat_Identity();
    s.m_position.m_local = at;
    s.m_maxLinearVelocity = 100.0f;
    s.m_maxAngularVelocity = 50.0f;
    KnmRigidBody b{};
    b.m_mass = mass;
    b.m_friction = 0.5f;
    const float inertia = mass * (1.0f + 1.0f) / 12.0f;
    b.m_inertia = KnmMatrix3_Identity();
    for (__m128& column : b.m_inertia.col) column = _mm_mul_ps(column, _mm_set1_ps(inertia));
    return physics::PhysicsWorld::AddBody(world, s, b, c);
}

struct EndState {
    float top = 0.0f, speed = 0.0f;
    void Add(float y, float v) {
        top = std::max(top, y);
        speed = std::max(speed, v);
    }
    void Report(benchmark::State& state) const {
        state.counters["end_top"] = top;
        state.counters["end_speed"] = speed;
    }
};

// threads 0: no task manager and the step's jobs in place; else the scheduler's workers and the
// stepping thread.
void FallingBoxes_Ours(benchmark::State& state, uint32_t threads) {
    static Engine engine;
    EndState end;
    for (auto _ : state) {
        state.PauseTiming();
        physics::PhysicsWorldParams params =
            physics::WorldParams(0, {kBoxes + 1, kBoxes + 1, 0, 8192, 0, 0}, threads);
        params.pipelineFlags &= ~uint32_t{kKnmPipelineParallelSolver};
        for (int tier = 0; tier < 3; ++tier) params.solverIterations[tier] = kIterations;
        const uint64_t bytes = physics::getRigidBodyWorldBytes(params);
        void* buffer = std::aligned_alloc(16, (bytes + 15) & ~uint64_t{15});
        params.poolBuffer = buffer;
        params.poolBytes = static_cast<uint32_t>(bytes);
        physics::PhysicsWorld* cell = nullptr;
        physics::PhysicsWorld::Create(&cell, params);
        physics::PhysicsWorld::Reset(&cell);
        AddBody(&cell, {0, -0.5f, 0}, BoxCollidable(50, 0.5f, 50), kKnmMotionTypeFixed, 0.0f);
        const KnmCollidable box = BoxCollidable(0.5f, 0.5f, 0.5f);
        for (uint32_t i = 0; i < kBoxes; ++i)
            AddBody(&cell, BoxPosition(static_cast<int>(i)), box, kKnmMotionTypeActive, 1.0f);
        cell->SetJobsEnabled(threads != 0); // serial: the step's own jobs in place too
        state.ResumeTiming();
        const float* g = cell->Gravity();
        const KnmFloat3 gravityStep = KnmFloat3{g[0], g[1], g[2]} * kStep;
        for (int step = 0; step < kSteps; ++step) {
            FrameRegion_Swap();
            for (uint32_t i = 1; i <= kBoxes; ++i) {
                KnmRigidState& s = cell->RigidState(i);
                if (!s.IsSleeping()) s.m_linearVelocity = s.m_linearVelocity + gravityStep;
            }
            physics::PhysicsWorld::Step(&cell, kStep, 1);
        }
        state.PauseTiming();
        end = {};
        for (uint32_t i = 1; i <= kBoxes; ++i)
            end.Add(cell->RigidState(i).m_position.m_local.y,
                    KnmFloat3_Length(cell->RigidState(i).m_linearVelocity));
        benchmark::DoNotOptimize(cell->NumPairs());
        physics::PhysicsWorld::Destroy(&cell);
        std::free(buffer);
        state.ResumeTiming();
    }
    end.Report(state);
}

void FallingBoxes_Bullet(benchmark::State& state) {
    EndState end;
    for (auto _ : state) {
        state.PauseTiming();
        btDefaultCollisionConfiguration configuration;
        btCollisionDispatcher dispatcher(&configuration);
        btDbvtBroadphase broadphase;
        btSequentialImpulseConstraintSolver solver;
        btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
        world.setGravity(btVector3(0, -9.8f, 0));
        world.getSolverInfo().m_numIterations = kIterations;
        world.getSolverInfo().m_solverMode |= SOLVER_USE_2_FRICTION_DIRECTIONS;
        btBoxShape floorShape(btVector3(50, 0.5f, 50));
        btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
        std::vector<std::unique_ptr<btDefaultMotionState>> motions;
        std::vector<std::unique_ptr<btRigidBody>> bodies;
        auto add = [&](btCollisionShape* shape, const KnmFloat3& at, float mass) {
            btVector3 inertia(0, 0, 0);
            if (mass > 0) shape->calculateLocalInertia(mass, inertia);
            motions.push_back(std::make_unique<btDefaultMotionState>(
                btTransform(btQuaternion::getIdentity(), btVector3(at.x, at.y, at.z))));
            btRigidBody::btRigidBodyConstructionInfo info(mass, motions.back().get(), shape, inertia);
            info.m_friction = 0.5f;
            bodies.push_back(std::make_unique<btRigidBody>(info));
            bodies.back()->setActivationState(DISABLE_DEACTIVATION);
            world.addRigidBody(bodies.back().get());
        };
        add(&floorShape, {0, -0.5f, 0}, 0.0f);
        for (uint32_t i = 0; i < kBoxes; ++i) add(&boxShape, BoxPosition(static_cast<int>(i)), 1.0f);
        state.ResumeTiming();
        for (int step = 0; step < kSteps; ++step) world.stepSimulation(kStep, 0, kStep);
        state.PauseTiming();
        end = {};
        for (size_t i = 1; i < bodies.size(); ++i)
            end.Add(bodies[i]->getWorldTransform().getOrigin().y(), bodies[i]->getLinearVelocity().length());
        benchmark::DoNotOptimize(world.getDispatcher()->getNumManifolds());
        for (auto& body : bodies) world.removeRigidBody(body.get());
        bodies.clear();
        state.ResumeTiming();
    }
    end.Report(state);
}

} // namespace

BENCHMARK_CAPTURE(FallingBoxes_Ours, serial, 0u)
    ->Name("FallingBoxes500x600/ours:PhysicsWorld_Step_serial")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(FallingBoxes_Ours, one_worker, 2u)
    ->Name("FallingBoxes500x600/ours:PhysicsWorld_Step_1worker")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(FallingBoxes_Bullet)
    ->Name("FallingBoxes500x600/peer:bullet_btDiscreteDynamicsWorld")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
