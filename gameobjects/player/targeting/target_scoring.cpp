/*
 * Scores possible targets against tuned weights and picks one, with an optional hold that steadies
 * the choice while the stick eases off. A choice settles the input direction first, then loads one
 * record per target kind from the tuning, turns each candidate into plain facts and sums its
 * weighted terms. A score of -1 means refused, and only a score above 0 can win. The caller owns
 * the hold state, which carries over between choices, so the order in which it is applied and then
 * queried matters. A separate path scores a single handle without touching the hold or testing
 * sight.
 */
#include "gameobjects/player/targeting/target_scoring.h"

#include "core/math/vec4.h"
#include "core/system/debug_output.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kHalfAngle = 3.14159265358979f / 360.0f; // degrees to a half-angle in radians
constexpr float kHalfPi = 1.5707963267949f;
// Far beyond any real term; keeps an extreme ratio from deciding as an infinity.
constexpr float kTermLimit = 1.0e6f;

float Dot(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// 1 - (value - start) / (end - start), at most 1; false for a range that gives no ratio.
bool Ramp(TargetingRecord* record, float value, float start, float end, float* out) {
    // With start 2 and end 10, a value of 4 gives 0.75, 1 is capped at 1, and 12 gives -0.25.
    // There is no lower cap, because a negative result is what lets a required term refuse. On
    // false, *out is left untouched.
    const float range = end - start;
    if (range == 0.0f || !std::isfinite(range)) {
        if (record->degenerateLogged == 0) {
            record->degenerateLogged = 1;
            tb::DebugPrintf("Targeting: a term's range is empty; it counts 0 for this record\n");
        }
        return false;
    }
    *out = std::min(1.0f, 1.0f - (value - start) / range);
    return true;
}

// Negative terms are never subtracted. They either refuse the candidate, when the term is weighted
// and its bit is required, or count for nothing. Rounding comes first, so a term of -0.004 becomes
// 0 and does not refuse.
struct Sum {
    TargetingRecord* record;
    float total = 0.0f;
    bool refused = false;
    void Add(float term, float weight, uint8_t requireBit) {
        const float t = TargetScore_Round(term);
        if (t > 0.0f)
            total += t;
        else if (t < 0.0f && weight > 0.0f && (record->p.requiredFlags & requireBit) != 0)
            refused = true;
    }
    void AddRamp(float value, float start, float end, float weight, uint8_t requireBit) {
        if (weight == 0.0f) return; // an unweighted term neither counts nor refuses
        float r = 0.0f;
        if (Ramp(record, value, start, end, &r)) Add(r * weight, weight, requireBit);
    }
};

} // namespace

// Tuned angles are full cone widths in degrees and become half-angles in radians, so 90 turns into
// about 0.785. The conversion works in place on the copy, so always load from raw tuning; feeding
// back a loaded record's p would shrink its angles again.
void TargetingRecord_Load(const tTargetingParameters& tuning, float inputMagnitude, TargetingRecord* out) {
    out->p = tuning;
    for (float* angle : {&out->p.innerAngle, &out->p.outerAngle, &out->p.inputInnerAngle,
                         &out->p.inputOuterAngle, &out->p.cameraAngleStart, &out->p.cameraAngleEnd})
        *angle *= kHalfAngle;
    // Must follow the loop above, since it needs the converted angle.
    out->cosCameraAngleEnd = std::cos(out->p.cameraAngleEnd);
    out->inputGiven = inputMagnitude > kTargetInputThreshold ? 1 : 0;
    out->degenerateLogged = 0;
}

// Special wins over grabbable, but needs both of its facts; the marker alone is not enough.
uint8_t TargetKind_OfCreature(const TargetGatherFacts& f) {
    if (f.specialMarker != 0 && f.reactiveSpecial != 0) return kTargetKindSpecial;
    if (f.grabHandles != 0 && f.handlesAsCreature == 0) return kTargetKindGrabbable;
    return kTargetKindCreature;
}

// The handle flag and the partner link count only for a creature that has grab handles.
bool TargetGather_Refuses(const TargetGatherFacts& f) {
    return f.reactiveRefuses != 0 || (f.grabHandles != 0 && (f.handleFlag != 0 || f.partnerLinked != 0));
}

// Rounds to hundredths, halves upwards: 0.126 becomes 0.13. NaN counts as 0, and an infinity ends
// up at the term limit.
float TargetScore_Round(float value) {
    if (std::isnan(value)) return 0.0f;
    const float v = std::clamp(value, -kTermLimit, kTermLimit);
    return std::floor(v * 100.0f + 0.5f) / 100.0f;
}

float TargetScore_Evaluate(TargetingRecord* record, const TargetFacts& f) {
    if (f.doNotTarget != 0) return -1.0f;
    const tTargetingParameters& p = record->p;
    Sum sum{record};

    // Priority is required whenever it is weighted.
    const float priority = TargetScore_Round(p.priorityWeight * f.weight);
    // Unlike the terms below, a negative priority refuses without looking at requiredFlags.
    if (priority > 0.0f)
        sum.total += priority;
    else if (priority < 0.0f && p.priorityWeight > 0.0f)
        return -1.0f;

    const float rel[3] = {f.aimPoint[0] - f.origin[0], f.aimPoint[1] - f.origin[1],
                          f.aimPoint[2] - f.origin[2]};
    // Signed distance along aimDir, which must be of unit length. The term rates how far this lies
    // from preferredDepth, so too near and too far cost the same.
    const float depth = Dot(rel, f.aimDir);
    sum.AddRamp(std::fabs(depth - p.preferredDepth), p.depthStart, p.depthEnd, p.depthWeight,
                kTargetRequireDepth);

    // The aim point brought back onto the plane through the origin across the aim direction.
    const float side[3] = {f.aimPoint[0] - depth * f.aimDir[0], f.aimPoint[1] - depth * f.aimDir[1],
                           f.aimPoint[2] - depth * f.aimDir[2]};
    const float off[3] = {side[0] - f.origin[0], side[1] - f.origin[1], side[2] - f.origin[2]};
    // The gap between the two bodies' edges, negative when they overlap across the aim direction.
    const float lateral = std::sqrt(Dot(off, off)) - f.playerRadius - f.candidateRadius;
    sum.AddRamp(lateral, p.lateralStart, p.lateralEnd, p.lateralWeight, kTargetRequireLateral);

    const bool wide = record->inputGiven != 0 || f.kind == kTargetKindBreakable;
    const float inner = wide ? p.inputInnerAngle : p.innerAngle;
    const float outer = wide ? p.inputOuterAngle : p.outerAngle;
    float setBack = 0.0f;
    bool apexSound = true;
    // The cone's tip is moved back behind the player until its sides just touch a circle of
    // playerRadius. A half-angle of 30° and a radius of 0.5 give 0.5 / 0.5 = 1 unit. From 90° up
    // the tip stays at the origin, and a sine of 0 or less gives no usable tip.
    if (outer < kHalfPi) {
        const float s = std::sin(outer);
        apexSound = s > 0.0f;
        if (apexSound) setBack = f.playerRadius / s;
    }
    // An unusable cone leaves the angle term out altogether, so it can neither add to the score
    // nor refuse.
    if (p.angleWeight != 0.0f && !apexSound) {
        float unused = 0.0f;
        Ramp(record, 0.0f, 0.0f, 0.0f, &unused); // logs the empty cone once
    } else if (p.angleWeight != 0.0f) {
        const float v[3] = {side[0] - (f.origin[0] - setBack * f.inputDir[0]),
                            side[1] - (f.origin[1] - setBack * f.inputDir[1]),
                            side[2] - (f.origin[2] - setBack * f.inputDir[2])};
        const float len = std::sqrt(Dot(v, v));
        // The clamp keeps rounding errors out of acos, which gives NaN beyond ±1. A point exactly
        // on the tip counts as straight ahead.
        const float c = len > 0.0f ? std::clamp(Dot(v, f.inputDir) / len, -1.0f, 1.0f) : 1.0f;
        sum.AddRamp(std::acos(c), inner, outer, p.angleWeight, kTargetRequireAngle);
    }

    // The zero weight means that a negative bonus is ignored and cannot refuse the current target.
    if (f.isCurrent != 0) sum.Add(p.currentTargetBonus, 0.0f, 0);

    // Being behind the camera adds nothing, and refuses only if the screen term is weighted and
    // required.
    if (f.behindCamera != 0)
        sum.Add(-1.0f, p.screenWeight, kTargetRequireScreen);
    else
        sum.AddRamp(f.screenDistance, p.screenStart, p.screenEnd, p.screenWeight, kTargetRequireScreen);

    // Anything that is not a creature has no health to rate and gets the full weight.
    if (f.isCreature != 0)
        sum.AddRamp(f.health, p.healthStart, p.healthEnd, p.healthWeight, kTargetRequireHealth);
    else
        sum.Add(p.healthWeight, p.healthWeight, kTargetRequireHealth);

    sum.Add(f.visible != 0 ? p.visibilityWeight : -1.0f, p.visibilityWeight, kTargetRequireVisibility);

    if (f.isCreature != 0 && f.hasCamera != 0)
        sum.AddRamp(f.cameraAngle, p.cameraAngleStart, p.cameraAngleEnd, p.cameraAngleWeight,
                    kTargetRequireCameraAngle);

    return sum.refused ? -1.0f : sum.total;
}

// Returns -1 for an empty list or when no score is above 0, which covers refused candidates.
int32_t TargetScore_PickBest(const float* scores, int32_t count) {
    int32_t best = -1;
    float bestScore = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        if (scores[i] > bestScore) { // strictly: the first of equals stays, and 0 never wins
            best = i;
            bestScore = scores[i];
        }
    return best;
}

// input[3] is the stick's magnitude and is never changed here; only the direction may be replaced.
// A push counts as live above half the held magnitude: with 0.8 held, 0.5 is live and 0.3 is
// easing off.
void TargetInputHold_Apply(TargetInputHold* hold, float input[4], float frameTime, float holdTime) {
    const float magnitude = input[3];
    if (magnitude > 0.5f * hold->heldMagnitude) {
        std::copy(input, input + 4, hold->heldInput);
        hold->holdTimer -= frameTime;
        // The reference magnitude moves only on a fresh push or when the timer runs out, so a slow
        // release is measured against the earlier, stronger push. The same moment lets the next
        // choice leave the current target.
        if (hold->freshInput != 0 || hold->holdTimer <= 0.0f) {
            hold->heldMagnitude = magnitude;
            hold->freshInput = 0;
            hold->keepCurrentBlocked = 1;
            hold->holdTimer = holdTime;
        }
        return;
    }
    // The stick eased off: keep aiming where it was last pushed.
    const float held = std::sqrt(Dot(hold->heldInput, hold->heldInput));
    const float length = std::sqrt(Dot(input, input));
    // Takes the held direction at the present length. With nothing held yet, the input stays as it
    // is.
    if (held > 0.0f)
        for (int k = 0; k < 3; ++k) input[k] = hold->heldInput[k] / held * length;
    hold->freshInput = 1;
    hold->keepCurrentBlocked = 0;
    hold->holdTimer = 0.0f;
}

// The block is spent by the first choice whose best is not the current target. If the best is
// already current, the block stays set for a later call.
bool TargetInputHold_KeepsCurrent(TargetInputHold* hold, bool bestIsCurrent, bool currentHeldAndClear) {
    if (bestIsCurrent) return false;
    if (hold->keepCurrentBlocked != 0) {
        hold->keepCurrentBlocked = 0;
        return false;
    }
    return currentHeldAndClear;
}

namespace {

// Compared with a squared length, so it stands for a length of 1e-6.
constexpr float kTinyInputSq = 1.0e-12f;

void Unit(const float* v, float* out) {
    const float len = std::sqrt(Dot(v, v));
    for (int k = 0; k < 3; ++k) out[k] = len > 0.0f ? v[k] / len : 0.0f;
}

// All four records must be loaded, even if no candidate uses one of the kinds. On false, out may
// be partly filled and must not be used.
bool LoadRecords(const TargetChoiceInput& in, float magnitude, TargetingRecord out[4]) {
    for (int32_t i = 0; i < 4; ++i) {
        if ((in.recordsLoaded & (1u << i)) == 0) return false;
        TargetingRecord_Load(in.records[i], magnitude, &out[i]);
    }
    return true;
}

float ScoreOne(const TargetChoiceInput& in, const float* inputDir, TargetingRecord records[4],
               const TargetChoiceCandidate& c) {
    const int32_t kind = TargetKind_Index(c.kind);
    if (kind < 0) return -1.0f;
    // The same creature at another aim point is not the current target and gets no bonus.
    const bool current = c.handle == in.currentHandle && c.aimPointIndex == in.currentPoint;
    return TargetScore_Evaluate(&records[kind], TargetChoice_Facts(in, inputDir, c, current));
}

} // namespace

// The index selects both the entry in records and the bit in recordsLoaded, so the three must keep
// the same order.
int32_t TargetKind_Index(uint8_t kind) {
    switch (kind) {
    case kTargetKindCreature:
        return 0;
    case kTargetKindGrabbable:
        return 1;
    case kTargetKindBreakable:
        return 2;
    case kTargetKindSpecial:
        return 3;
    default:
        return -1;
    }
}

TargetFacts TargetChoice_Facts(const TargetChoiceInput& in, const float inputDir[3],
                               const TargetChoiceCandidate& c, bool isCurrent) {
    TargetFacts f{};
    for (int k = 0; k < 3; ++k) {
        f.origin[k] = in.origin[k];
        f.aimDir[k] = in.aimDir[k];
        f.inputDir[k] = inputDir[k];
        f.aimPoint[k] = c.aimPoint[k];
    }
    f.playerRadius = in.playerRadius;
    f.candidateRadius = c.radius;
    f.weight = c.weight;
    f.kind = c.kind;
    f.isCurrent = isCurrent ? 1 : 0;
    f.isCreature = c.isCreature;
    f.health = c.health;
    f.doNotTarget = c.doNotTarget;
    f.visible = c.visible;

    const TargetView& v = in.view;
    if (v.hasProjection != 0) {
        const Vec4 clip =
            Mat44_Transform(Vec4_Set(c.aimPoint[0], c.aimPoint[1], c.aimPoint[2], 1.0f), v.viewProjection);
        const float w = Vec4_GetW(clip);
        // The negated test also sends a NaN w here, before anything is divided by it.
        if (!(w > 0.0f)) {
            f.behindCamera = 1;
        } else {
            const float aspect = v.aspect > 0.0f ? v.aspect : 1.0f;
            const float x = Vec4_GetX(clip) / w * aspect, y = Vec4_GetY(clip) / w;
            // Distance is measured in half screen widths: at an aspect of 1.6 the right edge is 1,
            // while the top edge is 1 / 1.6 = 0.625.
            f.screenDistance = std::sqrt(x * x + y * y) / aspect;
        }
    } else {
        f.behindCamera = 1; // no main view to place it on
    }

    f.hasCamera = v.hasCamera;
    if (v.hasCamera != 0 && c.isCreature != 0) {
        // Horizontal: the player's eye raise does not turn it.
        const float d[3] = {c.aimPoint[0] - in.origin[0], 0.0f, c.aimPoint[2] - in.origin[2]};
        float u[3];
        Unit(d, u);
        const float cosAngle = std::clamp(Dot(u, v.cameraForward), -1.0f, 1.0f);
        // A point straight above or below has no horizontal direction. It gets angle 0 rather than
        // the 90° that acos of 0 would give.
        f.cameraAngle = Dot(u, u) > 0.0f ? std::acos(cosAngle) : 0.0f;
    }
    return f;
}

// in is a copy, so changes to its input stay local, while the candidates' obstructed flags and the
// hold are written back to the caller.
TargetChoiceResult TargetChoice_Choose(TargetChoiceInput in, TargetChoiceCandidate* candidates, int32_t count,
                                       TargetInputHold* hold, TargetSightFn sight, void* sightContext) {
    TargetChoiceResult none{0, 0, -1};
    count = std::clamp(count, 0, kTargetCandidateCapacity);
    // Must come before the hold. The held direction is scaled by the input's length, so a released
    // stick at length 0 would wipe it out; the facing supplies a length. input[3] keeps the real
    // magnitude.
    if (Dot(in.input, in.input) < kTinyInputSq)
        for (int k = 0; k < 3; ++k) in.input[k] = in.facing[k];
    if (in.sticky != 0 && hold != nullptr) TargetInputHold_Apply(hold, in.input, in.frameTime, in.holdTime);

    TargetingRecord records[4];
    if (!LoadRecords(in, in.input[3], records)) return none;
    float inputDir[3];
    Unit(in.input, inputDir);

    int32_t best = -1;
    float bestScore = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        TargetChoiceCandidate& c = candidates[i];
        c.obstructed = 0;
        const float score = ScoreOne(in, inputDir, records, c);
        // Aim point 0 is never sight-tested. The others are tested whatever they score, because
        // the search for the current target below relies on the obstructed flag.
        if (c.aimPointIndex > 0 && sight != nullptr && !sight(sightContext, c)) {
            c.obstructed = 1;
            continue;
        }
        if (score > bestScore) { // strictly: the first of equals stays, and 0 never wins
            best = i;
            bestScore = score;
        }
    }
    if (best < 0) return none;

    const TargetChoiceCandidate& b = candidates[best];
    TargetChoiceResult chosen{b.handle, b.aimPointIndex, best};
    if (in.sticky == 0 || hold == nullptr) return chosen;
    const bool bestIsCurrent = b.handle == in.currentHandle && b.aimPointIndex == in.currentPoint;
    int32_t current = -1;
    // The current target can be held only if it is still listed, at the same aim point, and was
    // not found obstructed.
    for (int32_t i = 0; i < count && current < 0; ++i)
        if (candidates[i].handle == in.currentHandle && candidates[i].aimPointIndex == in.currentPoint &&
            candidates[i].obstructed == 0)
            current = i;
    if (TargetInputHold_KeepsCurrent(hold, bestIsCurrent, current >= 0))
        return TargetChoiceResult{in.currentHandle, in.currentPoint, current};
    return chosen;
}

// Rates the first entry with this handle, whichever aim point it carries. The facing is used up to
// the input threshold, not just for a near-zero stick as in the full choice. A handle of 0, an
// unlisted one or an unloaded record gives -1.
float TargetChoice_Score(const TargetChoiceInput& in, const TargetChoiceCandidate* candidates, int32_t count,
                         uint64_t handle) {
    count = std::clamp(count, 0, kTargetCandidateCapacity);
    const TargetChoiceCandidate* entry = nullptr;
    for (int32_t i = 0; i < count && entry == nullptr; ++i)
        if (candidates[i].handle == handle) entry = &candidates[i];
    if (entry == nullptr || handle == 0) return -1.0f;
    const float magnitude = in.input[3];
    float inputDir[3];
    Unit(magnitude > kTargetInputThreshold ? in.input : in.facing, inputDir);
    TargetingRecord records[4];
    if (!LoadRecords(in, magnitude, records)) return -1.0f;
    return ScoreOne(in, inputDir, records, *entry);
}
