// The "GameObject" class's rows that are built so far: the attribute "MayaLuaTable" (the
// object's first package table as a "MayaLuaTable" box, nothing when it has none).
// VM thread (the game thread).
#pragma once

/// Attaches the rows to the class descriptor; once, before any VM exists.
void LuaGameObjectClassInit();
