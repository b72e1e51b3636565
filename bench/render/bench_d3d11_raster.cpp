// The headless device's rasteriser against llvmpipe through OSMesa, both at 8 threads, drawing
// the same scenes into 1920 x 1080 colour and 24-bit depth: 100,000 small depth-tested
// triangles textured from a 256 x 256 RGBA8 texture with its full mip chain (trilinear,
// wrapping), and 1,000 large overlapping alpha-blended ones with interpolated colours. Both
// sides get the same texels; our pixel stage samples through sampling.h, the GL one through
// texture() in GLSL. The CPU column is the whole process's (every thread of either side): under
// load it is steadier than the wall time the ratio is taken on.
#include "shim/d3d11/context.h"
#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/raster.h"
#include "shim/d3d11/sampling.h"

#include "bench/llvmpipe_context.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace d3d11;

// Two renderers draw the same cached vertex lists: `Layer` drives the headless D3D11 device,
// `Llvmpipe` an OSMesa context. Each constructor takes a blend and a textured flag and does the
// shader, state and texture set-up, leaving the timed loop to call `Frame`, which clears and draws
// the whole scene once. Scenes and texels come from fixed arithmetic, so runs repeat exactly. A
// state changed on one side, such as depth test, blend factors, filter or thread count, has to be
// changed on the other too, or the ratio stops comparing like with like.
constexpr UINT kWidth = 1920;
constexpr UINT kHeight = 1080;
constexpr UINT kThreads = 8;

// Tightly packed floats, 40 bytes in all: position at 0, colour at 16, uv at 32. The input layout
// and the GL attribute pointers write these offsets as plain numbers, so a reordered or added
// field must be carried over to both.
struct Vertex {
    float position[4];
    float color[4];
    float uv[2];
};

constexpr UINT kTextureSize = 256;
// The full chain for 256 texels: 256, 128, 64, 32, 16, 8, 4, 2 and 1, nine levels.
constexpr UINT kMips = 9;

// A smooth pattern with a finer checker, each mip box-filtered from the one above.
std::vector<std::vector<uint8_t>> TextureMips() {
    std::vector<std::vector<uint8_t>> mips(1, std::vector<uint8_t>(kTextureSize * kTextureSize * 4));
    for (UINT y = 0; y < kTextureSize; ++y)
        for (UINT x = 0; x < kTextureSize; ++x) {
            uint8_t* texel = &mips[0][(y * kTextureSize + x) * 4];
            // Squares of 8 texels: at (8, 0) the quotients 1 and 0 differ, giving 200; at (8, 8)
            // they are both 1, giving 40.
            const bool check = ((x / 8) ^ (y / 8)) & 1;
            // A coordinate fits the byte because the texture is 256 wide; a larger one would wrap
            // the ramp.
            texel[0] = static_cast<uint8_t>(x);
            texel[1] = static_cast<uint8_t>(y);
            texel[2] = check ? 200 : 40;
            texel[3] = 255;
        }
    for (UINT mip = 1, size = kTextureSize / 2; mip < kMips; ++mip, size /= 2) {
        // This reference points into `mips`, and the push_back at the end of the pass may move the
        // elements, so it is taken afresh for each level and not used after the push.
        const std::vector<uint8_t>& above = mips.back();
        std::vector<uint8_t> level(size * size * 4);
        for (UINT y = 0; y < size; ++y)
            for (UINT x = 0; x < size; ++x)
                for (UINT c = 0; c < 4; ++c) {
                    const auto at = [&](UINT ax, UINT ay) { return above[(ay * size * 2 + ax) * 4 + c]; };
                    const UINT sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) +
                                     at(2 * x + 1, 2 * y + 1);
                    // Adding 2 rounds to nearest instead of down. Red at the first texel of mip 1
                    // averages 0, 1, 0 and 1: the sum 2 gives (2 + 2) / 4 = 1, where plain
                    // division would give 0 and darken the chain level by level.
                    level[(y * size + x) * 4 + c] = static_cast<uint8_t>((sum + 2) / 4);
                }
        mips.push_back(std::move(level));
    }
    return mips;
}

const std::vector<std::vector<uint8_t>>& Texture() {
    static const std::vector<std::vector<uint8_t>> mips = TextureMips();
    return mips;
}

// Places each triangle around a random centre on the screen, its corners within half of `size` of
// that centre along either axis. Sizes are in clip units, where the screen is 2 wide and w is 1,
// so 0.02 spans at most 19.2 pixels across and 10.8 down. The seed is local and fixed, so equal
// arguments give equal scenes.
std::vector<Vertex> Scene(int triangles, float size, float alpha) {
    uint32_t seed = 7;
    auto next = [&] {
        // The product wraps modulo 2^32 by design. The top 24 bits, divided by 2^24, give a float
        // in [0, 1) without rounding: seed 7 becomes 1025555898, shifted 4006077, so the first
        // value is about 0.239.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    std::vector<Vertex> vertices;
    for (int i = 0; i < triangles; ++i) {
        // Depth is drawn once per triangle, so each lies parallel to the screen. The draws run in
        // written order, here and in the braced vertex below; moving one changes the whole scene
        // after it.
        const float cx = next() * 2 - 1, cy = next() * 2 - 1, z = next();
        for (int k = 0; k < 3; ++k) {
            // Across the screen x + 1 runs from 0 to 2, so u reaches 11.2 repeats of 256 texels,
            // 2867 over 1920 pixels; v reaches 6.4 repeats, 1638 over 1080. Both come to about
            // 1.5.
            const float x = cx + (next() - 0.5f) * size, y = cy + (next() - 0.5f) * size;
            // About 1.5 texels per pixel: trilinear between the two most detailed mips.
            vertices.push_back(
                {{x, y, z, 1.0f}, {next(), next(), next(), alpha}, {(x + 1) * 5.6f, (y + 1) * 3.2f}});
        }
    }
    return vertices;
}

// Serves both scenes: input 1 is whichever second attribute the layout names, colour or uv, and it
// becomes the one varying.
void PassThrough(const VertexStageInput& in, VertexStageOutput& out) {
    std::memcpy(out.position, in.inputs[0].v, sizeof(out.position));
    out.varyings[0] = in.inputs[1];
}
bool WriteColor(const PixelStageInput& in, PixelStageOutput& out) {
    out.targets[0] = in.varyings[0];
    return true;
}
bool SampleTexture(const PixelStageInput& in, PixelStageOutput& out) {
    // The derivatives of the uv across the pixel's neighbours tell Sample which mips to blend.
    // GLSL's texture() works them out implicitly; here they are passed by hand.
    const Float4 dx = Ddx(in, 0), dy = Ddy(in, 0);
    const Texel texel =
        Sample(in.bound.resources[0], in.bound.samplers[0], {in.varyings[0].v[0], in.varyings[0].v[1], 0, 0},
               {dx.v[0], dx.v[1], 0, 0}, {dy.v[0], dy.v[1], 0, 0});
    out.targets[0] = {{texel[0], texel[1], texel[2], texel[3]}};
    return true;
}

// Owns the device and all it draws with. Construction binds the complete pipeline except the
// vertex buffer, which waits for the first Frame; after that a frame is two clears and a draw.
class Layer {
public:
    Layer(bool blend, bool textured) {
        SetDebugMessagePrinting(false);
        // A setting outside the device, so the destructor sets it back to 0 instead of leaving
        // this count to whatever runs next.
        SetRasterThreads(kThreads);
        D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                          &device_, nullptr, &context_);
        CpuStages stages;
        stages.vertex = &PassThrough;
        stages.pixel = textured ? &SampleTexture : &WriteColor;
        stages.varyingCount = 1;
        // Separate ids keep the textured and the coloured stages from replacing each other in the
        // registry.
        const UINT id = textured ? 91 : 90;
        RegisterCpuStages(id, stages);
        ShaderProgram program;
        // Both blobs are written from this one program and so carry the same id, which ties the
        // vertex and the pixel shader to the stages registered above.
        program.cpuProgram = id;
        program.type = D3D11_SHVER_VERTEX_SHADER;
        // These names have to match the semantics in `elements` below, in the same order, since
        // CreateInputLayout checks the layout against the vertex blob's signature.
        for (const char* name : {"POSITION", textured ? "TEXCOORD" : "COLOR"}) {
            ShaderSignatureEntry entry;
            entry.semanticName = name;
            program.inputs.push_back(entry);
        }
        const std::vector<uint8_t> vs = WriteShaderBlob(program);
        program.type = D3D11_SHVER_PIXEL_SHADER;
        // The inputs listed so far describe the vertex shader; without this the pixel blob would
        // declare them as its own.
        program.inputs.clear();
        const std::vector<uint8_t> ps = WriteShaderBlob(program);
        ID3D11VertexShader* vertexShader = nullptr;
        ID3D11PixelShader* pixelShader = nullptr;
        device_->CreateVertexShader(vs.data(), vs.size(), nullptr, &vertexShader);
        device_->CreatePixelShader(ps.data(), ps.size(), nullptr, &pixelShader);
        // Just two of the three vertex fields are fetched; the stride given with the buffer steps
        // over the unused one.
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            textured ? D3D11_INPUT_ELEMENT_DESC{"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 32,
                                                D3D11_INPUT_PER_VERTEX_DATA, 0}
                     : D3D11_INPUT_ELEMENT_DESC{"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16,
                                                D3D11_INPUT_PER_VERTEX_DATA, 0}};
        ID3D11InputLayout* layout = nullptr;
        device_->CreateInputLayout(elements, 2, vs.data(), vs.size(), &layout);
        D3D11_TEXTURE2D_DESC desc{kWidth,
                                  kHeight,
                                  1,
                                  1,
                                  DXGI_FORMAT_R8G8B8A8_UNORM,
                                  {1, 0},
                                  D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_RENDER_TARGET,
                                  0,
                                  0};
        ID3D11Texture2D* colour = nullptr;
        device_->CreateTexture2D(&desc, nullptr, &colour);
        device_->CreateRenderTargetView(colour, nullptr, &target_);
        // Same description with the format and binding changed, so depth matches the colour target
        // in size, as binding them together requires. The stencil bits are neither cleared nor
        // tested.
        desc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
        desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
        ID3D11Texture2D* depth = nullptr;
        device_->CreateTexture2D(&desc, nullptr, &depth);
        device_->CreateDepthStencilView(depth, nullptr, &depth_);
        // Random corners wind either way, so culling would drop about half the triangles. GL
        // leaves culling off by default, which keeps the two sides equal.
        D3D11_RASTERIZER_DESC raster{
            D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
        ID3D11RasterizerState* rasterState = nullptr;
        device_->CreateRasterizerState(&raster, &rasterState);
        D3D11_BLEND_DESC blendDesc{};
        // Colour is mixed by source alpha, while alpha is simply replaced by the source's. With
        // alpha 0.5, a source of 0.8 over 0.2 gives 0.4 + 0.1 = 0.5. The opaque scene uses the
        // same state with blending disabled.
        blendDesc.RenderTarget[0] = {
            blend,           D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD,
            D3D11_BLEND_ONE, D3D11_BLEND_ZERO,      D3D11_BLEND_OP_ADD,        0xF};
        ID3D11BlendState* blendState = nullptr;
        device_->CreateBlendState(&blendDesc, &blendState);
        context_->IASetInputLayout(layout);
        context_->VSSetShader(vertexShader, nullptr, 0);
        context_->PSSetShader(pixelShader, nullptr, 0);
        context_->RSSetState(rasterState);
        context_->OMSetBlendState(blendState, nullptr, 0xFFFFFFFF);
        // No depth-stencil state is set, so D3D11's default holds: test with LESS and write depth.
        // That applies to the blended scene too, where a triangle behind one already drawn is
        // rejected.
        context_->OMSetRenderTargets(1, &target_, depth_);
        const D3D11_VIEWPORT viewport{0, 0, kWidth, kHeight, 0, 1};
        context_->RSSetViewports(1, &viewport);
        context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        for (IUnknown* object : std::initializer_list<IUnknown*>{vertexShader, pixelShader, layout, colour,
                                                                 depth, rasterState, blendState})
            objects_.push_back(object);
        if (textured) BindTexture();
    }
    // Bindings go first, then the objects and views, then the context and the device that made
    // them.
    ~Layer() {
        context_->ClearState();
        for (IUnknown* object : objects_) object->Release();
        target_->Release();
        depth_->Release();
        context_->Release();
        device_->Release();
        SetRasterThreads(0);
    }
    // The first call uploads the vertices and binds them; later calls take just the count from the
    // argument. One Layer must therefore be given the same scene each time, because another list
    // would be drawn from the first one's buffer.
    void Frame(const std::vector<Vertex>& vertices) {
        if (buffer_ == nullptr) {
            D3D11_BUFFER_DESC desc{static_cast<UINT>(vertices.size() * sizeof(Vertex)),
                                   D3D11_USAGE_DEFAULT,
                                   D3D11_BIND_VERTEX_BUFFER,
                                   0,
                                   0,
                                   0};
            D3D11_SUBRESOURCE_DATA data{vertices.data(), 0, 0};
            device_->CreateBuffer(&desc, &data, &buffer_);
            objects_.push_back(buffer_);
            const UINT stride = sizeof(Vertex), offset = 0;
            context_->IASetVertexBuffers(0, 1, &buffer_, &stride, &offset);
        }
        // Depth is cleared to 1 and scene depths stay below 1, so the first triangle over a pixel
        // passes the LESS test.
        const float clear[4] = {0, 0, 0, 1};
        context_->ClearRenderTargetView(target_, clear);
        context_->ClearDepthStencilView(depth_, D3D11_CLEAR_DEPTH, 1.0f, 0);
        context_->Draw(static_cast<UINT>(vertices.size()), 0);
    }

private:
    void BindTexture() {
        D3D11_TEXTURE2D_DESC desc{kTextureSize,
                                  kTextureSize,
                                  kMips,
                                  1,
                                  DXGI_FORMAT_R8G8B8A8_UNORM,
                                  {1, 0},
                                  D3D11_USAGE_IMMUTABLE,
                                  D3D11_BIND_SHADER_RESOURCE,
                                  0,
                                  0};
        // An immutable texture must get its contents at creation, one entry per mip, largest
        // first. The pitch halves with the level: 1024 bytes for mip 0, down to 4 for mip 8.
        D3D11_SUBRESOURCE_DATA data[kMips];
        for (UINT mip = 0; mip < kMips; ++mip)
            data[mip] = {Texture()[mip].data(), (kTextureSize >> mip) * 4, 0};
        ID3D11Texture2D* texture = nullptr;
        device_->CreateTexture2D(&desc, data, &texture);
        ID3D11ShaderResourceView* view = nullptr;
        device_->CreateShaderResourceView(texture, nullptr, &view);
        // Wrapping is needed because uv passes 1 many times, and dips below 0 where a corner falls
        // left of or below the screen. The LOD range of 0 to 1000 leaves the whole chain usable.
        const D3D11_SAMPLER_DESC samplerDesc{D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                                             D3D11_TEXTURE_ADDRESS_WRAP,
                                             D3D11_TEXTURE_ADDRESS_WRAP,
                                             D3D11_TEXTURE_ADDRESS_WRAP,
                                             0.0f,
                                             1,
                                             D3D11_COMPARISON_NEVER,
                                             {0, 0, 0, 0},
                                             0.0f,
                                             1000.0f};
        ID3D11SamplerState* sampler = nullptr;
        device_->CreateSamplerState(&samplerDesc, &sampler);
        context_->PSSetShaderResources(0, 1, &view);
        context_->PSSetSamplers(0, 1, &sampler);
        for (IUnknown* object : std::initializer_list<IUnknown*>{texture, view, sampler})
            objects_.push_back(object);
    }

    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
    ID3D11RenderTargetView* target_ = nullptr;
    ID3D11DepthStencilView* depth_ = nullptr;
    // Null until the first Frame; its reference is released through `objects_`, so the destructor
    // does not name it.
    ID3D11Buffer* buffer_ = nullptr;
    std::vector<IUnknown*> objects_;
};

// GL entry points held as members named after the functions. They are looked up while Llvmpipe's
// members are initialised, before its constructor body makes the context.
struct Gl {
// The name serves as both the member and the lookup string, so the two cannot drift apart.
#define WYRM_GL(type, name) type name = reinterpret_cast<type>(OSMesaGetProcAddress(#name));
    WYRM_GL(PFNGLCLIPCONTROLPROC, glClipControl)
    WYRM_GL(PFNGLCREATESHADERPROC, glCreateShader)
    WYRM_GL(PFNGLSHADERSOURCEPROC, glShaderSource)
    WYRM_GL(PFNGLCOMPILESHADERPROC, glCompileShader)
    WYRM_GL(PFNGLCREATEPROGRAMPROC, glCreateProgram)
    WYRM_GL(PFNGLATTACHSHADERPROC, glAttachShader)
    WYRM_GL(PFNGLLINKPROGRAMPROC, glLinkProgram)
    WYRM_GL(PFNGLUSEPROGRAMPROC, glUseProgram)
    WYRM_GL(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)
    WYRM_GL(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)
    WYRM_GL(PFNGLGENBUFFERSPROC, glGenBuffers)
    WYRM_GL(PFNGLBINDBUFFERPROC, glBindBuffer)
    WYRM_GL(PFNGLBUFFERDATAPROC, glBufferData)
    WYRM_GL(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)
    WYRM_GL(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)
    WYRM_GL(PFNGLVIEWPORTPROC, glViewport)
    WYRM_GL(PFNGLCLEARPROC, glClear)
    WYRM_GL(PFNGLENABLEPROC, glEnable)
    WYRM_GL(PFNGLDEPTHFUNCPROC, glDepthFunc)
    WYRM_GL(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)
    WYRM_GL(PFNGLDRAWARRAYSPROC, glDrawArrays)
    WYRM_GL(PFNGLFINISHPROC, glFinish)
    WYRM_GL(PFNGLGENTEXTURESPROC, glGenTextures)
    WYRM_GL(PFNGLBINDTEXTUREPROC, glBindTexture)
    WYRM_GL(PFNGLTEXIMAGE2DPROC, glTexImage2D)
    WYRM_GL(PFNGLTEXPARAMETERIPROC, glTexParameteri)
    WYRM_GL(PFNGLPIXELSTOREIPROC, glPixelStorei)
    WYRM_GL(PFNGLGETPROGRAMIVPROC, glGetProgramiv)
#undef WYRM_GL
};

// The constructor can give up early, with no context or an unlinked program, and then `ready_`
// stays false. Callers must check Ready before Frame, which relies on the context, program and
// vertices being in place.
class Llvmpipe {
public:
    Llvmpipe(bool blend, bool textured, const std::vector<Vertex>& vertices) {
        // OSMesa draws into memory its caller owns, so `buffer_` has to outlive the context. The
        // destructor destroys the context in its body, before the members go.
        context_ = MakeLlvmpipeContext(buffer_, kWidth, kHeight, kThreads);
        if (context_ == nullptr) return;
        // Takes on D3D's conventions, y = 1 at the first row and depth from 0 to 1, so the shared
        // vertices need no conversion. Under GL's default depth range a z of 0.5 would be stored
        // as 0.75.
        gl_.glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        const char* coloured[2] = {
            "#version 330 core\nlayout(location = 0) in vec4 p;\nlayout(location = 1) in vec4 "
            "c;\nout vec4 v;\nvoid main() { gl_Position = p; v = c; }\n",
            "#version 330 core\nin vec4 v;\nout vec4 o;\nvoid main() { o = v; }\n"};
        // The sampler uniform stays at unit 0, where the texture is bound.
        const char* texturedSources[2] = {
            "#version 330 core\nlayout(location = 0) in vec4 p;\nlayout(location = 2) in vec2 "
            "t;\nout vec2 v;\nvoid main() { gl_Position = p; v = t; }\n",
            "#version 330 core\nuniform sampler2D s;\nin vec2 v;\nout vec4 o;\nvoid main() { o = "
            "texture(s, v); }\n"};
        const char* const* sources = textured ? texturedSources : coloured;
        const GLuint program = gl_.glCreateProgram();
        const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
        for (int i = 0; i < 2; ++i) {
            const GLuint shader = gl_.glCreateShader(kinds[i]);
            gl_.glShaderSource(shader, 1, &sources[i], nullptr);
            gl_.glCompileShader(shader);
            gl_.glAttachShader(program, shader);
        }
        gl_.glLinkProgram(program);
        // Compile results are not queried: a shader that failed to compile cannot link, so this
        // check covers those steps as well.
        GLint linked = GL_FALSE;
        gl_.glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) return; // an empty frame would flatter the peer
        gl_.glUseProgram(program);
        GLuint array = 0, vbo = 0;
        // A core profile draws nothing without a bound vertex array object, and the attribute
        // set-up below is recorded in it.
        gl_.glGenVertexArrays(1, &array);
        gl_.glBindVertexArray(array);
        gl_.glGenBuffers(1, &vbo);
        gl_.glBindBuffer(GL_ARRAY_BUFFER, vbo);
        gl_.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)),
                         vertices.data(), GL_STATIC_DRAW);
        // The last argument is a byte offset into the buffer bound at this moment, so the vertex
        // buffer must be bound first; null means offset 0.
        gl_.glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
        gl_.glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(16));
        gl_.glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(32));
        // Enabled for both scenes; a program reads just the locations its shader declares, 0 and 1
        // or 0 and 2.
        gl_.glEnableVertexAttribArray(0);
        gl_.glEnableVertexAttribArray(1);
        gl_.glEnableVertexAttribArray(2);
        if (textured) {
            GLuint texture = 0;
            gl_.glGenTextures(1, &texture);
            gl_.glBindTexture(GL_TEXTURE_2D, texture);
            // Rows are taken as packed without padding, as the pitches on the D3D side also state.
            gl_.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            for (UINT mip = 0; mip < kMips; ++mip)
                gl_.glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(mip), GL_RGBA8,
                                 static_cast<GLsizei>(kTextureSize >> mip),
                                 static_cast<GLsizei>(kTextureSize >> mip), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                 Texture()[mip].data());
            // The minifying filter blends two mips, matching the D3D sampler; GL's own default
            // would not blend within a level.
            gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
            gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
            gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(kMips - 1));
        }
        gl_.glViewport(0, 0, kWidth, kHeight);
        // GL starts with the depth test off, whereas D3D11 starts with it on, so it has to be
        // enabled here to match.
        gl_.glEnable(GL_DEPTH_TEST);
        gl_.glDepthFunc(GL_LESS);
        if (blend) {
            gl_.glEnable(GL_BLEND);
            gl_.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ZERO);
        }
        count_ = static_cast<GLsizei>(vertices.size());
        // Set last, once nothing more can fail.
        ready_ = true;
    }
    ~Llvmpipe() {
        if (context_ != nullptr) OSMesaDestroyContext(context_);
    }
    bool Ready() const { return ready_; }
    void Frame() {
        gl_.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        gl_.glDrawArrays(GL_TRIANGLES, 0, count_);
        // Waits until the frame is really drawn. GL may return from a draw with work still queued
        // for its threads, and the loop would then time the queueing.
        gl_.glFinish();
    }

private:
    std::vector<uint8_t> buffer_;
    OSMesaContext context_ = nullptr;
    Gl gl_;
    GLsizei count_ = 0;
    bool ready_ = false;
};

// 300,000 vertices, 12,000,000 bytes. Alpha is 1, and the textured stages do not read the colours
// at all.
const std::vector<Vertex>& SmallTriangles() {
    static const std::vector<Vertex> scene = Scene(100000, 0.02f, 1.0f);
    return scene;
}
// Corners spread over up to half the screen each way, 960 x 540 pixels, so the 1,000 triangles
// overlap heavily and the time goes into pixels more than into vertices.
const std::vector<Vertex>& LargeBlended() {
    static const std::vector<Vertex> scene = Scene(1000, 1.0f, 0.5f);
    return scene;
}

void Small_Ours(benchmark::State& state) {
    Layer layer(false, true);
    for (auto _ : state) layer.Frame(SmallTriangles());
}
void Small_Llvmpipe(benchmark::State& state) {
    Llvmpipe gl(false, true, SmallTriangles());
    // Checked before the loop, so a failed set-up is reported as an error instead of as a very
    // fast row.
    if (!gl.Ready()) return state.SkipWithError("OSMesa gives no core context");
    for (auto _ : state) gl.Frame();
}
void Blended_Ours(benchmark::State& state) {
    Layer layer(true, false);
    for (auto _ : state) layer.Frame(LargeBlended());
}
void Blended_Llvmpipe(benchmark::State& state) {
    Llvmpipe gl(true, false, LargeBlended());
    if (!gl.Ready()) return state.SkipWithError("OSMesa gives no core context");
    for (auto _ : state) gl.Frame();
}

} // namespace

// Process CPU time adds in the worker threads, which the default, the benchmark thread's own time,
// would miss. Real time makes the wall clock decide how many iterations run. The peer rows need
// the same settings to stay comparable.
BENCHMARK(Small_Ours)
    ->Name("Raster100kSmallTextured/ours:layer")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(Small_Llvmpipe)
    ->Name("Raster100kSmallTextured/peer:llvmpipe")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(Blended_Ours)
    ->Name("Raster1kLargeBlended/ours:layer")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(Blended_Llvmpipe)
    ->Name("Raster1kLargeBlended/peer:llvmpipe")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
