// The hand: the controller of one item a creature carries (the axe on the back or in the hand).
// It parents the item's object to a joint of the owner's skeleton by the current attach mode,
// shows and hides it from its mode flags and the attachment system's filters, keeps the owner's
// current weapon in step with the modes held ready, and hides the owner joints the item
// replaces while it exists. The throwable and chained classes derive from it. Main thread.
//
//   auto* hand = new attachment::tHand(system, set, entry, object, -1);
//   hand->SelectGrip(StringHash64NoCase("AttachMode_AxeEquipped"), false, true, false);
//   hand->Update(0, dt); // the attachment system, once a frame
#pragma once

#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/combat/weapon_contacts.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/typed_handle.h"

#include <cstdint>

class goCreature;
namespace dc {
struct tAttachments_tHand_tAttachMode;
}

namespace attachment {

// Hand state bits (the attachment's flag word).
constexpr uint32_t kHandMarkedForRemoval = kAttachmentMarkedForRemoval; // 0x01
constexpr uint32_t kHandActive = 0x02;                                  // may be shown
constexpr uint32_t kHandSecondarySet = kAttachmentTemporary;            // 0x04
constexpr uint32_t kHandConstructed = 0x08;
constexpr uint32_t kHandOffsetSet = 0x10;
constexpr uint32_t kHandInitialState = kHandActive | kHandConstructed;

// Entry flags.
constexpr uint8_t kFSynchWithCreature = 0x01;
constexpr uint8_t kFHideByDefault = 0x04;
constexpr uint8_t kFHasChain = 0x10;

/// The mode flag of an item held ready: its weapon is the owner's current one.
constexpr uint32_t kModeHeldReady = kAttachmentModeInHand;
// Controller flags from the entry's Side.
constexpr uint32_t kHandControllerSideOne = 0x100;
constexpr uint32_t kHandControllerSideOther = 0x200;
/// A UI creature shows its axe sheathed where the data asks for it equipped.
constexpr uint64_t kAttachModeAxeEquipped = StringHash64NoCase("AttachMode_AxeEquipped");
constexpr uint64_t kAttachModeAxeSheathed = StringHash64NoCase("AttachMode_AxeSheathed");

class tHand : public tAttachment, public goGameObjectController {
public:
    /// The construction steps; `object` may be null (a hand without an item of its own, which
    /// borrows the system's bound object when there is one).
    tHand(AttachmentSystem* system, const dc::tAttachments* set, const dc::tAttachments_tHand* entry,
          goGameObject* object, int32_t variant, eKind kind = eKind::kHand);
    /// Restores the hidden owner joints and hangs the item off the owner's model root.
    ~tHand() override;

    // tAttachment
    bool Keep() override { return KeepForSetChange(); }
    bool Retire() override { return RemoveForSetChange(); }
    void Update(int32_t phase, float timeStep) override;

    // goGameObjectController
    /// The item's animation reads its driver inputs from the owner: GetPoint.
    bool GetDriverInput(int32_t index, goDriverInput* value) override { return GetPoint(index, value); }
    const LuaClassDesc* GetLuaClass() override;
    /// The owner's controller's answer for the input; false without an owner.
    bool GetPoint(int32_t index, goDriverInput* out);
    /// The current attach mode's TargetGroup counted among the frame's active target groups
    /// (once; nothing without a mode).
    void RegisterTargetGroup() const;

    /// Counts the call; true from the third after the last rebinding.
    virtual bool KeepForSetChange();
    /// Marks the hand for removal and hides its item, then as KeepForSetChange.
    virtual bool RemoveForSetChange();
    /// The mode holds 0x2000 and there is an item.
    virtual bool IsHeldReady() const;
    virtual void OnAttachModeChanged(uint64_t modeName, bool applied) {
        (void)modeName;
        (void)applied;
    }
    /// Hides the item when `hide` is set or the hand is not active; else shows it unless the
    /// hand is marked for removal. A borrowed object is never hidden.
    virtual void ApplyVisibility(bool hide);
    virtual void ResetOffset();
    virtual void SetOffset(const Mat44& matrix);
    virtual void Reset() {}

    /// Selects the attach mode of the name (see the .cpp); ends with OnAttachModeChanged.
    void SelectGrip(uint64_t modeName, bool noAttach, bool applyNow, bool applyScale);
    /// Parents the item to the owner's joint (-1: the model root) with the scale and offset;
    /// nothing without an item or when it already hangs there.
    void AttachToJoint(int32_t joint, float scale, const float offset[3]);
    /// Lets go of the item into the world where it is (the joint -1, weight 1 re-attach): the
    /// world keeps the object, named and active, and the hand holds nothing from then on.
    virtual void DetachToWorld();
    /// A new set and entry after a set change: the count restarts, secondary as given.
    void Rebind(const dc::tAttachments* newSet, const dc::tAttachments_tHand* newEntry, bool notFirst);
    /// Without kFHideByDefault: the HideFilter matches; with it: the ShowFilter does not.
    bool ShouldHide(uint32_t flags) const;
    /// The per-frame joint choice and visibility; with `out` only the joint's world matrix.
    void UpdateHand(Mat44* out);
    /// Plays or lets go of HandEquippedAnim as IsHeldReady changes.
    void UpdateEquippedAnim();
    /// The Scale of the attach mode with the name; 1 when none.
    float ModeScale(uint64_t modeName) const;
    /// The current attach mode's AttachModeType; 0 (kAMTDefault) when none.
    uint8_t CurrentModeType() const;
    const dc::tAttachments_tHand_tAttachMode* CurrentMode() const;
    /// The owner's world matrix of the holding joint (override, else in-hand).
    Vec4 GetHandJointPosition() const;
    goCreature* Owner() const;

    int16_t inHandJoint = -1;
    int16_t outHandJoint = -1;
    int16_t overrideJoint = -1; // set by the throwable
    int16_t childJoint = -1;    // ChildAttachJoint in the item's skeleton
    int32_t modeIndex = -1;
    bool borrowed = false;
    bool equippedAnim = false;
    /// The item's handle, made as the hand took its object over; released with it.
    TypedHandle itemHandle = 0;
    Mat44 creation;
    Mat44 offset;
    /// The combat pass's contact bytes, last contact and contact trail of the item's blade.
    WeaponContactState contactState{};
};

// The world objects the hands took over, with the owner they were taken by (at most 64).
void BorrowedObjects_Add(goGameObject* object, goCreature* owner);
/// The last pair moves into the removed one's place; whether it was listed.
bool BorrowedObjects_Remove(const goGameObject* object);
/// Whether the object is listed, and the id of the owner's object it was taken by.
bool BorrowedObjects_Find(const goGameObject* object, uint64_t* owner);
int32_t BorrowedObjects_Count();
void BorrowedObjects_Clear();

/// The factory behind attachment_Create: a hand for kHand, a tThrowable for kThrowable, a
/// tChainedWeapon for kChainedWeapon (null, logged, for a record it refuses).
tAttachment* Attachment_Create(eKind kind, AttachmentSystem* system, const dc::tAttachments* set,
                               const dc::tAttachments_tHand* entry, goGameObject* object, int32_t variant);

} // namespace attachment

/// Installs the weapon classes behind the creatures' attachment seams (once at start-up).
void Weapons_InstallAttachmentClasses();
