// The texture page pool: a stack of free pages of the texture size that texture streaming takes
// and returns. An entry is {unit index u16, kind u16}; kind 2 counts 128 KB units, the others
// 16 KB units; an entry's offset is its unit index shifted by 17 or 14 bits. Main thread.
#pragma once

#include <cstdint>

struct TexturePagePool {
    uint32_t capacity;
    uint32_t count;
    uint32_t* entries;
    uint64_t end;      // the end of the pool's offset range
    int64_t committed; // the second counter that Add moves with the count
    uint8_t reserved[40];
};
static_assert(sizeof(TexturePagePool) == 72);

constexpr uint32_t kTexturePageBytes = 0x40000; // 256 KB

inline uint32_t TexturePage_Make(uint16_t unit, uint16_t kind) {
    return uint32_t(unit) | (uint32_t(kind) << 16);
}
inline uint64_t TexturePage_Offset(uint32_t entry) {
    uint32_t unit = entry & 0xFFFF;
    uint32_t kind = entry >> 16;
    return uint64_t(unit) << (kind == 2 ? 17 : 14);
}

/// Fills the pool over `pages` 256 KB pages with `entries` (capacity `pages`): every page free.
void TexturePagePool_Init(TexturePagePool* pool, uint32_t* entries, uint32_t pages);
/// Pushes an entry; false (nothing pushed) when the pool is full.
[[nodiscard]] bool TexturePagePool_Push(TexturePagePool* pool, uint32_t entry);
/// Pushes only when the entry's offset lies below the end and the count is below the capacity.
[[nodiscard]] bool TexturePagePool_PushChecked(TexturePagePool* pool, uint32_t entry);
/// The top entry, or -1 (0xFFFFFFFF) when the pool is empty.
uint32_t TexturePagePool_Pop(TexturePagePool* pool);
/// count > a + b + c.
bool TexturePagePool_Exceeds(const TexturePagePool* pool, uint32_t a, uint32_t b, uint32_t c);
/// Adds n (negative: subtracts) to the count and to the second counter.
void TexturePagePool_Add(TexturePagePool* pool, int32_t n);

/// The pool built by memory start-up, null before.
TexturePagePool* Mem_GetTexturePagePool();
void Mem_SetTexturePagePool(TexturePagePool* pool);
/// Sizes of the three page kinds: 0, 0 and 256 KB at start-up.
uint32_t* Mem_TexturePageKindSizes();
