// Fuzz target: shader byte code as it arrives from packs and packages, through the parser, the
// reflection, shader creation and input-layout creation against its signature.
#include "shim/d3d11/context.h"
#include "shim/d3d11/reflection.h"

#include <cstddef>
#include <cstdint>

namespace {

// Makes the device on the first call and hands the same one to each later input, so device set-up
// is paid for once per process. Message printing goes off before the device exists.
d3d11::ID3D11Device* Device() {
    static d3d11::ID3D11Device* device = [] {
        d3d11::SetDebugMessagePrinting(false);
        d3d11::ID3D11Device* made = nullptr;
        d3d11::D3D11CreateDevice(nullptr, d3d11::D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                 d3d11::D3D11_SDK_VERSION, &made, nullptr, nullptr);
        return made;
    }();
    return device;
}

template <class T> void Drop(T* object) {
    if (object != nullptr) object->Release();
}

} // namespace

// The same bytes go to each entry point in turn, and a refusal by the parser or the reflection
// does not keep the later ones from running.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace d3d11;
    ShaderProgram program;
    ParseShaderBlob(data, size, &program);

    ID3D11ShaderReflection* reflection = nullptr;
    // Only S_OK gives an interface to walk and release; any other result skips the block.
    if (D3DReflect(data, size, ID3D11ShaderReflection::kIid, reinterpret_cast<void**>(&reflection)) == S_OK) {
        D3D11_SHADER_DESC desc{};
        reflection->GetDesc(&desc);
        for (UINT i = 0; i < desc.InputParameters; ++i) {
            D3D11_SIGNATURE_PARAMETER_DESC parameter{};
            reflection->GetInputParameterDesc(i, &parameter);
        }
        for (UINT i = 0; i < desc.BoundResources; ++i) {
            D3D11_SHADER_INPUT_BIND_DESC binding{};
            reflection->GetResourceBindingDesc(i, &binding);
        }
        D3D11_SHADER_BUFFER_DESC buffer{};
        // With 2 constant buffers this asks for indices 0, 1 and 2. The last is out of range and
        // its result is used unchecked, because Direct3D answers a bad index with a stub object,
        // not with null.
        for (UINT i = 0; i <= desc.ConstantBuffers; ++i)
            reflection->GetConstantBufferByIndex(i)->GetDesc(&buffer);
        reflection->Release();
    }

    ID3D11Device* device = Device();
    ID3D11VertexShader* vertexShader = nullptr;
    device->CreateVertexShader(data, size, nullptr, &vertexShader);
    Drop(vertexShader);
    ID3D11PixelShader* pixelShader = nullptr;
    device->CreatePixelShader(data, size, nullptr, &pixelShader);
    Drop(pixelShader);
    // The second element starts at byte 12, right behind the three 4-byte floats of the first.
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 1, DXGI_FORMAT_R16G16_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    ID3D11InputLayout* layout = nullptr;
    device->CreateInputLayout(elements, 2, data, size, &layout);
    Drop(layout);
    // Keep the layer's message and record histories from growing across inputs, which would
    // make every input look like a leak.
    ClearDebugMessages();
    dxgi::ResetObjectHistory();
    return 0;
}
