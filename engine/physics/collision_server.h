// The collision server (id 4) and its contexts. The server owns every collision client in the
// world in one table of 10,240: clients that move (any kind but fixed) first, updated every
// frame in J = workers + 1 shares; fixed clients after them, 100 a frame in a window that
// advances by 100 + J. After the client jobs it starts each world's update job (motion
// requests and proxies, no simulation), which the physics server and the queries wait for.
// A context makes the collision clients of a package's objects and puts them into their world
// when it becomes active. Main thread, except the client jobs.
//
//   collision::Server* server = collision::Server_Create();   // start-up, registered as id 4
//   server->Update(nullptr);                                   // once a frame, before physics
#pragma once

#include "engine/physics/collision_client.h"

#include "framework/server/svr_context.h"
#include "framework/server/svr_multi_context.h"

#include <atomic>
#include <cstdint>

namespace tb::Scheduler {
struct JobParams;
}

/// Moving clients in [0, boundary), fixed ones in [boundary, count); every client knows its index.
struct CollisionClientTable {
    static constexpr uint32_t kCapacity = 10240;
    CollisionClient** items = nullptr;
    uint32_t capacity = kCapacity;
    uint32_t count = 0;
    uint32_t boundary = 0;
    uint32_t rotation = 0;

    /// False (logged once) when the table is full: the client stays out.
    bool Add(CollisionClient* client);
    void Remove(CollisionClient* client);
    /// Into the other partition.
    void MoveAcrossBoundary(CollisionClient* client);
    void SetAt(uint32_t from, uint32_t to);
    bool Full() const { return count >= capacity; }
};

namespace collision {

constexpr uint32_t kWindowSize = 100;

/// One client job's share of the table.
struct CollisionUpdateJob {
    CollisionClient** items;
    uint32_t boundary;
    uint32_t first;
    uint32_t share;
    uint32_t windowSize;
    uint32_t windowStart;
    uint32_t windowCount;
    std::atomic<uint32_t>* windowCursor;
    CollisionClient** moved;
    std::atomic<uint32_t>* movedCount;
};

class Context : public svrContext<svrListContainer> {
public:
    Context(const svrMultiClientParm* parm, CollisionClientTable* table);
    ~Context() override;
    void UpdateClient(svrClientList* client, void* updateArg) override;
    /// The collision description of a package's collision record; null (logged) when refused.
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    void ReleaseClientParm(const void* chunkHeader, svrClientParm* clientParm) override;
    bool CanDeactivateClient(svrClientList* client) override;
    /// No for a client with collision switched off, a full table or a body its world refused.
    bool CanActivateClient(svrClientList* client) override;
    svrClientList* CreateClient(const svrClientParm* clientParm, void* owner) override;
    void DestroyClient(svrClientList* client) override;

    CollisionClientTable* table;
};

class Server : public svrMultiContext {
public:
    Server();
    ~Server() override;
    void Update(void* updateArg) override;
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    void DeleteContext(svrContextBase* context) override;
    bool OnContextDeactivate(svrContextBase* context) override;
    bool OnContextActivate(svrContextBase* context) override;

    /// The client updates of one frame and the moves across the boundary, without the world
    /// jobs; `jobs` shares (0: workers + 1). The server's Update runs it.
    void UpdateClients(uint32_t jobs);
    CollisionClientTable& Table() { return table_; }
    /// Clients updated by the last UpdateClients.
    uint32_t UpdatedLastFrame() const { return updated_.load(std::memory_order_relaxed); }

private:
    static void UpdateClientsJob(tb::Scheduler::JobParams* params, uint64_t job, uint64_t);
    CollisionClientTable table_;
    std::atomic<uint32_t> updated_{0};
};

/// Makes the server, registers it under id 4. Start-up.
Server* Server_Create();
/// The collision client of body `bodyIndex` of world 0, or null.
CollisionClient* GetClientOfBody(uint32_t bodyIndex);
/// The sphere (centre, radius in w) around the object's collision clients in their worlds;
/// all zero when none is in a world.
Vec4 GetObjectBoundingSphere(goGameObject* object);

} // namespace collision
