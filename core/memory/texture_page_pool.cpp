/*
 * Keeps free pages as a last-in, first-out stack in an array the caller supplies, so taking or
 * returning a page is one array access. Init stacks every page, Pop and the two pushes move the
 * top, and Add shifts the counters alone. Nothing here locks, and the pool pointer and kind sizes
 * are plain globals behind accessors.
 */
#include "core/memory/texture_page_pool.h"

#include "core/system/debug_output.h"

#include <cstring>

namespace {

TexturePagePool* g_texturePagePool = nullptr;
uint32_t g_pageKindSizes[3] = {0, 0, 0};

} // namespace

void TexturePagePool_Init(TexturePagePool* pool, uint32_t* entries, uint32_t pages) {
    std::memset(pool, 0, sizeof(*pool));
    pool->capacity = pages;
    pool->count = pages;
    pool->entries = entries;
    pool->end = uint64_t(pages) * kTexturePageBytes;
    std::memset(entries, 0xFF, sizeof(uint32_t) * pages);
    // A page spans two 128 KB units: page 3 gets unit 6, and 6 << 17 is 0xC0000, three times 256
    // KB. The last page ends on top and is popped first.
    for (uint32_t i = 0; i < pages; ++i) entries[i] = TexturePage_Make(static_cast<uint16_t>(2 * i), 2);
}

bool TexturePagePool_Push(TexturePagePool* pool, uint32_t entry) {
    // The entry array holds `capacity` entries; a push past it would write beyond it.
    if (pool->count >= pool->capacity) {
        tb::DebugPrintf("Texture page pool full: %u entries\n", pool->capacity);
        return false;
    }
    pool->entries[pool->count++] = entry;
    return true;
}

bool TexturePagePool_PushChecked(TexturePagePool* pool, uint32_t entry) {
    if (TexturePage_Offset(entry) >= pool->end || pool->count >= pool->capacity) return false;
    pool->entries[pool->count++] = entry;
    return true;
}

uint32_t TexturePagePool_Pop(TexturePagePool* pool) {
    if (pool->count == 0) return 0xFFFFFFFFu;
    return pool->entries[--pool->count];
}

bool TexturePagePool_Exceeds(const TexturePagePool* pool, uint32_t a, uint32_t b, uint32_t c) {
    return uint64_t(pool->count) > uint64_t(a) + b + c;
}

void TexturePagePool_Add(TexturePagePool* pool, int32_t n) {
    // Only the counters move: raising the count exposes whatever entries the slots above the old
    // top still hold.
    pool->count = static_cast<uint32_t>(int64_t(pool->count) + n);
    pool->committed += n;
}

TexturePagePool* Mem_GetTexturePagePool() {
    return g_texturePagePool;
}

void Mem_SetTexturePagePool(TexturePagePool* pool) {
    g_texturePagePool = pool;
}

uint32_t* Mem_TexturePageKindSizes() {
    return g_pageKindSizes;
}
