// A checkpoint's main section with the level section of 20 levels, each with its full block
// (4 KiB of level stream), written through the save-data stream by the game's codec, against
// copying the same bytes once (the floor: any writer moves them at least once).
#include "app/streaming/detail/wad_stream_state.h"
#include "app/streaming/level_section.h"
#include "save/save_game.h"
#include "save/save_sections.h"
#include "save/save_stream.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Both benchmarks share one SectionsBench, built on the first Get(). Its constructor starts memory
// and the save data, installs the level section functions and the game's codec, fills the level
// records and writes the section once, keeping its length and a copy of its bytes. The timed loops
// rely on that state: one writes the section again and checks that its length has not moved, the
// other copies the kept bytes. Both report the same byte count for each iteration, so their rates
// compare directly.
constexpr int32_t kLevels = 20;
constexpr uint32_t kFullBlockBytes = 4096;

struct SectionsBench {
    std::vector<uint8_t> copy;
    std::vector<uint8_t> source;
    uint32_t length = 0;

    SectionsBench() {
        testsupport::StartSmallMemory();
        if (SaveData_Init() == nullptr) std::abort();
        LevelRecords_InstallSpanWalker();
        SaveSectionServices services{};
        services.writeLevelSection = &LevelSection_Write;
        services.readLevelSection = &LevelSection_Read;
        SaveSections_SetServices(&services);
        SaveGame_SetSectionCodec(&SaveGame_GameCodec());
        WadStreamState& s = WadStream_State();
        std::vector<uint8_t> block(kFullBlockBytes);
        for (int32_t i = 0; i < kLevels; ++i) {
            WadLevelRecord& record = s.levels[i];
            record = WadLevelRecord{};
            std::snprintf(record.name, sizeof record.name, "Zez%03d_Level", i);
            record.id = i + kWadIdFirstLevel;
            record.slot = -1;
            // The cast keeps the low 8 bits, and adding i shifts the pattern from level to level:
            // level 3 at j = 40 gives 283, stored as 27.
            for (uint32_t j = 0; j < kFullBlockBytes; ++j) block[j] = static_cast<uint8_t>(j * 7 + i);
            SaveSpan_Assign(&record.saved[kWadSavedFull], kFullBlockBytes, block.data());
        }
        s.levelCount = kLevels;
        length = Write();
        // Taken before the timed loop writes into main again, so the floor reads from memory of
        // its own.
        source.assign(SaveData_Stream().main, SaveData_Stream().main + length);
        copy.resize(length);
    }
    static uint32_t Write() {
        // A zero or negative result becomes 0; cast directly, -1 would turn into a length of
        // 4294967295.
        const int32_t length = MainSection_WriteToBuffer(kSaveMainSize);
        return length > 0 ? static_cast<uint32_t>(length) : 0;
    }
    static SectionsBench& Get() {
        static SectionsBench bench;
        return bench;
    }
};

void MainSectionWith20Levels_Ours(benchmark::State& state) {
    SectionsBench& bench = SectionsBench::Get();
    for (auto _ : state) {
        const uint32_t length = SectionsBench::Write();
        if (length != bench.length) state.SkipWithError("the section changed");
        benchmark::DoNotOptimize(SaveData_Stream().main);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bench.length);
}

void MainSectionWith20Levels_Floor(benchmark::State& state) {
    SectionsBench& bench = SectionsBench::Get();
    for (auto _ : state) {
        std::memcpy(bench.copy.data(), bench.source.data(), bench.length);
        benchmark::DoNotOptimize(bench.copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bench.length);
}

} // namespace

BENCHMARK(MainSectionWith20Levels_Ours)->Name("MainSectionWith20Levels/ours:game_codec");
BENCHMARK(MainSectionWith20Levels_Floor)->Name("MainSectionWith20Levels/floor:memcpy_same_bytes");
