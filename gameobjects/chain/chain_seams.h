// What the chain calls in other subsystems: the ease curves of the link parameter (movement)
// and the photo-mode flag of an anchor's model (renderer), not built yet, and the renderer's
// link sink for a frame's draw context, which the app installs with the renderer. Without a
// hook each answers the neutral value written beside it; the rows of app/seams.h list the two
// missing ones. Tests and the app install hooks. Main thread.
#pragma once

class ChainLinkSink;
class ChainSimulation;
struct EaseCurve;

/// The curve's value at t; t itself.
float ChainSeam_EaseEvaluate(const EaseCurve* curve, float t);
/// Whether the chain shows in photo mode (no anchor's model hides it); true.
bool ChainSeam_ShownInPhotoMode(const ChainSimulation* chain);
/// The renderer's link sink for the draw context; null (nothing is drawn).
ChainLinkSink* ChainSeam_RendererSink(void* renderContext);

struct ChainSeamHooks {
    float (*easeEvaluate)(const EaseCurve*, float);
    bool (*shownInPhotoMode)(const ChainSimulation*);
    ChainLinkSink* (*rendererSink)(void*);
};
/// Installs the hooks (null restores the neutral answers).
void ChainSeams_Install(const ChainSeamHooks* hooks);
