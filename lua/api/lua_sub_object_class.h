// The "SubObject" class's functions: "SetUpdateDisableDistance"(object, distance) sets how near
// the player must be for the object's sub-object script to get its "OnUpdate" (a negative
// distance of its own means every frame; scripts may only give 0 or more, and only the owning
// level's script may call it); "SetEntityZoneHandler"(subObject, zoneObject) makes the
// sub-object's script the zone object's zone handler (an error when the handler table is full);
// "Sleep" / "Wake" hold and release its updates; "SetRetainOnCheckpoint" /
// "SetForgetOnCheckpoint" choose whether its state goes into checkpoints; "SoftSave"([object])
// marks it for the soft save and asks for one. VM thread (the game thread).
#pragma once

#include "lua/hooks/lua_callback.h"

class goGameObject;

/// Where "SetEntityZoneHandler" enters a handler (the entity zone-handler table); false when it
/// is full. Null: the call answers nil and a message.
using LuaZoneHandlerSink = bool (*)(goGameObject* zoneObject, const LuaCallbackTarget& handler);
void LuaSubObject_SetZoneHandlerSink(LuaZoneHandlerSink sink);

/// Where "SoftSave" asks for a soft save (SaveData_RequestSoftSave). Null: no request.
void LuaSubObject_SetSoftSaveSink(void (*sink)());

/// Attaches the functions to the class descriptor; once, before any VM exists.
void LuaSubObjectClassInit();
