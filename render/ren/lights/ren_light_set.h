// A light set: the lights, shadow records, volumes and extra records one view's lighting packs,
// first group (the first `firstGroupCount` lights) before the second. The light server hands the
// sets over before recording (until it builds them, every index reads the empty set); tests build
// them in code. Recording jobs read them.
//
//   renLightSet set{};               // counts and arrays, any memory that outlives the frame
//   renSetLightSet(0, &set);
//   const renLightSet& current = renGetLightSet(view->lightingIndex);
#pragma once

#include "core/math/mat44.h"
#include "render/ren/lights/ren_light_culling.h"

#include <cstdint>

struct DxTexture;
struct renAmbientVolume;
struct renAmbientVolumeBaked;

enum : uint32_t {
    kRenSetLightPoint = 0,
    kRenSetLightSpot = 1,
    kRenSetLightDirectional = 2,
    kRenSetLightFill = 3,
};

/// Light flags the lighting passes read.
enum : uint32_t {
    kRenLightNotTiled = 0x2,
    kRenLightNotInFog = 0x8,
    kRenLightProjector = 0x10,
    kRenLightFlag20 = 0x20,
    kRenLightFlag40 = 0x40,
    kRenLightNearestFlagged = 0x200,
    kRenLightFlag400 = 0x400,
    kRenLightFlag800 = 0x800,
};

constexpr int32_t kRenLightParameterCount = 20;
constexpr int32_t kRenLightSetMaxFirstGroup = 12;

struct renLightSetLight {
    renLightCullData cull; // its type is the light's: 0 point, 1 spot, 2 directional, 3 fill
    const char* name = "";
    uint64_t lightMask = ~0ull;
    uint32_t shading = 0; // copied unchanged into the shading records
    uint32_t flags = 0;
};

struct alignas(16) renLightSetShadow {
    Mat44 matrix;
    const DxTexture* map; // null: the light has no shadow map
};

/// A volume box: a corner, a, a size, b.
struct renLightSetVolumeBox {
    float corner[3];
    float a;
    float size[3];
    float b;
};
static_assert(sizeof(renLightSetVolumeBox) == 32);

struct renLightSetExtra {
    float rows[13][4];
};
static_assert(sizeof(renLightSetExtra) == 208);

/// A box volume: three axis rows and a centre row, its matrix, a value, a priority, a texture.
struct alignas(16) renLightSetBoxVolume {
    Vec4 axes[3];
    Vec4 centre;
    Mat44 matrix;
    uint32_t value;
    float priority;
    const DxTexture* texture;
    uint8_t rest[144];
};
static_assert(sizeof(renLightSetBoxVolume) == 288);

/// What the scans over a set read of a light before they take it, in set order beside the
/// 160-byte records: two lights a cache line where a record spans two or three.
struct alignas(32) renLightSetKey {
    Vec4 sphere; // the cull record's bounding sphere
    uint64_t lightMask;
    uint32_t flags;
    uint16_t type;     // the cull type, 0xFFFF for any type past it
    uint16_t shadowed; // 1: the light's shadow record has a map
};
static_assert(sizeof(renLightSetKey) == 32);

/// Four lights' keys side by side, lane j for light 4q + j (lanes past the set's end zero): the
/// per-draw scan tests four lights without gathering their fields. A directional light's radius
/// is +inf (renLightSet_QuadRadius): its sphere meets every draw's, so the sphere test reads the
/// first 64 bytes alone.
struct alignas(16) renLightSetKeyQuad {
    float x[4], y[4], z[4], radius[4];
    uint32_t maskLow[4], maskHigh[4], flags[4], type[4];
};
static_assert(sizeof(renLightSetKeyQuad) == 128);

/// The set's lights flagged kRenLightNearestFlagged, four side by side in set order: every draw
/// looks for its nearest flagged light among these alone instead of reading every light's flags.
/// Lanes past the last flagged light hold index -1 and zeros; radii as in the key quads.
struct alignas(16) renLightSetFlaggedQuad {
    float x[4], y[4], z[4], radius[4];
    int32_t index[4];
    uint32_t type[4]; // the key's
};
static_assert(sizeof(renLightSetFlaggedQuad) == 96);

struct renLightSet {
    int32_t lightCount = 0;
    int32_t firstGroupCount = 0; // at most 12
    const renLightSetLight* lights = nullptr;
    const float (*parameters)[kRenLightParameterCount] = nullptr;
    const renLightSetShadow* shadows = nullptr; // one per light, or null: none has a shadow map
    int32_t volumeBoxCount = 0;
    const renLightSetVolumeBox* volumeBoxes = nullptr;
    int32_t ambientVolumeCount = 0;
    const renAmbientVolume* ambientVolumes = nullptr;
    // One per ambient volume, baked by renAmbientVolumes_Bake once the volumes are final; null:
    // each draw works them out from the volumes.
    const renAmbientVolumeBaked* ambientBaked = nullptr;
    int32_t boxVolumeCount = 0;
    const renLightSetBoxVolume* boxVolumes = nullptr;
    const renLightSetExtra* extras = nullptr; // one per first-group light, then the additional ones
    int32_t additionalExtraCount = 0;
    const renLightSetExtra* globalExtra = nullptr;
    // One per light, built with the set by renLightSet_BuildKeys once its lights and shadow
    // records are final; null: the scans read the records.
    const renLightSetKey* keys = nullptr;
    // One per four keys, built from them by renLightSet_BuildKeyQuads; null: the scan gathers
    // the keys.
    const renLightSetKeyQuad* keyQuads = nullptr;
    // The flagged lights, (flaggedCount + 3) / 4 quads built by renLightSet_BuildFlaggedQuads
    // with the keys; null: the scans read every light's flags.
    int32_t flaggedCount = 0;
    const renLightSetFlaggedQuad* flaggedQuads = nullptr;
    // The lights that can still change a forward-plus list once its second group is full (those
    // whose key is shadowed, directional or fill), in set order, built by
    // renLightSet_BuildFullListLights with the keys; null: the packing reads every key.
    int32_t fullListLightCount = 0;
    const int32_t* fullListLights = nullptr;
};

/// Keys [0, count) of lights (shadow records null: none has a map).
void renLightSet_BuildKeys(renLightSetKey* keys, const renLightSetLight* lights,
                           const renLightSetShadow* shadows, int32_t count);
/// A key's radius in the quads: +inf for a directional light.
float renLightSet_QuadRadius(const renLightSetKey& key);
/// The quads of keys [0, count): (count + 3) / 4 of them.
void renLightSet_BuildKeyQuads(renLightSetKeyQuad* quads, const renLightSetKey* keys, int32_t count);
/// How many of keys [0, count) are flagged kRenLightNearestFlagged.
int32_t renLightSet_CountFlagged(const renLightSetKey* keys, int32_t count);
/// The flagged lights of keys [0, count) into (renLightSet_CountFlagged(...) + 3) / 4 quads.
void renLightSet_BuildFlaggedQuads(renLightSetFlaggedQuad* quads, const renLightSetKey* keys, int32_t count);
/// The indices of keys [0, count) that are shadowed, directional or fill, into `out` (count
/// entries at most); returns how many.
int32_t renLightSet_BuildFullListLights(int32_t* out, const renLightSetKey* keys, int32_t count);
/// The set's keys [from, from + count), from the set's own when it has them, else built into
/// `scratch` (count entries).
const renLightSetKey* renLightSet_Keys(const renLightSet& set, int32_t from, int32_t count,
                                       renLightSetKey* scratch);

constexpr int32_t kRenLightSetCount = 4;
/// The set of a view's light-set index; set 0 for an index out of range, the empty set when
/// none was handed over.
const renLightSet& renGetLightSet(int32_t index);
/// The light server's hand-over (null: the index reads the empty set again).
void renSetLightSet(int32_t index, const renLightSet* set);
