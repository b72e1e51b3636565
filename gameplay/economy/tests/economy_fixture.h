// Economy tables laid out as a package holds them, for tests and benchmarks: one arena with
// real pointers and counts, the name indexes in breadth-first order, and a host whose asset
// lookup answers from the arena. Header only.
//
//   economytest::EconomyFixture f;
//   f.Flag("Dummy");
//   const int32_t ore = f.Resource("Ore", 5);
//   f.Wallet("HERO", true, false, true);
//   f.Install();                 // binds the host and starts the economy
#pragma once

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameplay/economy/economy_host.h"
#include "gameplay/economy/resource_tables.h"
#include "gameplay/economy/resource_wallet.h"
#include "gameplay/pickups/tests/pickup_fixture.h"
#include "testsupport/keyed_lists.h"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace economytest {

// Works in two phases. The declaring calls put records and texts into the arena and gather lists
// in vectors, as their final lengths are not known yet; Finish then writes those lists and the
// maps, and declarations gathered after it are not laid out. Install makes this fixture the
// current one, whose arena Find answers from. The tables point into the arena, so the fixture has
// to stay alive as long as the economy reads them.
class EconomyFixture {
public:
    // Storage in uint64_t units keeps the arena 8-aligned and zeroed; a size that is not a
    // multiple of 8 is rounded down, so 20 bytes give 16.
    explicit EconomyFixture(size_t bytes = 1u << 20) : storage_(bytes / 8), size_(bytes / 8 * 8) { Begin(); }
    /// Lays the tables out in the caller's 8-aligned arena (a fuzz seed's block).
    EconomyFixture(uint8_t* arena, size_t bytes) : arena_(arena), size_(bytes / 8 * 8) {
        // New hands out memory as it finds it and relies on zero bytes, so a reused block has to
        // be cleared first. The caller keeps ownership of the block.
        std::memset(arena, 0, size_);
        Begin();
    }
    // Places the empty root tables at the start of the arena, before other records, so that calls
    // such as Replacement can write into them straight away.
    void Begin() {
        resources = New<dc::tResourcesPerm>();
        recipes = New<dc::tRecipesPerm>();
        components = New<dc::tComponentsPerm>();
        wallets = New<dc::tWalletsPerm>();
        runeRolls = New<dc::tRuneManager>();
        loot = New<dc::tConditionManager>();
    }
    ~EconomyFixture() {
        // Only the fixture installed last tears the economy down. It stops before the host and the
        // tables go, and all of this runs before storage_ is freed; an earlier fixture that was
        // replaced skips it.
        if (s_current == this) {
            Economy_Stop();
            EconomyHost_Install({});
            ResourceTables_Forget();
            s_current = nullptr;
        }
    }

    // A bump allocator: sizes are rounded up to 8, so a 5-byte text takes 8 and the next record
    // stays aligned. No constructor runs, so a record starts as zero bytes, and no block is given
    // back.
    template <class T> T* New(size_t count = 1) {
        const size_t bytes = (sizeof(T) * count + 7) / 8 * 8;
        uint8_t* at = Bytes() + used_;
        used_ += bytes;
        // Running out ends the program before the pointer is handed out; a test that needs more
        // has to ask for a larger arena.
        if (used_ > size_) std::abort();
        return reinterpret_cast<T*>(at);
    }
    const char* Text(const char* text) {
        char* out = New<char>(std::strlen(text) + 1);
        std::memcpy(out, text, std::strlen(text) + 1);
        return out;
    }
    // Copies the values into the arena and points the array at the copy. An empty list still gets
    // one slot, so its data pointer is not null while its count is 0. Pointers inside the values
    // are copied as they are and must already lead to lasting memory.
    template <class T> void List(dc::Array<T>& array, const std::vector<T>& values) {
        T* data = New<T>(values.size() ? values.size() : 1);
        std::copy(values.begin(), values.end(), data);
        array.Set(data, uint32_t(values.size()));
    }
    std::vector<uint64_t> Hashes(std::initializer_list<const char*> names) {
        std::vector<uint64_t> out;
        for (const char* n : names) out.push_back(StringHash64NoCase(n));
        return out;
    }

    // The spelling's case does not matter, as names are kept as case-insensitive hashes. The order
    // of the calls is the order of the list Finish writes.
    void Flag(const char* name) { flags_.push_back(StringHash64NoCase(name)); }
    void ComponentType(const char* name) { types_.push_back(StringHash64NoCase(name)); }
    /// The six component types in their usual order.
    void AllComponentTypes() {
        for (const char* n : {"RC_AddResourceAtThreshold", "RC_ModifyAttribute", "RC_IncrementPlayerCounter",
                              "RC_IncrementXP", "RC_RelinquishPickup", "RC_NotifyPickup"})
            ComponentType(n);
    }

    /// Returns the resource's index.
    int32_t Resource(const char* name, int32_t max = -1, std::initializer_list<const char*> flags = {},
                     bool displayUi = true) {
        // The position in this list is the resource's index, which Finish stores in the name
        // index: the first call answers 0, the second 1. The reference below holds only until the
        // next push_back.
        resourceList_.push_back({});
        ResourceSpec& spec = resourceList_.back();
        spec.name = Text(name);
        spec.max = max;
        spec.flags = Hashes(flags);
        spec.displayUi = displayUi;
        return int32_t(resourceList_.size() - 1);
    }
    /// A declaration of type T added to the last resource (or the named one).
    template <class T> T* Component(const char* type, uint8_t applyTo = 0, int32_t resource = -1) {
        T* c = New<T>();
        c->Name = StringHash64NoCase(type);
        c->ApplyTo = applyTo;
        // Needs a resource declared before it: with an empty list, size() - 1 would wrap around.
        // Only the pointer is stored, so fields the caller fills in afterwards still reach the
        // tables.
        resourceList_[resource < 0 ? resourceList_.size() - 1 : size_t(resource)].components.push_back(c);
        return c;
    }

    // Belongs to no recipe until the caller passes it to Recipe as input or output.
    dc::tRecipeItem* Item(uint8_t type, const char* name, int32_t amount, bool consume = true) {
        auto* item = New<dc::tRecipeItem>();
        item->Type = type;
        item->Name = Text(name);
        item->Amount = amount;
        item->Consume = consume ? 1 : 0;
        return item;
    }
    void Recipe(const char* name, std::vector<dc::tRecipeItem*> input, std::vector<dc::tRecipeItem*> output,
                std::initializer_list<const char*> flags = {}) {
        // As with resources, the position in this list becomes the recipe's index.
        recipeList_.push_back({Text(name), std::move(input), std::move(output), Hashes(flags)});
    }

    void Wallet(const char* name, bool displayUi = true, bool payForRune = false,
                bool enableComponents = true, uint8_t save = 0) {
        // Given only a name, a wallet shows in the UI, does not pay for rune exchange and has
        // components on.
        dc::tWallet w{};
        w.Name = StringHash64NoCase(name);
        w.DisplayUi = displayUi;
        w.PayForRuneExchange = payForRune;
        w.EnableComponents = enableComponents;
        w.SaveOption = save;
        walletList_.push_back(w);
    }

    void Telemetry(const char* wallet, uint8_t type, const char* label, const char* resource,
                   std::initializer_list<const char*> flags = {}) {
        dc::tResourceTelemetry t{};
        t.Wallet = StringHash64NoCase(wallet);
        t.Type = type;
        t.Label = Text(label);
        t.Resource = StringHash64NoCase(resource);
        // The flags go into the arena at once; the record holding them is copied by Finish, and
        // the copy keeps pointing at the same flags.
        List(t.Flags, Hashes(flags));
        telemetry_.push_back(t);
    }

    void Replacement(const char* resource, int32_t defaultAmount, const char* neverFlag,
                     std::vector<std::pair<const char*, int32_t>> amounts) {
        // Writes into the root table directly instead of waiting for Finish, so a second call
        // replaces the first.
        dc::tNGPResourceReplacement& r = resources->ReplacementOptions;
        r.ReplacementResource = StringHash64NoCase(resource);
        r.DefaultAmount = defaultAmount;
        r.NeverReplaceFlag = neverFlag != nullptr ? StringHash64NoCase(neverFlag) : 0;
        // Two parallel arrays: the flag at position i goes with the amount at position i, so both
        // must be filled in the same order and to the same length.
        std::vector<uint64_t> f;
        std::vector<int32_t> a;
        for (auto& [flag, amount] : amounts) {
            f.push_back(StringHash64NoCase(flag));
            a.push_back(amount);
        }
        List(r.Flags, f);
        List(r.Amount, a);
    }

    // Rune rolls: a roll with name entries and groups of entries.
    dc::tRuneRoll* FlagsEntry(int8_t weight, std::initializer_list<const char*> flags = {}) {
        auto* e = New<dc::tRuneRoll>();
        // Type has to agree with the struct behind the pointer: 1 for a plain tRuneRoll, 2 for
        // tPerkRoll, 3 for tImprovementRoll. The three helpers return the common type so that one
        // group can mix them.
        e->Type = 1;
        e->Weight = weight;
        List(e->Flags, Hashes(flags));
        return e;
    }
    dc::tRuneRoll* PerkEntry(int8_t weight, int32_t pickup, std::vector<int32_t> texts = {}) {
        auto* e = New<dc::tPerkRoll>();
        e->Type = 2;
        e->Weight = weight;
        e->PickupId = pickup;
        List(e->ConcatNames, texts);
        return e;
    }
    dc::tRuneRoll* ImprovementEntry(int8_t weight, const char* attribute, float min, float max,
                                    bool round = false, std::vector<int32_t> texts = {}) {
        auto* e = New<dc::tImprovementRoll>();
        e->Type = 3;
        e->Weight = weight;
        e->RoundRoll = round;
        e->Attribute = StringHash64NoCase(attribute);
        // The bounds are stored as given; nothing here checks that min is not above max.
        e->Min = min;
        e->Max = max;
        List(e->ConcatNames, texts);
        return e;
    }
    dc::tRuneCreator* RuneRoll(const char* name, const char* socketType,
                               std::vector<std::vector<dc::tRuneRoll*>> groups,
                               std::vector<std::pair<int8_t, int32_t>> names = {}, int32_t predefined = -1,
                               const char* sellRecipe = nullptr, bool hero = true) {
        // Each inner vector of groups becomes one category holding its entries, so {{a, b}, {c}}
        // gives two categories with two rolls and one. The entries are shared by pointer, not
        // copied.
        auto* c = New<dc::tRuneCreator>();
        // A null name is stored as hash 0, here and for the sell recipe.
        c->SocketType = socketType != nullptr ? StringHash64NoCase(socketType) : 0;
        c->SellRecipe = sellRecipe != nullptr ? StringHash64NoCase(sellRecipe) : 0;
        c->BufferingId = predefined;
        c->IsHeroRune = hero;
        c->CreatorLamsName = 900;
        std::vector<dc::tNameRoll*> nameRolls;
        for (auto& [weight, id] : names) {
            auto* n = New<dc::tNameRoll>();
            n->Type = 1;
            n->Weight = weight;
            n->LamsId = id;
            nameRolls.push_back(n);
        }
        List(c->Names, nameRolls);
        std::vector<dc::tRuneCategory*> categories;
        for (auto& group : groups) {
            auto* g = New<dc::tRuneCategory>();
            List(g->Rolls, group);
            categories.push_back(g);
        }
        List(c->Categories, categories);
        // Only gathered here; Finish orders the rolls by key for the map, so the order of the
        // calls does not matter to a lookup.
        rolls_.push_back({StringHash64NoCase(name), c});
        return c;
    }
    // Read by Finish, so a test has to change it before Install.
    int32_t runeCapacity = 8;

    /// An entry of "NAME_TO_ENTITLEMENT_TABLE": {resource, prerequisite (null: none)} pairs.
    void Entitlement(const char* label, std::vector<std::pair<const char*, const char*>> items) {
        // The order of the items is kept; a caller that depends on which item comes first can rely
        // on it.
        std::vector<dc::tEntitlementLabelTable_tEntitlementResourceInfo> infos;
        for (auto& [resource, required] : items)
            infos.push_back({Text(resource), Text(required != nullptr ? required : "")});
        dc::tEntitlementLabelTable_tEntitlementInfo info{};
        info.EntitlementName = Text(label);
        List(info.ResourceInfos, infos);
        entitlements_.push_back(info);
    }
    // Stays null unless an entitlement was declared, and the asset lookup then answers a null
    // record, which is how a test gets an economy without this table.
    dc::tEntitlementLabelTable* entitlements = nullptr;

    // Loot: conditions, sets, awards and zones of a "LOOT_CONDITION_PERM_DATA".
    template <class T = dc::tCondition>
    T* Condition(const char* name, uint8_t type, const char* label = nullptr, uint8_t comparison = 0) {
        T* c = New<T>();
        c->Type = type;
        c->Criterion.Label = label != nullptr ? StringHash64NoCase(label) : 0;
        c->Criterion.Comparison = comparison;
        // A condition with a null name is left out of the map and can be reached only through a
        // parent, by way of Child.
        if (name != nullptr) conditions_.push_back({StringHash64NoCase(name), c});
        return c;
    }
    dc::tAwardRoll* Roll(dc::tCondition* condition, int8_t weight, std::vector<uint64_t> awards,
                         std::vector<uint64_t> ngp = {}) {
        auto* roll = New<dc::tAwardRoll>();
        roll->Weight = weight;
        List(roll->AwardNames, awards);
        List(roll->AwardsNGP, ngp);
        // Kept per condition until Finish, since the condition's array has to be written in one
        // piece. A condition may therefore get more rolls at any time before that.
        rollLists_[condition].push_back(roll);
        return roll;
    }
    // Parent and child are linked by pointer, so the child needs no name.
    void Child(dc::tCondition* parent, dc::tCondition* child) { childLists_[parent].push_back(child); }
    // Two names are in play: name is the key the award is found under, target is what the award's
    // own Name field holds.
    template <class T> T* Award(const char* name, uint8_t type, const char* target) {
        T* a = New<T>();
        a->Type = type;
        a->Name = StringHash64NoCase(target);
        awards_.push_back({StringHash64NoCase(name), a});
        return a;
    }
    dc::tAmount* Fixed(int32_t value) {
        auto* a = New<dc::tFixedAmount>();
        // The tag matches the struct: 0 for tFixedAmount, 1 for the tRangeAmount that Range makes.
        a->Type = 0;
        a->Fixed = value;
        return a;
    }
    dc::tAmount* Range(int32_t min, int32_t max) {
        auto* a = New<dc::tRangeAmount>();
        a->Type = 1;
        a->Min = min;
        a->Max = max;
        return a;
    }
    void ConditionSet(const char* name, std::initializer_list<const char*> conditions) {
        auto* set = New<dc::tConditionSet>();
        // Conditions are referred to by hash, so a set may be declared before the conditions it
        // lists; a misspelt name is not noticed here.
        List(set->ConditionNames, Hashes(conditions));
        sets_.push_back({StringHash64NoCase(name), set});
    }
    void LootZone(const char* name, std::initializer_list<const char*> wads) {
        auto* zone = New<dc::tLootZone>();
        List(zone->WadNames, Hashes(wads));
        zones_.push_back({StringHash64NoCase(name), zone});
    }
    // Null only until the constructor's body runs Begin.
    dc::tConditionManager* loot = nullptr;
    // Read at each lookup, not by Finish, so it can be switched after the tables are laid out;
    // hideResources works the same way.
    bool hideLoot = false;

    /// Lays the tables out (once).
    void Finish() {
        // Install calls this too, so a test may call it earlier itself without the lists being
        // written twice.
        if (finished_) return;
        finished_ = true;
        List(resources->FlagIds, flags_);
        List(components->Components, types_);
        std::vector<dc::tResource> list;
        std::vector<std::pair<uint64_t, const void*>> ids;
        for (size_t i = 0; i < resourceList_.size(); ++i) {
            ResourceSpec& s = resourceList_[i];
            dc::tResource r{};
            r.NameId = s.name;
            // Text ids are derived from the index so a test can tell them apart: resource 2 gets
            // 1002 and 2002, and recipe 1 gets 3001 below.
            r.LamsName = 1000 + int32_t(i);
            r.LamsDescription = 2000 + int32_t(i);
            List(r.Flags, s.flags);
            r.IconName = Text("icon");
            r.Max = s.max;
            List(r.Components, s.components);
            r.DisplayUi = s.displayUi;
            list.push_back(r);
            // The index travels in the pointer slot that BreadthFirst's pairs offer: index 3
            // becomes the pointer value 3. It is not an address; Index turns it back into a
            // number.
            ids.push_back({StringHash64NoCase(s.name), reinterpret_cast<const void*>(i)});
        }
        List(resources->Resources, list);
        Index(resources->ResourceIds, ids);
        List(resources->Telemetry, telemetry_);
        std::vector<dc::tRecipe> recipeRecords;
        // The list is reused, and resource names left in it would end up in the recipe index.
        ids.clear();
        for (size_t i = 0; i < recipeList_.size(); ++i) {
            dc::tRecipe r{};
            r.NameId = recipeList_[i].name;
            r.LamsName = 3000 + int32_t(i);
            List(r.Flags, recipeList_[i].flags);
            List(r.Input, recipeList_[i].input);
            List(r.Output, recipeList_[i].output);
            recipeRecords.push_back(r);
            ids.push_back({StringHash64NoCase(recipeList_[i].name), reinterpret_cast<const void*>(i)});
        }
        List(recipes->Recipes, recipeRecords);
        Index(recipes->RecipeIds, ids);
        List(wallets->Wallets, walletList_);
        const auto ordered = pickuptest::BreadthFirst(rolls_);
        auto* entries = New<Entry>(ordered.size() ? ordered.size() : 1);
        // BreadthFirst answers its pairs the other way round from its input: first is the record,
        // second the key.
        for (size_t i = 0; i < ordered.size(); ++i) entries[i] = {ordered[i].first, ordered[i].second};
        runeRolls->RuneMap.Set(entries, uint32_t(ordered.size()));
        runeRolls->MaxRuneCount = runeCapacity;
        if (!entitlements_.empty()) {
            entitlements = New<dc::tEntitlementLabelTable>();
            List(entitlements->EntitlementIds, entitlements_);
        }
        // The conditions already lie in the arena and the map holds pointers to them, so lists
        // attached now are seen through the map as well.
        for (auto& [condition, rolls] : rollLists_) List(condition->Rolls, rolls);
        for (auto& [condition, children] : childLists_) List(condition->Conditions, children);
        MapOf(loot->AwardMap, awards_);
        MapOf(loot->ConditionMap, conditions_);
        MapOf(loot->ConditionSetMap, sets_);
        MapOf(loot->LootZoneMap, zones_);
    }

    // Covers the whole arena, including the part not handed out yet.
    WadDataView View() const { return {Bytes(), Bytes() + size_}; }

    /// Binds the host's asset lookup to this arena (other members from `host`) and starts the
    /// economy.
    bool Install(EconomyHost host = {}) {
        // Order counts: the tables must be complete and s_current set before Economy_Start looks
        // assets up through Find. The host's own findAsset is overwritten; its other members are
        // passed on.
        Finish();
        s_current = this;
        host.findAsset = &Find;
        EconomyHost_Install(host);
        ResourceTables_Forget();
        return Economy_Start();
    }

    ResourceWallet* WalletNamed(const char* name) {
        return ResourceWallet::FindByName(StringHash64NoCase(name));
    }
    static int32_t IndexOf(const char* resource) {
        // The lookup's answer is dropped, so i gets a defined start value of -1.
        int32_t i = -1;
        Resources_FindIndex(StringHash64NoCase(resource), &i);
        return i;
    }
    static int32_t RecipeIndexOf(const char* recipe) {
        int32_t i = -1;
        Recipes_FindIndex(StringHash64NoCase(recipe), &i);
        return i;
    }

    // These point into the arena and may be edited directly, but the lists Finish writes replace
    // what was put there before.
    dc::tResourcesPerm* resources;
    dc::tRecipesPerm* recipes;
    dc::tComponentsPerm* components;
    dc::tWalletsPerm* wallets;
    dc::tRuneManager* runeRolls;
    bool hideResources = false;

private:
    // Laid out by hand as the map's entry: the record first, then the key. Swapping the members
    // would break lookups.
    struct Entry {
        const void* record;
        uint64_t key;
    };
    struct IndexEntry {
        int32_t index;
        // Names the gap before the 8-byte key, so it is written as 0 instead of being left as
        // unset padding.
        int32_t pad;
        uint64_t key;
    };
    // Holds a resource while its component list can still grow. The name and the components lie in
    // the arena, so they stay put when resourceList_ reallocates.
    struct ResourceSpec {
        const char* name;
        int32_t max;
        std::vector<uint64_t> flags;
        bool displayUi;
        std::vector<dc::tComponent*> components;
    };
    struct RecipeSpec {
        const char* name;
        std::vector<dc::tRecipeItem*> input;
        std::vector<dc::tRecipeItem*> output;
        std::vector<uint64_t> flags;
    };

    template <class M> void MapOf(M& map, const std::vector<std::pair<uint64_t, const void*>>& list) {
        const auto ordered = pickuptest::BreadthFirst(list);
        // At least one entry is allocated, so an empty map has a valid pointer and a count of 0.
        auto* entries = New<Entry>(ordered.size() ? ordered.size() : 1);
        for (size_t i = 0; i < ordered.size(); ++i) entries[i] = {ordered[i].first, ordered[i].second};
        map.Set(entries, uint32_t(ordered.size()));
    }
    void Index(dc::Map<uint64_t, int32_t>& map, const std::vector<std::pair<uint64_t, const void*>>& ids) {
        const auto ordered = pickuptest::BreadthFirst(ids);
        auto* entries = New<IndexEntry>(ordered.size() ? ordered.size() : 1);
        for (size_t i = 0; i < ordered.size(); ++i)
            entries[i] = {int32_t(reinterpret_cast<uintptr_t>(ordered[i].first)), 0, ordered[i].second};
        map.Set(entries, uint32_t(ordered.size()));
    }

    // Static, since the host takes a plain function pointer; the fixture is reached through
    // s_current. Both type and hash have to match, and a miss gives a null record, though still
    // with this arena's view.
    static EconomyAsset Find(uint64_t hash, int32_t type) {
        EconomyFixture* f = s_current;
        if (f == nullptr) return {};
        const void* record = nullptr;
        if (type == kResourcesPermType && hash == StringHash64NoCase("RESOURCES_PERM_DATA") &&
            !f->hideResources)
            record = f->resources;
        if (type == kRecipesPermType && hash == StringHash64NoCase("RECIPES_PERM_DATA")) record = f->recipes;
        if (type == kComponentsPermType && hash == StringHash64NoCase("COMPONENTS_PERM_DATA"))
            record = f->components;
        if (type == kWalletsPermType && hash == StringHash64NoCase("WALLETS_PERM_DATA")) record = f->wallets;
        if (type == kRuneRollsPermType && hash == StringHash64NoCase("RUNE_ROLLS_PERM_DATA"))
            record = f->runeRolls;
        if (type == kEntitlementTableType && hash == StringHash64NoCase("NAME_TO_ENTITLEMENT_TABLE"))
            record = f->entitlements;
        if (type == 1070 && hash == StringHash64NoCase("LOOT_CONDITION_PERM_DATA") && !f->hideLoot)
            record = f->loot;
        return {record, f->View()};
    }

    uint8_t* Bytes() const {
        // A caller's arena takes precedence. The cast only removes the const that comes from this
        // being a const method; storage_ itself is not const.
        return arena_ != nullptr ? arena_
                                 : reinterpret_cast<uint8_t*>(const_cast<uint64_t*>(storage_.data()));
    }

public:
    // The bytes handed out so far, a multiple of 8; the used data is the first Used() bytes of the
    // arena.
    size_t Used() const { return used_; }

private:
    uint8_t* arena_ = nullptr;

    // Must not be resized after construction, as the tables hold raw pointers into it. It is empty
    // when the caller supplies the arena.
    std::vector<uint64_t> storage_;
    size_t size_;
    size_t used_ = 0;
    bool finished_ = false;
    std::vector<uint64_t> flags_, types_;
    std::vector<ResourceSpec> resourceList_;
    std::vector<RecipeSpec> recipeList_;
    std::vector<dc::tWallet> walletList_;
    std::vector<dc::tResourceTelemetry> telemetry_;
    std::vector<dc::tEntitlementLabelTable_tEntitlementInfo> entitlements_;
    // Pairs of name hash and arena record, in the order they were declared.
    std::vector<std::pair<uint64_t, const void*>> rolls_, conditions_, awards_, sets_, zones_;
    testsupport::KeyedLists<dc::tCondition, dc::tAwardRoll> rollLists_;
    testsupport::KeyedLists<dc::tCondition, dc::tCondition> childLists_;
    // Shared by all fixtures: the latest Install wins, and null means no fixture is bound.
    static inline EconomyFixture* s_current = nullptr;
};

} // namespace economytest
