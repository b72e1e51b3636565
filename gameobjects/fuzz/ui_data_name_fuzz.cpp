// Record names of UI data files: any bytes, any record number (clang with libFuzzer only). The
// name must lie inside the input and be terminated there.
#include "gameobjects/go_small_records.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t n = data[0];
    // A copy of exactly the file's bytes, so any read past them is caught.
    std::vector<unsigned char> file(data + 1, data + size);
    const char* name = UiDataFile_RecordName(file.data(), file.size(), n);
    if (name[0] != '\0') {
        const auto* at = reinterpret_cast<const unsigned char*>(name);
        if (at < file.data() || at >= file.data() + file.size()) std::abort();
        if (std::memchr(at, 0, static_cast<size_t>(file.data() + file.size() - at)) == nullptr) std::abort();
    }
    return 0;
}
