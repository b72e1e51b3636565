// The entity client of a level entity: the data-component client of its tEntity record, with
// the per-entity state the entity system keeps beside it: a list of heap blocks it owns, a list
// of what it points at, and, for entities of kind 5 (the record's first 16 bits), one more
// block. Destroying the client gives all of it back. Main thread.
//
//   auto* client = new EntityClient(parm, owner);
//   PtrList_PushBack(&client->ownedBlocks, Mem_GlobalAlloc(64, 16));
//   delete client;                          // blocks freed, nodes back in the pool
#pragma once

#include "framework/schema/schema_types.h"
#include "gameobjects/go_ptr_list.h"
#include "resources/dc/dc_client.h"

#include <cstdint>

constexpr uint16_t kEntityKindWithBlock = 5;

class EntityClient : public dc::Client<dc::tEntity> {
public:
    EntityClient(const ClientParmBase* parm, goGameObject* owner);
    /// Frees every block of the first list and returns its nodes, returns the second list's
    /// nodes, frees the kind-5 block; then the data client's own teardown.
    ~EntityClient() override;

    /// The 16-bit kind the client's record starts with.
    uint16_t EntityKind() const;

    PtrList ownedBlocks;       // each node's item is a heap block this client frees
    PtrList references;        // items it does not own
    void* kindBlock = nullptr; // owned only by kind-5 entities
};
