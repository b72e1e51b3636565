// How the device makes its objects: the classes whose constructors are private name these
// factories as friends. Layer-internal.
#pragma once

#include "shim/d3d11/pipeline_objects.h"

#include <vector>

namespace d3d11 {

class ResourceFactory {
public:
    /// The subresource layouts of a shape and the bytes they need.
    static std::vector<SubresourceLayout> Layouts(const ResourceShape& shape, size_t* total);
    /// A resource of `shape` with zeroed bytes, charged to the device; E_OUTOFMEMORY when the
    /// budget or the heap refuses.
    static HRESULT Make(ID3D11Device* device, const ResourceShape& shape, ID3D11Resource** resource);
};

class ViewFactory {
public:
    static ID3D11ShaderResourceView* MakeSrv(ID3D11Device* device, ID3D11Resource* resource,
                                             const D3D11_SHADER_RESOURCE_VIEW_DESC& desc,
                                             const ViewRange& range);
    static ID3D11UnorderedAccessView* MakeUav(ID3D11Device* device, ID3D11Resource* resource,
                                              const D3D11_UNORDERED_ACCESS_VIEW_DESC& desc,
                                              const ViewRange& range);
    static ID3D11RenderTargetView* MakeRtv(ID3D11Device* device, ID3D11Resource* resource,
                                           const D3D11_RENDER_TARGET_VIEW_DESC& desc, const ViewRange& range);
    static ID3D11DepthStencilView* MakeDsv(ID3D11Device* device, ID3D11Resource* resource,
                                           const D3D11_DEPTH_STENCIL_VIEW_DESC& desc, const ViewRange& range);
};

class PipelineFactory {
public:
    static ShaderObject* MakeShader(ID3D11Device* device, D3D11_SHADER_VERSION_TYPE type,
                                    ShaderProgram program, const void* bytecode, size_t size);
    static ID3D11InputLayout* MakeInputLayout(ID3D11Device* device, const D3D11_INPUT_ELEMENT_DESC* elements,
                                              UINT count);
    static ID3D11BlendState* MakeBlend(ID3D11Device* device, const D3D11_BLEND_DESC& desc);
    static ID3D11RasterizerState* MakeRasterizer(ID3D11Device* device, const D3D11_RASTERIZER_DESC& desc);
    static ID3D11DepthStencilState* MakeDepthStencil(ID3D11Device* device,
                                                     const D3D11_DEPTH_STENCIL_DESC& desc);
    static ID3D11SamplerState* MakeSampler(ID3D11Device* device, const D3D11_SAMPLER_DESC& desc);
    static ID3D11Query* MakeQuery(ID3D11Device* device, const D3D11_QUERY_DESC& desc);
};

} // namespace d3d11
