// An animation context: one per package with animated objects, on the animation server (id 2).
// It builds the parms of its package's animation records (a set is relocated and checked
// there, once), creates and releases the animation clients, keeps the node pools their blend
// trees are built from (a pool table by column and 160 block size classes), and the set of
// entry owners its nodes bound. Pools and the owner set are shared by the clients' parallel
// ticks: both lock. The container and parm operations run on the game thread.
//
//   anmContext* context = ...;                  // made by the server for a package
//   void* state = context->TakeBlock(512);       // pool 512 / 128 = 4 (640-byte blocks)
//   context->GiveBlock(state);
#pragma once

#include "anim/anm_client.h"
#include "anim/tree/anm_node.h"
#include "core/text/fixed_block_pool.h"
#include "core/threads/spin_lock.h"
#include "framework/containers/fixed_dictionary.h"
#include "framework/server/svr_context.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class anmAnimSet;
class goGameObject;
struct anmNamedDriverTable;

/// Block counts of a context's pools (made with the context in the heap current then).
struct anmContextPoolSizes {
    int32_t players = 256;
    int32_t playLists = 64;
    int32_t animators = 32;
    int32_t clients = 32;
    int32_t blocks = 256;           // output tables of value animators (class 0)
    int32_t stateBlocks = 64;       // 128-byte state blocks of play lists and blend nodes (class 1)
    int32_t drivenStateBlocks = 16; // 512 bytes (class 4)
    int32_t warpStateBlocks = 2;    // 8192 bytes (class 64)
    int32_t ownerSlots = 92;
    int32_t namedDrivers = 256; // the clients' named-driver records
};

/// The pool table's columns: data animators, play lists and players of kinds 0..11, clients.
constexpr int32_t kAnmPoolAnimators = 0;
constexpr int32_t kAnmPoolPlayLists = 12;
constexpr int32_t kAnmPoolPlayers = 24;
constexpr int32_t kAnmPoolClients = 36;
constexpr int32_t kAnmPoolColumns = 37;

/// The block size classes: class i holds blocks of (i + 1) × 128 bytes; n bytes come from class
/// n / 128, so the largest block is 20479 bytes.
constexpr uint32_t kAnmBlockStep = 128;
constexpr uint32_t kAnmBlockClasses = 160;
constexpr uint32_t kAnmBlockSpan = kAnmBlockStep * kAnmBlockClasses;

/// A type-1 record (a package's request of streamed groups): +24 the set's name or "ALLCHARS",
/// +80 the group's name, 56 bytes each.
constexpr uint32_t kAnmGroupRequestSetName = 24;
constexpr uint32_t kAnmGroupRequestGroupName = 80;
constexpr uint32_t kAnmGroupRequestBytes = 136;

class anmContext : public svrContext<svrArrayListContainer<1>> {
public:
    /// A context of the server from its parm; null parm: a context of its own (tests).
    explicit anmContext(const svrMultiClientParm* parm, const anmContextPoolSizes& sizes = {});
    explicit anmContext(const anmContextPoolSizes& sizes = {}) : anmContext(nullptr, sizes) {}
    ~anmContext() override;

    // svrContextBase
    /// Prepares every client, sets the static ones aside (deactivated after the walk) and
    /// lists the others in the server's job list.
    void UpdateClients(void* updateArg) override;
    /// Type 0: the set copied (64-aligned), relocated and checked; 1..99: a copy; 100..108 (rig
    /// nodes): a data-component parm, whose clients the object's animation client makes; others none.
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    /// Frees the rig-node parms; the other parms live with the package's kept memory.
    void ReleaseClientParm(const void* chunkHeader, svrClientParm* clientParm) override;
    svrClientList* CreateClient(const svrClientParm* clientParm, void* owner) override;
    void DestroyClient(svrClientList* client) override;

    /// A package goes: every node bound to entries of the owner (its heap zone) is moved off
    /// them. Nothing when no node of the context bound that owner.
    void ReleasePackage(uint64_t owner);

    // Pools: null when exhausted. Any thread.
    void* TakePlayer(uint16_t kind) { return Take(PoolOf(kAnmPoolPlayers, kind)); }
    void GivePlayer(uint16_t kind, void* block) { Give(PoolOf(kAnmPoolPlayers, kind), block); }
    void* TakePlayList(uint16_t kind) { return Take(PoolOf(kAnmPoolPlayLists, kind)); }
    void GivePlayList(uint16_t kind, void* block) { Give(PoolOf(kAnmPoolPlayLists, kind), block); }
    void* TakeAnimator(uint16_t kind) { return Take(PoolOf(kAnmPoolAnimators, kind)); }
    void GiveAnimator(uint16_t kind, void* block) { Give(PoolOf(kAnmPoolAnimators, kind), block); }
    void* TakeClient() { return Take(&clients_); }
    void GiveClient(void* block) { Give(&clients_, block); }
    /// A block of at least `bytes` from class bytes / 128 (a class without blocks lends the next
    /// one that has); null from 20480 bytes on or when the classes are exhausted.
    void* TakeBlock(uint32_t bytes);
    /// Back to the pool whose memory holds it; null is ignored.
    void GiveBlock(void* block);
    /// The pool the clients' named-driver records come from.
    FixedBlockPool* NamedDriverPool() { return &namedDrivers_.blocks; }
    /// Blocks in use over all pools but the clients'.
    int32_t BlocksInUse() const;
    /// Makes the next `n` takes of every pool fail (tests of exhausted pools); -1 never.
    void FailTakesAfter(int32_t n) { failAfter_ = n; }

    /// Adds an entry owner in use (present already: nothing). A full set stops the program.
    void RegisterOwner(uint64_t owner);
    bool HasOwner(uint64_t owner);

    static constexpr int32_t kPlayerBytes = 320;
    static constexpr int32_t kPlayListBytes = 256;
    static constexpr int32_t kAnimatorBytes = 512; // the matrix array is the largest
    static constexpr int32_t kBlockBytes = 64;

private:
    struct Pool {
        std::vector<uint64_t> memory;
        FixedBlockPool blocks{};
    };
    Pool* PoolOf(int32_t column, uint16_t kind);
    void* Take(Pool* pool);
    void Give(Pool* pool, void* block);
    static void InitPool(Pool* pool, int32_t count, int32_t bytes);

    // The kinds share their role's pool: every column of a role names it.
    Pool players_, playLists_, animators_, clients_, namedDrivers_;
    Pool blockPools_[kAnmBlockClasses];
    sysSpinLock lock_ = 0; // the pools and the owner set
    int32_t failAfter_ = -1;
    std::vector<FixedDictionary<uint64_t, void>::Slot> ownerSlots_;
    FixedDictionary<uint64_t, void> owners_;
};

/// Relocates a set in place: every directory record of type 7 or 8 names a relocation list in
/// its block (the block's first i32, from the block: a u32 count, then u32 offsets from the
/// block of 64-bit slots holding offsets from the block, -1 for none). False (nothing known
/// changed for certain) when a block, list, slot or target lies outside the set.
[[nodiscard]] bool anmAnimSet_Relocate(uint8_t* set, uint64_t size, const char** why);
/// The package form of an animation-set record: a 16-byte head {type word, u32 set bytes,
/// 8 zero bytes}, then the set (8-aligned). Relocates the copy and checks the set and every
/// matrix array's data; false with a reason.
[[nodiscard]] bool anmAnimSet_BindRecord(uint8_t* record, uint64_t length, const char** why);
