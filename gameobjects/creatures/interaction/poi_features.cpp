/*
 * Runs one feature of a point of interest for one creature and leaves the result in the context: a
 * place and facing to reach, moves to play and outcome bytes such as done. PoiFeature_Execute
 * dispatches on the kind; a step gets one call with begin set, which fills the requests, and later
 * calls without it, which test whether the step is over. What has to last between those calls
 * lives in PoiFeatureRuntime, since PoiFeatureContext_Init wipes the context. Questions about
 * moves and assets go through the g_poi table. Mood and flag changes are only collected here and
 * reach the soldier through ModifySoldierRequest_Execute or the queued request.
 */
#include "gameobjects/creatures/interaction/poi_features.h"

#include "core/math/mat44_build.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/interaction/creature_interaction.h"
#include "gameobjects/creatures/soldier/creature_turning.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/player_seams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Each entry may be null, so each use tests it first and falls back to a value that reads as
// "none" or "not active".
PoiFeatureServices g_poi{};
const char* g_chainedWeapon = "Ridare";

// The cosine of 45 degrees: a player has to face within that angle of the approach direction to
// arrive.
constexpr float kPlayerArrivalCosine = 0.70710677f;
constexpr float kWarpTime = 6.5f;
constexpr float kNearlyComplete = 0.99f;
constexpr float kDegrees = 0.017453292f;
constexpr uint32_t kInteractionNoArrival = 0x800;
constexpr uint32_t kSoldierFlagPoiHold = 0x40000;
constexpr int32_t kAssetBranch = 972;
constexpr int32_t kMoveMode = 8;
constexpr uint64_t kRestoreWeapon = StringHash64NoCase("RestoreWeapon");
// The moves that board a boat: their participant gets the boat-entry byte.
constexpr uint64_t kBoatEntryMoves[] = {
    StringHash64NoCase("MOV_BoatEnterR"), StringHash64NoCase("MOV_BoatEnterL"),
    StringHash64NoCase("MOV_BoatEnterFromBeachL"), StringHash64NoCase("MOV_BoatEnterFromBeachR")};
uint8_t BoatEntry(uint64_t moveHash) {
    for (uint64_t h : kBoatEntryMoves)
        if (h == moveHash) return 1;
    return 0;
}

float X(const Vec4& v) {
    return Vec4_GetX(v);
}
float Y(const Vec4& v) {
    return Vec4_GetY(v);
}
float Z(const Vec4& v) {
    return Vec4_GetZ(v);
}
/// A point of the POI's space in the world.
Vec4 PlacePoint(const Mat44& m, const Vec4& p) {
    const float x = X(p), y = Y(p), z = Z(p);
    return Vec4_Set(x * X(m.r[0]) + y * X(m.r[1]) + z * X(m.r[2]) + X(m.r[3]),
                    x * Y(m.r[0]) + y * Y(m.r[1]) + z * Y(m.r[2]) + Y(m.r[3]),
                    x * Z(m.r[0]) + y * Z(m.r[1]) + z * Z(m.r[2]) + Z(m.r[3]), 1.0f);
}
// Like PlacePoint but without the translation row and with w 0, so moving the POI leaves
// directions unchanged.
Vec4 PlaceDirection(const Mat44& m, const Vec4& d) {
    const float x = X(d), y = Y(d), z = Z(d);
    return Vec4_Set(x * X(m.r[0]) + y * X(m.r[1]) + z * X(m.r[2]),
                    x * Y(m.r[0]) + y * Y(m.r[1]) + z * Y(m.r[2]),
                    x * Z(m.r[0]) + y * Z(m.r[1]) + z * Z(m.r[2]), 0.0f);
}
/// A world direction in the POI's space (the matrix taken as a rotation).
Vec4 IntoPoi(const Mat44& m, const Vec4& d) {
    // Dot products with the three axes, which is the transpose of PlaceDirection. It undoes that
    // only while the axes are unit length and at right angles.
    return Vec4_Set(X(d) * X(m.r[0]) + Y(d) * Y(m.r[0]) + Z(d) * Z(m.r[0]),
                    X(d) * X(m.r[1]) + Y(d) * Y(m.r[1]) + Z(d) * Z(m.r[1]),
                    X(d) * X(m.r[2]) + Y(d) * Y(m.r[2]) + Z(d) * Z(m.r[2]), 0.0f);
}
// Height is left out, so a creature straight above the point is at distance 0.
float HorizontalDistance(const Vec4& a, const Vec4& b) {
    return std::hypot(X(a) - X(b), Z(a) - Z(b));
}

struct CreaturePlace {
    Vec4 position = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    Vec4 facing = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
};
// Row 3 of the world matrix is the position and row 2 the facing. A creature without an object
// stands at the origin facing +Z.
CreaturePlace PlaceOf(goSoldier* creature) {
    CreaturePlace p;
    if (creature == nullptr || creature->gameObject == nullptr) return p;
    Mat44 world;
    creature->gameObject->transform.GetWorldMatrix(&world);
    p.position = world.r[3];
    p.facing = world.r[2];
    return p;
}
bool IsPlayer(goSoldier* creature) {
    return creature != nullptr && creature->GetController() != nullptr &&
           creature->GetController()->AsPlayer() != nullptr;
}
uint64_t IdOfCreature(goSoldier* creature) {
    return creature != nullptr && creature->gameObject != nullptr ? GameObjectId_Of(creature->gameObject) : 0;
}
bool NearlyComplete(goSoldier* creature) {
    const float progress = g_poi.primaryProgress != nullptr ? g_poi.primaryProgress(creature) : -1.0f;
    // A negative progress, also the fallback without the service, counts as complete, so a step
    // never waits on a move whose progress cannot be read. 0.5 goes on, 0.995 is complete.
    return progress < 0.0f || progress > kNearlyComplete;
}
void WriteMoveSlot(PoiFeatureContext* c, int32_t slot, const void* move) {
    auto& r = c->moveRequest;
    r.target = IdOfCreature(c->creature);
    r.mode = kMoveMode;
    // The other two slots are emptied, so a move left there by an earlier feature is not requested
    // along with this one. A null move empties all three.
    for (int32_t i = 0; i < 3; ++i) r.slots[i] = i == slot ? move : nullptr;
    r.participantCount = 0;
    r.synchRequested = 0;
}
void SetAlignTarget(PoiFeatureContext* c, const Mat44& poi, const PoiFeature& f, const Vec4& direction,
                    bool begin) {
    c->targetPosition = PlacePoint(poi, f.offset);
    c->targetDirection = direction;
    c->value = 0;
    c->hasTarget = 1;
    c->bestDistance = HorizontalDistance(PlaceOf(c->creature).position, c->targetPosition);
    c->alignValue = f.alignValue;
    // The first call only publishes the target. Later calls refresh it and end the step once the
    // creature is no longer aligning, or at once without the service.
    if (begin)
        c->firstEvaluation = 1;
    else if (g_poi.aligning == nullptr || !g_poi.aligning(c->creature))
        c->done = 1;
}
// The move-complete rule of kForceMove, kForceBranch and kForceSynch.
void MoveStep(PoiFeatureContext* c, const PoiFeature& f, const void* move, bool begin) {
    const bool untilComplete = (f.flags & kFEndOnMoveComplete) != 0;
    // Without kFEndOnMoveComplete the step is over as soon as the move is requested. With it the
    // first call must not test the move, which has only just been requested; later calls end the
    // step when another move is active or progress passes 0.99.
    if (begin) {
        if (!untilComplete) c->done = 1;
        return;
    }
    if (!untilComplete) {
        c->done = 1;
        return;
    }
    const bool active = g_poi.isActiveMove != nullptr && g_poi.isActiveMove(c->creature, move);
    if (!active || NearlyComplete(c->creature)) c->done = 1;
}

void Approach(PoiFeatureContext* c, PoiFeaturePoi* poi, const Mat44& m, const PoiFeature& f,
              PoiFeatureRuntime* rt, bool begin) {
    if (f.skip != 0) {
        c->done = 1;
        poi->releasedOccupant = true;
        return;
    }
    const CreaturePlace at = PlaceOf(c->creature);
    // The runtime copies follow the feature until the point has been shifted; refreshing them
    // afterwards would undo the shift and the doubled radius.
    if (!rt->approachMoved) {
        rt->approachPoint = f.approachPoint;
        rt->arrivalRadius = f.arrivalRadius;
    }
    // Pushes the point on by one arrival radius along the creature's line to it and doubles the
    // radius. With the creature at z 0, the point at 5 and radius 1, the point becomes 6 and the
    // radius 2: arrival still begins at z 4, but the creature now heads past the original point.
    // approachMoved keeps this to one shift.
    if (begin && f.fixed == 0 && poi->arrivalTrigger && !rt->approachMoved) {
        const Vec4 world = PlacePoint(m, rt->approachPoint);
        Vec4 along = f.approachDirection;
        const float dx = X(world) - X(at.position), dy = Y(world) - Y(at.position),
                    dz = Z(world) - Z(at.position);
        const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
        // Beyond maxDistance the authored direction is used instead. The test for a positive
        // length also avoids a division by zero when the creature stands on the point.
        if (length < f.maxDistance && length > 0.0f)
            along = IntoPoi(m, Vec4_Set(dx / length, dy / length, dz / length, 0.0f));
        rt->approachPoint = Vec4_Set(X(rt->approachPoint) + X(along) * rt->arrivalRadius,
                                     Y(rt->approachPoint) + Y(along) * rt->arrivalRadius,
                                     Z(rt->approachPoint) + Z(along) * rt->arrivalRadius, 1.0f);
        rt->arrivalRadius *= 2.0f;
        rt->approachMoved = true;
    }
    const Vec4 point = PlacePoint(m, rt->approachPoint);
    const Vec4 direction = PlaceDirection(m, f.approachDirection);
    const float distance = HorizontalDistance(at.position, point);
    // Among several approaches evaluated into one context the nearest gives the target: 3 replaces
    // 4, while an equal distance keeps the earlier one.
    if (c->hasTarget == 0 || distance < c->bestDistance) {
        c->targetPosition = point;
        c->targetDirection = direction;
        c->bestDistance = distance;
        c->value = f.value;
        c->hasTarget = 1;
        c->firstEvaluation = 0;
    }
    c->approachStraight = f.fixed;
    c->approachByte2 = f.second;
    c->approachValue1 = float(f.values[0]);
    c->approachValue2 = float(f.values[1]);
    c->withinRange = distance < f.maxDistance ? 1 : 0;
    // Inside the radius the no-arrival flag turns arrival into blocked. Other creatures arrive by
    // distance alone, whereas a player also has to face along the approach direction: 30 degrees
    // off gives about 0.87 and arrives, 60 degrees gives 0.5 and does not. Once set, arrived stays
    // set in the runtime, even if the creature steps out again.
    if (distance <= rt->arrivalRadius) {
        if ((c->creature->interactionFlags & kInteractionNoArrival) != 0)
            c->blocked = 1;
        else if (!IsPlayer(c->creature) ||
                 X(direction) * X(at.facing) + Y(direction) * Y(at.facing) + Z(direction) * Z(at.facing) >
                     kPlayerArrivalCosine)
            rt->arrived = true;
    }
    // With pendingTrigger17 set, arrival releases the occupant and leaves the step running;
    // otherwise it ends the step.
    if (rt->arrived) {
        if (poi->pendingTrigger17)
            poi->releasedOccupant = true;
        else
            c->done = 1;
    }
    // A time value above the limit ends the step with a warp whether or not the creature arrived,
    // so an unreachable point cannot hold it forever.
    if (c->timeValue > kWarpTime) {
        c->warp = 1;
        c->done = 1;
    }
}

void Weapon(PoiFeatureContext* c, const PoiFeature& f, PoiFeatureRuntime* rt, bool begin) {
    goSoldier* s = c->creature;
    const bool system = s->GetAttachmentSystem() != nullptr;
    uint64_t weapon = f.weaponName != nullptr ? StringHash64NoCase(f.weaponName) : 0;
    // "RestoreWeapon" is no weapon of its own: it stands for the id the creature held before,
    // which is looked up and compared from here on.
    if (weapon == kRestoreWeapon && system) weapon = s->previousWeaponId;
    if (begin) {
        const void* change = goCreature_FindWeaponMove(s, weapon, false);
        rt->weaponChangeMove = change;
        rt->weaponStarted = false;
        rt->weaponDone = false;
        // Only slot 2 is written, so moves in the other two slots stay requested. Without a change
        // move weaponDone is set at once, which lets the next call end the step instead of waiting
        // for a move that was never requested.
        if (change != nullptr) {
            c->moveRequest.target = IdOfCreature(s);
            c->moveRequest.mode = kMoveMode;
            c->moveRequest.slots[2] = change;
            c->moveRequest.weaponByte = f.weaponByte;
        } else {
            rt->weaponDone = true;
        }
        return;
    }
    // A feature with a hash follows that move's progress rather than the change move. With
    // threshold 0.6, a progress of 0.4 waits as long as some non-primary move is active, and 0.6
    // ends the step. It also ends when nothing is active or the hashed move reports a negative
    // progress.
    if (f.hash != 0) {
        const float least = g_poi.leastProgressOf != nullptr ? g_poi.leastProgressOf(s, f.hash) : -1.0f;
        if (least >= 0.0f) rt->weaponStarted = true;
        const bool any = g_poi.hasActiveMoves != nullptr && g_poi.hasActiveMoves(s);
        if (!any || least < 0.0f || least >= f.threshold) rt->weaponDone = true;
        const bool nonPrimary = g_poi.nonPrimaryActive != nullptr && g_poi.nonPrimaryActive(s);
        if (!nonPrimary || rt->weaponDone) c->done = 1;
        return;
    }
    if (!system) {
        c->done = 1;
        return;
    }
    // The chained weapon is tested by its throwable descriptor, not by what is equipped: the step
    // waits until no throwable carries that weapon id.
    if (f.weaponName != nullptr && std::strcmp(f.weaponName, g_chainedWeapon) == 0) {
        if (!goCreature_HasThrowableForWeapon(s, weapon)) c->done = 1;
        return;
    }
    // While the change move plays only its progress counts, so the step does not end early because
    // the weapon already reads as equipped.
    if (rt->weaponChangeMove != nullptr && g_poi.isActiveMove != nullptr &&
        g_poi.isActiveMove(s, rt->weaponChangeMove)) {
        const float progress = g_poi.primaryProgress != nullptr ? g_poi.primaryProgress(s) : -1.0f;
        if (progress > f.threshold) c->done = 1;
        return;
    }
    // Without a change move the weapon may never come: the step ends.
    if (rt->weaponDone || goCreature_IsWeaponEquipped(s, weapon)) c->done = 1;
}

void ForceSynch(PoiFeatureContext* c, const Mat44& m, const PoiFeature& f, bool begin) {
    // Looked up on later calls as well, since the completion test below compares the active move
    // with it.
    const void* asset =
        g_poi.findAsset != nullptr ? g_poi.findAsset(c->creature, kAssetBranch, f.hash) : nullptr;
    if (begin && asset != nullptr) {
        auto& r = c->moveRequest;
        // The whole request is reset first, so slots, weapon byte and participants of an earlier
        // feature do not mix with the synchronised move.
        r = {};
        r.target = IdOfCreature(c->creature);
        r.mode = 0;
        for (int32_t i = 0; i < 4; ++i) r.anchor[i] = m.r[i];
        r.anchorJoint = -1;
        r.anchorMode = 1;
        r.synchByte = f.synchByte;
        r.synchRequested = 1;
        for (int32_t i = 0; i < f.participantCount && i < kPoiFeatureParticipants; ++i) {
            const PoiFeature::Participant& p = f.participants[i];
            // Participants are searched for around the POI's position by radius and filter, unlike
            // in BuildSynch, where they are named by object id.
            goSoldier* who = g_poi.findParticipant != nullptr
                                 ? g_poi.findParticipant(m.r[3], p.radius, p.entityFilter)
                                 : nullptr;
            const void* move = who != nullptr && g_poi.findAsset != nullptr
                                   ? g_poi.findAsset(who, kAssetBranch, p.moveHash)
                                   : nullptr;
            if (move == nullptr) continue; // a participant without its move is left out
            // The count grows only for entries that are kept, so the list has no gaps: if the
            // second of three has no move, the third lands at index 1.
            r.participants[r.participantCount++] = {IdOfCreature(who), move, -1.0f, BoatEntry(p.moveHash)};
        }
    }
    if (begin) {
        if ((f.flags & kFEndOnMoveComplete) == 0) c->done = 1;
        return;
    }
    if ((f.flags & kFEndOnMoveComplete) != 0) {
        const bool active = g_poi.isActiveMove != nullptr && g_poi.isActiveMove(c->creature, asset);
        if (!active || NearlyComplete(c->creature)) c->done = 1;
    }
}

void BuildSynch(PoiFeatureContext* c, const Mat44& m, const PoiFeature& f, PoiFeatureRuntime* rt, bool begin,
                goGameObject* target, float frameTime) {
    if (begin) {
        c->synchAllowed = 1;
        c->done = 0;
        rt->blendElapsed = 0.0f;
        const void* asset =
            g_poi.findAsset != nullptr ? g_poi.findAsset(c->creature, kAssetBranch, f.hash) : nullptr;
        // The blend starts from where the creature stands, passed through the asset's root motion,
        // and the anchor is placed there at once. The later calls move it from this matrix towards
        // the target, so it has to be kept in the runtime.
        if (f.blendFraction > 0.0f) {
            rt->blendStart = Mat44_Identity();
            if (c->creature->gameObject != nullptr)
                c->creature->gameObject->transform.GetWorldMatrix(&rt->blendStart);
            if (g_poi.applyRootMotion != nullptr) g_poi.applyRootMotion(c->creature, asset, &rt->blendStart);
            if (g_poi.placeAnchor != nullptr) g_poi.placeAnchor(rt->blendStart);
        }
        // Without an asset no synchronised move is requested, though the blend start above has
        // already been set.
        if (asset == nullptr) return;
        auto& r = c->moveRequest;
        r.target = IdOfCreature(c->creature);
        r.mode = 0;
        for (int32_t i = 0; i < 4; ++i) r.anchor[i] = m.r[i];
        // The mode tells a move anchored to a target object (2) from one anchored to the POI alone
        // (1); the matrix given is the POI's in both cases.
        r.anchorMode = target != nullptr ? 2 : 1;
        r.anchorJoint = -1;
        r.synchRequested = 1;
        r.participantCount = 0;
        for (int32_t i = 0; i < f.participantCount && i < kPoiFeatureParticipants; ++i) {
            const PoiFeature::Participant& p = f.participants[i];
            goGameObject* object = Interaction_PresentObject(p.objectId);
            auto* who = object != nullptr ? dynamic_cast<goSoldier*>(object->controller) : nullptr;
            const void* move = who != nullptr && g_poi.findAsset != nullptr
                                   ? g_poi.findAsset(who, kAssetBranch, p.moveHash)
                                   : nullptr;
            if (move == nullptr) continue;
            r.participants[r.participantCount++] = {p.objectId, move, -1.0f, BoatEntry(p.moveHash)};
        }
        return;
    }
    // After the start the step lasts as long as the creature is flagged as synchronised. Without
    // the service this test is skipped and the step is not ended here.
    if (g_poi.flaggedSynchronised != nullptr && !g_poi.flaggedSynchronised(c->creature)) {
        c->done = 1;
        return;
    }
    if (target == nullptr || f.blendFraction <= 0.0f) return;
    const float progress = g_poi.primaryProgress != nullptr ? g_poi.primaryProgress(c->creature) : -1.0f;
    // The anchor moves only in the first blendFraction of the move; after that, or with unreadable
    // progress, it stays where it was last placed.
    if (progress < 0.0f || progress >= f.blendFraction) return;
    // Elapsed time stops at the duration. With a duration of 0.5 and 0.25 elapsed, the easing
    // gives 0.5 and the anchor sits halfway. The target's matrix is read again each call, so a
    // moving target is followed.
    rt->blendElapsed = std::min(rt->blendElapsed + frameTime, f.blendDuration);
    const float s = std::clamp(PoiBuildSynch_Ease(rt->blendElapsed, f.blendDuration), 0.0f, 1.0f);
    Mat44 joint;
    target->transform.GetWorldMatrix(&joint);
    Mat44 anchor;
    Mat44_Interpolate(&anchor, rt->blendStart, joint, s);
    if (g_poi.placeAnchor != nullptr) g_poi.placeAnchor(anchor);
}

} // namespace

// The table is copied, so the caller's need not outlive the call; null empties every entry.
void PoiFeatureServices_Install(const PoiFeatureServices* services) {
    g_poi = services != nullptr ? *services : PoiFeatureServices{};
}
void PoiFeatures_SetChainedWeaponName(const char* name) {
    // Only the pointer is kept, so the string must live as long as it may be compared. Null leaves
    // the current name.
    if (name != nullptr) g_chainedWeapon = name;
}
void PoiFeatureRuntime_Reset(PoiFeatureRuntime* runtime) {
    if (runtime != nullptr) *runtime = PoiFeatureRuntime{};
}

// A smoothstep from 0 to 1 with no slope at either end: a quarter of the duration gives 0.156,
// half gives 0.5. A zero or negative duration counts as finished, and the negated comparison sends
// a NaN to 1 as well.
float PoiBuildSynch_Ease(float elapsed, float duration) {
    const float t = duration > 0.0f ? elapsed / duration : 1.0f;
    if (!(t < 1.0f)) return 1.0f;
    return t * t * (3.0f - 2.0f * t);
}

// Everything is reset to defaults first, so nothing of an earlier evaluation carries over. The
// creature may be null, which makes the request's target 0; the context may not.
void PoiFeatureContext_Init(PoiFeatureContext* context, goSoldier* creature, float timeValue,
                            bool restricted) {
    *context = PoiFeatureContext{};
    context->creature = creature;
    context->soldierRequest.target = IdOfCreature(creature);
    context->timeValue = timeValue;
    context->restricted = restricted ? 1 : 0;
}

// False means that an argument was missing or the kind unknown and nothing was written. True says
// only that the feature was handled; whether the step is over is told by done in the context.
bool PoiFeature_Execute(PoiFeatureContext* c, PoiFeaturePoi* poi, const Mat44& m, const PoiFeature& f,
                        PoiFeatureRuntime* rt, bool begin, goGameObject* target) {
    if (c == nullptr || c->creature == nullptr || poi == nullptr || rt == nullptr) return false;
    if (f.kind >= kPoiFeatureKinds) {
        tb::DebugPrintf("poi: feature kind %u is none of the known ones: skipped\n", unsigned(f.kind));
        return false;
    }
    const CreaturePlace at = PlaceOf(c->creature);
    switch (f.kind) {
    case kApproach:
        Approach(c, poi, m, f, rt, begin);
        break;
    case kIdle:
        // Staying put fills the target only if no earlier feature did. The distance of 0 then
        // keeps it, because an approach evaluated later would need a smaller one to replace it.
        if (c->hasTarget == 0) {
            c->targetPosition = m.r[3];
            c->targetDirection = m.r[2];
            c->value = 0;
            c->bestDistance = 0.0f;
            c->hasTarget = 1;
            c->firstEvaluation = 0;
        }
        c->pending = 0;
        break;
    case kForceMove: {
        const void* move = g_poi.findMove != nullptr ? g_poi.findMove(c->creature, f.hash) : nullptr;
        if (begin) WriteMoveSlot(c, 1, move);
        MoveStep(c, f, move, begin);
        break;
    }
    case kForceBranch: {
        const void* branch =
            g_poi.findAsset != nullptr ? g_poi.findAsset(c->creature, kAssetBranch, f.hash) : nullptr;
        // A missing branch ends the step before the request is touched, so the slots keep what
        // they held.
        if (begin && branch == nullptr) {
            c->done = 1;
            break;
        }
        if (begin) WriteMoveSlot(c, 0, branch);
        MoveStep(c, f, branch, begin);
        break;
    }
    case kForceAlign: {
        // The POI's facing turned about its up axis by each angle; the closest to the creature's.
        const Vec4 facing = m.r[2], side = m.r[0];
        Vec4 best = facing;
        // Below the dot product of any two unit vectors, so the first angle always replaces the
        // plain facing; ties keep the earlier angle. With the POI facing +Z, its side +X and
        // angles 0 and 90, a creature facing +X scores 0 and 1, and the turned direction +X is
        // taken. Without angles the POI's facing stands.
        float bestDot = -2.0f;
        for (int32_t i = 0; i < f.angleCount && i < kPoiAlignAngles; ++i) {
            const float a = f.angles[i] * kDegrees, cs = std::cos(a), sn = std::sin(a);
            const Vec4 d = Vec4_Set(X(facing) * cs + X(side) * sn, Y(facing) * cs + Y(side) * sn,
                                    Z(facing) * cs + Z(side) * sn, 0.0f);
            const float dot = X(d) * X(at.facing) + Y(d) * Y(at.facing) + Z(d) * Z(at.facing);
            if (dot > bestDot) bestDot = dot, best = d;
        }
        SetAlignTarget(c, m, f, best, begin);
        break;
    }
    case kForceSimpleAlign:
        SetAlignTarget(c, m, f, PlaceDirection(m, f.direction), begin);
        break;
    case kForceSynch:
        ForceSynch(c, m, f, begin);
        break;
    case kForceDetach:
        c->detach = 1;
        c->done = 1;
        break;
    case kForceMood: {
        const uint32_t mood = g_poi.findMood != nullptr ? g_poi.findMood(f.hash) : 0;
        // The mood joins the set or the clear mask with an or, so several mood features in one
        // context add up. 0 means the mood was not found.
        if (mood != 0) (f.setMood != 0 ? c->soldierRequest.moodSet : c->soldierRequest.moodClear) |= mood;
        c->pending = 0;
        break;
    }
    case kWeapon:
        Weapon(c, f, rt, begin);
        break;
    case kAllowSynch: {
        const bool flagged = g_poi.flaggedSynchronised != nullptr && g_poi.flaggedSynchronised(c->creature);
        const bool inSync = g_poi.inSyncMove != nullptr && g_poi.inSyncMove(c->creature);
        if (begin) {
            // Synchronising is refused when the creature is already flagged as synchronised or is
            // not in a sync move. The same condition ends the step on later calls, so it lasts
            // while the move would allow it.
            if (flagged || !inSync) c->synchAllowed = 0;
            c->done = 0;
        } else if (flagged || !inSync) {
            c->done = 1;
        }
        break;
    }
    case kBuildSynch:
        BuildSynch(c, m, f, rt, begin, target, PlayerSeam_Clock().frameStep);
        break;
    case kReturnToNav:
        WriteMoveSlot(c, 0, g_poi.bankEntry != nullptr ? g_poi.bankEntry(c->creature, 1) : nullptr);
        c->done = 1;
        break;
    case kEnterTraversePath: {
        const void* path = g_poi.findPath != nullptr ? g_poi.findPath(c->creature, f.pathName) : nullptr;
        if (begin) {
            if (g_poi.enterPath != nullptr) g_poi.enterPath(c->creature, f.pathObject, f.pathName);
            WriteMoveSlot(c, 1, path);
        } else if (g_poi.isActiveMove == nullptr || !g_poi.isActiveMove(c->creature, path) ||
                   NearlyComplete(c->creature)) {
            c->done = 1;
        }
        break;
    }
    case kMonitorPlayingMove: {
        const uint64_t name = g_poi.primaryMoveName != nullptr ? g_poi.primaryMoveName(c->creature) : 0;
        // With no primary move there is nothing to watch: synchronising is refused, and the step
        // neither records a move nor ends.
        if (name == 0) {
            c->synchAllowed = 0;
            break;
        }
        if (begin) {
            rt->monitoredMove = name;
            break;
        }
        // The first call stored the move's name, not its entry, so it is resolved again here. When
        // the playing data differs from that entry another move has taken over, and the step ends.
        const void* entry =
            g_poi.moveSetEntry != nullptr ? g_poi.moveSetEntry(c->creature, rt->monitoredMove) : nullptr;
        const void* data = g_poi.primaryMoveData != nullptr ? g_poi.primaryMoveData(c->creature) : nullptr;
        if (entry != data || NearlyComplete(c->creature)) c->done = 1;
        break;
    }
    default:
        // The POI client's own kinds (banter, activation, cooldown, advertising, events, sound).
        break;
    }
    return true;
}

namespace {
void ApplySoldierChange(const PoiSoldierChange& r, goSoldier* fallback) {
    goGameObject* object = Interaction_PresentObject(r.target);
    auto* soldier = object != nullptr ? dynamic_cast<goSoldier*>(object->controller) : nullptr;
    // The fallback serves when the id finds no present object or one without a soldier; with a
    // null fallback the change is dropped.
    if (soldier == nullptr) soldier = fallback;
    if (soldier == nullptr) return;
    if (r.setFlag != 0)
        soldier->soldierFlags |= kSoldierFlagPoiHold;
    else if (r.clearFlag != 0)
        soldier->soldierFlags &= ~kSoldierFlagPoiHold;
    // True when either mask has a bit. Clearing wins over setting: mask 4 with set 3 and clear 2
    // gives 7 without 2, which is 5.
    if (r.moodSet != 0 || r.moodSet != r.moodClear)
        goSoldier_SetMood(soldier, (r.moodSet | soldier->moodMask) & ~r.moodClear);
}
} // namespace

void ModifySoldierRequest_Execute(const PoiFeatureContext& context) {
    // An unregistered creature is still the target.
    ApplySoldierChange(context.soldierRequest, context.creature);
}

// The target id does not count, so a request that names a creature but changes nothing reads as
// empty.
bool PoiSoldierChange_Any(const PoiSoldierChange& change) {
    return (change.setFlag | change.clearFlag) != 0 || (change.moodSet | change.moodClear) != 0;
}

void PoiSoldierChangeRequest::Execute(RequestContext*) {
    // Queued: the creature is found again by its id, as nothing else is known to be alive then.
    ApplySoldierChange(change, nullptr);
}
