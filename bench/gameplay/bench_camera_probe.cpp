// The camera's collision probe through a physics world of 2,000 primitives (the cast scene of
// the world-cast benchmarks): per segment one Run, the sphere swept from the pivot out to the
// camera with every hit and back with every hit, the hits sorted along the line and walked.
// Ours: camera::CollisionProbe::Setup and Run (collision::CastFiltered twice, the collector and
// the sort in the probe's 128-hit block). Peer: btCollisionWorld::convexSweepTest with an
// all-hits callback forward and backward over the same shapes, then std::sort of the hits. The
// floor is our two sweeps alone with hit callbacks that keep nothing. One thread.
#include "engine/physics/collision_casts.h"
#include "engine/physics/physics_setup.h"
#include "gameplay/camera/camera_collision_probe.h"
#include "gameplay/camera/camera_frame.h"

#include "core/memory/frame_allocator.h"

#include "physics_cast_engine_scene.h"
#include "physics_cast_scene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace castscene;

struct EngineWorld {
    castscene::EngineScene scene;
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    std::unique_ptr<camera::CollisionProbe> probe;

    EngineWorld() {
        scene.Load();
        filter.CollidesWith = ~0u;
        filter.GeometrySet = 0;
        probe = std::make_unique<camera::CollisionProbe>();
    }

    // The camera at the segment's end, looking back along it at the pivot.
    void Setup(const Segment& s) {
        const Vec4 from = Vec4_Set(s.from.x, s.from.y, s.from.z, 1), to = Vec4_Set(s.to.x, s.to.y, s.to.z, 1);
        const Vec4 back = Vec4_Sub(from, to);
        float pitch, yaw;
        const float flat = std::sqrt(Vec4_GetX(back) * Vec4_GetX(back) + Vec4_GetZ(back) * Vec4_GetZ(back));
        pitch = std::atan2(Vec4_GetY(back), flat) * 57.29578f;
        yaw = std::atan2(-Vec4_GetX(back), -Vec4_GetZ(back)) * 57.29578f;
        const Mat44 camera = camera::MatrixFromAnglesAndPosition(pitch, yaw, 0, to);
        const float length = std::sqrt(Vec4_GetX(back) * Vec4_GetX(back) + Vec4_GetY(back) * Vec4_GetY(back) +
                                       Vec4_GetZ(back) * Vec4_GetZ(back));
        probe->Setup(from, camera, length, 0.0f, kSweepRadius, filter, &camera::CollisionProbe::EntryHit,
                     &camera::CollisionProbe::ExitHit, "soft");
    }
};

struct PeerHit {
    float distance;
    int kind;
};
struct AllHits : btCollisionWorld::ConvexResultCallback {
    std::vector<PeerHit>* hits;
    int kind;
    float length;
    bool forward;
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool) override {
        const float t = r.m_hitFraction;
        hits->push_back({forward ? t * length : (1.0f - t) * length, kind});
        return m_closestHitFraction; // keep sweeping: every hit
    }
};

EngineWorld& Ours() {
    static EngineWorld world;
    return world;
}
BulletWorld& Theirs() {
    static BulletWorld world;
    return world;
}

void Probe_Ours(benchmark::State& state) {
    EngineWorld& w = Ours();
    int64_t hits = 0;
    for (auto _ : state) {
        FrameRegion_Swap();
        for (const Segment& s : TheScene().segments) {
            w.Setup(s);
            w.probe->Run();
            hits += w.probe->hitCount;
        }
    }
    state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations() * kSegments);
    state.SetItemsProcessed(state.iterations() * kSegments);
}

int KeepNothing(const collision::QueryFilter*, collision::QueryHit*, int, const collision::QueryFilter*) {
    return 1;
}

// Floor: the two sweeps the probe makes, their hits dropped at once.
void Probe_Floor(benchmark::State& state) {
    EngineWorld& w = Ours();
    collision::QueryFilter f = w.filter;
    f.EntityType = camera::kProbeMaskWord;
    f.hitCallback = &KeepNothing;
    const float radius[4] = {kSweepRadius, kSweepRadius, kSweepRadius, kSweepRadius};
    for (auto _ : state) {
        FrameRegion_Swap();
        for (const Segment& s : TheScene().segments) {
            const float from[4] = {s.from.x, s.from.y, s.from.z, 1}, to[4] = {s.to.x, s.to.y, s.to.z, 1};
            collision::QueryHit hit;
            collision::CastFiltered(from, to, radius, false, 0, 0, 0, &f, &hit);
            collision::CastFiltered(to, from, radius, false, 0, 0, 0, &f, &hit);
            benchmark::DoNotOptimize(hit);
        }
    }
    state.SetItemsProcessed(state.iterations() * kSegments);
}

void Probe_Bullet(benchmark::State& state) {
    BulletWorld& w = Theirs();
    std::vector<PeerHit> hits;
    hits.reserve(256);
    int64_t total = 0;
    for (auto _ : state) {
        for (const Segment& s : TheScene().segments) {
            hits.clear();
            const btVector3 a = Bt(s.from), b = Bt(s.to);
            const float length = (b - a).length();
            btTransform from, to;
            from.setIdentity(), to.setIdentity();
            AllHits cb;
            cb.hits = &hits;
            cb.length = length;
            cb.kind = 0;
            cb.forward = true;
            from.setOrigin(a), to.setOrigin(b);
            w.world.convexSweepTest(&w.sweepShape, from, to, cb);
            cb.kind = 1;
            cb.forward = false;
            from.setOrigin(b), to.setOrigin(a);
            w.world.convexSweepTest(&w.sweepShape, from, to, cb);
            std::sort(hits.begin(), hits.end(), [](const PeerHit& x, const PeerHit& y) { return x.distance < y.distance; });
            total += static_cast<int64_t>(hits.size());
            benchmark::DoNotOptimize(hits.data());
        }
    }
    state.counters["hits"] = static_cast<double>(total) / static_cast<double>(state.iterations() * kSegments);
    state.SetItemsProcessed(state.iterations() * kSegments);
}

} // namespace

BENCHMARK(Probe_Ours)->Name("CameraProbe1000x2000/ours:camera::CollisionProbe::Run");
BENCHMARK(Probe_Bullet)->Name("CameraProbe1000x2000/peer:btCollisionWorld::convexSweepTest+std::sort");
BENCHMARK(Probe_Floor)->Name("CameraProbe1000x2000/floor:two collision::CastFiltered sweeps");
