// Draw buckets: one per distinct (mask, view) among the frame views of drawing kinds 1..32, at
// most 64 a frame. Model jobs offer every draw item to every bucket; a bucket's mask says which
// item list bits it takes. Main thread (buckets are made before the draw jobs start).
//
//   renSetQualityPreset(3);
//   renBeginDrawBuckets();
//   renDrawBucket* bucket = renBucketForView(frameView, &filter); // null: none or 64 taken
#pragma once

#include <cstdint>

struct renFrameView;

/// The four bytes of a view that admission reads, and the view's id.
struct renViewFilter {
    uint8_t casterClass;
    uint8_t casterClassEnable;
    uint8_t requireBit5;
    uint8_t excludeHero;
};

constexpr int32_t kRenMaxDrawBuckets = 64;
constexpr uint32_t kRenBucketHashSeed = 0x811C9DC5u;

struct renDrawBucket {
    const char* name;
    const void* view;
    const void* currentView;
    int32_t mask;
    float camera[16];
    float cameraScale;
    uint32_t hashSeed;
    int32_t sequence;
    int32_t shaderSlot; // the pass's default state & 0x1F
    renViewFilter filter;
};

/// The mask of a draw kind 1..32 before the exceptions; 0 outside.
uint32_t renBucketKindMask(int32_t kind);
/// The two transparent switches on a kind-3 or kind-4 mask; other kinds unchanged.
uint32_t renTransparentMask(int32_t kind, uint32_t mask);
/// The mask a frame view of `passId` gives its bucket (kinds, switches and preset applied).
uint32_t renBucketMaskForPass(int32_t passId);

void renSetTransparentSwitches(bool lowResolution, bool fullResolution);
/// Preset 0..3 (4: custom, whose value `customPreset` gives); rows apply when the preset changes.
void renSetQualityPreset(int32_t preset, int32_t customPreset = 0);
int32_t renAppliedQualityPreset();
/// Value 1..10 of preset row `preset` (values 1-5 as integers in the float).
float renQualityPresetValue(int32_t preset, int32_t value);

/// Per frame, before the buckets are made.
void renBeginDrawBuckets();
/// The bucket of a frame view of drawing kind 1..32 (shared by equal mask and view), stored in
/// the view's record; null for other kinds and past 64 buckets (counted, logged once a frame).
renDrawBucket* renBucketForView(renFrameView* frameView, const renViewFilter* filter);
int32_t renDrawBucketCount();
renDrawBucket* renGetDrawBucket(int32_t index);
uint64_t renRefusedDrawBuckets();

/// The custom render-target pass set that custom-target items carry (null until it exists):
/// the command builder takes the eight targets' blend records of a draw from it.
struct renCustomTargetSet {
    uint8_t blend[8][8];
};
void renSetCustomTargetPassSet(const renCustomTargetSet* set);
const renCustomTargetSet* renCustomTargetPassSet();
