// Small routines that sit with the script nodes but serve other modules: the particle code's two
// cheap random generators, the length-limited case-insensitive name hash, the sampled-pose
// dictionary of translation warps, the emitter rotation setter and the simple vehicle
// simulation's response curve and tuning conversions.
//
//   ParticleRandom_Seed();                        // what creating the particle server does
//   uint32_t seed = ParticleRandom_NextU32();     // 3572304012 first
//   ParticleRandom4 lanes = ParticleRandom4_Next();
//   float y = VehicleCurve_Evaluate(0.1f, 0.2f, 1.0f, 1.0f);   // 0.5
//
// The random states are program-wide and unlocked: main thread only (emitters take their
// seeds there, also when they are made on particle jobs).
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

// Particle randoms.
inline constexpr uint32_t kParticleRandomSeed = 0x2575df8; // 39280120

struct ParticleRandom4 {
    float lane[4];
};

/// Seeds both states as the particle server's creation does.
void ParticleRandom_Seed();
/// Both states back to zero (as at program start).
void ParticleRandom_Reset();
/// xorshift32 (13 left, 17 right, 5 left) of the state; stores and returns it. 0 stays 0.
uint32_t ParticleRandom_NextU32();
/// The same step without storing it.
uint32_t ParticleRandom_PeekU32();
/// Per lane n = floor(65536 v + 0.5), v' = frac(n c) d with c = 75/65537 and d = 65537/65536 in
/// single precision: the Lehmer generator 75 mod 65537 on 1/65536 steps. 0 stays 0.
ParticleRandom4 Lehmer4_Step(ParticleRandom4 v);
/// The current four-lane state; the state moves on by Lehmer4_Step.
ParticleRandom4 ParticleRandom4_Next();

// The length-limited name hash (a-z folded, h += c; h *= 1025; h ^= h >> 6), continued from
// start over at most maxLength characters, stopping at the first zero. A null or empty text,
// or maxLength <= 0, returns start.
uint64_t NameHash64_CaseInsensitiveN(const char* text, int32_t maxLength, uint64_t start);
/// Continues the hash held in *hash.
void NameHash64_CaseInsensitiveNInOut(const char* text, int32_t maxLength, uint64_t* hash);
/// Starts from 0 and writes the hash to *out.
void NameHash64_CaseInsensitiveNTo(uint64_t* out, const char* text, int32_t maxLength);

// The sampled-pose dictionary: the sampled animation source's key to its block of sampled joint
// parameters. It holds as many poses as warp nodes can sample at once; a full table refuses.
inline constexpr int32_t kSampledPoseCapacity = 64;
/// Stores or overwrites; false (with a log) when the table is full.
bool SampledPoses_Insert(uint64_t key, void* jointParams);
/// The key's block, or null.
void* SampledPoses_Find(uint64_t key);
bool SampledPoses_Remove(uint64_t key);
void SampledPoses_Clear();
int32_t SampledPoses_Count();

/// The nine floats of an emitter's simulation rotation: the transform's axis rows transposed
/// (the x components of the x, y and z rows, then their y, then their z components).
void EmitterParams_SetRotation(float (&simulationRotation)[9], const Mat44& rotation);

// The simple vehicle simulation's response curves.
struct VehicleCurveTuning {
    float knee[2];
    float valueAtKnee[2];
    float valueAtFull[2];
    float scale;
    float lastValue;
};
static_assert(sizeof(VehicleCurveTuning) == 32);

/// Odd-symmetric and piecewise linear: a·valueAtKnee/knee below the knee, then a straight line
/// to valueAtFull at 1; |input| beyond 1 gives the full value. A knee of 0 or less starts on
/// the second line.
float VehicleCurve_Evaluate(float input, float knee, float valueAtKnee, float valueAtFull);
/// The same curve as the tyre model calls it.
inline float TyreGripCurve(float input, float knee, float valueAtKnee, float valueAtFull) {
    return VehicleCurve_Evaluate(input, knee, valueAtKnee, valueAtFull);
}
/// Curve `which` (0 or 1) of a tuning record.
float VehicleCurveTuning_Evaluate(const VehicleCurveTuning& tuning, int which, float input);
/// Knees 0.2, values at the knee 1.0, at full 1.0 and 2.0, scale 1.0, last value 1.5.
void VehicleCurveTuning_InitDefaults(VehicleCurveTuning* tuning);
/// Field by field (1 - t)·a + t·b.
void VehicleCurveTuning_Blend(VehicleCurveTuning* out, const VehicleCurveTuning& a,
                              const VehicleCurveTuning& b, float t);
inline constexpr float kMilesPerHourToMetresPerSecond = 0.44704005f;
inline constexpr float kDegreesToRadians = 0.017453292f;
inline constexpr float kRadiansPerSecondToRpm = 9.549296f;
inline float Tuning_MphToMetresPerSecond(float mph) {
    return mph * kMilesPerHourToMetresPerSecond;
}
inline float Tuning_DegreesToRadians(float degrees) {
    return degrees * kDegreesToRadians;
}
inline float Tuning_RadiansPerSecondToRpm(float radiansPerSecond) {
    return radiansPerSecond * kRadiansPerSecondToRpm;
}
