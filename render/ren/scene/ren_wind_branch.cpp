/*
 * Bends a skeleton's joints in the wind, treating each as a damped spring that turns about its own
 * pivot. UpdateFromField samples the field at the owner's model anchor and hands the wind to
 * Update, which takes a fluctuating speed from Gust and spring constants from SpringFromGust. The
 * client keeps the noise phase and the joints' angular velocities, while their current directions
 * live in the skeleton's world matrices, so both must persist between calls. Worlds are solved
 * parent first, then the locals are rebuilt from them.
 */
#include "render/ren/scene/ren_wind_branch.h"

#include "anim/anm_skeleton.h"
#include "core/math/mat44.h"
#include "core/math/perlin.h"
#include "core/system/debug_output.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "render/ren/scene/ren_wind.h"
#include "render/ren/scene/ren_wind_clients.h"
#include "render/ren/wind/wind_field.h"

#include <algorithm>
#include <cmath>

namespace windBranch {

namespace {

Float3 Add(Float3 a, Float3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Float3 Scale(Float3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(Float3 a, Float3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Float3 Cross(Float3 a, Float3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// v / |v|, or v itself when it has no length to divide by.
Float3 Unit(Float3 v) {
    const float l2 = Dot(v, v);
    return l2 > 1e-30f ? Scale(v, 1.0f / std::sqrt(l2)) : v;
}
// The axis turning a into b; (1, 0, 0) when they are parallel.
Float3 TurnAxis(Float3 a, Float3 b) {
    const Float3 e = Cross(a, b);
    const float l2 = Dot(e, e);
    return l2 > 1e-30f ? Scale(e, 1.0f / std::sqrt(l2)) : Float3{1.0f, 0.0f, 0.0f};
}
// Rounding can push the dot of two unit vectors just past 1, where acos would return NaN.
float ClampedAngle(float dot) {
    return std::acos(std::clamp(dot, -1.0f, 1.0f));
}
Float3 Row(const Mat44& m, int row) {
    return {Mat44_Get(m, row, 0), Mat44_Get(m, row, 1), Mat44_Get(m, row, 2)};
}
Vec4 ToVec4(Float3 v, float w) {
    return Vec4_Set(v.x, v.y, v.z, w);
}
bool Finite(Float3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

// Stiffness and damping rise together with the gust and level off at 10: gust 0 gives k = 4, d =
// 2; gust 5 gives k = 66, d about 12.2; gust 10 gives k = 128, d about 22.6.
Spring SpringFromGust(float gust) {
    const float a = std::clamp(0.1f * gust, 0.0f, 1.0f);
    const float k = 4.0f * (1.0f - a) + 128.0f * a;
    return {a, k, std::sqrt(k) * (1.0f + a)};
}

// Rodrigues' rotation; e must have unit length, or the result is scaled as well as turned.
Float3 Rotate(Float3 v, Float3 e, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return Add(Add(Scale(v, c), Scale(Cross(e, v), s)), Scale(e, Dot(e, v) * (1.0f - c)));
}

// Samples the noise at the old phase, then advances it in proportion to the speed, so calm air
// freezes the pattern. Speed 10 with noise 0.5 gives 12; without a table the speed comes back
// unchanged.
float Gust(Client* client, float speed, float dt, const PerlinTable* noise) {
    const float t = client->phase;
    client->phase = t + speed * dt * 0.02f;
    // The noise wraps its lattice by the table size; a phase past float precision stops moving.
    if (!std::isfinite(client->phase)) client->phase = 0.0f;
    const float n =
        noise != nullptr && noise->perm != nullptr && std::isfinite(t) ? Perlin_Noise1(noise, t) : 0.0f;
    return speed + 0.4f * speed * n;
}

void Update(Client* client, anmSkeleton* skeleton, Vec4 wind, float dt, const PerlinTable* noise) {
    if (client == nullptr || skeleton == nullptr || skeleton->matrices == nullptr) return;
    const Float3 w{Vec4_GetX(wind), Vec4_GetY(wind), Vec4_GetZ(wind)};
    const float w2 = Finite(w) ? Dot(w, w) : 0.0f;
    const float speed = w2 < 0x1p-126f ? 0.0f : std::sqrt(w2);
    const Float3 c = w2 > 1e-30f ? Scale(w, 1.0f / std::sqrt(w2)) : (Finite(w) ? w : Float3{});
    const float gust = Gust(client, speed, std::isfinite(dt) ? dt : 0.0f, noise);

    uint32_t n = client->branchCount;
    if (n > skeleton->jointCount) {
        if (!client->jointsLogged)
            tb::DebugPrintf("windBranch: %u joints in the record, %u in the skeleton; the rest stand\n", n,
                            unsigned(skeleton->jointCount));
        client->jointsLogged = true;
        n = skeleton->jointCount;
    }
    Mat44* locals = skeleton->matrices;
    // The one array holds jointCount locals followed by jointCount worlds.
    Mat44* worlds = skeleton->matrices + skeleton->jointCount;
    const auto parentOf = [skeleton](uint32_t j) {
        return skeleton->parents != nullptr ? int32_t(skeleton->parents[j]) : -1;
    };
    // Parents come before their children; a joint that breaks the order is left alone.
    const auto usable = [&](uint32_t j) {
        // A root (-1) fails this too, and without a parent table every joint does.
        const int32_t p = parentOf(j);
        return p >= 0 && uint32_t(p) < j;
    };

    const float step = std::isfinite(dt) ? std::clamp(dt, 0.0f, kMaxStep) : 0.0f;
    // Substeps last at most 0.05 s: a step of 0.12 s becomes three of 0.04 s, and a zero step
    // none.
    const int32_t m = static_cast<int32_t>(std::ceil(step * 20.0f));
    if (m > 0 && n > 1) {
        const float h = step / static_cast<float>(m);
        const Spring spring = SpringFromGust(gust);
        for (int32_t sub = 0; sub < m; ++sub)
            for (uint32_t j = 1; j < n; ++j) {
                if (!usable(j)) continue;
                const Mat44 restLocal =
                    skeleton->bindPose != nullptr ? skeleton->bindPose[j] : Mat44_Identity();
                Mat44 rest;
                // The parent's world was already turned in this substep, so a child's rest frame
                // rides on its parent's bend.
                Mat44::Mul(restLocal, rest, worlds[parentOf(j)]);
                const Float3 pivot = Row(rest, 3);
                const Float3 o = Unit(Row(rest, 1));

                const float s = client->stiffness != nullptr ? client->stiffness[j] : 0.0f;
                const float thetaW = ClampedAngle(Dot(o, c));
                // Turns L into a share L / (L + 1) of the angle to the wind, so the target never
                // quite reaches it. At gust 1, stiffness 0 gives 25/26 and stiffness 0.5 about
                // 0.09; stiffness 1 or no gust leaves the rest direction.
                const float L = 25.0f * gust * std::pow(std::clamp(1.0f - s, 0.0f, 1.0f), 8.0f);
                const float thetaT = L > 0.0f ? thetaW * L / (L + 1.0f) : 0.0f;
                const Float3 target = Rotate(o, TurnAxis(o, c), thetaT);
                const Float3 u = Unit(Row(worlds[j], 1));

                Vec4& state = client->branches[j];
                const Float3 w0{Vec4_GetX(state), Vec4_GetY(state), Vec4_GetZ(state)};
                Float3 dx, dw;
                // The cross product is the offset from the target: its axis, with the sine of the
                // angle as length.
                SpringStep(Cross(target, u), w0, spring.k, spring.d, h, &dx, &dw);
                const Float3 w1 = Add(w0, dw);
                // Skipping before the store keeps a non-finite result out of the velocity and
                // matrix that the next substep reads.
                if (!Finite(w1) || !Finite(dx)) continue;
                state = ToVec4(w1, Vec4_GetW(state));
                const float turn = std::sqrt(Dot(dx, dx));
                const Float3 moved = turn > 0.0f ? Rotate(u, Scale(dx, 1.0f / turn), turn) : u;

                // The rest frame turned from o to the new direction, about the pivot.
                const Float3 axis = TurnAxis(o, moved);
                const float angle = ClampedAngle(Dot(o, moved));
                Mat44 world;
                // Row 3 stays at the pivot, so bending turns the joint without moving its origin.
                for (int r = 0; r < 3; ++r) world.r[r] = ToVec4(Rotate(Row(rest, r), axis, angle), 0.0f);
                world.r[3] = ToVec4(pivot, 1.0f);
                worlds[j] = world;
                skeleton->uploadFrames = (skeleton->flags & kAnmSkeletonSkinning) != 0 ? 3 : 0;
            }
    }
    // Inverts the rest-frame product above: local = world x inverse(parent world). It waits for
    // the last substep because parents move in each one.
    for (uint32_t i = 1; i < n; ++i) {
        if (!usable(i)) continue;
        Mat44::Mul(worlds[i], locals[i], Mat44_Inverse(worlds[parentOf(i)]));
    }
    skeleton->MarkWorldDirty();
}

void UpdateFromField(Client* client, float dt) {
    if (client == nullptr || client->owner == nullptr || client->owner->skeleton == nullptr) return;
    const Vec4 anchor = goGameObject_GetModelAnchorPosition(client->owner);
    auto* server = dynamic_cast<tb::WindServer*>(svrGetServer(tb::WindServer::kServerId));
    // Without a wind server the noise is null and the gust is the plain wind speed.
    Update(client, client->owner->skeleton, WindField_Sample(anchor), dt,
           server != nullptr ? &server->noise : nullptr);
}

} // namespace windBranch
