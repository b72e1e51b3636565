// The warp window of the clip a client is playing: where a synchronised or traversal move
// lands its owner, read from the clip player's "warp frame" and "warp duration" tags.
#pragma once

#include <cstdint>

class anmClient;
class anmNode;
struct anmAnimEntry;

/// The set's clip of the current animation (by its 64-bit name hash); null when the set has
/// none by that hash.
const anmAnimEntry* FindCurrentAnimClip(const anmClient* client, uint64_t currentAnimHash);
/// The first clip player (depth first, pre-order) of the client's tree that plays the current
/// clip; null without one. Paths deeper than kWarpWalkDepth are not searched.
anmNode* FindWarpAnimNode(anmClient* client, uint64_t currentAnimHash);
/// [0, clip duration] narrowed by the player's warp tags (later tags win); [0, 0] when the
/// clip or its player is missing.
void GetWarpWindow(anmClient* client, uint64_t currentAnimHash, float* start, float* end);

constexpr int32_t kWarpWalkDepth = 16;
