/*
 * Holds the clients that are in a world in one table, split at a boundary: those that can move in
 * front, fixed ones behind. Contexts put a client in the table and its body in the world together,
 * and take both out together, as clients or whole contexts are switched on and off. An update runs
 * every client in front of the boundary but only a rotating window of the fixed ones, spread over
 * jobs. The jobs leave the table alone and list clients whose motion kind changed sides; these are
 * moved once all jobs have ended. After that each world's update job is started.
 */
#include "engine/physics/collision_server.h"

#include "engine/physics/context_lists.h"
#include "engine/physics/physics_setup.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"
#include "platform/time/frame_clock.h"
#include "resources/wad_chunk.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

using tb::Scheduler::JobGroup;

// exchange returns the old value, so the message appears once even if several callers find the
// table full.
std::atomic<bool> g_saidFull{false};

// The slot and the client's own index are written together. Remove and MoveAcrossBoundary find a
// client by that index, so each change of a filled slot goes through here.
void Place(CollisionClientTable& t, CollisionClient* c, uint32_t at) {
    t.items[at] = c;
    c->SetTableIndex(at);
}

// A job group needs both a running scheduler and frame memory for the calling thread.
bool RunsInline() {
    return !Scheduler_IsRunning() || JobGroup_FrameMemory() == nullptr;
}

} // namespace

// Table

bool CollisionClientTable::Add(CollisionClient* c) {
    if (Full()) {
        if (!g_saidFull.exchange(true))
            tb::DebugPrintf("collision: the client table holds its %u clients; further clients stay out\n",
                            capacity);
        return false;
    }
    // A fixed client goes at the end, which leaves the boundary where it is.
    if (c->GetMotionKind() == kMotionKindFixed) {
        Place(*this, c, count);
    } else {
        // Makes room at the boundary by sending the first fixed client to the end. With boundary 3
        // and count 5, the client in slot 3 moves to 5, the new one takes 3, and the boundary
        // becomes 4. Without fixed clients the boundary equals count and nothing has to move.
        if (boundary < count) Place(*this, items[boundary], count);
        Place(*this, c, boundary);
        ++boundary;
    }
    ++count;
    return true;
}

void CollisionClientTable::Remove(CollisionClient* c) {
    uint32_t i = c->TableIndex();
    // A client that is not in the table fails this check, so removing one twice, or one that was
    // never added, does nothing.
    if (i >= count || items[i] != c) return;
    c->SetTableIndex(0xFFFFFFFF);
    // Closes the gap in up to two steps so that both parts stay dense. With boundary 3 and count
    // 5, removing slot 1 moves slot 2 into 1, then slot 4 into 2, leaving boundary 2 and count 4.
    if (i < boundary) {
        --boundary;
        if (i != boundary) {
            SetAt(boundary, i);
            i = boundary;
        }
    }
    --count;
    if (i != count) SetAt(count, i);
    items[count] = nullptr;
}

// The side is judged by the slot, not by the motion kind, so this must be called once per change.
// With boundary 3, a client in slot 1 swaps with slot 2 and the boundary drops to 2; a client in
// slot 4 swaps with slot 3 and the boundary rises to 4.
void CollisionClientTable::MoveAcrossBoundary(CollisionClient* c) {
    const uint32_t i = c->TableIndex();
    if (i >= count || items[i] != c) return;
    uint32_t j;
    if (i < boundary) {
        --boundary;
        j = boundary;
    } else {
        j = boundary;
        ++boundary;
    }
    if (i == j) return;
    CollisionClient* other = items[j];
    Place(*this, c, j);
    Place(*this, other, i);
}

// The source slot keeps its old pointer; Remove fills or clears it afterwards.
void CollisionClientTable::SetAt(uint32_t from, uint32_t to) {
    Place(*this, items[from], to);
}

namespace collision {

// Context

Context::Context(const svrMultiClientParm* parm, CollisionClientTable* t) : svrContext(parm), table(t) {}

Context::~Context() = default;

void Context::UpdateClient(svrClientList* client, void*) {
    static_cast<CollisionClient*>(static_cast<goClient*>(client))->Update();
}

// The header supplies the length that Load is given and the name for the message. If Load fails,
// the block is freed here and the caller gets null, so nothing is left to release.
svrClientParm* Context::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    if (chunkHeader == nullptr || record == nullptr) return nullptr;
    const auto* header = static_cast<const WadChunkHeader*>(chunkHeader);
    void* memory = Mem_GlobalAlloc(sizeof(CollisionClientData), 16);
    if (memory == nullptr) return nullptr;
    auto* data = new (memory) CollisionClientData;
    if (CollisionClientData::Load(data, reinterpret_cast<const uint8_t*>(record), header->length) ==
        nullptr) {
        tb::DebugPrintf("collision: the record '%.71s' makes no collision client\n", header->name);
        Mem_GlobalFree(memory);
        return nullptr;
    }
    return data;
}

// The block was allocated by CreateClientParm and goes back to the same global heap, after Release
// has run on it.
void Context::ReleaseClientParm(const void*, svrClientParm* clientParm) {
    if (clientParm == nullptr) return;
    static_cast<CollisionClientData*>(clientParm)->Release();
    Mem_GlobalFree(clientParm);
}

bool Context::CanDeactivateClient(svrClientList* client) {
    auto* c = static_cast<CollisionClient*>(static_cast<goClient*>(client));
    // In an inactive context the clients have already left the table and the world through
    // OnContextDeactivate.
    if (IsActive()) {
        table->Remove(c);
        c->RemoveFromWorld();
    }
    return true;
}

bool Context::CanActivateClient(svrClientList* client) {
    // Activation is granted without touching the world; OnContextActivate adds the client when the
    // context itself becomes active.
    if (!IsActive()) return true;
    auto* c = static_cast<CollisionClient*>(static_cast<goClient*>(client));
    if (!c->CollisionEnabled() || table->Full()) {
        if (table->Full()) (void)table->Add(c); // says so once
        return false;
    }
    // The world comes before the table, so a client that gets no body never takes a slot. Room in
    // the table was checked above.
    if (!c->AddToWorld()) return false;
    (void)table->Add(c);
    return true;
}

svrClientList* Context::CreateClient(const svrClientParm* clientParm, void* owner) {
    // The type word is checked before the cast, as the parameter arrives as the base type.
    if (clientParm == nullptr || clientParm->typeWord != kCollisionClientDataHeader) return nullptr;
    return CollisionClient::Create(static_cast<const CollisionClientData*>(clientParm),
                                   static_cast<goGameObject*>(owner), Mem_GetCurrentHeap());
}

void Context::DestroyClient(svrClientList* client) {
    CollisionClient::Destroy(static_cast<CollisionClient*>(static_cast<goClient*>(client)));
}

// Server

Server::Server() : svrMultiContext(kCollisionServerId) {
    // If the allocation fails, capacity drops to 0 so that it never promises slots the array does
    // not have.
    table_.items =
        static_cast<CollisionClient**>(Mem_GlobalAlloc(sizeof(CollisionClient*) * table_.capacity, 8));
    if (table_.items != nullptr)
        std::memset(table_.items, 0, sizeof(CollisionClient*) * table_.capacity);
    else
        table_.capacity = 0;
}

Server::~Server() {
    Mem_GlobalFree(table_.items);
}

// Contexts share the server's table by pointer, so the server must outlive them.
svrContextBase* Server::NewContext(const svrMultiClientParm* parm, void*) {
    void* memory = Mem_GlobalAlloc(sizeof(Context), 16);
    return memory != nullptr ? new (memory) Context(parm, &table_) : nullptr;
}

void Server::DeleteContext(svrContextBase* context) {
    physics::FreeContext(context);
}

bool Server::OnContextDeactivate(svrContextBase* context) {
    if (!svrMultiContext::OnContextDeactivate(context)) return false;
    auto* c = static_cast<Context*>(context);
    svrContainer_ForEach(c->active, [&](svrClientList* client) {
        auto* cc = static_cast<CollisionClient*>(static_cast<goClient*>(client));
        table_.Remove(cc);
        cc->RemoveFromWorld();
    });
    return true;
}

bool Server::OnContextActivate(svrContextBase* context) {
    if (!svrMultiContext::OnContextActivate(context)) return false;
    auto* c = static_cast<Context*>(context);
    for (svrClientList* client = c->active.head; client != nullptr;) {
        // The next link is read first because ReturnToInactive takes the client off the list being
        // walked.
        svrClientList* next = client->next;
        auto* cc = static_cast<CollisionClient*>(static_cast<goClient*>(client));
        if (cc->CollisionEnabled() && !table_.Full() && cc->AddToWorld()) {
            (void)table_.Add(cc);
        } else {
            // Back to the inactive list, and asked for again through the server's queue.
            if (table_.Full()) (void)table_.Add(cc);
            physics::ReturnToInactive(c, client);
            QueueActivate(client);
        }
        client = next;
    }
    return true;
}

// Works in two phases: first the job's own share of the front part, then fixed clients drawn from
// a cursor shared by all jobs, so a job that finishes early takes more of them. The table must not
// change meanwhile, since every job indexes into it.
void Server::UpdateClientsJob(tb::Scheduler::JobParams*, uint64_t arg, uint64_t) {
    auto& job = *reinterpret_cast<CollisionUpdateJob*>(arg);
    const uint32_t end = job.first + job.share;
    for (uint32_t i = job.first; i < end; ++i) {
        // Clients and their states lie apart in memory: start on the ones a few updates ahead.
        if (i + 16 < end) job.items[i + 16]->Prefetch();
        if (i + 8 < end) job.items[i + 8]->PrefetchState();
        CollisionClient* c = job.items[i];
        c->Update();
        // fetch_add gives each entry its own slot in the shared list, so no lock is needed.
        if (c->GetMotionKind() == kMotionKindFixed) job.moved[job.movedCount->fetch_add(1)] = c;
    }
    for (;;) {
        // Each position in the window goes to exactly one job. An empty window ends the loop here,
        // before the modulo below could divide by zero.
        const uint32_t s = job.windowCursor->fetch_add(1);
        if (s >= job.windowCount) break;
        // Wraps inside the fixed part. With boundary 10, windowStart 5 and windowSize 6, s = 3
        // gives slot 10 + 8 % 6 = 12.
        CollisionClient* c = job.items[job.boundary + (job.windowStart + s) % job.windowSize];
        c->Update();
        if (c->GetMotionKind() != kMotionKindFixed) job.moved[job.movedCount->fetch_add(1)] = c;
    }
}

void Server::UpdateClients(uint32_t jobs) {
    // Zero asks for one job per worker and one more.
    const uint32_t J = jobs != 0 ? jobs : static_cast<uint32_t>(Scheduler_GetWorkerCount()) + 1;
    const uint32_t boundary = table_.boundary, windowSize = table_.count - boundary;
    const uint32_t windowCount = windowSize < kWindowSize ? windowSize : kWindowSize;
    // The modulo is taken again because the fixed part may have shrunk since the rotation was
    // stored.
    const uint32_t windowStart = windowSize != 0 ? table_.rotation % windowSize : 0;
    std::atomic<uint32_t> cursor{0}, movedCount{0};
    AtomicFrameAllocator* frame = FrameRegion_Current();
    auto* records = static_cast<CollisionUpdateJob*>(
        frame != nullptr ? frame->Allocate(sizeof(CollisionUpdateJob) * J, 16, "CollisionServer") : nullptr);
    // An update lists its client at most once, so the number of clients updated bounds the list;
    // the extra entry keeps the size above zero.
    auto* moved = static_cast<CollisionClient**>(
        frame != nullptr
            ? frame->Allocate(sizeof(CollisionClient*) * (boundary + windowCount + 1), 8, "CollisionServer")
            : nullptr);
    if (records == nullptr || moved == nullptr) return; // the frame allocator said so
    const uint32_t share = boundary / J;
    uint32_t first = 0;
    for (uint32_t k = 0; k < J; ++k) {
        // The first job takes the remainder: 10 clients over 3 jobs give shares of 4, 3 and 3,
        // starting at 0, 4 and 7.
        const uint32_t n = share + (k == 0 ? boundary % J : 0);
        records[k] = {table_.items, boundary,    first,   n,     windowSize,
                      windowStart,  windowCount, &cursor, moved, &movedCount};
        first += n;
    }
    BumpRange* memory = RunsInline() ? nullptr : JobGroup_FrameMemory();
    void* block = memory != nullptr
                      ? BumpRange_AllocLow(memory, sizeof(JobGroup), alignof(JobGroup), "CollisionServer")
                      : nullptr;
    // Without a job group the same records run one after another on this thread, and the first of
    // them drains the whole window.
    if (block == nullptr) {
        for (uint32_t k = 0; k < J; ++k)
            UpdateClientsJob(nullptr, reinterpret_cast<uint64_t>(&records[k]), 0);
    } else {
        JobGroup* group =
            JobGroup_Construct(block, memory, kCollisionServerId, 0, 1, false, "CollisionServer");
        group->Kick();
        uint64_t entry;
        JobEntry_Make(&entry, &UpdateClientsJob, kCollisionServerId);
        for (uint32_t k = 0; k < J; ++k)
            group->AddJobs(&entry, reinterpret_cast<uint64_t>(&records[k]), 0, 1);
        // The records point at the cursor and the counter on this stack frame, so this function
        // must not go on or return before every job is done.
        group->Wait(true);
    }
    updated_.store(boundary + windowCount, std::memory_order_relaxed);
    // The jobs list the clients that change partition in whatever order they ran: taken in table
    // order, the table ends the same at any job count and timing.
    const uint32_t n = movedCount.load();
    std::sort(moved, moved + n, [](const CollisionClient* a, const CollisionClient* b) {
        return a->TableIndex() < b->TableIndex();
    });
    // A swap can shift a client that is still waiting in the list, but it keeps that client on its
    // side of the boundary, and its current index is read when its turn comes.
    for (uint32_t i = 0; i < n; ++i) table_.MoveAcrossBoundary(moved[i]);
    if (windowSize != 0) table_.rotation = (table_.rotation + cursor.load()) % windowSize;
}

void Server::Update(void*) {
    FlushRequests();
    // An empty table also skips the worlds' update jobs below.
    if (table_.count == 0) return;
    UpdateClients(0);
    // Each world's motion requests and proxies, left pending for the physics server and queries.
    for (uint32_t w = 0; w < physics::kNumWorlds; ++w)
        if (physics::PhysicsWorldHandle world = physics::GetWorld(w))
            physics::PhysicsWorld::StartUpdateJob(world, FrameStep);
}

Server* Server_Create() {
    auto* server = new Server;
    server->Register();
    return server;
}

CollisionClient* GetClientOfBody(uint32_t bodyIndex) {
    physics::PhysicsWorldHandle world = physics::GetWorld(0);
    if (world == nullptr) return nullptr;
    return CollisionClient_OfBody(world, bodyIndex);
}

// Grows one sphere (centre in xyz, radius in w) over the object's clients that are in a world. A
// null object, or one with no such client, gives all zeros.
Vec4 GetObjectBoundingSphere(goGameObject* object) {
    float a[4] = {0, 0, 0, 0};
    if (object == nullptr) return Vec4_Zero();
    for (goClient* client = object->FirstClient(kCollisionServerId); client != nullptr;
         client = client->objectLink) {
        auto* c = static_cast<CollisionClient*>(client);
        if (!c->InWorld()) continue;
        float b[4];
        Vec4_Store(c->GetWorldCenter(), b);
        // All zeros means no sphere has been taken yet, so the first one is copied whole.
        if (a[3] == 0.0f && a[0] == 0.0f && a[1] == 0.0f && a[2] == 0.0f) {
            std::memcpy(a, b, sizeof a);
            continue;
        }
        const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // With centres this close the direction between them is useless and the division by d
        // below would blow up; the larger sphere is kept.
        if (d < 1e-4f) {
            if (b[3] > a[3]) std::memcpy(a, b, sizeof a);
            continue;
        }
        // Measures both spheres along the line between their centres. Radius 2 at 0 and radius 1
        // at distance 5 span -2 to 6, so r = 4 and t = (4 - 2) / 5 = 0.4, which moves the centre
        // to 2. If the new sphere lies inside the old one, r stays the same and t is 0.
        const float r = (std::fmax(a[3], d + b[3]) - std::fmin(-a[3], d - b[3])) * 0.5f;
        const float t = (r - a[3]) / d;
        a[0] += t * dx;
        a[1] += t * dy;
        a[2] += t * dz;
        a[3] = r;
    }
    return Vec4_Set(a[0], a[1], a[2], a[3]);
}

} // namespace collision
