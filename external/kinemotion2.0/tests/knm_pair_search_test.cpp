/*
 * Runs the pair search over two broadphase containers and compares its pairs with a brute-force
 * double loop over the same boxes. The expected pairs come from the boxes and moved marks read
 * back from the containers, not from the input bodies, so they hold whatever box a container
 * stores. Both sides are reduced to sorted lists of pair keys, which makes the order in which
 * tasks emit pairs irrelevant. The later tests check the refusals, the endpoint sort and the
 * choice of sweep axis on small hand-made data.
 */
#include "external/kinemotion2.0/src/low_level/broadphase/knm_pair_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

KnmCellPoint PairSearchAt(float x, float y, float z) {
    KnmCellPoint p{};
    p.m_local = {x, y, z};
    return p;
}

struct Body {
    uint32_t id;
    KnmCellPoint center;
    float half;
};

// A container of either kind over its own buffer, filled with bodies, part of them marked moved.
struct Container {
    // movedEvery must not be zero, or the second loop would never advance. With 250 bodies and a
    // step of 7 it takes bodies 0, 7 and so on up to 245, which is 36 of them.
    Container(uint32_t kind, const std::vector<Body>& bodies, uint32_t movedEvery) {
        const auto n = static_cast<uint32_t>(bodies.size());
        // The larger of the two needs is used, so one size serves whichever Init runs. Dividing by
        // 16 and adding one covers it with aligned elements: 40 bytes would give 3 elements, or 48
        // bytes.
        const uint32_t bytes = std::max(KnmDynamicTree_QueryBytes(n), knmProxyArrayWorkBytes(n) + 16);
        buffer.resize(bytes / 16 + 1);
        EXPECT_EQ(kind == kKnmBroadphaseTree ? KnmDynamicTree_Init(&c, n, buffer.data(), bytes)
                                             : KnmProxyArray_Init(&c, n, buffer.data(), bytes),
                  KNM_OK);
        for (const Body& b : bodies) Add(b);
        // BeginUpdate has to stand between the two rounds of inserts: the bodies removed and added
        // again after it are the ones meant to carry the moved mark.
        c.BeginUpdate();
        for (uint32_t k = 0; k < n; k += movedEvery) {
            c.RemoveProxy(bodies[k].id);
            Add(bodies[k]);
        }
    }
    void Add(const Body& b) {
        const KnmFloat3 h = {b.half, b.half, b.half};
        if (c.m_kind == kKnmBroadphaseTree)
            c.m_tree.Insert(c.m_tree.m_root, b.id, 1, 1, 1, 0, 0xFFFF, 0xFFFF, b.center, h);
        else
            c.m_array.Insert(b.id, 1, 1, 1, 0, 0xFFFF, 0xFFFF, b.center, h);
    }
    // Every proxy with its stored box and moved mark, for the brute force.
    std::vector<KnmBroadphaseProxy> Proxies() const {
        std::vector<KnmBroadphaseProxy> out;
        // The callback has no captures and is passed no flags, so the vector's address travels
        // through the user value and the marks are filled in after the walk.
        KnmBroadphaseCallback cb{
            [](uint32_t id, const KnmCellPoint* min, const KnmCellPoint* max, uint64_t user) -> uint8_t {
                KnmBroadphaseProxy p{};
                p.m_proxyId = id;
                p.m_min = *min;
                p.m_max = *max;
                reinterpret_cast<std::vector<KnmBroadphaseProxy>*>(user)->push_back(p);
                return 1;
            },
            reinterpret_cast<uint64_t>(&out)};
        c.ForEachProxy(cb);
        for (KnmBroadphaseProxy& p : out) p.m_flags = Moved(p.m_proxyId) ? kKnmBvhNodeMoved : 0;
        return out;
    }
    // The id must be in the container, since the lookup result is used at once.
    bool Moved(uint32_t id) const {
        if (c.m_kind == kKnmBroadphaseTree)
            return (c.m_tree.Node(static_cast<uint32_t>(c.m_tree.LeafOf(id))).m_flags & kKnmBvhNodeMoved) !=
                   0;
        return (c.m_array.m_proxies.Get(*c.m_array.m_proxyMap.Find(id)).m_flags & kKnmBvhNodeMoved) != 0;
    }

    std::vector<__int128> buffer;
    KnmBroadphaseContainer c{};
};

// The y range is a quarter of the others, 0 to 10 against 0 to 40, which crowds the bodies so that
// many overlap. Half extents are 0.5, 1.5 or 2.5.
std::vector<Body> Bodies(std::mt19937& rng, uint32_t firstId, uint32_t n) {
    std::uniform_real_distribution<float> pos(0.0f, 40.0f);
    std::vector<Body> out;
    for (uint32_t k = 0; k < n; ++k)
        out.push_back({firstId + k, PairSearchAt(pos(rng), pos(rng) * 0.25f, pos(rng)),
                       0.5f + static_cast<float>(rng() % 3)});
    return out;
}

// With b null, a is compared with itself and j starts after i, so a pair appears once and no proxy
// meets itself. The larger id goes into the high half of the key, so ids must fit in 16 bits: 3
// and 500 give 500 * 65536 + 3 = 32768003 in either order. The layout has to agree with
// KnmConstraintPair::Key().
std::vector<uint32_t> Brute(const std::vector<KnmBroadphaseProxy>& a,
                            const std::vector<KnmBroadphaseProxy>* b) {
    std::vector<uint32_t> keys;
    const auto& other = b != nullptr ? *b : a;
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = b != nullptr ? 0 : i + 1; j < other.size(); ++j)
            if (((a[i].m_flags | other[j].m_flags) & kKnmBvhNodeMoved) != 0 &&
                knmAabbOverlap(a[i].m_min, a[i].m_max, other[j].m_min, other[j].m_max))
                keys.push_back(std::max(a[i].m_proxyId, other[j].m_proxyId) << 16 |
                               std::min(a[i].m_proxyId, other[j].m_proxyId));
    std::sort(keys.begin(), keys.end());
    return keys;
}

struct Context {
    explicit Context(uint32_t workers) : scratch(1 << 16) {
        const KnmPipelineContextParam param = {0, workers, kKnmPipelineTaskMode, 30, 0, nullptr};
        EXPECT_EQ(KnmPipelineContext::Initialize(&context, param, scratch.data(),
                                                 static_cast<uint32_t>(scratch.size() * 16)),
                  KNM_OK);
    }
    // The destructor body runs before the members are destroyed, so the scratch memory is still
    // there for Finalize.
    ~Context() { KnmPipelineContext::Finalize(&context, 0, 0, 0); }
    std::vector<__int128> scratch;
    KnmPipelineContext context;
};

std::vector<uint32_t> Search(KnmPipelineContext& context, KnmBroadphaseContainer& a,
                             KnmBroadphaseContainer& b, uint32_t capacity, KnmStatus* status) {
    std::vector<KnmConstraintPair> pairs(capacity);
    KnmFindPairsParam param{&a, &b, capacity, 0, nullptr, 0};
    // The count starts at -1, so a call that returns without writing it yields an empty list
    // instead of unset pairs.
    KnmFindPairsResult result{pairs.data(), -1};
    const int32_t held = context.m_heap.m_curStack; // the own-mode job manager's two blocks
    *status = KnmBroadphase_FindPairs(&context, &param, &result);
    EXPECT_EQ(context.m_heap.m_curStack, held) << "every scratch block released";
    std::vector<uint32_t> keys;
    for (int32_t i = 0; i < result.m_numPairs; ++i) keys.push_back(pairs[static_cast<size_t>(i)].Key());
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Every mix of kinds, serial and in tasks (one and four workers), against brute force.
TEST(KnmPairSearchTest, EveryKindMixMatchesBruteForce) {
    std::mt19937 rng(99);
    const std::vector<Body> first = Bodies(rng, 0, 250), second = Bodies(rng, 500, 180);
    for (uint32_t workers : {0u, 1u, 4u}) {
        Context ctx(workers);
        for (uint32_t kindA : {kKnmBroadphaseTree, kKnmBroadphaseArray})
            for (uint32_t kindB : {kKnmBroadphaseTree, kKnmBroadphaseArray}) {
                Container a(kindA, first, 7), b(kindB, second, 5);
                const auto pa = a.Proxies(), pb = b.Proxies();
                KnmStatus status;
                // The capacity cannot run out here: there are at most 250 * 180 = 45000 cross
                // pairs, and 250 bodies among themselves make 31125.
                EXPECT_EQ(Search(ctx.context, a.c, b.c, 100000, &status), Brute(pa, &pb))
                    << workers << " workers, kinds " << kindA << kindB;
                EXPECT_EQ(status, KNM_OK);
                if (kindA == kindB) {
                    const std::vector<uint32_t> within = Brute(pa, nullptr);
                    // The overflow check below needs more than 10 real pairs. This also keeps the
                    // comparison from passing on two empty lists.
                    ASSERT_GT(within.size(), 50u);
                    EXPECT_EQ(Search(ctx.context, a.c, a.c, 100000, &status), within)
                        << workers << " workers, kind " << kindA << " with itself";
                    // Overflow: exactly capacity pairs, and the status says so.
                    EXPECT_EQ(Search(ctx.context, a.c, a.c, 10, &status).size(), 10u);
                    EXPECT_EQ(status, KNM_ERR_OUT_OF_PAIRS);
                }
            }
    }
}

TEST(KnmPairSearchTest, ChecksBeforeWork) {
    Context ctx(0);
    std::mt19937 rng(3);
    Container a(kKnmBroadphaseArray, Bodies(rng, 0, 400), 1);
    KnmConstraintPair pair;
    KnmFindPairsParam param{&a.c, &a.c, 1, 0, nullptr, 0};
    KnmFindPairsResult result{nullptr, 0};
    EXPECT_EQ(KnmBroadphase_FindPairs(&ctx.context, &param, &result), KNM_ERR_INVALID_VALUE);
    result.m_pairs = &pair;
    // Leaves about 1024 bytes, too few for this search. The block is given back afterwards, so
    // that the last refusal comes from the kind and not from the memory.
    ctx.context.m_heap.Allocate(ctx.context.m_heap.GetRestBytes() - 1024, 16);
    EXPECT_EQ(KnmBroadphase_FindPairs(&ctx.context, &param, &result), KNM_ERR_OUT_OF_BUFFER);
    ctx.context.m_heap.Deallocate();
    a.c.m_kind = 5;
    EXPECT_EQ(KnmBroadphase_FindPairs(&ctx.context, &param, &result), KNM_ERR_INVALID_TYPE);
}

KnmSweepEntry Endpoint(int32_t cell, float local, uint32_t index) {
    return {cell, local, index, 0};
}

TEST(KnmPairSearchTest, EndpointSortAndSweepAxis) {
    // Equal coordinates (one written in the next cell): the later run's endpoint comes first.
    std::vector<KnmSweepEntry> e = {Endpoint(0, 5, 0), Endpoint(0, 1, 1), Endpoint(1, -995, 2),
                                    Endpoint(0, 3, 3), Endpoint(0, 1, 4)};
    std::vector<KnmSweepEntry> tmp(e.size());
    KnmEndpoints_MergeSort(e.data(), tmp.data(), static_cast<uint32_t>(e.size()));
    std::vector<uint32_t> order;
    for (const KnmSweepEntry& x : e) order.push_back(x.m_index);
    // With a cell size of 1000, index 2 lies at 1000 - 995 = 5, level with index 0. The sorted
    // coordinates are 1, 1, 3, 5, 5, and in both ties the higher index leads, so a stable sort
    // would fail here.
    EXPECT_EQ(order, (std::vector<uint32_t>{4, 1, 3, 2, 0}));

    auto axisOf = [](std::vector<KnmFloat3> mins) {
        std::vector<KnmBroadphaseProxy> p(mins.size());
        for (size_t i = 0; i < mins.size(); ++i) p[i].m_min.m_local = mins[i];
        return KnmBroadphase_SweepAxis(p.data(), static_cast<uint32_t>(p.size()), nullptr, 0);
    };
    EXPECT_EQ(axisOf({{0, 0, 0}, {1, 1, 1}}), 0) << "equal variances keep x";
    EXPECT_EQ(axisOf({{0, 0, 0}, {1, 2, 2}}), 1) << "y beats x, z equal to y stays y";
    EXPECT_EQ(axisOf({{0, 0, 0}, {1, 2, 3}}), 2);
    // The variance in cell terms: cells alone can make an axis the widest.
    std::vector<KnmBroadphaseProxy> p(2);
    // With the same cell size z is at 1000 - 990 = 10, against 5 in x and y, so z has the widest
    // spread.
    p[1].m_min.m_cell.z = 1;
    p[1].m_min.m_local = {5, 5, -990};
    EXPECT_EQ(KnmBroadphase_SweepAxis(p.data(), 2, nullptr, 0), 2);
}

} // namespace
