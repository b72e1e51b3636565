/*
 * Keeps one pool of bone-data blocks per package and links the blocks in use into a chain that
 * starts in the package's name registry. A global tree, keyed by the package's name hash, leads
 * from a package to its pool. The pool has to be created before a block can be attached; attaching
 * pushes at the head, and freeing unlinks before the block goes back. Nothing here takes a lock,
 * though the tree and the chains are shared by all callers.
 */
#include "render/fx/particles/particle_bone_data.h"

#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "core/text/hash_id_tree.h"
#include "core/text/string_hash.h"
#include "resources/name_registry.h"
#include "resources/wad_context.h"

#include <cstring>
#include <new>

namespace {

// Allocation list 8: the effect server's id; the particle server's four pools are list 13's.
constexpr int32_t kBoneDataTrackedKind = 8;
constexpr uint32_t kBlockBytes = sizeof(particle::BoneData);

struct PoolEntry {
    wadContext* package;
    MemPool* pool;
};

// Never destroyed: the tree's nodes go back as the packages do (release hooks).
HashIdTree& Pools() {
    // Placement new into static storage means no destructor is registered, so a package released
    // late in shutdown can still erase its node.
    alignas(HashIdTree) static unsigned char storage[sizeof(HashIdTree)];
    static HashIdTree* tree = new (storage) HashIdTree(false);
    return *tree;
}

PoolEntry* FindEntry(const wadContext* package) {
    if (package == nullptr) return nullptr;
    HashIdNode* node = Pools().Find(package->nameHash);
    auto* entry = node != nullptr ? static_cast<PoolEntry*>(node->value) : nullptr;
    // The hash alone does not identify a package: two names may collide, so the stored pointer
    // must match too. Otherwise one package would be handed the other's pool.
    return entry != nullptr && entry->package == package ? entry : nullptr;
}

void LeaveTree(void* user) {
    auto* entry = static_cast<PoolEntry*>(user);
    // The node is erased only if it holds this very entry. When an insert fails on a shared hash,
    // the hook is already registered, and without this test its later run would remove the other
    // package's node.
    if (HashIdNode* node = Pools().Find(entry->package->nameHash); node != nullptr && node->value == entry)
        Pools().Erase(node);
    // The entry and the pool lie in the package's heap, which goes with it.
}

// Takes the block out of the chain by walking from the head, so the cost grows with the chain. If
// the block is the head, the registry entry moves to its successor, or goes when there is none.
bool Unlink(NameRegistry* registry, particle::BoneData* block) {
    const uint64_t key = BoneData_HeaderKey();
    auto* head = static_cast<particle::BoneData*>(registry->Find(key));
    if (head == block) {
        if (block->next != nullptr)
            (void)registry->SetClientHash(key, block->next);
        else
            registry->RemoveHash(key);
        return true;
    }
    for (particle::BoneData* b = head; b != nullptr; b = b->next)
        if (b->next == block) {
            b->next = block->next;
            return true;
        }
    return false;
}

bool InPool(const MemPool* pool, const void* block) {
    // Blocks of a package's pool lie in its heap; the pool is the package's only bone-data pool.
    return pool != nullptr && block != nullptr && Mem_FindHeap(block) == pool->zone;
}

} // namespace

uint64_t BoneData_HeaderKey() {
    return StringHash64NoCase("BONE_DATA_HEADER");
}

MemPool* BoneData_CreatePool(wadContext* package, uint32_t blocksPerChunk) {
    if (package == nullptr) return nullptr;
    if (PoolEntry* entry = FindEntry(package)) return entry->pool;
    MemPool* pool = package->AllocTracked(kBoneDataTrackedKind, kBlockBytes, 16, blocksPerChunk);
    auto* entry = pool != nullptr ? static_cast<PoolEntry*>(Mem_PoolAlloc(pool)) : nullptr;
    // The hook is registered before the tree insert, so an entry never stands in the tree without
    // the hook that takes it out.
    if (entry == nullptr || !package->AddReleaseHook(&LeaveTree, entry)) {
        tb::DebugPrintf("BoneData: no pool for package '%s'\n", package->name);
        if (entry != nullptr) Mem_PoolFree(pool, entry);
        return nullptr;
    }
    // The entry takes one block of its own pool: it lives exactly as long as the pool.
    *entry = PoolEntry{package, pool};
    if (Pools().Insert(entry, package->nameHash) == nullptr) {
        tb::DebugPrintf("BoneData: package '%s' shares its name hash with another's pool\n", package->name);
        return nullptr;
    }
    return pool;
}

MemPool* BoneData_FindPool(const wadContext* package) {
    PoolEntry* entry = FindEntry(package);
    return entry != nullptr ? entry->pool : nullptr;
}

particle::BoneData* BoneData_Attach(wadContext* package) {
    MemPool* pool = BoneData_FindPool(package);
    if (pool == nullptr || package->registry == nullptr) return nullptr;
    void* memory = Mem_PoolAlloc(pool);
    if (memory == nullptr) return nullptr;
    // Zeroing matters beyond the payload: next must be null for the first block of a chain, and a
    // key of 0 tells BoneData_ReleaseAll that the block has no registry entry of its own.
    std::memset(memory, 0, kBlockBytes);
    auto* block = static_cast<particle::BoneData*>(memory);
    NameRegistry* registry = package->registry;
    const uint64_t key = BoneData_HeaderKey();
    bool entered;
    if (registry->ContainsHash(key)) {
        // The new block points at the old head before the registry points at the new block. The
        // old chain is not touched, so on failure it is enough to give the block back.
        block->next = static_cast<particle::BoneData*>(registry->Find(key));
        entered = registry->SetClientHash(key, block);
    } else {
        entered = registry->AddHash(key, block);
    }
    if (!entered) {
        Mem_PoolFree(pool, block);
        return nullptr;
    }
    return block;
}

bool BoneData_Free(particle::BoneData* block, wadContext* package) {
    MemPool* pool = BoneData_FindPool(package);
    // Ownership is checked first, so a block of another package changes neither this chain nor
    // this pool.
    if (block == nullptr || !InPool(pool, block)) return false;
    if (package->registry != nullptr) (void)Unlink(package->registry, block);
    Mem_PoolFree(pool, block);
    return true;
}

bool BoneData_FreeByHeap(particle::BoneData* block) {
    if (block == nullptr) return false;
    const HeapZone* heap = Mem_FindHeap(block);
    // Walks every pool in the tree until one has the block's heap as its zone, so the cost is
    // linear in the number of pools; prefer BoneData_Free where the package is known.
    for (HashIdNode* node = HashIdTree_First(&Pools()); node != nullptr && node != HashIdTree_Nil();
         node = HashIdTree_Next(node)) {
        auto* entry = static_cast<PoolEntry*>(node->value);
        if (entry != nullptr && entry->pool->zone == heap) return BoneData_Free(block, entry->package);
    }
    return false;
}

int32_t BoneData_ReleaseAll(wadContext* package) {
    MemPool* pool = BoneData_FindPool(package);
    if (pool == nullptr || package->registry == nullptr) return 0;
    NameRegistry* registry = package->registry;
    const uint64_t key = BoneData_HeaderKey();
    int32_t released = 0;
    for (auto* block = static_cast<particle::BoneData*>(registry->Find(key)); block != nullptr;) {
        // Read before the block is freed, since its memory belongs to the pool afterwards.
        particle::BoneData* next = block->next;
        if (block->key != 0) registry->RemoveHash(block->key);
        Mem_PoolFree(pool, block);
        ++released;
        block = next;
    }
    // Until this point the chain's entry still names a block that was freed, so nothing in the
    // loop may look the chain up again.
    registry->RemoveHash(key);
    return released;
}

int32_t BoneData_ChainLength(const wadContext* package) {
    if (package == nullptr || package->registry == nullptr) return 0;
    int32_t n = 0;
    for (auto* b = static_cast<particle::BoneData*>(package->registry->Find(BoneData_HeaderKey()));
         b != nullptr; b = b->next)
        ++n;
    return n;
}
