/*
 * Finds entity clients by owner and id, and moves the entity modules' raw blocks to and from the
 * save bit stream. The lookups share two templates, one walking the whole server and one a single
 * context, with the query's type choosing the Matches overload. Saving and loading both take the
 * installed table from one atomic pointer and find the level's entry by its context's address. The
 * stream holds no block lengths, so a load needs a table laid out as it was at the save.
 */
#include "render/ren/scene/ren_entity_data.h"

#include "core/system/debug_output.h"
#include "framework/server/svr_client_iterator.h"
#include "framework/server/svr_context.h"
#include "core/text/string_hash.h"

#include <atomic>

// A client without a parm or name keeps id 0, so a query for id 0 can match it.
EntityClientBase::EntityClientBase(const ClientParmBase* parm, goGameObject* owner)
    : dc::Client<dc::tEntity>(parm, owner),
      entityId(parm != nullptr && parm->name != nullptr ? StringHash64NoCase(parm->name) : 0) {}

namespace {

bool Matches(const EntityClientBase* client, const EntityClientQuery& q) {
    return client->owner == q.object && client->entitySubId == q.subId && client->entityId == q.id;
}
bool Matches(const EntityClientBase* client, const EntityClientIdQuery& q) {
    return client->owner == q.object && client->entityId == q.id;
}

// Every client of the entity server is an entity client.
EntityClientBase* AsEntity(svrClientList* client) {
    return static_cast<EntityClientBase*>(static_cast<goClient*>(client));
}

template <class Query> void FindOverServer(const svrContextBase* package, const Query& query) {
    svrClientIterator it(kEntityServerId, package, -1, true);
    while (svrClientList* client = it.Next()) {
        if (Matches(AsEntity(client), query)) {
            *query.out = AsEntity(client);
            return;
        }
    }
}

// Covers the stored clients first, then the inactive ones, so a stored match wins over an inactive
// one with the same id.
template <class Query> bool FindInContext(svrContextBase* context, const Query& query) {
    if (context == nullptr) return false;
    svrClientCursor cursor{};
    while (svrClientList* client = context->NextStoredClient(&cursor)) {
        if (Matches(AsEntity(client), query)) {
            *query.out = AsEntity(client);
            return true;
        }
    }
    // The first walk leaves the cursor at its end; the inactive container needs a fresh one.
    cursor = svrClientCursor{};
    while (svrClientList* client = svrContainer_Step(context->inactive, cursor)) {
        if (Matches(AsEntity(client), query)) {
            *query.out = AsEntity(client);
            return true;
        }
    }
    return false;
}

// Stored with release and loaded with acquire, so whoever sees the pointer also sees the table
// contents written before it was installed.
std::atomic<const EntityDataTable*> g_table{nullptr};

const EntityDataEntry* FindEntry(const EntityDataTable* table, const svrContextBase* level) {
    if (table == nullptr) return nullptr;
    for (uint32_t i = 0; i < table->entryCount; ++i)
        if (table->entries[i].level == level) return &table->entries[i];
    return nullptr;
}

// Length counts 8-byte units: 3 gives 24 bytes. The product is taken in 64 bits because a length
// of 0x20000000 would wrap to 0 in 32.
bool WriteItem(SaveBitWriter& stream, const EntityDataItem& item) {
    const auto* bytes = static_cast<const uint8_t*>(item.data);
    for (uint64_t i = 0; i < uint64_t(item.length) * 8; ++i)
        if (!stream.WriteBits(bytes[i], 8)) return false;
    return true;
}

bool ReadItem(SaveBitReader& stream, const EntityDataItem& item) {
    auto* bytes = static_cast<uint8_t*>(item.data);
    for (uint64_t i = 0; i < uint64_t(item.length) * 8; ++i) {
        // Checked before each byte, so a short stream stops the load with the earlier bytes of
        // this block already overwritten.
        if (stream.BitsLeft() < 8) return false;
        bytes[i] = static_cast<uint8_t>(stream.ReadBits(8));
    }
    return true;
}

} // namespace

void Entity_FindClient(const svrContextBase* package, const EntityClientQuery& query) {
    FindOverServer(package, query);
}

void Entity_FindClientById(const svrContextBase* package, const EntityClientIdQuery& query) {
    FindOverServer(package, query);
}

bool Entity_FindClientInContext(svrContextBase* context, const EntityClientQuery& query) {
    return FindInContext(context, query);
}

bool Entity_FindClientByIdInContext(svrContextBase* context, const EntityClientIdQuery& query) {
    return FindInContext(context, query);
}

void EntityDataTable_Install(const EntityDataTable* table) {
    g_table.store(table, std::memory_order_release);
}

const EntityDataTable* EntityDataTable_Current() {
    return g_table.load(std::memory_order_acquire);
}

bool EntityData_Write(SaveBitWriter& stream, const svrContextBase* level) {
    const EntityDataTable* table = EntityDataTable_Current();
    if (level == nullptr) {
        if (table == nullptr) return true;
        // The global blocks go out without a count, so the reader relies on its own table for how
        // many follow.
        for (uint32_t i = 0; i < table->globalCount; ++i)
            if (!WriteItem(stream, table->globals[i])) return false;
        return true;
    }
    const EntityDataEntry* entry = FindEntry(table, level);
    const uint32_t count = entry != nullptr ? entry->itemCount : 0;
    // A truncated count would load this level's blocks and everything after them misplaced.
    if (count > kEntityDataMaxItems) {
        tb::DebugPrintf("entity data: a level has %u blocks, more than the %u a save holds; not saved\n",
                        count, kEntityDataMaxItems);
        return false;
    }
    // Nine bits hold 0 to 511. Two items of lengths 1 and 3 take 9 + 64 + 192 = 265 bits in all.
    if (!stream.WriteBits(count, 9)) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!WriteItem(stream, entry->items[i])) return false;
    return true;
}

bool EntityData_Read(SaveBitReader& stream, const svrContextBase* level) {
    const EntityDataTable* table = EntityDataTable_Current();
    if (level == nullptr) {
        if (table == nullptr) return true;
        for (uint32_t i = 0; i < table->globalCount; ++i)
            if (!ReadItem(stream, table->globals[i])) return false;
        return true;
    }
    if (stream.BitsLeft() < 9) return false;
    const uint32_t count = stream.ReadBits(9);
    const EntityDataEntry* entry = FindEntry(table, level);
    // Without an entry this is 0, so any nonzero count is refused below and the loop never touches
    // a null entry.
    const uint32_t known = entry != nullptr ? entry->itemCount : 0;
    if (count > known) {
        tb::DebugPrintf("entity data: the save holds %u blocks for a level that has %u; not loaded\n", count,
                        known);
        return false;
    }
    // A save with fewer blocks than the level now has is accepted: with 2 saved and 3 known, the
    // third keeps its present contents.
    for (uint32_t i = 0; i < count; ++i)
        if (!ReadItem(stream, entry->items[i])) return false;
    return true;
}
