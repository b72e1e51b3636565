// Shader reflection over the layer's byte code (shader_bytecode.h), in the shape of D3DReflect:
// the shader description, the input and output signatures, the bound resources and the constant
// buffers.
#pragma once

#include "shim/d3d11/shader_bytecode.h"

#include <memory>

namespace d3d11 {

using D3D_SRV_DIMENSION = D3D11_SRV_DIMENSION;

enum D3D_MIN_PRECISION : uint32_t {
    D3D_MIN_PRECISION_DEFAULT = 0,
};

/// The program type of a D3D11_SHADER_DESC::Version.
constexpr UINT D3D11_SHVER_GET_TYPE(UINT version) {
    return (version >> 16) & 0xFFFF;
}

struct D3D11_SHADER_DESC {
    UINT Version;
    LPCSTR Creator;
    UINT Flags;
    UINT ConstantBuffers;
    UINT BoundResources;
    UINT InputParameters;
    UINT OutputParameters;
    UINT InstructionCount;
    UINT TempRegisterCount;
    UINT TempArrayCount;
    UINT DefCount;
    UINT DclCount;
    UINT TextureNormalInstructions;
    UINT TextureLoadInstructions;
    UINT TextureCompInstructions;
    UINT TextureBiasInstructions;
    UINT TextureGradientInstructions;
    UINT FloatInstructionCount;
    UINT IntInstructionCount;
    UINT UintInstructionCount;
    UINT StaticFlowControlCount;
    UINT DynamicFlowControlCount;
    UINT MacroInstructionCount;
    UINT ArrayInstructionCount;
    UINT CutInstructionCount;
    UINT EmitInstructionCount;
    UINT GSOutputTopology;
    UINT GSMaxOutputVertexCount;
    UINT InputPrimitive;
    UINT PatchConstantParameters;
    UINT cGSInstanceCount;
    UINT cControlPoints;
    UINT HSOutputPrimitive;
    UINT HSPartitioning;
    UINT TessellatorDomain;
    UINT cBarrierInstructions;
    UINT cInterlockedInstructions;
    UINT cTextureStoreInstructions;
};

struct D3D11_SIGNATURE_PARAMETER_DESC {
    LPCSTR SemanticName;
    UINT SemanticIndex;
    UINT Register;
    D3D_NAME SystemValueType;
    D3D_REGISTER_COMPONENT_TYPE ComponentType;
    BYTE Mask;
    BYTE ReadWriteMask;
    UINT Stream;
    D3D_MIN_PRECISION MinPrecision;
};

struct D3D11_SHADER_INPUT_BIND_DESC {
    LPCSTR Name;
    D3D_SHADER_INPUT_TYPE Type;
    UINT BindPoint;
    UINT BindCount;
    UINT uFlags;
    D3D_RESOURCE_RETURN_TYPE ReturnType;
    D3D_SRV_DIMENSION Dimension;
    UINT NumSamples;
};

struct D3D11_SHADER_BUFFER_DESC {
    LPCSTR Name;
    D3D_CBUFFER_TYPE Type;
    UINT Variables;
    UINT Size;
    UINT uFlags;
};

/// A constant buffer of a reflection; it lives as long as its reflection. Out-of-range lookups
/// give an object whose GetDesc fails, as the real one does.
class ID3D11ShaderReflectionConstantBuffer {
public:
    HRESULT GetDesc(D3D11_SHADER_BUFFER_DESC* desc);

private:
    friend class ID3D11ShaderReflection;
    const ShaderConstantBuffer* buffer_ = nullptr;
};

class ID3D11ShaderReflection : public LayerObject {
public:
    static constexpr IID kIid{0x8d536ca1, 0x0cca, 0x4956, {0xa8, 0x37, 0x78, 0x69, 0x63, 0x75, 0x55, 0x84}};

    HRESULT GetDesc(D3D11_SHADER_DESC* desc);
    ID3D11ShaderReflectionConstantBuffer* GetConstantBufferByIndex(UINT index);
    ID3D11ShaderReflectionConstantBuffer* GetConstantBufferByName(LPCSTR name);
    HRESULT GetResourceBindingDesc(UINT index, D3D11_SHADER_INPUT_BIND_DESC* desc);
    HRESULT GetResourceBindingDescByName(LPCSTR name, D3D11_SHADER_INPUT_BIND_DESC* desc);
    HRESULT GetInputParameterDesc(UINT index, D3D11_SIGNATURE_PARAMETER_DESC* desc);
    HRESULT GetOutputParameterDesc(UINT index, D3D11_SIGNATURE_PARAMETER_DESC* desc);
    UINT GetThreadGroupSize(UINT* x, UINT* y, UINT* z);

private:
    friend HRESULT D3DReflect(const void*, SIZE_T, REFIID, void**);
    explicit ID3D11ShaderReflection(ShaderProgram program);
    void* FindInterface(REFIID riid) override;
    ShaderProgram program_;
    std::unique_ptr<ID3D11ShaderReflectionConstantBuffer[]> buffers_;
    ID3D11ShaderReflectionConstantBuffer missing_;
};

/// Reflects byte code of the layer's format. E_INVALIDARG for anything else, E_NOINTERFACE
/// for an interface other than ID3D11ShaderReflection.
HRESULT D3DReflect(const void* data, SIZE_T size, REFIID riid, void** reflector);

} // namespace d3d11
