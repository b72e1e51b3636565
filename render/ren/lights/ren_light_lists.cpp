// Per-view light lists. Classification is one pass in server order, so the shadow budget goes to
// the earliest lights; placement then follows the class bits.
#include "render/ren/lights/ren_light_lists.h"

#include "core/math/frustum.h"
#include "core/math/vec4.h"
#include "core/memory/frame_allocator.h"
#include "core/system/debug_output.h"
#include "core/threads/job_group.h"
#include "render/dx11/dx_texture.h"
#include "render/ren/ren_shader.h"
#include "render/ren/views/ren_frame_jobs.h"
#include "render/ren/views/ren_targets.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace renlightlists {

// The culling's vectors are core math's, w kept 0.
using V3 = Vec4;
inline V3 Sub(V3 a, V3 b) {
    return Vec4_Sub(a, b);
}
inline V3 Add(V3 a, V3 b) {
    return Vec4_Add(a, b);
}
inline V3 Scale(V3 a, float s) {
    return Vec4_Scale(a, s);
}
// Only x, y and z enter the product, so a stray w does not change the culling's results.
inline float Dot(V3 a, V3 b) {
    return Vec4_GetX(Vec4_Dot3(a, b));
}
inline V3 Cross(V3 a, V3 b) {
    return Vec4_Cross3(a, b);
}
// Reads exactly three floats. The w of 0 means a point loaded here carries no implied 1, which is
// why ToClip adds the translation row itself.
inline V3 Load(const float* p) {
    return Vec4_Set(p[0], p[1], p[2], 0.0f);
}
// The zero vector is the fallback for input that has no direction; PyramidInView tests for that
// zero before it relies on an axis.
inline V3 Normalized(V3 a) {
    return Vec4_Normalize3(a, Vec4_Zero());
}

// Clip coordinates of a point under a row-vector matrix.
inline void ToClip(const float m[16], V3 v, float out[4]) {
    const float x = Vec4_GetX(v), y = Vec4_GetY(v), z = Vec4_GetZ(v);
    // Component c uses column c of the matrix, and m[12 + c] stands in for the point's w of 1.
    // There is no divide by w, so points behind the eye still compare correctly.
    for (int c = 0; c < 4; ++c) out[c] = x * m[c] + y * m[4 + c] + z * m[8 + c] + m[12 + c];
}

// The six clip planes as (a, b, c, d) in world space: w ± x, w ± y, z, w - z.
void ClipPlanes(const float m[16], float planes[6][4]) {
    for (int r = 0; r < 4; ++r) {
        // Row r supplies coefficient r of each plane, row 3 giving the constant d. With an
        // identity matrix planes[0] becomes (1, 0, 0, 1), that is x >= -1: inside is the
        // non-negative side for all six.
        const float x = m[r * 4 + 0], y = m[r * 4 + 1], z = m[r * 4 + 2], w = m[r * 4 + 3];
        planes[0][r] = w + x;
        planes[1][r] = w - x;
        planes[2][r] = w + y;
        planes[3][r] = w - y;
        planes[4][r] = z;
        planes[5][r] = w - z;
    }
}

} // namespace renlightlists

using namespace renlightlists;

namespace renlightlists {

// What the culling needs of a view, worked out once per list: the clip planes normalised and
// the view volume's corners.
struct ViewCull {
    // Unit normals pointing into the view, so a point put into a plane gives its signed world
    // distance.
    float planes[6][4];
    // The four near corners first, then the four far ones; PyramidInView needs only the set, not
    // the order.
    V3 corners[8];
};

// The planes come from the matrix alone, the corners from the position, axes, half-angle tangents
// and depth range. A caller that fills in just the matrix may use the planes but must not rely on
// the corners.
void InitViewCull(ViewCull* out, const renLightView& view) {
    ClipPlanes(view.viewProjection, out->planes);
    for (auto& p : out->planes) {
        // The length is that of the normal only, but the divide below covers d as well; otherwise
        // SphereInView could not compare the result with a radius.
        const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        // Without this case the divide would spread infinities or NaN. The replacement puts each
        // point at distance 1, so a sphere of radius 3 reads as crossing, which costs a pyramid
        // test but drops no light.
        if (len == 0.0f) {
            p[0] = p[1] = p[2] = 0.0f; // a degenerate plane culls nothing
            p[3] = 1.0f;
            continue;
        }
        for (float& e : p) e /= len;
    }
    // The view looks down its negative z axis, hence the -d below. At distance d the half width is
    // tanHalfX * d: a tangent of 0.5 at distance 10 puts the corners 5 units to each side.
    const V3 eye = Load(view.position);
    const V3 vx = Load(view.axes[0]), vy = Load(view.axes[1]), vz = Load(view.axes[2]);
    int n = 0;
    for (float d : {-view.nearNegated, view.farDistance})
        for (float sx : {-1.0f, 1.0f})
            for (float sy : {-1.0f, 1.0f})
                out->corners[n++] = Add(Add(eye, Scale(vz, -d)), Add(Scale(vx, sx * view.tanHalfX * d),
                                                                     Scale(vy, sy * view.tanHalfY * d)));
}

// 0 outside, 1 crossing a plane, 2 wholly inside.
int SphereInView(const ViewCull& cull, const float centre[3], float radius) {
    // Starts at inside and is only ever lowered. For radius 2, a plane distance of -3 ends the
    // test as outside, 1 lowers it to crossing, and 2 leaves it at inside. A sphere beyond a
    // corner of the view but not wholly behind one plane still counts as crossing, so the test
    // errs towards keeping a light.
    int result = 2;
    for (const auto& p : cull.planes) {
        const float d = p[0] * centre[0] + p[1] * centre[1] + p[2] * centre[2] + p[3];
        if (d < -radius) return 0;
        if (d < radius) result = 1;
    }
    return result;
}

// Looks for a separating plane in two rounds: first the pyramid's five points against the clip
// planes, then the view's eight corners against the pyramid's own five planes. True means no such
// plane was found, so a pyramid that narrowly misses the view may still pass.
bool PyramidInView(const renLightRecord& light, const renLightView& view, const ViewCull& cull) {
    const float c = light.cosOuter;
    // A cone this wide bounds nothing the sphere test has not already.
    if (!(c > 0.01f) || !(light.range > 0.0f)) return true;
    // The tangent follows from the cosine without an inverse cosine: 0.8 gives sqrt(0.36) / 0.8 =
    // 0.75. The max keeps a cosine rounded slightly above 1 from taking the root of a negative
    // number.
    const float tanOuter = std::sqrt(std::max(0.0f, 1.0f - c * c)) / c;
    const V3 apex = Load(light.world + 12);
    // The spot shines along the negative third row of its world matrix. Normalising the three rows
    // keeps scale in that matrix from changing the pyramid, whose size comes from the range and
    // the cone alone.
    const V3 dir = Normalized(Scale(Load(light.world + 8), -1.0f));
    const V3 u = Normalized(Load(light.world + 0));
    const V3 v = Normalized(Load(light.world + 4));
    // A collapsed axis cannot span a pyramid, so the light is kept on the sphere test's word.
    if (Dot(u, u) == 0.0f || Dot(v, v) == 0.0f || Dot(dir, dir) == 0.0f) return true;
    // Half the side of the square base, equal to the radius of the cone's base disc, so the square
    // encloses it. Range 10 and tangent 0.75 give 7.5.
    const float h = light.range * tanOuter;
    const V3 base = Add(apex, Scale(dir, light.range));
    // The base corners go round in order (+,+), (-,+), (-,-), (+,-). The side-plane loop below
    // needs this order, since it takes neighbouring entries as the two edges of one face.
    const V3 pts[5] = {apex, Add(base, Add(Scale(u, h), Scale(v, h))),
                       Add(base, Add(Scale(u, -h), Scale(v, h))), Add(base, Add(Scale(u, -h), Scale(v, -h))),
                       Add(base, Add(Scale(u, h), Scale(v, -h)))};

    // Wholly outside one clip plane: not in view.
    uint32_t outsideAll = 0x3F;
    // ANDing the outcodes leaves a bit only if all five points are outside that same plane. Codes
    // 9, 1, 1, 1, 1 leave 1 and reject the light; a mix of 1 and 2 leaves 0, because the pyramid
    // may then span the view.
    for (const V3& p : pts) {
        float q[4];
        ToClip(view.viewProjection, p, q);
        const uint32_t outside = (q[0] < -q[3] ? 1u : 0u) | (q[0] > q[3] ? 2u : 0u) |
                                 (q[1] < -q[3] ? 4u : 0u) | (q[1] > q[3] ? 8u : 0u) |
                                 (q[2] < 0.0f ? 16u : 0u) | (q[2] > q[3] ? 32u : 0u);
        outsideAll &= outside;
    }
    if (outsideAll) return false;

    // The view volume wholly outside one of the pyramid's planes: not in view.
    const V3 centroid = Add(apex, Scale(dir, light.range * 0.75f));
    // Turns the normal towards the centroid first, so the winding of the cross products does not
    // matter. Only signs are read, so the normals need no unit length.
    const auto viewOutside = [&](V3 normal, V3 point) {
        if (Dot(normal, Sub(centroid, point)) < 0.0f) normal = Scale(normal, -1.0f);
        // One view corner on or inside the plane is enough to show that it does not separate the
        // two volumes.
        for (const V3& k : cull.corners)
            if (Dot(normal, Sub(k, point)) >= 0.0f) return false;
        return true;
    };
    for (int i = 0; i < 4; ++i) {
        // Two neighbouring edges from the apex span one side face. The modulo closes the ring: for
        // i = 3 the face lies between pts[4] and pts[1].
        const V3 a = Sub(pts[1 + i], apex), b = Sub(pts[1 + (i + 1) % 4], apex);
        if (viewOutside(Cross(a, b), apex)) return false;
    }
    // The base is the fifth plane, its normal pointing back to the apex. It rejects spots that
    // face the view but whose range ends before reaching it.
    return !viewOutside(Scale(dir, -1.0f), base);
}

} // namespace renlightlists

// Answers true for a crossing sphere as well as for one wholly inside.
bool renLightSphereInClip(const float viewProjection[16], const float centre[3], float radius) {
    // Zeroed because InitViewCull also works out corners from the fields left unset here;
    // SphereInView reads the planes only, so those corners go unused.
    renLightView view{};
    std::memcpy(view.viewProjection, viewProjection, sizeof view.viewProjection);
    ViewCull cull;
    InitViewCull(&cull, view);
    return SphereInView(cull, centre, radius) != 0;
}

// Tests the pyramid without the sphere test before it, and derives the view's planes anew on each
// call. Code that tests many lights against one view should share one ViewCull, as
// renClassifyViewLights does.
bool renSpotPyramidInView(const renLightRecord& light, const renLightView& view) {
    ViewCull cull;
    InitViewCull(&cull, view);
    return PyramidInView(light, view, cull);
}

// The numbering is not carried straight through: shape type 2 becomes category 3 and type 3
// becomes category 2. The capsule gathering accepts categories 0 and 3, so a change here changes
// which shapes can occlude.
int32_t renOccluderShapeCategory(uint8_t shapeType) {
    switch (shapeType) {
    case 0:
    case 6:
        return 0;
    case 1:
        return 1;
    case 2:
        return 3;
    case 3:
        return 2;
    default:
        return 4;
    }
}

// Appends to what *stored already counts, so several calls can fill one array; the caller must set
// it to a valid count first. False means the array is full, including when the last shape just
// filled it, so a caller can stop there.
bool renCollectCapsuleOccluders(const renOccluderShape* shapes, int32_t count, const Frustum& frustum,
                                renCapsuleOccluder* out, int32_t* stored) {
    for (int32_t i = 0; i < count; ++i) {
        if (*stored >= kRenCapsuleOccluderCapacity) return false;
        const renOccluderShape& s = shapes[i];
        const int32_t category = renOccluderShapeCategory(s.shapeType);
        if (category != 0 && category != 3) continue;
        Mat44 joint, world;
        // Orthonormalising takes scale and shear out of the joint, so neither stretches the
        // shape's local offset or axis.
        Mat44_Orthonormalize(&joint, s.joint);
        // The middle argument is the output: world = local x joint, row vectors.
        Mat44::Mul(s.local, world, joint);
        // A sphere becomes a very short capsule of half height 0.001, so its segment still has a
        // direction and a length that is not zero.
        const float half = category == 3 ? s.halfHeight : 0.001f;
        const V3 centre =
            Vec4_Set(Mat44_Get(world, 3, 0), Mat44_Get(world, 3, 1), Mat44_Get(world, 3, 2), 0.0f);
        // The first row is the shape's long axis. It is not normalised, so scale in the local
        // matrix lengthens the segment; the length is therefore measured below and not taken as
        // twice the half height.
        const V3 axis =
            Vec4_Set(Mat44_Get(world, 0, 0), Mat44_Get(world, 0, 1), Mat44_Get(world, 0, 2), 0.0f);
        const V3 start = Sub(centre, Scale(axis, half));
        const V3 segment = Scale(axis, 2.0f * half);
        const float length = std::sqrt(Dot(segment, segment));
        const V3 middle = Add(start, Scale(segment, 0.5f));
        const Vec4 m = Vec4_Set(Vec4_GetX(middle), Vec4_GetY(middle), Vec4_GetZ(middle), 1.0f);
        // The test radius is far wider than the shape. Length 1 and radius 0.25 give 2 + 1 = 3,
        // while the capsule reaches only 0.75 from its middle, so occluders somewhat outside the
        // frustum are kept too.
        if (Frustum_IsSphereOutside(frustum, m, 2.0f * length + 4.0f * s.radius)) continue;
        renCapsuleOccluder& o = out[(*stored)++];
        o = renCapsuleOccluder{{Vec4_GetX(start), Vec4_GetY(start), Vec4_GetZ(start)},
                               s.radius,
                               {Vec4_GetX(segment), Vec4_GetY(segment), Vec4_GetZ(segment)},
                               length};
    }
    return *stored < kRenCapsuleOccluderCapacity;
}

namespace renlightlists {
// While this is null, the main view's list simply gets no capsules.
renCapsuleOccluderSource g_occluderSource = nullptr;
} // namespace renlightlists

// A plain store with no synchronisation, so it must not run while a list is being built.
void renSetCapsuleOccluderSource(renCapsuleOccluderSource source) {
    g_occluderSource = source;
}

// The arrays are borrowed from the server, not copied, and must stay valid and unchanged while
// lists are built from them.
renLightListInputs renLightListInputs_FromServer(const renLightServer& server) {
    renLightListInputs in;
    // Only the light count is clamped here; the GI volume count is limited where the volumes are
    // gathered.
    in.lightCount = std::min(server.visibleLightCount, kRenLightRecordCapacity);
    in.gpuLights = server.gpuLights;
    in.records = server.lightRecords;
    in.extras = server.lightExtras;
    in.giVolumes = server.giVolumes;
    in.giVolumeCount = server.giVolumeCount;
    in.fogMaps = server.fogMaps;
    in.fogMapCount = server.fogMapCount;
    in.mirrorRegions = server.mirrorRegions;
    in.mirrorRegionCount = server.mirrorRegionCount;
    return in;
}

// `classes` needs room for in.lightCount bytes. A byte of 0 means not listed; otherwise its bits
// decide the light's place in renBuildViewLightList. Returns the shadow maps taken, while
// *shadowed receives the number of lights that took them, which is smaller when a directional
// light uses several cascades.
uint32_t renClassifyViewLights(const renLightListInputs& in, const renLightView& view, uint8_t* classes,
                               uint32_t* shadowed) {
    uint32_t maps = 0, count = 0;
    bool directionalShadowed = false;
    ViewCull cull;
    InitViewCull(&cull, view);
    for (int32_t i = 0; i < in.lightCount; ++i) {
        // Cleared before any early exit below, since the array arrives uninitialised from scratch
        // memory.
        classes[i] = 0;
        const renLightRecord& r = in.records[i];
        if ((r.viewMask & view.viewMask) == 0) continue;
        const float* k = r.colour;
        const bool fill = r.type == 3;
        // A black light adds nothing and a neutral fill multiplies by one: neither is listed.
        if (!fill && k[0] == 0.0f && k[1] == 0.0f && k[2] == 0.0f) continue;
        if (fill && k[0] == 1.0f && k[1] == 1.0f && k[2] == 1.0f) continue;
        // A directional light has no position or range to cull by, so it passes on its mask and
        // colour alone.
        const bool directional = r.type == 2;
        if (!directional) {
            const int sphere = SphereInView(cull, r.world + 12, r.range);
            if (sphere == 0) continue;
            // A sphere wholly inside holds the apex well inside the view: the pyramid passes.
            if (sphere == 1 && r.type == 1 && !PyramidInView(r, view, cull)) continue;
        }
        uint8_t cls = kRenLightClassInView;
        if (r.flags & kRenLightCastsShadow) {
            // A directional light pays one map per cascade, at most four, and any other light pays
            // one.
            const uint32_t cost = directional ? std::min<uint32_t>(r.numCascades, 4) : 1;
            // A light that does not fit stays listed without a shadow, and the search goes on:
            // with one map left, a three-cascade directional light is refused while a later spot
            // can still take it.
            const bool fits = maps + cost <= kRenShadowMapBudget;
            // One directional light at most gets a shadow. The placement counts on this, as it
            // reserves the single slot 0 for it.
            if (fits && directional && !directionalShadowed) {
                cls = kRenLightClassInView | kRenLightClassShadowed | kRenLightClassDirectional;
                directionalShadowed = true;
                maps += cost;
                ++count;
            } else if (fits && !directional) {
                cls = kRenLightClassInView | kRenLightClassShadowed;
                maps += cost;
                ++count;
            }
        }
        classes[i] = cls;
    }
    *shadowed = count;
    return maps;
}

namespace renlightlists {

// A block at the top of the frame allocator, given back when it goes out of scope.
class ScopedTopBlock {
public:
    // The bookmark is taken before anything is allocated, and rounded down to a multiple of 8 to
    // match the alignment Allocate asks for, as 1003 would become 1000. The allocator must not be
    // null.
    explicit ScopedTopBlock(AtomicFrameAllocator* frame) : frame_(frame) {
        bookmark_ = frame->range.end.load(std::memory_order_acquire) & ~uint64_t{7};
    }
    ~ScopedTopBlock() { frame_->ReplaceBlock(bookmark_); }
    void* Allocate(uint32_t size) { return frame_->AllocateFromTop(size, 8); }

private:
    AtomicFrameAllocator* frame_;
    uint64_t bookmark_ = 0;
};

// With a null source this only reserves uninitialised room for the caller to fill. A count of zero
// or less returns null without clearing *ok, so null alone does not mean failure. *ok is never set
// back to true, so one flag can serve a series of calls and be checked once.
template <class T> T* CopyOut(AtomicFrameAllocator* frame, const T* from, int32_t count, bool* ok) {
    if (count <= 0) return nullptr;
    T* to = static_cast<T*>(frame->Allocate(static_cast<uint32_t>(sizeof(T) * count), 16));
    if (!to) {
        *ok = false;
        return nullptr;
    }
    if (from) std::memcpy(static_cast<void*>(to), from, sizeof(T) * count);
    return to;
}

} // namespace renlightlists

// Runs in a fixed order: classify, count, reserve exact sizes, gather the main view's extra data,
// then place the lights. On failure the list is left empty, without half-filled arrays, and
// *shadowRequests is null.
bool renBuildViewLightList(renLightList* list, const renLightListInputs& in, const renLightView& view,
                           AtomicFrameAllocator* frame, renShadowViewTable* shadowViews,
                           renShadowRequest** shadowRequests) {
    *list = renLightList{};
    if (shadowRequests) *shadowRequests = nullptr;
    if (!frame) return false;
    // The class bytes are needed only during this call. Taking them from the top keeps them apart
    // from the results, which are allocated normally and must last the frame.
    ScopedTopBlock scratch(frame);
    uint8_t* classes = nullptr;
    if (in.lightCount > 0) {
        classes = static_cast<uint8_t*>(scratch.Allocate(static_cast<uint32_t>(in.lightCount)));
        if (!classes) return false;
    }
    uint32_t shadowed = 0;
    list->shadowMaps = renClassifyViewLights(in, view, classes, &shadowed);
    uint32_t listed = 0;
    for (int32_t i = 0; i < in.lightCount; ++i) listed += classes[i] != 0;

    bool ok = true;
    // Room only; copyRun fills all three arrays further down. The extras are reserved even when
    // the inputs have none, because default ones are written then.
    list->gpuLights = CopyOut<renGpuLight>(frame, nullptr, static_cast<int32_t>(listed), &ok);
    list->extras = CopyOut<renLightExtra>(frame, nullptr, static_cast<int32_t>(listed), &ok);
    list->records = CopyOut<renLightRecord>(frame, nullptr, static_cast<int32_t>(listed), &ok);

    if (view.viewId == 0) {
        // GI volumes in the view's frustum with their SH0 resident, nearest first; equal
        // distances keep server order.
        Frustum frustum;
        Mat44 camera;
        // Builds the camera matrix from the view's parts: the axes fill the rows from the start
        // and the position goes in at float 12, the translation row.
        std::memcpy(&camera, view.axes, sizeof view.axes);
        std::memcpy(reinterpret_cast<float*>(&camera) + 12, view.position, sizeof view.position);
        Frustum_InitPerspective(&frustum, camera, view.tanHalfX, view.tanHalfY, -view.nearNegated,
                                view.farDistance);
        int32_t gi = 0;
        // The loop's limit matches this array's size, so volumes past the capacity are not
        // considered even if earlier ones were rejected.
        int32_t giIndex[kRenGIVolumeCapacity];
        for (int32_t i = 0; i < std::min(in.giVolumeCount, kRenGIVolumeCapacity); ++i) {
            const renGIVolumeRecord& g = in.giVolumes[i];
            if ((g.viewMask & view.viewMask) == 0 || !g.sh[0]) continue;
            const float* w = g.world;
            // The matrix rows are the box's full edges, whereas the frustum test takes half axes:
            // a row of (4, 0, 0) becomes (2, 0, 0).
            const Vec4 a = Vec4_Set(w[0] * 0.5f, w[1] * 0.5f, w[2] * 0.5f, 0.0f);
            const Vec4 b = Vec4_Set(w[4] * 0.5f, w[5] * 0.5f, w[6] * 0.5f, 0.0f);
            const Vec4 c = Vec4_Set(w[8] * 0.5f, w[9] * 0.5f, w[10] * 0.5f, 0.0f);
            const Vec4 s = Vec4_Set(w[12], w[13], w[14], 1.0f);
            if (Frustum_IsBoxOutside(frustum, a, b, c, s)) continue;
            giIndex[gi++] = i;
        }
        // Capsule and sphere occluders, gathered in scratch and copied out.
        if (g_occluderSource) {
            renCapsuleOccluder occluders[kRenCapsuleOccluderCapacity];
            int32_t stored = 0;
            g_occluderSource(frustum, occluders, &stored);
            // Bounds the copy below to the stack array, whatever count the source reports.
            stored = std::clamp(stored, 0, kRenCapsuleOccluderCapacity);
            list->capsules = CopyOut(frame, occluders, stored, &ok);
            if (list->capsules) list->capsuleCount = stored;
        }
        list->giVolumes = CopyOut<renGIVolumeRecord>(frame, nullptr, gi, &ok);
        // Null when no volume passed as well as when the allocation failed; the shared flag tells
        // the two apart later.
        if (list->giVolumes) {
            float dist[kRenGIVolumeCapacity];
            const V3 eye = Load(view.position);
            for (int32_t k = 0; k < gi; ++k) {
                const V3 d = Sub(Load(in.giVolumes[giIndex[k]].world + 12), eye);
                // Squared distances order the volumes just as true ones would, without a square
                // root.
                dist[k] = Dot(d, d);
            }
            // An insertion sort that moves indices and distances together. The strict comparison
            // makes it stable: for distances 9, 4, 4 both fours move ahead of the nine and keep
            // their own order.
            for (int32_t k = 1; k < gi; ++k) {
                const int32_t idx = giIndex[k];
                const float key = dist[k];
                int32_t j = k - 1;
                for (; j >= 0 && dist[j] > key; --j) {
                    giIndex[j + 1] = giIndex[j];
                    dist[j + 1] = dist[j];
                }
                giIndex[j + 1] = idx;
                dist[j + 1] = key;
            }
            for (int32_t k = 0; k < gi; ++k) list->giVolumes[k] = in.giVolumes[giIndex[k]];
            list->giVolumeCount = gi;
        }
        // Fog maps sharing the view mask, last map first.
        int32_t fog = 0;
        // Counting first gives the exact size to reserve. The fill loop must use the same mask
        // test, or it would write past the array or leave entries unset.
        for (int32_t i = 0; i < in.fogMapCount; ++i) fog += (in.fogMaps[i].viewMask & view.viewMask) != 0;
        list->fogMaps = CopyOut<renFogDensityMapRecord>(frame, nullptr, fog, &ok);
        if (list->fogMaps) {
            int32_t k = 0;
            for (int32_t i = in.fogMapCount - 1; i >= 0; --i)
                if (in.fogMaps[i].viewMask & view.viewMask) list->fogMaps[k++] = in.fogMaps[i];
            list->fogMapCount = fog;
        }
    }
    // Unlike the data above, the mirror regions go to each view's list, all of them and in their
    // given order.
    list->mirrorRegions = CopyOut(frame, in.mirrorRegions, in.mirrorRegionCount, &ok);
    if (list->mirrorRegions) list->mirrorRegionCount = in.mirrorRegionCount;
    // One check covers each CopyOut so far. It must come before the placement, which writes
    // through the pointers without testing them.
    if (!ok) {
        *list = renLightList{};
        return false;
    }

    // Shadowed directional at 0, other shadowed after it, then the unshadowed, each in server order.
    uint32_t nextDirectional = 0;
    // Becomes 1 if a shadowed directional light exists, leaving slot 0 free for it. Server order
    // spot shadowed, directional shadowed, point unshadowed, point shadowed gives slots 1, 0, 3,
    // 2.
    uint32_t nextShadowed = 0;
    for (int32_t i = 0; i < in.lightCount; ++i)
        if ((classes[i] & (kRenLightClassShadowed | kRenLightClassDirectional)) ==
            (kRenLightClassShadowed | kRenLightClassDirectional))
            nextShadowed = 1;
    uint32_t nextUnshadowed = shadowed;
    // Lights next to each other in server order mostly land next to each other: they are
    // copied a run at a time (one record at a time was a slow string move each).
    int32_t runFrom = 0;
    uint32_t runAt = 0, runLength = 0;
    // Does nothing for an empty run, which covers both the first light and a view without any.
    const auto copyRun = [&] {
        if (runLength == 0) return;
        std::memcpy(static_cast<void*>(list->gpuLights + runAt), in.gpuLights + runFrom,
                    sizeof(renGpuLight) * runLength);
        std::memcpy(static_cast<void*>(list->records + runAt), in.records + runFrom,
                    sizeof(renLightRecord) * runLength);
        if (in.extras)
            std::memcpy(static_cast<void*>(list->extras + runAt), in.extras + runFrom,
                        sizeof(renLightExtra) * runLength);
        else
            for (uint32_t k = 0; k < runLength; ++k) list->extras[runAt + k] = renLightExtra{};
    };
    for (int32_t i = 0; i < in.lightCount; ++i) {
        const uint8_t cls = classes[i];
        if (!cls) continue;
        uint32_t at;
        if (!(cls & kRenLightClassShadowed))
            at = nextUnshadowed++;
        else if (cls & kRenLightClassDirectional)
            at = nextDirectional++;
        else
            at = nextShadowed++;
        // A run grows only while source and destination both stay adjacent: lights 4, 5, 6 bound
        // for slots 2, 3, 4 go in one copy. An unlisted light in between breaks the run.
        if (runLength > 0 && at == runAt + runLength && i == runFrom + static_cast<int32_t>(runLength)) {
            ++runLength;
            continue;
        }
        copyRun();
        runFrom = i;
        runAt = at;
        runLength = 1;
    }
    // The last run is still pending when the loop ends and would otherwise be lost.
    copyRun();
    list->lightCount = listed;
    list->shadowedCount = shadowed;

    if (view.viewId == 0 && shadowViews && shadowRequests && shadowed > 0) {
        // The flag is known to be true at this point, so a false one can only come from this
        // allocation. Request j belongs to light j of the finished list, an index match that the
        // compaction relies on.
        auto* requests = CopyOut<renShadowRequest>(frame, nullptr, static_cast<int32_t>(shadowed), &ok);
        if (!ok) {
            *list = renLightList{};
            return false;
        }
        renBuildShadowViews(shadowViews, *list, view, renShadowSettings_Get(), requests);
        *shadowRequests = requests;
    }
    return true;
}

// Lights come from list0 alone, shadow maps from each set. When the first set or the list is
// missing, lightTable stays as the fresh struct has it and the table is not touched.
void renFillParticleLighting(renParticleLighting* lighting, renLightConstants* table,
                             const renLightSet* const sets[kRenLightSetCount], const renLightList* list0,
                             const void* defaultShadow) {
    *lighting = renParticleLighting{};
    lighting->defaultShadow = defaultShadow;
    if (sets[0] == nullptr || list0 == nullptr) return; // no lights this frame: the sprites read none
    // The sprites sum every slot: a light left from an earlier frame would still shine.
    std::memset(static_cast<void*>(table->lights), 0, sizeof table->lights);
    const uint32_t n = list0->gpuLights != nullptr
                           ? std::min<uint32_t>(list0->lightCount, uint32_t(kRenConstantLightCapacity))
                           : 0;
    for (uint32_t i = 0; i < n; ++i) {
        table->lights[i] = list0->gpuLights[i];
        table->lights[i].projector = -1; // the sprites take no projector
    }
    lighting->lightTable = table;
    for (int32_t s = 0; s < kRenLightSetCount; ++s) {
        const renLightSet* set = sets[s];
        if (set == nullptr || set->shadows == nullptr) continue;
        // The maps are packed: lights without one are skipped, so a slot's number is not the
        // light's index.
        int32_t& count = lighting->shadowMapCount[s];
        for (int32_t l = 0; l < set->firstGroupCount && count < kRenParticleShadowSlots; ++l)
            if (const DxTexture* map = set->shadows[l].map; map != nullptr && map->srv != nullptr)
                lighting->shadowMaps[s][count++] = map->srv;
    }
}

// Works in dependent steps: projector indices are assigned first, shadows placed next, and the
// constant block filled last from the arrays as they then stand. Null `constants` or `shadows`
// skip their step. On failure *out is empty.
bool renCompactViewLightList(renCompactLightList* out, const renLightList& list, renLightConstants* constants,
                             AtomicFrameAllocator* frame, const renShadowPlacement* shadows) {
    *out = renCompactLightList{};
    if (!frame) return false;
    renLightList& c = out->list;
    // The header reads the list's arrays, which live as long as it does (the frame) and which
    // nothing writes once built: only the GPU lights and extras the projectors change are
    // copied, and only when a projector is taken. A second copy of every view's lights was most
    // of the compaction's time.
    c = list;
    bool ok = true;
    const auto n = static_cast<int32_t>(list.lightCount);
    // Shadowed lights past the first 12 keep their place but lose their shadow.
    c.shadowedCount = std::min(list.shadowedCount, kRenCompactShadowedCapacity);
    // With 15 shadowed lights and the capacity of 12, this is 3. Those lights keep their index, so
    // nothing after them moves.
    out->droppedShadows = list.shadowedCount - c.shadowedCount;

    bool copied = false;
    for (int32_t i = 0; i < n && list.extras; ++i) {
        if (!list.extras[i].projectorTexture) continue;
        if (out->projectorCount == kRenProjectorCapacity) {
            ++out->droppedProjectors;
            continue;
        }
        // Until the first projector is taken, c points at the same arrays as `list`. Writing
        // through it without this copy would change the built list for its other readers.
        if (!copied) {
            c.gpuLights = CopyOut(frame, list.gpuLights, n, &ok);
            c.extras = CopyOut(frame, list.extras, n, &ok);
            if (!ok) {
                *out = renCompactLightList{};
                return false;
            }
            copied = true;
        }
        // The index is stored before the count goes up, so the light's number and its texture's
        // slot agree.
        c.gpuLights[i].projector = out->projectorCount;
        out->projectorTextures[out->projectorCount++] = c.extras[i].projectorTexture;
        renBuildProjectorMatrix(&c.extras[i], c.records[i]);
    }
    if (shadows && shadows->requests && shadows->placer && shadows->views && shadows->settings) {
        // Views of the lights that lost their shadow above are not drawn.
        for (uint32_t j = c.shadowedCount; j < list.shadowedCount; ++j)
            for (const renShadowViewSet& set : shadows->requests[j].sets)
                for (int32_t v = 0; v < std::min<int32_t>(set.count, kRenShadowSetViews); ++v)
                    if (renShadowView* view = renShadowView_Get(shadows->views, set.viewIds[v]))
                        view->skipped = true;
        out->shadowRecords =
            CopyOut<renShadowRecord>(frame, nullptr, static_cast<int32_t>(c.shadowedCount), &ok);
        out->nearRecord = CopyOut<renShadowRecord>(frame, nullptr, 1, &ok);
        if (!ok) {
            *out = renCompactLightList{};
            return false;
        }
        renShadowPlacer& placer = *shadows->placer;
        // A first run counts as changed because there is no earlier signature to compare with. The
        // new one is stored before the placer is called, so the comparison has to be made here.
        const bool changed = !placer.hasSignature || placer.signature != shadows->signature;
        placer.signature = shadows->signature;
        placer.hasSignature = true;
        placer.AllocateShadowMaps(c, shadows->requests, changed, shadows->views, *shadows->settings,
                                  shadows->frame, out->shadowRecords, out->nearRecord, constants);
    }
    // Views without a constant block end here, with their list and projectors done.
    if (!constants) return true;
    const int32_t inBlock = std::min(n, kRenConstantLightCapacity);
    for (int32_t i = 0; i < inBlock; ++i) {
        constants->lights[i] = c.gpuLights[i];
        // A negative index means no projector; the range test also keeps other values from
        // indexing outside the projector table.
        const int32_t p = c.gpuLights[i].projector;
        if (p < 0 || p >= kRenProjectorCapacity) continue;
        // Copies the matrix transposed: slot 1 of the block takes element 4 of the light's matrix.
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                constants->projectors[p][r * 4 + k] = c.extras[i].projector[k * 4 + r];
    }
    out->lightsInBlock = static_cast<uint32_t>(inBlock);
    // Lights past the block's capacity remain in the compact list and are only counted here.
    out->droppedLights = static_cast<uint32_t>(n - inBlock);
    return true;
}

namespace renlightlists {
// Shared by the build, the job and the accessors, without a lock. What keeps them apart is order:
// the build and the kick both wait for the running job before they go on.
renLightViewLists g_lists;
renParticleLighting g_particleLighting;
} // namespace renlightlists

renParticleLighting& renParticleLightingRef() {
    return renlightlists::g_particleLighting;
}

namespace renlightlists {

// Views 2 and 3 share the second block, so it reflects whichever was compacted last. Any other
// view gets null, which the compaction accepts.
renLightConstants* ConstantsFor(int32_t viewId) {
    if (viewId == 0) return &g_lists.constants[0];
    if (viewId == 2 || viewId == 3) return &g_lists.constants[1];
    return nullptr;
}
} // namespace renlightlists

namespace renlightlists {

// What the view light job compacts with: set by the build, read by the job.
struct ViewLightJobState {
    // Set even when null, so the job then compacts nothing instead of using an earlier frame's
    // allocator.
    AtomicFrameAllocator* frame = nullptr;
    renShadowPlacement placement;
    // The group to wait for, or null when none is pending.
    tb::Scheduler::JobGroup* group = nullptr;
    tb::Scheduler::JobGroup* followUp = nullptr;
    // Raised by each kick and lowered at the end of each job run; reaching zero releases the
    // follow-up group.
    std::atomic<int32_t> outstanding{0};
};
ViewLightJobState g_job;

// The view ids arrive as a pointer packed into 64 bits, so the memory behind it must outlive the
// job, which the kick ensures by using the frame allocator.
void ViewLightJobEntry(tb::Scheduler::JobParams*, uint64_t ids, uint64_t count) {
    renLightServer_ViewLightJob(reinterpret_cast<const int32_t*>(ids), static_cast<int32_t>(count));
}

} // namespace renlightlists

// Call this before the kick: the job reads the lists and the placement prepared here. Without a
// frame allocator all results are emptied and the light sets withdrawn.
void renLightServer_BuildViewLists(const renLightServer& server, AtomicFrameAllocator* frame) {
    // The job reads what is rebuilt here.
    renLightServer_WaitViewLightJob();
    for (renLightList& l : g_lists.lists) l = renLightList{};
    for (renCompactLightList& l : g_lists.compact) l = renCompactLightList{};
    g_lists.shadowRequests = nullptr;
    renShadowViewTable& shadowViews = renShadowViews();
    renShadowViews_BeginFrame(&shadowViews, server.frameParity);
    g_job.frame = frame;
    if (!frame) {
        renLightServer_WithdrawLightSets();
        return;
    }
    const renLightListInputs in = renLightListInputs_FromServer(server);
    renShadowPlacement& placement = g_job.placement;
    placement = renShadowPlacement{};
    placement.placer = &renShadowPlacer_Get();
    placement.views = &shadowViews;
    placement.settings = &renShadowSettings_Get();
    placement.frame = server.frameNumber;
    // Taken over the server's lights as a whole rather than one view's, so turning the camera does
    // not by itself change which records go into it.
    placement.signature = renShadowStaticSignature(in.records, in.lightCount);
    for (int32_t i = 0; i < std::min(server.viewCount, kRenLightViewCapacity); ++i) {
        const renLightView& view = server.views[i];
        const int32_t id = view.viewId;
        if (id < 0 || id >= kRenLightViewCapacity) continue;
        renShadowRequest* requests = nullptr;
        if (!renBuildViewLightList(&g_lists.lists[id], in, view, frame, &shadowViews, &requests)) {
            // The failed view's list was reset by the build, so later readers find it empty rather
            // than stale.
            ++g_lists.failed;
            continue;
        }
        if (id == 0) g_lists.shadowRequests = requests;
    }
    placement.requests = g_lists.shadowRequests;
    // Only the main view has shadow views; their maps are tiles of the atlas target.
    const renLightSetShadowInputs shadows{g_lists.shadowRequests, &shadowViews,
                                          renGetRenderTarget(kRenShadowAtlasTarget)};
    // Recording reads the sets after this update: no job holds the old ones now.
    const renLightSet* handed[kRenLightSetCount] = {};
    for (int32_t i = 0; i < kRenLightSetCount; ++i) {
        renLightSet& set = g_lists.sets[i];
        // A set is built only if a view with that id was gathered this frame. Otherwise null is
        // handed over below, so that nothing draws with a set from an earlier frame.
        const bool collected =
            std::any_of(server.views, server.views + std::min(server.viewCount, kRenLightViewCapacity),
                        [i](const renLightView& v) { return v.viewId == i; });
        const bool built =
            collected && renBuildLightSet(&set, g_lists.lists[i], frame, i == 0 ? &shadows : nullptr);
        // The set's address is the same each frame while its contents are rebuilt in place, so
        // readers must be done with the old contents before this loop starts.
        renSetLightSet(i, built ? &set : nullptr);
        handed[i] = built ? &set : nullptr;
    }
    const DxTexture* fallback = renDefaultTexture(kRenDefault2D);
    renFillParticleLighting(&g_particleLighting, &g_lists.particleTable, handed, &g_lists.lists[0],
                            fallback != nullptr ? fallback->srv : nullptr);
}

void renLightServer_WithdrawLightSets() {
    for (int32_t i = 0; i < kRenLightSetCount; ++i) {
        // The pointer is withdrawn before the set is cleared, so the registered set is not one
        // that is being emptied.
        renSetLightSet(i, nullptr);
        g_lists.sets[i] = renLightSet{};
    }
    g_particleLighting = renParticleLighting{};
}

// Runs as a job, or directly on the kicking thread when no job could be made. Each call must be
// matched by one increment of `outstanding`, as the kick does, or the count at the end goes wrong.
void renLightServer_ViewLightJob(const int32_t* viewIds, int32_t count) {
    for (renCompactLightList& l : g_lists.compact) l = renCompactLightList{};
    AtomicFrameAllocator* frame = g_job.frame;
    int32_t outside = 0;
    // A null frame skips the work but not the countdown below, so a follow-up group is still
    // released.
    for (int32_t i = 0; frame && i < count; ++i) {
        const int32_t id = viewIds[i];
        if (id < 0 || id >= kRenLightViewCapacity) {
            ++outside;
            continue;
        }
        // Only the main view places shadows, so the placer needs no lock.
        const bool main = id == 0 && g_job.placement.requests;
        if (!renCompactViewLightList(&g_lists.compact[id], g_lists.lists[id], ConstantsFor(id), frame,
                                     main ? &g_job.placement : nullptr))
            ++g_lists.failed;
    }
    // The block has an entry per index 0-44 only.
    if (outside > 0) tb::DebugPrintf("renLight: %d light indices outside 0-44 skipped\n", outside);
    // fetch_sub returns the value before the decrement, so 1 marks the last run: of two
    // outstanding, the first sees 2 and the second sees 1 and kicks. Acquire-release ordering lets
    // that last run see what the others wrote.
    if (g_job.outstanding.fetch_sub(1, std::memory_order_acq_rel) == 1 && g_job.followUp)
        KickGroupIfNotKicked(g_job.followUp);
}

// True means the work went to a job group and has to be waited for; false means it has already run
// on this thread.
bool renLightServer_KickViewLightJob(const renLightServer& server, AtomicFrameAllocator* frame) {
    renLightServer_WaitViewLightJob();
    int32_t count = 0;
    int32_t local[kRenLightViewCapacity];
    for (int32_t i = 0; i < std::min(server.viewCount, kRenLightViewCapacity); ++i)
        local[count++] = server.views[i].viewId;
    // The job may start after this function returns, so it cannot read the stack array and gets a
    // copy in frame memory. The stack array serves the direct calls.
    void* ids =
        frame ? frame->Allocate(static_cast<uint32_t>(sizeof(int32_t) * kRenLightViewCapacity), 8) : nullptr;
    void* memory =
        frame ? frame->Allocate(sizeof(tb::Scheduler::JobGroup), alignof(tb::Scheduler::JobGroup)) : nullptr;
    // Raised before either path is chosen, because the job function lowers it on both.
    g_job.outstanding.fetch_add(1, std::memory_order_acq_rel);
    if (!ids || !memory) {
        renLightServer_ViewLightJob(local, count);
        return false;
    }
    std::memcpy(ids, local, sizeof(int32_t) * static_cast<size_t>(count));
    tb::Scheduler::JobGroup* group = JobGroup_Construct(memory, &frame->range, 0, 1, 1, false, "Job counter");
    uint64_t entry = 0;
    JobEntry_Make(&entry, &ViewLightJobEntry, 0);
    if (group->AppendJobs(&entry, reinterpret_cast<uint64_t>(ids), static_cast<uint64_t>(count), 1, nullptr,
                          0) < 0) {
        renLightServer_ViewLightJob(local, count);
        return false;
    }
    // Stored before the kick, so a wait can find the group even while it is only deferred.
    g_job.group = group;
    renKickOrDeferJobGroup(group);
    return true;
}

void renLightServer_WaitViewLightJob() {
    tb::Scheduler::JobGroup* group = g_job.group;
    if (!group) return;
    // A group still deferred would never finish: it runs now, and leaves the list.
    if (renTakeDeferredJobGroup(group)) group->Kick();
    group->Wait(true);
    // Makes a second wait return at once, and drops the pointer before the frame memory that holds
    // the group is reused.
    g_job.group = nullptr;
}

// The job reads this without a lock, so set it before the kick. It stays in force for later jobs
// until replaced; null means no follow-up.
void renLightServer_SetViewLightFollowUp(tb::Scheduler::JobGroup* group) {
    g_job.followUp = group;
}

// An id in range gives a non-null pointer even if the view was not gathered, in which case the
// list is empty. The contents hold until the next build.
const renLightList* renLightServer_ViewList(int32_t viewId) {
    if (viewId < 0 || viewId >= kRenLightViewCapacity) return nullptr;
    return &g_lists.lists[viewId];
}

// Null when the main view has no shadowed lights or its list failed.
const renShadowRequest* renLightServer_ShadowRequests() {
    return g_lists.shadowRequests;
}

// The job writes these lists, so call renLightServer_WaitViewLightJob before reading one.
const renCompactLightList* renLightServer_CompactList(int32_t viewId) {
    if (viewId < 0 || viewId >= kRenLightViewCapacity) return nullptr;
    return &g_lists.compact[viewId];
}

// Null for views without a block; otherwise the same wait applies as for the compact lists.
const renLightConstants* renLightServer_Constants(int32_t viewId) {
    return ConstantsFor(viewId);
}
