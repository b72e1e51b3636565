// SCR_GlimwayFlashlight: a light object carried by the creature probes along its forward axis
// every tick and tells the level, through events on the light, which object the beam entered and
// which it left. Main thread.
#pragma once

#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

class goGameObject;

struct tActionGlimwayFlashlight {
    ActionScript head;
    uint64_t Glimway; // the light object's name hash
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(tActionGlimwayFlashlight, Glimway) == 24 && sizeof(tActionGlimwayFlashlight) == 32);
#pragma GCC diagnostic pop

constexpr uint16_t kFlashlightEnterEvent = 10120; // "EVT_GLIMWAY_FLASHLIGHT_ENTER"
constexpr uint16_t kFlashlightExitEvent = 10121;  // "EVT_GLIMWAY_FLASHLIGHT_EXIT"
constexpr float kFlashlightReach = 100.0f;
constexpr uint32_t kFlashlightCandidates = 100;
/// A client flag of types 15 and 16 that lets the beam pass through its object.
constexpr uint8_t kFlashlightPassThrough = 0x20;

/// Whether one of the object's clients of types 15 or 16 carries the pass-through flag.
bool GlimwayFlashlight_PassesThrough(const goGameObject* object);

/// What the last cast measured: the broadphase's counter ticks and its candidates.
struct FlashlightCastStats {
    int64_t broadphaseTicks;
    uint32_t candidates;
};
/// The ray through world 0 (radius 0, at most 100 candidates, pass-through objects skipped):
/// false without a hit; `hitObject` the nearest hit's game object, null when it carries none.
bool GlimwayFlashlight_Cast(const float from[4], const float to[4], goGameObject** hitObject,
                            FlashlightCastStats* stats = nullptr);
const FlashlightCastStats& GlimwayFlashlight_LastStats();

/// One tick's bookkeeping of the lit object, held as an id (0: none): the same object again
/// posts nothing; a change posts EXIT for the old one (only while it still resolves), then ENTER
/// for the new one (null for a hit that carries no object); no hit posts EXIT and clears it.
void GlimwayFlashlight_Track(uint64_t* target, bool hit, goGameObject* hitObject, goGameObject* light);

class SCR_GlimwayFlashlight : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;

    uint64_t target = 0;
};
