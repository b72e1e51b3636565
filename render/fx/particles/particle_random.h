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

#include <cstdint>

namespace particle {

constexpr uint32_t kRandomSeedU32 = 0x2575df8; // 39280120

struct EmitterRandom {
    float lane[4];
};

/// Per lane n = floor(65536 x + 0.5), x' = frac(n x 0.0011443917) x 1.0000153 (single
/// precision). Lanes can reach 1.0000153: clamp where an index is taken. 0 stays 0.
EmitterRandom EmitterRandom_Step(EmitterRandom v);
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
