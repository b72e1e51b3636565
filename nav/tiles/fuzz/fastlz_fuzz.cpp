// libFuzzer target of our FastLZ coder: the input, as a block, is decoded into a buffer that
// ends where the decoder must stop (an answer past it, or past the block, is a fault), and, as
// data, is compressed at both levels (into exactly the room FastLZ_MaxCompressedSize gives,
// and into one byte less than the block took, which must be refused) and decoded back to the
// same bytes.
#include "nav/tiles/fastlz.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    const auto n = static_cast<int32_t>(size);
    // As a block: the first byte also picks the room (so short rooms are reached).
    const int32_t room = size == 0 ? 0 : int32_t(data[0]) * 64 + n;
    std::vector<uint8_t> decoded(size_t(room) + 1, 0xA5);
    const int32_t got = FastLZ_Decompress(data, n, decoded.data(), room);
    if (got > room || got < -1) std::abort();
    if (decoded[size_t(room)] != 0xA5) std::abort(); // wrote past its room

    // As data: both levels round-trip.
    for (int32_t level : {1, 2}) {
        std::vector<uint8_t> packed(size_t(FastLZ_MaxCompressedSize(n)));
        const int32_t bytes = FastLZ_Compress(level, data, n, packed.data(), int32_t(packed.size()));
        if (bytes < 0 || bytes > int32_t(packed.size())) std::abort();
        if (bytes > 0 && (packed[0] >> 5) != uint32_t(level - 1)) std::abort();
        std::vector<uint8_t> back(size + 1, 0x5A);
        if (FastLZ_Decompress(packed.data(), bytes, back.data(), n) != n) std::abort();
        if (n > 0 && std::memcmp(back.data(), data, size) != 0) std::abort();
        if (back[size] != 0x5A) std::abort();
        if (bytes > 0) {
            std::vector<uint8_t> tight(size_t(bytes - 1) + 1, 0xC3);
            if (FastLZ_Compress(level, data, n, tight.data(), bytes - 1) != -1) std::abort();
            if (tight[size_t(bytes - 1)] != 0xC3) std::abort();
        }
    }
    return 0;
}
