// Client lookups by 128-bit identifier: the open-addressing map that package loading fills, and
// the searches of an object's clients and of a counted client array. Identifiers come from
// packages, so no hash value is taken as a bucket marker: a computed 0 (empty) or all ones
// (removed) is moved off them. One writer at a time; finds may run beside other finds.
//
//   ClientIdMap map(1024);
//   ClientIdMap_Register(&map, id, client);
//   void* found = map.Find(id);
#pragma once

#include "core/text/guid.h"

#include <cstdint>
#include <memory>

class goGameObject;
class goClient;

struct ClientIdBucket {
    uint64_t hash; // 0 empty, all ones removed
    Guid id;
    void* client;
};
static_assert(sizeof(ClientIdBucket) == 32);

class ClientIdMap {
public:
    /// capacity buckets (rounded up to a power of two, at least 1), all empty.
    explicit ClientIdMap(uint32_t capacity);

    /// The client stored under the identifier, or null. A full turn without it answers null.
    void* Find(const Guid& id) const;
    struct InsertResult {
        bool present;           // the identifier was there already: bucket is its bucket
        ClientIdBucket* bucket; // null when the map has no room
    };
    /// Probes for the identifier; a new one takes the first removed bucket met on the way, else
    /// the empty bucket that ended the search. A full map refuses (null bucket), logged.
    InsertResult Insert(const Guid& id, void* client);
    /// Marks the identifier's bucket removed, so later probes go on past it. False when absent.
    bool Remove(const Guid& id);

    uint32_t Count() const { return mCount; }
    uint32_t Capacity() const { return mCapacity; }
    /// A multiply-fold of the identifier's two halves, kept off the two marker values (a
    /// byte-wise FNV-1 costs 15 dependent multiplies a find).
    static uint64_t Hash(const Guid& id);

private:
    // The bucket holding the identifier, else -1; *firstFree (when given) gets the first
    // removed or empty bucket met (-1 when none).
    int64_t Probe(const Guid& id, uint64_t hash, int64_t* firstFree) const;
    void SetTag(uint32_t bucket, uint8_t tag);

    std::unique_ptr<ClientIdBucket[]> mBuckets;
    // One byte per bucket beside it (0 empty, 1 removed, else 0x80 | the hash's top 7 bits), so
    // that a probe reads a small array and opens a bucket only when its tag matches.
    std::unique_ptr<uint8_t[]> mTags;
    uint32_t mCount = 0;
    uint32_t mCapacity = 0;
};

/// Inserts and sets the client when the identifier was new. False when it was present or the
/// map is full.
bool ClientIdMap_Register(ClientIdMap* map, const Guid& id, void* client);

/// The first client of the object's lists 13 and 14 with kind 2 whose identifier matches, or
/// null.
goClient* goGameObject_FindClientById(const goGameObject* object, const Guid& id);
/// The first of `count` clients whose identifier matches, or null.
goClient* ClientArray_FindById(goClient* const* clients, uint32_t count, const Guid& id);
