// Lookups of entity clients by owner object and id over the entity server's contexts, and the
// saving and loading of the entity modules' raw data blocks through the save bit stream. The
// entity server (id 17) and its data table belong to the level-entity module: the walks go over
// the server's contexts; no data table is installed yet. Main thread.
//
//   EntityClientBase* found = nullptr;
//   Entity_FindClient(package, {&found, subId, object, id});   // found stays null on a miss
//   if (!EntityData_Write(writer, level)) ...                   // refused: logged, nothing written
#pragma once

#include "core/system/save_bit_stream.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/go_client.h"
#include "resources/dc/dc_client.h"

#include <cstdint>

class goGameObject;
class svrContextBase;

constexpr int32_t kEntityServerId = 17;

/// What the lookups read of an entity client: its owner object (goClient::owner), the entity's
/// 64-bit id (the case-insensitive hash of the client's own name) and its 16-bit sub-id (the
/// entity's serial in its package). The entity server's clients are data-component clients of
/// their tEntity records; the level-entity module's `EntityClient` derives from this.
class EntityClientBase : public dc::Client<dc::tEntity> {
public:
    /// The id from the parm's name; the sub-id is the creator's to set.
    EntityClientBase(const ClientParmBase* parm, goGameObject* owner);
    uint64_t entityId = 0;
    uint16_t entitySubId = 0;
};

struct EntityClientQuery {
    EntityClientBase** out;
    uint16_t subId;
    const goGameObject* object;
    uint64_t id;
};
struct EntityClientIdQuery {
    EntityClientBase** out;
    uint64_t id;
    const goGameObject* object;
};

/// Stores the first client whose owner, sub-id and id match in *out, searching the entity
/// server's active contexts, then its inactive ones; a null package means every context, else
/// only those the package owns. *out is untouched when none matches.
void Entity_FindClient(const svrContextBase* package, const EntityClientQuery& query);
/// The same without the sub-id.
void Entity_FindClientById(const svrContextBase* package, const EntityClientIdQuery& query);
/// The same over one context's clients; true when one was found.
bool Entity_FindClientInContext(svrContextBase* context, const EntityClientQuery& query);
bool Entity_FindClientByIdInContext(svrContextBase* context, const EntityClientIdQuery& query);

// --- entity data ------------------------------------------------------------------------------

/// A raw block: its data and its length in 8-byte units.
struct EntityDataItem {
    void* data;
    uint32_t length;
};
/// The blocks of one level context.
struct EntityDataEntry {
    const svrContextBase* level;
    EntityDataItem* items;
    uint32_t itemCount;
};
/// The level entries and the blocks that belong to no level.
struct EntityDataTable {
    EntityDataEntry* entries;
    uint32_t entryCount;
    EntityDataItem* globals;
    uint32_t globalCount;
};

/// A level's item count is saved in 9 bits.
constexpr uint32_t kEntityDataMaxItems = 511;

/// The level-entity module's table; null (none yet) saves an empty count for every level and
/// nothing for the global blocks. Main thread.
void EntityDataTable_Install(const EntityDataTable* table);
const EntityDataTable* EntityDataTable_Current();

/// A null level writes every byte of every global block; a level writes its item count in 9
/// bits (0 without an entry, then nothing more) and each item's length × 8 bytes. False, with a
/// logged error and nothing written, for an entry of more than 511 items; false when the stream
/// fills.
[[nodiscard]] bool EntityData_Write(SaveBitWriter& stream, const svrContextBase* level);
/// The mirror: the 9-bit count, then at most that many of the entry's items (the global blocks
/// for a null level). False as soon as the stream holds fewer bits than the next read needs (the
/// blocks read so far keep their new contents), and, logged, for a count above the entry's items,
/// whose data could not be told apart from what follows.
[[nodiscard]] bool EntityData_Read(SaveBitReader& stream, const svrContextBase* level);
