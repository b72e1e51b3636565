// What the navigation graphs call in parts of subsystem 30 that are not built yet, and in the AI:
// each is a named stand-in that does nothing and answers the neutral value stated; its owner
// replaces it (the rows of app/seams.cpp list them). Main thread unless a line says otherwise.
#pragma once

#include <recastnavigation/DetourTileCacheBuilder.h>

class wypGraphClient;

/// Whether an obstacle of an active context overlaps the compressed layer of the graph (the
/// obstacle clients); false.
bool wypObstacles_OverlapLayer(wypGraphClient* graph, const dtTileCacheLayerHeader* header);
/// Marks the obstacles into a layer while its tile is built (the obstacle clients); nothing
/// marked. Any thread (build jobs).
void wypObstacles_MarkLayer(wypGraphClient* graph, dtTileCacheLayer* layer,
                            const dtTileCacheLayerHeader* header);
/// The obstacles forget a graph that goes (their touched-tile slots of its mesh); nothing.
void wypObstacleClient_ForgetGraph(wypGraphClient* graph);
/// The traverse links move their ends off a graph's mesh that goes; nothing.
void WypTraverseLinks_RelocateOnMesh(wypGraphClient* graph);
/// The traverse links register their connections again; nothing.
void WypTraverseLinks_RefreshNavConnections();
/// The transfer graph between meshes is rebuilt (which clears the navigation-changed flag); nothing.
void WypTraverseLinks_RebuildTransferGraph();
/// Every AI of the current frame's notification list refreshes its navigation anchor (the AI's
/// lists); nothing.
void goAI_RefreshNavigationAnchors();
