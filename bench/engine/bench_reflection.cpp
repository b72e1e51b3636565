// Schema field lookup by name and half-float conversion, beside the standard library's hash
// map and Imath's half.
#include "core/reflection/field_access.h"
#include "core/reflection/half_float.h"
#include "framework/schema/schema.h"

#include <Imath/half.h>
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The first call installs the schema, then builds the field index, then looks the type up; the
// function-local static runs that sequence once and later calls reuse the pointer. Both by-name
// benchmarks call it ahead of their timed loops, so setup isn't measured.
const dc::TypeDesc& Globals() {
    static const dc::TypeDesc* type = [] {
        dc::InstallSchema();
        dc::BuildFieldIndex();
        return dc::FindType("tCameraGlobals");
    }();
    return *type;
}

// A type's fields sit in one contiguous run of the table, so names[i] belongs to entry firstField
// + i, a pairing the map benchmark relies on. The names are copied, so a lookup receives text at
// another address than the table's own and can't succeed by comparing pointers.
std::vector<std::string> FieldNames(const dc::TypeDesc& type) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < type.fieldCount; ++i)
        names.emplace_back(dc::g_FieldTable[type.firstField + i].name);
    return names;
}

void FieldByName_Ours(benchmark::State& state) {
    const dc::TypeDesc& type = Globals();
    const std::vector<std::string> names = FieldNames(type);
    for (auto _ : state) {
        for (const std::string& name : names) benchmark::DoNotOptimize(dc::FindField(&type, name.c_str()));
    }
    // One iteration looks up every field once, so the reported rate is per lookup, not per pass.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(FieldByName_Ours)->Name("FieldByName/ours:FindField");

void FieldByName_Map(benchmark::State& state) {
    const dc::TypeDesc& type = Globals();
    const std::vector<std::string> names = FieldNames(type);
    // Keys are owned strings, so each find on a C text first builds a temporary std::string, and
    // that cost is part of the peer's time. The result is read without an end check because every
    // name searched was inserted from the same list.
    std::unordered_map<std::string, const dc::FieldDesc*> map;
    for (int32_t i = 0; i < type.fieldCount; ++i)
        map.emplace(names[i], &dc::g_FieldTable[type.firstField + i]);
    for (auto _ : state) {
        // Names arrive as C texts, as they do from packages and scripts.
        for (const std::string& name : names) benchmark::DoNotOptimize(map.find(name.c_str())->second);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(FieldByName_Map)->Name("FieldByName/peer:unordered_map");

std::vector<float> Floats() {
    // Values run from -757.76 to 757.39 in steps of 0.37, with exact zero at index 2048. All are
    // far below the largest half, 65504, and the nonzero ones are too large to become subnormal
    // halves, so overflow and underflow paths aren't timed.
    std::vector<float> values(4096);
    for (size_t i = 0; i < values.size(); ++i) values[i] = (static_cast<float>(i) - 2048.0f) * 0.37f;
    return values;
}

void HalfFromFloat_Ours(benchmark::State& state) {
    const std::vector<float> values = Floats();
    std::vector<uint16_t> out(values.size());
    for (auto _ : state) {
        for (size_t i = 0; i < values.size(); ++i) out[i] = HalfFromFloat(values[i]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(HalfFromFloat_Ours)->Name("HalfFromFloat/ours:multiply");

void HalfFromFloat_Imath(benchmark::State& state) {
    const std::vector<float> values = Floats();
    std::vector<uint16_t> out(values.size());
    for (auto _ : state) {
        // bits() yields the raw 16-bit pattern, so both benchmarks store the same kind of output.
        for (size_t i = 0; i < values.size(); ++i) out[i] = Imath::half(values[i]).bits();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}
BENCHMARK(HalfFromFloat_Imath)->Name("HalfFromFloat/peer:imath");

// Every 16th half across the whole range, or only normal ones: subnormal halves become
// subnormal floats before the scaling multiply, which costs a microcode assist on many CPUs.
std::vector<uint16_t> Halves(bool normalOnly) {
    std::vector<uint16_t> halves;
    // The counter is 32 bits wide because a 16-bit one would wrap and never pass 0xFFFF. The step
    // gives 4096 values, infinities and NaNs included.
    for (uint32_t h = 0; h <= 0xFFFF; h += 16) {
        // A zero exponent field means zero or subnormal. Leaving those out drops 64 values per
        // sign, so 3968 remain; infinities and NaNs stay in both sets.
        if (!normalOnly || (h & 0x7C00) != 0) halves.push_back(static_cast<uint16_t>(h));
    }
    return halves;
}

void HalfToFloat_Ours(benchmark::State& state) {
    const std::vector<uint16_t> halves = Halves(state.range(0) != 0);
    std::vector<float> out(halves.size());
    for (auto _ : state) {
        for (size_t i = 0; i < halves.size(); ++i) out[i] = HalfToFloat(halves[i]);
        benchmark::DoNotOptimize(out.data());
    }
    // The two arguments give lists of different lengths, 4096 and 3968, so compare items per
    // second rather than time per iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(halves.size()));
}
BENCHMARK(HalfToFloat_Ours)->Name("HalfToFloat/ours:multiply")->ArgName("normalOnly")->Arg(0)->Arg(1);

void HalfToFloat_Imath(benchmark::State& state) {
    const std::vector<uint16_t> halves = Halves(state.range(0) != 0);
    std::vector<float> out(halves.size());
    for (auto _ : state) {
        for (size_t i = 0; i < halves.size(); ++i) {
            Imath::half h;
            // setBits takes the pattern as it is; passing the integer to the constructor would
            // convert its numeric value instead.
            h.setBits(halves[i]);
            out[i] = static_cast<float>(h);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(halves.size()));
}
BENCHMARK(HalfToFloat_Imath)->Name("HalfToFloat/peer:imath")->ArgName("normalOnly")->Arg(0)->Arg(1);

// The package records' fast widening over 1M halves (every finite half, cycled), beside Imath;
// the two must agree on every finite half.
std::vector<uint16_t> FiniteHalves() {
    std::vector<uint16_t> halves;
    halves.reserve(1 << 20);
    // The loop ends on the list's size, not on i, because skipped patterns use up values of i too.
    for (uint32_t i = 0; halves.size() < (1u << 20); ++i) {
        // The product may wrap at 32 bits harmlessly, as only the low 16 bits are kept: i = 1
        // gives 0x9E37, i = 2 gives 0x3C6E. Each 65536 steps visit every pattern once, of which
        // 63488 are finite, so the list holds about 16.5 cycles.
        const uint16_t h = static_cast<uint16_t>(i * 40503u); // odd stride: every value, scattered
        if ((h & 0x7C00) != 0x7C00) halves.push_back(h);
    }
    return halves;
}

void HalfToFloatFast_Ours(benchmark::State& state) {
    const std::vector<uint16_t> halves = FiniteHalves();
    // Agreement is checked over all 65536 patterns before timing starts, so a mismatch reports an
    // error instead of a speed.
    for (uint32_t h = 0; h <= 0xFFFF; ++h) {
        Imath::half peer;
        peer.setBits(static_cast<uint16_t>(h));
        // Infinities and NaNs are left out; a NaN would also compare unequal to itself. The
        // comparison is by value, so it doesn't tell +0 from -0.
        if ((h & 0x7C00) != 0x7C00 && HalfToFloatFast(static_cast<uint16_t>(h)) != static_cast<float>(peer)) {
            state.SkipWithError("the fast rule differs from Imath on a finite half");
            return;
        }
    }
    std::vector<float> out(halves.size());
    for (auto _ : state) {
        for (size_t i = 0; i < halves.size(); ++i) out[i] = HalfToFloatFast(halves[i]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(halves.size()));
}
BENCHMARK(HalfToFloatFast_Ours)->Name("HalfToFloatFast/ours:fast_rule");

void HalfToFloatFast_Imath(benchmark::State& state) {
    const std::vector<uint16_t> halves = FiniteHalves();
    std::vector<float> out(halves.size());
    for (auto _ : state) {
        for (size_t i = 0; i < halves.size(); ++i) {
            Imath::half h;
            h.setBits(halves[i]);
            out[i] = static_cast<float>(h);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(halves.size()));
}
BENCHMARK(HalfToFloatFast_Imath)->Name("HalfToFloatFast/peer:imath");

} // namespace
