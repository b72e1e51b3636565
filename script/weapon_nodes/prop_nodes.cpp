/*
 * Spawns, attaches and drops props and lines a creature up with one, reaching props through a
 * replaceable table of function pointers. Spawn, attach and drop do all their work in
 * OnFirstStart. Sync looks for its grab point there and stores the joint, grab index and grab
 * matrix; Step then uses them on each later call to write the creature's motion override. Matrices
 * work on row vectors, so the left factor of a product applies first.
 */
#include "script/weapon_nodes/prop_nodes.h"

#include "core/memory/frame_allocator.h"
#include "platform/time/frame_clock.h"
#include "script/weapon_nodes/placement_creature.h"

#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDegrees = 0.017453292f;

// The prop pool and the props' operations land with the prop owner: no prop is made or found.
goProp* Create(goSoldier*, uint64_t, Vec4, bool) {
    return nullptr;
}
bool Launch(goProp*, Vec4) {
    return false;
}
int32_t FindNearestGrab(goSoldier*, const Mat44&, const void*, goProp** prop) {
    *prop = nullptr;
    return -1;
}
int32_t NoJoint(goSoldier*, uint64_t) {
    return -1;
}
int32_t DefaultJoint(goSoldier*) {
    return 0;
}
bool NoCreatureJointWorld(goSoldier*, int32_t, Mat44* out) {
    *out = Mat44_Identity();
    return false;
}
int32_t NoPropJoint(goProp*, uint64_t) {
    return -1;
}
bool NoPropMatrix(goProp*, int32_t, Mat44* out) {
    *out = Mat44_Identity();
    return false;
}
bool NoPropWorld(goProp*, Mat44* out) {
    *out = Mat44_Identity();
    return false;
}
bool NotDirectional(goProp*) {
    return false;
}
goProp** NoHeldProp(goSoldier*) {
    return nullptr;
}
int32_t NoGrab(goProp*) {
    return -1;
}
void NoAttach(goProp*, goSoldier*, int32_t, int32_t, int32_t, const Mat44&, const void*) {}
void NoPropCall(goProp*) {}
PropMotionOverride* NoOverride(goSoldier*) {
    return nullptr;
}
float FrameStep() {
    return FrameClock_TimeGroupStep(0);
}
uint32_t FrameNumber() {
    return FrameRegion_FrameNumber();
}

// Positional, in the member order of the table. Some functions fill several entries of the same
// signature, so a misplaced one can still compile.
constexpr PropNodeServicesTable kEngine = {
    &Create,      &Launch,       &FindNearestGrab, &NoJoint,     &DefaultJoint,   &NoCreatureJointWorld,
    &NoPropJoint, &NoPropMatrix, &NoPropMatrix,    &NoPropWorld, &NotDirectional, &NoHeldProp,
    &NoGrab,      &NoAttach,     &NoPropCall,      &NoPropCall,  &NoPropCall,     &NoOverride,
    &FrameStep,   &FrameNumber,
};
constinit PropNodeServicesTable g_services = kEngine;

Mat44 World(goSoldier* creature) {
    Mat44 world;
    (void)PlacementCreature().worldMatrix(creature, &world);
    return world;
}

Mat44 Inverse(const Mat44& m) {
    Mat44 out;
    Mat44_InverseAffine(&out, m);
    return out;
}

Mat44 Mul(const Mat44& a, const Mat44& b) {
    Mat44 out;
    return Mat44::Mul(a, out, b);
}

// Heading of a z axis about the vertical: 0 along +z, pi/2 along +x.
float Yaw(Vec4 z) {
    return std::atan2(Vec4_GetX(z), Vec4_GetZ(z));
}

// Brings an angle into -pi to pi. fmod keeps the sign of its first argument, hence the added turn:
// -1.5 pi becomes -0.5 pi, then 1.5 pi, and returns as 0.5 pi.
float Wrap(float angle) {
    angle = std::fmod(angle + kPi, 2.0f * kPi);
    if (angle < 0.0f) angle += 2.0f * kPi;
    return angle - kPi;
}

} // namespace

void PropNodeServices_Install(const PropNodeServicesTable* table) {
    // Copied by value, so the caller's table may go away after the call.
    g_services = table != nullptr ? *table : kEngine;
}

const PropNodeServicesTable& PropNodeServices() {
    return g_services;
}

// Takes the short way round. In degrees for ease of reading, 170 to -170 differs by -340, which
// wraps to 20, so t = 0.5 reaches 180 and returns as -180.
float PropNodes_LerpAngle(float a, float b, float t) {
    return Wrap(a + Wrap(b - a) * t);
}

void SCR_PropSpawn::OnFirstStart(goSoldier* creature) {
    if (creature == nullptr) return;
    const PropNodeServicesTable& s = PropNodeServices();
    const auto record = ActionRecord_As<ActionPropSpawn>(Definition());
    const Mat44 w = World(creature);
    // The creature faces along -z, so the negative scale puts the prop in front of it.
    const Vec4 v =
        Vec4_Add(Vec4_Scale(w.r[2], -record.Distance), Vec4_Set(0.0f, record.HeightOffset, 0.0f, 0.0f));
    // Turns the offset about the vertical axis before the creature's position is added. An offset
    // of (0, 0, -2) with AngleOffset 90 has c = 0 and sn = 1 and becomes (-2, 0, 0).
    const float h = record.AngleOffset * kDegrees, c = std::cos(h), sn = std::sin(h);
    const float x = Vec4_GetX(v), y = Vec4_GetY(v), z = Vec4_GetZ(v);
    const Vec4 at = Vec4_Set(x * c + z * sn + Vec4_GetX(w.r[3]), y + Vec4_GetY(w.r[3]),
                             -x * sn + z * c + Vec4_GetZ(w.r[3]), 1.0f);
    goProp* prop = s.create(creature, record.PropType, at, record.SpawnStatic != 0);
    if (prop == nullptr) return;
    // The launch runs from the creature's origin through the spawn point, so a positive
    // HeightOffset also tilts it upwards.
    Vec4 dir = Vec4_Sub(at, w.r[3]);
    dir = Vec4_Set(Vec4_GetX(dir), Vec4_GetY(dir), Vec4_GetZ(dir), 0.0f);
    const float d2 =
        Vec4_GetX(dir) * Vec4_GetX(dir) + Vec4_GetY(dir) * Vec4_GetY(dir) + Vec4_GetZ(dir) * Vec4_GetZ(dir);
    // A vector of almost no length is left as it is, which avoids a division by zero. The speed
    // below is at least 0.1, even for a zero or negative LaunchSpeed.
    if (d2 > 1e-30f) dir = Vec4_Scale(dir, 1.0f / std::sqrt(d2));
    (void)s.launch(prop, Vec4_Scale(dir, std::fmax(record.LaunchSpeed, 0.1f)));
}

// Chooses a prop, works out its transform relative to a joint in one of three ways, and attaches
// it. A missing parent joint ends the method before the held prop is touched.
void SCR_PropAttach::OnFirstStart(goSoldier* creature) {
    if (creature == nullptr) return;
    const PropNodeServicesTable& s = PropNodeServices();
    const auto record = ActionRecord_As<ActionPropAttach>(Definition());
    const int32_t i = s.creatureJoint(creature, record.AttachJointParent);
    if (i < 0) return;
    const Mat44 w = World(creature);
    goProp** held = s.heldProp(creature);
    const bool keep = record.AttachCarried != 0;
    goProp* prop = nullptr;
    int32_t grab = -1;
    if (held != nullptr && *held != nullptr) {
        if (keep) {
            prop = *held;
            grab = s.heldGrabIndex(prop);
        } else {
            // The old prop is let go before the search, so if nothing is found the creature ends
            // up holding none.
            s.release(*held);
            *held = nullptr;
        }
    }
    // Also reached with AttachCarried set when nothing is held.
    if (prop == nullptr) grab = s.findNearestGrab(creature, w, record.PropType, &prop);
    if (prop == nullptr || grab < 0) return;
    Mat44 propWorld;
    (void)s.propWorld(prop, &propWorld);
    Mat44 local = Mat44_Identity();
    int32_t u = -1;
    if (record.ChildAttachJoint != 0) {
        u = s.propJoint(prop, record.ChildAttachJoint);
        Mat44 joint;
        // The prop relative to its own joint; local stays the identity if that joint is not found.
        if (u >= 0 && s.propJointWorld(prop, u, &joint)) local = Mul(propWorld, Inverse(joint));
    } else if (record.SynchedJoint != 0) {
        const int32_t j = s.creatureJoint(creature, record.SynchedJoint);
        if (j < 0) return;
        Mat44 jk, jj, g;
        (void)s.creatureJointWorld(creature, i, &jk);
        (void)s.creatureJointWorld(creature, j, &jj);
        (void)s.propGrabWorld(prop, grab, &g);
        // jk times the inverse of jj is joint i seen from joint j. Followed by g, it tells where
        // joint i would be if joint j sat exactly on the grab point, and local is the prop
        // relative to that.
        local = Mul(propWorld, Inverse(Mul(Mul(jk, Inverse(jj)), g)));
    } else {
        Mat44 ji;
        (void)s.creatureJointWorld(creature, i, &ji);
        local = Mul(propWorld, Inverse(ji));
        // Keeps the present rotation between prop and joint but drops the distance, so the prop's
        // origin has no offset from the joint.
        local.r[3] = Vec4_UnitW();
    }
    s.attach(prop, creature, i, u, grab, local, Definition());
    if (!keep && held != nullptr) *held = prop;
}

void SCR_PropSync::OnFirstStart(goSoldier* creature) {
    if (creature == nullptr) return;
    const PropNodeServicesTable& s = PropNodeServices();
    const auto record = ActionRecord_As<ActionPropSynch>(Definition());
    const int32_t found = s.creatureJoint(creature, record.SynchJointName);
    // An unknown joint name falls back to the creature's default joint.
    joint = int16_t(found >= 0 ? found : s.defaultJoint(creature));
    elapsed = 0.0f;
    const Mat44 w = World(creature);
    goProp* prop = nullptr;
    const int32_t index = s.findNearestGrab(creature, w, record.PropType, &prop);
    // grabIndex has 16 bits, so larger indices are refused rather than cut off. -1 means no grab,
    // and OnExecute then only adds up time.
    grabIndex = int16_t(prop != nullptr && index >= 0 && index < 0x7fff ? index : -1);
    if (grabIndex < 0) return;
    (void)s.propGrabWorld(prop, grabIndex, &grab);
    if (!s.propDirectional(prop)) {
        // Upright, facing the creature.
        const Vec4 d = Vec4_Sub(w.r[3], grab.r[3]);
        const float dx = Vec4_GetX(d), dz = Vec4_GetZ(d), len = std::sqrt(dx * dx + dz * dz);
        // The z axis points level from the grab to the creature: dx = 3, dz = 4 give (0.6, 0, 0.8)
        // and row x (0.8, 0, -0.6). With no horizontal distance it is world +z.
        const float zx = len > 0.0f ? dx / len : 0.0f, zz = len > 0.0f ? dz / len : 1.0f;
        grab.r[0] = Vec4_Set(zz, 0.0f, -zx, 0.0f);
        grab.r[1] = Vec4_UnitY();
        grab.r[2] = Vec4_Set(zx, 0.0f, zz, 0.0f);
    }
    s.holdForSync(prop);
    // The first step runs at once, with elapsed still 0.
    Step(creature, s.frameStep());
}

void SCR_PropSync::OnExecute(goSoldier* creature) {
    if (creature == nullptr) return;
    const float dt = PropNodeServices().frameStep();
    elapsed += dt;
    if (grabIndex >= 0) Step(creature, dt);
}

// Writes one frame of motion towards the target: a horizontal velocity and a yaw. Height is left
// out.
void SCR_PropSync::Step(goSoldier* creature, float dt) {
    const PropNodeServicesTable& s = PropNodeServices();
    PropMotionOverride* motion = s.motionOverride(creature);
    if (motion == nullptr) return;
    const auto record = ActionRecord_As<ActionPropSynch>(Definition());
    const Mat44 w = World(creature);
    Mat44 j;
    (void)s.creatureJointWorld(creature, joint, &j);
    Mat44 target;
    // The creature relative to its joint, placed at the grab: where it must stand for the joint to
    // meet the grab. The joint is read anew on each step, so the target follows the pose.
    Mat44_Orthonormalize(&target, Mul(Mul(w, Inverse(j)), grab));
    const float blend = record.BlendTime;
    float e = 1.0f;
    // BlendTime is both the length of the blend and its rate per 1/60 second. With 0.5, a dt of
    // 1/60 gives e = 0.5 and 1/30 gives 0.75, the same as two short steps. Once elapsed exceeds
    // it, e stays 1.
    if (blend >= elapsed && blend != 1.0f)
        e = std::fmin(std::fmax(1.0f - std::pow(1.0f - blend, 60.0f * dt), 0.0f), 1.0f);
    const float fx = (Vec4_GetX(target.r[3]) - Vec4_GetX(w.r[3])) * e;
    const float fz = (Vec4_GetZ(target.r[3]) - Vec4_GetZ(w.r[3])) * e;
    const float h = std::sqrt(fx * fx + fz * fz);
    // For a smaller distance the velocity and timeStep keep their old values, and the division by
    // h is avoided.
    if (h > 0.001f) {
        // Caps the frame's travel: dt 0.1, MaxSpeed 2 and h 0.5 allow 0.2, so speed is 2; h 0.05
        // gives 0.5, just enough to arrive. The floor under dt guards against a frame of no
        // length.
        const float speed = std::fmin(dt * record.MaxSpeed, h) / std::fmax(dt, 0.0001f);
        motion->timeStep = dt;
        motion->velocity = Vec4_Set(fx / h * speed, 0.0f, fz / h * speed, 0.0f);
    }
    motion->yaw = PropNodes_LerpAngle(Wrap(Yaw(w.r[2])), Wrap(Yaw(target.r[2])), e);
    motion->flags |= kPropOverrideYaw;
    motion->mode = 4;
    motion->value = 0;
    motion->frame = s.frameNumber();
}

void SCR_PropDrop::OnFirstStart(goSoldier* creature) {
    if (creature == nullptr) return;
    const PropNodeServicesTable& s = PropNodeServices();
    goProp** held = s.heldProp(creature);
    if (held == nullptr || *held == nullptr) return;
    // The slot is cleared after either call, so it keeps no pointer to a prop that was removed or
    // let go.
    if (ActionRecord_As<ActionPropDrop>(Definition()).DeleteOnDrop != 0)
        s.remove(*held);
    else
        s.release(*held);
    *held = nullptr;
}
