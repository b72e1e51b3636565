// Key glyph names of every key code 0-255 under the French (AZERTY) layout, as the controls
// menu asks for them: ours runs GetKeyGlyphName (the code's virtual key, or the character lookup
// above 81; the key's US English scan code, the key there on the current layout and its
// character; the character and name tables). The floor is the work the lookup cannot skip: the
// same three layout calls for each code with a virtual key and one index into the key-name
// table per code.
#include "generated/key_codes.h"
#include "platform/input/key_glyphs.h"
#include "platform/input/key_names.h"
#include "shim/rawinput/keyboard_layout.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

rawinput::HKL UseFrench() {
    static const rawinput::HKL french = [] {
        rawinput::HKL layout = rawinput::LoadKeyboardLayoutA("fr-FR", 0);
        (void)rawinput::ActivateKeyboardLayout(layout, 0);
        return layout;
    }();
    return french;
}

void GlyphNamesOurs(benchmark::State& state) {
    (void)UseFrench();
    for (auto _ : state) {
        size_t total = 0;
        for (int32_t code = 0; code < 256; ++code) {
            const char* name = GetKeyGlyphName(code);
            benchmark::DoNotOptimize(name);
            total += static_cast<uint8_t>(name[0]);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(GlyphNamesOurs)->Name("KeyGlyphNames256Azerty/ours:GetKeyGlyphName");

void GlyphNamesFloor(benchmark::State& state) {
    const rawinput::HKL current = UseFrench();
    const rawinput::HKL us = rawinput::LoadKeyboardLayoutA("en-US", 0);
    for (auto _ : state) {
        size_t total = 0;
        for (int32_t code = 0; code < 256; ++code) {
            const int32_t virtualKey = key_codes::VirtualKeyFromKeyCode(static_cast<uint32_t>(code));
            uint32_t character = 0;
            if (virtualKey > 0) {
                const uint32_t scan = rawinput::MapVirtualKeyExA(static_cast<uint32_t>(virtualKey),
                                                                 rawinput::MAPVK_VK_TO_VSC, us);
                const uint32_t key = rawinput::MapVirtualKeyExA(scan, rawinput::MAPVK_VSC_TO_VK, current);
                character = rawinput::MapVirtualKeyExA(key, rawinput::MAPVK_VK_TO_CHAR, current);
            }
            // One index into the key-name table, hanging on the calls' answer.
            const char* name = key_names::kKeyNames.names[character != 0 ? character & 0xFF : code];
            benchmark::DoNotOptimize(name);
            total += static_cast<uint8_t>(name[0]);
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(GlyphNamesFloor)->Name("KeyGlyphNames256Azerty/floor:three-layout-calls");

} // namespace
