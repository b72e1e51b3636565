// What the navigation graphs call in parts of subsystem 30 that are not built yet, and in the AI:
// each is a named stand-in that does nothing and answers the neutral value stated; its owner
// replaces it (the rows of app/seams.cpp list them). Main thread unless a line says otherwise.
#pragma once

#include <recastnavigation/DetourTileCacheBuilder.h>

#include <cstdint>

class wypGraphClient;
class wypObstacleClient;
struct NavMeshLocation;

/// The traverse links move their ends off a graph's mesh that goes; nothing.
void WypTraverseLinks_RelocateOnMesh(wypGraphClient* graph);
/// The traverse links register their connections again; nothing.
void WypTraverseLinks_RefreshNavConnections();
/// The transfer graph between meshes is rebuilt (which clears the navigation-changed flag); nothing.
void WypTraverseLinks_RebuildTransferGraph();
/// Every AI of the current frame's notification list refreshes its navigation anchor (the AI's
/// lists); nothing.
void goAI_RefreshNavigationAnchors();
/// The transfer graph between meshes (the traverse links' nodes and edges): no nodes yet.
int32_t wypTransferGraph_NodeCount();
/// The node of a location (-1: none).
int32_t wypTransferGraph_FindNode(const NavMeshLocation& location);
/// The edge from one node to another with its two ends; false (none).
bool wypTransferGraph_FindEdgeTo(int32_t from, int32_t to, NavMeshLocation* fromLocation,
                                 NavMeshLocation* toLocation);
/// Every AI record of the frame's notification list that keeps to this leash zone loses it (the
/// AI's lists); nothing.
void goAI_ForgetLeashZone(const wypObstacleClient* zone);
