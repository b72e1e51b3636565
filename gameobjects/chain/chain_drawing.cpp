// The chain as a row of link models: the points resampled at the link spacing from the tip, a
// frame per link (every other one turned a quarter turn about its axis, as real links sit),
// handed to the sink that culls and draws them.
#include "gameobjects/chain/chain_simulation.h"

#include "core/math/vec4_ops.h"
#include "gameobjects/chain/chain_seams.h"

#include <algorithm>
#include <cmath>

namespace {

/// The single-precision cosine of a quarter turn.
constexpr float kQuarterCos = -4.37114e-8f;

// Uses the approximate root, which will do for spacing links out; BuildLinkFrame takes the exact
// one where a unit length matters.
float FastDistance(Vec4 a, Vec4 b) {
    return ChainFastSqrt(Vec4_GetX(Vec4_LengthSquared3(Vec4_Sub(b, a))));
}

// Turns the frame about its own row 2, the link's axis, so that row and the translation stay as
// they are: row 0 becomes the old row 1 and row 1 the negated old row 0, but for the tiny cosine.
Mat44 QuarterTurn(const Mat44& f) {
    Mat44 m = f;
    m.r[0] = Vec4_Add(Vec4_Scale(f.r[0], kQuarterCos), f.r[1]);
    m.r[1] = Vec4_Sub(Vec4_Scale(f.r[1], kQuarterCos), f.r[0]);
    return m;
}

} // namespace

bool ChainPass_Accepts(const ChainPass& pass, bool alternatePass, bool shadowCall, bool shadowFlag) {
    const uint32_t kindBit = alternatePass ? 4u : 1u;
    // A shadow call is matched by the shadow flags alone. An ordinary call goes by the link flags,
    // and with shadowFlag set it also enters passes that carry just a shadow flag.
    const uint32_t shadowBits = shadowFlag || shadowCall ? kChainShadowFlags : 0u;
    const uint32_t baseBits = shadowCall ? 0u : kChainLinkCallFlags;
    return (pass.kindMask & kindBit) != 0 && (pass.flags & kChainPassRejectFlags) == 0 &&
           (pass.flags & (baseBits | shadowBits)) != 0;
}

bool ChainSimulation::IsCulled(const Mat44& m, Vec4 centre, float radius, const Frustum* views,
                               int32_t viewCount) {
    const Vec4 w = Vec4_SetW(Mat44_Transform(Vec4_SetW(centre, Vec4_Splat(1.0f)), m), Vec4_Splat(1.0f));
    // The three scaled rows are the half-extents of a box around the link, oriented like its
    // matrix.
    const Vec4 a = Vec4_Scale(Vec4_MaskXYZ(m.r[0]), radius);
    const Vec4 b = Vec4_Scale(Vec4_MaskXYZ(m.r[1]), radius);
    const Vec4 c = Vec4_Scale(Vec4_MaskXYZ(m.r[2]), radius);
    for (int32_t i = 0; i < viewCount; ++i)
        if (!Frustum_IsBoxOutside(views[i], a, b, c, w)) return false;
    // Reached when each view has the box outside, and also with no views at all, so a viewCount of
    // 0 culls the link.
    return true;
}

bool ChainSimulation::IsShownInPhotoMode() const {
    return ChainSeam_ShownInPhotoMode(this);
}

Mat44 ChainSimulation::BuildLinkFrame(Vec4 start, Vec4 end, int32_t linkIndex) {
    Vec4 dir = Vec4_MaskXYZ(Vec4_Sub(end, start));
    // The exact length: a link frame's axis is a unit vector, so that links keep their size and
    // the flip test its angle.
    const float len = std::sqrt(Vec4_GetX(Vec4_LengthSquared3(dir)));
    // Points closer than 0.001 give no usable direction; the X axis stands in and the division by
    // a length near zero is avoided.
    dir = len >= 0.001f ? Vec4_Scale(dir, 1.0f / len) : Vec4_UnitX();
    const bool inRange = linkIndex >= 0 && linkIndex < kChainMaxLinks;
    // Any nonzero flag selects row 2, so the 0xFF written by ResetLinkFlips starts each link on
    // that row.
    const bool useB = forceAlternateReference != 0 || (inRange && linkFlipFlags[linkIndex] != 0);
    const Vec4 up = Vec4_MaskXYZ(useB ? referenceFrame.r[2] : referenceFrame.r[1]);
    // Nearly along the reference: the next frame takes the other one.
    if (inRange && std::fabs(Vec4_GetX(Vec4_Dot3(up, dir))) >= 0.998f)
        linkFlipFlags[linkIndex] = useB ? 0 : 1;
    Vec4 x = Vec3_Cross(up, dir);
    const float x2 = Vec4_GetX(Vec4_LengthSquared3(x));
    // With a unit reference row x2 is 1 - cos², still about 0.004 at the 0.998 flip limit. The Z
    // fallback is therefore left for links lying almost exactly on the reference before the flip
    // has taken effect.
    x = x2 < 1e-4f ? Vec4_UnitZ() : Vec4_Scale(x, 1.0f / std::sqrt(x2));
    Mat44 m;
    m.r[0] = x;
    m.r[1] = Vec3_Cross(dir, x);
    m.r[2] = dir;
    m.r[3] = Vec4_SetW(start, Vec4_Splat(1.0f));
    return m;
}

// Point i gets the frame of the link that ends at it, with its origin at point i - 1; point 0 has
// no link before it and borrows the one to point 1. The call may toggle the flip flag of its
// index, which drawing reads too.
Mat44 ChainSimulation::GetLinkFrame(int32_t pointIndex) {
    if (pointCount <= 0) return Mat44_Identity();
    const int32_t i = std::clamp(pointIndex, 0, pointCount - 1);
    if (pointCount == 1) {
        Mat44 m = Mat44_Identity();
        m.r[3] = Vec4_SetW(points[0].position, Vec4_Splat(1.0f));
        return m;
    }
    const int32_t from = i == 0 ? 0 : i - 1;
    const int32_t to = i == 0 ? 1 : i;
    return BuildLinkFrame(points[from].position, points[to].position, i);
}

void ChainSimulation::ResetLinkFlips() {
    std::fill_n(linkFlipFlags, kChainMaxLinks, uint8_t{0xFF});
}

void ChainSimulation::Draw(const void* linkModel, const void* shadowModel, ChainLinkSink* sink) {
    if (enabled == 0) return;
    Vec4 gathered[kChainMaxPoints];
    int32_t count = 0;
    // The lead and the active points are joined into one run; points between leadEnd and
    // activeStart are left out.
    for (int32_t i = 0; i < std::min(leadEnd, pointCount); ++i) gathered[count++] = points[i].position;
    for (int32_t i = activeStart; i < pointCount && count < kChainMaxPoints; ++i)
        gathered[count++] = points[i].position;

    renderPointCount = 0;
    if (count > 0) {
        // Resampling starts at the last point, so the links there keep their places and any
        // leftover length falls at the far end.
        Vec4 c = gathered[count - 1];
        renderPoints[renderPointCount++] = c;
        const float spacing = maxLinkLength;
        for (int32_t i = count - 2; i >= 0 && renderPointCount < kChainMaxLinks; --i) {
            const Vec4 d = gathered[i];
            float f = FastDistance(c, d);
            if (spacing > 0.0f && f >= spacing) {
                // Evenly spaced links along a long stretch; a spacing of nothing never advances.
                while (f >= spacing && renderPointCount < kChainMaxLinks) {
                    // f is the distance still left to d. With a spacing of 1 and f at 2.5, c moves
                    // 1/2.5 of the way, then 1/1.5, and stops with 0.5 left; the next stretch is
                    // measured from c, so that rest is not lost.
                    c = Vec4_Add(c, Vec4_Scale(Vec4_Sub(d, c), spacing / f));
                    renderPoints[renderPointCount++] = c;
                    f -= spacing;
                }
            } else if (f >= minLinkLength) {
                // A stretch shorter than the spacing ends a link at the point itself. One below
                // minLinkLength adds nothing and leaves c in place, so short stretches add up
                // until they are long enough.
                renderPoints[renderPointCount++] = d;
                c = d;
            }
        }
    }
    if (renderPointCount < 2 || sink == nullptr) return;
    DrawLinks(1, renderPointCount - 1, linkModel, false, sink);
    if (shadowModel != nullptr) DrawLinks(1, renderPointCount - 1, shadowModel, true, sink);
}

void ChainSimulation::DrawLinks(int32_t first, int32_t last, const void* model, bool shadow,
                                ChainLinkSink* sink) {
    const int32_t n = last - first + 1;
    if (hidden != 0 || n <= 0) return;
    if (sink->PhotoModeActive() && !IsShownInPhotoMode()) return;
    ChainAcceptedPasses accepted{};
    const ChainPass* passes = nullptr;
    const int32_t passCount = sink->FramePasses(&passes);
    const bool alternate = sink->AlternatePass();
    for (int32_t i = 0; i < passCount && passes != nullptr; ++i) {
        if (!ChainPass_Accepts(passes[i], alternate, shadow, shadowFlag != 0)) continue;
        if (accepted.count == kChainMaxPasses) break;
        accepted.passes[accepted.count++] = &passes[i];
        // Views outside 0 to 63 have no bit in the mask; their pass is still accepted, but it adds
        // nothing to the culling views.
        if (passes[i].view >= 0 && passes[i].view < 64) accepted.views |= uint64_t{1} << passes[i].view;
    }
    // No pass takes the links: nothing is drawn and the stored matrices stay.
    if (accepted.count == 0) return;

    const float value = useLinkParamPair != 0 && !shadow ? linkParam : 1.0f;
    const float valueAlt = useLinkParamPair != 0 && !shadow ? linkParamAlt : 1.0f;
    const bool uniform = value == valueAlt;
    // With a single link, first must be at least 1, because the neighbour is then read from first
    // - 1.
    const Vec4* P = &renderPoints[first];
    // A single link mirrors its point away from the tip (both of this frame).
    const Vec4 neighbour = n >= 2 ? P[1] : renderPoints[first - 1];
    float t = 1.0f;
    // t falls from 1 at the tip end by 1/n a link: four links get 1, 0.75, 0.5 and 0.25.
    const float dt = 1.0f / static_cast<float>(n);
    bool drew = false;
    for (int32_t l = 0; l < n; ++l, t = std::max(t - dt, 0.0f)) {
        const Vec4 s = l == 0 ? Vec4_Sub(Vec4_Scale(P[0], 2.0f), neighbour) : P[l - 1];
        const Vec4 e = P[l];
        Mat44 m = BuildLinkFrame(s, e, l);
        if (l % 2 == 0) m = QuarterTurn(m);
        const float v = linkParamCurve != nullptr ? ChainSeam_EaseEvaluate(linkParamCurve, t) : t;
        // A band of 0 takes everything at or below the threshold. With a threshold of 0.6 and a
        // band of 0.2, v = 0.5 gets valueAlt, while 0.3 and 0.7 do not.
        const bool alt =
            v <= linkParamThreshold && (linkParamBand == 0.0f || linkParamThreshold - v < linkParamBand);
        if (!sink->IsCulled(model, m, accepted.views)) {
            sink->DrawLink(model, shadow, m, linkMatrices[l], alt ? valueAlt : value, uniform, accepted);
            drew = true;
        }
        // Stored after DrawLink, which is handed the matrix of the draw before, and stored for
        // culled links too, so that a link coming back into view has a recent one.
        linkMatrices[l] = m;
    }
    if (drew) sink->EndLinks(model, shadow, uniform, accepted);
    // LayThrowCurve sets this and a finished draw uses it up; the early returns above leave it
    // set.
    forceAlternateReference = 0;
}
