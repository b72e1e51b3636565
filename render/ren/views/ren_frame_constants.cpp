/*
 * Turns the camera, lens, display and post-effect inputs into the numeric blocks that shaders
 * read. Small functions work out one block apiece; renUpdateFrameConstants combines their
 * arithmetic for one frame, while fog and the still-picture test are called on their own. Costly
 * results sit in file-level caches beside the inputs they came from and are rebuilt when those
 * inputs differ, so a newly used input must also join the matching comparison. The caches, the
 * render settings and the main view's block are plain globals without locks, which ties these
 * calls to one thread.
 */
#include "render/ren/views/ren_frame_constants.h"

#include "core/math/color.h"
#include "core/math/vec4.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// 16 points spread over the unit square, one per four frames.
constexpr float kJitterTable[16][2] = {
    {0.0530f, 0.9373f}, {0.0875f, 0.5554f}, {0.1432f, 0.1734f}, {0.2334f, 0.7914f},
    {0.2891f, 0.4095f}, {0.3235f, 0.0275f}, {0.3793f, 0.6455f}, {0.4694f, 0.2636f},
    {0.5252f, 0.8816f}, {0.6153f, 0.4996f}, {0.6711f, 0.1177f}, {0.7055f, 0.7357f},
    {0.7612f, 0.3537f}, {0.8514f, 0.9718f}, {0.9071f, 0.5898f}, {0.9973f, 0.2078f},
};

// Serves as both input and output anchor of the tone curve: renBuildToneCurve solves for f(0.18) =
// 0.18.
constexpr float kMidGrey = 0.18f;

// Larger means stiller: distance 0 gives 1, 0.00005 gives 0.5, and 0.0001 or more gives 0.
// renCameraMotion passes a distance between positions, renIsViewStill one between matrices.
float MotionOf(float distance) {
    return std::clamp(1.0f - 10000.0f * distance, 0.0f, 1.0f);
}

// Adds up the four rows of a lane before comparing, so this is the distance between two 4-vectors
// of sums rather than between sixteen elements. Sums that differ by 0.3 in one lane and 0.4 in
// another give 0.5.
float RowSumDistance(const Mat44& a, const Mat44& b) {
    float squared = 0.0f;
    for (int lane = 0; lane < 4; ++lane) {
        float sa = 0.0f, sb = 0.0f;
        for (int row = 0; row < 4; ++row) {
            sa += Mat44_Get(a, row, lane);
            sb += Mat44_Get(b, row, lane);
        }
        squared += (sa - sb) * (sa - sb);
    }
    return std::sqrt(squared);
}

// Compares bytes, so 0 against -0 counts as a change while a NaN with the same bits does not. The
// remembered array is overwritten on a change, which makes the next call compare with the newest
// values.
template <size_t N> bool TakeIfChanged(float (&remembered)[N], const float (&now)[N]) {
    if (std::memcmp(remembered, now, sizeof now) == 0) return false;
    std::memcpy(remembered, now, sizeof now);
    return true;
}

// Compares by value, unlike the array form: 0 and -0 are equal, and a NaN counts as changed on
// each call.
template <class T> bool TakeIfChanged(T& remembered, T now) {
    if (remembered == now) return false;
    remembered = now;
    return true;
}

// A block of floats in 16-byte moves: as a plain assignment the bloom block became a string
// move, which alone cost more than the rest of a steady frame.
template <class T> void CopyFloatBlock(T* to, const T& from) {
    // The loop moves four floats at a time, so any other size would run past the end.
    // renBloomBlock holds 140 floats, 560 bytes, hence 35 moves; fields added to it must keep the
    // multiple of 16.
    static_assert(sizeof(T) % 16 == 0);
    auto* d = reinterpret_cast<float*>(to);
    const auto* f = reinterpret_cast<const float*>(&from);
    for (size_t i = 0; i < sizeof(T) / sizeof(float); i += 4) Vec4_Store(Vec4_Load(f + i), d + i);
}

// Byte-wise, so that -0 and 0 (or two NaNs) are not taken for each other's results.
template <class T> bool SameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

} // namespace

float renCameraMotion(const float position[3], const float previous[3]) {
    const float dx = position[0] - previous[0];
    const float dy = position[1] - previous[1];
    const float dz = position[2] - previous[2];
    return MotionOf(std::sqrt(dx * dx + dy * dy + dz * dz));
}

// A still camera (motion 1) with the adaptive flag gets 0.021, 64 and 24,576; a moving one (motion
// 0) gets 0.07, 128 and 6,144. The flag affects the first value alone.
renMotionValues renCameraMotionValues(float motion, bool adaptive) {
    return {adaptive ? 0.07f - 0.049f * motion : 0.07f, 128.0f - 64.0f * motion,
            6144.0f + motion * (24576.0f - 6144.0f)};
}

// With the forced lens the half angle is 45 degrees, its tangent 1, and the result 12.7 times the
// sensor scale. A field of view of 0 gives focal length 0 instead of a division by zero.
float renLensFocalLength(const renLensInputs& lens) {
    const float fov = lens.forceFov90 ? 1.5707964f : lens.verticalFov;
    const float halfTan = std::tan(fov * 0.5f);
    return (halfTan != 0.0f ? 12.7f / halfTan : 0.0f) * lens.sensorScale;
}

renDepthOfField renThinLens(const renLensInputs& lens) {
    return renThinLensAt(lens, renLensFocalLength(lens));
}

// Works in millimetres and converts on output. With f = 50, N = 2, a circle of 0.025 and focus at
// 5 m: h = 2500 / 0.05 + 50 = 50,050, so the hyperfocal distance is 50.05 m and the limits are
// about 4.55 m and 5.55 m. The focal length is passed in so that a caller can keep it while only
// the focus moves.
renDepthOfField renThinLensAt(const renLensInputs& lens, float f) {
    renDepthOfField out{};
    const float n = lens.fNumber;
    const float s = lens.focusMetres * 1000.0f;
    const float nc = n * lens.circleOfConfusion;
    // A lens record of zeros would divide by zero: such a lens has everything in focus.
    const float h = nc > 0.0f ? f * f / nc + f : 10000000.0f;
    const float nearDen = h + s - 2.0f * f;
    const float nearLimit = nearDen != 0.0f ? (h - f) * s / nearDen : 0.0f;
    // Once the focus reaches the hyperfocal distance the quotient would divide by zero or turn
    // negative, so the far limit becomes a fixed 10,000 m.
    const float farLimit = h > s ? (h - f) * s / (h - s) : 10000000.0f;
    out.focalLength = f;
    out.hyperfocal = h * 0.001f;
    out.nearLimit = nearLimit * 0.001f;
    out.farLimit = farLimit * 0.001f;
    const float frameHeight = lens.frameHeight != 0.0f ? lens.frameHeight : 1.0f;
    // Zero when the f-number is 0 or the focus lies exactly at the focal length; the blur scale is
    // then 0. Otherwise the scale is f * f / blurDen times half of pixelsPerMillimetre, which is
    // published whether or not the lens is active.
    const float blurDen = (s - f) * n;
    out.blurScale = lens.active && blurDen != 0.0f
                        ? f * f / blurDen * (1.0f / 50.8f) / frameHeight * lens.viewHeight
                        : 0.0f;
    out.pixelsPerMillimetre = (1.0f / 25.4f) / frameHeight * lens.viewHeight;
    return out;
}

// Fits b and c so that the curve passes through (0.18, 0.18) and (maxInput, 1). For SDR with a = d
// = 1 that gives b = 2.7 / 2.8476 = 0.948 and c = 2.3616 / 2.8476 = 0.829, and f(16) = 16 / (16 *
// 0.948 + 0.829) = 1. The peak is published beside the curve and takes no part in the fit; an HDR
// brightness of 100 makes it 1,040 nits.
renToneCurve renBuildToneCurve(float a, float d, bool hdr, float hdrBrightness, float hdrContrast) {
    renToneCurve curve{};
    curve.a = a;
    curve.d = d;
    curve.peakNits = hdr ? std::pow(hdrBrightness / 100.0f, 1.9435f) * 1000.0f + 40.0f : 300.0f;
    curve.maxInput = hdr ? 1.0f + 0.3f * hdrContrast : 16.0f;
    // Closed form through mid-grey in and out and (maxInput, 1).
    const double ad = static_cast<double>(a) * d;
    const double midA = std::pow(double{kMidGrey}, double{a});
    const double midAd = std::pow(double{kMidGrey}, ad);
    const double maxA = std::pow(double{curve.maxInput}, double{a});
    const double maxAd = std::pow(double{curve.maxInput}, ad);
    // Shared denominator of b and c. It shrinks towards zero as a * d does, because both powers
    // approach 1; double precision keeps more digits of that difference. An overflowing power is
    // caught by the finite test below.
    const double den = (maxAd - midAd) * kMidGrey;
    if (den == 0.0 || !std::isfinite(den)) {
        // A flat curve (d = 0): the identity through mid-grey.
        curve.b = 0.0f;
        curve.c = 1.0f;
        return curve;
    }
    curve.b = static_cast<float>((-midA + maxA * kMidGrey) / den);
    curve.c = static_cast<float>((maxAd * midA - maxA * midAd * kMidGrey) / den);
    return curve;
}

// Expects x >= 0: std::pow of a negative base with a fractional exponent is NaN.
float renToneCurve_Apply(const renToneCurve& curve, float x) {
    const float xa = std::pow(x, curve.a);
    return xa / (std::pow(x, curve.a * curve.d) * curve.b + curve.c);
}

int32_t renToneMode(int32_t mode) {
    return mode == 3 ? 2 : mode;
}

Mat44 renWhiteBalance(float kelvin) {
    if (kelvin > 6400.0f && kelvin < 6600.0f) return Mat44_Identity();
    return WhiteBalanceMatrixFromColor(ColorTemperatureToRgb(kelvin));
}

renExposureValues renExposure(float exposure) {
    return {exposure, std::exp2(exposure), exposure - 3.0f, exposure + 3.0f};
}

// The index wraps by its low four bits, so 16 reads entry 0 again and no value can leave the
// table.
void renJitterPoint(uint32_t index, float* x, float* y) {
    *x = kJitterTable[index & 15][0];
    *y = kJitterTable[index & 15][1];
}

namespace {

// The grain values that hold while the frame size, texture and amounts do: scales unsigned.
renGrainValues GrainScalesAndIntensity(const renGrainInputs& in) {
    // Zero or negative sizes are replaced by 1 to keep the divisions finite. A 1920 x 1080 frame
    // gives s = 2, so with a texture 256 wide the scales are 3840 / 256 = 15 and 2160 / 256 =
    // 8.4375. Both divide by the texture's width, which leaves their ratio equal to the frame's
    // aspect.
    renGrainValues out{};
    const float fw = in.frameWidth > 0.0f ? in.frameWidth : 1.0f;
    const float fh = in.frameHeight > 0.0f ? in.frameHeight : 1.0f;
    const float gw = in.grainTextureWidth > 0.0f ? in.grainTextureWidth : 1.0f;
    const float s = std::max(2160.0f / fh, 3840.0f / fw);
    out.scaleX = s * fw / gw;
    out.scaleY = s * fh / gw;
    float intensity = in.amount * 0.01f;
    // Outside photo mode the option scales the amount: 0 removes the grain, 0.1 matches photo
    // mode, and 1 is ten times as strong.
    if (!in.photoMode) intensity *= 10.0f * in.option;
    out.intensity[0] = intensity * 4.1f;
    out.intensity[1] = intensity * 18.0f;
    out.intensity[2] = intensity * 24.2f;
    // HDR output fades the first intensity alone: an option of 1 or less gives 0, 1.15 gives half,
    // and 1.3 or more leaves it whole.
    if (in.hdr) out.intensity[0] *= std::clamp((in.hdrOption - 1.0f) * 3.3333333f, 0.0f, 1.0f);
    return out;
}

// This frame's parts: the offset, the scales' signs and the jitter point.
renGrainValues GrainOfFrame(renGrainValues out, const renGrainInputs& in) {
    // The values arrive as a copy, so the sign flips below do not reach the cached scales;
    // flipping those in place would make the signs depend on earlier frames.
    out.offset = in.random * 2073600.0f;
    // Counters 0, 1, 2 and 3 give the sign pairs (-, -), (+, -), (-, +) and (+, +).
    if ((in.frameCounter & 1u) == 0) out.scaleX = -out.scaleX;
    if ((in.frameCounter & 2u) == 0) out.scaleY = -out.scaleY;
    // The jitter point holds for four frames, long enough for all four sign pairs, and the whole
    // pattern repeats after 64. Freezing the jitter pins it to point 0 while the signs go on
    // changing.
    const uint32_t counter = in.jitterFrozen ? 0u : in.frameCounter;
    renJitterPoint((counter / 4) % 16, &out.jitterX, &out.jitterY);
    return out;
}

// Covers the fields that GrainScalesAndIntensity reads. The random draw, the frame counter and the
// frozen flag are left out because GrainOfFrame applies them afresh; including them would defeat
// the cache.
bool SameGrainSetting(const renGrainInputs& a, const renGrainInputs& b) {
    return SameBytes(a.frameWidth, b.frameWidth) && SameBytes(a.frameHeight, b.frameHeight) &&
           SameBytes(a.grainTextureWidth, b.grainTextureWidth) && SameBytes(a.amount, b.amount) &&
           SameBytes(a.option, b.option) && a.photoMode == b.photoMode && a.hdr == b.hdr &&
           SameBytes(a.hdrOption, b.hdrOption);
}

} // namespace

// The uncached route: both halves are worked out on the spot. renUpdateFrameConstants keeps the
// first half and repeats only the second.
renGrainValues renFilmGrain(const renGrainInputs& in) {
    return GrainOfFrame(GrainScalesAndIntensity(in), in);
}

// Fills both arrays with 2 * radius + 1 values. Radius 1 and width 1 give raw weights 0.6065, 1,
// 0.6065 with sum 2.213, hence 0.274, 0.452, 0.274. The weights keep sum 1; the scale goes into
// the second array alone.
float renGaussianKernel(float* weights, float* scaled, int32_t radius, float width, float scale) {
    const int32_t count = 2 * radius + 1;
    // Written as a negated test so that a NaN width also takes the centre-only branch, along with
    // zero and negative ones.
    if (!(width > 1e-6f)) {
        // No width (or one so small that 2 sigma^2 underflows and 0 / 0 poisons the centre): all
        // weight on the centre tap.
        for (int32_t i = 0; i < count; ++i) weights[i] = i == radius ? 1.0f : 0.0f;
    } else {
        const float twoS2 = 2.0f * width * width;
        float sum = 0.0f;
        for (int32_t i = 0; i < count; ++i) {
            const float x = static_cast<float>(i - radius);
            weights[i] = std::exp(-(x * x) / twoS2);
            sum += weights[i];
        }
        // Dividing by the actual sum, not by the integral of the curve, keeps the total at 1 even
        // when a wide curve is cut off at the radius.
        for (int32_t i = 0; i < count; ++i) weights[i] /= sum;
    }
    for (int32_t i = 0; i < count; ++i) scaled[i] = scale * weights[i];
    return scaled[count - 1];
}

namespace {

// Everything of the bloom block but its kernels.
void BloomScalars(renBloomBlock* block, const renBloomInputs& in) {
    const float* p = in.p;
    const float d = in.frameDuration > 0.0f ? in.frameDuration : 1.0f / 60.0f;
    // A target of 60 frames a second gives about 0.7 and one of 30 about 0.35; at 120 the quotient
    // is 1.4 and the cap of 0.999 applies. A duration that is not positive was replaced by 1/60
    // above.
    block->frameFactor = std::min(0.011666549f / d, 0.999f);
    // Tuning values nothing changes yet: published as -o and 1 / max(e, 0.00001).
    const float o = 0.0f, e = 0.0f;
    block->tuning[0] = -o;
    block->tuning[1] = 1.0f / std::max(e, 0.00001f);
    block->exposureScale = std::exp2(in.viewExposure);
    // HDR adds p[1] to the threshold and multiplies the gain by p[7]; SDR ignores both. The array
    // counts from 0 and the field names from 1, so p[2] is stored as p3.
    const float t = in.hdr ? p[0] + p[1] : p[0];
    const float g = in.hdr ? p[6] * p[7] : p[6];
    block->threshold = t;
    block->gain = g;
    block->p3 = p[2];
    block->p4 = p[3];
    block->p5 = p[4];
    block->p6 = p[5];
    block->gainP10 = g * p[9];
    block->gainP12 = g * p[11];
    // The floor keeps the divisions finite when p[2] is at or below the threshold. The first two
    // knee values express (x - t) / range as x * knee[0] - knee[1]: with t = 1 and p[2] = 3 both
    // are 0.5, which maps 1 to 0 and 3 to 1.
    const float range = std::max(p[2] - t, 1e-7f);
    block->knee[0] = 1.0f / range;
    block->knee[1] = t / range;
    block->knee[2] = p[2] - 1.0f / std::max(p[5], 1e-9f);
    block->knee[3] = std::max(p[4] - p[2], 0.0f);
}

} // namespace

// Builds the whole block without a cache. BloomScalars must run before the kernels because their
// scales use the gain it stores. renUpdateFrameConstants repeats the same width and scale formulas
// around its cache, so a change to them belongs in both places.
float renUpdateBloomConstants(renBloomBlock* block, const renBloomInputs& in) {
    std::memset(block, 0, sizeof *block);
    BloomScalars(block, in);
    const float* p = in.p;
    const float g = block->gain;
    // Kernel widths and scales shrink or grow with the view's share of the render width; an unset
    // render width counts as a ratio of 1.
    const float v = in.renderWidth > 0.0f ? in.viewWidth / in.renderWidth : 1.0f;
    renGaussianKernel(block->wide, block->wideScaled, kRenBloomWideRadius, v * p[10] * 0.5f, v * p[11] * g);
    return renGaussianKernel(block->narrow, block->narrowScaled, kRenBloomNarrowRadius, v * p[8],
                             v * p[9] * g);
}

// Needs a state that starts zeroed. The first call just records the values, though camera movement
// or a redraw request still counts as a change. Without either, that call is the first of the
// five, and the fifth quiet call answers true.
bool renIsViewStill(renStillState* state, const renStillInputs& in) {
    // 0.999 leaves a small tolerance: a distance below about 0.0000001 between the matrices still
    // passes as no movement.
    bool changed = MotionOf(RowSumDistance(in.camera, in.previousCamera)) <= 0.999f;
    const bool perspective = Mat44_Get(in.projection, 2, 3) != 0.0f;
    const float first = Mat44_Get(in.projection, 0, 0);
    const float fov = perspective && first != 0.0f ? std::atan(1.0f / first) : 0.0f;
    const renStillValues& now = in.values;
    renStillValues& was = state->values;
    if (!state->primed) {
        state->primed = true;
        state->fov = fov;
        was = now;
    } else {
        // The |= operator evaluates its right side even when a change was already found. A
        // short-circuiting || would skip the remaining copies and report those stale values as
        // changes on later calls.
        changed |= TakeIfChanged(state->fov, fov);
        changed |= TakeIfChanged(was.dofValues, now.dofValues);
        changed |= TakeIfChanged(was.dofMode, now.dofMode);
        changed |= TakeIfChanged(was.vignette, now.vignette);
        changed |= TakeIfChanged(was.photoType, now.photoType);
        // Exposure drifts a little every frame: only a move of 1 % or more counts.
        const float w = now.exposure;
        const float step = w - was.exposure;
        // Steps are measured from the last accepted exposure, so slow drift adds up. From 2.00, a
        // move to 2.01 gives a ratio of 201 and is ignored with 2.00 kept; reaching 2.03 gives
        // about 68 and counts. The negated comparison also makes a NaN count as a change.
        if (step != 0.0f && !(std::fabs(w / step) > 100.0f)) {
            was.exposure = w;
            changed = true;
        }
        changed |= TakeIfChanged(was.exposureOffset, now.exposureOffset);
        changed |= TakeIfChanged(was.visibility, now.visibility);
    }
    changed |= in.redrawRequest;
    state->stillCalls = changed ? 0 : state->stillCalls + 1;
    return state->stillCalls >= 5;
}

namespace {

// The fog's parameter-only values, kept while the fog blender's output holds; main thread.
struct FogCache {
    // False until the first update, which then fills all the groups whatever their inputs are;
    // without it, inputs equal to the zero defaults would match and leave their results unbuilt.
    bool valid = false;
    float density = 0.0f, falloff = 0.0f, elevation = 0.0f, azimuth = 0.0f;
    float densityOut = 0.0f, falloffOut = 0.0f;
    float direction[3] = {};
    float nearPlane = 0.0f, farPlane = 0.0f, linearise[2] = {};
    float distance = 0.0f, slice = 0.0f, sliceInverse = 0.0f;
};
FogCache g_fogCache;

} // namespace

// Three groups are cached separately: the density, falloff and direction; the depth values from
// the near and far planes; and the slice lengths. Colours and everything that follows the camera
// position are worked out on each call.
renFogConstants renUpdateFogConstants(const renFogInputs& in, float volumetricDistance) {
    // Every field is written below; zeroing the block first was a string store each frame.
    renFogConstants out;
    FogCache& cache = g_fogCache;
    // Read before the flag is set, since all three group tests below need to know whether this is
    // the first call.
    const bool fresh = !cache.valid;
    cache.valid = true;
    if (fresh || cache.density != in.density || cache.falloff != in.falloff ||
        cache.elevation != in.elevation || cache.azimuth != in.azimuth) {
        // An exponential response from 0 at 0: an input of 0.5 gives about 0.076 and 1 gives 1.
        // The falloff has the same shape with a steeper exponent and reaches about 1.443 at 1.
        cache.densityOut = (std::exp(5.0f * in.density) - 1.0f) * 0.006783655f;
        cache.falloffOut = (std::exp(9.0f * in.falloff) - 1.0f) * 0.00017806469f;
        constexpr float kDegrees = 3.14159265f / 180.0f;
        // Turned into the angle from the vertical, so elevation 90 points straight up as (0, 1,
        // 0), and elevation 0 with azimuth 0 gives (1, 0, 0). The result has unit length.
        const float elevation = (90.0f - in.elevation) * kDegrees;
        const float azimuth = in.azimuth * kDegrees;
        cache.direction[0] = std::sin(elevation) * std::cos(azimuth);
        cache.direction[1] = std::cos(elevation);
        cache.direction[2] = std::sin(elevation) * std::sin(azimuth);
        cache.density = in.density;
        cache.falloff = in.falloff;
        cache.elevation = in.elevation;
        cache.azimuth = in.azimuth;
    }
    for (int i = 0; i < 3; ++i) {
        out.colour[i] = in.colour[i] * in.intensity;
        out.colour2[i] = in.colour2[i] * in.intensity2;
    }
    out.density = cache.densityOut;
    // A camera at or below the fog height gets an attenuation of 1. Above it the factor falls off
    // with distance: 100 units at density 0.01 give e^-1, about 0.368. The density must already be
    // in the block here.
    const float above = std::max(in.cameraPosition[1] - in.height, 0.0f);
    out.heightAttenuation = above > 0.0f ? std::exp(-above * out.density) : 1.0f;
    out.falloff = cache.falloffOut;
    if (fresh || cache.nearPlane != in.nearPlane || cache.farPlane != in.farPlane) {
        const float nf = in.nearPlane * in.farPlane;
        // The second value reduces to 1 / far and the sum of both to 1 / near. Planes 0.1 and 1000
        // give 9.999 and 0.001, which add up to 10. A zero plane yields zeros.
        cache.linearise[0] = nf != 0.0f ? (in.farPlane - in.nearPlane) / nf : 0.0f;
        cache.linearise[1] = nf != 0.0f ? in.nearPlane / nf : 0.0f;
        cache.nearPlane = in.nearPlane;
        cache.farPlane = in.farPlane;
    }
    out.linearise[0] = cache.linearise[0];
    out.linearise[1] = cache.linearise[1];
    std::memcpy(out.direction, cache.direction, sizeof cache.direction);
    out.extraPlusOne = in.extra + 1.0f;
    // The argument overrides the record's distance when positive. The cache is keyed on the chosen
    // distance, so switching between sources of equal value rebuilds nothing.
    const float distance = volumetricDistance > 0.0f ? volumetricDistance : in.volumetricDistance;
    if (fresh || cache.distance != distance) {
        cache.slice = distance / 31.0f;
        cache.sliceInverse = cache.slice != 0.0f ? 1.0f / cache.slice : 0.0f;
        cache.distance = distance;
    }
    out.sliceDistance = cache.slice;
    out.sliceInverse = cache.sliceInverse;
    out.sliceConstants[0] = 5.0f;
    out.sliceConstants[1] = 0.2f;
    // Values from 0.85 up snap to 1 and low ones are raised to 0.15: 0.9 becomes 1, 0.5 stays,
    // 0.05 becomes 0.15.
    out.volumetricBlend = in.volumetricBlend >= 0.85f ? 1.0f : std::max(in.volumetricBlend, 0.15f);
    const float fixedValues[6] = {0.5f, 0.125f, 0.25f, 0.03125f, 0.03125f, 0.03125f};
    std::memcpy(out.fixedValues, fixedValues, sizeof fixedValues);
    for (int i = 0; i < 3; ++i) out.origin[i] = in.cameraPosition[i] - 10.0f * in.cameraForward[i];
    return out;
}

namespace {

// What the rarely changing parts were last made from; main thread only.
struct FrameConstantCache {
    // One flag for all the groups below. It turns true at the end of the first update, so that
    // pass rebuilds everything.
    bool valid = false;
    float toneA = 0.0f, toneD = 0.0f, toneMax = 0.0f;
    bool toneHdr = false;
    float fov = 0.0f, sensorScale = 0.0f, focalLength = 0.0f;
    bool forceFov90 = false;
    float toneBrightness = 0.0f;
    float kelvin = 0.0f;
    float wideWidth = 0.0f, narrowWidth = 0.0f;
    // The lens, exposure, bloom and reflection values, reused while their inputs are the same
    // bytes: most frames change none of them, and their divisions and powers were most of the
    // frame's cost.
    renLensInputs lens{};
    renDepthOfField dof{};
    float exposureIn = 0.0f;
    renExposureValues exposure{};
    renGrainInputs grainIn{};
    renGrainValues grain{};
    renBloomInputs bloomIn{};
    renBloomBlock bloom{};
    renReflectionInputs reflectionIn{};
    uint8_t reflectionSettings[4] = {};
    renReflectionConstants reflection{};
    renToneCurve tone{};
    Mat44 whiteBalance = Mat44_Identity();
    float wide[2 * kRenBloomWideRadius + 1] = {};
    float narrow[2 * kRenBloomNarrowRadius + 1] = {};
};
FrameConstantCache g_frameCache;

// Field by field: the records hold padding after their flags.
bool SameLens(const renLensInputs& a, const renLensInputs& b) {
    return SameBytes(a.verticalFov, b.verticalFov) && a.forceFov90 == b.forceFov90 &&
           SameBytes(a.sensorScale, b.sensorScale) && SameBytes(a.fNumber, b.fNumber) &&
           SameBytes(a.focusMetres, b.focusMetres) && SameBytes(a.circleOfConfusion, b.circleOfConfusion) &&
           SameBytes(a.frameHeight, b.frameHeight) && SameBytes(a.viewHeight, b.viewHeight) &&
           a.active == b.active;
}

bool SameBloom(const renBloomInputs& a, const renBloomInputs& b) {
    return SameBytes(a.p, b.p) && a.hdr == b.hdr && SameBytes(a.frameDuration, b.frameDuration) &&
           SameBytes(a.viewExposure, b.viewExposure) && SameBytes(a.viewWidth, b.viewWidth) &&
           SameBytes(a.renderWidth, b.renderWidth);
}

// Covers the input record alone. renReflectionValues also reads the render settings, so the caller
// compares those bytes separately.
bool SameReflection(const renReflectionInputs& a, const renReflectionInputs& b) {
    return SameBytes(a.values, b.values) && SameBytes(a.spread, b.spread) &&
           SameBytes(a.falloff, b.falloff) && SameBytes(a.lightDirections, b.lightDirections) &&
           SameBytes(a.renderWidth, b.renderWidth) && SameBytes(a.renderHeight, b.renderHeight) &&
           a.finalSsdoExists == b.finalSsdoExists && a.ssgiExists == b.ssgiExists;
}
renFrameConstants g_mainViewConstants;

} // namespace

// The initialiser is positional: its groups must stay in the order in which renRenderSettings
// declares its fields.
void renResetRenderSettings(renRenderSettings* settings) {
    *settings = renRenderSettings{{1, 1, 1},
                                  {0.35f, 0.15f, 0.3f, 0.15f},
                                  {0, 1, 128},
                                  {1.5f, 0.6f, 0.6f},
                                  {0, 1},
                                  {4.5f, 7.0f},
                                  {1, 4},
                                  {30.0f, 5000.0f, 0.33f, 0.15f, 0.5f, 4.0f, 1.0f, 1.0f, 2.0f, 0.3f},
                                  {1, 1, 1, 1},
                                  {1, 1, 1, 1},
                                  0.5f,
                                  1,
                                  {1.0f, 1.0f, 0.707f},
                                  {0.0f, 1.0f}};
}

namespace {
renRenderSettings DefaultRenderSettings() {
    renRenderSettings s;
    renResetRenderSettings(&s);
    return s;
}
// Made before main: the frame reads it without a first-use guard.
renRenderSettings g_renderSettings = DefaultRenderSettings();
} // namespace

// Hands out the live record, not a copy. Changes to the settings used by the reflection block are
// picked up at the next renUpdateFrameConstants, which compares them with the bytes it last used.
renRenderSettings& renRenderSettingsRef() {
    return g_renderSettings;
}

// Depends on nothing but its two arguments, which lets the caller reuse the result. A further
// setting read here must also enter the reflectionSettings key in renUpdateFrameConstants.
renReflectionConstants renReflectionValues(const renReflectionInputs& in, const renRenderSettings& settings) {
    renReflectionConstants c{};
    for (int i = 0; i < 3; ++i) c.values[i] = in.values[i];
    c.strong = in.values[2] > 2.5f ? 1u : 0u;
    float x = 0.0f, y = 0.0f;
    for (const auto& d : in.lightDirections) {
        x += d[0];
        y += d[1];
    }
    // The three directions are summed and brought to unit length. If they cancel out or are all
    // zero there is no direction to normalise, and a small fixed x component is used.
    const float length = std::sqrt(x * x + y * y);
    if (length > 0.0f) {
        const float inverse = 1.0f / length;
        c.direction[0] = x * inverse;
        c.direction[1] = y * inverse;
    } else {
        c.direction[0] = 0.0078125f;
        c.direction[1] = 0.0f;
    }
    c.spread[0] = 20.0f * in.spread;
    c.spread[1] = -20.0f * in.spread;
    const float a = in.falloff;
    // Zero when the falloff is 0 or 1, hence the fixed substitute. Otherwise a = 2 gives 1 / 2 =
    // 0.5 and then 3 * 0.5 = 1.5.
    const float product = (a - 1.0f) * a;
    c.falloff[0] = product != 0.0f ? 1.0f / product : -100000.0f;
    c.falloff[1] = (a * a - 1.0f) * c.falloff[0];
    c.fade = settings.enable[1] != 0 ? 0.95f : 0.0f;
    c.fixed[0] = 0.2f;
    c.fixed[1] = 0.8f;
    c.areaOver1024 = in.renderWidth * in.renderHeight / 1024.0f;
    // Occlusion needs all three enable bytes, whereas ssgiOn below skips the third and asks for
    // the first occlusion word instead. That word defaults to 0, so ssgiOn stays 0 under the
    // default settings.
    const bool allEnabled = settings.enable[0] != 0 && settings.enable[1] != 0 && settings.enable[2] != 0;
    c.occlusionOn = allEnabled && in.finalSsdoExists ? 1u : 0u;
    c.ssgiOn =
        settings.occlusionWords[0] != 0 && settings.enable[0] != 0 && settings.enable[1] != 0 && in.ssgiExists
            ? 1u
            : 0u;
    return c;
}

// Only gives access to the storage; the values appear when renUpdateFrameConstants is called with
// this block as its output.
renFrameConstants& renMainViewConstants() {
    return g_mainViewConstants;
}

// Groups with a cache are compared, rebuilt if needed, then copied out, so the output is complete
// on each call and need not be the same block as last time. The cache is shared by all callers:
// alternating between different inputs stays correct but rebuilds more often.
float renUpdateFrameConstants(renFrameConstants* out, const renFrameConstantInputs& in) {
    FrameConstantCache& cache = g_frameCache;
    out->motion =
        renCameraMotionValues(renCameraMotion(in.cameraPosition, in.previousPosition), in.adaptiveTemporal);
    const float fixed[9] = {
        0.2f, 3.0f, 1.0f, 6.0f, 0.25f, 0.5f, 0.75f, 4.0f / 3.0f, static_cast<float>(in.frameParity & 1u)};
    std::memcpy(out->motionFixed, fixed, sizeof fixed);
    const renLensInputs& lens = in.lens;
    if (!cache.valid || !SameLens(cache.lens, lens)) {
        // A second, narrower test inside the first: moving the focus or changing the f-number
        // redoes the limits but keeps the focal length and its tangent.
        if (!cache.valid || cache.fov != lens.verticalFov || cache.forceFov90 != lens.forceFov90 ||
            cache.sensorScale != lens.sensorScale) {
            cache.focalLength = renLensFocalLength(lens);
            cache.fov = lens.verticalFov;
            cache.forceFov90 = lens.forceFov90;
            cache.sensorScale = lens.sensorScale;
        }
        cache.dof = renThinLensAt(lens, cache.focalLength);
        cache.lens = lens;
    }
    out->dof = cache.dof;
    out->distortion = in.distortion;

    // Must match the maximum input in renBuildToneCurve. As a key it stands in for the contrast,
    // so a contrast change in SDR, where the value is fixed at 16, rebuilds nothing.
    const float toneMax = in.hdr ? 1.0f + 0.3f * in.hdrContrast : 16.0f;
    if (!cache.valid || cache.toneA != in.toneA || cache.toneD != in.toneD || cache.toneMax != toneMax ||
        cache.toneHdr != in.hdr || cache.toneBrightness != in.hdrBrightness) {
        cache.tone = renBuildToneCurve(in.toneA, in.toneD, in.hdr, in.hdrBrightness, in.hdrContrast);
        cache.toneA = in.toneA;
        cache.toneD = in.toneD;
        cache.toneMax = toneMax;
        cache.toneHdr = in.hdr;
        cache.toneBrightness = in.hdrBrightness;
    }
    out->tone = cache.tone;
    out->toneMode = renToneMode(in.toneMode);
    if (!cache.valid || cache.kelvin != in.kelvin) {
        cache.whiteBalance = renWhiteBalance(in.kelvin);
        cache.kelvin = in.kelvin;
    }
    out->whiteBalance = cache.whiteBalance;
    if (!cache.valid || !SameBytes(cache.exposureIn, in.exposure)) {
        cache.exposure = renExposure(in.exposure);
        cache.exposureIn = in.exposure;
    }
    out->exposure = cache.exposure;
    if (!cache.valid || !SameGrainSetting(cache.grainIn, in.grain)) {
        cache.grain = GrainScalesAndIntensity(in.grain);
        cache.grainIn = in.grain;
    }
    // Runs on each call, even with cached scales, because the offset, signs and jitter point
    // belong to the frame.
    out->grain = GrainOfFrame(cache.grain, in.grain);
    const renRenderSettings& settings = renRenderSettingsRef();
    // Just the settings that renReflectionValues reads. The occlusion word is reduced to zero or
    // non-zero, so a change from 1 to 2 does not force a rebuild.
    const uint8_t reflectionSettings[4] = {settings.enable[0], settings.enable[1], settings.enable[2],
                                           static_cast<uint8_t>(settings.occlusionWords[0] != 0)};
    if (!cache.valid || !SameReflection(cache.reflectionIn, in.reflection) ||
        !SameBytes(cache.reflectionSettings, reflectionSettings)) {
        cache.reflection = renReflectionValues(in.reflection, settings);
        cache.reflectionIn = in.reflection;
        std::memcpy(cache.reflectionSettings, reflectionSettings, sizeof reflectionSettings);
    }
    out->reflection = cache.reflection;

    renBloomBlock& block = out->bloom;
    // The bloom group stays last because this branch returns: anything placed after it would be
    // skipped on steady frames.
    if (cache.valid && SameBloom(cache.bloomIn, in.bloom)) {
        CopyFloatBlock(&block, cache.bloom);
        return block.narrowScaled[2 * kRenBloomNarrowRadius];
    }
    // The bloom block with its kernels' weights kept while their widths hold.
    const float* p = in.bloom.p;
    const float v = in.bloom.renderWidth > 0.0f ? in.bloom.viewWidth / in.bloom.renderWidth : 1.0f;
    const float wideWidth = v * p[10] * 0.5f;
    const float narrowWidth = v * p[8];
    // The weights depend on the widths alone, so a change of gain or threshold avoids the
    // exponentials and goes straight to the scaling loops.
    if (!cache.valid || cache.wideWidth != wideWidth || cache.narrowWidth != narrowWidth) {
        // Receives the scaled copies, which are not needed here. It is sized for the wide kernel's
        // 37 values and therefore also holds the narrow one's 25.
        float scratch[2 * kRenBloomWideRadius + 1];
        renGaussianKernel(cache.wide, scratch, kRenBloomWideRadius, wideWidth, 1.0f);
        renGaussianKernel(cache.narrow, scratch, kRenBloomNarrowRadius, narrowWidth, 1.0f);
        cache.wideWidth = wideWidth;
        cache.narrowWidth = narrowWidth;
    }
    // Set after the last test that reads it. Moving it up would let a later group pass as cached
    // on the first call with its results still unbuilt.
    cache.valid = true;
    // This path does not clear the block first, so BloomScalars and the two loops below must
    // between them write all its fields.
    BloomScalars(&block, in.bloom);
    const float g = block.gain;
    const float wideScale = v * p[11] * g;
    const float narrowScale = v * p[9] * g;
    for (int32_t i = 0; i < 2 * kRenBloomWideRadius + 1; ++i) {
        block.wide[i] = cache.wide[i];
        block.wideScaled[i] = wideScale * cache.wide[i];
    }
    for (int32_t i = 0; i < 2 * kRenBloomNarrowRadius + 1; ++i) {
        block.narrow[i] = cache.narrow[i];
        block.narrowScaled[i] = narrowScale * cache.narrow[i];
    }
    // Saved once the kernels are complete, together with the inputs that produced it; the early
    // return above hands this copy out unchanged.
    cache.bloom = block;
    cache.bloomIn = in.bloom;
    return block.narrowScaled[2 * kRenBloomNarrowRadius];
}
