/*
 * Holds the geometry and speed rules that the sweep move applies to its hits. Contacts are merged
 * into a list, the ones near the sphere are turned into a single plane, and that plane drives the
 * wall response, the wedge test and the push off the surface; separate helpers size the step-up,
 * the ground probe and the snap. Nothing here casts into the world or keeps state of its own:
 * memory between passes lives in the accumulator and scratch the caller passes in.
 */
#include "gameplay/movement/character_sweep.h"

#include "gameplay/movement/locomotion.h"

#include <cmath>
#include <limits>

namespace {

constexpr float kPlaneSkin = 0.005f;
// A squared distance: points closer than about 3.2 cm count as the same contact.
constexpr float kNearbySame = 0.001f;
constexpr float kBlendSpread = 0.2f;

Vec4 SweepFlat(Vec4 v) {
    return Vec4_Set(Vec4_GetX(v), 0.0f, Vec4_GetZ(v), 0.0f);
}

float FlatDistanceSquared(Vec4 a, Vec4 b) {
    const float dx = Vec4_GetX(a) - Vec4_GetX(b), dz = Vec4_GetZ(a) - Vec4_GetZ(b);
    return dx * dx + dz * dz;
}

float Clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

Vec4 Sub3(Vec4 a, Vec4 b) {
    return Vec4_WithW(Vec4_Sub(a, b), 0.0f);
}

void HitPlane(ContactPlane* out, Vec4 hitPoint, Vec4 hitNormal, float radius, Vec4 q) {
    out->normal = Vec4_WithW(hitNormal, 0.0f);
    out->point = q;
    out->depth = std::fmax(0.0f, radius - Motion_Dot3(Sub3(q, hitPoint), out->normal));
    out->crease = 0;
}

} // namespace

// Derives the per-creature limits from the motion parameters. A step is never higher than the
// sphere's radius, and smallStep never exceeds stepHeight or 0.15.
void ControllerSettings_Init(ControllerSettings* s, const MotionRuntimeParams& p, float environmentRadius,
                             float sphereLift) {
    s->sphereLift = sphereLift;
    s->sphereRadius = environmentRadius;
    s->stepHeight = std::fmin(p.highestWalkableStep, environmentRadius);
    s->smallStep = std::fmin(s->stepHeight, 0.15f);
    s->epsilon = 0.001f;
    // Both slope limits are loosened by 0.001, so a slope exactly at the limit still counts as
    // walkable despite rounding.
    s->slopeSinLimit = p.slopeSin + 0.001f;
    s->slopeCosLimit = p.slopeCos - 0.001f;
    // A limit of 90° has no tangent; the largest float in its place means climbing speed is
    // practically uncapped.
    s->slopeTangent = p.slopeCos != 0.0f ? p.slopeSin / p.slopeCos : std::numeric_limits<float>::max();
    s->ledgeSpeed = p.ledgeSpeed;
    s->groundToAir = p.groundToAirDistance;
    s->airToGround = p.airToGroundDistance;
    // Degrees to a cosine: 60 gives 0.5. A negative angle gives 1, the cosine of a head-on
    // approach, and since the wall response asks for more than this value, it turns the sticking
    // off.
    s->wallStickCos = p.stickToWallAngle >= 0.0f ? std::cos(p.stickToWallAngle * 0.017453292f) : 1.0f;
}

// Points within 1 cm on the same body are one contact: the first entry stays and the call still
// reports success, even when the list is full. Only a new contact without room is refused and
// counted, and the sweep uses that count to fall back to the hit itself.
bool SolveWorldContact_Append(SolveWorldContactList* list, const SolveWorldContact& c) {
    for (int32_t i = 0; i < list->count; ++i) {
        const SolveWorldContact& e = list->entries[i];
        const Vec4 d = Sub3(e.point, c.point);
        if (e.body == c.body && Motion_Dot3(d, d) < 1e-4f) return true;
    }
    if (list->count >= kSolveWorldContacts) {
        ++list->refused;
        return false;
    }
    list->entries[list->count++] = c;
    return true;
}

// Works out to xMain's share of the sum: 0.3 and 0.1 give (0.2 / 0.4 + 1) / 2 = 0.75. The shares
// of both contacts add up to 1.
float ContactPlane_BlendWeight(float xMain, float xOther) {
    const float sum = xMain + xOther;
    if (!(sum > 0.0f)) return 0.5f; // both on the skin: an even blend
    return Clamp01(((xMain - xOther) / sum + 1.0f) * 0.5f);
}

// The contact with the larger x leads, and A wins a tie. Its depth is projected onto the blended
// normal, so the further the blend leans away from it, the smaller the result.
void ContactPlane_Blend(Vec4 pointA, Vec4 normalA, float xA, Vec4 pointB, Vec4 normalB, float xB, Vec4 q,
                        ContactPlane* out) {
    (void)pointA;
    (void)pointB;
    const bool aMain = xA >= xB;
    const Vec4 nMain = aMain ? normalA : normalB, nOther = aMain ? normalB : normalA;
    const float xMain = aMain ? xA : xB, xOther = aMain ? xB : xA;
    const float w = ContactPlane_BlendWeight(xMain, xOther);
    out->normal =
        Vec4_WithW(Motion_Normalize3(Vec4_Add(Vec4_Scale(nMain, w), Vec4_Scale(nOther, 1.0f - w))), 0.0f);
    out->point = q;
    out->depth = Motion_Dot3(nMain, out->normal) * xMain;
    out->crease = 0;
}

// Treats two contact points as the ends of an edge that carries the sphere. The normal runs from
// the nearest point of the edge's line to the centre; two equal points form no line and give up.
void ContactPlane_FromCrease(Vec4 a, Vec4 b, Vec4 q, ContactPlane* out) {
    const Vec4 e = Sub3(b, a);
    const float eLength = Motion_Length3(e);
    const Vec4 qa = Sub3(q, a);
    out->point = q;
    out->crease = 0;
    out->depth = 0.0f;
    if (eLength == 0.0f) {
        out->normal = Vec4_UnitY();
        return;
    }
    const Vec4 eUnit = Vec4_Scale(e, 1.0f / eLength);
    // h is the centre's position along the edge, and l is what remains of qa at right angles to
    // it.
    const float h = Motion_Dot3(eUnit, qa);
    const Vec4 l = Vec4_Sub(qa, Vec4_Scale(eUnit, h));
    const float lLength = Motion_Length3(l);
    // A centre on the edge line has no direction away from it: up.
    out->normal = lLength > 0.0f ? Vec4_WithW(Vec4_Scale(l, 1.0f / lLength), 0.0f) : Vec4_UnitY();
    const Vec4 mid = Vec4_Add(Vec4_Add(a, Vec4_Scale(e, 0.5f)), l);
    out->depth = std::fmax(0.0f, Motion_Dot3(Sub3(mid, q), out->normal));
    // The crease flag needs the centre above the line, between the two end points and within 5 cm
    // of the line horizontally; only then does ProbeLedge treat the contact as a ledge top.
    const float along = h / eLength;
    const float lx = Vec4_GetX(l), lz = Vec4_GetZ(l);
    out->crease =
        Vec4_GetY(l) > 0.0f && along >= 0.0f && along <= 1.0f && lx * lx + lz * lz < 0.0025f ? 1 : 0;
}

// Gathers distinct contacts near the sphere, then picks the plane. Exactly two are combined; any
// other number uses the plane of the hit. The count, points and distances stay in out, because the
// wedge test reads them and the caller checks for zero.
void CharacterMove_ContactPlane(ContactPlane* out, Vec4 hitPoint, Vec4 hitNormal,
                                const SolveWorldContact* contacts, int32_t count, float radius, Vec4 q) {
    out->count = 0;
    for (int32_t i = 0; i < count && out->count < kContactPlaneNearby; ++i) {
        const SolveWorldContact& c = contacts[i];
        // How far the contact lies inside the sphere grown by 5 mm: radius 0.4 and a point 0.38
        // away give 0.025. Negative means out of touch.
        const float x = radius + kPlaneSkin - Motion_Length3(Sub3(c.point, q));
        if (!(x >= 0.0f)) continue;
        bool same = false;
        for (int32_t j = 0; j < out->count && !same; ++j) {
            const Vec4 d = Sub3(out->nearby[j].point, c.point);
            same = Motion_Dot3(d, d) < kNearbySame;
        }
        if (same) continue;
        out->distance[out->count] = x;
        out->nearby[out->count] = {c.point, c.normal, c.velocity};
        ++out->count;
    }
    if (out->count == 2) {
        const ContactPlane::Nearby& a = out->nearby[0];
        const ContactPlane::Nearby& b = out->nearby[1];
        // When one contact is clearly deeper, it should dominate the normal; at similar depth the
        // sphere rests on both and the line between them decides.
        if (std::fabs(out->distance[0] - out->distance[1]) > kBlendSpread) {
            ContactPlane_Blend(a.point, a.normal, out->distance[0], b.point, b.normal, out->distance[1], q,
                               out);
        } else {
            ContactPlane_FromCrease(a.point, b.point, q, out);
        }
        return;
    }
    HitPlane(out, hitPoint, hitNormal, radius, q);
}

// Gives the push that leaves skin distance from the surface. For a wall it goes straight back
// against the motion instead of along n, lengthened to keep the same clearance: skin 0.008 and nu
// 0.8 give 0.01. On a ramp n differs from the plane normal p, and the same division restores the
// clearance from p. Both need a cosine above 0.5, so neither can more than double the push.
Vec4 CharacterMove_ScaleAlongPlane(Vec4 n, Vec4 p, Vec4 r0Unit, float skin, bool wallFlag, bool rampFlag) {
    Vec4 displacement = Vec4_Scale(Vec4_WithW(n, 0.0f), skin);
    if (wallFlag) {
        const Vec4 u = Motion_Normalize3(SweepFlat(Vec4_Neg(r0Unit)));
        const float nu = Motion_Dot3(n, u);
        if (nu > 0.5f) displacement = Vec4_Scale(u, skin / nu);
    }
    if (rampFlag) {
        const float pn = Motion_Dot3(p, n);
        if (pn > 0.5f) displacement = Vec4_Scale(displacement, 1.0f / pn);
    }
    return displacement;
}

// Returns the flat direction away from the wall as the slide normal, so sliding along it leaves
// vertical speed alone. A plane without a horizontal part has no such direction and is returned as
// it is. r is changed in place.
Vec4 CharacterMove_WallResponse(const WallResponseInput& in, const ControllerSettings& settings,
                                SlideAccumulator* acc, Vec4* r, bool* wallFlag) {
    *wallFlag = false;
    const Vec4 horizontal = SweepFlat(in.planeNormal);
    if (!(Motion_Dot3(horizontal, horizontal) > 1e-30f)) return in.planeNormal;
    const Vec4 k = Motion_Normalize3(horizontal);
    const bool facesTarget = in.facesTargetValid && Motion_Dot3(in.targetDirection, k) > in.wallSlideCos;
    const Vec4 rUnit = Motion_Normalize3(Vec4_WithW(*r, 0.0f));
    // Two cases stop the slide: a target direction close enough to k, or motion nearly straight
    // into the wall. Sticking to the ground clears all speed; otherwise the creature keeps its
    // vertical speed.
    if (facesTarget || -Motion_Dot3(rUnit, k) > settings.wallStickCos) {
        *r = in.stickToGround ? Vec4_Zero() : Vec4_Set(0.0f, Vec4_GetY(*r), 0.0f, 0.0f);
        *wallFlag = true;
    }
    // Measured after the stop above, so a stopped creature has kr = 0 and can still get the ledge
    // push.
    const float kr = Motion_Dot3(k, *r);
    if ((!in.ledge.groundBelow || in.ledge.steepEdge) && Vec4_GetY(*r) < 0.0f && kr >= 0.0f) {
        acc->wallNormal = k;
        const float delta = -Motion_Dot3(SweepFlat(in.toHit), k);
        const float radius = settings.sphereRadius;
        // t is 0 with the centre right over the hit and 1 when it is a full radius out, so the
        // wanted push fades as the creature clears the edge. A ledgeSpeed of 2 at t = 0.5 gives 2
        // * 0.25 = 0.5.
        const float t = radius > 0.0f ? Clamp01(delta / radius) : 1.0f;
        const float lambda = settings.ledgeSpeed;
        const float want = lambda * (1.0f - t) * (1.0f - t);
        const float sigma = std::fabs(lambda) < 1.1920929e-6f ? 0.0f : (lambda > 0.0f ? 1.0f : -1.0f);
        // Only tops the speed up to the wanted value: kr = 0.2 and want = 0.5 add 0.3. The sign
        // lets the same test serve a negative ledgeSpeed, and a speed of zero never pushes.
        if (sigma * kr < sigma * want) {
            const Vec4 add = Vec4_Scale(k, want - kr);
            *r = Vec4_Add(*r, add);
            // The sum is kept because the push is only borrowed: the move subtracts it when the
            // slide ends or the passes are over.
            acc->ledgePush = Vec4_Add(acc->ledgePush, add);
        }
    }
    return k;
}

// Tells whether the sphere is held between two steep surfaces. Sub-stepping compares this contact
// with one remembered from an earlier pass; otherwise pairs from the plane's own contact list are
// compared.
bool CharacterMove_IsWedged(WedgeScratch* scratch, const ContactPlane& plane,
                            const ControllerSettings& settings, const WedgeInput& in) {
    if (!(Vec4_GetY(plane.normal) < settings.slopeCosLimit)) return false;
    if (in.subStepping) {
        if (scratch->stored == 0) {
            *scratch = {in.slideNormal, in.hit, in.centre, 1};
            return false;
        }
        // The remembered contact counts only while the creature pushes into the new one, has moved
        // less than 5 cm and meets a normal more than 45° away. If one of these fails, the new
        // contact takes its place and the test starts over.
        const bool into = Motion_Dot3(Vec4_Sub(in.velocity, in.bodyVelocity), in.slideNormal) < 0.0f;
        const Vec4 dq = Sub3(in.centre, scratch->centre);
        const bool near = Motion_Dot3(dq, dq) < 0.05f * 0.05f;
        const bool apart = Motion_Dot3(in.slideNormal, scratch->normal) < 0.707f;
        if (!(into && near && apart)) {
            *scratch = {in.slideNormal, in.hit, in.centre, 1};
            return false;
        }
        return FlatDistanceSquared(in.hit, scratch->hit) > 0.4f * 0.4f;
    }
    int32_t steep[kContactPlaneNearby];
    int32_t n = 0;
    for (int32_t i = 0; i < plane.count; ++i) {
        const ContactPlane::Nearby& c = plane.nearby[i];
        if (!(Vec4_GetY(c.normal) < settings.slopeCosLimit)) continue;
        // Each contact is judged against its own body's velocity, so a wall moving into a standing
        // creature counts as pressing.
        if (Motion_Dot3(Vec4_Sub(in.velocity, c.velocity), c.normal) < -1e-4f) steep[n++] = i;
    }
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = i + 1; j < n; ++j) {
            const ContactPlane::Nearby& a = plane.nearby[steep[i]];
            const ContactPlane::Nearby& b = plane.nearby[steep[j]];
            // Surfaces must face more than 45° apart and touch more than 0.4 apart horizontally;
            // two hits on one wall or in a narrow spot do not make a wedge.
            if (Motion_Dot3(a.normal, b.normal) < 0.70710677f &&
                FlatDistanceSquared(a.point, b.point) > 0.4f * 0.4f) {
                return true;
            }
        }
    }
    return false;
}

// Climbs along the line from the foot point to the hit, laid into the plane of n. The climb is the
// shorter of two lengths: what reaches stepHeight, and what the approach speed covers in the time
// left. With by = 0.6, a height of 0.3 allows 0.5; a = 0.02 and kr0 = 4 allow 0.08 / 0.8 = 0.1, so
// 0.1 is used.
Vec4 CharacterMove_StepUpDisplacement(Vec4 hit, Vec4 centre, Vec4 centreOffset, Vec4 n, float a,
                                      float stepHeight, Vec4 k, float kr0, Vec4 r, Vec4 bodyVelocity) {
    Vec4 b = Sub3(hit, Vec4_Sub(centre, centreOffset));
    b = Vec4_Sub(b, Vec4_Scale(n, Motion_Dot3(b, n)));
    const Vec4 bUnit = Vec4_WithW(Motion_Normalize3(b), 0.0f);
    const float by = Vec4_GetY(bUnit);
    float climb = std::numeric_limits<float>::max();
    if (by != 0.0f) climb = std::fmin(climb, stepHeight / by);
    const float side = 1.0f - by * by;
    if (side > 0.0f) climb = std::fmin(climb, a * kr0 / std::sqrt(side));
    if (climb == std::numeric_limits<float>::max()) climb = 0.0f;
    const Vec4 ar = Vec4_Scale(SweepFlat(r), a);
    // The part along k is removed because the climb already covers it; only sideways motion is
    // added.
    const Vec4 across = Vec4_Sub(ar, Vec4_Scale(k, Motion_Dot3(ar, k)));
    return Vec4_WithW(Vec4_Add(Vec4_Add(Vec4_Scale(bUnit, climb), across), Vec4_Scale(bodyVelocity, a)),
                      0.0f);
}

void GroundProbeResult_Reset(GroundProbeResult* result, float height) {
    *result = GroundProbeResult{};
    result->height = height;
}

// The probe starts one radius above the foot point, so the radius is added to reach below it. A
// rise during the step lengthens it by the same amount, which keeps the ground left behind within
// reach.
float CharacterMove_GroundProbeLength(const ControllerSettings& s, bool grounded, Vec4 l) {
    return Vec4_GetY(l) + s.sphereRadius + (grounded ? s.groundToAir : s.airToGround);
}

// Returns the signed vertical move of the snap, negative for down. With g above 0 the distance is
// limited to tau * g plus the rise, in both directions.
float CharacterMove_StepDownDistance(float drop, float tau, float g, Vec4 l, float velocityY,
                                     float bodyVelocityY) {
    const float rise = std::fmax(Vec4_GetY(l), 0.0f);
    if (g > 0.0f) {
        const float move = std::fmin(std::fabs(drop), tau * g + rise);
        return drop > 0.0f ? -move : move;
    }
    const float lx = Vec4_GetX(l), lz = Vec4_GetZ(l);
    // Without g, the allowed descent speed is a quarter of the flat speed but at least 1. A flat
    // move of 0.16 in a tau of 0.02 is a speed of 8, so 2 * 0.02 = 0.04 plus the rise. The small
    // floor under tau prevents a division by zero.
    const float limit =
        std::fmax(std::sqrt(lx * lx + lz * lz) / std::fmax(tau, 1e-6f) * 0.25f, 1.0f) * tau + rise;
    // A negative drop always passes, so lifting out of the ground is not limited here. A creature
    // moving up faster than the body below also takes the whole drop at once.
    if (drop <= limit || velocityY > bodyVelocityY) return -drop;
    return -limit;
}
