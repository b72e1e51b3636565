// The pool in which the data of small textures is shared between packages: twelve classes of
// fixed-size blocks in one reservation, and a dictionary from the texture's content key and
// length to its block and reference count. The loading thread only.
//
//   renTexturePool pool;
//   pool.Build();
//   void* block = pool.Alloc(key, length);   // null: no room, the caller takes its heap
//   pool.Free(key, length);                  // the last holder gives the block back
#pragma once

#include "framework/containers/fixed_dictionary.h"

#include <cstdint>

constexpr int32_t kTexturePoolClassCount = 12;
constexpr uint64_t kTexturePoolBytes = 0x7C6B000;
/// Longer data is never pooled.
constexpr uint32_t kTexturePoolMaxLength = 0x16000;
/// The reference count has 7 bits: a block this many hold is not shared further.
constexpr uint32_t kTexturePoolMaxHolders = 127;
/// floor(12,736 / 0.7): the dictionary's last slot index.
constexpr uint64_t kTexturePoolDictionaryLastIndex = 18194;

struct TexturePoolClassSize {
    uint32_t blockSize;
    uint16_t blockCount;
};
inline constexpr TexturePoolClassSize kTexturePoolClasses[kTexturePoolClassCount] = {
    {2048, 256}, {4096, 256}, {6144, 5120}, {9216, 256},  {11264, 6144}, {17408, 384},
    {27648, 64}, {29696, 64}, {47104, 4},   {54272, 4},   {81920, 180},  {90112, 4},
};

/// The dictionary key of a content key and length: 64-bit FNV-1 over the key's eight bytes
/// and the length's four, little-endian.
uint64_t TexturePool_Key(uint64_t contentKey, uint32_t length);

/// A pooled block's dictionary value: address >> 8 in bits 0-38, length in 39-56, holders in 57-63.
constexpr uint64_t TexturePool_Pack(uint64_t address, uint32_t length, uint32_t holders) {
    return ((address >> 8) & ((1ull << 39) - 1)) | (uint64_t{length} & 0x3FFFF) << 39 | uint64_t{holders & 0x7F} << 57;
}

class renTexturePool {
public:
    renTexturePool();
    ~renTexturePool();
    renTexturePool(const renTexturePool&) = delete;
    renTexturePool& operator=(const renTexturePool&) = delete;

    /// Reserves the blocks and fills every free stack with 0..count-1. False when the memory
    /// cannot be had.
    bool Build();
    void Destroy();

    /// The block holding this key and length (one more holder), or a new one from the first
    /// class that fits and has a free block; null when none has, when the block has its most
    /// holders, or when the dictionary is full.
    void* Alloc(uint64_t contentKey, uint32_t length);
    /// One holder fewer; the last returns the block to its class. An unknown key does nothing.
    void Free(uint64_t contentKey, uint32_t length);

    bool Owns(const void* pointer) const;
    /// Holders of the key's block, 0 when absent.
    uint32_t Holders(uint64_t contentKey, uint32_t length) const;
    uint32_t FreeBlocks(int32_t classIndex) const { return freeCount_[classIndex]; }
    const uint8_t* ClassBase(int32_t classIndex) const { return classBase_[classIndex]; }
    /// Allocations refused because the dictionary was full.
    uint32_t DictionaryRefusals() const { return dictionaryRefusals_; }

private:
    uint8_t* base_ = nullptr;
    uint8_t* classBase_[kTexturePoolClassCount] = {};
    uint16_t* freeStack_[kTexturePoolClassCount] = {};
    uint16_t freeCount_[kTexturePoolClassCount] = {};
    FixedDictionary<uint64_t, uint64_t>* blocks_ = nullptr; // in dictionaryStorage_ once built
    alignas(FixedDictionary<uint64_t, uint64_t>) unsigned char dictionaryStorage_[sizeof(FixedDictionary<uint64_t, uint64_t>)];
    uint32_t dictionaryRefusals_ = 0;
};
