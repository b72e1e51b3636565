#include "nav/wyp_nav_seams.h"

bool wypObstacles_OverlapLayer(wypGraphClient*, const dtTileCacheLayerHeader*) {
    return false;
}

void wypObstacles_MarkLayer(wypGraphClient*, dtTileCacheLayer*, const dtTileCacheLayerHeader*) {}

void wypObstacleClient_ForgetGraph(wypGraphClient*) {}

void WypTraverseLinks_RelocateOnMesh(wypGraphClient*) {}

void WypTraverseLinks_RefreshNavConnections() {}

void WypTraverseLinks_RebuildTransferGraph() {}

void goAI_RefreshNavigationAnchors() {}

int32_t wypTransferGraph_NodeCount() {
    return 0;
}

int32_t wypTransferGraph_FindNode(const NavMeshLocation&) {
    return -1;
}

bool wypTransferGraph_FindEdgeTo(int32_t, int32_t, NavMeshLocation*, NavMeshLocation*) {
    return false;
}
