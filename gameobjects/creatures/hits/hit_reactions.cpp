/*
 * Turns a processed hit's result into what both sides show: reaction moves, hit pause, knock-back,
 * wounds, listener counts, Lua hooks and a material effect request. The select functions return an
 * opaque branch command, or null for no reaction, and the play and apply functions take that
 * command as an argument, so selection comes first. HitInfo and HitResult carry the outcome
 * between the steps, while lasting state sits in each creature's move system as hit-state flags,
 * listeners and the last struck handle. Neighbour functions are tested for null before they are
 * called, so one that is not installed drops its step.
 */
#include "gameobjects/creatures/hits/hit_reactions.h"

#include "cinematics/banter/banter_conversation.h"
#include "core/memory/frame_allocator.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/creatures/hits/hit_internal.h"
#include "gameobjects/creatures/hits/hit_neighbours.h"
#include "gameobjects/creatures/hits/hit_process.h"
#include "gameobjects/creatures/hits/hit_wounds.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/ui/lua_ui.h"
#include "lua/clients/lua_client_base.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/lua_api.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace hits_detail;

// A hit on no creature passes. With a victim creature the hit's response must exist and allow it;
// a missing response refuses. Counting, selecting and playing the attacker's side share this test,
// so they agree on which hits he answers.
bool AllowsAttackerHit(const HitInfo* hit) {
    const dc::tHitModifier* response = HitInfo::GetResponse(hit);
    return hit->victim == nullptr || (response != nullptr && response->AllowAttackerHit);
}
// Asks for a branch of the given reaction kind and returns its command, or null when nothing can
// answer. It passes both the other creature and a handle, because the move system's implementation
// resolves the handle when the creature is null.
const void* Execute(goSoldier* actor, int32_t kind, const HitInfo* hit, goSoldier* other,
                    uint64_t otherHandle, int32_t mode) {
    if (N().executeReaction == nullptr || actor == nullptr) return nullptr;
    return N().executeReaction(HitReactionRequest{actor, kind, hit->joint, hit->hitTypeMask, other,
                                                  otherHandle, hit->directionalData, mode});
}
// The victim's null test matters: without it an attacker with no target would match a hit that has
// no victim, null being equal to null.
bool IsTargetOf(goSoldier* attacker, goSoldier* victim) {
    ms::MoveSystem* moves = Moves(attacker);
    return moves != nullptr && victim != nullptr &&
           moves->GetTargetCreature() == static_cast<goCreature*>(victim);
}

// Bits tested in the victim's combat flags by HitInfo_ApplyReactionSide: the first turns the
// victim on its attacker, the other two are handed to the knock-back as booleans.
constexpr uint32_t kCmbtTargetAttacker = 0x1000;
constexpr uint32_t kCmbtFaceImpulse = 0x2000000;
constexpr uint32_t kCmbtExposedSideFaceImpulse = 0x8000000;
// HitMaterial_FillTags appends exactly one of the next three tags for the outcome, then kTagEnd.
constexpr uint16_t kTagBlocked = 527;
constexpr uint16_t kTagInBlockRange = 526;
constexpr uint16_t kTagHit = 525;
constexpr uint16_t kTagEnd = 551;

} // namespace

// The move system keeps the bare pointer, so the listener must stay alive until it is removed.
// False means no move system, a null listener or a full array. Duplicates are not looked for: a
// listener added twice is counted twice on each raise.
bool HitListeners_Add(goSoldier* creature, ms::HitListener* listener) {
    ms::MoveSystem* moves = Moves(creature);
    if (moves == nullptr || listener == nullptr || moves->hitListenerCount >= ms::kMaxHitListeners)
        return false;
    moves->hitListeners[moves->hitListenerCount++] = listener;
    return true;
}

// Takes out the first match and ends there; a listener that is not found changes nothing.
void HitListeners_Remove(goSoldier* creature, ms::HitListener* listener) {
    ms::MoveSystem* moves = Moves(creature);
    if (moves == nullptr) return;
    for (int32_t i = 0; i < moves->hitListenerCount; ++i) {
        if (moves->hitListeners[i] != listener) continue;
        // The last entry fills the gap, so order is not kept: removing A from A, B, C leaves C, B
        // and a null third slot. When the match is itself the last entry, it is copied onto itself
        // and then cleared.
        moves->hitListeners[i] = moves->hitListeners[--moves->hitListenerCount];
        moves->hitListeners[moves->hitListenerCount] = nullptr;
        return;
    }
}

// Adds one to the counter of every listener on the creature and stamps it with the current frame
// number, so a reader can tell when it last changed as well as how often.
void HitListeners_Raise(goSoldier* creature, ms::HitListenerCounter counter) {
    ms::MoveSystem* moves = Moves(creature);
    if (moves == nullptr) return;
    const uint32_t frame = FrameRegion_FrameNumber();
    for (int32_t i = 0; i < moves->hitListenerCount; ++i) {
        ms::HitListener* listener = moves->hitListeners[i];
        ++listener->counts[counter];
        listener->stamps[counter] = frame;
    }
}

// Raises the attacker's counters from the final result, so it must run once the result is filled
// in. The counters are not exclusive: an unblocked hit that breaks a block attempt and kills
// raises landed, kills and failed blocks.
void HitInfo_CountAttackerHits(HitInfo* hit, HitResult* result) {
    if (!AllowsAttackerHit(hit)) return;
    goSoldier* attacker = hit->attacker;
    if (!result->blocked) {
        HitListeners_Raise(attacker, ms::kHitCountLanded);
        ms::MoveSystem* moves = Moves(attacker);
        // Overwritten by each landed hit; a blocked one leaves the value of the hit before it.
        for (int32_t i = 0; moves != nullptr && i < moves->hitListenerCount; ++i)
            moves->hitListeners[i]->countsAsHit = hit->countsAsHit;
    } else {
        HitListeners_Raise(attacker, ms::kHitCountBlocked);
    }
    if (result->killed) HitListeners_Raise(attacker, ms::kHitCountKills);
    if (result->stunned) HitListeners_Raise(attacker, ms::kHitCountStuns);
    if (result->blockAttempted && !result->blocked) HitListeners_Raise(attacker, ms::kHitCountFailedBlocks);
    if (result->healthThresholdReached) HitListeners_Raise(attacker, ms::kHitCountThresholds);
    // Comes after the raises, so the moves are gathered with this hit's counts already in the
    // listeners.
    if (ms::MoveSystem* moves = Moves(attacker)) moves->GatherActiveMoves();
}

// Tries the single most important outcome first: kill, in-range block, stun, health threshold,
// then block attempt. If that kind has no branch, the lesser outcomes are not tried in turn;
// control drops to the general fallback. A kill that also stunned, with no kill branch, therefore
// goes on to the hit-target and hit kinds, not to the stun kind.
const void* HitInfo_SelectAttackerReaction(HitInfo* hit, HitResult* result) {
    goSoldier* attacker = hit->attacker;
    goSoldier* victim = hit->victim;
    if (!AllowsAttackerHit(hit)) return nullptr;
    const void* move = nullptr;
    if (result->killed) {
        move = Execute(attacker, kEKill, hit, victim, hit->sourceHandle, 2);
    } else if (victim != nullptr && result->blockInRange) {
        // The attacker data's own move, taken as it is; without one the fallback follows.
        move = N().blockedInRangeMove != nullptr ? N().blockedInRangeMove(attacker) : nullptr;
        if (move != nullptr) return move;
    } else if (result->stunned) {
        move = Execute(attacker, kEStun, hit, victim, hit->sourceHandle, 2);
    } else if (result->healthThresholdReached) {
        move = Execute(attacker, kEHealth, hit, victim, hit->sourceHandle, 2);
    } else if (result->blockAttempted) {
        // Returns even when null, since the fallback would only repeat the same request.
        if (result->blocked) return Execute(attacker, kEBlocked, hit, victim, hit->sourceHandle, 2);
        move = Execute(attacker, kEBlockBreak, hit, victim, hit->sourceHandle, 2);
    }
    if (move != nullptr) return move;
    // The fallback
    if (result->blocked) return Execute(attacker, kEBlocked, hit, victim, hit->sourceHandle, 2);
    // A modifier result of 1 is the one that gives the victim its evade reaction, so the attacker
    // gets no hit reaction for it.
    if (!hit->countsAsHit || hit->modifierResult == 1) return nullptr;
    // The target-specific kind is preferred when the victim is the attacker's current target;
    // without a branch for it the plain hit kind below is asked.
    if (IsTargetOf(attacker, victim) &&
        (move = Execute(attacker, kEHitTarget, hit, victim, hit->sourceHandle, 2)))
        return move;
    return Execute(attacker, kEHit, hit, victim, hit->sourceHandle, 2);
}

// Picks one kind by rank and asks for its branch; unlike the attacker's side there is no second
// try if that kind has none. The order of the tests is the rule, so a blocked hit on a shield
// gives the block reaction, not the shield one.
const void* HitInfo_SelectVictimReaction(HitInfo* hit, HitResult* result) {
    int32_t kind;
    if (result->killed) {
        kind = kEDeath;
    } else if (result->healthThresholdReached) {
        // Death and health threshold are tested ahead of allowReaction, so they are still selected
        // for a hit that allows no ordinary reaction.
        kind = kEHealthReaction;
    } else if (!result->allowReaction) {
        return nullptr;
    } else if (result->blocked) {
        kind = kEBlockReaction;
    } else if (result->shieldHit) {
        kind = result->shieldBroken ? kEShieldBreakReaction : kEShieldReaction;
    } else if (result->stunned) {
        kind = kEStunReaction;
    } else if ((hit->hitTypeMask & kHitThrow) != 0) {
        kind = kEThrowReaction;
    } else if (hit->modifierResult == 1) {
        kind = kEEvadeSucceedReaction;
    } else {
        kind = kEReaction;
    }
    goSoldier* victim = hit->victim;
    // An invulnerable victim in a sync move whose primary move is still at progress 0 gets no
    // reaction, whichever kind was chosen, death included. A hit that ignores invulnerability gets
    // past this.
    if (N().inSyncMove != nullptr && N().inSyncMove(victim) && victim->IsInvulnerableTo(hit->attacker) &&
        (hit->hitFlags & kFIgnoreInvulnerable) == 0 && N().primaryAtStart != nullptr &&
        N().primaryAtStart(victim))
        return nullptr;
    // With no attacker creature the controller handle is passed instead, which gives the request
    // something to resolve the other side from.
    const uint64_t handle = hit->attacker != nullptr ? hit->sourceHandle : hit->attackerControllerHandle;
    return Execute(victim, kind, hit, hit->attacker, handle, 2);
}

// Tries to put both creatures into one shared move and returns true if it may start. A player
// victim leads against an attacker who is not a player; in other cases, two players included, the
// attacker leads. The leader's command supplies the sync asset, so the follower's command is not
// looked at.
bool HitInfo_StartSyncReaction(goSoldier* attacker, goSoldier* victim, const void* attackerReaction,
                               const void* victimReaction) {
    const bool victimLeads = IsPlayer(victim) && !IsPlayer(attacker);
    goSoldier* leader = victimLeads ? victim : attacker;
    goSoldier* follower = victimLeads ? attacker : victim;
    const void* command = victimLeads ? victimReaction : attackerReaction;
    const void* asset =
        command != nullptr && N().syncMoveAsset != nullptr ? N().syncMoveAsset(command) : nullptr;
    // Either creature being in a sync move already is enough to refuse the new one.
    const bool busy = N().inSyncMove != nullptr && (N().inSyncMove(leader) || N().inSyncMove(follower));
    if (!busy && asset != nullptr) {
        if (N().startSyncMove != nullptr) N().startSyncMove(leader, follower, asset);
        return true;
    }
    // The refused follower's request carries no hit types, no joint and no other creature.
    if (N().executeReaction != nullptr)
        N().executeReaction(
            HitReactionRequest{follower, kEGroupDeniedReaction, 0, 0, nullptr, 0, nullptr, 2});
    return false;
}

// Records on the attacker that he struck something, then plays his reaction. A victim whose
// response refuses attacker hits ends it before any flag, handle or move changes; a hit with no
// victim creature still sets the flags and plays.
void HitInfo_PlayAttackerReaction(HitInfo* hit, HitResult* result, bool syncStarted,
                                  const void* attackerReaction) {
    goSoldier* attacker = hit->attacker;
    ms::MoveSystem* moves = Moves(attacker);
    if (hit->victim != nullptr) {
        if (!AllowsAttackerHit(hit)) return;
        if (moves != nullptr) moves->lastStruckHandle = ControllerHandle(hit->victim);
    }
    // A blocked hit adds just 0x2000, a landed one 0x2080. The bits are added to those already
    // set.
    if (moves != nullptr)
        moves->hitStateFlags |= (result->blocked ? 0u : kHitStateLanded) | kHitStateHitSomething;
    // A started sync move already drives the attacker, so his own reaction is left out.
    if (!syncStarted && attackerReaction != nullptr && N().playReaction != nullptr)
        N().playReaction(attacker, attackerReaction);
    if ((hit->hitFlags & kFSwitchTarget) != 0 && hit->victim != nullptr && N().setMoveTarget != nullptr)
        N().setMoveTarget(attacker, ControllerHandle(hit->victim), 0, 0);
}

// Applies the victim's side in a fixed order: pause, wounds, reaction move, knock-back, threshold
// step, retargeting. The hit must have a victim, as several steps use it untested. Wounds and the
// threshold step do not depend on allowReaction.
void HitInfo_ApplyReactionSide(HitInfo* hit, HitResult* result, const void* victimReaction) {
    goSoldier* victim = hit->victim;
    goSoldier* attacker = hit->attacker;
    ms::MoveSystem* moves = Moves(victim);
    // Sampled before the reaction plays because starting a move can change the flags; the second
    // sample is taken further down.
    const uint32_t movesBefore = attacker != nullptr ? CombatFlags(victim) : 0;
    if (result->allowReaction) {
        // The banter number fact saturates; a NaN damage counts as 0.
        Banter_RaiseDamageEvent(ControllerHandle(victim), hit->attackerControllerHandle, result->damage);
        if (IsPlayer(victim)) {
            if (N().releasePointOfInterest != nullptr) N().releasePointOfInterest(victim);
            goSoldier_ForceAbortInteraction(victim);
        }
        if (result->allowHitPause) {
            // Both creatures pause for the same time, picked by whether the hit was blocked. Zero
            // or less means no pause.
            const float pause = result->blocked ? hit->blockedPauseTime : hit->pauseTime;
            if (pause > 0.0f) {
                victim->StartHitPause(pause, true);
                if (attacker != nullptr) attacker->StartHitPause(pause, false);
            }
        }
    }
    HitInfo_WoundAndSever(hit);
    if (victimReaction != nullptr && moves != nullptr) {
        if (result->blockAttempted && !result->blocked) moves->hitStateFlags |= kHitStateBlockBroken;
        // An immediate reaction is marked as started, and as active too if its move is found
        // running. A queued one sets neither flag, since it has not begun, and is dropped when the
        // queue has no room.
        if (!hit->queueReaction) {
            if (N().playReaction != nullptr) N().playReaction(victim, victimReaction);
            moves->hitStateFlags |= kHitStateReactionStarted;
            if (N().isActiveMove != nullptr && N().isActiveMove(victim, victimReaction))
                moves->hitStateFlags |= kHitStateReactionStarted | kHitStateReactionActive;
        } else if (moves->queueCount < ms::kMoveRequestCount && N().queueReaction != nullptr) {
            N().queueReaction(victim, victimReaction);
        }
    }
    if (result->allowReaction && result->allowImpulse && hit->definition != nullptr &&
        N().knockBack != nullptr) {
        // Read afresh after the reaction, so a move it started can steer the knock-back. A thrown
        // weapon does not use the exposed-side facing.
        const uint32_t flags = CombatFlags(victim);
        N().knockBack(*hit, result->blocked != 0,
                      !hit->weaponThrown && (flags & kCmbtExposedSideFaceImpulse) != 0,
                      (flags & kCmbtFaceImpulse) != 0);
    }
    // Moves on to the next table entry, from index 2 to 3 for example, so the entry just reached
    // is not tested again.
    if (result->healthThresholdReached)
        victim->SetHealthThreshold(uint16_t(victim->GetHealthThreshold() + 1));
    const uint32_t movesAfter = attacker != nullptr ? CombatFlags(victim) : 0;
    // The flag counts if it was set on either side of the reaction, so a move that the reaction
    // ended can still turn the victim on its attacker. A controller may veto the target; a victim
    // without one has no veto.
    if (((movesBefore | movesAfter) & kCmbtTargetAttacker) != 0 && attacker != nullptr &&
        (victim->GetController() == nullptr || victim->GetController()->CanTarget(attacker)) &&
        N().setMoveTarget != nullptr)
        N().setMoveTarget(victim, hit->attackerControllerHandle, 0, 1);
    // Has to follow the reaction, because the snapshot of active moves still shows the earlier
    // move until then.
    if (moves != nullptr) moves->GatherActiveMoves();
}

// Needs a weapon body and a vulnerable victim, and does nothing when a shield is involved.
// Severing and wounding are separate: the sever request is queued even when no wound joint was
// found.
void HitInfo_WoundAndSever(HitInfo* hit) {
    goSoldier* victim = hit->victim;
    // Process ends a hit whose attack id was remembered before it, so every hit here is new.
    if (victim == nullptr || hit->weaponBody == nullptr || hit->shield != nullptr ||
        goSoldier_IsInvulnerable(victim))
        return;
    // -1 stands for no wound joint. It is set again when the aim fails, as the call may have
    // written to it.
    int32_t joint = -1;
    Vec4 origin = Vec4_Zero(), point = Vec4_Zero();
    if (hit->attacker != nullptr && hit->aim != nullptr && N().throwAim != nullptr &&
        !N().throwAim(hit->attacker, victim, hit->aim, &joint, &origin, &point))
        joint = -1;
    const auto* weapon = static_cast<const CollisionClient*>(hit->weaponBody);
    Mat44 surface;
    if (SeverRequest_GetHitSurfaceMatrix(weapon, &surface))
        SeverRequest_Queue(hit->attacker, weapon, static_cast<const CollisionClient*>(hit->victimBody),
                           hit->hitTypeMask, surface, surface);
    if (joint < 0) return;
    // A creature without maximum health shows no wound.
    const float max = victim->GetMaxHealth();
    // The wound grows with the share of health lost: 25 left of 100 gives 0.75.
    const float amount = max > 0.0f ? 1.0f - victim->GetHealth() / max : 0.0f;
    goSoldier_RaiseWoundParam(victim, origin, point, joint, kWoundParamGroup,
                              std::isnan(amount) ? 0.0f : amount);
}

// Calls a named hook on the creature's live Lua client; without a client or that hook nothing
// happens. The pushes below are the hook's arguments in order, and their number must match the 6
// given to LuaCallHook.
void goSoldier_CallLuaHitHook(goSoldier* creature, const char* hook, goSoldier* other, uint64_t otherHandle,
                              const HitInfo& hit, const HitResult& result) {
    LuaSubObjectClient* subObject = nullptr;
    LuaClientBase* client = creature != nullptr && creature->gameObject != nullptr
                                ? LuaFindGameObjectClient(creature->gameObject, &subObject)
                                : nullptr;
    if (client == nullptr || !client->IsLive()) return;
    lua_State* L = client->state;
    // Taken before the hook is pushed, so it marks the stack height that the call starts from.
    const int top = lua_gettop(L);
    if (!LuaPushHookWithGameObject(client, other != nullptr ? other->gameObject : nullptr, hook)) return;
    // Handles carry their tag in the top bits and masks may use all 64: boxed, never doubles.
    LuaPush_LargeIntegerAt(L, &otherHandle);
    LuaPush_LargeIntegerAt(L, &hit.sourceHandle);
    LuaPush_Boolean(L, result.blocked != 0);
    LuaPush_LargeIntegerAt(L, &hit.hitTypeMask);
    lua_pushnumber(L, static_cast<lua_Number>(hit.joint));
    lua_pushnumber(L, static_cast<lua_Number>(result.damage));
    ScopedLuaRequestQueueImmediate scope(client);
    LuaCallHook(client, subObject, hook, 6, top);
}

// Reports the hit once its result is final. A victim with a hit log gets a record there in place
// of the Lua hook and UI event, which are for a player victim without a log. The attacking
// player's hook runs in both cases.
void HitInfo_Notify(HitInfo* hit, HitResult* result) {
    goSoldier* victim = hit->victim;
    HitLog* log = N().hitLog != nullptr ? N().hitLog(victim) : nullptr;
    if (log != nullptr) {
        // The low bit picks one of two buffers, so a current value of 3 writes to buffer 1.
        const int32_t buffer = log->current & 1;
        // A full buffer drops the record, and the Lua path is not used in its stead.
        if (log->counts[buffer] < kHitLogCapacity) {
            HitLogRecord& record = log->records[buffer][log->counts[buffer]++];
            record = HitLogRecord{hit->attackerControllerHandle,
                                  hit->sourceHandle,
                                  hit->attacker != nullptr && hit->attacker->gameObject != nullptr
                                      ? GameObjectId_Of(hit->attacker->gameObject)
                                      : 0,
                                  hit->hitTypeMask,
                                  hit->joint,
                                  0,
                                  result->damage,
                                  result->blocked ? kHitLogBlocked : 0u};
        }
    } else if (IsPlayer(victim)) {
        goSoldier_CallLuaHitHook(victim, "LuaHookInternal_OnHitReaction", hit->attacker,
                                 hit->attackerControllerHandle, *hit, *result);
        LuaUI_CallEvent("EVT_PlayerDamaged");
    }
    if (IsPlayer(hit->attacker))
        goSoldier_CallLuaHitHook(hit->attacker, "LuaHookInternal_OnHitEnemy", victim,
                                 ControllerHandle(victim), *hit, *result);
    if (result->deathHookPending) victim->FireDeathDisallowed();
}

// Works on game objects, not creatures, so a struck object that is no creature can answer too. The
// hook gets no arguments beyond what the push itself supplies.
void HitInfo_BoatHook(HitInfo* hit) {
    if (hit->attackerObject == nullptr || hit->victimObject == nullptr || N().isBoat == nullptr ||
        !N().isBoat(hit->attackerObject))
        return;
    LuaSubObjectClient* subObject = nullptr;
    LuaClientBase* client = LuaFindGameObjectClient(hit->victimObject, &subObject);
    if (client == nullptr || !client->IsLive()) return;
    const int top = lua_gettop(client->state);
    if (subObject == nullptr && !LuaPushHookWithGameObject(client, hit->victimObject, "OnHitByBoat")) return;
    ScopedLuaRequestQueueImmediate scope(client);
    LuaCallHook(client, subObject, "OnHitByBoat", 0, top);
}

// Copies the attack's tags, then puts the outcome tag and the end tag into the first zero slots.
// Tags 5, 0, 7 on a blocked hit become 5, 527, 7, 551, so a gap in the input is filled before the
// tail. Null tags leave just the two appended ones.
void HitMaterial_FillTags(const uint16_t* hitTags, bool blocked, bool blockInRange, uint16_t out[11]) {
    std::fill(out, out + kHitMaterialTagSlots, uint16_t(0));
    for (int32_t i = 0; hitTags != nullptr && i < kHitSurfaceTagCount; ++i) out[i] = hitTags[i];
    auto append = [out](uint16_t tag) {
        // The search stops one short of the end, which keeps the last slot zero.
        for (int32_t i = 0; i < kHitMaterialTagSlots - 1; ++i) {
            if (out[i] == 0) {
                out[i] = tag;
                return;
            }
        }
    };
    // Blocked outranks in range when both are set.
    append(blocked ? kTagBlocked : blockInRange ? kTagInBlockRange : kTagHit);
    append(kTagEnd);
}

// Sends at most one effect request per hit. A repeated hit, a victim whose response is missing or
// refuses effects, the no-effects flag, or an unknown surface ends it early; a hit on no creature
// needs no response.
void HitInfo::QueueMaterialEffect(HitInfo* hit, HitResult* result) {
    if (result->alreadyHit) return;
    const dc::tHitModifier* response = GetResponse(hit);
    if (hit->victim != nullptr && (response == nullptr || !response->AllowMFX)) return;
    if ((hit->hitFlags & kFDontApplyHitEffects) != 0 || hit->surfaceRecord == nullptr || hit->surfaceId == 0)
        return;
    HitMaterialRequest request{};
    request.position = Vec4_WithW(hit->position, 1.0f);
    request.direction = hit->direction;
    // Objects go into the request as ids, 0 for none, so it holds no pointers to them.
    request.weaponObjectId = hit->weaponObject != nullptr ? GameObjectId_Of(hit->weaponObject) : 0;
    request.surfaceObjectId = hit->surfaceObject != nullptr ? GameObjectId_Of(hit->surfaceObject) : 0;
    request.hitTypeMask = hit->hitTypeMask;
    request.surfaceId = hit->surfaceId;
    request.joint = hit->victimBodyJoint;
    request.flags = kHitMaterialRequestFlags;
    // The tags are copied into the request, which then does not rely on the attack's own array.
    HitMaterial_FillTags(hit->surfaceTags, result->blocked != 0, result->blockInRange != 0, request.tags);
    if (N().queueMaterialEffect != nullptr) N().queueMaterialEffect(request);
}
