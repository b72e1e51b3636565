/*
 * Implements a circular list around a head node embedded in the list, with the other nodes drawn
 * from one global pool. PtrList_Init must run before other calls, since they follow the head's
 * links without testing for null. The items themselves are never freed here.
 */
#include "gameobjects/go_ptr_list.h"

#include "core/memory/mem_pool.h"

#include <cstdint>

void PtrList_Init(PtrList* list) {
    list->head.next = &list->head;
    list->head.prev = &list->head;
    list->head.value = nullptr;
}

PooledListNode* PtrList_AllocNode() {
    MemPool* pool = Mem_GetGlobalListNodePool();
    auto* node = pool != nullptr ? static_cast<PooledListNode*>(Mem_PoolAlloc(pool)) : nullptr;
    if (node != nullptr) *node = PooledListNode{nullptr, nullptr, nullptr};
    return node;
}

void PtrList_FreeNode(PooledListNode* node) {
    if (node != nullptr) Mem_PoolFree(Mem_GetGlobalListNodePool(), node);
}

void PtrList_Clear(PtrList* list) {
    // The next link is read before the node returns to the pool.
    PooledListNode* node = list->head.next;
    while (node != &list->head) {
        PooledListNode* next = node->next;
        PtrList_FreeNode(node);
        node = next;
    }
    PtrList_Init(list);
}

bool PtrList_PushBack(PtrList* list, void* item) {
    PooledListNode* node = PtrList_AllocNode();
    if (node == nullptr) return false;
    node->value = item;
    node->next = &list->head;
    // The old tail is read before head.prev is overwritten; in an empty list it is the head
    // itself, so head.next becomes the new node.
    node->prev = list->head.prev;
    list->head.prev->next = node;
    list->head.prev = node;
    return true;
}

PooledListNode* PtrList_Find(const PtrList* list, const void* item) {
    return PooledList::Find(&list->head, item);
}

void PtrList_Unlink(PooledListNode* node) {
    // A null next link marks a node that is on no list; it is not freed.
    if (node == nullptr || node->next == nullptr) return;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = node->prev = nullptr;
    PtrList_FreeNode(node);
}

void PtrList_RemoveItem(PtrList* list, const void* item) {
    PtrList_Unlink(PtrList_Find(list, item));
}

bool PtrList_IsEmpty(const PtrList* list) {
    return list->head.next == &list->head;
}

int32_t PtrList_Count(const PtrList* list) {
    return PooledList::CountNodes(&list->head);
}
