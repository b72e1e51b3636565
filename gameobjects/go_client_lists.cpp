/*
 * Manages the per-type client lists of one game object: emptying them, numbering their clients and
 * finding a client by number. The sign of indexCount carries the state, negative meaning sealed.
 * AssignIndices numbers and seals, and BuildIndexTable needs that sealed count to size its table.
 * FindByIndex works without a table too, by walking a list.
 */
#include "gameobjects/go_client_lists.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"

#include <cstring>

void goClientLists::Init(goClientLists* record) {
    std::memset(record->lists, 0, sizeof record->lists);
    record->indexCount = 0;
    record->tableSize = 0;
    record->changes = 0;
    record->indexTable = nullptr;
}

void goClientLists::ReleaseType(goClientLists* record, int32_t position) {
    if (position < 0 || position >= kGoClientListCount) return;
    goClient*& head = record->lists[position];
    // Done while the head still knows its owner, and once for the whole list; an empty list
    // changes no count.
    if (head != nullptr) goGameObject_NoteClientListChange(head->owner);
    while (goClient* c = head) {
        // The client is fully unlinked before its server sees it. With owner null, its destructor
        // does not call back into goGameObject_RemoveClient while this loop runs.
        head = c->objectLink;
        c->objectLink = nullptr;
        c->owner = nullptr;
        if (c->IsGameObject()) continue;
        if (svrServerBase* server = svrGetServer(c->ClientType())) {
            svrImmediateScope immediate;
            if (c->IsActive()) server->Deactivate(c);
            server->Destroy(c);
        }
    }
}

void goClientLists::ReleaseAll(goClientLists* record) {
    ReleaseType(record, 2);
    ReleaseType(record, 4);
    // Positions 2 and 4 are visited again, normally finding empty lists.
    for (int32_t position = 0; position < kGoClientListCount; ++position) ReleaseType(record, position);
}

int32_t goClientLists::AssignIndices(goClientLists* record) {
    // Numbering resumes from the count's magnitude. Three new clients get 0, 1 and 2 and leave -3;
    // a fourth added later gets 3 and leaves -4. Existing indices never change here.
    int16_t count = record->indexCount < 0 ? static_cast<int16_t>(-record->indexCount) : record->indexCount;
    for (goClient* head : *record)
        for (goClient* c = head; c != nullptr; c = c->objectLink)
            if (c->clientIndex < 0 && count < INT16_MAX) c->clientIndex = count++;
    record->indexCount = static_cast<int16_t>(-count);
    return count;
}

int16_t goClientLists::ToggleSealed(goClientLists* record) {
    record->indexCount = static_cast<int16_t>(-record->indexCount);
    return record->indexCount;
}

void goClientLists::BuildIndexTable(goClientLists* record) {
    if (record->indexCount == 0) return;
    if (record->indexCount > 0) {
        tb::DebugPrintf("goClientLists: an index table is built only from a sealed count\n");
        return;
    }
    // After this, a failed allocation leaves no table and size 0, so look-ups fall back to the
    // list walk.
    FreeIndexTable(record);
    const int32_t size = -record->indexCount;
    auto* table = static_cast<goClient**>(Mem_Alloc(uint32_t(size) * sizeof(goClient*), 8));
    if (table == nullptr) {
        tb::DebugPrintf("goClientLists: no memory for an index table of %d clients\n", size);
        return;
    }
    // Indices whose client has left the lists stay null in the table.
    std::memset(table, 0, size_t(size) * sizeof(goClient*));
    for (goClient* head : *record)
        for (goClient* c = head; c != nullptr; c = c->objectLink)
            if (c->clientIndex >= 0 && c->clientIndex < size) table[c->clientIndex] = c;
    record->indexTable = table;
    record->tableSize = static_cast<int16_t>(size);
}

void goClientLists::FreeIndexTable(goClientLists* record) {
    if (record->indexTable != nullptr) Mem_Free(record->indexTable);
    record->indexTable = nullptr;
    record->tableSize = 0;
}

goClient* goClientLists::FindByIndex(const goClientLists* record, int32_t clientType, int32_t index) {
    if (index < 0) return nullptr;
    // Indices are unique across the object's types, so the table is read without consulting
    // clientType.
    if (index < record->tableSize && record->indexTable != nullptr) return record->indexTable[index];
    if (clientType < 1 || clientType > kGoClientListCount) return nullptr;
    for (goClient* c = record->lists[clientType - 1]; c != nullptr; c = c->objectLink)
        if (c->clientIndex == index) return c;
    return nullptr;
}
