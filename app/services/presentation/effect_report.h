// The run report's lines on the effects as the start level comes up: the particle server's pools,
// rings and ramp rows with the rows the level's systems baked, and the effect curves. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

class wadContext;

/// The particle line: "particles: block pool ..., rings ..., ramp rows ...; <system> baked ...".
/// Into `out` (always terminated); the length written.
size_t EffectReport_FormatParticles(wadContext* level, char* out, size_t capacity);
/// Both lines for the level, through RunReport_Line; once, as the start level comes up.
void EffectReport_LevelUp(wadContext* level);
