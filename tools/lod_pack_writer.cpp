/*
 * Turns a pack description into two byte buffers, a table of contents and a data file, and reads
 * such a description from JSON text. LodPack_BuildToc and LodPack_Build walk the same block list
 * separately and both round up to 16 after a block, so the two roundings must stay alike or the
 * offsets in the table stop matching the data. The range checks sit in the parser; the builders
 * write what they are given.
 */
#include "tools/lod_pack_writer.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tools {

namespace {

constexpr size_t kLodTocHeaderSize = 16;
constexpr size_t kLodTocRecordSize = 24;

// Copies the value in the host's byte order and does not grow the buffer, so the caller sizes it
// first. The argument's type decides how many bytes are written: a uint64_t offset fills 8, a 1u
// fills 4.
template <typename T> void PutLodField(std::vector<uint8_t>* out, size_t at, T value) {
    std::memcpy(out->data() + at, &value, sizeof value);
}

// Adding 15 and clearing the low four bits rounds up: 0 stays 0, 4096 stays 4096 and 4100 becomes
// 4112.
uint64_t Align16(uint64_t value) {
    return (value + 15) & ~uint64_t{15};
}

} // namespace

std::vector<uint8_t> LodPack_BuildToc(const LodPackDescription& pack, bool keepOrder) {
    std::vector<LodPackMesh> meshes = pack.meshes;
    // The sort works on the local copy, so the caller's description keeps its order. Entries with
    // equal keys stay in the order they were given.
    if (!keepOrder)
        std::stable_sort(meshes.begin(), meshes.end(),
                         [](const LodPackMesh& a, const LodPackMesh& b) { return a.key < b.key; });
    // Both record kinds take 24 bytes, so 2 blocks and 3 meshes give 16 + 24 * 5 = 136. The zero
    // fill matters: bytes 8-15 of a block record and 16-23 of a mesh record are not written below.
    std::vector<uint8_t> toc(kLodTocHeaderSize + kLodTocRecordSize * (pack.blocks.size() + meshes.size()), 0);
    PutLodField(&toc, 0, static_cast<uint32_t>(pack.blocks.size()));
    PutLodField(&toc, 4, static_cast<uint32_t>(meshes.size()));
    PutLodField(&toc, 8, pack.bindingCount);
    PutLodField(&toc, 12, pack.shared ? 1u : 0u);
    uint64_t offset = 0;
    for (size_t b = 0; b < pack.blocks.size(); ++b) {
        const size_t at = kLodTocHeaderSize + kLodTocRecordSize * b;
        PutLodField(&toc, at, offset);
        PutLodField(&toc, at + 16, pack.blocks[b].size);
        PutLodField(&toc, at + 20, pack.blocks[b].flags);
        // The size is stored as given and just the next offset is rounded: blocks of 100 and 50
        // bytes lie at 0 and 112.
        offset = Align16(offset + pack.blocks[b].size);
    }
    for (size_t m = 0; m < meshes.size(); ++m) {
        const size_t at = kLodTocHeaderSize + kLodTocRecordSize * (pack.blocks.size() + m);
        PutLodField(&toc, at, meshes[m].block);
        PutLodField(&toc, at + 4, meshes[m].offset);
        PutLodField(&toc, at + 8, meshes[m].key);
    }
    return toc;
}

LodPackFiles LodPack_Build(const LodPackDescription& pack) {
    LodPackFiles files;
    files.toc = LodPack_BuildToc(pack);
    for (const LodPackBlock& block : pack.blocks) {
        const size_t at = files.data.size();
        // The fill goes in first and the given bytes are laid over it. Shorter bytes leave the
        // fill in the block's tail, longer ones are cut at the block's size.
        files.data.resize(at + block.size, block.fill);
        if (!block.bytes.empty())
            std::memcpy(files.data.data() + at, block.bytes.data(),
                        std::min<size_t>(block.bytes.size(), block.size));
        // The last block is padded too, so the data's length is a multiple of 16.
        files.data.resize(Align16(files.data.size()), 0);
    }
    return files;
}

const char* LodPack_DataExtension(const LodPackDescription& pack) {
    return pack.shared ? ".lodpack" : ".ls";
}

bool LodPack_ParseDescription(const std::string& json, LodPackDescription* pack, std::string* error) {
    rapidjson::Document document;
    // The iterative parser keeps its state off the call stack, so deeply nested input does not
    // exhaust it.
    document.Parse<rapidjson::kParseIterativeFlag>(json.c_str(), json.size());
    if (document.HasParseError()) {
        *error = std::string("not JSON: ") + rapidjson::GetParseError_En(document.GetParseError());
        return false;
    }
    if (!document.IsObject() || !document.HasMember("blocks") || !document["blocks"].IsArray()) {
        *error = "no \"blocks\" array";
        return false;
    }
    // The limit itself is accepted. Negative numbers, fractions and texts fail IsUint, and a
    // refusal leaves *out as it was.
    const auto number = [](const rapidjson::Value& object, const char* name, uint32_t limit, uint32_t* out) {
        if (!object.HasMember(name) || !object[name].IsUint() || object[name].GetUint() > limit) return false;
        *out = object[name].GetUint();
        return true;
    };
    *pack = LodPackDescription{};
    pack->shared =
        document.HasMember("shared") && document["shared"].IsBool() && document["shared"].GetBool();
    if (document.HasMember("bindings") && !number(document, "bindings", 1u << 20, &pack->bindingCount)) {
        *error = "\"bindings\" is not a count";
        return false;
    }
    for (const rapidjson::Value& b : document["blocks"].GetArray()) {
        uint32_t size = 0, fill = 0;
        if (!b.IsObject() || !number(b, "size", 1u << 26, &size) || !number(b, "fill", 255, &fill)) {
            *error = "a block needs a size (at most 64 MiB) and a fill byte";
            return false;
        }
        const bool pinned = b.HasMember("pinned") && b["pinned"].IsBool() && b["pinned"].GetBool();
        pack->blocks.push_back({size, pinned ? 1u : 0u, static_cast<uint8_t>(fill), {}});
    }
    if (document.HasMember("meshes") && document["meshes"].IsArray()) {
        for (const rapidjson::Value& m : document["meshes"].GetArray()) {
            LodPackMesh mesh{};
            // The order of these tests matters. Without blocks, size() - 1 wraps to the largest
            // uint32_t and lets the block number through, so empty() has to be asked before
            // blocks[mesh.block] is read.
            if (!m.IsObject() || !m.HasMember("key") || !m["key"].IsString() ||
                !number(m, "block", static_cast<uint32_t>(pack->blocks.size()) - 1, &mesh.block) ||
                pack->blocks.empty() || !number(m, "offset", pack->blocks[mesh.block].size, &mesh.offset)) {
                *error = "a mesh entry needs a \"key\" text, a block of the pack and an offset inside it";
                return false;
            }
            char* end = nullptr;
            // Base 0 takes the base from the prefix: "0x10" is 16, "010" is 8 and "10" is 10.
            mesh.key = std::strtoull(m["key"].GetString(), &end, 0);
            if (end == nullptr || *end != '\0') {
                *error = std::string("a mesh key is not a number: ") + m["key"].GetString();
                return false;
            }
            pack->meshes.push_back(mesh);
        }
    }
    return true;
}

} // namespace tools
