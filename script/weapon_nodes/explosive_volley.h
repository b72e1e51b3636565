// The explosive pickup's arrow volley. "SCR_ExplosiveArrowTrigger" (a move's node) adds one arrow
// per trigger: it falls from a point of a sphere above the player onto a ring around the player,
// successive arrows spread evenly round the ring. The volley's one detached "SCR_RainStandalone"
// node flies its arrows each frame and sets each off where it lands (a concussion and the two
// impact effects), ending once none is left. The arrows, their count and the node are kept by
// the player's explosive pickup (pickup::tExplosive), which ends the node when it goes. What the
// volley asks of the game goes through VolleyHost. Main thread.
//
//   ExplosiveVolley_SetHost(host);                       // the game's start-up
//   ... a move of the player runs "SCR_ExplosiveArrowTrigger" ...
#pragma once

#include "core/math/vec4.h"
#include "gameplay/pickups/pickup_instance.h"
#include "script/script_node.h"

#include <cstdint>

class goGameObject;
class goSoldier;
struct Mat44;
namespace dc {
struct tConcussionBase;
struct tExplosive_tStage;
} // namespace dc

/// What the volley asks of the game; a null member answers as beside it.
struct VolleyHost {
    /// The player's creature; null.
    goSoldier* (*player)() = nullptr;
    /// The creature's explosive pickup; ExplosiveVolley_FindPickup.
    pickup::tExplosive* (*explosiveOf)(goSoldier* creature) = nullptr;
    /// The world position of the creature's aim joint; the creature's position.
    Vec4 (*aimPoint)(goSoldier* creature) = nullptr;
    /// An arrow of the template from the level's spawn pools with the pickup's package current,
    /// registered in its level's pool, in time group 2, placed at `at` and active; null.
    goGameObject* (*spawnArrow)(const pickup::tExplosive* pickup, const char* templateName,
                                Vec4 at) = nullptr;
    /// The object's world matrix (read and written); its transform.
    void (*getWorld)(goGameObject* arrow, Mat44* out) = nullptr;
    void (*setWorld)(goGameObject* arrow, const Mat44& world) = nullptr;
    /// goGameObject_Release.
    void (*release)(goGameObject* arrow) = nullptr;
    /// The step of time group 2 and the engine's current frame step; 0.
    float (*groupStep)() = nullptr;
    float (*frameStep)() = nullptr;
    /// The concussion at the landing point, the player's object its source, the pickup's package
    /// its spawn package; nothing.
    void (*blast)(goSoldier* player, const pickup::tExplosive* pickup, const dc::tConcussionBase* concussion,
                  Vec4 at) = nullptr;
    /// Starts the stage's impact effect (0: its camera behaviour, 1: its force feedback) unless it
    /// runs already; nothing.
    void (*impactEffect)(const pickup::tExplosive* pickup, int32_t which, const void* resource) = nullptr;
    /// a + (b - a)·u; Ranmar_RandomRange.
    float (*random)(float a, float b) = nullptr;
};
void ExplosiveVolley_SetHost(const VolleyHost& host);
const VolleyHost& ExplosiveVolley_Host();

/// The first of the creature's held pickups that is an explosive (its Type has kPTExplosive);
/// null.
pickup::tExplosive* ExplosiveVolley_FindPickup(goSoldier* creature);
/// The explosive's stage record when it lies whole in its package; null.
const dc::tExplosive_tStage* ExplosiveVolley_Stage(const pickup::tExplosive* pickup);
/// The ring angle (radians) of the volley's arrow number `count` (1 up): the 8 low bits of the
/// count reversed, in steps of 2π/256.
float ExplosiveVolley_Angle(int32_t count);

/// Whether the volley takes another arrow now: the pickup is held, below the stage's maximum
/// and the slot count, and its stage names the impact's concussion and both effects.
bool ExplosiveVolley_CanAdd(const pickup::tExplosive* pickup);
/// One arrow added around the creature's aim point (a slot taken and the count advanced even
/// when no arrow object can be had).
void ExplosiveVolley_AddArrow(pickup::tExplosive* pickup, goSoldier* player);
/// One arrow's step: moved along its fall, or landed and set off (then released, its slot freed).
void ExplosiveVolley_UpdateArrow(pickup::tExplosive* pickup, pickup::tExplosive::RainArrow* slot,
                                 goSoldier* player);
/// Every arrow's step; false when the volley has no arrow left.
bool ExplosiveVolley_Fly(pickup::tExplosive* pickup, goSoldier* player);
/// Every arrow released, the count 0 and, when it is the given node, the script object cleared.
void ExplosiveVolley_Stop(pickup::tExplosive* pickup, const pickup::ExplosiveEffect* node);

class SCR_ExplosiveArrowTrigger final : public ms::script::Helper {
public:
    /// Adds an arrow and finishes; waits (unfinished) while the volley cannot take one.
    void OnExecute(goSoldier* creature) override;
};

/// The volley's node: the pickup's script object while the volley lasts.
class SCR_RainStandalone final : public ms::script::DetachedHelper, public pickup::ExplosiveEffect {
public:
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    /// The stop's arguments: nothing of them is used.
    void Receive(const dc::tConcussionBase* blast, int32_t heap) override;
    /// The pickup lets go of the node: the volley stops and the node ends.
    void Release() override;

    pickup::tExplosive* owner = nullptr;
};
