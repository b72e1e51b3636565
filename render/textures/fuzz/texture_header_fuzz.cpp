// Texture resource headers: the first two bytes give the header's length, the header follows
// and the rest is its data block. Every accessor, the description read from its descriptor
// and the address of every surface of every mip and slice must stay inside what was given.
#include "render/dx11/dx_texture.h"
#include "render/textures/texture_header.h"
#include "shim/kdx/tlx.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    uint16_t headerLength = 0;
    std::memcpy(&headerLength, data, sizeof headerLength);
    data += 2;
    size -= 2;
    if (headerLength > size) headerLength = static_cast<uint16_t>(size);
    // Copies of exact length, so that the sanitizer sees any read past either.
    const std::vector<uint8_t> header(data, data + headerLength);
    const std::vector<uint8_t> block(data + headerLength, data + size);
    const TextureHeader h{header.data(), header.size()};
    uint64_t sum = h.Word() + h.Flags() + h.SecondSizeWord() + h.DataSize() + h.DescriptorByteSize() + h.ContentKey() +
                   h.Width() + h.Height() + h.Depth() + h.TextureType() + h.MipCount();
    for (const uint8_t* p : {h.PageTable(), h.ExtraArea(), h.ExtraA(), h.ExtraB(), h.Platform(), h.KindCFloats()})
        if (p != nullptr) sum += p[0];
    if (!h.Check(nullptr)) return sum == 1 ? 1 : 0;
    DxTexture description{};
    if (!DxTexture::InitFromPlatformTexture(&description, h.Platform(), kTexPlatformAreaBytes)) return 0;
    kdx::Tlx::Texture descriptor;
    h.Descriptor(&descriptor);
    sum += renEnginePixelFormat(descriptor);
    const uint32_t slices = description.dimension == 2 ? 1 : (description.flags & kDxTexCube) != 0 ? 6 : description.arraySize;
    for (uint32_t mip = 0; mip < description.mipCount; ++mip)
        for (uint32_t slice = 0; slice < slices && slice < 64; ++slice)
            if (const uint8_t* at = TextureHeader::SurfaceAddress(h.Platform(), block.data(), block.size(), mip, slice))
                sum += at[0];
    return sum == 1 ? 1 : 0;
}
