#include "script/nodes/beam_nodes.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/combat_moves/beam_attack.h"
#include "script/script_registry.h"

void SCR_BeamAttack::OnFirstStart(goSoldier* creature) {
    if (creature == nullptr || creature->gameObject == nullptr || Definition() == nullptr) return;
    // The node's definition is the straight beam's record itself: the slot keeps pointing at it.
    const auto* attack = reinterpret_cast<const dc::tActionBeamAttack*>(Definition());
    slot = BeamAttack_CreateStraight(creature->gameObject, attack);
    generation = slot >= 0 ? BeamAttack_Generation(slot) : 0;
}

void SCR_BeamAttack::OnStop(goSoldier* creature) {
    (void)creature;
    // Only the beam this node was given: its slot may have been freed and taken since.
    if (slot >= 0) BeamAttack_FreeHandle(slot, generation);
    slot = -1;
}

bool SCR_BeamAttack_Register(const char* name) {
    return ScriptNodeType_Register<SCR_BeamAttack>(name, "CR_BeamAttack");
}

void SCR_BeamAttackChasePlayer::OnFirstStart(goSoldier* creature) {
    (void)creature;
    Begin(reinterpret_cast<const dc::tActionBeamAttackChasePlayer*>(Definition()));
}

void SCR_BeamAttackChasePlayer::OnExecute(goSoldier* creature) {
    if (creature == nullptr || creature->gameObject == nullptr) return;
    Step(creature->gameObject, reinterpret_cast<const dc::tActionBeamAttackChasePlayer*>(Definition()),
         goGameObject_GetDeltaTime(creature->gameObject));
}

void SCR_BeamAttackChasePlayer::Begin(const dc::tActionBeamAttackChasePlayer* chase) {
    slot = -1;
    prepareRemaining = chase != nullptr ? chase->PrepareTime : 0.0f;
    // Without a player the beam starts aimed at the origin.
    Vec4 player;
    targetPosition = BeamAttack_PlayerPosition(&player) ? player : Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
}

void SCR_BeamAttackChasePlayer::Step(goGameObject* object, const dc::tActionBeamAttackChasePlayer* chase,
                                     float dt) {
    if (chase == nullptr) return;
    if (slot >= 0) {
        // A node that took this one over runs on its own definition.
        BeamAttack* beam = BeamAttack_Generation(slot) == generation ? BeamAttack_Get(slot) : nullptr;
        if (beam != nullptr) beam->chase = chase;
        return;
    }
    prepareRemaining -= dt;
    if (prepareRemaining > 0.0f) return;
    prepareRemaining = 0.0f;
    slot = BeamAttack_CreateChase(object, chase, targetPosition);
    generation = slot >= 0 ? BeamAttack_Generation(slot) : 0;
}

void SCR_BeamAttackChasePlayer::OnStop(goSoldier* creature) {
    (void)creature;
    if (slot >= 0) BeamAttack_FreeHandle(slot, generation);
    slot = -1;
}

bool SCR_BeamAttackChasePlayer_Register(const char* name) {
    return ScriptNodeType_Register<SCR_BeamAttackChasePlayer>(name, "CR_BeamAttackChasePlayer");
}
