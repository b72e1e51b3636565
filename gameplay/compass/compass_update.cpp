/*
 * Works out, once per frame, where each marker's compass direction should point, and moves the
 * displayed point towards it. Compass_UpdateFrame sets the order: player values first, then radius
 * hooks and the proximity effect, then the player's edge and the paths, and last the guide points,
 * which read all of these. Guidance mode 0 hops from path node to path node, while the other modes
 * slide along the player's segment. Compass_SmoothDisplayPoint is a separate step that takes each
 * marker's display point to its guide.
 */
#include "gameplay/compass/compass_update.h"

#include "core/text/string_hash.h"
#include "gameplay/compass/compass_globals.h"
#include "gameplay/compass/compass_graph.h"
#include "gameplay/compass/compass_host.h"
#include "gameplay/compass/compass_math.h"
#include "gameplay/compass/compass_system.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace compass;
using GlobalScaleSet = dc::tCompassGlobals_tCompassGlobalScaleSet;

CompassSystem& Self() {
    return CompassSystem::Instance();
}

float PickScale(const GlobalScaleSet& set, const CompassPlayer& player) {
    static const uint64_t sprinting = StringHash64NoCase("HERO_SPRINTING");
    // Speeds are compared squared, which avoids a root; a speed equal to the threshold counts as
    // moving.
    const float threshold = CompassGlobals_PlayerStandingThreshold();
    const float thresholdSq = threshold * threshold;
    // The vehicle is tested first, so a rider gets the boating or the standing value whatever the
    // move state says. Sprinting is taken from the move state alone, without a look at the speed.
    if (player.ridesVehicle)
        return Dot3(player.vehicleVelocity, player.vehicleVelocity) >= thresholdSq ? set.BoatingMultiplier
                                                                                   : set.StandingMultiplier;
    if (player.moveStateId == sprinting) return set.SprintingMultiplier;
    return Dot3(player.velocity, player.velocity) >= thresholdSq ? set.MovingMultiplier
                                                                 : set.StandingMultiplier;
}

float AdvanceOf(uint64_t id) {
    const CompassNode* node = CompassGraph_Node(id);
    // Zero for a missing node gives a reach of 0, so HopGuide never counts that node as reached,
    // and being below 1 it also ends the look-ahead.
    return node != nullptr ? node->advanceRadiusMultiplier : 0.0f;
}

float FuzzOf(uint64_t id) {
    const CompassNode* node = CompassGraph_Node(id);
    const float radius = node != nullptr ? node->overrideFuzzRadius : -1.0f;
    // A negative override, or no node, falls back to the global radius. An override of 0 is a real
    // value and means no push.
    return radius < 0.0f ? CompassGlobals_FuzzRadius() : radius;
}

void Set3(float* out, const float* in) {
    // Copies all four floats, so the fourth one travels along with the position.
    Copy4(out, in);
}

/// Node hopping: the guide goes to the next path node the player has not yet reached, pushed
/// along the next segment and, on a straight stretch, ahead to the farthest node in view.
void HopGuide(CompassSystem& c, CompassMarker& m) {
    const float* p = c.player;
    const int32_t n = m.pathLength;
    // A marker in another realm is aimed at through the travel point instead of its own position.
    const uint64_t target =
        CompassGraph_MarkerInOtherRealm(m.id) ? CompassGlobals_CentralRealmTravelPoint() : m.id;
    float g[4];
    Set3(g, CompassGraph_Position(target));
    const float close = CompassGlobals_TargetPositionCloseRadius();
    // With two path nodes or fewer, or a player inside the close radius, the guide stays on the
    // target itself. The n > 2 test also keeps index 2 below valid.
    if (n > 2 && DistanceSq(g, p) >= close * close) {
        // path[0] is the start of the path, so the first node worth pointing at is 1, or 2 when
        // the first step is to be skipped.
        int32_t k = (m.flags & kCompassMarkerSkipFirst) != 0 ? 2 : 1;
        Set3(g, CompassGraph_Position(m.path[k]));
        const float reach = c.reachScale * AdvanceOf(m.path[k]);
        // Moves on by one node at most. With a reach scale of 8 and a node multiplier of 0.5 the
        // reach is 4, so a node 3 away (9 < 16) is passed; the last node never is.
        if (DistanceSq(g, p) < reach * reach && k + 1 < n) {
            ++k;
            Set3(g, CompassGraph_Position(m.path[k]));
        }
        const float fuzz = FuzzOf(m.path[k]);
        if ((CompassGlobals_FuzzType() & 1) != 0 && k + 1 < n) {
            const float* next = CompassGraph_Position(m.path[k + 1]);
            const float length = Distance(next, g);
            // A push as long as the segment, or a segment of no length, lands on the next node,
            // which also avoids dividing by zero. Otherwise a fuzz of 3 on a segment of 10 moves
            // the guide three tenths of the way.
            if (fuzz >= length || !(length > 0.0f)) {
                Set3(g, next);
            } else {
                for (int i = 0; i < 3; ++i) g[i] += (next[i] - g[i]) / length * fuzz;
            }
        }
        const CompassStraightPath& straight = Compass_StraightPath();
        if (straight.want && (!straight.onlyInBoat || c.playerInBoat)) {
            float q[5][4];
            Set3(q[0], CompassGraph_Position(m.path[k]));
            // A node whose multiplier is below 1 may be chosen but not looked past, so the search
            // ends there.
            bool stop = AdvanceOf(m.path[k]) < 1.0f;
            int32_t candidate = k;
            const float w0 = straight.radius;
            const float w1 = straight.radiusMultAt100m;
            // Tries up to four nodes beyond k. Each is accepted only if every node before it, from
            // k on, lies close enough to the straight line from the player to it; the first
            // failure ends the search.
            for (int32_t i = 0; i < 4 && !stop && k + 1 + i < n; ++i) {
                Set3(q[i + 1], CompassGraph_Position(m.path[k + 1 + i]));
                bool within = true;
                for (int32_t j = 0; j <= i && within; ++j) {
                    float x[4];
                    ClosestOnSegment(p, q[i + 1], q[j], x);
                    const float s = std::clamp(Distance(x, p) * 0.01f, 0.0f, 1.0f);
                    // The allowed width goes from w0 at the player to w0 * w1 at distance 100 and
                    // beyond. With w0 = 2 and w1 = 3, a point 50 away gets 1 + 3 = 4.
                    const float width = (1.0f - s) * w0 + s * w0 * w1;
                    within = DistanceSq(q[j], x) <= width * width;
                }
                if (!within) break;
                candidate = k + 1 + i;
                stop = AdvanceOf(m.path[candidate]) < 1.0f;
            }
            // Replaces the pushed position, so the fuzz offset counts only when no farther node
            // was accepted.
            if (candidate != k) Set3(g, CompassGraph_Position(m.path[candidate]));
        }
    }
    // After a relocation the display jumps instead of gliding, but only if the guide really
    // changes. The old guide is compared here, so this must come before the copy below.
    if ((c.flags & kCompassRelocate) != 0 && !std::equal(g, g + 4, m.guide)) Copy4(m.display, g);
    Copy4(m.guide, g);
}

/// Segment sliding: the guide runs along the player's segment a cap length ahead of the
/// player's projection, and bends onto the next segment near its end.
void SlideGuide(CompassSystem& c, CompassMarker& m) {
    const float* p = c.player;
    const int32_t n = m.pathLength;
    // There is no segment to slide along: the guide rests on the marker when the path is empty, or
    // on its single node.
    if (n <= 1) {
        Copy4(m.guide, CompassGraph_Position(n == 0 ? m.id : m.path[0]));
        return;
    }
    float a[4];
    float b[4];
    Set3(a, CompassGraph_Position(m.path[0]));
    Set3(b, CompassGraph_Position(m.path[1]));
    int32_t bIndex = 1;
    if ((m.flags & kCompassMarkerSkipFirst) != 0 && n > 2) {
        // The skipped segment is replaced by one that runs to path[2] from whichever of the first
        // two nodes is nearer the player.
        if (DistanceSq(b, p) < DistanceSq(a, p)) Set3(a, b);
        bIndex = 2;
        Set3(b, CompassGraph_Position(m.path[2]));
    }
    const float cap = CompassGlobals_EdgeCapLength();
    const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float length = LengthOfSq(Dot3(d, d));
    float g[4];
    Copy4(g, a);
    // Both ends coincide, so the guide stays on a; the divisions by length further down need this
    // return.
    if (!(length > 0.0f)) {
        Copy4(m.guide, g);
        return;
    }
    float x[4];
    ClosestOnSegment(a, b, p, x);
    // The end zones never overlap: with a cap of 3, a length of 20 gives 3 at each end, and a
    // length of 4 gives 2.
    const float inset = length < 2.0f * cap ? 0.5f * length : cap;
    // s is how far along the segment the player's projection lies, h how far the player stands
    // from it. A larger h pushes the guide further ahead.
    const float s = Distance(x, a);
    const float h = Distance(p, x);
    auto along = [&](float distance) {
        // Clamped to the length, so the guide cannot run past b.
        const float t = std::min(distance, length) / length;
        for (int i = 0; i < 3; ++i) g[i] = a[i] + t * d[i];
    };
    if (s <= inset) {
        // Fades h in over the first zone so that the guide meets the middle case without a jump.
        // With cap 3, length 20, h = 4 and s = 1.5, f is 0.5 and the guide lies 2 + 1.5 + 3 = 6.5
        // along; at s = 3 both formulas give 10.
        const float f = inset > 0.0f ? s / inset : 0.0f;
        along(h * f + s + cap);
    } else if (s < length - inset) {
        along(h + s + cap);
    } else if (bIndex + 1 >= n) {
        Copy4(g, b);
    } else {
        // Runs from 0 where the end zone begins to 1 at b. With length 20 and inset 3, s = 18.5
        // gives 0.5, which puts the guide halfway between b and a point one cap into the next
        // segment.
        const float u = inset > 0.0f ? (s - (length - inset)) / inset : 1.0f;
        float c1[4];
        float c2[4];
        Compass_InsetSegment(b, CompassGraph_Position(m.path[bIndex + 1]), cap, c1, c2);
        for (int i = 0; i < 3; ++i) g[i] = u * c1[i] + (1.0f - u) * b[i];
    }
    Copy4(m.guide, g);
}

} // namespace

void Compass_SetGuidanceMode(int32_t mode) {
    // The value isn't checked. A mode outside 0 to 2 slides and moves in steps like mode 1, with a
    // step factor of 1.
    Self().guidanceMode = mode;
}
float Compass_GetNodeReachScale() {
    return Self().reachScale;
}
float Compass_GetDisplayStep() {
    return Self().displayStep;
}

void Compass_UpdateDisplayParams() {
    CompassSystem& c = Self();
    const CompassHost& host = Compass_Host();
    CompassPlayer player;
    // Without a player the position, realm, step and bias are zeroed, while reachScale keeps its
    // last value.
    if (host.getPlayer == nullptr || !host.getPlayer(&player)) {
        c.currentRealmId = 0;
        std::fill(c.player, c.player + 4, 0.0f);
        c.playerInBoat = false;
        c.realmIndex = 0;
        c.displayStep = 0.0f;
        c.biasX = c.biasStep = 0.0f;
        return;
    }
    c.reachScale = PickScale(CompassGlobals_AdvanceRadiusMultipliers(), player) *
                   CompassGlobals_DirectModeTargetAdvanceRadius();
    float factor = 1.0f;
    switch (c.guidanceMode) {
    case 0:
        factor = CompassGlobals_DirectModeTargetPositionLerpSpeed();
        break;
    case 1:
        factor = CompassGlobals_ContinuousModeTargetPositionLerpSpeed();
        break;
    case 2:
        // Mode 2 smooths by a blend factor and doesn't read displayStep.
        factor = 0.0f;
        break;
    default:
        break;
    }
    c.displayStep = PickScale(CompassGlobals_LerpSpeedMultipliers(), player) * factor;
    Copy4(c.player, player.position);
    c.playerInBoat = player.inBoat;
    int8_t index = 0;
    const char* variable = CompassGlobals_CurrentRealmVariable();
    if (variable == nullptr || host.readLevelByte == nullptr || !host.readLevelByte(variable, &index))
        index = 0;
    c.realmIndex = index;
    uint32_t count = 0;
    const uint64_t* realms = CompassGlobals_RealmToVariableMapping(&count);
    // A negative or too large index gives realm id 0 instead of reading outside the mapping.
    c.currentRealmId = index >= 0 && uint32_t(index) < count ? realms[index] : 0;
    c.biasX = PickScale(CompassGlobals_CurrentPathBias(), player);
    c.biasStep = PickScale(CompassGlobals_CurrentPathBiasFalloff(), player);
}

void Compass_EnterMarkerRadius(uint64_t id) {
    CompassSystem& c = Self();
    // The id goes in before the hook runs, so a script that hides the marker there makes
    // LeaveMarkerRadius find and remove it. Inserting it afterwards would leave a stale id behind.
    c.insideRadius.dictionary.InsertKey(id);
    c.SetMarkerVisible(id, false);
    Compass_NotifyWithinRadius(id, true);
}

void Compass_SetProximityMarker(uint64_t id) {
    CompassSystem& c = Self();
    const CompassHost& host = Compass_Host();
    // The old effect is stopped before the lookup, so it ends even when the new marker turns out
    // to be gone.
    if (c.proximityMarker != 0 && host.stopProximityEffect != nullptr)
        host.stopProximityEffect(c.proximityMarker);
    const CompassMarker* marker = c.FindMarker(id);
    if (marker == nullptr) { // hidden by the hook of an earlier marker
        c.proximityMarker = 0;
        return;
    }
    goGameObject* object = CompassBar_ProximityObject();
    if (object != nullptr && host.showProximityEffect != nullptr) {
        const dc::tCompassIconClass* iconClass = Compass_FindIconClass(marker->iconClass);
        host.showProximityEffect(object, CompassGraph_Position(id),
                                 iconClass != nullptr ? iconClass->InWorld_tMPIcon_Name : 0);
    }
    c.proximityMarker = id;
}

void Compass_UpdateRadiusChecks() {
    CompassSystem& c = Self();
    // The radius hooks run scripts whose requests show and hide markers while this walks the
    // table: take the ids first and look each one up again.
    uint64_t ids[kCompassMarkerSlots + 1];
    uint32_t count = 0;
    for (const auto& it : c.markers.dictionary) ids[count++] = it.KeyOf();
    const CompassHost& host = Compass_Host();
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t id = ids[i];
        if (!c.IsMarkerShown(id)) continue;
        const float d2 = CompassGraph_PointNodeDistanceSq(c.player, id);
        if (MapFloatTable_IsPositive(id)) {
            const bool inside = c.insideRadius.dictionary.Contains(id);
            // The table's value is compared with a squared distance, so a radius of 10 has to be
            // held as 100.
            const bool within = d2 <= MapFloatTable_Get(id);
            // Only a crossing goes further, so the hook is raised on entering and leaving, not
            // every frame. Markers with a radius never reach the proximity code below.
            if (within == inside) continue;
            if (within)
                Compass_EnterMarkerRadius(id);
            else
                c.LeaveMarkerRadius(id);
            continue;
        }
        const CompassNode* node = CompassGraph_Node(id);
        float proximitySq = node != nullptr ? node->proximityRadiusSq : 0.0f;
        // A node without its own proximity radius uses the global one, squared to match d2.
        if (!(proximitySq > 0.0f)) {
            const float r = CompassGlobals_InWorldMarkerIconsVisibleWithinRadius();
            proximitySq = r * r;
        }
        if (d2 > proximitySq) {
            if (c.proximityMarker == id) {
                if (host.stopProximityEffect != nullptr) host.stopProximityEffect(id);
                c.proximityMarker = 0;
            }
        } else if ((c.flags & kCompassShown) != 0 && c.proximityMarker != id) {
            Compass_SetProximityMarker(id);
        }
    }
}

void Compass_UpdateGuidePoints() {
    CompassSystem& c = Self();
    const bool located = c.edge[0] != 0 || c.edge[1] != 0;
    for (const auto& it : c.markers.dictionary) {
        CompassMarker& m = *it.ValueOf();
        // With no current edge there is no path to follow, so the guide points straight at the
        // marker's node.
        if (!located)
            Copy4(m.guide, CompassGraph_Position(m.id));
        else if (c.guidanceMode == 0)
            HopGuide(c, m);
        else
            SlideGuide(c, m);
    }
    // Cleared after the loop, because HopGuide reads the relocate bit for each marker.
    if (located && c.guidanceMode == 0) {
        c.flags &= uint8_t(~kCompassRelocate);
        c.edgeChanged = false;
    }
}

void Compass_UpdateFrame() {
    CompassSystem& c = Self();
    CompassGraph_UpdateActiveRegions();
    Compass_UpdateDisplayParams();
    Compass_UpdateRadiusChecks();
    CompassGraph_LocatePlayer();
    const uint64_t nearest = CompassGraph_NearerEdgeNode(c.edge);
    // Covers a player who stays on the same edge but is now nearer its other end. The guide points
    // come afterwards because they read the recomputed paths.
    if (!c.edgeChanged && nearest != c.previousNearest) CompassGraph_RecomputeAllPaths();
    c.previousNearest = nearest;
    Compass_UpdateGuidePoints();
}

void Compass_SmoothDisplayPoint(CompassMarker& marker, float dt) {
    CompassSystem& c = Self();
    // A new marker has no earlier position worth gliding from, so it jumps once.
    if ((marker.flags & kCompassMarkerNew) != 0) {
        Copy4(marker.display, marker.guide);
        marker.flags &= uint8_t(~kCompassMarkerNew);
        return;
    }
    if (c.guidanceMode == 2) {
        const float a = CompassGlobals_TargetPositionLerpFactor();
        if (a == 1.0f) {
            Copy4(marker.display, marker.guide);
            return;
        }
        // The share of the old position kept depends on elapsed time, not on the frame count. With
        // a = 0.1, a frame of 1/60 s keeps 0.9 and one of 1/30 s keeps 0.81, the same as two short
        // frames.
        const float keep = 1.0f - a != 0.0f ? std::pow(1.0f - a, dt * 60.0f) : 0.0f;
        for (int i = 0; i < 4; ++i)
            marker.display[i] = (1.0f - keep) * marker.guide[i] + keep * marker.display[i];
        return;
    }
    const float distance = Distance(marker.guide, marker.display);
    // Stops overshoot, and also handles a distance of 0 before it is divided by. Otherwise, with a
    // distance of 10 and a step of 2, the point moves a fifth of the way and 8 remain.
    if (distance <= c.displayStep) {
        Copy4(marker.display, marker.guide);
        return;
    }
    for (int i = 0; i < 3; ++i)
        marker.display[i] += (marker.guide[i] - marker.display[i]) / distance * c.displayStep;
}

// Moves both ends towards each other. A length of 10 with inset 3 gives points at 3 and 7, while a
// length of 4 moves each end by 2 so they meet in the middle. outA is written before b is last
// read, so the two must not be the same array.
void Compass_InsetSegment(const float a[4], const float b[4], float inset, float outA[4], float outB[4]) {
    const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float length = LengthOfSq(Dot3(d, d));
    Copy4(outA, a);
    Copy4(outB, b);
    if (!(length > 0.0f)) return;
    const float move = length < 2.0f * inset ? 0.5f * length : inset;
    for (int i = 0; i < 3; ++i) {
        outA[i] += d[i] / length * move;
        outB[i] -= d[i] / length * move;
    }
}

void Compass_ClosestPointOnSegment(const float a[4], const float b[4], const float p[4], float out[4]) {
    ClosestOnSegment(a, b, p, out);
}

bool Compass_ProjectionOutsideSegment(const float p[4], const float a[4], const float b[4]) {
    const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float ap[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
    const float t = Dot3(ap, d) / Dot3(d, d);
    // The ends themselves count as outside. From (0,0,0) to (10,0,0), a point at x = 12 gives t =
    // 1.2 and true, one at x = 4 gives 0.4 and false. A segment of no length yields NaN, which
    // fails both comparisons and returns true.
    return !(t > 0.0f && t < 1.0f);
}
