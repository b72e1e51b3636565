// The component framework's hot paths against the plain standard-library way: queueing and
// flushing 100,000 client requests, one update of a server's full context table (799 active
// contexts), and the fixed-capacity dictionary's find, insert and erase.
#include "core/threads/spin_lock.h"
#include "framework/containers/fixed_dictionary.h"
#include "framework/server/svr_context.h"
#include "framework/server/svr_multi_context.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

namespace {

// The request and update benchmarks build a World, a server whose contexts and clients are made by
// the small subclasses here, and time either a change of state for every client or a pass that
// bumps one counter per client. Their peers and floors do the same work through std::function. The
// dictionary benchmarks stand apart and share only their random keys. World's constructor ends
// with an update that turns on queueing, so code that needs a state change at once afterwards
// opens an svrImmediateScope.
struct BenchClient : svrClientList {
    explicit BenchClient(uint32_t word) : svrClientList(word) {}
    uint64_t updates = 0;
};

// The factory side of the framework's contract: clients are made with new in CreateClient and
// deleted in DestroyClient through a cast back to the type that was allocated. The casts hold
// because no other client type is created in these contexts.
class BenchContext : public svrContext<svrListContainer> {
public:
    using svrContext::svrContext;
    svrClientList* CreateClient(const svrClientParm* parm, void*) override {
        return new BenchClient(parm->typeWord);
    }
    void DestroyClient(svrClientList* client) override { delete static_cast<BenchClient*>(client); }
    // One increment is the whole client workload, so the time measured is almost entirely the
    // framework's own.
    void UpdateClient(svrClientList* client, void*) override { ++static_cast<BenchClient*>(client)->updates; }
    svrClientParm* CreateClientParm(const void*, const svrClientType*) override { return nullptr; }
};

class BenchServer : public svrMultiContext {
public:
    static constexpr int32_t kId = 7;
    BenchServer() : svrMultiContext(kId) { Register(); }
    ~BenchServer() override {
        // The contexts must go in this destructor body: once it ends, a virtual call to
        // DeleteContext would no longer reach the override below. The scope makes the destruction
        // happen now instead of being queued.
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
    // The server owns the contexts and their clients; the two vectors below hold plain pointers
    // for the benchmarks to iterate over and free nothing.
    BenchServer server;
    svrMultiClientParm contextParm;
    svrClientParm clientParm;
    std::vector<BenchContext*> contexts;
    std::vector<svrClient*> clients;

    World(int contextCount, int perContext) {
        // Both parms carry the same server id. The extra bit is what makes Create build a context
        // rather than a client, and so what makes the cast of its result below valid.
        contextParm.typeWord = BenchServer::kId | kSvrContextBit;
        clientParm.typeWord = BenchServer::kId;
        for (int i = 0; i < contextCount; ++i) {
            auto* context = static_cast<BenchContext*>(server.Create(&contextParm, nullptr));
            server.Activate(context);
            // The client parm names no context, so the clients go into the one pushed here. The
            // pop must follow before the next context is made, to keep each group with its own
            // context.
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
    // World leaves its clients inactive, so the first iteration activates them. Flipping the flag
    // each time keeps every request a real change rather than a repeat of the present state.
    bool activate = true;
    for (auto _ : state) {
        for (svrClient* client : world.clients) {
            if (activate)
                world.server.QueueActivate(client);
            else
                world.server.QueueDeactivate(client);
        }
        // Queueing and flushing are both inside the timed loop, so one item is a request's full
        // round trip.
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
    // Reserved before timing, and popping keeps the capacity, so the vector does not grow inside
    // the loop.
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
        // World's server is already queueing by now. Without this scope the calls below would only
        // add requests to its queue instead of changing state.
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
            // The guard lives for one pass of the loop, so the lock is taken and released once per
            // request, not once per batch.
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
                // This inner block ends before the request runs, so the lock covers only the move
                // and the pop. Breaking out on an empty queue releases it too.
                ScopedSpinLock guard(&lock, LockRank::kTest);
                if (queue.empty()) break;
                request = std::move(queue.back());
                queue.pop_back();
            }
            // The closure was moved out of the vector, so it can run without the lock while the
            // queue changes.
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

void Update799_Ours(benchmark::State& state) {
    World world(kContexts, 1);
    {
        // Clients start inactive and must be active before the timed updates. The scope is needed
        // because the constructor has already switched the server to queueing.
        svrImmediateScope immediate;
        for (svrClient* client : world.clients) world.server.Activate(client);
    }
    for (auto _ : state) world.server.Update(nullptr);
    state.SetItemsProcessed(state.iterations() * kContexts);
}
BENCHMARK(Update799_Ours)->Name("Update799/ours:svrMultiContext");

// One std::function per context that updates its client, called in order.
void Update799_Functions(benchmark::State& state) {
    // Each client has its own allocation, so the raw pointers captured by the functions stay valid
    // when this vector grows.
    std::vector<std::unique_ptr<BenchClient>> clients;
    std::vector<std::function<void()>> updates;
    for (int i = 0; i < kContexts; ++i) {
        clients.push_back(std::make_unique<BenchClient>(BenchServer::kId));
        BenchClient* client = clients.back().get();
        updates.emplace_back([client] { ++client->updates; });
    }
    for (auto _ : state) {
        for (auto& update : updates) update();
        // Makes the compiler treat the counters as read here, so the increments cannot be merged
        // across iterations or dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kContexts);
}
BENCHMARK(Update799_Functions)->Name("Update799/peer:vector<function>");

// The floor of the update's rules: the peer's calls, with every context's busy mirror (here a
// byte in a record of the context's size of its own) set before them and cleared after.
void Update799_MarkedFunctions(benchmark::State& state) {
    // The byte array fills out whatever the pointer leaves, which makes the record as large as a
    // BenchContext with a pointer's alignment. Marking these records therefore walks memory with a
    // footprint like that of real contexts.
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
        // Three separate passes: all marks are set before the first update runs, and none is
        // cleared until the last has finished.
        for (auto& context : contexts) context->bytes[13] = 1;
        for (auto& update : updates) update();
        for (auto& context : contexts) context->bytes[13] = 0;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kContexts);
}
BENCHMARK(Update799_MarkedFunctions)->Name("Update799/floor:marked_vector<function>");

// Dictionaries of 10,000 random keys in 16,384 slots (load 0.61).
constexpr int kKeys = 10000;
// A power of two, so kSlots - 1, the value handed to the dictionary, is 16,383 with all its low
// bits set.
constexpr uint64_t kSlots = 16384;

// The same seed gives the same keys, so both sides of a comparison work on identical data. Setting
// the low bit makes each key odd and therefore never zero.
std::vector<uint64_t> RandomKeys(uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<uint64_t> keys(kKeys);
    for (uint64_t& key : keys) key = random() | 1;
    return keys;
}

void DictFind_Ours(benchmark::State& state) {
    const std::vector<uint64_t> keys = RandomKeys(1);
    // The dictionary works in storage supplied by the caller. Declared first, the vector outlives
    // it, and it must not be resized while the dictionary is in use.
    std::vector<FixedDictionary<uint64_t, uint64_t>::Slot> slots(kSlots);
    FixedDictionary<uint64_t, uint64_t> dict(slots.data(), kSlots - 1);
    for (uint64_t key : keys) dict.Insert(key, key);
    // Every lookup is a hit, made in insertion order; misses are not measured.
    for (auto _ : state)
        for (uint64_t key : keys) benchmark::DoNotOptimize(dict.Find(key));
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(DictFind_Ours)->Name("DictFind/ours:FixedDictionary");

void DictFind_Map(benchmark::State& state) {
    const std::vector<uint64_t> keys = RandomKeys(1);
    std::unordered_map<uint64_t, uint64_t> map;
    // Reserving for more elements than the 10,000 inserted keeps rehashing out of the picture.
    map.reserve(kSlots);
    for (uint64_t key : keys) map[key] = key;
    for (auto _ : state)
        for (uint64_t key : keys) benchmark::DoNotOptimize(map.find(key));
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(DictFind_Map)->Name("DictFind/peer:unordered_map");

// Each iteration removes exactly the keys it inserted, so the next one starts from an empty
// dictionary again. It counts 20,000 items: one insert and one removal per key.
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
        // The buckets are already reserved, but the map still creates a node for each insert and
        // frees it on erase, and that cost is part of the comparison.
        for (uint64_t key : keys) map[key] = key;
        for (uint64_t key : keys) map.erase(key);
    }
    state.SetItemsProcessed(state.iterations() * kKeys * 2);
}
BENCHMARK(DictInsertErase_Map)->Name("DictInsertErase/peer:unordered_map");

} // namespace
