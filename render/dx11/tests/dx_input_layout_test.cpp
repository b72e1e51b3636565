/*
 * Checks how vertex elements turn into Direct3D 11 input element descriptions, and how those
 * become a layout object. The first two tests need no device: one covers the format and semantic
 * lookups, the other the packing of elements into descriptions. The device fixture then drives the
 * whole path, from elements and shader byte code to a created layout, including the cases where
 * creation returns null.
 */
#include "render/dx11/dx_input_layout.h"
#include "render/dx11/tests/dx_test_support.h"
#include "shim/d3d11/pipeline_objects.h"
#include "shim/d3d11/shader_bytecode.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(InputLayout, TheFormatTable) {
    struct Case {
        uint32_t type, components;
        dxgi::DXGI_FORMAT want;
    } cases[] = {
        {0, 3, dxgi::DXGI_FORMAT_R32G32B32_FLOAT},  {1, 4, dxgi::DXGI_FORMAT_R16G16B16A16_FLOAT},
        {2, 2, dxgi::DXGI_FORMAT_R32G32_UINT},      {3, 1, dxgi::DXGI_FORMAT_R10G10B10A2_UNORM},
        {3, 4, dxgi::DXGI_FORMAT_UNKNOWN},          {5, 1, dxgi::DXGI_FORMAT_R16_SINT},
        {7, 2, dxgi::DXGI_FORMAT_R16G16_SNORM},     {8, 4, dxgi::DXGI_FORMAT_R8G8B8A8_UINT},
        {10, 1, dxgi::DXGI_FORMAT_A8_UNORM},        {10, 4, dxgi::DXGI_FORMAT_R8G8B8A8_UNORM},
        {11, 1, dxgi::DXGI_FORMAT_R8_SNORM},        {12, 1, dxgi::DXGI_FORMAT_UNKNOWN},
        {0, 0, dxgi::DXGI_FORMAT_UNKNOWN},          {0, 5, dxgi::DXGI_FORMAT_UNKNOWN},
    };
    for (const Case& c : cases) EXPECT_EQ(c.want, VertexElement_Format(c.type, c.components)) << c.type << "/" << c.components;
    // Three components exist for type 0 alone, as the first row of the table shows, so types 1 to
    // 11 must all answer UNKNOWN here.
    for (uint32_t type = 1; type < 12; ++type) EXPECT_EQ(dxgi::DXGI_FORMAT_UNKNOWN, VertexElement_Format(type, 3)) << type;
    EXPECT_STREQ("TEXCOORD", VertexSemantic_Get(15)->name);
    // Several semantic numbers share one name and differ by index: number 15 is TEXCOORD with
    // index 8. It is the last valid number, so 16 below gives null.
    EXPECT_EQ(8u, VertexSemantic_Get(15)->index);
    EXPECT_EQ(nullptr, VertexSemantic_Get(16));
}

TEST(InputLayout, ElementsInUseArePackedInOrder) {
    // An element counts as in use when its buffer pointer is not null. The address of this int
    // serves for that.
    const int bound = 0;
    const VertexElement elements[] = {
        {0, 0, 3, 0, 0, 0, 0, &bound, 0},   // POSITION
        {1, 0, 3, 12, 0, 0, 0, nullptr, 0}, // not in use
        {4, 1, 2, 24, 1, 0, 5, &bound, 0},  // TEXCOORD1, per vertex: no step rate
        {8, 10, 4, 0, 2, 1, 3, &bound, 0},  // COLOR1 per instance
    };
    d3d11::D3D11_INPUT_ELEMENT_DESC descs[kInputLayoutMaxElements] = {};
    // Four elements go in and three come out: the one with a null buffer is skipped without
    // leaving a gap, so descs[1] comes from elements[2] and descs[2] from elements[3].
    ASSERT_EQ(3, InputLayout_Describe(elements, 4, descs));
    EXPECT_STREQ("POSITION", descs[0].SemanticName);
    EXPECT_STREQ("TEXCOORD", descs[1].SemanticName);
    EXPECT_EQ(1u, descs[1].SemanticIndex);
    EXPECT_EQ(24u, descs[1].AlignedByteOffset);
    EXPECT_EQ(1u, descs[1].InputSlot);
    EXPECT_EQ(0u, descs[1].InstanceDataStepRate);
    EXPECT_EQ(d3d11::D3D11_INPUT_PER_INSTANCE_DATA, descs[2].InputSlotClass);
    EXPECT_EQ(3u, descs[2].InstanceDataStepRate);
    EXPECT_EQ(dxgi::DXGI_FORMAT_R8G8B8A8_UNORM, descs[2].Format);

    VertexElement many[40];
    for (VertexElement& e : many) e = {0, 0, 4, 0, 0, 0, 0, &bound, 0};
    EXPECT_EQ(-1, InputLayout_Describe(many, 40, descs)); // more than fit: nothing is made
    // The count now fits, so the -1 comes from the semantic, which has no entry in the table. One
    // such element fails the whole call.
    many[0].semantic = 16;
    EXPECT_EQ(-1, InputLayout_Describe(many, 1, descs));
}

class InputLayoutDevice : public dxtest::DxTest {};

TEST_F(InputLayoutDevice, TheDeviceMakesTheLayoutOrNothing) {
    const int bound = 0;
    const VertexElement good[] = {{0, 0, 3, 0, 0, 0, 0, &bound, 0}, {7, 10, 4, 12, 0, 0, 0, &bound, 0}};
    // Direct3D 11 checks a layout against the input signature of a vertex shader, so the blob has
    // to name both semantics that the elements use.
    d3d11::ShaderProgram program;
    program.type = d3d11::D3D11_SHVER_VERTEX_SHADER;
    program.name = "layout";
    for (const char* name : {"POSITION", "COLOR"}) {
        d3d11::ShaderSignatureEntry entry;
        entry.semanticName = name;
        program.inputs.push_back(entry);
    }
    const std::vector<uint8_t> blob = d3d11::WriteShaderBlob(program);
    const uint8_t* code = blob.data();
    const size_t size = blob.size();
    // This call has to come before DxInitialize. The same arguments succeed right after it, so
    // only the absent device can explain the null.
    EXPECT_EQ(nullptr, InputLayout_Create(code, size, good, 2)); // no device yet
    ASSERT_TRUE(DxInitialize(64, 32));
    d3d11::ID3D11InputLayout* layout = InputLayout_Create(code, size, good, 2);
    ASSERT_NE(nullptr, layout);
    ASSERT_EQ(2u, layout->Elements().size());
    EXPECT_STREQ("COLOR", layout->Elements()[1].SemanticName);
    layout->Release();
    const VertexElement bad[] = {{0, 3, 3, 0, 0, 0, 0, &bound, 0}}; // no format for it
    EXPECT_EQ(nullptr, InputLayout_Create(code, size, bad, 1));
}

} // namespace
