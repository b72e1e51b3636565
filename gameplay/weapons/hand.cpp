/*
 * Builds the controller for one carried item and keeps that item hung, shown and animated in step
 * with its owner. Construction prepares the item, resolves the owner's joints and applies the
 * first attach mode; after that SelectGrip changes the mode and Update runs UpdateHand, which
 * picks a joint, sets visibility and re-parents when the joint differs. These paths meet in the
 * mode flags, the joint indices and the object pointer, and a null object turns most steps into
 * no-ops. Teardown either returns the item to its pool or leaves a borrowed or detached one in the
 * world. Attachment_Create and DescribeContactItem are handed to the creature code as callbacks.
 */
#include "gameplay/weapons/hand.h"

#include "framework/schema/schema_types.h"
#include "framework/script/lua_class_desc.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/weapon_seams.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameplay/pickups/reticle.h"
#include "gameplay/weapons/chained_weapon.h"
#include "gameplay/weapons/hand_seams.h"
#include "gameplay/weapons/throwable.h"
#include "gameplay/weapons/throwable_body.h"
#include "gameplay/weapons/weapon_attach.h"

namespace attachment {

namespace {

// The client types an item shows and hides: collision, materials, render models, particles.
constexpr int32_t kItemCollisionClients = 4;
constexpr int32_t kItemMaterialClients = 10;
constexpr int32_t kItemParticleClients = 13;
constexpr float kEquippedAnimBlend = 0.2f;
constexpr float kNoOffset[3] = {0.0f, 0.0f, 0.0f};
// The object-flag bit a creature's own object carries; its held items carry it too.
constexpr uint32_t kItemFlagCarried = kGoFlagCreature;

anmSkeleton* SkeletonOf(const goCreature* creature) {
    return creature != nullptr && creature->gameObject != nullptr ? creature->gameObject->skeleton : nullptr;
}

// Every failure comes back as -1, so callers test only the sign. The upper bound keeps the
// narrowing to int16_t from wrapping: an index of 40000 would otherwise turn negative by accident,
// and 0x7FFF itself is refused too.
int16_t JointOf(const anmSkeleton* skeleton, uint64_t hash) {
    if (skeleton == nullptr || hash == 0) return -1;
    const int32_t joint = anmSkeleton_FindJointByHash(skeleton, hash);
    return joint >= 0 && joint < 0x7FFF ? static_cast<int16_t>(joint) : int16_t{-1};
}

int16_t JointOf(const anmSkeleton* skeleton, const char* name) {
    return name != nullptr && name[0] != '\0' ? JointOf(skeleton, StringHash64NoCase(name)) : int16_t{-1};
}

/// Sets the own-visible bit of every joint of the list and re-propagates where it changed.
void SetJointsVisible(anmSkeleton* skeleton, const dc::Array<uint64_t>& joints, bool visible) {
    if (skeleton == nullptr || joints.Data() == nullptr) return;
    for (uint32_t i = 0; i < joints.Count(); ++i) {
        const int16_t joint = JointOf(skeleton, joints.Data()[i]);
        if (joint < 0) continue;
        const bool was = (anmSkeleton_GetJointVisibility(skeleton, joint) & 0x01) != 0;
        if (was == visible) continue;
        anmSkeleton_SetJointOwnVisibility(skeleton, joint, visible);
        anmSkeleton_PropagateJointVisibility(skeleton, joint);
    }
}

/// The object name the entry chose for the variant ("" when none).
const char* ItemName(const dc::tAttachments_tHand* entry, int32_t variant) {
    if (entry == nullptr) return "";
    const char* name = entry->GOName;
    // A variant that is negative or past the end falls back to GOName: with three variations, 2
    // picks the last one and 3 picks GOName. A null pointer inside the list does not fall back; it
    // yields the empty name.
    if (variant >= 0 && entry->GONameVariations.Data() != nullptr &&
        static_cast<uint32_t>(variant) < entry->GONameVariations.Count())
        name = entry->GONameVariations.Data()[variant];
    return name != nullptr ? name : "";
}

/// A pooled item comes out of its pool unnamed and inactive: it gets an id in its package's pool
/// (scripts see it as itself), a handle, the carried mark, and is activated at once so its model
/// draws. At once, because a queued activation would later turn every default client type on
/// again, over the hand's own choice of what shows and what stays out of physics.
void HandOverToServer(goGameObject* item, TypedHandle* handle) {
    if ((item->state & kGoStateRegistered) == 0) (void)GameObjectPool_RegisterInPackagePool(item, nullptr);
    // An existing handle is kept, so the hand holds one reference and releases it once.
    if (*handle == 0) GameObject_MakeTypedHandle(handle, item);
    item->flags |= kItemFlagCarried;
    if (item->IsActive()) return;
    svrServerBase* server = svrGetServer(item->ServerId());
    // Without a server or a package context the item stays inactive, though its handle and carried
    // mark are already set.
    if (server == nullptr || goGameObject_GetPackageContext(item) == nullptr) return;
    svrImmediateScope immediate;
    (void)server->Activate(item);
}

// The translation goes in the last row and is not scaled: scale 2 with offset (1, 0, 0) takes the
// point (1, 1, 1) to (3, 2, 2).
Mat44 ScaleOffset(float scale, const float offset[3]) {
    return Mat44_FromRows(Vec4_Set(scale, 0, 0, 0), Vec4_Set(0, scale, 0, 0), Vec4_Set(0, 0, scale, 0),
                          Vec4_Set(offset[0], offset[1], offset[2], 1.0f));
}

} // namespace

// The order matters: the item is prepared and activated before it is bound and hung, and the
// owner's joints are resolved before the initial mode or the fallback attach uses them. The state
// flags come last, so kHandActive is not set while the steps above run.
tHand::tHand(AttachmentSystem* system_, const dc::tAttachments* set_, const dc::tAttachments_tHand* entry_,
             goGameObject* object_, int32_t variant_, eKind kind_)
    : tAttachment(kind_, system_, set_, entry_, object_, variant_), creation(Mat44_Identity()),
      offset(Mat44_Identity()) {
    goCreature* owner = Owner();
    if (object != nullptr && ItemName(entry, variant_)[0] != '\0') {
        // Only a weapon that can leave the hand keeps its bodies on the item; a plain hand's item
        // stays out of physics. Held fixed before the activation puts them in the world, and
        // taken out again after it for a plain hand.
        const bool bodiesInWorld = kind_ != eKind::kHand;
        ThrowableBody_PrepareHeld(object, bodiesInWorld);
        HandOverToServer(object, &itemHandle);
        ThrowableBody_PrepareHeld(object, bodiesInWorld);
    }
    if (entry != nullptr) SetJointsVisible(SkeletonOf(owner), entry->HideJoints, false);

    const anmSkeleton* skeleton = SkeletonOf(owner);
    if (entry != nullptr) {
        inHandJoint = JointOf(skeleton, entry->InHandJoint);
        outHandJoint = JointOf(skeleton, entry->OutHandJoint);
    }
    // Without an object of its own the hand borrows the one the system is bound to.
    if (object == nullptr && system != nullptr && system->throwable.object != 0) {
        object = GameObjectId_Resolve(system->throwable.object);
        // The stored id may no longer resolve. The hand then has no item and borrowed stays false,
        // so teardown takes nothing off the borrowed list.
        borrowed = object != nullptr;
        if (borrowed) BorrowedObjects_Add(object, owner);
    }
    // An object that already has a controller keeps it. This is why teardown and DetachToWorld
    // compare gameObject with object before they unbind.
    if (object != nullptr && object->controller == nullptr) Bind(object, kGoControllerWeapon);
    goGameObjectController::flags |=
        entry != nullptr && entry->Side == 1 ? kHandControllerSideOne : kHandControllerSideOther;
    if (owner != nullptr && owner->gameObject != nullptr) owner->gameObject->transform.GetWorldMatrix(&creation);
    if (object != nullptr && entry != nullptr && (entry->Flags & kFSynchWithCreature) != 0)
        tAnimSystem_AddExtraState(owner, object);
    if (object != nullptr && entry != nullptr) childJoint = JointOf(object->skeleton, entry->ChildAttachJoint);

    uint64_t mode = entry != nullptr ? entry->InitialMode : 0;
    bool scaled = false;
    goCreatureController* brain = owner != nullptr ? owner->GetController() : nullptr;
    // The swapped mode also sets applyScale, so the item ends up with the sheathed mode's Scale
    // and a zero offset in its local matrix.
    if (brain != nullptr && brain->GetKind() == kCreatureControllerUI && mode == kAttachModeAxeEquipped) {
        mode = kAttachModeAxeSheathed;
        scaled = true;
    }
    // During this constructor the virtual OnAttachModeChanged resolves to tHand's own empty
    // version. A derived class does not see the initial mode through its override and has to
    // handle it in its own constructor.
    if (mode != 0) SelectGrip(mode, false, true, scaled);
    else AttachToJoint(inHandJoint, 1.0f, kNoOffset);
    tAttachment::flags |= kHandInitialState;
}

tHand::~tHand() {
    // The trail handle lives inside this hand's contactState, so it is stopped while that memory
    // is still valid, and before the early return for a hand without an item.
    fxPlayHandle::Stop(&contactState.trail);
    goCreature* owner = Owner();
    // Comes before the null test on the object because a hand without an item hid these joints as
    // well. No earlier visibility was stored: each listed joint that the skeleton has is shown,
    // whoever hid it.
    if (entry != nullptr) SetJointsVisible(SkeletonOf(owner), entry->HideJoints, true);
    goGameObjectController::flags &= ~(kHandControllerSideOne | kHandControllerSideOther);
    if (object == nullptr) return;
    if (entry != nullptr && (entry->Flags & kFSynchWithCreature) != 0) tAnimSystem_RemoveExtraState(owner, object);
    if (gameObject == object) Unbind();
    goTransformNode& node = object->transform.node;
    if (borrowed) {
        BorrowedObjects_Remove(object);
        // A borrowed object stays where it is in the world; it is no longer ours to hang.
        if (node.HasActiveParent()) {
            // The world matrix has to be read while the parent link still exists, since local is
            // relative to the parent. With a parent at x = 10 and a local x of 1, local becomes
            // 11, and the object does not jump when the link is reset.
            Mat44 world;
            object->transform.GetWorldMatrix(&world);
            object->transform.local = world;
            node.Reset();
        }
        object = nullptr;
        return;
    }
    // Our own object goes back to its pool, unlinked from the owner first so no link is left
    // behind on either side. Deactivated at once: the pool hands out no object that is still
    // active, and the next hand of a set change takes the same one.
    if (itemHandle != 0) TypedHandle_Release(itemHandle);
    itemHandle = 0;
    node.Reset();
    svrImmediateScope immediate;
    goGameObject_Release(object);
    object = nullptr;
}

goCreature* tHand::Owner() const {
    return system != nullptr ? system->owner : nullptr;
}

bool tHand::GetPoint(int32_t index, goDriverInput* out) {
    goCreature* owner = Owner();
    goGameObjectController* controller =
        owner != nullptr && owner->gameObject != nullptr ? owner->gameObject->controller : nullptr;
    // The comparison with this stops endless recursion: GetDriverInput forwards here, so a hand
    // that controlled its owner's object would keep asking itself.
    return controller != nullptr && controller != this && controller->GetDriverInput(index, out);
}

void tHand::RegisterTargetGroup() const {
    const dc::tAttachments_tHand_tAttachMode* mode = CurrentMode();
    if (mode != nullptr) Reticle_Get().AddTargetGroup(mode->TargetGroup);
}

const LuaClassDesc* tHand::GetLuaClass() {
    return LuaClass_FindByHash(StringHash64("Weapon"));
}

void tHand::Update(int32_t phase, float timeStep) {
    (void)phase;
    (void)timeStep;
    UpdateHand(nullptr);
}

bool tHand::KeepForSetChange() {
    return tAttachment::Keep();
}

bool tHand::RemoveForSetChange() {
    // The mark is set before the hide and outlasts it: while it is set, ApplyVisibility(false)
    // returns before enabling anything. Rebind restarts the count but leaves the mark alone.
    tAttachment::flags |= kHandMarkedForRemoval;
    ApplyVisibility(true);
    return ++settleCalls >= kAttachmentSettleCalls;
}

bool tHand::IsHeldReady() const {
    return (modeFlags & kModeHeldReady) != 0 && object != nullptr;
}

void tHand::ApplyVisibility(bool hide) {
    if (object == nullptr) return;
    // An inactive hand counts as hidden whatever the caller asks, so ApplyVisibility(false)
    // without kHandActive still disables the client types.
    const bool hidden = hide || (tAttachment::flags & kHandActive) == 0;
    if (hidden) {
        if (borrowed) return;
        goGameObject_DisableClientType(object, kGoClientTypeModel, true, true);
        goGameObject_DisableClientType(object, kItemMaterialClients, true, false);
        goGameObject_DisableClientType(object, kItemCollisionClients, true, false);
        goGameObject_DisableClientType(object, kItemParticleClients, true, false);
        return;
    }
    if ((tAttachment::flags & kHandMarkedForRemoval) != 0) return;
    goGameObject_EnableClientType(object, kItemMaterialClients, true, false);
    goGameObject_EnableClientType(object, kGoClientTypeModel, true, true);
    goGameObject_EnableClientType(object, kItemCollisionClients, true, false);
    goGameObject_EnableClientType(object, kItemParticleClients, true, false);
}

void tHand::ResetOffset() {
    offset = Mat44_Identity();
}

void tHand::SetOffset(const Mat44& matrix) {
    offset = matrix;
    tAttachment::flags |= kHandOffsetSet;
}

const dc::tAttachments_tHand_tAttachMode* tHand::CurrentMode() const {
    // The index is checked on each call because Rebind can swap in an entry with fewer modes while
    // modeIndex stays the same. The result points into the entry's data and must not be kept
    // across a Rebind.
    if (entry == nullptr || modeIndex < 0 || entry->AttachModes.Data() == nullptr ||
        static_cast<uint32_t>(modeIndex) >= entry->AttachModes.Count())
        return nullptr;
    return &entry->AttachModes.Data()[modeIndex];
}

float tHand::ModeScale(uint64_t modeName) const {
    if (entry == nullptr || entry->AttachModes.Data() == nullptr) return 1.0f;
    for (uint32_t i = 0; i < entry->AttachModes.Count(); ++i)
        if (entry->AttachModes.Data()[i].ModeName == modeName) return entry->AttachModes.Data()[i].Scale;
    return 1.0f;
}

uint8_t tHand::CurrentModeType() const {
    const dc::tAttachments_tHand_tAttachMode* mode = CurrentMode();
    return mode != nullptr ? mode->AttachModeType : 0;
}

// Looks the mode up by name, takes the first match, updates the owner's weapon ids, then
// optionally re-hangs the item. With applyNow false only the flags, ids and index change, and
// neither the joint nor the item's transform is touched.
void tHand::SelectGrip(uint64_t modeName, bool noAttach, bool applyNow, bool applyScale) {
    int32_t found = -1;
    if (entry != nullptr && entry->AttachModes.Data() != nullptr)
        for (uint32_t i = 0; i < entry->AttachModes.Count() && found < 0; ++i)
            if (entry->AttachModes.Data()[i].ModeName == modeName) found = static_cast<int32_t>(i);
    // An unknown name still reaches OnAttachModeChanged, but only modeIndex is cleared. The mode
    // flags, the joint and the owner's weapon ids keep their values from the mode before.
    if (found < 0) {
        modeIndex = -1;
        OnAttachModeChanged(modeName, applyNow);
        return;
    }
    const dc::tAttachments_tHand_tAttachMode& mode = entry->AttachModes.Data()[found];
    modeFlags = mode.ModeFlags;
    goCreature* owner = Owner();
    if (owner != nullptr) {
        // Taking weapon W in a bare hand gives previous = bare, current = W; moving on to a mode
        // that is not held ready gives previous = W, current = bare. The second branch acts only
        // while W is still the current weapon, so putting away one item does not clear a weapon
        // another hand has since made current.
        if ((modeFlags & kModeHeldReady) != 0) {
            owner->previousWeaponId = owner->currentWeaponId;
            owner->currentWeaponId = entry->WeaponName != 0 ? entry->WeaponName : kCreatureBareWeaponId;
            if (entry->ParentPickupId >= 0) PickupSlots_MarkHeld(owner, entry->ParentPickupId, true);
        } else if (entry->WeaponName != 0 && owner->currentWeaponId == entry->WeaponName) {
            if (entry->ParentPickupId >= 0) PickupSlots_MarkHeld(owner, entry->ParentPickupId, false);
            owner->previousWeaponId = owner->currentWeaponId;
            owner->currentWeaponId = kCreatureBareWeaponId;
        }
    }
    if (applyNow) {
        inHandJoint = JointOf(SkeletonOf(owner), mode.JointName);
        const float at[3] = {mode.OffsetX, mode.OffsetY, mode.OffsetZ};
        if (!noAttach) AttachToJoint(inHandJoint, mode.Scale, at);
        // Runs even when AttachToJoint returned early because the item already hung there, and
        // with noAttach as well. It overwrites local, so the mode's offset is dropped and only its
        // scale remains.
        if (applyScale && object != nullptr) {
            object->transform.local = ScaleOffset(mode.Scale, kNoOffset);
            object->transform.node.Touch();
        }
    }
    // Set before the hook so that an override calling CurrentMode sees the new mode, matching the
    // flags assigned above.
    modeIndex = found;
    OnAttachModeChanged(modeName, applyNow);
}

void tHand::AttachToJoint(int32_t joint, float scale, const float at[3]) {
    if (object == nullptr) return;
    goCreature* owner = Owner();
    goGameObject* ownerObject = owner != nullptr ? owner->gameObject : nullptr;
    if (ownerObject == nullptr) return;
    const goTransformNode& node = object->transform.node;
    const int32_t current = node.kind == kTransformParentObject ? node.joint : -1;
    // A negative joint only moves an item that is already on a joint back to the model root. An
    // item with no object as its parent is left as it is.
    if (joint < 0 && current < 0) return;
    // This return protects the mode's placement, not just time. UpdateHand calls in with scale 1
    // and no offset; if SelectGrip hung the item on joint 12 with scale 1.5, a call for joint 12
    // stops here and 1.5 survives. Only a change of joint or parent writes the new scale and
    // offset.
    if (node.parent == ownerObject && node.kind == kTransformParentObject && current == joint) return;
    object->transform.node.AttachToObject(ownerObject,
                                          joint < 0 ? kTransformJointModelRoot : static_cast<uint16_t>(joint));
    object->transform.local = ScaleOffset(scale, at);
    object->transform.node.Touch();
}

// The animation link and the binding are undone while object is still set, because both need the
// pointer. The owner joints hidden for the item stay hidden here; the destructor shows them.
void tHand::DetachToWorld() {
    if (object == nullptr) return;
    if (entry != nullptr && (entry->Flags & kFSynchWithCreature) != 0)
        tAnimSystem_RemoveExtraState(Owner(), object);
    if (gameObject == object) Unbind();
    goTransformNode& node = object->transform.node;
    if (node.HasActiveParent()) {
        Mat44 world;
        object->transform.GetWorldMatrix(&world);
        object->transform.local = world;
        node.Reset();
    }
    if (borrowed) BorrowedObjects_Remove(object);
    object->flags &= ~kItemFlagCarried;
    // Only our reference goes: the object keeps its name and stays out of its pool.
    if (itemHandle != 0) TypedHandle_Release(itemHandle);
    itemHandle = 0;
    object = nullptr;
    borrowed = false;
    // Has to follow the clearing of object: IsHeldReady is then false, so an equipped animation
    // that was playing is let go.
    UpdateEquippedAnim();
}

// Joints, modeIndex and modeFlags carry over from the old entry. The index is then read against
// the new entry's mode list until SelectGrip runs again.
void tHand::Rebind(const dc::tAttachments* newSet, const dc::tAttachments_tHand* newEntry, bool notFirst) {
    settleCalls = 0;
    set = newSet;
    entry = newEntry;
    tAttachment::flags = notFirst ? (tAttachment::flags | kHandSecondarySet) : (tAttachment::flags & ~kHandSecondarySet);
}

// The entry flag flips the default: without it the item shows unless HideFilter matches, with it
// the item hides unless ShowFilter matches. A hand without a system is not hidden by filters.
bool tHand::ShouldHide(uint32_t flags) const {
    if (system == nullptr) return false;
    if (entry == nullptr || (entry->Flags & kFHideByDefault) == 0) return system->filters[kHideFilter].Matches(flags);
    return !system->filters[kShowFilter].Matches(flags);
}

void tHand::UpdateHand(Mat44* out) {
    bool hide = ShouldHide(modeFlags);
    int32_t joint = inHandJoint;
    // With in-hand joint 12 and out-of-hand joint 7, flags that match the filter keep 12 and
    // others give 7. If both the out-of-hand and override joints are negative, the item is hidden
    // and the in-hand joint stays chosen.
    if (!hide && system != nullptr && !system->filters[kInHandFilter].Matches(modeFlags)) {
        // Out of the hand with nowhere else to hang: hidden, not dropped on the model root.
        if (outHandJoint < 0 && overrideJoint < 0) hide = true;
        else joint = outHandJoint;
    }
    ApplyVisibility(hide);
    // The override replaces the joint in either case but does not undo a hide that ShouldHide
    // decided.
    if (overrideJoint >= 0) joint = overrideJoint;
    // A caller passing out gets the matrix without any re-parenting, though visibility and the
    // equipped animation are still updated. Without a skeleton or a valid joint, out is left
    // unwritten, so the caller should initialise it.
    if (out != nullptr) {
        anmSkeleton* skeleton = SkeletonOf(Owner());
        if (skeleton != nullptr && joint >= 0) {
            // Joint world matrices are refreshed first; reading without this could return the pose
            // from an earlier update.
            anmSkeleton_UpdateWorldMatrices(skeleton, 0, 0);
            anmSkeleton_GetJointWorldMatrix(skeleton, joint, out);
        }
    } else {
        AttachToJoint(joint, 1.0f, kNoOffset);
    }
    UpdateEquippedAnim();
}

void tHand::UpdateEquippedAnim() {
    const uint64_t animation = entry != nullptr ? entry->HandEquippedAnim : 0;
    const bool equipped = animation != 0 && IsHeldReady();
    // Acts only on a change, so calling this every frame does not restart the blend.
    if (equipped == equippedAnim) return;
    equippedAnim = equipped;
    tAnimSystem_PlayEquippedAnim(Owner(), animation, kEquippedAnimBlend, equipped);
}

Vec4 tHand::GetHandJointPosition() const {
    const int32_t joint = overrideJoint >= 0 ? overrideJoint : inHandJoint;
    goCreature* owner = Owner();
    anmSkeleton* skeleton = SkeletonOf(owner);
    // Falls back in steps: the joint, then the owner object's own position, then the origin from
    // this identity matrix when there is no owner object.
    Mat44 world = Mat44_Identity();
    if (skeleton != nullptr && joint >= 0) {
        anmSkeleton_UpdateWorldMatrices(skeleton, 0, 0);
        anmSkeleton_GetJointWorldMatrix(skeleton, joint, &world);
    } else if (owner != nullptr && owner->gameObject != nullptr) {
        owner->gameObject->transform.GetWorldMatrix(&world);
    }
    return world.r[3];
}

// The kind must agree with the record behind entry: static_cast does not check, and a mismatch
// would read the data as the wrong type. The caller receives a raw new object, or null for a
// refused chained record or an unhandled kind, and has to test for it.
tAttachment* Attachment_Create(eKind kind, AttachmentSystem* system, const dc::tAttachments* set,
                               const dc::tAttachments_tHand* entry, goGameObject* object, int32_t variant) {
    if (kind == eKind::kThrowable)
        return new tThrowable(system, set, static_cast<const dc::tAttachments_tThrowable*>(entry), object);
    if (kind == eKind::kChainedWeapon) {
        const auto* chained = static_cast<const dc::tAttachments_tChainedWeapon*>(entry);
        return tChainedWeapon::CheckRecord(chained) ? new tChainedWeapon(system, set, chained, object)
                                                    : nullptr;
    }
    if (kind != eKind::kHand) return nullptr;
    return new tHand(system, set, entry, object, variant);
}

} // namespace attachment

namespace {

// What the combat pass's weapon contacts read of a carried item.
bool DescribeContactItem(attachment::tAttachment* item, WeaponContactItem* out) {
    auto* hand = dynamic_cast<attachment::tHand*>(item);
    // On false nothing has been written to out, so its fields must not be read.
    if (hand == nullptr || hand->object == nullptr) return false;
    out->object = hand->object;
    out->entry = hand->entry;
    // -1 means there is no current mode, which keeps it apart from 0, the type a real mode may
    // have and the value CurrentModeType returns for none.
    out->slotKind = hand->CurrentMode() != nullptr ? int32_t(hand->CurrentModeType()) : -1;
    out->modeFlags = hand->modeFlags;
    const auto* thrown = dynamic_cast<const attachment::tThrowable*>(hand);
    out->state = thrown != nullptr ? thrown->GetStatus() : 0;
    // Points into the hand itself, as object and entry are borrowed pointers too, so the
    // description must not outlive the hand.
    out->contacts = &hand->contactState;
    out->active = (hand->tAttachment::flags & attachment::kHandActive) != 0 ? 1 : 0;
    return true;
}

} // namespace

// Registers plain function pointers, so the creature code can create and query weapons without
// including these classes. It has to run before the first attachment is created through the seam.
void Weapons_InstallAttachmentClasses() {
    goWeaponSeams_InstallAttachmentClasses(&attachment::Attachment_Create);
    goWeaponSeams_InstallJointDrivers(&goGameObject_UpdateJointDrivers);
    WeaponContacts_InstallItems(&DescribeContactItem);
}
