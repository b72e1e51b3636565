/*
 * Sizes are kept in megabytes and widened to 64 bits before scaling, since 4096 MB no longer fits
 * 32 bits. Page counts live in two atomics: a running total, and a remaining figure that changes
 * only when Mem_StoreRemainingBudget runs.
 */
#include "core/memory/mem_config.h"

#include <atomic>

namespace {

constinit MemConfig g_config = kMemConfigDefault;
constinit std::atomic<int32_t> g_pagesTaken{0};
constinit std::atomic<int32_t> g_remainingPages{kMemPageBudget};

} // namespace

MemConfig* Mem_GetConfig() {
    return &g_config;
}
uint64_t MemConfig_RootBytes() {
    return uint64_t{g_config.root} * kMiB;
}
uint64_t MemConfig_SurfacesBytes() {
    return uint64_t{g_config.surfaces} * kMiB;
}
uint64_t MemConfig_StreamingBytes() {
    return uint64_t{g_config.streaming} * kMiB;
}
uint64_t MemConfig_TextureBytes() {
    return uint64_t{g_config.texture} * kMiB;
}
uint32_t MemConfig_TextureMB() {
    return g_config.texture;
}
uint64_t MemConfig_FrameBytes() {
    return uint64_t{g_config.frame} * kMiB;
}

int32_t Mem_GetPagesTaken() {
    return g_pagesTaken.load();
}

// Each call rounds up by itself: 3 MB counts as 2 pages. Give a range back with the byte count it
// was taken with, or the total drifts.
void Mem_CountPages(uint64_t bytes, int sign) {
    int32_t pages = static_cast<int32_t>((bytes + kMemPageSize - 1) / kMemPageSize);
    g_pagesTaken.fetch_add(sign < 0 ? -pages : pages);
}

int32_t Mem_GetRemainingPages() {
    return g_remainingPages.load();
}
uint64_t Mem_GetRemainingBytes() {
    int32_t pages = g_remainingPages.load();
    return pages > 0 ? uint64_t(pages) * kMemPageSize : 0;
}
void Mem_StoreRemainingBudget() {
    g_remainingPages.store(kMemPageBudget - g_pagesTaken.load());
}
