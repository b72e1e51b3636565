// The camera view's sphere culling over 100,000 world spheres beside the same test written with
// GLM: planes extracted from the view-projection matrix and six plane distances a sphere. Both
// build their view each iteration (our update, GLM's perspective and plane extraction).
// And the blend of two camera frames in its spherical form with a rank re-base over 100,000
// pairs (two orbit matrices, one general inverse, one orbit from a matrix, two quaternion
// slerps, the lens and flag blends) beside the same steps written with GLM.
// And the frame update of 1,000 camera targets without creatures beside its floor: the same
// clients, each its world matrix through its transform node, the offset, the 40 damping
// sub-steps, the three interest steps and the view-1 sphere test, written plainly.
#include "framework/schema/schema.h"
#include "framework/schema/schema_types.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_frame.h"
#include "gameplay/camera/camera_target.h"
#include "gameplay/camera/camera_target_list.h"
#include "gameplay/camera/camera_view.h"

#include <benchmark/benchmark.h>
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/euler_angles.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kSpheres = 100000;

struct SphereScene {
    std::vector<Vec4> centres;
    std::vector<float> radii;
    std::vector<glm::vec4> peerSpheres; // centre and radius
    SphereScene() {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> where(-80.0f, 80.0f), size(0.2f, 4.0f);
        for (int i = 0; i < kSpheres; ++i) {
            const float x = where(random), y = where(random) * 0.3f, z = where(random) - 60.0f,
                        r = size(random);
            centres.push_back(Vec4_Set(x, y, z, 1.0f));
            radii.push_back(r);
            peerSpheres.emplace_back(x, y, z, r);
        }
    }
};

const SphereScene& Scene() {
    static const SphereScene scene;
    return scene;
}

// The default view: no driving client, near 0.1, far 4000, 16:9.
int OursCulled(camera::View& view, const SphereScene& s) {
    view.Update();
    int culled = 0;
    for (int i = 0; i < kSpheres; ++i)
        culled += view.IsSphereCulledWorld(s.centres[size_t(i)], s.radii[size_t(i)]) ? 1 : 0;
    return culled;
}

int PeerCulled(const camera::View& view, const SphereScene& s) {
    const float tanX = Vec4_GetX(view.TanX), tanY = Vec4_GetX(view.TanY);
    const glm::mat4 projection = glm::perspective(2.0f * std::atan(tanY), tanX / tanY, 0.1f, 4000.0f);
    const glm::mat4 m = glm::transpose(projection * glm::mat4(1.0f)); // rows of the view-projection
    glm::vec4 planes[6] = {m[3] + m[0], m[3] - m[0], m[3] + m[1], m[3] - m[1], m[3] + m[2], m[3] - m[2]};
    for (glm::vec4& p : planes) p /= glm::length(glm::vec3(p));
    // The view scales its top and bottom planes by the side planes' factor, 1 / sqrt(1 + tanX²),
    // where unit planes have 1 / sqrt(1 + tanY²) (it culls a little less there); the peer's take
    // the same scale, so that both give the same answers.
    const float topScale = std::sqrt(1.0f + tanY * tanY) / std::sqrt(1.0f + tanX * tanX);
    planes[2] *= topScale;
    planes[3] *= topScale;
    int culled = 0;
    for (const glm::vec4& sphere : s.peerSpheres) {
        bool out = false;
        for (const glm::vec4& p : planes) out |= glm::dot(glm::vec3(p), glm::vec3(sphere)) + p.w < -sphere.w;
        culled += out ? 1 : 0;
    }
    return culled;
}

void ViewSpheres_Ours(benchmark::State& state) {
    const SphereScene& s = Scene();
    camera::View view;
    // The two tests differ only at exact touches, which random spheres do not make.
    if (OursCulled(view, s) != PeerCulled(view, s)) state.SkipWithError("the two culls disagree");
    for (auto _ : state) benchmark::DoNotOptimize(OursCulled(view, s));
    state.SetItemsProcessed(state.iterations() * kSpheres);
}

void ViewSpheres_Glm(benchmark::State& state) {
    const SphereScene& s = Scene();
    camera::View view;
    for (auto _ : state) benchmark::DoNotOptimize(PeerCulled(view, s));
    state.SetItemsProcessed(state.iterations() * kSpheres);
}

constexpr int kPairs = 100000;

// A frame as the GLM steps keep it: the same values, GLM's types.
struct PeerFrame {
    glm::mat4 space{1.0f};
    glm::vec3 pivot{0.0f};
    float pivotYaw, pivotPitch, distance, viewYaw, viewPitch, roll;
    float fov, focus, fStop, distortion, cosYaw, sinYaw;
    int32_t rank;
    uint8_t dof, collision, framed, mode, friction;
};

struct FramePairs {
    std::vector<camera::Frame> from, to;
    std::vector<PeerFrame> peerFrom, peerTo;
    FramePairs() {
        std::mt19937 random(23);
        std::uniform_real_distribution<float> where(-40.0f, 40.0f), angle(-170.0f, 170.0f),
            tilt(-60.0f, 60.0f), small(-20.0f, 20.0f), far(2.0f, 20.0f), lens(20.0f, 70.0f);
        for (int i = 0; i < 2 * kPairs; ++i) {
            camera::Frame f;
            PeerFrame p{};
            const float x = where(random), y = where(random) * 0.2f, z = where(random);
            f.Orbit.Pivot = Vec4_Set(x, y, z, 1.0f);
            p.pivot = glm::vec3(x, y, z);
            p.pivotYaw = f.Orbit.PivotYaw = small(random);
            p.pivotPitch = f.Orbit.PivotPitch = small(random);
            p.distance = f.Orbit.Distance = far(random);
            p.viewYaw = f.Orbit.ViewYaw = angle(random);
            p.viewPitch = f.Orbit.ViewPitch = tilt(random);
            p.roll = f.Orbit.Roll = small(random) * 0.2f;
            p.cosYaw = f.CosViewYaw = std::cos(glm::radians(p.viewYaw));
            p.sinYaw = f.SinViewYaw = std::sin(glm::radians(p.viewYaw));
            p.fov = f.FieldOfView = lens(random);
            p.focus = f.FocusDistance = far(random);
            p.fStop = f.FStop = 2.8f;
            p.distortion = f.LensDistortion = 1.0f;
            // The space: a turn about y and a translation.
            const float turn = angle(random), sx = where(random), sz = where(random);
            glm::mat4 space = glm::eulerAngleY(glm::radians(turn));
            space[3] = glm::vec4(sx, 0.0f, sz, 1.0f);
            p.space = space;
            std::memcpy(&f.Space, &space, sizeof space); // GLM's columns are our rows
            const bool isTo = i % 2 == 1;
            p.rank = f.PivotRank = isTo ? camera::kPivotRankTargets : camera::kPivotRankNone;
            f.SphericalBlend = isTo ? 1 : 0;
            p.dof = f.DepthOfField = isTo ? 1 : 0;
            p.mode = f.ConstraintMode = isTo ? 2 : 0;
            p.friction = f.ConstraintFriction = 1;
            (isTo ? to : from).push_back(f);
            (isTo ? peerTo : peerFrom).push_back(p);
        }
    }
};

const FramePairs& Pairs() {
    static const FramePairs pairs;
    return pairs;
}

glm::mat4 PeerOrbitMatrix(const PeerFrame& f) {
    glm::mat4 m =
        glm::eulerAngleYXZ(glm::radians(f.viewYaw), glm::radians(f.viewPitch), glm::radians(f.roll));
    const float sy = std::sin(glm::radians(f.pivotYaw)), cy = std::cos(glm::radians(f.pivotYaw));
    const float sp = std::sin(glm::radians(f.pivotPitch)), cp = std::cos(glm::radians(f.pivotPitch));
    const glm::vec4 along = m * glm::vec4(-sy * cp, sp, -cy * cp, 0.0f);
    m[3] = glm::vec4(f.pivot - glm::vec3(along) * f.distance, 1.0f);
    return m;
}

void PeerOrbitFromMatrix(const glm::mat4& m, PeerFrame* f) {
    float yaw, pitch, roll;
    glm::extractEulerAngleYXZ(m, yaw, pitch, roll);
    f->viewYaw = glm::degrees(yaw), f->viewPitch = glm::degrees(pitch), f->roll = glm::degrees(roll);
    const glm::vec3 d = f->pivot - glm::vec3(m[3]);
    const float ax = glm::dot(d, glm::vec3(m[0])), ay = glm::dot(d, glm::vec3(m[1])),
                az = glm::dot(d, glm::vec3(m[2]));
    f->distance = std::sqrt(ax * ax + ay * ay + az * az);
    f->pivotPitch = glm::degrees(std::atan2(ay, std::sqrt(ax * ax + az * az)));
    f->pivotYaw = glm::degrees(std::atan2(-ax, -az));
}

glm::mat4 PeerBlendMatrices(const glm::mat4& a, const glm::mat4& b, float t) {
    glm::mat4 m = glm::mat4_cast(glm::slerp(glm::quat_cast(a), glm::quat_cast(b), t));
    m[3] = glm::mix(a[3], b[3], t);
    m[3].w = 1.0f;
    return m;
}

uint8_t PeerTriState(uint8_t a, uint8_t b, float t) {
    if (t < 0.001f) return a;
    if (t >= 0.999f) return b;
    return a == 2 || b == 2 ? 2 : (a != 0 && b != 0 ? 1 : 0);
}

// The same steps: the lower-ranked `from` re-based onto `to`'s pivot and space, the two orbits'
// cameras slerped around the lerped pivot, the spaces slerped, the lens values and flags blended.
PeerFrame PeerBlend(const PeerFrame& f, const PeerFrame& to, float t) {
    PeerFrame a = f;
    PeerFrame src = f;
    src.viewYaw = glm::degrees(std::atan2(f.sinYaw, f.cosYaw));
    const glm::mat4 n = glm::inverse(to.space) * f.space * PeerOrbitMatrix(src);
    a.pivot = to.pivot;
    a.space = to.space;
    PeerOrbitFromMatrix(n, &a);
    a.cosYaw = std::cos(glm::radians(a.viewYaw)), a.sinYaw = std::sin(glm::radians(a.viewYaw));
    PeerFrame o = a;
    o.pivot = glm::mix(a.pivot, to.pivot, t);
    PeerOrbitFromMatrix(PeerBlendMatrices(PeerOrbitMatrix(a), PeerOrbitMatrix(to), t), &o);
    o.space = PeerBlendMatrices(a.space, to.space, t);
    o.fov = glm::mix(a.fov, to.fov, t);
    o.focus = glm::mix(a.focus, to.focus, t);
    o.fStop = glm::mix(a.fStop, to.fStop, t);
    o.distortion = glm::mix(a.distortion, to.distortion, t);
    o.cosYaw = glm::mix(a.cosYaw, to.cosYaw, t);
    o.sinYaw = glm::mix(a.sinYaw, to.sinYaw, t);
    o.rank = to.rank;
    o.dof = t < 0.001f ? f.dof : (t >= 0.999f ? to.dof : f.dof);
    o.mode = PeerTriState(f.mode, to.mode, t);
    o.friction = PeerTriState(f.friction, to.friction, t);
    return o;
}

float OursBlendAll(const FramePairs& p, float t) {
    float sum = 0.0f;
    camera::Frame out;
    for (int i = 0; i < kPairs; ++i) {
        camera::BlendFrames(p.from[size_t(i)], p.to[size_t(i)], &out, t);
        sum += out.Orbit.Distance + out.Orbit.ViewYaw;
    }
    return sum;
}

float PeerBlendAll(const FramePairs& p, float t) {
    float sum = 0.0f;
    for (int i = 0; i < kPairs; ++i) {
        const PeerFrame out = PeerBlend(p.peerFrom[size_t(i)], p.peerTo[size_t(i)], t);
        sum += out.distance + out.viewYaw;
    }
    return sum;
}

void BlendFrames_Ours(benchmark::State& state) {
    const FramePairs& p = Pairs();
    // Both give the same orbits (to float rounding) before either is timed.
    for (int i = 0; i < 100; ++i) {
        camera::Frame out;
        camera::BlendFrames(p.from[size_t(i)], p.to[size_t(i)], &out, 0.35f);
        const PeerFrame peer = PeerBlend(p.peerFrom[size_t(i)], p.peerTo[size_t(i)], 0.35f);
        if (std::fabs(out.Orbit.Distance - peer.distance) > 1e-2f ||
            std::fabs(camera::LerpAngle(out.Orbit.ViewYaw, peer.viewYaw, 1.0f) - out.Orbit.ViewYaw) > 0.05f ||
            std::fabs(out.Orbit.ViewPitch - peer.viewPitch) > 0.05f) {
            state.SkipWithError("the two blends disagree");
            return;
        }
    }
    float t = 0.0f;
    for (auto _ : state) {
        t = t > 0.9f ? 0.05f : t + 0.1f;
        benchmark::DoNotOptimize(OursBlendAll(p, t));
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

void BlendFrames_Glm(benchmark::State& state) {
    const FramePairs& p = Pairs();
    float t = 0.0f;
    for (auto _ : state) {
        t = t > 0.9f ? 0.05f : t + 0.1f;
        benchmark::DoNotOptimize(PeerBlendAll(p, t));
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}

constexpr int kTargets = 1000;

// 1,000 camera targets without creatures, damped, spread in front of the camera; no aim ray and
// no visibility (the floor does neither).
struct TargetScene {
    dc::tCameraTarget data{};
    dc::tCameraGlobals globals{};
    dc::ClientBase::ClientParmBase parm;
    std::vector<std::unique_ptr<camera::Target>> targets;
    camera::View view;
    camera::TargetFrameInfo frame;
    camera::TargetCameraInputs inputs;
    TargetScene() {
        dc::InstallSchema();
        data.Radius = 0.5f;
        data.BaseWeight = 1.0f;
        data.MaxDistance = -1.0f;
        data.VisibilityRadius = -1.0f;
        data.Damping = 0.9f;
        data.DampingRadius = 2.0f;
        data.ZoomSnapRadius = data.ZoomSnapScreenAngle = -1.0f;
        data.AimSphereRadius = data.AimSphereScreenAngle = -1.0f;
        data.AimCylinderCoreRadius = data.AimCylinderNearRadius = -1.0f;
        data.AimCylinderMidRadius = data.AimCylinderFarRadius = -1.0f;
        globals.IsPlayerTarget = globals.IsTargetingPlayer = globals.IsOnScreen = {1.0f, 2.0f, 1.0f, 0.9f};
        const uint32_t identity = uint32_t(camera::kServerId) | (uint32_t(camera::kClientKindTarget) << 16);
        dc::InitTypeParm(&parm, identity, "BenchTarget", &data, dc::TypeNumberOf<dc::tCameraTarget>::value);
        std::mt19937 random(5);
        std::uniform_real_distribution<float> x(-20.0f, 20.0f), z(-60.0f, 5.0f);
        for (int i = 0; i < kTargets; ++i) {
            targets.push_back(std::make_unique<camera::Target>(&parm, nullptr));
            targets.back()->Offset = Vec4_Set(x(random), 1.0f, z(random), 1.0f);
        }
        inputs.mainView = &view;
        inputs.globals = &globals;
        inputs.dt = 1.0f / 60.0f;
        for (auto& t : targets) t->Update(frame, inputs); // the snap
    }
    // Each frame every target's point moves a little, so damping has work.
    void Move(float step) {
        for (auto& t : targets)
            t->Offset = Vec4_Set(Vec4_GetX(t->Offset) + step, 1.0f, Vec4_GetZ(t->Offset), 1.0f);
    }
};

TargetScene& Targets() {
    static TargetScene scene;
    return scene;
}

void TargetUpdate_Ours(benchmark::State& state) {
    TargetScene& s = Targets();
    float step = 0.01f;
    for (auto _ : state) {
        step = -step;
        s.Move(step);
        for (auto& t : s.targets) benchmark::DoNotOptimize(t->Update(s.frame, s.inputs));
    }
    state.SetItemsProcessed(state.iterations() * kTargets);
}

// The same required work written plainly: the world matrix through the transform node, the
// offset, the 40 damping sub-steps, the three interest steps and the view-1 sphere test.
float FloorInterest(float w, bool on, const dc::tThermometer& t, float dt) {
    const float goal = on ? std::min(t.Cap, w + t.Cap / t.Up * dt) : std::max(0.0f, w - t.Cap / t.Down * dt);
    return (w - goal) * t.Damp + goal;
}

void TargetUpdate_Floor(benchmark::State& state) {
    TargetScene& s = Targets();
    const float dt = s.inputs.dt;
    const float k = std::pow(s.data.Damping, 1.5f * dt);
    const float r = s.data.DampingRadius;
    float step = 0.01f;
    for (auto _ : state) {
        step = -step;
        s.Move(step);
        for (auto& tp : s.targets) {
            camera::Target& t = *tp;
            Mat44 world;
            t.transform.GetWorldMatrix(&world);
            const Vec4 raw = Mat44_Transform(t.Offset, world);
            float lx = Vec4_GetX(t.Position) - Vec4_GetX(t.RawPosition);
            float ly = Vec4_GetY(t.Position) - Vec4_GetY(t.RawPosition);
            float lz = Vec4_GetZ(t.Position) - Vec4_GetZ(t.RawPosition);
            const float mx = (Vec4_GetX(t.RawPosition) - Vec4_GetX(raw)) / 40.0f;
            const float my = (Vec4_GetY(t.RawPosition) - Vec4_GetY(raw)) / 40.0f;
            const float mz = (Vec4_GetZ(t.RawPosition) - Vec4_GetZ(raw)) / 40.0f;
            for (int i = 0; i < 40; ++i) {
                lx = lx * k + mx;
                ly = ly * k + my;
                lz = lz * k + mz;
                const float len2 = lx * lx + ly * ly + lz * lz;
                if (len2 > r * r) {
                    const float sc = r / std::sqrt(len2);
                    lx *= sc;
                    ly *= sc;
                    lz *= sc;
                }
            }
            t.RawPosition = raw;
            t.Position = Vec4_Set(Vec4_GetX(raw) + lx, Vec4_GetY(raw) + ly, Vec4_GetZ(raw) + lz, 1.0f);
            const bool culled = s.view.IsSphereCulledWorld(t.Position, t.Radius);
            t.PlayerTargetWeight = FloorInterest(t.PlayerTargetWeight, false, s.globals.IsPlayerTarget, dt);
            t.TargetingPlayerWeight =
                FloorInterest(t.TargetingPlayerWeight, false, s.globals.IsTargetingPlayer, dt);
            t.OnScreenWeight = FloorInterest(t.OnScreenWeight, !culled, s.globals.IsOnScreen, dt);
            benchmark::DoNotOptimize(t.OnScreenWeight);
        }
    }
    state.SetItemsProcessed(state.iterations() * kTargets);
}

} // namespace

BENCHMARK(BlendFrames_Ours)->Name("BlendFrames100k/ours:camera_BlendFrames_spherical_rebased");
BENCHMARK(BlendFrames_Glm)->Name("BlendFrames100k/peer:glm_eulerAngleYXZ_inverse_quat_slerp");
BENCHMARK(ViewSpheres_Ours)->Name("ViewSpheres100k/ours:camera_View_IsSphereCulledWorld");
BENCHMARK(ViewSpheres_Glm)->Name("ViewSpheres100k/peer:glm_view_projection_planes");
BENCHMARK(TargetUpdate_Ours)->Name("TargetUpdate1000/ours:camera_Target_Update");
BENCHMARK(TargetUpdate_Floor)->Name("TargetUpdate1000/floor:world_matrix_offset_damping_interest_cull");
