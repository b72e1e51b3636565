// Shader packs and shader records from a manifest of the layer's shader byte code
// (shim/d3d11/shader_bytecode.h): the build writes the sample data's pack with them and tests
// write pack fixtures.
#pragma once

#include "shim/d3d11/shader_bytecode.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

/// Stage codes of packs and lookups: 0 compute, 1 pixel, 2 vertex, 3 geometry.
enum ShaderStage : uint8_t { kShaderCompute = 0, kShaderPixel = 1, kShaderVertex = 2, kShaderGeometry = 3 };

struct ShaderPackEntry {
    uint64_t key;
    uint8_t kind; // ShaderStage
    std::vector<uint8_t> bytecode;
};

/// The key packs and shader nodes use: the low 64 bits of MurmurHash3 x64 128 (seed 0).
uint64_t ShaderKey(const std::vector<uint8_t>& bytecode);

/// A pack file: "SHDRPACK", the version, the entry count and byte total, 112-byte entries
/// {key, kind, compressed size, size, offset in the data area}, then the LZ4 blocks.
std::vector<uint8_t> WriteShaderPack(const std::vector<ShaderPackEntry>& entries, uint64_t version = 1);

/// The name a shader is looked up by: the file name in lower case cut at ".hlsl", the stage
/// ("cs", "ps", "vs", "gs") and the variant in eight lower-case hexadecimal digits.
std::string ShaderRecordName(const std::string& file, int stage, uint32_t variant);

/// A shader record's package data: u32 id at 0, u32 byte-code size at 12, u32 feature bits at
/// 16, the stage letter at 20, the pass index at 21 and the byte code from 24.
std::vector<uint8_t> ShaderRecordData(uint32_t id, uint32_t features, int stage, uint8_t pass,
                                      const std::vector<uint8_t>& bytecode);

/// One shader of a manifest, its byte code made.
struct ManifestShader {
    std::string file;
    int stage;
    uint32_t variant;
    uint32_t features;
    uint8_t pass;
    std::vector<uint8_t> bytecode;
};

/// Reads a manifest: {"shaders": [{"file", "stage" ("cs"|"ps"|"vs"|"gs"), "variant", "cpu",
/// "features", "pass", "threads": [x, y, z], "inputs": [{"semantic", "index", "system"}],
/// "outputs": [...], "bindings": [{"name", "type", "point", "count", "dimension"}],
/// "constantBuffers": [{"name", "size", "variables"}]}]}. Binding types are the D3D_SIT_* names
/// without the prefix, in lower case ("cbuffer", "texture", "uav_rwtyped" ...).
bool ReadShaderManifest(const std::string& text, std::vector<ManifestShader>* shaders, std::string* error);

} // namespace tools
