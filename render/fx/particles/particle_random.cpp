#include "render/fx/particles/particle_random.h"

#include <cmath>

namespace particle {

namespace {

uint32_t g_randomU32 = 0;
EmitterRandom g_random4 = {{0.0f, 0.0f, 0.0f, 0.0f}};

constexpr EmitterRandom kRandom4Seed = {
    {0.352356493473053f, 0.10228800028562546f, 0.7304890751838684f, 0.060878999531269073f}};

uint32_t XorShift32(uint32_t x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

} // namespace

EmitterRandom EmitterRandom_Step(EmitterRandom v) {
    constexpr float c = 0.001144391717389226f; // 75 / 65537
    constexpr float d = 1.0000152587890625f;   // 65537 / 65536
    EmitterRandom out;
    for (int i = 0; i < 4; ++i) {
        const float n = std::floor(65536.0f * v.lane[i] + 0.5f);
        const float product = n * c;
        out.lane[i] = (product - std::floor(product)) * d;
    }
    return out;
}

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

uint32_t RandomPeekU32() {
    return XorShift32(g_randomU32);
}

EmitterRandom RandomFloat4() {
    const EmitterRandom current = g_random4;
    g_random4 = EmitterRandom_Step(current);
    return current;
}

} // namespace particle
