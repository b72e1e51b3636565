#include "gameplay/pickups/features/creature_settings.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameplay/pickups/pickups_host.h"
#include "resources/wad_context.h"

namespace pickup {

UseNavBankFeature::UseNavBankFeature(goSoldier* creature_, const dc::tUseNavBankFeature* definition_)
    : creature(creature_), definition(definition_) {}

const dc::tNavBank* UseNavBankFeature::Bank() const {
    if (creature == nullptr || creature->objectDataContext == nullptr) return nullptr;
    // The name is package data: it must end inside the definition's package.
    const char* name = definition->Name != nullptr ? Pickups_ViewOf(definition).Text(definition->Name) : nullptr;
    if (name == nullptr || name[0] == '\0') return nullptr;
    return static_cast<const dc::tNavBank*>(
        Wad_FindAssetByName(name, creature->objectDataContext, kAssetKindNavBank));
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
    if (creature != nullptr)
        creature->sheetCollision = (definition->Attributes & kGTCosmeticIK) != 0 ? 0u : kCreatureSheetCollisionDefault;
    return true;
}

bool UseSheetCollisionFeature::Deactivate() {
    if (creature != nullptr) creature->sheetCollision = kCreatureSheetCollisionDefault;
    return true;
}

} // namespace pickup
