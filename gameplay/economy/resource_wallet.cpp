/*
 * Keeps the resource amounts and known-recipe bits of every wallet in one process-wide economy,
 * which Economy_Start builds from the data tables and Economy_Stop tears down. A change enters at
 * ChangeAmount, which runs Init on first acquisition and then ApplyDelta, which clamps the amount,
 * fires components and sends the message; notifications and telemetry follow. Between calls an
 * unowned record holds -1, an owned one holds 0 or more, and the owned count matches the owned
 * bits. Lookups by name or hash resolve to a table index first, then read the bits and records.
 * Pointers to wallets and recipe records last until Economy_Stop.
 */
#include "gameplay/economy/resource_wallet.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameplay/economy/economy_host.h"
#include "gameplay/economy/economy_records.h"
#include "gameplay/economy/runes.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/player_counters.h"
#include "lua/lua_api.h"
#include "ui/ui_notification.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace {

// What one wallet owns besides its header.
struct WalletStorage {
    // These pointers own the arrays that ResourceWallet and ResourceRecord refer to by raw
    // pointer, so the storage must live as long as its wallet.
    std::unique_ptr<ResourceRecord[]> records;
    std::unique_ptr<uint32_t[]> owned;
    std::unique_ptr<uint32_t[]> recipes;
    // One entry per resource, left null where the wallet or the definition has no components.
    std::vector<std::unique_ptr<resources::components::BaseComponent*[]>> componentSlots;
};

struct Economy {
    // Wallets must stay at a fixed address: an empty rune list links back to the head inside the
    // wallet itself, so a moved wallet would leave links to its old place.
    std::unique_ptr<ResourceWallet[]> wallets;
    std::unique_ptr<WalletStorage[]> storage;
    int32_t walletCount = 0;
    std::unique_ptr<RecipeRecord[]> recipes;
    int32_t recipeCount = 0;
    // Shared by all wallets, and left as it is by Economy_Stop.
    int32_t debugAddMode = 0;
    // The tables whose id indexes map every record's name back to that record (checked at start).
    const void* agreeingResources = nullptr;
    const void* agreeingRecipes = nullptr;
};

Economy g_economy;
// 4,194,304, held in 64 bits like the product that Economy_Start compares with it.
constexpr int64_t kMaxWalletRecords = int64_t(1) << 22;

// Rounds up to whole words: 0 bits need 0 words, 1 to 32 bits need 1, and 33 bits need 2.
uint32_t Words(uint32_t bits) {
    return (bits + 31) / 32;
}

// Accepts any index: a missing array, a negative index or one past the end reads as a clear bit,
// so callers may pass an unchecked -1. Index 37 is bit 5 of word 1 (37 >> 5 = 1, 37 & 31 = 5).
bool TestBit(const uint32_t* words, uint32_t bits, int32_t i) {
    if (words == nullptr || i < 0 || static_cast<uint32_t>(i) >= bits) return false;
    return (std::atomic_ref<const uint32_t>(words[i >> 5]).load(std::memory_order_relaxed) >> (i & 31) & 1) !=
           0;
}

// Has no range check, so callers test the index first. The atomic OR keeps the other 31 flags of
// the word intact.
void OrBit(uint32_t* words, int32_t i) {
    std::atomic_ref<uint32_t>(words[i >> 5]).fetch_or(uint32_t(1) << (i & 31), std::memory_order_relaxed);
}

// Only the game thread changes a wallet: the count needs whole reads, not an atomic add.
void StepOwnedCount(int32_t& count, int32_t step) {
    std::atomic_ref<int32_t> word(count);
    word.store(word.load(std::memory_order_relaxed) + step, std::memory_order_relaxed);
}

void AndNotBit(uint32_t* words, int32_t i) {
    std::atomic_ref<uint32_t>(words[i >> 5]).fetch_and(~(uint32_t(1) << (i & 31)), std::memory_order_relaxed);
}

// Both paths hash the NameId in the same way, so the notification key is the same whether or not a
// runtime record exists.
uint64_t RecipeHash(int32_t recipe) {
    const RecipeRecord* record = Economy_Recipe(recipe);
    return record != nullptr ? record->nameHash : StringHash64NoCase(Recipes_At(recipe)->NameId);
}

// A stored hash of 0 counts as not yet computed and is worked out from the definition; a record
// without a definition gives 0.
uint64_t NameHash(const ResourceRecord& record) {
    if (record.nameHash != 0) return record.nameHash;
    return record.definition != nullptr ? StringHash64NoCase(record.definition->NameId) : 0;
}

int32_t ComponentCount(const dc::tResource* definition) {
    return definition != nullptr ? static_cast<int32_t>(definition->Components.Count()) : 0;
}

FlagSet DummySet() {
    static constexpr uint64_t kDummy = StringHash64NoCase("Dummy");
    return FlagSet_FromNames(&kDummy, 1);
}

// Reads g_economy.recipeCount to size the known-recipe bits, so the recipe records must be counted
// before any wallet is set up.
void InitWallet(ResourceWallet& wallet, WalletStorage& storage, const dc::tWallet& description) {
    // An empty circular list is a head whose two links point at itself, which lets list code
    // insert and walk without null checks.
    wallet.runes.next = wallet.runes.prev = &wallet.runes;
    wallet.description = &description;
    wallet.recordCount = Resources_Count();
    storage.records.reset(new ResourceRecord[wallet.recordCount > 0 ? wallet.recordCount : 1]);
    wallet.records = storage.records.get();
    wallet.ownedBits = static_cast<uint32_t>(wallet.recordCount);
    // The extra word keeps the array non-empty when there are no resources, and the trailing
    // parentheses zero it, so the wallet starts owning nothing.
    storage.owned.reset(new uint32_t[Words(wallet.ownedBits) + 1]());
    wallet.owned = storage.owned.get();
    ResourceComponents_CreatePools(wallet.pools);
    storage.componentSlots.resize(wallet.recordCount);
    for (int32_t i = 0; i < wallet.recordCount; ++i) {
        ResourceRecord& record = wallet.records[i];
        record.definition = Resources_At(i);
        record.nameHash = StringHash64NoCase(record.definition->NameId);
        record.flags = Resource_Flags(*record.definition);
        record.amount = -1;
        // Bit 1 is decided here for the whole wallet. With components disabled the state is 0,
        // Init creates none and the slot pointer stays null.
        record.state = description.EnableComponents != 0 ? 2 : 0;
        const int32_t n = ComponentCount(record.definition);
        if (record.state != 0 && n > 0) {
            // The slots start as null pointers, which ApplyDelta skips. The components themselves
            // are made later, at first acquisition.
            storage.componentSlots[i].reset(new resources::components::BaseComponent*[n]());
            record.components = storage.componentSlots[i].get();
        }
    }
    wallet.recipeBits = static_cast<uint32_t>(g_economy.recipeCount);
    storage.recipes.reset(new uint32_t[Words(wallet.recipeBits) + 1]());
    wallet.knownRecipes = storage.recipes.get();
    wallet.messages = description.DisplayUi;
    wallet.payForRuneExchange = description.PayForRuneExchange;
    wallet.restoring = 0;
}

} // namespace

// --- records ---------------------------------------------------------------------------------

bool ResourceRecord::Init(ResourceWallet& wallet, bool silent, int32_t order, bool atomic) {
    bool success = true;
    // Components are created once per record: bit 0 is still clear, bit 1 allows them and the
    // definition declares some. RemoveResource and Reset leave bit 0 set, so a resource acquired
    // again keeps the components it had.
    if ((state & 1) == 0 && (state & 2) != 0 && ComponentCount(definition) > 0)
        success = ResourceComponents_Create(wallet.pools, *this);
    // A record whose components failed stays at -1: moving it to 0 while not owned would
    // break the owned-bit invariant and make the next try add to a stale amount.
    if (!success) return false;
    state |= 1;
    acquisitionOrder = order;
    // Steps the amount from -1 (not owned) to 0, so that the caller's delta lands on a true zero.
    // Adding 5 straight to -1 would leave 4 instead of 5. No message goes out for this step.
    ApplyDelta(1, atomic, false, silent, "ResourceInit");
    if (definition->DisplayUi != 0 && !silent) {
        const EconomyHost& host = EconomyHost_Get();
        if (host.callHook != nullptr) host.callHook("ResourceInitialized", definition->NameId);
    }
    return true;
}

// Moves the amount by delta, held within 0 and the cap, and never refuses. With a cap of 100, 95
// plus 10 ends at 100 and the message says 5; 3 minus 10 ends at 0 and the message says -3.
// Callers that must not overspend have to check the amount beforehand.
void ResourceRecord::ApplyDelta(int32_t delta, bool atomic, bool message, bool silent, const char* source) {
    const int32_t cap = Resource_Cap(*definition);
    std::atomic_ref<int32_t> stored(amount);
    int32_t old = stored.load(std::memory_order_relaxed);
    // The sum is taken in 64 bits because two large int32 values could overflow before the clamp.
    // A negative cap is treated as 0, since std::clamp requires the lower bound not to exceed the
    // upper one.
    const auto clamp = [cap, delta](int32_t from) {
        const int64_t sum = int64_t(from) + delta;
        return static_cast<int32_t>(std::clamp<int64_t>(sum, 0, cap < 0 ? 0 : cap));
    };
    int32_t now = clamp(old);
    // A failed exchange reloads old with the value found there, so now has to be computed again
    // from it. After the loop old is the value this call replaced, which makes now - old its own
    // step.
    if (atomic) {
        while (!stored.compare_exchange_weak(old, now, std::memory_order_relaxed)) now = clamp(old);
    } else {
        stored.store(now, std::memory_order_relaxed);
    }
    // Tells whether the amount was at the cap before this change: with a cap of 100, going from 95
    // to 100 gives false, and the next addition at 100 gives true.
    const bool wasMaxed = old >= cap;
    // Components hear of real changes only; an addition at the cap or a delta of 0 does not fire
    // them.
    if (now != old && (state & 2) != 0 && components != nullptr) {
        // By index over the record's fixed slot array: a component may change this wallet
        // again from inside its call (a threshold taking its stack), which must not disturb
        // the walk.
        const int32_t n = ComponentCount(definition);
        for (int32_t i = 0; i < n; ++i)
            if (components[i] != nullptr) components[i]->OnAmountChanged(old, silent);
    }
    // Not tied to a real change: an addition at the cap still sends a message, with Amount 0 and
    // IsMaxed true.
    if (message && definition->DisplayUi != 0) {
        const EconomyHost& host = EconomyHost_Get();
        if (host.sendMessage != nullptr)
            host.sendMessage(
                resources::ResourceAmountChangeMessage(definition->NameId, source, now - old, wasMaxed));
    }
    Inventory_RequestRefresh();
}

// --- wallets ---------------------------------------------------------------------------------

bool ResourceWallet::IsOwned(int32_t resource) const {
    return TestBit(owned, ownedBits, resource);
}

int32_t ResourceWallet::OwnedCount() const {
    return std::atomic_ref<const int32_t>(ownedCount).load(std::memory_order_relaxed);
}

// Returns false only for a bad index, for spending a resource that is not owned, or when the first
// acquisition fails. True does not mean the full delta was applied, because ApplyDelta may clamp
// it.
bool ResourceWallet::ChangeAmount(int32_t resource, int32_t delta, bool atomic,
                                  const ResourceChangeContext* context, bool quiet) {
    if (resource < 0 || resource >= recordCount) return false;
    ResourceRecord& record = records[resource];
    const bool wasOwned = IsOwned(resource);
    // Refused before Init, so a failed spend does not leave the resource acquired. A delta of 0
    // passes and acquires it with amount 0.
    if (!wasOwned && delta < 0) return false;
    if (!wasOwned) {
        // A plain change stores its amount plainly right after, so the first step's
        // compare-exchange would guard nothing there.
        if (!record.Init(*this, restoring != 0, OwnedCount(), atomic)) return false;
        // Set only after Init succeeded, and before the caller's delta is applied, so components
        // fired by that delta see the resource as owned.
        OrBit(owned, resource);
        // Init has already taken the old count as the acquisition order: the first resource gets
        // 0, the second 1.
        StepOwnedCount(ownedCount, 1);
        UINotification::Post({NameHash(record), kNotificationResource});
    }
    const char* source = context != nullptr && context->method != nullptr ? context->method : "Unknown";
    // quiet holds back only the message, while restoring is handed to the components as their
    // silent flag.
    record.ApplyDelta(delta, atomic, messages != 0 && !quiet, restoring != 0, source);
    // Telemetry gets the requested delta, not the clamped step: spending 10 out of 3 reports -10
    // with a balance of 0.
    ResourceTelemetry_Report(record, delta, context);
    // Also withdraws the notification posted just above when a resource is acquired with a delta
    // of 0.
    if (record.Amount() == 0) UINotification::Clear({NameHash(record), kNotificationResource});
    return true;
}

bool ResourceWallet::RemoveResource(int32_t resource, const ResourceChangeContext* context) {
    if (!IsOwned(resource)) return false;
    ResourceRecord& record = records[resource];
    // Must come before the store below, because the report reads the record's amount and would
    // otherwise send -1 as the balance.
    ResourceTelemetry_Report(record, -2, context);
    std::atomic_ref<int32_t>(record.amount).store(-1, std::memory_order_relaxed);
    // The amount, the bit and the count change together; leaving one out would break GetAmount or
    // the order given to the next new resource.
    AndNotBit(owned, resource);
    StepOwnedCount(ownedCount, -1);
    return true;
}

void ResourceWallet::SetDebugAddMode(int32_t mode) {
    g_economy.debugAddMode = mode;
}
int32_t ResourceWallet::GetDebugAddMode() {
    return g_economy.debugAddMode;
}

// -1 means not owned, while 0 means owned but used up.
int32_t ResourceWallet::GetAmount(int32_t resource) const {
    return IsOwned(resource) ? records[resource].Amount() : -1;
}

// Ownership is required whatever the amount asked for, so a resource that is not owned fails even
// for 0.
bool ResourceWallet::HasAtLeast(int32_t resource, int32_t amount) const {
    return IsOwned(resource) && records[resource].Amount() >= amount;
}

bool ResourceWallet::HasAtLeastByHash(uint64_t hash, int32_t amount) const {
    int32_t index = -1;
    return Resources_FindIndex(hash, &index) && HasAtLeast(index, amount);
}

bool ResourceWallet::HasAtLeastByName(const char* name, int32_t amount) const {
    return HasAtLeastByHash(StringHash64NoCase(name), amount);
}

bool ResourceWallet::IsRecipeKnown(int32_t recipe) const {
    return TestBit(knownRecipes, recipeBits, recipe);
}

bool ResourceWallet::IsRecipeKnownByHash(uint64_t hash) const {
    int32_t index = -1;
    return Recipes_FindIndex(hash, &index) && IsRecipeKnown(index);
}

bool ResourceWallet::KnowsRecipeByName(const char* name) const {
    return IsRecipeKnownByHash(StringHash64NoCase(name));
}

// Returns true even for an index out of range, which is ignored, so the result does not show that
// a recipe was learned. Adding a known recipe posts its notification again.
bool ResourceWallet::AddRecipe(int32_t recipe) {
    if (recipe < 0 || static_cast<uint32_t>(recipe) >= recipeBits) return true;
    OrBit(knownRecipes, recipe);
    UINotification::Post({RecipeHash(recipe), kNotificationRecipe});
    return true;
}

// Unlike ForgetRecipe, this also clears the notification. The result is true whether or not the
// recipe was known.
bool ResourceWallet::RemoveRecipe(int32_t recipe) {
    if (recipe < 0 || static_cast<uint32_t>(recipe) >= recipeBits) return true;
    AndNotBit(knownRecipes, recipe);
    UINotification::Clear({RecipeHash(recipe), kNotificationRecipe});
    return true;
}

void ResourceWallet::ForgetRecipe(int32_t recipe) {
    if (recipe >= 0 && static_cast<uint32_t>(recipe) < recipeBits) AndNotBit(knownRecipes, recipe);
}

// Lists what the player holds at least one of, leaving out records flagged Dummy. With 7 matches
// and a capacity of 4 it writes 4 pointers and returns 7; a capacity of 0 leaves out untouched and
// gives just the count.
int32_t ResourceWallet::ListExisting(const ResourceRecord** out, int32_t capacity) const {
    const FlagSet dummy = DummySet();
    int32_t count = 0;
    for (int32_t i = 0; i < recordCount; ++i) {
        if (!IsOwned(i) || records[i].Amount() <= 0 || FlagSet_Any(records[i].flags, dummy)) continue;
        if (count < capacity) out[count] = &records[i];
        ++count;
    }
    return count;
}

// Broader than ListExisting: owned resources with amount 0 and Dummy records are included if the
// flags match.
int32_t ResourceWallet::ListByFlags(int32_t kind, const FlagSet& query, const FlagSet& exclusion,
                                    const ResourceRecord** out, int32_t capacity) const {
    int32_t count = 0;
    for (int32_t i = 0; i < recordCount; ++i) {
        if (!IsOwned(i) || records[i].Amount() < 0 ||
            !FlagSet_Matches(records[i].flags, kind, query, exclusion))
            continue;
        if (count < capacity) out[count] = &records[i];
        ++count;
    }
    return count;
}

// The records are shared by all wallets; only the known bits belong to this one.
int32_t ResourceWallet::ListRecipesByFlags(int32_t kind, const FlagSet& query, const FlagSet& exclusion,
                                           const RecipeRecord** out, int32_t capacity) const {
    int32_t count = 0;
    for (int32_t i = 0; i < g_economy.recipeCount; ++i) {
        if (!IsRecipeKnown(i) || !FlagSet_Matches(g_economy.recipes[i].flags, kind, query, exclusion))
            continue;
        if (count < capacity) out[count] = &g_economy.recipes[i];
        ++count;
    }
    return count;
}

void ResourceWallet::Reset() {
    // Amounts go back to -1 while the owned bits are still set, since those bits say which records
    // to touch. Clearing the bits first would leave old amounts behind.
    for (int32_t i = 0; i < recordCount; ++i)
        if (IsOwned(i)) std::atomic_ref<int32_t>(records[i].amount).store(-1, std::memory_order_relaxed);
    // Whole words are all a reader needs, as everywhere else in the wallet: no fenced stores.
    for (uint32_t w = 0; w < Words(ownedBits); ++w)
        std::atomic_ref<uint32_t>(owned[w]).store(0, std::memory_order_relaxed);
    // Acquisition orders start again at 0 after this.
    std::atomic_ref<int32_t>(ownedCount).store(0, std::memory_order_relaxed);
    for (uint32_t w = 0; w < Words(recipeBits); ++w)
        std::atomic_ref<uint32_t>(knownRecipes[w]).store(0, std::memory_order_relaxed);
    Runes_ReleaseWalletRunes(*this);
}

void ResourceWallet::ResetAll() {
    for (int32_t i = 0; i < g_economy.walletCount; ++i) g_economy.wallets[i].Reset();
}

// Gives back runes and components but leaves the records and bits alone. Economy_Stop frees the
// pools and arrays afterwards.
void ResourceWallet::Release() {
    Runes_ReleaseWalletRunes(*this);
    ResourceComponents_ReleaseAll(pools);
}

// Compares with the name hash in the wallet's description, so the wallet table must stay loaded
// while wallets exist. The first match wins.
ResourceWallet* ResourceWallet::FindByName(uint64_t hash) {
    for (int32_t i = 0; i < g_economy.walletCount; ++i)
        if (g_economy.wallets[i].description->Name == hash) return &g_economy.wallets[i];
    return nullptr;
}

ResourceWallet* ResourceWallet::FindByRuneId(uint32_t id) {
    for (int32_t i = 0; i < g_economy.walletCount; ++i)
        if (Runes_FindInWallet(g_economy.wallets[i], id) != nullptr) return &g_economy.wallets[i];
    return nullptr;
}

int32_t ResourceWallet::Count() {
    return g_economy.walletCount;
}

ResourceWallet* ResourceWallet::At(int32_t index) {
    return index >= 0 && index < g_economy.walletCount ? &g_economy.wallets[index] : nullptr;
}

// --- start-up --------------------------------------------------------------------------------

bool Economy_Start() {
    // Makes a second start begin from an empty economy, releasing the earlier wallets while their
    // pools still exist.
    Economy_Stop();
    ResourceComponents_RegisterTypes();
    // The recipe records are built before the wallet table is looked at, so they stay available
    // when this function returns false and there are no wallets.
    g_economy.recipeCount = Recipes_Count();
    if (g_economy.recipeCount > 0) g_economy.recipes.reset(new RecipeRecord[g_economy.recipeCount]);
    for (int32_t i = 0; i < g_economy.recipeCount; ++i) {
        g_economy.recipes[i].definition = Recipes_At(i);
        g_economy.recipes[i].nameHash = StringHash64NoCase(g_economy.recipes[i].definition->NameId);
        g_economy.recipes[i].flags = Recipe_Flags(*g_economy.recipes[i].definition);
    }
    const dc::tWalletsPerm* table = Wallets_GetPermData();
    if (table == nullptr) return false;
    // Every wallet holds a record per resource and a pool slot per declaration: a table that
    // would multiply into more than a few million of them is refused.
    int64_t declarations = 0;
    for (int32_t r = 0; r < Resources_Count(); ++r) declarations += Resources_At(r)->Components.Count();
    // For 3,000 resources, 1,000 component declarations and 640 recipes this is 3000 + 1000 + 20 +
    // 1 = 4,021, which lets 1,043 wallets pass the limit and refuses 1,044.
    const int64_t perWallet = int64_t(Resources_Count()) + declarations + g_economy.recipeCount / 32 + 1;
    if (int64_t(table->Wallets.Count()) * perWallet > kMaxWalletRecords) {
        tb::DebugPrintf(
            "Economy: %u wallets of %lld records each pass the limit of %lld; there are no wallets\n",
            table->Wallets.Count(), static_cast<long long>(perWallet),
            static_cast<long long>(kMaxWalletRecords));
        return false;
    }
    // The narrowing cast cannot overflow: each wallet costs at least 1, so the count is within the
    // limit checked above.
    g_economy.walletCount = static_cast<int32_t>(table->Wallets.Count());
    g_economy.wallets.reset(new ResourceWallet[g_economy.walletCount > 0 ? g_economy.walletCount : 1]);
    g_economy.storage.reset(new WalletStorage[g_economy.walletCount > 0 ? g_economy.walletCount : 1]);
    for (int32_t i = 0; i < g_economy.walletCount; ++i)
        InitWallet(g_economy.wallets[i], g_economy.storage[i], table->Wallets.Data()[i]);
    Runes_Start();
    // Looks up every name and expects its own position back. If records 4 and 9 shared a name, the
    // index could return only one position for both, so the check would fail and the pointer stay
    // null.
    bool agree = true;
    for (int32_t i = 0, found = -1; i < Resources_Count() && agree; ++i)
        agree = Resources_FindIndex(StringHash64NoCase(Resources_At(i)->NameId), &found) && found == i;
    g_economy.agreeingResources = agree ? Resources_GetPermData() : nullptr;
    agree = true;
    for (int32_t i = 0, found = -1; i < g_economy.recipeCount && agree; ++i)
        agree = Recipes_FindIndex(g_economy.recipes[i].nameHash, &found) && found == i;
    g_economy.agreeingRecipes = agree ? Recipes_GetPermData() : nullptr;
    return true;
}

// Each wallet releases its runes and components before its pools are freed, and the arrays go last
// because the wallets point into them. With no wallets the loop does nothing, so stopping before
// the first start is allowed for.
void Economy_Stop() {
    for (int32_t i = 0; i < g_economy.walletCount; ++i) {
        g_economy.wallets[i].Release();
        ResourceComponents_FreePools(g_economy.wallets[i].pools);
    }
    Runes_Stop();
    ResourceComponents_Forget();
    g_economy.wallets.reset();
    g_economy.storage.reset();
    // With the count at 0, At, FindByName and FindByRuneId return null instead of reaching into
    // the freed array.
    g_economy.walletCount = 0;
    g_economy.recipes.reset();
    g_economy.recipeCount = 0;
    g_economy.agreeingResources = g_economy.agreeingRecipes = nullptr;
}

// Compares the table seen at start-up with the current one, so a table swapped in later gives
// false until the economy is started again.
bool Economy_ResourceIndexAgrees() {
    return g_economy.agreeingResources != nullptr && g_economy.agreeingResources == Resources_GetPermData();
}

bool Economy_RecipeIndexAgrees() {
    return g_economy.agreeingRecipes != nullptr && g_economy.agreeingRecipes == Recipes_GetPermData();
}

int32_t Economy_RecipeCount() {
    return g_economy.recipeCount;
}

const RecipeRecord* Economy_Recipe(int32_t index) {
    return index >= 0 && index < g_economy.recipeCount ? &g_economy.recipes[index] : nullptr;
}

// --- telemetry -------------------------------------------------------------------------------

const char* ResourceChange_KindName(int32_t kind) {
    switch (kind) {
    case kChangeAcquired:
        return "ResourceAcquired";
    case kChangeSpent:
        return "ResourceSpent";
    case kChangeRemoved:
        return "ResourceRemoved";
    case kChangeReset:
        return "ResourceReset";
    default:
        return "NoMessage";
    }
}

void ResourceTelemetry_Report(const ResourceRecord& record, int32_t amount,
                              const ResourceChangeContext* context) {
    // Only spending and removal are reported; the cheap gates go first, as every change asks.
    if (context == nullptr || (context->kind != kChangeSpent && context->kind != kChangeRemoved)) return;
    const EconomyHost& host = EconomyHost_Get();
    // Both callbacks are needed: one to ask whether telemetry is active, the other to send.
    if (host.sendTelemetry == nullptr || host.telemetryActive == nullptr || !host.telemetryActive()) return;
    // A host without this callback gets no thread check.
    if (host.onMainThread != nullptr && !host.onMainThread()) return;
    static const uint64_t kNoTelemetry = StringHash64NoCase("NO_TELEMETRY");
    const char* source = context->source != nullptr ? context->source : "No source found";
    const char* method = context->method != nullptr ? context->method : "No specified method";
    const char* detail = context->detail != nullptr ? context->detail : "Not applicable";
    // Compared by case-insensitive hash, so the spelling's case does not matter.
    if (StringHash64NoCase(source) == kNoTelemetry) return;
    // Detail goes before method here. All of these are plain strings, so the compiler would not
    // notice two of them swapped.
    host.sendTelemetry({ResourceChange_KindName(context->kind), record.definition->NameId, amount,
                        record.Amount(), source, detail, method});
}

void Telemetry_AddResourceBalances(ResourceBalanceSink& event) {
    const EconomyHost& host = EconomyHost_Get();
    const dc::tResourcesPerm* table = Resources_GetPermData();
    if (table == nullptr || host.telemetryActive == nullptr || !host.telemetryActive()) return;
    for (uint32_t i = 0; i < table->Telemetry.Count(); ++i) {
        const dc::tResourceTelemetry& entry = table->Telemetry.Data()[i];
        const ResourceWallet* wallet = ResourceWallet::FindByName(entry.Wallet);
        // An entry with an unknown wallet adds nothing, and this applies to counter entries too,
        // although their value does not come from the wallet.
        if (wallet == nullptr) continue;
        const char* label = entry.Label != nullptr ? entry.Label : "";
        switch (entry.Type) {
        case kTelemetryByName: {
            int32_t index = -1;
            // A resource that exists but is not owned is reported as -1; a name the index does not
            // know adds no member.
            if (Resources_FindIndex(entry.Resource, &index)) event.AddInt(label, wallet->GetAmount(index));
            break;
        }
        // Counts owned resources that carry any of the flags, not their amounts: matching records
        // with 5, 0 and -1 give 2.
        case kTelemetryByFlags: {
            const FlagSet flags =
                FlagSet_FromNames(entry.Flags.Data(), static_cast<int32_t>(entry.Flags.Count()));
            int32_t count = 0;
            for (int32_t r = 0; r < wallet->recordCount; ++r)
                if (wallet->GetAmount(r) >= 0 && FlagSet_Any(wallet->records[r].flags, flags)) ++count;
            event.AddInt(label, count);
            break;
        }
        case kTelemetryByCounter: {
            int32_t value = 0;
            // A counter that is not found is still reported, as 0.
            if (!PlayerCounters_Find(entry.Resource, &value)) value = 0;
            event.AddInt(label, value);
            break;
        }
        default:
            break;
        }
    }
}

// --- messages --------------------------------------------------------------------------------

void resources::ResourceAmountChangeMessage::FillTable(lua_State* L, int table) const {
    // A relative index such as -1 would point at the pushed value after the next line, so it is
    // made absolute first.
    table = lua_absindex(L, table);
    // A null name becomes an empty string; pushing null would give nil, and the field would be
    // absent from the table.
    lua_pushstring(L, resourceName != nullptr ? resourceName : "");
    lua_setfield(L, table, "ResourceName");
    lua_pushstring(L, source != nullptr ? source : "");
    lua_setfield(L, table, "Source");
    lua_pushnumber(L, amount);
    lua_setfield(L, table, "Amount");
    lua_pushboolean(L, isMaxed);
    lua_setfield(L, table, "IsMaxed");
    lua_pushboolean(L, ResourceWallet::GetDebugAddMode() != 0);
    lua_setfield(L, table, "DebugAdd");
}
