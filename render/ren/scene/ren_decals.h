// The decals' per-frame bookkeeping, shared by the decal server's update (main thread) and its
// draw jobs (workers, read only): the timed decals' age and fade, the eviction of the farthest
// when too many are alive, the overlap test new decals are placed by, the frame's record array
// and the sort keys and constants each drawn (decal, bucket) pair gets.
//
//   renDecalFrame_Begin(cameraPosition);            // the server's update, before its contexts
//   renDecalFrame_Update(&decal, frameTime, ...);   // each decal
//   renDecalFrame_End();                            // the candidates start fading
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

constexpr int32_t kRenDecalRecords = 1024;
constexpr int32_t kRenDecalOverlapBounds = 128;
constexpr int32_t kRenDecalCandidates = 4;
/// Not-fading decals in a frame from which the next frame evicts.
constexpr int32_t kRenDecalEvictionCount = 96;
constexpr int32_t kRenDecalJobRecords = 32;
constexpr uint32_t kRenDecalWriteMask = 0x777; // red, green, blue of colour targets 0-2
constexpr float kRenDecalEqualAngleScale = 100000.0f;
constexpr uint32_t kRenDecalConstantBytes = 148;
constexpr uint32_t kRenDecalCommandBytes = 172; // the header and the constants
constexpr uint32_t kRenDecalCommandAllocation = 176;

/// A decal draw's flags word, field by field: bits 6-7 and 8-15 come from the view, bit 13 marks
/// a decal item, bits 22-24 hold a three-bit field.
constexpr uint32_t renDecalFlags_ReplaceAllBut6And7(uint32_t word, uint32_t value) {
    return (word & 0xC0u) | (value & ~0xC0u);
}
constexpr uint32_t renDecalFlags_Keep6And7(uint32_t word) {
    return word & 0xC0u;
}
constexpr uint32_t renDecalFlags_Keep8To15(uint32_t word) {
    return word & 0xFF00u;
}
constexpr uint32_t renDecalFlags_SetBit13(uint32_t word) {
    return word | 0x2000u;
}
constexpr uint32_t renDecalFlags_SetBits22To24(uint32_t word, uint32_t field) {
    return (word & ~0x1C00000u) | (field & 7u) << 22;
}
constexpr uint32_t renDecalFlags_Bits22To24(uint32_t word) {
    return word >> 22 & 7u;
}

/// What the update reads and writes of one decal (the client's fields).
struct renDecalState {
    Mat44 world;       // full box extents on the axes, the centre on row 3
    float age = -1.0f; // timed decals only
    float lifetime = -1.0f;
    float fade = -1.0f;
    float opacity = 1.0f; // untimed decals' data opacity
    float angle = 0.0f;   // degrees: the surface angle and its range
    float angleRange = 0.0f;
    int8_t category = -1; // -1: no overlap bounds, never evicted
    uint8_t timed = 0;
    uint8_t layer = 0;
    uint8_t type = 0;       // the view type: the data's ViewID byte (0, 1)
    uint8_t projection = 0; // the data's Type byte (0, 1)
    uint8_t customTarget = 255;
    uint8_t widePass = 0;
    uint8_t skinnedOwner = 0; // bit 29 of the material's flags: drawn with the owner's palette
    uint8_t mirrored = 0;
    uint16_t slot = 0xFFFE;
    uint64_t materialSort = 0;
    const void* material = nullptr;
    const void* variant = nullptr; // the material's shader set for the shared cube
    const void* owner = nullptr;
};

/// One drawn decal of the frame.
struct renDecalRecord {
    Mat44 world;
    const void* material;
    const void* variant;
    const void* owner;
    uint64_t materialSort;
    float opacity;
    float angleCosine;
    float angleScale;
    uint16_t slot;
    uint8_t layer;
    uint8_t customTarget;
    uint8_t type;
    uint8_t projection;
    uint8_t category;
    uint8_t widePass;
    uint8_t mirrored;
    uint8_t timed;
    uint8_t skinnedOwner;
};

/// What a decal's update decided.
enum class eRenDecalUpdate : uint8_t { kDrawn, kHidden, kExpired, kRefused };

/// The server's frame start: eviction follows last frame's not-fading count; the counts restart.
void renDecalFrame_Begin(const float cameraPosition[3]);
/// One decal: ages a timed decal by `frameTime` (none while `paused`), registers its bounds and
/// its eviction candidacy, and appends its record unless it is hidden, transparent, expired (the
/// caller destroys it) or past the 1,024 records (counted).
eRenDecalUpdate renDecalFrame_Update(renDecalState* decal, float frameTime, bool paused, bool hidden);
/// The frame's end: the candidates' age reaches their lifetime, so they start fading.
void renDecalFrame_End();

int32_t renDecal_GetRecordCount();
const renDecalRecord* renDecal_GetRecord(int32_t index);
uint32_t renDecal_RefusedRecords(); // over the run
uint64_t renDecal_RecordedTotal();  // records appended over the run
bool renDecal_EvictionOn();
int32_t renDecal_NotFadingCount();
uint32_t renDecal_GetWriteMask();

/// A timed decal's opacity: 1 until its lifetime, then falling to 0 over the fade.
float renDecal_TimedOpacity(float age, float lifetime, float fade);
/// cos of the outer surface angle and 1 / (cos inner - cos outer), 100,000 for equal angles.
void renDecal_AngleTerms(float angleDegrees, float rangeDegrees, float* cosine, float* scale);
/// Whether a box may be placed: false when it overlaps a registered box of the same category
/// (any category for a category below 1): centres closer than 0.75 x the sum of the radii.
bool renDecal_CanPlace(const Mat44& world, int32_t category);
/// The decal's view-type mask (256 << custom target, else 1 / 4 by the type byte) and its
/// projection mask (128 / 256 by the projection byte, 512 / 1024 for the wide pass).
uint32_t renDecal_TypeMask(const renDecalRecord& record);
uint32_t renDecal_ProjectionMask(const renDecalRecord& record);
/// The draw-list key: view sequence x 2^54 + 2^52, the layer (timed: all ones) at 47-51, the
/// record index at 37-46 and the material sort value's low 37 bits.
uint64_t renDecal_SortKey(uint32_t viewSequence, const renDecalRecord& record, uint32_t recordIndex);
/// The 148-byte constant block: the world matrix and its inverse transposed, opacity, angle terms.
void renDecal_Constants(const renDecalRecord& record, uint8_t out[kRenDecalConstantBytes]);
/// A bucket's texture level for a decal: n = K / (max(e, a) x b / w) with e = max(d - w, 0), the
/// quotient held to 0..2^31 - 1 before it is truncated (b = 0 gives the largest n); level
/// floor(log2(2n - 1)) + 1, or 2 for n = 0.
int32_t renDecal_TextureLevel(float screenFactor, float distance, float w, float a, float b);
/// Whether a decal's destruction takes its material instance with it: only a material of its
/// own, neither shared nor kept, on a decal without owner object.
bool renDecal_ReleasesMaterial(bool materialNotOwn, bool hasOwnerObject, bool shared, bool kept);
