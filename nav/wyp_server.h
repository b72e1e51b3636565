// The waypoint server (server 6) and its contexts. For each package that declares a waypoint
// context the framework asks the server for a `wypServerContext`; the context turns the
// package's waypoint records into parameter records (wyp_client_parm.h, after their check) and
// those into clients, kept in 8 lists by client kind: graphs (0), curves (1), obstacles (2),
// traverse paths (3), traverse links (4), points of interest (5, attached by the puppeteer).
// Each frame the server updates its active contexts (obstacles, then the graphs' world-to-local
// matrices, then the traverse links) and runs the obstacle task. A package's parameter records
// live until the package goes. Main thread.
//
//   svrServerBase* server = wypServer_Create();  // server 6, with the navigation state
//   server->Register();
#pragma once

#include "framework/server/svr_context.h"
#include "framework/server/svr_multi_context.h"
#include "nav/wyp_client_parm.h"

#include <cstdint>

class wadContext;
class wypGraphClient;
class wypLuaPOIClient;

class wypServerContext final : public svrContext<svrArrayListContainer<kWypClientKinds>> {
public:
    explicit wypServerContext(const svrMultiClientParm* contextParm);
    /// The parameter records it made and still holds (those of no package) go with it; a line of
    /// the run report says how many clients it released.
    ~wypServerContext() override;

    /// Obstacles, the graphs' world-to-local matrices, then the traverse links, each in list
    /// order.
    void UpdateClients(void* updateArg) override;
    /// Kind 0 graph, 1 curve, 2-4 data-component parms, 6 and 7 unless the record is 12 bytes;
    /// null for kind 5, for other kinds and for a record that fails its check (logged).
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    void ReleaseClientParm(const void* chunkHeader, svrClientParm* clientParm) override;
    /// Nothing while the package goes as a whole (unload requested, not in place); else a graph
    /// leaves its tiles. Always true.
    bool CanDeactivateClient(svrClientList* client) override;
    /// A graph prepares its merged tiles. Always true.
    bool CanActivateClient(svrClientList* client) override;
    /// Kind 0 a graph, 1 a curve; the obstacle, traverse-path and traverse-link clients come
    /// with their parts (null until then); kinds 5-7 none.
    svrClientList* CreateClient(const svrClientParm* clientParm, void* owner) override;
    /// Kinds 0-4 are deleted; a point of interest leaves its owner's lists and is marked
    /// detached, never deleted.
    void DestroyClient(svrClientList* client) override;

    /// Attaches a point of interest (made by the puppeteer) as an inactive client of kind 5.
    void AttachPointOfInterest(wypLuaPOIClient* point);
    /// The active clients of a kind, in list order.
    uint32_t ActiveCount(uint8_t kind) const;
    svrClientList* ActiveAt(uint8_t kind, uint32_t index) const;
    /// Active and inactive clients of a kind.
    uint32_t ClientCount(uint8_t kind) const;
    /// The package the context belongs to, or null.
    wadContext* Package() const;

    /// Parameter records this context made of each kind (kept with the package).
    int32_t parmsMade[kWypClientKinds] = {};
    /// Parameter records refused by their check.
    int32_t parmsRefused = 0;
    /// Clients destroyed (points of interest detached) so far.
    int32_t clientsReleased = 0;

    struct HeldParm;

private:
    HeldParm* held_ = nullptr; // parms of no package, released with the context
};

class wypServer final : public svrMultiContext {
public:
    /// Server 6, then the navigation state.
    wypServer();
    /// The navigation state first, then the framework's part.
    ~wypServer() override;

    /// The framework's update of the active contexts, then the obstacle task.
    void Update(void* updateArg) override;
    /// From the current heap, 16-aligned; null when there is none.
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    void DeleteContext(svrContextBase* context) override;
    /// The framework's; when that changed the context, every graph in list order deactivates.
    bool OnContextDeactivate(svrContextBase* context) override;
    /// The framework's; when that changed the context, every graph in list order activates.
    bool OnContextActivate(svrContextBase* context) override;
};

svrServerBase* wypServer_Create();
/// The registered waypoint server, or null.
wypServer* wypServer_Get();
/// The waypoint context of a package (its component context of server 6), or null.
wypServerContext* wypServer_PackageContext(wadContext* package);
/// The waypoint parameter record of a kind registered under a GUID in the current package or its
/// dependencies (wadContext::FindByGuid with flags 3), or null.
svrClientParm* wypServer_FindRecord(const Guid& key, uint8_t kind);
/// The clean-up of the waypoint context of a package whose Lua machine shuts down: while it has
/// active clients the first is deactivated and removed (unless its removal is queued already:
/// it stays, inactive); then every inactive point of interest is removed.
void wypServer_CleanUpPackage(wadContext* package);
