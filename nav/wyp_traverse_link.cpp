/*
 * Keeps each traverse link's four nodes placed, finds where they lie on the navigation meshes and
 * feeds the crossings to path finding. A link whose ends share a graph becomes off-mesh
 * connections in that mesh's tiles, while one that joins two graphs becomes edges of the transfer
 * graph. Each frame WypTraverseLinks_StartTask hands the location lookups to jobs.
 * WypTraverseLinks_FinishTask waits for them, checks the creatures, then rebuilds the graph and
 * the connection list. Between the two calls the jobs use the links' nodes and locations, so
 * nothing else may change them. The navigationChanged flag of wypNavWorld forces new lookups for
 * links that have not moved.
 */
#include "nav/wyp_traverse_link.h"

#include "core/math/geometry_segments.h"
#include "core/memory/frame_allocator.h"
#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "core/threads/job_group.h"
#include "framework/containers/breadth_first_keys.h"
#include "gameobjects/go_game_object.h"
#include "nav/link_route_search.h"
#include "nav/wyp_clients.h"
#include "nav/wyp_nav_world.h"
#include "nav/wyp_server.h"
#include "nav/wyp_traverse_entry.h"

#include <recastnavigation/DetourNavMesh.h>

#include <cstring>

namespace {

const dc::tGlobal* g_global = nullptr;
bool g_globalSet = false;
// While no cast is set, nodes stay attached to the link's owner.
wypGroundCastFn g_groundCast = nullptr;
// The built-in passable type: all zero, both pathing flags set by the first "None" link.
dc::tTraverseLinkType g_passable{};
// Set between WypTraverseLinks_StartTask and WypTraverseLinks_FinishTask. The group lives in frame
// memory, so the pointer must not be kept beyond the frame.
tb::Scheduler::JobGroup* g_task = nullptr;
constinit wypTransferGraph g_transfer{};

bool IsNone(const char* name) {
    // Five bytes take in the terminator, so a longer name that begins with None does not match.
    // Case counts here, unlike in the hashed lookup of type names.
    return name != nullptr && std::memcmp(name, "None", 5) == 0;
}

Vec4 Lerp(Vec4 a, Vec4 b, float t) {
    return Vec4_Add(a, Vec4_Scale(Vec4_Sub(b, a), t));
}

// Exact comparison over four lanes, w included. The constructor uses this: its cached positions
// have a w of 0 and so differ from a node's position.
bool SamePosition(Vec4 a, Vec4 b) {
    for (int i = 0; i < 4; ++i)
        if (Vec4_GetLane(a, i) != Vec4_GetLane(b, i)) return false;
    return true;
}

float Dist2(Vec4 a, Vec4 b) {
    const Vec4 d = Vec4_Sub(a, b);
    return Vec4_GetX(Vec4_Dot3(d, d));
}

NavMeshLocation NearestLinkLocation(Vec4 position) {
    wypNavQueryFilter filter;
    filter.Set(0xFFFF, 0, 0xFFFF, 0);
    wypNavQuery query;
    // The search reaches 10 along each axis from the position.
    return query.FindNearestPoint(position, Vec4_Set(10, 10, 10, 0), filter);
}

wypNavMesh* MeshOf(wypGraphClient* graph) {
    return graph != nullptr ? graph->Mesh() : &wypNavWorld::Get().staticMesh;
}

// The list a refresh makes, and the same grouped by mesh to compare with the builds' next list.
wypOffMeshSet g_connectionList, g_groupedList;

// Per connection of the next list: the tiles under its start when it was last marked, and whether
// it was marked again for missing from them (once, so that a start Detour drops is not rebuilt
// every frame).
struct ConnectionTileState {
    // A sum does not depend on the order in which the mesh lists the tiles. It is 0 when there are
    // none.
    uint64_t tiles;
    uint8_t retried;
};
// Indexed like wypNavWorld's offMeshNext, so the entries must be reset whenever that list is
// replaced.
ConnectionTileState g_tileStates[kWypMaxOffMeshConnections];

/// The tiles at a connection's start (a sum of their references); `held`: whether one of them
/// holds it.
uint64_t ConnectionTiles(const wypOffMeshSet& list, int32_t i, bool* held) {
    // Passing null for held skips the search through the tiles' connections, which makes the plain
    // check for changed tiles cheap.
    if (held != nullptr) *held = false;
    const wypNavMesh* mesh = list.meshes[i];
    if (mesh == nullptr || !mesh->Valid()) return 0;
    const float* start = &list.verts[i * 6];
    int tx = 0, ty = 0;
    mesh->mesh->calcTileLoc(start, &tx, &ty);
    const dtNavMesh* tiles = mesh->mesh;
    const dtMeshTile* at[kWypMaxTilesAt];
    // Several tiles can lie at one place, one above the other, so all layers count.
    const int n = tiles->getTilesAt(tx, ty, at, kWypMaxTilesAt);
    uint64_t sum = 0;
    for (int k = 0; k < n; ++k) {
        sum += tiles->getTileRef(at[k]);
        if (held == nullptr) continue;
        // Compares the first three floats, the start point, bit for bit with the start in the
        // list.
        for (int c = 0; c < at[k]->header->offMeshConCount && !*held; ++c)
            *held = std::memcmp(at[k]->offMeshCons[c].pos, start, sizeof(float) * 3) == 0;
    }
    return sum;
}

/// The tile of the mesh under a connection's start goes on its dirty list.
void MarkConnectionTile(const wypOffMeshSet& list, int32_t i) {
    const wypNavMesh* mesh = list.meshes[i];
    if (mesh == nullptr || !mesh->Valid()) return;
    int tx = 0, ty = 0;
    mesh->mesh->calcTileLoc(&list.verts[i * 6], &tx, &ty);
    wypGraphClient* graph = list.graphs[i];
    // Tiles of the static mesh go on the world's list, those of a moving graph on its own.
    if (graph == nullptr) {
        wypNavWorld::AddDirtyTile(tx, ty);
        return;
    }
    // A link's connections often start in the same tile, which needs listing just once. A list
    // that is full takes no further tiles.
    for (int32_t k = 0; k < graph->dirtyCount; ++k)
        if (graph->dirtyTiles[k].x == tx && graph->dirtyTiles[k].y == ty) return;
    if (graph->dirtyCount < kWypChangedTiles) graph->dirtyTiles[graph->dirtyCount++] = {tx, ty};
}

// The callback through which the route search reads the graph. It can hand out the node's targets
// array directly because targets are stored apart from the edges, in the same order. For a node
// out of range it returns 0 and leaves targets unset.
int32_t TransferLinks(const void* graph, int32_t node, const int32_t** targets) {
    const auto* g = static_cast<const wypTransferGraph*>(graph);
    if (node < 0 || node >= g->count) return 0;
    *targets = g->nodes[node].targets;
    return g->nodes[node].edgeCount;
}

} // namespace

float wypHalf(dc::Half h) {
    return HalfToFloatFast(h.bits);
}

const void* wypNameMap_Find(const void* slots, uint32_t slotCount, uint64_t key) {
    // The upper limit keeps the count positive when it is cast to int32_t. The slots must be in
    // breadth-first (Eytzinger) order, not plainly sorted.
    if (slots == nullptr || slotCount == 0 || slotCount > 0x7FFFFFF) return nullptr;
    return EytzingerFindPointer(slots, key, int32_t(slotCount));
}

namespace {
const uint8_t* DataEnd(const dc::ClientBase::ClientParmBase* parm, uint32_t typeSize, const uint8_t** begin) {
    *begin = static_cast<const uint8_t*>(parm != nullptr ? parm->defaultData : nullptr);
    if (*begin == nullptr) return nullptr;
    // The end is taken from the largest of the default length, the data size and the type's size.
    // With 64, 80 and 72 the block ends 80 bytes after its beginning.
    uint32_t bytes = parm->defaultLength > parm->dataSize ? parm->defaultLength : parm->dataSize;
    if (typeSize > bytes) bytes = typeSize;
    return *begin + bytes;
}
} // namespace

// Gives back a text only if it begins inside the record's data and its terminator lies there too;
// otherwise null, which callers treat as no name.
const char* wypRecordText(const dc::ClientBase::ClientParmBase* parm, const char* text, uint32_t typeSize) {
    const uint8_t* begin;
    const uint8_t* end = DataEnd(parm, typeSize, &begin);
    const auto* at = reinterpret_cast<const uint8_t*>(text);
    if (text == nullptr || end == nullptr || at < begin || at >= end) return nullptr;
    return std::memchr(at, 0, size_t(end - at)) != nullptr ? text : nullptr;
}

const void* wypRecordBlock(const dc::ClientBase::ClientParmBase* parm, const void* block, uint64_t bytes,
                           uint32_t typeSize) {
    const uint8_t* begin;
    const uint8_t* end = DataEnd(parm, typeSize, &begin);
    const auto* at = static_cast<const uint8_t*>(block);
    // The length is compared with the room left, not added to the pointer, so a huge value cannot
    // wrap round. A block of zero bytes right at the end is accepted.
    if (block == nullptr || end == nullptr || at < begin || at > end || bytes > uint64_t(end - at))
        return nullptr;
    return block;
}

// The job for one link; force arrives as the job's first number.
void WypTraverseLinks_LocationJob(tb::Scheduler::JobParams* params, uint64_t force, uint64_t) {
    static_cast<wypTraverseLinkClient*>(params->data)->UpdateNavLocations(force != 0);
}

const dc::tGlobal* wypTraverse_Global() {
    return g_globalSet ? g_global : nullptr;
}

void wypTraverse_SetGlobal(const dc::tGlobal* global) {
    g_global = global;
    g_globalSet = true;
}

void WypTraverseLinks_SetGroundCast(wypGroundCastFn cast) {
    g_groundCast = cast;
}

// The client

wypTraverseLinkClient::wypTraverseLinkClient(const dc::ClientBase::ClientParmBase* parm, goGameObject* owner)
    : dc::Client<dc::tTraverseLink>(parm, owner) {
    for (TraverseLinkNode& n : nodes) {
        // The node is cleared before Init, so no field begins with an undetermined value whatever
        // Init sets.
        std::memset(static_cast<void*>(&n.node), 0, sizeof n.node);
        n.node.Init();
        n.segment[0] = n.segment[1] = Vec4_Set(0, 0, 0, 1);
    }
    // A w of 0 makes the first SamePosition test fail, so that even a link at the origin gets its
    // locations looked up.
    for (Vec4& p : cachedPositions) p = Vec4_Set(0, 0, 0, 0);
    const char* name = MoveTypeText();
    // All links named None share one built-in type. It has no move names, so the creature checks
    // pass it over, but with both pathing flags set it still yields connections and transfer
    // edges.
    if (IsNone(name)) {
        g_passable.ForwardPathing = 1;
        g_passable.BackwardPathing = 1;
        linkType = &g_passable;
    } else if (const dc::tGlobal* global = wypTraverse_Global(); global != nullptr && name != nullptr) {
        linkType = wypNameMap_Find(global->TraverseLinkMap, StringHash64NoCase(name));
    }
    if (linkType == nullptr)
        tb::DebugPrintf("traverse links: '%.64s' names no link type '%.64s': placed, never used\n",
                        this->name != nullptr ? this->name : "", name != nullptr ? name : "");
}

wypTraverseLinkClient::~wypTraverseLinkClient() {
    // The nodes hang on other objects, so they leave their parents before their memory goes.
    for (int32_t i = 3; i >= 0; --i) nodes[i].node.UnlinkFromParent();
}

// Never fails: without a usable record it returns a shared empty one, so callers can read offsets
// and names without testing for null.
const dc::tTraverseLink& wypTraverseLinkClient::Record() const {
    static const dc::tTraverseLink kEmpty{};
    // A record of a smaller alignment than its type's reads as empty.
    const bool aligned = reinterpret_cast<uintptr_t>(data) % alignof(dc::tTraverseLink) == 0;
    return data != nullptr && aligned && parm != nullptr && parm->dataSize >= sizeof(dc::tTraverseLink)
               ? *data
               : kEmpty;
}

const char* wypTraverseLinkClient::MoveTypeText() const {
    return wypRecordText(parm, Record().MoveType, sizeof(dc::tTraverseLink));
}

const char* wypTraverseLinkClient::CallbackText(bool forward) const {
    const dc::tTraverseLink& r = Record();
    return wypRecordText(parm, forward ? r.ForwardCallback : r.BackwardCallback, sizeof(dc::tTraverseLink));
}

void wypTraverseLinkClient::ComputeLinkFrame() {
    Mat44 world = Mat44_Identity();
    if (owner != nullptr) owner->transform.GetWorldMatrix(&world);
    Mat44_Orthonormalize(&linkFrame, world);
    // The width comes from the scale of the object's x axis: scaled to 3, the link has a half
    // width of 1.5. It must be read from the raw matrix, as the axes of linkFrame have been
    // brought to unit length.
    halfWidth = 0.5f * Vec4_GetX(Vec4_Length3(world.r[0]));
}

Mat44 wypTraverseLinkClient::NodeWorld(int32_t index) {
    Mat44 world;
    nodes[index & 3].node.GetWorldMatrix(&world);
    return world;
}

Vec4 wypTraverseLinkClient::NodePosition(int32_t index) {
    return NodeWorld(index).r[3];
}

bool wypTraverseLinkClient::NodeParented(int32_t index) const {
    return nodes[index & 3].node.kind >= kTransformParentObject;
}

void wypTraverseLinkClient::PlaceNodes() {
    ComputeLinkFrame();
    const dc::tTraverseLink& r = Record();
    const dc::tTraverseLinkType* t = linkType;
    const float fso = t != nullptr ? wypHalf(t->ForwardStartOffset) : 0;
    const float feo = t != nullptr ? wypHalf(t->ForwardEndOffset) : 0;
    const float bso = t != nullptr ? wypHalf(t->BackwardStartOffset) : 0;
    const float beo = t != nullptr ? wypHalf(t->BackwardEndOffset) : 0;
    // The link crosses towards its -z. With a Distance of 4, a forward start offset of 0.5 and a
    // forward end offset of 0.3, node 0 lies at z 0.5 and node 1 at z -4.3. Nodes 2 and 3 run the
    // other way, from beyond the far edge back to the near side.
    const Vec4 local[4] = {Vec4_Set(0, 0, fso, 1), Vec4_Set(r.XOffset, r.Height, -(r.Distance + feo), 1),
                           Vec4_Set(r.XOffset, r.Height, -(r.Distance + bso), 1), Vec4_Set(0, 0, beo, 1)};
    Vec4 z = linkFrame.r[2], y = Vec4_UnitY();
    Mat44 rotation;
    // Positions go through the link frame, but the rotation is built anew from the link's z axis
    // and the world's up.
    Mat_OrthoBasisFromZY(&rotation, &z, &y);
    for (int32_t i = 0; i < 4; ++i) {
        Mat44 m = rotation;
        m.r[3] = Mat44_Transform(local[i], linkFrame);
        // The attach comes before SetWorldMatrix, so that the matrix is set under the new parent.
        // 0xFFFF is what a joint of -1 becomes in AttachNodesToGround.
        if (owner != nullptr) nodes[i].node.AttachToObject(owner, 0xFFFF);
        nodes[i].node.SetWorldMatrix(m);
    }
    placed = 1;
    // Set before the type test, so placing a link without a type also makes the next task look up
    // the locations of all active links.
    wypNavWorld::Get().navigationChanged = 1;
    if (linkType == nullptr) return;
    UpdateEdgeSegments();
    // Forced, because the locations must follow the new places at once. The segments do not depend
    // on the lookup.
    UpdateNavLocations(true);
}

void wypTraverseLinkClient::UpdateEdgeSegments() {
    for (int32_t i = 0; i < 4; ++i) {
        const Mat44 world = NodeWorld(i);
        const Vec4 across = Vec4_Scale(world.r[0], halfWidth);
        const Vec4 a = Vec4_WithW(Vec4_Sub(world.r[3], across), 1.0f);
        const Vec4 b = Vec4_WithW(Vec4_Add(world.r[3], across), 1.0f);
        // Backward nodes have their ends swapped, so that wypTraverse_CrossingDirection points
        // back across. With a half width of 1.5 along +x, a forward segment runs from -1.5 to 1.5
        // and a backward one from 1.5 to -1.5. The same numbered ends of a start and its end node
        // stay on the same side, which wypTraverse_CheckAI relies on.
        nodes[i].segment[0] = i < 2 ? a : b;
        nodes[i].segment[1] = i < 2 ? b : a;
    }
}

void wypTraverseLinkClient::AttachNodesToGround() {
    if (linkType == nullptr || !placed) return;
    // The owner may have moved since the link was placed, and FarEndVector reads this frame later.
    ComputeLinkFrame();
    for (int32_t i = 0; i < 4; ++i) {
        // Nodes of a direction that path finding does not use are not put on the ground.
        if ((i < 2 ? linkType->ForwardPathing : linkType->BackwardPathing) == 0) continue;
        goTransformNode& n = nodes[i].node;
        if (n.HasActiveParent() && n.parent != owner) continue; // already on the ground
        if (g_groundCast == nullptr) continue;
        Mat44 world = NodeWorld(i);
        const Vec4 p = world.r[3];
        goGameObject* object = nullptr;
        int16_t joint = -1;
        Vec4 hit;
        // Looks from 1 above the node to 1 below it. On a miss the node keeps its parent, and the
        // next call tries again.
        if (!g_groundCast(Vec4_Add(p, Vec4_Set(0, 1, 0, 0)), Vec4_Sub(p, Vec4_Set(0, 1, 0, 0)), &object,
                          &joint, &hit) ||
            object == nullptr)
            continue;
        n.AttachToObject(object, uint16_t(joint));
        // Only the position is taken from the hit; the node keeps its rotation.
        world.r[3] = Vec4_WithW(hit, 1.0f);
        n.SetWorldMatrix(world);
    }
}

void wypTraverseLinkClient::UpdateNavLocations(bool force) {
    if (linkType == nullptr) return;
    Vec4 p[4];
    // All four positions are read first, so the comparisons below work on one set of values.
    for (int32_t i = 0; i < 4; ++i) p[i] = NodePosition(i);
    // The forward pair must be done before the backward pair, which compares itself with these
    // cached positions and may copy these locations.
    for (int32_t i = 0; i < 2; ++i)
        if (force || !SamePosition(p[i], cachedPositions[i])) {
            locations[i] = NearestLinkLocation(p[i]);
            cachedPositions[i] = p[i];
        }
    // A backward end at the other direction's end shares its location.
    for (int32_t i = 2; i < 4; ++i) {
        if (!force && SamePosition(p[i], cachedPositions[i])) continue;
        cachedPositions[i] = p[i];
        // Node 2 pairs with node 1 and node 3 with node 0. They coincide when their offsets are
        // equal, as with a backward start offset and a forward end offset both 0.5, and then a
        // mesh query is saved.
        const int32_t twin = i == kLinkBackwardStart ? kLinkForwardEnd : kLinkForwardStart;
        locations[i] =
            SamePosition(p[i], cachedPositions[twin]) ? locations[twin] : NearestLinkLocation(p[i]);
    }
}

void wypTraverseLinkClient::AddTransferEdges() {
    if (linkType == nullptr) return;
    wypTransferGraph& g = wypTransferGraph::Get();
    int32_t nodeA = -1, nodeB = -1;
    if (linkType->ForwardPathing != 0) {
        const NavMeshLocation &a = locations[0], &b = locations[1];
        // Two ends on the same graph need no transfer, because RegisterNavConnections joins them
        // inside the mesh. The return skips the backward direction as well.
        if (a.graph == b.graph) return;
        nodeA = g.ResolveNode(a);
        nodeB = g.ResolveNode(b);
        if (nodeA >= 0 && nodeB >= 0) g.AddEdge(nodeA, nodeB, a, b);
    }
    if (linkType->BackwardPathing != 0) {
        const NavMeshLocation &c = locations[2], &d = locations[3];
        if (c.graph == d.graph) return;
        // A link open both ways uses its two nodes again in reverse. Resolving the backward
        // locations afresh would add another node for an end on the static mesh. The edge still
        // carries the backward locations.
        if (linkType->ForwardPathing != 0) {
            if (nodeA >= 0 && nodeB >= 0) g.AddEdge(nodeB, nodeA, c, d);
            return;
        }
        const int32_t nodeC = g.ResolveNode(c), nodeD = g.ResolveNode(d);
        if (nodeC >= 0 && nodeD >= 0) g.AddEdge(nodeC, nodeD, c, d);
    }
}

void wypTraverseLinkClient::RegisterNavConnections() {
    // Cleared before the early returns, so a link that no longer qualifies is left without
    // connections.
    for (wypTraverseConnection*& c : connections) c = nullptr;
    if (linkType == nullptr || !placed) return;
    AttachNodesToGround(); // computes the link frame first
    UpdateEdgeSegments();
    // The counterpart of the test in AddTransferEdges: ends on different graphs are joined by the
    // transfer graph instead. The forward pair decides for both directions.
    if (locations[0].graph != locations[1].graph) return;
    wypGraphClient* graph = locations[0].graph;
    wypNavMesh* mesh = MeshOf(graph);
    if (mesh == nullptr) return;
    // One bit per traverse type, from its low four bits: type 3 gives 8.
    const uint16_t flags = uint16_t(1u << (linkType->TraverseType & 15));
    for (int32_t direction = 0; direction < 2; ++direction) {
        if ((direction == 0 ? linkType->ForwardPathing : linkType->BackwardPathing) == 0) continue;
        const int32_t from = direction * 2, to = from + 1;
        if (!NodeParented(from) || !NodeParented(to)) continue;
        const Vec4 p = NodePosition(from), q = NodePosition(to);
        // Three lanes per direction: the middle and nine tenths of the way to each segment end.
        // With a half width of 1.5 they lie at 0 and 1.35 to either side, a little inside the
        // edges.
        const Vec4 starts[3] = {p, Lerp(p, nodes[from].segment[0], 0.9f),
                                Lerp(p, nodes[from].segment[1], 0.9f)};
        const Vec4 ends[3] = {q, Lerp(q, nodes[to].segment[0], 0.9f), Lerp(q, nodes[to].segment[1], 0.9f)};
        for (int32_t i = 0; i < 3; ++i) {
            if (mesh->dynamicLinks >= mesh->linkCapacity) continue; // a full link tile: no handle
            ++mesh->dynamicLinks;
            wypTraverseConnection& c = connectionStore_[direction * 3 + i];
            // A moving graph's mesh is in its own space, so the points are stored locally and stay
            // right while the graph moves.
            c.start = graph != nullptr ? graph->WorldToLocal(starts[i]) : starts[i];
            c.end = graph != nullptr ? graph->WorldToLocal(ends[i]) : ends[i];
            c.mesh = mesh;
            c.graph = graph;
            c.flags = flags;
            // Carries the creature that holds the approach slot of the same number, as set by
            // wypTraverse_ClaimApproachSlot.
            c.userId = slots[direction * 3 + i].holder;
            // The handle points into the link's own store, so it is good only as long as the link
            // exists.
            connections[direction * 3 + i] = &c;
        }
    }
}

void wypTraverseLinkClient::UnregisterNavConnections() {
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t d = 0; d < 2; ++d) {
            wypTraverseConnection*& c = connections[d * 3 + i];
            if (c == nullptr) continue;
            // The mesh's count may have been reset since by ClearDynamicLinks, so it is not taken
            // below zero.
            if (c->mesh != nullptr && c->mesh->dynamicLinks > 0) --c->mesh->dynamicLinks;
            c = nullptr;
        }
    wypNavWorld::Get().navigationChanged = 1;
}

void wypTraverseLinkClient::AgeApproachSlots(float dt) {
    // Written this way round, the test also turns away a NaN step.
    if (!(dt > 0)) return;
    for (wypApproachSlot& s : slots) {
        if (s.holder == 0) continue;
        s.timer -= dt;
        // A slot is freed below zero, not at zero: a claim of 3.0 aged by steps of 0.5 stands at 0
        // after six calls and goes on the seventh.
        if (s.timer < 0) s = wypApproachSlot{};
    }
}

Vec4 wypTraverseLinkClient::FarEndVector() {
    const Mat44 end = NodeWorld(kLinkForwardEnd);
    const float feo = linkType != nullptr ? wypHalf(linkType->ForwardEndOffset) : 0;
    // The end lies feo further along -z than the far point.
    const Vec4 far = Vec4_Add(end.r[3], Vec4_Scale(end.r[2], feo));
    return Vec4_WithW(Vec4_Sub(far, linkFrame.r[3]), 0.0f);
}

Vec4 wypTraverseLinkClient::FarEndInLinkSpace() {
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, linkFrame);
    // The vector has a w of 0, so the inverse only turns it and does not shift it.
    return Mat44_Transform(FarEndVector(), inverse);
}

// The transfer graph

wypTransferGraph& wypTransferGraph::Get() {
    return g_transfer;
}

void wypTransferGraph::Clear() {
    // The old nodes are left in place; AddNode overwrites them and resets their edge counts.
    // Clearing loggedFull lets each rebuild report a full graph once more.
    count = 0;
    loggedFull = 0;
}

int32_t wypTransferGraph::AddNode(const NavMeshLocation& location) {
    if (count >= kTransferMaxNodes) {
        if ((loggedFull & 1) == 0)
            tb::DebugPrintf("traverse links: the transfer graph is full (256 nodes)\n");
        loggedFull |= 1;
        return -1;
    }
    TransferNode& n = nodes[count];
    n.position = location.Position();
    n.location = location;
    n.mesh = location.graph;
    n.edgeCount = 0;
    return count++;
}

int32_t wypTransferGraph::ResolveNode(const NavMeshLocation& location) {
    // A moving graph has a single node, found here again. The static mesh can hold many separate
    // places, so each location on it gets a node of its own, and FindNode later picks among them.
    if (location.graph != nullptr)
        for (int32_t i = 0; i < count; ++i)
            if (nodes[i].mesh == location.graph) return i;
    return AddNode(location);
}

// The target is stored as given, so callers must have checked it, as AddTransferEdges does.
bool wypTransferGraph::AddEdge(int32_t node, int32_t target, const NavMeshLocation& from,
                               const NavMeshLocation& to) {
    if (node < 0 || node >= count) return false;
    TransferNode& n = nodes[node];
    if (n.edgeCount >= kTransferMaxEdges) {
        if ((loggedFull & 2) == 0) tb::DebugPrintf("traverse links: a transfer node is full (64 edges)\n");
        loggedFull |= 2;
        return false;
    }
    n.edges[n.edgeCount] = TransferEdge{from, to};
    // Targets and edges are filled in step under the same index; TransferLinks and FindEdgeTo
    // depend on that.
    n.targets[n.edgeCount++] = target;
    return true;
}

const TransferEdge* wypTransferGraph::FindEdgeTo(int32_t node, int32_t target) const {
    if (node < 0 || node >= count) return nullptr;
    const TransferNode& n = nodes[node];
    for (int32_t i = 0; i < n.edgeCount; ++i)
        if (n.targets[i] == target) return &n.edges[i];
    return nullptr;
}

int32_t wypTransferGraph::FindNode(const NavMeshLocation& location) const {
    int32_t best = -1;
    float bestLength = 0;
    wypNavQueryFilter filter;
    filter.Set(0x8077, 0, 0xFFFF, 0);
    for (int32_t i = 0; i < count; ++i) {
        const TransferNode& n = nodes[i];
        if (n.mesh != location.graph) continue;
        // A moving graph has one node, so there is nothing to compare. The rest of the loop serves
        // the static mesh.
        if (n.mesh != nullptr) return i;
        // Nodes more than 50 away are dropped before the costly path search, as 2500 is 50
        // squared.
        if (Dist2(n.position, location.Position()) > 2500.0f) continue;
        NavMeshLocation goal = n.location;
        // A node stored without a polygon gets one more lookup, on the copy only.
        if (goal.polygon == 0) goal = NearestLinkLocation(n.position);
        if (location.polygon == 0 || goal.polygon == 0) continue;
        NavMeshLocation corners[25];
        const int32_t c = wypNav_FindPathOnMesh(location, goal, filter, corners, 25);
        // A path that ends on another polygon did not reach the node, so its length would mean
        // nothing.
        if (c <= 0 || corners[c - 1].polygon != goal.polygon) continue;
        const float length = wypNav_PathLength(corners, c);
        // The shortest walk wins, not the shortest straight line, so a node behind a wall loses to
        // one that is easier to reach.
        if (best < 0 || length < bestLength) {
            best = i;
            bestLength = length;
        }
    }
    return best;
}

int32_t wypTransferGraph_NodeCount() {
    return g_transfer.count;
}

int32_t wypTransferGraph_FindNode(const NavMeshLocation& location) {
    return g_transfer.FindNode(location);
}

bool wypTransferGraph_FindEdgeTo(int32_t from, int32_t to, NavMeshLocation* fromLocation,
                                 NavMeshLocation* toLocation) {
    const TransferEdge* e = g_transfer.FindEdgeTo(from, to);
    // The two outputs are written only when an edge is found.
    if (e == nullptr) return false;
    *fromLocation = e->from;
    *toLocation = e->to;
    return true;
}

LinkGraphView wypTraverseLinkGraph() {
    // The view refers to the live graph, so it shows a new state after each rebuild and its node
    // numbers hold only until then.
    return LinkGraphView{&TransferLinks, &g_transfer};
}

// Every link

template <class Fn> void WypTraverseLinks_ForEach(Fn&& fn) {
    wypServer* server = wypServer_Get();
    if (server == nullptr) return;
    for (int32_t c = 0; c < server->activeContexts.count; ++c) {
        auto* context = static_cast<wypServerContext*>(server->activeContexts.entries[c]);
        const uint32_t n = context->ActiveCount(kWypKindTraverseLink);
        for (uint32_t i = 0; i < n; ++i)
            fn(static_cast<wypTraverseLinkClient*>(context->ActiveAt(kWypKindTraverseLink, i)));
    }
}

/// The same over both context lists of the server (the connections' refresh and the relocation).
template <class Fn> void WypTraverseLinks_ForEachInBothLists(Fn&& fn) {
    wypServer* server = wypServer_Get();
    if (server == nullptr) return;
    for (const svrContextArray* list : {&server->activeContexts, &server->inactiveContexts})
        for (int32_t c = 0; c < list->count; ++c) {
            auto* context = static_cast<wypServerContext*>(list->entries[c]);
            const uint32_t n = context->ActiveCount(kWypKindTraverseLink);
            for (uint32_t i = 0; i < n; ++i)
                fn(static_cast<wypTraverseLinkClient*>(context->ActiveAt(kWypKindTraverseLink, i)));
        }
}

int32_t WypTraverseLinks_Count() {
    int32_t n = 0;
    WypTraverseLinks_ForEach([&](wypTraverseLinkClient*) { ++n; });
    return n;
}

wypTraverseLinkClient* WypTraverseLinks_At(int32_t index) {
    wypTraverseLinkClient* found = nullptr;
    int32_t n = 0;
    WypTraverseLinks_ForEach([&](wypTraverseLinkClient* link) {
        // The walk goes on after the hit, so each call costs a full pass; WypTraverseLinks_Gather
        // is cheaper for reading many links. An index out of range gives null.
        if (n++ == index) found = link;
    });
    return found;
}

int32_t WypTraverseLinks_Gather(wypTraverseLinkClient** out, int32_t capacity) {
    int32_t n = 0;
    WypTraverseLinks_ForEach([&](wypTraverseLinkClient* link) {
        if (n < capacity) out[n] = link;
        // Counts on past the capacity, so that the caller can tell that the array was too small.
        // The result must be limited before it is used as the array's length.
        ++n;
    });
    return n;
}

void WypTraverseLinks_StartTask() {
    g_task = nullptr;
    const int32_t links = WypTraverseLinks_Count();
    if (links == 0) return;
    // Read once for all links. The flag stays set until WypTraverseLinks_RebuildTransferGraph,
    // which runs after the jobs are done.
    const uint64_t force = wypNavWorld::Get().navigationChanged != 0 ? 1 : 0;
    AtomicFrameAllocator* frame = FrameRegion_Current();
    void* memory = frame != nullptr
                       ? frame->Allocate(sizeof(tb::Scheduler::JobGroup), 16, "kWypTraverseLinksTask")
                       : nullptr;
    // Without frame memory the lookups are simply done here, and g_task stays null, so there is
    // nothing to wait for.
    if (memory == nullptr) {
        WypTraverseLinks_ForEach([&](wypTraverseLinkClient* link) { link->UpdateNavLocations(force != 0); });
        return;
    }
    tb::Scheduler::JobGroup* group = JobGroup_Construct(memory, &frame->range, kTraverseLinksTaskTag,
                                                        uint32_t(links), 1, false, "kWypTraverseLinksTask");
    uint64_t entry;
    JobEntry_Make(&entry, &WypTraverseLinks_LocationJob, 0);
    WypTraverseLinks_ForEach([&](wypTraverseLinkClient* link) {
        // A link that does not fit in the group is updated at once, so none misses its lookup.
        if (group->AppendJob(entry, force, 0, link) < 0) link->UpdateNavLocations(force != 0);
    });
    group->Kick();
    g_task = group;
}

void WypTraverseLinks_FinishTask(float dt) {
    if (g_task != nullptr) {
        // The creature checks and rebuilds below read the locations that the jobs write, so the
        // wait has to come first.
        if (g_task->IsKicked()) g_task->Wait(false);
        g_task = nullptr;
    }
    // Runs before the connections are refreshed, so AI corners are compared with the connections
    // of the last refresh, and slots claimed now reach this frame's list as user ids.
    WypTraverseLinks_CheckCreatures(dt);
    WypTraverseLinks_RebuildTransferGraph();
    WypTraverseLinks_RefreshNavConnections();
}

void WypTraverseLinks_RebuildTransferGraph() {
    g_transfer.Clear();
    WypTraverseLinks_ForEach([](wypTraverseLinkClient* link) { link->AddTransferEdges(); });
    // Cleared only here, after the forced lookups have been used; a change flagged later is picked
    // up by the next task.
    wypNavWorld::Get().navigationChanged = 0;
}

void WypTraverseLinks_RefreshNavConnections() {
    wypNavWorld& world = wypNavWorld::Get();
    // RegisterNavConnections counts connections up from here again. Without the reset the meshes
    // would soon appear full and links would lose their connections.
    world.staticMesh.ClearDynamicLinks();
    for (int32_t i = 0; i < world.movingGraphCount; ++i)
        if (world.movingGraphs[i] != nullptr) world.movingGraphs[i]->Mesh()->ClearDynamicLinks();
    wypOffMeshSet& list = g_connectionList;
    list.count = 0;
    bool full = false;
    WypTraverseLinks_ForEachInBothLists([&](wypTraverseLinkClient* link) {
        link->RegisterNavConnections();
        for (const wypTraverseConnection* c : link->connections) {
            if (c == nullptr) continue;
            const float start[3] = {Vec4_GetX(c->start), Vec4_GetY(c->start), Vec4_GetZ(c->start)};
            const float end[3] = {Vec4_GetX(c->end), Vec4_GetY(c->end), Vec4_GetZ(c->end)};
            // The |= evaluates its right side even once full is set, so Add is still called for
            // each later connection.
            full |= !list.Add(c->mesh, c->graph, start, end, kTraverseConnectionRadius, c->flags, c->userId);
        }
    });
    static bool loggedFull = false;
    if (full && !loggedFull)
        tb::DebugPrintf("navigation: more than %d traverse connections; the rest are not built into tiles\n",
                        kWypMaxOffMeshConnections);
    loggedFull |= full;
    wypOffMeshSet& grouped = g_groupedList;
    // Grouping by mesh gives both lists the same layout, which the comparison with the builds'
    // list needs.
    grouped.CopyGrouped(list);
    wypOffMeshSet& next = world.offMeshNext;
    if (grouped.SameAs(next)) {
        // Tiles that came since (a graph streamed in, prebuilt tiles put in place) may lack them.
        for (int32_t i = 0; i < next.count; ++i) {
            ConnectionTileState& state = g_tileStates[i];
            // The common case: the tiles are the same as when last looked at, and the search for
            // the connection is skipped.
            if (ConnectionTiles(next, i, nullptr) == state.tiles) continue;
            bool held = false;
            const uint64_t tiles = ConnectionTiles(next, i, &held);
            // Found in a tile, so the state starts over, and a later loss of that tile earns a new
            // attempt.
            if (held) {
                state = {tiles, 0};
            } else if (state.retried == 0) {
                MarkConnectionTile(next, i);
                state = {tiles, 1};
            } else {
                state.tiles = tiles;
            }
        }
        return;
    }
    // Both lists are marked: tiles of the old one to lose connections that are gone, tiles of the
    // new one to gain those added. This must happen before the old list is overwritten.
    for (int32_t i = 0; i < next.count; ++i) MarkConnectionTile(next, i);
    for (int32_t i = 0; i < grouped.count; ++i) MarkConnectionTile(grouped, i);
    next.CopyGrouped(grouped);
    // The indexes now stand for other connections, so the old sums and retry marks no longer
    // apply.
    for (int32_t i = 0; i < next.count; ++i) g_tileStates[i] = {ConnectionTiles(next, i, nullptr), 0};
}

void WypTraverseLinks_MarkDirty() {
    // Makes the next WypTraverseLinks_StartTask look up locations even for links whose nodes have
    // not moved.
    wypNavWorld::Get().navigationChanged = 1;
}

void WypTraverseLinks_RelocateOnMesh(wypGraphClient* mesh) {
    // A null graph stands for the static mesh in a location, so without this test null would match
    // the links on that mesh.
    if (mesh == nullptr) return;
    WypTraverseLinks_ForEachInBothLists([&](wypTraverseLinkClient* link) {
        // The forward pair decides, but a match looks up all four locations again. It is forced,
        // since the mesh can change under nodes that stay where they are.
        if (link->locations[0].graph == mesh || link->locations[1].graph == mesh)
            link->UpdateNavLocations(true);
    });
}
