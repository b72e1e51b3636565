// Rate and phase synchronisation of the sync-driven blend nodes (the other vocabulary's
// UpdateChildRates is SyncRatesByCycle, its SyncChildren SyncRatesByMarkers).
#include "anim/anm_anim_set.h"
#include "anim/tree/anm_blend_command.h"
#include "anim/tree/anm_play_list.h"
#include "anim/tree/anm_player.h"
#include "core/text/string_hash.h"

#include <algorithm>
#include <cmath>

namespace {

// Hashed at compile time and compared with the nodeType that NodeType reads from a play list's
// entry.
constexpr uint32_t kSpeedScalingType = StringHash32NoCase("UISpeedScalingBlend");
constexpr uint32_t kAnimDrivenType = StringHash32NoCase("UIAnimDrivenBlend");
constexpr uint32_t kAmpFreqType = StringHash32NoCase("UIAmpFreqDrivenBlend");

// 0 stands for no type. The cast to anmPlayList holds only after the IsPlayList test, and a play
// list may be without an entry.
uint32_t NodeType(const anmNode* node) {
    if (!node->IsPlayList()) return 0;
    const anmAnimGroup* e = static_cast<const anmPlayList*>(node)->entry;
    return e != nullptr ? e->nodeType : 0;
}

// Lavg of both synchronisations: the weighted mean length, else the longest; at least 0.01.
float MeanLength(float weightedLength, float weight, float longest) {
    // Both callers divide by this result, so the floor of 0.01 also guards them against a division
    // by 0.
    return std::max(weight > 0.0001f ? weightedLength / weight : longest, 0.01f);
}

} // namespace

// --- phase markers ------------------------------------------------------------------------

uint32_t anmPhaseMarkers_SegmentAt(const anmPlayer* player, float time) {
    // Counts the markers at or before the time, so n markers make n + 1 segments. With markers at
    // 0.4 and 0.9, time 0.2 lies in segment 0, 0.4 in segment 1 and 1.0 in segment 2.
    uint32_t s = 0;
    for (int32_t k = 0; k < player->phaseMarkerCount; ++k) s += player->phaseMarkers[k] <= time ? 1 : 0;
    return s;
}

float anmPhaseMarkers_SegmentStart(const anmPlayer* player, uint32_t segment) {
    const uint32_t m = uint32_t(player->phaseMarkerCount);
    // Another player's segment may be past this one's markers: its last segment then.
    if (segment == 0 || m == 0) return 0.0f;
    return player->phaseMarkers[std::min(segment, m) - 1];
}

float anmPhaseMarkers_SegmentEnd(const anmPlayer* player, uint32_t segment) {
    // The last segment has no closing marker and runs to the clip's end; a player without markers
    // has the one segment from 0 to Duration().
    return segment < uint32_t(player->phaseMarkerCount) ? player->phaseMarkers[segment] : player->Duration();
}

// --- the node -----------------------------------------------------------------------------

float anmBaseDrivenBlendNode::ReadSpeedScaling(float naturalSpeed) {
    // Climbs only while the ancestors carry the post-process flag. The nearest speed-scaling node
    // decides; with none, or with unreadable inputs, the factor is 1.
    for (anmNode* a = parent; a != nullptr && a->HasFlags(kAnmNodePostProcess); a = a->parent) {
        if (NodeType(a) != kSpeedScalingType) continue;
        float desired = 0.0f, maximum = 0.0f, minimum = 0.0f, reference = 0.0f;
        if (!static_cast<anmPlayList*>(a)->ReadSpeedScalingInputs(&desired, &maximum, &minimum, &reference))
            return 1.0f;
        // The maximum is applied last and wins over a larger minimum. A desired 3 held to 1..2
        // with a reference of 4 gives 2 / 4 = 0.5; without a reference the blend's natural speed
        // is the divisor.
        const float speed = std::min(std::max(desired, minimum), maximum);
        if (reference > 0.0f) return speed / reference;
        return naturalSpeed > 0.0001f ? speed / naturalSpeed : 1.0f;
    }
    return 1.0f;
}

void anmBaseDrivenBlendNode::SyncRatesByCycle() {
    // The lengths of the first children are kept for the second pass; later ones are asked again.
    constexpr int32_t kKept = 64;
    float lengths[kKept];
    float weightedLength = 0.0f, weight = 0.0f, longest = 0.001f, speed = 0.0f;
    int32_t i = 0;
    anmForEachChild(this, [&](anmNode* child) {
        float v = 0.0f;
        const float length = child->AccumulateSpeed(&v);
        if (i < kKept) lengths[i] = length;
        ++i;
        if (length > 0.0001f) {
            weightedLength += child->weight * length;
            weight += child->weight;
            longest = std::max(longest, length);
        }
        // Children without length are left out of the mean but still add their speed.
        speed += child->weight * v;
    });
    const float k = ReadSpeedScaling(speed);
    const float mean = MeanLength(weightedLength, weight, longest);
    i = 0;
    anmForEachChild(this, [&](anmNode* child) {
        float v = 0.0f;
        const float length = i < kKept ? lengths[i] : child->AccumulateSpeed(&v);
        ++i;
        child->rate = length > 0.0001f ? k * rate * (length / mean) : rate;
        // Comes after the child's new rate is in place, since a nested blend node computes its
        // children's rates from its own.
        child->PropagateRate();
    });
}

// Measures how far player n is through its segment, counted from the time it was first seen there,
// not from the marker. First seen at 0.6 in a segment that ends at 1.0, it has length 0.4 and
// progress 0; at 0.8 the progress is 0.5. Slot n has to mean the same player from call to call, or
// the kept start belongs to another clip.
float anmBaseDrivenBlendNode::TrackPhase(anmPlayer* player, int32_t n) {
    anmDrivenSyncTables* t = SyncTables();
    const float time = player->time;
    const uint32_t s = anmPhaseMarkers_SegmentAt(player, time);
    if (s != t->segmentIndex[n]) t->segmentStart[n] = time;
    const float length = anmPhaseMarkers_SegmentEnd(player, s) - t->segmentStart[n];
    t->segmentProgress[n] = (time - t->segmentStart[n]) / std::max(length, 0.00001f);
    t->segmentIndex[n] = uint8_t(s);
    return length;
}

// Gathers the players below this node depth first. A player's number in visit order is also its
// slot in the sync tables. Weights multiply down through play lists: 0.5 above 0.4 gives 0.2.
void anmBaseDrivenBlendNode::CollectPhasePlayers(PhasePlayers* out) {
    out->count = 0;
    out->dominant = -1;
    out->overflow = false;
    // Branches are at most as deep as the tree's walks reach.
    const auto visit = [&](auto& self, anmNode* node, float carried, int32_t depth) -> void {
        if (depth >= kAnmTreeDepth) return;
        anmForEachChild(node, [&](anmNode* child) {
            const uint32_t type = NodeType(child);
            // Branches of these two types are skipped whole: nothing below them is counted,
            // flagged or given a rate here.
            if (type == kAnimDrivenType || type == kAmpFreqType) return;
            if (child->IsPlayer()) {
                if (out->count >= kSyncedPlayers) {
                    out->overflow = true;
                    return;
                }
                child->flags |= kAnmNodeSyncedByParent;
                auto* player = static_cast<anmPlayer*>(child);
                const int32_t n = out->count++;
                out->player[n] = player;
                out->weight[n] = carried * child->weight;
                out->speed[n] = player->GetSpeed();
                out->segmentLength[n] = TrackPhase(player, n);
                // Strictly greater, so among equal weights the first one visited leads.
                if (out->dominant < 0 || out->weight[n] > out->weight[out->dominant]) out->dominant = n;
                return;
            }
            child->flags |= kAnmNodeSyncedByParent;
            // Below a node that is not a play list the product starts again at 1.
            self(self, child, child->IsPlayList() ? carried * child->weight : 1.0f, depth + 1);
        });
    };
    visit(visit, this, 1.0f, 0);
    if (out->overflow)
        anmLogOnce(entry, "more than 48 players below a synchronised blend node: the rest keep their rates");
}

namespace {

// Player n to `phase` of its own segment `segment`: its times and tables follow.
float MovePlayer(anmDrivenSyncTables* t, anmPlayer* player, int32_t n, float phase, uint32_t segment) {
    // Times and tables change together, so the next TrackPhase finds the player in the segment it
    // was put in and goes on from that start. Phase 0.5 in a segment from 1.0 to 2.0 gives time
    // 1.5.
    const float start = anmPhaseMarkers_SegmentStart(player, segment);
    const float length = anmPhaseMarkers_SegmentEnd(player, segment) - start;
    const float time = start + phase * length;
    player->SetTime(time);
    player->previousTime = time;
    player->savedTime = time;
    t->segmentIndex[n] = uint8_t(segment);
    t->segmentStart[n] = start;
    t->segmentProgress[n] = phase;
    return length;
}

} // namespace

// Moves the collected players to the dominant one's segment and phase once two neighbours in the
// list differ in segment or by more than 0.001 in progress. It relies on the tables
// CollectPhasePlayers has just filled. The result tells whether players were moved.
bool anmBaseDrivenBlendNode::SyncToDominantPhase(PhasePlayers* players) {
    anmDrivenSyncTables* t = SyncTables();
    const int32_t n = players->count;
    if (n == 0) return false;
    bool inStep = true;
    for (int32_t i = 1; i < n && inStep; ++i)
        inStep = std::fabs(t->segmentProgress[i] - t->segmentProgress[i - 1]) <= 0.001f &&
                 t->segmentIndex[i] == t->segmentIndex[i - 1];
    if (inStep && t->resyncCounter < 128) return false;
    const int32_t d = players->dominant;
    const anmPlayer* lead = players->player[d];
    const uint32_t segment = t->segmentIndex[d];
    // The lead's phase is measured afresh from its marker; its segmentProgress may count from a
    // later point, where it was first seen.
    const float start = anmPhaseMarkers_SegmentStart(lead, segment);
    const float length = anmPhaseMarkers_SegmentEnd(lead, segment) - start;
    const float phase = (lead->time - start) / std::max(length, 0.00001f);
    for (int32_t i = 0; i < n; ++i)
        players->segmentLength[i] = MovePlayer(t, players->player[i], i, phase, segment);
    t->resyncCounter = uint8_t(t->resyncCounter + 1);
    return true;
}

void anmBaseDrivenBlendNode::SetAllPhases(float phase, uint8_t segment) {
    if (SyncTables() == nullptr) return;
    PhasePlayers players;
    CollectPhasePlayers(&players);
    for (int32_t i = 0; i < players.count; ++i)
        MovePlayer(SyncTables(), players.player[i], i, phase, segment);
}

// Works as SyncRatesByCycle does, with segment lengths for clip lengths, so that players reach
// their next marker together. The phases are aligned before the lengths are read because the
// alignment replaces segmentLength. Rates go straight to the players, past the nodes in between.
void anmBaseDrivenBlendNode::SyncRatesByMarkers() {
    if (SyncTables() == nullptr) return;
    PhasePlayers players;
    CollectPhasePlayers(&players);
    SyncToDominantPhase(&players);
    float weightedLength = 0.0f, weight = 0.0f, longest = 0.001f, speed = 0.0f;
    for (int32_t i = 0; i < players.count; ++i) {
        const float length = players.segmentLength[i];
        if (length > 0.0001f) {
            weightedLength += players.weight[i] * length;
            weight += players.weight[i];
            longest = std::max(longest, length);
        }
        speed += players.weight[i] * players.speed[i];
    }
    const float k = ReadSpeedScaling(speed);
    const float mean = MeanLength(weightedLength, weight, longest);
    for (int32_t i = 0; i < players.count; ++i) {
        const float length = players.segmentLength[i];
        players.player[i]->rate = length > 0.0001f ? k * rate * (length / mean) : rate;
    }
}
