// The model server (server 12) and its contexts: the render models, static mesh sets and
// pre-stream points of a package or owner, each kind in its own chunked list. Each frame the
// contexts hand their models and sets to the draw submission's frame lists, collect the
// pre-stream points and turn the queued level-of-detail requests into streamed objects.
// Main thread.
//
//   auto* server = renModelServer_Create();      // registers itself as server 12
//   server->Update(nullptr);                     // the frame's contexts, drains and LOD update
//   renModelServer_Destroy(server);
#pragma once

#include "core/threads/spin_lock.h"
#include "framework/server/svr_context.h"
#include "framework/server/svr_multi_context.h"
#include "render/streaming/ren_model.h"

#include <cstdint>

class wadContext;

constexpr int32_t kRenPreStreamCapacity = 8;
constexpr uint32_t kRenModelContextLists = 8;

/// The frame's pre-stream points (translation, w = 1); a point past the eighth is refused and
/// counted.
struct renPreStreamList {
    float points[kRenPreStreamCapacity][4];
    int32_t count;
    uint32_t refused;
};
const renPreStreamList& renPreStreamPoints();

class renModelServerContext final : public svrContext<svrArrayListContainer<kRenModelContextLists>> {
public:
    explicit renModelServerContext(const svrMultiClientParm* parm);
    ~renModelServerContext() override;

    /// Pre-stream points, the queued LOD requests, then the static sets and models into the
    /// frame lists.
    void UpdateClients(void* updateArg) override;
    /// Kinds 1 and 4: the record copied; 2: model parameters; 5: a static mesh set; 7: the
    /// pre-stream point's data parameters. Others none.
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    /// The end of a parm's component list: kinds 2 and 5 resolve against the package.
    void ReleaseClientParm(const void* chunkHeader, svrClientParm* parm) override;
    bool CanActivateClient(svrClientList*) override { return true; }
    /// A render model (kind 2), a static mesh (5) or a pre-stream point (7).
    svrClientList* CreateClient(const svrClientParm* clientParm, void* owner) override;
    void DestroyClient(svrClientList* client) override;

    /// Every model parameter's GPU buffers back to the device (before it goes); the parameters
    /// stay, and their later release finds nothing more to give back.
    void ReleaseGpuBuffers();
    /// The package's model parameters with the refresh flag: refreshed once, the flag cleared.
    void RefreshPackageParms(wadContext* package);
    /// A pre-stream client's point, when its data is enabled and its owner's chain visible.
    void AddPreStreamPoint(svrClientList* client);

private:
    // The set's kind-4 data among its resolved dependencies: read, set up, groups registered.
    void ResolveStaticSet(renStaticMeshClientParm* set);
    // Every owned parm leaves the index of the package that was loading it.
    void ForgetOwnedParms();
    struct OwnedParm;
    OwnedParm* ownedParms_ = nullptr;
};

class renModelServer final : public svrMultiContext {
public:
    renModelServer();
    ~renModelServer() override;

    /// The pre-stream list reset, the contexts' updates, the pending LOD resources drained,
    /// then the streamed-LOD manager's frame.
    void Update(void* updateArg) override;
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    void DeleteContext(svrContextBase* context) override;

    uint8_t FlagByte();
    void SetFlagByte(uint8_t value);

private:
    sysSpinLock lock_ = 0;
    uint8_t flagByte_ = 0;
};

/// The server while it exists, else null.
renModelServer* renModelServer_Get();
/// Null when server 12 exists already. Register() enters it in the server table.
renModelServer* renModelServer_Create();
void renModelServer_Destroy(renModelServer* server);

/// ReleaseGpuBuffers of every context: the graphics back end's shutdown, before the device goes.
void renModelServer_ReleaseGpuBuffers();
/// A package finished loading: a static mesh set's parts draw information is built (once).
/// Other parms are left alone. Main thread (the package's FinishLoad).
void renModelServer_PrepareWadData(svrClientParm* parm);
/// A package that goes or unloads in place: a resolved model parm (kind 2) gives back the
/// buffers it made from the package's geometry and loses its resolved flag. Other parms, static
/// sets among them, are left alone. Main thread.
void renModelServer_ReleaseForWad(svrClientParm* parm, wadContext* wad);
/// The package's data block that kind-1 records made from now on name as their geometry (null:
/// none; nothing is read through a record's own pointer).
void renModelServer_SetResourceBlock(const void* block, uint64_t bytes);
