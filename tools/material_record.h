// A package's material data record (the client parm of a material definition, server 10 kind
// 0): the 232-byte head, then the parameter descriptors, texture bindings, swap variants and the
// default constants, each table right after the last. The sample tools write the level's
// material with it; the material tests build their records with it.
//
//   tools::MaterialRecordDesc tint;
//   tint.parameters = {{"$material.cst_Tint", 2, 0, 12, 0}};   // colour, copied, 12 bytes at 0
//   tint.constants = {1.0f, 0.5f, 0.25f, 0.0f};
//   tools::ByteVector record = tools::MaterialRecordBytes(tint);
#pragma once

#include "tools/wad_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct MaterialParameterDesc {
    std::string name;       // its case-insensitive hash names the parameter
    uint8_t entryType = 1;  // 0 boolean, 1 number, 2 colour, 3 integer, 4 transform, 5-12 textures
    uint8_t conversion = 0; // 0 copy ... 7
    uint8_t storedSize = 4;
    uint16_t offset = 0; // in the constant block
    float scale = 1.0f;
};

struct MaterialBindingDesc {
    uint32_t kind = 0;      // 1 a texture of the definition, 2 a custom target, others placeholders
    uint32_t index = 0;     // kind 1: texture; kind 2: target identifier 0-7
    uint32_t record = 0;    // kind 2: the target's texture record 0-7
    uint32_t parameter = 0; // the parameter that declares it
    // Kind 1, what the streamer's mip requests read: the level-of-detail class (0-4), the UV
    // set whose scales bound the texture scale (-1: none), and the texture scale, written in
    // the record's place when it is not 0.
    uint32_t lodClass = 0;
    int32_t uvSet = 0;
    float scale = 0.0f;
};

struct MaterialVariantDesc {
    uint16_t slot = 0; // into the definition's swap variants
    uint64_t key = 0;
};

struct MaterialRecordDesc {
    uint32_t flags = 0;
    uint32_t feature = 0;
    uint8_t textureByte = 0;
    WadGuid target;     // the custom target the material registers, zero for none
    WadGuid targets[8]; // identifiers the kind-2 bindings name
    std::string name;   // its hash lies at 32
    std::vector<MaterialParameterDesc> parameters;
    std::vector<MaterialBindingDesc> bindings;
    std::vector<MaterialVariantDesc> variants;
    std::vector<float> constants; // the default constant block
};

/// The record's bytes: word 0 names server 10 and kind 0.
ByteVector MaterialRecordBytes(const MaterialRecordDesc& desc);

/// A custom render target's client record (server 10 kind 3): the 304-byte tCustomRT data, aligned
/// to 16, whose file name (a GUID text, which names the target) lies right behind it.
struct CustomTargetColourDesc {
    uint8_t format = 0; // the data's format code, 1-10
    float colour[3] = {};
    float alpha = 0.0f;
};
struct CustomTargetRecordDesc {
    std::string file;
    uint8_t follow = 0;
    float border = 0.0f;
    uint8_t clearMethod = 0;
    float clearFade = 0.0f;
    bool depth = false;
    int8_t sortId = 0;
    int8_t count = 1;
    CustomTargetColourDesc targets[8];
    int16_t width = 64;
    int16_t height = 64;
    float size[3] = {32.0f, 8.0f, 32.0f}; // world extents x, y, z
};
constexpr uint32_t kCustomTargetTypeIndex = 115;
constexpr uint32_t kCustomTargetDataBytes = 304;
ByteVector CustomTargetRecordBytes(const CustomTargetRecordDesc& desc);

} // namespace tools
