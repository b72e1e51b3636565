/*
 * Offers free functions for particle random numbers, case-blind name hashes, a table of sampled
 * poses, and small rotation and curve calculations. The random functions pass on to the particle
 * code, and the two that draw the next values assert that they run on the main thread. The pose
 * functions all work on one static table, so an insert from one caller is seen by the others until
 * it is removed or cleared. The hash and curve functions work from their arguments alone.
 */
#include "script/shared_routines.h"

#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/containers/fixed_dictionary.h"
#include "render/fx/particles/particle_random.h"
#include "script/script_node.h"

#include <cmath>

namespace {

ParticleRandom4 FromLanes(const particle::EmitterRandom& r) {
    return ParticleRandom4{{r.lane[0], r.lane[1], r.lane[2], r.lane[3]}};
}

} // namespace

void ParticleRandom_Seed() {
    particle::Random_Seed();
}

void ParticleRandom_Reset() {
    particle::Random_Reset();
}

uint32_t ParticleRandom_NextU32() {
    TB_ASSERT(ScriptNodes_OnMainThread(), "particle seeds are taken on the main thread");
    return particle::RandomU32();
}

uint32_t ParticleRandom_PeekU32() {
    return particle::RandomPeekU32();
}

ParticleRandom4 Lehmer4_Step(ParticleRandom4 v) {
    return FromLanes(particle::EmitterRandom_Step({{v.lane[0], v.lane[1], v.lane[2], v.lane[3]}}));
}

ParticleRandom4 ParticleRandom4_Next() {
    TB_ASSERT(ScriptNodes_OnMainThread(), "particle seeds are taken on the main thread");
    return FromLanes(particle::RandomFloat4());
}

// Passing the result of one call as the start of the next hashes a name in pieces. A null text or
// a length of 0 or less returns the start unchanged, so an empty piece does no harm to the chain.
uint64_t NameHash64_CaseInsensitiveN(const char* text, int32_t maxLength, uint64_t start) {
    if (text == nullptr || maxLength <= 0) return start;
    return detail::HashText<uint64_t, true>(text, start, maxLength);
}

void NameHash64_CaseInsensitiveNInOut(const char* text, int32_t maxLength, uint64_t* hash) {
    *hash = NameHash64_CaseInsensitiveN(text, maxLength, *hash);
}

void NameHash64_CaseInsensitiveNTo(uint64_t* out, const char* text, int32_t maxLength) {
    *out = NameHash64_CaseInsensitiveN(text, maxLength, 0);
}

namespace {

struct SampledPoseTable {
    // One slot per pose: the dictionary's probes stop after one round of the slots.
    FixedDictionary<uint64_t, void*>::Slot slots[kSampledPoseCapacity];
    // Built over the slots of the same object, so slots has to be declared first.
    FixedDictionary<uint64_t, void*> poses{slots, kSampledPoseCapacity - 1};
};

SampledPoseTable& SampledPoses() {
    static SampledPoseTable table;
    return table;
}

} // namespace

bool SampledPoses_Insert(uint64_t key, void* jointParams) {
    FixedDictionary<uint64_t, void*>& poses = SampledPoses().poses;
    // Only a new key that needs a slot is refused. A key already present takes no further slot,
    // and key 0 is kept outside the slots, so both go through when the table is full.
    if (key != 0 && !poses.Contains(key) && static_cast<int32_t>(poses.Count()) >= kSampledPoseCapacity) {
        tb::DebugPrintf("SampledPoses: the table is full (%d poses); the warp gets no pose\n",
                        kSampledPoseCapacity);
        return false;
    }
    poses.Insert(key, jointParams);
    return true;
}

// A missing key and a key stored with a null pointer both give null.
void* SampledPoses_Find(uint64_t key) {
    void** found = SampledPoses().poses.Find(key);
    return found != nullptr ? *found : nullptr;
}

bool SampledPoses_Remove(uint64_t key) {
    return SampledPoses().poses.Remove(key);
}

void SampledPoses_Clear() {
    SampledPoses().poses.Clear();
}

// Count() leaves out the zero key, which is added here, so the total can be one more than the
// capacity.
int32_t SampledPoses_Count() {
    const FixedDictionary<uint64_t, void*>& poses = SampledPoses().poses;
    return static_cast<int32_t>(poses.Count()) + (poses.hasZeroKey != 0 ? 1 : 0);
}

// Writes the 3 x 3 part column after column: row 2 of column 1 goes to index 5.
void EmitterParams_SetRotation(float (&simulationRotation)[9], const Mat44& rotation) {
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            simulationRotation[column * 3 + row] = Mat44_Get(rotation, row, column);
}

// Two straight lines, from 0 to the knee and from the knee to 1, mirrored for negative input. With
// a knee of 0.2 and values 1 and 2, an input of 0.1 gives 0.5, 0.6 gives 1.5, and -0.6 gives -1.5.
float VehicleCurve_Evaluate(float input, float knee, float valueAtKnee, float valueAtFull) {
    const float a = std::fabs(input);
    const float sign = input < 0.0f ? -1.0f : 1.0f;
    const float atKnee = sign * valueAtKnee;
    const float atFull = sign * valueAtFull;
    // A knee of 0 never gets here, since a is not below 0, so the division has a positive divisor.
    if (a < knee) return a * atKnee / knee;
    if (!(knee < 1.0f)) return atFull; // no second line to walk
    // Inputs beyond 1 are held at 1, so they give the value at full.
    const float t = (std::fmin(std::fmax(a, knee), 1.0f) - knee) / (1.0f - knee);
    return (1.0f - t) * atKnee + t * atFull;
}

float VehicleCurveTuning_Evaluate(const VehicleCurveTuning& tuning, int which, float input) {
    const int i = which != 0 ? 1 : 0;
    return VehicleCurve_Evaluate(input, tuning.knee[i], tuning.valueAtKnee[i], tuning.valueAtFull[i]);
}

void VehicleCurveTuning_InitDefaults(VehicleCurveTuning* tuning) {
    *tuning = VehicleCurveTuning{{0.2f, 0.2f}, {1.0f, 1.0f}, {1.0f, 2.0f}, 1.0f, 1.5f};
}

// The result is gathered in a local first, so out may be the same object as a or b. t is not
// clamped: 0 gives a, 1 gives b, and values outside that range extrapolate.
void VehicleCurveTuning_Blend(VehicleCurveTuning* out, const VehicleCurveTuning& a,
                              const VehicleCurveTuning& b, float t) {
    const auto mix = [t](float x, float y) { return (1.0f - t) * x + t * y; };
    VehicleCurveTuning r;
    for (int i = 0; i < 2; ++i) {
        r.knee[i] = mix(a.knee[i], b.knee[i]);
        r.valueAtKnee[i] = mix(a.valueAtKnee[i], b.valueAtKnee[i]);
        r.valueAtFull[i] = mix(a.valueAtFull[i], b.valueAtFull[i]);
    }
    r.scale = mix(a.scale, b.scale);
    r.lastValue = mix(a.lastValue, b.lastValue);
    *out = r;
}
