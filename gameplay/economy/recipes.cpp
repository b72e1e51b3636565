/*
 * Moves items in and out of wallets as recipe data directs. An exchange looks up a recipe by
 * index, gets its lists through Items and passes them to Recipes_ApplyItems once per side:
 * consuming takes from a wallet, producing adds to one. Craft applies both sides to one wallet,
 * Purchase can also take the outputs from a vendor, and ExchangeRune turns a rune into the outputs
 * of its sell recipe. The last functions only read a recipe, to find its pickup, its kept input or
 * whether it is the next upgrade.
 */
#include "gameplay/economy/recipes.h"

#include "core/text/string_hash.h"
#include "gameplay/economy/economy_records.h"
#include "gameplay/economy/runes.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/pickup_db.h"
#include "save/profile.h"

#include <vector>

namespace {

uint64_t HashOf(const char* name) {
    return name != nullptr ? StringHash64NoCase(name) : 0;
}

bool ResourceOf(const dc::tRecipeItem& item, int32_t* index) {
    return Resources_FindIndex(HashOf(item.Name), index);
}

const dc::tRecipeItem* const* Items(const dc::Array<dc::tRecipeItem*>& list, int32_t* count) {
    *count = static_cast<int32_t>(list.Count());
    return list.Data();
}

// Clears a pickup's progress in the profile, leaving stage -1, and empties its rune sockets. The
// runes are unsocketed even when the pickup has no profile record.
void ResetPickup(ResourceWallet& wallet, const char* name) {
    const int32_t pickup = name != nullptr ? PickupDb_FindIndexByName(name) : -1;
    if (pickup < 0) return;
    if (ProfileUpgrade* upgrade = Inventory_Record(pickup)) {
        upgrade->xp = 0;
        upgrade->money = 0;
        upgrade->shards = 0;
        upgrade->stage = -1;
        upgrade->flags = 0;
    }
    // Collected first: unsocketing runs the runes' deactivation, which must not meet a list
    // being walked.
    const uint64_t hash = HashOf(name);
    // Without a buffer the call returns the number of runes, which sizes the vector for the second
    // call. The sockets must not change between the two.
    std::vector<Rune*> socketed(static_cast<size_t>(wallet.ListRunesInPickup(hash, nullptr, 0)));
    wallet.ListRunesInPickup(hash, socketed.data(), static_cast<int32_t>(socketed.size()));
    for (Rune* rune : socketed) rune->Unsocket();
}

} // namespace

// Stops at the first item that falls short; an empty list passes. The Consume flag plays no part,
// so an item that will be kept must be held as well.
bool Recipes_CanFulfill(const ResourceWallet& wallet, const dc::tRecipeItem* const* items, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const dc::tRecipeItem& item = *items[i];
        switch (item.Type) {
        case kRecipeItemResource:
            if (!wallet.HasAtLeastByName(item.Name, item.Amount)) return false;
            break;
        case kRecipeItemRecipe:
            if (!wallet.KnowsRecipeByName(item.Name)) return false;
            break;
        case kRecipeItemPickup:
            if (!wallet.HasAtLeastByName(item.Name, 1)) return false;
            break;
        default:
            break; // rune creators and the rune itself are always there
        }
    }
    return true;
}

bool Recipes_CanAfford(const ResourceWallet& wallet, int32_t recipe) {
    const dc::tRecipe* r = Recipes_At(recipe);
    int32_t n = 0;
    return r != nullptr && Recipes_CanFulfill(wallet, Items(r->Input, &n), n);
}

bool Recipes_CanSupply(const ResourceWallet& wallet, int32_t recipe) {
    const dc::tRecipe* r = Recipes_At(recipe);
    int32_t n = 0;
    return r != nullptr && Recipes_CanFulfill(wallet, Items(r->Output, &n), n);
}

bool Recipes_CanFulfillKnown(const ResourceWallet& wallet, int32_t recipe) {
    return wallet.IsRecipeKnown(recipe) && Recipes_CanSupply(wallet, recipe);
}

// Applies one side of a recipe in list order. An item whose name is not found is skipped. A
// negative amount that is about to be applied, or a rune item without a rune, ends the whole call,
// and the items before it stay applied.
void Recipes_ApplyItems(ResourceWallet& wallet, const dc::tRecipeItem* const* items, int32_t count,
                        int32_t side, const ResourceChangeContext* context, Rune* rune) {
    if (side != kRecipeSideConsume && side != kRecipeSideProduce) return;
    // In a rune exchange, resources and recipes are taken only if the wallet's payForRuneExchange
    // is set; the rune itself is taken either way.
    const bool payForRune = rune == nullptr || wallet.payForRuneExchange != 0;
    for (int32_t i = 0; i < count; ++i) {
        const dc::tRecipeItem& item = *items[i];
        switch (item.Type) {
        case kRecipeItemRecipe: {
            int32_t recipe = -1;
            if (!Recipes_FindIndex(HashOf(item.Name), &recipe)) break;
            if (side == kRecipeSideProduce)
                wallet.AddRecipe(recipe);
            else if (item.Consume != 0 && payForRune)
                wallet.ForgetRecipe(recipe);
            break;
        }
        case kRecipeItemRuneCreator: {
            if (side == kRecipeSideConsume) break;
            Rune* made = nullptr;
            if (RuneRolls_GetOrCreateRune(HashOf(item.Name), &made)) wallet.AddRune(made, false);
            break;
        }
        case kRecipeItemRuneSelf:
            if (rune == nullptr) return;
            if (side == kRecipeSideConsume) {
                rune->Unsocket();
                rune->RemoveFromWallet();
            }
            break;
        case kRecipeItemPickup:
        case kRecipeItemResource: {
            if (item.Type == kRecipeItemPickup && side == kRecipeSideConsume && item.Amount > 1)
                ResetPickup(wallet, item.Name);
            int32_t resource = -1;
            if (!ResourceOf(item, &resource)) break;
            if (side == kRecipeSideProduce) {
                if (item.Amount < 0) return;
                wallet.ChangeAmount(resource, item.Amount, false, context, false);
            } else {
                if (!payForRune || item.Consume == 0) break;
                // Negating a negative amount would give to the wallet instead of taking from it.
                // An Amount of 30 goes out as -30.
                if (item.Amount < 0) return;
                // A copy, because the caller's context is const and may serve the produce side
                // next.
                ResourceChangeContext spent = context != nullptr ? *context : ResourceChangeContext{};
                spent.kind = kChangeSpent;
                wallet.ChangeAmount(resource, -item.Amount, false, &spent, false);
            }
            break;
        }
        default:
            break;
        }
    }
}

// Inputs go before outputs arrive, so a resource on both sides dips first: 5 held, 3 paid and 4
// received runs 5, 2, 6.
void ResourceWallet::Craft(int32_t recipe, const ResourceChangeContext* context) {
    const dc::tRecipe* r = Recipes_At(recipe);
    if (r == nullptr) return;
    int32_t n = 0;
    const dc::tRecipeItem* const* input = Items(r->Input, &n);
    Recipes_ApplyItems(*this, input, n, kRecipeSideConsume, context, nullptr);
    const dc::tRecipeItem* const* output = Items(r->Output, &n);
    Recipes_ApplyItems(*this, output, n, kRecipeSideProduce, context, nullptr);
}

bool ResourceWallet::Purchase(ResourceWallet& buyer, int32_t recipe, ResourceWallet* vendor,
                              const ResourceChangeContext* context) {
    const dc::tRecipe* r = Recipes_At(recipe);
    if (r == nullptr) return false;
    if (vendor != nullptr ? !Recipes_CanFulfillKnown(*vendor, recipe) : !buyer.IsRecipeKnown(recipe))
        return false;
    int32_t n = 0;
    const dc::tRecipeItem* const* output = Items(r->Output, &n);
    // An output with Consume 0 stays with the vendor although the buyer still receives it below,
    // so the same stock can be sold repeatedly.
    if (vendor != nullptr) Recipes_ApplyItems(*vendor, output, n, kRecipeSideConsume, context, nullptr);
    int32_t m = 0;
    const dc::tRecipeItem* const* input = Items(r->Input, &m);
    Recipes_ApplyItems(buyer, input, m, kRecipeSideConsume, context, nullptr);
    Recipes_ApplyItems(buyer, output, n, kRecipeSideProduce, context, nullptr);
    return true;
}

// The refusals all come before the first change, so false leaves the wallet and the rune as they
// were.
bool ResourceWallet::ExchangeRune(Rune* rune, const ResourceChangeContext* context) {
    if (rune == nullptr) return false;
    int32_t recipe = -1;
    if (!Recipes_FindIndex(rune->sellRecipe, &recipe)) return false;
    if (payForRuneExchange != 0 && !Recipes_CanSupply(*this, recipe)) return false;
    const dc::tRecipe* r = Recipes_At(recipe);
    int32_t inputs = 0, outputs = 0;
    const dc::tRecipeItem* const* input = Items(r->Input, &inputs);
    const dc::tRecipeItem* const* output = Items(r->Output, &outputs);
    if (inputs != 1 || input[0]->Type != kRecipeItemRuneSelf) return false;
    for (int32_t i = 0; i < outputs; ++i)
        if (output[i]->Consume == 0) return false;
    ResourceChangeContext withRecipe = context != nullptr ? *context : ResourceChangeContext{};
    withRecipe.detail = r->NameId;
    Recipes_ApplyItems(*this, output, outputs, kRecipeSideProduce, &withRecipe, rune);
    Recipes_ApplyItems(*this, input, inputs, kRecipeSideConsume, &withRecipe, rune);
    // Last, because the consume side above still calls Unsocket and RemoveFromWallet on the rune.
    rune->Release();
    return true;
}

// Decides by counting. The first output must be the pickup, and the later resource outputs that
// notify this pickup must number exactly its stage plus one. At stage 1 a recipe with two of them
// passes and one with one or three fails; at stage -1 there must be none.
bool Recipe_IsNextUpgradeOfPickup(const RecipeRecord& record) {
    const dc::tRecipe& recipe = *record.definition;
    int32_t n = 0;
    const dc::tRecipeItem* const* output = Items(recipe.Output, &n);
    if (n == 0 || output[0]->Type != kRecipeItemPickup || output[0]->Name == nullptr) return false;
    const int32_t pickup = PickupDb_FindIndexByName(output[0]->Name);
    if (pickup < 0) return false;
    const uint64_t pickupHash = HashOf(output[0]->Name);
    const int32_t wanted = Inventory_GetStage(pickup) + 1;
    int32_t notifying = 0;
    for (int32_t i = 1; i < n; ++i) {
        if (output[i]->Type != kRecipeItemResource) continue;
        const char* notified = nullptr;
        if (Resources_GetNotifyPickupName(HashOf(output[i]->Name), &notified) &&
            HashOf(notified) == pickupHash && ++notifying > wanted)
            return false;
    }
    return notifying == wanted;
}

bool Recipe_GetInputPickup(const dc::tRecipe& recipe, const char** name) {
    if (recipe.Input.Count() == 0 || recipe.Input.Data()[0]->Type != kRecipeItemPickup) return false;
    *name = recipe.Input.Data()[0]->Name;
    return true;
}

bool Recipe_GetFirstKeptInput(const dc::tRecipe& recipe, const char** name) {
    for (uint32_t i = 0; i < recipe.Input.Count(); ++i)
        if (recipe.Input.Data()[i]->Consume == 0) {
            *name = recipe.Input.Data()[i]->Name;
            return true;
        }
    return false;
}
