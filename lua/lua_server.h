// The Lua server (server 19): one LuaContext per package with scripts, the flat array of the VM
// clients that run, one garbage-collection step per running client and frame (on jobs or the
// GC scheduler's thread), the
// requests those steps left, and the level scripts' per-frame work. Main thread, except the GC
// work entries, which run on job workers between Update and WaitForUpdate.
//
//   LuaServer* lua = LuaServer_Get();
//   lua->Update(nullptr);        // GC steps start on jobs
//   ...                          // the rest of the frame
//   lua->WaitForUpdate();
//   lua->RunPendingRequests();
//   lua->PostUpdate();           // level scripts' OnUpdate and late sub-object starts
#pragma once

#include "framework/server/svr_multi_context.h"
#include "lua/clients/lua_client_base.h"
#include "lua/lua_context.h"
#include "lua/lua_gc_scheduler.h"

#include <cstdint>

class LuaContext;
class LuaLevelClient;
struct WadChunkHeader;
class goGameObject;
class wadContext;

class LuaServer final : public svrMultiContext {
public:
    static constexpr int32_t kMaxActiveClients = 128;
    static constexpr int32_t kMaxWork = 64;

    /// Not running; installs the sub-object and level hooks of the Lua host's neighbours.
    LuaServer();
    ~LuaServer() override;

    // svrMultiContext
    void Update(void* updateArg) override;
    /// Every context goes, also those a package still holds: the server leaves before the
    /// package server at shutdown.
    void DestroyAllContexts() override;
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    void DeleteContext(svrContextBase* context) override;
    bool InitContext(svrContextBase* context, void* owner) override;
    bool OnContextDeactivate(svrContextBase* context) override;
    bool OnContextActivate(svrContextBase* context) override;

    // Frame steps (main thread)
    void WaitForUpdate();
    void RunPendingRequests();
    /// The level scripts' per-frame work once gameplay started; the number of level clients updated.
    int32_t PostUpdate();

    // Starting and stopping scripts
    void StartAll();
    void StartMarked();
    void StopMarked();
    /// StartScripts on every active context owned by the package.
    void StartPackageScripts(wadContext* package);
    /// StopScripts on every context (active and inactive), then running = false.
    void StopAll();
    /// StopScripts on every context owned by the package.
    void StopPackageScripts(wadContext* package);
    /// Marks every context owned by the package for StartMarked / StopMarked.
    void MarkPackage(wadContext* package);
    /// Kills, in every VM, the pointer boxes entered under the package (LuaForgetPackagePointers).
    void ForgetPackagePointers(wadContext* package);
    bool IsRunning() const { return running; }
    /// "Gameplay has started" where no game flow answers it (the gameplayStarted hook).
    void SetGameplayStarted(bool started) { gameplayStarted = started; }
    /// Whether PostUpdate runs: the game flow's answer, else the flag above.
    bool GameplayStarted() const;

    // The game flow's hold on the contexts (lua_server_flow.cpp)
    /// Runs the pending activations, deactivations and removals of the context's clients now.
    void FlushClientQueue(LuaContext* context);
    bool contextsActive = true; // cleared by LuaServer_DeactivateContexts until reactivated
    bool locked = false;        // LuaServer_SetLocked: the game flow does not activate contexts

    /// "OnWadLoaded" (arrived) or "OnWadUnloaded" on the level scripts of every started active
    /// context, when the level client is active and the server running.
    void BroadcastWadEvent(LuaLevelClient* levelClient, bool arrived);
    /// A script client (kind 0) for a creature's object, made in the Lua context of the package
    /// that holds the object's record from that package's first main chunk, and activated with
    /// an active object. None (null) for a UI creature, a package with a level script or with
    /// module chunks only, or when the context cannot make one.
    svrClientList* AttachScriptClient(goGameObject* object);
    /// Shuts down and destroys the object's script clients of kind 0.
    void DestroyObjectClients(goGameObject* object);
    /// Builds the table of every linked root namespace into registry "_LOADED" (made when
    /// missing) under its name, for require; globals are LuaRegisterCodeSideModules' business.
    static void PublishModules(lua_State* L);

    // Active clients
    /// False (logged, nothing stored) when the array is full or the client is not a VM client.
    bool AddActiveClient(LuaClientBase* client);
    void RemoveActiveClient(LuaClientBase* client);
    void RemoveContextClients(uint16_t contextIndex);
    int32_t ActiveClientCount() const { return activeCount; }
    LuaClientBase* const* ActiveClients() const { return activeClients; }
    const int32_t* ActiveCountCell() const { return &activeCount; }
    int32_t PendingWork() const { return gc_.Count(); }
    LuaGCScheduler& GCScheduler() { return gc_; }

    /// Every context of the server, active then inactive.
    template <class Fn> void ForEachContext(Fn&& fn, bool withInactive) {
        for (int32_t i = 0; i < activeContexts.count; ++i)
            fn(reinterpret_cast<LuaContext*>(activeContexts.entries[i]));
        if (!withInactive) return;
        for (int32_t i = 0; i < inactiveContexts.count; ++i)
            fn(reinterpret_cast<LuaContext*>(inactiveContexts.entries[i]));
    }

    /// The record of script clients made at run time.
    svrClientParm objectClientParm = LuaStandaloneRecord(kLuaStandaloneObjectRecord);
    bool running = false;
    bool gameplayStarted = false;
    LuaClientBase* activeClients[kMaxActiveClients] = {};
    int32_t activeCount = 0;

private:
    /// Appends a GC entry; false (logged once per frame) when the list is full.
    bool AddWork(LuaClientBase* client);
    friend class LuaContext;

    LuaGCScheduler gc_;
    bool workRefusalLogged_ = false;
    bool (*previousChunkCallback_)(const WadChunkHeader*, const void*) = nullptr;
    bool activeRefusalLogged_ = false;
};

/// The first script client (kind 0) in the object's Lua client list, or null.
LuaClientBase* LuaFindObjectScriptClient(goGameObject* object);

/// The server in the server table, or null.
LuaServer* LuaServer_Get();
/// The factory of the server-creation table.
svrServerBase* LuaServer_Create();

// The Lua host operations the game flow, streaming and save code call (null server: nothing).
void LuaServer_AttachAll();
void LuaServer_AttachOwnerClients(wadContext* package);
void LuaServer_AttachMarked();
void LuaServer_ShutdownAll();
/// Called when every client has been shut down (the UI package slot empties); null: none.
void LuaServer_SetStopObserver(void (*observer)());
void LuaServer_ShutdownOwner(wadContext* package);
void LuaServer_ShutdownMarked();
void LuaServer_FlagOwnerContexts(wadContext* package);
bool LuaServer_IsRunning();
/// Runs every context's pending client work and clears the server's active mark (before a quit
/// or restart).
void LuaServer_DeactivateContexts();
/// Sets the active mark and runs the waiting client work of every context.
void LuaServer_ActivateContexts();
/// The contexts of the package run their pending client work now.
void LuaServer_FlushPackageClients(wadContext* package);
void LuaServer_SetLocked(bool locked);
bool LuaServer_IsLocked();
/// Marks the package's contexts for the marked start.
void LuaServer_MarkPackage(wadContext* package);
/// The package's Lua memory table: every heap added to its Lua context, the client pools made,
/// and the level client created (activated when the package is active) when a level heap is
/// declared. False when something could not be made (logged); nothing without a Lua context.
bool LuaServer_SetUpPackageMemory(wadContext* package, HeapZone* zone, const LuaHeapEntry* entries,
                                  int32_t count);
/// A level whose set-up was abandoned: its level client stopped, deactivated and removed, and
/// its Lua context reset.
void LuaServer_DropPackageLevel(wadContext* package);
