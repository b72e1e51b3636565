// What photo mode's files share among themselves.
#pragma once

#include "core/math/v3.h"
#include "gameplay/camera/photo/photo_mode.h"

#include <algorithm>
#include <cmath>

namespace photo {

PadInputState* PadOf();
/// A button bit of the pad's record as pressed, whatever the priority levels mask: photo mode's
/// level takes the sticks and triggers from the game, not the buttons it reads.
bool PadHeld(int32_t bit);
bool PadPressed(int32_t bit);
float FrameStepOf();
void Broadcast(int32_t event);
/// The game camera from the host, else the main view's camera; false without either.
bool ReadGameCamera(GameCamera* out);
/// The focus targets of an entry: hero, companion, then the others.
void CollectFocusTargets();
/// The frame's post-effect overrides handed to the renderer.
void ApplyPostEffects();

constexpr float kDegrees = 57.295776f;
constexpr float kRadians = 0.017453292f;

using tb::V3;
inline V3 Load(const float* f) {
    return {f[0], f[1], f[2]};
}
inline void Store(V3 v, float* f) {
    f[0] = v.x;
    f[1] = v.y;
    f[2] = v.z;
}
inline V3 Row(const Mat44& m, int i) {
    float f[4];
    Vec4_Store(m.r[i], f);
    return {f[0], f[1], f[2]};
}
inline Mat44 FromRows(V3 x, V3 y, V3 z, V3 t) {
    return Mat44_FromRows(Vec4_Set(x.x, x.y, x.z, 0), Vec4_Set(y.x, y.y, y.z, 0), Vec4_Set(z.x, z.y, z.z, 0),
                          Vec4_Set(t.x, t.y, t.z, 1));
}

} // namespace photo
