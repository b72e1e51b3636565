// libFuzzer target of the compressed file format: the input is written to a file and read
// through OSFile_OpenStream in reads of varied sizes, then sought back to its start and
// forward again. A read answers all it was asked or nothing, the position follows the bytes
// that arrived, and the bytes read after going back are the bytes read the first time.
#include "core/system/debug_output.h"
#include "filesystem/os_file.h"
#include "testsupport/fuzz_temp_folder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void QuietCompressed(const char*) {}

constexpr uint64_t kReadCap = 1u << 20; // what one input may inflate to before we stop reading

std::string MakeFilePath() {
    return testsupport::FuzzTempFolder("compressed_fuzz") + "/input.bin";
}

// The read sizes: from the input's last bytes, so the fuzzer steers them too.
uint64_t ReadSize(const uint8_t* data, size_t size, size_t step) {
    if (size == 0) return 1;
    return 1 + (static_cast<uint64_t>(data[size - 1 - step % size]) * 37u) % 5000u;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : &QuietCompressed);
        return MakeFilePath();
    }();
    {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) std::abort();
        if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
        std::fclose(out);
    }
    OSFileEntry* file = OSFile_OpenStream(path.c_str(), "rb", 0);
    if (file == nullptr) return 0;

    std::vector<uint8_t> first;
    std::vector<uint8_t> chunk;
    for (size_t step = 0; first.size() < kReadCap; ++step) {
        const uint64_t want = ReadSize(data, size, step);
        chunk.assign(want, 0);
        const uint64_t got = OSFile_Read(file, chunk.data(), want);
        if (OSFile_IsCompressed(file) && got != 0 && got != want) std::abort();
        if (got > want) std::abort();
        first.insert(first.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
        if (OSFile_Tell(file) != static_cast<int64_t>(first.size())) std::abort();
        if (got < want) break;
    }

    if (OSFile_Seek(file, 0, 0)) {
        std::vector<uint8_t> again(first.size());
        const uint64_t got = again.empty() ? 0 : OSFile_Read(file, again.data(), again.size());
        if (got == again.size() && again != first) std::abort();
        // Forward from the start to the end (a compressed file inflates everything on the way).
        if (OSFile_Size(file) <= kReadCap) OSFile_Seek(file, 0, 2);
    }
    OSFile_CloseStream(file);
    return 0;
}
