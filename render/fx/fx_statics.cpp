/*
 * Defines the particle and wind globals and the functions that put them in their zero state. The
 * constinit definitions are already zero before any dynamic initialisation runs, so the setup
 * calls only write the same state again.
 */
#include "render/fx/fx_statics.h"

constinit PassTextureRecord fxParticleServer_PassTextures[kParticlePassTextureCount] = {};
constinit fxParticleRecord fxParticleServer_Records[kParticleRecordCount] = {};
constinit Vec4 fxParticle_ZeroVector = {};
constinit Vec4 fxWind_ZeroVector = {};

void PassTextureRecord_Construct(PassTextureRecord* record) {
    for (void*& word : record->words) word = nullptr;
}

void PassTextureRecord_Destroy(PassTextureRecord* record) {
    // Only nulls the nine words and releases nothing they referred to.
    PassTextureRecord_Construct(record);
}

void fxParticleServerRecords_Setup() {
    for (PassTextureRecord& record : fxParticleServer_PassTextures) PassTextureRecord_Construct(&record);
    for (fxParticleRecord& record : fxParticleServer_Records) record = fxParticleRecord{0, nullptr};
    fxParticle_ZeroVector = Vec4{_mm_setzero_ps()};
}

void fxParticleServerRecords_Destroy() {
    for (PassTextureRecord& record : fxParticleServer_PassTextures) PassTextureRecord_Destroy(&record);
    // The pointers are dropped, not freed; a block still held here must be released beforehand.
    for (fxParticleRecord& record : fxParticleServer_Records) record = fxParticleRecord{0, nullptr};
}

void fxWindZeroVector_Setup() {
    fxWind_ZeroVector = Vec4{_mm_setzero_ps()};
}
