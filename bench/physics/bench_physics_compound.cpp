// Box queries into a large compound of 1,000 children, 1,000 query boxes, each reporting every
// child whose tree box it meets. Two compounds: "Bricks", a 10 × 10 × 10 block of touching boxes
// (a structure, what compounds are made of), and "Scattered", boxes and spheres strewn through a
// 40-unit block (a broadphase's scene more than a compound's); children enter in a shuffled order.
// Ours: KnmLargeCompound::QueryBox with a counting callback, over a buffer with room for the
// compound's query index (built by the first walk, inside the timed loop). Bullet:
// btCompoundShape with the same children in the same order, its btDbvt walked by collideTV with a
// counting ICollide.
// "hits/query" is what each reports per query (our child boxes are widened by 0.001, so we may
// find a little more).
#include "external/kinemotion2.0/src/low_level/rigidbody/knm_large_compound.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCompoundShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kChildren = 1000, kQueries = 1000;

struct Child {
    bool box;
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

const Scene& TheScene(bool bricks) {
    static const Scene scenes[2] = {
        [] {
            Scene s;
            std::mt19937 rng(95);
            std::uniform_real_distribution<float> pos(0.0f, 40.0f), size(0.2f, 1.0f), extent(0.5f, 2.0f);
            for (uint32_t i = 0; i < kChildren; ++i)
                s.children.push_back({i % 2 == 0, size(rng), {pos(rng), pos(rng), pos(rng)}});
            for (uint32_t i = 0; i < kQueries; ++i) {
                const KnmFloat3 c = {pos(rng), pos(rng), pos(rng)};
                const KnmFloat3 h = {extent(rng), extent(rng), extent(rng)};
                s.queries.push_back({c - h, c + h});
            }
            return s;
        }(),
        [] {
            Scene s;
            std::mt19937 rng(96);
            for (uint32_t i = 0; i < kChildren; ++i)
                s.children.push_back(
                    {true,
                     0.5f,
                     {static_cast<float>(i % 10) + 0.5f, static_cast<float>((i / 10) % 10) + 0.5f,
                      static_cast<float>(i / 100) + 0.5f}});
            std::shuffle(s.children.begin(), s.children.end(), rng);
            std::uniform_real_distribution<float> pos(0.0f, 10.0f), extent(0.2f, 1.0f);
            for (uint32_t i = 0; i < kQueries; ++i) {
                const KnmFloat3 c = {pos(rng), pos(rng), pos(rng)};
                const KnmFloat3 h = {extent(rng), extent(rng), extent(rng)};
                s.queries.push_back({c - h, c + h});
            }
            return s;
        }()};
    return scenes[bricks ? 1 : 0];
}

bool CountChild(uint32_t, const KnmShape*, void* user) {
    ++*static_cast<uint64_t*>(user);
    return true;
}

void Ours(benchmark::State& state, bool bricks) {
    const Scene& scene = TheScene(bricks);
    // Room for the query index too: the compound then answers box walks through it.
    std::vector<__int128> buffer(
        (knmLargeCompoundBytes(kChildren) + knmLargeCompoundIndexBytes(kChildren)) / 16 + 1);
    KnmLargeCompound compound{};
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
    state.counters["hits/query"] =
        static_cast<double>(hits) / static_cast<double>(state.iterations()) / static_cast<double>(kQueries);
}

struct CountingCollide : btDbvt::ICollide {
    uint64_t hits = 0;
    void Process(const btDbvtNode*) override { ++hits; }
};

void Bullet(benchmark::State& state, bool bricks) {
    const Scene& scene = TheScene(bricks);
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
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

BENCHMARK_CAPTURE(Ours, bricks, true)
    ->Name("CompoundQueryBox1000Bricks/ours:KnmLargeCompound")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Bullet, bricks, true)
    ->Name("CompoundQueryBox1000Bricks/peer:bullet_compound_dbvt")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Ours, scattered, false)
    ->Name("CompoundQueryBox1000Scattered/ours:KnmLargeCompound")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Bullet, scattered, false)
    ->Name("CompoundQueryBox1000Scattered/peer:bullet_compound_dbvt")
    ->Unit(benchmark::kMicrosecond);
