/*
 * Sets up a chain's state and measures its length. ChainSim_Init clears the whole chain, so
 * planes, colliders and the anchor have to be added after it. ChainSim_Anchor checks its link
 * against the count that ChainSim_Init stored, and a refused call changes nothing.
 */
#include "gameobjects/kinds/chain_sim.h"

#include <algorithm>

void ChainSim_Clear(ChainSim* chain) {
    *chain = ChainSim{};
    chain->anchor.offset = Mat44_Identity();
}

void ChainSim_Init(ChainSim* chain, int32_t count, Vec4 at, Vec4 parameters, float stiffness, float scale) {
    ChainSim_Clear(chain);
    chain->linkCount = std::clamp(count, 0, kChainSimMaxLinks);
    for (int32_t i = 0; i < chain->linkCount; ++i) chain->links[i] = {at, at};
    chain->parameters = parameters;
    chain->stiffness = stiffness;
    chain->scale = scale;
}

bool ChainSim_AddPlane(ChainSim* chain, Vec4 point, Vec4 normal) {
    if (chain->planeCount >= kChainSimMaxPlanes) return false;
    chain->planes[chain->planeCount++] = {point, normal};
    return true;
}

bool ChainSim_AddCollider(ChainSim* chain, const ChainSimCollider& collider) {
    if (chain->colliderCount >= kChainSimMaxColliders) return false;
    chain->colliders[chain->colliderCount++] = collider;
    return true;
}

bool ChainSim_Anchor(ChainSim* chain, int32_t link, uint64_t objectId, int32_t joint, const Mat44& offset) {
    if (link < 0 || link >= chain->linkCount) return false;
    chain->anchor = {link, joint, objectId, offset};
    return true;
}

float ChainSim_Length(const ChainSim* chain) {
    float length = 0.0f;
    // Starts at the second link, so a chain of none or one has length 0. Links at heights 0, 1 and
    // 3 on one vertical line give 1 + 2 = 3.
    for (int32_t i = 1; i < chain->linkCount; ++i)
        length += Vec4_GetX(Vec4_Length3(Vec4_Sub(chain->links[i].position, chain->links[i - 1].position)));
    return length;
}
