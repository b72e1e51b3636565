#include "core/math/random_source.h"

#include "core/math/ranmar.h"

namespace {

constinit wypRandom g_defaultSource;
// A 15-bit generator of our own: the C library's rand() is not 15-bit on this host.
constinit uint32_t g_unitSeed = 1;

} // namespace

float wypRandom::NextFloat() {
    return Ranmar_Uniform();
}

wypRandom& wypRandom_Default() {
    return g_defaultSource;
}

int32_t Random_Next15() {
    g_unitSeed = g_unitSeed * 1103515245u + 12345u;
    return static_cast<int32_t>((g_unitSeed >> 16) & 0x7FFFu);
}

void Random_SeedUnitFloat(uint32_t seed) {
    g_unitSeed = seed;
}

float Random_UnitFloatOf(int32_t draw) {
    // 32769 / 2^30: the float nearest 1 / 32767.
    return static_cast<float>(draw) * (32769.0f / 1073741824.0f);
}

float Random_UnitFloat() {
    return Random_UnitFloatOf(Random_Next15());
}
