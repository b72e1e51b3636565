// Stand-ins the particle, wind and voxel passes call for what other parts own and have not built:
// the volume clears of "clear3D.hlsl", the particle server's frame buffers and draw hand-over,
// and the wind field the CPU samples. Each does nothing but count its calls; the step that builds
// it replaces it. app/seams.cpp lists them. Any thread (counted atomically).
#pragma once

#include <cstdint>

struct DxGfxContext;
struct DxTexture;

enum class eRenFxSeam : uint8_t {
    kVolumeClears,         // the float and fill-1000 forms of the volume clear
    kParticleFrameBuffers, // particle::UploadFrameBuffers
    kWindFieldSample,      // WindField_Sample
    kCount
};

void RenFxSeam(eRenFxSeam seam);
uint64_t RenFxSeam_CallCount(eRenFxSeam seam);

/// Volume clear form 0 (fill with 1000.0) over [start, end) on compute block 0; nothing yet.
void renFxSeam_VolumeFill1000(DxGfxContext* gfx, const DxTexture* target, const float start[3],
                              const float end[3]);
/// The float form of the volume clear over [start, end) on `block`; nothing yet.
void renFxSeam_VolumeFillFloat4(DxGfxContext* gfx, const DxTexture* target, const float start[3],
                                const float end[3], const float value[4], uint32_t block);
