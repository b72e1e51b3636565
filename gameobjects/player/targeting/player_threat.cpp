// The threat direction (kept at least 130° from the facing) and the off-screen indicators'
// nearest lists and placement. Yaws here are atan2(z, x), about −Y.
#include "gameobjects/player/targeting/player_targeting.h"
#include "gameobjects/player/targeting/targeting_internal.h"

#include "core/math/geometry.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_query_seams.h"

#include <cmath>

namespace {

using targeting::X;
using targeting::Z;

constexpr float kDegrees = 57.295776f;
// With no creature picked the threat points almost straight behind. 179° already exceeds
// kKeepAway, so the clamp at the end of the update leaves this default alone.
constexpr float kDefaultTurn = 3.1241395f; // 179°
constexpr float kKeepAway = 2.268928f;     // 130°
constexpr float kFrontDegrees = 75.0f;

// W passes through unchanged, and a zero vector comes back as it is instead of being divided into
// NaN.
Vec4 Normalized(Vec4 v) {
    const float l = std::sqrt(X(v) * X(v) + Vec4_GetY(v) * Vec4_GetY(v) + Z(v) * Z(v));
    return l > 0.0f ? Vec4_Set(X(v) / l, Vec4_GetY(v) / l, Z(v) / l, Vec4_GetW(v)) : v;
}
Vec4 Cross(Vec4 a, Vec4 b) {
    const float ax = X(a), ay = Vec4_GetY(a), az = Z(a), bx = X(b), by = Vec4_GetY(b), bz = Z(b);
    return Vec4_Set(ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx, 0.0f);
}
uint64_t AttackingHash() {
    static const uint64_t hash = StringHash64NoCase("Attacking");
    return hash;
}

} // namespace

// A positive add turns from +X towards +Z. The result is flat but keeps the full 3D length: (0,
// 0.6, -0.8) turned by 0 becomes (0, 0, -1), not (0, 0, -0.8).
Vec4 Threat_TurnFacing(Vec4 facing, float add) {
    const float yaw = std::atan2(Z(facing), X(facing)) + add;
    const float length =
        std::sqrt(X(facing) * X(facing) + Vec4_GetY(facing) * Vec4_GetY(facing) + Z(facing) * Z(facing));
    return Vec4_Set(std::cos(yaw) * length, 0.0f, std::sin(yaw) * length, 0.0f);
}

// The list needs room for three entries, and *count must hold the number already filled. Keys are
// squared distances, which sort like distances without a root. The creature must not be null, and
// one passed twice is stored twice.
void OffscreenIndicators_InsertNearest(IndicatorCandidate* list, int32_t* count, goSoldier* creature,
                                       Vec4 playerPos) {
    Vec4 p;
    creature->GetWorldPosition(&p);
    const Vec4 d = Vec4_Sub(p, playerPos);
    const float key = X(d) * X(d) + Vec4_GetY(d) * Vec4_GetY(d) + Z(d) * Z(d);
    if (*count < 3) {
        list[(*count)++] = IndicatorCandidate{creature, key};
    } else {
        // The list is sorted on entry, so the last slot holds the farthest. With keys 4, 9 and 25,
        // a new 16 replaces the 25, while a new 25 or 30 is dropped.
        for (int32_t i = 2; i >= 0; --i) {
            if (list[i].key > key) {
                list[i] = IndicatorCandidate{creature, key};
                break;
            }
        }
    }
    for (int32_t i = 1; i < *count; ++i) // three entries at most: an insertion sort
        for (int32_t j = i; j > 0 && list[j].key < list[j - 1].key; --j) {
            const IndicatorCandidate t = list[j];
            list[j] = list[j - 1];
            list[j - 1] = t;
        }
}

IndicatorPlacement OffscreenIndicator_Compute(Vec4 facing, Vec4 toCreature, Vec4 anchor, bool attacker,
                                              float scale) {
    IndicatorPlacement out{};
    Vec4 dir = Normalized(Vec4_Set(X(toCreature), 0.0f, Z(toCreature), 0.0f));
    // Measured from the direction to the facing: the side clamp below then keeps the indicator
    // on the creature's side.
    const float w = Vec_YawBetween(dir, facing) * kDegrees;
    const float aw = std::fabs(w);
    // The factor falls in a line from 0.7 at 50° or less to 0.55 at 95°, so 72.5° gives 0.625 and
    // there is no jump at 95°.
    if (aw > 95.0f) {
        out.distanceFactor = 0.55f;
    } else {
        const float a = std::fmin(95.0f, std::fmax(50.0f, aw));
        out.distanceFactor = 0.7f - 0.15f * (a - 50.0f) / 45.0f;
    }
    // An indicator never stands closer to the facing than 50°, on the creature's side.
    if (w >= 0.0f && w <= 50.0f)
        dir = Threat_TurnFacing(facing, -50.0f / kDegrees);
    else if (w < 0.0f && w >= -50.0f)
        dir = Threat_TurnFacing(facing, 50.0f / kDegrees);
    dir = Normalized(dir);
    out.direction = dir;
    const Vec4 position = Vec4_Add(Vec4_Add(anchor, Vec4_Set(0.0f, 0.075f, 0.0f, 0.0f)),
                                   Vec4_Scale(dir, out.distanceFactor * scale));
    // dir has no height on either path, so unless it is zero it cannot be parallel to the up axis
    // and the cross product has a length. For dir +Z, side is +X and second is +Y.
    const Vec4 side = Normalized(Cross(Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f), dir));
    const Vec4 second = Normalized(Cross(dir, side));
    const float s = attacker ? 2.2f : 2.0f;
    out.transform.r[0] = Vec4_Scale(side, s);
    out.transform.r[1] = Vec4_Scale(second, s);
    out.transform.r[2] = Vec4_Scale(dir, s);
    out.transform.r[3] = Vec4_Set(X(position), Vec4_GetY(position), Z(position), 1.0f);
    return out;
}

// The first attacker in list order wins whatever its distance; failing that, the nearest remaining
// hostile is taken. Without a player or creature nothing is written, so the previous threat stays.
void Player_UpdateThreatDirection(goPlayer* player) {
    goSoldier* self = player != nullptr ? player->creature : nullptr;
    if (self == nullptr) return;
    Mat44 world;
    self->GetWorldMatrix(&world);
    const Vec4 f = Vec4_Neg(world.r[2]);
    Vec4 threat = Threat_TurnFacing(f, kDefaultTurn);
    const TargetingHooks& h = TargetingHooks_Installed();
    float best = 3.4028235e38f;
    for (goSoldier* s = SoldierList_First(); s != nullptr; s = SoldierList_Next(s)) {
        if (s == self || s->brain == nullptr || s->brain->AsAI() == nullptr) continue;
        if (!Creature_IsHostileTo(self, s) || s->IsDeadOrDying()) continue;
        Vec4 p;
        s->GetWorldPosition(&p);
        const Vec4 y = Vec4_Sub(p, world.r[3]);
        const float angle = Vec_YawBetween(f, y) * kDegrees;
        // A creature within 75° either side of the facing is passed over while its body sphere is
        // visible, even if it is attacking. The sphere sits half the capsule height up the
        // creature's own up axis, with its radius in W. Without the sphereVisible hook such
        // creatures stay candidates.
        if (std::fabs(angle) < kFrontDegrees) {
            Mat44 theirs;
            s->GetWorldMatrix(&theirs);
            const Vec4 centre = Vec4_Add(p, Vec4_Scale(theirs.r[1], 0.5f * s->GetCapsuleHeight()));
            const Vec4 sphere =
                Vec4_Set(X(centre), Vec4_GetY(centre), Z(centre), 0.85f * s->GetCapsuleRadius());
            if (h.sphereVisible != nullptr && h.sphereVisible(sphere)) continue;
        }
        const bool attacking = targeting::MoveTargetCreature(s) == self &&
                               Marker_ObjectHasMarker(s->gameObject, AttackingHash());
        const float length = std::sqrt(X(y) * X(y) + Vec4_GetY(y) * Vec4_GetY(y) + Z(y) * Z(y));
        const Vec4 d = Normalized(y);
        if (attacking) {
            threat = d;
            break;
        }
        // With <=, the later of two equally distant creatures is kept.
        if (length <= best) {
            threat = d;
            best = length;
        }
    }
    // The side is read before the clamp because it picks the turn's sign. Facing -Z with r[0] at
    // +X, side 2 turns by +130° to about (0.77, 0, 0.64), still on the +X side. A threat dead
    // ahead gives 0 and counts as side 2.
    const float sideDot =
        X(world.r[0]) * X(threat) + Vec4_GetY(world.r[0]) * Vec4_GetY(threat) + Z(world.r[0]) * Z(threat);
    player->threatSide = sideDot >= 0.0f ? 2 : 1;
    const float away = std::fabs(Vec_YawBetween(f, threat));
    // Written as a negation so that a NaN angle is clamped too. A clamped threat loses its height,
    // while one left alone keeps it.
    if (!(away > kKeepAway)) threat = Threat_TurnFacing(f, player->threatSide == 2 ? kKeepAway : -kKeepAway);
    player->threatDirection[0] = X(threat);
    player->threatDirection[1] = Vec4_GetY(threat);
    player->threatDirection[2] = Z(threat);
    player->threatDirection[3] = Vec4_GetW(threat);
    if (h.threatLook != nullptr) h.threatLook(self, threat, 0, 2);
}
