// The shape of a concussion over time: a ring or sphere radius, a moving plane or a moving box,
// keyed in the concussion's package record and stepped along its list of segment durations.
// A tweener holds the current values of one shape kind and reads that kind's keys from the
// record passed to every call (it keeps no pointer to it). A concussion instance keeps a
// ConcussionShapeState for this frame and the last. Any thread.
//
//   combat::ConcussionShapeState shape;
//   const combat::TweenerStep step = combat::EvaluateTweener(&shape.radius, *record, time);
//   float r = shape.radius.radius;
#pragma once

#include "framework/schema/schema_types.h"

#include <cstdint>

namespace combat {

/// The values of one shape kind. The record is the concussion record of that kind
/// (tConcussion, tConcussionPlane, tConcussionBlock); key indexes outside its list do nothing.
class CTweener {
public:
    virtual ~CTweener() = default;
    /// Every value 0.
    virtual void Reset() = 0;
    /// The number of keys of this kind in the record; 0 for a list without data.
    virtual int32_t GetKeyCount(const dc::tConcussionBase& record) const = 0;
    /// The key's values.
    virtual void SetToKey(const dc::tConcussionBase& record, int32_t key) = 0;
    /// Extents and position times the factor; a direction is never scaled.
    virtual void Scale(float factor) = 0;
    /// Between keys a and b at localTime / duration; directions by LerpAngleDegrees.
    virtual void Interpolate(const dc::tConcussionBase& record, float localTime, int32_t a, int32_t b,
                             float duration) = 0;
};

class CRadius final : public CTweener {
public:
    void Reset() override { radius = 0.0f; }
    int32_t GetKeyCount(const dc::tConcussionBase& record) const override;
    void SetToKey(const dc::tConcussionBase& record, int32_t key) override;
    void Scale(float factor) override { radius *= factor; }
    void Interpolate(const dc::tConcussionBase& record, float localTime, int32_t a, int32_t b,
                     float duration) override;

    float radius = 0.0f;
};

class CPlane final : public CTweener {
public:
    void Reset() override;
    int32_t GetKeyCount(const dc::tConcussionBase& record) const override;
    void SetToKey(const dc::tConcussionBase& record, int32_t key) override;
    void Scale(float factor) override;
    void Interpolate(const dc::tConcussionBase& record, float localTime, int32_t a, int32_t b,
                     float duration) override;

    float Width = 0.0f;
    float Height = 0.0f;
    float Direction = 0.0f; // degrees
    float Position = 0.0f;
};

class CBlock final : public CTweener {
public:
    void Reset() override;
    int32_t GetKeyCount(const dc::tConcussionBase& record) const override;
    void SetToKey(const dc::tConcussionBase& record, int32_t key) override;
    void Scale(float factor) override;
    void Interpolate(const dc::tConcussionBase& record, float localTime, int32_t a, int32_t b,
                     float duration) override;

    float Width = 0.0f;
    float Height = 0.0f;
    float Depth = 0.0f;
    float Direction = 0.0f; // degrees
    float Position = 0.0f;
};

/// The three tweeners of a concussion instance, every value 0 at construction.
struct ConcussionShapeState {
    CRadius radius;
    CPlane plane;
    CBlock block;
};

/// Where an evaluation landed: the segment (keys segment and segment + 1) and the fraction of
/// it reached; past the list, K - 2 and 1.
struct TweenerStep {
    int32_t segment;
    float fraction;
};

/// Steps the tweener to absolute time t along the record's DurationList. Segment starts are
/// summed in single precision; a time on a boundary belongs to the later segment; past the
/// list, before it or with no list the tweener takes the last key.
TweenerStep EvaluateTweener(CTweener* tweener, const dc::tConcussionBase& record, float time);

/// From start to end at localTime / duration, the way through 360 when that is not longer than
/// the direct one. The result is not wrapped into 0..360 (readers take its sine and cosine).
float LerpAngleDegrees(float localTime, float start, float end, float duration);

} // namespace combat
