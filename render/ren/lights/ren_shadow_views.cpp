// Cascade splits, light bases and the shadow views of the main view.
#include "render/ren/lights/ren_shadow_views.h"

#include "render/ren/lights/ren_light_lists.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// The far end of cascade i, nine parts logarithmic to one part linear. With near 1, far 100 and n
// = 4, cascade 0 has t = 0.25, log 3.16 and linear 25.75, giving about 5.42. At i = n - 1 both
// terms reach the far distance, so the last cascade ends there.
float renCascadeSplitDistance(int32_t i, int32_t n, float nearDistance, float farDistance) {
    if (n <= 0) return 0.0f;
    const float t = static_cast<float>(i + 1) / static_cast<float>(n);
    // A zero near distance would divide by zero and has no logarithmic series; far * t equals the
    // linear term then, so the blend turns purely linear.
    const float logSplit =
        nearDistance > 0.0f ? nearDistance * std::pow(farDistance / nearDistance, t) : farDistance * t;
    const float linSplit = nearDistance + (farDistance - nearDistance) * t;
    return linSplit + 0.9f * (logSplit - linSplit);
}

// Fills all four ends. The automatic path zeroes those from n upward, while the hand-set path
// copies viewSplits whatever n is.
void renComputeCascadeSplits(float out[4], int32_t numCascades, float automaticDistance, float nearDistance,
                             const float viewSplits[4], const float quality[4]) {
    const int32_t n = std::min(numCascades, 4);
    for (int32_t i = 0; i < 4; ++i) {
        float s;
        if (automaticDistance >= kRenAutomaticCascadeMinimum)
            s = i < n ? renCascadeSplitDistance(i, n, nearDistance, automaticDistance) : 0.0f;
        else
            s = viewSplits[i];
        // Cascade i + 1 starts at the end of cascade i, so a quality factor moves both and leaves
        // no gap: a split of 40 at quality 0.5 ends one cascade and starts the next at 20.
        out[i] = s * quality[i];
    }
}

namespace {
// A zero vector is left at zero instead of becoming NaN; renBuildLightBasis relies on this to
// detect a missing direction.
void Normalise(float v[3]) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0.0f)
        for (int i = 0; i < 3; ++i) v[i] /= l;
}
void Cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
} // namespace

// Writes the rows x, y, z and origin of a right-handed orthonormal basis. Only the z axis is taken
// from the caller; x and y are rebuilt from an up vector, so z = (0, 0, 1) gives the identity
// axes.
void renBuildLightBasis(float out[16], const float zAxis[3], const float origin[3]) {
    float z[3] = {zAxis[0], zAxis[1], zAxis[2]};
    Normalise(z);
    // Without a direction both cross products would be zero and the basis could not be inverted.
    if (z[0] == 0.0f && z[1] == 0.0f && z[2] == 0.0f) z[2] = 1.0f;
    // Travel is -z; either sign of near-vertical travel would make up x z vanish.
    const bool vertical = std::fabs(z[1]) > 0.99f;
    const float up[3] = {0.0f, vertical ? 0.0f : 1.0f, vertical ? 1.0f : 0.0f};
    float x[3], y[3];
    Cross(up, z, x);
    Normalise(x);
    Cross(z, x, y);
    Normalise(y);
    for (int i = 0; i < 3; ++i) {
        out[i] = x[i];
        out[4 + i] = y[i];
        out[8 + i] = z[i];
        out[12 + i] = origin[i];
    }
    // The fourth column has to be 0, 0, 0, 1, since the result goes through an affine inverse.
    out[3] = out[7] = out[11] = 0.0f;
    out[15] = 1.0f;
}

namespace renshadowviews {

// Floats are row-major for row vectors: the translation is in elements 12 to 14.
Mat44 FromFloats(const float m[16]) {
    return Mat44_FromRows(Vec4_Set(m[0], m[1], m[2], m[3]), Vec4_Set(m[4], m[5], m[6], m[7]),
                          Vec4_Set(m[8], m[9], m[10], m[11]), Vec4_Set(m[12], m[13], m[14], m[15]));
}
void ToFloats(const Mat44& m, float out[16]) {
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) out[r * 4 + k] = Mat44_Get(m, r, k);
}
Vec4 Point(float x, float y, float z) {
    return Vec4_Set(x, y, z, 1.0f);
}
float Dot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Dot3(a, b));
}
// Rows x, y, z of an orthonormal basis with the position in row 3: its inverse.
Mat44 InverseBasis(const Mat44& basis) {
    Mat44 out;
    Mat44_InverseAffine(&out, basis);
    return out;
}
// Applies a first and then b, as vectors are rows. The output is the middle argument of
// Mat44::Mul.
Mat44 MulMatrices(const Mat44& a, const Mat44& b) {
    Mat44 out;
    return Mat44::Mul(a, out, b);
}

// Takes only the third row of the light's world matrix. The light's roll and scale therefore have
// no effect on its shadow views.
Mat44 LightBasis(const renLightRecord& light, const float origin[3]) {
    float b[16];
    renBuildLightBasis(b, light.world + 8, origin);
    return FromFloats(b);
}

// cot(acos(c)) with the sine held off zero, so a needle-thin cone gives no infinity.
float ConeScale(float cosOuter) {
    // The clamp and the inner max keep rounding just past 1 from reaching the square root as a
    // negative number. A cosine of 0.7071 (a 45 degree half angle) gives a scale of 1; a cosine of
    // 1 gives 10000.
    const float c = std::clamp(cosOuter, -1.0f, 1.0f);
    const float s = std::max(std::sqrt(std::max(0.0f, 1.0f - c * c)), 1e-4f);
    return c / s;
}

renShadowSettings g_settings;
renShadowViewTable g_table;

} // namespace renshadowviews

using namespace renshadowviews;

renShadowSettings& renShadowSettings_Get() {
    return g_settings;
}

renShadowViewTable& renShadowViews() {
    return g_table;
}

// The near view sits one past the pooled views, so its id must be tested before the range check.
// Ids outside the pool return null.
renShadowView* renShadowView_Get(renShadowViewTable* table, int32_t viewId) {
    if (viewId == kRenNearShadowViewId) return &table->views[kRenShadowViewCapacity];
    if (viewId < kRenShadowViewFirstId || viewId >= kRenShadowViewFirstId + kRenShadowViewCapacity)
        return nullptr;
    return &table->views[viewId - kRenShadowViewFirstId];
}

// Must run before renBuildShadowViews, which only counts `used` upward. Just the history half
// chosen by parity is emptied; the other half still holds the previous frame for FindHistory, so
// parity has to alternate between frames. The dropped count is left running.
void renShadowViews_BeginFrame(renShadowViewTable* table, uint8_t parity) {
    for (renShadowView& v : table->views) v = renShadowView{};
    table->used = 0;
    table->cascadedLights = 0;
    table->parity = parity & 1;
    table->history.counts[table->parity] = 0;
}

// The near kind's 20 matches the slice length used in renComputeShadowProjection. For local lights
// the floor of 0.2 keeps far at least 0.1 beyond near, so renShadowPerspective does not divide by
// zero.
void renShadowNearFar(const renLightRecord& light, uint8_t kind, const renShadowSettings& settings,
                      float* nearDistance, float* farDistance) {
    if (light.type == kRenLightTypeDirectional) {
        *nearDistance = 0.0f;
        *farDistance = kind == kRenShadowKindNear ? 20.0f : settings.shadowFar;
        return;
    }
    *nearDistance = 0.1f;
    *farDistance = std::max(light.range, 0.2f);
}

// Depth is reversed and the view looks along -z. At z = -near, depth and w both come to near,
// giving 1 after the divide; at z = -far the two depth terms cancel to 0.
Mat44 renShadowPerspective(float scale, float nearDistance, float farDistance) {
    const float d = farDistance - nearDistance;
    const float m[16] = {
        scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, nearDistance / d, -1, 0, 0, nearDistance * farDistance / d, 0};
    return FromFloats(m);
}

// Reversed depth as well, with the near plane at the origin: z = 0 maps to 1 and z = -farDistance
// to 0. The caller must pass a width other than zero.
Mat44 renShadowOrthographic(float width, float farDistance) {
    const float s = 2.0f / width;
    const float m[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1.0f / farDistance, 0, 0, 0, 1, 1};
    return FromFloats(m);
}

// Moves only the position row, so that shadow edges do not crawl as the camera moves. The steps
// stay put only while width and axes do. The negated test also turns away a NaN width.
void renSnapCascadeToTexels(Mat44* basis, float width, int32_t resolution) {
    if (!(width > 0.0f) || resolution <= 0) return;
    const Vec4 x = basis->r[0], y = basis->r[1], z = basis->r[2];
    const Vec4 o = basis->r[3];
    // The world origin sits at u = 1/2 - (o.x) / width in light x (v likewise in y): o.x on a
    // 2-texel step puts it on an even texel; the depth moves by whole units only.
    const float step = 2.0f * width / static_cast<float>(resolution);
    // With width 20 and 1024 texels the step is 0.0390625, so an offset of 1.0 is 25.6 steps and
    // rounds to 26, or 1.015625. The shift is at most half a step, which is one texel.
    const float lx = std::round(Dot3(o, x) / step) * step;
    const float ly = std::round(Dot3(o, y) / step) * step;
    const float lz = std::floor(Dot3(o, z));
    // The axes are orthonormal, so summing the three snapped projections gives back a world
    // position.
    const Vec4 p = Vec4_Add(Vec4_Add(Vec4_Scale(x, lx), Vec4_Scale(y, ly)), Vec4_Scale(z, lz));
    basis->r[3] = Vec4_Set(Vec4_GetX(p), Vec4_GetY(p), Vec4_GetZ(p), 1.0f);
}

// A local light gets a perspective view from its own position. A directional light gets a square
// orthographic box fitted round one slice of the camera frustum: the slice's corners are bounded
// in light space, the square is padded, moved back to world space and snapped to texels.
void renComputeShadowProjection(const renLightRecord& light, int32_t viewIndex, const renLightView& view,
                                uint8_t kind, int32_t resolution, const float splits[4],
                                const renShadowSettings& settings, renShadowProjection* out) {
    renShadowNearFar(light, kind, settings, &out->nearDistance, &out->farDistance);
    out->width = 0.0f;
    // Local lights ignore the view index, splits and resolution, and report a width of 0.
    if (light.type != kRenLightTypeDirectional) {
        out->basis = LightBasis(light, light.world + 12);
        out->view = InverseBasis(out->basis);
        out->projection =
            renShadowPerspective(ConeScale(light.cosOuter), out->nearDistance, out->farDistance);
        return;
    }
    const bool nearView = kind == kRenShadowKindNear;
    const int32_t i = std::clamp(viewIndex, 0, 3);
    // The near view covers the camera from 1 unit behind to 20 ahead. Main cascades start where
    // the one before ends, the first at the camera's near plane.
    const float sliceNear = nearView ? -1.0f : (i == 0 ? -view.nearNegated : splits[i - 1]);
    const float sliceFar = nearView ? 20.0f : splits[i];
    // The basis is placed at the camera, so the corners are measured relative to it; the same
    // basis later takes the fitted centre back to world space.
    const Mat44 basis = LightBasis(light, view.position);
    const Mat44 toLight = InverseBasis(basis);

    // The slice's corners in light space (the camera looks along its -z).
    const Vec4 eye = Point(view.position[0], view.position[1], view.position[2]);
    const Vec4 cx = Vec4_Set(view.axes[0][0], view.axes[0][1], view.axes[0][2], 0.0f);
    const Vec4 cy = Vec4_Set(view.axes[1][0], view.axes[1][1], view.axes[1][2], 0.0f);
    const Vec4 forward = Vec4_Set(-view.axes[2][0], -view.axes[2][1], -view.axes[2][2], 0.0f);
    float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                   std::numeric_limits<float>::max()};
    // The bounds start inverted, so the first corner sets both ends.
    float hi[3] = {-lo[0], -lo[1], -lo[2]};
    for (float d : {sliceNear, sliceFar})
        for (float sx : {-1.0f, 1.0f})
            for (float sy : {-1.0f, 1.0f}) {
                // The sideways offset grows with distance: a half-angle tangent of 0.5 at d = 10
                // puts the corners 5 to each side. For the negative d the signs swap, but all four
                // corners are still visited.
                const Vec4 w = Vec4_Add(
                    Vec4_Add(eye, Vec4_Scale(forward, d)),
                    Vec4_Add(Vec4_Scale(cx, sx * view.tanHalfX * d), Vec4_Scale(cy, sy * view.tanHalfY * d)));
                const Vec4 l = Mat44_Transform(w, toLight);
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], Vec4_GetLane(l, k));
                    hi[k] = std::max(hi[k], Vec4_GetLane(l, k));
                }
            }
    const float ex = hi[0] - lo[0], ey = hi[1] - lo[1];
    // A square keeps texels the same size in both directions.
    const float s = std::max(ex, ey);
    float centre[3] = {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f, (lo[2] + hi[2]) * 0.5f};
    // The square's slack goes ahead of the camera, where the detail is.
    centre[0] += std::clamp(10.0f * Dot3(forward, basis.r[0]), -1.0f, 1.0f) * (s - ex) * 0.5f;
    // With extents 20 by 12 the slack in y is 8, so the centre moves by up to 4 and the box stays
    // flush with one side of the slice. The factor 10 reaches the full shift once the forward
    // component passes 0.1; below that the shift fades through zero instead of jumping.
    centre[1] += std::clamp(10.0f * Dot3(forward, basis.r[1]), -1.0f, 1.0f) * (s - ey) * 0.5f;
    const float res = static_cast<float>(std::max(resolution, 1));
    // Adds filterSize + 2 texels on each side, so filtering at the slice's edge stays inside the
    // map and the snap's shift of about a texel is covered. For s = 20, 1000 texels and a filter
    // of 3 the width is 20.2.
    const float width = s + 2.0f * (light.filterSize + 2.0f) * s / res;
    const float extension = nearView ? 10.0f : settings.casterDepthExtension;

    Mat44 fitted = basis;
    // Light travels along -z, so adding the extension moves the near plane towards the light and
    // brings in casters in front of the slice. For the near view, 10 of its 20 units of depth lie
    // on each side of the centre before snapping.
    const Vec4 origin = Mat44_Transform(Point(centre[0], centre[1], centre[2] + extension), basis);
    fitted.r[3] = Vec4_Set(Vec4_GetX(origin), Vec4_GetY(origin), Vec4_GetZ(origin), 1.0f);
    renSnapCascadeToTexels(&fitted, width, resolution);
    out->basis = fitted;
    out->view = InverseBasis(fitted);
    out->width = width;
    // An empty slice has no width; the projection then uses 1 to avoid the division, while
    // out->width keeps the real value.
    out->projection = renShadowOrthographic(width > 0.0f ? width : 1.0f, out->farDistance);
}

// The splits belong to the table and not to a light: with several directional lights, the last in
// the list sets them. With none, n and the automatic distance stay at -1.
void renComputeShadowSplits(renShadowViewTable* table, const renLightList& list, const renLightView& view,
                            const renShadowSettings& settings) {
    int32_t n = -1;
    float automatic = -1.0f;
    for (uint32_t j = 0; j < list.shadowedCount; ++j) {
        const renLightRecord& r = list.records[j];
        if (r.type != kRenLightTypeDirectional) continue;
        n = std::min<int32_t>(r.numCascades, 4);
        automatic = r.cascadeDistance;
    }
    renComputeCascadeSplits(table->splits, n, automatic, -view.nearNegated, settings.viewSplits,
                            settings.cascadeQuality);
}

namespace renshadowviews {

// Four more side planes: the frustum turned 45 degrees about its axis, hugging the cone.
void AddTurnedPlanes(Frustum* frustum, const Mat44& basis, float tangent, float nearDistance,
                     float farDistance) {
    const float h = std::sqrt(0.5f);
    const Vec4 x = basis.r[0], y = basis.r[1];
    Mat44 turned = basis;
    turned.r[0] = Vec4_Add(Vec4_Scale(x, h), Vec4_Scale(y, h));
    turned.r[1] = Vec4_Sub(Vec4_Scale(y, h), Vec4_Scale(x, h));
    Frustum t;
    Frustum_InitPerspective(&t, turned, tangent, tangent, nearDistance, farDistance);
    // Relies on the first four planes being the sides. The near and far planes would be the same
    // for the turned frustum and are not added.
    for (int k = 0; k < 4 && frustum->count < 15; ++k) frustum->planes[frustum->count++] = t.planes[k];
}

// Reads the half that this frame does not write. Near and main views of one light have separate
// entries, hence the match on kind; null means the light has no entry from last frame.
const renShadowHistory::Entry* FindHistory(const renShadowViewTable& table, const void* client,
                                           uint8_t kind) {
    const int32_t previous = table.parity ^ 1;
    for (int32_t k = 0; k < table.history.counts[previous]; ++k) {
        const renShadowHistory::Entry& e = table.history.entries[previous][k];
        if (e.client == client && e.kind == kind) return &e;
    }
    return nullptr;
}

} // namespace renshadowviews

// Needs one request per shadowed light. The views keep pointers to the list's records, so the list
// must stay alive and in place while the table is used.
void renBuildShadowViews(renShadowViewTable* table, const renLightList& list, const renLightView& view,
                         const renShadowSettings& settings, renShadowRequest* requests) {
    // Has to come first, as each cascade's projection reads the table's splits.
    renComputeShadowSplits(table, list, view, settings);
    for (uint32_t j = 0; j < list.shadowedCount; ++j) {
        renShadowRequest& request = requests[j];
        request = renShadowRequest{};
        const renLightRecord& light = list.records[j];
        const bool directional = light.type == kRenLightTypeDirectional;
        struct Pass {
            uint8_t kind, set;
            int32_t count, resolution;
        } passes[2];
        int32_t passCount = 0;
        if (directional) {
            passes[passCount++] = {kRenShadowKindNear, 1, 1, settings.nearResolution};
            passes[passCount++] = {kRenShadowKindMain, 0, std::min<int32_t>(light.numCascades, 4),
                                   settings.cascadeResolution};
        } else {
            // Truncates to whole texels, so 512 at scale 0.75 becomes 384; the floor of 1 below
            // keeps a tiny scale from giving an empty map.
            const int32_t size = static_cast<int32_t>(static_cast<float>(light.shadowResolution) *
                                                      settings.localResolutionScale);
            passes[passCount++] = {kRenShadowKindMain, 0, 1, std::max(size, 1)};
        }
        for (int32_t p = 0; p < passCount; ++p) {
            const Pass& pass = passes[p];
            renShadowViewSet& set = request.sets[pass.set];
            const renShadowHistory::Entry* history = FindHistory(*table, light.client, pass.kind);
            for (int32_t i = 0; i < pass.count; ++i) {
                int32_t id;
                if (pass.kind == kRenShadowKindNear) {
                    // The fixed id takes nothing from the pool, so a full table cannot drop the
                    // near view.
                    id = kRenNearShadowViewId;
                } else if (table->used < kRenShadowViewCapacity) {
                    id = kRenShadowViewFirstId + table->used++;
                    // Counts once per cascade view, so a light with four cascades adds four.
                    if (directional) ++table->cascadedLights;
                } else {
                    // `used` does not shrink during the build, so once one cascade is dropped the
                    // later ones are too. The ids in the set therefore still line up with cascade
                    // indices; the set is just shorter.
                    ++table->dropped;
                    continue;
                }
                renShadowProjection proj;
                renComputeShadowProjection(light, i, view, pass.kind, pass.resolution, table->splits,
                                           settings, &proj);
                renShadowView& v = *renShadowView_Get(table, id);
                v = renShadowView{};
                v.active = true;
                v.kind = pass.kind;
                v.viewMask = view.viewMask;
                v.lightIndex = static_cast<int32_t>(j);
                v.cascaded = pass.count > 1;
                v.resolution[0] = v.resolution[1] = static_cast<float>(pass.resolution);
                v.shadowIndex = id;
                v.light = &light;
                v.viewIndex = i;
                v.projection = proj.projection;
                v.view = proj.view;
                v.inverseView = proj.basis;
                v.viewProjection = MulMatrices(proj.view, proj.projection);
                // Without a usable history entry the previous matrix equals the current one, and
                // previousValid stays false.
                v.previousViewProjection = v.viewProjection;
                // Each bit of `placed` stands for one view: 0b0101 makes the history of views 0
                // and 2 usable, but not that of 1.
                if (history && (history->placed >> i & 1)) {
                    v.previousViewProjection = history->viewProjection[i];
                    v.previousValid = true;
                }
                // Biases grow with the square of the cascade number, 1, 4, 9, 16, as farther
                // cascades have coarser texels. A shadowBias of 0.05 gives 0.1 in the first
                // cascade and 0.9 in the third; below -0.05 the depth bias stays at 0.
                const float k = static_cast<float>((i + 1) * (i + 1));
                v.depthBias = std::max(light.shadowBias + 0.05f, 0.0f) * k;
                v.slopeBias = 0.004f * k;
                v.nearNegated = -proj.nearDistance;
                v.farNegated = -proj.farDistance;
                v.dontAffectFog = (light.flags & kRenLightDontAffectFog) != 0;
                v.staticSources[0] = light.capturedTexture;
                v.staticSources[1] = light.captureTarget;
                v.staticSources[2] = light.capturedTiles;
                v.staticSources[3] = light.captureTileTarget;
                if (directional) {
                    Frustum_InitFromProjection(&v.frustum, proj.basis, proj.projection);
                } else {
                    const float tangent = 1.0f / ConeScale(light.cosOuter);
                    Frustum_InitPerspective(&v.frustum, proj.basis, tangent, tangent, proj.nearDistance,
                                            proj.farDistance);
                    AddTurnedPlanes(&v.frustum, proj.basis, tangent, proj.nearDistance, proj.farDistance);
                }
                // Plane 4 keeps its normal and gets a new distance: an offset of 12 puts it 12
                // units from the light along its travel. Only culling changes, as the projection
                // and farNegated are already set.
                if (light.shadowFarOffset != 0.0f) {
                    // The far plane through the light's origin pulled back along its z axis.
                    const Vec4 n = v.frustum.planes[4];
                    const Vec4 at =
                        Vec4_Sub(proj.basis.r[3], Vec4_Scale(proj.basis.r[2], light.shadowFarOffset));
                    v.frustum.planes[4] = Vec4_Set(Vec4_GetX(n), Vec4_GetY(n), Vec4_GetZ(n), -Dot3(n, at));
                }
                // Lowering w slides plane 5 along its own normal by the offset; 0 leaves it in
                // place.
                v.frustum.planes[5] = Vec4_Set(Vec4_GetX(v.frustum.planes[5]), Vec4_GetY(v.frustum.planes[5]),
                                               Vec4_GetZ(v.frustum.planes[5]),
                                               Vec4_GetW(v.frustum.planes[5]) - light.shadowNearOffset);
                set.viewIds[set.count] = id;
                set.widths[set.count] = pass.resolution;
                set.heights[set.count] = pass.resolution;
                ++set.count;
            }
        }
    }
}

// Builds the world-to-texture matrix of a light's projected texture. It inverts the full world
// matrix, unlike LightBasis, so the light's roll turns the image. Without a texture the old matrix
// is left untouched.
void renBuildProjectorMatrix(renLightExtra* extra, const renLightRecord& light) {
    if (!extra->projectorTexture) return;
    Mat44 toLight;
    Mat44_InverseAffine(&toLight, FromFloats(light.world));
    Mat44 projection;
    if (light.type == kRenLightTypeSpot) {
        // For a spot the scale multiplies the cone's cotangent, so 2 halves the image's width.
        projection = renShadowPerspective(ConeScale(light.cosOuter) * extra->projectorScale, 0.1f,
                                          std::max(light.range, 0.2f));
    } else {
        // Here the scale is the width covered, the reverse of the spot case: 4 gives s = 0.5, so x
        // = 2 lands on the edge. Zero falls back to s = 1.
        const float s = extra->projectorScale != 0.0f ? 2.0f / extra->projectorScale : 1.0f;
        const float m[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
        projection = FromFloats(m);
    }
    // Clip to texture space: u = x / 2 + 1/2, v = 1/2 - y / 2 (w carried for the perspective).
    const float t[16] = {0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};
    // The spot's result still carries w, so u and v hold only after dividing by it.
    ToFloats(MulMatrices(MulMatrices(toLight, projection), FromFloats(t)), extra->projector);
}
