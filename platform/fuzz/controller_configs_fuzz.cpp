// libFuzzer target of the controller layouts' reader: each input is a "ControllerConfigs" block
// as a package holds it once loaded. The input starts with a fixup count n (one byte) and n
// 16-bit offsets; the rest is the package data, the block at its start. At each fixup offset
// (8-aligned, inside the data) the 64-bit value is a displacement from the data's start and
// becomes a pointer, as the package loader's fixups do; every other word stays as it is.
#include "core/system/debug_output.h"
#include "platform/input/controller_layouts.h"
#include "platform/input/pad_input_state.h"
#include "platform/input/pad_list.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Quiet(const char*) {}

volatile uint32_t g_sink;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready =
        (tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : &Quiet), true);
    (void)ready;
    if (size < 1) return 0;
    const size_t fixups = data[0];
    const size_t header = 1 + 2 * fixups;
    if (size < header) return 0;
    // 8-aligned package data of exactly the input's length.
    std::vector<uint64_t> words((size - header + 7) / 8 + 1);
    uint8_t* package = reinterpret_cast<uint8_t*>(words.data());
    const size_t bytes = size - header;
    std::memcpy(package, data + header, bytes);
    for (size_t i = 0; i < fixups; ++i) {
        const size_t at =
            (static_cast<size_t>(data[1 + 2 * i]) | static_cast<size_t>(data[2 + 2 * i]) << 8) & ~size_t{7};
        if (at + 8 > bytes) continue;
        uint64_t displacement;
        std::memcpy(&displacement, package + at, 8);
        const uintptr_t pointer = reinterpret_cast<uintptr_t>(package) + displacement;
        std::memcpy(package + at, &pointer, 8);
    }
    PadInput_SetUpPlayers(Pads_List().defaultOrder);
    ControllerConfigs_Set(package, package, bytes);
    uint32_t sum = 0;
    for (int32_t type = -1; type <= kControllerConfigTypeCount; ++type)
        for (int32_t id = -1; id < 4; ++id) {
            sum += ApplyControllerLayout(id & 1, type, id) ? 1u : 0u;
            sum += static_cast<uint32_t>(std::strlen(GetControllerLayoutName(type, id)));
        }
    for (int32_t player = 0; player < kPadPlayerCount; ++player)
        for (int32_t control = 0; control < kPadMaxControls; ++control)
            sum += PadInput_Player(player)->order[control] + PadInput_Player(player)->inverseOrder[control];
    g_sink = sum;
    ControllerConfigs_Set(nullptr, nullptr, 0);
    return 0;
}
