// Traverse links (waypoint client kind 4, `tTraverseLink`): a crossing from one place to another
// with a special move (vault, mantle, gap jump, drop, the companion's help, zipline). The client
// turns its record into four end nodes (forward start and end, backward start and end) that sit on
// the ground and ride on moving ground, keeps each end's navigation-mesh location, announces the
// link to the meshes as connections and feeds the transfer graph that joins the static mesh and
// the moving graphs' meshes. Once a frame the link task's jobs ("kWypTraverseLinksTask", one per
// link) recompute the locations of the ends that moved; its finish runs the creature checks, the
// transfer-graph rebuild and the connections' refresh, on the game thread.
//
//   WypTraverseLinks_StartTask();     // before the pad-read job
//   ...
//   WypTraverseLinks_FinishTask(dt);  // after it: creatures, transfer graph, connections
#pragma once

#include "framework/schema/schema_types.h"
#include "gameobjects/go_transform.h"
#include "nav/wyp_nav_query.h"
#include "resources/dc/dc_client.h"

#include <cstdint>

class wypGraphClient;
class wypNavMesh;
namespace tb::Scheduler {
struct JobParams;
}
struct LinkGraphView;

enum eTraverseType : uint8_t {
    kUndefined = 0,
    kVault = 1,
    kMantle = 2,
    kGapJump = 3,
    kDrop = 4,
    kBuddyDrop = 5,
    kBuddyBoost = 6,
    kZipline = 7,
};

constexpr int32_t kTransferMaxNodes = 256;
constexpr int32_t kTransferMaxEdges = 64;
/// Node order of a link: forward start, forward end, backward start, backward end.
constexpr int32_t kLinkForwardStart = 0, kLinkForwardEnd = 1, kLinkBackwardStart = 2, kLinkBackwardEnd = 3;
/// The link task's job-group tag (the pad-read group of the same frame has 46).
constexpr uint16_t kTraverseLinksTaskTag = 47;

/// Half floats of the game-data records: rebiased, no special values, denormals kept.
float wypHalf(dc::Half h);
/// The value under the key in a breadth-first name map ({value pointer, key} slots), or null.
const void* wypNameMap_Find(const void* slots, uint32_t slotCount, uint64_t key);
template <class V> const V* wypNameMap_Find(const dc::Map<uint64_t, V*>& map, uint64_t key) {
    return static_cast<const V*>(wypNameMap_Find(map.Slots(), map.SlotCount(), key));
}
/// The texts and arrays of a client record are only read where they lie inside the parm's data
/// block (its default data, at least the type's size): a text that ends there, a block inside it;
/// null otherwise.
const char* wypRecordText(const dc::ClientBase::ClientParmBase* parm, const char* text, uint32_t typeSize);
const void* wypRecordBlock(const dc::ClientBase::ClientParmBase* parm, const void* block, uint64_t bytes,
                           uint32_t typeSize);
/// The global game-data record the traverse code reads (the streaming's, or the tests').
const dc::tGlobal* wypTraverse_Global();
void wypTraverse_SetGlobal(const dc::tGlobal* global);

/// An end node and the two ends of its edge segment (world space).
struct alignas(16) TraverseLinkNode {
    goTransformNode node;
    Vec4 segment[2];
};

struct wypApproachSlot {
    uint16_t holder = 0;
    float timer = 0;
};

/// A registered navigation connection: its points in its mesh's coordinates, polygon flags and
/// user id (the approach slot's holder).
struct wypTraverseConnection {
    Vec4 start, end;
    wypNavMesh* mesh;
    wypGraphClient* graph; // null: the static mesh
    uint16_t flags;
    uint32_t userId;
};

class wypTraverseLinkClient final : public dc::Client<dc::tTraverseLink> {
public:
    wypTraverseLinkClient(const dc::ClientBase::ClientParmBase* parm, goGameObject* owner);
    ~wypTraverseLinkClient() override;

    /// Its record, or a zeroed one when the data is shorter than the record.
    const dc::tTraverseLink& Record() const;
    /// Its texts, where they lie inside its data (else null).
    const char* MoveTypeText() const;
    const char* CallbackText(bool forward) const;
    /// The link type (the built-in passable one for "None"); null for an unknown name.
    const dc::tTraverseLinkType* LinkType() const { return linkType; }

    void ComputeLinkFrame();
    /// Places the four nodes on the owner, sets the navigation-changed flag and recomputes every
    /// location. A link without a type is placed and goes no further.
    void PlaceNodes();
    /// The pathing directions' unattached nodes onto the ground below or above them (within 1).
    void AttachNodesToGround();
    void UpdateEdgeSegments();
    /// The job's body: the ends that moved (exact compare), all of them when forced.
    void UpdateNavLocations(bool force);
    void AddTransferEdges();
    void RegisterNavConnections();
    /// Every connection goes; the navigation-changed flag is set even when none was registered.
    void UnregisterNavConnections();
    /// Ages the approach slots by the frame time (positive only).
    void AgeApproachSlots(float dt);

    /// A node's world matrix and position.
    Mat44 NodeWorld(int32_t index);
    Vec4 NodePosition(int32_t index);
    bool NodeParented(int32_t index) const;
    /// The forward-end position moved back by `ForwardEndOffset`, minus the link origin.
    Vec4 FarEndVector();
    Vec4 FarEndInLinkSpace();

    const dc::tTraverseLinkType* linkType = nullptr;
    Mat44 linkFrame = Mat44_Identity();
    float halfWidth = 0;
    TraverseLinkNode nodes[4];
    NavMeshLocation locations[4];
    Vec4 cachedPositions[4];
    wypApproachSlot slots[6];
    wypTraverseConnection* connections[6] = {};
    uint8_t placed = 0;

private:
    wypTraverseConnection connectionStore_[6];
};

struct TransferEdge {
    NavMeshLocation from, to;
};

struct TransferNode {
    TransferEdge edges[kTransferMaxEdges];
    int32_t targets[kTransferMaxEdges];
    Vec4 position;
    NavMeshLocation location;
    wypGraphClient* mesh; // null: a point on the static mesh
    int32_t edgeCount;
};

/// The graph between meshes: fixed arrays, rebuilt once a frame on the game thread, read by the
/// path queries of the game thread.
class wypTransferGraph {
public:
    static wypTransferGraph& Get();

    void Clear();
    /// The node a path from the location should enter: a moving graph's node, or the nearest
    /// walked static one within 50; -1.
    int32_t FindNode(const NavMeshLocation& location) const;
    const TransferEdge* FindEdgeTo(int32_t node, int32_t target) const;
    /// -1 when full (logged once per rebuild).
    int32_t AddNode(const NavMeshLocation& location);
    /// False when the node is full (logged once per rebuild).
    bool AddEdge(int32_t node, int32_t target, const NavMeshLocation& from, const NavMeshLocation& to);
    /// A static end gets a new node; a moving graph's end its mesh's first node.
    int32_t ResolveNode(const NavMeshLocation& location);

    TransferNode nodes[kTransferMaxNodes];
    int32_t count = 0;
    uint8_t loggedFull = 0;
};

/// The active links of the active waypoint contexts, in context then list order.
int32_t WypTraverseLinks_Count();
wypTraverseLinkClient* WypTraverseLinks_At(int32_t index);
/// The first `capacity` of them into `out`; how many there are.
int32_t WypTraverseLinks_Gather(wypTraverseLinkClient** out, int32_t capacity);

/// The link task's job: `UpdateNavLocations`(first != 0) of the link at the job's data.
void WypTraverseLinks_LocationJob(tb::Scheduler::JobParams* params, uint64_t force, uint64_t);

// Frame functions (game thread).
void WypTraverseLinks_StartTask();
/// Waits for the task (without helping), then the creature checks, the transfer graph and the
/// connections.
void WypTraverseLinks_FinishTask(float dt);
void WypTraverseLinks_RebuildTransferGraph();
/// Every mesh's dynamic links go, the links register theirs again, and a list that changed
/// becomes the next off-mesh list of the tile builds: the tiles under its connections' starts
/// (the old list's and the new one's) are rebuilt by the next obstacle task.
void WypTraverseLinks_RefreshNavConnections();
/// The connections' reach onto the mesh at either end (Detour's connection radius).
constexpr float kTraverseConnectionRadius = 1.0f;
void WypTraverseLinks_MarkDirty();
void WypTraverseLinks_RelocateOnMesh(wypGraphClient* mesh);
/// The transfer graph for the path queries across meshes.
int32_t wypTransferGraph_NodeCount();
int32_t wypTransferGraph_FindNode(const NavMeshLocation& location);
/// The first edge from one node to another with its two ends; false when none.
bool wypTransferGraph_FindEdgeTo(int32_t from, int32_t to, NavMeshLocation* fromLocation,
                                 NavMeshLocation* toLocation);
/// The route search's view of the transfer graph.
LinkGraphView wypTraverseLinkGraph();

/// The vertical ground cast of the link ends (the primary physics world's broad and narrow
/// phase): true with the hit's object, joint (-1 without a skeleton) and point.
using wypGroundCastFn = bool (*)(Vec4 from, Vec4 to, goGameObject** object, int16_t* joint, Vec4* hit);
void WypTraverseLinks_SetGroundCast(wypGroundCastFn cast);
