// "decal.hlsl" in the headless layer: a plain form of the decal shader's job. The box is
// projected onto the scene depth: every pixel under the cube the draw's vertex stream 0 carries
// (its eight corners) whose stored depth puts it inside the box takes the material's tint over
// the first colour target, blended by the decal's opacity and held to the bound colour write
// mask. Without the cube's stream nothing is drawn, as on a GPU. Left out: the material's
// textures, the normal and other G-buffer channels, the angle fade and a fade towards the box's
// faces.
#include "core/math/mat44.h"
#include "render/passes/programs/ren_cpu_plane.h"
#include "render/passes/programs/ren_cpu_programs.h"
#include "shim/d3d11/cpu_programs.h"
#include "shim/d3d11/format_info.h"
#include "shim/d3d11/resources.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rencpudecal {

using namespace d3d11;

// The bindings the decal pair's draw makes (ren_draw_bindings.h).
constexpr UINT kObjectBlock = 0;   // vertex: world x view-projection, rows
constexpr UINT kMaterialBlock = 0; // pixel: the material's constants, the tint first
constexpr UINT kDecalBlock = 1;    // pixel: the decal's 148 constant bytes
constexpr UINT kOpacityFloat = 32; // byte 128 of the decal's constants

using Plane = renCpuPlane;

// Column form: clip = M x (position, 1), with M's rows as the vertex block stores them.
void Apply(const Mat44& m, const float in[4], float out[4]) {
    for (int r = 0; r < 4; ++r) {
        out[r] = 0.0f;
        for (int c = 0; c < 4; ++c) out[r] += Mat44_Get(m, r, c) * in[c];
    }
}

constexpr UINT kCorners = 8;

// The cube's corners from vertex stream 0 (three floats at the vertex's start); false when no
// buffer is bound there or it holds fewer than eight vertices.
bool StreamCorners(const PipelineState& state, float out[kCorners][3]) {
    ID3D11Buffer* buffer = state.vertexBuffers[0];
    const size_t stride = state.strides[0];
    const size_t offset = state.offsets[0];
    if (buffer == nullptr || stride < 3 * sizeof(float)) return false;
    const size_t bytes = buffer->ByteSize();
    if (offset > bytes || (bytes - offset) / stride < kCorners) return false;
    const auto* first = static_cast<const uint8_t*>(buffer->Bytes()) + offset;
    for (UINT c = 0; c < kCorners; ++c) std::memcpy(out[c], first + c * stride, 3 * sizeof(float));
    return true;
}

// The pixels the box's corners project to, inside `rect`; the whole rectangle when a corner
// lies behind the eye.
D3D11_RECT BoxRect(const Mat44& toClip, const float (&corners)[kCorners][3], const D3D11_VIEWPORT& viewport,
                   D3D11_RECT rect) {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const float* corner : corners) {
        const float p[4] = {corner[0], corner[1], corner[2], 1.0f};
        float clip[4];
        Apply(toClip, p, clip);
        if (!(clip[3] > 1e-6f)) return rect;
        const double sx = viewport.TopLeftX + (clip[0] / clip[3] * 0.5 + 0.5) * viewport.Width;
        const double sy = viewport.TopLeftY + (0.5 - clip[1] / clip[3] * 0.5) * viewport.Height;
        x0 = std::min(x0, sx), x1 = std::max(x1, sx), y0 = std::min(y0, sy), y1 = std::max(y1, sy);
    }
    if (!(x0 < x1 && y0 < y1)) return {0, 0, 0, 0};
    rect.left = std::max<LONG>(rect.left, static_cast<LONG>(std::max(std::floor(x0), -1.0e9)));
    rect.top = std::max<LONG>(rect.top, static_cast<LONG>(std::max(std::floor(y0), -1.0e9)));
    rect.right = std::min<LONG>(rect.right, static_cast<LONG>(std::min(std::ceil(x1) + 1.0, 1.0e9)));
    rect.bottom = std::min<LONG>(rect.bottom, static_cast<LONG>(std::min(std::ceil(y1) + 1.0, 1.0e9)));
    return rect;
}

void Decal(ID3D11DeviceContext& context, const CpuInvocation&) {
    const PipelineState& state = context.State();
    if (state.viewportCount == 0) return;
    const Plane depth(state.depthStencilView);
    const Plane target(state.renderTargets[0]);
    if (!depth.Valid() || !target.Valid()) return;
    const UINT writeMask = state.blend != nullptr ? state.blend->Desc().RenderTarget[0].RenderTargetWriteMask
                                                  : UINT{D3D11_COLOR_WRITE_ENABLE_ALL};
    if ((writeMask & 0xF) == 0) return;
    float corners[kCorners][3];
    if (!StreamCorners(state, corners)) return;

    float rows[16], tint[4], decal[kOpacityFloat + 1];
    ReadFloats(state.stages[kStageVertex].constantBuffers[kObjectBlock], rows, 16);
    ReadFloats(state.stages[kStagePixel].constantBuffers[kMaterialBlock], tint, 4);
    ReadFloats(state.stages[kStagePixel].constantBuffers[kDecalBlock], decal, kOpacityFloat + 1);
    const float opacity =
        std::isfinite(decal[kOpacityFloat]) ? std::clamp(decal[kOpacityFloat], 0.0f, 1.0f) : 0.0f;
    if (opacity == 0.0f) return;
    const Mat44 toClip =
        Mat44_FromRows(Vec4_Load(rows), Vec4_Load(rows + 4), Vec4_Load(rows + 8), Vec4_Load(rows + 12));
    if (!Mat44_IsFinite(toClip)) return;
    const Mat44 toBox = Mat44_Inverse(toClip);
    if (!Mat44_IsFinite(toBox)) return;

    const D3D11_VIEWPORT& viewport = state.viewports[0];
    if (!(viewport.Width > 0.0f && viewport.Height > 0.0f)) return;
    D3D11_RECT rect =
        CoveredRect(state, std::min(depth.width, target.width), std::min(depth.height, target.height));
    rect = BoxRect(toClip, corners, viewport, rect);
    ForEachBand(context, rect, [&](const D3D11_RECT& band) {
        for (LONG y = band.top; y < band.bottom; ++y) {
            for (LONG x = rect.left; x < rect.right; ++x) {
                float stored = 0.0f;
                uint8_t stencil = 0;
                DecodeDepthStencil(depth.format,
                                   depth.first + size_t(y) * depth.pitch + size_t(x) * depth.bytes, &stored,
                                   &stencil);
                const float clip[4] = {
                    ((static_cast<float>(x) + 0.5f - viewport.TopLeftX) / viewport.Width) * 2.0f - 1.0f,
                    1.0f - ((static_cast<float>(y) + 0.5f - viewport.TopLeftY) / viewport.Height) * 2.0f,
                    stored, 1.0f};
                float box[4];
                Apply(toBox, clip, box);
                // Cleared depth (the far plane of reversed depth) lies at infinity: w is 0 there.
                if (!(std::fabs(box[3]) > 1e-12f)) continue;
                bool inside = true;
                for (int k = 0; k < 3 && inside; ++k) inside = std::fabs(box[k] / box[3]) <= 0.5f;
                if (!inside) continue;
                uint8_t* at = target.first + size_t(y) * target.pitch + size_t(x) * target.bytes;
                float rgba[4];
                if (!DecodeColor(target.format, at, rgba)) continue;
                for (int c = 0; c < 4; ++c)
                    if ((writeMask & (1u << c)) != 0 && c < 3) rgba[c] += (tint[c] - rgba[c]) * opacity;
                uint8_t encoded[16] = {};
                if (EncodeColor(target.format, rgba, encoded)) std::memcpy(at, encoded, target.bytes);
            }
        }
    });
}

} // namespace rencpudecal

void renRegisterCpuDecalProgram() {
    d3d11::RegisterCpuProgram(kRenCpuDecal, &rencpudecal::Decal);
}
