// The engine side of "FX" boxes: the slot table the requests write and the boxes read (handle,
// spawned and delete-with-creature bits, whether the box still lives, how many requests still
// name the slot), the effect operations of LuaFxOps, and the blend functions' rows. Game thread.
#pragma once

#include "framework/schema/schema_types.h"
#include "lua/api/audio/lua_fx.h"
#include "render/fx/blend/fx_blend_entry.h"

#include <span>

struct LuaClassFunctionEntry;

/// A free slot for a new box (not spawned, handle 0).
LuaFxSlotRef LuaFxSlots_Take(bool deleteWithCreature);
/// A request names the slot / no longer does (the last one frees a collected box's slot).
void LuaFxSlots_Hold(LuaFxSlotRef ref);
void LuaFxSlots_Drop(LuaFxSlotRef ref);
/// The slot's state; a slot freed and reused reads as never spawned.
LuaFxState LuaFxSlots_Get(LuaFxSlotRef ref);
void LuaFxSlots_SetSpawned(LuaFxSlotRef ref, uint64_t handle);
/// The live effect's object, or null.
goGameObject* LuaFxSlots_Effect(LuaFxSlotRef ref);
bool LuaFxSlots_Live(LuaFxSlotRef ref);
/// Remove: a live monitor is released (no forced stop) and the handle cleared.
void LuaFxSlots_Remove(LuaFxSlotRef ref);
/// The box's finalizer: with delete-with-creature a live effect is released; the slot is freed
/// once no request names it.
void LuaFxSlots_Collect(LuaFxSlotRef ref);
const LuaFxOps& LuaFxSlots_Ops();

/// The engine's template lookup, spawn and play (what LuaFxOps_Set(nullptr) installs).
const svrClientParm* LuaFx_FindTemplate(uint64_t key, bool ui, wadContext* level, wadContext** package);
uint64_t LuaFx_EngineSpawn(const LuaFxSpawn& spawn);
/// Plays the tweak (a `PlayFX` record) once through the effect player, on the owner's object
/// when the owner handle names one; the effect's monitor owns it from then on.
void LuaFx_EnginePlay(const Mat44& transform, uint64_t owner, const void* tweak, wadContext* package,
                      const float* colour);

/// TriggerEffect's start: a running blend of the target's record is reused (one instance), else
/// one starts from the blend record; the weight is added to it (clamped to 0..1). Its id, 0 when
/// nothing started.
uint64_t LuaFx_StartBlend(const fxBlenderTarget& target, const dc::tActionEffect& record, float weight);

/// "TriggerEffect", "SubmitEffect", "StopEffect".
std::span<const LuaClassFunctionEntry> LuaFx_BlendRows();
