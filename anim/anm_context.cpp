/*
 * Turns a package's animation records into parms, makes clients from the set parms, and lends
 * those clients fixed-size blocks for their blend trees. A set record is copied, relocated in
 * place, validated and registered with the group streamer before its parm is returned, and a
 * failed step yields no parm. Takes, returns and the owner set share one spin lock, because client
 * ticks may run in parallel. Each update prepares the active clients, then lists their ticks with
 * the server or runs them on the spot. Owners must be registered before ReleasePackage, which does
 * nothing for an owner it cannot find.
 */
#include "anim/anm_context.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_group_streamer.h"
#include "anim/anm_server.h"
#include "anim/anm_skeleton.h"
#include "anim/rig/anm_rig_nodes.h"
#include "anim/tree/anm_matrix_array.h"
#include "anim/tree/anm_player.h"
#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/system/debug_output.h"
#include "core/threads/lock_rank.h"
#include "gameobjects/go_game_object.h"
#include "resources/external_file_loader.h"
#include "resources/wad_chunk.h"
#include "resources/wad_server.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr uint32_t kRecordHead = 16;

// Copies through memcpy because the offsets come from data and need not be aligned for T. The
// caller checks the range first.
template <class T> T SetLoadAt(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Returns false so that a check can refuse and give its reason in one statement; a null why drops
// the text.
bool SetRefuse(const char** why, const char* reason) {
    if (why != nullptr) *why = reason;
    return false;
}

// Subtracting after the first comparison avoids a wrapping sum: offset 2^64 - 4 with 8 bytes would
// add up to 4 and seem to fit. Zero bytes at offset == size pass.
bool InsideSet(uint64_t offset, uint64_t bytes, uint64_t size) {
    return offset <= size && bytes <= size - offset;
}

} // namespace

// --- relocation and binding ---------------------------------------------------------------

bool anmAnimSet_Relocate(uint8_t* set, uint64_t size, const char** why) {
    // 72 bytes cover the header words read next. The 8-byte base alignment matters because slots
    // are later tested by offset alone, so an aligned offset is an aligned address only on an
    // aligned base.
    if (size < 72 || (reinterpret_cast<uintptr_t>(set) & 7) != 0)
        return SetRefuse(why, "set shorter than its header");
    const uint32_t directory = SetLoadAt<uint32_t>(set + 32), count = SetLoadAt<uint32_t>(set + 36);
    if (!InsideSet(directory, uint64_t(count) * sizeof(anmNodeDataRecord), size))
        return SetRefuse(why, "node-data directory outside the set");
    // Everything is read and checked before any slot changes, so a slot cannot rewrite a list
    // still to be read; a slot twice, or one over the words the lists are found through, is
    // refused (a refused set is left as it came).
    struct Write {
        uint64_t slot;
        uint64_t address;
    };
    struct Range {
        uint64_t start, end;
    };
    std::vector<Write> writes;
    std::vector<Range> kept;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t record = directory + uint64_t(i) * sizeof(anmNodeDataRecord);
        const uint8_t type = set[record + 8];
        if (type != 7 && type != 8) continue;
        // Example of the chain: a record at 96 holding 40 gives ref 136; 64 stored there gives
        // block 200; 16 stored there gives the list at 216. With two entries the offsets lie at
        // 220 and 224, and an offset of 40 names slot 240. A value of 56 in that slot becomes the
        // address of set + 256.
        const uint64_t ref = record + SetLoadAt<uint32_t>(set + record + 4);
        if (!InsideSet(ref, 4, size)) return SetRefuse(why, "relocated block reference outside the set");
        const int64_t block = int64_t(ref) + SetLoadAt<int32_t>(set + ref);
        // The stored offset is signed and may lead backwards, so the sign is tested before the
        // cast to unsigned.
        if (block < 0 || !InsideSet(uint64_t(block), 4, size))
            return SetRefuse(why, "relocated block outside the set");
        const int64_t list = block + SetLoadAt<int32_t>(set + block);
        if (list < 0 || !InsideSet(uint64_t(list), 4, size))
            return SetRefuse(why, "relocation list outside the set");
        const uint32_t entries = SetLoadAt<uint32_t>(set + list);
        if (!InsideSet(uint64_t(list) + 4, 4ull * entries, size))
            return SetRefuse(why, "relocation list outside the set");
        // Remembers the words this walk depended on; the directory joins them after the loop. No
        // slot may overlap them.
        kept.push_back({ref, ref + 4});
        kept.push_back({uint64_t(block), uint64_t(block) + 4});
        kept.push_back({uint64_t(list), uint64_t(list) + 4 + 4ull * entries});
        for (uint32_t e = 0; e < entries; ++e) {
            const uint64_t slot = uint64_t(block) + SetLoadAt<uint32_t>(set + list + 4 + 4ull * e);
            if ((slot & 7) != 0 || !InsideSet(slot, 8, size))
                return SetRefuse(why, "relocated slot outside the set");
            const int64_t value = SetLoadAt<int64_t>(set + slot);
            // A slot of -1 keeps that value and is not queued, so it also takes no part in the
            // duplicate and overlap tests.
            if (value == -1) continue;
            // Asking for zero bytes checks only where the target starts, so a target exactly at
            // the set's end is accepted.
            if (value < 0 || !InsideSet(uint64_t(block) + uint64_t(value), 0, size))
                return SetRefuse(why, "relocated target outside the set");
            // The address is absolute, so the set has to stay at this place in memory once
            // relocated.
            writes.push_back({slot, reinterpret_cast<uintptr_t>(set + block + value)});
        }
    }
    kept.push_back({directory, directory + uint64_t(count) * sizeof(anmNodeDataRecord)});
    std::sort(writes.begin(), writes.end(), [](const Write& a, const Write& b) { return a.slot < b.slot; });
    std::sort(kept.begin(), kept.end(), [](const Range& a, const Range& b) { return a.start < b.start; });
    // The largest end among the ranges starting before each: a slot overlaps a range exactly
    // when one starting before its end reaches past its start.
    std::vector<uint64_t> reach(kept.size());
    // Ranges can nest, so the nearest earlier start is not enough. With ranges 0 to 100 and 40 to
    // 44, a slot at 64 clears the second but hits the first; the running maximum keeps the 100.
    for (size_t r = 0; r < kept.size(); ++r) reach[r] = std::max(kept[r].end, r > 0 ? reach[r - 1] : 0);
    for (size_t w = 0; w < writes.size(); ++w) {
        // Sorting put equal slots next to each other, so comparing neighbours finds each
        // duplicate, including one caused by two records naming the same block.
        if (w > 0 && writes[w].slot == writes[w - 1].slot) return SetRefuse(why, "a slot relocated twice");
        const uint64_t s0 = writes[w].slot, s1 = s0 + 8;
        // Finds the first range starting at or after the slot's end; only the ranges before it can
        // overlap. For slot 224 to 232 and a list at 216 to 228, the reach 228 is past 224 and the
        // set is refused. Ranges that merely touch are allowed.
        const auto it = std::lower_bound(kept.begin(), kept.end(), s1,
                                         [](const Range& r, uint64_t v) { return r.start < v; });
        if (it != kept.begin() && reach[size_t(it - kept.begin()) - 1] > s0)
            return SetRefuse(why, "a relocated slot overlaps the relocation data");
    }
    for (const Write& w : writes) std::memcpy(set + w.slot, &w.address, 8);
    return true;
}

bool anmAnimSet_BindRecord(uint8_t* record, uint64_t length, const char** why) {
    // This minimum also keeps length - kRecordHead from wrapping in the next test. A record of 88
    // bytes holds a set of exactly 72.
    if (length < kRecordHead + 72) return SetRefuse(why, "record shorter than a set");
    const uint64_t setBytes = SetLoadAt<uint32_t>(record + 4);
    if (setBytes > length - kRecordHead || setBytes < 72)
        return SetRefuse(why, "set bytes outside the record");
    uint8_t* bytes = record + kRecordHead;
    if (SetLoadAt<uint32_t>(bytes) != setBytes)
        return SetRefuse(why, "the set's size differs from its record's");
    // Two slots of one block cannot both be relocated twice: a relocated set is never relocated
    // again, it is the parm's own copy.
    if (!anmAnimSet_Relocate(bytes, setBytes, why)) return false;
    // Runs on the relocated bytes, and must succeed before the animator descriptors are read
    // through the typed set below.
    if (!anmAnimSet_Validate(bytes, setBytes, why)) return false;
    const auto* set = reinterpret_cast<const anmAnimSet*>(bytes);
    for (uint32_t i = 0; i < set->animatorCount; ++i) {
        const anmAnimatorDescriptor& d = set->Animators()[i];
        if (d.kind == 0 && !anmMatrixArray_ValidateData(set, setBytes, d, uint16_t(i), why)) return false;
    }
    return true;
}

// --- the context --------------------------------------------------------------------------

void anmContext::InitPool(Pool* pool, int32_t count, int32_t bytes) {
    // A pool without blocks keeps its initial state, which TakeBlock recognises by its zero
    // capacity.
    if (count <= 0) return;
    // Blocks start on a cache line: a player's link and its advance fields then take two
    // lines (its size is a multiple of 64) instead of straddling three.
    constexpr size_t kLine = 64;
    // Adds a cache line of slack, since rounding the start up can cost almost 64 bytes. For 32
    // blocks of 320 bytes that is 1280 + 1 + 8 = 1289 words. The blocks point into this vector, so
    // it must not be resized afterwards.
    pool->memory.assign(size_t(count) * size_t(bytes) / 8 + 1 + kLine / 8, 0);
    const uintptr_t at =
        (reinterpret_cast<uintptr_t>(pool->memory.data()) + kLine - 1) & ~uintptr_t(kLine - 1);
    FixedBlockPool_Init(&pool->blocks, reinterpret_cast<void*>(at), count * bytes, bytes);
}

// The owner dictionary works in the storage of ownerSlots_, which is therefore declared before
// owners_ and must keep its size.
anmContext::anmContext(const svrMultiClientParm* contextParm, const anmContextPoolSizes& sizes)
    : svrContext<svrArrayListContainer<1>>(contextParm), ownerSlots_(size_t(sizes.ownerSlots)),
      owners_(ownerSlots_.data(), uint64_t(sizes.ownerSlots) - 1) {
    InitPool(&players_, sizes.players, kPlayerBytes);
    InitPool(&playLists_, sizes.playLists, kPlayListBytes);
    InitPool(&animators_, sizes.animators, kAnimatorBytes);
    InitPool(&clients_, sizes.clients, int32_t((sizeof(anmClient) + 15) & ~size_t(15)));
    InitPool(&namedDrivers_, sizes.namedDrivers, int32_t((sizeof(anmNamedDriver) + 7) & ~size_t(7)));
    // Only these four of the 160 classes get blocks. Block sizes are one step above the class's
    // lower bound: 512 bytes give class 4 with 640-byte blocks, and 8192 give class 64 with
    // 8320-byte blocks.
    const struct {
        uint32_t bytes;
        int32_t count;
    } used[] = {{uint32_t(kBlockBytes), sizes.blocks},
                {128, sizes.stateBlocks},
                {512, sizes.drivenStateBlocks},
                {8192, sizes.warpStateBlocks}};
    for (const auto& u : used) {
        const uint32_t c = u.bytes / kAnmBlockStep;
        InitPool(&blockPools_[c], u.count, int32_t((c + 1) * kAnmBlockStep));
    }
}

anmContext::~anmContext() = default;

// Expects a role's base column. Any other value, such as kAnmPoolPlayers + 1, falls through to the
// animator pool.
anmContext::Pool* anmContext::PoolOf(int32_t column, uint16_t kind) {
    (void)kind;
    switch (column) {
    case kAnmPoolPlayers:
        return &players_;
    case kAnmPoolPlayLists:
        return &playLists_;
    default:
        return &animators_;
    }
}

void* anmContext::Take(Pool* pool) {
    SpinLock_Acquire(&lock_, LockRank::kAnimContext);
    void* block = nullptr;
    // Test hook: a positive count falls by one per attempt and zero refuses them all, so 2 lets
    // two attempts reach a pool and turns the third away. A negative count never changes.
    if (failAfter_ != 0) {
        block = FixedBlockPool_Take(&pool->blocks);
        if (failAfter_ > 0) --failAfter_;
    }
    SpinLock_Release(&lock_);
    return block;
}

// The caller names the pool; no check is made here that the block came from it. GiveBlock does
// that search for size-class blocks.
void anmContext::Give(Pool* pool, void* block) {
    if (block == nullptr) return;
    SpinLock_Acquire(&lock_, LockRank::kAnimContext);
    FixedBlockPool_Give(&pool->blocks, block);
    SpinLock_Release(&lock_);
}

void* anmContext::TakeBlock(uint32_t bytes) {
    // From 20480 bytes on the class index would reach 160, one past the array.
    if (bytes >= kAnmBlockSpan) return nullptr; // no class 160
    // Division rounds down, yet the block is large enough because class c holds (c + 1) * 128
    // bytes. With the default sizes, 200 bytes try class 1, then class 4, then class 64 as the
    // earlier ones run out.
    for (uint32_t c = bytes / kAnmBlockStep; c < kAnmBlockClasses; ++c) {
        Pool* pool = &blockPools_[c];
        if (pool->blocks.capacity == 0) continue;
        void* block = Take(pool);
        // At zero every later Take would return null as well, so the walk ends here.
        if (block != nullptr || failAfter_ == 0) return block;
    }
    return nullptr;
}

// Searches by address, because the block may have been lent by a higher class than its requested
// size suggests.
void anmContext::GiveBlock(void* block) {
    if (block == nullptr) return;
    for (Pool& pool : blockPools_) {
        if (FixedBlockPool_Contains(&pool.blocks, block)) {
            Give(&pool, block);
            return;
        }
    }
}

// Leaves out the client and named-driver pools. The counts are read without the lock, so the total
// is exact only while no other thread takes or gives.
int32_t anmContext::BlocksInUse() const {
    int32_t used = players_.blocks.used + playLists_.blocks.used + animators_.blocks.used;
    for (const Pool& pool : blockPools_) used += pool.blocks.used;
    return used;
}

void anmContext::RegisterOwner(uint64_t owner) {
    SpinLock_Acquire(&lock_, LockRank::kAnimContext);
    // Test and insertion share one hold of the lock, so two ticks binding the same owner cannot
    // both insert it.
    if (!owners_.Contains(owner)) owners_.InsertKey(owner);
    SpinLock_Release(&lock_);
}

bool anmContext::HasOwner(uint64_t owner) {
    SpinLock_Acquire(&lock_, LockRank::kAnimContext);
    const bool found = owners_.Contains(owner);
    SpinLock_Release(&lock_);
    return found;
}

void anmContext::ReleasePackage(uint64_t owner) {
    SpinLock_Acquire(&lock_, LockRank::kAnimContext);
    const bool had = owners_.Remove(owner);
    // The lock is dropped before clients are visited, since giving blocks back goes through Give,
    // which takes the same lock.
    SpinLock_Release(&lock_);
    if (!had) return;
    if (anmServer* server = anmServer_Get())
        (void)server->Streamer().OnOwnerRemoved(reinterpret_cast<const HeapZone*>(uintptr_t(owner)));
    const auto rebind = [owner](svrClientList* c) {
        if (c->Kind() == 0) static_cast<anmClient*>(c)->ReleaseNodesOfOwner(owner, false);
    };
    ForEachClient(rebind, true);
}

// The type decides who frees the result: rig-node parms are constructed objects that
// ReleaseClientParm destroys, while the other parms are raw copies it leaves alone.
svrClientParm* anmContext::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    if (chunkHeader == nullptr || record == nullptr) return nullptr;
    const auto* header = static_cast<const WadChunkHeader*>(chunkHeader);
    const uint32_t length = header->length;
    const uint8_t type = record->Kind();
    if (type >= 100) {
        // Rig-node records become data-component parms: the animation client of the object
        // makes their clients into its rig graph. 109 and above name no rig kind.
        if (type > kAnmRigMaterialDriver) return nullptr;
        void* memory = Mem_GlobalAlloc(sizeof(dc::ClientBase::ClientParmBase), 16);
        if (memory == nullptr) return nullptr;
        auto* parm = new (memory) dc::ClientBase::ClientParmBase;
        // A failed setup is undone in the order ReleaseClientParm uses: contents, destructor, then
        // memory, because placement new leaves the last two to the caller.
        if (!dc::InitClientParm(parm, header, record)) {
            dc::ReleaseClientParm(parm);
            parm->~ClientParmBase();
            Mem_GlobalFree(memory);
            return nullptr;
        }
        return parm;
    }
    // Group requests are read by their two names (bytes 24 and 80, 56 each).
    if (type == 1 && length < kAnmGroupRequestBytes) {
        tb::DebugPrintf("anmContext: the group request '%.71s' is %u bytes, shorter than its names\n",
                        header->name, length);
        return nullptr;
    }
    // With the copy on a 64-byte boundary, the set at byte 16 has the 8-byte alignment relocation
    // demands.
    auto* copy = static_cast<uint8_t*>(ExternalFileLoader_AllocKept(length, 64));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, record, length);
    if (type == 0) {
        const char* why = "";
        if (!anmAnimSet_BindRecord(copy, length, &why)) {
            tb::DebugPrintf("anmContext: the animation set '%.71s' is refused: %s\n", header->name, why);
            Mem_GlobalFree(copy);
            return nullptr;
        }
        wadServer* wads = wadServer_Get();
        wadContext* package = wads != nullptr ? wads->CurrentWad() : nullptr;
        // Without a server or a current package the set is still returned, just not registered. If
        // registration is refused, the copy is freed and no parm is made.
        if (package != nullptr &&
            !anmGroupStreamer_RegisterSet(package, reinterpret_cast<anmAnimSet*>(copy + 16))) {
            Mem_GlobalFree(copy);
            return nullptr;
        }
    }
    return reinterpret_cast<svrClientParm*>(copy);
}

void anmContext::ReleaseClientParm(const void*, svrClientParm* clientParm) {
    if (clientParm == nullptr || clientParm->Kind() < kAnmRigPoseReader ||
        clientParm->Kind() > kAnmRigMaterialDriver)
        return;
    auto* parm = static_cast<dc::ClientBase::ClientParmBase*>(clientParm);
    dc::ReleaseClientParm(parm);
    parm->~ClientParmBase();
    Mem_GlobalFree(parm);
}

// Only set parms (kind 0) make clients here. The client is constructed inside a pool block, so it
// must be ended through DestroyClient and not by delete.
svrClientList* anmContext::CreateClient(const svrClientParm* clientParm, void* owner) {
    if (clientParm == nullptr || clientParm->Kind() != 0) return nullptr;
    void* block = TakeClient();
    if (block == nullptr) {
        tb::DebugPrintf("anmContext: no client block left for an animation client\n");
        return nullptr;
    }
    auto* object = static_cast<goGameObject*>(owner);
    auto* client = new (block) anmClient(clientParm, object, this);
    if (object != nullptr && object->skeleton != nullptr) anmSkeleton_Init(object->skeleton, client);
    return client;
}

void anmContext::DestroyClient(svrClientList* client) {
    if (client == nullptr || client->Kind() != 0) return;
    auto* c = static_cast<anmClient*>(client);
    // The destructor runs while the block still belongs to the client; once given back, another
    // thread may take it.
    c->~anmClient();
    GiveClient(c);
}

void anmContext::UpdateClients(void*) {
    anmServer* server = anmServer_Get();
    svrClientList* statics[64];
    uint32_t staticCount = 0;
    // Deactivating a client changes the list being walked, so static clients are collected and
    // handled after the loop.
    svrContainer_ForEach(active, [&](svrClientList* item) {
        auto* client = static_cast<anmClient*>(item);
        if ((client->flags & kAnmClientNoEvaluation) != 0) {
            // At most 64 are set aside per call. With 70 static clients, six stay active without
            // being evaluated and are met again next time.
            if (staticCount < 64) statics[staticCount++] = client;
            return;
        }
        client->PrepareTick();
        // Tested after PrepareTick, so a culled client is still prepared but gets no tick job.
        if ((client->flags & kAnmClientCulled) != 0) return;
        if (server != nullptr)
            server->ListClient(client);
        else
            client->RunTickJob();
    });
    for (uint32_t i = 0; i < staticCount; ++i) DeactivateClient(statics[i]);
}
