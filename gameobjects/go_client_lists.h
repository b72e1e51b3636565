// The client lists a game object keeps by client type, with their small client indices: list k
// holds the clients of type k + 1, linked through each client's objectLink. Indices are given
// out once (AssignIndices seals the count by negating it); a table built from the sealed count
// finds a client by index directly, and an index beyond it is sought along its type's list.
// Main thread.
//
//   goClientLists::AssignIndices(&object->clientLists);
//   goClientLists::BuildIndexTable(&object->clientLists);
//   goClient* c = goClientLists::FindByIndex(&object->clientLists, type, index);
#pragma once

#include "gameobjects/go_client.h"

#include <cstddef>
#include <cstdint>

struct goClientLists {
    goClient* lists[kGoClientListCount];
    int16_t indexCount; // negated once sealed
    int16_t tableSize;
    /// Bumped when a client joins or leaves this object's lists or any descendant's, so that
    /// readers may keep what they found in the tree until it changes (fits the padding).
    uint32_t changes;
    goClient** indexTable;

    goClient*& operator[](size_t position) { return lists[position]; }
    goClient* const& operator[](size_t position) const { return lists[position]; }
    goClient** begin() { return lists; }
    goClient** end() { return lists + kGoClientListCount; }
    goClient* const* begin() const { return lists; }
    goClient* const* end() const { return lists + kGoClientListCount; }

    /// Every head null, the counts zero, no table.
    static void Init(goClientLists* record);
    /// Hands every client of the list to its server (deactivated first, then destroyed) and
    /// empties the list; child game objects are only unlinked (their own context removes them).
    static void ReleaseType(goClientLists* record, int32_t position);
    /// The behaviours' and scripts' lists (types 3 and 5) first, then every list.
    static void ReleaseAll(goClientLists* record);
    /// Gives each client without an index the next one, seals the count; the number of indices.
    static int32_t AssignIndices(goClientLists* record);
    /// Negates the count; the new value.
    static int16_t ToggleSealed(goClientLists* record);
    /// A table of the sealed count's size from the current heap, every client at its index;
    /// nothing for a count of zero or one not sealed (logged).
    static void BuildIndexTable(goClientLists* record);
    static void FreeIndexTable(goClientLists* record);
    /// The client of that type and index: from the table when the index is inside it, else by a
    /// walk of the type's list; null for a negative index or none found.
    static goClient* FindByIndex(const goClientLists* record, int32_t clientType, int32_t index);
};
