// Attribute gathering at a point: every shape of a world that contains the point (point test
// with depth) gives its surface record, and the records chained behind it, to a bounded list.
// Each record remaps the shape's depth by its own curve (input low/high to output low/high) and
// combines it into its entry by its own mode (0 maximum, 1 product, 2 sum). Sound regions,
// camera volumes, entity zones and visibility volumes read the entries.
//
//   collision::OverlapCollector collector;                  // caller-owned, 512 entries
//   const uint32_t n = collision::GatherOverlaps(1, 0, p, true, &collector);
//   for (uint32_t i = 0; i < n; ++i) use(collector.entries[i].key, collector.entries[i].maximum);
#pragma once

#include "engine/physics/collision_query.h"

#include <cstdint>

struct CollisionClientData;

namespace collision {

// Surface record layout read by the gathering.
constexpr uint32_t kAttributeModeOffset = 66;
constexpr uint32_t kAttributeCopiedByteOffset = 67;
constexpr uint32_t kAttributeNextOffset = 68;
constexpr uint32_t kAttributeWordOffset = 72;
constexpr uint32_t kAttributeCurveOffset = 92; // input low, input high, output low, output high
constexpr uint32_t kAttributeGatherBytes = 108;

struct OverlapEntry {
    CollisionClient* client;
    const void* contextOwner; // the owner package of the client's collision context
    goGameObject* object;
    uint64_t key;
    uint64_t word;
    float maximum; // starts 0
    float product; // starts 1
    float sum;     // starts 0
    uint8_t mode;
    uint8_t shapeIndex;
    uint8_t copiedByte;
};

struct OverlapCollector {
    static constexpr uint32_t kCapacity = 512;
    OverlapEntry entries[kCapacity];
    uint32_t count;
    uint8_t dedupe; // entries shared by key, context owner and object

    /// The hit's own record with v' = the hit's fraction: no remap, no chain.
    void Add(const QueryHit* hit);
    /// Finds or makes the entry of record `a` for the hit and combines v into it; a full
    /// collector drops what needs a new entry.
    void Combine(const QueryHit* hit, const uint8_t* a, float v);
};

/// Record `first` of `data` and the records chained behind it, each given to `visit`; a chain
/// that leaves the records or takes more steps than there are records ends there (said once).
/// Records shorter than the gathered layout visit nothing. The number of records visited.
using AttributeVisit = void (*)(const uint8_t* record, void* user);
uint32_t WalkAttributeChain(const CollisionClientData& data, const uint8_t* first, AttributeVisit visit,
                            void* user);

/// The remapped value of v by the record's curve.
float RemapAttributeDepth(const uint8_t* attributes, float v);

/// Fills the collector from the shapes of world `world` containing the point; the entry count.
uint32_t GatherOverlaps(int32_t world, int32_t ignored, const float point[4], bool dedupe,
                        OverlapCollector* collector);
/// The filter GatherOverlaps builds.
void InitOverlapFilter(int32_t world, int32_t ignored, OverlapCollector* collector, QueryFilter* filter);
/// The hit callback that collects; always 1, so the query itself keeps nothing.
int CollectOverlapAttributes(const QueryFilter* filter, QueryHit* hit, int zero, const QueryFilter* same);

} // namespace collision
