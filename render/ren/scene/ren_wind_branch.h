// A wind branch's per-frame bend: the wind at the owner turned into a gusting strength by 1-D
// noise, then a damped angular spring per joint of the chain integrated with fourth-order
// Runge-Kutta in sub-steps of at most 1/20 s, written into the skeleton's world and local
// matrices. Joint 0 never moves. Main thread; no animation job may evaluate the skeleton at the
// same time (the frame joins them before the wind server's update).
//
//   windBranch::Update(branch, skeleton, WindField_Sample(anchor), dt, &server->noise);
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

struct anmSkeleton;
struct PerlinTable;

namespace windBranch {

class Client;

/// Longest step a frame integrates: a hitch costs at most five sub-steps.
constexpr float kMaxStep = 0.25f;

struct Spring {
    float a, k, d; // wind share, stiffness, damping
};
/// a = clamp(0.1 G, 0, 1); k = 4 (1 - a) + 128 a; d = sqrt(k) (1 + a).
Spring SpringFromGust(float gust);

struct Float3 {
    float x, y, z;
};
/// One step h of dx/dt = w, dw/dt = -k x - d w from (x0, w0): the changes of x and w. Each axis
/// is its own system, so the stages run axis by axis (inline: it runs per joint and sub-step).
inline void SpringStep(Float3 x0, Float3 w0, float k, float d, float h, Float3* dx, Float3* dw) {
    const float half = 0.5f * h, sixth = h / 6.0f;
    const float x[3] = {x0.x, x0.y, x0.z}, w[3] = {w0.x, w0.y, w0.z};
    float ox[3], ow[3];
    for (int a = 0; a < 3; ++a) {
        const float a1 = -k * x[a] - d * w[a];
        const float w2 = w[a] + half * a1;
        const float a2 = -k * (x[a] + half * w[a]) - d * w2;
        const float w3 = w[a] + half * a2;
        const float a3 = -k * (x[a] + half * w2) - d * w3;
        const float w4 = w[a] + h * a3;
        const float a4 = -k * (x[a] + h * w3) - d * w4;
        ow[a] = sixth * (a1 + 2.0f * (a2 + a3) + a4);
        ox[a] = sixth * (w[a] + 2.0f * (w2 + w3) + w4);
    }
    *dx = {ox[0], ox[1], ox[2]};
    *dw = {ow[0], ow[1], ow[2]};
}
/// `v` turned about the unit `axis` by `angle` radians.
Float3 Rotate(Float3 v, Float3 axis, float angle);

/// The gust speed G for wind speed S at the client's phase, which then advances by S dt 0.02.
float Gust(Client* client, float speed, float dt, const PerlinTable* noise);
/// The whole update with a wind sample already taken; `skeleton` null does nothing.
void Update(Client* client, anmSkeleton* skeleton, Vec4 wind, float dt, const PerlinTable* noise);
/// Samples the wind field at the owner's model anchor and runs Update on its skeleton with the
/// wind server's noise tables.
void UpdateFromField(Client* client, float dt);

} // namespace windBranch
