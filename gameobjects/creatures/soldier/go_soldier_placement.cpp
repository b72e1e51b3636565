// A soldier's two placements (its controller transform and its object's local matrix), the
// blended steps that glide the object towards a target, and the placement modes.
#include "core/math/mat44_build.h"
#include "core/math/quat.h"
#include "core/system/engine_frame.h"
#include "core/threads/thread.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_game_object.h"

#include <algorithm>
#include <cmath>

namespace {

// A parent this close to the identity is used as its own inverse.
constexpr float kParentIdentityTolerance = 1.00016594e-4f;
// At this rate the power's base in CreatureBlend_Advance is 0, so an advance doubles the progress
// whatever the frame time.
constexpr float kBlendRateMax = 2.0f;
constexpr float kUprightCrossMin = 1e-30f;
// Towards an anchor the squared distance is tested, along a root path the distance itself.
constexpr float kPositionArrival = 1e-4f;
// A cosine: two unit axes count as aligned when less than about 2.6 degrees apart.
constexpr float kRotationArrival = 0.999f;

// base^n, with a base of 0 giving 0 whatever n.
float PowerOrZero(float base, float n) {
    // std::pow(0, 0) is 1, so without this case a blend at progress 1 would get weight 0 instead
    // of 1 on a step with dt 0.
    return base == 0.0f ? 0.0f : std::pow(base, n);
}

Mat44 ParentWorld(const goGameObject* object) {
    Mat44 parent = Mat44_Identity();
    // A null object gets the identity, so callers need no test of their own.
    if (object != nullptr)
        const_cast<goGameObject*>(object)->transform.node.GetParentWorldMatrix(&parent,
                                                                               Thread_IsMainThread());
    return parent;
}

// The affine inverse of the identity as this processor computes it (the reciprocal estimate may
// leave it a hair off): what an object without a parent is placed under, made once.
const Mat44 kIdentityInverse = [] {
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, Mat44_Identity());
    return inverse;
}();

// The inverse of the parent world matrix, and that matrix when asked for. Without an active
// parent the parent world is the identity, so nothing is read or inverted.
Mat44 ParentWorldInverse(const goGameObject* object, Mat44* parentWorld = nullptr) {
    // The object must not be null here; the callers in this file test it first.
    if (!object->transform.node.HasActiveParent()) {
        if (parentWorld != nullptr) *parentWorld = Mat44_Identity();
        return kIdentityInverse;
    }
    const Mat44 parent = ParentWorld(object);
    if (parentWorld != nullptr) *parentWorld = parent;
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, parent);
    return inverse;
}

// SetObjectWorldMatrix under a parent inverse the caller has already made.
void PlaceObjectWorld(goSoldier* soldier, const Mat44& matrix, const Mat44& parentInverse) {
    Mat44 used = matrix;
    // Under the lock the matrix gives just its heading and position. With zero tilt, a first row
    // of (0.8, 0.6, 0) yields z = (0, 0, 1) and x = (1, 0, 0): the pitch is gone and the heading
    // stays.
    if ((soldier->blendFlags & kBlendUprightLock) != 0) {
        const Vec4 up =
            Vec4_Normalize3(Vec4_Set(soldier->uprightTilt[0], 1.0f, soldier->uprightTilt[1], 0.0f));
        const Vec4 z = Vec4_Normalize3(Vec4_Cross3(matrix.r[0], up));
        Vec4 x = Vec4_Cross3(up, z);
        // When the first row runs along the up axis the cross products collapse to about zero, and
        // normalizing x would divide by that length.
        if (Vec4_GetX(Vec4_LengthSquared3(x)) > kUprightCrossMin) x = Vec4_Normalize3(x);
        used = Mat44_FromRows(Vec4_WithW(x, 0.0f), Vec4_WithW(up, 0.0f), Vec4_WithW(z, 0.0f), matrix.r[3]);
    }
    Mat44 local;
    Mat44::Mul(used, local, parentInverse);
    goTransform& transform = soldier->gameObject->transform;
    // The scale goes on the three axes but not on the translation row, so a change of objectScale
    // does not shift the object. Callers pass unscaled axes.
    for (int r = 0; r < 3; ++r) transform.local.r[r] = Vec4_Scale(local.r[r], soldier->objectScale);
    transform.local.r[3] = local.r[3];
    // Writes to the object's local matrix in this file end with Touch on its node; keep the two
    // together when adding another.
    transform.node.Touch();
}

} // namespace

// The fraction of the way to cover in this step. Progress is the fraction per 1/60 second, and
// what remains is compounded over longer steps: progress 0.25 at dt 1/30 gives 1 - 0.75^2 =
// 0.4375, the same as two steps of 0.25.
float CreatureBlend_Weight(const CreatureBlend& blend, float dt) {
    return 1.0f - PowerOrZero(1.0f - blend.progress, dt * 60.0f);
}

// Grows the progress for the next step, so callers take the weight first. At dt 1/60 the factor
// equals the rate: progress 0.2 at rate 1.25 becomes 0.25. A rate of 1 holds the progress steady.
// Returns true when the blend reached 1 and was reset.
bool CreatureBlend_Advance(CreatureBlend* blend, float dt) {
    // A rate outside [0, 2] would take a power of a negative number: no progress, no NaN.
    const float rate = std::clamp(std::isnan(blend->rate) ? 1.0f : blend->rate, 0.0f, kBlendRateMax);
    blend->progress *= 2.0f - PowerOrZero(2.0f - rate, dt * 60.0f);
    if (blend->progress >= 1.0f) {
        *blend = CreatureBlend{};
        return true;
    }
    return false;
}

void goCreature::DetachKeepingPlacement() {
    placementWord = 0;
    // The world matrix has to be read while the parent is still attached; after the detach the
    // parent's share of it would be lost.
    GetWorldMatrix(&localTransform);
    if (gameObject != nullptr) gameObject->DetachFromParent();
}

// Decides which space localTransform is in: the parent's when true, the world's when false. The
// setters below branch on it, so they must agree with whatever reads the transform. A record
// parent counts only with bit 0 of its flags set.
bool goSoldier::IsRelativelyPlaced() const {
    if (gameObject == nullptr) return false;
    const goTransformNode& node = gameObject->transform.node;
    if (node.kind == kTransformParentObject || node.kind == kTransformParentModelRoot)
        return node.parent != nullptr;
    return node.kind == kTransformParentRecord && node.record != nullptr &&
           (node.record->recordFlags & 1) != 0;
}

void goSoldier::GetParentInverse(Mat44* out) const {
    const Mat44 parent = ParentWorld(gameObject);
    const Mat44 identity = Mat44_Identity();
    bool nearIdentity = true;
    for (int r = 0; r < 4 && nearIdentity; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(std::fabs(Mat44_Get(parent, r, c) - Mat44_Get(identity, r, c)) <
                  kParentIdentityTolerance)) {
                nearIdentity = false;
                break;
            }
    if (nearIdentity)
        *out = parent;
    else
        Mat44_InverseAffine(out, parent);
}

// Moves the controller transform and leaves the object's matrix alone. Orthonormalizing first
// strips scale from the input. Returns 0 for a relatively placed soldier or one without an object,
// otherwise the node's kind.
int32_t goSoldier::SetWorldTransform(const Mat44& matrix) {
    Mat44 upright;
    Mat44_Orthonormalize(&upright, matrix);
    if (IsRelativelyPlaced()) {
        Mat44 inverse;
        GetParentInverse(&inverse);
        Mat44::Mul(upright, localTransform, inverse);
        return 0;
    }
    localTransform = upright;
    return gameObject != nullptr ? gameObject->transform.node.kind : 0;
}

void goSoldier::SetRootPosition(Vec4 point) {
    if (IsRelativelyPlaced()) {
        Mat44 inverse;
        GetParentInverse(&inverse);
        // Only the translation row is replaced, so the facing survives. The point is used with the
        // w it came with, unlike in SetObjectWorldPosition.
        localTransform.r[3] = Mat44_Transform(point, inverse);
        return;
    }
    localTransform.r[3] = point;
}

void goSoldier::SetObjectWorldMatrix(const Mat44& matrix) {
    if (gameObject == nullptr) return;
    PlaceObjectWorld(this, matrix, ParentWorldInverse(gameObject));
}

void goSoldier::SetObjectWorldPosition(Vec4 point) {
    if (gameObject == nullptr) return;
    const Mat44 inverse = ParentWorldInverse(gameObject);
    // Forcing w to 1 lets the inverse's translation take part, and frees callers from caring what
    // w their vector sums ended up with. The axes, and the scale in them, are kept; the upright
    // lock plays no part here.
    gameObject->transform.local.r[3] = Mat44_Transform(Vec4_WithW(point, 1.0f), inverse);
    gameObject->transform.node.Touch();
}

void goSoldier::SetObjectLocalMatrix(const Mat44& matrix) {
    if (gameObject == nullptr) return;
    gameObject->transform.local = matrix;
    gameObject->transform.node.Touch();
}

void goSoldier::StartPositionBlend() {
    if ((blendFlags & kBlendLocked) != 0) return;
    positionBlend = {kPositionBlendStart, kPositionBlendRate};
    // The started flag lasts for one blended step: that step begins at the bare anchor or base and
    // skips the arrival test, then clears the flag.
    blendFlags = uint8_t((blendFlags & ~kBlendKeepHeight) | kBlendPositionStarted);
}

void goSoldier::StartRotationBlend(float progress, float rate) {
    if ((blendFlags & kBlendLocked) != 0) return;
    rotationBlend = {progress, rate};
    // True for a progress of exactly 1 (and for NaN); a start at 0.2, say, leaves the flag as it
    // was.
    if (!(progress < 1.0f) && !(progress > 1.0f)) blendFlags |= kBlendRotationStarted;
}

void goSoldier::BlendPositionTowards(Vec4 anchor, Vec4 goal, Vec4 offset, float dt) {
    // A finished or snapped blend lands on the goal at once and releases the lock. The snap flag
    // is read but not cleared, so it keeps acting on later steps.
    if (CreatureBlend_Done(positionBlend) || (blendFlags & kBlendSnap) != 0) {
        blendFlags &= uint8_t(~kBlendLocked);
        SetObjectWorldPosition(goal);
        return;
    }
    Vec4 from =
        (blendFlags & (kBlendPositionStarted | kBlendLocked)) != 0 ? anchor : Vec4_Add(anchor, offset);
    if ((blendFlags & kBlendKeepHeight) != 0) from = Vec4_SetY(from, Vec4_SplatY(goal));
    // The object's present position is not an input: each step is measured afresh from the anchor.
    // With from at x = 0, goal at x = 10 and progress 0.25, a 1/60 second step places it at 2.5,
    // and the growing progress carries later steps further.
    const Vec4 placed =
        Vec4_Add(from, Vec4_Scale(Vec4_Sub(goal, from), CreatureBlend_Weight(positionBlend, dt)));
    SetObjectWorldPosition(placed);
    const bool done = CreatureBlend_Advance(&positionBlend, dt);
    // The distance is squared, so arrival means within 0.01 units of the anchor. A step that
    // starts on the anchor could pass this with a small weight, hence the test of the started
    // flag.
    if (!done && (blendFlags & kBlendPositionStarted) == 0 &&
        Vec4_GetX(Vec4_LengthSquared3(Vec4_Sub(placed, anchor))) < kPositionArrival)
        positionBlend = CreatureBlend{};
    blendFlags &= uint8_t(~kBlendPositionStarted);
}

void goSoldier::BlendPositionStep(Vec4 previousRoot, Vec4 root, Vec4 base, Vec4 offset, float dt) {
    // The controller takes the new root at once; the blend below only smooths the object.
    SetRootPosition(root);
    const Vec4 target = Vec4_Add(root, offset);
    if (CreatureBlend_Done(positionBlend) || (blendFlags & kBlendSnap) != 0) {
        blendFlags &= uint8_t(~kBlendLocked);
        SetObjectWorldPosition(target);
        return;
    }
    // After the first step the base is carried along with the root's own movement: base 4 with the
    // root going from 10 to 11 starts from 5, so the object does not lag behind a moving root.
    Vec4 from = (blendFlags & (kBlendPositionStarted | kBlendLocked)) != 0
                    ? base
                    : Vec4_Add(base, Vec4_Sub(root, previousRoot));
    if ((blendFlags & kBlendKeepHeight) != 0) from = Vec4_SetY(from, Vec4_SplatY(root));
    const Vec4 placed =
        Vec4_Add(from, Vec4_Scale(Vec4_Sub(target, from), CreatureBlend_Weight(positionBlend, dt)));
    SetObjectWorldPosition(placed);
    const bool done = CreatureBlend_Advance(&positionBlend, dt);
    if (!done && (blendFlags & kBlendPositionStarted) == 0 &&
        Vec4_GetX(Vec4_Length3(Vec4_Sub(placed, root))) < kPositionArrival)
        positionBlend = CreatureBlend{};
    blendFlags &= uint8_t(~kBlendPositionStarted);
}

void goSoldier::BlendRotationStep(const Mat44& matrix, float dt) {
    if (gameObject == nullptr) return;
    // One read of the parent world serves the current placement and the write after it.
    Mat44 parent;
    const Mat44 inverse = ParentWorldInverse(gameObject, &parent);
    goTransform& transform = gameObject->transform;
    Mat44 current;
    Mat44::Mul(transform.node.local, current, parent);
    // The object's world matrix: its local matrix, then the node's, then the parent's. The output
    // is also an operand here, so Mul has to allow that.
    Mat44::Mul(transform.local, current, current);
    if (CreatureBlend_Done(rotationBlend) || (blendFlags & kBlendSnap) != 0) {
        // Takes the axes from the target and the position from the object, so that turning never
        // moves it.
        PlaceObjectWorld(this, Mat44_FromRows(matrix.r[0], matrix.r[1], matrix.r[2], current.r[3]), inverse);
        return;
    }
    const Quat to = Quat_FromMatrix(matrix);
    const Quat from = Quat_FromMatrix(current);
    Quat q = Quat_Slerp(from, to, Vec4_Splat(CreatureBlend_Weight(rotationBlend, dt)));
    // Brings the interpolated quaternion back to unit length, since the matrix built from it
    // should be a pure rotation.
    q.v = Vec4_Scale(q.v, 1.0f / std::sqrt(Vec4_GetX(Vec4_Dot4(q.v, q.v))));
    Mat44 placed;
    Mat44_FromQuatPos(&placed, q, Vec4_WithW(current.r[3], 1.0f));
    PlaceObjectWorld(this, placed, inverse);
    const bool done = CreatureBlend_Advance(&rotationBlend, dt);
    if (!done && (blendFlags & kBlendRotationStarted) == 0) {
        bool arrived = true;
        // All three axes are compared because a turn about one axis leaves that axis unchanged,
        // with a dot product of 1.
        for (int axis = 0; axis < 3; ++axis)
            arrived = arrived && Vec4_GetX(Vec4_Dot3(placed.r[axis], matrix.r[axis])) > kRotationArrival;
        if (arrived) rotationBlend = CreatureBlend{};
    }
    blendFlags &= uint8_t(~kBlendRotationStarted);
}

void goSoldier::PlaceByMode(uint32_t mode, const Mat44& matrix, const Mat44& creatureWorld,
                            const Mat44& objectWorld) {
    switch (mode) {
    case 18:
        // Stored as given, with neither the parent inverse nor orthonormalizing: in this mode the
        // matrix must already be in the space of localTransform.
        localTransform = matrix;
        SetObjectWorldMatrix(objectWorld);
        break;
    case 32:
        SetWorldTransform(matrix);
        SetObjectWorldMatrix(matrix);
        break;
    case 33:
        // The object's own matrix is left as it is; just the controller moves.
        SetWorldTransform(matrix);
        break;
    case 34:
        SetWorldTransform(matrix);
        SetObjectWorldMatrix(objectWorld);
        break;
    default:
        SetWorldTransform(creatureWorld);
        SetObjectWorldMatrix(objectWorld);
        break;
    }
}

// Placement, teleport and scale

namespace {

// rootOffset through the axes and translation row of the matrix (its w weighs row 3).
Vec4 OffsetThrough(Vec4 offset, const Mat44& m) {
    // With offset (0, 1, 0), identity axes and a translation of (5, 0, 0), a w of 0 gives (0, 1,
    // 0) and a w of 1 gives (5, 1, 0).
    Vec4 out = Vec4_Scale(m.r[0], Vec4_GetX(offset));
    out = Vec4_Add(out, Vec4_Scale(m.r[1], Vec4_GetY(offset)));
    out = Vec4_Add(out, Vec4_Scale(m.r[2], Vec4_GetZ(offset)));
    return Vec4_Add(out, Vec4_Scale(m.r[3], Vec4_GetW(offset)));
}

} // namespace

void goCreature::SetScale(float x, float y, float z) {
    const float m = std::max({x, y, z});
    // Keeps the proportions in xyz and the largest component in w: (2, 4, 1) becomes (0.5, 1,
    // 0.25, 4). A largest component of 0 or less is stored undivided, which avoids dividing by
    // zero.
    scaleVector = m > 0.0f ? Vec4_Set(x / m, y / m, z / m, m) : Vec4_Set(x, y, z, m);
}

void goSoldier::PlaceAt(const Mat44& matrix) {
    poseBlendFlags = 0;
    std::fill(std::begin(poseBlend), std::end(poseBlend), 1.0f);
    SetWorldTransform(matrix);
    SetObjectWorldMatrix(matrix);
    placedPosition = matrix.r[3];
    rootDelta = Vec4_Zero();
    Mat44 world;
    GetWorldMatrix(&world);
    // Restarting the root history here keeps the jump out of rootDelta: MoveRootTowards subtracts
    // this position next time, and would otherwise report the whole distance as movement. The
    // world matrix is read after SetWorldTransform so that it has the new axes.
    lastRootPosition = Vec4_Add(OffsetThrough(rootOffset, world), matrix.r[3]);
    if (brain != nullptr) {
        goCreatureController* input = brain->AsPlayer() != nullptr    ? brain
                                      : brain->AsVehicle() != nullptr ? brain
                                                                      : nullptr;
        if (input != nullptr) InputSource_MarkPlaced(input);
    }
}

void goSoldier::Teleport(const Mat44& matrix, uint32_t collisionFlags) {
    Mat44 placed;
    Mat44_Orthonormalize(&placed, matrix);
    Mat44 old;
    // Has to be read before PlaceAt overwrites the placement, as the camera's delta is built from
    // it.
    GetWorldMatrix(&old);
    PlaceAt(placed);
    goPlayer* player = goPlayer_Current();
    if (player != nullptr && brain == player && CameraState_Mode() == 3) {
        // The old placement is rigid: its inverse is the transposed rotation with the negated,
        // rotated translation.
        Mat44 inverse;
        Mat44_InverseAffine(&inverse, old);
        Mat44 delta;
        // The new placement expressed in the old one's frame: unrotated, going from x = 10 to x =
        // 15 gives a translation of 5.
        Mat44::Mul(placed, delta, inverse);
        CameraState_ApplyTeleport(delta);
    }
    teleportFrame = Engine_FrameNumber();
    ResetCollision(collisionFlags);
}

void goSoldier::TeleportRelative(const Mat44& matrix, bool isWorld, bool keepCollisionMode) {
    Mat44 m = matrix;
    if (!isWorld) {
        Mat44 world;
        GetWorldMatrix(&world);
        // Only the three axes are combined with the creature's. Row 3 stays as passed in, so the
        // position is a world position even when isWorld is false.
        for (int i = 0; i < 3; ++i) m.r[i] = Mat44_Transform(world.r[i], matrix);
    }
    SetSpawnTransform(m, true);
    Teleport(m, keepCollisionMode ? 1u : 3u);
}

void goSoldier::BlendTowards(Vec4 target, Vec4 start, const Mat44& orientation, float dt) {
    BlendRotationStep(orientation, dt);
    // The parameter called target fills the anchor, where the step starts, and start fills the
    // goal, where it ends.
    BlendPositionTowards(target, start, placedPosition, dt);
}

void goSoldier::MoveRootTowards(Vec4 target, Vec4 rootPosition, const Mat44& orientation, float dt,
                                float rootHeight) {
    if (gameObject == nullptr) return;
    // Must come before lastRootPosition is overwritten, or the delta would be zero.
    rootDelta = Vec4_Sub(rootPosition, lastRootPosition);
    lastRootPosition = rootPosition;
    Mat44 world;
    GetWorldMatrix(&world);
    const Vec4 origin = Vec4_Sub(rootPosition, OffsetThrough(rootOffset, world));
    BlendRotationStep(orientation, dt);
    BlendPositionTowards(target, origin, placedPosition, dt);
    Mat44 current, placed;
    gameObject->transform.GetWorldMatrix(&current);
    // Takes the object's scale back out of its world matrix; SetObjectWorldMatrix applies it again
    // below.
    Mat44_Orthonormalize(&placed, current);
    // Recorded before the lean correction below, so that correction does not feed into the next
    // step's offset.
    placedPosition = placed.r[3];
    const float e = Vec4_GetY(rootOffset);
    // Makes a leaning body pivot about the point rootHeight - e along its up axis. Upright, the
    // two terms cancel. With e = 1, rootHeight = 0.4 and up (0.6, 0.8, 0), the position shifts by
    // (0.36, 0.48 - 0.6, 0) = (0.36, -0.12, 0), which holds the pivot where an upright body would
    // have it.
    placed.r[3] = Vec4_Add(Vec4_Add(placed.r[3], Vec4_Scale(placed.r[1], e - rootHeight)),
                           Vec4_Set(0.0f, rootHeight - e, 0.0f, 0.0f));
    SetObjectWorldMatrix(placed);
}
