#include "core/math/ranmar.h"

#include "core/math/scalar.h"

#include <ctime>

namespace {

constexpr RanmarState FixedSeedState() {
    RanmarState state{};
    Ranmar_Init(&state, 1802, 9373);
    return state;
}

constinit RanmarState g_rendererRanmar = FixedSeedState();
constinit RanmarState g_telemetryRanmar = FixedSeedState();

} // namespace

// The program-wide generator the engine names; reseeded from the clock at start-up.
constinit RanmarState ranmar_detail::g_programWide = FixedSeedState();

void Ranmar_SeedFromInt(RanmarState* state, uint32_t seed) {
    Ranmar_Init(state, static_cast<int32_t>(seed % kRanmarSeedIjLimit),
                static_cast<int32_t>((seed / kRanmarSeedIjLimit) % kRanmarSeedKlLimit));
}

uint32_t Ranmar_SeedFromTime(RanmarState* state) {
    uint32_t seed = static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr)));
    Ranmar_SeedFromInt(state, seed);
    return seed;
}

float Ranmar_RandomFloatRange(RanmarState* state, float a, float b) {
    return Ranmar::Next(state) * (b - a) + a;
}

float Ranmar_RandomScaled(RanmarState* state, float x) {
    return Ranmar::Next(state) * x;
}

int32_t Ranmar_RandomIntRange(RanmarState* state, int32_t a, int32_t b) {
    float range = static_cast<float>(static_cast<int64_t>(b) - static_cast<int64_t>(a));
    return Float_TruncToInt(Ranmar::Next(state) * range + static_cast<float>(a));
}

int32_t Ranmar_RandomIndex(RanmarState* state, int32_t n) {
    return Float_TruncToInt(Ranmar::Next(state) * static_cast<float>(n));
}

bool Ranmar_SelfTest() {
    static constexpr float kExpected[6] = {6533892.0f, 14220222.0f, 7275067.0f,
                                           6172232.0f, 8354498.0f,  10633180.0f};
    RanmarState state;
    Ranmar_Init(&state, 1802, 9373);
    for (int i = 0; i < 20000; ++i) Ranmar::Next(&state);
    bool ok = true;
    for (float expected : kExpected) ok &= Ranmar::Next(&state) * 4096.0f * 4096.0f == expected;
    return ok;
}

RanmarState* Ranmar_Global() {
    return &ranmar_detail::g_programWide;
}

RanmarState* Ranmar_Renderer() {
    return &g_rendererRanmar;
}

RanmarState* Ranmar_Telemetry() {
    return &g_telemetryRanmar;
}

uint32_t Ranmar_SeedGlobalFromTime() {
    return Ranmar_SeedFromTime(&ranmar_detail::g_programWide);
}

bool Ranmar_Chance(float a, float b) {
    return a > Ranmar::Next(&ranmar_detail::g_programWide) * b;
}

int32_t Ranmar_GlobalRandInt(int32_t a, int32_t b) {
    return Ranmar_RandomIntRange(&ranmar_detail::g_programWide, a, b);
}
