// libFuzzer target of the thrown axe's checkpoint section (main-section block M18): the has-axe
// byte, the axe block's length, the reference length and the reference bytes all come from the
// save file. The reader must take a section that lies within its bytes or ignore it, never read
// past the copy (ASan guards its end), and what it keeps must round-trip through the writer.
#include "lua/api/world/axe_embed.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    AxeEmbedRecord_Reset();
    std::vector<uint8_t> section(data, data + size); // exact size: ASan sees an overread
    (void)AxeEmbedRecord_Read(section.empty() ? nullptr : section.data(),
                              static_cast<uint32_t>(section.size()));
    if (AxeEmbedRecord_IsPending()) std::abort(); // a read never leaves a state pending
    uint8_t out[1 + 4 + kAxeEmbedBlockBytes + 4 + kAxeEmbedReferenceBytes];
    const uint32_t length = AxeEmbedRecord_Write(out, sizeof out);
    if (length > sizeof out) std::abort();
    if (!AxeEmbedRecord_Read(out, length)) std::abort(); // our own section always reads back
    return 0;
}
