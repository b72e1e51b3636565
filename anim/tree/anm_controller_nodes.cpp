/*
 * Turns the root joint of an evaluated pose toward a driver's direction, and sets a player's rate
 * from a driven speed. The nodes share one scheme: the constructor resets the state block and
 * binds the driver, later reads rebind first in case the data's hash changed, and the destructor
 * releases the bound hash. The turning nodes rotate a stored facing together with the root, so the
 * next frame measures what is left of the turn. They work in PostProcess on a finished pose; the
 * speed node works in PropagateRate, before the player below it advances.
 */
#include "anim/tree/anm_controller_nodes.h"

#include "anim/anm_client.h"
#include "anim/anm_skeleton.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_player.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "platform/time/frame_clock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kTinyAngle = 1.1920929e-7f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kCreatureTurnRate = 3.9269907f; // 5π/4 per second
constexpr int32_t kUseCreatureOrientation = 22;
constexpr uint32_t kBlocked = kAnmNodeFinished | kAnmNodeTimed;

bool BlockedBelowRoot(const anmNode* node) {
    // The walk starts at the node itself, so a parent that is on its way out blocks the correction
    // too. The flags of the root kind are not looked at.
    for (const anmNode* n = node; n != nullptr && n->GetKind() != kAnmNodeRoot; n = n->GetParent())
        if (n->HasFlags(kBlocked)) return true;
    return false;
}

// The horizontal direction of v (y and w cleared), unit length unless it is nearly zero.
void Horizontal(const float v[4], float out[4]) {
    out[0] = v[0], out[1] = 0.0f, out[2] = v[2], out[3] = 0.0f;
    const float l2 = out[0] * out[0] + out[2] * out[2];
    if (l2 > 1e-30f) {
        const float r = 1.0f / std::sqrt(l2);
        out[0] *= r, out[2] *= r;
    }
}

// v·R for the yaw rotation by a, on x, y, z.
void RotateFacing(float v[4], float a) {
    const float c = std::cos(a), s = std::sin(a);
    const float x = v[0], z = v[2];
    v[0] = x * c + z * s;
    v[2] = -x * s + z * c;
}

// The facing after a turn by `a` (0: none): rotated, or the target's when it had no length.
void TurnFacing(float facing[4], float a, const float target[4]) {
    // A state fresh from State{} has a facing of zero length, which a rotation could not change,
    // so it takes the target's direction. The fourth component stays untouched either way.
    if (facing[0] * facing[0] + facing[1] * facing[1] + facing[2] * facing[2] > 0.0f)
        RotateFacing(facing, a);
    else
        std::memcpy(facing, target, 3 * sizeof(float));
}

Mat44* RootJoint(anmPose* pose) {
    return pose != nullptr && pose->locals != nullptr && pose->jointCount != 0 ? &pose->locals[0] : nullptr;
}

void TurnRoot(Mat44* root, float a) {
    const Mat44 r = anmYawRotation(a);
    Mat44::Mul(r, *root, *root);
}

goDriverInput Read(const anmPlayList* node, const anmDriverBinding& binding, uint64_t hash, bool* ok) {
    goDriverInput v{};
    *ok = node->ReadDriver(binding, hash, &v);
    return v;
}

} // namespace

float anmHorizontalAngle(const float f[4], const float t[4]) {
    float n[4];
    Horizontal(f, n);
    // With f along +z, t = (1, 0, 0) gives side 1 and the result π/2; t = (-1, 0, 0) gives -π/2. A
    // facing of zero length gives 0. The clamp keeps rounding just past 1 from turning acos into
    // NaN.
    const float side = n[2] * t[0] - n[0] * t[2];
    return kHalfPi - std::acos(std::clamp(side, -1.0f, 1.0f));
}

Mat44 anmYawRotation(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return Mat44_FromRows(Vec4_Set(c, 0, -s, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(s, 0, c, 0),
                          Vec4_Set(0, 0, 0, 1));
}

// --- steering ------------------------------------------------------------------------------

anmSteeringControllerNode::anmSteeringControllerNode(uint32_t nodeFlags, anmDataAnimator* animator,
                                                     const anmAnimGroup* group)
    : anmPostProcessControllerNode(nodeFlags, animator) {
    SetEntry(group);
    if (State* s = GetState()) *s = State{};
    anmBindDataDriver(this, &boundHash_);
}

anmSteeringControllerNode::~anmSteeringControllerNode() {
    anmReleaseDataDriver(this, boundHash_);
}

void anmSteeringControllerNode::PostProcess(anmPose* pose) {
    if (HasFlags(kBlocked)) return;
    Steer(pose);
}

void anmSteeringControllerNode::Steer(anmPose* pose) {
    const anmSteeringData* d = Data();
    State* s = GetState();
    if (d == nullptr || s == nullptr) return;
    anmRebindDriver(this, &s->binding, &boundHash_, d->driverHash);
    bool ok;
    const goDriverInput v = Read(this, s->binding, d->driverHash, &ok);
    const float* t = v.values;
    if (!ok || t[3] <= 0.0f) return;
    const float a = anmHorizontalAngle(s->facing, t);
    float turn = 0.0f;
    if (std::fabs(a) > kTinyAngle) {
        // The gain is the share of the angle taken per call: gain 0.25 with 0.8 rad left turns 0.2
        // rad now. The facing stored below turns as well, which leaves 0.6 rad for the next call.
        turn = d->gain * a;
        if (Mat44* root = RootJoint(pose)) TurnRoot(root, turn);
    }
    TurnFacing(s->facing, turn, t);
    s->facing[3] += (t[3] - s->facing[3]) * d->gain;
}

// --- camera delta --------------------------------------------------------------------------

anmCameraDeltaControllerNode::anmCameraDeltaControllerNode(uint32_t nodeFlags, anmDataAnimator* animator,
                                                           const anmAnimGroup* group)
    : anmPostProcessControllerNode(nodeFlags, animator) {
    SetEntry(group);
    State* s = GetState();
    if (s != nullptr) *s = State{};
    anmBindDataDriver(this, &boundHash_);
    if (const anmCameraDeltaData* d = Data(); d != nullptr && s != nullptr) {
        bool ok;
        const goDriverInput v = Read(this, s->binding, d->driverHash, &ok);
        std::memcpy(s->facing, v.values, sizeof(s->facing));
        std::memcpy(s->previousFacing, v.values, sizeof(s->previousFacing));
    }
    if (animator->client != nullptr) {
        // counted_ records that the increment took place, so the destructor takes back exactly
        // that one. The client must outlive the node.
        ++animator->client->cameraDeltaNodes;
        counted_ = true;
    }
}

anmCameraDeltaControllerNode::~anmCameraDeltaControllerNode() {
    if (counted_) --dataAnimator->client->cameraDeltaNodes;
    anmReleaseDataDriver(this, boundHash_);
}

void anmCameraDeltaControllerNode::PostProcess(anmPose* pose) {
    if (BlockedBelowRoot(this)) return;
    Correct(pose);
}

void anmCameraDeltaControllerNode::Correct(anmPose* pose) {
    const anmCameraDeltaData* d = Data();
    State* s = GetState();
    anmClient* client = dataAnimator->client;
    if (d == nullptr || s == nullptr || client == nullptr) return;
    anmRebindDriver(this, &s->binding, &boundHash_, d->driverHash);
    bool ok;
    const goDriverInput v = Read(this, s->binding, d->driverHash, &ok);
    if (!ok) return;
    // With the flag set the turn is still worked out and stored in the facing; just the writes to
    // the root are left out. The skipped turn is therefore not made up later.
    const bool write = (client->flags & kAnmClientNoCameraDelta) == 0;
    float l[4];
    Horizontal(v.values, l);
    float a = anmHorizontalAngle(s->facing, v.values);
    const float dt = TimeGroupSteps[0];
    goGameObjectController* controller = DriverController();
    goDriverInput mode{};
    if (controller != nullptr && controller->GetDriverInput(kUseCreatureOrientation, &mode) &&
        mode.values[0] == 1.0f && client->gameObject != nullptr) {
        Mat44 world;
        client->gameObject->transform.GetWorldMatrix(&world);
        // In this mode the object's own x axis against the target gives the angle, not the stored
        // facing. The result is capped per frame: a step of 0.02 s allows ±0.0785 rad.
        const float x = Mat44_Get(world, 0, 0) * l[0] + Mat44_Get(world, 0, 2) * l[2];
        const float limit = dt * kCreatureTurnRate;
        a = std::clamp(kHalfPi - std::acos(std::clamp(x, -1.0f, 1.0f)), -limit, limit);
    }
    // The share of the angle taken this frame: a step of 0.02 s with a turn time of 0.2 s gives
    // 0.1. A turn time near zero, or one not longer than the step, gives 1.
    const float u = d->turnTime >= kTinyAngle && dt / d->turnTime < 1.0f ? dt / d->turnTime : 1.0f;
    Mat44* root = RootJoint(pose);
    float turn = 0.0f;
    if (std::fabs(a) > kTinyAngle) {
        turn = u * a;
        if (root != nullptr && write) TurnRoot(root, turn);
    }
    std::memcpy(s->previousFacing, s->facing, sizeof(s->facing));
    TurnFacing(s->facing, turn, l);

    if ((d->flags & 0x1) != 0 && root != nullptr && client->gameObject != nullptr) {
        const float duration = GetBlendedDuration();
        const float p = duration > 0.0f ? GetBlendedTime() / duration : 0.0f;
        if (p >= d->windowStart) {
            const float span = d->windowEnd - d->windowStart;
            // A window without length aligns at once.
            const float k =
                EaseInOutCubic(span > 0.0f ? std::clamp((p - d->windowStart) / span, 0.0f, 1.0f) : 1.0f);
            Mat44 world, w;
            client->gameObject->transform.GetWorldMatrix(&world);
            Mat44::Mul(*root, w, world);
            // w holds the root's world axes after the turn above. Row 2 against the target gives
            // the size of the angle, 0 to π, and row 0 its side, so targets behind are measured
            // too.
            const float z = Mat44_Get(w, 2, 0) * l[0] + Mat44_Get(w, 2, 1) * l[1] + Mat44_Get(w, 2, 2) * l[2];
            const float x = Mat44_Get(w, 0, 0) * l[0] + Mat44_Get(w, 0, 1) * l[1] + Mat44_Get(w, 0, 2) * l[2];
            const float angle = std::acos(std::clamp(z, -1.0f, 1.0f));
            // k is the eased share of the window: from 0.2 to 0.6 with p at 0.4 it is one half, so
            // half of the remaining angle is turned. Past the end it stays 1.
            if (write) TurnRoot(root, angle * (x > 0.0f ? k : -k));
        }
    }
    // The early returns above leave the flag set, so it waits for a call that really reads the
    // driver.
    client->flags &= ~kAnmClientNoCameraDelta;
}

// --- speed scaling -------------------------------------------------------------------------

anmSpeedScalingBlendNode::anmSpeedScalingBlendNode(uint32_t nodeFlags, anmDataAnimator* animator,
                                                   const anmAnimGroup* group)
    : anmPostProcessControllerNode(nodeFlags, animator) {
    SetEntry(group);
    if (State* s = GetState()) *s = State{};
    anmBindDataDriver(this, &boundHash_);
}

anmSpeedScalingBlendNode::~anmSpeedScalingBlendNode() {
    anmReleaseDataDriver(this, boundHash_);
}

bool anmSpeedScalingBlendNode::ReadSpeedScalingInputs(float* desired, float* maximum, float* minimum,
                                                      float* reference) {
    const anmSpeedScalingData* d = Data();
    State* s = GetState();
    if (d == nullptr || s == nullptr) return false;
    anmRebindDriver(this, &s->binding, &boundHash_, d->driverHash);
    bool ok;
    const float value = Read(this, s->binding, d->driverHash, &ok).values[0];
    // The first value read is kept even if the data does not ask for it now; flag 0x1 picks it
    // over the current one.
    if (s->latchedFlag == 0) {
        s->latched = value;
        s->latchedFlag = 1;
    }
    *desired = (d->flags & 0x1) != 0 ? s->latched : value;
    *maximum = d->maximum;
    *minimum = d->minimum;
    *reference = d->reference;
    return true;
}

bool anmSpeedScalingBlendNode::PropagateRate() {
    anmNode* below = this;
    while (below->GetChildCount() != 0) {
        anmNode* first = NodeAt(below->GetFirstChild());
        below = first;
        if (!first->HasFlags(kAnmNodePostProcess)) break;
    }
    if (below == this) return true;
    if (!below->IsPlayer()) {
        below->PropagateRate();
        return true;
    }
    const float natural = below->GetSpeed();
    float desired, maximum, minimum, reference;
    // A desired speed of 3 with limits 1 and 2.5, no reference and a natural speed of 2 gives the
    // rate 1.25. A natural speed near zero leaves the rate unchanged and the inputs unread, so
    // nothing is latched then.
    if (natural > 0.0001f && ReadSpeedScalingInputs(&desired, &maximum, &minimum, &reference))
        below->rate =
            std::min(std::max(desired, minimum), maximum) / (reference > 0.0f ? reference : natural);
    return true;
}
