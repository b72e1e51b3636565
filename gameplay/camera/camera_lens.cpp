/*
 * Interpolates fixed lens tables by focal length and f-stop, and writes camera angles into driver
 * channels. A lookup finds the segment on each axis, then blends neighbouring cells; inputs beyond
 * an axis take the value at its end. Separately, CameraFrame_Write takes the blender's two
 * matrices and its summed rotation and elevation, CameraFrame_HeadingPitch turns each matrix into
 * angles relative to those sums, and CameraFrame_SetChannel stores them.
 */
#include "gameplay/camera/camera_lens.h"

#include "gameplay/camera/camera_blender.h"

#include <algorithm>
#include <cmath>

namespace camera {

namespace {

constexpr float kDistortionFocal[5] = {24.0f, 30.0f, 40.0f, 62.0f, 70.0f};
constexpr float kDistortion[5] = {0.0499f, 0.0315f, 0.0163f, 0.00315f, -0.00819f};

constexpr float kPairFocal[5] = {24.0f, 35.0f, 48.0f, 60.0f, 70.0f};
constexpr float kPairStops[7] = {2.8f, 4.0f, 5.6f, 8.0f, 11.0f, 16.0f, 22.0f};
// Rows follow kPairFocal and columns kPairStops, so a change to either axis must change this table
// and the counts passed to Lookup2. The last index selects out[0] or out[1] of Lens_LookupPair.
constexpr float kPair[5][7][2] = {
    {{0.5f, 2.5f}, {0.2f, 2.8f}, {0.0f, 3.0f}, {0.0f, 2.8f}, {0.0f, 2.6f}, {0.0f, 2.4f}, {0.0f, 2.1f}},
    {{0.0f, 3.5f}, {0.0f, 3.1f}, {0.0f, 3.1f}, {0.1f, 2.9f}, {0.1f, 2.7f}, {0.0f, 2.8f}, {0.0f, 2.5f}},
    {{0.4f, 2.4f}, {0.2f, 2.6f}, {0.4f, 2.6f}, {0.2f, 2.8f}, {0.1f, 2.9f}, {0.0f, 3.5f}, {0.0f, 3.2f}},
    {{0.1f, 1.7f}, {0.0f, 1.5f}, {0.0f, 1.0f}, {0.0f, 0.8f}, {0.0f, 0.8f}, {0.0f, 0.5f}, {0.0f, 0.5f}},
    {{0.1f, 1.4f}, {0.0f, 1.0f}, {0.0f, 0.5f}, {0.0f, 0.2f}, {0.0f, 0.2f}, {0.0f, 0.2f}, {0.0f, 0.1f}},
};

constexpr float kScalarFocal[3] = {24.0f, 40.0f, 70.0f};
constexpr float kScalarStops[5] = {2.8f, 4.0f, 5.6f, 8.0f, 11.0f};
constexpr float kScalar[3][5] = {
    {1.55f, 0.89f, 0.55f, 0.41f, 0.39f},
    {1.29f, 0.57f, 0.23f, 0.17f, 0.17f},
    {1.24f, 0.68f, 0.29f, 0.13f, 0.03f},
};

constexpr float kLensRadToDeg = 57.295776f;

// Along one axis: the two entries (0-based, clamped later) and the weight of the second.
struct Segment {
    // first is −1 when x is at or below the first breakpoint; Lens_TableCell clamps it to 0 and t
    // is 0, so the first entry is returned.
    int32_t first, second;
    float t;
};
Segment SegmentOf(const float* b, int32_t n, float x) {
    const int32_t k = Lens_FindSegment(b, n, x);
    return {k - 1, k, Lens_SegmentFraction(b, n, k, x)};
}

// Two axes: along the f-stop axis inside the two neighbouring focal rows, then between them.
float Lookup2(LensTable table, const float* focal, int32_t rows, const float* stops, int32_t columns, float f,
              float stop) {
    const Segment r = SegmentOf(focal, rows, f);
    const Segment c = SegmentOf(stops, columns, stop);
    const auto row = [&](int32_t i) {
        return Lens_TableCell(table, i, c.first) * (1.0f - c.t) + Lens_TableCell(table, i, c.second) * c.t;
    };
    return row(r.first) * (1.0f - r.t) + row(r.second) * r.t;
}

} // namespace

// Gives the first breakpoint not below x, or the last one when x is past the end; b must ascend.
// In kDistortionFocal, 35 gives 2, so entries 1 and 2 blend at t = 0.5 into a coefficient of
// 0.0239.
int32_t Lens_FindSegment(const float* b, int32_t n, float x) {
    int32_t i = 0;
    while (i < n && b[i] < x) ++i;
    return i == n ? n - 1 : i;
}

float Lens_SegmentFraction(const float* b, int32_t n, int32_t k, float x) {
    if (k < 1 || k > n - 1) return 0.0f;
    const float span = b[k] - b[k - 1];
    // The clamp makes an x past the last breakpoint give 1, the last entry alone; the span test
    // avoids dividing by zero on repeated breakpoints.
    return span > 0.0f ? std::clamp((x - b[k - 1]) / span, 0.0f, 1.0f) : 0.0f;
}

float Lens_TableCell(LensTable table, int32_t row, int32_t column) {
    switch (table) {
    case LensTable::kDistortion:
        return kDistortion[std::clamp(column, 0, 4)];
    case LensTable::kPairFirst:
        return kPair[std::clamp(row, 0, 4)][std::clamp(column, 0, 6)][0];
    case LensTable::kPairSecond:
        return kPair[std::clamp(row, 0, 4)][std::clamp(column, 0, 6)][1];
    case LensTable::kScalar:
        return kScalar[std::clamp(row, 0, 2)][std::clamp(column, 0, 4)];
    }
    return 0.0f;
}

float Lens_DistortionCoefficient(float focalLength) {
    const Segment s = SegmentOf(kDistortionFocal, 5, focalLength);
    return Lens_TableCell(LensTable::kDistortion, 0, s.first) * (1.0f - s.t) +
           Lens_TableCell(LensTable::kDistortion, 0, s.second) * s.t;
}

// Both values use the same axes and weights. Focal length 29.5 lies halfway between 24 and 35, so
// at f-stop 2.8 the result is (0.25, 3.0).
void Lens_LookupPair(float focalLength, float fStop, float out[2]) {
    out[0] = Lookup2(LensTable::kPairFirst, kPairFocal, 5, kPairStops, 7, focalLength, fStop);
    out[1] = Lookup2(LensTable::kPairSecond, kPairFocal, 5, kPairStops, 7, focalLength, fStop);
}

float Lens_LookupScalar(float focalLength, float fStop) {
    return Lookup2(LensTable::kScalar, kScalarFocal, 3, kScalarStops, 5, focalLength, fStop);
}

void CameraFrame_InitChannel(DriverChannel* channel, float value, float second) {
    for (float& v : channel->value) v = value;
    channel->second = second;
    channel->valid = 1;
}

void CameraFrame_SetChannel(DriverValueRecord* record, int32_t channel, float value, float second) {
    // A null record or an unknown channel is silently ignored, so CameraFrame_WriteFrom passes its
    // record on unchecked.
    if (record == nullptr || channel < 0 || channel >= kDriverChannels) return;
    CameraFrame_InitChannel(&record->channels[channel], value, second);
}

// The two differences run in opposite senses: heading is a minus the yaw, pitch is the camera's
// pitch minus b. A yaw of 10 with a = 30 gives 20, and a pitch of 10 with b = 30 gives −20. The
// clamp keeps rounding just past ±1 from turning asin into NaN.
void CameraFrame_HeadingPitch(const Mat44& m, float a, float b, float* heading, float* pitch) {
    // The matrix's forward axis is its z row (the camera looks down -z): heading and pitch are
    // the camera's yaw and pitch, as MatrixToAngles reads them.
    const float zx = Vec4_GetX(m.r[2]), zy = Vec4_GetY(m.r[2]), zz = Vec4_GetZ(m.r[2]);
    // Within about 1.15° of straight up or down the z row has almost no horizontal part, so its
    // atan2 would be unstable. The x row still holds the yaw there: for an unpitched turn, (−x.z,
    // x.x) equals (z.x, z.z).
    const bool vertical = zy > 0.9998f || zy < -0.9998f;
    const float hx = vertical ? -Vec4_GetZ(m.r[0]) : zx;
    const float hz = vertical ? Vec4_GetX(m.r[0]) : zz;
    *heading = a - std::atan2(hx, hz) * kLensRadToDeg;
    *pitch = std::asin(std::clamp(-zy, -1.0f, 1.0f)) * kLensRadToDeg - b;
}

void CameraFrame_WriteFrom(DriverValueRecord* record, const Mat44& outputMatrix, const Mat44& objectMatrix,
                           float a, float b) {
    float heading, pitch;
    CameraFrame_HeadingPitch(outputMatrix, a, b, &heading, &pitch);
    CameraFrame_SetChannel(record, kChannelOutputHeading, heading, 0.0f);
    CameraFrame_SetChannel(record, kChannelOutputPitch, pitch, 0.0f);
    CameraFrame_HeadingPitch(objectMatrix, a, b, &heading, &pitch);
    CameraFrame_SetChannel(record, kChannelObjectHeading, heading, 0.0f);
    CameraFrame_SetChannel(record, kChannelObjectPitch, pitch, 0.0f);
}

void CameraFrame_Write(DriverValueRecord* record) {
    Blender* blender = Blender_Get();
    // Without a blender the record keeps whatever it held, including its valid marks.
    if (blender == nullptr) return;
    CameraFrame_WriteFrom(record, blender->GetOutputMatrix(), blender->OutputObjectMatrix(),
                          blender->SoftRotation() + blender->ControlRotation(),
                          blender->SoftElevation() + blender->ControlElevation());
}

} // namespace camera
