/*
 * Pulls a joint of one skeleton to a point held in the frame of another joint, and lays a string
 * of joints so that it bends through that point. Resolve turns names into object ids and joint
 * indices; Apply reuses them on each call, looking the objects up again by id so that one that has
 * gone just stops the effect. Resolve must succeed before Apply does anything, but the string is
 * optional and the pin works without it. SnapJointFeature retries Resolve until it succeeds, then
 * calls Apply on the updates that follow.
 */
#include "gameplay/pickups/features/snap_joint.h"

#include "core/math/point_curve.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "gameplay/pickups/pickups_host.h"

#include <algorithm>
#include <cmath>

namespace pickup {

namespace {

// Three components normalised; a (near) zero vector is kept as it is.
Vec4 Direction(Vec4 v) {
    v = Vec4_SetW(v, Vec4_Zero());
    const float squared = Vec4_GetX(Vec4_Dot3(v, v));
    return squared <= 1e-30f ? v : Vec4_Scale(v, 1.0f / std::sqrt(squared));
}

float Distance(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Length3(Vec4_Sub(a, b)));
}

Mat44 World(anmSkeleton* skeleton, int32_t joint) {
    Mat44 m;
    anmSkeleton_GetJointWorldMatrix(skeleton, joint, &m);
    return m;
}

Mat44 Frame(Vec4 x, Vec4 y, Vec4 z, Vec4 p) {
    Mat44 m;
    m.r[0] = Vec4_SetW(x, Vec4_Zero());
    m.r[1] = Vec4_SetW(y, Vec4_Zero());
    m.r[2] = Vec4_SetW(z, Vec4_Zero());
    m.r[3] = Vec4_SetW(p, Vec4_Splat(1.0f));
    return m;
}

anmSkeleton* SkeletonOf(uint64_t id) {
    goGameObject* object = id != 0 ? GameObjectId_Resolve(id) : nullptr;
    return object != nullptr ? object->skeleton : nullptr;
}

// Gives 0 without an instance record; FindSnapJoint compares only against a nonzero name, so such
// an object cannot match.
uint64_t NameHashOf(const goGameObject* object) {
    const goInstanceRecord* record = object != nullptr ? goRecord_AsInstance(object->parameters) : nullptr;
    return record != nullptr ? record->nameHash : 0;
}

// Shared by all controllers, so the message appears once however many long strings there are.
bool g_loggedLongString = false;

} // namespace

bool SnapJointController::FindSnapJoint(goSoldier* soldier, const dc::tSnapJoint& spec,
                                        SnapJointTarget* out) {
    goSoldier* base = soldier;
    if (base != nullptr && spec.UseTarget != 0)
        base = PickupsHost_Get().moveTarget != nullptr ? PickupsHost_Get().moveTarget(base) : nullptr;
    if (base == nullptr) return false;
    goGameObject* object = base->gameObject;
    if (spec.SubObjectName != 0) {
        // Cleared first, so a name that no attachment carries fails instead of falling back to the
        // creature's own object. The first match wins.
        object = nullptr;
        const attachment::AttachmentSystem* system = attachment::AttachmentSystem_Of(base);
        if (system == nullptr) return false;
        for (auto it = attachment::AttachmentIter_Begin(system, 0); !it.AtEnd(); it.Next()) {
            goGameObject* attached = it.Current()->object;
            if (attached != nullptr && NameHashOf(attached) == spec.SubObjectName) {
                object = attached;
                break;
            }
        }
    }
    if (object == nullptr || object->skeleton == nullptr) return false;
    const int32_t joint = anmSkeleton_FindJointByHash(object->skeleton, spec.JointName);
    const uint64_t id = GameObjectId_Of(object);
    // The index is stored in 16 bits and id 0 means no object, so both are refused here, before
    // out is touched.
    if (joint < 0 || joint > INT16_MAX || id == 0) return false;
    *out = SnapJointTarget{id, int16_t(joint)};
    return true;
}

bool SnapJointController::Resolve(goSoldier* soldier) {
    if (control == nullptr) return false;
    if (!FindSnapJoint(soldier, control->ParentJoint, &parent)) return false;
    if (!FindSnapJoint(soldier, control->ChildJoint, &child)) return false;
    // This has no say in resolved: an unusable string just leaves a plain pin.
    ResolveBowString();
    resolved = true;
    return true;
}

void SnapJointController::ResolveBowString() {
    ResolveBowStringIn(SkeletonOf(child.object));
}

void SnapJointController::ResolveBowStringIn(anmSkeleton* skeleton) {
    // The count stays 0 until every check has passed, so an early return below means no string,
    // whatever stringJoints already holds.
    stringJointCount = 0;
    anchorA = anchorC = -1;
    const dc::tBowString* string =
        control != nullptr ? Pickups_ViewOf(control).Record<dc::tBowString>(control->BowString) : nullptr;
    if (string == nullptr || skeleton == nullptr) return;
    uint32_t count = 0;
    const uint64_t* names = Pickups_ViewOf(string).Elements(string->JointNames, &count);
    if (names == nullptr) return;
    if (count > uint32_t(kSnapStringCapacity)) {
        if (!g_loggedLongString)
            tb::DebugPrintf(
                "Pickups: a bow string of %u joints is longer than the %d followed; left as animated\n",
                count, kSnapStringCapacity);
        g_loggedLongString = true;
        return;
    }
    const int32_t n = int32_t(count);
    for (int32_t k = 0; k < n; ++k) {
        const int32_t joint = anmSkeleton_FindJointByHash(skeleton, names[k]);
        if (joint < 0 || joint > INT16_MAX) return;
        stringJoints[k] = int16_t(joint);
    }
    // The joints either side of the middle must exist to hang the string from their parents.
    if (n / 2 - 1 < 0 || n / 2 + 1 >= n) return;
    // Three joints are the fewest that get here. With 9 the middle is index 4, and the anchors are
    // the parents of the joints at 3 and 5.
    const int32_t a = anmSkeleton_GetJointLinks(skeleton, stringJoints[n / 2 - 1]).parent;
    const int32_t c = anmSkeleton_GetJointLinks(skeleton, stringJoints[n / 2 + 1]).parent;
    if (a < 0 || c < 0) return;
    anchorA = int16_t(a);
    anchorC = int16_t(c);
    targeting = string->IsTargeting != 0;
    stringJointCount = n;
}

void SnapJointController::Apply() {
    if (!resolved || control == nullptr) return;
    anmSkeleton* parentSkeleton = SkeletonOf(parent.object);
    anmSkeleton* childSkeleton = SkeletonOf(child.object);
    if (parentSkeleton == nullptr || childSkeleton == nullptr) return;
    // The joint matrices read below must match the current pose; a skeleton shared by both ends
    // needs only one update.
    anmSkeleton_UpdateWorldMatrices(parentSkeleton, 0, 0);
    if (childSkeleton != parentSkeleton) anmSkeleton_UpdateWorldMatrices(childSkeleton, 0, 0);
    const Mat44 p = World(parentSkeleton, parent.joint);
    const dc::tVector3& offset = control->JointOffset;
    Vec4 s = Vec4_Add(Vec4_Scale(p.r[0], offset.X.Get()), Vec4_Scale(p.r[1], offset.Y.Get()));
    s = Vec4_SetW(Vec4_Add(Vec4_Add(s, Vec4_Scale(p.r[2], offset.Z.Get())), p.r[3]), Vec4_Splat(1.0f));
    // Clamped; a NaN from a tween pulls nothing.
    const float w = weight >= 0.0f ? std::min(weight, 1.0f) : 0.0f;
    Mat44 pinned = World(childSkeleton, child.joint);
    // Only the position row changes, which keeps the child's rotation. At weight 0.25, with the
    // snap point at 4 and the joint at 0 on some axis, the joint lands at 1.
    pinned.r[3] = Vec4_SetW(Vec4_Add(Vec4_Scale(s, w), Vec4_Scale(pinned.r[3], 1.0f - w)), Vec4_Splat(1.0f));
    anmSkeleton_SetJointWorldMatrix(childSkeleton, child.joint, pinned);
    // The string gets s itself, not the weighted position, so it bends to the full snap point at
    // any weight.
    if (stringJointCount > 0) LayBowString(childSkeleton, s);
    anmSkeleton_MarkWorldDirty(childSkeleton);
}

void SnapJointController::LayBowString(anmSkeleton* skeleton, Vec4 s) {
    const int32_t n = stringJointCount;
    if (n <= 0 || anchorA < 0 || anchorC < 0) return;
    const Mat44 anchor = World(skeleton, anchorA);
    const Vec4 a = anchor.r[3];
    const Vec4 c = World(skeleton, anchorC).r[3];
    const Vec4 ref = anchor.r[0];
    const Vec4 u = Direction(Vec4_Sub(s, a));
    if (!targeting) {
        const Vec4 points[7] = {
            a,
            Vec4_Add(a, Vec4_Scale(u, 0.1f)),
            Vec4_Sub(s, Vec4_Scale(u, 0.07f)),
            s,
            Vec4_Add(s, Vec4_Scale(Direction(Vec4_Add(u, Direction(Vec4_Sub(c, a)))), 0.2f)),
            Vec4_Add(c, Vec4_Scale(Direction(Vec4_Sub(s, c)), 0.1f)),
            c,
        };
        const float length = PointCurve_Measure(points, 7);
        const float step = length / float(n);
        for (int32_t k = 0; k < n; ++k) {
            // The middle joint sits at exactly half the curve. With 5 joints on a length of 2 the
            // step is 0.4, so joint 2 goes to 1.0 instead of 0.8; for an even count both ways
            // agree.
            const float along = k == n / 2 ? 0.5f * length : std::min(float(k) * step, length);
            const Vec4 at = PointCurve_Evaluate(points, 7, along);
            const int32_t up = anmSkeleton_GetJointLinks(skeleton, stringJoints[k]).parent;
            // The parent's matrix is read inside the loop, so a parent laid in an earlier pass
            // counts at its new place, while one listed later would still count at its old place.
            const Vec4 y = Direction(Vec4_Sub(up >= 0 ? World(skeleton, up).r[3] : at, at));
            const Vec4 z = Direction(Vec4_Cross3(y, ref));
            anmSkeleton_SetJointWorldMatrix(skeleton, stringJoints[k], Frame(Vec4_Cross3(z, y), y, z, at));
        }
        return;
    }
    // Strings of up to 8 joints have no room between the middle and the ends: left as animated.
    const int32_t divisor = (n - 5) / 2 - 1;
    // Integer division: 9 and 10 joints give 1, 11 and 12 give 2. Without this return, 8 or fewer
    // would divide by zero or make the steps negative.
    if (divisor <= 0) return;
    const float g = 1.0f / float(divisor);
    const float step1 = Distance(s, a) * g;
    const float step2 = Distance(s, c) * g;
    const Vec4 v = Direction(Vec4_Sub(s, c));
    const auto place = [&](int32_t k, Vec4 at, Vec4 y) {
        // The x axis comes out as ref with its part along y removed, so the joints follow the
        // anchor's roll about the string.
        const Vec4 z = Direction(Vec4_Cross3(ref, y));
        anmSkeleton_SetJointWorldMatrix(skeleton, stringJoints[k], Frame(Vec4_Cross3(y, z), y, z, at));
    };
    place(n / 2, s, u);
    for (int32_t i = n / 2 - 1; i >= 0; --i) place(i, Vec4_Add(a, Vec4_Scale(u, float(i - 1) * step1)), u);
    for (int32_t i = n / 2 + 2; i < n; ++i) place(i, Vec4_Add(c, Vec4_Scale(v, float(n - i - 2) * step2)), v);
}

SnapJointFeature::SnapJointFeature(uint64_t creature_, const dc::tSnapJointFeature* definition_)
    : creature(creature_), definition(definition_) {}

bool SnapJointFeature::Activate() {
    snap.owner = creature;
    snap.control = Pickups_ViewOf(definition).Record<dc::tSnapJointControl>(definition->SnapData);
    // The controller outlives an activation, so what the last one resolved is dropped here; weight
    // is left as it was.
    snap.resolved = false;
    snap.anchorA = snap.anchorC = -1;
    snap.stringJointCount = 0;
    (void)snap.Resolve(goSoldier_OfObject(creature != 0 ? GameObjectId_Resolve(creature) : nullptr));
    return true;
}

int32_t SnapJointFeature::Update(int32_t state) {
    (void)state;
    // An update that has to resolve does not apply as well; the pin then starts on the next one.
    if (snap.resolved)
        snap.Apply();
    else
        (void)snap.Resolve(goSoldier_OfObject(creature != 0 ? GameObjectId_Resolve(creature) : nullptr));
    return 1;
}

} // namespace pickup
