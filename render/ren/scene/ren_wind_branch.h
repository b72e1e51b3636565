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
/// One step h of dx/dt = w, dw/dt = -k x - d w from (x0, w0): the changes of x and w.
void SpringStep(Float3 x0, Float3 w0, float k, float d, float h, Float3* dx, Float3* dw);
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
