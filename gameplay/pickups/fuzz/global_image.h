// The package block the pickup fuzz targets lay a global tuning record out in: every 8-aligned
// word whose top byte is 0xA5 is a pointer written by the package tools, its low 32 bits an
// offset into the block, fixed up as the loader would (offsets past the block stay past it, to
// be refused). Header only.
#pragma once

#include "framework/schema/schema_types.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickups_host.h"
#include "resources/wad_data_view.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pickupfuzz {

constexpr size_t kBlockBytes = 1 << 16;
alignas(16) inline uint8_t g_block[kBlockBytes];
inline size_t g_size = 0;

inline WadDataView ViewOf(const void*) {
    return {g_block, g_block + g_size};
}

inline void FixPointers() {
    for (size_t at = 0; at + 8 <= g_size; at += 8) {
        uint64_t word;
        std::memcpy(&word, g_block + at, 8);
        if ((word >> 56) != 0xA5) continue;
        const uint64_t offset = word & 0xFFFFFFFFu;
        const uintptr_t address = reinterpret_cast<uintptr_t>(g_block) + offset;
        std::memcpy(g_block + at, &address, 8);
    }
}

/// The block's record bound as the database (the host's view is the block); false when it binds
/// nothing.
inline bool BindDatabase() {
    PickupsHost host{};
    host.viewOf = &ViewOf;
    PickupsHost_Install(host);
    const auto* global = reinterpret_cast<const dc::tGlobal*>(g_block);
    return PickupDb_Init({global, ViewOf(nullptr), nullptr, WadDataView{nullptr, nullptr}, nullptr, nullptr});
}

} // namespace pickupfuzz
