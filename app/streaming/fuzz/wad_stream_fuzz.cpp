// libFuzzer target of what the streaming manager reads from data: the first byte picks the
// reader, the rest is its input. JSON dependency files and "ResourceWads" texts go in as they
// are; table records (the size table, the global table, a package's tWadInfo) go in as a
// package's data block, in which every 8-byte word whose value is an offset inside the block
// becomes a pointer to that offset (as the loader's fixups make them), so that the readers
// meet pointers inside, at the edge of and outside their data. The load table's input begins
// with the three keys it is asked about. Wanted-list texts go in as lines of names, and the
// companion's saved pickup image as it is.
#include "app/streaming/companion.h"
#include "app/streaming/wad_stream.h"
#include "app/streaming/wad_stream_json.h"
#include "app/streaming/wad_stream_tables.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Quiet(const char*) {}

void Need(const char* name, void*) {
    volatile size_t length = std::strlen(name);
    (void)length;
}

/// The input as a data block at least `minimum` bytes long, its offsets made pointers.
std::vector<uint64_t> Block(const uint8_t* data, size_t size, size_t minimum, WadDataView* view) {
    const size_t bytes = size > minimum ? size : minimum;
    std::vector<uint64_t> words((bytes + 7) / 8, 0);
    std::memcpy(words.data(), data, size);
    auto* base = reinterpret_cast<uint8_t*>(words.data());
    for (uint64_t& word : words)
        if (word < bytes) word = reinterpret_cast<uint64_t>(base + word);
    *view = {base, base + bytes};
    return words;
}

uint64_t WadHash(const char* name) {
    return StringHash64NoCase(name, StringHash64NoCase("WAD_"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        if (std::getenv("WYRM_FUZZ_LOG") == nullptr) tb::SetDebugSink(&Quiet);
        return true;
    }();
    (void)quiet;
    if (size == 0) return 0;
    const uint8_t reader = data[0] % 8;
    ++data;
    --size;
    WadDataView view{};
    switch (reader) {
    case 0: {
        std::vector<uint8_t> block(WadJson_BlockSize(size < kWadJsonMaxText ? size : kWadJsonMaxText) + 16);
        auto* aligned =
            reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(block.data()) + 15) & ~uintptr_t(15));
        const auto* text = reinterpret_cast<const char*>(data);
        if (WadJsonDoc* document = WadJson_Parse(text, size, aligned, block.size() - 16, "fuzz")) {
            WadJson_ForEachNeed(document, "required_resources", &Need, nullptr, "fuzz");
            WadJson_ForEachNeed(document, "Zez100_Uzazi", &Need, nullptr, "fuzz");
            WadJson_Destroy(document);
        }
        break;
    }
    case 1:
        WadResourceWads_ForEachNeed(reinterpret_cast<const char*>(data), size, &Need, nullptr, "fuzz");
        break;
    case 2: {
        auto words = Block(data, size, sizeof(dc::tWadSizeTable), &view);
        const auto* table = reinterpret_cast<const dc::tWadSizeTable*>(words.data());
        uint64_t heap = 0;
        for (const char* name : {"default", "R_Perm", "Zez100_Uzazi"}) {
            WadTables_HeapSize(table, view, WadHash(name), &heap, name);
            WadTables_Group(table, view, WadHash(name));
        }
        break;
    }
    case 3: {
        auto words = Block(data, size, sizeof(dc::tGlobal), &view);
        const auto* global = reinterpret_cast<const dc::tGlobal*>(words.data());
        if (const char* name = WadTables_PlayerWadName(global, view, 0)) Need(name, nullptr);
        WadTables_PlayerConfiguration(global, view, 1);
        static FactionStore factions;
        if (WadTables_ReadFactions(global, view, &factions)) {
            FactionTable_Install(&factions.table);
            (void)Faction_IsHostile(size > 0 ? data[0] : 0, size > 1 ? data[1] : 0);
            FactionTable_Install(nullptr);
        }
        break;
    }
    case 5: {
        uint64_t keys[3] = {};
        const size_t keyBytes = size < sizeof keys ? size : sizeof keys;
        std::memcpy(keys, data, keyBytes);
        auto words = Block(data + keyBytes, size - keyBytes, sizeof(dc::tWadLoadTable), &view);
        const auto* table = reinterpret_cast<const dc::tWadLoadTable*>(words.data());
        const char* names[64];
        for (uint64_t level : {keys[0], StringHash64NoCase("Zez100_Uzazi")}) {
            WadTables_IsLocationLevel(table, view, level);
            for (int32_t i = 0, n = WadTables_LocationLoads(table, view, level, keys[1], names, 64); i < n;
                 ++i)
                Need(names[i], nullptr);
            for (int32_t i = 0, n = WadTables_GroupLoads(table, view, level, keys[1], keys[2], names, 64);
                 i < n; ++i)
                Need(names[i], nullptr);
        }
        break;
    }
    case 6: {
        // Lines of names, as a script or a save hands them over.
        std::vector<char> text(data, data + size);
        text.push_back('\n');
        std::vector<const char*> names;
        char* start = text.data();
        for (char& c : text) {
            if (c != '\n') continue;
            c = '\0';
            names.push_back(start);
            start = &c + 1;
        }
        for (const char* entry : names) {
            char name[kWadLevelNameSize];
            bool inactive = false;
            if (WadStream_ParseWantedEntry(entry, name, sizeof name, &inactive)) Need(name, nullptr);
        }
        WadStream_StoreWanted(static_cast<int32_t>(names.size()), names.data());
        break;
    }
    case 7: {
        uint32_t count = 0;
        Companion_CheckPickupImage(data, size, 1026, &count);
        break;
    }
    default: {
        auto words = Block(data, size, sizeof(dc::tWadInfo), &view);
        const auto* info = reinterpret_cast<const dc::tWadInfo*>(words.data());
        int32_t pickups[kWadLevelPickupCount];
        WadTables_RequiredPickups(info, view, pickups, kWadLevelPickupCount);
        WadPoolCount pools[64];
        WadTables_MemoryPools(info, view, pools, 64);
        WadTables_GoPools(info, view, pools, 64);
        WadLuaMemory heaps[64];
        WadTables_LuaMemory(info, view, heaps, 64);
        break;
    }
    }
    return 0;
}
