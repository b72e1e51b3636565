/*
 * Turns a creature's aim target into smoothed values and writes them to named animation drivers. A
 * node acquires its drivers on first start, recomputes on each execute and releases them on stop,
 * using the hashes in its action record. The angle nodes go through UpdateAimValues, which brings
 * the target into the aiming frame, maps each axis to -1..1 and eases the creature's aim block
 * towards it. The melee node maps distances to 0..1 and eases its own values before copying them
 * to the block. Static caches hold recent inverses, angles and the decay factor without locking,
 * so all of this must run on one thread.
 */
#include "script/aim_nodes/aim_nodes.h"

#include "anim/anm_named_driver.h"
#include "script/aim_nodes/aim_creature.h"
#include "script/script_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace {

// A point (w != 0) in the frame's space; a direction is already local.
Vec4 Aim_ToLocal(const Mat44& frame, Vec4 target) {
    if (Vec4_GetW(target) == 0.0f) return target;
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, frame);
    return Mat44_Transform(target, inverse);
}

// The nodes of one creature ask one after another with the same frame: its inverse is kept,
// keyed by the frame's bits (a NaN frame still matches itself, and gives the same inverse).
const Mat44& Aim_SharedInverse(const Mat44& frame) {
    // Zero-filled, not made at first use: no guard to test on each call.
    static Mat44 lastFrame{}, lastInverse{};
    // lastFrame starts as zeros, so without this flag an all-zero first frame would match and get
    // an inverse that was never computed.
    static bool valid = false;
    // Ands the comparison of all four rows; the byte mask is 0xffff only when every bit matched. A
    // zero that differs only in sign counts as different, which costs just one recomputation.
    __m128i same = _mm_set1_epi32(-1);
    for (int i = 0; i < 4; ++i)
        same = _mm_and_si128(
            same, _mm_cmpeq_epi32(_mm_castps_si128(frame.r[i].m), _mm_castps_si128(lastFrame.r[i].m)));
    if (!valid || _mm_movemask_epi8(same) != 0xffff) {
        lastFrame = frame;
        Mat44_InverseAffine(&lastInverse, frame);
        valid = true;
    }
    // The reference is to the static, and a later call with another frame overwrites it. Use it at
    // once or copy it.
    return lastInverse;
}

// atan2 of one axis, kept by the bits of its arguments: a creature's nodes that aim on the
// same frame and target ask the same angles one after another (an 8-way node beside a
// left-right one). The bits decide, so a hit returns exactly what the call would.
float Aim_Atan2(float side, float ahead, bool horizontal) {
    struct Entry {
        uint64_t key;
        float angle;
        bool valid;
    };
    static Entry last[2] = {};
    uint32_t a, b;
    std::memcpy(&a, &side, sizeof a);
    std::memcpy(&b, &ahead, sizeof b);
    const uint64_t key = uint64_t(a) << 32 | b;
    // One entry per axis, so a node that asks for horizontal and vertical in turn does not evict
    // its own results.
    Entry& e = last[horizontal ? 0 : 1];
    if (!e.valid || e.key != key) {
        e.angle = std::atan2(side, ahead);
        e.key = key;
        e.valid = true;
    }
    return e.angle;
}

// The mapped angle of a target already in the frame's space.
float Aim_LocalAngle(Vec4 local, bool horizontal, float minimum, float maximum) {
    // Equal limits leave no range to map into: the centre.
    if (!(maximum != minimum)) return 0.0f;
    const float side = horizontal ? Vec4_GetX(local) : Vec4_GetY(local);
    // Ahead is -Z, hence the negation: a local (0, 0, -1) gives angle 0 and (1, 0, -1) gives 45
    // degrees to the +X side.
    float angle = Aim_Atan2(side, -Vec4_GetZ(local), horizontal);
    // Only a NaN differs from itself. It must be dropped here, because one NaN eased into a stored
    // aim value would stay there for good.
    if (angle != angle) angle = 0.0f;
    // Limits may come in reversed order. The clamp needs them sorted, but the mapping keeps the
    // given order, so reversing them flips the sign: 45 degrees in -90..90 gives 0.5, and in
    // 90..-90 it gives -0.5.
    const float low = std::min(minimum, maximum), high = std::max(minimum, maximum);
    angle = std::clamp(angle, low, high);
    return (angle - minimum) / (maximum - minimum) * 2.0f - 1.0f;
}

} // namespace

float AimAngle_Compute(const Mat44& frame, Vec4 target, bool horizontal, float minimum, float maximum) {
    // Aim_LocalAngle makes the same test; making it here first saves inverting the frame.
    if (!(maximum != minimum)) return 0.0f;
    return Aim_LocalAngle(Aim_ToLocal(frame, target), horizontal, minimum, maximum);
}

// Gives the share of the old value that survives a step of dt seconds: 0.9 for each 1/60 s. A step
// of 1/30 s gives 0.81, the same as two steps of 1/60 s, so easing does not depend on the frame
// rate. A step of 0 gives 1 and nothing moves.
float Aim_Keep(float dt) {
    // Every node of every creature asks with the same fixed step: the last answer is kept (by
    // the step's bits, so a NaN is never a hit and results stay those of the power).
    static uint32_t lastBits = 0xffffffffu;
    // This placeholder is not returned: lastBits starts as a NaN pattern, so no ordinary step
    // matches it, and a NaN step is recomputed regardless.
    static float lastKeep = 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &dt, sizeof bits);
    if (bits != lastBits || dt != dt) {
        lastKeep = std::pow(0.9f, 60.0f * dt);
        lastBits = bits;
    }
    return lastKeep;
}

// Looks the driver up once and keeps the record for later writes. Without a creature or a driver
// table the record is null, and Write and Release then do nothing.
void AimDriver::Acquire(goSoldier* creature, uint64_t hash) {
    anmNamedDriverTable* drivers = creature != nullptr ? AimCreature().drivers(creature) : nullptr;
    record = drivers != nullptr ? anmDriverBank_FindDriver(drivers, hash, true) : nullptr;
}

// Pass the hash given to Acquire. The record is cleared before the table is looked up, so later
// writes stop even if the table is gone, and a second call returns at once.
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

// The record's first bytes are its head.
bool Tether(const uint8_t (&header)[24]) {
    // The head is copied out rather than cast in place, which avoids alignment and aliasing
    // trouble; the assertion keeps the two sizes in step.
    ActionScript head;
    static_assert(sizeof head == sizeof header);
    std::memcpy(&head, header, sizeof head);
    return (head.Flags & kAimFlagTether) != 0;
}

} // namespace

void Aim_Stamp(tAnimAimBlock* aim) {
    aim->aimStamp = static_cast<int32_t>(AimCreature().frameNumber());
}

// Falls back to the node's own block when the creature has none, so the result is not null and a
// node still eases and drives its values.
tAnimAimBlock* SCR_AimBase::AimBlockOf(goSoldier* creature) {
    tAnimAimBlock* aim = creature != nullptr ? AimCreature().aimBlock(creature) : nullptr;
    return aim != nullptr ? aim : &ownAim;
}

// Maps progress 0..1 to -1..1; for example 0.25 becomes -0.5.
float SCR_AimBase::Progress() const {
    return ScriptNode_GetProgress(this) * 2.0f - 1.0f;
}

// An explicit target wins, then the creature's move target or tether, then straight ahead. Only
// the slots named by the axes are eased, and the other axis slot keeps its value.
tAnimAimBlock* SCR_AimBase::UpdateAimValues(goSoldier* creature, const AimAxis* axes, int32_t count,
                                            uint64_t joint, bool tether, const Vec4* explicitTarget) {
    const AimCreatureAccess& access = AimCreature();
    tAnimAimBlock* aim = AimBlockOf(creature);
    // With no target the angle is 0, which is the centre only for symmetric limits: -90..90 gives
    // 0, but -30..90 gives 30 / 120 * 2 - 1 = -0.5.
    Vec4 target = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
    if (explicitTarget != nullptr)
        target = *explicitTarget;
    else if (Vec4 point; access.aimTarget(creature, tether, &point))
        target = Vec4_Set(Vec4_GetX(point), Vec4_GetY(point), Vec4_GetZ(point), 1.0f);
    // One frame, inverse and step for every axis; a direction needs no frame at all.
    const Vec4 local = Vec4_GetW(target) != 0.0f
                           ? Mat44_Transform(target, Aim_SharedInverse(access.aimFrame(creature, joint)))
                           : target;
    // The share of the remaining gap closed in this step. At 1/60 s it is 0.1, so a value going
    // from 0 to 1 reads 0.1, then 0.19.
    const float s = 1.0f - Aim_Keep(access.timeStep(creature));
    for (int32_t i = 0; i < count; ++i) {
        const AimAxis& x = axes[i];
        const float a = Aim_LocalAngle(local, x.horizontal, x.minimumDegrees * kAimRadiansPerDegree,
                                       x.maximumDegrees * kAimRadiansPerDegree);
        float& v = aim->aimValue[x.secondSlot ? 2 : 1];
        v = v + (a - v) * s;
    }
    Aim_Stamp(aim);
    // Slot 0 is not an axis slot; it carries the node's progress and is set without easing.
    aim->aimValue[0] = Progress();
    return aim;
}

// SCR_AimLeftRight and SCR_AimDownUp

void SCR_AimLeftRight::OnFirstStart(goSoldier* creature) {
    a.Acquire(creature, ActionRecord_As<ActionAimLeftRight>(Definition()).DriverName);
}

void SCR_AimLeftRight::OnExecute(goSoldier* creature) {
    const ActionAimLeftRight d = ActionRecord_As<ActionAimLeftRight>(Definition());
    // A single-axis node uses slot 1 for either direction; the node's horizontal flag only chooses
    // which angle is measured.
    const AimAxis axis{d.MinAngle, d.MaxAngle, horizontal, false};
    a.Write(UpdateAimValues(creature, &axis, 1, d.RefJoint, Tether(d.header))->aimValue[1]);
}

// The driver stays held after this; OnStop gives it back.
void SCR_AimLeftRight::OnDeactivate(goSoldier*) {
    MarkNodeFinished();
}

void SCR_AimLeftRight::OnStop(goSoldier* creature) {
    MarkNodeFinished();
    a.Release(creature, ActionRecord_As<ActionAimLeftRight>(Definition()).DriverName);
}

// Replacement is allowed only for the same driver. The other node's definition is read with this
// record layout, so it must be a node of this kind.
bool SCR_AimLeftRight::CanReplace(ms::script::HelperBase* other) {
    return other != nullptr && ActionRecord_As<ActionAimLeftRight>(other->Definition()).DriverName ==
                                   ActionRecord_As<ActionAimLeftRight>(Definition()).DriverName;
}

// SCR_Aim8Way

void SCR_Aim8Way::OnFirstStart(goSoldier* creature) {
    const ActionAim8Way d = ActionRecord_As<ActionAim8Way>(Definition());
    // Here a is up-down and b is left-right. OnExecute and OnStop depend on the same pairing.
    a.Acquire(creature, d.DriverNameUpDown);
    b.Acquire(creature, d.DriverNameLeftRight);
}

void SCR_Aim8Way::OnExecute(goSoldier* creature) {
    const ActionAim8Way d = ActionRecord_As<ActionAim8Way>(Definition());
    // Horizontal goes to slot 1 and vertical to slot 2. Passing both in one call gives them the
    // same local target and time step.
    const AimAxis axes[2] = {{d.HMinAngle, d.HMaxAngle, true, false},
                             {d.VMinAngle, d.VMaxAngle, false, true}};
    const tAnimAimBlock* aim = UpdateAimValues(creature, axes, 2, d.RefJoint, Tether(d.header));
    a.Write(aim->aimValue[2]);
    b.Write(aim->aimValue[1]);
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
    // The pairing is the reverse of SCR_Aim8Way: a takes the horizontal value from slot 1 and b
    // the vertical one from slot 2.
    a.Acquire(creature, d.CameraXDriverOut);
    b.Acquire(creature, d.CameraYDriverOut);
}

// Without a camera reference the node returns before touching anything, so the drivers and the aim
// block keep their last values and the stamp is not renewed.
void SCR_AimWithCamera::OnExecute(goSoldier* creature) {
    const AimCreatureAccess& access = AimCreature();
    Mat44 reference;
    // Only the player has a control system to aim with.
    if (!access.cameraReference(creature, &reference)) return;
    const ActionAimWithCamera d = ActionRecord_As<ActionAimWithCamera>(Definition());
    // Forward is the negated third row. With w = 0 the camera's position plays no part, only its
    // direction.
    const Vec4 v = reference.r[2];
    const Vec4 forward = Vec4_Set(-Vec4_GetX(v), -Vec4_GetY(v), -Vec4_GetZ(v), 0.0f);
    // Brings the direction into the creature's own space. Its w stays 0, so UpdateAimValues takes
    // it as already local and asks for no aim frame; the joint and tether arguments passed below
    // have no effect.
    const Vec4 dir = Mat44_Transform(forward, Aim_SharedInverse(access.worldMatrix(creature)));
    const AimAxis axes[2] = {{d.HMinAngle, d.HMaxAngle, true, false},
                             {d.VMinAngle, d.VMaxAngle, false, true}};
    const tAnimAimBlock* aim = UpdateAimValues(creature, axes, 2, 0, false, &dir);
    a.Write(aim->aimValue[1]);
    b.Write(aim->aimValue[2]);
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
    return mine.CameraXDriverOut == theirs.CameraXDriverOut &&
           mine.CameraYDriverOut == theirs.CameraYDriverOut;
}

// SCR_AimMelee

void SCR_AimMelee::OnFirstStart(goSoldier* creature) {
    const ActionAimMelee d = ActionRecord_As<ActionAimMelee>(Definition());
    a.Acquire(creature, d.DriverNameUpDown);
    b.Acquire(creature, d.DriverNameLeftRight);
    c.Acquire(creature, d.DriverNameNearFar);
    // 0.5 is the centre of the melee range, so the first blend starts from neutral. The block's
    // slots are overwritten too, which drops what earlier nodes left there.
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
    // Both distances are positive lengths, one for each side. An offset of -1 with a negative side
    // of 2 gives -0.5 and so 0.25; an offset of 3 with a positive side of 2 is clamped to 1 and
    // gives 1.
    const float extent = offset < 0.0f ? negativeSide : positiveSide;
    if (!(extent != 0.0f)) return 0.5f;
    const float n = std::clamp(offset / extent, -1.0f, 1.0f);
    // The clamp lets a NaN through, so it is caught here and becomes the centre.
    return n == n ? (n + 1.0f) * 0.5f : 0.5f;
}

} // namespace

void SCR_AimMelee::OnExecute(goSoldier* creature) {
    const AimCreatureAccess& access = AimCreature();
    const ActionAimMelee d = ActionRecord_As<ActionAimMelee>(Definition());
    // A non-zero FreezeBlend stops only the target lookup and the easing; the held values are
    // still written to the drivers and the block below.
    if (d.FreezeBlend == 0) {
        const Vec4 origin = access.aimFrame(creature, d.RefJoint).r[3];
        // Without a target the offsets are zero, so all three values ease back to 0.5.
        Vec4 target = origin;
        if (Vec4 point; access.aimTarget(creature, Tether(d.header), &point)) target = point;
        Mat44 inverse;
        Mat44_InverseAffine(&inverse, access.worldMatrix(creature));
        const Vec4 o =
            Mat44_Transform(Vec4_Set(Vec4_GetX(origin), Vec4_GetY(origin), Vec4_GetZ(origin), 1.0f), inverse);
        const Vec4 t =
            Mat44_Transform(Vec4_Set(Vec4_GetX(target), Vec4_GetY(target), Vec4_GetZ(target), 1.0f), inverse);
        const float s = 1.0f - Aim_Keep(access.timeStep(creature));
        // Offsets are measured in the creature's space, so left and right follow its facing. Z is
        // negated because forward is -Z: a target further ahead gives more than 0.5 on the
        // near-far axis.
        const float wanted[3] = {MeleeTarget(Vec4_GetX(t) - Vec4_GetX(o), d.LeftDistance, d.RightDistance),
                                 MeleeTarget(Vec4_GetY(t) - Vec4_GetY(o), d.DownDistance, d.UpDistance),
                                 MeleeTarget(-(Vec4_GetZ(t) - Vec4_GetZ(o)), d.NearDistance, d.FarDistance)};
        for (int i = 0; i < 3; ++i) values[i] += (wanted[i] - values[i]) * s;
    }
    // The values are ordered left-right, up-down, near-far, while a holds the up-down driver and b
    // the left-right one, so the first two writes cross over.
    b.Write(values[0]);
    a.Write(values[1]);
    c.Write(values[2]);
    // Slot 0 holds left-right here, not progress as after UpdateAimValues, and the range is 0..1,
    // so a reader of the block must know which kind of node wrote it.
    if (tAnimAimBlock* aim = AimBlockOf(creature)) {
        for (int i = 0; i < 3; ++i) aim->aimValue[i] = values[i];
        Aim_Stamp(aim);
    }
}

void SCR_AimMelee::OnStop(goSoldier* creature) {
    const ActionAimMelee d = ActionRecord_As<ActionAimMelee>(Definition());
    // Each handle is released with the hash it was acquired with in OnFirstStart; change the two
    // lists together.
    a.Release(creature, d.DriverNameUpDown);
    b.Release(creature, d.DriverNameLeftRight);
    c.Release(creature, d.DriverNameNearFar);
}

// All three drivers must match; a node that shares only one or two of them is refused.
bool SCR_AimMelee::CanReplace(ms::script::HelperBase* other) {
    if (other == nullptr) return false;
    const ActionAimMelee mine = ActionRecord_As<ActionAimMelee>(Definition());
    const ActionAimMelee theirs = ActionRecord_As<ActionAimMelee>(other->Definition());
    return mine.DriverNameLeftRight == theirs.DriverNameLeftRight &&
           mine.DriverNameUpDown == theirs.DriverNameUpDown &&
           mine.DriverNameNearFar == theirs.DriverNameNearFar;
}
