// The headless layer runs the frame's lighting and post shaders as these CPU programs (the
// system shader package names them by number): the forward-plus tile cull and fine compaction,
// the deferred lighting of each fine tile class, the combined post pass's full-resolution
// draw, temporal resolve and final combine, a textured mesh's G-buffer draw, a text quad's and
// the particle sprites' (ren_cpu_particles.h). Plain forms of each shader's job; what each leaves
// out is listed beside it in ren_cpu_programs.cpp (or its own file).
#pragma once

#include <cstdint>

constexpr uint32_t kRenCpuForwardPlusCull = 40;
constexpr uint32_t kRenCpuFineCompaction = 41;
/// Deferred lighting of fine tile class c is program kRenCpuDeferredLighting + c (c = 0..7).
constexpr uint32_t kRenCpuDeferredLighting = 42;
constexpr uint32_t kRenCpuPostFullRes = 50;
constexpr uint32_t kRenCpuPostTemporal = 51;
constexpr uint32_t kRenCpuPostFinal = 52;
/// "setcolor.hlsl": a clear's colour, or the background clear where no geometry drew.
constexpr uint32_t kRenCpuSetColour = 53;
/// "decal.hlsl": the decal's box projected on the scene depth into the first colour target
/// (ren_cpu_decal.cpp).
constexpr uint32_t kRenCpuDecal = 54;
/// "gbufferMesh.hlsl": a textured mesh's base map and facet normal into the G-buffer.
constexpr uint32_t kRenCpuGBufferMesh = 55;
/// "textMesh.hlsl": a text quad's colour into the G-buffer where its glyph's alpha (the
/// distance field) is 0.5 or more, times the vertex alpha; elsewhere nothing.
constexpr uint32_t kRenCpuTextMesh = 56;
/// "gbufferSkinnedMesh.hlsl": the textured mesh placed by its joint palette (renSkinnedPlace).
constexpr uint32_t kRenCpuGBufferSkinnedMesh = 57;
/// "uiMesh.hlsl": an interface quad's base map (white where none is bound) x its vertex colour
/// x the draw's opacity into the first colour target, its alpha kept for the blend.
constexpr uint32_t kRenCpuUiMesh = 59;

/// The full-resolution block's texture slot the combined pass puts the lit scene colour in (the
/// view's current colour input; the slots the block lists leave it out).
constexpr uint32_t kRenFullResSceneTexture = 20;

/// Registers the programs with the headless layer (idempotent; any thread).
void renRegisterCpuPrograms();
/// The decal program alone (renRegisterCpuPrograms calls it).
void renRegisterCpuDecalProgram();

/// One pixel of the deferred lighting: albedo x (sum over directional lights of colour x
/// max(0, N . direction)). `lights` holds `count` records of the light list's directional form
/// (direction at floats 0-2: the light's z axis, which it shines against; colour at 4-6).
void renDeferredLightPixel(const float albedo[3], const float normal[3], const float* lights, int32_t count,
                           float out[3]);
/// The unit normal of a facet from its position's screen derivatives (x right, y down), facing
/// the eye; zero for a degenerate facet.
void renFacetNormal(const float dx[3], const float dy[3], float out[3]);
/// The final combine's tone curve: tone mode 0 clamps to 0..1, any other mode maps x to x / (1 + x);
/// negative and non-finite values give 0.
float renPostToneCurve(float value, float toneMode);
/// The final combine's vignette weight at (u, v) (0..1 across the picture): r^(scale x falloff)
/// with r the distance from the centre, 1 at the corners; 0 at the centre, 1 at the corners. An
/// exponent that is not positive and finite gives no vignette.
float renVignetteWeight(float u, float v, float falloff, float scale);
/// The temporal resolve of one channel: the history held inside the current neighbourhood's
/// [lo, hi], blended in by `feedback` (0..1; anything else keeps the current value).
float renTemporalResolve(float current, float history, float lo, float hi, float feedback);
