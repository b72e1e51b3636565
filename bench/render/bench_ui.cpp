// UI events and the notification lock. A million events posted to 10 packages of 5 receivers
// each, every package pushed as the package server's current context around its receivers,
// beside libsigc++'s signal::emit with the same pushes; the notification list's reader lock,
// alone and on 4 threads (one write in a hundred), beside oneTBB's spin_rw_mutex; and the
// creature-motion closure jobs: 1,000 Job_AddSamplingCall into one group beside a floor that does
// the work each job needs (a 32-byte compare-and-swap bump in the same frame memory, one atomic
// add, one 88-byte record write).
#include "core/memory/frame_allocator.h"
#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "core/memory/pooled_list.h"
#include "core/text/hash_id_tree.h"
#include "core/threads/job_group.h"
#include "framework/server/svr_globals.h"
#include "resources/name_registry.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "testsupport/hash_id_nodes.h"
#include "ui/creature_motion_jobs.h"
#include "ui/ui_event.h"
#include "ui/ui_neighbours.h"
#include "ui/ui_notification.h"

#include <benchmark/benchmark.h>
#include <oneapi/tbb/spin_rw_mutex.h>
#include <sigc++/sigc++.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Three groups of benchmarks share this code. The event pair works on one world of packages, built
// on first use, in which the engine's broadcast and the signals add to the same receiver counters.
// The lock group runs the same templates over two wrappers with equal method names, guarding one
// shared counter. The sampling pair fills a job group from a frame block that is reset at the
// start of each iteration; the jobs are recorded and dropped, not run.
constexpr int kPackages = 10;
constexpr int kReceivers = 5;
constexpr int kEvents = 1000000;

struct Receiver : svrClientList {
    uint64_t received = 0;
};

struct World {
    wadServer* wads = nullptr;
    std::vector<wadContext*> packages;
    std::vector<std::unique_ptr<Receiver>> receivers;
    std::vector<sigc::signal<void(const UIScriptEvent&)>> signals;
};

// The cast is unchecked: it holds because Setup appends nothing but Receiver objects to the
// packages. Adding the id gives both event benchmarks the same small amount of work per delivery.
void Deliver(svrClient* client, const UIScriptEvent& event) {
    static_cast<Receiver*>(client)->received += event.id;
}

World& Setup() {
    // The initialiser runs once, on the first call. Both event benchmarks call Setup before their
    // timed loop, so start-up stays out of the figures.
    static World world = [] {
        MemConfig* config = Mem_GetConfig();
        config->root = 160;
        config->surfaces = 4;
        config->streaming = 8;
        config->texture = 16;
        config->frame = 8;
        Mem_Startup();
        testsupport::StartHashIdNodePool();
        NameRegistry_CreatePermanent();
        World w;
        w.wads = new wadServer;
        w.wads->Register();
        w.wads->ClearBusy();
        for (int p = 0; p < kPackages; ++p) {
            char name[32];
            std::snprintf(name, sizeof name, "WAD_Bench%02d", p);
            WadNameScope* scope = w.wads->OpenScope(0, 4, name);
            auto* parm = new wadContextParm{};
            parm->typeWord = kWadServerId | kWadParmWordBits;
            // The scope is copied into the parameters, and the opened one goes back to the server
            // once Create has returned.
            parm->scope = *scope;
            std::snprintf(parm->name, sizeof parm->name, "%s", name);
            auto* wad = static_cast<wadContext*>(w.wads->Create(parm, nullptr));
            w.wads->ReturnScope(scope);
            if (wad == nullptr) std::abort();
            {
                // The inner block ends the immediate scope right after Activate, before receivers
                // are appended.
                svrImmediateScope immediate;
                w.wads->Activate(wad);
            }
            w.packages.push_back(wad);
            // Added in step with packages, so signals[p] belongs to packages[p]; the signal
            // benchmark indexes both with the same p.
            w.signals.emplace_back();
            for (int r = 0; r < kReceivers; ++r) {
                w.receivers.push_back(std::make_unique<Receiver>());
                // The raw pointer stays good when the receivers vector grows, because growth moves
                // the unique_ptr and not the Receiver it owns. The package and the signal's lambda
                // both use this pointer.
                Receiver* receiver = w.receivers.back().get();
                if (!UI_AppendMachine(wad, receiver)) std::abort();
                w.signals.back().connect([receiver](const UIScriptEvent& e) { receiver->received += e.id; });
            }
        }
        UiNeighbourHooks hooks{};
        hooks.deliver = &Deliver;
        UiNeighbours_Install(&hooks);
        return w;
    }();
    return world;
}

void UiBroadcast_ours(benchmark::State& state) {
    World& w = Setup();
    for (auto _ : state) {
        // Ids run from 300 to 331 and repeat every 32 events: i = 33 gives 301.
        for (int i = 0; i < kEvents; ++i)
            BhvrBroadcastEvent(UIScriptEvent::Make(300 + (i & 31), uint64_t(i)));
        benchmark::DoNotOptimize(w.receivers[0]->received);
    }
    // Items are deliveries, not events: 1,000,000 * 10 * 5 = 50,000,000 per iteration, counted in
    // 64 bits because 43 iterations already pass the 32-bit signed range.
    state.SetItemsProcessed(int64_t(state.iterations()) * kEvents * kPackages * kReceivers);
}
BENCHMARK(UiBroadcast_ours)->Name("UiBroadcast1M/ours:BhvrBroadcastEvent")->Unit(benchmark::kMillisecond);

void UiBroadcast_sigc(benchmark::State& state) {
    World& w = Setup();
    for (auto _ : state) {
        for (int i = 0; i < kEvents; ++i) {
            const UIScriptEvent event = UIScriptEvent::Make(300 + (i & 31), uint64_t(i));
            for (int p = 0; p < kPackages; ++p) {
                wadContext* package = w.packages[size_t(p)];
                // The skip comes before the push, so each PushContext below keeps its matching
                // PopContext.
                if ((package->wadFlags & kWadFlagUnloadRequested) != 0) continue;
                w.wads->PushContext(package);
                w.signals[size_t(p)].emit(event);
                w.wads->PopContext();
            }
        }
        benchmark::DoNotOptimize(w.receivers[0]->received);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEvents * kPackages * kReceivers);
}
BENCHMARK(UiBroadcast_sigc)->Name("UiBroadcast1M/peer:sigc_signal_emit")->Unit(benchmark::kMillisecond);

// The reader lock

// The two locks behind one face.
struct OursLock {
    UINotificationLock lock;
    void Shared() { lock.LockShared(); }
    void UnShared() { lock.UnlockShared(); }
    void Exclusive() { lock.Lock(); }
    void UnExclusive() { lock.Unlock(); }
};
struct TbbLock {
    tbb::spin_rw_mutex lock;
    void Shared() { lock.lock_shared(); }
    void UnShared() { lock.unlock_shared(); }
    void Exclusive() { lock.lock(); }
    void UnExclusive() { lock.unlock(); }
};
// One lock object per lock type, shared by the threads of a run and by both lock templates.
template <class Lock> Lock g_lock;
// Changed only under the exclusive side of the lock being measured. Both lock types guard the same
// counter, which works because benchmarks run one after another.
uint64_t g_shared = 0;

template <class Lock> void ReaderLock(benchmark::State& state) {
    for (auto _ : state) {
        g_lock<Lock>.Shared();
        // Keeps a use of the shared value between lock and unlock, so the section is not empty.
        benchmark::DoNotOptimize(g_shared);
        g_lock<Lock>.UnShared();
    }
}
BENCHMARK(ReaderLock<OursLock>)->Name("NotificationReaderLock/ours:uncontended");
BENCHMARK(ReaderLock<TbbLock>)->Name("NotificationReaderLock/peer:tbb_spin_rw_mutex_uncontended");

/// One write in a hundred.
template <class Lock> void ReadMostly(benchmark::State& state) {
    // Local to the thread, so each of the four threads counts its own hundred; the writes are not
    // spaced evenly across the threads together.
    uint32_t n = 0;
    for (auto _ : state) {
        // The count is raised before the test, so a thread's first write falls on its 100th pass
        // and not on its first.
        if (++n % 100 == 0) {
            g_lock<Lock>.Exclusive();
            ++g_shared;
            g_lock<Lock>.UnExclusive();
        } else {
            g_lock<Lock>.Shared();
            benchmark::DoNotOptimize(g_shared);
            g_lock<Lock>.UnShared();
        }
    }
}
BENCHMARK(ReadMostly<OursLock>)->Name("NotificationReadMostly/ours:4_threads")->Threads(4)->UseRealTime();
BENCHMARK(ReadMostly<TbbLock>)
    ->Name("NotificationReadMostly/peer:tbb_spin_rw_mutex_4_threads")
    ->Threads(4)
    ->UseRealTime();

constexpr uint32_t kSamplingJobs = 1000;
constexpr uint64_t kSamplingFrameBytes = 1 << 20;

// Owns the block and frees it in the destructor, so it must not be copied. aligned_alloc wants a
// size that is a multiple of the alignment, and 1,048,576 / 128 = 8,192 exactly.
struct SamplingFrame {
    void* block = std::aligned_alloc(128, kSamplingFrameBytes);
    BumpRange range{};
    ~SamplingFrame() { std::free(block); }
    // The frame's reset, then the group with its records carved from it.
    void Start(tb::Scheduler::JobGroup* group) {
        // Rewinding the range lets each iteration reuse the block. A thousand 88-byte records and
        // 32-byte closures take about 120,000 bytes, so without the reset the block would run out
        // in the ninth iteration.
        BumpRange_Init(&range, reinterpret_cast<uint64_t>(block), kSamplingFrameBytes);
        group->Init(&range, 0, kSamplingJobs, 1, false, "sampling");
    }
};

void SamplingCalls_ours(benchmark::State& state) {
    SamplingFrame frame;
    tb::Scheduler::JobGroup group;
    for (auto _ : state) {
        frame.Start(&group);
        for (uint64_t i = 0; i < kSamplingJobs; ++i) Job_AddSamplingCall(&group, i, 0, i + 1, i + 2);
        benchmark::DoNotOptimize(group.deferredJobs);
        // Zeroing the count drops the thousand records. Their arguments are loop numbers and not
        // real objects, so these jobs must not be run.
        group.deferred.store(0);
    }
    state.SetItemsProcessed(state.iterations() * kSamplingJobs);
}
BENCHMARK(SamplingCalls_ours)->Name("SamplingCalls1000/ours:Job_AddSamplingCall");

void SamplingCalls_floor(benchmark::State& state) {
    SamplingFrame frame;
    tb::Scheduler::JobGroup group;
    uint64_t entry;
    // Made once outside the loop, since the entry is the same for all the jobs; the floor pays
    // only for copying it.
    JobEntry_Make(&entry, &Job_ClosureTrampoline, 0);
    for (auto _ : state) {
        frame.Start(&group);
        for (uint64_t i = 0; i < kSamplingJobs; ++i) {
            // The closure lives in the frame block, so nothing frees it singly; the next Start
            // reclaims it.
            auto* closure =
                static_cast<JobClosure*>(BumpRange_AllocLow(&frame.range, sizeof(JobClosure), 16));
            *closure = JobClosure{&CreatureMotion_SampleContacts, i, i + 1, i + 2};
            // fetch_add returns the old count, which is this job's own index: 0 for the first and
            // 999 for the last, just inside the 1,000 records asked for in Start.
            const int64_t at = group.deferred.fetch_add(1);
            group.deferredJobs[at] =
                tb::Scheduler::Job{entry, tb::Scheduler::JobParams{0, 0, closure, 0, nullptr, 0, 0, 0, 0},
                                   group.completion, group.completionData, &group.counter};
        }
        benchmark::DoNotOptimize(group.deferredJobs);
        group.deferred.store(0);
    }
    state.SetItemsProcessed(state.iterations() * kSamplingJobs);
}
BENCHMARK(SamplingCalls_floor)->Name("SamplingCalls1000/floor:bump_add_record");

} // namespace
