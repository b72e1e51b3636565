// The common header of every parm, client and context: the identity word (server id, kind and
// the object and context bits), the client state, and the intrusive client list. Plain data;
// the framework uses it on the main thread.
#pragma once

#include <atomic>

#include <cstdint>

struct PooledListNode;

constexpr uint32_t kSvrServerIdMask = 0xFF;
constexpr uint32_t kSvrKindShift = 16;
constexpr uint32_t kSvrKindMask = 0xFFu << kSvrKindShift;
constexpr uint32_t kSvrDataComponentBit = 1u << 28;
constexpr uint32_t kSvrObjectBit = 1u << 30;
constexpr uint32_t kSvrContextBit = 1u << 31;

/// Pending requests of an object in its server's queue.
enum : uint8_t {
    kSvrRequestNone = 0,
    kSvrRequestActivate = 1,
    kSvrRequestDeactivate = 2,
    kSvrRequestDestroy = 3,
};

constexpr uint8_t kSvrStateActive = 0x01;
/// ownerIndex of an object not yet attached, and slotIndex of a context without a slot.
constexpr uint16_t kSvrNoIndex = 0xFFFF;

/// The 32-bit identity word: bits 0-7 server id, 8-15 reserved (copied, not read), 16-23 kind,
/// 28 data component, 30 object, 31 context (parm: describes a context).
struct svrClientType {
    uint32_t typeWord = 0;

    uint8_t ServerId() const { return static_cast<uint8_t>(typeWord & kSvrServerIdMask); }
    uint8_t Kind() const { return static_cast<uint8_t>((typeWord & kSvrKindMask) >> kSvrKindShift); }
    bool IsContext() const { return (typeWord & kSvrContextBit) != 0; }
    bool IsObject() const { return (typeWord & kSvrObjectBit) != 0; }
    bool IsDataComponent() const { return (typeWord & kSvrDataComponentBit) != 0; }
};

/// The header after the virtual table pointer of every client and context.
struct svrClient : svrClientType {
    uint8_t stateFlags = 0;     // bit 0 active
    uint8_t pendingRequest = 0; // kSvrRequest*; any thread may queue one, see PendingRequest
    uint16_t ownerIndex = kSvrNoIndex;

    bool IsActive() const { return (stateFlags & kSvrStateActive) != 0; }
    /// The request waiting in the server's queue. Any thread may queue one at any time (under
    /// the queue's lock), so the field is read and written as an atomic.
    uint8_t PendingRequest() const {
        return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(pendingRequest)).load(std::memory_order_relaxed);
    }
    void SetPendingRequest(uint8_t kind) {
        std::atomic_ref<uint8_t>(pendingRequest).store(kind, std::memory_order_relaxed);
    }
};
static_assert(sizeof(svrClient) == 8);

/// A client with its links in one of its context's client lists. Every component client
/// derives from it.
struct svrClientList : svrClient {
    svrClientList* next = nullptr;
    svrClientList* prev = nullptr;

    svrClientList() = default;
    /// The identity of a client made from a parm: server id, reserved byte and kind of the
    /// parm's word, with the object bit.
    explicit svrClientList(uint32_t parmWord) { typeWord = (parmWord & 0x00FFFFFFu) | kSvrObjectBit; }
};
static_assert(sizeof(svrClientList) == 24);

/// The identity word and two words the framework clears.
struct svrClientParm : svrClientType {
    uint32_t reserved32 = 0;
    uint64_t reserved64 = 0;
};
static_assert(sizeof(svrClientParm) == 16);

/// A parm with its child list: a pooled list head (core/memory/pooled_list.h) whose nodes hold
/// child parms, null when there are no children.
struct svrMultiClientParm : svrClientParm {
    PooledListNode* children = nullptr;
};
static_assert(sizeof(svrMultiClientParm) == 24);

/// An intrusive list of clients with a count and a change count that rises on every insertion
/// and removal. Used for the inactive clients of every context and the active clients of the
/// list containers.
struct svrListContainer {
    svrClientList* head = nullptr;
    svrClientList* tail = nullptr;
    uint32_t count = 0;
    uint32_t changeCount = 0;

    void PushBack(svrClientList* client) {
        client->next = nullptr;
        client->prev = tail;
        if (tail != nullptr)
            tail->next = client;
        else
            head = client;
        tail = client;
        ++count;
        ++changeCount;
    }

    /// Takes a client of this list out; returns true.
    bool Unlink(svrClientList* client) {
        if (client->prev != nullptr)
            client->prev->next = client->next;
        else
            head = client->next;
        if (client->next != nullptr)
            client->next->prev = client->prev;
        else
            tail = client->prev;
        client->next = nullptr;
        client->prev = nullptr;
        --count;
        ++changeCount;
        return true;
    }

    bool Contains(const svrClientList* client) const {
        for (const svrClientList* c = head; c != nullptr; c = c->next)
            if (c == client) return true;
        return false;
    }
    bool Empty() const { return head == nullptr; }
};
