// The reaction side of a hit: the attacker's and victim's reactions by kind, synchronised
// reactions, listener counters, hit pause, knock-back, retargeting, the script hooks (64-bit
// handles and masks as LargeInteger boxes), "EVT_PlayerDamaged", the banter fact, the AI's hit
// log, the boat hook and the material effect. Main thread.
#pragma once

#include "gameobjects/creatures/hits/hit_types.h"
#include "gameobjects/creatures/moves/ms_move_system.h"

/// Every listener of the creature's move system gets the counter raised (8-bit, wrapping) and
/// stamped with the current frame.
void HitListeners_Raise(goSoldier* creature, ms::HitListenerCounter counter);
/// Registers a listener (false when eight listen); Remove forgets it.
bool HitListeners_Add(goSoldier* creature, ms::HitListener* listener);
void HitListeners_Remove(goSoldier* creature, ms::HitListener* listener);

void HitInfo_CountAttackerHits(HitInfo* hit, HitResult* result);
const void* HitInfo_SelectAttackerReaction(HitInfo* hit, HitResult* result);
const void* HitInfo_SelectVictimReaction(HitInfo* hit, HitResult* result);
bool HitInfo_StartSyncReaction(goSoldier* attacker, goSoldier* victim, const void* attackerReaction,
                               const void* victimReaction);
void HitInfo_PlayAttackerReaction(HitInfo* hit, HitResult* result, bool syncStarted,
                                  const void* attackerReaction);
/// After the damage side: banter, hit pause, wound, the reaction and knock-back, retargeting.
void HitInfo_ApplyReactionSide(HitInfo* hit, HitResult* result, const void* victimReaction);
/// Unless the victim is invulnerable, the hit went to a shield or no weapon body struck: a sever
/// request when the weapon's object has a hit-surface joint, and the wound of the struck zone
/// (1 - health / maximum) raised when the attacker's throw aim finds a joint.
void HitInfo_WoundAndSever(HitInfo* hit);
/// The AI's hit log or the player's hooks and UI event, the attacker's hook, the death hook.
void HitInfo_Notify(HitInfo* hit, HitResult* result);
/// "OnHitByBoat" on the victim object's script when the attacker object carries a boat.
void HitInfo_BoatHook(HitInfo* hit);

/// The script hook of a hit on the creature's script: the other creature, its controller handle,
/// the source handle, blocked, the hit type mask, the joint and the damage. A missing hook does
/// nothing.
void goSoldier_CallLuaHitHook(goSoldier* creature, const char* hook, goSoldier* other, uint64_t otherHandle,
                              const HitInfo& hit, const HitResult& result);

/// The hit's six tags, then 527 blocked / 526 in block range / 525 at the first empty slot and
/// 551 at the next (11 slots, 0 empty, the search stops at slot 10).
void HitMaterial_FillTags(const uint16_t* hitTags, bool blocked, bool blockInRange, uint16_t out[11]);
