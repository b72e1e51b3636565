// 32 thrown weapons in flight through a field of 1,000 boxes, one frame per iteration: the mode
// pass (UpdateThrowMode of each registered weapon: the owner's step, the body kept on the object,
// the flight's status sets, the mode's update) and each weapon's Update (tracking, the status
// step, the status pickup). The flight mode moves each weapon 0.5 a frame on its own heading
// (mostly level), round the field, and casts that segment.
// Ours: the segment goes through TraceFlightSegment (WeaponRayCast into world 0: collision::
// RayCast with the weapon's filter and pass-through callback, then the contact on a hit). Peer:
// the same frame with the segment cast by Bullet's btCollisionWorld::rayTest over a
// btDbvtBroadphase holding the same boxes. Floor: the same frame with the segment cast by the
// world's bare collision::RayCast (default filter, no callback, no contact): the engine ray every
// weapon cast must make. One thread.
#include "gameplay/weapons/throwable.h"
#include "gameplay/weapons/weapon_hits.h"

#include "core/memory/frame_allocator.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_query.h"
#include "engine/physics/physicsworld.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/tests/still_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameplay/weapons/tests/test_throw_mode.h"
#include "platform/time/frame_clock.h"
#include "testsupport/thread_frame_stack.h"

#include "physics_engine_start.h"
#include "physics_static_bodies.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using attachment::ThrowMode;
using attachment::tThrowable;

constexpr int kBoxes = 1000;
constexpr int kWeapons = 32;
constexpr float kStep = 0.5f;    // a fast axe's flight in one frame
constexpr float kField = 100.0f; // the field's width and depth; the flights wrap round it
constexpr float kHeight = 20.0f;
constexpr float kFrame = 1.0f / 30.0f;

struct Box {
    float half[3];
    float at[3];
};

struct Field {
    std::vector<Box> boxes;
    std::vector<Vec4> starts, steps;
    Field() {
        std::mt19937 rng(211);
        std::uniform_real_distribution<float> xz(0.0f, kField), y(0.0f, kHeight), size(0.3f, 1.2f),
            unit(-1.0f, 1.0f);
        for (int i = 0; i < kBoxes; ++i)
            boxes.push_back({{size(rng), size(rng), size(rng)}, {xz(rng), y(rng), xz(rng)}});
        for (int i = 0; i < kWeapons; ++i) {
            starts.push_back(Vec4_Set(xz(rng), y(rng), xz(rng), 1.0f));
            // A throw: mostly level, any heading.
            const Vec4 way =
                Vec4_Normalize3(Vec4_Set(unit(rng), 0.2f * unit(rng), unit(rng), 0.0f), Vec4_UnitZ());
            steps.push_back(Vec4_Scale(way, kStep));
        }
    }
};
const Field& TheField() {
    static const Field field;
    return field;
}

// The boxes in a Bullet collision world.
struct BulletField {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btCollisionWorld world{&dispatcher, &broadphase, &config};
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    BulletField() {
        for (const Box& b : TheField().boxes) {
            auto shape = std::make_unique<btBoxShape>(btVector3(b.half[0], b.half[1], b.half[2]));
            shape->setMargin(0.0f); // sharp corners, as ours
            auto object = std::make_unique<btCollisionObject>();
            object->setCollisionShape(shape.get());
            object->setWorldTransform(
                btTransform(btQuaternion::getIdentity(), btVector3(b.at[0], b.at[1], b.at[2])));
            world.addCollisionObject(object.get());
            shapes.push_back(std::move(shape));
            objects.push_back(std::move(object));
        }
        world.updateAabbs();
    }
    ~BulletField() {
        for (auto& o : objects) world.removeCollisionObject(o.get());
    }
    bool Ray(Vec4 from, Vec4 to) {
        const btVector3 a(Vec4_GetX(from), Vec4_GetY(from), Vec4_GetZ(from));
        const btVector3 b(Vec4_GetX(to), Vec4_GetY(to), Vec4_GetZ(to));
        btCollisionWorld::ClosestRayResultCallback result(a, b);
        world.rayTest(a, b, result);
        return result.hasHit();
    }
};
BulletField* g_bullet = nullptr;
int64_t g_hits = 0;
std::vector<uint8_t>* g_record = nullptr; // each segment's answer, while the check runs

// The flight: 0.5 along z a frame, round the field; the segment cast by ours or by Bullet.
enum Side : int { kOurs, kPeer, kFloor };

/// Back into the field across the face it left by (the block is periodic).
Vec4 Wrapped(Vec4 p) {
    float v[3] = {Vec4_GetX(p), Vec4_GetY(p), Vec4_GetZ(p)};
    const float size[3] = {kField, kHeight, kField};
    for (int k = 0; k < 3; ++k) {
        if (v[k] > size[k]) v[k] -= size[k];
        if (v[k] < 0.0f) v[k] += size[k];
    }
    return Vec4_Set(v[0], v[1], v[2], 1.0f);
}

bool FloorRay(Vec4 from, Vec4 to) {
    const collision::QueryFilter filter = collision::QueryFilter::Defaults();
    float a[4], b[4];
    std::memcpy(a, &from, sizeof a);
    std::memcpy(b, &to, sizeof b);
    collision::QueryHit hit;
    hit.Clear();
    collision::RayCast(a, b, &filter, &hit);
    return hit.client != nullptr && hit.fraction <= 1.0f;
}

template <int kSide> class FieldFlight final : public ThrowMode {
public:
    FieldFlight(tThrowable* t, const dc::tThrowModeData* d) : ThrowMode(t, d) {
        position = t->GetObjectTransform().r[3];
        for (size_t i = 0; i < TheField().starts.size(); ++i)
            if (Vec4_GetX(Vec4_LengthSquared3(Vec4_Sub(position, TheField().starts[i]))) < 1e-6f)
                step = TheField().steps[i];
    }
    Vec4 step = Vec4_Set(0.0f, 0.0f, kStep, 0.0f);
    bool Update(float) override {
        const Vec4 from = Vec4_WithW(position, 1.0f);
        const Vec4 to = Vec4_Add(from, step);
        bool hit;
        if constexpr (kSide == kPeer)
            hit = g_bullet->Ray(from, to);
        else if constexpr (kSide == kFloor)
            hit = FloorRay(from, to);
        else
            hit = throwable->TraceFlightSegment(from, to);
        g_hits += hit ? 1 : 0;
        if (g_record != nullptr) g_record->push_back(hit ? 1 : 0);
        position = Wrapped(to);
        throwable->MoveObject(position, 0.0f, transform);
        return false;
    }
};
static_assert(sizeof(FieldFlight<kOurs>) <= attachment::kThrowModeStorageSize &&
              alignof(FieldFlight<kOurs>) <= attachment::kThrowModeStorageAlign);

template <int kSide> ThrowMode* BuildFlight(tThrowable* t, const dc::tThrowModeData* d) {
    return t->EmplaceMode<FieldFlight<kSide>>(t, d);
}

// The owner: a creature that does nothing of its own.
using Thrower = gotest::StillCreature;

goGameObject* PlacedObject(std::vector<std::unique_ptr<goInstanceRecord>>* records,
                           std::vector<std::unique_ptr<goGameObject>>* objects, Vec4 at) {
    goInstanceRecord record{};
    record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    record.placement[0] = record.placement[4] = record.placement[8] = 1.0f;
    record.placement[9] = Vec4_GetX(at);
    record.placement[10] = Vec4_GetY(at);
    record.placement[11] = Vec4_GetZ(at);
    records->push_back(std::make_unique<goInstanceRecord>(record));
    objects->push_back(std::make_unique<goGameObject>(
        reinterpret_cast<const svrClientParm*>(records->back().get()), nullptr, nullptr));
    objects->back()->stateFlags |= kSvrStateActive;
    return objects->back().get();
}

// The boxes in world 0, the owner and the weapons' objects; once per process.
struct World {
    benchphysics::StaticBodies boxes;
    std::unique_ptr<testsupport::ThreadFrameStack> frameStack;
    std::vector<std::unique_ptr<goInstanceRecord>> records;
    std::vector<std::unique_ptr<goGameObject>> objects;
    std::unique_ptr<Thrower> owner;
    std::unique_ptr<attachment::AttachmentSystem> system;
    std::vector<goGameObject*> axes;
    dc::tThrowModeData returnMode{}, flight{};
    dc::tAttachments_tThrowable data{};
    BulletField bullet;

    World() {
        benchphysics::StartPhysicsEngine(kBoxes + 64);
        FrameClock_Init();
        frameStack = std::make_unique<testsupport::ThreadFrameStack>(1u << 20);
        for (const Box& b : TheField().boxes) {
            physicstest::ShapeSpec shape = physicstest::Box(b.half[0], b.half[1], b.half[2]);
            boxes.Add(shape, b.at[0], b.at[1], b.at[2]);
        }
        physics::PhysicsWorld::UpdateNow(physics::GetWorld(0), kFrame);
        owner = std::make_unique<Thrower>(PlacedObject(&records, &objects, Vec4_Set(50, 0, -5, 1)));
        system = std::make_unique<attachment::AttachmentSystem>(owner.get());
        for (const Vec4& at : TheField().starts) axes.push_back(PlacedObject(&records, &objects, at));
        flight = weapontest::StraightThrow();
        returnMode = flight;
        returnMode.Type = attachment::kTTReturn;
        data = weapontest::ThrowableRecord(&returnMode);
        data.CallbackDistance = 1000.0f;
        g_bullet = &bullet;
    }
};
World& TheWorld() {
    static World world;
    return world;
}

// The 32 weapons out on the field's flight of the side asked for, their objects back at the
// starts.
template <int kSide> std::vector<std::unique_ptr<tThrowable>> ThrowAll(World& w) {
    attachment::ThrowModes_Install(attachment::kTTStraight, &BuildFlight<kSide>);
    std::vector<std::unique_ptr<tThrowable>> weapons;
    static int request = 0;
    for (size_t i = 0; i < w.axes.size(); ++i) {
        Mat44 placed = Mat44_Identity();
        placed.r[3] = TheField().starts[i];
        w.axes[i]->transform.SetWorldMatrix(placed);
        weapons.push_back(std::make_unique<tThrowable>(w.system.get(), nullptr, &w.data, w.axes[i]));
        weapons.back()->BeginThrow(&w.flight, &request);
        weapons.back()->ReleaseByMode();
    }
    attachment::Throwables_ModePass(); // the release: ThrownOut of each
    return weapons;
}

void Frame(std::vector<std::unique_ptr<tThrowable>>& weapons) {
    attachment::Throwables_ModePass();
    for (auto& t : weapons) t->UpdateFrame(kFrame);
}

// The sides fly the same frames through the same boxes: of 300 frames' segments at most 1 % may be
// answered differently (Bullet's box casts are GJK-based: a segment that grazes a face, or starts
// in a box the flight goes on through, can come out the other way), and some must hit.
bool SameHits(World& w, int other, std::string* why) {
    std::vector<uint8_t> answers[2];
    for (int side = 0; side < 2; ++side) {
        auto weapons = side == 0        ? ThrowAll<kOurs>(w)
                       : other == kPeer ? ThrowAll<kPeer>(w)
                                        : ThrowAll<kFloor>(w);
        g_record = &answers[side];
        for (int f = 0; f < 300; ++f) {
            FrameRegion_Swap();
            Frame(weapons);
        }
        g_record = nullptr;
    }
    int64_t hits = 0, differ = 0;
    for (size_t i = 0; i < answers[0].size() && i < answers[1].size(); ++i) {
        hits += answers[0][i];
        differ += answers[0][i] != answers[1][i] ? 1 : 0;
    }
    if (answers[0].size() == answers[1].size() && hits > 0 && differ * 100 <= int64_t(answers[0].size()))
        return true;
    *why = "of " + std::to_string(answers[0].size()) + " segments, " + std::to_string(hits) + " hits, " +
           std::to_string(differ) + " answered differently";
    return false;
}

template <int kSide> void ThrowableFlights(benchmark::State& state) {
    World& w = TheWorld();
    if (kSide == kOurs) {
        std::string why;
        if (!SameHits(w, kFloor, &why) || !SameHits(w, kPeer, &why)) {
            state.SkipWithError(why.c_str());
            return;
        }
    }
    auto weapons = ThrowAll<kSide>(w);
    if (static_cast<int>(weapons.size()) != kWeapons || tThrowable::RegisteredCount() != kWeapons) {
        state.SkipWithError("the 32 weapons are not all registered");
        return;
    }
    g_hits = 0;
    for (auto _ : state) {
        FrameRegion_Swap();
        Frame(weapons);
    }
    state.counters["hit"] = static_cast<double>(g_hits) / static_cast<double>(state.iterations() * kWeapons);
    state.SetItemsProcessed(state.iterations() * kWeapons);
    attachment::ThrowModes_Install(attachment::kTTStraight, nullptr);
}

} // namespace

BENCHMARK(ThrowableFlights<kOurs>)->Name("ThrowableFlights32x1000/ours:TraceFlightSegment");
BENCHMARK(ThrowableFlights<kPeer>)->Name("ThrowableFlights32x1000/peer:btCollisionWorld::rayTest");
BENCHMARK(ThrowableFlights<kFloor>)->Name("ThrowableFlights32x1000/floor:collision::RayCast");
