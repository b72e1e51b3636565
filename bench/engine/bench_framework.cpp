// The component framework's hot paths against the plain standard-library way: queueing and
// flushing 100,000 client requests, one update of a server's full context table (799 active
// contexts), and the fixed-capacity dictionary's find, insert and erase.
#include "core/threads/spin_lock.h"
#include "framework/containers/fixed_dictionary.h"
#include "framework/server/svr_context.h"
#include "framework/server/svr_multi_context.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

struct BenchClient : svrClientList {
    explicit BenchClient(uint32_t word) : svrClientList(word) {}
    uint64_t updates = 0;
};

class BenchContext : public svrContext<svrListContainer> {
public:
    using svrContext::svrContext;
    svrClientList* CreateClient(const svrClientParm* parm, void*) override {
        return new BenchClient(parm->typeWord);
    }
    void DestroyClient(svrClientList* client) override { delete static_cast<BenchClient*>(client); }
    void UpdateClient(svrClientList* client, void*) override { ++static_cast<BenchClient*>(client)->updates; }
    svrClientParm* CreateClientParm(const void*, const svrClientType*) override { return nullptr; }
};

class BenchServer : public svrMultiContext {
public:
    static constexpr int32_t kId = 7;
    BenchServer() : svrMultiContext(kId) { Register(); }
    ~BenchServer() override {
        svrImmediateScope immediate;
        DestroyAllContexts();
    }
    svrContextBase* NewContext(const svrMultiClientParm* parm, void*) override {
        return new BenchContext(parm);
    }
    void DeleteContext(svrContextBase* context) override { delete static_cast<BenchContext*>(context); }
};

/// A server with `contexts` active contexts holding `perContext` clients each (inactive).
struct World {
    BenchServer server;
    svrMultiClientParm contextParm;
    svrClientParm clientParm;
    std::vector<BenchContext*> contexts;
    std::vector<svrClient*> clients;

    World(int contextCount, int perContext) {
        contextParm.typeWord = BenchServer::kId | kSvrContextBit;
        clientParm.typeWord = BenchServer::kId;
        for (int i = 0; i < contextCount; ++i) {
            auto* context = static_cast<BenchContext*>(server.Create(&contextParm, nullptr));
            server.Activate(context);
            server.PushContext(context);
            for (int j = 0; j < perContext; ++j) clients.push_back(server.Create(&clientParm, nullptr));
            server.PopContext();
            contexts.push_back(context);
        }
        server.Update(nullptr); // from now on requests queue
    }
};

constexpr int kRequests = 100000;

// Queue one request per client, then flush: every client changes state once per iteration.
void RequestFlush_Ours(benchmark::State& state) {
    World world(1, kRequests);
    bool activate = true;
    for (auto _ : state) {
        for (svrClient* client : world.clients) {
            if (activate)
                world.server.QueueActivate(client);
            else
                world.server.QueueDeactivate(client);
        }
        world.server.FlushRequests();
        activate = !activate;
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(RequestFlush_Ours)->Name("RequestFlush/ours:svrRequestQueue")->Unit(benchmark::kMillisecond);

// The same state changes through a vector of std::function, run last-in first-out.
void RequestFlush_Functions(benchmark::State& state) {
    World world(1, kRequests);
    std::vector<std::function<bool()>> queue;
    queue.reserve(kRequests);
    bool activate = true;
    for (auto _ : state) {
        for (svrClient* client : world.clients) {
            svrMultiContext* server = &world.server;
            if (activate)
                queue.emplace_back([server, client] { return server->Activate(client); });
            else
                queue.emplace_back([server, client] { return server->Deactivate(client); });
        }
        svrImmediateScope immediate;
        while (!queue.empty()) {
            benchmark::DoNotOptimize(queue.back()());
            queue.pop_back();
        }
        activate = !activate;
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(RequestFlush_Functions)->Name("RequestFlush/peer:vector<function>")->Unit(benchmark::kMillisecond);

// The floor of the queue's rules: the peer's queue with the queue's spin lock taken once to
// queue each request and once to take each one out for the flush (another thread may queue or
// cancel meanwhile), nothing else added.
void RequestFlush_LockedFunctions(benchmark::State& state) {
    World world(1, kRequests);
    std::vector<std::function<bool()>> queue;
    queue.reserve(kRequests);
    sysSpinLock lock = 0;
    bool activate = true;
    for (auto _ : state) {
        for (svrClient* client : world.clients) {
            svrMultiContext* server = &world.server;
            ScopedSpinLock guard(&lock, LockRank::kTest);
            if (activate)
                queue.emplace_back([server, client] { return server->Activate(client); });
            else
                queue.emplace_back([server, client] { return server->Deactivate(client); });
        }
        svrImmediateScope immediate;
        for (;;) {
            std::function<bool()> request;
            {
                ScopedSpinLock guard(&lock, LockRank::kTest);
                if (queue.empty()) break;
                request = std::move(queue.back());
                queue.pop_back();
            }
            benchmark::DoNotOptimize(request());
        }
        activate = !activate;
    }
    state.SetItemsProcessed(state.iterations() * kRequests);
}
BENCHMARK(RequestFlush_LockedFunctions)
    ->Name("RequestFlush/floor:locked_vector<function>")
    ->Unit(benchmark::kMillisecond);

constexpr int kContexts = 799; // a full slot table

// One server of 799 active contexts, each with one active client, shared by every case that
// runs the server's own contexts, so that they run over the same records at the same addresses
// (where the heap puts a record decides how many cache lines its fields span). Kept to the end.
World& UpdateWorld() {
    static World* world = [] {
        auto* w = new World(kContexts, 1);
        svrImmediateScope immediate;
        for (svrClient* client : w->clients) w->server.Activate(client);
        return w;
    }();
    world->server.Register(); // another case's server may have taken the id meanwhile
    return *world;
}

void Update799_Ours(benchmark::State& state) {
    World& world = UpdateWorld();
    for (auto _ : state) world.server.Update(nullptr);
    state.SetItemsProcessed(state.iterations() * kContexts);
}
BENCHMARK(Update799_Ours)->Name("Update799/ours:svrMultiContext");

// One std::function per context that updates its client, called in order.
void Update799_Functions(benchmark::State& state) {
    std::vector<std::unique_ptr<BenchClient>> clients;
    std::vector<std::function<void()>> updates;
    for (int i = 0; i < kContexts; ++i) {
        clients.push_back(std::make_unique<BenchClient>(BenchServer::kId));
        BenchClient* client = clients.back().get();
        updates.emplace_back([client] { ++client->updates; });
    }
    for (auto _ : state) {
        for (auto& update : updates) update();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kContexts);
}
BENCHMARK(Update799_Functions)->Name("Update799/peer:vector<function>");

// The floor of the update's rules: the peer's calls, with every context's busy mirror (here a
// byte in a record of the context's size of its own) set before them and cleared after.
void Update799_MarkedFunctions(benchmark::State& state) {
    struct MarkedContext {
        BenchContext* unused;
        uint8_t bytes[sizeof(BenchContext) - sizeof(BenchContext*)];
    };
    std::vector<std::unique_ptr<BenchClient>> clients;
    std::vector<std::unique_ptr<MarkedContext>> contexts;
    std::vector<std::function<void()>> updates;
    for (int i = 0; i < kContexts; ++i) {
        contexts.push_back(std::make_unique<MarkedContext>());
        clients.push_back(std::make_unique<BenchClient>(BenchServer::kId));
        BenchClient* client = clients.back().get();
        updates.emplace_back([client] { ++client->updates; });
    }
    for (auto _ : state) {
        for (auto& context : contexts) context->bytes[13] = 1;
        for (auto& update : updates) update();
        for (auto& context : contexts) context->bytes[13] = 0;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kContexts);
}
BENCHMARK(Update799_MarkedFunctions)->Name("Update799/floor:marked_vector<function>");

constexpr size_t kFloorRecordBytes = sizeof(BenchContext) - sizeof(void*);

} // namespace

// The same floor with the update's two calls and the context's layout: each context, a record
// of a context's size with its busy mirror and its first active client where a context keeps
// them, is called through its table of virtual routines and calls its client's update through
// the same table, as every server's contexts must (the routines are the servers' own). The
// classes sit outside the unnamed namespace and are not final, so that the compiler cannot know
// every class that derives from them and call the routines directly.
namespace framework_bench_floor {
class ContextBase {
public:
    virtual ~ContextBase() = default;
    virtual void UpdateAll() = 0;
    virtual void UpdateOne(uint64_t* clientUpdates) = 0;
    uint8_t bytes[kFloorRecordBytes];
};
struct Layout {
    size_t busyAt;   // from the record's start
    size_t clientAt; // the active container's first client
};
class Context : public ContextBase {
public:
    Context(const Layout& layout, uint64_t* clientUpdates) : layout_(layout) {
        std::memcpy(Field(layout.clientAt), &clientUpdates, sizeof(clientUpdates));
    }
    uint8_t* Field(size_t at) { return reinterpret_cast<uint8_t*>(this) + at; }
    void UpdateAll() override {
        uint64_t* clientUpdates;
        std::memcpy(&clientUpdates, Field(layout_.clientAt), sizeof(clientUpdates));
        UpdateOne(clientUpdates);
    }
    void UpdateOne(uint64_t* clientUpdates) override { ++*clientUpdates; }
    const Layout& layout_;
};
} // namespace framework_bench_floor

namespace {

static_assert(sizeof(framework_bench_floor::Context) <= sizeof(BenchContext) + sizeof(void*));

void Update799_MarkedTwoCalls(benchmark::State& state) {
    World world(1, 1);
    BenchContext* sample = world.contexts[0];
    const auto at = [sample](const void* field) {
        return static_cast<size_t>(static_cast<const uint8_t*>(field) - reinterpret_cast<const uint8_t*>(sample));
    };
    const framework_bench_floor::Layout layout{at(&sample->serverBusy), at(&sample->active.head)};
    std::vector<std::unique_ptr<BenchClient>> clients;
    std::vector<std::unique_ptr<framework_bench_floor::ContextBase>> contexts;
    for (int i = 0; i < kContexts; ++i) {
        clients.push_back(std::make_unique<BenchClient>(BenchServer::kId));
        contexts.push_back(std::make_unique<framework_bench_floor::Context>(layout, &clients.back()->updates));
        benchmark::DoNotOptimize(contexts.back().get()); // the dynamic type stays unknown
    }
    const size_t busyAt = layout.busyAt;
    for (auto _ : state) {
        for (auto& context : contexts) reinterpret_cast<uint8_t*>(context.get())[busyAt] = 1;
        for (auto& context : contexts) context->UpdateAll();
        for (auto& context : contexts) reinterpret_cast<uint8_t*>(context.get())[busyAt] = 0;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kContexts);
}
BENCHMARK(Update799_MarkedTwoCalls)->Name("Update799/floor:marked_two_virtual_calls");

// The floor over the server's own contexts (same records, same places in memory): the two
// busy passes and each context's update called directly, with none of the server's per-context
// checks (halted, paused, no active client, package switch) or its request flush.
void Update799_ContextsDirect(benchmark::State& state) {
    World& world = UpdateWorld();
    std::vector<svrContextBase*> contexts(world.contexts.begin(), world.contexts.end());
    for (auto _ : state) {
        for (svrContextBase* context : contexts) context->serverBusy = 1;
        for (svrContextBase* context : contexts) context->UpdateClients(nullptr);
        for (svrContextBase* context : contexts) context->serverBusy = 0;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kContexts);
}
BENCHMARK(Update799_ContextsDirect)->Name("Update799/floor:same_contexts_marked_direct");


// The floor of all the update's rules, over the same contexts as ours: the flags set (updating,
// busy), the busy mark set in every context, active and inactive; the request queue looked at
// once (nothing is queued); then for each active context, with the count read again each turn
// (an update may change the table): skipped when it is pausable and halted or all pausable work
// is halted, skipped when it has no active client, the package-switch bit tested (never set
// here), its update called; then every mark cleared and the flags dropped.
void Update799_UpdateRules(benchmark::State& state) {
    World& world = UpdateWorld();
    svrContextArray* const arrays[2] = {&world.server.activeContexts, &world.server.inactiveContexts};
    struct ServerState {
        uint16_t flags = 0;
        std::atomic<bool> queued{false};
    } server;
    benchmark::DoNotOptimize(&server); // an update may read or change it
    constexpr uint16_t kSwitch = 1, kUpdating = 2, kBusy = 4;
    for (auto _ : state) {
        server.flags |= kUpdating | kBusy;
        for (svrContextArray* array : arrays)
            for (int32_t i = 0, n = array->count; i < n; ++i) array->entries[i]->serverBusy = 1;
        const bool switchPackage = (server.flags & kSwitch) != 0;
        if (server.queued.load(std::memory_order_relaxed)) state.SkipWithError("nothing is queued here");
        svrContextArray& active = *arrays[0];
        for (int32_t i = 0; i < active.count; ++i) {
            svrContextBase* context = active.entries[i];
            if (context->pausable && (context->halted || svrHaltPausable)) continue;
            if (context->activeClientCount == 0) continue;
            if (switchPackage) benchmark::DoNotOptimize(context->ownerPackage);
            context->UpdateClients(nullptr);
        }
        for (svrContextArray* array : arrays)
            for (int32_t i = 0, n = array->count; i < n; ++i) array->entries[i]->serverBusy = 0;
        server.flags &= static_cast<uint16_t>(~(kUpdating | kBusy));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kContexts);
}
BENCHMARK(Update799_UpdateRules)->Name("Update799/floor:update_rules");

// Dictionaries of 10,000 random keys in 16,384 slots (load 0.61).
constexpr int kKeys = 10000;
constexpr uint64_t kSlots = 16384;

std::vector<uint64_t> RandomKeys(uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<uint64_t> keys(kKeys);
    for (uint64_t& key : keys) key = random() | 1;
    return keys;
}

void DictFind_Ours(benchmark::State& state) {
    const std::vector<uint64_t> keys = RandomKeys(1);
    std::vector<FixedDictionary<uint64_t, uint64_t>::Slot> slots(kSlots);
    FixedDictionary<uint64_t, uint64_t> dict(slots.data(), kSlots - 1);
    for (uint64_t key : keys) dict.Insert(key, key);
    for (auto _ : state)
        for (uint64_t key : keys) benchmark::DoNotOptimize(dict.Find(key));
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(DictFind_Ours)->Name("DictFind/ours:FixedDictionary");

void DictFind_Map(benchmark::State& state) {
    const std::vector<uint64_t> keys = RandomKeys(1);
    std::unordered_map<uint64_t, uint64_t> map;
    map.reserve(kSlots);
    for (uint64_t key : keys) map[key] = key;
    for (auto _ : state)
        for (uint64_t key : keys) benchmark::DoNotOptimize(map.find(key));
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(DictFind_Map)->Name("DictFind/peer:unordered_map");

void DictInsertErase_Ours(benchmark::State& state) {
    const std::vector<uint64_t> keys = RandomKeys(2);
    std::vector<FixedDictionary<uint64_t, uint64_t>::Slot> slots(kSlots);
    FixedDictionary<uint64_t, uint64_t> dict(slots.data(), kSlots - 1);
    for (auto _ : state) {
        for (uint64_t key : keys) dict.Insert(key, key);
        for (uint64_t key : keys) dict.Remove(key);
    }
    state.SetItemsProcessed(state.iterations() * kKeys * 2);
}
BENCHMARK(DictInsertErase_Ours)->Name("DictInsertErase/ours:FixedDictionary");

void DictInsertErase_Map(benchmark::State& state) {
    const std::vector<uint64_t> keys = RandomKeys(2);
    std::unordered_map<uint64_t, uint64_t> map;
    map.reserve(kSlots);
    for (auto _ : state) {
        for (uint64_t key : keys) map[key] = key;
        for (uint64_t key : keys) map.erase(key);
    }
    state.SetItemsProcessed(state.iterations() * kKeys * 2);
}
BENCHMARK(DictInsertErase_Map)->Name("DictInsertErase/peer:unordered_map");

} // namespace
