/*
 * Changes settings of the holding creature while a pickup is on: mode bits, tags, voice, ragdoll
 * settings, attachment set, nav bank and sheet collision. No feature saves the old value;
 * Deactivate toggles, swaps masks, draws again, writes a default or removes by name. The mode word
 * and the ragdoll are reached through the installed host, which must be in place before a
 * UseRagdollSettings is built, since its constructor does the lookup. Attachment and bank names
 * are read from the package again at each use.
 */
#include "gameplay/pickups/features/creature_settings.h"

#include "core/math/ranmar.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/bank_stack_ops.h"
#include "gameplay/pickups/pickups_host.h"
#include "resources/wad_context.h"

namespace pickup {

namespace {

// Without an install both callbacks are null: mode changes are skipped and ragdoll features never
// finish turning on.
CreatureSettingsHost g_settingsHost{};

// Matches the callback ChooseVariation takes; the context is unused, hence the nullptr passed with
// it. Each draw advances the global generator.
uint32_t VoiceDraw(void*) {
    return static_cast<uint32_t>(Ranmar_RandomIndex(Ranmar_Global(), 0x7FFFFFFF));
}

/// A random variation, preferring one no other creature of the kind uses.
void PickVoiceVariation(goSoldier* creature) {
    creature->ChooseVariation(&VoiceDraw, nullptr);
}

/// W = (W & ~(set | clear)) | (set & ~B) | (clear & B): the effective tags B ^ W gain `set` and
/// lose `clear`.
void SetEffectiveTags(goSoldier* creature, uint32_t set, uint32_t clear) {
    ms::MoveSystem* moves = creature != nullptr ? creature->moveSystem : nullptr;
    if (moves == nullptr) return;
    const auto* data = static_cast<const dc::tCombat*>(moves->moveSet);
    // Without a move set the base counts as 0, so the override alone makes up the effective tags.
    const uint32_t base = data != nullptr ? data->Tags : 0u;
    uint32_t& w = moves->tagsOverride;
    // The override holds differences from the base. With base 0110, w 0, set 0001 and clear 0010,
    // w becomes 0011 and the effective tags 0110 ^ 0011 = 0101. A bit in both masks ends up
    // opposite to the base.
    w = (w & ~(set | clear)) | (set & ~base) | (clear & base);
}

} // namespace

void CreatureSettingsHost_Install(const CreatureSettingsHost& host) {
    g_settingsHost = host;
}

// Refers to the shared host itself, so a later install shows through a reference already held.
const CreatureSettingsHost& CreatureSettingsHost_Get() {
    return g_settingsHost;
}

ModifyModeFeature::ModifyModeFeature(goSoldier* creature_, const dc::tModifyModeFeature* definition_)
    : creature(creature_), definition(definition_) {}

bool ModifyModeFeature::Activate() {
    // The bits are toggled, not set: mode 0101 with Add 0100 becomes 0001, and the next call
    // brings back 0101. A bit that was already on is therefore turned off while the pickup lasts.
    if (uint32_t* mode = creature != nullptr && g_settingsHost.modeWord != nullptr
                             ? g_settingsHost.modeWord(creature)
                             : nullptr)
        *mode ^= definition->Add;
    return true;
}

// The same toggle undoes itself, so the calls must alternate strictly; changes made meanwhile to
// other bits survive.
bool ModifyModeFeature::Deactivate() {
    return Activate();
}

ModifyTagsFeature::ModifyTagsFeature(goSoldier* creature_, const dc::tModifyTagsFeature* definition_)
    : creature(creature_), definition(definition_) {}

bool ModifyTagsFeature::Activate() {
    SetEffectiveTags(creature, definition->Add, definition->Remove);
    return true;
}

bool ModifyTagsFeature::Deactivate() {
    // The masks trade places. The state before Activate is not recalled: a tag only in Add ends
    // off and one only in Remove ends on, whatever they were.
    SetEffectiveTags(creature, definition->Remove, definition->Add);
    return true;
}

UseVoiceFeature::UseVoiceFeature(goSoldier* creature_, const dc::tUseVoiceFeature* definition_)
    : creature(creature_), definition(definition_) {}

bool UseVoiceFeature::Activate() {
    if (creature == nullptr) return true;
    // A Voice below 1 asks for a random variation; 3 sets variation 3 directly.
    if (definition->Voice < 1)
        PickVoiceVariation(creature);
    else
        creature->variation = definition->Voice;
    return true;
}

bool UseVoiceFeature::Deactivate() {
    // The earlier variation was not kept, so a new one is drawn and the voice may differ from the
    // one before the pickup.
    if (creature != nullptr) PickVoiceVariation(creature);
    return true;
}

// The ragdoll is looked up once, here; one the creature gets later is not seen by this feature.
// Only the settings name is kept from the definition.
UseRagdollSettings::UseRagdollSettings(goSoldier* creature_, const dc::tUseRagdollSettings* definition)
    : creature(creature_),
      ragdoll(creature_ != nullptr && g_settingsHost.ragdoll != nullptr ? g_settingsHost.ragdoll(creature_)
                                                                        : nullptr),
      settings(definition->Name) {}

bool UseRagdollSettings::Activate() {
    // False leaves the feature turning on, so the override is written only to a ragdoll whose
    // flags allow it.
    if (ragdoll == nullptr || (ragdoll->flags & kRagdollSettingsOverridable) == 0) return false;
    ragdoll->overrideSettings = settings;
    return true;
}

// Writing 0 takes the override away. True even without a ragdoll, since there is nothing to undo.
bool UseRagdollSettings::Deactivate() {
    if (ragdoll != nullptr && (ragdoll->flags & kRagdollSettingsOverridable) != 0)
        ragdoll->overrideSettings = 0;
    return true;
}

UseAttachmentFeature::UseAttachmentFeature(goSoldier* creature_, const dc::tUseAttachmentFeature* definition_)
    : creature(creature_), definition(definition_) {}

// Hands the visitor the concrete type, so it can reach SelectName without a cast.
void UseAttachmentFeature::Visit(FeatureVisitor* visitor) {
    if (visitor != nullptr) visitor->VisitAttachment(this);
}

const char* UseAttachmentFeature::SelectedName() const {
    const WadDataView view = Pickups_ViewOf(definition);
    uint32_t count = 0;
    const char* const* names = view.Elements(definition->Name, &count);
    // The sign is tested before the cast, as a negative index would turn into a large unsigned
    // one.
    if (selected < 0 || uint32_t(selected) >= count || names[selected] == nullptr) return nullptr;
    return view.Text(names[selected]);
}

bool UseAttachmentFeature::Activate() {
    auto* system = creature != nullptr
                       ? static_cast<attachment::AttachmentSystem*>(creature->attachmentSystem)
                       : nullptr;
    if (system == nullptr) return false;
    // A set the package lacks, or a full stack (logged by the push), leaves the pickup without it.
    if (const char* name = SelectedName()) (void)system->PushAttachmentSetByName(name, definition->Priority);
    // Cleared even when no name was pushed, so the system no longer counts as built after any
    // Activate that found one.
    system->flags &= uint8_t(~attachment::kAttachmentSystemBuilt);
    return true;
}

bool UseAttachmentFeature::Deactivate() {
    auto* system = creature != nullptr
                       ? static_cast<attachment::AttachmentSystem*>(creature->attachmentSystem)
                       : nullptr;
    if (system == nullptr) return true;
    // Pops by the name at the current index, so `selected` must still be the one Activate pushed.
    if (const char* name = SelectedName()) (void)system->PopAttachmentSetByName(name);
    return true;
}

// The order matters because both calls read `selected`: going from 0 to 2 pops name 0, moves the
// index, then pushes name 2. The same index returns early and leaves the stack alone.
void UseAttachmentFeature::SelectName(int32_t index) {
    if (index == selected) return;
    (void)Deactivate();
    selected = index;
    (void)Activate();
}

UseNavBankFeature::UseNavBankFeature(goSoldier* creature_, const dc::tUseNavBankFeature* definition_)
    : creature(creature_), definition(definition_) {}

// Used by both Activate and Deactivate, so the bank is found by name each time and no pointer is
// kept between them. Null covers a missing creature or data context, an unusable or empty name and
// an unknown bank.
const dc::tNavBank* UseNavBankFeature::Bank() const {
    if (creature == nullptr || creature->objectDataContext == nullptr) return nullptr;
    // The name is package data: it must end inside the definition's package.
    const char* name =
        definition->Name != nullptr ? Pickups_ViewOf(definition).Text(definition->Name) : nullptr;
    if (name == nullptr || name[0] == '\0') return nullptr;
    return BankStack_FindBankNamed(creature->bankStack, name);
}

bool UseNavBankFeature::Activate() {
    // A full stack is logged by the push; the pickup goes on without the bank.
    if (const dc::tNavBank* bank = Bank()) (void)creature->bankStack.Push(bank, 0);
    return true;
}

bool UseNavBankFeature::Deactivate() {
    if (const dc::tNavBank* bank = Bank()) creature->bankStack.Remove(bank);
    return true;
}

UseSheetCollisionFeature::UseSheetCollisionFeature(goSoldier* creature_,
                                                   const dc::tUseSheetCollisionFeature* definition_)
    : creature(creature_), definition(definition_) {}

bool UseSheetCollisionFeature::Activate() {
    // Writes one of two fixed values: 0 when the definition has the kGTCosmeticIK bit, else the
    // default.
    if (creature != nullptr)
        creature->sheetCollision =
            (definition->Attributes & kGTCosmeticIK) != 0 ? 0u : kCreatureSheetCollisionDefault;
    return true;
}

bool UseSheetCollisionFeature::Deactivate() {
    // Goes back to the default, not to the value found at Activate.
    if (creature != nullptr) creature->sheetCollision = kCreatureSheetCollisionDefault;
    return true;
}

} // namespace pickup
