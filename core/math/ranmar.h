// The RANMAR lagged-Fibonacci generator (Marsaglia, Zaman and Tsang), kept in single-precision
// floats so that a seed gives the same sequence everywhere. A state has no lock: two threads
// must never draw from one state at once; code that may run concurrently owns its own.
//
//   RanmarState state;
//   Ranmar_Init(&state, 1802, 9373);
//   float u = Ranmar::Next(&state);              // [0, 1)
//   int32_t i = Ranmar_RandomIntRange(&state, 0, 10);
#pragma once

#include <cstdint>

struct RanmarState {
    int32_t i97; // 1..97, the first lag
    int32_t j97; // 1..97, the second lag
    float c, cd, cm;
    float u[98]; // u[1]..u[97]; u[0] is unused
};

/// Valid seeds: ij in 0..31328, kl in 0..30081.
constexpr int32_t kRanmarSeedIjLimit = 31329;
constexpr int32_t kRanmarSeedKlLimit = 30082;

/// Replaces the whole state. Usable at compile time.
constexpr void Ranmar_Init(RanmarState* state, int32_t ij, int32_t kl) {
    int32_t i = (ij / 177) % 177 + 2;
    int32_t j = ij % 177 + 2;
    int32_t k = (kl / 169) % 178 + 1;
    int32_t l = kl % 169;
    for (int n = 1; n <= 97; ++n) {
        float s = 0.0f;
        float t = 0.5f;
        for (int bit = 0; bit < 24; ++bit) {
            int32_t m = ((i * j % 179) * k) % 179;
            i = j;
            j = k;
            k = m;
            l = (53 * l + 1) % 169;
            if ((l * m) % 64 >= 32) s = s + t;
            t = 0.5f * t;
        }
        state->u[n] = s;
    }
    state->u[0] = 0.0f;
    state->c = 362436.0f / 16777216.0f;
    state->cd = 7654321.0f / 16777216.0f;
    state->cm = 16777213.0f / 16777216.0f;
    state->i97 = 97;
    state->j97 = 33;
}

namespace Ranmar {

/// One draw in [0, 1): a few float operations, no division. Every value is a multiple of 2^-24
/// below 1, so each difference and wrap is exact: comparing the operands picks the wrapped value
/// the same as testing the difference's sign, and the carry's wrap c + (cm - cd) equals
/// (c - cd) + cm. The lag table's wraps are data-dependent, so they are selects; the carry's wrap
/// follows a fixed pattern that branch predictors learn, so it stays a branch and keeps the
/// carry's compare off the chain from one draw to the next. The scalar fields are read first
/// and written last, so the store into the lag table cannot force them to be read again.
inline float Next(RanmarState* state) {
    const int32_t i = state->i97;
    const int32_t j = state->j97;
    const float cd = state->cd;
    const float wrap = state->cm - cd;
    const float c = state->c;
    const float ui = state->u[i];
    const float uj = state->u[j];
    float r = ui - uj;
    r += ui < uj ? 1.0f : 0.0f;
    state->u[i] = r;
    const float next = c < cd ? c + wrap : c - cd;
    r -= next;
    r += r < 0.0f ? 1.0f : 0.0f;
    state->i97 = i == 1 ? 97 : i - 1;
    state->j97 = j == 1 ? 97 : j - 1;
    state->c = next;
    return r;
}

} // namespace Ranmar

/// Ranmar_Init(state, s mod 31329, (s / 31329) mod 30082): every 32-bit value is a valid seed.
void Ranmar_SeedFromInt(RanmarState* state, uint32_t seed);
/// Seeds from the low 32 bits of the calendar time in seconds; returns the seed used.
uint32_t Ranmar_SeedFromTime(RanmarState* state);
/// u·(b - a) + a.
float Ranmar_RandomFloatRange(RanmarState* state, float a, float b);
/// u·x.
float Ranmar_RandomScaled(RanmarState* state, float x);
/// u·(b - a) + a truncated toward zero: (0, 10) gives 0..9, (-5, 0) gives -4..0 and -5 only
/// for u = 0.
int32_t Ranmar_RandomIntRange(RanmarState* state, int32_t a, int32_t b);
/// Truncation of u·n, in 0..n-1.
int32_t Ranmar_RandomIndex(RanmarState* state, int32_t n);
/// Draws 20000 values from the published seed pair and checks the next six.
bool Ranmar_SelfTest();

/// The program-wide generator. It starts from a fixed seed and is reseeded from the clock
/// at start-up (Ranmar_SeedGlobalFromTime). Main thread only, like the gameplay code that
/// draws from it.
RanmarState* Ranmar_Global();
/// The start-up step: seeds the program-wide generator from the clock.
uint32_t Ranmar_SeedGlobalFromTime();
/// The renderer's generator (post-effect noise) and the telemetry sampling generator, seeded
/// from the clock by their own start-up rows before their owners exist. Each is drawn from by
/// its owner only.
RanmarState* Ranmar_Renderer();
RanmarState* Ranmar_Telemetry();
/// a > u·b, drawn from the program-wide generator.
bool Ranmar_Chance(float a, float b);
namespace ranmar_detail {
extern RanmarState g_programWide; // Ranmar_Global(); inline here so that draws inline too
}
/// One draw of the program-wide generator, in [0, 1).
inline float Ranmar_Uniform() {
    return Ranmar::Next(&ranmar_detail::g_programWide);
}
/// trunc(n·u) of one draw of the program-wide generator.
inline int32_t Ranmar_RandomInt(int32_t n) {
    return static_cast<int32_t>(static_cast<float>(n) * Ranmar::Next(&ranmar_detail::g_programWide));
}
/// a + (b - a)·u of one draw of the program-wide generator; b may be below a.
inline float Ranmar_RandomRange(float a, float b) {
    return a + (b - a) * Ranmar::Next(&ranmar_detail::g_programWide);
}
/// Ranmar_RandomIntRange on the program-wide generator.
int32_t Ranmar_GlobalRandInt(int32_t a, int32_t b);
