/*
 * Turns camera targets into followed points with weights, and offers them as aim candidates.
 * Target::Update drives this: it finds the raw point, damps or warps it, tests culling and range,
 * moves the interest weights, refreshes the visible share and then runs the aim tests, which
 * depend on those results. Facts about creatures come through one shared table of function
 * pointers, and a null pointer there gets a fallback. Enable, Disable, Reset and SetWarp steer
 * State, where kSnap makes the next update place the target without damping.
 */
#include "gameplay/camera/camera_target.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/kinds/go_prop.h"
#include "gameplay/camera/camera_aim.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_target_list.h"
#include "gameplay/camera/camera_view.h"

#include <algorithm>
#include <cmath>

namespace camera {
namespace {

static_assert(sizeof(Target) <= kTargetBlockSize, "a camera target must fit its pool's block");

TargetCreatureAnswers g_creatureAnswers;

float TargetDistance(Vec4 a, Vec4 b) {
    const float x = Vec4_GetX(a) - Vec4_GetX(b), y = Vec4_GetY(a) - Vec4_GetY(b),
                z = Vec4_GetZ(a) - Vec4_GetZ(b);
    return std::sqrt(x * x + y * y + z * z);
}
// `t` is not clamped: 0 gives `a`, 1 gives `b`, and values outside that range overshoot. The
// result is a point, with w 1.
Vec4 TargetLerp(Vec4 a, Vec4 b, float t) {
    return Vec4_Set(Vec4_GetX(a) + (Vec4_GetX(b) - Vec4_GetX(a)) * t,
                    Vec4_GetY(a) + (Vec4_GetY(b) - Vec4_GetY(a)) * t,
                    Vec4_GetZ(a) + (Vec4_GetZ(b) - Vec4_GetZ(a)) * t, 1.0f);
}
// A missing callback or creature counts as "no", so without callbacks no creature is excluded as
// dead or barred from aiming.
bool Answer(bool (*f)(goCreature*), goCreature* c) {
    return f != nullptr && c != nullptr && f(c);
}
// The implicit upcast matters where the result is compared with a void pointer: under multiple
// inheritance the goCreature base may sit at another address than the goSoldier itself.
goCreature* AsCreature(goSoldier* soldier) {
    return soldier;
}

} // namespace

TargetCreatureAnswers& Target_CreatureAnswers() {
    return g_creatureAnswers;
}

Target::Target(const ClientParmBase* parm, goGameObject* object)
    : dc::Client<dc::tCameraTarget>(parm, object) {
    LoadRecord();
}

void Target::LoadRecord() {
    Offset = data != nullptr
                 ? Vec4_Set(data->Offset.X.Get(), data->Offset.Y.Get(), data->Offset.Z.Get(), 1.0f)
                 : Vec4_Set(0, 0, 0, 1);
    BaseWeight = data != nullptr ? data->BaseWeight : 0.0f;
    Radius = data != nullptr ? data->Radius : 0.0f;
}

// Gives the target a record it can change alone. A second call does nothing, and a failed copy
// leaves `data` as it was. Offset, BaseWeight and Radius are not reloaded here.
bool Target::MakeOwnRecord() {
    if (ownsData != 0) return true;
    void* copy = MakeOwnCopy();
    if (copy == nullptr) return false;
    data = static_cast<dc::tCameraTarget*>(copy);
    ownsData = 1;
    return true;
}

goCreature* Target::GetOwnerSoldier() const {
    return owner != nullptr ? goGameObject_FindSoldierUp(owner) : nullptr;
}

Vec4 Target::ComputeRawPoint(goCreature* creature) {
    const TargetCreatureAnswers& a = g_creatureAnswers;
    Mat44 joint;
    Vec4 up = Vec4_UnitY();
    // A target on a joint, or on an object without a creature, follows its own transform node.
    const bool onJoint = data != nullptr && data->Joint != 0;
    // The offset has w 1 here, so the node's translation applies to it as well as its rotation.
    if (onJoint || creature == nullptr || a.referenceJoint == nullptr ||
        !a.referenceJoint(creature, &joint, &up)) {
        Mat44 world;
        transform.GetWorldMatrix(&world);
        return Mat44_Transform(Offset, world);
    }
    const float height = a.capsuleHeight != nullptr ? a.capsuleHeight(creature) : 0.0f;
    // Overwrites the radius Update has just taken from the record, so the culling test later in
    // that update uses the capsule's.
    if (data->RadiusFromCapsule != 0 && a.capsuleRadius != nullptr) Radius = a.capsuleRadius(creature);
    // With w 0 the joint only turns the offset; its translation is added below, along with the
    // lift up the capsule. A height of 2 and a ratio of 0.5 raise the point 1 unit along `up`.
    const Vec4 rotated =
        Mat44_Transform(Vec4_Set(Vec4_GetX(Offset), Vec4_GetY(Offset), Vec4_GetZ(Offset), 0.0f), joint);
    const float k = height * data->CapsuleRatio;
    return Vec4_Set(Vec4_GetX(rotated) + Vec4_GetX(joint.r[3]) + Vec4_GetX(up) * k,
                    Vec4_GetY(rotated) + Vec4_GetY(joint.r[3]) + Vec4_GetY(up) * k,
                    Vec4_GetZ(rotated) + Vec4_GetZ(joint.r[3]) + Vec4_GetZ(up) * k, 1.0f);
}

bool Target::Update(const TargetFrameInfo& frame, const TargetCameraInputs& in) {
    if (!IsEligible()) return false;
    const TargetCreatureAnswers& a = g_creatureAnswers;
    const dc::tCameraGlobals* g = in.globals;
    goCreature* creature = GetOwnerSoldier();
    // Must come before ComputeRawPoint, which may replace the radius with the creature's.
    Radius = data->Radius;
    Velocity = Vec4_Zero();
    // Kept in a local because State becomes kOn a few lines down, while the weights and the
    // visible share still need to know that this is a snap.
    const bool snap = State == kSnap;
    const float dt = in.dt;
    if (snap) {
        Position = RawPosition = ComputeRawPoint(creature);
        State = kOn;
    } else if (dt != 0.0f) {
        const Vec4 previous = Position;
        const Vec4 previousRaw = RawPosition;
        RawPosition = ComputeRawPoint(creature);
        // Damping needs both a factor above 1e-4 and a non-zero radius; otherwise the point
        // follows the raw one exactly.
        Position = data->Damping > 1e-4f && data->DampingRadius != 0.0f
                       ? DampTargetPosition(previousRaw, RawPosition, Position, data->Damping,
                                            data->DampingRadius, dt)
                       : RawPosition;
        if (WarpTimer > 0.0f) {
            // The ratio divides by the globals' warp time, not the one passed to SetWarp. With a
            // total of 0.5 and 0.25 left, the ease gets 0.5; a `t` of 1 stays at WarpFrom and 0 is
            // the new place.
            const float total = g != nullptr ? g->TargetWarpTimer : 0.0f;
            // The ease reads the timer before this frame's step; no warp time means no pull.
            const float t = total > 0.0f
                                ? TargetEase(WarpTimer / total, g->TargetWarpEaseOut, g->TargetWarpEaseIn)
                                : 0.0f;
            WarpTimer = std::max(0.0f, WarpTimer - dt);
            Position = RawPosition = TargetLerp(Position, WarpFrom, t);
        }
        // Measured on the final point, so damping and warping show in it: 0.5 units in 0.025 s
        // gives 20 per second. A snap or a zero `dt` leaves the velocity at zero.
        const float inv = 1.0f / dt;
        Velocity = Vec4_Set((Vec4_GetX(Position) - Vec4_GetX(previous)) * inv,
                            (Vec4_GetY(Position) - Vec4_GetY(previous)) * inv,
                            (Vec4_GetZ(Position) - Vec4_GetZ(previous)) * inv, 0.0f);
    }
    // Without a main view the target counts as culled, which also stops the visibility request and
    // the aim tests.
    Culled = in.mainView == nullptr || in.mainView->IsSphereCulledWorld(Position, Radius) ? 1 : 0;
    // A negative MaxDistance means no limit, while 0 is never in range because the comparison is
    // strict.
    InRange =
        data->MaxDistance < 0.0f || TargetDistance(Position, in.cameraPosition) < data->MaxDistance ? 1 : 0;

    bool excluded = false, targetingPlayer = false, setMatch = true;
    if (creature != nullptr) {
        const bool dead = Answer(a.isDeadOrDying, creature);
        excluded = dead || Answer(a.isDoNotTarget, creature);
        goCreature* playerTarget =
            frame.PlayerMoveTarget != nullptr ? AsCreature(frame.PlayerMoveTarget) : nullptr;
        // When the player has no move target and this creature is alive, neither branch runs and
        // the flag keeps its last value.
        if (playerTarget == creature)
            IsPlayersTarget = 1;
        else if (playerTarget != nullptr || dead)
            IsPlayersTarget = 0;
        const void* aim = a.moveTarget != nullptr ? a.moveTarget(creature) : nullptr;
        targetingPlayer =
            aim != nullptr && ((frame.Player != nullptr && aim == AsCreature(frame.Player)) ||
                               (frame.Companion != nullptr && aim == AsCreature(frame.Companion)));
        // A record that names a set needs the creature to list it, and a missing callback fails
        // the match. Targets without a creature skip this test.
        if (data->Set != 0) setMatch = a.listsSet != nullptr && a.listsSet(creature, data->Set);
    } else {
        IsPlayersTarget = 0;
    }
    if (g != nullptr) {
        PlayerTargetWeight =
            UpdateTargetInterest(PlayerTargetWeight, IsPlayersTarget != 0, g->IsPlayerTarget, dt, snap);
        TargetingPlayerWeight =
            UpdateTargetInterest(TargetingPlayerWeight, targetingPlayer, g->IsTargetingPlayer, dt, snap);
        OnScreenWeight = UpdateTargetInterest(OnScreenWeight, Culled == 0, g->IsOnScreen, dt, snap);
    }
    if (VisibilityWanted != 0 || data->VisibilityRadius >= 0.0f) {
        const float f = VisibleShare(VisibilityHistory, g != nullptr ? g->TargetObscuredTimer : 0.0f);
        if (snap) {
            VisibleFraction = f;
        } else {
            // Moves by a fixed share per update, whatever `dt` is: from 1 toward 0 with damping
            // 0.9 it goes 0.9, 0.81 and so on. The cut below 0.001 ends that tail, so the aim
            // tests' `> 0` check can fail.
            VisibleFraction = (VisibleFraction - f) * (g != nullptr ? g->TargetObscuredDamping : 0.0f) + f;
            if (VisibleFraction < 0.001f) VisibleFraction = 0.0f;
        }
        if (Culled == 0 && in.queueVisibility != nullptr) in.queueVisibility(this);
    }
    if (frame.HasAimRay && g != nullptr && setMatch && Culled == 0 && InRange != 0 &&
        VisibleFraction > 0.0f && !excluded) {
        const AimRanges ranges{&g->AimAssistRange, &g->ZoomSnapRange};
        // Declared outside the creature branch because `shape` keeps a pointer to it through all
        // the tests below.
        AimCreature aimCreature;
        if (creature != nullptr) {
            aimCreature.Soldier = dynamic_cast<goSoldier*>(creature);
            aimCreature.Position = a.position != nullptr ? a.position(creature) : Position;
            aimCreature.Velocity = a.velocity != nullptr ? a.velocity(creature) : Vec4_Zero();
            aimCreature.CapsuleHeight = a.capsuleHeight != nullptr ? a.capsuleHeight(creature) : 0.0f;
        }
        const AimShape shape{data, Position, this, creature != nullptr ? &aimCreature : nullptr};
        // Runs before the mustNotAimAt check, so that answer blocks the aim candidates but not the
        // zoom snap.
        if (UsesZoomSnap()) TestZoomSnap(shape, frame, ranges);
        if (creature == nullptr || !Answer(a.mustNotAimAt, creature)) {
            AimCandidate candidate;
            // The cylinder needs a creature and the sphere does not; one target can add both
            // candidates in the same update.
            if (creature != nullptr && UsesAimCylinder() && TestAimCylinder(shape, frame, ranges, &candidate))
                AimAssist::AddCandidate(candidate);
            if (UsesAimSphere() && TestAimSphere(shape, frame, ranges, &candidate))
                AimAssist::AddCandidate(candidate);
        }
    }
    return true;
}

// A target that is still active goes straight to kOn and carries on from its last position. An
// inactive one starts at kSnap, so its first update does not damp from a stale point.
void Target::Enable() {
    if (State != kOff) return;
    svrServerBase* server = svrGetServer(kServerId);
    if (server != nullptr && PendingRequest() != 0) server->CancelRequest(this);
    if (IsActive()) {
        State = kOn;
    } else {
        State = kSnap;
        if (server != nullptr) server->Activate(this);
    }
}

// A kOn target only changes State and stays active on the server, so a later Enable can resume it
// without a snap.
void Target::Disable() {
    if (State == kSnap && IsActive()) {
        if (svrServerBase* server = svrGetServer(kServerId)) server->Deactivate(this);
        State = kOff;
    } else if (State == kOn) {
        State = kOff;
    }
}

// Unlike Disable, this queues the deactivation. VisibleFraction returns to 1 because a target
// whose visibility is not measured keeps that value, and 0 would shut it out of the aim tests.
void Target::Reset() {
    State = kOff;
    WarpTimer = 0.0f;
    WarpFrom = Vec4_Zero();
    PlayerTargetWeight = TargetingPlayerWeight = OnScreenWeight = 0.0f;
    VisibilityHistory = 0;
    VisibleFraction = 1.0f;
    IsPlayersTarget = 0;
    VisibilityWanted = 0;
    if (IsActive())
        if (svrServerBase* server = svrGetServer(kServerId)) server->QueueDeactivate(this);
}

// Call with `on` while Position still holds the old place, since the warp eases away from it.
// Turning it off makes a kOn target snap on its next update.
void Target::SetWarp(bool on, float warpTime) {
    if (on) {
        WarpFrom = Position;
        WarpTimer = warpTime;
    } else if (State == kOn) {
        State = kSnap;
    }
}

// A negative value switches a shape off, and 0 still counts as on; the sphere and cylinder tests
// follow the same rule.
bool Target::UsesZoomSnap() const {
    return data->ZoomSnapRadius >= 0.0f || data->ZoomSnapScreenAngle >= 0.0f;
}
bool Target::UsesAimSphere() const {
    return data->AimSphereRadius >= 0.0f || data->AimSphereScreenAngle >= 0.0f;
}
bool Target::UsesAimCylinder() const {
    return data->AimCylinderCoreRadius >= 0.0f || data->AimCylinderNearRadius >= 0.0f ||
           data->AimCylinderMidRadius >= 0.0f || data->AimCylinderFarRadius >= 0.0f;
}

// The server and kind checks are what make the unchecked downcast valid.
Target* TargetOfClient(goClient* client) {
    if (client == nullptr || client->ServerId() != kServerId || client->Kind() != kClientKindTarget) return nullptr;
    return static_cast<Target*>(static_cast<dc::ClientBase*>(client));
}

Target* FindBestTargetOfObject(goGameObject* object) {
    if (object == nullptr) return nullptr;
    Target* best = nullptr;
    for (goClient* c = object->FirstClient(kServerId); c != nullptr; c = c->objectLink) {
        if (c->Kind() != kClientKindTarget || !c->IsActive()) continue;
        auto* t = static_cast<Target*>(static_cast<dc::ClientBase*>(c));
        // The strict comparison keeps the first target found on a tie: priorities 2, 5, 5 give the
        // second.
        if (best == nullptr || t->data->Priority > best->data->Priority) best = t;
    }
    return best;
}

} // namespace camera
