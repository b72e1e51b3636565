// The layer's shader byte code: a small format of its own that carries what reflection answers
// (input and output signatures, bound resources, constant buffers, thread-group size), a debug
// name, and optionally the number of a CPU program that draws and dispatches run in place of the
// GPU (`cpu_programs.h`). Nothing is compiled: a build-time tool writes blobs from a manifest.
//
// Layout, little-endian, 44-byte header then tables then a string table:
//   0 "HDXB"; 4 u8 version 1; 5 u8 program type (D3D11_SHVER_*); 6 u16 0; 8 u32 total size;
//   12 u32 CPU program (0 none); 16 u16 inputs; 18 u16 outputs; 20 u16 bindings; 22 u16 constant
//   buffers; 24 u32 x 3 thread-group size; 36 u32 name offset (0xFFFFFFFF none); 40 u32 string
//   table size. Signature entries 16 bytes {u32 name, u32 semantic index, u32 register, u8 system
//   value, u8 component type, u8 mask, u8 read-write mask}; bindings 20 bytes {u32 name, u8 type,
//   u8 dimension, u8 return type, u8 0, u32 bind point, u32 bind count, u32 flags}; constant
//   buffers 12 bytes {u32 name, u32 size, u32 variables}. Names are offsets of NUL-terminated
//   strings in the string table.
#pragma once

#include "shim/d3d11/d3d11_types.h"

#include <string>
#include <vector>

namespace d3d11 {

enum D3D11_SHADER_VERSION_TYPE : uint32_t {
    D3D11_SHVER_PIXEL_SHADER = 0,
    D3D11_SHVER_VERTEX_SHADER = 1,
    D3D11_SHVER_GEOMETRY_SHADER = 2,
    D3D11_SHVER_HULL_SHADER = 3,
    D3D11_SHVER_DOMAIN_SHADER = 4,
    D3D11_SHVER_COMPUTE_SHADER = 5,
};

enum D3D_SHADER_INPUT_TYPE : uint32_t {
    D3D_SIT_CBUFFER = 0,
    D3D_SIT_TBUFFER = 1,
    D3D_SIT_TEXTURE = 2,
    D3D_SIT_SAMPLER = 3,
    D3D_SIT_UAV_RWTYPED = 4,
    D3D_SIT_STRUCTURED = 5,
    D3D_SIT_UAV_RWSTRUCTURED = 6,
    D3D_SIT_BYTEADDRESS = 7,
    D3D_SIT_UAV_RWBYTEADDRESS = 8,
    D3D_SIT_UAV_APPEND_STRUCTURED = 9,
    D3D_SIT_UAV_CONSUME_STRUCTURED = 10,
    D3D_SIT_UAV_RWSTRUCTURED_WITH_COUNTER = 11,
};

enum D3D_NAME : uint32_t {
    D3D_NAME_UNDEFINED = 0,
    D3D_NAME_POSITION = 1,
    D3D_NAME_CLIP_DISTANCE = 2,
    D3D_NAME_CULL_DISTANCE = 3,
    D3D_NAME_RENDER_TARGET_ARRAY_INDEX = 4,
    D3D_NAME_VIEWPORT_ARRAY_INDEX = 5,
    D3D_NAME_VERTEX_ID = 6,
    D3D_NAME_PRIMITIVE_ID = 7,
    D3D_NAME_INSTANCE_ID = 8,
    D3D_NAME_IS_FRONT_FACE = 9,
    D3D_NAME_SAMPLE_INDEX = 10,
    D3D_NAME_TARGET = 64,
    D3D_NAME_DEPTH = 65,
    D3D_NAME_COVERAGE = 66,
};

enum D3D_REGISTER_COMPONENT_TYPE : uint32_t {
    D3D_REGISTER_COMPONENT_UNKNOWN = 0,
    D3D_REGISTER_COMPONENT_UINT32 = 1,
    D3D_REGISTER_COMPONENT_SINT32 = 2,
    D3D_REGISTER_COMPONENT_FLOAT32 = 3,
};

enum D3D_RESOURCE_RETURN_TYPE : uint32_t {
    D3D_RETURN_TYPE_UNORM = 1,
    D3D_RETURN_TYPE_SNORM = 2,
    D3D_RETURN_TYPE_SINT = 3,
    D3D_RETURN_TYPE_UINT = 4,
    D3D_RETURN_TYPE_FLOAT = 5,
    D3D_RETURN_TYPE_MIXED = 6,
};

enum D3D_CBUFFER_TYPE : uint32_t {
    D3D_CT_CBUFFER = 0,
    D3D_CT_TBUFFER = 1,
};

constexpr char kShaderBlobMagic[4] = {'H', 'D', 'X', 'B'};
constexpr uint8_t kShaderBlobVersion = 1;
constexpr size_t kShaderBlobHeaderSize = 44;
/// Input and output signatures hold at most this many entries (the input registers).
constexpr size_t kMaxSignatureEntries = 32;

struct ShaderSignatureEntry {
    std::string semanticName;
    UINT semanticIndex = 0;
    UINT registerIndex = 0;
    D3D_NAME systemValue = D3D_NAME_UNDEFINED;
    D3D_REGISTER_COMPONENT_TYPE componentType = D3D_REGISTER_COMPONENT_FLOAT32;
    BYTE mask = 0xF;
    BYTE readWriteMask = 0xF;
};

struct ShaderBinding {
    std::string name;
    D3D_SHADER_INPUT_TYPE type = D3D_SIT_TEXTURE;
    UINT bindPoint = 0;
    UINT bindCount = 1;
    D3D11_SRV_DIMENSION dimension = D3D11_SRV_DIMENSION_UNKNOWN;
    D3D_RESOURCE_RETURN_TYPE returnType = D3D_RETURN_TYPE_FLOAT;
    UINT flags = 0;
};

struct ShaderConstantBuffer {
    std::string name;
    UINT size = 0;
    UINT variables = 0;
};

/// What a blob says, parsed.
struct ShaderProgram {
    D3D11_SHADER_VERSION_TYPE type = D3D11_SHVER_PIXEL_SHADER;
    UINT cpuProgram = 0;
    std::string name;
    std::vector<ShaderSignatureEntry> inputs;
    std::vector<ShaderSignatureEntry> outputs;
    std::vector<ShaderBinding> bindings;
    std::vector<ShaderConstantBuffer> constantBuffers;
    UINT threadGroup[3] = {0, 0, 0};
};

/// The blob of a program. Entries beyond the format's limits are the caller's error; the
/// parser refuses such blobs.
std::vector<uint8_t> WriteShaderBlob(const ShaderProgram& program);
/// Parses a blob of exactly `size` bytes; false with a reason for anything malformed.
bool ParseShaderBlob(const void* data, size_t size, ShaderProgram* program, const char** reason = nullptr);

} // namespace d3d11
