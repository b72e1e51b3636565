// Monitors: the per-frame walk over 255 running anim-frame monitors and 512 triggers (nothing
// fires; all following one object, or each its own) beside the floor of one pass over both tables; package
// tables: LuaTable_FindEntry's search beside std::lower_bound over the same entries.
#include "core/memory/heap_stack.h"
#include "lua/clients/lua_plain_client.h"
#include "lua/lua_api.h"
#include "lua/lua_context.h"
#include "lua/lua_heap.h"
#include "lua/lua_monitor.h"
#include "lua/lua_neighbours.h"
#include "lua/pickle/lua_table_blob.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

int g_target;

int NoOp(lua_State*) {
    return 0;
}

// 255 monitors of live creators, two triggers each and two more on the first: frames that the
// steady clock never passes.
void SetUpMonitors() {
    static bool done = [] {
        testsupport::StartSmallMemory();
        constexpr uint32_t kHeapBytes = 8u << 20;
        static LuaHeap heap;
        heap.Init(std::aligned_alloc(16, kHeapBytes), kHeapBytes, 0);
        static svrMultiClientParm parm;
        parm.typeWord = 0x80000013;
        static auto* context = new LuaContext(&parm);
        context->stateFlags |= kSvrStateActive;
        context->started = true;
        auto* client = new LuaPlainClient(nullptr, &heap);
        client->CreateVM();
        client->context = context;
        client->stateFlags |= kSvrStateActive;
        LuaNeighbourHooks hooks{};
        hooks.animationTime = [](goGameObject*, float* time, float* length) {
            *time = 1.0f;
            *length = 2.0f;
            return true;
        };
        LuaNeighbours_Set(&hooks);
        Monitor_ResetAll();
        lua_State* L = client->state;
        lua_pushcfunction(L, &NoOp);
        for (int32_t i = 0; i < kMonitorSlotCount; ++i) {
            MonitorSlot* m = Monitor_Create(L, kMonitorKindAnimFrame);
            m->target = reinterpret_cast<goGameObject*>(&g_target);
            for (int32_t t = 0; t < (i == 0 ? 4 : 2); ++t) {
                MonitorTrigger* trigger = Monitor_AddTrigger(m, L, lua_gettop(L));
                trigger->forwardFrame = 50 + t;
                trigger->backwardFrame = 10 + t;
            }
        }
        lua_pop(L, 1);
        MonitorsUpdate(); // sorted, and every monitor has seen its first frame
        return true;
    }();
    (void)done;
}

void MonitorsUpdateBench(benchmark::State& state) {
    SetUpMonitors();
    for (auto _ : state) MonitorsUpdate();
    state.counters["triggers"] = Monitor_TriggersInUse();
}

// The same walk with each monitor following an object of its own: no two in a row share a clock
// read, so every monitor asks the hook, as the floor with the clock does.
void MonitorsUpdateOwnObjectsBench(benchmark::State& state) {
    SetUpMonitors();
    static int targets[kMonitorSlotCount];
    MonitorSlot* slots = Monitor_Slots();
    for (int32_t i = 0; i < kMonitorSlotCount; ++i)
        slots[i].target = reinterpret_cast<goGameObject*>(&targets[i]);
    for (auto _ : state) MonitorsUpdate();
    for (int32_t i = 0; i < kMonitorSlotCount; ++i)
        slots[i].target = reinterpret_cast<goGameObject*>(&g_target);
    state.counters["triggers"] = Monitor_TriggersInUse();
}

// The floor: one merge pass over both tables reading what a walk must read (a slot's handle,
// its running flag, its last frame; each trigger's owner and frames) with the frame known.
void MonitorsFloor(benchmark::State& state) {
    SetUpMonitors();
    const MonitorSlot* slots = Monitor_Slots();
    const MonitorTrigger* triggers = Monitor_Triggers();
    const int32_t count = Monitor_TriggersInUse();
    int32_t step = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(step); // the frame moved by an amount the compiler cannot know
        int32_t cursor = 0;
        int32_t fires = 0;
        for (int32_t i = 0; i < kMonitorSlotCount; ++i) {
            const MonitorSlot& s = slots[i];
            if (s.handle == kMonitorFree || s.running == 0) continue;
            const int32_t now = s.lastFrame;
            const int32_t before = now - step;
            for (; cursor < count && triggers[cursor].monitor == s.handle; ++cursor) {
                const MonitorTrigger& t = triggers[cursor];
                fires += (t.forwardFrame >= 0 && before < t.forwardFrame && t.forwardFrame <= now) ||
                         (t.backwardFrame >= 0 && now <= t.backwardFrame && t.backwardFrame < before);
            }
        }
        benchmark::DoNotOptimize(fires);
    }
}

// The same pass asking the animation clock of each monitor through the neighbour hook, as the
// anim-frame rule must: the part of the walk that is the neighbour's, not the tables'.
void MonitorsFloorWithClock(benchmark::State& state) {
    SetUpMonitors();
    const MonitorSlot* slots = Monitor_Slots();
    const MonitorTrigger* triggers = Monitor_Triggers();
    const int32_t count = Monitor_TriggersInUse();
    for (auto _ : state) {
        const LuaNeighbourHooks& hooks = LuaNeighbours();
        int32_t cursor = 0;
        int32_t fires = 0;
        for (int32_t i = 0; i < kMonitorSlotCount; ++i) {
            const MonitorSlot& s = slots[i];
            if (s.handle == kMonitorFree || s.running == 0) continue;
            float time = 0.0f;
            float length = 0.0f;
            hooks.animationTime(s.target, &time, &length);
            const auto now = static_cast<int32_t>(time * 30.0f + 0.5f);
            const int32_t before = s.lastFrame;
            for (; cursor < count && triggers[cursor].monitor == s.handle; ++cursor) {
                const MonitorTrigger& t = triggers[cursor];
                fires += (t.forwardFrame >= 0 && before < t.forwardFrame && t.forwardFrame <= now) ||
                         (t.backwardFrame >= 0 && now <= t.backwardFrame && t.backwardFrame < before);
            }
        }
        benchmark::DoNotOptimize(fires);
    }
}

constexpr uint32_t kTableEntries = 256;
constexpr int kLookups = 4096;

struct TableFixture {
    std::vector<uint8_t> record;
    std::vector<LuaTableEntry> entries;
    std::vector<uint64_t> keys; // lookups, every one present
};

const TableFixture& Table() {
    static TableFixture fixture = [] {
        TableFixture f;
        std::mt19937_64 random(7);
        for (uint32_t i = 0; i < kTableEntries; ++i)
            f.entries.push_back({random(), kLuaTableInt, static_cast<int32_t>(16 * kTableEntries + 4 * i)});
        std::sort(f.entries.begin(), f.entries.end(),
                  [](const LuaTableEntry& a, const LuaTableEntry& b) { return a.key < b.key; });
        f.record.assign(32 + 16 * kTableEntries + 4 * kTableEntries, 0);
        std::memcpy(f.record.data() + 28, &kTableEntries, 4);
        std::memcpy(f.record.data() + 32, f.entries.data(), 16 * kTableEntries);
        for (int i = 0; i < kLookups; ++i) f.keys.push_back(f.entries[random() % kTableEntries].key);
        return f;
    }();
    return fixture;
}

void FindEntryBench(benchmark::State& state) {
    const TableFixture& f = Table();
    for (auto _ : state)
        for (uint64_t key : f.keys) benchmark::DoNotOptimize(LuaTable_FindEntry(f.record.data(), key));
    state.SetItemsProcessed(state.iterations() * kLookups);
}

void LowerBoundBench(benchmark::State& state) {
    const TableFixture& f = Table();
    for (auto _ : state)
        for (uint64_t key : f.keys) {
            auto it = std::lower_bound(f.entries.begin(), f.entries.end(), key,
                                       [](const LuaTableEntry& e, uint64_t k) { return e.key < k; });
            benchmark::DoNotOptimize(it != f.entries.end() && it->key == key ? &*it : nullptr);
        }
    state.SetItemsProcessed(state.iterations() * kLookups);
}

} // namespace

BENCHMARK(MonitorsUpdateBench)->Name("MonitorsUpdate255x512/ours:walk");
BENCHMARK(MonitorsUpdateOwnObjectsBench)->Name("MonitorsUpdate255x512/ours:walk_object_each");
BENCHMARK(MonitorsFloor)->Name("MonitorsUpdate255x512/floor:one_pass_both_tables");
BENCHMARK(MonitorsFloorWithClock)->Name("MonitorsUpdate255x512/floor:one_pass_with_clock_hook");
BENCHMARK(FindEntryBench)->Name("TableFind256/ours:LuaTable_FindEntry");
BENCHMARK(LowerBoundBench)->Name("TableFind256/peer:std_lower_bound");
