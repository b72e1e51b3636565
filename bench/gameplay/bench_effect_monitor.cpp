// The effect monitor. One frame of EffectMonitor::Execute over 256 live monitors, each effect
// with four emitters, a particle group, a light and two models, hung two objects deep, photo mode
// off. The floor is a plain loop over the same fixture records doing the reads the frame must
// do: the flag word, the attach chain's flag bytes up to the root, each emitter's one-shot, loop
// and emission counts. A second floor is the whole of what a frame must do for a monitor that
// goes on, as one plain loop over the monitors: the main-thread check, the photo-mode question,
// the monitor's own flag word and object, the attach chain's links and skeletons to the root
// and each emitter's counts. No allocation in ours (hooked allocator). Then one effect's whole life,
// SpawnEffectMonitor + Release(0) + the node's end, of a two-client template, beside a floor of
// the block taken, the same object made inside the block's scope and the block freed.
#include "bench/heap_count.h"
#include "script/effects/effect_monitor.h"
#include "script/script_node.h"
#include "script/tests/effect_world.h"
#include "script/tests/script_fuzz_world.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace fxtest;

constexpr int32_t kMonitors = 256;
constexpr uint32_t kBlockSize = 16384;

struct MonitorWorld {
    static MonitorWorld& Get() {
        static MonitorWorld world;
        return world;
    }
    MonitorWorld() {
        Made().reserve(4096); // never grown inside an effect's block
        if (!EffectHeap_Create(kBlockSize, kBlockSize * (kMonitors + 4), 1.0f)) std::abort();
        const EffectClientHooks hooks = Hooks();
        EffectClients_Install(&hooks);
        static constexpr EffectObjectFactory kFactory{&Create, &Free};
        EffectObjects_Install(&kFactory);
        if (!EffectMonitor_Register("SCR_EffectMonitor")) std::abort();
        auto make = [](Template& t, const char* name, std::vector<ClientSpec> clients) {
            t.record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift) | 0x10000000u;
            std::strncpy(t.record.name, name, sizeof t.record.name - 1);
            t.record.placement[0] = t.record.placement[4] = t.record.placement[8] = 1.0f;
            t.clients = std::move(clients);
            Templates()[t.Parm()] = &t;
        };
        // Finite emitters far from their end: the monitors auto-finish, so every frame reads them.
        const ClientSpec running = Emitter(1000, 1.0f, 1.0f, 3);
        make(full, "FX_Full", {running, running, running, running, Group(5), Light(), Model(), Model()});
        make(small, "FX_Small", {Emitter(2, 0.5f, 0.5f), Light()});
        plain.typeWord = full.record.typeWord;
        root = new goGameObject(reinterpret_cast<const svrClientParm*>(&plain), nullptr, nullptr);
        arm = new goGameObject(reinterpret_cast<const svrClientParm*>(&plain), root, nullptr);
        hand = new goGameObject(reinterpret_cast<const svrClientParm*>(&plain), arm, nullptr);
    }
    /// The 256 monitors, made once the spawn measures are done (their clients lengthen the
    /// fixture's client list, which every free walks).
    void MakeMonitors() {
        if (!monitors.empty()) return;
        for (int32_t i = 0; i < kMonitors; ++i) {
            EffectSpawnDesc desc;
            desc.templateRecord = full.Parm();
            desc.transform.node.AttachToObject(hand, 0xFFFF);
            desc.transform.node.Touch();
            EffectMonitor* monitor = SpawnEffectMonitor(&desc, true);
            if (monitor == nullptr) std::abort();
            monitors.push_back(monitor);
        }
    }

    scripttest::FuzzScriptWorld script; // the script server with its one context current
    Template full, small;
    goInstanceRecord plain{};
    goGameObject* root = nullptr;
    goGameObject* arm = nullptr;
    goGameObject* hand = nullptr;
    std::vector<EffectMonitor*> monitors;
};

void EffectLife_Ours(benchmark::State& state) {
    MonitorWorld& world = MonitorWorld::Get();
    testsupport::ThreadFrameStack stack(1u << 20);
    // The monitor measures may have run first (random interleaving) and hold their blocks.
    const uint32_t blocksBefore = EffectHeap_Get()->blocksInUse;
    for (auto _ : state) {
        EffectSpawnDesc desc;
        desc.templateRecord = world.small.Parm();
        EffectMonitor* monitor = SpawnEffectMonitor(&desc, false);
        if (monitor == nullptr) {
            state.SkipWithError("the spawn was refused");
            break;
        }
        monitor->Release(0.0f);
        monitor->Execute(); // the fade of 0 ends it
        world.script.server->FlushRequests();
    }
    if (EffectHeap_Get()->blocksInUse != blocksBefore) state.SkipWithError("a block stayed taken");
}
BENCHMARK(EffectLife_Ours)->Name("EffectLife/ours:spawn-release-end")->Unit(benchmark::kMicrosecond);

void EffectLife_Floor(benchmark::State& state) {
    MonitorWorld& world = MonitorWorld::Get();
    BlockRegion* heap = EffectHeap_Get();
    for (auto _ : state) {
        void* block = BlockRegion_TakeBlock(heap);
        BlockRegionScope scope;
        BlockRegionScope_Begin(&scope, heap, block);
        goGameObject* object = Create(world.small.Parm());
        BlockRegionScope_End(&scope);
        benchmark::DoNotOptimize(object);
        Free(object);
        if (!Mem_BlockRegionFree(block)) {
            state.SkipWithError("the block did not go back");
            break;
        }
    }
}
BENCHMARK(EffectLife_Floor)->Name("EffectLife/floor:take-create-free")->Unit(benchmark::kMicrosecond);

void MonitorExecute_Ours(benchmark::State& state) {
    MonitorWorld& world = MonitorWorld::Get();
    world.MakeMonitors();
    const uint64_t before = g_benchHeapAllocations.load();
    for (auto _ : state)
        for (EffectMonitor* monitor : world.monitors) monitor->Execute();
    const uint64_t allocations = g_benchHeapAllocations.load() - before;
    state.counters["allocs/frame"] = double(allocations) / double(state.iterations());
    if (allocations != 0) state.SkipWithError("the frame allocated");
    for (EffectMonitor* monitor : world.monitors) {
        if (monitor->TestFlags(kEMF_End | kEMF_Ending) != 0) state.SkipWithError("a monitor ended");
        if (monitor->TestFlags(kEMF_AutoFinish) == 0) state.SkipWithError("the emitters are not read");
    }
    state.SetItemsProcessed(state.iterations() * kMonitors);
}
BENCHMARK(MonitorExecute_Ours)->Name("MonitorExecute256/ours:execute")->Unit(benchmark::kMicrosecond);

// The floor's records: per monitor its flag word, its object and its emitters' states.
struct FloorRecord {
    const uint32_t* flags;
    const goGameObject* object;
    const EmitterData* emitters[4];
};

void MonitorExecute_Floor(benchmark::State& state) {
    MonitorWorld& world = MonitorWorld::Get();
    world.MakeMonitors();
    std::vector<uint32_t> flagWords(kMonitors);
    std::vector<FloorRecord> records;
    for (int32_t i = 0; i < kMonitors; ++i) {
        EffectMonitor* monitor = world.monitors[size_t(i)];
        flagWords[size_t(i)] = monitor->TestFlags(~0u);
        FloorRecord r{&flagWords[size_t(i)], monitor->Object(), {}};
        int32_t n = 0;
        for (FxClient* c : Made())
            if (c->owner == monitor->Object() && c->ClientType() == kFxClientTypeParticle &&
                c->SubKind() == kFxKindEmitter && n < 4)
                r.emitters[n++] = &c->emitter;
        records.push_back(r);
    }
    int64_t running = 0;
    for (auto _ : state) {
        for (const FloorRecord& r : records) {
            // The attach chain: every object's flag bytes and skeleton up to the root.
            bool visible = true;
            for (const goGameObject* o = r.object; o != nullptr; o = o->Parent())
                visible &= (o->stateFlags & kSvrStateActive) != 0 && o->skeleton == nullptr;
            const uint32_t flags = *r.flags;
            bool anyRunning = false;
            if ((flags & kEMF_AutoFinish) != 0)
                for (const EmitterData* e : r.emitters)
                    if (e->oneShot == 0 &&
                        (e->loopCount < 0 || e->emissions < int64_t(e->loopCount) * e->multiplier)) {
                        anyRunning = true; // the first running one decides
                        break;
                    }
            running += visible && anyRunning ? 1 : 0;
        }
        benchmark::DoNotOptimize(running);
    }
    state.SetItemsProcessed(state.iterations() * kMonitors);
}
BENCHMARK(MonitorExecute_Floor)
    ->Name("MonitorExecute256/floor:required-reads")
    ->Unit(benchmark::kMicrosecond);

// The required work, through the monitors: the emitter states are found once, as the pointers
// a monitor keeps.
struct WorkRecord {
    const EffectMonitor* monitor;
    const EmitterData* emitters[4];
    int32_t count;
};

void MonitorExecute_RequiredWork(benchmark::State& state) {
    MonitorWorld& world = MonitorWorld::Get();
    world.MakeMonitors();
    std::vector<WorkRecord> records;
    for (const EffectMonitor* monitor : world.monitors) {
        WorkRecord r{monitor, {}, 0};
        for (FxClient* c : Made())
            if (c->owner == monitor->Object() && c->ClientType() == kFxClientTypeParticle &&
                c->SubKind() == kFxKindEmitter && r.count < 4)
                r.emitters[r.count++] = &c->emitter;
        records.push_back(r);
    }
    const EffectClientHooks& hooks = EffectClients();
    int64_t going = 0;
    for (auto _ : state) {
        for (const WorkRecord& r : records) {
            if (!ScriptNodes_OnMainThread()) std::abort();
            const goGameObject* object = r.monitor->Object();
            if (object == nullptr) continue;
            const bool photo = hooks.photoModeActive != nullptr && hooks.photoModeActive();
            const uint32_t flags = r.monitor->TestFlags(~0u);
            if (photo || (flags & kEMF_PhotoHidden) != 0) std::abort(); // photo mode stays off
            bool running = false;
            if ((flags & (kEMF_AutoFinish | kEMF_KeepAlive)) == kEMF_AutoFinish)
                for (int32_t i = 0; i < r.count && !running; ++i) {
                    const EmitterData& e = *r.emitters[i];
                    const int64_t total = (int64_t(e.loopCount) + e.extraLoops) * int64_t(e.multiplier);
                    running = e.oneShot == 0 && (e.loopCount < 0 || total < 0 || e.emissions < total);
                }
            // The attach chain: each link's kind and parent, each parent's skeleton.
            bool visible = true;
            for (const goGameObject* o = object; o != nullptr;) {
                const goTransformNode& node = o->transform.node;
                if (node.kind < kTransformParentObject || node.kind > kTransformParentRecord) break;
                const goGameObject* parent = node.parent;
                if (parent == nullptr) break;
                if (parent->skeleton != nullptr) {
                    visible = false;
                    break;
                }
                o = parent;
            }
            const uint32_t after = r.monitor->TestFlags(kEMF_Ending | kEMF_End);
            going += visible && running && after == 0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(going);
    }
    if (going != int64_t(state.iterations()) * kMonitors) state.SkipWithError("a monitor would end");
    state.SetItemsProcessed(state.iterations() * kMonitors);
}
BENCHMARK(MonitorExecute_RequiredWork)
    ->Name("MonitorExecute256/floor:required-work")
    ->Unit(benchmark::kMicrosecond);

} // namespace
