// Pooled pointer lists: circular doubly linked lists of item pointers whose nodes {next,
// previous, item} all come from the global list-node pool, whatever package is loading. The
// animation-system component keeps one; attachment lists and entity clients share the pool.
// An empty list's head points at itself. Game thread only: the pool takes no lock.
//
//   PtrList list;
//   PtrList_Init(&list);
//   PtrList_PushBack(&list, client);
//   for (PtrListIter it = PtrListIter_Init(&list); PtrListIter_NotEnd(&it); PtrListIter_Next(&it)) ...
//   PtrList_Clear(&list);
#pragma once

#include "core/memory/pooled_list.h"

#include <cstdint>

/// The head: first and last node (its own address in both when empty).
struct PtrList {
    PooledListNode head;
};

struct PtrListIter {
    PtrList* list;
    PooledListNode* current;
};

void PtrList_Init(PtrList* list);
/// Every node back to the pool; the head points at itself.
void PtrList_Clear(PtrList* list);
/// A zeroed node holding the item at the tail; false when the pool has none.
[[nodiscard]] bool PtrList_PushBack(PtrList* list, void* item);
/// The first node holding the item, or null.
PooledListNode* PtrList_Find(const PtrList* list, const void* item);
/// Unlinks the first node holding the item and gives it back; an absent item changes nothing.
void PtrList_RemoveItem(PtrList* list, const void* item);
/// Unlinks a node of a list, clears its links and gives it back to the pool.
void PtrList_Unlink(PooledListNode* node);
/// A zeroed node of the global list-node pool, or null.
PooledListNode* PtrList_AllocNode();
void PtrList_FreeNode(PooledListNode* node);
bool PtrList_IsEmpty(const PtrList* list);
int32_t PtrList_Count(const PtrList* list);

inline PtrListIter PtrListIter_Init(PtrList* list) {
    return PtrListIter{list, list->head.next};
}
inline void PtrListIter_Init(PtrListIter* it, PtrList* list) {
    *it = PtrListIter_Init(list);
}
inline bool PtrListIter_NotEnd(const PtrListIter* it) {
    return it->current != &it->list->head;
}
inline void PtrListIter_Next(PtrListIter* it) {
    it->current = it->current->next;
}
inline void* PtrListIter_Item(const PtrListIter* it) {
    return it->current->value;
}
