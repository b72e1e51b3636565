// An independent reference: a scene of a few hundred triangles (overlapping opaque ones, a
// depth-tested intersecting pair, triangles crossing the near plane, a stencil mask, alpha
// blending) drawn by the layer and by OpenGL through OSMesa (llvmpipe) with the same
// conventions: depth 0..1 and an upper-left origin (glClipControl). The two images must agree
// within one unit per channel on at least 99.9% of the pixels.
#include "shim/d3d11/tests/raster_fixture.h"

#if WYRM_HAS_OSMESA
#include <GL/glcorearb.h>
#include <GL/osmesa.h>
#endif

#include <cstdlib>

namespace d3d11::testing {
namespace {

constexpr UINT kSize = 256;

enum class PassKind { kOpaque, kStencilMask, kStencilTest, kBlended };

struct Pass {
    PassKind kind;
    std::vector<Vertex> vertices; // clip-space positions
};

std::vector<Pass> Scene() {
    uint32_t seed = 2024;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    auto vertex = [&](float x, float y, float z, float w, float alpha) {
        return Vertex{{x * w, y * w, z * w, w}, {next(), next(), next(), alpha}};
    };
    std::vector<Pass> passes;
    Pass opaque{PassKind::kOpaque, {}};
    for (int i = 0; i < 150; ++i) {
        const float cx = next() * 2.2f - 1.1f, cy = next() * 2.2f - 1.1f, size = 0.05f + next() * 0.4f;
        for (int k = 0; k < 3; ++k)
            opaque.vertices.push_back(vertex(cx + (next() - 0.5f) * size, cy + (next() - 0.5f) * size,
                                             0.1f + next() * 0.8f, 0.5f + next() * 1.5f, 1.0f));
    }
    // An intersecting pair, then triangles whose far corner lies behind the near plane.
    for (float slope : {0.6f, -0.6f}) {
        opaque.vertices.push_back(vertex(-0.9f, -0.2f, 0.5f - slope * 0.4f, 1.0f, 1.0f));
        opaque.vertices.push_back(vertex(0.9f, -0.2f, 0.5f + slope * 0.4f, 1.0f, 1.0f));
        opaque.vertices.push_back(vertex(0.0f, 0.4f, 0.5f, 1.0f, 1.0f));
    }
    for (int i = 0; i < 8; ++i) {
        const float x = -0.9f + 0.22f * static_cast<float>(i);
        opaque.vertices.push_back(Vertex{{x, -0.9f, 0.05f, 1.0f}, {next(), next(), next(), 1.0f}});
        opaque.vertices.push_back(Vertex{{x + 0.2f, -0.9f, 0.05f, 1.0f}, {next(), next(), next(), 1.0f}});
        opaque.vertices.push_back(
            Vertex{{x * 0.5f, 0.9f * 0.5f, -0.6f, 0.5f}, {next(), next(), next(), 1.0f}});
    }
    passes.push_back(opaque);
    Pass mask{PassKind::kStencilMask, {}};
    mask.vertices = {vertex(-0.7f, 0.7f, 0.5f, 1, 1), vertex(0.7f, 0.5f, 0.5f, 1, 1),
                     vertex(0.1f, -0.6f, 0.5f, 1, 1)};
    passes.push_back(mask);
    Pass masked{PassKind::kStencilTest, {}};
    masked.vertices = {vertex(-1, 1, 0.01f, 1, 1),  vertex(1, 1, 0.01f, 1, 1), vertex(-1, -1, 0.01f, 1, 1),
                       vertex(-1, -1, 0.01f, 1, 1), vertex(1, 1, 0.01f, 1, 1), vertex(1, -1, 0.01f, 1, 1)};
    passes.push_back(masked);
    Pass blended{PassKind::kBlended, {}};
    for (int i = 0; i < 100; ++i) {
        const float cx = next() * 2.0f - 1.0f, cy = next() * 2.0f - 1.0f, size = 0.1f + next() * 0.6f;
        const float alpha = 0.25f + next() * 0.5f;
        for (int k = 0; k < 3; ++k)
            blended.vertices.push_back(vertex(cx + (next() - 0.5f) * size, cy + (next() - 0.5f) * size,
                                              0.05f + next() * 0.9f, 0.5f + next(), alpha));
    }
    passes.push_back(blended);
    return passes;
}

class ReferenceTest : public RasterTest {
public:
    std::vector<uint8_t> DrawWithLayer(const std::vector<Pass>& passes) {
        ID3D11Texture2D* colour = nullptr;
        ID3D11Texture2D* depth = nullptr;
        ID3D11RenderTargetView* target = Target(kSize, kSize, DXGI_FORMAT_R8G8B8A8_UNORM, &colour);
        ID3D11DepthStencilView* depthView = Depth(kSize, kSize, DXGI_FORMAT_D24_UNORM_S8_UINT, &depth);
        context_->OMSetRenderTargets(1, &target, depthView);
        Pipeline(kSize, kSize);
        const float clear[4] = {0.1f, 0.1f, 0.1f, 1.0f};
        context_->ClearRenderTargetView(target, clear);
        context_->ClearDepthStencilView(depthView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
        for (const Pass& pass : passes) {
            const D3D11_DEPTH_STENCILOP_DESC keep{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                                  D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
            D3D11_DEPTH_STENCIL_DESC ds{
                TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, FALSE, 0xFF, 0xFF, keep, keep};
            D3D11_BLEND_DESC blend{};
            blend.RenderTarget[0] = {
                FALSE,           D3D11_BLEND_ONE,  D3D11_BLEND_ZERO,   D3D11_BLEND_OP_ADD,
                D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 0xF};
            if (pass.kind == PassKind::kStencilMask) {
                ds.DepthEnable = FALSE;
                ds.StencilEnable = TRUE;
                ds.FrontFace.StencilPassOp = ds.BackFace.StencilPassOp = D3D11_STENCIL_OP_REPLACE;
                blend.RenderTarget[0].RenderTargetWriteMask = 0;
            }
            if (pass.kind == PassKind::kStencilTest) {
                ds.DepthEnable = FALSE;
                ds.StencilEnable = TRUE;
                ds.FrontFace.StencilFunc = ds.BackFace.StencilFunc = D3D11_COMPARISON_EQUAL;
            }
            if (pass.kind == PassKind::kBlended) {
                ds.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
                blend.RenderTarget[0] = {TRUE,
                                         D3D11_BLEND_SRC_ALPHA,
                                         D3D11_BLEND_INV_SRC_ALPHA,
                                         D3D11_BLEND_OP_ADD,
                                         D3D11_BLEND_ONE,
                                         D3D11_BLEND_INV_SRC_ALPHA,
                                         D3D11_BLEND_OP_ADD,
                                         0xF};
            }
            ID3D11DepthStencilState* depthState = nullptr;
            EXPECT_EQ(device_->CreateDepthStencilState(&ds, &depthState), S_OK);
            context_->OMSetDepthStencilState(Own(depthState), 1);
            ID3D11BlendState* blendState = nullptr;
            EXPECT_EQ(device_->CreateBlendState(&blend, &blendState), S_OK);
            context_->OMSetBlendState(Own(blendState), nullptr, 0xFFFFFFFF);
            Draw(pass.vertices, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        }
        std::vector<uint8_t> pixels(kSize * kSize * 4);
        for (UINT y = 0; y < kSize; ++y)
            std::memcpy(&pixels[y * kSize * 4], colour->ElementAt(0, 0, y, 0), kSize * 4);
        return pixels;
    }
};

#if WYRM_HAS_OSMESA

} // namespace
} // namespace d3d11::testing

// OSMesa keeps a few allocations of its own for the process's life; the leak checker is told.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libOSMesa.so\n";
}

namespace d3d11::testing {
namespace {

struct Gl {
#define WYRM_GL(type, name) type name = reinterpret_cast<type>(OSMesaGetProcAddress(#name));
    WYRM_GL(PFNGLCLIPCONTROLPROC, glClipControl)
    WYRM_GL(PFNGLCREATESHADERPROC, glCreateShader)
    WYRM_GL(PFNGLSHADERSOURCEPROC, glShaderSource)
    WYRM_GL(PFNGLCOMPILESHADERPROC, glCompileShader)
    WYRM_GL(PFNGLCREATEPROGRAMPROC, glCreateProgram)
    WYRM_GL(PFNGLATTACHSHADERPROC, glAttachShader)
    WYRM_GL(PFNGLLINKPROGRAMPROC, glLinkProgram)
    WYRM_GL(PFNGLGETPROGRAMIVPROC, glGetProgramiv)
    WYRM_GL(PFNGLUSEPROGRAMPROC, glUseProgram)
    WYRM_GL(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)
    WYRM_GL(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)
    WYRM_GL(PFNGLGENBUFFERSPROC, glGenBuffers)
    WYRM_GL(PFNGLBINDBUFFERPROC, glBindBuffer)
    WYRM_GL(PFNGLBUFFERDATAPROC, glBufferData)
    WYRM_GL(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)
    WYRM_GL(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)
    WYRM_GL(PFNGLVIEWPORTPROC, glViewport)
    WYRM_GL(PFNGLCLEARCOLORPROC, glClearColor)
    WYRM_GL(PFNGLCLEARDEPTHPROC, glClearDepth)
    WYRM_GL(PFNGLCLEARSTENCILPROC, glClearStencil)
    WYRM_GL(PFNGLCLEARPROC, glClear)
    WYRM_GL(PFNGLENABLEPROC, glEnable)
    WYRM_GL(PFNGLDISABLEPROC, glDisable)
    WYRM_GL(PFNGLDEPTHFUNCPROC, glDepthFunc)
    WYRM_GL(PFNGLDEPTHMASKPROC, glDepthMask)
    WYRM_GL(PFNGLCOLORMASKPROC, glColorMask)
    WYRM_GL(PFNGLSTENCILFUNCPROC, glStencilFunc)
    WYRM_GL(PFNGLSTENCILOPPROC, glStencilOp)
    WYRM_GL(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)
    WYRM_GL(PFNGLDRAWARRAYSPROC, glDrawArrays)
    WYRM_GL(PFNGLREADPIXELSPROC, glReadPixels)
    WYRM_GL(PFNGLFINISHPROC, glFinish)
    WYRM_GL(PFNGLGETERRORPROC, glGetError)
#undef WYRM_GL
};

// Null when OSMesa cannot make a core context with glClipControl.
bool DrawWithOsMesa(const std::vector<Pass>& passes, std::vector<uint8_t>* pixels) {
    const int attributes[] = {OSMESA_FORMAT,
                              OSMESA_RGBA,
                              OSMESA_DEPTH_BITS,
                              24,
                              OSMESA_STENCIL_BITS,
                              8,
                              OSMESA_PROFILE,
                              OSMESA_CORE_PROFILE,
                              OSMESA_CONTEXT_MAJOR_VERSION,
                              4,
                              OSMESA_CONTEXT_MINOR_VERSION,
                              5,
                              0};
    OSMesaContext context = OSMesaCreateContextAttribs(attributes, nullptr);
    if (context == nullptr) return false;
    std::vector<uint8_t> buffer(kSize * kSize * 4);
    if (!OSMesaMakeCurrent(context, buffer.data(), GL_UNSIGNED_BYTE, kSize, kSize)) {
        OSMesaDestroyContext(context);
        return false;
    }
    Gl gl;
    if (gl.glClipControl == nullptr || gl.glCreateShader == nullptr) {
        OSMesaDestroyContext(context);
        return false;
    }
    gl.glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    const char* vertexSource = "#version 330 core\n"
                               "layout(location = 0) in vec4 position;\n"
                               "layout(location = 1) in vec4 colour;\n"
                               "out vec4 varyingColour;\n"
                               "void main() { gl_Position = position; varyingColour = colour; }\n";
    const char* pixelSource = "#version 330 core\n"
                              "in vec4 varyingColour;\n"
                              "out vec4 result;\n"
                              "void main() { result = varyingColour; }\n";
    const GLuint program = gl.glCreateProgram();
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
    gl.glUseProgram(program);
    GLuint array = 0, vertexBuffer = 0;
    gl.glGenVertexArrays(1, &array);
    gl.glBindVertexArray(array);
    gl.glGenBuffers(1, &vertexBuffer);
    gl.glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    gl.glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    gl.glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(16));
    gl.glEnableVertexAttribArray(0);
    gl.glEnableVertexAttribArray(1);
    gl.glViewport(0, 0, kSize, kSize);
    gl.glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    gl.glClearDepth(1.0);
    gl.glClearStencil(0);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    for (const Pass& pass : passes) {
        gl.glEnable(GL_DEPTH_TEST);
        gl.glDepthFunc(GL_LESS);
        gl.glDepthMask(GL_TRUE);
        gl.glDisable(GL_STENCIL_TEST);
        gl.glDisable(GL_BLEND);
        gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (pass.kind == PassKind::kStencilMask || pass.kind == PassKind::kStencilTest) {
            gl.glDisable(GL_DEPTH_TEST);
            gl.glEnable(GL_STENCIL_TEST);
            const bool masking = pass.kind == PassKind::kStencilMask;
            gl.glStencilFunc(masking ? GL_ALWAYS : GL_EQUAL, 1, 0xFF);
            gl.glStencilOp(GL_KEEP, GL_KEEP, masking ? GL_REPLACE : GL_KEEP);
            if (masking) gl.glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        }
        if (pass.kind == PassKind::kBlended) {
            gl.glDepthMask(GL_FALSE);
            gl.glEnable(GL_BLEND);
            gl.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        }
        gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(pass.vertices.size() * sizeof(Vertex)),
                        pass.vertices.data(), GL_STATIC_DRAW);
        gl.glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(pass.vertices.size()));
    }
    pixels->assign(kSize * kSize * 4, 0);
    gl.glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels->data());
    gl.glFinish();
    EXPECT_EQ(gl.glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    OSMesaDestroyContext(context);
    return true;
}

TEST_F(ReferenceTest, TheSceneMatchesOpenGlThroughOsMesa) {
    const std::vector<Pass> passes = Scene();
    const std::vector<uint8_t> ours = DrawWithLayer(passes);
    std::vector<uint8_t> reference;
    if (!DrawWithOsMesa(passes, &reference))
        GTEST_SKIP() << "OSMesa gives no core context with glClipControl";
    size_t differing = 0;
    int worst = 0;
    for (size_t pixel = 0; pixel < kSize * kSize; ++pixel) {
        int largest = 0;
        for (int c = 0; c < 4; ++c)
            largest = std::max(largest, std::abs(ours[pixel * 4 + c] - reference[pixel * 4 + c]));
        worst = std::max(worst, largest);
        if (largest > 1) ++differing;
    }
    EXPECT_LE(differing, kSize * kSize / 1000) << "worst difference " << worst;
}

#else

TEST_F(ReferenceTest, TheSceneMatchesOpenGlThroughOsMesa) {
    GTEST_SKIP() << "built without OSMesa (libosmesa6-dev)";
}

#endif

} // namespace
} // namespace d3d11::testing
