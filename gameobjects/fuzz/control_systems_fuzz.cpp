// libFuzzer target of the control-system tables: each input is a "CTRL_Systems" record as a
// package holds it once loaded, applied to a pad controller, which then evaluates it. The input
// starts with a fixup count n (one byte) and n 16-bit offsets; the rest is the package data,
// the record at its start. At each fixup offset (8-aligned, inside the data) the 64-bit value
// is a displacement from the data's start and becomes a pointer, as the package loader's
// fixups do. The last 32 bytes of the data also serve as the pad's values.
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/fuzz/go_fuzz_start.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

volatile float g_sink;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (GoFuzz_Start(), true);
    (void)ready;
    if (size < 1) return 0;
    const size_t fixups = data[0];
    const size_t header = 1 + 2 * fixups;
    if (size < header) return 0;
    const size_t bytes = size - header;
    std::vector<uint64_t> words((bytes + 7) / 8 + 1);
    uint8_t* package = reinterpret_cast<uint8_t*>(words.data());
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
    uint32_t values[kSysPadControlCount] = {};
    for (size_t i = 0; i < kSysPadControlCount && i < bytes; ++i) values[i] = package[bytes - 1 - i];

    const WadDataView view = {package, package + bytes};
    const ctrlSystemsRecord record = {view.Record<dc::tControlSystems>(package), view};
    ws::Controller controller(nullptr);
    float sum = 0.0f;
    for (uint8_t system = 0; system < 4; ++system) {
        controller.ApplyControlSystem(record, system);
        for (const uint32_t mask : {0u, ~0u, 0x00f0f0f0u}) {
            controller.UpdateControls({mask, ~mask ^ values[0], values});
            for (int32_t c = 0; c < C_NB_CONTROLS; ++c) sum += controller.Control(c);
            sum += static_cast<float>(controller.ControlBits() & 0xff);
        }
        sum += controller.GetUseWorldButton();
    }
    g_sink = sum;
    return 0;
}
