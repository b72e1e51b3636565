// The weapon and attachment nodes: SCR_ForceAttachment (the masked attachments' forced joint for
// the run), SCR_ModifyAttachment (entries added to the attachment system's seven modifier lists
// for the run), SCR_EnableWeapon (the player gets a pickup and activates it), SCR_AllowWpnSwitching
// (the player may switch weapons while it runs), SCR_SetAttachmentMode (a named attachment mode at
// the switch time, with a scale blend) and SCR_WeaponSnap (the weapon-snap bit for the run). The
// attachments are reached through AttachmentNodeServices(); the hands SCR_SetAttachmentMode keeps
// are checked against the creature's attachment system before every use. Main thread.
#pragma once

#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

class Inventory;
struct AttachmentMaskSet;

struct ActionForceAttachment {
    ActionScript head;
    uint32_t AttachmentModeFlags; // an attachment is selected when its mask has every bit
    uint8_t reserved[4];
    const void* TargetJoint;
};
struct ActionModifyAttachment {
    ActionScript head;
    struct List {
        const uint32_t* entries;
        uint32_t count;
        uint8_t reserved[4];
    } lists[7]; // Enable, Hide, Show, Trail, TrailHide, ChainGlow, ChainHide
};
struct ActionEnableWeapon {
    ActionScript head;
    int16_t Pickup; // pickup-database index
    uint8_t reserved[6];
};
using ActionAllowWeaponSwitching = ActionScript;
struct ActionSetAttachmentMode {
    ActionScript head;
    const void* AttachmentName; // the attachment template
    uint64_t AttachMode;        // grip id
    float SwitchPercentage;
    float StartScaleWeapon;
    float StopScaleWeapon;
    uint8_t ApplyFlagsOnStart;
    uint8_t ForceScaleOnExit;
    uint8_t reserved[2];
};
struct ActionWeaponSnap {
    ActionScript head;
    uint8_t SnapFlags;
    uint8_t reserved[7];
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ActionForceAttachment, TargetJoint) == 32 && sizeof(ActionForceAttachment) == 40);
static_assert(sizeof(ActionModifyAttachment) == 136);
static_assert(sizeof(ActionEnableWeapon) == 32 && sizeof(ActionAllowWeaponSwitching) == 24);
static_assert(offsetof(ActionSetAttachmentMode, AttachMode) == 32 &&
              offsetof(ActionSetAttachmentMode, SwitchPercentage) == 40 &&
              offsetof(ActionSetAttachmentMode, ApplyFlagsOnStart) == 52 && sizeof(ActionSetAttachmentMode) == 56);
static_assert(sizeof(ActionWeaponSnap) == 32);
#pragma GCC diagnostic pop

constexpr int32_t kModifierListCount = 7;
constexpr int32_t kAttachmentModeHands = 8;
constexpr uint8_t kAttachmentModeActiveBit = 0x40;
constexpr uint32_t kWeaponSnapBit = 0x40000;

/// An attachment as the nodes hold it: a token of the weapon code, checked before each use.
using AttachmentHand = const void*;

struct AttachmentNodeServicesTable {
    /// The attachment system's seven modifier lists; null without a system.
    AttachmentMaskSet* (*modifierLists)(goSoldier* creature);
    /// The joint reference's index in the creature's joint table; -1.
    int32_t (*jointIndex)(goSoldier* creature, const void* joint);
    /// forcedJoint of every attachment whose type mask has every bit of the mask.
    void (*setForcedJoint)(goSoldier* creature, uint32_t mask, int32_t joint);
    /// The pickup slot table of a creature whose brain is the player; null otherwise.
    Inventory* (*playerInventory)(goSoldier* creature);
    /// The player's allowWeaponSwitch byte; null for a creature that is not the player.
    uint8_t* (*allowWeaponSwitch)(goSoldier* creature);
    /// The creature's flag byte with attachmentModeActive and its state flags word; null.
    uint8_t* (*attachmentFlags)(goSoldier* creature);
    uint32_t* (*stateFlags)(goSoldier* creature);
    /// The attachments whose object's template is the one given, at most `capacity`.
    int32_t (*selectHands)(goSoldier* creature, const void* attachmentTemplate, AttachmentHand* out,
                           int32_t capacity);
    /// Whether the hand is still one of the creature's attachments.
    bool (*holdsHand)(goSoldier* creature, AttachmentHand hand);
    /// The length of the x row of the hand's object's world matrix (1 without an object).
    float (*handScale)(AttachmentHand hand);
    /// The scale of the grip of that id in the hand's descriptor (1 without one).
    float (*gripScale)(AttachmentHand hand, uint64_t mode);
    /// The mode applied to the hand (type mask, current weapon and pickup slot, with regrip the
    /// joint and Regrip; current grip and OnOwnerEvent).
    void (*applyMode)(goSoldier* creature, AttachmentHand hand, uint64_t mode, bool regrip);
    /// The hand object's local matrix as the pure scale (unless onlyParented and it has no parent).
    void (*setHandScale)(AttachmentHand hand, float scale, bool onlyParented);
};
void AttachmentNodeServices_Install(const AttachmentNodeServicesTable* table);
const AttachmentNodeServicesTable& AttachmentNodeServices();

class SCR_ForceAttachment : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType | kReplaceAsk; }
    bool CanReplace(ms::script::HelperBase* other) override;
};
class SCR_ModifyAttachment : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
};
class SCR_EnableWeapon : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
};
class SCR_AllowWpnSwitching : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
};
class SCR_SetAttachmentMode : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override { End(creature); }
    void OnStop(goSoldier* creature) override { End(creature); }
    AttachmentHand hands[kAttachmentModeHands] = {};
    int32_t count = 0;
    float startScale = 1.0f;
    float endScale = 1.0f;
    float lastProgress = -1.0f;
    uint8_t appliedWithGrip = 0;

private:
    void Apply(goSoldier* creature, bool regrip);
    void SetScale(goSoldier* creature, float scale, bool onlyParented);
    void End(goSoldier* creature);
};
class SCR_WeaponSnap : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
};
