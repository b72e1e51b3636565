// The pool in which the data of small textures is shared between packages: twelve classes of
// fixed-size blocks in one reservation, and a dictionary from the texture's content key and
// length to its block and reference count. The loading thread only; no lock of its own.
//
//   renTexturePool pool;
//   TexturePool_Init(&pool);                 // null: no memory
//   void* block = pool.Alloc(key, length);   // null: no room, the caller takes its heap
//   pool.Free(key, length);                  // the last holder gives the block back
//   void* raw = TexturePool_Alloc(&pool, 6000);  // a block without the dictionary
//   TexturePool_Free(&pool, raw);
#pragma once

#include "framework/containers/fixed_dictionary.h"

#include <cstdint>

constexpr int32_t kTexturePoolClassCount = 12;
constexpr uint64_t kTexturePoolBytes = 0x7C6B000;
/// Longer data is never pooled.
constexpr uint32_t kTexturePoolMaxLength = 0x16000;
/// The reference count has 7 bits: a block this many hold is not shared further.
constexpr uint32_t kTexturePoolMaxHolders = 127;
constexpr int32_t kTexturePoolBlockTotal = 12736;
/// The free stacks: each class's 16-bit indices, then its 16-byte header (8-byte aligned).
constexpr uint64_t kTexturePoolIndexAreaBytes = 25664;

/// A hash table's slot count for `count` entries at load factor 0.7: count x 1.4285715 as a
/// float, then unsigned.
constexpr uint64_t TextureHash_Capacity(uint64_t count) {
    return static_cast<uint64_t>(static_cast<float>(count) * 1.4285715f);
}
/// The dictionary's last slot index: 18,194.
constexpr uint64_t kTexturePoolDictionaryLastIndex = TextureHash_Capacity(kTexturePoolBlockTotal);

struct TexturePoolClassSize {
    uint32_t blockSize;
    uint16_t blockCount;
};
inline constexpr TexturePoolClassSize kTexturePoolClasses[kTexturePoolClassCount] = {
    {2048, 256}, {4096, 256}, {6144, 5120}, {9216, 256}, {11264, 6144}, {17408, 384},
    {27648, 64}, {29696, 64}, {47104, 4},   {54272, 4},  {81920, 180},  {90112, 4},
};

/// The block count of the pool's tables: the classes' blocks plus 12,544 (25,280).
uint32_t TexturePool_BlockCount();

/// The dictionary key of a content key and length: 64-bit FNV-1a from 0xaf63bd4c8601b7df over
/// the key's eight bytes, then the value's four, low byte first.
uint64_t TextureKey_Hash(uint64_t key, uint32_t value);

/// A pooled block's dictionary word: address / 256 in bits 0-38, an 18-bit index in 39-56 (the
/// pool keeps the data's length there), the use count in 57-63.
struct TextureHandleWord {
    static constexpr uint64_t kAddressMask = (1ull << 39) - 1;
    static constexpr uint64_t kLowMask = (1ull << 57) - 1;
    static constexpr uint64_t kUse = 1ull << 57;

    uint64_t word;

    static constexpr TextureHandleWord Pack(uint64_t address, uint32_t index) {
        return {(uint64_t{index} & 0x3FFFF) << 39 | ((address >> 8) & kAddressMask)};
    }
    constexpr uint64_t Address() const { return (word & kAddressMask) << 8; }
    constexpr uint32_t Index() const { return static_cast<uint32_t>((word >> 39) & 0x3FFFF); }
    constexpr uint32_t UseCount() const { return static_cast<uint32_t>(word >> 57); }
    /// One use more.
    constexpr void Acquire() { word += kUse; }
    /// One use fewer; the low 57 bits as they were.
    constexpr uint64_t Release() {
        const uint64_t low = word & kLowMask;
        word -= kUse;
        return low;
    }
};

/// A block's dictionary word with its holder count.
constexpr uint64_t TexturePool_Pack(uint64_t address, uint32_t length, uint32_t holders) {
    return TextureHandleWord::Pack(address, length).word | uint64_t{holders & 0x7F} << 57;
}

/// A class's free stack as it lies in the index area.
struct TexturePoolStack {
    uint16_t* indices;
    uint16_t count;
};
static_assert(sizeof(TexturePoolStack) == 16);

/// [begin, end) of one of the pool's areas.
struct TexturePoolRange {
    const uint8_t* begin;
    const uint8_t* end;
};

class renTexturePool {
public:
    renTexturePool();
    ~renTexturePool();
    renTexturePool(const renTexturePool&) = delete;
    renTexturePool& operator=(const renTexturePool&) = delete;

    /// Reserves the blocks, lays out the index area and fills every free stack with
    /// 0..count-1. False when the memory cannot be had.
    bool Build();
    void Destroy();

    /// A block of the first class in table order that is large enough and has a free block:
    /// the stack's first index is taken and its last moves into its place. Null when none.
    void* TakeBlock(uint64_t size);
    /// The block at `address` back on the end of its class's stack. An address outside every
    /// class, a block not taken (a double free) or a full stack is refused and logged.
    void GiveBackBlock(const void* address);

    /// The block holding this key and length (one more holder), or a new one from the first
    /// class that fits and has a free block; null when none has, when the block has its most
    /// holders, or when the dictionary is full.
    void* Alloc(uint64_t contentKey, uint32_t length);
    /// One holder fewer; the last returns the block to its class. An unknown key does nothing.
    void Free(uint64_t contentKey, uint32_t length);

    bool Owns(const void* pointer) const;
    /// Holders of the key's block, 0 when absent.
    uint32_t Holders(uint64_t contentKey, uint32_t length) const;
    uint32_t FreeBlocks(int32_t classIndex) const {
        return stacks_[classIndex] != nullptr ? stacks_[classIndex]->count : 0;
    }
    /// The free stack's indices in order (the next taken first).
    const uint16_t* FreeIndices(int32_t classIndex) const {
        return stacks_[classIndex] != nullptr ? stacks_[classIndex]->indices : nullptr;
    }
    const uint8_t* ClassBase(int32_t classIndex) const { return classBase_[classIndex]; }
    /// which 1: the blocks; 0: the index area.
    TexturePoolRange Range(int32_t which) const;
    /// Allocations refused because the dictionary was full.
    uint32_t DictionaryRefusals() const { return dictionaryRefusals_; }
    /// Give-backs refused: not taken, or onto a full stack (an address outside every class is
    /// logged only).
    uint32_t RefusedFrees() const { return refusedFrees_; }

private:
    int32_t FirstFittingClass(uint64_t size) const;
    void* TakeFrom(int32_t classIndex);

    uint8_t* base_ = nullptr;
    uint8_t* indexArea_ = nullptr;
    uint8_t* classBase_[kTexturePoolClassCount] = {};
    TexturePoolStack* stacks_[kTexturePoolClassCount] = {};
    int32_t firstBlock_[kTexturePoolClassCount] = {}; // the class's first bit in taken_
    uint64_t taken_[(kTexturePoolBlockTotal + 63) / 64] = {};
    uint32_t refusedFrees_ = 0;
    FixedDictionary<uint64_t, uint64_t>* blocks_ = nullptr; // in dictionaryStorage_ once built
    alignas(FixedDictionary<uint64_t, uint64_t>) unsigned char dictionaryStorage_[sizeof(
        FixedDictionary<uint64_t, uint64_t>)];
    uint32_t dictionaryRefusals_ = 0;
};

/// The pool's names: Build, Destroy, TakeBlock, GiveBackBlock, Range.
renTexturePool* TexturePool_Init(renTexturePool* pool);
void TexturePool_Release(renTexturePool* pool);
void* TexturePool_Alloc(renTexturePool* pool, uint64_t size);
void TexturePool_Free(renTexturePool* pool, const void* address);
TexturePoolRange* TexturePool_Range(const renTexturePool* pool, TexturePoolRange* out, int32_t which);
