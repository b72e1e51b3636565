// The context containers: where a context keeps its active clients. `svrContext<Container>`
// implements the container-specific operations of svrContextBase over one of:
//   svrListContainer              one intrusive list
//   svrArrayListContainer<N>      one chunked stack per client kind 0..N-1 (61 per chunk, chunks
//                                 from the package that was current when the context was made)
//   svrEmptyContainer             nowhere: active clients are only counted
//   svrMultiClientContainer<N>    one intrusive list per client kind
// Main thread.
//
//   class MyContext : public svrContext<svrListContainer> { ... CreateClient / DestroyClient ... };
#pragma once

#include "core/system/debug_output.h"
#include "framework/containers/chunked_stack.h"
#include "framework/server/svr_context_base.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"

#include <cstdint>

template <int N> struct svrArrayListContainer {
    static_assert(N >= 1);
    static constexpr uint32_t kChunkItems = 61;
    ChunkedStack stacks[N];
};

struct svrEmptyContainer {};

template <int N> struct svrMultiClientContainer {
    static_assert(N >= 1);
    svrListContainer lists[N];
};

// The container operations, one overload set per container shape.

inline void svrContainer_Init(svrListContainer&) {}
inline bool svrContainer_Accepts(const svrListContainer&, const svrClientList*) {
    return true;
}
inline bool svrContainer_Store(svrListContainer& list, svrClientList* client) {
    list.PushBack(client);
    return true;
}
inline void svrContainer_Take(svrListContainer& list, svrClientList* client) {
    list.Unlink(client);
}
inline svrClientList* svrContainer_First(const svrListContainer& list) {
    return list.head;
}
inline svrClientList* svrContainer_NextAfter(const svrListContainer&, svrClientList* client) {
    return client->next;
}
/// One step of a walk that survives the removal of the client it last gave: its successor is
/// read before it is given.
inline svrClientList* svrContainer_Step(const svrListContainer& list, svrClientCursor& cursor) {
    svrClientList* client = cursor.started ? cursor.next : list.head;
    cursor.started = true;
    cursor.given = client;
    cursor.next = client != nullptr ? client->next : nullptr;
    return client;
}
template <class Fn> void svrContainer_ForEach(svrListContainer& list, Fn&& fn) {
    for (svrClientList* client = list.head; client != nullptr;) {
        svrClientList* next = client->next;
        fn(client);
        client = next;
    }
}

template <int N> void svrContainer_Init(svrArrayListContainer<N>& container) {
    svrServerBase* wad = svrGetServer(kSvrWadServerId);
    tb::AllocatorInterface* allocator =
        svrPackageChunkAllocator(wad != nullptr ? wad->GetCurrentContext() : nullptr);
    for (ChunkedStack& stack : container.stacks)
        stack.Init(allocator, nullptr, svrArrayListContainer<N>::kChunkItems,
                   svrArrayListContainer<N>::kChunkItems);
}
template <int N> bool svrContainer_Accepts(const svrArrayListContainer<N>&, const svrClientList* client) {
    return client->Kind() < N;
}
template <int N> bool svrContainer_Store(svrArrayListContainer<N>& container, svrClientList* client) {
    return container.stacks[client->Kind()].Push(client);
}
template <int N> void svrContainer_Take(svrArrayListContainer<N>& container, svrClientList* client) {
    // A linear search from the oldest chunk; the stack's last item takes the client's place.
    container.stacks[client->Kind()].RemoveItem(client);
}
template <int N> svrClientList* svrContainer_FirstFrom(const svrArrayListContainer<N>& container, int kind) {
    for (int k = kind; k < N; ++k) {
        for (auto* chunk = container.stacks[k].First(); chunk != nullptr; chunk = chunk->newer)
            if (chunk->count > 0) return static_cast<svrClientList*>(chunk->items[0]);
    }
    return nullptr;
}
template <int N> svrClientList* svrContainer_First(const svrArrayListContainer<N>& container) {
    return svrContainer_FirstFrom(container, 0);
}
template <int N>
svrClientList* svrContainer_NextAfter(const svrArrayListContainer<N>& container, svrClientList* client) {
    const int kind = client->Kind();
    if (kind >= N) return nullptr;
    bool seen = false;
    for (auto* chunk = container.stacks[kind].First(); chunk != nullptr; chunk = chunk->newer) {
        for (uint32_t i = 0; i < chunk->count; ++i) {
            if (seen) return static_cast<svrClientList*>(chunk->items[i]);
            seen = chunk->items[i] == client;
        }
    }
    return svrContainer_FirstFrom(container, kind + 1);
}
/// The item at a position counted from the oldest chunk (items are contiguous from there).
inline svrClientList* svrContainer_ItemAt(const ChunkedStack& stack, uint32_t index) {
    for (auto* chunk = stack.First(); chunk != nullptr; chunk = chunk->newer) {
        if (index < chunk->count) return static_cast<svrClientList*>(chunk->items[index]);
        index -= chunk->count;
    }
    return nullptr;
}
/// A removal moves the stack's last item into the freed place: when the client last given has
/// left its place, the walk looks at that place again.
template <int N>
svrClientList* svrContainer_Step(const svrArrayListContainer<N>& container, svrClientCursor& cursor) {
    if (!cursor.started) {
        cursor.started = true;
        cursor.kind = 0;
        cursor.index = 0;
    } else if (cursor.kind < N &&
               svrContainer_ItemAt(container.stacks[cursor.kind], cursor.index) == cursor.given) {
        ++cursor.index;
    }
    while (cursor.kind < N && cursor.index >= container.stacks[cursor.kind].Count()) {
        ++cursor.kind;
        cursor.index = 0;
    }
    cursor.given =
        cursor.kind < N ? svrContainer_ItemAt(container.stacks[cursor.kind], cursor.index) : nullptr;
    return cursor.given;
}
template <int N, class Fn> void svrContainer_ForEach(svrArrayListContainer<N>& container, Fn&& fn) {
    for (int k = 0; k < N; ++k)
        for (auto* chunk = container.stacks[k].First(); chunk != nullptr; chunk = chunk->newer)
            for (uint32_t i = 0; i < chunk->count; ++i) fn(static_cast<svrClientList*>(chunk->items[i]));
}

inline void svrContainer_Init(svrEmptyContainer&) {}
inline bool svrContainer_Accepts(const svrEmptyContainer&, const svrClientList*) {
    return true;
}
inline bool svrContainer_Store(svrEmptyContainer&, svrClientList*) {
    return true;
}
inline void svrContainer_Take(svrEmptyContainer&, svrClientList*) {}
inline svrClientList* svrContainer_First(const svrEmptyContainer&) {
    return nullptr;
}
inline svrClientList* svrContainer_NextAfter(const svrEmptyContainer&, svrClientList*) {
    return nullptr;
}
inline svrClientList* svrContainer_Step(const svrEmptyContainer&, svrClientCursor&) {
    return nullptr;
}
template <class Fn> void svrContainer_ForEach(svrEmptyContainer&, Fn&&) {}

template <int N> void svrContainer_Init(svrMultiClientContainer<N>&) {}
template <int N> bool svrContainer_Accepts(const svrMultiClientContainer<N>&, const svrClientList* client) {
    return client->Kind() < N;
}
template <int N> bool svrContainer_Store(svrMultiClientContainer<N>& container, svrClientList* client) {
    container.lists[client->Kind()].PushBack(client);
    return true;
}
template <int N> void svrContainer_Take(svrMultiClientContainer<N>& container, svrClientList* client) {
    container.lists[client->Kind()].Unlink(client);
}
template <int N>
svrClientList* svrContainer_FirstFrom(const svrMultiClientContainer<N>& container, int kind) {
    for (int k = kind; k < N; ++k)
        if (container.lists[k].head != nullptr) return container.lists[k].head;
    return nullptr;
}
template <int N> svrClientList* svrContainer_First(const svrMultiClientContainer<N>& container) {
    return svrContainer_FirstFrom(container, 0);
}
template <int N>
svrClientList* svrContainer_NextAfter(const svrMultiClientContainer<N>& container, svrClientList* client) {
    return client->next != nullptr ? client->next : svrContainer_FirstFrom(container, client->Kind() + 1);
}
template <int N>
svrClientList* svrContainer_Step(const svrMultiClientContainer<N>& container, svrClientCursor& cursor) {
    svrClientList* client = cursor.started ? cursor.next : svrContainer_First(container);
    cursor.started = true;
    cursor.given = client;
    cursor.next = client != nullptr ? svrContainer_NextAfter(container, client) : nullptr;
    return client;
}
template <int N, class Fn> void svrContainer_ForEach(svrMultiClientContainer<N>& container, Fn&& fn) {
    for (int k = 0; k < N; ++k) svrContainer_ForEach(container.lists[k], fn);
}

template <class Container> class svrContext : public svrContextBase {
public:
    explicit svrContext(const svrMultiClientParm* contextParm) : svrContextBase(contextParm) {
        svrContainer_Init(active);
    }
    /// Empties the container (array-list chunks go back to their allocator); the base then frees
    /// the component blocks.
    ~svrContext() override = default;

    void UpdateClients(void* updateArg) override {
        svrContainer_ForEach(active, [&](svrClientList* client) { UpdateClient(client, updateArg); });
    }

    void Shutdown() override {
        // Deactivations run at once here: a queued one would leave its client behind.
        svrImmediateScope immediate;
        svrClientList* client = svrContainer_First(active);
        while (client != nullptr) {
            svrServerBase* server = svrGetServer(client->ServerId());
            if (server != nullptr) {
                if (client->PendingRequest() != kSvrRequestNone) server->CancelRequest(client);
                server->QueueDestroy(client);
            }
            if (DeactivateClient(client)) {
                client = svrContainer_First(active); // it left the active storage and is gone
                continue;
            }
            // Refused: the client stays, but no queue may keep naming it.
            tb::DebugPrintf("svrContext: server %u kept an active client through the shutdown\n", ServerId());
            if (server != nullptr) server->CancelRequest(client);
            client = svrContainer_NextAfter(active, client);
        }
        for (svrClientList* c = inactive.head; c != nullptr;) {
            svrClientList* next = c->next;
            if (c->PendingRequest() != kSvrRequestNone) {
                if (svrServerBase* server = svrGetServer(c->ServerId())) server->CancelRequest(c);
            }
            (void)CanRemoveClient(c); // asked, but the shutdown goes on
            inactive.Unlink(c);
            DestroyClient(c);
            c = next;
        }
    }

    bool ActivateClient(svrClientList* client) override {
        svrServerBase* server = svrGetServer(client->ServerId());
        if (!RunsImmediately()) {
            if (server == nullptr) return NoServer(client);
            server->QueueActivate(client);
            return true;
        }
        if (!client->IsActive()) {
            if (!svrContainer_Accepts(active, client)) {
                tb::DebugPrintf("svrContext: server %u has no storage for clients of kind %u\n", ServerId(),
                                client->Kind());
                return false;
            }
            if (!CanActivateClient(client)) return false;
            inactive.Unlink(client);
            ++activeClientCount;
            if (!svrContainer_Store(active, client)) {
                --activeClientCount;
                inactive.PushBack(client);
                tb::DebugPrintf("svrContext: server %u cannot store an active client\n", ServerId());
                return false;
            }
            client->stateFlags |= kSvrStateActive;
        }
        // An explicit activation overrides what was queued.
        if (client->PendingRequest() != kSvrRequestNone && server != nullptr) server->CancelRequest(client);
        return true;
    }

    bool DeactivateClient(svrClientList* client) override {
        svrServerBase* server = svrGetServer(client->ServerId());
        if (!RunsImmediately()) {
            if (server == nullptr) return NoServer(client);
            server->QueueDeactivate(client);
            return true;
        }
        if (client->IsActive()) {
            if (!CanDeactivateClient(client)) return false;
            svrContainer_Take(active, client);
            --activeClientCount;
            inactive.PushBack(client);
            client->stateFlags &= ~kSvrStateActive;
        }
        if (client->PendingRequest() != kSvrRequestNone && server != nullptr) {
            if (server->CancelRequest(client) == kSvrRequestDestroy) RemoveClient(client);
        }
        return true;
    }

    svrClientList* NextStoredClient(svrClientCursor* cursor) override {
        return svrContainer_Step(active, *cursor);
    }

    /// Calls fn(client) for every active client the container can reach (in update order),
    /// then, when asked, for every inactive client.
    template <class Fn> void ForEachClient(Fn&& fn, bool withInactive) {
        svrContainer_ForEach(active, fn);
        if (!withInactive) return;
        svrContainer_ForEach(inactive, fn);
    }

    Container active;

private:
    /// A request that cannot queue: the client's server is not in the table.
    bool NoServer(const svrClientList* client) const {
        tb::DebugPrintf("svrContext: no server %u to queue a request of a client\n", client->ServerId());
        return false;
    }
};
