// The sample's scene frame at 1920 x 1080 against llvmpipe through OSMesa at the same thread
// count, in the same run. Ours is the game's own frame after the sample level is up (its meshes,
// the text sign, the sun, the pass sequence the frame runs), frame after frame with the render
// thread behind it, so one iteration is one frame as the player gets them. The peer draws the
// same ring mesh and texture three times and eight glyph quads through a depth pre-pass and the
// five-target G-buffer, then the frame's full-screen passes with fragment programs of the same
// arithmetic, into targets of the same formats: the culling pass's 1/32 depth, the depth
// downsample (full-size depth copies, four pyramid mips, half-size normals, eighth-size depth,
// the frame's nearest and farthest), the tile flags, the bilateral vectors, the half-size depth
// from texture, the normal copy, a decal box, the deferred directional light, the background
// behind the geometry, the post pass's full-resolution draw, temporal resolve and final tone
// curve, and the gamma copy. Our row also prints the raster threads' busy share of the layer's
// work (CPU time / (wall x threads)) and the layer's work per frame.
#include "bench/sample_boot.h"
#include "core/math/mat44.h"
#include "render/dx11/dx_frame.h"
#include "shim/d3d11/raster.h"
#include "shim/d3d11/work_profile.h"

#include "bench/llvmpipe_context.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr unsigned kThreads = 8;

// Ours ----------------------------------------------------------------------------------------

void SampleFrame_Ours(benchmark::State& state) {
    d3d11::SetRasterThreads(kThreads);
    benchsample::BootOnce("bench_sample_frame");
    // The frames the render thread holds, and the scene's first frames, go first.
    for (int i = 0; i < 8; ++i) benchsample::RunFrame();
    d3d11::WorkTotals before;
    d3d11::ReadWorkTotals(&before);
    for (auto _ : state) benchsample::RunFrame();
    d3d11::WorkTotals after;
    Render_WaitCommandsDone(); // after the timed loop: the last frame is the render thread's until done
    d3d11::ReadWorkTotals(&after);
    const d3d11::WorkTotals work = d3d11::WorkDifference(after, before);
    const double frames = work.present != 0 ? static_cast<double>(work.present) : 1.0;
    state.counters["busy%"] = 100.0 * work.BusyShare();
    state.counters["work_ms"] = static_cast<double>(work.wallNs) / 1.0e6 / frames;
    std::printf(
        "SampleFrame1080p/ours: %llu frames presented; the headless layer's work %.3f ms a frame, raster "
        "threads busy %.1f%% of it (CPU time / (wall x %u threads))\n",
        static_cast<unsigned long long>(work.present), static_cast<double>(work.wallNs) / 1.0e6 / frames,
        100.0 * work.BusyShare(), kThreads);
}

// The peer ------------------------------------------------------------------------------------

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
           uint32_t{bytes[at + 3]} << 24;
}

// The sample's ring ("WMSH" 1: counts, position and texture coordinates, u16 indices) and its
// texture ("WTEX" 1: a square RGBA8 mip chain), as the sample data set ships them.
struct Ring {
    std::vector<float> vertices; // x y z u v
    std::vector<uint16_t> indices;
    uint32_t size = 0;
    std::vector<std::vector<uint8_t>> mips;
    bool Load() {
        const std::string root = WYRM_SAMPLE_ROOT;
        const std::vector<uint8_t> mesh = ReadFile(root + "/exec/mesh/ring.mesh");
        const std::vector<uint8_t> texture = ReadFile(root + "/exec/mesh/ring.tex");
        if (mesh.size() < 16 || std::memcmp(mesh.data(), "WMSH", 4) != 0 || texture.size() < 20 ||
            std::memcmp(texture.data(), "WTEX", 4) != 0)
            return false;
        const uint32_t count = Le32(mesh, 8), indexCount = Le32(mesh, 12);
        if (mesh.size() != 16 + size_t{count} * 20 + size_t{indexCount} * 2) return false;
        vertices.resize(size_t{count} * 5);
        std::memcpy(vertices.data(), mesh.data() + 16, size_t{count} * 20);
        indices.resize(indexCount);
        std::memcpy(indices.data(), mesh.data() + 16 + size_t{count} * 20, size_t{indexCount} * 2);
        size = Le32(texture, 8);
        const uint32_t levels = Le32(texture, 16);
        size_t at = 20;
        for (uint32_t mip = 0; mip < levels; ++mip) {
            const size_t bytes = size_t{size >> mip} * (size >> mip) * 4;
            if (texture.size() - at < bytes) return false;
            mips.emplace_back(texture.begin() + static_cast<ptrdiff_t>(at),
                              texture.begin() + static_cast<ptrdiff_t>(at + bytes));
            at += bytes;
        }
        return !mips.empty();
    }
};

struct Gl {
#define WYRM_GL(type, name) type name = reinterpret_cast<type>(OSMesaGetProcAddress(#name));
    WYRM_GL(PFNGLCLIPCONTROLPROC, glClipControl)
    WYRM_GL(PFNGLCREATESHADERPROC, glCreateShader)
    WYRM_GL(PFNGLSHADERSOURCEPROC, glShaderSource)
    WYRM_GL(PFNGLCOMPILESHADERPROC, glCompileShader)
    WYRM_GL(PFNGLGETSHADERIVPROC, glGetShaderiv)
    WYRM_GL(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)
    WYRM_GL(PFNGLCREATEPROGRAMPROC, glCreateProgram)
    WYRM_GL(PFNGLATTACHSHADERPROC, glAttachShader)
    WYRM_GL(PFNGLLINKPROGRAMPROC, glLinkProgram)
    WYRM_GL(PFNGLGETPROGRAMIVPROC, glGetProgramiv)
    WYRM_GL(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)
    WYRM_GL(PFNGLUSEPROGRAMPROC, glUseProgram)
    WYRM_GL(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)
    WYRM_GL(PFNGLUNIFORM1IPROC, glUniform1i)
    WYRM_GL(PFNGLUNIFORM1FPROC, glUniform1f)
    WYRM_GL(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)
    WYRM_GL(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)
    WYRM_GL(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)
    WYRM_GL(PFNGLGENBUFFERSPROC, glGenBuffers)
    WYRM_GL(PFNGLBINDBUFFERPROC, glBindBuffer)
    WYRM_GL(PFNGLBINDBUFFERBASEPROC, glBindBufferBase)
    WYRM_GL(PFNGLBUFFERDATAPROC, glBufferData)
    WYRM_GL(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)
    WYRM_GL(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)
    WYRM_GL(PFNGLVIEWPORTPROC, glViewport)
    WYRM_GL(PFNGLCLEARBUFFERFVPROC, glClearBufferfv)
    WYRM_GL(PFNGLCLEARBUFFERFIPROC, glClearBufferfi)
    WYRM_GL(PFNGLENABLEPROC, glEnable)
    WYRM_GL(PFNGLDISABLEPROC, glDisable)
    WYRM_GL(PFNGLDEPTHFUNCPROC, glDepthFunc)
    WYRM_GL(PFNGLDEPTHMASKPROC, glDepthMask)
    WYRM_GL(PFNGLBLENDFUNCPROC, glBlendFunc)
    WYRM_GL(PFNGLDRAWARRAYSPROC, glDrawArrays)
    WYRM_GL(PFNGLDRAWELEMENTSINSTANCEDPROC, glDrawElementsInstanced)
    WYRM_GL(PFNGLFINISHPROC, glFinish)
    WYRM_GL(PFNGLGENTEXTURESPROC, glGenTextures)
    WYRM_GL(PFNGLBINDTEXTUREPROC, glBindTexture)
    WYRM_GL(PFNGLACTIVETEXTUREPROC, glActiveTexture)
    WYRM_GL(PFNGLTEXSTORAGE2DPROC, glTexStorage2D)
    WYRM_GL(PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D)
    WYRM_GL(PFNGLTEXPARAMETERIPROC, glTexParameteri)
    WYRM_GL(PFNGLPIXELSTOREIPROC, glPixelStorei)
    WYRM_GL(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)
    WYRM_GL(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)
    WYRM_GL(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)
    WYRM_GL(PFNGLDRAWBUFFERSPROC, glDrawBuffers)
    WYRM_GL(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)
    WYRM_GL(PFNGLBINDIMAGETEXTUREPROC, glBindImageTexture)
    WYRM_GL(PFNGLMEMORYBARRIERPROC, glMemoryBarrier)
#undef WYRM_GL
};

// A full-screen triangle from the vertex id (no buffers), its texel's integer coordinates in the
// fragment programs.
const char* kFullScreenVertex = R"(#version 450 core
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
})";

// The G-buffer draws: the instance's place from its matrix, world position and texture
// coordinates on; text quads take their colour from the vertex.
const char* kMeshVertex = R"(#version 450 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 colour;
uniform mat4 world[4];
uniform int firstWorld;
uniform mat4 viewProjection;
out vec3 worldPosition;
out vec2 coordinates;
out vec4 tint;
void main() {
    vec4 w = world[firstWorld + gl_InstanceID] * vec4(position, 1.0);
    worldPosition = w.xyz;
    coordinates = uv;
    tint = colour;
    gl_Position = viewProjection * w;
})";

// As gbufferMesh (the base map's trilinear sample) and textMesh (the glyph's distance field
// against 0.5 times the vertex alpha, the vertex colour): the facet normal from the world
// position's screen derivatives; the other targets written as zeros, as the layer writes them.
#define WYRM_GBUFFER_PIXEL(colour)                                                                           \
    "#version 450 core\n"                                                                                    \
    "uniform sampler2D base;\n"                                                                              \
    "in vec3 worldPosition;\n"                                                                               \
    "in vec2 coordinates;\n"                                                                                 \
    "in vec4 tint;\n"                                                                                        \
    "layout(location = 0) out vec4 albedo;\n"                                                                \
    "layout(location = 1) out vec4 normal;\n"                                                                \
    "layout(location = 2) out vec4 t2;\n"                                                                    \
    "layout(location = 3) out vec4 t3;\n"                                                                    \
    "layout(location = 4) out vec4 t4;\n"                                                                    \
    "void main() {\n" colour "    vec3 n = cross(dFdx(worldPosition), dFdy(worldPosition));\n"               \
    "    float l = length(n);\n"                                                                             \
    "    n = l > 0.0 ? n / l : vec3(0.0);\n"                                                                 \
    "    normal = vec4(0.5 * n + 0.5, 1.0);\n"                                                               \
    "    t2 = vec4(0.0); t3 = vec4(0.0); t4 = vec4(0.0);\n"                                                  \
    "}\n"
const char* kMeshPixel = WYRM_GBUFFER_PIXEL("    albedo = texture(base, coordinates);\n");
const char* kTextPixel = WYRM_GBUFFER_PIXEL("    vec4 glyph = texture(base, coordinates);\n"
                                            "    if (!(glyph.a * tint.a >= 0.5)) discard;\n"
                                            "    albedo = vec4(clamp(tint.rgb, 0.0, 1.0), 1.0);\n");
#undef WYRM_GBUFFER_PIXEL

const char* kDepthOnlyPixel = R"(#version 450 core
void main() {})";

// The culling pass's 1/32 depth: each texel the farthest (smallest) depth of its 32 x 32 block.
const char* kCullPixel = R"(#version 450 core
uniform sampler2D sceneDepth;
layout(location = 0) out float farthest;
void main() {
    ivec2 at = ivec2(gl_FragCoord.xy) * 32;
    ivec2 size = textureSize(sceneDepth, 0);
    float f = 1.0 / 0.0;
    for (int y = at.y; y < min(at.y + 32, size.y); ++y)
        for (int x = at.x; x < min(at.x + 32, size.x); ++x) f = min(f, texelFetch(sceneDepth, ivec2(x, y), 0).r);
    farthest = f;
})";

// The depth downsample: the depth as it stands into two float targets and pyramid mip 0; the
// texels that start a 2, 4 or 8 square fold it into pyramid mips 1-3, the half-size normal of
// the nearest of each 2 x 2, the eighth-size nearest, farthest and their distances; every texel
// folds into the frame's nearest, farthest and geometry count.
const char* kDownsamplePixel = R"(#version 450 core
uniform sampler2D sceneDepth;
uniform sampler2D normals;
uniform float depthScale;
uniform float depthOffset;
layout(r16f, binding = 0) uniform writeonly image2D mip1;
layout(r16f, binding = 1) uniform writeonly image2D mip2;
layout(r16f, binding = 2) uniform writeonly image2D mip3;
layout(rgba8, binding = 3) uniform writeonly image2D halfNormals;
layout(rgba32f, binding = 4) uniform writeonly image2D eighth;
layout(std430, binding = 0) buffer LastValues { uint nearest; uint farthest; uint geometry; uint frame; } last;
layout(location = 0) out float depthTarget;
layout(location = 1) out float depthTexture;
layout(location = 2) out float pyramid0;
float Linear(float d) { float i = d * depthScale + depthOffset; return i > 0.0 ? 1.0 / i : 0.0; }
void main() {
    ivec2 at = ivec2(gl_FragCoord.xy);
    float d = texelFetch(sceneDepth, at, 0).r;
    depthTarget = d; depthTexture = d; pyramid0 = d;
    if ((at.x & 15) == 0 && (at.y & 15) == 0) {
        // Each 16 x 16 block folds its own nearest, farthest and count in (as ours folds its
        // groups' results), not every texel on its own.
        float bn = -1.0 / 0.0, bf = 1.0 / 0.0; uint count = 0u;
        ivec2 size = textureSize(sceneDepth, 0);
        for (int y = at.y; y < min(at.y + 16, size.y); ++y)
            for (int x = at.x; x < min(at.x + 16, size.x); ++x) {
                float v = texelFetch(sceneDepth, ivec2(x, y), 0).r;
                bn = max(bn, v); bf = min(bf, v); count += v != 0.0 ? 1u : 0u;
            }
        atomicMax(last.nearest, floatBitsToUint(bn));
        atomicMin(last.farthest, floatBitsToUint(bf));
        atomicAdd(last.geometry, count);
    }
    if ((at.x & 1) != 0 || (at.y & 1) != 0) return;
    float f1 = 1.0 / 0.0, best = -1.0; ivec2 nearestAt = at;
    for (int y = 0; y < 2; ++y) for (int x = 0; x < 2; ++x) {
        float v = texelFetch(sceneDepth, at + ivec2(x, y), 0).r;
        f1 = min(f1, v);
        if (v > best) { best = v; nearestAt = at + ivec2(x, y); }
    }
    imageStore(mip1, at / 2, vec4(f1));
    imageStore(halfNormals, at / 2, texelFetch(normals, nearestAt, 0));
    if ((at.x & 3) != 0 || (at.y & 3) != 0) return;
    float f2 = 1.0 / 0.0;
    for (int y = 0; y < 4; ++y) for (int x = 0; x < 4; ++x) f2 = min(f2, texelFetch(sceneDepth, at + ivec2(x, y), 0).r);
    imageStore(mip2, at / 4, vec4(f2));
    if ((at.x & 7) != 0 || (at.y & 7) != 0) return;
    float f3 = 1.0 / 0.0, n3 = -1.0 / 0.0;
    for (int y = 0; y < 8; ++y) for (int x = 0; x < 8; ++x) {
        float v = texelFetch(sceneDepth, at + ivec2(x, y), 0).r;
        f3 = min(f3, v); n3 = max(n3, v);
    }
    imageStore(mip3, at / 8, vec4(f3));
    imageStore(eighth, at / 8, vec4(n3, f3, Linear(n3), Linear(f3)));
})";

// The tile flags: per 8 x 8 tile, geometry and far-plane texels, the depth edge from the world
// distances through the inverse view-projection, normals that vary under the geometry.
const char* kFlagsPixel = R"(#version 450 core
uniform sampler2D depth;
uniform sampler2D halfNormals;
uniform mat4 inverseViewProjection;
uniform float edgeScale;
layout(location = 0) out uint flags;
void main() {
    ivec2 tile = ivec2(gl_FragCoord.xy);
    ivec2 size = textureSize(depth, 0);
    uint f = 0u; float nearest = 1.0 / 0.0, farthest = 0.0;
    for (int y = tile.y * 8; y < min(tile.y * 8 + 8, size.y); ++y)
        for (int x = tile.x * 8; x < min(tile.x * 8 + 8, size.x); ++x) {
            float d = texelFetch(depth, ivec2(x, y), 0).r;
            if (!(d > 0.0)) { f |= 2u; continue; }
            f |= 1u;
            vec4 clip = vec4((float(x) + 0.5) / float(size.x) * 2.0 - 1.0, 1.0 - (float(y) + 0.5) / float(size.y) * 2.0, d, 1.0);
            vec4 world = inverseViewProjection * clip;
            if (world.w == 0.0) continue;
            float distance = length(world.xyz / world.w);
            nearest = min(nearest, distance); farthest = max(farthest, distance);
        }
    if ((f & 1u) != 0u && farthest > edgeScale * nearest) f |= 4u;
    if ((f & 1u) != 0u) {
        vec4 first = vec4(-1.0);
        for (int y = tile.y * 4; y < tile.y * 4 + 4; ++y)
            for (int x = tile.x * 4; x < tile.x * 4 + 4; ++x) {
                if (!(texelFetch(depth, ivec2(x, y) * 2, 0).r > 0.0)) continue;
                vec4 n = texelFetch(halfNormals, ivec2(x, y), 0);
                if (first.x < 0.0) first = n; else if (n != first) { f |= 8u; }
            }
    }
    flags = f;
})";

// The bilateral vectors: the velocity of the nearest of the 3 x 3, the half-size velocity of
// the nearest of each 2 x 2, the step to the half-size depth closest to the texel's.
const char* kBilateralPixel = R"(#version 450 core
uniform sampler2D depth;
uniform sampler2D pyramid;
uniform sampler2D velocity;
layout(rg16f, binding = 0) uniform writeonly image2D halfVelocity;
layout(location = 0) out vec4 vectors;
layout(location = 1) out vec4 dilated;
void main() {
    ivec2 at = ivec2(gl_FragCoord.xy);
    ivec2 size = textureSize(depth, 0);
    ivec2 best = at; float bestDepth = texelFetch(depth, at, 0).r;
    for (int y = max(at.y - 1, 0); y < min(at.y + 2, size.y); ++y)
        for (int x = max(at.x - 1, 0); x < min(at.x + 2, size.x); ++x) {
            float v = texelFetch(depth, ivec2(x, y), 0).r;
            if (v > bestDepth) { bestDepth = v; best = ivec2(x, y); }
        }
    dilated = texelFetch(velocity, best, 0);
    float own = texelFetch(depth, at, 0).r;
    if ((at.x & 1) == 0 && (at.y & 1) == 0) {
        ivec2 b2 = at; float d2 = own;
        for (int y = at.y; y < min(at.y + 2, size.y); ++y)
            for (int x = at.x; x < min(at.x + 2, size.x); ++x) {
                float v = texelFetch(depth, ivec2(x, y), 0).r;
                if (v > d2) { d2 = v; b2 = ivec2(x, y); }
            }
        imageStore(halfVelocity, at / 2, texelFetch(velocity, b2, 0));
    }
    ivec2 halfSize = textureSize(pyramid, 1);
    ivec2 h = min(at / 2, halfSize - 1);
    ivec2 s = ivec2((at.x & 1) != 0 ? 1 : -1, (at.y & 1) != 0 ? 1 : -1);
    ivec2 candidates[4] = ivec2[4](ivec2(0), ivec2(s.x, 0), ivec2(0, s.y), s);
    vec2 step = vec2(0.0); float closest = 1.0 / 0.0;
    for (int i = 0; i < 4; ++i) {
        ivec2 c = h + candidates[i];
        if (any(lessThan(c, ivec2(0))) || any(greaterThanEqual(c, halfSize))) continue;
        float difference = abs(texelFetch(pyramid, c, 1).r - own);
        if (difference < closest) { closest = difference; step = vec2(candidates[i]); }
    }
    vectors = vec4(step, 0.0, 1.0);
})";

// The half-size depth from the float depth texture: each pixel's first texel as its depth.
const char* kDepthFromTexturePixel = R"(#version 450 core
uniform sampler2D depthTexture;
void main() {
    gl_FragDepth = texelFetch(depthTexture, ivec2(gl_FragCoord.xy) * 2, 0).r;
})";

// A copy of one texel into another format (the normal copy, the post pass's full-resolution draw).
const char* kCopyPixel = R"(#version 450 core
uniform sampler2D source;
layout(location = 0) out vec4 colour;
void main() { colour = texelFetch(source, ivec2(gl_FragCoord.xy), 0); })";

// The decal: the pixels under the box whose stored depth reconstructs inside the unit box take
// the tint by the opacity.
const char* kDecalVertex = R"(#version 450 core
layout(location = 0) in vec3 position;
uniform mat4 toClip;
void main() { gl_Position = toClip * vec4(position, 1.0); })";
const char* kDecalPixel = R"(#version 450 core
uniform sampler2D sceneDepth;
uniform mat4 toBox;
layout(location = 0) out vec4 colour;
void main() {
    ivec2 at = ivec2(gl_FragCoord.xy);
    float stored = texelFetch(sceneDepth, at, 0).r;
    vec4 clip = vec4((gl_FragCoord.x / 1920.0) * 2.0 - 1.0, 1.0 - (gl_FragCoord.y / 1080.0) * 2.0, stored, 1.0);
    vec4 box = toBox * clip;
    if (!(abs(box.w) > 1e-12)) discard;
    if (any(greaterThan(abs(box.xyz / box.w), vec3(0.5)))) discard;
    colour = vec4(0.8, 0.3, 0.2, 0.6);
})";

// The deferred light: albedo times the directional light's N.L.
const char* kDeferredPixel = R"(#version 450 core
uniform sampler2D albedo;
uniform sampler2D normals;
layout(location = 0) out vec4 light;
void main() {
    ivec2 at = ivec2(gl_FragCoord.xy);
    vec3 a = texelFetch(albedo, at, 0).rgb;
    vec3 n = texelFetch(normals, at, 0).rgb * 2.0 - 1.0;
    float nDotL = dot(n, normalize(vec3(0.3, 0.8, -0.5)));
    vec3 v = nDotL > 0.0 ? a * vec3(1.0, 0.95, 0.9) * nDotL : vec3(0.0);
    light = vec4(v, 1.0);
})";

// The background: its colour times the exposure where no geometry marked the depth.
const char* kBackgroundPixel = R"(#version 450 core
layout(location = 0) out vec4 colour;
layout(location = 1) out vec4 second;
void main() { colour = vec4(vec3(0.9, 0.92, 1.0) * 1.1, 1.0); second = colour; })";

// Temporal resolve: with feedback, the history held to the 3 x 3 and blended in; without, the
// current frame as it stands (as ours runs it on the sample's frame).
const char* kTemporalPixel = R"(#version 450 core
uniform sampler2D current;
uniform sampler2D history;
uniform float feedback;
layout(location = 0) out vec4 colour;
void main() {
    ivec2 at = ivec2(gl_FragCoord.xy);
    vec4 centre = texelFetch(current, at, 0);
    if (!(feedback > 0.0 && feedback < 1.0)) { colour = centre; return; }
    vec4 lo = centre, hi = centre;
    for (int y = -1; y <= 1; ++y) for (int x = -1; x <= 1; ++x) {
        vec4 v = texelFetch(current, clamp(at + ivec2(x, y), ivec2(0), textureSize(current, 0) - 1), 0);
        lo = min(lo, v); hi = max(hi, v);
    }
    vec4 past = clamp(texelFetch(history, at, 0), lo, hi);
    colour = centre + feedback * (past - centre);
})";

// The final combine's tone curve (mode 1: x / (1 + x)).
const char* kFinalPixel = R"(#version 450 core
uniform sampler2D resolved;
layout(location = 0) out vec4 colour;
void main() {
    vec3 v = texelFetch(resolved, ivec2(gl_FragCoord.xy), 0).rgb;
    v = max(v, vec3(0.0));
    colour = vec4(v / (1.0 + v), 1.0);
})";

// The presented picture's gamma.
const char* kGammaPixel = R"(#version 450 core
uniform sampler2D source;
uniform float power;
layout(location = 0) out vec4 colour;
void main() {
    vec4 v = texelFetch(source, ivec2(gl_FragCoord.xy), 0);
    colour = vec4(pow(max(v.rgb, vec3(0.0)), vec3(power)), v.a);
})";

class Llvmpipe {
public:
    Llvmpipe() {
        context_ = MakeLlvmpipeContext(buffer_, kWidth, kHeight, kThreads);
        if (context_ == nullptr) return;
        if (!ring_.Load()) return;
        gl_.glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        ready_ = MakePrograms() && MakeTargets() && MakeGeometry();
    }
    ~Llvmpipe() {
        if (context_ != nullptr) OSMesaDestroyContext(context_);
    }
    bool Ready() const { return ready_; }
    const char* Problem() const { return problem_.c_str(); }

    /// One frame; with `times`, each pass is finished on its own and its time printed (once, to
    /// show where the peer's frame goes).
    void Frame(bool times = false) {
        Gl& g = gl_;
        times_ = times;
        last_ = std::chrono::steady_clock::now();
        // The frame's clears: the G-buffer's colour targets and the depth.
        Bind(gbuffer_, {0, 1, 2, 3, 4}, kWidth, kHeight);
        const float zero[4] = {0, 0, 0, 0};
        for (int i = 0; i < 3; ++i) g.glClearBufferfv(GL_COLOR, i, zero);
        g.glClearBufferfi(GL_DEPTH_STENCIL, 0, 0.0f, 0);
        // The depth pre-pass and the G-buffer (reversed depth: nearer is larger).
        g.glEnable(GL_DEPTH_TEST);
        g.glDepthFunc(GL_GREATER);
        Bind(gbuffer_, {}, kWidth, kHeight);
        DrawScene(depthOnlyMesh_, depthOnlyText_);
        g.glDepthFunc(GL_GEQUAL);
        g.glDepthMask(GL_FALSE);
        Bind(gbuffer_, {0, 1, 2, 3, 4}, kWidth, kHeight);
        DrawScene(mesh_, text_);
        g.glDepthMask(GL_TRUE);
        g.glDisable(GL_DEPTH_TEST);
        g.glBindVertexArray(empty_);
        Mark("clears, depth pre-pass and G-buffer");
        // The culling pass's 1/32 depth.
        Pass(cull_, cullTarget_, {{0, sceneDepth_}}, 60, 34);
        Mark("1/32 depth");
        // The depth downsample.
        g.glBindImageTexture(0, pyramid_, 1, GL_FALSE, 0, GL_WRITE_ONLY, GL_R16F);
        g.glBindImageTexture(1, pyramid_, 2, GL_FALSE, 0, GL_WRITE_ONLY, GL_R16F);
        g.glBindImageTexture(2, pyramid_, 3, GL_FALSE, 0, GL_WRITE_ONLY, GL_R16F);
        g.glBindImageTexture(3, halfNormals_, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA8);
        g.glBindImageTexture(4, eighth_, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RGBA32F);
        const uint32_t reset[4] = {0u, 0x7F800000u, 0u, 0u};
        g.glBindBuffer(GL_SHADER_STORAGE_BUFFER, lastValues_);
        g.glBufferData(GL_SHADER_STORAGE_BUFFER, sizeof reset, reset, GL_DYNAMIC_DRAW);
        Pass(downsample_, downsampleTarget_, {{0, sceneDepth_}, {1, normals_}}, kWidth, kHeight);
        g.glMemoryBarrier(GL_ALL_BARRIER_BITS);
        Mark("depth downsample");
        // The tile flags and the bilateral vectors.
        Pass(flags_, flagsTarget_, {{0, depthFloat_}, {1, halfNormals_}}, 240, 135);
        Mark("tile flags");
        g.glBindImageTexture(0, halfVelocity_, 0, GL_FALSE, 0, GL_WRITE_ONLY, GL_RG16F);
        Pass(bilateral_, bilateralTarget_, {{0, depthFloat_}, {1, pyramid_}, {2, velocity_}}, kWidth,
             kHeight);
        g.glMemoryBarrier(GL_ALL_BARRIER_BITS);
        Mark("bilateral vectors");
        // The half-size depth from the float depth texture.
        g.glEnable(GL_DEPTH_TEST);
        g.glDepthFunc(GL_ALWAYS);
        Pass(depthFromTexture_, halfDepthTarget_, {{0, depthTexture_}}, kWidth / 2, kHeight / 2);
        g.glDisable(GL_DEPTH_TEST);
        Mark("depth from texture");
        // The normal copy, the decal, the deferred light.
        Pass(copy_, normalCopyTarget_, {{0, normals_}}, kWidth, kHeight);
        Mark("normal copy");
        g.glEnable(GL_BLEND);
        g.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        Bind(albedoTarget_, {0}, kWidth, kHeight);
        g.glUseProgram(decal_);
        Texture(0, sceneDepth_);
        g.glBindVertexArray(box_);
        g.glDrawArrays(GL_TRIANGLES, 0, 36);
        g.glBindVertexArray(empty_);
        g.glDisable(GL_BLEND);
        Mark("decal");
        Pass(deferred_, lightTarget_, {{0, albedo_}, {1, normals_}}, kWidth, kHeight);
        Mark("deferred light");
        // The background behind the geometry.
        g.glEnable(GL_DEPTH_TEST);
        g.glDepthFunc(GL_GEQUAL);
        g.glDepthMask(GL_FALSE);
        Pass(background_, backgroundTarget_, {}, kWidth, kHeight);
        g.glDepthMask(GL_TRUE);
        g.glDisable(GL_DEPTH_TEST);
        Mark("background");
        // The post pass, then the gamma copy into the presented picture.
        Pass(fullRes_, temporalInputTarget_, {{0, light_}}, kWidth, kHeight);
        Mark("post full resolution");
        Pass(temporal_, resolvedTarget_, {{0, temporalInput_}, {1, history_}}, kWidth, kHeight);
        Mark("temporal resolve");
        Pass(final_, finalTarget_, {{0, resolved_}}, kWidth, kHeight);
        Mark("final combine");
        Pass(gamma_, presentTarget_, {{0, finalColour_}}, kWidth, kHeight);
        g.glFinish();
        Mark("gamma");
    }

private:
    struct Binding {
        GLuint unit;
        GLuint texture;
    };

    void Mark(const char* what) {
        if (!times_) return;
        gl_.glFinish();
        const auto now = std::chrono::steady_clock::now();
        std::printf("SampleFrame1080p/peer: %-36s %8.3f ms\n", what,
                    std::chrono::duration<double, std::milli>(now - last_).count());
        last_ = now;
    }

    GLuint Program(const char* vertex, const char* pixel) {
        Gl& g = gl_;
        const GLuint program = g.glCreateProgram();
        const char* sources[2] = {vertex, pixel};
        const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
        for (int i = 0; i < 2; ++i) {
            const GLuint shader = g.glCreateShader(kinds[i]);
            g.glShaderSource(shader, 1, &sources[i], nullptr);
            g.glCompileShader(shader);
            GLint compiled = GL_FALSE;
            g.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
            if (compiled != GL_TRUE) {
                char log[2048] = {};
                g.glGetShaderInfoLog(shader, sizeof log, nullptr, log);
                problem_ += std::string("a shader did not compile: ") + log;
                return 0;
            }
            g.glAttachShader(program, shader);
        }
        g.glLinkProgram(program);
        GLint linked = GL_FALSE;
        g.glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            char log[2048] = {};
            g.glGetProgramInfoLog(program, sizeof log, nullptr, log);
            problem_ += std::string("a program did not link: ") + log;
            return 0;
        }
        // Samplers by declaration order: the first at unit 0, and so on.
        g.glUseProgram(program);
        const char* samplers[] = {"base",    "sceneDepth", "normals",     "depth",  "halfNormals",
                                  "pyramid", "velocity",   "source",      "albedo", "current",
                                  "history", "resolved",   "depthTexture"};
        const int units[] = {0, 0, 1, 0, 1, 1, 2, 0, 0, 0, 1, 0, 0};
        for (size_t i = 0; i < std::size(samplers); ++i) {
            const GLint at = g.glGetUniformLocation(program, samplers[i]);
            if (at >= 0) g.glUniform1i(at, units[i]);
        }
        return program;
    }

    bool MakePrograms() {
        mesh_ = Program(kMeshVertex, kMeshPixel);
        text_ = Program(kMeshVertex, kTextPixel);
        depthOnlyMesh_ = Program(kMeshVertex, kDepthOnlyPixel);
        depthOnlyText_ = depthOnlyMesh_;
        cull_ = Program(kFullScreenVertex, kCullPixel);
        downsample_ = Program(kFullScreenVertex, kDownsamplePixel);
        flags_ = Program(kFullScreenVertex, kFlagsPixel);
        bilateral_ = Program(kFullScreenVertex, kBilateralPixel);
        depthFromTexture_ = Program(kFullScreenVertex, kDepthFromTexturePixel);
        copy_ = Program(kFullScreenVertex, kCopyPixel);
        decal_ = Program(kDecalVertex, kDecalPixel);
        deferred_ = Program(kFullScreenVertex, kDeferredPixel);
        background_ = Program(kFullScreenVertex, kBackgroundPixel);
        fullRes_ = Program(kFullScreenVertex, kCopyPixel);
        temporal_ = Program(kFullScreenVertex, kTemporalPixel);
        final_ = Program(kFullScreenVertex, kFinalPixel);
        gamma_ = Program(kFullScreenVertex, kGammaPixel);
        for (GLuint program :
             {mesh_, text_, depthOnlyMesh_, cull_, downsample_, flags_, bilateral_, depthFromTexture_, copy_,
              decal_, deferred_, background_, fullRes_, temporal_, final_, gamma_})
            if (program == 0) return false;
        Gl& g = gl_;
        g.glUseProgram(downsample_);
        // The downsample constants' (f - n) / (f n) and 1 / f for near 0.1, far 1000.
        g.glUniform1f(g.glGetUniformLocation(downsample_, "depthScale"), (1000.0f - 0.1f) / (1000.0f * 0.1f));
        g.glUniform1f(g.glGetUniformLocation(downsample_, "depthOffset"), 1.0f / 1000.0f);
        g.glUseProgram(flags_);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        g.glUniformMatrix4fv(g.glGetUniformLocation(flags_, "inverseViewProjection"), 1, GL_FALSE, identity);
        g.glUniform1f(g.glGetUniformLocation(flags_, "edgeScale"), 1.5f);
        g.glUseProgram(temporal_);
        g.glUniform1f(g.glGetUniformLocation(temporal_, "feedback"), 0.0f);
        g.glUseProgram(gamma_);
        g.glUniform1f(g.glGetUniformLocation(gamma_, "power"), 1.0f);
        return true;
    }

    GLuint Texture2D(GLenum format, int width, int height, int levels = 1) {
        Gl& g = gl_;
        GLuint texture = 0;
        g.glGenTextures(1, &texture);
        g.glBindTexture(GL_TEXTURE_2D, texture);
        g.glTexStorage2D(GL_TEXTURE_2D, levels, format, width, height);
        g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return texture;
    }

    GLuint Framebuffer(std::initializer_list<GLuint> colours, GLuint depth = 0, GLenum depthAttachment = 0) {
        Gl& g = gl_;
        GLuint framebuffer = 0;
        g.glGenFramebuffers(1, &framebuffer);
        g.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        GLenum i = 0;
        for (GLuint colour : colours)
            g.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i++, GL_TEXTURE_2D, colour, 0);
        if (depth != 0) g.glFramebufferTexture2D(GL_FRAMEBUFFER, depthAttachment, GL_TEXTURE_2D, depth, 0);
        if (colours.size() == 0) {
            const GLenum none = GL_NONE;
            g.glDrawBuffers(1, &none);
        }
        if (g.glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) framebufferProblem_ = true;
        return framebuffer;
    }

    bool MakeTargets() {
        sceneDepth_ = Texture2D(GL_DEPTH24_STENCIL8, kWidth, kHeight);
        albedo_ = Texture2D(GL_RGBA8, kWidth, kHeight);
        normals_ = Texture2D(GL_RGB10_A2, kWidth, kHeight);
        const GLuint target2 = Texture2D(GL_RGBA8, kWidth, kHeight);
        const GLuint target3 = Texture2D(GL_RGBA16F, kWidth, kHeight);
        velocity_ = Texture2D(GL_RG16F, kWidth, kHeight);
        gbuffer_ = Framebuffer({albedo_, normals_, target2, target3, velocity_}, sceneDepth_,
                               GL_DEPTH_STENCIL_ATTACHMENT);
        cullTarget_ = Framebuffer({Texture2D(GL_R32F, 60, 34)});
        depthFloat_ = Texture2D(GL_R32F, kWidth, kHeight);
        depthTexture_ = Texture2D(GL_R32F, kWidth, kHeight);
        pyramid_ = Texture2D(GL_R16F, kWidth, kHeight, 4);
        halfNormals_ = Texture2D(GL_RGBA8, kWidth / 2, kHeight / 2);
        eighth_ = Texture2D(GL_RGBA32F, kWidth / 8, (kHeight + 7) / 8);
        downsampleTarget_ = Framebuffer({depthFloat_, depthTexture_, pyramid_});
        flagsTarget_ = Framebuffer({Texture2D(GL_R32UI, 240, 135)});
        halfVelocity_ = Texture2D(GL_RG16F, kWidth / 2, kHeight / 2);
        bilateralTarget_ =
            Framebuffer({Texture2D(GL_RG8_SNORM, kWidth, kHeight), Texture2D(GL_RG16F, kWidth, kHeight)});
        halfDepthTarget_ =
            Framebuffer({}, Texture2D(GL_DEPTH_COMPONENT32F, kWidth / 2, kHeight / 2), GL_DEPTH_ATTACHMENT);
        normalCopyTarget_ = Framebuffer({Texture2D(GL_RGBA8, kWidth, kHeight)});
        albedoTarget_ = Framebuffer({albedo_});
        light_ = Texture2D(GL_RGBA16F, kWidth, kHeight);
        lightTarget_ = Framebuffer({light_});
        backgroundTarget_ = Framebuffer({light_, velocity_}, sceneDepth_, GL_DEPTH_STENCIL_ATTACHMENT);
        temporalInput_ = Texture2D(GL_RGB10_A2, kWidth, kHeight);
        temporalInputTarget_ = Framebuffer({temporalInput_});
        history_ = Texture2D(GL_RGB10_A2, kWidth, kHeight);
        resolved_ = Texture2D(GL_RGB10_A2, kWidth, kHeight);
        resolvedTarget_ = Framebuffer({resolved_});
        finalColour_ = Texture2D(GL_RGB10_A2, kWidth, kHeight);
        finalTarget_ = Framebuffer({finalColour_});
        presentTarget_ = Framebuffer({Texture2D(GL_RGB10_A2, kWidth, kHeight)});
        gl_.glGenBuffers(1, &lastValues_);
        gl_.glBindBufferBase(GL_SHADER_STORAGE_BUFFER, 0, lastValues_);
        if (framebufferProblem_) problem_ += "a framebuffer is incomplete";
        return !framebufferProblem_;
    }

    // The rings where the sample's frame shows them (three in a row below the middle, seen from
    // a little above), the glyph quads above them, a decal box on the middle ring.
    bool MakeGeometry() {
        Gl& g = gl_;
        g.glGenVertexArrays(1, &empty_);
        // The ring.
        g.glGenVertexArrays(1, &ringArray_);
        g.glBindVertexArray(ringArray_);
        GLuint buffers[2] = {};
        g.glGenBuffers(2, buffers);
        g.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        g.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(ring_.vertices.size() * 4),
                       ring_.vertices.data(), GL_STATIC_DRAW);
        g.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
        g.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(12));
        g.glEnableVertexAttribArray(0);
        g.glEnableVertexAttribArray(1);
        g.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        g.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(ring_.indices.size() * 2),
                       ring_.indices.data(), GL_STATIC_DRAW);
        g.glGenTextures(1, &ringTexture_);
        g.glBindTexture(GL_TEXTURE_2D, ringTexture_);
        g.glTexStorage2D(GL_TEXTURE_2D, static_cast<GLsizei>(ring_.mips.size()), GL_RGBA8,
                         static_cast<GLsizei>(ring_.size), static_cast<GLsizei>(ring_.size));
        g.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (size_t mip = 0; mip < ring_.mips.size(); ++mip)
            g.glTexSubImage2D(
                GL_TEXTURE_2D, static_cast<GLint>(mip), 0, 0, static_cast<GLsizei>(ring_.size >> mip),
                static_cast<GLsizei>(ring_.size >> mip), GL_RGBA, GL_UNSIGNED_BYTE, ring_.mips[mip].data());
        g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        // Eight glyph quads of a 256 x 16 distance-field font, each a 32 x 16 cell.
        std::vector<float> glyphs;
        std::vector<uint16_t> glyphIndices;
        for (int i = 0; i < 8; ++i) {
            const float x0 = -2.0f + 0.284f * i, x1 = x0 + 0.24f, y0 = 1.2f, y1 = 1.6f, z = 0.0f;
            const float u0 = i / 8.0f, u1 = (i + 1) / 8.0f;
            const float corners[4][5] = {
                {x0, y1, z, u0, 0}, {x1, y1, z, u1, 0}, {x1, y0, z, u1, 1}, {x0, y0, z, u0, 1}};
            const uint16_t first = static_cast<uint16_t>(glyphs.size() / 9);
            for (const auto& c : corners)
                glyphs.insert(glyphs.end(), {c[0], c[1], c[2], c[3], c[4], 0.1f, 0.3f, 0.9f, 1.0f});
            for (uint16_t k : {0, 1, 2, 0, 2, 3}) glyphIndices.push_back(static_cast<uint16_t>(first + k));
        }
        g.glGenVertexArrays(1, &textArray_);
        g.glBindVertexArray(textArray_);
        g.glGenBuffers(2, buffers);
        g.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        g.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(glyphs.size() * 4), glyphs.data(),
                       GL_STATIC_DRAW);
        g.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 36, nullptr);
        g.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 36, reinterpret_cast<void*>(12));
        g.glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, 36, reinterpret_cast<void*>(20));
        for (GLuint a = 0; a < 3; ++a) g.glEnableVertexAttribArray(a);
        g.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        g.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(glyphIndices.size() * 2),
                       glyphIndices.data(), GL_STATIC_DRAW);
        textIndexCount_ = static_cast<GLsizei>(glyphIndices.size());
        std::vector<uint8_t> font(256 * 16 * 4);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 256; ++x) {
                uint8_t* t = &font[(y * 256 + x) * 4];
                const int cx = x % 32;
                t[0] = t[1] = t[2] = 255;
                t[3] = (cx > 6 && cx < 12) || (y > 5 && y < 9 && cx > 6 && cx < 26) ? 220 : 30;
            }
        g.glGenTextures(1, &fontTexture_);
        g.glBindTexture(GL_TEXTURE_2D, fontTexture_);
        g.glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 256, 16);
        g.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 16, GL_RGBA, GL_UNSIGNED_BYTE, font.data());
        g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        g.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // The decal's unit cube, 36 corners.
        std::vector<float> cube;
        const int faces[6][4][3] = {
            {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
            {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},
            {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {{0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}}};
        for (const auto& face : faces)
            for (int k : {0, 1, 2, 0, 2, 3})
                for (int c = 0; c < 3; ++c) cube.push_back(static_cast<float>(face[k][c]) - 0.5f);
        g.glGenVertexArrays(1, &box_);
        g.glBindVertexArray(box_);
        g.glGenBuffers(1, buffers);
        g.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        g.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(cube.size() * 4), cube.data(),
                       GL_STATIC_DRAW);
        g.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
        g.glEnableVertexAttribArray(0);
        // The camera: 20 units in front, a narrow field of view, reversed depth (near 0.1, far
        // 1000), rows as GL reads columns: uploaded transposed.
        const float f = 1.0f / std::tan(0.178f), aspect = static_cast<float>(kWidth) / kHeight, n = 0.1f;
        const float viewProjection[16] = {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, 0, n, 0, 0, 1, 0};
        // Three rings, then the sign's place (no tilt).
        float worlds[4][16];
        const float tilt = 0.35f;
        for (int i = 0; i < 3; ++i) {
            const float m[16] = {1,
                                 0,
                                 0,
                                 2.55f * i - 0.05f,
                                 0,
                                 std::cos(tilt),
                                 -std::sin(tilt),
                                 -1.05f,
                                 0,
                                 std::sin(tilt),
                                 std::cos(tilt),
                                 20.0f,
                                 0,
                                 0,
                                 0,
                                 1};
            std::memcpy(worlds[i], m, sizeof m);
        }
        const float sign[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 19.5f, 0, 0, 0, 1};
        std::memcpy(worlds[3], sign, sizeof sign);
        for (GLuint program : {mesh_, text_, depthOnlyMesh_}) {
            g.glUseProgram(program);
            g.glUniformMatrix4fv(g.glGetUniformLocation(program, "viewProjection"), 1, GL_TRUE,
                                 viewProjection);
            g.glUniformMatrix4fv(g.glGetUniformLocation(program, "world"), 4, GL_TRUE, &worlds[0][0]);
        }
        // The decal box over the middle ring: 1.4 units wide, its clip transform and its inverse
        // (the box's scale and place, through the camera).
        float toClip[16];
        const float box[16] = {1.4f, 0, 0, 2.5f, 0, 1.4f, 0, -1.05f, 0, 0, 1.4f, 20.0f, 0, 0, 0, 1};
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                toClip[r * 4 + c] = 0;
                for (int k = 0; k < 4; ++k) toClip[r * 4 + c] += viewProjection[r * 4 + k] * box[k * 4 + c];
            }
        const Mat44 clip = Mat44_FromRows(Vec4_Load(toClip), Vec4_Load(toClip + 4), Vec4_Load(toClip + 8),
                                          Vec4_Load(toClip + 12));
        const Mat44 inverse = Mat44_Inverse(clip);
        float toBox[16];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) toBox[r * 4 + c] = Mat44_Get(inverse, r, c);
        g.glUseProgram(decal_);
        g.glUniformMatrix4fv(g.glGetUniformLocation(decal_, "toClip"), 1, GL_TRUE, toClip);
        g.glUniformMatrix4fv(g.glGetUniformLocation(decal_, "toBox"), 1, GL_TRUE, toBox);
        return true;
    }

    void Bind(GLuint framebuffer, std::initializer_list<int> colours, int width, int height) {
        Gl& g = gl_;
        g.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        GLenum buffers[8];
        GLsizei count = 0;
        for (int c : colours) buffers[count++] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(c);
        if (count == 0) {
            const GLenum none = GL_NONE;
            g.glDrawBuffers(1, &none);
        } else {
            g.glDrawBuffers(count, buffers);
        }
        g.glViewport(0, 0, width, height);
    }

    void Texture(GLuint unit, GLuint texture) {
        gl_.glActiveTexture(GL_TEXTURE0 + unit);
        gl_.glBindTexture(GL_TEXTURE_2D, texture);
    }

    void DrawScene(GLuint meshProgram, GLuint textProgram) {
        Gl& g = gl_;
        g.glUseProgram(meshProgram);
        g.glUniform1i(g.glGetUniformLocation(meshProgram, "firstWorld"), 0);
        Texture(0, ringTexture_);
        g.glBindVertexArray(ringArray_);
        // As the frame draws them: one ring, then two in one instanced draw.
        g.glDrawElementsInstanced(GL_TRIANGLES, static_cast<GLsizei>(ring_.indices.size()), GL_UNSIGNED_SHORT,
                                  nullptr, 3);
        g.glUseProgram(textProgram);
        g.glUniform1i(g.glGetUniformLocation(textProgram, "firstWorld"), 3);
        Texture(0, fontTexture_);
        g.glBindVertexArray(textArray_);
        g.glDrawElementsInstanced(GL_TRIANGLES, textIndexCount_, GL_UNSIGNED_SHORT, nullptr, 1);
    }

    void Pass(GLuint program, GLuint framebuffer, std::initializer_list<Binding> textures, int width,
              int height) {
        Gl& g = gl_;
        g.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        GLenum buffers[3] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2};
        const GLsizei outputs = framebuffer == downsampleTarget_                                        ? 3
                                : (framebuffer == bilateralTarget_ || framebuffer == backgroundTarget_) ? 2
                                                                                                        : 1;
        if (framebuffer == halfDepthTarget_) {
            const GLenum none = GL_NONE;
            g.glDrawBuffers(1, &none);
        } else {
            g.glDrawBuffers(outputs, buffers);
        }
        g.glViewport(0, 0, width, height);
        g.glUseProgram(program);
        for (const Binding& b : textures) Texture(b.unit, b.texture);
        g.glDrawArrays(GL_TRIANGLES, 0, 3);
    }

    std::vector<uint8_t> buffer_;
    OSMesaContext context_ = nullptr;
    Gl gl_;
    Ring ring_;
    bool ready_ = false;
    bool framebufferProblem_ = false;
    std::string problem_;
    GLuint mesh_ = 0, text_ = 0, depthOnlyMesh_ = 0, depthOnlyText_ = 0, cull_ = 0, downsample_ = 0,
           flags_ = 0, bilateral_ = 0, depthFromTexture_ = 0, copy_ = 0, decal_ = 0, deferred_ = 0,
           background_ = 0, fullRes_ = 0, temporal_ = 0, final_ = 0, gamma_ = 0;
    GLuint sceneDepth_ = 0, albedo_ = 0, normals_ = 0, velocity_ = 0, depthFloat_ = 0, depthTexture_ = 0,
           pyramid_ = 0, halfNormals_ = 0, eighth_ = 0, halfVelocity_ = 0, light_ = 0, temporalInput_ = 0,
           history_ = 0, resolved_ = 0, finalColour_ = 0;
    GLuint gbuffer_ = 0, cullTarget_ = 0, downsampleTarget_ = 0, flagsTarget_ = 0, bilateralTarget_ = 0,
           halfDepthTarget_ = 0, normalCopyTarget_ = 0, albedoTarget_ = 0, lightTarget_ = 0,
           backgroundTarget_ = 0, temporalInputTarget_ = 0, resolvedTarget_ = 0, finalTarget_ = 0,
           presentTarget_ = 0;
    GLuint empty_ = 0, ringArray_ = 0, textArray_ = 0, box_ = 0, ringTexture_ = 0, fontTexture_ = 0,
           lastValues_ = 0;
    GLsizei textIndexCount_ = 0;
    bool times_ = false;
    std::chrono::steady_clock::time_point last_;
};

void SampleFrame_Llvmpipe(benchmark::State& state) {
    Llvmpipe gl;
    if (!gl.Ready()) return state.SkipWithError(gl.Problem());
    gl.Frame();
    static bool shown = false;
    if (!shown) gl.Frame(true);
    shown = true;
    for (auto _ : state) gl.Frame();
}

// The peer first: once the engine is up, the process's allocations go through its heaps, which
// it sizes for itself (llvmpipe's compiler would run out of them).
BENCHMARK(SampleFrame_Llvmpipe)
    ->Name("SampleFrame1080p/peer:llvmpipe")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(SampleFrame_Ours)
    ->Name("SampleFrame1080p/ours:sample-scene-frame")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
