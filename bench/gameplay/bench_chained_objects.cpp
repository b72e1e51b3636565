// The chained objects' frame step: 64 registered chain points, 8 of them bound to chains of
// 100 links that the player holds with both hands (each frame the registry pass, the idle
// link object and 8 slot updates with their three nearest-link searches and pulls; the chains'
// own step is paused here, bench_chain_simulation measures it), against the same arithmetic on
// plain arrays (the floor: no peer runs our chains).
#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/text/hash_id_tree.h"
#include "core/text/string_hash.h"
#include "framework/pools/named_pool_registry.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_client.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_chained_object.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "platform/time/frame_clock.h"
#include "testsupport/hash_id_nodes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

// The player's skeleton as this benchmark's stand-in of the animation layer keeps it.
struct anmSkeleton {
    // Slots follow the order of kHands: 0 left hand, 1 right hand, 2 pelvis. The findJoint hook
    // returns such an index and the matrix hook reads this array with it.
    Mat44 joints[3];
};

namespace {

constexpr int32_t kPoints = 64;
constexpr int32_t kBound = 8;
constexpr int32_t kLinks = 100;
constexpr int32_t kBenchPool = 3;
// The constructor aborts unless each bound chain comes out with exactly kLinks points, so this
// length and kLinks have to be changed together.
constexpr float kLength = 12.95f; // 100 links
constexpr float kRadius = 20.0f;

const uint64_t kHands[3] = {StringHash64NoCase("LeftBladeThumbPivot1"),
                            StringHash64NoCase("RightBladeThumbPivot1"), StringHash64NoCase("JOPelvis1")};

// Read by the currentPlayer hook. A hook that went through Chains() instead could re-enter that
// function's static while its constructor is still running updates, which is undefined behaviour.
goPlayer* g_benchPlayer = nullptr;

// Must stay at one address: the hooks and game objects are given pointers to its player, skeleton
// and records.
struct ChainWorld {
    struct Object {
        goInstanceRecord record{};
        std::unique_ptr<goGameObject> object;
    };
    // Held by pointer so that growing the vector does not move an Object, whose record address has
    // already been passed to its game object's constructor.
    std::vector<std::unique_ptr<Object>> points;
    Object hero;
    // Raw storage, because the soldier's constructor takes the hero's game object, which exists
    // only partway through ChainWorld's own constructor. The alignas gives placement new the
    // alignment it requires.
    alignas(goSoldier) unsigned char body[sizeof(goSoldier)];
    goPlayer player;
    anmSkeleton skeleton;
    dc::tCreature spawn{};

    static goPlayer* CurrentPlayer();

    // Fills the type word before constructing, since the constructor is handed the record. The
    // Object keeps ownership; the returned pointer is only borrowed.
    static goGameObject* Make(Object& o, const Mat44& placement) {
        o.record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        o.object.reset(new goGameObject(reinterpret_cast<const svrClientParm*>(&o.record), nullptr, nullptr));
        o.object->transform.local = placement;
        return o.object.get();
    }

    ChainWorld() {
        Mem_Startup();
        testsupport::StartHashIdNodePool();
        // 4 << 20 is 4,194,304 bytes, a multiple of the 4096 alignment, as std::aligned_alloc
        // expects.
        constexpr uint32_t kBytes = 4u << 20;
        HeapZone* zone = Mem_CreateHeap(std::aligned_alloc(4096, kBytes), kBytes, "BenchChains", nullptr);
        if (zone == nullptr ||
            !NamedPool_Register(&tFlyingSystem::s_kind, "tFlyingSystem", 16, sizeof(tFlyingSystem)))
            std::abort();
        // The order counts: the kind is registered, the registry built, the entry looked up and
        // its count raised, and only then are the pools created from the zone.
        NamedPoolRegistry_Build();
        NamedPoolRegistry_Find(StringHash64NoCase("tFlyingSystem"))->AddCount(zone, 16);
        if (!NamedPoolRegistry_CreatePools(zone) || !GameObjectPool_CreateWithId(kBenchPool)) std::abort();

        goCreatureSeamHooks creatures{};
        creatures.currentPlayer = &ChainWorld::CurrentPlayer;
        goCreatureSeams_Install(&creatures);
        goSeamHooks skeletons{};
        skeletons.skeletonGetJointWorldMatrix = [](const anmSkeleton* s, int32_t joint, Mat44* out) {
            *out = s->joints[joint];
        };
        goSeams_Install(&skeletons);
        goObjectSeamHooks joints{};
        // The search starts one past "after", so -1 searches from the beginning and passing the
        // last result continues from there. For the right hand's hash, after = -1 gives 1, and
        // after = 1 gives -1.
        joints.findJoint = [](const anmSkeleton*, uint64_t hash, int32_t after) -> int32_t {
            for (int32_t i = after + 1; i < 3; ++i)
                if (kHands[i] == hash) return i;
            return -1;
        };
        goObjectSeams_Install(&joints);

        // The player stands half a metre from the eight bound chains, hands at 4.4 and 4.6.
        goGameObject* heroObject = Make(hero, Mat44_Identity());
        auto* heroBody = new (body) goSoldier(heroObject, &spawn);
        heroBody->localTransform.r[3] = Vec4_Set(0.5f, 0.0f, 0.0f, 1.0f);
        player.Possess(heroBody);
        g_benchPlayer = &player;
        const float heights[3] = {4.4f, 4.6f, 3.0f};
        for (int32_t i = 0; i < 3; ++i) {
            skeleton.joints[i] = Mat44_Identity();
            skeleton.joints[i].r[3] = Vec4_Set(0.5f, heights[i], 0.0f, 1.0f);
        }
        heroObject->skeleton = &skeleton;

        goChainedObjects_Construct();
        for (int32_t i = 0; i < kPoints; ++i) {
            points.push_back(std::make_unique<Object>());
            // The first eight hang at the player's place (one above another), the rest far off.
            Mat44 placement = Mat44_Identity();
            placement.r[3] = i < kBound ? Vec4_Set(0.0f, 13.0f + float(i), 0.0f, 1.0f)
                                        : Vec4_Set(100.0f + 10.0f * float(i), 0.0f, 0.0f, 1.0f);
            goGameObject* object = Make(*points.back(), placement);
            object->stateFlags |= kSvrStateActive;
            // The || runs left to right, so the object is in its pool before GameObjectId_Of reads
            // its id for the chain registration.
            if (!GameObjectPool_Register(object, kBenchPool, nullptr) ||
                !ChainedObject_Register(GameObjectId_Of(object), 0, kLength, kRadius))
                std::abort();
        }
        TransformGeneration_Advance();
        FrameClock_Init();
        ChainedObjects_SetGripFlags(kChainGripLeft | kChainGripRight);
        // The first update has to bind exactly the near points: they are 0.5 from the player,
        // while the closest far one, i = 8 at x = 180, is 179.5 away against a radius of 20. The
        // second update then runs with the chains bound, and the grips are checked after it.
        ChainedObjects_Update();
        if (goChainedObject_ActiveCount() != kBound) std::abort();
        ChainedObjects_Update();
        for (int32_t i = 0; i < kBound; ++i) {
            goChainedObject* slot = goChainedObject_Slot(i);
            slot->chain.paused = 1;
            // Without these checks a setup that failed to grip would still run, and the benchmark
            // would time a much cheaper frame.
            if (slot->chain.pointCount != kLinks || slot->gripping == 0 || slot->leftGrip.nearestLink < 0 ||
                slot->rightGrip.nearestLink < 0 || slot->pelvisGrip.nearestLink < 0)
                std::abort();
        }
    }
};

// Built on the first call and kept, so repeated runs of the benchmark function share one world and
// its setup stays outside the timed loop.
ChainWorld& Chains() {
    static ChainWorld world;
    return world;
}

goPlayer* ChainWorld::CurrentPlayer() {
    return g_benchPlayer;
}

void ChainedObjects_Ours(benchmark::State& state) {
    (void)Chains();
    for (auto _ : state) {
        ChainedObjects_Update();
        benchmark::ClobberMemory();
    }
    // An item is one link of a bound chain, 8 × 100 = 800 per frame. The floor counts the same
    // way, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * kBound * kLinks);
}

// The same frame on plain arrays: the 64 squared horizontal distances against their radii,
// then per chain the player's distance, the grip's base point and three nearest-link searches
// over 100 links, each pulling its link toward the hand.
struct PlainChains {
    float pointX[kPoints], pointZ[kPoints], radiusSquared[kPoints];
    uint8_t active[kPoints];
    float x[kBound][kLinks], y[kBound][kLinks], z[kBound][kLinks];
    float anchorX[kBound], anchorZ[kBound];

    PlainChains() {
        for (int32_t i = 0; i < kPoints; ++i) {
            pointX[i] = i < kBound ? 0.0f : 100.0f + 10.0f * float(i);
            pointZ[i] = 0.0f;
            radiusSquared[i] = kRadius * kRadius;
            active[i] = i < kBound ? 1 : 0;
        }
        for (int32_t c = 0; c < kBound; ++c) {
            anchorX[c] = anchorZ[c] = 0.0f;
            for (int32_t l = 0; l < kLinks; ++l) {
                x[c][l] = 0.0f;
                // Link 0 is the bottom and link 99 the top. Chain 0 runs from 13 - 0.1248 × 99 =
                // 0.645 up to 13, chain 7 from 7.645 up to 20.
                y[c][l] = 13.0f + float(c) - 0.1248f * float(kLinks - 1 - l);
                z[c][l] = 0.0f;
            }
        }
    }
    // Scans all links for the one nearest to the target, then blends its x and z toward it by
    // weight g. Height is left alone, so the scan's cost does not depend on how far earlier pulls
    // have moved the links.
    void Pull(int32_t c, float px, float py, float pz, float g) {
        int32_t nearest = 0;
        float best = 0.0f;
        for (int32_t l = 0; l < kLinks; ++l) {
            const float dx = x[c][l] - px, dy = y[c][l] - py, dz = z[c][l] - pz;
            const float d = dx * dx + dy * dy + dz * dz;
            // Link 0 seeds the minimum, so best needs no large start value; the strict comparison
            // keeps the lower index on a tie.
            if (l == 0 || d < best) {
                nearest = l;
                best = d;
            }
        }
        // The top six links, 94 to 99, are searched but not moved.
        if (nearest < kLinks - 6) {
            x[c][nearest] = g * px + (1.0f - g) * x[c][nearest];
            z[c][nearest] = g * pz + (1.0f - g) * z[c][nearest];
        }
    }
};

void ChainedObjects_Floor(benchmark::State& state) {
    PlainChains chains;
    const float px = 0.5f, pz = 0.0f;
    // Blend weight for one 1/60 s frame: 1 - (59/60)^12, about 0.183, so a pulled link covers some
    // 18% of its remaining horizontal distance.
    const float g = 1.0f - std::pow(1.0f - 1.0f / 60.0f, 12.0f);
    for (auto _ : state) {
        for (int32_t i = 0; i < kPoints; ++i) {
            const float dx = chains.pointX[i] - px, dz = chains.pointZ[i] - pz;
            const uint8_t wanted = dx * dx + dz * dz <= chains.radiusSquared[i] ? 1 : 0;
            chains.active[i] = wanted;
        }
        for (int32_t c = 0; c < kBound; ++c) {
            const float dx = px - chains.anchorX[c], dz = pz - chains.anchorZ[c];
            // 2.25 is 1.5 squared. The player is 0.5 from every anchor, 0.25 squared, so all eight
            // chains go on to their three pulls.
            if (dx * dx + dz * dz >= 2.25f) continue;
            const float bx = chains.anchorX[c] - 0.08f, bz = chains.anchorZ[c] + 0.04f;
            chains.Pull(c, bx, 2.8f, bz - 0.2f, g);
            chains.Pull(c, bx, 4.6f, bz, g);
            chains.Pull(c, bx, 4.4f, bz, g);
        }
        benchmark::DoNotOptimize(chains.x);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBound * kLinks);
}

} // namespace

BENCHMARK(ChainedObjects_Ours)->Name("ChainedObjectsUpdate64x8x100/ours:chained-objects");
BENCHMARK(ChainedObjects_Floor)->Name("ChainedObjectsUpdate64x8x100/floor:plain-arrays");
