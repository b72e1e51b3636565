/*
 * Moves a sphere through the world in passes and turns each hit into a new velocity and
 * displacement. CharacterMove_Run sets up the Iteration, Iterate runs until a pass ends the move
 * or the passes run out, and GroundProbe then finds the ground and writes the final position and
 * velocity. Iterate works on the sphere's centre, while input and result hold the foot position,
 * one fixed offset lower. The scratch carries the time left, a pending step-up and the wedge
 * memory from pass to pass, and the contact list grows over all passes, so an early hit can still
 * shape a later plane.
 */
#include "gameplay/movement/character_move.h"

#include "engine/physics/collision_client.h"
#include "gameplay/movement/locomotion.h"

#include <cmath>

namespace {

constexpr float kSteepestStep = 0.17364818f; // 80° from up
constexpr float kRideLift = 0.007f;
constexpr float kStepWallY = 0.9063078f; // a wall steeper than 25° beyond the edge

Vec4 MoveFlat(Vec4 v) {
    return Vec4_Set(Vec4_GetX(v), 0.0f, Vec4_GetZ(v), 0.0f);
}

Vec4 Load(const float f[4]) {
    return Vec4_Set(f[0], f[1], f[2], f[3]);
}

void StorePoint(Vec4 v, float out[4]) {
    out[0] = Vec4_GetX(v);
    out[1] = Vec4_GetY(v);
    out[2] = Vec4_GetZ(v);
    out[3] = 1.0f;
}

bool Ray(Vec4 from, Vec4 to, const collision::QueryFilter& filter, collision::QueryHit* hit) {
    float a[4], b[4];
    StorePoint(from, a);
    StorePoint(to, b);
    hit->Clear();
    return collision::RayCast(a, b, &filter, hit) != 0;
}

// Iterate passes the share of tau already used as t0, so a later pass does not start again at the
// beginning of the solve step.
bool Sweep(Vec4 from, Vec4 to, float radius, float t0, float tau, const collision::QueryFilter& filter,
           collision::QueryHit* hit) {
    float a[4], b[4];
    StorePoint(from, a);
    StorePoint(to, b);
    const float r[4] = {radius, 0.0f, 0.0f, 0.0f};
    hit->Clear();
    return collision::CastFilteredPredicted(a, b, r, t0, 1.0f, tau, &filter, hit) != 0;
}

// Works on a copy: the extra collision bit and the steep-hit callback apply to the ground casts
// only, and the sweeps in Iterate keep the caller's filter.
collision::QueryFilter GroundFilter(const collision::QueryFilter& query) {
    collision::QueryFilter f = query;
    f.CollidesWith |= 0x2u;
    f.hitCallback = &CastFilter_RejectSteep;
    return f;
}

// A hit without a client counts as standing still. Otherwise this is the velocity of the touched
// point, so a turning body gives different values at different points.
Vec4 BodyVelocity(const collision::QueryHit& hit) {
    if (hit.client == nullptr) return Vec4_Zero();
    return Vec4_WithW(hit.client->GetPointVelocity(Load(hit.localPosition)), 0.0f);
}

// One hit as the helpers see it. o runs from the centre to the hit and k is its flat unit
// direction, so kr0 is the speed toward the hit relative to the touched body, positive when
// closing in. q is the centre at contact and position the foot point below it.
struct ContactInfo {
    Vec4 o, k, hit, hitNormal, position, q, r0Unit;
    float kr0 = 0.0f;
};

// Classifies the hit by casting down from the centre and comparing the hit with the ground found
// there. The slope is the sine of the line between the two: a hit 0.3 above the ground and 0.4 to
// the side gives 0.3 / 0.5 = 0.6. Without ground the end of the ray stands in for the ground
// point.
LedgeFlags ProbeLedge(const ContactInfo& c, const ContactPlane& plane, const ControllerSettings& s,
                      const collision::QueryFilter& filter, float probeLength) {
    LedgeFlags f;
    collision::QueryHit hit;
    const Vec4 end = Vec4_Sub(c.q, Vec4_Set(0, probeLength, 0, 0));
    f.groundBelow = Ray(c.q, end, filter, &hit);
    f.groundPoint = f.groundBelow ? Load(hit.position) : end;
    const Vec4 hf = Vec4_WithW(Vec4_Sub(c.hit, f.groundPoint), 0.0f);
    const float h = Vec4_GetY(hf);
    const float hfLength = Motion_Length3(hf);
    const float slopeSin = hfLength > 0.01f ? h / hfLength : 0.0f;
    // Without a crease, a ledge top needs no ground below, motion toward the hit and a hit close
    // to the sphere's bottom. With radius 0.4 and a hit 0.3 below the centre, the hit is 0.1 above
    // the bottom, which passes a smallStep of 0.15.
    f.ledgeTop = plane.crease != 0 ||
                 (!f.groundBelow && c.kr0 > 0.0f && Vec4_GetY(c.o) + s.sphereRadius < s.smallStep);
    if (f.groundBelow) {
        f.low = h <= s.smallStep;
    } else {
        // With no ground to measure from, low means a hit within 2.5 cm of the foot point whose
        // normal is within 10° of up.
        const Vec4 d = Vec4_WithW(Vec4_Sub(c.hit, c.position), 0.0f);
        f.low = Motion_Dot3(d, d) < 0.000625f && Vec4_GetY(c.hitNormal) > 0.9848077f;
    }
    f.steepEdge = slopeSin > s.slopeSinLimit;
    if (!f.ledgeTop && !f.low) {
        // The first slope was taken from below the centre and can miss a drop right at the edge.
        // This ray starts 5 cm from the hit on the creature's side and its result replaces the
        // first: ground 5 cm lower gives a sine of about 0.71, and no ground within one unit
        // counts as steep.
        const Vec4 back = Motion_Normalize3(MoveFlat(c.o));
        const Vec4 from = Vec4_Sub(c.hit, Vec4_Scale(back, 0.05f));
        collision::QueryHit second;
        if (!Ray(from, Vec4_Sub(from, Vec4_Set(0, 1, 0, 0)), filter, &second)) {
            f.steepEdge = true;
        } else {
            const Vec4 hg = Vec4_WithW(Vec4_Sub(c.hit, Load(second.position)), 0.0f);
            const float length = Motion_Length3(hg);
            f.steepEdge = (length > 0.01f ? Vec4_GetY(hg) / length : 0.0f) > s.slopeSinLimit;
        }
    }
    f.steepPlane = Vec4_GetY(plane.normal) < s.slopeCosLimit;
    return f;
}

// Decides whether the hit is an edge to climb; height is written only on success. The rise is
// measured from the foot point, and the creature must close in on the edge at a speed of at least
// 0.2, so resting against a step does not start a climb.
bool TryStepUp(const ContactInfo& c, const ControllerSettings& s, const collision::QueryFilter& filter,
               const LedgeFlags& ledge, const ContactPlane& plane, float* height) {
    const float rise = Vec4_GetY(c.hit) - Vec4_GetY(c.position);
    if (ledge.low || !(rise < s.stepHeight) || Vec4_GetY(plane.normal) < kSteepestStep || c.kr0 < 0.2f ||
        !(ledge.groundBelow || ledge.ledgeTop)) {
        return false;
    }
    const Vec4 u = Motion_Normalize3(MoveFlat(Vec4_Sub(c.hit, ledge.groundPoint)));
    // Looks 5 cm above the edge, from over the ground point to one radius past the hit. A miss
    // means the space is open; a steep surface there means the edge belongs to a wall.
    const Vec4 from =
        Vec4_Set(Vec4_GetX(ledge.groundPoint), Vec4_GetY(c.hit) + 0.05f, Vec4_GetZ(ledge.groundPoint), 1);
    const Vec4 to = Vec4_Add(Vec4_Add(c.hit, Vec4_Set(0, 0.05f, 0, 0)), Vec4_Scale(u, s.sphereRadius));
    collision::QueryHit hit;
    if (Ray(from, to, filter, &hit) && hit.normal[1] < kStepWallY) return false;
    *height = rise;
    return true;
}

// State handed from pass to pass: c is the sphere centre, d the displacement still to try, v the
// world velocity, and z the offset from foot point to centre. startUp is the upward speed relative
// to the platform at the start, used to cap later climbing.
struct Iteration {
    Vec4 c, d, v, z;
    float startUp = 0.0f;
    float probeLength = 0.0f;
    SlideAccumulator acc;
};

// One pass: sweep, classify the hit, choose a slide normal n, then correct velocity, centre and
// displacement. Returns true when another pass should try the new displacement, false when the
// move is finished.
bool Iterate(const CharacterMoveInput& in, Iteration* it, CharacterMoveScratch* scratch,
             CharacterMoveResult* res) {
    const ControllerSettings& s = in.settings;
    const float rho = s.sphereRadius;
    if (in.layerMask == 0) {
        it->c = Vec4_Add(it->c, it->d);
        scratch->remaining = 0.0f;
        scratch->reached = 1.0f;
        res->contactState = kMoveContactNone;
        return false;
    }
    collision::QueryHit hit;
    if (!Sweep(it->c, Vec4_Add(it->c, it->d), rho, scratch->reached, in.tau, in.filter, &hit)) {
        // The state starts as kMoveContactHit and a free sweep takes it back, so that value
        // survives only when every allowed pass ran into something and none of them ended wedged.
        if (res->contactState == kMoveContactHit) res->contactState = kMoveContactNone;
        if (res->contactState == kMoveContactWedgedAir) res->contactState = kMoveContactWedgedAirFree;
        it->c = Vec4_Add(it->c, it->d);
        scratch->remaining = 0.0f;
        scratch->reached = 1.0f;
        return false;
    }
    // The fraction covers only the displacement of this pass, so it is scaled into the part of the
    // step still open. With reached at 0.5 and f = 0.5, reached becomes 0.75, and a tau of 0.02
    // leaves 0.005.
    const float f = hit.fraction < 0.0f ? 0.0f : (hit.fraction > 1.0f ? 1.0f : hit.fraction);
    scratch->reached = (1.0f - f) * scratch->reached + f;
    scratch->remaining = (1.0f - scratch->reached) * in.tau;
    const Vec4 H = Load(hit.position);
    const Vec4 hitNormal = Vec4_WithW(Load(hit.normal), 0.0f);
    const Vec4 uB = BodyVelocity(hit);

    SolveWorldContact contact;
    contact.point = H;
    contact.normal = hitNormal;
    contact.localPoint = Load(hit.localPosition);
    contact.localNormal = Vec4_WithW(Load(hit.localNormal), 0.0f);
    contact.velocity = uB;
    contact.body = reinterpret_cast<uint64_t>(hit.client);
    contact.surfaceFlags = collision::AttributeFlags(hit.attributes);
    SolveWorldContact_Append(&res->contacts, contact);

    const Vec4 q = Vec4_WithW(Vec4_Add(it->c, Vec4_Scale(it->d, f)), 1.0f);
    ContactPlane plane;
    CharacterMove_ContactPlane(&plane, H, hitNormal, res->contacts.entries, res->contacts.count, rho, q);
    // The hit itself shapes the plane even when the list had no room for it.
    if (res->contacts.refused != 0 && plane.count == 0) {
        CharacterMove_ContactPlane(&plane, H, hitNormal, &contact, 1, rho, q);
    }
    float skin;
    // A hit facing the same way as the wall remembered in acc continues that slide and gets a
    // wider skin. Any other hit ends it: the ledge push is taken out of the velocity before acc is
    // cleared, or it would stay in for good.
    if (Motion_Dot3(hitNormal, it->acc.wallNormal) > 0.0f) {
        skin = plane.depth + 0.015f;
    } else {
        skin = plane.depth + 0.005f;
        it->v = Vec4_Sub(it->v, it->acc.ledgePush);
        it->acc = SlideAccumulator{};
    }
    // From here the response works relative to the touched body; uB is added back at the end, so a
    // creature on a moving body is carried along.
    const Vec4 r0 = Vec4_WithW(Vec4_Sub(it->v, uB), 0.0f);
    Vec4 r = r0;
    ContactInfo info;
    info.o = Vec4_WithW(Vec4_Sub(H, q), 0.0f);
    info.k = Motion_Normalize3(MoveFlat(info.o));
    info.hit = H;
    info.hitNormal = hitNormal;
    info.q = q;
    info.position = Vec4_Sub(q, it->z);
    info.kr0 = Motion_Dot3(info.k, r0);
    info.r0Unit = Motion_Normalize3(r0);

    const LedgeFlags ledge = ProbeLedge(info, plane, s, in.filter, it->probeLength);
    float stepHeight = 0.0f;
    const bool stepPossible = TryStepUp(info, s, in.filter, ledge, plane, &stepHeight);
    // Pending and height stay set for later passes; a later hit that allows no step must then
    // finish the climb or give it up below.
    if (stepPossible) {
        scratch->stepUpPending = 1;
        scratch->stepHeight = stepHeight;
    }
    const Vec4 up = Vec4_UnitY();
    Vec4 n = up;
    bool wall = false, ramp = false;
    const Vec4 p = plane.normal;
    // The cases run from most to least walkable, and the first match sets the slide normal. A
    // ledge top keeps n at up, which takes away falling speed but leaves horizontal speed alone.
    if (ledge.ledgeTop) {
        scratch->groundedByContact = 1;
    } else if (ledge.low || (ledge.groundBelow && !stepPossible && !ledge.steepPlane && !ledge.steepEdge)) {
        scratch->groundedByContact = 1;
        const Vec4 rFlat = MoveFlat(r);
        if (in.walkableSlide) {
            const Vec4 dFlat = MoveFlat(it->d);
            // The plane itself is used when a creature that is not following moves fast enough, or
            // when sliding along the plane would lift it; otherwise up.
            const Vec4 along = Vec4_Sub(r, Vec4_Scale(p, Motion_Dot3(r, p)));
            n = (!in.follow && Motion_Dot3(dFlat, dFlat) >= 0.001f) || Vec4_GetY(along) > 0.0f ? p : up;
        } else {
            Vec4 candidate = up;
            if (Motion_Dot3(rFlat, rFlat) > 0.001f && !in.follow) {
                // Taking the sideways part out of the plane normal keeps the slide from turning
                // the creature off its course. Walking along x over p = (0, 0.8, 0.6), side is z
                // and the candidate becomes straight up, so the path stays on x.
                const Vec4 side = Motion_Normalize3(Vec4_Set(-Vec4_GetZ(rFlat), 0, Vec4_GetX(rFlat), 0));
                candidate = Motion_Normalize3(Vec4_Sub(p, Vec4_Scale(side, Motion_Dot3(p, side))));
            }
            // A candidate more than 60° off the plane would need too long a push to clear it, so
            // the plane normal is taken instead.
            if (Motion_Dot3(candidate, p) >= 0.5f) {
                n = candidate;
                ramp = true;
            } else {
                n = p;
            }
        }
    } else if (scratch->stepUpPending != 0) {
        if (stepPossible) {
            n = p;
        } else {
            // An earlier pass began a step that this hit does not allow. The creature goes back to
            // its starting x and z, keeps the height reached and takes on the body's velocity.
            it->c = Vec4_Set(Vec4_GetX(in.position), Vec4_GetY(it->c), Vec4_GetZ(in.position), 1);
            it->v = uB;
            scratch->stepUpPending = 0;
            res->contactState = kMoveContactStepUpGivenUp;
            return false;
        }
    } else {
        WallResponseInput w;
        w.planeNormal = p;
        w.toHit = info.o;
        w.facesTargetValid = in.facesTargetValid;
        w.targetDirection = in.targetDirection;
        w.wallSlideCos = in.wallSlideCos;
        w.stickToGround = in.stickToGround;
        w.ledge = ledge;
        // May also change r, and may add a ledge push to acc that must later leave the velocity
        // again.
        n = CharacterMove_WallResponse(w, s, &it->acc, &r, &wall);
    }
    // A pending step skips both the wedge test and the slide, so r keeps its speed toward the step
    // and StepUpDisplacement does the climbing.
    if (scratch->stepUpPending == 0) {
        WedgeInput wedge;
        wedge.slideNormal = n;
        wedge.centre = q;
        wedge.hit = H;
        wedge.velocity = it->v;
        wedge.bodyVelocity = uB;
        wedge.steepPlane = ledge.steepPlane;
        wedge.subStepping = in.subStepping;
        if (CharacterMove_IsWedged(&scratch->wedge, plane, s, wedge)) {
            // On the ground a wedge ends the move at the starting x and z. In the air only the
            // vertical speed is kept and the passes go on, so the creature can still drop out of
            // the corner.
            if (in.grounded) {
                it->c = Vec4_Set(Vec4_GetX(in.position), Vec4_GetY(it->c), Vec4_GetZ(in.position), 1);
                it->v = uB;
                res->contactState = kMoveContactWedgedGrounded;
                return false;
            }
            r = Vec4_Set(0, Vec4_GetY(r), 0, 0);
            it->v = Vec4_Add(r, uB);
            res->contactState = kMoveContactWedgedAir;
        }
        const float nr = Motion_Dot3(n, r);
        // Only motion into the surface is removed; motion away from it stays. If the slide would
        // turn the horizontal direction around, the flat part is dropped so that the creature is
        // not sent back.
        if (nr < 0.0f) {
            Vec4 slid = Vec4_Sub(r, Vec4_Scale(n, nr));
            if (Motion_Dot3(MoveFlat(slid), MoveFlat(r)) <= 0.0f) slid = Vec4_Set(0, Vec4_GetY(slid), 0, 0);
            r = slid;
        }
    }
    // Keeps a slide from launching a grounded creature: the upward speed may not exceed the larger
    // of its starting value and what the steepest walkable slope gives. A flat speed of 4 with a
    // slopeTangent of 0.5 allows 2.
    if (in.grounded && Vec4_GetY(r) > it->startUp) {
        const Vec4 rFlat = MoveFlat(r);
        const float limit = std::fmax(it->startUp, Motion_Length3(rFlat) * s.slopeTangent);
        r = Vec4_Set(Vec4_GetX(r), std::fmin(Vec4_GetY(r), limit), Vec4_GetZ(r), 0);
    }
    it->v = Vec4_WithW(Vec4_Add(r, uB), 0.0f);
    // Pushes the centre off the surface by the skin, so the next sweep does not start in contact
    // with the same plane.
    it->c = Vec4_WithW(Vec4_Add(q, CharacterMove_ScaleAlongPlane(n, p, info.r0Unit, skin, wall, ramp)), 1.0f);
    if (scratch->stepUpPending != 0 && Vec4_GetY(n) >= kSteepestStep) {
        it->d = CharacterMove_StepUpDisplacement(H, it->c, it->z, n, scratch->remaining, scratch->stepHeight,
                                                 info.k, info.kr0, r, uB);
    } else {
        it->d = Vec4_Scale(it->v, scratch->remaining);
    }
    return true;
}

// Finds the ground under the final foot point, decides whether the creature landed and, when it
// sticks to the ground, snaps it vertically. The ray fills the ground result; the sphere sweep
// after it only decides how far to move.
void GroundProbe(const CharacterMoveInput& in, Vec4 p, Vec4 v, const CharacterMoveScratch& scratch,
                 CharacterMoveResult* res) {
    const ControllerSettings& s = in.settings;
    const float rho = s.sphereRadius;
    const collision::QueryFilter ground = GroundFilter(in.filter);
    // Displacement over the step relative to the platform, so riding a lift does not count as
    // rising.
    const Vec4 l =
        Vec4_WithW(Vec4_Sub(Vec4_Sub(p, in.position), Vec4_Scale(in.platformVelocity, in.tau)), 0.0f);
    const float length = CharacterMove_GroundProbeLength(s, in.grounded, l);
    collision::QueryHit hit;
    bool found = false;
    if (length > 0.0f) {
        const Vec4 from = Vec4_Add(p, Vec4_Set(0, rho, 0, 0));
        found = Ray(from, Vec4_Sub(from, Vec4_Set(0, length, 0, 0)), ground, &hit);
    }
    GroundProbeResult_Reset(&res->ground, 0.0f);
    if (found) {
        res->ground.point = Load(hit.localPosition);
        res->ground.normal = Vec4_WithW(Load(hit.normal), 0.0f);
        res->ground.surface = hit.attributes;
        res->ground.client = hit.client;
        // Height of the foot point above the ground; negative when it has sunk below.
        res->ground.height = Vec4_GetY(p) - hit.position[1];
        res->ground.valid = 1;
    }
    res->landed = scratch.groundedByContact != 0 || found ? 1 : 0;
    res->yaw = in.yaw;
    if (in.stickToGround && scratch.stepUpPending == 0 && res->landed != 0) {
        // The snap looks 5 cm further than the ray did: a height of 0.1 gives 0.15. When only a
        // contact counted as landing, it searches the rise plus one unit. Feet 5 cm or more under
        // the ground leave no allowance and no snap.
        const float allowance = found ? res->ground.height + 0.05f : std::fmax(Vec4_GetY(l), 0.0f) + 1.0f;
        const Vec4 from = Vec4_Add(p, Vec4_Set(0, s.sphereLift + rho, 0, 0));
        collision::QueryHit snap;
        if (allowance > 0.0f && Sweep(from, Vec4_Sub(from, Vec4_Set(0, allowance, 0, 0)), rho,
                                      scratch.reached, in.tau, ground, &snap)) {
            // A contact depth larger than the distance swept makes the drop negative, and the snap
            // then lifts the creature. Sweeping 0.15 with fraction 0.4 and depth 0.01 gives 0.05.
            const float drop = allowance * snap.fraction - snap.depth;
            const float move = CharacterMove_StepDownDistance(drop, in.tau, in.gradualSpeed, l, Vec4_GetY(v),
                                                              Vec4_GetY(BodyVelocity(snap)));
            p = Vec4_Add(p, Vec4_Set(0, move, 0, 0));
            // The height was measured before the snap and has to follow it; without a ray hit it
            // stays at the reset value.
            if (found) res->ground.height += move;
        }
        res->position = p;
        res->velocity = v;
        return;
    }
    res->position = p;
    // With a step still pending the input's vertical speed is restored, so changes made to it
    // during the passes do not outlive the move.
    res->velocity =
        scratch.stepUpPending != 0 ? Vec4_Set(Vec4_GetX(v), Vec4_GetY(in.velocity), Vec4_GetZ(v), 0) : v;
}

} // namespace

// Ceilings and overhangs go too, since a normal pointing down has a negative y.
int CastFilter_RejectSteep(const collision::QueryFilter*, collision::QueryHit* hit, int,
                           const collision::QueryFilter*) {
    return hit->normal[1] < 0.1736f ? 1 : 0;
}

// The scratch is reset as a whole, so its earlier contents do not matter. The result's contact
// list is emptied through its counters only, so entries past count may be old.
void CharacterMove_Run(const CharacterMoveInput& in, CharacterMoveScratch* scratch,
                       CharacterMoveResult* result) {
    const ControllerSettings& s = in.settings;
    Iteration it;
    it.z = Vec4_Set(0, s.sphereLift + s.sphereRadius, 0, 0);
    it.c = Vec4_WithW(Vec4_Add(in.position, it.z), 1.0f);
    it.d = Vec4_WithW(Vec4_Scale(in.velocity, in.tau), 0.0f);
    it.v = Vec4_WithW(in.velocity, 0.0f);
    it.startUp = Vec4_GetY(in.velocity) - Vec4_GetY(in.platformVelocity);
    it.probeLength = s.sphereLift + s.sphereRadius + 1.0f;
    *scratch = CharacterMoveScratch{};
    scratch->remaining = in.tau;
    result->contactState = kMoveContactHit;
    result->contacts.count = 0;
    result->contacts.refused = 0;
    // Raises a grounded creature by 7 mm so that the sweep clears the floor. It asks for
    // stickToGround, the same flag that lets GroundProbe snap the creature down again.
    if (in.groundRideLift && in.stickToGround && (in.layerMask & 0x2u) != 0 && in.grounded) {
        it.c = Vec4_Add(it.c, Vec4_Set(0, kRideLift, 0, 0));
    }
    for (int32_t i = 0; i < kCharacterMoveIterations && Iterate(in, &it, scratch, result); ++i) {
    }
    // The ledge push has already moved the centre but must not remain as speed, so it is
    // subtracted here. The centre goes back to the foot point by the same offset that was added at
    // the start.
    GroundProbe(in, Vec4_WithW(Vec4_Sub(it.c, it.z), 1.0f), Vec4_Sub(it.v, it.acc.ledgePush), *scratch,
                result);
}
