// The compass's frame: display values from the player's motion, the radius and proximity
// checks, the player's edge, each marker's guide point from its path, and the display point's
// move toward it. Main thread, once per frame after the compass is initialised for the level.
//
//   Compass_UpdateFrame();
//   for each shown marker: snap (new) or Compass_SmoothDisplayPoint(marker, dt);
#pragma once

#include <cstdint>

struct CompassMarker;
struct CompassPlayer;

/// 0 node hopping (the game's), 1 segment sliding, 2 sliding with exponential smoothing; any
/// other value slides with a display step factor of 1.
void Compass_SetGuidanceMode(int32_t mode);

void Compass_UpdateFrame();
void Compass_UpdateDisplayParams();
void Compass_UpdateRadiusChecks();
void Compass_UpdateGuidePoints();
/// New markers snap to their guide point; the others move toward it.
void Compass_SmoothDisplayPoint(CompassMarker& marker, float dt);
float Compass_GetNodeReachScale();
float Compass_GetDisplayStep();
void Compass_SetProximityMarker(uint64_t id);
void Compass_EnterMarkerRadius(uint64_t id);

/// Moves both ends toward each other by `inset`, or to the middle when shorter than 2 × inset.
void Compass_InsetSegment(const float a[4], const float b[4], float inset, float outA[4], float outB[4]);
void Compass_ClosestPointOnSegment(const float a[4], const float b[4], const float p[4], float out[4]);
/// True when the projection of p on a→b falls at or outside an end (or is not a number).
bool Compass_ProjectionOutsideSegment(const float p[4], const float a[4], const float b[4]);
