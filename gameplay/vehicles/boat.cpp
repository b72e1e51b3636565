/*
 * Moves a boat's rigid body in each physics step, either by steering, damping and obstacle
 * response or by an animation's root motion. OnActivate fetches the creature, its parameters and
 * the body through the host hooks, and driving waits until the body is in the world. In phase 0
 * Simulate gathers input and surroundings and lets Step write pose and velocity to the body; in
 * phase 1 it reads the body back and hands the result to the creature. The docking state, changed
 * through OnStateChanged, selects which of these paths run and when the boat is held fixed.
 */
#include "gameplay/vehicles/boat.h"

#include "core/math/mat44_build.h"
#include "core/math/quat.h"
#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"
#include "core/threads/thread.h"
#include "gameplay/vehicles/boat_math.h"

#include <cassert>
#include <cmath>
#include <new>

namespace tb {

using namespace boatmath;

namespace {

BoatGlobals g_globals;
BoatHost g_host;

// Rows hold the axes and the position, so a is applied first and b second: Multiply(delta, m)
// moves by delta in the space of m.
Mat44 Multiply(const Mat44& a, const Mat44& b) {
    Mat44 out;
    Mat44::Mul(a, out, b);
    return out;
}

Mat44 PoseOf(Quat q, V3 p) {
    Mat44 m;
    Mat44_FromQuatPos(&m, q, Vec4_Set(p.x, p.y, p.z, 1.0f));
    return m;
}

Quat Orientation(const Mat44& m) {
    return Quat_FromMatrix(m);
}

/// Turns the axes of m about world +y by `angle`, keeping the world point `pivot` in place.
Mat44 SpinAbout(const Mat44& m, float angle, V3 pivot) {
    Mat44 out = m;
    for (int i = 0; i < 3; ++i) SetRow(&out, i, RotateY(RowOf(m, i), angle), 0.0f);
    // The origin moves too, since it usually differs from the pivot: its offset from the pivot is
    // turned by the same angle and added back.
    const V3 offset = Sub(Position(m), pivot);
    SetRow(&out, 3, Add(pivot, RotateY(offset, angle)), 1.0f);
    return out;
}

// Caps the length of v at limit and keeps its direction: (3, 0, 4) has length 5, so a limit of 2
// gives (1.2, 0, 1.6). Shorter vectors pass unchanged, and the l > 0 test avoids a division by
// zero.
V3 MoveToward(V3 v, float limit) {
    const float l = Length(v);
    return l > limit && l > 0 ? Scale(v, limit / l) : v;
}

float Approach(float current, float target, float step) {
    if (current < target) return current + step < target ? current + step : target;
    return current - step > target ? current - step : target;
}

} // namespace

BoatGlobals& Boat_Globals() {
    return g_globals;
}
BoatHost& Boat_Host() {
    return g_host;
}

// Turns a damping given per 1/60 second into a factor for any step length, so the slowdown does
// not depend on the frame rate. Damping 0.02 gives 0.98 for 1/60 second and 0.98 squared, about
// 0.96, for 1/30. Damping of 1 or more gives 0, a full stop.
float Boat_DampingFactor(float damping, float dt) {
    const float base = 1.0f - (damping < 1.0f ? damping : 1.0f);
    if (base <= 0.0f) return 0.0f;
    return std::pow(base, 60.0f * dt);
}

// The speed allowed near the shore limit, falling from 8 at a distance of 30 or more to 3 at the
// limit point. The curve is steep only near the end: at distance 15, k is 0.5, kk about 0.088 and
// the result about 7.56. A negative result tells LinearStep to stop the boat.
float Boat_ShoreSpeedLimit(V3 lookAhead, V3 limitPoint, V3 limitNormal) {
    const V3 toPoint = Sub(limitPoint, lookAhead);
    if (Dot(toPoint, limitNormal) > 0.0f) return -1.0f; // the look-ahead point is past the limit
    const float k = 1.0f - std::fmin(Length(toPoint) / 30.0f, 1.0f);
    const float kk = std::sqrt(k) * k * k * k;
    return 8.0f - 5.0f * kk;
}

physics::CustomClient* Boat::Create(const ClientParmBase* parm, goGameObject* owner) {
    void* memory = Mem_GlobalAlloc(sizeof(Boat), 16);
    return memory != nullptr ? new (memory) Boat(parm, owner) : nullptr;
}

// The destructor is called by hand because Create built the object with placement new in memory
// from Mem_GlobalAlloc, which has to go back through Mem_GlobalFree.
void Boat::Destroy(physics::CustomClient* client) {
    if (client == nullptr) return;
    client->~CustomClient();
    Mem_GlobalFree(client);
}

Boat::Boat(const ClientParmBase* parm, goGameObject* owner)
    : Vehicle(parm, owner), spawnTransform(Mat44_Identity()), dockExitStart(Mat44_Identity()),
      dockExitOffset(Mat44_Identity()), beachStart(Mat44_Identity()), beachOffset(Mat44_Identity()),
      syncMoveOffset(Mat44_Identity()), syncMoveJointWorld(Mat44_Identity()) {}

Boat::~Boat() {
    // OnDeactivate releases the body and nulls the pointer, so a boat that was deactivated first
    // does not release it twice.
    if (body != nullptr && g_host.releaseBody != nullptr) g_host.releaseBody(body);
    body = nullptr;
}

bool Boat::Activate(physics::ClientArrays*, uint8_t) {
    return OnActivate();
}

void Boat::Deactivate(physics::ClientArrays*, uint8_t) {
    OnDeactivate();
}

void Boat::OnPhysicsStep(const physics::StepInfo& step) {
    // The server runs its custom clients inside the frame, on the thread that runs scripts.
    assert(Thread_IsMainThread());
    Simulate(step);
}

void Boat::ClearSteeringState() {
    obstacleContactVelocity = V3{};
    obstacleNormal = V3{};
    for (BoatCurveSlot& s : curveSlots) s = BoatCurveSlot{};
    desiredDirection = V3{};
    hasDesiredDirection = 0;
    angleToDesired = 0;
    curveProgress = 0;
    autoRotating = 0;
    autoRotationProgress = 0;
    autoLinearAcceleration = autoAngularAcceleration = 0;
    DisableForcedTurnAround();
}

bool Boat::OnActivate() {
    // The creature comes first because the lookups of the parameters and the body both take it.
    // Each failure returns before activated is set.
    creature = g_host.findCreature != nullptr ? g_host.findCreature(owner) : nullptr;
    if (creature == nullptr) return false;
    WadDataView view{nullptr, nullptr};
    params = g_host.findParams != nullptr ? g_host.findParams(creature, &view) : nullptr;
    if (params == nullptr) {
        DebugPrintf("boat: the vehicle creature has no tBoatVehicle record; the boat stays inactive\n");
        return false;
    }
    tables = BoatTables_Read(*params, view);
    if (body == nullptr && g_host.findBody != nullptr) body = g_host.findBody(owner, creature);
    if (body == nullptr) {
        DebugPrintf("boat: the object has no rigid body; the boat stays inactive\n");
        return false;
    }
    // A body that is not in the world yet is picked up later by Simulate, which makes the same
    // call on the first step that finds it there.
    if (body->InWorld()) BodyEnteredWorld();

    const tBoatVehicle& p = *params;
    defaultSpeedControl = SpeedControlData{p.MaxSpeed,
                                           p.MaxRotationSpeed,
                                           p.Acceleration,
                                           p.AngularAcceleration,
                                           p.MaxSpeedChangeRate,
                                           p.MaxRotationSpeedChangeRate,
                                           p.AccelerationChangeRate,
                                           p.AngularAccelerationChangeRate};
    overrideSpeedControlActive = 0;
    overrideSpeedControl = SpeedControlData{};
    // The current limits start right at their targets instead of ramping up from zero. An active
    // global speed control takes precedence here just as in RampSpeedControl.
    const SpeedControlData& start =
        g_globals.globalSpeedControlActive ? g_globals.globalSpeedControl : defaultSpeedControl;
    currentMaxSpeed = start.TargetMaxSpeed;
    currentMaxRotationSpeed = start.TargetMaxRotationSpeed;
    currentAcceleration = start.TargetAcceleration;
    currentAngularAcceleration = start.TargetAngularAcceleration;
    timeInBoat = 0;
    activated = 1;
    environmentControlEnabled = 1;
    ClearSteeringState();
    return true;
}

// Needs a body that is in the world, because its pose at this moment becomes the spawn transform
// that ResetTransform returns to.
void Boat::BodyEnteredWorld() {
    bodyEntered_ = true;
    body->SetVehicleControl(true);
    spawnTransform = body->WorldMatrix();
    transform = spawnTransform;
    linearVelocity = angularVelocity = V3{};
    SetDockingStateCollision(dockingState);
}

void Boat::OnDeactivate() {
    activated = 0;
    if (body != nullptr) {
        // Control is handed back while the pointer is still valid; the release and the null
        // follow.
        body->SetVehicleControl(false);
        if (g_host.releaseBody != nullptr) g_host.releaseBody(body);
    }
    body = nullptr;
    bodyEntered_ = false;
    defaultSpeedControl = overrideSpeedControl = SpeedControlData{};
    overrideSpeedControlActive = 0;
    currentMaxSpeed = currentMaxRotationSpeed = currentAcceleration = currentAngularAcceleration = 0;
    environmentControlEnabled = 1;
    ClearSteeringState();
}

void Boat::ResetTransform() {
    transform = spawnTransform;
    linearVelocity = angularVelocity = V3{};
    ApplyTransform();
    if (body != nullptr) body->SetShapeLayers(-1);
}

void Boat::ApplyTransform() {
    if (body == nullptr) return;
    body->SetPose(transform);
    // Zero velocities keep the motion from before a reset from carrying the boat away from its new
    // pose.
    body->SetVelocities(V3{}, V3{});
}

// Counts as blocked either through the contact that ObstacleProbe keeps in obstacleNormal, where
// zero means none, or through a steep contact of the body itself.
bool Boat::IsBlocked() {
    if (Dot(obstacleNormal, obstacleNormal) != 0.0f) return true;
    return body != nullptr && body->HasSteepContact();
}

// Takes the state as an argument because OnStateChanged calls it before dockingState is updated.
// It fixes a beached body but never frees one; Simulate does that in phase 0 once the state is no
// longer eBeached.
void Boat::SetDockingStateCollision(eBoatDockingState state) {
    if (body == nullptr) return;
    if (state == eBeached) body->SetFixed(true);
    body->SetKeyframed(state == eDockingOnBeach);
    if (state == eDocked || state == eEnteringBoatFromBeach)
        body->SetShapeLayers(0);
    else if (state == eDockingOnBeach)
        body->SetShapeLayers(28);
    else
        body->SetShapeLayers(-1);
}

eBoatDockingState Boat::OnStateChanged(eBoatDockingState state) {
    const eBoatDockingState old = dockingState;
    // The velocity at the start of a beach docking is kept, so that Step can blend from it into
    // the animation's motion instead of jumping.
    if (old == eInBoat && state == eDockingOnBeach) {
        savedLinearVelocity = linearVelocity;
        savedAngularVelocity = angularVelocity;
    } else if (old == eBeached && state == eEnteringBoatFromBeach) {
        savedLinearVelocity = savedAngularVelocity = V3{};
    }
    if (body != nullptr && body->InWorld()) SetDockingStateCollision(state);
    // The half turn is only requested here. The next steps carry it out, and until then Simulate
    // keeps a beached boat running.
    if (old == eDockingOnBeach && state == eBeached) pendingBeachTurn = 1;
    // The hooks fire on real changes only, so setting the same state again reports nothing.
    if (state != old) {
        if ((state == eDockingOnDock || state == eDockingOnBeach) && g_host.boatExited != nullptr)
            g_host.boatExited(state == eDockingOnBeach, timeInBoat);
        if ((state == eEnteringBoatFromDock || state == eEnteringBoatFromBeach) &&
            g_host.boatEntered != nullptr)
            g_host.boatEntered(state == eEnteringBoatFromBeach);
    }
    if (state == eInBoat && old != eInBoat) g_globals.keepTimeInBoatActive = 0;
    driveDirection = state == eInBoat ? 1 : 0;
    // Root motion is accumulated from this pose on, so the start is stored and the offset set back
    // to identity.
    if (old == eInBoat && state == eDockingOnDock && body != nullptr) {
        dockExitStart = body->WorldMatrix();
        dockExitOffset = Mat44_Identity();
    } else if (old == eInBoat && state == eDockingOnBeach && body != nullptr) {
        beachStart = body->WorldMatrix();
        beachOffset = Mat44_Identity();
    }
    dockingState = state;
    return old;
}

float Boat::GetSignedSpeed() const {
    if (body == nullptr) return 0;
    const V3 v = body->LinearVelocity();
    const float speed = Length(v);
    // Motion against the bow direction counts as negative, so a boat drifting backward at 2
    // returns -2.
    return Dot(v, Bow(body->WorldMatrix())) < 0.0f ? -speed : speed;
}

void Boat::SyncCreature(bool teleport, float dt) {
    Mat44 m = body->WorldMatrix();
    // A floating boat is put back to the height that phase 0 recorded, which cancels any vertical
    // movement the solver added in between.
    if (dockingState == eInBoat && !syncMoveAttached) {
        V3 p = Position(m);
        p.y = waterHeight;
        SetRow(&m, 3, p, 1.0f);
        body->SetPose(m);
    }
    // The solver may have changed the velocity through contacts, so the solved value is taken
    // over, and Step starts from it next time. Under animation the value set by Step stays.
    if (!animationDriven) linearVelocity = body->LinearVelocity();
    transform = m;
    if (g_host.syncCreature != nullptr)
        g_host.syncCreature(creature, m, linearVelocity, angularVelocity, teleport, dt);
}

void Boat::ProbeGround(const physics::StepInfo& step) {
    const Mat44 m = body->WorldMatrix();
    V3 p = Position(m);
    BoatHit hit;
    // The cast starts one unit above the origin, so ground that the boat has already sunk into is
    // still found.
    const bool found = body->SphereCast(Add(p, V3{0, 1, 0}), Sub(p, V3{0, 5, 0}), 0.2f, &hit);
    if (!found) return;
    if (step.freshTime && g_host.setGroundContact != nullptr) g_host.setGroundContact(creature, &hit);
    if (!step.freshTime || animationDriven || pendingBeachTurn) return;
    const float floor = hit.point.y + 0.001f;
    if (p.y >= floor) return;
    const float gap = floor - p.y;
    // A gap of 0.2 or more is closed at once, a smaller one at no more than 0.07 units per second.
    // At 1/60 second a gap of 0.1 therefore shrinks by about 0.0012 per step.
    const float rise = step.time > 0 ? 0.07f * step.time : 0.0f;
    p.y = gap >= 0.2f ? floor : p.y + (gap < rise ? gap : rise);
    Mat44 lifted = m;
    SetRow(&lifted, 3, p, 1.0f);
    body->SetPose(lifted);
}

void Boat::Simulate(const physics::StepInfo& step) {
    if (body == nullptr) return;
    if (!bodyEntered_) {
        if (!body->InWorld()) return;
        BodyEnteredWorld();
    }
    const float dt = step.time;
    // While attached, the boat follows the joint rigidly: the stored offset is applied in the
    // joint's space, and no water, ground or docking logic runs.
    if (syncMoveAttached) {
        transform = Multiply(syncMoveOffset, syncMoveJointWorld);
        body->SetPose(transform);
        body->SetVelocities(V3{}, V3{});
        if (step.phase == 1) SyncCreature(false, dt);
        return;
    }
    // A docked or beached boat rests, except that a beached one with a pending turn needs one more
    // Step to make it.
    const bool simulating = !(dockingState == eDocked || (dockingState == eBeached && !pendingBeachTurn));
    if (step.phase == 1) {
        const bool keep =
            g_globals.keepTimeInBoatActive && (dockingState == eDocked || dockingState == eDockingOnDock);
        // Time counts up in the boat and restarts at zero elsewhere, unless the keep flag bridges
        // a stay at a dock. The flag expires when its timer falls below zero.
        timeInBoat = dockingState == eInBoat || keep ? timeInBoat + dt : 0.0f;
        if (g_globals.keepTimeInBoatActive) {
            g_globals.keepTimeInBoatTimer -= dt;
            if (g_globals.keepTimeInBoatTimer < 0) g_globals.keepTimeInBoatActive = 0;
        }
    }
    if (!simulating) {
        // Repeated in each step at rest, so that neither contacts nor leftover velocity can shift
        // the boat.
        body->SetFixed(true);
        body->SetVelocities(V3{}, V3{});
        if (g_host.setGroundContact != nullptr) g_host.setGroundContact(creature, nullptr);
        return;
    }
    // The creature receives the solved pose first; then the body gets the linear velocity read
    // back from it and no spin, because Step turns the boat through its pose.
    if (step.phase == 1 && step.freshTime) {
        SyncCreature(false, dt);
        body->SetVelocities(linearVelocity, V3{});
        return;
    }
    if (step.phase != 0) return;

    if (dockingState != eBeached) body->SetFixed(false);
    ReadStickInput();
    rootMotion_ = BoatRootMotion{};
    animationDriven = g_host.rootMotion != nullptr && g_host.rootMotion(creature, dt, &rootMotion_);
    ProbeGround(step);
    // Read after ProbeGround, which may just have lifted the body; an earlier copy would make Step
    // undo the lift.
    const Mat44 m = body->WorldMatrix();
    waterHeight = Position(m).y;
    beachPointValid = 0;
    if (dockingState == eInBoat && g_host.findBeach != nullptr) {
        BoatBeachResult beach;
        beachPointValid = g_host.findBeach(creature, *this, &beach);
        beachPoint = beach.point;
        beachDirection = beach.direction;
        beachSide = beach.side;
        shoreLimitActive = beach.shoreLimitActive;
        shoreLimitPoint = beach.shoreLimitPoint;
        shoreLimitNormal = beach.shoreLimitNormal;
    }
    Step(step, m);
    // Thrust lasts for one step and has to be supplied again before the next.
    thrust = 0;
}

void Boat::RampSpeedControl(float dt) {
    // The global control wins over the override, and the override over the boat's own defaults.
    // Limits drift toward the chosen set, so a switch is gradual: from 4 toward 10 at a rate of 3,
    // a step of 0.1 seconds gives 4.3.
    const SpeedControlData& s = g_globals.globalSpeedControlActive ? g_globals.globalSpeedControl
                                : overrideSpeedControlActive       ? overrideSpeedControl
                                                                   : defaultSpeedControl;
    const float t = dt > 0 ? dt : 0.0f;
    currentMaxSpeed = Approach(currentMaxSpeed, s.TargetMaxSpeed, s.MaxSpeedChangeRate * t);
    currentMaxRotationSpeed =
        Approach(currentMaxRotationSpeed, s.TargetMaxRotationSpeed, s.MaxRotationSpeedChangeRate * t);
    currentAcceleration = Approach(currentAcceleration, s.TargetAcceleration, s.AccelerationChangeRate * t);
    currentAngularAcceleration = Approach(currentAngularAcceleration, s.TargetAngularAcceleration,
                                          s.AngularAccelerationChangeRate * t);
}

void Boat::Step(const physics::StepInfo& step, const Mat44& m) {
    const float dt = step.time;
    RampSpeedControl(dt);

    V3 v{}, w{};
    // The animation takes over fully once 0.32 of it has played, as 0.32 * 3.125 = 1; at 0.16 the
    // weight is one half. The weight is used for beach docking only.
    const float weight =
        dockingState == eDockingOnBeach ? Clamp(rootMotion_.timeRatio * 3.125f, 0.0f, 1.0f) : 0.0f;
    if (pendingBeachTurn) {
        // At rest for the turn.
    } else if (!animationDriven) {
        v = body->LinearVelocity();
        w = angularVelocity;
        WaterModel(dt, m, &v, &w);
    } else if (dt > 0) {
        const Quat d = Quat_Set(rootMotion_.rotation[0], rootMotion_.rotation[1], rootMotion_.rotation[2],
                                rootMotion_.rotation[3]);
        const float len = std::sqrt(
            Vec4_GetLane(d.v, 0) * Vec4_GetLane(d.v, 0) + Vec4_GetLane(d.v, 1) * Vec4_GetLane(d.v, 1) +
            Vec4_GetLane(d.v, 2) * Vec4_GetLane(d.v, 2) + Vec4_GetLane(d.v, 3) * Vec4_GetLane(d.v, 3));
        const float qx = len > 0 ? Vec4_GetLane(d.v, 0) / len : 0.0f;
        w = V3{0, std::asin(Clamp(qx, -1.0f, 1.0f)) / dt, 0};
        const V3 local = rootMotion_.translation;
        // The root motion's translation is local to the boat, so it goes through the axes of
        // transform and is divided by dt: 0.05 units in 0.1 seconds become 0.5 per second.
        v = Scale(Add(Add(Scale(RowOf(transform, 0), local.x), Scale(RowOf(transform, 1), local.y)),
                      Scale(RowOf(transform, 2), local.z)),
                  1.0f / dt);
        if (dockingState == eDockingOnBeach) {
            v = Add(Scale(savedLinearVelocity, 1.0f - weight), Scale(v, weight));
            w = Add(Scale(savedAngularVelocity, 1.0f - weight), Scale(w, weight));
        }
    }

    Mat44 next = m;
    if (dockingState == eBeached) {
        // Stays where it is.
    } else if (!animationDriven) {
        // During an obstacle contact the boat swings about a point at -1.5 on its z axis instead
        // of its centre of mass.
        const float pivotZ = Dot(obstacleNormal, obstacleNormal) != 0.0f ? -1.5f : params->CenterOfMass[2];
        const V3 pivot = ToWorld(m, V3{params->CenterOfMass[0], params->CenterOfMass[1], pivotZ});
        next = SpinAbout(m, dt * w.y, pivot);
        // Without an animation the accumulated motion is dropped and both start poses follow the
        // boat, so the next root motion begins from the latest pose.
        dockExitOffset = beachOffset = Mat44_Identity();
        dockExitStart = beachStart = m;
    } else {
        Mat44 delta;
        const Quat dq = Quat_Set(rootMotion_.rotation[0], rootMotion_.rotation[1], rootMotion_.rotation[2],
                                 rootMotion_.rotation[3]);
        Mat44_FromQuatPos(
            &delta, dq,
            Vec4_Set(rootMotion_.translation.x, rootMotion_.translation.y, rootMotion_.translation.z, 1.0f));
        if (dockingState == eDockingOnBeach) {
            // Collects the root motion since docking began; applied to the start pose it gives the
            // place where the animation alone would have put the boat.
            beachOffset = Multiply(delta, beachOffset);
            const Mat44 target = Multiply(beachOffset, beachStart);
            const Quat q = Quat_Slerp(Orientation(m), Orientation(target), Vec4_Set(weight, 0, 0, 0));
            // Only the rotation is set through the pose. The position stays, because the boat
            // travels by the velocity handed to the body below.
            next = PoseOf(q, Position(m));
            const V3 saved = savedLinearVelocity;
            v = Add(saved, Scale(Sub(Position(target), Add(Position(m), Scale(saved, dt))), weight));
            savedLinearVelocity = v;
        } else if (dockingState == eDockingOnDock) {
            dockExitOffset = Multiply(delta, dockExitOffset);
            const Mat44 target = Multiply(dockExitOffset, dockExitStart);
            const Mat44 moved = Multiply(delta, m);
            const float ratio = rootMotion_.timeRatio;
            // Up to half of the animation the boat moves by each step's delta from its real pose.
            // After that b falls to 0 at the end, pulling it onto the path measured from the exit
            // start; at ratio 0.75 both count half.
            const float b = ratio <= 0.5f ? 1.0f : 2.0f * (1.0f - ratio);
            if (ratio > 0.5f) body->SetShapeLayers(0);
            const Quat q = Quat_Slerp(Orientation(target), Orientation(moved), Vec4_Set(b, 0, 0, 0));
            next = PoseOf(q, Add(Scale(Position(target), 1.0f - b), Scale(Position(moved), b)));
        } else {
            next = Multiply(delta, m);
        }
    }

    // Without fresh time the body's pose and velocity stay as they are.
    if (!step.freshTime) return;
    if (pendingBeachTurn) {
        const float kHalfTurn = 3.14159265f;
        // Only the three axes turn. The position row is left alone, so the boat spins on the spot.
        for (int i = 0; i < 3; ++i) SetRow(&next, i, RotateY(RowOf(next, i), kHalfTurn), 0.0f);
    }
    transform = m;
    linearVelocity = v;
    angularVelocity = w;
    body->SetPose(next);
    // Spin is passed as zero since the pose already contains the turn, and the body would
    // otherwise make it twice. Other animations also have their translation in the pose and so get
    // no linear velocity.
    if (!animationDriven || dockingState == eDockingOnBeach)
        body->SetVelocities(animationDriven || !pendingBeachTurn ? v : V3{}, V3{});
    else
        body->SetVelocities(V3{}, V3{});
    if (pendingBeachTurn) {
        SyncCreature(true, dt);
        if (g_host.markMoved != nullptr) g_host.markMoved(owner);
        // Cleared last, so that the next Simulate sees a beached boat with nothing left to do and
        // holds it fixed.
        pendingBeachTurn = 0;
    }
}

// The three updates run first because they can change the state that the choice below depends on.
// A desired direction selects the limited rotation, forced direction mode 1 without a turn-around
// steers with no obstacle probe, and the rest goes through ObstacleStep.
void Boat::WaterModel(float dt, const Mat44& m, V3* v, V3* w) {
    UpdateLimitedRotation();
    if (turnAroundMode != 0) UpdateTurnAround(dt);
    if (forcedDirectionMode != 0) UpdateForcedDirection();
    if (hasDesiredDirection) {
        LimitedRotationStep(dt, m, v, w);
    } else if (forcedDirectionMode == 1 && turnAroundMode == 0) {
        AngularStep(dt, m, *v, w);
        LinearStep(dt, m, v);
    } else {
        ObstacleStep(dt, m, v, w);
    }
}

void Boat::ObstacleStep(float dt, const Mat44& m, V3* v, V3* w) {
    // The probe works on copies, so its sliding motion can be dropped and the normal steps can
    // start from the original velocities.
    V3 pv = *v, pw = *w;
    bool madeNow = false;
    if (!ObstacleProbe(dt, m, &pv, &pw, &madeNow)) {
        AngularStep(dt, m, *v, w);
        LinearStep(dt, m, v);
        return;
    }
    const float side = Dot(Scale(obstacleNormal, -1.0f), RowOf(m, 0)) >= 0.0f ? 1.0f : -1.0f;
    const float h = pw.y * side;
    if (driveDirection != 2 && !(madeNow && h < 0)) {
        *v = pv;
        *w = pw;
        return;
    }
    AngularStep(dt, m, *v, w);
    LinearStep(dt, m, v);
    // The normal points away from the obstacle, so a negative value means motion into it. With
    // into at -4 the subtraction adds 4 along the normal, leaving only the motion along the
    // surface.
    const float into = Dot(*v, obstacleNormal);
    if (into < 0) *v = Sub(*v, Scale(obstacleNormal, into));
    obstacleNormal = obstacleContactVelocity = V3{};
}

void Boat::LimitedRotationStep(float dt, const Mat44& m, V3* v, V3* w) {
    V3 pv = *v, pw = *w;
    bool madeNow = false;
    const bool contact = ObstacleProbe(dt, m, &pv, &pw, &madeNow);
    bool skipToLimit = false;
    uint8_t& holding = g_globals.holdingAgainstObstacle;
    if (contact && !holding) {
        // A positive product means that the obstacle's turn would push the boat further from the
        // desired direction. Then the boat holds its course and loses the velocity along the
        // normal instead of being turned away; holding lasts until the contact ends.
        const float e = angleToDesired * pw.y;
        if ((autoRotating || std::fabs(angleToDesired) > minAngle) && e > 0) {
            holding = 1;
        } else {
            *v = pv;
            *w = pw;
            skipToLimit = true;
        }
    } else if (!contact) {
        holding = 0;
    }
    if (!skipToLimit) {
        if (autoRotating) {
            steeringTorque = 0;
            thrust = autoLinearAcceleration;
            if (Dot(desiredDirection, Scale(RowOf(m, 0), -1.0f)) > 0)
                steeringTorque = autoAngularAcceleration;
        }
        AngularStep(dt, m, *v, w);
        LinearStep(dt, m, v);
        if (holding) *v = Sub(*v, Scale(obstacleNormal, Dot(*v, obstacleNormal)));
    }
    // The limit below divides by dt.
    if (dt <= 0) return;
    // Predicts the angle after this step and trims the turn so that it ends at maxAngle. With a
    // limit of 30, an angle of 29 and 40 degrees per second over 0.1 seconds, p is 33; the cut of
    // 30 leaves 10 degrees per second, which ends at 30.
    const float p = angleToDesired + dt * w->y * kRadToDeg;
    if (std::fabs(p) > maxAngle) {
        const float cut = (std::fabs(p) - maxAngle) / dt * kDegToRad;
        w->y += p >= 0 ? -cut : cut;
    }
}

void Boat::AngularStep(float dt, const Mat44& m, V3 v, V3* w) const {
    // Steering weakens with speed: full torque at rest, 0.725 of it at half speed and 0.45 at the
    // maximum. A maximum of zero counts as full speed and avoids the division.
    const float r = currentMaxSpeed > 0 ? Clamp(Length(v) / currentMaxSpeed, 0.0f, 1.0f) : 1.0f;
    float torque = ((1.0f - r) * 0.55f + 0.45f) * steeringTorque;
    if (Dot(v, Bow(m)) < 0) torque *= params->BackwardScaling;
    w->y += torque * kDegToRad * dt;
    float d = turnAroundMode == 2 ? 0.04f : params->AngularDamping;
    const float a = std::atan2(stickY, std::fabs(stickX)) * kRadToDeg;
    // Pushing the stick mostly forward adds damping to the turn. The extra grows evenly from 0 at
    // 60 degrees through 0.01 at 75 to 0.02 at 90, so there is no jump at the threshold.
    if (a >= 60.0f) d = std::fmin(1.0f, d + 0.02f - (90.0f - a) / 1500.0f);
    *w = Scale(*w, Boat_DampingFactor(d * dampingScale, dt));
    *w = MoveToward(*w, currentMaxRotationSpeed * kDegToRad);
}

void Boat::LinearStep(float dt, const Mat44& m, V3* v) const {
    const V3 bow = Bow(m);
    float x = 0, y = 0;
    GetSteeringInput(&x, &y);
    const float s = GetTargetSpeed(x, y);
    const float f = Dot(*v, bow);
    const float linearDamping = turnAroundMode == 2 ? 0.04f : params->LinearDamping;
    const float damp = Boat_DampingFactor(linearDamping * dampingScale, dt);
    // Already moving the wanted way at least as fast as the target, the boat only coasts down; a
    // target of 0 ends up here as well. With target 6, a speed of 4 gets thrust without damping,
    // and a speed of -4 gets both.
    if (s * f >= 0 && std::fabs(s) <= std::fabs(f)) {
        *v = Scale(*v, damp);
    } else {
        const float accel = params->Mass > 0 ? thrust / params->Mass : 0.0f;
        *v = Add(*v, Scale(bow, accel * dt));
        if (s * f < 0) *v = Scale(*v, damp);
    }
    const V3 side = RowOf(m, 0);
    // Sideways drift is damped separately from forward motion. A factor of 0.9 on a drift of 2
    // takes 0.2 away and leaves 1.8.
    const float lateral = Dot(*v, side);
    *v = Add(*v,
             Scale(side, lateral * (Boat_DampingFactor(params->LateralDamping * dampingScale, dt) - 1.0f)));
    // Applies only while the boat moves against the limit's normal, so it can still leave the
    // shore at full speed. The distance is measured from a point 3 units ahead along the bow.
    if (shoreLimitActive && Dot(*v, shoreLimitNormal) < 0) {
        const float limit =
            Boat_ShoreSpeedLimit(Add(Position(m), Scale(bow, 3.0f)), shoreLimitPoint, shoreLimitNormal);
        *v = limit < 0 ? V3{} : MoveToward(*v, limit);
    }
}

bool Boat::ObstacleProbe(float, const Mat44& m, V3* v, V3* w, bool* madeNow) {
    *madeNow = false;
    // Dropping the stored contact here keeps a stale wall from steering the boat when the control
    // is turned on again.
    if (!environmentControlEnabled) {
        obstacleNormal = obstacleContactVelocity = V3{};
        return false;
    }
    const V3 from = Add(Position(m), Scale(RowOf(m, 1), 0.5f));
    const V3 bow = Bow(m);
    BoatHit hit;
    const bool found = body->SphereCast(from, Add(from, Scale(bow, 5.0f)), 0.5f, &hit);
    const V3 n = found ? Normalize(Horizontal(hit.normal)) : V3{};
    // A new contact has to lie within 3 units, a fraction of 0.6 of the cast, while an existing
    // one lasts as long as the 5 unit cast hits anything. The gap keeps the contact from
    // flickering on and off near the threshold.
    const bool near = found && hit.fraction * 5.0f <= 3.0f;
    const bool active = Dot(obstacleNormal, obstacleNormal) != 0.0f;
    if (active) {
        if (!found) {
            obstacleNormal = obstacleContactVelocity = V3{};
            return false;
        }
        // When the wall bends and the boat is heading into the new face, the velocity is
        // redirected along that face at unchanged speed.
        if (1.0f - Dot(n, obstacleNormal) > 0.001f && Dot(*v, n) < 0) {
            const float speed = Length(*v);
            *v = Scale(Normalize(Sub(*v, Scale(n, Dot(*v, n)))), speed);
            obstacleNormal = n;
        }
    } else {
        if (!near || Dot(n, n) == 0.0f) return false;
        // Stored once per contact, because the slide speed below is a share of it. Taking the
        // share of the current speed would slow the boat further in each step.
        obstacleContactVelocity = *v;
        obstacleNormal = n;
        *madeNow = true;
    }
    // Zero when the bow runs along the wall and 1 when it points straight at it. At 135 degrees
    // between bow and normal, t is 0.5, which gives half the contact speed and a turn of 35
    // degrees per second.
    const float t = Clamp(AngleDeg(bow, obstacleNormal) - 90.0f, 0.0f, 90.0f) / 90.0f;
    const V3 along = Normalize(Sub(*v, Scale(obstacleNormal, Dot(*v, obstacleNormal))));
    *v = Scale(along, Length(obstacleContactVelocity) * (0.8f - 0.6f * t));
    // A positive turn swings the bow toward -x; turn it toward the side the wall faces.
    const float sign = Dot(obstacleNormal, Scale(RowOf(m, 0), -1.0f)) >= 0 ? 1.0f : -1.0f;
    *w = V3{0, sign * (20.0f + 30.0f * t) * kDegToRad, 0};
    return true;
}

} // namespace tb
