// The script-object server (id 5) and its contexts: one context per package or level context
// that holds script objects, all of one package sharing five block pools recorded with the
// package (list 5). Each frame the update publishes a 512 KiB scratch region of the updating
// thread's frame stack, runs phase 0 (each enabled object's onUpdateJob as a job) and then
// phase 1 (onUpdate in line), and withdraws the region. Main thread; phase-0 callbacks run
// on workers.
//
//   svrServerBase* scripts = new goScriptServer;  // bit 0: each context's package current
//   scripts->Register();
//   scripts->Update(nullptr);                      // every frame
#pragma once

#include "core/threads/job_group.h"
#include "framework/server/svr_context.h"
#include "framework/server/svr_multi_context.h"
#include "gameobjects/go_script.h"

#include <cstdint>

struct MemPool;

constexpr int32_t kGoScriptTrackedKind = 5;
constexpr int32_t kGoScriptPoolCount = 5;
constexpr uint64_t kGoScriptScratchBytes = 0x80000;
/// Phase-0 job records handed to a worker together.
constexpr uint32_t kGoScriptJobBatch = 32;

/// The five pools of a package's script contexts: {block size, blocks per chunk, alignment}.
struct goScriptPoolShape {
    uint32_t blockSize;
    uint32_t blocksPerChunk;
    uint32_t alignment;
};
inline constexpr goScriptPoolShape kGoScriptPoolShapes[kGoScriptPoolCount] = {
    {232, 32, 8}, {64, 32, 16}, {256, 8, 16}, {2048, 2, 16}, {40, 32, 16}};
static_assert(sizeof(goScript) <= 232, "a script object fills one block of its pool");

/// What every context's UpdateClients receives.
struct goScriptPhase {
    uint32_t phase; // 0 jobs, 1 in line
    tb::Scheduler::JobGroup group;
};

class goScriptContext : public svrContext<svrListContainer> {
public:
    goScriptContext(const svrMultiClientParm* parm, MemPool* const (&pools)[kGoScriptPoolCount]);
    ~goScriptContext() override = default;

    /// Phase 0 appends a job per enabled object with onUpdateJob; phase 1 calls onUpdate.
    /// Objects with 0x400 set or 0x200 clear are skipped.
    void UpdateClients(void* phaseRecord) override;
    /// A goScriptParm from the current heap filled from the record; null when refused.
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    /// onActivate / onDeactivate (object, itself, 0, 0) when the class has one; always allowed.
    bool CanActivateClient(svrClientList* client) override;
    bool CanDeactivateClient(svrClientList* client) override;
    /// A goScript in a block of the object pool; null when the pool gives none.
    svrClientList* CreateClient(const svrClientParm* clientParm, void* owner) override;
    void DestroyClient(svrClientList* client) override;

    MemPool* pools[kGoScriptPoolCount]; // 0: the objects; the others are for the classes
    // Phase 0's walk order in frame memory, read by phase 1 of the same update only to fetch
    // objects ahead of its own walk, which still follows the list.
    svrClientList** walkOrder = nullptr;
    uint32_t walkOrderCount = 0;
    uint32_t walkOrderUpdate = 0;
};
static_assert(sizeof(goScriptContext) <= 256);

class goScriptServer : public svrMultiContext {
public:
    goScriptServer();

    /// The scratch region and the two phases.
    void Update(void* updateArg) override;
    /// A context over the current package's five pools (made and recorded with it when it has
    /// none); null without a current package or memory.
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    void DeleteContext(svrContextBase* context) override;
    /// The base, then onActivate (object) of every active object when the context changed.
    bool OnContextActivate(svrContextBase* context) override;
    bool OnContextDeactivate(svrContextBase* context) override;
};

/// The server in the table, or null.
goScriptServer* goScriptServer_Get();
