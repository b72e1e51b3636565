// The per-object bodies of the frame's model jobs and the set-up steps that belong to the
// render-model, static-mesh and decal code: each null hook does nothing, and its call is
// counted (app/seams.cpp lists the ones not built yet). Tests install recording doubles.
#pragma once

#include <cstdint>

class renModel;
class renModelClientParm;
class renStaticMesh;
struct renPrimitive;
struct renModelDrawSetup;

struct renModelJobHooks {
    /// Up to 8 models (prepare: their frame blocks; draw: their items and packets).
    void (*prepareModels)(renModel* const* models, uint32_t count) = nullptr;
    void (*drawModels)(renModel* const* models, uint32_t count, const renModelDrawSetup* setup) = nullptr;
    /// Up to 4 static mesh sets.
    void (*prepareStaticMeshes)(renStaticMesh* const* meshes, uint32_t count) = nullptr;
    void (*drawStaticMeshes)(renStaticMesh* const* meshes, uint32_t count,
                             const renModelDrawSetup* setup) = nullptr;
    /// Decals [first, first + count) of the frame.
    void (*drawDecals)(uint32_t first, uint32_t count) = nullptr;
    /// The frame's decals (null: none).
    uint32_t (*decalCount)() = nullptr;
    /// The blend-shape upload budget's producers (null: renPsdUploadBudget's).
    void (*blendShapeAddProducer)() = nullptr;
    void (*blendShapeProducerDone)() = nullptr;
};
/// Null restores the neutral hooks. Main thread, outside the frame's jobs.
void renModelHooks_Install(const renModelJobHooks* hooks);
/// Sets only the static-mesh prepare body (null: the neutral one), leaving the other hooks.
void renModelHooks_SetStaticPrepare(void (*prepare)(renStaticMesh* const* meshes, uint32_t count));
/// Sets only the static-mesh draw body (null: the neutral one).
void renModelHooks_SetStaticDraw(void (*draw)(renStaticMesh* const* meshes, uint32_t count,
                                              const renModelDrawSetup* setup));
/// Sets only the render-model prepare and draw bodies (null: the neutral ones).
void renModelHooks_SetModelBodies(void (*prepare)(renModel* const* models, uint32_t count),
                                  void (*draw)(renModel* const* models, uint32_t count,
                                               const renModelDrawSetup* setup));
/// Sets only the decal job and count (null: the neutral job, no decals), leaving the other hooks.
void renModelHooks_SetDecalBodies(void (*draw)(uint32_t first, uint32_t count), uint32_t (*count)());
const renModelJobHooks& renModelHooks();

enum class eRenModelHook : uint8_t {
    kPrepareModels,
    kDrawModels,
    kPrepareStaticMeshes,
    kDrawStaticMeshes,
    kDrawDecals,
    kCount
};
/// Calls of each hook while it was null.
uint64_t renModelHooks_NeutralCalls(eRenModelHook hook);
