/*
 * Gives the hero's wallet one of each listed resource it lacks. The walk over the table passes row
 * numbers to the entry function, which fetches the table and checks the row itself, as it can also
 * be called alone. Names become indices through case-insensitive hashes, and unknown or empty
 * names are passed over.
 */
#include "gameplay/economy/entitlements.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameplay/economy/resource_tables.h"
#include "gameplay/economy/resource_wallet.h"

namespace {

bool Empty(const char* text) {
    return text == nullptr || text[0] == '\0';
}

} // namespace

void Entitlements_GrantItems(int32_t mode) {
    ResourceWallet* hero = ResourceWallet::FindByName(StringHash64NoCase("HERO"));
    const dc::tEntitlementLabelTable* table = EntitlementTable_Get();
    if (hero == nullptr || table == nullptr) return;
    for (uint32_t i = 0; i < table->EntitlementIds.Count(); ++i)
        Entitlements_GrantEntry(static_cast<int32_t>(i), *hero, mode);
}

void Entitlements_GrantEntry(int32_t entry, ResourceWallet& hero, int32_t mode) {
    const dc::tEntitlementLabelTable* table = EntitlementTable_Get();
    if (table == nullptr || entry < 0 || static_cast<uint32_t>(entry) >= table->EntitlementIds.Count())
        return;
    const dc::tEntitlementLabelTable_tEntitlementInfo& info = table->EntitlementIds.Data()[entry];
    const uint64_t son = StringHash64NoCase("Son");
    const FlagSet sonFlag = FlagSet_FromNames(&son, 1); // empty when the table has no such flag
    const ResourceWallet* first = ResourceWallet::At(0);
    const ResourceChangeContext grant{kChangeAcquired, "Entitlement", nullptr, nullptr};
    for (uint32_t k = 0; k < info.ResourceInfos.Count(); ++k) {
        const dc::tEntitlementLabelTable_tEntitlementResourceInfo& item = info.ResourceInfos.Data()[k];
        int32_t resource = -1;
        if (Empty(item.ResourceName) ||
            !Resources_FindIndex(StringHash64NoCase(item.ResourceName), &resource))
            continue;
        // The flags are read from the first wallet's records, whichever wallet is being filled.
        // The return drops the rest of the entry but keeps what was granted: of A, B flagged "Son"
        // and C, at most A is given in mode 1.
        if (mode == 1 && first != nullptr && resource < first->recordCount &&
            first->records[resource].HasAnyFlag(sonFlag))
            return;
        // Also covers a resource listed twice, once the first grant has raised its amount.
        if (hero.GetAmount(resource) > 0) continue;
        if (!Empty(item.RequiredResource) &&
            !hero.HasAtLeastByHash(StringHash64NoCase(item.RequiredResource), 0))
            continue;
        (void)hero.ChangeAmount(resource, 1, false, &grant, false);
    }
}
