/*
 * Finds the time span within a clip that its warp tags mark out. The name hash is resolved to a
 * clip entry in the client's set, then the client's node tree is searched for a player holding
 * that same entry, and the tags are read from that player. The tree is only read; the one thing
 * kept between calls is a flag that limits a debug message to one printing.
 */
#include "anim/anm_warp_window.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/anm_events.h"
#include "anim/tree/anm_node.h"
#include "anim/tree/anm_player.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"

namespace {

constexpr uint32_t kWarpFrame = StringHash32("warp frame");
constexpr uint32_t kWarpDuration = StringHash32("warp duration");
// Pins the hashes that tag types are compared with, so a change to the hash function or the
// strings stops the build.
static_assert(kWarpFrame == 0x1DD64960u && kWarpDuration == 0x452DCF38u);

} // namespace

const anmAnimEntry* FindCurrentAnimClip(const anmClient* client, uint64_t currentAnimHash) {
    if (client == nullptr || client->set == nullptr) return nullptr;
    anmAnimLocation where{};
    if (!client->set->FindAnimLocation(&where, currentAnimHash)) return nullptr;
    return client->set->GetAnimationAt(where);
}

anmNode* FindWarpAnimNode(anmClient* client, uint64_t currentAnimHash) {
    const anmAnimEntry* clip = FindCurrentAnimClip(client, currentAnimHash);
    if (clip == nullptr) return nullptr;
    // The path from the root lives on a fixed stack: each level keeps the next sibling to visit.
    anmNode* root = &client->root;
    stdListNode* next[kWarpWalkDepth];
    anmNode* parents[kWarpWalkDepth];
    int32_t depth = 0;
    anmNode* node = root;
    static bool s_toldDepth = false;
    for (;;) {
        // Entries are compared by address, so the player must hold the very entry the set
        // returned.
        if (node->IsPlayer() && static_cast<anmPlayer*>(node)->entry == clip) return node;
        if (node->GetChildCount() != 0 && !node->IsChildListEnd(node->GetFirstChild())) {
            // At full depth the children are skipped, but the search goes on with the remaining
            // siblings.
            if (depth < kWarpWalkDepth) {
                parents[depth] = node;
                next[depth] = node->GetFirstChild();
                ++depth;
            } else if (!s_toldDepth) {
                s_toldDepth = true;
                tb::DebugPrintf("warp node search: levels below %d are not searched\n", kWarpWalkDepth);
            }
        }
        // The next unvisited node: the pending sibling of the deepest level that still has one.
        node = nullptr;
        while (depth > 0) {
            stdListNode* at = next[depth - 1];
            if (!parents[depth - 1]->IsChildListEnd(at)) {
                // Advanced before the node is visited, so returning to this level resumes at the
                // following sibling.
                next[depth - 1] = anmNode::GetNextSibling(at);
                node = anmNode::NodeAt(at);
                break;
            }
            --depth;
        }
        if (node == nullptr) return nullptr;
    }
}

void GetWarpWindow(anmClient* client, uint64_t currentAnimHash, float* start, float* end) {
    const anmAnimEntry* clip = FindCurrentAnimClip(client, currentAnimHash);
    // Only nodes that report IsPlayer come back, which the cast to anmPlayer below relies on.
    anmNode* node = clip != nullptr ? FindWarpAnimNode(client, currentAnimHash) : nullptr;
    if (node == nullptr) {
        *start = *end = 0.0f;
        return;
    }
    float s = 0.0f, e = clip->duration;
    // A player without a tag block has no tags.
    const void* block = static_cast<anmPlayer*>(node)->tagData;
    int32_t count = 0;
    const anmTag* tags = block != nullptr ? anmEvent_TagRecords(block, &count) : nullptr;
    // With a 2.0 clip, a warp frame at 1.2 gives [0, 1.2]; a following warp duration at 0.5
    // lasting 0.3 gives [0.5, 0.8]. A warp frame moves only the end.
    for (int32_t i = 0; tags != nullptr && i < count; ++i) {
        if (tags[i].type == kWarpFrame) {
            e = tags[i].start;
        } else if (tags[i].type == kWarpDuration) {
            s = tags[i].start;
            e = tags[i].start + tags[i].duration;
        }
    }
    *start = s;
    *end = e;
}
