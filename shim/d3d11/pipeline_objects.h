// Shaders, input layouts, state objects and queries. State objects keep their descriptions; the
// device hands out one object per distinct description as the real device does, so the counters
// of the Create methods (diagnostics.h) count the calls, not the objects.
#pragma once

#include "shim/d3d11/resources.h"
#include "shim/d3d11/shader_bytecode.h"

#include <atomic>
#include <string>
#include <vector>

namespace d3d11 {

/// The part all four shader kinds share: the parsed byte code and a copy of its bytes.
class ShaderObject : public ID3D11DeviceChild {
public:
    const ShaderProgram& Program() const { return program_; }
    const std::vector<uint8_t>& Bytecode() const { return bytecode_; }
    void Describe(char* text, size_t capacity) const override;

protected:
    ShaderObject(ObjectKind kind, ID3D11Device* device, ShaderProgram program, const void* bytecode,
                 size_t size);

private:
    ShaderProgram program_;
    std::vector<uint8_t> bytecode_;
};

class ID3D11VertexShader : public ShaderObject {
public:
    static constexpr IID kIid{0x3b301d64, 0xd678, 0x4289, {0x88, 0x97, 0x22, 0xf8, 0x92, 0x8b, 0x72, 0xf3}};

private:
    friend class PipelineFactory;
    using ShaderObject::ShaderObject;
    void* FindInterface(REFIID riid) override;
};

class ID3D11PixelShader : public ShaderObject {
public:
    static constexpr IID kIid{0xea82e40d, 0x51dc, 0x4f33, {0x93, 0xd4, 0xdb, 0x7c, 0x91, 0x25, 0xae, 0x8c}};

private:
    friend class PipelineFactory;
    using ShaderObject::ShaderObject;
    void* FindInterface(REFIID riid) override;
};

class ID3D11GeometryShader : public ShaderObject {
public:
    static constexpr IID kIid{0x38325b96, 0xeffb, 0x4022, {0xba, 0x02, 0x2e, 0x79, 0x5b, 0x70, 0x27, 0x5c}};

private:
    friend class PipelineFactory;
    using ShaderObject::ShaderObject;
    void* FindInterface(REFIID riid) override;
};

class ID3D11ComputeShader : public ShaderObject {
public:
    static constexpr IID kIid{0x4f5b196e, 0xc2bd, 0x495e, {0xbd, 0x01, 0x1f, 0xde, 0xd3, 0xe4, 0x96, 0x69}};

private:
    friend class PipelineFactory;
    using ShaderObject::ShaderObject;
    void* FindInterface(REFIID riid) override;
};

/// Not part of Direct3D: lets ID3D11ClassLinkage arguments be written and passed as null.
class ID3D11ClassLinkage;
class ID3D11ClassInstance;

class ID3D11InputLayout : public ID3D11DeviceChild {
public:
    static constexpr IID kIid{0xe4819ddc, 0x4cf0, 0x4025, {0xbd, 0x26, 0x5d, 0xe8, 0x2a, 0x3e, 0x07, 0xb7}};

    /// The elements as created; semantic names point into the layout's own storage.
    const std::vector<D3D11_INPUT_ELEMENT_DESC>& Elements() const { return elements_; }

private:
    friend class PipelineFactory;
    ID3D11InputLayout(ID3D11Device* device, const D3D11_INPUT_ELEMENT_DESC* elements, UINT count);
    void* FindInterface(REFIID riid) override;
    std::vector<std::string> names_;
    std::vector<D3D11_INPUT_ELEMENT_DESC> elements_;
};

/// The four state kinds share their lifetime rule: the device keeps one live object per
/// description and forgets it when it dies.
class StateObject : public ID3D11DeviceChild {
protected:
    StateObject(ObjectKind kind, ID3D11Device* device) : ID3D11DeviceChild(kind, device) {}
    ~StateObject() override;
};

class ID3D11BlendState : public StateObject {
public:
    static constexpr IID kIid{0x75b68faa, 0x347d, 0x4159, {0x8f, 0x45, 0xa0, 0x64, 0x0f, 0x01, 0xcd, 0x9a}};
    void GetDesc(D3D11_BLEND_DESC* desc);
    const D3D11_BLEND_DESC& Desc() const { return desc_; }

private:
    friend class PipelineFactory;
    ID3D11BlendState(ID3D11Device* device, const D3D11_BLEND_DESC& desc);
    void* FindInterface(REFIID riid) override;
    D3D11_BLEND_DESC desc_;
};

class ID3D11RasterizerState : public StateObject {
public:
    static constexpr IID kIid{0x9bb4ab81, 0xab1a, 0x4d8f, {0xb5, 0x06, 0xfc, 0x04, 0x20, 0x0b, 0x6e, 0xe7}};
    void GetDesc(D3D11_RASTERIZER_DESC* desc);
    const D3D11_RASTERIZER_DESC& Desc() const { return desc_; }

private:
    friend class PipelineFactory;
    ID3D11RasterizerState(ID3D11Device* device, const D3D11_RASTERIZER_DESC& desc);
    void* FindInterface(REFIID riid) override;
    D3D11_RASTERIZER_DESC desc_;
};

class ID3D11DepthStencilState : public StateObject {
public:
    static constexpr IID kIid{0x03823efb, 0x8d8f, 0x4e1c, {0x9a, 0xa2, 0xf6, 0x4b, 0xb2, 0xcb, 0xfd, 0xf1}};
    void GetDesc(D3D11_DEPTH_STENCIL_DESC* desc);
    const D3D11_DEPTH_STENCIL_DESC& Desc() const { return desc_; }

private:
    friend class PipelineFactory;
    ID3D11DepthStencilState(ID3D11Device* device, const D3D11_DEPTH_STENCIL_DESC& desc);
    void* FindInterface(REFIID riid) override;
    D3D11_DEPTH_STENCIL_DESC desc_;
};

class ID3D11SamplerState : public StateObject {
public:
    static constexpr IID kIid{0xda6fea51, 0x564c, 0x4487, {0x98, 0x10, 0xf0, 0xd0, 0xf9, 0xb4, 0xe3, 0xa5}};
    void GetDesc(D3D11_SAMPLER_DESC* desc);
    const D3D11_SAMPLER_DESC& Desc() const { return desc_; }

private:
    friend class PipelineFactory;
    ID3D11SamplerState(ID3D11Device* device, const D3D11_SAMPLER_DESC& desc);
    void* FindInterface(REFIID riid) override;
    D3D11_SAMPLER_DESC desc_;
};

class ID3D11Asynchronous : public ID3D11DeviceChild {
public:
    static constexpr IID kIid{0x4b35d0cd, 0x1e15, 0x4258, {0x9c, 0x98, 0x1b, 0x13, 0x33, 0xf6, 0xdd, 0x3b}};
    /// Bytes GetData writes for this query.
    UINT GetDataSize();

protected:
    using ID3D11DeviceChild::ID3D11DeviceChild;
};

class ID3D11Query : public ID3D11Asynchronous {
public:
    static constexpr IID kIid{0xd6c00747, 0x87b7, 0x425e, {0xb8, 0x4d, 0x44, 0xd1, 0x08, 0x56, 0x0a, 0xfd}};
    void GetDesc(D3D11_QUERY_DESC* desc);
    const D3D11_QUERY_DESC& Desc() const { return desc_; }

    // Layer state: Begin/End by the context, read by GetData.
    enum class Phase : uint8_t { kNew, kBuilding, kIssued };
    Phase phase = Phase::kNew;
    uint64_t value = 0; // timestamp ticks or samples passed

private:
    friend class PipelineFactory;
    ID3D11Query(ID3D11Device* device, const D3D11_QUERY_DESC& desc);
    void* FindInterface(REFIID riid) override;
    D3D11_QUERY_DESC desc_;
};

/// The frequency of timestamp queries (nanoseconds).
constexpr UINT64 kTimestampFrequency = 1000000000;

} // namespace d3d11
