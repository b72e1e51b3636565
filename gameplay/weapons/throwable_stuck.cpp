// The weapon stuck in the world: the embed frames of a world hit, the attachment to the host
// object, the per-frame watch over the host (a world host that goes keeps the weapon where it is
// and takes it back when it returns with the same joints; a lost joint drops it), coming loose
// and the embed hooks.
#include "gameplay/weapons/throwable.h"

#include "anim/anm_skeleton.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/weapons/throwable_seams.h"
#include "gameplay/weapons/weapon_hits.h"

#include <cmath>

namespace attachment {

namespace {

constexpr int32_t kEmbedHostCapacity = 256;
uint64_t g_embedHosts[kEmbedHostCapacity] = {};
int32_t g_embedHostCount = 0;
bool g_loggedEmbedHostsFull = false;

Vec4 StuckAxis(Vec4 v) {
    return Vec4_WithW(v, 0.0f);
}

int16_t JointCountOf(const goGameObject* host) {
    return host != nullptr && host->skeleton != nullptr ? static_cast<int16_t>(host->skeleton->jointCount)
                                                        : 0;
}

Mat44 HostFrame(goGameObject* host, int32_t joint) {
    Mat44 m;
    goGameObject_GetJointWorldMatrix(host, joint, &m);
    Mat44_Orthonormalize(&m, Mat44(m));
    return m;
}

/// Whether the host is the weapon or hangs under it: linking the weapon there would close a loop
/// of parents.
bool HangsUnder(const goGameObject* host, const goGameObject* weapon) {
    int32_t steps = 0;
    for (const goGameObject* at = host; at != nullptr && steps < 256; at = at->transform.node.parent, ++steps)
        if (at == weapon) return true;
    return false;
}

} // namespace

int32_t Throwables_EmbedHostCount() {
    return g_embedHostCount;
}
void Throwables_ClearEmbedHosts() {
    g_embedHostCount = 0;
}

void tThrowable::ComputeEmbedFrames() {
    const auto* data = static_cast<const dc::tThrowModeData*>(throwModeData);
    const Mat44 world = GetObjectTransform();
    if (data != nullptr && data->AlignToSurface != 0) {
        ComputeSurfaceEmbedTransform(hitPosition, &stuck.embedWorld);
    } else {
        stuck.embedWorld = world;
        const Vec4 moved = Vec4_Add(Vec4_Add(Vec4_Scale(world.r[0], Vec4_GetX(embedPoint)),
                                             Vec4_Scale(world.r[1], Vec4_GetY(embedPoint))),
                                    Vec4_Scale(world.r[2], Vec4_GetZ(embedPoint)));
        stuck.embedWorld.r[3] = Vec4_WithW(Vec4_Add(world.r[3], StuckAxis(moved)), 1.0f);
    }
    const dc::tAttachments_tHand_tAttachMode* attach = CurrentMode();
    stuck.attachValue = attach != nullptr ? attach->ModeName : 0;
    stuck.hostId = hitObject;
    goGameObject* host = hitObject != 0 ? GameObjectId_Resolve(hitObject) : nullptr;
    if (host == nullptr) return;
    stuck.hostJointCount = JointCountOf(host);
    const Mat44 frame = HostFrame(host, stuck.hostJoint);
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, frame);
    Mat44::Mul(world, stuck.relativeToJoint, inverse);
    stuck.localHitPoint = Vec4_WithW(Mat44_Transform(Vec4_WithW(hitPosition, 1.0f), inverse), 1.0f);
    const Vec4 n = StuckAxis(hitNormal);
    stuck.localHitNormal = StuckAxis(
        Vec4_Add(Vec4_Add(Vec4_Scale(inverse.r[0], Vec4_GetX(n)), Vec4_Scale(inverse.r[1], Vec4_GetY(n))),
                 Vec4_Scale(inverse.r[2], Vec4_GetZ(n))));
    stuck.localAnchor = stuck.localHitPoint;
}

void tThrowable::RegisterWorldHit(Vec4 point, Vec4 normal, uint64_t struckObject) {
    if (stuck.worldHitLatch != 0) return;
    goGameObject* struck = struckObject != 0 ? GameObjectId_Resolve(struckObject) : nullptr;
    if (struck != nullptr && object != nullptr && HangsUnder(struck, object)) return;
    hitPosition = Vec4_WithW(point, 1.0f);
    hitNormal = StuckAxis(normal);
    hitObject = struckObject;
    stuck.hostJoint = -1;
    ComputeEmbedFrames();
    if (mode != nullptr) mode->target = hitPosition;
    // The host must resolve; a world host is held by the object itself (joint -1).
    if (stuck.hostId != 0 && GameObjectId_Resolve(stuck.hostId) != nullptr) stuck.worldHitLatch = 1;
}

void tThrowable::StickInWorld() {
    if (IsLoose() || stuck.hostId == 0) return;
    goGameObject* host = GameObjectId_Resolve(stuck.hostId);
    if (host == nullptr) return;
    stuck.worldHitLatch = 0;
    SetStatus(kTOSStuck);
    SetStuckType(kSTWorld);
    collisionWanted = 0;
    stuck.stuck = 1;
    if (pendingHit.pending != 0 && pendingHit.object == stuck.hostId) {
        // The pending creature: sticking in creatures is its own step.
        (void)ClearPendingCreatureHit();
    }
    ReportWeaponEmbed(host);
    AttachToHost();
    const ThrowableSeamHooks& hooks = ThrowableSeams();
    if (hitValid != 0 && hooks.materialEffect != nullptr)
        hooks.materialEffect(kWeaponImpactContact, hitPosition, hitNormal, stuck.hostId);
    goCreature* owner = Owner();
    if (hooks.moveTrigger != nullptr && owner != nullptr) hooks.moveTrigger(owner, kTriggerStuckOrFalling);
    ReportWeaponEvent("StuckInWorld");
}

void tThrowable::AttachToHost() {
    goGameObject* host = stuck.hostId != 0 ? GameObjectId_Resolve(stuck.hostId) : nullptr;
    if (host == nullptr || (object != nullptr && HangsUnder(host, object))) return;
    stuck.stuckTypeAtAttach = stuckType;
    stuckInId = stuck.hostId;
    if (object != nullptr) {
        const int32_t joint = stuck.hostJoint;
        object->transform.node.AttachToObject(host, joint >= 0 ? static_cast<uint16_t>(joint)
                                                               : kTransformJointModelRoot);
        Mat44 frame = HostFrame(host, joint);
        Mat44 world;
        Mat44::Mul(stuck.relativeToJoint, world, frame);
        object->transform.SetWorldMatrix(world);
        object->transform.node.Touch();
    }
    if (mode != nullptr) EndMode(nullptr, nullptr);
    flightTime = 0.0f;
}

void tThrowable::UpdateStuckHost() {
    collisionWanted = 0;
    if (stuck.stuck == 0) return;
    goGameObject* host = stuck.hostId != 0 ? GameObjectId_Resolve(stuck.hostId) : nullptr;
    if (host != nullptr) {
        if (host->controller != nullptr && host->controller->kind == kGoControllerBreakable) {
            StartFalling();
            return;
        }
        if (stuck.hostJoint >= 0 &&
            (host->skeleton == nullptr || stuck.hostJoint >= host->skeleton->jointCount)) {
            // The joint it is stuck in is gone.
            StartFalling();
            return;
        }
        if (stuck.recheck == 0) return;
        stuck.recheck = 0;
        hostLossHandled = 0;
        if (JointCountOf(host) == stuck.hostJointCount)
            AttachToHost();
        else
            StartFalling();
        return;
    }
    if (hostLossHandled == 0) {
        hostLossHandled = 1;
        if (object != nullptr) {
            // Where it was: the world keeps it.
            object->transform.node.DetachToWorld(currentTransform);
            object->transform.local = Mat44_Identity();
            object->transform.node.Touch();
        }
    }
    if (stuck.stuckTypeAtAttach == kSTWorld) {
        stuck.recheck = 1;
        return;
    }
    StartFalling();
}

void tThrowable::Unembed(bool orthonormalise) {
    if (object != nullptr) {
        goGameObject* parent = object->transform.node.parent;
        goCreature* owner = Owner();
        const dc::tAttachments_tThrowable* data = ThrowableData();
        if (parent != nullptr && (owner == nullptr || parent != owner->gameObject) && data != nullptr &&
            data->IsAxe != 0)
            SendWeaponEmbedHook(parent, "OnWeaponUnembed", owner != nullptr ? owner->gameObject : nullptr,
                                object);
        Mat44 world = GetObjectTransform();
        if (orthonormalise) Mat44_Orthonormalize(&world, Mat44(world));
        if (object->transform.node.HasActiveParent()) {
            object->transform.node.DetachToWorld(world);
            object->transform.local = Mat44_Identity();
            object->transform.node.Touch();
        }
    }
    stuck = StuckRecord_Default();
    stuckType = kSTNone;
}

bool tThrowable::GetStuckPoint(Vec4* out) const {
    if (stuck.stuck == 0) return false;
    goGameObject* host = stuck.hostId != 0 ? GameObjectId_Resolve(stuck.hostId) : nullptr;
    if (host == nullptr) return false;
    *out = Vec4_WithW(Mat44_Transform(Vec4_WithW(stuck.localAnchor, 1.0f), HostFrame(host, stuck.hostJoint)),
                      1.0f);
    return true;
}

float tThrowable::AngleToHitNormal(Vec4 direction) const {
    const Vec4 d = Vec4_Normalize3(StuckAxis(direction), Vec4_UnitZ());
    return std::acos(std::fmax(-1.0f, std::fmin(1.0f, Dot3(Vec4_Neg(StuckAxis(hitNormal)), d))));
}

void tThrowable::ReportWeaponEmbed(goGameObject* host) {
    const dc::tAttachments_tThrowable* data = ThrowableData();
    if (host == nullptr || data == nullptr || data->IsAxe == 0) return;
    if (g_embedHostCount < kEmbedHostCapacity) {
        g_embedHosts[g_embedHostCount++] = GameObjectId_Of(host);
    } else if (!g_loggedEmbedHostsFull) {
        g_loggedEmbedHostsFull = true;
        tb::DebugPrintf("tThrowable: the embed host list holds %d ids; a further host is not listed\n",
                        kEmbedHostCapacity);
    }
    goCreature* owner = Owner();
    SendWeaponEmbedHook(host, "OnWeaponEmbed", owner != nullptr ? owner->gameObject : nullptr, object);
}

} // namespace attachment
