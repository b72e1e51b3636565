/*
 * Matches creatures with traverse links and writes the chosen crossing into the creature's
 * request. CheckAgainst empties a request that is not busy and then walks the gathered links: a
 * player passes a box and a facing test, an AI is matched by its path corners. Both routes meet in
 * wypTraverse_ComputeEntry, which turns the link's node segments and the creature's facing and
 * movement into a target and a take-off, or zeroes the move hash to refuse. Nodes are used in
 * pairs, a start and start + 1 as its end. The link's frame, segments and locations must be up to
 * date before a pass, and location jobs must not be running on the links meanwhile.
 */
#include "nav/wyp_traverse_entry.h"

#include "core/math/geometry_segments.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "nav/wyp_clients.h"
#include "nav/wyp_nav_world.h"
#include "nav/wyp_traverse_link.h"

#include <recastnavigation/DetourNavMesh.h>

#include <algorithm>
#include <cmath>

namespace {

// While this is null, WypTraverseLinks_CheckCreatures does nothing; WypTraverseLinks_CheckCreature
// works without it.
wypTraverseCreatureSource g_source = nullptr;
void* g_sourceUser = nullptr;
bool g_ziplineForbidden = false;

constexpr float kDegrees = 0.017453292f;

float Dot(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Dot3(a, b));
}
Vec4 Horizontal(Vec4 v) {
    return Vec4_Set(Vec4_GetX(v), 0, Vec4_GetLane(v, 2), 0);
}
Vec4 Unit(Vec4 v) {
    // The squared length is tested before dividing, so a zero vector comes back as zero, not as
    // NaN. Callers rely on this: a creature that stands still has a zero movement direction.
    const float l2 = Dot(v, v);
    return l2 > 1e-30f ? Vec4_Scale(Vec4_WithW(v, 0), 1.0f / std::sqrt(l2)) : Vec4_WithW(v, 0);
}
Vec4 AsPoint(Vec4 v) {
    return Vec4_WithW(v, 1.0f);
}
Vec4 ClosestPointOnSegment(Vec4 p, Vec4 a, Vec4 b) {
    Vec4 t;
    return AsPoint(Geo_ClosestPointOnSegment(p, a, b, &t));
}
float AngleDegrees(Vec4 a, Vec4 b) {
    const Vec4 ua = Unit(a), ub = Unit(b);
    // Rounding can push the dot product of two unit vectors slightly past 1, where acos gives NaN,
    // hence the clamp. A zero vector gives a dot product of 0 and so reads as 90 degrees.
    return std::acos(std::clamp(Dot(ua, ub), -1.0f, 1.0f)) / kDegrees;
}
// Drops the height and turns about y; a positive angle turns +z towards +x, so (0, 0, 1) by 90
// degrees becomes (1, 0, 0).
Vec4 RotateY(Vec4 v, float degrees) {
    const float c = std::cos(degrees * kDegrees), s = std::sin(degrees * kDegrees);
    const float x = Vec4_GetX(v), z = Vec4_GetLane(v, 2);
    return Vec4_Set(x * c + z * s, 0, -x * s + z * c, 0);
}
/// Where the ray from o along d meets the vertical plane through a with normal n (o when parallel).
Vec4 OnPlane(Vec4 o, Vec4 d, Vec4 a, Vec4 n) {
    const float den = Dot(d, n);
    if (std::fabs(den) < 1e-6f) return o;
    // The factor may be negative, so a plane behind o is met as well.
    return AsPoint(Vec4_Add(o, Vec4_Scale(d, Dot(Vec4_Sub(a, o), n) / den)));
}

void ClearRequest(wypTraverseRequest* r) {
    // The whole request is overwritten by a default one, so busy has to be saved first and put
    // back.
    const uint8_t busy = r->busy;
    *r = wypTraverseRequest{};
    r->busy = busy;
}

// Writes the fields that each kind of link shares. The zipline start and the forced speeds are
// left alone, and wypTraverse_CheckPlayer sets them afterwards.
void FillRequest(wypTraverseLinkClient* link, wypTraverseCreature* c, const wypTraverseEntry& e,
                 uint64_t hash, const char* callback, float length) {
    wypTraverseRequest* r = c->request;
    const dc::tTraverseLinkType* t = link->LinkType();
    r->target = e.target;
    // A gap jump heads level from the creature to its target; other moves keep the creature's own
    // facing. The direction in the entry result is not used here.
    r->direction =
        t->TraverseType == kGapJump ? Unit(Horizontal(Vec4_Sub(e.target, c->position))) : c->facing;
    r->takeOff = e.takeOff;
    r->entryFacing = e.entryFacing;
    r->moveHash = hash;
    r->owner = link->owner;
    // Only the pointer is kept. It points into the link's record, so it is good no longer than
    // that record.
    r->callback = callback;
    r->length = length;
    r->farHeight = Vec4_GetY(link->FarEndVector());
    r->traverseType = t->TraverseType;
    r->link = link;
}

float SegmentLength(wypTraverseLinkClient* link) {
    // Measures between the first ends of the forward pair's segments, whichever direction is being
    // entered.
    const Vec4 d =
        Vec4_Sub(link->nodes[kLinkForwardStart].segment[0], link->nodes[kLinkForwardEnd].segment[0]);
    return std::sqrt(Dot(d, d));
}

const char* MoveName(const dc::tTraverseLinkType* t, bool forward) {
    return forward ? t->ForwardMoveName : t->BackwardMoveName;
}

} // namespace

void WypTraverseLinks_SetCreatureSource(wypTraverseCreatureSource source, void* user) {
    g_source = source;
    g_sourceUser = user;
}

void WypTraverseLinks_SetZiplineForbidden(bool forbidden) {
    g_ziplineForbidden = forbidden;
}

Vec4 wypTraverse_CrossingDirection(wypTraverseLinkClient* link, int32_t node) {
    // The mask keeps the index within the four nodes. A segment along +x gives (0, 0, -1), the
    // side on which a link's far end lies. Backward nodes store their ends swapped, so the same
    // formula gives the way back for them.
    const Vec4 s = Vec4_Sub(link->nodes[node & 3].segment[1], link->nodes[node & 3].segment[0]);
    // (0, 1, 0) x s: the horizontal perpendicular pointing the way the direction crosses.
    return Unit(Vec4_Set(Vec4_GetLane(s, 2), 0, -Vec4_GetX(s), 0));
}

namespace {

constexpr int32_t kCheckedLinks = 2048;

// The links a frame's creatures are checked against: every waypoint context's, once.
int32_t GatherCheckedLinks(wypTraverseLinkClient** links) {
    // WypTraverseLinks_Gather returns the full number of links even when that exceeds the
    // capacity, so the count must be cut down before it serves as the array's length.
    int32_t count = WypTraverseLinks_Gather(links, kCheckedLinks);
    if (count > kCheckedLinks) {
        static bool logged = false;
        if (!logged)
            tb::DebugPrintf("traverse links: %d links; the creatures are checked against %d\n", count,
                            kCheckedLinks);
        logged = true;
        count = kCheckedLinks;
    }
    return count;
}

void CheckAgainst(wypTraverseCreature* c, wypTraverseLinkClient* const* links, int32_t count, float dt) {
    if (c == nullptr || c->request == nullptr) return;
    // An offer lasts for one pass: it is dropped here and must be earned again. This has to come
    // before the loop, because wypTraverse_NotPastEntry compares later links with the request that
    // an earlier link filled in.
    if (c->request->busy == 0) ClearRequest(c->request);
    for (int32_t i = 0; i < count; ++i) {
        wypTraverseLinkClient* link = links[i];
        // The per-link checks read the link type without testing it, so links without one are
        // sorted out here.
        if (link == nullptr || link->LinkType() == nullptr) continue;
        // The player flag wins over the AI flag, and a creature with neither is matched with no
        // link.
        if (c->isPlayer != 0)
            wypTraverse_CheckPlayer(link, c, dt);
        else if (c->hasAI != 0)
            wypTraverse_CheckAI(link, c);
    }
}

} // namespace

void WypTraverseLinks_CheckCreatures(float dt) {
    if (g_source == nullptr) return;
    wypTraverseCreature* creatures = nullptr;
    const int32_t n = g_source(&creatures, g_sourceUser);
    if (n <= 0 || creatures == nullptr) return;
    wypTraverseLinkClient* links[kCheckedLinks];
    // The links are gathered once and shared by all creatures of the pass, since gathering walks
    // each active context.
    const int32_t count = GatherCheckedLinks(links);
    for (int32_t i = 0; i < n; ++i) CheckAgainst(&creatures[i], links, count, dt);
}

void WypTraverseLinks_CheckCreature(wypTraverseCreature* c, float dt) {
    if (c == nullptr || c->request == nullptr) return;
    wypTraverseLinkClient* links[kCheckedLinks];
    const int32_t count = GatherCheckedLinks(links);
    CheckAgainst(c, links, count, dt);
}

// Tests the position against a box in the start node's frame, with the type's activation distance
// as its depth.
bool wypTraverse_InEntryBox(wypTraverseLinkClient* link, const wypTraverseCreature& c, bool forward) {
    const dc::tTraverseLinkType* t = link->LinkType();
    const Mat44 frame = link->NodeWorld(forward ? kLinkForwardStart : kLinkBackwardStart);
    const float activation = wypHalf(t->ActivationDistance);
    // The offset of the node from the link's edge is taken out again, so the box hangs on the
    // edge. With an activation distance of 2, the forward box is centred 0.6 before the edge with
    // a half depth of 1.4, and so reaches from 2 before the edge to 0.8 past it. The backward box
    // is the mirror image at the far edge.
    const float v = forward ? activation / 2 - (wypHalf(t->ForwardStartOffset) + 0.4f)
                            : (wypHalf(t->BackwardStartOffset) + 0.4f) - activation / 2;
    const Vec4 centre =
        Vec4_Add(Vec4_Sub(frame.r[3], Vec4_Scale(frame.r[1], 0.125f)), Vec4_Scale(frame.r[2], v));
    // The height allowed is uneven: the centre lies 0.125 below the node and the half height is
    // 0.375, so a creature may be 0.5 lower than the node but only 0.25 higher.
    const float half[3] = {link->halfWidth + 0.25f, 0.375f, activation / 2 + 0.4f};
    const Vec4 d = Vec4_Sub(c.position, centre);
    for (int i = 0; i < 3; ++i)
        if (std::fabs(Dot(d, Unit(frame.r[i]))) > half[i]) return false;
    return true;
}

bool wypTraverse_FacesAcross(wypTraverseLinkClient* link, const wypTraverseCreature& c, int32_t node,
                             float maxAngle) {
    // Compares cosines, which fall as the angle grows, so no acos is needed. A limit of 60 degrees
    // asks for a dot product of at least 0.5. The facing is not flattened, so looking up or down
    // counts against the limit too.
    return std::cos(maxAngle * kDegrees) <= Dot(wypTraverse_CrossingDirection(link, node), Unit(c.facing));
}

// Settles which of several links in one pass wins: the one whose target lies closest to the line
// of facing. With equal angles the earlier link keeps the request. A hash of 0 means nothing has
// been offered yet.
bool wypTraverse_NotPastEntry(const wypTraverseCreature& c, const wypTraverseEntry& e) {
    const wypTraverseRequest* r = c.request;
    if (r == nullptr || r->moveHash == 0) return true;
    const Vec4 facing = Unit(c.facing);
    return Dot(Unit(Vec4_Sub(e.target, c.position)), facing) >
           Dot(Unit(Vec4_Sub(r->target, c.position)), facing);
}

// The hash goes in as the wanted move and comes back as 0 when the entry is refused; in that case
// the result is left unwritten, so callers must test the hash first.
void wypTraverse_ComputeEntry(wypTraverseLinkClient* link, const wypTraverseCreature& c, int32_t startNode,
                              int32_t endNode, uint64_t* moveHash, wypTraverseEntry* out) {
    const dc::tTraverseLinkType* t = link->LinkType();
    if (t == nullptr || c.hasMove == nullptr || !c.hasMove(&c, *moveHash)) {
        *moveHash = 0;
        return;
    }
    const bool zipline = t->TraverseType == kZipline;
    // The end segment, less a part at each end.
    const Vec4 a = link->nodes[endNode].segment[0], b = link->nodes[endNode].segment[1];
    const Vec4 V = wypTraverse_CrossingDirection(link, endNode);
    const Vec4 edge = Vec4_Sub(b, a);
    const float segmentLength = std::sqrt(Dot(edge, edge));
    const Vec4 E = Unit(edge);
    // A gap jump loses a quarter of the segment at each end, other types a sixth. Of a segment 3
    // long, the jump may land on the middle 1.5 and the others on the middle 2.
    const float trim = (t->TraverseType == kGapJump ? segmentLength / 2 : segmentLength / 3) / 2;
    const Vec4 ua = AsPoint(Vec4_Add(a, Vec4_Scale(E, trim))), ub = AsPoint(Vec4_Sub(b, Vec4_Scale(E, trim)));
    // The movement must follow the link.
    const Vec4 startPos = link->NodePosition(startNode), endPos = link->NodePosition(endNode);
    const Vec4 L = Unit(Vec4_Sub(endPos, startPos));
    const Vec4 move = Unit(Horizontal(c.movement));
    // A creature without movement gets 90 degrees here and so fails the 45 degree limit below. A
    // zipline's limit of 180 lets it be entered whichever way the creature moves.
    const float moveAngle = AngleDegrees(Horizontal(L), move);
    if (moveAngle > (zipline ? 180.0f : 45.0f) ||
        (zipline &&
         (c.companionAvailable == 0 || g_ziplineForbidden || (c.isPlayer != 0 && c.ziplineLocked != 0)))) {
        *moveHash = 0;
        return;
    }
    // The lateral correction.
    const Vec4 facing = Unit(Horizontal(c.facing));
    const float fd = Dot(facing, E), md = Dot(move, E);
    float correction, spread;
    // When facing and movement lean to the same side of the crossing, the full correction holds:
    // 20 degrees of movement angle give 7. When they disagree, both values shrink with the facing
    // angle. Facing 30 degrees off gives a scaled value of about 0.353, so the 7 becomes about 4.5
    // and the spread of 15 about 9.7.
    if ((fd >= 0) == (md >= 0)) {
        correction = 0.35f * moveAngle;
        spread = 15.0f;
    } else {
        const float scaled = AngleDegrees(facing, V) * kDegrees * 0.674068f;
        correction = moveAngle * 0.35f * (1 - scaled);
        spread = 15.0f * (1 - scaled);
    }
    // A positive RotateY angle turns the crossing direction away from E: with E along +x the
    // crossing is -z and turns towards -x. The sign is flipped so that the correction follows the
    // side the movement leans to.
    if (md > 0) correction = -correction;
    const Vec4 W = AsPoint(c.position);
    const float dist = Dot(Vec4_Sub(a, W), V);
    const Vec4 Lh = Unit(Horizontal(L));
    // The two rays bound a stretch of the end line, one spread to either side of the corrected
    // link direction.
    const Vec4 H1 = OnPlane(W, RotateY(Lh, correction - spread), a, V);
    const Vec4 H2 = OnPlane(W, RotateY(Lh, correction + spread), a, V);
    // A player or companion aims where its own movement meets the end line, while others run
    // parallel to the link.
    const Vec4 aim = c.isPlayer != 0 || c.isCompanion != 0 ? OnPlane(W, move, a, V)
                                                           : AsPoint(Vec4_Add(W, Vec4_Scale(L, dist)));
    // The aim is limited twice: first to the stretch between the two rays, then to the trimmed end
    // segment. The second limit must come last, so that the target stays on the part that may be
    // landed on.
    const Vec4 P = ClosestPointOnSegment(aim, H1, H2);
    out->target = ClosestPointOnSegment(P, ua, ub);
    // The take-off over the start segment.
    const Vec4 s0 = link->nodes[startNode].segment[0], s1 = link->nodes[startNode].segment[1];
    // S1 is the start point nearest the creature and S2 the one nearest the target. The take-off
    // lies three quarters of the way from S1 to S2, is raised by the height of the far end and is
    // moved by the start offset along the crossing.
    const Vec4 S1 = ClosestPointOnSegment(W, s0, s1), S2 = ClosestPointOnSegment(out->target, s0, s1);
    const float farHeight = Vec4_GetY(link->FarEndVector());
    out->takeOff = AsPoint(
        Vec4_Add(Vec4_Add(Vec4_Add(S1, Vec4_Scale(Vec4_Sub(S2, S1), 0.75f)), Vec4_Set(0, farHeight, 0, 0)),
                 Vec4_Scale(V, wypHalf(t->ForwardStartOffset))));
    // The sum of two unit vectors points halfway between them, so the creature enters turned half
    // of the way to the crossing.
    out->entryFacing = Unit(Vec4_Add(facing, V));
    out->direction = c.facing;
    if (t->TraverseType == kMantle) {
        const float maxEntry = wypHalf(t->MaxEntryAngle);
        // The more askew the creature faces, the further the target is drawn back. Facing 30
        // degrees off with a limit of 60 gives a pull of 0.5, and an end offset of 0.4 then moves
        // the target by 0.15. Without a limit the full pull applies, which also avoids a division
        // by zero.
        const float pull = maxEntry > 0 ? std::clamp(AngleDegrees(facing, V) / maxEntry, 0.0f, 1.0f) : 1.0f;
        out->target =
            AsPoint(Vec4_Sub(out->target, Vec4_Scale(V, pull * 0.75f * wypHalf(t->ForwardEndOffset))));
        if (c.isPlayer == 0) out->entryFacing = V;
    } else if (t->TraverseType == kVault) {
        out->entryFacing = V;
    }
    // For a player on a zipline these values replace the ones worked out above; an AI keeps those.
    if (zipline && c.isPlayer != 0) {
        // The zipline start transform's height comes from the creature's clip (a seam): the node itself.
        out->takeOff = AsPoint(link->NodePosition(kLinkForwardEnd));
        out->target = AsPoint(endPos);
        out->entryFacing = Unit(Vec4_Sub(link->nodes[endNode].segment[0], link->nodes[startNode].segment[0]));
    }
}

void wypTraverse_ClaimApproachSlot(wypTraverseLinkClient* link, const wypTraverseCreature& c, bool forward) {
    // A companion never holds a slot, so it does not crowd out the others.
    if (c.isCompanion != 0) return;
    // Slots and connections share one numbering: 0 to 2 forward, 3 to 5 backward.
    const int32_t base = forward ? 0 : 3;
    int32_t best = -1;
    float bestDistance = 0;
    for (int32_t i = 0; i < 3; ++i) {
        wypApproachSlot& s = link->slots[base + i];
        const wypTraverseConnection* connection = link->connections[base + i];
        if (connection == nullptr) continue;
        // The creature's former claim is released before the choice, so it can move to a nearer
        // slot without holding two.
        if (s.holder == c.id) s = wypApproachSlot{};
        if (s.holder != 0) continue;
        const Vec4 d = Vec4_Sub(c.position, connection->start);
        float d2 = Dot(d, d);
        if (best < 0) {
            d2 = std::min(d2, 10000000.0f);
            best = i;
            bestDistance = d2;
        } else if (d2 < bestDistance) {
            best = i;
            bestDistance = d2;
        }
    }
    // With no free slot, the first one of the direction is taken over from its holder.
    if (best < 0) best = 0;
    // Claiming again restarts the timer, which wypTraverseLinkClient::AgeApproachSlots runs down.
    // A holder of 0 marks a free slot.
    link->slots[base + best] = wypApproachSlot{c.id, 3.0f};
}

// Enters without a box or facing test, because the AI's path has already led it to the link. On
// false the request is unchanged, and the caller can go on to another test.
bool wypTraverse_TryEnter(wypTraverseLinkClient* link, wypTraverseCreature* c, bool forward) {
    const dc::tTraverseLinkType* t = link->LinkType();
    const char* move = MoveName(t, forward);
    if (move == nullptr || move[0] == 0) return false;
    uint64_t hash = StringHash64NoCase(move);
    wypTraverseEntry e{};
    const int32_t start = forward ? kLinkForwardStart : kLinkBackwardStart;
    wypTraverse_ComputeEntry(link, *c, start, start + 1, &hash, &e);
    if (hash == 0) return false;
    // The slot is claimed only once the entry is accepted, so a refused creature does not block
    // others.
    wypTraverse_ClaimApproachSlot(link, *c, forward);
    const Vec4 d = Vec4_Sub(link->NodePosition(start), link->NodePosition(start + 1));
    FillRequest(link, c, e, hash, link->CallbackText(forward), std::sqrt(Dot(d, d)));
    return true;
}

void wypTraverse_CheckPlayer(wypTraverseLinkClient* link, wypTraverseCreature* c, float dt) {
    // Ageing comes before the early return, so that claims run out even while the player is on a
    // traversal or its request is busy.
    link->AgeApproachSlots(dt);
    if (c->onTraversal != 0 || c->request->busy != 0) return;
    const dc::tTraverseLinkType* t = link->LinkType();
    const float maxEntry = wypHalf(t->MaxEntryAngle);
    for (int32_t direction = 0; direction < 2; ++direction) {
        const bool forward = direction == 0;
        const int32_t start = forward ? kLinkForwardStart : kLinkBackwardStart;
        const char* move = MoveName(t, forward);
        if (move == nullptr || move[0] == 0) continue;
        // The far node must hang on an object; the cheap tests come before the entry computation.
        if (!link->NodeParented(start + 1) || !wypTraverse_InEntryBox(link, *c, forward) ||
            !wypTraverse_FacesAcross(link, *c, start, maxEntry))
            continue;
        uint64_t hash = StringHash64NoCase(move);
        wypTraverseEntry e{};
        wypTraverse_ComputeEntry(link, *c, start, start + 1, &hash, &e);
        if (hash != 0 && wypTraverse_NotPastEntry(*c, e)) {
            FillRequest(link, c, e, hash, link->CallbackText(forward), SegmentLength(link));
            if (t->TraverseType == kZipline) {
                // Set after FillRequest, which does not touch these three fields.
                c->request->ziplineStart = AsPoint(link->NodePosition(kLinkForwardEnd));
                c->request->forcedMaxSpeed = link->Record().ForcedLocomotionMaxSpeed;
                c->request->forcedAcceleration = link->Record().ForcedLocomotionAcceleration;
            }
        }
        // This also holds when the entry was refused: the backward direction is then not tried.
        return; // the first direction whose box and facing hold decides
    }
}

int32_t wypTraverse_ConnectionAt(const wypTraverseLinkClient* link, const NavMeshLocation& corner) {
    if (corner.polygon == 0) return -1;
    // A location without a graph lies on the static mesh.
    const wypNavMesh* mesh = corner.graph != nullptr ? corner.graph->Mesh() : &wypNavWorld::Get().staticMesh;
    if (mesh == nullptr || !mesh->Valid()) return -1;
    const dtMeshTile* tile = nullptr;
    const dtPoly* poly = nullptr;
    if (dtStatusFailed(mesh->mesh->getTileAndPolyByRef(dtPolyRef(corner.polygon), &tile, &poly)) ||
        poly->getType() != DT_POLYTYPE_OFFMESH_CONNECTION)
        return -1;
    // Detour puts a tile's off-mesh polygons after its ground polygons, from offMeshBase on.
    // Polygon 42 in a tile with base 40 is therefore connection 2.
    const int32_t index = int32_t(poly - tile->polys) - tile->header->offMeshBase;
    if (index < 0 || index >= tile->header->offMeshConCount) return -1;
    const float* start = tile->offMeshCons[index].pos;
    // A connection's start is stored in its tile as it was given.
    for (int32_t k = 0; k < 6; ++k) {
        const wypTraverseConnection* con = link->connections[k];
        // Exact float comparison is right here because the numbers were copied, not recomputed.
        // The mesh must match as well, since starts on moving graphs are in local coordinates and
        // can coincide between graphs.
        if (con != nullptr && con->mesh == mesh && start[0] == Vec4_GetX(con->start) &&
            start[1] == Vec4_GetY(con->start) && start[2] == Vec4_GetZ(con->start))
            return k;
    }
    return -1;
}

void wypTraverse_CheckAI(wypTraverseLinkClient* link, wypTraverseCreature* c) {
    const int32_t i = c->currentCorner;
    // A crossing needs the current corner and the one after it, so the last corner of a path never
    // matches.
    if (c->corners == nullptr || i < 0 || i + 1 >= c->cornerCount) return;
    // Connections 0 to 2 are the forward ones. If the entry is refused, the distance tests below
    // still get their turn.
    if (const int32_t k = wypTraverse_ConnectionAt(link, c->corners[i]); k >= 0)
        if (wypTraverse_TryEnter(link, c, k < 3)) return;
    const Vec4 p = c->corners[i].Position(), q = c->corners[i + 1].Position();
    auto near = [](Vec4 a, Vec4 b) {
        const Vec4 d = Vec4_Sub(a, b);
        return Dot(d, d) < 2.0f;
    };
    // Start and end must match as a pair: both locations, or the same numbered end of both
    // segments. A path that merely passes one side of the link does not count.
    auto through = [&](int32_t from, int32_t to) {
        if (near(p, link->locations[from].Position()) && near(q, link->locations[to].Position())) return true;
        for (int32_t e = 0; e < 2; ++e)
            if (near(p, link->nodes[from].segment[e]) && near(q, link->nodes[to].segment[e])) return true;
        return false;
    };
    if (through(kLinkForwardStart, kLinkForwardEnd) && wypTraverse_TryEnter(link, c, true)) return;
    if (through(kLinkBackwardStart, kLinkBackwardEnd)) wypTraverse_TryEnter(link, c, false);
}

wypTraverseNearestEntry wypTraverse_FindNearestEntry(wypTraverseLinkClient* link,
                                                     const wypTraverseCreature& c) {
    wypTraverseNearestEntry out;
    const dc::tTraverseLinkType* t = link != nullptr ? link->LinkType() : nullptr;
    if (t == nullptr) return out;
    auto midpoint = [&](int32_t node) {
        return AsPoint(
            Vec4_Scale(Vec4_Add(link->nodes[node].segment[0], link->nodes[node].segment[1]), 0.5f));
    };
    float best = 0;
    for (int32_t direction = 0; direction < 2; ++direction) {
        const bool forward = direction == 0;
        const char* move = MoveName(t, forward);
        if (move == nullptr || move[0] == 0) continue;
        const int32_t start = forward ? kLinkForwardStart : kLinkBackwardStart;
        const Vec4 at = midpoint(start), d = Vec4_Sub(at, c.position);
        const float d2 = Dot(d, d);
        // The first direction with a move is taken at any distance; the second must be strictly
        // nearer, so a tie stays forward.
        if (out.link != nullptr && !(d2 < best)) continue;
        best = d2;
        out.link = link;
        out.move = move;
        out.entry.r[3] = at;
        out.exit.r[3] = midpoint(start + 1);
        out.traverseType = t->TraverseType;
    }
    return out;
}
