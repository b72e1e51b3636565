#include "gameobjects/kinds/go_zipline.h"

#include "core/math/point_curve.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/detail/chain_player.h"
#include "gameobjects/kinds/go_prop.h"
#include "gameobjects/kinds/object_kind_seams.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "platform/time/frame_clock.h"

#include <cmath>
#include <new>

namespace {

constexpr uint64_t kStartJoint = StringHash64NoCase("ZiplineStartJoint");
constexpr uint64_t kRightWrist = StringHash64NoCase("JORightWrist1");
constexpr uint64_t kLeftWrist = StringHash64NoCase("JOLeftWrist1");
constexpr int32_t kCurvePoints = 4;

alignas(ZiplineSlot) unsigned char g_ropeStorage[kZiplineSlotCount][sizeof(ZiplineSlot)];
constinit bool g_ropesBuilt = false;
constinit PendulumRecord g_pendulum{};

ZiplineSlot* RopeAt(int32_t i) {
    return std::launder(reinterpret_cast<ZiplineSlot*>(g_ropeStorage[i]));
}

bool RopeInUse(const ZiplineSlot& slot) {
    return (slot.objectId & kGoIdValid) != 0;
}

Vec4 RopePoint(Vec4 v) {
    return Vec4_SetW(v, Vec4_Splat(1.0f));
}

Vec4 RopeJointTranslation(anmSkeleton* skeleton, int32_t joint) {
    Mat44 m;
    anmSkeleton_GetJointWorldMatrix(skeleton, joint, &m);
    return RopePoint(m.r[3]);
}

Vec4 RopeEvaluate(const Vec4* curve, float distance) {
    return RopePoint(PointCurve_Evaluate(curve, kCurvePoints, distance));
}

void RopeSagPoints(ZiplineSlot* slot) {
    const Vec4 start = slot->target[0];
    const Vec4 span = Vec4_Sub(slot->target[3], start);
    const Vec4 down = Vec4_Set(0.0f, slot->sag, 0.0f, 0.0f);
    slot->target[1] = Vec4_Sub(Vec4_Add(start, Vec4_Scale(span, 0.25f)), down);
    slot->target[2] = Vec4_Sub(Vec4_Add(start, Vec4_Scale(span, 0.75f)), down);
}

/// Both inner points at the middle of the rider's wrists, a little above; unchanged without a
/// rider whose wrists are known.
void RopeWristPoints(ZiplineSlot* slot) {
    goSoldier* player = ChainPlayer();
    if (player == nullptr || player->gameObject->skeleton == nullptr || slot->leftWristJoint < 0 ||
        slot->rightWristJoint < 0)
        return;
    anmSkeleton* skeleton = player->gameObject->skeleton;
    anmSkeleton_UpdateWorldMatrices(skeleton, 0, 1);
    const Vec4 middle = Vec4_Scale(Vec4_Add(RopeJointTranslation(skeleton, slot->rightWristJoint),
                                            RopeJointTranslation(skeleton, slot->leftWristJoint)),
                                   0.5f);
    slot->target[1] = slot->target[2] =
        RopePoint(Vec4_Add(middle, Vec4_Set(0.0f, kZiplineWristLift, 0.0f, 0.0f)));
}

void RopeInnerPoints(ZiplineSlot* slot) {
    if (slot->ridden != slot->wasRidden) {
        slot->previous[1] = slot->target[1];
        slot->previous[2] = slot->target[2];
    }
    if (slot->ridden != 0)
        RopeWristPoints(slot);
    else
        RopeSagPoints(slot);
}

void RopeSetJoint(anmSkeleton* skeleton, int32_t joint, Vec4 to, Vec4 from) {
    Mat44 m;
    Mat44_AlongSegment(&m, to, from);
    anmSkeleton_SetJointWorldMatrix(skeleton, joint, m);
}

/// The start joint points at `toward` and stays where it is.
void RopeAimStart(anmSkeleton* skeleton, const ZiplineSlot& slot, Vec4 start, Vec4 toward) {
    Mat44 m;
    Mat44_AlongSegment(&m, toward, start);
    m.r[3] = start;
    anmSkeleton_SetJointWorldMatrix(skeleton, slot.startJoint, m);
}

void RopeBlendedLayout(ZiplineSlot* slot, anmSkeleton* skeleton, float dt) {
    const float ep = PointCurve_Measure(slot->previous, kCurvePoints) * slot->step;
    const float et = PointCurve_Measure(slot->target, kCurvePoints) * slot->step;
    const Vec4 start = RopeJointTranslation(skeleton, slot->startJoint);
    Vec4 before = start;
    for (int32_t i = slot->startJoint + 1; i <= slot->endJoint; ++i) {
        const float k = static_cast<float>(i - slot->startJoint);
        const Vec4 from = RopeEvaluate(slot->previous, k * ep);
        const Vec4 to = RopeEvaluate(slot->target, k * et);
        const Vec4 position = RopePoint(Vec4_Add(from, Vec4_Scale(Vec4_Sub(to, from), slot->progress)));
        RopeSetJoint(skeleton, i, position, before);
        before = position;
    }
    RopeAimStart(skeleton, *slot, start, RopeEvaluate(slot->target, et));
    slot->progress += dt / slot->blendTime;
}

void RopeTargetLayout(ZiplineSlot* slot, anmSkeleton* skeleton) {
    const float et = PointCurve_Measure(slot->target, kCurvePoints) * slot->step;
    const Vec4 start = RopeJointTranslation(skeleton, slot->startJoint);
    Vec4 before = start;
    Vec4 second = start;
    for (int32_t i = slot->startJoint + 1; i <= slot->endJoint; ++i) {
        const Vec4 position = RopeEvaluate(slot->target, static_cast<float>(i - slot->startJoint) * et);
        RopeSetJoint(skeleton, i, position, before);
        if (i == slot->startJoint + 1) second = position;
        before = position;
    }
    RopeAimStart(skeleton, *slot, start, second);
}

anmSkeleton* RopeSkeleton(const ZiplineSlot& slot) {
    goGameObject* object = GameObjectId_Resolve(slot.objectId);
    return object != nullptr ? object->skeleton : nullptr;
}

ZiplineSlot* RopeOf(uint64_t objectId) {
    if (!g_ropesBuilt || (objectId & kGoIdValid) == 0) return nullptr;
    for (int32_t i = 0; i < kZiplineSlotCount; ++i)
        if (RopeAt(i)->objectId == objectId) return RopeAt(i);
    return nullptr;
}

} // namespace

void Mat44_AlongSegment(Mat44* out, Vec4 to, Vec4 from) {
    auto unit = [](Vec4 v) {
        const float squared = Vec4_GetX(Vec4_LengthSquared3(v));
        return squared > 1e-30f ? Vec4_Scale(v, 1.0f / std::sqrt(squared)) : v;
    };
    const Vec4 x = unit(Vec4_MaskXYZ(Vec4_Sub(to, from)));
    const Vec4 z = unit(Vec4_MaskXYZ(Vec4_Cross3(x, Vec4_UnitY())));
    const Vec4 y = Vec4_MaskXYZ(Vec4_Cross3(z, x));
    *out = Mat44_FromRows(x, y, z, RopePoint(to));
}

void RopeRecord_Construct(ZiplineSlot* slot) {
    new (slot) ZiplineSlot{};
    slot->startJoint = slot->endJoint = -1;
    slot->rightWristJoint = slot->leftWristJoint = -1;
    slot->blendTime = kZiplineDefaultBlendTime;
    slot->sag = kZiplineDefaultSag;
    slot->progress = 1.0f;
}

void RopeRecord_Destroy(ZiplineSlot* slot) {
    slot->~ZiplineSlot();
}

void Zipline_ConstructTable() {
    if (g_ropesBuilt) return;
    for (int32_t i = 0; i < kZiplineSlotCount; ++i)
        RopeRecord_Construct(reinterpret_cast<ZiplineSlot*>(g_ropeStorage[i]));
    g_ropesBuilt = true;
}

void Zipline_DestroyTable() {
    if (!g_ropesBuilt) return;
    for (int32_t i = kZiplineSlotCount - 1; i >= 0; --i) RopeRecord_Destroy(RopeAt(i));
    g_ropesBuilt = false;
}

ZiplineSlot* Zipline_Slot(int32_t index) {
    return g_ropesBuilt && index >= 0 && index < kZiplineSlotCount ? RopeAt(index) : nullptr;
}

bool Zipline_Register(uint64_t objectId, float blendTime, float sag) {
    if (!g_ropesBuilt) return false;
    if (!std::isfinite(blendTime) || !(blendTime > 0.0f) || !std::isfinite(sag)) {
        tb::DebugPrintf("Zipline_Register: blend time %g and sag %g refused (a blend time above 0, finite "
                        "values)\n",
                        double(blendTime), double(sag));
        return false;
    }
    ZiplineSlot* slot = nullptr;
    for (int32_t i = 0; i < kZiplineSlotCount && slot == nullptr; ++i) {
        ZiplineSlot* s = RopeAt(i);
        if (s->objectId == objectId && RopeInUse(*s)) {
            s->dirty = 1;
            return true;
        }
        if (!RopeInUse(*s)) slot = s;
    }
    if (slot == nullptr) return false;

    slot->objectId = objectId;
    goGameObject* object = GameObjectId_Resolve(objectId);
    anmSkeleton* skeleton = object != nullptr ? object->skeleton : nullptr;
    const int32_t joints = skeleton != nullptr ? anmSkeleton_JointCount(skeleton) : 0;
    const int32_t start = joints > 0 ? anmSkeleton_FindJointByHash(skeleton, kStartJoint) : -1;
    slot->endJoint = joints - 1;
    if (start < 0 || start >= joints) {
        slot->objectId = 0;
        return true;
    }
    if (start == joints - 1) {
        // No joint follows the start: the rope has nothing to lay out.
        tb::DebugPrintf("Zipline_Register: '%s' refused, its start joint is its last joint\n",
                        object->GetName());
        slot->objectId = 0;
        return false;
    }
    slot->startJoint = start;
    slot->blendTime = blendTime;
    slot->sag = sag;
    slot->wasRidden = 0;
    slot->step = 1.0f / static_cast<float>(joints - start - 1);
    anmSkeleton_UpdateWorldMatrices(skeleton, 0, 1);
    slot->target[0] = slot->previous[0] = RopeJointTranslation(skeleton, start);
    slot->target[3] = slot->previous[3] = RopeJointTranslation(skeleton, joints - 1);
    slot->dirty = 1;
    slot->ridden = 0;
    slot->leftWristJoint = slot->rightWristJoint = -1;
    if (goSoldier* player = ChainPlayer(); player != nullptr && player->gameObject->skeleton != nullptr) {
        slot->rightWristJoint = anmSkeleton_FindJointByHash(player->gameObject->skeleton, kRightWrist);
        slot->leftWristJoint = anmSkeleton_FindJointByHash(player->gameObject->skeleton, kLeftWrist);
    }
    return true;
}

void Zipline_SetStartAndEnd(uint64_t objectId, Vec4 start, Vec4 end) {
    if (!g_ropesBuilt || (objectId & kGoIdValid) == 0) return;
    start = RopePoint(start);
    end = RopePoint(end);
    for (int32_t i = 0; i < kZiplineSlotCount; ++i) {
        ZiplineSlot* slot = RopeAt(i);
        if (slot->objectId != objectId) continue;
        anmSkeleton* skeleton = RopeSkeleton(*slot);
        if (skeleton == nullptr) continue;
        for (const auto& [joint, at] : {std::pair{slot->startJoint, start}, std::pair{slot->endJoint, end}}) {
            Mat44 m;
            anmSkeleton_GetJointWorldMatrix(skeleton, joint, &m);
            m.r[3] = at;
            anmSkeleton_SetJointWorldMatrix(skeleton, joint, m);
        }
        slot->target[0] = slot->previous[0] = start;
        slot->target[3] = slot->previous[3] = end;
        slot->progress = 1.0f;
        RopeInnerPoints(slot);
        RopeBlendedLayout(slot, skeleton, FrameClock_TimeGroupStep(0));
        anmSkeleton_MarkWorldDirty(skeleton);
    }
}

void Zipline_SetRidden(uint64_t objectId) {
    if (ZiplineSlot* slot = RopeOf(objectId)) slot->ridden = 1;
}

void Zipline_ClearRidden(uint64_t objectId) {
    if (ZiplineSlot* slot = RopeOf(objectId)) slot->ridden = 0;
}

void Zipline_ClearAll() {
    if (!g_ropesBuilt) return;
    for (int32_t i = 0; i < kZiplineSlotCount; ++i) RopeAt(i)->objectId = 0;
}

void Zipline_UpdateAll() {
    const float dt = FrameClock_TimeGroupStep(0);
    if (!g_ropesBuilt || dt == 0.0f) return;
    for (int32_t i = 0; i < kZiplineSlotCount; ++i) {
        ZiplineSlot* slot = RopeAt(i);
        if (!RopeInUse(*slot)) continue;
        anmSkeleton* skeleton = RopeSkeleton(*slot);
        if (skeleton == nullptr) continue;
        if (slot->dirty != 0) {
            RopeSagPoints(slot);
            RopeTargetLayout(slot, skeleton);
            slot->dirty = 0;
        }
        if (slot->ridden != slot->wasRidden) slot->progress = 0.0f;
        if (slot->progress < 1.0f) {
            RopeInnerPoints(slot);
            RopeBlendedLayout(slot, skeleton, dt);
        }
        if (slot->ridden != 0 && slot->progress >= 1.0f) {
            RopeWristPoints(slot);
            RopeTargetLayout(slot, skeleton);
        }
        slot->wasRidden = slot->ridden;
        anmSkeleton_MarkWorldDirty(skeleton);
    }
}

// The pendulum

PendulumRecord& Pendulum_Get() {
    return g_pendulum;
}

namespace {

goCreature* PendulumCreatureOf(goGameObject* object) {
    return object != nullptr ? goGameObject_FindSoldierUp(object) : nullptr;
}

} // namespace

bool Pendulum_Create(goGameObject* object) {
    const uint64_t id = GameObjectId_Of(object);
    if (id == 0) return false;
    Pendulum_Destroy();
    PendulumRecord& p = g_pendulum;
    p.parameters[0] = 18.5f;
    p.parameters[1] = 1.6f;
    p.parameters[2] = 10.0f;
    p.parameters[3] = 0.001f;
    p.objectId = id;
    goCreature* creature = PendulumCreatureOf(object);
    if (creature == nullptr) return true;
    for (int32_t which = 0; which < 2; ++which) {
        goMotionCallbackList* list = goCreature_MotionCallbacks(creature, which);
        const goMotionCallback callback = Pendulum_MotionCallback(which);
        if (list == nullptr || callback == nullptr || list->count < 0 ||
            list->count >= kGoMotionCallbackCapacity)
            continue;
        list->entries[list->count++] = {callback, &p};
    }
    return true;
}

void Pendulum_Destroy() {
    PendulumRecord& p = g_pendulum;
    if (goCreature* creature = PendulumCreatureOf(GameObjectId_Resolve(p.objectId))) {
        for (int32_t which = 0; which < 2; ++which) {
            goMotionCallbackList* list = goCreature_MotionCallbacks(creature, which);
            if (list == nullptr) continue;
            for (int32_t i = 0; i < list->count && i < kGoMotionCallbackCapacity; ++i) {
                if (list->entries[i].data != &p) continue;
                list->entries[i] = list->entries[--list->count];
                break;
            }
        }
    }
    p = PendulumRecord{};
}

void Pendulum_Release() {
    PendulumRecord& p = g_pendulum;
    if ((p.objectId & kGoIdValid) == 0 || GameObjectId_Unpack(p.objectId).kind != 0) return;
    if (GameObjectId_Resolve(p.objectId) != nullptr) p.stopped = 0;
}

void Pendulum_PushToward(Vec4 point) {
    Pendulum_Push(&g_pendulum, RopePoint(point));
}
