/*
 * Four script nodes that steer a creature by writing shared per-creature state instead of moving
 * it themselves. Three write to BodyMotion (a move-to target, a velocity with its duration, a
 * ledge flag) and the ragdoll node fills RagdollClient::request. Settings come from the action
 * record, and what was written is cleared or replaced when the node stops or deactivates. The
 * safe-spot node finishes after one completed search, the warp steps through warpState, and the
 * other two renew their output as they execute.
 */
#include "script/nodes/body/position_nodes.h"

#include "core/math/ranmar.h"
#include "core/system/assert.h"
#include "core/system/engine_frame.h"
#include "script/nodes/node_creature.h"
#include "script/script_support.h"

#include "core/math/geometry_segments.h"
#include <algorithm>

#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kMarkerNameLength = 256;

// The name string: package text counts only when its NUL lies in its block (records made by
// code are read as they are); at most 255 characters.
bool ReadName(const char* name, char (&out)[kMarkerNameLength]) {
    const char* text = ActionRecord_Text(name);
    if (text == nullptr) return false;
    const size_t length = strnlen(text, kMarkerNameLength - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
    return true;
}

// Both ends belong to the window. A start after stop, or a NaN in any argument, matches nothing.
bool InWindow(float progress, float start, float stop) {
    return start <= progress && progress <= stop;
}

bool ClientUsable(const RagdollClient* client) {
    return client != nullptr && client->enabled && client->capable;
}

} // namespace

// Measures q against each edge in turn, the last edge closing back to corner 0. At least one
// corner is required because corners[0] is read before the loop; a single corner becomes an edge
// of no length.
F3 SafeSpot_NearestBorderPoint(const F3* corners, int32_t count, F3 q) {
    F3 best = corners[0];
    float bestDistance = -1.0f;
    for (int32_t i = 0; i < count; ++i) {
        Vec4 unused;
        const F3 c = F3_Of(Geo_ClosestPointOnSegment(F3_Vec(q), F3_Vec(corners[i]),
                                                     F3_Vec(corners[(i + 1) % count]), &unused));
        const float d = F3_Length(c - q);
        if (bestDistance < 0.0f || d < bestDistance) best = c, bestDistance = d;
    }
    return best;
}

bool SafeSpot_IsOutside(const F3* corners, int32_t count, F3 q, float tolerance, float rayLength) {
    const F3 b = SafeSpot_NearestBorderPoint(corners, count, q);
    const float d = F3_Length(b - q);
    // This also keeps d = 0 away from the division below and returns false for a NaN distance.
    if (!(d > tolerance)) return false; // on the border counts as inside
    // Stretches the vector to the border point until the ray is rayLength long: with d = 2 and
    // rayLength = 100 the factor is 50. Crossings farther than rayLength from q are not counted,
    // so the length must span the polygon.
    const F3 rayEnd = q + (b - q) * (rayLength / d);
    int32_t crossings = 0;
    int32_t first = 0, previous = 0;
    for (int32_t i = 0; i < count; ++i) {
        float t = 0.0f;
        float s;
        Vec4 c1, c2;
        const float distance =
            Geo_ClosestPointsSegmentSegment(F3_Vec(q), F3_Vec(rayEnd), F3_Vec(corners[i]),
                                            F3_Vec(corners[(i + 1) % count]), &s, &t, &c1, &c2);
        int32_t kind = 0;
        // Sorts the hit by its place t along the edge: 1 at the start corner, 2 at the end corner,
        // 3 in between, 0 for no hit. The tolerance serves as a distance and also as a fraction of
        // the edge.
        if (distance <= tolerance) kind = t < tolerance ? 1 : t > 1.0f - tolerance ? 2 : 3;
        if (i == 0) first = kind;
        // A corner shared with the previous edge is counted once.
        if (kind != 0 && !(kind == 1 && i > 0 && previous == 2)) ++crossings;
        previous = kind;
    }
    // Edge 0 met it as its start and the last edge as its end. Adding one more makes three, which
    // has the parity of a single crossing, and only parity is used below.
    if (count > 1 && previous == 2 && first == 1) ++crossings; // corner 0 was counted twice
    return crossings % 2 == 0;
}

// ---------------------------------------------------------------------------------------------

void SCR_CSMoveFindSafeSpot::OnExecute(goSoldier* creature) {
    const BodyCreatureFields& body = BodyCreature();
    if ((body.stateFlags(creature) & kCreatureStateReady) == 0) return;
    const auto record = ActionRecord_As<ActionCSMoveFindSafeSpot>(Definition());
    char name[kMarkerNameLength];
    if (record.MarkersGameObjectName == nullptr || !ReadName(record.MarkersGameObjectName, name)) return;
    Vec4 markers[kSafeSpotCorners];
    const int32_t found = body.markerCorners(creature, name, markers, kSafeSpotCorners);
    if (found < 0) return; // retried next frame
    const int32_t count = std::min(found, kSafeSpotCorners);
    F3 corners[kSafeSpotCorners];
    for (int32_t i = 0; i < count; ++i) {
        corners[i] = F3_Of(markers[i]);
        corners[i].y = 0.0f;
    }
    const F3 p = BodyCreature_Position(creature);
    F3 q = p;
    if (goSoldier* partner = NodeCreature().syncPartner(creature))
        q = (p + BodyCreature_Position(partner)) * 0.5f;
    q.y = 0.0f;
    BodyMotion* motion = body.motion(creature);
    if (count > 0 && motion != nullptr && SafeSpot_IsOutside(corners, count, q, edgeTolerance, rayLength)) {
        const F3 border = SafeSpot_NearestBorderPoint(corners, count, q);
        Mat44 world;
        const float w = body.worldMatrix(creature, &world) ? Vec4_GetW(world.r[3]) : 1.0f;
        // Shifts the creature by the offset that brings q to the border, since q may be the
        // midpoint with a sync partner. With p.x = 4, q.x = 5 and the border at x = 3, the target
        // is x = 2. Height stays as it was.
        const F3 target{p.x + border.x - q.x, p.y, p.z + border.z - q.z};
        if (F3_Finite(target)) {
            MotionOverride& o = motion->override;
            o.flags |= kMotionOverrideMoveTo;
            o.moveToPosition = F3_Vec(target, w);
            o.moveToTime = record.Duration;
            o.moveToStamp = Engine_FrameNumber();
        }
    }
    // Reached also when the creature is already inside or no markers were found; only the early
    // returns above leave the node to try again.
    MarkNodeFinished();
}

void SCR_CSMoveFindSafeSpot::OnStop(goSoldier* creature) {
    if (BodyMotion* motion = BodyCreature().motion(creature)) {
        motion->override.flags &= ~kMotionOverrideMoveTo;
        motion->override.moveToTime = 0.0f;
    }
}

// ---------------------------------------------------------------------------------------------

SCR_SimpleTranslationWarp::~SCR_SimpleTranslationWarp() {
    ReleasePoses();
}

// poseSamples guards the release, so repeated calls give the pose back once. Start, deactivation
// and destruction all rely on that.
void SCR_SimpleTranslationWarp::ReleasePoses() {
    if (poseSamples) BodyCreature().releaseWarpPose(poseKey);
    poseSamples = false;
    poseKey = 0;
}

// A pose left from an earlier run is given back here, before OnExecute overwrites poseKey and its
// key is lost.
void SCR_SimpleTranslationWarp::OnStart(goSoldier* creature) {
    warpState = 0;
    startPosition = F3_Vec(BodyCreature_Position(creature), 1.0f);
    ReleasePoses();
    animNode = false;
}

void SCR_SimpleTranslationWarp::OnExecute(goSoldier* creature) {
    const BodyCreatureFields& body = BodyCreature();
    if (warpState == 0) {
        // No animation node, or a full sampled-pose table: the warp stays idle.
        animNode = body.sampleWarpPose(creature, &poseKey);
        poseSamples = animNode;
        warpState = 1;
        return;
    }
    if (!animNode) return;
    const auto record = ActionRecord_As<ActionSimpleTranslationWarp>(Definition());
    const float progress = ScriptNode_GetProgress(this);
    BodyMotion* motion = body.motion(creature);
    if (warpState == 1 && progress >= record.WarpBegin) {
        // Set before the checks below, so a failed setup is not retried and the end step still
        // runs.
        warpState = 2;
        distance = record.Distance;
        Mat44 r0, r1;
        if (record.Distance != 0.0f && motion != nullptr && body.warpRoot(creature, poseKey, progress, &r0) &&
            body.warpRoot(creature, poseKey, record.WarpEnd, &r1) && body.worldMatrix(creature, &warpWorld)) {
            Mat44 inverse0, remaining;
            Mat44_InverseAffine(&inverse0, r0);
            Mat44::Mul(r1, remaining, inverse0);
            // The root motion still to come, from the present pose to the one at WarpEnd, as a
            // world vector. The w of 0 keeps the creature's own position out of it.
            const F3 natural = F3_Of(Mat44_Transform(Vec4_WithW(remaining.r[3], 0.0f), warpWorld));
            naturalLength = F3_Length(natural);
            const F3 current = BodyCreature_Position(creature);
            const float travelled =
                record.IncludeStartDistance != 0 ? F3_Length(F3_Of(startPosition) - current) : 0.0f;
            const F3 h = F3_Normalised(F3_Of(body.movementDirection(creature)));
            // Both points lie along the movement heading: where the clip alone would arrive, and
            // where Distance asks to arrive, less the part already travelled if that is counted.
            // With Distance 5, 1 travelled and 3 natural, they are 3 and 4 ahead.
            const F3 end = current + h * naturalLength;
            const F3 aim = current + h * (record.Distance - travelled);
            warpStart = F3_Vec(current, 1.0f);
            naturalEnd = F3_Vec(end, 1.0f);
            goal = F3_Vec(aim, 1.0f);
            const ScriptMove* move = Params().move;
            // Seconds left until WarpEnd: a clip of 2 s, WarpEnd 0.75 and a local time of 0.5 s
            // give 1 s.
            const float t = move != nullptr ? ScriptClock_GetClipDuration(move->clock) * record.WarpEnd -
                                                  ScriptClock_GetLocalTime(move->clock)
                                            : 0.0f;
            // Only the difference is added, as the clip supplies its natural travel itself: 4
            // against 3 over 1 s makes 1 unit per second. The lower bound keeps a zero or negative
            // t out of the division.
            const F3 velocity = (aim - end) * (1.0f / std::max(t, 0.0001f));
            if (F3_Finite(velocity) && std::isfinite(t)) {
                motion->override.velocityTime = t;
                motion->override.velocity = F3_Vec(velocity);
            }
        }
        return;
    }
    if (warpState == 2 && progress >= record.WarpEnd) {
        warpState = 3;
        if (motion != nullptr) {
            motion->override.velocity = Vec4_Zero();
            motion->override.velocityTime = 0.0f;
        }
    }
}

// State 3 means the velocity was already cleared. A warp cut short is cleared here, and the pose
// goes back in both cases.
void SCR_SimpleTranslationWarp::OnDeactivate(goSoldier* creature) {
    if (warpState != 3) {
        warpState = 3;
        if (BodyMotion* motion = BodyCreature().motion(creature)) {
            motion->override.velocity = Vec4_Zero();
            motion->override.velocityTime = 0.0f;
        }
    }
    ReleasePoses();
}

// ---------------------------------------------------------------------------------------------

void SCR_LedgeProbe::OnFirstStart(goSoldier*) {
    delayRemaining = ActionRecord_As<ActionLedgeProbe>(Definition()).Delay;
}

void SCR_LedgeProbe::OnExecute(goSoldier* creature) {
    const BodyCreatureFields& body = BodyCreature();
    BodyMotion* motion = body.motion(creature);
    if (motion == nullptr) return;
    if (delayRemaining > 0.0f) {
        // The execution that uses up the delay does not probe: with Delay 0.1 and frames of 0.05,
        // the third one is the first to sweep.
        delayRemaining = std::max(delayRemaining - body.groupFrameTime(), 0.0f);
        return;
    }
    const auto record = ActionRecord_As<ActionLedgeProbe>(Definition());
    Mat44 world;
    if (!body.worldMatrix(creature, &world)) return;
    const F3 c = F3_Of(Mat44_Transform(Vec4_WithW(motion->probePoint, 1.0f), world));
    const float r = motion->probeRadius * record.Scale;
    const F3 x = F3_Row(world, 0), z = F3_Row(world, 2);
    const struct {
        uint8_t bit;
        F3 v;
    } directions[] = {
        {kLedgeForwards, z * -1.0f}, {kLedgeBackwards, z}, {kLedgeLeft, x * -1.0f}, {kLedgeRight, x}};
    for (const auto& direction : directions) {
        if ((record.Direction & direction.bit) == 0) continue;
        // The sphere goes out from s to a, then down to e. With r 0.5, Offset 0.1, Distance 1 and
        // Depth 2, its centre starts 0.6 above the probe point, moves 2 outwards and sinks 2.1, so
        // its underside ends 2 below the probe point, which is Depth.
        const F3 s = c + F3{0.0f, record.Offset + r, 0.0f};
        const F3 a = s + direction.v * (2.0f * r + record.Distance);
        const F3 e = a - F3{0.0f, record.Offset + record.Depth, 0.0f};
        if (!F3_Finite(s) || !F3_Finite(a) || !F3_Finite(e) || !std::isfinite(r)) continue;
        // A hit on the way out is an obstacle and a hit on the way down is ground; either one
        // rules this direction out.
        if (body.sweepSphere(creature, F3_Vec(s, 1.0f), F3_Vec(a, 1.0f), r)) continue;
        if (body.sweepSphere(creature, F3_Vec(a, 1.0f), F3_Vec(e, 1.0f), r)) continue;
        motion->ledgeDetected = 1; // the first direction with nothing below wins
        return;
    }
    motion->ledgeDetected = 0;
}

void SCR_LedgeProbe::OnStop(goSoldier* creature) {
    if (BodyMotion* motion = BodyCreature().motion(creature)) motion->ledgeDetected = 0;
}

// ---------------------------------------------------------------------------------------------

void SCR_Ragdoll::OnFirstStart(goSoldier* creature) {
    const BodyCreatureFields& body = BodyCreature();
    RagdollClient* client = body.ragdoll(creature);
    if (client == nullptr || !client->capable) return MarkNodeFinished();
    const auto record = ActionRecord_As<ActionRagdoll>(Definition());
    const ScriptMove* move = Params().move;
    const float clip = move != nullptr ? ScriptClock_GetClipDuration(move->clock) : 0.0f;
    const float length = body.moveLength(creature);
    // Turns the node's share of the move into seconds: On 0.25, Off 0.75, length 1 and a 2 s clip
    // give 1 s.
    windowSeconds = length > 0.0f ? (Off() - On()) / length * clip : 0.0f; // no length: no window
    const float end = std::min(record.RandomActivateWindowEnd, Off());
    // An empty range keeps On and draws no random number, which leaves the shared sequence
    // untouched.
    activateAt = On();
    if (On() < end) {
        TB_ASSERT(ScriptNodes_OnMainThread(),
                  "the ragdoll moment draws the program-wide RANMAR on the main thread");
        activateAt = Ranmar_RandomRange(On(), end);
    }
    // Plain on-collision waits for a ragdoll that is already running to end before it requests
    // anything; the keep-active state does not wait.
    waitForRagdollEnd = ClientUsable(client) && client->active && record.State == kRagdollActivateOnCollision;
    firstRequest = true;
    OnExecute(creature);
}

void SCR_Ragdoll::OnExecute(goSoldier* creature) {
    RagdollClient* client = BodyCreature().ragdoll(creature);
    if (!ClientUsable(client)) return;
    if (waitForRagdollEnd) {
        if (client->active) return;
        waitForRagdollEnd = false;
    }
    const float progress = ScriptNode_GetProgress(this);
    if (progress < activateAt) return;
    const auto record = ActionRecord_As<ActionRagdoll>(Definition());
    uint8_t state = 0;
    switch (record.State) {
    case kRagdollOff:
        state = 0;
        break;
    case kRagdollActive:
        state = 1;
        break;
    case kRagdollActivateOnCollision:
    case kRagdollActivateOnCollisionOrKeepActive:
        // Stays at 1 once the request holds 1, so a triggered ragdoll is not sent back to waiting.
        // A negative ForceRagdollTime turns the forced start off.
        state = client->request.state == 1 ||
                        (record.ForceRagdollTime >= 0.0f && progress >= record.ForceRagdollTime)
                    ? 1
                    : 2;
        break;
    default:
        return; // a state outside the enumeration requests nothing
    }
    if (!client->requestValid) return;
    RagdollRequest& r = client->request;
    if (record.UseAlternativeParams != 0) r.altParams = record.UseAlternativeParams;
    r.state = state;
    r.source = 4;
    r.velocityFromAnimation = record.VelocityFromAnimation;
    r.windowSeconds = windowSeconds;
    r.gravity = -record.Gravity;
    // The inhibit times go out with each request up to and including the first one of state 1;
    // later requests carry 0.
    r.inhibitGroundPush = firstRequest ? record.TimeToInhibitGroundPush : 0.0f;
    r.inhibitWallPush = firstRequest ? record.TimeToInhibitWallPush : 0.0f;
    r.inhibitRoll = firstRequest ? record.TimeToInhibitRoll : 0.0f;
    r.allowImpulse = progress >= record.AllowImpulseStart;
    r.useCustomGravity = record.UseCustomGravity != 0;
    r.includeCapsule = record.IncludeCapsuleForActivateOnCollision != 0;
    // Collision triggers are offered only while waiting in state 2; in the other states they are
    // all written as false.
    const bool onCollision = state == 2;
    const bool ground = onCollision && InWindow(progress, record.GroundCollisionDetectionStart,
                                                record.GroundCollisionDetectionStop);
    const bool wall = onCollision && InWindow(progress, record.WallCollisionDetectionStart,
                                              record.WallCollisionDetectionStop);
    const bool creatures = onCollision && InWindow(progress, record.CreatureCollisionDetectionStart,
                                                   record.CreatureCollisionDetectionStop);
    r.onFlatGround = record.ActivateOnFlatGroundCollision != 0 && ground;
    r.onSlopedGround = record.ActivateOnSlopedGroundCollision != 0 && ground;
    r.onWall = record.ActivateOnWallCollision != 0 && wall;
    r.onRegularCreature = record.ActivateOnRegularCreatureCollision != 0 && creatures;
    r.onLargeCreature = record.ActivateOnLargeCreatureCollision != 0 && creatures;
    if (state == 1) firstRequest = false;
}

// Replaces the whole request, which also drops the collision triggers and inhibit times. A zero
// for the alternative parameters is written here too, whereas OnExecute skips it.
void SCR_Ragdoll::OnDeactivate(goSoldier* creature) {
    RagdollClient* client = BodyCreature().ragdoll(creature);
    if (!ClientUsable(client) || !client->requestValid) return;
    RagdollRequest exit{};
    exit.altParams = ActionRecord_As<ActionRagdoll>(Definition()).UseAlternativeParamsOnExit;
    exit.state = 0;
    exit.source = 4;
    exit.velocityFromAnimation = 1.0f;
    exit.windowSeconds = 1.0f;
    exit.gravity = -9.81f;
    exit.allowImpulse = true;
    client->request = exit;
}
