// Random sources: code that needs random numbers but not where they come from (random points on
// the navigation mesh, wave generation, script choices) is handed a dtRandomEncapsulate. The
// standard source, wypRandom, steps the program-wide RANMAR generator; one static instance
// serves every caller that brings no source of its own. Beside them, Random_UnitFloat: a uniform
// float in [0, 1] from a 15-bit generator of its own. Main thread, like the program-wide
// generator (neither has a lock).
//
//   float u = wypRandom_Default().NextFloat();   // the next draw of Ranmar_Global()
//   float phase = Random_UnitFloat() * spread;   // [0, 1]
#pragma once

#include <cstdint>

class dtRandomEncapsulate {
public:
    virtual ~dtRandomEncapsulate() = default;
    /// A uniform float in [0, 1).
    virtual float NextFloat() = 0;
};

class wypRandom final : public dtRandomEncapsulate {
public:
    constexpr wypRandom() = default;
    /// One step of the program-wide RANMAR generator.
    float NextFloat() override;
};

/// The default source: a statically initialised object that lives for the whole run.
wypRandom& wypRandom_Default();

/// The next value of the unit-float generator, 0..32767 (seed × 1103515245 + 12345, bits 16-30).
int32_t Random_Next15();
/// Restarts the unit-float generator at a seed (it starts at 1).
void Random_SeedUnitFloat(uint32_t seed);
/// A 15-bit draw as a unit float: draw × (1 / 32767) in single precision, so 0 gives 0 and 32767
/// gives 1.
float Random_UnitFloatOf(int32_t draw);
/// Random_UnitFloatOf(Random_Next15()): [0, 1].
float Random_UnitFloat();
