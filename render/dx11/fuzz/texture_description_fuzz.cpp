// Fuzz target: a texture resource's platform area as it arrives in a package, read into a
// texture description; an accepted description must be one a texture can have.
#include "render/dx11/dx_texture.h"
#include "core/system/debug_output.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        tb::SetDebugSink([](const char*) {});
        return true;
    }();
    (void)quiet;
    DxTexture texture{};
    if (!DxTexture::InitFromPlatformTexture(&texture, data, size)) {
        if (texture.width != 0 || texture.format != kPixelNone) std::abort();
        return 0;
    }
    if (texture.width == 0 || texture.height == 0 || texture.depth == 0 || texture.arraySize == 0 ||
        texture.mipCount == 0 || texture.mipCount > 15 || texture.format == kPixelNone ||
        texture.format >= kPixelFormatCount || texture.lastMip + 1 != texture.mipCount)
        std::abort();
    const auto sizeAlign = DxTexture::GetPlatformSizeAlign(&texture);
    if (sizeAlign.first == 0 || sizeAlign.first > (1ull << 30)) std::abort();
    (void)DxTexture::ComputeTileMode(&texture, 0);
    return 0;
}
