/*
 * Collects a frame's visible decals into one static record pool and thins them out when too many
 * are still at full strength. renDecalFrame_Begin empties the lists, renDecalFrame_Update then
 * runs once per decal to age it and append its bounds, candidacy and record, and renDecalFrame_End
 * starts the chosen candidates fading. The eviction decision uses the count left by the previous
 * frame, so it lags by one. The remaining functions turn a record into masks, a sort key, shader
 * constants and a texture level without touching the frame state, except renDecal_CanPlace, which
 * reads the gathered bounds.
 */
#include "render/ren/scene/ren_decals.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rendecals {

struct Candidate {
    // Not owned: the state must stay alive from its update until renDecalFrame_End writes to it.
    renDecalState* decal;
    float distance;
};

struct Frame {
    renDecalRecord records[kRenDecalRecords];
    int32_t recordCount = 0;
    // Not cleared by renDecalFrame_Begin, so this is a running total like the one below.
    uint32_t refused = 0;
    uint64_t recorded = 0; // over the run
    float bounds[kRenDecalOverlapBounds][4];
    int8_t boundCategories[kRenDecalOverlapBounds];
    int32_t boundCount = 0;
    Candidate candidates[kRenDecalCandidates];
    int32_t candidateCount = 0;
    int32_t notFading = 0;
    bool eviction = false;
    float camera[3] = {};
};

// Nothing here locks, so updates must not overlap each other or a reader.
Frame& F() {
    static Frame frame;
    return frame;
}

float Lane(const Mat44& m, int row, int column) {
    return Mat44_Get(m, row, column);
}

float Length3(const Mat44& m, int row) {
    const float x = Lane(m, row, 0), y = Lane(m, row, 1), z = Lane(m, row, 2);
    return std::sqrt(x * x + y * y + z * z);
}

// Centre and radius (half of the longest axis) of a box.
void Bounds(const Mat44& world, float out[4]) {
    for (int i = 0; i < 3; ++i) out[i] = Lane(world, 3, i);
    out[3] = 0.5f * std::max({Length3(world, 0), Length3(world, 1), Length3(world, 2)});
}

// Keeps the decals farthest from the camera. Once the list is full, a newcomer replaces the
// nearest entry only if it is farther away itself.
void Candidacy(Frame& f, renDecalState* decal) {
    float d2 = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float d = Lane(decal->world, 3, i) - f.camera[i];
        d2 += d * d;
    }
    const float distance = std::sqrt(d2);
    if (f.candidateCount < kRenDecalCandidates) {
        f.candidates[f.candidateCount++] = {decal, distance};
        return;
    }
    int32_t nearest = 0;
    for (int32_t i = 1; i < kRenDecalCandidates; ++i)
        if (f.candidates[i].distance < f.candidates[nearest].distance) nearest = i;
    if (distance > f.candidates[nearest].distance) f.candidates[nearest] = {decal, distance};
}

} // namespace rendecals

using rendecals::F;

void renDecalFrame_Begin(const float cameraPosition[3]) {
    rendecals::Frame& f = F();
    // Must come before the reset of notFading below, which still holds the last frame's count
    // here.
    f.eviction = f.notFading >= kRenDecalEvictionCount;
    if (f.eviction) std::memcpy(f.camera, cameraPosition, sizeof f.camera);
    f.recordCount = 0;
    f.boundCount = 0;
    f.candidateCount = 0;
    f.notFading = 0;
}

void renDecalFrame_End() {
    rendecals::Frame& f = F();
    if (!f.eviction) return;
    for (int32_t i = 0; i < f.candidateCount; ++i) {
        renDecalState* d = f.candidates[i].decal;
        // Raising the age to the lifetime starts the fade from full opacity; max keeps a decal
        // that is already further along from jumping back.
        d->age = std::max(d->age, d->lifetime);
    }
    f.candidateCount = 0;
}

eRenDecalUpdate renDecalFrame_Update(renDecalState* decal, float frameTime, bool paused, bool hidden) {
    rendecals::Frame& f = F();
    if (decal->timed != 0 && !paused) {
        decal->age += frameTime;
        // With a lifetime of 10 and a fade of 2, the decal expires at age 12. Returning here keeps
        // it out of the bounds, the count and the candidates, so no pointer to it is left for
        // renDecalFrame_End.
        if (decal->age >= decal->lifetime + decal->fade) return eRenDecalUpdate::kExpired;
    }
    if (decal->category >= 0) {
        // When the table is full the decal still counts towards eviction below, but
        // renDecal_CanPlace will not see it.
        if (f.boundCount < kRenDecalOverlapBounds) {
            rendecals::Bounds(decal->world, f.bounds[f.boundCount]);
            f.boundCategories[f.boundCount++] = decal->category;
        }
        const bool fading = !(decal->lifetime > decal->age);
        if (!fading) {
            ++f.notFading;
            if (f.eviction) rendecals::Candidacy(f, decal);
        }
    }
    // Tested only after the steps above, so a hidden decal keeps ageing, still occupies its place
    // and still counts towards eviction.
    if (hidden) return eRenDecalUpdate::kHidden;
    const float opacity =
        decal->timed != 0 ? renDecal_TimedOpacity(decal->age, decal->lifetime, decal->fade) : decal->opacity;
    // Written as a negation so that a NaN opacity is dropped too.
    if (!(opacity > 0.0f)) return eRenDecalUpdate::kHidden;
    if (f.recordCount == kRenDecalRecords) {
        ++f.refused;
        return eRenDecalUpdate::kRefused;
    }
    renDecalRecord& r = f.records[f.recordCount++];
    ++f.recorded;
    r.world = decal->world;
    r.material = decal->material;
    r.variant = decal->variant;
    r.owner = decal->owner;
    r.materialSort = decal->materialSort;
    r.opacity = opacity;
    renDecal_AngleTerms(decal->angle, decal->angleRange, &r.angleCosine, &r.angleScale);
    r.slot = decal->slot;
    r.layer = decal->layer;
    r.customTarget = decal->customTarget;
    r.type = decal->type;
    r.projection = decal->projection;
    // A category of -1 is stored as 255.
    r.category = static_cast<uint8_t>(decal->category);
    r.widePass = decal->widePass;
    r.skinnedOwner = decal->skinnedOwner;
    r.mirrored = decal->mirrored;
    r.timed = decal->timed;
    return eRenDecalUpdate::kDrawn;
}

int32_t renDecal_GetRecordCount() {
    return F().recordCount;
}
const renDecalRecord* renDecal_GetRecord(int32_t index) {
    return index >= 0 && index < F().recordCount ? &F().records[index] : nullptr;
}
uint32_t renDecal_RefusedRecords() {
    return F().refused;
}
uint64_t renDecal_RecordedTotal() {
    return F().recorded;
}
bool renDecal_EvictionOn() {
    return F().eviction;
}
int32_t renDecal_NotFadingCount() {
    return F().notFading;
}
uint32_t renDecal_GetWriteMask() {
    return kRenDecalWriteMask;
}

// With a lifetime of 10 and a fade of 2, age 11.5 gives 1 - 1.5 / 2 = 0.25.
float renDecal_TimedOpacity(float age, float lifetime, float fade) {
    if (age < lifetime) return 1.0f;
    // No fade time: gone at the lifetime.
    if (!(fade > 0.0f)) return 0.0f;
    return 1.0f - (age - lifetime) / fade;
}

// Yields the cosine at the outer edge and the reciprocal of the cosine span. For 45 and 10 degrees
// the edges are 55 and 35, cosines 0.574 and 0.819, so the scale is about 4.07. Clamping to a half
// turn keeps the cosine monotonic; equal edges, as with a zero range, take the fixed scale instead
// of dividing by zero.
void renDecal_AngleTerms(float angleDegrees, float rangeDegrees, float* cosine, float* scale) {
    constexpr float kRadians = 0.017453292f;
    constexpr float kHalfTurn = 3.14159265f;
    const float a = angleDegrees * kRadians;
    const float r = rangeDegrees * kRadians;
    const float outer = std::cos(std::clamp(a + r, 0.0f, kHalfTurn));
    const float inner = std::cos(std::clamp(a - r, 0.0f, kHalfTurn));
    *cosine = outer;
    *scale = inner == outer ? kRenDecalEqualAngleScale : 1.0f / (inner - outer);
}

// Tests against the bounds gathered since the last renDecalFrame_Begin. A category below 1 is
// compared with every entry, a higher one only with its own.
bool renDecal_CanPlace(const Mat44& world, int32_t category) {
    const rendecals::Frame& f = F();
    float box[4];
    rendecals::Bounds(world, box);
    for (int32_t i = 0; i < f.boundCount; ++i) {
        if (category >= 1 && f.boundCategories[i] != category) continue;
        float d2 = 0.0f;
        for (int k = 0; k < 3; ++k) {
            const float d = box[k] - f.bounds[i][k];
            d2 += d * d;
        }
        // Some overlap is tolerated: two boxes of radius 1 conflict only when their centres are
        // closer than 1.5.
        const float limit = 0.75f * (box[3] + f.bounds[i][3]);
        if (d2 < limit * limit) return false;
    }
    return true;
}

uint32_t renDecal_TypeMask(const renDecalRecord& record) {
    // Targets 0 to 17 take bits 8 to 25, clear of the type bits 1 and 4; from 18 on the type
    // decides.
    if (record.customTarget < 18) return 256u << record.customTarget;
    return record.type == 0 ? 1u : record.type == 1 ? 4u : 0u;
}

uint32_t renDecal_ProjectionMask(const renDecalRecord& record) {
    // The wide pass moves the bit up by two: 128 becomes 512 and 256 becomes 1024.
    const uint32_t wide = record.widePass != 0 ? 4u : 1u;
    return record.projection == 0 ? 128u * wide : record.projection == 1 ? 256u * wide : 0u;
}

// From the top: view sequence from bit 54, a constant one at bit 52, layer in bits 47 to 51,
// record index in bits 37 to 46, material sort below. Untimed layers are capped at 15, so timed
// decals, at 31, always have the larger key within a view. The index outranks the material, and it
// wraps at 1024.
uint64_t renDecal_SortKey(uint32_t viewSequence, const renDecalRecord& record, uint32_t recordIndex) {
    const uint64_t layer = record.timed != 0 ? 31u : std::min<uint32_t>(record.layer, 15u);
    return (uint64_t{viewSequence} << 54) + (uint64_t{1} << 52) + (layer << 47) +
           (uint64_t{recordIndex & 0x3FFu} << 37) + (record.materialSort & ((uint64_t{1} << 37) - 1));
}

void renDecal_Constants(const renDecalRecord& record, uint8_t out[kRenDecalConstantBytes]) {
    std::memset(out, 0, kRenDecalConstantBytes);
    const Mat44 world = Mat44_Transpose(record.world);
    const Mat44 inverse = Mat44_Transpose(Mat44_Inverse(record.world));
    std::memcpy(out, &world, 64);
    std::memcpy(out + 64, &inverse, 64);
    const float values[3] = {record.opacity, record.angleCosine, record.angleScale};
    // These end at byte 140; the rest stays zero from the memset.
    std::memcpy(out + 128, values, sizeof values);
}

int32_t renDecal_TextureLevel(float screenFactor, float distance, float w, float a, float b) {
    const double e = std::max<double>(static_cast<double>(distance) - w, 0.0);
    const double divisor = std::max<double>(e, a) * b / (w != 0.0f ? w : 1.0f);
    double n = divisor > 0.0 ? static_cast<double>(screenFactor) / divisor : 2147483647.0;
    // A zero or tiny divisor, or a NaN, must not reach the truncation out of range.
    if (!(n >= 0.0)) n = 0.0;
    n = std::min(n, 2147483647.0);
    const int64_t whole = static_cast<int64_t>(n);
    // Zero has to leave here, since the logarithm below would get -1. Otherwise the result is the
    // base-2 logarithm rounded up, plus one: 4 gives 3, 5 gives 4 and 250 gives 9.
    if (whole == 0) return 2;
    return static_cast<int32_t>(std::floor(std::log2(2.0 * static_cast<double>(whole) - 1.0))) + 1;
}

bool renDecal_ReleasesMaterial(bool materialNotOwn, bool hasOwnerObject, bool shared, bool kept) {
    return !materialNotOwn && !hasOwnerObject && !shared && !kept;
}
