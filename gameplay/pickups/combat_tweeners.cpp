/*
 * Turns a keyed concussion record into the shape's values at one moment. EvaluateTweener walks the
 * segment durations to find where the time falls, then has the given tweener blend the two keys
 * around it, or take the last key when no segment matches. Key lookups give null outside the list
 * and the tweeners then keep their old values, so short or empty lists need no check in the walk.
 * Results live in the tweener passed in; nothing else is kept between calls.
 */
#include "gameplay/pickups/combat_tweeners.h"

#include <algorithm>
#include <cmath>

namespace combat {

namespace {

// The key list of a record, or none when it has no data.
template <class T> int32_t KeyCount(const dc::Array<T>& list) {
    // A list without data counts as empty whatever its count says. The cap keeps a huge count from
    // turning negative in the cast.
    if (list.Data() == nullptr) return 0;
    return static_cast<int32_t>(std::min<uint32_t>(list.Count(), INT32_MAX));
}

template <class T> const T* KeyAt(const dc::Array<T>& list, int32_t key) {
    // Key -1 is an expected input: EvaluateTweener asks for it when the record has no keys, and
    // gets null.
    return key >= 0 && key < KeyCount(list) ? &list.Data()[key] : nullptr;
}

float Lerp(float a, float b, float f) {
    return a + (b - a) * f;
}

// These downcasts are unchecked, so a tweener must be given a record of its own kind.
const dc::tConcussion& AsRadius(const dc::tConcussionBase& record) {
    return static_cast<const dc::tConcussion&>(record);
}
const dc::tConcussionPlane& AsPlane(const dc::tConcussionBase& record) {
    return static_cast<const dc::tConcussionPlane&>(record);
}
const dc::tConcussionBlock& AsBlock(const dc::tConcussionBase& record) {
    return static_cast<const dc::tConcussionBlock&>(record);
}

} // namespace

int32_t CRadius::GetKeyCount(const dc::tConcussionBase& record) const {
    return KeyCount(AsRadius(record).RadiusList);
}

void CRadius::SetToKey(const dc::tConcussionBase& record, int32_t key) {
    if (const float* k = KeyAt(AsRadius(record).RadiusList, key)) radius = *k;
}

void CRadius::Interpolate(const dc::tConcussionBase& record, float localTime, int32_t a, int32_t b,
                          float duration) {
    const float* ka = KeyAt(AsRadius(record).RadiusList, a);
    const float* kb = KeyAt(AsRadius(record).RadiusList, b);
    // Both keys are looked up before anything is written, so a missing one leaves the radius as it
    // was.
    if (ka == nullptr || kb == nullptr) return;
    radius = Lerp(*ka, *kb, localTime / duration);
}

void CPlane::Reset() {
    Width = Height = Direction = Position = 0.0f;
}

int32_t CPlane::GetKeyCount(const dc::tConcussionBase& record) const {
    return KeyCount(AsPlane(record).PlaneList);
}

void CPlane::SetToKey(const dc::tConcussionBase& record, int32_t key) {
    const dc::tConcussionPlane::tPlane* k = KeyAt(AsPlane(record).PlaneList, key);
    if (k == nullptr) return;
    Width = k->Width;
    Height = k->Height;
    Direction = k->Direction;
    Position = k->Position;
}

void CPlane::Scale(float factor) {
    Width *= factor;
    Height *= factor;
    Position *= factor;
}

void CPlane::Interpolate(const dc::tConcussionBase& record, float localTime, int32_t a, int32_t b,
                         float duration) {
    const dc::tConcussionPlane::tPlane* ka = KeyAt(AsPlane(record).PlaneList, a);
    const dc::tConcussionPlane::tPlane* kb = KeyAt(AsPlane(record).PlaneList, b);
    if (ka == nullptr || kb == nullptr) return;
    const float f = localTime / duration;
    Width = Lerp(ka->Width, kb->Width, f);
    Height = Lerp(ka->Height, kb->Height, f);
    // The angle has its own blend so it can go through 360. It takes time and duration because it
    // divides them itself.
    Direction = LerpAngleDegrees(localTime, ka->Direction, kb->Direction, duration);
    Position = Lerp(ka->Position, kb->Position, f);
}

void CBlock::Reset() {
    Width = Height = Depth = Direction = Position = 0.0f;
}

int32_t CBlock::GetKeyCount(const dc::tConcussionBase& record) const {
    return KeyCount(AsBlock(record).BlockList);
}

void CBlock::SetToKey(const dc::tConcussionBase& record, int32_t key) {
    const dc::tConcussionBlock::tBlock* k = KeyAt(AsBlock(record).BlockList, key);
    if (k == nullptr) return;
    Width = k->Width;
    Height = k->Height;
    Depth = k->Depth;
    Direction = k->Direction;
    Position = k->Position;
}

void CBlock::Scale(float factor) {
    Width *= factor;
    Height *= factor;
    Depth *= factor;
    Position *= factor;
}

void CBlock::Interpolate(const dc::tConcussionBase& record, float localTime, int32_t a, int32_t b,
                         float duration) {
    const dc::tConcussionBlock::tBlock* ka = KeyAt(AsBlock(record).BlockList, a);
    const dc::tConcussionBlock::tBlock* kb = KeyAt(AsBlock(record).BlockList, b);
    if (ka == nullptr || kb == nullptr) return;
    const float f = localTime / duration;
    Width = Lerp(ka->Width, kb->Width, f);
    Height = Lerp(ka->Height, kb->Height, f);
    Depth = Lerp(ka->Depth, kb->Depth, f);
    Direction = LerpAngleDegrees(localTime, ka->Direction, kb->Direction, duration);
    Position = Lerp(ka->Position, kb->Position, f);
}

TweenerStep EvaluateTweener(CTweener* tweener, const dc::tConcussionBase& record, float time) {
    // Durations 0.5 and 1.0 with three keys at time 0.75: the first segment is passed, keys 1 and
    // 2 are blended at 0.25 and segment 1 is returned.
    const int32_t keys = tweener->GetKeyCount(record);
    const int32_t last = keys - 1;
    const float* durations = record.DurationList.Data();
    const uint32_t n = durations != nullptr ? record.DurationList.Count() : 0;
    float start = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        const float end = start + durations[i];
        // t < end rather than !(t >= end): a NaN duration must not be chosen and divided by.
        if (start <= time && time < end) {
            // When there are too few keys for the segments, both indices clamp to the last key and
            // the shape holds still there.
            const auto a = static_cast<int32_t>(std::min<int64_t>(i, last));
            const auto b = static_cast<int32_t>(std::min<int64_t>(int64_t{i} + 1, last));
            tweener->Interpolate(record, time - start, a, b, durations[i]);
            return {b - 1, (time - start) / durations[i]};
        }
        start = end;
    }
    // Also reached after a NaN duration: the running start is then NaN and no later segment can
    // match.
    tweener->SetToKey(record, last);
    return {keys - 2, 1.0f};
}

float LerpAngleDegrees(float localTime, float start, float end, float duration) {
    const float f = localTime / duration;
    // From 10 to 350 the direct way is 340 and the way through 360 is 20, so the blend runs from
    // 370 down to 350 and stands at 360 halfway.
    if (std::fabs(end - start) >= std::fabs(360.0f - end + start)) {
        const float from = start + 360.0f;
        return from + f * (end - from);
    }
    return start + f * (end - start);
}

} // namespace combat
