// Box queries into a large compound: 1,000 children (boxes and spheres) scattered in a 40-unit
// block, 1,000 query boxes of 1 to 4 units, each reporting every child whose tree box it meets.
// Ours: KnmLargeCompound::QueryBox with a counting callback. Bullet: btCompoundShape with the
// same children, its btDbvt walked by collideTV with a counting ICollide. "hits/query" is what
// each reports per query (Bullet's child boxes carry no 0.001 widening, so it may find a little
// fewer).
#include "external/kinemotion2.0/src/low_level/rigidbody/knm_large_compound.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

// Scatters one seeded set of children and query boxes, loads the children into each library's
// compound outside the timed loop, then times all the queries as one iteration. Both sides only
// count the tree boxes met and make no exact shape test, so the time is that of the tree walk and
// its callback. The hit counts run on over all iterations and are divided out at the end.
constexpr uint32_t kChildren = 1000, kQueries = 1000;

struct Child {
    bool box;
    // Half the edge of a box or the radius of a sphere, so either kind has the same half extent in
    // the tree.
    float size;
    KnmFloat3 at;
};
struct Query {
    KnmFloat3 lo, hi;
};

struct Scene {
    std::vector<Child> children;
    std::vector<Query> queries;
};

const Scene& TheScene() {
    static const Scene scene = [] {
        Scene s;
        std::mt19937 rng(95);
        std::uniform_real_distribution<float> pos(0.0f, 40.0f), size(0.2f, 1.0f), extent(0.5f, 2.0f);
        for (uint32_t i = 0; i < kChildren; ++i)
            s.children.push_back({i % 2 == 0, size(rng), {pos(rng), pos(rng), pos(rng)}});
        for (uint32_t i = 0; i < kQueries; ++i) {
            // The extents are half sizes, and only the centre is kept inside the block: a centre
            // at 0 with a half size of 2 starts at -2.
            const KnmFloat3 c = {pos(rng), pos(rng), pos(rng)}, h = {extent(rng), extent(rng), extent(rng)};
            s.queries.push_back({c - h, c + h});
        }
        return s;
    }();
    return scene;
}

// The user pointer must be the address of a uint64_t, as it is cast without a check. Returning
// true each time lets the query go on to the remaining children.
bool CountChild(uint32_t, const KnmShape*, void* user) {
    ++*static_cast<uint64_t*>(user);
    return true;
}

void Ours(benchmark::State& state) {
    const Scene& scene = TheScene();
    std::vector<__int128> buffer(knmLargeCompoundBytes(kChildren) / 16 + 1);
    KnmLargeCompound compound{};
    // A failed set-up leaves before any child is pushed, so nothing below runs on an unprepared
    // compound.
    if (knmLargeCompoundInit(&compound, kChildren, buffer.data(),
                             static_cast<uint32_t>(buffer.size() * 16)) != KNM_OK) {
        state.SkipWithError("compound set-up failed");
        return;
    }
    for (const Child& c : scene.children) {
        KnmShape s = KnmShape::Defaults();
        s.m_type = c.box ? kKnmShapeBox : kKnmShapeSphere;
        s.m_vecData[0] = s.m_vecData[1] = s.m_vecData[2] = c.size;
        s.m_offsetPosition = c.at;
        // The shape is pushed first because the tree insert needs the index that Push returns.
        const uint32_t index = compound.m_shapes.Push(s);
        knmLargeCompoundInsert(&compound, kKnmCompoundNone, index, ~0u, ~0u, c.at, {c.size, c.size, c.size});
    }
    uint64_t hits = 0;
    for (auto _ : state) {
        for (const Query& q : scene.queries) {
            KnmCompoundQueryBox query;
            query.m_aabbMin = q.lo;
            query.m_aabbMax = q.hi;
            compound.QueryBox(&CountChild, query, &hits);
        }
        benchmark::DoNotOptimize(hits);
    }
    // With 3 iterations and 12,000 hits this gives 12,000 / 3 / 1,000 = 4 hits per query.
    state.counters["hits/query"] =
        static_cast<double>(hits) / static_cast<double>(state.iterations()) / static_cast<double>(kQueries);
}

// collideTV calls Process once for each leaf whose box meets the volume, so hits counts children
// and not the inner nodes passed on the way.
struct CountingCollide : btDbvt::ICollide {
    uint64_t hits = 0;
    void Process(const btDbvtNode*) override { ++hits; }
};

void Bullet(benchmark::State& state) {
    const Scene& scene = TheScene();
    // btCompoundShape keeps plain pointers and does not delete its children, so this vector owns
    // them. It is declared before the compound so that it is destroyed after it.
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    // The true asks for the dynamic tree; without it getDynamicAabbTree would return null and
    // there would be nothing to walk.
    btCompoundShape compound(true, kChildren);
    for (const Child& c : scene.children) {
        if (c.box)
            shapes.push_back(std::make_unique<btBoxShape>(btVector3(c.size, c.size, c.size)));
        else
            shapes.push_back(std::make_unique<btSphereShape>(c.size));
        btTransform t;
        t.setIdentity();
        t.setOrigin(btVector3(c.at.x, c.at.y, c.at.z));
        compound.addChildShape(t, shapes.back().get());
    }
    const btDbvt* tree = compound.getDynamicAabbTree();
    CountingCollide count;
    for (auto _ : state) {
        for (const Query& q : scene.queries) {
            // The volume is built inside the timed loop, just as the query struct is filled inside
            // the loop of the other benchmark.
            const btDbvtVolume volume =
                btDbvtVolume::FromMM(btVector3(q.lo.x, q.lo.y, q.lo.z), btVector3(q.hi.x, q.hi.y, q.hi.z));
            tree->collideTV(tree->m_root, volume, count);
        }
        benchmark::DoNotOptimize(count.hits);
    }
    state.counters["hits/query"] = static_cast<double>(count.hits) / static_cast<double>(state.iterations()) /
                                   static_cast<double>(kQueries);
}

} // namespace

// One iteration is 1,000 queries, so a reported 500 us means 0.5 us a query.
BENCHMARK(Ours)->Name("CompoundQueryBox1000/ours:KnmLargeCompound")->Unit(benchmark::kMicrosecond);
BENCHMARK(Bullet)->Name("CompoundQueryBox1000/peer:bullet_compound_dbvt")->Unit(benchmark::kMicrosecond);
