/*
 * Turns the frame's pending reticle settings and the cast's hit facts into the current result, the
 * UI kind and texts, and a ballistic arc. Setters write pending_; LatchSettings copies it to
 * current_, which Evaluate and UpdateUiState read, so latching comes first, then evaluation, then
 * the UI step. UpdateUiState also consumes the registered mechanics and target groups, so they
 * must be registered before it in every frame. Game access goes through the installed host's
 * callbacks, each tested for null here with a fallback.
 */
#include "gameplay/pickups/reticle.h"

#include "core/math/vec4_ops.h"
#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"

#include <cmath>
#include <cstring>

namespace reticle_detail {

// Zero-initialised, so before an install each callback is null and the fallbacks apply.
ReticleHost g_reticleHost{};
// Compared with a hit's mechanic key: a creature surface carrying this key is not counted as a
// hostile target.
constexpr uint64_t kIgnoreLockOn = StringHash64NoCase("TRS_IGNORE_CREATURE_LOCKON");

// The w is forced to 1 so the result is a position whatever w the inputs had; a negative x steps
// backwards.
Vec4 ReticleAlong(const Vec4& origin, const Vec4& direction, float x) {
    return Vec4_Set(Vec4_GetX(origin) + Vec4_GetX(direction) * x,
                    Vec4_GetY(origin) + Vec4_GetY(direction) * x,
                    Vec4_GetZ(origin) + Vec4_GetZ(direction) * x, 1.0f);
}

// At most 127 characters are copied into the zeroed buffer, so the last byte stays a terminator
// and longer text is cut. Null gives an empty string, not "None".
void ReticleCopyText(char (&out)[128], const char* text) {
    std::memset(out, 0, sizeof out);
    if (text != nullptr) std::strncpy(out, text, sizeof out - 1);
}

// Decides whether an event is posted. A field added to ReticleUiState must be compared here too,
// or a change in it alone goes unnoticed.
bool ReticleSameUi(const ReticleUiState& a, const ReticleUiState& b) {
    return a.kind == b.kind && a.isInRange == b.isInRange && a.isAiming == b.isAiming &&
           a.invalidTarget == b.invalidTarget && a.isMechanicInRange == b.isMechanicInRange &&
           a.isMechanicAvailable == b.isMechanicAvailable && std::strcmp(a.hitType, b.hitType) == 0 &&
           std::strcmp(a.mechanic, b.mechanic) == 0;
}

bool ReticleHasPlayer() {
    return g_reticleHost.player != nullptr && g_reticleHost.player();
}

// A null return and a count of 0 go together, so callers can loop on the count without testing the
// pointer. Key 0, a null list and a negative count all end that way.
const ReticleMechanic* ReticleMechanicsOf(uint64_t key, int32_t* count) {
    *count = 0;
    if (key == 0 || g_reticleHost.mechanics == nullptr) return nullptr;
    const ReticleMechanic* list = g_reticleHost.mechanics(key, count);
    if (list == nullptr || *count < 0) *count = 0;
    return *count > 0 ? list : nullptr;
}

} // namespace reticle_detail
using namespace reticle_detail;

// Replaces the whole table by copy: a callback left null in the new host falls back even if the
// previous host had it.
void ReticleHost_Install(const ReticleHost& host) {
    g_reticleHost = host;
}

const ReticleHost& ReticleHost_Get() {
    return g_reticleHost;
}

Reticle& Reticle_Get() {
    static Reticle reticle;
    return reticle;
}

// Flags and modes are different numbers: flag 4 gives mode 2, while flag 8 gives mode 8. The flag
// is matched as a whole value, so 2 and 4 combined (6) gives off.
int32_t Reticle_ModeFromFlag(uint32_t flag) {
    switch (flag) {
    case 2:
        return kReticleModeOn;
    case 4:
        return kReticleModeAim;
    case 8:
        return kReticleModeLobArc;
    default:
        return kReticleModeOff;
    }
}

ReticleCastFrame Reticle_MakeCastFrame(const Vec4& player, const Vec4& forward, uint16_t layer,
                                       bool inCombat) {
    ReticleCastFrame f{};
    f.playerLayer = layer;
    f.planePoint = ReticleAlong(player, forward, -0.1f);
    // Leaving the normal unnormalised is harmless because the filter uses only the sign of the dot
    // product. Looking straight up or down makes it zero, and then the plane rejects nothing.
    f.planeNormal = Vec4_Set(Vec4_GetX(forward), 0.0f, Vec4_GetZ(forward), 0.0f);
    f.inCombat = inCombat;
    return f;
}

bool Reticle_FilterSkips(const ReticleCandidate& c, const ReticleCastFrame& f) {
    if (!c.objectActive || c.isIgnoreObject) return true;
    if (c.creatureDeadOrDying) return true;
    if (c.isCompanion && f.inCombat) return true;
    // 0xFFFF means no layer, so two objects without one must not count as sharing it.
    if (c.surfaceLayer == f.playerLayer && c.surfaceLayer != 0xFFFF) return true;
    const float dx = Vec4_GetX(c.position) - Vec4_GetX(f.planePoint);
    const float dz = Vec4_GetZ(c.position) - Vec4_GetZ(f.planePoint);
    // Side of the plane on the ground only. With the player at z 0 looking along +z, the plane
    // lies at z -0.1: a candidate at z -0.05 gives 0.05 and stays, one at z -1 gives -0.9 and is
    // skipped.
    return dx * Vec4_GetX(f.planeNormal) + dz * Vec4_GetZ(f.planeNormal) < 0.0f;
}

void Reticle::SetMode(int32_t mode) {
    pending_.mode = mode;
    // Choosing a mode other than off drops the stored arc at once, before the latch; UpdateUiState
    // has to store a new valid one before it can be read again.
    if (mode != kReticleModeOff) arc_.valid = 0;
}

void Reticle::SubmitRange(float range) {
    // Works as a per-frame maximum because the latch puts the pending range back to 0.
    if (range > pending_.range) pending_.range = range;
}

void Reticle::SetArcParams(float reach, float speed, float gravityScale, int16_t joint) {
    pending_.arcReach = reach;
    pending_.arcSpeed = speed;
    pending_.arcGravityScale = gravityScale;
    pending_.arcJoint = joint;
}

void Reticle::RegisterMechanic(uint64_t hash) {
    // Tested before the capacity, so repeating a known hash with a full table neither logs nor
    // fails.
    if (IsMechanicRegistered(hash)) return;
    if (mechanicCount_ >= kReticleMaxMechanics) {
        tb::DebugPrintf("Reticle: %d mechanics are registered this frame; one more is ignored\n",
                        kReticleMaxMechanics);
        return;
    }
    mechanics_[mechanicCount_++] = hash;
}

bool Reticle::IsMechanicRegistered(uint64_t hash) const {
    for (int32_t i = 0; i < mechanicCount_; ++i)
        if (mechanics_[i] == hash) return true;
    return false;
}

void Reticle::AddTargetGroup(uint64_t hash) {
    if (IsTargetGroupActive(hash)) return;
    if (targetGroupCount_ >= kReticleMaxTargetGroups) {
        tb::DebugPrintf("Reticle: %d target groups are listed this frame; one more is ignored\n",
                        kReticleMaxTargetGroups);
        return;
    }
    targetGroups_[targetGroupCount_++] = hash;
}

bool Reticle::IsTargetGroupActive(uint64_t hash) const {
    for (int32_t i = 0; i < targetGroupCount_; ++i)
        if (targetGroups_[i] == hash) return true;
    return false;
}

void Reticle::LatchSettings() {
    // Only range and throwableCreated must be submitted anew each frame; mode, camera and arc
    // parameters stay pending and carry over until set again.
    current_ = pending_;
    pending_.range = 0.0f;
    pending_.throwableCreated = 0;
}

// Builds a fresh local result, so nothing from an earlier hit survives a miss: the object and
// mechanic key return to 0 and the joint to -1.
void Reticle::EvaluateInto(const ReticleHitFacts& facts, float length, ReticleResult* out) {
    ReticleResult r;
    r.origin = facts.origin;
    r.direction = facts.direction;
    r.normal = facts.normal;
    r.sonTarget = facts.sonTarget;
    if (facts.hit) {
        r.hit = 1;
        r.point = facts.point;
        r.distance = Vec3_Distance(facts.point, facts.origin);
        r.object = facts.object;
        // A creature with either do-not-target flag is not a hostile target, yet it is not invalid
        // either if it is hostile; invalidTarget is for non-hostile creatures outside combat.
        r.hostileTarget =
            facts.creature &&
                    (facts.creatureCombatFlags & (kCmbtDoNotTarget | kCmbtDoNotManualTarget)) == 0 &&
                    facts.creatureHostile && facts.mechanicKey != kIgnoreLockOn
                ? 1
                : 0;
        r.invalidTarget = facts.creature && !facts.creatureHostile && !facts.inCombat ? 1 : 0;
        r.joint = facts.joint;
        r.mechanicKey = facts.mechanicKey;
        r.precision = facts.precision;
        r.layerFlag = facts.layerFlag ? 1 : 0;
    } else {
        r.point = ReticleAlong(facts.origin, facts.direction, length);
        r.distance = length;
    }
    *out = r;
}

void Reticle::Evaluate(const ReticleHitFacts& facts, float dt) {
    // The early return leaves result_ and objectResolves_ untouched together, so the two keep
    // describing the same hit.
    if (dt == 0.0f) return;
    EvaluateInto(facts, current_.length, &result_);
    objectResolves_ = facts.hit && facts.objectResolves;
}

// Looks in the list of the last evaluated hit, so the answer changes with result_. Unnamed entries
// are skipped and the first match wins.
const ReticleMechanic* Reticle::FindMechanic(uint64_t mechanic) const {
    int32_t count = 0;
    const ReticleMechanic* list = ReticleMechanicsOf(result_.mechanicKey, &count);
    for (int32_t i = 0; i < count; ++i)
        if (list[i].name != nullptr && StringHash64NoCase(list[i].name) == mechanic) return &list[i];
    return nullptr;
}

// A miss or an unlisted mechanic yields 0, which GetAimPoint then treats as a reach of nothing.
float Reticle::GetMechanicRange(uint64_t mechanic) const {
    const ReticleMechanic* entry = result_.hit != 0 ? FindMechanic(mechanic) : nullptr;
    return entry != nullptr ? entry->range : 0.0f;
}

namespace {

// Row-vector products: a then b.
Mat44 ReticleMul(const Mat44& a, const Mat44& b) {
    Mat44 out;
    // Each row of a is carried through b, so a point multiplied by the product goes through a
    // first; swapping the arguments changes the result.
    for (int i = 0; i < 4; ++i) out.r[i] = Mat44_Transform(a.r[i], b);
    return out;
}

// Rows are the images of the axes: 90 degrees about x takes +Y to +Z. Any axis other than 0 or 1
// means z.
Mat44 ReticleRotation(int axis, float degrees) {
    const float t = degrees * 0.017453292f, c = std::cos(t), s = std::sin(t);
    if (axis == 0)
        return Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, c, s, 0), Vec4_Set(0, -s, c, 0),
                              Vec4_UnitW());
    if (axis == 1)
        return Mat44_FromRows(Vec4_Set(c, 0, -s, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(s, 0, c, 0),
                              Vec4_UnitW());
    return Mat44_FromRows(Vec4_Set(c, s, 0, 0), Vec4_Set(-s, c, 0, 0), Vec4_Set(0, 0, 1, 0), Vec4_UnitW());
}

Mat44 ReticleJointLocal(const ReticleMechanicJoint& j) {
    Mat44 m = ReticleMul(ReticleMul(ReticleRotation(0, HalfToFloat(j.angles[0])),
                                    ReticleRotation(1, HalfToFloat(j.angles[1]))),
                         ReticleRotation(2, HalfToFloat(j.angles[2])));
    // The rotations leave the translation row at the origin, so writing it last adds the offset
    // without the angles turning it.
    m.r[3] = Vec4_Set(HalfToFloat(j.offset[0]), HalfToFloat(j.offset[1]), HalfToFloat(j.offset[2]), 1.0f);
    return m;
}

} // namespace

// On failure neither output is written. Joints the creature lacks are skipped, so one entry can
// list joints of different rigs.
bool Reticle::FindMechanicJoint(goSoldier* creature, uint64_t mechanic, Mat44* out, int16_t* joint) const {
    const ReticleMechanic* entry = FindMechanic(mechanic);
    if (creature == nullptr || entry == nullptr || entry->joints == nullptr ||
        g_reticleHost.creatureJoint == nullptr)
        return false;
    const ReticleMechanicJoint* best = nullptr;
    Mat44 bestWorld = Mat44_Identity();
    int16_t bestIndex = -1;
    float bestDistance = 0.0f;
    for (int32_t i = 0; i < entry->jointCount; ++i) {
        Mat44 world;
        int16_t index = -1;
        if (!g_reticleHost.creatureJoint(creature, entry->joints[i].joint, &world, &index)) continue;
        // Measured from the bare joint, before the entry's offset and angles are applied, so the
        // offset has no say in which joint is chosen.
        const float d = Vec3_Distance(world.r[3], result_.point);
        // The strict comparison keeps the earlier entry when two joints are equally near.
        if (best == nullptr || d < bestDistance) {
            best = &entry->joints[i];
            bestWorld = world;
            bestIndex = index;
            bestDistance = d;
        }
    }
    if (best == nullptr) return false;
    *out = ReticleMul(ReticleJointLocal(*best), bestWorld);
    *joint = bestIndex;
    return true;
}

// Kind is settled by successive overrides, so the order of the steps is the priority: distance and
// target first, then a created throwable (6), then a usable mechanic (4), and last an invalid
// target (-1), which beats them all.
void Reticle::UpdateUiState(float dt) {
    ReticleArcResult arc{};
    if (current_.mode == kReticleModeLobArc &&
        !(g_reticleHost.fadeVisible != nullptr && g_reticleHost.fadeVisible()))
        arc = ProbeLobArc();
    ReticleUiState ui;
    const ReticleResult& r = result_;
    // With no range submitted this frame the range is 0, and any distance reaches it, giving kind
    // 2.
    if (r.distance >= current_.range)
        ui.kind = 2;
    else if (r.hostileTarget == 0)
        ui.kind = 3;
    else
        ui.kind = r.precision == 0 ? 4 : 7;
    if (current_.throwableCreated != 0) ui.kind = 6;
    ReticleCopyText(ui.mechanic, "None");
    int32_t count = 0;
    const ReticleMechanic* list = r.hit != 0 ? ReticleMechanicsOf(r.mechanicKey, &count) : nullptr;
    // Stops at the first mechanic both in range and registered; if there is none, the name and
    // flags of the last entry remain. For a hit at 12 with reticle range 10, a registered mechanic
    // of range 15 turns kind 2 into 4.
    for (int32_t i = 0; i < count; ++i) {
        const bool inRange = r.distance <= list[i].range;
        const bool registered =
            list[i].name != nullptr && IsMechanicRegistered(StringHash64NoCase(list[i].name));
        ui.isMechanicInRange = inRange ? 1 : 0;
        ui.isMechanicAvailable = registered ? 1 : 0;
        ReticleCopyText(ui.mechanic, list[i].name);
        if (inRange && registered) {
            ui.kind = 4;
            break;
        }
    }
    const char* type = "None";
    if (r.invalidTarget != 0)
        type = "Invalid";
    else if (r.precision != 0)
        type = "Precision";
    else if (r.hostileTarget != 0)
        type = "Creature";
    else if (objectResolves_)
        type = "Environment";
    ReticleCopyText(ui.hitType, type);
    ui.isAiming = current_.mode == kReticleModeAim ? 1 : 0;
    ui.isInRange = current_.range >= r.distance ? 1 : 0;
    ui.invalidTarget = r.invalidTarget;
    if (r.invalidTarget != 0) ui.kind = -1;
    ui_ = ui;
    // A change in any field triggers the event, though it carries only the kind. posted_ is
    // updated even when there is no player to post for.
    if (!ReticleSameUi(ui, posted_)) {
        posted_ = ui;
        if (ReticleHasPlayer() && g_reticleHost.postReticleEvent != nullptr)
            g_reticleHost.postReticleEvent(ui.kind);
    }
    // A paused frame or a failed probe keeps the previous arc.
    if (dt != 0.0f && arc.valid != 0) arc_ = arc;
    // Cleared only after the loop above has read them; registrations from here on count for the
    // next update.
    ClearMechanics();
    ClearTargetGroups();
}

ReticleArcResult Reticle::ProbeLobArc() const {
    ReticleArcResult out{};
    const ReticleHost& h = g_reticleHost;
    // Signed: a downward gravity stays negative through the formulas below.
    const float gravity = current_.arcGravityScale * (h.gravityY != nullptr ? h.gravityY() : -9.8f);
    const Vec4 s = h.playerJoint != nullptr ? h.playerJoint(current_.arcJoint) : Vec4_UnitW();
    Vec4 view = Vec4_UnitW(), forward = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
    if (h.mainView != nullptr) h.mainView(&view, &forward);
    // The view ray only picks the target, starting 1 unit ahead of the view; the arc itself starts
    // at the player's joint.
    const Vec4 from = ReticleAlong(view, forward, 1.0f);
    const Vec4 to = ReticleAlong(from, forward, current_.arcReach);
    Vec4 target = to;
    if (h.segmentCast != nullptr) {
        Vec4 hit;
        if (h.segmentCast(from, to, &hit)) target = hit;
    }
    float dx = Vec4_GetX(target) - Vec4_GetX(s), dy = Vec4_GetY(target) - Vec4_GetY(s),
          dz = Vec4_GetZ(target) - Vec4_GetZ(s);
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The displacement from the joint is shortened to reach minus 1, keeping its direction. A
    // reach of 1 or less scales it to zero, which ends below as no arc.
    const float most = current_.arcReach - 1.0f;
    if (length > most) {
        const float k = most > 0.0f && length > 0.0f ? most / length : 0.0f;
        dx *= k;
        dy *= k;
        dz *= k;
    }
    // No speed, or nothing to cover horizontally: no arc, rather than a division by zero.
    const float t = current_.arcSpeed > 0.0f ? std::sqrt(dx * dx + dz * dz) / current_.arcSpeed : 0.0f;
    // The negated comparison also rejects NaN, and valid is still 0 in the returned value.
    if (!(t > 0.0f) || !std::isfinite(t)) return out;
    // arcSpeed is the horizontal speed; the vertical part is solved so the arc meets the
    // displacement at time t. Covering 10 at speed 5 gives t 2; with a rise of 1 and gravity -9.8
    // the vertical speed is 0.5 + 9.8 = 10.3, and 20.6 - 19.6 = 1 at arrival.
    const Vec4 velocity = Vec4_Set(dx / t, dy / t - gravity * t * 0.5f, dz / t, 0.0f);
    const auto at = [&](float tau) {
        return Vec4_Set(Vec4_GetX(s) + tau * Vec4_GetX(velocity),
                        Vec4_GetY(s) + tau * Vec4_GetY(velocity) + gravity * tau * tau * 0.5f,
                        Vec4_GetZ(s) + tau * Vec4_GetZ(velocity), 1.0f);
    };
    // Stands as the landing unless a piece of the arc hits something earlier in the walk.
    out.landing = target;
    if (h.segmentCast != nullptr) {
        // Walks the curve as straight chords of 0.25 in time, each starting where the last ended.
        // The last one starts at 2.76, so the walk covers up to 3.01 even if t is shorter.
        float a = 0.01f, b = 0.26f;
        while (a < 3.0f) {
            Vec4 hit;
            if (h.segmentCast(at(a), at(b), &hit)) {
                out.landing = hit;
                break;
            }
            a = b;
            b += 0.25f;
        }
    }
    out.velocity = velocity;
    out.gravity = gravity;
    out.valid = 1;
    return out;
}

bool Reticle::GetAimPoint(float x, uint64_t mechanic, Vec4* out) const {
    // With the hit at 12 and a mechanic range of 8, x 5 gives the point 5 along the ray and false.
    // An x of 15 lies beyond the hit, so the hit point and true are returned.
    if (x <= result_.distance && result_.distance >= GetMechanicRange(mechanic)) {
        *out = ReticleAlong(result_.origin, result_.direction, x);
        return false;
    }
    *out = result_.point;
    return true;
}

void Reticle::Reset(float radius, float length) {
    ReticleSettings s;
    s.radius = radius;
    s.length = length;
    // Both buffers are set, so the defaults are visible without waiting for a latch. The last
    // result, UI state and arc are kept.
    pending_ = current_ = s;
    ClearMechanics();
    ClearTargetGroups();
    ignoreObject_ = nullptr;
}
