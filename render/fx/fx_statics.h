// Small records of the particle and wind servers that exist before the main function: the
// particle server's two pass texture records, its three cleared records and the zero vector
// the particle code, the wetness node and the texture streaming read, and the wind server's
// zero vector read by the wind pass and the command builder. Start-up sets them, exit clears
// them. Main thread.
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

/// A render target's texture and its views once a pass creates them: nine words.
struct PassTextureRecord {
    void* words[9];
};
static_assert(sizeof(PassTextureRecord) == 72);
void PassTextureRecord_Construct(PassTextureRecord* record);
void PassTextureRecord_Destroy(PassTextureRecord* record);

/// A count with its block.
struct fxParticleRecord {
    uint32_t count;
    void* pointer;
};

constexpr int32_t kParticlePassTextureCount = 2;
constexpr int32_t kParticleRecordCount = 3;
extern PassTextureRecord fxParticleServer_PassTextures[kParticlePassTextureCount];
extern fxParticleRecord fxParticleServer_Records[kParticleRecordCount];
extern Vec4 fxParticle_ZeroVector;
extern Vec4 fxWind_ZeroVector;

/// Start-up and exit of the particle server's records and its zero vector.
void fxParticleServerRecords_Setup();
void fxParticleServerRecords_Destroy();
/// Start-up of the wind server's zero vector.
void fxWindZeroVector_Setup();
