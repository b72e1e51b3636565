// The screen placement of world-marker entries: the anchor raised by the definition's offset,
// projected through the main view, clipped to the screen range, then placed over the anchor
// (scaled and faded with distance) or as an edge arrow that turns towards the target. Writes the
// entry's placement, arrow angle and its two visibility bytes, then its output. Main thread; no
// allocation.
//
//   Vec4 points[2];                       // the player and the camera
//   MarkerPlacement_ViewPoints(points);
//   MarkerPlacement_PlaceEntry(element, entry, anchor, points);
#pragma once

#include "core/math/mat44.h"

class UIMarkerElement;
struct UIMarkerEntry;
struct MarkerView;

/// The marker tuning as the placement reads it (the UI frame's `UiMarkerTuning`, clamped at
/// start-up): screen range halves, corner radius and the eight scaling values.
struct MarkerScaling {
    float baselineCameraDistance = 0, nonScalingWorldOffset = 0, minimumScale = 1, baselinePlayerDistance = 1;
    float minimumAlpha = 1, alphaBaselinePlayerDistance = 1, cameraMinimumScale = 0,
          baselineCameraScaleDistance = 1;
};
MarkerScaling MarkerPlacement_Scaling();

/// The player's and the camera's positions.
void MarkerPlacement_ViewPoints(Vec4 out[2]);
/// The entry's anchor: its joint's world translation, else the element's anchor.
bool MarkerPlacement_Anchor(UIMarkerElement* element, const UIMarkerEntry* entry, Vec4* out);

void MarkerPlacement_PlaceEntry(UIMarkerElement* element, UIMarkerEntry* entry, const Vec4& anchor,
                                const Vec4 viewPoints[2]);
/// The view's derived matrices, once per pass.
void MarkerPlacement_PrepareView(MarkerView* view);
/// The player's clip reference in a view, once per pass (prepares the view when it is not).
void MarkerPlacement_PrepareReference(MarkerView* view, const Vec4 viewPoints[2]);
/// As PlaceEntry with the view given (the frame pass reads it once).
void MarkerPlacement_PlaceEntryInView(const MarkerView& view, UIMarkerElement* element, UIMarkerEntry* entry,
                                      const Vec4& anchor, const Vec4 viewPoints[2]);
/// Clips the segment from the reference to the point (clip space) to the screen range; false
/// when it cannot be placed. Writes the point back (normalised) when it changed.
bool MarkerPlacement_ClipToScreen(Vec4* point, Vec4* reference, bool useScreenRange);
/// The edge arrow: transform, scale and alpha (both left alone with kDontRescale).
void MarkerPlacement_ArrowTransform(const MarkerView& view, const Vec4& point, Mat44* out,
                                    UIMarkerEntry* entry, float playerDistance, float halfViewHeight,
                                    float* scale, float* alpha);
/// The element's enabled entries in the pass's prepared view (null: the hook gave none, so
/// nothing is placed; entries the switches hide are still cleared).
void MarkerPlacement_PlaceElement(UIMarkerElement* element, const MarkerView* view, const Vec4 viewPoints[2]);
/// The view once, then every live element's entries and the defs' entries in it.
void MarkerPlacement_FramePass();
/// The interface camera's projection (row vectors): the placement's interface units (x within
/// +-K, y within +-K / A, both widened by the aspect fit, z about -20) back to the clip position
/// the anchor had in the main view, so that what is drawn at an icon's matrix lands over it.
Mat44 MarkerPlacement_InterfaceProjection(float viewHeight, float aspect);
