// The layer's shader byte code, its reflection, and the diagnostics tree.
#include "shim/d3d11/diagnostics.h"
#include "shim/d3d11/dxdiag.h"
#include "shim/d3d11/reflection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace d3d11 {
namespace {

// Builds one small vertex shader description, serialises it to a blob and checks what the parser
// and the reflection interface read back from it. The same blob is then damaged one place at a
// time to show that the parser turns each copy down with a reason. A second group scripts a DxDiag
// tree and walks it through the COM provider and its containers, which must be used in order:
// CoInitialize, create, Initialize, then the root container. Fault injection and the scripted tree
// are process-wide state, so the tests that set them also undo them.
ShaderProgram SampleVertexShader() {
    ShaderProgram program;
    program.type = D3D11_SHVER_VERTEX_SHADER;
    program.cpuProgram = 7;
    program.name = "sample.hlsl vs 00000000";
    ShaderSignatureEntry position;
    position.semanticName = "POSITION";
    ShaderSignatureEntry texcoord;
    texcoord.semanticName = "TEXCOORD";
    texcoord.semanticIndex = 1;
    texcoord.registerIndex = 1;
    ShaderSignatureEntry vertexId;
    vertexId.semanticName = "SV_VertexID";
    vertexId.systemValue = D3D_NAME_VERTEX_ID;
    vertexId.componentType = D3D_REGISTER_COMPONENT_UINT32;
    program.inputs = {position, texcoord, vertexId};
    ShaderSignatureEntry out;
    out.semanticName = "SV_Position";
    out.systemValue = D3D_NAME_POSITION;
    program.outputs = {out};
    // Each binding gives name, type, first slot and slot count, so Textures covers slots 4, 5 and
    // 6. The reflection test reads these same numbers back.
    program.bindings = {{"Constants", D3D_SIT_CBUFFER, 0, 1},
                        {"Textures", D3D_SIT_TEXTURE, 4, 3, D3D11_SRV_DIMENSION_TEXTURE2D},
                        {"Counts", D3D_SIT_UAV_APPEND_STRUCTURED, 8, 1, D3D11_SRV_DIMENSION_BUFFER}};
    program.constantBuffers = {{"Constants", 208, 5}};
    return program;
}

TEST(ShaderBytecode, ReflectionAnswersWhatTheByteCodeSays) {
    const std::vector<uint8_t> blob = WriteShaderBlob(SampleVertexShader());
    ShaderProgram parsed;
    ASSERT_TRUE(ParseShaderBlob(blob.data(), blob.size(), &parsed));
    EXPECT_EQ(parsed.cpuProgram, 7u);
    EXPECT_EQ(parsed.name, "sample.hlsl vs 00000000");

    // Reflection is created from the raw bytes and not from parsed, so the checks below go through
    // D3DReflect's own reading of the blob.
    ID3D11ShaderReflection* reflection = nullptr;
    ASSERT_EQ(D3DReflect(blob.data(), blob.size(), ID3D11ShaderReflection::kIid,
                         reinterpret_cast<void**>(&reflection)),
              S_OK);
    D3D11_SHADER_DESC desc{};
    ASSERT_EQ(reflection->GetDesc(&desc), S_OK);
    // Version packs the program type into its upper 16 bits, so the macro has to extract it before
    // the comparison.
    EXPECT_EQ(D3D11_SHVER_GET_TYPE(desc.Version), static_cast<UINT>(D3D11_SHVER_VERTEX_SHADER));
    EXPECT_EQ(desc.InputParameters, 3u);
    EXPECT_EQ(desc.BoundResources, 3u);
    EXPECT_EQ(desc.ConstantBuffers, 1u);
    D3D11_SIGNATURE_PARAMETER_DESC input{};
    ASSERT_EQ(reflection->GetInputParameterDesc(1, &input), S_OK);
    EXPECT_STREQ(input.SemanticName, "TEXCOORD");
    EXPECT_EQ(input.SemanticIndex, 1u);
    EXPECT_EQ(input.SystemValueType, D3D_NAME_UNDEFINED);
    ASSERT_EQ(reflection->GetInputParameterDesc(2, &input), S_OK);
    EXPECT_EQ(input.SystemValueType, D3D_NAME_VERTEX_ID);
    // The shader has three inputs, so index 2 is the last one and index 3 is the first past the
    // end.
    EXPECT_EQ(reflection->GetInputParameterDesc(3, &input), E_INVALIDARG);
    D3D11_SHADER_INPUT_BIND_DESC binding{};
    ASSERT_EQ(reflection->GetResourceBindingDesc(1, &binding), S_OK);
    EXPECT_EQ(binding.Type, D3D_SIT_TEXTURE);
    EXPECT_EQ(binding.BindPoint, 4u);
    EXPECT_EQ(binding.BindCount, 3u);
    ASSERT_EQ(reflection->GetResourceBindingDescByName("Counts", &binding), S_OK);
    EXPECT_EQ(binding.Type, D3D_SIT_UAV_APPEND_STRUCTURED);
    EXPECT_EQ(binding.BindPoint, 8u);
    D3D11_SHADER_BUFFER_DESC buffer{};
    ASSERT_EQ(reflection->GetConstantBufferByIndex(0)->GetDesc(&buffer), S_OK);
    EXPECT_EQ(buffer.Size, 208u);
    EXPECT_STREQ(buffer.Name, "Constants");
    // An index past the last buffer still yields an object that can be called. The error appears
    // in its GetDesc, which is why the chained call needs no null check.
    EXPECT_EQ(reflection->GetConstantBufferByIndex(1)->GetDesc(&buffer), E_FAIL);
    reflection->Release();

    // The fault hits the very next D3DReflect, although an earlier call succeeded. At this point
    // reflection still holds the address of the released object, so the null check below proves
    // that the failing call clears the out pointer itself.
    InjectFault(Method::kD3DReflect, 1, E_FAIL);
    EXPECT_EQ(D3DReflect(blob.data(), blob.size(), ID3D11ShaderReflection::kIid,
                         reinterpret_cast<void**>(&reflection)),
              E_FAIL);
    EXPECT_EQ(reflection, nullptr);
    ResetDiagnostics();
}

TEST(ShaderBytecode, MalformedByteCodeIsRefused) {
    const std::vector<uint8_t> good = WriteShaderBlob(SampleVertexShader());
    // Both helpers work on a copy of the bytes, so every case differs from the accepted blob in
    // one field and the refusal can be traced to that field.
    auto patched = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> bytes = good;
        bytes[at] = value;
        return bytes;
    };
    auto putU32 = [](std::vector<uint8_t> bytes, size_t at, uint32_t value) {
        std::memcpy(&bytes[at], &value, 4);
        return bytes;
    };
    std::vector<uint8_t> unterminated = good;
    unterminated.back() = 'x'; // the last string loses its terminator
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    // The signature entries follow the header at 16 bytes each. Three inputs and one output make
    // four, so the first binding starts 64 bytes after the header. Within a binding, the cases
    // below patch the type at +4, the first slot at +8 and the count at +12.
    const size_t firstBinding = kShaderBlobHeaderSize + 4 * 16;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The string table size occupies bytes 40 to 43, so a 43-byte prefix cuts off its last byte.
    // Program types end at 5 (compute), which makes 6 the first unknown one. The range case keeps
    // the first binding's count of 1, and 0xFFFFFFFF + 1 no longer fits in 32 bits.
    const Case cases[] = {
        {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 43)},
        {"another magic", patched(0, 'X')},
        {"version 2", patched(4, 2)},
        {"program type 6", patched(5, 6)},
        {"a byte more than it says", longer},
        {"string table larger than the rest", putU32(good, 40, static_cast<uint32_t>(good.size()))},
        {"name past the string table", putU32(good, 36, 0x7FFF)},
        {"unterminated name", unterminated},
        {"binding count 0", putU32(good, firstBinding + 12, 0)},
        {"binding range past 32 bits", putU32(good, firstBinding + 8, 0xFFFFFFFF)},
        {"binding type 12", patched(firstBinding + 4, 12)},
    };
    for (const Case& c : cases) {
        ShaderProgram program;
        const char* reason = nullptr;
        EXPECT_FALSE(ParseShaderBlob(c.bytes.data(), c.bytes.size(), &program, &reason)) << c.what;
        EXPECT_NE(reason, nullptr) << c.what;
    }

    // Signatures hold at most 32 entries.
    ShaderProgram wide = SampleVertexShader();
    // Growing from 3 to 32 entries appends 29 copies of POSITION, so this also shows that repeated
    // semantics are accepted. One more entry makes 33 and tips the result.
    wide.inputs.resize(kMaxSignatureEntries, wide.inputs[0]);
    std::vector<uint8_t> blob = WriteShaderBlob(wide);
    ShaderProgram parsed;
    EXPECT_TRUE(ParseShaderBlob(blob.data(), blob.size(), &parsed));
    wide.inputs.push_back(wide.inputs[0]);
    blob = WriteShaderBlob(wide);
    EXPECT_FALSE(ParseShaderBlob(blob.data(), blob.size(), &parsed));
}

// Uses EXPECT because the ASSERT macros return without a value and cannot stand in a function that
// returns a string. The 64 characters include the terminator.
std::u16string PropName(IDxDiagContainer* container, DWORD index) {
    WCHAR name[64];
    EXPECT_EQ(container->EnumPropNames(index, name, 64), S_OK);
    return name;
}

TEST(DxDiag, TheProviderWalksAScriptedTree) {
    DxDiagNode root;
    DxDiagNode& displays = root.Child(u"DxDiag_DisplayDevices");
    for (const char16_t* index : {u"0", u"1", u"2", u"3"})
        displays.Child(index).Text(u"szDescription", index);
    // Child returns the existing node when the name is already there. Device 0 therefore keeps the
    // szDescription from the loop and ends with four properties in the order they were added.
    DxDiagNode& first = displays.Child(u"0");
    // 0x80000000 is the smallest value that does not fit a signed 32-bit integer, so reading it
    // back as VT_UI4 shows that the number stays unsigned.
    first.UInt(u"dwRefreshRate", 0x80000000u);
    first.Bool(u"bDriverSigned", true);
    first.properties.push_back({u"fOther", 5, 0, 0, false, {}});
    SetDxDiagTree(&root);

    IDxDiagProvider* provider = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER, IDxDiagProvider::kIid,
                               reinterpret_cast<void**>(&provider)),
              CO_E_NOTINITIALIZED);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_DxDiagProvider, nullptr, CLSCTX_INPROC_SERVER, IDxDiagProvider::kIid,
                               reinterpret_cast<void**>(&provider)),
              S_OK);
    IDxDiagContainer* container = nullptr;
    EXPECT_EQ(provider->GetRootContainer(&container), CO_E_NOTINITIALIZED);
    // The header version must equal DXDIAG_DX9_SDK_VERSION, and 110 does not. The refused call
    // leaves the provider usable, since the corrected parameters succeed on the same object.
    DXDIAG_INIT_PARAMS params{sizeof(DXDIAG_INIT_PARAMS), 110, FALSE, nullptr};
    EXPECT_EQ(provider->Initialize(&params), E_INVALIDARG);
    params.dwDxDiagHeaderVersion = DXDIAG_DX9_SDK_VERSION;
    ASSERT_EQ(provider->Initialize(&params), S_OK);
    ASSERT_EQ(provider->GetRootContainer(&container), S_OK);
    provider->Release(); // the containers keep its tree

    IDxDiagContainer* device = nullptr;
    // The dot separates levels, so one call goes from the root through the device list to its
    // child 0.
    ASSERT_EQ(container->GetChildContainer(u"DxDiag_DisplayDevices.0", &device), S_OK);
    DWORD count = 0;
    ASSERT_EQ(device->GetNumberOfProps(&count), S_OK);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(PropName(device, 1), u"dwRefreshRate");
    // szDescription needs 14 characters with its terminator, so a buffer of 4 must be reported as
    // too small.
    WCHAR tiny[4];
    EXPECT_EQ(device->EnumPropNames(0, tiny, 4), E_INSUFFICIENT_BUFFER);
    VARIANT value;
    VariantInit(&value);
    ASSERT_EQ(device->GetProp(u"szDescription", &value), S_OK);
    ASSERT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(SysStringLen(value.bstrVal), 1u);
    EXPECT_EQ(value.bstrVal[0], u'0');
    // The string variant owns its BSTR and has to be cleared before value is reused. The integer
    // and boolean results that follow own nothing, so they are simply overwritten.
    VariantClear(&value);
    ASSERT_EQ(device->GetProp(u"dwRefreshRate", &value), S_OK);
    EXPECT_EQ(value.vt, VT_UI4);
    EXPECT_EQ(value.ulVal, 0x80000000u);
    ASSERT_EQ(device->GetProp(u"bDriverSigned", &value), S_OK);
    EXPECT_EQ(value.boolVal, VARIANT_TRUE);
    EXPECT_EQ(device->GetProp(u"szMissing", &value), E_INVALIDARG);
    device->Release();

    IDxDiagContainer* list = nullptr;
    ASSERT_EQ(container->GetChildContainer(u"DxDiag_DisplayDevices", &list), S_OK);
    ASSERT_EQ(list->GetNumberOfChildContainers(&count), S_OK);
    EXPECT_EQ(count, 4u);
    WCHAR name[8];
    ASSERT_EQ(list->EnumChildContainerNames(3, name, 8), S_OK);
    EXPECT_EQ(std::u16string(name), u"3");
    EXPECT_EQ(list->EnumChildContainerNames(4, name, 8), E_INVALIDARG);
    list->Release();
    // Every container reference has to be gone before the live object count at the end can be
    // zero.
    container->Release();
    CoUninitialize();
    SetDxDiagTree(nullptr);
    EXPECT_EQ(dxgi::GetLiveObjectCount(), 0u);
}

// No adapters are configured here, so the tree describes the default setup: five top-level nodes,
// with a single display device under the second.
TEST(DxDiag, TheDefaultTreeNamesTheConfiguredAdapters) {
    const DxDiagNode root = DefaultDxDiagTree();
    ASSERT_EQ(root.children.size(), 5u);
    EXPECT_EQ(root.children[0].name, u"DxDiag_SystemInfo");
    const DxDiagNode& displays = root.children[1];
    ASSERT_EQ(displays.children.size(), 1u);
    EXPECT_EQ(displays.children[0].properties[0].name, u"szDescription");
    EXPECT_EQ(displays.children[0].properties[0].text, u"Wyrmfall Headless Adapter");
}

} // namespace
} // namespace d3d11
