// libFuzzer target of the compass save block: each input is a block read with its length over
// the strip fixture. What the compass then writes must read back into the same records (their
// order may differ: the marker table places them by hash).
#include "core/system/debug_output.h"
#include "gameplay/compass/tests/compass_fixture.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Quiet(const char*) {}

void Fresh() {
    CompassSystem& compass = CompassSystem::Instance();
    compass.Construct();
    CompassGraph_Build();
    CompassGraph_UpdateActiveRegions();
}

/// The block with its marker records and closed ids sorted, so two orders compare equal.
std::vector<uint8_t> Canonical(const uint8_t* block, size_t size) {
    std::vector<uint8_t> out(block, block + size);
    const uint32_t n = block[26];
    const uint32_t k = block[27];
    std::vector<std::array<uint8_t, 48>> records(n);
    for (uint32_t i = 0; i < n; ++i) std::memcpy(records[i].data(), block + 32 + 48 * i, 48);
    std::sort(records.begin(), records.end());
    for (uint32_t i = 0; i < n; ++i) std::memcpy(out.data() + 32 + 48 * i, records[i].data(), 48);
    std::vector<uint64_t> closed(k + 1);
    std::memcpy(closed.data(), block + 32 + 48 * n, 8 * k);
    std::sort(closed.begin(), closed.begin() + k);
    std::memcpy(out.data() + 32 + 48 * n, closed.data(), 8 * k);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready =
        (tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : &Quiet), true);
    (void)ready;
    static compasstest::CompassFixture* fixture = [] {
        auto* made = new compasstest::CompassFixture;
        made->Install();
        return made;
    }();
    (void)fixture;
    CompassSystem& compass = CompassSystem::Instance();

    Fresh();
    std::vector<uint8_t> block(data, data + size); // exactly its length, so overreads show
    compass.ReadSaveBlock(block.data(), block.size());
    compass.CommitFlags();
    std::vector<uint8_t> first(kCompassBlockMaxBytes + 64, 0);
    const uint64_t firstSize = compass.WriteSaveBlock(first.data());
    if (firstSize > kCompassBlockMaxBytes) __builtin_trap();

    Fresh();
    compass.ReadSaveBlock(first.data(), firstSize);
    compass.CommitFlags();
    std::vector<uint8_t> second(kCompassBlockMaxBytes + 64, 0);
    const uint64_t secondSize = compass.WriteSaveBlock(second.data());
    if (secondSize != firstSize) __builtin_trap();
    if (Canonical(first.data(), firstSize) != Canonical(second.data(), secondSize)) __builtin_trap();
    return 0;
}
