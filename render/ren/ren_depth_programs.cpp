#include "render/ren/ren_depth_programs.h"

#include "render/ren/ren_cpu_plane.h"

#include "render/dx11/dx_commands.h"
#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/resources.h"

#include <algorithm>
#include <cstring>

namespace rendepthcpu {

using namespace d3d11;

// Slots of the downsample's table: resource 0 the scene depth; writable 0 the float depth target,
// 7 the pass's float depth texture.
constexpr uint32_t kSceneDepth = 0;
constexpr uint32_t kDepthTarget = kDxFirstUavSlot + 0;
constexpr uint32_t kDepthTexture = kDxFirstUavSlot + 7;

using Plane = renCpuPlane;

/// Copies of up to 16 bytes, a fixed size for the 4-byte elements depth and float targets have
/// (the program touches every texel of the frame).
void CopyElement(uint8_t* to, const uint8_t* from, UINT bytes) {
    if (bytes == 4)
        std::memcpy(to, from, 4);
    else
        std::memcpy(to, from, bytes);
}
bool SameElement(const uint8_t* a, const uint8_t* b, UINT bytes) {
    if (bytes != 4) return std::memcmp(a, b, bytes) == 0;
    uint32_t x, y;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    return x == y;
}

/// The source's first channel into both outputs over the group's texels. Depth holds long runs of
/// one value (the clear, a flat surface): each distinct source element is decoded and encoded once.
void Downsample(const ComputeGroup& group) {
    const Plane source(group.bound.resources[kSceneDepth]);
    const Plane outputs[2] = {Plane(group.bound.uavs[kDepthTarget]), Plane(group.bound.uavs[kDepthTexture])};
    if (!source.Valid()) return;
    const renTexelRect rect =
        renDownsampleGroupTexels(group.groupId[0], group.groupId[1], source.width, source.height);
    uint8_t last[16] = {}, encoded[2][16] = {};
    bool haveLast = false;
    for (UINT y = rect.y0; y < rect.y1; ++y)
        for (UINT x = rect.x0; x < rect.x1; ++x) {
            const uint8_t* element = source.At(x, y);
            if (!haveLast || !SameElement(element, last, source.bytes)) {
                CopyElement(last, element, source.bytes);
                haveLast = true;
                float texel[4] = {};
                if (!DecodeColor(source.format, element, texel)) texel[0] = 0.0f;
                const float depth[4] = {texel[0], 0.0f, 0.0f, 1.0f};
                for (int o = 0; o < 2; ++o) {
                    std::memset(encoded[o], 0, sizeof encoded[o]);
                    if (outputs[o].Valid()) EncodeColor(outputs[o].format, depth, encoded[o]);
                }
            }
            for (int o = 0; o < 2; ++o)
                if (outputs[o].Valid() && x < outputs[o].width && y < outputs[o].height)
                    CopyElement(outputs[o].At(x, y), encoded[o], outputs[o].bytes);
        }
}

} // namespace rendepthcpu

renTexelRect renDownsampleGroupTexels(uint32_t groupX, uint32_t groupY, uint32_t width, uint32_t height) {
    constexpr uint64_t kGroupTexels = 16; // 8 threads of 2 texels each way
    const auto clip = [](uint64_t at, uint32_t size) {
        return static_cast<uint32_t>(std::min<uint64_t>(at, size));
    };
    return {clip(groupX * kGroupTexels, width), clip(groupY * kGroupTexels, height),
            clip((uint64_t{groupX} + 1) * kGroupTexels, width),
            clip((uint64_t{groupY} + 1) * kGroupTexels, height)};
}

void renRegisterDepthPrograms() {
    d3d11::CpuStages downsample;
    downsample.compute = &rendepthcpu::Downsample;
    d3d11::RegisterCpuStages(kRenCpuDownsampleDepth, downsample);
}
