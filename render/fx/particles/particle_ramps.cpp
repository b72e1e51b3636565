/*
 * Turns a system's ramps into their cheapest form. A flat ramp becomes a constant, a scalar ramp
 * with linear keys at both ends becomes a packed pair, and the rest become rows of 256 samples in
 * an atlas. Before it takes a row, the bake looks for a small ramp's key in a lookup table and
 * joins the row found there by raising its count. Releasing derives the same key again from the
 * ramp entries, so these must still be readable then. Pools, atlases and the dirty flag live in
 * the particle memory, the two tables are globals, and nothing here locks them.
 */
#include "render/fx/particles/particle_ramps.h"

#include "core/reflection/half_float.h"

#include "core/math/cubic_curve.h"
#include "core/system/debug_output.h"
#include "render/fx/particles/particle_pools.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace particle {

namespace {

// A spread below this counts as flat, which also keeps the divisor of 255 / range away from 0.
constexpr float kMinRange = 0.0001f;

float Finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}
// Finite comes first because std::clamp hands a NaN through. An infinity therefore ends as 0, not
// as 1.
float Clamp01(float v) {
    return std::clamp(Finite(v), 0.0f, 1.0f);
}
// Truncates, so 0.5 gives 127. Sharing keys are built from these bytes, so numbers falling into
// the same 1/255 step look alike to them.
uint8_t ToByte(float v) {
    return uint8_t(Clamp01(v) * 255.0f);
}
// The bounds are tested before the cast, since converting a number outside 0..255 to uint8_t is
// undefined.
uint8_t SampleByte(double v) {
    if (!(v > 0.0)) return 0; // NaN too
    if (v >= 255.0) return 255;
    return uint8_t(v);
}
uint8_t SampleByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return uint8_t(v);
}

CurveLookupKey FromBytes(const uint8_t bytes[26]) {
    CurveLookupKey key{};
    std::memcpy(key.words, bytes, 24);
    key.tail[0] = bytes[24];
    key.tail[1] = bytes[25];
    return key;
}

bool HasNonFinite(const SystemRamps::Scalar& ramp) {
    for (uint32_t i = 0; i < ramp.count; ++i)
        if (!std::isfinite(ramp.entries[i].Position) || !std::isfinite(ramp.entries[i].FloatValue))
            return true;
    return false;
}

// The two-point form: the two entries by position, first below 0.01, second above 0.99.
bool TwoPoint(const SystemRamps::Scalar& ramp, int32_t slot, uint32_t* packed) {
    // The twist slot is left out because its row stores running sums, which two end values can't
    // express.
    if (ramp.count != 2 || slot == kTwistSlot || ramp.entries[0].Interp != eRampInterpolation::kLinear)
        return false;
    const tParticleCurveRampEntry* first = &ramp.entries[0];
    const tParticleCurveRampEntry* second = &ramp.entries[1];
    if (Finite(second->Position) < Finite(first->Position)) std::swap(first, second);
    // With both keys at the ends there is no flat stretch before or after them, so two values
    // describe the whole ramp: 0.2 at 0 and 0.8 at 1 pack as (0.2, 0.8).
    if (!(Finite(first->Position) < 0.01f && Finite(second->Position) > 0.99f)) return false;
    *packed = PackHalves(Clamp01(first->FloatValue), Clamp01(second->FloatValue));
    return true;
}

// Fills one row and its descriptor. A byte stands for minimum + byte / 255 * range: with minimum
// 0.2 and range 0.6, a sample of 0.5 becomes 0.3 * 425 = 127.5, stored as 127.
void BakeScalarRow(const SystemRamps::Scalar& ramp, bool twist, float range, float minimum, uint32_t row) {
    Memory* m = GetMemory();
    float* descriptor = static_cast<float*>(m->scalarRows.At(row));
    descriptor[0] = range;
    descriptor[1] = minimum;
    CubicCurve* curve = RampCurve_FromCurveRamp(ramp.entries, ramp.count, 1.0f, 1.0f, 0.0f, nullptr, nullptr);
    float values[256];
    RampCurve_Sample256(curve, 0, values);
    CubicCurve_Release(curve);
    uint8_t* bytes = m->scalarAtlas + size_t{row} * 256;
    if (!twist) {
        // The range was taken from values clamped to 0..1 but the curve from the raw ones, so a
        // sample can land outside 0..255; SampleByte clamps it. The caller has already turned
        // ranges under kMinRange into constants.
        const float scale = 255.0f / range;
        for (int32_t k = 0; k < 256; ++k) bytes[k] = SampleByte((values[k] - minimum) * scale);
        return;
    }
    std::array<double, 256> samples;
    for (int32_t k = 0; k < 256; ++k) samples[k] = Finite(values[k]);
    // The twist row holds the angle as it accumulates over life: the running sums, spread over
    // 0..255 between their least and greatest.
    double sum = 0.0, low = 0.0, high = 0.0;
    // Negative samples make the sum fall again, so both extremes are tracked along the way instead
    // of being read off the ends. Samples 1, 1, -1 give sums 1, 2, 1, with low 1 and high 2.
    for (int32_t k = 0; k < 256; ++k) {
        sum += samples[k];
        samples[k] = sum;
        low = k == 0 ? sum : std::min(low, sum);
        high = k == 0 ? sum : std::max(high, sum);
    }
    // Replaces the range written above. Dividing by the 256 samples makes the sum an integral over
    // a life of length 1: a span of 128 is stored as 0.5.
    descriptor[0] = float((high - low) / 256.0);
    const double span = high - low;
    for (int32_t k = 0; k < 256; ++k)
        bytes[k] = span > 0.0 ? SampleByte((samples[k] - low) * 255.0 / span) : 0;
}

// The first n of a few keys in order: an insertion sort (std::sort's inlined form over these
// small arrays trips gcc's bounds warning).
template <class Array> void SortFirst(Array* keys, uint32_t n) {
    for (uint32_t i = 1; i < n && i < keys->size(); ++i)
        for (uint32_t j = i; j > 0 && (*keys)[j] < (*keys)[j - 1]; --j) std::swap((*keys)[j], (*keys)[j - 1]);
}

bool IsRow(uint32_t word, uint32_t rows) {
    return word < rows;
}

} // namespace

uint16_t PackHalf(float v) {
    return HalfFromFloat(v); // core's truncating conversion, which keeps denormals
}

// Eight triples fill bytes 0..23, then come the count and the twist flag. The flag keeps a twist
// ramp from sharing a row with another slot that has equal entries, because their rows are baked
// differently.
CurveLookupKey RampKey_Scalar(const tParticleCurveRampEntry* entries, uint32_t count, bool twist) {
    uint8_t bytes[26] = {};
    const uint32_t n = std::min(count, kRampShareScalar);
    std::array<std::array<uint8_t, 3>, 8> triples{};
    for (uint32_t i = 0; i < n; ++i)
        triples[i] = {ToByte(entries[i].Position), ToByte(entries[i].FloatValue), uint8_t(entries[i].Interp)};
    // Sorting makes the key independent of the order of the records.
    SortFirst(&triples, n);
    for (uint32_t i = 0; i < n; ++i) std::memcpy(bytes + 3 * i, triples[i].data(), 3);
    // Tells an unused triple from a real key whose three bytes are 0. Keys are built for sharing
    // up to 8 entries, so the count fits the byte.
    bytes[24] = uint8_t(count);
    bytes[25] = twist ? 1 : 0;
    return FromBytes(bytes);
}

// Five groups of five bytes, then the count in the last byte. The layout differs from the scalar
// one and the rows belong to another pool, hence the separate table.
CurveLookupKey RampKey_Colour(const tParticleColourRampEntry* entries, uint32_t count) {
    uint8_t bytes[26] = {};
    const uint32_t n = std::min(count, kRampShareColour);
    std::array<std::array<uint8_t, 5>, 5> groups{};
    for (uint32_t i = 0; i < n; ++i)
        groups[i] = {ToByte(entries[i].Position), ToByte(entries[i].Red), ToByte(entries[i].Green),
                     ToByte(entries[i].Blue), uint8_t(entries[i].Interp)};
    SortFirst(&groups, n);
    for (uint32_t i = 0; i < n; ++i) std::memcpy(bytes + 5 * i, groups[i].data(), 5);
    bytes[25] = uint8_t(count);
    return FromBytes(bytes);
}

// Each slot tries the forms from cheapest to dearest and stops at the first that fits. The words
// are overwritten without giving an old row back, so a slot that holds one must be released first.
void RampParm_BakeScalar(RampParm* parm) {
    Memory* m = GetMemory();
    bool logged = false;
    for (int32_t slot = 0; slot < kScalarRampSlots; ++slot) {
        // A copy, so that zeroing the count for missing entries leaves the caller's ramp
        // untouched.
        SystemRamps::Scalar ramp = parm->ramps.scalar[slot];
        if (ramp.entries == nullptr) ramp.count = 0;
        uint32_t& word = parm->rowOrMode[slot];
        uint32_t& packed = parm->packed[slot];
        if (!logged && HasNonFinite(ramp)) {
            tb::DebugPrintf("particle system: a ramp holds non-finite positions or values; they read as 0\n");
            logged = true;
        }
        if (ramp.count == 0) {
            word = kRampConstant;
            packed = kRampOnes;
            continue;
        }
        // Starting the wrong way round is fine because the values are clamped to 0..1, so the
        // first one replaces whatever bound it passes.
        float low = 1.0f, high = 0.0f;
        for (uint32_t i = 0; i < ramp.count; ++i) {
            const float v = Clamp01(ramp.entries[i].FloatValue);
            low = std::min(low, v);
            high = std::max(high, v);
        }
        const float range = high - low;
        // Values 0.5 and 0.50005 differ by less than kMinRange and become the constant 0.5, stored
        // in both halves.
        if (!(range >= kMinRange) || ramp.count == 1) {
            word = kRampConstant;
            packed = PackHalves(low, low);
            continue;
        }
        if (TwoPoint(ramp, slot, &packed)) {
            word = kRampTwoPoint;
            continue;
        }
        const bool twist = slot == kTwistSlot;
        const bool shared = ramp.count <= kRampShareScalar;
        CurveLookupKey key{};
        if (shared) {
            key = RampKey_Scalar(ramp.entries, ramp.count, twist);
            // An entry at 0xFFFF takes no further holder; the slot then goes on to ask for a row
            // of its own.
            if (CurveLookupEntry* entry = CurveLookupTable_FindEntry(&g_curveLookupLarge, key);
                entry != nullptr && entry->refCount < 0xFFFF) {
                ++entry->refCount;
                word = entry->value;
                packed = 0;
                continue;
            }
        }
        void* row =
            m->scalarRows.records != nullptr && m->scalarAtlas != nullptr ? m->scalarRows.Alloc() : nullptr;
        // With no pool, no atlas or no free row, the ramp reads as the constant 1.
        if (row == nullptr) {
            word = kRampConstant;
            packed = kRampOnes;
            continue;
        }
        word = m->scalarRows.IndexOf(row);
        packed = 0;
        BakeScalarRow(ramp, twist, range, low, word);
        // Entered with a count of 1 for this slot. Later slots of the same system can already find
        // it, so two slots with equal entries use one row.
        if (shared) CurveLookupTable_InsertCounted(&g_curveLookupLarge, key, uint16_t(word), 1);
    }
}

// Works like the scalar bake without the two-point form. Channels aren't clamped, so colours above
// 1 keep their range. The same rule holds: release an old row before baking.
void RampParm_BakeColour(RampParm* parm) {
    Memory* m = GetMemory();
    const tParticleColourRampEntry* entries = parm->ramps.colour;
    const uint32_t n = entries != nullptr ? parm->ramps.colourCount : 0;
    uint32_t& word = parm->colourRowOrMode;
    if (n == 0) {
        word = kRampConstant;
        parm->colour[0] = parm->colour[1] = parm->colour[2] = 1.0f;
        return;
    }
    float low[3], high[3];
    bool nonFinite = false;
    for (uint32_t i = 0; i < n; ++i) {
        const float rgb[3] = {entries[i].Red, entries[i].Green, entries[i].Blue};
        nonFinite = nonFinite || !std::isfinite(entries[i].Position);
        for (int32_t c = 0; c < 3; ++c) {
            nonFinite = nonFinite || !std::isfinite(rgb[c]);
            const float v = Finite(rgb[c]);
            // Seeded from the first entry, as unclamped channels have no known bounds to start
            // from.
            low[c] = i == 0 ? v : std::min(low[c], v);
            high[c] = i == 0 ? v : std::max(high[c], v);
        }
    }
    if (nonFinite)
        tb::DebugPrintf(
            "particle system: the colour ramp holds non-finite positions or values; they read as 0\n");
    const float range[3] = {high[0] - low[0], high[1] - low[1], high[2] - low[2]};
    // One varying channel is enough to need a row; the colour is constant when all three are flat.
    if (range[0] < kMinRange && range[1] < kMinRange && range[2] < kMinRange) {
        word = kRampConstant;
        std::memcpy(parm->colour, low, sizeof low);
        return;
    }
    const bool shared = n <= kRampShareColour;
    CurveLookupKey key{};
    if (shared) {
        key = RampKey_Colour(entries, n);
        if (CurveLookupEntry* entry = CurveLookupTable_FindEntry(&g_curveLookupSmall, key);
            entry != nullptr && entry->refCount < 0xFFFF) {
            ++entry->refCount;
            word = entry->value;
            return;
        }
    }
    void* row =
        m->colourRows.records != nullptr && m->colourAtlas != nullptr ? m->colourRows.Alloc() : nullptr;
    if (row == nullptr) {
        word = kRampConstant;
        parm->colour[0] = parm->colour[1] = parm->colour[2] = 1.0f;
        return;
    }
    word = m->colourRows.IndexOf(row);
    auto* descriptor = static_cast<float*>(row);
    for (int32_t c = 0; c < 3; ++c) {
        // The descriptor holds the three ranges first, then the three lowest values.
        descriptor[c] = range[c];
        descriptor[3 + c] = low[c];
    }
    CubicCurve* curve = RampCurve_FromColourRamp(entries, n, 1.0f, 1.0f, 0.0f, nullptr, nullptr);
    uint8_t* texels = m->colourAtlas + size_t{word} * 256 * 4;
    float values[256];
    for (int32_t c = 0; c < 3; ++c) {
        RampCurve_Sample256(curve, c, values);
        // A flat channel beside a varying one skips the division by its tiny range. Its samples
        // lie close to low, so the bytes come out near 0 and the channel reads as its lowest
        // value.
        const float scale = range[c] > kMinRange ? 255.0f / range[c] : 1.0f;
        for (int32_t k = 0; k < 256; ++k) texels[4 * k + c] = SampleByte((values[k] - low[c]) * scale);
    }
    for (int32_t k = 0; k < 256; ++k) texels[4 * k + 3] = 255;
    CubicCurve_Release(curve);
    if (shared) CurveLookupTable_InsertCounted(&g_curveLookupSmall, key, uint16_t(word), 1);
}

// The two bakes don't raise the dirty flag themselves, so calling one directly leaves the atlases
// unmarked.
void RampParm_Bake(RampParm* parm) {
    RampParm_BakeScalar(parm);
    RampParm_BakeColour(parm);
    GetMemory()->atlasDirty = true;
}

namespace {

// One slot's row back: a shared row only when its last holder goes. The entry counts only when
// it names this row (a row whose insert found the table full is the slot's own).
void ReleaseRow(CurveLookupTable* table, const CurveLookupKey* key, RingPool* pool, uint32_t* word) {
    // The mode words are the three highest values. They name no row, so nothing goes back and the
    // word stays as it is.
    if (*word >= kRampTwoPoint) return;
    if (key != nullptr) {
        CurveLookupEntry* entry = CurveLookupTable_FindEntry(table, *key);
        if (entry != nullptr && entry->value == *word) {
            if (entry->refCount > 1) {
                --entry->refCount;
                *word = kRampNoRow;
                return;
            }
            // The entry goes before the row does; otherwise a later bake could find the key and
            // join a row already given to another ramp.
            CurveLookupTable_Remove(table, entry);
        }
    }
    if (IsRow(*word, pool->capacity)) pool->FreeIndex(*word);
    *word = kRampNoRow;
}

} // namespace

void RampParm_Release(RampParm* parm) {
    Memory* m = GetMemory();
    for (int32_t slot = 0; slot < kScalarRampSlots; ++slot) {
        const SystemRamps::Scalar& ramp = parm->ramps.scalar[slot];
        const uint32_t n = ramp.entries != nullptr ? ramp.count : 0;
        CurveLookupKey key{};
        const bool shared = n <= kRampShareScalar;
        // The key isn't stored but rebuilt, with the same limit and twist flag as in the bake. The
        // entries must still hold what was baked for the shared count to be found.
        if (shared) key = RampKey_Scalar(ramp.entries, n, slot == kTwistSlot);
        ReleaseRow(&g_curveLookupLarge, shared ? &key : nullptr, &m->scalarRows, &parm->rowOrMode[slot]);
    }
    const uint32_t n = parm->ramps.colour != nullptr ? parm->ramps.colourCount : 0;
    CurveLookupKey key{};
    const bool shared = n <= kRampShareColour;
    if (shared) key = RampKey_Colour(parm->ramps.colour, n);
    ReleaseRow(&g_curveLookupSmall, shared ? &key : nullptr, &m->colourRows, &parm->colourRowOrMode);
}

void RampParm_Rebake(RampParm* parm) {
    // Releasing first lets the bake take the same rows again, even when the pool was full.
    RampParm_Release(parm);
    RampParm_Bake(parm);
    parm->rampsChanged = true;
}

RampStats Ramps_GetStats() {
    const Memory* m = GetMemory();
    return {m->scalarRows.inUse, m->colourRows.inUse, g_curveLookupLarge.count, g_curveLookupSmall.count};
}

} // namespace particle
