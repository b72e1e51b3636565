// Flare records come from packages: any bytes. A record the reader accepts has at most 32
// sprites, and every sprite's texture path is a terminated text that lay inside the record.
#include "render/passes/ren_pass_lens_flare.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    // An exact-size copy, so reading a byte past the record is caught.
    std::vector<uint8_t> record(data, data + size);
    static renLensFlareDef def;
    if (!renReadSpriteLensFlare(record.data(), record.size(), &def)) return 0;
    if (def.spriteCount < 0 || def.spriteCount > kRenLensFlareSprites) std::abort();
    for (int32_t k = 0; k < kRenLensFlareSprites; ++k) {
        const char* path = def.sprites[k].texturePath;
        const size_t length = strnlen(path, kRenLensFlarePathChars);
        if (length == kRenLensFlarePathChars) std::abort();
        if (length > 0 && (k >= def.spriteCount || length >= size)) std::abort();
    }
    for (int32_t k = 0; k < def.spriteCount; ++k)
        if (renLensFlareCurve(def.sprites[k].intensity, 0.5f) !=
            renLensFlareCurve(def.sprites[k].intensity, 0.5f))
            std::abort();
    return 0;
}
