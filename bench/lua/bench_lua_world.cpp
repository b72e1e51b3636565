// World.RaycastCollision from a Lua loop: 100,000 rays against 1,000 unit boxes of collision
// world 0, each hit giving the script its result table. The floor is the same collision::RayCast
// from C++ followed by the same result table (5 hash slots, two Vector boxes) in the same VM: the
// work the call itself needs. Bullet's btCollisionWorld::rayTest over the same boxes (its
// closest-hit callback) is reported beside them.
#include "core/memory/frame_allocator.h"
#include "core/memory/frame_stack.h"
#include "core/threads/scheduler.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/physics_setup.h"
#include "engine/physics/tests/collision_record_writer.h"
#include "engine/physics/tests/physics_test_support.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/api/world/lua_world_collision.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "platform/time/frame_clock.h"
#include "testsupport/thread_frame_stack.h"

#include <btBulletCollisionCommon.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kPool = 23;
constexpr int32_t kBoxes = 1000;
// The script in TheWorld writes this count as a literal 64, so the two must change together. With
// 64 rays the largest box index is 63 x 15 = 945, below kBoxes, so no two rays share a box.
constexpr int32_t kRays = 64; // distinct rays, cycled
// Serves both as the number of casts in one timed pass and as the number of hits that pass must
// report.
constexpr int64_t kCalls = 100000;

/// Box i of the grid: 40 x 25 boxes, 3 apart, on the ground.
void BoxCentre(int32_t i, float out[3]) {
    // Columns run along x and rows along z: box 47 is column 7 of row 1, so its centre is (21, 0,
    // 3).
    out[0] = float(i % 40) * 3.0f;
    out[1] = 0.0f;
    out[2] = float(i / 40) * 3.0f;
}

/// Ray k: straight down onto box k x 15 (all hit).
void Ray(int32_t k, float from[4], float to[4]) {
    float c[3];
    BoxCentre((k * 15) % kBoxes, c);
    // The quarter-unit offsets keep the ray off the box's exact centre but well inside its top
    // face. Ray 63 goes to box 945, centred at (75, 0, 69), and runs from (75.25, 5, 68.75) to
    // (75.25, -5, 68.75).
    from[0] = to[0] = c[0] + 0.25f;
    from[2] = to[2] = c[2] - 0.25f;
    from[1] = 5.0f;
    to[1] = -5.0f;
    from[3] = to[3] = 1.0f;
}

// Owns what the three benchmarks share. Both collision worlds work with raw pointers to things
// held here, so elements sit behind unique_ptr or in a list, where growth of the container does
// not move them.
struct World {
    physics::PoolLimits limits{kBoxes + 64, kBoxes + 64, 0, 256, 0, 0};
    // Seven 8-byte slots, each filled in TheWorld with the address of limits.
    uint8_t settings[56] = {};
    std::unique_ptr<testsupport::ThreadFrameStack> frameStack;
    std::vector<std::unique_ptr<goInstanceRecord>> records;
    std::vector<std::unique_ptr<goGameObject>> objects;
    // A list, because each client is created from the address of its element and a growing vector
    // would move the earlier ones.
    std::list<CollisionClientData> data;
    lua_State* L = nullptr;
    // Bullet's world of the same boxes.
    std::unique_ptr<btDefaultCollisionConfiguration> configuration;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<btCollisionWorld> bullet;
    std::unique_ptr<btBoxShape> box;
    std::vector<std::unique_ptr<btCollisionObject>> bodies;
};

// Builds the scene on the first call and returns the same one afterwards. Each benchmark calls it
// before its timed loop, so the setup is not measured. The World is never deleted, and a failed
// step that is checked aborts rather than leaving a partial scene to be timed.
World& TheWorld() {
    static World* world = [] {
        auto* w = new World;
        physicstest::StartMemory();
        if (!FrameRegion_Init(8u << 20)) std::abort();
        Scheduler_SetThreadSlot(0);
        if (!Scheduler_Start(1, std::aligned_alloc(16384, Scheduler_MemorySize(1)))) std::abort();
        w->frameStack = std::make_unique<testsupport::ThreadFrameStack>(4u << 20);
        for (uint32_t i = 0; i < 7; ++i) {
            const uint64_t ref = reinterpret_cast<uint64_t>(&w->limits);
            // The slots are copied as bytes because settings has no alignment for 64-bit values.
            // The address stays valid since the World is on the heap and does not move.
            std::memcpy(w->settings + 8 * i, &ref, 8);
        }
        Physics_CreateInHeapScope(w->settings, [](const void*, uint32_t) { return true; });
        FrameClock_Init();
        LuaCodeSideClasses_Register();
        LuaVectorClassInit();
        LuaGameObjectClassInit();
        LuaWorldClassInit();
        if (!GameObjectPool_CreateWithId(kPool)) std::abort();
        physicstest::RecordSpec spec;
        spec.shapes = {physicstest::Box(1, 1, 1)};
        // One serialized unit box serves all the objects; each still loads its own
        // CollisionClientData from it.
        const std::vector<uint8_t> bytes = physicstest::WriteCollisionRecord(spec);
        for (int32_t i = 0; i < kBoxes; ++i) {
            float c[3];
            BoxCentre(i, c);
            auto record = std::make_unique<goInstanceRecord>();
            record->typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
            // The first nine floats are the rotation and the last three the position. Ones at 0, 4
            // and 8 give the identity, so these boxes are axis-aligned like Bullet's.
            record->placement[0] = record->placement[4] = record->placement[8] = 1.0f;
            record->placement[9] = c[0];
            record->placement[10] = c[1];
            record->placement[11] = c[2];
            w->objects.push_back(std::make_unique<goGameObject>(
                reinterpret_cast<const svrClientParm*>(record.get()), nullptr, nullptr));
            // The object was built on record.get(). Moving the unique_ptr passes on ownership but
            // leaves the record at the same address.
            w->records.push_back(std::move(record));
            goGameObject* object = w->objects.back().get();
            object->stateFlags |= kSvrStateActive;
            w->data.emplace_back();
            if (CollisionClientData::Load(&w->data.back(), bytes.data(), bytes.size()) == nullptr)
                std::abort();
            CollisionClient* client = CollisionClient::Create(&w->data.back(), object, nullptr);
            if (client == nullptr || !client->AddToWorld()) std::abort();
            (void)GameObjectPool_Register(object, kPool, nullptr);
        }
        // This VM's collector is left running, so collecting the result tables is part of the
        // timings of both Ours and Floor.
        w->L = luaL_newstate();
        luaL_openlibs(w->L);
        LuaCreateMemoTables(w->L);
        // Puts the class modules into the globals table, where the script finds World; the stack
        // is emptied after each.
        for (const LuaClassDesc* desc : {static_cast<const LuaClassDesc*>(&g_LuaClassVector),
                                         static_cast<const LuaClassDesc*>(&g_LuaClassWorld)}) {
            lua_pushglobaltable(w->L);
            LuaPushModuleTable(desc, w->L, -1);
            lua_settop(w->L, 0);
        }
        // The script's rays, and its loop.
        lua_createtable(w->L, kRays, 0);
        for (int32_t k = 0; k < kRays; ++k) {
            float from[4], to[4];
            Ray(k, from, to);
            lua_createtable(w->L, 2, 0);
            // The new vector is on top of the stack, so its floats are filled in before
            // lua_rawseti pops it into the pair. The finished pair then goes to index k + 1, as
            // the script counts from 1.
            float* a = LuaNewVector(w->L);
            a[0] = from[0], a[1] = from[1], a[2] = from[2];
            lua_rawseti(w->L, -2, 1);
            float* b = LuaNewVector(w->L);
            b[0] = to[0], b[1] = to[1], b[2] = to[2];
            lua_rawseti(w->L, -2, 2);
            lua_rawseti(w->L, -2, k + 1);
        }
        lua_setglobal(w->L, "rays");
        // Cast looks the function up once and keeps it in a local, so the loop pays for the calls
        // and not for global lookups. Its first ray is rays[2], which is k = 1, the same start as
        // the C++ loops.
        if (luaL_dostring(w->L,
                          "function Cast(n) local cast, hits = World.RaycastCollision, 0 "
                          "for i = 1, n do local r = rays[i % 64 + 1] "
                          "if cast(r[1], r[2]) ~= nil then hits = hits + 1 end end return hits end") != 0)
            std::abort();

        w->configuration = std::make_unique<btDefaultCollisionConfiguration>();
        w->dispatcher = std::make_unique<btCollisionDispatcher>(w->configuration.get());
        w->broadphase = std::make_unique<btDbvtBroadphase>();
        w->bullet = std::make_unique<btCollisionWorld>(w->dispatcher.get(), w->broadphase.get(),
                                                       w->configuration.get());
        // Bullet takes half extents, so the box reaches from -1 to 1 on each axis. All the bodies
        // share this one shape.
        w->box = std::make_unique<btBoxShape>(btVector3(1, 1, 1));
        for (int32_t i = 0; i < kBoxes; ++i) {
            float c[3];
            BoxCentre(i, c);
            auto body = std::make_unique<btCollisionObject>();
            body->setCollisionShape(w->box.get());
            btTransform at;
            at.setIdentity();
            at.setOrigin(btVector3(c[0], c[1], c[2]));
            // The transform is set before the body is added, because addCollisionObject computes
            // the broadphase bounds from it.
            body->setWorldTransform(at);
            w->bullet->addCollisionObject(body.get());
            w->bodies.push_back(std::move(body));
        }
        w->bullet->updateAabbs();
        return w;
    }();
    return *world;
}

void Ours(benchmark::State& state) {
    World& w = TheWorld();
    lua_State* L = w.L;
    for (auto _ : state) {
        lua_getglobal(L, "Cast");
        lua_pushinteger(L, kCalls);
        // Every ray is aimed at a box, so a smaller count means a broken scene or query, which is
        // reported instead of passing as a fast result.
        if (lua_pcall(L, 1, 1, 0) != 0 || lua_tointeger(L, -1) != kCalls) state.SkipWithError("rays missed");
        lua_settop(L, 0);
    }
    // Clears the leftover result tables outside the timing, so the next benchmark on this VM does
    // not pay for them.
    lua_gc(L, LUA_GCCOLLECT, 0);
}

void Floor(benchmark::State& state) {
    World& w = TheWorld();
    lua_State* L = w.L;
    float from[kRays][4], to[kRays][4];
    for (int32_t k = 0; k < kRays; ++k) Ray(k, from[k], to[k]);
    for (auto _ : state) {
        int64_t hits = 0;
        for (int64_t i = 0; i < kCalls; ++i) {
            // Follows the script's order: i = 0 gives ray 1, i = 62 gives ray 63 and i = 63 wraps
            // to ray 0.
            const int32_t k = int32_t((i + 1) % kRays);
            collision::QueryFilter params = LuaWorld_DefaultCollisionParams();
            collision::QueryHit hit;
            LuaWorld_PresetCollisionResult(&hit);
            uint32_t n;
            {
                // The bookmark covers only the cast; n and hit are declared outside because they
                // are read after it ends.
                tb::ScopedStandardBookmarkAllocator mark;
                n = collision::RayCast(from[k], to[k], &params, &hit);
            }
            if (n == 0) continue;
            LuaWorld_PushCollisionResult(L, hit);
            // Keeps the stack level over 100,000 hits and leaves the table to the collector, as
            // the script does when it drops its result.
            lua_pop(L, 1);
            ++hits;
        }
        if (hits != kCalls) state.SkipWithError("rays missed");
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
}

struct ClosestHit : btCollisionWorld::ClosestRayResultCallback {
    using ClosestRayResultCallback::ClosestRayResultCallback;
};

// Times the ray query alone: no Lua value is made here, so this row does less work than the other
// two.
void Bullet(benchmark::State& state) {
    World& w = TheWorld();
    btVector3 from[kRays], to[kRays];
    for (int32_t k = 0; k < kRays; ++k) {
        float a[4], b[4];
        Ray(k, a, b);
        from[k] = btVector3(a[0], a[1], a[2]);
        to[k] = btVector3(b[0], b[1], b[2]);
    }
    for (auto _ : state) {
        int64_t hits = 0;
        for (int64_t i = 0; i < kCalls; ++i) {
            const int32_t k = int32_t((i + 1) % kRays);
            // A new callback for each ray, since it keeps the closest hit so far and a reused one
            // would carry the last ray's result over.
            ClosestHit callback(from[k], to[k]);
            w.bullet->rayTest(from[k], to[k], callback);
            hits += callback.hasHit() ? 1 : 0;
        }
        if (hits != kCalls) state.SkipWithError("rays missed");
    }
}

} // namespace

// One iteration is a whole pass of kCalls rays, so a reading of 50 ms means 500 ns a ray. The
// x100000 in the names is plain text and does not follow kCalls.
BENCHMARK(Ours)->Unit(benchmark::kMillisecond)->Name("LuaWorldRaycast/ours:World.RaycastCollision x100000");
BENCHMARK(Floor)->Unit(benchmark::kMillisecond)->Name("LuaWorldRaycast/floor:RayCast+result table x100000");
BENCHMARK(Bullet)
    ->Unit(benchmark::kMillisecond)
    ->Name("LuaWorldRaycast/peer:btCollisionWorld::rayTest x100000");
