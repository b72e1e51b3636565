// The flight meeting creatures: the contact on a creature (recent hits, the last creature hit,
// the block answer (throwable_blocks.cpp), the lock-on's skip of other
// creatures), the pending hit on the locked creature applied through its struck hit volume, and
// sticking in a creature and in its chained siblings; the owner's combat contacts filtered and
// the body's physics contacts taken as strikes.
#include "gameplay/weapons/throwable.h"

#include "anim/anm_skeleton.h"
#include "core/text/string_hash.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_client_data.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/combat/combat_pair.h"
#include "gameobjects/creatures/combat/thrown_hits.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_prop.h"
#include "gameobjects/object_seams.h"
#include "gameplay/weapons/throw_modes/arc_seek_modes.h"
#include "gameplay/weapons/throw_modes/throw_mode_seams.h"
#include "gameplay/weapons/weapon_hits.h"

#include <cstddef>
#include <cstring>

namespace attachment {

namespace {

// Names are compared as case-insensitive 64-bit hashes, the form in which the mode data and
// surface records hold their actions and responses.
constexpr uint64_t kResponseDefaultCreature = StringHash64NoCase("TRS_DEFAULT");
constexpr uint64_t kActionIgnore = StringHash64NoCase("Ignore");
constexpr uint64_t kActionStick = StringHash64NoCase("Stick");
constexpr uint64_t kFallbackJoint = StringHash64NoCase("JOPelvis1");

// Looks at the object's own controller, then upwards, so a hit on a part attached to a soldier
// counts as a hit on that soldier.
goSoldier* CreatureOf(goGameObject* object) {
    if (object == nullptr) return nullptr;
    if (auto* soldier = dynamic_cast<goSoldier*>(object->controller)) return soldier;
    return dynamic_cast<goSoldier*>(goGameObject_FindSoldierUp(object));
}

/// Where a world-0 surface record keeps its response set.
constexpr size_t kSurfaceResponseOffset = 24;

/// The response set of a touched volume's surface record (0 when its record is too short to hold
/// one: the creature default then answers).
uint64_t VolumeResponseOf(const uint8_t* surface, const CollisionClientData* data) {
    uint64_t set = 0;
    // The record must reach the end of the 8-byte value: a stride of 32 is enough, while 28 leaves
    // the set at 0. The bytes are copied, so the record needs no particular alignment.
    if (surface != nullptr && data != nullptr && data->surfaceStride >= kSurfaceResponseOffset + sizeof set)
        std::memcpy(&set, surface + kSurfaceResponseOffset, sizeof set);
    return set;
}

} // namespace

// Turns a physics report into a contact by looking up the other body's collision client in the
// weapon's own world. When that client or its data is missing it answers false and leaves the
// output unwritten.
bool ThrowableContact_FromReport(const CollisionClient* weapon, const ContactReport& report,
                                 ThrowableContact* out) {
    if (weapon == nullptr || out == nullptr) return false;
    CollisionClient* other = CollisionClient_OfBody(weapon->GetWorld(), report.otherBody);
    if (other == nullptr || other->Data() == nullptr) return false;
    *out = ThrowableContact{weapon->owner,
                            other,
                            report.otherShape,
                            other->Data()->nodeIndex,
                            Vec4_Set(report.point[0], report.point[1], report.point[2], 1.0f),
                            Vec4_Set(report.normal[0], report.normal[1], report.normal[2], 0.0f)};
    return true;
}

// Gathers what the touched volume says about the hit and passes creatures on to OnHitCreature.
// Contacts without a running mode, marked as ignored, or belonging to another object are dropped
// first.
void tThrowable::OnContact(const void* contactArgument, const void* infoArgument) {
    const auto* contact = static_cast<const ThrowableContact*>(contactArgument);
    const auto* info = static_cast<const ThrowableContactInfo*>(infoArgument);
    const auto* data = static_cast<const dc::tThrowModeData*>(throwModeData);
    if (contact == nullptr || Mode() == nullptr || data == nullptr || (info != nullptr && info->ignored != 0))
        return;
    if (object == nullptr || contact->object != object || contact->other == nullptr) return;
    goGameObject* struck = contact->other->owner;
    const CollisionClientData* touched = contact->other->Data();
    // The shape index is checked against the shape count before the lookup; an index out of range
    // gives no surface, and so response 0.
    const uint8_t* surface =
        touched != nullptr && touched->collidable != nullptr && contact->otherShape < touched->GetShapeCount()
            ? touched->GetShapeSurface(contact->otherShape)
            : nullptr;
    const ThrowableHitInfo hit{struck,
                               Vec4_WithW(contact->position, 1.0f),
                               Vec4_WithW(contact->normal, 0.0f),
                               VolumeResponseOf(surface, touched),
                               contact->part,
                               uint8_t(info != nullptr ? info->blocked : 0),
                               uint8_t((data->ThrowFlags & kTFUsePrecision) != 0 ? 1 : 0)};
    goSoldier* creature = CreatureOf(struck);
    // A struck object that belongs to no creature is only reported here; it gets no response and
    // no recent-hit entry.
    if (creature == nullptr || creature->gameObject == nullptr) {
        ReportWeaponHit(this, struck, nullptr, 0);
        return;
    }
    // A body can touch the same creature again while passing through it; a creature still in the
    // recent hits is neither reported nor answered again.
    if (!IsRecentlyHit(GameObjectId_Of(creature->gameObject))) OnHitCreature(hit);
}

// Clears the valid mark on this weapon's strikes that must not count, and leaves the batch's
// length and order alone. Nothing is filtered when the weapon is neither flying nor stuck.
void tThrowable::FilterHits(CombatHit* batch, int32_t count) {
    const auto* data = static_cast<const dc::tThrowModeData*>(throwModeData);
    if (batch == nullptr || object == nullptr || data == nullptr || (!IsFlying() && stuckType == kSTNone))
        return;
    // While a sticking hit is pending, every creature strike of this weapon is dropped. The
    // precision case below is narrower: it drops only strikes on the pending target, so other
    // creatures can still be hit on the way.
    const bool stickWaits = pendingHit.pending != 0 && data->OnHitAction == kActionStick;
    const bool precision = (data->ThrowFlags & kTFUsePrecision) != 0 && pendingHit.pending != 0 &&
                           pendingHit.value != 0.0f && pendingHit.object != 0;
    for (int32_t i = 0; i < count; ++i) {
        CombatHit& hit = batch[i];
        // Strikes by other attackers, or on victims that are not creatures, give null here and
        // keep their valid mark.
        goSoldier* creature = hit.attacker.object == object ? hit.victim.creature : nullptr;
        if (creature == nullptr || creature->gameObject == nullptr) continue;
        const uint64_t id = GameObjectId_Of(creature->gameObject);
        if (IsRecentlyHit(id) || creature->IsDeadOrDying() || stickWaits ||
            (precision && id == pendingHit.object))
            hit.valid = 0;
    }
}

// Records the contact first, then decides whether the flight answers it. The early returns come in
// a fixed order: already stuck in this creature, a mode that does not respond, a seek moving on, a
// block that answers, and last the ordinary contact.
void tThrowable::OnHitCreature(const ThrowableHitInfo& hit) {
    goGameObject* struck = hit.object;
    goSoldier* creature = CreatureOf(struck);
    if (creature == nullptr || creature->gameObject == nullptr) return;
    // Surfaces without a response set of their own use the creature default.
    const uint64_t response = hit.response != 0 ? hit.response : kResponseDefaultCreature;
    ReportWeaponHit(this, struck, nullptr, 0);
    if (object == nullptr) return;
    const uint64_t creatureId = GameObjectId_Of(creature->gameObject);
    // A weapon embedded in a creature keeps touching it; this stops it from striking its own host.
    if (creatureId != 0 && creatureId == stuckInId) return;
    // Entered before any mode or block decision, so even a contact the mode does not respond to
    // keeps OnContact from handling the creature again while the entry lasts.
    AddRecentHit(creatureId);
    // Written only when the creature changes, so the joint and frame stay those of the first
    // contact in a run of contacts with the same creature.
    if (lastCreatureHit != creatureId) {
        lastCreatureHit = creatureId;
        lastCreatureHitJoint = hit.joint;
        Mat44 joint, inverse;
        goGameObject_GetJointWorldMatrix(creature->gameObject, hit.joint, &joint);
        Mat44_InverseAffine(&inverse, joint);
        // The weapon's world matrix times the inverse of the joint's gives the weapon as seen from
        // the joint, which stays meaningful when the creature moves.
        Mat44::Mul(GetObjectTransform(), lastCreatureHitFrame, inverse);
    }
    ThrowMode* m = Mode();
    // The report and the recent-hit records above are kept even for modes that do not respond.
    if (m == nullptr || !m->RespondsToCreatureCollision()) return;
    // A seek that meets the creature it sought, nearly there, goes on to the next painted one.
    const auto* seeking = dynamic_cast<const ThrowModeSeekTarget*>(m);
    const ThrowModeSeamHooks& seams = ThrowModeSeams();
    if (seeking != nullptr && seeking->ReachedSought(creatureId) && seams.paintedCount != nullptr &&
        seams.paintedCount() > 0) {
        ContinueSeekTarget(); // also StartSeekTarget
        return;
    }
    const dc::tAttachments_tThrowable* own = ThrowableData();
    // Asked before the hit fields are written, so a blocked hit that was answered leaves
    // hitPosition, hitObject and hitValid as they were.
    if (hit.blocked != 0 && IsFlying() && ApplyBlockResponse(struck, hit)) return;
    hitPosition = Vec4_WithW(hit.position, 1.0f);
    hitNormal = Vec4_WithW(hit.normal, 0.0f);
    hitObject = GameObjectId_Of(struck);
    hitValid = 1;
    stallCounter = 0;
    const auto* data = static_cast<const dc::tThrowModeData*>(throwModeData);
    uint64_t action = data != nullptr ? data->OnHitAction : 0;
    // Locked on another creature: the others may be flown through.
    if (pendingHit.pending != 0 && aimMissed == 0 && pendingHit.object != 0 &&
        pendingHit.object != creatureId && own != nullptr && own->AllowSkipNonPrecisionTargets != 0)
        action = kActionIgnore;
    (void)HandleContact(action, response, struck, true, hit.position, hit.normal);
}

// Strikes the creature of the pending hit without waiting for a physical contact. True only when
// the hit was dispatched, and only then is the pending hit cleared here. The hit fields are
// written before the last checks, so they can change even when the answer is false.
bool tThrowable::ApplyPendingCreatureHit() {
    goGameObject* struck = GetPendingHitObject();
    ThrowMode* m = Mode();
    if (struck == nullptr || m == nullptr) return false;
    goSoldier* creature = CreatureOf(struck);
    if (creature == nullptr || creature->gameObject == nullptr) return false;
    const Vec4 position = Vec4_WithW(m->position, 1.0f);
    // No contact normal exists here, so the direction back along the last step of flight stands in
    // for it. It is zero when the weapon has not moved.
    const Vec4 back = Vec4_Normalize3(Vec4_WithW(Vec4_Sub(lastPosition, position), 0.0f), Vec4_Zero());
    hitPosition = position;
    hitNormal = Vec4_WithW(back, 0.0f);
    hitObject = pendingHit.object;
    hitValid = 1;
    goCreature* owner = Owner();
    const uint64_t creatureId = GameObjectId_Of(creature->gameObject);
    // A creature that died, cannot be hurt by the owner or was hit a moment ago takes no second
    // strike; the caller decides what becomes of the pending hit.
    if (creature->IsDeadOrDying() || creature->IsInvulnerableTo(owner) || IsRecentlyHit(creatureId))
        return false;
    // Without the struck volume, the one whose sphere's surface is nearest the flight's point.
    const int32_t part = pendingHit.part != kHitVolumeNoId
                             ? pendingHit.part
                             : Creature_NearestHitVolumeId(creature->gameObject, position);
    // The strike's direction runs from the hand to the mode's target, not along the flight's
    // present heading, so a curved path does not change it.
    const Vec4 aim = Vec4_Sub(Vec4_WithW(m->target, 1.0f), Vec4_WithW(GetHandJointPosition(), 1.0f));
    const ThrowableHitRequest hitRequest{
        creature,
        dynamic_cast<goSoldier*>(owner),
        object,
        nullptr,
        static_cast<const dc::tCollision*>(collisionSet),
        position,
        Vec4_WithW(Vec4_Normalize3(Vec4_WithW(aim, 0.0f), Vec4_Zero()), 0.0f),
        part};
    if (!ThrowableHit_Dispatch(hitRequest)) return false;
    (void)ClearPendingCreatureHit();
    return true;
}

// Settles the pending hit. True when it was dispatched or a detach was requested; false when it
// was dropped and the weapon sent on its way back.
bool tThrowable::TryPendingCreatureHit() {
    if (ApplyPendingCreatureHit()) return true;
    if ((pendingHit.pending != 0) != borrowed) {
        detachRequested = 1;
        return true;
    }
    (void)ClearPendingCreatureHit();
    StartReturn(true);
    return false;
}

// Embeds the weapon at the contact and ties it to a joint of the host. Without a creature the
// struck object itself is the host. False, with nothing changed, when there is no host or no
// weapon object.
bool tThrowable::StickInEnemy(const ThrowableHitInfo& hit) {
    goSoldier* creature = CreatureOf(hit.object);
    goGameObject* host = creature != nullptr ? creature->gameObject : hit.object;
    if (host == nullptr || object == nullptr) return false;
    // The joint: the contact's, else the fallback from "JOPelvis1" (else joint 0).
    int32_t joint = hit.joint;
    const anmSkeleton* skeleton = host->skeleton;
    // The contact's joint is range-checked because it is used on the creature's own skeleton,
    // which may have fewer joints than the struck object's number suggests.
    if (skeleton != nullptr && (joint < 0 || joint >= skeleton->jointCount)) {
        joint = anmSkeleton_FindJointByHash(skeleton, kFallbackJoint);
        if (joint < 0) joint = 0;
    }
    // Joint -1 makes goGameObject_GetJointWorldMatrix answer the object's own transform, so hosts
    // without a skeleton take the same path below.
    if (skeleton == nullptr) joint = -1;
    Mat44 embed;
    ComputeEmbedTransform(hit.position, hit.normal, &embed);
    const Mat44 world = GetObjectTransform();
    stuck.stuck = 1;
    stuck.hostId = GameObjectId_Of(host);
    stuck.hostJoint = static_cast<int16_t>(joint);
    stuck.hostJointCount = skeleton != nullptr ? static_cast<int16_t>(skeleton->jointCount) : 0;
    Mat44 frame, inverse;
    goGameObject_GetJointWorldMatrix(host, joint, &frame);
    Mat44_InverseAffine(&inverse, frame);
    // Embed pose times inverse joint frame: without rotation, a weapon at x = 5 and a joint at x =
    // 3 give a relative x of 2, so when the joint moves to 10 the weapon belongs at 12.
    Mat44::Mul(embed, stuck.relativeToJoint, inverse);
    stuck.embedWorld = embed;
    stuck.localHitPoint = Vec4_WithW(Mat44_Transform(Vec4_WithW(hit.position, 1.0f), inverse), 1.0f);
    stuck.localAnchor = Vec4_WithW(Mat44_Transform(Vec4_WithW(frame.r[3], 1.0f), inverse), 1.0f);
    (void)world;
    // OnHitCreature compares against this id to ignore further contacts with the host.
    stuckInId = stuck.hostId;
    AddToHostList(creature);
    // Called once the stuck record is complete, since it attaches the weapon to the host.
    StickOnObject(host, creature != nullptr);
    ReportWeaponEvent("StuckInEnemy");
    stuck.reported = 1;
    ReportWeaponEmbed(host);
    return true;
}

// Shared by embedding and by GrabbedByEnemy, which replaces the status and stuck type afterwards.
// A host that is no creature counts as world. AttachToHost comes last, when the status, type and
// host id are set.
void tThrowable::StickOnObject(goGameObject* host, bool creature) {
    stuck.worldHitLatch = 0;
    SetStatus(kTOSStuck);
    SetStuckType(creature ? KSTEnemy : kSTWorld);
    collisionWanted = 0;
    stuck.hostId = GameObjectId_Of(host);
    AttachToHost();
}

// Sticks this weapon, then brings the same owner's other weapons of SubType 1 that run the same
// mode type into the same creature.
void tThrowable::StickInEnemyAndSiblings(const ThrowableHitInfo& hit) {
    const auto* data = static_cast<const dc::tThrowModeData*>(throwModeData);
    // Read before sticking, so the comparison uses the type this weapon flew with whatever
    // sticking does to the mode data. Type 0, also the value without data, takes no siblings
    // along.
    const uint8_t type = data != nullptr ? data->Type : 0;
    if (!StickInEnemy(hit)) return;
    const dc::tAttachments_tThrowable* own = ThrowableData();
    if (own == nullptr || own->SubType != 1 || type == 0) return;
    goCreature* owner = Owner();
    // Siblings go through StickInEnemy rather than this method, so the walk does not start again
    // from each of them. They all receive the same hit, and so the same point and joint.
    for (int32_t i = 0; i < RegisteredCount(); ++i) {
        tThrowable* other = Registered(i);
        if (other == nullptr || other == this || other->Owner() != owner) continue;
        const dc::tAttachments_tThrowable* theirs = other->ThrowableData();
        const auto* otherData = static_cast<const dc::tThrowModeData*>(other->throwModeData);
        if (theirs == nullptr || theirs->SubType != 1 || otherData == nullptr || otherData->Type != type)
            continue;
        // A sibling whose throw is only starting is still in the hand, so it is thrown out first
        // and then embedded; without an owner object the time step passed is 0.
        if (other->GetStatus() == kTOSInHandThrowStart) {
            goGameObject* ownerObject = owner != nullptr ? owner->gameObject : nullptr;
            other->ThrownOut(ownerObject != nullptr ? goGameObject_GetDeltaTime(ownerObject) : 0.0f, false);
        }
        (void)other->StickInEnemy(hit);
    }
}

} // namespace attachment
