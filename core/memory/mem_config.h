// The memory configuration (sizes in MB of the top-level heaps and the frame region) and the
// budget of 2 MB pages that every reserved or committed range counts against. Tests make the
// ranges small by changing the configuration before memory start-up.
#pragma once

#include <cstdint>

struct MemConfig {
    uint32_t root;      // "Root"
    uint32_t surfaces;  // "Surfaces"
    uint32_t streaming; // the "Streaming" split range
    uint32_t texture;   // upper limit of the "Texture" split range; lowered to the video memory
    uint32_t frame;     // both frame allocators together
};

constexpr MemConfig kMemConfigDefault{1368, 200, 8, 4096, 320};

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kMemPageSize = 2 * kMiB; // the unit of the page budget and of split ranges
constexpr int32_t kMemPageBudget = 7828;    // 15,656 MB

/// The configuration record. Change it on the main thread before memory start-up.
MemConfig* Mem_GetConfig();
uint64_t MemConfig_RootBytes();
uint64_t MemConfig_SurfacesBytes();
uint64_t MemConfig_StreamingBytes();
uint64_t MemConfig_TextureBytes();
uint32_t MemConfig_TextureMB();
uint64_t MemConfig_FrameBytes();

/// Pages of 2 MB taken by reserved and committed ranges. Any thread.
int32_t Mem_GetPagesTaken();
/// Counts ceil(bytes / 2 MB) pages taken (negative `sign` gives them back).
void Mem_CountPages(uint64_t bytes, int sign);
/// The remaining budget stored at the end of start-up, in pages and in bytes.
int32_t Mem_GetRemainingPages();
uint64_t Mem_GetRemainingBytes();
void Mem_StoreRemainingBudget();
