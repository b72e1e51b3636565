#include "render/ren/scene/ren_model_hooks.h"

#include "render/ren/scene/ren_psd_pool.h"

#include <atomic>

namespace {

renModelJobHooks g_hooks;
std::atomic<uint64_t> g_neutral[static_cast<size_t>(eRenModelHook::kCount)];

void CountNeutral(eRenModelHook hook) {
    // Jobs on several threads may count at once. Relaxed order is enough because the counter
    // guards no other data.
    g_neutral[static_cast<size_t>(hook)].fetch_add(1, std::memory_order_relaxed);
}

// The neutral hooks count their calls, so that the frame shows what is missing.
void NeutralPrepareModels(renModel* const*, uint32_t) {
    CountNeutral(eRenModelHook::kPrepareModels);
}
void NeutralDrawModels(renModel* const*, uint32_t, const renModelDrawSetup*) {
    CountNeutral(eRenModelHook::kDrawModels);
}
void NeutralPrepareStatic(renStaticMesh* const*, uint32_t) {
    CountNeutral(eRenModelHook::kPrepareStaticMeshes);
}
void NeutralDrawStatic(renStaticMesh* const*, uint32_t, const renModelDrawSetup*) {
    CountNeutral(eRenModelHook::kDrawStaticMeshes);
}
void NeutralDrawDecals(uint32_t, uint32_t) {
    CountNeutral(eRenModelHook::kDrawDecals);
}

// Works on a copy, so the caller's struct keeps its nulls.
renModelJobHooks WithNeutrals(renModelJobHooks h) {
    if (h.prepareModels == nullptr) h.prepareModels = &NeutralPrepareModels;
    if (h.drawModels == nullptr) h.drawModels = &NeutralDrawModels;
    if (h.prepareStaticMeshes == nullptr) h.prepareStaticMeshes = &NeutralPrepareStatic;
    if (h.drawStaticMeshes == nullptr) h.drawStaticMeshes = &NeutralDrawStatic;
    if (h.drawDecals == nullptr) h.drawDecals = &NeutralDrawDecals;
    // The upload budget's own producer count: the last draw group done serves the frame's list.
    if (h.blendShapeAddProducer == nullptr) h.blendShapeAddProducer = &renPsdUploadBudget::AddProducer;
    if (h.blendShapeProducerDone == nullptr) h.blendShapeProducerDone = &renPsdUploadBudget::ProducerDone;
    return h;
}

struct Installer {
    // g_hooks is defined above in this same file, so it is already constructed when this fills it
    // at start-up.
    Installer() { g_hooks = WithNeutrals({}); }
} g_installer;

} // namespace

void renModelHooks_Install(const renModelJobHooks* hooks) {
    g_hooks = WithNeutrals(hooks != nullptr ? *hooks : renModelJobHooks{});
}

void renModelHooks_SetStaticPrepare(void (*prepare)(renStaticMesh* const*, uint32_t)) {
    g_hooks.prepareStaticMeshes = prepare != nullptr ? prepare : &NeutralPrepareStatic;
}

void renModelHooks_SetStaticDraw(void (*draw)(renStaticMesh* const*, uint32_t, const renModelDrawSetup*)) {
    g_hooks.drawStaticMeshes = draw != nullptr ? draw : &NeutralDrawStatic;
}

void renModelHooks_SetModelBodies(void (*prepare)(renModel* const*, uint32_t),
                                  void (*draw)(renModel* const*, uint32_t, const renModelDrawSetup*)) {
    g_hooks.prepareModels = prepare != nullptr ? prepare : &NeutralPrepareModels;
    g_hooks.drawModels = draw != nullptr ? draw : &NeutralDrawModels;
}

void renModelHooks_SetDecalBodies(void (*draw)(uint32_t, uint32_t), uint32_t (*count)()) {
    g_hooks.drawDecals = draw != nullptr ? draw : &NeutralDrawDecals;
    g_hooks.decalCount = count;
}

// Gives the live table, not a snapshot: a later install shows through a reference already held.
const renModelJobHooks& renModelHooks() {
    return g_hooks;
}

uint64_t renModelHooks_NeutralCalls(eRenModelHook hook) {
    return g_neutral[static_cast<size_t>(hook)].load(std::memory_order_relaxed);
}
