/*
 * Bends an aim direction horizontally toward the best-scoring point near it and leaves its height
 * alone. AimRedirect flattens the aim, asks the installed gather function for candidate points and
 * hands them to AimRedirect_AmongPoints, which scores each one and turns the aim toward the
 * winner. When the aim is vertical or no point qualifies, the direction comes back unchanged. The
 * gather pointer is the shared state; it starts as the hostile-creature gatherer, which reads the
 * player and the soldier list. Two independent vector helpers follow at the end.
 */
#include "script/services/aim_redirect.h"

#include "core/math/geometry_segments.h"
#include "core/math/mat44.h"
#include "core/reflection/half_float.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/typed_handle.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kAimTiny = 1.1920929e-7f;
// The largest finite float marks "no candidate yet". Scores must be strictly lower to win, and
// AimToward compares with this exact value to detect an empty search.
constexpr float kAimNoScore = 3.4028235e38f;
constexpr float kAimDegreesPerRadian = 180.0f / 3.14159265358979f;

uint32_t AimGatherCreatures(uint64_t ownHandle, Vec4 origin, Vec4* out, uint32_t capacity);
AimRedirectGather g_aimGather = &AimGatherCreatures;

float AimDot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
}

/// Step 1: the normalised horizontal aim; false when the aim is (nearly) vertical.
bool AimHorizontal(Vec4 direction, Vec4* h) {
    const Vec4 level = Vec4_Set(Vec4_GetX(direction), 0.0f, Vec4_GetZ(direction), 0.0f);
    const float length = std::sqrt(AimDot3(level, level));
    // Written as a negated comparison so that a NaN length is rejected too, before the division by
    // it.
    if (!(length >= kAimTiny)) return false;
    *h = Vec4_Scale(level, 1.0f / length);
    return true;
}

/// Step 5: the aim turned toward the winner, keeping its height.
Vec4 AimToward(Vec4 origin, Vec4 direction, const AimRedirectBest& best) {
    if (best.score == kAimNoScore) return direction;
    const Vec4 d = Vec4_Set(Vec4_GetX(best.point) - Vec4_GetX(origin), 0.0f,
                            Vec4_GetZ(best.point) - Vec4_GetZ(origin), 0.0f);
    const float length = std::sqrt(AimDot3(d, d));
    if (!(length > kAimTiny)) return direction;
    float y = Vec4_GetY(direction);
    y = y < -1.0f ? -1.0f : y > 1.0f ? 1.0f : y; // a longer input would take a root of a negative
    // Scales the horizontal part so that the result has unit length at the old height. For y = 0.6
    // the horizontal part must be 0.8 long; a winner 4 away horizontally gives across = 0.2.
    const float across = std::sqrt(1.0f - y * y) / length;
    return Vec4_Set(Vec4_GetX(d) * across, Vec4_GetY(direction), Vec4_GetZ(d) * across, Vec4_GetW(direction));
}

Vec4 AimWorldPosition(const goSoldier* creature) {
    // Without a game object the identity stays, so the position is the world origin.
    Mat44 world = Mat44_Identity();
    if (creature->gameObject != nullptr) creature->gameObject->transform.GetWorldMatrix(&world);
    return world.r[3];
}

// The creatures hostile to the player, each as two points beside it across the player's line
// of sight. The interesting-target list has no owner yet: it adds nothing.
uint32_t AimGatherCreatures(uint64_t ownHandle, Vec4, Vec4* out, uint32_t capacity) {
    const goSoldier* player = g_player != nullptr ? g_player->creature : nullptr;
    if (player == nullptr) return 0;
    const Vec4 eye = AimWorldPosition(player);
    uint32_t n = 0;
    // Each creature writes two points, so the loop stops while there is still room for a pair. A
    // capacity of 256 holds 128 creatures.
    for (goSoldier* s = SoldierList_First(); s != nullptr && n + 2 <= capacity; s = SoldierList_Next(s)) {
        if (s->IsDeadOrDying() || !Creature_IsHostileTo(player, s)) continue;
        TypedHandle handle = 0;
        s->GetControllerHandle(&handle);
        if (handle == ownHandle) continue;
        const Vec4 at = AimWorldPosition(s);
        const float lx = Vec4_GetX(at) - Vec4_GetX(eye), lz = Vec4_GetZ(at) - Vec4_GetZ(eye);
        const float length = std::sqrt(lx * lx + lz * lz);
        // Straight above or below the player the line has no horizontal perpendicular.
        const float k = length > kAimTiny ? s->GetCapsuleRadius() * 0.75f / length : 0.0f;
        // (-lz, lx) is the line (lx, lz) turned by a right angle. For a line of (3, 4) and a
        // capsule radius of 1, k is 0.15 and the side is (-0.6, 0.45), which is 0.75 long. With k
        // = 0 both points fall on the creature's position.
        const Vec4 side = Vec4_Set(-lz * k, 0.0f, lx * k, 0.0f);
        out[n++] = Vec4_Add(at, side);
        out[n++] = Vec4_Sub(at, side);
    }
    return n;
}

} // namespace

namespace {

/// The score of a point within the cone and the bounds; false when it does not qualify.
// h is horizontal: its height term is 0.
inline bool AimScore(float ox, float oy, float oz, float hx, float hz, Vec4 point, float coneCos,
                     float minimum, float maximum, float* score) {
    // The distance includes height though the aim does not, so a point above or below the aim also
    // widens its angle. For an offset 4 ahead and 3 up, the distance is 5 and the dot 0.8, about
    // 37 degrees.
    const float vx = Vec4_GetX(point) - ox, vy = Vec4_GetY(point) - oy, vz = Vec4_GetZ(point) - oz;
    const float dist = std::sqrt(vx * vx + vy * vy + vz * vz);
    if (!(dist > minimum && dist < maximum)) return false;
    // At a distance of 0 (a negative minimum) the dot is NaN and fails the cone test.
    const float dot = (vx * hx + vz * hz) / dist;
    // Lower scores win, and each degree costs as much as 0.3 of distance: a point 30 degrees off
    // at distance 5 scores 9 + 5 = 14 and beats one straight ahead at 15. The dot is capped at 1
    // because rounding could push it past the domain of acos.
    if (!(dot > coneCos)) return false;
    *score = std::acos(std::min(dot, 1.0f)) * kAimDegreesPerRadian * 0.3f + dist;
    return true;
}

} // namespace

// Keeps a running best across calls. The caller must start best->score at the largest float, or
// early points may lose to an unset score; *best is untouched when the result is false.
bool AimRedirect_ScoreCandidate(AimRedirectBest* best, Vec4 origin, Vec4 h, Vec4 point, float coneCos,
                                float minimum, float maximum) {
    float score;
    if (!AimScore(Vec4_GetX(origin), Vec4_GetY(origin), Vec4_GetZ(origin), Vec4_GetX(h), Vec4_GetZ(h), point,
                  coneCos, minimum, maximum, &score) ||
        !(score < best->score))
        return false;
    best->point = point;
    best->score = score;
    return true;
}

Vec4 AimRedirect_AmongPoints(Vec4 origin, Vec4 direction, float angle, float minimum, float maximum,
                             const Vec4* points, uint32_t count) {
    Vec4 h;
    if (!AimHorizontal(direction, &h)) return direction;
    const float k = std::cos(angle * 0.017453292f);
    const float ox = Vec4_GetX(origin), oy = Vec4_GetY(origin), oz = Vec4_GetZ(origin);
    const float hx = Vec4_GetX(h), hz = Vec4_GetZ(h);
    AimRedirectBest best{Vec4_Zero(), kAimNoScore};
    // An index equal to count means no winner. The loop tracks the index and copies the point once
    // at the end.
    uint32_t winner = count;
    for (uint32_t i = 0; i < count; ++i) {
        float score;
        if (AimScore(ox, oy, oz, hx, hz, points[i], k, minimum, maximum, &score) && score < best.score) {
            best.score = score;
            winner = i;
        }
    }
    if (winner < count) best.point = points[winner];
    return AimToward(origin, direction, best);
}

void AimRedirect_InstallGather(AimRedirectGather gather) {
    g_aimGather = gather != nullptr ? gather : &AimGatherCreatures;
}

void AimRedirect(Vec4* out, Vec4 origin, Vec4 direction, uint64_t ownHandle, float angle, float minimum,
                 float maximum) {
    Vec4 h;
    // A vertical aim has no horizontal heading to compare with, so it returns before the gather
    // runs.
    if (!AimHorizontal(direction, &h)) {
        *out = direction;
        return;
    }
    Vec4 points[kAimRedirectCandidates];
    uint32_t count = g_aimGather(ownHandle, origin, points, kAimRedirectCandidates);
    // An installed gather may return more than the capacity it was given; the clamp keeps the
    // scoring loop inside the array.
    count = count < kAimRedirectCandidates ? count : kAimRedirectCandidates;
    *out = AimRedirect_AmongPoints(origin, direction, angle, minimum, maximum, points, count);
}

Vec4 ms::script::FindInterestingTargetDirection(Vec4 position, Vec4 direction, uint64_t controllerHandle,
                                                float angle, float minDistance, float maxDistance) {
    Vec4 out;
    AimRedirect(&out, position, direction, controllerHandle, angle, minDistance, maxDistance);
    return out;
}

Vec4 HalfVec3_Decode(const dc::tVector3& halves) {
    return Vec4_Set(HalfToFloat(halves.X.bits), HalfToFloat(halves.Y.bits), HalfToFloat(halves.Z.bits), 0.0f);
}

Vec4 Point_TransformByLookAt(Vec4 from, Vec4 to, Vec4 point) {
    const Vec4 z = Vec4_Normalize3(Vec4_Sub(from, to), Vec4_UnitZ());
    Mat44 frame;
    Mat_FromDirectionAndPosition(&frame, z, to);
    // The w of 1 makes the frame's position count, so the input is taken as a point whatever its
    // own w holds.
    return Mat44_Transform(Vec4_Set(Vec4_GetX(point), Vec4_GetY(point), Vec4_GetZ(point), 1.0f), frame);
}
