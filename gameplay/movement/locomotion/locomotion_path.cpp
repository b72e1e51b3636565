#include "gameplay/movement/locomotion/locomotion_path.h"

#include "gameplay/movement/locomotion/locomotion_math.h"

#include <cmath>
#include <cstring>

namespace ms {
using namespace loco;

LocomotionPath::LocomotionPath() {
    Reset();
}

void LocomotionPath::Reset() {
    for (Vec4& p : points) p = Vec4_Set(0, 0, 0, 1);
    count = 0;
    index = 0;
    destination = Vec4_Set(0, 0, 0, 1);
    closeRangeValue = -1.0f;
    ++changes;
    KeepSegmentLengths();
}

void LocomotionPath::KeepSegmentLengths() {
    for (int32_t k = 0; k < kLocomotionPathPoints; ++k)
        segmentLengths[k] = k + 1 < count ? DistanceXZ(points[k + 1], points[k]) : 0.0f;
    float after = 0.0f;
    for (int32_t k = kLocomotionPathPoints - 1; k >= 0; --k) lengthsAfter[k] = after += segmentLengths[k];
    bendsKept_ = false;
}

void LocomotionPath::SetPoints(const Vec4* source, int32_t pointCount, float closeRange) {
    SetPointsPathed(source, pointCount, false, closeRange);
}

void LocomotionPath::SetPointsChanged(const Vec4* source, int32_t pointCount, bool restart,
                                      float closeRange) {
    const int32_t n = source == nullptr || pointCount < 0 ? 0
                      : pointCount > kLocomotionPathPoints ? kLocomotionPathPoints
                                                           : pointCount;
    // Byte-equal points are the common case (handed again every frame; the setters drop NaN
    // points, so byte-equal is equal); the component test decides the rest (a zero of the other
    // sign, another w).
    bool same = n == count && SameBytes(points, source, sizeof(Vec4) * size_t(n));
    if (!same && n == count) {
        same = true;
        for (int32_t i = 0; same && i < n; ++i)
            same =
                X(points[i]) == X(source[i]) && Y(points[i]) == Y(source[i]) && Z(points[i]) == Z(source[i]);
    }
    closeRangeValue = closeRange;
    // The same points keep the progress along them (they are handed every frame).
    if (same && !restart && index >= 0) return;
    for (int32_t i = 0; i < n; ++i) points[i] = source[i];
    ++changes;
    count = n;
    index = 0;
    destination = n > 0 ? source[n - 1] : Vec4_Set(0, 0, 0, 1);
    KeepSegmentLengths();
}

void LocomotionPath::Advance(Vec4 position, float stopDistance) {
    if (index < 0) index = 0;
    // Intermediate points are corners to cut: passed within the pass radius (wider than a
    // creature's turning circle at running speed, so that none is orbited); the last one stays
    // the target.
    const float pass = stopDistance > kLocomotionPathPassRadius ? stopDistance : kLocomotionPathPassRadius;
    while (index < count - 1 && DistanceXZ(points[index], position) <= pass) ++index;
}

float LocomotionPath::RemainingLength(Vec4 position) const {
    if (count <= 0) return 0.0f;
    const int32_t i = index < 0 ? 0 : (index >= count ? count - 1 : index);
    return DistanceXZ(points[i], position) + lengthsAfter[i];
}

void LocomotionPath::KeepBends(float angle) const {
    // A bend beyond the angle is a cosine below its cosine (no arc cosine per segment); the
    // bends between the points' own segments are kept until the points or the angle change.
    straightAngle_ = angle;
    straightCos_ = std::cos(angle);
    for (int32_t k = 0; k + 2 < count; ++k) {
        const float a = segmentLengths[k], b = segmentLengths[k + 1];
        bendAfter_[k] = a > 0.0f && b > 0.0f &&
                        DotXZ(Vec4_Sub(points[k + 1], points[k]), Vec4_Sub(points[k + 2], points[k + 1])) <
                            straightCos_ * a * b;
    }
    for (int32_t k = kLocomotionPathPoints - 1; k >= 0; --k)
        straightAfter_[k] =
            k + 1 >= count
                ? 0.0f
                : segmentLengths[k] + (k + 2 < count && !bendAfter_[k] ? straightAfter_[k + 1] : 0.0f);
    bendsKept_ = true;
}

bool LocomotionPath::HasArrived(Vec4 position, float stopDistance) const {
    return count <= 0 || (index >= count - 1 && DistanceXZ(points[count - 1], position) <= stopDistance);
}

float LocomotionPath::CornerBetween(int32_t i) const {
    if (i < 0 || i + 2 >= count) return 0.0f;
    return AngleXZ(Vec4_Sub(points[i + 1], points[i]), Vec4_Sub(points[i + 2], points[i + 1]));
}

float LocomotionPath::SegmentLength(int32_t i) const {
    if (i < 0 || i + 1 >= count) return 0.0f;
    return segmentLengths[i];
}

Vec4 LocomotionPath::Point(int32_t i) const {
    if (count <= 0) return destination;
    return points[i < 0 ? 0 : (i >= count ? count - 1 : i)];
}

} // namespace ms
