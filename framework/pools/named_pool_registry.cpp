/*
 * Keeps a fixed table of registrations and builds from it a tree that maps a case-insensitive name
 * hash to a type record. Each record holds two trees keyed by heap address, one for the blocks
 * wanted and one for the pools made from those counts. The order is register, build, add counts,
 * create pools. Releasing the registry frees the records but destroys no pools, so each heap's
 * pools must be destroyed first, while the records that point to them still exist.
 */
#include "framework/pools/named_pool_registry.h"

#include "core/memory/global_operators.h"
#include "core/memory/mem_pool.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"

#include <atomic>

#include <new>

namespace {

// Constant initialisation puts the table and its count in place before any dynamic initialiser
// runs, so a registration made from a static constructor elsewhere is not overwritten later.
constinit NamedPoolRegistration g_registrations[kNamedPoolRegistrations] = {};
constinit int32_t g_registrationCount = 0;
// Raised whenever a pool may have gone, so that callers caching a pool know to look again.
constinit std::atomic<uint32_t> g_poolGeneration{0};
// The registry tree: name hash -> NamedPoolType. Built at game initialisation.
HashIdTree* g_registry = nullptr;
// Raw storage, so that the tree is constructed by the build and not during static initialisation.
// g_registry is non-null exactly while a tree lives here.
alignas(HashIdTree) unsigned char g_registryStorage[sizeof(HashIdTree)];

// A pool grows one block at a time once the heap's declared count is used up.
constexpr int32_t kPoolGrowth = 1;

// The address is the heap's whole identity here. Entries must be removed before another heap can
// take the same address, or it would appear to have pools already.
uint64_t HeapKey(const HeapZone* heap) {
    return reinterpret_cast<uint64_t>(heap);
}

// Child links are indexes into the shared node array, with 0 meaning no child. Each node is pushed
// once and the registry holds at most 64, so the 128 stack slots are never used up for it.
template <class Fn> void ForEachPreOrder(const HashIdTree& tree, Fn&& fn) {
    HashIdNode* nil = HashIdTree_Nil();
    if (tree.root == nullptr || tree.root == nil) return;
    HashIdNode* nodes = HashIdTree_NodeArray();
    HashIdNode* stack[128];
    int top = 0;
    stack[top++] = tree.root;
    while (top > 0) {
        HashIdNode* node = stack[--top];
        // Children first onto the stack (right below left), so that the left subtree comes next.
        const uint32_t left = node->left;
        const uint32_t right = node->right;
        fn(node);
        if (right != 0 && top < 128) stack[top++] = nodes + right;
        if (left != 0 && top < 128) stack[top++] = nodes + left;
    }
}

template <class Fn> void ForEachType(Fn&& fn) {
    if (g_registry == nullptr) return;
    ForEachPreOrder(*g_registry, [&](HashIdNode* node) { fn(static_cast<NamedPoolType*>(node->value)); });
}

} // namespace

// The count is stored in the node's value pointer itself, with nothing allocated behind it. The
// sum is kept in 64 bits but GetCount returns 32, so a heap's total must stay below 2^32.
void NamedPoolType::AddCount(HeapZone* heap, uint32_t n) {
    HashIdNode* node = counts.Find(HeapKey(heap));
    if (node == nullptr) node = counts.Insert(nullptr, HeapKey(heap));
    const uint64_t count = reinterpret_cast<uint64_t>(node->value) + n;
    node->value = reinterpret_cast<void*>(count);
}

// A stored count of 0 still returns true, which is different from having no count. On false,
// *count is left untouched.
bool NamedPoolType::GetCount(HeapZone* heap, uint32_t* count) const {
    const HashIdNode* node = counts.Find(HeapKey(heap));
    if (node == nullptr) return false;
    *count = static_cast<uint32_t>(reinterpret_cast<uint64_t>(node->value));
    return true;
}

MemPool* NamedPoolType::FindPool(HeapZone* heap) const {
    const HashIdNode* node = pools.Find(HeapKey(heap));
    return node != nullptr ? static_cast<MemPool*>(node->value) : nullptr;
}

bool NamedPool_Register(NamedPoolType** typePointer, const char* name, uint32_t alignment, uint32_t size) {
    if (alignment == 0) alignment = 1;
    // A power of two shares no bit with its predecessor: 16 & 15 is 0, while 12 & 11 is 8 and is
    // refused.
    if ((alignment & (alignment - 1)) != 0) {
        tb::DebugPrintf("NamedPool_Register: \"%s\" has alignment %u, not a power of two\n", name, alignment);
        return false;
    }
    if (g_registrationCount >= kNamedPoolRegistrations) {
        tb::DebugPrintf("NamedPool_Register: \"%s\" does not fit: all %d registrations are used\n", name,
                        kNamedPoolRegistrations);
        TB_ASSERT(false, "named pool registrations exhausted");
        return false;
    }
    // Size 24280 with alignment 16 gives 24295 with the low four bits cleared, which is 24288. The
    // sum is done in 64 bits so that a size near the 32-bit limit reaches the range check below
    // instead of wrapping to a small value.
    const uint64_t rounded = (uint64_t(size) + alignment - 1) & ~(uint64_t(alignment) - 1);
    if (rounded > UINT32_MAX) {
        tb::DebugPrintf("NamedPool_Register: \"%s\" blocks of %u bytes are too large\n", name, size);
        return false;
    }
    // Only the pointers are kept. The name is hashed again by the build and the release, and
    // typePointer is written by both, so both must stay valid until the release.
    g_registrations[g_registrationCount++] = {name, static_cast<uint32_t>(rounded), alignment, typePointer};
    if (typePointer != nullptr) *typePointer = nullptr;
    return true;
}

void NamedPoolRegistry_Build() {
    if (g_registry == nullptr) g_registry = new (g_registryStorage) HashIdTree(false);
    for (int32_t i = 0; i < g_registrationCount; ++i) {
        NamedPoolRegistration& registration = g_registrations[i];
        const uint64_t hash = StringHash64NoCase(registration.name);
        if (HashIdNode* found = g_registry->Find(hash)) {
            // Comparing the registration's address tells a repeated build from a second
            // registration with the same name hash. The second one gets no record and its type
            // pointer stays null.
            if (static_cast<NamedPoolType*>(found->value)->registration == &registration)
                continue; // built before
            tb::DebugPrintf("NamedPoolRegistry_Build: \"%s\" is registered twice\n", registration.name);
            continue;
        }
        void* memory = Mem_GlobalAlloc(sizeof(NamedPoolType), 16);
        if (memory == nullptr) {
            tb::DebugPrintf("NamedPoolRegistry_Build: no memory for \"%s\"\n", registration.name);
            continue;
        }
        auto* type = new (memory) NamedPoolType;
        type->registration = &registration;
        g_registry->Insert(type, hash);
        if (registration.typePointer != nullptr) *registration.typePointer = type;
    }
}

NamedPoolType* NamedPoolRegistry_Find(uint64_t nameHash) {
    if (g_registry == nullptr) return nullptr;
    HashIdNode* node = g_registry->Find(nameHash);
    return node != nullptr ? static_cast<NamedPoolType*>(node->value) : nullptr;
}

bool NamedPoolRegistry_CreatePools(HeapZone* heap) {
    bool ok = true;
    ForEachType([&](NamedPoolType* type) {
        uint32_t count = 0;
        // Types that already have a pool are skipped, so a repeated call adds only what is
        // missing.
        if (!type->GetCount(heap, &count) || type->FindPool(heap) != nullptr) return;
        const NamedPoolRegistration& r = *type->registration;
        MemPool* pool = Mem_CreatePool(heap, r.blockSize, count, kPoolGrowth, r.alignment, 0, 0);
        if (pool == nullptr) {
            tb::DebugPrintf("NamedPoolRegistry_CreatePools: no pool of %u x %u bytes for \"%s\"\n", count,
                            r.blockSize, r.name);
            // This leaves only the lambda, so the remaining types still get their pools. Nothing
            // is inserted for the failed one, and a later call tries it again while its count is
            // there.
            ok = false;
            return;
        }
        type->pools.Insert(pool, HeapKey(heap));
    });
    return ok;
}

void NamedPoolRegistry_ClearCounts(HeapZone* heap) {
    ForEachType([&](NamedPoolType* type) {
        if (HashIdNode* node = type->counts.Find(HeapKey(heap))) type->counts.Erase(node);
    });
}

void NamedPoolRegistry_DestroyPools(HeapZone* heap) {
    // The number goes up even when the heap turns out to have no pools. Relaxed order makes only
    // the number itself atomic; it does not order other memory between threads.
    g_poolGeneration.fetch_add(1, std::memory_order_relaxed);
    ForEachType([&](NamedPoolType* type) {
        HashIdNode* node = type->pools.Find(HeapKey(heap));
        if (node == nullptr) return;
        Mem_DestroyPool(static_cast<MemPool*>(node->value));
        type->pools.Erase(node);
    });
}

bool NamedPoolRegistry_SetUpHeap(HeapZone* heap, const NamedPoolCount* counts, int32_t countCount) {
    // Counts add up, so any left from before would enlarge the new pools. A name listed twice in
    // counts gets the sum of both entries.
    NamedPoolRegistry_ClearCounts(heap);
    for (int32_t i = 0; i < countCount; ++i) {
        if (NamedPoolType* type = NamedPoolRegistry_Find(counts[i].nameHash))
            type->AddCount(heap, counts[i].count);
    }
    const bool ok = NamedPoolRegistry_CreatePools(heap);
    NamedPoolRegistry_ClearCounts(heap);
    return ok;
}

uint32_t NamedPoolRegistry_PoolGeneration() {
    return g_poolGeneration.load(std::memory_order_relaxed);
}

void NamedPoolRegistry_Release() {
    g_poolGeneration.fetch_add(1, std::memory_order_relaxed);
    for (int32_t i = 0; i < g_registrationCount; ++i) {
        NamedPoolRegistration& registration = g_registrations[i];
        const uint64_t hash = StringHash64NoCase(registration.name);
        if (g_registry != nullptr) {
            HashIdNode* node = g_registry->Find(hash);
            // A refused duplicate can find another registration's record under its hash, and must
            // not free it.
            if (node != nullptr && static_cast<NamedPoolType*>(node->value)->registration == &registration) {
                auto* type = static_cast<NamedPoolType*>(node->value);
                // The record was placed in memory from Mem_GlobalAlloc, so it is destroyed by hand
                // and handed back there; delete would not match.
                type->~NamedPoolType(); // the trees give their nodes back
                Mem_GlobalFree(type);
                g_registry->Erase(node);
            }
        }
        if (registration.typePointer != nullptr) *registration.typePointer = nullptr;
        registration = {};
    }
    g_registrationCount = 0;
    if (g_registry != nullptr) {
        // Static storage is only destroyed, not freed. The null pointer lets a later build
        // construct a new tree in the same place.
        g_registry->~HashIdTree();
        g_registry = nullptr;
    }
}

int32_t NamedPoolRegistry_RegistrationCount() {
    return g_registrationCount;
}

// Searches the table and not the tree, so it also answers before the build. It hashes each name it
// passes on every call.
bool NamedPool_IsRegistered(uint64_t nameHash) {
    for (int32_t i = 0; i < g_registrationCount; ++i)
        if (StringHash64NoCase(g_registrations[i].name) == nameHash) return true;
    return false;
}

void NamedPoolRegistry_ForEach(void (*visit)(NamedPoolType* type, void* user), void* user) {
    ForEachType([&](NamedPoolType* type) { visit(type, user); });
}
