// The combat pass's pair stage over records already built: 8 and 40 creatures, each one client of
// 16 spheres (12 hurt spheres of the body, 4 attack spheres along a swinging arm), moving and
// turning over 1/60 and 1/20 s frames on a grid where neighbours reach each other. Ours:
// CombatCollisionManager::TestAll (the bounding-sphere broad phase, the swept-sphere narrow
// phase, the earliest contact per attacker and victim). Peer: Bullet's btDbvtBroadphase with a
// proxy per sphere over its swept box, moved every frame, its overlapping pairs filtered to
// attack-against-hurt spheres of different creatures and each tested with Bullet's continuous
// convex collision of two spheres between the frames' transforms, the earliest contact kept per
// creature pair. The records' building is reported beside it. One thread.
#include "gameobjects/creatures/combat/combat_manager.h"

#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"

#include <benchmark/benchmark.h>

#include <fcl/geometry/shape/sphere.h>
#include <fcl/narrowphase/continuous_collision.h>

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/NarrowPhaseCollision/btContinuousConvexCollision.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// Spheres 0 to 11 are the body and 12 to 15 the attack arm. The surface flags, the attack mask and
// the peer's attack marker are all derived from this order.
constexpr int kSpheres = 16;
constexpr int kAttackSpheres = 4;
// Close enough for contact: the last attack sphere reaches about 1.03 + 0.08 = 1.11 out from its
// creature's axis and a body sphere 0.12 + 0.18 = 0.30, together 1.41 against a grid step of 1.3.
constexpr float kSpacing = 1.3f;

/// One creature: its spheres in its own frame and the transforms of the two frames.
struct Creature {
    // Each sphere is x, y, z and radius.
    float spheres[kSpheres][4];
    Mat44 before, now;
    float yawBefore, yawNow;
    Vec4 at, step;
};

// Rows are the images of the axes and the last row is the position, so points multiply from the
// left. The local point (0, 0, -1) lands at (-sin a, 0, -cos a) plus the position.
Mat44 Yaw(float a, Vec4 at) {
    const float c = std::cos(a), s = std::sin(a);
    return Mat44_FromRows(Vec4_Set(c, 0, -s, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(s, 0, c, 0), at);
}

// Uses no random numbers, so both contenders get identical creatures for the same count and frame
// time.
std::vector<Creature> MakeScene(int count, float frame) {
    std::vector<Creature> out(count);
    // Columns of the grid: 8 creatures give ceil(2.83) = 3, 40 give ceil(6.32) = 7. The last row
    // may be partly filled.
    const int side = int(std::ceil(std::sqrt(float(count))));
    for (int i = 0; i < count; ++i) {
        Creature& c = out[i];
        for (int k = 0; k < kSpheres - kAttackSpheres; ++k) {
            // Two columns of six spheres at x = -0.12 and 0.12, with heights from 0.2 to 0.95. The
            // 0.15 step is smaller than the 0.18 radius, so neighbours overlap and leave no gap in
            // the body.
            const float h = 0.2f + 0.15f * float(k % 6), side2 = k < 6 ? -0.12f : 0.12f;
            c.spheres[k][0] = side2;
            c.spheres[k][1] = h;
            c.spheres[k][2] = 0.0f;
            c.spheres[k][3] = 0.18f;
        }
        for (int k = 0; k < kAttackSpheres; ++k) {
            float* s = c.spheres[kSpheres - kAttackSpheres + k];
            s[0] = 0.25f;
            s[1] = 1.0f;
            // The arm points along -z at 0.4, 0.6, 0.8 and 1.0 from the axis, so the yaw sweeps
            // the outer spheres fastest.
            s[2] = -(0.4f + 0.2f * float(k));
            s[3] = 0.08f;
        }
        // A swing of 6 turns a second (under 45 degrees in the long frame) and a walk.
        const float yaw = 0.7f * float(i), turn = 6.0f * frame * (i % 2 != 0 ? 1.0f : -1.0f);
        c.at = Vec4_Set(kSpacing * float(i % side), 0.0f, kSpacing * float(i / side), 1.0f);
        // Walking speed is -0.8, 0 or 0.8 along x and -0.8 to 0.8 in steps of 0.4 along z.
        // Creature 0 in a 1/20 s frame moves by -0.04 on both. The zero w keeps the position's w
        // at 1 when the two are added.
        c.step =
            Vec4_Set(0.8f * frame * float((i % 3) - 1), 0.0f, 0.8f * frame * float((i % 5) - 2) * 0.5f, 0.0f);
        c.yawBefore = yaw;
        // The turn is in radians: 0.1 in the short frame and 0.3 in the long one. Its sign
        // alternates with the index, so consecutive creatures swing opposite ways.
        c.yawNow = yaw + turn;
        c.before = Yaw(yaw, c.at);
        c.now = Yaw(yaw + turn, Vec4_Add(c.at, c.step));
    }
    return out;
}

// The sphere sweep's peer runs in double precision (FCL's float build lacks its motions).
// Ours: the clients and records the pass would have built.
struct OurScene {
    // The clients keep pointers into this vector and into flags, so neither may be resized once
    // the constructor has filled the clients.
    std::vector<Creature> creatures;
    std::vector<CombatClient> clients;
    std::vector<uint32_t> flags;
    std::unique_ptr<uint64_t[]> block;
    FrameStackAllocator stack{};
    float frame = 0.0f;

    OurScene(int count, float frameTime)
        : creatures(MakeScene(count, frameTime)), clients(count), frame(frameTime) {
        // Filled completely before the next loop takes flags.data(), since a later push_back could
        // move the array. All clients share this one table.
        for (int k = 0; k < kSpheres; ++k)
            flags.push_back(k < kSpheres - kAttackSpheres ? kCombatSurfaceHurt : kCombatSurfaceAttack);
        for (int i = 0; i < count; ++i) {
            CombatClient& v = clients[i];
            v = CombatClient{};
            v.shapeCount = kSpheres;
            // Both frames use the same local spheres, because the body is rigid in its own frame;
            // the motion comes from the two transforms alone.
            v.previousSpheres = creatures[i].spheres;
            v.currentSpheres = creatures[i].spheres;
            v.previousTransform = creatures[i].before;
            v.currentTransform = creatures[i].now;
            // Centre and radius in the creature's frame, and it has to enclose all sixteen
            // spheres. The farthest, the arm's tip at (0.25, 1.0, -1.0), is 0.84 from the centre,
            // which with its radius of 0.08 makes 0.92.
            v.previousBound = v.currentBound = Vec4_Set(0.0f, 0.6f, -0.3f, 1.0f);
            v.surfaceFlags = flags.data();
            v.activeMask = v.hurtMask = ~uint64_t{0};
        }
        // Counted in 8-byte elements, hence the division: 1,048,576 of them make the 8 MiB handed
        // to the frame stack.
        block.reset(new uint64_t[(8u << 20) / 8]);
        FrameStack_Init(&stack, block.get(), 8u << 20);
    }
    /// The records, every one an attacker with a slot per creature and hurtable.
    void Build(CombatCollisionManager* m) {
        // Rewinding the stack takes back the memory of the previous build, so the manager is reset
        // straight after and its old records must not be used again. This is what lets
        // BuildRecords call Build in a loop.
        stack.offset = 0;
        m->Reset();
        const int count = int(clients.size());
        for (int i = 0; i < count; ++i) {
            CombatCollisionRecord* r = m->StartRecord(&stack);
            r->clients[0] = &clients[i];
            r->clientCount = 1;
            // 0xF shifted by 12 is 0xF000, bits 12 to 15, the four attack spheres.
            r->attackMasks[0] = uint64_t(0xF) << (kSpheres - kAttackSpheres);
            r->attackCounts[0] = kAttackSpheres;
            r->attackTotal = kAttackSpheres;
            r->hurtCounts[0] = kSpheres - kAttackSpheres;
            r->hurtTotal = kSpheres - kAttackSpheres;
            r->canAttack = 1;
            m->AcceptRecord(&stack, r, false);
        }
        // A second loop, because hurtableCount has its final value only after every record has
        // been accepted. One slot per hurtable creature for each record makes 64 slots for 8
        // creatures and 1600 for 40.
        for (int i = 0; i < m->recordCount; ++i) {
            CombatCollisionRecord* r = m->records[i];
            r->hitSlots =
                static_cast<CombatHit*>(FrameStack_Alloc(&stack, sizeof(CombatHit) * m->hurtableCount, 16));
            r->hitSlotCount = m->hurtableCount;
            // The stack hands the same memory out again on each build, so a slot could otherwise
            // still look used.
            for (int k = 0; k < r->hitSlotCount; ++k) r->hitSlots[k].used = 0;
        }
    }
};

// The peer: a proxy per sphere in a dynamic-tree broadphase.
struct PeerSphere {
    int creature;
    int sphere;
    bool attack;
};
struct PeerFilter : btOverlapFilterCallback {
    // Lets a pair through only when the creatures differ and exactly one sphere is an attack
    // sphere. Frame relies on the second half when it decides which proxy is the attacker.
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override {
        const auto* x = static_cast<const PeerSphere*>(a->m_clientObject);
        const auto* y = static_cast<const PeerSphere*>(b->m_clientObject);
        return x->creature != y->creature && x->attack != y->attack;
    }
};
btTransform ToBullet(const Mat44& m, const float* local) {
    // Only the centre is kept, with no rotation, since a sphere looks the same however it is
    // turned. The peer therefore sweeps each sphere in a straight line between its two frame
    // positions.
    const Vec4 p = Mat44_Transform(Vec4_Set(local[0], local[1], local[2], 1.0f), m);
    btTransform t;
    t.setIdentity();
    t.setOrigin(btVector3(Vec4_GetX(p), Vec4_GetY(p), Vec4_GetZ(p)));
    return t;
}

struct PeerScene {
    std::vector<Creature> creatures;
    std::vector<PeerSphere> spheres;
    std::vector<btBroadphaseProxy*> proxies;
    std::vector<btSphereShape> shapes;
    btDbvtBroadphase broadphase;
    PeerFilter filter;
    btDispatcher* dispatcher = nullptr;
    std::vector<float> earliest;
    int count;

    PeerScene(int n, float frameTime) : creatures(MakeScene(n, frameTime)), count(n) {
        // Each proxy stores the address of its PeerSphere, so the vector must not reallocate. Both
        // vectors are filled in the same order, which makes creature × 16 + sphere the index into
        // either.
        spheres.reserve(n * kSpheres);
        shapes.reserve(n * kSpheres);
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < kSpheres; ++k) {
                spheres.push_back({i, k, k >= kSpheres - kAttackSpheres});
                shapes.emplace_back(creatures[i].spheres[k][3]);
            }
        // Installed before the first proxy is created, so that no unfiltered pair enters the
        // cache. With a callback set, Bullet asks it instead of comparing the group and mask
        // values passed to createProxy.
        broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
        for (size_t s = 0; s < spheres.size(); ++s) {
            btVector3 lo, hi;
            Box(s, &lo, &hi);
            proxies.push_back(broadphase.createProxy(lo, hi, 0, &spheres[s], 1, 1, dispatcher));
        }
        broadphase.calculateOverlappingPairs(dispatcher);
        // 2 means no contact: impact fractions end at 1, so any real one replaces it.
        earliest.assign(size_t(n) * n, 2.0f);
    }
    // Takes the smallest box around both centres and widens it by the radius. With x going from
    // 1.0 to 1.2 and a radius of 0.08 it spans 0.92 to 1.28, which covers the whole straight
    // sweep.
    void Box(size_t s, btVector3* lo, btVector3* hi) const {
        const PeerSphere& p = spheres[s];
        const Creature& c = creatures[p.creature];
        const float* local = c.spheres[p.sphere];
        const btVector3 a = ToBullet(c.before, local).getOrigin(), b = ToBullet(c.now, local).getOrigin();
        const btVector3 r(local[3], local[3], local[3]);
        *lo = a;
        lo->setMin(b);
        *lo -= r;
        *hi = a;
        hi->setMax(b);
        *hi += r;
    }
    /// One frame: the proxies moved to their swept boxes, the pairs found, each tested.
    int Frame() {
        for (size_t s = 0; s < spheres.size(); ++s) {
            btVector3 lo, hi;
            Box(s, &lo, &hi);
            broadphase.setAabb(proxies[s], lo, hi, dispatcher);
        }
        broadphase.calculateOverlappingPairs(dispatcher);
        std::fill(earliest.begin(), earliest.end(), 2.0f);
        btOverlappingPairCache* cache = broadphase.getOverlappingPairCache();
        const int pairs = cache->getNumOverlappingPairs();
        btBroadphasePair* all = cache->getOverlappingPairArrayPtr();
        int contacts = 0;
        for (int i = 0; i < pairs; ++i) {
            const auto* x = static_cast<const PeerSphere*>(all[i].m_pProxy0->m_clientObject);
            const auto* y = static_cast<const PeerSphere*>(all[i].m_pProxy1->m_clientObject);
            // One test settles both roles, because the filter admits no pair with two attack
            // spheres or none.
            const PeerSphere* attack = x->attack ? x : y;
            const PeerSphere* hurt = x->attack ? y : x;
            const Creature& a = creatures[attack->creature];
            const Creature& h = creatures[hurt->creature];
            const btSphereShape& sa = shapes[size_t(attack->creature) * kSpheres + attack->sphere];
            const btSphereShape& sh = shapes[size_t(hurt->creature) * kSpheres + hurt->sphere];
            btVoronoiSimplexSolver simplex;
            btGjkEpaPenetrationDepthSolver depth;
            btContinuousConvexCollision ccd(&sa, &sh, &simplex, &depth);
            btConvexCast::CastResult result;
            if (ccd.calcTimeOfImpact(ToBullet(a.before, a.spheres[attack->sphere]),
                                     ToBullet(a.now, a.spheres[attack->sphere]),
                                     ToBullet(h.before, h.spheres[hurt->sphere]),
                                     ToBullet(h.now, h.spheres[hurt->sphere]), result)) {
                // Row is the attacker, column the victim: of 8 creatures, 2 hitting 5 is entry 21,
                // while 5 hitting 2 is entry 42. Several sphere pairs can share an entry, and the
                // smallest fraction stays.
                float& best = earliest[size_t(attack->creature) * count + hurt->creature];
                if (result.m_fraction < best) best = result.m_fraction;
                ++contacts;
            }
        }
        return contacts;
    }
};

void Ours(benchmark::State& state) {
    const float frame = state.range(1) == 60 ? 1.0f / 60.0f : 1.0f / 20.0f;
    OurScene scene(int(state.range(0)), frame);
    CombatCollisionManager manager;
    // Pair tests bookmark the thread's frame stack: the scene's is the one they find.
    AllocScope scope{};
    // Pushed before any pair test runs and popped at the end of the function, while the scope and
    // the scene's stack it points to are both still alive.
    AllocScope_Push(&scope, AllocScope_Current(), kAllocScopeKindThread);
    scope.frameStack = &scene.stack;
    scene.Build(&manager);
    int64_t hits = 0;
    for (auto _ : state) {
        // A slot left marked from the last iteration would be counted again below. This clearing
        // and the count are inside the timed loop.
        for (int i = 0; i < manager.recordCount; ++i)
            for (int k = 0; k < manager.records[i]->hitSlotCount; ++k)
                manager.records[i]->hitSlots[k].used = 0;
        // The pass gives its frame memory back after every frame.
        const int32_t mark = scene.stack.offset;
        manager.TestAll(frame);
        // The mark lies above the records and their slots, so these survive the rewind and can be
        // read just below. Without it, whatever TestAll leaves on the stack would pile up from
        // iteration to iteration.
        scene.stack.offset = mark;
        int found = 0;
        for (int i = 0; i < manager.recordCount; ++i)
            for (int k = 0; k < manager.records[i]->hitSlotCount; ++k)
                found += manager.records[i]->hitSlots[k].used;
        hits += found;
        benchmark::DoNotOptimize(found);
    }
    // Average number of attacker and victim pairs in contact per frame. Peer reports the same
    // counter, so it shows whether both found a similar amount of contact.
    state.counters["creature_pairs_hit"] = double(hits) / double(state.iterations());
    Mem_PopAllocScope(&scope);
}

void Peer(benchmark::State& state) {
    const float frame = state.range(1) == 60 ? 1.0f / 60.0f : 1.0f / 20.0f;
    PeerScene scene(int(state.range(0)), frame);
    int64_t hits = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene.Frame());
        int found = 0;
        // Counts creature pairs, unlike Frame's return value, which counts sphere pairs. Entries
        // still at 2 fail the comparison.
        for (float t : scene.earliest) found += t <= 1.0f;
        hits += found;
    }
    state.counters["creature_pairs_hit"] = double(hits) / double(state.iterations());
}

void BuildRecords(benchmark::State& state) {
    OurScene scene(int(state.range(0)), 1.0f / 60.0f);
    CombatCollisionManager manager;
    for (auto _ : state) {
        scene.Build(&manager);
        benchmark::DoNotOptimize(manager.recordCount);
    }
}

// Gives four runs, 8 and 40 creatures at 60 and 20 Hz each; the benchmarks read them back as
// range(0) and range(1).
void Args(benchmark::internal::Benchmark* b) {
    for (int creatures : {8, 40})
        for (int hz : {60, 20}) b->Args({creatures, hz});
    b->ArgNames({"creatures", "hz"});
}

// One sphere pair's continuous test: random starts and ends in a 4-unit box, radii 0.05 to 0.5.
struct SpherePair {
    Vec4 a0, a1, b0, b1;
    float ra, rb;
};
// One batch is 4096 pairs, so it takes about 244 iterations to go through the pool, and
// consecutive iterations work on different pairs.
constexpr int kPairPool = 1000000;
constexpr int kPairBatch = 4096;
const std::vector<SpherePair>& Pairs() {
    // Generated once, by whichever sweep benchmark runs first, and then shared; with the fixed
    // seed both test the same pairs in the same order.
    static const std::vector<SpherePair> pairs = [] {
        std::mt19937 rng(26);
        std::uniform_real_distribution<float> p(-2.0f, 2.0f), r(0.05f, 0.5f);
        std::vector<SpherePair> out(kPairPool);
        for (SpherePair& s : out) {
            s.a0 = Vec4_Set(p(rng), p(rng), p(rng), 1);
            s.a1 = Vec4_Set(p(rng), p(rng), p(rng), 1);
            s.b0 = Vec4_Set(p(rng), p(rng), p(rng), 1);
            s.b1 = Vec4_Set(p(rng), p(rng), p(rng), 1);
            s.ra = r(rng);
            s.rb = r(rng);
        }
        return out;
    }();
    return pairs;
}

void OursSweep(benchmark::State& state) {
    const std::vector<SpherePair>& pairs = Pairs();
    std::unique_ptr<uint64_t[]> block(new uint64_t[(4u << 20) / 8]);
    FrameStackAllocator stack{};
    FrameStack_Init(&stack, block.get(), 4u << 20);
    CombatClient client{};
    CombatCollisionRecord* record = new CombatCollisionRecord;
    record->Start();
    const CombatInterval interval{1.0f / 60.0f, 0.0f, 1.0f, 0};
    CombatHit* head = nullptr;
    int32_t counter = 0;
    CombatSweep sweep{};
    // One client and one record stand on both sides, because the loop varies only the sphere
    // positions and radii.
    sweep.victimClient = sweep.attackerClient = &client;
    sweep.victimRecord = sweep.attackerRecord = record;
    sweep.head = &head;
    sweep.interval = &interval;
    sweep.allocator = &stack;
    sweep.counter = &counter;
    sweep.stepLength = 1.0f;
    sweep.primitiveId = kCombatPrimitiveSubShape;
    size_t at = 0;
    int64_t contacts = 0;
    for (auto _ : state) {
        // The position carries over between iterations and wraps to 0 after the last pair, so an
        // iteration may cross the end of the pool.
        for (int k = 0; k < kPairBatch; ++k, at = at + 1 < pairs.size() ? at + 1 : 0) {
            const SpherePair& s = pairs[at];
            sweep.attackerStart = s.a0;
            sweep.attackerEnd = s.a1;
            sweep.victimStart = s.b0;
            sweep.victimEnd = s.b1;
            sweep.attackerRadius = s.ra;
            sweep.victimRadius = s.rb;
            contacts += sweep.TestStep();
        }
        // Rewound together: head must not go on pointing into memory that the stack will hand out
        // again.
        stack.offset = 0;
        head = nullptr;
    }
    benchmark::DoNotOptimize(contacts);
    state.SetItemsProcessed(state.iterations() * kPairBatch);
    delete record;
}

void PeerFclSweep(benchmark::State& state) {
    const std::vector<SpherePair>& pairs = Pairs();
    // Linear motion between the two transforms, at most 10 iterations and a time-of-contact
    // tolerance of 0.0001.
    fcl::ContinuousCollisionRequest<double> request(10, 0.0001, fcl::CCDM_LINEAR, fcl::GST_LIBCCD,
                                                    fcl::CCDC_CONSERVATIVE_ADVANCEMENT);
    auto tf = [](Vec4 p) {
        fcl::Transform3<double> t = fcl::Transform3<double>::Identity();
        t.translation() = fcl::Vector3<double>(Vec4_GetX(p), Vec4_GetY(p), Vec4_GetZ(p));
        return t;
    };
    size_t at = 0;
    int64_t contacts = 0;
    for (auto _ : state) {
        for (int k = 0; k < kPairBatch; ++k, at = at + 1 < pairs.size() ? at + 1 : 0) {
            const SpherePair& s = pairs[at];
            fcl::Sphered a(s.ra), b(s.rb);
            fcl::ContinuousCollisionResult<double> result;
            fcl::continuousCollide(&a, tf(s.a0), tf(s.a1), &b, tf(s.b0), tf(s.b1), request, result);
            contacts += result.is_collide;
        }
    }
    benchmark::DoNotOptimize(contacts);
    state.SetItemsProcessed(state.iterations() * kPairBatch);
}

BENCHMARK(Ours)->Name("CombatPairs/ours:TestAll")->Apply(Args);
BENCHMARK(Peer)->Name("CombatPairs/peer:BulletDbvtCcd")->Apply(Args);
// Takes only the creature count, since the frame time changes the transforms but not how many
// records and slots are built.
BENCHMARK(BuildRecords)->Name("CombatBuild/ours:BuildRecords")->Arg(8)->Arg(40);
BENCHMARK(OursSweep)->Name("SphereSweep/ours:TimeOfImpactAndTestStep");
BENCHMARK(PeerFclSweep)->Name("SphereSweep/peer:FclConservativeAdvancement");

} // namespace
