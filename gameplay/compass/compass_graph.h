// The guidance graph of the compass: nodes from the map coordinates and the helper points,
// undirected edges, the edge the player is on, closed gateways and each marker's node path
// (an A* search over the graph). Its tables live in CompassSystem. Main thread.
//
//   CompassGraph_Build();                  // on Reset and at the level's first frame
//   CompassGraph_LocatePlayer();           // every frame: the player's edge
//   CompassGraph_ComputeMarkerPath(id);    // or all of them when the edge changes
#pragma once

#include "framework/schema/schema_types.h"

#include <cstddef>
#include <cstdint>

struct CompassNode;

inline constexpr const char kCompassHelperAsset[] = "COMPASS_HELPER_PERM_DATA";
inline constexpr const char kCompassEdgeAsset[] = "COMPASS_GRAPH_EDGE_PERM_DATA";
constexpr int32_t kCompassHelperType = 1036;
constexpr int32_t kCompassEdgeType = 1038;

static_assert(sizeof(dc::tCompassHelper) == 40 && offsetof(dc::tCompassHelper, uID) == 0 &&
              offsetof(dc::tCompassHelper, WadName) == 8 && offsetof(dc::tCompassHelper, Position) == 16 &&
              offsetof(dc::tCompassHelper, Type) == 24 &&
              offsetof(dc::tCompassHelper, AdvanceRadiusMultiplier) == 32 &&
              offsetof(dc::tCompassHelper, OverrideFuzzRadius) == 36);
static_assert(sizeof(dc::tCompassHelperInfo) == 16 && sizeof(dc::tCompassGraphEdge) == 16 &&
              offsetof(dc::tCompassGraphEdge, secondMarker) == 8 && sizeof(dc::tCompassGraphEdgeInfo) == 16);

/// What a build counted and dropped.
struct CompassGraphStats {
    uint32_t nodes = 0;
    uint32_t neighbours = 0;
    uint32_t droppedNodes = 0;
    uint32_t droppedNeighbours = 0;
    uint32_t droppedEdges = 0; // ends that name no node
};

/// Builds the node, radius, variant and neighbour tables from the current package context.
CompassGraphStats CompassGraph_Build();
/// The active-wad set from the streamed packages; a changed set clears the edge.
void CompassGraph_UpdateActiveRegions();

const CompassNode* CompassGraph_Node(uint64_t id);
bool CompassGraph_HasNode(uint64_t id);
bool CompassGraph_IsGatewayKind(uint64_t id);
bool CompassGraph_IsNodeActive(uint64_t id);
bool CompassGraph_IsNodeUsable(uint64_t id);
bool CompassGraph_IsNodeOpen(uint64_t id);
/// The id of the current realm index in the id's variant entry; the input when there is none,
/// when that slot is 0 or when the index lies outside 0..9.
uint64_t MapData_ResolveVariantId(uint64_t id);
/// The radius table (the squared radius of a marker's node, by id): whether the id's entry is
/// above 0 (false when absent), and the entry (0 when absent, which no caller should ask).
bool MapFloatTable_IsPositive(uint64_t id);
float MapFloatTable_Get(uint64_t id);
/// Node positions: after variant resolution, or as stored. Null for a missing node.
const float* CompassGraph_Position(uint64_t id);
const float* CompassGraph_RawPosition(uint64_t id);

void CompassGraph_LocatePlayer();
void CompassGraph_SetCurrentEdge(uint64_t a, uint64_t b);
void CompassGraph_ClearCurrentEdge();
/// The edge's node nearer to the player (the second on a tie), the other when it is not usable.
uint64_t CompassGraph_NearerEdgeNode(const uint64_t edge[2]);
void CompassGraph_ComputeMarkerPath(uint64_t markerId);
void CompassGraph_RecomputeAllPaths();
/// Closes (or opens) a gateway; closing can move the player's edge. False when a close is
/// refused (the closed set holds kCompassClosedMax ids).
bool CompassGraph_SetGatewayOpen(uint64_t id, bool open);
bool CompassGraph_MarkerInOtherRealm(uint64_t id);
void CompassPathBias_Build(const uint64_t* path, int32_t length, float x, float step);
float CompassGraph_EdgeCost(uint64_t node, uint32_t i);

// Geometry.
float CompassGraph_NodeDistance(uint64_t a, uint64_t b);
float CompassGraph_PointNodeDistanceSq(const float point[4], uint64_t id);
float CompassGraph_SegmentDistanceSq(const float point[4], const uint64_t edge[2]);
/// Keeps the edge when strictly nearer; true then.
bool CompassGraph_KeepNearerEdge(float* bestDistanceSq, uint64_t bestEdge[2], const float point[4],
                                 const uint64_t edge[2]);
bool CompassGraph_EdgeHasActiveNode(const uint64_t edge[2]);
bool CompassGraph_EdgeBothActive(const uint64_t edge[2]);
uint64_t CompassGraph_NeighbourAt(uint64_t node, uint32_t i);
/// Fills the search's usable-neighbour list; the count.
uint32_t CompassGraph_ListUsableNeighbours(uint64_t node);
