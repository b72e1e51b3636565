// The text client's reads of package data: the frame from a quad's vertex stream, and streams
// or blocks that do not hold four vertices; the pointer fields of its script records.
#include "framework/schema/schema.h"
#include "gameobjects/go_script.h"
#include "gameobjects/typed_record.h"
#include "render/ren/materials/ren_material.h"
#include "render/streaming/ren_model.h"
#include "testsupport/log_capture.h"
#include "tools/mesh_builder.h"
#include "tools/model_record.h"
#include "ui/text_client.h"
#include "ui/text_object.h"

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

// A packed script record as the sample tools write it: {type, payload size, fix-up count, head
// words, alignment}, the fix-ups, then the payload.
std::vector<uint8_t> PackedRecord(int32_t type, const std::vector<uint8_t>& payload,
                                  const std::vector<uint32_t>& fixups) {
    std::vector<uint8_t> bytes(kTypedRecordHeader + 4 * fixups.size());
    const uint32_t header[5] = {static_cast<uint32_t>(type), static_cast<uint32_t>(payload.size()),
                                static_cast<uint32_t>(fixups.size()), static_cast<uint32_t>(bytes.size() / 4),
                                8};
    std::memcpy(bytes.data(), header, sizeof header);
    if (!fixups.empty()) std::memcpy(bytes.data() + kTypedRecordHeader, fixups.data(), 4 * fixups.size());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

void Put64(std::vector<uint8_t>* bytes, size_t at, uint64_t value) {
    std::memcpy(bytes->data() + at, &value, sizeof value);
}

// The sample's text sign: "Wyrmfall" at 48, "TXS_Sign" at 57, a world layer, no camera.
std::vector<uint8_t> SignPayload() {
    std::vector<uint8_t> payload(72, 0);
    Put64(&payload, 8, 48);
    Put64(&payload, 16, 57);
    const float size = 0.6f;
    std::memcpy(&payload[24], &size, 4);
    payload[32] = kLayerWorld;
    std::memcpy(&payload[48], "Wyrmfall", 9);
    std::memcpy(&payload[57], "TXS_Sign", 9);
    return payload;
}

// Every pointer field of a package's text record is one of its fix-ups or null, references
// included, and a text ends inside the record: raw bytes where a pointer should be are never
// followed.
TEST(TextClient, APackageRecordsPointerFieldsAreItsFixUpsOrNull) {
    dc::InstallSchema();
    constexpr int32_t kText = 120, kBox = 121;
    std::vector<uint8_t> rawCamera = SignPayload();
    std::memcpy(&rawCamera[40], "Wyrmfall", 8); // as when a dropped byte moves the text over it
    std::vector<uint8_t> unterminated = SignPayload();
    unterminated.resize(56); // "Wyrmfall" runs to the end with no NUL after it
    std::vector<uint8_t> box(40, 0);
    Put64(&box, 0, 0x7fff12345678); // BoxObject: no fix-up
    Put64(&box, 16, 24);            // TextObject: a fix-up to the empty text at 24
    struct Row {
        const char* what;
        int32_t type;
        std::vector<uint8_t> payload;
        std::vector<uint32_t> fixups;
        bool kept;
        const char* text;  // what Text reads, null for none
        const char* style; // what Style reads
        const char* log;   // a line naming the mend, or null
    };
    const Row rows[] = {
        {"the sample's record", kText, SignPayload(), {8, 16}, true, "Wyrmfall", "TXS_Sign", nullptr},
        {"raw bytes in the camera reference",
         kText,
         rawCamera,
         {8, 16},
         true,
         "Wyrmfall",
         "TXS_Sign",
         "Camera"},
        {"the text's fix-up missing", kText, SignPayload(), {16}, true, nullptr, "TXS_Sign", "'Text'"},
        {"a text without its end", kText, unterminated, {8}, true, nullptr, nullptr, "runs past"},
        {"an untyped record", -1, SignPayload(), {8, 16}, false, nullptr, nullptr, "type -1, not 120"},
        {"a record of another type", kBox, SignPayload(), {8, 16}, false, nullptr, nullptr, "not 120"},
    };
    for (const Row& row : rows) {
        testsupport::LogCapture log;
        const std::vector<uint8_t> record = PackedRecord(row.type, row.payload, row.fixups);
        goScriptParm parm{};
        parm.desc.onInitParm = &TextObject_PrepareClient;
        ASSERT_TRUE(
            goScriptParm::Init(&parm, row.what, 0, kGoScriptPackedData, 0, record.data(), record.size()))
            << row.what;
        if (!row.kept) {
            EXPECT_EQ(parm.data, nullptr) << row.what;
            EXPECT_EQ(parm.dataSize, 0u) << row.what;
        } else {
            ASSERT_NE(parm.data, nullptr) << row.what;
            const auto* sign = static_cast<const tTextObject*>(parm.data);
            const auto* begin = static_cast<const char*>(parm.data);
            for (const char* field : {sign->Text, sign->Style, sign->Camera})
                if (field != nullptr) {
                    ASSERT_GE(field, begin) << row.what;
                    ASSERT_LT(field, begin + parm.dataSize) << row.what;
                }
            EXPECT_STREQ(sign->Text, row.text) << row.what;
            EXPECT_STREQ(sign->Style, row.style) << row.what;
            EXPECT_EQ(sign->Camera, nullptr) << row.what;
            EXPECT_NE(parm.flags & kGoScriptSkipUpdates, 0) << row.what << ": no camera, no updates";
        }
        if (row.log != nullptr) EXPECT_TRUE(log.Contains(row.log)) << row.what << "\n" << log.All();
        goScriptParm::ReleaseData(&parm);
    }

    // The box's references: BoxObject's raw bytes go, TextObject's fix-up stays.
    testsupport::LogCapture log;
    const std::vector<uint8_t> record = PackedRecord(kBox, box, {16});
    goScriptParm parm{};
    ASSERT_TRUE(goScriptParm::Init(&parm, "box", 0, kGoScriptPackedData, 0, record.data(), record.size()));
    ASSERT_NE(parm.data, nullptr);
    const auto* stretch = static_cast<const tTextBox*>(parm.data);
    EXPECT_EQ(stretch->BoxObject, nullptr);
    EXPECT_EQ(stretch->TextObject, static_cast<const char*>(parm.data) + 24);
    EXPECT_TRUE(log.Contains("'BoxObject' at offset 0 holds a pointer no fixup covers")) << log.All();
    goScriptParm::ReleaseData(&parm);
}

} // namespace
