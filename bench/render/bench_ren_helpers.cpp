// Packed half vectors: 10^6 records decoded by HalfVec3_Decode (three package halves at bytes
// 72-76 widened and scaled by the float at byte 80), beside the same widening through Imath's
// half. Both write the same 16-byte vectors; every record holds finite halves, on which the two
// rules agree.
#include "core/math/vec4.h"
#include "render/ren/scene/ren_shared_helpers.h"

#include <Imath/half.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Times two decoders over the same million pseudo-random records. The records are made once, on
// first use, and shared by both benchmarks, which fetch them and allocate their output before
// timing starts. The Imath benchmark first compares a sample of its results with the other decoder
// and gives up if they differ, so the two timings stand for the same work.
constexpr size_t kRecords = 1000000;
constexpr size_t kRecordBytes = 96;

const std::vector<uint8_t>& Records() {
    static const std::vector<uint8_t> records = [] {
        std::vector<uint8_t> bytes(kRecords * kRecordBytes);
        uint32_t state = 1;
        for (size_t r = 0; r < kRecords; ++r) {
            uint8_t* record = bytes.data() + r * kRecordBytes;
            for (int i = 0; i < 3; ++i) {
                uint16_t h;
                do {
                    // A linear congruential step that relies on unsigned wrap-around; the fixed
                    // seed gives the same records on each run. The first step gives 1015568748,
                    // whose top 16 bits are 0x3C88, the half 1.1328125.
                    state = state * 1664525u + 1013904223u;
                    h = uint16_t(state >> 16);
                } while ((h & 0x7C00) == 0x7C00);
                std::memcpy(record + 72 + 2 * i, &h, 2);
            }
            // Cycles through 0.5 to 6.5, so even the largest half, 65504, stays far inside float
            // range.
            const float scale = 0.5f + float(r % 7);
            std::memcpy(record + 80, &scale, 4);
        }
        return bytes;
    }();
    return records;
}

void HalfVec3_Ours(benchmark::State& state) {
    const std::vector<uint8_t>& records = Records();
    std::vector<Vec4> out(kRecords);
    for (auto _ : state) {
        for (size_t r = 0; r < kRecords; ++r) out[r] = HalfVec3_Decode(records.data() + r * kRecordBytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kRecords));
}
BENCHMARK(HalfVec3_Ours)->Name("HalfVec3Decode1M/ours:HalfVec3_Decode")->Unit(benchmark::kMillisecond);

void HalfVec3_Imath(benchmark::State& state) {
    const std::vector<uint8_t>& records = Records();
    std::vector<Vec4> out(kRecords);
    // Runs outside the timed loop and compares x alone. Exact comparison is fair because both
    // sides should do one exact widening and one multiply, and with no NaN in the data a mismatch
    // means a real difference.
    for (size_t r = 0; r < 4096; ++r) {
        const uint8_t* record = records.data() + r * kRecordBytes;
        uint16_t h[3];
        float scale;
        std::memcpy(h, record + 72, 6);
        std::memcpy(&scale, record + 80, 4);
        const Vec4 ours = HalfVec3_Decode(record);
        Imath::half x;
        x.setBits(h[0]);
        if (float(x) * scale != Vec4_GetX(ours)) {
            state.SkipWithError("the decodes differ");
            return;
        }
    }
    for (auto _ : state) {
        for (size_t r = 0; r < kRecords; ++r) {
            const uint8_t* record = records.data() + r * kRecordBytes;
            uint16_t h[3];
            float scale;
            // One copy takes the three adjacent halves at bytes 72, 74 and 76; memcpy avoids
            // reading the byte buffer through a pointer of another type.
            std::memcpy(h, record + 72, 6);
            std::memcpy(&scale, record + 80, 4);
            Imath::half x, y, z;
            x.setBits(h[0]);
            y.setBits(h[1]);
            z.setBits(h[2]);
            out[r] = Vec4_Set(float(x) * scale, float(y) * scale, float(z) * scale, 0.0f);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kRecords));
}
BENCHMARK(HalfVec3_Imath)->Name("HalfVec3Decode1M/peer:imath")->Unit(benchmark::kMillisecond);

} // namespace
