// A transform node's parent world matrix with a warm cache (the parent test, the validated
// generation read around a copy and compared with the global one, no lock) against recomputing
// the chain of local matrices with GLM, for chains of 1, 8 and 16 levels, on one thread and with
// 8 concurrent readers of the same node; and beside the least such a read can do (the parent
// test, the two generations compared, the copy): a chain of one level is a copy for GLM. And resolving
// GameObjectIds through the pool table (a scan of 64 slots and an index) against std::unordered_map. The
// activation flush, steady and gathering nested trees, against std::unordered_set. A pooled
// class's allocation and delete against mimalloc, and warm LOD states from 8 threads against
// computing the state on every call. The script server's phase 0 over 10,000 objects against
// oneTBB's parallel_for, and its scratch blocks from 8 threads against a fetch-add bump. The
// passive AIs' culling test and per-frame behaviour over 1,000 creatures against a plain
// squared-distance loop over the same positions (the floor: no peer culls our creatures).
#include "core/memory/allocator_interface.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_config.h"
#include "core/memory/mem_pool.h"
#include "core/memory/mem_startup.h"
#include "core/text/string_hash.h"
#include "core/threads/scheduler.h"
#include "framework/pools/named_pool_registry.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_client_block.h"
#include "gameobjects/creatures/ai/go_passive_ai.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_lod_group.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_script_server.h"
#include "gameobjects/server/go_activation_sets.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/typed_handle.h"
#include "testsupport/hash_id_nodes.h"
#include "testsupport/thread_frame_stack.h"

#include <benchmark/benchmark.h>

#include <glm/glm.hpp>
#include <mimalloc.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

Mat44 Link(int i) {
    const float a = 0.1f * float(i + 1), c = std::cos(a), s = std::sin(a);
    return Mat44_FromRows(Vec4_Set(c, 0, -s, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(s, 0, c, 0),
                          Vec4_Set(float(i), 1, 0, 1));
}

/// A chain of objects, each hanging from the model root of the one before; the locals also as
/// GLM matrices for the peer.
struct Chain {
    std::vector<std::unique_ptr<goInstanceRecord>> records;
    std::vector<std::unique_ptr<goGameObject>> objects;
    std::vector<glm::mat4> locals;

    explicit Chain(int levels) {
        for (int i = 0; i <= levels; ++i) {
            records.push_back(std::make_unique<goInstanceRecord>());
            records.back()->typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
            objects.emplace_back(new goGameObject(
                reinterpret_cast<const svrClientParm*>(records.back().get()), nullptr, nullptr));
            goGameObject* o = objects.back().get();
            o->transform.local = Link(i);
            if (i > 0) o->transform.node.AttachToObject(objects[size_t(i) - 1].get(), 0xFFFF);
            glm::mat4 m;
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) m[r][c] = Mat44_Get(o->transform.local, r, c);
            locals.push_back(m);
        }
        TransformGeneration_Advance();
        for (auto& o : objects) o->transform.node.MarkChanged();
        Mat44 warm;
        Leaf()->transform.node.GetParentWorldMatrix(&warm, false);
    }
    ~Chain() {
        while (!objects.empty()) objects.pop_back(); // children first
    }
    goGameObject* Leaf() { return objects.back().get(); }
};

Chain& ChainOf(int levels) {
    static std::mutex mutex;
    static std::map<int, std::unique_ptr<Chain>> chains;
    std::lock_guard<std::mutex> lock(mutex);
    auto& chain = chains[levels];
    if (!chain) chain = std::make_unique<Chain>(levels);
    return *chain;
}

void ParentWorld_Ours(benchmark::State& state) {
    Chain& chain = ChainOf(int(state.range(0)));
    goTransformNode& node = chain.Leaf()->transform.node;
    Mat44 out;
    for (auto _ : state) {
        node.GetParentWorldMatrix(&out, false);
        benchmark::DoNotOptimize(out);
    }
}

// The cached read's own work with nothing around it: the parent test, the validated and the
// global generation compared, the matrix copied.
void ParentWorld_Floor(benchmark::State& state) {
    Chain& chain = ChainOf(int(state.range(0)));
    goTransformNode& node = chain.Leaf()->transform.node;
    Mat44 out;
    for (auto _ : state) {
        if ((node.kind == kTransformParentObject || node.kind == kTransformParentModelRoot) &&
            node.parent != nullptr &&
            std::atomic_ref<uint64_t>(node.validatedGeneration).load() == TransformGeneration_Read())
            out = node.cachedParentWorld;
        benchmark::DoNotOptimize(out);
    }
}

// The parent's world as the product of the locals from the parent up to the root (row vectors:
// child first), recomputed on every call.
void ParentWorld_GlmNaive(benchmark::State& state) {
    Chain& chain = ChainOf(int(state.range(0)));
    const std::vector<glm::mat4>& locals = chain.locals;
    const size_t parent = locals.size() - 2;
    for (auto _ : state) {
        glm::mat4 world = locals[parent];
        for (size_t i = parent; i-- > 0;) world = locals[i] * world; // GLM's column form of world·local
        benchmark::DoNotOptimize(world);
    }
}

// 64 pools of 1,024 objects each, and the same ids in a hash map; 4,096 ids drawn at random.
struct IdWorld {
    std::vector<uint64_t> ids;
    std::unordered_map<uint64_t, goGameObject*> map;

    IdWorld() {
        std::mt19937 random(7);
        for (int32_t pool = 0; pool < kGoPoolTableSize; ++pool) {
            GameObjectPool_CreateWithId(pool);
            GameObjectPool* p = GameObjectPool_Find(pool);
            for (uint32_t slot = 1; slot < kGoSpawnSlots; ++slot) {
                // Stand-in pointers: the lookups only hand them back.
                auto* object =
                    reinterpret_cast<goGameObject*>(uintptr_t(0x10000) + (uintptr_t(pool) << 16) + slot * 16);
                p->spawnEntries[slot] = object;
                map.emplace(GameObjectId_Pack(uint16_t(pool), true, slot), object);
            }
        }
        for (int i = 0; i < 4096; ++i)
            ids.push_back(GameObjectId_Pack(uint16_t(random() % kGoPoolTableSize), true,
                                            1 + random() % (kGoSpawnSlots - 1)));
    }
};

IdWorld& Ids() {
    static IdWorld world;
    return world;
}

void PoolLookup_Ours(benchmark::State& state) {
    IdWorld& world = Ids();
    size_t i = 0;
    for (auto _ : state) {
        const GameObjectIdParts parts = GameObjectId_Unpack(world.ids[i++ & 4095]);
        benchmark::DoNotOptimize(GameObjectPool_Lookup(parts.poolId, parts.slot, parts.spawnArray));
    }
}

void PoolLookup_UnorderedMap(benchmark::State& state) {
    IdWorld& world = Ids();
    size_t i = 0;
    for (auto _ : state) {
        auto found = world.map.find(world.ids[i++ & 4095]);
        benchmark::DoNotOptimize(found != world.map.end() ? found->second : nullptr);
    }
}

} // namespace

namespace {

// A package heap with the flying system's pool of 4,096 blocks.
HeapZone* PooledHeap() {
    static HeapZone* heap = [] {
        Mem_Startup();
        testsupport::StartHashIdNodePool();
        constexpr uint32_t kBytes = 8u << 20;
        HeapZone* zone = Mem_CreateHeap(std::aligned_alloc(4096, kBytes), kBytes, "BenchPackage", nullptr);
        if (zone == nullptr ||
            !NamedPool_Register(&tFlyingSystem::s_kind, "tFlyingSystem", 16, sizeof(tFlyingSystem)))
            std::abort();
        NamedPoolRegistry_Build();
        NamedPoolRegistry_Find(StringHash64NoCase("tFlyingSystem"))->AddCount(zone, 4096);
        if (!NamedPoolRegistry_CreatePools(zone)) std::abort();
        return zone;
    }();
    return heap;
}

// Eight live objects, allocated and freed in turn: the pool's block from the kind of the
// package heap, and back through the owning heap's lookup.
void PooledClass_Ours(benchmark::State& state) {
    const HeapZone* heap = PooledHeap();
    void* live[8] = {};
    size_t i = 0;
    for (auto _ : state) {
        void*& slot = live[i++ & 7];
        if (slot != nullptr) tFlyingSystem::operator delete(slot);
        slot = ClassPool_AllocInHeap(tFlyingSystem::s_kind, heap);
        benchmark::DoNotOptimize(slot);
    }
    for (void* p : live) tFlyingSystem::operator delete(p);
}

void PooledClass_Mimalloc(benchmark::State& state) {
    void* live[8] = {};
    size_t i = 0;
    for (auto _ : state) {
        void*& slot = live[i++ & 7];
        if (slot != nullptr) mi_free(slot);
        slot = mi_malloc_aligned(sizeof(tFlyingSystem), 16);
        benchmark::DoNotOptimize(slot);
    }
    for (void* p : live) mi_free(p);
}

// An owner object with a group of 32 entries at rising distances; the view stays in one frame,
// so every warm call reads the cache word.
struct LodWorld {
    goInstanceRecord record{};
    std::unique_ptr<goGameObject> owner;
    std::vector<goLodEntry> entries;
    goLodGroup* group = nullptr;

    LodWorld() {
        record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        owner.reset(new goGameObject(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr));
        owner->transform.local = Link(3);
        TransformGeneration_Advance();
        owner->transform.node.MarkChanged();
        for (int i = 0; i < kGoLodEntryCapacity; ++i)
            entries.push_back(
                goLodEntry{{float(i), 0, 1}, 2.0f, float(i) * 5.0f, float(i) * 5.0f + 40.0f, {}, 0});
        std::vector<const goLodEntry*> list;
        for (const goLodEntry& e : entries) list.push_back(&e);
        group = goLodGroup_Create(owner.get(), nullptr, -1, list.data(), int32_t(list.size()));
        goLodGroup_SetView(Vec4_Set(60, 5, 0, 1), 1.0f, 1);
        for (int32_t e = 0; e < group->count; ++e) (void)group->GetState(e);
    }
};

LodWorld& Lods() {
    static LodWorld world;
    return world;
}

void LodState_Warm(benchmark::State& state) {
    goLodGroup* group = Lods().group;
    int32_t e = int32_t(state.thread_index());
    for (auto _ : state) benchmark::DoNotOptimize(group->GetState(e++ & (kGoLodEntryCapacity - 1)));
}

void LodState_ComputeEveryCall(benchmark::State& state) {
    const goLodGroup* group = Lods().group;
    int32_t e = int32_t(state.thread_index());
    for (auto _ : state) benchmark::DoNotOptimize(group->ComputeState(e++ & (kGoLodEntryCapacity - 1)));
}

} // namespace

BENCHMARK(PooledClass_Ours)->Name("PooledClassNewDelete/ours:package-pool");
BENCHMARK(PooledClass_Mimalloc)->Name("PooledClassNewDelete/peer:mimalloc");
BENCHMARK(LodState_Warm)->Name("LodGetState8Threads/ours:cached")->Threads(8)->UseRealTime();
BENCHMARK(LodState_ComputeEveryCall)
    ->Name("LodGetState8Threads/floor:compute-every-call")
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(PoolLookup_Ours)->Name("GameObjectPool_Lookup/ours:64-pools");
BENCHMARK(PoolLookup_UnorderedMap)->Name("GameObjectPool_Lookup/peer:std-unordered_map");
BENCHMARK(ParentWorld_Ours)->Name("ParentWorld/ours:cached")->Arg(1)->Arg(8)->Arg(16);
BENCHMARK(ParentWorld_GlmNaive)->Name("ParentWorld/peer:glm-recompute")->Arg(1)->Arg(8)->Arg(16);
BENCHMARK(ParentWorld_Ours)
    ->Name("ParentWorld/ours:cached")
    ->Arg(1)
    ->Arg(8)
    ->Arg(16)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(ParentWorld_Floor)->Name("ParentWorld/floor:parent-test-generations-copy")->Arg(1);
BENCHMARK(ParentWorld_Floor)
    ->Name("ParentWorld/floor:parent-test-generations-copy")
    ->Arg(1)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(ParentWorld_GlmNaive)
    ->Name("ParentWorld/peer:glm-recompute")
    ->Arg(1)
    ->Arg(8)
    ->Arg(16)
    ->Threads(8)
    ->UseRealTime();

// Typed handles: resolving 1,024 live handles in random order through the table (an index and a
// compare) against a std::unordered_map from handle to object.
namespace {

constexpr int kHandleCount = 1024;

void TypedHandle_Ours(benchmark::State& state) {
    TypedHandle_ResetTable();
    static uint32_t s_benchType = 0;
    std::vector<int> objects(kHandleCount);
    std::vector<TypedHandle> handles(kHandleCount);
    for (int i = 0; i < kHandleCount; ++i)
        TypedHandle_CreateTracked(&handles[i], nullptr, &objects[i], &s_benchType);
    std::shuffle(handles.begin(), handles.end(), std::mt19937(7));
    for (auto _ : state)
        for (TypedHandle h : handles) benchmark::DoNotOptimize(TypedHandle_Resolve(h));
    state.SetItemsProcessed(state.iterations() * kHandleCount);
}

void TypedHandle_UnorderedMap(benchmark::State& state) {
    std::vector<int> objects(kHandleCount);
    std::unordered_map<uint64_t, void*> map;
    std::vector<uint64_t> keys(kHandleCount);
    for (int i = 0; i < kHandleCount; ++i) {
        keys[i] = (uint64_t(1) << 59) | (uint64_t(i) << 32) | uint64_t(i + 1);
        map.emplace(keys[i], &objects[i]);
    }
    std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
    for (auto _ : state)
        for (uint64_t k : keys) {
            auto it = map.find(k);
            benchmark::DoNotOptimize(it != map.end() ? it->second : nullptr);
        }
    state.SetItemsProcessed(state.iterations() * kHandleCount);
}

// A steady frame of 512 shown contexts: begin the frame, re-add every context and flush (nothing
// to switch), against rebuilding a std::unordered_set of the 512 and diffing it with last frame's.
constexpr int kShownCount = 512;

class BenchFrameMemory : public tb::AllocatorInterface {
public:
    void* Allocate(uint32_t size, uint32_t alignment, const char*) override {
        used = (used + alignment - 1) / alignment * alignment;
        if (used + size > sizeof(bytes)) used = 0; // two frames of sets fit many times over
        void* p = bytes + used;
        used += size;
        return p;
    }
    void Free(void*) override {}
    alignas(16) unsigned char bytes[1 << 20];
    size_t used = 0;
};

struct ShownContexts {
    goContextParm parm{};
    std::vector<std::unique_ptr<goServerContext>> contexts;
    ShownContexts() {
        parm.typeWord = kGoServerId | kSvrContextBit;
        for (int i = 0; i < kShownCount; ++i) {
            contexts.push_back(std::make_unique<goServerContext>(&parm));
            contexts.back()->stateFlags = kSvrStateActive; // already shown: the flush switches nothing
        }
    }
};

void ActivationFlush_Ours(benchmark::State& state) {
    static BenchFrameMemory memory;
    static ShownContexts shown;
    goActivationSets_Init(&memory);
    for (auto _ : state) {
        goActivationSets_BeginFrame();
        for (auto& c : shown.contexts) goActivationSets_AddShown(c.get());
        goActivationSets_Flush();
    }
    state.SetItemsProcessed(state.iterations() * kShownCount);
}

void ActivationFlush_UnorderedSet(benchmark::State& state) {
    static ShownContexts shown;
    std::unordered_set<const void*> previous;
    std::vector<const void*> toActivate, toDeactivate;
    for (auto _ : state) {
        std::unordered_set<const void*> current;
        for (auto& c : shown.contexts) current.insert(c.get());
        toActivate.clear();
        toDeactivate.clear();
        for (auto& c : shown.contexts)
            if (!previous.count(c.get())) toActivate.push_back(c.get());
        for (const void* c : previous)
            if (!current.count(c)) toDeactivate.push_back(c);
        benchmark::DoNotOptimize(toActivate.data());
        benchmark::DoNotOptimize(toDeactivate.data());
        previous.swap(current);
    }
    state.SetItemsProcessed(state.iterations() * kShownCount);
}

// A flush that gathers whole trees: 512 contexts, each nested in others with loops back, and two
// sets of 8 roots shown on alternate frames, so every flush walks every tree anew and meets most
// contexts several times. No server switches them: the gathering is what is timed. Against the
// same walk over the same component blocks with std::unordered_set for "seen" and "hidden".
constexpr int kNestedCount = 512, kNestedRoots = 8;

struct NestedContexts {
    goContextParm parm{};
    std::vector<std::unique_ptr<goServerContext>> contexts;
    NestedContexts() {
        parm.typeWord = kGoServerId | kSvrContextBit;
        for (int i = 0; i < kNestedCount; ++i) contexts.push_back(std::make_unique<goServerContext>(&parm));
        for (int i = 0; i < kNestedCount; ++i)
            for (int n : {(i * 37 + 11) % kNestedCount, (i + 1) % kNestedCount, i / 2})
                if (n != i &&
                    !svrAddComponent(&contexts[size_t(i)]->componentBlocks, contexts[size_t(n)].get()))
                    std::abort();
    }
    ~NestedContexts() {
        for (auto& c : contexts) Mem_FreeChain(&c->componentBlocks);
    }
    svrContextBase* Root(int frame, int i) const { return contexts[size_t((frame & 1) * 32 + i * 64)].get(); }
};

void ActivationFlushNested_Ours(benchmark::State& state) {
    static BenchFrameMemory memory;
    static NestedContexts nested;
    testsupport::ThreadFrameStack frameStack(256u << 10);
    goActivationSets_Init(&memory);
    int frame = 0;
    for (auto _ : state) {
        goActivationSets_BeginFrame();
        for (int i = 0; i < kNestedRoots; ++i) goActivationSets_AddShown(nested.Root(frame, i));
        goActivationSets_AddHidden(nested.contexts[5].get());
        goActivationSets_Flush();
        ++frame;
    }
    state.SetItemsProcessed(state.iterations() * kNestedCount);
}

using PeerSet = std::unordered_set<const svrContextBase*>;

void PeerTree(std::vector<svrContextBase*>& list, PeerSet& seen, svrContextBase* c, const PeerSet* skip) {
    if (seen.count(c) != 0 || list.size() == size_t(kGoActivationFlushCapacity)) return;
    seen.insert(c);
    list.push_back(c);
    svrForEachComponent(c->componentBlocks, [&](svrClient* o, svrServerBase*, uint32_t) {
        if (!o->IsContext() || o->ServerId() != kGoServerId) return;
        auto* n = static_cast<svrContextBase*>(o);
        if (skip == nullptr || skip->count(n) == 0) PeerTree(list, seen, n, skip);
    });
}

void ActivationFlushNested_UnorderedSet(benchmark::State& state) {
    static NestedContexts nested;
    std::vector<svrContextBase*> previous, activations, deactivations;
    PeerSet current, seenOn, seenOff;
    svrContextBase* const hiddenRoot = nested.contexts[5].get();
    const PeerSet hidden{hiddenRoot};
    int frame = 0;
    for (auto _ : state) {
        std::vector<svrContextBase*> shown;
        current.clear();
        for (int i = 0; i < kNestedRoots; ++i)
            if (current.insert(nested.Root(frame, i)).second) shown.push_back(nested.Root(frame, i));
        activations.clear();
        deactivations.clear();
        seenOn.clear();
        seenOff.clear();
        const PeerSet before(previous.begin(), previous.end());
        for (svrContextBase* c : shown)
            if (before.count(c) == 0) PeerTree(activations, seenOn, c, &hidden);
        for (svrContextBase* c : previous)
            if (current.count(c) == 0 && seenOff.insert(c).second) deactivations.push_back(c);
        PeerTree(deactivations, seenOff, hiddenRoot, nullptr);
        int switched = 0;
        for (svrContextBase* c : activations) switched += seenOff.count(c) == 0 ? 1 : 0;
        benchmark::DoNotOptimize(switched);
        benchmark::DoNotOptimize(deactivations.data());
        previous.swap(shown);
        ++frame;
    }
    state.SetItemsProcessed(state.iterations() * kNestedCount);
}

} // namespace

BENCHMARK(TypedHandle_Ours)->Name("TypedHandle_Resolve/ours:table");
BENCHMARK(TypedHandle_UnorderedMap)->Name("TypedHandle_Resolve/peer:std-unordered_map");
BENCHMARK(ActivationFlush_Ours)->Name("ActivationFlush512/ours:sets");
BENCHMARK(ActivationFlush_UnorderedSet)->Name("ActivationFlush512/peer:std-unordered_set-rebuild");
BENCHMARK(ActivationFlushNested_Ours)->Name("ActivationFlushNested512/ours:frame-stack-lists");
BENCHMARK(ActivationFlushNested_UnorderedSet)->Name("ActivationFlushNested512/peer:std-unordered_set");

// Script objects: phase 0 of the script server over 10,000 objects (a job per object through
// the scheduler, the scratch region, both phases' walks) against oneTBB's parallel_for calling
// the same callbacks; scratch blocks taken by 8 threads at once against a bare fetch-add bump
// (the floor: ours adds the region test and the rounding).
namespace {

constexpr int32_t kScriptObjects = 10000;

int ScriptThreads() {
    cpu_set_t set;
    int count = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 2;
    if (count < 2) count = 2;
    return count > kSchedulerMaxWorkers + 1 ? kSchedulerMaxWorkers + 1 : count;
}

// Work of a few hundred cycles on the object's own data.
void ScriptJob(goScript* object) {
    auto* values = static_cast<float*>(object->instance);
    float acc = values[0];
    for (int i = 0; i < 64; ++i) acc = acc * 0.999f + float(i);
    values[0] = acc;
    benchmark::DoNotOptimize(goScript_ScratchAlloc(32));
}

class BenchScriptServer : public goScriptServer {
public:
    svrContextBase* NewContext(const svrMultiClientParm* parm, void*) override {
        MemPool* pools[kGoScriptPoolCount];
        for (int i = 0; i < kGoScriptPoolCount; ++i)
            pools[i] =
                Mem_CreatePool(Mem_GetCurrentHeap(), kGoScriptPoolShapes[i].blockSize,
                               i == 0 ? kScriptObjects : 1, 32, kGoScriptPoolShapes[i].alignment, 0, 0);
        return new (Mem_GlobalAlloc(sizeof(goScriptContext), 16)) goScriptContext(parm, pools);
    }
};

struct ScriptWorld {
    BenchScriptServer server;
    svrMultiClientParm parm{};
    std::vector<goScript*> objects;
    std::vector<float> values = std::vector<float>(size_t(kScriptObjects) * 16, 1.0f);
    testsupport::ThreadFrameStack stack{1u << 20};

    ScriptWorld() {
        (void)PooledHeap(); // the memory system
        Scheduler_SetThreadSlot(0);
        const int workers = ScriptThreads() - 1;
        if (!Scheduler_Start(workers, std::aligned_alloc(16384, Scheduler_MemorySize(workers))) ||
            !FrameRegion_Init(16u << 20))
            std::abort();
        server.Register();
        parm.typeWord = kGoScriptServerId | kSvrContextBit;
        svrContextBase* context = static_cast<svrContextBase*>(server.Create(&parm, nullptr));
        server.PushContext(context);
        goScriptDesc desc{};
        desc.onUpdateJob = &ScriptJob;
        svrImmediateScope immediate;
        server.Activate(context);
        for (int32_t i = 0; i < kScriptObjects; ++i) {
            objects.push_back(goScript::Create(&desc, &values[size_t(i) * 16]));
            server.Activate(objects.back());
        }
    }
};

ScriptWorld& Scripts() {
    static ScriptWorld world;
    return world;
}

void ScriptPhases_Ours(benchmark::State& state) {
    ScriptWorld& world = Scripts();
    for (auto _ : state) {
        AtomicPair::Exchange(&FrameRegion_Current()->range); // last frame's job records
        world.server.Update(nullptr);
    }
    state.SetItemsProcessed(state.iterations() * kScriptObjects);
}

void ScriptPhases_TbbParallelFor(benchmark::State& state) {
    ScriptWorld& world = Scripts();
    static tbb::task_arena arena(ScriptThreads());
    alignas(16) static uint8_t scratch[kGoScriptScratchBytes];
    for (auto _ : state) {
        goScriptScratch region;
        region.cursor.store(reinterpret_cast<uint64_t>(scratch));
        region.end = reinterpret_cast<uint64_t>(scratch) + sizeof scratch;
        goScript_SetScratchRegion(&region);
        arena.execute([&] {
            tbb::parallel_for(tbb::blocked_range<size_t>(0, world.objects.size()),
                              [&](const tbb::blocked_range<size_t>& range) {
                                  for (size_t i = range.begin(); i != range.end(); ++i) {
                                      goScript* object = world.objects[i];
                                      if (object->desc.onUpdateJob != nullptr)
                                          object->desc.onUpdateJob(object);
                                  }
                              });
        });
        goScript_SetScratchRegion(nullptr);
    }
    state.SetItemsProcessed(state.iterations() * kScriptObjects);
}

constexpr uint64_t kScratchIterations = 1u << 20;
constexpr int kScratchThreads = 8;
constexpr uint64_t kScratchBytes = kScratchIterations * kScratchThreads * 16 + 64;

struct ScratchRange {
    std::unique_ptr<uint8_t[]> bytes{new uint8_t[kScratchBytes]};
    goScriptScratch region;
    std::atomic<uint64_t> bump{0};
    void Reset() {
        const uint64_t start = (reinterpret_cast<uint64_t>(bytes.get()) + 15) & ~uint64_t{15};
        region.cursor.store(start);
        region.end = start + kScratchIterations * kScratchThreads * 16;
        bump.store(start);
    }
};
ScratchRange& Scratch() {
    static ScratchRange range;
    return range;
}

void ScratchAlloc_Ours(benchmark::State& state) {
    ScratchRange& range = Scratch();
    if (state.thread_index() == 0) {
        range.Reset();
        goScript_SetScratchRegion(&range.region);
    }
    for (auto _ : state) benchmark::DoNotOptimize(goScript_ScratchAlloc(16));
    if (state.thread_index() == 0) state.SetItemsProcessed(state.iterations() * kScratchThreads);
}

void ScratchAlloc_FetchAddFloor(benchmark::State& state) {
    ScratchRange& range = Scratch();
    if (state.thread_index() == 0) range.Reset();
    for (auto _ : state) benchmark::DoNotOptimize(range.bump.fetch_add(16, std::memory_order_relaxed));
    if (state.thread_index() == 0) state.SetItemsProcessed(state.iterations() * kScratchThreads);
}

} // namespace

BENCHMARK(ScriptPhases_Ours)->Name("ScriptPhase0_10k/ours:script-server-jobs")->UseRealTime();
BENCHMARK(ScriptPhases_TbbParallelFor)->Name("ScriptPhase0_10k/peer:tbb_parallel_for")->UseRealTime();
BENCHMARK(ScratchAlloc_Ours)
    ->Name("ScratchAlloc8Threads/ours:scratch-bump")
    ->Threads(kScratchThreads)
    ->Iterations(kScratchIterations)
    ->UseRealTime();
BENCHMARK(ScratchAlloc_FetchAddFloor)
    ->Name("ScratchAlloc8Threads/floor:atomic-fetch-add")
    ->Threads(kScratchThreads)
    ->Iterations(kScratchIterations)
    ->UseRealTime();

namespace {

// 1,000 passive creatures scattered around the player, each with a model (its render
// instance), every one spawned and active; about half of them outside the cull radius.
constexpr int kPassives = 1000;
constexpr float kCullRadius = 30.0f;

struct PassiveWorld {
    struct Creature {
        goInstanceRecord record{};
        std::unique_ptr<goGameObject> object;
        std::unique_ptr<goClient> model;
        alignas(goSoldier) unsigned char body[sizeof(goSoldier)];
        alignas(goPassiveAI) unsigned char brain[sizeof(goPassiveAI)];
        goPassiveAI* passive = nullptr;
    };
    svrClientParm modelRecord{};
    dc::tPassiveAI data{};
    dc::tSoldier soldierData{};
    dc::tCreature spawn{};
    std::vector<std::unique_ptr<Creature>> creatures;
    std::vector<Vec4> positions; // the same places, for the floor
    goPlayer player;
    Creature hero;

    static goPlayer* CurrentPlayer();

    goSoldier* MakeBody(Creature& c, const Vec4& position) {
        c.record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        c.object.reset(new goGameObject(reinterpret_cast<const svrClientParm*>(&c.record), nullptr, nullptr));
        auto* body = new (c.body) goSoldier(c.object.get(), &spawn);
        body->localTransform.r[3] = position;
        return body;
    }

    PassiveWorld() {
        (void)PooledHeap(); // memory and the list nodes of handle owners
        modelRecord.typeWord = uint32_t(kGoClientTypeModel) | 0x10000000u;
        data.Type = 5;
        data.CullRadius = kCullRadius;
        spawn.Soldier = &soldierData;
        spawn.AI = &data;
        goCreatureSeamHooks hooks{};
        hooks.currentPlayer = &PassiveWorld::CurrentPlayer;
        goCreatureSeams_Install(&hooks);
        goSoldier* heroBody = MakeBody(hero, Vec4_Set(0, 0, 0, 1));
        player.Possess(heroBody);
        heroBody->InitForPlay(1);
        std::mt19937 random(7);
        std::uniform_real_distribution<float> place(-40.0f, 40.0f);
        for (int i = 0; i < kPassives; ++i) {
            creatures.push_back(std::make_unique<Creature>());
            Creature& c = *creatures.back();
            const Vec4 position = Vec4_Set(place(random), 0.0f, place(random), 1.0f);
            positions.push_back(position);
            goSoldier* body = MakeBody(c, position);
            c.model = std::make_unique<goClient>(&modelRecord, c.object.get());
            c.passive = new (c.brain) goPassiveAI;
            c.passive->SetData(&spawn);
            c.passive->Possess(body);
            c.passive->cullMode = kPassiveCullNormal;
        }
        TransformGeneration_Advance();
    }
};

PassiveWorld& Passives() {
    static PassiveWorld world;
    return world;
}

goPlayer* PassiveWorld::CurrentPlayer() {
    return &Passives().player;
}

void PassiveCull_Ours(benchmark::State& state) {
    PassiveWorld& world = Passives();
    int culled = 0;
    for (auto _ : state) {
        culled = 0;
        for (auto& c : world.creatures) culled += c->passive->CullTest() ? 1 : 0;
        benchmark::DoNotOptimize(culled);
    }
    // Beside the floor's count: both rows cull the same creatures.
    state.counters["culled"] = culled;
    state.SetItemsProcessed(state.iterations() * kPassives);
}

void PassiveUpdate_Ours(benchmark::State& state) {
    PassiveWorld& world = Passives();
    for (auto _ : state) {
        for (auto& c : world.creatures) c->passive->UpdateBehaviour(0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPassives);
}

// What any culling of these creatures must do: each one's squared distance from the player
// against the squared radius, the answer kept.
void SquaredDistance_Floor(benchmark::State& state) {
    PassiveWorld& world = Passives();
    std::vector<uint8_t> culled(world.positions.size());
    for (auto _ : state) {
        Vec4 from;
        world.player.creature->GetWorldPosition(&from);
        for (size_t i = 0; i < world.positions.size(); ++i) {
            const float d2 = Vec4_GetX(Vec4_LengthSquared3(Vec4_Sub(world.positions[i], from)));
            culled[i] = d2 >= kCullRadius * kCullRadius ? 1 : 0;
        }
        benchmark::DoNotOptimize(culled.data());
        benchmark::ClobberMemory();
    }
    int outside = 0;
    for (uint8_t c : culled) outside += c;
    state.counters["culled"] = outside;
    state.SetItemsProcessed(state.iterations() * kPassives);
}

} // namespace

BENCHMARK(PassiveCull_Ours)->Name("PassiveCull1000/ours:cull-test");
BENCHMARK(SquaredDistance_Floor)->Name("PassiveCull1000/floor:squared-distance-loop");
BENCHMARK(PassiveUpdate_Ours)->Name("PassiveUpdate1000/ours:update-behaviour");
BENCHMARK(SquaredDistance_Floor)->Name("PassiveUpdate1000/floor:squared-distance-loop");
