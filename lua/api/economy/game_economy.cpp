/*
 * Answers the script bindings' economy calls by turning their wallet indexes, name hashes and
 * entry lists into calls on the wallets, tables and rune pool. Two caches sit behind it:
 * catalogue_, which Mirror rebuilds when the resource or recipe table changes, and runes_, which
 * holds the rune list of one wallet at a time. Calls that can change which runes a wallet holds
 * set runes_.wallet to -1, so the next access lists them again. ItemsOf leads from a mirrored
 * entry list back to the package items that the wallet calls take. A rune that was itself paid in
 * ApplyRuneEntries waits in exchanged_ until DestroyRune releases it.
 */
#include "lua/api/economy/game_economy.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameplay/economy/economy_records.h"
#include "gameplay/economy/entitlements.h"
#include "gameplay/economy/loot.h"
#include "gameplay/economy/recipes.h"
#include "gameplay/economy/resource_tables.h"
#include "gameplay/economy/resource_wallet.h"
#include "gameplay/economy/runes.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/hashed_map.h"
#include "gameplay/pickups/pickup_db.h"
#include "resources/wad_data_view.h"

namespace {

GameEconomy g_gameEconomy;

ResourceWallet* GameWallet(int32_t wallet) {
    return ResourceWallet::At(wallet);
}

ItemFlagMask GameFlagMask(const FlagSet& flags) {
    ItemFlagMask mask;
    for (int i = 0; i < 4; ++i) mask.words[i] = flags.words[i];
    return mask;
}

ResourceChangeContext GameChangeContext(const WalletChangeSource& source) {
    return {source.kind, source.source, source.method, source.item};
}

// Null and empty names both give 0, so a missing name can be passed on to the hash lookups without
// a test. The hash ignores case.
uint64_t GameNameHash(const char* name) {
    return name != nullptr && name[0] != '\0' ? StringHash64NoCase(name) : 0;
}

// Checks the index against recordCount before pointing into the wallet's record array; a bad
// wallet or index gives null, which the callers turn into an empty mask or 0.
const ResourceRecord* GameRecord(int32_t wallet, int32_t resource) {
    const ResourceWallet* w = GameWallet(wallet);
    return w != nullptr && resource >= 0 && resource < w->recordCount ? &w->records[resource] : nullptr;
}

// Runes calls this first to add up the nodes of the linked lists, because its shared improvements
// array must have its final size before views point into it.
int32_t GameImprovementCount(const Rune& rune) {
    int32_t n = 0;
    for (const RuneImprovementNode* i = rune.improvements; i != nullptr; i = i->next) ++n;
    return n;
}

// Everything but the improvements, which do not change once rolled.
void GameRuneState(const Rune& rune, RuneView* view) {
    view->id = rune.id;
    view->socketType = rune.socketType;
    view->pickup = rune.socketPickup;
    view->socketIndex = rune.socketIndex;
    view->flags = GameFlagMask(rune.flags);
    view->sellRecipe = rune.sellRecipe;
    view->hero = rune.forHero != 0;
    view->active = rune.active != 0;
}

} // namespace

// Fresh values also null the remembered table pointers and set the rune list's wallet to -1, so
// the next Mirror and RuneOf calls compare against nothing old.
void GameEconomy::Forget() {
    catalogue_ = Catalogue{};
    runes_ = RuneList{};
    exchanged_ = nullptr;
}

// ---- catalogues

const GameEconomy::Catalogue& GameEconomy::Mirror() const {
    const dc::tResourcesPerm* resources = Resources_GetPermData();
    const dc::tRecipesPerm* recipes = Recipes_GetPermData();
    Catalogue& c = catalogue_;
    // The mirror is reused only if both table addresses and both counts match. The counts catch a
    // table that differs in size while its address stays the same.
    if (resources == c.resourceTable && recipes == c.recipeTable &&
        int32_t(c.resources.size()) == Resources_Count() && int32_t(c.recipes.size()) == Recipes_Count())
        return c;
    // The old vectors go here, so each ResourceDef, RecipeDef and entry list handed out before a
    // rebuild is invalid afterwards. Callers must fetch them again instead of keeping them.
    c = Catalogue{};
    c.resourceTable = resources;
    c.recipeTable = recipes;
    for (int32_t i = 0; i < Resources_Count(); ++i) {
        const dc::tResource& r = *Resources_At(i);
        const char* notify = nullptr;
        // A failed lookup sets notify back to null, so nothing it may have written ends up in the
        // definition.
        if (!Resources_GetNotifyPickupName(GameNameHash(r.NameId), &notify)) notify = nullptr;
        c.resources.push_back({r.NameId, r.LamsName, r.LamsDescription, r.IconName, r.Max, notify});
    }
    // Every pointer into the entry lists is taken after they reached their final size.
    size_t total = 0;
    // First pass, for the total only. Two recipes with 2 inputs and 1 output, and 1 input and 1
    // output, need 3 + 2 = 5 slots.
    for (int32_t i = 0; i < Recipes_Count(); ++i)
        total += size_t(Recipes_At(i)->Input.Count()) + size_t(Recipes_At(i)->Output.Count());
    c.entries.resize(total);
    c.entryList.resize(total);
    c.itemList.resize(total);
    size_t at = 0;
    // Copies one item list into the next free slots of the three parallel arrays and returns where
    // the list starts. Since at runs on between calls, a first recipe with 2 inputs and 1 output
    // takes slots 0-1 and 2, and the next recipe starts at slot 3.
    const auto append = [&c, &at](const dc::Array<dc::tRecipeItem*>& items, int32_t* count) {
        // Taken before the loop moves at. An empty list therefore gets the position where the next
        // list begins, or the end of the array, and must not be read without looking at its count.
        const RecipeEntry* const* first = c.entryList.data() + at;
        *count = int32_t(items.Count());
        for (uint32_t k = 0; k < items.Count(); ++k, ++at) {
            const dc::tRecipeItem* item = items.Data()[k];
            // Written for null items too. The matching entryList slot keeps the null from resize,
            // so a gap stays at the same index in all three arrays.
            c.itemList[at] = item;
            if (item != nullptr) {
                c.entries[at] = {item->Type, item->Name, item->Amount, item->Consume != 0};
                c.entryList[at] = &c.entries[at];
            }
        }
        return first;
    };
    for (int32_t i = 0; i < Recipes_Count(); ++i) {
        const dc::tRecipe& r = *Recipes_At(i);
        RecipeDef def{r.NameId, r.LamsName, r.LamsDescription, 0, nullptr, 0, nullptr};
        def.inputs = append(r.Input, &def.inputCount);
        def.outputs = append(r.Output, &def.outputCount);
        c.recipes.push_back(def);
    }
    return c;
}

// Turns a list taken from a mirrored RecipeDef into the package items at the same position: a list
// starting at entryList slot 3 gives the items starting at itemList slot 3. A pointer from
// elsewhere, or a count running past the end, gives null.
const dc::tRecipeItem* const* GameEconomy::ItemsOf(const RecipeEntry* const* entries, int32_t count) const {
    const Catalogue& c = Mirror();
    const RecipeEntry* const* first = c.entryList.data();
    if (entries == nullptr || count < 0 || entries < first || entries + count > first + c.entryList.size())
        return nullptr;
    const dc::tRecipeItem* const* items = c.itemList.data() + (entries - first);
    // One null item rejects the whole list, so the wallet operations either get a complete list or
    // are not called with it.
    for (int32_t i = 0; i < count; ++i)
        if (items[i] == nullptr) return nullptr;
    return items;
}

// No table means no flags, and larger tables are cut off at 256.
int32_t GameEconomy::FlagCount() const {
    const dc::tResourcesPerm* table = Resources_GetPermData();
    const int32_t count = table != nullptr ? int32_t(table->FlagIds.Count()) : 0;
    return count < 256 ? count : 256;
}

uint64_t GameEconomy::FlagHash(int32_t bit) const {
    uint64_t hash = 0;
    return Resources_GetFlagHash(bit, &hash) ? hash : 0;
}

int32_t GameEconomy::FindResource(uint64_t hash) const {
    int32_t index = -1;
    return Resources_FindIndex(hash, &index) ? index : -1;
}

int32_t GameEconomy::ResourceCount() const {
    return int32_t(Mirror().resources.size());
}

// The pointer leads into the mirror and holds only until the next rebuild.
const ResourceDef* GameEconomy::Resource(int32_t index) const {
    const Catalogue& c = Mirror();
    return index >= 0 && size_t(index) < c.resources.size() ? &c.resources[size_t(index)] : nullptr;
}

int32_t GameEconomy::FindRecipe(uint64_t hash) const {
    int32_t index = -1;
    return Recipes_FindIndex(hash, &index) ? index : -1;
}

int32_t GameEconomy::RecipeCount() const {
    return int32_t(Mirror().recipes.size());
}

const RecipeDef* GameEconomy::Recipe(int32_t index) const {
    const Catalogue& c = Mirror();
    return index >= 0 && size_t(index) < c.recipes.size() ? &c.recipes[size_t(index)] : nullptr;
}

// The started economy's records hold the flags resolved once; the table's names otherwise.
ItemFlagMask GameEconomy::RecipeFlags(int32_t index) const {
    // The record counts only if it was made from the recipe now at this index; otherwise the flags
    // are worked out from the table. An index with neither gives an empty mask.
    if (const RecipeRecord* record = Economy_Recipe(index);
        record != nullptr && record->definition == Recipes_At(index))
        return GameFlagMask(record->flags);
    const dc::tRecipe* recipe = Recipes_At(index);
    return recipe != nullptr ? GameFlagMask(Recipe_Flags(*recipe)) : ItemFlagMask{};
}

bool GameEconomy::FindPickup(uint64_t hash, PickupTexts* texts) const {
    const int32_t pickup = PickupDb_FindIndexByHash(hash);
    if (pickup < 0) return false;
    *texts = {PickupDb_GetInfo(pickup, 6), PickupDb_GetInfo(pickup, 7), PickupDb_GetInfo(pickup, 8)};
    return true;
}

// Rune definitions supply a name and a description, so the third text is -1. When nothing is
// found, texts is left as it was.
bool GameEconomy::FindRuneDef(uint64_t hash, PickupTexts* texts) const {
    const dc::tRuneCreator* roll = RuneRolls_Find(hash);
    if (roll == nullptr) return false;
    *texts = {roll->CreatorLamsName, roll->CreatorLamsDescription, -1};
    return true;
}

// ---- wallets

int32_t GameEconomy::WalletCount() const {
    return ResourceWallet::Count();
}

uint64_t GameEconomy::WalletHash(int32_t wallet) const {
    const ResourceWallet* w = GameWallet(wallet);
    return w != nullptr && w->description != nullptr ? w->description->Name : 0;
}

bool GameEconomy::Owns(int32_t wallet, int32_t resource) const {
    const ResourceWallet* w = GameWallet(wallet);
    return w != nullptr && w->IsOwned(resource);
}

// -1 stands for a missing wallet, which keeps it apart from an amount of 0.
int32_t GameEconomy::Amount(int32_t wallet, int32_t resource) const {
    const ResourceWallet* w = GameWallet(wallet);
    return w != nullptr ? w->GetAmount(resource) : -1;
}

ItemFlagMask GameEconomy::ResourceFlags(int32_t wallet, int32_t resource) const {
    const ResourceRecord* record = GameRecord(wallet, resource);
    return record != nullptr ? GameFlagMask(record->flags) : ItemFlagMask{};
}

int32_t GameEconomy::AcquisitionStamp(int32_t wallet, int32_t resource) const {
    const ResourceRecord* record = GameRecord(wallet, resource);
    return record != nullptr ? record->acquisitionOrder : 0;
}

// False means either that there is no such wallet or that the wallet turned the change down; the
// caller can't tell which.
bool GameEconomy::ChangeResource(int32_t wallet, int32_t resource, int32_t delta,
                                 const WalletChangeSource& source, bool quiet) {
    ResourceWallet* w = GameWallet(wallet);
    const ResourceChangeContext context = GameChangeContext(source);
    return w != nullptr && w->ChangeAmountAtomic(resource, delta, &context, quiet);
}

bool GameEconomy::ResetResource(int32_t wallet, int32_t resource, const WalletChangeSource& source) {
    ResourceWallet* w = GameWallet(wallet);
    const ResourceChangeContext context = GameChangeContext(source);
    return w != nullptr && w->RemoveResource(resource, &context);
}

bool GameEconomy::KnowsRecipe(int32_t wallet, int32_t recipe) const {
    const ResourceWallet* w = GameWallet(wallet);
    return w != nullptr && w->IsRecipeKnown(recipe);
}

void GameEconomy::AddRecipe(int32_t wallet, int32_t recipe) {
    if (ResourceWallet* w = GameWallet(wallet)) w->AddRecipe(recipe);
}

void GameEconomy::RemoveRecipe(int32_t wallet, int32_t recipe) {
    if (ResourceWallet* w = GameWallet(wallet)) w->RemoveRecipe(recipe);
}

// The pay argument picks the side: true consumes the entries, false produces them. Nothing happens
// if the wallet is missing or the list doesn't map to package items.
void GameEconomy::ApplyEntries(int32_t wallet, const RecipeEntry* const* entries, int32_t count, bool pay,
                               const WalletChangeSource& source) {
    ResourceWallet* w = GameWallet(wallet);
    const dc::tRecipeItem* const* items = ItemsOf(entries, count);
    if (w == nullptr || items == nullptr) return;
    const ResourceChangeContext context = GameChangeContext(source);
    Recipes_ApplyItems(*w, items, count, pay ? kRecipeSideConsume : kRecipeSideProduce, &context, nullptr);
    runes_.wallet = -1; // a rune output joined the list
}

bool GameEconomy::HoldsEntries(int32_t wallet, const RecipeEntry* const* entries, int32_t count) const {
    const ResourceWallet* w = GameWallet(wallet);
    const dc::tRecipeItem* const* items = ItemsOf(entries, count);
    // With a count of 0 a null item list is accepted and the question still goes to
    // Recipes_CanFulfill. With a higher count, an unmapped list answers false.
    return w != nullptr && (count == 0 || items != nullptr) && Recipes_CanFulfill(*w, items, count);
}

bool GameEconomy::CanFulfill(int32_t wallet, int32_t recipe) const {
    const ResourceWallet* w = GameWallet(wallet);
    return w != nullptr && Recipes_CanFulfillKnown(*w, recipe);
}

bool GameEconomy::Purchase(int32_t buyer, int32_t recipe, int32_t seller, const WalletChangeSource& source) {
    ResourceWallet* b = GameWallet(buyer);
    ResourceWallet* s = GameWallet(seller);
    if (b == nullptr || s == nullptr) return false;
    const ResourceChangeContext context = GameChangeContext(source);
    // Marked stale before the purchase and whatever its result, because the cached list may belong
    // to either of the two wallets.
    runes_.wallet = -1;
    return ResourceWallet::Purchase(*b, recipe, s, &context);
}

// The first input a pickup, and as many later Resource inputs notifying it as its next stage.
bool GameEconomy::RecipeMatchesPickupStage(int32_t recipe) const {
    const dc::tRecipe* r = Recipes_At(recipe);
    const char* name = nullptr;
    if (r == nullptr || !Recipe_GetInputPickup(*r, &name) || name == nullptr) return false;
    const int32_t pickup = PickupDb_FindIndexByName(name);
    if (pickup < 0) return false;
    const uint64_t pickupHash = GameNameHash(name);
    int32_t notifying = 0;
    // Input 0 is the pickup itself, so counting starts at 1.
    for (uint32_t i = 1; i < r->Input.Count(); ++i) {
        const dc::tRecipeItem* item = r->Input.Data()[i];
        const char* notified = nullptr;
        if (item != nullptr && item->Type == kRecipeItemResource &&
            Resources_GetNotifyPickupName(GameNameHash(item->Name), &notified) &&
            GameNameHash(notified) == pickupHash)
            ++notifying;
    }
    // A pickup at stage 2 needs three notifying inputs, as 3 - 1 = 2. With none the left side is
    // -1, which no stage from 0 up can match.
    return notifying - 1 == Inventory_GetStage(pickup);
}

int32_t GameEconomy::FindAttribute(uint64_t hash) const {
    return PickupDb_FindAttributeIndex(hash);
}

// Offsets past the top are clamped, offsets below the bottom are refused. With stage 2 and last
// stage 4, an offset of 3 gives 5 and reads stage 4, while an offset of -3 gives -1 and returns
// false without a lookup.
bool GameEconomy::PickupAttributeAt(uint64_t pickup, int32_t attribute, int32_t stageOffset,
                                    float* value) const {
    const int32_t id = PickupDb_FindIndexByHash(pickup);
    const dc::tAttributeType* entry = attribute >= 0 ? PickupDb_GetAttributeEntry(attribute) : nullptr;
    if (id < 0 || entry == nullptr) return false;
    int32_t stage = Inventory_GetStage(id) + stageOffset;
    const int32_t last = PickupDb_GetLastStage(id);
    if (stage > last) stage = last;
    return stage >= 0 && PickupDb_FindAttributeModifier(id, stage, entry->AttributeName, value);
}

// ---- runes

GameEconomy::RuneList& GameEconomy::Runes(int32_t wallet) const {
    // Lists the runes anew on each call, even if the cache already belongs to this wallet; RuneOf
    // is the one that reuses it. The wallet is set to -1 first, so a missing wallet leaves an
    // empty list that belongs to no one.
    RuneList& list = runes_;
    list.wallet = -1;
    list.runes.clear();
    list.views.clear();
    list.improvements.clear();
    const ResourceWallet* w = GameWallet(wallet);
    if (w == nullptr) return list;
    list.wallet = wallet;
    list.runes.resize(size_t(w->RuneCount()));
    // ListRunes returns how many runes it wrote, and the list is cut to that number so no unfilled
    // slot is read below.
    list.runes.resize(size_t(w->ListRunes(list.runes.data(), int32_t(list.runes.size()))));
    size_t improvements = 0;
    for (const Rune* rune : list.runes) improvements += size_t(GameImprovementCount(*rune));
    // Sized once, before any view points into it; growing it later would move the storage under
    // the earlier views. Runes with 2, 0 and 3 improvements need 5 slots and start at offsets 0, 2
    // and 2.
    list.improvements.resize(improvements);
    list.views.resize(list.runes.size());
    size_t at = 0;
    for (size_t i = 0; i < list.runes.size(); ++i) {
        const Rune& rune = *list.runes[i];
        RuneView& view = list.views[i];
        GameRuneState(rune, &view);
        view.improvements = list.improvements.data() + at;
        for (const RuneImprovementNode* n = rune.improvements; n != nullptr; n = n->next)
            list.improvements[at++] = {n->attribute, n->amount};
        view.improvementCount = int32_t(list.improvements.data() + at - view.improvements);
    }
    return list;
}

// An index is a position in the cached list, so it keeps naming the same rune only until the list
// is marked stale or another wallet is asked for. A stale or foreign list is rebuilt first; an
// index out of range gives null.
Rune* GameEconomy::RuneOf(int32_t wallet, int32_t index) const {
    const RuneList& list = runes_.wallet == wallet ? runes_ : Runes(wallet);
    return index >= 0 && size_t(index) < list.runes.size() ? list.runes[size_t(index)] : nullptr;
}

int32_t GameEconomy::RuneCount(int32_t wallet) const {
    return int32_t(Runes(wallet).runes.size());
}

// RuneOf leaves runes_ filled for this wallet, with views as long as runes, so the index it
// accepted fits views as well. The returned view is overwritten by the next rebuild, whichever
// wallet causes it.
const RuneView* GameEconomy::RuneAt(int32_t wallet, int32_t index) const {
    const Rune* rune = RuneOf(wallet, index);
    if (rune == nullptr) return nullptr;
    RuneView& view = runes_.views[size_t(index)];
    GameRuneState(*rune, &view); // sockets and activity change between reads
    return &view;
}

bool GameEconomy::GenerateRune(int32_t wallet, uint64_t definition, uint32_t* id) {
    ResourceWallet* w = GameWallet(wallet);
    Rune* rune = nullptr;
    // The wallet is tested first, so no rune is taken from the pool when there is nowhere to put
    // it. The id is written only on success.
    if (w == nullptr || !RuneRolls_GetOrCreateRune(definition, &rune)) return false;
    runes_.wallet = -1;
    if (!w->AddRune(rune, false)) {
        // A fixed rune stays where it is; a generated one goes back to the pool.
        const bool fixed = rune->predefinedIndex != -1 && Runes_Predefined(rune->predefinedIndex) == rune;
        if (!fixed) rune->Release();
        return false;
    }
    *id = rune->id;
    return true;
}

// The cached list stays valid here, as in SocketRune, SetSellRecipe, DeactivateRune and
// ActivateRune: these change a rune's state, which RuneAt reads again, and not the list itself.
void GameEconomy::UnsocketRune(int32_t wallet, int32_t index) {
    if (Rune* rune = RuneOf(wallet, index)) rune->Unsocket();
}

bool GameEconomy::SocketRune(int32_t wallet, int32_t index, uint64_t pickup, uint64_t socketType,
                             int32_t socket) {
    Rune* rune = RuneOf(wallet, index);
    return rune != nullptr && rune->Socket(pickup, socketType, socket);
}

// The destination comes first in the arguments, and the index counts in the source wallet's list.
// The rune has to be looked up before the move, because the list is stale afterwards.
void GameEconomy::MoveRune(int32_t to, int32_t from, int32_t index) {
    Rune* rune = RuneOf(from, index);
    ResourceWallet* destination = GameWallet(to);
    if (rune == nullptr || destination == nullptr) return;
    ResourceWallet::MoveRune(rune, *destination);
    runes_.wallet = -1;
}

void GameEconomy::SetSellRecipe(int32_t wallet, int32_t index, uint64_t recipe) {
    if (Rune* rune = RuneOf(wallet, index)) rune->sellRecipe = recipe;
}

void GameEconomy::DeactivateRune(int32_t wallet, int32_t index) {
    if (Rune* rune = RuneOf(wallet, index)) rune->Deactivate();
}

void GameEconomy::ActivateRune(int32_t wallet, int32_t index) {
    if (Rune* rune = RuneOf(wallet, index)) rune->Activate();
}

// Works like ApplyEntries but ties the operation to one rune, found by id and not by index, which
// must be in this wallet at the start. A rune that was found implies a wallet, so the null test
// below covers both.
void GameEconomy::ApplyRuneEntries(int32_t wallet, const RecipeEntry* const* entries, int32_t count, bool pay,
                                   uint32_t runeId, const WalletChangeSource& source) {
    ResourceWallet* w = GameWallet(wallet);
    const dc::tRecipeItem* const* items = ItemsOf(entries, count);
    Rune* rune = w != nullptr ? Runes_FindInWallet(*w, runeId) : nullptr;
    if (rune == nullptr || items == nullptr) return;
    const ResourceChangeContext context = GameChangeContext(source);
    Recipes_ApplyItems(*w, items, count, pay ? kRecipeSideConsume : kRecipeSideProduce, &context, rune);
    runes_.wallet = -1;
    // Paying the rune itself takes it out of the wallet; it is destroyed next.
    if (!rune->InList()) exchanged_ = rune;
}

// Searches the wallets first, then the rune that an exchange has already taken out of its wallet.
// The id must match in both cases, so an unknown id releases nothing.
void GameEconomy::DestroyRune(uint32_t runeId) {
    Rune* rune = nullptr;
    if (const ResourceWallet* w = ResourceWallet::FindByRuneId(runeId))
        rune = Runes_FindInWallet(*w, runeId);
    else if (exchanged_ != nullptr && exchanged_->id == runeId)
        rune = exchanged_;
    // Dropped before the release, so no pointer to a released rune stays behind.
    exchanged_ = nullptr;
    if (rune == nullptr) return;
    rune->Release();
    // The cached list holds plain Rune pointers, one of which may be the rune just released, so it
    // has to be rebuilt before its next use.
    runes_.wallet = -1;
}

// Decided by the wallet's payForRuneExchange field, not by what the wallet holds.
bool GameEconomy::WalletHasStock(int32_t wallet) const {
    const ResourceWallet* w = GameWallet(wallet);
    return w != nullptr && w->payForRuneExchange != 0;
}

// On false nothing has been pushed, so the caller must supply its own result.
bool GameEconomy::PushRuneInfo(lua_State* L, int32_t wallet, int32_t index) const {
    const Rune* rune = RuneOf(wallet, index);
    if (rune == nullptr) return false;
    rune->PushInfo(L);
    return true;
}

bool GameEconomy::RunePoolHasSpace() const {
    return Runes_HasFreeSlot();
}

void GameEconomy::SetDebugAdd(bool on) {
    ResourceWallet::SetDebugAddMode(on ? 1 : 0);
}

void GameEconomy::GrantEntitlements(int32_t mode) {
    Entitlements_GrantItems(mode);
}

// ---- loot

bool GameEconomy::LootLoaded() const {
    LootContext context;
    return LootContext_Get(0, &context);
}

// A set that exists but has no names returns true with a count of 0. False means that the loot
// data or the set is missing, and leaves both outputs untouched.
bool GameEconomy::LootConditionSet(uint64_t set, const uint64_t** keys, int32_t* count) const {
    LootContext context;
    if (!LootContext_Get(0, &context)) return false;
    const auto* record = context.view.Record<dc::tConditionSet>(
        ConditionManager_FindConditionSet(context.manager, set, context.view));
    if (record == nullptr) return false;
    uint32_t n = 0;
    *keys = context.view.Elements(record->ConditionNames, &n);
    *count = *keys != nullptr ? int32_t(n) : 0;
    return true;
}

bool GameEconomy::LootConditions_Roll(uint64_t condition, int32_t wallet, goSoldier* soldier,
                                      const WalletChangeSource& source) {
    const ResourceChangeContext context = GameChangeContext(source);
    runes_.wallet = -1;
    // Takes a wallet index and passes on its hash, with 0 for a negative index; Loot_GrantAward is
    // given the hash directly. Both mark the rune list stale beforehand, since what is granted may
    // include runes.
    return LootConditions_RollCondition(condition, wallet >= 0 ? WalletHash(wallet) : 0, soldier, context);
}

bool GameEconomy::Loot_GrantAward(uint64_t award, uint64_t wallet, goSoldier* soldier,
                                  const WalletChangeSource& source) {
    const ResourceChangeContext context = GameChangeContext(source);
    runes_.wallet = -1;
    return LootAwards_GrantByName(award, wallet, soldier, context);
}

// The caches are emptied before the bindings can reach this economy, so no call is answered from
// an earlier set of tables.
void GameEconomy_Install() {
    g_gameEconomy.Forget();
    EconomyServices_Set(&g_gameEconomy);
}

// The reverse order of installing: the bindings are detached first, then the mirrors are dropped.
void GameEconomy_Remove() {
    EconomyServices_Set(nullptr);
    g_gameEconomy.Forget();
}
