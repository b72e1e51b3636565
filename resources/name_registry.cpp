/*
 * Implements registries as three hash trees each, plus one process-wide stack of registry
 * pointers. The calls that take a name hash it without regard to case and pass on to the hash
 * versions. Adding checks all three trees for the hash and the shared pool for a free node before
 * it inserts. The stack owns only the permanent registry; other entries are borrowed and must
 * outlive their time on it. Nothing here takes a lock.
 */
#include "resources/name_registry.h"

#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"

#include <atomic>
#include <initializer_list>
#include <new>

namespace {

// Entries below count are live and popped slots are set to null. When permanent is set, it is also
// entries[0].
struct RegistryStack {
    NameRegistry* entries[kNameRegistryStackDepth];
    int32_t count;
    int32_t refusedPushes;
    NameRegistry* permanent;
};
constinit RegistryStack g_stack{};

// The shared node pool aborts when it runs dry; package data must not be able to get there.
bool NodePoolHasRoom() {
    // A pool that has not been made counts as an exhausted one.
    const FixedBlockPool* pool = HashIdNodePool_Get();
    if (pool != nullptr && pool->freeHead != nullptr) return true;
    tb::DebugPrintf("NameRegistry: the hash-id node pool is exhausted; the name is not registered\n");
    return false;
}

} // namespace

void* NameRegistry::Find(uint64_t hash) {
    HashIdNode* node = tree.Find(hash);
    lookupFailed = node == nullptr ? 1 : 0;
    return node != nullptr ? node->value : nullptr;
}

void* NameRegistry::FindByName(const char* name) {
    return Find(StringHash64NoCase(name));
}

void* NameRegistry::FindData(uint64_t hash) {
    HashIdNode* node = data.Find(hash);
    lookupFailed = node == nullptr ? 1 : 0;
    return node != nullptr ? node->value : nullptr;
}

bool NameRegistry::ContainsHash(uint64_t hash) const {
    return tree.Find(hash) != nullptr || data.Find(hash) != nullptr || values.Find(hash) != nullptr;
}

bool NameRegistry::Contains(const char* name) const {
    return ContainsHash(StringHash64NoCase(name));
}

bool NameRegistry::AddHash(uint64_t hash, void* value, uint8_t kind) {
    // The check spans all kinds, so a hash held as a client also blocks a data entry. It comes
    // before the pool test, so a duplicate is turned down without a log line.
    if ((allowEqualKeys == 0 && ContainsHash(hash)) || !NodePoolHasRoom()) return false;
    return Tree(kind).Insert(value, hash) != nullptr;
}

bool NameRegistry::Add(const char* name, void* value) {
    return AddHash(StringHash64NoCase(name), value);
}

bool NameRegistry::SetClientHash(uint64_t hash, void* value) {
    HashIdNode* node = tree.Find(hash);
    if (node == nullptr) return false;
    std::atomic_ref<void*>(node->value).store(value, std::memory_order_release);
    return true;
}

bool NameRegistry::SetClient(const char* name, void* value) {
    return SetClientHash(StringHash64NoCase(name), value);
}

// Removes one entry per call, looking at clients, then data, then integers. With equal keys
// allowed, a hash added three times takes three calls.
bool NameRegistry::RemoveHash(uint64_t hash) {
    for (HashIdTree* t : {&tree, &data}) {
        if (HashIdNode* node = t->Find(hash)) {
            t->Erase(node);
            return true;
        }
    }
    if (HashIdNode* node = values.Find(hash)) {
        values.Erase(node);
        return true;
    }
    return false;
}

bool NameRegistry::Remove(const char* name) {
    return RemoveHash(StringHash64NoCase(name));
}

bool NameRegistry::AddValue(uint64_t hash, uint32_t value) {
    if ((allowEqualKeys == 0 && ContainsHash(hash)) || !NodePoolHasRoom()) return false;
    // The integer is stored in the node's pointer field itself. The value 0 becomes a null
    // pointer, which is why FindValue reports presence through its result and not through the
    // value.
    return values.Insert(reinterpret_cast<void*>(static_cast<uintptr_t>(value)), hash) != nullptr;
}

bool NameRegistry::FindValue(uint64_t hash, uint32_t* value) const {
    HashIdNode* node = values.Find(hash);
    if (node == nullptr) return false;
    if (value != nullptr) *value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(node->value));
    return true;
}

// Walks every node of the three trees, so the cost grows with the number of entries.
int32_t NameRegistry::Count() const {
    int32_t count = 0;
    for (const HashIdTree* t : {&tree, &data, &values})
        for (HashIdNode* n = HashIdTree_First(t); n != HashIdTree_Nil(); n = HashIdTree_Next(n)) ++count;
    return count;
}

void NameRegistry::SetAllowEqualKeys(bool allow) {
    TB_ASSERT(Count() == 0, "equal keys are chosen while the registry is empty");
    allowEqualKeys = allow ? 1 : 0;
    // Each tree has its own flag, which must agree with the registry's, or an add let through by
    // AddHash could meet a tree with the other setting.
    for (HashIdTree* t : {&tree, &data, &values}) t->allowDuplicates = allowEqualKeys;
}

void NameRegistry::FreeAll() {
    for (HashIdTree* t : {&tree, &data, &values}) t->Clear();
}

void NameRegistry::Clear() {
    // Must come first, because SetAllowEqualKeys asserts that the registry is empty.
    FreeAll();
    lookupFailed = 0;
    SetAllowEqualKeys(false);
}

NameRegistry* NameRegistry_New() {
    // The nothrow form answers null instead of throwing. NameRegistry_Delete mirrors the two steps
    // with a destructor call and operator delete.
    void* memory = ::operator new(sizeof(NameRegistry), std::nothrow);
    return memory != nullptr ? new (memory) NameRegistry : nullptr;
}

void NameRegistry_Delete(NameRegistry* registry) {
    if (registry == nullptr) return;
    registry->~NameRegistry();
    ::operator delete(registry);
}

void NameRegistry_Push(NameRegistry* registry) {
    if (g_stack.count >= kNameRegistryStackDepth) {
        TB_ASSERT(false, "registry stack full (%d)", kNameRegistryStackDepth);
        // With 64 entries held, a 65th push is only counted. Current still answers the 64th, and
        // the next pop returns null and takes back the count without touching an entry.
        ++g_stack.refusedPushes;
        return;
    }
    g_stack.entries[g_stack.count++] = registry;
}

NameRegistry* NameRegistry_Pop() {
    if (g_stack.refusedPushes > 0) {
        --g_stack.refusedPushes;
        return nullptr;
    }
    // The permanent registry stays at the bottom.
    const int32_t floor = g_stack.permanent != nullptr ? 1 : 0;
    // With a permanent registry the floor is 1, so a pop at count 1 returns null and leaves it in
    // place.
    if (g_stack.count <= floor) return nullptr;
    NameRegistry* top = g_stack.entries[--g_stack.count];
    g_stack.entries[g_stack.count] = nullptr;
    return top;
}

NameRegistry* NameRegistry_Current() {
    return g_stack.count > 0 ? g_stack.entries[g_stack.count - 1] : nullptr;
}

int32_t NameRegistry_StackDepth() {
    return g_stack.count;
}

NameRegistry* NameRegistry_CreatePermanent() {
    // The old registry goes before the new one is made, so if memory runs out there is no
    // permanent registry and the stack is empty.
    NameRegistry_DestroyPermanent();
    NameRegistry* registry = NameRegistry_New();
    if (registry == nullptr) {
        tb::DebugPrintf("NameRegistry_CreatePermanent: no memory for the permanent registry\n");
        return nullptr;
    }
    g_stack.permanent = registry;
    g_stack.entries[0] = registry;
    g_stack.count = 1;
    return registry;
}

NameRegistry* NameRegistry_GetPermanent() {
    return g_stack.permanent;
}

void NameRegistry_DestroyPermanent() {
    NameRegistry* permanent = g_stack.permanent;
    // The stack is emptied before the delete, so no entry points at freed memory. Other registries
    // still on it are dropped, not deleted.
    for (NameRegistry*& entry : g_stack.entries) entry = nullptr;
    g_stack.count = 0;
    g_stack.refusedPushes = 0;
    g_stack.permanent = nullptr;
    NameRegistry_Delete(permanent);
}
