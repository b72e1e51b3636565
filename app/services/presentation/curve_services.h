// The effect curves' host: the NURBS curve objects of the effect module (render/fx/curves) given
// to the modules that follow curves by name: the waypoint curve client, the Lua "FxCurve" class
// and the sound emitters and portals. Main thread.
#pragma once

#include "sound/emitter.h"

/// Installs the waypoint resolver and the Lua curve service; server creation calls it as it
/// makes the effect server.
void CurveServices_Install();
/// Fills the sound emitters' curve lookup and nearest-point query.
void CurveServices_FillSound(sound::wwise::EmitterNeighbours* emitters);
