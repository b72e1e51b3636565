// Forty creatures crossing a walled 30 × 30 m floor for 90 frames: two blocks of 4 × 5, 1.25 m
// apart (their 0.6 m circles almost touching), walk head on at each other's places, jam in the
// middle and push through. Ours: MotionSolve_RunFrame over a pool of 40 walking records (locomotion
// jobs, the passes with the contact search and pair response between them, one sweep move per
// creature and pass, the write-back). Bullet: 40 btKinematicCharacterControllers with
// btPairCachingGhostObject capsules of the same radius in a btCollisionWorld holding the same
// boxes, each ghost also seeing the others, stepped toward the same targets at the same
// move-to-point speed. Bullet's controllers write the shared broadphase and their pair caches as
// they step, so they step one after another: its row is the same work at every worker count.
#include "core/system/debug_output.h"
#include "core/threads/scheduler.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/physics_setup.h"
#include "engine/physics/physicsworld.h"
#include "engine/physics/tests/collision_record_writer.h"
#include "framework/schema/schema.h"
#include "gameobjects/creatures/soldier/creature_queries.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameplay/movement/motion_params.h"
#include "gameplay/movement/motion_solve.h"
#include "testsupport/thread_frame_stack.h"

#include "physics_engine_start.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <vector>

namespace {

constexpr int kCreatures = 40;
constexpr int kFrames = 90;
constexpr float kDt = 1.0f / 30.0f;
constexpr float kWalkTime = 3.0f;
constexpr float kRadius = 0.6f;
constexpr float kMaxSpeed = 10.0f; // the motion parameters' default

struct BoxSpec {
    float at[3], half[3];
};
const BoxSpec kRoom[] = {
    {{0, -1, 0}, {15, 1, 15}},
    {{0, 1.5f, -15.5f}, {16, 1.5f, 0.5f}},
    {{0, 1.5f, 15.5f}, {16, 1.5f, 0.5f}},
    {{-15.5f, 1.5f, 0}, {0.5f, 1.5f, 16}},
    {{15.5f, 1.5f, 0}, {0.5f, 1.5f, 16}},
};

struct Walk {
    float start[3], target[3];
};
/// Block A (z −4) and block B (z +4) trade places; B's columns a quarter step aside, so the
/// crowd neither stalls face to face nor slips through untouched.
std::vector<Walk> Walks() {
    std::vector<Walk> walks;
    for (int block = 0; block < 2; ++block)
        for (int i = 0; i < kCreatures / 2; ++i) {
            const float x = -1.875f + 1.25f * float(i % 4) + (block == 1 ? 0.3f : 0.0f);
            const float z = (block == 0 ? -4.0f : 4.0f) + 1.25f * (float(i / 4) - 2.0f);
            walks.push_back(Walk{{x, 0, z}, {x, 0, -z}});
        }
    return walks;
}

// The solve's log lines (a jam resolves more than ten overlaps in a call on most frames): counted,
// not written, so the terminal's flushes are not timed.
std::atomic<int64_t> g_logLines{0};
void CountLine(const char*) {
    g_logLines.fetch_add(1, std::memory_order_relaxed);
}

struct EngineCrowd {
    std::unique_ptr<testsupport::ThreadFrameStack> frameStack;
    std::vector<std::unique_ptr<goInstanceRecord>> records;
    std::vector<std::unique_ptr<goGameObject>> objects;
    std::list<CollisionClientData> data;
    std::unique_ptr<CreatureMotionRecord[]> motion;
    CreatureMotionPool pool{nullptr, 1.0f, CreatureMotionTuning{}};
    std::vector<Walk> walks = Walks();
    void* schedulerBlock = nullptr;
    int workers = 0;

    EngineCrowd() {
        benchphysics::StartPhysicsEngine(64);
        dc::InstallSchema();
        frameStack = std::make_unique<testsupport::ThreadFrameStack>(8u << 20);
        for (const BoxSpec& b : kRoom) {
            physicstest::RecordSpec spec;
            spec.shapes = {physicstest::Box(b.half[0], b.half[1], b.half[2])};
            const std::vector<uint8_t> bytes = physicstest::WriteCollisionRecord(spec);
            data.emplace_back();
            if (CollisionClientData::Load(&data.back(), bytes.data(), bytes.size()) == nullptr) std::abort();
            goInstanceRecord record{};
            record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
            record.placement[0] = record.placement[4] = record.placement[8] = 1.0f;
            record.placement[9] = b.at[0];
            record.placement[10] = b.at[1];
            record.placement[11] = b.at[2];
            records.push_back(std::make_unique<goInstanceRecord>(record));
            objects.push_back(std::make_unique<goGameObject>(
                reinterpret_cast<const svrClientParm*>(records.back().get()), nullptr, nullptr));
            objects.back()->stateFlags |= kSvrStateActive;
            CollisionClient* c = CollisionClient::Create(&data.back(), objects.back().get(), nullptr);
            if (c == nullptr || !c->AddToWorld()) std::abort();
        }
        physics::PhysicsWorld::UpdateNow(physics::GetWorld(0), kDt);
        CreatureMotion_ResetTuning();
        pool.tuning = CreatureMotionPool_Get()->tuning; // the game's start values: sub-stepping on
        tb::SetDebugSink(&CountLine);
    }

    void UseWorkers(int n) {
        if (n == workers) return;
        if (schedulerBlock != nullptr) {
            Scheduler_Shutdown();
            std::free(schedulerBlock);
        }
        Scheduler_SetThreadSlot(0);
        schedulerBlock = std::aligned_alloc(16384, Scheduler_MemorySize(n));
        if (!Scheduler_Start(n, schedulerBlock)) std::abort();
        workers = n;
    }

    /// Every walker back at its start with its move-to-point.
    void Reset() {
        motion = std::make_unique<CreatureMotionRecord[]>(kCreatureMotionRecords);
        pool.records = motion.get();
        dc::tMotionParams radius;
        CreatureMotionParams_InitDefaults(&radius);
        radius.EnvironmentCollisionRadius = kRadius;
        radius.EnvironmentCollisionRadius_IsNull = 0;
        for (int i = 0; i < kCreatures; ++i) {
            CreatureMotionRecord& r = motion[size_t(i)];
            const Walk& w = walks[size_t(i)];
            r.used.store(1);
            r.owned = 1;
            r.Attach(nullptr);
            r.finalOverride = radius;
            r.hasFinalOverride = 1;
            r.ResetToPose(MotionYaw_Rotation(0.0f, Vec4_Set(w.start[0], w.start[1], w.start[2], 1)));
            r.header.mode = kMotionModeMoveToPoint;
            r.header.moveTarget = Vec4_Set(w.target[0], w.target[1], w.target[2], 1);
            r.header.moveTimeLeft = kWalkTime;
        }
    }

    void Run() {
        for (int f = 0; f < kFrames; ++f) {
            FrameRegion_Swap();
            MotionSolve_RunFrame(&pool, kDt, true);
        }
    }

    /// The closest any two creatures' circles came at the end, and how far they walked.
    void Report(float* gap, float* walked) const {
        *gap = 1e9f;
        *walked = 0.0f;
        for (int a = 0; a < kCreatures; ++a) {
            const Vec4 p = motion[size_t(a)].motion.position;
            *walked += std::fabs(Vec4_GetZ(p) - walks[size_t(a)].start[2]) / float(kCreatures);
            for (int b = a + 1; b < kCreatures; ++b) {
                const Vec4 d = Vec4_Sub(p, motion[size_t(b)].motion.position);
                *gap = std::min(*gap, std::hypot(Vec4_GetX(d), Vec4_GetZ(d)) - 2.0f * kRadius);
            }
        }
    }
};

struct BulletCrowd {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btGhostPairCallback ghostPairs;
    btCollisionWorld world{&dispatcher, &broadphase, &configuration};
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> boxes;
    btCapsuleShape capsule{kRadius, 0.6f};
    std::vector<std::unique_ptr<btPairCachingGhostObject>> ghosts;
    std::vector<std::unique_ptr<btKinematicCharacterController>> controllers;
    std::vector<Walk> walks = Walks();

    // The world outlives the objects below it, so it must let go of them first: its destructor
    // would walk their freed proxies.
    ~BulletCrowd() {
        for (const auto& ghost : ghosts) world.removeCollisionObject(ghost.get());
        for (const auto& box : boxes) world.removeCollisionObject(box.get());
    }

    BulletCrowd() {
        broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs);
        for (const BoxSpec& b : kRoom) {
            shapes.push_back(std::make_unique<btBoxShape>(btVector3(b.half[0], b.half[1], b.half[2])));
            boxes.push_back(std::make_unique<btCollisionObject>());
            btTransform t;
            t.setIdentity();
            t.setOrigin(btVector3(b.at[0], b.at[1], b.at[2]));
            boxes.back()->setWorldTransform(t);
            boxes.back()->setCollisionShape(shapes.back().get());
            world.addCollisionObject(boxes.back().get());
        }
        for (int i = 0; i < kCreatures; ++i) {
            ghosts.push_back(std::make_unique<btPairCachingGhostObject>());
            btPairCachingGhostObject& ghost = *ghosts.back();
            ghost.setCollisionShape(&capsule);
            ghost.setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
            world.addCollisionObject(&ghost, btBroadphaseProxy::CharacterFilter,
                                     btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter |
                                         btBroadphaseProxy::CharacterFilter);
            controllers.push_back(std::make_unique<btKinematicCharacterController>(&ghost, &capsule, 0.4f));
            controllers.back()->setGravity(btVector3(0, -9.81f, 0));
        }
    }

    btVector3 Start(int i) const {
        const Walk& w = walks[size_t(i)];
        return btVector3(w.start[0], kRadius + 0.3f + 0.01f, w.start[2]);
    }

    void Reset() {
        for (int i = 0; i < kCreatures; ++i) {
            btTransform t;
            t.setIdentity();
            t.setOrigin(Start(i));
            controllers[size_t(i)]->reset(&world);
            controllers[size_t(i)]->warp(t.getOrigin());
            ghosts[size_t(i)]->setWorldTransform(t);
        }
    }

    void Run() {
        for (int f = 0; f < kFrames; ++f) {
            // The move-to-point speed: what is left of the way over what is left of the time.
            const float left = std::max(kWalkTime - float(f) * kDt, kDt);
            for (int i = 0; i < kCreatures; ++i) {
                const btVector3 at = ghosts[size_t(i)]->getWorldTransform().getOrigin();
                const Walk& w = walks[size_t(i)];
                btVector3 v((w.target[0] - at.x()) / left, 0, (w.target[2] - at.z()) / left);
                if (v.length() > kMaxSpeed) v *= kMaxSpeed / v.length();
                controllers[size_t(i)]->setWalkDirection(v * kDt);
                controllers[size_t(i)]->updateAction(&world, kDt);
            }
        }
    }

    void Report(float* gap, float* walked) const {
        *gap = 1e9f;
        *walked = 0.0f;
        for (int a = 0; a < kCreatures; ++a) {
            const btVector3 p = ghosts[size_t(a)]->getWorldTransform().getOrigin();
            *walked += std::fabs(p.z() - walks[size_t(a)].start[2]) / float(kCreatures);
            for (int b = a + 1; b < kCreatures; ++b) {
                const btVector3 q = ghosts[size_t(b)]->getWorldTransform().getOrigin();
                *gap = std::min(*gap, std::hypot(p.x() - q.x(), p.z() - q.z()) - 2.0f * kRadius);
            }
        }
    }
};

EngineCrowd& Ours() {
    static EngineCrowd crowd;
    return crowd;
}
BulletCrowd& Theirs() {
    static BulletCrowd crowd;
    return crowd;
}

void CrowdSolve_Ours(benchmark::State& state) {
    EngineCrowd& crowd = Ours();
    crowd.UseWorkers(int(state.range(0)));
    const int64_t linesBefore = g_logLines.load();
    for (auto _ : state) {
        state.PauseTiming();
        crowd.Reset();
        state.ResumeTiming();
        crowd.Run();
    }
    float gap, walked;
    crowd.Report(&gap, &walked);
    state.counters["closest_gap_m"] = gap;
    state.counters["walked_m"] = walked;
    state.counters["log_lines_per_frame"] =
        double(g_logLines.load() - linesBefore) / double(std::max<int64_t>(state.iterations() * kFrames, 1));
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void CrowdSolve_Bullet(benchmark::State& state) {
    BulletCrowd& crowd = Theirs();
    for (auto _ : state) {
        state.PauseTiming();
        crowd.Reset();
        state.ResumeTiming();
        crowd.Run();
    }
    float gap, walked;
    crowd.Report(&gap, &walked);
    state.counters["closest_gap_m"] = gap;
    state.counters["walked_m"] = walked;
    state.SetItemsProcessed(state.iterations() * kFrames);
}

} // namespace

BENCHMARK(CrowdSolve_Ours)
    ->Name("CrowdSolve40x90/ours:MotionSolve_RunFrame")
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(CrowdSolve_Bullet)
    ->Name("CrowdSolve40x90/peer:btKinematicCharacterController")
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
