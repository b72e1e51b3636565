// Read-backs of a video decoder's current plane textures, compared with the frame of the
// tools' test pattern they should show.
#pragma once

#include "cinematics/video/video_gpu.h"
#include "shim/d3d11/resources.h"
#include "shim/video/container.h"

#include <cstdint>
#include <vector>

namespace videotest {

/// The visible texels of a plane of the current set, rows packed (chroma: Cb, Cr pairs).
inline std::vector<uint8_t> ReadPlane(const VideoGpuDecoder& decoder, uint32_t plane, uint32_t width,
                                      uint32_t height) {
    const d3d11::ID3D11Texture2D* texture = decoder.sets[decoder.currentSet][plane].texture;
    if (texture == nullptr) return {};
    const d3d11::SubresourceLayout* layout = texture->Layout(0);
    const uint32_t texel = layout->rowPitch / layout->width;
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < height && y < layout->height; ++y) {
        const uint8_t* row = texture->Bytes() + layout->offset + size_t{y} * layout->rowPitch;
        out.insert(out.end(), row, row + size_t{width} * texel);
    }
    return out;
}

/// Whether the current set shows frame `index` (from 0) of the pattern for the header's sizes.
inline bool PlanesShow(const VideoGpuDecoder& decoder, const video::ContainerHeader& header, uint32_t index) {
    const video::ContainerFrame frame = video::PatternFrame(header, index);
    std::vector<uint8_t> chroma;
    for (size_t i = 0; i < frame.cb.size(); ++i) {
        chroma.push_back(frame.cb[i]);
        chroma.push_back(frame.cr[i]);
    }
    if (ReadPlane(decoder, kVideoPlaneLuma, header.width, header.height) != frame.y) return false;
    if (ReadPlane(decoder, kVideoPlaneChroma, header.ChromaWidth(), header.ChromaHeight()) != chroma)
        return false;
    return !header.HasAlpha() || ReadPlane(decoder, kVideoPlaneAlpha, header.width, header.height) == frame.a;
}

} // namespace videotest
