// The "AnimDriver" class's getters: "Value" and "ValueX" give component 0 of the driver's current
// value, "ValueY" 1, "ValueZ" 2, "ValueW" 3; nothing when the value cannot be read (its object
// gone, no known driver of that name). The class's other rows belong to the Lua API. VM thread
// (the game thread).
#pragma once

/// Attaches the getters to the class descriptor; once, before any VM exists.
void LuaAnimDriverClassInit();
