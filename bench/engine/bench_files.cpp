// Reading a 256 MiB file through the asynchronous file queue against a plain pread loop, and
// reading a compressed file through the OS file layer against zlib's inflate over the same
// file. Both read from the page cache after the first pass.
#include "filesystem/async_file.h"
#include "filesystem/mount.h"
#include "filesystem/os_file.h"
#include "filesystem/sys_file.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Builds two generated files on first use and times four ways of reading them back, two over the
// raw file and two over the compressed one. Each benchmark fetches the shared files before its
// timed loop, so their creation is never measured. Each pass counts the bytes it got and reports
// an error when the total differs from the full size. Throughput is counted in uncompressed bytes,
// which keeps the two inflate rows comparable.
constexpr uint64_t kRawSize = 256ull << 20;
// Must divide kRawSize: the write loop, the pread loop and the request index count whole pieces,
// 256 / 4 = 64.
constexpr uint64_t kPiece = 4ull << 20;
constexpr uint64_t kPackedSize = 64ull << 20;
// Must divide kPackedSize and be no larger than kPiece, because the packed data is built in the
// same block buffer.
constexpr uint64_t kReadPiece = 1ull << 20;

// The benchmark files in a temporary folder, made once and removed at exit.
struct BenchFiles {
    std::string folder;
    std::string raw;
    std::string packed;

    BenchFiles() {
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/wyrm-bench-files-XXXXXX";
        folder = mkdtemp(pattern);
        raw = folder + "/raw.bin";
        packed = folder + "/packed.bin";
        std::vector<uint8_t> block(kPiece);
        // Must not be zero: the xorshift steps below would then yield zero forever. The fixed
        // start gives the same bytes on each run.
        uint64_t state = 0x9E3779B97F4A7C15ull;
        OSFileEntry* out = OSFile_Open(raw.c_str(), "wb", 0);
        for (uint64_t written = 0; written < kRawSize; written += kPiece) {
            for (uint8_t& byte : block) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                byte = static_cast<uint8_t>(state);
            }
            OSFile_Write(out, block.data(), block.size());
        }
        OSFile_Close(out, 0);

        // Compressible bytes: runs of a few symbols.
        out = OSFile_OpenStream(packed.c_str(), "wb", kOSFileCompress);
        for (uint64_t written = 0; written < kPackedSize; written += kReadPiece) {
            for (size_t i = 0; i < kReadPiece;) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                // The top four bits give 0 to 15, so a run is 1 to 16 bytes long. The low four
                // bits pick its letter, 'a' to 'p'.
                const size_t run = 1 + (state >> 60);
                // The second test cuts the last run at the end of the piece.
                for (size_t j = 0; j < run && i < kReadPiece; ++j)
                    block[i++] = static_cast<uint8_t>('a' + (state & 15));
            }
            OSFile_Write(out, block.data(), kReadPiece);
        }
        OSFile_CloseStream(out);

        setenv("PUB_PATH", folder.c_str(), 1);
        sysStartFileSystem();
    }
    ~BenchFiles() {
        sysStopFileSystem();
        // The overload with an error code reports a failed removal there; an exception leaving a
        // destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

BenchFiles& Files() {
    static BenchFiles files;
    return files;
}

void ReadFile_Queue(benchmark::State& state) {
    BenchFiles& files = Files();
    // The vector zeroes its bytes, so the buffer's pages are touched before timing starts.
    std::vector<uint8_t> buffer(kRawSize);
    sysFile file;
    file.OpenPath(files.raw.c_str(), 0, kAsyncFileDefaultQueue);
    // Spins until the open has finished, which keeps its cost out of the timed loop.
    while (!file.PollOpen()) {
    }
    for (auto _ : state) {
        // 64 pieces in flight; they finish in order, so the last one ends the read.
        file.Read(buffer.data(), 0, kRawSize, 0, kPiece);
        // Index 256 / 4 - 1 = 63. Waiting first means the poll below can treat an unfinished read
        // as a failure.
        AsyncFile_Wait(file.requests[kRawSize / kPiece - 1]);
        uint64_t total = 0;
        if (!file.PollRead(-1, &total) || total != kRawSize) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRawSize));
}

void ReadFile_Pread(benchmark::State& state) {
    BenchFiles& files = Files();
    std::vector<uint8_t> buffer(kRawSize);
    int fd = open(files.raw.c_str(), O_RDONLY | O_CLOEXEC);
    for (auto _ : state) {
        uint64_t total = 0;
        for (uint64_t at = 0; at < kRawSize; at += kPiece) {
            ssize_t n = pread(fd, buffer.data() + at, kPiece, static_cast<off_t>(at));
            // An error or end of file adds nothing, and a partial read is not resumed: one piece
            // that returns 1 MiB leaves the total 3 MiB short.
            if (n > 0) total += static_cast<uint64_t>(n);
        }
        if (total != kRawSize) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kRawSize));
}

void Inflate_Stream(benchmark::State& state) {
    BenchFiles& files = Files();
    std::vector<uint8_t> out(kReadPiece);
    for (auto _ : state) {
        // Opened anew on each pass, as in the zlib loop, so both rows include the cost of opening.
        OSFileEntry* file = OSFile_OpenStream(files.packed.c_str(), "rb", 0);
        uint64_t total = 0;
        // The size test comes first, so no read is tried past the last piece. A short read ends
        // the loop uncounted.
        while (total < kPackedSize && OSFile_Read(file, out.data(), kReadPiece) == kReadPiece)
            total += kReadPiece;
        OSFile_CloseStream(file);
        if (total != kPackedSize) state.SkipWithError("short read");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPackedSize));
}

void Inflate_Zlib(benchmark::State& state) {
    BenchFiles& files = Files();
    std::vector<uint8_t> in(64 * 1024);
    std::vector<uint8_t> out(kReadPiece);
    for (auto _ : state) {
        int fd = open(files.packed.c_str(), O_RDONLY | O_CLOEXEC);
        // inflate must start at the zlib stream itself, just after the file's own header.
        lseek(fd, kCompressedHeaderSize, SEEK_SET);
        // Zeroed fields select zlib's default allocator, and avail_in of 0 makes the first turn
        // read input.
        z_stream z{};
        inflateInit2(&z, 15);
        uint64_t total = 0;
        int result = Z_OK;
        while (result != Z_STREAM_END) {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            while (z.avail_out > 0 && result != Z_STREAM_END) {
                // Input left over from one output piece is used up in the next before more is
                // read.
                if (z.avail_in == 0) {
                    ssize_t n = read(fd, in.data(), in.size());
                    if (n <= 0) break;
                    z.next_in = in.data();
                    z.avail_in = static_cast<uInt>(n);
                }
                result = inflate(&z, Z_NO_FLUSH);
                if (result != Z_OK && result != Z_STREAM_END) break;
            }
            // Counts only what was produced. If the 64th piece fills before the stream's end is
            // seen, a further pass adds 0.
            total += out.size() - z.avail_out;
            // The break after inflate leaves only the inner loop, so its error is tested again
            // here.
            if (result != Z_OK && result != Z_STREAM_END) break;
        }
        inflateEnd(&z);
        close(fd);
        if (total != kPackedSize) state.SkipWithError("short read");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPackedSize));
}

// Wall time, because time spent blocked in the wait would not show in this thread's CPU time.
BENCHMARK(ReadFile_Queue)->Name("ReadFile256MiB/ours:queue")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadFile_Pread)->Name("ReadFile256MiB/peer:pread")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Inflate_Stream)
    ->Name("Inflate64MiB/ours:stream")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK(Inflate_Zlib)
    ->Name("Inflate64MiB/peer:zlib")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->UseRealTime();

} // namespace
