// The lens model and the camera frame: two small services other subsystems read from the camera
// every frame. The lens model turns a focal length (millimetres) and an f-stop into the lens
// coefficients of the renderer's lens effects by clamped interpolation in fixed tables of a real
// lens; the camera frame writes the camera's heading and pitch into a creature's driver values,
// so that movement and aiming follow what the player sees. Pure functions and the main thread.
//
//   float k = camera::Lens_DistortionCoefficient(35.0f);       // 0.0239
//   float pair[2];
//   camera::Lens_LookupPair(24.0f, 32.0f, pair);                // (0.0, 2.1)
//   camera::CameraFrame_Write(&soldierDriverValues);            // channels 18 to 21
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

namespace camera {

/// i = the number of breakpoints below x; k = i, or n − 1 when i = n. The returned index is k.
int32_t Lens_FindSegment(const float* breakpoints, int32_t count, float x);
/// The fraction along segment k (0 outside 1..n−1, else clamped to 0..1).
float Lens_SegmentFraction(const float* breakpoints, int32_t count, int32_t k, float x);
/// The distortion coefficient of the focal length: 24..70 mm, clamped at both ends.
float Lens_DistortionCoefficient(float focalLength);
/// The pair of the focal length and f-stop (5 × 7 table).
void Lens_LookupPair(float focalLength, float fStop, float out[2]);
/// The scalar of the focal length and f-stop (3 × 5 table).
float Lens_LookupScalar(float focalLength, float fStop);
/// Which of the three tables a cell is read from.
enum class LensTable : uint8_t { kDistortion, kPairFirst, kPairSecond, kScalar };
/// A cell with the row and column clamped into the table (the distortion table has one row).
float Lens_TableCell(LensTable table, int32_t row, int32_t column);

/// One channel of a creature's driver values: the value (four copies), a second value and
/// whether it is set.
struct DriverChannel {
    float value[4];
    float second;
    uint8_t valid;
};
constexpr int32_t kDriverChannels = 32;
struct DriverValueRecord {
    DriverChannel channels[kDriverChannels];
};
/// The camera's channels.
constexpr int32_t kChannelObjectPitch = 18;
constexpr int32_t kChannelObjectHeading = 19;
constexpr int32_t kChannelOutputPitch = 20;
constexpr int32_t kChannelOutputHeading = 21;

void CameraFrame_SetChannel(DriverValueRecord* record, int32_t channel, float value, float second);
void CameraFrame_InitChannel(DriverChannel* channel, float value, float second);
/// Heading (A − atan2 of the forward (z) axis's (x, z), the first axis's (−z, x) when the z axis
/// is within 0.9998 of vertical) and pitch (asin(−z.y) − B), in degrees, of a matrix.
void CameraFrame_HeadingPitch(const Mat44& m, float a, float b, float* heading, float* pitch);
/// Channels 21/20 from the output matrix and 19/18 from the object matrix, A and B the sums of
/// the rotation and elevation of the two orbit records.
void CameraFrame_WriteFrom(DriverValueRecord* record, const Mat44& outputMatrix, const Mat44& objectMatrix,
                           float a, float b);
/// The same from the camera blender's output (nothing without a blender).
void CameraFrame_Write(DriverValueRecord* record);

} // namespace camera
