// The pad controllers' per-frame evaluation: two pads through 64 analog and 64 digital mappings
// each, against the floor of the same arithmetic over the same tables in a plain loop without
// the checks of package data. And the keyed-map search of the control-system records over 255
// keys in tree order, against std::lower_bound over the same keys sorted.
#include "gameobjects/creatures/go_control_systems.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Times two pairs: the control update against a plain loop, and FindKey against a binary search.
// Tables builds the same mappings, ranges and raw values for both sides of the first pair, and
// both step the frame counter alike, so they see the same input each frame. The second pair
// follows one key sequence, but each side needs its own layout: tree order for FindKey, ascending
// order for std::lower_bound.
constexpr int kPads = 2;
constexpr int kMappings = 64;

struct Tables {
    std::vector<sysControlAnalog> analog;
    std::vector<sysControlDigital> digital;
    sysControlRange ranges[C_NB_CONTROLS];
    uint32_t values[kPads][kSysPadControlCount];

    Tables() {
        for (int i = 0; i < kMappings; ++i) {
            // Every third mapping uses base 128 and range 127, the upper half of a byte; the rest
            // take the whole 0 to 255.
            analog.push_back({static_cast<uint8_t>(i % 32), static_cast<uint8_t>(i % C_NB_CONTROLS),
                              static_cast<uint8_t>(i % 3 == 0 ? 128 : 0),
                              static_cast<uint8_t>(i % 3 == 0 ? 127 : 255), 0.0f, 1.0f});
            digital.push_back({static_cast<uint8_t>((i * 7) % 32), static_cast<uint8_t>(i), T_Normal});
        }
        for (sysControlRange& range : ranges) range = {-1.0f, 1.0f};
        for (int pad = 0; pad < kPads; ++pad)
            for (uint32_t c = 0; c < kSysPadControlCount; ++c) values[pad][c] = (c * 37 + pad * 11) & 255;
    }
};

void BM_UpdateControls(benchmark::State& state) {
    // Declared before the pads, because the tables handed to them point into its storage.
    Tables t;
    sysControlSystem pads[kPads] = {sysControlSystem(nullptr), sysControlSystem(nullptr)};
    sysControlTables tables;
    tables.analog = t.analog.data();
    tables.analogCount = kMappings;
    tables.digital = t.digital.data();
    tables.digitalCount = kMappings;
    tables.ranges = t.ranges;
    tables.controlCount = C_NB_CONTROLS;
    for (sysControlSystem& pad : pads) pad.SetControlTables(tables);
    uint32_t frame = 0;
    for (auto _ : state) {
        ++frame;
        for (int p = 0; p < kPads; ++p) {
            // Bits 9 to 11 of the first mask stay clear and bit 8 flips every 256 frames, so the
            // input is not constant across the run.
            pads[p].UpdateControls({0xfffff0ffu ^ (frame & 0x100), 0x5555aaaau, t.values[p]});
            benchmark::DoNotOptimize(pads[p].ControlBits());
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UpdateControls)->Name("UpdateControls2Pads64x64/ours:update_controls");

struct PlainPad {
    float controls[C_NB_CONTROLS];
    float previous[C_NB_CONTROLS];
    uint64_t bits, previousBits;
};

void BM_UpdateControlsFloor(benchmark::State& state) {
    Tables t;
    PlainPad pads[kPads] = {};
    uint32_t frame = 0;
    for (auto _ : state) {
        ++frame;
        const uint32_t active = 0xfffff0ffu ^ (frame & 0x100);
        const uint32_t pressed = 0x5555aaaau;
        for (int p = 0; p < kPads; ++p) {
            PlainPad& pad = pads[p];
            // The old value is saved before the reset, and the reset must precede the mappings
            // because they add to the control.
            for (int i = 0; i < C_NB_CONTROLS; ++i) {
                pad.previous[i] = pad.controls[i];
                pad.controls[i] = 0.0f;
            }
            pad.previousBits = pad.bits;
            pad.bits = 0;
            for (const sysControlAnalog& m : t.analog) {
                // A source whose active bit is clear reads as 128 for 20 to 27 and as 0 otherwise;
                // 128 less a base of 128 gives 0, so such a mapping rests at no input.
                const int32_t raw = (active >> m.From & 1u) != 0   ? static_cast<int32_t>(t.values[p][m.From])
                                    : m.From >= 20 && m.From <= 27 ? 128
                                                                   : 0;
                // With base 128 and range 127, raw 200 gives 72, and raw 100 gives -28, raised to
                // 0.
                const int32_t v = std::max(std::min<int32_t>(m.InRange, raw - m.InBase), 0);
                pad.controls[m.To] +=
                    static_cast<float>(v) * m.OutRange / static_cast<float>(m.InRange) + m.OutBase;
            }
            // Both masks must have the source bit. Mapping 1 reads bit 7, which is set in both,
            // and so sets bit 1 of the result.
            for (const sysControlDigital& m : t.digital)
                if ((active & pressed) >> m.From & 1u) pad.bits |= uint64_t{1} << m.To;
            for (int i = 0; i < C_NB_CONTROLS; ++i)
                pad.controls[i] = std::min(std::max(pad.controls[i], t.ranges[i].Min), t.ranges[i].Max);
            benchmark::DoNotOptimize(pad.bits);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UpdateControlsFloor)->Name("UpdateControls2Pads64x64/floor:plain_loop");

constexpr uint32_t kKeys = 255;

/// Keys 0..254 laid out as an implicit search tree (in-order fill of a complete tree).
void FillTree(std::vector<ctrlMapEntry>* entries, uint32_t node, uint8_t* next) {
    // 255 is 2^8 - 1, so the tree is full with eight levels. Visiting left, node, right gives the
    // leftmost leaf, index 127, key 0 and the root key 127. The counter ends at 255, just short of
    // wrapping a uint8_t.
    if (node >= kKeys) return;
    FillTree(entries, 2 * node + 1, next);
    (*entries)[node].key = (*next)++;
    FillTree(entries, 2 * node + 2, next);
}

void BM_FindKey(benchmark::State& state) {
    std::vector<ctrlMapEntry> entries(kKeys);
    uint8_t next = 0;
    FillTree(&entries, 0, &next);
    uint32_t key = 0;
    for (auto _ : state) {
        // 97 shares no factor with 255, so the steps (97, 194, 36 and so on) visit each key once
        // before repeating, and every key sought is present.
        key = (key + 97) % kKeys;
        benchmark::DoNotOptimize(FindKey(entries.data(), static_cast<uint8_t>(key), kKeys));
    }
}
BENCHMARK(BM_FindKey)->Name("FindKey255/ours:find_key");

void BM_LowerBound(benchmark::State& state) {
    std::vector<ctrlMapEntry> entries(kKeys);
    for (uint32_t i = 0; i < kKeys; ++i) entries[i].key = static_cast<uint8_t>(i);
    uint32_t key = 0;
    for (auto _ : state) {
        key = (key + 97) % kKeys;
        const auto it = std::lower_bound(entries.begin(), entries.end(), static_cast<uint8_t>(key),
                                         [](const ctrlMapEntry& e, uint8_t k) { return e.key < k; });
        // lower_bound gives the first key not below the one sought, so equality is checked before
        // the index counts as a find.
        benchmark::DoNotOptimize(it != entries.end() && it->key == key ? int32_t(it - entries.begin()) : -1);
    }
}
BENCHMARK(BM_LowerBound)->Name("FindKey255/peer:std_lower_bound");

} // namespace
