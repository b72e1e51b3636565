// The solver's parallel stages against Bullet, on one resting scene of 5,000 contact pairs: a
// 50 × 50 grid of two-box stacks on a fixed floor (2,500 box-floor and 2,500 box-box pairs, four
// points each), settled by a few serial steps of the library's pipeline first.
// SolverStep5000: ours knmRunSolverStep with the parallel flag on 4 workers of the engine's
// scheduler (pair graphs, set-up, warm start, every tier at 10 velocity iterations, integration,
// 2 position passes); Bullet btSequentialImpulseConstraintSolver::solveGroup at 10 iterations over
// btPersistentManifolds holding the same points, on one thread (Debian's Bullet has no task
// scheduler, so its multi-threaded solver would run serially too). Both scenes stay at rest, so
// every iteration solves the same contacts.
// PairGraph5000: ours knmBuildPairGraph over the 5,000 constraints at 4 workers (no level sort);
// Bullet btBatchedConstraints::setup batching the same body pairs, batch sizes 8 to 128 as ours.
#include "core/memory/frame_allocator.h"
#include "core/threads/kdx_sequence.h"
#include "core/threads/scheduler.h"
#include "core/threads/thread.h"
#include "external/kinemotion2.0/src/low_level/solver/knm_pair_graph.h"
#include "external/kinemotion2.0/src/low_level/task/knm_task_manager_kdxjob.h"
#include "external/kinemotion2.0/tests/knm_scene_fixtures.h"

#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/NarrowPhaseCollision/btPersistentManifold.h>
#include <BulletDynamics/ConstraintSolver/btBatchedConstraints.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>
#include <LinearMath/btThreads.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kWorkers = 4;
constexpr uint32_t kGrid = 50;
constexpr uint32_t kBoxes = 2 * kGrid * kGrid;
constexpr uint32_t kPairs = 2 * kGrid * kGrid;
constexpr int kIterations = 10;
constexpr float kStep = 1.0f / 60;
constexpr float kHalf = 0.5f;

/// The engine's scheduler at four workers and a frame range for the sequence's stages.
struct Engine {
    BumpRange frame;
    tb::Scheduler::KDXSequenceFactory factory;
    Engine() {
        Scheduler_SetThreadSlot(0);
        if (!Scheduler_Start(kWorkers, std::aligned_alloc(16384, Scheduler_MemorySize(kWorkers)))) {
            std::fprintf(stderr, "the scheduler could not start\n");
            std::abort();
        }
        const uint64_t bytes = 64u << 20;
        BumpRange_Init(&frame, reinterpret_cast<uint64_t>(std::aligned_alloc(128, bytes)), bytes);
        PinWorkers();
    }

    // Under a processor set given to the run (taskset, fewer processors than the machine's) with
    // one for each of our threads, worker i keeps the (i + 2)-th of the set and our calling thread
    // the first while our row runs: the kernel otherwise stacks threads that wake one another on
    // one processor (two or three of ours sharing one for milliseconds while others idle). An
    // unpinned run is left to the kernel. Bullet's row runs on the calling thread with the whole
    // set, as before; our workers sleep through it.
    cpu_set_t given{};
    int cpus[kWorkers + 1] = {};
    bool pinned = false;

    void PinWorkers() {
        if (sched_getaffinity(0, sizeof(given), &given) != 0) return;
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        if (CPU_COUNT(&given) < int{kWorkers} + 1 || CPU_COUNT(&given) >= online) return;
        uint32_t found = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && found < kWorkers + 1; ++cpu)
            if (CPU_ISSET(cpu, &given)) cpus[found++] = cpu;
        if (cpus[kWorkers] >= 64) return; // beyond the engine's affinity masks
        tb::Scheduler::SchedulerState* state = Scheduler_Get();
        for (uint32_t i = 0; i < kWorkers; ++i)
            Thread_SetAffinity(state->pool.threads[i].thread, uint64_t{1} << cpus[i + 1]);
        pinned = true;
    }
};

Engine& GetEngine() {
    static Engine engine;
    return engine;
}

/// The calling thread on the first processor of the set while it lives (see Engine).
class PinCaller {
public:
    explicit PinCaller(const Engine& engine) : engine_(engine) {
        if (!engine.pinned) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(engine.cpus[0], &one);
        pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
    }
    ~PinCaller() {
        if (engine_.pinned) pthread_setaffinity_np(pthread_self(), sizeof(engine_.given), &engine_.given);
    }
    PinCaller(const PinCaller&) = delete;
    PinCaller& operator=(const PinCaller&) = delete;

private:
    const Engine& engine_;
};

/// The settled scene, built once; the pipeline context that solves it in parallel.
struct Stacks {
    knm_fixtures::Scene scene{kBoxes + 1, 2 * kPairs};
    std::vector<__int128> scratch = std::vector<__int128>((96u << 20) / 16);
    KnmPipelineContext context{};

    Stacks() {
        scene.AddBox({0, -0.5f, 0}, {60, 0.5f, 60}, 0.0f, kKnmMotionTypeFixed);
        const float pitch = 3 * kHalf, origin = -pitch * (kGrid - 1) * 0.5f;
        for (uint32_t i = 0; i < kGrid; ++i)
            for (uint32_t j = 0; j < kGrid; ++j)
                for (uint32_t level = 0; level < 2; ++level)
                    scene.AddBox({origin + pitch * i, kHalf + 2 * kHalf * level, origin + pitch * j},
                                 {kHalf, kHalf, kHalf}, 1.0f);
        KnmSolverStepParam& p = scene.Param();
        p.m_velocityIterations[0] = p.m_velocityIterations[1] = p.m_velocityIterations[2] = kIterations;
        p.m_positionIterations = 2;
        knm_fixtures::SerialContext serial(96u << 20);
        for (int step = 0; step < 5; ++step)
            if (scene.Step(&serial.context, kStep) != KNM_OK) std::fprintf(stderr, "a settling step failed\n");
        Engine& engine = GetEngine();
        const KnmPipelineContextParam param = {0, kWorkers, kKnmPipelineParallelSolver, 0, 0, &engine.factory};
        if (KnmPipelineContext::Initialize(&context, param, scratch.data(),
                                           static_cast<uint32_t>(scratch.size() * 16)) != KNM_OK)
            std::fprintf(stderr, "the pipeline context did not start\n");
    }
    KnmContactManifold& Manifold(uint32_t pair) { return scene.Store().m_pool.Get(scene.Pairs()[pair].m_index); }
};

Stacks& GetStacks() {
    static Stacks stacks;
    return stacks;
}

void SolverStepOurs(benchmark::State& state) {
    Stacks& s = GetStacks();
    Engine& engine = GetEngine();
    auto* tasks = static_cast<kdx::Kinemotion::KnmTaskManagerKdxJob*>(s.context.m_taskManager);
    auto* sequence = static_cast<tb::Scheduler::KDXSequence*>(tasks->m_sequence);
    const KnmSolverStepParam p = s.scene.SolverParam(kStep);
    const PinCaller pin(engine);
    const auto step = [&] {
        AtomicPair::Exchange(&engine.frame);
        if (!KDXSequence_Begin(sequence, &engine.frame)) state.SkipWithError("no sequence stage");
        if (knmRunSolverStep(&s.context, &p) != KNM_OK) state.SkipWithError("the parallel step refused");
        KDXSequence_Finish(sequence);
        benchmark::ClobberMemory();
    };
    step(); // untimed, as Bullet's first call (which sizes its pools) is
    for (auto _ : state) step();
    state.counters["iterations"] = p.m_velocityIterations[2];
    state.counters["pairs"] = s.scene.NumPairs();
    uint32_t points = 0;
    for (uint32_t k = 0; k < s.scene.NumPairs(); ++k) points += s.Manifold(k).m_numContactPoints;
    state.counters["points"] = points;
}

/// Bullet's bodies and manifolds holding the points of ours.
struct BulletStacks {
    btBoxShape floorShape{btVector3(60, 0.5f, 60)};
    btBoxShape boxShape{btVector3(kHalf, kHalf, kHalf)};
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<btCollisionObject*> objects;
    std::vector<std::unique_ptr<btPersistentManifold>> manifolds;
    std::vector<btPersistentManifold*> manifoldList;
    btContactSolverInfo info;

    explicit BulletStacks(Stacks& ours) {
        knm_fixtures::Scene& scene = ours.scene;
        for (uint32_t i = 0; i < scene.NumBodies(); ++i) {
            const bool floor = i == 0;
            const float mass = floor ? 0.0f : 1.0f;
            btVector3 inertia(0, 0, 0);
            if (!floor) boxShape.calculateLocalInertia(mass, inertia);
            btRigidBody::btRigidBodyConstructionInfo c(mass, nullptr, floor ? &floorShape : &boxShape, inertia);
            const KnmFloat3 at = scene.State(i).GetWorldPosition();
            c.m_startWorldTransform.setIdentity();
            c.m_startWorldTransform.setOrigin(btVector3(at.x, at.y, at.z));
            c.m_friction = 0.6f;
            bodies.emplace_back(new btRigidBody(c));
            bodies.back()->setActivationState(DISABLE_DEACTIVATION);
            if (!floor) bodies.back()->setGravity(btVector3(0, -9.8f, 0));
            objects.push_back(bodies.back().get());
        }
        for (uint32_t k = 0; k < scene.NumPairs(); ++k) {
            const KnmConstraintPair& pair = scene.Pairs()[k];
            const KnmContactManifold& m = ours.Manifold(k);
            btRigidBody* a = bodies[pair.m_rigidBodyIdA].get();
            btRigidBody* b = bodies[pair.m_rigidBodyIdB].get();
            manifolds.emplace_back(new btPersistentManifold(a, b, 0, 0.02f, 0.02f));
            for (uint32_t q = 0; q < m.m_numContactPoints; ++q) {
                const KnmManifoldPoint& point = m.m_points[q];
                const KnmFloat3 n = point.m_normalRow.m_direction;
                const KnmFloat3 la = point.m_localPointA, lb = point.m_localPointB;
                btManifoldPoint pt(btVector3(la.x, la.y, la.z), btVector3(lb.x, lb.y, lb.z), btVector3(n.x, n.y, n.z),
                                   point.m_distance);
                pt.m_positionWorldOnA = a->getWorldTransform() * pt.m_localPointA;
                pt.m_positionWorldOnB = b->getWorldTransform() * pt.m_localPointB;
                pt.m_combinedFriction = 0.6f;
                manifolds.back()->addManifoldPoint(pt);
            }
            manifoldList.push_back(manifolds.back().get());
        }
        info.m_numIterations = kIterations;
        info.m_timeStep = kStep;
        // Bullet stops iterating once a pass leaves the sum of its rows' squared impulse changes at
        // or below this threshold (0 by default), which this resting scene reaches in its first
        // pass: it would run one iteration where ours runs ten. The row compares equal iterations,
        // so a negative threshold holds Bullet to all of them (its row reports the passes it ran).
        info.m_leastSquaresResidualThreshold = -1.0f;
    }
};

void SolverStepBullet(benchmark::State& state) {
    Stacks& s = GetStacks();
    BulletStacks bullet(s);
    btSequentialImpulseConstraintSolver solver;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    const auto solve = [&] {
        solver.solveGroup(bullet.objects.data(), static_cast<int>(bullet.objects.size()),
                          bullet.manifoldList.data(), static_cast<int>(bullet.manifoldList.size()), nullptr,
                          0, bullet.info, nullptr, &dispatcher);
        benchmark::ClobberMemory();
    };
    // The solver and its pools are new in every run of the case: the first call allocates and
    // first touches them, which our context did once before any timing. Untimed on both sides.
    solve();
    for (auto _ : state) solve();
    state.counters["iterations"] = solver.m_analyticsData.m_numIterationsUsed;
    state.counters["pairs"] = static_cast<double>(bullet.manifoldList.size());
    int points = 0;
    for (const btPersistentManifold* m : bullet.manifoldList) points += m->getNumContacts();
    state.counters["points"] = points;
}

/// The 5,000 body pairs as our list and as Bullet's solver rows and bodies.
struct PairLists {
    std::vector<KnmPairListEntry> list;
    std::vector<uint8_t> movable;
    uint32_t numBodies = 0;
    btConstraintArray rows;
    btAlignedObjectArray<btSolverBody> bodies;
    BulletStacks owners; // the solver bodies' rigid bodies

    explicit PairLists(Stacks& s) : owners(s) {
        knm_fixtures::Scene& scene = s.scene;
        numBodies = scene.NumBodies();
        movable.assign(numBodies, 1);
        movable[0] = 0;
        btSolverBody proto; // no constructor: every member from zero
        std::memset(static_cast<void*>(&proto), 0, sizeof(proto));
        bodies.resize(static_cast<int>(numBodies), proto);
        for (uint32_t i = 0; i < numBodies; ++i) {
            btSolverBody& b = bodies[static_cast<int>(i)];
            const KnmFloat3 at = scene.State(i).GetWorldPosition();
            b.m_worldTransform.setIdentity();
            b.m_worldTransform.setOrigin(btVector3(at.x, at.y, at.z));
            b.internalSetInvMass(btVector3(i == 0 ? 0 : 1, i == 0 ? 0 : 1, i == 0 ? 0 : 1));
            b.m_originalBody = owners.bodies[i].get();
        }
        for (uint32_t k = 0; k < scene.NumPairs(); ++k) {
            const KnmConstraintPair& pair = scene.Pairs()[k];
            list.push_back({pair.m_rigidBodyIdA, pair.m_rigidBodyIdB, k});
            btSolverConstraint& row = rows.expandNonInitializing();
            row = btSolverConstraint();
            row.m_solverBodyIdA = pair.m_rigidBodyIdA;
            row.m_solverBodyIdB = pair.m_rigidBodyIdB;
        }
    }
};

PairLists& GetPairLists() {
    static PairLists lists(GetStacks());
    return lists;
}

void PairGraphOurs(benchmark::State& state) {
    PairLists& l = GetPairLists();
    const uint32_t n = static_cast<uint32_t>(l.list.size());
    std::vector<__int128> heapBytes((n * 16 + 4096) / 16 + 64);
    KnmHeapManager heap;
    heap.Initialize(heapBytes.data(), static_cast<uint32_t>(heapBytes.size() * 16));
    KnmPairGraph graph = {};
    if (!knmAllocPairGraph(&heap, &graph, n / 8 > 64 ? n / 8 : 64, n)) state.SkipWithError("no room for the graph");
    const uint32_t bytes = knmPairGraphBuildBytes(n, n, l.numBodies, kWorkers);
    std::vector<__int128> work(bytes / 16 + 1);
    uint32_t batches = 0, phases = 0;
    for (auto _ : state) {
        KnmPairGraphParam p = {};
        p.m_workBuffer = reinterpret_cast<uint8_t*>(work.data());
        p.m_workBufferBytes = bytes;
        p.m_graph = &graph;
        p.m_numPairs = n;
        p.m_list = l.list.data();
        p.m_listLength = n;
        p.m_movableFlags = l.movable.data();
        p.m_initialBatchLimit = knmPairGraphBatchLimit(n, kWorkers);
        p.m_numBodies = l.numBodies;
        p.m_numWorkers = kWorkers;
        if (knmBuildPairGraph(&p) != n) state.SkipWithError("the graph overflowed");
        batches = graph.m_numBatches;
        phases = graph.m_currentPhase + 1;
        benchmark::ClobberMemory();
    }
    state.counters["batches"] = batches;
    state.counters["phases"] = phases;
}

void PairGraphBullet(benchmark::State& state) {
    PairLists& l = GetPairLists();
    // The batching runs its loops through Bullet's task scheduler; the built-in sequential one.
    if (btGetTaskScheduler() == nullptr) btSetTaskScheduler(btGetSequentialTaskScheduler());
    btBatchedConstraints batched;
    btAlignedObjectArray<char> scratch;
    for (auto _ : state) {
        batched.setup(&l.rows, l.bodies, btBatchedConstraints::BATCHING_METHOD_SPATIAL_GRID_2D, 8, 128, &scratch);
        benchmark::ClobberMemory();
    }
    state.counters["batches"] = batched.m_batches.size();
    state.counters["phases"] = batched.m_phases.size();
}

} // namespace

BENCHMARK(SolverStepOurs)
    ->Name("SolverStep5000/ours:parallel_step_4_workers")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(SolverStepBullet)
    ->Name("SolverStep5000/peer:bullet_sequential_impulse")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(PairGraphOurs)->Name("PairGraph5000/ours:knmBuildPairGraph")->Unit(benchmark::kMicrosecond);
BENCHMARK(PairGraphBullet)->Name("PairGraph5000/peer:bullet_batched_constraints")->Unit(benchmark::kMicrosecond);
