// The look-at stage's angle and rotation steps for 256 creatures (the animated head's pitch and
// roll in the model frame, the limits and wanted angles, the tuning blend, the neck dynamics of
// yaw and pitch, and the head and chest rotations) beside the same steps written with GLM's
// quaternions and matrices. The kit's solve is not timed.
#include "gameplay/pickups/lookat_ik.h"

#include <benchmark/benchmark.h>
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kCreatures = 256;
// At a thirtieth of a second the peer's dt * 30 comes to 1, so its neck velocity and acceleration
// apply unscaled.
constexpr float kDt = 1.0f / 30.0f;

// Index i in the three vectors describes one creature, so they must stay the same length and
// order. The fixed seed repeats the same scene on each run; adding or reordering a draw changes
// the values drawn after it.
struct Scene {
    std::vector<LookAtIKState> states;
    std::vector<LookAtParams> params;
    std::vector<LookAtAngleInputs> inputs;
    Scene() {
        std::mt19937 random(23);
        std::uniform_real_distribution<float> angle(-2.5f, 2.5f), tilt(-0.6f, 0.6f);
        for (int i = 0; i < kCreatures; ++i) {
            LookAtIKState s{};
            LookAt_ResetState(&s);
            // Set after the reset, so the reset cannot overwrite them. They equal the tuning
            // values below and the defaults in PeerState, so in the peer the damping blend stays
            // where it starts.
            s.HeadPitchDamping = 0.3f;
            s.ChestPitchDamping = 0.6f;
            s.HeadRollDamping = 0.5f;
            states.push_back(s);
            LookAtParams p{};
            // Yaw is drawn up to 2.5 rad (143 degrees), so some targets run into this 80 degree
            // limit. Pitch stays within 0.6 rad (34 degrees) and does not reach the 40 degree tilt
            // limits.
            p.tuning[kLookAtMaxHeadLeftTurnAngle] = p.tuning[kLookAtMaxHeadRightTurnAngle] = 80.0f;
            p.tuning[kLookAtMaxHeadTiltFwdAngle] = p.tuning[kLookAtMaxHeadTiltBackAngle] = 40.0f;
            p.tuning[kLookAtNeckMaxAngularVel] = 0.2f;
            p.tuning[kLookAtNeckAngularAccel] = 0.04f;
            p.tuning[kLookAtHeadInfluence] = p.tuning[kLookAtChestInfluence] = 1.0f;
            p.tuning[kLookAtHeadPitchDamping] = 0.3f;
            p.tuning[kLookAtChestPitchDamping] = 0.6f;
            p.tuning[kLookAtHeadRollDamping] = 0.5f;
            p.tuning[kLookAtTargetAngleOffset] = 5.0f;
            params.push_back(p);
            const float yaw = angle(random), pitch = tilt(random), body = angle(random);
            // Yaw 0 and pitch 0 give (0, 0, -1), so forward is -Z and a positive yaw turns towards
            // -X. The vector has unit length, which the peer's acos of dot products relies on.
            const Vec4 dir = Vec4_Set(-std::sin(yaw) * std::cos(pitch), std::sin(pitch),
                                      -std::cos(yaw) * std::cos(pitch), 0);
            Mat44 model = Mat44_RotationY(body);
            model.r[3] = Vec4_Set(float(i), 0, 0, 1);
            const Quat head = Quat_FromMatrix(Mat44_RotationX(tilt(random)));
            inputs.push_back({dir, head, model, kDt, false});
        }
    }
};

// Built on the first call and then shared by both sides. The function-local static also makes it
// usable from g_same's initialiser.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

// The peer: the same steps in GLM (column vectors: our row-vector frame M is glm's M^T).
struct PeerState {
    float yaw = 0, pitch = 0, yawVelocity = 0, pitchVelocity = 0, yawZone = 0, pitchZone = 0;
    float chestInfluence = 0, headInfluence = 0, rollDamping = 0.5f, pitchDamping = 0.3f, chestDamping = 0.6f;
    glm::quat head{1, 0, 0, 0}, chest{1, 0, 0, 0};
};

// Moves angle towards want by at most one step's velocity. Beyond 25 degrees of error it
// accelerates; inside, the speed falls in proportion to the error that is left. The zone holds the
// speed to scale down from, and is updated even when the angle then snaps to its target.
void PeerNeck(float want, float& angle, float& velocity, float& zone, float maxVelocity, float accel,
              float rate) {
    // Takes the shorter way round: a difference of 4 rad becomes 7.14 mod 6.28 - 3.14 = -2.28.
    const float error = std::fmod(want - angle + glm::pi<float>(), glm::two_pi<float>()) - glm::pi<float>();
    const float size = std::fabs(error);
    // 0.4363323 rad is 25 degrees. Outside it the zone follows the current speed; inside it the
    // speed at entry is kept, or the maximum if that was zero.
    if (size > 0.4363323f)
        zone = std::fabs(velocity);
    else
        zone = zone == 0.0f ? maxVelocity : std::fabs(zone);
    // Snaps only when both angles have the same sign, so a want of exactly 0 is reached through
    // the clamp at the end instead.
    if (want * angle > 0.0f && std::fabs(angle - want) < 0.01f) {
        angle = want;
        return;
    }
    // 2.291831 is 1 / 0.4363323, so 10 degrees of error gives 0.4. The floor of 0.1 keeps the neck
    // from creeping ever more slowly near the target.
    const float f = glm::clamp(size * 2.291831f, 0.1f, 1.0f);
    if (f >= 1.0f) {
        velocity += (error >= 0.0f ? accel : -accel) * rate;
    } else {
        // The zone now carries the sign of the error, which is why the next call takes its
        // absolute value.
        zone = std::copysign(zone, error);
        velocity = f * zone;
    }
    velocity = glm::clamp(velocity, -maxVelocity, maxVelocity);
    const float move = rate * velocity;
    // The move cannot pass the target, and one against the error is cut to 0: after a reversal the
    // angle waits until the velocity has changed sign.
    angle += error > 0.0f ? glm::clamp(move, 0.0f, error) : glm::clamp(move, error, 0.0f);
}

// Builds a rotation whose third column is v. It needs a unit v that is not vertical, or the cross
// product with Y has no length to normalise. The roll turns about v itself, so rotating only right
// and up keeps the three axes perpendicular.
glm::quat PeerFrame(glm::vec3 v, const glm::quat* roll) {
    glm::vec3 right = glm::normalize(glm::cross(glm::vec3(0, 1, 0), v));
    glm::vec3 up = glm::cross(v, right);
    if (roll != nullptr) {
        right = *roll * right;
        up = *roll * up;
    }
    return glm::quat_cast(glm::mat3(right, up, v));
}

void PeerSteps(PeerState& s, const LookAtParams& p, const glm::vec3& dir, const glm::quat& animatedHead,
               const glm::mat3& model, float dt) {
    // The transpose of a pure rotation is its inverse, so this brings the head into the model
    // frame.
    const glm::mat3 local = glm::transpose(model) * glm::mat3_cast(animatedHead);
    const glm::vec3 euler = glm::eulerAngles(glm::quat_cast(local));
    const float animPitch = euler.x, animRoll = euler.z;
    const float* t = p.tuning;
    const float leftMax = glm::radians(std::fmin(t[kLookAtMaxHeadLeftTurnAngle], 89.0f));
    const float rightMax = glm::radians(std::fmin(t[kLookAtMaxHeadRightTurnAngle], 89.0f));
    const float upMax = glm::radians(t[kLookAtMaxHeadTiltBackAngle]);
    const float downMax = glm::radians(t[kLookAtMaxHeadTiltFwdAngle]);
    const glm::vec3 flat = glm::normalize(glm::vec3(dir.x, 0, dir.z));
    // The angle from straight ahead in the ground plane has no sign, so dir.x picks the side. The
    // clamp keeps rounding from pushing acos out of its domain.
    const float a = std::fabs(std::acos(glm::clamp(-flat.z, -1.0f, 1.0f)));
    float wantYaw = dir.x > 0 ? -std::fmin(a, rightMax) : std::fmin(a, leftMax);
    const float b = std::fabs(std::acos(glm::clamp(glm::dot(dir, flat), -1.0f, 1.0f)));
    const float wantPitch = dir.y > 0 ? std::fmin(b, upMax) : -std::fmin(b, downMax);
    // Makes the blend independent of the frame rate: 0.1 for a step of 1/30 s, about 0.051 for
    // 1/60 s, and two of those add up to the same change.
    const float k = glm::clamp(1.0f - std::pow(0.9f, dt * 30.0f), 0.0f, 1.0f);
    s.chestInfluence = glm::mix(s.chestInfluence, t[kLookAtChestInfluence], k);
    s.headInfluence = glm::mix(s.headInfluence, t[kLookAtHeadInfluence], k);
    s.rollDamping = glm::mix(s.rollDamping, t[kLookAtHeadRollDamping], k);
    s.pitchDamping = glm::mix(s.pitchDamping, t[kLookAtHeadPitchDamping], k);
    s.chestDamping = glm::mix(s.chestDamping, t[kLookAtChestPitchDamping], k);
    const float rate = dt * 30.0f;
    // Added after the limits, so a target held at 80 degrees left becomes 85.
    wantYaw += glm::radians(t[kLookAtTargetAngleOffset]);
    PeerNeck(wantYaw, s.yaw, s.yawVelocity, s.yawZone, t[kLookAtNeckMaxAngularVel],
             t[kLookAtNeckAngularAccel], rate);
    PeerNeck(wantPitch, s.pitch, s.pitchVelocity, s.pitchZone, t[kLookAtNeckMaxAngularVel],
             t[kLookAtNeckAngularAccel], rate);
    const float e = s.pitch - animPitch;
    // Damping is the share of the animated pitch that is kept. With 0.3 for the head and 0.6 for
    // the chest, an animated 0.1 and a neck pitch of 0.3 give 0.24 and 0.18.
    const float headPitch = animPitch + (1.0f - s.pitchDamping) * e;
    const float chestPitch = animPitch + (1.0f - s.chestDamping) * e;
    const glm::quat yaw = glm::angleAxis(s.yaw, glm::vec3(0, 1, 0));
    // Pitch acts first, then yaw, then the model's rotation, so the pitch axis turns with the
    // neck.
    const glm::vec3 v = model * ((yaw * glm::angleAxis(headPitch, glm::vec3(1, 0, 0))) * glm::vec3(0, 0, -1));
    const glm::quat roll = glm::angleAxis((1.0f - s.rollDamping) * animRoll, glm::normalize(v));
    s.head = PeerFrame(v, &roll);
    const glm::vec3 c =
        model * ((yaw * glm::angleAxis(chestPitch, glm::vec3(1, 0, 0))) * glm::vec3(0, 0, -1));
    s.chest = PeerFrame(c, nullptr);
}

void Steps_Ours(benchmark::State& state) {
    Scene& scene = TheScene();
    // A copy, so the shared scene keeps its starting states. The copies carry over from one
    // iteration to the next.
    std::vector<LookAtIKState> states = scene.states;
    for (auto _ : state) {
        for (int i = 0; i < kCreatures; ++i) {
            Quat head, chest;
            LookAt_AngleAndRotationSteps(&states[size_t(i)], scene.params[size_t(i)], scene.inputs[size_t(i)],
                                         &head, &chest);
            benchmark::DoNotOptimize(head);
            benchmark::DoNotOptimize(chest);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCreatures);
}

struct PeerScene {
    std::vector<PeerState> states;
    std::vector<glm::vec3> dirs;
    std::vector<glm::quat> heads;
    std::vector<glm::mat3> models;
    PeerScene() {
        const Scene& scene = TheScene();
        for (int i = 0; i < kCreatures; ++i) {
            const LookAtAngleInputs& in = scene.inputs[size_t(i)];
            states.emplace_back();
            dirs.emplace_back(Vec4_GetX(in.localDir), Vec4_GetY(in.localDir), Vec4_GetZ(in.localDir));
            // The glm::quat constructor used here takes w first.
            heads.emplace_back(Vec4_GetW(in.animatedHead.v), Vec4_GetX(in.animatedHead.v),
                               Vec4_GetY(in.animatedHead.v), Vec4_GetZ(in.animatedHead.v));
            glm::mat3 m;
            for (int r = 0; r < 3; ++r)
                m[r] = glm::vec3(Mat44_Get(in.model, r, 0), Mat44_Get(in.model, r, 1),
                                 Mat44_Get(in.model, r, 2));
            models.push_back(m); // our row r is glm's column r
        }
    }
};

void Steps_Peer(benchmark::State& state) {
    // Fresh peer states for each run, matching the copy made in Steps_Ours.
    PeerScene peer;
    const Scene& scene = TheScene();
    for (auto _ : state) {
        for (int i = 0; i < kCreatures; ++i) {
            PeerState& s = peer.states[size_t(i)];
            // The frame time from the same records as ours: a runtime value on both sides.
            PeerSteps(s, scene.params[size_t(i)], peer.dirs[size_t(i)], peer.heads[size_t(i)],
                      peer.models[size_t(i)], scene.inputs[size_t(i)].dt);
            benchmark::DoNotOptimize(s.head);
            benchmark::DoNotOptimize(s.chest);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCreatures);
}

// Both sides turn the same heads: checked once before timing.
bool SameFirstFrame() {
    Scene& scene = TheScene();
    LookAtIKState s = scene.states[7];
    Quat head, chest;
    LookAt_AngleAndRotationSteps(&s, scene.params[7], scene.inputs[7], &head, &chest);
    PeerScene peer;
    PeerSteps(peer.states[7], scene.params[7], peer.dirs[7], peer.heads[7], peer.models[7], kDt);
    // A quaternion and its negative are the same rotation, hence the absolute value of the dot
    // product. Only the head of creature 7 is compared.
    const float dot = Vec4_GetX(head.v) * peer.states[7].head.x + Vec4_GetY(head.v) * peer.states[7].head.y +
                      Vec4_GetZ(head.v) * peer.states[7].head.z + Vec4_GetW(head.v) * peer.states[7].head.w;
    return std::fabs(std::fabs(dot) - 1.0f) < 1e-3f;
}
// Runs during static initialisation. A mismatch is printed but does not stop the benchmarks.
const bool g_same = [] {
    if (!SameFirstFrame()) std::fprintf(stderr, "bench_lookat: the two sides turn different heads\n");
    return true;
}();

} // namespace

BENCHMARK(Steps_Ours)->Name("LookAtSteps256/ours:LookAt_AngleAndRotationSteps");
BENCHMARK(Steps_Peer)->Name("LookAtSteps256/peer:glm");
