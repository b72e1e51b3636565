// A draw through the stage programs: vertex fetch, the vertex stage, primitive assembly with
// strip cuts, clipping, the viewport transform and set-up on the calling thread, then the tiles
// on the layer's threads.
#include "shim/d3d11/detail/factories.h"
#include "shim/d3d11/detail/raster_internal.h"
#include "shim/d3d11/raster.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <strings.h>

namespace d3d11 {
namespace {

using detail::DrawSetup;
using detail::Primitive;
using detail::PrimKind;
using detail::VertexStore;

// 32 x 32: a few meshes over part of the frame still give every thread tiles of its own.
constexpr int32_t kTileSize = 32;
// Smallest w that clipping lets through. It keeps 1/w positive and no larger than about a million
// when Screen divides by it.
constexpr float kMinW = 1.0e-6f;
// Screen coordinates stay within this many pixels of the origin (the guard band).
constexpr double kGuardPixels = 1 << 20;

// One vertex shader input resolved against the input layout, worked out once per draw so that
// Fetch needs no name lookups per vertex. With neither a system value nor a buffer the input reads
// as zeros.
struct FetchElement {
    bool fromBuffer = false;
    D3D_NAME system = D3D_NAME_UNDEFINED;
    UINT slot = 0;
    uint64_t offset = 0;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    UINT bytes = 0;
    bool perInstance = false;
    UINT stepRate = 0;
    bool integer = false;
    bool plainFloats = false; // 32-bit float channels only: the bytes are the values
};

// Matches the vertex program's inputs to layout elements on construction, then reads them vertex
// by vertex. It keeps a reference to the pipeline state, so the state must outlive it and stay
// unchanged meanwhile. Fetch changes no member, which lets several pool threads share one object.
class InputAssembler {
public:
    InputAssembler(const PipelineState& state, const ShaderProgram& vertexProgram, UINT startInstance)
        : state_(state), startInstance_(startInstance) {
        // The cap keeps the count within elements_ here and within the `fetched` array that the
        // draw passes to Fetch.
        count_ = static_cast<UINT>(std::min<size_t>(vertexProgram.inputs.size(), kMaxVertexInputs));
        // Element offsets with APPEND_ALIGNED resolved per slot, in layout order.
        std::vector<uint64_t> offsets;
        if (state.inputLayout != nullptr) {
            // Running end of the last element in each slot. A 12-byte element at offset 0 moves
            // its slot's end to 12, so an append-aligned element that follows in the same slot
            // starts at 12. Elements of other slots do not disturb it.
            uint64_t slotEnd[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
            for (const D3D11_INPUT_ELEMENT_DESC& element : state.inputLayout->Elements()) {
                const uint64_t at = element.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT
                                        ? slotEnd[element.InputSlot]
                                        : element.AlignedByteOffset;
                offsets.push_back(at);
                slotEnd[element.InputSlot] = at + GetFormatInfo(element.Format).bytes;
            }
        }
        for (UINT i = 0; i < count_; ++i) {
            const ShaderSignatureEntry& input = vertexProgram.inputs[i];
            FetchElement& fetch = elements_[i];
            fetch.system = input.systemValue;
            // System values are generated in Fetch and never come from a buffer, so they skip the
            // search; without a layout there is nothing to search.
            if (input.systemValue != D3D_NAME_UNDEFINED || state.inputLayout == nullptr) continue;
            const auto& layout = state.inputLayout->Elements();
            for (size_t e = 0; e < layout.size(); ++e) {
                const D3D11_INPUT_ELEMENT_DESC& element = layout[e];
                // Semantic names match without regard to case, as in Direct3D, while the index has
                // to be equal.
                if (element.SemanticIndex != input.semanticIndex ||
                    strcasecmp(element.SemanticName, input.semanticName.c_str()) != 0)
                    continue;
                fetch.fromBuffer = true;
                fetch.slot = element.InputSlot;
                fetch.offset = offsets[e];
                fetch.format = element.Format;
                fetch.bytes = GetFormatInfo(element.Format).bytes;
                fetch.perInstance = element.InputSlotClass == D3D11_INPUT_PER_INSTANCE_DATA;
                fetch.stepRate = element.InstanceDataStepRate;
                const NumberType type = GetFormatInfo(element.Format).channels[0].type;
                // The first channel's type decides for the whole element whether its bits are
                // passed on as integers.
                fetch.integer = type == NumberType::kUint || type == NumberType::kSint;
                const DXGI_FORMAT f = element.Format;
                fetch.plainFloats = f == DXGI_FORMAT_R32G32B32A32_FLOAT || f == DXGI_FORMAT_R32G32B32_FLOAT ||
                                    f == DXGI_FORMAT_R32G32_FLOAT || f == DXGI_FORMAT_R32_FLOAT;
            }
        }
    }

    UINT Count() const { return count_; }

    // `vertex` is the index plus base vertex (negative reads zero).
    void Fetch(int64_t vertex, UINT vertexId, UINT instance, Float4* out) const {
        for (UINT i = 0; i < count_; ++i) {
            const FetchElement& e = elements_[i];
            Float4& value = out[i];
            value = {{0.0f, 0.0f, 0.0f, 0.0f}};
            if (e.system == D3D_NAME_VERTEX_ID) {
                // The integer goes through FromUint like the other integer inputs, since the
                // register type is float.
                value.v[0] = FromUint(vertexId);
                continue;
            }
            if (e.system == D3D_NAME_INSTANCE_ID) {
                value.v[0] = FromUint(instance);
                continue;
            }
            if (!e.fromBuffer) continue;
            // Per-instance data advances once every stepRate instances: with a start instance of
            // 10, a rate of 2 and instance 5 the element read is 10 + 5 / 2 = 12. A rate of 0
            // keeps every instance on the start instance's element.
            const int64_t index = e.perInstance ? static_cast<int64_t>(startInstance_) +
                                                      (e.stepRate != 0 ? instance / e.stepRate : 0)
                                                : vertex;
            // Stays zero when no buffer is bound, the index is negative or the element would end
            // past the buffer. Those reads are then decoded like zero bytes from a buffer instead
            // of failing.
            uint8_t element[16] = {};
            ID3D11Buffer* buffer = state_.vertexBuffers[e.slot];
            if (buffer != nullptr && index >= 0) {
                const uint64_t at =
                    state_.offsets[e.slot] + static_cast<uint64_t>(index) * state_.strides[e.slot] + e.offset;
                // The whole element has to fit: a 12-byte element at byte 90 of a 100-byte buffer
                // reads as zeros, not as its first 10 bytes. The second test keeps the copy within
                // the 16-byte local array.
                if (at + e.bytes <= buffer->ByteSize() && e.bytes <= sizeof(element))
                    std::memcpy(element, buffer->Bytes() + at, e.bytes);
            }
            if (e.plainFloats) {
                // What DecodeColor gives for these formats, without its per-channel walk.
                value.v[3] = 1.0f;
                // Overwrites as many channels as the format has: two floats leave z at 0 and w at
                // 1, while a four-channel format replaces the 1 as well.
                std::memcpy(value.v, element, e.bytes);
            } else if (e.integer) {
                // Integer channels keep their bit patterns and are not converted to float values,
                // so the stage program can read them back as integers.
                uint32_t bits[4];
                DecodeBits(e.format, element, bits);
                for (int c = 0; c < 4; ++c) value.v[c] = FromUint(bits[c]);
            } else {
                DecodeColor(e.format, element, value.v);
            }
        }
    }

private:
    const PipelineState& state_;
    UINT startInstance_;
    UINT count_ = 0;
    FetchElement elements_[kMaxVertexInputs];
};

// The first viewport in the form the set-up uses. Half sizes are doubles because Screen multiplies
// them with values in [-1, 1] and beyond before rounding to 1/256 pixel.
struct Viewport {
    double x, y, halfWidth, halfHeight;
    float minDepth, maxDepth;
    double guardX, guardY; // |x| <= guard * w keeps the screen position in the guard band
};

// Clip planes: near, far (with depth clip), w > 0, then the guard band's four sides.
constexpr int kPlaneCount = 7;

// Signed distance of a clip-space position to one plane, zero or more on the inside. It is linear
// in the position, so the ratio of two distances gives the point where an edge crosses the plane.
// Depth follows Direct3D's range, 0 <= z <= w.
float PlaneDistance(int plane, const float* p, const Viewport& vp) {
    switch (plane) {
    case 0:
        return p[2];
    case 1:
        return p[3] - p[2];
    case 2:
        return p[3] - kMinW;
    case 3:
        // With a guard factor of 1000 and w = 2, x may reach 2000 before the distance turns
        // negative. The factor is large for ordinary viewports, so few triangles need cutting at
        // the sides.
        return static_cast<float>(vp.guardX * p[3] - p[0]);
    case 4:
        return static_cast<float>(vp.guardX * p[3] + p[0]);
    case 5:
        return static_cast<float>(vp.guardY * p[3] - p[1]);
    default:
        return static_cast<float>(vp.guardY * p[3] + p[1]);
    }
}

// std::llround for the clamped screen range without the library call (set-up runs on one thread).
int64_t RoundHalfAway(double value) {
    int64_t whole = static_cast<int64_t>(value);                // towards zero
    const double fraction = value - static_cast<double>(whole); // exact below 2^53
    if (fraction >= 0.5) ++whole;
    if (fraction <= -0.5) --whole;
    return whole;
}

/// A triangle left for the calling thread: clipping adds vertices to the shared store.
struct DeferredTriangle {
    size_t at; // the chunk's primitive count when it came
    uint32_t a, b, c;
    UINT id;
};

// Turns shaded vertices into screen-space primitives: reject or clip, map to the viewport, cull,
// compute bias and bounds, append to `out`. It holds references to the set-up, the store and the
// viewport, which must outlive it. Clipping appends vertices to the store, so assemblers that
// share a store on several threads must have DeferClipping set.
class Assembler {
public:
    /// Triangles that need clipping go to `deferred` instead (for assembling on several threads).
    void DeferClipping(std::vector<DeferredTriangle>* deferred) { deferred_ = deferred; }

    // Without a bound rasterizer state raster_ keeps its member defaults: solid fill, back faces
    // culled, depth clip on.
    Assembler(const PipelineState& state, DrawSetup& setup, VertexStore& store, std::vector<Primitive>& out,
              const Viewport& vp, DXGI_FORMAT depthFormat)
        : setup_(setup), store_(store), out_(out), vp_(vp), depthFormat_(depthFormat) {
        if (state.rasterizer != nullptr) raster_ = state.rasterizer->Desc();
    }

    // The corners are indices into the vertex store. A triangle wholly inside goes straight to
    // set-up, one wholly outside a single plane is dropped, and the rest are clipped against the
    // active planes.
    void Triangle(uint32_t a, uint32_t b, uint32_t c, UINT id) {
        const uint32_t corner[3] = {a, b, c};
        // This has to come before the outcodes: a comparison with NaN is false, so a NaN position
        // would count as inside every plane.
        if (!Finite(corner, 3)) return;
        unsigned outside[3] = {};
        for (int i = 0; i < 3; ++i) outside[i] = Outcode(store_.At(corner[i]));
        // A bit common to all three codes means the three corners lie beyond the same plane, so
        // nothing can show. Corners outside different planes, say codes 1, 2 and 4, pass this test
        // and go on to clipping.
        if ((outside[0] & outside[1] & outside[2]) != 0) return;
        if ((outside[0] | outside[1] | outside[2]) == 0) return SetupTriangle(a, b, c, id);
        // The current size of `out` marks the place where the clipped result belongs, so that the
        // lists can later be joined in submission order.
        if (deferred_ != nullptr) return deferred_->push_back({out_.size(), a, b, c, id});
        std::vector<uint32_t> polygon(corner, corner + 3);
        std::vector<uint32_t> next;
        // Cuts the polygon by one plane after another, the output of one cut being the input of
        // the next. Fewer than three corners means that nothing is left.
        for (int plane = 0; plane < kPlaneCount && polygon.size() >= 3; ++plane) {
            if (!PlaneActive(plane)) continue;
            next.clear();
            for (size_t i = 0; i < polygon.size(); ++i) {
                const uint32_t from = polygon[i];
                const uint32_t to = polygon[(i + 1) % polygon.size()];
                const float df = PlaneDistance(plane, store_.At(from), vp_);
                const float dt = PlaneDistance(plane, store_.At(to), vp_);
                // The start of an edge stays if it is inside, and an edge with ends on different
                // sides adds its crossing point. With distances 3 and -1 the crossing lies at 3 /
                // (3 + 1) = 0.75 of the way. The differing signs also keep the divisor from being
                // zero.
                if (df >= 0.0f) next.push_back(from);
                if ((df >= 0.0f) != (dt >= 0.0f)) next.push_back(Lerp(from, to, df / (df - dt)));
            }
            polygon.swap(next);
        }
        // Splits the convex result into a fan around its first corner: five corners give three
        // triangles. They share one primitive id because they came from one submitted triangle.
        for (size_t i = 1; i + 1 < polygon.size(); ++i)
            SetupTriangle(polygon[0], polygon[i], polygon[i + 1], id);
    }

    // Moves the ends inward plane by plane and drops the line once both lie outside one plane.
    // Unlike Triangle it clips at once even when a deferred list is set; the pool's chunks hold
    // triangle lists only, so it is not called there.
    void Line(uint32_t a, uint32_t b, UINT id) {
        const uint32_t corner[2] = {a, b};
        if (!Finite(corner, 2)) return;
        for (int plane = 0; plane < kPlaneCount; ++plane) {
            if (!PlaneActive(plane)) continue;
            const float da = PlaneDistance(plane, store_.At(a), vp_);
            const float db = PlaneDistance(plane, store_.At(b), vp_);
            if (da < 0.0f && db < 0.0f) return;
            // At most one end is outside here. Both branches measure the fraction from `a`, so
            // distances of -1 and 3 put the new end at 0.25 from `a` towards `b`.
            if (da < 0.0f)
                a = Lerp(a, b, da / (da - db));
            else if (db < 0.0f)
                b = Lerp(a, b, da / (da - db));
        }
        SetupLine(a, b, id, true);
    }

    // A point is kept or dropped by its centre and never clipped. It covers exactly one pixel.
    void Point(uint32_t a, UINT id) {
        if (!Finite(&a, 1) || Outcode(store_.At(a)) != 0) return;
        Primitive p{};
        p.kind = PrimKind::kPoint;
        p.front = true;
        p.primitiveId = id;
        if (!Screen(a, p, 0)) return;
        p.depthBias = ConstantBias(p.z[0]);
        // Taking 1 off first gives a point exactly on a pixel edge to the pixel before it: x = 256
        // gives column 0 and x = 257 gives column 1.
        p.minX = static_cast<int32_t>(FloorDiv(p.x[0] - 1, 256));
        p.minY = static_cast<int32_t>(FloorDiv(p.y[0] - 1, 256));
        p.maxX = p.minX + 1;
        p.maxY = p.minY + 1;
        out_.push_back(p);
    }

private:
    // Division that rounds down for negative values too, with b > 0: -1 / 256 gives -1, where
    // plain integer division would give 0 and merge the pixels on either side of the origin.
    static int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

    // The rasterizer state can switch off the near and far planes. The w plane and the guard band
    // always apply, because Screen depends on them.
    bool PlaneActive(int plane) const { return plane >= 2 || raster_.DepthClipEnable; }

    bool Finite(const uint32_t* corners, int count) const {
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 4; ++c)
                if (!std::isfinite(store_.At(corners[i])[c])) return false;
        return true;
    }

    // One bit per active plane that the position lies outside of; zero means fully inside.
    unsigned Outcode(const float* p) const {
        unsigned code = 0;
        for (int plane = 0; plane < kPlaneCount; ++plane)
            if (PlaneActive(plane) && PlaneDistance(plane, p, vp_) < 0.0f) code |= 1u << plane;
        return code;
    }

    // Appends a vertex between two others and returns its index. Position and varyings are
    // interpolated alike, which is right in clip space, before the division by w.
    uint32_t Lerp(uint32_t from, uint32_t to, float t) {
        const size_t made = store_.Append();
        // The pointers are taken after Append, since growing the store may move its data and leave
        // earlier pointers dangling. Indices stay valid, which is why the assembler passes those
        // around.
        const float* a = store_.At(from);
        const float* b = store_.At(to);
        float* v = store_.At(made);
        for (UINT i = 0; i < store_.stride; ++i) v[i] = a[i] + (b[i] - a[i]) * t;
        return static_cast<uint32_t>(made);
    }

    // False for positions that clipping could not bring into range (non-finite arithmetic).
    bool Screen(uint32_t index, Primitive& p, int corner) const {
        const float* v = store_.At(index);
        const double invW = 1.0 / v[3];
        const double sx = vp_.x + (1.0 + v[0] * invW) * vp_.halfWidth;
        const double sy = vp_.y + (1.0 - v[1] * invW) * vp_.halfHeight;
        if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(invW)) return false;
        // The clamp to four times the guard band, 2^22 pixels, bounds the fixed-point value to
        // 2^30, so that the conversion to an integer stays in range.
        p.x[corner] = RoundHalfAway(std::clamp(sx, -kGuardPixels * 4, kGuardPixels * 4) * 256.0);
        p.y[corner] = RoundHalfAway(std::clamp(sy, -kGuardPixels * 4, kGuardPixels * 4) * 256.0);
        p.z[corner] = static_cast<float>(vp_.minDepth + v[2] * invW * (vp_.maxDepth - vp_.minDepth));
        p.invW[corner] = static_cast<float>(invW);
        p.vertex[corner] = index;
        return std::isfinite(p.z[corner]);
    }

    // The depth format's unit at `z`: 2^-24 for 24-bit, 2^-16 for 16-bit, the float's last bit.
    float Unit(float z) const {
        if (depthFormat_ == DXGI_FORMAT_D24_UNORM_S8_UINT) return 1.0f / 16777216.0f;
        if (depthFormat_ == DXGI_FORMAT_D16_UNORM) return 1.0f / 65536.0f;
        int exponent = 0;
        // frexp returns a fraction in [0.5, 1), so the exponent of 1.0 is 1 and the unit comes out
        // as 2^-23, the step of a float just above 1.0. The lower limit on z keeps the exponent
        // meaningful for a depth of zero.
        std::frexp(std::max(std::fabs(z), 1.0e-30f), &exponent);
        return std::ldexp(1.0f, exponent - 1 - 23);
    }

    // Constant bias in depth units plus slope times the slope factor. The sign of the clamp picks
    // its side: a positive one is an upper limit, a negative one a lower limit, and zero means
    // none. A non-finite result counts as no bias.
    float Bias(float maxZ, float slope) const {
        float bias =
            static_cast<float>(raster_.DepthBias) * Unit(maxZ) + raster_.SlopeScaledDepthBias * slope;
        if (raster_.DepthBiasClamp > 0.0f) bias = std::min(bias, raster_.DepthBiasClamp);
        if (raster_.DepthBiasClamp < 0.0f) bias = std::max(bias, raster_.DepthBiasClamp);
        return std::isfinite(bias) ? bias : 0.0f;
    }
    float ConstantBias(float z) const { return raster_.DepthBias != 0 ? Bias(z, 0.0f) : 0.0f; }

    // Expects corners that need no further clipping. It appends one triangle, up to three lines in
    // wireframe mode, or nothing when the triangle is degenerate, culled or off the covered
    // rectangle. It adds no vertices, so it can run while other threads read the store.
    void SetupTriangle(uint32_t a, uint32_t b, uint32_t c, UINT id) {
        Primitive p{};
        p.kind = PrimKind::kTriangle;
        p.primitiveId = id;
        if (!Screen(a, p, 0) || !Screen(b, p, 1) || !Screen(c, p, 2)) return;
        // Twice the signed area in squared sub-pixel units: corners at pixels (0,0), (1,0) and
        // (0,1) give 256 * 256 = 65536. Zero means that rounding has made the corners collinear.
        int64_t area = (p.x[1] - p.x[0]) * (p.y[2] - p.y[0]) - (p.y[1] - p.y[0]) * (p.x[2] - p.x[0]);
        if (area == 0) return;
        // Positive area is clockwise on screen (y down).
        p.front = (area > 0) != (raster_.FrontCounterClockwise != FALSE);
        if (raster_.CullMode == D3D11_CULL_BACK && !p.front) return;
        if (raster_.CullMode == D3D11_CULL_FRONT && p.front) return;
        // Facing and culling are decided for the whole triangle first, so its edges inherit the
        // result; a line has no facing of its own.
        if (raster_.FillMode == D3D11_FILL_WIREFRAME) {
            for (int i = 0; i < 3; ++i) SetupLine(p.vertex[i], p.vertex[(i + 1) % 3], id, p.front);
            return;
        }
        // Exchanging two corners makes the area positive, so the tiles meet a single winding.
        // Depth, 1/w and vertex index move along with the coordinates, and `front` was settled
        // above from the original sign.
        if (area < 0) {
            std::swap(p.x[1], p.x[2]);
            std::swap(p.y[1], p.y[2]);
            std::swap(p.z[1], p.z[2]);
            std::swap(p.invW[1], p.invW[2]);
            std::swap(p.vertex[1], p.vertex[2]);
            area = -area;
        }
        p.area = area;
        // Finds the depth plane through the corners, with edges measured in pixels, so that dzdx
        // and dzdy are depth changes per pixel. The larger magnitude is the slope. The determinant
        // cannot be zero, as zero areas have already returned.
        if (raster_.DepthBias != 0 || raster_.SlopeScaledDepthBias != 0.0f) {
            const double x1 = (p.x[1] - p.x[0]) / 256.0, y1 = (p.y[1] - p.y[0]) / 256.0;
            const double x2 = (p.x[2] - p.x[0]) / 256.0, y2 = (p.y[2] - p.y[0]) / 256.0;
            const double z1 = p.z[1] - p.z[0], z2 = p.z[2] - p.z[0];
            const double det = x1 * y2 - x2 * y1;
            const double dzdx = (z1 * y2 - z2 * y1) / det;
            const double dzdy = (z2 * x1 - z1 * x2) / det;
            const float maxZ = std::max({std::fabs(p.z[0]), std::fabs(p.z[1]), std::fabs(p.z[2])});
            p.depthBias = Bias(maxZ, static_cast<float>(std::max(std::fabs(dzdx), std::fabs(dzdy))));
        }
        const int64_t minX = std::min({p.x[0], p.x[1], p.x[2]}), maxX = std::max({p.x[0], p.x[1], p.x[2]});
        const int64_t minY = std::min({p.y[0], p.y[1], p.y[2]}), maxY = std::max({p.y[0], p.y[1], p.y[2]});
        if (!Bounds(p, minX, minY, maxX, maxY)) return;
        out_.push_back(p);
    }

    // Also receives the edges of wireframe triangles, with that triangle's facing and id. A line
    // takes the constant depth bias alone, since it has no slope to measure.
    void SetupLine(uint32_t a, uint32_t b, UINT id, bool front) {
        Primitive p{};
        p.kind = PrimKind::kLine;
        p.primitiveId = id;
        p.front = front;
        if (!Screen(a, p, 0) || !Screen(b, p, 1)) return;
        // Both ends have rounded to the same sub-pixel position, which leaves no direction to step
        // along.
        if (p.x[0] == p.x[1] && p.y[0] == p.y[1]) return;
        p.depthBias = ConstantBias(std::max(std::fabs(p.z[0]), std::fabs(p.z[1])));
        if (!Bounds(p, std::min(p.x[0], p.x[1]), std::min(p.y[0], p.y[1]), std::max(p.x[0], p.x[1]),
                    std::max(p.y[0], p.y[1])))
            return;
        // Bounds goes by pixel centres, but a line also touches pixels whose centres lie beside
        // it. A horizontal line at y = 356 runs through row 1, yet Bounds yields only row 0; the
        // extra pixel on each side brings row 1 in. The widened box may reach past the covered
        // rectangle.
        p.minX -= 1;
        p.minY -= 1;
        p.maxX += 1;
        p.maxY += 1;
        out_.push_back(p);
    }

    // Pixels whose centres may lie in [min, max] (fixed point), cut to the covered rect.
    bool Bounds(Primitive& p, int64_t minX, int64_t minY, int64_t maxX, int64_t maxY) const {
        const D3D11_RECT& rect = setup_.rect;
        // A pixel's centre is at 128 within its 256 units. For 300 to 900 the first pixel is 172 /
        // 256 = 0 and the end is 772 / 256 + 1 = 4, so columns 0 to 3. The maximum is exclusive.
        p.minX = static_cast<int32_t>(std::max<int64_t>(FloorDiv(minX - 128, 256), rect.left));
        p.minY = static_cast<int32_t>(std::max<int64_t>(FloorDiv(minY - 128, 256), rect.top));
        p.maxX = static_cast<int32_t>(std::min<int64_t>(FloorDiv(maxX - 128, 256) + 1, rect.right));
        p.maxY = static_cast<int32_t>(std::min<int64_t>(FloorDiv(maxY - 128, 256) + 1, rect.bottom));
        // False for an empty box, which tells the caller to drop the primitive.
        return p.minX < p.maxX && p.minY < p.maxY;
    }

    std::vector<DeferredTriangle>* deferred_ = nullptr;
    DrawSetup& setup_;
    VertexStore& store_;
    std::vector<Primitive>& out_;
    const Viewport& vp_;
    DXGI_FORMAT depthFormat_;
    D3D11_RASTERIZER_DESC raster_{
        D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, FALSE, FALSE};
};

// True when a shader is bound, it names a stage program and that program is found. Callers still
// have to check that the entry for their own stage is set.
bool StageProgram(const ShaderObject* shader, CpuStages* stages) {
    return shader != nullptr && shader->Program().cpuProgram != 0 &&
           FindCpuStages(shader->Program().cpuProgram, stages);
}

// Positions of the draw's vertex stream: a shaded vertex or a strip cut.
constexpr uint32_t kCut = 0xFFFFFFFFu;

// Groups one instance's vertex stream into primitives. Ids count from 0 on each call, hence per
// instance, and advance for primitives that are culled later as well. Left-over vertices at the
// end of a list are ignored.
void Assemble(D3D11_PRIMITIVE_TOPOLOGY topology, const std::vector<uint32_t>& stream, Assembler& assembler) {
    UINT id = 0;
    const size_t n = stream.size();
    switch (topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
        for (size_t i = 0; i + 2 < n; i += 3)
            if (stream[i] != kCut && stream[i + 1] != kCut && stream[i + 2] != kCut)
                assembler.Triangle(stream[i], stream[i + 1], stream[i + 2], id++);
        break;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: {
        size_t run = 0;
        // `run` counts vertices since the last cut, and from the third on each one completes a
        // triangle. Every second triangle exchanges its first two corners so that the winding
        // stays the same: vertices 0 to 3 give (0,1,2) and (2,1,3).
        for (size_t i = 0; i < n; ++i) {
            if (stream[i] == kCut) {
                run = 0;
                continue;
            }
            if (++run < 3) continue;
            const bool odd = (run % 2) == 0;
            if (odd)
                assembler.Triangle(stream[i - 1], stream[i - 2], stream[i], id++);
            else
                assembler.Triangle(stream[i - 2], stream[i - 1], stream[i], id++);
        }
        break;
    }
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST:
        for (size_t i = 0; i + 1 < n; i += 2)
            if (stream[i] != kCut && stream[i + 1] != kCut) assembler.Line(stream[i], stream[i + 1], id++);
        break;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP:
        for (size_t i = 1; i < n; ++i)
            if (stream[i] != kCut && stream[i - 1] != kCut) assembler.Line(stream[i - 1], stream[i], id++);
        break;
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST:
        for (size_t i = 0; i < n; ++i)
            if (stream[i] != kCut) assembler.Point(stream[i], id++);
        break;
    default:
        break;
    }
}

// What one pool job makes from its share of a triangle list: finished primitives, and the
// triangles that still need clipping with their places among them.
struct AssemblyChunk {
    std::vector<Primitive> primitives;
    std::vector<DeferredTriangle> deferred;
};

// Memory reused from draw to draw. The pointers in `ordered` and `bins` lead into `primitives` or
// into the chunks' lists, so those vectors must not grow or be trimmed until the tiles are done.
struct Scratch {
    VertexStore store;
    std::vector<Primitive> primitives;
    std::vector<AssemblyChunk> chunks;
    std::vector<uint32_t> stream;
    std::vector<const Primitive*> ordered;
    std::vector<std::vector<const Primitive*>> bins;
    std::vector<uint64_t> weight; // covered pixels of each tile's primitives' bounds
    std::vector<UINT> busy;

    // A huge draw does not keep its memory for the thread's life.
    void Trim() {
        constexpr size_t kKeptBytes = size_t{64} << 20;
        // Swapping with an empty vector gives the memory back, which clear() would not do. Call
        // this only when no tile reads the scratch any more.
        if (store.data.capacity() * sizeof(float) > kKeptBytes) std::vector<float>().swap(store.data);
        if (primitives.capacity() * sizeof(Primitive) > kKeptBytes) std::vector<Primitive>().swap(primitives);
        size_t chunkBytes = 0;
        for (const AssemblyChunk& chunk : chunks)
            chunkBytes += chunk.primitives.capacity() * sizeof(Primitive);
        if (chunkBytes > kKeptBytes) std::vector<AssemblyChunk>().swap(chunks);
    }
};

// A context's draw whose tiles run on the pool after the draw call returned. What they read of
// the bound state is held here by value, the objects by internal references; the draw's memory is
// the scratch it was set up in, so the next draw sets up in the other one.
class TileQueue final : public detail::DrawQueue {
public:
    Scratch scratch[2];
    int last = 0;     // the scratch of the draw in flight, or of the last one
    uint64_t run = 0; // the draw's pool run; 0 when none is in flight
    DrawSetup setup;
    UINT tilesX = 0;
    // Private binding tables for the draw in flight. The context's own tables may be rebound as
    // soon as the draw call has returned.
    ID3D11Buffer* constantBuffers[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT] = {};
    ID3D11ShaderResourceView* resources[D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT] = {};
    ID3D11SamplerState* samplers[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT] = {};
    // Objects with an internal reference taken by Hold; Finish gives up one for each entry.
    std::vector<LayerObject*> held;
    // Resources the draw in flight reads and writes. Touches searches them to tell whether another
    // access has to wait.
    std::vector<const ID3D11Resource*> reads;
    std::vector<const ID3D11Resource*> writes;
    // The draw's constant buffers by value (the caller updates them between draws), reused from
    // draw to draw while the shape stays.
    ID3D11Buffer* copies[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT] = {};

    // Finishing comes first, because tiles in flight may still read the constant buffer copies.
    ~TileQueue() override {
        Finish();
        DropCopies();
    }

    void DropCopies() {
        for (ID3D11Buffer*& copy : copies) {
            if (copy != nullptr) copy->ReleaseInternalRef();
            copy = nullptr;
        }
    }

    // A copy of `buffer`'s bytes for slot `slot`, or null (the buffer is then held instead).
    ID3D11Buffer* CopyOf(UINT slot, ID3D11Buffer* buffer) {
        // 64 KiB, or 4096 constants of 16 bytes each.
        constexpr size_t kMaxCopied = 64 << 10; // the largest constant buffer a stage may read
        const ResourceShape& shape = buffer->Shape();
        if (buffer->ByteSize() > kMaxCopied || buffer->Bytes() == nullptr) return nullptr;
        ID3D11Buffer*& copy = copies[slot];
        // A copy is reused only for the same device and an identical shape, otherwise it is
        // replaced. The cached copy may be rewritten here because RasteriseDraw finishes the
        // previous run before it queues another.
        if (copy != nullptr &&
            (copy->Device() != buffer->Device() || std::memcmp(&copy->Shape(), &shape, sizeof shape) != 0)) {
            copy->ReleaseInternalRef();
            copy = nullptr;
        }
        if (copy == nullptr) {
            ID3D11Resource* made = nullptr;
            if (FAILED(ResourceFactory::Make(buffer->Device(), shape, &made))) return nullptr;
            // Trades the public reference from creation for an internal one. Adding before
            // releasing keeps the count from touching zero in between.
            made->AddInternalRef();
            made->Release();
            copy = static_cast<ID3D11Buffer*>(made);
        }
        if (copy->ByteSize() != buffer->ByteSize()) return nullptr;
        std::memcpy(copy->Bytes(), buffer->Bytes(), buffer->ByteSize());
        return copy;
    }

    // With no run in flight nothing can conflict. Constant buffers that were copied are in neither
    // list, so updating them does not force a wait.
    bool Touches(const ID3D11Resource* resource) const {
        return resource != nullptr && run != 0 &&
               (std::find(reads.begin(), reads.end(), resource) != reads.end() ||
                std::find(writes.begin(), writes.end(), resource) != writes.end());
    }

    // Waits for the run, then lets go of what it used. The wait must come first: releasing earlier
    // could free a view or buffer that a tile still reads. Calling it with nothing in flight does
    // nothing, so callers need not check.
    void Finish() {
        if (run == 0) return;
        detail::FinishParallel(run);
        run = 0;
        for (LayerObject* object : held) object->ReleaseInternalRef();
        held.clear();
        reads.clear();
        writes.clear();
        // Trims the scratch of the finished draw. A draw being set up at this moment uses the
        // other one, so its memory is untouched.
        scratch[last].Trim();
    }

    // Null is accepted, so unbound slots can be passed directly. The same object may be held
    // twice, with one reference for each entry.
    void Hold(LayerObject* object) {
        if (object == nullptr) return;
        object->AddInternalRef();
        held.push_back(object);
    }
};

// A draw's vertex stage reads a target the draw in flight writes.
bool VertexReadsWrites(const PipelineState& state, const TileQueue& queue) {
    if (queue.run == 0) return false;
    for (const ID3D11ShaderResourceView* view : state.stages[kStageVertex].resources)
        if (view != nullptr &&
            std::find(queue.writes.begin(), queue.writes.end(), view->Resource()) != queue.writes.end())
            return true;
    return false;
}

// Gives the stage pointers into the pipeline state, not copies, so the result is valid while the
// state's tables stay as they are. Unordered-access views come from the compute table for compute
// and from the pixel table otherwise.
StageResources Bound(const PipelineState& state, ShaderStage stage) {
    const StageBindings& bindings = state.stages[stage];
    return {bindings.constantBuffers, bindings.resources, bindings.samplers,
            stage == kStageCompute ? state.computeUavs : state.pixelUavs};
}

// Draws whose primitive bounds add up to fewer pixels than this rasterise without the pool. It
// equals eight full tiles of 32 x 32.
constexpr uint64_t kPoolArea = 8192;

// Bins `ordered` into tiles (keeping submission order within each tile) and lists the busy tiles
// in scratch.busy, those with the most covered pixels first (to a factor of two): the dense tiles
// of a sprite cloud start early instead of ending the draw on one thread. Tiles are independent,
// so the order leaves the bytes alone; draws that write unordered-access views keep row order.
void Bin(const DrawSetup& setup, const std::vector<const Primitive*>& ordered, bool heavyFirst,
         Scratch& scratch, uint64_t* area, UINT* tilesAcross) {
    constexpr int32_t size = kTileSize;
    // Rounds up, so a right edge at 100 needs (100 + 31) / 32 = 4 tiles. Tiles count from the
    // target's origin, not from the rectangle's left edge.
    const int32_t tilesX = (setup.rect.right + size - 1) / size;
    const int32_t tilesY = (setup.rect.bottom + size - 1) / size;
    const size_t tiles = static_cast<size_t>(tilesX) * tilesY;
    std::vector<std::vector<const Primitive*>>& bins = scratch.bins;
    // The vector grows and never shrinks, so each bin keeps its capacity for later draws. Bins
    // past this draw's tile count are emptied too and then ignored.
    if (bins.size() < tiles) bins.resize(tiles);
    for (std::vector<const Primitive*>& bin : bins) bin.clear();
    std::vector<uint64_t>& weight = scratch.weight;
    weight.assign(tiles, 0);
    *area = 0;
    // The primitives were set up on the pool's threads: their bounds (the record's last line)
    // are asked for well ahead, or this serial walk waits on each one in turn.
    constexpr size_t kBinAhead = 16;
    for (size_t n = 0; n < ordered.size(); ++n) {
        if (n + kBinAhead < ordered.size())
            _mm_prefetch(reinterpret_cast<const char*>(&ordered[n + kBinAhead]->maxY), _MM_HINT_T0);
        const Primitive* primitive = ordered[n];
        const Primitive& p = *primitive;
        *area += static_cast<uint64_t>(p.maxX - p.minX) * static_cast<uint64_t>(p.maxY - p.minY);
        // The maximum is exclusive, hence the minus one: columns 0 to 63 have maxX = 64 and end in
        // tile 63 / 32 = 1. Points and widened lines can have negative bounds, which are pulled to
        // tile 0.
        const int32_t x0 = std::max(p.minX, 0) / size, x1 = (std::max(p.maxX, 1) - 1) / size;
        const int32_t y0 = std::max(p.minY, 0) / size, y1 = (std::max(p.maxY, 1) - 1) / size;
        for (int32_t ty = y0; ty <= std::min(y1, tilesY - 1); ++ty) {
            // Rows of the primitive's box inside this tile row. A box from y = 20 to 50 has 12
            // rows in tile row 0 and 18 in row 1. The result can be negative for boxes off the
            // target, so the sum below limits it to zero.
            const int64_t rows = std::min(p.maxY, (ty + 1) * size) - std::max(p.minY, ty * size);
            for (int32_t tx = x0; tx <= std::min(x1, tilesX - 1); ++tx) {
                const size_t at = static_cast<size_t>(ty) * tilesX + tx;
                bins[at].push_back(primitive);
                const int64_t columns = std::min(p.maxX, (tx + 1) * size) - std::max(p.minX, tx * size);
                weight[at] +=
                    static_cast<uint64_t>(std::max<int64_t>(rows, 0) * std::max<int64_t>(columns, 0));
            }
        }
    }
    std::vector<UINT>& busy = scratch.busy;
    busy.clear();
    *tilesAcross = static_cast<UINT>(tilesX);
    if (!heavyFirst) {
        for (UINT i = 0; i < tiles; ++i)
            if (!bins[i].empty()) busy.push_back(i);
        return;
    }
    // By powers of two of the weight, largest first, row order within each: one pass to count
    // and one to place (a sort of a whole screen's tiles would cost a large draw more).
    constexpr int kClasses = 64;
    // The position of the highest set bit: a weight of 1000 falls into class 9, which holds 512 to
    // 1023. Setting the lowest bit puts a weight of zero into class 0 instead of giving -1.
    const auto classOf = [&](UINT tile) { return kClasses - 1 - std::countl_zero(weight[tile] | 1); };
    size_t start[kClasses] = {};
    size_t count = 0;
    for (UINT i = 0; i < tiles; ++i)
        if (!bins[i].empty()) ++start[classOf(i)], ++count;
    size_t at = 0;
    // Turns the counts into start positions from the heaviest class down: with two tiles in class
    // 9 and three in class 5, class 9 starts at 0 and class 5 at 2. The placing pass below then
    // advances each start as it fills it.
    for (int c = kClasses - 1; c >= 0; --c) {
        const size_t n = start[c];
        start[c] = at;
        at += n;
    }
    busy.resize(count);
    for (UINT i = 0; i < tiles; ++i)
        if (!bins[i].empty()) busy[start[classOf(i)]++] = i;
}

// Starts the draw's tiles and returns; `queue` holds what they read until it is finished.
void QueueTiles(const PipelineState& state, const DrawSetup& setup, TileQueue& queue, Scratch& scratch,
                UINT tilesX, UINT threads) {
    // Static because the tiles read this empty table after the function has returned. Draws with
    // pixel-stage unordered-access views are not queued.
    static ID3D11UnorderedAccessView* const kNoUavs[D3D11_1_UAV_SLOT_COUNT] = {};
    const StageBindings& pixel = state.stages[kStagePixel];
    for (UINT slot = 0; slot < std::size(pixel.constantBuffers); ++slot) {
        ID3D11Buffer* buffer = pixel.constantBuffers[slot];
        ID3D11Buffer* copy = buffer != nullptr ? queue.CopyOf(slot, buffer) : nullptr;
        // The tiles read the copy if there is one, so the caller may update the original at once.
        // A buffer that could not be copied is held and listed as read instead, which makes a
        // later conflicting access wait.
        queue.constantBuffers[slot] = copy != nullptr ? copy : buffer;
        if (buffer != nullptr && copy == nullptr) queue.Hold(buffer), queue.reads.push_back(buffer);
    }
    std::copy(std::begin(pixel.resources), std::end(pixel.resources), queue.resources);
    std::copy(std::begin(pixel.samplers), std::end(pixel.samplers), queue.samplers);
    for (ID3D11ShaderResourceView* view : queue.resources)
        if (view != nullptr) queue.Hold(view), queue.reads.push_back(view->Resource());
    for (ID3D11SamplerState* sampler : queue.samplers) queue.Hold(sampler);
    // Render targets and the depth buffer count as written whatever the write masks say, so an
    // access to one of them waits for the draw.
    for (ID3D11RenderTargetView* view : state.renderTargets)
        if (view != nullptr) queue.Hold(view), queue.writes.push_back(view->Resource());
    if (state.depthStencilView != nullptr) {
        queue.Hold(state.depthStencilView);
        queue.writes.push_back(state.depthStencilView->Resource());
    }
    queue.setup = setup;
    // The copied set-up still points at the context's binding tables, so it is redirected to the
    // queue's own.
    queue.setup.bound = {queue.constantBuffers, queue.resources, queue.samplers, kNoUavs};
    queue.tilesX = tilesX;
    // The difference is 0 or 1. Recording it before the launch matters twice: the jobs find their
    // scratch through it, and the next draw picks the other scratch from it.
    queue.last = static_cast<int>(&scratch - queue.scratch);
    TileQueue* const q = &queue;
    // The jobs capture only the queue's address, because the locals of this function and of the
    // draw call are gone by the time most tiles run.
    queue.run = detail::LaunchParallel(static_cast<UINT>(scratch.busy.size()), threads, [q](UINT job) {
        const Scratch& s = q->scratch[q->last];
        const UINT tile = s.busy[job];
        // Tile numbers run row by row: with 10 tiles across, tile 37 is column 7 of row 3 and
        // starts at pixel (224, 96).
        const LONG tx = static_cast<LONG>(tile % q->tilesX) * kTileSize;
        const LONG ty = static_cast<LONG>(tile / q->tilesX) * kTileSize;
        const D3D11_RECT rect{tx, ty, tx + kTileSize, ty + kTileSize};
        detail::RasteriseTile(q->setup, s.store, s.bins[tile], rect);
    });
}

} // namespace

// A queue object exists exactly while overlap is on, so its pointer doubles as the flag, and a
// call that changes nothing returns early. Switching off finishes the draw in flight before the
// queue goes.
void ID3D11DeviceContext::SetDrawOverlap(bool overlap) {
    // WYRM_D3D_OVERLAP=0 keeps every draw done at its call (to compare the two on one build).
    static const bool allowed = [] {
        // Read once per process; changing the variable later has no effect. Any value but the
        // exact text 0 leaves overlap allowed.
        const char* setting = std::getenv("WYRM_D3D_OVERLAP");
        return setting == nullptr || std::strcmp(setting, "0") != 0;
    }();
    overlap = overlap && allowed;
    if (overlap == (drawQueue_ != nullptr)) return;
    if (overlap) {
        drawQueue_ = new TileQueue;
        return;
    }
    FinishDraws();
    delete drawQueue_;
    drawQueue_ = nullptr;
}

// Releases the constant buffer copies, which otherwise stay for reuse after Finish. The draw in
// flight ends first because it may be reading them.
void ID3D11DeviceContext::DropDrawCopies() {
    if (drawQueue_ == nullptr) return;
    TileQueue& queue = *static_cast<TileQueue*>(drawQueue_);
    queue.Finish();
    queue.DropCopies();
}

void ID3D11DeviceContext::FinishDraws() {
    if (drawQueue_ != nullptr) static_cast<TileQueue*>(drawQueue_)->Finish();
}

// Waits only when the draw in flight uses one of the two resources. Null arguments match nothing,
// so a caller with a single resource can pass null for the other.
void ID3D11DeviceContext::FinishDrawsTouching(const ID3D11Resource* a, const ID3D11Resource* b) {
    if (drawQueue_ == nullptr) return;
    TileQueue& queue = *static_cast<TileQueue*>(drawQueue_);
    if (queue.Touches(a) || queue.Touches(b)) queue.Finish();
}

// Finds the first byte, row pitch and size of the mip level and slice a view starts at. False for
// a null view, buffers, multisampled resources and depth slices out of range; the outputs should
// be used only on true.
bool ViewMemory(const ID3D11View* view, uint8_t** base, size_t* pitch, UINT* width, UINT* height) {
    ID3D11Resource* resource = view != nullptr ? view->Resource() : nullptr;
    if (resource == nullptr) return false;
    const ResourceShape& shape = resource->Shape();
    if (shape.dimension == D3D11_RESOURCE_DIMENSION_BUFFER || shape.sampleCount > 1) return false;
    const ViewRange& range = view->Range();
    const bool volume = shape.dimension == D3D11_RESOURCE_DIMENSION_TEXTURE3D;
    // Mip 1 of slice 2 in an array with 10 levels is subresource 1 + 2 * 10 = 21. A volume has one
    // subresource per mip, so its slice is chosen by the depth coordinate below.
    const UINT subresource =
        D3D11CalcSubresource(range.firstMip, volume ? 0 : range.firstSlice, shape.mipLevels);
    const SubresourceLayout* layout = resource->Layout(subresource);
    if (layout == nullptr || (volume && range.firstW >= layout->depth)) return false;
    *base = resource->ElementAt(subresource, 0, 0, volume ? range.firstW : 0);
    *pitch = layout->rowPitch;
    *width = layout->width;
    *height = layout->height;
    return *base != nullptr;
}

// False means that the draw cannot be run here, while true also covers draws that were accepted
// but have nothing to show, such as those with an empty rectangle. With overlap on, tiles may
// still be running when it returns true.
bool RasteriseDraw(ID3D11DeviceContext& context, Method method, const DrawArgs& args) {
    const PipelineState& state = context.State();
    CpuStages vertexStages;
    CpuStages pixelStages;
    const ShaderObject* vertexShader = state.stages[kStageVertex].shader;
    const ShaderObject* pixelShader = state.stages[kStagePixel].shader;
    if (!StageProgram(vertexShader, &vertexStages) || vertexStages.vertex == nullptr) return false;
    // A missing pixel shader is accepted, which allows depth-only draws; a bound one without a
    // pixel program refuses the draw.
    if (pixelShader != nullptr && (!StageProgram(pixelShader, &pixelStages) || pixelStages.pixel == nullptr))
        return false;
    if (state.stages[kStageGeometry].shader != nullptr) {
        // No geometry stage runs here: drawing the vertex stage's output as it stands would be
        // a wrong picture, so such draws are only counted.
        ReportDebugMessage(MessageSeverity::kWarning, method,
                           "a geometry shader is bound; the layer does not run it and draws nothing");
        return false;
    }
    const D3D11_PRIMITIVE_TOPOLOGY topology = state.topology;
    // Covers the point, line and triangle lists and strips. Adjacency and patch topologies have
    // larger values and are refused, as is the undefined topology, which is 0.
    if (topology < D3D11_PRIMITIVE_TOPOLOGY_POINTLIST || topology > D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP)
        return false;

    DrawSetup setup;
    setup.pixel = pixelStages.pixel;
    setup.writesDepth = pixelStages.writesDepth;
    setup.varyingCount = vertexStages.varyingCount;
    setup.bound = Bound(state, kStagePixel);
    // Starts at the largest texture size, so the first bound view sets the real limit. A draw that
    // writes only to unordered-access views keeps this value and is limited by the viewport and
    // scissor.
    UINT width = D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION;
    UINT height = D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION;
    bool anyOutput = false;
    // Only the first target's entry is filled in here. That is enough, because independent
    // blending is off and each target then reads entry 0.
    const D3D11_BLEND_DESC blend =
        state.blend != nullptr
            ? state.blend->Desc()
            : D3D11_BLEND_DESC{FALSE,
                               FALSE,
                               {{FALSE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD,
                                 D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 0xF}}};
    for (UINT i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) {
        detail::OmTarget& target = setup.targets[i];
        target = {};
        UINT w, h;
        const ID3D11RenderTargetView* view = state.renderTargets[i];
        // Unbound or unusable slots keep the empty entry, so targets keep their slot numbers even
        // with gaps between them.
        if (!ViewMemory(view, &target.base, &target.rowPitch, &w, &h)) continue;
        target.format = view->Format();
        // The bytes per pixel come from the resource's format and the number type from the view's,
        // since a view may give a typeless resource its type.
        target.bytes = GetFormatInfo(view->Resource()->Shape().format).bytes;
        target.type = GetFormatInfo(target.format).channels[0].type;
        target.blend = blend.RenderTarget[blend.IndependentBlendEnable ? i : 0];
        // One past the highest slot in use, not the number of targets: slots 0 and 3 give 4.
        setup.targetCount = i + 1;
        // The draw is limited to the area that all its targets share, so the tiles need no size
        // check for each target.
        width = std::min(width, w);
        height = std::min(height, h);
        anyOutput = true;
    }
    if (const ID3D11DepthStencilView* view = state.depthStencilView) {
        UINT w, h;
        if (ViewMemory(view, &setup.depthBase, &setup.depthPitch, &w, &h)) {
            setup.depthFormat = view->Format();
            setup.depthBytes = GetFormatInfo(view->Resource()->Shape().format).bytes;
            setup.hasStencil = HasFormatFlag(setup.depthFormat, kFormatStencil);
            setup.depthWritable = (view->Flags() & D3D11_DSV_READ_ONLY_DEPTH) == 0;
            setup.stencilWritable = (view->Flags() & D3D11_DSV_READ_ONLY_STENCIL) == 0;
            width = std::min(width, w);
            height = std::min(height, h);
            anyOutput = true;
        }
    }
    // A pixel stage that writes only to unordered-access views still has an effect and must run.
    for (UINT i = 0; i < D3D11_1_UAV_SLOT_COUNT && !anyOutput; ++i) anyOutput = state.pixelUavs[i] != nullptr;
    if (!anyOutput) return true;
    setup.depthStencil =
        state.depthStencil != nullptr
            ? state.depthStencil->Desc()
            : D3D11_DEPTH_STENCIL_DESC{
                  TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, FALSE, 0xFF, 0xFF, {}, {}};
    setup.stencilRef = state.stencilRef;
    // Early refusal is safe when shading cannot change the outcome or leave traces: no depth
    // output, no stencil updates, no UAV writes.
    setup.earlyDepth = setup.depthBase != nullptr && setup.depthStencil.DepthEnable && !setup.writesDepth &&
                       !(setup.depthStencil.StencilEnable && setup.hasStencil);
    for (UINT i = 0; i < D3D11_1_UAV_SLOT_COUNT; ++i)
        if (state.pixelUavs[i] != nullptr) setup.earlyDepth = false;
    if (state.blend != nullptr && state.blend->Desc().AlphaToCoverageEnable)
        ReportDebugMessage(MessageSeverity::kWarning, method,
                           "alpha-to-coverage is not emulated; it is treated as off");
    std::memcpy(setup.blendFactor, state.blendFactor, sizeof(setup.blendFactor));
    setup.sampleMask = state.sampleMask;
    setup.rect = CoveredRect(state, width, height);
    if (state.viewportCount == 0 || setup.rect.left >= setup.rect.right ||
        setup.rect.top >= setup.rect.bottom)
        return true;
    const D3D11_VIEWPORT& v = state.viewports[0];
    // Only the first viewport is used. Its depth range is limited to [0, 1], but the near value
    // may exceed the far one, which reversed-depth viewports rely on.
    Viewport vp{v.TopLeftX,
                v.TopLeftY,
                v.Width / 2.0,
                v.Height / 2.0,
                std::clamp(v.MinDepth, 0.0f, 1.0f),
                std::clamp(v.MaxDepth, 0.0f, 1.0f),
                1.0,
                1.0};
    // Written as negated comparisons so that NaN sizes are turned away together with zero and
    // negative ones.
    if (!(vp.halfWidth > 0.0) || !(vp.halfHeight > 0.0) || !std::isfinite(vp.x) || !std::isfinite(vp.y) ||
        !std::isfinite(vp.halfWidth) || !std::isfinite(vp.halfHeight))
        return true;
    // For a 1920-pixel viewport the factor is 1048576 / 960, about 1092, so x may reach 1092 w
    // before a side plane cuts. The lower limit of 1 never clips inside the viewport itself.
    vp.guardX = std::clamp(kGuardPixels / vp.halfWidth, 1.0, kGuardPixels);
    vp.guardY = std::clamp(kGuardPixels / vp.halfHeight, 1.0, kGuardPixels);
    setup.minDepth = std::min(vp.minDepth, vp.maxDepth);
    setup.maxDepth = std::max(vp.minDepth, vp.maxDepth);

    // The draw's index stream and the distinct vertices it names.
    const bool strip =
        topology == D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP || topology == D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
    // Wider than any index from a buffer, so a real index of 0xFFFFFFFF in a list, where cuts do
    // not apply, is not taken for a cut.
    constexpr uint64_t kCutIndex = ~uint64_t{0};
    UINT count = args.count;
    UINT instances = args.instances;
    std::vector<uint64_t> indices;
    std::vector<uint64_t> unique;
    if (args.indexed) {
        const ID3D11Buffer* buffer = state.indexBuffer;
        const UINT size = state.indexFormat == DXGI_FORMAT_R16_UINT ? 2 : 4;
        const uint32_t cutValue = size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
        count = static_cast<UINT>(std::min<uint64_t>(count, kMaxDrawVertices));
        indices.resize(count);
        for (UINT i = 0; i < count; ++i) {
            const uint64_t at = state.indexOffset + (static_cast<uint64_t>(args.start) + i) * size;
            // An index that cannot be read, for want of a buffer or because it lies past the end,
            // counts as index 0. It is never a cut, because that test runs only on values actually
            // read.
            uint32_t value = 0;
            if (buffer != nullptr && at + size <= buffer->ByteSize()) {
                if (size == 2) {
                    uint16_t small;
                    std::memcpy(&small, buffer->Bytes() + at, 2);
                    value = small;
                } else {
                    std::memcpy(&value, buffer->Bytes() + at, 4);
                }
                if (strip && value == cutValue) {
                    indices[i] = kCutIndex;
                    continue;
                }
            }
            indices[i] = value;
        }
        unique = indices;
        std::sort(unique.begin(), unique.end());
        unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
        // The cut marker is the largest 64-bit value, so after sorting it can only be last.
        // Removing it keeps it from being shaded as a vertex.
        if (!unique.empty() && unique.back() == kCutIndex) unique.pop_back();
    }
    // Indexed draws pay for distinct vertices: a quad of 6 indices over 4 vertices shades 4.
    const uint64_t perInstance = args.indexed ? unique.size() : count;
    if (perInstance == 0 || instances == 0) return true;
    if (perInstance * instances > kMaxDrawVertices) {
        ReportDebugMessage(MessageSeverity::kWarning, method,
                           "%llu vertex invocations; the layer draws the first %llu",
                           static_cast<unsigned long long>(perInstance * instances),
                           static_cast<unsigned long long>(kMaxDrawVertices));
        if (perInstance > kMaxDrawVertices) count = static_cast<UINT>(kMaxDrawVertices);
        // Whole instances are kept, at least one: 1000 instances of 3000 vertices exceed the limit
        // of 1048576, and 1048576 / 3000 leaves 349.
        instances = static_cast<UINT>(
            std::clamp<uint64_t>(kMaxDrawVertices / std::min(perInstance, kMaxDrawVertices), 1, instances));
    }

    TileQueue* const queue = static_cast<TileQueue*>(context.Queue());
    // The wait has to come before the shading loop, since the vertex stage would otherwise read a
    // target that is still being drawn.
    if (queue != nullptr && VertexReadsWrites(state, *queue)) queue->Finish();
    InputAssembler input(state, vertexShader->Program(), args.startInstance);
    // Draws reuse the thread's scratch memory (or the context's, with overlap on: the draw in
    // flight keeps its own): fresh pages for every draw cost more than the drawing of small ones.
    static thread_local Scratch t_scratch;
    // With a queue, `last` names the scratch of the draw in flight, so flipping its low bit picks
    // the free one.
    Scratch& scratch = queue != nullptr ? queue->scratch[queue->last ^ 1] : t_scratch;
    VertexStore& store = scratch.store;
    store.data.clear();
    // Floats per vertex: four for the position and four for each varying the stage writes. Three
    // varyings make 16.
    store.stride = 4 + 4 * setup.varyingCount;
    store.data.reserve(static_cast<size_t>(perInstance) * instances * store.stride);
    std::vector<Primitive>& primitives = scratch.primitives;
    primitives.clear();
    Assembler assembler(state, setup, store, primitives, vp, setup.depthFormat);
    std::vector<uint32_t>& stream = scratch.stream;
    const UINT threads = RasterThreadCount(context.Device());
    UINT chunked = 0; // set-up chunks that hold the draw's primitives (instead of `primitives`)
    for (UINT instance = 0; instance < instances; ++instance) {
        // The instance's vertices are shaded in chunks on the pool (each into its own slot, so
        // the order of the work does not matter), then assembled in order.
        const size_t first = store.Count();
        const size_t shadeCount = args.indexed ? unique.size() : count;
        // Sized before the jobs start, so that they write to fixed places. Growing the store while
        // they run would move it under their pointers.
        store.data.resize((first + shadeCount) * store.stride);
        constexpr size_t kChunk = 1024;
        // 2500 vertices make three chunks, the last one covering 2048 to 2499.
        const UINT chunks = static_cast<UINT>((shadeCount + kChunk - 1) / kChunk);
        detail::RunParallel(chunks, threads, [&](UINT chunk) {
            Float4 fetched[kMaxVertexInputs];
            VertexStageOutput shaded;
            const size_t end = std::min(shadeCount, (static_cast<size_t>(chunk) + 1) * kChunk);
            for (size_t i = static_cast<size_t>(chunk) * kChunk; i < end; ++i) {
                // Indexed vertices keep their sign, so a negative base vertex may give a negative
                // position, which Fetch reads as zeros. Unindexed ones wrap at 32 bits.
                const int64_t vertex = args.indexed ? static_cast<int64_t>(unique[i]) + args.baseVertex
                                                    : static_cast<int64_t>(static_cast<UINT>(args.start + i));
                // As on the device, the id leaves out the start vertex and the base vertex.
                const UINT vertexId = args.indexed ? static_cast<UINT>(unique[i]) : static_cast<UINT>(i);
                input.Fetch(vertex, vertexId, instance, fetched);
                const VertexStageInput in{fetched,
                                          input.Count(),
                                          vertexId,
                                          instance,
                                          state.stages[kStageVertex].constantBuffers,
                                          state.stages[kStageVertex].resources};
                // Zeroed by hand: the compiler's `rep stos` for these 272 bytes costs more
                // per vertex than the fetch and the stage together.
                const __m128 zero = _mm_setzero_ps();
                _mm_storeu_ps(shaded.position, zero);
                for (Float4& varying : shaded.varyings) _mm_storeu_ps(varying.v, zero);
                vertexStages.vertex(in, shaded);
                // Written only after the stage has run, so the store receives finished vertices;
                // varyings beyond varyingCount are left out.
                float* out = store.At(first + i);
                std::memcpy(out, shaded.position, sizeof(shaded.position));
                std::memcpy(out + 4, shaded.varyings, sizeof(float) * 4 * setup.varyingCount);
            }
        });
        stream.clear();
        if (args.indexed) {
            for (const uint64_t index : indices) {
                if (index == kCutIndex) {
                    stream.push_back(kCut);
                    continue;
                }
                // Every index other than a cut is in `unique`, so the search finds its exact
                // place: indices 7, 9, 7 become slots 0, 1, 0 behind `first`.
                const size_t slot = static_cast<size_t>(
                    std::lower_bound(unique.begin(), unique.end(), index) - unique.begin());
                stream.push_back(static_cast<uint32_t>(first + std::min(slot, unique.size() - 1)));
            }
        } else {
            stream.resize(count);
            for (UINT i = 0; i < count; ++i) stream[i] = static_cast<uint32_t>(first + i);
        }
        constexpr size_t kChunkTriangles = 4096;
        const size_t triangles = stream.size() / 3;
        // Below two full chunks, 8192 triangles, or on a single thread, the plain serial walk is
        // used. Strips also take it, since a chunk of a strip would need to know where the last
        // cut was.
        if (topology != D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST || threads <= 1 ||
            triangles < 2 * kChunkTriangles) {
            Assemble(topology, stream, assembler);
            continue;
        }
        // Lists (which have no cuts) set up in chunks on the pool, each into its own list; the
        // lists are then joined in order, with the triangles that need clipping (which add
        // vertices) assembled on this thread at their places, so the result is the serial one.
        const UINT assemblyChunks = static_cast<UINT>((triangles + kChunkTriangles - 1) / kChunkTriangles);
        // By reference: inside the jobs `scratch` would name each pool thread's own.
        std::vector<AssemblyChunk>& pieces = scratch.chunks;
        // The list of chunks never shrinks here, so entries past assemblyChunks may hold an
        // earlier draw's primitives. Later loops must stop at assemblyChunks.
        if (pieces.size() < assemblyChunks) pieces.resize(assemblyChunks);
        detail::RunParallel(assemblyChunks, threads, [&](UINT chunk) {
            AssemblyChunk& work = pieces[chunk];
            work.primitives.clear();
            work.deferred.clear();
            // Each job has its own assembler and output list, while the vertex store is shared.
            // That works because deferred clipping leaves the store unchanged during the jobs.
            Assembler local(state, setup, store, work.primitives, vp, setup.depthFormat);
            local.DeferClipping(&work.deferred);
            const size_t end = std::min(triangles, (static_cast<size_t>(chunk) + 1) * kChunkTriangles);
            // The triangle's number in the list is also its primitive id, the same one Assemble
            // would count up to, as lists hold no cuts.
            for (size_t t = static_cast<size_t>(chunk) * kChunkTriangles; t < end; ++t)
                local.Triangle(stream[t * 3], stream[t * 3 + 1], stream[t * 3 + 2], static_cast<UINT>(t));
        });
        size_t joined = primitives.size();
        bool deferred = false;
        for (UINT chunk = 0; chunk < assemblyChunks; ++chunk) {
            joined += pieces[chunk].primitives.size();
            deferred = deferred || !pieces[chunk].deferred.empty();
        }
        // With several instances the next one would overwrite the chunks, so their lists must be
        // copied out; with deferred triangles the clipped ones have to be put in between.
        // Otherwise the copy is spared.
        if (instances == 1 && !deferred) {
            // The chunks' lists are the draw's, in order: the tiles read them where they are.
            chunked = assemblyChunks;
            continue;
        }
        primitives.reserve(joined);
        for (UINT chunk = 0; chunk < assemblyChunks; ++chunk) {
            const AssemblyChunk& work = pieces[chunk];
            size_t done = 0;
            // A deferred triangle with at = 5 goes behind the chunk's first five primitives: those
            // are copied, the triangle is clipped and appended by the serial assembler, and
            // copying goes on from the sixth.
            for (const DeferredTriangle& late : work.deferred) {
                primitives.insert(primitives.end(), work.primitives.begin() + static_cast<ptrdiff_t>(done),
                                  work.primitives.begin() + static_cast<ptrdiff_t>(late.at));
                done = late.at;
                assembler.Triangle(late.a, late.b, late.c, late.id);
            }
            primitives.insert(primitives.end(), work.primitives.begin() + static_cast<ptrdiff_t>(done),
                              work.primitives.end());
        }
    }
    // Gathers addresses only now, when no list grows any more; taken earlier, they would dangle
    // after a reallocation.
    std::vector<const Primitive*>& ordered = scratch.ordered;
    ordered.clear();
    if (chunked != 0) {
        size_t total = 0;
        for (UINT chunk = 0; chunk < chunked; ++chunk) total += scratch.chunks[chunk].primitives.size();
        ordered.reserve(total);
        for (UINT chunk = 0; chunk < chunked; ++chunk)
            for (const Primitive& p : scratch.chunks[chunk].primitives) ordered.push_back(&p);
    } else {
        for (const Primitive& p : primitives) ordered.push_back(&p);
    }
    if (ordered.empty()) {
        scratch.Trim();
        return true;
    }

    uint64_t area = 0; // pixels of the primitives' bounds: small draws do not wake the pool
    UINT tilesX = 0;
    bool uavs = false;
    for (const ID3D11UnorderedAccessView* view : state.pixelUavs) uavs = uavs || view != nullptr;
    // Must follow the completed `ordered` list. Heaviest-first order is given up when
    // unordered-access views are bound, because their writes could reveal the order of the tiles.
    Bin(setup, ordered, !uavs, scratch, &area, &tilesX);
    detail::PrepareTiles(setup);
    std::vector<UINT>& busy = scratch.busy;
    const UINT tileThreads = area < kPoolArea ? 1 : threads;
    // Tiles go in draw order: the last draw's end before these start.
    if (queue != nullptr) queue->Finish();
    // Queued only if the pool would really be used, with more than one thread and tile, and no
    // unordered-access views. Other draws run to their end below, after the previous one has
    // finished.
    if (queue != nullptr && !uavs && tileThreads > 1 && busy.size() > 1) {
        QueueTiles(state, setup, *queue, scratch, tilesX, tileThreads);
        return true;
    }
    const std::vector<std::vector<const Primitive*>>& bins = scratch.bins;
    // Captures locals by reference, which works because this call returns only when the jobs are
    // done; the queued path cannot do the same.
    detail::RunParallel(static_cast<UINT>(busy.size()), tileThreads, [&](UINT job) {
        const UINT tile = busy[job];
        const LONG tx = static_cast<LONG>(tile % tilesX) * kTileSize;
        const LONG ty = static_cast<LONG>(tile / tilesX) * kTileSize;
        const D3D11_RECT rect{tx, ty, tx + kTileSize, ty + kTileSize};
        detail::RasteriseTile(setup, store, bins[tile], rect);
    });
    scratch.Trim();
    return true;
}

// Runs the groups of a dispatch, in order on one thread or spread over the pool, then passes their
// results to the program's closing step if it has one. False only when no compute program is
// found.
bool RunComputeDispatch(ID3D11DeviceContext& context, const UINT groups[3]) {
    const PipelineState& state = context.State();
    CpuStages stages;
    const ShaderObject* shader = state.stages[kStageCompute].shader;
    if (!StageProgram(shader, &stages) || stages.compute == nullptr) return false;
    const uint64_t total = static_cast<uint64_t>(groups[0]) * groups[1] * groups[2];
    if (total > kMaxDrawVertices) {
        ReportDebugMessage(
            MessageSeverity::kWarning, Method::kDispatch, "%llu thread groups; the layer runs none past %llu",
            static_cast<unsigned long long>(total), static_cast<unsigned long long>(kMaxDrawVertices));
    }
    const uint64_t run = std::min(total, kMaxDrawVertices);
    ComputeGroup group{};
    // A group size of zero is raised to 1, so that a program's loops over its threads run at least
    // once.
    for (int i = 0; i < 3; ++i) group.threads[i] = std::max<UINT>(shader->Program().threadGroup[i], 1);
    group.groupSharedBytes = stages.groupSharedBytes;
    group.bound = Bound(state, kStageCompute);
    // Each group gets its own fixed stretch of at most 256 bytes in `results`, so groups on
    // different threads never write to the same place.
    const size_t resultBytes = stages.results != nullptr ? std::min<UINT>(stages.groupResultBytes, 256) : 0;
    std::vector<uint8_t> results(resultBytes * run);
    // Group i of the dispatch, x fastest: the order the groups run in one after the other.
    const auto runGroup = [&](ComputeGroup& g, std::vector<uint8_t>& shared, uint64_t i) {
        // Shared memory is reused between groups, so it is cleared before each one; otherwise a
        // group would see what the last one left.
        std::fill(shared.begin(), shared.end(), uint8_t{0});
        // For a 4 x 3 x 2 dispatch, group 17 is x = 17 % 4 = 1, y = 4 % 3 = 1 and z = 4 / 3 = 1.
        // With a zero count no group runs, so the divisions are never reached.
        g.groupId[0] = static_cast<UINT>(i % groups[0]);
        g.groupId[1] = static_cast<UINT>(i / groups[0] % groups[1]);
        g.groupId[2] = static_cast<UINT>(i / groups[0] / groups[1]);
        g.result = resultBytes != 0 ? results.data() + i * resultBytes : nullptr;
        stages.compute(g);
    };
    const UINT threads = RasterThreadCount(context.Device());
    // Programs not marked groupsApart always run one group after another on the calling thread,
    // since their groups may depend on that order.
    if (!stages.groupsApart || threads <= 1 || run < 2) {
        std::vector<uint8_t> shared(stages.groupSharedBytes);
        group.groupShared = shared.empty() ? nullptr : shared.data();
        for (uint64_t i = 0; i < run; ++i) runGroup(group, shared, i);
    } else {
        // Runs of neighbouring groups, many per thread: uneven groups, and a thread the machine
        // stops in mid-run, leave a short tail.
        const UINT jobs = static_cast<UINT>(std::min<uint64_t>(run, uint64_t{threads} * 64));
        detail::RunParallel(jobs, threads, [&](UINT job) {
            // Each job needs its own group record and shared memory, because both are written
            // while a group runs.
            ComputeGroup g = group;
            std::vector<uint8_t> shared(stages.groupSharedBytes);
            g.groupShared = shared.empty() ? nullptr : shared.data();
            // Neighbouring jobs meet without gap or overlap: 1000 groups in 512 jobs give job 0
            // the group 0 and job 1 the groups 1 and 2. The later entries of `results` still
            // follow the group number.
            const uint64_t first = run * job / jobs, end = run * (job + 1) / jobs;
            for (uint64_t i = first; i < end; ++i) runGroup(g, shared, i);
        });
    }
    // Runs once, after every group has finished, on the calling thread. It sees the results in
    // group order whichever thread made them, and the per-group fields are reset since they belong
    // to no group here.
    if (stages.results != nullptr) {
        group.groupId[0] = group.groupId[1] = group.groupId[2] = 0;
        group.groupShared = nullptr;
        group.result = nullptr;
        stages.results(group, results.data(), run);
    }
    return true;
}

} // namespace d3d11
