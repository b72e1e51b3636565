// The broadphase step: 10,000 boxes, a tenth of them moving each step, 100 steps: each moved
// box's proxy refreshed (kept or re-inserted), then the new pairs found. Ours: the tree
// container's refresh of the moved states and the serial pair search over the tree with itself.
// Bullet: btDbvtBroadphase::setAabb for the moved boxes and calculateOverlappingPairs. Box2D's
// b2BroadPhase (MoveProxy, UpdatePairs) on the x-z plane is shown beside it: a 2-D tree, so not
// the same work.
#include "external/kinemotion2.0/src/low_level/broadphase/knm_pair_search.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <benchmark/benchmark.h>
#include <box2d/b2_broad_phase.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Records one seeded script of box movements and replays it against three broadphases, so all of
// them see the same boxes in the same order. Each benchmark inserts the start boxes outside its
// timed loop, then plays every step in each iteration. Nothing is rebuilt between iterations, so a
// later one starts from where the last step left the boxes. The pairs/step counters differ in
// meaning: Bullet's is the size of its whole pair cache, Box2D's is what each update reports.
constexpr uint32_t kBoxes = 10000, kSteps = 100, kMovedEvery = 10;

struct Scene {
    std::vector<KnmFloat3> start;             // every box's first centre
    std::vector<float> half;                  // its half extent (a cube)
    // Entry m of step t belongs to box t % 10 + 10 * m: in step 13, entry 2 is box 23. Entries
    // carry no box number, so the replay loops must advance k and m together, as the generator
    // does.
    std::vector<std::vector<KnmFloat3>> step; // per step, the new centres of that step's moved boxes
};

// Boxes in a 120 × 30 × 120 block; moved boxes take a step of up to 0.3 on each axis.
const Scene& TheScene() {
    static const Scene scene = [] {
        Scene s;
        std::mt19937 rng(2024);
        std::uniform_real_distribution<float> x(0.0f, 120.0f), y(0.0f, 30.0f), size(0.3f, 1.2f), d(-0.3f, 0.3f);
        for (uint32_t k = 0; k < kBoxes; ++k) {
            s.start.push_back({x(rng), y(rng), x(rng)});
            s.half.push_back(size(rng));
        }
        // A running copy, so moves add up while start stays untouched for the set-ups. A box moves
        // in 10 of the 100 steps and nothing clamps it, so it can end up to 3 units per axis from
        // its start, even outside the block.
        std::vector<KnmFloat3> at = s.start;
        for (uint32_t t = 0; t < kSteps; ++t) {
            std::vector<KnmFloat3> moved;
            for (uint32_t k = t % kMovedEvery; k < kBoxes; k += kMovedEvery) {
                at[k] = {at[k].x + d(rng), at[k].y + d(rng), at[k].z + d(rng)};
                moved.push_back(at[k]);
            }
            s.step.push_back(std::move(moved));
        }
        return s;
    }();
    return scene;
}

void Ours(benchmark::State& state) {
    const Scene& s = TheScene();
    // Sixteen-byte elements keep both buffers aligned. Dividing by 16 and adding one rounds the
    // size up: 100 bytes would give 7 elements, or 112 bytes.
    std::vector<__int128> scratch(1 << 20), tree(KnmDynamicTree_QueryBytes(kBoxes) / 16 + 1);
    KnmPipelineContext context;
    const KnmPipelineContextParam param = {0, 0, 0, 0, 0, nullptr};
    KnmPipelineContext::Initialize(&context, param, scratch.data(), static_cast<uint32_t>(scratch.size() * 16));
    KnmBroadphaseContainer container{};
    KnmDynamicTree_Init(&container, kBoxes, tree.data(), static_cast<uint32_t>(tree.size() * 16));
    std::vector<KnmRigidState> states(kBoxes);
    std::vector<KnmCollidable> collidables(kBoxes);
    for (uint32_t k = 0; k < kBoxes; ++k) {
        KnmRigidState& r = states[k];
        r.m_rigidBodyId = k;
        r.m_flags = kKnmStateFlagInBroadphase;
        r.m_motionType = kKnmMotionTypeActive;
        r.m_categoryBits = r.m_collidesWithBits = 1;
        r.m_orientation = KnmQuat_Identity();
        r.m_position.m_local = s.start[k];
        collidables[k].m_halfExtent = {s.half[k], s.half[k], s.half[k]};
        KnmBroadphase_UpdateProxy(&container, &r, &collidables[k], 1.0f / 60.0f);
    }
    // Room for 262,144 pairs, about 26 per box. Each step hands over the whole buffer with a fresh
    // count of zero, so it has to hold one step's pairs, not a whole run's.
    std::vector<KnmConstraintPair> pairs(1 << 18);
    int64_t found = 0;
    for (auto _ : state) {
        for (uint32_t t = 0; t < kSteps; ++t) {
            container.BeginUpdate();
            const std::vector<KnmFloat3>& moved = s.step[t];
            for (uint32_t k = t % kMovedEvery, m = 0; k < kBoxes; k += kMovedEvery, ++m) {
                states[k].m_position.m_local = moved[m];
                KnmBroadphase_UpdateProxy(&container, &states[k], &collidables[k], 1.0f / 60.0f);
            }
            KnmFindPairsParam find{&container, &container, static_cast<uint32_t>(pairs.size()), 0, nullptr, 0};
            KnmFindPairsResult result{pairs.data(), 0};
            if (KnmBroadphase_FindPairs(&context, &find, &result) != KNM_OK) state.SkipWithError("pair search");
            found += result.m_numPairs;
        }
    }
    state.counters["pairs/step"] = static_cast<double>(found) / static_cast<double>(state.iterations() * kSteps);
    KnmPipelineContext::Finalize(&context, 0, 0, 0);
}

void Bullet(benchmark::State& state) {
    const Scene& s = TheScene();
    btDbvtBroadphase broadphase;
    std::vector<btBroadphaseProxy*> proxies(kBoxes);
    auto box = [&](KnmFloat3 c, float h, btVector3* lo, btVector3* hi) {
        *lo = btVector3(c.x - h, c.y - h, c.z - h);
        *hi = btVector3(c.x + h, c.y + h, c.z + h);
    };
    for (uint32_t k = 0; k < kBoxes; ++k) {
        btVector3 lo, hi;
        box(s.start[k], s.half[k], &lo, &hi);
        proxies[k] = broadphase.createProxy(lo, hi, 0, nullptr, 1, 1, nullptr);
    }
    // Settles the pairs of the start positions here, so the first timed step does not pay for
    // them.
    broadphase.calculateOverlappingPairs(nullptr);
    int64_t pairs = 0;
    for (auto _ : state) {
        for (uint32_t t = 0; t < kSteps; ++t) {
            const std::vector<KnmFloat3>& moved = s.step[t];
            for (uint32_t k = t % kMovedEvery, m = 0; k < kBoxes; k += kMovedEvery, ++m) {
                btVector3 lo, hi;
                box(moved[m], s.half[k], &lo, &hi);
                broadphase.setAabb(proxies[k], lo, hi, nullptr);
            }
            broadphase.calculateOverlappingPairs(nullptr);
            // This adds the whole cache, not just new pairs: a pair that stays in it for 5 steps
            // adds 5 to the sum.
            pairs += broadphase.getOverlappingPairCache()->getNumOverlappingPairs();
        }
    }
    state.counters["pairs/step"] = static_cast<double>(pairs) / static_cast<double>(state.iterations() * kSteps);
}

// UpdatePairs is a template that needs only an AddPair taking two user-data pointers, hence no
// base class. The pointers go unread, since every proxy is created with null.
struct PairCounter {
    int64_t pairs = 0;
    void AddPair(void*, void*) { ++pairs; }
};

void Box2d(benchmark::State& state) {
    const Scene& s = TheScene();
    b2BroadPhase broadphase;
    std::vector<int32> proxies(kBoxes);
    std::vector<KnmFloat3> at = s.start;
    auto box = [&](KnmFloat3 c, float h) {
        b2AABB b;
        b.lowerBound.Set(c.x - h, c.z - h);
        b.upperBound.Set(c.x + h, c.z + h);
        return b;
    };
    for (uint32_t k = 0; k < kBoxes; ++k) proxies[k] = broadphase.CreateProxy(box(s.start[k], s.half[k]), nullptr);
    PairCounter counter;
    broadphase.UpdatePairs(&counter);
    // New proxies count as moved, so the update above reports the start pairs too; the reset keeps
    // them out of pairs/step.
    counter.pairs = 0;
    for (auto _ : state) {
        for (uint32_t t = 0; t < kSteps; ++t) {
            const std::vector<KnmFloat3>& moved = s.step[t];
            for (uint32_t k = t % kMovedEvery, m = 0; k < kBoxes; k += kMovedEvery, ++m) {
                // Box2D stretches the tree's box along this displacement, so it must be taken
                // before at[k] is overwritten. It also covers the replay's jump back: box 0
                // returns from its tenth recorded centre to its first, up to 2.7 units per axis.
                const b2Vec2 d(moved[m].x - at[k].x, moved[m].z - at[k].z);
                broadphase.MoveProxy(proxies[k], box(moved[m], s.half[k]), d);
                at[k] = moved[m];
            }
            broadphase.UpdatePairs(&counter);
        }
    }
    state.counters["pairs/step"] =
        static_cast<double>(counter.pairs) / static_cast<double>(state.iterations() * kSteps);
}

} // namespace

// One iteration is 100 steps, so a reported 50 ms means 0.5 ms a step.
BENCHMARK(Ours)->Name("Broadphase10kStep/ours:tree")->Unit(benchmark::kMillisecond);
BENCHMARK(Bullet)->Name("Broadphase10kStep/peer:bullet_dbvt")->Unit(benchmark::kMillisecond);
BENCHMARK(Box2d)->Name("Broadphase10kStep/peer:box2d_2d_xz")->Unit(benchmark::kMillisecond);
