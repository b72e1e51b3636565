// What the device refuses and accepts when objects are made, injected faults, the memory budget
// and device creation itself.
#include "shim/d3d11/shader_bytecode.h"
#include "shim/d3d11/tests/d3d11_fixture.h"

#include <functional>
#include <vector>

namespace d3d11::testing {
namespace {

using Create = std::function<HRESULT(ID3D11Device*, DeviceTest&)>;

// One row of the table of bad descriptions. The text is printed when a check fails, and the
// function attempts the creation and returns its result. It gets the fixture as well as the device
// because the view cases first need a valid resource.
struct Refusal {
    const char* what;
    Create create;
};

// Passes the result through, so a creation fits into one return statement. A null object is
// skipped, and that is the usual case here because a refused creation leaves the pointer at its
// initial null.
template <class T> HRESULT Keep(HRESULT result, T* object) {
    if (object != nullptr) object->Release();
    return result;
}

// Without data the device gets a null pointer and not an empty structure, and that difference is
// what the immutable case tests. Both pitches are 0 because they have no meaning for a buffer.
HRESULT MakeBuffer(ID3D11Device* device, D3D11_BUFFER_DESC desc, const void* data = nullptr) {
    D3D11_SUBRESOURCE_DATA initial{data, 0, 0};
    ID3D11Buffer* buffer = nullptr;
    return Keep(device->CreateBuffer(&desc, data != nullptr ? &initial : nullptr, &buffer), buffer);
}

HRESULT MakeTexture(ID3D11Device* device, D3D11_TEXTURE2D_DESC desc) {
    ID3D11Texture2D* texture = nullptr;
    return Keep(device->CreateTexture2D(&desc, nullptr, &texture), texture);
}

// Gives a one-sample texture in default usage without CPU access. Cases that need something else
// change the returned description. A mip count of 0 asks for the full chain.
D3D11_TEXTURE2D_DESC Tex(UINT width, UINT height, DXGI_FORMAT format, UINT bind, UINT mips = 1,
                         UINT slices = 1, UINT misc = 0) {
    return {width, height, mips, slices, format, {1, 0}, D3D11_USAGE_DEFAULT, bind, 0, misc};
}

// Writes a blob whose input signature has the given semantics and then SV_VertexID. The latter is
// marked as a system value, which the pipeline generates itself, so a layout does not have to
// supply an element for it.
std::vector<uint8_t> VertexShaderReading(std::vector<std::pair<const char*, UINT>> inputs) {
    ShaderProgram program;
    program.type = D3D11_SHVER_VERTEX_SHADER;
    program.name = "test_vs";
    for (auto& [name, index] : inputs) {
        ShaderSignatureEntry entry;
        entry.semanticName = name;
        entry.semanticIndex = index;
        program.inputs.push_back(entry);
    }
    ShaderSignatureEntry vertexId;
    vertexId.semanticName = "SV_VertexID";
    vertexId.systemValue = D3D_NAME_VERTEX_ID;
    program.inputs.push_back(vertexId);
    return WriteShaderBlob(program);
}

// The byte code is needed because the layout is checked against the input signature stored in it,
// not only for its own consistency.
HRESULT MakeLayout(ID3D11Device* device, std::vector<D3D11_INPUT_ELEMENT_DESC> elements,
                   const std::vector<uint8_t>& shader) {
    ID3D11InputLayout* layout = nullptr;
    return Keep(device->CreateInputLayout(elements.data(), static_cast<UINT>(elements.size()), shader.data(),
                                          shader.size(), &layout),
                layout);
}

// The offset is the append marker, so each element follows the previous one in its slot and the
// cases need no offsets of their own.
D3D11_INPUT_ELEMENT_DESC Element(const char* name, UINT index, DXGI_FORMAT format, UINT slot = 0) {
    return {name, index, format, slot, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0};
}

// Everything but the two parameters is valid, so a refusal can be traced to them. Only target 0 is
// filled in, which is enough because the zeroed description leaves independent blending off and
// target 0 then applies to all targets.
D3D11_BLEND_DESC Blend(D3D11_BLEND srcAlpha, D3D11_BLEND_OP op) {
    D3D11_BLEND_DESC desc{};
    desc.RenderTarget[0] = {TRUE,     D3D11_BLEND_ONE,  D3D11_BLEND_ZERO,   op,
                            srcAlpha, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
    return desc;
}

// A valid sampler that the refusal cases spoil in one respect each. The state limit test also uses
// it and varies only MinLOD.
D3D11_SAMPLER_DESC Sampler() {
    return {D3D11_FILTER_MIN_MAG_MIP_LINEAR,
            D3D11_TEXTURE_ADDRESS_WRAP,
            D3D11_TEXTURE_ADDRESS_WRAP,
            D3D11_TEXTURE_ADDRESS_WRAP,
            0.0f,
            1,
            D3D11_COMPARISON_NEVER,
            {0, 0, 0, 0},
            0.0f,
            D3D11_FLOAT32_MAX};
}

// Each row is meant to break one rule and be valid otherwise, so that its refusal tests that rule.
// A row that broke two could keep passing after one of the checks was lost.
TEST_F(DeviceTest, DescriptionsTheDeviceRefuses) {
    const uint8_t bytes[64] = {};
    // This shader needs POSITION 0 and TEXCOORD 1. The layout cases below each get one thing wrong
    // in supplying them.
    const auto vs = VertexShaderReading({{"POSITION", 0}, {"TEXCOORD", 1}});
    ShaderProgram pixel;
    pixel.type = D3D11_SHVER_PIXEL_SHADER;
    const auto ps = WriteShaderBlob(pixel);
    const Refusal cases[] = {
        // Buffers
        {"ByteWidth 0",
         [](ID3D11Device* d, DeviceTest&) {
             // The values in these buffer rows are size, usage, bind flags, CPU access, misc flags
             // and structure stride, in that order.
             return MakeBuffer(d, {0, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0});
         }},
        {"immutable without data",
         [](ID3D11Device* d, DeviceTest&) {
             // An immutable buffer cannot be written after creation, so without initial data its
             // contents could never be set.
             return MakeBuffer(d, {64, D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0});
         }},
        {"staging with bind flags",
         [](ID3D11Device* d, DeviceTest&) {
             // Staging resources exist for copies and for the CPU and cannot be bound to the
             // pipeline. The CPU access flag is valid, so the bind flag is the fault.
             return MakeBuffer(
                 d, {64, D3D11_USAGE_STAGING, D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_READ, 0, 0});
         }},
        {"staging without CPU access",
         [](ID3D11Device* d, DeviceTest&) {
             // A staging buffer with no CPU access could not be mapped, which would leave it
             // without a purpose.
             return MakeBuffer(d, {64, D3D11_USAGE_STAGING, 0, 0, 0, 0});
         }},
        {"dynamic with CPU read",
         [](ID3D11Device* d, DeviceTest&) {
             // Dynamic usage lets the CPU write and the GPU read. Reading back takes a staging
             // resource.
             return MakeBuffer(
                 d, {64, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_READ, 0, 0});
         }},
        {"dynamic unordered access",
         [](ID3D11Device* d, DeviceTest&) {
             // The CPU access is right for dynamic usage here. The fault is unordered access,
             // which would let the GPU write.
             return MakeBuffer(
                 d, {64, D3D11_USAGE_DYNAMIC, D3D11_BIND_UNORDERED_ACCESS, D3D11_CPU_ACCESS_WRITE, 0, 0});
         }},
        {"default with CPU access",
         [](ID3D11Device* d, DeviceTest&) {
             return MakeBuffer(
                 d, {64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0});
         }},
        {"constant buffer of 20 bytes",
         [](ID3D11Device* d, DeviceTest&) {
             // Constant buffers come in multiples of 16 bytes. 20 lies between 16 and 32.
             return MakeBuffer(d, {20, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0});
         }},
        {"constant and vertex buffer",
         [](ID3D11Device* d, DeviceTest&) {
             // The constant buffer flag cannot be combined with another bind flag, although 64
             // bytes would suit both uses.
             return MakeBuffer(d, {64, D3D11_USAGE_DEFAULT,
                                   D3D11_BIND_CONSTANT_BUFFER | D3D11_BIND_VERTEX_BUFFER, 0, 0, 0});
         }},
        {"structured stride 0",
         [](ID3D11Device* d, DeviceTest&) {
             return MakeBuffer(d, {64, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0,
                                   D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 0});
         }},
        {"structured size not a multiple",
         [](ID3D11Device* d, DeviceTest&) {
             // 60 bytes hold three elements of 16 and leave 12 over.
             return MakeBuffer(d, {60, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0,
                                   D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 16});
         }},
        {"structured vertex buffer",
         [](ID3D11Device* d, DeviceTest&) {
             return MakeBuffer(d, {64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0,
                                   D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 16});
         }},
        {"cube buffer",
         [](ID3D11Device* d, DeviceTest&) {
             return MakeBuffer(d, {64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0,
                                   D3D11_RESOURCE_MISC_TEXTURECUBE, 0});
         }},
        // Textures
        {"zero width",
         [](ID3D11Device* d, DeviceTest&) {
             return MakeTexture(d, Tex(0, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE));
         }},
        {"wider than 16384",
         [](ID3D11Device* d, DeviceTest&) {
             // 16384 is the largest width and height at feature level 11, so this is one texel too
             // wide.
             return MakeTexture(d, Tex(16385, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE));
         }},
        {"BC1 13 wide",
         [](ID3D11Device* d, DeviceTest&) {
             // BC1 stores blocks of 4 by 4 texels, so the top level must be a multiple of 4 in
             // both directions. The height of 8 is fine and the width of 13 is not.
             return MakeTexture(d, Tex(13, 8, DXGI_FORMAT_BC1_UNORM, D3D11_BIND_SHADER_RESOURCE));
         }},
        {"mips beyond the chain",
         [](ID3D11Device* d, DeviceTest&) {
             // An 8 by 8 texture has the levels 8, 4, 2 and 1, so four is the most it can have.
             return MakeTexture(d, Tex(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, 5));
         }},
        {"four samples",
         [](ID3D11Device* d, DeviceTest&) {
             auto t = Tex(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
             t.SampleDesc.Count = 4;
             return MakeTexture(d, t);
         }},
        {"quality without samples",
         [](ID3D11Device* d, DeviceTest&) {
             // With one sample, quality 0 is the only level there is.
             auto t = Tex(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
             t.SampleDesc.Quality = 1;
             return MakeTexture(d, t);
         }},
        {"colour format as depth buffer",
         [](ID3D11Device* d, DeviceTest&) {
             return MakeTexture(d, Tex(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_DEPTH_STENCIL));
         }},
        {"depth format read by shaders",
         [](ID3D11Device* d, DeviceTest&) {
             // D32_FLOAT can only be seen as depth. A depth buffer that shaders also read has to
             // be stored as R32_TYPELESS, as the next test does with another typeless format.
             return MakeTexture(
                 d, Tex(8, 8, DXGI_FORMAT_D32_FLOAT, D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE));
         }},
        {"depth buffer and render target",
         [](ID3D11Device* d, DeviceTest&) {
             // The typeless format allows either use by itself, so it is the combination of the
             // two bind flags that is refused.
             return MakeTexture(
                 d, Tex(8, 8, DXGI_FORMAT_R32_TYPELESS, D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_RENDER_TARGET));
         }},
        {"cube of 5 slices",
         [](ID3D11Device* d, DeviceTest&) {
             // A cube needs six square faces. This case has five slices and the next has six that
             // are 8 by 4, so each one breaks one half of the rule.
             return MakeTexture(d, Tex(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, 1, 5,
                                       D3D11_RESOURCE_MISC_TEXTURECUBE));
         }},
        {"cube of oblong faces",
         [](ID3D11Device* d, DeviceTest&) {
             return MakeTexture(d, Tex(8, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, 1, 6,
                                       D3D11_RESOURCE_MISC_TEXTURECUBE));
         }},
        {"generate mips without target",
         [](ID3D11Device* d, DeviceTest&) {
             // Generating mips draws into each level, which takes the render target flag beside
             // the shader resource flag. The mip count of 0 is valid and asks for the full chain.
             return MakeTexture(d, Tex(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, 0, 1,
                                       D3D11_RESOURCE_MISC_GENERATE_MIPS));
         }},
        {"compressed render target",
         [](ID3D11Device* d, DeviceTest&) {
             return MakeTexture(d, Tex(8, 8, DXGI_FORMAT_BC3_UNORM, D3D11_BIND_RENDER_TARGET));
         }},
        {"vertex-buffer texture",
         [](ID3D11Device* d, DeviceTest&) {
             return MakeTexture(d, Tex(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_VERTEX_BUFFER));
         }},
        {"1D compressed",
         [](ID3D11Device* d, DeviceTest&) {
             // The width of 8 is a whole number of blocks, so this case is not about size: block
             // formats need two dimensions.
             D3D11_TEXTURE1D_DESC t{
                 8, 1, 1, DXGI_FORMAT_BC1_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
             ID3D11Texture1D* x = nullptr;
             return Keep(d->CreateTexture1D(&t, nullptr, &x), x);
         }},
        {"3D depth buffer",
         [](ID3D11Device* d, DeviceTest&) {
             D3D11_TEXTURE3D_DESC t{
                 8, 8, 8, 1, DXGI_FORMAT_R32_TYPELESS, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0, 0};
             ID3D11Texture3D* x = nullptr;
             return Keep(d->CreateTexture3D(&t, nullptr, &x), x);
         }},
        // Views
        {"view without the bind flag",
         [](ID3D11Device*, DeviceTest& t) {
             ID3D11RenderTargetView* v = nullptr;
             return Keep(t.device_->CreateRenderTargetView(t.Texture2D(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM),
                                                           nullptr, &v),
                         v);
         }},
        {"typeless resource, default view",
         [](ID3D11Device*, DeviceTest& t) {
             // A null description takes the format from the resource, and a typeless format does
             // not say how to read the bits.
             ID3D11ShaderResourceView* v = nullptr;
             return Keep(t.device_->CreateShaderResourceView(t.Texture2D(4, 4, DXGI_FORMAT_R8G8B8A8_TYPELESS),
                                                             nullptr, &v),
                         v);
         }},
        {"view of another family",
         [](ID3D11Device*, DeviceTest& t) {
             // R16G16_FLOAT has 32 bits a texel like the resource, so a check of size alone would
             // accept it. The view has to belong to the same typeless family.
             D3D11_SHADER_RESOURCE_VIEW_DESC s{DXGI_FORMAT_R16G16_FLOAT, D3D11_SRV_DIMENSION_TEXTURE2D, {}};
             s.Texture2D = {0, 1};
             ID3D11ShaderResourceView* v = nullptr;
             return Keep(t.device_->CreateShaderResourceView(t.Texture2D(4, 4, DXGI_FORMAT_R8G8B8A8_TYPELESS),
                                                             &s, &v),
                         v);
         }},
        {"mips past the resource",
         [](ID3D11Device*, DeviceTest& t) {
             D3D11_SHADER_RESOURCE_VIEW_DESC s{DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_SRV_DIMENSION_TEXTURE2D, {}};
             // The view starts at mip 1 and asks for two, so it would need mips 1 and 2. The
             // texture has mips 0 and 1.
             s.Texture2D = {1, 2};
             ID3D11ShaderResourceView* v = nullptr;
             return Keep(t.device_->CreateShaderResourceView(t.Texture2D(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM,
                                                                         D3D11_BIND_SHADER_RESOURCE,
                                                                         D3D11_USAGE_DEFAULT, 0, 2),
                                                             &s, &v),
                         v);
         }},
        {"cube view of a plain array",
         [](ID3D11Device*, DeviceTest& t) {
             D3D11_SHADER_RESOURCE_VIEW_DESC s{
                 DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_SRV_DIMENSION_TEXTURECUBE, {}};
             // The texture has six square slices, so its shape would suit a cube. What it lacks is
             // the TEXTURECUBE misc flag.
             s.TextureCube = {0, 1};
             ID3D11ShaderResourceView* v = nullptr;
             return Keep(t.device_->CreateShaderResourceView(t.Texture2D(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM,
                                                                         D3D11_BIND_SHADER_RESOURCE,
                                                                         D3D11_USAGE_DEFAULT, 0, 1, 6),
                                                             &s, &v),
                         v);
         }},
        {"append view of a typed buffer",
         [](ID3D11Device*, DeviceTest& t) {
             D3D11_UNORDERED_ACCESS_VIEW_DESC u{DXGI_FORMAT_R32_UINT, D3D11_UAV_DIMENSION_BUFFER, {}};
             // The range is valid, since 16 elements of 4 bytes fill the 64 bytes. Appending needs
             // a structured buffer, and this one is typed.
             u.Buffer = {0, 16, D3D11_BUFFER_UAV_FLAG_APPEND};
             ID3D11UnorderedAccessView* v = nullptr;
             return Keep(
                 t.device_->CreateUnorderedAccessView(t.Buffer(64, D3D11_BIND_UNORDERED_ACCESS), &u, &v), v);
         }},
        {"default view of a typed buffer",
         [](ID3D11Device*, DeviceTest& t) {
             // A plain buffer has no format or stride from which a default view could be made. The
             // structured buffer in the next test does have a stride, and its default view
             // succeeds.
             ID3D11ShaderResourceView* v = nullptr;
             return Keep(
                 t.device_->CreateShaderResourceView(t.Buffer(64, D3D11_BIND_SHADER_RESOURCE), nullptr, &v),
                 v);
         }},
        {"depth view of a colour format",
         [](ID3D11Device*, DeviceTest& t) {
             // R32_FLOAT belongs to the family of the resource and would do for a shader view. A
             // depth view needs a depth format such as D32_FLOAT.
             D3D11_DEPTH_STENCIL_VIEW_DESC s{DXGI_FORMAT_R32_FLOAT, D3D11_DSV_DIMENSION_TEXTURE2D, 0, {}};
             ID3D11DepthStencilView* v = nullptr;
             return Keep(t.device_->CreateDepthStencilView(
                             t.Texture2D(4, 4, DXGI_FORMAT_R32_TYPELESS, D3D11_BIND_DEPTH_STENCIL), &s, &v),
                         v);
         }},
        {"read-only stencil without stencil",
         [](ID3D11Device*, DeviceTest& t) {
             // The format and the texture are valid for a depth view, but D32_FLOAT has no stencil
             // part that could be read-only.
             D3D11_DEPTH_STENCIL_VIEW_DESC s{
                 DXGI_FORMAT_D32_FLOAT, D3D11_DSV_DIMENSION_TEXTURE2D, D3D11_DSV_READ_ONLY_STENCIL, {}};
             ID3D11DepthStencilView* v = nullptr;
             return Keep(t.device_->CreateDepthStencilView(
                             t.Texture2D(4, 4, DXGI_FORMAT_R32_TYPELESS, D3D11_BIND_DEPTH_STENCIL), &s, &v),
                         v);
         }},
        // States
        {"colour factor for alpha",
         [](ID3D11Device* d, DeviceTest&) {
             // The alpha equation works on one value, so factors that take a colour are not
             // allowed in it.
             auto b = Blend(D3D11_BLEND_SRC_COLOR, D3D11_BLEND_OP_ADD);
             ID3D11BlendState* s = nullptr;
             return Keep(d->CreateBlendState(&b, &s), s);
         }},
        {"blend operation 0",
         [](ID3D11Device* d, DeviceTest&) {
             auto b = Blend(D3D11_BLEND_ONE, static_cast<D3D11_BLEND_OP>(0));
             ID3D11BlendState* s = nullptr;
             return Keep(d->CreateBlendState(&b, &s), s);
         }},
        {"fill mode 1",
         [](ID3D11Device* d, DeviceTest&) {
             // The valid fill modes are 2 and 3. A check that only refused 0 would let this one
             // through.
             D3D11_RASTERIZER_DESC r{
                 static_cast<D3D11_FILL_MODE>(1), D3D11_CULL_BACK, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
             ID3D11RasterizerState* s = nullptr;
             return Keep(d->CreateRasterizerState(&r, &s), s);
         }},
        {"depth compare 0",
         [](ID3D11Device* d, DeviceTest&) {
             // The stencil faces are given valid values because the zeroed description would make
             // them invalid too. Depth testing is off here, so the comparison is checked even when
             // it would not be used.
             D3D11_DEPTH_STENCIL_DESC z{};
             z.FrontFace = z.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                         D3D11_COMPARISON_ALWAYS};
             ID3D11DepthStencilState* s = nullptr;
             return Keep(d->CreateDepthStencilState(&z, &s), s);
         }},
        {"address mode 0",
         [](ID3D11Device* d, DeviceTest&) {
             auto x = Sampler();
             x.AddressV = static_cast<D3D11_TEXTURE_ADDRESS_MODE>(0);
             ID3D11SamplerState* s = nullptr;
             return Keep(d->CreateSamplerState(&x, &s), s);
         }},
        {"anisotropy 17",
         [](ID3D11Device* d, DeviceTest&) {
             auto x = Sampler();
             // The anisotropic filter is set so that the value matters. The largest allowed is 16.
             x.Filter = D3D11_FILTER_ANISOTROPIC;
             x.MaxAnisotropy = 17;
             ID3D11SamplerState* s = nullptr;
             return Keep(d->CreateSamplerState(&x, &s), s);
         }},
        {"mip bias 16",
         [](ID3D11Device* d, DeviceTest&) {
             auto x = Sampler();
             // The bias may run from -16 to just under 16, so the upper end is excluded.
             x.MipLODBias = 16.0f;
             ID3D11SamplerState* s = nullptr;
             return Keep(d->CreateSamplerState(&x, &s), s);
         }},
        // Input layouts against the shader's signature
        {"input the layout lacks",
         [vs](ID3D11Device* d, DeviceTest&) {
             // The shader also reads TEXCOORD 1, which no element supplies.
             return MakeLayout(d, {Element("POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT)}, vs);
         }},
        {"element of unknown format",
         [vs](ID3D11Device* d, DeviceTest&) {
             return MakeLayout(d,
                               {Element("POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT),
                                Element("TEXCOORD", 1, DXGI_FORMAT_UNKNOWN)},
                               vs);
         }},
        {"semantic twice",
         [vs](ID3D11Device* d, DeviceTest&) {
             // Semantic names are compared without regard to case, so "position" 0 repeats
             // "POSITION" 0.
             return MakeLayout(d,
                               {Element("POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT),
                                Element("position", 0, DXGI_FORMAT_R32G32_FLOAT),
                                Element("TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT)},
                               vs);
         }},
        {"input slot 32",
         [vs](ID3D11Device* d, DeviceTest&) {
             // There are 32 input slots, numbered 0 to 31.
             return MakeLayout(d,
                               {Element("POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT),
                                Element("TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 32)},
                               vs);
         }},
        // Shaders
        {"bytes that are not byte code",
         [bytes](ID3D11Device* d, DeviceTest&) {
             ID3D11PixelShader* s = nullptr;
             // The lambda holds its own copy of the array, so sizeof still gives 64 and not the
             // size of a pointer.
             return Keep(d->CreatePixelShader(bytes, sizeof(bytes), nullptr, &s), s);
         }},
        {"pixel byte code as vertex shader",
         [ps](ID3D11Device* d, DeviceTest&) {
             // The blob is valid for a pixel shader, so this refusal depends on the shader type
             // stored in it.
             ID3D11VertexShader* s = nullptr;
             return Keep(d->CreateVertexShader(ps.data(), ps.size(), nullptr, &s), s);
         }},
        {"byte code one byte short",
         [ps](ID3D11Device* d, DeviceTest&) {
             // Only the length passed is shortened; the bytes are intact. The size given by the
             // caller has to be checked against the blob before its contents are used.
             ID3D11PixelShader* s = nullptr;
             return Keep(d->CreatePixelShader(ps.data(), ps.size() - 1, nullptr, &s), s);
         }},
    };
    for (const Refusal& refusal : cases) {
        // Messages are cleared before each case so that the count belongs to that case alone.
        // Exactly one error is expected: a second one would mean that the description broke
        // another rule or that the fault was reported twice.
        ClearDebugMessages();
        EXPECT_EQ(refusal.create(device_, *this), E_INVALIDARG) << refusal.what;
        EXPECT_EQ(CountDebugMessages(MessageSeverity::kError), 1u) << refusal.what;
    }
}

TEST_F(DeviceTest, CompressedMipsTypelessDepthAndBufferViewsAreMadeAsTheDeviceMakesThem) {
    // Mips halve the created size; a compressed mip smaller than a block still takes one block.
    ID3D11Texture2D* compressed =
        Texture2D(16, 8, DXGI_FORMAT_BC1_UNORM, D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0, 0);
    ASSERT_NE(compressed, nullptr);
    // The mip count of 0 asked for the full chain: 16x8, 8x4, 4x2, 2x1 and 1x1.
    EXPECT_EQ(compressed->Shape().mipLevels, 5u);
    // Mip 2 is 4 by 2 texels, which is less than a block in height. One BC1 block takes 8 bytes,
    // so the row pitch is 8, and rows counts rows of blocks, hence 1.
    const SubresourceLayout* mip2 = compressed->Layout(2);
    EXPECT_EQ(mip2->width, 4u);
    EXPECT_EQ(mip2->height, 2u);
    EXPECT_EQ(mip2->rowPitch, 8u);
    EXPECT_EQ(mip2->rows, 1u);

    // A depth target stored typeless: depth, read-only depth and shader views of its family.
    ID3D11Texture2D* depth =
        Texture2D(8, 8, DXGI_FORMAT_R24G8_TYPELESS, D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE);
    D3D11_DEPTH_STENCIL_VIEW_DESC dsv{DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_DSV_DIMENSION_TEXTURE2D, 0, {}};
    ID3D11DepthStencilView* writable = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilView(depth, &dsv, &writable), S_OK);
    Own(writable);
    // The description is used again with just the flag changed, so both kinds of depth view are
    // shown to work on one texture.
    dsv.Flags = D3D11_DSV_READ_ONLY_DEPTH;
    ID3D11DepthStencilView* readOnly = nullptr;
    ASSERT_EQ(device_->CreateDepthStencilView(depth, &dsv, &readOnly), S_OK);
    Own(readOnly);
    // This format reads the 24 depth bits and ignores the stencil. It differs from the depth
    // view's format but belongs to the same typeless family.
    D3D11_SHADER_RESOURCE_VIEW_DESC srv{DXGI_FORMAT_R24_UNORM_X8_TYPELESS, D3D11_SRV_DIMENSION_TEXTURE2D, {}};
    srv.Texture2D = {0, 1};
    ID3D11ShaderResourceView* read = nullptr;
    ASSERT_EQ(device_->CreateShaderResourceView(depth, &srv, &read), S_OK);
    Own(read);
    D3D11_SHADER_RESOURCE_VIEW_DESC back{};
    read->GetDesc(&back);
    EXPECT_EQ(back.Format, DXGI_FORMAT_R24_UNORM_X8_TYPELESS);

    // A structured buffer's default view covers size / stride elements.
    ID3D11Buffer* structured = Buffer(256, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS,
                                      D3D11_USAGE_DEFAULT, 0, D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 16);
    ID3D11ShaderResourceView* elements = nullptr;
    ASSERT_EQ(device_->CreateShaderResourceView(structured, nullptr, &elements), S_OK);
    Own(elements);
    elements->GetDesc(&back);
    // Elements of a structured buffer are described by their stride, so the view reports no
    // format. 256 bytes at 16 each give the 16 elements checked next.
    EXPECT_EQ(back.Format, DXGI_FORMAT_UNKNOWN);
    EXPECT_EQ(back.Buffer.NumElements, 16u);
    // A vertex buffer that compute writes: a typed view of 32-bit words.
    ID3D11Buffer* vertices = Buffer(64, D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_UNORDERED_ACCESS);
    D3D11_UNORDERED_ACCESS_VIEW_DESC words{DXGI_FORMAT_R32_UINT, D3D11_UAV_DIMENSION_BUFFER, {}};
    // 16 words of 4 bytes fill the buffer exactly. With 17 the view would need 68 of 64 bytes,
    // which is why the second attempt is refused.
    words.Buffer = {0, 16, 0};
    ID3D11UnorderedAccessView* uav = nullptr;
    ASSERT_EQ(device_->CreateUnorderedAccessView(vertices, &words, &uav), S_OK);
    Own(uav);
    words.Buffer.NumElements = 17;
    ID3D11UnorderedAccessView* tooLong = nullptr;
    EXPECT_EQ(device_->CreateUnorderedAccessView(vertices, &words, &tooLong), E_INVALIDARG);

    // A null output only checks the description.
    D3D11_BUFFER_DESC check{64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    // S_FALSE tells the caller that the description is valid and that nothing was created.
    EXPECT_EQ(device_->CreateBuffer(&check, nullptr, nullptr), S_FALSE);
}

// Samplers are used to reach the limit of 4096 different state objects of one type. The references
// are released by hand because the test needs to control when a place becomes free.
TEST_F(DeviceTest, IdenticalStateDescriptionsShareOneObjectUpToTheDeviceLimit) {
    std::vector<ID3D11SamplerState*> samplers;
    D3D11_SAMPLER_DESC desc = Sampler();
    for (UINT i = 0; i < 4096; ++i) {
        // MinLOD makes every description different. If two were equal they would share one object
        // and the limit would not be reached.
        desc.MinLOD = static_cast<float>(i);
        ID3D11SamplerState* sampler = nullptr;
        ASSERT_EQ(device_->CreateSamplerState(&desc, &sampler), S_OK) << i;
        samplers.push_back(sampler);
    }
    // 5000 lies outside the 0 to 4095 used by the loop, so this is a new description and would
    // need a 4097th object.
    desc.MinLOD = 5000.0f;
    ID3D11SamplerState* extra = nullptr;
    EXPECT_EQ(device_->CreateSamplerState(&desc, &extra), D3D11_ERROR_TOO_MANY_UNIQUE_STATE_OBJECTS);
    desc.MinLOD = 7.0f; // a description the device has gives its object back
    ID3D11SamplerState* again = nullptr;
    ASSERT_EQ(device_->CreateSamplerState(&desc, &again), S_OK);
    EXPECT_EQ(again, samplers[7]);
    // One reference belongs to the entry in the list and one to this call, so a shared object has
    // to be released once for each successful creation.
    EXPECT_EQ(again->ExternalRefs(), 2u);
    again->Release();
    // The loop made 4096 calls, then came the refused one and the shared one.
    EXPECT_EQ(CallCount(Method::kCreateSamplerState), 4098u);
    // This is the only reference to the last sampler, so releasing it frees a place, and the
    // description refused above is then accepted. It is also taken off the list so that the final
    // loop does not release it again.
    samplers.back()->Release();
    samplers.pop_back();
    desc.MinLOD = 5000.0f;
    ASSERT_EQ(device_->CreateSamplerState(&desc, &extra), S_OK);
    extra->Release();
    for (ID3D11SamplerState* sampler : samplers) sampler->Release();
}

TEST_F(DeviceTest, InjectedFaultsAndNullObjectsReachTheCaller) {
    const D3D11_TEXTURE2D_DESC desc = Tex(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
    // The number picks the call that fails, counted from here: the first and third succeed and the
    // second returns the given error.
    InjectFault(Method::kCreateTexture2D, 2, E_OUTOFMEMORY);
    ID3D11Texture2D* textures[3] = {};
    EXPECT_EQ(device_->CreateTexture2D(&desc, nullptr, &textures[0]), S_OK);
    EXPECT_EQ(device_->CreateTexture2D(&desc, nullptr, &textures[1]), E_OUTOFMEMORY);
    EXPECT_EQ(textures[1], nullptr);
    EXPECT_EQ(device_->CreateTexture2D(&desc, nullptr, &textures[2]), S_OK);
    for (ID3D11Texture2D* texture : textures) Own(texture);
    // The call that failed by injection is counted like the others.
    EXPECT_EQ(CallCount(Method::kCreateTexture2D), 3u);

    InjectNullObject(Method::kCreateBlendState, 1);
    const D3D11_BLEND_DESC blend = Blend(D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD);
    // The pointer starts at a value that is neither null nor valid, so finding null afterwards
    // proves that the call wrote to it. A caller can thus meet S_OK together with no object.
    ID3D11BlendState* state = reinterpret_cast<ID3D11BlendState*>(1);
    EXPECT_EQ(device_->CreateBlendState(&blend, &state), S_OK);
    EXPECT_EQ(state, nullptr);

    ID3D11Buffer* staging = Buffer(16, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ);
    InjectFault(Method::kMap, 1, dxgi::DXGI_ERROR_DEVICE_REMOVED);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), dxgi::DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(mapped.pData, nullptr);
    // The fault applied to a single call. The same map now succeeds, so the buffer was not left
    // marked as mapped by the failed attempt.
    EXPECT_EQ(context_->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    context_->Unmap(staging, 0);
}

TEST_F(DeviceTest, TheMemoryBudgetAndARemovedDeviceRefuseCreation) {
    device_->SetMemoryBudget(1 << 20);
    // 512 * 512 texels of 4 bytes are 1,048,576 bytes, which equals 1 << 20. Reaching the budget
    // is allowed, and only going past it is refused.
    ID3D11Texture2D* full = Texture2D(512, 512, DXGI_FORMAT_R8G8B8A8_UNORM); // exactly the budget
    ASSERT_NE(full, nullptr);
    D3D11_BUFFER_DESC small{16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    ID3D11Buffer* over = nullptr;
    EXPECT_EQ(device_->CreateBuffer(&small, nullptr, &over), E_OUTOFMEMORY);
    // The refused buffer must not be added to the total.
    EXPECT_EQ(device_->ResourceBytes(), 1u << 20);
    // A budget of 0 means no limit. It is lifted here so that the next refusal can only come from
    // the removed device.
    device_->SetMemoryBudget(0);

    device_->SetRemoved(dxgi::DXGI_ERROR_DEVICE_HUNG);
    // Creation reports that the device is gone, while the cause, here a hang, has to be asked for
    // separately.
    EXPECT_EQ(device_->CreateBuffer(&small, nullptr, &over), dxgi::DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(device_->GetDeviceRemovedReason(), dxgi::DXGI_ERROR_DEVICE_HUNG);
    device_->SetRemoved(S_OK);
}

// There is no fixture here because device creation itself is under test. The test therefore sets
// up adapters and diagnostics and has to put both back at the end.
TEST(D3D11Device, CreationTakesTheFirstRequestedLevelTheAdapterReaches) {
    SetDebugMessagePrinting(false);
    AdapterConfig old{"old", 0x8086, 1ull << 30, 1ull << 30};
    // The adapter stops at 11_0, so a request for 11_1 alone has to fail, and a list has to fall
    // through to its second entry.
    old.maxFeatureLevel = D3D_FEATURE_LEVEL_11_0;
    SetAdapters(&old, 1);
    const D3D_FEATURE_LEVEL newest[] = {D3D_FEATURE_LEVEL_11_1};
    const D3D_FEATURE_LEVEL both[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    D3D_FEATURE_LEVEL level{};
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, newest, 1, D3D11_SDK_VERSION,
                                nullptr, &level, nullptr),
              dxgi::DXGI_ERROR_UNSUPPORTED);
    // No device pointer is passed, so the call only reports the level it would use, and success is
    // S_FALSE and not S_OK.
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, both, 2, D3D11_SDK_VERSION,
                                nullptr, &level, nullptr),
              S_FALSE);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
    // The 6 stands where D3D11_SDK_VERSION belongs. All other arguments match the call that just
    // succeeded.
    EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, both, 2, 6, nullptr, &level,
                                nullptr),
              E_INVALIDARG);

    dxgi::IDXGIFactory1* factory = nullptr;
    ASSERT_EQ(dxgi::CreateDXGIFactory1(&factory), S_OK);
    dxgi::IDXGIAdapter1* adapter = nullptr;
    ASSERT_EQ(factory->EnumAdapters1(0, &adapter), S_OK);
    ID3D11Device* device = nullptr;
    // A caller that names an adapter must pass D3D_DRIVER_TYPE_UNKNOWN, because the adapter
    // already decides the driver.
    EXPECT_EQ(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, both, 2, D3D11_SDK_VERSION,
                                &device, nullptr, nullptr),
              E_INVALIDARG);
    // The fault is set just before the call it should hit. The same call is then repeated and
    // succeeds, so the arguments were valid and E_FAIL came from the injection.
    InjectFault(Method::kD3D11CreateDevice, 1, E_FAIL);
    EXPECT_EQ(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, both, 2, D3D11_SDK_VERSION,
                                &device, nullptr, nullptr),
              E_FAIL);
    ASSERT_EQ(D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, both, 2, D3D11_SDK_VERSION,
                                &device, &level, nullptr),
              S_OK);
    EXPECT_EQ(device->GetFeatureLevel(), D3D_FEATURE_LEVEL_11_0);
    device->Release();
    adapter->Release();
    factory->Release();
    // These settings reach beyond this test, so a later one would otherwise still see the limited
    // adapter and print no messages.
    ResetAdapters();
    ResetDiagnostics();
    SetDebugMessagePrinting(true);
    // The count is taken after the device, adapter and factory are released, and it also covers
    // the failed attempts above: none of them may leave an object behind.
    EXPECT_EQ(dxgi::GetLiveObjectCount(), 0u);
}

} // namespace
} // namespace d3d11::testing
