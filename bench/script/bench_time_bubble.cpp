// One pass of "SCR_TimeBubble" over 200 soldiers (each with 2 animation clients) and 64 arrows:
// the node's execute over the engine's soldier list (asked for in batches, each soldier's position
// read by the engine's walk), each soldier's factor 6 written through goSoldier::SetTimeScale,
// which pushes the product of its seven factors to its clients' objects (found through the
// animation system's hook). The floor walks the same soldier list and does the required work
// inline, the thread asked once as the walk does: the exemption tests, the distance test from the
// object's world matrix, the write of factor 6, the product of the seven factors (with the
// freeze's share, which a push must not lose) and its push to each client's object, found through
// the same animation-system hook, then each arrow's distance test and time-scale write, keeping
// the slowed arrows' handles and giving those that left their speed back. The arrow list (with
// its positions), the exemption answers and the clients have no engine owner yet: both rows read
// the bench's records for them. Neither row allocates (counted).
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/mem_startup.h"
#include "core/threads/scheduler.h"
#include "core/threads/thread.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_time.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameobjects/go_transform.h"
#include "heap_count.h"
#include "script/combat_nodes/combat_creature.h"
#include "script/combat_nodes/time_nodes.h"
#include "script/script_registry.h"
#include "script/tests/script_test_world.h"
#include "testsupport/hash_id_nodes.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

namespace {

constexpr int32_t kSoldiers = 200;
constexpr int32_t kClients = 2;
constexpr int32_t kArrows = 64;
constexpr float kRadius = 15.0f;
constexpr float kScale = 0.25f;
constexpr uint32_t kKindNotFreezable = 0x200;
constexpr uint32_t kMoveNotFreezable = 0x80000;

struct Soldier {
    goInstanceRecord record{};
    std::unique_ptr<goGameObject> object;
    goInstanceRecord clientRecords[kClients]{};
    std::unique_ptr<goGameObject> clients[kClients];
    alignas(goSoldier) unsigned char body[sizeof(goSoldier)];
    goSoldier* soldier = nullptr;
    bool player = false;
    uint32_t kindFlags = 0;
    uint32_t moveFlags = 0;
};

struct Arrow {
    Vec4 position;
    float timeScale = 1.0f;
    float playbackRate = 1.0f;
};

struct BubbleWorld {
    scripttest::TestScriptServer* server = nullptr;
    svrMultiClientParm parm{};
    goScriptContext* context = nullptr;
    goCreatureController controller;
    dc::tSoldier soldierData{};
    dc::tCreature spawn{};
    std::unique_ptr<Soldier[]> soldiers = std::make_unique<Soldier[]>(kSoldiers);
    Arrow arrows[kArrows];
    ScriptMove move{};
    dc::tActionTimeBubble bubble{};
    ms::script::HelperBase* helper = nullptr;

    static BubbleWorld& Get() {
        static BubbleWorld world;
        return world;
    }
    // The soldiers sit in one array: a soldier's record is found by its place in it.
    static inline Soldier* first = nullptr; // soldiers.get()
    static Soldier& Of(goCreature* creature) {
        const auto at =
            reinterpret_cast<const unsigned char*>(static_cast<goSoldier*>(creature)) - first->body;
        return first[at / std::ptrdiff_t(sizeof(Soldier))];
    }
    static Arrow* ArrowOf(uint64_t handle) {
        return handle - 1 < uint64_t(kArrows) ? &Get().arrows[handle - 1] : nullptr;
    }

    BubbleWorld() {
        first = soldiers.get();
        Mem_Startup();
        testsupport::StartHashIdNodePool();
        Scheduler_SetThreadSlot(0);
        if (!Scheduler_Start(0, std::aligned_alloc(16384, Scheduler_MemorySize(0))) ||
            !FrameRegion_Init(16u << 20))
            std::abort();
        NameRegistry_CreatePermanent();
        server = new scripttest::TestScriptServer;
        server->Register();
        parm.typeWord = kGoScriptServerId | kSvrContextBit;
        context = static_cast<goScriptContext*>(server->Create(&parm, nullptr));
        {
            svrImmediateScope immediate;
            server->Activate(context);
        }
        server->PushContext(context);
        server->ClearBusy();
        scripttest::World::Get().context = context;
        scripttest::World::Get().creatures.emplace_back(1).controller = &controller;
        const ScriptCreatureAccess access = scripttest::Access();
        ScriptCreatures_Install(&access);
        const NodeCreatureFields nodeFields = scripttest::Fields();
        NodeCreature_Install(&nodeFields);

        goCreatureSeamHooks hooks{};
        hooks.animObjects = [](goCreature* creature, goGameObject** out, int32_t capacity) {
            Soldier& s = Of(creature);
            int32_t n = 0;
            for (; n < kClients && n < capacity; ++n) out[n] = s.clients[n].get();
            return n;
        };
        goCreatureSeams_Install(&hooks);

        spawn.Soldier = &soldierData;
        std::mt19937 random(11);
        std::uniform_real_distribution<float> place(-25.0f, 25.0f);
        for (int32_t i = 0; i < kSoldiers; ++i) {
            Soldier& s = soldiers[size_t(i)];
            s.record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
            s.object.reset(
                new goGameObject(reinterpret_cast<const svrClientParm*>(&s.record), nullptr, nullptr));
            for (int32_t k = 0; k < kClients; ++k) {
                s.clientRecords[k].typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
                s.clients[k].reset(new goGameObject(
                    reinterpret_cast<const svrClientParm*>(&s.clientRecords[k]), nullptr, nullptr));
            }
            s.soldier = new (s.body) goSoldier(s.object.get(), &spawn);
            Mat44 world = Mat44_Identity();
            world.r[3] = i == 0 ? Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f)
                                : Vec4_Set(place(random), 0.0f, place(random), 1.0f);
            s.object->transform.SetWorldMatrix(world);
            s.player = i == 5;
            s.kindFlags = i % 16 == 3 ? kKindNotFreezable : 0;
            s.moveFlags = i % 23 == 7 ? kMoveNotFreezable : 0;
            // Other systems' factors, so that the product is not all ones.
            s.soldier->timeScaleFactors[1] = 0.9f;
        }
        for (Arrow& a : arrows) a.position = Vec4_Set(place(random), 1.0f, place(random), 1.0f);
        TransformGeneration_Advance();

        ScriptNodes_SetMainThread();
        if (ScriptNodeRegistry_RegisterAll(nullptr) <= 0) std::abort();
        ActionScript head{};
        head.Type = kTScript;
        head.CreateMode = kCSMImmediate;
        head.ScriptName = StringHash64NoCase("SCR_TimeBubble");
        head.Flags = kFIgnorePlayer | kFUseSlowdownAudioRTPC;
        std::memcpy(static_cast<void*>(&bubble), &head, sizeof head);
        bubble.Radius = kRadius;
        bubble.TimeScale = kScale;

        // The node is made on the test world's creature and driven here on a soldier; its
        // immediate first execute finds no position and does nothing.
        CombatCreatureFields fields = CombatCreature();
        fields.position = [](goSoldier*, Vec4*) { return false; };
        CombatCreature_Install(&fields);
        ScriptNodeParams params;
        params.objectId = 1;
        params.move = &move;
        params.definition = reinterpret_cast<const ActionScript*>(&bubble);
        params.typeHash = head.ScriptName;
        goScript* node = ms::script::Create(params, nullptr);
        if (node == nullptr) std::abort();
        helper = ScriptNode_Helper(node);
        CombatCreature_Install(nullptr);

        fields = CombatCreature();
        fields.notFreezable = [](goSoldier* c) {
            const Soldier& s = Of(c);
            return ((s.kindFlags & kKindNotFreezable) | (s.moveFlags & kMoveNotFreezable)) != 0;
        };
        fields.isPlayer = [](goSoldier* c) { return Of(c).player; };
        fields.arrows = [](uint64_t* handles, Vec4* positions, int32_t max) {
            int32_t n = 0;
            for (; n < kArrows && n < max; ++n) {
                handles[n] = uint64_t(n) + 1;
                positions[n] = Get().arrows[n].position;
            }
            return n;
        };
        fields.arrowPosition = [](uint64_t handle, Vec4* out) {
            const Arrow* a = ArrowOf(handle);
            if (a == nullptr) return false;
            *out = a->position;
            return true;
        };
        fields.setArrowTimeScale = [](uint64_t handle, float scale) {
            if (Arrow* a = ArrowOf(handle)) a->timeScale = scale;
        };
        fields.slowArrowSound = [](uint64_t handle) {
            if (Arrow* a = ArrowOf(handle)) a->playbackRate = 0.5f;
        };
        CombatCreature_Install(&fields);
    }
};

float DistanceSquared(Vec4 a, Vec4 b) {
    const Vec4 d = Vec4_Sub(a, b);
    return Vec4_GetX(Vec4_Dot3(d, d));
}

void Report(benchmark::State& state, uint64_t allocationsBefore) {
    state.counters["heap_allocs"] = double(g_benchHeapAllocations.load() - allocationsBefore);
    state.SetItemsProcessed(state.iterations() * (kSoldiers + kArrows));
}

void TimeBubble_Ours(benchmark::State& state) {
    BubbleWorld& world = BubbleWorld::Get();
    goSoldier* owner = world.soldiers[0].soldier;
    const uint64_t before = g_benchHeapAllocations.load();
    for (auto _ : state) {
        world.helper->OnExecute(owner);
        benchmark::ClobberMemory();
    }
    Report(state, before);
}

void TimeBubble_Floor(benchmark::State& state) {
    BubbleWorld& world = BubbleWorld::Get();
    const uint64_t before = g_benchHeapAllocations.load();
    int32_t slowed[kArrows];
    int32_t slowedCount = 0;
    for (auto _ : state) {
        Mat44 at;
        world.soldiers[0].object->transform.GetWorldMatrix(&at);
        const Vec4 centre = at.r[3];
        const float r2 = kRadius * kRadius;
        const bool main = Thread_IsMainThread();
        for (goSoldier* soldier = SoldierList_First(); soldier != nullptr;
             soldier = SoldierList_Next(soldier)) {
            Soldier& s = BubbleWorld::Of(soldier);
            float f = 1.0f;
            if (!s.player && ((s.kindFlags & kKindNotFreezable) | (s.moveFlags & kMoveNotFreezable)) == 0) {
                soldier->gameObject->transform.GetWorldMatrixAs(&at, main);
                if (DistanceSquared(at.r[3], centre) <= r2) f = kScale;
            }
            soldier->timeScaleFactors[kBubbleTimeScaleFactor] = f;
            soldier->timeScaleWindows[kBubbleTimeScaleFactor] = 1.0f;
            float product = 1.0f;
            for (float factor : soldier->timeScaleFactors) product *= factor;
            if (soldier->freeze.activeFreeze != nullptr) product *= FreezeStates_TimeScale(&soldier->freeze);
            goGameObject* objects[32];
            const int32_t count = tAnimSystem_Objects(soldier, objects, 32);
            for (int32_t k = 0; k < count; ++k) objects[k]->timeScale = product;
        }
        bool inside[kArrows] = {};
        for (int32_t i = 0; i < kArrows; ++i) {
            Arrow& a = world.arrows[i];
            if (!(DistanceSquared(a.position, centre) <= r2)) continue;
            int32_t k = 0;
            while (k < slowedCount && slowed[k] != i) ++k;
            if (k == slowedCount) slowed[slowedCount++] = i;
            inside[k] = true;
            a.timeScale = kScale;
            a.playbackRate = 0.5f;
        }
        int32_t kept = 0;
        for (int32_t k = 0; k < slowedCount; ++k) {
            if (inside[k])
                slowed[kept++] = slowed[k];
            else
                world.arrows[slowed[k]].timeScale = 1.0f;
        }
        slowedCount = kept;
        benchmark::ClobberMemory();
    }
    Report(state, before);
}

BENCHMARK(TimeBubble_Floor)->Name("time_bubble_200_soldiers_64_arrows/floor:plain_loop");
BENCHMARK(TimeBubble_Ours)->Name("time_bubble_200_soldiers_64_arrows/ours:SCR_TimeBubble");

} // namespace
