// The "SubObject" class's functions: "SetUpdateDisableDistance"(object, distance) sets how near
// the player must be for the object's sub-object script to get its "OnUpdate" (a negative
// distance of its own means every frame; scripts may only give 0 or more). VM thread (the
// game thread).
#pragma once

/// Attaches the functions to the class descriptor; once, before any VM exists.
void LuaSubObjectClassInit();
