/*
 * Keeps circular lists in which the head is a sentinel node and its value slot holds the list's
 * pool. A new head takes its pool from the package hook or, failing that, from the global pool.
 * Pushing and freeing then go through one process-wide current pool, which each operation sets
 * from the head before it calls NewNode or FreeNode and leaves set afterwards.
 */
#include "core/memory/pooled_list.h"

#include "core/memory/mem_pool.h"

#include <atomic>

namespace {

MemPool* g_currentListNodePool = nullptr;
std::atomic<MemPool*> g_globalListNodePool{nullptr};
std::atomic<PackageListNodePoolHook> g_packageHook{nullptr};

} // namespace

void Mem_SetCurrentListNodePool(MemPool* pool) {
    g_currentListNodePool = pool;
}

MemPool* Mem_GetCurrentListNodePool() {
    return g_currentListNodePool;
}

MemPool* Mem_ListNodePool() {
    if (PackageListNodePoolHook hook = g_packageHook.load(std::memory_order_acquire)) {
        // A hook that answers null falls through to the global pool.
        if (MemPool* pool = hook()) return pool;
    }
    return g_globalListNodePool.load(std::memory_order_acquire);
}

MemPool* Mem_CreateGlobalListNodePool(HeapZone* zone) {
    MemPool* pool = Mem_CreatePool(zone, sizeof(PooledListNode), 128, 128, 8, 0, 0);
    // Lists made earlier keep the pool recorded in their heads; only later lookups see the new
    // one.
    g_globalListNodePool.store(pool, std::memory_order_release);
    return pool;
}

MemPool* Mem_GetGlobalListNodePool() {
    return g_globalListNodePool.load(std::memory_order_acquire);
}

void Mem_SetPackageListNodePoolHook(PackageListNodePoolHook hook) {
    g_packageHook.store(hook, std::memory_order_release);
}

namespace PooledList {

void Init(PooledListHead* head) {
    head->next = head;
    head->prev = head;
    head->value = Mem_ListNodePool();
}

PooledListNode* NewNode() {
    MemPool* pool = g_currentListNodePool;
    return pool != nullptr ? static_cast<PooledListNode*>(Mem_PoolAlloc(pool)) : nullptr;
}

void FreeNode(PooledListNode* node) {
    if (node != nullptr && g_currentListNodePool != nullptr) Mem_PoolFree(g_currentListNodePool, node);
}

bool PushBack(PooledListHead* head, void* value) {
    Mem_SetCurrentListNodePool(PoolOf(head));
    PooledListNode* node = NewNode();
    if (node == nullptr) return false;
    node->value = value;
    node->next = head;
    node->prev = head->prev;
    // The old last node is linked before head->prev is overwritten. In an empty list head->prev is
    // the head itself, so this line also sets head->next.
    head->prev->next = node;
    head->prev = node;
    return true;
}

void FreeAll(PooledListHead* head) {
    Mem_SetCurrentListNodePool(PoolOf(head));
    PooledListNode* node = head->next;
    while (node != head) {
        // The successor is read first because the node's memory goes back to the pool.
        PooledListNode* next = node->next;
        FreeNode(node);
        node = next;
    }
    head->next = head;
    head->prev = head;
}

// Only for a head that is itself a pool block, as PushBackLazy makes it. FreeAll leaves the head's
// pool current, and the last FreeNode relies on that.
void DestroyHead(PooledListHead* head) {
    FreeAll(head);
    // The head goes back to the pool it came from, which the head records; the pool that
    // happens to be current may belong to another package.
    FreeNode(head);
}

// The first push takes two blocks, head and node. If the second fails, the owner keeps a valid
// empty list and the result is false.
bool PushBackLazy(PooledListHead** owner, void* value) {
    if (*owner == nullptr) {
        MemPool* pool = Mem_ListNodePool();
        if (pool == nullptr) return false;
        auto* head = static_cast<PooledListHead*>(Mem_PoolAlloc(pool));
        if (head == nullptr) return false;
        head->next = head;
        head->prev = head;
        head->value = pool;
        *owner = head;
    }
    return PushBack(*owner, value);
}

void Destroy(PooledListHead** owner) {
    if (*owner == nullptr) return;
    DestroyHead(*owner);
    *owner = nullptr;
}

// Compares addresses, so a string with equal text at another address is not found.
PooledListNode* Find(const PooledListHead* head, const void* value) {
    for (PooledListNode* node = head->next; node != head; node = node->next)
        if (node->value == value) return node;
    return nullptr;
}

void InitList(PooledListHead* head) {
    head->next = head;
    head->prev = head;
    head->value = Mem_GetGlobalListNodePool();
}

int32_t CountNodes(const PooledListHead* head) {
    int32_t n = 0;
    for (const PooledListNode* node = head->next; node != head; node = node->next) ++n;
    return n;
}

bool AppendString(PooledListHead* head, const char* text) {
    // The node only carries the pointer; nothing writes through it.
    return PushBack(head, const_cast<char*>(text));
}

void Unlink(PooledListHead* head, PooledListNode* node) {
    // RemoveLast on an empty list passes the head itself, which must stay linked.
    if (node == nullptr || node == head) return;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    Mem_SetCurrentListNodePool(PoolOf(head));
    FreeNode(node);
}

} // namespace PooledList
