// The locomotion controller's path follower: until the navigation paths land it steers along the
// straight polyline through its points (no smoothing, no mesh queries) and answers "arrived" when
// it holds none. Main thread; fixed storage, nothing allocated.
//
//   path.SetPoints(points, count, -1.0f);
//   path.Advance(position, stopDistance);
//   Vec4 steer = path.GetSteerDirection(position, facing);
#pragma once

#include "core/math/vec4.h"
#include "gameplay/movement/locomotion/locomotion_math.h"

#include <cstdint>

namespace ms {

constexpr int32_t kLocomotionPathPoints = 10;
/// Within this horizontal distance an intermediate point counts as passed.
constexpr float kLocomotionPathPassRadius = 1.5f;

/// The frame's path queries at one position, from the one distance to the point steered at that
/// each of them takes.
struct LocomotionPathMeasure {
    float toPoint = 0.0f;   // horizontal distance to the point steered at (0 without points)
    Vec4 steer;             // GetSteerDirection
    float remaining = 0.0f; // RemainingLength
};

struct LocomotionPath {
    Vec4 points[kLocomotionPathPoints];
    int32_t count = 0;
    int32_t index = 0; // the point steered at; -1 = start again
    Vec4 destination = Vec4_Set(0, 0, 0, 1);
    float closeRangeValue = -1.0f;
    /// Counts every change of the points (new points, a restart, a reset).
    uint32_t changes = 0;
    /// Horizontal length of segment k (point k to k + 1), kept with the points.
    float segmentLengths[kLocomotionPathPoints] = {};
    /// The path's length from point k to its end, kept with the points.
    float lengthsAfter[kLocomotionPathPoints] = {};

    LocomotionPath();
    void Reset();
    /// The points used as they are.
    void SetPoints(const Vec4* source, int32_t pointCount, float closeRange);
    /// The points to be pathed: straight segments until the navigation paths land. `restart`
    /// begins at the first point again even when the same points are given.
    void SetPointsPathed(const Vec4* source, int32_t pointCount, bool restart, float closeRange) {
        // The same points handed again (every frame) keep the progress along them.
        if (!restart && index >= 0 && source != nullptr && pointCount == count &&
            pointCount <= kLocomotionPathPoints &&
            loco::SameBytes(points, source, sizeof(Vec4) * size_t(pointCount))) {
            closeRangeValue = closeRange;
            return;
        }
        SetPointsChanged(source, pointCount, restart, closeRange);
    }
    /// Steps past every intermediate point within the pass radius (or the stop distance when
    /// larger), horizontally.
    void Advance(Vec4 position, float stopDistance);
    /// Horizontal unit direction to the current point; `fallback` when there is none or it is
    /// reached.
    Vec4 GetSteerDirection(Vec4 position, Vec4 fallback) const {
        if (count <= 0) return fallback;
        return loco::UnitXZ(Vec4_Sub(points[Clamped()], position), fallback);
    }
    /// Horizontal length from the position through the remaining points; 0 without points.
    float RemainingLength(Vec4 position) const;
    /// Length along the path before it bends by more than the angle (radians).
    float StraightLength(Vec4 position, float angle) const {
        if (count <= 0) return 0.0f;
        return StraightLength(position, angle, loco::DistanceXZ(points[Clamped()], position));
    }
    /// Advance, then GetSteerDirection and RemainingLength at the same position, the results
    /// bit for bit those of the three calls.
    LocomotionPathMeasure AdvanceAndMeasure(Vec4 position, float stopDistance, Vec4 fallback);
    /// StraightLength with the distance to the point steered at already measured.
    float StraightLength(Vec4 position, float angle, float toPoint) const;
    bool HasArrived(Vec4 position, float stopDistance) const;
    /// The turn between segments i and i + 1 in radians (0 when they do not both exist).
    float CornerBetween(int32_t i) const;
    /// The horizontal length of segment i (from the current position for the current one).
    float SegmentLength(int32_t i) const;
    /// Path-point i (clamped).
    Vec4 Point(int32_t i) const;

private:
    void SetPointsChanged(const Vec4* source, int32_t pointCount, bool restart, float closeRange);
    int32_t Clamped() const { return index < 0 ? 0 : (index >= count ? count - 1 : index); }
    void KeepBends(float angle) const;
    void KeepSegmentLengths();
    // The straight-path angle's cosine and the bends it finds between segments k and k + 1.
    mutable float straightAngle_ = 0.0f;
    mutable float straightCos_ = 1.0f;
    mutable bool bendsKept_ = false;
    mutable bool bendAfter_[kLocomotionPathPoints] = {};
    // The unbent length from point k on: segment k and the ones after it up to the first bend.
    mutable float straightAfter_[kLocomotionPathPoints] = {};
};

// The frame's queries, inline: they run for every pathing creature and frame.
inline LocomotionPathMeasure LocomotionPath::AdvanceAndMeasure(Vec4 position, float stopDistance,
                                                               Vec4 fallback) {
    using namespace loco;
    if (index < 0) index = 0;
    LocomotionPathMeasure m;
    m.steer = fallback;
    if (count <= 0) return m;
    const float pass = stopDistance > kLocomotionPathPassRadius ? stopDistance : kLocomotionPathPassRadius;
    // The distance that decides the last step of the advance is the one the queries take.
    Vec4 v;
    float s, d;
    int32_t i;
    for (;;) {
        i = index >= count ? count - 1 : index;
        v = Vec4_Sub(points[i], position);
        s = LengthXZSq(v);
        d = Sqrt(s);
        if (index < count - 1 && d <= pass) {
            ++index;
            continue;
        }
        break;
    }
    m.toPoint = d;
    if (s > 1e-30f) {
        const float inv = 1.0f / d;
        m.steer = Vec4_Set(X(v) * inv, 0.0f, Z(v) * inv, 0.0f);
    }
    m.remaining = d + lengthsAfter[i];
    return m;
}

inline float LocomotionPath::StraightLength(Vec4 position, float angle, float toPoint) const {
    using namespace loco;
    if (count <= 0) return 0.0f;
    const int32_t i = Clamped();
    if (angle != straightAngle_ || !bendsKept_) KeepBends(angle);
    if (i + 1 >= count) return toPoint;
    const float first = segmentLengths[i];
    if (toPoint > 0.0f && first > 0.0f &&
        DotXZ(Vec4_Sub(points[i], position), Vec4_Sub(points[i + 1], points[i])) <
            straightCos_ * toPoint * first)
        return toPoint;
    return toPoint + straightAfter_[i];
}

} // namespace ms
