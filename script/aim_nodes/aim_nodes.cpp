#include "script/aim_nodes/aim_nodes.h"

#include "anim/anm_named_driver.h"
#include "script/aim_nodes/aim_creature.h"
#include "script/script_support.h"

#include <algorithm>
#include <cmath>

float AimAngle_Compute(const Mat44& frame, Vec4 target, bool horizontal, float minimum, float maximum) {
    // Equal limits leave no range to map into: the centre.
    if (!(maximum != minimum)) return 0.0f;
    if (Vec4_GetW(target) != 0.0f) {
        Mat44 inverse;
        Mat44_InverseAffine(&inverse, frame);
        target = Mat44_Transform(target, inverse);
    }
    const float side = horizontal ? Vec4_GetX(target) : Vec4_GetY(target);
    float angle = std::atan2(side, -Vec4_GetZ(target));
    if (angle != angle) angle = 0.0f;
    const float low = std::min(minimum, maximum), high = std::max(minimum, maximum);
    angle = std::clamp(angle, low, high);
    return (angle - minimum) / (maximum - minimum) * 2.0f - 1.0f;
}

float Aim_Keep(float dt) {
    return std::pow(0.9f, 60.0f * dt);
}

void AimDriver::Acquire(goSoldier* creature, uint64_t hash) {
    anmNamedDriverTable* drivers = creature != nullptr ? AimCreature().drivers(creature) : nullptr;
    record = drivers != nullptr ? anmDriverBank_FindDriver(drivers, hash, true) : nullptr;
}

void AimDriver::Release(goSoldier* creature, uint64_t hash) {
    if (record == nullptr) return;
    record = nullptr;
    if (anmNamedDriverTable* drivers = creature != nullptr ? AimCreature().drivers(creature) : nullptr)
        HashTree_StoreShort(drivers, hash, true);
}

void AimDriver::Write(float value) const {
    if (record != nullptr) record->value[0] = value;
}

namespace {

bool Tether(const ms::script::HelperBase* helper) {
    return (ActionScript_Head(helper->Definition()).Flags & kAimFlagTether) != 0;
}

} // namespace

void Aim_Stamp(tAnimAimBlock* aim) {
    aim->aimStamp = static_cast<int32_t>(AimCreature().frameNumber());
}

tAnimAimBlock* SCR_AimBase::AimBlockOf(goSoldier* creature) {
    tAnimAimBlock* aim = creature != nullptr ? AimCreature().aimBlock(creature) : nullptr;
    return aim != nullptr ? aim : &ownAim;
}

float SCR_AimBase::Progress() const {
    return ScriptNode_GetProgress(this) * 2.0f - 1.0f;
}

void SCR_AimBase::UpdateAimValue(goSoldier* creature, float minimumDegrees, float maximumDegrees, uint64_t joint,
                                 bool horizontal, bool secondSlot, const Vec4* explicitTarget) {
    const AimCreatureAccess& access = AimCreature();
    tAnimAimBlock* aim = AimBlockOf(creature);
    Vec4 target = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
    if (explicitTarget != nullptr)
        target = *explicitTarget;
    else if (Vec4 point; access.aimTarget(creature, Tether(this), &point))
        target = Vec4_Set(Vec4_GetX(point), Vec4_GetY(point), Vec4_GetZ(point), 1.0f);
    const float a = AimAngle_Compute(access.aimFrame(creature, joint), target, horizontal,
                                     minimumDegrees * kAimRadiansPerDegree, maximumDegrees * kAimRadiansPerDegree);
    const float m = Aim_Keep(access.timeStep(creature));
    float& v = aim->aimValue[secondSlot ? 2 : 1];
    v = v + (a - v) * (1.0f - m);
    Aim_Stamp(aim);
    aim->aimValue[0] = Progress();
}

// SCR_AimLeftRight and SCR_AimDownUp

void SCR_AimLeftRight::OnFirstStart(goSoldier* creature) {
    a.Acquire(creature, ActionRecord_As<ActionAimLeftRight>(Definition()).DriverName);
}

void SCR_AimLeftRight::OnExecute(goSoldier* creature) {
    const ActionAimLeftRight d = ActionRecord_As<ActionAimLeftRight>(Definition());
    UpdateAimValue(creature, d.MinAngle, d.MaxAngle, d.RefJoint, Horizontal(), false);
    if (const tAnimAimBlock* aim = AimBlockOf(creature)) a.Write(aim->aimValue[1]);
}

void SCR_AimLeftRight::OnDeactivate(goSoldier*) {
    MarkNodeFinished();
}

void SCR_AimLeftRight::OnStop(goSoldier* creature) {
    MarkNodeFinished();
    a.Release(creature, ActionRecord_As<ActionAimLeftRight>(Definition()).DriverName);
}

bool SCR_AimLeftRight::CanReplace(ms::script::HelperBase* other) {
    return other != nullptr && ActionRecord_As<ActionAimLeftRight>(other->Definition()).DriverName ==
                                   ActionRecord_As<ActionAimLeftRight>(Definition()).DriverName;
}

// SCR_Aim8Way

void SCR_Aim8Way::OnFirstStart(goSoldier* creature) {
    const ActionAim8Way d = ActionRecord_As<ActionAim8Way>(Definition());
    a.Acquire(creature, d.DriverNameUpDown);
    b.Acquire(creature, d.DriverNameLeftRight);
}

void SCR_Aim8Way::OnExecute(goSoldier* creature) {
    const ActionAim8Way d = ActionRecord_As<ActionAim8Way>(Definition());
    UpdateAimValue(creature, d.HMinAngle, d.HMaxAngle, d.RefJoint, true, false);
    UpdateAimValue(creature, d.VMinAngle, d.VMaxAngle, d.RefJoint, false, true);
    if (const tAnimAimBlock* aim = AimBlockOf(creature)) {
        a.Write(aim->aimValue[2]);
        b.Write(aim->aimValue[1]);
    }
}

void SCR_Aim8Way::OnDeactivate(goSoldier*) {
    MarkNodeFinished();
}

void SCR_Aim8Way::OnStop(goSoldier* creature) {
    MarkNodeFinished();
    const ActionAim8Way d = ActionRecord_As<ActionAim8Way>(Definition());
    a.Release(creature, d.DriverNameUpDown);
    b.Release(creature, d.DriverNameLeftRight);
}

bool SCR_Aim8Way::CanReplace(ms::script::HelperBase* other) {
    if (other == nullptr) return false;
    const ActionAim8Way mine = ActionRecord_As<ActionAim8Way>(Definition());
    const ActionAim8Way theirs = ActionRecord_As<ActionAim8Way>(other->Definition());
    return mine.DriverNameLeftRight == theirs.DriverNameLeftRight &&
           mine.DriverNameUpDown == theirs.DriverNameUpDown;
}

// SCR_AimWithCamera

void SCR_AimWithCamera::OnFirstStart(goSoldier* creature) {
    const ActionAimWithCamera d = ActionRecord_As<ActionAimWithCamera>(Definition());
    a.Acquire(creature, d.CameraXDriverOut);
    b.Acquire(creature, d.CameraYDriverOut);
}

void SCR_AimWithCamera::OnExecute(goSoldier* creature) {
    const AimCreatureAccess& access = AimCreature();
    Mat44 reference;
    // Only the player has a control system to aim with.
    if (!access.cameraReference(creature, &reference)) return;
    const ActionAimWithCamera d = ActionRecord_As<ActionAimWithCamera>(Definition());
    const Vec4 v = reference.r[2];
    const Vec4 forward = Vec4_Set(-Vec4_GetX(v), -Vec4_GetY(v), -Vec4_GetZ(v), 0.0f);
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, access.worldMatrix(creature));
    const Vec4 dir = Mat44_Transform(forward, inverse);
    UpdateAimValue(creature, d.HMinAngle, d.HMaxAngle, 0, true, false, &dir);
    UpdateAimValue(creature, d.VMinAngle, d.VMaxAngle, 0, false, true, &dir);
    if (const tAnimAimBlock* aim = AimBlockOf(creature)) {
        a.Write(aim->aimValue[1]);
        b.Write(aim->aimValue[2]);
    }
}

void SCR_AimWithCamera::OnDeactivate(goSoldier*) {
    MarkNodeFinished();
}

void SCR_AimWithCamera::OnStop(goSoldier* creature) {
    MarkNodeFinished();
    const ActionAimWithCamera d = ActionRecord_As<ActionAimWithCamera>(Definition());
    a.Release(creature, d.CameraXDriverOut);
    b.Release(creature, d.CameraYDriverOut);
}

bool SCR_AimWithCamera::CanReplace(ms::script::HelperBase* other) {
    if (other == nullptr) return false;
    const ActionAimWithCamera mine = ActionRecord_As<ActionAimWithCamera>(Definition());
    const ActionAimWithCamera theirs = ActionRecord_As<ActionAimWithCamera>(other->Definition());
    return mine.CameraXDriverOut == theirs.CameraXDriverOut && mine.CameraYDriverOut == theirs.CameraYDriverOut;
}

// SCR_AimMelee

void SCR_AimMelee::OnFirstStart(goSoldier* creature) {
    const ActionAimMelee d = ActionRecord_As<ActionAimMelee>(Definition());
    a.Acquire(creature, d.DriverNameUpDown);
    b.Acquire(creature, d.DriverNameLeftRight);
    c.Acquire(creature, d.DriverNameNearFar);
    values[0] = values[1] = values[2] = 0.5f;
    if (tAnimAimBlock* aim = AimBlockOf(creature)) {
        for (float& slot : aim->aimValue) slot = 0.5f;
        Aim_Stamp(aim);
    }
}

namespace {

// The offset on one axis as a value in [0, 1] around 0.5; a zero distance on that side gives
// the centre.
float MeleeTarget(float offset, float negativeSide, float positiveSide) {
    const float extent = offset < 0.0f ? negativeSide : positiveSide;
    if (!(extent != 0.0f)) return 0.5f;
    const float n = std::clamp(offset / extent, -1.0f, 1.0f);
    return n == n ? (n + 1.0f) * 0.5f : 0.5f;
}

} // namespace

void SCR_AimMelee::OnExecute(goSoldier* creature) {
    const AimCreatureAccess& access = AimCreature();
    const ActionAimMelee d = ActionRecord_As<ActionAimMelee>(Definition());
    if (d.FreezeBlend == 0) {
        const Vec4 origin = access.aimFrame(creature, d.RefJoint).r[3];
        Vec4 target = origin;
        if (Vec4 point; access.aimTarget(creature, Tether(this), &point)) target = point;
        Mat44 inverse;
        Mat44_InverseAffine(&inverse, access.worldMatrix(creature));
        const Vec4 o = Mat44_Transform(Vec4_Set(Vec4_GetX(origin), Vec4_GetY(origin), Vec4_GetZ(origin), 1.0f), inverse);
        const Vec4 t = Mat44_Transform(Vec4_Set(Vec4_GetX(target), Vec4_GetY(target), Vec4_GetZ(target), 1.0f), inverse);
        const float s = 1.0f - Aim_Keep(access.timeStep(creature));
        const float wanted[3] = {
            MeleeTarget(Vec4_GetX(t) - Vec4_GetX(o), d.LeftDistance, d.RightDistance),
            MeleeTarget(Vec4_GetY(t) - Vec4_GetY(o), d.DownDistance, d.UpDistance),
            MeleeTarget(-(Vec4_GetZ(t) - Vec4_GetZ(o)), d.NearDistance, d.FarDistance)};
        for (int i = 0; i < 3; ++i) values[i] += (wanted[i] - values[i]) * s;
    }
    b.Write(values[0]);
    a.Write(values[1]);
    c.Write(values[2]);
    if (tAnimAimBlock* aim = AimBlockOf(creature)) {
        for (int i = 0; i < 3; ++i) aim->aimValue[i] = values[i];
        Aim_Stamp(aim);
    }
}

void SCR_AimMelee::OnStop(goSoldier* creature) {
    const ActionAimMelee d = ActionRecord_As<ActionAimMelee>(Definition());
    a.Release(creature, d.DriverNameUpDown);
    b.Release(creature, d.DriverNameLeftRight);
    c.Release(creature, d.DriverNameNearFar);
}

bool SCR_AimMelee::CanReplace(ms::script::HelperBase* other) {
    if (other == nullptr) return false;
    const ActionAimMelee mine = ActionRecord_As<ActionAimMelee>(Definition());
    const ActionAimMelee theirs = ActionRecord_As<ActionAimMelee>(other->Definition());
    return mine.DriverNameLeftRight == theirs.DriverNameLeftRight && mine.DriverNameUpDown == theirs.DriverNameUpDown &&
           mine.DriverNameNearFar == theirs.DriverNameNearFar;
}
