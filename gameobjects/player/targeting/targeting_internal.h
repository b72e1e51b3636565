// Small helpers the targeting files share.
#pragma once

#include "core/math/vec4.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"

#include <cmath>

namespace targeting {

inline float X(Vec4 v) {
    return Vec4_GetX(v);
}
inline float Y(Vec4 v) {
    return Vec4_GetY(v);
}
inline float Z(Vec4 v) {
    return Vec4_GetZ(v);
}
inline float Dot(Vec4 a, Vec4 b) {
    return X(a) * X(b) + Y(a) * Y(b) + Z(a) * Z(b);
}
inline Vec4 Horizontal(Vec4 v) {
    return Vec4_Set(X(v), 0.0f, Z(v), 0.0f);
}
inline Vec4 Position(const goSoldier* s) {
    Vec4 p;
    s->GetWorldPosition(&p);
    return p;
}
inline uint64_t HandleOf(const goSoldier* s) {
    TypedHandle h = 0;
    s->GetControllerHandle(&h);
    return h;
}

/// The creature the move system's target handle names (null: none or stale).
inline goSoldier* MoveTargetCreature(const goSoldier* s) {
    return s != nullptr && s->moveSystem != nullptr ? TypedHandle_GetSoldier(s->moveSystem->target.handle)
                                                    : nullptr;
}

/// The point moved toward `from` by `distance`, not past `from`.
inline Vec4 TowardBy(Vec4 point, Vec4 from, float distance) {
    const Vec4 d = Vec4_Sub(from, point);
    const float length = std::sqrt(Dot(d, d));
    if (!(length > 0.0f) || !(distance > 0.0f)) return point;
    const float t = distance < length ? distance / length : 1.0f;
    return Vec4_Add(point, Vec4_Scale(d, t));
}

} // namespace targeting
