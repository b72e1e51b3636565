// What an emitter keeps between updates for its zones, portal path and obstruction rays.
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

namespace sound::wwise {

struct ZoneRecord;

struct ContainingZone {
    int32_t graph;  // graph handle
    int32_t zone;   // index of the zone record in that graph
    int32_t region; // region handle
    float weight;
};

struct OutsideRegion {
    int32_t region;
    float weight;
};

struct EmitterZoneState {
    static constexpr uint32_t kMaxZones = 4;
    ContainingZone zones[kMaxZones] = {};
    int32_t zoneCount = -1; // -1: the search runs again
    OutsideRegion outside[kMaxZones] = {};
    int32_t outsideCount = 0;
    const ZoneRecord* bestZone = nullptr;
    const ZoneRecord* path[3] = {};
    uint8_t pathLength = 255; // 255: no cached path
    int32_t portal = -1;      // current portal handle
    uint8_t side = 255;       // 0 side A, 1 side B, 255 neither
    int32_t previousPortal = -1;
    int32_t progressPortal = -1;
    int32_t portal1 = -1, portal2 = -1;
    Float3 virtual1{}, virtual2{};
    float listenerPortalDistance = 0.0f, referenceDistance = 0.0f;
    int32_t zoneCountDifference = 0;
    float mix = 0.0f; // the portal mix's progress
    uint32_t overrideCount = 0;
};

struct CastState {
    static constexpr uint32_t kMaxCasts = 4;
    static constexpr uint8_t kIdle = 3, kFullCast = 0, kFollowUpReady = 1, kFollowUpIssued = 2;
    uint8_t state = kIdle;
    uint8_t batch = 0;
    bool needsObstruction = false;
    bool overrideActive = false;
    float overrideValue = 0.0f;
    struct Cast {
        uint8_t slot = 255;
        uint8_t hasTarget = 0;
        uint8_t hit = 0;
        float value = 0.0f;
        Float3 target{};
    } casts[kMaxCasts];
};

} // namespace sound::wwise
