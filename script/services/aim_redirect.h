// Aim redirect: turns a horizontal aim toward the most interesting point in a cone, scored by
// angle and distance (acos(dot) in degrees x 0.3 + distance; the lowest wins, a later point only
// when strictly lower), and the two small vector helpers beside it.
//
//   Vec4 aim;
//   AimRedirect(&aim, origin, direction, ownHandle, 30.0f, 1.0f, 20.0f);
//
// Main thread (the candidate lists are the main thread's).
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

namespace dc {
struct tVector3;
} // namespace dc

/// The best candidate so far; score 3.4028235e38 before any.
struct AimRedirectBest {
    Vec4 point;
    float score;
};

/// The cone test of one point; true when it became the best. `h` is the normalised horizontal
/// aim (its height is not read), `coneCos` the cosine of the half-angle; distances are exclusive.
bool AimRedirect_ScoreCandidate(AimRedirectBest* best, Vec4 origin, Vec4 h, Vec4 point, float coneCos,
                                float minimum, float maximum);
/// AimRedirect over the given points instead of the world's candidates.
Vec4 AimRedirect_AmongPoints(Vec4 origin, Vec4 direction, float angle, float minimum, float maximum,
                             const Vec4* points, uint32_t count);
/// The world's candidates: the interesting targets and the creatures hostile to the player
/// (their two side points, 0.75 of the capsule radius out across the player's line to them),
/// but the one of the own handle. Null installs the engine's: the living soldiers hostile to
/// the player (the interesting-target list has no owner yet).
using AimRedirectGather = uint32_t (*)(uint64_t ownHandle, Vec4 origin, Vec4* out, uint32_t capacity);
void AimRedirect_InstallGather(AimRedirectGather gather);
/// The candidate capacity of one search.
constexpr uint32_t kAimRedirectCandidates = 256;
void AimRedirect(Vec4* out, Vec4 origin, Vec4 direction, uint64_t ownHandle, float angle, float minimum,
                 float maximum);
namespace ms::script {
/// The node families' name of AimRedirect.
Vec4 FindInterestingTargetDirection(Vec4 position, Vec4 direction, uint64_t controllerHandle, float angle,
                                    float minDistance, float maxDistance);
} // namespace ms::script

/// Three half floats to (x, y, z, 0).
Vec4 HalfVec3_Decode(const dc::tVector3& halves);
/// The point through the frame whose z axis is normalise(from - to) and whose position is `to`.
Vec4 Point_TransformByLookAt(Vec4 from, Vec4 to, Vec4 point);
