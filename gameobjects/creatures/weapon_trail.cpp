#include "gameobjects/creatures/weapon_trail.h"

#include "core/math/mat44_build.h"
#include "core/memory/global_operators.h"
#include "core/reflection/half_float.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/weapon_seams.h"
#include "gameobjects/detail/trail_hooks.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "platform/time/frame_clock.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr int32_t kAnimationClientType = 2;
constexpr float kSamplesPerSecond = 29.999998f;

/// The trail's creature while the id still names its object and the object still has it as
/// its controller (and, with `active`, the object is active); null otherwise. Comparing with the
/// creature kept at the start spares a type check per frame; the id is resolved again only once
/// a pool slot was cleared since.
goCreature* OwnerOf(WeaponTrail& trail, bool active) {
    if (trail.ownerClears != g_goPoolClears) {
        trail.ownerObject = GameObjectId_Resolve(trail.ownerId);
        trail.ownerClears = g_goPoolClears;
    }
    // A null owner gives null from the comparison too.
    goGameObject* object = trail.ownerObject;
    if (object == nullptr || (active && !object->IsActive())) return nullptr;
    return object->controller == static_cast<goGameObjectController*>(trail.owner) ? trail.owner : nullptr;
}

goClient* AnimationClientOf(const goCreature* creature) {
    return creature->gameObject != nullptr ? creature->gameObject->FirstClient(kAnimationClientType)
                                           : nullptr;
}

anmSkeleton* SkeletonOf(const attachment::tAttachment* weapon) {
    return weapon->object != nullptr ? weapon->object->skeleton : nullptr;
}

/// Whether the creature's system still lists the weapon: a search only when the system is not
/// the one last seen or an attachment was destroyed since.
bool StillHeld(WeaponTrail& trail, attachment::AttachmentSystem* system) {
    if (system == nullptr) return false;
    if (system == trail.weaponSystem && attachment::g_removals == trail.weaponRemovals) return true;
    if (!system->Holds(trail.weapon)) return false;
    trail.weaponSystem = system;
    trail.weaponRemovals = attachment::g_removals;
    return true;
}

/// The sample for animation time t (with the frame step), within the count (at least 1 and,
/// as a trail's 600 at most are, no more than 2^24, where every count is exact as a float).
uint32_t PoseIndex(int32_t count, float t) {
    // A time before the clip (or none at all: maxss gives its second operand for a NaN) takes
    // the first frames. Frames past the conversion's range come out as 0x80000000, above every
    // last sample in the unsigned comparison, so the last sample bounds every index.
    const __m128 frames = _mm_mul_ss(_mm_add_ss(_mm_load_ss(&t), _mm_load_ss(&TimeGroupSteps[0])),
                                     _mm_set_ss(kSamplesPerSecond));
    const __m128 held = _mm_max_ss(frames, _mm_setzero_ps());
    return std::min(uint32_t(_mm_cvttss_si32(held)) + 1u, uint32_t(count - 1));
}

Mat44 RigidOf(const WeaponTrailSample& s) {
    Mat44 rigid;
    Mat44_FromQuatPos(&rigid, Quat_Set(s.rotation[0], s.rotation[1], s.rotation[2], s.rotation[3]),
                      Vec4_Set(s.translation[0], s.translation[1], s.translation[2], 1.0f));
    return rigid;
}

/// The point through the sample's rigid pose, the rotation applied as q v q* (the same sums as
/// the matrix RigidOf makes, without building it).
Vec4 RigidPoint(const WeaponTrailSample& s, Vec4 point) {
    const Vec4 q = Vec4_Load(s.rotation);
    const Vec4 twice = Vec4_Cross3(q, point);
    const Vec4 t = Vec4_Add(twice, twice);
    const Vec4 turned = Vec4_Add(Vec4_Add(point, Vec4_Mul(Vec4_SplatW(q), t)), Vec4_Cross3(q, t));
    return Vec4_Add(turned, Vec4_MaskXYZ(Vec4_Load(s.translation)));
}

/// v·m for a point whose w is exactly 1: the same sums in the same order as Mat44_Transform,
/// whose last product 1 × row 3 is row 3 itself. The splats are integer shuffles: the same bits
/// as shufps gives, but they leave their source alone, so the point is not copied first.
Vec4 PlacePoint(Vec4 v, const Mat44& m) {
    const __m128i bits = _mm_castps_si128(v.m);
    const __m128 x = _mm_castsi128_ps(_mm_shuffle_epi32(bits, _MM_SHUFFLE(0, 0, 0, 0)));
    const __m128 y = _mm_castsi128_ps(_mm_shuffle_epi32(bits, _MM_SHUFFLE(1, 1, 1, 1)));
    const __m128 z = _mm_castsi128_ps(_mm_shuffle_epi32(bits, _MM_SHUFFLE(2, 2, 2, 2)));
    __m128 s = _mm_add_ps(_mm_mul_ps(x, m.r[0].m), _mm_mul_ps(y, m.r[1].m));
    s = _mm_add_ps(s, _mm_mul_ps(z, m.r[2].m));
    return {_mm_add_ps(s, m.r[3].m)};
}

/// The entry's trail points, within the array's count.
const dc::tAttachments_tHand_tWeaponTrailJoint* TrailJoints(const attachment::tAttachment* weapon,
                                                            uint32_t* count) {
    const dc::tAttachments_tHand* entry = weapon->entry;
    *count =
        entry != nullptr && entry->WeaponTrailJoints.Data() != nullptr ? entry->WeaponTrailJoints.Count() : 0;
    return *count != 0 ? entry->WeaponTrailJoints.Data() : nullptr;
}

/// The points of a trail with a joint not found, or with joints past the skeleton's cache (each
/// of those asked for alone); out of line, so the update keeps fewer values across its calls.
[[gnu::noinline]] void PointsAlone(const WeaponTrail& trail, const Mat44* joints, int32_t jointCount,
                                   Vec4* world) {
    anmSkeleton* skeleton = SkeletonOf(trail.weapon);
    if (joints != nullptr && trail.lastJoint < jointCount) {
        for (int32_t i = 0; i < trail.pointCount; ++i)
            world[i] = Mat44_Transform(trail.points[i], joints[trail.pointJoints[i]]);
        return;
    }
    if (joints == nullptr) anmSkeleton_UpdateWorldMatrices(skeleton, 0, 0);
    for (int32_t i = 0; i < trail.pointCount; ++i) {
        const int32_t j = trail.pointJoints[i];
        if (joints != nullptr && j < jointCount) {
            world[i] = Mat44_Transform(trail.points[i], joints[j]);
        } else {
            Mat44 joint;
            anmSkeleton_GetJointWorldMatrix(skeleton, j, &joint);
            world[i] = Mat44_Transform(trail.points[i], joint);
        }
    }
}

} // namespace

WeaponTrail::WeaponTrail() {
    Reset();
}

WeaponTrail::~WeaponTrail() {
    if (active != 0 && lingering == 0) Reset();
}

void WeaponTrail::Reset() {
    if ((weaponObjectId & kGoIdValid) != 0) TrailRenderer_Release(weaponObjectId, kWeaponTrailRendererKind);
    if (samples != nullptr) Mem_GlobalFree(samples);
    samples = nullptr;
    tips = nullptr;
    ownerId = 0;
    ownerObject = nullptr;
    ownerClears = 0;
    owner = nullptr;
    weapon = nullptr;
    weaponSystem = nullptr;
    weaponRemovals = 0;
    weaponObjectId = 0;
    for (Vec4& p : points) p = Vec4_Zero();
    for (int16_t& j : pointJoints) j = 0;
    for (int32_t& b : jointBytes) b = 0;
    lastJoint = 0;
    fade = 1.0f;
    sampleCount = 0;
    pointCount = 0;
    styleIndex = -1;
    active = 0;
    lingering = 0;
    placed = 0;
}

bool WeaponTrail::Start(goCreature* creature, const WeaponTrailSettings& from) {
    // A trail started again lets its previous renderer slot and samples go first.
    if (samples != nullptr || weaponObjectId != 0) Reset();
    if (creature == nullptr) return false;
    ownerId = GameObjectId_Of(creature->gameObject);
    ownerObject = GameObjectId_Resolve(ownerId);
    ownerClears = g_goPoolClears;
    owner = creature;
    settings = from;
    styleIndex = TrailStyleTable_Find(settings.style);

    attachment::AttachmentSystem* system = attachment::AttachmentSystem_Of(creature);
    weapon = system != nullptr ? system->FindThrowableByName(settings.weaponName) : nullptr;
    if (weapon == nullptr) return false;
    weaponSystem = system;
    weaponRemovals = attachment::g_removals;
    weaponObjectId = weapon->object != nullptr ? GameObjectId_Of(weapon->object) : 0;

    uint32_t count = 0;
    const dc::tAttachments_tHand_tWeaponTrailJoint* joints = TrailJoints(weapon, &count);
    if (count < uint32_t(kWeaponTrailMinPoints) || count > uint32_t(kWeaponTrailMaxPoints)) return false;
    pointCount = int32_t(count);
    const anmSkeleton* skeleton = SkeletonOf(weapon);
    int32_t found = 0;
    for (int32_t i = 0; i < pointCount; ++i) {
        const int32_t joint = anmSkeleton_FindJointByHash(skeleton, joints[i].TrailJointName);
        if (joint < 0) continue;
        ++found;
        pointJoints[i] = int16_t(joint);
        jointBytes[i] = joint * int32_t(sizeof(Mat44));
        lastJoint = std::max(lastJoint, pointJoints[i]);
        const dc::tVector3& offset = joints[i].TrailJointOffset;
        points[i] = Vec4_Set(HalfToFloatFast(offset.X.bits), HalfToFloatFast(offset.Y.bits),
                             HalfToFloatFast(offset.Z.bits), 1.0f);
    }

    goClient* animation = AnimationClientOf(creature);
    anmTrailClip clip{};
    if (animation == nullptr || !anmClient_GetTrailClip(animation, &clip)) return false;
    if (clip.frameCount <= 0 || clip.frameCount > kWeaponTrailMaxFrames) return false;
    // The tips follow the samples in one block.
    static_assert(sizeof(WeaponTrailSample) % alignof(Vec4) == 0);
    samples = static_cast<WeaponTrailSample*>(Mem_GlobalAlloc(
        (sizeof(WeaponTrailSample) + sizeof(Vec4)) * size_t(clip.frameCount), alignof(WeaponTrailSample)));
    if (samples == nullptr) return false;
    sampleCount = clip.frameCount;
    active = CorvelAnim_EvaluateClip(clip, attachment_AnimChannel(weapon), samples, sampleCount) ? 1 : 0;
    if (active == 0) {
        Mem_GlobalFree(samples);
        samples = nullptr;
        sampleCount = 0;
        return false;
    }
    // The samples and the last point stay as they are while the trail runs: each frame's tip
    // only has the creature's transform left to apply.
    tips = reinterpret_cast<Vec4*>(samples + sampleCount);
    bool unitTips = true;
    for (int32_t i = 0; i < sampleCount; ++i) {
        tips[i] = RigidPoint(samples[i], points[pointCount - 1]);
        unitTips = unitTips && Vec4_GetW(tips[i]) == 1.0f;
    }
    placed = found == pointCount && unitTips ? pointCount : 0;
    return true;
}

void WeaponTrail::SamplePose(goCreature* creature, const WeaponTrailSample* from, int32_t count, float t,
                             Mat44* out) {
    const Mat44 rigid = RigidOf(from[PoseIndex(count, t)]);
    Mat44 world;
    creature->GetWorldMatrix(&world);
    Mat44::Mul(rigid, *out, world);
}

void WeaponTrail::Update() {
    if (samples == nullptr || active == 0) return;
    // Branches rather than a select of the owner: what follows starts from the creature kept at
    // the start instead of waiting for the id's object to be found.
    if (OwnerOf(*this, true) == nullptr ||
        !StillHeld(*this, static_cast<attachment::AttachmentSystem*>(owner->GetAttachmentSystem()))) {
        Reset();
        return;
    }
    goCreature* creature = owner;
    // Nothing would take the sample: the skeleton, the move and the clip need not be asked.
    if (trail_hooks::Renderer() == nullptr) return;

    anmSkeleton* skeleton = SkeletonOf(weapon);
    int32_t jointCount = 0;
    const Mat44* joints = trail_hooks::JointWorldMatrices(skeleton, &jointCount);
    Vec4 world[kWeaponTrailMaxPoints];
    // Points and tips with w 1 (all but a point whose joint was not found) skip the w product.
    const char* rows = reinterpret_cast<const char*>(joints);
    // A full trail runs without a count test between its points.
    if (joints != nullptr && lastJoint < jointCount && placed == kWeaponTrailMaxPoints) [[likely]] {
        for (int32_t i = 0; i < kWeaponTrailMaxPoints; ++i)
            world[i] = PlacePoint(points[i], *reinterpret_cast<const Mat44*>(rows + jointBytes[i]));
    } else if (joints != nullptr && lastJoint < jointCount && placed != 0) {
        for (int32_t i = 0; i < pointCount; ++i)
            world[i] = PlacePoint(points[i], *reinterpret_cast<const Mat44*>(rows + jointBytes[i]));
    } else {
        PointsAlone(*this, joints, jointCount, world);
    }
    // The move's time is asked once the points are made: only the trail and the creature are
    // kept across the call.
    float t = 0.0f;
    if (!trail_hooks::CurrentMoveTime(creature, &t)) t = anmClient_MaxPlayerTime(AnimationClientOf(creature));
    const Vec4 posed = tips[PoseIndex(sampleCount, t)];
    // The tip through the sampled pose (made at the start) and then the creature, as
    // SamplePose's matrix carries it, without forming either product. A creature standing in
    // the world (no active parent) has only its own matrix to apply: PointToWorld's first step.
    // Nodes of the kinds below an object parent have none, known without the call.
    const goGameObject* body = creature->gameObject;
    Vec4 tip;
    if (body != nullptr && body->transform.node.kind >= kTransformParentObject &&
        body->transform.node.HasActiveParent())
        tip = creature->PointToWorld(posed);
    else
        tip = placed != 0 ? PlacePoint(posed, creature->localTransform)
                          : Mat44_Transform(posed, creature->localTransform);
    // Read again rather than kept across the calls above.
    if (const trail_hooks::AddSample addSample = trail_hooks::Renderer())
        addSample(weaponObjectId, kWeaponTrailRendererKind, creature, world, pointCount, tip, settings.width,
                  fade * settings.alpha, settings.colour, styleIndex);
}

// Lingering

WeaponTrailLingerTable& WeaponTrail_Lingering() {
    static WeaponTrailLingerTable table;
    return table;
}

namespace {

void EndSlot(WeaponTrailLingerTable& table, int32_t index) {
    if (table.count > 0) --table.count;
    table.remaining[index] = 0.0f;
    table.initial[index] = kWeaponTrailLingerRest;
    table.slots[index].Reset();
}

} // namespace

bool WeaponTrail_LingerStart(goCreature* creature, const WeaponTrailSettings& settings) {
    WeaponTrailLingerTable& table = WeaponTrail_Lingering();
    if (creature == nullptr || !(settings.lingerTime > 0.0f) || table.count >= kWeaponTrailLingerSlots)
        return false;
    for (int32_t i = 0; i < kWeaponTrailLingerSlots; ++i) {
        WeaponTrail& slot = table.slots[i];
        if (slot.active != 0) continue;
        if (!slot.Start(creature, settings)) {
            slot.Reset();
            return false;
        }
        slot.lingering = 1;
        ++table.count;
        table.remaining[i] = table.initial[i] = settings.lingerTime;
        return true;
    }
    return false;
}

void WeaponTrail::Stop() {
    if (goCreature* creature = OwnerOf(*this, false)) (void)WeaponTrail_LingerStart(creature, settings);
    Reset();
}

void WeaponTrail_EndLingering(int32_t index) {
    WeaponTrailLingerTable& table = WeaponTrail_Lingering();
    if (index < 0 || index >= kWeaponTrailLingerSlots) return;
    if (table.remaining[index] > 0.0f || table.slots[index].lingering != 0) EndSlot(table, index);
}

void WeaponTrail_UpdateLingering() {
    WeaponTrailLingerTable& table = WeaponTrail_Lingering();
    for (int32_t i = 0; i < kWeaponTrailLingerSlots; ++i) {
        if (!(table.remaining[i] > 0.0f)) continue;
        table.remaining[i] -= TimeGroupSteps[0];
        WeaponTrail& slot = table.slots[i];
        if (table.remaining[i] > 0.0f && slot.active != 0) {
            slot.fade = table.remaining[i] / table.initial[i];
            slot.Update();
        } else {
            EndSlot(table, i);
        }
    }
}

void WeaponTrail_ClearLingering() {
    for (int32_t i = 0; i < kWeaponTrailLingerSlots; ++i) WeaponTrail_EndLingering(i);
}
