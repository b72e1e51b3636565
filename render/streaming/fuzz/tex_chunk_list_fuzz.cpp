// TexStream chunk lists as the reader walks them out of staging, and pack names as the open
// command takes them. The first bytes choose a texture (2D, array, cube or volume; size, mips)
// and how much of its memory is committed; the rest is the list. Every record the walk accepts
// is de-tiled into a block exactly as large as the committed pages, so ASan sees any surface
// that falls outside them or any source read past the list.
#include "render/dx11/dx_pixel_format.h"
#include "render/streaming/tex_stream_reader.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace tlx = kdx::Tlx;

struct Walk {
    uint8_t* destination;
    const tlx::Texture* descriptor;
};

void Detile(void* context, const renTexDetileSpan& span) {
    auto* w = static_cast<Walk*>(context);
    if (!renTexStream_DetileMips(w->destination, span.source, span.firstMip, span.lastMip, *w->descriptor))
        __builtin_trap(); // a span the walk accepted is always one it can de-tile
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    // A name of any length: accepted only when it fits with its NUL, and then kept whole.
    renTexStreamCmd open;
    const std::string name(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), size));
    const bool taken = renTexStreamCmd_Open(&open, nullptr, name.c_str());
    if (taken != (name.size() < static_cast<size_t>(kTexStreamNameBytes))) __builtin_trap();
    if (taken && std::strcmp(open.name, name.c_str()) != 0) __builtin_trap();

    const uint32_t width = 1u + (data[1] & 63);
    const uint32_t height = 1u + (data[2] & 63);
    const uint32_t mips = 1u + (data[3] & 7);
    const uint32_t layers = 1u + (data[4] & 3);
    tlx::Texture descriptor;
    const tlx::DataFormat format{DxPixelDataFormat(kPixelRGBA8)};
    int32_t made = -1;
    switch (data[0] & 3) {
    case 0:
        made = descriptor.initAs2d(width, height, mips, format, tlx::kTileModeDisplay_LinearAligned,
                                   tlx::kNumFragments1);
        break;
    case 1:
        made = descriptor.initAs2dArray(width, height, layers, mips, format,
                                        tlx::kTileModeDisplay_LinearAligned, tlx::kNumFragments1, false);
        break;
    case 2:
        made = descriptor.initAsCubemap(width, width, mips, format, tlx::kTileModeDisplay_LinearAligned);
        break;
    default:
        made = descriptor.initAs3d(width, height, layers, mips, format, tlx::kTileModeDisplay_LinearAligned);
        break;
    }
    if (made != tlx::kStatusSuccess) return 0;
    const uint64_t total = descriptor.getSizeAlign().m_size;
    if (total == 0 || total > (1u << 22)) return 0;
    // Only the tail of the texture is committed, as a streamed texture holds its small mips.
    const uint64_t committed = total - total * (data[5] & 15) / 16;
    std::vector<uint8_t> memory(committed);
    // The texture's base, below the block when part of it is not committed; never written there.
    auto* base = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(memory.data()) - (total - committed));
    const std::vector<uint8_t> list(data + 6, data + size);
    Walk walk{base, &descriptor};
    renTexStream_WalkChunkList(list.data(), static_cast<uint32_t>(list.size()), descriptor, base,
                               memory.data(), memory.data() + memory.size(), &Detile, &walk);
    return 0;
}
