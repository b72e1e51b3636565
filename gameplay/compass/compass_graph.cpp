/*
 * Builds the compass's graph of nodes and neighbours from package records, finds the graph edge
 * the player is on, and lays a path from there to each marker. All of it works on the one
 * CompassSystem instance, so the functions pass node ids and leave their results in its tables.
 * CompassGraph_Build has to come first: it stores nodes, then realm variants, then neighbour runs
 * that refer to node slots. CompassGraph_UpdateActiveRegions then refreshes which packages are
 * loaded, and CompassGraph_LocatePlayer relies on that when it chooses an edge. A changed edge
 * leads through CompassGraph_SetCurrentEdge to a new search for every marker, while closing a
 * gateway can move or clear the edge.
 */
#include "gameplay/compass/compass_graph.h"

#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameplay/compass/compass_globals.h"
#include "gameplay/compass/compass_host.h"
#include "gameplay/compass/compass_math.h"
#include "gameplay/compass/compass_system.h"
#include "gameplay/quests/world_map.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace compass;

constexpr float kOrigin[4] = {0.0f, 0.0f, 0.0f, 0.0f};

CompassSystem& Sys() {
    return CompassSystem::Instance();
}

bool HasEdge(const uint64_t edge[2]) {
    return edge[0] != 0 || edge[1] != 0;
}

// Looks a record up by the case-insensitive hash of its name plus its type. The view is written
// only when the record is found, and callers need it afterwards because arrays and texts inside
// the record are reached through it.
template <class T> const T* FindGraphRecord(const char* name, int32_t type, WadDataView* view) {
    const CompassHost& host = Compass_Host();
    const void* found = host.findAsset != nullptr ? host.findAsset(StringHash64NoCase(name), type) : nullptr;
    // Without a view the record's arrays and texts could not be checked against the package, so
    // this case counts as no record at all.
    if (found == nullptr || host.viewOf == nullptr) return nullptr;
    *view = host.viewOf(found);
    return view->Record<T>(found);
}

/// The hash of a package name without its four-letter prefix; 0 when it is shorter.
uint64_t WadHashOf(const char* name, const WadDataView& view) {
    const char* text = name != nullptr ? view.Text(name) : nullptr;
    // At least one character must remain behind the prefix: a four-letter text gives 0, while a
    // five-letter one hashes its last letter.
    if (text == nullptr || std::strlen(text) < 5) return 0;
    return StringHash64NoCase(text + 4);
}

void Widen(const dc::tVector3& v, float out[4]) {
    out[0] = HalfToFloatFast(v.X.bits);
    out[1] = HalfToFloatFast(v.Y.bits);
    out[2] = HalfToFloatFast(v.Z.bits);
    out[3] = 1.0f;
}

// The names are hashed once, on the first call. An unknown type becomes the "other" kind, which
// closing doesn't affect, so such a node stays usable.
uint8_t HelperKind(uint64_t type) {
    static const uint64_t ground = StringHash64NoCase("Ground");
    static const uint64_t water = StringHash64NoCase("Water");
    static const uint64_t gateway = StringHash64NoCase("Gateway");
    if (type == ground) return kCompassNodeGround;
    if (type == water) return kCompassNodeWater;
    if (type == gateway) return kCompassNodeGateway;
    return kCompassNodeOther;
}

struct NodePlace {
    uint64_t realmId = 0;
    bool alwaysActive = false;
};

/// The realm of the region that lists the wad, and whether that region is always loaded.
NodePlace PlaceOf(uint64_t wadHash) {
    // Each early return leaves realm 0 and not always active. Realm 0 never matches in
    // CompassGraph_IsNodeActive, so such a node depends on its package being loaded.
    NodePlace place;
    const WorldMapData& map = WorldMapData::Instance();
    uint64_t regionId = 0;
    if (map.wads == nullptr || !map.FindRegionIdForWad(wadHash, &regionId)) return place;
    const Region* region = map.FindRegion(regionId, 0);
    if (region == nullptr) return place;
    // The negative test has to come before the cast, since -1 would turn into a huge unsigned
    // number. An index outside the list leaves the realm at 0.
    if (region->realmIndex >= 0 && uint32_t(region->realmIndex) < map.realms.count)
        place.realmId = map.realms.items[region->realmIndex].Id();
    uint32_t count = 0;
    const uint64_t* always = CompassGlobals_AlwaysLoadedRegions(&count);
    for (uint32_t i = 0; i < count; ++i) place.alwaysActive |= always[i] == regionId;
    return place;
}

/// Stores (or replaces) a node; false when the table has no room for a new id.
bool StoreNode(uint64_t id, const CompassNode& node) {
    auto& table = Sys().nodes.dictionary;
    // The table keeps key 0 outside its slots, so id 0 needs no free slot. An id that is already
    // present may be overwritten even when the table is full.
    if (id != 0 && !table.Contains(id) && table.Count() >= table.SlotCount()) return false;
    *table.Emplace(id) = node;
    return true;
}

void BuildVariants(CompassGraphStats& stats) {
    auto& variants = Sys().variants.dictionary;
    const dc::tCompassGlobals* g = GetCompassGlobals();
    // Leaving early keeps the variant table empty, as the build cleared it before, and ids then
    // resolve to themselves.
    if (g == nullptr || Compass_Host().viewOf == nullptr) return;
    const WadDataView view = Compass_Host().viewOf(g);
    // A map slot is {helper pointer, key}; an all-ones key marks an empty slot.
    struct Slot {
        const dc::tCompassGlobals_tCompassMultiRealmHelper* helper;
        uint64_t key;
    };
    const auto* slots = static_cast<const Slot*>(g->MultiRealmMarkers.Slots());
    const uint32_t count = g->MultiRealmMarkers.SlotCount();
    // The slots are read directly from package memory, so alignment and extent are checked before
    // the first read. The size is computed in 64 bits: 0x10000000 slots of 16 bytes make 2^32,
    // which would wrap to 0 in 32 bits and pass the test.
    if (count == 0 || reinterpret_cast<uintptr_t>(slots) % alignof(Slot) != 0 ||
        !view.Holds(slots, uint64_t(count) * sizeof(Slot)))
        return;
    for (uint32_t i = 0; i < count; ++i) {
        if (slots[i].key == ~uint64_t(0)) continue;
        const auto* helper = view.Record<dc::tCompassGlobals_tCompassMultiRealmHelper>(slots[i].helper);
        uint32_t ids = 0;
        const uint64_t* list = helper != nullptr ? view.Elements(helper->MarkerNames, &ids) : nullptr;
        if (list == nullptr) continue;
        // A full table still accepts a key it already holds, and key 0, which takes no slot.
        // Variants that find no room are added to droppedNodes along with the nodes.
        if (slots[i].key != 0 && !variants.Contains(slots[i].key) &&
            variants.Count() >= variants.SlotCount()) {
            ++stats.droppedNodes;
            tb::DebugPrintf("Compass: more than %u multi-realm markers, %016llx dropped\n",
                            kCompassVariantSlots, static_cast<unsigned long long>(slots[i].key));
            continue;
        }
        // Starts as zeros, so positions the package list doesn't reach stay 0, and
        // MapData_ResolveVariantId reads 0 as "no variant here". A list longer than the fixed
        // array is cut.
        CompassVariant variant{};
        for (uint32_t k = 0; k < std::min<uint32_t>(ids, kCompassVariantIds); ++k) variant.ids[k] = list[k];
        variants.Insert(slots[i].key, variant);
    }
}

/// Each node's neighbours as one run, nodes in slot order (the key-0 node first) and within a
/// run the edges in array order. Counted first, so the build costs O(nodes + edges).
void BuildNeighbours(const dc::tCompassGraphEdge* edges, uint32_t edgeCount, CompassGraphStats& stats) {
    CompassSystem& c = Sys();
    auto& table = c.nodes.dictionary;
    const uint64_t zeroIndex = kCompassZeroSlot; // the key-0 node's counter
    static_assert(kCompassZeroSlot == kCompassNodeSlots);
    // Static to keep a large array off the stack, which makes the function non-reentrant and the
    // clearing below necessary on each build. The extra last element belongs to the key-0 node.
    static uint32_t counts[kCompassNodeSlots + 1];
    std::memset(counts, 0, sizeof(counts));
    auto indexOf = [&](uint64_t id) -> int64_t {
        if (id == 0) return table.hasZeroKey ? int64_t(zeroIndex) : -1;
        return table.FindIndex(id);
    };
    // An edge (a, b) gives a the neighbour b and b the neighbour a; an end that is 0 or the node
    // itself is no neighbour, and an end that is no node is dropped.
    auto visit = [&](auto&& add, bool countDrops) {
        for (uint32_t e = 0; e < edgeCount; ++e) {
            const uint64_t a = edges[e].firstMarker;
            const uint64_t b = edges[e].secondMarker;
            // An edge from a node to itself is skipped before the lookups, so it adds no neighbour
            // and isn't counted as dropped.
            if (a == b) continue;
            const int64_t ia = indexOf(a);
            const int64_t ib = indexOf(b);
            // The two directions are judged apart. For the edge (0, 7) the key-0 node, if present,
            // gains the neighbour 7, but 7 doesn't gain 0. An edge between two unknown ids gives
            // neither a neighbour nor a drop.
            if (b != 0 && ia >= 0) {
                if (ib >= 0)
                    add(ia, b, ib);
                else if (countDrops)
                    ++stats.droppedEdges;
            }
            if (a != 0 && ib >= 0) {
                if (ia >= 0)
                    add(ib, a, ia);
                else if (countDrops)
                    ++stats.droppedEdges;
            }
        }
    };
    // The first pass measures the runs and is the one that counts drops. Counting them in the
    // second pass as well would double the number.
    visit([&](int64_t node, uint64_t, int64_t) { ++counts[node]; }, true);
    // Runs in slot order, the key-0 node first; what lies past the array is dropped.
    uint32_t j = 0;
    auto place = [&](CompassNode& node, uint32_t& count) {
        // With a full array j equals the capacity, so the start is pulled back to the last valid
        // index while the run's length becomes 0. As j never exceeds the capacity, the subtraction
        // below can't wrap.
        node.firstNeighbour = static_cast<uint16_t>(std::min(j, kCompassNeighbourCapacity - 1));
        const uint32_t kept = std::min(count, kCompassNeighbourCapacity - j);
        stats.droppedNeighbours += count - kept;
        node.neighbourCount = static_cast<uint16_t>(kept);
        // The counter changes meaning here from a length to a write position. Counts of 2, 0 and 3
        // give runs starting at 0, 2 and 2, and j ends at 5.
        count = j; // from here on: the run's cursor
        j += kept;
    };
    if (table.hasZeroKey) place(*table.ZeroValue(), counts[zeroIndex]);
    for (uint64_t i = 0; i < table.SlotCount(); ++i)
        if (table.KeyAt(i) != 0) place(*table.ValueAt(i), counts[i]);
    visit(
        [&](int64_t node, uint64_t other, int64_t otherSlot) {
            CompassNode& n =
                uint64_t(node) == zeroIndex ? *table.ZeroValue() : *table.ValueAt(uint64_t(node));
            const uint32_t at = counts[node];
            // Stops a run that was cut short from writing into the run behind it. The cursor isn't
            // advanced either, so later edges of that node end here too.
            if (at >= uint32_t(n.firstNeighbour) + n.neighbourCount || at >= kCompassNeighbourCapacity)
                return;
            c.neighbours[at] = other;
            // The neighbour's table slot is stored next to its id, so its node can be reached
            // without another hash lookup. These slots hold only while the node table stays
            // unchanged, which is why nodes are stored first.
            c.neighbourSlots[at] = uint32_t(otherSlot);
            counts[node] = at + 1;
        },
        false);
    c.neighbourCount = j;
    stats.neighbours = j;
}

/// The record of a node taken after variant resolution (the active rule reads it).
const CompassNode* ResolvedNode(uint64_t id) {
    return CompassGraph_Node(MapData_ResolveVariantId(id));
}

} // namespace

CompassGraphStats CompassGraph_Build() {
    CompassSystem& c = Sys();
    CompassGraphStats stats;
    auto& table = c.nodes.dictionary;
    auto& radii = c.radii.dictionary;
    // Empties what the build fills. The current edge, the closed gateways and the markers are left
    // alone, so they carry over a rebuild.
    table.Clear();
    radii.Clear();
    c.variants.dictionary.Clear();
    c.neighbourCount = 0;

    WadDataView coordsView{};
    const auto* coords = FindGraphRecord<dc::tMapCoordsInfo>(kMapCoordsAsset, kMapCoordsType, &coordsView);
    uint32_t coordCount = 0;
    const dc::tMapCoords* coordRecords =
        coords != nullptr ? coordsView.Elements(coords->Coordinates, &coordCount) : nullptr;
    const WorldMapData& map = WorldMapData::Instance();
    for (uint32_t i = 0; i < coordCount; ++i) {
        const dc::tMapCoords& r = coordRecords[i];
        CompassNode node{};
        Widen(r.Position, node.position);
        node.wadHash = WadHashOf(r.WadName, coordsView);
        const NodePlace place = PlaceOf(node.wadHash);
        node.realmId = place.realmId;
        node.alwaysActive = place.alwaysActive;
        node.kind = kCompassNodeMarker;
        node.advanceRadiusMultiplier = r.AdvanceRadiusMultiplier;
        node.overrideFuzzRadius = r.OverrideFuzzRadius;
        // Stored squared, so it can be compared with squared distances without taking a root.
        node.proximityRadiusSq = r.InWorldMarkerDistance * r.InWorldMarkerDistance;
        if (!StoreNode(r.uID, node)) {
            ++stats.droppedNodes;
            continue;
        }
        const Marker* marker = map.markers.count != 0 ? map.FindMarker(r.uID, 0, 0) : nullptr;
        if (marker == nullptr) continue;
        if (r.uID != 0 && !radii.Contains(r.uID) && radii.Count() >= radii.SlotCount()) {
            tb::DebugPrintf("Compass: more than %u marker radii, %016llx has none\n", kCompassRadiusSlots,
                            static_cast<unsigned long long>(r.uID));
            continue;
        }
        const float radius = marker->Record()->Radius;
        // A negative radius keeps its sign instead of being squared: 3 becomes 9, but -2 stays -2.
        // Squaring it would give 4, and MapFloatTable_IsPositive would then report a radius.
        radii.Insert(r.uID, radius >= 0.0f ? radius * radius : radius);
    }

    WadDataView helperView{};
    const auto* helpers =
        FindGraphRecord<dc::tCompassHelperInfo>(kCompassHelperAsset, kCompassHelperType, &helperView);
    uint32_t helperCount = 0;
    const dc::tCompassHelper* helperRecords =
        helpers != nullptr ? helperView.Elements(helpers->Helpers, &helperCount) : nullptr;
    // Helpers are stored after the map coordinates, so an id found in both records ends up with
    // the helper's node. A radius entered for that id in the first loop remains.
    for (uint32_t i = 0; i < helperCount; ++i) {
        const dc::tCompassHelper& r = helperRecords[i];
        CompassNode node{};
        Widen(r.Position, node.position);
        node.wadHash = WadHashOf(r.WadName, helperView);
        const NodePlace place = PlaceOf(node.wadHash);
        node.realmId = place.realmId;
        node.alwaysActive = place.alwaysActive;
        node.kind = HelperKind(r.Type);
        node.advanceRadiusMultiplier = r.AdvanceRadiusMultiplier;
        node.overrideFuzzRadius = r.OverrideFuzzRadius;
        if (!StoreNode(r.uID, node)) ++stats.droppedNodes;
    }
    if (stats.droppedNodes != 0)
        tb::DebugPrintf("Compass: the graph holds %u nodes, %u more dropped\n", kCompassNodeSlots,
                        stats.droppedNodes);

    BuildVariants(stats);

    WadDataView edgeView{};
    const auto* edgeInfo =
        FindGraphRecord<dc::tCompassGraphEdgeInfo>(kCompassEdgeAsset, kCompassEdgeType, &edgeView);
    uint32_t edgeCount = 0;
    const dc::tCompassGraphEdge* edges =
        edgeInfo != nullptr ? edgeView.Elements(edgeInfo->Edges, &edgeCount) : nullptr;
    // Runs once both node loops are done, since an edge end is only kept when its node is already
    // in the table. Without an edge record the count is 0 and all nodes get empty runs.
    BuildNeighbours(edges, edgeCount, stats);
    if (stats.droppedNeighbours != 0)
        tb::DebugPrintf("Compass: the neighbour array holds %u ids, %u more dropped\n",
                        kCompassNeighbourCapacity, stats.droppedNeighbours);
    if (stats.droppedEdges != 0)
        tb::DebugPrintf("Compass: %u edge ends name no node and were dropped\n", stats.droppedEdges);
    stats.nodes = static_cast<uint32_t>(table.Count() + table.hasZeroKey);
    // Set even when records were absent and the graph is empty, so the flag says that the build
    // ran, not that there are nodes.
    c.flags |= kCompassGraphBuilt;
    return stats;
}

void CompassGraph_UpdateActiveRegions() {
    CompassSystem& c = Sys();
    auto& set = c.activeWads.dictionary;
    set.Clear();
    c.activeWadTestOff = false;
    uint64_t fingerprint = 0;
    // The callback captures nothing and receives its state through the context pointer. The struct
    // lives on this stack frame, so the pointer must not be kept after the enumeration.
    struct Visit {
        CompassSystem* c;
        uint64_t* fingerprint;
    } visit{&c, &fingerprint};
    const CompassHost& host = Compass_Host();
    if (host.forEachActiveWad != nullptr)
        host.forEachActiveWad(
            [](void* context, const char* name) {
                auto* v = static_cast<Visit*>(context);
                auto& wads = v->c->activeWads.dictionary;
                // The whole name is hashed here, while a node's hash leaves out the first four
                // characters of its package name. The two match only when the host reports names
                // without that prefix.
                const uint64_t hash = name != nullptr && name[0] != '\0' ? StringHash64NoCase(name) : 0;
                if (hash != 0 && !wads.Contains(hash) && wads.Count() >= wads.SlotCount())
                    v->c->activeWadTestOff = true; // more packages than the set holds: no wad test this frame
                else
                    wads.InsertKey(hash);
                *v->fingerprint = detail::HashValueBytes<uint64_t>(*v->fingerprint, hash, 8);
            },
            &visit);
    // A different set of packages can make another edge the right one, so the old edge is given
    // up. The next CompassGraph_LocatePlayer then scans the graph instead of working from that
    // edge.
    if (fingerprint != c.activeWadFingerprint) {
        c.activeWadFingerprint = fingerprint;
        CompassGraph_ClearCurrentEdge();
    }
}

uint32_t CompassSystem::NodeSlot(uint64_t id) const {
    const auto& table = nodes.dictionary;
    // The key-0 node has no slot in the table and answers with its own constant, which is also its
    // index in the counters of the neighbour build.
    if (id == 0) return table.hasZeroKey ? kCompassZeroSlot : kCompassNoSlot;
    const int64_t found = table.FindIndex(id);
    return found < 0 ? kCompassNoSlot : uint32_t(found);
}

const CompassNode* CompassGraph_Node(uint64_t id) {
    return Sys().nodes.dictionary.Find(id);
}
bool CompassGraph_HasNode(uint64_t id) {
    return Sys().nodes.dictionary.Contains(id);
}
bool CompassGraph_IsGatewayKind(uint64_t id) {
    const CompassNode* node = CompassGraph_Node(id);
    return node != nullptr && (node->kind == kCompassNodeMarker || node->kind == kCompassNodeGateway);
}
// Tests nothing but the closed set, so an id that is no node counts as open.
// CompassGraph_IsNodeUsable adds the test that the node exists.
bool CompassGraph_IsNodeOpen(uint64_t id) {
    return !Sys().closed.dictionary.Contains(id);
}
bool CompassGraph_IsNodeUsable(uint64_t id) {
    const CompassNode* node = CompassGraph_Node(id);
    if (node == nullptr) return false;
    return (node->kind != kCompassNodeMarker && node->kind != kCompassNodeGateway) ||
           CompassGraph_IsNodeOpen(id);
}
// Looks at the realm variant of the id, whereas CompassGraph_IsNodeUsable looks at the id itself,
// so both tests are needed before a node is chosen. The realm comparison excludes 0, because nodes
// without a known realm also carry 0.
bool CompassGraph_IsNodeActive(uint64_t id) {
    const CompassSystem& c = Sys();
    const CompassNode* node = ResolvedNode(id);
    if (node == nullptr) return false;
    if (node->alwaysActive) return true;
    if (c.activeWadTestOff || c.activeWads.dictionary.Contains(node->wadHash)) return true;
    return c.currentRealmId != 0 && c.currentRealmId == node->realmId;
}

// Replaces an id by its counterpart in the current realm, in a single step that doesn't resolve
// the result again. With variant ids {11, 0}, realm index 0 gives 11, while index 1 finds 0 and
// gives the id back unchanged.
uint64_t MapData_ResolveVariantId(uint64_t id) {
    const CompassSystem& c = Sys();
    const CompassVariant* variant = c.variants.dictionary.Find(id);
    if (variant == nullptr || c.realmIndex < 0 || c.realmIndex >= int8_t(kCompassVariantIds)) return id;
    const uint64_t resolved = variant->ids[c.realmIndex];
    return resolved != 0 ? resolved : id;
}

bool MapFloatTable_IsPositive(uint64_t id) {
    const float* value = Sys().radii.dictionary.Find(id);
    return value != nullptr && *value > 0.0f;
}
// The value is a squared radius, or the unchanged negative number from the marker. The answer 0
// covers both a stored 0 and no entry.
float MapFloatTable_Get(uint64_t id) {
    const float* value = Sys().radii.dictionary.Find(id);
    return value != nullptr ? *value : 0.0f;
}

// Never null: an unknown id gives the origin, so distances to it are still computed and mean
// nothing. Otherwise the pointer leads into the node table and must not be kept across a rebuild.
const float* CompassGraph_RawPosition(uint64_t id) {
    const CompassNode* node = CompassGraph_Node(id);
    return node != nullptr ? node->position : kOrigin;
}
const float* CompassGraph_Position(uint64_t id) {
    return CompassGraph_RawPosition(MapData_ResolveVariantId(id));
}

float CompassGraph_NodeDistance(uint64_t a, uint64_t b) {
    return Distance(CompassGraph_Position(a), CompassGraph_Position(b));
}
float CompassGraph_PointNodeDistanceSq(const float point[4], uint64_t id) {
    return DistanceSq(point, CompassGraph_Position(id));
}
float CompassGraph_SegmentDistanceSq(const float point[4], const uint64_t edge[2]) {
    float closest[4];
    ClosestOnSegment(CompassGraph_RawPosition(edge[0]), CompassGraph_RawPosition(edge[1]), point, closest);
    return DistanceSq(point, closest);
}
bool CompassGraph_KeepNearerEdge(float* bestDistanceSq, uint64_t bestEdge[2], const float point[4],
                                 const uint64_t edge[2]) {
    const float d = CompassGraph_SegmentDistanceSq(point, edge);
    // Written as a negated comparison so that a distance that isn't a number is refused too. On a
    // tie the earlier edge stays.
    if (!(d < *bestDistanceSq)) return false;
    *bestDistanceSq = d;
    bestEdge[0] = edge[0];
    bestEdge[1] = edge[1];
    return true;
}
bool CompassGraph_EdgeHasActiveNode(const uint64_t edge[2]) {
    return CompassGraph_IsNodeActive(edge[0]) || CompassGraph_IsNodeActive(edge[1]);
}
bool CompassGraph_EdgeBothActive(const uint64_t edge[2]) {
    return CompassGraph_IsNodeActive(edge[0]) && CompassGraph_IsNodeActive(edge[1]);
}
// An index past the run gives 0. This can't be mistaken for a neighbour, because the build never
// stores id 0 as one.
uint64_t CompassGraph_NeighbourAt(uint64_t node, uint32_t i) {
    const CompassNode* n = CompassGraph_Node(node);
    if (n == nullptr || i >= n->neighbourCount) return 0;
    return Sys().neighbours[n->firstNeighbour + i];
}
// Fills the shared search buffer with positions in the node's run, not with ids, in the form
// CompassGraph_EdgeCost expects. The next call overwrites them.
uint32_t CompassGraph_ListUsableNeighbours(uint64_t node) {
    CompassSystem& c = Sys();
    const CompassNode* n = CompassGraph_Node(node);
    if (n == nullptr) return 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < n->neighbourCount; ++i)
        if (CompassGraph_IsNodeUsable(c.neighbours[n->firstNeighbour + i]))
            c.search.usable[count++] = uint16_t(i);
    return count;
}

void CompassGraph_SetCurrentEdge(uint64_t a, uint64_t b) {
    CompassSystem& c = Sys();
    const uint64_t lo = std::min(a, b);
    const uint64_t hi = std::max(a, b);
    // The ends are kept with the smaller id first, so (7, 3) and (3, 7) are both stored as {3, 7}
    // and the same edge doesn't trigger a second round of searches.
    if (c.edge[0] == lo && c.edge[1] == hi) return;
    c.edge[0] = lo;
    c.edge[1] = hi;
    c.edgeChanged = true;
    CompassGraph_RecomputeAllPaths();
}

// Paths already computed stay in the markers, since CompassGraph_ComputeMarkerPath returns early
// without an edge. The flag asks for the player to be located anew.
void CompassGraph_ClearCurrentEdge() {
    CompassSystem& c = Sys();
    c.edge[0] = c.edge[1] = 0;
    c.flags |= kCompassRelocate;
}

uint64_t CompassGraph_NearerEdgeNode(const uint64_t edge[2]) {
    const float* p = Sys().player;
    const bool firstNearer =
        DistanceSq(p, CompassGraph_Position(edge[0])) < DistanceSq(p, CompassGraph_Position(edge[1]));
    const uint64_t nearer = firstNearer ? edge[0] : edge[1];
    const uint64_t other = firstNearer ? edge[1] : edge[0];
    // The other end is returned without a test of its own, so the result can be unusable when both
    // ends are.
    return CompassGraph_IsNodeUsable(nearer) ? nearer : other;
}

void CompassGraph_LocatePlayer() {
    CompassSystem& c = Sys();
    const float* p = c.player;
    if (HasEdge(c.edge) && !CompassGraph_EdgeBothActive(c.edge)) CompassGraph_ClearCurrentEdge();

    uint64_t candidate[2] = {0, 0};
    bool found = false;
    if (HasEdge(c.edge)) {
        const bool firstNearer =
            DistanceSq(p, CompassGraph_Position(c.edge[0])) < DistanceSq(p, CompassGraph_Position(c.edge[1]));
        uint64_t h = firstNearer ? c.edge[0] : c.edge[1];
        if (!CompassGraph_IsNodeUsable(h)) {
            h = firstNearer ? c.edge[1] : c.edge[0];
            // With both ends unusable there is no node to turn about, so the current edge is kept
            // as it is.
            if (!CompassGraph_IsNodeUsable(h)) return;
        }
        const float* hp = CompassGraph_Position(h);
        float u[3] = {p[0] - hp[0], p[1] - hp[1], p[2] - hp[2]};
        Normalise3(u);
        // The score is the dot product of two unit vectors and lies between -1 and 1. Starting at
        // -2 lets the first permitted neighbour win even when it lies directly behind the player's
        // direction.
        float best = -2.0f;
        const CompassNode* node = CompassGraph_Node(h);
        for (uint32_t i = 0; node != nullptr && i < node->neighbourCount; ++i) {
            const uint64_t w = c.neighbours[node->firstNeighbour + i];
            if (!CompassGraph_IsNodeUsable(w) || !CompassGraph_IsNodeActive(w)) continue;
            const float* wp = CompassGraph_Position(w);
            float v[3] = {wp[0] - hp[0], wp[1] - hp[1], wp[2] - hp[2]};
            Normalise3(v);
            const float score = Dot3(v, u);
            if (score > best) {
                best = score;
                candidate[0] = std::min(h, w);
                candidate[1] = std::max(h, w);
                found = true;
            }
        }
    } else {
        // Without a current edge the whole graph is scanned for the segment nearest to the player.
        // This costs far more than looking at one node's neighbours, which is all the branch above
        // does.
        float best = 0.0f;
        const auto& table = c.nodes.dictionary;
        for (auto it = table.begin(); it != table.end(); ++it) {
            const uint64_t h = it.KeyOf();
            if (!CompassGraph_IsNodeActive(h) || !CompassGraph_IsNodeUsable(h)) continue;
            const CompassNode& node = *it.ValueOf();
            for (uint32_t i = 0; i < node.neighbourCount; ++i) {
                const uint64_t l = c.neighbours[node.firstNeighbour + i];
                // An edge stands in the runs of both its ends, so it is measured only from the
                // smaller id: 3-7 counts at node 3 and is passed over at node 7.
                if (l <= h || !CompassGraph_IsNodeActive(l)) continue;
                const uint64_t pair[2] = {h, l};
                if (!found) {
                    best = CompassGraph_SegmentDistanceSq(p, pair);
                    candidate[0] = h;
                    candidate[1] = l;
                    found = true;
                } else {
                    CompassGraph_KeepNearerEdge(&best, candidate, p, pair);
                }
            }
        }
    }
    if (found) CompassGraph_SetCurrentEdge(candidate[0], candidate[1]);
}

bool CompassGraph_MarkerInOtherRealm(uint64_t id) {
    const CompassSystem& c = Sys();
    // A marker with variants is never treated as foreign, as it can resolve to a node in the
    // current realm. Without a known realm or a central travel point there is nothing to compare
    // or to redirect to.
    if (c.variants.dictionary.Contains(id) || c.currentRealmId == 0 ||
        CompassGlobals_CentralRealmTravelPoint() == 0)
        return false;
    const CompassNode* node = CompassGraph_Node(id);
    return node != nullptr && node->realmId != c.currentRealmId;
}

// Gives the first nodes of a marker's previous path their own cost multipliers, which
// CompassGraph_EdgeCost applies in the next search. Clearing first means that a marker without a
// path is searched by plain distance.
void CompassPathBias_Build(const uint64_t* path, int32_t length, float x, float step) {
    auto& bias = Sys().search.bias.dictionary;
    bias.Clear();
    if (length <= 0) return;
    const int32_t n = std::min(length, kCompassBiasNodes);
    const float e = x - float(n) * step;
    for (int32_t i = 0; i < n; ++i) bias.Insert(path[i], std::min(std::max(e + float(i) * step, 0.0f), e));
}

float CompassGraph_EdgeCost(uint64_t node, uint32_t i) {
    const uint64_t neighbour = CompassGraph_NeighbourAt(node, i);
    const float* multiplier = Sys().search.bias.dictionary.Find(neighbour);
    const float distance = CompassGraph_NodeDistance(node, neighbour);
    // The multiplier belongs to the node being entered, not to the one being left: a 12-unit step
    // onto a node with multiplier 0.5 costs 6, and a node outside the old path costs its full
    // distance.
    return multiplier != nullptr ? distance * *multiplier : distance;
}

void CompassGraph_ComputeMarkerPath(uint64_t markerId) {
    CompassSystem& c = Sys();
    CompassMarker* marker = c.FindMarker(markerId);
    if (!HasEdge(c.edge) || marker == nullptr) return;
    const uint64_t goal = CompassGraph_MarkerInOtherRealm(markerId) ? CompassGlobals_CentralRealmTravelPoint()
                                                                    : MapData_ResolveVariantId(markerId);
    const uint64_t start = CompassGraph_NearerEdgeNode(c.edge);
    const uint64_t edgeNode = start == c.edge[0] ? c.edge[1] : c.edge[0];
    // Has to run before the search, which reads these multipliers, and before the marker's path is
    // overwritten below, as the old path is their source.
    CompassPathBias_Build(marker->path, marker->pathLength, c.biasX, c.biasStep);

    static uint64_t found[kCompassPathCapacity];
    int32_t result = c.search.Run(found, int32_t(kCompassPathCapacity), start, goal);
    // The search begins at the nearer end, so the edge's other end is put in front unless the path
    // already goes there. On edge {3, 7} with start 3, the result 3, 9, 12 becomes 7, 3, 9, 12,
    // while 3, 7, 12 stays as it is. The length test comes first because a one-node result has no
    // second entry.
    const bool edgeInFront = result > 1 && CompassGraph_IsNodeUsable(edgeNode) && edgeNode != found[1];
    // A full result leaves no room for the extra node, so it is handled like a failed search
    // instead of writing past the marker's path.
    if (edgeInFront && result == int32_t(kCompassPathCapacity)) result = -2;
    if (result <= 0) {
        // Length 0 marks the marker as having no path, and it also makes the next search start
        // without any bias.
        marker->pathLength = 0;
        return;
    }
    marker->flags &= uint8_t(~kCompassMarkerSkipFirst);
    int32_t at = 0;
    if (edgeInFront) marker->path[at++] = edgeNode;
    std::memcpy(marker->path + at, found, sizeof(uint64_t) * uint32_t(result));
    marker->pathLength = result + at;
    if (!edgeInFront) return;
    // The player's edge leads off the path: when its node also reaches the path's next node,
    // the guide may skip the start, unless that corner spans an open area.
    const CompassNode* node = CompassGraph_Node(edgeNode);
    bool adjacent = false;
    for (uint32_t i = 0; node != nullptr && i < node->neighbourCount && !adjacent; ++i)
        adjacent = c.neighbours[node->firstNeighbour + i] == found[1];
    if (!adjacent) return;
    if (c.flags & kCompassOpenAreaTest) {
        const float* s = CompassGraph_Position(start);
        const float* e = CompassGraph_Position(edgeNode);
        const float* n = CompassGraph_Position(found[1]);
        const float limit = c.openAreaLengthSq;
        // All three sides of the triangle must be shorter than the limit, compared as squares.
        // Sides of 3, 4 and 5 pass a squared limit of 36, but with 25 the longest side reaches it
        // and the flag stays clear.
        if (DistanceSq(s, e) >= limit || DistanceSq(e, n) >= limit || DistanceSq(n, s) >= limit) return;
    }
    marker->flags |= kCompassMarkerSkipFirst;
}

void CompassGraph_RecomputeAllPaths() {
    CompassSystem& c = Sys();
    // The ids are copied first so that the searches don't run while the marker table is being
    // iterated. The extra element makes room for a marker with key 0, which lies outside the
    // slots.
    uint64_t ids[kCompassMarkerSlots + 1];
    uint32_t count = 0;
    for (const auto& it : c.markers.dictionary) ids[count++] = it.KeyOf();
    for (uint32_t i = 0; i < count; ++i) CompassGraph_ComputeMarkerPath(ids[i]);
}

bool CompassGraph_SetGatewayOpen(uint64_t id, bool open) {
    CompassSystem& c = Sys();
    auto& closed = c.closed.dictionary;
    if (open) {
        // Opening changes only the closed set. Existing paths aren't searched again here, so they
        // use the gateway once something else triggers a new search.
        closed.Remove(id);
        return true;
    }
    if (!closed.Contains(id)) {
        // Key 0 is counted separately from the slots and has to be added for the limit to hold. On
        // refusal nothing has changed and the caller gets false.
        if (closed.Count() + closed.hasZeroKey >= kCompassClosedMax) {
            tb::DebugPrintf("Compass: %u gateways are closed already, %016llx stays open\n",
                            kCompassClosedMax, static_cast<unsigned long long>(id));
            return false;
        }
        closed.InsertKey(id);
    }
    // Closing matters to the player's position only when the gateway is an end of the current
    // edge, and even then the edge stays while its other end is usable.
    if (!HasEdge(c.edge) || (id != c.edge[0] && id != c.edge[1])) return true;
    const uint64_t other = id == c.edge[0] ? c.edge[1] : c.edge[0];
    if (CompassGraph_IsNodeUsable(other)) return true;
    const CompassNode* node = CompassGraph_Node(id);
    // Both ends are blocked now, so the edge moves to the first usable neighbour of the closed
    // node. This searches all marker paths again through CompassGraph_SetCurrentEdge.
    for (uint32_t i = 0; node != nullptr && i < node->neighbourCount; ++i) {
        const uint64_t d = c.neighbours[node->firstNeighbour + i];
        if (!CompassGraph_IsNodeUsable(d)) continue;
        if (d == 0) break;
        CompassGraph_SetCurrentEdge(id, d); // nothing when it is the current edge already
        return true;
    }
    // No neighbour can take over, so the edge is dropped and a new location is requested. The
    // gateway itself is closed, hence the answer true.
    CompassGraph_ClearCurrentEdge();
    return true;
}
