// The headless layer's program of the particle sprite draws ("particleSprite"): a camera-facing
// quad per live particle of the simulation's sprite records, drawn with the shared quad indices
// (four vertices a particle). The blend is the bound state's: the normal (source alpha over) and
// additive draws run the same stages.
#pragma once

#include <cstdint>

/// Vertex and pixel stages of the sprite draws.
constexpr uint32_t kRenCpuParticleSprite = 91;
/// A sprite record (vertex view 0, structured; the frame's sprite vertex buffer): position xyz,
/// size (the quad's side), colour rgba, then 20 bytes the plain form neither writes nor reads.
constexpr uint32_t kRenParticleSpriteBytes = 52;
/// Vertex constant buffer 0: the view-projection (four rows), the camera's right axis (xyz_) and
/// its up axis (xyz_).
constexpr uint32_t kRenParticleSpriteBlockFloats = 24;

/// The clip position of corner `corner` (0..3: x from bit 0, y from bit 1, each side -1 then +1)
/// of `sprite`'s quad under `block`. A particle that is not live (size not above 0, alpha not
/// above 0, any value not finite) collapses to (0, 0, 0, 0): it draws nothing.
void renParticleSpriteCorner(const float sprite[8], const float block[kRenParticleSpriteBlockFloats],
                             uint32_t corner, float clip[4]);

/// "particleSimulation" variant 0 (the sprite buckets' step): one thread group a block of 64
/// particles, the block number (first block + the group's x). Compute constant buffer 0 holds
/// renParticleSimConstants; the unordered-access views from slot 8 are the state buffers 0
/// (position, 3 floats), 1 (age in seconds), 2 (velocity, 3 floats) and 4 (lifespan in seconds,
/// not above 0 for a free slot) at 8, 9, 10 and 11, the sprite vertices (kRenParticleSpriteBytes
/// a particle) at 12 and the block results (28 bytes a block: live count, min xyz, max xyz) at 13.
constexpr uint32_t kRenCpuParticleSimulation = 92;
constexpr uint32_t kRenParticleBlockSlots = 64;
constexpr uint32_t kRenParticleBlockResultBytes = 28;

struct renParticleSimConstants {
    float dt;
    float drag; // per second: the velocity keeps max(0, 1 - drag x dt) of itself each step
    uint32_t firstBlock;
    float size;
    float gravity[3];
    float unused;
    float colourStart[4]; // at age 0; the constant form has the same end
    float colourEnd[4];   // at the lifespan
};
static_assert(sizeof(renParticleSimConstants) == 64);

/// One step of a block's 64 particles: each live one ages by dt and dies at its lifespan (its
/// lifespan set to 0, its sprite size 0); the others take gravity, drag and the step's move, and
/// their sprite records (position, size, colour between the two points by age / lifespan). The
/// result takes the live count and their bounds (zeros without one). A negative or non-finite dt
/// counts as 0: nothing ages or moves, the block is drawn as it stands. Returns the live count.
uint32_t renParticleSimulateBlock(const renParticleSimConstants& constants, float* position, float* age,
                                  float* velocity, float* lifespan, uint8_t* sprites, uint8_t* result);

/// "particleEmission": one thread group a spawn batch (kRenParticleBatchBytes, shader view 0),
/// its spawn records (kRenParticleSpawnRecordBytes: position, velocity) at shader view 1, the
/// state buffers at the simulation's slots 8-11. Compute constant buffer 0: the batch count
/// (u32) and the lifespan every new particle takes (float).
constexpr uint32_t kRenCpuParticleEmission = 93;
constexpr uint32_t kRenParticleBatchBytes = 336;
constexpr uint32_t kRenParticleSpawnRecordBytes = 48;

/// Writes one batch's particles into the state buffers (each `slots` elements): shape code 0
/// takes position and velocity from the batch's spawn records, code 2 (directional) the batch's
/// position (byte 160) and its direction (92) times its speed (104); age 0 and `lifespan` for
/// all. A batch whose block, slots or records fall outside the buffers, or whose shape the plain
/// form leaves out, writes nothing. Returns the particles written.
uint32_t renParticleEmitBatch(const uint8_t* batch, const uint8_t* records, uint64_t recordCount,
                              float lifespan, float* position, float* age, float* velocity, float* lifespans,
                              uint64_t slots);

/// Registers the programs with the headless layer (idempotent; any thread).
void renRegisterCpuParticlePrograms();
