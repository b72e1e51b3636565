// Breadth-first keyed tables come from packages: any bytes. The input is a package block; its
// first 16 bytes give a table's entry offset and count (read as they stand: counts past the block,
// keys unsorted, filler keys in the middle) and a key, and the rest is the block the table's
// entries, a sound-globals record and a targeting record are read from. No read may pass the block.
#include "framework/containers/breadth_first_keys.h"
#include "framework/schema/schema_types.h"
#include "render/fx/mfx/mfx_tables.h"
#include "resources/wad_data_view.h"
#include "script/interact_targeting.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16) return 0;
    uint32_t offset, count;
    uint64_t key;
    std::memcpy(&offset, data, 4);
    std::memcpy(&count, data + 4, 4);
    std::memcpy(&key, data + 8, 8);
    // The block on the heap (operator new[] aligns it for any record), exactly as long as the
    // input's rest, so the sanitizer sees any read past it.
    const size_t bytes = size - 16;
    const std::unique_ptr<uint8_t[]> storage(new uint8_t[bytes > 0 ? bytes : 1]);
    uint8_t* block = storage.get();
    std::memcpy(block, data + 16, bytes);
    const WadDataView view{block, block + bytes};

    // A map header {entries, count} at the block's start when it fits, its entries where the
    // input says.
    if (bytes >= 12) {
        const void* entries = block + (offset % (bytes + 64));
        std::memcpy(block, &entries, sizeof entries);
        std::memcpy(block + 8, &count, 4);
        (void)mfx_FindMapValue(block, key, view);
        (void)mfx_FindMapValue(block, ~uint64_t{0}, view);
        // What a caller may hand the search itself: the entries that lie in the block.
        const size_t at = offset % bytes;
        const auto fits = static_cast<int32_t>((bytes - at) / 16);
        const auto clamped = static_cast<int32_t>(count % uint32_t(fits + 1));
        if (EytzingerFindValue(block + at, key, clamped) != nullptr &&
            EytzingerFindKey(block + at, key, clamped) < 0)
            __builtin_trap();
    }

    // Records read in place are read only when they lie in the block.
    for (size_t at = 0; at + 4 <= bytes; at += 4 + (bytes / 8)) {
        if (const auto* sound = view.Record<dc::tSoundGlobals>(block + at)) {
            volatile float c = sound->SpeedOfSound;
            (void)c;
        }
        if (const auto* targeting = view.Record<dc::tInteractTargetingParameters>(block + at)) {
            InteractZoneTargeting zone;
            zone.CopyFrom(*targeting);
            volatile bool glint = zone.HasGlintExtents();
            (void)glint;
        }
    }
    return 0;
}
