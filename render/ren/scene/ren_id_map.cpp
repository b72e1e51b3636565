#include "render/ren/scene/ren_id_map.h"

#include "core/system/debug_output.h"
#include "gameobjects/go_client.h"

#include <bit>
#include <cstring>

namespace renidmap {

constexpr uint64_t kEmpty = 0;
constexpr uint64_t kRemoved = ~uint64_t{0};
constexpr uint8_t kTagEmpty = 0;
constexpr uint8_t kTagRemoved = 1;

uint8_t Tag(uint64_t hash) {
    return static_cast<uint8_t>(0x80u | (hash >> 57));
}

constexpr uint64_t kLowBits = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// The high bit of each zero byte; the lowest is exact, bytes above it may be flagged falsely.
uint64_t ZeroBytes(uint64_t v) {
    return (v - kLowBits) & ~v & kHighBits;
}

// Maps of at least this many buckets read eight tags at once.
constexpr uint32_t kWideTags = 8;

} // namespace renidmap

ClientIdMap::ClientIdMap(uint32_t capacity) {
    mCapacity = std::bit_ceil(capacity == 0 ? 1u : capacity);
    // Buckets are read only behind a matching tag: the tags alone start cleared.
    mBuckets = std::make_unique_for_overwrite<ClientIdBucket[]>(mCapacity);
    // The first seven tags are repeated past the end, so eight can be read from any bucket.
    mTags = std::make_unique<uint8_t[]>(mCapacity + renidmap::kWideTags - 1);
}

uint64_t ClientIdMap::Hash(const Guid& id) {
    const uint64_t low = id.w0 | uint64_t{id.w1} << 32;
    const uint64_t high = id.w2 | uint64_t{id.w3} << 32;
    // Two independent multiplies, the high half folded into the low bits a probe starts from.
    uint64_t h = low * 0x9E3779B97F4A7C15ull ^ high * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 32;
    // The all-zero identifier hashes to 0, which would read as an empty bucket.
    if (h == renidmap::kEmpty) return 1;
    if (h == renidmap::kRemoved) return renidmap::kRemoved - 1;
    return h;
}

void ClientIdMap::SetTag(uint32_t bucket, uint8_t tag) {
    mTags[bucket] = tag;
    if (bucket < renidmap::kWideTags - 1) mTags[mCapacity + bucket] = tag;
}

int64_t ClientIdMap::Probe(const Guid& id, uint64_t hash, int64_t* firstFree) const {
    int64_t unusedFree;
    if (firstFree == nullptr) firstFree = &unusedFree;
    *firstFree = -1;
    const uint32_t mask = mCapacity - 1;
    const uint8_t tag = renidmap::Tag(hash);
    const uint32_t start = static_cast<uint32_t>(hash) & mask;
    // Small maps look at one tag a step, larger ones at eight: then only bytes holding this
    // tag, empty and removed ones are looked at, in order.
    const bool wide = mCapacity >= renidmap::kWideTags;
    const uint32_t step = wide ? renidmap::kWideTags : 1;
    const uint64_t tags = renidmap::kLowBits * tag;
    uint32_t at = start;
    for (uint32_t seen = 0; seen < mCapacity; seen += step) {
        uint64_t candidates = 1; // one byte, offset 0
        if (wide) {
            uint64_t word;
            std::memcpy(&word, &mTags[at], sizeof word);
            candidates = renidmap::ZeroBytes(word ^ tags) | renidmap::ZeroBytes(word) |
                         renidmap::ZeroBytes(word ^ renidmap::kLowBits);
        }
        while (candidates != 0) {
            const uint32_t offset = static_cast<uint32_t>(std::countr_zero(candidates)) >> 3;
            if (seen + offset >= mCapacity) return -1; // a full turn
            const uint32_t bucket = (at + offset) & mask;
            const uint8_t t = mTags[bucket];
            if (t == tag) {
                const ClientIdBucket& b = mBuckets[bucket];
                if (b.hash == hash && b.id == id) return bucket;
            } else if (t == renidmap::kTagEmpty) {
                if (*firstFree < 0) *firstFree = bucket;
                return -1;
            } else if (t == renidmap::kTagRemoved && *firstFree < 0) {
                *firstFree = bucket;
            }
            candidates &= candidates - 1;
        }
        at = (at + step) & mask;
    }
    return -1;
}

// The probe without insert bookkeeping, written out: finds are the hot path.
void* ClientIdMap::Find(const Guid& id) const {
    const uint64_t hash = Hash(id);
    if (mCapacity < renidmap::kWideTags) {
        const int64_t at = Probe(id, hash, nullptr);
        return at >= 0 ? mBuckets[at].client : nullptr;
    }
    const uint32_t mask = mCapacity - 1;
    const uint8_t tag = renidmap::Tag(hash);
    const uint64_t tags = renidmap::kLowBits * tag;
    uint32_t at = static_cast<uint32_t>(hash) & mask;
    for (uint32_t seen = 0; seen < mCapacity; seen += renidmap::kWideTags) {
        uint64_t word;
        std::memcpy(&word, &mTags[at], sizeof word);
        uint64_t candidates = renidmap::ZeroBytes(word ^ tags) | renidmap::ZeroBytes(word);
        while (candidates != 0) {
            const uint32_t offset = static_cast<uint32_t>(std::countr_zero(candidates)) >> 3;
            if (seen + offset >= mCapacity) return nullptr; // a full turn
            const uint32_t bucket = (at + offset) & mask;
            const uint8_t t = mTags[bucket];
            if (t == renidmap::kTagEmpty) return nullptr;
            if (t == tag) {
                const ClientIdBucket& b = mBuckets[bucket];
                if (b.hash == hash && b.id == id) return b.client;
            }
            candidates &= candidates - 1;
        }
        at = (at + renidmap::kWideTags) & mask;
    }
    return nullptr;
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
    SetTag(static_cast<uint32_t>(free), renidmap::Tag(hash));
    b.hash = hash;
    b.id = id;
    b.client = client;
    ++mCount;
    return {false, &b};
}

bool ClientIdMap::Remove(const Guid& id) {
    const int64_t at = Probe(id, Hash(id), nullptr);
    if (at < 0) return false;
    mBuckets[at] = ClientIdBucket{renidmap::kRemoved, Guid{}, nullptr};
    SetTag(static_cast<uint32_t>(at), renidmap::kTagRemoved);
    --mCount;
    return true;
}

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
