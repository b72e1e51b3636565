/*
 * Gives resources side effects: components declared on a resource react when its amount changes,
 * for example by converting a stack, raising an attribute or upgrading a pickup.
 * ResourceComponents_RegisterTypes fills g_types, the table of functions per component type that
 * creation and release look up. For each wallet, ResourceComponents_CreatePools sizes the pools,
 * ResourceComponents_Create places a record's components in them, and the update and refresh
 * passes walk them. Teardown goes through ResourceComponents_ReleaseAll, then
 * ResourceComponents_FreePools; ResourceComponents_Forget must wait until the release is done,
 * which still needs g_types.
 */
#include "gameplay/economy/resource_components.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameplay/economy/economy_host.h"
#include "gameplay/economy/resource_tables.h"
#include "gameplay/economy/resource_wallet.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_slots.h"
#include "gameplay/pickups/player_counters.h"
#include "save/profile.h"

#include <cstdlib>
#include <new>
#include <vector>

namespace rc = resources::components;

namespace {

std::vector<ComponentTypeFunctions> g_types;
// Eight conversions may nest inside each other; the ninth is refused.
constexpr int32_t kMaxThresholdChain = 8;

template <class T> ComponentPool* CreatePool(int32_t count) {
    // ResourceComponents_CreatePools bounds its counts with the same 24, so a component type that
    // grows needs both places changed.
    static_assert(sizeof(T) == 24);
    auto* pool = new ComponentPool;
    pool->instances =
        static_cast<uint8_t*>(::operator new(size_t(count) * sizeof(T), std::align_val_t(alignof(T))));
    pool->capacity = count;
    return pool;
}

// Builds the next component in place, or returns null when the pool is missing or full. Pools do
// not grow, so instances keep their addresses.
template <class T> rc::BaseComponent* Emplace(ComponentPool* pool) {
    if (pool == nullptr || pool->used >= pool->capacity) return nullptr;
    return new (pool->instances + size_t(pool->used++) * sizeof(T)) T();
}

// Ends the object only; its memory stays with the pool until ResourceComponents_FreePools.
template <class T> void Destroy(rc::BaseComponent* instance, ComponentPool*) {
    instance->~BaseComponent();
}

template <class T> ComponentTypeFunctions FunctionsOf() {
    return {&CreatePool<T>, &Emplace<T>, &Destroy<T>};
}

struct Registration {
    const char* name;
    ComponentTypeFunctions functions;
};

int32_t Current(const rc::BaseComponent& c) {
    return c.record->Amount();
}

// The wallet holding a record: the record lies in its wallet's record array.
ResourceWallet* WalletOf(const ResourceRecord* record) {
    for (int32_t i = 0; i < ResourceWallet::Count(); ++i) {
        ResourceWallet* w = ResourceWallet::At(i);
        if (record >= w->records && record < w->records + w->recordCount) return w;
    }
    return nullptr;
}

Inventory* SlotsOf(goSoldier* creature) {
    const EconomyHost& host = EconomyHost_Get();
    return creature != nullptr && host.slotTable != nullptr ? host.slotTable(creature) : nullptr;
}

} // namespace

goSoldier* rc::BaseComponent::GetRecipient() const {
    const EconomyHost& host = EconomyHost_Get();
    if (declaration == nullptr || host.recipient == nullptr || declaration->ApplyTo > 1) return nullptr;
    return host.recipient(declaration->ApplyTo);
}

// Converts every whole multiple of the threshold in the amount now held, not just in the gain.
// With Threshold 5 and Amount 2, going from 12 to 13 gives n = 2: 10 are taken, 4 of the target
// are added and 3 remain.
void rc::AddResourceAtThreshold::OnAmountChanged(int32_t previous, bool silent) {
    if (previous < 0 || silent) return;
    const int32_t current = Current(*this);
    if (current - previous < 1) return;
    const auto* d = static_cast<const dc::tAddResourceAtThreshold*>(declaration);
    if (d->Threshold <= 0) return;
    const int32_t n = current / d->Threshold;
    if (n < 1) return;
    int32_t self = -1, target = -1;
    if (!Resources_FindIndex(StringHash64NoCase(record->definition->NameId), &self) ||
        !Resources_FindIndex(d->ResourceName, &target))
        return;
    // The record's own wallet (the hero's for the hero's records): taking from the hero for a
    // stack held elsewhere would spend what the hero never had.
    ResourceWallet* wallet = WalletOf(record);
    if (wallet == nullptr) return;
    // Computed in 64 bits and checked before either change, so a conversion that does not fit is
    // dropped whole. For example, n = 1000000 with Amount 5000 gives 5000000000, above INT32_MAX.
    const int64_t take = int64_t(n) * d->Threshold;
    const int64_t give = int64_t(n) * d->Amount;
    if (take > INT32_MAX || give > INT32_MAX || give < INT32_MIN) return;
    // Data may chain thresholds into a loop (a stack that converts into itself or back): the
    // chain is cut after a few links rather than run out of stack.
    static int32_t depth = 0;
    // All instances share depth, since the links of a chain can be different components. The early
    // returns come before it is raised, so it is back at 0 after the outermost conversion.
    if (depth >= kMaxThresholdChain) {
        tb::DebugPrintf(
            "Economy: the threshold of \"%s\" converts in a chain longer than %d; it stops there\n",
            record->definition->NameId, kMaxThresholdChain);
        return;
    }
    ++depth;
    const ResourceChangeContext context{kChangeAcquired, record->definition->NameId,
                                        "AddResourceAtThresholdComponent", nullptr};
    // The stack is taken first, so whatever the second call sets off already meets the reduced
    // amount.
    wallet->ChangeAmount(self, -static_cast<int32_t>(take), true, &context, true);
    wallet->ChangeAmount(target, static_cast<int32_t>(give), true, &context, false);
    --depth;
}

// Adds the gain times Value: 3 more at Value 2.5 add 7.5. Losses take nothing back. Unlike the
// other handlers, this one ignores the silent flag, so silent gains count too.
void rc::ModifyAttribute::OnAmountChanged(int32_t previous, bool) {
    if (previous < 0) return;
    const int32_t delta = Current(*this) - previous;
    if (delta <= 0) return;
    const auto* d = static_cast<const dc::tModifyAttribute*>(declaration);
    if (d->AttributeName == 0) return;
    const int32_t attribute = PickupDb_FindAttributeIndex(d->AttributeName);
    if (attribute < 0) return;
    goSoldier* recipient = GetRecipient();
    const EconomyHost& host = EconomyHost_Get();
    if (recipient == nullptr || host.addAttribute == nullptr) return;
    const float amount = static_cast<float>(delta) * d->Value;
    host.addAttribute(recipient, attribute, amount);
    if (host.uiMirror != nullptr)
        if (goSoldier* mirror = host.uiMirror(recipient)) host.addAttribute(mirror, attribute, amount);
}

// The sum is formed in 64 bits and capped, so a counter near INT32_MAX stops there instead of
// overflowing.
void rc::IncrementPlayerCounter::OnAmountChanged(int32_t previous, bool silent) {
    if (previous < 0 || silent) return;
    const int32_t delta = Current(*this) - previous;
    if (delta <= 0) return;
    const auto* d = static_cast<const dc::tIncrementPlayerCounter*>(declaration);
    if (PlayerCounter* counter = PlayerCounters_Lookup(d->PlayerCounter))
        counter->SetValue(
            static_cast<int32_t>(std::min<int64_t>(int64_t(counter->value) + delta, INT32_MAX)));
}

// Each slot that qualifies gets the full gain, not a share: 50 gained with three different pickups
// adds 50 to each one's profile record.
void rc::IncrementXP::OnAmountChanged(int32_t previous, bool silent) {
    if (previous < 0 || silent) return;
    const int32_t delta = Current(*this) - previous;
    if (delta <= 0) return;
    Inventory* slots = SlotsOf(GetRecipient());
    const EconomyHost& host = EconomyHost_Get();
    if (slots == nullptr || host.slotGainsXp == nullptr) return;
    for (int32_t slot = 0; slot < 64; ++slot) {
        if (!host.slotGainsXp(slots, slot)) continue;
        const int32_t pickup = PickupSlots_GetSlotPickup(slots, slot);
        if (!PickupDb_IsValidId(pickup) || PickupDb_GetLifetime(pickup) != kPLManual) continue;
        if (ProfileUpgrade* upgrade = Inventory_Record(pickup))
            upgrade->xp = static_cast<int32_t>(std::min<int64_t>(int64_t(upgrade->xp) + delta, INT32_MAX));
    }
}

// Acts only on a drop that ends at zero or below: 3 to 1 does nothing, 1 to 0 removes the pickup.
void rc::RelinquishPickup::OnAmountChanged(int32_t previous, bool silent) {
    if (previous < 0 || silent) return;
    const int32_t current = Current(*this);
    if (current >= previous || current > 0) return;
    const auto* d = static_cast<const dc::tRelinquishPickup*>(declaration);
    const int32_t pickup = d->PickupName != nullptr ? PickupDb_FindIndexByName(d->PickupName) : -1;
    if (pickup < 0) return;
    Inventory* slots = SlotsOf(GetRecipient());
    if (slots == nullptr) return;
    PickupSlots_RemovePickup(slots, pickup, Inventory_GetStage(pickup));
    if (d->ReplacementPickupName == nullptr || d->ReplacementPickupName[0] == '\0') return;
    const int32_t replacement = PickupDb_FindIndexByName(d->ReplacementPickupName);
    if (replacement >= 0 && Inventory_GetStage(replacement) != -1)
        PickupSlots_AssignPickup(slots, replacement, Inventory_GetStage(replacement), nullptr, 4);
}

void rc::NotifyPickup::OnAmountChanged(int32_t previous, bool silent) {
    if (previous < 0 || silent) return;
    if (Current(*this) - previous < 1) return;
    const auto* d = static_cast<const dc::tNotifyPickup*>(declaration);
    const int32_t pickup = d->PickupName != nullptr ? PickupDb_FindIndexByName(d->PickupName) : -1;
    if (pickup < 0 || !Inventory_TryUpgradePickup(pickup)) return;
    Inventory* slots = SlotsOf(GetRecipient());
    if (slots == nullptr) return;
    // A pickup already in a slot is assigned again, with the stage read after the upgrade. One
    // that is not goes in only with AutoAcquire.
    if (d->AutoAcquire != 0 || PickupSlots_HasPickup(slots, pickup))
        PickupSlots_AssignPickup(slots, pickup, Inventory_GetStage(pickup), nullptr, 4);
}

// The component tables must be loaded first, as they give both the size of g_types and the index
// of each name. Calling this again rebuilds the table from empty.
void ResourceComponents_RegisterTypes() {
    const Registration registrations[] = {
        {"RC_AddResourceAtThreshold", FunctionsOf<rc::AddResourceAtThreshold>()},
        {"RC_ModifyAttribute", FunctionsOf<rc::ModifyAttribute>()},
        {"RC_IncrementPlayerCounter", FunctionsOf<rc::IncrementPlayerCounter>()},
        {"RC_IncrementXP", FunctionsOf<rc::IncrementXP>()},
        {"RC_RelinquishPickup", FunctionsOf<rc::RelinquishPickup>()},
        {"RC_NotifyPickup", FunctionsOf<rc::NotifyPickup>()},
    };
    g_types.assign(static_cast<size_t>(Components_TypeCount()), ComponentTypeFunctions{});
    for (const Registration& r : registrations) {
        int32_t type = -1;
        if (Components_FindTypeIndex(StringHash64NoCase(r.name), &type)) g_types[type] = r.functions;
    }
}

void ResourceComponents_Forget() {
    std::vector<ComponentTypeFunctions>().swap(g_types);
}

const ComponentTypeFunctions* ResourceComponents_Type(int32_t type) {
    if (type < 0 || type >= static_cast<int32_t>(g_types.size()) || g_types[type].emplace == nullptr)
        return nullptr;
    return &g_types[type];
}

// Counts declarations over all resources, so a type declared 12 times gets 12 slots. pools is
// overwritten, so earlier pools must be freed before, and registration must have run, because
// counts takes its size from g_types.
void ResourceComponents_CreatePools(WalletComponentPools& pools) {
    const int32_t types = static_cast<int32_t>(g_types.size());
    std::vector<int64_t> counts(types, 0);
    for (int32_t r = 0; r < Resources_Count(); ++r) {
        const dc::tResource* resource = Resources_At(r);
        for (uint32_t c = 0; c < resource->Components.Count(); ++c) {
            int32_t type = -1;
            if (Components_FindTypeIndex(resource->Components.Data()[c]->Name, &type)) ++counts[type];
        }
    }
    pools.typeCount = static_cast<uint32_t>(types);
    pools.pools = new ComponentPool*[types > 0 ? types : 1]();
    pools.wantsUpdate = 0;
    // Types that no resource uses, or that have no registered code, keep a null pool, and
    // ResourceComponents_Create then fails for them.
    for (int32_t t = 0; t < types; ++t)
        if (counts[t] > 0 && g_types[t].createPool != nullptr && counts[t] <= INT32_MAX / 24)
            pools.pools[t] = g_types[t].createPool(static_cast<int32_t>(counts[t]));
}

// After the first failure the loop goes on only to write nulls: if the second of three components
// fails, the record holds the first, null, null, and the result is false. A component whose
// Initialize failed still occupies its pool slot, so ResourceComponents_ReleaseAll reaches it.
bool ResourceComponents_Create(WalletComponentPools& pools, ResourceRecord& record) {
    const int32_t n = static_cast<int32_t>(record.definition->Components.Count());
    bool ok = true;
    for (int32_t i = 0; i < n; ++i) {
        rc::BaseComponent* instance = nullptr;
        if (ok) {
            const dc::tComponent* declaration = record.definition->Components.Data()[i];
            int32_t type = -1;
            const ComponentTypeFunctions* functions =
                Components_FindTypeIndex(declaration->Name, &type) ? ResourceComponents_Type(type) : nullptr;
            ComponentPool* pool = functions != nullptr && static_cast<uint32_t>(type) < pools.typeCount
                                      ? pools.pools[type]
                                      : nullptr;
            instance = pool != nullptr ? functions->emplace(pool) : nullptr;
            if (instance != nullptr) {
                // Both are set before Initialize, because component code reaches its data and its
                // amount through them.
                instance->declaration = declaration;
                instance->record = &record;
                if (instance->WantsInitialize() && !instance->Initialize()) ok = false;
                if (instance->WantsUpdate()) pools.wantsUpdate = 1;
            } else {
                ok = false;
            }
        }
        record.components[i] = ok ? instance : nullptr;
    }
    return ok;
}

namespace {

// Goes by type, then by order of creation. The cast from raw memory needs BaseComponent to lie at
// the start of each component type.
template <class F> void ForEachInstance(WalletComponentPools& pools, F&& f) {
    for (uint32_t t = 0; t < pools.typeCount; ++t) {
        ComponentPool* pool = pools.pools[t];
        if (pool == nullptr) continue;
        for (int32_t i = 0; i < pool->used; ++i)
            f(reinterpret_cast<rc::BaseComponent*>(pool->instances + size_t(i) * pool->elementSize));
    }
}

} // namespace

void ResourceComponents_UpdateAll(float timeStep) {
    for (int32_t w = 0; w < ResourceWallet::Count(); ++w) {
        WalletComponentPools& pools = ResourceWallet::At(w)->pools;
        if (pools.wantsUpdate == 0) continue;
        // Cleared before the walk and raised again by components that still ask, so an idle wallet
        // is skipped next time. Clearing it afterwards would lose those requests.
        pools.wantsUpdate = 0;
        ForEachInstance(pools, [&](rc::BaseComponent* c) {
            if (c->WantsUpdate()) {
                c->Update(timeStep);
                pools.wantsUpdate = 1;
            }
        });
    }
}

void ResourceComponents_RefreshAll() {
    for (int32_t w = 0; w < ResourceWallet::Count(); ++w)
        ForEachInstance(ResourceWallet::At(w)->pools, [](rc::BaseComponent* c) { c->Refresh(); });
}

// Shuts down and destroys the components but keeps the memory. With capacity at 0, Emplace refuses
// these pools from here on.
void ResourceComponents_ReleaseAll(WalletComponentPools& pools) {
    for (uint32_t t = 0; t < pools.typeCount; ++t) {
        ComponentPool* pool = pools.pools[t];
        if (pool == nullptr) continue;
        for (int32_t i = 0; i < pool->used; ++i) {
            auto* c = reinterpret_cast<rc::BaseComponent*>(pool->instances + size_t(i) * pool->elementSize);
            if (c->WantsShutdown()) c->Shutdown();
            int32_t type = -1;
            const ComponentTypeFunctions* functions =
                c->declaration != nullptr && Components_FindTypeIndex(c->declaration->Name, &type)
                    ? ResourceComponents_Type(type)
                    : nullptr;
            if (functions != nullptr) functions->destroy(c, pool);
        }
        pool->capacity = 0;
        pool->used = 0;
    }
}

void ResourceComponents_FreePools(WalletComponentPools& pools) {
    for (uint32_t t = 0; t < pools.typeCount; ++t) {
        // Runs no component destructors, so ResourceComponents_ReleaseAll has to come first. The
        // alignment passed to delete must equal the alignof(T) used in CreatePool.
        if (pools.pools[t] == nullptr) continue;
        ::operator delete(pools.pools[t]->instances, std::align_val_t(8));
        delete pools.pools[t];
    }
    delete[] pools.pools;
    pools = WalletComponentPools{};
}
