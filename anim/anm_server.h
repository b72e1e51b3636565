// The animation server (id 2): one context per package with animated objects. Once a frame
// its update prepares every client of every active context and ticks them, eight a job (the
// player's and the companion's clients as jobs of their own, clients with end callbacks
// serially here), waits, and applies every pose to its skeleton. Beside the update it keeps
// the late-tick list (clients ticked outside the update: ticked after the game logic, their
// poses applied early next frame) and the event-client list (clients with events this frame).
// Game thread, except AddEventClient (the tick jobs).
//
//   anmServer* server = anmServer_Create();      // start-up: registered under id 2
//   server->ApplyQueuedPoses();                   // early in the frame
//   server->Update(nullptr);                      // the server update
//   server->TickQueuedClients();                  // after the game logic
#pragma once

#include "anim/anm_context.h"
#include "anim/anm_group_streamer.h"
#include "framework/server/svr_multi_context.h"

#include <atomic>
#include <cstdint>

class anmClient;
class anmContext;
class goGameObject;
class wadContext;
struct BumpRange;
struct HeapZone;
namespace tb::Scheduler {
class JobGroup;
struct JobParams;
} // namespace tb::Scheduler

constexpr uint8_t kAnmServerId = 2;
constexpr uint32_t kAnmJobListEntries = 2048;
constexpr uint32_t kAnmClientsPerJob = 8;
constexpr uint32_t kAnmLateTickEntries = 512;
constexpr uint32_t kAnmEventClientEntries = 512;

class anmServer : public svrMultiContext {
public:
    /// Server id 2, empty lists, the safe-reference pool in the current heap.
    anmServer();
    ~anmServer() override;

    // svrServerBase
    void Update(void* updateArg) override;

    // Context API
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    void DeleteContext(svrContextBase* context) override;

    /// Called by the contexts' update for each client to tick: an own-job client gets a job at
    /// once; a full job list ticks it here; others are listed (serial ones from the back).
    void ListClient(anmClient* client);
    /// Ticks at once while updating; otherwise queues the client once (a full list ticks it at
    /// once).
    void RequestTick(anmClient* client);
    /// Early in the frame: the queued clients' poses, then an empty list.
    void ApplyQueuedPoses();
    /// After the game logic: ticks every queued client, keeping it queued for ApplyQueuedPoses.
    void TickQueuedClients();
    /// A package goes: its clients leave both lists. With keepStream, true; otherwise the
    /// stream drops the package's requests (a current one aborted) and the answer is whether
    /// none of them is still running.
    bool DropPackageClients(HeapZone* packageHeap, bool keepStream);
    /// One step of the group streamer, the next request started when idle; whether it is busy.
    bool ServiceStream();
    /// A package goes: its requests and the variants it owns are released (the sets it listed
    /// as loaded), and its own sets' variants of every owner.
    void ReleasePackageGroups(wadContext* package);
    anmGroupStreamer& Streamer() { return streamer_; }
    /// The clients whose data or owner lie in the package's heap are destroyed.
    int32_t DestroyPackageClients(HeapZone* packageHeap);
    /// Every context forgets the nodes bound to entries of the package's heap.
    void DropWadReferences(HeapZone* packageHeap);
    void AddEventClient(anmClient* client);
    void RemoveEventClient(anmClient* client);
    void RemoveLateTick(anmClient* client);
    bool IsUpdating() const { return updating_.load(std::memory_order_acquire); }
    /// The operation on every client of the active contexts the update visits (all: of every
    /// active context).
    void ForEachClient(void (*operation)(anmClient* client, void* user), void* user, bool all);
    /// The frame's evaluation jobs: a ResolveModelJoints job in `group` for each client that is
    /// not culled, the two main characters' first. Answers how many.
    int32_t AddEvaluationJobs(tb::Scheduler::JobGroup* group);
    /// The clients with events this frame (a count clamped to the list).
    uint32_t EventClientCount() const;
    anmClient* EventClient(uint32_t i) const { return eventClients_[i]; }
    uint32_t LateTickCount() const { return lateTickCount_; }
    /// Tests: the frame memory job records are carved from (null: the current frame's).
    void SetJobMemory(BumpRange* memory) { jobMemory_ = memory; }
    /// The block counts of the contexts made from now on.
    void SetContextPoolSizes(const anmContextPoolSizes& sizes) { contextSizes_ = sizes; }
    /// Clients ticked by the last update.
    uint32_t TickedLastUpdate() const { return ticked_; }

private:
    static void TickBatch(tb::Scheduler::JobParams*, uint64_t clients, uint64_t count);
    static void TickOne(tb::Scheduler::JobParams*, uint64_t client, uint64_t);
    void PushBatch(uint32_t first, uint32_t count);

    std::atomic<bool> updating_{false};
    uint32_t lateTickCount_ = 0;
    anmClient* lateTicks_[kAnmLateTickEntries] = {};
    std::atomic<uint32_t> eventClientCount_{0};
    anmClient* eventClients_[kAnmEventClientEntries] = {};
    anmClient* jobList_[kAnmJobListEntries] = {};
    uint32_t parallelCount_ = 0;
    uint32_t serialCount_ = 0;
    uint32_t ticked_ = 0;
    tb::Scheduler::JobGroup* clientGroup_ = nullptr;
    BumpRange* jobMemory_ = nullptr;
    void* safeRefMemory_ = nullptr;
    anmContextPoolSizes contextSizes_{};
    anmGroupStreamer streamer_;
};

/// A package goes (the package server's hook): nodes leave its entries and variants, then its
/// streamed groups are released.
void anmServer_ReleasePackage(wadContext* package, const void* packageHeap);
/// The server from the table, or null.
anmServer* anmServer_Get();
/// Makes and registers the server, installs what other modules reach of animation (the game
/// objects' skeleton and start-animation hooks, the data-animator binding). Start-up.
anmServer* anmServer_Create();
