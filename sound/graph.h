// Sound graphs, portals and paths: a level's rooms (zones, each tied to a region) linked
// through portals. Each frame the propagation walks from the listener's zones through the
// portals (at most two deep, within a squared distance budget) and writes into the zone records
// how far and how open each zone is; emitters then find their containing zones, take the
// cheapest path and, through a portal, place their sound at the portal's virtual position.
//
//   WwiseGraph graph(record, package);  graph.ResolveGraph(resolver);
//   RegisterActiveGraph(server, &graph);
//   PropagateFromListener(server);      // once a sound frame
//   ContainingZoneSearch(emitter);  UpdatePortalPath(emitter);
//
// Game thread, inside the sound update job.
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "framework/schema/schema_types.h"
#include "sound/handle_slots.h"
#include "sound/spatial_state.h"

#include <cstdint>
#include <vector>

namespace sound::wwise {

class Server;
class WwiseEmitter;
class WwiseRegionClient;
class WwisePortal;

static_assert(sizeof(dc::tSoundGraph) == 112);
static_assert(sizeof(dc::tSoundPortal) == 168);
static_assert(sizeof(dc::tSoundZoneReference) == 24);

constexpr float kUnreachedCost = 100000000.0f;
constexpr uint64_t kNeverVisited = ~0ull;

struct ZoneRecord {
    uint64_t object = 0;
    int32_t subIndex = -1;
    bool resolved = false;
    const dc::tSoundLinkReference* links = nullptr;
    const dc::tSoundPortalReference* portalRefs = nullptr;
    WwisePortal** portals = nullptr; // one per link
    int32_t linkCount = 0;
    uint64_t lastVisit = kNeverVisited;
    float cost = kUnreachedCost;
    int32_t previous = -1; // the index of the path that reached it; -1 listener zone or unreached
    uint8_t unreached = 1;
    WwiseRegionClient* region = nullptr;
    float gain = 0.0f; // percent
    uint8_t throughPortal = 0;
};

/// Where a reference is resolved: the package of the client that holds it and the client's
/// owning game object (whose id path the reference continues; null for none).
struct ResolveScope {
    void* package = nullptr;
    void* owner = nullptr;
};

/// How a graph's and a portal's references become objects and clients (the owner's package
/// and id path); a null entry leaves the reference unresolved.
struct GraphResolver {
    /// The zone's object and sub-index, and the region client of its volume (or null).
    bool (*zone)(const ResolveScope& scope, const dc::tSoundZoneReference& ref, uint64_t* object,
                 int32_t* subIndex, WwiseRegionClient** region) = nullptr;
    /// The first portal client of the referenced game object.
    WwisePortal* (*portal)(const ResolveScope& scope, const dc::tSoundPortalReference& ref) = nullptr;
};
/// The resolver package-made graphs and portals use (the app installs it); empty by default.
void SetGraphResolver(const GraphResolver& resolver);
const GraphResolver& GraphResolverNow();

class WwiseGraph {
public:
    /// One zone record per zone; a record whose arrays do not hold up gets none (logged).
    WwiseGraph(const dc::tSoundGraph* record, void* package);
    ~WwiseGraph();
    WwiseGraph(const WwiseGraph&) = delete;
    WwiseGraph& operator=(const WwiseGraph&) = delete;

    /// Zones, their regions and their portals, once.
    void ResolveGraph(const GraphResolver& resolver);
    int32_t FindZone(uint64_t object, int32_t subIndex) const;
    void MarkUnvisitedZones();
    int32_t ZoneCount() const { return static_cast<int32_t>(zones.size()); }

    const dc::tSoundGraph* data;
    void* package;
    void* owner = nullptr;
    bool valid = false;
    bool resolved = false;
    uint16_t handle = kNoHandle;
    std::vector<ZoneRecord> zones;
    WwiseGraph* liveNext = nullptr;
    WwiseGraph* livePrev = nullptr;

private:
    std::vector<WwisePortal*> portalStore_;
};

/// Whether a graph record's counts, arrays and zone ranges hold up.
bool SoundGraphRecordValid(const dc::tSoundGraph* record);

struct PortalSide {
    uint64_t object = 0;
    int32_t index = -1;
    bool isGameObject = false;
    int32_t Effective() const { return isGameObject ? 0 : index; }
};

class WwisePortal {
public:
    explicit WwisePortal(const dc::tSoundPortal* record);
    ~WwisePortal();
    WwisePortal(const WwisePortal&) = delete;
    WwisePortal& operator=(const WwisePortal&) = delete;

    /// Sides, side objects and `NonRepositioning`; the normal (x axis) and position of `world`.
    void ResolvePortal(const ResolveScope& scope, const GraphResolver& resolver, const Mat44& world);
    void SetTransform(const Mat44& world);
    /// 0 side A, 1 side B, -1 neither.
    int32_t SideOf(uint64_t object, int32_t index) const;
    /// The zone across; false when (object, index) is on neither side.
    bool OtherSide(uint64_t object, int32_t index, uint64_t* otherObject, int32_t* otherIndex,
                   int32_t* side) const;
    float PlaneDistance(Float3 point, int32_t side) const;
    Float3 VirtualPosition(Float3 listener, Float3 emitterPosition) const;
    /// To the point of `PositionalCurve` nearest the listener.
    void FollowCurve(Float3 listener);

    const dc::tSoundPortal* data;
    PortalSide sideA, sideB;
    uint64_t sideObjects[2] = {};
    bool enabled = true;
    bool nonRepositioning = false;
    bool transformChanged = false;
    Float3 normal{1.0f, 0.0f, 0.0f};
    Float3 position{};
    float curveHint = 0.0f;
    uint16_t handle;
    WwisePortal* liveNext = nullptr;
    WwisePortal* livePrev = nullptr;
};

// ---- propagation state ------------------------------------------------------------------

struct PathRecord {
    ZoneRecord* zones[3] = {};
    int32_t links[3] = {-1, -1, -1};
    float costs[3] = {};
    int32_t count = 0;
};

struct PropagationState {
    static constexpr uint32_t kMaxPaths = 128, kMaxListenerZones = 4, kMaxKeys = 32, kEntriesPerKey = 4;
    struct Candidate {
        const WwisePortal* client;
        float distance; // squared, from the client's position to the point
        float value;
    };
    struct CandidateKey {
        uint64_t object;
        int32_t subIndex;
        uint32_t count;
        Candidate entries[kEntriesPerKey];
    };
    struct ListenerZone {
        int32_t graph; // handle
        int32_t zone;
    };

    CandidateKey keys[kMaxKeys];
    uint32_t keyCount = 0;
    ListenerZone listenerZones[kMaxListenerZones];
    uint32_t listenerZoneCount = 0;
    uint8_t bestPriority = 255;
    PathRecord paths[kMaxPaths];
    uint32_t pathCount = 0;

    void Reset();
    /// Its index, or -1 when the table is full.
    int32_t AppendPath(const PathRecord& path);
    /// A fifth entry replaces the one with the largest distance; a 33rd key is ignored.
    void AddCandidate(uint64_t object, int32_t subIndex, const WwisePortal* client, float distance,
                      float value);
    const CandidateKey* FindCandidates(uint64_t object, int32_t subIndex) const;
    void AddListenerZone(int32_t graph, int32_t zone);
    bool IsListenerGraph(int32_t graph) const;
    /// The path from `first` to `last`, or -1.
    int32_t FindPath(const ZoneRecord* first, const ZoneRecord* last) const;
};
PropagationState& Propagation();

/// The portal of path step i (the link from zone i - 1 to zone i), or null.
WwisePortal* PathPortal(const PathRecord& path, int32_t step);
/// The zone `k` steps before the path's last, only strictly inside the path (else null).
ZoneRecord* PathZoneFromEnd(const PathRecord& path, int32_t k);
/// The portal taken into the zone `k` steps before the last (else null).
WwisePortal* PathPortalFromEnd(const PathRecord& path, int32_t k);
/// The side of the path's first zone on its first portal: 0, 1 or -1.
int32_t PathFirstSide(const PathRecord& path);
/// The step of a zone record, or of a zone reached through link `link`, in the path; -1 if none.
int32_t PathIndexOf(const PathRecord& path, const ZoneRecord* zone);
int32_t PathIndexOf(const PathRecord& path, const ZoneRecord* zone, int32_t link);

// ---- the server's operations ------------------------------------------------------------

void PropagateFromListener(Server* server);
void PropagateThroughPortals(Server* server, PathRecord* path, WwiseGraph* graph, ZoneRecord* zone,
                             uint64_t object, int32_t subIndex, Float3 start, float budget, int32_t depth);
WwiseGraph* FindActiveGraphOfPackage(Server* server, const void* package);
void RegisterActiveGraph(Server* server, WwiseGraph* graph);
void RemoveActiveGraph(Server* server, WwiseGraph* graph);
/// Detached instances stopped (100 ms linear), the three handle tables cleared (live clients
/// listed again under new handles, emitters searching their zones again), the storm flag.
void ResetLevelSoundTables(Server* server);
/// Whether any graph or portal is listed.
bool AnyGraphsOrPortals();

// ---- the emitter's zones and portal path ------------------------------------------------

void ContainingZoneSearch(WwiseEmitter* emitter);
void UpdatePortalPath(WwiseEmitter* emitter);
/// The sent position of an emitter while a portal is current.
Float3 PortalMixPosition(WwiseEmitter* emitter);
/// The zone record of containing zone i, or null.
ZoneRecord* ContainingZoneRecord(const WwiseEmitter* emitter, int32_t i);
void RemoveZonesOfGraph(WwiseEmitter* emitter, int32_t graphHandle);
void ResetZoneSearch(WwiseEmitter* emitter);
void SetCurrentPortal(WwiseEmitter* emitter, int32_t portal, uint8_t side);
/// Drops the path and the virtual position (culling, a full batch).
void DropPortalPath(WwiseEmitter* emitter);

} // namespace sound::wwise
