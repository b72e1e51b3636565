// The broadphase step: 10,000 boxes, a tenth of them moving each step, 100 steps: each moved
// box's proxy refreshed (kept or re-inserted), then the new pairs found. Ours: the tree
// container's refresh of the moved states and the serial pair search over the tree with itself
// (a box query per moved leaf, four neighbouring leaves walking together).
// Bullet: btDbvtBroadphase::setAabb for the moved boxes and calculateOverlappingPairs; it finds
// the same pairs (each moved box's overlaps) and keeps them in its pair cache. "found/step" counts
// the pairs each reports per step (Bullet reports a pair of two moved boxes once per box).
// Box2D's b2BroadPhase (MoveProxy, UpdatePairs) on the x-z plane is shown beside it: a 2-D tree,
// so not the same work. The floor row is the node-pair walk (every node pair with a moved side)
// at its cheapest (see Floor); ours no longer walks node pairs and comes out below it.
#include "external/kinemotion2.0/src/low_level/broadphase/knm_pair_search.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <benchmark/benchmark.h>
#include <box2d/b2_broad_phase.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include <xmmintrin.h>

namespace {

constexpr uint32_t kBoxes = 10000, kSteps = 100, kMovedEvery = 10;

struct Scene {
    std::vector<KnmFloat3> start;             // every box's first centre
    std::vector<float> half;                  // its half extent (a cube)
    std::vector<std::vector<KnmFloat3>> step; // per step, the new centres of that step's moved boxes
};

// Boxes in a 120 × 30 × 120 block; moved boxes take a step of up to 0.3 on each axis.
const Scene& TheScene() {
    static const Scene scene = [] {
        Scene s;
        std::mt19937 rng(2024);
        std::uniform_real_distribution<float> x(0.0f, 120.0f), y(0.0f, 30.0f), size(0.3f, 1.2f),
            d(-0.3f, 0.3f);
        for (uint32_t k = 0; k < kBoxes; ++k) {
            s.start.push_back({x(rng), y(rng), x(rng)});
            s.half.push_back(size(rng));
        }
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

// Our tree container over the scene's boxes at their first centres.
struct OurWorld {
    std::vector<__int128> scratch = std::vector<__int128>(1 << 20);
    std::vector<__int128> tree = std::vector<__int128>(KnmDynamicTree_QueryBytes(kBoxes) / 16 + 1);
    KnmPipelineContext context;
    KnmBroadphaseContainer container{};
    std::vector<KnmRigidState> states = std::vector<KnmRigidState>(kBoxes);
    std::vector<KnmCollidable> collidables = std::vector<KnmCollidable>(kBoxes);

    OurWorld() {
        const Scene& s = TheScene();
        const KnmPipelineContextParam param = {0, 0, 0, 0, 0, nullptr};
        KnmPipelineContext::Initialize(&context, param, scratch.data(),
                                       static_cast<uint32_t>(scratch.size() * 16));
        KnmDynamicTree_Init(&container, kBoxes, tree.data(), static_cast<uint32_t>(tree.size() * 16));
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
    }
    ~OurWorld() { KnmPipelineContext::Finalize(&context, 0, 0, 0); }
    // Clears the moved marks and refreshes step t's moved boxes.
    void Refresh(uint32_t t) {
        container.BeginUpdate();
        const std::vector<KnmFloat3>& moved = TheScene().step[t];
        for (uint32_t k = t % kMovedEvery, m = 0; k < kBoxes; k += kMovedEvery, ++m) {
            states[k].m_position.m_local = moved[m];
            KnmBroadphase_UpdateProxy(&container, &states[k], &collidables[k], 1.0f / 60.0f);
        }
    }
};

void Ours(benchmark::State& state) {
    OurWorld world;
    std::vector<KnmConstraintPair> pairs(1 << 18);
    int64_t found = 0;
    for (auto _ : state) {
        for (uint32_t t = 0; t < kSteps; ++t) {
            world.Refresh(t);
            KnmFindPairsParam find{
                &world.container, &world.container, static_cast<uint32_t>(pairs.size()), 0, nullptr, 0};
            KnmFindPairsResult result{pairs.data(), 0};
            if (KnmBroadphase_FindPairs(&world.context, &find, &result) != KNM_OK)
                state.SkipWithError("pair search");
            found += result.m_numPairs;
        }
    }
    state.counters["found/step"] =
        static_cast<double>(found) / static_cast<double>(state.iterations() * kSteps);
}

// A node of the floor's copy of our tree: world boxes as floats, 32 bytes. Inner: a, b the
// children; leaf: b = kLeaf. Bit 31 of a: moved.
struct FloorNode {
    float lo[3];
    uint32_t a;
    float hi[3];
    uint32_t b;
};
constexpr uint32_t kLeaf = 0xFFFFFFFFu, kMovedBit = 0x80000000u;

bool FloorOverlap(const FloorNode& p, const FloorNode& q) {
    const __m128 le = _mm_cmple_ps(_mm_loadu_ps(p.lo), _mm_loadu_ps(q.hi));
    const __m128 ge = _mm_cmple_ps(_mm_loadu_ps(q.lo), _mm_loadu_ps(p.hi));
    return (_mm_movemask_ps(_mm_and_ps(le, ge)) & 7) == 7;
}

// The pair walk's rules at their cheapest: the same refresh of our tree, then the same node pairs
// tested (a moved side and overlapping boxes; a moved inner node with itself) over a 32-byte
// copy of it, counting the leaf pairs. The copy is made with the clock stopped: what is left is
// what the walk's rules cost on this scene in any layout of ours.
void Floor(benchmark::State& state) {
    OurWorld world;
    const KnmDynamicBvh& bvh = world.container.m_tree;
    std::vector<FloorNode> nodes(2 * kBoxes);
    std::vector<std::pair<uint32_t, uint32_t>> stack(1 << 20); // far beyond this scene's deepest walk
    size_t top = 0;
    int64_t found = 0;
    for (auto _ : state) {
        for (uint32_t t = 0; t < kSteps; ++t) {
            world.Refresh(t);
            state.PauseTiming();
            const auto cell = static_cast<float>(knmCellSize);
            for (uint32_t i = 0; i < bvh.m_treeNodes.usedRange(); ++i) {
                if (bvh.m_treeNodes.IsFree(i)) continue;
                const KnmBvhNode& n = bvh.Node(i);
                FloorNode& f = nodes[i];
                for (int axis = 0; axis < 3; ++axis) {
                    f.lo[axis] =
                        static_cast<float>((&n.m_min.m_cell.x)[axis]) * cell + (&n.m_min.m_local.x)[axis];
                    f.hi[axis] =
                        static_cast<float>((&n.m_max.m_cell.x)[axis]) * cell + (&n.m_max.m_local.x)[axis];
                }
                f.a =
                    (n.IsLeaf() ? n.m_proxyId : n.m_left) | ((n.m_flags & kKnmBvhNodeMoved) ? kMovedBit : 0);
                f.b = n.IsLeaf() ? kLeaf : n.m_right;
            }
            state.ResumeTiming();
            auto innerMoved = [&](uint32_t i) {
                return nodes[i].b != kLeaf && (nodes[i].a & kMovedBit) != 0;
            };
            // Written always, kept when the test passes: no branch on the tests.
            auto pushIf = [&](uint32_t x, uint32_t y, bool keep) {
                stack[top] = {x, y};
                top += keep ? 1 : 0;
            };
            auto consider = [&](uint32_t x, uint32_t y) {
                pushIf(x, y,
                       ((nodes[x].a | nodes[y].a) & kMovedBit) != 0 && FloorOverlap(nodes[x], nodes[y]));
            };
            const auto root = static_cast<uint32_t>(bvh.m_root);
            pushIf(root, root, innerMoved(root));
            while (top != 0) {
                const auto [x, y] = stack[--top];
                const FloorNode& nx = nodes[x];
                const FloorNode& ny = nodes[y];
                const uint32_t xl = nx.a & ~kMovedBit, yl = ny.a & ~kMovedBit;
                if (x == y) {
                    pushIf(xl, xl, innerMoved(xl));
                    pushIf(nx.b, nx.b, innerMoved(nx.b));
                    consider(xl, nx.b);
                } else if (nx.b != kLeaf && ny.b == kLeaf) {
                    consider(xl, y);
                    consider(nx.b, y);
                } else if (nx.b != kLeaf) {
                    consider(xl, yl);
                    consider(xl, ny.b);
                    consider(nx.b, yl);
                    consider(nx.b, ny.b);
                } else if (ny.b != kLeaf) {
                    consider(x, yl);
                    consider(x, ny.b);
                } else {
                    ++found;
                }
            }
        }
    }
    state.counters["found/step"] =
        static_cast<double>(found) / static_cast<double>(state.iterations() * kSteps);
}

// Counts the pairs Bullet reports; one virtual call a pair, as our search writes one record.
struct ReportCounter : btOverlapFilterCallback {
    mutable int64_t reports = 0;
    bool needBroadphaseCollision(btBroadphaseProxy*, btBroadphaseProxy*) const override {
        ++reports;
        return true;
    }
};

void Bullet(benchmark::State& state) {
    const Scene& s = TheScene();
    btDbvtBroadphase broadphase;
    ReportCounter counter;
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
    broadphase.calculateOverlappingPairs(nullptr);
    broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&counter);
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
            pairs += broadphase.getOverlappingPairCache()->getNumOverlappingPairs();
        }
    }
    const auto steps = static_cast<double>(state.iterations() * kSteps);
    state.counters["found/step"] = static_cast<double>(counter.reports) / steps;
    state.counters["cached/step"] = static_cast<double>(pairs) / steps;
}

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
    for (uint32_t k = 0; k < kBoxes; ++k)
        proxies[k] = broadphase.CreateProxy(box(s.start[k], s.half[k]), nullptr);
    PairCounter counter;
    broadphase.UpdatePairs(&counter);
    counter.pairs = 0;
    for (auto _ : state) {
        for (uint32_t t = 0; t < kSteps; ++t) {
            const std::vector<KnmFloat3>& moved = s.step[t];
            for (uint32_t k = t % kMovedEvery, m = 0; k < kBoxes; k += kMovedEvery, ++m) {
                const b2Vec2 d(moved[m].x - at[k].x, moved[m].z - at[k].z);
                broadphase.MoveProxy(proxies[k], box(moved[m], s.half[k]), d);
                at[k] = moved[m];
            }
            broadphase.UpdatePairs(&counter);
        }
    }
    state.counters["found/step"] =
        static_cast<double>(counter.pairs) / static_cast<double>(state.iterations() * kSteps);
}

} // namespace

BENCHMARK(Ours)->Name("Broadphase10kStep/ours:tree")->Unit(benchmark::kMillisecond);
BENCHMARK(Floor)->Name("Broadphase10kStep/floor:same_walk_32b_nodes")->Unit(benchmark::kMillisecond);
BENCHMARK(Bullet)->Name("Broadphase10kStep/peer:bullet_dbvt")->Unit(benchmark::kMillisecond);
BENCHMARK(Box2d)->Name("Broadphase10kStep/peer:box2d_2d_xz")->Unit(benchmark::kMillisecond);
