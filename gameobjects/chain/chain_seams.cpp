/*
 * Forwards the chain's outside calls through one shared table of hooks, testing each pointer
 * before its call, so a partly filled table works.
 */
#include "gameobjects/chain/chain_seams.h"

namespace {
constinit ChainSeamHooks g_chainHooks{};
} // namespace

void ChainSeams_Install(const ChainSeamHooks* hooks) {
    // The table is copied, so the caller's struct need not outlive the call.
    g_chainHooks = hooks != nullptr ? *hooks : ChainSeamHooks{};
}

float ChainSeam_EaseEvaluate(const EaseCurve* curve, float t) {
    return g_chainHooks.easeEvaluate != nullptr ? g_chainHooks.easeEvaluate(curve, t) : t;
}
bool ChainSeam_ShownInPhotoMode(const ChainSimulation* chain) {
    return g_chainHooks.shownInPhotoMode == nullptr || g_chainHooks.shownInPhotoMode(chain);
}
ChainLinkSink* ChainSeam_RendererSink(void* renderContext) {
    return g_chainHooks.rendererSink != nullptr ? g_chainHooks.rendererSink(renderContext) : nullptr;
}
