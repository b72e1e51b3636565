// The volume clears: six compute forms of "clear3D.hlsl" that fill, copy or blend a box of a 3D
// texture, one thread a texel in groups of 4 x 4 x 4. The particle and voxel passes call them on
// their recording job; the shaders are looked up once with the pass list.
//
//   const float start[3] = {0, 0, 0}, end[3] = {128, 128, 128};
//   renVolumeClear_Fill1000(gfx, volume, start, end);   // dispatch (32, 32, 32) on block 0
#pragma once

#include "render/ren/views/ren_pass_targets.h"

#include <cstdint>

struct DxGfxContext;
struct DxShader;
struct DxTexture;

constexpr int32_t kRenVolumeClearForms = 6;
/// The variants of "clear3D.hlsl" by form: fill 1000, fill uint, fill float4, fill uint4, copy,
/// blend.
constexpr uint32_t kRenVolumeClearVariants[kRenVolumeClearForms] = {0xE3FB9B8Cu, 0x21D8AD6Eu, 0x91E876DEu,
                                                                    0xE540DCEBu, 0xF85E932Cu, 0xCFF176F0u};
/// The frame-memory block of one clear: the 68 bytes of constants, 2 sources and 5 targets.
constexpr uint32_t kRenVolumeClearBlockBytes = 128;

/// The process-wide shader table in form order (tests place their own shaders in it).
const DxShader** renVolumeClearShaders();
/// Looks the six forms up in the system shaders; a missing one stays null and its form records
/// nothing.
void renLoadVolumeClearShaders();

/// A box of texels, end exclusive.
struct renVolumeBox {
    int32_t start[3];
    int32_t end[3];
};
/// The float corners truncated toward zero. False for a box that ends before it starts on an
/// axis or a corner that is not a number or lies outside the int range (its group counts would
/// wrap to billions).
bool renVolumeBoxFromCorners(const float start[3], const float end[3], renVolumeBox* box);
/// ((end - start) + 3) >> 2 groups an axis.
renDispatchShape renVolumeClearGroups(const renVolumeBox& box);

/// Each form records its shader, its table and one dispatch over the box; false (nothing
/// recorded) for a refused box, a compute block past 2, a missing shader or no frame memory.
/// A null texture binds as no view.
bool renVolumeClear_Fill1000(DxGfxContext* gfx, const DxTexture* target, const float start[3],
                             const float end[3]);
bool renVolumeClear_FillUint(DxGfxContext* gfx, const DxTexture* target, const float start[3],
                             const float end[3], uint32_t value, uint32_t block);
bool renVolumeClear_FillFloat4(DxGfxContext* gfx, const DxTexture* target, const float start[3],
                               const float end[3], const float value[4], uint32_t block);
bool renVolumeClear_FillUint4(DxGfxContext* gfx, const DxTexture* target, const float start[3],
                              const float end[3], const uint32_t value[4], uint32_t block);
bool renVolumeClear_Copy(DxGfxContext* gfx, const DxTexture* target, const DxTexture* source,
                         const float start[3], const float end[3], uint32_t block);
bool renVolumeClear_Blend(DxGfxContext* gfx, const DxTexture* target, const DxTexture* first,
                          const DxTexture* second, const float start[3], const float end[3], float factor,
                          uint32_t block);
