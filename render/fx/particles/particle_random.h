// The particle module's two cheap generators: a four-lane float sequence (`EmitterRandom`: each
// lane steps by the Lehmer generator 75 mod 65537 on 1/65536 steps) and a 32-bit xorshift. The
// particle server seeds both program-wide states; every new emitter copies the four-lane state
// and takes a seed from the xorshift. A draw returns the state before its step.
//
//   particle::Random_Seed();                       // what building the particle server does
//   particle::EmitterRandom lanes = particle::RandomFloat4();
//   float r0 = particle::EmitterRandom_Draw(&lanes).lane[0];
//
// The program-wide states are unlocked: emitters are made on the thread that creates clients.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace particle {

constexpr uint32_t kRandomSeedU32 = 0x2575df8; // 39280120

struct EmitterRandom {
    float lane[4];
};

namespace random_detail {
// floor of four lanes, exact for every float as std::floor is: lanes of 2^23 and above, the
// infinities and NaN are whole already and stay as they are; the sign bit is kept, so -0 stays -0.
inline __m128 Floor4(__m128 x) {
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 fractional = _mm_cmplt_ps(_mm_andnot_ps(sign, x), _mm_set1_ps(8388608.0f));
    __m128 whole = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
    whole = _mm_sub_ps(whole, _mm_and_ps(_mm_cmpgt_ps(whole, x), _mm_set1_ps(1.0f)));
    whole = _mm_or_ps(whole, _mm_and_ps(x, sign));
    return _mm_or_ps(_mm_and_ps(fractional, whole), _mm_andnot_ps(fractional, x));
}
} // namespace random_detail

/// Per lane n = floor(65536 x + 0.5), x' = frac(n x 0.0011443917) x 1.0000153 (single
/// precision). Lanes can reach 1.0000153: clamp where an index is taken. 0 stays 0. The four
/// lanes step at once (inline: a draw's lanes stay in a register), each rounded as the scalar
/// form rounds it.
inline EmitterRandom EmitterRandom_Step(EmitterRandom v) {
    constexpr float c = 0.001144391717389226f; // 75 / 65537
    constexpr float d = 1.0000152587890625f;   // 65537 / 65536
    const __m128 x = _mm_loadu_ps(v.lane);
    const __m128 scaled = _mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(65536.0f)), _mm_set1_ps(0.5f));
    __m128 fraction;
    // Lanes a seed reaches scale into [0.5, 65537.5]. On [0, 2^23) floor is the truncation, and
    // the product then lies in [0, 9600), where it is too: the short path, same bits.
    const __m128 inRange =
        _mm_and_ps(_mm_cmpge_ps(scaled, _mm_setzero_ps()), _mm_cmplt_ps(scaled, _mm_set1_ps(8388608.0f)));
    if (_mm_movemask_ps(inRange) == 0xF) [[likely]] {
        const __m128 n = _mm_cvtepi32_ps(_mm_cvttps_epi32(scaled));
        const __m128 product = _mm_mul_ps(n, _mm_set1_ps(c));
        fraction = _mm_sub_ps(product, _mm_cvtepi32_ps(_mm_cvttps_epi32(product)));
    } else {
        const __m128 product = _mm_mul_ps(random_detail::Floor4(scaled), _mm_set1_ps(c));
        fraction = _mm_sub_ps(product, random_detail::Floor4(product));
    }
    EmitterRandom out;
    _mm_storeu_ps(out.lane, _mm_mul_ps(fraction, _mm_set1_ps(d)));
    return out;
}
/// The state before the step; the state moves on.
inline EmitterRandom EmitterRandom_Draw(EmitterRandom* state) {
    const EmitterRandom drawn = *state;
    *state = EmitterRandom_Step(drawn);
    return drawn;
}

/// Both program-wide states seeded: 0x2575DF8 and (0.3523565, 0.1022880, 0.7304891, 0.0608790).
void Random_Seed();
/// Both back to zero (program start).
void Random_Reset();
/// xorshift32 (13 left, 17 right, 5 left) of the state; stored and returned. 0 stays 0.
uint32_t RandomU32();
/// The same step without storing it.
uint32_t RandomPeekU32();
/// The current four-lane state; the state moves on one step.
EmitterRandom RandomFloat4();

} // namespace particle
