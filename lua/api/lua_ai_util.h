// "AIUtil", the AI scripts' helpers. The geometric ones answer at once in 32-bit floats, with
// square roots and reciprocals from the processor's estimates refined by one Newton step:
// VerticalAngle, AngleBetweenXZ (degrees in [-180, 180)), DistanceXZ and Distance take points (a
// Vector or a game object's translation); IntersectPointCone (the angle is the full opening
// angle, the axis is not normalised), LineSegmentXZIntersectLineSegment and
// LineSegmentXZIntersectCircle take Vectors and numbers. DetectCreatureIntersection (creature, target,
// distance) answers the side of the target now, the time until they meet (0 touching, -1 never) and the
// side 1.5 s ahead, in that order. Both creatures are "Creature", "Player" or "AI" values whose
// object the creature subsystem reads (LuaAIUtilServices); anything else raises "Unable to unbox
// argument N to DetectCreatureIntersection (...)". VM thread.
//
//   local turn = AIUtil.AngleBetweenXZ(self:GetFacing(), toHero)
//   local side, time, soon = AIUtil.DetectCreatureIntersection(self, hero, 1.0)
#pragma once

struct lua_State;
struct IntersectionCreature;
class goGameObject;

/// What the library needs of the creature subsystem; a null entry answers the value beside it.
/// Main thread, at start-up or in tests.
struct LuaAIUtilServices {
    /// The creature's position, virtual velocity, right and forward directions, collision radius
    /// and running moves (valid until the call returns); false (and a null entry): no creature.
    bool (*intersectionCreature)(goGameObject* creature, IntersectionCreature* out);
};
void LuaAIUtilServices_Set(const LuaAIUtilServices* services);

/// Attaches the library's rows to the "AIUtil" descriptor (once).
void LuaAIUtilClassInit();

/// The creature a "Creature", "Player" or "AI" argument stands for, read into `out`; otherwise
/// raises "Unable to unbox argument <index> to <function> (<what>)".
void LuaCheckIntersectionCreature(lua_State* L, int index, const char* function, const char* what,
                                  IntersectionCreature* out);
