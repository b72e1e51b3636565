// libFuzzer target of the map state reader: each input is a map state block, read over the map
// fixture with its length. After the states are applied, the saved block must read back over a
// reset map into the same saved bytes.
#include "core/system/debug_output.h"
#include "gameplay/quests/tests/map_fixture.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
void Quiet(const char*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready =
        (tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : &Quiet), true);
    (void)ready;
    static questtest::MapFixture fixture;
    if (size > 0xFFFF) return 0; // the save frames the block with 16 bits

    WorldMapData& map = WorldMapData::Instance();
    map.Build(fixture.Source(questtest::SharedHeap()));
    std::vector<uint8_t> block(data, data + size); // exactly its length, so overreads show
    map.LoadState(block.data(), uint32_t(block.size()));
    map.Update();

    std::vector<uint8_t> first(map.SaveStateSize());
    if (map.SaveState(first.data(), uint32_t(first.size())) != first.size()) __builtin_trap();
    map.Reset();
    if (!map.LoadState(first.data(), uint32_t(first.size()))) __builtin_trap();
    map.Update();
    std::vector<uint8_t> second(map.SaveStateSize());
    if (map.SaveState(second.data(), uint32_t(second.size())) != second.size()) __builtin_trap();
    if (first != second) __builtin_trap();
    map.Release();
    return 0;
}
