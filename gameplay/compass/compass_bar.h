// The layout of the compass bar's icons, used by the HUD's update: the bar's origin and north,
// the spreading of icons inside the bar so that they do not overlap, and the stacks of icons
// beyond either end. Main thread.
//
//   CompassBarSpreadEntry entries[n] = {...};       // screen x of each marker's icon
//   CompassBar_SpreadIcons(layout, entries, n, left, right);
#pragma once

#include <cstdint>

class goGameObject;
struct CompassMarker;

struct CompassBarIconLayout {
    float rowStep = 0.0f;
    float halfWidth = 0.0f; // half an icon along the bar
    float stackScaleFactor = 1.0f;
    float firstStackScale = 1.0f;
    int32_t showAll = 0;
};

struct CompassBarSpreadEntry {
    CompassMarker* marker;
    float x;          // screen x, the sort key
    float referenceX; // set by the HUD
    float left;       // extent, written by the layout
    float right;
};
static_assert(sizeof(CompassBarSpreadEntry) == 24);

struct CompassBarStackEntry {
    CompassMarker* marker;
    float key;
};
static_assert(sizeof(CompassBarStackEntry) == 16);

/// The settings' north, normalised, w 0; computed once.
void CompassBar_GetNorthDirection(float out[4]);
/// The settings' bar position with y corrected for screens narrower than 16:9.
void CompassBar_GetOrigin(float out[4]);
void CompassBar_SpreadIcons(const CompassBarIconLayout& layout, CompassBarSpreadEntry* entries,
                            uint32_t count, float left, float right);
/// The last icon's translation, or x = -1000 (side true) / +1000 when there is none at x != 0.
void CompassBar_StackEdgeIcons(const CompassBarIconLayout& layout, CompassBarStackEntry* entries,
                               uint32_t count, bool side, float out[4]);
void CompassBar_PlaceElement(goGameObject* object, float angle, float x);
