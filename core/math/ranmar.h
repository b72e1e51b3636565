// The RANMAR lagged-Fibonacci generator (Marsaglia, Zaman and Tsang), kept in single-precision
// floats so that a seed gives the same sequence everywhere. A state has no lock: two threads
// must never draw from one state at once; code that may run concurrently owns its own.
//
//   RanmarState state;
//   Ranmar_Init(&state, 1802, 9373);
//   float u = Ranmar::Next(&state);              // [0, 1)
//   int32_t i = Ranmar_RandomIntRange(&state, 0, 10);
//
// Draws are made 32 at a time: a new lag value reads the values 97 and 33 draws back, so 32 in
// a row read only older ones, and the carry after k steps is c - (k cd mod cm), one wrap each.
// Every value is a multiple of 2^-24 below 1, so each difference and wrap is exact and the
// block gives the textbook sequence bit for bit. Every draw of a state goes through its block.
#pragma once

#include <cstdint>

constexpr int32_t kRanmarLags = 97;
constexpr int32_t kRanmarBlock = 32;

struct RanmarState {
    // lag[k] is the value the (k+1)-th next new lag value starts from (the textbook's u, in
    // draw order); the block's new values are written behind it, then the table moves on.
    float lag[kRanmarLags + kRanmarBlock];
    float block[kRanmarBlock]; // the drawn values of the current block
    float c;                   // the carry after the block's last draw
    int32_t next;              // the block's next value; kRanmarBlock: draw a new block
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
    for (int n = 1; n <= kRanmarLags; ++n) {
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
        // The textbook's u[n]; its first draw reads u[97] and u[33].
        state->lag[kRanmarLags - n] = s;
    }
    for (int n = kRanmarLags; n < kRanmarLags + kRanmarBlock; ++n) state->lag[n] = 0.0f;
    for (float& value : state->block) value = 0.0f;
    state->c = 362436.0f / 16777216.0f;
    state->next = kRanmarBlock;
}

/// The next 32 draws into the block (next = 0).
void Ranmar_DrawBlock(RanmarState* state);

namespace Ranmar {

/// One draw in [0, 1).
inline float Next(RanmarState* state) {
    int32_t n = state->next;
    if (n == kRanmarBlock) [[unlikely]] {
        Ranmar_DrawBlock(state);
        n = 0;
    }
    state->next = n + 1;
    return state->block[n];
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
