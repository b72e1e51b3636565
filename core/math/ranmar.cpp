/*
 * Produces random draws in blocks of 32 with SSE2 and holds the program-wide, renderer and
 * telemetry generator states. Ranmar::Next hands out the values of a block and calls
 * Ranmar_DrawBlock when it is used up. The range, index and chance helpers each scale a single
 * draw. The three states start from the same seed pair, so they give identical sequences until
 * reseeded.
 */
#include "core/math/ranmar.h"

#include "core/math/scalar.h"

#include <cstring>
#include <ctime>
#include <emmintrin.h>

namespace {

// Evaluated at compile time, so the constinit states below are ready before any dynamic
// initialiser runs.
constexpr RanmarState FixedSeedState() {
    RanmarState state{};
    Ranmar_Init(&state, 1802, 9373);
    return state;
}

constinit RanmarState g_rendererRanmar = FixedSeedState();
constinit RanmarState g_telemetryRanmar = FixedSeedState();

} // namespace

namespace {

constexpr float kCarryModulus = 16777213.0f / 16777216.0f;
// k carry steps at once, k = 1..8: k * 7654321 mod 16777213, over 2^24.
alignas(16) constexpr float kCarrySteps[8] = {
    7654321.0f / 16777216.0f, 15308642.0f / 16777216.0f, 6185750.0f / 16777216.0f, 13840071.0f / 16777216.0f,
    4717179.0f / 16777216.0f, 12371500.0f / 16777216.0f, 3248608.0f / 16777216.0f, 10902929.0f / 16777216.0f};

// v + by where v < 0: the generator's wrap, exact on its 24-bit fractions.
inline __m128 WrapBelowZero(__m128 v, __m128 by) {
    // The comparison gives an all-ones or all-zero mask per lane, so by is added only to negative
    // lanes; 0 stays 0.
    return _mm_add_ps(v, _mm_and_ps(_mm_cmplt_ps(v, _mm_setzero_ps()), by));
}

} // namespace

void Ranmar_DrawBlock(RanmarState* state) {
    float* lag = state->lag;
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 modulus = _mm_set1_ps(kCarryModulus);
    const __m128 eightSteps = _mm_set1_ps(kCarrySteps[7]);
    // Two vectors of carries, each four draws apart, move on eight steps a round.
    const __m128 carry = _mm_set1_ps(state->c);
    // c0 holds the carries after draws 1 to 4, c1 those after 5 to 8. From the initial carry, in
    // units of 2^-24, lane 0 is 362436 - 7654321 = -7291885, wrapped to 9485328.
    __m128 c0 = WrapBelowZero(_mm_sub_ps(carry, _mm_load_ps(kCarrySteps)), modulus);
    __m128 c1 = WrapBelowZero(_mm_sub_ps(carry, _mm_load_ps(kCarrySteps + 4)), modulus);
    __m128 last = c1;
    // New values go in from index 97, while the highest index read is 31 + 64 = 95, so a block
    // never reads what it has just written.
    static_assert(kRanmarBlock % 8 == 0 && kRanmarBlock <= kRanmarLags - 64);
    for (int k = 0; k < kRanmarBlock; k += 8) {
        const __m128 v0 = WrapBelowZero(_mm_sub_ps(_mm_loadu_ps(lag + k), _mm_loadu_ps(lag + k + 64)), one);
        const __m128 v1 =
            WrapBelowZero(_mm_sub_ps(_mm_loadu_ps(lag + k + 4), _mm_loadu_ps(lag + k + 68)), one);
        _mm_storeu_ps(lag + kRanmarLags + k, v0);
        _mm_storeu_ps(lag + kRanmarLags + k + 4, v1);
        _mm_storeu_ps(state->block + k, WrapBelowZero(_mm_sub_ps(v0, c0), one));
        _mm_storeu_ps(state->block + k + 4, WrapBelowZero(_mm_sub_ps(v1, c1), one));
        // Kept before c1 moves on: lane 3 of the final round is the carry after draw 32, whereas
        // c1 itself ends eight steps ahead.
        last = c1;
        c0 = WrapBelowZero(_mm_sub_ps(c0, eightSteps), modulus);
        c1 = WrapBelowZero(_mm_sub_ps(c1, eightSteps), modulus);
    }
    state->c = _mm_cvtss_f32(_mm_shuffle_ps(last, last, _MM_SHUFFLE(3, 3, 3, 3)));
    // Drops the 32 oldest values. Source and destination overlap, which rules out memcpy.
    std::memmove(lag, lag + kRanmarBlock, sizeof(float) * kRanmarLags);
    state->next = 0;
}

// The program-wide generator the engine names; reseeded from the clock at start-up.
constinit RanmarState ranmar_detail::g_programWide = FixedSeedState();

// Seed 100000 gives ij = 6013 and kl = 3. Seeds 31329 · 30082 = 942438978 apart give the same
// state.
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
    // The difference is taken in 64 bits because b - a can overflow int32_t, as with -2000000000
    // and 2000000000.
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
    // Exact comparison works because draws are multiples of 2^-24 and scaling by 2^24 is lossless.
    // &= does not short-circuit, so all six values are drawn.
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

// For 0 <= a <= b with b above 0, true with a probability of about a / b: a = 1, b = 4 needs u <
// 0.25. a = 0 is then never true and a = b always is. A draw is used up either way.
bool Ranmar_Chance(float a, float b) {
    return a > Ranmar::Next(&ranmar_detail::g_programWide) * b;
}

int32_t Ranmar_GlobalRandInt(int32_t a, int32_t b) {
    return Ranmar_RandomIntRange(&ranmar_detail::g_programWide, a, b);
}
