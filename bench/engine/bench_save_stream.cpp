// A full main section, its framing and a prepared block filling the main buffer, written through
// the save byte stream in the 4 KiB pieces a block writer hands it, against one memcpy of the
// same bytes (the floor: the stream's bound checks and counting are its only extra cost).
#include "save/save_game.h"
#include "save/save_stream.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kPiece = 4096;
// The format word, the two empty level counts and the trailer leave this much for the block.
constexpr uint32_t kBlockBytes = kSaveMainSize - 4 - 8 - 8;

std::vector<uint8_t>& Block() {
    static std::vector<uint8_t> block = [] {
        std::vector<uint8_t> bytes(kBlockBytes);
        for (uint32_t i = 0; i < kBlockBytes; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
        return bytes;
    }();
    return block;
}

void WritePreparedBlock() {
    const std::vector<uint8_t>& block = Block();
    for (uint32_t done = 0; done < kBlockBytes; done += kPiece)
        SaveData_WriteBytes(block.data() + done, kBlockBytes - done < kPiece ? kBlockBytes - done : kPiece);
}

void Prepare() {
    static const bool ready = [] {
        testsupport::StartSmallMemory();
        if (SaveData_Init() == nullptr) std::abort();
        static SaveSectionCodec codec = SaveGame_FramingOnlyCodec();
        codec.writeMainBlocks = &WritePreparedBlock;
        SaveGame_SetSectionCodec(&codec);
        Block();
        return true;
    }();
    (void)ready;
}

void MainSectionThroughTheStream(benchmark::State& state) {
    Prepare();
    for (auto _ : state) {
        if (MainSection_WriteToBuffer(kSaveMainSize) != static_cast<int32_t>(kSaveMainSize))
            state.SkipWithError("the main section did not fill the buffer");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSaveMainSize);
}

void MainSectionFloor(benchmark::State& state) {
    Prepare();
    uint8_t* main = SaveData_Stream().main;
    for (auto _ : state) {
        std::memcpy(main, Block().data(), kBlockBytes);
        benchmark::DoNotOptimize(main);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSaveMainSize);
}

} // namespace

BENCHMARK(MainSectionThroughTheStream)->Name("MainSection/ours:write-bytes")->Unit(benchmark::kMicrosecond);
BENCHMARK(MainSectionFloor)->Name("MainSection/floor:memcpy")->Unit(benchmark::kMicrosecond);
