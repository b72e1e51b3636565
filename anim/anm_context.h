// The parts of an animation context and client that the blend tree uses: the context's node
// pools and its set of entry owners in use, and the client's flags, rate, clock and root. The
// server, the skeleton and the client's play interface build on these. Pools and the owner set
// are shared by the clients of one context, whose ticks run as parallel jobs: both lock.
#pragma once

#include "anim/tree/anm_node.h"
#include "core/text/fixed_block_pool.h"
#include "core/threads/spin_lock.h"
#include "framework/containers/fixed_dictionary.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class anmAnimSet;
class goGameObject;
struct anmNamedDriverTable;

/// Block sizes and counts of a context's pools.
struct anmContextPoolSizes {
    int32_t players = 256;
    int32_t playLists = 64;
    int32_t animators = 32;
    int32_t blocks = 256;           // output tables of value animators
    int32_t stateBlocks = 64;       // 128-byte state blocks of play lists and blend nodes
    int32_t drivenStateBlocks = 16; // 512 bytes
    int32_t warpStateBlocks = 2;    // 8192 bytes
    int32_t ownerSlots = 64;
};

class anmContext {
public:
    explicit anmContext(const anmContextPoolSizes& sizes = {});
    ~anmContext() = default;
    anmContext(const anmContext&) = delete;
    anmContext& operator=(const anmContext&) = delete;

    // Pools: one per role for every data-animator kind; null when exhausted. Any thread.
    void* TakePlayer(uint16_t kind) { return Take(players_, kind); }
    void GivePlayer(uint16_t kind, void* block) { Give(players_, kind, block); }
    void* TakePlayList(uint16_t kind) { return Take(playLists_, kind); }
    void GivePlayList(uint16_t kind, void* block) { Give(playLists_, kind, block); }
    void* TakeAnimator(uint16_t kind) { return Take(animators_, kind); }
    void GiveAnimator(uint16_t kind, void* block) { Give(animators_, kind, block); }
    /// A block of at least `bytes` from the smallest size class that holds it (64, 128, 512 or
    /// 8192 bytes); null past the largest class or when its pool is exhausted.
    void* TakeBlock(uint32_t bytes);
    /// Back to the pool whose memory holds it; null is ignored.
    void GiveBlock(void* block);
    /// Blocks in use over all pools.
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
    void* Take(Pool& pool, uint16_t kind);
    void Give(Pool& pool, uint16_t kind, void* block);

    static constexpr int32_t kBlockClasses = 4;
    static constexpr int32_t kBlockClassBytes[kBlockClasses] = {kBlockBytes, 128, 512, 8192};

    Pool players_, playLists_, animators_;
    Pool blockPools_[kBlockClasses];
    sysSpinLock lock_ = 0; // the pools and the owner set
    int32_t failAfter_ = -1;
    std::vector<FixedDictionary<uint64_t, void>::Slot> ownerSlots_;
    FixedDictionary<uint64_t, void> owners_;
};

// Client flags the tree raises or reads.
constexpr uint32_t kAnmClientForceEvaluate = 0x1;
constexpr uint32_t kAnmClientReachedEnd = 0x10;
constexpr uint32_t kAnmClientReachedEndAny = 0x20;
constexpr uint32_t kAnmClientReachedEndLate = 0x80;
constexpr uint32_t kAnmClientStorePose = 0x40; // with 0x80: start from the previous pose
constexpr uint32_t kAnmClientPreviousPose = 0x80;
constexpr uint32_t kAnmClientNoEvaluation = 0x100;  // nothing is evaluated this frame
constexpr uint32_t kAnmClientParentDrivers = 0x200; // drivers from the parent object's controller

/// What the tree needs of its animation client.
class anmClient {
public:
    anmClient(anmContext* owner, anmAnimSet* animations) : context(owner), set(animations), root(this) {}
    anmClient(const anmClient&) = delete;
    anmClient& operator=(const anmClient&) = delete;

    /// The frame delta of the client's time group.
    float TimeGroupStep() const;
    /// Rate × the time group's frame delta.
    float GetFrameStep() const { return rate * TimeGroupStep(); }
    /// Sets hasEndCallbacks from the players below the root (clients with callbacks tick on
    /// the game thread).
    void RecheckEndCallbacks();

    /// Outputs of the client's rig graph (none until a rig graph is bound).
    uint32_t RigGraphOutputCount() const { return 0; }

    anmContext* context;
    anmAnimSet* set;
    goGameObject* gameObject = nullptr;     // whose controller answers the drivers
    anmNamedDriverTable* drivers = nullptr; // the client's named drivers
    uint32_t lastEvaluatedFrame = 0;
    uint32_t flags = 0;
    float rate = 1.0f;
    uint32_t timeGroup = 0;
    bool hasEndCallbacks = false;
    anmRootNode root;
};
