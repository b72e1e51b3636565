/*
 * Models sound travelling between zones joined by portals. Package records are checked, turned
 * into graphs and resolved once; a flood from the listener's zones then stamps reached zones with
 * the frame number, a cost, a gain and the path that led there. Each emitter finds the zones
 * around it, picks the cheapest path reaching one of them and derives two candidate positions,
 * which PortalMixPosition blends into the one heard. The flood must run before UpdatePortalPath in
 * a frame, and the containing-zone search must have filled the emitter's zones by then. Paths and
 * emitters hold raw zone pointers, so removing a graph or resetting the tables also clears the
 * emitters' cached paths.
 */
#include "sound/graph.h"

#include "core/system/debug_output.h"
#include "sound/contexts.h"
#include "sound/emitter.h"
#include "sound/emitter_math.h"
#include "sound/regions.h"
#include "sound/sound_seams.h"
#include "sound/sound_server.h"

#include <algorithm>
#include <cfloat>

namespace sound::wwise {

namespace {

// The position from the emitter's own transform, before any portal moves the sound; row 3 of the
// world matrix is the translation.
Float3 TruePosition(WwiseEmitter* emitter) {
    Mat44 world;
    emitter->transform.GetWorldMatrix(&world);
    return MatrixRow(world, 3);
}

// Graphs, their portals and zone records are read against the record's own counts; package
// data may place an array anywhere, so its elements must also be aligned for their type.
template <class T> bool ArrayHolds(const dc::Array<T>& array, int32_t needed) {
    const T* data = array.Data();
    // The sign is tested before the cast, since a negative count would otherwise turn into a huge
    // unsigned one. An array of which nothing is needed may have null data.
    return needed >= 0 && static_cast<uint32_t>(needed) <= array.Count() &&
           reinterpret_cast<uintptr_t>(data) % alignof(T) == 0 && (needed == 0 || data != nullptr);
}

// Names a zone by object and sub-index within its graph; the zone record is looked up again when
// the entry is popped.
struct StackEntry {
    uint64_t object;
    int32_t subIndex;
    WwiseGraph* graph;
};
// Also the size of the kept list in PropagateFromListener, so copying that list onto the emptied
// stack cannot overflow it.
constexpr uint32_t kMaxStack = 32;
StackEntry g_stack[kMaxStack];
uint32_t g_stackCount = 0;

GraphResolver g_resolver;

} // namespace

void SetGraphResolver(const GraphResolver& resolver) {
    g_resolver = resolver;
}

const GraphResolver& GraphResolverNow() {
    return g_resolver;
}

// ---- graphs -------------------------------------------------------------------------------

bool SoundGraphRecordValid(const dc::tSoundGraph* r) {
    // Counts must be non-negative before they are compared with the arrays' own counts.
    if (r == nullptr || r->ZoneCount < 0 || r->LinkCount < 0 || r->PortalCount < 0) return false;
    if (!ArrayHolds(r->Zones, r->ZoneCount) || !ArrayHolds(r->LinkIndexStartForZone, r->ZoneCount) ||
        !ArrayHolds(r->Links, r->LinkCount) || !ArrayHolds(r->Portals, r->PortalCount))
        return false;
    // Links and Portals are read in parallel with the same index, so the shorter of the two sets
    // the limit.
    const int32_t limit = std::min(r->LinkCount, r->PortalCount);
    int32_t begin = 0;
    for (int32_t i = 0; i < r->ZoneCount; ++i) {
        // Each value is used as the end of its zone's range, and the next zone begins there.
        // Values 2, 2, 5 give zone 0 links 0 and 1, zone 1 none, and zone 2 links 2 to 4. A
        // falling value or one past the limit rejects the record.
        const int32_t end = r->LinkIndexStartForZone.Data()[i];
        if (end < begin || end > limit) return false;
        begin = end;
    }
    return true;
}

WwiseGraph::WwiseGraph(const dc::tSoundGraph* record, void* ownerPackage)
    : data(record), package(ownerPackage) {
    // Linked before validation, so the destructor's unlink has its match for an invalid graph too.
    LiveClients<WwiseGraph>::Link(this);
    valid = SoundGraphRecordValid(record);
    if (!valid) {
        tb::DebugPrintf("sound: a sound graph record does not hold up; the graph stays unresolved\n");
        return;
    }
    zones.resize(static_cast<size_t>(record->ZoneCount));
    // Sized once here because the zones keep pointers into it; growing it later would leave those
    // pointers dangling.
    portalStore_.assign(static_cast<size_t>(record->LinkCount), nullptr);
    int32_t begin = 0;
    for (int32_t i = 0; i < record->ZoneCount; ++i) {
        ZoneRecord& zone = zones[static_cast<size_t>(i)];
        const int32_t end = record->LinkIndexStartForZone.Data()[i];
        zone.linkCount = end - begin;
        // A zone without links sets no pointers here; a link count of 0 keeps every loop over its
        // portals from running.
        if (zone.linkCount > 0) {
            zone.links = record->Links.Data() + begin;
            zone.portalRefs = record->Portals.Data() + begin;
            zone.portals = portalStore_.data() + begin;
        }
        begin = end;
    }
}

// Takes the graph off the live list, so Relist cannot hand it a new handle, and out of the handle
// table.
WwiseGraph::~WwiseGraph() {
    LiveClients<WwiseGraph>::Unlink(this);
    GraphTable().Remove(this);
}

void WwiseGraph::ResolveGraph(const GraphResolver& resolver) {
    if (resolved || !valid) return;
    // Set before the hooks are called, so the work happens at most once, even if a hook comes back
    // here or no zone hook is installed.
    resolved = true;
    const ResolveScope scope{package, owner};
    for (int32_t i = 0; i < ZoneCount(); ++i) {
        ZoneRecord& zone = zones[static_cast<size_t>(i)];
        if (resolver.zone != nullptr) {
            zone.resolved =
                resolver.zone(scope, data->Zones.Data()[i], &zone.object, &zone.subIndex, &zone.region);
        } else {
            SoundSeam(eSoundSeam::kRegions_Resolve);
        }
        // Portals are looked up even for a zone that failed to resolve. A null result is allowed,
        // and the flood steps over it.
        for (int32_t k = 0; k < zone.linkCount; ++k)
            zone.portals[k] =
                resolver.portal != nullptr ? resolver.portal(scope, zone.portalRefs[k]) : nullptr;
    }
}

// A zone the resolver did not accept cannot match, so its object value is never taken for a real
// one. The first match wins; -1 means none.
int32_t WwiseGraph::FindZone(uint64_t object, int32_t subIndex) const {
    for (int32_t i = 0; i < ZoneCount(); ++i) {
        const ZoneRecord& zone = zones[static_cast<size_t>(i)];
        if (zone.resolved && zone.object == object && zone.subIndex == subIndex) return i;
    }
    return -1;
}

// Gives zones not stamped in this frame the unreached cost and no path, so results of an earlier
// frame do not linger. Stamped zones are left alone, which lets it run after each listener zone's
// flood.
void WwiseGraph::MarkUnvisitedZones() {
    const uint64_t frame = SoundFrameCounter();
    for (ZoneRecord& zone : zones) {
        if (zone.lastVisit == frame) continue;
        zone.unreached = 1;
        zone.cost = kUnreachedCost;
        zone.previous = -1;
    }
}

// ---- portals ------------------------------------------------------------------------------

WwisePortal::WwisePortal(const dc::tSoundPortal* record) : data(record), handle(PortalTable().Add(this)) {
    LiveClients<WwisePortal>::Link(this);
}

WwisePortal::~WwisePortal() {
    LiveClients<WwisePortal>::Unlink(this);
    PortalTable().Remove(this);
}

void WwisePortal::ResolvePortal(const ResolveScope& scope, const GraphResolver& resolver,
                                const Mat44& world) {
    // Cleared first, so resolving again leaves nothing of the previous sides when a lookup now
    // fails.
    sideA = sideB = PortalSide{};
    sideObjects[0] = sideObjects[1] = 0;
    if (data != nullptr && resolver.zone != nullptr) {
        PortalSide* sides[2] = {&sideA, &sideB};
        for (int s = 0; s < 2; ++s) {
            // Connections 1 and 2 describe sides A and B; 3 and 4 name the object tied to each
            // side.
            const dc::tSoundZoneReference& ref = data->Connections[1 + s];
            WwiseRegionClient* region = nullptr;
            // A failed lookup may have filled in part of the side, so the side is put back to its
            // empty state.
            if (!resolver.zone(scope, ref, &sides[s]->object, &sides[s]->index, &region))
                *sides[s] = PortalSide{};
            // Set after the possible reset above, so the flag follows the record even when the
            // lookup failed.
            sides[s]->isGameObject = ref.IsGameObject != 0;
            const dc::tSoundZoneReference& tied = data->Connections[3 + s];
            int32_t unused = 0;
            // An empty reference is not looked up, and that side's object stays 0.
            if (tied.GameObjectGUID != nullptr && tied.GameObjectGUID[0] != '\0')
                resolver.zone(scope, tied, &sideObjects[s], &unused, &region);
        }
    }
    nonRepositioning = data != nullptr && data->NonRepositioning != 0;
    SetTransform(world);
}

void WwisePortal::SetTransform(const Mat44& world) {
    // Row 0 of the matrix serves as the plane's normal and row 3 as its position.
    normal = MatrixRow(world, 0);
    position = MatrixRow(world, 3);
}

int32_t WwisePortal::SideOf(uint64_t object, int32_t index) const {
    // Object 0 marks an unresolved side; without this test an unresolved zone would match it.
    if (object == 0) return -1;
    if (object == sideA.object && index == sideA.Effective()) return 0;
    if (object == sideB.object && index == sideB.Effective()) return 1;
    return -1;
}

// The outputs are written just on success. The side returned is the one being entered: starting
// from side A gives 1, from side B gives 0.
bool WwisePortal::OtherSide(uint64_t object, int32_t index, uint64_t* otherObject, int32_t* otherIndex,
                            int32_t* side) const {
    const int32_t s = SideOf(object, index);
    if (s < 0) return false;
    const PortalSide& other = s == 0 ? sideB : sideA;
    *otherObject = other.object;
    *otherIndex = other.Effective();
    *side = s == 0 ? 1 : 0;
    return true;
}

float WwisePortal::PlaneDistance(Float3 point, int32_t side) const {
    // Signed distance along the normal, flipped for side 1. With the portal at x = 10 and normal
    // (1, 0, 0), a point at x = 13 gives 3 for side 0 and -3 for side 1. Any side other than 1,
    // including 255, is treated like side 0.
    const float d = Dot(Sub(point, position), normal);
    return side == 1 ? -d : d;
}

Float3 WwisePortal::VirtualPosition(Float3 listener, Float3 emitterPosition) const {
    // Keeps the direct listener-to-emitter distance but turns the direction towards the portal.
    // With the listener at the origin, the portal at (0, 0, 4) and the emitter at (6, 0, 8), the
    // distance is 10 and the result (0, 0, 10).
    return Add(listener, Scale(Normalized(Sub(position, listener)), Distance(listener, emitterPosition)));
}

void WwisePortal::FollowCurve(Float3 listener) {
    const EmitterNeighbours& n = EmitterNeighboursNow();
    // A portal without a curve is an ordinary case, so it returns before the seam is counted.
    if (data == nullptr || data->PositionalCurve == nullptr || data->PositionalCurve[0] == '\0') return;
    if (n.curveNearest == nullptr || n.resolveCurve == nullptr) {
        SoundSeam(eSoundSeam::kPortal_PositionalCurve);
        return;
    }
    void* curve = n.resolveCurve(nullptr, data->PositionalCurve);
    Float3 point{};
    // The hint is kept in the portal and passed again on the next call. When no point is found,
    // position stays as it was; the normal is not touched in either case.
    if (curve == nullptr || !n.curveNearest(curve, listener, &curveHint, &point)) return;
    position = point;
    transformChanged = true;
}

// ---- propagation state --------------------------------------------------------------------

void PropagationState::Reset() {
    // Dropping the paths makes every index held in a zone's previous field meaningless, so a reset
    // has to be followed by a new flood or by a frame stamp that no longer matches.
    keyCount = 0;
    for (CandidateKey& key : keys) {
        key.count = 0;
        for (Candidate& c : key.entries) c = {nullptr, FLT_MAX, 0.0f};
    }
    listenerZoneCount = 0;
    pathCount = 0;
    // A lower number is a better priority, so 255 lets any hit with a smaller value take over.
    bestPriority = 255;
}

// Stores a copy, so the caller may go on changing its path. The index holds until the next reset;
// -1 means the store is full.
int32_t PropagationState::AppendPath(const PathRecord& path) {
    if (pathCount >= kMaxPaths) return -1;
    paths[pathCount] = path;
    return static_cast<int32_t>(pathCount++);
}

void PropagationState::AddCandidate(uint64_t object, int32_t subIndex, const WwisePortal* client,
                                    float distance, float value) {
    CandidateKey* key = nullptr;
    for (uint32_t i = 0; i < keyCount; ++i)
        if (keys[i].object == object && keys[i].subIndex == subIndex) key = &keys[i];
    if (key == nullptr) {
        // Once all keys are taken, a candidate for a new zone is dropped, while zones already
        // listed still accept theirs.
        if (keyCount >= kMaxKeys) return;
        key = &keys[keyCount++];
        key->object = object;
        key->subIndex = subIndex;
        key->count = 0;
    }
    if (key->count < kEntriesPerKey) {
        key->entries[key->count++] = {client, distance, value};
        return;
    }
    uint32_t largest = 0;
    for (uint32_t i = 1; i < kEntriesPerKey; ++i)
        if (key->entries[i].distance > key->entries[largest].distance) largest = i;
    key->entries[largest] = {client, distance, value};
}

const PropagationState::CandidateKey* PropagationState::FindCandidates(uint64_t object,
                                                                       int32_t subIndex) const {
    for (uint32_t i = 0; i < keyCount; ++i)
        if (keys[i].object == object && keys[i].subIndex == subIndex) return &keys[i];
    return nullptr;
}

void PropagationState::AddListenerZone(int32_t graph, int32_t zone) {
    // Overlapping volumes can report one zone several times, so duplicates are dropped here; zones
    // beyond the capacity are ignored.
    for (uint32_t i = 0; i < listenerZoneCount; ++i)
        if (listenerZones[i].graph == graph && listenerZones[i].zone == zone) return;
    if (listenerZoneCount < kMaxListenerZones) listenerZones[listenerZoneCount++] = {graph, zone};
}

bool PropagationState::IsListenerGraph(int32_t graph) const {
    for (uint32_t i = 0; i < listenerZoneCount; ++i)
        if (listenerZones[i].graph == graph) return true;
    return false;
}

// Compares the two end zones alone, so paths that differ in the middle count as equal and the
// first stored one is returned.
int32_t PropagationState::FindPath(const ZoneRecord* first, const ZoneRecord* last) const {
    for (uint32_t i = 0; i < pathCount; ++i) {
        const PathRecord& p = paths[i];
        if (p.count > 0 && p.zones[0] == first && p.zones[p.count - 1] == last)
            return static_cast<int32_t>(i);
    }
    return -1;
}

PropagationState& Propagation() {
    static PropagationState state;
    return state;
}

// Step 1 is the portal from the first zone into the second, step 2 the one into the third. The
// link number belongs to the zone being left, so it is checked against that zone's count.
WwisePortal* PathPortal(const PathRecord& path, int32_t step) {
    if (step < 1 || step >= path.count || step > 2) return nullptr;
    const ZoneRecord* from = path.zones[step - 1];
    const int32_t link = path.links[step];
    if (from == nullptr || link < 0 || link >= from->linkCount) return nullptr;
    return from->portals[link];
}

ZoneRecord* PathZoneFromEnd(const PathRecord& path, int32_t k) {
    // Returns inner zones alone. On a three-zone path k = 1 gives the middle zone, while k = 0 and
    // k = 2 land on the ends and give null.
    const int32_t i = path.count - 1 - k;
    return i > 0 && i < path.count - 1 ? path.zones[i] : nullptr;
}

// With k = 0 this is the portal into the last zone, so a three-zone path asks for step 2.
WwisePortal* PathPortalFromEnd(const PathRecord& path, int32_t k) {
    return PathPortal(path, path.count - 1 - k);
}

// Paths start in a zone of the listener, so this is the listener's side of the first portal; -1
// without a portal.
int32_t PathFirstSide(const PathRecord& path) {
    const WwisePortal* portal = PathPortal(path, 1);
    const ZoneRecord* first = path.zones[0];
    return portal != nullptr && first != nullptr ? portal->SideOf(first->object, first->subIndex) : -1;
}

int32_t PathIndexOf(const PathRecord& path, const ZoneRecord* zone) {
    for (int32_t i = 0; i < path.count && i < 3; ++i)
        if (path.zones[i] == zone) return i;
    return -1;
}

// Also compares the link used to enter the zone, which tells apart two portals leading into the
// same one.
int32_t PathIndexOf(const PathRecord& path, const ZoneRecord* zone, int32_t link) {
    for (int32_t i = 0; i < path.count && i < 3; ++i)
        if (path.zones[i] == zone && path.links[i] == link) return i;
    return -1;
}

// ---- the server's operations --------------------------------------------------------------

WwiseGraph* FindActiveGraphOfPackage(Server* server, const void* package) {
    for (int16_t handle : server->activeGraphs) {
        WwiseGraph* graph = GraphTable().Get(handle);
        if (graph != nullptr && graph->package == package) return graph;
    }
    return nullptr;
}

void RegisterActiveGraph(Server* server, WwiseGraph* graph) {
    for (int16_t& slot : server->activeGraphs) {
        if (slot != -1) continue;
        // Added to the table just when a free slot was found, so with all slots in use the graph
        // gets no handle here.
        graph->handle = GraphTable().Add(graph);
        if (graph->handle == kNoHandle) return;
        slot = static_cast<int16_t>(graph->handle);
        ++server->activeGraphCount;
        return;
    }
}

void RemoveActiveGraph(Server* server, WwiseGraph* graph) {
    for (int16_t& slot : server->activeGraphs) {
        if (slot == -1 || GraphTable().Get(slot) != graph) continue;
        // Copied because the slot is overwritten below, while the emitters still need the old
        // number to find the zones to drop.
        const int32_t handle = slot;
        GraphTable().Remove(graph);
        slot = -1;
        --server->activeGraphCount;
        ForEachServerEmitter(server,
                             [handle](WwiseEmitter* emitter) { RemoveZonesOfGraph(emitter, handle); });
        return;
    }
}

void ResetLevelSoundTables(Server* server) {
    StopAllDetachedEvents();
    WwiseGraph* active[4] = {};
    if (server != nullptr)
        for (int i = 0; i < 4; ++i) active[i] = GraphTable().Get(server->activeGraphs[i]);
    PortalTable().Clear();
    GraphTable().Clear();
    RegionTable().Clear();
    // Old handles stay dead; the clients that live on take new ones, else the level's regions,
    // graphs and portals would be lost to it after a restart.
    LiveClients<WwisePortal>::Relist(PortalTable());
    LiveClients<WwiseGraph>::Relist(GraphTable());
    LiveClients<WwiseRegionClient>::Relist(RegionTable());
    if (server == nullptr) return;
    for (int i = 0; i < 4; ++i)
        if (active[i] != nullptr) server->activeGraphs[i] = static_cast<int16_t>(active[i]->handle);
    // Emitters hold old graph and portal handles, so their paths, zone lists and remembered
    // portals are dropped and the next search starts afresh.
    ForEachServerEmitter(server, [](WwiseEmitter* emitter) {
        DropPortalPath(emitter);
        ResetZoneSearch(emitter);
        emitter->zoneState.previousPortal = emitter->zoneState.progressPortal = -1;
    });
    server->stormFlag = 0;
}

bool AnyGraphsOrPortals() {
    return !GraphTable().Empty() || !PortalTable().Empty();
}

void PropagateFromListener(Server* server) {
    const SpatialNeighbours& n = SpatialNeighboursNow();
    if (n.playerExists == nullptr) {
        SoundSeam(eSoundSeam::kCreatures_PlayerController);
        return;
    }
    // Returning here keeps the previous propagation state; once the frame counter has moved on,
    // its zones no longer match and UpdatePortalPath passes over them.
    if (!n.playerExists()) return;
    PropagationState& state = Propagation();
    g_stackCount = 0;
    const Float3 listener = MatrixRow(Listener().world, 3);
    // Static, so the large array stays off the stack; the function must therefore not be entered
    // twice at once.
    static VolumeHit hits[kMaxVolumeHits];
    uint32_t hitCount = 0;
    if (n.gatherOverlaps != nullptr) {
        hitCount = std::min(n.gatherOverlaps(listener, hits, kMaxVolumeHits), kMaxVolumeHits);
    } else {
        SoundSeam(eSoundSeam::kPhysics_Overlaps);
    }
    state.Reset();

    // Hits are kept by priority first and only then marked, so a zone reached by a worse
    // priority keeps nothing of this frame.
    StackEntry kept[kMaxStack];
    uint32_t keptCount = 0;
    for (uint32_t i = 0; i < hitCount; ++i) {
        bool registered = false;
        WwiseRegionClient* region =
            n.resolveRegion != nullptr ? n.resolveRegion(hits[i].package, hits[i].key, &registered) : nullptr;
        if (n.resolveRegion == nullptr) SoundSeam(eSoundSeam::kRegions_Resolve);
        if (region == nullptr || region->data == nullptr) continue;
        const uint8_t p = region->data->Priority;
        // Priorities 5, 2, 5, 2 keep the first hit, drop it for the second, skip the third and add
        // the fourth.
        if (p < state.bestPriority) {
            state.Reset();
            state.bestPriority = p;
            keptCount = 0;
        } else if (p > state.bestPriority) {
            continue;
        }
        WwiseGraph* graph = FindActiveGraphOfPackage(server, hits[i].package);
        // Tested after the priority, so a better region without a zone in an active graph still
        // displaces worse ones and may leave nothing kept.
        if (graph == nullptr || graph->FindZone(hits[i].object, hits[i].subIndex) < 0) continue;
        if (keptCount < kMaxStack) kept[keptCount++] = {hits[i].object, hits[i].subIndex, graph};
    }
    const uint64_t frame = SoundFrameCounter();
    for (uint32_t i = 0; i < keptCount; ++i) {
        const int32_t z = kept[i].graph->FindZone(kept[i].object, kept[i].subIndex);
        ZoneRecord& zone = kept[i].graph->zones[static_cast<size_t>(z)];
        // All listener zones are stamped before the first flood; otherwise MarkUnvisitedZones
        // would mark the ones still waiting as unreached.
        zone.lastVisit = frame;
        zone.unreached = 0;
        state.AddListenerZone(kept[i].graph->handle, z);
        g_stack[g_stackCount++] = kept[i];
    }

    const float reach = Globals().distanceToCullPortals;
    // Costs are sums of squared hop lengths, compared with the squared reach. With a reach of 50,
    // hops of 30 and 30 cost 1800 and pass under 2500, although together they are 60 long.
    const float budget = reach * reach;
    while (g_stackCount > 0) {
        const StackEntry entry = g_stack[--g_stackCount];
        const int32_t z = entry.graph->FindZone(entry.object, entry.subIndex);
        if (z < 0) continue;
        ZoneRecord& zone = entry.graph->zones[static_cast<size_t>(z)];
        zone.lastVisit = frame;
        zone.unreached = 0;
        // Cost 0 together with previous -1 is how UpdatePortalPath recognises a listener zone, so
        // both must be set. Gain starts at a full 100.
        zone.cost = 0.0f;
        zone.previous = -1;
        zone.gain = 100.0f;
        zone.throughPortal = 0;
        PathRecord path;
        path.zones[0] = &zone;
        path.count = 1;
        PropagateThroughPortals(server, &path, entry.graph, &zone, entry.object, entry.subIndex, listener,
                                budget, 0);
        entry.graph->MarkUnvisitedZones();
    }
}

// Walks the portals depth first, with path shared by all levels: each step adds a zone and takes
// it off again on the way back.
void PropagateThroughPortals(Server* server, PathRecord* path, WwiseGraph* graph, ZoneRecord* zone,
                             uint64_t object, int32_t subIndex, Float3 start, float budget, int32_t depth) {
    PropagationState& state = Propagation();
    const uint64_t frame = SoundFrameCounter();
    for (int32_t i = 0; i < zone->linkCount; ++i) {
        const WwisePortal* portal = zone->portals[i];
        if (portal == nullptr) continue;
        uint64_t target = 0;
        int32_t targetIndex = -1, side = 0;
        if (!portal->OtherSide(object, subIndex, &target, &targetIndex, &side)) continue;
        if (target == 0 || targetIndex == -1 || !portal->enabled) continue;
        const Float3 x = portal->position;
        // The hop is measured from the listener for the first portal and from the portal just
        // passed after that.
        const float cost = SquaredDistance(x, start) + zone->cost;
        if (cost >= budget) continue;
        const int32_t t = graph->FindZone(target, targetIndex);
        if (t < 0) continue;
        ZoneRecord& next = graph->zones[static_cast<size_t>(t)];
        // A zone reached in this frame is entered again only by a cheaper route. Since hops never
        // lower the cost, this also stops the walk from going round in circles.
        if (next.lastVisit == frame && next.cost <= cost) continue;
        // Recorded before the length check, so a zone past the third still gets a candidate,
        // though no cost or path.
        state.AddCandidate(target, targetIndex, portal, SquaredDistance(portal->position, start),
                           static_cast<float>(side));
        if (path->count >= 3) continue;

        path->zones[path->count] = &next;
        path->links[path->count] = i;
        path->costs[path->count] = cost;
        ++path->count;
        next.lastVisit = frame;
        next.cost = cost;
        next.unreached = 0;
        // Moving on within one region keeps the gain. Leaving a listener zone does not qualify,
        // because its throughPortal is 0.
        if (next.region == zone->region && zone->throughPortal != 0) {
            next.gain = zone->gain;
        } else if (zone->region != nullptr && zone->region->data != nullptr) {
            // The region being left takes its percentage: gain 100 with an occlusion of 30 gives
            // 70, and a further region with 50 gives 35.
            next.gain = zone->gain * (100.0f - zone->region->data->RegionsOutsideOcclusion) * 0.01f;
        } else {
            next.gain = zone->gain * 1.0f;
        }
        next.throughPortal = 1;
        // The copy is made with the new zone at its end. A cheaper route found later stores
        // another path and moves this index, leaving the older one in the list.
        next.previous = state.AppendPath(*path);
        PropagateThroughPortals(server, path, graph, &next, target, targetIndex, x, budget, depth + 1);
        // Removes this zone so that the next portal extends the same starting path.
        --path->count;
    }
}

// ---- the emitter's zones and path ---------------------------------------------------------

ZoneRecord* ContainingZoneRecord(const WwiseEmitter* emitter, int32_t i) {
    const EmitterZoneState& z = emitter->zoneState;
    if (i < 0 || i >= z.zoneCount) return nullptr;
    // Looked up by handle on each call instead of keeping a pointer, and the zone index is checked
    // too, since it may be -1.
    WwiseGraph* graph = GraphTable().Get(z.zones[i].graph);
    if (graph == nullptr || z.zones[i].zone < 0 || z.zones[i].zone >= graph->ZoneCount()) return nullptr;
    return &graph->zones[static_cast<size_t>(z.zones[i].zone)];
}

void ResetZoneSearch(WwiseEmitter* emitter) {
    EmitterZoneState& z = emitter->zoneState;
    // -1 asks ContainingZoneSearch for a new search, while loops over the zones meanwhile see an
    // empty list. A path length of 255 means no cached path.
    z.zoneCount = -1;
    z.bestZone = nullptr;
    z.pathLength = 255;
}

void RemoveZonesOfGraph(WwiseEmitter* emitter, int32_t graphHandle) {
    EmitterZoneState& z = emitter->zoneState;
    for (int32_t i = 0; i < z.zoneCount;) {
        if (z.zones[i].graph == graphHandle) {
            // The last entry fills the gap, and i stays put because the moved entry has not been
            // checked yet.
            z.zones[i] = z.zones[--z.zoneCount];
        } else {
            ++i;
        }
    }
    // Cleared even when no entry matched, as the pointer may lead into the graph being removed.
    z.bestZone = nullptr;
    z.pathLength = 255;
}

void SetCurrentPortal(WwiseEmitter* emitter, int32_t portal, uint8_t side) {
    emitter->zoneState.portal = portal;
    emitter->zoneState.side = side;
    // Without a portal the emitter must be heard from its true position, so the virtual flag goes
    // with it.
    if (portal < 0) emitter->virtualPosition = false;
}

// Forgets the path but keeps the list of containing zones, so no new volume query is needed.
void DropPortalPath(WwiseEmitter* emitter) {
    EmitterZoneState& z = emitter->zoneState;
    z.bestZone = nullptr;
    z.pathLength = 255;
    SetCurrentPortal(emitter, -1, 255);
}

void ContainingZoneSearch(WwiseEmitter* emitter) {
    EmitterZoneState& z = emitter->zoneState;
    // A finished search stands, even an empty one, until ResetZoneSearch sets the count back to
    // -1.
    if (z.zoneCount != -1) return;
    const SpatialNeighbours& n = SpatialNeighboursNow();
    z.zoneCount = 0;
    z.outsideCount = 0;
    Server* server = GetServer();
    static VolumeHit hits[kMaxVolumeHits];
    uint32_t count = 0;
    if (n.pointQuery != nullptr) {
        count = std::min(n.pointQuery(TruePosition(emitter), hits, kMaxVolumeHits), kMaxVolumeHits);
    } else {
        SoundSeam(eSoundSeam::kPhysics_PointQuery);
    }
    uint32_t best = 255;
    for (uint32_t i = 0; i < count && server != nullptr && n.resolveRegion != nullptr; ++i) {
        bool registered = false;
        WwiseRegionClient* region = n.resolveRegion(hits[i].package, hits[i].key, &registered);
        if (region == nullptr || region->data == nullptr) continue;
        WwiseGraph* graph = FindActiveGraphOfPackage(server, hits[i].package);
        if (graph == nullptr) continue;
        const uint32_t pr = region->data->Priority;
        const int32_t zi = graph->FindZone(hits[i].object, hits[i].subIndex);
        const float weight = BlendWeight(hits[i].blendMax, hits[i].blendSum, hits[i].blendProduct);
        const ContainingZone zone{graph->handle, zi, region->handle, weight};
        if (pr < best) {
            // A better priority turns the zones found so far into outside regions. They move
            // together just when they fit beside those already listed: two zones and one outside
            // region make three and fit, three and two do not and are dropped.
            if (z.zoneCount + z.outsideCount <= 4)
                for (int32_t k = 0; k < z.zoneCount; ++k)
                    z.outside[z.outsideCount++] = {z.zones[k].region, z.zones[k].weight};
            z.bestZone = nullptr;
            z.zoneCount = 0;
            best = pr;
            // The priority counts even when the hit has no zone in the graph, so worse regions are
            // kept out although nothing is added.
            if (zi != -1) z.zones[z.zoneCount++] = zone;
        } else if (pr > best) {
            if (z.outsideCount < 4) z.outside[z.outsideCount++] = {region->handle, weight};
        } else if (z.zoneCount < 4 && zi != -1) {
            z.zones[z.zoneCount++] = zone;
        }
    }
}

namespace {

bool SamePath(const EmitterZoneState& z, const PathRecord& path) {
    // A cached length of 255 cannot equal a real path's count of at most 3, so no cached path
    // means no match. Zones are compared, not the portals between them.
    if (z.pathLength != path.count) return false;
    for (int32_t i = 0; i < path.count; ++i)
        if (z.path[i] != path.zones[i]) return false;
    return true;
}

Float3 PortalVirtual(const WwisePortal* portal, Float3 listener, Float3 truePosition) {
    // A missing portal, or one marked as not repositioning, leaves the sound where it is.
    if (portal == nullptr || portal->nonRepositioning) return truePosition;
    return portal->VirtualPosition(listener, truePosition);
}

} // namespace

void UpdatePortalPath(WwiseEmitter* emitter) {
    EmitterZoneState& z = emitter->zoneState;
    PropagationState& state = Propagation();
    const Float3 listener = ListenerPosition();
    const Float3 truePosition = TruePosition(emitter);
    const uint64_t frame = SoundFrameCounter();
    const ZoneRecord* best = nullptr;
    float bestCost = 0.0f;
    if (z.overrideCount == 0 && state.listenerZoneCount > 0) {
        for (int32_t i = 0; i < z.zoneCount; ++i) {
            if (!state.IsListenerGraph(z.zones[i].graph)) continue;
            const ZoneRecord* zone = ContainingZoneRecord(emitter, i);
            // Zones stamped in an earlier frame carry old costs and path indices, so they are
            // passed over.
            if (zone == nullptr || zone->lastVisit != frame) continue;
            if (zone->previous == -1) {
                if (zone->cost != 0.0f) continue; // unreached, not a listener zone
                // In the listener's zone: the true position, measured against the last portal.
                const WwisePortal* previous = PortalTable().Get(z.previousPortal);
                z.progressPortal = z.previousPortal;
                z.virtual1 = PortalVirtual(previous, listener, truePosition);
                // Reads z.side before SetCurrentPortal replaces it below, so the distance uses the
                // side stored with the last path.
                z.listenerPortalDistance =
                    previous != nullptr ? previous->PlaneDistance(listener, z.side) : 0.0f;
                z.virtual2 = truePosition;
                const int32_t side =
                    previous != nullptr ? previous->SideOf(zone->object, zone->subIndex) : -1;
                SetCurrentPortal(emitter, -1, side < 0 ? 255 : static_cast<uint8_t>(side));
                z.pathLength = 255;
                return;
            }
            if (zone->previous < 0 || static_cast<uint32_t>(zone->previous) >= state.pathCount) continue;
            const float cost = zone->cost + (SamePath(z, state.paths[zone->previous]) ? 15.0f : 0.0f);
            // The strict comparison keeps the earlier zone when two cost the same.
            if (best == nullptr || cost < bestCost) {
                best = zone;
                bestCost = cost;
            }
        }
    }
    if (best == nullptr) {
        SetCurrentPortal(emitter, -1, 0);
        z.pathLength = 255;
        return;
    }
    z.bestZone = best;
    const PathRecord& path = state.paths[best->previous];
    WwisePortal* p1 = PathPortal(path, 1);
    WwisePortal* p2 = PathPortal(path, 2);
    const ZoneRecord* first = path.zones[0];
    const int32_t side1 = p1 != nullptr ? p1->SideOf(first->object, first->subIndex) : -1;
    z.virtual1 = PortalVirtual(p1, listener, truePosition);
    // A two-zone path has no second portal, so its second position is the true one and the blend
    // runs between first portal and emitter.
    z.virtual2 = p2 != nullptr ? PortalVirtual(p2, listener, truePosition) : truePosition;
    if (SamePath(z, path)) {
        const WwisePortal* progress = PortalTable().Get(z.progressPortal);
        // On an unchanged path just the current distance is refreshed; referenceDistance stays, so
        // the crossfade can progress from where it began.
        if (progress != nullptr) z.listenerPortalDistance = progress->PlaneDistance(listener, z.side);
    } else {
        const bool cached = z.pathLength != 255;
        z.portal1 = p1 != nullptr ? p1->handle : -1;
        z.portal2 = p2 != nullptr ? p2->handle : -1;
        SetCurrentPortal(emitter, z.portal1, side1 < 0 ? 255 : static_cast<uint8_t>(side1));
        // When the path gets shorter the listener has come through the old portal, so progress is
        // measured against that one; a longer, equally long or first path uses its own first
        // portal.
        z.progressPortal = cached && path.count < z.pathLength ? z.previousPortal : z.portal1;
        // Positive when the path got shorter: from three zones to two gives 1, from two to three
        // gives -1.
        z.zoneCountDifference = cached ? z.pathLength - path.count : 0;
        const WwisePortal* progress = PortalTable().Get(z.progressPortal);
        if (progress != nullptr) {
            z.listenerPortalDistance = progress->PlaneDistance(listener, z.side);
            // Reference and current distance start equal, so the blend begins at 0 after a change.
            // A first path keeps the old reference.
            if (cached) z.referenceDistance = z.listenerPortalDistance;
        }
    }
    emitter->virtualPosition = z.portal >= 0;
    z.pathLength = static_cast<uint8_t>(path.count);
    // Stored last, because the comparisons above need the path of the previous update.
    for (int32_t i = 0; i < path.count; ++i) z.path[i] = path.zones[i];
}

Float3 PortalMixPosition(WwiseEmitter* emitter) {
    EmitterZoneState& z = emitter->zoneState;
    auto crossFade = [](const ZoneRecord* zone) {
        return zone != nullptr && zone->region != nullptr && zone->region->data != nullptr
                   ? zone->region->data->CrossFadeDistance
                   : 5.0f;
    };
    // Positive once the listener's signed distance to the portal plane has fallen below the
    // reference taken at the path change.
    const float toward = z.referenceDistance - z.listenerPortalDistance;
    if (z.pathLength < 3 || z.pathLength == 255) {
        if (z.bestZone != nullptr) {
            const float d = crossFade(z.bestZone);
            if (d >= 0.001f) {
                // A reference of 4, a current distance of 1 and a crossfade of 5 give 3 / 5 = 0.6.
                z.mix = std::min(std::max(toward, 0.0f), d) / d;
            } else {
                // With almost no crossfade distance the blend jumps straight to one end instead of
                // dividing by a tiny number.
                z.mix = z.zoneCountDifference > 0 ? 1.0f : 0.0f;
            }
        }
    } else {
        const float t = crossFade(z.path[0]);
        // The sign of the zone difference picks which way counts as progress: a difference of -1
        // and a change of -2 give 2, and over a crossfade of 5 a mix of 0.4. No difference gives
        // 0.
        z.mix = t != 0.0f
                    ? std::min(std::max(toward * static_cast<float>(z.zoneCountDifference), 0.0f), t) / t
                    : 0.0f;
    }
    // Remembered for the next update, which measures against this portal when the path gets
    // shorter or the listener enters the emitter's zone.
    if (z.portal1 >= 0) z.previousPortal = z.portal1;
    // A mix of 0 gives virtual2, a mix of 1 gives virtual1.
    return Add(z.virtual2, Scale(Sub(z.virtual1, z.virtual2), z.mix));
}

} // namespace sound::wwise
