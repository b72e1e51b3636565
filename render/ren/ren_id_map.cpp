/*
 * Maps 16-byte identifiers to client pointers in a fixed-size, open-addressed hash table with
 * linear probing. Find, Insert and Remove each hash the identifier and let Probe locate its bucket
 * or the first reusable one. The table does not grow, so an insert into a full one fails. The two
 * searches at the end walk clients directly instead of using the table.
 */
#include "render/ren/ren_id_map.h"

#include "core/system/debug_output.h"
#include "gameobjects/go_client.h"

#include <bit>
#include <cstring>

namespace renidmap {

constexpr uint64_t kEmpty = 0;
constexpr uint64_t kRemoved = ~uint64_t{0};
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

} // namespace renidmap

ClientIdMap::ClientIdMap(uint32_t capacity) {
    // Rounded up to a power of two so that hash & (mCapacity - 1) picks a bucket: 100 becomes 128,
    // with mask 127.
    mCapacity = std::bit_ceil(capacity == 0 ? 1u : capacity);
    mBuckets = std::make_unique<ClientIdBucket[]>(mCapacity);
}

uint64_t ClientIdMap::Hash(const Guid& id) {
    uint8_t bytes[16];
    std::memcpy(bytes, &id, sizeof bytes);
    uint64_t h = bytes[0];
    for (int i = 1; i < 16; ++i) h = (h * renidmap::kFnvPrime) ^ bytes[i];
    // The all-zero identifier hashes to 0, which would read as an empty bucket.
    if (h == renidmap::kEmpty) return 1;
    // All ones marks a removed bucket, so a real hash of that value moves down by one.
    if (h == renidmap::kRemoved) return renidmap::kRemoved - 1;
    return h;
}

int64_t ClientIdMap::Probe(const Guid& id, uint64_t hash, int64_t* firstFree) const {
    *firstFree = -1;
    const uint32_t mask = mCapacity - 1;
    const uint32_t start = static_cast<uint32_t>(hash) & mask;
    uint32_t i = start;
    do {
        const ClientIdBucket& b = mBuckets[i];
        if (b.hash == hash && b.id == id) return i;
        if (b.hash == renidmap::kEmpty) {
            if (*firstFree < 0) *firstFree = i;
            return -1;
        }
        // The first removed bucket is remembered but the search goes on, because the identifier
        // may sit further along the chain.
        if (b.hash == renidmap::kRemoved && *firstFree < 0) *firstFree = i;
        i = (i + 1) & mask;
    } while (i != start);
    return -1;
}

void* ClientIdMap::Find(const Guid& id) const {
    int64_t unused;
    const int64_t at = Probe(id, Hash(id), &unused);
    return at >= 0 ? mBuckets[at].client : nullptr;
}

ClientIdMap::InsertResult ClientIdMap::Insert(const Guid& id, void* client) {
    const uint64_t hash = Hash(id);
    int64_t free;
    const int64_t at = Probe(id, hash, &free);
    if (at >= 0) return {true, &mBuckets[at]};
    if (free < 0) {
        tb::DebugPrintf("ClientIdMap: all %u buckets in use; identifier %08x-%08x-%08x-%08x not entered\n",
                        mCapacity, id.w0, id.w1, id.w2, id.w3);
        return {false, nullptr};
    }
    ClientIdBucket& b = mBuckets[free];
    b.hash = hash;
    b.id = id;
    b.client = client;
    ++mCount;
    return {false, &b};
}

bool ClientIdMap::Remove(const Guid& id) {
    int64_t unused;
    const int64_t at = Probe(id, Hash(id), &unused);
    if (at < 0) return false;
    // Marked removed, not empty: Probe stops at an empty bucket and would miss entries placed
    // beyond this one.
    mBuckets[at] = ClientIdBucket{renidmap::kRemoved, Guid{}, nullptr};
    --mCount;
    return true;
}

// False covers both an identifier already present, whose client is kept, and a full table.
bool ClientIdMap_Register(ClientIdMap* map, const Guid& id, void* client) {
    const ClientIdMap::InsertResult r = map->Insert(id, client);
    if (r.present || r.bucket == nullptr) return false;
    r.bucket->client = client;
    return true;
}

goClient* goGameObject_FindClientById(const goGameObject* object, const Guid& id) {
    goClientIterator it = goClientIterator::Over(object, 13, 14, 2);
    for (goClient* c = it.Next(); c != nullptr; c = it.Next())
        if (c->id == id) return c;
    return nullptr;
}

goClient* ClientArray_FindById(goClient* const* clients, uint32_t count, const Guid& id) {
    for (uint32_t i = 0; i < count; ++i)
        if (clients[i] != nullptr && clients[i]->id == id) return clients[i];
    return nullptr;
}
