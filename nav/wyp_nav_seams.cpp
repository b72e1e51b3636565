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
