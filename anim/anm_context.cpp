#include "anim/anm_context.h"

#include "anim/tree/anm_player.h"
#include "platform/time/frame_clock.h"

namespace {

std::vector<uint64_t> PoolMemory(int32_t count, int32_t blockBytes) {
    return std::vector<uint64_t>(size_t(count) * size_t(blockBytes) / 8 + 1);
}

} // namespace

anmContext::anmContext(const anmContextPoolSizes& sizes)
    : ownerSlots_(size_t(sizes.ownerSlots)), owners_(ownerSlots_.data(), uint64_t(sizes.ownerSlots) - 1) {
    const struct {
        Pool& pool;
        int32_t count;
        int32_t bytes;
    } pools[] = {{players_, sizes.players, kPlayerBytes},
                 {playLists_, sizes.playLists, kPlayListBytes},
                 {animators_, sizes.animators, kAnimatorBytes},
                 {blockPools_[0], sizes.blocks, kBlockClassBytes[0]},
                 {blockPools_[1], sizes.stateBlocks, kBlockClassBytes[1]},
                 {blockPools_[2], sizes.drivenStateBlocks, kBlockClassBytes[2]},
                 {blockPools_[3], sizes.warpStateBlocks, kBlockClassBytes[3]}};
    for (const auto& p : pools) {
        p.pool.memory = PoolMemory(p.count, p.bytes);
        FixedBlockPool_Init(&p.pool.blocks, p.pool.memory.data(), p.count * p.bytes, p.bytes);
    }
}

void* anmContext::Take(Pool& pool, uint16_t kind) {
    (void)kind;
    SpinLock_Acquire(&lock_, LockRank::kAnimContext);
    void* block = nullptr;
    if (failAfter_ != 0) {
        block = FixedBlockPool_Take(&pool.blocks);
        if (failAfter_ > 0) --failAfter_;
    }
    SpinLock_Release(&lock_);
    return block;
}

void anmContext::Give(Pool& pool, uint16_t kind, void* block) {
    (void)kind;
    if (block == nullptr) return;
    SpinLock_Acquire(&lock_, LockRank::kAnimContext);
    FixedBlockPool_Give(&pool.blocks, block);
    SpinLock_Release(&lock_);
}

void* anmContext::TakeBlock(uint32_t bytes) {
    for (int32_t c = 0; c < kBlockClasses; ++c)
        if (bytes <= uint32_t(kBlockClassBytes[c])) return Take(blockPools_[c], 0);
    return nullptr;
}

void anmContext::GiveBlock(void* block) {
    if (block == nullptr) return;
    const auto* p = static_cast<const uint8_t*>(block);
    for (Pool& pool : blockPools_) {
        const auto* first = reinterpret_cast<const uint8_t*>(pool.memory.data());
        if (p >= first && p < first + pool.memory.size() * sizeof(uint64_t)) {
            Give(pool, 0, block);
            return;
        }
    }
}

int32_t anmContext::BlocksInUse() const {
    int32_t used = players_.blocks.used + playLists_.blocks.used + animators_.blocks.used;
    for (const Pool& pool : blockPools_) used += pool.blocks.used;
    return used;
}

void anmContext::RegisterOwner(uint64_t owner) {
    SpinLock_Acquire(&lock_, LockRank::kAnimContext);
    if (!owners_.Contains(owner)) owners_.InsertKey(owner);
    SpinLock_Release(&lock_);
}

bool anmContext::HasOwner(uint64_t owner) {
    SpinLock_Acquire(&lock_, LockRank::kAnimContext);
    const bool found = owners_.Contains(owner);
    SpinLock_Release(&lock_);
    return found;
}

float anmClient::TimeGroupStep() const {
    return FrameClock_TimeGroupStep(timeGroup);
}

void anmClient::RecheckEndCallbacks() {
    bool any = false;
    anmNodeTreeIter it;
    for (anmNodeTreeIter_Init(&it, &root); !anmNodeTreeIter_IsDone(&it) && !any; anmNodeTreeIter_Next(&it))
        any = static_cast<anmPlayer*>(anmNodeTreeIter_Current(&it))->endCallback != nullptr;
    hasEndCallbacks = any;
}
