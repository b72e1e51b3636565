/*
 * Reads a JSON manifest of shaders and writes the binary forms they are stored in.
 * ReadShaderManifest checks each entry, gathers its description in a d3d11::ShaderProgram and
 * turns that into a blob kept as the entry's bytecode. The other functions derive a key, a name or
 * a stored record for a shader, and WriteShaderPack compresses entries into one pack. Nothing is
 * kept between calls, and numbers are stored little-endian.
 */
#include "tools/shader_pack.h"

#include "core/system/byte_order.h"
#include "core/text/murmur_hash3.h"

#include <lz4.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cctype>
#include <cstdio>
#include <cstring>

namespace tools {
namespace {

constexpr size_t kHeaderSize = 96;
constexpr size_t kEntrySize = 112;
// The position is the stage number that StageFromTag returns; kLetters in ShaderRecordData follows
// the same order, so the two must change together.
const char* const kStageTags[] = {"cs", "ps", "vs", "gs"};

int StageFromTag(const std::string& tag) {
    for (int i = 0; i < 4; ++i)
        if (tag == kStageTags[i]) return i;
    return -1;
}

d3d11::D3D11_SHADER_VERSION_TYPE ProgramType(int stage) {
    switch (stage) {
    case kShaderCompute:
        return d3d11::D3D11_SHVER_COMPUTE_SHADER;
    case kShaderPixel:
        return d3d11::D3D11_SHVER_PIXEL_SHADER;
    case kShaderGeometry:
        return d3d11::D3D11_SHVER_GEOMETRY_SHADER;
    default:
        return d3d11::D3D11_SHVER_VERTEX_SHADER;
    }
}

// The position in the list is cast to D3D_SHADER_INPUT_TYPE by the caller, so the order must stay
// that of the enum: "texture" gives 2, D3D_SIT_TEXTURE. Names match exactly, case included.
int BindingType(const std::string& name) {
    static const char* const kTypes[] = {"cbuffer",
                                         "tbuffer",
                                         "texture",
                                         "sampler",
                                         "uav_rwtyped",
                                         "structured",
                                         "uav_rwstructured",
                                         "byteaddress",
                                         "uav_rwbyteaddress",
                                         "uav_append_structured",
                                         "uav_consume_structured",
                                         "uav_rwstructured_with_counter"};
    for (int i = 0; i < 12; ++i)
        if (name == kTypes[i]) return i;
    return -1;
}

// Falls back on a missing member and also on one of another kind: -1, 1.5 or "3" give the fallback
// without an error.
uint32_t UintOr(const rapidjson::Value& object, const char* name, uint32_t fallback) {
    if (!object.IsObject()) return fallback;
    auto member = object.FindMember(name);
    return member != object.MemberEnd() && member->value.IsUint() ? member->value.GetUint() : fallback;
}

// A missing member, a non-string and an empty string all come back as "", so callers that need a
// value test for empty.
std::string StringOr(const rapidjson::Value& object, const char* name) {
    if (!object.IsObject()) return "";
    auto member = object.FindMember(name);
    return member != object.MemberEnd() && member->value.IsString() ? member->value.GetString() : "";
}

// An absent signature is allowed and adds nothing; a present one must be an array whose items each
// name a semantic. An item that is no object fails on that same test.
bool ReadSignature(const rapidjson::Value& shader, const char* name,
                   std::vector<d3d11::ShaderSignatureEntry>* out, std::string* error) {
    auto member = shader.FindMember(name);
    if (member == shader.MemberEnd()) return true;
    if (!member->value.IsArray()) return *error = std::string(name) + " is not an array", false;
    uint32_t index = 0;
    for (const auto& item : member->value.GetArray()) {
        d3d11::ShaderSignatureEntry entry;
        entry.semanticName = StringOr(item, "semantic");
        if (entry.semanticName.empty())
            return *error = std::string(name) + " entry without a semantic", false;
        entry.semanticIndex = UintOr(item, "index", 0);
        entry.systemValue = static_cast<d3d11::D3D_NAME>(UintOr(item, "system", 0));
        // Registers follow the order in the array, so reordering the manifest's items moves them.
        entry.registerIndex = index++;
        out->push_back(entry);
    }
    return true;
}

} // namespace

// The first 64 bits of the 128-bit hash, so equal bytecode gets an equal key.
uint64_t ShaderKey(const std::vector<uint8_t>& bytecode) {
    const uint64_t seed[2] = {0, 0};
    uint64_t hash[2];
    MurmurHash3_x64_128(bytecode.data(), bytecode.size(), seed, hash);
    return hash[0];
}

std::vector<uint8_t> WriteShaderPack(const std::vector<ShaderPackEntry>& entries, uint64_t version) {
    std::vector<uint8_t> data;
    // Filled with zeros up front, so the row bytes not set below, 9 to 11 and 24 to 111, are
    // stored as 0.
    std::vector<uint8_t> bytes(kHeaderSize + kEntrySize * entries.size(), 0);
    std::memcpy(bytes.data(), "SHDRPACK", 8);
    StoreLe64(&bytes[8], version);
    StoreLe64(&bytes[32], entries.size());
    uint64_t total = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const ShaderPackEntry& entry = entries[i];
        const int size = static_cast<int>(entry.bytecode.size());
        // LZ4_compressBound is the worst case for this size, so the compression has room even when
        // the data does not shrink.
        std::vector<char> block(static_cast<size_t>(LZ4_compressBound(size)));
        const int compressed = LZ4_compress_default(reinterpret_cast<const char*>(entry.bytecode.data()),
                                                    block.data(), size, static_cast<int>(block.size()));
        const size_t at = kHeaderSize + i * kEntrySize;
        StoreLe64(&bytes[at], entry.key);
        bytes[at + 8] = static_cast<uint8_t>(entry.kind);
        StoreLe32(&bytes[at + 12], static_cast<uint32_t>(compressed));
        StoreLe32(&bytes[at + 16], static_cast<uint32_t>(size));
        // Taken before the block is appended, so it is the block's start, counted from the end of
        // the table. With two entries the blocks begin at 96 + 2 * 112 = 320; after a first block
        // of 50 bytes, the second has offset 50 and lies at 370.
        StoreLe32(&bytes[at + 20], static_cast<uint32_t>(data.size()));
        data.insert(data.end(), block.begin(), block.begin() + compressed);
        total += static_cast<uint64_t>(size);
    }
    StoreLe64(&bytes[40], total);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// File "Sky.HLSL" with stage 1 and variant 26 gives "sky_ps_0000001a". Lower-casing comes first so
// that the extension is found in any case. A stage outside 0 to 3 is named "vs".
std::string ShaderRecordName(const std::string& file, int stage, uint32_t variant) {
    std::string name;
    // The cast to unsigned char keeps negative char values out of tolower, where they are
    // undefined.
    for (char c : file) name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    const size_t extension = name.find(".hlsl");
    if (extension != std::string::npos) name.resize(extension);
    const char* tag = stage >= 0 && stage < 4 ? kStageTags[stage] : "vs";
    char text[160];
    std::snprintf(text, sizeof(text), "%s_%s_%08x", name.c_str(), tag, variant);
    return text;
}

// A 24-byte header, then the bytecode uncompressed. Bytes 4 to 11, 22 and 23 stay 0, and a stage
// outside 0 to 3 gets 'v', matching ShaderRecordName.
std::vector<uint8_t> ShaderRecordData(uint32_t id, uint32_t features, int stage, uint8_t pass,
                                      const std::vector<uint8_t>& bytecode) {
    static const char kLetters[] = {'c', 'p', 'v', 'g'};
    std::vector<uint8_t> bytes(24, 0);
    StoreLe32(&bytes[0], id);
    StoreLe32(&bytes[12], static_cast<uint32_t>(bytecode.size()));
    StoreLe32(&bytes[16], features);
    bytes[20] = static_cast<uint8_t>(stage >= 0 && stage < 4 ? kLetters[stage] : 'v');
    bytes[21] = pass;
    bytes.insert(bytes.end(), bytecode.begin(), bytecode.end());
    return bytes;
}

// Shaders are appended as they pass, so on a failure the ones before the bad entry remain in the
// list.
bool ReadShaderManifest(const std::string& text, std::vector<ManifestShader>* shaders, std::string* error) {
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    if (document.HasParseError()) {
        *error = std::string("JSON error: ") + rapidjson::GetParseError_En(document.GetParseError());
        return false;
    }
    if (!document.IsObject()) return *error = "the manifest is not an object", false;
    const rapidjson::Value& root = document;
    auto list = root.FindMember("shaders");
    if (list == root.MemberEnd() || !list->value.IsArray())
        return *error = "the manifest has no \"shaders\" array", false;
    for (const auto& item : list->value.GetArray()) {
        if (!item.IsObject()) return *error = "a shader is not an object", false;
        ManifestShader shader;
        shader.file = StringOr(item, "file");
        shader.stage = StageFromTag(StringOr(item, "stage"));
        if (shader.file.empty() || shader.stage < 0)
            return *error = "a shader needs a file and a stage", false;
        shader.variant = UintOr(item, "variant", 0);
        shader.features = UintOr(item, "features", 0);
        shader.pass = static_cast<uint8_t>(UintOr(item, "pass", 0));

        d3d11::ShaderProgram program;
        program.type = ProgramType(shader.stage);
        program.cpuProgram = UintOr(item, "cpu", 0);
        program.name = ShaderRecordName(shader.file, shader.stage, shader.variant);
        // Used only when there are exactly three items; otherwise threadGroup keeps its initial
        // value.
        auto threads = item.FindMember("threads");
        if (threads != item.MemberEnd() && threads->value.IsArray() && threads->value.Size() == 3)
            for (int i = 0; i < 3; ++i)
                program.threadGroup[i] = threads->value[i].IsUint() ? threads->value[i].GetUint() : 0;
        if (!ReadSignature(item, "inputs", &program.inputs, error) ||
            !ReadSignature(item, "outputs", &program.outputs, error))
            return false;
        // Unlike the signatures, bindings and constant buffers that are not arrays are skipped
        // without an error; an unknown binding type still fails the manifest.
        auto bindings = item.FindMember("bindings");
        if (bindings != item.MemberEnd() && bindings->value.IsArray()) {
            for (const auto& entry : bindings->value.GetArray()) {
                d3d11::ShaderBinding binding;
                binding.name = StringOr(entry, "name");
                const int type = BindingType(StringOr(entry, "type"));
                if (type < 0) return *error = shader.file + ": unknown binding type", false;
                binding.type = static_cast<d3d11::D3D_SHADER_INPUT_TYPE>(type);
                binding.bindPoint = UintOr(entry, "point", 0);
                binding.bindCount = UintOr(entry, "count", 1);
                binding.dimension = static_cast<d3d11::D3D11_SRV_DIMENSION>(UintOr(entry, "dimension", 0));
                program.bindings.push_back(binding);
            }
        }
        auto buffers = item.FindMember("constantBuffers");
        if (buffers != item.MemberEnd() && buffers->value.IsArray())
            for (const auto& entry : buffers->value.GetArray())
                program.constantBuffers.push_back(
                    {StringOr(entry, "name"), UintOr(entry, "size", 0), UintOr(entry, "variables", 0)});
        // Tested before the blob is written, so WriteShaderBlob gets no signature over the limit.
        if (program.inputs.size() > d3d11::kMaxSignatureEntries ||
            program.outputs.size() > d3d11::kMaxSignatureEntries)
            return *error = shader.file + ": a signature longer than 32 entries", false;
        shader.bytecode = d3d11::WriteShaderBlob(program);
        shaders->push_back(std::move(shader));
    }
    return true;
}

} // namespace tools
