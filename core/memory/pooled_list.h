// Pooled lists: circular doubly linked lists whose 24-byte nodes come from a list-node pool,
// normally the pool of the package that is loading, else the global list-node pool. The list
// operations first make the list's own pool the current list-node pool. Not thread-safe: the
// node pools are not shared.
//
//   PooledListHead* enemies = nullptr;       // no head until the first push
//   PooledList::PushBackLazy(&enemies, soldier);
//   PooledList::Destroy(&enemies);
#pragma once

#include <cstdint>

struct MemPool;
struct HeapZone;

struct PooledListNode {
    PooledListNode* next;
    PooledListNode* prev;
    void* value; // the head keeps its pool here
};
static_assert(sizeof(PooledListNode) == 24);
using PooledListHead = PooledListNode;

namespace PooledList {

/// An empty list over the pool that Mem_ListNodePool names.
void Init(PooledListHead* head);
/// Appends a value at the back; false when no node can be had.
[[nodiscard]] bool PushBack(PooledListHead* head, void* value);
/// Gives every element node back; the list is empty.
void FreeAll(PooledListHead* head);
/// FreeAll, then the head goes back to its own pool.
void DestroyHead(PooledListHead* head);
PooledListNode* NewNode();
void FreeNode(PooledListNode* node);
/// Creates the owner's head on first use, then PushBack.
[[nodiscard]] bool PushBackLazy(PooledListHead** owner, void* value);
/// DestroyHead when the owner has a head; the owner's pointer is cleared.
void Destroy(PooledListHead** owner);
/// The first node from the front that holds the value, or null.
PooledListNode* Find(const PooledListHead* head, const void* value);
/// Takes a node of the list out and gives it back to the list's pool.
void Unlink(PooledListHead* head, PooledListNode* node);
inline MemPool* PoolOf(const PooledListHead* head) {
    return static_cast<MemPool*>(head->value);
}

// Lists of strings and other plain values whose nodes come from the global list-node pool.
/// An empty list over the global list-node pool (Init takes the loading package's instead).
void InitList(PooledListHead* head);
/// The first node, the head itself when the list is empty.
inline PooledListNode* First(const PooledListHead* head) {
    return head->next;
}
inline bool IsEmpty(const PooledListHead* head) {
    return head->next == head;
}
/// The last node's value; null for an empty list.
inline void* LastValue(const PooledListHead* head) {
    return head->prev != head ? head->prev->value : nullptr;
}
inline PooledListNode* Prev(const PooledListNode* node) {
    return node->prev;
}
/// Unlinks the last node (nothing for an empty list); the only node leaves the head alone.
inline void RemoveLast(PooledListHead* head) {
    Unlink(head, head->prev);
}
/// The nodes between the head and the head again.
int32_t CountNodes(const PooledListHead* head);
/// PushBack of the string pointer (the list keeps the pointer, not a copy): a node of the
/// list's own pool, so FreeAll gives it back where it came from.
[[nodiscard]] bool AppendString(PooledListHead* head, const char* text);

/// Walks a list from its first node; valid while the current node is not the head.
struct ListIterator {
    const PooledListHead* list;
    PooledListNode* current;

    static ListIterator Begin(const PooledListHead* head) { return {head, head->next}; }
    bool IsValid() const { return current != list; }
    void Next() { current = current->next; }
};

} // namespace PooledList

void Mem_SetCurrentListNodePool(MemPool* pool);
MemPool* Mem_GetCurrentListNodePool();
/// The loading package's pool, else the current package's, else the global list-node pool.
MemPool* Mem_ListNodePool();
/// Builds the global list-node pool in the zone (24-byte blocks, 128 at first, growing by 128).
MemPool* Mem_CreateGlobalListNodePool(HeapZone* zone);
MemPool* Mem_GetGlobalListNodePool();

/// The package server's answer (the loading or current package's list-node pool, null for
/// none). Until the package server exists no hook is installed and the global pool serves.
using PackageListNodePoolHook = MemPool* (*)();
void Mem_SetPackageListNodePoolHook(PackageListNodePoolHook hook);
