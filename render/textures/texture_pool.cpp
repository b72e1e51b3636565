#include "render/textures/texture_pool.h"

#include "core/system/debug_output.h"
#include "shim/win32/virtual_memory.h"

#include <cstdio>
#include <new>

namespace {

constexpr uint64_t kPoolFnvBasis = 0xCBF29CE484222325ull;
constexpr uint64_t kPoolFnvPrime = 0x100000001B3ull;
constexpr int32_t kTotalBlocks = 12736;
using BlockDictionary = FixedDictionary<uint64_t, uint64_t>;

uint32_t PackedHolders(uint64_t packed) {
    return static_cast<uint32_t>(packed >> 57);
}

} // namespace

uint64_t TexturePool_Key(uint64_t contentKey, uint32_t length) {
    uint64_t h = kPoolFnvBasis;
    for (int i = 0; i < 8; ++i) h = (h * kPoolFnvPrime) ^ ((contentKey >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; ++i) h = (h * kPoolFnvPrime) ^ ((length >> (8 * i)) & 0xFF);
    return h;
}

renTexturePool::renTexturePool() = default;

renTexturePool::~renTexturePool() {
    Destroy();
}

bool renTexturePool::Build() {
    Destroy();
    // One reservation outside the engine's heaps: the blocks, then the free stacks and the
    // dictionary's slots behind them. Fresh pages are zero.
    constexpr uint64_t kStackBytes = sizeof(uint16_t) * kTotalBlocks;
    constexpr uint64_t kSlotBytes = sizeof(BlockDictionary::Slot) * (kTexturePoolDictionaryLastIndex + 1);
    base_ = static_cast<uint8_t*>(win32::VirtualAlloc(nullptr, kTexturePoolBytes + kStackBytes + kSlotBytes,
                                                      win32::MEM_RESERVE | win32::MEM_COMMIT, win32::PAGE_READWRITE));
    if (base_ == nullptr) {
        tb::DebugPrintf("renTexturePool: no memory for the texture pool\n");
        return false;
    }
    auto* stacks = reinterpret_cast<uint16_t*>(base_ + kTexturePoolBytes);
    auto* slots = reinterpret_cast<BlockDictionary::Slot*>(base_ + kTexturePoolBytes + kStackBytes);
    blocks_ = new (dictionaryStorage_) BlockDictionary(slots, kTexturePoolDictionaryLastIndex);
    uint8_t* classAt = base_;
    uint16_t* stackAt = stacks;
    for (int32_t c = 0; c < kTexturePoolClassCount; ++c) {
        const TexturePoolClassSize& size = kTexturePoolClasses[c];
        classBase_[c] = classAt;
        freeStack_[c] = stackAt;
        for (uint16_t i = 0; i < size.blockCount; ++i) stackAt[i] = i;
        freeCount_[c] = size.blockCount;
        classAt += uint64_t{size.blockSize} * size.blockCount;
        stackAt += size.blockCount;
    }
    return true;
}

void renTexturePool::Destroy() {
    if (blocks_ != nullptr) blocks_->~BlockDictionary();
    if (base_ != nullptr) win32::VirtualFree(base_, 0, win32::MEM_RELEASE);
    base_ = nullptr;
    blocks_ = nullptr;
    for (int32_t c = 0; c < kTexturePoolClassCount; ++c) {
        classBase_[c] = nullptr;
        freeStack_[c] = nullptr;
        freeCount_[c] = 0;
    }
}

void* renTexturePool::Alloc(uint64_t contentKey, uint32_t length) {
    if (blocks_ == nullptr || length == 0 || length > kTexturePoolMaxLength) return nullptr;
    const uint64_t key = TexturePool_Key(contentKey, length);
    if (uint64_t* packed = blocks_->Find(key)) {
        const uint32_t holders = PackedHolders(*packed);
        // A wrapped 7-bit count would give back a block still in use; the holder after the
        // last countable one gets data of its own.
        if (holders >= kTexturePoolMaxHolders) return nullptr;
        *packed = TexturePool_Pack((*packed & ((1ull << 39) - 1)) << 8, length, holders + 1);
        return reinterpret_cast<void*>((*packed & ((1ull << 39) - 1)) << 8);
    }
    for (int32_t c = 0; c < kTexturePoolClassCount; ++c) {
        if (kTexturePoolClasses[c].blockSize < length || freeCount_[c] == 0) continue;
        if (blocks_->FindOrFree(key).free < 0) {
            // The dictionary has no free slot: pooling stops, loading goes on from the heap.
            std::printf("%s\n", kFixedDictionaryFullMessage);
            ++dictionaryRefusals_;
            return nullptr;
        }
        uint16_t* stack = freeStack_[c];
        const uint16_t index = stack[0];
        stack[0] = stack[--freeCount_[c]];
        uint8_t* address = classBase_[c] + uint64_t{index} * kTexturePoolClasses[c].blockSize;
        blocks_->Insert(key, TexturePool_Pack(reinterpret_cast<uintptr_t>(address), length, 1));
        return address;
    }
    return nullptr;
}

void renTexturePool::Free(uint64_t contentKey, uint32_t length) {
    if (blocks_ == nullptr) return;
    const uint64_t key = TexturePool_Key(contentKey, length);
    uint64_t* packed = blocks_->Find(key);
    if (packed == nullptr) return;
    const uint64_t address = (*packed & ((1ull << 39) - 1)) << 8;
    const uint32_t holders = PackedHolders(*packed);
    if (holders > 1) {
        *packed = TexturePool_Pack(address, length, holders - 1);
        return;
    }
    const auto* block = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
    for (int32_t c = kTexturePoolClassCount - 1; c >= 0; --c) {
        if (block < classBase_[c]) continue;
        freeStack_[c][freeCount_[c]++] =
            static_cast<uint16_t>(static_cast<uint64_t>(block - classBase_[c]) / kTexturePoolClasses[c].blockSize);
        break;
    }
    blocks_->Remove(key);
}

bool renTexturePool::Owns(const void* pointer) const {
    const auto* p = static_cast<const uint8_t*>(pointer);
    return base_ != nullptr && p >= base_ && p < base_ + kTexturePoolBytes;
}

uint32_t renTexturePool::Holders(uint64_t contentKey, uint32_t length) const {
    if (blocks_ == nullptr) return 0;
    const uint64_t* packed = static_cast<const BlockDictionary*>(blocks_)->Find(TexturePool_Key(contentKey, length));
    return packed != nullptr ? PackedHolders(*packed) : 0;
}
