/*
 * Hands out fixed-size texture blocks from one reservation, split into size classes that each keep
 * a stack of free block indices. Alloc and Free share blocks: a dictionary maps the hash of
 * content key and length to a packed word of address, length and holder count, and the block
 * returns to its class when the last holder leaves. TakeBlock and GiveBackBlock work on the same
 * classes by size and address, without the dictionary. Build must succeed before any block can be
 * had, and Destroy invalidates every address handed out.
 */
#include "render/textures/texture_pool.h"

#include "core/system/debug_output.h"
#include "shim/win32/virtual_memory.h"

#include <cstdio>
#include <new>

namespace {

constexpr uint64_t kKeyHashBasis = 0xAF63BD4C8601B7DFull;
constexpr uint64_t kKeyHashPrime = 0x100000001B3ull;
// What the pool's tables are sized for beyond the classes' blocks.
constexpr uint32_t kBlockCountExtra = 12544;
using BlockDictionary = FixedDictionary<uint64_t, uint64_t>;

// The alignment must be a power of two: with 256, 257 becomes 512 and 256 stays.
constexpr uint64_t AlignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}

// Repeats Build's layout walk at compile time, so a changed class table that no longer matches the
// pool's size constants stops the build. Keep its rounding steps the same as those in Build.
constexpr bool ClassesFillThePool() {
    uint64_t bytes = 0;
    uint64_t blocks = 0;
    uint64_t area = 0;
    for (const TexturePoolClassSize& size : kTexturePoolClasses) {
        bytes = AlignUp(bytes, 256) + uint64_t{size.blockSize} * size.blockCount;
        blocks += size.blockCount;
        area = AlignUp(AlignUp(area, 2) + sizeof(uint16_t) * size.blockCount, 8) + sizeof(TexturePoolStack);
    }
    return bytes == kTexturePoolBytes && blocks == kTexturePoolBlockTotal &&
           area == kTexturePoolIndexAreaBytes;
}
static_assert(ClassesFillThePool());
static_assert(kTexturePoolDictionaryLastIndex == 18194);

} // namespace

uint32_t TexturePool_BlockCount() {
    uint32_t count = kBlockCountExtra;
    for (const TexturePoolClassSize& size : kTexturePoolClasses) count += size.blockCount;
    return count;
}

// FNV-1a steps over twelve bytes, the key's eight and then the value's four, low byte first. The
// same content with another length therefore hashes differently and gets a block of its own.
uint64_t TextureKey_Hash(uint64_t key, uint32_t value) {
    uint64_t h = kKeyHashBasis;
    for (int i = 0; i < 8; ++i) h = (h ^ ((key >> (8 * i)) & 0xFF)) * kKeyHashPrime;
    for (int i = 0; i < 4; ++i) h = (h ^ ((value >> (8 * i)) & 0xFF)) * kKeyHashPrime;
    return h;
}

renTexturePool::renTexturePool() = default;

renTexturePool::~renTexturePool() {
    Destroy();
}

bool renTexturePool::Build() {
    // A second Build drops the earlier reservation first; if the new one then fails, the pool
    // stays empty and its calls answer null or do nothing.
    Destroy();
    // One reservation outside the engine's heaps: the blocks, the index area (each class's free
    // stack, then its header) and the dictionary's slots behind them. Fresh pages are zero.
    constexpr uint64_t kSlotBytes = sizeof(BlockDictionary::Slot) * (kTexturePoolDictionaryLastIndex + 1);
    base_ = static_cast<uint8_t*>(
        win32::VirtualAlloc(nullptr, kTexturePoolBytes + kTexturePoolIndexAreaBytes + kSlotBytes,
                            win32::MEM_RESERVE | win32::MEM_COMMIT, win32::PAGE_READWRITE));
    if (base_ == nullptr) {
        tb::DebugPrintf("renTexturePool: no memory for the texture pool\n");
        return false;
    }
    indexArea_ = base_ + kTexturePoolBytes;
    auto* slots = reinterpret_cast<BlockDictionary::Slot*>(indexArea_ + kTexturePoolIndexAreaBytes);
    // Built in the object's own storage over slots in the reservation, so Destroy has to run its
    // destructor by hand.
    blocks_ = new (dictionaryStorage_) BlockDictionary(slots, kTexturePoolDictionaryLastIndex);
    uint64_t classAt = 0;
    uint64_t areaAt = 0;
    int32_t firstBlock = 0;
    for (int32_t c = 0; c < kTexturePoolClassCount; ++c) {
        const TexturePoolClassSize& size = kTexturePoolClasses[c];
        classAt = AlignUp(classAt, 256);
        classBase_[c] = base_ + classAt;
        classAt += uint64_t{size.blockSize} * size.blockCount;
        auto* indices = reinterpret_cast<uint16_t*>(indexArea_ + AlignUp(areaAt, 2));
        areaAt = AlignUp(AlignUp(areaAt, 2) + sizeof(uint16_t) * size.blockCount, 8);
        // The header sits right behind its index array and starts with every block free.
        stacks_[c] = new (indexArea_ + areaAt) TexturePoolStack{indices, size.blockCount};
        areaAt += sizeof(TexturePoolStack);
        for (uint16_t i = 0; i < size.blockCount; ++i) indices[i] = i;
        // Blocks are numbered through all classes, which gives each one its own bit in taken_.
        firstBlock_[c] = firstBlock;
        firstBlock += size.blockCount;
    }
    for (uint64_t& bits : taken_) bits = 0;
    return true;
}

void renTexturePool::Destroy() {
    // The dictionary goes before the pages, since its slots lie in them. The pointers are cleared
    // afterwards, so a repeated Destroy does nothing.
    if (blocks_ != nullptr) blocks_->~BlockDictionary();
    if (base_ != nullptr) win32::VirtualFree(base_, 0, win32::MEM_RELEASE);
    base_ = nullptr;
    indexArea_ = nullptr;
    blocks_ = nullptr;
    for (int32_t c = 0; c < kTexturePoolClassCount; ++c) {
        classBase_[c] = nullptr;
        stacks_[c] = nullptr;
    }
}

// Goes through the classes in table order and passes over those with no free block, so a request
// can end up in a larger block than it needs.
int32_t renTexturePool::FirstFittingClass(uint64_t size) const {
    if (base_ == nullptr) return -1;
    for (int32_t c = 0; c < kTexturePoolClassCount; ++c)
        if (kTexturePoolClasses[c].blockSize >= size && stacks_[c]->count != 0) return c;
    return -1;
}

// The class must have a free block, as FirstFittingClass makes sure; at 0 the count would wrap.
// Four fresh blocks are handed out in the order 0, 3, 2, 1.
void* renTexturePool::TakeFrom(int32_t classIndex) {
    // The first entry is taken and the last moves into its place.
    TexturePoolStack* stack = stacks_[classIndex];
    const uint16_t index = stack->indices[0];
    stack->indices[0] = stack->indices[--stack->count];
    const int32_t bit = firstBlock_[classIndex] + index;
    // Block number 130 is bit 2 of word 2.
    taken_[bit / 64] |= 1ull << (bit % 64);
    return classBase_[classIndex] + uint64_t{index} * kTexturePoolClasses[classIndex].blockSize;
}

void* renTexturePool::TakeBlock(uint64_t size) {
    const int32_t c = FirstFittingClass(size);
    return c < 0 ? nullptr : TakeFrom(c);
}

// Finds the class from the address alone. An address inside a block counts as that block, because
// the division rounds down.
void renTexturePool::GiveBackBlock(const void* address) {
    if (base_ == nullptr) return;
    const auto* block = static_cast<const uint8_t*>(address);
    for (int32_t c = 0; c < kTexturePoolClassCount; ++c) {
        const TexturePoolClassSize& size = kTexturePoolClasses[c];
        // Rounding class starts up to 256 can leave gaps between classes; an address in one
        // matches no class and reaches the message at the end.
        if (block < classBase_[c] || block >= classBase_[c] + uint64_t{size.blockSize} * size.blockCount)
            continue;
        const auto index =
            static_cast<uint16_t>(static_cast<uint64_t>(block - classBase_[c]) / size.blockSize);
        const int32_t bit = firstBlock_[c] + index;
        TexturePoolStack* stack = stacks_[c];
        // A block given back twice would be handed out twice: the second give-back is refused.
        if ((taken_[bit / 64] & (1ull << (bit % 64))) == 0 || stack->count >= size.blockCount) {
            tb::DebugPrintf("renTexturePool: block %u of class %d is not in use; the free is refused\n",
                            index, c);
            ++refusedFrees_;
            return;
        }
        taken_[bit / 64] &= ~(1ull << (bit % 64));
        // The index goes to the end while TakeFrom reads the front, so a returned block is the
        // next one handed out only if no other is free.
        stack->indices[stack->count++] = index;
        return;
    }
    tb::DebugPrintf("renTexturePool: %p lies outside every block class; the free is refused\n", address);
}

// 1 asks for the blocks, any other value for the index area; the end is one past the last byte.
TexturePoolRange renTexturePool::Range(int32_t which) const {
    if (base_ == nullptr) return {nullptr, nullptr};
    if (which == 1) return {base_, base_ + kTexturePoolBytes};
    return {indexArea_, indexArea_ + kTexturePoolIndexAreaBytes};
}

// The same key and length give the same address again with one more holder. After a null result
// the caller must not call Free for that pair: Free goes by the pair, not the address, and would
// drop another holder's count.
void* renTexturePool::Alloc(uint64_t contentKey, uint32_t length) {
    if (blocks_ == nullptr || length == 0 || length > kTexturePoolMaxLength) return nullptr;
    const uint64_t key = TextureKey_Hash(contentKey, length);
    if (uint64_t* packed = blocks_->Find(key)) {
        TextureHandleWord word{*packed};
        // A wrapped 7-bit count would give back a block still in use; the holder after the
        // last countable one gets data of its own.
        if (word.UseCount() >= kTexturePoolMaxHolders) return nullptr;
        word.Acquire();
        *packed = word.word;
        return reinterpret_cast<void*>(word.Address());
    }
    const int32_t c = FirstFittingClass(length);
    if (c < 0) return nullptr;
    // Checked before a block is taken, so that a full dictionary does not leave a taken block that
    // no entry names.
    if (blocks_->FindOrFree(key).free < 0) {
        // The dictionary has no free slot: pooling stops, loading goes on from the heap.
        std::printf("%s\n", kFixedDictionaryFullMessage);
        ++dictionaryRefusals_;
        return nullptr;
    }
    void* address = TakeFrom(c);
    blocks_->Insert(key, TexturePool_Pack(reinterpret_cast<uintptr_t>(address), length, 1));
    return address;
}

// Two Allocs of one pair need two Frees: the first stores a count of 1 back, the second returns
// the block and removes the entry. A pair that is not in the dictionary is ignored.
void renTexturePool::Free(uint64_t contentKey, uint32_t length) {
    if (blocks_ == nullptr) return;
    const uint64_t key = TextureKey_Hash(contentKey, length);
    uint64_t* packed = blocks_->Find(key);
    if (packed == nullptr) return;
    TextureHandleWord word{*packed};
    const uint64_t address = word.Address();
    word.Release();
    if (word.UseCount() != 0) {
        *packed = word.word;
        return;
    }
    GiveBackBlock(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)));
    blocks_->Remove(key);
}

// Covers the block area alone; the index area and the dictionary's slots behind it do not count.
bool renTexturePool::Owns(const void* pointer) const {
    const auto* p = static_cast<const uint8_t*>(pointer);
    return base_ != nullptr && p >= base_ && p < base_ + kTexturePoolBytes;
}

uint32_t renTexturePool::Holders(uint64_t contentKey, uint32_t length) const {
    if (blocks_ == nullptr) return 0;
    const uint64_t* packed =
        static_cast<const BlockDictionary*>(blocks_)->Find(TextureKey_Hash(contentKey, length));
    return packed != nullptr ? TextureHandleWord{*packed}.UseCount() : 0;
}

renTexturePool* TexturePool_Init(renTexturePool* pool) {
    return pool->Build() ? pool : nullptr;
}

void TexturePool_Release(renTexturePool* pool) {
    pool->Destroy();
}

// These blocks have no dictionary entry and no holder count; give them back by address through
// TexturePool_Free. A block from renTexturePool::Alloc must not go that way, since its entry would
// go on naming it.
void* TexturePool_Alloc(renTexturePool* pool, uint64_t size) {
    return pool->TakeBlock(size);
}

void TexturePool_Free(renTexturePool* pool, const void* address) {
    pool->GiveBackBlock(address);
}

TexturePoolRange* TexturePool_Range(const renTexturePool* pool, TexturePoolRange* out, int32_t which) {
    *out = pool->Range(which);
    return out;
}
