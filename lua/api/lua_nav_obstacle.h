// The "NavObstacle" class: a navigation obstacle of a level as an object box {tag, client id, 0}
// (the box its client's script class gives it). Scripts switch it on and off ("SetIsEnabled":
// the truth of the argument, none or nil being false; the obstacle task sees the change the next
// frame) and ask whether a point lies in its volume ("IsInside"); "DebugDraw" draws nothing (no
// debug drawing). Boxes print as "NavObstacle '<name>'". VM thread (the game thread).
//
//   local pillar = NavMesh.FindObstacle("Pillar")
//   if pillar:IsInside(pos) then pillar:SetIsEnabled(false) end
#pragma once

struct lua_State;
class wypObstacleClient;

/// Attaches the methods, metamethods and text to the class descriptor; once, before any VM.
void LuaNavObstacleClassInit();
/// The obstacle of a "NavObstacle" box whose client still resolves to it; null otherwise.
wypObstacleClient* LuaToNavObstacle(lua_State* L, int index);
/// The same, or the unbox error naming "NavObstacle".
wypObstacleClient* LuaCheckNavObstacle(lua_State* L, int index);
