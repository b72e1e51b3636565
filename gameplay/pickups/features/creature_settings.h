// Features that switch a setting of their creature while on: bits of its mode word flipped
// (type 6), move tags set and cleared (5), its voice variation (15), the navigation bank lent to
// its bank stack (14), pushed at priority 0 so that it answers before the creature's own banks,
// the sheet-collision mask (16), its ragdoll settings overridden (46) and an attachment set added
// (9). What the creature code does not hold yet comes through CreatureSettingsHost (a null
// member: the change is skipped). Game thread.
#pragma once

#include "gameplay/pickups/pickup_feature.h"

#include <cstddef>
#include <cstdint>

class goSoldier;
namespace dc {
struct tNavBank;
}
namespace attachment {
class AttachmentSystem;
}

namespace pickup {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tUseNavBankFeature, Name) == 32 &&
              offsetof(dc::tUseSheetCollisionFeature, Attributes) == 32);
static_assert(offsetof(dc::tModifyModeFeature, Add) == 32 && offsetof(dc::tModifyTagsFeature, Add) == 32 &&
              offsetof(dc::tModifyTagsFeature, Remove) == 36 && offsetof(dc::tUseVoiceFeature, Voice) == 32 &&
              offsetof(dc::tUseRagdollSettings, Name) == 32 &&
              offsetof(dc::tUseAttachmentFeature, Name) == 32 &&
              offsetof(dc::tUseAttachmentFeature, val_5) == 48 &&
              offsetof(dc::tUseAttachmentFeature, Priority) == 56);
#pragma GCC diagnostic pop

constexpr uint8_t kFeatureModifyTags = 5;
constexpr uint8_t kFeatureModifyMode = 6;
constexpr uint8_t kFeatureUseAttachment = 9;
constexpr uint8_t kFeatureUseNavBank = 14;
constexpr uint8_t kFeatureUseVoice = 15;
constexpr uint8_t kFeatureUseSheetCollision = 16;
constexpr uint8_t kFeatureUseRagdollSettings = 46;
/// The ragdoll client's flag that lets its settings be overridden.
constexpr uint32_t kRagdollSettingsOverridable = 0x2;

/// The part of a creature's ragdoll client the settings feature writes.
struct RagdollSettingsClient {
    uint32_t flags = 0;
    uint64_t overrideSettings = 0; // name hash, 0: none
};

/// What the setting features ask of the creature code.
struct CreatureSettingsHost {
    /// The creature's mode word; none.
    uint32_t* (*modeWord)(goSoldier* creature);
    /// The ragdoll client of the creature's game object; none.
    RagdollSettingsClient* (*ragdoll)(goSoldier* creature);
};
void CreatureSettingsHost_Install(const CreatureSettingsHost& host);
const CreatureSettingsHost& CreatureSettingsHost_Get();

/// Flips the Add bits of the mode word on and again off: the second flip undoes the first.
class ModifyModeFeature final : public PickupFeature {
public:
    ModifyModeFeature(goSoldier* creature, const dc::tModifyModeFeature* definition);
    bool Activate() override;
    bool Deactivate() override;

    goSoldier* creature;
    const dc::tModifyModeFeature* definition;
};

/// Move tags: while on, the effective tags (the move data's tags XOR the move system's
/// difference word) have Add set and Remove cleared; off, the other way round. A tag in both
/// lists ends inverted either way. Other tags stay.
class ModifyTagsFeature final : public PickupFeature {
public:
    ModifyTagsFeature(goSoldier* creature, const dc::tModifyTagsFeature* definition);
    bool Activate() override;
    bool Deactivate() override;

    goSoldier* creature;
    const dc::tModifyTagsFeature* definition;
};

/// The voice variation: Voice (a fresh random one below 1) while on, a fresh one after.
class UseVoiceFeature final : public PickupFeature {
public:
    UseVoiceFeature(goSoldier* creature, const dc::tUseVoiceFeature* definition);
    bool Activate() override;
    bool Deactivate() override;

    goSoldier* creature;
    const dc::tUseVoiceFeature* definition;
};

/// The ragdoll client's settings overridden by name while on.
class UseRagdollSettings final : public PickupFeature {
public:
    UseRagdollSettings(goSoldier* creature, const dc::tUseRagdollSettings* definition);
    /// False (the feature stays turning on) without a client whose settings may be overridden.
    bool Activate() override;
    bool Deactivate() override;

    goSoldier* creature;
    RagdollSettingsClient* ragdoll;
    uint64_t settings;
};

/// One of the definition's attachment sets, at its Priority, added to the creature's
/// attachment system (its bank onto the bank stack) while on.
class UseAttachmentFeature final : public PickupFeature {
public:
    UseAttachmentFeature(goSoldier* creature, const dc::tUseAttachmentFeature* definition);
    /// The visitor's attachment call with this feature.
    void Visit(FeatureVisitor* visitor) override;
    /// False without an attachment system; a set the package lacks changes nothing (true).
    bool Activate() override;
    bool Deactivate() override;
    /// Another of the names: off with the old one, on with the new one.
    void SelectName(int32_t index);
    /// Name[selected] when it lies in the definition's package; null.
    const char* SelectedName() const;

    goSoldier* creature;
    const dc::tUseAttachmentFeature* definition;
    int32_t selected = 0;
};
/// eGroundType kGT_CosmeticIK: the only ground type the sheet-collision feature reads.
constexpr uint32_t kGTCosmeticIK = 0x8;
/// The asset kind of navigation banks.
constexpr int32_t kAssetKindNavBank = 294;

class UseNavBankFeature final : public PickupFeature {
public:
    UseNavBankFeature(goSoldier* creature, const dc::tUseNavBankFeature* definition);
    /// The bank at priority 0 (moved there from another priority); true, found or not.
    bool Activate() override;
    /// The bank off the stack; true.
    bool Deactivate() override;
    /// The bank named by the definition in the creature's package; null without one.
    const dc::tNavBank* Bank() const;

    goSoldier* creature;
    const dc::tUseNavBankFeature* definition;
};

class UseSheetCollisionFeature final : public PickupFeature {
public:
    UseSheetCollisionFeature(goSoldier* creature, const dc::tUseSheetCollisionFeature* definition);
    /// The mask 0 when the definition has kGT_CosmeticIK, else 8; true.
    bool Activate() override;
    /// The mask at rest (8); true.
    bool Deactivate() override;

    goSoldier* creature;
    const dc::tUseSheetCollisionFeature* definition;
};

} // namespace pickup
