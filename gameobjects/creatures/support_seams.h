// What the animation-system component, the model parameter sets and the move-system parts call
// in subsystems that are not built yet: the component's per-frame work (procedural animation),
// effect monitors (script nodes), the model instances' parameter tables and switch flags
// (renderer) and the mutable move system's own clean-up (movement). Each stand-in does nothing
// and answers the neutral value written beside it; app/seams.h lists them. Tests install recording doubles
// with goSupportSeams_Install. Main thread.
#pragma once

#include <cstdint>

class goClient;
class goCreature;
class goGameObject;
class tAnimSystem;
namespace ms {
class MoveSystemMutable;
} // namespace ms

// Procedural animation: the component's work after its client applied a pose; nothing.
void tAnimSystem_ProcessBody(tAnimSystem* system);

// Script nodes: ends a live effect monitor over the fade time; nothing.
void EffectMonitor_Release(void* monitor, float fadeTime);

// Renderer: a model client's instance.
/// Its table of 8 blocks of 32 effect parameters; null (no instance).
float* mdlClient_GetParamTable(goClient* model);
/// Its switch flag; false (no instance), out untouched.
bool mdlClient_GetSwitchFlag(const goClient* model, uint8_t* flag);
void mdlClient_SetSwitchFlag(goClient* model, uint8_t flag);

// Movement.
/// The mutable move system's own clean-up before the move system's; nothing.
void msMoveSystemMutable_CleanUpBody(ms::MoveSystemMutable* system);

/// Test doubles, one per stand-in; null keeps the neutral answer.
struct goSupportSeamHooks {
    void (*animSystemProcess)(tAnimSystem*);
    void (*effectMonitorRelease)(void*, float);
    float* (*paramTable)(goClient*);
    bool (*getSwitchFlag)(const goClient*, uint8_t*);
    void (*setSwitchFlag)(goClient*, uint8_t);
    void (*mutableCleanUp)(ms::MoveSystemMutable*);
};

/// Installs test doubles (null restores the neutral answers).
void goSupportSeams_Install(const goSupportSeamHooks* hooks);
/// Sets only the mutable move system's clean-up (the movement code's stop of every running
/// move), leaving the others.
void goSupportSeams_InstallMoveSystemCleanUp(void (*cleanUp)(ms::MoveSystemMutable*));
/// Sets only the three model-instance hooks (null: none), leaving the others: the model server
/// installs them while it exists.
void goSupportSeams_InstallModelParams(float* (*paramTable)(goClient*),
                                       bool (*getSwitchFlag)(const goClient*, uint8_t*),
                                       void (*setSwitchFlag)(goClient*, uint8_t));
