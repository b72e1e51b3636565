// Fuzz target: a shader record as a package blob carries it, read within exactly the bytes given.
#include "render/ren/ren_shader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the stage; the rest is the blob, copied so a read past it is caught.
    const int32_t stage = data[0] % 5;
    const std::vector<uint8_t> blob(data + 1, data + size);
    renShaderCode code{};
    if (renReadShaderRecord(blob.data(), blob.size(), stage, &code)) {
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < code.size; ++i) sum = static_cast<uint8_t>(sum + code.bytes[i]);
        (void)sum;
    }
    return 0;
}
