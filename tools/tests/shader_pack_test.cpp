/*
 * Checks the shader tools all the way from a JSON manifest to packed bytes. One test turns a
 * manifest into shader blobs, parses the first back, writes both into a pack and then finds the
 * second by raw offsets, so the numbers in the test fix the pack's layout. The other pins the
 * record names and the record header, and gives manifests that must be refused. Both tests read
 * integers through one little-endian helper.
 */
#include "tools/shader_pack.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <cstring>

namespace {

// Builds the value from the lowest byte up, so the result does not depend on the host's byte
// order. Width may be at most 8, and at + width must stay inside bytes, as nothing is checked
// here.
uint64_t Read(const std::vector<uint8_t>& bytes, size_t at, int width) {
    uint64_t value = 0;
    for (int i = 0; i < width; ++i) value |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
    return value;
}

TEST(ShaderPack, EntriesHoldTheirKeyKindAndCompressedByteCode) {
    std::vector<tools::ManifestShader> shaders;
    std::string error;
    ASSERT_TRUE(tools::ReadShaderManifest(
        R"({"shaders": [{"file": "Copy.HLSL", "stage": "ps", "variant": 255, "cpu": 2,
                          "bindings": [{"name": "Source", "type": "texture", "point": 0}]},
                         {"file": "blendshape3.hlsl", "stage": "cs", "threads": [64, 1, 1]}]})",
        &shaders, &error))
        << error;
    ASSERT_EQ(shaders.size(), 2u);
    d3d11::ShaderProgram program;
    ASSERT_TRUE(d3d11::ParseShaderBlob(shaders[0].bytecode.data(), shaders[0].bytecode.size(), &program));
    EXPECT_EQ(program.type, d3d11::D3D11_SHVER_PIXEL_SHADER);
    EXPECT_EQ(program.cpuProgram, 2u);
    EXPECT_EQ(program.name, "copy_ps_000000ff");
    ASSERT_EQ(program.bindings.size(), 1u);
    EXPECT_EQ(program.bindings[0].type, d3d11::D3D_SIT_TEXTURE);

    std::vector<tools::ShaderPackEntry> entries;
    for (const auto& shader : shaders)
        entries.push_back(
            {tools::ShaderKey(shader.bytecode), static_cast<uint8_t>(shader.stage), shader.bytecode});
    const std::vector<uint8_t> pack = tools::WriteShaderPack(entries);
    ASSERT_EQ(std::memcmp(pack.data(), "SHDRPACK", 8), 0);
    EXPECT_EQ(Read(pack, 8, 8), 1u);
    EXPECT_EQ(Read(pack, 32, 8), 2u);
    // A 96-byte header and two 112-byte entries put the data area at 320 and the second entry at
    // 208. The offset stored in an entry counts from the data area, not from the pack's start.
    const size_t dataArea = 96 + 2 * 112;
    const size_t second = 96 + 112;
    EXPECT_EQ(Read(pack, second, 8), entries[1].key);
    EXPECT_EQ(Read(pack, second + 8, 1), 0u); // compute
    const int compressed = static_cast<int>(Read(pack, second + 12, 4));
    const int size = static_cast<int>(Read(pack, second + 16, 4));
    const size_t offset = Read(pack, second + 20, 4);
    ASSERT_LE(dataArea + offset + compressed, pack.size());
    std::vector<char> out(size);
    ASSERT_EQ(LZ4_decompress_safe(reinterpret_cast<const char*>(pack.data() + dataArea + offset), out.data(),
                                  compressed, size),
              size);
    EXPECT_EQ(std::memcmp(out.data(), shaders[1].bytecode.data(), size), 0);
}

TEST(ShaderPack, RecordNamesAndDataFollowTheLookupRules) {
    EXPECT_EQ(tools::ShaderRecordName("FADE.HLSL", 1, 0), "fade_ps_00000000");
    EXPECT_EQ(tools::ShaderRecordName("particleSimulation", 0, 2), "particlesimulation_cs_00000002");
    // The name is cut at the first dot. A stage number without a suffix of its own, such as 9
    // below, falls to vs.
    EXPECT_EQ(tools::ShaderRecordName("a.hlsl.b", 2, 0xABC), "a_vs_00000abc");
    EXPECT_EQ(tools::ShaderRecordName("x", 9, 0), "x_vs_00000000");
    const std::vector<uint8_t> code = {1, 2, 3};
    const std::vector<uint8_t> record = tools::ShaderRecordData(5, 0x400, 3, 18, code);
    // 24 header bytes and the 3 code bytes.
    ASSERT_EQ(record.size(), 27u);
    EXPECT_EQ(Read(record, 0, 4), 5u);
    EXPECT_EQ(Read(record, 12, 4), 3u);
    EXPECT_EQ(Read(record, 16, 4), 0x400u);
    EXPECT_EQ(record[20], 'g');
    EXPECT_EQ(record[21], 18);
    EXPECT_EQ(record[26], 3);

    std::vector<tools::ManifestShader> shaders;
    std::string error;
    EXPECT_FALSE(
        tools::ReadShaderManifest(R"({"shaders": [{"file": "a.hlsl", "stage": "hs"}]})", &shaders, &error));
    EXPECT_FALSE(tools::ReadShaderManifest(
        R"({"shaders": [{"file": "a.hlsl", "stage": "ps", "bindings": [{"type": "texel"}]}]})", &shaders,
        &error));
    EXPECT_FALSE(tools::ReadShaderManifest("[1]", &shaders, &error));
}

} // namespace
