/*
 * Turns the ramp references of a raw system record into typed pointers and counts that point
 * straight into the resource's bytes, with no entries copied. Each reference is checked on its
 * own, so one bad array reads as empty while the others still load and the call still succeeds.
 * Baking is a second step, reached only once the record's size has been accepted.
 */
#include "render/fx/particles/particle_system_record.h"

#include "core/system/debug_output.h"

namespace particle {

namespace {

// The array's entries when they lie inside the resource, else none.
template <class Entry>
const Entry* Bounded(RecordArray array, const void* begin, const void* end, uint32_t* count) {
    *count = 0;
    if (array.count == 0 || array.data == nullptr) return nullptr;
    const auto at = reinterpret_cast<uintptr_t>(array.data);
    const auto low = reinterpret_cast<uintptr_t>(begin);
    const auto high = reinterpret_cast<uintptr_t>(end);
    // Dividing the remaining bytes by the entry size keeps a huge count from wrapping a product,
    // and the test against high comes first so that high - at cannot wrap either.
    if (at < low || at > high || (high - at) / sizeof(Entry) < array.count || at % alignof(Entry) != 0) {
        tb::DebugPrintf("particle system: a ramp of %u entries lies outside its resource; read as empty\n",
                        array.count);
        return nullptr;
    }
    *count = array.count;
    return reinterpret_cast<const Entry*>(array.data);
}

} // namespace

bool SystemRecord_Ramps(const SystemRecord& record, const void* begin, const void* end, SystemRamps* ramps) {
    *ramps = SystemRamps{};
    if (!record.Valid()) {
        tb::DebugPrintf("particle system: a record of %zu bytes is shorter than %u\n", record.size,
                        kSystemRecordBytes);
        return false;
    }
    for (int32_t slot = 0; slot < kScalarRampSlots; ++slot) {
        SystemRamps::Scalar& ramp = ramps->scalar[slot];
        ramp.entries =
            Bounded<tParticleCurveRampEntry>(record.Array(kScalarRampOffsets[slot]), begin, end, &ramp.count);
    }
    ramps->colour = Bounded<tParticleColourRampEntry>(record.Array(system_offsets::smColour1), begin, end,
                                                      &ramps->colourCount);
    return true;
}

bool SystemRecord_BakeRamps(const SystemRecord& record, const void* begin, const void* end, RampParm* parm) {
    // On failure the ramps are already emptied, but the rest of parm is untouched and nothing is
    // baked.
    if (!SystemRecord_Ramps(record, begin, end, &parm->ramps)) return false;
    RampParm_Bake(parm);
    return true;
}

} // namespace particle
