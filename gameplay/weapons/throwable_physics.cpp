// The thrown weapon as a physics object: the body on the object's joint "PhysicsObject", the
// fall (kTOSFalling), the rest on the ground (kTOSOnGround) with the object following the body,
// and the ways a weapon leaves its owner: detaching for good, letting go and the script drops.
#include "gameplay/weapons/throwable.h"

#include "core/math/ranmar.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "gameplay/weapons/hand_seams.h"
#include "gameplay/weapons/throwable_seams.h"
#include "gameplay/weapons/weapon_hits.h"

#include <cmath>

namespace attachment {

namespace {

constexpr uint64_t kPhysicsJointHash = StringHash64NoCase("PhysicsObject");
// The object's clients woken when it leaves its owner.
constexpr int32_t kClientTypeWokenOnRelease = 4;
constexpr uint32_t kObjectWakesClientsOnRelease = 0x1;
// OnDrop draws each spin component between minus and plus this value, so a dropped weapon tumbles
// a little differently each time.
constexpr float kDropSpin = 0.31415927f;
constexpr float kVerticalDropSpinShare = 0.4f;
constexpr float kDefaultBounce = 0.01f;

// The pointer is the lookup key. The owner is kept as an id, so it can be compared later without
// holding a pointer to the creature.
struct BorrowedPair {
    goGameObject* object;
    uint64_t owner; // the owner's object id
};
// Live entries fill slots 0 to g_borrowedCount - 1, in no fixed order because removal swaps.
constexpr int32_t kBorrowedCapacity = 64;
BorrowedPair g_borrowed[kBorrowedCapacity];
int32_t g_borrowedCount = 0;
bool g_loggedBorrowedFull = false;

Mat44 Orthonormal(const Mat44& m) {
    Mat44 out;
    Mat44_Orthonormalize(&out, m);
    return out;
}

float Speed(Vec4 v) {
    return std::sqrt(Dot3(v, v));
}

} // namespace

// A null object or one already listed is ignored, so a second call does not change the recorded
// owner. A full table drops the new entry and logs that once. An owner without a game object is
// recorded as id 0.
void BorrowedObjects_Add(goGameObject* object, goCreature* owner) {
    if (object == nullptr || BorrowedObjects_Find(object, nullptr)) return;
    if (g_borrowedCount >= kBorrowedCapacity) {
        if (!g_loggedBorrowedFull) {
            g_loggedBorrowedFull = true;
            tb::DebugPrintf("tThrowable: %d borrowed objects are listed; a further one is not\n",
                            kBorrowedCapacity);
        }
        return;
    }
    const uint64_t ownerId = owner != nullptr && owner->gameObject != nullptr ? GameObjectId_Of(owner->gameObject) : 0;
    g_borrowed[g_borrowedCount++] = BorrowedPair{object, ownerId};
}

// The last entry moves into the freed slot. With three entries, removing slot 0 copies slot 2
// there and leaves a count of 2. Returns false when the object is not listed.
bool BorrowedObjects_Remove(const goGameObject* object) {
    for (int32_t i = 0; i < g_borrowedCount; ++i)
        if (g_borrowed[i].object == object) {
            g_borrowed[i] = g_borrowed[--g_borrowedCount];
            return true;
        }
    return false;
}

// The owner argument may be null for a plain membership test. It is written on a match alone, so
// callers set their own default first.
bool BorrowedObjects_Find(const goGameObject* object, uint64_t* owner) {
    for (int32_t i = 0; i < g_borrowedCount; ++i)
        if (g_borrowed[i].object == object) {
            if (owner != nullptr) *owner = g_borrowed[i].owner;
            return true;
        }
    return false;
}

int32_t BorrowedObjects_Count() {
    return g_borrowedCount;
}

// Old pairs stay in the array but are out of reach once the count is zero. The flag for the
// full-table message is not reset, so that message is not repeated.
void BorrowedObjects_Clear() {
    g_borrowedCount = 0;
}

// The body

int32_t tThrowable::ResetPhysicsJoint(anmSkeleton* skeleton) {
    if (skeleton == nullptr) return -1;
    const int32_t joint = anmSkeleton_FindJointByHash(skeleton, kPhysicsJointHash);
    if (joint >= 0) anmSkeleton_SetJointLocalMatrix(skeleton, joint, Mat44_Identity());
    return joint;
}

// The three fields are reset first, so an early return leaves no binding from a previous object.
// The matrix bodyOffset then holds the joint's placement relative to the object, which both
// directions of syncing rely on. It must be rebuilt whenever the object changes.
void tThrowable::BindPhysicsBody() {
    physicsBody = nullptr;
    bodyOffset = Mat44_Identity();
    hitSurfaceJoint = -1;
    if (object == nullptr) return;
    const dc::tAttachments_tThrowable* data = ThrowableData();
    if (object->skeleton != nullptr && data != nullptr && data->HitSurfaceJointName != 0)
        hitSurfaceJoint = anmSkeleton_FindJointByHash(object->skeleton, data->HitSurfaceJointName);
    const int32_t joint =
        object->skeleton != nullptr ? anmSkeleton_FindJointByHash(object->skeleton, kPhysicsJointHash) : -1;
    physicsBody = ThrowableBody_Find(object, joint, &bodyStorage);
    if (physicsBody == nullptr) return;
    Mat44 bone, world;
    goGameObject_GetJointWorldMatrix(object, joint, &bone);
    object->transform.GetWorldMatrix(&world);
    // The object's world matrix is orthonormalized before inverting, so its scale does not end up
    // in the offset.
    const Mat44 inverse = Mat44_Inverse(Orthonormal(world));
    Mat44::Mul(bone, bodyOffset, inverse);
    // A broken offset would spread into each later placement of body and object, so identity
    // stands in and puts the body at the object's origin.
    if (!Mat44_IsFinite(bodyOffset)) bodyOffset = Mat44_Identity();
    physicsBody->SetSkeletonDriven(true);
}

// Moves the body to the object: offset times object world gives the body world. The linear
// velocity is cleared as well, so a caller that wants the weapon to keep moving must set it
// afterwards.
void tThrowable::SyncBodyToObject() {
    if (!IsPhysicsActive() || object == nullptr) return;
    Mat44 world, placed;
    object->transform.GetWorldMatrix(&world);
    Mat44::Mul(bodyOffset, placed, world);
    physicsBody->SetWorldMatrix(Orthonormal(placed));
    physicsBody->SetLinearVelocity(Vec4_Zero());
}

void tThrowable::SyncSkeletonFromBody() {
    if (!IsPhysicsActive() || !IsLoose() || object == nullptr) return;
    if (object->skeleton != nullptr && physicsBody->Joint() >= 0)
        anmSkeleton_SetJointLocalMatrix(object->skeleton, physicsBody->Joint(), bodyOffset);
    physicsBody->SetSkeletonDriven(true);
    physicsBody->SetWritesNode(false);
}

// Hands the weapon over to the simulation. A running return flight blocks this unless force is
// set, and a weapon that is already loose or has no active body is left alone. Callers must
// therefore check IsPhysicsActive() again before using the body.
void tThrowable::StartFalling(bool force) {
    if (mode != nullptr && !mode->ended && mode->IsReturnMode() && !force) return;
    if (IsLoose() || !IsPhysicsActive()) return;
    const dc::tAttachments_tThrowable* own = ThrowableData();
    if (own == nullptr || own->SubType != kThrowChained) {
        if (own != nullptr && own->ModeOutOfHand != 0) SelectGrip(own->ModeOutOfHand, false, true, false);
    }
    if (IsInHandOrStuck()) Unembed(true);
    // The body moves the object from now on: nothing may hang it anywhere else.
    if (object != nullptr && object->transform.node.HasActiveParent()) {
        // The world matrix is read while the parent still holds the object, so the weapon stays
        // where it was when the link is cut.
        Mat44 world;
        object->transform.GetWorldMatrix(&world);
        object->transform.node.DetachToWorld(Orthonormal(world));
        object->transform.local = Mat44_Identity();
        object->transform.node.Touch();
    }
    // A flight would go on moving the object against the body.
    if (mode != nullptr) EndMode(nullptr, nullptr);
    ClearFlightFlags();
    SetStatus(kTOSFalling);
    ResetStuckRecord();
    stuckType = kSTNone;
    physicsBody->SetKinematic(false);
    // FollowBody takes a falling body at rest for a landed one, so a body still asleep here would
    // be reported as on the ground without having fallen.
    if (physicsBody->IsAtRest()) physicsBody->ClearSleep();
    physicsBody->SetSkeletonDriven(false);
    physicsBody->SetWritesNode(false);
    SyncBodyToObject();
    const ThrowableSeamHooks& hooks = ThrowableSeams();
    goCreature* owner = Owner();
    if (hooks.moveTrigger != nullptr && owner != nullptr) hooks.moveTrigger(owner, kTriggerStuckOrFalling);
    ReportWeaponEvent("FallingInPhysics");
}

// The reverse of SyncBodyToObject: the object is placed from the body. The landing check comes
// first, and the object goes on following the body after it has landed.
void tThrowable::FollowBody() {
    if (status == kTOSFalling && IsPhysicsActive() && physicsBody->IsAtRest()) {
        ReportWeaponEvent("OnGround");
        SetStatus(kTOSOnGround);
    }
    if (!IsPhysicsActive() || object == nullptr) return;
    Mat44 body = physicsBody->GetWorldMatrix();
    // A body below the floor height is lifted back to it with x and z kept. The local matrix is
    // corrected too, so the object is placed from the lifted position in this same call. Clearing
    // the velocity stops it from carrying on downwards.
    if (Vec4_GetY(body.r[3]) < kWorldFloorHeight) {
        body.r[3] = Vec4_Set(Vec4_GetX(body.r[3]), kWorldFloorHeight, Vec4_GetZ(body.r[3]), 1.0f);
        physicsBody->SetPosition(body.r[3]);
        physicsBody->SetLinearVelocity(Vec4_Zero());
    }
    // This must stay after the landing check above, which reads the same rest state.
    if (physicsBody->IsAtRest()) physicsBody->ClearSleep();
    Mat44 world;
    // Undoes the offset. With no rotation, an offset of (0, 1, 0) and a body at (5, 3, 2) put the
    // object at (5, 2, 2).
    Mat44::Mul(Mat44_Inverse(bodyOffset), world, body);
    // With a non-finite result the object keeps its last good placement.
    if (!Mat44_IsFinite(world)) return;
    if (object->skeleton != nullptr && physicsBody->Joint() >= 0)
        anmSkeleton_SetJointLocalMatrix(object->skeleton, physicsBody->Joint(), bodyOffset);
    object->transform.SetWorldMatrix(world);
    object->transform.node.Touch();
    collisionWanted = 0;
}

// Leaving the owner

void tThrowable::SetAttachModeUnlessChained(uint64_t modeName, bool noAttach, bool applyNow) {
    const dc::tAttachments_tThrowable* own = ThrowableData();
    if (own != nullptr && own->SubType == kThrowChained) return;
    SelectGrip(modeName, noAttach, applyNow, false);
}

// The grip changes first, then the weapon is pulled free if its status, its running mode or its
// stuck type says it is held or embedded. Those three are tested separately because one of them is
// enough. No fall is started here.
void tThrowable::LetGo() {
    const dc::tAttachments_tThrowable* own = ThrowableData();
    if (own != nullptr && own->ModeOutOfHand != 0) SetAttachModeUnlessChained(own->ModeOutOfHand, false, true);
    const bool holds = mode != nullptr && !mode->ended && mode->HoldsEmbedded();
    if ((status & (kTOSInHand | kTOSInHandThrowStart | kTOSStuck | kTOSRipOut)) != 0 || holds ||
        stuckType != kSTNone)
        Unembed(true);
}

void tThrowable::LetGoAndUpdate() {
    LetGo();
    UpdateThrowMode();
}

// Ends the link between this throwable and its object. The event goes out while both are still
// known, the fall and LetGo need the object, and only then is the pointer dropped and the state
// reset. With drop set, a weapon neither in hand nor stuck starts falling first.
void tThrowable::Detach(bool drop, bool notify) {
    detachRequested = 0;
    collisionWanted = 0;
    UpdateCollisionRegistration();
    goCreature* owner = Owner();
    goGameObject* ownerObject = owner != nullptr ? owner->gameObject : nullptr;
    if (notify && object != nullptr) SendWeaponEvent(object, "OnThrowableDetach", ownerObject, object, "Detaching", "");
    if (object != nullptr && (object->state & kObjectWakesClientsOnRelease) != 0)
        goGameObject_EnableClientType(object, kClientTypeWokenOnRelease, true, false);
    if (drop && object != nullptr && !IsInHandOrStuck()) {
        // The speed it had before the body took over (StartFalling zeroes the body's).
        const Vec4 tracked = velocity;
        const float spin = angularSpeed;
        const auto* modeData = static_cast<const dc::tThrowModeData*>(throwModeData);
        const float bounce = modeData != nullptr ? modeData->BounceAmount : kDefaultBounce;
        StartFalling();
        // StartFalling may have refused, so the body is checked again. With seamlessPhysics set,
        // the launch values below are skipped.
        if (IsPhysicsActive() && seamlessPhysics == 0) {
            Vec4 leaving = Vec4_WithW(tracked, 0.0f);
            const float speed = Speed(leaving);
            // The direction is kept and the length capped: at twice kDetachMaxSpeed the vector is
            // scaled by 0.5.
            if (speed >= 0.1f && speed > kDetachMaxSpeed) leaving = Vec4_Scale(leaving, kDetachMaxSpeed / speed);
            physicsBody->SetLinearVelocity(leaving);
            const Vec4 axis = Vec4_WithW(physicsBody->GetWorldMatrix().r[0], 0.0f);
            // The spin turns about the body's first axis and shrinks with the square of the
            // bounce. The default 0.01 leaves a factor of 0.0001, so a spin of 20 becomes 0.002.
            physicsBody->SetAngularVelocity(Vec4_Scale(axis, spin * bounce * bounce));
            physicsBody->SetBodyCoefficientA(bounce);
            physicsBody->SetStateCoefficientB(0.98f);
            physicsBody->SetStateCoefficientA(1.0f);
            physicsBody->SetBodyCoefficientB(1.4f);
            // StartFalling switched this off. The object pointer is cleared below, after which
            // FollowBody returns early, so the body has to write the node itself.
            physicsBody->SetWritesNode(true);
            physicsBody->SetSkeletonDriven(false);
        }
    }
    LetGo();
    if (object != nullptr) {
        BorrowedObjects_Remove(object);
        const dc::tAttachments_tThrowable* own = ThrowableData();
        if (own != nullptr && (own->Flags & kFSynchWithCreature) != 0) tAnimSystem_RemoveExtraState(owner, object);
        if (gameObject == object) Unbind();
        // The world keeps the object: the pool no longer gets it back from us.
        object = nullptr;
        borrowed = false;
    }
    SetStatus(kTOSInvalid);
    ResetStuckRecord();
    stuckType = kSTNone;
    UpdateEquippedAnim();
    ResetState();
    if (system != nullptr) {
        // The attach name must be used before the descriptor is reset to defaults on the next
        // line.
        if (system->throwable.attachName != 0) (void)system->PopAttachmentSet(system->throwable.attachName);
        ThrowableDesc_InitDefaults(&system->throwable);
        system->throwable.object = 0;
    }
}

void tThrowable::OnDrop(const dc::tActionThrowableDrop& request_) {
    if (object == nullptr) return;
    goCreature* owner = Owner();
    goGameObject* ownerObject = owner != nullptr ? owner->gameObject : nullptr;
    goGameObject* parent = object->transform.node.HasActiveParent() ? object->transform.node.parent : nullptr;
    // Sent before the switch, because falling cuts the parent link that names the receiver.
    if (stuckType != kSTNone && parent != nullptr)
        SendWeaponEvent(parent, "OnWeaponUnembedStart", ownerObject, object, "OnDrop", "");
    // Hanging on its owner and not held: it stays there.
    if (parent != nullptr && parent == ownerObject && !IsInHand()) return;
    goGameObject_EnableClientType(object, kClientTypeWokenOnRelease, true, false);
    switch (request_.DropMode) {
    case kDMInheritVelocity:
    case kDMVerticalDrop:
        // Forced, so a script drop also ends a weapon's return flight. The velocities come after
        // it because the call clears the linear one.
        StartFalling(true);
        if (IsPhysicsActive()) {
            physicsBody->SetLinearVelocity(Vec4_Set(0.0f, -0.1f, 0.0f, 0.0f));
            physicsBody->SetAngularVelocity(Vec4_Set(Ranmar_RandomRange(-kDropSpin, kDropSpin),
                                                     Ranmar_RandomRange(-kDropSpin, kDropSpin),
                                                     Ranmar_RandomRange(-kDropSpin, kDropSpin), 0.0f));
        }
        break;
    case kDMHoldSpin:
        LetGoAndUpdate();
        break;
    case kDMFreeze:
        // LetGo has to run before the stuck state is set. In the other order it would see
        // kTOSStuck and unembed the weapon again.
        LetGo();
        stuck.stuck = 0;
        SetStatus(kTOSStuck);
        stuckType = kSTWorld;
        break;
    default:
        // A mode the data does not know: the weapon is left as it is.
        break;
    }
    // Runs after the shared case and overrides it: no linear speed, and each spin component cut
    // from at most about 0.314 to about 0.126.
    if (request_.DropMode == kDMVerticalDrop && IsPhysicsActive()) {
        physicsBody->SetLinearVelocity(Vec4_Zero());
        physicsBody->SetAngularVelocity(Vec4_Scale(physicsBody->GetAngularVelocity(), kVerticalDropSpinShare));
    }
    // Detach clears the object pointer, so the code after this must not use it.
    if (borrowed) Detach(true, true);
    if (mode != nullptr) EndMode(nullptr, nullptr);
    throwModeData = nullptr;
    flightTime = 0.0f;
}

// The table gives the owner's id, and a registered throwable must match both object and owner and
// have Type 1. It is detached without a fall, since the object is going away, and Detach removes
// the table entry. If none matches, the entry is removed at the end.
void tThrowable::OnBorrowedObjectDestroyed(goGameObject* destroyed) {
    uint64_t ownerId = 0;
    if (destroyed == nullptr || !BorrowedObjects_Find(destroyed, &ownerId)) return;
    for (int32_t i = 0; i < RegisteredCount(); ++i) {
        tThrowable* t = Registered(i);
        if (t == nullptr || t->object != destroyed) continue;
        goCreature* owner = t->Owner();
        if (owner == nullptr || owner->gameObject == nullptr || GameObjectId_Of(owner->gameObject) != ownerId) continue;
        const dc::tAttachments_tThrowable* own = t->ThrowableData();
        if (own == nullptr || own->Type != 1) continue;
        t->Detach(false, true);
        return;
    }
    BorrowedObjects_Remove(destroyed);
}

} // namespace attachment
