/*
 * Turns the waypoint records of a loading package into parameter records and those into clients,
 * and passes activation and deactivation on to the navigation code. CreateClientParm checks a
 * record, makes its parameter record and gives it to one of two owners: the per-package list under
 * g_packages, which a release hook empties, or the context's own held_ list. CreateClient and
 * DestroyClient pair allocation with deletion by kind. Graphs gain and lose their mesh tiles from
 * the activation callbacks, so those callbacks do real work besides answering yes or no. The lists
 * carry no lock and rely on being used from one thread.
 */
#include "nav/wyp_server.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/system/debug_output.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "nav/wyp_clients.h"
#include "nav/wyp_nav_world.h"
#include "nav/wyp_obstacle_client.h"
#include "nav/wyp_poi_client.h"
#include "nav/wyp_record_check.h"
#include "nav/wyp_traverse_link.h"
#include "nav/wyp_traverse_path.h"
#include "resources/dc/dc_client.h"
#include "resources/wad_chunk.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"

#include <cstring>
#include <new>

// A parameter record held for release: with its package (a release hook of the package frees
// them before the package's memory goes), or with the context when no package was current.
struct wypServerContext::HeldParm {
    svrClientParm* parm;
    HeldParm* next;
};

namespace {

using HeldParm = wypServerContext::HeldParm;

// Indexed directly by client kind, so the order has to follow the kWypKind values, and an added
// kind needs its name here.
constexpr const char* kKindNames[kWypClientKinds] = {"graph",         "curve",         "obstacle",
                                                     "traverse path", "traverse link", "point of interest",
                                                     "source mesh",   "raw blob"};

// The parms a package's contexts made, released when the package goes (main thread).
struct PackageParms {
    wadContext* package;
    HeldParm* parms;
    // Kept in step with the list: CreateClientParm raises it and ReleaseClientParm lowers it, so
    // the report at release gives the records still held.
    int32_t count;
    PackageParms* next;
};
// Head of a singly linked list with one record for each package that has made a parameter record.
// ReleasePackageParms takes records out again.
PackageParms* g_packages = nullptr;

// Releases each parameter record and then its list node. The next pointer is read first because
// the node holding it is freed in the same round.
void ReleaseList(HeldParm* list) {
    while (list != nullptr) {
        HeldParm* next = list->next;
        wypReleaseClientParm(list->parm);
        Mem_GlobalFree(list);
        list = next;
    }
}

// The release hook that ParmsOf registers; `user` is the PackageParms record itself. It leaves the
// global list before its contents are freed, so no later search through g_packages can reach a
// freed record.
void ReleasePackageParms(void* user) {
    auto* record = static_cast<PackageParms*>(user);
    // Walking the address of each link lets the head and the inner nodes be unlinked by the same
    // assignment.
    for (PackageParms** link = &g_packages; *link != nullptr; link = &(*link)->next) {
        if (*link != record) continue;
        *link = record->next;
        break;
    }
    // Reported before the release, while the record that holds the package pointer and the count
    // still exists.
    wypReport("waypoints: '%s' released %d parameter record%s", record->package->ChunkName(), record->count,
              record->count == 1 ? "" : "s");
    ReleaseList(record->parms);
    Mem_GlobalFree(record);
}

// The package's record, made (with its release hook) on first use; null when there is no room.
PackageParms* ParmsOf(wadContext* package) {
    for (PackageParms* p = g_packages; p != nullptr; p = p->next)
        if (p->package == package) return p;
    auto* record = static_cast<PackageParms*>(Mem_AllocCurrent(sizeof(PackageParms)));
    if (record == nullptr) return nullptr;
    *record = PackageParms{package, nullptr, 0, g_packages};
    // The hook is registered before the record is linked. If that fails, nothing refers to the
    // record yet and it can simply be freed; the caller then holds its parameter record in the
    // context instead.
    if (!package->AddReleaseHook(&ReleasePackageParms, record)) {
        Mem_GlobalFree(record);
        return nullptr;
    }
    g_packages = record;
    return record;
}

// Takes the node of `parm` out of the list and frees the node only. The parameter record itself
// stays alive, and the caller has to release it when this returns true.
bool Unlink(HeldParm** list, const svrClientParm* parm) {
    for (HeldParm** link = list; *link != nullptr; link = &(*link)->next) {
        if ((*link)->parm != parm) continue;
        HeldParm* found = *link;
        *link = found->next;
        Mem_GlobalFree(found);
        return true;
    }
    return false;
}

const char* PackageName(const wadContext* package) {
    return package != nullptr ? package->ChunkName() : "(none)";
}

void Refuse(const WadChunkHeader* header, uint8_t kind, const char* why) {
    char name[sizeof(WadChunkHeader::name)];
    // The name is copied and its last byte forced to zero, because a name that fills the whole
    // field would have no terminator of its own.
    std::memcpy(name, header->name, sizeof name);
    name[sizeof name - 1] = '\0';
    tb::DebugPrintf("waypoints: package '%s': record '%s' (%s) refused: %s\n",
                    PackageName(wadCurrentContext()), name, kKindNames[kind], why);
}

// Constructs a client in memory from the current heap, or returns null when there is none. Clients
// made here must go through DeleteClient, which runs the destructor and frees separately, not
// through a plain delete.
template <class T, class... A> T* NewClient(A&&... args) {
    void* memory = Mem_AllocCurrent(sizeof(T));
    return memory != nullptr ? new (memory) T(static_cast<A&&>(args)...) : nullptr;
}

// T must be the type the client was created with. The cast back to T comes first because the list
// base need not lie at the start of the allocation, and it is the allocation's address that has to
// be freed.
template <class T> void DeleteClient(svrClientList* client) {
    auto* typed = static_cast<T*>(client);
    typed->~T();
    Mem_GlobalFree(typed);
}

// The count is read once, before the loop, so `fn` must not add or remove active clients of this
// kind.
template <class Fn> void ForEachActive(const wypServerContext* context, uint8_t kind, Fn&& fn) {
    const uint32_t count = context->ActiveCount(kind);
    for (uint32_t i = 0; i < count; ++i) fn(context->ActiveAt(kind, i));
}

svrClientParm* MakeDataComponentParm(const WadChunkHeader* header, const svrClientType* record) {
    void* memory = Mem_AllocCurrent(sizeof(dc::ClientBase::ClientParmBase));
    if (memory == nullptr) return nullptr;
    auto* parm = new (memory) dc::ClientBase::ClientParmBase;
    if (!dc::InitClientParm(parm, header, record)) { // logged
        // The object was made with placement new, so its destructor is run by hand before the raw
        // memory is returned.
        parm->~ClientParmBase();
        Mem_GlobalFree(memory);
        return nullptr;
    }
    // InitClientParm points the default data past the link offsets of the data table, as the
    // package's instance data block holds it.
    wypClientParm_CountDataComponent(record->Kind());
    return parm;
}

// Whichever of a graph and its source meshes comes second checks the meshes' columns.
void CheckSourceMeshes(wypSourceMeshClientParm* mesh, uint32_t columns, const char* graphName) {
    // A checkedColumns of 0 means not checked yet. Once it is set, a second meeting of the same
    // pair costs nothing.
    if (mesh->present == 0 || mesh->checkedColumns != 0) return;
    if (const char* why = wypCheck_SourceMeshData(mesh->data, uint32_t(mesh->size), columns)) {
        tb::DebugPrintf("waypoints: package '%s': the source meshes of graph '%s' are dropped: %s\n",
                        PackageName(wadCurrentContext()), graphName, why);
        // Only the mesh data goes; the parameter record stays registered, so the graph still loads
        // and merely has no source meshes to merge from.
        mesh->DropData();
        return;
    }
    mesh->checkedColumns = columns;
}

svrClientParm* FindCompanion(const Guid& key, uint8_t kind) {
    return wypServer_FindRecord(key, kind);
}

} // namespace

svrClientParm* wypServer_FindRecord(const Guid& key, uint8_t kind) {
    // The GUID lookup can return a record of another server or kind. Callers cast the result down
    // by kind, so both are compared here and a mismatch counts as not found.
    auto* parm = static_cast<svrClientParm*>(
        wadContext::FindByGuid(wadCurrentContext(), key, kWadLookupPermanent | kWadLookupDependencies));
    return parm != nullptr && parm->ServerId() == kWypServerId && parm->Kind() == kind ? parm : nullptr;
}

// wypServerContext

wypServerContext::wypServerContext(const svrMultiClientParm* contextParm) : svrContext(contextParm) {}

wypServerContext::~wypServerContext() {
    // Only the records without a package are released here. Those listed under a package outlive
    // the context and wait for the package's hook.
    ReleaseList(held_);
    held_ = nullptr;
    if (const wadContext* package = Package())
        wypReport("waypoints: the context of '%s' goes; %d client%s released", package->ChunkName(),
                  clientsReleased, clientsReleased == 1 ? "" : "s");
}

wadContext* wypServerContext::Package() const {
    return static_cast<wadContext*>(ownerPackage);
}

uint32_t wypServerContext::ActiveCount(uint8_t kind) const {
    // A kind outside the table reads as an empty list, which protects the stack array from a bad
    // index.
    return kind < kWypClientKinds ? active.stacks[kind].Count() : 0;
}

svrClientList* wypServerContext::ActiveAt(uint8_t kind, uint32_t index) const {
    return kind < kWypClientKinds ? svrContainer_ItemAt(active.stacks[kind], index) : nullptr;
}

uint32_t wypServerContext::ClientCount(uint8_t kind) const {
    uint32_t count = ActiveCount(kind);
    // Active clients sit in one list per kind, but the inactive ones share a single list, so that
    // one has to be filtered.
    for (const svrClientList* c = inactive.head; c != nullptr; c = c->next)
        if (c->Kind() == kind) ++count;
    return count;
}

void wypServerContext::UpdateClients(void*) {
    // The obstacles first (they compare with the graphs' previous world-to-local matrices), then
    // the graphs, then the traverse links' end nodes.
    ForEachActive(this, kWypKindObstacle,
                  [](svrClientList* client) { static_cast<wypObstacleClient*>(client)->Update(); });
    ForEachActive(this, kWypKindGraph,
                  [](svrClientList* client) { static_cast<wypGraphClient*>(client)->UpdateWorldToLocal(); });
    ForEachActive(this, kWypKindTraverseLink, [](svrClientList* client) {
        auto* link = static_cast<wypTraverseLinkClient*>(client);
        link->AttachNodesToGround();
        link->UpdateEdgeSegments();
    });
}

// Each case either sets `why` (the check failed), sets `parm`, or returns null at once for a
// record that makes nothing. A finished record is then put on exactly one list, the package's or
// held_, before it is returned, so that it has an owner from the start. A failure on the way
// returns null and leaves nothing allocated.
svrClientParm* wypServerContext::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    if (chunkHeader == nullptr || record == nullptr) return nullptr;
    auto* header = static_cast<WadChunkHeader*>(const_cast<void*>(chunkHeader));
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    const uint32_t size = header->length;
    const uint8_t kind = record->Kind();
    svrClientParm* parm = nullptr;
    const char* why = nullptr;
    switch (kind) {
    case kWypKindGraph:
        if ((why = wypCheck_GraphRecord(bytes, size)) != nullptr) break;
        // The check has to come before Create, which is handed the raw bytes and their size.
        if (auto* graph = wypGraphClientParm::Create(header, bytes, size)) {
            if (auto* mesh = FindCompanion(graph->sourceMeshKey, kWypKindSourceMesh))
                CheckSourceMeshes(static_cast<wypSourceMeshClientParm*>(mesh), graph->columns, graph->name);
            parm = graph;
        }
        break;
    case kWypKindCurve:
        if ((why = wypCheck_CurveRecord(bytes, size)) != nullptr) break;
        parm = wypCurveClientParm::Create(header, bytes, size);
        break;
    case kWypKindObstacle:
    case kWypKindTraversePath:
    case kWypKindTraverseLink:
        parm = MakeDataComponentParm(header, record);
        break;
    case kWypKindSourceMesh:
        // A record of 12 bytes is not an error: it returns null without a message and without
        // counting as refused.
        if (size == 12) return nullptr; // the header only: no record
        if ((why = wypCheck_SourceMeshRecord(bytes, size)) != nullptr) break;
        if (auto* mesh = wypSourceMeshClientParm::Create(header, bytes, size)) {
            const Guid own{header->guid[0], header->guid[1], header->guid[2], header->guid[3]};
            // The graph and its source meshes can arrive in either order. The graph case looks for
            // the meshes through sourceMeshKey; this case derives the graph's key from the mesh's
            // own GUID. Whichever comes second finds the other and runs the column check.
            if (auto* graph = FindCompanion(wypGraphCompanionKey(own, ~0u), kWypKindGraph)) {
                const auto* g = static_cast<wypGraphClientParm*>(graph);
                CheckSourceMeshes(mesh, g->columns, g->name);
            }
            parm = mesh;
        }
        break;
    case kWypKindRawBlob:
        if (size == 12) return nullptr;
        if ((why = wypCheck_RawBlobRecord(bytes, size)) != nullptr) break;
        parm = wypRawBlobParm::Create(header, bytes, size);
        break;
    default:
        return nullptr; // kind 5 and above: no parameter record
    }
    // A failed check is told apart from a failed allocation: only the former raises parmsRefused.
    if (why != nullptr) {
        Refuse(header, kind, why);
        ++parmsRefused;
        return nullptr;
    }
    if (parm == nullptr) {
        tb::DebugPrintf("waypoints: no memory for the parameter record of '%.71s'\n", header->name);
        return nullptr;
    }
    // Held for release: with the package being loaded, or with this context.
    auto* node = static_cast<HeldParm*>(Mem_AllocCurrent(sizeof(HeldParm)));
    PackageParms* owner = nullptr;
    // ParmsOf may return null when memory is short or the hook is not accepted. The record then
    // falls through to held_ and lives as long as this context.
    if (wadContext* package = wadCurrentContext(); package != nullptr && node != nullptr)
        owner = ParmsOf(package);
    // Without a list node nobody would ever release the record, so it is given up now.
    if (node == nullptr) {
        wypReleaseClientParm(parm);
        tb::DebugPrintf("waypoints: no memory to keep the parameter record of '%.71s'\n", header->name);
        return nullptr;
    }
    node->parm = parm;
    if (owner != nullptr) {
        node->next = owner->parms;
        owner->parms = node;
        ++owner->count;
    } else {
        node->next = held_;
        held_ = node;
    }
    // Counted only once the record is owned; the activation report prints these numbers.
    ++parmsMade[kind];
    return parm;
}

// The record may be on this context's list or on that of any package, so all are searched until
// one yields it. It is released only after its node has been unlinked, which keeps the package
// hook or the destructor from releasing it a second time. Contexts and records found on no list
// are left alone.
void wypServerContext::ReleaseClientParm(const void*, svrClientParm* clientParm) {
    if (clientParm == nullptr || clientParm->IsContext()) return;
    bool found = Unlink(&held_, clientParm);
    for (PackageParms* p = g_packages; !found && p != nullptr; p = p->next) {
        found = Unlink(&p->parms, clientParm);
        if (found) --p->count;
    }
    if (found) wypReleaseClientParm(clientParm);
}

bool wypServerContext::CanDeactivateClient(svrClientList* client) {
    const wadContext* package = Package();
    // When the whole package goes, the work on single clients is skipped.
    if (package != nullptr && package->GoesAsAWhole()) return true;
    if (client->Kind() == kWypKindTraverseLink)
        static_cast<wypTraverseLinkClient*>(client)->UnregisterNavConnections();
    // Deactivate passes the graph itself as the one to exclude when it counts the graphs on a
    // tile, so it need not have left the active list yet.
    if (client->Kind() == kWypKindGraph) static_cast<wypGraphClient*>(client)->Deactivate();
    if (client->Kind() == kWypKindObstacle) {
        // Its tiles are dirtied now, while it leaves the active list: the rebuild no longer sees it.
        auto* obstacle = static_cast<wypObstacleClient*>(client);
        obstacle->dirty = 1;
        obstacle->Update();
    }
    return true;
}

// Prepares a client before it becomes active. For a static graph this only builds the missing
// merged entries; its tiles enter the mesh in Activate, which OnContextActivate calls. An obstacle
// is marked dirty so that its next update treats it as changed.
bool wypServerContext::CanActivateClient(svrClientList* client) {
    if (client->Kind() == kWypKindTraverseLink) static_cast<wypTraverseLinkClient*>(client)->PlaceNodes();
    if (client->Kind() == kWypKindGraph) static_cast<wypGraphClient*>(client)->PrepareMergedTiles();
    if (client->Kind() == kWypKindObstacle) static_cast<wypObstacleClient*>(client)->dirty = 1;
    return true;
}

// The kind decides the cast, so a parameter record must carry the kind it was created under. Kinds
// 2 to 4 share one data-component type and differ only in the client made from it. Null also means
// that there was no memory.
svrClientList* wypServerContext::CreateClient(const svrClientParm* clientParm, void* owner) {
    if (clientParm == nullptr) return nullptr;
    auto* object = static_cast<goGameObject*>(owner);
    switch (clientParm->Kind()) {
    case kWypKindGraph:
        return NewClient<wypGraphClient>(static_cast<const wypGraphClientParm*>(clientParm), object);
    case kWypKindCurve:
        return NewClient<wypCurveClient>(static_cast<const wypCurveClientParm*>(clientParm), object);
    case kWypKindObstacle:
        return NewClient<wypObstacleClient>(static_cast<const dc::ClientBase::ClientParmBase*>(clientParm),
                                            object);
    case kWypKindTraversePath:
        return NewClient<wypTraversePathClient>(
            static_cast<const dc::ClientBase::ClientParmBase*>(clientParm), object);
    case kWypKindTraverseLink:
        return NewClient<wypTraverseLinkClient>(
            static_cast<const dc::ClientBase::ClientParmBase*>(clientParm), object);
    default:
        return nullptr; // 5-7 make none
    }
}

// Every kind that CreateClient can make needs its matching case here, since DeleteClient has to
// know the exact type.
void wypServerContext::DestroyClient(svrClientList* client) {
    if (client == nullptr) return;
    ++clientsReleased;
    switch (client->Kind()) {
    case kWypKindGraph:
        DeleteClient<wypGraphClient>(client);
        break;
    case kWypKindCurve:
        DeleteClient<wypCurveClient>(client);
        break;
    case kWypKindObstacle:
        DeleteClient<wypObstacleClient>(client);
        break;
    case kWypKindTraversePath:
        DeleteClient<wypTraversePathClient>(client);
        break;
    case kWypKindTraverseLink:
        DeleteClient<wypTraverseLinkClient>(client);
        break;
    case kWypKindPointOfInterest: {
        // The script object owns the point: it only leaves its owner and is marked detached.
        auto* point = static_cast<wypLuaPOIClient*>(client);
        if (point->owner != nullptr) goGameObject_RemoveClient(point->owner, point);
        point->detached = 1;
        break;
    }
    default:
        break;
    }
}

// Points of interest do not pass through CreateClient. They are attached ready-made and start on
// the inactive list, where ClientCount and wypServer_CleanUpPackage find them.
void wypServerContext::AttachPointOfInterest(wypLuaPOIClient* point) {
    if (point == nullptr) return;
    AttachClient(point);
    inactive.PushBack(point);
}

// wypServer

wypServer::wypServer() : svrMultiContext(kWypServerId) {
    wypNavWorld::Init();
}

wypServer::~wypServer() {
    wypNavWorld::Shutdown();
}

// The obstacle task comes after the contexts, so it works with the obstacle and graph state of
// this frame.
void wypServer::Update(void* updateArg) {
    svrMultiContext::Update(updateArg);
    wypNavWorld::UpdateObstacles();
}

svrContextBase* wypServer::NewContext(const svrMultiClientParm* parm, void*) {
    void* memory = Mem_AllocCurrent(sizeof(wypServerContext));
    if (memory == nullptr) return nullptr;
    return new (memory) wypServerContext(parm);
}

// Counterpart of NewContext: the context was placed in heap memory by hand, so it is destroyed and
// freed in two steps.
void wypServer::DeleteContext(svrContextBase* context) {
    if (context == nullptr) return;
    auto* waypoints = static_cast<wypServerContext*>(context);
    waypoints->~wypServerContext();
    Mem_GlobalFree(waypoints);
}

// A false from the framework means the context did not change, and the graphs must then keep their
// tiles.
bool wypServer::OnContextDeactivate(svrContextBase* context) {
    if (!svrMultiContext::OnContextDeactivate(context)) return false;
    auto* waypoints = static_cast<wypServerContext*>(context);
    ForEachActive(waypoints, kWypKindGraph,
                  [](svrClientList* client) { static_cast<wypGraphClient*>(client)->Deactivate(); });
    wypNavWorld::ReportStaticMesh();
    return true;
}

bool wypServer::OnContextActivate(svrContextBase* context) {
    if (!svrMultiContext::OnContextActivate(context)) return false;
    auto* waypoints = static_cast<wypServerContext*>(context);
    ForEachActive(waypoints, kWypKindGraph,
                  [](svrClientList* client) { static_cast<wypGraphClient*>(client)->Activate(); });
    // "waypoints: the context of 'P' is active: parameter records curve 1, obstacle 1; clients curve 1"
    char parms[192] = "", clients[192] = "";
    size_t p = 0, c = 0;
    for (uint8_t kind = 0; kind < kWypClientKinds; ++kind) {
        // snprintf returns the length it wanted to write, so `p` can pass the end of the buffer.
        // With p at 185 of 192, a text of 13 characters stores 6 and a terminator and moves p to
        // 198. The test then skips the remaining kinds, and the unsigned size left over never
        // wraps.
        if (waypoints->parmsMade[kind] != 0 && p < sizeof parms)
            p += size_t(std::snprintf(parms + p, sizeof parms - p, "%s%s %d", p == 0 ? "" : ", ",
                                      kKindNames[kind], waypoints->parmsMade[kind]));
        const uint32_t n = waypoints->ClientCount(kind);
        if (n != 0 && c < sizeof clients)
            c += size_t(std::snprintf(clients + c, sizeof clients - c, "%s%s %u", c == 0 ? "" : ", ",
                                      kKindNames[kind], n));
    }
    wypReport("waypoints: the context of '%s' is active: parameter records %s; clients %s",
              PackageName(waypoints->Package()), p == 0 ? "none" : parms, c == 0 ? "none" : clients);
    // "navigation: 4 tiles, 52 polygons": the static mesh once the context's graphs are in it.
    wypNavWorld::ReportStaticMesh();
    return true;
}

svrServerBase* wypServer_Create() {
    return new (std::nothrow) wypServer;
}

wypServer* wypServer_Get() {
    return static_cast<wypServer*>(svrGetServer(kWypServerId));
}

wypServerContext* wypServer_PackageContext(wadContext* package) {
    if (package == nullptr || wypServer_Get() == nullptr) return nullptr;
    svrClient* found = package->FindClient(kWypServerId);
    // The package may hold some other client of this server under the id, so the cast is made only
    // for a context.
    return found != nullptr && found->IsContext() ? static_cast<wypServerContext*>(found) : nullptr;
}

void wypServer_CleanUpPackage(wadContext* package) {
    wypServerContext* context = wypServer_PackageContext(package);
    if (context == nullptr) return;
    svrImmediateScope immediate;
    // The first client is fetched anew each round because deactivation shortens the list. Every
    // path either takes a client off the active list or breaks, so the loop ends.
    while (svrClientList* first = svrContainer_First(context->active)) {
        // A client whose removal is queued is removed by the deactivation itself.
        const bool removalQueued = first->PendingRequest() == kSvrRequestDestroy;
        if (!context->DeactivateClient(first)) break; // refused: it stays active
        if (removalQueued) continue;
        // Still active after an accepted request means that the deactivation has not taken effect;
        // going on would fetch the same client again.
        if (first->IsActive()) break;
        context->RemoveClient(first);
    }
    for (svrClientList* client = context->inactive.head; client != nullptr;) {
        // Read before RemoveClient, which takes the client out of the list being walked.
        svrClientList* next = client->next;
        if (client->Kind() == kWypKindPointOfInterest) context->RemoveClient(client);
        client = next;
    }
}
