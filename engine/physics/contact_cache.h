// The contact cache of a simulated world: up to four points of every touching body pair,
// copied out of the contact store each step for gameplay, with a per-body list (newest entry
// first) that contact reports walk. Rebuilt and read on the game thread.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"

#include <cstddef>
#include <cstdint>

namespace physics {

constexpr uint32_t kContactCacheNone = 0xFFFFFFFF;
constexpr uint32_t kContactCachePoints = 4;

/// Sorted by key; the links chain the entries of one body.
struct ContactCacheEntry {
    uint32_t nextOnA; // kContactCacheNone ends the list
    uint32_t record;
    uint32_t nextOnB;
    uint32_t key; // body A in the low half, body B in the high half
};
static_assert(sizeof(ContactCacheEntry) == 16);

enum : uint8_t {
    kContactPointFacetA = 0x1, // the point lies on a mesh facet of A
    kContactPointFacetB = 0x2,
};

/// Points on A and B are cell-local world positions (the bodies' cell offsets are not added).
struct ContactCachePoint {
    KnmFloat3 pointA;
    KnmFloat3 pointB;
    KnmFloat3 normal; // from B towards A
    float separation; // the contact's distance with its sign flipped: positive while penetrating
    float lastValue;  // the contact point's last word (its second friction row's impulse)
    uint8_t partA;    // low byte of the sub-shape's island
    uint8_t partB;
    uint8_t subPartA; // the facet, 255 unless the point lies on a facet
    uint8_t subPartB;
    uint8_t duration; // refreshes the point survived
    uint8_t flags;
    uint8_t reserved[2];
};
static_assert(sizeof(ContactCachePoint) == 52);

enum : uint8_t {
    kContactRecordConsumed = 0x1,
};

struct ContactCacheRecord {
    ContactCachePoint points[kContactCachePoints];
    uint16_t bodyA;
    uint16_t bodyB;
    uint8_t numPoints;
    uint8_t flags;
    uint8_t reserved[2];
    uint32_t entry; // the entry that holds it
};
static_assert(sizeof(ContactCacheRecord) == 220 && offsetof(ContactCacheRecord, bodyA) == 208 &&
              offsetof(ContactCacheRecord, entry) == 216);

/// What a walk over the cache reads.
struct ContactCacheView {
    const uint32_t* heads; // per body id
    ContactCacheRecord* records;
    const ContactCacheEntry* entries;

    /// From `startEntry` along the body's links: the first record not consumed, or null.
    static ContactCacheRecord* FindUnconsumed(const ContactCacheView& view, uint32_t startEntry,
                                              uint32_t bodyId);
    /// Sets the consumed flag of every record on the body's list.
    static void MarkBodyConsumed(uint32_t bodyId, const ContactCacheView& view);
    /// The entry after `entry` on the body's list.
    static uint32_t NextOf(const ContactCacheView& view, uint32_t entry, uint32_t bodyId);
};

} // namespace physics
