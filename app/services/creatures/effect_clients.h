// What the effect monitor reads and writes of an effect object's clients in the running game
// (script/effects/effect_monitor.h's EffectClientHooks): the particle server's emitters and
// systems, the light server's lights, the render models' visibility byte, the collision
// clients' switch, the animation client's first animation, and the move into the UI's
// "CTX_SwitchPause_Particles". Photo mode puts its own answers in (EffectClients_InstallPhotoMode);
// until it does, no effect is hidden in photo mode (app/seams.cpp). Main thread.
#pragma once

#include <cstdint>

class anmPlayer;
class goClient;
class goGameObject;
class goScript;
class svrContextBase;
struct fxEmitterView;
struct fxParticleGroupView;

/// Puts the client entries in, keeping the others; the effect services' install calls it.
void EffectClients_InstallGame();

/// Photo mode's answers to the monitor, keeping the other entries: whether photo mode is on (the
/// one question every monitor asks each tick; null: off), its dynamic-effects switch
/// ("SetDynamicFX") and whether it shows the object. Null members answer false.
void EffectClients_InstallPhotoMode(bool (*active)(), bool (*dynamicEffects)(),
                                    bool (*objectShown)(const goGameObject* object));

/// The hooks themselves (tests call them on clients of the real servers).
bool EffectClients_ViewEmitter(goClient* client, fxEmitterView* out);
bool EffectClients_ViewParticleGroup(goClient* client, fxParticleGroupView* out);
void EffectClients_RestartEmitter(goClient* client);
bool EffectClients_AnyEmitterRunning(goClient* const* clients, int32_t count);
/// The animation client's first animation started on all its animators (blend -1, linear
/// curve), its players in `out`; the longest clip of its players in `clipLength`. 0 and a clip
/// of 0 for a client of another server.
int32_t EffectClients_StartFirstAnimation(goClient* animation, anmPlayer** out, int32_t capacity,
                                          float* clipLength);
float EffectClients_MaxClipLength(goClient* animation);
/// The client's tree time; a time that is not finite is ignored.
void EffectClients_SetAnimationTime(goClient* animation, float time);
/// One tick of the client with the given frame time.
void EffectClients_TickAnimation(goClient* animation, float frameTime);
/// The object's tree and the monitor's node into `pause` (the UI's particles pause context in
/// the game). Refused (false, nothing moved) without a pause context, when the object is there
/// already, or when the object or the node belongs to another package than the context.
bool EffectClients_MoveToPauseContext(goGameObject* object, goScript* node, svrContextBase* pause);
