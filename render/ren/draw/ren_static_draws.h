// Static mesh sets each frame: the level of detail per group and viewpoint (the quality preset's
// distance remap, the resident choice and the cross-fade), the visible entries with the
// viewpoints that see them, and the instanced packets: items sorted by their batch key and
// one packet per run of equal keys in each view.
//
//   const float e = renLodQualityExponent(preset, customLevel);
//   renGatherVisibleEntries(groups, viewpoints, &visible);          // one job per set
//   renBuildInstancedPackets(items, n, views, viewCount, &stats);   // any job thread
#pragma once

#include "render/ren/culling/ren_lod_select.h"
#include "render/ren/draw/ren_draw_item.h"

#include <cstdint>

constexpr uint32_t kRenStaticMaxEntries = 1024;
constexpr uint32_t kRenStaticFadeViewpoints = 4; // viewpoint ids 0-3 keep fades
constexpr float kRenLodUnbounded = 3.4028235e38f;

// Group flag bits.
constexpr uint8_t kRenLodGroupNearFade = 0x1;
constexpr uint8_t kRenLodGroupMultiplier = 0x2;

/// One LOD record of a group: its distance range and its entries [first, end).
struct renLodGroupRecord {
    float start;
    float end;
    uint16_t firstEntry;
    uint16_t endEntry;
};
struct renLodGroup {
    uint8_t flags = 0;
    float fadeStart = 0.0f;
    float distanceMultiplier = 1.0f;
    uint32_t count = 0;
    const renLodGroupRecord* records = nullptr;
    float bounds[4] = {}; // centre, radius
};
/// What the choice asks of the set's streaming, per LOD record of a group.
struct renLodResidency {
    /// The flags of the record's first primitive (0x40 fade out, 0x80 cross-fade).
    uint16_t (*firstFlags)(const void* context, const renLodGroup& group, uint32_t lod) = nullptr;
    /// Raises the record's streaming and requests what is missing; true when resident.
    bool (*request)(const void* context, const renLodGroup& group, uint32_t lod, float distance) = nullptr;
    /// Whether the record is resident, without a request.
    bool (*resident)(const void* context, const renLodGroup& group, uint32_t lod) = nullptr;
    const void* context = nullptr;
};

/// The distance remap's exponent: presets 1-3 take {1.0, 1.5, 4.0} by preset - 1; the custom
/// preset 4 takes the custom level's entry, 2 for any level that is not 0 or 1 (so 25.0 is
/// never chosen).
float renLodQualityExponent(int32_t preset, int32_t customLevel);
/// The LOD record for the group seen from `viewpoint`, or -1 beyond its limits. A single
/// record over [0, 3.4028235e38] is LOD 0 with distance 0 and no distance work. `outDistance`
/// gets the remapped distance.
int32_t renLodGroup_SelectLod(const renLodGroup& group, const float viewpoint[3], float lodScale,
                              float exponent, float* outDistance);
/// The record to draw for the selected one: itself when resident (with its cross-fade, or
/// LOD 0's near fade-in), else the nearest resident record; -1 when none.
int32_t renLodGroup_ChooseResident(const renLodGroup& group, int32_t lod, float distance,
                                   const renLodResidency& residency, float* outCrossFade,
                                   float* outDistanceFade);

/// A viewpoint of the frame's model draw set-up as the static sets see it.
struct renStaticViewpoint {
    float position[3];
    float lodScale;
    uint64_t viewIdMask;
    uint32_t passMask;
    uint32_t id; // 0..63
};

/// The entries one set draws this frame and the viewpoints that see them.
struct alignas(64) renStaticVisibleSet {
    uint32_t count;
    uint16_t entries[kRenStaticMaxEntries];
    uint64_t members[kRenStaticMaxEntries / 64];
    uint32_t viewpointCount;
    uint16_t viewpointIds[64];
    uint64_t viewpointMask;
    uint64_t seenBy[kRenStaticMaxEntries];
    float crossFade[kRenStaticFadeViewpoints][kRenStaticMaxEntries];
    float distanceFade[kRenStaticFadeViewpoints][kRenStaticMaxEntries];

    void Clear();
    bool Has(uint32_t entry) const { return (members[entry >> 6] >> (entry & 63) & 1) != 0; }
};

/// Gathers the entries of every enabled group's chosen record for each viewpoint whose view ids
/// reach the static passes and whose pass mask meets the set's. A cross-fading record also
/// lists the next record's entries with the negated fade. Entries past 1,024 and entries
/// whose pass flags miss the viewpoint's are left out; viewpoint ids above 3 keep no fades.
void renGatherVisibleEntries(const renLodGroup* groups, uint32_t groupCount, const uint64_t* enabledGroups,
                             const renStaticViewpoint* viewpoints, uint32_t viewpointCount,
                             uint32_t setPassMask, const uint32_t* entryPassFlags, uint32_t entryCount,
                             float exponent, const renLodResidency& residency, renStaticVisibleSet* out);

/// A render view as a static set's culling sees it.
struct renStaticDrawViewRecord {
    uint32_t viewId;      // the render view's id (0: the main view)
    uint32_t viewpointId; // the viewpoint it draws from
    uint32_t cascadeMask; // non-zero: GPU results and caches may decide
    uint32_t passMask;
    bool excludeStatic; // the view draws no static geometry
    bool secondary;
    uint32_t viewIndex = 0; // the caller's own index of the view (its tests read it)
};
/// An entry's row data as the culling needs it.
struct renStaticEntryInfo {
    uint32_t passFlags;
    uint16_t instanceRow;
    uint32_t rowFlags;
    bool materialBit3;
};
/// The set's own tests of an instance row and of an entry in a view. Each stores what the
/// job may reuse in `cache`: -1 nothing, 0 not ready, else the GPU word that decided.
struct renStaticCullTests {
    bool (*instance)(const void* context, uint32_t row, const renStaticDrawViewRecord& view,
                     int64_t* cache) = nullptr;
    bool (*entry)(const void* context, uint32_t entry, const renStaticDrawViewRecord& view,
                  int64_t* cache) = nullptr;
    const void* context = nullptr;
};
constexpr uint32_t kRenStaticMaxDrawViews = 64;
/// The entries a set draws, the views that draw them, and the bounding-box culling candidates.
struct alignas(64) renStaticDrawSet {
    uint32_t count;
    uint16_t entries[kRenStaticMaxEntries];
    uint64_t members[kRenStaticMaxEntries / 64];
    uint32_t viewCount;
    uint16_t views[kRenStaticMaxDrawViews]; // in the order they were first used
    uint64_t viewMembers;
    uint64_t viewMask[kRenStaticMaxEntries]; // per entry: the views (by index) that draw it
    uint64_t mainViewDrawn[kRenStaticMaxEntries / 64];
    uint32_t candidateCount;
    uint16_t candidates[kRenStaticMaxEntries];
    uint64_t candidateMembers[kRenStaticMaxEntries / 64];

    void Clear();
};
/// Culls the visible entries in every view (up to 64) that draws static geometry from a
/// viewpoint in use: with a cascade mask, a cached row or entry value decides, else the set's
/// test runs once and fills the cache (`rowCache` per instance row, `entryCache` per entry,
/// both -1 at the job's start: 64-bit, so that an all-ones GPU word is a value). Drawn entries
/// of the main view and of views 4 and 5, and of secondary views for rows whose bits 8-9 are 1
/// without material bit 3, become bounding-box culling candidates.
void renCollectStaticDraws(const renStaticVisibleSet& visible, const renStaticDrawViewRecord* views,
                           uint32_t viewCount, uint32_t setPassMask, const renStaticEntryInfo* entries,
                           uint32_t entryCount, const renStaticCullTests& tests, int64_t* rowCache,
                           int64_t* entryCache, renStaticDrawSet* out);

/// Sorts `items` by batch key, ascending; items of equal keys keep their order. A key of 0 is
/// replaced by the item's state hash first.
void renSortByBatchKey(renDrawItem** items, uint32_t count);

/// A view the instanced packets go to.
struct renStaticDrawView {
    renPacketView packet;
    uint32_t passBit;
    const renDrawBucket* bucket; // the view test; null accepts every item
};
struct renInstancedPacketStats {
    uint32_t packets;
    uint32_t instances;
    uint32_t refused; // packets the list, frame memory or the instance buffer refused
};
/// Sorts the items, then for each view: one packet per accepted item when fewer than two are
/// accepted or the view sorts by depth; otherwise one instance per item in one block of the
/// instance buffer and one packet per run of equal keys. `out` may be null.
void renBuildInstancedPackets(renDrawItem** items, uint32_t count, const renStaticDrawView* views,
                              uint32_t viewCount, renInstancedPacketStats* out);
