// One 64 MiB batch through the TexStream reader (sixteen 4 MiB reads issued into staging before
// any is waited on, then sixteen copies into the committed memory of sixteen streamed
// textures) against pread of the same ranges into a buffer and memcpy into the same
// destinations on the calling thread. `floor:pread_memcpy` is our own bound: the same bytes
// moved with no hand-over and no file worker. Both read from the page cache after the first pass.
#include "filesystem/mount.h"
#include "render/streaming/streamed_tex.h"
#include "render/streaming/tex_stream_reader.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Both benchmarks move the same file ranges into slot memory and differ in who does the work. A
// shared temporary file is written once, with the engine's file system started over its folder,
// and removed at exit. The reader side builds its command batch once, then submits it and polls
// until idle in each iteration; the floor side reads all ranges into staging and then copies them,
// in the same two phases. Each side has its own set of targets.
constexpr uint32_t kReads = 16;
constexpr uint32_t kReadBytes = 4u << 20;

struct BenchFile {
    std::string folder;
    std::string path;

    BenchFile() {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
        char pattern[] = "/tmp/wyrm-bench-tex-XXXXXX";
        folder = mkdtemp(pattern);
        path = folder + "/Bench.texpack";
        std::vector<char> bytes(size_t{kReads} * kReadBytes);
        // i * 31 alone would repeat every 256 bytes; the i >> 12 term shifts the pattern by one
        // every 4,096. Byte 0 is 0 and byte 4,096 is 1.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + (i >> 12));
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the stream, so the bytes are handed over before anything reads the file.
        out.close();
        setenv("PUB_PATH", folder.c_str(), 1);
        sysStartFileSystem();
    }
    ~BenchFile() {
        sysStopFileSystem();
        std::error_code ignored;
        // The error_code form reports a failure without throwing, which would end the process from
        // a destructor.
        std::filesystem::remove_all(folder, ignored);
    }
};

BenchFile& File() {
    static BenchFile file;
    return file;
}

// The slots point into the vectors' heap storage, so memory must not be resized, and a copied
// Targets would still point into the first one.
struct Targets {
    renStreamedTex slots[kReads];
    std::vector<std::vector<uint8_t>> memory;
    Targets() : memory(kReads, std::vector<uint8_t>(kReadBytes)) {
        for (uint32_t i = 0; i < kReads; ++i) {
            slots[i].memory = memory[i].data();
            slots[i].reservedPages = slots[i].committedPages = kReadBytes / kStreamedTexPageBytes;
            slots[i].reservedBytes = kReadBytes;
        }
    }
};

void TexBatch_Reader(benchmark::State& state) {
    BenchFile& file = File();
    // Declared ahead of the reader so that the slots outlive it.
    Targets targets;
    renTexStreamReader reader;
    if (!reader.Start(targets.slots, kReads)) {
        state.SkipWithError("no reader");
        return;
    }
    // One open, then the reads at 1 to 16, then the copies at 17 to 32. Read 3 sits at index 4
    // with file offset 12 MiB, and its copy at index 20.
    std::vector<renTexStreamCmd> batch(1 + 2 * kReads);
    renTexStreamCmd_Open(&batch[0], nullptr, file.path.c_str());
    for (uint32_t i = 0; i < kReads; ++i) {
        renTexStreamCmd_Read(&batch[1 + i], &targets.slots[i], uint64_t{i} * kReadBytes, kReadBytes);
        renTexStreamCmd_Copy(&batch[1 + kReads + i], &targets.slots[i], targets.slots[i].memory, kReadBytes);
    }
    for (auto _ : state) {
        if (!reader.Submit(batch.data(), static_cast<int32_t>(batch.size()))) {
            state.SkipWithError("busy");
            break;
        }
        while (!reader.IsIdle()) std::this_thread::sleep_for(std::chrono::microseconds(50));
        if (!reader.IsWanted(&targets.slots[kReads - 1])) {
            state.SkipWithError("a read failed");
            break;
        }
        benchmark::DoNotOptimize(targets.memory.back().data());
    }
    reader.Shutdown();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kReads * kReadBytes);
}

void TexBatch_PreadMemcpy(benchmark::State& state) {
    BenchFile& file = File();
    Targets targets;
    std::vector<uint8_t> staging(size_t{kReads} * kReadBytes);
    const int fd = open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    for (auto _ : state) {
        uint64_t total = 0;
        for (uint32_t i = 0; i < kReads; ++i) {
            const ssize_t n = pread(fd, staging.data() + size_t{i} * kReadBytes, kReadBytes,
                                    static_cast<off_t>(uint64_t{i} * kReadBytes));
            if (n > 0) total += static_cast<uint64_t>(n);
        }
        for (uint32_t i = 0; i < kReads; ++i)
            std::memcpy(targets.memory[i].data(), staging.data() + size_t{i} * kReadBytes, kReadBytes);
        // A failed pread adds nothing, so a bad descriptor leaves total at 0 and a partial read
        // leaves it under 67,108,864; both are reported here.
        if (total != uint64_t{kReads} * kReadBytes) state.SkipWithError("short read");
        benchmark::DoNotOptimize(targets.memory.back().data());
    }
    close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kReads * kReadBytes);
}

// The calling thread mostly sleeps while the batch runs, so wall time is the measure; its own CPU
// time would miss the work.
BENCHMARK(TexBatch_Reader)->Name("TexBatch64MiB/ours:reader")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TexBatch_PreadMemcpy)
    ->Name("TexBatch64MiB/floor:pread_memcpy")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
