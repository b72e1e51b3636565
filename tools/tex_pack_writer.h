// Texture packs and their tables of contents: the sample data's packs and the fixtures of the
// pack tests. A pack holds each texture's mip chain as parts (the smallest mips first); its
// TOC lists one entry per texture, pointing at the first of the texture's part records. A part
// is filler bytes, or a chunk list (records of types 1, 3 and 2, then the mips' bytes) that the
// texture streamer reads.
//
//   tools::TexPackFiles files = tools::TexPack_Build({{0x1234, 0, {{16, 16, 4, 64, 0x11}}}}, false);
//   // files.pack -> R_Name.texpack, files.toc -> R_Name.texpack.toc
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct TexPackPart {
    uint16_t width;
    uint16_t height;
    uint8_t level; // the largest mip of the part; the last part's level + 1 is the mip count
    uint32_t size; // data bytes, filled with `fill`
    uint8_t fill;
    // Non-zero: the part is a chunk list the streamer reads (a 64-byte head whose mip record
    // names `mipCount` mips starting `fromEnd` mips from the chain's end, then the data), and
    // its record's size is 64 + size.
    uint8_t fromEnd = 0;
    uint8_t mipCount = 0;
};

struct TexPackTexture {
    uint64_t key;
    uint64_t runtimeWord;
    std::vector<TexPackPart> parts;
};

struct TexPackFiles {
    std::vector<uint8_t> pack;
    std::vector<uint8_t> toc; // empty when the TOC opens the pack
};

/// Writes the pack and its TOC. Embedded: the TOC is the pack's start (its total size field
/// set) and the parts follow it. `version` other than 5 makes a TOC the game refuses.
TexPackFiles TexPack_Build(const std::vector<TexPackTexture>& textures, bool embedded, uint32_t version = 5);

/// Reads a pack description: {"textures": [{"key": "0x...", "runtime": n, "parts":
/// [{"width": w, "height": h, "level": l, "size": bytes, "fill": byte}, ...]}, ...]}; a part
/// with "chunk": {"fromEnd": f, "mips": n} is written as a chunk list.
bool TexPack_ParseDescription(const std::string& json, std::vector<TexPackTexture>* textures, std::string* error);

} // namespace tools
