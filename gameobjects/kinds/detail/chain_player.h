// The player as the chained objects see it: its body (null without a player or while the body
// has no object) and its world matrix and velocity. Main thread.
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

class goSoldier;

/// The player's body bound to an object, or null.
goSoldier* ChainPlayer();
/// The body's localTransform times the parent world matrix of its object's node.
Mat44 ChainPlayer_World(goSoldier* player);
/// The body's velocity (its controller slot).
Vec4 ChainPlayer_Velocity(goSoldier* player);

/// The squared distance of two points in the horizontal plane (x and z).
inline float ChainHorizontalDistanceSquared(Vec4 a, Vec4 b) {
    const float dx = Vec4_GetX(a) - Vec4_GetX(b);
    const float dz = Vec4_GetZ(a) - Vec4_GetZ(b);
    return dx * dx + dz * dz;
}
