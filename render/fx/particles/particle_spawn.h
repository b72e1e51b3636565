// The processor spawn routines of the emitter modes whose particles start on something the GPU
// does not know (a particle geometry, a scripted polyline), the velocity model they share, the
// scripted point buffer that script code fills and the frames of the scripted kinds. A routine
// draws from the emitter's random state and yields a position and a velocity for the particle's
// SpawnRecord.
//
//   particle::ScriptedPoints_Append(&buffer, point);            // false once 128 are stored
//   Vec4 v = particle::EmitterVelocity(offset, axis, &random, record);
#pragma once

#include "render/fx/particles/particle_emission.h"
#include "render/fx/particles/particle_geometry.h"

#include <cstdint>

namespace particle {

constexpr uint32_t kScriptedPointCapacity = 128;

/// The scripted polyline of an emitter (alignment 16).
struct alignas(16) ScriptedPointBuffer {
    Vec4 points[kScriptedPointCapacity]; // w = 1
    Vec4 followPoint;
    float lengths[kScriptedPointCapacity]; // length i: point i - 1 to point i; length 0 is 0
    uint32_t count;
    uint32_t followIndex;
    float totalLength;
};

/// Appends with w = 1 (the caller resets the emitter first when the buffer was empty); false,
/// nothing stored, once 128 points are held or for a point that is not finite.
bool ScriptedPoints_Append(ScriptedPointBuffer* buffer, Vec4 point);
/// Sets point `index`; false (nothing changed) unless 0 <= index < count and the point is finite.
bool ScriptedPoints_Set(ScriptedPointBuffer* buffer, Vec4 point, int64_t index);
/// Sets the last point; nothing with no point or a point that is not finite.
bool ScriptedPoints_SetLast(ScriptedPointBuffer* buffer, Vec4 point);
/// Lengths at `index` and `index + 1` (a square below the smallest normal float is 0).
void ScriptedPoints_UpdateSegmentLengths(ScriptedPointBuffer* buffer, uint32_t index);

/// The velocity model: away from the centre and the axis, along and around the axis, the
/// directional speed, a cube of random directions and a random speed; w = 1.
Vec4 EmitterVelocity(Vec4 offset, Vec4 axis, EmitterRandom* random, const EmitterRecord& record);
/// The axes of a point frame: d = normalize(direction); X = (0, 1, 0) x d, or (1, 0, 0) x d when
/// that is below 1e-8 squared; Y = d x X; Z = d. X and Y keep the lengths of the cross products.
void BasisFromDirection(Vec4 (&axes)[3], Vec4 direction);

/// The frame step of the scripted kinds: too few points (2 for the lines, else 1) suppress the
/// frame; the last-point and follow-point kinds put the emitter on their point (the model frame
/// times the point's frame); the follow kinds walk towards their next point at `ScriptedSpeed`,
/// staying at the last; the line kinds multiply the emission by the line's length, so a line
/// emits its rate per unit of length.
void UpdateScriptedFrame(ScriptedPointBuffer* buffer, const EmitterState& emitter, const EmitterRecord& record,
                         EmitContext* context, const Mat44& modelFrame);

/// A particle on a random triangle of the mesh (mode Surface).
void SpawnOnGeometry(const EmitterState& emitter, const EmitterRecord& record, const EmitContext& context,
                     EmitterRandom* random, Vec4* position, Vec4* velocity);
/// The curve mode's frame step: no curve, or one without segments, suppresses the frame; else the
/// context's curve direction is the record's direction through the frame's axes, normalised
/// (0 for a direction of 1e-8 squared or less).
void UpdateCurveFrame(const EmitterState& emitter, const EmitterRecord& record, EmitContext* context);
/// A particle on the curve (mode Curve): the tangent and normal speeds only set its direction.
void SpawnOnCurve(const EmitterState& emitter, const EmitterRecord& record, const EmitContext& context,
                  EmitterRandom* random, Vec4* position, Vec4* velocity);
/// A particle on the scripted polyline (modes ScriptedLine and ScriptedFollowLine).
void SpawnOnScriptedLine(const EmitterState& emitter, const EmitterRecord& record, const EmitContext& context,
                         EmitterRandom* random, Vec4* position, Vec4* velocity);

/// The routine of a mode, or null for the modes the GPU spawns (and those not built here).
SpawnRoutine SpawnRoutine_ForMode(uint8_t mode);

} // namespace particle
