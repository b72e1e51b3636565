// Fuzz target: random draws against a small target. The input picks the topology, counts, base
// vertex and instances, the viewport (raw floats: NaN, zero and huge sizes included), the
// rasteriser, blend and depth-stencil states, the target, depth and vertex formats, and gives the
// vertex and index buffers' bytes. Nothing may read outside a buffer or hang.
#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/raster.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace d3d11;

// Turns a fuzz input into one D3D11 draw. A cursor over the input supplies the choices in turn,
// then zeros once the bytes run out, so a short input still reaches the draw. The device, context
// and shaders are built on the first call and shared by later inputs, while resources, states and
// the layout are made, bound and released for one input. Reads move the cursor, so adding,
// removing or reordering one changes what the later bytes of a saved input mean.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t Word() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(Byte()) << (8 * i);
        return value;
    }
    float Float() {
        const uint32_t bits = Word();
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    // One byte modulo the table length, so the index is in range for any input: byte 13 on the ten
    // target formats gives entry 3, R32_FLOAT. Reordering a table changes what a saved input
    // picks.
    template <class T, size_t N> T Pick(const T (&choices)[N]) { return choices[Byte() % N]; }
    std::vector<uint8_t> Rest(size_t most) {
        const size_t take = std::min(most, size_ - at_);
        std::vector<uint8_t> bytes(data_ + at_, data_ + at_ + take);
        at_ += take;
        return bytes;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// The Fixture registers Vertex and Pixel under this number and both shader blobs carry it, which
// ties the shaders to these functions.
constexpr UINT kProgram = 250;

void Vertex(const VertexStageInput& in, VertexStageOutput& out) {
    // The position is the fetched element with no transform, so vertex bytes can give any
    // clip-space value, such as a w that is zero, negative or NaN.
    std::memcpy(out.position, in.inputs[0].v, sizeof(out.position));
    out.varyings[0] = in.inputs[1];
    out.varyings[1] = {{static_cast<float>(in.vertexId), static_cast<float>(in.instanceId), 0.0f, 1.0f}};
}

bool Pixel(const PixelStageInput& in, PixelStageOutput& out) {
    const Float4 dx = Ddx(in, 0);
    for (Float4& target : out.targets)
        target = {{in.varyings[0].v[0], dx.v[1], in.position[2], in.varyings[1].v[0]}};
    // This depth is an interpolated colour component, not the rasterised one, so it can be outside
    // 0..1 or NaN. It goes with writesDepth in the Fixture.
    out.depth = in.varyings[0].v[2];
    return in.varyings[0].v[3] >= 0.0f;
}

// Lives in a static of the fuzz entry and has no destructor, so its objects are held until the
// process ends. vertexCode is kept because CreateInputLayout takes the vertex shader's bytes for
// each input; the pixel blob is needed only while its shader is made.
struct Fixture {
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    ID3D11VertexShader* vertexShader = nullptr;
    ID3D11PixelShader* pixelShader = nullptr;
    std::vector<uint8_t> vertexCode;

    Fixture() {
        SetDebugMessagePrinting(false);
        D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                          &device, nullptr, &context);
        CpuStages stages;
        stages.vertex = &Vertex;
        stages.pixel = &Pixel;
        stages.varyingCount = 2;
        stages.writesDepth = true;
        RegisterCpuStages(kProgram, stages);
        ShaderProgram program;
        program.type = D3D11_SHVER_VERTEX_SHADER;
        program.cpuProgram = kProgram;
        program.name = "fuzz";
        // These names must equal those in the layout elements of the fuzz entry, since D3D11
        // matches a layout to the shader signature by semantic. Position comes first, as Vertex
        // reads it from inputs[0] and the colour from inputs[1].
        for (const char* name : {"POSITION", "COLOR"}) {
            ShaderSignatureEntry entry;
            entry.semanticName = name;
            program.inputs.push_back(entry);
        }
        vertexCode = WriteShaderBlob(program);
        device->CreateVertexShader(vertexCode.data(), vertexCode.size(), nullptr, &vertexShader);
        program.type = D3D11_SHVER_PIXEL_SHADER;
        program.inputs.clear();
        const std::vector<uint8_t> pixelCode = WriteShaderBlob(program);
        device->CreatePixelShader(pixelCode.data(), pixelCode.size(), nullptr, &pixelShader);
    }
};

template <class T> void Drop(T* object) {
    if (object != nullptr) object->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    ID3D11Device* device = fixture.device;
    ID3D11DeviceContext* context = fixture.context;
    if (device == nullptr || fixture.vertexShader == nullptr || fixture.pixelShader == nullptr) return 0;
    Reader in(data, size);

    static const DXGI_FORMAT kTargets[] = {
        DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, DXGI_FORMAT_R16G16B16A16_FLOAT,
        DXGI_FORMAT_R32_FLOAT,      DXGI_FORMAT_R10G10B10A2_UNORM,   DXGI_FORMAT_R11G11B10_FLOAT,
        DXGI_FORMAT_R8G8B8A8_SNORM, DXGI_FORMAT_R16G16_UINT,         DXGI_FORMAT_R8_SINT,
        DXGI_FORMAT_B8G8R8A8_UNORM};
    static const DXGI_FORMAT kDepths[] = {DXGI_FORMAT_UNKNOWN, DXGI_FORMAT_D32_FLOAT,
                                          DXGI_FORMAT_D24_UNORM_S8_UINT, DXGI_FORMAT_D16_UNORM,
                                          DXGI_FORMAT_D32_FLOAT_S8X24_UINT};
    static const DXGI_FORMAT kVertexFormats[] = {
        DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R32G32B32_FLOAT,   DXGI_FORMAT_R16G16B16A16_SNORM,
        DXGI_FORMAT_R8G8B8A8_UNORM,     DXGI_FORMAT_R32G32_FLOAT,      DXGI_FORMAT_R16G16_FLOAT,
        DXGI_FORMAT_R32_UINT,           DXGI_FORMAT_R10G10B10A2_UNORM, DXGI_FORMAT_R8G8_SINT};
    static const D3D11_PRIMITIVE_TOPOLOGY kTopologies[] = {
        D3D11_PRIMITIVE_TOPOLOGY_POINTLIST, D3D11_PRIMITIVE_TOPOLOGY_LINELIST,
        D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST,
        D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP};

    const DXGI_FORMAT targetFormat = in.Pick(kTargets);
    const DXGI_FORMAT depthFormat = in.Pick(kDepths);
    const UINT width = 1 + in.Byte() % 80, height = 1 + in.Byte() % 80;

    D3D11_TEXTURE2D_DESC textureDesc{
        width, height, 1, 1, targetFormat, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
    ID3D11Texture2D* target = nullptr;
    ID3D11RenderTargetView* targetView = nullptr;
    if (device->CreateTexture2D(&textureDesc, nullptr, &target) == S_OK)
        device->CreateRenderTargetView(target, nullptr, &targetView);
    ID3D11Texture2D* depth = nullptr;
    ID3D11DepthStencilView* depthView = nullptr;
    if (depthFormat != DXGI_FORMAT_UNKNOWN) {
        // Only the format and bind flag change, so the depth texture keeps the target's size, as
        // D3D11 asks of views bound together.
        textureDesc.Format = depthFormat;
        textureDesc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
        if (device->CreateTexture2D(&textureDesc, nullptr, &depth) == S_OK) {
            D3D11_DEPTH_STENCIL_VIEW_DESC viewDesc{};
            viewDesc.Format = depthFormat;
            viewDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
            // 0 to 3 covers the mixes of the read-only depth (1) and read-only stencil (2) flags.
            // This byte is consumed only if the depth texture was made; otherwise the later
            // choices start one byte earlier.
            viewDesc.Flags = in.Byte() % 4;
            device->CreateDepthStencilView(depth, &viewDesc, &depthView);
        }
    }

    // Braced initialisers are evaluated left to right, so the reads have a fixed order. An offset
    // byte is read only when the byte before it is even: 1 means append-aligned with no further
    // read, while 2 then 70 gives offset 6. Offsets need not be aligned.
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, in.Pick(kVertexFormats), 0,
         in.Byte() % 2 ? D3D11_APPEND_ALIGNED_ELEMENT : in.Byte() % 64u, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, in.Pick(kVertexFormats), in.Byte() % 2u,
         in.Byte() % 2 ? D3D11_APPEND_ALIGNED_ELEMENT : in.Byte() % 64u,
         in.Byte() % 2 ? D3D11_INPUT_PER_INSTANCE_DATA : D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    D3D11_INPUT_ELEMENT_DESC layoutElements[2] = {elements[0], elements[1]};
    // D3D11 wants a step rate of 0 for per-vertex data, so a byte is read only for per-instance
    // data. There 0 is possible too: an element that does not advance.
    if (layoutElements[1].InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA)
        layoutElements[1].InstanceDataStepRate = in.Byte() % 4;
    ID3D11InputLayout* layout = nullptr;
    device->CreateInputLayout(layoutElements, 2, fixture.vertexCode.data(), fixture.vertexCode.size(),
                              &layout);

    D3D11_RASTERIZER_DESC rasterDesc{};
    rasterDesc.FillMode = in.Byte() % 4 == 0 ? D3D11_FILL_WIREFRAME : D3D11_FILL_SOLID;
    rasterDesc.CullMode = static_cast<D3D11_CULL_MODE>(1 + in.Byte() % 3);
    rasterDesc.FrontCounterClockwise = in.Byte() % 2;
    rasterDesc.DepthBias = static_cast<INT>(in.Word());
    rasterDesc.DepthBiasClamp = in.Float();
    rasterDesc.SlopeScaledDepthBias = in.Float();
    rasterDesc.DepthClipEnable = in.Byte() % 2;
    rasterDesc.ScissorEnable = in.Byte() % 2;
    ID3D11RasterizerState* raster = nullptr;
    device->CreateRasterizerState(&rasterDesc, &raster);

    D3D11_BLEND_DESC blendDesc{};
    blendDesc.IndependentBlendEnable = in.Byte() % 2;
    // Takes eight bytes for each of the eight slots, 64 in all, even when IndependentBlendEnable
    // is off, so the bytes after them keep their place.
    for (D3D11_RENDER_TARGET_BLEND_DESC& rt : blendDesc.RenderTarget) {
        rt.BlendEnable = in.Byte() % 2;
        // 1 to 19 spans D3D11_BLEND, including 12 and 13, which name no factor: byte 11 gives 12.
        // The device may therefore be handed descriptions that are not valid.
        rt.SrcBlend = static_cast<D3D11_BLEND>(1 + in.Byte() % 19);
        rt.DestBlend = static_cast<D3D11_BLEND>(1 + in.Byte() % 19);
        rt.BlendOp = static_cast<D3D11_BLEND_OP>(1 + in.Byte() % 5);
        rt.SrcBlendAlpha = static_cast<D3D11_BLEND>(1 + in.Byte() % 19);
        rt.DestBlendAlpha = static_cast<D3D11_BLEND>(1 + in.Byte() % 19);
        rt.BlendOpAlpha = static_cast<D3D11_BLEND_OP>(1 + in.Byte() % 5);
        rt.RenderTargetWriteMask = in.Byte() & 0xF;
    }
    ID3D11BlendState* blend = nullptr;
    device->CreateBlendState(&blendDesc, &blend);

    D3D11_DEPTH_STENCIL_DESC depthDesc{};
    depthDesc.DepthEnable = in.Byte() % 2;
    depthDesc.DepthWriteMask = static_cast<D3D11_DEPTH_WRITE_MASK>(in.Byte() % 2);
    depthDesc.DepthFunc = static_cast<D3D11_COMPARISON_FUNC>(1 + in.Byte() % 8);
    depthDesc.StencilEnable = in.Byte() % 2;
    depthDesc.StencilReadMask = in.Byte();
    depthDesc.StencilWriteMask = in.Byte();
    for (D3D11_DEPTH_STENCILOP_DESC* face : {&depthDesc.FrontFace, &depthDesc.BackFace}) {
        face->StencilFailOp = static_cast<D3D11_STENCIL_OP>(1 + in.Byte() % 8);
        face->StencilDepthFailOp = static_cast<D3D11_STENCIL_OP>(1 + in.Byte() % 8);
        face->StencilPassOp = static_cast<D3D11_STENCIL_OP>(1 + in.Byte() % 8);
        face->StencilFunc = static_cast<D3D11_COMPARISON_FUNC>(1 + in.Byte() % 8);
    }
    ID3D11DepthStencilState* depthState = nullptr;
    device->CreateDepthStencilState(&depthDesc, &depthState);

    const D3D11_VIEWPORT viewport{in.Float(), in.Float(), in.Float(), in.Float(), in.Float(), in.Float()};
    // Left and top run from -8 to 247, right and bottom from 0 to 255, with no order between them:
    // bytes 20, 0, 5, 9 give left 12 and right 5, an inverted rectangle.
    const D3D11_RECT scissor{static_cast<LONG>(in.Byte()) - 8, static_cast<LONG>(in.Byte()) - 8,
                             static_cast<LONG>(in.Byte()), static_cast<LONG>(in.Byte())};
    const D3D11_PRIMITIVE_TOPOLOGY topology = in.Pick(kTopologies);
    const bool indexed = in.Byte() % 2;
    const DXGI_FORMAT indexFormat = in.Byte() % 2 ? DXGI_FORMAT_R16_UINT : DXGI_FORMAT_R32_UINT;
    const UINT count = in.Byte() % 48;
    const UINT instances = in.Byte() % 4;
    const UINT start = in.Byte() % 16;
    // Read as signed, so byte 255 is -1; added to a small index it can point before the first
    // vertex.
    const INT baseVertex = static_cast<int8_t>(in.Byte());
    const UINT startInstance = in.Byte() % 8;
    // A stride can be less than an element's size, so that neighbouring vertices overlap, and 0
    // makes every vertex read the same bytes. Neither strides nor offsets are held to a multiple
    // of four.
    const UINT strides[2] = {in.Byte() % 48u, in.Byte() % 48u};
    const UINT offsets[2] = {in.Byte() % 32u, in.Byte() % 32u};
    const float blendFactor[4] = {in.Float(), in.Float(), in.Float(), in.Float()};
    const UINT sampleMask = in.Word();
    const UINT stencilRef = in.Byte();

    // The rest: index bytes, then vertex bytes for both slots.
    const std::vector<uint8_t> indexBytes = in.Rest(in.Byte());
    const std::vector<uint8_t> vertexBytes = in.Rest(4096);
    auto makeBuffer = [&](const std::vector<uint8_t>& bytes, UINT bind) {
        ID3D11Buffer* buffer = nullptr;
        // D3D11 has no zero-sized buffers, so no bytes means a null buffer and the draw runs
        // without one. Otherwise the size asked for is exactly that of the bytes, with no padding
        // for a read past the end.
        if (bytes.empty()) return buffer;
        D3D11_BUFFER_DESC desc{static_cast<UINT>(bytes.size()), D3D11_USAGE_DEFAULT, bind, 0, 0, 0};
        D3D11_SUBRESOURCE_DATA initial{bytes.data(), 0, 0};
        device->CreateBuffer(&desc, &initial, &buffer);
        return buffer;
    };
    ID3D11Buffer* indexBuffer = makeBuffer(indexBytes, D3D11_BIND_INDEX_BUFFER);
    ID3D11Buffer* vertexBuffer = makeBuffer(vertexBytes, D3D11_BIND_VERTEX_BUFFER);

    context->OMSetRenderTargets(targetView != nullptr ? 1 : 0, &targetView, depthView);
    context->RSSetViewports(1, &viewport);
    context->RSSetScissorRects(1, &scissor);
    context->RSSetState(raster);
    context->OMSetBlendState(blend, blendFactor, sampleMask);
    context->OMSetDepthStencilState(depthState, stencilRef);
    context->IASetInputLayout(layout);
    ID3D11Buffer* vertexBuffers[2] = {vertexBuffer, vertexBuffer};
    context->IASetVertexBuffers(0, 2, vertexBuffers, strides, offsets);
    context->IASetIndexBuffer(indexBuffer, indexFormat, in.Byte() % 8u);
    context->IASetPrimitiveTopology(topology);
    context->VSSetShader(fixture.vertexShader, nullptr, 0);
    context->PSSetShader(in.Byte() % 4 == 0 ? nullptr : fixture.pixelShader, nullptr, 0);
    // start is the first index in one call and the first vertex in the other. count and instances
    // can be 0, an empty draw.
    if (indexed)
        context->DrawIndexedInstanced(count, instances, start, baseVertex, startInstance);
    else
        context->DrawInstanced(count, instances, start, startInstance);

    // Comes before the releases so that the shared context keeps none of this input's objects
    // bound and the next input starts from default state.
    context->ClearState();
    Drop(indexBuffer);
    Drop(vertexBuffer);
    Drop(depthState);
    Drop(blend);
    Drop(raster);
    Drop(layout);
    Drop(depthView);
    Drop(depth);
    Drop(targetView);
    Drop(target);
    ResetDiagnostics();
    return 0;
}
