/*
 * Holds the program-wide states of both generators. They start at zero, which either step maps to
 * itself, so Random_Seed must run before draws can vary.
 */
#include "render/fx/particles/particle_random.h"

namespace particle {

namespace {

uint32_t g_randomU32 = 0;
EmitterRandom g_random4 = {{0.0f, 0.0f, 0.0f, 0.0f}};

constexpr EmitterRandom kRandom4Seed = {
    {0.352356493473053f, 0.10228800028562546f, 0.7304890751838684f, 0.060878999531269073f}};

// Each of the three steps can be undone, so a non-zero state doesn't fall to 0.
uint32_t XorShift32(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

} // namespace

void Random_Seed() {
    g_randomU32 = kRandomSeedU32;
    g_random4 = kRandom4Seed;
}

void Random_Reset() {
    g_randomU32 = 0;
    g_random4 = EmitterRandom{{0.0f, 0.0f, 0.0f, 0.0f}};
}

uint32_t RandomU32() {
    g_randomU32 = XorShift32(g_randomU32);
    return g_randomU32;
}

// Tells what the next RandomU32 will return.
uint32_t RandomPeekU32() {
    return XorShift32(g_randomU32);
}

EmitterRandom RandomFloat4() {
    const EmitterRandom current = g_random4;
    g_random4 = EmitterRandom_Step(current);
    return current;
}

} // namespace particle
