// Recipes: the exchanges of the economy (crafting, buying from a vendor, selling a rune). A
// recipe's inputs are paid and its outputs received, item by item, in order and without a
// rollback, so callers check (Recipes_CanAfford, Recipes_CanFulfillKnown) first. Pickups are
// resources of the same name in a wallet. Game thread.
//
//   if (Recipes_CanAfford(*hero, recipe)) hero->Craft(recipe, &why);
#pragma once

#include "gameplay/economy/resource_wallet.h"

#include <cstdint>

namespace dc {
struct tRecipeItem;
struct tRecipe;
} // namespace dc
struct Rune;

constexpr int32_t kRecipeSideConsume = 0;
constexpr int32_t kRecipeSideProduce = 1;

bool Recipes_CanFulfill(const ResourceWallet& wallet, const dc::tRecipeItem* const* items, int32_t count);
bool Recipes_CanAfford(const ResourceWallet& wallet, int32_t recipe);
bool Recipes_CanSupply(const ResourceWallet& wallet, int32_t recipe);
bool Recipes_CanFulfillKnown(const ResourceWallet& wallet, int32_t recipe);
void Recipes_ApplyItems(ResourceWallet& wallet, const dc::tRecipeItem* const* items, int32_t count,
                        int32_t side, const ResourceChangeContext* context, Rune* rune);
bool Recipe_IsNextUpgradeOfPickup(const RecipeRecord& recipe);
/// The name of the first input when it is a pickup; false otherwise.
bool Recipe_GetInputPickup(const dc::tRecipe& recipe, const char** name);
/// The name of the first input that is not consumed; false when none.
bool Recipe_GetFirstKeptInput(const dc::tRecipe& recipe, const char** name);
