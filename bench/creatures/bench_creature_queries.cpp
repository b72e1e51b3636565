// The AI query jobs' soldier snapshot over 40 soldiers, 20 of them driven by AI controllers
// (CreatureQueries_BuildSnapshot: the soldiers and AI controllers counted first, one piece of
// frame memory, then each soldier's pose times its object's parent world matrix, the object's
// world matrix, velocity, target id, time step, health, team and shape). The floor reads the same
// fields through the same accessors into an array allocated once, without the counting and the
// allocation, which are ours alone.
#include "core/math/mat44.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/mem_startup.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_queries.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "gameobjects/go_transform.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// Times two ways of copying every soldier's state into snapshot records, both over one static
// world that is built on first use. Each iteration of either loop starts by resetting the current
// frame region, so that cost falls on both sides. The engine call hands back a snapshot pointer,
// while the hand-written loop overwrites one array owned by the world. Neither loop moves a
// soldier, so poses and targets stay the same from one iteration to the next.
constexpr int kSoldiers = 40;
constexpr int kWithAI = 20;

// Owns everything the soldiers are built from. Each Creature sits behind a unique_ptr, so the
// record, object and body addresses handed out stay valid while the vector grows.
struct QueryWorld {
    struct Creature {
        goInstanceRecord record{};
        std::unique_ptr<goGameObject> object;
        // Raw aligned storage, because the soldier's constructor takes the game object, which is
        // made only after the Creature exists.
        alignas(goSoldier) unsigned char body[sizeof(goSoldier)];
        goSoldier* soldier = nullptr;
    };
    dc::tSoldier soldierData{};
    dc::tCreature spawn{};
    std::vector<std::unique_ptr<Creature>> creatures;
    std::vector<std::unique_ptr<goAI>> ais;
    std::vector<SoldierSnapshotRecord> floor;

    QueryWorld() {
        Mem_Startup();
        (void)FrameRegion_Init(4u << 20);
        goCreatureSeams_Install(nullptr);
        // Must be linked before the loop, since each soldier's constructor receives the address of
        // spawn.
        spawn.Soldier = &soldierData;
        std::mt19937 random(7);
        std::uniform_real_distribution<float> place(-40.0f, 40.0f);
        for (int i = 0; i < kSoldiers; ++i) {
            creatures.push_back(std::make_unique<Creature>());
            Creature& c = *creatures.back();
            c.record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
            c.object.reset(
                new goGameObject(reinterpret_cast<const svrClientParm*>(&c.record), nullptr, nullptr));
            c.soldier = new (c.body) goSoldier(c.object.get(), &spawn);
            c.soldier->localTransform.r[3] = Vec4_Set(place(random), 0.0f, place(random), 1.0f);
            c.soldier->meterRecords[0].value = float(i);
            // Even indices 0 to 38 give exactly 20 controllers, so the odd soldiers are left
            // without one.
            if (i % 2 == 0 && int(ais.size()) < kWithAI) {
                ais.push_back(std::make_unique<goAI>());
                ais.back()->Possess(c.soldier);
            }
        }
        floor.resize(kSoldiers);
        TransformGeneration_Advance();
    }
};

// A function-local static, so the engine starts when a benchmark first runs, and before its timed
// loop.
QueryWorld& World() {
    static QueryWorld world;
    return world;
}

void CreatureQueriesSnapshot_Ours(benchmark::State& state) {
    World();
    for (auto _ : state) {
        // Gives the last iteration's memory back, so the region does not fill up however many
        // iterations run. A snapshot is therefore good only until the next reset.
        FrameRegion_Current()->Reset();
        const SoldierSnapshot* snapshot = CreatureQueries_BuildSnapshot();
        benchmark::DoNotOptimize(snapshot);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSoldiers);
}

// An override wins over the base team; a soldier without a brain reports the unset value.
uint8_t TeamOf(const goSoldier* s) {
    const goCreatureController* c = s->brain;
    if (c == nullptr) return kCreatureTeamUnset;
    return c->teamOverride != kCreatureTeamUnset ? c->teamOverride : c->baseTeam;
}

void CreatureQueriesSnapshot_Floor(benchmark::State& state) {
    QueryWorld& world = World();
    for (auto _ : state) {
        FrameRegion_Current()->Reset();
        int n = 0;
        // n indexes the preallocated array, so the list must never hold more than kSoldiers
        // entries.
        for (goSoldier* s = SoldierList_First(); s != nullptr; s = SoldierList_Next(s), ++n) {
            SoldierSnapshotRecord& r = world.floor[size_t(n)];
            r.id = GameObjectId_Of(s->gameObject);
            r.aiRecord = nullptr;
            Mat44 parent;
            s->gameObject->transform.node.GetParentWorldMatrix(&parent, true);
            // The destination is the middle argument: local pose times parent goes into worldPose.
            Mat44::Mul(s->localTransform, r.worldPose, parent);
            s->gameObject->transform.GetWorldMatrix(&r.objectWorld);
            float v[4];
            s->GetVelocity(v);
            r.velocity = Vec4_Set(v[0], v[1], v[2], v[3]);
            const ms::MoveSystem* moves =
                s->currentMoveSystem != nullptr ? s->currentMoveSystem : s->moveSystem;
            const goCreature* target = moves != nullptr ? goCreature::Resolve(moves->target.handle) : nullptr;
            // Zero stands for no target, whether the move system is absent or the handle resolves
            // to null.
            r.targetId = target != nullptr ? GameObjectId_Of(target->gameObject) : 0;
            r.timeStep = goGameObject_GetDeltaTime(s->gameObject);
            r.health = s->meterRecords[0].value;
            r.team = TeamOf(s);
            r.shape = s->ShapeRecord();
        }
        benchmark::DoNotOptimize(world.floor.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kSoldiers);
}

BENCHMARK(CreatureQueriesSnapshot_Floor);
BENCHMARK(CreatureQueriesSnapshot_Ours);

} // namespace
