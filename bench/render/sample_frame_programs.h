// The sample-frame benchmark's llvmpipe side: the OpenGL entry points it calls and the GLSL of
// its passes, each of the same arithmetic as the CPU program of ours it stands beside.
#pragma once

#include "bench/llvmpipe_context.h"

namespace sampleframe {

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
    WYRM_GL(PFNGLUNIFORM3FVPROC, glUniform3fv)
    WYRM_GL(PFNGLUNIFORM4FVPROC, glUniform4fv)
    WYRM_GL(PFNGLCULLFACEPROC, glCullFace)
    WYRM_GL(PFNGLFRONTFACEPROC, glFrontFace)
    WYRM_GL(PFNGLREADPIXELSPROC, glReadPixels)
    WYRM_GL(PFNGLDRAWELEMENTSPROC, glDrawElements)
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
inline const char* kFullScreenVertex = R"(#version 450 core
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    gl_Position = vec4(p, 0.0, 1.0);
})";

// The G-buffer draws: the level's triangles already placed in the world as our vertex programs
// place them (instance records, joint palettes), through the frame's camera.
inline const char* kMeshVertex = R"(#version 450 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec3 surfaceNormal;
layout(location = 3) in vec4 colour;
uniform mat4 viewProjection;
out vec3 worldPosition;
out vec2 coordinates;
out vec3 vertexNormal;
out vec4 tint;
void main() {
    worldPosition = position;
    coordinates = uv;
    vertexNormal = surfaceNormal;
    tint = colour;
    gl_Position = viewProjection * vec4(position, 1.0);
})";

// As gbufferMesh (the base map's sample times the material's tint; the interpolated normal, or
// the facet's facing the eye where the mesh gives none) and textMesh (the glyph's distance field
// against 0.5 times the vertex alpha, the vertex colour, the facet's normal); the other targets
// written as zeros, as the layer writes them.
#define WYRM_GBUFFER_PIXEL(colour, surface)                                                                  \
    "#version 450 core\n"                                                                                    \
    "uniform sampler2D base;\n"                                                                              \
    "uniform vec3 materialTint;\n"                                                                           \
    "uniform vec3 eye;\n"                                                                                    \
    "in vec3 worldPosition;\n"                                                                               \
    "in vec2 coordinates;\n"                                                                                 \
    "in vec3 vertexNormal;\n"                                                                                \
    "in vec4 tint;\n"                                                                                        \
    "layout(location = 0) out vec4 albedo;\n"                                                                \
    "layout(location = 1) out vec4 normal;\n"                                                                \
    "layout(location = 2) out vec4 t2;\n"                                                                    \
    "layout(location = 3) out vec4 t3;\n"                                                                    \
    "layout(location = 4) out vec4 t4;\n"                                                                    \
    "void main() {\n" colour "    vec3 n = cross(dFdx(worldPosition), dFdy(worldPosition));\n"               \
    "    float l = length(n);\n"                                                                             \
    "    n = l > 0.0 ? n / l : vec3(0.0);\n"                                                                 \
    "    if (dot(n, eye - worldPosition) < 0.0) n = -n;\n" surface                                           \
    "    normal = vec4(0.5 * n + 0.5, 1.0);\n"                                                               \
    "    t2 = vec4(0.0); t3 = vec4(0.0); t4 = vec4(0.0);\n"                                                  \
    "}\n"
inline const char* kMeshPixel = WYRM_GBUFFER_PIXEL("    vec4 texel = texture(base, coordinates);\n"
                                                   "    albedo = vec4(texel.rgb * materialTint, texel.a);\n",
                                                   "    float vl = length(vertexNormal);\n"
                                                   "    if (vl > 1e-3) n = vertexNormal / vl;\n");
inline const char* kTextPixel = WYRM_GBUFFER_PIXEL("    vec4 glyph = texture(base, coordinates);\n"
                                                   "    if (!(glyph.a * tint.a >= 0.5)) discard;\n"
                                                   "    albedo = vec4(clamp(tint.rgb, 0.0, 1.0), 1.0);\n",
                                                   "");
#undef WYRM_GBUFFER_PIXEL

inline const char* kDepthOnlyPixel = R"(#version 450 core
void main() {})";

// The culling pass's 1/32 depth: each texel the farthest (smallest) depth of its 32 x 32 block.
inline const char* kCullPixel = R"(#version 450 core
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
inline const char* kDownsamplePixel = R"(#version 450 core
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
inline const char* kFlagsPixel = R"(#version 450 core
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
inline const char* kBilateralPixel = R"(#version 450 core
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
inline const char* kDepthFromTexturePixel = R"(#version 450 core
uniform sampler2D depthTexture;
void main() {
    gl_FragDepth = texelFetch(depthTexture, ivec2(gl_FragCoord.xy) * 2, 0).r;
})";

// A copy of one texel into another format (the normal copy, the post pass's full-resolution draw).
inline const char* kCopyPixel = R"(#version 450 core
uniform sampler2D source;
layout(location = 0) out vec4 colour;
void main() { colour = texelFetch(source, ivec2(gl_FragCoord.xy), 0); })";

// The decal: the pixels under the box whose stored depth reconstructs inside the unit box take
// the tint by the opacity (colour only: the albedo's alpha is not read later).
inline const char* kDecalVertex = R"(#version 450 core
layout(location = 0) in vec3 position;
uniform mat4 toClip;
void main() { gl_Position = toClip * vec4(position, 1.0); })";
inline const char* kDecalPixel = R"(#version 450 core
uniform sampler2D sceneDepth;
uniform mat4 toBox;
uniform vec3 decalTint;
uniform float opacity;
layout(location = 0) out vec4 colour;
void main() {
    ivec2 at = ivec2(gl_FragCoord.xy);
    float stored = texelFetch(sceneDepth, at, 0).r;
    vec4 clip = vec4((gl_FragCoord.x / 1920.0) * 2.0 - 1.0, 1.0 - (gl_FragCoord.y / 1080.0) * 2.0, stored, 1.0);
    vec4 box = toBox * clip;
    if (!(abs(box.w) > 1e-12)) discard;
    if (any(greaterThan(abs(box.xyz / box.w), vec3(0.5)))) discard;
    colour = vec4(decalTint, opacity);
})";

// The particle sprites: the corners as our sprite program places them, each lit at its
// sprite's centre by the view's 64-slot light table as our vertex stage lights it (wrap share
// from the normal-map intensity, point and spot falloff, spot cone, fill lights and empty slots
// left out, colours kept within what a half float holds).
inline const char* kSpriteVertex = R"(#version 450 core
layout(location = 0) in vec4 clip;
layout(location = 1) in vec4 colour;
layout(location = 2) in vec4 centre; // world position, normal-map intensity
uniform int lit;
uniform vec3 eye;
uniform vec3 back;
uniform vec4 table[320]; // 64 slots of 80 bytes
out vec4 spriteColour;
float kept(float v, float high) { return v > 0.0 ? min(v, high) : 0.0; }
void main() {
    gl_Position = clip;
    spriteColour = colour;
    if (lit == 0) return;
    const float high = 65504.0;
    vec3 toCamera = eye - centre.xyz;
    float len = length(toCamera);
    toCamera = len > 1e-6 && !isinf(len) ? toCamera / len : back;
    float wrap = (1.0 - kept(centre.w, 1.0)) * 0.5;
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 64; ++i) {
        vec4 a = table[5 * i], b = table[5 * i + 1], c = table[5 * i + 2], d = table[5 * i + 3];
        uint kind = floatBitsToUint(a.w) >> 30;
        if (kind == 0u) continue;
        vec3 rgb = vec3(kept(a.x, high), kept(a.y, high), kept(a.z, high));
        if (rgb == vec3(0.0)) continue;
        vec3 l;
        float falloff = 1.0;
        if (kind == 2u) {
            l = d.xyz;
        } else {
            l = b.xyz - centre.xyz;
            float d2 = dot(l, l);
            float window = 1.0 - d2 * d2 * c.x;
            falloff = window > 0.0 ? window * window : 0.0;
            if (kind == 3u) {
                float dd = sqrt(d2);
                float cosine = dd > 0.0 ? dot(l, d.xyz) / dd : 1.0;
                float cone = (cosine - c.z) * c.y;
                falloff *= cone > 0.0 ? min(cone, 1.0) : 0.0;
            }
        }
        float ll = length(l);
        if (!(ll > 0.0) || isinf(ll) || !(falloff > 0.0)) continue;
        float facing = dot(toCamera, l) / ll;
        float share = wrap + (1.0 - wrap) * (facing > 0.0 ? min(facing, 1.0) : 0.0);
        sum += rgb * min(falloff, 1.0) * share;
    }
    for (int k = 0; k < 3; ++k) spriteColour[k] = kept(kept(colour[k], high) * sum[k], high);
})";
inline const char* kSpritePixel = R"(#version 450 core
in vec4 spriteColour;
layout(location = 0) out vec4 colour;
void main() { colour = spriteColour; })";

// The deferred light: albedo times the frame's directional lights' colour x N.L.
inline const char* kDeferredPixel = R"(#version 450 core
uniform sampler2D albedo;
uniform sampler2D normals;
uniform int lightCount;
uniform vec3 lightDirection[2];
uniform vec3 lightColour[2];
layout(location = 0) out vec4 light;
void main() {
    ivec2 at = ivec2(gl_FragCoord.xy);
    vec3 a = texelFetch(albedo, at, 0).rgb;
    vec3 n = texelFetch(normals, at, 0).rgb * 2.0 - 1.0;
    vec3 sum = vec3(0.0);
    for (int l = 0; l < lightCount; ++l) {
        float nDotL = dot(n, lightDirection[l]);
        if (nDotL > 0.0) sum += lightColour[l] * nDotL;
    }
    light = vec4(a * sum, 1.0);
})";

// The background: its colour times the exposure where no geometry marked the depth.
inline const char* kBackgroundPixel = R"(#version 450 core
uniform vec3 background;
layout(location = 0) out vec4 colour;
layout(location = 1) out vec4 second;
void main() { colour = vec4(background, 1.0); second = colour; })";

// Temporal resolve: with feedback, the history held to the 3 x 3 and blended in; without, the
// current frame as it stands (as ours runs it on the sample's frame).
inline const char* kTemporalPixel = R"(#version 450 core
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

// The final combine: the exposure, then the tone curve (mode 0 clamps, any other x / (1 + x)).
inline const char* kFinalPixel = R"(#version 450 core
uniform sampler2D resolved;
uniform float exposure;
uniform float toneMode;
layout(location = 0) out vec4 colour;
void main() {
    vec3 v = max(texelFetch(resolved, ivec2(gl_FragCoord.xy), 0).rgb * exposure, vec3(0.0));
    colour = vec4(toneMode == 0.0 ? min(v, vec3(1.0)) : v / (1.0 + v), 1.0);
})";

// The presented picture's gamma.
inline const char* kGammaPixel = R"(#version 450 core
uniform sampler2D source;
uniform float power;
layout(location = 0) out vec4 colour;
void main() {
    vec4 v = texelFetch(source, ivec2(gl_FragCoord.xy), 0);
    colour = vec4(pow(max(v.rgb, vec3(0.0)), vec3(power)), v.a);
})";

} // namespace sampleframe
