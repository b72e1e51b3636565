#include "nav/wyp_nav_seams.h"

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

void goAI_ForgetLeashZone(const wypObstacleClient*) {}
