// A particle system's ramps reduced to what the GPU reads: per scalar slot a row-or-mode word and
// two packed halves, for the colour slot a word and a constant colour. Small ramps (at most 8
// scalar or 5 colour entries) share rows through the curve lookup tables with a reference count;
// longer ones own a row. Rows come from the particle memory's ramp-row pools and are baked into
// its atlas copies (256 samples a row); the server uploads the atlases when they are marked dirty.
//
//   particle::RampParm parm{};
//   parm.ramps.scalar[0] = {entries, n};
//   particle::RampParm_Bake(&parm);      // both bakes, atlases dirty
//   particle::RampParm_Release(&parm);   // rows back
#pragma once

#include "render/fx/curve_lookup_table.h"
#include "render/fx/particles/particle_ramp_curve.h"

#include <cstdint>

namespace particle {

constexpr uint32_t kRampNoRow = 0xFFFFFFFFu;
constexpr uint32_t kRampConstant = 0xFFFFFFFEu;
constexpr uint32_t kRampTwoPoint = 0xFFFFFFFDu;
constexpr uint32_t kRampOnes = 0x3C003C00u; // (1.0, 1.0) as halves
constexpr int32_t kScalarRampSlots = 7;
constexpr int32_t kTwistSlot = 2;
constexpr uint32_t kRampShareScalar = 8;
constexpr uint32_t kRampShareColour = 5;

/// Slots 0..6: smOpacity1, smScale, smTwist, smVelocityScaleRate, smLifeTime,
/// smEmissiveIntensity, smDistortion; then smColour1.
struct SystemRamps {
    struct Scalar {
        const tParticleCurveRampEntry* entries;
        uint32_t count; // bounded by the record by its reader
    } scalar[kScalarRampSlots];
    const tParticleColourRampEntry* colour;
    uint32_t colourCount;
};

struct RampParm {
    SystemRamps ramps{};
    uint32_t rowOrMode[kScalarRampSlots] = {kRampNoRow, kRampNoRow, kRampNoRow, kRampNoRow,
                                            kRampNoRow, kRampNoRow, kRampNoRow};
    uint32_t packed[kScalarRampSlots] = {};
    uint32_t colourRowOrMode = kRampNoRow;
    float colour[3] = {};
    bool rampsChanged = false;
};

/// v·2^-112, its bits >> 13 (truncating), the sign to bit 15. Relies on float denormals.
uint16_t PackHalf(float v);
inline uint32_t PackHalves(float low, float high) {
    return uint32_t{PackHalf(low)} | (uint32_t{PackHalf(high)} << 16);
}

/// The sharing keys (26 bytes; entries beyond the count 0, the first `count` sorted by bytes).
CurveLookupKey RampKey_Scalar(const tParticleCurveRampEntry* entries, uint32_t count, bool twist);
CurveLookupKey RampKey_Colour(const tParticleColourRampEntry* entries, uint32_t count);

void RampParm_BakeScalar(RampParm* parm);
void RampParm_BakeColour(RampParm* parm);
/// Both bakes; the atlases are marked dirty.
void RampParm_Bake(RampParm* parm);
/// Gives every row back (shared rows when their last holder goes); slots become kRampNoRow.
void RampParm_Release(RampParm* parm);
/// Release, then both bakes; raises rampsChanged.
void RampParm_Rebake(RampParm* parm);

/// Rows in use of the two pools, and the dictionaries' live entries.
struct RampStats {
    uint32_t scalarRows;
    uint32_t colourRows;
    uint32_t scalarKeys;
    uint32_t colourKeys;
};
RampStats Ramps_GetStats();

} // namespace particle
