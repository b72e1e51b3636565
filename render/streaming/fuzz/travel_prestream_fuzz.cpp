// The "FastTravelPreStreams" asset as a package holds it: the input is the package data block
// with the asset at its start. Its array fields hold 32-bit offsets into the block that are
// made into addresses as the package's fixups would, out-of-range ones included, so the
// reader's bounds checks see everything; a table that passes is then walked by the machine.
#include "render/streaming/travel_prestream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constinit const uint8_t* g_block = nullptr;
constinit size_t g_size = 0;

void Relocate(uint8_t* field, const uint8_t* base) {
    uint32_t offset;
    std::memcpy(&offset, field, 4);
    const uint64_t address = reinterpret_cast<uint64_t>(base) + offset;
    std::memcpy(field, &address, 8);
}

const void* FindAsset(WadDataView* view) {
    *view = {g_block, g_block + g_size};
    return g_block;
}

int64_t g_now = 0;
int64_t Now() {
    return g_now += 1000;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(renTravelPreStreamAsset)) return 0;
    std::vector<uint64_t> storage((size + 7) / 8);
    auto* block = reinterpret_cast<uint8_t*>(storage.data());
    std::memcpy(block, data, size);
    Relocate(block, block);
    uint32_t first, count;
    std::memcpy(&first, data, 4);
    std::memcpy(&count, data + 8, 4);
    // Entries that lie in the block get their own arrays relocated.
    for (uint64_t i = 0; i < count && first % 4 == 0; ++i) {
        const uint64_t at = first + i * sizeof(renTravelPreStreamEntry);
        if (at + sizeof(renTravelPreStreamEntry) > size) break;
        Relocate(block + at + offsetof(renTravelPreStreamEntry, lodKeys), block);
        Relocate(block + at + offsetof(renTravelPreStreamEntry, cells), block);
    }

    g_block = block;
    g_size = size;
    renTravelPreStreamTable table;
    if (renTravelPreStreams_Read(block, {block, block + size}, &table)) {
        for (uint32_t i = 0; i < table.count; ++i) {
            const renTravelPreStreamEntry& entry = table.entries[i];
            volatile uint64_t sink = 0;
            for (uint32_t k = 0; k < entry.lodKeys.Count(); ++k) sink = sink + entry.lodKeys.Data()[k];
            for (uint32_t k = 0; k < entry.cells.Count(); ++k) sink = sink + entry.cells.Data()[k].level;
        }
    }
    renTravelPreStreamHooks hooks;
    hooks.findAsset = &FindAsset;
    hooks.now = &Now;
    hooks.frequency = 1000;
    hooks.lodManager = [] { return static_cast<renStreamedLodManager*>(nullptr); };
    renTravelPreStream_Install(&hooks);
    renTravelPreStreamReset();
    const float origin[4] = {0, 0, 0, 1};
    renTravelPreStreamBegin(origin, 5000);
    for (int32_t frame = 0; frame < 4; ++frame) renTravelPreStreamUpdate();
    renTravelPreStream_Install(nullptr);
    return 0;
}
