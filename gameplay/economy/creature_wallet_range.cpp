// The wallet range test of the creatures' behaviour conditions. It is a member of the creature
// controller but lives with the wallets, which the creature code cannot see.
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/economy/economy_host.h"
#include "gameplay/economy/resource_tables.h"
#include "gameplay/economy/resource_wallet.h"

namespace {

/// The character id that names the creature's wallet: the player's from its own hook, another
/// creature's from its character record; 0 for none.
uint64_t CharacterIdOf(goCreatureController& controller) {
    if (controller.creature == nullptr) return 0;
    const EconomyHost& host = EconomyHost_Get();
    if (controller.AsPlayer() != nullptr)
        return host.playerCharacterId != nullptr ? host.playerCharacterId() : 0;
    return host.characterId != nullptr ? host.characterId(controller.creature) : 0;
}

} // namespace

bool goCreatureController::HasResourceInRange(const dc::tResourceStatus* condition) {
    if (condition == nullptr) return true;
    int32_t resource = -1;
    if (!Resources_FindIndex(condition->ResourceName, &resource)) return false;
    const uint64_t character = CharacterIdOf(*this);
    const ResourceWallet* wallet = character != 0 ? ResourceWallet::FindByName(character) : nullptr;
    if (wallet == nullptr || !wallet->HasAtLeast(resource, 0)) return false;
    const int32_t amount = wallet->GetAmount(resource);
    return condition->MinLevel <= amount && amount <= condition->MaxLevel;
}
