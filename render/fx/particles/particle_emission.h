// What an emitter does each frame for the system that links it: its frame (smoothing, offsets,
// the position history), how many particles it emits and when inside the frame (continuous rate
// with a carried remainder, the rate counter, bursts, modulation, caps, the 24 MiB budget), and
// the 336-byte `SpawnBatch` headers the GPU spawn stage reads, with the quadratic sub-frame
// polynomials of moving emitters. The emitter client (render/ren/scene) holds an `EmitterState`
// and its record; the system fills the `EmitContext` and hands out the batches.
//
//   particle::EmitterState state;
//   particle::EmitterState_Init(&state, record);        // takes the program-wide generators
//   particle::Emitter_Emit(&state, record, &context, {1.0f, view, frame});
#pragma once

#include "core/math/mat44.h"
#include "render/fx/particles/particle_emitter_record.h"
#include "render/fx/particles/particle_random.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace particle {

/// The emitter modes; the number is also the index of the spawn-routine table.
enum EmitterMode : uint8_t {
    kModeDirectional = 0,
    kModeOmni = 1,
    kModeVolumeCube = 2,
    kModeVolumeSphere = 3,
    kModeVolumeCylinder = 4,
    kModeVolumeCone = 5,
    kModeVolumeTorus = 6,
    kModeSurface = 7,
    kModeCurve = 8,
    kModeDecay = 9,
    kModeSkeleton = 10,
    kModeScriptedLine = 11,
    kModeScriptedFollowLine = 12,
    kModeCount = 13,
};
/// The GPU shape code of each mode; 0 = positions and velocities come from spawn records.
constexpr uint32_t kShapeCodes[kModeCount] = {2, 1, 5, 4, 6, 7, 8, 0, 0, 3, 0, 0, 0};

/// The GPU spawn stage's header of one batch (offsets binding).
struct alignas(16) SpawnBatch {
    uint32_t block;       // 0
    uint32_t systemSlot;  // 4
    uint32_t count;       // 8
    uint32_t firstSlot;   // 12
    uint32_t firstRecord; // 16: first SpawnRecord (48-byte units); decay: emitted before this batch
    uint32_t shapeCode;   // 20
    uint32_t motionClass; // 24
    float startTime;      // 28
    float spacing;        // 32
    float blockAge;       // 36
    float inverseTimeStep;  // 40
    float previousTimeStep; // 44
    float ribbonStart, ribbonStep;                   // 48, 52
    uint32_t decayStart, decayElements, decaySecond; // 56, 60, 64
    uint32_t decaySlot;                              // 68
    float decayPerParticle;                          // 72
    uint32_t ribbonBlock, ribbonReserved;            // 76, 80
    float ribbonAgeDelta;                            // 84
    uint32_t flags;                                  // 88
    float direction[3];                              // 92
    float speed, speedRandom, spread, spreadRandom;  // 104
    float minDistance, distanceRange;                // 120
    float awayFromCenter, awayFromAxis, alongAxis, directionalSpeed; // 128
    float aroundAxis, randomDirection, volumeSweep, sectionRadius;   // 144
    float position[3][3]; // 160: static = [0]; moving: constant, linear, quadratic
    float axes[3][9];     // 196: by columns; full transform: constant, linear, quadratic
    float velocityEnd[3];   // 304
    float velocityStart[3]; // 316
    uint32_t unused[2];
};
static_assert(sizeof(SpawnBatch) == 336);
static_assert(offsetof(SpawnBatch, ribbonBlock) == 76 && offsetof(SpawnBatch, flags) == 88);
static_assert(offsetof(SpawnBatch, position) == 160 && offsetof(SpawnBatch, axes) == 196);
static_assert(offsetof(SpawnBatch, velocityEnd) == 304 && offsetof(SpawnBatch, velocityStart) == 316);
enum : uint32_t { kBatchUseDecayColor = 1u << 0, kBatchEmitFromSurface = 1u << 1, kBatchDecayFromEmissive = 1u << 2 };

/// One processor-spawned particle's start (bytes 24-47 are not the emitter's).
struct SpawnRecord {
    float position[3];
    float velocity[3];
    uint32_t unused[6];
};
static_assert(sizeof(SpawnRecord) == 48);

/// The frame's column writer: the three axes' x components, then their y, then their z.
void SpawnBatch_WriteAxisColumns(float (&out)[9], Vec4 axis0, Vec4 axis1, Vec4 axis2);

struct EmitContext;
/// What the system hands an emitter for one batch.
struct BatchGrant {
    SpawnBatch* batch;
    uint32_t count;
    float blockAge;
};
using AllocateParticlesFn = bool (*)(void* system, EmitContext* context, uint32_t wanted, BatchGrant* out);

struct EmitterState;
struct ScriptedPointBuffer;
struct GeometryMesh;
struct BoneData;
}
struct CubicCurve;
namespace particle {
/// A processor spawn routine: the particle's position and velocity (four floats each).
using SpawnRoutine = void (*)(const EmitterState& emitter, const EmitterRecord& record, const EmitContext& context,
                              EmitterRandom* random, Vec4* position, Vec4* velocity);

enum : uint8_t {
    kContextFollowSystem = 1u << 0,
    kContextSuppressed = 1u << 1,
    kContextCameraSpace = 1u << 2,
    kContextWrapAround = 1u << 3,
    kContextRibbon = 1u << 4,
};

/// The system's emission context of the frame, shared by its emitters.
struct EmitContext {
    Mat44 frame;
    Mat44 systemRelative; // inverse of the system's world matrix (particles follow the system)
    Mat44 parentFrame;    // the owner's model world matrix (joint-attached systems)
    Vec4 unitAxes[3];
    Vec4 inheritedVelocity;
    Vec4 direction;
    Vec4 curveDirection;
    void* system = nullptr;
    AllocateParticlesFn allocate = nullptr;
    std::atomic<int32_t>* reservedBytes = nullptr; // frame ring 1 bytes reserved this frame
    std::atomic<int32_t>* spawnRecords = nullptr;  // unused here; p22-03's ring accounting
    uint32_t particleStride = 0;
    uint32_t heldCapacity = 0;
    uint32_t ribbonBlockLimit = 511;
    uint32_t emittedTotal = 0;
    uint32_t count = 0;
    float start = 0.0f, spacing = 0.0f;
    float emissionMultiplier = 1.0f;
    float timeStep = 0.0f;
    float ribbonStart = 0.0f, ribbonStep = 0.0f;
    uint32_t motionClass = 0;
    float cameraOffset[3] = {};
    SpawnRoutine spawn = nullptr;
    uint8_t flags = 0;
    bool ribbonEmitterDistance = false; // the system draws ribbons by emitter distance
    bool inheritVelocity = false;       // the system's InheritEmitterVelocity
};

enum : uint8_t { kEmitterResetPending = 1u << 0, kEmitterScripted = 1u << 1 };

/// The emitter's own per-frame state.
struct EmitterState {
    EmitterRandom random;
    Vec4 previousPosition;
    Vec4 positionTwoAgo;
    Vec4 history[6]; // rows 0-2 last frame's axes, 3-5 the frame before's
    Mat44 decayFrame;
    uint32_t lastEmitted;
    float rateRise;
    float previousRate;
    float previousTimeStep;
    float emissionScale;   // outside code writes 0 to stop an emitter
    int32_t burstMultiplier;
    float carry;
    float ribbonDistance;
    float timeToNextBurst;
    uint32_t burstsDone;
    int32_t pendingBurst;
    uint32_t seed;
    uint8_t mode;
    uint8_t stateFlags;
    bool hasHistory;
    bool hasDecayFrame;
    ScriptedPointBuffer* scripted;  // the scripted kinds' polyline (owned by the client)
    const CubicCurve* curve;         // the curve mode's world-space curve of this frame
    const BoneData* skeletonMap;     // the skeleton mode's map (null: it emits nothing)
    void* skeleton;                  // the skeleton mode's skeleton (the client's to read)
    const GeometryMesh* mesh;        // the surface mode's mesh
    uint32_t triangleCount;
};

/// The mode: `CustomType` first; `kSurface` / `kCurve` without their client and a volume shape past
/// 4 give `Directional`. Sets *scripted for the scripted kinds.
uint8_t Emitter_ResolveMode(const EmitterRecord& record, bool hasGeometry, bool hasCurve, bool* scripted);

/// A new emitter: the program-wide four-lane state copied (the state advances), a seed from the
/// xorshift, the counters at their start, reset pending.
void EmitterState_Init(EmitterState* state, const EmitterRecord& record);
/// `Reset`; `full` also zeroes the previous time step, the rate rise and the ribbon distance.
void EmitterState_Reset(EmitterState* state, const EmitterRecord& record, bool full);
/// Whether bursts remain: BurstCount >= 0 and done < (BurstCount + pending) x multiplier.
bool EmitterState_BurstsRemain(const EmitterState& state, const EmitterRecord& record);
/// Places the burst schedule at a fraction of its length.
void EmitterState_SeekBursts(EmitterState* state, const EmitterRecord& record, float fraction);

/// A decay emitter's source: the owner's entry in the effect-object registry (its mesh's share of
/// the frame's particle budget).
struct DecaySource {
    uint32_t elementCount; // the share; 0 emits nothing
    uint32_t second;       // the shares of the entries before it
    uint32_t slot;         // the entry's index
};

struct EmitArgs {
    float multiplier; // the system's emission multiplier
    Vec4 viewPoint;   // distance modulation
    Mat44 baseFrame;  // the emitter's world matrix (or its joint frame)
    Mat44 modelFrame; // its local matrix (times its joint's model matrix): the scripted points' parent
    bool hidden;      // an attachment on a hidden joint or skeleton
    bool replaced;    // the owner was re-placed this or last frame
    float* systemRecord; // 24 floats: the system's first emitter writes its frame state (or null)
    SpawnRoutine skeletonSpawn; // the skeleton mode's routine (the client's: it reads the skeleton)
    const DecaySource* decay;   // the decay mode's source; null: the owner has no entry
};

/// The frame's frame: base frame, re-placement, distance modulation (answers true when it came
/// out exactly 0), follow, camera space, volume offset, reset seeding, smoothing, ribbon distance.
bool Emitter_UpdateFrame(EmitterState* state, const EmitterRecord& record, EmitContext* context,
                         const EmitArgs& args);
/// count, start and spacing of this frame (and the carry, bursts, caps, budget).
void Emitter_ComputeEmissionCount(EmitterState* state, const EmitterRecord& record, EmitContext* context);
/// 0 static, 1 the position moved, 2 position and axes moved.
uint32_t Emitter_MotionClass(const EmitterState& state, const EmitterRecord& record, const EmitContext& context);
/// The header fields the emitter owns; the allocation filled 0-15 and 76-87.
void Emitter_FillBatchHeader(const EmitterState& state, const EmitterRecord& record, const EmitContext& context,
                             const BatchGrant& grant, float startTime);
/// The decay mode's batches: one start element drawn for the frame, every batch spread over the
/// source's elements; the GPU spawns them from the owner's mesh (no spawn records).
void Emitter_SpawnDecay(EmitterState* state, const EmitterRecord& record, EmitContext* context,
                        const DecaySource& source);
/// The whole frame step.
void Emitter_Emit(EmitterState* state, const EmitterRecord& record, EmitContext* context, const EmitArgs& args);

/// The per-particle storage budget of a frame (the segment of frame ring 1).
constexpr int32_t kEmissionBudgetBytes = 0x1800000;
constexpr uint32_t kMaxEmittedPerFrame = 1000;

} // namespace particle
