// Branch selection for one creature: a request choosing among 64 root branches (the ordered tests
// on each, the candidate table, one weighted draw), beside the floor of a plain loop that runs
// the same tests on the same records in the same order and keeps the best priority. Lua
// decisions off. Target: ours within 1.5 times the floor.
#include "core/math/ranmar.h"
#include "core/memory/heap_stack.h"
#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "core/text/hash_id_tree.h"
#include "core/threads/thread.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameplay/movement/branches/branch_select.h"
#include "gameplay/movement/move_system.h"
#include "gameplay/movement/movement_seams.h"
#include "resources/wad_data_view.h"

#include <benchmark/benchmark.h>

#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Each benchmark builds its own Scene: a creature with a move system whose data lists the 64
// branches. Select64_Ours sends a fresh request through Execute in choose-only mode, while
// Select64_Floor walks scene.list itself. The floor rejects branches test by test, scores the
// survivors, and keeps the best priority with the summed chances of the branches that share it. It
// ends with one random draw, so that cost is on both sides.
constexpr int kBranches = 64;
constexpr uint16_t kEvent = 111;

// Starts zeroed, so copying at most size - 1 characters leaves the name terminated. The three ones
// are the diagonal of an identity rotation.
goInstanceRecord Record() {
    goInstanceRecord r{};
    r.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift) | 0x10000000u;
    std::strncpy(r.name, "CRT", sizeof r.name - 1);
    r.placement[0] = r.placement[4] = r.placement[8] = 1.0f;
    r.joint = -1;
    return r;
}

// The members depend on each other's addresses: the object is built from parm, the soldier lives
// in block and takes data, and data points into list. A Scene must therefore stay where it was
// constructed.
struct Scene {
    std::vector<Branch> branches;
    std::vector<dc::tBranch*> list;
    dc::tMove move{};
    dc::tCreature data{};
    dc::tCombat combat{};
    goInstanceRecord parm = Record();
    std::unique_ptr<goGameObject> object;
    goSoldier* soldier = nullptr;
    std::unique_ptr<ms::MoveSystem> system;
    alignas(goSoldier) unsigned char block[sizeof(goSoldier)];

    Scene() {
        // The library may call a benchmark function several times, making a Scene each time, but
        // the process-wide startup may run just once.
        static bool started = false;
        if (!started) {
            started = true;
            Thread_RegisterMain();
            Mem_Startup();
            // Static because the pool goes on using this memory after the constructor returns.
            alignas(16) static unsigned char nodes[1 << 16];
            HashIdNodePool_Init(nodes, sizeof nodes);
            Creature_InstallDataView([](const void*) {
                // The view runs from address 1 to the highest one, so records built here in
                // ordinary memory fall inside it.
                return WadDataView{reinterpret_cast<const uint8_t*>(1),
                                   reinterpret_cast<const uint8_t*>(UINTPTR_MAX)};
            });
        }
        // Seeded for each Scene, so each run starts from the same random sequence.
        Ranmar_SeedFromInt(Ranmar_Global(), 7);
        std::memset(&move, 0, sizeof move);
        // Sized before the loop takes addresses; growing the vector later would leave the pointers
        // in list dangling.
        branches.resize(kBranches);
        for (int i = 0; i < kBranches; ++i) {
            Branch& b = branches[size_t(i)];
            b.Move = &move;
            b.Event = kEvent;
            b.EventMod = ms::kEMNone;
            // Every fourth branch is immediate, which puts it in a higher score class. Eight of
            // those sixteen also have PartFlags 1 and no EnemyID, so several branches can tie for
            // the best score and the chances matter.
            b.Flags = ms::kFAvailableOnGround | (i % 4 == 0 ? ms::kFImmediate : 0u);
            b.PartFlags = i % 3 == 0 ? 0u : 1u; // the scores differ
            b.EnemyID = i % 5 == 0 ? 9 : 0;
            b.Chance.Set(1.0f + float(i % 3));
            list.push_back(&b);
        }
        std::memset(&data, 0, sizeof data);
        std::memset(&combat, 0, sizeof combat);
        // Points at the vector's own storage, so nothing may be added to list after this.
        data.BranchList.Set(list.data(), uint32_t(list.size()));
        object =
            std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&parm), nullptr, nullptr);
        soldier = new (block) goSoldier(object.get(), &data, true);
        system = std::make_unique<ms::MoveSystem>(soldier);
        // The system was built from the soldier, and the soldier now gets its pointer back; the
        // destructor has to undo this link.
        soldier->moveSystem = system.get();
        system->moveSet = &combat;
        system->moveData = &data;
    }
    ~Scene() {
        // The link is cleared before the system goes, so the soldier is not destroyed holding a
        // dangling pointer. The soldier is destroyed in place because its storage is a member, and
        // the object and data it was built from are still alive here.
        soldier->moveSystem = nullptr;
        system.reset();
        goBody_Destroy(soldier, kGoDestroyInPlace);
    }
};

void Select64_Ours(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        ms::MoveRequest request;
        ms::InitMoveContext(&request, scene.soldier, nullptr, kEvent);
        // Set after InitMoveContext, which fills in the request. The value 1 covers both kinds of
        // branch, those with PartFlags 0 and those with 1.
        request.partFlags = 1;
        benchmark::DoNotOptimize(request.Execute(ms::kExecuteChooseOnly));
    }
    state.SetItemsProcessed(state.iterations() * kBranches);
}
BENCHMARK(Select64_Ours)->Name("BranchSelect64/ours:MoveRequest_Execute")->Unit(benchmark::kNanosecond);

// The request's values as a caller hands them over: read at run time, as the selection must.
struct FloorRequest {
    int32_t event;
    uint64_t luaEvent;
    uint32_t partFlags;
    uint64_t hitFlags;
};

// The same tests on the same records, in the same order, keeping the best priority: every test
// of the ordered list that these records reach, written inline without the neighbours' hooks.
// The request's values are not constants (the event's own tests, hit events and death, stay in
// the loop), and the creature's availability is asked once per selection, as ours does.
void Select64_Floor(benchmark::State& state) {
    Scene scene;
    goSoldier* creature = scene.soldier;
    FloorRequest request{kEvent, 0, 1, 1};
    for (auto _ : state) {
        // Makes the compiler treat the fields as unknown, so the tests on them cannot be folded
        // away.
        benchmark::DoNotOptimize(request);
        const int32_t event = request.event;
        const uint64_t luaEvent = request.luaEvent;
        const uint32_t partFlags = request.partFlags;
        const uint64_t hitFlags = request.hitFlags;
        const uint32_t availability = ms::BranchAvailabilityBits(creature);
        const uint32_t blocking = ms::BranchBlockingState(creature);
        const uint32_t ownTags = creature->moveSystem->GetTags();
        const uint64_t own = creature->moveSystem->GetContext(ms::kActorContextUnset);
        const uint32_t systemFlags = creature->moveSystem->stateFlags;
        const bool available = creature->IsAvailable(2);
        int32_t best = INT_MIN;
        const dc::tBranch* chosen = nullptr;
        float total = 0.0f;
        for (const dc::tBranch* b : scene.list) {
            // The pre-filter.
            if (b->Type == ms::kTBranchBlock) continue;
            if (b->Event == 0 && b->LuaEvent == 0) continue;
            // kEventAny lets a branch through whatever its event.
            if (event != ms::kEventAny && b->Event != uint32_t(event)) continue;
            if ((b->Flags & 0xFF) != 0 && (b->Flags & 0xFF & availability) == 0) continue;
            // The ordered tests.
            if (!available) continue;
            if ((b->Flags & availability) == 0) continue;
            uint32_t state = blocking;
            // For a death event the dying bit is copied from the branch, so dying does not rule
            // the branch out below.
            if (event == ms::kEDeath) state = (state & ~ms::kBlockingDying) | (b->Flags & ms::kBlockingDying);
            // The match is exact: a branch that allows a frozen creature is rejected when the
            // creature is not frozen.
            if ((b->Flags & (ms::kFAllowWhileFrozen | ms::kFAllowWhileDying)) != state) continue;
            if (b->Event == ms::kEAgentStateSwitched || b->Event == ms::kEAgentStateJustSwitched) continue;
            // No snapshot: hit and blocked events fail.
            if (event >= ms::kEHit && event <= ms::kEBlocked) continue;
            if (b->LuaEvent != luaEvent || b->PadDown != 0 || b->PadUp != 0 || b->ExposedSideName != 0)
                continue;
            if ((b->Difficulty & 2) == 0) continue;
            if (b->Type == ms::kTEnemyStateFiltered || b->Type == ms::kTSku) continue;
            if ((b->Flags & (ms::kFMustHaveTarget | ms::kFCustom | ms::kFTetherTarget)) != 0) continue;
            // Needs at least one hit flag in common and no excluded one.
            if ((hitFlags & b->HitFlags) == 0 || (hitFlags & b->ExcludeHitFlags) != 0) continue;
            if ((b->Flags & (ms::kFWeaponEmbedded | ms::kFPathing)) != 0) continue;
            if (b->Type == ms::kTTraverseLink || b->Type == ms::kTLocomotion) continue;
            // The creature's state bits are taken as zero, so a branch fails if it wants a bit set
            // that it does not also ignore. ActiveFlags 5 with IgnoreFlags 4 leaves bit 0 and
            // fails; with IgnoreFlags 5 it passes.
            if ((0u ^ b->IgnoreFlags.ActiveFlags) & ~uint32_t(b->IgnoreFlags.IgnoreFlags) & 0xFFFu) continue;
            if ((b->IgnoreFlags.IgnoreFlags & 0x1000) == 0 && (b->IgnoreFlags.ActiveFlags & 0x1000) != 0)
                continue;
            // A negative threshold means no test.
            if (b->HealthThreshold >= 0 && uint16_t(b->HealthThreshold) != creature->GetHealthThreshold())
                continue;
            if (b->PhaseValidity != 32767 && b->PhaseValidity != 0 && b->PhaseValidity != -1) continue;
            if (b->EnemyPhaseValidity != 32767 && b->EnemyPhaseValidity != 0 && b->EnemyPhaseValidity != -1)
                continue;
            if ((b->Flags & ms::kFLandedHit) != 0 && (systemFlags & ms::kMoveSystemLandedHit) == 0) continue;
            if ((b->Flags & ms::kFNoHitLanded) != 0 && (systemFlags & ms::kMoveSystemLandedHit) != 0)
                continue;
            if ((b->Flags & (ms::kFEnemyIsFriendly | ms::kFEnemyIsHostile)) != 0) continue;
            if (b->Type == ms::kTDecision || b->Type == ms::kTLuaDecision || b->Type == ms::kTLineTest)
                continue;
            // The creature must carry each tag the branch asks for; with no enemy in the request,
            // a branch that asks for enemy tags fails.
            if ((b->Tags & ~ownTags) != 0 || b->EnemyTags != 0) continue;
            if ((b->SelfMarkerID + 1 > 1) || (b->EnemyMarkerID + 1 > 1)) continue;
            if (b->InteractionType != 0) continue;
            // The score starts near zero and loses points below: 2 here, 4 for the context, 8 for
            // naming no part and 16 for an EnemyID. The total loss is at most 30, so it never
            // outweighs a class step of 256.
            int32_t s = b->PickupStatus == nullptr ? -2 : 0;
            bool defaultTaken = false;
            if (b->SelfContext != 0 && b->SelfContext != own) {
                // A creature in a different context fails unless the branch inverts the test; a
                // creature with no context passes.
                if (own != 0 && (b->Flags & ms::kFSelfContextInvert) == 0) continue;
                if (own == 0) s -= 4, defaultTaken = true;
            }
            if (b->EnemyContext != 0) continue;
            if (!defaultTaken) s -= 4;
            if ((b->PartFlags & ~partFlags) != 0) continue;
            if (b->PartFlags == 0) s -= 8;
            if (b->EnemyID != 0) s -= 16;
            if (uint8_t(b->CameraAtOrbitConstraint) != 255) continue;
            // The first match wins, so a priority flag outranks an immediate one, and a plain
            // event branch gets 3, above hold-down and auto.
            const int32_t cls = (b->Flags & ms::kFPriority) != 0    ? 5
                                : (b->Flags & ms::kFImmediate) != 0 ? 4
                                : b->EventMod == ms::kEMHoldDown    ? 2
                                : b->Event == ms::kEAuto            ? 1
                                                                    : 3;
            // An immediate branch with PartFlags 1, no EnemyID, no pickup status and no self
            // context gets -2 - 4 + 4 * 256 = 1018; with PartFlags 0 it gets 1010.
            const int32_t score = s + 256 * cls;
            // Computed scores lie between 226 and 1276, so a positive Priority, raised by 2000,
            // beats them all and a negative one loses to them all.
            const int32_t p = b->Priority > 0 ? b->Priority + 2000 : b->Priority < 0 ? b->Priority : score;
            if (p < best) continue;
            // A better priority discards the weight gathered so far, while an equal one adds to
            // it. The branch kept is the last of those tied.
            if (p > best) best = p, total = 0.0f;
            total += ms::Half(b->Chance);
            chosen = b;
        }
        benchmark::DoNotOptimize(chosen);
        benchmark::DoNotOptimize(total);
        benchmark::DoNotOptimize(Ranmar_Uniform());
    }
    state.SetItemsProcessed(state.iterations() * kBranches);
}
BENCHMARK(Select64_Floor)
    ->Name("BranchSelect64/floor:same_tests_best_priority")
    ->Unit(benchmark::kNanosecond);

} // namespace
