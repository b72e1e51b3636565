// The sample data's textured mesh (a torus and its mipmapped texture, written by meshbuild) drawn
// through the layer with the sample shaders that name the textured-mesh programs, written as a
// PNG and compared with the same mesh drawn by OpenGL through OSMesa (depth 0..1 and an
// upper-left origin): within one unit per channel on at least 99.9% of the pixels.
#include "shim/d3d11/swap_chain_capture.h"
#include "shim/d3d11/tests/d3d11_fixture.h"

#if WYRM_HAS_OSMESA
#include "shim/d3d11/tests/osmesa_gl.h"
#endif
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace d3d11::testing {
namespace {

// Both renderers draw at this size, because the frames are compared pixel by pixel at the same
// index. A tightly packed row is 256 * 4 = 1024 bytes.
constexpr UINT kSampleMeshSize = 256;
// Three floats of position take 12 bytes and two of uv take 8. The size check in LoadMesh, the
// strides in both draws and the uv offset of 12 rest on this layout and have to change together.
constexpr UINT kVertexBytes = 20; // position xyz, texture uv

// A file that cannot be opened gives an empty vector, since the stream's iterator is at its end at
// once. The loaders then reject it through their size checks. Stream buffer iterators take the raw
// bytes without skipping white space.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads four bytes, least significant first, whatever the host's byte order. There is no bounds
// check: the caller must have made sure that at + 3 is inside the vector. Each byte is widened
// before the shift so that a top byte of 0x80 or more does not land in the sign bit of an int.
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

// The vertices stay raw bytes, because both renderers upload them as they are and only the input
// layouts give them meaning.
struct Mesh {
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    UINT vertexCount = 0;
};

// "WMSH", version 1, vertex and index counts, the vertices, the u16 indices: sizes must add up
// exactly and every index must name a vertex.
std::string LoadMesh(const std::vector<uint8_t>& bytes, Mesh* mesh) {
    // The size test comes first: the comparison and the header reads that follow, up to byte 15,
    // rely on it.
    if (bytes.size() < 16 || std::memcmp(bytes.data(), "WMSH", 4) != 0 || Le32(bytes, 4) != 1)
        return "not a version 1 mesh";
    // The counts are widened to 64 bits so that the size sum cannot wrap. In 32 bits, 214748365
    // vertices of 20 bytes would come to 4294967300 and wrap to 4.
    const uint64_t vertices = Le32(bytes, 8), indices = Le32(bytes, 12);
    // For example, 4 vertices and 6 indices need 16 + 80 + 12 = 108 bytes. The index count must be
    // a multiple of 3 because both renderers draw a triangle list.
    if (16 + vertices * kVertexBytes + indices * 2 != bytes.size() || indices % 3 != 0)
        return "the counts do not match the size";
    // The mesh is filled before the indices are checked, so a failure further down leaves it
    // partly loaded, and callers must stop on a returned message.
    mesh->vertexCount = static_cast<UINT>(vertices);
    mesh->vertices.assign(bytes.begin() + 16,
                          bytes.begin() + 16 + static_cast<ptrdiff_t>(vertices * kVertexBytes));
    // The exact size match above leaves two bytes for each index here, so reading at + 1 stays
    // inside the file.
    for (size_t at = 16 + vertices * kVertexBytes; at < bytes.size(); at += 2) {
        const uint16_t index = static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
        // Indices count from 0, so with 4 vertices the largest accepted index is 3. Nothing after
        // this point checks them against the vertex data again.
        if (index >= vertices) return "an index past the vertices";
        // Indices are appended, not replaced, so the mesh passed in has to start out empty.
        mesh->indices.push_back(index);
    }
    return "";
}

// The edge of mip 0, with mip i holding (size >> i) squared texels of 4 bytes and no padding
// between rows. Both uploads derive their row lengths from that.
struct Texture {
    UINT size = 0;
    std::vector<std::vector<uint8_t>> mips;
};

// "WTEX", version 1, a square power-of-two size, its full mip chain of RGBA8 texels.
std::string LoadTexture(const std::vector<uint8_t>& bytes, Texture* texture) {
    // The header is 20 bytes, and its length is checked before any field is read.
    if (bytes.size() < 20 || std::memcmp(bytes.data(), "WTEX", 4) != 0 || Le32(bytes, 4) != 1)
        return "not a version 1 texture";
    // Zero needs its own test, since 0 & (0 - 1) is 0 and would pass as a power of two. The bit
    // width is the length of a full chain: a width of 8 gives 4, for the sizes 8, 4, 2 and 1.
    const uint32_t width = Le32(bytes, 8), height = Le32(bytes, 12), mips = Le32(bytes, 16);
    if (width != height || width == 0 || width > 4096 || (width & (width - 1)) != 0 ||
        mips != static_cast<uint32_t>(std::bit_width(width)))
        return "not a square power-of-two texture with its mip chain";
    size_t at = 20;
    for (uint32_t mip = 0; mip < mips; ++mip) {
        // No lower bound of 1 is needed on the shifted width, because the mip count checked above
        // makes the last mip exactly 1x1. A 4x4 texture has mips of 64, 16 and 4 bytes, so its
        // file is 20 + 84 = 104 bytes long.
        const size_t size = size_t{width >> mip} * (width >> mip) * 4;
        // The subtraction cannot wrap: the position starts at 20 in a file of at least 20 bytes
        // and moves on only after this check has passed.
        if (bytes.size() - at < size) return "mips past the end";
        texture->mips.emplace_back(bytes.begin() + static_cast<ptrdiff_t>(at),
                                   bytes.begin() + static_cast<ptrdiff_t>(at + size));
        at += size;
    }
    if (at != bytes.size()) return "bytes after the last mip";
    // The size is set only when the whole chain has been read, although mips read before a failure
    // stay in the vector.
    texture->size = width;
    return "";
}

// A shader record's byte code: its size at 12, the code from 24.
std::string LoadRecord(const std::vector<uint8_t>& bytes, std::vector<uint8_t>* code) {
    // The length test runs first, so that the field at 12 can be read and the subtraction of 24
    // does not wrap.
    if (bytes.size() < 24 || Le32(bytes, 12) != bytes.size() - 24) return "not a shader record";
    code->assign(bytes.begin() + 24, bytes.end());
    return "";
}

// The torus tilted towards the viewer and turned a little, 2.6 units away, seen with a 60 degree
// field of view (near 0.5, far 10, depth 0..1): row-major, clip = M * (x, y, z, 1).
std::vector<float> Transform() {
    // The angles are in radians: 0.95 is about 54 degrees and 0.35 about 20.
    const double tilt = 0.95, turn = 0.35, distance = 2.6;
    // The focal factor uses half the field of view, so pi / 6 is 30 degrees and f is about 1.732.
    const double f = 1.0 / std::tan(3.14159265358979 / 6.0), nearZ = 0.5, farZ = 10.0;
    const double rotateX[4][4] = {{1, 0, 0, 0},
                                  {0, std::cos(tilt), -std::sin(tilt), 0},
                                  {0, std::sin(tilt), std::cos(tilt), 0},
                                  {0, 0, 0, 1}};
    const double rotateY[4][4] = {{std::cos(turn), 0, std::sin(turn), 0},
                                  {0, 1, 0, 0},
                                  {-std::sin(turn), 0, std::cos(turn), 0},
                                  {0, 0, 0, 1}};
    // The mesh moves along +z, so the viewer sits at the origin looking towards positive z, and
    // the projection copies that z into w.
    const double view[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, distance}, {0, 0, 0, 1}};
    // After the division by w, z = 0.5 gives depth 0 and z = 10 gives 1. The torus centre at 2.6
    // gives (10 * 2.1 / 9.5) / 2.6, about 0.85.
    const double project[4][4] = {{f, 0, 0, 0},
                                  {0, f, 0, 0},
                                  {0, 0, farZ / (farZ - nearZ), -nearZ * farZ / (farZ - nearZ)},
                                  {0, 0, 1, 0}};
    // The output must be a different array from both inputs, because its elements are overwritten
    // while the inputs are still being read.
    auto multiply = [](const double(&a)[4][4], const double(&b)[4][4], double(&out)[4][4]) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                out[r][c] = 0;
                for (int k = 0; k < 4; ++k) out[r][c] += a[r][k] * b[k][c];
            }
    };
    double model[4][4], placed[4][4], all[4][4];
    // With column vectors the rightmost matrix acts first: the mesh is turned about y, then tilted
    // about x, then moved away, then projected. Swapping the factors would give another pose.
    multiply(rotateX, rotateY, model);
    multiply(view, model, placed);
    multiply(project, placed, all);
    // The work is done in double and rounded to float once, here. Both renderers call this
    // function, so they get the same 16 floats, row after row.
    std::vector<float> matrix;
    for (const auto& row : all)
        for (double value : row) matrix.push_back(static_cast<float>(value));
    return matrix;
}

// Holds the one set of inputs that both renderers draw from, so a difference between the frames
// comes from the drawing and not from the data.
class SampleMeshTest : public DeviceTest {
public:
    void SetUp() override {
        DeviceTest::SetUp();
        const std::string root = WYRM_SAMPLE_ROOT;
        // A loader's message ends up in the failure output. A failed ASSERT in SetUp also keeps
        // GoogleTest from running the test body, so nothing is drawn from partly loaded data.
        ASSERT_EQ(LoadMesh(ReadFile(root + "/exec/mesh/ring.mesh"), &mesh_), "");
        ASSERT_EQ(LoadTexture(ReadFile(root + "/exec/mesh/ring.tex"), &texture_), "");
        ASSERT_EQ(
            LoadRecord(ReadFile(root + "/shader_records/texturedmesh_vs_00000000.record"), &vertexCode_), "");
        ASSERT_EQ(LoadRecord(ReadFile(root + "/shader_records/texturedmesh_ps_00000000.record"), &pixelCode_),
                  "");
    }

    // The frame's bytes; `drawn` takes the colour target.
    std::vector<uint8_t> DrawWithLayer(ID3D11Texture2D** drawn) {
        // RGBA byte order and UNORM match what the OpenGL side reads back, so the two frames can
        // be compared byte by byte.
        ID3D11Texture2D* colour =
            Texture2D(kSampleMeshSize, kSampleMeshSize, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
        // 24 bits of depth, the same as requested from OSMesa.
        ID3D11Texture2D* depth = Texture2D(kSampleMeshSize, kSampleMeshSize, DXGI_FORMAT_D24_UNORM_S8_UINT,
                                           D3D11_BIND_DEPTH_STENCIL);
        ID3D11RenderTargetView* target = MakeView<ID3D11RenderTargetView>(
            [&](ID3D11RenderTargetView** v) { return device_->CreateRenderTargetView(colour, nullptr, v); });
        ID3D11DepthStencilView* depthView = MakeView<ID3D11DepthStencilView>(
            [&](ID3D11DepthStencilView** v) { return device_->CreateDepthStencilView(depth, nullptr, v); });
        context_->OMSetRenderTargets(1, &target, depthView);
        // 0.1 * 255 is 25.5, which is stored as 26. The coverage count in the test looks for that
        // value, and the OpenGL draw clears to the same colour.
        const float clear[4] = {0.1f, 0.1f, 0.1f, 1.0f};
        context_->ClearRenderTargetView(target, clear);
        // This method sets no depth-stencil state, so the D3D11 default applies: depth test on,
        // writes on, nearer passes. The OpenGL draw asks for the same with GL_LESS, and both start
        // from depth 1.
        context_->ClearDepthStencilView(depthView, D3D11_CLEAR_DEPTH, 1.0f, 0);

        ID3D11VertexShader* vertexShader = nullptr;
        // EXPECT is used throughout this method because ASSERT can only be used in functions that
        // return void.
        EXPECT_EQ(device_->CreateVertexShader(vertexCode_.data(), vertexCode_.size(), nullptr, &vertexShader),
                  S_OK);
        ID3D11PixelShader* pixelShader = nullptr;
        EXPECT_EQ(device_->CreatePixelShader(pixelCode_.data(), pixelCode_.size(), nullptr, &pixelShader),
                  S_OK);
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
        };
        ID3D11InputLayout* layout = nullptr;
        // The vertex shader's byte code is passed along because D3D11 matches the element
        // semantics against the shader's input signature.
        EXPECT_EQ(device_->CreateInputLayout(elements, 2, vertexCode_.data(), vertexCode_.size(), &layout),
                  S_OK);
        context_->IASetInputLayout(Own(layout));
        context_->VSSetShader(Own(vertexShader), nullptr, 0);
        context_->PSSetShader(Own(pixelShader), nullptr, 0);

        const std::vector<float> matrix = Transform();
        // 64 bytes are the 16 floats of the matrix, uploaded in the row order that Transform
        // writes.
        ID3D11Buffer* constants =
            Buffer(64, D3D11_BIND_CONSTANT_BUFFER, D3D11_USAGE_DEFAULT, 0, 0, 0, matrix.data());
        context_->VSSetConstantBuffers(0, 1, &constants);
        ID3D11Buffer* vertices = Buffer(static_cast<UINT>(mesh_.vertices.size()), D3D11_BIND_VERTEX_BUFFER,
                                        D3D11_USAGE_DEFAULT, 0, 0, 0, mesh_.vertices.data());
        ID3D11Buffer* indices = Buffer(static_cast<UINT>(mesh_.indices.size() * 2), D3D11_BIND_INDEX_BUFFER,
                                       D3D11_USAGE_DEFAULT, 0, 0, 0, mesh_.indices.data());
        const UINT stride = kVertexBytes, offset = 0;
        context_->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
        context_->IASetIndexBuffer(indices, DXGI_FORMAT_R16_UINT, 0);
        context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);

        // The mip count comes from the loaded chain, so the texture created here has one
        // subresource for each mip uploaded below.
        const UINT mips = static_cast<UINT>(texture_.mips.size());
        ID3D11Texture2D* albedo = Texture2D(texture_.size, texture_.size, DXGI_FORMAT_R8G8B8A8_UNORM,
                                            D3D11_BIND_SHADER_RESOURCE, D3D11_USAGE_DEFAULT, 0, mips);
        // With a single array slice the subresource index is the mip number. Rows are tightly
        // packed, so the pitch shrinks with each mip; the depth pitch means nothing for a 2D
        // texture.
        for (UINT mip = 0; mip < mips; ++mip)
            context_->UpdateSubresource(albedo, mip, nullptr, texture_.mips[mip].data(),
                                        (texture_.size >> mip) * 4, 0);
        ID3D11ShaderResourceView* view =
            MakeView<ID3D11ShaderResourceView>([&](ID3D11ShaderResourceView** v) {
                return device_->CreateShaderResourceView(albedo, nullptr, v);
            });
        // Linear filtering within and between mips, wrapping, no bias and the LOD range open from
        // 0 upwards. The texture parameters on the OpenGL side have to be the equivalent of this,
        // or the frames drift apart.
        const D3D11_SAMPLER_DESC trilinear{D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                                           D3D11_TEXTURE_ADDRESS_WRAP,
                                           D3D11_TEXTURE_ADDRESS_WRAP,
                                           D3D11_TEXTURE_ADDRESS_WRAP,
                                           0.0f,
                                           1,
                                           D3D11_COMPARISON_NEVER,
                                           {},
                                           0.0f,
                                           D3D11_FLOAT32_MAX};
        ID3D11SamplerState* sampler = nullptr;
        EXPECT_EQ(device_->CreateSamplerState(&trilinear, &sampler), S_OK);
        context_->PSSetShaderResources(0, 1, &view);
        context_->PSSetSamplers(0, 1, &sampler);
        Own(sampler);

        // The depth range 0..1 passes the projected depth through unchanged, as GL_ZERO_TO_ONE
        // does for the reference.
        const D3D11_VIEWPORT viewport{
            0, 0, static_cast<float>(kSampleMeshSize), static_cast<float>(kSampleMeshSize), 0, 1};
        context_->RSSetViewports(1, &viewport);
        // Nothing is culled, so the winding order of the triangles does not matter. OpenGL leaves
        // culling off by default, so both sides draw front and back faces and let the depth test
        // decide.
        const D3D11_RASTERIZER_DESC rasterizer{
            D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, FALSE, FALSE};
        ID3D11RasterizerState* state = nullptr;
        EXPECT_EQ(device_->CreateRasterizerState(&rasterizer, &state), S_OK);
        context_->RSSetState(Own(state));
        context_->DrawIndexed(static_cast<UINT>(mesh_.indices.size()), 0, 0);

        // The result is tightly packed, while the texture may space its rows differently, so each
        // row is located through ElementAt and copied by itself.
        std::vector<uint8_t> pixels(kSampleMeshSize * kSampleMeshSize * 4);
        for (UINT y = 0; y < kSampleMeshSize; ++y)
            std::memcpy(&pixels[y * kSampleMeshSize * 4], colour->ElementAt(0, 0, y, 0), kSampleMeshSize * 4);
        *drawn = colour;
        return pixels;
    }

    Mesh mesh_;
    Texture texture_;
    std::vector<uint8_t> vertexCode_;
    std::vector<uint8_t> pixelCode_;
};

#if WYRM_HAS_OSMESA

// False when OSMesa cannot make a core context with glClipControl.
bool DrawWithOsMesa(const Mesh& mesh, const Texture& texture, std::vector<uint8_t>* pixels) {
    // A list of key and value pairs ended by 0. Version 4.5 is asked for because glClipControl
    // became core there.
    const int attributes[] = {OSMESA_FORMAT,
                              OSMESA_RGBA,
                              OSMESA_DEPTH_BITS,
                              24,
                              OSMESA_PROFILE,
                              OSMESA_CORE_PROFILE,
                              OSMESA_CONTEXT_MAJOR_VERSION,
                              4,
                              OSMESA_CONTEXT_MINOR_VERSION,
                              5,
                              0};
    OSMesaContext context = OSMesaCreateContextAttribs(attributes, nullptr);
    if (context == nullptr) return false;
    // OSMesa renders into this memory, so it has to outlive the context. Each path that got this
    // far destroys the context before the vector goes away.
    std::vector<uint8_t> buffer(kSampleMeshSize * kSampleMeshSize * 4);
    Gl gl;
    if (!OSMesaMakeCurrent(context, buffer.data(), GL_UNSIGNED_BYTE, kSampleMeshSize, kSampleMeshSize) ||
        gl.glClipControl == nullptr || gl.glCreateShader == nullptr) {
        OSMesaDestroyContext(context);
        return false;
    }
    // The upper-left origin makes the first row read back the top row, as in D3D. The 0..1 depth
    // range fits the projection from Transform, which maps the near plane to 0 and not to -1.
    gl.glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    const char* vertexSource =
        "#version 330 core\n"
        "layout(location = 0) in vec3 position;\n"
        "layout(location = 1) in vec2 uv;\n"
        "uniform mat4 transform;\n"
        "out vec2 texcoord;\n"
        "void main() { gl_Position = transform * vec4(position, 1.0); texcoord = uv; }\n";
    const char* pixelSource = "#version 330 core\n"
                              "uniform sampler2D albedo;\n"
                              "in vec2 texcoord;\n"
                              "out vec4 result;\n"
                              "void main() { result = texture(albedo, texcoord); }\n";
    const GLuint program = gl.glCreateProgram();
    // Compile status is not queried for each shader; a shader that failed to compile shows up as a
    // failed link below.
    for (auto [kind, source] :
         {std::pair{GL_VERTEX_SHADER, vertexSource}, std::pair{GL_FRAGMENT_SHADER, pixelSource}}) {
        const GLuint shader = gl.glCreateShader(kind);
        gl.glShaderSource(shader, 1, &source, nullptr);
        gl.glCompileShader(shader);
        gl.glAttachShader(program, shader);
    }
    gl.glLinkProgram(program);
    GLint linked = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    EXPECT_TRUE(linked);
    // The program has to be current before the uniforms are set, since glUniform calls write to
    // the program in use.
    gl.glUseProgram(program);
    gl.glUniform1i(gl.glGetUniformLocation(program, "albedo"), 0);
    const std::vector<float> matrix = Transform();
    // GL_TRUE asks for a transpose: the matrix is stored by rows and GLSL expects columns.
    gl.glUniformMatrix4fv(gl.glGetUniformLocation(program, "transform"), 1, GL_TRUE, matrix.data());
    GLuint name = 0;
    gl.glGenTextures(1, &name);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, name);
    // Each level is uploaded from the file and none is generated, so both renderers filter the
    // same texels. Four-byte texels fit the default unpack alignment even at 1x1.
    for (size_t mip = 0; mip < texture.mips.size(); ++mip) {
        const GLsizei size = static_cast<GLsizei>(texture.size >> mip);
        gl.glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(mip), GL_RGBA8, size, size, 0, GL_RGBA,
                        GL_UNSIGNED_BYTE, texture.mips[mip].data());
    }
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // The last level is one less than the mip count, so 9 mips give 8.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(texture.mips.size() - 1));
    GLuint array = 0, buffers[2] = {};
    // A core profile draws only with a vertex array bound. It is bound before the buffers because
    // it records the index buffer binding and the attribute pointers.
    gl.glGenVertexArrays(1, &array);
    gl.glBindVertexArray(array);
    gl.glGenBuffers(2, buffers);
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.vertices.size()), mesh.vertices.data(),
                    GL_STATIC_DRAW);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.indices.size() * 2),
                    mesh.indices.data(), GL_STATIC_DRAW);
    // With a buffer bound, the last argument is a byte offset into it: 0 for the position here and
    // 12 for the uv below, the same offsets as in the D3D input layout.
    gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kVertexBytes, nullptr);
    gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, kVertexBytes, reinterpret_cast<void*>(12));
    gl.glEnableVertexAttribArray(0);
    gl.glEnableVertexAttribArray(1);
    gl.glViewport(0, 0, kSampleMeshSize, kSampleMeshSize);
    gl.glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    gl.glClearDepth(1.0);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    gl.glEnable(GL_DEPTH_TEST);
    gl.glDepthFunc(GL_LESS);
    gl.glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh.indices.size()), GL_UNSIGNED_SHORT, nullptr);
    // glReadPixels does not know the size of its destination, so the vector is given its full
    // length first.
    pixels->assign(kSampleMeshSize * kSampleMeshSize * 4, 0);
    gl.glReadPixels(0, 0, kSampleMeshSize, kSampleMeshSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels->data());
    gl.glFinish();
    // OpenGL keeps an error until it is asked for, so this one check covers the calls made since
    // the context became current.
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    OSMesaDestroyContext(context);
    return true;
}

TEST_F(SampleMeshTest, TexturedMeshMatchesOpenGlThroughOsMesa) {
    ID3D11Texture2D* colour = nullptr;
    const std::vector<uint8_t> ours = DrawWithLayer(&colour);
    std::vector<uint8_t> reference;
    // The layer has already drawn by now, so its own EXPECTs count even when the comparison is
    // skipped.
    if (!DrawWithOsMesa(mesh_, texture_, &reference))
        GTEST_SKIP() << "OSMesa gives no core context with glClipControl";

    // The PNG's pixels are what is compared; the OpenGL frame goes beside it for a look at failures.
    const std::string path = ::testing::TempDir() + "wyrm_sample_mesh.png";
    ASSERT_TRUE(WriteTexturePng(colour, path.c_str())) << path;
    const std::string osMesaPath = ::testing::TempDir() + "wyrm_sample_mesh_osmesa.png";
    EXPECT_NE(stbi_write_png(osMesaPath.c_str(), kSampleMeshSize, kSampleMeshSize, 4, reference.data(),
                             kSampleMeshSize * 4),
              0);
    int width = 0, height = 0, channels = 0;
    // Asking for four channels gives 4 bytes per pixel whatever the file stores, which the copy
    // below depends on.
    unsigned char* loaded = stbi_load(path.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(loaded, nullptr) << path;
    ASSERT_EQ(width, static_cast<int>(kSampleMeshSize));
    ASSERT_EQ(height, static_cast<int>(kSampleMeshSize));
    const std::vector<uint8_t> written(loaded, loaded + kSampleMeshSize * kSampleMeshSize * 4);
    stbi_image_free(loaded);
    // Checks the writer by itself: swapped channels or flipped rows in the PNG fail here and are
    // not mistaken for a drawing error.
    EXPECT_EQ(written, ours) << "the PNG holds other bytes than the target";

    // Two empty frames would agree too: the mesh must cover a good part of the frame.
    size_t covered = 0, differing = 0;
    int worst = 0;
    for (size_t pixel = 0; pixel < kSampleMeshSize * kSampleMeshSize; ++pixel) {
        // A pixel counts once, by its worst channel: (100, 50, 20, 255) against (101, 53, 20, 255)
        // gives 3. The bytes are promoted to int before subtracting, so a negative difference does
        // not wrap.
        int largest = 0;
        for (int c = 0; c < 4; ++c)
            largest = std::max(largest, std::abs(written[pixel * 4 + c] - reference[pixel * 4 + c]));
        worst = std::max(worst, largest);
        if (largest > 1) ++differing;
        // A pixel counts as covered when its colour is not the clear colour's 26, 26, 26.
        if (written[pixel * 4] != 26 || written[pixel * 4 + 1] != 26 || written[pixel * 4 + 2] != 26)
            ++covered;
    }
    // At least 65536 / 5 = 13107 pixels must be covered.
    EXPECT_GE(covered, kSampleMeshSize * kSampleMeshSize / 5);
    // At most 65536 / 1000 = 65 pixels may differ by more than one unit.
    EXPECT_LE(differing, kSampleMeshSize * kSampleMeshSize / 1000) << "worst difference " << worst;
    // Setting the variable only prints the figures; the outcome stays the same.
    if (std::getenv("WYRM_REFERENCE_FIGURES") != nullptr)
        std::printf("sample mesh: %zu of %u pixels covered, %zu differ by more than one unit, worst %d\n",
                    covered, kSampleMeshSize * kSampleMeshSize, differing, worst);
}

#else

// The test keeps its name in a build without OSMesa, so it is reported as skipped instead of
// missing from the results.
TEST_F(SampleMeshTest, TexturedMeshMatchesOpenGlThroughOsMesa) {
    GTEST_SKIP() << "built without OSMesa (libosmesa6-dev)";
}

#endif

} // namespace
} // namespace d3d11::testing
