// Shaders by readable name: "<file lower-cased, cut at .hlsl>_<cs|ps|vs|gs>_<variant, 8 hex>",
// looked up in the system package "WAD_R_System". Main thread.
//
//   const void* fade = renFindShader("fade.hlsl", 1, 0);   // fade_ps_00000000, or null
#pragma once

#include <cstddef>
#include <cstdint>

/// Stage codes: 0 compute, 1 pixel, 2 vertex, 3 geometry; any other code is vertex.
const char* renShaderStageTag(int32_t stage);
/// The generated name (at most 127 characters, always terminated); its length.
size_t renShaderName(char* out, size_t capacity, const char* file, int32_t stage, uint32_t variant);
/// The shader object the package's registry holds for the generated name; null (logged once per
/// name) when the package or the name is missing, so that nothing binds a missing shader.
const void* renFindShader(const char* file, int32_t stage, uint32_t variant);
/// Lookups that found nothing (tests).
uint64_t renMissingShaderCount();
