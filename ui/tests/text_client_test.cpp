// The text client's reads of package model data: the frame from a quad's vertex stream, and
// streams or blocks that do not hold four vertices.
#include "render/ren/materials/ren_material.h"
#include "render/streaming/ren_model.h"
#include "tools/mesh_builder.h"
#include "tools/model_record.h"
#include "ui/text_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct QuadModel {
    tools::model::ModelRecords records;
    const renPrimitive* primitive = nullptr;
    uint64_t recordBytes = 0;
    QuadModel() {
        tools::mesh::MeshDesc desc;
        std::string error;
        EXPECT_TRUE(tools::mesh::ParseMeshDesc("quad 4 0.75\n", &desc, &error)) << error;
        records = tools::model::BuildModelRecords(desc, 0);
        const renModelData data{records.data.data(), static_cast<uint32_t>(records.data.size())};
        renModelData_ForEach(data, [&](const renModelPrimitiveRef& ref) {
            primitive = ref.primitive;
            recordBytes = ref.recordBytes;
        });
    }
};

TEST(TextClient, TheFrameIsTheQuadsFirstFourVerticesThroughItsStream) {
    QuadModel quad;
    ASSERT_NE(quad.primitive, nullptr);
    float frame[4][3];
    ASSERT_TRUE(TextClient_MeshFrame(quad.records.geometry.data(), quad.records.geometry.size(),
                                     quad.primitive, quad.recordBytes, frame));
    const float expected[4][3] = {{-2, -0.375f, 0}, {2, -0.375f, 0}, {-2, 0.375f, 0}, {2, 0.375f, 0}};
    for (int v = 0; v < 4; ++v)
        for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(frame[v][c], expected[v][c]) << v << ", " << c;
}

TEST(TextClient, AFrameOutsideItsBlockOrRecordIsNotRead) {
    QuadModel quad;
    ASSERT_NE(quad.primitive, nullptr);
    const std::vector<uint8_t>& block = quad.records.geometry;
    float frame[4][3] = {};
    // The block cut one byte short of vertex 3's position.
    uint32_t streamAt = 0;
    std::memcpy(&streamAt,
                reinterpret_cast<const uint8_t*>(quad.primitive) + quad.primitive->streamTableOffset, 4);
    const uint64_t needed = streamAt + 3 * 32 + 12; // the writer's 32-byte vertices
    EXPECT_TRUE(TextClient_MeshFrame(block.data(), needed, quad.primitive, quad.recordBytes, frame));
    EXPECT_FALSE(TextClient_MeshFrame(block.data(), needed - 1, quad.primitive, quad.recordBytes, frame));
    EXPECT_FALSE(TextClient_MeshFrame(nullptr, block.size(), quad.primitive, quad.recordBytes, frame));
    // A record too short for its own tables.
    EXPECT_FALSE(TextClient_MeshFrame(block.data(), block.size(), quad.primitive, 64, frame));
    // Fewer than four vertices, a stream table entry pointing past the block, no positions.
    struct Edit {
        const char* what;
        void (*apply)(renPrimitive* p, uint8_t* record);
    } edits[] = {
        {"three vertices", [](renPrimitive* p, uint8_t*) { p->vertexCount = 3; }},
        {"stream past the block",
         [](renPrimitive* p, uint8_t* record) {
             const uint32_t far = 0x7FFFFFF0u;
             std::memcpy(record + p->streamTableOffset, &far, 4);
         }},
        {"no position attribute",
         [](renPrimitive* p, uint8_t* record) { record[p->attributeTableOffset] = 5; }},
        {"positions in half floats",
         [](renPrimitive* p, uint8_t* record) { record[p->attributeTableOffset + 1] = 1; }},
    };
    for (const Edit& e : edits) {
        QuadModel copy;
        auto* p = const_cast<renPrimitive*>(copy.primitive);
        e.apply(p, reinterpret_cast<uint8_t*>(p));
        EXPECT_FALSE(TextClient_MeshFrame(copy.records.geometry.data(), copy.records.geometry.size(), p,
                                          copy.recordBytes, frame))
            << e.what;
    }
}

// A definition without a kind-4 texture binding is no text material.
TEST(TextClient, OnlyADefinitionWithAFontTextureBindingIsATextMaterial) {
    TextClientMaterial material;
    EXPECT_FALSE(TextClientMaterial_Init(nullptr, &material));
    EXPECT_EQ(material.text.material, &material.draw);
    EXPECT_EQ(material.text.sdfRatioOffset, -1);
    EXPECT_EQ(material.textureParameter, -1);
    renMaterialClientParm definition;
    uint8_t bindings[2 * kMatBindingBytes] = {};
    bindings[0] = kMatBindingDefinitionTexture;
    definition.bindings = bindings;
    definition.bindingCount = 2;
    EXPECT_FALSE(definition.IsTextMaterial());
    bindings[kMatBindingBytes] = kMatBindingTextTexture | (1u << 3); // declared by parameter 1
    EXPECT_EQ(definition.TextTextureBinding(), 1);
}

} // namespace
