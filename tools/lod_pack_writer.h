// Level-of-detail packs and their tables of contents: the sample data's pack and the fixtures
// of the streaming tests. A pack's data file holds blocks one after the other (16-aligned); its
// TOC lists the blocks, then the mesh entries sorted by key, each naming a block and a byte
// offset inside it.
//
//   tools::LodPackDescription pack{.shared = true, .blocks = {{4096, 0, 0x11}}, .meshes = {{0x1234, 0, 0}}};
//   tools::LodPackFiles files = tools::LodPack_Build(pack);
//   // files.data -> R_Name.lodpack (shared) or R_Name.ls, files.toc -> R_Name.lodpack.toc
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct LodPackBlock {
    uint32_t size;
    uint32_t flags; // bit 0: pinned
    uint8_t fill;   // every byte of the block, unless `bytes` is given
    std::vector<uint8_t> bytes;
};

struct LodPackMesh {
    uint64_t key;
    uint32_t block;
    uint32_t offset; // of the primitive's data inside the block
};

struct LodPackDescription {
    bool shared = false;       // header bit 0: the pack serves every package (".lodpack", else ".ls")
    uint32_t bindingCount = 0; // header word 8: bindings a package carrying this index needs
    std::vector<LodPackBlock> blocks;
    std::vector<LodPackMesh> meshes;
};

struct LodPackFiles {
    std::vector<uint8_t> data;
    std::vector<uint8_t> toc;
};

/// The TOC alone (also the layout of a package's embedded index). Mesh entries are sorted by
/// key unless `keepOrder` (a fixture of a refused table); block offsets follow the blocks laid
/// out 16-aligned from 0.
std::vector<uint8_t> LodPack_BuildToc(const LodPackDescription& pack, bool keepOrder = false);
/// The data file and the TOC.
LodPackFiles LodPack_Build(const LodPackDescription& pack);
/// The data file's extension for the pack: ".lodpack" when shared, else ".ls".
const char* LodPack_DataExtension(const LodPackDescription& pack);

/// Reads a pack description: {"shared": bool, "bindings": n, "blocks": [{"size": bytes,
/// "pinned": bool, "fill": byte}, ...], "meshes": [{"key": "0x...", "block": i, "offset": bytes}, ...]}.
bool LodPack_ParseDescription(const std::string& json, LodPackDescription* pack, std::string* error);

} // namespace tools
