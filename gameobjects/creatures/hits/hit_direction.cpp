/*
 * Turns a hit into the victim's reaction: a direction, a push with its duration, and a yaw to turn
 * to. HitReaction_Run takes a given direction or derives one from the record's source mode,
 * adjusts it for camera spread and bending, scales it into a knockback, then writes the push and
 * the turn request on the victim. Every step after the adjustment uses the adjusted direction, so
 * the order matters. The camera-relative switch is state shared by all hits, and both the camera
 * spread and the sector bonus depend on it. A creature's forward is the negative of its Z axis
 * throughout.
 */
#include "gameobjects/creatures/hits/hit_direction.h"

#include "core/math/geometry.h"
#include "core/math/ranmar.h"
#include "core/reflection/half_float.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

bool g_cameraRelative = false;

constexpr float kDegrees = 180.0f / std::numbers::pi_v<float>;

float X(Vec4 v) {
    return Vec4_GetX(v);
}
float Y(Vec4 v) {
    return Vec4_GetY(v);
}
float Z(Vec4 v) {
    return Vec4_GetZ(v);
}
Vec4 Sub(Vec4 a, Vec4 b) {
    return Vec4_Set(X(a) - X(b), Y(a) - Y(b), Z(a) - Z(b), 0);
}
float DotXZ(Vec4 a, Vec4 b) {
    return X(a) * X(b) + Z(a) * Z(b);
}
// (x, 0, z) at unit length, or zero when too short to have a direction.
Vec4 UnitXZ(Vec4 v) {
    const float square = X(v) * X(v) + Z(v) * Z(v);
    // Written as a negated comparison so that a NaN also ends up as zero.
    if (!(square > 1e-30f)) return Vec4_Zero();
    const float inverse = 1.0f / std::sqrt(square);
    return Vec4_Set(X(v) * inverse, 0, Z(v) * inverse, 0);
}
// The camera looks along its negative Z axis. The result is zero when it looks straight up or
// down.
Vec4 CameraForwardXZ(const HitReactionWorld& w) {
    return UnitXZ(Vec4_Set(-X(w.cameraAxisZ), 0, -Z(w.cameraAxisZ), 0));
}
// Uses the world's own generator when there is one, and otherwise the one shared by all callers.
float Draw(const HitReactionWorld& w, float a, float b) {
    return w.random != nullptr ? Ranmar_RandomFloatRange(w.random, a, b) : Ranmar_RandomRange(a, b);
}
// Record 0 is the generic one, 1 serves creature kinds 1, 2 and 6, and 2 serves all other kinds.
int RecordIndex(const HitReactionContext& c) {
    if (c.useGeneric) return 0;
    const int32_t kind = c.victim->creatureKind;
    return kind == 1 || kind == 2 || kind == 6 ? 1 : 2;
}
float WrapPi(float yaw) {
    constexpr float kPi = std::numbers::pi_v<float>;
    yaw = std::fmod(yaw + kPi, 2.0f * kPi);
    // fmod keeps the sign of its first argument, so a negative remainder is moved up one turn. A
    // yaw of -4 becomes -0.858, then 5.425, and leaves as 2.283, within -pi to pi.
    if (yaw < 0.0f) yaw += 2.0f * kPi;
    return yaw - kPi;
}

} // namespace

void HitReaction_SetCameraRelative(bool on) {
    g_cameraRelative = on;
}
bool HitReaction_CameraRelative() {
    return g_cameraRelative;
}

const HitDirectionRecord& HitReaction_DirectionRecord(const HitReactionContext& c) {
    // The victim's current move can replace the direction record. The knockback record has no such
    // override and comes from the definition each time.
    if (c.victim->moveDirection != nullptr) return *c.victim->moveDirection;
    return c.definition->direction[RecordIndex(c)];
}
const HitKnockbackRecord& HitReaction_KnockbackRecord(const HitReactionContext& c) {
    return c.definition->knockback[RecordIndex(c)];
}

// A zero or purely vertical input has no horizontal direction, so the victim's own backward axis
// is used and the hit still has somewhere to push.
Vec4 HitReaction_FlattenDirection(const HitReactionCreature& creature, Vec4 v) {
    const Vec4 flat = UnitXZ(v);
    if (X(flat) == 0.0f && Z(flat) == 0.0f) return creature.axisZ; // its backward direction
    return flat;
}

Vec4 HitReaction_SweptDirection(const HitReactionCreature& attacker, const HitReactionCreature& victim) {
    const Vec4 a = UnitXZ(attacker.velocity);
    const float s =
        std::sqrt(X(attacker.velocity) * X(attacker.velocity) + Z(attacker.velocity) * Z(attacker.velocity));
    Vec4 side = Vec4_Set(-Z(a), 0, X(a), 0);
    // The side vector is the velocity turned by a right angle, flipped if the victim is on the
    // other side. Moving along +X gives +Z first; a victim at negative Z makes it -Z.
    if (!(DotXZ(side, Sub(victim.position, attacker.position)) > 0.0f)) side = Vec4_Set(Z(a), 0, -X(a), 0);
    // The factor is 1 / 17.5, so k falls from 1 at rest to 0 at a speed of 17.5 and above. The
    // blend toward the side, 1 - h, grows with it from 0.2 to 0.65; a speed of 8.75 gives k = 0.5,
    // h = 0.575 and a blend of 0.425.
    const float k = std::clamp(1.0f - std::min(s * 0.057142857f, 1.0f), 0.0f, 1.0f);
    const float h = (1.0f - k) * 0.35f + k * 0.8f;
    Vec4 out;
    Vec3_Slerp(&out, a, side, 1.0f - h);
    return out;
}

Vec4 HitReaction_ComputeDirection(const HitReactionContext& c, const HitReactionWorld& w) {
    const HitReactionCreature& victim = *c.victim;
    // Stays zero when the mode needs a player or an attacker that is null, and flattening then
    // turns it into the backward direction.
    Vec4 v = Vec4_Zero();
    switch (HitReaction_DirectionRecord(c).sourceMode) {
    case 0:
        // Without an attacker the push runs from the point of the hit instead.
        v = Sub(victim.position, c.attacker != nullptr ? c.attacker->position : c.hitPosition);
        break;
    case 1:
        if (w.player != nullptr) v = Sub(victim.position, w.player->position);
        break;
    case 2:
        v = Vec4_Set(-X(c.storedDirection), -Y(c.storedDirection), -Z(c.storedDirection), 0);
        break;
    case 3:
        v = Sub(victim.position, c.hitPosition);
        break;
    case 4:
        v = Sub(victim.position, w.cameraPosition);
        break;
    case 5:
        if (c.attacker != nullptr) v = HitReaction_SweptDirection(*c.attacker, victim);
        break;
    default:
        break; // an unknown mode has no source: the backward direction
    }
    return HitReaction_FlattenDirection(victim, v);
}

Vec4 HitReaction_CameraSpread(const HitReactionContext& c, const HitDirectionRecord& r, Vec4 direction,
                              const HitReactionWorld& w) {
    if (r.spreadBase == 0.0f || !g_cameraRelative) return direction;
    const Vec4 camera = CameraForwardXZ(w);
    // A base of 0.3 with a range of 0.5 spans -0.2 to 0.8, clamped to 0 to 0.8. The number is
    // drawn even if the flag below cancels the spread, so the random sequence advances the same
    // way in both cases.
    float amount = std::clamp(Draw(w, -1.0f, 1.0f) * r.spreadRange + r.spreadBase, 0.0f, 1.0f);
    // A spreadOverride of 0 or more beats the tuning byte, and a negative one defers to it. Either
    // being non-zero turns the spread off by making the amount zero.
    const int f =
        c.victim->spreadOverride >= 0 ? (c.victim->spreadOverride != 0) : (c.victim->tuningSpreadByte != 0);
    amount *= static_cast<float>(1 - f);
    const float length = std::sqrt(X(direction) * X(direction) + Z(direction) * Z(direction));
    Vec4 blended;
    Vec3_Slerp(&blended, UnitXZ(direction), camera, amount);
    // Only the heading is blended: the horizontal length is put back and the height is passed
    // through.
    return Vec4_Set(X(blended) * length, Y(direction), Z(blended) * length, 0);
}

Vec4 HitReaction_AdjustDirection(const HitReactionContext& c, Vec4 direction, const HitReactionWorld& w) {
    const HitDirectionRecord& r = HitReaction_DirectionRecord(c);
    direction = HitReaction_CameraSpread(c, r, direction, w);
    // Bending works on the direction after the spread, and is skipped when the record has no angle
    // or the world supplies no bend function.
    if (r.bendAngle != 0.0f && w.bend != nullptr)
        direction = w.bend(*c.victim, direction, c.victim->target, r.bendAngle, r.bendLimitA, r.bendLimitB);
    return direction;
}

float HitReaction_SectorValue(const HitSectorTable& table, float angle) {
    for (int32_t i = 0; i < table.count; ++i) {
        const float from = table.angles[i];
        const float to = table.angles[(i + 1) % table.count];
        // Sector i runs from its own angle to the next, and the last one runs on to the first.
        // With angles 315, 45 and 135, sector 0 passes through zero, so 350 and 10 are both
        // inside. Both ends count, so 45 belongs to sector 0, the first match. An empty table
        // never enters the loop, which also avoids a remainder by zero.
        const bool inside = from <= to ? angle >= from && angle <= to : angle >= from || angle <= to;
        if (inside) return table.values[i];
    }
    return 0.0f;
}

float HitReaction_SectorBonus(const HitReactionContext& c, const HitDirectionRecord& r,
                              const HitReactionWorld& w) {
    // Only hits by the player earn the bonus, and only under the conditions that allow a camera
    // spread.
    if (c.attacker == nullptr || c.attacker != w.player || r.spreadBase == 0.0f || !g_cameraRelative)
        return 0.0f;
    const Vec4 h = CameraForwardXZ(w);
    const Vec4 toVictim = Sub(c.victim->position, c.attacker->position);
    // Rounding can take the product of two unit vectors slightly past 1, where acos has no result,
    // hence the clamp.
    float a = std::acos(std::clamp(DotXZ(h, UnitXZ(toVictim)), -1.0f, 1.0f)) * kDegrees;
    // acos covers just 0 to 180, so the side of the camera decides the half of the circle. For a
    // camera looking along -Z, a victim toward -X is at 90 and one toward +X at 270.
    if (DotXZ(toVictim, Vec4_Set(Z(h), 0, -X(h), 0)) < 0.0f) a = 360.0f - a;
    const HitSectorTable& table =
        c.definition->sectors.count > 0 ? c.definition->sectors : c.attacker->defaultSectors;
    return HitReaction_SectorValue(table, a);
}

Vec4 HitReaction_ComputeKnockback(const HitReactionContext& c, Vec4 direction, const HitReactionWorld& w,
                                  float* outDuration) {
    const HitKnockbackRecord& k = HitReaction_KnockbackRecord(c);
    const HitReactionCreature& v = *c.victim;
    // The bonus is added before the victim's scale is applied, so a creature that resists pushing
    // resists the bonus as well.
    const float base =
        HalfToFloatFast(k.push) + HitReaction_SectorBonus(c, HitReaction_DirectionRecord(c), w);
    const float push = base * v.pushScale;
    const float up = HalfToFloatFast(k.upward) * v.upScale;
    const float side = HalfToFloatFast(k.sideways) * v.sideScale;
    *outDuration = HalfToFloatFast(k.duration);
    // Sideways is the direction turned by a right angle. A direction of (1, 0, 0) with push 10, up
    // 3 and side 2 gives (10, 3, 2).
    return Vec4_Set(X(direction) * push - Z(direction) * side, Y(direction) * push + up,
                    Z(direction) * push + X(direction) * side, 0);
}

void HitReaction_ApplyKnockback(const HitReactionContext& c, Vec4 direction, Vec4 vector, float duration,
                                const HitReactionWorld& w) {
    HitReactionCreature& v = *c.victim;
    // Direction and duration are stored before the early returns, so they are known even for a
    // victim that cannot be pushed.
    v.hitDirection = direction;
    v.hitDuration = std::max(duration, 0.0f);
    const bool zero = X(vector) == 0.0f && Y(vector) == 0.0f && Z(vector) == 0.0f;
    // The negated comparison also rejects a NaN duration. A push already under way is left alone
    // when any of these tests fails.
    if (zero || !(duration > 0.0f) || !v.isSoldier || (v.stateFlags & kCreatureStateNoPush) != 0) return;
    if ((v.stateFlags & kCreatureStateNoLift) != 0) vector = Vec4_Set(X(vector), 0, Z(vector), 0);
    if (v.movePushBlocked) return;
    v.push.started = true;
    v.push.velocity = vector;
    v.push.duration = duration;
    v.push.remaining = duration;
    v.push.startTime = w.gameTime;
}

void HitReaction_FaceHit(const HitReactionContext& c, Vec4 direction, const HitReactionWorld& w) {
    if ((c.definition->flags & kHitDefinitionNoTurn) != 0) return;
    HitReactionCreature& v = *c.victim;
    const bool mayFaceAlong = (c.definition->flags & kHitDefinitionMayFaceAlong) != 0;
    const Vec4 back = Vec4_Set(-X(direction), 0, -Z(direction), 0);
    float yaw;
    if (c.useAngles) {
        // Finds the middle of the angle range, going through 360 when the start is not below the
        // end: 350 to 30 gives 370, which is brought back to 10.
        float m = c.startAngle >= c.endAngle ? (c.endAngle + 360.0f - c.startAngle) * 0.5f + c.startAngle
                                             : (c.endAngle - c.startAngle) * 0.5f + c.startAngle;
        if (c.startAngle >= c.endAngle && m > 360.0f) m -= 360.0f;
        const float s = std::sin(m / kDegrees), co = std::cos(m / kDegrees);
        // The direction of that middle angle as seen from the victim: 0 is its forward and 90 its
        // positive X axis.
        const Vec4 g = Vec4_Set(s * X(v.axisX) - co * X(v.axisZ), 0, s * Z(v.axisX) - co * Z(v.axisZ), 0);
        // The victim normally turns toward where the hit came from. With the flag set it may face
        // along the hit instead, if that is the nearer of the two.
        const Vec4 l = mayFaceAlong && DotXZ(direction, g) > 0.0f ? direction : back;
        // The signed angle from g to l about the vertical axis, applied to the facing.
        const float turn = std::atan2(X(g) * Z(l) - Z(g) * X(l), DotXZ(g, l));
        // Turning the facing by the same angle brings the middle of the range onto l, so a range
        // at the victim's side ends with that side toward the hit, not its front.
        const float fx = -X(v.axisZ), fz = -Z(v.axisZ);
        const float cs = std::cos(turn), sn = std::sin(turn);
        const float rx = fx * cs - fz * sn, rz = fx * sn + fz * cs;
        yaw = std::atan2(-rx, -rz);
    } else {
        // Without an angle range the turn is optional, and a refusal leaves any earlier turn
        // request untouched.
        if (!c.turnToHit) return;
        const Vec4 facing = Vec4_Set(-X(v.axisZ), 0, -Z(v.axisZ), 0);
        const Vec4 d = mayFaceAlong && DotXZ(direction, facing) > 0.0f ? direction : back;
        // A yaw of 0 faces along -Z, which is why both components are negated.
        yaw = std::atan2(-X(d), -Z(d));
    }
    v.turn.yaw = WrapPi(yaw);
    // Or-ed in, so that other request bits already set survive.
    v.turn.requestBits |= kTurnRequestBit;
    v.turn.rate = 0.0f;
    v.turn.mode = kTurnModeHit;
    v.turn.time = w.gameTime;
}

void HitReaction_Run(const HitReactionContext& c, const HitReactionWorld& w) {
    // The steps below use the victim and the definition without testing them. The attacker, the
    // player and the bend function may be null and are tested where they are used.
    if (c.victim == nullptr || c.definition == nullptr) return;
    // A given direction replaces only the source mode; it is still flattened here and then
    // adjusted like any other.
    Vec4 direction = c.hasGivenDirection ? HitReaction_FlattenDirection(*c.victim, c.givenDirection)
                                         : HitReaction_ComputeDirection(c, w);
    direction = HitReaction_AdjustDirection(c, direction, w);
    float duration = 0.0f;
    const Vec4 vector = HitReaction_ComputeKnockback(c, direction, w, &duration);
    HitReaction_ApplyKnockback(c, direction, vector, duration, w);
    HitReaction_FaceHit(c, direction, w);
}
