// The concussion's shape test over 10,000 candidates: a sphere concussion growing from 2 to 3
// against spheres of radius 0.5, and a block concussion against points, beside FCL's
// collide() of the same sphere-sphere and sphere (radius 0)-box pairs, which makes the same
// overlap decision through its dispatch.
#include "gameplay/pickups/concussion.h"

#include <benchmark/benchmark.h>
#include <fcl/narrowphase/collision.h>
#include <fcl/narrowphase/collision_object.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// Counts how many of 10,000 seeded random points hit a sphere or a block volume, once through
// Concussion_TestShape and once through FCL. All four benchmarks draw their points from the one
// scene built by S(), and the FCL volumes repeat the scene's dimensions by hand, so a size changed
// in one place must be changed in the other. Setup, including FCL's candidate objects, stays
// outside the timed loops.
constexpr int kCandidates = 10000;

// The instances point back at the descriptions inside this same object, so a scene must not be
// copied or moved; S() keeps a single static one.
struct Scene {
    std::vector<Vec4> points;
    float radii[2] = {2.0f, 3.0f};
    float durations[1] = {1.0f};
    dc::tConcussionBlock::tBlock blocks[1] = {{2.0f, 2.0f, 2.0f, 0.0f, 3.0f}};
    dc::tConcussion sphere{};
    dc::tConcussionBlock block{};
    alignas(16) unsigned char sphereBlock[sizeof(ConcussionInstanceData)];
    alignas(16) unsigned char blockBlock[sizeof(ConcussionInstanceData)];
    ConcussionInstanceData* sphereInstance;
    ConcussionInstanceData* blockInstance;

    Scene() {
        std::mt19937 random(7);
        // A cube of side 12 around the origin mixes hits with misses: a reach of 3 + 0.5 covers
        // about 180 of 1,728 cubic units, roughly 1,040 of the points, and the 2 x 2 x 2 block
        // about 46.
        std::uniform_real_distribution<float> at(-6.0f, 6.0f);
        for (int i = 0; i < kCandidates; ++i)
            points.push_back(Vec4_Set(at(random), at(random), at(random), 1.0f));
        sphere.DataType = kConcussionDTRadius;
        sphere.Type = kConcussionTSphere;
        sphere.RadiusList.Set(radii, 2);
        sphere.DurationList.Set(durations, 1);
        block.DataType = kConcussionDTBlock;
        block.BlockList.Set(blocks, 1);
        block.DurationList.Set(durations, 1);
        sphereInstance = ConcussionInstance_Construct(sphereBlock);
        sphereInstance->description = &sphere;
        // The instance's state is written directly, since nothing in this benchmark advances it
        // over time.
        sphereInstance->warmUp = 0;
        sphereInstance->bufferIndex = 1;
        sphereInstance->shapes[0].radius.radius = 2.0f;
        sphereInstance->shapes[1].radius.radius = 3.0f;
        blockInstance = ConcussionInstance_Construct(blockBlock);
        blockInstance->description = &block;
        blockInstance->shapes[0].block.Width = blockInstance->shapes[0].block.Height = 2.0f;
        blockInstance->shapes[0].block.Depth = 2.0f;
        blockInstance->shapes[0].block.Position = 3.0f;
    }
};

Scene& S() {
    static Scene scene;
    return scene;
}

void Sphere_Ours(benchmark::State& state) {
    Scene& s = S();
    for (auto _ : state) {
        int hits = 0;
        for (const Vec4& p : s.points) {
            Vec4 direction;
            // The direction is an output this benchmark discards; the hit count is what keeps the
            // calls from being optimised away.
            hits += Concussion_TestShape(p, p, 0.5f, s.sphere, *s.sphereInstance, &direction) ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
}

void Block_Ours(benchmark::State& state) {
    Scene& s = S();
    for (auto _ : state) {
        int hits = 0;
        for (const Vec4& p : s.points) {
            Vec4 direction;
            hits += Concussion_TestShape(p, p, 0.0f, s.block, *s.blockInstance, &direction) ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
}

std::vector<fcl::CollisionObjectf> Candidates(float radius) {
    std::vector<fcl::CollisionObjectf> out;
    // One sphere is shared by all the objects through the shared_ptr; only the translation differs
    // between them.
    auto shape = std::make_shared<fcl::Spheref>(radius);
    for (const Vec4& p : S().points) {
        fcl::Transform3f at = fcl::Transform3f::Identity();
        at.translation() = fcl::Vector3f(Vec4_GetX(p), Vec4_GetY(p), Vec4_GetZ(p));
        out.emplace_back(shape, at);
    }
    return out;
}

void Sphere_Fcl(benchmark::State& state) {
    const std::vector<fcl::CollisionObjectf> candidates = Candidates(0.5f);
    fcl::CollisionObjectf volume(std::make_shared<fcl::Spheref>(3.0f), fcl::Transform3f::Identity());
    fcl::CollisionRequestf request;
    fcl::CollisionResultf result;
    for (auto _ : state) {
        int hits = 0;
        for (const fcl::CollisionObjectf& c : candidates) {
            // collide() adds to the result it is given and returns the contact count, so a contact
            // left from an earlier candidate would make later misses count as hits.
            result.clear();
            hits += fcl::collide(&volume, &c, request, result) != 0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
}

void Block_Fcl(benchmark::State& state) {
    // Radius 0 turns each candidate into a point, the counterpart of the 0.0f passed in
    // Block_Ours.
    const std::vector<fcl::CollisionObjectf> candidates = Candidates(0.0f);
    fcl::Transform3f at = fcl::Transform3f::Identity();
    at.translation() = fcl::Vector3f(0.0f, 0.0f, -3.0f); // the block sits 3 ahead, along -Z
    // Boxf takes full side lengths, so this spans -1 to 1 in x and y and -4 to -2 in z: (0.5, 0.5,
    // -3.5) is inside, (0.5, 0.5, 3) is not.
    fcl::CollisionObjectf volume(std::make_shared<fcl::Boxf>(2.0f, 2.0f, 2.0f), at);
    fcl::CollisionRequestf request;
    fcl::CollisionResultf result;
    for (auto _ : state) {
        int hits = 0;
        for (const fcl::CollisionObjectf& c : candidates) {
            result.clear();
            hits += fcl::collide(&volume, &c, request, result) != 0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
}

} // namespace

BENCHMARK(Sphere_Ours)->Name("ConcussionSphere10k/ours:Concussion_TestShape");
BENCHMARK(Sphere_Fcl)->Name("ConcussionSphere10k/peer:fcl");
BENCHMARK(Block_Ours)->Name("ConcussionBlock10k/ours:Concussion_TestShape");
BENCHMARK(Block_Fcl)->Name("ConcussionBlock10k/peer:fcl");
