// A few steps of the collision pipeline's front (pair search, refinement with the contact store,
// islands, sleep), of collision detection and of whole steps through the serial solver at
// several worker counts of the engine's scheduler, with random delays in every task: sorted
// pairs, manifolds, islands, sleep states and the solved rigid states must come out
// bit-identical.
#include "external/kinemotion2.0/src/low_level/broadphase/knm_pair_refinement.h"
#include "external/kinemotion2.0/src/low_level/broadphase/knm_pair_search.h"
#include "external/kinemotion2.0/src/low_level/collision/knm_collision_detection.h"
#include "external/kinemotion2.0/src/low_level/collision/knm_simulation_island.h"
#include "external/kinemotion2.0/src/low_level/rigidbody/knm_large_compound.h"
#include "external/kinemotion2.0/tests/knm_mesh_fixtures.h"
#include "external/kinemotion2.0/tests/knm_scene_fixtures.h"

#include "core/threads/kdx_sequence.h"
#include "core/threads/tests/job_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <vector>

namespace {

// Wraps a sequence so that every task starts after a random spin of its own.
class JitterSequence : public kdx::Job::SequenceInterface {
public:
    explicit JitterSequence(kdx::Job::SequenceInterface* inner) : inner_(inner) {}
    int32_t Submit(kdx::Job::TaskRoutine routine, void* argument, uint32_t count, const char* name) override {
        tasks_.push_back(std::make_unique<Task>(Task{routine, argument}));
        return inner_->Submit(&Run, tasks_.back().get(), count, name);
    }
    int32_t Barrier() override { return inner_->Barrier(); }
    int32_t Wait() override {
        const int32_t result = inner_->Wait();
        tasks_.clear();
        return result;
    }

private:
    struct Task {
        kdx::Job::TaskRoutine routine;
        void* argument;
    };
    static void Run(void* task, uint32_t index) {
        static std::atomic<uint32_t> seeds{1};
        thread_local std::minstd_rand rng(seeds.fetch_add(1));
        for (uint32_t spin = rng() % 3000; spin > 0; --spin) CpuPause();
        const Task& t = *static_cast<const Task*>(task);
        t.routine(t.argument, index);
    }
    kdx::Job::SequenceInterface* inner_;
    std::vector<std::unique_ptr<Task>> tasks_;
};

class JitterFactory : public kdx::Job::SequenceFactoryInterface {
public:
    int32_t CreateSequence(kdx::Job::SequenceInterface** sequence, uint32_t size, uint32_t a, uint32_t b,
                           uint32_t c, const char* name) override {
        kdx::Job::SequenceInterface* made = nullptr;
        const int32_t result = engine.CreateSequence(&made, size, a, b, c, name);
        if (result != 0) return result;
        inner = static_cast<tb::Scheduler::KDXSequence*>(made);
        wrapper = std::make_unique<JitterSequence>(made);
        *sequence = wrapper.get();
        return 0;
    }
    int32_t DestroySequence(kdx::Job::SequenceInterface*) override {
        wrapper.reset();
        return engine.DestroySequence(inner);
    }
    tb::Scheduler::KDXSequenceFactory engine;
    tb::Scheduler::KDXSequence* inner = nullptr;
    std::unique_ptr<JitterSequence> wrapper;
};

struct Hash {
    uint64_t h = 1469598103934665603ull;
    void Add(const void* data, size_t bytes) {
        for (size_t i = 0; i < bytes; ++i) h = (h ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
    }
    template <class T> void Add(const T& value) { Add(&value, sizeof(T)); }
};

/// The engine's scheduler at `workers` (none for 0) with jittered sequences, and a pipeline
/// context over them. Begin and Finish bracket one step's jobs.
struct JitterPipeline {
    JitterPipeline(uint32_t workers, uint32_t flags, size_t scratchWords)
        : workers(workers),
          scheduler(workers > 0 ? std::make_unique<jobtest::ScopedScheduler>(static_cast<int>(workers))
                                : nullptr),
          scratch(scratchWords) {
        const KnmPipelineContextParam param = {0, workers, flags, 0, 0, &factory};
        EXPECT_EQ(KnmPipelineContext::Initialize(&context, param, scratch.data(),
                                                 static_cast<uint32_t>(scratch.size() * 16)),
                  KNM_OK);
    }
    ~JitterPipeline() { KnmPipelineContext::Finalize(&context, 0, 0, 0); }
    void Begin() {
        if (workers == 0) return;
        memory.Reset();
        EXPECT_TRUE(KDXSequence_Begin(factory.inner, memory.range()));
    }
    void Finish() {
        if (workers > 0) KDXSequence_Finish(factory.inner);
    }

    uint32_t workers;
    std::unique_ptr<jobtest::ScopedScheduler> scheduler;
    jobtest::FrameMemory memory{8 << 20};
    JitterFactory factory;
    std::vector<__int128> scratch;
    KnmPipelineContext context;
};

constexpr uint32_t kMoving = 500; // ids 0-499 in a tree; 500-699 fixed, in an array
constexpr uint32_t kBodies = 700;
constexpr uint32_t kCapacity = 8192;

KnmCellPoint At(const KnmFloat3& p) {
    KnmCellPoint c{};
    c.m_local = p;
    return c;
}

// Runs the steps and hashes what each leaves. workers 0: the serial pipeline.
uint64_t RunPipeline(uint32_t workers) {
    JitterPipeline pipeline(workers, kKnmPipelineTaskMode, 1 << 18);
    KnmPipelineContext& context = pipeline.context;

    std::vector<KnmRigidState> states(kBodies);
    std::vector<KnmRigidBody> bodies(kBodies);
    std::vector<float> half(kBodies);
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> pos(0.0f, 40.0f);
    for (uint32_t i = 0; i < kBodies; ++i) {
        KnmRigidState& s = states[i];
        s.m_motionType =
            i < kMoving ? (i % 7 == 0 ? kKnmMotionTypeKeyframe : kKnmMotionTypeActive) : kKnmMotionTypeFixed;
        s.m_flags = kKnmStateFlagMaySleep;
        s.m_orientation = KnmQuat_Identity();
        s.m_position.m_local = {pos(rng), pos(rng) * 0.2f, pos(rng)};
        half[i] = 0.4f + static_cast<float>(rng() % 4) * 0.3f;
    }
    auto container = [](uint32_t kind, uint32_t n, std::vector<__int128>& buffer, KnmBroadphaseContainer& c) {
        const uint32_t bytes = std::max(KnmDynamicTree_QueryBytes(n), knmProxyArrayWorkBytes(n) + 16);
        buffer.resize(bytes / 16 + 1);
        EXPECT_EQ(kind == kKnmBroadphaseTree ? KnmDynamicTree_Init(&c, n, buffer.data(), bytes)
                                             : KnmProxyArray_Init(&c, n, buffer.data(), bytes),
                  KNM_OK);
    };
    std::vector<__int128> treeBuffer, arrayBuffer;
    KnmBroadphaseContainer tree{}, array{};
    container(kKnmBroadphaseTree, kMoving, treeBuffer, tree);
    container(kKnmBroadphaseArray, kBodies - kMoving, arrayBuffer, array);
    auto insert = [&](uint32_t i) {
        const KnmFloat3 h = {half[i], half[i], half[i]};
        const KnmCellPoint center = At(states[i].m_position.m_local);
        if (i < kMoving)
            tree.m_tree.Insert(tree.m_tree.m_root, i, 1, 1, states[i].m_motionType, 0, 0xFFFF, 0xFFFF, center,
                               h);
        else
            array.m_array.Insert(i, 1, 1, kKnmMotionTypeFixed, 0, 0xFFFF, 0xFFFF, center, h);
    };
    for (uint32_t i = 0; i < kBodies; ++i) insert(i);

    std::vector<__int128> storeBuffer(kCapacity * 48 + 1024);
    KnmContactStore store;
    EXPECT_EQ(knmInitContactStore(&store, kCapacity, storeBuffer.data(),
                                  static_cast<uint32_t>(storeBuffer.size() * 16)),
              KNM_OK);
    std::vector<__int128> islandBuffer(KnmSimulationIslands_QueryBytes(kBodies) / 16 + 1);
    KnmSimulationIsland islands;
    EXPECT_EQ(KnmSimulationIslands_Init(&islands, kBodies, islandBuffer.data(),
                                        static_cast<uint32_t>(islandBuffer.size() * 16)),
              KNM_OK);
    std::vector<__int128> listStorage(kCapacity), foundStorage(kCapacity), searchStorage(kCapacity);
    auto* list = reinterpret_cast<KnmConstraintPair*>(listStorage.data());
    auto* found = reinterpret_cast<KnmConstraintPair*>(foundStorage.data());
    auto* search = reinterpret_cast<KnmConstraintPair*>(searchStorage.data());
    uint32_t listCount = 0;

    Hash hash;
    for (int step = 0; step < 12; ++step) {
        pipeline.Begin();
        tree.BeginUpdate();
        array.BeginUpdate();
        std::mt19937 moves(static_cast<uint32_t>(step));
        for (uint32_t i = 0; i < kMoving; ++i) {
            KnmRigidState& s = states[i];
            s.m_flags = static_cast<uint8_t>(s.m_flags & ~kKnmStateFlagProxyChanged);
            s.m_linearVelocity = {0, 0, 0};
            if (moves() % 6 != 0 || s.IsSleeping()) continue;
            const KnmFloat3 d = {static_cast<float>(moves() % 9) * 0.1f - 0.4f, 0,
                                 static_cast<float>(moves() % 9) * 0.1f - 0.4f};
            s.m_position.m_local = s.m_position.m_local + d;
            s.m_linearVelocity = d * 30.0f;
            s.m_flags |= kKnmStateFlagProxyChanged;
            tree.RemoveProxy(i);
            insert(i);
        }

        // Pair search: moving against fixed, moving among themselves.
        uint32_t numFound = 0;
        for (KnmBroadphaseContainer* other : {&array, &tree}) {
            KnmFindPairsParam find{&tree, other, kCapacity, 0, nullptr, 0};
            KnmFindPairsResult result{search, -1};
            EXPECT_EQ(KnmBroadphase_FindPairs(&context, &find, &result), KNM_OK);
            for (int32_t k = 0; k < result.m_numPairs; ++k) found[numFound++] = search[k];
        }
        EXPECT_LT(numFound, kCapacity / 2);

        KnmRefinePairsParam refine = {};
        refine.m_capacity = kCapacity;
        refine.m_states = states.data();
        refine.m_oldPairs = list;
        refine.m_numOldPairs = listCount;
        refine.m_newPairs = found;
        refine.m_numNewPairs = static_cast<int32_t>(numFound);
        refine.m_sort = 1;
        refine.m_unique = 1;
        refine.m_contacts = &store;
        uint32_t count = 0;
        EXPECT_EQ(KnmBroadphase_RefinePairs(&context, &refine, &count), KNM_OK);
        listCount = count;
        for (uint32_t k = 0; k < count; ++k) list[k] = found[k];

        // Detection stand-in: a point per pair from the bodies' positions, added each step.
        for (uint32_t k = 0; k < listCount; ++k) {
            const KnmConstraintPair& p = list[k];
            const KnmFloat3 a = states[p.m_rigidBodyIdA].m_position.m_local;
            const KnmFloat3 b = states[p.m_rigidBodyIdB].m_position.m_local;
            const KnmFloat3 mid = (b - a) * 0.5f;
            store.m_pool.Get(p.m_index).AddContactPoint(-0.01f * static_cast<float>(k % 5), {0, 1, 0}, mid,
                                                        KnmFloat3{0, 0, 0} - mid, {}, {});
        }

        islands.Reset();
        EXPECT_EQ(islands.AddPairs(list, listCount), KNM_OK);
        const KnmSleepParam sleep = {&islands, states.data(), bodies.data(), kBodies, 3, 0.5f};
        EXPECT_EQ(KnmUpdateSleep(&sleep), KNM_OK);
        pipeline.Finish();

        hash.Add(listCount);
        for (uint32_t k = 0; k < listCount; ++k) {
            hash.Add(list[k]);
            const KnmContactManifold& m = store.m_pool.Get(list[k].m_index);
            hash.Add(m.m_duration);
            hash.Add(m.m_numContactPoints);
            for (uint32_t c = 0; c < m.m_numContactPoints; ++c) {
                hash.Add(m.m_points[c].m_duration);
                hash.Add(m.m_points[c].m_distance);
                hash.Add(m.m_points[c].m_localPointA);
                hash.Add(m.m_points[c].m_normalRow.m_direction);
            }
        }
        hash.Add(islands.m_numIslands);
        for (uint32_t n = 0; n < islands.m_numNodes; ++n) hash.Add(islands.m_nodes[n].m_islandIndex);
        for (const KnmRigidState& s : states) {
            hash.Add(s.m_flags);
            hash.Add(s.m_sleepCount);
        }
    }
    // The fixture must exercise what it hashes: many pairs and islands, some bodies asleep.
    uint32_t asleep = 0;
    for (const KnmRigidState& s : states) asleep += s.IsSleeping() ? 1 : 0;
    EXPECT_GT(listCount, 400u);
    EXPECT_GT(islands.m_numIslands, 100u);
    EXPECT_GT(asleep, 10u);
    return hash.h;
}

TEST(KnmDeterminismTest, PairsManifoldsIslandsAndSleepAgreeAtEveryWorkerCount) {
    const uint64_t serial = RunPipeline(0);
    EXPECT_EQ(RunPipeline(0), serial) << "the serial pipeline against itself";
    const uint64_t one = RunPipeline(1);
    for (uint32_t workers : {2u, 4u, 8u}) EXPECT_EQ(RunPipeline(workers), one) << workers << " workers";
}

// Collision detection over a scene of every shape type: solids, convex hulls, compounds and
// fast bodies with core spheres. Manifolds (closest points by content, not by where their slice
// lies), constraint counts and the bodies' flags are hashed after each step.
uint64_t RunDetection(uint32_t workers) {
    JitterPipeline pipeline(workers, kKnmPipelineTaskMode | kKnmPipelineParallelDetection, 1 << 19);
    KnmPipelineContext& context = pipeline.context;

    KnmConvexMesh hull = knm_fixtures::Cube();
    // With its query index: the workers' first walks race to build it.
    std::vector<__int128> compoundBuffer((knmLargeCompoundBytes(8) + knmLargeCompoundIndexBytes(8)) / 16 + 1);
    KnmLargeCompound compound{};
    EXPECT_EQ(knmLargeCompoundInit(&compound, 8, compoundBuffer.data(),
                                   static_cast<uint32_t>(compoundBuffer.size() * 16)),
              KNM_OK);
    for (int c = 0; c < 6; ++c) {
        KnmShape child = KnmShape::Defaults();
        child.m_type = c % 2 == 0 ? kKnmShapeBox : kKnmShapeSphere;
        child.m_vecData[0] = child.m_vecData[1] = child.m_vecData[2] = 0.4f;
        child.m_offsetPosition = {static_cast<float>(c % 3) * 0.7f - 0.7f, static_cast<float>(c / 3) * 0.7f,
                                  0};
        child.m_userData = 500 + c;
        const uint32_t index = compound.m_shapes.Push(child);
        KnmFloat3 lo{}, hi{};
        knmGetShapeAabb(&child, &lo, &hi);
        knmLargeCompoundInsert(&compound, kKnmCompoundNone, index, ~0u, ~0u, (lo + hi) * 0.5f,
                               (hi - lo) * 0.5f);
    }

    constexpr uint32_t kScene = 300;
    std::vector<KnmRigidState> states(kScene);
    std::vector<KnmCollidable> collidables(kScene);
    std::vector<KnmShape> extra(kScene);
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (uint32_t i = 0; i < kScene; ++i) {
        KnmRigidState& s = states[i];
        s.m_motionType =
            i % 11 == 0 ? kKnmMotionTypeFixed : (i % 13 == 0 ? kKnmMotionTypeKeyframe : kKnmMotionTypeActive);
        s.m_flags = static_cast<uint8_t>(i % 5 == 0 ? kKnmStateFlagRestAllowed : 0);
        s.m_orientation = KnmQuat_Normalize({knm::Set(unit(rng), unit(rng), unit(rng), 1.5f)});
        s.m_position.m_local = {static_cast<float>(i % 10) * 1.6f + unit(rng) * 0.3f,
                                static_cast<float>((i / 10) % 5) * 1.6f + unit(rng) * 0.3f,
                                static_cast<float>(i / 50) * 1.6f + unit(rng) * 0.3f};
        s.m_linearVelocity = {unit(rng) * 0.1f, unit(rng) * 0.1f, unit(rng) * 0.1f};
        KnmCollidable& c = collidables[i];
        c.m_shapeBase = extra.data();
        c.m_maxShapes = 2;
        KnmShape shape = KnmShape::Defaults();
        shape.m_type = static_cast<uint8_t>(i % 6 == 5 ? kKnmShapeLargeCompound : i % 6);
        shape.m_vecData[0] = 0.5f + 0.1f * static_cast<float>(i % 4);
        shape.m_vecData[1] = 0.4f;
        shape.m_vecData[2] = 0.6f;
        if (shape.m_type == kKnmShapeConvexMesh)
            shape.m_vecDataPtr[0] = &hull, shape.m_scale = {0.5f, 0.4f, 0.8f};
        if (shape.m_type == kKnmShapeLargeCompound) shape.m_vecDataPtr[0] = &compound;
        shape.m_userData = i;
        c.AddShape(shape);
        if (i % 7 == 3) {
            // A fast body with a core sphere inside its solid.
            KnmShape core = KnmShape::Defaults();
            core.SetCoreSphere(0.3f);
            c.m_shapeIds[0] = static_cast<uint16_t>(i);
            c.AddShape(core);
            s.m_linearVelocity = {unit(rng) * 90.0f, unit(rng) * 90.0f, unit(rng) * 90.0f};
            s.m_angularVelocity = {unit(rng) * 3.0f, 0, unit(rng) * 3.0f};
        }
        c.Finish();
    }

    // Every pair of bodies whose collidable boxes come near, in key order, each with a manifold.
    constexpr uint32_t kPairCapacity = 8192;
    std::vector<__int128> pairStorage(kPairCapacity);
    auto* pairs = reinterpret_cast<KnmConstraintPair*>(pairStorage.data());
    std::vector<__int128> storeBuffer(kPairCapacity * 48 + 200000);
    KnmContactStore store;
    EXPECT_EQ(knmInitContactStore(&store, kPairCapacity, storeBuffer.data(),
                                  static_cast<uint32_t>(storeBuffer.size() * 16)),
              KNM_OK);
    uint32_t numPairs = 0;
    for (uint32_t b = 0; b < kScene; ++b)
        for (uint32_t a = 0; a < b; ++a) {
            const KnmFloat3 d = states[a].m_position.m_local - states[b].m_position.m_local;
            const bool fast = collidables[a].m_hasCoreSphere != 0 || collidables[b].m_hasCoreSphere != 0;
            if (KnmFloat3_LengthSq(d) > (fast ? 9.0f : 4.0f) || numPairs == kPairCapacity) continue;
            KnmConstraintPair& p = pairs[numPairs++];
            p = {};
            p.m_packedTypeA = states[a].m_motionType;
            p.m_packedTypeB = states[b].m_motionType;
            p.m_rigidBodyIdA = static_cast<uint16_t>(a);
            p.m_rigidBodyIdB = static_cast<uint16_t>(b);
            EXPECT_EQ(store.CreateManifold(p.m_rigidBodyIdA, p.m_rigidBodyIdB, &p.m_index), KNM_OK);
        }

    Hash hash;
    uint32_t contacts = 0, closest = 0, marked = 0;
    const float dt = 1.0f / 60.0f;
    for (int step = 0; step < 4; ++step) {
        pipeline.Begin();
        const KnmCollisionDetectionParam detect = {
            pairs, numPairs, states.data(), collidables.data(), kScene, &store, dt};
        EXPECT_EQ(knmRunCollisionDetection(&context, &detect), KNM_OK);
        pipeline.Finish();
        contacts = closest = marked = 0;
        for (uint32_t k = 0; k < numPairs; ++k) {
            hash.Add(pairs[k]);
            const KnmContactManifold& m = store.m_pool.Get(pairs[k].m_index);
            hash.Add(m.m_kept);
            auto addPoint = [&hash](const auto& q) {
                hash.Add(q.m_distance);
                hash.Add(q.m_localPointA);
                hash.Add(q.m_localPointB);
                hash.Add(q.m_normalRow.m_direction);
                hash.Add(q.m_subDataA);
                hash.Add(q.m_subDataB);
            };
            hash.Add(m.m_numContactPoints);
            for (uint32_t c = 0; c < m.m_numContactPoints; ++c) addPoint(m.m_points[c]);
            hash.Add(m.m_numClosestPoints);
            for (uint32_t c = 0; c < m.m_numClosestPoints; ++c) addPoint(m.m_closestPoints[c]);
            contacts += m.m_numContactPoints;
            closest += m.m_numClosestPoints;
        }
        for (KnmRigidState& s : states) {
            hash.Add(s.m_flags);
            marked += (s.m_flags & kKnmStateFlagClosestContact) != 0 ? 1 : 0;
            s.m_flags = static_cast<uint8_t>(s.m_flags & ~kKnmStateFlagClosestContact);
            s.m_position.m_local = s.m_position.m_local + s.m_linearVelocity * (dt * 0.01f);
        }
    }
    // The fixture must exercise what it hashes, and stay below the closest-point area's size.
    EXPECT_GT(numPairs, 500u);
    EXPECT_LT(numPairs, kPairCapacity);
    EXPECT_GT(contacts, 200u);
    EXPECT_GT(closest, 20u);
    EXPECT_GT(marked, 5u);
    EXPECT_LT(store.m_closestPointsUsed, store.m_closestPointCapacity);
    KnmReleaseConvexMesh(&hull);
    return hash.h;
}

TEST(KnmDeterminismTest, DetectionAgreesAtEveryWorkerCount) {
    const uint64_t serial = RunDetection(0);
    EXPECT_EQ(RunDetection(0), serial) << "the serial stage against itself";
    const uint64_t one = RunDetection(1);
    for (uint32_t workers : {2u, 4u, 8u}) EXPECT_EQ(RunDetection(workers), one) << workers << " workers";
    EXPECT_EQ(one, serial) << "the jobs run the serial stage's procedure";
}

/// What the solver's set-up hook sees of the contact row terms the stage lends the store: how many
/// stages lent them and, with `drop`, takes them away so that the kernels work every row out alone.
struct RowTermsProbe {
    KnmContactStore* store = nullptr;
    bool drop = false;
    uint32_t lent = 0;
};
void ProbeRowTerms(uint64_t word) {
    RowTermsProbe& probe = *reinterpret_cast<RowTermsProbe*>(word);
    probe.lent += probe.store->m_solverTerms != nullptr ? 1 : 0;
    if (probe.drop) probe.store->m_solverTerms = nullptr;
}

// Whole steps of a pyramid, a ball chain and a limb of swing-twist and hinge joints: pair search, refinement
// and detection in jobs, the solver's serial form unless `extraFlags` asks for the parallel one. Every rigid
// state is hashed after each step. With a probe, its hook runs in every solver stage and each step is
// followed by a velocity solve of four iterations.
uint64_t RunSolverScene(uint32_t workers, uint32_t extraFlags = 0, RowTermsProbe* probe = nullptr) {
    JitterPipeline pipeline(workers, kKnmPipelineTaskMode | kKnmPipelineParallelDetection | extraFlags,
                            1 << 19);
    KnmPipelineContext& context = pipeline.context;
    knm_fixtures::Scene scene(64);
    knm_fixtures::BuildPyramid(scene, 6, 0.5f, 0.05f);
    knm_fixtures::BuildBallChain(scene, 12, 0.5f, {20, 8, 0}, {-0.6f, -0.8f, 0});
    const uint32_t chainLast = scene.NumBodies() - 1;
    const KnmFloat3 chainEnd = scene.State(chainLast).GetWorldPosition();
    const uint32_t firstLimbJoint = static_cast<uint32_t>(scene.NumJoints());
    knm_fixtures::BuildRagdollLimb(scene, 6, 0.5f, {-20, 8, 0});
    const KnmFloat3 limbEnd = scene.State(scene.NumBodies() - 1).GetWorldPosition();
    Hash hash;
    uint32_t mostPairs = 0;
    if (probe != nullptr) {
        probe->store = &scene.Store();
        scene.Param().m_setupHook = &ProbeRowTerms;
        scene.Param().m_setupHookWord = reinterpret_cast<uint64_t>(probe);
    }
    for (int step = 0; step < 90; ++step) {
        pipeline.Begin();
        EXPECT_EQ(scene.Step(&context, 1.0f / 60), KNM_OK);
        if (probe != nullptr) {
            KnmVelocitySolveParam v = scene.VelocityParam(4, 1.0f / 60);
            v.m_setupHook = &ProbeRowTerms;
            v.m_setupHookWord = reinterpret_cast<uint64_t>(probe);
            EXPECT_EQ(knmRunVelocitySolve(&context, &v), KNM_OK);
        }
        pipeline.Finish();
        mostPairs = scene.NumPairs() > mostPairs ? scene.NumPairs() : mostPairs;
        for (uint32_t i = 0; i < scene.NumBodies(); ++i) {
            const KnmRigidState& s = scene.State(i);
            hash.Add(s.m_flags);
            hash.Add(s.m_position);
            hash.Add(s.m_orientation);
            hash.Add(s.m_linearVelocity);
            hash.Add(s.m_angularVelocity);
        }
        // The swing-twist and hinge joints' rows: warm starts and convergence.
        for (uint32_t j = firstLimbJoint; j < scene.NumJoints(); ++j)
            for (const KnmJointConstraint& row : scene.Joint(j).m_constraints) {
                hash.Add(row.m_converged);
                hash.Add(row.m_solverRow.m_accumulatedImpulse);
                hash.Add(row.m_lastDeltaImpulse);
            }
    }
    // The scene must exercise what it hashes: contacts among the boxes, a chain and a limb that
    // swung.
    EXPECT_GT(mostPairs, 30u);
    EXPECT_GT(KnmFloat3_Length(scene.State(chainLast).GetWorldPosition() - chainEnd), 1.0f);
    EXPECT_GT(KnmFloat3_Length(scene.State(scene.NumBodies() - 1).GetWorldPosition() - limbEnd), 1.0f);
    return hash.h;
}

TEST(KnmDeterminismTest, SerialSolverStatesAgreeAtEveryWorkerCount) {
    const uint64_t serial = RunSolverScene(0);
    EXPECT_EQ(RunSolverScene(0), serial) << "the serial pipeline against itself";
    const uint64_t one = RunSolverScene(1);
    for (uint32_t workers : {2u, 4u, 8u}) EXPECT_EQ(RunSolverScene(workers), one) << workers << " workers";
}

// The contact rows' terms worked out once by the set-up solve to the bits the kernels reach working
// them out for every row (both stages, serial and parallel forms).
TEST(KnmDeterminismTest, RowTermsSolveToTheSameBitsAsTheKernels) {
    const struct {
        uint32_t workers, flags;
    } forms[] = {{0, 0}, {1, kKnmPipelineParallelSolver}, {4, kKnmPipelineParallelSolver}};
    for (const auto& form : forms) {
        RowTermsProbe with, without;
        without.drop = true;
        EXPECT_EQ(RunSolverScene(form.workers, form.flags, &with),
                  RunSolverScene(form.workers, form.flags, &without))
            << form.workers << " workers, flags " << form.flags;
        // 180 stages; the first step's solves find no pair they can solve yet.
        EXPECT_GE(with.lent, 170u);
        EXPECT_EQ(without.lent, with.lent);
    }
}

// Two-box stacks in a row, every other stack's lower box turned onto an edge. The batches run in
// level order (the floor pairs, then the upper pairs), so almost every pair shares no moved body
// with the one before it and is solved beside it, and neighbours hold different numbers of points
// (the pyramid above has neighbours that share bodies). From the row terms, side by side, they must
// give the kernels' bits: rigid states and every point's impulses, each step.
uint64_t RunSideBySideStacks(uint32_t workers, RowTermsProbe* probe, uint32_t* fewerPoints) {
    JitterPipeline pipeline(workers, kKnmPipelineTaskMode | kKnmPipelineParallelSolver, 1 << 19);
    knm_fixtures::Scene scene(64);
    scene.AddBox({0, -0.5f, 0}, {50, 0.5f, 50}, 0.0f, kKnmMotionTypeFixed);
    for (uint32_t i = 0; i < 12; ++i) {
        const float x = 2.0f * static_cast<float>(i);
        const bool turned = i % 2 == 1; // on an edge: two points, until it tips over
        const uint32_t lower = scene.AddBox({x, turned ? 0.69f : 0.5f, 0}, {0.5f, 0.5f, 0.5f}, 1.0f);
        if (turned) scene.State(lower).m_orientation = KnmQuat_FromAxisAngle({1, 0, 0}, 0.6f);
        scene.AddBox({x, turned ? 1.8f : 1.4f, 0}, {0.4f, 0.4f, 0.4f}, 1.0f);
    }
    probe->store = &scene.Store();
    scene.Param().m_setupHook = &ProbeRowTerms;
    scene.Param().m_setupHookWord = reinterpret_cast<uint64_t>(probe);
    Hash hash;
    for (int step = 0; step < 40; ++step) {
        pipeline.Begin();
        EXPECT_EQ(scene.Step(&pipeline.context, 1.0f / 60), KNM_OK);
        pipeline.Finish();
        for (uint32_t i = 0; i < scene.NumBodies(); ++i) {
            const KnmRigidState& s = scene.State(i);
            hash.Add(s.m_position);
            hash.Add(s.m_orientation);
            hash.Add(s.m_linearVelocity);
            hash.Add(s.m_angularVelocity);
        }
        for (uint32_t k = 0; k < scene.NumPairs(); ++k) {
            const KnmContactManifold& m = scene.Store().m_pool.Get(scene.Pairs()[k].m_index);
            *fewerPoints += m.m_numContactPoints > 0 && m.m_numContactPoints < 4 ? 1 : 0;
            for (uint32_t q = 0; q < m.m_numContactPoints && q < kKnmManifoldMaxPoints; ++q) {
                hash.Add(m.m_points[q].m_normalRow.m_accumulatedImpulse);
                hash.Add(m.m_points[q].m_frictionRow0.m_accumulatedImpulse);
                hash.Add(m.m_points[q].m_frictionRow1.m_accumulatedImpulse);
            }
        }
    }
    EXPECT_GE(scene.NumPairs(), 20u);
    return hash.h;
}

TEST(KnmDeterminismTest, PairsSolvedSideBySideKeepTheKernelsBits) {
    for (uint32_t workers : {1u, 4u}) {
        RowTermsProbe with, without;
        without.drop = true;
        uint32_t fewer = 0, unused = 0;
        EXPECT_EQ(RunSideBySideStacks(workers, &with, &fewer),
                  RunSideBySideStacks(workers, &without, &unused))
            << workers << " workers";
        EXPECT_GE(with.lent, 30u);
        EXPECT_GT(fewer, 0u) << "no pair with fewer than four points beside a full one";
    }
}

// The parallel solver's order of work follows the pair graphs, which depend on the worker
// count alone: repeated runs under jitter agree at one count, whatever the timing.
TEST(KnmDeterminismTest, ParallelSolverStatesRepeatAtEachWorkerCount) {
    for (uint32_t workers : {1u, 2u, 4u, 8u}) {
        const uint64_t first = RunSolverScene(workers, kKnmPipelineParallelSolver);
        EXPECT_EQ(RunSolverScene(workers, kKnmPipelineParallelSolver), first) << workers << " workers";
    }
}

} // namespace
