// The headless layer's program of the particle sprite draws ("particleSprite"): a camera-facing
// quad per live particle of the simulation's sprite records, drawn with the shared quad indices
// (four vertices a particle). The blend is the bound state's: the normal (source alpha over) and
// additive draws run the same stages.
#pragma once

#include <cstdint>

namespace d3d11 {
struct ComputeGroup;
}

/// Vertex and pixel stages of the sprite draws.
constexpr uint32_t kRenCpuParticleSprite = 91;
/// A sprite record (vertex view 0, structured; the frame's sprite vertex buffer): position xyz,
/// size (the quad's side), colour rgba, the rotation (radians, counter-clockwise on screen), then
/// half floats: the stretch along the velocity (a world vector: the extra length, bytes 36-41),
/// the normal-map intensity (42), the opacity-texture exponent (44, as the constant block signs
/// it), two bytes unused, the emissive intensity (48) and distortion (50). The plain draw is
/// untextured and has no distortion pass: it reads the stretch and the normal-map intensity.
constexpr uint32_t kRenParticleSpriteBytes = 52;
constexpr uint32_t kRenParticleSpriteStretchAt = 36, kRenParticleSpriteNormalMapAt = 42,
                   kRenParticleSpriteOpacityExponentAt = 44, kRenParticleSpriteEmissiveAt = 48,
                   kRenParticleSpriteDistortionAt = 50;
constexpr uint32_t kRenParticleSpriteFloats = 12; // what the draw reads
/// Vertex constant buffer 0: the view-projection (four rows), the camera's right axis (xyz, its w
/// the first sprite record of the draw as u32 bits) and its up axis (xyz_). Record (first +
/// vertex id / 4) makes each quad.
constexpr uint32_t kRenParticleSpriteBlockFloats = 24;
/// Vertex constant buffer 1, the view's constant block (its payload; absent: the sprites draw
/// their colour unlit): the camera's world matrix at byte 256 (its position the last row) and
/// light set 0's light table at byte 992, 64 lights of 80 bytes: colour x intensity (xyz), the
/// kind in the top two bits of word 3 (fill 0, point 1, directional 2, spot 3), position, the
/// inverse range (to the fourth for point and spot lights), the spot's cone scale and outer
/// cosine at 36 and 40, and at 48 the light's z axis, which points to a directional light (a
/// spot shines along -z). An all-zero slot is no light.
constexpr uint32_t kRenParticleSpriteCameraAt = 256, kRenParticleSpriteLightsAt = 992;
constexpr uint32_t kRenParticleSpriteLights = 64, kRenParticleSpriteLightBytes = 80;
/// A sprite without a normal map takes this share of a light from behind it (and all of it from
/// in front); the normal-map intensity m (0..1) turns it into a surface facing the camera: the
/// wrap share is (1 - m) x kRenParticleSpriteWrap.
constexpr float kRenParticleSpriteWrap = 0.5f;

/// A sprite's colour lit by a light table (kRenParticleSpriteLights slots): rgb times the sum
/// over the lights of colour x falloff x share, with share = w + (1 - w) x max(0, n . l), w the
/// wrap share, n the way to the camera and l the way to the light; point and spot lights fall
/// off to 0 at their range, spots also over their cone; fill lights are left out. Each light's
/// colour is clamped to 0..65504 (a NaN counts as 0), and so is the result.
void renParticleSpriteLight(const float position[3], const float toCamera[3], float normalMapIntensity,
                            const uint8_t* lights, const float colour[3], float out[3]);

/// The clip position of corner `corner` (0..3: x from bit 0, y from bit 1, each side -1 then +1)
/// of `sprite`'s quad under `block`. The quad turns by the record's rotation; with a stretch seen
/// across the camera's plane it lies along the stretch instead, longer by the stretch's length. A
/// particle that is not live (size not above 0, alpha not above 0, any value not finite)
/// collapses to (0, 0, 0, 0): it draws nothing.
void renParticleSpriteCorner(const float sprite[kRenParticleSpriteFloats],
                             const float block[kRenParticleSpriteBlockFloats], uint32_t corner,
                             float clip[4]);

/// "particleSimulation" variant 0 (the sprite buckets' step) over the particle data block: one
/// thread group a 44-byte dispatch record of the group's input (shader view 11): its block (word
/// 1), system (word 2), first sprite record (word 6) and place in the group (word 10). The step's
/// values come from the system's 1,100-byte record (view 2) and its colour ramp row (views 4 and
/// 6); it writes the state buffers 0 (position), 1 (age), 2 (velocity) and 4 (lifespan, not above
/// 0 for a free slot), the sprite vertices (kRenParticleSpriteBytes a particle) and the block
/// results (28 bytes a block: live count, min xyz, max xyz) through the block's views. State
/// buffer 5 holds each particle's seed, written at emission: its jitter and random twist.
constexpr uint32_t kRenCpuParticleSimulation = 92;
/// "particleSimulation" variant 1, the mini-model bucket: each group's block steps as above
/// (its sprite records kept to itself), then every live particle places one instance of each of
/// the system's meshes. The dispatch record gives the first mesh draw record (word 5), the first
/// instance (6), the mesh count (7) and the system's blocks (8): mesh k's instances start at
/// first + k x blocks x 64, and a particle takes the next slot of its mesh draw record's instance
/// count (word 1 of record first + k in the draw arguments B, unordered-access view 15). The
/// instance (kRenInstanceRecordBytes, view 17) is the particle's position, scaled by its size.
constexpr uint32_t kRenCpuParticleMiniModels = 94;
constexpr uint32_t kRenParticleBlockSlots = 64;
constexpr uint32_t kRenParticleBlockResultBytes = 28;
constexpr uint32_t kRenParticleDispatchBytes = 44;
constexpr uint32_t kRenParticleSystemBytes = 1100;

/// A value over a particle's life t (age / lifespan, 0..1): the record's attribute group (start,
/// end, type 0 constant, 1 linear, 2 exponential by alpha, 3 s-curve; other types are constant),
/// spread by its jitter over the particle's random number u (0..1: times 1 + jitter x (2u - 1),
/// so the group's value is the spread's middle), times a scalar ramp slot when it names one: mode
/// 0xFFFFFFFE a constant (the low half), 0xFFFFFFFD two points (low half at 0, high half at 1),
/// else a row of 256 bytes over its range and minimum. Without a ramp (0xFFFFFFFF, or a row the
/// tables do not hold) the group alone. The default is 1 at every age.
struct renParticleLifeCurve {
    float start = 1.0f;
    float end = 1.0f;
    int32_t type = 0;
    float alpha = 1.0f;
    float jitter = 0.0f;
    uint32_t rampMode = 0xFFFFFFFFu;
    float rampLow = 1.0f; // the halves unpacked
    float rampHigh = 1.0f;
    float rampRange = 0.0f; // the row's descriptor
    float rampMinimum = 0.0f;
    const uint8_t* rampRow = nullptr; // 256 samples
};
float renParticleLifeCurveAt(const renParticleLifeCurve& curve, float t, float u = 0.5f);
/// The twist slot's row holds the running sum of the rotation speed over life: the angle turned
/// by age t x lifespan, per unit of `TwistSpeed` (the row's range x sample / 255 times the
/// lifespan; a constant turns at its value, two points at their line, no ramp at 1).
float renParticleTwistTurned(const renParticleLifeCurve& twist, float t, float lifespan);

struct renParticleSimConstants {
    float dt;
    float drag; // per second: the velocity keeps max(0, 1 - drag x dragCurve x dt) of itself
    float size; // the quad's side, times sizeCurve
    float gravity[3];
    float colourStart[4]; // at age 0; the constant form has the same end
    float colourEnd[4];   // at the lifespan; alpha times opacityCurve
    // Each particle's rgb times 1 + colourRandom x (2u - 1) (one number for the three, so the hue
    // holds), then blended over the texture's own colour by the blend over life: rgb = 1 + (rgb -
    // 1) x blend. The plain draw has no texture, so its colour is white: blend 0 draws white.
    float colourRandom = 0.0f;
    renParticleLifeCurve colourBlend;
    // The wind's share of the particle's acceleration over life (start and end as the constant
    // block raised them), its random part a jitter; the share is kept within 0..1.
    renParticleLifeCurve wind = {0.0f, 0.0f};
    // Gravity times its intensity over life. Turbulence: an acceleration per axis k of amplitude_k
    // x sin(frequency_k x position[(k + 1) % 3] + phase_k + scroll_k x time) (radians), times its
    // intensity over life; the values frequency xyz, amplitude xyz, phase xyz, scroll xyz.
    renParticleLifeCurve gravityIntensity;
    float turbulence[12] = {};
    float time = 0.0f; // the system's accumulated time
    renParticleLifeCurve turbulenceIntensity;
    // Written into the sprite record for the lit, textured draws.
    renParticleLifeCurve normalMapIntensity;
    renParticleLifeCurve opacityExponent;
    renParticleLifeCurve opacity;
    renParticleLifeCurve sizeCurve;
    renParticleLifeCurve dragCurve;
    // Rotation: the sprite's own (radians) plus the static twist, then TwistSpeed x the twist
    // slot's turn, its sign by the direction (0 random, 1 clockwise, 2 counter-clockwise, 3 along
    // the velocity's x, 4 against it); a random start angle with the flag.
    float rotation = 0.0f;
    float staticTwist = 0.0f;
    float twistSpeed = 0.0f;
    int32_t twistDirection = 1;
    bool randomInitialTwist = false;
    renParticleLifeCurve twist;
    // Stretch along the velocity: size x scale x rate over life x min(speed, clamp; 10 when not
    // above 0).
    float velocityScale = 0.0f;
    float velocityScaleClamp = 0.0f;
    renParticleLifeCurve velocityRate;
    renParticleLifeCurve emissive;   // ramp slot 5 alone
    renParticleLifeCurve distortion; // ramp slot 6 alone
};

/// A colour ramp row: the descriptor (range and low rgb) and its 256 RGBA8 texels over life.
struct renParticleColourRow {
    float range[3];
    float low[3];
    const uint8_t* texels;
};

/// The step's values from a system record: time step, gravity and its intensity, turbulence and
/// its intensity, the system's time, the wind influence over life, the sprite's width, the
/// constant colour (opaque) at both points, its random part and blend, the normal-map intensity
/// and opacity-texture exponent over life, the opacity (with ramp slot 0),
/// size (with ramp slot 1) and drag groups over life with their jitter, the rotation and twist
/// (slot 2), the velocity stretch (slot 3), emissive (slot 5) and distortion (slot 6); the
/// curves' rows are left for the caller to find. False for a record too short.
bool renParticleSimConstantsFromRecord(const uint8_t* record, uint64_t bytes, renParticleSimConstants* out);
/// The half float `PackHalf` stores, as a float (its mantissa as truncated).
float renParticleUnpackHalf(uint16_t half);
/// Its inverse, truncating as the ramp bake does: magnitudes past 65504 clamp, not finite packs 0.
uint16_t renParticlePackHalf(float v);

/// One step of a block's 64 particles: each live one ages by dt and dies at its lifespan (its
/// lifespan set to 0, its sprite size 0); the others take gravity and turbulence by their
/// intensities and drag (all three over life at the age before the step) and the step's move,
/// and their sprite records (position, size over life, colour by age / lifespan: the row's texel
/// when `row` is given, else between the two points, with its random part and blend; alpha times
/// the opacity over life; rotation, stretch, normal-map intensity, opacity-texture exponent,
/// emissive and distortion). The result takes the live count and their bounds (zeros without
/// one). A negative or non-finite dt counts as 0: nothing ages or moves, the block is drawn as it
/// stands. With `wind`, the wind at the particle (velocity per second) accelerates it, scaled by
/// the influence over life at age / lifespan. `seeds` (64, or
/// null: every random number at the middle, 0.5) give each particle's random numbers. Returns the
/// live count.
using renParticleWindSampler = void (*)(const float position[3], float velocity[3]);
uint32_t renParticleSimulateBlock(const renParticleSimConstants& constants, float* position, float* age,
                                  float* velocity, float* lifespan, uint8_t* sprites, uint8_t* result,
                                  const renParticleColourRow* row = nullptr,
                                  renParticleWindSampler wind = nullptr, const uint32_t* seeds = nullptr);
/// Random number `which` (0..) of a particle's seed, in [0, 1).
float renParticleRandom(uint32_t seed, uint32_t which);

/// "particleEmission" over the particle data block: one thread group a spawn batch
/// (kRenParticleBatchBytes) of the emission input (shader view 22, after the G-buffer table's);
/// spawn records (kRenParticleSpawnRecordBytes: position, velocity) at view 1, the systems'
/// records (their lifespan at byte 304) at view 2, the state buffers as the simulation's. The
/// constants' batch count (byte 12) bounds the groups.
constexpr uint32_t kRenCpuParticleEmission = 93;
constexpr uint32_t kRenParticleBatchBytes = 336;
constexpr uint32_t kRenParticleSpawnRecordBytes = 48;

/// A new particle's life: the record's lifespan shortened by up to `random` of itself (clamped to
/// 0..0.999) by the particle's random number 0, and with `useRamp` times the lifetime slot's ramp
/// at its random number 1 (the ramp shapes how the lifespans spread). `seed` is mixed into every
/// particle's seed.
struct renParticleEmitLife {
    float lifespan = 0.0f;
    float random = 0.0f;
    bool useRamp = false;
    renParticleLifeCurve ramp; // ramp slot 4
    uint32_t seed = 0;
};
/// The life's values from a system record (lifespan 304, its random part 308, flag bit 19 of the
/// flags word 300, ramp slot 4; the seed from the emitter's seed 320 and the system's time 316);
/// the ramp's row is left for the caller to find. False for a record too short.
bool renParticleEmitLifeFromRecord(const uint8_t* record, uint64_t bytes, renParticleEmitLife* out);

/// Writes one batch's particles into the state buffers (each `slots` elements): shape code 0
/// takes position and velocity from the batch's spawn records; code 1 (omni) the batch's position
/// (byte 160) and a direction spread over the sphere by the particle's slot times its speed
/// (104); code 2 (directional) the position and its direction (92) times the speed; age 0, the
/// lifespan from `life` and (when `seeds` is given) a seed from the life's, the batch's start time
/// (28) and the slot for all. A batch whose block, slots or records fall outside the buffers, or
/// whose shape the plain form leaves out, writes nothing. Returns the particles written.
uint32_t renParticleEmitBatch(const uint8_t* batch, const uint8_t* records, uint64_t recordCount,
                              const renParticleEmitLife& life, float* position, float* age, float* velocity,
                              float* lifespans, uint32_t* seeds, uint64_t slots);

/// Registers the programs with the headless layer (idempotent; any thread).
/// Steps the block of a simulation group's dispatch record as "particleSimulation" does, its
/// sprite records into `sprites` (64 records; null: the group's own). Bit p of the result: slot p
/// lives after the step (0 also when nothing was stepped).
uint64_t renParticleStepGroup(const d3d11::ComputeGroup& group, uint8_t* sprites);
void renParticleMiniModelGroup(const d3d11::ComputeGroup& group);

void renRegisterCpuParticlePrograms();
