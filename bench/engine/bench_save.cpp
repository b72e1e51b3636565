// A full save (slot header, the three sections at their largest, the commit mark) through the
// save-data queue and its flush, against the floor of writing the same bytes straight to the
// container with pwrite and one fdatasync. The queue syncs after the header and before the mark
// as well, which is what keeps a save cut short from reading as valid. Also the caller's own
// cost, queueing the save, against copying the same bytes once (its floor).
#include "platform/save/save_data.h"
#include "shim/win32/known_folder.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t kSlot = 10;
constexpr uint32_t kLengths[3] = {kSection1Max, kSection2Max, kSection3MaxLayout1};
constexpr uint32_t kOffsets[3] = {kSection1OffsetLayout1, kSection2Offset, kSection3Offset};

struct SaveBench {
    std::string folder;
    std::vector<uint8_t> sections[3];
    std::vector<uint8_t> copy; // the memcpy floor's destination

    SaveBench() {
        testsupport::StartSmallMemory();
        char pattern[] = "/tmp/wyrm-bench-save-XXXXXX";
        folder = mkdtemp(pattern);
        win32::SHSetKnownFolderPath(win32::FOLDERID_SavedGames, 0, nullptr, folder.c_str());
        for (int i = 0; i < 3; ++i) {
            sections[i].resize(kLengths[i]);
            for (uint32_t j = 0; j < kLengths[i]; ++j) sections[i][j] = static_cast<uint8_t>(j * 31 + i);
        }
        copy.resize(kLengths[0] + kLengths[1] + kLengths[2] + kSlotHeaderSize + 4);
        if (!SaveData_InitLocation() || !SaveData_CreateWriteQueue()) std::abort();
        SaveDataServices services{};
        services.sections = [] {
            SaveSections out{};
            for (int i = 0; i < 3; ++i) {
                out.data[i] = Get().sections[i].data();
                out.length[i] = kLengths[i];
            }
            return out;
        };
        SaveData_SetServices(services);
        SaveSlotHeader& header = *SaveData_CurrentSlotHeader();
        header.kind = kSlotKindValid;
        header.layoutFlag = 1;
        header.section1Length = static_cast<int32_t>(kLengths[0]);
        header.section2Length = static_cast<int32_t>(kLengths[1]);
        header.section3Length = static_cast<int32_t>(kLengths[2]);
    }
    ~SaveBench() {
        SaveData_Reset();
        std::filesystem::remove_all(folder);
    }
    static SaveBench& Get() {
        static SaveBench bench;
        return bench;
    }
};

void FullSaveThroughTheQueue(benchmark::State& state) {
    SaveBench::Get();
    for (auto _ : state) {
        SaveData_WriteManualSlot(kSlot);
        SaveData_Flush();
        if (SaveData_QueuedCount() != 0) state.SkipWithError("the save was not written");
    }
}

void FullSaveFloor(benchmark::State& state) {
    SaveBench& bench = SaveBench::Get();
    SaveSlotHeader header = *SaveData_CurrentSlotHeader();
    const int64_t base = SaveSlot_Offset(kSlot);
    const int32_t mark = kSlotKindValid;
    for (auto _ : state) {
        const int fd = open(SaveData_GetPath(), O_WRONLY);
        bool ok = fd >= 0 && pwrite(fd, &header, sizeof header, base) == sizeof header;
        for (int i = 0; i < 3; ++i)
            ok = ok && pwrite(fd, bench.sections[i].data(), kLengths[i], base + kOffsets[i]) ==
                           static_cast<ssize_t>(kLengths[i]);
        ok = ok && pwrite(fd, &mark, sizeof mark, base + kSlotKindOffset) == sizeof mark;
        ok = ok && fdatasync(fd) == 0;
        if (fd >= 0) close(fd);
        if (!ok) state.SkipWithError("the floor's write failed");
    }
}

void QueueASave(benchmark::State& state) {
    SaveBench::Get();
    for (auto _ : state) {
        SaveData_WriteManualSlot(kSlot);
        state.PauseTiming();
        SaveData_CreateWriteQueue(); // emptied without writing
        state.ResumeTiming();
    }
}

void QueueASaveFloor(benchmark::State& state) {
    SaveBench& bench = SaveBench::Get();
    for (auto _ : state) {
        uint8_t* out = bench.copy.data();
        std::memcpy(out, SaveData_CurrentSlotHeader(), kSlotHeaderSize);
        out += kSlotHeaderSize;
        for (int i = 0; i < 3; ++i) {
            std::memcpy(out, bench.sections[i].data(), kLengths[i]);
            out += kLengths[i];
        }
        benchmark::DoNotOptimize(bench.copy.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(FullSaveThroughTheQueue)->Name("FullSave/ours:queue-and-flush")->Unit(benchmark::kMicrosecond);
BENCHMARK(FullSaveFloor)->Name("FullSave/floor:pwrite-fdatasync")->Unit(benchmark::kMicrosecond);
BENCHMARK(QueueASave)->Name("QueueSave/ours:write-manual-slot")->Unit(benchmark::kMicrosecond);
BENCHMARK(QueueASaveFloor)->Name("QueueSave/floor:memcpy")->Unit(benchmark::kMicrosecond);
