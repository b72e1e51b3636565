// The headless layer's program of the particle sprite draws ("particleSprite"): a camera-facing
// quad per live particle of the simulation's sprite records, drawn with the shared quad indices
// (four vertices a particle). The blend is the bound state's: the normal (source alpha over) and
// additive draws run the same stages.
#pragma once

#include <cstdint>

/// Vertex and pixel stages of the sprite draws.
constexpr uint32_t kRenCpuParticleSprite = 91;
/// A sprite record (vertex view 0, structured): position xyz, size (the quad's side), colour rgba.
constexpr uint32_t kRenParticleSpriteBytes = 32;
/// Vertex constant buffer 0: the view-projection (four rows), the camera's right axis (xyz_) and
/// its up axis (xyz_).
constexpr uint32_t kRenParticleSpriteBlockFloats = 24;

/// The clip position of corner `corner` (0..3: x from bit 0, y from bit 1, each side -1 then +1)
/// of `sprite`'s quad under `block`. A particle that is not live (size not above 0, alpha not
/// above 0, any value not finite) collapses to (0, 0, 0, 0): it draws nothing.
void renParticleSpriteCorner(const float sprite[8], const float block[kRenParticleSpriteBlockFloats],
                             uint32_t corner, float clip[4]);

/// Registers the programs with the headless layer (idempotent; any thread).
void renRegisterCpuParticlePrograms();
